// The hook tables and the tool registry as the shipped program leaves them: every table's reset
// gives back the defaults it was defined with; the program started with its own data folder
// leaves inert exactly the hooks of the known-gap table below, each waiting for what will
// install it, and installs the tools of every install step whose tools are built.
#include "app/InertHooks.h"
#include "comms/core/cHookRegistry.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Checks the hook wiring from two sides. In this process the slots of the registered tables are
// overwritten, reset and compared with their defaults, with the heap's table left out of the
// overwriting. For the rest, the built program is started as a child with -hooks, and its log is
// the sole result that comes back. The log's inert hooks are compared with KnownGaps in both
// directions, and its tool list and empty install steps with InstallSteps. Both tables are
// expectations to be edited along with the program's install steps, and the parsing depends on the
// exact wording of the log lines.
extern char **environ;

namespace {

// Hooks that nothing in the program installs yet, each with what will install it. The list only
// shrinks: an entry installed since fails the test until its row goes.
struct KnownGap {
    // Written as Table::Entry, exactly as the log prints it, because the comparison is by text.
    const char *Entry;
    // Shown to the reader of this table; the tests merely require that it contains the word
    // "issue".
    const char *InstalledBy;
};
// The order of the rows is free, since GapNames sorts the names before they are used.
const KnownGap KnownGaps[] = {
    {"cVolumeUndo_Services::GetToolState", "issue 259: The shipped program puts every built tool in the user's hands"},
    {"cVolumeUndo_Services::SetToolState", "issue 259: The shipped program puts every built tool in the user's hands"},
    {"cVolumeUndo_Services::ToolStateStored", "issue 259: The shipped program puts every built tool in the user's hands"},
    {"cVoxel_Services::DrawDebugBox", "issue 259: The shipped program puts every built tool in the user's hands"},
    {"cVoxel_Services::PreviewPick", "issue 259: The shipped program puts every built tool in the user's hands"},
    {"cVoxToolApp_Services::ProcessTextTool", "issue 259: The shipped program puts every built tool in the user's hands"},
    {"cVoxel_Services::RenderStateSum", "issue 259: The shipped program puts every built tool in the user's hands"},
    {"cVoxToolApp_Services::ShowShaders", "issue 259: The shipped program puts every built tool in the user's hands"},
    {"cVoxToolApp_Services::TestQu2", "issue 259: The shipped program puts every built tool in the user's hands"},
    {"RetopoServices::PerformTextureBaking", "issue 273: Texel ray bake and the texture baking tool"},
    {"RetopoServices::SetHullMode", "issue 273: Texel ray bake and the texture baking tool"},
    {"cVoxelTool_Services::CloseHolesInMesh", "issue 276: Coarse quad extraction, hole closing and the cross-field remeshing drivers"},
    {"cVoxelTool_Services::MakeQuads2", "issue 276: Coarse quad extraction, hole closing and the cross-field remeshing drivers"},
    {"cVoxelTool_Services::MakeQuads3", "issue 276: Coarse quad extraction, hole closing and the cross-field remeshing drivers"},
    {"MeshImport_Services::CalcLimitNormals", "issue 277: Catmull-Clark weights, limit surface and coarsening"},
    {"MeshImport_Services::PerformLimitSubdivision", "issue 277: Catmull-Clark weights, limit surface and coarsening"},
    {"RetopoServices::PerformCoarsing", "issue 277: Catmull-Clark weights, limit surface and coarsening"},
    {"RetopoServices::AskAboutScan", "issue 278: Mesh-to-mesh projection with voxel layers, and the ambient occlusion tool"},
    {"RetopoServices::ClearVolLayers", "issue 278: Mesh-to-mesh projection with voxel layers, and the ambient occlusion tool"},
    {"RetopoServices::CreateVolLayers", "issue 278: Mesh-to-mesh projection with voxel layers, and the ambient occlusion tool"},
    {"RetopoServices::FillVolLayers", "issue 278: Mesh-to-mesh projection with voxel layers, and the ambient occlusion tool"},
    {"RetopoServices::ProjectMeshOnOtherMesh", "issue 278: Mesh-to-mesh projection with voxel layers, and the ambient occlusion tool"},
    {"RetopoServices::RemoveUntouchedLayers", "issue 278: Mesh-to-mesh projection with voxel layers, and the ambient occlusion tool"},
    {"RetopoServices::ScanPolygons", "issue 278: Mesh-to-mesh projection with voxel layers, and the ambient occlusion tool"},
    {"RetopoServices::SetBakeDestLayers", "issue 278: Mesh-to-mesh projection with voxel layers, and the ambient occlusion tool"},
    {"RetopoServices::SetDPBake", "issue 278: Mesh-to-mesh projection with voxel layers, and the ambient occlusion tool"},
    {"cLayerOp_Services::CurrentTime", "issue 279: Whole-layer images, the screen projection of the paint mesh and projected layer edits"},
    {"cLayerOp_Services::InstallTool", "issue 279: Whole-layer images, the screen projection of the paint mesh and projected layer edits"},
    {"cLayerOp_Services::LeftPressed", "issue 279: Whole-layer images, the screen projection of the paint mesh and projected layer edits"},
    {"cLayerOp_Services::Viewport", "issue 279: Whole-layer images, the screen projection of the paint mesh and projected layer edits"},
    {"MapCommands_Services::PtexCodec", "issue 280: Ptex face layout, the Ptex resolution tool and the PTEX scene chunk"},
    {"MeshImport_Services::AssignPtexMapping", "issue 280: Ptex face layout, the Ptex resolution tool and the PTEX scene chunk"},
    {"cPaintMeshUndo_Services::ReallocPTexPatches", "issue 280: Ptex face layout, the Ptex resolution tool and the PTEX scene chunk"},
    {"cPaintMeshUndo_Services::ReplaySelFaces", "issue 280: Ptex face layout, the Ptex resolution tool and the PTEX scene chunk"},
    {"cVoxelTool_Services::MakeQuads", "issue 282: Cluster remesher"},
    {"OptionServices::FillTool", "issue 284: Fill tool"},
    {"cTool_Services::GetUVfrmPI", "issue 284: Fill tool"},
    {"cTool_Services::GetUVfrmPIPL", "issue 284: Fill tool"},
    {"cTool_Services::ProcessFillUsage", "issue 284: Fill tool"},
    {"cPaintMesh_Services::RemoveAllConnectors", "issue 286: Layer exchange files, external editor connectors"},
    {"cMeshDraw_Services::FreezeView", "issue 287: Freeze tool and the freeze mask operations"},
    {"cShell_Services::SetFeezeView", "issue 287: Freeze tool and the freeze mask operations"},
    {"RetopoServices::InvertHidden", "issue 288: Hide tool and the freeze mask file"},
    {"cPaintMeshUndo_Services::ActiveCurveTool", "issue 289: Curve tool"},
    {"cPaintMeshUndo_Services::GetCurvePoints", "issue 289: Curve tool"},
    {"cPaintMeshUndo_Services::SetCurvePoints", "issue 289: Curve tool"},
    {"cVoxel_Services::RenderCurveSet", "issue 289: Curve tool"},
    {"cTool_Services::ConvertPicToContour", "issue 292: Image to contour and polygons, and the text-along-curve tool"},
    {"cVoxToolApp_Services::ConvertPicToPolygones", "issue 292: Image to contour and polygons, and the text-along-curve tool"},
    {"WidgetBehaviourHooks::DropRectSelection", "issue 293: Rectangle transform tool"},
    {"cFillThumbnail_Services::CalcNormals", "issue 296: Fill preview thumbnail and the fill preview window"},
    {"cFillThumbnail_Services::CreateFromViewport", "issue 296: Fill preview thumbnail and the fill preview window"},
    {"cFillThumbnail_Services::FillTextures", "issue 296: Fill preview thumbnail and the fill preview window"},
    {"cFillThumbnail_Services::Release", "issue 296: Fill preview thumbnail and the fill preview window"},
    {"cFillThumbnail_Services::Render", "issue 296: Fill preview thumbnail and the fill preview window"},
    {"cPaintMesh_Services::ClearFillPreview", "issue 296: Fill preview thumbnail and the fill preview window"},
    {"ButtonManagerHooks::MeasureScale", "issue 298: Measure tool and reference image planes"},
    {"DragDrop_Services::AddReferenceImage", "issue 298: Measure tool and reference image planes"},
    {"cShell_Services::ActivateRefImages", "issue 298: Measure tool and reference image planes"},
    {"cShell_Services::SelectRefImage", "issue 298: Measure tool and reference image planes"},
    {"cVoxToolApp_Services::ChooseRefImage", "issue 298: Measure tool and reference image planes"},
    {"cVoxToolApp_Services::CloseRefImage", "issue 298: Measure tool and reference image planes"},
    {"cVoxToolApp_Services::ShowReferenceImages", "issue 298: Measure tool and reference image planes"},
    {"cVoxelSketch_Services::StillImage", "issue 298: Measure tool and reference image planes"},
};

// The names come back sorted, which the binary searches and the search for duplicates rely on. A
// row with an empty entry counts as no gap and is left out.
std::vector<std::string> GapNames() {
    std::vector<std::string> Names;
    for (const KnownGap &g : KnownGaps) {
        if (g.Entry[0] != '\0') {
            Names.push_back(g.Entry);
        }
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

// Serves as an address that differs from every default; the slots that receive it are restored
// before anything could call it.
void Scribble() {}

TEST(HookTables, EveryResetGivesBackTheRegisteredDefaults) {
    const std::vector<const char *> Tables = comms::cHookRegistry::Tables();
    ASSERT_FALSE(Tables.empty());
    // Points at the registry's own entries and is refilled for each table; the space reserved for
    // all entries covers the largest table.
    std::vector<const comms::cHookEntry *> Rows;
    Rows.reserve(comms::cHookRegistry::Entries().size());
    for (const char *Table : Tables) {
        void (*Reset)() = comms::cHookRegistry::TableReset(Table);
        // Comes before the heap's exemption, so that table has to register a reset too, although
        // its reset is not called here.
        ASSERT_NE(Reset, nullptr) << Table << " registers no ResetAll";
        // The heap's own entry serves every allocation, this test's included: it keeps its value.
        if (std::strcmp(Table, "ExSystemHeap") == 0) {
            continue;
        }
        Rows.clear();
        // The registry keeps the entries of all tables in one list, so a table's rows are picked
        // out by comparing the name's text, not its pointer.
        for (const comms::cHookEntry *e : comms::cHookRegistry::Entries()) {
            if (std::strcmp(e->Table, Table) == 0) {
                Rows.push_back(e);
            }
        }
        // Any value but the default, never called: nothing runs between here and the reset.
        // The values found go back before anything else runs: some tables are filled only by
        // their libraries' static initialisers (the widget host's capture, the string pool), and
        // a later program start in this process would not fill them again.
        std::vector<void (*)()> Found(Rows.size());
        void (*Other)() = &Scribble;
        for (size_t i = 0; i < Rows.size(); i++) {
            // The slots hold function pointers of many signatures, so their bytes are copied
            // instead of being accessed through one pointer type. This relies on all of them
            // having the size of a plain function pointer.
            std::memcpy(&Found[i], Rows[i]->Slot, sizeof(Other));
            std::memcpy(Rows[i]->Slot, &Other, sizeof(Other));
        }
        Reset();
        // The outcome is noted here and judged in a later loop, because a gtest check may run code
        // that goes through the very hooks still waiting for their found values.
        std::vector<char> WasDefault(Rows.size());
        for (size_t i = 0; i < Rows.size(); i++) {
            // An entry that the reset forgot still holds Scribble, so this is false and the entry
            // is named in the failure. The found value goes back whatever the outcome.
            WasDefault[i] = Rows[i]->IsDefault(*Rows[i]);
            std::memcpy(Rows[i]->Slot, &Found[i], sizeof(Other));
        }
        for (size_t i = 0; i < Rows.size(); i++) {
            EXPECT_TRUE(WasDefault[i]) << comms::cHookRegistry::Name(*Rows[i]) << " is not reset to its default";
        }
    }
}

TEST(HookTables, TheKnownGapsNameWhatWillInstallThem) {
    for (const KnownGap &g : KnownGaps) {
        if (g.Entry[0] != '\0') {
            EXPECT_NE(std::strstr(g.InstalledBy, "issue"), nullptr) << g.Entry << ": " << g.InstalledBy;
        }
    }
    const std::vector<std::string> Names = GapNames();
    // The names are sorted, so two equal ones stand side by side and comparing neighbours finds
    // any duplicate.
    EXPECT_EQ(std::adjacent_find(Names.begin(), Names.end()), Names.end()) << "a gap is listed twice";
}

// The lines "  inert hook: Table::Entry" of the log of `pelmora -hooks`, started headless in a
// fresh home folder with the program's own data folder, ended once start-up has logged them.
std::vector<std::string> ProgramInertHooks(std::string &Log) {
    pelmtest::TempDir Home;
    const std::string LogPath = Home.Path() + "/PelmoraV3/Log.txt";
    // The child's own settings come first, and the loop below leaves the inherited ones of the
    // same names out. With a name present twice, which value the child sees would depend on how it
    // looks it up.
    std::vector<std::string> Env = {"HOME=" + Home.Path(), "PELM_FILES_PATH=", "SDL_VIDEODRIVER=offscreen"};
    for (char **e = environ; *e != nullptr; e++) {
        // The lengths 5, 16 and 16 include the equals sign, so a variable whose name merely begins
        // with HOME is still passed on.
        if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "PELM_FILES_PATH=", 16) != 0 &&
            std::strncmp(*e, "SDL_VIDEODRIVER=", 16) != 0) {
            Env.push_back(*e);
        }
    }
    // Holds pointers into the strings of Env, so it is built once Env is complete: another
    // push_back there could move the strings and leave these pointers dangling. The list ends with
    // a null pointer, as posix_spawn requires.
    std::vector<char *> EnvP;
    for (std::string &s : Env) {
        EnvP.push_back(s.data());
    }
    EnvP.push_back(nullptr);
    std::string Program = PELM_PROGRAM, Switch = "-hooks";
    char *Argv[] = {Program.data(), Switch.data(), nullptr};
    pid_t Pid = 0;
    // posix_spawn returns an error number instead of setting errno, and zero means success. The
    // failure is added without a fatal assertion, which gtest does not allow in a function that
    // returns a value; the caller gets an empty list.
    if (posix_spawn(&Pid, Program.c_str(), nullptr, nullptr, Argv, EnvP.data()) != 0) {
        ADD_FAILURE() << "cannot start " << Program;
        return {};
    }
    // Start-up is over once the count is logged (the entries follow in the same call).
    bool Done = false;
    int Status = 0;
    // Ends on one of two events: the count appears in the log, or the child has ended without it.
    // Done tells them apart afterwards.
    for (;;) {
        Log = pelmtest::ReadFile(LogPath);
        if (Log.find("hook entries hold their inert default") != std::string::npos) {
            Done = true;
            break;
        }
        // With WNOHANG the call returns 0 while the child runs and its id once it has ended. The
        // child is then already reaped, so the id must not be signalled or waited for again, which
        // is why the block after the loop depends on Done.
        if (waitpid(Pid, &Status, WNOHANG) == Pid) {
            break;
        }
        usleep(50 * 1000);
    }
    // The program would go on running its frames, so it is told to end and then waited for, which
    // leaves no zombie. The log is read again because the first read may have caught the count
    // line before the entries that follow it.
    if (Done) {
        kill(Pid, SIGTERM);
        waitpid(Pid, &Status, 0);
        Log = pelmtest::ReadFile(LogPath);
    }
    EXPECT_TRUE(Done) << "the program ended before its start-up logged the hooks:\n" << Log;
    std::vector<std::string> Names;
    const std::string Mark = "  inert hook: ";
    // Takes the text from the mark to the end of the line: "  inert hook:
    // cTool_Services::GetUVfrmPI" gives "cTool_Services::GetUVfrmPI". On a last line without a
    // line end the length comes out too large, and substr cuts it at the end of the log.
    for (size_t At = Log.find(Mark); At != std::string::npos; At = Log.find(Mark, At + 1)) {
        const size_t From = At + Mark.size();
        Names.push_back(Log.substr(From, Log.find_first_of("\r\n", From) - From));
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

TEST(HookTables, TheShippedProgramLeavesInertOnlyTheKnownGaps) {
    std::string Log;
    const std::vector<std::string> Inert = ProgramInertHooks(Log);
    const std::vector<std::string> Gaps = GapNames();
    // The two loops together demand equal sets: this one finds hooks that are inert without being
    // listed, the next one finds rows whose hook has been installed since. Both lists are sorted,
    // as binary_search needs.
    for (const std::string &Name : Inert) {
        EXPECT_TRUE(std::binary_search(Gaps.begin(), Gaps.end(), Name))
            << Name << " holds its inert default after start-up: install it, or list it with what will";
    }
    for (const std::string &Name : Gaps) {
        EXPECT_TRUE(std::binary_search(Inert.begin(), Inert.end(), Name))
            << Name << " is installed now: take its row out of the known gaps";
    }
    // Ties the number the program logged to the number of entries parsed from the log, so an entry
    // line that is missing or worded differently does not go unnoticed.
    const std::string Count = std::to_string(Inert.size()) + " hook entries hold their inert default";
    EXPECT_NE(Log.find(Count), std::string::npos) << "the log lacks \"" << Count << "\"";
}

// Each install step of the program: the tools it registers, or the issue that will build them.
struct InstallStep {
    // The step's name as the log prints it after "no tool installed by".
    const char *Step;
    // The registry name and priority of each tool, in the order the step installs them; empty
    // exactly when WaitsFor is set.
    std::vector<std::pair<const char *, float>> Tools;
    // Null for a step whose tools are built.
    const char *WaitsFor;
};
// The order of the rows matters: it has to be the program's install order. It decides between
// tools of equal priority, such as TopoSymmTool before uv_mapper_tool at 15, and the waiting steps
// are compared in this order too.
const InstallStep InstallSteps[] = {
    {"InstallAirbrushTool", {{"Airbrush", 1}}, nullptr},
    {"InstallBakeTextureTool", {}, "issue 273: Texel ray bake and the texture baking tool"},
    {"InstallChangeColorTool", {{"ChangeColor", 2}}, nullptr},
    {"InstallChangeHeightTool", {{"ChangeHeight", 3}}, nullptr},
    {"InstallCloneTool", {{"CloneTool", 5}}, nullptr},
    {"InstallCopyPaste", {}, "issue 294: Copy and paste tool"},
    {"InstallPictTool", {}, "issue 291: Picture ribbon preview and the picture-along-curve tool"},
    {"InstallCurveTool", {}, "issue 289: Curve tool"},
    {"InstallCutFace", {}, "issue 288: Hide tool and the freeze mask file"},
    {"InstallEraserTool", {{"EraserTool", 8}}, nullptr},
    {"InstallFillTool", {}, "issue 284: Fill tool"},
    {"InstallFreezeTool", {}, "issue 287: Freeze tool and the freeze mask operations"},
    {"InstallLayerOps", {}, "issue 279: Whole-layer images and projected layer edits"},
    {"InstallMeasureTool", {}, "issue 298: Measure tool and reference image planes"},
    {"InstallOcclusionTool", {}, "issue 278: Mesh-to-mesh projection and the ambient occlusion tool"},
    {"InstallResizeTool", {}, "issue 297: UV shift and texture resize tools"},
    {"InstallPickTool", {{"PickTool", 12}}, nullptr},
    {"InstallPlaneTool", {{"PlaneTool", 13}}, nullptr},
    {"InstallSculptTool", {{"SculptTool", 14}}, nullptr},
    {"InstallSmudgeTool", {{"SmudgeTool", 3.1f}}, nullptr},
    {"InstallStdPenTool", {{"StdPen", 0}}, nullptr},
    {"InstallTextTool", {}, "issue 292: Image to contour and polygons, and the text-along-curve tool"},
    {"InstallTopoSymmTool", {{"TopoSymmTool", 15}}, nullptr},
    {"InstallRectTransformTool", {}, "issue 293: Rectangle transform tool"},
    {"InstallUV_map_Tool", {{"uv_mapper_tool", 15}}, nullptr},
    {"InstallRetopoTool", {{"RetopoTool", 14.5f}}, nullptr},
    // With "Volume.dat" in the data folder only.
    {"InstallVoxSculptTool", {{"VOX_SCULPT_TOOL", 17}, {"CURV_SAVER", 100000}}, nullptr},
    {"InstallRenderTool", {{"RenderTool", 100000}}, nullptr},
    {"InstallStillImageTool", {}, "issue 298: Measure tool and reference image planes"},
    {"InstallPtexSaver", {}, "issue 280: Ptex face layout, the Ptex resolution tool and the PTEX scene chunk"},
};

// The start-up log names the registry's tools in its order (priority, then installation) and
// every step that installs nothing: exactly the steps whose tools wait for a later issue.
TEST(ShippedProgram, TheRegistryHoldsEveryBuiltToolInPriorityOrder) {
    std::string Log;
    // Called for the log alone, so the returned hook names are dropped. It starts the program
    // afresh, which keeps this test independent of the one above.
    ProgramInertHooks(Log);
    // Looks for the file in the program's own folder, so that the expected list follows whatever
    // data the child finds there.
    const bool Voxels = std::ifstream(std::string(PELM_PROGRAM_DIR) + "/Volume.dat").good();
    std::vector<std::pair<float, std::string>> Tools;
    std::vector<std::string> Waiting;
    for (const InstallStep &s : InstallSteps) {
        // Exactly one of the two may hold: a step has tools and a null WaitsFor, or no tools and a
        // reason. A row with both or with neither makes the two sides equal and fails.
        EXPECT_TRUE(s.Tools.empty() != (s.WaitsFor == nullptr)) << s.Step;
        if (s.WaitsFor != nullptr) {
            EXPECT_NE(std::strstr(s.WaitsFor, "issue"), nullptr) << s.Step;
            Waiting.push_back(s.Step);
        }
        if (std::strcmp(s.Step, "InstallVoxSculptTool") == 0 && !Voxels) {
            // Without the volume data the step's two tools are not expected in the list, and the
            // step is not expected among those that installed nothing either, because its WaitsFor
            // is null.
            continue;
        }
        for (const auto &[Name, Priority] : s.Tools) {
            Tools.emplace_back(Priority, Name);
        }
    }
    // Compares the priority alone and keeps equal ones in installation order, as the registry
    // does. SmudgeTool at 3.1 lands between ChangeHeight at 3 and CloneTool at 5, and CURV_SAVER
    // stays ahead of RenderTool, both at 100000.
    std::stable_sort(Tools.begin(), Tools.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::string Expected;
    for (const auto &t : Tools) {
        // The separator goes before each name but the first, so the text begins "StdPen, Airbrush,
        // ChangeColor" and has no trailing comma.
        Expected += (Expected.empty() ? "" : ", ") + t.second;
    }
    const size_t At = Log.find("\nTools: ");
    // Fatal, because the position goes into the arithmetic of the next line, which makes no sense
    // when nothing was found.
    ASSERT_NE(At, std::string::npos) << Log;
    // The mark is 8 characters long including its leading line break. The search for the line's
    // end therefore starts at At + 1; from At it would find that very break.
    EXPECT_EQ(Log.substr(At + 8, Log.find_first_of("\r\n", At + 1) - At - 8), Expected);
    std::vector<std::string> Unfilled;
    const std::string Mark = "  no tool installed by ";
    for (size_t p = Log.find(Mark); p != std::string::npos; p = Log.find(Mark, p + 1)) {
        Unfilled.push_back(Log.substr(p + Mark.size(), Log.find_first_of("\r\n", p) - p - Mark.size()));
    }
    // Compares order as well as content, with neither list sorted, so a step that moves in the
    // program's install sequence has to move in InstallSteps as well.
    EXPECT_EQ(Unfilled, Waiting);
}

} // namespace
