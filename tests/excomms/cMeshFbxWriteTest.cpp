// Writing containers as FBX: the scene built for each object, files read back by our reader and
// by other programs, and failures that keep the old file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "excomms/cMeshFbx.h"
#include "excomms/cMeshIO.h"
#include "platform/fbx/FbxDocument.h"
#include "platform/fbx/KFbxExporter.h"
#include "platform/fbx/KFbxImporter.h"
#include "tests/excomms/MeshCodecTestUtil.h"

using namespace fbxsdk_2006_11_1;
using comms::cMeshConatainer;
using Triple = comms::cVec<int, 3>;
using meshtest::Warnings;

namespace {

using Mesh = std::unique_ptr<cMeshConatainer>;

// Packs a polygon's surface into the low 16 bits and its UV set into the high 16, so Word(1, 2) is
// 1 + 2 * 65536 = 131073. The set goes through unsigned because shifting a negative int left is
// not portable; Word(1, -1) gives the bits 0xFFFF0001, and the surface still reads as 1.
int Word(int Surface, int Set) { return (Surface & 0xFFFF) | int(unsigned(Set) << 16); }

// Indices into Positions, TexCoords and Normals, in the order the polygon stream stores them:
// fields 0, 1 and 2 of a corner entry.
struct Corner {
    int p, t, n;
};

// Appends one polygon to the flat stream: a header {corner count, surface and UV set word,
// object}, then one entry per corner. A quad takes five entries and a triangle four, so a walk
// steps from header to header by corner count + 1.
void Poly(cMeshConatainer &m, int Object, int Surface, int Set, std::initializer_list<Corner> Corners) {
    m.Polys.Add(Triple{int(Corners.size()), Word(Surface, Set), Object});
    for (const Corner &c : Corners) m.Polys.Add(Triple{c.p, c.t, c.n});
}

// Fills the texture slots from slot 0 in the order given, so the list must not be longer than
// Maps. An empty list makes a surface without textures.
comms::cSurface Surface(const char *Name, std::initializer_list<const char *> Maps) {
    comms::cSurface s;
    s.Name = Name;
    int k = 0;
    for (const char *File : Maps) s.Maps[k++].FileName = File;
    return s;
}

// Two objects whose polygons interleave (quads and triangles), two surfaces with textures in
// all four maps, two UV sets, UVs and normals on every corner.
cMeshConatainer *Fixture() {
    // The caller owns the container; the tests here wrap it in Mesh. They also rely on the exact
    // counts: 6 positions, 4 texture coordinates, 2 normals, and 2 each of UV sets, surfaces and
    // objects.
    auto *m = new cMeshConatainer();
    // x equals the position's own index, so x alone tells which position a corner used. The
    // division i / 3 is in integers: z is 0 for the first three positions and 1 for the others.
    for (int i = 0; i < 6; i++) m->Positions.Add(comms::cVec3(float(i), float(i % 2), float(i / 3)));
    // The four values are (0, 1), (0.25, 0.75), (0.5, 0.5) and (0.75, 0.25), all exact in a float,
    // so they can be compared with ==.
    for (int i = 0; i < 4; i++) m->TexCoords.Add(comms::cVec2(0.25f * float(i), 1.0f - 0.25f * float(i)));
    m->Normals.Add(comms::cVec3(0, 0, 1));
    m->Normals.Add(comms::cVec3(0, 1, 0));
    m->UVSets.Add(comms::cUVSet{"uvA"});
    m->UVSets.Add(comms::cUVSet{"uvB"});
    // The file names stand in slot order: col is slot 0, gloss 1, bump 2 and nrm 3. The checks on
    // Textures[k] depend on it.
    m->Surfaces.Add(Surface("Red", {"red_col.png", "red_gloss.png", "red_bump.png", "red_nrm.png"}));
    m->Surfaces.Add(Surface("Blue", {"blue_col.png", "blue_gloss.png", "blue_bump.png", "blue_nrm.png"}));
    m->Objects.Add(comms::cObject{"A"});
    m->Objects.Add(comms::cObject{"B"});
    // The four headers land at stream entries 0, 5, 9 and 13, and tests that patch Polys by number
    // count on this. Object A meets surface 1 before surface 0, which makes the order of first use
    // differ from the order in Surfaces.
    Poly(*m, 0, 1, 0, {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}});
    Poly(*m, 1, 0, 1, {{3, 3, 1}, {4, 2, 1}, {5, 1, 1}});
    Poly(*m, 0, 0, 0, {{0, 2, 1}, {2, 0, 1}, {4, 1, 1}});
    Poly(*m, 1, 1, 1, {{1, 0, 0}, {2, 1, 0}, {3, 2, 0}, {5, 3, 0}});
    return m;
}

