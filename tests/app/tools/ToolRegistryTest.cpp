// The registry: the program's install order, installation, lookups and activation.
#include "tests/app/tools/ToolTestUtil.h"

#include "app/tools/InitAllTools.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cIO.h"
#include "tests/support/TestUtil.h"

#include <cstring>
#include <filesystem>
#include <fstream>

using tooltest::g_Log;
using tooltest::RecTool;

namespace {

// What each install step registers: names with their priorities.
struct StepTools {
    // Must equal the name in ToolInstallSteps at the same index; the order test compares the two
    // lists.
    const char *Step;
    // Lower priorities come first in the registry. The order inside the list matters too, since
    // equal priorities keep their installation order.
    std::vector<std::pair<const char *, float>> Tools;
};

// The expected install order. The index of a row is also the index of its step in
// ToolInstallSteps, so a step added or moved there has to be added or moved here as well.
const std::vector<StepTools> &ProgramSteps() {
    static const std::vector<StepTools> Steps = {
        {"InstallAirbrushTool", {{"Airbrush", 1}}},
        {"InstallBakeTextureTool", {{"BakeTexture", 100000}}},
        {"InstallChangeColorTool", {{"ChangeColor", 2}}},
        {"InstallChangeHeightTool", {{"ChangeHeight", 3}}},
        {"InstallCloneTool", {{"CloneTool", 5}}},
        {"InstallCopyPaste", {{"CopyPaste", 6}}},
        {"InstallPictTool", {{"PictTool", 7.6f}}},
        {"InstallCurveTool", {{"CurveTool", 7}}},
        {"InstallCutFace", {{"CutFace", 9}}},
        {"InstallEraserTool", {{"EraserTool", 8}}},
        {"InstallFillTool", {{"FillTool", 11}}},
        {"InstallFreezeTool", {{"FreezeTool", 10}}},
        {"InstallLayerOps",
         {{"LayerOpSmooth", 100000},
          {"LayerOpSharpen", 100000},
          {"CorrectHSV", 100000},
          {"CorrectCMYK", 100000},
          {"TransformColorSpace", 100000},
          {"CorrectBrightContrast", 100000},
          {"CorrectRGB", 100000},
          {"CorrectGamma", 100000}}},
        {"InstallMeasureTool", {{"MeasureTool", 17}}},
        {"InstallOcclusionTool", {{"OcclusionTool", 100000}}},
        {"InstallResizeTool", {{"WrapTool", 100000}, {"ResizeTool", 100000}}},
        {"InstallPickTool", {{"PickTool", 12}}},
        {"InstallPlaneTool", {{"PlaneTool", 13}}},
        {"InstallSculptTool", {{"SculptTool", 14}}},
        {"InstallSmudgeTool", {{"SmudgeTool", 3.1f}}},
        {"InstallStdPenTool", {{"StdPen", 0}}},
        {"InstallTextTool", {{"TextTool", 7.5f}}},
        {"InstallTopoSymmTool", {{"TopoSymmTool", 15}}},
        {"InstallRectTransformTool", {{"RectTransformTool", 5.5f}}},
        {"InstallUV_map_Tool", {{"uv_mapper_tool", 15}}},
        {"InstallRetopoTool", {{"RetopoTool", 14.5f}}},
        {"InstallVoxSculptTool", {{"VOX_SCULPT_TOOL", 17}, {"CURV_SAVER", 100000}}},
        {"InstallRenderTool", {{"RenderTool", 100000}}},
        {"InstallStillImageTool", {{"StillImageTool", 100000}}},
        {"InstallPtexSaver", {{"PTEX_SAVER", 100000}, {"PTEX_RES", 30}}},
    };
    return Steps;
}

// The tools the recording steps create; the step being run is found by its function.
std::vector<std::unique_ptr<RecTool>> g_Made;
// An install step is a function without arguments, so the index is a template parameter and each
// step gets a function of its own. It logs its name first, then installs its row's tools; g_Made
// owns them and the registry receives raw pointers.
template <int Step> void RecordingStep() {
    g_Log.push_back(ProgramSteps()[Step].Step);
    for (const auto &[Name, Priority] : ProgramSteps()[Step].Tools) {
        g_Made.push_back(std::make_unique<RecTool>(Priority));
        BasicTool::InstallTool(g_Made.back().get(), Name);
    }
}
template <int... I> void FillSteps(std::integer_sequence<int, I...>) {
    ((ToolInstallSteps[I].Install = &RecordingStep<I>), ...);
}

// Runs the program's install list with recording steps in place of the real tools, and with the
// source write folder turned to an empty temporary folder.
class InstallList : public tooltest::ToolFixture {
protected:
    void SetUp() override {
        ToolFixture::SetUp();
        SavedWriteFolder = comms::cIO::GetDefaultSourceWriteFolder();
        // InitAllTools looks for the volume data under this folder. Starting empty lets each test
        // decide whether the file is there.
        comms::cIO::SetDefaultSourceWriteFolder(Folder.Path().c_str());
        FillSteps(std::make_integer_sequence<int, ToolInstallStepCount>{});
    }
    void TearDown() override {
        // The table is global, so the recording functions are taken out again and a later test
        // cannot run them by accident.
        for (ToolInstallStep &s : ToolInstallSteps) {
            s.Install = nullptr;
        }
        comms::cIO::SetDefaultSourceWriteFolder(SavedWriteFolder.ToCharPtr());
        ToolFixture::TearDown();
        // Freed last, so that the pointers given to InstallTool stay valid through the base
        // class's TearDown.
        g_Made.clear();
    }
    pelmtest::TempDir Folder;
    comms::cStr SavedWriteFolder;
};

} // namespace

