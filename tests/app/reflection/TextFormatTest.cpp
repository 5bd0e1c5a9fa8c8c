/*
 * Tests for the text form of reflected objects and the xmlQuote tree beneath it. Saving fills a
 * tree of quotes from the registered members and prints it as indented markup; loading parses the
 * text into such a tree and then hands the values to the members by name. The checks go both ways:
 * exact bytes for what is written, and tolerance for older or hand-written files when reading.
 * Further cases cover the short form, failed files and the messages shown for broken text. Parse
 * failures and unknown member names are reported separately, the first through a message box hook
 * and the second through an ErrorPager.
 */
#include "app/reflection/xmlQuote.h"
#include "comms/core/cCoreHooks.h"
#include "tests/app/reflection/ReflectionSamples.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace pelmtest;

namespace {

class SliderState : public BaseClass {
public:
    PELM_CLASS_BASICS(SliderState)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override {
        // RegisterMembers may run for many objects, but the member list belongs to the class. The
        // flag and the count check keep a member from being entered twice.
        static bool Done = false;
        if (Done) {
            return;
        }
        Done = true;
        if (GetClassStorage()->Members.Count() == 0) {
            SAMPLE_MEMBER(_str, ID, "ID", nullptr);
            SAMPLE_MEMBER(_bool, State, "State", nullptr);
        }
    }
    _str ID;
    uint8_t State = 0;
};

// Adds no members of its own: they come from SampleAll through reg_parent. The difference is the
// short form, which leaves out members that hold their default.
class ShortAll : public SampleAll {
public:
    PELM_CLASS_BASICS(ShortAll)
    bool ShouldSaveInShortForm() override { return true; }
    void RegisterMembers() override {
        static bool Done = false;
        if (!Done) {
            Done = true;
            reg_parent(this, _get_cmemb(static_cast<SampleAll *>(nullptr), "SampleAll"));
        }
    }
};

std::string Source(xmlQuote &q) {
    DString s;
    q.GetXMLSource(&s, 0);
    return s.cpchar();
}

// The values are picked to strain the format: negative numbers, a full 16-bit word, and a text
// with markup, a line break and a literal "&lt;" that must not turn into "<". The leaves sit where
// a SampleNode is declared, so their class names have to be saved too.
void Fill(SampleAll &o) {
    o.Int = -7;
    o.Dword = 0xDEADBEEF;
    o.Float = 0.5f;
    o.Bool = 1;
    o.Color = 0xFF102030;
    o.Word = 65535;
    o.Short = -300;
    o.Char = -5;
    o.Byte = 200;
    o.Index = 2;
    o.ByteIndex = 1;
    o.WordIndex = 2;
    o.Text.Assign("a<b>&lt; c\nd");
    o.Tags.Add(new _str("one"));
    o.Tags.Add(new _str("two & <three>"));
    o.Node.Name.Assign("root");
    o.Node.Weight = 1.25f;
    SampleLeaf *Leaf = new SampleLeaf;
    Leaf->Extra = 9;
    Leaf->Name.Assign("leaf");
    o.Node.Children.Add(Leaf);
    o.Ptr.ExpandWith("SampleLeaf", &o.Ptr);
    static_cast<SampleLeaf *>(o.Ptr.Pointee)->Extra = 4;
}

// Children and the pointee are compared by class name alone; the caller checks their values. A
// failed ASSERT leaves just this function, but it does stop the loops from indexing a shorter
// array.
void ExpectSame(SampleAll &a, SampleAll &b) {
    EXPECT_EQ(a.Int, b.Int);
    EXPECT_EQ(a.Dword, b.Dword);
    EXPECT_EQ(a.Float, b.Float);
    EXPECT_EQ(a.Bool, b.Bool);
    EXPECT_EQ(a.Color, b.Color);
    EXPECT_EQ(a.Word, b.Word);
    EXPECT_EQ(a.Short, b.Short);
    EXPECT_EQ(a.Char, b.Char);
    EXPECT_EQ(a.Byte, b.Byte);
    EXPECT_EQ(a.Index, b.Index);
    EXPECT_EQ(a.ByteIndex, b.ByteIndex);
    EXPECT_EQ(a.WordIndex, b.WordIndex);
    EXPECT_EQ(a.Acc, b.Acc);
    EXPECT_STREQ(a.Text.cpchar(), b.Text.cpchar());
    ASSERT_EQ(a.Tags.Count(), b.Tags.Count());
    for (int i = 0; i < a.Tags.Count(); i++) {
        EXPECT_STREQ(a.Tags[i]->cpchar(), b.Tags[i]->cpchar());
    }
    EXPECT_STREQ(a.Node.Name.cpchar(), b.Node.Name.cpchar());
    EXPECT_EQ(a.Node.Weight, b.Node.Weight);
    ASSERT_EQ(a.Node.Children.Count(), b.Node.Children.Count());
    for (int i = 0; i < a.Node.Children.Count(); i++) {
        EXPECT_STREQ(a.Node.Children[i]->GetClassName(), b.Node.Children[i]->GetClassName());
    }
    ASSERT_EQ(a.Ptr.Pointee == nullptr, b.Ptr.Pointee == nullptr);
    if (a.Ptr.Pointee != nullptr) {
        EXPECT_STREQ(a.Ptr.Pointee->GetClassName(), b.Ptr.Pointee->GetClassName());
    }
}
} // namespace