// The scene BuildFbxScene makes, with its manager.
struct Built {
    // Members are initialised in the order they are declared, so Manager has to stay above Scene,
    // which is created from it.
    KFbxSdkManager *Manager = KFbxSdkManager::CreateKFbxSdkManager();
    KFbxScene *Scene = KFbxScene::Create(Manager, "");
    bool Ok = false;
    explicit Built(cMeshConatainer &m) { Ok = comms::BuildFbxScene(m, Manager, Scene); }
    ~Built() { Manager->DestroyKFbxSdkManager(); }
    KFbxNode *Node(int i) { return Scene->GetRootNode()->GetChild(i); }
    int Nodes() { return Scene->GetRootNode()->GetChildCount(); }
};

// Keeps the order of the material list, since the polygons refer to its entries by number.
std::vector<std::string> MaterialNames(KFbxMesh *Mesh) {
    std::vector<std::string> Names;
    for (KFbxSurfaceMaterial *m : Mesh->GetLayer(0)->GetMaterials()->Direct) Names.push_back(m->GetName());
    return Names;
}

class FbxWriteTest : public meshtest::CodecTest {};

// Each row holds what one object's mesh must contain, worked out by hand from the fixture. Object
// A owns the first and third polygon of the stream, a quad on positions 0 1 2 3 and a triangle on
// 0 2 4; object B owns the other two.
TEST_F(FbxWriteTest, SceneHasOneNodePerObjectWithItsOwnPolygons) {
    const Mesh m(Fixture());
    Built b(*m);
    ASSERT_TRUE(b.Ok);
    ASSERT_EQ(b.Nodes(), 2);
    const struct {
        const char *Name, *UVSet;
        std::vector<int> Sizes;
        std::vector<int> Positions;
        // Surfaces in the order in which the object's polygons first use them. A's quad has
        // surface 1 and its triangle surface 0, hence Blue before Red; for B it is the reverse.
        std::vector<std::string> Materials;
        std::vector<int> MaterialIndex;
        // Numbers into a UV table that is also built in order of first use. B's corners use
        // texture coordinates 3 2 1 0 1 2 3; renumbered as they appear (3 becomes 0, 2 becomes 1
        // and so on) they read 0 1 2 3 2 1 0.
        std::vector<int> UVIndex;
    } Rows[] = {
        {"A", "uvA", {4, 3}, {0, 1, 2, 3, 0, 2, 4}, {"Blue", "Red"}, {0, 1}, {0, 1, 2, 3, 2, 0, 1}},
        {"B", "uvB", {3, 4}, {3, 4, 5, 1, 2, 3, 5}, {"Red", "Blue"}, {0, 1}, {0, 1, 2, 3, 2, 1, 0}},
    };
    for (int i = 0; i < 2; i++) {
        const auto &r = Rows[i];
        SCOPED_TRACE(r.Name);
        KFbxNode *Node = b.Node(i);
        KFbxMesh *Mesh = Node->GetMesh();
        // Fatal, because the lines below dereference the mesh.
        ASSERT_NE(Mesh, nullptr);
        EXPECT_STREQ(Node->GetName(), r.Name);
        EXPECT_STREQ(Mesh->GetName(), r.Name);
        EXPECT_EQ(Node->GetShadingMode(), KFbxNode::eTEXTURE_SHADING);
        ASSERT_EQ(Mesh->GetPolygonCount(), int(r.Sizes.size()));
        for (size_t p = 0; p < r.Sizes.size(); p++) EXPECT_EQ(Mesh->GetPolygonSize(int(p)), r.Sizes[p]);
        // One control point per corner, in corner order.
        ASSERT_EQ(Mesh->GetControlPointsCount(), int(r.Positions.size()));
        for (size_t k = 0; k < r.Positions.size(); k++) {
            // Corners do not share control points: A uses positions 0 and 2 twice, yet has seven
            // points for its seven corners, and the vertex list simply counts up.
            EXPECT_EQ(Mesh->PolygonVertices[k], int(k));
            // Comparing x is enough to identify the position, as x differs for every position of
            // the fixture.
            EXPECT_EQ(Mesh->GetControlPoints()[k][0], double(m->Positions[r.Positions[k]].x));
            // The fourth component is the homogeneous weight, which is 1 for a point.
            EXPECT_EQ(Mesh->GetControlPoints()[k][3], 1.0);
        }
        KFbxLayer *L = Mesh->GetLayer(0);
        // The name of the material element carries the object's UV set, so the UV set survives in
        // the file even though no element type is made for it.
        EXPECT_STREQ(L->GetMaterials()->GetName(), r.UVSet);
        EXPECT_EQ(MaterialNames(Mesh), r.Materials);
        EXPECT_EQ(L->GetMaterials()->Index, r.MaterialIndex);
        // Every texture element holds one texture per material, each polygon naming its own.
        for (int k = 0; k < 4; k++) {
            KFbxLayerElementTexture *T = L->Textures[k].get();
            ASSERT_NE(T, nullptr);
            ASSERT_EQ(T->Direct.size(), 2u);
            // The textures follow the same per-polygon numbering as the materials, so one index
            // picks both.
            EXPECT_EQ(T->Index, r.MaterialIndex);
        }
        // Entry 0 belongs to the material used first, which is Blue for object A and Red for
        // object B.
        EXPECT_EQ(L->Textures[0]->Direct[0]->FileName, std::string(i == 0 ? "blue_col.png" : "red_col.png"));
        // The slot decides the use: slot 1 (gloss) is marked as a light map and slot 3 as a normal
        // map.
        EXPECT_EQ(L->Textures[1]->Direct[0]->Use, KFbxTexture::eLIGHT_MAP);
        EXPECT_EQ(L->Textures[3]->Direct[0]->Use, KFbxTexture::eBUMP_NORMAL_MAP);
        EXPECT_EQ(L->Textures[2]->Direct[1]->Mapping, KFbxTexture::eUV);
        // The UV table once per texture type, indexed per corner.
        const KFbxLayerElementUV *First = L->GetUVs(KFbxLayerElement::eDIFFUSE_TEXTURES);
        ASSERT_NE(First, nullptr);
        EXPECT_EQ(First->Index, r.UVIndex);
        for (auto Type : {KFbxLayerElement::eSPECULAR_TEXTURES, KFbxLayerElement::eBUMP_TEXTURES, KFbxLayerElement::eNORMALMAP_TEXTURES}) {
            const KFbxLayerElementUV *U = L->GetUVs(Type);
            ASSERT_NE(U, nullptr);
            // The elements must be separate objects with equal contents, not one element
            // registered under several types.
            EXPECT_NE(U, First);
            EXPECT_EQ(U->Index, First->Index);
            ASSERT_EQ(U->Direct.size(), First->Direct.size());
            EXPECT_EQ(U->MappingMode, KFbxLayerElement::eBY_POLYGON_VERTEX);
        }
        ASSERT_NE(L->GetNormals(), nullptr);
        // Normals are written out per corner, seven for each object, although the container's own
        // list has two entries.
        EXPECT_EQ(L->GetNormals()->Direct.size(), r.Positions.size());
    }
}

