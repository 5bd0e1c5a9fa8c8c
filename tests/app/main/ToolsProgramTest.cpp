// The shipped program with the data folder it ships, on an imported per-pixel sphere: every
// tool outside the voxel room chosen through its room's tab and its icon, one stroke or click,
// and what that tool promises seen in the picture or the scene; undo takes it back.
#include "app/Main.h"
#include "app/MC/tools/DebugOverlay.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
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
#include "app/painttools/SculptTool.h"
#include "app/retopo/RetopoTool.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "comms/core/cHookRegistry.h"
#include "comms/platform/cLog.h"

#include "tests/app/main/ShippedScene.h"
#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {


// The program's data folders in the fresh home the program reads; the text and glyph tables
// load afresh from the copy.
void CopyShippedData() {
    pelmtest::CopyProgramFolders();
    TextManager::ResetForTests();
    ResetGlyphPages();
    EnableUnicode = 0;
    InitUniTbl();
}

// The first live widget under w (w included) that Match accepts, depth first.
BaseWidget *FindWidget(BaseWidget *w, const std::function<bool(BaseWidget *)> &Match) {
    if (!BaseWidget::IsLive(w) || (w->Flags & uint32_t(WidgetVisible)) == 0) {
        return nullptr;
    }
    if (Match(w)) {
        return w;
    }
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        if (BaseWidget *f = FindWidget(w->SubWidgets[i], Match)) {
            return f;
        }
    }
    return nullptr;
}

// The pixels of two screenshots of one size that differ by more than Tolerance in a channel,
// inside the box.
using Image = std::vector<uint32_t>;
int Grey(uint32_t p) { return (int(p & 0xFF) + int((p >> 8) & 0xFF) + int((p >> 16) & 0xFF)) / 3; }
int Differing(const Image &a, const Image &b, int Width, int x0, int y0, int x1, int y1, int Tolerance = 8) {
    int n = 0;
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            const uint32_t p = a[size_t(y * Width + x)], q = b[size_t(y * Width + x)];
            for (int c = 0; c < 24; c += 8) {
                if (std::abs(int((p >> c) & 0xFF) - int((q >> c) & 0xFF)) > Tolerance) {
                    n++;
                    break;
                }
            }
        }
    }
    return n;
}

// The import's settings box, answered with OK once it has been drawn; its texts are kept.
std::vector<std::string> g_Boxes;
int g_BoxFrames = 0;
void AnswerOk(BaseWidget *Box) {
    if (++g_BoxFrames < 2) {
        return;
    }
    g_BoxFrames = 0;
    std::string Texts;
    FindWidget(Box, [&](BaseWidget *w) {
        if (const TextWidget *t = dynamic_cast<const TextWidget *>(w); t != nullptr && t->Text.cpchar() != nullptr) {
            Texts += std::string(t->Text.cpchar()) + "|";
        }
        return false;
    });
    g_Boxes.push_back(Texts);
    *MessageBoxHooks::Result() = 1;
}

class ToolsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        KeptPage = BasicTool::CurrentPage;
        KeptAutosave = AppOptions::Autosave;
        KeptPenOp = GeneralPen::PenOpType;
        KeptRadius = GeneralPen::PenRadius;
        KeptSculptMode = SculptTool::CurrentMode;
        ForgetSafeUserFolders();
        ParseCommandLine_Restart();
        // What the program's main installs over the application's hooks.
        cMain_InstallProgramHooks();
        App = std::make_unique<pelmtest::OffscreenApp>(1024, 768, CopyShippedData);
        ASSERT_TRUE(App->IsUp());
        AppOptions::Autosave = false;
        // The glyph pages load only once the renderer runs: the interface is built again with
        // its texts measured.
        ResetGlyphPages();
        EnableUnicode = 0;
        InitUniTbl();
        PenInterface::NeedRecreate = true;
        App->Steps(3);
        App->ReportPushedButtons();
        FirstTool = BasicTool::ActiveTool()->Name.cpchar();
        const std::string Obj = pelmtest::Home() + "/sphere.obj";
        std::ofstream(Obj) << pelmtest::SphereObj();
        g_Boxes.clear();
        MessageBoxHooks::OnModalFrame = AnswerOk;
        ASSERT_TRUE(cCommandLine_Services::ImportDPMesh(Obj.c_str())) << comms::cLog::GetLog();
        MessageBoxHooks::OnModalFrame = nullptr;
        ASSERT_EQ(g_Boxes.size(), 1u) << "the import asks its settings";
        EXPECT_NE(g_Boxes[0].find(TextManager::GetText("ImportForDP")), std::string::npos) << g_Boxes[0];
        App->MouseMove(App->Width() - 5, App->Height() - 5);
        App->Steps(4);
        // The import frames the sphere in the window's middle; its left half is dark against
        // the grey background.
        ASSERT_TRUE(App->Shoot());
        cx = App->Width() / 2, cy = App->Height() / 2;
        const uint32_t Back = App->Pixel(cx - 400, cy);
        int Edge = cx;
        while (Edge > 0 && Grey(App->Pixel(Edge, cy)) + 24 < Grey(Back)) {
            Edge--;
        }
        r = cx - Edge;
        ASSERT_GT(r, 100) << "the sphere in view";
        x0 = cx - r, x1 = cx + r, y0 = cy - r, y1 = cy + r;
    }
    void TearDown() override {
        // The tools and the pen are the process's: the next program starts with none active
        // and the pen as this one found it.
        if (App != nullptr && App->IsUp()) {
            cTool_Services::ChooseGlobalPage(KeptPage);
            App->Steps(2);
            BasicTool::ActivateTool(FirstTool.c_str());
            App->Steps(4);
            BasicTool::DeactivateAll();
            App->Steps(2);
        }
        GeneralPen::PenOpType = KeptPenOp;
        GeneralPen::PenRadius = KeptRadius;
        SculptTool::CurrentMode = KeptSculptMode;
        MessageBoxHooks::OnModalFrame = nullptr;
        App.reset();
        pelmtest::ForgetProgram();
        AppOptions::Autosave = KeptAutosave;
        BasicTool::CurrentPage = KeptPage;
    }

    // The room's tab clicked, then the tool's icon; true when the tool is active after.
    bool Choose(const char *Tool) {
        BasicTool *t = BasicTool::GetTool(Tool);
        if (t == nullptr) {
            ADD_FAILURE() << "no tool " << Tool;
            return false;
        }
        const std::string Room = TextManager::GetText(t->GetPageID() != nullptr ? t->GetPageID() : "");
        if (BasicTool::CurrentPage != t->Page) {
            BaseWidget *Tab = FindWidget(Strip(), [&](BaseWidget *w) {
                const TextWidget *t = dynamic_cast<const TextWidget *>(w);
                return t != nullptr && t->Text.cpchar() != nullptr && Room == t->Text.cpchar();
            });
            if (Tab == nullptr) {
                ADD_FAILURE() << "no tab \"" << Room << "\"";
                return false;
            }
            ClickWidget(Tab);
            // The room's first tool takes over in a following frame.
            for (int k = 0; k < 10 && BasicTool::ActiveTool() != t; k++) {
                App->Step();
            }
        }
        if (BasicTool::ActiveTool() != t) {
            const std::string Icon = std::string("$") + (t->GetHint() != nullptr ? t->GetHint() : "");
            BaseWidget *w = FindWidget(Strip(), [&](BaseWidget *w) { return Icon == w->Name.cpchar(); });
            if (w == nullptr) {
                ADD_FAILURE() << "no icon " << Icon << " in room \"" << Room << "\"";
                return false;
            }
            ClickWidget(w);
        }
        return BasicTool::ActiveTool() == t;
    }
    // The line of the room's tool strip that reads the English text of Key, clicked.
    bool ClickPanelLine(const char *Key) {
        const std::string Text = TextManager::GetText(Key);
        BaseWidget *w = FindWidget(Strip(), [&](BaseWidget *w) {
            const TextWidget *t = dynamic_cast<const TextWidget *>(w);
            return t != nullptr && t->Text.cpchar() != nullptr && Text == t->Text.cpchar();
        });
        if (w == nullptr) {
            ADD_FAILURE() << "no line \"" << Text << "\" in the tool's panel";
            return false;
        }
        ClickWidget(w);
        return true;
    }
    // The wheel over the sphere, one notch a frame, until the pen's radius is a fifth of the
    // sphere's (the wheel's default action scales the radius).
    void WidenPen() {
        const float Want = 0.2f * PMS.ModelScale;
        for (int i = 0; i < 200 && GeneralPen::PenRadius < Want; i++) {
            App->Wheel(cx, cy, 1);
            App->Step();
        }
        EXPECT_GE(GeneralPen::PenRadius, Want);
        App->MouseMove(App->Width() - 5, App->Height() - 5);
        App->Steps(2);
    }
    // The pages bar: the room tabs, and below them the room's tool strip.
    static BaseWidget *Strip() {
        return FindWidget(PenInterface::WholeScreen, [](BaseWidget *w) { return w->Name == "PAGES"; });
    }
    void ClickWidget(BaseWidget *w) {
        const int x = int(w->ScreenX + w->Width / 2), y = int(w->ScreenY + w->Height / 2);
        App->MouseMove(x, y);
        App->Step();
        App->Click(x, y);
        App->Steps(3);
    }
    // A left click a little left of the sphere's middle, the button held for a few frames as a
    // hand holds it.
    void ClickSphere() {
        const int x = cx - r / 5;
        App->MouseMove(x, cy);
        App->Steps(2);
        App->MouseDown(x, cy);
        App->Steps(3);
        App->MouseUp(x, cy);
        App->Steps(3);
        App->MouseMove(App->Width() - 5, App->Height() - 5);
        App->Steps(4);
    }
    // A left-button stroke over the sphere's middle, left to right, one move a frame.
    void Stroke() {
        const int a = cx - r / 3, b = cx + r / 3;
        App->MouseMove(a, cy);
        App->Step();
        App->MouseDown(a, cy);
        App->Step();
        for (int x = a; x <= b; x += 6) {
            App->MouseMove(x, cy);
            App->Step();
        }
        App->MouseUp(b, cy);
        App->Steps(2);
        // Out of the sphere, so that the brush's cursor is not in the picture.
        App->MouseMove(App->Width() - 5, App->Height() - 5);
        App->Steps(4);
    }
    // Ctrl+Z as a user presses it, with the pointer over the view.
    void CtrlZ() {
        App->MouseMove(App->Width() - 300, App->Height() - 100);
        App->Step();
        App->KeyDown(SDL_SCANCODE_LCTRL);
        App->PressKey(SDL_SCANCODE_Z);
        App->KeyUp(SDL_SCANCODE_LCTRL);
        App->MouseMove(App->Width() - 5, App->Height() - 5);
        App->Steps(6);
    }
    Image Picture() {
        EXPECT_TRUE(App->Shoot());
        Image p;
        for (int y = 0; y < App->Height(); y++) {
            for (int x = 0; x < App->Width(); x++) {
                p.push_back(App->Pixel(x, y));
            }
        }
        return p;
    }
    int Changed(const Image &a, const Image &b) const { return Differing(a, b, App->Width(), x0, y0, x1, y1); }

    std::unique_ptr<pelmtest::OffscreenApp> App;
    int KeptPage = 0, KeptPenOp = 0, KeptSculptMode = 0;
    float KeptRadius = 0;
    std::string FirstTool;
    bool KeptAutosave = false;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0, cx = 0, cy = 0, r = 0;
};

} // namespace

