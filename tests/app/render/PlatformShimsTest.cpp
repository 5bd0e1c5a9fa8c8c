#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "comms/main/cMacDialogs.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

using namespace comms;

namespace {

// False for a missing path as well as for a regular file, so the tests can use it to show that a
// folder was not created.
bool IsFolder(const std::string &Path) {
    struct stat Info;
    return stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

// Records the box and answers a preset button.
struct BoxAnswer {
    // The message box hook is a plain function pointer without a context argument, so the answer
    // and the recorded values have to be static.
    static int Button;
    static std::string Text, Caption;
    static std::string Buttons;
    static int Icon;
    static int Show(const char *Text, const char *Caption, const char *const *List, int Count, int Kind) {
        Icon = Kind;
        // The parameters hide the static members of the same name, so these two need the class
        // name in front.
        BoxAnswer::Text = Text;
        BoxAnswer::Caption = Caption;
        Buttons.clear();
        for (int i = 0; i < Count; i++) {
            // Captions are joined with commas, so two buttons read "Yes,No" and one reads "Ok".
            Buttons += std::string(i ? "," : "") + List[i];
        }
        return Button;
    }
};
int BoxAnswer::Button = 1, BoxAnswer::Icon = -1;
std::string BoxAnswer::Text, BoxAnswer::Caption, BoxAnswer::Buttons;

// A file below the default folder, its write-folder twin, both removed at the end.
class WriteFolderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        cIO::Init();
        // The process ID keeps test runs that share the default folder from colliding; mkdir fails
        // if the name is already taken.
        m_Name = "shimtest_" + std::to_string(getpid());
        m_Default = std::string(cIO::GetDefaultSourceFolder().ToCharPtr()) + "/" + m_Name;
        ASSERT_EQ(mkdir(m_Default.c_str(), 0700), 0);
        cIO::SetDefaultSourceWriteFolder(m_Write.Path().c_str());
    }
    void TearDown() override {
        // The redirection is global, so it is switched off before the folder is removed and
        // doesn't reach later tests.
        cIO::SetDefaultSourceWriteFolder(nullptr);
        cIO::RemoveFolder(m_Default.c_str(), true);
    }
    std::string m_Name, m_Default;
    pelmtest::TempDir m_Write;
};

} // namespace

TEST(FileDialogs, FiltersDefaultExtensionAndName) {
    OpenFileDialog Dialog;
    // Semicolon, comma and blank all separate patterns, and "*." is stripped from each, which
    // leaves a, b and c.
    Dialog.AddFilter("Images", "*.a;*.b, *.c");
    ASSERT_EQ(Dialog.Extensions.Count(), 3);
    EXPECT_EQ(Dialog.Extensions[0], cStr("a"));
    EXPECT_EQ(Dialog.Extensions[1], cStr("b"));
    EXPECT_EQ(Dialog.Extensions[2], cStr("c"));
    Dialog.SetDefaultExtension("*.obj");
    EXPECT_EQ(Dialog.DefaultExtension, cStr("obj"));
    Dialog.SetDefaultName(nullptr);
    EXPECT_STREQ(Dialog.GetFilePath(), "");

    // Without a platform dialog nothing is chosen; the key is the extensions joined and the
    // default name's folder is remembered under it.
    Dialog.SetDefaultName("/tmp/start/");
    EXPECT_FALSE(Dialog.Show());
    EXPECT_EQ(Dialog.Key, cStr("abc"));
    EXPECT_TRUE(cIO::GetFileDialogPrefExists("abc"));
    EXPECT_STREQ(Dialog.GetFilePath(), "/tmp/start/");
    BasicFileDialog Base;
    EXPECT_FALSE(Base.Show());
}

