// Languages: the listed files under their display keys, and selecting one: the current table
// replaced, texts and encoding switched, English behind it, bad indices ignored.
#include "app/ui/Languages.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_Listed;
int g_Listings = 0;
// Takes the place of the folder search through LanguageHooks, so it must keep the hook's
// signature. The strings are made with new and left to Out; nothing here deletes them.
void ListTestFiles(const char *, const char *Mask, ClassArray<_str> &Out, bool) {
    g_Listings++;
    EXPECT_STREQ(Mask, "*.xml");
    for (const std::string &f : g_Listed) {
        Out.Add(new _str(f.c_str()));
    }
}

// Writes a text table as XML, one TextItem for each pair. Ids and texts go in unescaped, so they
// must not contain '<' or '&'. An empty list leaves just the outer element.
std::string Table(std::initializer_list<std::pair<const char *, const char *>> Items) {
    std::string s = "<ClassArray.TextItem>\n";
    for (const auto &i : Items) {
        s += std::string(" <TextItem>\n  <ID>") + i.first + "</ID>\n  <Text>" + i.second + "</Text>\n </TextItem>\n";
    }
    return s + "</ClassArray.TextItem>\n";
}

class LanguagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TextItem is registered with the reflection before any table of such items is loaded.
        TextItem Register;
        Register.RegisterMembers();
        reg_class(&Register, nullptr);
        Current = Dir.File("text.xml");
        English = Dir.File("English.xml");
        // The file names matter: the display keys DEUTSCH.XML and RUSSIAN.XML are made from them,
        // and their mixed case shows the change to capitals.
        German = Dir.File("Deutsch.xml");
        Russian = Dir.File("russian.xml");
        ASSERT_TRUE(pelmtest::WriteFile(English, Table({{"ENCODING", "UTF8"}, {"HELLO", "Hello"}, {"ONLY_EN", "Only"}})));
        // Leaves out ENCODING and ONLY_EN on purpose, so that both have to come from the English
        // table.
        ASSERT_TRUE(pelmtest::WriteFile(German, Table({{"HELLO", "Hallo"}})));
        ASSERT_TRUE(pelmtest::WriteFile(Russian, Table({{"ENCODING", "RUS"}, {"HELLO", "\xCF\xF0\xE8\xE2\xE5\xF2"}})));
        ASSERT_TRUE(pelmtest::WriteFile(Current, pelmtest::ReadFile(English)));
        // The pointers come from strings that are members of the fixture, so they stay valid until
        // TearDown puts the default names back.
        TextManager::TextFile = Current.c_str();
        TextManager::EnglishFile = English.c_str();
        // Named but never written, so the tests don't depend on a replacement list in the working
        // folder.
        Replace = Dir.File("replace.txt");
        TextManager::ReplaceFile = Replace.c_str();
        TextManager::ResetForTests();
        EnableUnicode = 2;
        g_Listed = {German, Russian};
        g_Listings = 0;
        // Kept before the hook is replaced, for TearDown and for the test that wants the hook as
        // it was.
        Saved = LanguageHooks::CreateSortedFileList;
        LanguageHooks::CreateSortedFileList = ListTestFiles;
        ResetLanguagesForTests();
    }
    void TearDown() override {
        LanguageHooks::CreateSortedFileList = Saved;
        ResetLanguagesForTests();
        TextManager::ResetForTests();
        TextManager::TextFile = "text.xml";
        TextManager::EnglishFile = "Languages/English.xml";
        TextManager::ReplaceFile = "Languages/replace.txt";
        EnableUnicode = 0;
    }
    pelmtest::TempDir Dir;
    std::string Current, English, German, Russian, Replace;
    void (*Saved)(const char *, const char *, ClassArray<_str> &, bool) = nullptr;
};

} // namespace

