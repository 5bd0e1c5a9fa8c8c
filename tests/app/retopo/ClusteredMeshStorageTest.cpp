// The clustered mesh's records: the exact bytes written, round trips of the full and the
// selection-only record, older versions, and damaged records that must change nothing.
#include "app/core/BinStream.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/UV_map_Tool.h"
#include "tests/app/retopo/MeshInvariants.h"
#include "tests/app/retopo/StreamBytes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

using comms::cVec3;
using namespace retopotest;

namespace {

// Two triangles over four corners with UVs, a loose vertex, a seam, an island, a hidden layer,
// two UV sets and something in every selection.
void TwoFaces(ClusteredMesh &m) {
    // The damage test calls this again on a mesh that a bad read has changed, so everything is
    // built from an empty mesh.
    m.Clear();
    m.Layers.Add(new RetopoGroup);
    m.Layers.Add(new RetopoGroup);
    m.Layers[0]->Name.Assign("Base");
    m.Layers[1]->Name.Assign("Hidden <one> & \"two\"");
    // A hidden layer whose name is full of markup characters: both the flag and the exact name
    // must come back through the layers' text.
    m.Layers[1]->Visible = false;
    m.UVSets.Add(new RetopoUVSet);
    m.UVSets.Add(new RetopoUVSet);
    m.UVSets[0]->Name.Assign("UV0");
    m.UVSets[1]->Name.Assign("Second");
    const cVec3 P[5] = {cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(1, 1, 0), cVec3(0, 1, 0), cVec3(3, 3, 3)};
    for (const cVec3 &p : P) {
        m.GetNewVert(p, cVec3(0, 0, 1));
    }
    // Vertex 4 lies in no face, so no face can give back this direction. A round trip that returns
    // it must have taken it from the record.
    m.Normals[4] = cVec3(0, 1, 0);
    for (int i = 0; i < 4; i++) {
        // Unequal factors keep u and v apart: corner 2 at (1, 1) gets (0.5, 0.25), so swapped
        // coordinates would show.
        m.UVVerts.Add(uv_vertexx{unsigned(i), 0, P[i].x * 0.5f, P[i].y * 0.25f});
    }
    AddFace(m, {0, 1, 2}, {0, 1, 2});
    // AddFace puts the new face on CurLayer, so face 0 lands on layer 0 and face 1 on the hidden
    // layer 1.
    m.CurLayer = 1;
    AddFace(m, {0, 2, 3}, {0, 2, 3});
    m.CurLayer = 0;
    // The entry keeps vertex 4 in place: a restore that loses it leaves the vertex at x = 2000000,
    // as EntriesPastTheirArraysAreDropped checks.
    m.LooseVerts.Add(4);
    // The edge 0-2 is the diagonal both triangles share. The key has the smaller index first, the
    // order in which the tests look it up.
    m.Seams.add(DWORDS2{0, 2}, 1);
    m.Islands.Add(ClusterInfo{0, 1, nullptr});
    m.IslandSeeds = 1;
    m.CreateTopoLists();
    m.CalcFacesNormals();
    m.ValidateFreeObjects();
    m.SelVerts.Add(1);
    m.SelVertWeights.Add(1.0f);
    m.SelEdges.Add(DWORDS2{0, 1});
    m.SelFaces.Add(1);
}

// The three Tweak flags live in the shared UV tool, not in the mesh, yet a record stores them and
// a restore sets them. They are reset before each test, with the tool's current layer, so that
// nothing left by one test reaches the next.
class StorageTest : public pelmtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        UV_map_Tool &t = *uvtool();
        t.TweakVerts = t.TweakEdges = t.TweakFaces = false;
        t.Mesh.CurLayer = 0;
    }
};

