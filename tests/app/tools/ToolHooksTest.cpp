// The tool framework installed into the hook tables of the layers below it.
#include "tests/app/tools/ToolTestUtil.h"

#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/ToolHooks.h"

using tooltest::g_Log;

namespace {

// Installs the framework's hooks before each test and takes them out afterwards. The three service
// tables are reset as a whole, while the render adapter's single hook, the viewport and the matrix
// are saved and put back.
class Hooks : public tooltest::ToolFixture {
protected:
    void SetUp() override {
        ToolFixture::SetUp();
        SavedToScreen = IRS_Services::WorldToScreenSpace;
        SavedVP = InitVP;
        SavedM = *IRS->GetWorldViewProjTM();
        Tools_InstallHooks();
    }
    void TearDown() override {
        cPaintMesh_Services::ResetAll();
        cPick_Services::ResetAll();
        cMeshDraw_Services::ResetAll();
        IRS_Services::WorldToScreenSpace = SavedToScreen;
        InitVP = SavedVP;
        IRS->SetWorldViewProjTM(SavedM);
        ToolFixture::TearDown();
    }
    void (*SavedToScreen)(comms::cVec3 &) = nullptr;
    Rct SavedVP{};
    comms::cMat4 SavedM{};
};

TEST_F(Hooks, ThePaintMeshReachesTheRegistry) {
    Add("A", 1);
    Add("Voxel", 2);
    EXPECT_FALSE(cMeshDraw_Services::HasActiveTool());
    cPaintMesh_Services::ActivateTool("A");
    EXPECT_TRUE(cMeshDraw_Services::HasActiveTool());
    EXPECT_FALSE(VoxelToolActive());
    g_Log.clear();
    // Both broadcasts go to each registered tool in registry order, although only A is active.
    cPaintMesh_Services::ToolsOnClear();
    cMeshDraw_Services::SignalChangeVisibilityStatus();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"OnClear A", "OnClear Voxel", "OnChangeVisibilityStatus A",
                                               "OnChangeVisibilityStatus Voxel"}));
    // Activating the tool of this name is what turns VoxelToolActive true.
    Add("VOX_SCULPT_TOOL", 3);
    cPaintMesh_Services::ActivateTool("VOX_SCULPT_TOOL");
    EXPECT_TRUE(VoxelToolActive());

    // A local object, so the global pointer has to be cleared before the test returns; the hook
    // does that.
    PickAcceptor Waiting;
    GlobalPickAcceptor = &Waiting;
    cPaintMesh_Services::ClearPickAcceptor();
    EXPECT_EQ(GlobalPickAcceptor, nullptr);
}

TEST_F(Hooks, PickingAndTheRenderAdapterProjectThroughTheMatrix) {
    InitVP = Rct{0, 0, 200, 100};
    IRS->SetWorldViewProjTM(comms::cMat4::Identity);
    // Both hooks must agree. With the identity matrix x = (0.5 + 1) / 2 * 200 = 150 and y = (1 -
    // 0.5) / 2 * 100 = 25, as screen y grows downward; z passes through.
    for (void (*Project)(comms::cVec3 &) : {cPick_Services::WorldToScreenSpace, IRS_Services::WorldToScreenSpace}) {
        comms::cVec3 p(0.5f, 0.5f, 0.25f);
        Project(p);
        EXPECT_FLOAT_EQ(p.x, 150);
        EXPECT_FLOAT_EQ(p.y, 25);
        EXPECT_FLOAT_EQ(p.z, 0.25f);
    }
}

} // namespace
