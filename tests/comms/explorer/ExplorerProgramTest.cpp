// The class explorer in the running program: the settings ask for it at start-up, and real
// input edits them through it (a check box, a typed number, undo and redo from the tool bar,
// saving through the XML dialog). The pictures are kept in the working folder.
#include "comms/core/cIO.h"
#include "comms/explorer/cClassExplorer.h"
#include "comms/render/cFreeViewer.h"
#include "comms/settings/cSettings.h"
#include "comms/widgets/cWidgets.h"
#include "tests/comms/widgets/FrameSupport.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace comms;
using Stub = cClassExplorer::Stub;

namespace {

std::string s_SaveAs;
bool AnswerSave(const char *, const cList<cStr> &, cStr *Path, const char *, const char *, const char *) {
    *Path = s_SaveAs.c_str();
    return true;
}

// The first row of a member whose widget is of that type.
const Stub::Row *FindRow(Stub *f, const char *Member, int Type) {
    for (int i = 0; i < f->m_Rows.Count(); i++) {
        const Stub::Row &r = f->m_Rows[i];
        if (r.MemberName == Member && r.Widget->GetType() == Type) {
            return &r;
        }
    }
    return nullptr;
}

// Clicks the middle of a window (window pixels from the top-left) and runs the frame.
void ClickOn(pelmtest::OffscreenApp &App, const cWnd *w) {
    const cRect &b = w->m_VisibleBounds;
    const int x = (int)((b.Left + b.Right) / 2), y = App.Height() - 1 - (int)((b.Top + b.Bottom) / 2);
    App.Click(x, y);
    App.Step();
}

cWnd *Item(int ID) { return dynamic_cast<cWnd *>(cWidgets::GetWidget(ID)); }

// The settings file of the process's data folder, which asks for the explorer at start-up
// while it lives; later programs of the process start without it.
class StartupSettings {
public:
    StartupSettings() : m_Path(framesupport::DataDir() + "/Xmls/Settings.xml") {
        std::filesystem::create_directories(framesupport::DataDir() + "/Xmls");
        Written = pelmtest::WriteFile(m_Path, "<cSettings>\n<ShowClassExplorerOnStartup>true"
                                              "</ShowClassExplorerOnStartup>\n</cSettings>\n");
    }
    ~StartupSettings() {
        std::error_code e;
        std::filesystem::remove(m_Path, e);
    }
    bool Written = false;

private:
    std::string m_Path;
};

} // namespace

TEST(ExplorerProgram, SettingsLeaveTheExplorerWithTheProgram) {
    StartupSettings File;
    ASSERT_TRUE(File.Written);
    const int Before = cClassExplorer::s_Objects.Count();
    for (int Run = 0; Run < 2; Run++) {
        pelmtest::OffscreenApp App(800, 600);
        ASSERT_TRUE(App.IsUp());
        App.Steps(2);
        Stub *f = cClassExplorer::GetClassExplorer();
        ASSERT_NE(f, nullptr) << Run;
        ASSERT_NE(f->Current(), nullptr) << Run;
        EXPECT_EQ(f->Current()->Obj, g_Settings) << "each program's own settings, run " << Run;
        EXPECT_EQ(cClassExplorer::s_Objects.Count(), Before + 1) << Run;
    }
    EXPECT_EQ(cClassExplorer::s_Objects.Count(), Before) << "the freed settings are not listed";
}

