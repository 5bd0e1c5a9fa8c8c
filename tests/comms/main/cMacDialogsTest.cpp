/*
 * Checks the rules around the open and save dialogs without showing a window. The fixture installs
 * the hooks and points the front end at two functions that answer from static variables: a test
 * sets the answer, calls cIO or drives a dialog object after its Init, and then looks at the
 * returned path and at what the callbacks recorded. Those variables outlive a test, so the answer,
 * the picked format and the run count are reset before each one. The last test covers message
 * boxes, which reach the same front end through a callback of their own.
 */
#include "comms/core/cIO.h"
#include "comms/main/cMacDialogs.h"
#include "comms/platform/cInput.h"

#include <gtest/gtest.h>

#include <string>

using namespace comms;

namespace {

cList<cStr> List(std::initializer_list<const char *> Items) {
    cList<cStr> Result;
    for (const char *Item : Items) {
        Result.Add(cStr(Item));
    }
    return Result;
}

std::string Joined(const cList<cStr> &Items) {
    std::string Text;
    for (int i = 0; i < Items.Count(); i++) {
        // The comma goes before each item but the first, so a list of obj and png gives "obj,png"
        // and an empty item would still show as a gap.
        Text += std::string(i ? "," : "") + Items[i].ToCharPtr();
    }
    return Text;
}

// What the user does in the dialog.
std::string s_Answer;      // chosen path; empty cancels
int s_PickFormat = -1;     // format picked in the save dialog's menu before confirming
std::string s_SeenFolder;  // the folder the dialog opened in
std::string s_SeenName;    // the save dialog's name field after the pick
// Counts the dialogs that were really run, which tells a refusal before the dialog opens from one
// after it.
int s_Runs = 0;

// Plays the part of the user in the open dialog. Leaving Path and Chosen untouched is what a
// cancel looks like to the caller.
void AnswerOpen(cMacMain_OpenDialog *Dialog) {
    s_Runs++;
    s_SeenFolder = Dialog->InitialFolder.ToCharPtr();
    if (!s_Answer.empty()) {
        Dialog->Path = s_Answer.c_str();
        Dialog->Chosen = true;
    }
}

// The format is picked before the path is confirmed, as a user would do it, so the picked format
// can still decide the extension of the final path.
void AnswerSave(cMacMain_SaveDialog *Dialog) {
    s_Runs++;
    s_SeenFolder = Dialog->InitialFolder.ToCharPtr();
    if (s_PickFormat >= 0) {
        Dialog->PickFormat(s_PickFormat);
    }
    s_SeenName = Dialog->FileName.ToCharPtr();
    if (!s_Answer.empty()) {
        Dialog->Path = s_Answer.c_str();
        Dialog->Chosen = true;
    }
}

class DialogRules : public ::testing::Test {
protected:
    // The two callbacks are assigned after the hooks are installed, so the test's functions are
    // the ones in place when a dialog runs.
    void SetUp() override {
        cIO::Init();
        cMacDialogs_InstallHooks();
        cMacDialogs_UI::RunOpen = AnswerOpen;
        cMacDialogs_UI::RunSave = AnswerSave;
        s_Answer.clear();
        s_PickFormat = -1;
        s_Runs = 0;
    }
};

} // namespace

TEST_F(DialogRules, FiltersAreNormalised) {
    cMacMain_OpenDialog Open("", List({".OBJ", "", "Png"}), nullptr, nullptr);
    Open.Init();
    // The leading dot is gone, the letters are lower case and the empty entry is dropped, while
    // the order stays.
    EXPECT_EQ(Joined(Open.Filters), "obj,png");

    cMacMain_SaveDialog Save("", List({"obj", "fbx"}), ".FBX", "name", nullptr);
    Save.Init();
    EXPECT_EQ(Joined(Save.Filters), "fbx,obj"); // the default format leads the menu
    EXPECT_EQ(Joined(Save.FormatNames), "FBX,OBJ");
    EXPECT_EQ(Joined(Save.FormatSuffixes), ".fbx,.obj");
    // The default extension goes through the same clean-up as the filters, so ".FBX" is found as
    // "fbx" in the list and can move to the front.
    EXPECT_EQ(Save.DefaultExtension, cStr("fbx"));
}

