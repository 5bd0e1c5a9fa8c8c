// Reference meshes, appending one paint mesh to another and rebuilding a mesh in another
// object order.
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/EdgeUses.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/MeshImport.h"
#include "app/scene/SceneFile.h"
#include "comms/platform/cLog.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/scene/SceneFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Gives the import, combine and reorder tests a known environment. SetUp puts the service hooks
// back to their defaults and then installs fixed answers for texture IDs, the recent-file list and
// dialogs; TearDown takes them out again so one test's hooks don't reach the next. Tests write
// their OBJ and MTL text through File, and the tests of the neighbour pass further down need none
// of this and run without the fixture.
class RefMesh : public pelmtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        MeshImport_Services::ResetAll();
        SceneFile_Services::ResetAll();
        // Any name containing "wood" gets ID 7 and every other name 3, so ReferenceImportCases can
        // tell from ColorTexture that the wood map was the one looked up.
        MeshImport_Services::GetTextureID = [](const char *Name) {
            return std::string(Name).find("wood") != std::string::npos ? 7 : 3;
        };
        SceneFile_Services::AddFileToRecent = [](const char *Path) { Recent.push_back(Path); };
        // Answers each dialog with Ignore, so code that asks a question carries on without a user.
        comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return int(comms::cLog::DialogIgnore); };
        // Recent is static and outlives the fixture object, so entries from an earlier test have
        // to be dropped here.
        Recent.clear();
    }
    void TearDown() override {
        MeshImport_Services::ResetAll();
        SceneFile_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        LogCaptureTest::TearDown();
    }
    std::string File(const std::string &Name, const std::string &Text) {
        const std::string Path = Dir.File(Name);
        // The stream is a temporary that is destroyed at the end of this statement, so the text is
        // flushed and the file closed before the path goes to a reader.
        std::ofstream(Path) << Text;
        return Path;
    }

    // Static because the AddFileToRecent lambda captures nothing and so has no fixture object to
    // write to.
    static inline std::vector<std::string> Recent;
    pelmtest::TempDir Dir;
};

// Six positions spanning 1 to 3 on each axis, so the centre is (2, 2, 2). The two quads share
// positions 2 and 3 (counted from 1) and use the same four texture coordinates under different
// materials.
const char *const TwoSets = "mtllib m.mtl\n"
                            "v 1 1 1\nv 3 1 1\nv 3 3 1\nv 1 3 1\nv 3 1 3\nv 3 3 3\n"
                            "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                            "usemtl wood\nf 1/1 2/2 3/3 4/4\nusemtl plain\nf 2/1 5/2 6/3 3/4\n";
// Only wood names a texture map; plain has just a colour, which is the case where the grey texture
// is expected.
const char *const Mtl = "newmtl wood\nmap_Kd wood.png\nnewmtl plain\nKd 1 1 1\n";