// Edge cases and the open decisions, one change to the fixture per row.
TEST_F(FbxWriteTest, EdgeCases) {
    // Change edits a fresh fixture and Check looks at the resulting scene. The lambdas capture
    // nothing, which is what lets them convert to plain function pointers.
    const struct {
        const char *Why;
        void (*Change)(cMeshConatainer &);
        void (*Check)(Built &);
    } Rows[] = {
        {"an object without polygons is left out", [](cMeshConatainer &m) { m.Objects.Add(comms::cObject{"Empty"}); },
         [](Built &b) { EXPECT_EQ(b.Nodes(), 2); }},
        {"a surface without textures gets a material and -1 in all four slots",
         [](cMeshConatainer &m) { m.Surfaces[0] = Surface("Plain", {}); },
         [](Built &b) {
             // A's quad keeps its Blue textures at index 0, while its triangle, now on the plain
             // surface, gets -1 in every slot. The material is still listed, so the polygon does
             // not lose its assignment.
             KFbxLayer *L = b.Node(0)->GetMesh()->GetLayer(0);
             EXPECT_EQ(MaterialNames(b.Node(0)->GetMesh()), (std::vector<std::string>{"Blue", "Plain"}));
             for (int k = 0; k < 4; k++) EXPECT_EQ(L->Textures[k]->Index, (std::vector<int>{0, -1}));
         }},
        {"partial normals give no normal element", [](cMeshConatainer &m) { m.Polys[1][2] = -1; },
         [](Built &b) {
             // Entry 1 is the first corner of A's quad. One missing normal removes the element
             // from the whole of A's mesh, and B keeps its own, so the decision is made per
             // object.
             EXPECT_EQ(b.Node(0)->GetMesh()->GetLayer(0)->GetNormals(), nullptr);
             EXPECT_NE(b.Node(1)->GetMesh()->GetLayer(0)->GetNormals(), nullptr);
         }},
        {"a corner without a UV takes UV 0", [](cMeshConatainer &m) { m.Polys[3][1] = -1; },
         [](Built &b) {
             // Entry 3 is the quad's third corner. With UV 0 in its place the corners use 0 1 0 3
             // 2 0 1, and numbering by first use turns 3 into 2 and 2 into 3, which gives the list
             // expected here.
             EXPECT_EQ(b.Node(0)->GetMesh()->GetLayer(0)->GetUVs()->Index, (std::vector<int>{0, 1, 0, 2, 3, 0, 1}));
         }},
        {"no UVs at all give no UV element",
         [](cMeshConatainer &m) {
             // Steps from header to header. The inner loop starts at 1 so that the header's own
             // field 1, the surface and UV set word, stays as it is.
             for (int k = 0; k < m.Polys.Count(); k += m.Polys[k][0] + 1)
                 for (int c = 1; c <= m.Polys[k][0]; c++) m.Polys[k + c][1] = -1;
         },
         [](Built &b) { EXPECT_EQ(b.Node(0)->GetMesh()->GetLayer(0)->GetUVs(), nullptr); }},
        {"a first UV set of -1 names the material element \"\"", [](cMeshConatainer &m) { m.Polys[0][1] = Word(1, -1); },
         [](Built &b) { EXPECT_STREQ(b.Node(0)->GetMesh()->GetLayer(0)->GetMaterials()->GetName(), ""); }},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        // A new fixture per row keeps one row's change out of the next.
        const Mesh m(Fixture());
        r.Change(*m);
        Built b(*m);
        ASSERT_TRUE(b.Ok);
        r.Check(b);
        // These inputs are legal, so none of them may log a warning. That includes the UV set of
        // -1, unlike a set past the end of the list.
        EXPECT_TRUE(Warnings().empty());
    }
}

