// The in-window dialogs in the running program: the open dialog on a temporary folder as the
// screen shows it, clicks on its rows and buttons, the save dialog's name and format menu,
// the alerts, a missing window, and the font panel.
#include "comms/core/cIO.h"
#include "comms/dialogs/cDialogWindow.h"
#include "comms/dialogs/cFontPanel.h"
#include "comms/main/cMacDialogs.h"
#include "comms/main/cMacFont.h"
#include "comms/platform/cInput.h"
#include "tests/comms/dialogs/DialogTestData.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using namespace comms;
namespace fs = std::filesystem;

namespace {

// Red goes in the lowest byte, then green, then blue, with alpha forced to 0xFF: Rgb(56, 69, 92)
// is 0xFF5C4538.
uint32_t Rgb(int r, int g, int b) { return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16 | 0xFF000000u; }

// Each pass of the modal loop runs Pass with the pass number until it returns true (the test
// has answered); a runaway loop is cancelled after 200 passes.
std::function<bool(cDialogWindow *, int)> s_Pass;
// Shared by all dialogs a test opens, nested ones included. SetUp zeroes it once, so a test that
// opens a second dialog and goes by pass numbers must zero it again itself.
int s_Passes = 0;
void OnPass(cDialogWindow *d) {
    // A result other than -1 means the dialog is already answered. Such a pass is neither counted
    // nor given to the test, so a pass function that has pressed a button is not run again for
    // that dialog.
    if (d->m_Result != -1) {
        return;
    }
    // Pass 201 records the failure and presses Cancel, so a test that forgot to answer fails
    // instead of hanging the whole run.
    if (++s_Passes > 200) {
        ADD_FAILURE() << "the dialog was never answered";
        d->Press(d->m_Cancel);
        return;
    }
    // The returned bool is not used here: the dialog ends only through a button press or input the
    // pass function sends. That function may open another dialog, whose passes then come back
    // through here.
    s_Pass(d, s_Passes);
}

// Fractions are cut off, since clicks are sent in whole pixels.
void Center(const cRect &r, int *x, int *y) {
    *x = (int)((r.Left + r.Right) / 2);
    *y = (int)((r.Top + r.Bottom) / 2);
}

// An empty string stays an item of its own: List({".OBJ", "", "Jpg"}) has three entries.
cList<cStr> List(std::initializer_list<const char *> Items) {
    cList<cStr> l;
    for (const char *i : Items) {
        l.Add(cStr(i));
    }
    return l;
}

// Each test gets its own program window and temporary folder. Both members exist before SetUp runs
// and outlive TearDown.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_App.IsUp());
        // The copy goes to the HOME of the moment, so it relies on m_App having been constructed.
        // A fatal failure in SetUp makes gtest skip the test's body.
        ASSERT_EQ(CopyDialogData(), "");
        // The program's start-up gives the file dialogs to the interface's browser; these
        // tests are about the list of this folder.
        cDialogWindow_Install();
        cDialogWindow::OnModalPass = OnPass;
        s_Passes = 0;
        fs::create_directories(m_Dir.Path() + "/sub");
        // One name matches an "obj" filter in lower case and one in upper case, one has another
        // extension and one has none. The listing expected by the open dialog test depends on
        // exactly these and on sub.
        for (const char *f : {"a.obj", "C.OBJ", "b.png", "noext"}) {
            ASSERT_TRUE(pelmtest::WriteFile(m_Dir.File(f), "x"));
        }
    }
    // The hook is static and s_Pass still holds references to the finished test's locals, so a
    // later dialog must not reach it.
    void TearDown() override { cDialogWindow::OnModalPass = nullptr; }

    pelmtest::OffscreenApp m_App{400, 400};
    pelmtest::TempDir m_Dir;
};

} // namespace