// Imports the same file twice, without and with the modifier keys, and expects only the
// coordinates to differ.
TEST_F(RefMesh, ReferenceImportCases) {
    File("m.mtl", Mtl);
    const std::string Path = File("ref.obj", TwoSets);
    struct Row {
        const char *Why;
        bool Keys;
        bool Ok;
    } Rows[] = {{"centred", false, true}, {"Ctrl+Alt+Shift keeps the file's coordinates", true, true}};
    for (const Row &r : Rows) {
        // The hook's lambda captures nothing, so the flag has to be static. It is assigned on its
        // own line because a static initialiser would run for the first row only.
        static bool s_Keys;
        s_Keys = r.Keys;
        MeshImport_Services::CtrlAltShiftHeld = [] { return s_Keys; };
        Recent.clear();
        PolyMesh m;
        ASSERT_TRUE(m.ImportRefMesh(nullptr, Path.c_str())) << r.Why;
        ASSERT_EQ(Recent.size(), 1u) << r.Why;
        // A reference is remembered under its path with "(ref)" appended, not under the plain
        // path.
        EXPECT_EQ(Recent[0], Path + "(ref)") << r.Why;
        EXPECT_EQ(m.Faces.Count(), 2) << r.Why;
        EXPECT_GE(m.LayerList.Count(), 2) << r.Why;
        // Each UV set has its own render target. The loop below gathers Grey and Wood over all of
        // them, so the order of the sets doesn't matter.
        ASSERT_EQ(m.RenderTargets.Count(), m.UVSets.Count()) << r.Why;
        bool Grey = false, Wood = false;
        for (int i = 0; i < m.RenderTargets.Count(); i++) {
            MRenderTarget &t = *m.RenderTargets[i];
            EXPECT_TRUE(t.UseExternalTexture) << r.Why;
            EXPECT_EQ(t.rtSizeX, 0) << r.Why;
            Grey |= std::string(t.ExtTextureName.cpchar()) == "Textures\\grey.dds";
            Wood |= std::string(t.ExtTextureName.cpchar()).find("wood.png") != std::string::npos && t.ColorTexture == 7;
        }
        if (m.UVSets.Count() > 1) {
            EXPECT_TRUE(Grey && Wood) << r.Why << ": an untextured UV set shows grey";
        }
        // Neighbour words aren't stored in edge order: edges 0, 1, 2, 3 use words 0, 3, 1, 2, so
        // edge 1 is found in word 3.
        EXPECT_EQ(m.Faces[0].Neighbours[3], 1) << r.Why << ": the faces share edge 1-2 of face 0";
        EXPECT_EQ(m.Faces[1].GridW, 0) << r.Why;
        // The file's x runs from 1 to 3. Centring subtracts 2 and gives -1 to 1, while holding the
        // keys leaves 1 to 3; z on the next line works the same way.
        EXPECT_FLOAT_EQ(m.Bounds.Min.x, r.Keys ? 1.0f : -1.0f) << r.Why;
        EXPECT_FLOAT_EQ(m.Bounds.Max.z, r.Keys ? 3.0f : 1.0f) << r.Why;
    }
}

// A mesh of one quad grid with the given object, material and layers; face 0 gets a grid with
// paint on every layer.
void Part(PolyMesh &m, const char *Object, const char *Material, std::vector<int> Layers, float x) {
    m.Clear(true);
    OneSubObject *o = new OneSubObject;
    o->Name.Assign(Object);
    m.Objects.Add(o);
    OneMaterial *t = new OneMaterial;
    t->Name.Assign(Material);
    m.Materials.Add(t);
    RTUVSet *s = new RTUVSet;
    s->Name.Assign(Material);
    // The entry keeps its default material index. CombineCases expects that index to become 1
    // after appending, moved up by the scene's one material.
    s->MtlsList.Add(new OneMtlInUVSet);
    m.UVSets.Add(s);
    for (int ID : Layers) {
        m.AddLayer(false, -1, ID);
        // The power depends on x so that two parts with the same layer IDs differ: layer 1 has 1
        // for x = 0 and 11 for x = 10, which shows whose settings survive a combine.
        m.GetLayer(ID)->EmbossPower = float(ID) + x;
    }
    meshbuild::QuadGrid(m, 2, 1);
    for (int i = 0; i < m.Positions.Count(); i++) {
        // Moving the grid along x lets a test tell from a position's x which mesh it came from.
        m.Positions[i].Pos.x += x;
        m.AddVertexN(comms::cVec3(0.0f, 0.0f, 1.0f));
    }
    for (int f = 0; f < m.Faces.Count(); f++) {
        m.CarcassCorners.add(unsigned(f), 0);
    }
    meshbuild::GridNeighbours(m, 2, 1);
    meshbuild::GiveGrid(m, 0);
    for (int ID : Layers) {
        // Four points per layer: PaintHash reads GridW * GridH of them, so the grid given to face
        // 0 must not hold more than four. The third member points at this mesh's own layer and has
        // to be relinked when the face moves to another mesh.
        LayerOnFace b{new OneLayerPoint[4](), ID, m.GetLayer(ID)};
        for (int k = 0; k < 4; k++) {
            // Gives each point of each layer its own colour: layer 1, point 2 becomes 0xFF000012
            // and layer 7, point 3 becomes 0xFF000073.
            b.Points[k].Color = 0xFF000000u + unsigned(ID * 16 + k);
        }
        m.Faces[0].Layers.Add(b);
    }
    m.SetupUVIds();
}

