// The voxel room of the shipped program, with the data folder it ships, in a fresh home, used
// as a person would: the start screen's sphere, one stroke each of two voxel brushes and the
// resolution command, chosen in the room's mode list, answered yes, then undo. Each step
// changes the volume; undo gives back the volume the command found. Also the layer window's
// buttons, the layer's shader line, the merge panel's subdivision and the options bar a mode
// builds.
#include "app/Main.h"
#include "app/MC/tools/DebugOverlay.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/shell/Autosave.h"
#include "app/shell/CommandLine.h"
#include "app/shell/Grid2D.h"
#include "app/shell/Guides.h"
#include "app/shell/Hotkeys.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInput.h"
#include "app/shell/PenInterface.h"
#include "app/shell/SceneUnits.h"
#include "app/shell/ShellServices.h"
#include "app/shell/SmallCommands.h"
#include "app/shell/TestObj.h"
#include "app/tools/BasicTool.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/WBaseCallback.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/TextManager.h"
#include "app/tools/GeneralPen.h"
#include "excomms/cMeshConatainer.h"
#include "app/ui/MessageBoxes.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"

#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The program's folder as it ships (its data folders and the voxel room's file, not the
// build's own folders) copied into the fresh home the program reads. The tools are installed
// before the data folder is resolved, so the voxel room's file is looked for in the file
// sources' folder of that moment: the home, as for the program in its own folder.
void CopyShippedData() {
    const fs::path Program = fs::path(PELM_PROGRAM).parent_path();
    const fs::path Home = std::getenv("PELM_FILES_PATH");
    std::error_code e;
    for (const fs::directory_entry &d : fs::directory_iterator(Program)) {
        if (!d.is_directory() || d.path().filename() == "CMakeFiles" || fs::exists(d.path() / "cmake_install.cmake")) {
            continue;
        }
        fs::copy(d.path(), Home / d.path().filename(), fs::copy_options::recursive, e);
    }
    fs::copy_file(Program / "Volume.dat", Home / "Volume.dat", e);
    comms::cIO::SetDefaultSourceWriteFolder(Home.c_str());
}

// Every live widget under w (under every root for null), depth first, for which Take holds.
void Collect(BaseWidget *w, const std::function<bool(BaseWidget *)> &Take, std::vector<BaseWidget *> &Out) {
    if (w == nullptr) {
        for (int i = 0; i < Widgets::ActiveWidgets.Count(); i++) {
            Collect(Widgets::ActiveWidgets[i], Take, Out);
        }
        return;
    }
    if (!BaseWidget::IsLive(w)) {
        return;
    }
    if (Take(w)) {
        Out.push_back(w);
    }
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        Collect(w->SubWidgets[i], Take, Out);
    }
}

// The visible widget whose left press calls the interface's Function with Arg; null if none.
template <class F> BaseWidget *Pressing(F Function, int Arg) {
    std::vector<BaseWidget *> Found;
    Collect(
        nullptr,
        [&](BaseWidget *w) {
            return (w->Flags & WidgetVisible) != 0 && w->Width > 0 &&
                   w->HasCallback(WM_LeftDown, new wpcallback<PenInterface>(PenInterface::instance(), Function, Arg));
        },
        Found);
    return Found.empty() ? nullptr : Found.front();
}

// The first visible widget of that name, or the first visible text showing that text.
BaseWidget *Named(const char *Name) {
    std::vector<BaseWidget *> Found;
    Collect(
        nullptr,
        [&](BaseWidget *w) {
            return (w->Flags & WidgetVisible) != 0 && w->Width > 0 && std::strcmp(w->Name.cpchar(), Name) == 0;
        },
        Found);
    return Found.empty() ? nullptr : Found.front();
}
BaseWidget *Showing(const char *Text) {
    std::vector<BaseWidget *> Found;
    Collect(
        nullptr,
        [&](BaseWidget *w) {
            auto *t = dynamic_cast<TextWidget *>(w);
            return t != nullptr && (w->Flags & WidgetVisible) != 0 && w->Width > 0 && t->Text.cpchar() != nullptr &&
                   std::strcmp(t->Text.cpchar(), Text) == 0;
        },
        Found);
    return Found.empty() ? nullptr : Found.front();
}

