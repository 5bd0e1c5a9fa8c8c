/*
 * Tests a small XML tree with its reader, writer and file access, and the pager that reports
 * errors together with a node's source. A node has a name, a text value and child nodes; the
 * writer indents by one blank per level, and the reader drops that outer whitespace again. The
 * format is narrower than standard XML: declarations and comments fail to load, and attribute text
 * in a tag becomes part of the name. Checks on the log note its length first and then look only at
 * what was added.
 */
#include "comms/class/cXml.h"

#include "comms/core/cFile.h"
#include "comms/platform/cLog.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>

using comms::cErrorPager;
using comms::cStr;
using comms::cXml;

namespace {

std::string Source(const cXml &x) {
    cStr s;
    x.GetXMLSource(&s, 0);
    return s.ToCharPtr();
}

// Start has to come from LogEnd before the action under test. A Start beyond the current length
// makes substr throw std::out_of_range.
std::string LogSince(size_t Start) { return comms::cLog::GetLog().substr(Start); }
size_t LogEnd() {
    comms::cLog::Init(); // the file hub's lines reach the log
    return comms::cLog::GetLog().size();
}

} // namespace

TEST(cXml, WritesTheDocumentedForms) {
    cXml A("A");
    A.Assign_string("x<y");
    // The writer escapes "<" as "&lt" without a semicolon, so the "y" follows directly. A node
    // without children stays on one line.
    EXPECT_EQ(Source(A), "<A>x&lty</A>\n");

    cXml R("R");
    R.AddSubQuote("B", 5);
    EXPECT_EQ(Source(R), "<R>\n <B>5</B>\n</R>\n");

    // A value beside sub-quotes sits on its own line, one level deeper.
    cXml V("V");
    V.Assign_string("t");
    V.AddSubQuote("C", "");
    EXPECT_EQ(Source(V), "<V>\n t\n <C></C>\n</V>\n");
}

TEST(cXml, ReaderCases) {
    struct Case {
        const char *Text;
        int Result; // -1 for a syntax error, else the characters consumed
        const char *Name;
        const char *Value;
        int Subs;
        const char *Why;
    };
    const Case Cases[] = {
        {"<A>  x  y \n</A>", 15, "A", "x  y", 0, "outer whitespace dropped, inner kept"},
        {"<A> \n\t </A>", 11, "A", "", 0, "a whitespace-only gap leaves the value empty"},
        {"<A>v</AB>", 9, "A", "v", 0, "only the name's length is compared"},
        {"<>v</anything>", 14, "", "v", 0, "an empty name is closed by any tag"},
        {"<?xml version=\"1.0\"?><A></A>", -1, "?xml version=\"1.0\"?", "", 1, "a declaration is an unclosed element"},
        {"<!-- c --><A></A>", -1, "!-- c --", "", 1, "a comment fails the same way"},
        {"<A k=\"1\">v</A k=\"1\">", 20, "A k=\"1\"", "v", 0, "attribute text is part of the name"},
        {"<A/></A/>", 9, "A/", "", 0, "a self-closing tag needs its own closing tag"},
        {"<A/>", -1, "A/", "", 0, "a self-closing tag alone does not close"},
        {"junk<A>v</A>trailing", 12, "A", "v", 0, "text outside the root is ignored"},
        {"<A><B>1</B>x<C>2</C></A>", 24, "A", "x", 2, "text between children is the value"},
        {"</A>", -1, "", "", 0, "a closing tag cannot start an element"},
        {"<A>v</B>", -1, "A", "v", 0, "a wrong closing tag"},
        {"<A>v", -1, "A", "", 0, "no closing tag"},
        {"<A", -1, "", "", 0, "an unfinished tag"},
        {"no element", -1, "", "", 0, "no tag at all"},
        {"", 0, "", "", 0, "empty text"},
    };
    // A failed load does not clear the node: "<A>v</B>" returns -1 but keeps the name A and the
    // value v. The count runs from the start of the text to the end of the root, so
    // "junk<A>v</A>trailing" gives 4 + 8 = 12. Empty text gives 0, which is neither an error nor a
    // loaded element, so success means a result above 0.
    for (const Case &c : Cases) {
        cXml x;
        EXPECT_EQ(x.Load(c.Text), c.Result) << c.Why;
        EXPECT_STREQ(x.GetQuoteName(), c.Name) << c.Why;
        EXPECT_STREQ(x.Get_string(), c.Value) << c.Why;
        EXPECT_EQ(x.GetNSubQuotes(), c.Subs) << c.Why;
    }
}