// Chains each layer's ID and its point colours in list order, so a lost, reordered or recoloured
// layer changes the hash, barring a collision. A face without layers returns the starting value,
// and other fields of a point aren't covered.
uint64_t PaintHash(PolyMesh &m, int f) {
    uint64_t h = 1469598103934665603ull;
    const FaceInfo &F = m.Faces[f];
    for (int k = 0; k < F.Layers.Num; k++) {
        const LayerOnFace &b = F.Layers.Items[k];
        h = (h ^ uint64_t(b.LayerID)) * 1099511628211ull;
        for (int i = 0; i < F.GridW * F.GridH; i++) {
            h = (h ^ b.Points[i].Color) * 1099511628211ull;
        }
    }
    return h;
}

// Appends a mesh whose object, material and layer names clash with the scene's, then checks the
// renaming, the index offsets and the moved paint.
TEST_F(RefMesh, CombineCases) {
    PolyMesh Scene, Extra;
    Part(Scene, "Body", "Skin", {0, 1}, 0.0f);
    // With Body1 already taken, the appended Body can't stop at the first suffix and has to go on
    // to Body2.
    OneSubObject *b1 = new OneSubObject;
    b1->Name.Assign("Body1");
    Scene.Objects.Add(b1);
    Part(Extra, "Body", "Skin", {0, 1, 7}, 10.0f);
    // Counts from before the call: appended faces start at F0 and appended corners at U0.
    const int F0 = Scene.Faces.Count(), U0 = Scene.Corners.Count();
    std::vector<uint64_t> Paint;
    std::vector<std::vector<int>> Neighbours;
    for (int f = 0; f < Extra.Faces.Count(); f++) {
        // Hashes and neighbours are saved first because combining strips the paint from the other
        // mesh's faces.
        Paint.push_back(PaintHash(Extra, f));
        Neighbours.push_back({Extra.Faces[f].Neighbours, Extra.Faces[f].Neighbours + 4});
    }
    ASSERT_TRUE(Scene.CombineWith(&Extra));

    // The conditions are evaluated here, once, after combining. Rows that index a list test its
    // count first, so a missing entry fails the row instead of reading past the end.
    struct Row {
        const char *Why;
        bool Holds;
    } Rows[] = {
        {"Body meeting Body and Body1 becomes Body2",
         Scene.Objects.Count() == 3 && std::string(Scene.Objects[2]->Name.cpchar()) == "Body2"},
        {"Skin meeting Skin becomes Skin1",
         Scene.Materials.Count() == 2 && std::string(Scene.Materials[1]->Name.cpchar()) == "Skin1"},
        {"layer 7 is added", Scene.GetLayer(7) != nullptr && Scene.LayerList.Count() == 3},
        {"layers 0 and 1 take the appended mesh's settings",
         Scene.GetLayer(0)->EmbossPower == 10.0f && Scene.GetLayer(1)->EmbossPower == 11.0f},
        {"the UV sets are appended, their materials offset",
         Scene.UVSets.Count() == 2 && Scene.UVSets[1]->MtlsList[0]->MtlIndex == 1},
        {"the other mesh's lists are emptied", Extra.UVSets.Count() == 0 && Extra.Objects.Count() == 0},
        {"the other mesh's faces lose their paint", Extra.Faces[0].Points == nullptr && Extra.Faces[0].Layers.Num == 0},
    };
    for (const Row &r : Rows) {
        EXPECT_TRUE(r.Holds) << r.Why;
    }
    // The other mesh's face records must still be there after the call, since their count drives
    // this loop; only their paint is gone.
    for (int f = 0; f < Extra.Faces.Count(); f++) {
        const FaceInfo &F = Scene.Faces[F0 + f];
        EXPECT_EQ(PaintHash(Scene, F0 + f), Paint[size_t(f)]) << "face " << f << " keeps its paint";
        for (int k = 0; k < 4; k++) {
            // -1 means no neighbour and must stay -1, while real indices move by F0. With two
            // scene faces, neighbour 1 becomes 3.
            EXPECT_EQ(F.Neighbours[k], Neighbours[size_t(f)][size_t(k)] == -1 ? -1 : Neighbours[size_t(f)][size_t(k)] + F0);
        }
        EXPECT_EQ(F.ObjIndex, 2);
        EXPECT_EQ(F.MtlIndex, 1);
        EXPECT_EQ(F.UVSetIndex, 1) << "face " << f << " keeps its UV set";
        for (int k = 0; k < F.Layers.Num; k++) {
            // The pointer must lead to the scene's layer record, because the one it held before
            // belongs to the other mesh.
            EXPECT_EQ(F.Layers.Items[k].Layer, Scene.GetLayer(F.Layers.Items[k].LayerID)) << "relinked";
        }
        std::vector<unsigned int> c;
        hash_context h;
        Scene.FaceCorners.start_scan(unsigned(F0 + f), h);
        while (unsigned int *e = Scene.FaceCorners.next(h)) {
            c.push_back(*e);
        }
        // Four corners plus the first one repeated, which closes the face's loop.
        ASSERT_EQ(c.size(), 5u);
        EXPECT_GE(int(c[0]), U0);
        EXPECT_FLOAT_EQ(Scene.Positions[int(Scene.Corners[int(c[0])].PosIndex)].Pos.x >= 10.0f, true);
    }
    EXPECT_TRUE(TestMesh(&Scene));
}