// The options bar's controls that overlap the control before them, and the texts that show
// a text key instead of its text, one line each; empty when the bar is clean.
std::string BarFaults() {
    std::string Faults;
    BaseWidget *Bar = PenInterface::Toolset;
    if (Bar == nullptr) {
        return "no options bar";
    }
    std::vector<BaseWidget *> Shown;
    for (int i = 0; i < Bar->SubWidgets.Count(); i++) {
        BaseWidget *w = Bar->SubWidgets[i];
        if (w != nullptr && w->IsVisible() && !w->IsDead() && w->Width > 0) {
            Shown.push_back(w);
        }
    }
    std::sort(Shown.begin(), Shown.end(), [](BaseWidget *a, BaseWidget *b) { return a->X < b->X; });
    for (size_t i = 1; i < Shown.size(); i++) {
        if (Shown[i]->X < Shown[i - 1]->X + Shown[i - 1]->Width - 0.5f) {
            Faults += "overlap at x " + std::to_string(int(Shown[i]->X)) + "\n";
        }
    }
    for (BaseWidget *w : Shown) {
        auto *t = dynamic_cast<TextWidget *>(w);
        const char *Text = t != nullptr ? t->Text.cpchar() : nullptr;
        if (Text != nullptr && Text[0] != 0 && std::strcmp(TextManager::GetText(Text), Text) != 0) {
            Faults += std::string("a text key shown: ") + Text + "\n";
        }
    }
    return Faults;
}

// The number a mode-list button passes: the count of the list's entries before the mode,
// headers left out.
int ModeCode(int Mode) {
    Enumerator *List = m_VoxelSculptTool.GetSubModesEnum();
    int n = 0;
    for (int i = 0; List != nullptr && i < List->GetAmount(); i++) {
        const int v = int(List->GetValueAt(i));
        if (v == Mode) {
            return n;
        }
        n += v >= 0 ? 1 : 0;
    }
    return -1;
}

// What the current object holds: its cells' keys and samples, folded into one number.
uint64_t VolumeDigest() {
    VolumeObject *o = CurVObj;
    if (o == nullptr) {
        return 0;
    }
    uint64_t h = 1469598103934665603ull;
    auto Mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    hash_context c;
    uint64_t Sum = 0, Count = 0;
    while (auto *e = o->Cells.next_key(c)) {
        const VolumeCell *Cell = e->value;
        uint64_t k = uint64_t(uint32_t(e->key.V1)) * 73856093u ^ uint64_t(uint32_t(e->key.V2)) * 19349663u ^
                     uint64_t(uint32_t(e->key.V3)) * 83492791u;
        uint64_t s = 0;
        bool Empty = true;
        for (int i = 0; i < VolumeCell::NumSamples; i++) {
            const uint16_t v = Cell->Vox != nullptr ? Cell->Vox[i] : Cell->Uniform;
            s = s * 31 + v;
            Empty = Empty && v == 0;
        }
        // An empty cell holds what no cell there holds.
        if (Empty) {
            continue;
        }
        // Order-free over the cells: the hash's walk order is not the volume's.
        Sum += k * 0x9E3779B97F4A7C15ull ^ s;
        Count++;
    }
    Mix(Sum);
    Mix(Count);
    return h;
}

// Two screenshot pixels apart by more than 8 in some colour channel.
bool Differs(uint32_t a, uint32_t b) {
    for (int s = 0; s < 24; s += 8) {
        const int d = int((a >> s) & 0xFF) - int((b >> s) & 0xFF);
        if (d > 8 || d < -8) {
            return true;
        }
    }
    return false;
}

int g_BoxFrames = 0;
int g_Asked = 0;
std::string g_MeshPath;
// Yes to the resolution command's question, once the box has been drawn.
void AnswerYes(BaseWidget *) {
    if (++g_BoxFrames >= 2) {
        *MessageBoxHooks::Result() = 1;
    }
}

