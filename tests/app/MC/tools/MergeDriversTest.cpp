// The merge drivers: negative objects by type, symmetry copies, split layers, positions and
// object matrices given back, meshes without objects, and the clean-up helpers; with the axis
// swap guard of the mesh codecs and the reference-merge options.
#include "tests/app/MC/MergeMeshes.h"
#include "tests/app/MC/PenSymmetry.h"
#include "tests/app/MC/VoxTreeScene.h"

#include "app/MC/voxel/MergeDrivers.h"
#include "app/MC/tools/MergeParams.h"
#include "app/MC/voxel/SymmFrame.h"
#include "app/MC/voxel/VolumeObject.h"
#include "excomms/cMeshIO.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cMeshConatainer;
using comms::cVec3;

namespace {

class MergeDrivers : public VoxTreeScene {
protected:
    PenSymmetry Symmetry;
};

VoxTreeBranch *NewLayer(const char *Name) {
    VoxTreeBranch *b = RootVTree.Add(Name, false, &cMat4::Identity);
    EXPECT_NE(b, nullptr);
    return b;
}

void FillBox(VolumeObject &o, const std::array<float, 3> &lo, const std::array<float, 3> &hi) {
    cMeshConatainer m;
    AddBox(m, "Fill", lo, hi);
    o.MergeModel(m, 0, false, false, false, 0, -1);
}

void SetSymmetry(int Mask) {
    GeneralPen::SymmetryMask = Mask;
    GeneralPen::SymmetryType = 0;
    GeneralPen::SymmCenter = cVec3(0, 0, 0);
}

} // namespace

// A body and a hole named in capitals: type 1 carves the hole out of what the target holds
// first and adds the body after, so the body fills the hole again where they overlap; type 0
// ignores the hole.
TEST_F(MergeDrivers, NegativeObjectsByType) {
    struct Row {
        int Type;
        bool Tree;         // through the layer-tree driver
        bool HoleOnly;     // x = 12: in the hole, not in the body
        bool Refilled;     // x = 22: in the hole and the body
        bool OutsideHole;  // x = 4: only the target's own voxels
    } Rows[] = {
        {1, false, false, true, true},
        {0, false, true, true, true},
        {1, true, false, true, true},
        {2, true, false, false, true}, // each object on its own: the hole subtracts after the body
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.Type << (r.Tree ? " tree" : " object"));
        ClearTree();
        ClearScene();
        VoxTreeBranch *b = NewLayer("Target");
        FillBox(*b->Vob, {0, 0, 0}, {32, 16, 16});
        cMeshConatainer m;
        AddBox(m, "Body", {18, 2, 2}, {40, 14, 14});
        AddBox(m, "HOLE_NEGATIVE", {8, 0, 0}, {26, 16, 16});
        if (r.Tree) {
            b->MergeModel(m, 0, false, false, false, r.Type, -1);
        } else {
            b->Vob->MergeModel(m, 0, false, false, false, r.Type, -1);
        }
        EXPECT_EQ(Inside(*b->Vob, 12, 8, 8), r.HoleOnly);
        EXPECT_EQ(Inside(*b->Vob, 22, 8, 8), r.Refilled);
        EXPECT_EQ(Inside(*b->Vob, 4, 8, 8), r.OutsideHole);
        EXPECT_TRUE(Inside(*b->Vob, 36, 8, 8));
    }
}

