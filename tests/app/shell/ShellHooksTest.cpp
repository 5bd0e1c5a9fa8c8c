// The shell's answers to the hook tables below it, in the running program: each installed
// member follows the shell's state (interface statics, keys, pen, tools, options, texts) in
// two states; members other libraries install keep their installers; keys reach the tools
// through the widget routing, and a middle-button drag of the free viewer counts as
// navigation.
#include "app/MC/voxel/Cloth.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/render/IRenderSystem.h"
#include "app/scene/UndoMaster.h"
#include "app/render/PlatformShims.h"
#include "app/shell/PenInterface.h"
#include "app/shell/QuickMenuServices.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/DockSpace.h"
#include "app/ui/IntfWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/UniText.h"
#include "app/ui/WidgetRouting.h"
#include "comms/render/cFreeViewer.h"

#include "tests/app/shell/ShellRecorder.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

using namespace shelltest;

namespace {

using ShellHooks = ShellApp;

// Puts a value back when the test ends.
template <class T> class Kept {
public:
    // Holds a reference to the slot and a copy of its value, so the slot must outlive the guard.
    // The destructor also runs when an ASSERT leaves the test early.
    explicit Kept(T &Value) : Slot(Value), Old(Value) {}
    ~Kept() { Slot = Old; }
    Kept(const Kept &) = delete;
    Kept &operator=(const Kept &) = delete;

private:
    T &Slot;
    T Old;
};

// A tool whose rules the rows switch, recording what the hooks tell it.
class RuleTool : public BasicTool {
public:
    bool IsActive() override { return Active; }
    void Activate() override { Active = true; }
    void DeActivate() override { Active = false; }
    // One switch drives six rules: PickInvisibleFaces, UseVertexBasedShader,
    // AllowScanThroughVolume and DisablePenModifiers follow Rule, while AllowUsualMeshPicking and
    // NeedRadiusControl give its opposite. The rows for those two therefore expect {1, 0} and not
    // {0, 1}.
    bool PickInvisibleFaces() override { return Rule; }
    bool UseVertexBasedShader() override { return Rule; }
    bool AllowScanThroughVolume() override { return Rule; }
    bool AllowUsualMeshPicking() override { return !Rule; }
    bool DisablePenModifiers() override { return Rule; }
    bool NeedRadiusControl() override { return !Rule; }
    void OnChangeFreezeState() override { FreezeTold++; }
    // Packs both coordinates into one number so that swapped arguments show: (3, 4) gives 3004,
    // (4, 3) would give 4003.
    void OnPick(float x, float y) override { Picked = x * 1000 + y; }
    bool OnKey(char Key) override { return Take("key", Key); }
    bool OnGlobalKey(char Key) override { return Take("global", Key); }
    // Writes the call down before deciding, so a refused key is in Keys too. The answer is true
    // only for the key in Takes; with Takes at 0 no letter is taken.
    bool Take(const char *Kind, char Key) {
        Keys += std::string(Kind) + ":" + Key + ";";
        return Key == Takes;
    }
    bool Active = false;
    bool Rule = false;
    int FreezeTold = 0;
    float Picked = 0;
    char Takes = 0;
    std::string Keys;
};

// A second registered tool, never active, that takes one key globally.
class GlobalKeyTool : public BasicTool {
public:
    bool OnGlobalKey(char Key) override {
        Keys += Key;
        return Key == Takes;
    }
    char Takes = 0;
    std::string Keys;
};

// Goes from the back so that a deletion shifts only entries already visited, and compares
// addresses, not names. A test must call it for each tool it installed: those tools are locals,
// and the registry would otherwise keep a pointer to a dead object.
void Unregister(BasicTool *Tool) {
    for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
        if (BasicTool::Tools[i] == Tool) {
            BasicTool::Tools.Del(i, 1);
        }
    }
}

// One installed member: Arrange puts the shell into state 0 or 1, Answer reads the member.
struct Row {
    const char *Member;
    std::function<void(int)> Arrange;
    std::function<double()> Answer;
    // Indexed by the state. A double holds the answers exactly, be they flags, 32-bit colours or
    // fractions such as 0.25 and 10.5, so EXPECT_EQ needs no tolerance.
    double Expected[2];
};

} // namespace