class VoxelRoomProgram : public testing::Test {
protected:
    void TearDown() override {
        MessageBoxHooks::OnModalFrame = nullptr;
        if (App != nullptr && App->IsUp()) {
            if (m_VoxelSculptTool.IsActive()) {
                m_VoxelSculptTool.DeActivate();
            }
            // The voxel scene goes too: a later program here would not take its scene for a
            // new one and show no start screen.
            m_VoxelSculptTool.OnClear();
            PMS.Clear(true);
            App->Step();
        }
        App.reset();
        Widgets::RemoveAll();
        ShellSteps::ResetAll();
        cInterface_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        cCommandLine_Services::ResetAll();
        PenInterface::NeedRecreate = false;
        // The voxel tool's start-up installs hooks that no later program here installs (the
        // paint mesh's light and shadows among them): every slot goes back to what it held.
        const auto &Rows = comms::cHookRegistry::Entries();
        for (size_t i = 0; i < Rows.size() && i < KeptSlots.size(); i++) {
            std::memcpy(Rows[i]->Slot, &KeptSlots[i], sizeof(void (*)()));
        }
        // The voxel tools go with this program: later programs here start without the file.
        for (const char *Name : {"VOX_SCULPT_TOOL", "CURV_SAVER"}) {
            for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
                if (BasicTool::Tools[i] != nullptr && std::strcmp(BasicTool::Tools[i]->Name.cpchar(), Name) == 0 &&
                    !Had[Name]) {
                    BasicTool::Tools.Del(i, 1);
                }
            }
        }
        BasicTool::CurrentPage = KeptPage;
    }
    void Start() {
        KeptPage = BasicTool::CurrentPage;
        for (const comms::cHookEntry *e : comms::cHookRegistry::Entries()) {
            void (*f)() = nullptr;
            std::memcpy(&f, e->Slot, sizeof f);
            KeptSlots.push_back(f);
        }
        for (const char *Name : {"VOX_SCULPT_TOOL", "CURV_SAVER"}) {
            Had[Name] = BasicTool::GetTool(Name) != nullptr;
        }
        AppOptions::ShowThumbs = true;
        // What the program's main installs over the application's hooks, then the program.
        cMain_InstallProgramHooks();
        App = std::make_unique<pelmtest::OffscreenApp>(1024, 768, CopyShippedData);
        ASSERT_TRUE(App->IsUp());
        // A stroke reads the held button as a mouse would report it.
        App->ReportPushedButtons();
        PenInterface::NeedRecreate = true;
        App->Steps(3);
    }
    void Click(BaseWidget *w) {
        ASSERT_NE(w, nullptr);
        App->Click(int(w->ScreenX + w->Width / 2), int(w->ScreenY + w->Height / 2));
        App->Steps(3);
    }
    // A left drag across the sphere's middle, in steps.
    void Stroke(int cx, int cy, int r) {
        App->MouseMove(cx - r, cy);
        App->Step();
        App->MouseDown(cx - r, cy);
        App->Step();
        for (int i = 1; i <= 16; i++) {
            App->MouseMove(cx - r + 2 * r * i / 16, cy + (i % 2));
            App->Step();
        }
        App->MouseUp(cx + r, cy);
        App->Steps(4);
    }
    // The sphere's row below the layer window (which covers its top): the run of pixels around
    // the window's middle unlike the empty view's.
    void SphereRow(int &x0, int &x1, int &y) {
        const int cx = App->Width() / 2;
        y = App->Height() / 2 + 18;
        ASSERT_TRUE(App->Shoot());
        const uint32_t Empty = App->Pixel(cx, App->Height() - 60);
        x0 = x1 = cx;
        while (x0 > 0 && Differs(App->Pixel(x0 - 1, y), Empty)) {
            x0--;
        }
        while (x1 < App->Width() - 1 && Differs(App->Pixel(x1 + 1, y), Empty)) {
            x1++;
        }
        ASSERT_GT(x1 - x0, 20) << "the sphere in view";
    }
    // Press w while the boxes it opens are answered with the first button; the frames a box
    // was drawn in.
    int AnsweredClick(BaseWidget *w, int Button = SDL_BUTTON_LEFT) {
        g_BoxFrames = 0;
        MessageBoxHooks::OnModalFrame = AnswerYes;
        if (w != nullptr) {
            App->Click(int(w->ScreenX + w->Width / 2), int(w->ScreenY + w->Height / 2), Button);
            App->Steps(3);
        }
        MessageBoxHooks::OnModalFrame = nullptr;
        return g_BoxFrames;
    }
    // The screenshot, kept in the working folder to look at.
    void Keep(const std::string &Name) {
        ASSERT_TRUE(App->Shoot());
        const std::string Png = "VoxelRoomProgram." + Name + ".png";
        std::error_code e;
        if (App->WritePng(Png)) {
            fs::copy_file(comms::cIO::ResolveWritePath(Png.c_str(), false).ToCharPtr(), fs::path(Work) / Png,
                          fs::copy_options::overwrite_existing, e);
        }
    }
    std::string Work = fs::current_path().string();
    std::unique_ptr<pelmtest::OffscreenApp> App;
    std::map<std::string, bool> Had;
    int KeptPage = 0;
    std::vector<void (*)()> KeptSlots;
};

} // namespace

