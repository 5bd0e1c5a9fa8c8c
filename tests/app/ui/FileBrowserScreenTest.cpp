// The open and save dialogs' browser: what the name line does, and in the running program the
// dialogs on a temporary folder answered by SDL events pushed into the real modal frames.
#include "app/ui/FileBrowser.h"

#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/MessageBoxes.h"
#include "comms/core/cIO.h"
#include "comms/main/cMacMain.h"

#include "tests/app/ui/ScreenFixture.h"
#include "tests/support/TestUtil.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using comms::cList;
using comms::cStr;

// Tests the file browser first as a plain object on a temporary folder, then through the load and
// save dialogs of cIO. A dialog call does not return until its box is answered, so the test's
// script runs from the modal frame hook: Act counts the frames and hands the current browser to
// g_Act, which pushes input in chosen frames and reads the result a few frames later. The answer
// then comes back as the dialog's return value and path. The counters are globals shared by all
// dialogs, so Reset must run before each one.
cList<cStr> List(std::initializer_list<const char *> Items) {
    cList<cStr> l;
    for (const char *i : Items) {
        l.Add(cStr(i));
    }
    return l;
}

// Copies into standard types, so that a whole listing can be compared in one EXPECT_EQ and printed
// when it differs.
std::vector<std::string> Names(const cList<cStr> &l) {
    std::vector<std::string> r;
    for (int i = 0; i < l.Count(); i++) {
        r.emplace_back(l[i].ToCharPtr());
    }
    return r;
}

// A folder with files of several extensions and letter cases, and a sub-folder.
void MakeFolder(const pelmtest::TempDir &Dir) {
    // The sub-folder has to exist before the loop writes sub/inner.obj into it.
    fs::create_directories(Dir.Path() + "/sub");
    for (const char *f : {"b.OBJ", "a.obj", "C.png", "notes.txt", "noext", "sub/inner.obj"}) {
        ASSERT_TRUE(pelmtest::WriteFile(Dir.File(f), "x"));
    }
}