TEST_F(StorageTest, EmptyMeshWritesTheListedStream) {
    ClusteredMesh m;
    const std::string s = Stored(m);
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(s.substr(0, 4), "SMLC"); // the tag's first character is the high byte
    Cursor c{s};
    // The 4 is the byte length of the seam block, which here holds just its own count, the 0 after
    // it. The version word follows that block.
    for (uint32_t w : {TagWord("CLMS"), 0u, 0u, 4u, 0u, TagWord("VER6")}) {
        EXPECT_EQ(c.Word(), w) << "at " << c.At - 4;
    }
    std::string Layers, Sets;
    ASSERT_TRUE(c.Text(&Layers));
    ASSERT_TRUE(c.Text(&Sets));
    // After the two texts come the vertex, UV and face counts, the selection tag, three flag bytes
    // and six list counts: 12 + 4 + 3 + 24 = 43 bytes in all.
    EXPECT_EQ(s.substr(c.At), Words({0, 0, 0, TagWord("SEL2")}) + std::string(3, '\0') + Words({0, 0, 0, 0, 0, 0}));
}

TEST_F(StorageTest, TriangleFaceEntryAndLayerTexts) {
    ClusteredMesh m;
    AddVerts(m, 9);
    // Fourteen UV vertices make 11, 12 and 13 valid, and these differ from the corner indices 5, 8
    // and 2, so mixed-up loops would show in the bytes.
    for (int i = 0; i < 14; i++) {
        m.UVVerts.Add(uv_vertexx{0, 0, float(i), 0});
    }
    m.Layers.Add(new RetopoGroup);
    m.Layers[0]->Name.Assign("Quads");
    m.UVSets.Add(new RetopoUVSet);
    m.UVSets[0]->Name.Assign("Main");
    AddFace(m, {5, 8, 2}, {11, 12, 13});
    const std::string s = Stored(m);
    Cursor c{s};
    // Skips the six words checked in the empty mesh's test; they take the same room here because
    // this mesh has no islands or seams.
    c.At = 6 * 4;
    std::string Layers, Sets;
    ASSERT_TRUE(c.Text(&Layers));
    ASSERT_TRUE(c.Text(&Sets));
    EXPECT_NE(Layers.find("RetopoGroup"), std::string::npos) << Layers;
    EXPECT_NE(Layers.find("Quads"), std::string::npos) << Layers;
    EXPECT_NE(Sets.find("RetopoUVSet"), std::string::npos) << Sets;
    EXPECT_NE(Sets.find("Main"), std::string::npos) << Sets;
    EXPECT_EQ(c.Word(), 9u);
    c.At += 9 * 12;
    EXPECT_EQ(c.Word(), 14u);
    // A UV vertex takes 8 bytes, its two coordinates. The vertex it belongs to is not written and
    // has to be found again from the face loops.
    c.At += 14 * 8;
    EXPECT_EQ(c.Word(), 1u);
    // A face entry is the visibility byte, the layer, the UV set and two counted loops. Loops are
    // stored closed, with the first corner repeated, so a triangle counts 4: 5, 8, 2, 5. The entry
    // takes 1 + 12 * 4 = 49 bytes.
    EXPECT_EQ(s.substr(c.At, 1 + 12 * 4), Byte(1) + Words({0, 0, 4, 5, 8, 2, 5, 4, 11, 12, 13, 11}));
}

// An island outline computed across a store or restore describes another mesh.
TEST_F(StorageTest, StoringAndRestoringDropTheOutlineWorkersResult) {
    ClusteredMesh m;
    std::atomic<bool> &Keep = uvtool()->KeepOutline;
    for (int Which = 0; Which < 3; Which++) {
        Keep = true;
        if (Which == 0) {
            Stored(m);
        } else if (Which == 1) {
            StoredSel(m);
        } else {
            // Even a record with an unknown block must drop the result. Whether the restore
            // succeeds is not looked at here.
            Restore(m, Tag("CLSS") + Tag("NONE"));
        }
        EXPECT_FALSE(Keep) << Which;
    }
}

