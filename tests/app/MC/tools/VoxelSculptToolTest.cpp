// The voxel sculpt tool's mode lists and mode switching with the services answered by recording
// hooks, its extension registry and chunks, and a scene with surface links saved and opened
// again straight after start-up.
#include "app/MC/voxel/LayerCacheChunk.h"
#include "app/MC/tools/MeshInVCellSaver.h"
#include "app/MC/voxel/Sketch.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/tools/VoxelExtension.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/tools/VoxelToolKeys.h"
#include "app/MC/tools/VoxToolAppServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/ui/BaseWidget.h"
#include "app/paintmesh/PickServices.h"
#include "app/reflection/Enumerator.h"
#include "app/scene/SceneFile.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolHooks.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/VoxTreeScene.h"
#include "tests/app/scene/SceneFixture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Every call of the recording hooks, in order.
std::vector<std::string> g_Calls;
// What the CtrlHeld hook answers; set by a test to stand for the key and cleared in Fresh.
bool g_Ctrl = false;
comms::cVec3 g_Normal(0, 0, 1);

void Record(const std::string &s) { g_Calls.push_back(s); }

// Counts the recorded calls that begin with Prefix, so a short prefix gathers a family: "Ask"
// counts each question whatever its key, and "Unfreeze" counts both the current and the other
// object.
int Count(const std::string &Prefix) {
    int n = 0;
    for (const std::string &s : g_Calls) {
        n += s.rfind(Prefix, 0) == 0;
    }
    return n;
}

// An extension that records its activation and answers what the test sets.
class RecExt : public VoxelExtension {
public:
    RecExt(const char *Id, int PrevVoxel = 0, int PrevSurface = 0, bool InVoxel = true, bool InSurface = true,
           int Chunks = 0)
        : Id(Id), PrevVoxel(PrevVoxel), PrevSurface(PrevSurface), InVoxel(InVoxel), InSurface(InSurface),
          Chunks(Chunks) {}
    RecExt() = default;
    const char *GetID() override { return Id; }
    int GetPrevVoxelTool() override { return PrevVoxel; }
    int GetPrevSurfaceTool() override { return PrevSurface; }
    bool PresentInVoxelTools() override { return InVoxel; }
    bool PresentInSurfaceTools() override { return InSurface; }
    void OnActivate() override { Record(std::string("OnActivate ") + Id); }
    void OnDeActivate() override { Record(std::string("OnDeActivate ") + Id); }
    int GetNumSaveChunks() override { return Chunks; }
    // The chunk's local number is added to the tag, so a test can see which of an extension's
    // chunks was asked for.
    unsigned int GetSaveMagic(int Local) override { return BinTag("EX00") + unsigned(Local); }

    const char *Id = "???";
    int PrevVoxel = 0, PrevSurface = 0;
    bool InVoxel = true, InSurface = true;
    int Chunks = 0;
};

class RecMenu : public MainMenuExtension {
public:
    int GetNumLines() override { return 1; }
    const char *GetID(int) override { return "MENU_LINE"; }
    const char *GetSubmenuID() override { return "EXT_SUBMENU"; }
    bool IsInRMBMenu() override { return true; }
    bool IsInMainMenu() override { return true; }
    // Compares the current object at the moment of the call, which shows whether the layer was
    // made current before the line was performed and not after it.
    void Perform(int Line) override {
        Record("Perform " + std::to_string(Line) + (CurVObj == Expected ? " layer current" : " layer not current"));
    }
    VolumeObject *Expected = nullptr;
};

// The entries of a list as (name, value).
std::vector<std::pair<std::string, int>> Entries(Enumerator *e) {
    std::vector<std::pair<std::string, int>> v;
    for (int i = 0; e != nullptr && i < e->GetAmount(); i++) {
        v.emplace_back(e->GetStr(i), int(e->GetValueAt(i)));
    }
    return v;
}

// Collects the modes that follow the named header up to the next one. A header that is not in the
// list gives an empty result.
std::vector<int> ModesUnder(Enumerator *e, const char *Header) {
    std::vector<int> v;
    bool In = false;
    for (const auto &[Name, Value] : Entries(e)) {
        if (Value < 0) {
            In = Name == Header;
        } else if (In) {
            v.push_back(Value);
        }
    }
    return v;
}

std::vector<std::string> Headers(Enumerator *e) {
    std::vector<std::string> v;
    for (const auto &[Name, Value] : Entries(e)) {
        if (Value < 0) {
            v.push_back(Name + " " + std::to_string(Value));
        }
    }
    return v;
}

class VoxelTool : public VoxTreeScene {
protected:
    static void SetUpTestSuite() {
        VoxTreeScene::SetUpTestSuite();
        static pelmtest::TempDir Presets;
        comms::cIO::SetDefaultSourceWriteFolder(Presets.Path().c_str());
    }
    // The pick hook is saved before Install replaces it, and Fresh runs before Install because it
    // resets the service tables and would wipe the recorders.
    void SetUp() override {
        VoxTreeScene::SetUp();
        SavedNormal = cPick_Services::GetLastNormal;
        Fresh();
        Install();
    }
    // The tool installed with recording hooks.
    static void Install() {
        // The two installs come first and the recorders after them, so that the recorders are what
        // the tool calls in the tests.
        VoxTree_InstallHooks();
        InstallVoxSculptTool();
        cVoxel_Services::StoreToolPreset = [](const char *n) { Record(std::string("Store ") + n); };
        cVoxel_Services::ActivateToolPreset = [](const char *n) { Record(std::string("Apply ") + n); };
        // Answers yes to every question, so where a switch asks, the action behind the question is
        // carried out as well and shows up in the calls.
        cVoxel_Services::AskYesNo = [](const char *Key) {
            Record(std::string("Ask ") + Key);
            return true;
        };
        cVoxel_Services::ApplyAxial = [](VolumeObject *) { Record("ApplyAxial"); };
        cVoxToolApp_Services::ShowReferenceImages = [](bool Show) { Record(Show ? "Images on" : "Images off"); };
        cVoxelPick_Services::CtrlHeld = [] { return g_Ctrl; };
        cPick_Services::GetLastNormal = [] { return g_Normal; };
        // The object passed in is compared with CurVObj at the time of the call; a clear sent to
        // some other object is recorded under another name and breaks the expected order.
        cVoxKey_Ops::ClearSegSelection = [](VolumeObject *vo, bool) {
            Record(vo == CurVObj ? "ClearSel current" : "ClearSel other");
        };
        cVoxKey_Ops::UnfreezeSurf = [](VolumeObject *vo) {
            Record(vo == CurVObj ? "Unfreeze current" : "Unfreeze other");
        };
    }
    void TearDown() override {
        Fresh();
        cPick_Services::GetLastNormal = SavedNormal;
        VoxTreeScene::TearDown();
    }
    // The tool, its lists and the registry as at start-up; the pen's selection state cleared.
    static void Fresh() {
        // Takes the tool out of the global tool list, so the next InstallVoxSculptTool starts
        // without it, as at start-up.
        for (int i = 0; i < BasicTool::Tools.Count(); i++) {
            if (BasicTool::Tools[i] == &m_VoxelSculptTool) {
                BasicTool::Tools.Del(i, 1);
            }
        }
        // Empties the registry, so the following install registers the built-in extension anew and
        // the numbering begins at 187 again.
        ResetVoxelExtensions();
        // The mode lists are global and stay filled between tests. Emptied here, they are built
        // again with the extensions registered by then.
        ENUM.Get("VOXMODES")->Clear();
        ENUM.Get("VOXSURFMODES")->Clear();
        VoxelSculptTool::CurrentMode = 0;
        VoxelSculptTool::SilentMode = false;
        VoxelSculptTool::SomethingMerged = false;
        VoxelSculptTool::TransformMode = 1;
        VoxelSculptTool::DefPenSelectionType = 0;
        GeneralPen::SelectionMode = 0;
        GeneralPen::PenPressureType = 0;
        g_Calls.clear();
        g_Ctrl = false;
        g_Normal = comms::cVec3(0, 0, 1);
        cVoxel_Services::ResetAll();
        cVoxToolApp_Services::ResetAll();
        cVoxelTool_Services::ResetAll();
        cVoxelPick_Services::ResetAll();
        cVolumeUndo_Services::ResetAll();
        cVoxelCache_Services::ResetAll();
        cVoxelStore_Services::ResetAll();
        cVoxKey_Ops::ResetAll();
    }
    // Puts the new object into VTree and makes it both the current and the last used one. It gets
    // no tree branch; tests that need one add it to RootVTree.
    static VolumeObject *NewCurrent() {
        VolumeObject *v = new VolumeObject;
        VTree.Add(v);
        CurVObj = LastUsedVO = v;
        return v;
    }
    comms::cVec3 (*SavedNormal)() = nullptr;
    // The tool is a global object, so what a test leaves in its boxes, browsers or gizmo is still
    // there for the next; tests put back what Fresh does not cover.
    VoxelSculptTool &T = m_VoxelSculptTool;
};