TEST(FileBrowser, TheNameLineChoosesEntersOrRefuses) {
    pelmtest::TempDir Dir;
    MakeFolder(Dir);
    const std::string Folder = Dir.Path() + "/";
    // The browser keeps its folders with a slash at the end, so every expected folder is built the
    // same way.
    const std::string Parent = fs::path(Dir.Path()).parent_path().generic_string() + "/";
    std::string Home = comms::cIO::GetUserFolder().ToCharPtr();
    // The user folder may come with or without the final slash, so one is added only where it is
    // lacking.
    Home += Home.back() == '/' ? "" : "/";
    // Rows keep bare pointers into these two strings, so they must outlive the table and stay
    // unchanged.
    const std::string AbsFile = Folder + "sub/inner.obj", AbsFolder = Folder + "sub";
    struct Row {
        FileBrowser::Kind Kind;
        const char *Name;
        FileBrowser::Outcome Expected;
        std::string FolderAfter;
        const char *Why;
    };
    const Row Rows[] = {
        {FileBrowser::Open, "a.obj", FileBrowser::Chosen, Folder, "a listed file"},
        {FileBrowser::Open, "", FileBrowser::Refused, Folder, "nothing named"},
        {FileBrowser::Open, "missing.obj", FileBrowser::Refused, Folder, "an open dialog needs an existing file"},
        {FileBrowser::Save, "missing.obj", FileBrowser::Chosen, Folder, "a save dialog makes new files"},
        {FileBrowser::Open, "sub", FileBrowser::Entered, Folder + "sub/", "a sub-folder is entered"},
        {FileBrowser::Save, "..", FileBrowser::Entered, Parent, "\"..\" goes up"},
        {FileBrowser::Save, "sub/x.obj", FileBrowser::Chosen, Folder + "sub/", "a path relative to the folder"},
        {FileBrowser::Save, "..\\x.obj", FileBrowser::Chosen, Parent, "a backslash counts as a slash"},
        {FileBrowser::Open, AbsFile.c_str(), FileBrowser::Chosen, Folder + "sub/", "absolute"},
        {FileBrowser::Open, AbsFolder.c_str(), FileBrowser::Entered, Folder + "sub/", "an absolute folder"},
        {FileBrowser::Save, "nofolder/x.obj", FileBrowser::Refused, Folder, "a folder that does not exist"},
        {FileBrowser::Open, "sub/missing.obj", FileBrowser::Refused, Folder + "sub/", "no such file to open"},
        {FileBrowser::Save, "~", FileBrowser::Entered, Home, "the user folder"},
    };
    for (const Row &r : Rows) {
        // Each row gets its own browser, since Accept can change the folder and leave a refusal
        // text behind.
        FileBrowser b(r.Kind, List({"obj"}));
        b.EnterFolder(Dir.Path().c_str());
        ASSERT_STREQ(b.m_Folder.ToCharPtr(), Folder.c_str());
        b.SetName(r.Name);
        EXPECT_EQ(b.Accept(), r.Expected) << r.Why;
        // A refusal does not always leave the folder alone. "sub/missing.obj" enters sub before
        // the file is found missing, while "nofolder/x.obj" has no folder to enter and stays put.
        EXPECT_STREQ(b.m_Folder.ToCharPtr(), r.FolderAfter.c_str()) << r.Why;
        if (r.Expected == FileBrowser::Chosen) {
            const std::string Typed = r.Name;
            // Takes what follows the last slash or backslash: "..\x.obj" gives "x.obj", and
            // "a.obj" stays whole. The chosen path must be the folder reached plus this leaf.
            const std::string Leaf = Typed.substr(Typed.find_last_of("/\\") == std::string::npos ? 0 : Typed.find_last_of("/\\") + 1);
            EXPECT_EQ(std::string(b.ChosenPath().ToCharPtr()), r.FolderAfter + Leaf) << r.Why;
        }
        // The text must be set for a refusal and empty for the other outcomes, so the caller can
        // rely on it either way.
        EXPECT_EQ(b.m_Refusal.IsEmpty(), r.Expected != FileBrowser::Refused) << r.Why << ": a refusal says why";
    }
    // The parent button goes up to the root and stays there.
    FileBrowser b(FileBrowser::Open, List({"obj"}));
    b.EnterFolder((Dir.Path() + "/sub").c_str());
    b.GoUp();
    EXPECT_STREQ(b.m_Folder.ToCharPtr(), Folder.c_str());
    // Far more steps than a temporary path has levels, so the later calls start at the root and
    // must leave "/" as it is.
    for (int i = 0; i < 64; i++) {
        b.GoUp();
    }
    EXPECT_STREQ(b.m_Folder.ToCharPtr(), "/");
}

TEST(FileBrowser, PlacesOfferHomeTheFoldersWorkedInAndTheRoot) {
    pelmtest::TempDir Dir;
    MakeFolder(Dir);
    const std::string Sub = Dir.Path() + "/sub/";
    // The noted folders belong to the class and not to one browser, so they are noted here before
    // b even exists. Of the four, "gone" does not exist and "relative/" is not an absolute path.
    FileBrowser::NoteFolder(Sub.c_str());
    FileBrowser::NoteFolder((Dir.Path() + "/").c_str());
    FileBrowser::NoteFolder((Dir.Path() + "/gone/").c_str());
    FileBrowser::NoteFolder("relative/");
    FileBrowser b(FileBrowser::Open, List({"obj"}));
    const std::vector<FileBrowser::Place> p = b.Places();
    // Home, the two existing folders and the root make four. There may be more, because other
    // tests can have noted folders too.
    ASSERT_GE(p.size(), 4u);
    std::string Home = comms::cIO::GetUserFolder().ToCharPtr();
    Home += Home.back() == '/' ? "" : "/";
    EXPECT_STREQ(p.front().Path.ToCharPtr(), Home.c_str());
    EXPECT_STREQ(p.back().Path.ToCharPtr(), "/");
    std::vector<std::string> Recent;
    for (const FileBrowser::Place &q : p) {
        const std::string Path = q.Path.ToCharPtr();
        // True when Path begins with the temporary folder, which leaves out home, the root and
        // folders noted elsewhere.
        if (Path.rfind(Dir.Path(), 0) == 0) {
            Recent.push_back(Path);
        }
    }
    EXPECT_EQ(Recent, (std::vector<std::string>{Dir.Path() + "/", Sub})) << "latest first; missing folders left out";
    // If each call added an entry, this many would push the other folders out of a list limited to
    // MaxRecent. The unchanged size shows that a known folder is not added twice.
    for (int i = 0; i < 2 * FileBrowser::MaxRecent; i++) {
        FileBrowser::NoteFolder(Sub.c_str());
    }
    EXPECT_EQ(b.Places().size(), p.size()) << "each folder once";
}