// Polygons with an index outside its list are left out with one warning; a surface outside
// Surfaces and a damaged stream fail the container.
TEST_F(FbxWriteTest, BadIndices) {
    // Slot is the stream entry to overwrite and Field its component. Slot 0 is the header of A's
    // quad (corner count, word, object) and slots 1 to 3 are corners of it (position, texture
    // coordinate, normal). Most values are the first one past the list, such as 6 for six
    // positions.
    const struct {
        const char *Why;
        int Slot, Field, Value;
        bool Ok;
    } Rows[] = {
        {"position past the list", 1, 0, 6, true},
        {"negative position", 1, 0, -1, true},
        {"texture coordinate past the list", 2, 1, 4, true},
        {"normal past the list", 3, 2, 2, true},
        {"UV set past the list", 0, 1, Word(1, 2), true},
        {"object past the list", 0, 2, 2, true},
        {"negative object", 0, 2, -1, true},
        {"surface past the list", 0, 1, Word(2, 0), false},
        {"corner count past the stream", 0, 0, 99, false},
        {"negative corner count", 0, 0, -1, false},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        // The warnings outlive a row, and exactly one is counted below.
        Warnings().clear();
        const Mesh m(Fixture());
        m->Polys[r.Slot][r.Field] = r.Value;
        Built b(*m);
        EXPECT_EQ(b.Ok, r.Ok);
        // One line is expected in both outcomes, whether a polygon is dropped or the whole build
        // fails.
        EXPECT_EQ(Warnings().size(), 1u);
        if (r.Ok) {
            // Object A keeps only its triangle.
            ASSERT_EQ(b.Nodes(), 2);
            EXPECT_EQ(b.Node(0)->GetMesh()->GetPolygonCount(), 1);
            // Every change hits A's quad, so B must come through with both its polygons.
            EXPECT_EQ(b.Node(1)->GetMesh()->GetPolygonCount(), 2);
        }
    }
}

