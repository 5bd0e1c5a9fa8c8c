/*
 * Saves small mesh containers as LWO through cMeshIO and checks the outcome from several sides:
 * the exact bytes, the mesh that LoadMesh gives back, and what the assimp command line tool
 * reports. AddObject, AddSurface and AddPoly build the containers. The fixture's Write turns one
 * into a file in a temporary folder and returns its bytes, which Chunks, Subs and SurfSubs cut
 * into tagged pieces to compare with hand-built Bytes. Read loads a file of that folder by name,
 * so the file has to be written first. Log lines and two global switches are shared state, which
 * the fixture sets up and puts back around its tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "excomms/LwoNode.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "excomms/cMeshLwo.h"
#include "tests/excomms/LwoBytes.h"
#include "tests/support/TestUtil.h"

using comms::cMeshConatainer;
using comms::cVec2;
using comms::cVec3;
using comms::LwoTag;
using lwotest::Bytes;
using Triple = comms::cVec<int, 3>;

namespace {

// Text of the log lines above plain messages, in order of arrival. It is a global because the log
// hook is a bare function pointer and cannot carry a fixture object.
std::vector<std::string> g_Warnings;
void CatchLine(comms::cLogLevel Level, const char *Text) {
    if (Level != comms::cLogLevel::Message) g_Warnings.push_back(Text);
}

// Tag is the four-character name; Body holds the bytes after the size field, without the header.
struct Chunk {
    std::string Tag, Body;
};
// The chunks of a written file after "FORM", size and "LWO2" (the writer adds no pad bytes).
std::vector<Chunk> Chunks(const std::string &File, size_t From = 12, bool Sub = false) {
    std::vector<Chunk> Out;
    size_t At = From;
    // A chunk has a 4-byte size after its tag, a sub-chunk inside a SURF, CLIP or BLOK body only 2
    // bytes, hence headers of 8 and 6.
    const size_t Head = Sub ? 6 : 8;
    while (At + Head <= File.size()) {
        size_t n = 0;
        // Sizes are big-endian: bytes 00 00 01 02 give 258. Without the cast, a byte of 0x80 or
        // more could be added as a negative number where char is signed.
        for (size_t i = 4; i < Head; i++) n = n * 256 + uint8_t(File[At + i]);
        // A size that runs past the end yields a shortened body, as substr clamps the length; the
        // start offset is in range thanks to the loop condition.
        Out.push_back({File.substr(At, 4), File.substr(At + Head, n)});
        // The size does not count the byte that evens out an odd body, so a body of 5 bytes moves
        // on by 6.
        At += Head + n + (n & 1);
    }
    return Out;
}
// From skips what stands before the first sub-chunk, such as the two strings of a SURF.
std::vector<Chunk> Subs(const std::string &Body, size_t From) { return Chunks(Body, From, true); }
// Nth counts from zero and goes down only on a matching tag, because the tag is compared first.
// Asking for the second PNTS (Nth 1) passes the first match and stops at the next.
std::string Find(const std::vector<Chunk> &List, const std::string &Tag, int Nth = 0) {
    for (const Chunk &c : List)
        if (c.Tag == Tag && Nth-- == 0) return c.Body;
    // A missing chunk must not look like one with an empty body, so the result is a text that no
    // expected body equals.
    return "<none>";
}
int CountOf(const std::vector<Chunk> &List, const std::string &Tag) {
    int n = 0;
    for (const Chunk &c : List) n += c.Tag == Tag;
    return n;
}
// Joining the tags in file order lets one string comparison check presence, number and order of
// the chunks together.
std::string Tags(const std::vector<Chunk> &List) {
    std::string s;
    for (const Chunk &c : List) s += (s.empty() ? "" : " ") + c.Tag;
    return s;
}
// The sub-chunks of a SURF body: after the name and source strings.
std::vector<Chunk> SurfSubs(const std::string &Body) {
    size_t At = 0;
    for (int k = 0; k < 2; k++) {
        const size_t z = Body.find('\0', At);
        // Strings end with a zero and are filled up to an even length. "A" takes 1 + 1 = 2 bytes;
        // "Skin" takes 4 + 1 = 5 and one more, 6; an empty string takes 2.
        At = z + 1 + ((z - At) % 2 == 0 ? 1 : 0);
    }
    return Subs(Body, At);
}

// A polygon is a run of triples in Polys: a header with corner count, packed surface and UV set,
// and object, then one triple per corner with position and texture coordinate index. UVs is either
// empty, which gives -1 for the corners, or at least as long as Corners. Indices are not checked
// here, which lets tests build broken meshes.
void AddPoly(cMeshConatainer &m, std::vector<int> Corners, int Surface, int UVSet, int Object,
             std::vector<int> UVs = {}) {
    // The surface takes the low 16 bits and the UV set the high 16. Surface 1 without a UV set
    // (-1) becomes 0xFFFF0001; the unsigned casts keep the shift of a negative number well
    // defined.
    m.Polys.Add(Triple{int(Corners.size()), int(unsigned(Surface) | (unsigned(UVSet) << 16)), Object});
    for (size_t i = 0; i < Corners.size(); i++)
        m.Polys.Add(Triple{Corners[i], UVs.empty() ? -1 : UVs[i], -1});
}
void AddObject(cMeshConatainer &m, const char *Name) {
    comms::cObject o;
    o.Name = Name;
    m.Objects.Add(o);
}
void AddSurface(cMeshConatainer &m, const char *Name) {
    comms::cSurface s;
    s.Name = Name;
    m.Surfaces.Add(s);
}

// Gives a test its own folder and a known global state. GoogleTest builds a new fixture object per
// test, so Dir is not shared between them.
class LwoWriteTest : public testing::Test {
protected:
    void SetUp() override {
        // The previous hook is kept so that TearDown can put it back; otherwise later tests in the
        // same program would go on logging into g_Warnings.
        m_Saved = comms::cCoreHooks::LogLine;
        comms::cCoreHooks::LogLine = CatchLine;
        g_Warnings.clear();
        // Both switches change what the writer produces, so a test starts with them off whatever
        // ran before it.
        UseLwoSubpatch = false;
        AppExchange::NeedFullTexPathNow = false;
    }
    // Runs after a failed ASSERT too, so a test may set a switch and leave early without resetting
    // it.
    void TearDown() override {
        comms::cCoreHooks::LogLine = m_Saved;
        UseLwoSubpatch = false;
        AppExchange::NeedFullTexPathNow = false;
    }
    // The bytes written for the container, "" when the save fails.
    std::string Write(cMeshConatainer &m, const std::string &Name = "w.lwo") {
        const std::string Path = Dir.File(Name);
        // Callers check for an empty string, since a saved file holds at least the FORM header.
        if (!comms::cMeshIO::SaveMesh(m, Path.c_str())) return "";
        return pelmtest::ReadFile(Path);
    }
    // The caller owns the loaded mesh; a null result means that the load failed.
    std::unique_ptr<cMeshConatainer> Read(const std::string &Name) {
        return std::unique_ptr<cMeshConatainer>(comms::cMeshIO::LoadMesh(Dir.File(Name).c_str()));
    }

    pelmtest::TempDir Dir;
    void (*m_Saved)(comms::cLogLevel, const char *) = nullptr;
};

// Two objects of quads and triangles, two textured surfaces, a UV set with a seam, a morph and
// a weight map.
std::unique_ptr<cMeshConatainer> Sample() {
    auto m = std::make_unique<cMeshConatainer>();
    AddObject(*m, "Body");
    AddObject(*m, "Head");
    // A 3 by 3 grid: x is the column, y the row by integer division, z rises by a half. Position 5
    // is (2, 1, 2.5).
    for (int i = 0; i < 9; i++) m->Positions.Add(cVec3(float(i % 3), float(i / 3), float(i) * 0.5f));
    for (int i = 0; i < 9; i++) m->TexCoords.Add(cVec2(float(i % 3) / 2, float(i / 3) / 2));
    m->TexCoords.Add(cVec2(0.9f, 0.1f)); // 9: the seam's other side of position 4
    comms::cUVSet Set;
    Set.Name = "Main";
    m->UVSets.Add(Set);
    AddSurface(*m, "Skin");
    AddSurface(*m, "Cloth");
    // Forward slashes, a drive with backslashes and a relative path are mixed on purpose, and both
    // surfaces name the same skin_spec.png, so that folder removal and sharing are both exercised.
    m->Surfaces[0].Maps[0].FileName = "/textures/skin_col.png";
    m->Surfaces[0].Maps[1].FileName = "/textures/skin_spec.png";
    m->Surfaces[0].Maps[3].FileName = "maps/skin_nrm.png";
    m->Surfaces[1].Maps[0].FileName = "C:\\maps\\cloth.png";
    m->Surfaces[1].Maps[1].FileName = "/textures/skin_spec.png";
    AddPoly(*m, {0, 1, 4, 3}, 0, 0, 0, {0, 1, 4, 3});
    // Position 4 takes texture coordinate 9 here but 4 in the quad before, which makes the seam.
    AddPoly(*m, {1, 2, 5, 4}, 0, 0, 0, {1, 2, 5, 9});
    // Object 1 starts here. It shares positions 3 and 4 with object 0, so those have to be written
    // in both layers.
    AddPoly(*m, {3, 4, 6}, 1, 0, 1, {3, 4, 6});
    AddPoly(*m, {4, 7, 6}, 1, 0, 1, {4, 7, 6});
    AddPoly(*m, {7, 8, 4}, 1, 0, 1, {7, 8, 4});
    auto *Morph = new comms::OneMorph;
    Morph->Name = "Smile";
    for (int i = 0; i < 9; i++) Morph->Offsets.Add(cVec3(0.0f, float(i) * 0.1f, 1.0f));
    m->Morphs.Add(Morph);
    comms::cVMapType Weight;
    Weight.Name = "Bone";
    Weight.Type = LwoTag("WGHT");
    m->VMapTypes.Add(Weight);
    // Position 0 belongs to the first object only, 8 to the second only and 4 to both, which shows
    // how weights are spread over layers: 0, 0.4 and 0.8.
    for (int v : {0, 4, 8}) {
        comms::cVMapElm e;
        e.Vertex = v;
        e.Dimension = 1;
        e.Values[0] = float(v) / 10;
        m->VMapElms.Add(e);
    }
    return m;
}

// Per polygon: its positions and texture coordinates in corner order, surface and UV set.
struct PolyView {
    std::vector<cVec3> Points;
    std::vector<cVec2> UVs;
    int Surface, UVSet;
};
// Follows the headers through Polys: a polygon of n corners takes n + 1 triples, so a quad at 0
// puts the next header at 5. Looking the indices up makes two meshes comparable even when their
// positions are numbered differently.
std::vector<PolyView> View(const cMeshConatainer &m) {
    std::vector<PolyView> Out;
    for (int H = 0; H < m.Polys.Count(); H += m.Polys[H][0] + 1) {
        PolyView p;
        p.Surface = int(unsigned(m.Polys[H][1]) & 0xFFFF);
        // Shifting the signed value brings the sign along, so 0xFFFF in the high half comes back
        // as -1.
        p.UVSet = int(m.Polys[H][1]) >> 16;
        for (int k = H + 1; k <= H + m.Polys[H][0]; k++) {
            p.Points.push_back(m.Positions[m.Polys[k][0]]);
            const int t = m.Polys[k][1];
            // A corner without a texture coordinate still adds an entry, so that UVs stays in step
            // with Points.
            p.UVs.push_back(t >= 0 ? m.TexCoords[t] : cVec2(-1.0f, -1.0f));
        }
        Out.push_back(p);
    }
    return Out;
}

} // namespace

TEST_F(LwoWriteTest, OurReaderReadsItBack) {
    auto m = Sample();
    const std::string File = Write(*m, "sample.lwo");
    ASSERT_FALSE(File.empty());
    auto Back = Read("sample.lwo");
    ASSERT_NE(Back, nullptr);
    // The comparison goes through views because the raw indices may differ: positions used by both
    // objects come back as separate copies.
    const auto a = View(*m), b = View(*Back);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_EQ(a[i].Surface, b[i].Surface) << i;
        EXPECT_EQ(a[i].UVSet, b[i].UVSet) << i;
        ASSERT_EQ(a[i].Points.size(), b[i].Points.size()) << i;
        for (size_t k = 0; k < a[i].Points.size(); k++) {
            // Exact equality is intended: turning z round twice changes only its sign, and the
            // coordinates are stored as 32-bit floats, so nothing is rounded.
            EXPECT_TRUE(a[i].Points[k] == b[i].Points[k]) << i << " " << k;
            EXPECT_EQ(a[i].UVs[k].x, b[i].UVs[k].x) << i << " " << k;
            EXPECT_EQ(a[i].UVs[k].y, b[i].UVs[k].y) << i << " " << k;
        }
    }
    ASSERT_EQ(Back->Objects.Count(), 2);
    EXPECT_STREQ(Back->Objects[1].Name.ToCharPtr(), "Head");
    ASSERT_EQ(Back->Surfaces.Count(), 2);
    EXPECT_STREQ(Back->Surfaces[1].Name.ToCharPtr(), "Cloth");
    ASSERT_EQ(Back->UVSets.Count(), 1);
    EXPECT_STREQ(Back->UVSets[0].Name.ToCharPtr(), "Main");
    // The names are kept without folders, found beside the file.
    EXPECT_EQ(std::string(Back->Surfaces[0].Maps[0].FileName.ToCharPtr()), Dir.File("skin_col.png"));
    EXPECT_EQ(std::string(Back->Surfaces[0].Maps[1].FileName.ToCharPtr()), Dir.File("skin_spec.png"));
    EXPECT_EQ(std::string(Back->Surfaces[1].Maps[0].FileName.ToCharPtr()), Dir.File("cloth.png"));
    EXPECT_EQ(std::string(Back->Surfaces[1].Maps[1].FileName.ToCharPtr()), Dir.File("skin_spec.png"));
    // The normal map comes back inside the kept node data, its folders kept.
    ASSERT_EQ(Back->Surfaces[0].DataChunks.Count(), 1);
    const auto &Nodes = Back->Surfaces[0].DataChunks[0].Bytes;
    EXPECT_NE(std::string(Nodes.ToPtr(), size_t(Nodes.Count())).find("maps/skin_nrm.png"), std::string::npos);
    // The weight map, on the positions of both layers that use them (position 4 twice).
    ASSERT_EQ(Back->VMapTypes.Count(), 4); // the morph and the weights, per layer
    std::vector<std::pair<float, float>> Weights; // (x of the position, value)
    for (const comms::cVMapElm &e : Back->VMapElms) {
        if (Back->VMapTypes[e.Map].Type == LwoTag("WGHT")) Weights.push_back({Back->Positions[e.Vertex].y, e.Values[0]});
    }
    // The first number is the position's y: 0, 1 and 2 for positions 0, 4 and 8. The pair for
    // position 4 appears twice, once from either layer.
    EXPECT_EQ(Weights, (std::vector<std::pair<float, float>>{{0, 0}, {1, 0.4f}, {1, 0.4f}, {2, 0.8f}}));
    EXPECT_TRUE(g_Warnings.empty());
}

TEST_F(LwoWriteTest, AnotherReaderAgrees) {
    auto m = Sample();
    ASSERT_FALSE(Write(*m, "sample.lwo").empty());
    bool Ok = false;
    // The line break put in front lets Field find a name on the first line as well, while its key
    // still matches only at the start of a line.
    const std::string Raw = "\n" + pelmtest::CommandOutput("assimp info '" + Dir.File("sample.lwo") + "' -r", &Ok);
    // The first run doubles as the test for the tool: when the command fails, the rest is skipped
    // instead of failing.
    if (!Ok) GTEST_SKIP() << "assimp is not available";
    const std::string Processed = "\n" + pelmtest::CommandOutput("assimp info '" + Dir.File("sample.lwo") + "'", &Ok);
    // Gives the number after "Name:" or -1 when the field is missing, so a missing field fails the
    // comparison.
    auto Field = [](const std::string &Text, const char *Name) {
        const std::string Key = std::string("\n") + Name + ":";
        const size_t At = Text.find(Key);
        int v = -1;
        if (At != std::string::npos) std::sscanf(Text.c_str() + At + Key.size(), " %d", &v);
        return v;
    };
    EXPECT_EQ(Field(Raw, "Materials"), 2);
    // Without -r the tool post-processes the mesh, which splits the quads: 2 * 2 + 3 = 7
    // triangles.
    EXPECT_EQ(Field(Processed, "Faces"), 2 * 2 + 3); // two quads and three triangles
    // Changing into the folder first puts sample.obj and its material file there, where the next
    // lines read them.
    pelmtest::CommandOutput("cd '" + Dir.Path() + "' && assimp export sample.lwo sample.obj", &Ok);
    ASSERT_TRUE(Ok);
    const std::string Mtl = pelmtest::ReadFile(Dir.File("sample.mtl"));
    EXPECT_NE(Mtl.find("skin_col.png"), std::string::npos) << Mtl;
    EXPECT_NE(Mtl.find("cloth.png"), std::string::npos) << Mtl;
}

// A file that declares no surface gets one, "default", for its polygons: it saves back as LWO
// and reads back the same, and another reader reads our copy.
TEST_F(LwoWriteTest, FilesWithoutSurfacesSaveBack) {
    Bytes Points, Faces, Tag;
    // The bits of i give the corners of a unit square: 0 is (0, 0), 1 is (1, 0), 2 is (0, 1) and 3
    // is (1, 1).
    for (int i = 0; i < 4; i++) Points.f4(float(i & 1)).f4(float(i >> 1)).f4(0);
    // Two triangles, 0 1 2 and 1 3 2, both with the same winding.
    Faces.id("FACE").u2(3).u2(0).u2(1).u2(2).u2(3).u2(1).u2(3).u2(2);
    // Pairs of polygon and tag index: polygons 0 and 1 both point to tag 0, "Lost", for which the
    // second row has no SURF.
    Tag.id("SURF").u2(0).u2(0).u2(1).u2(0);
    const Bytes Mesh = Bytes().chunk("LAYR", lwotest::Layer(0, "a")).chunk("PNTS", Points).chunk("POLS", Faces);
    const struct {
        const char *Why;
        std::string File;
    } Rows[] = {
        {"no TAGS, no SURF", lwotest::Form(Mesh)},
        {"tags, but no SURF for them", lwotest::Form(Bytes().chunk("TAGS", Bytes().s0("Lost")).raw(Mesh.s).chunk("PTAG", Tag))},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        ASSERT_TRUE(pelmtest::WriteFile(Dir.File("in.lwo"), r.File));
        auto m = Read("in.lwo");
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->Surfaces.Count(), 1);
        EXPECT_STREQ(m->Surfaces[0].Name.ToCharPtr(), "default");
        ASSERT_FALSE(Write(*m, "out.lwo").empty());
        auto Back = Read("out.lwo");
        ASSERT_NE(Back, nullptr);
        EXPECT_EQ(Back->GetPolyCount(), 2);
        ASSERT_EQ(Back->Surfaces.Count(), 1);
        EXPECT_STREQ(Back->Surfaces[0].Name.ToCharPtr(), "default");
        // The message is only evaluated on failure, when the list has a first element.
        EXPECT_TRUE(g_Warnings.empty()) << g_Warnings[0];
    }
    bool Ok = false;
    // Looks at out.lwo as the last row left it.
    const std::string Info = "\n" + pelmtest::CommandOutput("assimp info '" + Dir.File("out.lwo") + "' -r", &Ok);
    if (!Ok) GTEST_SKIP() << "assimp is not available";
    int FaceCount = -1, Materials = -1;
    const size_t F = Info.find("\nFaces:"), M = Info.find("\nMaterials:");
    ASSERT_NE(F, std::string::npos) << Info;
    ASSERT_NE(M, std::string::npos) << Info;
    // 7 and 11 are the lengths of the two search keys, line break included, so the scan starts
    // right after the colon.
    std::sscanf(Info.c_str() + F + 7, " %d", &FaceCount);
    std::sscanf(Info.c_str() + M + 11, " %d", &Materials);
    EXPECT_EQ(FaceCount, 2);
    EXPECT_EQ(Materials, 1);
}

TEST_F(LwoWriteTest, Bytes) {
    cMeshConatainer Empty;
    // The size 12 counts what follows it: "LWO2" (4), "TAGS" (4) and its zero size (4). The length
    // 20 has to be given because the text contains zero bytes.
    EXPECT_EQ(Write(Empty), std::string("FORM\0\0\0\x0c" "LWO2TAGS\0\0\0\0", 20));

    cMeshConatainer Tri;
    AddObject(Tri, "T");
    AddSurface(Tri, "A");
    AddSurface(Tri, "B");
    Tri.Positions.Add(cVec3(0, 0, 0));
    Tri.Positions.Add(cVec3(1, 5, 2));
    Tri.Positions.Add(cVec3(1, 2, 3));
    // Uses surface 1 rather than 0, so a PTAG that ignored the surface would be noticed.
    AddPoly(Tri, {0, 1, 2}, 1, -1, 0);
    const auto c = Chunks(Write(Tri));
    EXPECT_EQ(Tags(c), "TAGS LAYR PNTS BBOX POLS PTAG SURF SURF");
    EXPECT_EQ(Find(c, "TAGS"), Bytes().s0("A").s0("B").s);
    EXPECT_EQ(Find(c, "LAYR"), Bytes().u2(0).u2(0).f4(0).f4(0).f4(0).s0("T").s);
    // z turns round (0 becomes -0).
    EXPECT_EQ(Find(c, "PNTS"), Bytes().f4(0).f4(0).f4(-0.0f).f4(1).f4(5).f4(-2).f4(1).f4(2).f4(-3).s);
    // The lowest corner comes first, then the highest, both after z is turned: z of 0, 2, 3
    // becomes -0, -2, -3. The sign of -0.0f matters, as bytes are compared and its top bit is set.
    EXPECT_EQ(Find(c, "BBOX"), Bytes().f4(0).f4(0).f4(-3).f4(1).f4(5).f4(-0.0f).s);
    // Turning z mirrors the mesh, so corners 0 1 2 are written as 2 1 0 to keep the face pointing
    // the same way.
    EXPECT_EQ(Find(c, "POLS"), Bytes().id("FACE").u2(3).u2(2).u2(1).u2(0).s);
    // Polygon 0 has tag 1, "B": the tags list the surfaces in order, so a surface index serves as
    // tag index.
    EXPECT_EQ(Find(c, "PTAG"), Bytes().id("SURF").u2(0).u2(1).s);
    // A surface without textures or kept nodes: the ten values and the standard graph.
    const auto s = SurfSubs(Find(c, "SURF"));
    EXPECT_EQ(Tags(s), "SMAN COLR DIFF SPEC LUMI REFL TRAN TRNL GLOS BUMP NODS");
    // 1.0471976 radians are 60 degrees.
    EXPECT_EQ(Find(s, "SMAN"), Bytes().f4(1.0471976f).s);
    EXPECT_EQ(Find(s, "BUMP"), Bytes().f4(1.0f).u2(0).s);
    // The expected graph is built with the node classes themselves; the search for literal NSRV
    // bytes below adds a check that does not depend on them. Its size 8 is "Surface" plus the
    // closing zero.
    LwoNodeRoot Expected;
    Expected.CheckStandartNodes();
    Expected.AddServer("Surface", "A");
    comms::cFile Nodes;
    Expected.Store(Nodes);
    EXPECT_EQ(Find(s, "NODS"), std::string(reinterpret_cast<const char *>(Nodes.GetBytes()), size_t(Nodes.GetSize())));
    EXPECT_NE(Find(s, "NODS").find(std::string("NSRV\0\x08Surface\0", 14)), std::string::npos);

    Tri.Surfaces[0].Smoothing = true;
    Tri.Surfaces[0].SmoothAngle = 0.5235988f; // 30 degrees: the maximum smoothing angle as is
    UseLwoSubpatch = true;
    const auto p = Chunks(Write(Tri));
    // With UseLwoSubpatch on, the same triangle is stored as a PTCH polygon instead of FACE.
    EXPECT_EQ(Find(p, "POLS").substr(0, 4), "PTCH");
    EXPECT_EQ(Find(SurfSubs(Find(p, "SURF")), "SMAN"), Bytes().f4(0.5235988f).s);
}

TEST_F(LwoWriteTest, SharedAndSplitUVs) {
    cMeshConatainer m;
    AddObject(m, "o");
    AddSurface(m, "s");
    comms::cUVSet Set;
    Set.Name = "uv";
    m.UVSets.Add(Set);
    for (int i = 0; i < 4; i++) m.Positions.Add(cVec3(float(i), 0, 0));
    for (int i = 0; i < 5; i++) m.TexCoords.Add(cVec2(float(i) / 8, 0.5f));
    // Position 0 has texture coordinate 0 in one triangle and 4 in the other.
    AddPoly(m, {0, 1, 2}, 0, 0, 0, {0, 1, 2});
    // Position 2 keeps texture coordinate 2 in both triangles and is therefore listed once in
    // VMAP, unlike position 0.
    AddPoly(m, {0, 2, 3}, 0, 0, 0, {4, 2, 3});
    const auto c = Chunks(Write(m));
    EXPECT_EQ(Tags(c), "TAGS LAYR PNTS BBOX VMPA VMAP POLS PTAG VMAD SURF");
    EXPECT_EQ(Find(c, "VMPA"), Bytes().u4(0).u4(6).s);
    EXPECT_EQ(Find(c, "VMAP"), Bytes()
                                   .id("TXUV")
                                   .u2(2)
                                   .s0("uv")
                                   .vx(1)
                                   .f4(0.125f)
                                   .f4(0.5f)
                                   .vx(2)
                                   .f4(0.25f)
                                   .f4(0.5f)
                                   .vx(3)
                                   .f4(0.375f)
                                   .f4(0.5f)
                                   .s);
    // Position 0 has no single value, so it is absent from VMAP and listed here per polygon: (0,
    // 0.5) in polygon 0, and coordinate 4, (4 / 8, 0.5), in polygon 1.
    EXPECT_EQ(Find(c, "VMAD"),
              Bytes().id("TXUV").u2(2).s0("uv").vx(0).vx(0).f4(0).f4(0.5f).vx(0).vx(1).f4(0.5f).f4(0.5f).s);
}

TEST_F(LwoWriteTest, PositionsSharedByTwoObjectsAreWrittenInBoth) {
    cMeshConatainer m;
    AddObject(m, "a");
    AddObject(m, "b");
    AddSurface(m, "s");
    for (int i = 0; i < 5; i++) m.Positions.Add(cVec3(float(i), 0, 0));
    m.Positions.Add(cVec3(9, 9, 9)); // used by no polygon: written nowhere
    AddPoly(m, {0, 1, 2}, 0, -1, 0);
    AddPoly(m, {2, 3, 4}, 0, -1, 1);
    const auto c = Chunks(Write(m));
    const float z = -0.0f;
    EXPECT_EQ(Find(c, "PNTS", 0), Bytes().f4(0).f4(0).f4(z).f4(1).f4(0).f4(z).f4(2).f4(0).f4(z).s);
    EXPECT_EQ(Find(c, "PNTS", 1), Bytes().f4(2).f4(0).f4(z).f4(3).f4(0).f4(z).f4(4).f4(0).f4(z).s);
    // Indices count within a layer: positions 2, 3, 4 become 0, 1, 2 in the second one, so both
    // POLS bodies are equal.
    EXPECT_EQ(Find(c, "POLS", 0), Bytes().id("FACE").u2(3).u2(2).u2(1).u2(0).s);
    EXPECT_EQ(Find(c, "POLS", 1), Bytes().id("FACE").u2(3).u2(2).u2(1).u2(0).s);
    auto Back = Read("w.lwo");
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Back->GetPolyCount(), 2);
}

TEST_F(LwoWriteTest, ClipsAndBlocks) {
    cMeshConatainer m;
    AddSurface(m, "a");
    AddSurface(m, "b");
    m.Surfaces[0].Maps[0].FileName = "C:\\maps\\wood.png";
    m.Surfaces[1].Maps[0].FileName = "/other/wood.png"; // the same name once its folders go
    m.Surfaces[1].Maps[1].FileName = "wood.png";
    const auto c = Chunks(Write(m));
    // Three maps but one clip: after the folders are dropped, all three names are "wood.png". Clip
    // numbers start at 1.
    EXPECT_EQ(CountOf(c, "CLIP"), 1);
    EXPECT_EQ(Find(c, "CLIP"), Bytes()
                                   .u4(1)
                                   .sub("STIL", Bytes().s0("wood.png"))
                                   .sub("FLAG", Bytes().raw(std::string("\x08\0\0\x80", 4)))
                                   .s);
    // Both blocks of surface b use clip 1: their ordinals differ, the second sorting after.
    const auto s = SurfSubs(Find(c, "SURF", 1));
    ASSERT_EQ(CountOf(s, "BLOK"), 2);
    const std::string Colour = Find(s, "BLOK", 0), Specular = Find(s, "BLOK", 1);
    const auto ci = Subs(Colour, 0);
    EXPECT_EQ(Tags(ci), "IMAP PROJ IMAG WRAP VMAP");
    EXPECT_EQ(Find(ci, "IMAP"), Bytes()
                                    .s0("\x90")
                                    .sub("CHAN", Bytes().id("COLR"))
                                    .sub("OPAC", Bytes().u2(0).f4(1.0f).u2(0))
                                    .s);
    EXPECT_EQ(Find(ci, "IMAG"), Bytes().vx(1).s);
    EXPECT_EQ(Find(ci, "PROJ"), Bytes().u2(5).s);
    EXPECT_EQ(Find(ci, "WRAP"), Bytes().u2(1).u2(1).s);
    EXPECT_EQ(Find(ci, "VMAP"), Bytes().s0("").s); // a container without UV sets
    // The ordinal is two bytes, then its closing zero and one more byte to make the length even.
    EXPECT_EQ(Find(Subs(Specular, 0), "IMAP").substr(0, 4), std::string("\x90\x01\0\0", 4));

    AppExchange::NeedFullTexPathNow = true;
    const auto Full = Chunks(Write(m));
    // With folders kept, the three names differ, so there are three clips. TearDown switches the
    // setting off again.
    EXPECT_EQ(CountOf(Full, "CLIP"), 3);
    EXPECT_NE(Find(Full, "CLIP").find("C:\\maps\\wood.png"), std::string::npos);
}

// Checks the pair of functions that number texture blocks. A character equal to the previous
// ordinal gets "\x01" added, which sorts after it; a character of 0 would end the string at once
// and give an empty ordinal, so it turns into "\x01". The last row gives 200 - 128 = 72, the
// letter H.
TEST(LwoOrdinals, NeverEmptyAndDistinct) {
    struct Row {
        int Count, Clip;
        int Character;        // make_ord's
        std::string Ordinal;  // the writer's, after a block with ordinal "\x90"
    } Rows[] = {
        {3, 1, 0x90, "\x90\x01"},
        {3, 8, 0x00, "\x01"},
        {3, 17, 0x90, "\x90\x01"},
        {9, 1, 0x88, "\x88"},
        {30, 1, 0x84, "\x84"},
        {60, 1, 0x82, "\x82"},
        {300, 200, 200 - 128, "H"},
    };
    for (const Row &r : Rows) {
        // Filled with 'x' so that the check of the closing zero proves it was written.
        char Buffer[2] = {'x', 'x'};
        EXPECT_EQ(comms::make_ord(r.Count, r.Clip, Buffer), r.Character) << r.Count << " " << r.Clip;
        EXPECT_EQ(uint8_t(Buffer[0]), r.Character);
        EXPECT_EQ(Buffer[1], 0);
        EXPECT_EQ(std::string(comms::BlockOrdinal(r.Count, r.Clip, "\x90").ToCharPtr()), r.Ordinal)
            << r.Count << " " << r.Clip;
    }
}

TEST_F(LwoWriteTest, KeptNodesAreWrittenBackWithTheirNodesAddedOnce) {
    cMeshConatainer m;
    AddSurface(m, "Skin");
    LwoNodeRoot Kept;
    Kept.CheckStandartNodes();
    Kept.AddServer("Surface", "Skin");
    // A server and, below, a chunk that the standard graph does not have, to show that unknown
    // content survives.
    Kept.AddServer("Mystery", "Node");
    static_cast<LwoNodeData *>(Kept.Append(LwoTag("ABCD")))->Data.AddValues(reinterpret_cast<const unsigned char *>("xyz"), 3);
    comms::cFile KeptBytes;
    Kept.Store(KeptBytes);
    comms::cMtlDataChunk Chunk;
    Chunk.Tag = LwoTag("NODS");
    Chunk.Bytes.AddRange(reinterpret_cast<const char *>(KeptBytes.GetBytes()), KeptBytes.GetSize());
    m.Surfaces[0].DataChunks.Add(Chunk);
    const std::string Original(Chunk.Bytes.ToPtr(), size_t(Chunk.Bytes.Count()));
    // Without a normal map the kept bytes go out unchanged.
    EXPECT_EQ(Find(SurfSubs(Find(Chunks(Write(m)), "SURF")), "NODS"), Original);

    // With a normal map the node and its connection are added, once however often it goes round.
    m.Surfaces[0].Maps[3].FileName = "maps/n.png";
    const std::string First = Find(SurfSubs(Find(Chunks(Write(m, "1.lwo")), "SURF")), "NODS");
    EXPECT_NE(First, Original);
    EXPECT_EQ(First.substr(0, 48), Original.substr(0, 48)); // NROT and NVER
    // The chunk is 4 bytes of tag, a 2-byte size of 3 and the data, 9 in all.
    EXPECT_NE(First.find(std::string("ABCD\0\3xyz", 9)), std::string::npos);
    EXPECT_NE(First.find("NormalMap (TSM)"), std::string::npos);
    auto Back = Read("1.lwo");
    ASSERT_NE(Back, nullptr);
    // Set by hand again, because loading leaves the normal map inside the node data. The second
    // save then meets a graph that already has the node and must not add another.
    Back->Surfaces[0].Maps[3].FileName = "maps/n.png";
    const std::string Second = Find(SurfSubs(Find(Chunks(Write(*Back, "2.lwo")), "SURF")), "NODS");
    EXPECT_EQ(Second, First);
    LwoNodeRoot Root;
    comms::cFile In;
    In.Copy(First.data(), int(First.size()), "n");
    Root.Restore(In);
    auto *Con = static_cast<LwoNodeTree *>(Root.GetByID(LwoTag("NCON"), nullptr));
    ASSERT_NE(Con, nullptr);
    EXPECT_EQ(Con->Nodes.Count(), 4);
    EXPECT_NE(First.find(std::string("IUVI\0\2\0\0", 8)), std::string::npos); // no UV set: an empty name
}

TEST_F(LwoWriteTest, ContainersThatDoNotFitAreRefused) {
    const std::string Old = "old contents";
    auto Triangle = [] {
        auto m = std::make_unique<cMeshConatainer>();
        AddObject(*m, "o");
        AddSurface(*m, "s");
        for (int i = 0; i < 3; i++) m->Positions.Add(cVec3(float(i), 0, 0));
        return m;
    };
    auto BigPoly = Triangle();
    std::vector<int> Corners(1100);
    // The corners cycle through three valid positions, so the number of corners is the only thing
    // out of bounds; LWO2 keeps it in 10 bits, at most 1023.
    for (int i = 0; i < 1100; i++) Corners[size_t(i)] = i % 3;
    AddPoly(*BigPoly, Corners, 0, -1, 0);
    auto BigNodes = Triangle();
    AddPoly(*BigNodes, {0, 1, 2}, 0, -1, 0);
    comms::cMtlDataChunk Chunk;
    Chunk.Tag = LwoTag("NODS");
    // One such piece is 60,006 bytes and fits a 2-byte size; the two added below make 120,012,
    // over the limit of 65,535 for the NODS sub-chunk.
    const std::string Data = Bytes().id("ABCD").u2(60000).raw(std::string(60000, 'x')).s;
    Chunk.Bytes.AddRange(Data.data(), int(Data.size()));
    Chunk.Bytes.AddRange(Data.data(), int(Data.size()));
    BigNodes->Surfaces[0].DataChunks.Add(Chunk);
    auto BadSurface = Triangle();
    AddPoly(*BadSurface, {0, 1, 2}, 3, -1, 0);
    auto Good = Triangle();
    AddPoly(*Good, {0, 1, 2}, 0, -1, 0);
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("plain"), "a file, not a folder"));
    struct Row {
        const char *Why;
        cMeshConatainer *Mesh;
        std::string File;
    } Rows[] = {
        {"a polygon of 1100 corners", BigPoly.get(), "big.lwo"},
        {"node data over 65,535 bytes", BigNodes.get(), "nodes.lwo"},
        {"a surface index outside the surfaces", BadSurface.get(), "surface.lwo"},
        {"a folder that cannot be written (a file stands in its place)", Good.get(), "plain/x.lwo"},
    };
    for (const Row &r : Rows) {
        const std::string Path = Dir.File(r.File);
        // Old contents are put in place first, since a refused save must leave an existing file as
        // it was. Under "plain" this write fails too, and then nothing is expected to be read.
        const bool HasOld = pelmtest::WriteFile(Path, Old);
        g_Warnings.clear();
        EXPECT_FALSE(comms::cMeshIO::SaveMesh(*r.Mesh, Path.c_str())) << r.Why;
        EXPECT_FALSE(g_Warnings.empty()) << r.Why;
        EXPECT_EQ(pelmtest::ReadFile(Path), HasOld ? Old : "") << r.Why;
    }
    // The same mesh saves under another path, so its refusal above came from the folder.
    EXPECT_TRUE(comms::cMeshIO::SaveMesh(*Good, Dir.File("good.lwo").c_str()));
}

TEST_F(LwoWriteTest, EntriesOutOfRangeAreLeftOut) {
    cMeshConatainer m;
    AddObject(m, "o");
    AddSurface(m, "s");
    for (int i = 0; i < 3; i++) m.Positions.Add(cVec3(float(i), 0, 0));
    m.TexCoords.Add(cVec2(0, 0));
    comms::cUVSet Set;
    Set.Name = "uv";
    m.UVSets.Add(Set);
    AddPoly(m, {0, 1, 7}, 0, 0, 0);         // a position that does not exist
    // Only the bad coordinate is dropped, not the polygon; -1 simply means that the corner has
    // none.
    AddPoly(m, {0, 1, 2}, 0, 0, 0, {0, 5, -1}); // a texture coordinate that does not exist
    AddPoly(m, {0, 1, 2}, 0, 0, 4);         // an object that does not exist
    auto *Short = new comms::OneMorph;       // fewer offsets than positions
    Short->Name = "short";
    Short->Offsets.Add(cVec3(0, 0, 0));
    m.Morphs.Add(Short);
    comms::cVMapElm e;
    // Position 99 does not exist among the three, so this weight has nowhere to go.
    e.Vertex = 99;
    e.Dimension = 1;
    comms::cVMapType t;
    t.Name = "w";
    t.Type = LwoTag("WGHT");
    m.VMapTypes.Add(t);
    m.VMapElms.Add(e);
    const auto c = Chunks(Write(m));
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(Tags(c), "TAGS LAYR PNTS BBOX VMPA VMAP POLS PTAG SURF");
    EXPECT_EQ(Find(c, "POLS"), Bytes().id("FACE").u2(3).u2(2).u2(1).u2(0).s);
    // The five bad entries (two polygons, a texture coordinate, the short morph and the weight)
    // lead to a single warning, and the save still succeeds.
    ASSERT_EQ(g_Warnings.size(), 1u);
    EXPECT_NE(g_Warnings[0].find("5 polygons"), std::string::npos) << g_Warnings[0];
}