TEST(FileBrowser, TheTreeIsOpenFromTheRootDownToTheFolder) {
    pelmtest::TempDir Dir;
    MakeFolder(Dir);
    FileBrowser b(FileBrowser::Open, List({"obj"}));
    // The ".." has to be resolved, or the tree would lead to sub instead of its parent.
    b.EnterFolder((Dir.Path() + "/sub/..").c_str());
    ASSERT_FALSE(b.m_Tree.empty());
    EXPECT_STREQ(b.m_Tree[0].Path.ToCharPtr(), "/");
    // Every folder on the way down is a row one level deeper than its parent's row, and the
    // folder's own sub-folder comes right after it.
    const std::string Folder = Dir.Path() + "/";
    int Depth = 0;
    std::size_t At = 0;
    for (std::size_t i = 0; i < b.m_Tree.size(); i++) {
        const std::string p = b.m_Tree[i].Path.ToCharPtr();
        // True when p is the start of Folder, so only the folders on the way down match. For
        // /tmp/x/ these are "/", "/tmp/" and "/tmp/x/" with depths 0, 1 and 2. The final slash
        // keeps a sibling such as /tmp/x1/ out of it, and /tmp/x/sub/ is longer than Folder and
        // does not match.
        if (Folder.compare(0, p.size(), p) == 0) {
            EXPECT_EQ(b.m_Tree[i].Depth, Depth) << p;
            Depth++;
            // Ends at the deepest match, the folder's own row. Depth is by then one more than that
            // row's, which is what its sub-folder must have.
            At = i;
        }
    }
    // An assertion that stops the test, because the lines below index the row after At.
    ASSERT_LT(At + 1, b.m_Tree.size());
    EXPECT_STREQ(b.m_Tree[At].Path.ToCharPtr(), Folder.c_str());
    EXPECT_STREQ(b.m_Tree[At + 1].Path.ToCharPtr(), (Folder + "sub/").c_str());
    EXPECT_EQ(b.m_Tree[At + 1].Depth, Depth);

    b.EnterFolder((Dir.Path() + "/missing").c_str());
    std::string Home = comms::cIO::GetUserFolder().ToCharPtr();
    Home += Home.back() == '/' ? "" : "/";
    EXPECT_STREQ(b.m_Folder.ToCharPtr(), Home.c_str()) << "a missing folder opens the user folder";
}

// ---- in the running program

using uiscreen::ScreenTest;

// The test's answer, given the browser and the frame number within the box on screen; a
// refused name brings the box again (g_Shown counts the showings).
std::function<void(FileBrowser *, int)> g_Act;
// g_Frames runs on through all showings of a dialog and limits its total length, while g_Frame
// starts again with each showing.
int g_Frames = 0, g_Frame = 0, g_Shown = 0;
bool g_Closing = false;
void Act(BaseWidget *) {
    // The limit is checked first, so a script that never answers still ends: a result other than
    // zero closes the box.
    if (++g_Frames > 200) {
        *MessageBoxHooks::Result() = -99; // give up rather than hang
        return;
    }
    // An answered box still gets a frame, which must not reach the script or it would act on a box
    // that is closing. The flag makes the next frame with a zero result count as a new showing.
    if (*MessageBoxHooks::Result() != 0) {
        g_Closing = true; // the last look at a box that was answered
        return;
    }
    // For the first showing no closing frame came before, so g_Shown == 0 starts it. After a
    // refused name g_Closing is set, g_Shown goes from 1 to 2 and the script sees frame 1 again.
    if (g_Closing || g_Shown == 0) {
        g_Closing = false;
        g_Shown++;
        g_Frame = 0;
    }
    ASSERT_NE(FileBrowser::s_Current, nullptr);
    g_Act(FileBrowser::s_Current, ++g_Frame);
}