TEST_F(StorageTest, SelectionOnlyRecordBytes) {
    ClusteredMesh m;
    AddVerts(m, 12);
    // Added as 3, then 1: the record keeps the order of selection and does not sort.
    m.SelVerts.Add(3);
    m.SelVerts.Add(1);
    // The mesh has no UV vertices or faces, so this entry, the UV edge and the face below point at
    // nothing. Storing writes them as they are; the bounds are a matter for the restore.
    m.SelUVVerts.Add(7);
    m.SelEdges.Add(DWORDS2{1, 3});
    m.SelUVEdges.Add(DWORDS2{9, 4});
    m.SelFaces.Add(0);
    uvtool()->TweakVerts = true;
    uvtool()->TweakFaces = true;
    // After the tag come the flags for vertices, edges and faces, here 1, 0, 1. Then each list has
    // its count in front: vertices, UV vertices, edges, UV edges, faces. An edge counts as one
    // entry but takes two words.
    const std::string Want = Tag("CLSS") + Tag("SEL3") + Byte(1) + Byte(0) + Byte(1) + Words({2, 3, 1}) +
                             Words({1, 7}) + Words({1, 1, 3}) + Words({1, 9, 4}) + Words({1, 0}) + Word(0);
    EXPECT_EQ(StoredSel(m), Want);
}

// Everything the record holds comes back; what it does not hold is recomputed.
TEST_F(StorageTest, FullRecordRoundTrip) {
    ClusteredMesh a, b;
    TwoFaces(a);
    uvtool()->TweakEdges = true;
    const std::string s = Stored(a);
    // Turned off after storing, so that the check for true below can pass only if the restore sets
    // it.
    uvtool()->TweakEdges = false;
    b.Layers.Add(new RetopoGroup); // replaced
    unsigned int Used = 0;
    ASSERT_TRUE(Restore(b, s, &Used));
    EXPECT_EQ(Used, s.size());
    EXPECT_TRUE(uvtool()->TweakEdges);
    // Storing the restored mesh again compares all the record's fields at once; the checks below
    // name single fields and cover what the record leaves out.
    EXPECT_EQ(Stored(b), s);
    ASSERT_EQ(b.Layers.Count(), 2);
    EXPECT_STREQ(b.Layers[1]->Name.cpchar(), "Hidden <one> & \"two\"");
    EXPECT_FALSE(b.Layers[1]->Visible);
    ASSERT_EQ(b.UVSets.Count(), 2);
    EXPECT_STREQ(b.UVSets[1]->Name.cpchar(), "Second");
    EXPECT_EQ(b.Faces[1].layer, 1);
    // The axis has no place in the face entry, so the restore has to set it itself.
    EXPECT_EQ(b.Faces[1].axis, -1);
    EXPECT_EQ(b.UVVerts[3].vertex, 3u);
    EXPECT_EQ(b.Verts[4], cVec3(3, 3, 3));
    EXPECT_EQ(b.Normals[4], cVec3(0, 1, 0));
    // Worked out again from the faces: corners (0, 0), (1, 0), (1, 1) run counterclockwise and
    // face +z.
    EXPECT_EQ(b.Normals[0], cVec3(0, 0, 1));
    ASSERT_EQ(b.LooseVerts.Count(), 1);
    EXPECT_EQ(b.IslandSeeds, 1);
    ASSERT_EQ(b.Islands.Count(), 1);
    EXPECT_EQ(b.Islands[0].island, 1);
    EXPECT_NE(b.Seams.get(DWORDS2{0, 2}), nullptr);
    // Weights are not stored either; the restore makes one for the single selected vertex.
    EXPECT_EQ(b.SelVertWeights.Count(), 1);
    // Both faces use UV vertices 0 and 2, so the UV edge is shared although the same edge is a
    // seam in the mesh.
    EXPECT_EQ(b.UVEdgeFaces.size(DWORDS2{0, 2}), 2);
    EXPECT_EQ(CheckMeshInvariants(b), "");
    EXPECT_TRUE(Lines.empty());
}

