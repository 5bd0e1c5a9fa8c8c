/*
 * Checks the FBX document parser on files that the test builder writes in memory. One small record
 * tree is written in several binary versions and as ASCII, and each must parse to the same values.
 * Further tests feed damaged files, made by overwriting a field, nesting too deeply, cutting the
 * end or flipping a bit. A refused file must give a matching error text and leave no records
 * behind. The files go through Parse, which picks the binary or the ASCII reader from the bytes,
 * except where a test calls the ASCII reader directly.
 */
#include <gtest/gtest.h>

#include "platform/fbx/FbxDocument.h"
#include "tests/support/FbxBuilder.h"

#include <cstring>
#include <random>

using namespace pelmtest::fbx;
using fbxsdk_2006_11_1::FbxDocument;

namespace {

// The tree the tests share. Version goes into the FBXVersion record, while WriteBinary takes a
// version of its own, so callers pass the same number to both. The index -3 is the FBX way to
// close a polygon: it stands for vertex 2, as ~(-3) = 2.
FbxRecord Sample(int Version) {
    FbxRecord Root;
    Root.Children.push_back(Rec("FBXHeaderExtension", {}, {Rec("FBXVersion", {I(Version)})}));
    Root.Children.push_back(Rec("Objects", {},
                                {Rec("Geometry", {L(42), S("Name"), S("Mesh")},
                                     {Rec("Vertices", {Doubles({0.5, -1.25, 3.0, 1e-3})}),
                                      Rec("PolygonVertexIndex", {Ints({0, 1, -3})}),
                                      Rec("Empty", {Doubles({})})})}));
    return Root;
}

std::vector<int32_t> Ints32Of(const FbxValue &V) {
    std::vector<int32_t> Out;
    // The reader hands the integers over in one or more runs, so each run is appended to the ones
    // before.
    EXPECT_TRUE(V.ReadInts([&Out](const int32_t *k, size_t n) { Out.insert(Out.end(), k, k + n); }));
    return Out;
}

// The choice is made on the bytes at hand, so a file cut inside its signature may reach the ASCII
// reader and must be refused there.
bool Parse(FbxDocument &Doc, const std::string &Bytes) {
    return FbxDocument::IsBinary(Bytes.data(), Bytes.size()) ? Doc.ParseBinary(Bytes.data(), Bytes.size())
                                                             : Doc.ParseAscii(Bytes.data(), Bytes.size());
}

} // namespace

TEST(FbxDocument, EveryEncodingGivesTheSameTree) {
    struct Row {
        const char *Why;
        std::string Bytes;
    } Rows[] = {
        {"binary 7.4, compressed arrays", WriteBinary(Sample(7400), 7400, true)},
        {"binary 7.4, plain arrays", WriteBinary(Sample(7400), 7400, false)},
        {"binary 7.5, 64-bit offsets", WriteBinary(Sample(7500), 7500, true)},
        {"binary 7.7", WriteBinary(Sample(7700), 7700, false)},
        {"ASCII", WriteAscii(Sample(7400))},
    };
    // The rows vary the version, the packing of arrays and the text form; none of this may show in
    // the values read below.
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        FbxDocument Doc;
        ASSERT_TRUE(Parse(Doc, r.Bytes)) << Doc.Error;
        const FbxRecord *Geo = Doc.Root.Find("Objects")->Find("Geometry");
        ASSERT_NE(Geo, nullptr);
        EXPECT_EQ(Geo->IntAt(0), 42);
        EXPECT_EQ(Geo->TextAt(1), "Name");
        std::vector<double> Values;
        EXPECT_TRUE(Geo->Find("Vertices")->Values[0].GetDoubles(Values));
        EXPECT_EQ(Values, (std::vector<double>{0.5, -1.25, 3.0, 1e-3}));
        EXPECT_EQ(Ints32Of(Geo->Find("PolygonVertexIndex")->Values[0]), (std::vector<int32_t>{0, 1, -3}));
        // An array with no elements must still be an array, not a missing value.
        EXPECT_TRUE(Geo->Find("Empty")->Values[0].IsArray());
    }
}