namespace {
cStr s_Chosen;
std::string s_SeenKey, s_SeenDefault;
// Takes the place of the platform's save dialog: it notes the key and extension it was given and
// always answers with s_Chosen.
bool ChooseForSave(const char *, const cList<cStr> &, cStr *Path, const char *Name, const char *DefaultExtension,
                   const char *) {
    s_SeenKey = Name;
    s_SeenDefault = DefaultExtension;
    *Path = s_Chosen;
    return true;
}
} // namespace

TEST_F(WriteFolderFixture, SaveDialogWarnsAboutRedirection) {
    cIO::s_SaveFileDialog = ChooseForSave;
    IRS_Services::ShowModalMessageBox = BoxAnswer::Show;
    SaveFileDialog Dialog;
    Dialog.AddFilter("", "obj fbx");
    Dialog.SetDefaultExtension(".fbx");
    s_Chosen = (m_Default + "/model.obj").c_str();
    ASSERT_TRUE(Dialog.Show());
    // "obj fbx" is split at the blank and joined again without a separator to form the key.
    EXPECT_EQ(s_SeenKey, "objfbx");
    EXPECT_EQ(s_SeenDefault, "fbx");
    EXPECT_EQ(Dialog.FilePath, s_Chosen);
    EXPECT_EQ(BoxAnswer::Caption, " ");
    EXPECT_EQ(BoxAnswer::Buttons, "Ok");
    // The box names the chosen path and its twin: the part below the default folder is kept and
    // put under the write folder.
    EXPECT_EQ(BoxAnswer::Text, "ATTEMPT_TO_WRITE\n" + m_Default + "/model.obj\nWILL_BE_ACTUALLY_WRITTEN_TO\n" +
                                   m_Write.Path() + "/" + m_Name + "/model.obj");

    // Outside the data folder no box.
    BoxAnswer::Caption = "none";
    // This path is already in the write folder, so nothing is redirected. The caption preset to
    // "none" would be overwritten if a box appeared.
    s_Chosen = (m_Write.Path() + "/x.obj").c_str();
    ASSERT_TRUE(Dialog.Show());
    EXPECT_EQ(BoxAnswer::Caption, "none");
}

TEST_F(WriteFolderFixture, OpenFilePrefersTheWriteFolderCopyAndWritesThere) {
    const std::string Data = m_Default + "/data.bin";
    ASSERT_TRUE(pelmtest::WriteFile(Data, "default"));
    FILE *File = OpenFILE(Data.c_str(), "rb");
    ASSERT_NE(File, nullptr);
    char Buffer[16] = {};
    EXPECT_EQ(fread(Buffer, 1, sizeof Buffer - 1, File), 7u);
    EXPECT_STREQ(Buffer, "default");
    // OFList holds the files opened through the shim, so it has one entry until CloseFILE removes
    // it.
    EXPECT_EQ(OFList.Count(), 1);
    EXPECT_EQ(CloseFILE(File), 0);
    EXPECT_EQ(OFList.Count(), 0);

    // Writing creates the folders in the write folder.
    const std::string Deep = m_Default + "/new/deeper/data.bin";
    File = OpenFILE(Deep.c_str(), "w");
    ASSERT_NE(File, nullptr);
    fputs("written", File);
    CloseFILE(File);
    const std::string Twin = m_Write.Path() + "/" + m_Name + "/new/deeper/data.bin";
    EXPECT_EQ(pelmtest::ReadFile(Twin), "written");
    // The missing folders were made only on the write side; the default folder must stay as it
    // was.
    EXPECT_FALSE(IsFolder(m_Default + "/new"));

    // Now both exist: reading takes the write-folder copy.
    ASSERT_TRUE(pelmtest::WriteFile(m_Write.Path() + "/" + m_Name + "/data.bin", "user"));
    File = OpenFILE(Data.c_str(), "rb");
    ASSERT_NE(File, nullptr);
    // The terminator is needed because the buffer still holds "default": the 4 bytes of "user"
    // alone would leave "userult".
    Buffer[fread(Buffer, 1, sizeof Buffer - 1, File)] = 0;
    EXPECT_STREQ(Buffer, "user");
    CloseFILE(File);

    // A file found in neither folder gives null and adds no entry to the list.
    EXPECT_EQ(OpenFILE((m_Default + "/missing.bin").c_str(), "rb"), nullptr);
    EXPECT_EQ(OFList.Count(), 0);
    EXPECT_EQ(CloseFILE(nullptr), 0);
}