TEST_F(InstallList, StepsRunInTheirOrderAndTheRegistryFollowsPriority) {
    std::error_code e;
    // The voxel step runs only when Volume.dat is present, so the full order needs a copy of it.
    ASSERT_TRUE(std::filesystem::copy_file(pelmtest::SourceDir() + "/data/Volume.dat", Folder.File("Volume.dat"), e))
        << e.message();
    InitAllTools();

    std::vector<std::string> Steps;
    for (const StepTools &s : ProgramSteps()) {
        Steps.push_back(s.Step);
    }
    // The log holds only step names here, so the comparison shows that each step ran once and in
    // the listed order.
    EXPECT_EQ(g_Log, Steps);
    for (int i = 0; i < ToolInstallStepCount; i++) {
        EXPECT_STREQ(ToolInstallSteps[i].Name, ProgramSteps()[i].Step);
    }
    // Sorted by priority, not by step: PictTool (7.6) is installed before CurveTool (7) but ends
    // up behind TextTool (7.5). Ties keep the installation order, as with TopoSymmTool before
    // uv_mapper_tool at 15 and MeasureTool before VOX_SCULPT_TOOL at 17.
    const std::vector<std::string> Expected = {
        "StdPen", "Airbrush", "ChangeColor", "ChangeHeight", "SmudgeTool", "CloneTool", "RectTransformTool",
        "CopyPaste", "CurveTool", "TextTool", "PictTool", "EraserTool", "CutFace", "FreezeTool", "FillTool",
        "PickTool", "PlaneTool", "SculptTool", "RetopoTool", "TopoSymmTool", "uv_mapper_tool", "MeasureTool",
        "VOX_SCULPT_TOOL", "PTEX_RES",
        // priority 100000, in installation order
        "BakeTexture", "LayerOpSmooth", "LayerOpSharpen", "CorrectHSV", "CorrectCMYK", "TransformColorSpace",
        "CorrectBrightContrast", "CorrectRGB", "CorrectGamma", "OcclusionTool", "WrapTool", "ResizeTool",
        "CURV_SAVER", "RenderTool", "StillImageTool", "PTEX_SAVER"};
    EXPECT_EQ(Names(), Expected);
}

