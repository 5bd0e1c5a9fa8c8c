// Surface-mode placement of interchange meshes (the scale search, cell meshes, cross-cell
// links, instance placeholders) and the voxelisation of surface layers at a triangle budget.
#include "tests/app/MC/MergeMeshes.h"
#include "tests/app/MC/VoxTreeScene.h"

#include "app/MC/voxel/SurfacePlacement.h"
#include "app/MC/voxel/VolumeObject.h"
#include "comms/render/cRender.h"
#include "tests/comms/render/RecordingStub.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cMeshConatainer;
using comms::cVec3;

namespace {

class SurfacePlacement : public VoxTreeScene {};

// An nx x ny grid of triangles pairs covering [0, w] x [0, h] at height z, one object.
void AddSheet(cMeshConatainer &m, int nx, int ny, float w, float h, float z) {
    comms::cObject o;
    o.Name = "Sheet";
    const int Object = m.Objects.Count();
    m.Objects.Add(o);
    const int Base = m.Positions.Count();
    for (int j = 0; j <= ny; j++) {
        for (int i = 0; i <= nx; i++) {
            m.Positions.Add(cVec3(w * float(i) / float(nx), h * float(j) / float(ny), z));
        }
    }
    auto V = [&](int i, int j) { return Base + j * (nx + 1) + i; };
    auto Tri = [&](int a, int b, int c) {
        m.Polys.Add(comms::cVec<int, 3>{{3, 0, Object}});
        for (int p : {a, b, c}) {
            m.Polys.Add(comms::cVec<int, 3>{{p, -1, -1}});
        }
    };
    for (int j = 0; j < ny; j++) {
        for (int i = 0; i < nx; i++) {
            Tri(V(i, j), V(i + 1, j), V(i + 1, j + 1));
            Tri(V(i, j), V(i + 1, j + 1), V(i, j + 1));
        }
    }
}

struct Totals {
    int Cells = 0, Faces = 0, Verts = 0;
    float MaxX = -1e30f;
};

Totals Count(VolumeObject &o) {
    Totals t;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        if (*p == nullptr || (*p)->Attrib == nullptr) {
            continue;
        }
        t.Cells++;
        t.Faces += (*p)->Attrib->Faces.Count() / 3;
        t.Verts += (*p)->Attrib->Verts.Count();
        for (int i = 0; i < (*p)->Attrib->Verts.Count(); i++) {
            t.MaxX = std::max(t.MaxX, (*p)->Attrib->Verts[i].Pos.x);
        }
    }
    return t;
}

float ScaleOf(const cMat4 &M) { return cVec3::TransformNormal(cVec3(0, 1, 0), M).Length(); }

} // namespace

// The scale search aims at 300 triangles per cell: a sheet of 10,000 triangles over 10 cells
// (1,000 each) is scaled up by sqrt(1000 / 300) in the first pass and lands at 250 per cell in
// the second; a box of 12 triangles stays as it is. The object's transform shrinks by the same
// factor, so the mesh keeps its size in the scene.
TEST_F(SurfacePlacement, ScaleSearch) {
    struct Row {
        const char *Name;
        bool Sheet;
        float Scale;
        int Cells;
    } Rows[] = {
        {"10 cells of 1,000", true, std::sqrt(1000.0f / 300.0f), 40},
        {"small box", false, 1.0f, 4}, // six face centres in four cells
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        ClearTree();
        ClearScene();
        VoxTreeBranch *b = RootVTree.Add("L", false, &cMat4::Identity);
        ASSERT_NE(b, nullptr);
        cMeshConatainer m;
        if (r.Sheet) {
            AddSheet(m, 100, 50, 40, 16, 4);
        } else {
            AddBox(m, "Box", {1, 1, 1}, {15, 15, 15});
        }
        const int Tris = r.Sheet ? 10000 : 12;
        b->Vob->MergeRegularMesh(&m, cMat4::Identity, 0);
        VolumeObject &o = *b->Vob;
        EXPECT_NEAR(ScaleOf(o.Transform), 1 / r.Scale, 1e-4f);
        EXPECT_TRUE(cMat4::Equals(b->Tr, o.Transform, 1e-6f)) << "the layer follows the object";
        const Totals t = Count(o);
        EXPECT_EQ(t.Cells, r.Cells);
        EXPECT_EQ(t.Faces, Tris);
        EXPECT_NEAR(t.MaxX, (r.Sheet ? 40.0f : 15.0f) * r.Scale, 1e-3f);
        EXPECT_TRUE(o.SurfaceMode);
        EXPECT_EQ(o.VertexIdCount, m.Positions.Count() - 1);
    }
}

