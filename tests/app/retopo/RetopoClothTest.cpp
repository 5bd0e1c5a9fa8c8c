// The cloth's exchange with the retopology mesh: a pick hands the voxel tool a container of the
// retopology faces in the paint mesh's own units, and a drop appends the cloth as a new layer
// behind one undo record; the scene's scale and offset are back afterwards.
#include "app/MC/voxel/Cloth.h"
#include "app/core/BinStream.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/retopo/RetopoTool.h"
#include "app/render/Mesh.h"
#include "app/retopo/UVUndo.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <vector>

using comms::cMeshConatainer;
using comms::cVec3;
using namespace retopotest;

namespace {

// Polygon header indices of a container's stream.
std::vector<int> Headers(const cMeshConatainer &m) {
    std::vector<int> H;
    for (int h = 0; h < m.Polys.Count(); h += m.Polys[h][0] + 1) {
        H.push_back(h);
    }
    return H;
}

class RetopoClothTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        RetopoUndo_InstallHooks();
        UndoMaster::Init();
    }
    void SetUp() override {
        UndoMaster::RemoveAllFromDisk();
        InstallRetopoTool();
        // Undo restores into the tool last worked in; here the retopology tool.
        Last = UV_map_Tool::LastActive;
        UV_map_Tool::LastActive = &m_RetopoTool;
        Load(m_RetopoTool.Mesh, Quads);
        // Units the exchange must not see.
        PMS.ModelScale = 2.0f;
        PMS.ExportOffset = cVec3(1, 2, 3);
    }
    void TearDown() override {
        UndoMaster::RemoveAllFromDisk();
        m_RetopoTool.Mesh.Clear();
        UV_map_Tool::LastActive = Last;
        PMS.ModelScale = Scale;
        PMS.ExportOffset = Offset;
        cVoxelCloth_Services::ResetAll();
        VoxelSculptTool::CurrRawMesh = Raw;
    }
    void ExpectSceneUnitsBack() {
        EXPECT_EQ(PMS.ModelScale, 2.0f);
        EXPECT_EQ(PMS.ExportOffset, cVec3(1, 2, 3));
    }
    const Shape Quads = Grid(2, 1, 1.0f, cVec3(0, 5, 0));
    const float Scale = PMS.ModelScale;
    const cVec3 Offset = PMS.ExportOffset;
    cMeshConatainer *Raw = VoxelSculptTool::CurrRawMesh;
    UV_map_Tool *Last = nullptr;
};

TEST_F(RetopoClothTest, PickGivesTheRetopologyFacesAtTheirPositions) {
    VoxelSculptTool Tool;
    VoxelSculptTool::CurrRawMesh = nullptr;
    Tool.PICK_RETOPO();
    cMeshConatainer *C = VoxelSculptTool::CurrRawMesh;
    ASSERT_NE(C, nullptr);
    ExpectSceneUnitsBack();
    ASSERT_EQ(C->Positions.Count(), int(Quads.P.size()));
    for (size_t i = 0; i < Quads.P.size(); i++) {
        EXPECT_EQ(C->Positions[int(i)], Quads.P[i]) << i;
    }
    const std::vector<int> H = Headers(*C);
    ASSERT_EQ(H.size(), 2u);
    for (size_t f = 0; f < H.size(); f++) {
        ASSERT_EQ(C->Polys[H[f]][0], 4);
        // The same corners, in the same turn, from some start.
        const std::vector<unsigned> &Want = Quads.F[f];
        int Start = -1;
        for (int k = 0; k < 4; k++) {
            if (unsigned(C->Polys[H[f] + 1 + k][0]) == Want[0]) {
                Start = k;
            }
        }
        ASSERT_GE(Start, 0) << f;
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(unsigned(C->Polys[H[f] + 1 + (Start + k) % 4][0]), Want[size_t(k)]) << f;
        }
    }
    delete VoxelSculptTool::CurrMesh; // null without a render backend
    VoxelSculptTool::CurrMesh = nullptr;
    delete C;
}

TEST_F(RetopoClothTest, AnEmptyRetopologyMeshKeepsTheMeshToMerge) {
    m_RetopoTool.Mesh.Clear();
    cMeshConatainer Kept;
    VoxelSculptTool::CurrRawMesh = &Kept;
    VoxelSculptTool Tool;
    Tool.PICK_RETOPO();
    EXPECT_EQ(VoxelSculptTool::CurrRawMesh, &Kept);
    EXPECT_EQ(cVoxelCloth_Services::RetopoToMesh(), nullptr);
}

TEST_F(RetopoClothTest, DropAddsALayerBehindOneUndoRecord) {
    cMeshConatainer *C = cVoxelCloth_Services::RetopoToMesh();
    ASSERT_NE(C, nullptr);
    for (int i = 0; i < C->Positions.Count(); i++) {
        C->Positions[i].z += 4.0f; // the draped cloth, away from the faces it came from
    }
    ClusteredMesh &M = m_RetopoTool.Mesh;
    const int Layers = M.Layers.Count(), Verts = M.Verts.Count(), Faces = M.Faces.Count();
    const int Level = UndoMaster::UndoLevel;
    VoxelSculptTool::CurrRawMesh = C;
    VoxelSculptTool::DropClothToRetopo();
    ExpectSceneUnitsBack();
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 1);
    EXPECT_EQ(M.Layers.Count(), Layers + 1);
    EXPECT_EQ(M.Faces.Count(), Faces + 2);
    ASSERT_EQ(M.Verts.Count(), Verts + C->Positions.Count());
    for (int i = 0; i < C->Positions.Count(); i++) {
        EXPECT_EQ(M.Verts[Verts + i], C->Positions[i]) << i;
    }
    // Nothing to drop: no record, no layer.
    VoxelSculptTool::CurrRawMesh = nullptr;
    VoxelSculptTool::DropClothToRetopo();
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 1);
    EXPECT_EQ(M.Layers.Count(), Layers + 1);
    // The record brings back the mesh as it was before the drop.
    UndoMaster::Undo();
    EXPECT_EQ(M.Layers.Count(), Layers);
    EXPECT_EQ(M.Verts.Count(), Verts);
    delete C;
}

} // namespace