TEST_F(InstallList, WithoutVolumeDataTheVoxelToolsAreLeftOut) {
    InitAllTools();
    const std::vector<std::string> n = Names();
    EXPECT_EQ(std::count(n.begin(), n.end(), "VOX_SCULPT_TOOL"), 0);
    EXPECT_EQ(std::count(n.begin(), n.end(), "CURV_SAVER"), 0);
    // The full list has 40 tools, and the voxel step accounts for two of them.
    EXPECT_EQ(n.size(), 38u);
    // The step itself is skipped; it does not run and then install nothing.
    EXPECT_EQ(std::count(g_Log.begin(), g_Log.end(), "InstallVoxSculptTool"), 0);
}

TEST_F(InstallList, AnUnfilledStepInstallsNothing) {
    // A null Install is passed over and the remaining steps still run, so Airbrush with priority 1
    // moves up to the front.
    ToolInstallSteps[FindToolInstallStep("InstallStdPenTool")].Install = nullptr;
    InitAllTools();
    EXPECT_EQ(BasicTool::GetTool("StdPen"), nullptr);
    EXPECT_STREQ(BasicTool::Tools[0]->Name.cpchar(), "Airbrush");
    // Unknown and null names both give -1, so a result has to be checked before it is used as an
    // index.
    EXPECT_EQ(FindToolInstallStep("InstallNothing"), -1);
    EXPECT_EQ(FindToolInstallStep(nullptr), -1);
}

using Registry = tooltest::ToolFixture;

TEST_F(Registry, InstallingOneObjectTwiceKeepsItsFirstNameAndPlace) {
    RecTool *a = Add("First", 5);
    Add("Other", 5);
    // The object is recognised by its pointer, so the second call changes neither name nor place.
    // A null tool is ignored in the same way.
    BasicTool::InstallTool(a, "Second");
    BasicTool::InstallTool(nullptr, "Null");
    EXPECT_EQ(Names(), (std::vector<std::string>{"First", "Other"}));
    EXPECT_EQ(BasicTool::GetTool("Second"), nullptr);
}

TEST_F(Registry, LookupsByNameCategoryAndPanel) {
    RecTool *a = Add("A", 1), *b = Add("B", 2), *c = Add("C", 3), *d = Add("D", 4);
    // The same name at a later priority: lookup by name finds the first A, while lookups by
    // category can still reach this one.
    RecTool *Twin = Add("A", 9);
    // These settings must come before the table below, because its lookups run while the array is
    // being initialised.
    b->Category = 1, d->Category = 1;
    c->InPanel = false;
    d->Page = 2;
    // Category 0 holds A, C and the second A, so its third tool is the twin. C is outside the
    // panel, which makes the twin the second icon of that category. D lies on page 2, so category
    // 1 has only B as an icon.
    struct Row {
        const char *Why;
        BasicTool *Got, *Want;
    } Rows[] = {
        {"exact name", BasicTool::GetTool("B"), b},
        {"names are case-sensitive", BasicTool::GetTool("b"), nullptr},
        {"the earlier of two equal names", BasicTool::GetTool("A"), a},
        {"null name", BasicTool::GetTool(nullptr), nullptr},
        {"category 0, first", BasicTool::GetTool(0, 0), a},
        {"category 0, third", BasicTool::GetTool(0, 2), Twin},
        {"category 1, second", BasicTool::GetTool(1, 1), d},
        {"past the end", BasicTool::GetTool(1, 2), nullptr},
        {"negative n", BasicTool::GetTool(0, -1), nullptr},
        {"iconic skips tools outside the panel", BasicTool::GetIconicTool(0, 1), Twin},
        {"iconic skips other pages", BasicTool::GetIconicTool(1, 1), nullptr},
        {"iconic first of category 1", BasicTool::GetIconicTool(1, 0), b},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(r.Got, r.Want) << r.Why;
    }
    EXPECT_EQ(BasicTool::GetToolsAmount(0), 3);
    EXPECT_EQ(BasicTool::GetToolsAmount(1), 2);
    EXPECT_EQ(BasicTool::GetToolsAmount(7), 0);
}