// Our file read back by our reader: the same corners, UVs, normals, materials and textures.
TEST_F(FbxWriteTest, RoundTripThroughOurReader) {
    const Mesh m(Fixture());
    const std::string Path = Dir.File("ours.fbx");
    ASSERT_TRUE(comms::cMeshIO::SaveMesh(*m, Path.c_str()));
    const Mesh Back(comms::cMeshIO::LoadMesh(Path.c_str()));
    ASSERT_NE(Back, nullptr);
    ASSERT_EQ(Back->Objects.Count(), 2);
    EXPECT_STREQ(Back->Objects[0].Name.ToCharPtr(), "A");
    EXPECT_STREQ(Back->Objects[1].Name.ToCharPtr(), "B");
    // Compared as a set because the order in which the reader adds UV sets is not part of the
    // promise.
    std::set<std::string> Sets;
    for (const comms::cUVSet &s : Back->UVSets) Sets.insert(s.Name.ToCharPtr());
    EXPECT_EQ(Sets, (std::set<std::string>{"uvA", "uvB"}));

    // Corner by corner, in object order (the reader writes objects one after the other).
    struct Seen {
        comms::cVec3 p, n;
        comms::cVec2 t;
        std::string Surface, Map[4];
        bool operator==(const Seen &o) const {
            return p.x == o.p.x && p.y == o.p.y && p.z == o.p.z && n.x == o.n.x && n.y == o.n.y && n.z == o.n.z && t.x == o.t.x &&
                   t.y == o.t.y && Surface == o.Surface && Map[0] == o.Map[0] && Map[1] == o.Map[1] && Map[2] == o.Map[2] &&
                   Map[3] == o.Map[3];
        }
    };
    // Walks the whole stream once per object. The fixture interleaves its objects while the reader
    // groups them, and this brings both containers into the same order.
    auto Corners = [](const cMeshConatainer &c) {
        std::vector<Seen> Out;
        for (int Object = 0; Object < c.Objects.Count(); Object++) {
            for (int h = 0; h < c.Polys.Count(); h += c.Polys[h][0] + 1) {
                if (c.Polys[h][2] != Object) continue;
                // The low 16 bits are the surface; the UV set above them has to be masked off
                // before indexing.
                const comms::cSurface &s = c.Surfaces[c.Polys[h][1] & 0xFFFF];
                for (int k = 1; k <= c.Polys[h][0]; k++) {
                    const Triple &v = c.Polys[h + k];
                    // Needs a normal and a texture coordinate on every corner, which the fixture
                    // has; a -1 here would index outside the lists. The normal v[2] comes before
                    // the texture coordinate v[1] because Seen declares n ahead of t.
                    Seen x{c.Positions[v[0]], c.Normals[v[2]], c.TexCoords[v[1]], s.Name.ToCharPtr(), {}};
                    for (int i = 0; i < 4; i++) x.Map[i] = s.Maps[i].FileName.ToCharPtr();
                    Out.push_back(x);
                }
            }
        }
        return Out;
    };
    // The floats are compared exactly: a float widened to double and narrowed again keeps its
    // value, so no tolerance is needed.
    EXPECT_TRUE(Corners(*Back) == Corners(*m));
}