namespace {

// Copies the value's memory as it stands, so it suits only types without padding or pointers;
// otherwise equal values could give different bytes.
template <class V> void Bytes(const V &v, std::vector<uint8_t> &s) {
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&v);
    s.insert(s.end(), b, b + sizeof v);
}
// Chosen over the template for this type. Writing the box and the flag separately keeps any
// padding around the flag out of the comparison.
void Bytes(const ValidAABB &v, std::vector<uint8_t> &s) {
    Bytes(v.Box, s);
    s.push_back(v.Valid);
}

// Every record of a table in index order: key, value and the next record of its chain.
template <class T> std::vector<uint8_t> Records(T &t) {
    std::vector<uint8_t> s;
    for (int i = 0; i < t.elem_count(); i++) {
        const auto *r = t.elem_rec(i);
        Bytes(r->key, s);
        Bytes(r->value, s);
        // Stores the next record's index instead of its address, since addresses would differ
        // between two equal tables; -1 marks the end of a chain.
        Bytes(r->link != nullptr ? r->link->idx : -1, s);
    }
    return s;
}

// Serialises the cell of each face and then the seven lookup tables. The order of the blocks must
// match Names in the test below, which labels them by position.
std::vector<std::vector<uint8_t>> CellIndex(PolyMesh &m) {
    std::vector<uint8_t> Cells;
    for (int f = 0; f < m.Faces.Count(); f++) {
        Bytes(m.Faces[f].Cell, Cells);
    }
    return {Cells,
            Records(m.CellFaces),
            Records(m.CellBoxes),
            Records(m.CoarseCellFaces),
            Records(m.CoarseCells),
            Records(m.CoarseCellCells),
            Records(m.CoarseCellBoxes),
            Records(m.UVGrid)};
}

} // namespace

