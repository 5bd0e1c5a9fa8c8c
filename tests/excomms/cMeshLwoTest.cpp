/*
 * Builds small LWO object files in memory, chunk by chunk, has the reader decode them, and
 * compares the mesh, log lines and message boxes with values worked out by hand. Free functions
 * give chunk bodies, which the tests chain with chunk() and wrap with Form(); the fixture's
 * Decode() writes the bytes to a temporary folder and reads them back through the codec. During a
 * fixture test the global log and message-box hooks point at catchers that fill shared vectors, so
 * a test that counts entries over several files must clear them in between. The primitive readers
 * and writers are checked without the fixture, and the last test compares counts with the assimp
 * tool.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "excomms/cMeshLwo.h"
#include "tests/excomms/LwoBytes.h"
#include "tests/support/TestUtil.h"

using comms::cMeshConatainer;
using lwotest::Bytes;
using lwotest::Form;
using lwotest::Layer;

namespace {

// Global because the hooks are plain function pointers and cannot carry a fixture object. There is
// no lock: a test that decodes on another thread must join it before reading these.
std::vector<std::string> g_Lines, g_Warnings, g_Boxes;
// A line of any level but Message goes into both vectors, so g_Lines holds the whole log in order
// and g_Warnings just the part that ordinary files must leave empty.
void CatchLine(comms::cLogLevel Level, const char *Text) {
    g_Lines.push_back(Text);
    if (Level != comms::cLogLevel::Message) g_Warnings.push_back(Text);
}
// Folds the three arguments into one string, so one comparison covers them all: "Warning: OLD_LWO
// 1" is the caption, the text and style 1. It returns at once, so no test waits for a user.
int CatchBox(const char *Text, const char *Caption, int Style) {
    g_Boxes.push_back(std::string(Caption) + ": " + Text + " " + std::to_string(Style));
    return 1;
}

// n points (i, 0, 0) and a second set's offsets are easy to tell apart.
Bytes Points(int n, float Base = 0) {
    Bytes b;
    // Twelve bytes a point: Points(3) is the 36-byte PNTS body that LogLines expects.
    for (int i = 0; i < n; i++) b.f4(Base + float(i)).f4(0).f4(0);
    return b;
}
// The type stands once in front, then each polygon has a 16-bit corner count and its indices.
// Polygons carry no number of their own; their place in Polys is what SurfTags and TexMad refer
// to.
Bytes Faces(const std::vector<std::vector<uint32_t>> &Polys, const char *Type = "FACE") {
    Bytes b;
    b.id(Type);
    for (const auto &p : Polys) {
        b.u2(unsigned(p.size()));
        for (uint32_t i : p) b.vx(i);
    }
    return b;
}
// A name's place in the list is its tag number. A surface is tied to it by having the same name,
// not by its own position in the file.
Bytes Tags(const std::vector<std::string> &Names) {
    Bytes b;
    for (const auto &n : Names) b.s0(n);
    return b;
}
// Entries are {polygon, tag number}: {2, 1} gives the third polygon the second name in TAGS.
Bytes SurfTags(const std::vector<std::pair<uint32_t, unsigned>> &Entries) {
    Bytes b;
    b.id("SURF");
    for (const auto &e : Entries) b.vx(e.first).u2(e.second);
    return b;
}
// The second string is the source name. Though empty it takes two bytes and has to stand before
// the sub-chunks, or the reader would take the first of them for it.
Bytes Surface(const std::string &Name, const Bytes &Subs = Bytes()) {
    Bytes b;
    b.s0(Name).s0("").raw(Subs.s);
    return b;
}
// Dim is written as given and not compared with Entries. Each entry must hold exactly Dim floats,
// or the entries after it are read out of step.
Bytes TexMap(const char *Type, unsigned Dim, const std::string &Name,
             const std::vector<std::pair<uint32_t, std::vector<float>>> &Entries) {
    Bytes b;
    b.id(Type).u2(Dim).s0(Name);
    for (const auto &e : Entries) {
        b.vx(e.first);
        for (float f : e.second) b.f4(f);
    }
    return b;
}
// The coordinate of one corner: Point as used by polygon Poly.
struct MadEntry {
    uint32_t Point, Poly;
    float u, v;
};
// Unlike TexMap, an entry names a polygon as well as a point, so its UV holds for that single
// corner and not for the point wherever it is used.
Bytes TexMad(const std::string &Name, const std::vector<MadEntry> &Entries) {
    Bytes b;
    b.id("TXUV").u2(2).s0(Name);
    for (const auto &e : Entries) b.vx(e.Point).vx(e.Poly).f4(e.u).f4(e.v);
    return b;
}
// A colour (or other channel) texture block naming clip Clip.
Bytes Block(const char *Channel, uint32_t Clip) {
    // Sizes grow from the inside out: CHAN is 6 + 4 bytes, IMAP adds the two-byte string "\x80"
    // for 12, IMAG holds a two-byte index, and BLOK is (6 + 12) + (6 + 2) = 26, as LogLines
    // checks.
    Bytes Chan, Imap, Imag, Blok;
    Chan.id(Channel);
    Imap.s0("\x80").sub("CHAN", Chan);
    Imag.vx(Clip);
    Blok.sub("IMAP", Imap).sub("IMAG", Imag);
    Bytes s;
    s.sub("BLOK", Blok);
    return s;
}
// Index is the number that Block refers to. It is written in the chunk and is not a position
// counted from zero: the tests give their one clip number 1.
Bytes Clip(uint32_t Index, const std::string &File) {
    Bytes Stil, b;
    Stil.s0(File);
    b.u4(Index).sub("STIL", Stil);
    return b;
}

// A triangle with one chunk of every kind the reader handles, its surface named Name.
Bytes EveryChunk(const std::string &Name) {
    // Chunks follow what they refer to: points before the map and polygons that index them,
    // polygons before PTAG and VMAD. The last chunk must keep an even length, because
    // CutFilesAreRefused relies on there being no final pad byte.
    return Bytes()
        .chunk("TAGS", Tags({Name}))
        .chunk("LAYR", Layer(0, "a"))
        .chunk("PNTS", Points(3))
        .chunk("VMAP", TexMap("TXUV", 2, "A", {{0, {0, 0}}}))
        .chunk("POLS", Faces({{0, 1, 2}}))
        .chunk("PTAG", SurfTags({{0, 0}}))
        .chunk("VMAD", TexMad("A", {{1, 0, 0.5f, 0.5f}}))
        .chunk("CLIP", Clip(1, "wood.png"))
        .chunk("SURF", Surface(Name, Block("COLR", 1)));
}

// Flattens the polygon cells, three ints each. A header cell {corners, surface word, object} is
// followed by one cell per corner that starts with {point, UV index}; -1 means no UV.
std::vector<int> Stream(const cMeshConatainer &m) {
    std::vector<int> s;
    for (const auto &t : m.Polys) s.insert(s.end(), {t[0], t[1], t[2]});
    return s;
}
// The corners' texture-coordinate indices, polygon by polygon.
std::vector<int> CornerUVs(const cMeshConatainer &m) {
    std::vector<int> s;
    // H must always land on a header, so it moves by the corner count plus one: after a triangle
    // at 0 the next header is at 4. The UV index is the second int of a corner cell.
    for (int H = 0; H < m.Polys.Count(); H += m.Polys[H][0] + 1)
        for (int k = 1; k <= m.Polys[H][0]; k++) s.push_back(m.Polys[H + k][1]);
    return s;
}
// Each word packs two 16-bit numbers, the UV set above and the surface below: 0x00010000 is set 1
// with surface 0, and 0xFFFF in the upper half means no set. Unsigned keeps such values comparable
// with hex literals.
std::vector<unsigned> SurfaceWords(const cMeshConatainer &m) {
    std::vector<unsigned> s;
    for (int H = 0; H < m.Polys.Count(); H += m.Polys[H][0] + 1) s.push_back(unsigned(m.Polys[H][1]));
    return s;
}

class LwoReadTest : public testing::Test {
protected:
    // The hooks are shared by the whole process, so the old ones are saved before being replaced.
    // The vectors outlive a test and would otherwise still hold the previous one's lines.
    void SetUp() override {
        m_SavedLog = comms::cCoreHooks::LogLine;
        m_SavedBox = comms::cCoreHooks::ShowMessageBox;
        comms::cCoreHooks::LogLine = CatchLine;
        comms::cCoreHooks::ShowMessageBox = CatchBox;
        g_Lines.clear();
        g_Warnings.clear();
        g_Boxes.clear();
    }
    // Also runs after an ASSERT has ended the test early, so the catchers never stay installed for
    // later tests.
    void TearDown() override {
        comms::cCoreHooks::LogLine = m_SavedLog;
        comms::cCoreHooks::ShowMessageBox = m_SavedBox;
    }
    // Returns null when the codec refuses the file; otherwise the caller owns the mesh. Name may
    // contain a folder, as in "obj/m.lwo", which decides where texture files are looked for.
    std::unique_ptr<cMeshConatainer> Decode(const std::string &File, const std::string &Name = "m.lwo") {
        const std::string Path = Dir.File(Name);
        std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile
        // in a function that returns one.
        EXPECT_TRUE(pelmtest::WriteFile(Path, File));
        comms::cData Data;
        Data.SetFilePn(Path.c_str(), false);
        comms::cMeshLwo Codec;
        return std::unique_ptr<cMeshConatainer>(Codec.Decode(Data));
    }
    // Compares whole lines, leading spaces included, so the indentation of a log line is part of
    // what is tested.
    bool Logged(const std::string &Line) const {
        for (const auto &l : g_Lines)
            if (l == Line) return true;
        return false;
    }

    pelmtest::TempDir Dir;
    void (*m_SavedLog)(comms::cLogLevel, const char *) = nullptr;
    int (*m_SavedBox)(const char *, const char *, int) = nullptr;
};

} // namespace

// Of the refused files just the older form raises a box; the others give null quietly. In the last
// row the three spare bytes are too few for an eight-byte chunk header and are ignored, not taken
// for a cut chunk.
TEST_F(LwoReadTest, OnlyLwo2FormsLoad) {
    Bytes Empty;
    struct Row {
        const char *Why;
        std::string File;
        bool Loads;
        int Boxes;
    } Rows[] = {
        {"not an IFF file", "RIFF\0\0\0\4WAVE", false, 0},
        {"only the form tag", "FORM", false, 0},
        {"the older form shows its warning", Form(Empty, "LWOB"), false, 1},
        {"another form type", Form(Empty, "ILBM"), false, 0},
        {"an empty object", Form(Empty), true, 0},
        {"trailing bytes after the last chunk", Form(Bytes().chunk("LAYR", Layer(0, "a")).raw("abc")), true, 0},
    };
    for (const Row &r : Rows) {
        g_Boxes.clear();
        auto m = Decode(r.File);
        EXPECT_EQ(m != nullptr, r.Loads) << r.Why;
        // ASSERT, because the next line reads g_Boxes[0], which must exist.
        ASSERT_EQ(int(g_Boxes.size()), r.Boxes) << r.Why;
        if (r.Boxes > 0) EXPECT_EQ(g_Boxes[0], "Warning: OLD_LWO 1") << r.Why;
    }
}

// The same refusal as in the row above, but off the main thread: no box may open there, so the
// text goes to the log as a warning, without the caption.
TEST_F(LwoReadTest, TheOlderFormOnAWorkerThreadIsLogged) {
    std::unique_ptr<cMeshConatainer> m;
    const std::string Path = Dir.File("old.lwo");
    ASSERT_TRUE(pelmtest::WriteFile(Path, Form(Bytes(), "LWOB")));
    std::thread Worker([&] {
        comms::cData Data;
        Data.SetFilePn(Path.c_str(), false);
        comms::cMeshLwo Codec;
        m.reset(Codec.Decode(Data));
    });
    // The join makes m and the catcher vectors readable here. All checks stay on the main thread.
    Worker.join();
    EXPECT_EQ(m, nullptr);
    EXPECT_TRUE(g_Boxes.empty());
    ASSERT_EQ(g_Warnings.size(), 1u);
    EXPECT_EQ(g_Warnings[0], "OLD_LWO");
}

// Goes through LoadMesh, which has to find the codec from the path. The capitals in "good.LWO"
// check that the extension's case does not matter, and a lone LAYR without points is enough for
// one object.
TEST_F(LwoReadTest, TheRegistryReportsAFileThatIsNotAnObject) {
    const std::string Path = Dir.File("bad.lwo");
    ASSERT_TRUE(pelmtest::WriteFile(Path, "not an object at all"));
    EXPECT_EQ(comms::cMeshIO::LoadMesh(Path.c_str()), nullptr);
    const std::string Good = Dir.File("good.LWO");
    ASSERT_TRUE(pelmtest::WriteFile(Good, Form(Bytes().chunk("LAYR", Layer(0, "a")))));
    std::unique_ptr<cMeshConatainer> m(comms::cMeshIO::LoadMesh(Good.c_str()));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Objects.Count(), 1);
}

// Faces of three or more corners are turned round because the reader also negates z (see
// LayersBecomeObjects). Mirroring one axis reverses the winding, so changing one without the other
// would turn faces inside out. Two corners have no winding and keep their order.
TEST_F(LwoReadTest, PolygonsBecomeTheStream) {
    // Six points, so the second layer's indices start at 6: its corners 0, 1, 2 become 8, 7, 6
    // with object 1. The rows append to copies of L, which leaves the shared start unchanged.
    const Bytes L = Bytes().chunk("LAYR", Layer(0, "a")).chunk("PNTS", Points(6));
    Bytes CountWord; // the six flag bits above the corner count are dropped
    // 0x8404 is 100001 in the top six bits and 4 in the lower ten.
    CountWord.id("FACE").u2(0x8404).u2(0).u2(1).u2(2).u2(3);
    Bytes OddChunk; // a three-byte chunk and its pad byte before the polygons
    OddChunk.raw(L.s).chunk("ABCD", Bytes().raw("xyz")).chunk("POLS", Faces({{0, 1, 2}}));
    Bytes Short;
    // The length is passed because the bytes contain zeros, at which a plain literal would end.
    Short.id("FACE").u2(3).raw(std::string("\x00\x05\x00\x00\x00\x01", 6));
    struct Row {
        const char *Why;
        std::string File;
        std::vector<int> Polys;
    } Rows[] = {
        {"a quad's corners run the other way round", Form(Bytes(L).chunk("POLS", Faces({{0, 1, 2, 3}}))),
         {4, 0, 0, 3, -1, -1, 2, -1, -1, 1, -1, -1, 0, -1, -1}},
        {"a two-corner polygon keeps its order", Form(Bytes(L).chunk("POLS", Faces({{4, 1}}))),
         {2, 0, 0, 4, -1, -1, 1, -1, -1}},
        {"the count word 0x8404 is four corners", Form(Bytes(L).chunk("POLS", CountWord)),
         {4, 0, 0, 3, -1, -1, 2, -1, -1, 1, -1, -1, 0, -1, -1}},
        {"the VX bytes 00 05 are index 5", Form(Bytes(L).chunk("POLS", Short)),
         {3, 0, 0, 1, -1, -1, 0, -1, -1, 5, -1, -1}},
        {"an odd chunk's pad byte is skipped", Form(OddChunk), {3, 0, 0, 2, -1, -1, 1, -1, -1, 0, -1, -1}},
        {"a patch chunk reads like faces", Form(Bytes(L).chunk("POLS", Faces({{0, 1, 2}}, "PTCH"))),
         {3, 0, 0, 2, -1, -1, 1, -1, -1, 0, -1, -1}},
        {"points of a second layer follow the first layer's",
         Form(Bytes(L).chunk("LAYR", Layer(1, "b")).chunk("PNTS", Points(3)).chunk("POLS", Faces({{0, 1, 2}}))),
         {3, 0, 1, 8, -1, -1, 7, -1, -1, 6, -1, -1}},
    };
    for (const Row &r : Rows) {
        auto m = Decode(r.File);
        ASSERT_NE(m, nullptr) << r.Why;
        EXPECT_EQ(Stream(*m), r.Polys) << r.Why;
    }
}

TEST_F(LwoReadTest, LongIndicesTakeFourBytes) {
    // A first byte of FF announces the long form, with the value in the other three bytes;
    // otherwise two bytes are the value.
    std::string Bytes4("\xFF\x01\x02\x03", 4), Bytes2("\x00\x05", 2);
    comms::cFile f;
    // The seventh byte is a lone FF: it asks for four bytes where one is left, which the third
    // read below must survive.
    f.Copy((Bytes4 + Bytes2 + "\xFF").data(), 7, "vx");
    EXPECT_EQ(comms::ReadVX(f), 0x010203u);
    EXPECT_EQ(comms::ReadVX(f), 5u);
    EXPECT_EQ(comms::ReadVX(f), 0u); // does not fit: 0, position kept
    EXPECT_EQ(f.GetPosition(), 6);

    // A polygon using a point numbered above 0xFF00 in a real file.
    const int n = 0xFF10;
    auto m = Decode(Form(Bytes().chunk("LAYR", Layer(0, "a")).chunk("PNTS", Points(n)).chunk(
        "POLS", Faces({{0, 1, 0xFF0A}}))));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Positions.Count(), n);
    ASSERT_EQ(m->Polys.Count(), 4);
    // Cell 0 is the header and the corners are reversed, so cell 1 holds the last index given.
    EXPECT_EQ(m->Polys[1][0], 0xFF0A);
}

TEST_F(LwoReadTest, LayersBecomeObjects) {
    Bytes p;
    p.f4(1).f4(2).f4(3);
    auto m = Decode(Form(Bytes().chunk("LAYR", Layer(3, "", 10, 20, 30)).chunk("PNTS", p).chunk(
        "LAYR", Layer(4, "Named"))));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->Positions.Count(), 1);
    // The pivot is not applied; z turns round.
    EXPECT_EQ(m->Positions[0].x, 1.0f);
    EXPECT_EQ(m->Positions[0].y, 2.0f);
    EXPECT_EQ(m->Positions[0].z, -3.0f);
    ASSERT_EQ(m->Objects.Count(), 2);
    // An empty name is replaced using the number stored in the chunk, 3, not the layer's place in
    // the file, 0.
    EXPECT_STREQ(m->Objects[0].Name.ToCharPtr(), "Layer 3");
    EXPECT_STREQ(m->Objects[1].Name.ToCharPtr(), "Named");
    EXPECT_TRUE(m->Objects[0].Transform == comms::cMat4::Identity);
}

// Two triangles share point 0, and the VMAD gives each its own UV for it. Coordinates closer than
// 1e-10 in squared distance become one: 0.500001 against 0.5 is about 1e-12 and is shared, 0.51 is
// 1e-4 and is not.
TEST_F(LwoReadTest, CornerUVsShareWhenEqual) {
    struct Row {
        const char *Why;
        float SecondV;
        bool Shared;
    } Rows[] = {
        {"equal", 0.5f, true},
        {"within 1e-10 squared", 0.500001f, true},
        {"0.01 apart", 0.51f, false},
    };
    for (const Row &r : Rows) {
        const Bytes File =
            Bytes()
                .chunk("TAGS", Tags({"S"}))
                .chunk("LAYR", Layer(0, "a"))
                .chunk("PNTS", Points(4))
                .chunk("VMAP", TexMap("TXUV", 2, "A", {{0, {0, 0}}, {1, {1, 0}}, {2, {1, 1}}, {3, {0, 1}}}))
                .chunk("POLS", Faces({{0, 1, 2}, {0, 2, 3}}))
                .chunk("PTAG", SurfTags({{0, 0}, {1, 0}}))
                .chunk("VMAD", TexMad("A", {{0, 0, 0.5f, 0.5f}, {0, 1, 0.5f, r.SecondV}}))
                .chunk("SURF", Surface("S"));
        auto m = Decode(Form(File));
        ASSERT_NE(m, nullptr) << r.Why;
        // The VMAP supplies coordinates 0 to 3 and the first VMAD entry adds number 4. The second
        // reuses 4 or adds 5, giving five or six in all.
        EXPECT_EQ(m->TexCoords.Count(), r.Shared ? 5 : 6) << r.Why;
        // Corners run c, b, a: point 0 is the last corner of each triangle.
        const std::vector<int> uv = CornerUVs(*m);
        ASSERT_EQ(uv.size(), 6u) << r.Why;
        EXPECT_EQ(uv[2], 4) << r.Why;
        EXPECT_EQ(uv[5], r.Shared ? 4 : 5) << r.Why;
        // Point 2 has no VMAD entry, so it keeps coordinate 2 from the map.
        EXPECT_EQ(uv[0], 2) << r.Why;
        EXPECT_EQ(SurfaceWords(*m), (std::vector<unsigned>{0u, 0u})) << r.Why;
    }
}

TEST_F(LwoReadTest, SurfacesAndUVSetsOfPolygons) {
    // Triangle 0 lies wholly in map A; triangle 1 uses point 4, which no map covers.
    const Bytes File = Bytes()
                           .chunk("TAGS", Tags({"Skin", "Lost"}))
                           .chunk("LAYR", Layer(0, "a"))
                           .chunk("PNTS", Points(5))
                           .chunk("VMAP", TexMap("TXUV", 2, "A", {{0, {0, 0}}, {1, {1, 0}}, {2, {1, 1}}}))
                           .chunk("POLS", Faces({{0, 1, 2}, {0, 2, 4}, {1, 2, 3}}))
                           .chunk("PTAG", SurfTags({{0, 0}, {1, 0}, {2, 1}}))
                           .chunk("VMAD", TexMad("B", {{3, 2, 0.25f, 0.75f}}))
                           .chunk("SURF", Surface("Skin"));
    auto m = Decode(Form(File));
    ASSERT_NE(m, nullptr);
    // The tag "Lost" has no SURF chunk and does not create a surface of its own.
    ASSERT_EQ(m->Surfaces.Count(), 1);
    // The third polygon's tag names no SURF: surface 0, and its map B from the VMAD.
    EXPECT_EQ(SurfaceWords(*m), (std::vector<unsigned>{0x00000000u, 0xFFFF0000u, 0x00010000u}));
    // Corners run backwards: 2, 1, 0 for the first triangle. The second gets no UV at all, even
    // for points 0 and 2, because map A has to cover the whole polygon. In the third just point 3
    // has a value in B, the fourth coordinate added.
    EXPECT_EQ(CornerUVs(*m), (std::vector<int>{2, 1, 0, -1, -1, -1, 3, -1, -1}));
    ASSERT_EQ(m->UVSets.Count(), 2);
    EXPECT_STREQ(m->UVSets[0].Name.ToCharPtr(), "A");
    EXPECT_STREQ(m->UVSets[1].Name.ToCharPtr(), "B");
}

TEST_F(LwoReadTest, VMADEntriesGiveTheirCornersTheirUVs) {
    // Without a SURF naming the tag the corner keeps what the VMAD gave it.
    const Bytes File = Bytes()
                           .chunk("LAYR", Layer(0, "a"))
                           .chunk("PNTS", Points(3))
                           .chunk("POLS", Faces({{0, 1, 2}}))
                           .chunk("VMAD", TexMad("B", {{1, 0, 0.25f, 0.75f}}));
    auto m = Decode(Form(File));
    ASSERT_NE(m, nullptr);
    // The corners are points 2, 1, 0, so the UV for point 1 sits in the middle.
    EXPECT_EQ(CornerUVs(*m), (std::vector<int>{-1, 0, -1}));
    EXPECT_EQ(SurfaceWords(*m), (std::vector<unsigned>{0u}));
    ASSERT_EQ(m->TexCoords.Count(), 1);
    EXPECT_EQ(m->TexCoords[0].y, 0.75f);
}

// A TXUV map that is not two-dimensional and a map of unknown type leave nothing in the mesh, yet
// must be passed over in full so that the maps after them are read correctly. Weight and morph
// maps are kept.
TEST_F(LwoReadTest, VertexMapsOfOtherTypes) {
    const Bytes File =
        Bytes()
            .chunk("LAYR", Layer(0, "a"))
            .chunk("PNTS", Points(3))
            .chunk("LAYR", Layer(1, "b"))
            .chunk("PNTS", Points(3, 10))
            .chunk("VMAP", TexMap("TXUV", 3, "uvw", {{0, {1, 2, 3}}}))
            .chunk("VMAP", TexMap("ABCD", 5, "wide", {{0, {1, 2, 3, 4, 5}}}))
            .chunk("VMAP", TexMap("WGHT", 1, "Weight", {{1, {0.5f}}, {2, {0.25f}}}))
            .chunk("VMAP", TexMap("MORF", 3, "Smile", {{0, {1, 2, 3}}}));
    auto m = Decode(Form(File));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->UVSets.Count(), 0);
    EXPECT_EQ(m->TexCoords.Count(), 0);
    ASSERT_EQ(m->VMapTypes.Count(), 2);
    EXPECT_STREQ(m->VMapTypes[0].Name.ToCharPtr(), "Weight");
    EXPECT_EQ(m->VMapTypes[0].Type, comms::LwoTag("WGHT"));
    // One element per entry over all kept maps: two weights, then one morph offset.
    ASSERT_EQ(m->VMapElms.Count(), 3);
    // Points are counted within their layer: the second layer's point 1 is position 4.
    EXPECT_EQ(m->VMapElms[0].Vertex, 4);
    EXPECT_EQ(m->Positions[4].x, 11.0f);
    EXPECT_EQ(m->VMapElms[0].Dimension, 1);
    EXPECT_EQ(m->VMapElms[0].Values[0], 0.5f);
    EXPECT_EQ(m->VMapElms[2].Map, 1);
    EXPECT_EQ(m->VMapElms[2].Vertex, 3);
    // Map values are stored as read: this third value stays 3, although the z of a point changes
    // sign.
    EXPECT_EQ(m->VMapElms[2].Values[2], 3.0f);
    EXPECT_TRUE(Logged("    count: 2"));
}

TEST_F(LwoReadTest, SurfaceValues) {
    // The values differ from one another, so a number stored in the wrong field shows up.
    Bytes Subs;
    Subs.sub("COLR", Bytes().f4(0.1f).f4(0.2f).f4(0.3f).u2(0))
        .sub("DIFF", Bytes().f4(0.8f).u2(0))
        .sub("SPEC", Bytes().f4(0.4f).u2(0))
        .sub("GLOS", Bytes().f4(0.6f).u2(0))
        .sub("REFL", Bytes().f4(0.05f).u2(0))
        .sub("TRAN", Bytes().f4(0.15f).u2(0))
        .sub("TRNL", Bytes().f4(0.25f).u2(0))
        .sub("LUMI", Bytes().f4(0.35f).u2(0))
        .sub("SMAN", Bytes().f4(1.0471976f))
        .sub("NODS", Bytes().raw(std::string("NVER\0\3abc", 9)));
    auto m = Decode(Form(Bytes().chunk("SURF", Surface("Skin", Subs))));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->Surfaces.Count(), 1);
    const comms::cSurface &s = m->Surfaces[0];
    EXPECT_STREQ(s.Name.ToCharPtr(), "Skin");
    EXPECT_EQ(s.Color.g, 0.2f);
    // DIFF, SPEC and GLOS hold a single number, but the fields are colours. Checking b, r and g in
    // turn shows that the number reaches components beyond the first.
    EXPECT_EQ(s.Diffuse.b, 0.8f);
    EXPECT_EQ(s.Specular.r, 0.4f);
    EXPECT_EQ(s.Gloss.g, 0.6f);
    EXPECT_EQ(s.Reflection, 0.05f);
    EXPECT_EQ(s.Transparency, 0.15f);
    EXPECT_EQ(s.Translucency, 0.25f);
    EXPECT_EQ(s.Luminosity, 0.35f);
    // The maximum smoothing angle is stored as read (60 degrees stays 60).
    EXPECT_TRUE(s.Smoothing);
    EXPECT_EQ(s.SmoothAngle, 1.0471976f);
    // The node data is not interpreted but kept whole under its tag. It holds a zero byte and has
    // an odd length of 9, so it is compared by length and not as a C string.
    ASSERT_EQ(s.DataChunks.Count(), 1);
    EXPECT_EQ(s.DataChunks[0].Tag, comms::LwoTag("NODS"));
    EXPECT_EQ(std::string(s.DataChunks[0].Bytes.ToPtr(), size_t(s.DataChunks[0].Bytes.Count())),
              std::string("NVER\0\3abc", 9));
}

// The object lies in obj/, with one picture beside it and one in an Images folder a level up. The
// "Images\\stone.png" row also needs the backslash treated as a folder separator. A file found
// nowhere still gets a path, beside the object.
TEST_F(LwoReadTest, TextureClipsAreFoundBesideTheObject) {
    std::filesystem::create_directories(Dir.File("Images"));
    std::filesystem::create_directories(Dir.File("obj"));
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("Images/stone.png"), "x"));
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("obj/near.png"), "x"));
    const std::string Absolute = Dir.File("obj/near.png");
    struct Row {
        const char *Why;
        std::string Clip;
        const char *Channel;
        // The slot of Maps that should be filled: 0 for colour and diffuse, 1 for specular, -1 for
        // none.
        int Map;
        std::string Expected;
    } Rows[] = {
        {"a missing file is taken beside the object", "wood.png", "COLR", 0, Dir.File("obj/wood.png")},
        {"an existing file beside the object", "near.png", "DIFF", 0, Dir.File("obj/near.png")},
        {"an existing absolute path", Absolute, "COLR", 0, Absolute},
        {"an images folder beside the object's folder", "Images\\stone.png", "SPEC", 1,
         Dir.File("Images/stone.png")},
        {"a channel that is no colour or specular", "wood.png", "BUMP", -1, ""},
    };
    for (const Row &r : Rows) {
        const Bytes File = Bytes().chunk("CLIP", Clip(1, r.Clip)).chunk("SURF", Surface("S", Block(r.Channel, 1)));
        auto m = Decode(Form(File), "obj/m.lwo");
        ASSERT_NE(m, nullptr) << r.Why;
        ASSERT_EQ(m->Surfaces.Count(), 1) << r.Why;
        // Looks at all four slots, so a path in a wrong one fails too. For -1 no k matches and
        // every slot must be empty.
        for (int k = 0; k < 4; k++) {
            EXPECT_STREQ(m->Surfaces[0].Maps[k].FileName.ToCharPtr(), k == r.Map ? r.Expected.c_str() : "")
                << r.Why << " map " << k;
        }
    }
}

TEST_F(LwoReadTest, LogLines) {
    auto m = Decode(Form(EveryChunk("Skin")));
    ASSERT_NE(m, nullptr);
    // The sizes are those of the chunk bodies: "Skin" with its zero and pad byte is 6, and the
    // LAYR body is 16 bytes of numbers plus 2 for "a".
    const std::vector<std::string> Expected = {
        "Reading " + Dir.File("m.lwo"),
        "TAGS : 6",
        "LAYR : 18",
        "PNTS : 36",
        "    type: TXUV dim: 2 name: A",
        "    type: SURF",
        "    name :A, 1 items",
        "    STIL : 10",
        "texture = wood.png ID=1",
        "Surface name: Skin",
        "Source: ",
        "    BLOK : 26",
        "        IMAP : 12",
        "            CHAN : 4",
        "            channel : COLR",
        "        IMAG : 2",
        "        Image idx: 1",
    };
    // Walks the log once and moves on at each expected line, so other lines may stand between them
    // but the order must hold. On failure At is the first line not found.
    size_t At = 0;
    for (const std::string &Line : g_Lines) {
        if (At < Expected.size() && Line == Expected[At]) At++;
    }
    EXPECT_EQ(At, Expected.size()) << "missing or out of order: " << (At < Expected.size() ? Expected[At] : "");
    EXPECT_TRUE(g_Warnings.empty());
}

// Eight entries miss their target: point 7 in the UV map, point 9 in the weight map, the polygon
// with point 99, the tags for polygons 0 and 5, and the three VMAD entries. Polygon 0 counts
// because it was itself left out. One warning gives the total, so a badly damaged file does not
// flood the log.
TEST_F(LwoReadTest, EntriesOutOfRangeAreSkippedWithOneLine) {
    const Bytes File = Bytes()
                           .chunk("TAGS", Tags({"S"}))
                           .chunk("LAYR", Layer(0, "a"))
                           .chunk("PNTS", Points(3))
                           .chunk("VMAP", TexMap("TXUV", 2, "A", {{7, {0, 0}}, {0, {0, 0}}}))
                           .chunk("VMAP", TexMap("WGHT", 1, "W", {{9, {1}}, {2, {1}}}))
                           .chunk("POLS", Faces({{0, 1, 99}, {0, 1, 2}}))
                           .chunk("PTAG", SurfTags({{0, 0}, {1, 0}, {5, 0}}))
                           .chunk("VMAD", TexMad("A", {{0, 7, 0, 0}, {8, 1, 0, 0}, {1, 0, 0, 0}}))
                           .chunk("SURF", Surface("S"));
    auto m = Decode(Form(File));
    ASSERT_NE(m, nullptr);
    // The polygon with point 99 is left out; the next keeps its number (1) for its tag.
    EXPECT_EQ(Stream(*m), (std::vector<int>{3, int(0xFFFF0000u), 0, 2, -1, -1, 1, -1, -1, 0, -1, -1}));
    EXPECT_EQ(m->TexCoords.Count(), 1);
    EXPECT_EQ(m->VMapElms.Count(), 1);
    ASSERT_EQ(g_Warnings.size(), 1u);
    EXPECT_NE(g_Warnings[0].find("8 point, polygon or vertex-map entries"), std::string::npos) << g_Warnings[0];
}

// A file that stops before its FORM or one of its chunks ends is refused with one line; only
// the pad byte after the last chunk may be missing.
TEST_F(LwoReadTest, CutFilesAreRefused) {
    // A three-byte body and its pad byte; dropping the last byte of the file removes just the pad.
    const std::string OddLast = Form(Bytes().chunk("LAYR", Layer(0, "a")).chunk("ABCD", Bytes().raw("xyz")));
    struct Row {
        const char *Why;
        std::string File;
        // The size 0xFFFFFFF0 is close to 2^32, so a check that adds it to the position in 32 bits
        // would wrap round and let it pass. The second file is cut at 12 bytes of FORM header plus
        // 8 + 18 of LAYR, exactly between chunks, where just the FORM's own size gives the cut
        // away.
        bool Loads;
    } Rows[] = {
        {"a chunk claims more than the file holds",
         Form(Bytes().chunk("LAYR", Layer(0, "a")).id("PNTS").u4(0xFFFFFFF0u).raw(Points(2).s)), false},
        {"the FORM claims one chunk more than there is", Form(Bytes().chunk("LAYR", Layer(0, "a")).chunk("PNTS", Points(3)))
                                                              .substr(0, 12 + 26),
         false},
        {"the last chunk's pad byte is missing", OddLast.substr(0, OddLast.size() - 1), true},
        {"the whole file", Form(EveryChunk("S")), true},
    };
    for (const Row &r : Rows) {
        g_Warnings.clear();
        auto m = Decode(r.File);
        EXPECT_EQ(m != nullptr, r.Loads) << r.Why;
        if (!r.Loads) {
            ASSERT_EQ(g_Warnings.size(), 1u) << r.Why;
            EXPECT_NE(g_Warnings[0].find("is cut short"), std::string::npos) << g_Warnings[0];
        }
    }

    // Every cut of a file with every kind of chunk (the pad-free fixture ends on an even chunk).
    const std::string Whole = Form(EveryChunk("S"));
    // Starts at 12, the length of the FORM header with its type, and ends one byte short of the
    // whole. Calling DecodeFile on bytes in memory avoids writing a file for each cut.
    for (size_t n = 12; n < Whole.size(); n++) {
        g_Warnings.clear();
        comms::cFile Cut;
        Cut.Copy(Whole.data(), int(n), Dir.File("m.lwo").c_str());
        std::unique_ptr<cMeshConatainer> t(comms::cMeshLwo::DecodeFile(Cut));
        EXPECT_EQ(t, nullptr) << n;
        ASSERT_EQ(g_Warnings.size(), 1u) << n;
        EXPECT_NE(g_Warnings[0].find("is cut short"), std::string::npos) << n << ": " << g_Warnings[0];
    }
}

TEST_F(LwoReadTest, NamesKeepTheirWholeLength) {
    // All longer than 255 characters, so a fixed buffer or a one-byte length anywhere on the way
    // would shorten them.
    const std::string LongLayer(600, 'L'), LongSurface(300, 'S'), LongClip(400, 'c');
    const Bytes File = Bytes()
                           .chunk("LAYR", Layer(0, LongLayer))
                           .chunk("CLIP", Clip(1, LongClip + ".png"))
                           .chunk("SURF", Surface(LongSurface, Block("COLR", 1)));
    auto m = Decode(Form(File));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Objects[0].Name.Length(), 600);
    EXPECT_EQ(m->Surfaces[0].Name.Length(), 300);
    // The clip's file does not exist, so the expected path is the one beside the object, again at
    // full length.
    EXPECT_EQ(std::string(m->Surfaces[0].Maps[0].FileName.ToCharPtr()), Dir.File(LongClip + ".png"));
}

TEST(LwoPrimitives, StringsAndChunks) {
    struct Row {
        const char *Why;
        const char *Text;
        // The stored form: the text, its ending zero and, if that makes an odd number, one more
        // zero. "ab" takes 3 + 1 bytes, "abc" exactly 4.
        std::string Bytes;
    } Rows[] = {
        {"even length gets a pad byte", "ab", std::string("ab\0\0", 4)},
        {"odd length does not", "abc", std::string("abc\0", 4)},
        {"empty", "", std::string("\0\0", 2)},
    };
    for (const Row &r : Rows) {
        comms::cFile f;
        comms::WriteS0(r.Text, f);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(f.GetBytes()), size_t(f.GetSize())), r.Bytes) << r.Why;
        f.SetPosition(0);
        comms::cStr s;
        comms::ReadS0(s, f);
        EXPECT_STREQ(s.ToCharPtr(), r.Text) << r.Why;
        // Reading must step over the pad byte as well, or whatever follows the string would be
        // read one byte early.
        EXPECT_EQ(f.GetPosition(), f.GetSize()) << r.Why;
    }
    comms::cFile v;
    comms::WriteVX(5, v);
    // The smallest value that needs four bytes: FF, then 00 FF 00.
    comms::WriteVX(0xFF00, v);
    comms::WriteFloat(1.0f, v);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(v.GetBytes()), size_t(v.GetSize())),
              std::string("\x00\x05\xFF\x00\xFF\x00\x3F\x80\x00\x00", 10));
    // Past the two and four index bytes, at the start of the float.
    v.SetPosition(6);
    EXPECT_EQ(comms::ReadF4(v), 1.0f);
    EXPECT_EQ(comms::ReadF4(v), 0.0f); // at the end: 0, position kept
    EXPECT_EQ(v.GetPosition(), 10);

    // One Content goes into three targets, so adding it must not use it up. A chunk has a
    // four-byte size and a sub-chunk a two-byte one, while tag 0 appends the content with no
    // header. None of them pads the three bytes: the results are 11, 9 and 3 long.
    comms::cFile Content, Chunk, Sub, Plain;
    Content.WriteBytes("xyz", 3);
    comms::AddChunk(Chunk, comms::LwoTag("ABCD"), Content);
    comms::AddSubChunk(Sub, comms::LwoTag("ABCD"), Content);
    comms::AddChunk(Plain, 0, Content);
    auto Text = [](const comms::cFile &f) {
        return std::string(reinterpret_cast<const char *>(f.GetBytes()), size_t(f.GetSize()));
    };
    EXPECT_EQ(Text(Chunk), std::string("ABCD\0\0\0\3xyz", 11));
    EXPECT_EQ(Text(Sub), std::string("ABCD\0\3xyz", 9));
    EXPECT_EQ(Text(Plain), "xyz");
    EXPECT_STREQ(comms::getid(comms::LwoTag("SURF")).s, "SURF");
    EXPECT_STREQ(comms::getsp(3).ToCharPtr(), "   ");

    comms::cVec<int, 3> a{1, 2, 3}, b{4, 5, 6};
    comms::swap3(a, b);
    EXPECT_EQ(a[0], 4);
    EXPECT_EQ(b[2], 3);
    EXPECT_FALSE(comms::CheckIfExists("/nonexistent/file.png"));
    EXPECT_FALSE(comms::CheckIfExists("/tmp")); // a folder is no image file
}

namespace {

// What "assimp info -r" reports: faces and materials; false when the tool is missing.
bool AssimpCounts(const std::string &Path, int *Faces, int *Materials) {
    bool Ok = false;
    // The added line break lets a field on the first line be found as well, since Field looks for
    // names at the start of a line.
    const std::string Text = "\n" + pelmtest::CommandOutput("assimp info '" + Path + "' -r", &Ok);
    auto Field = [&Text](const char *Name, int *Value) {
        const std::string Key = std::string("\n") + Name + ":";
        // Searching for "\nFaces:" keeps a longer label that merely ends in the same word from
        // matching.
        const size_t At = Text.find(Key);
        return At != std::string::npos && std::sscanf(Text.c_str() + At + Key.size(), " %d", Value) == 1;
    };
    // Ok comes first, so the output of a failed command is not searched. The two numbers can be
    // used only when the result is true.
    return Ok && Field("Faces", Faces) && Field("Materials", Materials);
}

} // namespace

// Another reader of the format agrees on the surfaces and the triangles of our fixtures.
TEST_F(LwoReadTest, AnotherReaderAgrees) {
    const Bytes Two = Bytes()
                          .chunk("TAGS", Tags({"A", "B"}))
                          .chunk("LAYR", Layer(0, "x"))
                          .chunk("PNTS", Points(4))
                          .chunk("POLS", Faces({{0, 1, 2}, {0, 2, 3}}))
                          .chunk("PTAG", SurfTags({{0, 0}, {1, 1}}));
    const Bytes Textured = Bytes()
                               .chunk("TAGS", Tags({"Skin"}))
                               .chunk("LAYR", Layer(0, "a"))
                               .chunk("PNTS", Points(4))
                               .chunk("VMAP", TexMap("TXUV", 2, "A", {{0, {0, 0}}, {1, {1, 0}}, {2, {1, 1}}}))
                               .chunk("POLS", Faces({{0, 1, 2}, {0, 2, 3}}))
                               .chunk("PTAG", SurfTags({{0, 0}, {1, 0}}))
                               .chunk("VMAD", TexMad("A", {{3, 1, 0.5f, 0.5f}}))
                               .chunk("CLIP", Clip(1, "wood.png"))
                               .chunk("SURF", Surface("Skin", Block("COLR", 1)));
    // Polygon numbers start again at 0 in the second layer, so each PTAG belongs to the POLS
    // before it. The first layer uses the last tag, which would expose surfaces numbered by first
    // use. Expected are 1 + 3 triangles and three surfaces.
    const Bytes Layers = Bytes()
                             .chunk("TAGS", Tags({"A", "B", "C"}))
                             .chunk("LAYR", Layer(0, "x"))
                             .chunk("PNTS", Points(3))
                             .chunk("POLS", Faces({{0, 1, 2}}))
                             .chunk("PTAG", SurfTags({{0, 2}}))
                             .chunk("LAYR", Layer(1, "y"))
                             .chunk("PNTS", Points(5))
                             .chunk("POLS", Faces({{0, 1, 2}, {2, 3, 4}, {0, 3, 4}}))
                             .chunk("PTAG", SurfTags({{0, 0}, {1, 1}, {2, 0}}))
                             .chunk("SURF", Surface("A"))
                             .chunk("SURF", Surface("B"))
                             .chunk("SURF", Surface("C"));
    struct Row {
        const char *Name;
        std::string File;
    } Rows[] = {
        {"two.lwo", Form(Bytes(Two).chunk("SURF", Surface("A")).chunk("SURF", Surface("B")))},
        {"textured.lwo", Form(Textured)},
        {"layers.lwo", Form(Layers)},
    };
    for (const Row &r : Rows) {
        auto m = Decode(r.File, r.Name);
        ASSERT_NE(m, nullptr) << r.Name;
        int Faces = 0, Materials = 0;
        // Skipping leaves the test at the first file, so without the tool just that one has been
        // decoded. The name passed to Decode must match the path given here, because assimp reads
        // the file Decode wrote.
        if (!AssimpCounts(Dir.File(r.Name), &Faces, &Materials)) GTEST_SKIP() << "assimp info is not available";
        EXPECT_EQ(Materials, m->Surfaces.Count()) << r.Name;
        EXPECT_EQ(Faces, m->GetPolyCount()) << r.Name;
    }
}