TEST(cXml, ValuesRoundTripUnchanged) {
    // Several values look like escapes themselves. The writer must escape "&" as well as the
    // brackets, or a literal "&lt" would come back as "<".
    const char *Values[] = {"x<y>z", "&lt", "&gt", "&amp;", "a & b", "&", "&&lt;", "<<>>"};
    for (const char *v : Values) {
        cXml x("E");
        x.Assign_string(v);
        const std::string Text = Source(x);
        cXml y;
        ASSERT_GT(y.Load(Text.c_str()), 0) << v;
        EXPECT_STREQ(y.Get_string(), v) << Text;
    }
    // Text written without the '&' escape reads the same, except a literal "&amp".
    cXml Old;
    ASSERT_GT(Old.Load("<E>a&ltb &gt c &amp; d</E>"), 0);
    // The reader takes "&amp" without its semicolon, so the ";" stays behind as ordinary text.
    EXPECT_STREQ(Old.Get_string(), "a<b > c &; d");
}

TEST(cXml, DeepNestingFailsCleanly) {
    auto Nest = [](int Levels) {
        std::string s;
        for (int i = 0; i < Levels; i++) {
            s += "<a>";
        }
        for (int i = 0; i < Levels; i++) {
            s += "</a>";
        }
        return s;
    };
    cXml Ok;
    // The limit is inclusive: MaxDepth levels load and one more gives -1. The text with 200000
    // levels must end with the same result, where unlimited recursion could run out of stack.
    EXPECT_GT(Ok.Load(Nest(cXml::MaxDepth).c_str()), 0);
    cXml Deep;
    EXPECT_EQ(Deep.Load(Nest(cXml::MaxDepth + 1).c_str()), -1);
    cXml Huge;
    EXPECT_EQ(Huge.Load(Nest(200000).c_str()), -1);
}

TEST(cXml, SubQuotesAndAttributes) {
    cXml *Root = cXml::Alloc("Root");
    ASSERT_NE(Root, nullptr);
    // AddSubQuote returns the number of children after adding, so the three calls give 1, 2 and 3.
    EXPECT_EQ(Root->AddSubQuote("a", "1"), 1);
    EXPECT_EQ(Root->AddSubQuote("b", 2), 2);
    EXPECT_EQ(Root->AddSubQuote(cXml::Alloc("a")), 3);
    EXPECT_STREQ(Root->GetSubQuote("b")->Get_string(), "2");
    // Two children are called "a"; a lookup by name returns the first.
    EXPECT_EQ(Root->GetSubQuote("a"), Root->GetSubQuote(0));
    EXPECT_EQ(Root->GetSubQuote(3), nullptr);
    EXPECT_EQ(Root->GetSubQuote(-1), nullptr);
    EXPECT_EQ(Root->GetSubQuote("zz"), nullptr);

    // RemoveSubQuote detaches the child and leaves freeing it to the caller. The rest move down,
    // so "b" is now at 0, and deleting it leaves only the second "a". An index past the end
    // deletes nothing, and RemoveSubQuote then returns null.
    cXml *Taken = Root->RemoveSubQuote(0);
    ASSERT_NE(Taken, nullptr);
    EXPECT_STREQ(Root->GetSubQuote(0)->GetQuoteName(), "b");
    cXml::Free(Taken);
    Root->DelSubQuote(0);
    Root->DelSubQuote(5);
    EXPECT_EQ(Root->GetNSubQuotes(), 1);
    EXPECT_EQ(Root->RemoveSubQuote(9), nullptr);

    // A repeated attribute name does not replace the first one. Both are kept, the name finds "v",
    // and "w" can be reached by index only.
    Root->AddAtribute("k", "v");
    Root->AddAtribute("k", "w");
    EXPECT_EQ(Root->GetNAttribute(), 2);
    EXPECT_STREQ(Root->GetAttributeStr("k"), "v");
    EXPECT_STREQ(Root->GetAttributeStr(1), "w");
    EXPECT_EQ(Root->GetAttributeStr(2), nullptr);
    EXPECT_EQ(Root->GetAttributeStr("none"), nullptr);
    // Attributes and the list flag never reach the text.
    Root->IsList = true;
    EXPECT_EQ(Source(*Root), "<Root>\n <a></a>\n</Root>\n");

    Root->ClearAll();
    EXPECT_EQ(Root->GetNSubQuotes(), 0);
    EXPECT_EQ(Root->GetNAttribute(), 0);
    EXPECT_FALSE(Root->IsList);
    EXPECT_STREQ(Root->GetQuoteName(), "");
    // ClearAll empties the node but does not release it, so a node from Alloc still needs Free.
    // Free accepts null.
    cXml::Free(Root);
    cXml::Free(nullptr);
}