TEST_F(VoxelRoomProgram, ASphereTwoBrushesAndTheResolutionCommandChangeTheVolumeAndUndoGivesItBack) {
    Start();
    ASSERT_NE(BasicTool::GetTool("VOX_SCULPT_TOOL"), nullptr) << "the shipped data turns the voxel room on";

    // The start screen's sphere of radius 40 opens the voxel room.
    Click(Pressing(&PenInterface::SelectThumbnail, 203));
    App->Steps(3);
    ASSERT_TRUE(m_VoxelSculptTool.IsActive());
    ASSERT_NE(CurVObj, nullptr);
    const uint64_t Sphere = VolumeDigest();
    // The sphere's middle is the window's; the layer window covers its top. Its width along a
    // row below that window: the run of pixels around the middle unlike the empty view's.
    const int cx = App->Width() / 2, y = App->Height() / 2 + 18;
    ASSERT_TRUE(App->Shoot());
    const uint32_t Empty = App->Pixel(cx, App->Height() - 60);
    int x0 = cx, x1 = cx;
    while (x0 > 0 && Differs(App->Pixel(x0 - 1, y), Empty)) {
        x0--;
    }
    while (x1 < App->Width() - 1 && Differs(App->Pixel(x1 + 1, y), Empty)) {
        x1++;
    }
    ASSERT_GT(x1 - x0, 20) << "the sphere in view";
    const int r = (x1 - x0) * 3 / 8;

    // One stroke of each brush, chosen in the mode list; the first step of each changes it.
    uint64_t Before = Sphere;
    for (int Mode : {0, 3}) {
        SCOPED_TRACE("mode " + std::to_string(Mode));
        Click(Pressing(&PenInterface::ActivateEnumMode, ModeCode(Mode)));
        ASSERT_EQ(VoxelSculptTool::CurrentMode, Mode);
        Stroke((x0 + x1) / 2, y, r);
        const uint64_t After = VolumeDigest();
        EXPECT_NE(After, Before) << "the stroke changes the volume";
        Before = After;
    }
    Keep("1");

    // The resolution command sits below the window's edge until the brushes' group is folded.
    BaseWidget *IncRes = Pressing(&PenInterface::ActivateEnumMode, ModeCode(59));
    if (IncRes == nullptr || IncRes->ScreenY + IncRes->Height > App->Height()) {
        std::vector<BaseWidget *> Header;
        Collect(
            nullptr, [](BaseWidget *w) { return std::strcmp(w->Name.cpchar(), "*Voxels") == 0; }, Header);
        ASSERT_FALSE(Header.empty());
        Click(Header.front());
        App->Steps(3);
        IncRes = Pressing(&PenInterface::ActivateEnumMode, ModeCode(59));
    }
    ASSERT_NE(IncRes, nullptr);
    ASSERT_LE(IncRes->ScreenY + IncRes->Height, App->Height());
    g_BoxFrames = 0;
    MessageBoxHooks::OnModalFrame = AnswerYes;
    Click(IncRes);
    MessageBoxHooks::OnModalFrame = nullptr;
    EXPECT_GE(g_BoxFrames, 2) << "the command asks first";
    const uint64_t Doubled = VolumeDigest();
    EXPECT_NE(Doubled, Before) << "the resolution doubles";
    Keep("2");

    // Ctrl+Z gives back the volume of before the command.
    App->MouseMove(cx, App->Height() - 60);
    App->KeyDown(SDL_SCANCODE_LCTRL);
    App->PressKey(SDL_SCANCODE_Z);
    App->KeyUp(SDL_SCANCODE_LCTRL);
    App->Steps(3);
    EXPECT_EQ(VolumeDigest(), Before) << "undo restores the strokes' volume";
    Keep("3");

    // The File menu's merge line in the voxel room asks for the mesh through the tool's import,
    // in its mesh-merging mode.
    g_Asked = 0;
    comms::cIO::s_LoadFileDialog = [](const char *, const comms::cList<comms::cStr> &, comms::cStr *, const char *,
                                      const char *) {
        g_Asked++;
        return false;
    };
    cShell_Services::OpenObj(1);
    EXPECT_EQ(g_Asked, 1) << "one open dialog";
    EXPECT_EQ(VoxelSculptTool::CurrentMode, 30);
}