// Compares the index left by CombineWith with one built from scratch over the same faces, byte for
// byte, so record order and chain links must agree as well as the contents.
TEST_F(RefMesh, CombinedCellIndexIsTheRebuiltOne) {
    // Large enough for the workers' paths; the appended grid overlaps the scene's cells, and
    // some faces of both carry point grids, so UV cells come from both.
    PolyMesh Scene, Extra;
    meshbuild::HeightGrid(Scene, 70, 60, 9.0f, 1.5f);
    meshbuild::HeightGrid(Extra, 50, 40, 5.0f, 1.0f);
    for (int f = 0; f < Scene.Faces.Count(); f += 3) {
        meshbuild::GiveGrid(Scene, unsigned(f));
    }
    for (int f = 0; f < Extra.Faces.Count(); f += 2) {
        meshbuild::GiveGrid(Extra, unsigned(f));
    }
    for (int i = 0; i < Extra.Positions.Count(); i++) {
        Extra.Positions[i].Pos += comms::cVec3(4.0f, -1.0f, 2.0f);
    }
    Scene.ModelScale = Extra.ModelScale = 3.0f;
    // Order matters here: the cell size is derived from the bounds, and the faces are then put
    // into cells of that size.
    Scene.Bounds = AABoundBox{{0, 0, -1.5f}, {9, 9, 1.5f}};
    Scene.CellSize = Scene.GetBestCellSize(Scene.Bounds);
    Scene.PutFacesInCells();
    const int F0 = Scene.Faces.Count();
    ASSERT_TRUE(Scene.CombineWith(&Extra));
    // Taken before the rebuild below overwrites the same tables.
    const std::vector<std::vector<uint8_t>> Combined = CellIndex(Scene);
    EXPECT_EQ(Scene.CellFaces.elem_count(), Scene.Faces.Count());
    bool AppendedInUV = false;
    for (int i = 0; i < Scene.UVGrid.elem_count(); i++) {
        // The table's values are face numbers, so a value of F0 or more belongs to an appended
        // face.
        AppendedInUV |= Scene.UVGrid.elem_rec(i)->value >= unsigned(F0);
    }
    EXPECT_TRUE(AppendedInUV) << "the appended faces' grids are in UV space";

    // The size is worked out again from the bounds as they stand after combining, so a combine
    // that left an unsuitable cell size would show up as a difference.
    Scene.CellSize = Scene.GetBestCellSize(Scene.Bounds);
    Scene.PutFacesInCells();
    const std::vector<std::vector<uint8_t>> Rebuilt = CellIndex(Scene);
    const char *Names[] = {"cells of the faces", "CellFaces",      "CellBoxes",       "CoarseCellFaces",
                           "CoarseCells",        "CoarseCellCells", "CoarseCellBoxes", "UVGrid"};
    for (size_t i = 0; i < Rebuilt.size(); i++) {
        // Two empty tables would compare equal and prove nothing.
        EXPECT_FALSE(Rebuilt[i].empty()) << Names[i];
        EXPECT_TRUE(Combined[i] == Rebuilt[i]) << Names[i];
    }
}

// The same combine runs with and without per-pixel paint, and only the run with it may be refused.
TEST_F(RefMesh, CombiningPastByteIdsWithPerPixelPaintIsRefused) {
    for (bool Store : {false, true}) {
        PolyMesh Scene, Extra;
        scenetest::BuildScene(Extra, Store);
        Part(Scene, "A", "M", {0}, 0.0f);
        // With the object made by Part this gives 261 objects, more than the 256 values a byte can
        // number.
        for (int i = 0; i < 260; i++) {
            OneSubObject *o = new OneSubObject;
            o->Name.Assign("o");
            Scene.Objects.Add(o);
        }
        const int Faces = Scene.Faces.Count(), ExtraFaces = Extra.Faces.Count();
        EXPECT_EQ(Scene.CombineWith(&Extra), !Store);
        // A refusal must come before anything moves: the scene keeps its face count and the other
        // mesh its render target. On success the target leaves the other mesh.
        EXPECT_EQ(Scene.Faces.Count(), Store ? Faces : Faces + ExtraFaces);
        EXPECT_EQ(Extra.RenderTargets.Count(), Store ? 1 : 0);
    }
}