// The scale search moves every node showing the object: an instance keeps its offset from the
// owner and shrinks with it.
TEST_F(SurfacePlacement, ScaleSearchMovesInstances) {
    VoxTreeBranch *b = RootVTree.Add("L", false, &cMat4::Identity);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->Clone(false, nullptr, true, false, cMat4::Translation(50, 0, 0), false), nullptr);
    comms::cList<VoxTreeBranch *> Shown;
    RootVTree.CollectInstances(b->Vob, Shown);
    ASSERT_EQ(Shown.Count(), 2);
    std::vector<cMat4> Before;
    for (VoxTreeBranch *n : Shown) {
        Before.push_back(n->Tr);
    }
    cMeshConatainer m;
    AddSheet(m, 100, 50, 40, 16, 4);
    b->Vob->MergeRegularMesh(&m, cMat4::Identity, 0);
    const cMat4 Shrink = cMat4::Scaling(1 / std::sqrt(1000.0f / 300.0f));
    for (int i = 0; i < Shown.Count(); i++) {
        EXPECT_TRUE(cMat4::Equals(Shown[i]->Tr, Shrink * Before[size_t(i)], 1e-5f)) << i;
    }
}

// Two triangles sharing an edge, their centres in neighbouring cells, name each other across
// the cells: face, edge and link, and both ends of the edge carry bit 31.
TEST_F(SurfacePlacement, CrossCellLinks) {
    VoxTreeBranch *b = RootVTree.Add("L", false, &cMat4::Identity);
    ASSERT_NE(b, nullptr);
    cMeshConatainer m;
    for (const cVec3 &p : {cVec3(4, 1, 1), cVec3(9, 1, 1), cVec3(4, 7, 1), cVec3(11, 7, 1)}) {
        m.Positions.Add(p);
    }
    comms::cObject o;
    o.Name = "Pair";
    m.Objects.Add(o);
    for (const std::array<int, 3> &t : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{1, 3, 2}}) {
        m.Polys.Add(comms::cVec<int, 3>{{3, 0, 0}});
        for (int p : t) {
            m.Polys.Add(comms::cVec<int, 3>{{p, -1, -1}});
        }
    }
    VolumeObject &v = *b->Vob;
    v.MergeRegularMesh(&m, cMat4::Identity, 0);
    VolumeCell *c0 = v.GetCell(0, 0, 0, false, false, false);
    VolumeCell *c1 = v.GetCell(1, 0, 0, false, false, false);
    ASSERT_TRUE(c0 != nullptr && c1 != nullptr);
    ASSERT_TRUE(c0->Attrib != nullptr && c0->Attrib->Links != nullptr);
    ASSERT_TRUE(c1->Attrib != nullptr && c1->Attrib->Links != nullptr);
    const MeshInVCell &L0 = *c0->Attrib->Links, &L1 = *c1->Attrib->Links;
    ASSERT_EQ(L0.Adj.Count(), 3);
    ASSERT_EQ(L1.Adj.Count(), 3);
    // Edge 1 of the first triangle (corners 1 -> 2) is edge 2 of the second (2 -> 1).
    EXPECT_EQ(L0.Adj[1].Face, 0);
    EXPECT_EQ(L0.Adj[1].Edge, 2);
    EXPECT_EQ(L0.Adj[1].Link, 1);
    EXPECT_EQ(L1.Adj[2].Face, 0);
    EXPECT_EQ(L1.Adj[2].Edge, 1);
    EXPECT_EQ(L1.Adj[2].Link, 1);
    ASSERT_EQ(L0.CellLinks.Count(), 1);
    EXPECT_EQ(L0.CellLinks[0].Cell, c1);
    EXPECT_EQ(L0.CellLinks[0].x, 1);
    for (int e : {0, 2}) {
        EXPECT_EQ(L0.Adj[e].Face, 0xFFFF) << "open edge " << e;
    }
    const std::vector<uint32_t> Ids0(L0.GlobalIds.ToPtr(), L0.GlobalIds.ToPtr() + L0.GlobalIds.Count());
    EXPECT_EQ(Ids0, (std::vector<uint32_t>{0, 1u | 0x80000000u, 2u | 0x80000000u}));
    const std::vector<uint32_t> Ids1(L1.GlobalIds.ToPtr(), L1.GlobalIds.ToPtr() + L1.GlobalIds.Count());
    EXPECT_EQ(Ids1, (std::vector<uint32_t>{1u | 0x80000000u, 3, 2u | 0x80000000u}));
    // The normal is the container's, negated.
    EXPECT_NEAR(c0->Attrib->Verts[0].Normal.z, -1.0f, 1e-5f);
}