TEST_F(DialogRules, OpenAcceptsListedExtensionsOnly) {
    const cList<cStr> Filters = List({"png", "jpg"});
    cStr Path("before");
    struct Row {
        const char *Answer;
        bool Chosen;
        const char *Why;
    } Rows[] = {
        {"/tmp/pics/X.PNG", true, "extension case ignored"},
        {"/tmp/pics/noextension", false, "no extension"},
        {"/tmp/pics/x.gif", false, "not listed"},
        {"", false, "cancelled"},
    };
    for (const Row &r : Rows) {
        s_Answer = r.Answer;
        // Set again for each row, since an accepted row overwrites it. A refused or cancelled
        // dialog must leave the caller's path as it was.
        Path = "before";
        EXPECT_EQ(cIO::LoadFileDialog("Open", Filters, &Path, "Pics", nullptr), r.Chosen) << r.Why;
        EXPECT_EQ(std::string(Path.ToCharPtr()), r.Chosen ? r.Answer : "before") << r.Why;
    }
}

TEST_F(DialogRules, SaveAddsOrSwapsTheExtension) {
    const cList<cStr> Filters = List({"obj", "fbx"});
    cStr Path;
    s_Answer = "/tmp/out/name";
    ASSERT_TRUE(cIO::SaveFileDialog("Save", Filters, &Path, "Models", ".FBX", nullptr));
    EXPECT_STREQ(Path.ToCharPtr(), "/tmp/out/name.fbx");

    // Without a default extension the first filter.
    ASSERT_TRUE(cIO::SaveFileDialog("Save", Filters, &Path, "Models", "", nullptr));
    EXPECT_STREQ(Path.ToCharPtr(), "/tmp/out/name.obj");
    // The name already ends in a listed extension. It is kept with its capitals, even though the
    // default here is obj.
    s_Answer = "/tmp/out/name.FBX";
    ASSERT_TRUE(cIO::SaveFileDialog("Save", Filters, &Path, "Models", "obj", nullptr));
    EXPECT_STREQ(Path.ToCharPtr(), "/tmp/out/name.FBX");

    // Picking OBJ in the menu turns the name's ".fbx" into ".obj"; a name without a listed
    // suffix gets it appended.
    cMacMain_SaveDialog Dialog("", Filters, "fbx", "model.fbx", nullptr);
    Dialog.Init();
    // The index counts in the dialog's own list after Init. The default fbx leads there, so 1
    // means obj, although obj comes first in Filters.
    Dialog.PickFormat(1);
    EXPECT_EQ(Dialog.FileName, cStr("model.obj"));
    EXPECT_EQ(Dialog.CurrentFormat, 1);
    Dialog.FileName = "plain";
    Dialog.PickFormat(0);
    EXPECT_EQ(Dialog.FileName, cStr("plain.fbx"));
    // An empty name stays empty: typing after the pick must not run into a bare ".fbx".
    Dialog.FileName = "";
    Dialog.PickFormat(1);
    EXPECT_EQ(Dialog.FileName, cStr(""));

    // A name typed after the pick gets the picked format's extension, appended after any dot
    // of its own.
    struct Row {
        const char *Answer;
        // Index in the menu, which starts with the default fbx: 0 is fbx and 1 is obj. With -1
        // nothing is picked and the default applies.
        int Picked;
        const char *Path;
    } Rows[] = {
        {"/tmp/out/tex1", 1, "/tmp/out/tex1.obj"},
        {"/tmp/out/tex1", -1, "/tmp/out/tex1.fbx"},
        {"/tmp/out/v1.2", 1, "/tmp/out/v1.2.obj"},
        {"/tmp/out/x.", 0, "/tmp/out/x.fbx"},
    };
    // The ".2" of "v1.2" is not a listed extension, so it stays and ".obj" follows it. A name
    // ending in a dot gets no second one: "x." becomes "x.fbx".
    for (const Row &r : Rows) {
        s_Answer = r.Answer;
        s_PickFormat = r.Picked;
        ASSERT_TRUE(cIO::SaveFileDialog("Save", Filters, &Path, "Models", "fbx", nullptr));
        EXPECT_STREQ(Path.ToCharPtr(), r.Path) << r.Answer << " " << r.Picked;
    }
    s_PickFormat = -1;
}