// Each row pairs an Arrange, which sets a static, a key or the tool, with an Answer, which reads
// the result; the loop at the end compares both states with Expected. Except for GetText, the two
// expected values differ, so a member that returns a constant cannot pass.
TEST_F(ShellHooks, InstalledMembersFollowTheShellState) {
    ASSERT_TRUE(Start());
    pelmtest::OffscreenApp &A = *App;
    RuleTool Tool;
    Tool.Name.Assign("ShellHooksRuleTool");
    BasicTool::InstallTool(&Tool, "ShellHooksRuleTool");
    BasicPenShape Shape;
    Shape.Jitter = 0.5f;
    Shape.JitterDependsOnPressure = true;
    Shape.UseSpacing = true;
    // Widgets made by a row live until the next frame deletes the dead ones.
    BaseWidget *Doomed = nullptr, *Menu = nullptr;

    // The rows write to process-wide variables and end in state 0, which need not be the value
    // found at the start, so each is saved here. A new row that writes to another static needs a
    // guard of its own.
    Kept<int> k1(CurViewRT), k2(iGlobalRTX), k3(iGlobalRTY), k4(AppOptions::TBN_Normalisation);
    Kept<bool> k5(Widgets::lPressed), k6(GeneralPen::LMB), k7(GeneralPen::AllowRadiusVariation);
    // Shape is declared before this guard and so is destroyed after it: CurrentShapePtr has its
    // old value back by the time Shape is gone.
    Kept<BasicPenShape *> k8(GeneralPen::CurrentShapePtr);
    Kept<int> k9(BasicTool::CurrentPage), k10(PenInterface::ShadeMode), k11(GeneralPen::CurrentStrip);
    Kept<bool> k12(PenInterface::DisplaceObject), k13(PenInterface::DrawWireframe);
    Kept<float> k14(AppOptions::LightAmbient), k15(AppOptions::FreezePScrollSpeed);
    Kept<int32_t> k16(AppOptions::FreezeViewMode), k17(AppOptions::EnvMap);
    Kept<uint32_t> k18(AppOptions::WireframeColor);
    Kept<bool> k19(AppOptions::EdgeLoopFriendlyQuadrangulation), k20(AppOptions::ShowHints);
    Kept<bool> k21(AppOptions::DebugShadersMode), k22(AppOptions::LowShadersQuality);
    Kept<DockSpace *> k23(PenInterface::RootDock);
    Kept<BaseWidget *> k24(BaseWidget::CurrentWidget), k25(PenInterface::LayersMenu);
    Kept<int> k26(PenInterface::LeftToolsetWidth);
    Kept<float> k27(GeneralPen::PenRadius);
    Kept<int> k28(Widgets::MouseX), k29(Widgets::MouseY);
    // This slot is a member of the viewer, so the program must still be up when the guard ends. It
    // is, because TearDown runs after the test's locals are destroyed.
    Kept<comms::cVec3> k30(GetViewer()->m_Forward);

    // Makes an Arrange function for a key: state 1 presses it, state 0 releases it. Code is
    // captured by value because the inner function outlives the call that made it; A refers to the
    // program itself.
    auto Key = [&](SDL_Scancode Code) {
        return [&A, Code](int Case) {
            if (Case == 1) {
                A.KeyDown(Code);
            } else {
                A.KeyUp(Code);
            }
            // Runs a frame between the key event and the reading of the answer. Dead widgets go in
            // such a frame, so a row must read its widget before another row steps the program.
            A.Step();
        };
    };
    auto ToolActive = [&](int Case) { BasicTool::ActivateTool(Case == 1 ? "ShellHooksRuleTool" : nullptr); };
    // Keeps the tool active in both states, so the answers differ through the rule alone. The "no
    // active tool" rows do the reverse: the rule is fixed at true and the tool is switched.
    auto Rule = [&](int Case) {
        BasicTool::ActivateTool("ShellHooksRuleTool");
        Tool.Rule = Case == 1;
    };
    using PM = cPaintMesh_Services;
    using PS = cPick_Services;
    using MD = cMeshDraw_Services;
    using VS = cVoxel_Services;
    using VP = cVoxelPick_Services;
    using VT = cVoxelTool_Services;
    const Row Rows[] = {
        {"cPaintMesh_Services::AltHeld", Key(SDL_SCANCODE_LALT), [] { return double(PM::AltHeld()); }, {0, 1}},
        {"cPaintMesh_Services::CurrentTextureTarget", [](int c) { CurViewRT = c * 2; },
         [] { return double(PM::CurrentTextureTarget()); }, {0, 2}},
        {"cPaintMesh_Services::SetCurViewRT", [](int c) { PM::SetCurViewRT(c == 1 ? 5 : 1); },
         [] { return double(CurViewRT); }, {1, 5}},
        {"cPaintMesh_Services::OnChangeFreezeState",
         [&](int c) {
             BasicTool::ActivateTool("ShellHooksRuleTool");
             Tool.FreezeTold = 0;
             for (int i = 0; i < c; i++) {
                 PM::OnChangeFreezeState();
             }
         },
         [&] { return double(Tool.FreezeTold); }, {0, 1}},
        {"cPaintMesh_Services::WorkTextureSize",
         [](int c) {
             iGlobalRTX = c == 1 ? 2048 : 0;
             iGlobalRTY = c == 1 ? 512 : 0;
         },
         [] {
             // Starts from -1 so that a member that writes nothing shows: it would give -10001,
             // not the 0 that state 0 expects. In state 1 the packing gives 2048 * 10000 + 512 =
             // 20480512; swapped sides would give 5122048.
             int W = -1, H = -1;
             PM::WorkTextureSize(W, H);
             return double(W * 10000 + H);
         },
         {0, 2048 * 10000 + 512}},
        {"cPaintMesh_Services::TBNNormalisation", [](int c) { AppOptions::TBN_Normalisation = c * 2; },
         [] { return double(PM::TBNNormalisation()); }, {0, 2}},

        {"cPaintMesh_Services::ResetStrokeBackup",
         [](int c) {
             // Both states begin with one entry, under key 7. State 0 leaves it and counts 1;
             // state 1 sends the reset through the member and counts 0.
             SurfaceModificator::Backup.reset();
             SurfaceModificator::Backup.add(7, VertexBackup{});
             if (c == 1) {
                 PM::ResetStrokeBackup();
             }
         },
         [] { return double(SurfaceModificator::Backup.elem_count()); }, {1, 0}},

        {"cPaintMesh_Services::ClearLayersMenuFlag",
         [&](int c) {
             // The member is first called with LayersMenu null, which it has to accept. Then a
             // visible widget is made: state 0 leaves it unlinked, so its flag stays and the
             // answer is 1; state 1 links it, and the second call must clear the flag.
             Menu = nullptr;
             PenInterface::LayersMenu = nullptr;
             PM::ClearLayersMenuFlag();
             Menu = new BaseWidget;
             Menu->Flags |= WidgetVisible;
             PenInterface::Root->AddSubWidget(Menu);
             PenInterface::LayersMenu = c == 1 ? Menu : nullptr;
             PM::ClearLayersMenuFlag();
         },
         [&] { return double((Menu->Flags & WidgetVisible) != 0); }, {1, 0}},

        {"cPick_Services::AllowScanThroughVolume", Rule, [] { return double(PS::AllowScanThroughVolume()); }, {0, 1}},
        // The text manager shows a '#' key as the rest of it; the inert default gives the key.
        {"cPick_Services::GetText", [](int) {},
         [] { return double(std::strcmp(PS::GetText("#As it stands"), "As it stands") == 0); }, {1, 1}},
        {"cPick_Services::PickHidden (rule)", Rule, [] { return double(PS::PickHidden()); }, {0, 1}},
        {"cPick_Services::PickHidden (no active tool)",
         [&](int c) {
             // The rule stays true in both states, so the 0 expected in state 0 can only come from
             // the missing tool.
             Tool.Rule = true;
             ToolActive(c);
         },
         [] { return double(PS::PickHidden()); }, {0, 1}},
        {"cPick_Services::LeftPressed", [](int c) { Widgets::lPressed = c == 1; },
         [] { return double(PS::LeftPressed()); }, {0, 1}},
        {"cPick_Services::PenJitter",
         [&](int c) { GeneralPen::CurrentShapePtr = c == 1 ? &Shape : nullptr; },
         [] {
             // Without a shape the member must still write 0 and false: the amount starts at -1,
             // so untouched arguments would give -1 where 0 is expected. With Shape the sum is 0.5
             // + 10 = 10.5.
             float Amount = -1;
             bool ByPressure = false;
             PS::PenJitter(Amount, ByPressure);
             return Amount + (ByPressure ? 10 : 0);
         },
         {0, 10.5}},
        {"cPick_Services::AllowUsualMeshPicking", Rule, [] { return double(PS::AllowUsualMeshPicking()); }, {1, 0}},
        {"cPick_Services::DisablePenModifiers", Rule, [] { return double(PS::DisablePenModifiers()); }, {0, 1}},
        {"cPick_Services::OnPick",
         [&](int c) {
             BasicTool::ActivateTool("ShellHooksRuleTool");
             Tool.Picked = 0;
             if (c == 1) {
                 PS::OnPick(3, 4);
             }
         },
         [&] { return double(Tool.Picked); }, {0, 3004}},
        {"cPick_Services::CurrentPage", [](int c) { BasicTool::CurrentPage = c * 3; },
         [] { return double(PS::CurrentPage()); }, {0, 3}},

        {"cMeshDraw_Services::DisplaceObject", [](int c) { PenInterface::DisplaceObject = c == 1; },
         [] { return double(MD::DisplaceObject()); }, {0, 1}},
        {"cMeshDraw_Services::ShadeMode", [](int c) { PenInterface::ShadeMode = c * 5; },
         [] { return double(MD::ShadeMode()); }, {0, 5}},
        {"cMeshDraw_Services::DrawWireframe", [](int c) { PenInterface::DrawWireframe = c == 1; },
         [] { return double(MD::DrawWireframe()); }, {0, 1}},
        {"cMeshDraw_Services::PenButtonHeld", [](int c) { GeneralPen::LMB = c == 1; },
         [] { return double(MD::PenButtonHeld()); }, {0, 1}},
        {"cMeshDraw_Services::UseVertexBasedShader (rule)", Rule,
         [] { return double(MD::UseVertexBasedShader()); }, {0, 1}},
        {"cMeshDraw_Services::UseVertexBasedShader (no active tool)",
         [&](int c) {
             Tool.Rule = true;
             ToolActive(c);
         },
         [] { return double(MD::UseVertexBasedShader()); }, {0, 1}},
        {"cMeshDraw_Services::LightAmbient", [](int c) { AppOptions::LightAmbient = c * 0.25f; },
         [] { return double(MD::LightAmbient()); }, {0, 0.25}},
        {"cMeshDraw_Services::FreezeViewMode", [](int c) { AppOptions::FreezeViewMode = c * 7; },
         [] { return double(MD::FreezeViewMode()); }, {0, 7}},
        {"cMeshDraw_Services::FreezePScrollSpeed", [](int c) { AppOptions::FreezePScrollSpeed = 1 + c; },
         [] { return double(MD::FreezePScrollSpeed()); }, {1, 2}},
        {"cMeshDraw_Services::WireframeColor",
         [](int c) { AppOptions::WireframeColor = c == 1 ? 0xFF00FF00u : 0xFFFFFF00u; },
         [] { return double(MD::WireframeColor()); }, {double(0xFFFFFF00u), double(0xFF00FF00u)}},
        {"cMeshDraw_Services::EnvMap", [](int c) { AppOptions::EnvMap = c == 1 ? 12 : -1; },
         [] { return double(MD::EnvMap()); }, {-1, 12}},

        {"cVoxelTool_Services::EdgeLoopFriendlyQuadrangulation",
         [](int c) { AppOptions::EdgeLoopFriendlyQuadrangulation = c == 1; },
         [] { return double(VT::EdgeLoopFriendlyQuadrangulation()); }, {0, 1}},
        {"cVoxelTool_Services::DestroyCurrentWidget",
         [&](int c) {
             // Each state gets a fresh widget, as the one destroyed in state 1 goes with a later
             // frame. State 0 has no current widget, so the call must leave Doomed alone. The
             // return to state 0 after the row also takes CurrentWidget off the dead widget before
             // another row steps the program.
             Doomed = new BaseWidget;
             PenInterface::Root->AddSubWidget(Doomed);
             BaseWidget::CurrentWidget = c == 1 ? Doomed : nullptr;
             VT::DestroyCurrentWidget();
         },
         [&] { return double(Doomed->IsDead()); }, {0, 1}},
        {"cVoxelPick_Services::AllowRadiusVariation", [](int c) { GeneralPen::AllowRadiusVariation = c == 1; },
         [] { return double(VP::AllowRadiusVariation()); }, {0, 1}},
        {"cVoxelPick_Services::NeedRadiusControl", Rule, [] { return double(VP::NeedRadiusControl()); }, {1, 0}},
        {"cVoxelPick_Services::CtrlHeld", Key(SDL_SCANCODE_LCTRL), [] { return double(VP::CtrlHeld()); }, {0, 1}},
        {"cVoxelPick_Services::Navigating (Alt)", Key(SDL_SCANCODE_LALT), [] { return double(VP::Navigating()); },
         {0, 1}},

        {"cVoxelCloth_Services::PenRadius", [](int c) { GeneralPen::PenRadius = c == 1 ? 12.0f : 3.0f; },
         [] { return double(cVoxelCloth_Services::PenRadius()); }, {3, 12}},
        {"cVoxelCloth_Services::ViewForward",
         [](int c) { GetViewer()->m_Forward = c == 1 ? comms::cVec3(1, 0, 0) : comms::cVec3(0, 0, -1); },
         [] { return double(cVoxelCloth_Services::ViewForward().x); }, {0, 1}},
        // The ray starts left of the eye with the cursor at the left edge, right of it at the right.
        {"cVoxelCloth_Services::PickRay",
         [](int c) {
             // Puts the cursor one pixel inside the left or right edge, at half the height: in a
             // viewport at x = 0 that is 320 wide, x becomes 1 or 319.
             const Rct R = IRS->GetViewPort();
             Widgets::MouseX = int(R.x + (c == 1 ? R.w - 1 : 1));
             Widgets::MouseY = int(R.y + R.h / 2);
         },
         [] {
             // Two checks in one number: the units say that there was a hit with a direction of
             // unit length, the tens that the origin lies to the right of the eye. So the left
             // edge gives 1 and the right edge 11; a direction of the wrong length at the right
             // edge would give 10.
             comms::cVec3 O, D;
             const comms::cViewer &V = *GetViewer();
             const bool Hit = cVoxelCloth_Services::PickRay(O, D);
             return double(Hit && std::abs(D.Length() - 1.0f) < 1e-4f) +
                    10 * double(comms::cVec3::Dot(O - V.m_State.Pos, V.m_Right) > 0);
         },
         {1, 11}},

        {"WidgetRoutingHooks::ShowHints", [](int c) { AppOptions::ShowHints = c == 1; },
         [] { return double(WidgetRoutingHooks::ShowHints()); }, {0, 1}},
        {"IRS_Services::DebugShadersMode", [](int c) { AppOptions::DebugShadersMode = c == 1; },
         [] { return double(IRS_Services::DebugShadersMode()); }, {0, 1}},
        {"IRS_Services::LeftToolsetWidth", [](int c) { PenInterface::LeftToolsetWidth = c * 40; },
         [] { return double(IRS_Services::LeftToolsetWidth()); }, {0, 40}},
        {"IRS_Services::LowShadersQuality", [](int c) { AppOptions::LowShadersQuality = c == 1; },
         [] { return double(IRS_Services::LowShadersQuality()); }, {0, 1}},
    };
    for (const Row &r : Rows) {
        for (int Case = 0; Case < 2; Case++) {
            r.Arrange(Case);
            EXPECT_EQ(r.Answer(), r.Expected[Case]) << r.Member << ", state " << Case;
        }
        // Ends each row in state 0, so that a held Alt or Ctrl does not carry over into the next
        // row.
        r.Arrange(0);
    }
    // The stroke backup row's closing state 0 put an entry into Backup, and no guard covers it.
    SurfaceModificator::Backup.reset();
    BasicTool::ActivateTool(nullptr);
    Unregister(&Tool);
}