// Arrays of several megabytes are deflated in pieces on the workers; the file still holds one
// ordinary zlib stream per array, which our reader and another program read back whole.
TEST_F(FbxWriteTest, LargeArraysReadBackWhole) {
    // 301 * 301 = 90601 positions and 300 * 300 = 90000 quads, which make 360000 corners.
    constexpr int Cells = 300, Side = Cells + 1;
    cMeshConatainer m;
    for (int y = 0; y < Side; y++) {
        for (int x = 0; x < Side; x++) {
            // Values that do not repeat, so each piece needs its own codes.
            m.Positions.Add(comms::cVec3(float(x) * 0.37f, float(y) * 0.11f, float((x * 7919 + y * 104729) % 1009) * 0.001f));
            m.TexCoords.Add(comms::cVec2(float(x) / Cells, float(y) / Cells));
        }
    }
    m.Normals.Add(comms::cVec3(0, 0, 1));
    m.UVSets.Add(comms::cUVSet{"uv"});
    m.Surfaces.Add(Surface("Grey", {}));
    m.Objects.Add(comms::cObject{"Grid"});
    for (int y = 0; y < Cells; y++) {
        for (int x = 0; x < Cells; x++) {
            // The cell's corners in order around it, where one row further is Side entries on. For
            // x = 0, y = 1 they are 301, 302, 603 and 602.
            const int a = y * Side + x, b = a + 1, c = a + Side + 1, d = a + Side;
            Poly(m, 0, 0, 0, {{a, a, 0}, {b, b, 0}, {c, c, 0}, {d, d, 0}});
        }
    }
    const std::string Path = Dir.File("large.fbx");
    ASSERT_TRUE(comms::cMeshIO::SaveMesh(m, Path.c_str()));
    const Mesh Back(comms::cMeshIO::LoadMesh(Path.c_str()));
    ASSERT_NE(Back, nullptr);
    // The scene has one control point per corner, 360000 here, so equal counts mean that the
    // reader has merged them back into the 90601 distinct positions.
    ASSERT_EQ(Back->Positions.Count(), m.Positions.Count());
    // Sets, because the reader's order of positions may differ from ours. The grid has no two
    // equal positions, so nothing is lost by it.
    std::set<std::tuple<float, float, float>> Ours, Theirs;
    for (const comms::cVec3 &p : m.Positions) Ours.insert({p.x, p.y, p.z});
    for (const comms::cVec3 &p : Back->Positions) Theirs.insert({p.x, p.y, p.z});
    EXPECT_TRUE(Ours == Theirs) << "every position comes back";
    int Corners = 0;
    // Adds up the corner counts from the headers; a dropped or cut polygon would leave the sum
    // below 360000.
    for (int h = 0; h < Back->Polys.Count(); h += Back->Polys[h][0] + 1) Corners += Back->Polys[h][0];
    EXPECT_EQ(Corners, 4 * Cells * Cells);
    const std::string Info = pelmtest::CommandOutput("assimp info '" + Path + "' 2>&1");
    // The checks with our own reader have already run by now, so a machine without assimp skips
    // just the rest.
    if (Info.find("Faces") == std::string::npos) GTEST_SKIP() << "assimp is not available: " << Info;
    // Stays -1 when the line cannot be parsed, so that a change in assimp's output fails the
    // comparison.
    int Faces = -1;
    std::sscanf(Info.c_str() + Info.find("\nFaces"), "\nFaces: %d", &Faces);
    // The count is in triangles, two for each quad: 180000.
    EXPECT_EQ(Faces, 2 * Cells * Cells);
}