TEST_F(Registry, ActivatingTheActiveToolDoesNothing) {
    RecordServices();
    cTool_Services::ToolPanel = [] { return (BaseWidget *)nullptr; };
    Add("A", 1);
    BasicTool::ActivateTool("A");
    // The first activation writes to the log; clearing it leaves only what the repeated call does.
    g_Log.clear();
    BasicTool::ActivateTool("A");
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty log.
    EXPECT_TRUE(g_Log.empty()) << g_Log.front();
}

TEST_F(Registry, ANullNameDeactivatesAllAndStoresEachPreset) {
    RecordServices();
    // Static because the service's lambda must convert to a plain function pointer and therefore
    // cannot capture.
    static BaseWidget *Root;
    BaseWidget Widget;
    Root = &Widget;
    cTool_Services::Root = [] { return Root; };
    RecTool *a = Add("A", 1), *b = Add("B", 2);
    Add("C", 3);
    // Two tools are made active directly, which shows that the call does not stop at the first
    // active one.
    a->Active = b->Active = true;
    BasicTool::ActivateTool(nullptr);
    // Each active tool is deactivated before its preset is stored, and the parameter panel is
    // destroyed once at the end. C was not active and is left alone.
    EXPECT_EQ(g_Log, (std::vector<std::string>{"DeActivate A", "StoreToolPreset A", "DeActivate B",
                                               "StoreToolPreset B", "DestroyToolParam"}));
    EXPECT_FALSE(BasicTool::SomeToolIsActive());
}

TEST_F(Registry, AnUnknownNameLeavesTheFallbackTool) {
    RecordServices();
    RecTool *a = Add("A", 1);
    a->Active = true;
    BasicTool::ActivateTool("Nowhere");
    // With no registered tool active, ActiveTool still returns an object, a nameless fallback
    // outside the registry. Callers therefore need SomeToolIsActive to tell whether a real tool is
    // active.
    BasicTool *f = BasicTool::ActiveTool();
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f, a);
    EXPECT_STREQ(f->Name.cpchar(), "");
    EXPECT_FALSE(BasicTool::SomeToolIsActive());
    // The fallback's empty name: activating "" returns at once.
    g_Log.clear();
    BasicTool::ActivateTool("");
    EXPECT_TRUE(g_Log.empty());
}

// The pen operation is the tool's place among its page's icons, so that the frame's switch by
// pen operation names the tool just activated instead of undoing the activation; a tool that
// has no icon gets -1, which names none.
TEST_F(Registry, PenOpTypeIsTheToolsPlaceAmongItsPagesIcons) {
    RecTool *a = Add("A", 1), *b = Add("B", 2), *c = Add("C", 3), *d = Add("D", 4);
    Add("E", 5);
    RecTool *f = Add("F", 6);
    a->Category = 2;    // another category has no icon
    b->InPanel = false; // outside the panel neither
    c->Page = 1;        // the first icon of its page
    f->Page = 1;
    // Page 0 has the icons D and E, page 1 has C and F, so the places count from 0 on each page.
    // The rows change pages back and forth because activation also switches the current page, and
    // the place must be counted on the new one.
    struct Row {
        const char *Name;
        int PenOpType;
    } Rows[] = {{"A", -1}, {"C", 0}, {"D", 0}, {"E", 1}, {"B", -1}, {"F", 1}, {"D", 0}};
    for (const Row &r : Rows) {
        BasicTool::ActivateTool(r.Name);
        EXPECT_EQ(GeneralPen::PenOpType, r.PenOpType) << r.Name;
        EXPECT_EQ(BasicTool::ActiveTool()->Name.cpchar(), std::string(r.Name));
        // The reverse lookup must lead back to the tool just activated, or to none for -1.
        const BasicTool *Named = BasicTool::GetIconicTool(0, GeneralPen::PenOpType);
        EXPECT_EQ(Named, r.PenOpType < 0 ? nullptr : BasicTool::ActiveTool()) << r.Name;
    }
    // Activating the active tool again (an interface rebuild does, after resetting the pen
    // operation) only puts the pen operation back.
    GeneralPen::PenOpType = 0;
    BasicTool::ActivateTool("E");
    BasicTool::ActivateTool("E");
    EXPECT_EQ(GeneralPen::PenOpType, 1);
    (void)d;
}