// The members that the tool framework, the pen, the options, the undo store, the widget layers
// and app/Main.cpp install are still theirs once the whole program has started.
TEST_F(ShellHooks, OtherInstallersKeepTheirMembers) {
    ASSERT_TRUE(Start());
    // These compare addresses, not answers: a shell function put over one of them would fail here
    // even if it forwarded to the same place.
    EXPECT_EQ(cPaintMesh_Services::ActivateTool, &BasicTool::ActivateTool);
    EXPECT_EQ(cPaintMesh_Services::RemoveAllUndoFromDisk, &UndoMaster::RemoveAllFromDisk);
    EXPECT_EQ(cPaintMesh_Services::SomeChanged, &UndoMaster::SomeChanged);
    EXPECT_EQ(cPick_Services::ShowProgress, &BasicTool::ShowProgress);
    EXPECT_EQ(cPick_Services::WorldToScreenSpace, &::WorldToScreenSpace);
    EXPECT_EQ(cMeshDraw_Services::HasActiveTool, &BasicTool::SomeToolIsActive);
    EXPECT_EQ(cMeshDraw_Services::SignalChangeVisibilityStatus, &BasicTool::SignalChangeVisibilityStatus);
    EXPECT_EQ(cVoxel_Services::WorldToScreenSpace, &::WorldToScreenSpace);
    EXPECT_EQ(IRS_Services::GetUStrWidth, &GetUStrWidth);
    {
        // The pen's own answers.
        Kept<float> r(GeneralPen::PenRadius);
        GeneralPen::PenRadius = 3.5f;
        EXPECT_EQ(cPick_Services::PenRadius(), 3.5f);
        Kept<comms::cVec4> c(GeneralPen::Color);
        // Four different components, so 0.5 can only be y.
        GeneralPen::Color = comms::cVec4(0.25f, 0.5f, 0.75f, 1.0f);
        EXPECT_EQ(cMeshDraw_Services::PenColor().y, 0.5f);
    }
    {
        // The options' hotkeys and processor switch.
        Kept<bool> m(AppOptions::UseMultiCore);
        AppOptions::UseMultiCore = false;
        EXPECT_FALSE(cPaintMesh_Services::UseMultiCore());
    }
    EXPECT_FALSE(IntfHooks::HideInterface());
}