TEST_F(Dialogs, OpenDialogShownOnATemporaryFolder) {
    cIO::SetFileDialogInitialFolder("Media", m_Dir.Path().c_str());
    // Keeps the button click to a single one, as the selection may still be 2 on the passes that
    // follow it.
    bool Pressed = false;
    s_Pass = [&](cDialogWindow *d, int n) {
        if (n < 3) {
            return false; // a frame of the dialog is drawn first
        }
        if (n == 3) {
            EXPECT_EQ(d->m_Kind, cDialogWindow::Open);
            // The folder was given without a closing slash; the dialog keeps it with one.
            EXPECT_EQ(d->m_Folder, (m_Dir.Path() + "/").c_str());
            // Folders come before files, and "C.OBJ" before "a.obj", as capitals sort first in
            // byte order. The filter ".OBJ" takes both spellings, and the empty filter does not
            // let "noext" in.
            const char *Want[] = {"../", "sub/", "C.OBJ", "a.obj"};
            EXPECT_EQ(d->m_Entries.Count(), 4) << "png and names without extension are not listed";
            // EXPECT_EQ does not stop the test on a wrong count, so the second bound keeps the
            // loop from reading past a shorter list.
            for (int i = 0; i < 4 && i < d->m_Entries.Count(); i++) {
                EXPECT_STREQ(d->m_Entries[i].ToCharPtr(), Want[i]);
            }
            // "a.obj", the name passed to LoadFileDialog below, is entry 3 of the four.
            EXPECT_EQ(d->m_Selected, 3) << "the default name is preselected";
            EXPECT_TRUE(m_App.Shoot());
            const cRect b = d->BoxRect(), l = d->ListRect();
            m_App.ExpectPixel((int)b.Left + 3, (int)b.Top + 3, Rgb(56, 69, 92), 3, "title bar");
            m_App.ExpectPixel((int)b.Left + 3, (int)b.Bottom - 38, Rgb(219, 219, 219), 3, "dialog face");
            m_App.ExpectPixel((int)l.Right - 4, (int)l.Bottom - 4, Rgb(255, 255, 255), 3, "empty list area");
            m_App.ExpectPixel((int)l.Right - 4, (int)l.Top + 3 * cDialogWindow::RowHeight + 8, Rgb(51, 102, 204), 3,
                              "the selected row");
            int Ink = 0; // the title's white letters on the dark bar
            for (int x = (int)b.Left + 8; x < (int)b.Left + 80; x++) {
                for (int y = (int)b.Top + 4; y < (int)b.Top + 20; y++) {
                    // The low byte is red. The bar's own red is 56, so only the light letter
                    // pixels pass 150 within the 72 by 16 pixel area.
                    Ink += (m_App.Pixel(x, y) & 0xFF) > 150;
                }
            }
            EXPECT_GT(Ink, 20) << "the title is written";
            // Select "C.OBJ", then click it again to open it.
            int x, y;
            // Entry 2 covers the strip from 2 to 3 row heights below the top of the list.
            Center(cRect(l.Left, l.Top + 2 * cDialogWindow::RowHeight, l.Right, l.Top + 3 * cDialogWindow::RowHeight),
                   &x, &y);
            m_App.Click(x, y);
            return false;
        }
        // Waits for the selection to move from 3 to 2 rather than for a pass number, so it does
        // not matter how many passes the click takes to arrive.
        if (d->m_Selected == 2 && !Pressed) {
            Pressed = true;
            int x, y;
            Center(d->ButtonRect(0), &x, &y);
            m_App.Click(x, y);
            // Input queued now is dropped when the dialog ends.
            cInput::AddEvent(new cInput::Event);
        }
        return false;
    };
    cStr Path;
    ASSERT_TRUE(cIO::LoadFileDialog("Open Mesh", List({".OBJ", "", "Jpg"}), &Path, "Media", "a.obj"));
    EXPECT_EQ(Path, (m_Dir.Path() + "/C.OBJ").c_str());
    EXPECT_EQ(cInput::GetEvents().Count(), 0);
    // The folder is remembered in the dialog's form, with the closing slash it was not given at
    // the start.
    EXPECT_EQ(cIO::GetFileDialogInitialFolder("Media"), (m_Dir.Path() + "/").c_str());
}