TEST(FileShims, CopyFileFromMissingSourceKeepsTheDestination) {
    pelmtest::TempDir Dir;
    const std::string Dest = Dir.File("dest.bin");
    // The explicit length of 7 keeps the zero byte inside the text, so the comparison covers the
    // bytes after it too.
    ASSERT_TRUE(pelmtest::WriteFile(Dest, std::string("keep\0me", 7)));
    EXPECT_FALSE(CopyFile(Dir.File("missing.bin").c_str(), Dest.c_str(), false));
    EXPECT_EQ(pelmtest::ReadFile(Dest), std::string("keep\0me", 7));

    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("src.bin"), "new bytes"));
    EXPECT_TRUE(CopyFile(Dir.File("src.bin").c_str(), Dest.c_str(), false));
    EXPECT_EQ(pelmtest::ReadFile(Dest), "new bytes");

    // The last part of the path is taken as a file name: only a and a/b are created, which leaves
    // c.txt free for the copy below.
    ASSERT_TRUE(CreateDirectory(Dir.File("a/b/c.txt").c_str(), 0));
    EXPECT_TRUE(IsFolder(Dir.File("a/b")));
    EXPECT_FALSE(IsFolder(Dir.File("a/b/c.txt")));
    EXPECT_TRUE(__copyfile(Dir.File("src.bin").c_str(), Dir.File("a/b/c.txt").c_str(), false));
    EXPECT_EQ(pelmtest::ReadFile(Dir.File("a/b/c.txt")), "new bytes");

    EXPECT_TRUE(CheckPathAvailability(Dir.Path().c_str()));
    EXPECT_EQ(pelmtest::ReadFile(Dir.File("testfile.test")), "");
    // A regular file is no folder to create a file in.
    EXPECT_FALSE(CheckPathAvailability(Dest.c_str()));
}

TEST(FileShims, SafeUserFolderKeepsLongPathsWhole) {
    pelmtest::TempDir Dir;
    // Set before the first call, because that call fixes the base folder for the rest of the
    // process.
    cMain_WorkPath = Dir.Path().c_str();
    std::string Long;
    while (Long.size() < 2000) {
        Long += "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopq/";
    }
    // Cut to exactly 2000 characters plus a slash, long enough to show up any shorter fixed-size
    // buffer.
    Long.resize(2000);
    Long += "/";
    const std::string Expected = Dir.Path() + "/" + Long;
    EXPECT_EQ(std::string(GetSafeUserFolder(Long.c_str())), Expected);
    EXPECT_EQ(std::string(GetSafeFolder("sub/")), Dir.Path() + "/sub/");
    EXPECT_TRUE(IsFolder(Dir.File("sub")));

    // The base stays as fixed by the first call.
    cMain_WorkPath = "/elsewhere";
    EXPECT_EQ(std::string(GetSafeUserFolder("x.txt")), Dir.Path() + "/x.txt");

    // Drive starts with text so that the check shows it is cleared and not just left alone.
    cStr Drive("x"), Folder, Name, Extension;
    _splitpath((Expected + "file.name.ext").c_str(), &Drive, &Folder, &Name, &Extension);
    EXPECT_TRUE(Drive.IsEmpty());
    EXPECT_EQ(std::string(Folder.ToCharPtr()), Expected);
    // The name ends at the first dot and the extension starts at the last one, so "name" from
    // "file.name.ext" appears in neither.
    EXPECT_EQ(Name, cStr("file"));
    EXPECT_EQ(Extension, cStr(".ext"));
    // Null is accepted for parts the caller doesn't want. A name without a dot gives "." as its
    // extension, not an empty string.
    _splitpath("/a/noext", nullptr, nullptr, &Name, &Extension);
    EXPECT_EQ(Name, cStr("noext"));
    EXPECT_EQ(Extension, cStr("."));
}