// The start screen's custom choice asks for any importable mesh from "Samples\" under
// "OPENOBJ"; a cancel keeps the screen, a choice hands its path on.
TEST_F(ShellHooks, TheStartScreensCustomChoiceOpensTheMeshDialog) {
    ASSERT_TRUE(Start());
    // Static so that the lambdas below can reach them without a capture, which keeps the lambdas
    // convertible to plain function pointers.
    static std::string Seen, Key;
    static bool Choose = false;
    auto KeptShow = ButtonManagerHooks::ShowFileDialog;
    auto KeptCodecs = ButtonManagerHooks::AddCodecsStringImport;
    auto KeptRemem = ButtonManagerHooks::RememFolderState;
    // Builds a list of two formats, obj and ply, each after the prefix: with "*." and ";" it would
    // be "*.obj;*.ply". The dialog is then expected to hold two extensions, with the first, obj,
    // as its default.
    ButtonManagerHooks::AddCodecsStringImport = [](char *b, std::size_t n, const char *Pre, const char *Sep) {
        std::snprintf(b, n, "%sobj%s%sply", Pre, Sep, Pre);
        return true;
    };
    // Only notes the key and leaves the folder as it came, so this stub has no part in the folder
    // that the dialog sees.
    ButtonManagerHooks::RememFolderState = [](const char *k, DString &) { Key = k; };
    // Joins folder, default extension and number of extensions into one string for the test to
    // compare. It fills in FilePath whatever Choose says, so a cancel and a choice differ in the
    // return value alone.
    ButtonManagerHooks::ShowFileDialog = [](BasicFileDialog &d, DString &Folder) {
        Seen = std::string(Folder.cpchar()) + "|" + d.DefaultExtension.ToCharPtr() + "|" +
               std::to_string(d.Extensions.Count());
        d.FilePath = "Samples\\pick.obj";
        return Choose;
    };
    comms::cStr Path;
    EXPECT_FALSE(cQuickMenu_Services::ChooseMeshFile(Path));
    EXPECT_EQ(Seen, "Samples\\|obj|2");
    EXPECT_EQ(Key, "OPENOBJ");
    Choose = true;
    ASSERT_TRUE(cQuickMenu_Services::ChooseMeshFile(Path));
    EXPECT_STREQ(Path.ToCharPtr(), "Samples\\pick.obj");
    ButtonManagerHooks::ShowFileDialog = KeptShow;
    ButtonManagerHooks::AddCodecsStringImport = KeptCodecs;
    ButtonManagerHooks::RememFolderState = KeptRemem;
}