class FileBrowserScreen : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        MakeFolder(Dir);
        MessageBoxHooks::OnModalFrame = Act;
        Reset();
    }
    void TearDown() override {
        // The hook goes first, because g_Act still holds references to locals of the test that has
        // ended.
        MessageBoxHooks::OnModalFrame = nullptr;
        ScreenTest::TearDown();
    }
    void Reset() {
        g_Frames = g_Frame = g_Shown = 0;
        g_Closing = false;
        // Drops the Enter or Escape that closed the dialog before, so it cannot answer the next
        // one.
        Widgets::lastKey = 0;
        // Set again for every dialog, because a choice moves the remembered folder. After
        // sub/inner.obj was chosen, the next dialog would otherwise open in sub.
        comms::cIO::SetFileDialogInitialFolder("Media", Dir.Path().c_str());
    }
    void Enter() {
        App->KeyDown(SDL_SCANCODE_RETURN);
        App->KeyUp(SDL_SCANCODE_RETURN);
    }
    void Escape() {
        App->KeyDown(SDL_SCANCODE_ESCAPE);
        App->KeyUp(SDL_SCANCODE_ESCAPE);
    }
    // The middle of file row Index where the list shows it.
    static void RowPoint(FileBrowser *b, int Index, int &x, int &y) {
        // The sum takes no account of scrolling, so it holds only while the list stands at its
        // top, as it does with these few files. With Index 1 the point is one and a half row
        // heights below RowTop.
        x = int(b->m_ListPane->ScreenX) + 40;
        y = int(b->m_ListPane->ScreenY) + FileBrowser::RowTop + Index * FileBrowser::RowHeight +
            FileBrowser::RowHeight / 2;
    }
    // The pointer goes to (x, y) in one frame and clicks there in the next (Frame + 1).
    void ClickAt(int Frame, int Now, int x, int y) {
        // Meant to be called in every frame of a script: it acts in two of them and does nothing
        // in the others. ClickRow(3, Frame, b, 0) moves the pointer in frame 3 and clicks in frame
        // 4.
        if (Now == Frame) {
            App->MouseMove(x, y);
        } else if (Now == Frame + 1) {
            App->Click(x, y);
        }
    }
    void ClickRow(int Frame, int Now, FileBrowser *b, int Index) {
        int x = 0, y = 0;
        RowPoint(b, Index, x, y);
        ClickAt(Frame, Now, x, y);
    }
    void ClickWidget(int Frame, int Now, BaseWidget *w) {
        // The widget is read on every call, even when no event is pushed, so callers must pass a
        // live one in idle frames too.
        ClickAt(Frame, Now, int(w->ScreenX + w->Width / 2), int(w->ScreenY + w->Height / 2));
    }

    pelmtest::TempDir Dir;
};

TEST_F(FileBrowserScreen, OpenListsTheFilesSortedAndFilteredOneRowPerFile) {
    struct Row {
        int Choice;
        std::vector<std::string> Expected;
        const char *Why;
    };
    // Choice 0 stands for all filters together, and choice k for the k-th one in the list given to
    // the dialog.
    const Row Rows[] = {
        {0, {"a.obj", "b.OBJ", "C.png"}, "every filter; letter case ignored in the order and the extension"},
        {1, {"a.obj", "b.OBJ"}, "the first filter only"},
        {2, {"C.png"}, "the second filter only"},
    };
    for (const Row &r : Rows) {
        Reset();
        std::vector<int> Picked;
        g_Act = [&](FileBrowser *b, int Frame) {
            // The filter is chosen in one frame and the listing read two frames later, when the
            // rows have been made anew.
            if (Frame == 2) {
                b->ChooseFilter(r.Choice);
            } else if (Frame == 4) {
                EXPECT_EQ(Names(b->m_Files), r.Expected) << r.Why;
                // The sizes must agree before the loop indexes m_Rows. The assertion returns from
                // the script only, and the dialog then runs on to the frame limit.
                ASSERT_EQ(b->m_Rows.size(), r.Expected.size()) << r.Why;
                for (std::size_t i = 0; i < r.Expected.size(); i++) {
                    EXPECT_STREQ(b->m_Rows[i]->Text.cpchar(), r.Expected[i].c_str());
                }
                EXPECT_STREQ(b->ChoiceText(r.Choice).ToCharPtr(), r.Choice == 0 ? "*.obj; *.png"
                                                                  : r.Choice == 1 ? "*.obj"
                                                                                  : "*.png");
            } else if (Frame >= 5 && Frame < 5 + 5 * int(r.Expected.size())) {
                // A click where row i should be selects file i. The modal loop takes one event
                // a frame: the pointer moves, the button goes down and up, then the selection
                // is read.
                const int i = (Frame - 5) / 5, Phase = (Frame - 5) % 5;
                // Each file takes five frames. File 1 has frames 10 to 14: the pointer moves in
                // 10, the click is pushed in 11, and 14 reads the selection after the button went
                // down and up.
                if (Phase < 2) {
                    ClickRow(5 + 5 * i, Frame, b, i);
                } else if (Phase == 4) {
                    Picked.push_back(b->m_Selected);
                }
            } else if (Frame == 5 + 5 * int(r.Expected.size())) {
                ASSERT_TRUE(App->Shoot());
                Escape();
            }
        };
        // A marker no dialog would produce, so the check below can tell an untouched path from an
        // emptied one.
        cStr Path("untouched");
        // Blocks until the script above presses Escape. With three files that is frame 5 + 5 * 3 =
        // 20.
        EXPECT_FALSE(comms::cIO::LoadFileDialog("Open", List({"obj", "png"}), &Path, "Media", ""));
        std::vector<int> Expected;
        for (std::size_t i = 0; i < r.Expected.size(); i++) {
            Expected.push_back(int(i));
        }
        EXPECT_EQ(Picked, Expected) << r.Why;
        EXPECT_STREQ(Path.ToCharPtr(), "untouched") << "Escape cancels";
        App->Steps(2);
    }
}