TEST_F(DialogRules, NoFiltersAnswerFalseAtOnce) {
    // A valid answer is ready, so if a dialog did run, the calls below would succeed and the test
    // would notice.
    s_Answer = "/tmp/a.obj";
    cStr Path("kept");
    EXPECT_FALSE(cIO::LoadFileDialog("", List({}), &Path, "K", nullptr));
    // An empty entry and a lone dot both clean up to nothing, so this list counts as empty too.
    EXPECT_FALSE(cIO::SaveFileDialog("", List({"", "."}), &Path, "K", "obj", nullptr));
    EXPECT_EQ(s_Runs, 0);
    EXPECT_EQ(Path, cStr("kept"));
    cMacMain_OpenDialog Dialog("", List({}), nullptr, nullptr);
    Dialog.Init();
    // Run refuses by itself as well when the dialog has no filters, with this code as its result.
    EXPECT_EQ(Dialog.Run(), -50);
}

TEST_F(DialogRules, QueuedInputIsFreed) {
    // The test never deletes these events, so they belong to the queue once they are added. Both a
    // cancelled and a confirmed dialog must leave the queue empty, which keeps old input from
    // reaching the program afterwards.
    cInput::AddEvent(new cInput::Event);
    cInput::AddEvent(new cInput::Event);
    s_Answer = "";
    cStr Path;
    EXPECT_FALSE(cIO::LoadFileDialog("", List({"obj"}), &Path, "K", nullptr));
    EXPECT_EQ(cInput::GetEvents().Count(), 0);
    cInput::AddEvent(new cInput::Event);
    s_Answer = "/tmp/a.obj";
    EXPECT_TRUE(cIO::SaveFileDialog("", List({"obj"}), &Path, "K", "obj", nullptr));
    EXPECT_EQ(cInput::GetEvents().Count(), 0);
}

TEST_F(DialogRules, FolderKeyRemembersTheChosenFolder) {
    cStr Path;
    s_Answer = "/tmp/media/files/a.obj";
    ASSERT_TRUE(cIO::LoadFileDialog("", List({"obj"}), &Path, "Media", nullptr));
    // The file name is cut off and the slash at the end stays. Keys are case sensitive, so "media"
    // has no entry.
    EXPECT_EQ(cIO::GetFileDialogInitialFolder("Media"), cStr("/tmp/media/files/"));
    EXPECT_FALSE(cIO::GetFileDialogPrefExists("media"));
    s_Answer = "";
    // The answer is a cancel, so the result does not matter here; what counts is the folder that
    // the dialog was opened in.
    cIO::LoadFileDialog("", List({"obj"}), &Path, "Media", nullptr);
    EXPECT_EQ(s_SeenFolder, "/tmp/media/files/");
    // A key without an entry falls back to the default source folder.
    cIO::LoadFileDialog("", List({"obj"}), &Path, "media", nullptr);
    EXPECT_EQ(s_SeenFolder, std::string(cIO::GetDefaultSourceFolder().ToCharPtr()));
}

TEST(MessageBoxAlerts, GoThroughTheFrontEnd) {
    // Has to come before the assignment below, because it needs the callback to be unset.
    EXPECT_FALSE(cMessageBox::YesNo("Title", "Question")); // no front end: No
    cMacDialogs_UI::AlertYesNo = [](const char *Title, const char *Text) {
        return std::string(Title) == "T" && std::string(Text) == "Q";
    };
    EXPECT_TRUE(cMessageBox::YesNo("T", "Q"));
    // Has no answer to check; the call only has to return with nothing but the yes/no callback
    // assigned here.
    cMessageBox::Ok("T", "Q");
}