TEST_F(VoxelTool, RendererListsTheToolsWrapObjects) {
    // In the wrap mode the walk lists the tool's wrapped object once per segment.
    VoxTreeBranch *b = RootVTree.Add("W", false, &comms::cMat4::Identity);
    ASSERT_NE(b, nullptr);
    WrapToolParams &W = T.WrapParams;
    // WrapParams belongs to the global tool, so the six values are kept and tied back at the end.
    const auto Kept = std::make_tuple(W.WrapSegments, W.WrapType, W.TwistAngle, W.RangeMin, W.RangeMax, W.AxisW);
    W.ActiveObjects.Add(b->Vob);
    W.WrapSegments = 3;
    W.WrapType = WrapToolParams::Twist;
    // With no twist and an empty range the setting itself is plain; what is checked is how often
    // the object is listed.
    W.TwistAngle = 0;
    W.RangeMin = W.RangeMax = 0;
    W.AxisW = comms::cVec3(1, 0, 0);
    VoxelSculptTool::CurrentMode = 23;
    DynArray<VORenderQueue> L;
    // One queue entry per segment, and the returned sum grows by Level + 1 for each. A branch at
    // level 1 would give 3 * 2 = 6, with three entries in the list.
    EXPECT_EQ(RootVTree.ProcessNode(L, true, false), 3 * (b->Level + 1));
    EXPECT_EQ(L.Count(), 3);
    VoxelSculptTool::CurrentMode = 0;
    W.ActiveObjects.Clear();
    std::tie(W.WrapSegments, W.WrapType, W.TwistAngle, W.RangeMin, W.RangeMax, W.AxisW) = Kept;
}

TEST_F(VoxelTool, ModeSwitchCases) {
    struct Case {
        const char *Why;
        int From;
        std::function<void()> Prepare;
        int To;
        bool Ask;
        std::function<void()> Check;
    };
    // Each case names the start mode, a preparation, the target mode, the Ask argument and a
    // check. The check sees just the calls made by the one switch under test.
    const std::vector<Case> Cases = {
        {"selecting the current mode again stores and applies no preset and asks nothing", 5, [] {}, 5, true,
         [] { EXPECT_TRUE(g_Calls.empty()); }},
        {"a switch stores the old mode's preset and applies the new one's", 5, [] {}, 7, true,
         [] {
             // Preset names carry the mode number in two digits, so mode 5 is "VOXTOOL_#05". The
             // prefix must match exactly once for the mode left and once for the mode entered.
             EXPECT_EQ(Count("Store VOXTOOL_#05"), 1);
             EXPECT_EQ(Count("Apply VOXTOOL_#07"), 1);
         }},
        {"27 -> 28 keeps the selection shape and the saved pressure type", 0,
         [] {
             GeneralPen::PenPressureType = 3;
             // Mode 27 is entered through the tool itself, so the 3 is saved by the real path. The
             // pen is then set to 1, which makes the saved and the current value distinguishable.
             m_VoxelSculptTool.SetCurrentMode(27, true);
             GeneralPen::PenPressureType = 1;
         },
         28, true,
         [] {
             EXPECT_EQ(GeneralPen::SelectionMode, 1) << "DefRectSelectionType";
             // The saved value is still the 3 from before mode 27. Had the second switch saved
             // again, it would have stored 1 and the original type would be lost.
             EXPECT_EQ(VoxelSculptTool::DefPenSelectionType, 3);
             EXPECT_EQ(GeneralPen::PenPressureType, 1);
         }},
        {"28 -> 40 restores the pressure type and drops the shape", 0,
         [] {
             GeneralPen::PenPressureType = 3;
             m_VoxelSculptTool.SetCurrentMode(28, true);
             GeneralPen::PenPressureType = 1;
         },
         40, true,
         [] {
             EXPECT_EQ(GeneralPen::SelectionMode, 0);
             // Mode 40 has no selection shape, so the 3 saved on entry goes back to the pen and
             // the saved value returns to 0.
             EXPECT_EQ(GeneralPen::PenPressureType, 3);
             EXPECT_EQ(VoxelSculptTool::DefPenSelectionType, 0);
         }},
        {"leaving 30 in gizmo placement with an empty model asks nothing", 30,
         [] {
             VoxelSculptTool::TransformMode = 1;
             // The mesh exists but has no positions, so there is nothing that could have been left
             // unapplied. The loop below frees it after the check.
             VoxelSculptTool::CurrRawMesh = new comms::cMeshConatainer;
         },
         0, true, [] { EXPECT_EQ(Count("Ask"), 0); }},
        {"leaving 24 with nothing applied asks and applies the axial copies", 24, [] {}, 0, true,
         [] {
             // The hook answers yes, so the question is followed by the axial copies. Compare the
             // last argument false, where neither happens.
             EXPECT_EQ(Count("Ask NOTHING_APPLIED_HINT"), 1);
             EXPECT_EQ(Count("ApplyAxial"), 1);
         }},
        {"leaving 24 in SilentMode applies the axial copies without a box", 24,
         [] { VoxelSculptTool::SilentMode = true; }, 0, true,
         [] {
             // SilentMode drops the question but not the action, unlike a switch made with Ask
             // false, which drops both.
             EXPECT_EQ(Count("Ask"), 0);
             EXPECT_EQ(Count("ApplyAxial"), 1);
         }},
        {"a silent switch asks nothing", 24, [] {}, 0, false, [] { EXPECT_EQ(Count("ApplyAxial"), 0); }},
        {"the sketch mode opens the reference images and leaving it closes them", 31, [] {}, 0, true,
         [] { EXPECT_EQ(Count("Images off"), 1); }},
        {"every switch clears the surface selection before the old preset is stored and after the file", 0,
         [] {}, 5, true,
         [] {
             // The whole sequence is compared, not counts, since the order is the rule: clear,
             // store the old preset, clear again, apply the new preset.
             EXPECT_EQ(g_Calls, (std::vector<std::string>{"ClearSel current", "Store VOXTOOL_#00", "ClearSel current",
                                                          "Apply VOXTOOL_#05"}));
         }},
        {"leaving the transpose mode clears it once more", 16, [] {}, 0, true,
         [] {
             // Two clears belong to any switch, as in the case before, and leaving mode 16 adds
             // the third. Mode 16 is no surface mode here, so nothing is unfrozen.
             EXPECT_EQ(Count("ClearSel current"), 3);
             EXPECT_EQ(Count("Unfreeze"), 0);
         }},
        {"a surface mode left for a volume mode unfreezes the surface", 40, [] {}, 0, true,
         [] { EXPECT_EQ(Count("Unfreeze current"), 1); }},
        {"a surface mode left for another one keeps the freeze", 40, [] {}, 41, true,
         [] { EXPECT_EQ(Count("Unfreeze"), 0); }},
        {"an id no extension owns leaves none current but is stored", 0, [] {}, 200, true,
         [] {
             // An unknown number is accepted as it is. Current must then be null, since no
             // extension stands behind the mode.
             EXPECT_EQ(VoxelSculptTool::CurrentMode, 200);
             EXPECT_EQ(VoxelExtension::Current, nullptr);
         }},
        {"without a current object the mode still changes and nothing is asked", 24, [] { CurVObj = nullptr; }, 3,
         true,
         [] {
             EXPECT_EQ(VoxelSculptTool::CurrentMode, 3);
             EXPECT_EQ(Count("Ask"), 0);
         }},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        NewCurrent();
        // The start mode is written directly, so nothing that entering it would do takes place
        // unless Prepare does it.
        VoxelSculptTool::CurrentMode = c.From;
        c.Prepare();
        // Drops what Prepare recorded, as some cases switch modes there themselves.
        g_Calls.clear();
        T.SetCurrentMode(c.To, c.Ask);
        EXPECT_EQ(VoxelSculptTool::CurrentMode, c.To);
        c.Check();
        // Deleting null does nothing, so cases without a mesh need no test. The pointer is cleared
        // so that the next case does not meet freed memory.
        delete VoxelSculptTool::CurrRawMesh;
        VoxelSculptTool::CurrRawMesh = nullptr;
        // Each case starts from the same state: tool state and services reset, the scene emptied
        // of the case's object, then the hooks installed again, as Fresh has just removed them.
        Fresh();
        ClearScene();
        Install();
    }
}