TEST(ExplorerProgram, SettingsEditedThroughTheExplorer) {
    StartupSettings File;
    ASSERT_TRUE(File.Written);
    pelmtest::OffscreenApp App(800, 600);
    ASSERT_TRUE(App.IsUp());
    ASSERT_NE(g_Settings, nullptr);
    ASSERT_TRUE(g_Settings->ShowClassExplorerOnStartup) << "read at start-up";
    App.Steps(2);
    Stub *f = cClassExplorer::GetClassExplorer();
    ASSERT_NE(f, nullptr) << "opened at the first frame";
    EXPECT_STREQ(f->m_Caption.ToCharPtr(), "Settings - Class Explorer");
    EXPECT_TRUE(cClassExplorer::GetVisible());
    EXPECT_TRUE(cFreeViewer_Settings::ClassExplorerVisible()) << "the free viewer's gamepad flight waits";

    // 528 pixels wide, 16 pixels inside the viewer's right, top and bottom edges.
    const cRect b = f->m_Bounds;
    EXPECT_EQ(b.GetWidth(), 528.0f);
    EXPECT_EQ(b.Right, 800.0f - 16.0f);
    EXPECT_EQ(b.Top, 16.0f);
    EXPECT_EQ(b.Bottom, 600.0f - 16.0f);
    ASSERT_TRUE(App.Shoot());
    framesupport::KeepShot(App, "Explorer");
    auto At = [&](float x, float y) { return App.Pixel((int)x, App.Height() - 1 - (int)y); };
    const float MidY = (b.Top + b.Bottom) / 2;
    const uint32_t Outside = At(b.Right + 4, MidY);
    EXPECT_EQ(At(b.Left - 4, MidY), Outside) << "nothing left of the form";
    EXPECT_NE(At(b.Right - 1, MidY), Outside) << "the frame's right edge";
    EXPECT_NE(At(b.Left, MidY), Outside) << "the frame's left edge";
    EXPECT_EQ(At((b.Left + b.Right) / 2, b.Bottom + 4), Outside) << "nothing above the form";
    const cRect &c = f->m_CaptionRect;
    const uint32_t CaptionLeft = At(c.Left + 2, (c.Top + c.Bottom) / 2);
    const uint32_t CaptionRight = At(c.Right - 60, (c.Top + c.Bottom) / 2);
    EXPECT_NE(CaptionLeft, CaptionRight) << "a gradient along the caption";
    EXPECT_NE(CaptionLeft, Outside);
    const uint32_t Client = At(f->m_Client.Left + 4, f->m_Client.Top + 4);
    EXPECT_NE(Client, Outside) << "the client area is drawn";
    EXPECT_NE(Client, CaptionLeft);

    // The frame-rate box follows the check box.
    const Stub::Row *Fps = FindRow(f, "ShowFps", cWnd::TypeCheckBox);
    ASSERT_NE(Fps, nullptr);
    ClickOn(App, Fps->Widget);
    EXPECT_TRUE(g_Settings->ShowFps);
    App.Step();
    EXPECT_NE(g_Settings->FpsDisplayID, -1);
    EXPECT_NE(cWidgets::GetWidget(g_Settings->FpsDisplayID), nullptr) << "the frame-rate box appears";
    EXPECT_EQ(f->m_Children.Count(), 1);

    // A number typed into the time scale's value field.
    const Stub::Row *Scale = nullptr;
    for (int i = 0; i < f->m_Rows.Count(); i++) {
        const Stub::Row &r = f->m_Rows[i];
        const bool Value = r.Widget->GetType() == cWnd::TypeEdit && r.Element == r.Value;
        Scale = r.MemberName == "TimeScale" && Value ? &r : Scale;
    }
    ASSERT_NE(Scale, nullptr);
    ClickOn(App, Scale->Widget);
    ASSERT_TRUE(App.TypeText("1.5"));
    App.PressKey(SDL_SCANCODE_RETURN);
    App.Step();
    EXPECT_FLOAT_EQ(g_Settings->TimeScale[0], 1.5f);
    ASSERT_EQ(f->Current()->Undo.Count(), 2) << "the toggle and the number";

    // Twenty undos and twenty redos from the tool bar, one root panel after every rebuild.
    cWnd *Undo = Item(f->m_UndoID), *Redo = Item(f->m_RedoID);
    ASSERT_NE(Undo, nullptr);
    ASSERT_NE(Redo, nullptr);
    for (int Round = 0; Round < 10; Round++) {
        for (int i = 0; i < 2; i++) {
            ClickOn(App, Undo);
            EXPECT_EQ(f->m_Children.Count(), 1);
        }
        App.Step();
        EXPECT_FALSE(g_Settings->ShowFps) << Round;
        EXPECT_FLOAT_EQ(g_Settings->TimeScale[0], 1.0f) << Round;
        EXPECT_FALSE(Undo->m_Enabled);
        for (int i = 0; i < 2; i++) {
            ClickOn(App, Redo);
            EXPECT_EQ(f->m_Children.Count(), 1);
        }
        App.Step();
        EXPECT_TRUE(g_Settings->ShowFps) << Round;
        EXPECT_FLOAT_EQ(g_Settings->TimeScale[0], 1.5f) << Round;
        EXPECT_FALSE(Redo->m_Enabled);
    }
    App.Step();
    framesupport::KeepShot(App, "ExplorerEdited");

    // "Save..." through the dialog hook writes what reads back equal.
    pelmtest::TempDir Out;
    s_SaveAs = Out.File("saved.xml");
    bool (*Old)(const char *, const cList<cStr> &, cStr *, const char *, const char *, const char *) =
        cIO::s_SaveFileDialog;
    cIO::s_SaveFileDialog = AnswerSave;
    cWnd *Save = Item(f->m_SaveID);
    ASSERT_NE(Save, nullptr);
    ClickOn(App, Save);
    cIO::s_SaveFileDialog = Old;
    cSettings Back;
    ASSERT_TRUE(Back.ReadFromFile(s_SaveAs.c_str()));
    cStr Mine, Theirs;
    ASSERT_TRUE(g_Settings->WriteToString(&Mine));
    ASSERT_TRUE(Back.WriteToString(&Theirs));
    EXPECT_STREQ(Theirs.ToCharPtr(), Mine.ToCharPtr());
    EXPECT_TRUE(Back.ShowFps);
    EXPECT_FLOAT_EQ(Back.TimeScale[0], 1.5f);
}