TEST(cXml, Files) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("tree.xml");
    cXml R("R");
    R.AddSubQuote("B", "x<y");
    EXPECT_TRUE(R.WriteToFile(Path.c_str()));
    EXPECT_EQ(pelmtest::ReadFile(Path), "<R>\n <B>x&lty</B>\n</R>\n");

    cXml Back;
    EXPECT_TRUE(Back.ReadFromFile(Path.c_str()));
    EXPECT_STREQ(Back.GetSubQuote("B")->Get_string(), "x<y");

    const size_t Start = LogEnd();
    cXml Missing;
    EXPECT_FALSE(Missing.ReadFromFile(Dir.File("missing.xml").c_str()));
    EXPECT_NE(LogSince(Start).find("Can't load file"), std::string::npos);

    // A memory file is read from its position on.
    comms::cFile f;
    // The buffer holds 12 characters, 4 of "skip" and 8 of the element. Reading from position 4
    // leaves exactly "<A>1</A>".
    f.Copy("skip<A>1</A>", 12, "");
    f.SetPosition(4);
    cXml m;
    EXPECT_TRUE(m.ReadFromFile(f));
    EXPECT_STREQ(m.GetQuoteName(), "A");
    comms::cFile Empty;
    // Loading empty text is no syntax error, yet a file without content counts as a failed read,
    // just like the broken one below.
    EXPECT_FALSE(m.ReadFromFile(Empty));
    comms::cFile Bad;
    Bad.Copy("<A>", 3, "");
    EXPECT_FALSE(m.ReadFromFile(Bad));

    // A save that cannot happen reports false.
    EXPECT_FALSE(R.WriteToFile(Dir.File("no/such/folder/x.xml").c_str()));
}

TEST(cErrorPager, VerboseAndSilent) {
    cXml Big("Big");
    Big.Assign_string(std::string(600, 'v').c_str());
    size_t Start = LogEnd();
    cErrorPager Loud(true);
    // The log gets the warning first, then the formatted message, then the XML source. Text keeps
    // the message alone.
    Loud.xml_print(Big, "bad %s\n", "thing");
    const std::string Logged = LogSince(Start);
    const size_t Warning = Logged.find("Class engine warning!");
    ASSERT_NE(Warning, std::string::npos);
    EXPECT_LT(Warning, Logged.find("bad thing"));
    EXPECT_LT(Logged.find("bad thing"), Logged.find("XML source: <Big>"));
    // The logged source is cut after 500 characters: "<Big>" takes 5, which leaves 495 of the 600
    // letters before the "...".
    EXPECT_NE(Logged.find(std::string(495, 'v') + "..."), std::string::npos);
    EXPECT_EQ(Logged.find(std::string(496, 'v')), std::string::npos);
    EXPECT_STREQ(Loud.Text.ToCharPtr(), "bad thing\n");

    Start = LogEnd();
    // A silent pager drops xml_print completely, from Text as well as from the log. Plain print
    // still collects into Text without logging. Start was taken anew, so the output of the loud
    // pager does not count here.
    cErrorPager Quiet(false);
    Quiet.xml_print(Big, "bad %s\n", "thing");
    EXPECT_TRUE(Quiet.Text.IsEmpty());
    Quiet.print("kept %d", 1);
    EXPECT_STREQ(Quiet.Text.ToCharPtr(), "kept 1");
    EXPECT_EQ(LogSince(Start), "");
}