TEST_F(VoxelTool, ModeListsAndEnumModes) {
    NewCurrent();
    Enumerator *Vol = T.GetSubModesEnum();
    EXPECT_EQ(Headers(Vol),
              (std::vector<std::string>{"*Voxels -1", "*Adjust -2", "*Objects -3", "*Surface -4", "*Commands -5"}));
    EXPECT_EQ(ModesUnder(Vol, "*Surface"), (std::vector<int>{40, 41, 42, 43, 45, 53}));
    EXPECT_EQ(ModesUnder(Vol, "*Commands"), (std::vector<int>{59, 60, 61, 62}));
    // Headers stand in the list as entries of their own with values from -1 downwards, so entry 0
    // is a header and the first real mode is entry 1.
    EXPECT_EQ(Entries(Vol)[0], (std::pair<std::string, int>{"*Voxels", -1}));
    EXPECT_EQ(Entries(Vol)[1], (std::pair<std::string, int>{"SCULP_GROW", 0}));
    EXPECT_EQ(ModesUnder(Vol, "*Voxels").size(), 14u);
    EXPECT_EQ(ModesUnder(Vol, "*Adjust").size(), 12u);
    EXPECT_EQ(ModesUnder(Vol, "*Objects").size(), 14u);

    T.ActivateEnumMode(0);
    EXPECT_EQ(VoxelSculptTool::CurrentMode, 0);
    // Positions are counted without the headers. The first group holds 14 modes at positions 0 to
    // 13, so position 14 is the first one after it, which is also mode 14 in this list.
    T.ActivateEnumMode(14);
    EXPECT_EQ(VoxelSculptTool::CurrentMode, 14);
    EXPECT_STREQ(Vol->Get(unsigned(VoxelSculptTool::CurrentMode)), "SCULPT_MEASURE");
    EXPECT_EQ(T.GetActiveEnumMode(), 14);

    // The object's flag chooses between two separate lists; the volume list keeps its content and
    // its pointer.
    CurVObj->SurfaceMode = true;
    Enumerator *Surf = T.GetSubModesEnum();
    EXPECT_NE(Surf, Vol);
    EXPECT_EQ(Headers(Surf), (std::vector<std::string>{"*Surface -2", "*Adjust -3", "*Commands -5"}));
    // Mode 1 leads the group and 40 to 58 follow, 20 modes in all.
    std::vector<int> SurfModes = {1};
    for (int m = 40; m <= 58; m++) {
        SurfModes.push_back(m);
    }
    EXPECT_EQ(ModesUnder(Surf, "*Surface"), SurfModes);
    EXPECT_EQ(ModesUnder(Surf, "*Adjust"), (std::vector<int>{14, 15, 16, 17, 21, 22}));
    EXPECT_EQ(ModesUnder(Surf, "*Commands"), (std::vector<int>{60, 61, 62}));
    // In this list position and mode differ: the surface group takes positions 0 to 19, so mode 14
    // is at position 20. The mode itself has not changed, just the list it is looked up in.
    EXPECT_EQ(T.GetActiveEnumMode(), 1 + 19) << "14 follows the surface group";

    CurVObj = nullptr;
    EXPECT_EQ(T.GetActiveEnumMode(), 0) << "no current object";
}

TEST_F(VoxelTool, CarvePlaneProjectionAndInversion) {
    VolumeObject *v = NewCurrent();
    v->SurfPlaneHigh = 2.0f;
    // The two offsets differ in sign and size, so a mix-up of the two or a lost minus would show
    // in z.
    v->SurfPlaneLow = -3.0f;
    VoxelSculptTool::CurrentMode = 4;
    // The stroke engine's previous normal, put back when the test ends.
    struct KeptPrevN {
        // Copies the global on construction and writes it back in the destructor, so it is
        // restored on any way out of the test.
        comms::cVec3 N = SurfaceModificator::PrevN;
        ~KeptPrevN() { SurfaceModificator::PrevN = N; }
    } Kept;
    // A value unlike the pick normal (0, 0, 1), so an overwrite by the correction would be
    // noticed.
    SurfaceModificator::PrevN = comms::cVec3(0.5f, 0.5f, 0);
    struct Row {
        const char *Why;
        bool Ctrl;
        float z;
    };
    // The point is moved along the normal (0, 0, 1) to minus the offset: z goes from 5 to -2 with
    // the high plane 2, and with Ctrl to 3 with the low plane -3. x and y stay.
    for (const Row &r : {Row{"not inverted: the first offset", false, -2.0f}, Row{"with Ctrl: the second", true, 3.0f}}) {
        SCOPED_TRACE(r.Why);
        g_Ctrl = r.Ctrl;
        comms::cVec3 p(1, 2, 5);
        T.CorrectPointOnSurfacePos(p);
        EXPECT_FLOAT_EQ(p.x, 1.0f);
        EXPECT_FLOAT_EQ(p.y, 2.0f);
        EXPECT_FLOAT_EQ(p.z, r.z);
        EXPECT_FLOAT_EQ(SurfaceModificator::PrevN.x, 0.5f) << "the previous normal is kept";
    }
    VoxelSculptTool::CurrentMode = 3;
    comms::cVec3 p(1, 2, 5);
    T.CorrectPointOnSurfacePos(p);
    EXPECT_FLOAT_EQ(p.z, 5.0f) << "only mode 4 corrects";

    // Extension modes have no InvertAtoolAction entry: it reads false and cannot be set.
    VoxelSculptTool::CurrentMode = FirstVoxelExtMode;
    // The call must have no effect, as the number lies outside the modes that have an entry. Both
    // ways of reading it are checked afterwards.
    VoxelSculptTool::SetInvertEntry(FirstVoxelExtMode, true);
    EXPECT_FALSE(VoxelSculptTool::InvertEntry(FirstVoxelExtMode));
    EXPECT_FALSE(cVoxelPick_Services::InvertAtoolAction(FirstVoxelExtMode));
    g_Ctrl = true;
    // The entry reads false, so the result comes from the Ctrl key alone; extension modes can
    // still be inverted that way.
    EXPECT_TRUE(VoxelSculptTool::Inverted());
    VoxelSculptTool::SetInvertEntry(58, true);
    EXPECT_TRUE(cVoxelPick_Services::InvertAtoolAction(58));
    // The entry is not among the things Fresh resets, so it is put back here.
    VoxelSculptTool::SetInvertEntry(58, false);
}

TEST_F(VoxelTool, ExtensionCases) {
    NewCurrent();
    struct Case {
        const char *Why;
        std::function<void()> Run;
    };
    // Each case registers what it needs on top of the built-in extension, which holds mode 187.
    // The first extension a case adds therefore gets 188 and stands at index 1 of VoxelExts.
    const std::vector<Case> Cases = {
        {"only the built-in extension: the lists are unchanged and the tool stores VOL3, VCSH, MVSV",
         [this] {
             ASSERT_EQ(VoxelExts.Count(), 1);
             EXPECT_EQ(VoxelExts[0]->ModeID, 187) << "registered at installation";
             for (const auto &[Name, Value] : Entries(T.GetSubModesEnum())) {
                 // The built-in modes end at 62, so a value of 63 or more would mean that the
                 // built-in extension had entered the list. It is registered for its chunk without
                 // being offered as a mode.
                 EXPECT_LT(Value, 63) << Name;
             }
             ASSERT_EQ(T.GetNumSaveChunks(), 3);
             const unsigned Tags[] = {BinTag("VOL3"), BinTag("VCSH"), BinTag("MVSV")};
             for (int k = 0; k < 3; k++) {
                 // SaveChunk tells the tool which of its chunks the next GetSaveMagic, SaveData or
                 // LoadData call is about. Two are the tool's own and the third is the built-in
                 // extension's.
                 T.SaveChunk = k;
                 EXPECT_EQ(unsigned(T.GetSaveMagic()), Tags[k]);
             }
         }},
        {"the next extension gets 188; a later RegisterVoxelExtensions adds nothing",
         [] {
             VoxelExtension::Register(new RecExt("A"));
             RegisterVoxelExtensions();
             ASSERT_EQ(VoxelExts.Count(), 2);
             EXPECT_EQ(VoxelExts[1]->ModeID, 188);
         }},
        {"two extensions after predecessor 4 stand after SCULPT_CARVE, the second first",
         [this] {
             // Both name mode 4 as their predecessor and are put directly behind it, so the later
             // one pushes the earlier one down: SECOND with 189, then FIRST with 188.
             VoxelExtension::Register(new RecExt("FIRST", 4, 0, true, false));
             VoxelExtension::Register(new RecExt("SECOND", 4, 0, true, false));
             const auto e = Entries(T.GetSubModesEnum());
             size_t i = 0;
             while (i < e.size() && e[i].first != "SCULPT_CARVE") {
                 i++;
             }
             // Stops here if the name was not found or too few entries follow, so the two reads
             // below stay inside the list.
             ASSERT_LT(i + 2, e.size());
             EXPECT_EQ(e[i + 1], (std::pair<std::string, int>{"SECOND", 189}));
             EXPECT_EQ(e[i + 2], (std::pair<std::string, int>{"FIRST", 188}));
         }},
        {"default answers put an entry after SCULP_GROW and none in the surface list",
         [this] {
             VoxelExtension::Register(new RecExt);
             const auto e = Entries(T.GetSubModesEnum());
             // Entry 0 is the header and entry 1 is SCULP_GROW with value 0, the default
             // predecessor. In the surface list no mode has the value 0, so there is no place to
             // stand behind and the entry is left out.
             EXPECT_EQ(e[2], (std::pair<std::string, int>{"???", 188}));
             CurVObj->SurfaceMode = true;
             for (const auto &[Name, Value] : Entries(T.GetSubModesEnum())) {
                 EXPECT_NE(Value, 188) << Name;
             }
             CurVObj->SurfaceMode = false;
         }},
        {"OnActivate and OnDeActivate pair exactly once",
         [this] {
             VoxelExtension::Register(new RecExt("E"));
             T.SetCurrentMode(188, true);
             EXPECT_EQ(VoxelExtension::Current, VoxelExts[1]);
             EXPECT_TRUE(T.SupportSurfaceApprach()) << "present in surface tools";
             T.SetCurrentMode(3, true);
             // The second switch between built-in modes is there to show that the deactivation is
             // not sent again once the extension has been left.
             T.SetCurrentMode(5, true);
             EXPECT_EQ(Count("OnActivate E"), 1);
             EXPECT_EQ(Count("OnDeActivate E"), 1);
             EXPECT_EQ(VoxelExtension::Current, nullptr);
         }},
        {"chunk indices 2, 3, 4 map to (first, 0), (second, 0), (second, 1)",
         [this] {
             VoxelExtension::Register(new RecExt("TWO", 0, 0, true, true, 2));
             // The three chunks of the plain tool plus the two this extension declares.
             EXPECT_EQ(T.GetNumSaveChunks(), 5);
             const std::pair<int, int> Want[] = {{0, 0}, {1, 0}, {1, 1}};
             // The tool's own chunks 0 and 1 are taken off first. What remains counts through the
             // extensions: 0 is the built-in one's single chunk, 1 and 2 are the new one's.
             for (int n = 2; n <= 4; n++) {
                 int Local = -1;
                 EXPECT_EQ(VoxelExtForChunk(n - 2, Local), VoxelExts[Want[n - 2].first]) << n;
                 EXPECT_EQ(Local, Want[n - 2].second) << n;
             }
             T.SaveChunk = 4;
             EXPECT_EQ(unsigned(T.GetSaveMagic()), BinTag("EX00") + 1);
             int Local = 0;
             // Index 3 is one past the last extension chunk. The lookup returns null and sets
             // Local to -1, so the 0 put in beforehand must be overwritten.
             EXPECT_EQ(VoxelExtForChunk(3, Local), nullptr);
             EXPECT_EQ(Local, -1);
         }},
        {"a menu extension with a submenu key and both flags shows in the menu and in a layer's menu",
         [] {
             RecMenu *m = new RecMenu;
             MainMenuExtension::Register(m);
             DynArray<VoxelMenuExtLine> Main, Layer, Other;
             // The same line is collected for the main menu and for a layer's menu. The third call
             // names another menu and must find nothing.
             CollectVoxelMenuExtLines("Voxels", false, nullptr, nullptr, true, Main);
             CollectVoxelMenuExtLines("Voxels", true, nullptr, nullptr, false, Layer);
             CollectVoxelMenuExtLines("Retopo", false, nullptr, nullptr, false, Other);
             ASSERT_EQ(Main.Count(), 1);
             ASSERT_EQ(Layer.Count(), 1);
             EXPECT_EQ(Other.Count(), 0);
             EXPECT_STREQ(Main[0].Submenu, "EXT_SUBMENU");
             EXPECT_FALSE(Main[0].Separator) << "the line goes into the submenu";
             VoxTreeBranch *b = RootVTree.Add();
             ASSERT_NE(b, nullptr);
             m->Expected = b->Vob;
             // With no current object beforehand, the recorded "layer current" can only come from
             // the branch handed to PerformVoxelMenuExtLine.
             CurVObj = nullptr;
             PerformVoxelMenuExtLine(Layer[0], b);
             EXPECT_EQ(Count("Perform 0 layer current"), 1);
         }},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        c.Run();
        // The registry, the tree and the scene are cleared before a new object and the hooks go
        // in, so that mode numbers and menu lines of one case do not reach the next.
        Fresh();
        ClearTree();
        ClearScene();
        NewCurrent();
        Install();
    }
}

