// The program as its main makes it, with the data folder it ships, in a fresh home: walked
// through the start screen, every tool's panels in its room with every top menu opened there,
// the About box and the options dialog. Afterwards the text manager's record ("text.xml")
// holds no key answered with itself, but for the keys whose English text is the key. The
// start screen, the sculpt tool's list and the options dialog are written as
// "EnglishTexts.<name>.png" in the working folder, and the strings in them are the English
// texts.
#include "app/options/AppOptions.h"
#include "app/options/OptForm.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/MC/tools/DebugOverlay.h"
#include "app/Main.h"
#include "app/render/PlatformShims.h"
#include "app/shell/Autosave.h"
#include "app/shell/CommandLine.h"
#include "app/shell/Grid2D.h"
#include "app/shell/Guides.h"
#include "app/shell/Hotkeys.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInput.h"
#include "app/shell/PenInterface.h"
#include "app/shell/SceneUnits.h"
#include "app/shell/SmallCommands.h"
#include "app/shell/TestObj.h"
#include "app/tools/BasicTool.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"
#include "app/tools/ToolServices.h"
#include "app/files/FileCommands.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/retopo/RetopoTool.h"
#include "app/scene/UndoMaster.h"
#include "tests/app/retopo/Shapes.h"
#include "app/ui/UniText.h"
#include "comms/core/cIO.h"
#include "tests/app/main/ProgramWalk.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace englishtextsprogramtest {

namespace fs = std::filesystem;

// Keys whose English text is the key itself ("Ok", "Red").
const std::set<std::string> SelfNamed = {
    "+", "Adjust", "All", "Alpha", "Apply", "Auto", "Background", "Blending", "Blue", "Brightness", "Browse",
    "Cancel", "Clear", "Commands", "Continue", "Contrast", "Create", "Darken", "Depth", "Difference", "Dissolve",
    "Erase", "Exclusion", "Expand", "Export", "Extrusion", "Faces", "Falloff", "Flip", "Folder", "Freeze", "Gamma",
    "Green", "Height", "Help", "Hide", "Hotkeys", "Hue", "Import", "Interpolating", "Jitter", "Language", "Layers",
    "Length", "Less", "Lighten", "Lightness", "Lights", "Load", "Masks", "Materials", "Merge", "Models", "Modes",
    "More", "Multiply", "Name", "Next", "No", "None", "Objects", "Ok", "Opacity", "Open", "Overlay", "Paint", "Paste",
    "Pens", "Pick", "Pitch", "Power", "Presets", "Quadrangulate", "Quads", "RGB", "Radius", "Red", "Render",
    "Resample", "Reset", "Retopo", "Root", "Rotate", "Rotation", "Sampling", "Saturation", "Save", "Scale", "Screen",
    "Sculpt", "Selected", "Shaders", "Show", "Size", "Slider", "Sliders", "Smooth", "Spacing", "Specularity", "Spin",
    "Strict", "Strips", "Surface", "Symmetry", "Tendon", "Textures", "Triangles", "Tweak", "Type", "UV preview", "UV",
    "Undo", "Uniform", "Units", "Unwrap", "Voxels", "Warning", "Windows", "Workspace", "Yes"};
// Keys the language file leaves out on purpose: the program asks whether they have a text
// (the About box's authors, the Extra menu) or has no value for them (the community page).
const std::set<std::string> Optional = {"AUTHORS", "@ADV_MENU1", "FORUM_URL"};

// The English text of Key, straight from the English table.
std::string English(const char *Key) {
    for (int i = 0; i < TextManager::Text2.Count(); i++) {
        const TextItem *t = TextManager::Text2[i];
        if (t != nullptr && std::strcmp(t->ID.cpchar(), Key) == 0) {
            return t->Text.cpchar();
        }
    }
    return std::string("(no English text for ") + Key + ")";
}

