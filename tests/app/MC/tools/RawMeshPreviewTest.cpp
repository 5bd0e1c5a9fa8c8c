// The voxel tool's loaded model: how it is measured, the incremental-redraw conditions, the
// subdivision of an interchange mesh and the AutoScale command.
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelCommands.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/ui/BaseWidget.h"
#include "tests/app/MC/PenSymmetry.h"
#include "tests/support/TestUtil.h"
#include "tests/app/MC/AssimpCounts.h"
#include "excomms/cMeshIO.h"
#include "app/ui/KeyState.h"
#include "app/options/AppOptions.h"
#include "app/shell/PenInput.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "excomms/cMeshConatainer.h"
#include "tests/comms/render/RecordingStub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>


namespace {

using T = VoxelSculptTool;

// Positions only, one triangle over the first three (when there are three).
comms::cMeshConatainer *PointsMesh(const std::vector<comms::cVec3> &Points) {
    // The object is added even when the list of points is empty, so an empty list gives a mesh
    // that has an object but no positions and no faces.
    auto *m = new comms::cMeshConatainer;
    for (const comms::cVec3 &p : Points) {
        m->Positions.Add(p);
    }
    m->Objects.Add(comms::cObject{"obj", comms::cMat4::Identity});
    if (Points.size() >= 3) {
        // A face is a header holding the corner count, followed by one entry per corner with the
        // indices of its position, texture coordinate and normal; -1 marks an attribute the corner
        // lacks. This triangle therefore takes four entries of Polys.
        m->Polys.Add(comms::cVec<int, 3>{{3, 0, 0}});
        for (int i = 0; i < 3; i++) {
            m->Polys.Add(comms::cVec<int, 3>{{i, -1, -1}});
        }
    }
    return m;
}

// The cube [-1, 1]^3: six quads, per-corner UV, object "box", material "clay".
comms::cMeshConatainer *Cube() {
    auto *m = new comms::cMeshConatainer;
    for (int i = 0; i < 8; i++) {
        // The three low bits of i choose the signs of x, y and z, so corner 5 (binary 101) is (1,
        // -1, 1). The quad table below relies on this numbering.
        m->Positions.Add(comms::cVec3(i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f));
    }
    // Each quad runs counter-clockwise seen from outside the cube. For {4, 5, 7, 6} the edges (2,
    // 0, 0) and (0, 2, 0) have the cross product (0, 0, 4), which points out of the z = 1 side.
    // Keep the direction when editing, so that neighbouring faces cross their shared edge in
    // opposite directions.
    const int Quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const comms::cVec2 UV[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (auto &q : Quads) {
        m->Polys.Add(comms::cVec<int, 3>{{4, 0, 0}});
        for (int k = 0; k < 4; k++) {
            // The count is read before the coordinate is added, so it is the index the next line
            // fills. No coordinate is shared: 24 of them go with 8 positions.
            m->Polys.Add(comms::cVec<int, 3>{{q[k], m->TexCoords.Count(), -1}});
            m->TexCoords.Add(UV[k]);
        }
    }
    m->Objects.Add(comms::cObject{"box", comms::cMat4::Identity});
    comms::cSurface s;
    s.Name = "clay";
    m->Surfaces.Add(s);
    return m;
}

// Display meshes need the vertex sizes of the renderer.
class SizeStub : public RecordingStub {
public:
    int GetVertexSize(int f) override {
        using Textured = comms::cVertex::PositionNormalTextured;
        using Plain = comms::cVertex::PositionNormal;
        // Just the two display formats have a size here; another format gives 0.
        return f == Textured::FormatID ? int(sizeof(Textured)) : f == Plain::FormatID ? int(sizeof(Plain)) : 0;
    }
};

class RawMeshPreview : public ::testing::Test {
protected:
    // The stub has to be installed before Init, which runs against the current instance. CurrScale
    // is static and is overwritten when a model opens, so it is put back to 1 before each test.
    void SetUp() override {
        comms::cLog::Init();
        comms::cRender::SetInstance(&Stub);
        ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
        InitWinCodes();
        T::CurrScale = comms::cVec3(1, 1, 1);
    }
    // The meshes are cleared while the renderer is still up. The instance pointer is dropped last,
    // because the stub is a member of the fixture and dies with it.
    void TearDown() override {
        T::ClearMeshes();
        comms::cInput_KeyboardState.Clear();
        comms::cRender::Free(false);
        comms::cRender::SetInstance(nullptr);
    }
    SizeStub Stub;
};

TEST_F(RawMeshPreview, OpeningMeasuresTheModel) {
    // Scale is 150 over the greatest distance from the origin, while the radius fits the distance
    // from the z axis: (-5, 1, 0) gives sqrt(26) for both. In the second row the points lie on
    // that axis, so the radius is 1 instead of 0, and the farthest point, 4 away, gives 37.5. The
    // first row's Max.x of -2 would come out as 0 if the box were grown from the origin.
    const struct {
        const char *What;
        std::vector<comms::cVec3> Points;
        comms::cVec3 Max;
        float Radius, Scale;
    } Rows[] = {
        {"negative x", {{-5, 1, 0}, {-2, 2, 1}, {-3, 0, 2}}, {-2, 2, 2}, std::sqrt(26.f), 150 / std::sqrt(26.f)},
        {"on the z axis", {{0, 0, 1}, {0, 0, -4}, {0, 0, 2}}, {0, 0, 2}, 1.0f, 150 / 4.f},
        {"farthest at 300", {{300, 0, 0}, {0, 10, 0}, {0, 0, 10}}, {300, 10, 10}, 300, 0.5f},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.What);
        T::OpenRawMesh(PointsMesh(r.Points), false);
        ASSERT_NE(T::CurrRawMesh, nullptr);
        EXPECT_NE(T::CurrMesh, nullptr);
        EXPECT_TRUE(VolumeObject::WholeDirty);
        for (int a = 0; a < 3; a++) {
            // The box stays in the model's own units: the third row keeps a Max.x of 300 although
            // its scale is 0.5.
            EXPECT_FLOAT_EQ(T::MeshAABB.Max[a], r.Max[a]);
            EXPECT_FLOAT_EQ(T::CurrScale[a], r.Scale);
        }
        EXPECT_FLOAT_EQ(T::ObjRadius, r.Radius);
    }
}

TEST_F(RawMeshPreview, ModelWithoutPositionsIsNotLoaded) {
    // A good model is loaded first, so the null pointers after the next call show that a refused
    // model also drops the one held before it.
    T::OpenRawMesh(PointsMesh({{1, 2, 3}, {0, 0, 1}, {0, 1, 0}}), false);
    T::OpenRawMesh(PointsMesh({}), false);
    EXPECT_EQ(T::CurrRawMesh, nullptr);
    EXPECT_EQ(T::CurrMesh, nullptr);
    // The cast selects the overload that takes a mesh, since OpenRawMesh is also called with a
    // path.
    T::OpenRawMesh(static_cast<comms::cMeshConatainer *>(nullptr), true);
    EXPECT_EQ(T::CurrRawMesh, nullptr);
    T::OpenRawMesh("no/such/model.obj");
    EXPECT_EQ(T::CurrRawMesh, nullptr);
}

TEST_F(RawMeshPreview, IncrementalRenderConditions) {
    VoxelSculptTool &Tool = m_VoxelSculptTool;
    const bool WasActive = Tool.Active, WasInc = T::IncrementalRender, WasShadows = T::CastShadows;
    const int WasMode = T::CurrentMode;
    // Puts every tested condition into the state that allows incremental drawing. Each row then
    // spoils just one of them, so a refusal can be put down to that row.
    auto Base = [&] {
        Tool.Active = true;
        T::IncrementalRender = true;
        T::CastShadows = false;
        T::CurrentMode = 0;
        CPeriod.Preview = false;
        comms::cInput_KeyboardState.Clear();
    };
    Base();
    EXPECT_TRUE(Tool.AllowIncrementalRender());
    const struct {
        const char *What;
        // A plain function pointer takes only lambdas without captures, which is why the rows
        // reach the tool through its global and not through the local reference.
        void (*Set)();
    } Rows[] = {
        {"W held", [] { comms::cInput_KeyboardState.KeyDown[GetCodeByVK(87)] = true; }},
        {"inactive", [] { m_VoxelSculptTool.Active = false; }},
        {"option off", [] { T::IncrementalRender = false; }},
        {"shadows", [] { T::CastShadows = true; }},
        {"periodic preview", [] { CPeriod.Preview = true; }},
        {"mode 21", [] { T::CurrentMode = 21; }},
        {"mode 24", [] { T::CurrentMode = 24; }},
        {"mode 32", [] { T::CurrentMode = 32; }},
        {"mode 37", [] { T::CurrentMode = 37; }},
        {"mode 39", [] { T::CurrentMode = 39; }},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.What);
        Base();
        r.Set();
        EXPECT_FALSE(Tool.AllowIncrementalRender());
    }
    // These modes lie next to the refusing ones, 20 below 21 and 25 above 24 for example, so a
    // comparison that is off by one shows up here.
    for (int Mode : {20, 25, 31, 33, 40}) {
        Base();
        T::CurrentMode = Mode;
        EXPECT_TRUE(Tool.AllowIncrementalRender()) << Mode;
    }
    // Clears the held key and the periodic preview, which are not among the values saved above;
    // the four saved ones are restored after it.
    Base();
    Tool.Active = WasActive;
    T::IncrementalRender = WasInc;
    T::CastShadows = WasShadows;
    T::CurrentMode = WasMode;
}