TEST(TextFormatTest, WorkedExampleIsByteExact) {
    SliderState s;
    s.ID.Assign("Brush <size>");
    s.State = 1;
    xmlQuote Root;
    s.Save(Root, &s);
    // The quotes are indented by one space per level, and "<" and ">" in a value are escaped.
    EXPECT_EQ(Source(Root), "<SliderState>\n <ID>Brush &lt;size&gt;</ID>\n <State>true</State>\n</SliderState>\n");

    SliderState Back;
    ErrorPager Errors;
    ASSERT_EQ(Root.GetNSubQuotes(), 2);
    xmlQuote Parsed;
    ASSERT_GT(Parsed.Load(Source(Root).c_str()), 0);
    Back.Load(Parsed, &Back, &Errors);
    EXPECT_STREQ(Back.ID.cpchar(), "Brush <size>");
    EXPECT_EQ(Back.State, 1);
    EXPECT_TRUE(Errors.text.IsEmpty());
}

TEST(TextFormatTest, TextAndSubElementsLayout) {
    xmlQuote Root("R");
    Root.Assign_string("body");
    Root.AddSubQuote("A", 5);
    // The text of a quote gets a line of its own once there are sub-elements, indented like them.
    EXPECT_EQ(Source(Root), "<R>\n body\n <A>5</A>\n</R>\n");
}

TEST(TextFormatTest, EveryMemberRoundTripsThroughAFile) {
    TempDir Dir;
    const std::string Path = Dir.Path() + "/all.txt";
    SampleAll a;
    Fill(a);
    ASSERT_TRUE(a.WriteToFile(Path.c_str()));
    SampleAll b;
    // The target is a fresh object, so any value that matches Fill must have come from the file.
    ASSERT_TRUE(b.ReadFromFile(Path.c_str()));
    // Leading and trailing blanks of a text are lost; line breaks inside it stay.
    ExpectSame(a, b);
    EXPECT_EQ(static_cast<SampleLeaf *>(b.Ptr.Pointee)->Extra, 4);
    EXPECT_EQ(static_cast<SampleLeaf *>(b.Node.Children[0])->Extra, 9);
    // The separator is not saved; the method writes an empty element.
    const std::string Text = ReadFile(Path);
    EXPECT_EQ(Text.find("<2>"), std::string::npos);
    EXPECT_NE(Text.find(" <PRESS></PRESS>\n"), std::string::npos);
    // The empty PRESS element is read back without calling the method.
    EXPECT_EQ(b.Presses, 0);
}