TEST_F(FileBrowserScreen, AClickAndEnterHandTheCallerThePathCancelLeavesItAlone) {
    struct Row {
        // The text is more than a label: the script below searches it for the file name and for
        // the words that pick the answer, so changing the wording changes the test.
        const char *Action;
        bool Expected;
        std::string Path;
    };
    const Row Rows[] = {
        {"click b.OBJ, Enter", true, Dir.File("b.OBJ")},
        {"sub in the tree, click inner.obj, Enter", true, Dir.File("sub/inner.obj")},
        {"click C.png, the Cancel button", false, "untouched"},
        {"click a.obj, Escape", false, "untouched"},
        {"click C.png, again at once", true, Dir.File("C.png")},
    };
    for (const Row &r : Rows) {
        Reset();
        const std::string Action = r.Action;
        g_Act = [&](FileBrowser *b, int Frame) {
            if (Action.rfind("sub", 0) == 0) {
                if (Frame == 3 || Frame == 4) {
                    for (std::size_t i = 0; i < b->m_Tree.size(); i++) {
                        if (b->m_Tree[i].Path == cStr((Dir.Path() + "/sub/").c_str())) {
                            // Tree row i is drawn by sub-widget i of the tree pane, so the index
                            // found in m_Tree also finds the widget to click.
                            ClickWidget(3, Frame, b->m_TreePane->SubWidgets[int(i)]);
                        }
                    }
                } else if (Frame == 8) {
                    EXPECT_EQ(Names(b->m_Files), std::vector<std::string>{"inner.obj"});
                }
                if (Frame >= 8) {
                    // Clicks in frames 8 and 9, when the listing is already that of sub. Enter
                    // follows in 13, leaving time for the press and the release to be taken.
                    ClickRow(8, Frame, b, 0);
                }
                if (Frame == 13) {
                    Enter();
                }
                return;
            }
            // The name starts after "click ", six characters in, and ends before the comma: "click
            // b.OBJ, Enter" gives "b.OBJ".
            const std::string File = Action.substr(6, Action.find(',') - 6);
            if (Frame < 8) {
                ClickRow(3, Frame, b, b->m_Files.IndexOf(cStr(File.c_str())));
            } else if (Action.find("again") != std::string::npos && Frame == 8) {
                // A double click chooses the file: the second press as the system reports it.
                int x = 0, y = 0;
                RowPoint(b, b->m_Files.IndexOf(cStr(File.c_str())), x, y);
                // Built by hand because the click count must be 2, which is how SDL marks the
                // second press of a double click. The window's id makes it an event of the
                // program's own window.
                SDL_Event e = {};
                e.type = SDL_MOUSEBUTTONDOWN;
                e.button.windowID = SDL_GetWindowID(cMacMain_GetWindowRef());
                e.button.button = SDL_BUTTON_LEFT;
                e.button.state = SDL_PRESSED;
                e.button.clicks = 2;
                e.button.x = x, e.button.y = y;
                SDL_PushEvent(&e);
                App->MouseUp(x, y);
            }
            // Four frames after the click was pushed in frame 4, so the selection has reached the
            // name line before the answer is given.
            if (Frame == 8) {
                EXPECT_STREQ(b->m_Name.ToCharPtr(), File.c_str()) << "the click puts the name in the name line";
                if (Action.find("Enter") != std::string::npos) {
                    Enter();
                } else if (Action.find("Escape") != std::string::npos) {
                    Escape();
                }
            }
            if (Action.find("Cancel") != std::string::npos && Frame >= 8) {
                std::vector<FrameWidget *> Buttons;
                BaseWidget *Box = GlobalModalMsgBoxPtr;
                for (int i = 0; i < Box->SubWidgets.Count(); i++) {
                    FrameWidget *f = dynamic_cast<FrameWidget *>(Box->SubWidgets[i]);
                    // The buttons are told from the box's other parts by being raised frames that
                    // are not placed above the top edge. Exactly two must remain, and the second
                    // is Cancel.
                    if (f != nullptr && f->Flat == 0 && f->Y >= 0) {
                        Buttons.push_back(f);
                    }
                }
                ASSERT_EQ(Buttons.size(), 2u);
                ClickWidget(8, Frame, Buttons[1]);
            }
        };
        cStr Path("untouched");
        EXPECT_EQ(comms::cIO::LoadFileDialog("Open", List({"obj", "png"}), &Path, "Media", ""), r.Expected)
            << r.Action;
        EXPECT_STREQ(Path.ToCharPtr(), r.Path.c_str()) << r.Action;
        if (r.Expected) {
            EXPECT_STREQ(comms::cIO::GetFileDialogInitialFolder("Media").ToCharPtr(),
                         cStr(r.Path.c_str()).GetFilePath().ToCharPtr())
                << "the dialog remembers the folder of the choice";
        }
        // Far below the 200 frames after which Act ends the box itself, so a dialog that merely
        // ran out of time cannot pass for a cancelled one.
        EXPECT_LT(g_Frames, 40) << r.Action;
        App->Steps(2);
    }
}