TEST_F(RawMeshPreview, PreviewAsObjectInSplineStrokeModes) {
    const int WasMode = T::CurrentMode;
    // The range goes past both ends of 33 to 36, so modes 30 to 32, 37 and 38 must answer false.
    for (int Mode = 30; Mode <= 38; Mode++) {
        T::CurrentMode = Mode;
        EXPECT_EQ(m_VoxelSculptTool.DrawPreviewAsObj(), Mode >= 33 && Mode <= 36) << Mode;
    }
    T::CurrentMode = WasMode;
}

TEST_F(RawMeshPreview, SubdivisionWithoutLevelsCopiesTheModel) {
    std::unique_ptr<comms::cMeshConatainer> In(Cube());
    // With false as the last argument the caller keeps the input. Both meshes are owned by a
    // unique_ptr here, so even with zero levels the result has to be a separate object, or it
    // would be deleted twice.
    std::unique_ptr<comms::cMeshConatainer> Out(T::SubdivideMesh(In.get(), 0, false));
    ASSERT_NE(Out, nullptr);
    EXPECT_EQ(Out->Positions.Count(), 8);
    // Six quads of one header and four corners each make 30 entries, which is also why the loop
    // below steps by 5.
    ASSERT_EQ(Out->Polys.Count(), 30);
    ASSERT_EQ(Out->Objects.Count(), 1);
    EXPECT_STREQ(Out->Objects[0].Name.ToCharPtr(), "box");
    ASSERT_EQ(Out->Surfaces.Count(), 1);
    EXPECT_STREQ(Out->Surfaces[0].Name.ToCharPtr(), "clay");
    // Same faces by their position sets; every corner names a texture coordinate and no normal.
    for (int h = 0; h < 30; h += 5) {
        EXPECT_EQ(Out->Polys[h][0], 4);
        for (int k = 1; k <= 4; k++) {
            const comms::cVec<int, 3> &c = Out->Polys[h + k];
            EXPECT_GE(c[1], 0);
            EXPECT_LT(c[1], Out->TexCoords.Count());
            EXPECT_EQ(c[2], -1);
        }
    }
    EXPECT_EQ(T::SubdivideMesh(nullptr, 2, true), nullptr);
}