TEST(TextFormatTest, EscapesRoundTripAndOldFilesStillRead) {
    struct Row {
        const char *Text;
    } Rows[] = {{"a<b"}, {"&gt"}, {"&lt;&amp;"}, {"x > y & z"}, {"&"}, {"&;"}, {"<;;>;"}};
    // Text that already looks like an entity is the hard case: "&gt" must come back as those three
    // characters and not as ">", so the ampersand itself has to be escaped.
    for (const Row &r : Rows) {
        DString Escaped;
        xmlQuote::Escape(r.Text, Escaped);
        xmlQuote::Unescape(Escaped);
        EXPECT_STREQ(Escaped.cpchar(), r.Text);
    }
    // Files written before "&" was escaped.
    xmlQuote q;
    // Here the entities lack their semicolon and the lone "&" stands for itself.
    ASSERT_GT(q.Load("<T>a&ltb&gtc & d</T>"), 0);
    EXPECT_STREQ(q.Get_string(), "a<b>c & d");
    // Hand-written files may use the standard entities, as well-formed XML does.
    xmlQuote Standard;
    ASSERT_GT(Standard.Load("<T>&amp;Opt &lt;b&gt; &amp</T>"), 0);
    EXPECT_STREQ(Standard.Get_string(), "&Opt <b> &");
}

// Every name reads back as written, and a name that is no XML name is written so that XML
// readers take the file.
TEST(TextFormatTest, NamesThatAreNoXmlNamesGoIntoAnAttribute) {
    const struct {
        const char *Name;
        const char *Written;
    } Rows[] = {
        {"State", "<State>v</State>\n"},
        {"ClassArray.TextItem", "<ClassArray.TextItem>v</ClassArray.TextItem>\n"},
        {"", "<Member name=\"\">v</Member>\n"},
        {"PenInterface::DisplaceObject", "<Member name=\"PenInterface::DisplaceObject\">v</Member>\n"},
        {"2D", "<Member name=\"2D\">v</Member>\n"},
        {"Brush size", "<Member name=\"Brush size\">v</Member>\n"},
        {"a\"<&>", "<Member name=\"a&quot;&lt;&amp;&gt;\">v</Member>\n"},
        {"xmlThing", "<Member name=\"xmlThing\">v</Member>\n"},
        {"Member", "<Member>v</Member>\n"},
    };
    // The first two names and the last are valid element names and are used directly. The others
    // are empty, start with a digit or with the reserved "xml", or hold characters such as a colon
    // pair, a blank or a quote, so they move into the name attribute. A real "Member" has no
    // attribute, which keeps it apart from them.
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Name);
        xmlQuote q(r.Name);
        q.Assign_string("v");
        EXPECT_EQ(Source(q), r.Written);
        xmlQuote Back;
        ASSERT_GT(Back.Load(Source(q).c_str()), 0);
        // An empty name may come back as null, so both are taken as the same.
        EXPECT_STREQ(Back.GetQuoteName() != nullptr ? Back.GetQuoteName() : "", r.Name);
        EXPECT_STREQ(Back.Get_string(), "v");
    }
}

// The forms earlier builds wrote still read: any text as a name, entities without ';'.
TEST(TextFormatTest, FilesOfEarlierBuildsStillRead) {
    const char *Old = "<Options>\n <PenInterface::DisplaceObject>true</PenInterface::DisplaceObject>\n"
                      " <>RMB</>\n <Brush size>3</Brush size>\n <a/b>x</a/b>\n <T>a&ltb&gtc &amp d</T>\n</Options>\n";
    xmlQuote q;
    ASSERT_GT(q.Load(Old), 0);
    ASSERT_EQ(q.GetNSubQuotes(), 5);
    const char *Names[] = {"PenInterface::DisplaceObject", "", "Brush size", "a/b", "T"};
    const char *Values[] = {"true", "RMB", "3", "x", "a<b>c & d"};
    for (int i = 0; i < 5; i++) {
        // The second element has no name at all, which may be reported as null.
        const char *n = q.GetSubQuote(i)->GetQuoteName();
        EXPECT_STREQ(n != nullptr ? n : "", Names[i]);
        EXPECT_STREQ(q.GetSubQuote(i)->Get_string(), Values[i]);
    }
}