TEST_F(RefMesh, ReorderObjectsFollowsTheOrderAndChecksEveryNameFirst) {
    PolyMesh Source, Order, Dest, Missing;
    Part(Source, "A", "M", {0}, 0.0f);
    OneSubObject *b = new OneSubObject;
    b->Name.Assign("B");
    Source.Objects.Add(b);
    Source.Faces[1].ObjIndex = 1; // the quads share corners 1 and 4: they go with face 1
    for (const char *n : {"B", "A"}) {
        OneSubObject *o = new OneSubObject;
        o->Name.Assign(n);
        Order.Objects.Add(o);
    }
    // B exists in the source and C doesn't. Since B comes first, checking names while appending
    // would already have put B's geometry into Dest by the time C failed.
    for (const char *n : {"B", "C"}) {
        OneSubObject *o = new OneSubObject;
        o->Name.Assign(n);
        Missing.Objects.Add(o);
    }
    EXPECT_FALSE(ReorderObjects(&Source, &Dest, &Missing));
    EXPECT_EQ(Dest.Faces.Count(), 0) << "nothing appended";
    EXPECT_EQ(Dest.Positions.Count(), 0);
    ASSERT_TRUE(ReorderObjects(&Source, &Dest, &Order));
    ASSERT_EQ(Dest.Faces.Count(), 2);
    EXPECT_EQ(Dest.Faces[0].ObjIndex, 0) << "B first, as in the order";
    EXPECT_EQ(Dest.Faces[1].ObjIndex, 1);
    // B owns the second quad, which starts at x = 1, so a first corner at x = 1 shows that B's
    // geometry was appended before A's.
    EXPECT_EQ(Dest.Positions[int(Dest.Corners[0].PosIndex)].Pos.x, 1.0f) << "B's own positions come first";
    EXPECT_EQ(Dest.Objects.Count(), 2);
    EXPECT_STREQ(Dest.Objects[Dest.Faces[0].ObjIndex]->Name.cpchar(), "B") << "a face keeps its own object";
    EXPECT_STREQ(Dest.Objects[Dest.Faces[1].ObjIndex]->Name.cpchar(), "A");
    // The two quads share an edge; an equal count shows that its positions weren't duplicated when
    // the objects were appended one by one.
    EXPECT_EQ(Dest.Positions.Count(), Source.Positions.Count());
    EXPECT_TRUE(TestMesh(&Dest));

    // A's corners use positions B owns: the source's own order works as well.
    PolyMesh Same, Twice, Dest2, Dest3;
    for (const char *n : {"A", "B"}) {
        OneSubObject *o = new OneSubObject;
        o->Name.Assign(n);
        Same.Objects.Add(o);
    }
    ASSERT_TRUE(ReorderObjects(&Source, &Dest2, &Same));
    EXPECT_EQ(Dest2.Faces.Count(), 2);
    EXPECT_TRUE(TestMesh(&Dest2));
    // A name given twice would append its geometry twice.
    for (const char *n : {"A", "A"}) {
        OneSubObject *o = new OneSubObject;
        o->Name.Assign(n);
        Twice.Objects.Add(o);
    }
    // The repeated name is refused up front, leaving the destination empty.
    EXPECT_FALSE(ReorderObjects(&Source, &Dest3, &Twice));
    EXPECT_EQ(Dest3.Positions.Count(), 0);
}