namespace {

// What a row checks after its stroke.
enum class Shows {
    Picture,   // the sphere's picture changes (the symmetry tool outlines the face clicked)
    Vertices,  // the paint mesh's vertices move (and so does the picture)
    PenColour, // the pen takes a colour from the surface
    Retopo,    // the retopology mesh gets vertices
    Nothing,   // the room and its panel only: the stroke changes no picture
};

struct ToolRow {
    const char *Tool;
    // A stroke with a pen widened to a fifth of the sphere, or one click.
    bool Click;
    // The panel line clicked first (a text key of the tool strip), or null.
    const char *Line;
    // Paint laid first with the standard pen, for tools that work on paint.
    bool OnPaint;
    Shows What;
    // The Ctrl+Z presses that take the stroke back: one a stroke. 0: the stroke records none.
    int Undos;
};

// The registry's tools outside the voxel room. The settings windows of the topological
// symmetry and the render tool cover the room tabs at this size: the first is left through the
// standard pen's icon, the second comes last.
const ToolRow Rows[] = {
    {"SculptTool", false, "SCULPT_DRAW", false, Shows::Vertices, 1},
    {"uv_mapper_tool", true, nullptr, false, Shows::Picture, 1},
    {"RetopoTool", true, "TopToolAddPoints", false, Shows::Retopo, 1},
    {"StdPen", false, nullptr, false, Shows::Picture, 1},
    {"Airbrush", false, nullptr, false, Shows::Picture, 1},
    {"ChangeColor", false, nullptr, true, Shows::Picture, 1},
    {"ChangeHeight", false, nullptr, true, Shows::Picture, 1},
    {"CloneTool", false, nullptr, true, Shows::Picture, 1},
    {"EraserTool", false, nullptr, true, Shows::Picture, 1},
    {"PickTool", true, nullptr, true, Shows::PenColour, 0},
    {"PlaneTool", false, nullptr, true, Shows::Picture, 1},
    {"TopoSymmTool", true, nullptr, false, Shows::Picture, 0},
    {"SmudgeTool", false, nullptr, true, Shows::Picture, 1},
    {"RenderTool", false, nullptr, false, Shows::Nothing, 0},
};

} // namespace