// A key pressed over the viewport reaches the active tool's own key, then its global key, then
// the other tools' global keys; the first that takes it ends the walk.
TEST_F(ShellHooks, KeysReachTheTools) {
    ASSERT_TRUE(Start());
    RuleTool Tool;
    Tool.Name.Assign("ShellHooksRuleTool");
    BasicTool::InstallTool(&Tool, "ShellHooksRuleTool");
    GlobalKeyTool Other;
    Other.Name.Assign("ShellHooksGlobalKeyTool");
    BasicTool::InstallTool(&Other, "ShellHooksGlobalKeyTool");
    BasicTool::ActivateTool("ShellHooksRuleTool");

    struct Case {
        int VK;
        char ActiveTakes, OtherTakes;
        bool Taken;
        const char *ActiveSaw, *OtherSaw;
    };
    // K: the active tool's own key takes it, and no global key is asked. J: the active tool
    // refuses it twice, then the other tool takes it. Q: both tools refuse, and the walk ends with
    // false. Takes serves both of RuleTool's key methods, so a key that only the active tool's
    // global key takes cannot be set up here.
    const Case Cases[] = {
        {'K', 'K', 0, true, "key:K;", ""},
        {'J', 0, 'J', true, "key:J;global:J;", "J"},
        {'Q', 0, 0, false, "key:Q;global:Q;", "Q"},
    };
    for (const Case &c : Cases) {
        Tool.Keys.clear();
        Other.Keys.clear();
        Tool.Takes = c.ActiveTakes;
        Other.Takes = c.OtherTakes;
        EXPECT_EQ(WidgetRoutingHooks::ToolsOnKey(c.VK), c.Taken) << char(c.VK);
        EXPECT_EQ(Tool.Keys, c.ActiveSaw) << char(c.VK);
        EXPECT_EQ(Other.Keys, c.OtherSaw) << char(c.VK);
    }

    // Without an active tool only the global keys are asked.
    BasicTool::ActivateTool(nullptr);
    // The tool is still registered, so its global key is asked like the other's. Its Takes has
    // been 0 since the Q case, so K passes on to the second tool.
    Tool.Keys.clear();
    Other.Keys.clear();
    Other.Takes = 0;
    EXPECT_FALSE(WidgetRoutingHooks::ToolsOnKey('K'));
    EXPECT_EQ(Tool.Keys, "global:K;");
    EXPECT_EQ(Other.Keys, "K");

    // Through the real event path: a key pressed in the window.
    BasicTool::ActivateTool("ShellHooksRuleTool");
    Tool.Keys.clear();
    // The active tool takes K, so the record must hold a single entry: nothing for the global key
    // and nothing for the release.
    Tool.Takes = 'K';
    App->KeyDown(SDL_SCANCODE_K);
    App->Step();
    App->KeyUp(SDL_SCANCODE_K);
    App->Step();
    EXPECT_EQ(Tool.Keys, "key:K;");

    BasicTool::ActivateTool(nullptr);
    Unregister(&Tool);
    Unregister(&Other);
}

// The free viewer's middle-button drag is a navigation: the drag mode is its track mode and
// the tools see navigation until the button is released.
TEST_F(ShellHooks, AFreeViewerDragIsNavigation) {
    ASSERT_TRUE(Start());
    // An ASSERT, because the later change of mode means nothing unless the viewer starts without a
    // drag.
    ASSERT_EQ(UiKeyHooks::ViewerDragMode(), 0);
    EXPECT_FALSE(cVoxelPick_Services::Navigating());
    App->MouseDown(160, 120, SDL_BUTTON_MIDDLE);
    App->Step();
    App->MouseMove(170, 125);
    App->Step();
    // Read while the button is still down, after a press and a move by (10, 5), each with a frame
    // of its own.
    EXPECT_EQ(UiKeyHooks::ViewerDragMode(), int(comms::cFreeViewer::ModeTrack));
    EXPECT_TRUE(cVoxelPick_Services::Navigating());
    EXPECT_EQ(_NAVY(), 1);
    App->MouseUp(170, 125, SDL_BUTTON_MIDDLE);
    App->Step();
    EXPECT_EQ(UiKeyHooks::ViewerDragMode(), 0);
    EXPECT_FALSE(cVoxelPick_Services::Navigating());
}