TEST_F(FileBrowserScreen, SaveAddsTheDefaultExtensionAndFollowsTheFormatChoice) {
    // Gives the fbx format a file to list, since MakeFolder makes none.
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("old.fbx"), "x"));
    struct Row {
        int Format;     // -1: none picked
        const char *Name; // typed, when not null
        std::string Path;
        std::vector<std::string> Listed;
        const char *Why;
    };
    const Row Rows[] = {
        {-1, nullptr, Dir.File("scene.fbx"), {"old.fbx"}, "the default extension, whose format leads the menu"},
        {1, nullptr, Dir.File("scene.obj"), {"a.obj", "b.OBJ"}, "picking OBJ renames the file and lists obj files"},
        {-1, "nofolder/x", Dir.File("scene.fbx"), {"old.fbx"}, "a name in a missing folder is refused; the box stays"},
    };
    for (const Row &r : Rows) {
        Reset();
        g_Act = [&](FileBrowser *b, int Frame) {
            if (Frame == 2) {
                // The first showing starts with the name handed to the dialog. After a refusal the
                // box comes back with the refused name still in it, not with "scene".
                EXPECT_STREQ(b->m_Name.ToCharPtr(), g_Shown == 1 ? "scene" : r.Name) << r.Why;
                if (r.Format >= 0) {
                    // The default extension leads the menu, so the order here is fbx, obj and
                    // index 1 means OBJ, although the caller lists obj first.
                    b->ChooseFilter(r.Format);
                }
                if (r.Name != nullptr && g_Shown == 1) {
                    b->SetName(r.Name);
                }
                EXPECT_EQ(Names(b->m_Files), r.Listed) << r.Why;
            } else if (Frame == 4) {
                if (g_Shown == 2) {
                    // Replaces the refused name in the second showing, so that this Enter ends the
                    // dialog.
                    b->SetName("scene");
                }
                Enter();
            }
        };
        cStr Path("untouched");
        // The default extension is given with a dot and in capitals, and the path must still end
        // in plain ".fbx".
        EXPECT_TRUE(comms::cIO::SaveFileDialog("Save", List({"obj", "fbx"}), &Path, "Media", ".FBX", "scene")) << r.Why;
        EXPECT_STREQ(Path.ToCharPtr(), r.Path.c_str()) << r.Why;
        EXPECT_EQ(g_Shown, r.Name != nullptr ? 2 : 1) << r.Why;
        App->Steps(2);
    }
}

