// The text manager: lookup fallback, keys collected into "text.xml", the replacement list and
// the developer glyph list.
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"

#include "tests/app/ui/UiTestData.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using pelmtest::WriteTable;

// Runs the tests against files in a temporary folder. The manager's path variables are plain char
// pointers, so the strings they point into are members here, which outlive the test body and
// TearDown.
class TextManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TextItem Register;
        Register.RegisterMembers();
        reg_class(&Register, nullptr);
        Text = Dir.File("text.xml");
        English = Dir.File("English.xml");
        Replace = Dir.File("replace.txt");
        Symgen = Dir.File("Symgen");
        // The pointers are taken once all four strings have their final value, since assigning to
        // a string later could move its characters.
        TextManager::TextFile = Text.c_str();
        TextManager::EnglishFile = English.c_str();
        TextManager::ReplaceFile = Replace.c_str();
        TextManager::SymgenFolder = Symgen.c_str();
        // The tables are dropped after the paths change, so the next lookup loads from the new
        // files and nothing read by an earlier test remains.
        TextManager::ResetForTests();
    }
    void TearDown() override {
        // The reset comes while the test's paths are still set; the literals put back afterwards
        // stay valid when the fixture's strings are destroyed.
        TextManager::ResetForTests();
        TextManager::TextFile = "text.xml";
        TextManager::EnglishFile = "Languages/English.xml";
        TextManager::ReplaceFile = "Languages/replace.txt";
        TextManager::SymgenFolder = "Symgen";
        ResetGlyphPages();
        EnableUnicode = 0;
    }
    pelmtest::TempDir Dir;
    std::string Text, English, Replace, Symgen;
};

TEST_F(TextManagerTest, LookupFallsBackFromCurrentToEnglishToTheKey) {
    WriteTable(Text, {{"BOTH", "Beide"}, {"DUP", "first"}, {"DUP", "second"}, {"EMPTY", ""}, {"\xD0\x96KEY", "zh"}});
    WriteTable(English, {{"BOTH", "Both"}, {"ONLY_EN", "English only"}, {"EMPTY", "Not empty"}});
    struct Row {
        const char *Key;
        const char *Expected;
        // Whether the lookup must add the key to text.xml. A key found in the current language, a
        // literal or an empty key leaves the table alone.
        bool Recorded;
        const char *Why;
    } Rows[] = {
        {"BOTH", "Beide", false, "the current language wins"},
        {"ONLY_EN", "English only", true, "English fills in and is recorded"},
        {"NOWHERE", "NOWHERE", true, "an unknown key shows as itself"},
        {"#Literal text", "Literal text", false, "'#' shows the rest as it stands"},
        {" blank first", " blank first", false, "a leading blank is never looked up"},
        {"", "", false, "the empty key"},
        {"GERMAN.XML", "German", true, "a language file's key loses its extension and capitals"},
        {"DUP", "first", false, "the first of two equal keys wins"},
        {"EMPTY", "", false, "an empty text does not fall back to English"},
        {"\xD0\x96KEY", "zh", false, "bytes above 127 hash as signed values both ways"},
    };
    for (const Row &r : Rows) {
        EXPECT_STREQ(TextManager::GetText(r.Key), r.Expected) << r.Why;
    }
    // The lookups above change the table in memory and raise this flag; ProcessWriteText then
    // writes the file and lowers it.
    EXPECT_EQ(MustWriteText, 1);
    ProcessWriteText();
    EXPECT_EQ(MustWriteText, 0);
    // What the next run reads back.
    TextManager::ResetForTests();
    // ONLY_EN now comes from text.xml with its English text, GERMAN.XML with "German". A key still
    // missing would raise the write flag again, which the check after the loop rules out.
    for (const Row &r : Rows) {
        if (r.Recorded) {
            EXPECT_STREQ(TextManager::GetText(r.Key), r.Expected) << r.Why;
        }
    }
    EXPECT_EQ(MustWriteText, 0) << "every recorded key is known now";
    const std::string Written = pelmtest::ReadFile(Text);
    EXPECT_EQ(Written.find("Literal"), std::string::npos);
    EXPECT_EQ(Written.find("blank first"), std::string::npos);
}

TEST_F(TextManagerTest, ReloadForgetsUnwrittenKeysAndGetIdLooksBack) {
    WriteTable(Text, {{"OK", "Fine"}});
    // NEW_ONE sits in memory beside OK, and ProcessWriteText is not called, so the file still
    // holds one item when Reload reads it.
    EXPECT_STREQ(TextManager::GetText("NEW_ONE"), "NEW_ONE");
    EXPECT_STREQ(TextManager::GetID("Fine"), "OK");
    EXPECT_STREQ(TextManager::GetID("NEW_ONE"), "NEW_ONE");
    EXPECT_STREQ(TextManager::GetID("no such text"), "no such text");
    EXPECT_EQ(TextManager::GetID(nullptr), nullptr);
    TextManager::Reload();
    EXPECT_EQ(TextManager::Text.Count(), 1) << "the key added at run time is gone";
}