void Collect(const BaseWidget *w, std::vector<std::string> &Out) {
    if (w == nullptr) {
        return;
    }
    if (const auto *t = dynamic_cast<const TextWidget *>(w)) {
        Out.push_back(t->Text.cpchar());
    }
    if (const auto *s = dynamic_cast<const SimpleSlider *>(w)) {
        Out.push_back(s->Caption.cpchar());
    }
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        Collect(w->SubWidgets[i], Out);
    }
}

// The captions of every widget on screen (and of Extra, a modal box).
std::vector<std::string> Captions(const BaseWidget *Extra = nullptr) {
    std::vector<std::string> Out;
    for (int i = 0; i < Widgets::ActiveWidgets.Count(); i++) {
        Collect(Widgets::ActiveWidgets[i], Out);
    }
    Collect(Extra, Out);
    return Out;
}

bool Shows(const std::vector<std::string> &All, const std::string &Text) {
    for (const std::string &s : All) {
        if (s == Text) {
            return true;
        }
    }
    return false;
}

// The last screenshot as Png; the program writes into its write folder, from where the
// picture is copied when that is elsewhere.
void KeepShot(const pelmtest::OffscreenApp &App, const std::string &Png) {
    EXPECT_TRUE(App.WritePng(Png)) << Png;
    const std::string Written = comms::cIO::ResolveWritePath(Png.c_str(), false).ToCharPtr();
    std::error_code e;
    if (!fs::equivalent(Written, Png, e)) {
        e.clear();
        fs::copy_file(Written, Png, fs::copy_options::overwrite_existing, e);
    }
    EXPECT_FALSE(e) << Png;
}

class EnglishTexts : public pelmtest::MainProgram {
protected:
    void SetUp() override {
        char Here[4096];
        OldWork = getcwd(Here, sizeof Here) != nullptr ? Here : "";
        MainProgram::SetUp();
    }
    void TearDown() override {
        m_RetopoTool.Mesh.Clear();
        UndoMaster::Changed = false;
        MainProgram::TearDown();
        PMS.Clear(false);
    }
    void Start() { MainProgram::Start(1024, 768, pelmtest::CopyShippedData); }
    void Keep(const char *Name) {
        ASSERT_TRUE(App->Shoot());
        KeepShot(*App, OldWork + "/EnglishTexts." + Name + ".png");
    }
    // Clicks every header of the top menu bar open and closes its list again.
    void OpenTopMenus() {
        std::vector<Rct> Headers;
        const BaseWidget *Bar = PenInterface::TopMenuPanel;
        for (int i = 0; Bar != nullptr && i < Bar->SubWidgets.Count(); i++) {
            const BaseWidget *h = Bar->SubWidgets[i];
            for (int k = 0; h != nullptr && k < h->SubWidgets.Count(); k++) {
                if (dynamic_cast<const TextMenu *>(h->SubWidgets[k]) != nullptr) {
                    Headers.push_back(Rct{h->ScreenX, h->ScreenY, h->Width, h->Height});
                    break;
                }
            }
        }
        EXPECT_FALSE(Headers.empty()) << "the menu bar has headers";
        // A click on the next header closes the open list and opens the next one.
        for (const Rct &r : Headers) {
            App->Click(int(r.x + r.w / 2), int(r.y + r.h / 2));
            App->Step();
        }
        App->PressKey(SDL_SCANCODE_ESCAPE);
        App->Step();
        // Every submenu, however deep, shown for a frame: lists filled as they open ask their
        // texts then.
        std::vector<TextMenu *> Menus;
        FindMenus(PenInterface::TopMenuPanel, Menus);
        for (size_t i = 0; i < Menus.size(); i++) {
            Menus[i]->ShowSubmenu(0, 1);
            App->Step();
            FindMenus(Menus[i], Menus);
        }
        for (TextMenu *m : Menus) {
            m->HideAllThisLevelMenu();
        }
        App->Step();
    }
    // The menus under w not listed yet.
    static void FindMenus(BaseWidget *w, std::vector<TextMenu *> &Out) {
        for (int i = 0; w != nullptr && i < w->SubWidgets.Count(); i++) {
            BaseWidget *c = w->SubWidgets[i];
            if (auto *m = dynamic_cast<TextMenu *>(c); m != nullptr && std::find(Out.begin(), Out.end(), m) == Out.end()) {
                Out.push_back(m);
            }
            FindMenus(c, Out);
        }
    }
    // Every room with every top menu and submenu opened there.
    void MenusOfEveryRoom() {
        const std::vector<std::string> Rooms = pelmtest::Rooms();
        EXPECT_GE(Rooms.size(), 5u) << "the rooms of the page tabs";
        for (int p = 0; p < int(Rooms.size()); p++) {
            SCOPED_TRACE("room " + Rooms[size_t(p)]);
            cTool_Services::ChooseGlobalPage(p);
            App->Steps(2);
            OpenTopMenus();
        }
        cTool_Services::ChooseGlobalPage(0);
        App->Steps(2);
    }
    std::string OldWork;
};