TEST(TextFormatTest, ParserCases) {
    // Blanks around a value are trimmed while those inside stay, so "  x \n y\t" becomes "x \n y".
    // A missing closing tag, a closing tag without an opening one and a mismatched pair are
    // errors.
    struct Row {
        const char *Text;
        bool Ok;
        const char *Value;
    } Rows[] = {
        {"<State> \t\r\n </State>", true, ""},
        {"<State>  x \n y\t</State>", true, "x \n y"},
        {"<State>true</StateX>", true, "true"}, // only the start of the closing name is compared
        {"<?xml version=\"1.0\"?><R>v</R>", true, "v"}, // another program's declaration
        {"<R><!-- a comment <here> -->v</R>", true, "v"},
        {"<R/>", true, ""},
        {"<R>text", false, ""},
        {"</R>", false, ""},
        {"no tag", false, ""},
        {"<R><A></B></R>", false, ""},
    };
    for (const Row &r : Rows) {
        xmlQuote q;
        const int n = q.Load(r.Text);
        EXPECT_EQ(n > 0, r.Ok) << r.Text;
        if (r.Ok) {
            EXPECT_STREQ(q.Get_string(), r.Value) << r.Text;
        }
    }
    xmlQuote Empty;
    // Empty text gives 0, which is not success, yet differs from the negative result of a parse
    // error.
    EXPECT_EQ(Empty.Load(""), 0);
}

TEST(TextFormatTest, NestingDepthIsBounded) {
    auto Nested = [](int Depth) {
        std::string s;
        for (int i = 0; i < Depth; i++) {
            s += "<a>";
        }
        for (int i = 0; i < Depth; i++) {
            s += "</a>";
        }
        return s;
    };
    xmlQuote Ok;
    // One level below the limit still loads. The second text is far deeper and must end with -1
    // instead of exhausting the stack.
    EXPECT_GT(Ok.Load(Nested(xmlQuote::MaxDepth - 1).c_str()), 0);
    xmlQuote Deep;
    EXPECT_EQ(Deep.Load(Nested(100000).c_str()), -1);
}

TEST(TextFormatTest, LoadKeepsMissingMembersAndReportsUnknownOnes) {
    SliderState s;
    s.ID.Assign("keep");
    xmlQuote q;
    ASSERT_GT(q.Load("<SliderState><State>TRUE</State><Bogus>1</Bogus></SliderState>"), 0);
    ErrorPager Errors;
    // An unknown name does not make the load fail: it is noted in the pager and the remaining
    // members are still taken.
    EXPECT_TRUE(s.Load(q, &s, &Errors));
    EXPECT_STREQ(s.ID.cpchar(), "keep");
    EXPECT_EQ(s.State, 1);
    EXPECT_STREQ(Errors.text.cpchar(), "Unknown identifier Bogus of class SliderState.\n");
}

TEST(TextFormatTest, ShortFormLeavesOutDefaultsAtEveryLevel) {
    ShortAll a;
    a.Int = 3;
    a.Node.Weight = 2;
    TempDir Dir;
    const std::string Path = Dir.Path() + "/short.txt";
    ASSERT_TRUE(a.WriteToFile(Path.c_str()));
    // Int and the nested Weight are the two values that differ from their defaults. The node
    // appears because of its Weight, while its empty Name and child list are left out.
    EXPECT_EQ(ReadFile(Path), "<ShortAll>\n <Int>3</Int>\n <Node>\n  <Weight>2.000000</Weight>\n </Node>\n</ShortAll>\n");
    ShortAll b;
    ASSERT_TRUE(b.ReadFromFile(Path.c_str()));
    EXPECT_EQ(b.Int, 3);
    EXPECT_EQ(b.Node.Weight, 2.0f);
    // The short form is a shared switch, so it must be off again after the write or later saves of
    // other classes would drop members.
    EXPECT_FALSE(BaseClass::SaveInShortForm);
}