TEST_F(RawMeshPreview, OneLevelOnTheCube) {
    // With true the cube is handed over: no pointer to it is kept here, unlike in the calls that
    // pass false.
    std::unique_ptr<comms::cMeshConatainer> Out(T::SubdivideMesh(Cube(), 1, true));
    ASSERT_NE(Out, nullptr);
    // One level keeps the 8 corners and adds a point for each of the 12 edges and 6 faces, 26 in
    // all. Each of the 6 quads splits into 4, giving 24 faces of 5 entries.
    EXPECT_EQ(Out->Positions.Count(), 26);
    EXPECT_EQ(Out->Polys.Count(), 24 * 5);
    // The old corners move to (Q + 2R) / 3 = 5/9 of their place on a cube.
    for (int i = 0; i < 8; i++) {
        // For corner (1, 1, 1), Q averages three face centres to 1/3 and R averages three edge
        // midpoints to 2/3 per axis, so (1/3 + 4/3) / 3 = 5/9. The old position has weight n - 3,
        // which is 0 for three edges. The old corners are expected to keep indices 0 to 7.
        for (int a = 0; a < 3; a++) {
            EXPECT_NEAR(std::fabs(Out->Positions[i][a]), 5.f / 9.f, 1e-5f) << i;
        }
    }
}