TEST(FileShims, SafeUserFolder2UnderTheHomeFolder) {
    pelmtest::TempDir Home;
    // HOME is redirected before the call, so the folders are created in the temporary folder and
    // not in the user's own.
    setenv("HOME", Home.Path().c_str(), 1);
    EXPECT_EQ(std::string(GetSafeUserFolder2("Presets/")), Home.Path() + "/PelmoraV3/Presets/");
    EXPECT_TRUE(IsFolder(Home.File("PelmoraV3/Presets")));
}

TEST(TextShims, ComparisonsAndCase) {
    EXPECT_EQ(stricmp("ABC", "abc"), 0);
    // The comparisons return exactly -1, 0 or 1, not just a value of the right sign.
    EXPECT_EQ(_stricmp("abd", "ABC"), 1);
    EXPECT_EQ(stricmp("ab", "abc"), -1);
    EXPECT_EQ(strnicmp("abcX", "ABCy", 3), 0);
    // An array, because the text is changed in place. The byte \xfc is outside ASCII and has to
    // pass through both conversions unchanged.
    char Text[] = "MiXed \xfc 1";
    EXPECT_STREQ(strupr(Text), "MIXED \xfc 1");
    EXPECT_STREQ(strlwr(Text), "mixed \xfc 1");
    EXPECT_EQ(_heapchk(), 0);
    EXPECT_TRUE(g_EmptyString.IsEmpty());
}

// The box shown before any UI installs its own (constant-initialised, so read before any test).
int (*const s_DefaultBox)(const char *, const char *, const char *const *, int, int) = IRS_Services::ShowModalMessageBox;

TEST(MessageBoxes, DefaultIsTheEngineAlert) {
    // Static, so that the lambdas below can use them without a capture and still convert to
    // function pointers.
    static std::string Seen;
    static bool Yes = false;
    void (*OldOk)(const char *, const char *) = cMacDialogs_UI::AlertOk;
    bool (*OldYesNo)(const char *, const char *) = cMacDialogs_UI::AlertYesNo;
    cMacDialogs_UI::AlertOk = [](const char *Title, const char *Text) { Seen = std::string("ok ") + Title + "|" + Text; };
    cMacDialogs_UI::AlertYesNo = [](const char *Title, const char *Text) {
        Seen = std::string("yesno ") + Title + "|" + Text;
        return Yes;
    };
    // Other tests leave their own box in this hook, so the default saved at start-up is put back
    // first.
    IRS_Services::ShowModalMessageBox = s_DefaultBox;
    PlatformShims_InstallHooks();
    EXPECT_EQ(ShowMessageBox("text", "caption", 0), 1);
    EXPECT_EQ(Seen, "ok caption|text");
    EXPECT_EQ(ShowMessageBox("sure?", "ask", 8), 4) << "No";
    EXPECT_EQ(Seen, "yesno ask|sure?");
    Yes = true;
    EXPECT_EQ(ShowMessageBox("sure?", "ask", 8), 8) << "Yes";
    // With two buttons the default box asks a yes/no question: Yes stands for the first button,
    // here Ok with code 1.
    EXPECT_EQ(ShowMessageBox("go?", "ask", 2), 1) << "the first button of two";
    cMacDialogs_UI::AlertOk = OldOk;
    cMacDialogs_UI::AlertYesNo = OldYesNo;
}