// Each mode chosen in the room's list builds the options bar once: the frame after the choice
// found the bar of the mode before and laid the new mode's controls over it.
TEST_F(VoxelRoomProgram, TheOptionsBarHoldsEachControlOnce) {
    Start();
    ASSERT_NE(BasicTool::GetTool("VOX_SCULPT_TOOL"), nullptr);
    Click(Pressing(&PenInterface::SelectThumbnail, 203));
    App->Steps(3);
    ASSERT_TRUE(m_VoxelSculptTool.IsActive());
    for (int Mode : {3, 0}) {
        SCOPED_TRACE("mode " + std::to_string(Mode));
        Click(Pressing(&PenInterface::ActivateEnumMode, ModeCode(Mode)));
        ASSERT_EQ(VoxelSculptTool::CurrentMode, Mode);
        BaseWidget *Bar = PenInterface::Toolset;
        ASSERT_NE(Bar, nullptr);
        std::vector<BaseWidget *> Shown;
        for (int i = 0; i < Bar->SubWidgets.Count(); i++) {
            BaseWidget *w = Bar->SubWidgets[i];
            if (BaseWidget::IsLive(w) && w->IsVisible() && w->Width > 0) {
                Shown.push_back(w);
            }
        }
        ASSERT_GT(Shown.size(), 3u);
        int Overlaps = 0;
        for (size_t i = 0; i < Shown.size(); i++) {
            for (size_t k = i + 1; k < Shown.size(); k++) {
                const BaseWidget *a = Shown[i], *b = Shown[k];
                Overlaps += a->X < b->X + b->Width && b->X < a->X + a->Width && a->Y < b->Y + b->Height &&
                            b->Y < a->Y + a->Height;
            }
        }
        EXPECT_EQ(Overlaps, 0) << "of " << Shown.size() << " controls";
    }
}