// A failed export answers false with one log line and leaves the old file as it was.
TEST_F(FbxWriteTest, FailuresKeepTheOldFile) {
    const std::string Old = "the old file";
    // A null Change or Fault means that the row does without that step.
    const struct {
        const char *Why;
        void (*Change)(cMeshConatainer &);
        // Given a number of bytes, answers whether the write should fail. The row below lets the
        // export begin and breaks it once the number exceeds 1000, when part of the output already
        // exists.
        bool (*Fault)(size_t);
        bool FolderIsAFile;
    } Rows[] = {
        {"a write error in the writer", nullptr, [](size_t Bytes) { return Bytes > 1000; }, false},
        {"a surface index outside the list", [](cMeshConatainer &m) { m.Polys[0][1] = Word(7, 0); }, nullptr, false},
        {"an unwritable folder", nullptr, nullptr, true},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        const Mesh m(Fixture());
        if (r.Change != nullptr) r.Change(*m);
        std::string Path = Dir.File("old.fbx");
        ASSERT_TRUE(pelmtest::WriteFile(Path, Old));
        if (r.FolderIsAFile) {
            // A file stands where the folder should be (tests may run as root).
            ASSERT_TRUE(pelmtest::WriteFile(Dir.File("blocked"), Old));
            Path = Dir.File("blocked") + "/old.fbx";
        }
        // Cleared after the set-up, so that the count below covers the save alone.
        Warnings().clear();
        KFbxExporter::WriteFault = r.Fault;
        const bool Saved = comms::cMeshIO::SaveMesh(*m, Path.c_str());
        // The hook is static and outlives the test. It is taken off before any check, or later
        // exports would fail as well.
        KFbxExporter::WriteFault = nullptr;
        EXPECT_FALSE(Saved);
        EXPECT_EQ(Warnings().size(), 1u) << ::testing::PrintToString(Warnings());
        // In the folder row the file that stands in the way is the one to compare, since nothing
        // can exist below it.
        EXPECT_EQ(pelmtest::ReadFile(Dir.File(r.FolderIsAFile ? "blocked" : "old.fbx")), Old);
    }
    // A stream that is not open for writing, or none.
    comms::cMeshFbx Codec;
    comms::cData Unopened;
    // Encode must refuse both with one warning, and the null pointer must not be dereferenced.
    for (comms::cData *Data : {&Unopened, static_cast<comms::cData *>(nullptr)}) {
        const Mesh m(Fixture());
        Warnings().clear();
        EXPECT_FALSE(Codec.Encode(*m, Data));
        EXPECT_EQ(Warnings().size(), 1u);
    }
}

// The file has the binary 7.4 header and the records readers look for, and is the same for the same
// container.
TEST_F(FbxWriteTest, BinaryLayout) {
    const Mesh m(Fixture());
    comms::cMeshFbx Codec;
    const std::string a = Encode(Codec, *m, "a.fbx");
    const std::string b = Encode(Codec, *m, "b.fbx");
    // Fatal, because the header bytes are indexed directly below.
    ASSERT_GT(a.size(), 200u);
    // The two names differ, so equal bytes also show that the file name does not get into the
    // contents.
    EXPECT_EQ(a, b);
    // The length is given because the signature contains zero bytes: 20 characters of text, then
    // 0, 0x1A, 0. Built from the literal alone, the string would end after the text.
    EXPECT_EQ(a.compare(0, 23, std::string("Kaydara FBX Binary  \0\x1a\0", 23)), 0);
    // The version is stored low byte first: 7400 is 0x1CE8, so byte 23 is 0xE8 and byte 24 is
    // 0x1C. The casts keep a signed char from turning 0xE8 negative.
    EXPECT_EQ(uint8_t(a[23]) | uint8_t(a[24]) << 8, 7400);
    FbxDocument Doc;
    ASSERT_TRUE(Doc.ParseBinary(a.data(), a.size())) << Doc.Error;
    EXPECT_EQ(Doc.Version, 7400);
    for (const char *Top : {"FBXHeaderExtension", "GlobalSettings", "Definitions", "Objects", "Connections"})
        EXPECT_NE(Doc.Root.Find(Top), nullptr) << Top;
}