TEST_F(ToolsProgram, EachToolOutsideTheVoxelRoomDoesWhatItsPanelPromises) {
    for (const ToolRow &Row : Rows) {
        SCOPED_TRACE(Row.Tool);
        if (Row.OnPaint) {
            ASSERT_TRUE(Choose("StdPen"));
            WidenPen();
            Stroke();
        }
        ASSERT_TRUE(Choose(Row.Tool));
        if (Row.Line != nullptr) {
            ASSERT_TRUE(ClickPanelLine(Row.Line));
        }
        if (!Row.Click) {
            WidenPen();
        }
        const Image Before = Picture();
        const int Level = UndoMaster::UndoLevel;
        const comms::cVec4 Painted = GeneralPen::Color;
        if (Row.What == Shows::PenColour) {
            // Another colour chosen, so that the pick has one to replace.
            GeneralPen::SetColor(0, comms::cVec4(1, 0, 0, 1));
        }
        std::vector<comms::cVec3> Was;
        for (int v = 0; v < PMS.Positions.Count(); v++) {
            Was.push_back(PMS.Positions[v].Pos);
        }
        const int RetopoVerts = m_RetopoTool.Mesh.Verts.Count();
        Row.Click ? ClickSphere() : Stroke();
        const Image After = Picture();
        const int Changes = Changed(Before, After);
        switch (Row.What) {
        case Shows::Picture: EXPECT_GT(Changes, 50) << "the stroke shows"; break;
        case Shows::Vertices: {
            int Moved = 0;
            for (int v = 0; v < PMS.Positions.Count() && v < int(Was.size()); v++) {
                Moved += (Was[size_t(v)] - PMS.Positions[v].Pos).Length() > 1e-5f ? 1 : 0;
            }
            EXPECT_GT(Moved, 0) << "the stroke moves vertices";
            EXPECT_GT(Changes, 50) << "the stroke shows";
            break;
        }
        case Shows::PenColour:
            EXPECT_LT((GeneralPen::Color - Painted).Length(), 0.05f) << "the click takes the painted colour";
            break;
        case Shows::Retopo: EXPECT_GT(m_RetopoTool.Mesh.Verts.Count(), RetopoVerts) << "the click adds a vertex"; break;
        case Shows::Nothing: EXPECT_LT(Changes, 10) << "the stroke leaves the picture"; break;
        }
        EXPECT_EQ(UndoMaster::UndoLevel, Level + Row.Undos) << "the stroke's undo steps";
        for (int k = 0; k < Row.Undos; k++) {
            CtrlZ();
        }
        EXPECT_EQ(UndoMaster::UndoLevel, Level);
        if (Row.What == Shows::Retopo) {
            EXPECT_EQ(m_RetopoTool.Mesh.Verts.Count(), RetopoVerts) << "undo takes the vertices back";
        }
        if (Row.Undos > 0) {
            // The clone tool's source marker stays after the undo: a few dozen pixels.
            EXPECT_LT(Changed(Before, Picture()), 60) << "undo restores the picture";
        }
        if (Row.OnPaint) {
            // The paint laid for the row goes too.
            ASSERT_TRUE(Choose("StdPen"));
            for (int k = 0; k < 4 && UndoMaster::UndoLevel > 0; k++) {
                CtrlZ();
            }
            EXPECT_EQ(UndoMaster::UndoLevel, 0);
            GeneralPen::SetColor(0, Painted);
        }
    }
}