TEST_F(Dialogs, FoldersAreEnteredAndLeft) {
    cIO::SetFileDialogInitialFolder("Walk", m_Dir.Path().c_str());
    s_Pass = [&](cDialogWindow *d, int n) {
        if (n == 1) {
            // Entry 0 is "../" and entry 1 is "sub/". The first call selects the entry and the
            // second enters it, all within this pass, so the folder can be checked straight away.
            d->ClickEntry(1);
            d->ClickEntry(1); // into sub/
            EXPECT_EQ(d->m_Folder, (m_Dir.Path() + "/sub/").c_str());
            // The folder sub is empty, which leaves "../" alone, now at index 0.
            EXPECT_EQ(d->m_Entries.Count(), 1);
            d->ClickEntry(0);
            d->ClickEntry(0); // back up
            EXPECT_EQ(d->m_Folder, (m_Dir.Path() + "/").c_str());
            EXPECT_TRUE(d->ChosenPath().IsEmpty()) << "a folder is no choice";
            // Button 0 is the one that opened the file in the test above. With nothing chosen, the
            // call has to return false and leave Path alone.
            d->Press(0);
        }
        return false;
    };
    cStr Path("unchanged");
    EXPECT_FALSE(cIO::LoadFileDialog("Open", List({"obj"}), &Path, "Walk", ""));
    EXPECT_EQ(Path, "unchanged");
}

TEST_F(Dialogs, SaveDialogNamesAndFormats) {
    cIO::SetFileDialogInitialFolder("Export", m_Dir.Path().c_str());
    s_Pass = [&](cDialogWindow *d, int n) {
        if (n == 1) {
            EXPECT_EQ(d->m_Formats.Count(), 2);
            // The formats are passed as obj, fbx with ".FBX" as default, so fbx moves to index 0
            // and obj to index 1.
            EXPECT_STREQ(d->m_Formats[0].ToCharPtr(), "FBX") << "the default format leads";
            EXPECT_EQ(d->m_Name, "name");
            int x, y;
            Center(d->FormatRect(1), &x, &y);
            m_App.Click(x, y);
        } else if (d->m_Format == 1) {
            EXPECT_EQ(d->m_Name, "name.obj");
            // Going back to format 0 also keeps this branch from running a second time.
            d->PickFormat(0);
            EXPECT_EQ(d->m_Name, "name.fbx") << "the suffix is swapped";
            // The suffix is taken off again so that Enter has to add the default one itself.
            d->m_Name = "name";
            m_App.KeyDown(SDL_SCANCODE_RETURN);
            m_App.KeyUp(SDL_SCANCODE_RETURN);
        }
        return false;
    };
    cStr Path;
    ASSERT_TRUE(cIO::SaveFileDialog("Export", List({"obj", "fbx"}), &Path, "Export", ".FBX", "name"));
    EXPECT_EQ(Path, (m_Dir.Path() + "/name.fbx").c_str()) << "a name without extension gets the default";
}

TEST_F(Dialogs, AlertsAnswerWithTheirButtons) {
    s_Pass = [&](cDialogWindow *d, int n) {
        if (n == 2) {
            EXPECT_EQ(d->m_Kind, cDialogWindow::Alert);
            EXPECT_EQ(d->m_Buttons.Count(), 2);
            int x, y;
            // Button 1 is No; Yes is button 0, the default.
            Center(d->ButtonRect(1), &x, &y);
            m_App.Click(x, y);
        }
        return false;
    };
    EXPECT_FALSE(cMessageBox::YesNo("Confirm", "Go on?")) << "No clicked";
    // Without this the count would already be past 2, the next pass function would never send its
    // key, and the alert would run to the 200 pass limit.
    s_Passes = 0;
    s_Pass = [&](cDialogWindow *, int n) {
        if (n == 2) {
            m_App.KeyDown(SDL_SCANCODE_RETURN);
            m_App.KeyUp(SDL_SCANCODE_RETURN);
        }
        return false;
    };
    EXPECT_TRUE(cMessageBox::YesNo("Confirm", "Go on?")) << "Enter answers the default, Yes";
    s_Passes = 0;
    s_Pass = [&](cDialogWindow *d, int) {
        EXPECT_STREQ(d->m_Buttons[0].ToCharPtr(), "OK");
        d->Press(0);
        return false;
    };
    cMessageBox::Ok("Note", "Two\nlines");
    // Press(0) answers on the first pass, and OnPass does not count passes of an answered dialog.
    EXPECT_EQ(s_Passes, 1);
}