TEST(FbxDocument, AsciiReadsCommentsWordsQuotesAndNumbersWithDots) {
    // Packs the special cases of the text form together: comments on their own line and behind a
    // brace, escaped quotes, bare words, an exponent, and integer arrays on both sides of the
    // 32-bit limit.
    const std::string Text = "; comment\nFBXHeaderExtension:  {\n FBXVersion: 7300\n}\n"
                             "Node: \"a &quot;b&quot;\", T, -2.5e1, 7 { ; inner\n Child: *2 {\n a: 1.5,2\n }\n Flag: Y\n"
                             " Small: *2 {\n a: -2147483648,2147483647\n }\n Large: *1 {\n a: 2147483648\n }\n}\n";
    FbxDocument Doc;
    ASSERT_TRUE(Doc.ParseAscii(Text.data(), Text.size())) << Doc.Error;
    EXPECT_EQ(Doc.Version, 7300);
    const FbxRecord *Node = Doc.Root.Find("Node");
    ASSERT_NE(Node, nullptr);
    ASSERT_EQ(Node->Values.size(), 4u);
    EXPECT_EQ(Node->TextAt(0), "a \"b\"");
    EXPECT_EQ(Node->TextAt(1), "T");
    EXPECT_EQ(Node->DoubleAt(2), -25.0);
    EXPECT_EQ(Node->IntAt(3), 7);
    std::vector<double> Values;
    EXPECT_TRUE(Node->Find("Child")->Values[0].GetDoubles(Values));
    EXPECT_EQ(Values, (std::vector<double>{1.5, 2.0}));
    EXPECT_EQ(Node->Find("Flag")->TextAt(0), "Y");
    // The two ends of the 32-bit range still read as 32-bit integers; one more, 2147483648, moves
    // the array to the 64-bit type.
    EXPECT_EQ(Ints32Of(Node->Find("Small")->Values[0]), (std::vector<int32_t>{INT32_MIN, INT32_MAX}));
    EXPECT_EQ(Node->Find("Large")->Values[0].Type, 'l') << "integers past 32 bits keep 64";
    EXPECT_EQ(Node->Find("Large")->Values[0].Ints, (std::vector<int64_t>{2147483648LL}));
}