TEST_F(StorageTest, SelectionOnlyRecordReplacesOnlyTheSelection) {
    ClusteredMesh m;
    TwoFaces(m);
    m.SelUVVerts.Add(2);
    m.SelUVEdges.Add(DWORDS2{3, 0});
    const std::string Sel = StoredSel(m);
    const std::string Full = Stored(m);
    // The selection is made different from the stored one, so a restore that did nothing would
    // fail the comparisons.
    m.ClearSel();
    m.SelFaces.Add(0);
    // The extra four bytes stand for whatever follows in a larger stream: the read must accept
    // them and stop where the record ends.
    ASSERT_TRUE(Restore(m, Sel + "tail"));
    unsigned int Used = 0;
    ASSERT_TRUE(Restore(m, Sel + "tail", &Used));
    EXPECT_EQ(Used, Sel.size());
    EXPECT_EQ(Stored(m), Full);
    EXPECT_EQ(StoredSel(m), Sel);
    ASSERT_EQ(m.SelUVEdges.Count(), 1);
    EXPECT_EQ(m.SelUVEdges[0].V1, 3u); // UV edges stay as stored
}

// A stored selected edge comes back smaller index first; a UV edge stays as it was stored.
TEST_F(StorageTest, StoredEdgeIsOrderedUVEdgeIsNot) {
    ClusteredMesh m;
    AddVerts(m, 10);
    for (int i = 0; i < 10; i++) {
        m.UVVerts.Add(uv_vertexx{unsigned(i), 0, 0, 0});
    }
    // The words are no vertices, no UV vertices, one edge 9-4, one UV edge 9-4, no faces and a
    // final zero. Both edges are stored larger index first, so only the restore can make them
    // differ.
    const std::string Rec = Tag("CLSS") + Tag("SEL3") + std::string(3, '\0') + Words({0, 0, 1, 9, 4, 1, 9, 4, 0, 0});
    ASSERT_TRUE(Restore(m, Rec));
    ASSERT_EQ(m.SelEdges.Count(), 1);
    EXPECT_EQ(m.SelEdges[0].V1, 4u);
    EXPECT_EQ(m.SelEdges[0].V2, 9u);
    ASSERT_EQ(m.SelUVEdges.Count(), 1);
    EXPECT_EQ(m.SelUVEdges[0].V1, 9u);
    EXPECT_EQ(m.SelUVEdges[0].V2, 4u);
}