TEST_F(LanguagesTest, ListedInTheListsOrderUnderTheirNamesInCapitals) {
    ASSERT_EQ(GetAmountOfLanguages(), 2);
    EXPECT_STREQ(GetLanguageName(0), "DEUTSCH.XML");
    EXPECT_STREQ(GetLanguageName(1), "RUSSIAN.XML");
    // The display key is itself a text id: "russian.xml" gives the key "RUSSIAN.XML", whose text
    // is "Russian".
    EXPECT_STREQ(TextManager::GetText(GetLanguageName(1)), "Russian") << "shown as the name without extension";
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("later.xml"), Table({})));
    g_Listed.push_back(Dir.File("later.xml"));
    // The list was already built when the amount was first asked for, so this call must not ask
    // for the files again; g_Listings stays 1.
    InitLanguages();
    EXPECT_EQ(GetAmountOfLanguages(), 2) << "files added later are not seen";
    EXPECT_EQ(g_Listings, 1);
}

TEST_F(LanguagesTest, SelectingSwitchesTableTextsAndEncoding) {
    // The rows run in sequence on one state: Russian sets the encoding to 4, and German, which
    // names none, must bring it back to 2 rather than inherit the 4.
    struct Row {
        int Index;
        const char *Hello;
        int Encoding;
        const char *Why;
    } Rows[] = {
        {1, "\xCF\xF0\xE8\xE2\xE5\xF2", 4, "the Russian table says RUS"},
        {0, "Hallo", 2, "without ENCODING the English table's UTF8 holds"},
        {1, "\xCF\xF0\xE8\xE2\xE5\xF2", 4, "and back"},
    };
    EXPECT_STREQ(TextManager::GetText("HELLO"), "Hello");
    for (const Row &r : Rows) {
        SelectLanguage(r.Index);
        // Selecting replaces the whole current table file with the language's own, so the English
        // texts behind it are not merged into the file.
        EXPECT_EQ(pelmtest::ReadFile(Current), pelmtest::ReadFile(r.Index == 0 ? German : Russian)) << r.Why;
        EXPECT_STREQ(TextManager::GetText("HELLO"), r.Hello) << r.Why;
        EXPECT_STREQ(TextManager::GetText("ONLY_EN"), "Only") << "a key the language lacks shows its English text";
        EXPECT_EQ(EnableUnicode, r.Encoding) << r.Why;
    }
}

TEST_F(LanguagesTest, IndicesOutsideTheListChangeNothing) {
    SelectLanguage(0);
    const std::string Before = pelmtest::ReadFile(Current);
    // One below the list, the first index past its two entries, and one far outside.
    for (int Index : {-1, 2, 1000}) {
        EXPECT_STREQ(GetLanguageName(Index), "") << Index;
        SelectLanguage(Index);
        EXPECT_EQ(pelmtest::ReadFile(Current), Before) << Index;
        EXPECT_STREQ(TextManager::GetText("HELLO"), "Hallo") << Index;
        EXPECT_EQ(EnableUnicode, 2) << Index;
    }
}

TEST_F(LanguagesTest, VanishedFileKeepsTheCurrentLanguage) {
    SelectLanguage(0);
    const std::string Before = pelmtest::ReadFile(Current);
    // The list was built before the file went, so index 1 is still valid. The missing file has to
    // be noticed before the current table is overwritten, or the texts in use would be lost.
    std::filesystem::remove(Russian);
    SelectLanguage(1);
    EXPECT_EQ(pelmtest::ReadFile(Current), Before);
    EXPECT_STREQ(TextManager::GetText("HELLO"), "Hallo");
    EXPECT_EQ(EnableUnicode, 2);
}

TEST_F(LanguagesTest, NoLanguageFilesMeansNoLanguages) {
    // Works because SetUp ended by resetting the languages and nothing has asked for them since:
    // the list is first built here, through the hook that was in place before.
    LanguageHooks::CreateSortedFileList = Saved;
    EXPECT_EQ(GetAmountOfLanguages(), 0);
    EXPECT_STREQ(GetLanguageName(0), "");
    SelectLanguage(0);
    EXPECT_EQ(pelmtest::ReadFile(Current), pelmtest::ReadFile(English));
}