TEST_F(VoxelTool, PresetFileWrittenOnSwitchAndReadOnActivation) {
    NewCurrent();
    const comms::cStr Path = comms::cIO::ResolveWritePath("ToolsPresets/VoxelToolSets.xml", false);
    // Removes a file left by an earlier test, so that a non-empty file afterwards proves that this
    // switch wrote it.
    std::remove(Path.ToCharPtr());
    T.SetCurrentMode(2, false);
    EXPECT_FALSE(pelmtest::ReadFile(Path.ToCharPtr()).empty());
    T.Activate();
    EXPECT_TRUE(T.IsActive());
    EXPECT_EQ(VoxelSculptTool::Activated, 1);
    EXPECT_FALSE(T.PresetMode);
    T.DeActivate();
    EXPECT_FALSE(T.IsActive());
    EXPECT_EQ(CurVObj, nullptr) << "an empty scene is cleared on deactivation";
}

// The cloth mode drapes the shipped plane when nothing is loaded, and leaves a loaded model.
TEST_F(VoxelTool, TheClothModeLoadsThePlaneOnlyWithoutAModel) {
    // The sample is copied below the write folder, where the tool finds it in this set-up. It is
    // removed at the end so that other tests do not pick it up.
    const std::string Samples = std::string(comms::cIO::GetDefaultSourceWriteFolder().ToCharPtr()) + "/Samples";
    std::filesystem::create_directories(Samples);
    std::filesystem::copy_file(pelmtest::SourceDir() + "/data/Samples/planeGridFall.obj",
                               Samples + "/planeGridFall.obj", std::filesystem::copy_options::overwrite_existing);
    NewCurrent();
    T.SetCurrentMode(39, false);
    ASSERT_NE(VoxelSculptTool::CurrRawMesh, nullptr);
    // The vertex count of the sample tells that this very file was loaded and not some empty mesh.
    EXPECT_EQ(VoxelSculptTool::CurrRawMesh->Positions.Count(), 625);
    EXPECT_EQ(VoxelSculptTool::TransformMode, 1);

    // The mode has to be left first: selecting the current mode again does nothing, so the second
    // entry into 39 would otherwise not be tried.
    T.SetCurrentMode(0, false);
    auto *Model = new comms::cMeshConatainer;
    Model->Positions.Add(comms::cVec3(1, 2, 3));
    // Frees the plane before the pointer is overwritten with the test's own model.
    VoxelSculptTool::ClearMeshes();
    VoxelSculptTool::CurrRawMesh = Model;
    T.SetCurrentMode(39, false);
    // The pointer is compared, so loading the plane over the model would be seen even if the
    // counts agreed. ClearMeshes afterwards frees the model.
    EXPECT_EQ(VoxelSculptTool::CurrRawMesh, Model) << "the loaded model stays";
    VoxelSculptTool::ClearMeshes();
    std::filesystem::remove_all(Samples);
}

// The logo choice comes first in its frame: the handlers that follow already see the placement
// mode it switched to and put up the box gizmo.
TEST_F(VoxelTool, TheLogoIsChosenBeforeTheHandlersRun) {
    // No pick and no button, so the frame does nothing but the logo choice and the handlers. The
    // tests below that call Process set the same.
    PMS.LastPick.Hit = false;
    Widgets::lPressed = false;
    NewCurrent();
    VoxelSculptTool::CurrentMode = 26;
    T.CHandler.Placer.Active = false;
    cVoxel_Services::ShowFileDialog = [](BasicFileDialog &) {
        // The state of the gizmo at the moment the dialog opens is what proves the order: still
        // off here, on after the frame.
        Record(m_VoxelSculptTool.CHandler.Placer.Active ? "Logo, box on" : "Logo, box off");
        // The dialog reports that no file was chosen. The tool goes on to mode 30 all the same.
        return false;
    };
    T.Process();
    EXPECT_EQ(Count("Logo, box off"), 1);
    EXPECT_EQ(VoxelSculptTool::CurrentMode, 30);
    EXPECT_TRUE(T.CHandler.Placer.Active) << "the handlers ran after the switch to mode 30";
    T.CHandler.Placer.Active = false;
}

TEST_F(VoxelTool, ApplySketchBuildsWithTheSketchOptions) {
    // Static because the hook is a lambda without captures and can reach nothing local. It is
    // therefore emptied at the start and before each row.
    static std::vector<std::string> Built;
    Built.clear();
    cVoxel_Services::CreateSketch = [](VolumeObject *, int Steps, float Softness) {
        Built.push_back(std::to_string(Steps) + " " + std::to_string(Softness));
    };
    // The sketch options are static members that Fresh leaves alone, so they are kept here and
    // written back at the end.
    const int SavedSteps = VoxelSculptTool::SketchPreSmoothSteps;
    const float SavedSoftness = VoxelSculptTool::SketchSoftness;
    const bool SavedBevel = VoxelSculptTool::SketchBevel;
    VoxelSculptTool::SketchPreSmoothSteps = 6;
    VoxelSculptTool::SketchSoftness = 0.5f;
    // Without bevel the softness arrives as 0 whatever the option says; with bevel the option 0.5
    // arrives as 1.5. The step count passes through unchanged, and without a current object
    // nothing is built.
    const struct {
        bool Bevel, WithObject;
        std::vector<std::string> Want;
    } Rows[] = {
        {false, true, {"6 0.000000"}},
        {true, true, {"6 1.500000"}},
        {true, false, {}},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(std::string(r.Bevel ? "bevel" : "no bevel") + (r.WithObject ? "" : ", no current object"));
        Built.clear();
        CurVObj = r.WithObject ? NewCurrent() : nullptr;
        VoxelSculptTool::SketchBevel = r.Bevel;
        T.ApplySketch();
        EXPECT_EQ(Built, r.Want);
    }
    VoxelSculptTool::SketchPreSmoothSteps = SavedSteps;
    VoxelSculptTool::SketchSoftness = SavedSoftness;
    VoxelSculptTool::SketchBevel = SavedBevel;
}