TEST_F(RawMeshPreview, AutoScaleCommandRaisesTheFlag) {
    InstallVoxelCommands();
    // Cleared first so that the command alone can raise it, and cleared again at the end because
    // the flag is global and would outlive the test.
    PerformAutoscale = false;
    cVoxel_Services::ToolCommand("AutoScale");
    EXPECT_TRUE(PerformAutoscale);
    PerformAutoscale = false;
}

// The preview's draw calls of one RenderRawMesh.
int Draws(const std::vector<std::string> &Calls) {
    // Searching backwards from position 0 can match only at the start of the string, so this
    // counts calls whose recorded text begins with "Draw".
    return int(std::count_if(Calls.begin(), Calls.end(), [](const std::string &c) { return c.rfind("Draw", 0) == 0; }));
}

TEST_F(RawMeshPreview, TwoPassesPerSymmetryCopy) {
    VoxelSculptTool &Tool = m_VoxelSculptTool;
    const bool WasActive = Tool.Active;
    const int WasMode = T::CurrentMode;
    Tool.Active = true;
    T::OpenRawMesh(Cube(), true);
    ASSERT_NE(T::CurrMesh, nullptr);
    const struct {
        int Mode, Mask, Draws;
    } Rows[] = {{30, 0, 2}, {30, 1, 4}, {39, 3, 8}, {31, 1, 0}};
    const PenSymmetry Symmetry;
    // The visual guides drawn after the mesh are off: only the mesh's passes count.
    struct KeptGuides {
        // The initializers read the current settings when Guides is built, so it must be declared
        // before the line that switches them off. The destructor puts them back however the test
        // is left.
        bool Grid = AppOptions::ShowGrid, Axis = AppOptions::ShowAxis, Plane = ShowSymmtryPlane;
        ~KeptGuides() { AppOptions::ShowGrid = Grid, AppOptions::ShowAxis = Axis, ShowSymmtryPlane = Plane; }
    } Guides;
    AppOptions::ShowGrid = AppOptions::ShowAxis = ShowSymmtryPlane = false;
    for (const auto &r : Rows) {
        GeneralPen::SymmetryMask = r.Mask;
        T::CurrentMode = r.Mode;
        // Emptied for each row, so that draws from loading the model or from the row before are
        // not counted.
        Stub.Calls.clear();
        T::RenderRawMesh();
        EXPECT_EQ(Draws(Stub.Calls), r.Draws) << "mode " << r.Mode << " mask " << r.Mask;
    }
    cVoxelTool_Services::ResetAll();
    Tool.Active = WasActive;
    T::CurrentMode = WasMode;
}