TEST(TextFormatTest, FileFailuresAreReported) {
    TempDir Dir;
    SliderState s;
    const std::string Missing = Dir.Path() + "/no/such/folder/s.txt";
    EXPECT_FALSE(s.WriteToFile(Missing.c_str())) << "nothing was written";
    EXPECT_FALSE(s.ReadFromFile(Missing.c_str()));
    // A bad file leaves the object and an old file as they were.
    const std::string Path = Dir.Path() + "/s.txt";
    // The closing tag of the root is missing, so parsing fails before any member is assigned and
    // ID keeps "old".
    WriteFile(Path, "<SliderState><ID>x</ID>");
    s.ID.Assign("old");
    EXPECT_FALSE(s.ReadFromFile(Path.c_str()));
    EXPECT_STREQ(s.ID.cpchar(), "old");
    // The current file name is shared state as well, and it has to be cleared on the failure path
    // too.
    EXPECT_EQ(BaseClass::CurrentSaveFile, nullptr);
    // The value class is not an object and cannot be a file.
    _int i;
    EXPECT_FALSE(i.WriteToFile(Path.c_str()));
}

// Kept outside the test because the hook lambda captures nothing.
std::vector<std::string> ParseErrorBoxes;

TEST(TextFormatTest, AParseErrorsBoxNamesTheFileItCameFrom) {
    TempDir Dir;
    const std::string Path = Dir.Path() + "/broken.xml";
    WriteFile(Path, "<SliderState><ID>x</ID>");
    const auto Kept = comms::cCoreHooks::ShowMessageBox;
    comms::cCoreHooks::ShowMessageBox = [](const char *Text, const char *Caption, int) {
        ParseErrorBoxes.push_back(std::string(Caption) + "|" + Text);
        return 1;
    };
    ParseErrorBoxes.clear();
    xmlQuote FromFile;
    EXPECT_FALSE(FromFile.ReadFromFile(Path.c_str()));
    // Copied before the list is cleared, so the messages of the two loads can be compared
    // separately.
    const std::vector<std::string> Named = ParseErrorBoxes;
    ParseErrorBoxes.clear();
    xmlQuote FromText;
    EXPECT_LT(FromText.Load("<SliderState><ID>x</ID>"), 0);
    // Put back before the assertions, since a failing ASSERT leaves the test at once and would
    // otherwise leave the replacement hook installed.
    comms::cCoreHooks::ShowMessageBox = Kept;
    ASSERT_EQ(Named.size(), 1u);
    // Caption and text are joined with "|" by the hook above. The file name stands in quotes on
    // its own line ahead of the broken text.
    EXPECT_EQ(Named[0], "XML parsing error!|\"" + Path + "\":\n<SliderState><ID>x</ID>");
    ASSERT_EQ(ParseErrorBoxes.size(), 1u);
    EXPECT_EQ(ParseErrorBoxes[0], "XML parsing error!|<SliderState><ID>x</ID>") << "a text of no file names none";
}

TEST(TextFormatTest, LoadPostProcessReloadsFromTheNamedFile) {
    class Sourced : public BaseClass {
    public:
        PELM_CLASS_BASICS(Sourced)
        bool CheckDirectCasting() override { return true; }
        void RegisterMembers() override {
            static bool Done = false;
            if (!Done) {
                Done = true;
                SAMPLE_MEMBER(_str, SourceFile, "SourceFile", nullptr);
                SAMPLE_MEMBER(_bool, LoadingRules, "LoadingRules", nullptr);
                SAMPLE_MEMBER(_int, Value, "Value", nullptr);
            }
        }
        _str SourceFile;
        uint8_t LoadingRules = 0;
        int Value = 0;
    };
    TempDir Dir;
    const std::string Path = Dir.Path() + "/src.txt";
    // The file holds nothing but Value, so whatever else changes in the object during the reload
    // comes from the reset.
    WriteFile(Path, "<Sourced><Value>42</Value></Sourced>");
    Sourced s;
    s.SourceFile.Assign(Path.c_str());
    s.Value = 1;
    s.LoadPostProcess(&s, nullptr);
    // The file exists and is named, so the unchanged 1 shows that LoadingRules alone holds back
    // the reload.
    EXPECT_EQ(s.Value, 1) << "loading rules off";
    s.LoadingRules = 1;
    s.LoadPostProcess(&s, nullptr);
    EXPECT_EQ(s.Value, 42);
    EXPECT_TRUE(s.SourceFile.IsEmpty()) << "the object was reset before the reload";
}