// The tool owns its three curve sets: the curves travel in the curve saver's "VCUR" chunk, and
// clearing the scene empties the curves and the text guide (the spline-stroke curve stays).
TEST_F(VoxelTool, TheCurveSetsTravelInTheirChunkAndClearingEmptiesTwo) {
    // The three boxes get the same small content, so the differences after OnClear come from the
    // tool and not from the set-up.
    for (SplineBox *b : {&T.CurvesBox, &T.TextBox, &T.ProfileBox}) {
        b->Clear();
        b->AddPoint(comms::cVec3(0, 0, 0), comms::cVec3(1, 1, 1));
        b->AddPoint(comms::cVec3(1, 0, 0), comms::cVec3(1, 1, 1));
        b->AddCurve();
        // A curve refers to the box's points by index through its attributes. Both points are
        // entered, which gives the curve size 2 expected after loading.
        for (uint16_t p : {uint16_t(0), uint16_t(1)}) {
            VertAttrib a;
            a.PointIndex = p;
            b->Curves[0]->Attribs.Add(a);
        }
    }
    MemoryBinStream Chunk;
    m_CurvesSaver.SaveData(Chunk);
    // Emptied between saving and loading, so what is found afterwards came out of the chunk.
    T.CurvesBox.Clear();
    m_CurvesSaver.LoadData(Chunk);
    EXPECT_EQ(T.CurvesBox.Points.Count(), 2);
    ASSERT_EQ(T.CurvesBox.Curves.Count(), 1);
    EXPECT_EQ(T.CurvesBox.GetCurveSize(0), 2);

    T.OnClear();
    EXPECT_EQ(T.CurvesBox.Points.Count() + T.CurvesBox.Curves.Count(), 0);
    EXPECT_EQ(T.TextBox.Points.Count() + T.TextBox.Curves.Count(), 0);
    EXPECT_EQ(T.ProfileBox.Curves.Count(), 1);
    // The box survives OnClear, so the test has to empty it itself.
    T.ProfileBox.Clear();
}

// The voxel undo record carries the curve sets through its two box hooks: box 0 the curves, box 1
// the text guide, each as the curve store.
TEST_F(VoxelTool, TheUndoRecordCarriesTheCurvesAndTheTextGuide) {
    T.CurvesBox.Clear();
    T.TextBox.Clear();
    // One point here and three in the text guide: different counts, so exchanged boxes would be
    // noticed on restoring.
    T.CurvesBox.AddPoint(comms::cVec3(1, 0, 0), comms::cVec3(1, 1, 1));
    for (int i = 0; i < 3; i++) {
        T.TextBox.AddPoint(comms::cVec3(float(i), 2, 0), comms::cVec3(1, 1, 1));
    }
    MemoryBinStream Curves;
    T.CurvesBox.Store(Curves);
    MemoryBinStream Record;
    // Both boxes go into one stream with nothing between them, so they must be restored in the
    // order they were stored.
    cVolumeUndo_Services::StoreSplineBox(0, Record);
    cVolumeUndo_Services::StoreSplineBox(1, Record);
    // Checked before the comparison of bytes, which reads Curves.Size() bytes from the record.
    ASSERT_GT(Record.Size(), Curves.Size());
    EXPECT_EQ(std::memcmp(Record.GetData(), Curves.GetData(), Curves.Size()), 0) << "box 0 is the curves' store";
    T.CurvesBox.Clear();
    T.TextBox.Clear();
    cVolumeUndo_Services::RestoreSplineBox(0, Record);
    cVolumeUndo_Services::RestoreSplineBox(1, Record);
    EXPECT_EQ(T.CurvesBox.Points.Count(), 1);
    EXPECT_EQ(T.TextBox.Points.Count(), 3);
    T.CurvesBox.Clear();
    T.TextBox.Clear();
}

// A scene with surface meshes in cells is saved with the built-in extension's chunk and opened
// again straight after start-up, before any mode list is filled.
TEST_F(VoxelTool, SurfaceLinksSurviveASceneSavedAndOpenedAfterStartUp) {
    Tools_InstallHooks();
    // Answers a message box at once, so that saving or opening the scene does not wait for a user.
    comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return int(comms::cLog::DialogIgnore); };
    VoxTreeBranch *b = RootVTree.Add();
    ASSERT_NE(b, nullptr);
    VolumeObject *v = b->Vob;
    CurVObj = LastUsedVO = v;
    v->SurfaceMode = true;
    FillField(*v, -12, 12, [](int x, int y, int z) { return BallValue(x, y, z, 0.4f, 0.2f, -0.3f, 7.0f); });
    MeshAll(*v);
    // The meshes are filled in by MeshAll first; the links counted below hang on the cells'
    // meshes.
    v->CreateIndexedStructure();
    // Returns the number of cells whose mesh has links and the number whose mesh has vertices,
    // over all objects. Taken before saving and after opening, the pair must be equal.
    auto Links = [] {
        int n = 0, Meshes = 0;
        for (int i = 0; i < VTree.Count(); i++) {
            // The walking position of the cell table; a new one for each object, so every walk
            // starts at the beginning.
            hash_context c;
            while (auto *r = VTree[i]->Cells.next_key(c)) {
                n += r->value->Attrib != nullptr && r->value->Attrib->Links != nullptr;
                Meshes += r->value->Attrib != nullptr && r->value->Attrib->Verts.Count() > 0;
            }
        }
        return std::pair<int, int>(n, Meshes);
    };
    const auto Before = Links();
    // Makes sure there is something to lose; otherwise two empty scenes would compare equal at the
    // end.
    ASSERT_GT(Before.first, 2);
    ASSERT_GT(Before.second, 2);

    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("links.pmb");
    {
        PolyMesh m;
        scenetest::BuildScene(m, false);
        ASSERT_TRUE(m.SaveMesh(Path.c_str()));
    }
    const std::string File = pelmtest::ReadFile(Path);
    // The tag is written as a little-endian number, so "MVSV" stands in the file with its letters
    // reversed.
    EXPECT_NE(File.find("VSVM"), std::string::npos) << "the MVSV chunk is written";

    // Start-up again: an empty scene, a fresh registry, the tool installed; no list filled.
    Fresh();
    ClearTree();
    ClearScene();
    VoxTree_InstallHooks();
    InstallVoxSculptTool();
    Tools_InstallHooks();
    {
        PolyMesh m;
        // The bytes read before the reset are opened, with the path passed along as the scene's
        // name.
        ASSERT_TRUE(LoadSceneFromMemory(m, File.data(), File.size(), Path.c_str()));
    }
    EXPECT_EQ(Links(), Before);
    SceneFile_Services::ResetAll();
}

} // namespace

namespace {

// Counts folders as well as files, at any depth, so a folder made by mistake changes the number
// too.
size_t FilesIn(const std::string &Dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::recursive_directory_iterator(Dir)) {
        n++;
    }
    return n;
}

// The cache files of cached layers travel in the "VCSH" chunk. Reading writes each into a fresh
// file of the cache folder and points the layers that named the stored path at it; a record
// that does not fit stops the reading without touching what follows.
TEST_F(VoxelTool, LayerCacheChunk) {
    // Static, as the CacheFolder hook cannot capture and returns a pointer into this object's
    // path, which must stay valid as long as the hook may be called.
    static pelmtest::TempDir Cache;
    cVoxelCache_Services::CacheFolder = [] { return Cache.Path().c_str(); };
    VolumeObject *v = NewCurrent();
    v->IsCached = true;
    v->CacheFileName.Assign("layer_1.vcache");
    const std::string File = Cache.File("layer_1.vcache");
    // The length is given because the content has a zero in the middle; without it the string
    // would end after "cells".
    ASSERT_TRUE(pelmtest::WriteFile(File, std::string("cells\0and more", 14)));
    NewCurrent()->IsCached = true; // cached, but without a file name: no record

    T.SaveChunk = 1;
    MemoryBinStream Out;
    T.SaveData(Out);
    const std::string Payload(reinterpret_cast<const char *>(Out.GetData()), Out.Size());
    // The payload is a count of 1, the name length 15 with its zero, the name, the file length 14
    // and the bytes, 41 in all. The numbers in the literal are octal: \17 is 15 and \16 is 14.
    EXPECT_EQ(Payload, std::string("\1\0\0\0\17\0\0\0layer_1.vcache\0\16\0\0\0cells\0and more", 4 + 4 + 15 + 4 + 14));

    // With the original gone, the content found afterwards can only have come from the chunk.
    std::remove(File.c_str());
    MemoryBinStream In;
    In.Write(Out.GetData(), Out.Size());
    T.LoadData(In);
    const std::string Restored = v->CacheFileName.cpchar();
    EXPECT_EQ(Restored.rfind(Cache.Path() + "/", 0), 0u) << Restored;
    EXPECT_EQ(pelmtest::ReadFile(Restored), std::string("cells\0and more", 14));
    EXPECT_TRUE(v->IsCached);
    EXPECT_TRUE(pelmtest::ReadFile(File).empty()) << "the stored path is never written";

    struct Row {
        const char *Why;
        std::string Bytes;
    };
    // Each row breaks one length field: a count of 0xffffffff with no records behind it, a name
    // length of 255 with two bytes left, and a file length of 255 with two bytes left.
    const Row Bad[] = {
        {"a huge count over nothing", std::string("\377\377\377\377", 4)},
        {"a name longer than the chunk", std::string("\1\0\0\0\377\0\0\0ab", 10)},
        {"a file longer than the chunk", std::string("\1\0\0\0\2\0\0\0a\0\377\0\0\0xy", 16)},
    };
    for (const Row &r : Bad) {
        SCOPED_TRACE(r.Why);
        LogLines Log;
        const size_t Before = FilesIn(Cache.Path());
        MemoryBinStream m;
        m.Write(r.Bytes.data(), unsigned(r.Bytes.size()));
        T.LoadData(m);
        // One message per damaged chunk. A reader that carried on through the huge count would log
        // more or not come to an end.
        EXPECT_EQ(Log.Lines.size(), 1u);
        EXPECT_EQ(FilesIn(Cache.Path()), Before);
    }
}