TEST_F(TextManagerTest, MissingFilesGiveEmptyTablesAndTheFirstKeyCreatesTheFile) {
    EXPECT_STREQ(TextManager::GetText("FIRST"), "FIRST");
    ProcessWriteText();
    EXPECT_NE(pelmtest::ReadFile(Text).find("FIRST"), std::string::npos);
}

TEST_F(TextManagerTest, ReplacementListIsReadInBoundedWords) {
    const std::string Long(40, 'x');
    // Words are taken in pairs across blanks, tabs and line ends: cat/dog, x.../short, one/y...,
    // bird/fish. A pair with an overlong word drops out whole, which leaves two, and the ninth
    // word has no partner.
    ASSERT_TRUE(pelmtest::WriteFile(Replace, "cat dog\n" + Long + " short\n  one " + std::string(70, 'y') +
                                                 "\nbird\tfish trailing"));
    TextManager::Init();
    ASSERT_EQ(RepStrings.Count(), 2) << "two long words skipped, the single trailing word ignored";
    EXPECT_STREQ(RepStrings[0]->Word, "cat");
    EXPECT_STREQ(RepStrings[1]->With, "fish");
    _str s("a cat and a bird, catcat");
    ReplaceAll(s);
    EXPECT_STREQ(s.cpchar(), "a dog and a fish, dogdog");
}

TEST_F(TextManagerTest, ReplacementDoesNotRescanInsertedText) {
    // The replacement contains the searched word, so a search resuming inside inserted text would
    // match again without end. It has to go on behind the insertion: a-a gives aa-aa.
    ASSERT_TRUE(pelmtest::WriteFile(Replace, "a aa"));
    LoadRepStrings();
    _str s("a-a");
    ReplaceAll(s);
    EXPECT_STREQ(s.cpchar(), "aa-aa");
}

TEST_F(TextManagerTest, GlyphListMarksTheLanguagesCharactersButNoSupplementaryOnes) {
    std::filesystem::create_directories(Symgen);
    // The glyph table exists (multi-byte texts only decode then).
    ASSERT_TRUE(AddGlyphPage(nullptr, 0, 1, 16, 16));
    WriteTable(Symgen + "/Chinese.xml",
               {{"ENCODING", "UTF8"}, {"A", "\xE4\xB8\xAD \xF0\x9F\x98\x80"}}); // U+4E2D, U+1F600
    TextManager::Init();
    const std::string List = pelmtest::ReadFile(Symgen + "/list.txt");
    EXPECT_NE(List.find("4E2D\n"), std::string::npos);
    // Cutting 0x1F600 to 16 bits would give 0xF600 and mark a character the text does not contain.
    EXPECT_EQ(List.find("F600"), std::string::npos) << "U+1F600 has no place in a 16-bit table";
    EXPECT_NE(List.find("0022\n"), std::string::npos) << "34..255 always";
    EXPECT_EQ(List.find("0085\n"), std::string::npos) << "133 never";
    EXPECT_NE(List.find("2122\n"), std::string::npos) << "Windows-1250's trade mark";
    EXPECT_NE(List.find("02DD\n"), std::string::npos) << "ISO 8859-2's double acute";
    const std::string Log = pelmtest::ReadFile(Symgen + "/log.txt");
    EXPECT_NE(Log.find(" symbols, hash:"), std::string::npos);
    EXPECT_EQ(TextManager::Text.Count(), 0) << "the table is reset after the list";
}

} // namespace

namespace {

TEST_F(TextManagerTest, ShippedEnglishTableIsUtf8) {
    const std::string Shipped = pelmtest::SourceDir() + "/data/Languages/English.xml";
    // The manager's pointer now refers to this local string, so it must be set back before the
    // function returns: TearDown resets the manager with the value left here. The EXPECTs in
    // between do not leave the function early.
    TextManager::EnglishFile = Shipped.c_str();
    EXPECT_STREQ(TextManager::GetText("ENCODING"), "UTF8");
    EXPECT_GT(TextManager::Text2.Count(), 5);
    for (int i = 0; i < TextManager::Text2.Count(); i++) {
        EXPECT_GT(TextManager::Text2[i]->Text.Length(), 0) << TextManager::Text2[i]->ID.cpchar();
    }
    TextManager::EnglishFile = English.c_str();
}

} // namespace