// Two planes give four copies; the three mirrored ones are rasterised inverted, so each comes
// out solid, and no plane beyond the mask is mirrored.
TEST_F(MergeDrivers, SymmetryCopies) {
    struct Row {
        int Mask;
        int Type;
        int Copies;
    } Rows[] = {{0, 0, 1}, {1, 0, 2}, {3, 0, 4}, {5, 0, 4}, {7, 0, 8}, {3, -1, 1}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(testing::Message() << "mask " << r.Mask << " type " << r.Type);
        SetSymmetry(r.Mask);
        GeneralPen::SymmetryType = r.Type;
        comms::cList<cMat4> List;
        CollectSymmTransform(List);
        ASSERT_EQ(List.Count(), r.Copies);
        ClearTree();
        ClearScene();
        VoxTreeBranch *b = NewLayer("S");
        cMeshConatainer m;
        AddBox(m, "Box", {10, 10, 10}, {20, 20, 20});
        cMat4 W = cMat4::Identity;
        b->Vob->MergeModelSymm(m, W, 0, false, false, 0, -1);
        int Solid = 0;
        for (int sx : {1, -1}) {
            for (int sy : {1, -1}) {
                for (int sz : {1, -1}) {
                    Solid += Inside(*b->Vob, 15 * sx, 15 * sy, 15 * sz) ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(Solid, r.Copies);
        EXPECT_TRUE(Inside(*b->Vob, 15, 15, 15));
    }
    // Mask 5 (x and z): identity, z, x, xz.
    SetSymmetry(5);
    comms::cList<cMat4> List;
    CollectSymmTransform(List);
    ASSERT_EQ(List.Count(), 4);
    const cVec3 p(1, 2, 3);
    const cVec3 Want[4] = {{1, 2, 3}, {1, 2, -3}, {-1, 2, 3}, {-1, 2, -3}};
    for (int i = 0; i < 4; i++) {
        const cVec3 q = cVec3::TransformCoordinate(p, List[i]);
        EXPECT_NEAR(q.x, Want[i].x, 1e-6f);
        EXPECT_NEAR(q.y, Want[i].y, 1e-6f);
        EXPECT_NEAR(q.z, Want[i].z, 1e-6f);
    }
}

// A merger of the queue, several meshes with their own matrices, once per copy.
TEST_F(MergeDrivers, QueueOfMeshesWithSymmetry) {
    SetSymmetry(1);
    VoxTreeBranch *b = NewLayer("Q");
    cMeshConatainer a, c;
    AddBox(a, "A", {10, 0, 0}, {20, 8, 8});
    AddBox(c, "C", {0, 0, 0}, {10, 8, 8});
    comms::cList<MergeQueueElement> Queue;
    Queue.Add({&a, cMat4::Identity});
    Queue.Add({&c, cMat4::Translation(30, 0, 0)});
    b->Vob->MergeModelsSymm(Queue, 0, false, false, 0, 0);
    for (int x : {15, 35, -15, -35}) {
        EXPECT_TRUE(Inside(*b->Vob, x, 4, 4)) << x;
    }
    EXPECT_FALSE(Inside(*b->Vob, 25, 4, 4));
}

// Split into layers: one child per non-negative object, named after it, reused next time; the
// current object is the same afterwards.
TEST_F(MergeDrivers, SplitLayersAreCreatedAndReused) {
    for (bool Tree : {false, true}) {
        SCOPED_TRACE(Tree ? "tree driver" : "object driver");
        ClearTree();
        ClearScene();
        VoxTreeBranch *b = NewLayer("Parent");
        VolumeObject *Cur = CurVObj;
        cMeshConatainer m;
        AddBox(m, "Left", {0, 0, 0}, {10, 10, 10});
        AddBox(m, "Right", {20, 0, 0}, {30, 10, 10});
        AddBox(m, "cut_Negative", {5, 0, 0}, {25, 10, 10});
        for (int Round = 0; Round < 2; Round++) {
            if (Tree) {
                b->MergeModel(m, 0, false, false, true, 1, -1);
            } else {
                b->Vob->MergeModel(m, 0, false, false, true, 1, -1);
            }
            ASSERT_EQ(b->ChildObjects.Count(), 2);
            EXPECT_STREQ(b->ChildObjects[0]->Name.cpchar(), "Left");
            EXPECT_STREQ(b->ChildObjects[1]->Name.cpchar(), "Right");
            EXPECT_EQ(CurVObj, Cur);
        }
        EXPECT_EQ(VTree.Count(), 3);
        EXPECT_TRUE(Inside(*b->ChildObjects[0]->Vob, 3, 5, 5));
        EXPECT_TRUE(Inside(*b->ChildObjects[1]->Vob, 27, 5, 5));
        EXPECT_FALSE(Inside(*b->Vob, 3, 5, 5)) << "the parent takes no object";
    }
}

// Every driver gives the container back as it found it: positions and object matrices.
TEST_F(MergeDrivers, PositionsAndObjectMatricesAreRestored) {
    SetSymmetry(3);
    VoxTreeBranch *b = NewLayer("R");
    const cMat4 Placed = cMat4::Scaling(2.0f) * cMat4::Translation(5, 0, 0);
    b->Vob->SetTransform(Placed);
    b->Tr = Placed;
    cMat4::Invert(Placed, &b->InvTr);
    cMeshConatainer m;
    AddBox(m, "A", {1, 1, 1}, {9, 9, 9});
    AddBox(m, "B_negative", {3, 3, 3}, {5, 5, 5});
    m.Objects[0].Transform = cMat4::Translation(1, 2, 3);
    m.Objects[1].Transform = cMat4::RotationX(30);
    const comms::cList<cVec3> Positions(m.Positions);
    const cMat4 O0 = m.Objects[0].Transform, O1 = m.Objects[1].Transform;
    cMat4 W = cMat4::Translation(2, 0, 0);
    cMat4 Mx = cMat4::Scaling(1.5f);
    const std::vector<std::pair<const char *, std::function<void()>>> Drivers = {
        {"object, voxel space", [&] { b->Vob->MergeModel(m, 0, false, false, false, 1, -1); }},
        {"object, matrix", [&] { b->Vob->MergeModel(m, Mx, false, false, false, 2, -1); }},
        {"object, split", [&] { b->Vob->MergeModel(m, 0, false, false, true, 1, -1); }},
        {"tree, voxel space", [&] { b->MergeModel(m, 1, false, false, false, 0, -1); }},
        {"tree, matrix", [&] { b->MergeModel(m, Mx, true, false, false, 1, -1); }},
        {"symmetric", [&] { b->Vob->MergeModelSymm(m, W, 0, false, false, 1, -1); }},
    };
    for (const auto &d : Drivers) {
        SCOPED_TRACE(d.first);
        d.second();
        ASSERT_EQ(m.Positions.Count(), Positions.Count());
        for (int i = 0; i < Positions.Count(); i++) {
            EXPECT_EQ(m.Positions[i], Positions[i]);
        }
        EXPECT_TRUE(cMat4::Equals(m.Objects[0].Transform, O0, 0));
        EXPECT_TRUE(cMat4::Equals(m.Objects[1].Transform, O1, 0));
        EXPECT_TRUE(cVoxelTool_Services::AllowMergeProgress()) << "progress is allowed again";
    }
}

namespace {

// Surface mode for the length of a test.
struct SurfaceMode {
    SurfaceMode() { VolumeObject::NoVoxMerge = true; }
    ~SurfaceMode() { VolumeObject::NoVoxMerge = false; }
};

float MaxSurfaceX(VolumeObject &o) {
    float x = -1e30f;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        if (*p != nullptr && (*p)->Attrib != nullptr) {
            for (int i = 0; i < (*p)->Attrib->Verts.Count(); i++) {
                x = std::max(x, (*p)->Attrib->Verts[i].Pos.x);
            }
        }
    }
    return x;
}

} // namespace

// Surface mode through a moved layer: the mesh lands in the layer's voxel space, as voxelising
// would put it.
TEST_F(MergeDrivers, SurfaceModeThroughAMovedLayer) {
    const SurfaceMode On;
    VoxTreeBranch *b = NewLayer("Moved");
    const cMat4 Placed = cMat4::Translation(5, 0, 0);
    b->Vob->SetTransform(Placed);
    b->Tr = Placed;
    cMat4::Invert(Placed, &b->InvTr);
    cMeshConatainer m;
    AddBox(m, "Box", {1, 1, 1}, {15, 15, 15});
    cMat4 W = cMat4::Identity;
    b->MergeModel(m, W, false, false, false, 0, -1);
    EXPECT_TRUE(b->Vob->SurfaceMode);
    EXPECT_NEAR(MaxSurfaceX(*b->Vob), 10.0f, 1e-3f);
}

// Surface mode split into layers: one layer per object, each holding only its own object.
TEST_F(MergeDrivers, SurfaceModeSplitGivesOneLayerPerObject) {
    const SurfaceMode On;
    VoxTreeBranch *b = NewLayer("Parent");
    cMeshConatainer m;
    AddBox(m, "Left", {0, 0, 0}, {10, 10, 10});
    AddBox(m, "Right", {20, 0, 0}, {30, 10, 10});
    b->MergeModel(m, 0, false, false, true, 0, -1);
    ASSERT_EQ(b->ChildObjects.Count(), 2);
    EXPECT_EQ(b->ChildObjects[0]->ChildObjects.Count(), 0);
    EXPECT_EQ(b->ChildObjects[1]->ChildObjects.Count(), 0);
    EXPECT_EQ(VTree.Count(), 3);
    EXPECT_NEAR(MaxSurfaceX(*b->ChildObjects[0]->Vob), 10.0f, 1e-3f);
    EXPECT_NEAR(MaxSurfaceX(*b->ChildObjects[1]->Vob), 30.0f, 1e-3f);
}

// A mesh without objects, object -1: the object driver merges every polygon; the tree driver
// only with type 0 and no split.
TEST_F(MergeDrivers, MeshWithoutObjects) {
    struct Row {
        bool Tree;
        int Type;
        bool Split;
        bool Merged;
    } Rows[] = {{false, 0, false, true}, {false, 1, false, true}, {false, 2, true, true},
                {true, 0, false, true},  {true, 1, false, false}, {true, 0, true, false}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(testing::Message() << (r.Tree ? "tree" : "object") << " type " << r.Type << " split " << r.Split);
        ClearTree();
        ClearScene();
        VoxTreeBranch *b = NewLayer("N");
        cMeshConatainer m;
        AddBox(m, "X", {0, 0, 0}, {8, 8, 8});
        m.Objects.Clear();
        if (r.Tree) {
            b->MergeModel(m, 0, false, false, r.Split, r.Type, -1);
        } else {
            b->Vob->MergeModel(m, 0, false, false, r.Split, r.Type, -1);
        }
        EXPECT_EQ(Inside(*b->Vob, 4, 4, 4), r.Merged);
    }
}

TEST(AllowSwapYZ, StampAndPresetFoldersKeepTheirAxes) {
    const struct {
        const char *Path;
        bool Allowed;
    } Rows[] = {
        {"/data/VoxStamps/rock.obj", false},
        {"/data/voxstamps/rock.obj", false},
        {"C:\\Data\\VOXSTAMPS\\a.obj", false},
        {"/data/ToolsPresets/brush.obj", false},
        {"/data/toolspresets/brush.obj", false},
        {"/home/me/models/head.obj", true},
        {"/home/me/Stamps/head.obj", true},
        {"", true},
        {nullptr, true},
    };
    for (const auto &r : Rows) {
        EXPECT_EQ(AllowSwapYZ(r.Path), r.Allowed) << (r.Path != nullptr ? r.Path : "(null)");
    }
}

// Objects and materials that no polygon uses go; the polygons keep naming the same records,
// the UV-set bits stay, and instance placeholders stay without polygons.
TEST(RemoveEmpty, UnusedObjectsAndMaterialsGo) {
    cMeshConatainer m;
    for (const char *Name : {"M0", "M1", "M2", "M3"}) {
        comms::cSurface s;
        s.Name = Name;
        m.Surfaces.Add(s);
    }
    AddBox(m, "Empty", {0, 0, 0}, {1, 1, 1});
    AddBox(m, "Used", {0, 0, 0}, {1, 1, 1}, 1);
    AddBox(m, "NewInstance|a|Stone", {0, 0, 0}, {1, 1, 1});
    AddBox(m, "Used2", {0, 0, 0}, {1, 1, 1}, 3 | (2 << 16));
    // Leave the first and third objects without polygons.
    comms::cList<comms::cVec<int, 3>> Kept;
    for (int H = 0; H < m.Polys.Count(); H += 5) {
        if (m.Polys[H][2] == 1 || m.Polys[H][2] == 3) {
            for (int k = 0; k < 5; k++) {
                Kept.Add(m.Polys[H + k]);
            }
        }
    }
    m.Polys = Kept;
    RemoveEmpty(&m);
    ASSERT_EQ(m.Objects.Count(), 3);
    EXPECT_STREQ(m.Objects[0].Name.ToCharPtr(), "Used");
    EXPECT_STREQ(m.Objects[1].Name.ToCharPtr(), "NewInstance|a|Stone");
    EXPECT_STREQ(m.Objects[2].Name.ToCharPtr(), "Used2");
    ASSERT_EQ(m.Surfaces.Count(), 2);
    EXPECT_STREQ(m.Surfaces[0].Name.ToCharPtr(), "M1");
    EXPECT_STREQ(m.Surfaces[1].Name.ToCharPtr(), "M3");
    for (int H = 0; H < m.Polys.Count(); H += 5) {
        const int o = m.Polys[H][2];
        const unsigned w = unsigned(m.Polys[H][1]);
        ASSERT_TRUE(o == 0 || o == 2);
        EXPECT_EQ(w, o == 0 ? 0u : (1u | (2u << 16)));
    }
    RemoveEmpty(nullptr);
}

TEST(CalcMeshProjSquare, AreasAlongEachAxis) {
    cMeshConatainer m;
    AddBox(m, "Box", {0, 0, 0}, {2, 3, 4});
    const cVec3 a = CalcMeshProjSquare(&m);
    // Each axis sees the box's two faces across it.
    EXPECT_FLOAT_EQ(a.x, 2 * 3 * 4);
    EXPECT_FLOAT_EQ(a.y, 2 * 2 * 4);
    EXPECT_FLOAT_EQ(a.z, 2 * 2 * 3);
    const cVec3 z = CalcMeshProjSquare(nullptr);
    EXPECT_EQ(z.x + z.y + z.z, 0.0f);
}

TEST(MergeCommands, PlacementModes) {
    cVoxelTool_Services::ResetAll();
    EXPECT_EQ(cVoxelTool_Services::TransformMode(), 1);
    MRG_PEN();
    EXPECT_EQ(cVoxelTool_Services::TransformMode(), 0);
    MRG_TRANSFORM();
    EXPECT_EQ(cVoxelTool_Services::TransformMode(), 1);
    cVoxelTool_Services::ResetAll();
}

TEST(MergeParams, DefaultsAndMembers) {
    MergeParams p;
    EXPECT_FALSE(p.PerformSimplification);
    EXPECT_FLOAT_EQ(p.SimpDegree, 1.0f);
    EXPECT_STREQ(p.GetClassName(), "MergeParams");
    EXPECT_TRUE(p.CheckDirectCasting());
    EXPECT_FALSE(MrParams.PerformSimplification);
    EXPECT_FLOAT_EQ(MrParams.SimpDegree, 1.0f);
    BaseClass *e = p.new_element();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->GetClassName(), "MergeParams");
    delete e;
    // Registered once, in order.
    p.RegisterMembers();
    p.RegisterMembers();
    OneClassStorage *s = p.GetClassStorage();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Members.Count(), 2);
    EXPECT_EQ(s->FindMember("PerformSimplification"), 0);
    EXPECT_EQ(s->FindMember("SimpDegree"), 1);
}
