// The clustered mesh's data model: loops, free slots, accessors, derived data and its
// consistency after each step.
#include "app/retopo/ClusteredMesh.h"
#include "app/tools/GeneralPen.h"
#include "tests/app/retopo/MeshInvariants.h"
#include "tests/app/retopo/Shapes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using comms::cVec3;
using retopotest::AddFace;
using retopotest::AddVerts;
using retopotest::CheckMeshInvariants;

namespace {
// Returns the stored loop with its first corner repeated at the end, so a triangle gives 4
// entries. A face without a loop gives an empty vector.
std::vector<unsigned int> Loop(ClusteredMesh &m, unsigned int f) {
    DynArray<unsigned int> L;
    m.LoopOf(f, L);
    return std::vector<unsigned int>(L.ToPtr(), L.ToPtr() + L.Count());
}

// The pen's symmetry is process state: each case starts without it and leaves none.
class SymmetryOff {
public:
    SymmetryOff() { Reset(); }
    // The destructor also runs when a fatal assertion leaves a case early, so the next case does
    // not inherit a mask or centre.
    ~SymmetryOff() { Reset(); }
    static void Reset() {
        GeneralPen::SymmetryMask = 0;
        GeneralPen::SymmCenter = cVec3(0, 0, 0);
    }
};

struct Case {
    const char *Name;
    // A plain function pointer: the case bodies are lambdas without captures, so all they work on
    // is the mesh passed in and process-wide state.
    void (*Run)(ClusteredMesh &m);
};

const Case Cases[] = {
    {"a triangle from 4, 7, 9 is the closed loop 4, 7, 9, 4 with edges (4,7), (7,9), (4,9)",
     [](ClusteredMesh &m) {
         AddVerts(m, 10);
         const unsigned int f = AddFace(m, {4, 7, 9});
         EXPECT_EQ(Loop(m, f), (std::vector<unsigned int>{4, 7, 9, 4}));
         DynArray<unsigned int> c;
         // ToDA leaves out the closing repeat: 3 corners, where LoopOf gives 4 entries.
         EXPECT_EQ(m.ToDA(f, c), 3);
         EXPECT_EQ(std::vector<unsigned int>(c.ToPtr(), c.ToPtr() + 3), (std::vector<unsigned int>{4, 7, 9}));
         m.CreateTopoLists();
         // Edge keys hold the smaller index first, so the closing side from 9 to 4 is looked up as
         // (4, 9).
         for (DWORDS2 e : {DWORDS2{4, 7}, DWORDS2{7, 9}, DWORDS2{4, 9}}) {
             EXPECT_EQ(m.EdgeFaces.size(e), 1) << e.V1 << "-" << e.V2;
         }
         EXPECT_EQ(m.EdgeFaces.elem_count(), 3);
     }},
    {"two corners leave no loop; a -1 UV corner leaves no UV loop",
     [](ClusteredMesh &m) {
         AddVerts(m, 4);
         const unsigned int f = AddFace(m, {1, 2});
         EXPECT_TRUE(Loop(m, f).empty());
         // One missing UV drops the UV loop of the whole face, while its vertex loop stays
         // complete with 3 corners and the closing entry.
         const unsigned int g = AddFace(m, {0, 1, 2}, {0, ~0u, 2});
         EXPECT_EQ(Loop(m, g).size(), 4u);
         EXPECT_EQ(m.FaceUVs.size(g), 0);
     }},
    {"free vertex slots 3 and 8 are handed out 8, then 3, then the array grows",
     [](ClusteredMesh &m) {
         AddVerts(m, 10);
         AddFace(m, {0, 1, 2, 4});
         AddFace(m, {5, 6, 7, 9});
         // Vertices 3 and 8 are in neither face, so this call lists them as free. The list is used
         // up from its high end, and once it is empty the next vertex goes to index 10, the old
         // count.
         m.ValidateFreeObjects();
         EXPECT_EQ(m.GetNewVert(cVec3(1, 1, 1), cVec3(0, 0, 1)), 8u);
         EXPECT_EQ(m.GetNewVert(cVec3(1, 1, 1), cVec3(0, 0, 1)), 3u);
         EXPECT_EQ(m.GetNewVert(cVec3(1, 1, 1), cVec3(0, 0, 1)), 10u);
         EXPECT_EQ(m.Normals.Count(), m.Verts.Count());
     }},
    {"a face made on a hidden current layer is hidden",
     [](ClusteredMesh &m) {
         m.Layers.Add(new RetopoGroup);
         m.Layers.Add(new RetopoGroup);
         m.Layers[1]->Visible = false;
         m.CurLayer = 1;
         // With -1 passed for the layer the face takes the current one, which is layer 1 here, and
         // its visibility along with it.
         const unsigned int f = m.GetNewFace(false, -1, -1);
         EXPECT_EQ(m.Faces[int(f)].visible, 0);
         EXPECT_EQ(m.Faces[int(f)].layer, 1);
     }},
    {"a freed face slot is reused first and takes the new layer and UV set",
     [](ClusteredMesh &m) {
         AddVerts(m, 4);
         AddFace(m, {0, 1, 2});
         const unsigned int g = AddFace(m, {0, 2, 3});
         DynArray<unsigned int> None;
         // Writing an empty corner list is how a face is removed. The slot stays in the array, and
         // the two calls that follow make it available again.
         m.FromDA(g, None);
         m.CreateTopoLists();
         m.ValidateFreeObjects();
         EXPECT_EQ(m.GetNewFace(false, 3, 2), g);
         EXPECT_EQ(m.Faces[int(g)].layer, 3);
         EXPECT_EQ(m.Faces[int(g)].uvSet, 2);
     }},
    {"an unused vertex is parked at x = 2000000 and freed; a loose one keeps its place",
     [](ClusteredMesh &m) {
         AddVerts(m, 6);
         AddFace(m, {0, 1, 2});
         m.LooseVerts.Add(4);
         m.CreateTopoLists();
         EXPECT_EQ(m.Verts[3].x, 2000000.0f);
         EXPECT_EQ(m.Verts[5].x, 2000000.0f);
         // AddVerts puts vertex i at x = i, so 4 is the untouched starting position. Vertices 3
         // and 5 are in no face and not listed as loose, which makes the two free ones.
         EXPECT_EQ(m.Verts[4].x, 4.0f);
         EXPECT_EQ(m.FreeVerts.Count(), 2);
         EXPECT_EQ(CheckMeshInvariants(m), "");
     }},
    {"CleanupSel drops the parked vertex of three and keeps the weights of the others",
     [](ClusteredMesh &m) {
         AddVerts(m, 3);
         // This is well short of the parking position 2000000, so CleanupSel must go by a lower
         // limit on x than the parking value itself.
         m.Verts[1].x = 25000.0f;
         for (unsigned int v : {0u, 1u, 2u}) {
             m.SelVerts.Add(v);
             m.SelVertWeights.Add(0.25f * float(v + 1));
         }
         m.CleanupSel();
         ASSERT_EQ(m.SelVerts.Count(), 2);
         EXPECT_EQ(m.SelVerts[0], 0u);
         // Weights run parallel to the selection: 0.25, 0.5 and 0.75 for vertices 0, 1 and 2.
         // Removing entry 1 from both lists leaves vertex 2 with 0.75; removing it from one only
         // would shift the pairs.
         EXPECT_EQ(m.SelVerts[1], 2u);
         EXPECT_EQ(m.SelVertWeights[0], 0.25f);
         EXPECT_EQ(m.SelVertWeights[1], 0.75f);
     }},
    {"the vertex radius is a sixth of the nearest neighbour's distance, at most 5",
     [](ClusteredMesh &m) {
         m.GetNewVert(cVec3(0, 0, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(60, 0, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(0, 80, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(100, 0, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(112, 0, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(100, 50, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(500, 500, 500), cVec3(0, 0, 1));
         AddFace(m, {0, 1, 2});
         AddFace(m, {3, 4, 5});
         // Listed as loose so that the rebuild does not park it. It has no neighbour to measure
         // against, and its radius is therefore 0.
         m.LooseVerts.Add(6);
         m.CreateTopoLists();
         // The nearest neighbour is 60 away and 60 / 6 = 10, which is cut to 5. Vertex 3 has
         // neighbours at 12 and 50, and 12 / 6 = 2 stays under the limit.
         EXPECT_EQ(m.GetVertRadius(0), 5.0f);
         EXPECT_EQ(m.GetVertRadius(3), 2.0f);
         EXPECT_EQ(m.GetVertRadius(6), 0.0f);
     }},
    {"without symmetry a face is its own counterpart; with it the answer is cached",
     [](ClusteredMesh &m) {
         AddVerts(m, 0);
         m.GetNewVert(cVec3(1, 0, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(2, 0, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(2, 1, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(-1, 0, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(-2, 0, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(-2, 1, 0), cVec3(0, 0, 1));
         AddFace(m, {0, 1, 2});
         // The corners are those of face 0 mirrored in x, listed in reverse because mirroring
         // turns the winding round.
         AddFace(m, {3, 5, 4});
         EXPECT_EQ(m.GetOppFace(0), 0);
         GeneralPen::SymmetryMask = 1;
         EXPECT_EQ(m.GetOppFace(0), 1);
         // One question about face 0 leaves an entry for each of the two faces. The answer given
         // earlier without symmetry was not kept, or it would have come back here in place of face
         // 1.
         EXPECT_EQ(m.OppFaceCache.elem_count(), 2);
         m.Verts[3].x = -50.0f; // moving it changes no cached answer
         EXPECT_EQ(m.GetOppFace(0), 1);
         EXPECT_EQ(m.GetOppFace(1), 0);
     }},
    {"a free slot never answers as a counterpart, also for a face mirrored onto the origin",
     [](ClusteredMesh &m) {
         GeneralPen::SymmetryMask = 1;
         m.GetNewVert(cVec3(-0.1f, -1, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(0.1f, -1, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(0, 2, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(5, 5, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(6, 5, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(6, 6, 0), cVec3(0, 0, 1));
         // A slot with no corners. A centre worked out for it as zero would coincide with the
         // mirrored centre of the face below, which is the mix-up this case rules out.
         const unsigned int Free = m.GetNewFace();
         AddFace(m, {3, 4, 5});
         const unsigned int f = AddFace(m, {0, 1, 2}); // centre at the origin
         ASSERT_EQ(Free, 0u);
         // The triangle is symmetric about x = 0, with its centre at ((-0.1 + 0.1 + 0) / 3, (-1 -
         // 1 + 2) / 3) = (0, 0), so it is its own mirror image.
         EXPECT_EQ(m.GetOppFace(int(f)), int(f));
     }},
    {"UpdateHashes keeps the caches while nothing changes; ResetSymmCaches empties them once",
     [](ClusteredMesh &m) {
         AddVerts(m, 3);
         AddFace(m, {0, 1, 2});
         m.UpdateHashes();
         // The entry is a marker: its survival or loss shows whether the next UpdateHashes emptied
         // the cache. The call before it has already recorded the mesh's present state.
         m.OppFaceCache.add(0, 0);
         m.UpdateHashes();
         EXPECT_EQ(m.OppFaceCache.elem_count(), 1);
         m.ResetSymmCaches = true;
         m.UpdateHashes();
         EXPECT_EQ(m.OppFaceCache.elem_count(), 0);
         EXPECT_FALSE(m.ResetSymmCaches);
         // The flag has been used up by now, so a new marker has to survive the following call.
         m.OppFaceCache.add(0, 0);
         m.UpdateHashes();
         EXPECT_EQ(m.OppFaceCache.elem_count(), 1);
         AddVerts(m, 1); // a new vertex moves the stamp
         m.UpdateHashes();
         EXPECT_EQ(m.OppFaceCache.elem_count(), 0);
     }},
    {"Clear and GetNewFace give face 0 on layer 0 and UV set 0",
     [](ClusteredMesh &m) {
         AddVerts(m, 5);
         m.Layers.Add(new RetopoGroup);
         // Layer and UV set are moved off zero first, so that a new face on layer 0 and set 0
         // shows that Clear has put both back.
         m.CurLayer = 3;
         m.CurUVSet = 2;
         AddFace(m, {0, 1, 2});
         AddFace(m, {2, 3, 4});
         m.SelFaces.Add(1);
         m.TempSel.Add(1);
         m.Clear();
         EXPECT_EQ(m.Verts.Count(), 0);
         EXPECT_EQ(m.Layers.Count(), 0);
         EXPECT_EQ(m.SelFaces.Count(), 0);
         EXPECT_EQ(m.TempSel.Count(), 1); // the temporary selection is the tool's
         const unsigned int f = m.GetNewFace();
         EXPECT_EQ(f, 0u);
         EXPECT_EQ(m.Faces[0].layer, 0);
         EXPECT_EQ(m.Faces[0].uvSet, 0);
         EXPECT_EQ(m.Faces[0].island, -1);
     }},
    {"a quad's centre, normal and area; a face's neighbours across its sides",
     [](ClusteredMesh &m) {
         m.GetNewVert(cVec3(0, 0, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(2, 0, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(2, 2, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(0, 2, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(4, 0, 0), cVec3(0, 0, 1));
         const unsigned int q = AddFace(m, {0, 1, 2, 3});
         const unsigned int t = AddFace(m, {1, 4, 2});
         m.CreateTopoLists();
         m.CalcFacesNormals();
         EXPECT_EQ(m.GetFaceCenter(int(q)), cVec3(1, 1, 0));
         // The quad is 2 x 2, so its area is 4 and its inner radius half a side, 1. The triangle
         // is attached along the side from vertex 1 to vertex 2.
         EXPECT_EQ(m.GetFaceSquare(int(q)), 4.0f);
         EXPECT_GT(m.GetFaceNormal(int(q)).z, 0.0f);
         EXPECT_EQ(m.Faces[int(q)].normal, cVec3(0, 0, 1));
         EXPECT_EQ(m.Normals[0], cVec3(0, 0, 1));
         EXPECT_EQ(m.GetFaceIntRadius(int(q)), 1.0f);
         DynArray<FaceNeibInfo> n;
         m.GetFaceNeib(q, n);
         ASSERT_EQ(n.Count(), 1);
         EXPECT_EQ(n[0].face, t);
         // The side is reported in the direction in which the asking face runs it, from 1 to 2.
         EXPECT_EQ(n[0].a, 1u);
         EXPECT_EQ(n[0].b, 2u);
         // The ends may be given in either order: 2, 1 finds the same side as 1, 2. The result is
         // -1 where no other face lies across, as on side 0-1.
         EXPECT_EQ(m.GetOpposite(q, 2, 1), int(t));
         EXPECT_EQ(m.GetOpposite(q, 0, 1), -1);
         EXPECT_TRUE(m.CheckIfBoundaryVert(0));
         // A side can be added only against the direction already in use, so that neighbouring
         // faces keep a consistent winding.
         EXPECT_FALSE(m.CheckAllowedEdge(0, 1)); // q runs 0 -> 1 already
         EXPECT_TRUE(m.CheckAllowedEdge(1, 0));
         // Sides 0-1 and 1-2 both belong to the quad, which gives -1. Sides 0-1 and 1-4 meet at
         // vertex 1 but belong to different faces, which gives 0.
         EXPECT_EQ(m.GetEdgesConnectivity(DWORDS2{0, 1}, DWORDS2{1, 2}), -1);
         EXPECT_EQ(m.GetEdgesConnectivity(DWORDS2{0, 1}, DWORDS2{1, 4}), 0);
         EXPECT_EQ(CheckMeshInvariants(m), "");
     }},
    {"a corner without UV gets one interpolated inside the face's UV loop",
     [](ClusteredMesh &m) {
         m.GetNewVert(cVec3(0, 0, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(2, 0, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(2, 2, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(0, 2, 0), cVec3(0, 0, 1));
         m.GetNewVert(cVec3(1, 1, 0), cVec3(0, 0, 1));
         for (int i = 0; i < 4; i++) {
             m.UVVerts.Add(uv_vertexx{unsigned(i), 0, m.Verts[i].x / 2, m.Verts[i].y / 2});
         }
         const unsigned int q = AddFace(m, {0, 1, 2, 3}, {0, 1, 2, 3});
         EXPECT_EQ(m.GetUvByFID(int(q), 2), 2);
         // Vertex 4 is not a corner of the quad, so a new UV is appended behind the four existing
         // ones, at index 4. It lies at (1, 1), and as the UVs are half the position it gets (0.5,
         // 0.5).
         const int t = m.GetUvByFID(int(q), 4);
         ASSERT_EQ(t, 4);
         EXPECT_NEAR(m.UVVerts[t].u, 0.5f, 1e-6f);
         EXPECT_NEAR(m.UVVerts[t].v, 0.5f, 1e-6f);
         EXPECT_EQ(m.UVVerts[t].vertex, 4u);
     }},
    {"the drag backup holds the selected vertices' positions in selection order",
     [](ClusteredMesh &m) {
         AddVerts(m, 5);
         // Selected in descending order, so that a backup sorted by vertex index would not pass.
         m.SelVerts.Add(4);
         m.SelVerts.Add(1);
         m.CreatePosBackup();
         ASSERT_EQ(m.PosBackup.Count(), 2);
         EXPECT_EQ(m.PosBackup[0], m.Verts[4]);
         EXPECT_EQ(m.PosBackup[1], m.Verts[1]);
     }},
    {"partial UV assignment: some faces of the current set with UVs, some without",
     [](ClusteredMesh &m) {
         AddVerts(m, 4);
         for (int i = 0; i < 3; i++) {
             m.UVVerts.Add(uv_vertexx{unsigned(i), 0, 0, 0});
         }
         AddFace(m, {0, 1, 2}, {0, 1, 2});
         // With one face, fully mapped, nothing is partial; the second face, added without UVs,
         // makes the set mixed.
         EXPECT_FALSE(m.TestPartialAssignment());
         AddFace(m, {0, 2, 3});
         EXPECT_TRUE(m.TestPartialAssignment());
     }},
};

TEST(ClusteredMeshTest, DataModelCases) {
    // Every case gets a fresh mesh and cleared symmetry. A fatal assertion inside a case returns
    // from that case only, and the loop goes on with the next.
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        SymmetryOff Guard;
        ClusteredMesh m;
        c.Run(m);
    }
}

// Every record with its index, key and value in index order, then the stored form (bucket by
// bucket, each chain from its head).
template <class H> std::string TableBytes(H &h) {
    std::string Out;
    const auto Put = [&Out](const void *p, std::size_t n) { Out.append(static_cast<const char *>(p), n); };
    // Records live in blocks of 256, so this bound covers every slot; slots without a record are
    // skipped. Including the index means that equal contents stored in a different order still
    // count as different.
    for (int i = 0; i < h.blocks.Count() * 256; i++) {
        if (const auto *r = h.elem_rec(i)) {
            Put(&i, sizeof i);
            Put(&r->key, sizeof r->key);
            Put(&r->value, sizeof r->value);
        }
    }
    unsigned char *Stored = nullptr;
    const int n = h.simple_serialize(&Stored);
    Put(Stored, std::size_t(n));
    // simple_serialize hands over an array that the caller has to free.
    delete[] Stored;
    return Out;
}

// Builds the expected edge and neighbour tables side by side with plain inserts, then requires
// CreateTopoLists to produce the same bytes. A faster rebuild therefore has to keep the order of
// records and chains as well as the contents.
TEST(ClusteredMeshTest, LargeRebuildLeavesWhatOneSideAtATimeWould) {
    ClusteredMesh m;
    retopotest::Load(m, retopotest::Grid(60, 40, 1.0f));
    // Few buckets, so that chains mix many keys and their order shows.
    m.EdgeFaces.rehash(101);
    m.VertNeighbours.rehash(97);
    const unsigned int Far = m.GetNewVert(cVec3(100, 0, 0), cVec3(0, 0, 1));
    const unsigned int Unused = m.GetNewVert(cVec3(101, 0, 0), cVec3(0, 0, 1));
    const unsigned int Loose = m.GetNewVert(cVec3(102, 0, 0), cVec3(0, 0, 1));
    AddFace(m, {Far, Far, 5});    // a repeated corner: a side from a vertex to itself
    AddFace(m, {62, 1, 0});       // a third face on edge 0-1, running the other way
    AddFace(m, {Far, 1, 0, 2});   // a fourth, its first side from the larger end
    DynArray<unsigned int> Empty;
    // Three faces follow the grid's 2400, so this is slot 2401 of 0 to 2402. A filled face comes
    // after it, and the rebuild has to pass over the gap and go on.
    m.FromDA(unsigned(m.Faces.Count() - 2), Empty); // an empty slot among the faces
    m.LooseVerts.Add(Loose);
    // Far is used by faces, so listing it as loose is out of date on purpose; the rebuild has to
    // take it off the list again.
    m.LooseVerts.Add(Far);
    // The 2400 quads store 5 entries each, closing corner included, which is exactly 12000. The
    // added faces bring the total above that.
    ASSERT_GT(m.FaceVerts.elem_count(), 12000);

    uni_hash<unsigned int, DWORDS2, 63241, 256> EdgeFaces;
    uni_hash<unsigned int, unsigned int, 63241, 256> VertNeighbours;
    // The bucket counts are taken over before the first insert. With different counts the keys
    // would fall into other buckets and the stored forms could not be compared.
    EdgeFaces.hash_size = m.EdgeFaces.hash_size;
    VertNeighbours.hash_size = m.VertNeighbours.hash_size;
    DynArray<unsigned int> L;
    for (int f = 0; f < m.Faces.Count(); f++) {
        m.LoopOf(unsigned(f), L);
        for (int i = 1; i < L.Count(); i++) {
            const unsigned int p = L[i - 1], q = L[i];
            // The order of these three inserts matters as much as their content: it fixes the
            // record indices and the chain order compared below. A repeated side of the edge table
            // is added each time, while a neighbour pair is kept once.
            EdgeFaces.add(p < q ? DWORDS2{p, q} : DWORDS2{q, p}, unsigned(f));
            VertNeighbours.add_uniq(q, p);
            VertNeighbours.add_uniq(p, q);
        }
    }
    // The second round starts from filled tables and has to end with the same bytes, so nothing
    // from the previous build may remain or change the order.
    for (int Round = 0; Round < 2; Round++) {
        SCOPED_TRACE(Round == 0 ? "first rebuild" : "again over the tables just made");
        m.CreateTopoLists();
        EXPECT_EQ(TableBytes(m.EdgeFaces), TableBytes(EdgeFaces));
        EXPECT_EQ(TableBytes(m.VertNeighbours), TableBytes(VertNeighbours));
        EXPECT_EQ(m.Verts[int(Unused)].x, 2000000.0f);
        EXPECT_EQ(m.Verts[int(Loose)].x, 102.0f);
        ASSERT_EQ(m.LooseVerts.Count(), 1);
        EXPECT_EQ(m.LooseVerts[0], Loose);
    }
    // Only Unused is free: Far is a corner of faces and Loose is on the loose list.
    EXPECT_EQ(m.FreeVerts.Count(), 1);
}

TEST(ClusteredMeshTest, FreshMeshHasTheConstructionDefaults) {
    ClusteredMesh m;
    EXPECT_EQ(m.UVAspect, 1.0f);
    EXPECT_EQ(m.UVHandlePart, -1);
    // Zero is a valid vertex and face index, so an empty hover has to be -1.
    EXPECT_EQ(m.Hover.Vertex, -1);
    EXPECT_EQ(m.Hover.Face, -1);
    EXPECT_EQ(m.Hover.HitFace, -1);
    EXPECT_EQ(m.Hover.EdgeV1, -1);
    EXPECT_EQ(m.Hover.EdgeV2, -1);
    EXPECT_FALSE(m.MeshChanged);
    EXPECT_EQ(m.Layers.Count(), 0);
    EXPECT_EQ(m.CurLayer, 0);
    EXPECT_EQ(CheckMeshInvariants(m), "");
}

// Edits through the free slots keep the mesh consistent at every step.
TEST(ClusteredMeshTest, InvariantsHoldThroughAddRemoveAndReuse) {
    ClusteredMesh m;
    AddVerts(m, 9);
    for (unsigned int r = 0; r < 2; r++) {
        for (unsigned int c = 0; c < 2; c++) {
            // The vertices form 3 rows of 3. For r = 1 and c = 1, a is 4 and the face is 4, 5, 8,
            // 7, the last of the four.
            const unsigned int a = r * 3 + c;
            AddFace(m, {a, a + 1, a + 4, a + 3});
        }
    }
    m.CreateTopoLists();
    m.ValidateFreeObjects();
    ASSERT_EQ(CheckMeshInvariants(m), "");
    DynArray<unsigned int> None;
    // Vertex 8 belongs to this face alone and becomes free with it; 4, 5 and 7 are still held by
    // the other faces.
    m.FromDA(3, None);
    m.CreateTopoLists();
    m.ValidateFreeObjects();
    ASSERT_EQ(CheckMeshInvariants(m), "");
    EXPECT_EQ(m.FreeFaces.Count(), 1);
    EXPECT_EQ(m.FreeVerts.Count(), 1); // vertex 8, now parked
    const unsigned int f = AddFace(m, {4, 5, 8, 7});
    EXPECT_EQ(f, 3u);
    // The rebuild had moved the freed vertex to x = 2000000. The new face names it by index and
    // not through GetNewVert, so its position has to be set by hand.
    m.Verts[8] = cVec3(2, 2, 0);
    m.CreateTopoLists();
    m.ValidateFreeObjects();
    EXPECT_EQ(CheckMeshInvariants(m), "");
    // Side 4-5 is shared by face 1, with corners 1, 2, 5, 4, and the refilled face 3.
    EXPECT_EQ(m.EdgeFaces.size(DWORDS2{4, 5}), 2);
}

// The checker catches what it is there for.
TEST(ClusteredMeshTest, InvariantCheckerFindsStaleDerivedData) {
    ClusteredMesh m;
    AddVerts(m, 4);
    AddFace(m, {0, 1, 2});
    m.CreateTopoLists();
    m.ValidateFreeObjects();
    ASSERT_EQ(CheckMeshInvariants(m), "");
    // No rebuild follows, so the sides of the new face are absent from EdgeFaces. Vertex 3 is
    // still listed as free too, but the checker returns one message and reports the edge table
    // first.
    AddFace(m, {0, 2, 3});
    EXPECT_EQ(CheckMeshInvariants(m), "EdgeFaces differs from a rebuild");
    m.CreateTopoLists();
    // Vertex 1 is a corner of face 0, so listing it as free contradicts the faces. The list is
    // emptied afterwards because all four vertices are in use by now.
    m.FreeVerts.Add(1);
    EXPECT_EQ(CheckMeshInvariants(m), "FreeVerts differs from ValidateFreeObjects");
    m.FreeVerts.Clear();
    // Face 1 is stored as 0, 2, 3, 0; with another 3 behind it the loop starts at 0 and ends at 3.
    m.FaceVerts.add(1, 3); // the loop no longer closes on its first corner
    EXPECT_EQ(CheckMeshInvariants(m), "open or short loop of face 1");
}

TEST(ClusteredMeshTest, StampsAndSmallHelpers) {
    ClusteredMesh m;
    const int Empty = GetUVHash(&m);
    m.UVVerts.Add(uv_vertexx{0, 0, 0, 0});
    // The stamp rises by one for one added UV vertex, so code that remembers it can notice the
    // change.
    EXPECT_EQ(GetUVHash(&m), Empty + 1);
    DynArray<unsigned int> L;
    for (unsigned int v : {1u, 2u, 3u, 4u}) {
        L.Add(v);
    }
    InvA(L);
    EXPECT_EQ(std::vector<unsigned int>(L.ToPtr(), L.ToPtr() + 4), (std::vector<unsigned int>{4, 3, 2, 1}));
    SymmetryOff Guard;
    // The bits choose axes, 1 for x and 4 for z. About the centre (1, 0, 0), x = 3 becomes 2 * 1 -
    // 3 = -1 and z = 5 becomes -5, while y has no bit set and stays 2.
    GeneralPen::SymmetryMask = 1 | 4;
    GeneralPen::SymmCenter = cVec3(1, 0, 0);
    cVec3 p(3, 2, 5);
    SymmMirror(p);
    EXPECT_EQ(p, cVec3(-1, 2, -5));
}
} // namespace