TEST(RefFacePass, NeighbourWordsTable) {
    // Positions 0..9 with one corner each, corner k on position k; faces by position. Edge k of a
    // face answers in word {0, 3, 1, 2}[k] the last other face on it, -1 for none.
    const struct Row {
        std::vector<std::vector<unsigned int>> Faces;
        // Listed by word, not by edge. In the first row, edge 1-2 is edge 1 of face 0 and so fills
        // word 3 with 1; for face 1 it is edge 0 and fills word 0 with 0.
        std::vector<std::array<int32_t, 4>> Words;
        const char *Why;
    } Rows[] = {
        {{{0, 1, 2}, {2, 1, 3}}, {{{-1, -1, -1, 1}}, {{0, -1, -1, -1}}}, "two triangles on one edge"},
        {{{0, 1, 2}, {1, 0, 3}, {0, 1, 4}},
         {{{2, -1, -1, -1}}, {{2, -1, -1, -1}}, {{1, -1, -1, -1}}},
         "three faces on an edge: the last other one"},
        {{{0, 1, 2, 3, 4}, {1, 0, 5}, {4, 0, 6}}, {{{1, -1, -1, -1}}, {{0, -1, -1, -1}}, {{0, -1, -1, -1}}},
         "a fifth edge has no word, yet answers the faces across it"},
        {{{0, 1, 0}, {0, 1, 2}}, {{{1, -1, -1, 1}}, {{0, -1, -1, -1}}}, "an edge twice in one face"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        PolyMesh m;
        for (int p = 0; p < 10; p++) {
            meshbuild::Corner(m, unsigned(m.AddVertexPos(comms::cVec3(float(p), 0, 0))), 0, 0);
        }
        for (const auto &f : r.Faces) {
            const unsigned int Face = unsigned(m.Faces.Count());
            for (unsigned int c : f) {
                m.AddFaceVertex(Face, c);
            }
            // Repeats the first corner so that the last edge, back to the start, is also a pair of
            // consecutive entries.
            m.AddFaceVertex(Face, f[0]);
        }
        // Gives face 0 a missing target and a 3 by 3 grid, so the pass has something to change in
        // the checks after the loop.
        m.Faces[0].RTIndex = -1;
        m.Faces[0].GridW = m.Faces[0].GridH = 3;
        RefFacePass(m);
        for (size_t f = 0; f < r.Words.size(); f++) {
            const int32_t *n = m.Faces[int(f)].Neighbours;
            EXPECT_EQ((std::array<int32_t, 4>{n[0], n[1], n[2], n[3]}), r.Words[f]) << "face " << f;
        }
        EXPECT_EQ(m.Faces[0].RTIndex, -2) << "no target becomes -2";
        EXPECT_EQ(m.Faces[0].GridW + m.Faces[0].GridH, 0);
    }

    // A grid large enough to be split among workers, with stale words: every word rebuilt.
    PolyMesh g, Expected;
    meshbuild::QuadGrid(g, 90, 70);
    meshbuild::QuadGrid(Expected, 90, 70);
    meshbuild::GridNeighbours(Expected, 90, 70);
    for (int f = 0; f < g.Faces.Count(); f++) {
        // Spoils one word per face, a different one from face to face, so all four word positions
        // are tested. Border words must return to -1, not just be skipped.
        g.Faces[f].Neighbours[f % 4] = 12345;
    }
    RefFacePass(g);
    for (int f = 0; f < g.Faces.Count(); f++) {
        for (int k = 0; k < 4; k++) {
            ASSERT_EQ(g.Faces[f].Neighbours[k], Expected.Faces[f].Neighbours[k]) << "face " << f << " word " << k;
        }
    }
}

// The neighbour words as one sort of every edge use by (edge, face) gives them: per use, the
// last face of its edge's group other than its own.
std::vector<std::array<int32_t, 4>> WordsByOneSort(PolyMesh &m) {
    struct Use {
        uint64_t Key;
        int Face, Slot;
        // Slot is left out of the order because two uses of one edge by the same face get the same
        // answer.
        bool operator<(const Use &o) const { return Key != o.Key ? Key < o.Key : Face < o.Face; }
    };
    const int SlotOf[4] = {0, 3, 1, 2};
    std::vector<Use> Uses;
    for (int f = 0; f < m.Faces.Count(); f++) {
        hash_context h;
        m.FaceCorners.start_scan(unsigned(f), h);
        const unsigned int *e = m.FaceCorners.next(h);
        // A face record without corners has no edges, and its words keep the initial -1.
        if (e == nullptr) {
            continue;
        }
        uint32_t Prev = m.Corners[int(*e)].PosIndex;
        for (int k = 0; (e = m.FaceCorners.next(h)) != nullptr; k++) {
            const uint32_t Cur = m.Corners[int(*e)].PosIndex;
            // The smaller position goes into the high half, so direction doesn't matter: 1 to 2
            // and 2 to 1 give the same key.
            const uint64_t Key = Prev < Cur ? uint64_t(Prev) << 32 | Cur : uint64_t(Cur) << 32 | Prev;
            // Edges from the fifth on have no word of their own but stay in the list, because they
            // still answer the faces across them.
            Uses.push_back({Key, f, k < 4 ? SlotOf[k] : -1});
            Prev = Cur;
        }
    }
    std::sort(Uses.begin(), Uses.end());
    std::vector<std::array<int32_t, 4>> Words(size_t(m.Faces.Count()), {-1, -1, -1, -1});
    for (size_t Start = 0; Start < Uses.size();) {
        size_t End = Start + 1;
        while (End < Uses.size() && Uses[End].Key == Uses[Start].Key) {
            End++;
        }
        for (size_t i = Start; i < End; i++) {
            // Uses in a group are sorted by face, so only a run of the face's own uses at the end
            // has to be skipped. In a group of faces 0, 1, 2, face 0 gets 2 and face 2 gets 1. If
            // the whole group is one face, j reaches Start and the word is -1.
            size_t j = End;
            while (j > Start && Uses[j - 1].Face == Uses[i].Face) {
                j--;
            }
            if (Uses[i].Slot >= 0) {
                Words[size_t(Uses[i].Face)][size_t(Uses[i].Slot)] = j > Start ? Uses[j - 1].Face : -1;
            }
        }
        Start = End;
    }
    return Words;
}

TEST(RefFacePass, WordsAsOneSortOfAllUsesGivesThem) {
    // Random faces of 1 to 7 corners over few positions (edges of many faces, repeated corners,
    // degenerate edges), a fan of thousands of faces around one position, faceless face records,
    // and corners naming positions past the mesh's. Large meshes also with their lists and edge
    // uses held (as the voxel merge holds them): answered from the held groups when corner k is
    // on position k, else as without them.
    const struct Row {
        int Positions, Faces, Fan;
        bool PastPositions;
        const char *Why;
        bool Hold = false, OtherPositions = false;
    } Rows[] = {
        {12, 400, 0, false, "few positions: edges of many faces"},
        {3000, 20000, 0, false, "large enough to be split among workers"},
        {50, 300, 5000, false, "a fan around one position"},
        {40, 500, 0, true, "corners past the positions"},
        {3000, 70000, 5000, false, "held uses, corner k on position k", true},
        {40, 70000, 0, true, "held uses, corners past the positions", true},
        {3000, 70000, 5000, false, "held uses, corners on other positions", true, true},
    };
    // A fixed seed makes runs repeatable. The generator is shared by all rows, so adding or moving
    // a row changes the meshes of those after it.
    std::mt19937 Rng(7);
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        PolyMesh m;
        for (int p = 0; p < r.Positions; p++) {
            m.AddVertexPos(comms::cVec3(float(p), 0, 0));
        }
        // With 40 positions this makes 120 corners, of which the last 80 name positions 40 to 119
        // that the mesh doesn't have.
        const int Named = r.PastPositions ? 3 * r.Positions : r.Positions;
        for (int p = 0; p < Named; p++) {
            // For 3000 positions the formula puts corner 0 on position 3 and corner 1 on 10. It
            // still uses each position once, but no corner k lands on position k.
            meshbuild::Corner(m, r.OtherPositions ? unsigned((p * 7 + 3) % r.Positions) : unsigned(p), 0, 0);
        }
        const auto Pick = [&] { return unsigned(std::uniform_int_distribution<int>(0, Named - 1)(Rng)); };
        for (int f = 0; f < r.Faces + r.Fan; f++) {
            const unsigned int Face = unsigned(m.Faces.Count());
            if (f % 97 == 5) {
                // The empty record still takes a face number, so the numbering has gaps that both
                // methods must step over.
                m.Faces.Add(NewFaceInfo()); // no corners
                continue;
            }
            std::vector<unsigned int> c;
            if (f >= r.Faces) {
                // Each fan face joins corner 0 to two consecutive rim corners, wrapping around the
                // rim. With 50 positions, face 300 gets 0, 7 and 8, and each of the 49 spokes is
                // shared by about two hundred faces.
                c = {0, 1 + unsigned(f % (r.Positions - 1)), 1 + unsigned((f + 1) % (r.Positions - 1))};
            } else {
                c.resize(size_t(std::uniform_int_distribution<int>(1, 7)(Rng)));
                std::generate(c.begin(), c.end(), Pick);
            }
            for (unsigned int k : c) {
                m.AddFaceVertex(Face, k);
            }
            m.AddFaceVertex(Face, c[0]);
        }
        // Declared after the mesh and before Uses, so on leaving the row the edge uses are
        // released first, then the lists, then the mesh.
        HoldFaceLists Lists(m);
        std::unique_ptr<HoldEdgeUses> Uses;
        if (r.Hold) {
            Lists.Take();
            Uses = std::make_unique<HoldEdgeUses>(m);
            // Makes sure the uses really are held; otherwise the row could pass by the ordinary
            // path and test nothing new.
            ASSERT_NE(HeldEdgeUses(m), nullptr);
        }
        // Built from the corner lists and corner positions alone, not from any neighbour word, so
        // it is an independent answer to check the pass against.
        const std::vector<std::array<int32_t, 4>> Expected = WordsByOneSort(m);
        RefFacePass(m);
        for (int f = 0; f < m.Faces.Count(); f++) {
            const int32_t *n = m.Faces[f].Neighbours;
            ASSERT_EQ((std::array<int32_t, 4>{n[0], n[1], n[2], n[3]}), Expected[size_t(f)]) << "face " << f;
        }
    }
}

} // namespace