TEST_F(RawMeshPreview, JitteredPlacementStaysWhileTheMouseDoesNot) {
    const float Kept[] = {T::MrgYawJitter, T::MrgPitchJitter, T::MrgRollJitter};
    T::MrgYawJitter = T::MrgPitchJitter = T::MrgRollJitter = 40;
    Widgets::MouseX = 100, Widgets::MouseY = 50;
    const comms::cMat4 a = T::PenPlacement();
    // Takes a number from the random generator between the two placements. The zero tolerance
    // below then demands that the jitter does not depend on how many numbers were drawn in
    // between.
    comms::cMath::Rand01();
    const comms::cMat4 b = T::PenPlacement();
    EXPECT_TRUE(comms::cMat4::Equals(a, b, 0)) << "the same mouse position, the same jitter";
    Widgets::MouseX = 101;
    EXPECT_FALSE(comms::cMat4::Equals(a, T::PenPlacement(), 1e-4f));
    // Through the frame: the placement is what the merge takes.
    const int WasMode = T::CurrentMode, WasTransform = T::TransformMode;
    T::OpenRawMesh(Cube(), true);
    T::CurrentMode = 30, T::TransformMode = 0;
    T::PreRenderRawMesh();
    const comms::cMat4 First = T::LastDrawTM;
    T::PreRenderRawMesh();
    EXPECT_TRUE(comms::cMat4::Equals(First, T::LastDrawTM, 0));
    T::CurrentMode = WasMode, T::TransformMode = WasTransform;
    T::MrgYawJitter = Kept[0], T::MrgPitchJitter = Kept[1], T::MrgRollJitter = Kept[2];
}

TEST_F(RawMeshPreview, ChosenModelWithPmbInItsNameIsMerged) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.Path() + "/model.pmb.obj";
    std::ofstream(Path) << "v 0 0 0\nv 10 0 0\nv 0 10 0\nf 1 2 3\n";
    // Static, so that the dialog callback can use it without a capture and the characters it hands
    // out stay valid after the callback returns.
    static std::string Chosen;
    Chosen = Path;
    cVoxel_Services::ShowFileDialog = [](BasicFileDialog &d) {
        d.FilePath = Chosen.c_str();
        return true;
    };
    InstallVoxelCommands();
    const float WasScale = PMS.ModelScale;
    PMS.ModelScale = 2;
    comms::cMat4 &G = m_VoxelSculptTool.CHandler.Placer.GlobalTransform;
    // A pure translation has no rotation. The command must replace it with the scene's scale of 2,
    // and the offset of 5 must be gone as well.
    G = comms::cMat4::Translation(5, 0, 0);
    T::TransformMode = 0;
    cVoxel_Services::ToolCommand("SEL_MESH");
    ASSERT_NE(T::CurrRawMesh, nullptr);
    EXPECT_EQ(T::CurrRawMesh->Positions.Count(), 3);
    EXPECT_EQ(T::TransformMode, 1);
    EXPECT_TRUE(comms::cMat4::Equals(G, comms::cMat4::Scaling(2), 1e-6f)) << "an unrotated gizmo takes the scene scale";
    PMS.ModelScale = WasScale;
    G = comms::cMat4::Identity;
    cVoxel_Services::ResetAll();
}

TEST_F(RawMeshPreview, TheClothSheetIsAFlatGrid) {
    T::OpenRawMesh((pelmtest::SourceDir() + "/data/Samples/planeGridFall.obj").c_str());
    ASSERT_NE(T::CurrRawMesh, nullptr);
    EXPECT_EQ(T::CurrRawMesh->Positions.Count(), 25 * 25);
    // The smallest and greatest y are both 0, so the sheet has no thickness; the loaded box keeps
    // the file's width of 200.
    EXPECT_FLOAT_EQ(T::MeshAABB.Min.y, 0);
    EXPECT_FLOAT_EQ(T::MeshAABB.Max.y, 0);
    EXPECT_FLOAT_EQ(T::MeshAABB.Max.x - T::MeshAABB.Min.x, 200);
}

} // namespace