// Records of older versions, written by tests/app/retopo/fixtures/make_fixtures.py.
TEST_F(StorageTest, OlderVersionFixtures) {
    const std::string Dir = pelmtest::SourceDir() + "/tests/app/retopo/fixtures/";
    {
        SCOPED_TRACE("VER1: no UVs, the UV tool's layer, a SEL1 block empties the loose vertices");
        const std::string s = pelmtest::ReadFile(Dir + "ver1_two_faces.clms");
        ASSERT_FALSE(s.empty());
        ClusteredMesh m;
        // Filled beforehand so that the zero counts below prove the restore emptied both lists.
        m.LooseVerts.Add(0);
        m.UVVerts.Add(uv_vertexx{0, 0, 0, 0});
        // Set on the tool's mesh and not on m: faces of this version carry no layer and take the
        // tool's current one.
        uvtool()->Mesh.CurLayer = 2;
        ASSERT_TRUE(Restore(m, s));
        uvtool()->Mesh.CurLayer = 0;
        EXPECT_EQ(m.Verts.Count(), 4);
        EXPECT_EQ(m.Faces.Count(), 2);
        EXPECT_EQ(m.UVVerts.Count(), 0);
        EXPECT_EQ(m.FaceUVs.elem_count(), 0);
        EXPECT_EQ(m.Faces[1].layer, 2);
        EXPECT_EQ(m.Faces[1].visible, 1);
        EXPECT_EQ(m.LooseVerts.Count(), 0);
        ASSERT_EQ(m.SelEdges.Count(), 1);
        EXPECT_EQ(m.SelEdges[0].V1, 0u);
        EXPECT_EQ(m.SelEdges[0].V2, 2u);
        EXPECT_EQ(CheckMeshInvariants(m), "");
    }
    {
        SCOPED_TRACE("VER3: visibility stored, layer and UV set not; layers and UV sets kept");
        const std::string s = pelmtest::ReadFile(Dir + "ver3_two_faces.clms");
        ASSERT_FALSE(s.empty());
        ClusteredMesh m;
        // This version holds no layer or UV set texts, so what the mesh already has must survive,
        // unlike in FullRecordRoundTrip, where the layers are replaced.
        m.Layers.Add(new RetopoGroup);
        m.Layers[0]->Name.Assign("Keep");
        m.UVSets.Add(new RetopoUVSet);
        ASSERT_TRUE(Restore(m, s));
        EXPECT_EQ(m.Faces.Count(), 2);
        EXPECT_EQ(m.Faces[0].visible, 1);
        EXPECT_EQ(m.Faces[1].visible, 0);
        EXPECT_EQ(m.Faces[1].layer, 0);
        EXPECT_EQ(m.Faces[1].uvSet, 0);
        ASSERT_EQ(m.Layers.Count(), 1);
        EXPECT_STREQ(m.Layers[0]->Name.cpchar(), "Keep");
        EXPECT_EQ(m.UVSets.Count(), 1);
        EXPECT_EQ(m.UVVerts.Count(), 4);
        EXPECT_EQ(m.UVVerts[3].vertex, 3u);
        EXPECT_NE(m.Seams.get(DWORDS2{0, 2}), nullptr);
        EXPECT_EQ(m.Islands.Count(), 1);
        EXPECT_TRUE(uvtool()->TweakVerts);
        EXPECT_EQ(CheckMeshInvariants(m), "");
    }
}

// Where the fields of the two-face record lie.
struct Layout {
    // Byte offsets. Those of counted fields point at the count, so adding 4 gives the first entry
    // and adding 8 to a loop gives its second corner. Seams points at the block's byte length,
    // with the seam count 4 bytes on.
    size_t Islands, Seams, Version, LayersText, Verts, UVs, Faces, FirstLoop, SecondLoop, SecondUVLoop, SelTag,
        SelVerts, Loose;
};

// Walks a record as TwoFaces stores it, with exactly two faces; another mesh would need other
// steps.
Layout Locate(const std::string &s) {
    Layout L{};
    Cursor c{s};
    c.At = 8;
    L.Islands = c.At;
    // The right side of += is evaluated first, so Word has already moved the cursor past the count
    // when the entries' size is added. With one island that is 4 + 8 bytes.
    c.At += 8 * c.Word();
    L.Seams = c.At;
    c.At += c.Word();
    L.Version = c.At;
    c.At += 4;
    L.LayersText = c.At;
    c.Text();
    c.Text();
    L.Verts = c.At;
    c.At += 12 * c.Word();
    L.UVs = c.At;
    c.At += 8 * c.Word();
    L.Faces = c.At;
    c.Word();
    // The visibility byte and the two words for layer and UV set, 1 + 8 bytes, stand before each
    // face's loops.
    c.At += 9;
    L.FirstLoop = c.At;
    c.At += 4 * c.Word();
    c.At += 4 * c.Word();
    c.At += 9;
    L.SecondLoop = c.At;
    c.At += 4 * c.Word();
    L.SecondUVLoop = c.At;
    c.At += 4 * c.Word();
    L.SelTag = c.At;
    // The tag and the three flag bytes.
    c.At += 7;
    c.At += 4 * c.Word();
    c.At += 4 * c.Word();
    L.SelVerts = c.At;
    c.At += 4 * c.Word();
    c.At += 8 * c.Word();
    c.At += 4 * c.Word();
    L.Loose = c.At;
    return L;
}