// Read from a file, a record's bytes go file to file past the stream's buffer; the records come
// back byte for byte, and a file cut inside the second record keeps the first one's file.
TEST_F(VoxelTool, LayerCacheChunkReadFromAFile) {
    static pelmtest::TempDir Cache;
    cVoxelCache_Services::CacheFolder = [] { return Cache.Path().c_str(); };
    std::string Content[2];
    for (int i = 0; i < 2; i++) {
        Content[i].resize(i == 0 ? 100000 : 70000); // the first passes the stream's first fill
        for (size_t k = 0; k < Content[i].size(); k++) {
            // The k / 509 term shifts the pattern as it goes on, so a block copied from the wrong
            // offset does not match, and i makes the two files differ.
            Content[i][k] = char(k * 13 + k / 509 + i);
        }
        const std::string Name = "big_" + std::to_string(i + 1) + ".volume";
        ASSERT_TRUE(pelmtest::WriteFile(Cache.File(Name), Content[i]));
        VolumeObject *v = NewCurrent();
        v->IsCached = true;
        v->CacheFileName.Assign(Name.c_str());
    }
    T.SaveChunk = 1;
    MemoryBinStream Out;
    T.SaveData(Out);
    const std::string Payload(reinterpret_cast<const char *>(Out.GetData()), Out.Size());
    // The count, then for each record a name length, the 13 bytes of "big_1.volume" with its zero,
    // and a file length: 4 + 2 * 21 + 170000 = 170046.
    ASSERT_EQ(Payload.size(), 4 + 2 * (4 + 13 + 4) + Content[0].size() + Content[1].size());
    pelmtest::TempDir Dir;
    // Cutting 1000 bytes off the end leaves the second record with 69000 of its 70000 bytes. The
    // first is complete and stays, the second leaves no file behind and is logged once.
    const struct {
        const char *Why;
        size_t Length;
        int Restored;
        size_t LogLines;
    } Rows[] = {
        {"whole", Payload.size(), 2, 0},
        {"cut in the second record", Payload.size() - 1000, 1, 1},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        const std::string File = Dir.File("payload.bin");
        ASSERT_TRUE(pelmtest::WriteFile(File, Payload.substr(0, r.Length)));
        const size_t Before = FilesIn(Cache.Path());
        // Starts a new set of restored names. Without it the second row could still find the file
        // that the first row restored for "big_2.volume".
        BeginCacheRestore(false);
        LogLines Log;
        FILE_ReadBinStream In(File.c_str());
        T.LoadData(In);
        EXPECT_EQ(Log.Lines.size(), r.LogLines);
        EXPECT_EQ(FilesIn(Cache.Path()), Before + size_t(r.Restored));
        for (int i = 0; i < 2; i++) {
            const char *Restored = RestoredCacheName(("big_" + std::to_string(i + 1) + ".volume").c_str());
            // The records are restored in order, so with Restored at 1 the first name has a file
            // and the second gives null.
            ASSERT_EQ(Restored != nullptr, i < r.Restored) << i;
            if (Restored != nullptr) {
                EXPECT_TRUE(pelmtest::ReadFile(Restored) == Content[i]) << i;
            }
        }
    }
}

// The scene writer counts a big chunk first and then writes it into a sink that counts as well.
// The writing run sends exactly the files and sizes the counting run saw, so the announced length
// holds when a cache file grows, shrinks or goes in between (missing bytes zero, logged).
TEST_F(VoxelTool, ACacheFileChangedBetweenTheCountAndTheWriteKeepsTheCountedLength) {
    static pelmtest::TempDir Cache;
    cVoxelCache_Services::CacheFolder = [] { return Cache.Path().c_str(); };
    // Like the scene writer's file sink: counts and forwards.
    struct Sink : BinStreamCounter {
        MemoryBinStream Mem;
        // Both parts are needed: the base class keeps the count, which marks the stream as a
        // counter for the tool, and Mem keeps the bytes for the comparison.
        unsigned int Write(const void *Data, unsigned int n) override {
            BinStreamCounter::Write(Data, n);
            return Mem.Write(Data, n);
        }
    };
    VolumeObject *v = NewCurrent();
    v->IsCached = true;
    v->CacheFileName.Assign("grow_1.volume");
    const std::string File = Cache.File("grow_1.volume");
    // The part before the content: count 1, name length 14 (octal \16) with the zero, the name,
    // and the file length 6. It is 26 bytes and the same in all rows, since the length is fixed by
    // the counting run.
    const std::string Head = std::string("\1\0\0\0\16\0\0\0grow_1.volume\0\6\0\0\0", 26);
    // A file that has grown is cut at the counted 6 bytes without a message. One that has shrunk
    // to "cel" is filled with three zeros, and one that is gone gives six; both are logged.
    const struct {
        const char *Why;
        std::function<void()> Change;
        std::string Content;
        size_t LogLines;
    } Rows[] = {
        {"unchanged", [] {}, "cells!", 0},
        {"grown", [&] { pelmtest::WriteFile(File, "cells! and more"); }, "cells!", 0},
        {"shrunk", [&] { pelmtest::WriteFile(File, "cel"); }, std::string("cel\0\0\0", 6), 1},
        {"gone", [&] { std::remove(File.c_str()); }, std::string(6, '\0'), 1},
    };
    T.SaveChunk = 1;
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Written anew for each row, as the row before may have changed or removed it.
        ASSERT_TRUE(pelmtest::WriteFile(File, "cells!"));
        BinStreamCounter Count;
        T.SaveData(Count);
        // Falls between the counting run and the writing run, the very gap this test is about.
        r.Change();
        Sink Out;
        LogLines Log;
        T.SaveData(Out);
        // 26 bytes of head and 6 of content make 32 in both runs, whatever became of the file.
        EXPECT_EQ(Out.Count(), Count.Count());
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(Out.Mem.GetData()), Out.Mem.Size()), Head + r.Content);
        EXPECT_EQ(Log.Lines.size(), r.LogLines);
    }
}

// A scene file holds "VOL3" before "VCSH": the layers name the stored cache path before its file
// is restored, and are pointed at the restored file once the chunk is read.
TEST_F(VoxelTool, ACachedLayerSurvivesASceneSavedAndOpenedWithItsCacheFileGone) {
    Tools_InstallHooks();
    comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return int(comms::cLog::DialogIgnore); };
    static pelmtest::TempDir Cache;
    cVoxelCache_Services::CacheFolder = [] { return Cache.Path().c_str(); };
    VoxTreeBranch *b = RootVTree.Add();
    ASSERT_NE(b, nullptr);
    CurVObj = LastUsedVO = b->Vob;
    // Here the layer names its file by the full path, while the chunk tests above use a bare name.
    const std::string Stored = Cache.File("stone_7.volume");
    ASSERT_TRUE(pelmtest::WriteFile(Stored, std::string("cached\0cells", 12)));
    b->Vob->IsCached = true;
    b->Vob->CacheFileName.Assign(Stored.c_str());

    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("cached.pmb");
    {
        PolyMesh m;
        scenetest::BuildScene(m, false);
        ASSERT_TRUE(m.SaveMesh(Path.c_str()));
    }
    const std::string File = pelmtest::ReadFile(Path);
    // Tags stand reversed in the file: "3LOV" is VOL3 and "HSCV" is VCSH. The check holds the
    // order the rest of the test relies on.
    ASSERT_LT(File.find("3LOV"), File.find("HSCV"));
    std::remove(Stored.c_str());

    Fresh();
    ClearTree();
    ClearScene();
    VoxTree_InstallHooks();
    InstallVoxSculptTool();
    Tools_InstallHooks();
    // Fresh has reset the cache services, so the folder hook is set again before opening; the
    // restored file goes there.
    cVoxelCache_Services::CacheFolder = [] { return Cache.Path().c_str(); };
    {
        PolyMesh m;
        ASSERT_TRUE(LoadSceneFromMemory(m, File.data(), File.size(), Path.c_str()));
    }
    ASSERT_EQ(VTree.Count(), 1);
    VolumeObject *v = VTree[0];
    EXPECT_TRUE(v->IsCached);
    const std::string Restored = v->CacheFileName.cpchar();
    EXPECT_NE(Restored, Stored) << "a fresh file, never the stored path";
    EXPECT_EQ(Restored.rfind(Cache.Path() + "/", 0), 0u) << Restored;
    EXPECT_EQ(pelmtest::ReadFile(Restored), std::string("cached\0cells", 12));
    ASSERT_EQ(RootVTree.ChildObjects.Count(), 1);
    // The tree branch keeps a name of its own for the cache file, and it has to follow the
    // layer's.
    EXPECT_EQ(std::string(RootVTree.ChildObjects[0]->CacheName.cpchar()), Restored);
    SceneFile_Services::ResetAll();
}

