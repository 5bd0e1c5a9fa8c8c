// Sorted file and folder lists on a temporary tree (masks, links, recursion) and the text
// table comparison written to "changes.txt".
#include "app/ui/FileLists.h"

#include "app/ui/Languages.h"
#include "app/ui/TextManager.h"
#include "app/ui/UiHooks.h"
#include "comms/core/cIO.h"

#include "tests/app/ui/UiTestData.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using pelmtest::WriteTable;

// The languages list their files this way once the program has started.
TEST(FileLists, StartUpGivesTheLanguagesTheSortedFileList) {
    AppUi_InstallHooks();
    EXPECT_EQ(LanguageHooks::CreateSortedFileList, &CreateSortedFileList);
}

// root: files of mixed case, a name ending in "obj" without a dot, two folders, a link back
// to root and, below alpha, a link to its parent: both loops.
class FileListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *f : {"b.OBJ", "a.obj", "C.txt", "d.Png", "noext", "meshobj", "Zeta/z1.obj", "alpha/a2.obj",
                              "alpha/sub/deep.obj", "alpha/sub/note.txt"}) {
            fs::create_directories(fs::path(Dir.File(f)).parent_path());
            ASSERT_TRUE(pelmtest::WriteFile(Dir.File(f), "x"));
        }
        fs::create_directory_symlink(Dir.Path(), Dir.File("loop"));
        fs::create_directory_symlink("..", Dir.File("alpha/up"));
    }
    // The entries after "<root>/", so that rows read short.
    std::vector<std::string> Names(ClassArray<_str> &Out) {
        std::vector<std::string> v;
        for (int i = 0; i < Out.Count(); i++) {
            std::string s = Out[i]->cpchar();
            v.push_back(s.rfind(Dir.Path() + "/", 0) == 0 ? s.substr(Dir.Path().size() + 1) : s);
        }
        return v;
    }
    pelmtest::TempDir Dir;
};

using List = std::vector<std::string>;

TEST_F(FileListsTest, FoldersAreSortedIgnoringCaseAndLinksAreNotFolders) {
    ClassArray<_str> Out;
    CreateSortedFoldersList(Dir.Path().c_str(), Out);
    EXPECT_EQ(Names(Out), (List{"alpha", "Zeta"}));
}

TEST_F(FileListsTest, FileMasks) {
    struct Row {
        const char *Mask;
        List Expected;
        const char *Why;
    };
    const Row Rows[] = {
        {"*.*", {"a.obj", "b.OBJ", "C.txt", "d.Png", "loop", "meshobj", "noext"}, "every file; a link is a file"},
        {"*.obj", {"a.obj", "b.OBJ"}, "letter case ignored; \"meshobj\" has no \".obj\""},
        {"*.OBJ", {"a.obj", "b.OBJ"}, "an upper-case mask lists lower-case extensions"},
        {"*.png", {"d.Png"}, ""},
        {"*obj", {"a.obj", "b.OBJ", "meshobj"}, "the mask less its first character ends the name"},
        {"*.xyz", {}, "nothing matches"},
        {"", {}, "an empty mask matches nothing"},
        {nullptr, {}, "nor does a null one"},
    };
    for (const Row &r : Rows) {
        ClassArray<_str> Out;
        CreateSortedFileList(Dir.Path().c_str(), r.Mask, Out);
        EXPECT_EQ(Names(Out), r.Expected) << (r.Mask ? r.Mask : "null") << ": " << r.Why;
    }
}

TEST_F(FileListsTest, ListsAppendToWhatTheArrayHolds) {
    ClassArray<_str> Out;
    Out.Add(new _str("kept"));
    CreateSortedFileList(Dir.File("Zeta").c_str(), "*.*", Out);
    CreateSortedFoldersList(Dir.File("alpha").c_str(), Out);
    EXPECT_EQ(Names(Out), (List{"kept", "Zeta/z1.obj", "alpha/sub"}));
}

TEST_F(FileListsTest, MissingFoldersListNothing) {
    ClassArray<_str> Out;
    CreateSortedFoldersList(Dir.File("missing").c_str(), Out);
    CreateSortedFileList(Dir.File("missing").c_str(), "*.*", Out);
    CreateRecurrentSortedFileList(Dir.File("missing").c_str(), "*.*", Out);
    CreateSortedFileList(Dir.File("a.obj").c_str(), "*.*", Out);
    EXPECT_EQ(Out.Count(), 0);
}