TEST_F(StorageTest, DamagedRecordsChangeNothing) {
    ClusteredMesh Source;
    TwoFaces(Source);
    const std::string Good = Stored(Source);
    const Layout L = Locate(Good);
    // Checks the walk against the real length: the loose count, then one entry of 28 bytes, its
    // index and 24 more, the size of two float vectors. If the format changes, this stops the test
    // before it patches wrong places.
    ASSERT_EQ(Good.size(), L.Loose + 4 + 28);
    struct Row {
        const char *Name;
        std::function<void(std::string &)> Damage;
    };
    // The counts of 2^31 are chosen to overflow: 8 bytes times 2^31 islands is 2^34, which is 0 in
    // 32 bits, so a size check done in 32 bits would let it pass. 0x7FC00000 is the bit pattern of
    // a float NaN, put into the first vertex's x.
    const Row Rows[] = {
        {"island count 2^31", [&](std::string &s) { Patch(s, L.Islands, 0x80000000u); }},
        {"seam block longer than the record", [&](std::string &s) { Patch(s, L.Seams, 0x7FFFFFF0u); }},
        {"seam count past its block", [&](std::string &s) { Patch(s, L.Seams + 4, 2); }},
        {"unknown version", [&](std::string &s) { Patch(s, L.Version, TagWord("VER9")); }},
        {"layers text length 2^31", [&](std::string &s) { Patch(s, L.LayersText, 0x80000000u); }},
        {"layers text without its zero", [&](std::string &s) { s[L.LayersText + 4] = 0; }},
        {"vertex count 2^31", [&](std::string &s) { Patch(s, L.Verts, 0x80000000u); }},
        {"UV count 2^32 - 1", [&](std::string &s) { Patch(s, L.UVs, 0xFFFFFFFFu); }},
        {"face count 2^31", [&](std::string &s) { Patch(s, L.Faces, 0x80000000u); }},
        {"face count one more", [&](std::string &s) { Patch(s, L.Faces, 3); }},
        {"loop length 2^31", [&](std::string &s) { Patch(s, L.FirstLoop, 0x80000000u); }},
        {"selected vertex count 2^31", [&](std::string &s) { Patch(s, L.SelVerts, 0x80000000u); }},
        {"loose vertex count 2", [&](std::string &s) { Patch(s, L.Loose, 2); }},
        {"a position that is not a number", [&](std::string &s) { Patch(s, L.Verts + 4, 0x7FC00000u); }},
    };
    std::vector<std::pair<std::string, std::string>> Cases;
    for (const Row &r : Rows) {
        std::string s = Good;
        r.Damage(s);
        Cases.push_back({r.Name, s});
    }
    // Every proper prefix is tried, the empty one included; the full length is left out because it
    // restores.
    for (size_t n = 0; n < Good.size(); n++) {
        Cases.push_back({"cut to " + std::to_string(n) + " bytes", Good.substr(0, n)});
    }
    // One mesh for all: each failed read must leave it as it was for the next.
    ClusteredMesh m;
    TwoFaces(m);
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.first);
        Lines.clear();
        EXPECT_FALSE(Restore(m, c.second));
        EXPECT_EQ(Lines.size(), 1u);
        // Weights are not in the record, so the comparison of stored bytes below cannot notice
        // their loss.
        EXPECT_EQ(m.SelVertWeights.Count(), 1);
        if (Stored(m) != Good) {
            ADD_FAILURE() << "the mesh changed";
            // Rebuilt so that one failing case does not make the ones after it fail too.
            TwoFaces(m);
        }
    }
}