TEST_F(Dialogs, NestedAlertGivesTheInputBack) {
    bool Asked = false, Answer = false;
    // One function serves both dialogs and tells them apart by m_Kind, because the alert's loop
    // calls it again while the outer call is still waiting in YesNo.
    s_Pass = [&](cDialogWindow *d, int) {
        if (d->m_Kind == cDialogWindow::Alert) {
            EXPECT_TRUE(d->IsCaptured()) << "the inner dialog takes the input";
            m_App.KeyDown(SDL_SCANCODE_RETURN);
            m_App.KeyUp(SDL_SCANCODE_RETURN);
        } else if (!Asked) {
            // Set before the alert opens, so the file dialog asks only once.
            Asked = true;
            Answer = cMessageBox::YesNo("Replace?", "The file exists.");
            EXPECT_TRUE(d->IsCaptured()) << "and gives it back";
            // The outer dialog is cancelled although the alert was answered Yes, which shows that
            // the two results are kept apart.
            d->Press(d->m_Cancel);
        }
        return false;
    };
    cStr Path;
    EXPECT_FALSE(cIO::LoadFileDialog("Open", List({"obj"}), &Path, "Nested", ""));
    EXPECT_TRUE(Answer);
}

TEST_F(Dialogs, FontPanelPicksAFamily) {
    // Two families are needed, as the click below must land on one that is not current.
    ASSERT_GT(cMacFont_Families().Count(), 1);
    // The result is dropped: a change still pending from earlier must not satisfy the check after
    // the click.
    cMain_GetFontChanged();
    cMain_ChooseFont();
    cFontPanel *Panel = cFontPanel::Get();
    ASSERT_NE(Panel, nullptr);
    m_App.Step();
    // Takes the second visible row, or the first if the second is already current. With m_Scroll 0
    // and family 1 current, Pick is 0; with family 0 current it is 1.
    const int Pick = Panel->m_Scroll + 1 == cMacMain_FontFamily ? Panel->m_Scroll : Panel->m_Scroll + 1;
    const cRect l = Panel->ListRect();
    m_App.Click((int)l.Left + 20, (int)l.Top + (Pick - Panel->m_Scroll) * cFontPanel::RowHeight + 8);
    m_App.Step();
    EXPECT_EQ(cMacMain_FontFamily, Pick);
    EXPECT_TRUE(cMain_GetFontChanged());
    int x, y;
    Center(Panel->ButtonRect(2), &x, &y);
    m_App.Click(x, y);
    m_App.Step();
    // Masked, so that other style bits do not matter.
    EXPECT_EQ(cMacMain_FontStyle & cMacFont_Bold, cMacFont_Bold);
    // The same call that opened the panel closes it when it is open.
    cMain_ChooseFont();
    m_App.Step();
    EXPECT_EQ(cFontPanel::Get(), nullptr);
    // The style is a global that outlives this test.
    cMacMain_FontStyle = 0;
}

// Uses plain TEST, so no fixture makes a window or sets a pass function. Both calls have to return
// false by themselves, as nothing here would answer them.
TEST(DialogsWithoutWindow, CancelAtOnce) {
    cDialogWindow_Install();
    EXPECT_FALSE(cMessageBox::YesNo("Confirm", "No window"));
    cStr Path;
    EXPECT_FALSE(cIO::LoadFileDialog("Open", List({"obj"}), &Path, "Nowhere", ""));
}