// The modal boxes of the walk: their captions are kept, and each is answered once it has been
// drawn with BoxAnswer, the second button (Cancel or No where there is one) unless a box
// needs another, so that no question starts work. The box to shoot is shot then.
std::vector<std::string> BoxCaptions;
bool ShootBox = false;
pelmtest::OffscreenApp *BoxApp = nullptr;
std::string BoxPng;
int BoxFrames = 0;
int BoxAnswer = 2;

void AnswerBox(BaseWidget *Box) {
    // The hook runs before each frame of the box: from the second on, it is on screen.
    if (++BoxFrames < 2) {
        return;
    }
    BoxFrames = 0;
    BoxCaptions = Captions(Box);
    if (ShootBox && BoxApp != nullptr && BoxApp->Shoot()) {
        KeepShot(*BoxApp, BoxPng);
        ShootBox = false;
    }
    *MessageBoxHooks::Result() = BoxAnswer;
}

TEST_F(EnglishTexts, NoTextTheWalkAsksIsAnsweredWithItsKey) {
    Start();
    BoxApp = App.get();
    MessageBoxHooks::OnModalFrame = AnswerBox;

    // The start screen of an empty scene.
    Keep("StartScreen");
    const std::vector<std::string> Start = Captions();
    for (const char *Key : {"SELECT_TOOL", "TOOL_HDR0", "TOOL_HDR1", "TOOL_HDR2", "TOOL_DESCR0", "TOOL_DESCR1",
                            "TOOL_DESCR2", "ShowOnStratup"}) {
        EXPECT_TRUE(Shows(Start, English(Key))) << "the start screen shows \"" << English(Key) << "\" for " << Key;
    }
    EXPECT_EQ(English("ShowOnStratup"), "Show on startup") << "the key keeps its typo, the text does not";
    EXPECT_TRUE(Shows(Start, "Interface theme")) << "the theme list's header, without brackets";
    PenInterface::CloseThumbnails();
    App->Steps(2);

    // Every tool's panels in its room.
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        BasicTool *t = BasicTool::Tools[i];
        const int Room = pelmtest::RoomOf(t);
        if (t == nullptr || Room < 0) {
            continue;
        }
        if (BasicTool::CurrentPage != Room) {
            cTool_Services::ChooseGlobalPage(Room);
            App->Step();
        }
        PenInterface::ActivateTool(i);
        App->Step();
        if (std::strcmp(t->Name.cpchar(), "SculptTool") == 0) {
            Keep("SculptTool");
            const std::vector<std::string> Shown = Captions();
            for (const char *Key : {"SCULPT_TOOL", "SCULPT_DRAG"}) {
                EXPECT_TRUE(Shows(Shown, English(Key))) << "the sculpt tool shows \"" << English(Key) << "\"";
            }
        }
    }
    cTool_Services::ChooseGlobalPage(0);
    App->Steps(2);

    // The menus of every room in each state of the scene that changes them: no scene, a mesh
    // for per-pixel painting, and a retopology mesh beside it.
    {
        SCOPED_TRACE("no scene");
        MenusOfEveryRoom();
    }
    BoxAnswer = 1; // the import's options: OK
    ASSERT_TRUE(FileCommands_Services::ImportDPMesh(PMS, nullptr,
                                                    (pelmtest::SourceDir() + "/data/ToolsPresets/Sphere.obj").c_str()));
    BoxAnswer = 2;
    PenInterface::NeedRecreate = true;
    App->Steps(3);
    {
        SCOPED_TRACE("per-pixel mesh");
        MenusOfEveryRoom();
    }
    retopotest::Shape Quad;
    Quad.P = {comms::cVec3(0, 0, 0), comms::cVec3(1, 0, 0), comms::cVec3(1, 1, 0), comms::cVec3(0, 1, 0)};
    Quad.F = {{0, 1, 2, 3}};
    retopotest::Load(m_RetopoTool.Mesh, Quad);
    PenInterface::NeedRecreate = true;
    App->Steps(3);
    {
        SCOPED_TRACE("retopology mesh");
        MenusOfEveryRoom();
    }

    // The file dialogs, cancelled.
    UndoMaster::Changed = false;
    BoxCaptions.clear();
    PenInterface::OpenMesh();
    EXPECT_FALSE(BoxCaptions.empty()) << "the open dialog was on screen";
    BoxCaptions.clear();
    PenInterface::SaveMesh();
    EXPECT_FALSE(BoxCaptions.empty()) << "the save dialog was on screen";

    // Message boxes the menus show: the question before a scene with changes is replaced
    // (cancelled), and the high-polygon import's notes with and without a scene.
    UndoMaster::Changed = true;
    BoxAnswer = 3;
    BoxCaptions.clear();
    PenInterface::ClearScene();
    EXPECT_FALSE(BoxCaptions.empty()) << "the question was on screen";
    BoxAnswer = 2;
    PenInterface::ApplyHPMesh();
    UndoMaster::Changed = false;
    m_RetopoTool.Mesh.Clear();
    PMS.Clear(false);
    App->Steps(2);
    PenInterface::ApplyHPMesh();
    App->Steps(2);

    // The About box.
    PenInterface::instance()->ShowHelp(3);
    EXPECT_TRUE(Shows(BoxCaptions, English("Ok"))) << "the About box answers with \"Ok\"";

    // The options dialog, closed with its fifth button, Cancel (Apply keeps it open).
    ShootBox = true;
    BoxAnswer = 5;
    BoxPng = OldWork + "/EnglishTexts.Options.png";
    ShowOptions();
    BoxAnswer = 2;
    EXPECT_FALSE(ShootBox) << "the options dialog was on screen";
    for (const char *Key : {"PERFORM_AUTOSAVE", "AppOptions::AutosaveTime", "&OptForm::RestoreHotKeys"}) {
        EXPECT_TRUE(Shows(BoxCaptions, English(Key))) << "the options dialog shows \"" << English(Key) << "\"";
    }
    App->Steps(2);

    // The record: every key asked, each with the text it was answered with.
    std::vector<std::string> Bare;
    for (int i = 0; i < TextManager::Text.Count(); i++) {
        const TextItem *t = TextManager::Text[i];
        // A hint starting with "@@@SHD" names a shader's preview picture, which the hint draws.
        if (t != nullptr && std::strcmp(t->ID.cpchar(), t->Text.cpchar()) == 0 &&
            SelfNamed.count(t->ID.cpchar()) == 0 && Optional.count(t->ID.cpchar()) == 0 &&
            std::strncmp(t->ID.cpchar(), "@@@SHD", 6) != 0) {
            Bare.push_back(t->ID.cpchar());
        }
    }
    std::string List;
    for (const std::string &k : Bare) {
        List += "\n  " + k;
    }
    EXPECT_TRUE(Bare.empty()) << Bare.size() << " of " << TextManager::Text.Count()
                              << " keys asked came back as themselves:" << List;
    EXPECT_GT(TextManager::Text.Count(), 300) << "the walk asked the texts of the whole interface";
    for (const std::string &k : SelfNamed) {
        EXPECT_EQ(English(k.c_str()), k) << "the English text of " << k << " is the key";
    }
}

} // namespace englishtextsprogramtest