TEST_F(Registry, WithoutPanelWidgetsActivationStillActivatesAndSetsTheBox) {
    RecordServices();
    Add("A", 1);
    RecTool *b = Add("B", 2);
    b->Page = 3;
    // A degenerate box that cannot be mistaken for the result, so the checks below show that
    // activation wrote a new one.
    ActiveAABB = AABoundBox{{1, 2, 3}, {1, 2, 3}};
    BasicTool::ActivateTool("B");
    // The preset comes first, then the page change, then the tool's own Activate. Nothing about
    // the interface is logged because there are no widgets to rebuild.
    EXPECT_EQ(g_Log, (std::vector<std::string>{"ActivateToolPreset B", "ChooseGlobalPage 3", "Activate B"}));
    EXPECT_EQ(BasicTool::CurrentPage, 3);
    EXPECT_EQ(GeneralPen::PenOpType, 0) << "the first icon of its page";
    // An empty paint mesh: the fixed box.
    EXPECT_FLOAT_EQ(ActiveAABB.Min.x, -100);
    EXPECT_FLOAT_EQ(ActiveAABB.Max.z, 100);
}

TEST_F(Registry, WithPanelWidgetsActivationRebuildsThem) {
    RecordServices();
    // Static pointers for the lambdas below, which cannot capture the local widgets.
    static BaseWidget *Panel, *Strip;
    BaseWidget P, S;
    Panel = &P, Strip = &S;
    // An old child of the strip, there to show that the rebuild gets rid of it.
    S.AddSubWidget(new BaseWidget);
    cTool_Services::ToolPanel = [] { return Panel; };
    cTool_Services::Toolset = [] { return Strip; };
    Add("A", 1);
    BasicTool::ActivateTool("A");
    // The tool is activated before its interface is built, and the hotkeys are refreshed last. No
    // page change is logged for this tool, which stays on the default page.
    EXPECT_EQ(g_Log, (std::vector<std::string>{"ActivateToolPreset A", "Activate A", "CreateInterface A",
                                               "AddToolsetCameraParams", "CreateToolset A", "RefreshHotkeys"}));
    // A removed child may be gone at once or only marked dead. The count is tested first, so an
    // empty list is never indexed.
    EXPECT_TRUE(S.SubWidgets.Count() == 0 || S.SubWidgets[0]->IsDead());
}

TEST_F(Registry, BroadcastsAndRebuildsWithoutWidgets) {
    RecordServices();
    Add("A", 1);
    Add("B", 2, true);
    BasicTool::SignalChangeVisibilityStatus();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"OnChangeVisibilityStatus A", "OnChangeVisibilityStatus B"}));
    g_Log.clear();
    // Without a panel or a toolset widget both rebuilds return without calling a service.
    BasicTool::RecreateInterface();
    BasicTool::RecreateToolset();
    EXPECT_TRUE(g_Log.empty());
    // A value other than -1, so that the reset done by RecreatePage can be seen.
    EDockHash = 5;
    bool Rebuilt = false;
    // The lambda cannot capture the local flag, so it sets it through a static pointer.
    static bool *Flag;
    Flag = &Rebuilt;
    cTool_Services::CreateEmptyDockHeader = [] { *Flag = true; };
    BasicTool::RecreatePage();
    EXPECT_EQ(EDockHash, -1);
    EXPECT_TRUE(Rebuilt);
}