// Stored names are only a hint for the new file's name: whatever path a record names, its bytes
// land in a new file of the cache folder and nowhere else.
TEST_F(VoxelTool, LayerCacheChunkWritesOnlyIntoTheCacheFolder) {
    static pelmtest::TempDir Cache;
    cVoxelCache_Services::CacheFolder = [] { return Cache.Path().c_str(); };
    pelmtest::TempDir Work;
    const std::string Sub = Work.File("sub");
    std::filesystem::create_directories(Sub);
    const std::filesystem::path Saved = std::filesystem::current_path();
    // The working folder becomes an empty subfolder, so a name used as a relative path would leave
    // its trace inside Work: "../x" next to "sub", "a/b" below it.
    std::filesystem::current_path(Sub);
    T.SaveChunk = 1;
    // The names cover a step up, an absolute path, a subfolder and no name at all.
    for (const char *Name : {"../x", "/x", "a/b", ""}) {
        SCOPED_TRACE(Name);
        const std::string N = Name;
        std::string Bytes("\1\0\0\0", 4);
        // The length counts the closing zero, so the empty name has length 1 and still makes a
        // well-formed record.
        const uint32_t Len = uint32_t(N.size() + 1), Size = 2;
        Bytes.append(reinterpret_cast<const char *>(&Len), 4);
        Bytes.append(N.c_str(), N.size() + 1);
        Bytes.append(reinterpret_cast<const char *>(&Size), 4);
        Bytes.append("zz");
        const size_t Before = FilesIn(Cache.Path());
        MemoryBinStream m;
        m.Write(Bytes.data(), unsigned(Bytes.size()));
        T.LoadData(m);
        // Exactly one new file per record, also for the empty name, which gives no hint to build
        // on.
        EXPECT_EQ(FilesIn(Cache.Path()), Before + 1);
        EXPECT_EQ(FilesIn(Work.Path()), 1u) << "only the folder 'sub' itself";
        EXPECT_EQ(FilesIn(Sub), 0u);
        EXPECT_FALSE(std::filesystem::exists("/x"));
    }
    // Put back before Work goes out of scope, as the process must not stand in a folder that is
    // being removed.
    std::filesystem::current_path(Saved);
}

} // namespace

// The frame pipeline's guards: a surface object in a mode without surfaces, and a hidden
// current object.
TEST_F(VoxelTool, FramePipelineGuards) {
    PMS.LastPick.Hit = false;
    Widgets::lPressed = false;
    VolumeObject *v = NewCurrent();
    v->SurfaceMode = true;
    // Mode 2 does not work on surfaces, so the frame changes to the last surface tool. 45 is one
    // and is taken; 3 is not, so 40 steps in.
    const int Rows[][2] = {{45, 45}, {3, 40}}; // SurfPrevTool, the mode reached from mode 2
    for (const auto &r : Rows) {
        VoxelSculptTool::CurrentMode = 2;
        SurfPrevTool = r[0];
        T.Process();
        EXPECT_EQ(VoxelSculptTool::CurrentMode, r[1]);
        // The mode that was left is remembered as the last volume tool.
        EXPECT_EQ(VoxPrevTool, 2);
    }
    v->SurfaceMode = false;
    VoxelSculptTool::CurrentMode = 4;
    // Three layers in render order; the middle one is current.
    VoxTreeBranch *B[3];
    // The middle place is taken by the object already in VTree; the other two are made and added
    // in the loop, so the three branches show three different objects.
    VolumeObject *O[3] = {nullptr, v, nullptr};
    for (int i = 0; i < 3; i++) {
        if (O[i] == nullptr) {
            O[i] = new VolumeObject;
            VTree.Add(O[i]);
        }
        B[i] = new VoxTreeBranch;
        B[i]->Vob = O[i];
        B[i]->ParentBranch = &RootVTree;
        RootVTree.ChildObjects.Add(B[i]);
    }
    // A hidden current object gives way to a visible one: the later neighbour if it is shown, else
    // the earlier one. With the left button down, or with nothing visible, the current object
    // stays.
    const struct {
        bool Visible[3];
        bool Left;
        int Current;
    } Cases[] = {{{true, false, true}, false, 2}, {{true, false, false}, false, 0},
                 {{true, false, true}, true, 1},  {{false, false, false}, false, 1}};
    for (const auto &c : Cases) {
        // Makes the middle object current again, since the case before may have moved on to
        // another.
        AssignVO(v);
        for (int i = 0; i < 3; i++) {
            B[i]->Visible = c.Visible[i];
        }
        Widgets::lPressed = c.Left;
        T.Process();
        EXPECT_EQ(CurVObj, O[c.Current]) << c.Current;
    }
    Widgets::lPressed = false;
}

// The box gizmo: off at installation, its presses and placement through the key hooks, its
// centre on the object of modes 21 and 22 and at zero after clearing, never in the preset file.
TEST_F(VoxelTool, TheBoxGizmoIsOffAtInstallationAndFollowsTheModesAndHooks) {
    using comms::cMat4;
    CubePlacer &p = T.CHandler.Placer;
    EXPECT_FALSE(p.Active);
    EXPECT_FALSE(cVoxKey_Ops::PlacementSchemeActive());
    EXPECT_FALSE(cVoxel_Services::BoxGizmoHighlighted());
    EXPECT_FALSE(T.WidgetsAreHot()) << "no handle made, none held";
    p.Active = true;
    EXPECT_TRUE(cVoxKey_Ops::PlacementSchemeActive());
    p.Active = false;

    // Kept for comparison: setting the centre twice must not add up in the gizmo's transform.
    const cMat4 Global = p.GlobalTransform;
    cVoxKey_Ops::SetPlacementCenter({1, 2, 3});
    EXPECT_EQ(p.Center, comms::cVec3(1, 2, 3));
    EXPECT_TRUE(p.GlobalTransform == Global) << "placing the centre accumulates nothing";

    VolumeObject *v = NewCurrent();
    v->Transform = cMat4::Translation(5, 6, 7);
    // Mode 2 stands between the two placing modes to show that the centre is moved by 21 and 22
    // and not by a switch as such. The centre is zeroed before each, so the value seen belongs to
    // that switch.
    for (int Mode : {21, 2, 22}) {
        p.Center = {0, 0, 0};
        T.SetCurrentMode(Mode, false);
        EXPECT_EQ(p.Center, Mode == 2 ? comms::cVec3(0, 0, 0) : comms::cVec3(5, 6, 7)) << Mode;
    }
    const comms::cStr Path = comms::cIO::ResolveWritePath("ToolsPresets/VoxelToolSets.xml", false);
    // The switches above have written the preset file. It must not be empty, or the two searches
    // for absent names would prove nothing.
    const std::string Preset = pelmtest::ReadFile(Path.ToCharPtr());
    EXPECT_FALSE(Preset.empty());
    EXPECT_EQ(Preset.find("CHandler"), std::string::npos);
    EXPECT_EQ(Preset.find("MoveOnlyGizmo"), std::string::npos);
    T.OnClear();
    EXPECT_EQ(p.Center, comms::cVec3(0, 0, 0));
}

// The AutoScale request scales the box gizmo's placement by sqrt(4 V / E) once a model is
// loaded: 60 vertices over an estimate of 60 (a unit frame, faces of 10) give 2, within the
// estimate's fast inverse square root.
TEST_F(VoxelTool, TheAutoscaleRequestScalesThePlacementOnceWithAModel) {
    using VST = VoxelSculptTool;
    using comms::cMat4;
    PMS.LastPick.Hit = false;
    Widgets::lPressed = false;
    NewCurrent();
    VST::CurrentMode = 30;
    const comms::cVec3 Square = VST::MeshSquare;
    const cMat4 Draw = VST::LastDrawTM;
    VST::MeshSquare = {10, 10, 10};
    VST::LastDrawTM = cMat4::Identity;
    CubePlacer &p = T.CHandler.Placer;
    p.GlobalTransform = cMat4::Translation(1, 0, 0);
    // Set before there is a model. The first frame must leave it standing, the first frame with a
    // model uses it up.
    PerformAutoscale = true;
    T.Process();
    EXPECT_TRUE(PerformAutoscale) << "no model: the request waits";
    VST::CurrRawMesh = new comms::cMeshConatainer;
    for (int i = 0; i < 60; i++) {
        // The positions are added without any faces; their number is the V of the formula.
        VST::CurrRawMesh->Positions.Add(comms::cVec3(float(i), 0, 0));
    }
    T.Process();
    EXPECT_FALSE(PerformAutoscale);
    EXPECT_EQ(VST::EstimatedPolycount, 60);
    // The scale of 2 is multiplied on behind the move by 1, so the gizmo's own placement is kept.
    // 5e-3 leaves room for the approximate square root.
    EXPECT_TRUE(cMat4::Equals(p.GlobalTransform, cMat4::Translation(1, 0, 0) * cMat4::Scaling(2), 5e-3f));
    T.Process();
    // Had the request stayed, this frame would have scaled again and the factor would be 4.
    EXPECT_TRUE(cMat4::Equals(p.GlobalTransform, cMat4::Translation(1, 0, 0) * cMat4::Scaling(2), 5e-3f))
        << "once";
    delete VST::CurrRawMesh;
    VST::CurrRawMesh = nullptr;
    p.GlobalTransform = cMat4::Identity;
    VST::MeshSquare = Square;
    VST::LastDrawTM = Draw;
}