// The frame's dirty rectangle covers the model's box where it was drawn last and where it is
// drawn now, for every symmetry copy (screen space is world x, y with the inert projection).
TEST_F(RawMeshPreview, DirtyRectangleCoversOldAndNewPlacementOfEveryCopy) {
    const int WasMode = T::CurrentMode, WasTransform = T::TransformMode;
    T::OpenRawMesh(Cube(), true);
    ASSERT_NE(T::CurrMesh, nullptr);
    T::CurrentMode = 30, T::TransformMode = 0;
    // Scales first and moves afterwards, so the old box covers x from 190 to 210 and y from 90 to
    // 110. Its mirrored copy covers x from -210 to -190.
    const comms::cMat4 Old = comms::cMat4::Scaling(10) * comms::cMat4::Translation(200, 100, 0);
    for (int Mask : {0, 1}) {
        SCOPED_TRACE(Mask);
        const PenSymmetry Symmetry(Mask);
        // PreRenderRawMesh takes the old placement from LastDrawTM and leaves the new one there,
        // so both this and the empty rectangle have to be set again for each mask.
        T::LastDrawTM = Old;
        VolumeObject::DirtRect = Rct{0, 0, 0, 0};
        T::PreRenderRawMesh();
        const comms::cMat4 New = T::LastDrawTM;
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const comms::cMat4 *M : {&Old, &New}) {
            for (int i = 0; i < 8; i++) {
                comms::cVec3 p = comms::cVec3::TransformCoordinate(
                    comms::cVec3(i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f), *M);
                // Using the mask as the last copy index works only for 0 and 1. Other masks would
                // need their own mirroring here.
                for (int Copy = 0; Copy <= Mask; Copy++) {
                    const float x = Copy == 0 ? p.x : -p.x;
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
                }
            }
        }
        const Rct r = VolumeObject::DirtRect;
        EXPECT_LE(r.x, x0);
        EXPECT_LE(r.y, y0);
        EXPECT_GE(r.x + r.w, x1);
        EXPECT_GE(r.y + r.h, y1);
        // Not much more than that: a pixel of rounding, and a margin of two pixels from the
        // box's projection and two from the frame's on the far sides.
        EXPECT_GT(r.x, x0 - 2);
        EXPECT_GT(r.y, y0 - 2);
        EXPECT_LT(r.x + r.w, x1 + 5);
        EXPECT_LT(r.y + r.h, y1 + 5);
    }
    VolumeObject::DirtRect = Rct{0, 0, 0, 0};
    cVoxelTool_Services::ResetAll();
    T::CurrentMode = WasMode, T::TransformMode = WasTransform;
}

// The subdivided cube written as OBJ and read by another program: every quad of each level.
TEST_F(RawMeshPreview, SubdividedModelReadsBackInAnotherReader) {
    pelmtest::TempDir Dir;
    std::unique_ptr<comms::cMeshConatainer> In(Cube());
    const struct {
        int Levels, Quads;
    } Rows[] = {{1, 24}, {2, 96}};
    for (const auto &r : Rows) {
        std::unique_ptr<comms::cMeshConatainer> m(T::SubdivideMesh(In.get(), r.Levels, false));
        ASSERT_NE(m, nullptr);
        const std::string File = Dir.Path() + "/cube" + std::to_string(r.Levels) + ".obj";
        ASSERT_TRUE(comms::cMeshIO::SaveMesh(*m, File.c_str()));
        const AssimpCounts c = AssimpInfo(File);
        // Saving has already been checked at this point; only the comparison with the other reader
        // is skipped when it cannot run.
        if (!c.Ran) GTEST_SKIP() << "assimp info is not available";
        EXPECT_EQ(c.Faces, r.Quads) << r.Levels;
        // The reader is expected to report a separate vertex for every face corner, so 24 quads
        // count as 96 vertices and not as the 26 shared positions.
        EXPECT_EQ(c.Vertices, 4 * r.Quads) << r.Levels;
    }
}