// Object -1: every counted object (placeholders count) gets a layer; "NewInstance|text|Layer"
// becomes an instance of that direct child placed by the object's matrix; other placeholders
// and negative objects place nothing. A lone object goes into an empty target itself.
TEST_F(SurfacePlacement, ObjectsAndInstancePlaceholders) {
    VoxTreeBranch *b = RootVTree.Add("Scene", false, &cMat4::Identity);
    ASSERT_NE(b, nullptr);
    VoxTreeBranch *Stone = b->Add("Stone", false, &cMat4::Identity);
    ASSERT_NE(Stone, nullptr);
    const int Objects = int(VTree.Count());
    cMeshConatainer m;
    AddBox(m, "NewInstance|x|Stone", {0, 0, 0}, {1, 1, 1});
    m.Objects[0].Transform = cMat4::Translation(5, 0, 0);
    AddBox(m, "NewInstance|x|Nothing", {0, 0, 0}, {1, 1, 1});
    AddBox(m, "NewInstance|x|Stone|4", {0, 0, 0}, {1, 1, 1});
    AddBox(m, "Rock", {0, 0, 0}, {4, 4, 4});
    AddBox(m, "hole_negative", {0, 0, 0}, {2, 2, 2});
    b->Vob->MergeRegularMesh(&m, cMat4::Identity, -1);
    ASSERT_EQ(b->ChildObjects.Count(), 3);
    VoxTreeBranch *Inst = b->ChildObjects[1];
    EXPECT_EQ(Inst->Vob, Stone->Vob);
    EXPECT_TRUE(cMat4::Equals(Inst->Tr, Stone->Tr * cMat4::Translation(5, 0, 0), 1e-6f));
    EXPECT_STREQ(b->ChildObjects[2]->Name.cpchar(), "Rock");
    EXPECT_EQ(Count(*b->ChildObjects[2]->Vob).Faces, 12);
    EXPECT_EQ(int(VTree.Count()), Objects + 1) << "one new object: Rock's";
    EXPECT_EQ(Count(*b->Vob).Faces, 0);
    EXPECT_EQ(CurVObj, b->Vob) << "the branch is current again";

    cMeshConatainer n;
    AddBox(n, "Rock", {0, 0, 0}, {4, 4, 4});
    AddBox(n, "cut_negative", {0, 0, 0}, {2, 2, 2});
    b->Vob->MergeRegularMesh(&n, cMat4::Identity, -1);
    EXPECT_EQ(b->ChildObjects.Count(), 3);
    EXPECT_EQ(Count(*b->Vob).Faces, 12) << "the lone object fills the empty target";
}

TEST_F(SurfacePlacement, AnObjectWithoutPolygonsStaysEmpty) {
    VoxTreeBranch *b = RootVTree.Add("L", false, &cMat4::Identity);
    ASSERT_NE(b, nullptr);
    cMeshConatainer m;
    AddBox(m, "A", {0, 0, 0}, {4, 4, 4});
    comms::cObject o;
    o.Name = "Empty";
    m.Objects.Add(o);
    b->Vob->MergeRegularMesh(&m, cMat4::Identity, 1);
    EXPECT_EQ(b->Vob->Cells.elem_count(), 0);
    EXPECT_TRUE(cMat4::Equals(b->Vob->Transform, cMat4::Identity, 0));
}

namespace {

// A layer holding a box of side 16 as surface only; its projected area is 6 x 16^2.
VoxTreeBranch *SurfaceBox() {
    VoxTreeBranch *b = RootVTree.Add("Surf", false, &cMat4::Identity);
    cMeshConatainer m;
    AddBox(m, "Box", {4, 4, 4}, {20, 20, 20});
    b->Vob->MergeRegularMesh(&m, cMat4::Identity, 0);
    return b;
}

constexpr int BoxArea = 6 * 16 * 16;

} // namespace