// Entries that point outside their arrays are dropped with one line; the rest is read.
TEST_F(StorageTest, EntriesPastTheirArraysAreDropped) {
    ClusteredMesh Source;
    TwoFaces(Source);
    const std::string Good = Stored(Source);
    const Layout L = Locate(Good);
    struct Row {
        const char *Name;
        size_t At;
        uint32_t Value;
        std::function<void(ClusteredMesh &)> Check;
    };
    // Each value is the first index out of range: 5 with five vertices, 4 with four UV vertices.
    // An offset of 8 into a loop hits its second corner, so the loop 0, 2, 3, 0 becomes 0, 5, 3,
    // 0.
    const Row Rows[] = {
        {"a vertex entry past the vertices empties the face slot", L.SecondLoop + 8, 5,
         [](ClusteredMesh &m) {
             EXPECT_EQ(m.FaceVerts.size(1), 0);
             EXPECT_EQ(m.FaceUVs.size(1), 0);
             // The slot stays in the face array as a free one, so the numbers of other faces do
             // not shift.
             EXPECT_EQ(m.FreeFaces.Count(), 1);
             EXPECT_EQ(m.FaceVerts.size(0), 4);
         }},
        {"a UV entry past the UV vertices drops only the UV loop", L.SecondUVLoop + 8, 4,
         [](ClusteredMesh &m) {
             EXPECT_EQ(m.FaceVerts.size(1), 4);
             EXPECT_EQ(m.FaceUVs.size(1), 0);
         }},
        {"a loose vertex past the vertices is skipped", L.Loose + 4, 5,
         [](ClusteredMesh &m) {
             EXPECT_EQ(m.LooseVerts.Count(), 0);
             // In no face and no longer listed as loose, vertex 4 is parked far away as a free
             // vertex.
             EXPECT_EQ(m.Verts[4].x, 2000000.0f);
         }},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        std::string s = Good;
        Patch(s, r.At, r.Value);
        ClusteredMesh m;
        Lines.clear();
        ASSERT_TRUE(Restore(m, s));
        EXPECT_EQ(Lines.size(), 1u);
        r.Check(m);
        EXPECT_EQ(CheckMeshInvariants(m), "");
    }
}

// A full record without a known selection block keeps the loose list, within the new vertices.
TEST_F(StorageTest, UnknownSelectionTagKeepsOnlyLooseVerticesThatStillExist) {
    ClusteredMesh Source;
    TwoFaces(Source);
    std::string s = Stored(Source);
    const Layout L = Locate(s);
    // Everything up to the selection block stays whole and the tag is replaced. An unknown tag is
    // accepted, whereas the same record cut off before its tag is refused in
    // DamagedRecordsChangeNothing.
    s = s.substr(0, L.SelTag) + Tag("SELX");
    ClusteredMesh m;
    // Nine vertices make both loose entries valid before the restore. The record brings five, so 4
    // stays and 8 has to go.
    AddVerts(m, 9);
    m.LooseVerts.Add(4);
    m.LooseVerts.Add(8);
    ASSERT_TRUE(Restore(m, s));
    ASSERT_EQ(m.LooseVerts.Count(), 1);
    EXPECT_EQ(m.LooseVerts[0], 4u);
    EXPECT_EQ(m.Verts.Count(), 5);
    EXPECT_EQ(CheckMeshInvariants(m), "");
}

// A stream that cannot tell its size still stops at the first short read.
TEST_F(StorageTest, TruncatedStreamOfUnknownSize) {
    class Opaque : public MemoryBinStream {
    public:
        // The answer -1 means the size is unknown, so a count cannot be checked against the bytes
        // that are left.
        int64_t BytesLeft() override { return -1; }
    };
    ClusteredMesh Source;
    TwoFaces(Source);
    std::string s = Stored(Source);
    const Layout L = Locate(s);
    // Two faces are there but over two billion are announced, so the read has to fail when the
    // data runs out.
    Patch(s, L.Faces, 0x7FFFFFFFu);
    Opaque In;
    In.Write(s.data(), unsigned(s.size()));
    In.SetReadPos(0);
    ClusteredMesh m;
    // Starts equal to the source, so any part of the failed read that reached the mesh shows up in
    // the comparison.
    TwoFaces(m);
    EXPECT_FALSE(m.RestoreInfo(In));
    EXPECT_EQ(Stored(m), Stored(Source));
}
} // namespace