// Own files first, then each sub-folder in sorted order, depth first; the two link loops are
// listed as files and never entered, so the walk ends.
TEST_F(FileListsTest, RecursiveListWalksDepthFirstAndNeverEntersLinks) {
    ClassArray<_str> Obj, All;
    CreateRecurrentSortedFileList(Dir.Path().c_str(), "*.OBJ", Obj);
    EXPECT_EQ(Names(Obj), (List{"a.obj", "b.OBJ", "alpha/a2.obj", "alpha/sub/deep.obj", "Zeta/z1.obj"}));
    CreateRecurrentSortedFileList(Dir.Path().c_str(), "*.*", All);
    EXPECT_EQ(Names(All), (List{"a.obj", "b.OBJ", "C.txt", "d.Png", "loop", "meshobj", "noext", "alpha/a2.obj",
                                "alpha/up", "alpha/sub/deep.obj", "alpha/sub/note.txt", "Zeta/z1.obj"}));
}

// "changes.txt" lands in the write folder, as every save below the data folder does.
class CompareFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        comms::cIO::Init();
        comms::cIO::SetDefaultSourceWriteFolder(Write.Path().c_str());
        _get_cmemb(static_cast<TextItem *>(nullptr), "TextItem");
    }
    void TearDown() override { comms::cIO::SetDefaultSourceWriteFolder(nullptr); }
    pelmtest::TempDir Dir, Write;
};

TEST_F(CompareFilesTest, WritesOnlyChangedTexts) {
    const std::string Old = Dir.File("old.xml"), New = Dir.File("new.xml");
    WriteTable(Old, {{"SAME", "Same"}, {"CHANGED", "Before"}, {"GONE", "Only old"}, {"DUP", "One"},
                     {"MULTI", "line 1\nline 2"}});
    WriteTable(New, {{"ADDED", "Only new"}, {"DUP", "Two"}, {"DUP", "One"}, {"CHANGED", "After"}, {"SAME", "Same"},
                     {"MULTI", "line 1"}});
    ASSERT_TRUE(CompareFiles(Old.c_str(), New.c_str()));
    // Old order; the first new entry of an ID decides; gone and added entries are not reported.
    EXPECT_EQ(pelmtest::ReadFile(Write.File("changes.txt")),
              "ID : CHANGED\nOLD: Before\nNEW: After\n\n"
              "ID : DUP\nOLD: One\nNEW: Two\n\n"
              "ID : MULTI\nOLD: line 1\nline 2\nNEW: line 1\n\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(Write.Path()), fs::directory_iterator()), 1)
        << "no temporary file is left beside it";
}

TEST_F(CompareFilesTest, NoChangesLeaveAnEmptyFile) {
    const std::string Old = Dir.File("old.xml");
    WriteTable(Old, {{"A", "a"}});
    ASSERT_TRUE(pelmtest::WriteFile(Write.File("changes.txt"), "earlier"));
    EXPECT_TRUE(CompareFiles(Old.c_str(), Old.c_str()));
    EXPECT_EQ(pelmtest::ReadFile(Write.File("changes.txt")), "");
}

TEST_F(CompareFilesTest, NothingIsWrittenWithoutOldTexts) {
    const std::string Empty = Dir.File("empty.xml"), New = Dir.File("new.xml"), Bad = Dir.File("bad.xml");
    WriteTable(Empty, {});
    WriteTable(New, {{"A", "a"}});
    ASSERT_TRUE(pelmtest::WriteFile(Bad, "<ClassArray.TextItem><TextItem><ID>A"));
    ASSERT_TRUE(pelmtest::WriteFile(Write.File("changes.txt"), "earlier"));
    for (const std::string &Old : {Empty, Dir.File("missing.xml"), Bad}) {
        EXPECT_FALSE(CompareFiles(Old.c_str(), New.c_str())) << Old;
    }
    EXPECT_FALSE(CompareFiles(nullptr, New.c_str()));
    EXPECT_EQ(pelmtest::ReadFile(Write.File("changes.txt")), "earlier");
}

} // namespace