// Another program reads our file: assimp (installed by the setup).
TEST_F(FbxWriteTest, OtherProgramsReadOurFile) {
    const Mesh m(Fixture());
    const std::string Path = Dir.File("ours.fbx");
    ASSERT_TRUE(comms::cMeshIO::SaveMesh(*m, Path.c_str()));
    const std::string Info = pelmtest::CommandOutput("assimp info '" + Path + "' -v 2>&1");
    if (Info.find("Faces") == std::string::npos) GTEST_SKIP() << "assimp is not available: " << Info;
    int Faces = -1, Nodes = -1;
    std::sscanf(Info.c_str() + Info.find("\nFaces"), "\nFaces: %d", &Faces);
    // 2 quads and 2 triangles: 6 triangles.
    EXPECT_EQ(Faces, 6);
    for (const char *Name : {"'Red'", "'Blue'"}) EXPECT_NE(Info.find(Name), std::string::npos) << Name << Info;
    // One node per object, each holding its own meshes (assimp splits them by material).
    const size_t Tree = Info.find("Node hierarchy");
    ASSERT_NE(Tree, std::string::npos);
    EXPECT_NE(Info.find("A (mesh 0, 1)", Tree), std::string::npos) << Info;
    EXPECT_NE(Info.find("B (mesh 2, 3)", Tree), std::string::npos) << Info;
    std::sscanf(Info.c_str() + Info.find("Nodes:"), "Nodes: %d", &Nodes);
    EXPECT_EQ(Nodes, 3); // the root and the two objects
    // All eight texture names must show up, quoted as assimp prints them, so each slot of both
    // surfaces is covered.
    for (const char *Map : {"col", "gloss", "bump", "nrm"}) {
        for (const char *Colour : {"red", "blue"}) {
            const std::string File = std::string("'") + Colour + "_" + Map + ".png'";
            EXPECT_NE(Info.find(File), std::string::npos) << File;
        }
    }

    const std::string Obj = Dir.File("back.obj");
    // Converting to OBJ makes assimp write the materials to back.mtl beside it, which shows that
    // it has tied the colour textures to materials and not merely listed them.
    pelmtest::CommandOutput("assimp export '" + Path + "' '" + Obj + "' 2>&1");
    const std::string Mtl = pelmtest::ReadFile(Dir.File("back.mtl"));
    for (const char *File : {"red_col.png", "blue_col.png"}) EXPECT_NE(Mtl.find(File), std::string::npos) << File << Mtl;
}

// Blender (installed by the setup for the tests; ctest label "blender") reads our file with
// its own importer.
TEST_F(FbxWriteTest, BlenderReadsOurFile) {
    // The shell's command -v prints nothing for a program it cannot find.
    if (pelmtest::CommandOutput("command -v blender").empty()) GTEST_SKIP() << "Blender is not installed";
    const Mesh m(Fixture());
    const std::string Path = Dir.File("ours.fbx");
    ASSERT_TRUE(comms::cMeshIO::SaveMesh(*m, Path.c_str()));
    const std::string Script = pelmtest::SourceDir() + "/tests/data/fbx/make_blender_files.py";
    const std::string Report = Dir.File("blender.txt");
    // Headless, without sound, with the default settings and a home of its own, so that
    // nothing of the user's configuration reaches it and nothing is left in it; a failing
    // script ends it with status 1.
    const std::string Home = Dir.File("home");
    ASSERT_EQ(mkdir(Home.c_str(), 0700), 0);
    bool Ok = false;
    const std::string Log = pelmtest::CommandOutput("HOME='" + Home + "' XDG_CONFIG_HOME='" + Home + "' XDG_CACHE_HOME='" + Home +
                                                        "' blender --background -noaudio --factory-startup --python-exit-code 1 "
                                                        "--python '" + Script + "' -- expect '" + Path + "' '" + Report + "'",
                                                    &Ok);
    // Ok reflects how the command ended. A script error counts as a failure here, and the log then
    // shows what Blender said.
    ASSERT_TRUE(Ok) << Log;
    const std::string Text = pelmtest::ReadFile(Report);
    EXPECT_NE(Text.find("objects A B\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("materials Blue Red\n"), std::string::npos) << Text;
    for (const char *File : {"blue_col.png", "red_col.png"}) EXPECT_NE(Text.find(File), std::string::npos) << File << Text;
    // The fixture's two quads and two triangles come to 2 * 2 + 2 = 6 triangles.
    EXPECT_NE(Text.find("faces 6\n"), std::string::npos) << Text;
}

} // namespace