TEST(MessageBoxes, FlagsChooseButtonsAndCodes) {
    IRS_Services::ShowModalMessageBox = BoxAnswer::Show;
    PlatformShims_InstallHooks();
    // Button is the 1-based answer of the box and Code the value the caller gets. Flag 2 selects
    // Ok and Cancel with codes 1 and 2, flag 8 selects Yes and No with codes 8 and 4, and neither
    // gives a single Ok. The rows show icon 2 for flags 1, 4 and 32: 12 is 8 + 4 and gets the
    // icon, while 10 is 8 + 2 and doesn't.
    struct Row {
        int Flags, Button, Code;
        const char *Buttons;
        int Icon;
        const char *Why;
    } Rows[] = {
        {0, 1, 1, "Ok", 0, "plain box"},
        {12, 1, 8, "Yes,No", 2, "first of Yes/No is Yes"},
        {12, 2, 4, "Yes,No", 2, "second is No"},
        {3, 1, 1, "Ok,Cancel", 2, "OK"},
        {3, 2, 2, "Ok,Cancel", 2, "Cancel"},
        {10, 2, 2, "Ok,Cancel", 0, "flag 2 wins over 8"},
        {8, 0, 4, "Yes,No", 0, "no button chosen gives the last code"},
        {8, 7, 4, "Yes,No", 0, "out of range gives the last code"},
        {32, 1, 1, "Ok", 2, "the question flag shows the icon"},
    };
    for (const Row &r : Rows) {
        BoxAnswer::Button = r.Button;
        EXPECT_EQ(ShowMessageBox("text", "caption", r.Flags), r.Code) << r.Why;
        EXPECT_EQ(BoxAnswer::Buttons, r.Buttons) << r.Why;
        EXPECT_EQ(BoxAnswer::Icon, r.Icon) << r.Why;
        // The core library's hook has to give the same code, which shows that
        // PlatformShims_InstallHooks connected it to the same function.
        EXPECT_EQ(cCoreHooks::ShowMessageBox("text", "caption", r.Flags), r.Code) << r.Why << " (core hook)";
        EXPECT_EQ(BoxAnswer::Text, "text");
        EXPECT_EQ(BoxAnswer::Caption, "caption");
    }
}

namespace {
std::string s_Ran;
bool RecordExec(const char *Path, const char *Argument, bool) {
    // A null argument is noted as "-", since adding a null pointer to a string is undefined.
    s_Ran = std::string("exec ") + Path + " " + (Argument ? Argument : "-");
    return true;
}
bool RecordExplore(const char *Path) {
    s_Ran = std::string("explore ") + Path;
    return true;
}
std::string s_Ok;
void RecordOk(const char *Title, const char *Text) { s_Ok = std::string(Title) + "|" + Text; }
} // namespace

TEST(PlatformShims, ExecuteCommandAndMessageBox) {
    PlatformShims_Services::Exec = RecordExec;
    PlatformShims_Services::Explore = RecordExplore;
    EXPECT_TRUE(ExecuteCommand("open", "/tmp/x.txt", "arg"));
    EXPECT_EQ(s_Ran, "exec /tmp/x.txt arg");
    EXPECT_TRUE(ExecuteCommand("explore", "/tmp", nullptr));
    EXPECT_EQ(s_Ran, "explore /tmp");
    // Emptied first, so the last check proves that an unknown or null verb launched nothing.
    s_Ran.clear();
    EXPECT_FALSE(ExecuteCommand("print", "/tmp/x.txt", nullptr));
    EXPECT_FALSE(ExecuteCommand(nullptr, "/tmp/x.txt", nullptr));
    EXPECT_EQ(s_Ran, "");

    cMacDialogs_UI::AlertOk = RecordOk;
    // The text comes before the caption here, while the alert takes the title first, so the
    // recorded string shows that the two were swapped.
    EXPECT_EQ(MessageBox(nullptr, "the text", "the caption", 123), 0);
    EXPECT_EQ(s_Ok, "the caption|the text");
    // Both sets of hooks go back to their defaults, so the recorders don't stay installed for
    // later tests.
    PlatformShims_Services::ResetAll();
    cMacDialogs_UI::ResetAll();
}