namespace {

std::string QuadFile() { return pelmtest::SourceDir() + "/tests/data/MC/quad.obj"; }

// The profile path each curve set holds after a frame.
std::vector<std::string> ProfilePaths(VoxelSculptTool &T) {
    std::vector<std::string> v;
    for (SplineBox *b : {&T.CurvesBox, &T.TextBox, &T.ProfileBox}) {
        // A name alone is not enough: the mesh is looked for on the first curve, so " loaded"
        // tells that the profile arrived there as well.
        const bool Loaded = b->Curves.Count() > 0 && b->Curves[0]->ProfileMesh != nullptr;
        v.push_back(std::string(b->ProfileMeshName.cpchar()) + (Loaded ? " loaded" : ""));
    }
    return v;
}

} // namespace

// A profile chosen in the tool's browser or pending in the spline library reaches the active
// curve set (the text guide in mode 38) and the spline-stroke curve after an undo step, once.
TEST_F(VoxelTool, AChosenProfileReachesTheActiveCurveSetAndTheStrokeCurveOnce) {
    PMS.LastPick.Hit = false;
    Widgets::lPressed = false;
    NewCurrent();
    const std::string Quad = QuadFile(), Got = Quad + " loaded";
    // The expected paths are listed in the order ProfilePaths walks the boxes. Modes 32 and 33
    // fill the curves, 38 the text guide, and the stroke curve is set each time.
    const struct {
        int Mode;
        bool FromLibrary;
        std::vector<std::string> Paths; // CurvesBox, TextBox, ProfileBox
    } Rows[] = {{32, false, {Got, "", Got}}, {38, false, {"", Got, Got}}, {33, true, {Got, "", Got}},
                {38, true, {"", Got, Got}}};
    for (const auto &r : Rows) {
        SCOPED_TRACE(std::to_string(r.Mode) + (r.FromLibrary ? " library" : " browser"));
        for (SplineBox *b : {&T.CurvesBox, &T.TextBox, &T.ProfileBox}) {
            b->Clear();
            b->ProfileMeshName.Assign("");
            // Each box needs a curve, as that is where the loaded profile is looked for.
            b->AddCurve();
        }
        VoxelSculptTool::CurrentMode = r.Mode;
        if (r.FromLibrary) {
            GeneralPen::SplFolder.CurrentItem.Assign(Quad.c_str());
        } else {
            T.ProfileBrowser.ChosenPath.Assign(Quad.c_str());
            T.ProfileBrowser.Chosen = true;
        }
        // Cleared before the frame, so finding it set afterwards shows that this frame dropped the
        // undo step.
        SomethingVODropped = false;
        T.Process();
        EXPECT_EQ(ProfilePaths(T), r.Paths);
        EXPECT_TRUE(SomethingVODropped) << "an undo step first";
        EXPECT_FALSE(T.ProfileBrowser.Chosen);
        EXPECT_STREQ(GeneralPen::SplFolder.CurrentItem.cpchar(), "");
        SomethingVODropped = false;
        // A second frame with the choice consumed: no further step may be dropped.
        T.Process();
        EXPECT_FALSE(SomethingVODropped) << "taken once";
    }
    // A choice without a file name is ignored.
    T.ProfileBrowser.ChosenPath.Assign("");
    T.ProfileBrowser.Chosen = true;
    T.Process();
    EXPECT_FALSE(SomethingVODropped);
    T.ProfileBrowser.Chosen = false;
    for (SplineBox *b : {&T.CurvesBox, &T.TextBox, &T.ProfileBox}) {
        b->Clear();
        b->ProfileMeshName.Assign("");
    }
}

// A model chosen in the browser or pending in the model library is loaded once.
TEST_F(VoxelTool, AChosenModelIsLoadedOnceAndTheChoiceCleared) {
    using VST = VoxelSculptTool;
    PMS.LastPick.Hit = false;
    Widgets::lPressed = false;
    NewCurrent();
    VST::CurrentMode = 30;
    const std::string Quad = QuadFile();
    // The two sources are tried in turn, each from an empty state, and both must be cleared once
    // used.
    for (const bool FromLibrary : {false, true}) {
        SCOPED_TRACE(FromLibrary ? "library" : "browser");
        VST::ClearMeshes();
        ASSERT_EQ(VST::CurrRawMesh, nullptr);
        if (FromLibrary) {
            GeneralPen::ObjFolder.CurrentItem.Assign(Quad.c_str());
        } else {
            T.ModelBrowser.ChosenPath.Assign(Quad.c_str());
            T.ModelBrowser.Chosen = true;
        }
        T.Process();
        ASSERT_NE(VST::CurrRawMesh, nullptr);
        // The four vertices of the test quad.
        EXPECT_EQ(VST::CurrRawMesh->Positions.Count(), 4);
        EXPECT_FALSE(T.ModelBrowser.Chosen);
        EXPECT_STREQ(GeneralPen::ObjFolder.CurrentItem.cpchar(), "");
        // With the model removed, a choice that was still pending would load it again in the next
        // frame.
        VST::ClearMeshes();
        T.Process();
        EXPECT_EQ(VST::CurrRawMesh, nullptr) << "not loaded again";
    }
    T.ModelBrowser.ChosenPath.Assign("");
    // Chosen is set but the path is empty, so nothing may be loaded.
    T.ModelBrowser.Chosen = true;
    T.Process();
    EXPECT_EQ(VST::CurrRawMesh, nullptr) << "no file name";
    T.ModelBrowser.Chosen = false;
}

// The object's last-pick point follows a valid pick only while the left button is down.
TEST_F(VoxelTool, TheLastPickPointFollowsThePickWhilePressed) {
    VolumeObject *v = NewCurrent();
    VoxelSculptTool::CurrentMode = 15; // no stroke of its own
    // The rows build on one another through the same object. The third has a hit but no button and
    // the fourth a button but no hit, so both must still show the (4, 5, 6) of the second row.
    const struct {
        bool Hit, Left;
        comms::cVec3 Pick, Last;
    } Rows[] = {{true, true, {1, 2, 3}, {1, 2, 3}},
                {true, true, {4, 5, 6}, {4, 5, 6}},
                {true, false, {7, 8, 9}, {4, 5, 6}},
                {false, true, {-1, -2, -3}, {4, 5, 6}}};
    for (const auto &r : Rows) {
        PMS.LastPick.Hit = r.Hit;
        PMS.LastPick.Point = r.Pick;
        Widgets::lPressed = r.Left;
        T.Process();
        EXPECT_EQ(v->LastPickPos, r.Last) << r.Hit << r.Left;
    }
    PMS.LastPick.Hit = false;
    Widgets::lPressed = false;
}

// In the sketch mode the projected areas come from the box around the reference images shown.
TEST_F(VoxelTool, TheSketchModeTakesTheAreasOfTheBoxAroundTheShownImages) {
    using VST = VoxelSculptTool;
    using comms::cVec3;
    PMS.LastPick.Hit = false;
    Widgets::lPressed = false;
    NewCurrent();
    const cVec3 Square = VST::MeshSquare;
    // Static because the hook is a lambda without captures; the rows exchange its content.
    static std::vector<VoxStillImage> Images;
    cVoxelSketch_Services::StillImage = [](int i, VoxStillImage &Out) {
        // Returning false past the end is what tells the tool that there are no more images.
        if (i >= int(Images.size())) {
            return false;
        }
        Out = Images[size_t(i)];
        return true;
    };
    // A front image 4 x 2 and a side image 6 x 2 around the origin: a box of 4, 2 and 6.
    VoxStillImage Front, Side;
    Front.TextureID = Side.TextureID = 1;
    Front.Enabled = Side.Enabled = true;
    Front.WidthScale = 4, Front.HeightScale = 2;
    Side.U = cVec3(0, 0, 1), Side.WidthScale = 6, Side.HeightScale = 2;
    // Copies of the side image with one property spoilt each: switched off, without a texture, far
    // too wide, without height.
    VoxStillImage Off = Side, NoTexture = Side, Huge = Side, Flat = Side;
    Off.Enabled = false;
    NoTexture.TextureID = -1;
    Huge.WidthScale = 20000;
    Flat.HeightScale = 0;
    // The areas are those of opposite sides together: the box 4 x 2 x 6 gives 2 * 2 * 6 = 24, 2 *
    // 4 * 6 = 48 and 2 * 4 * 2 = 16. The front image alone makes a flat box, for which all three
    // are 0.
    const struct {
        int Mode;
        std::vector<VoxStillImage> Shown;
        cVec3 Square;
    } Rows[] = {{31, {Front, Side}, {24, 48, 16}}, {31, {Front}, {0, 0, 0}},    {31, {Front, Off}, {0, 0, 0}},
                {31, {Front, NoTexture}, {0, 0, 0}}, {31, {Front, Huge}, {0, 0, 0}}, {31, {Front, Flat}, {0, 0, 0}},
                {31, {}, {0, 0, 0}},                 {30, {Front, Side}, {5, 5, 5}}};
    for (const auto &r : Rows) {
        Images = r.Shown;
        // A value no row in mode 31 expects, so a frame that leaves the areas untouched is told
        // from one that sets them to 0. Mode 30 must leave it standing.
        VST::MeshSquare = cVec3(5, 5, 5);
        VST::CurrentMode = r.Mode;
        T.Process();
        EXPECT_EQ(VST::MeshSquare, r.Square) << r.Mode << " " << r.Shown.size();
    }
    // Takes the image hook out again, so that later frames do not read this test's images.
    cVoxelSketch_Services::ResetAll();
    VST::MeshSquare = Square;
}