// The count equal to twice the projected area keeps scale 1; four times that gives scale 2,
// voxelised twice as finely with the layer shrunk by half. Counts below 1 or above the bound
// change nothing.
TEST_F(SurfacePlacement, VoxelisationAtATriangleBudget) {
    struct Row {
        int Count;
        float Scale;
        bool Changed;
    } Rows[] = {
        {2 * BoxArea, 1.0f, true}, {8 * BoxArea, 2.0f, true}, {0, 1.0f, false},
        {-7, 1.0f, false},          {MaxRequiredPolycount + 1, 1.0f, false},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Count);
        ClearTree();
        ClearScene();
        VoxTreeBranch *b = SurfaceBox();
        ASSERT_NE(b, nullptr);
        VolumeObject &o = *b->Vob;
        const int Cells = o.Cells.elem_count();
        const float s = o.MergeWithGivenPolycount(r.Count, &o, false);
        EXPECT_FLOAT_EQ(s, r.Scale);
        EXPECT_NEAR(ScaleOf(b->Tr), 1 / r.Scale, 1e-5f);
        EXPECT_NEAR(ScaleOf(o.Transform), 1 / r.Scale, 1e-5f);
        if (r.Changed) {
            EXPECT_TRUE(Inside(o, int(12 * r.Scale), int(12 * r.Scale), int(12 * r.Scale)));
            EXPECT_FALSE(Inside(o, int(2 * r.Scale), int(12 * r.Scale), int(12 * r.Scale)));
        } else {
            EXPECT_EQ(o.Cells.elem_count(), Cells);
            EXPECT_EQ(o.DetectPureGeometry(), 12);
        }
    }
    // Nothing to voxelise.
    ClearTree();
    ClearScene();
    VoxTreeBranch *e = RootVTree.Add("E", false, &cMat4::Identity);
    EXPECT_EQ(e->Vob->MergeWithGivenPolycount(1000, e->Vob, false), 1.0f);
}

// The box asks for twice the surface's triangles; OK voxelises, a count outside the bound is
// refused with a message, Cancel changes nothing; the calling widget goes in every case.
TEST_F(SurfacePlacement, AskAboutVoxelization) {
    struct Row {
        bool Ok;
        int Count; // 0: keep the proposal
        bool Voxelised;
        int Messages;
    } Rows[] = {{true, 2 * BoxArea, true, 0}, {true, -3, false, 1}, {false, 0, false, 0}};
    // The voxelised layer is remeshed, which makes display meshes.
    RecordingStub Stub;
    comms::cRender::SetInstance(&Stub);
    ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
    static int s_Asked, s_Messages, s_Destroyed, s_Mode;
    static bool s_Ok;
    static int s_Count;
    for (const Row &r : Rows) {
        SCOPED_TRACE(testing::Message() << "ok " << r.Ok << " count " << r.Count);
        ClearTree();
        ClearScene();
        s_Asked = s_Messages = s_Destroyed = 0;
        s_Mode = -1;
        s_Ok = r.Ok;
        s_Count = r.Count;
        cVoxelTool_Services::AskPolycount = [](BaseClass *Rec) {
            ReqPoly *q = static_cast<ReqPoly *>(Rec);
            s_Asked = q->RequiredPolycount;
            if (s_Count != 0) {
                q->RequiredPolycount = s_Count;
            }
            return s_Ok;
        };
        cVoxelTool_Services::ShowMessage = [](const char *) { s_Messages++; };
        cVoxelTool_Services::DestroyCurrentWidget = [] { s_Destroyed++; };
        cVoxelTool_Services::VoxPrevTool = [] { return 4; };
        cVoxelTool_Services::SetCurrentMode = [](int Mode, bool) { s_Mode = Mode; };
        VoxTreeBranch *b = SurfaceBox();
        ASSERT_NE(b, nullptr);
        VoxedTB = b;
        AskAboutVoxelization();
        EXPECT_EQ(VoxedTB, nullptr);
        EXPECT_EQ(s_Asked, 24);
        EXPECT_EQ(s_Destroyed, 1);
        EXPECT_EQ(s_Messages, r.Messages);
        EXPECT_EQ(b->Vob->SurfaceMode, !r.Voxelised);
        EXPECT_EQ(s_Mode, r.Voxelised ? 4 : -1);
        EXPECT_EQ(b->Vob->DetectPureGeometry() == 0, r.Voxelised);
    }
    // Without a pending layer nothing is asked.
    s_Asked = 0;
    VoxedTB = nullptr;
    AskAboutVoxelization();
    EXPECT_EQ(s_Asked, 0);
    ClearScene();
    comms::cRender::Free(false);
    comms::cRender::SetInstance(nullptr);
}