// The layer window's shader, symmetry and resolution buttons, the layer's "EditShaderSettings"
// line and the merge panel's "SUBD_MESH", each pressed as a person would.
TEST_F(VoxelRoomProgram, TheLayerWindowsButtonsAndTheMergePanelsSubdivisionDoWhatTheySay) {
    Start();
    ASSERT_NE(BasicTool::GetTool("VOX_SCULPT_TOOL"), nullptr);
    Click(Pressing(&PenInterface::SelectThumbnail, 203));
    App->Steps(3);
    ASSERT_TRUE(m_VoxelSculptTool.IsActive());
    ASSERT_NE(CurVObj, nullptr);

    // The shader button opens the current layer's shader settings.
    BaseWidget *Shader = Named("$VoxTreeBtn3");
    ASSERT_NE(Shader, nullptr);
    EXPECT_GE(AnsweredClick(Shader), 2) << "the shader's settings box";

    // A stroke on the sphere's right half, then the symmetry button with the pen's mirror on:
    // the left half gets the stroke too.
    int x0 = 0, x1 = 0, y = 0;
    SphereRow(x0, x1, y);
    const int r = (x1 - x0) / 8;
    Click(Pressing(&PenInterface::ActivateEnumMode, ModeCode(0)));
    // The mode's options bar, built anew for it: its own texts, side by side.
    EXPECT_EQ(BarFaults(), "");
    Stroke((x0 + x1) / 2 + 2 * r, y, r);
    const uint64_t Stroked = VolumeDigest();
    const int KeptMask = GeneralPen::SymmetryMask;
    GeneralPen::SymmetryMask = 1;
    Click(Named("$VoxTreeBtn5"));
    GeneralPen::SymmetryMask = KeptMask;
    const uint64_t Mirrored = VolumeDigest();
    EXPECT_NE(Mirrored, Stroked) << "the symmetry button mirrors the layer";

    // The resolution button asks, and yes doubles it: the same shape in more cells.
    ASSERT_NE(CurVObj, nullptr);
    const int Cells = CurVObj->Cells.elem_count();
    EXPECT_GE(AnsweredClick(Named("$VoxTreeBtn6")), 2) << "the resolution button asks first";
    EXPECT_NE(VolumeDigest(), Mirrored) << "the resolution doubles";
    ASSERT_NE(CurVObj, nullptr);
    EXPECT_GT(CurVObj->Cells.elem_count(), 3 * Cells) << "a shell of cells four times as many";
    App->Steps(3);
    Keep("Buttons");

    // The layer's right-click menu: "EditShaderSettings" opens the same settings box.
    const std::string Line = TextManager::GetText("EditShaderSettings");
    std::vector<BaseWidget *> Rows;
    Collect(
        nullptr,
        [&](BaseWidget *w) {
            if ((w->Flags & WidgetVisible) == 0 || w->Width <= 0) {
                return false;
            }
            for (int i = 0; i < w->SubWidgets.Count(); i++) {
                BaseWidget *p = w->SubWidgets[i];
                if (p != nullptr && std::strcmp(p->Name.cpchar(), "PROPPANEL") == 0) {
                    for (int k = 0; k < p->SubWidgets.Count(); k++) {
                        auto *t = dynamic_cast<TextWidget *>(p->SubWidgets[k]);
                        if (t != nullptr && t->Text.cpchar() != nullptr && Line == t->Text.cpchar()) {
                            return true;
                        }
                    }
                }
            }
            return false;
        },
        Rows);
    ASSERT_FALSE(Rows.empty()) << "the layer's row has the line";
    BaseWidget *Row = Rows.front();
    App->Click(int(Row->ScreenX + 30), int(Row->ScreenY + Row->Height / 2), SDL_BUTTON_RIGHT);
    App->Steps(3);
    BaseWidget *Edit = Showing(Line.c_str());
    ASSERT_NE(Edit, nullptr) << "the menu opens";
    EXPECT_GE(AnsweredClick(Edit), 2) << "the shader's settings box";

    // The merge line asks for a model (the shipped plane grid); the merge panel's subdivision
    // gives it one Catmull-Clark level.
    g_MeshPath = std::string(std::getenv("PELM_FILES_PATH")) + "/Samples/planeGridFall.obj";
    const auto KeptDialog = comms::cIO::s_LoadFileDialog;
    comms::cIO::s_LoadFileDialog = [](const char *, const comms::cList<comms::cStr> &, comms::cStr *Out, const char *,
                                      const char *) {
        if (Out != nullptr) {
            *Out = g_MeshPath.c_str();
        }
        return true;
    };
    cShell_Services::OpenObj(1);
    comms::cIO::s_LoadFileDialog = KeptDialog;
    App->Steps(3);
    ASSERT_EQ(VoxelSculptTool::CurrentMode, 30);
    EXPECT_EQ(BarFaults(), "");
    comms::cMeshConatainer *Loaded = VoxelSculptTool::CurrRawMesh;
    ASSERT_NE(Loaded, nullptr) << "the model is loaded";
    const int Before = Loaded->Positions.Count();
    BaseWidget *Subdivide = Showing(TextManager::GetText("SUBD_MESH"));
    ASSERT_NE(Subdivide, nullptr) << "the merge panel shows the line";
    Click(Subdivide);
    ASSERT_NE(VoxelSculptTool::CurrRawMesh, nullptr);
    EXPECT_GT(VoxelSculptTool::CurrRawMesh->Positions.Count(), Before) << "one level more";
    EXPECT_NE(VoxelSculptTool::CurrMesh, nullptr) << "the model is drawn again";
    Keep("Subdivided");
}
