/*
 * Checks the LWO node tree: restoring it from a byte stream, storing it back, editing it,
 * searching it and logging it. Most tests build a stream with Rec, load it through Restore, and
 * compare either the bytes from Stored or the one-line text from Describe. Damaged and very deeply
 * nested streams must still give a usable tree. Log output goes through a global hook, which the
 * fixture points at CatchLine for the length of each test, so the expected lines are found in
 * g_Lines.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "excomms/LwoNode.h"
#include "excomms/cData.h"
#include "excomms/cMeshLwo.h"
#include "tests/excomms/LwoBytes.h"
#include "tests/support/TestUtil.h"

using comms::LwoTag;
using lwotest::Bytes;

namespace {

std::vector<std::string> g_Lines;
void CatchLine(comms::cLogLevel, const char *Text) { g_Lines.push_back(Text); }

// A node record: tag, 16-bit size, content (no pad byte).
std::string Rec(const char *Tag, const std::string &Content) {
    // Sizes have 16 bits, so content must stay below 65536 bytes. Bytes::sub would not do here,
    // since it adds a pad byte after odd content and these records follow each other directly.
    return Bytes().id(Tag).u2(unsigned(Content.size())).raw(Content).s;
}

std::string Text(const comms::cFile &f) {
    // Built from pointer and size, since node streams contain zero bytes that would end a C string
    // early.
    return std::string(reinterpret_cast<const char *>(f.GetBytes()), size_t(f.GetSize()));
}

// The root writes no record of its own, just its children one after the other, so an empty root
// gives an empty string.
std::string Stored(LwoNodeRoot &Root) {
    comms::cFile Out;
    Root.Store(Out);
    return Text(Out);
}

void Restore(LwoNodeRoot &Root, const std::string &Stream) {
    comms::cFile In;
    In.Copy(Stream.data(), int(Stream.size()), "nods");
    Root.Restore(In);
}

// Children as text: TAG, TAG=text for strings, TAG(children) for trees, TAG#n for data.
std::string Describe(LwoNodeTree &Tree) {
    // The root's own tag is left out. String text is read up to its first zero, so terminators and
    // anything behind them don't show, and data nodes show their byte count but not their content.
    // Byte-exact checks need Stored instead.
    std::string s;
    for (int i = 0; i < Tree.Nodes.Count(); i++) {
        LwoNode *n = Tree.Nodes[i];
        if (!s.empty()) s += " ";
        s += comms::getid(n->ID).s;
        if (auto *t = dynamic_cast<LwoNodeTree *>(n)) {
            s += "(" + Describe(*t) + ")";
        } else if (auto *str = dynamic_cast<LwoNodeString *>(n)) {
            s += "=" + std::string(str->Text.cpchar());
        } else if (auto *d = dynamic_cast<LwoNodeData *>(n)) {
            s += "#" + std::to_string(d->Data.Count());
        }
    }
    return s;
}

// What CheckStandartNodes builds in an empty root, in the order in which it is stored.
const std::string Standard = "NROT(NLOC#8 NZOM#4 NSTA#2) NVER#4 NNDS()";

class LwoNodeTest : public testing::Test {
protected:
    void SetUp() override {
        m_Saved = comms::cCoreHooks::LogLine;
        // The hook is process-wide, hence the saved pointer. g_Lines is global as well and must
        // start empty, or lines of an earlier test would be compared too.
        comms::cCoreHooks::LogLine = CatchLine;
        g_Lines.clear();
    }
    void TearDown() override { comms::cCoreHooks::LogLine = m_Saved; }
    void (*m_Saved)(comms::cLogLevel, const char *) = nullptr;
};

// Trees, strings of even and odd length, a 3-byte data node and a tag nobody knows.
std::string SampleStream() {
    const std::string Root = Rec("NROT", Rec("NLOC", std::string(8, '\0')) + Rec("NZOM", std::string("\x3F\x80\0\0", 4)) +
                                             Rec("NSTA", std::string("\0\1", 2)));
    // Strings end in one or two zeros so that their size is even: "ab" takes two and "abc" one,
    // and both fill 4 bytes.
    const std::string Nodes = Rec("NNDS", Rec("NSRV", std::string("ab\0\0", 4)) +
                                              Rec("NTAG", Rec("NRNM", std::string("abc\0", 4)) +
                                                              Rec("NNME", std::string("Skin\0\0", 6))));
    return Root + Rec("NVER", std::string("\0\0\0\1", 4)) + Nodes + Rec("ABCD", "xyz") +
           Rec("NCON", Rec("INME", std::string("a\0", 2)));
}

} // namespace

TEST_F(LwoNodeTest, StreamsRestoreAndStoreByteForByte) {
    const std::string Stream = SampleStream();
    LwoNodeRoot Root;
    Restore(Root, Stream);
    EXPECT_EQ(Root.ID, LwoTag("NODS"));
    EXPECT_EQ(Describe(Root), "NROT(NLOC#8 NZOM#4 NSTA#2) NVER#4 NNDS(NSRV=ab NTAG(NRNM=abc NNME=Skin)) ABCD#3 "
                              "NCON(INME=a)");
    EXPECT_EQ(Stored(Root), Stream);
    // A child's parent is the Nodes list that holds it, not the tree node around that list.
    EXPECT_TRUE(Root.Nodes[1]->GetParent() == &Root.Nodes);

    LwoNodeRoot Empty;
    Restore(Empty, "");
    EXPECT_EQ(Empty.ID, LwoTag("NODS"));
    EXPECT_EQ(Empty.Nodes.Count(), 0);
    EXPECT_EQ(Stored(Empty), "");
}

TEST_F(LwoNodeTest, DamagedStreamsEndCleanly) {
    const std::string Stream = SampleStream();
    const std::string Data3 = Rec("ABCD", "xyz");
    // The cut data record is 4 + 2 + 3 = 9 bytes long and loses its last one, but the node still
    // counts 3. In the overrun row NNDS holds 8 bytes: a 6-byte NSRV header and "ab". NSRV claims
    // 20, yet reading stops at the end of NNDS, so ABCD is still found as the next sibling.
    // Likewise the string rows must go on at the end of the record, wherever the text itself
    // ended.
    struct Row {
        const char *Why;
        std::string In;
        std::string Kept; // Describe of the restored root
    } Rows[] = {
        {"one trailing byte", Data3 + "N", "ABCD#3"},
        {"three trailing bytes", Data3 + "NVE", "ABCD#3"},
        {"a tag and half a size", Data3 + "NVER\0", "ABCD#3"},
        {"a data node cut short keeps its size", Rec("ABCD", "xyz").substr(0, 8), "ABCD#3"},
        {"a child overrunning its parent ends the parent",
         Bytes().id("NNDS").u2(8).id("NSRV").u2(20).raw("ab").s + Data3, "NNDS(NSRV=ab) ABCD#3"},
        {"a string without its terminator ends with its record", Rec("STIL", "abcd") + Data3, "STIL=abcd ABCD#3"},
        {"a string shorter than its record", Rec("STIL", std::string("ab\0\0zz", 6)) + Data3, "STIL=ab ABCD#3"},
    };
    for (const Row &r : Rows) {
        LwoNodeRoot Root;
        Restore(Root, r.In);
        EXPECT_EQ(Describe(Root), r.Kept) << r.Why;
    }
    // Every cut of a good stream restores to something that stores and restores the same.
    for (size_t n = 0; n <= Stream.size(); n++) {
        LwoNodeRoot Root;
        Restore(Root, Stream.substr(0, n));
        // The stored bytes may differ from the cut input, because a partial header is dropped and
        // a shortened data node keeps its full size. So the first result, not the input, is what
        // the second pass has to reproduce.
        const std::string Once = Stored(Root);
        LwoNodeRoot Again;
        Restore(Again, Once);
        EXPECT_EQ(Stored(Again), Once) << n;
    }
}

TEST_F(LwoNodeTest, DeepNestingIsCut) {
    std::string s;
    // Each round wraps the previous stream in another 6-byte header. The outermost content is 399
    // * 6 = 2394 bytes, which fits the 16-bit size, so depth alone is what limits the result.
    for (int i = 0; i < 400; i++) s = Rec("NNDS", s);
    LwoNodeRoot Root;
    Restore(Root, s);
    int Depth = 0;
    // Every level has at most one child, an NNDS tree, which is why the cast holds and following
    // the first child measures the full depth.
    for (LwoNodeTree *t = &Root; t->Nodes.Count() > 0; t = static_cast<LwoNodeTree *>(t->Nodes[0])) Depth++;
    EXPECT_EQ(Depth, LwoNode::MaxDepth);
}

TEST_F(LwoNodeTest, Edits) {
    // All rows work on this one root in order, and each expected text includes what earlier rows
    // added. First is set by the server entry row and used by the two after it, so rows can't be
    // reordered or run alone.
    LwoNodeRoot Root;
    LwoNodeTree *First = nullptr;
    struct Row {
        const char *Why;
        std::function<bool()> Step; // false: the step's answer is wrong
        std::string After;
    } Rows[] = {
        {"a server needs the node list", [&] { return Root.AddServer("Surface", "Skin") == nullptr; }, ""},
        {"the standard nodes of an empty root",
         [&] {
             Root.CheckStandartNodes();
             return true;
         },
         Standard},
        {"a second check changes nothing",
         [&] {
             Root.CheckStandartNodes();
             return true;
         },
         Standard},
        {"a server entry",
         [&] {
             // AddServer returns the NTAG tree that holds the names, not the NSRV string added in
             // front of it.
             First = Root.AddServer("Surface", "Skin");
             return First != nullptr && First->ID == LwoTag("NTAG");
         },
         "NROT(NLOC#8 NZOM#4 NSTA#2) NVER#4 NNDS(NSRV=Surface NTAG(NRNM=Surface NNME=Skin))"},
        {"the same server again is found", [&] { return Root.AddServer("Surface", "Skin") == First; },
         "NROT(NLOC#8 NZOM#4 NSTA#2) NVER#4 NNDS(NSRV=Surface NTAG(NRNM=Surface NNME=Skin))"},
        {"another node of the server is added",
         [&] {
             // An entry is found again just when both server and node name match. A new node name
             // therefore adds a full NSRV and NTAG pair, repeating the server name.
             LwoNodeTree *t = Root.AddServer("Surface", "Other");
             return t != nullptr && t != First;
         },
         "NROT(NLOC#8 NZOM#4 NSTA#2) NVER#4 NNDS(NSRV=Surface NTAG(NRNM=Surface NNME=Skin) NSRV=Surface "
         "NTAG(NRNM=Surface NNME=Other))"},
        {"a connector adds the list",
         [&] {
             // The first argument ends up in IINN and the third in INME, which is stored first.
             // NCON is created here because the standard nodes don't include it.
             Root.AddConnector("NormalMap (TSM)", "Normal", "Skin", "Normal");
             return true;
         },
         "NROT(NLOC#8 NZOM#4 NSTA#2) NVER#4 NNDS(NSRV=Surface NTAG(NRNM=Surface NNME=Skin) NSRV=Surface "
         "NTAG(NRNM=Surface NNME=Other)) NCON(INME=Skin IINM=Normal IINN=NormalMap (TSM) IONM=Normal)"},
        {"a second connector appends to the same list",
         [&] {
             // Unlike AddServer, this doesn't look for an equal entry: the same four strings are
             // appended again.
             Root.AddConnector("NormalMap (TSM)", "Normal", "Skin", "Normal");
             return true;
         },
         "NROT(NLOC#8 NZOM#4 NSTA#2) NVER#4 NNDS(NSRV=Surface NTAG(NRNM=Surface NNME=Skin) NSRV=Surface "
         "NTAG(NRNM=Surface NNME=Other)) NCON(INME=Skin IINM=Normal IINN=NormalMap (TSM) IONM=Normal INME=Skin "
         "IINM=Normal IINN=NormalMap (TSM) IONM=Normal)"},
    };
    for (const Row &r : Rows) {
        EXPECT_TRUE(r.Step()) << r.Why;
        EXPECT_EQ(Describe(Root), r.After) << r.Why;
    }
    // The standard records' bytes.
    LwoNodeRoot Fresh;
    Fresh.CheckStandartNodes();
    EXPECT_EQ(Stored(Fresh), Rec("NROT", Rec("NLOC", std::string(8, '\0')) + Rec("NZOM", std::string("\x3F\x80\0\0", 4)) +
                                             Rec("NSTA", std::string("\0\1", 2))) +
                                 Rec("NVER", std::string("\0\0\0\1", 4)) + Rec("NNDS", ""));
}

TEST_F(LwoNodeTest, Lookups) {
    LwoNodeRoot Root;
    Restore(Root, SampleStream());
    LwoNodeTree *List = static_cast<LwoNodeTree *>(Root.GetByID(LwoTag("NNDS"), nullptr));
    ASSERT_NE(List, nullptr);
    // The second argument is the child to start from, and that child itself is included. NNDS is
    // child 2, so a search from 2 finds it while one from 3 gives null; there is no wrap to the
    // front.
    EXPECT_EQ(Root.GetByID(LwoTag("NNDS"), Root.Nodes[2]), List);
    EXPECT_EQ(Root.GetByID(LwoTag("NNDS"), Root.Nodes[3]), nullptr);
    EXPECT_EQ(Root.GetByID(LwoTag("NVER"), List->Nodes[0]), nullptr); // not a child of the root
    EXPECT_EQ(List->GetStrByID(LwoTag("NSRV"), "ab", nullptr), List->Nodes[0]);
    // Text is compared with case, and a null text matches nothing.
    EXPECT_EQ(List->GetStrByID(LwoTag("NSRV"), "AB", nullptr), nullptr);
    EXPECT_EQ(List->GetStrByID(LwoTag("NSRV"), nullptr, nullptr), nullptr);
    EXPECT_EQ(List->GetStrByID(LwoTag("NSRV"), "ab", List->Nodes[1]), nullptr);
    LwoNodeTree t;
    t.Nodes.Add(new LwoNodeString);
    static_cast<LwoNodeString *>(t.Nodes[0])->ID = LwoTag("STIL");
    EXPECT_EQ(t.GetStrByID(LwoTag("STIL"), "", nullptr), t.Nodes[0]);
}

TEST_F(LwoNodeTest, LogLines) {
    LwoNodeRoot Root;
    Restore(Root, Rec("NVER", std::string("\0\0\0\1", 4)) + Rec("ABCD", "xyz") +
                      Rec("NNDS", Rec("NSRV", std::string("Surface\0", 8))));
    Root.Log(0);
    // Each level indents by four spaces. The bytes 0 0 0 1 of NVER show as empty brackets, though
    // the size still says 4.
    EXPECT_EQ(g_Lines, (std::vector<std::string>{"NODS [tree]", "    NVER [data, size=4] []",
                                                 "    ABCD [data, size=3] [xyz]", "    NNDS [tree]",
                                                 "        NSRV [str] : Surface"}));
}

TEST_F(LwoNodeTest, DiagnosticDump) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("nods.bin");
    // This dump expects a pad byte after odd content, unlike Restore, so a zero follows the 3
    // bytes of ABCD; without it NVER would be read one byte off.
    ASSERT_TRUE(pelmtest::WriteFile(
        Path, Rec("NNDS", Rec("NSRV", std::string("Surface\0", 8)) + Rec("NTAG", Rec("NNME", std::string("ab\0\0", 4)))) +
                  Rec("ABCD", "xyz") + std::string("\0", 1) + Rec("NVER", std::string("\0\0\0\1", 4))));
    comms::cData Data;
    Data.SetFilePn(Path.c_str(), false);
    g_Lines.clear();
    // Each call dumps one top-level record with its children and leaves the position behind it.
    // NNDS reports 30: 6 + 8 for NSRV plus 6 + 10 for NTAG, whose content is the 6 + 4 bytes of
    // NNME.
    ProcSubNode(Data, 0);
    ProcSubNode(Data, 0);
    ProcSubNode(Data, 0);
    EXPECT_EQ(g_Lines, (std::vector<std::string>{"NNDS : 30", "    NSRV : 8", "            Surface", "    NTAG : 10",
                                                 "        NNME : 4", "                ab", "ABCD : 3", "NVER : 4"}));
    // At the end of the stream a dump stops.
    ProcSubNode(Data, 0);
    // With nothing left to read, the call logs one line with an empty tag and size 0 and returns.
    EXPECT_EQ(g_Lines.back(), " : 0");
}