TEST(FbxDocument, RefusesBadFiles) {
    const std::string Good = WriteBinary(Sample(7400), 7400, true);
    // The first array of the file: its count sits after the type byte.
    const size_t Array = Good.find("Vertices") + 8 + 1;
    // Overwrites four bytes of a copy, leaving Good intact for the next row. The Vertices array
    // holds 4 doubles, so counts of 3 and 5 miss it by one on either side.
    auto Patched = [&](size_t At, uint32_t Value) {
        std::string b = Good;
        std::memcpy(&b[At], &Value, 4);
        return b;
    };
    // Wraps a record Levels times, which makes Levels + 1 nested "X" records. Deep(MaxDepth - 1)
    // is therefore exactly MaxDepth deep, the deepest tree that must still load.
    auto Deep = [](int Levels, bool Binary) {
        FbxRecord Inner = Rec("X", {I(1)});
        for (int i = 0; i < Levels; i++) Inner = Rec("X", {I(1)}, {Inner});
        FbxRecord Root;
        Root.Children.push_back(Rec("FBXHeaderExtension", {}, {Rec("FBXVersion", {I(7400)})}));
        Root.Children.push_back(Inner);
        return Binary ? WriteBinary(Root, 7400, false) : WriteAscii(Root);
    };
    // Arrays past 64 KB are checked together once the records are read.
    FbxRecord Big = Sample(7400);
    // 10000 doubles take 80000 bytes, which is past the 64 KB mark of 65536 bytes.
    std::vector<double> Many(10000);
    for (size_t i = 0; i < Many.size(); i++) Many[i] = double(i) * 0.25;
    // The path is Objects, its Geometry, and that record's Vertices.
    Big.Children[1].Children[0].Children[0] = Rec("Vertices", {Doubles(Many)});
    const std::string Large = WriteBinary(Big, 7400, true);
    const size_t LargeArray = Large.find("Vertices") + 8 + 1;
    auto PatchedLarge = [&](uint32_t Value) {
        std::string b = Large;
        std::memcpy(&b[LargeArray], &Value, 4);
        return b;
    };
    // The root record's end offset is its first field.
    const size_t FirstRecord = 27;
    // Error is a fragment of the expected message, so a row fails if the file is refused for a
    // different reason. The rows with a patched field differ from a readable file in that field
    // alone.
    struct Row {
        const char *Why;
        std::string Bytes;
        const char *Error;
    } Rows[] = {
        {"binary version 6.1", WriteBinary(Sample(6100), 6100, false), "older than 7.0"},
        {"ASCII version 6.1", WriteAscii(Sample(6100)), "older than 7.0"},
        {"ASCII without a version", "; x\nObjects: {\n}\n", "without a version"},
        {"inflated size larger than declared", Patched(Array, 3), "inflate"},
        {"inflated size smaller than declared", Patched(Array, 5), "inflate"},
        {"a large array inflating to more than declared", PatchedLarge(9999), "inflate"},
        {"a large array inflating to less than declared", PatchedLarge(10001), "inflate"},
        {"declared size beyond any deflate ratio", Patched(Array, 0x7fffffff), "more data than it can hold"},
        {"record ends past its parent", Patched(FirstRecord, uint32_t(Good.size() + 100)), "outside its parent"},
        {"binary nesting past the bound", Deep(FbxDocument::MaxDepth + 1, true), "nest too deeply"},
        {"ASCII nesting past the bound", Deep(FbxDocument::MaxDepth + 1, false), "nest too deeply"},
        {"ASCII array count disagrees", "FBXHeaderExtension: {\nFBXVersion: 7400\n}\nA: *3 {\na: 1,2\n}\n", "count"},
        {"ASCII unclosed record", "FBXHeaderExtension: {\nFBXVersion: 7400\n", "ends inside"},
        {"ASCII unclosed string", "FBXHeaderExtension: {\nFBXVersion: 7400\n}\nA: \"x\n", "quote"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        FbxDocument Doc;
        EXPECT_FALSE(Parse(Doc, r.Bytes));
        EXPECT_NE(Doc.Error.find(r.Error), std::string::npos) << Doc.Error;
        // Records read before the fault must not stay in the tree, or a caller could take part of
        // a file for a whole one.
        EXPECT_TRUE(Doc.Root.Children.empty());
    }
    FbxDocument Doc;
    EXPECT_TRUE(Parse(Doc, Deep(FbxDocument::MaxDepth - 1, true))) << "nesting at the bound is read";
    // The unpatched large file has to load, which shows that the two large rows above fail because
    // of their count and not because of their size.
    FbxDocument LargeDoc;
    ASSERT_TRUE(Parse(LargeDoc, Large)) << LargeDoc.Error;
    std::vector<double> Back;
    EXPECT_TRUE(LargeDoc.Root.Find("Objects")->Find("Geometry")->Find("Vertices")->Values[0].GetDoubles(Back));
    EXPECT_EQ(Back, Many);
}

TEST(FbxDocument, TruncatedAndFlippedFilesFailCleanly) {
    struct Row {
        std::string Bytes;
        size_t Footer; // bytes at the end that are not read
    } Rows[] = {{WriteBinary(Sample(7400), 7400, true), 16}, {WriteBinary(Sample(7500), 7500, false), 16},
                {WriteAscii(Sample(7400)), 0}};
    for (const Row &r : Rows) {
        const bool Binary = FbxDocument::IsBinary(r.Bytes.data(), r.Bytes.size());
        // Stops short of the footer: with 500 bytes and a footer of 16, the cuts run from 0 to
        // 483. A cut inside the footer is not tried, as those bytes are not read.
        for (size_t n = 0; n + r.Footer < r.Bytes.size(); n++) {
            FbxDocument Doc;
            const bool Read = Parse(Doc, r.Bytes.substr(0, n));
            // A binary file cut anywhere before its footer misses a record or its end; ASCII
            // text cut between two top-level records is a shorter file.
            if (Binary) EXPECT_FALSE(Read) << "cut at " << n;
        }
        // The fixed seed gives the same 2000 flips on each run, so a failure can be repeated.
        std::mt19937 Random(7);
        for (int k = 0; k < 2000; k++) {
            std::string b = r.Bytes;
            // Flips one bit of one byte. The result of Parse is ignored, since a flip inside a
            // number or a name can leave a readable file.
            b[Random() % b.size()] ^= char(1 << (Random() % 8));
            FbxDocument Doc;
            Parse(Doc, b); // must neither crash nor over-allocate
        }
    }
}