TEST_F(FileBrowserScreen, TheFormatIsPickedWithTheMouse) {
    // Kept outside the script, because it is found in frame 8 and needed again in frame 9, which
    // is a separate call.
    BaseWidget *Line = nullptr;
    g_Act = [&](FileBrowser *b, int Frame) {
        if (Frame <= 4) {
            // Opens the list with a real click in frames 3 and 4. Its line can be clicked only
            // once the list is visible, which frame 8 makes sure of.
            ClickWidget(3, Frame, b->m_Choice);
        } else if (Frame == 8) {
            ASSERT_TRUE(b->m_Choice->Frame->IsVisible()) << "a click opens the choice";
            ASSERT_EQ(b->m_Choice->GetElmCount(), 2);
            Line = b->m_Choice->Frame->SubWidgets[1];
            EXPECT_STREQ(static_cast<TextWidget *>(Line)->Text.cpchar(), "OBJ");
        }
        if (Frame >= 8 && Frame <= 9) {
            ClickWidget(8, Frame, Line);
        } else if (Frame == 14) {
            // Read five frames after the click on the line was pushed in frame 9. Filter, name and
            // listing must all have changed before Enter is sent.
            EXPECT_EQ(b->m_Filter, 1);
            EXPECT_STREQ(b->m_Name.ToCharPtr(), "scene.obj") << "the name takes the format's extension";
            EXPECT_STREQ(b->m_NameLine->Text.cpchar(), "scene.obj");
            EXPECT_EQ(Names(b->m_Files), (std::vector<std::string>{"a.obj", "b.OBJ"}));
            Enter();
        }
    };
    cStr Path("untouched");
    EXPECT_TRUE(comms::cIO::SaveFileDialog("Save", List({"obj", "fbx"}), &Path, "Media", "fbx", "scene"));
    EXPECT_STREQ(Path.ToCharPtr(), Dir.File("scene.obj").c_str());
}

// The engine's one-line text box, answered with g_Typed.
const char *g_Typed = "";
// Answers at once and returns true, so a click on the name line needs no typed keys.
bool TypeIn(int, int, cStr *Text) {
    *Text = cStr(g_Typed);
    return true;
}

TEST_F(FileBrowserScreen, ANameTypedInTheNameLineIsTaken) {
    struct Row {
        bool Save;
        const char *Typed;
        std::string Path;
        // -1 means that no row is selected. With obj files listed, a.obj is row 0 and b.OBJ row 1.
        int Selected;
        const char *Why;
    };
    const Row Rows[] = {
        {true, "model", Dir.File("model.fbx"), -1, "a new name gets the default extension"},
        {false, "b.OBJ", Dir.File("b.OBJ"), 1, "a listed name selects its row"},
    };
    // The text box is reached through a global function pointer, so the engine's own is kept and
    // put back at the end.
    bool (*Saved)(int, int, cStr *) = comms::cIO::s_InputString;
    comms::cIO::s_InputString = TypeIn;
    for (const Row &r : Rows) {
        Reset();
        g_Typed = r.Typed;
        g_Act = [&](FileBrowser *b, int Frame) {
            if (Frame <= 4) {
                ClickWidget(3, Frame, b->m_NameLine);
            } else if (Frame == 8) {
                // The line shows the name just as typed. For "model" the extension is missing here
                // and appears only in the path the dialog returns.
                EXPECT_STREQ(b->m_NameLine->Text.cpchar(), r.Typed) << r.Why;
                EXPECT_EQ(b->m_Selected, r.Selected) << r.Why;
                Enter();
            }
        };
        cStr Path("untouched");
        const bool Chosen = r.Save ? comms::cIO::SaveFileDialog("Save", List({"obj", "fbx"}), &Path, "Media", "fbx", "")
                                   : comms::cIO::LoadFileDialog("Open", List({"obj"}), &Path, "Media", "");
        EXPECT_TRUE(Chosen) << r.Why;
        EXPECT_STREQ(Path.ToCharPtr(), r.Path.c_str()) << r.Why;
        App->Steps(2);
    }
    comms::cIO::s_InputString = Saved;
}

} // namespace
