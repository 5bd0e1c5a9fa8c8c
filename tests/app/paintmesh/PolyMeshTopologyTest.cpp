#include "app/core/bitset.h"
#include "app/paintmesh/EdgeUses.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PolyMesh.h"
#include "excomms/cMeshIO.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <random>
#include <set>
#include <vector>

using meshbuild::Corner;
using meshbuild::Face;

namespace {

std::vector<unsigned int> Verts(PolyMesh &m, unsigned int f) {
    DynArray<unsigned int> Out;
    const int n = m.GetFaceVerts(f, Out);
    EXPECT_EQ(n, Out.Count());
    return std::vector<unsigned int>(Out.ToPtr(), Out.ToPtr() + Out.Count());
}

std::set<unsigned int> EdgeFacesOf(PolyMesh &m, unsigned int a, unsigned int b) {
    std::set<unsigned int> Out;
    hash_context c;
    m.EdgeFaces.start_scan(DWORDS2{a < b ? a : b, a < b ? b : a}, c);
    while (unsigned int *f = m.EdgeFaces.next(c)) {
        EXPECT_TRUE(Out.insert(*f).second) << "a face is listed once per edge";
    }
    return Out;
}

void AddEmptyFaces(PolyMesh &m, int n) {
    for (int k = 0; k < n; k++) {
        const unsigned int f = unsigned(m.Faces.Count());
        m.AddFaceVertex(f, 0);
    }
}

} // namespace

TEST(PolyMeshTopology, AddFaceVertexAppendsOnlyTheNextFace) {
    // Rows: faces present, the face index given, faces after, whether it is taken.
    const struct Row {
        int Before;
        unsigned int Face;
        int After;
        bool Taken;
        const char *Why;
    } Rows[] = {
        {5, 5, 6, true, "the next face gets its record"},
        {7, 5, 7, true, "an existing face only gets the corner"},
        {5, 6, 5, false, "a face beyond the next would have no record"},
        {0, 0, 1, true, "the first face"},
        {0, 0xFFFFFFFFu, 0, false, "a huge index from a damaged file"},
    };
    for (const Row &r : Rows) {
        PolyMesh m;
        AddEmptyFaces(m, r.Before);
        const int Entries = m.FaceCorners.size(r.Face);
        EXPECT_EQ(m.AddFaceVertex(r.Face, 3), r.Taken) << r.Why;
        EXPECT_EQ(m.Faces.Count(), r.After) << r.Why;
        EXPECT_EQ(m.FaceCorners.size(r.Face), Entries + (r.Taken ? 1 : 0)) << r.Why;
    }
    PolyMesh m;
    m.AddFaceVertex(0, 1);
    const FaceInfo &F = m.Faces[0];
    EXPECT_EQ(F.Visible + F.Editable, 2);
    EXPECT_EQ(F.MarkX, 128);
    EXPECT_EQ(F.MarkY, 128);
    EXPECT_EQ(F.RTIndex + F.GridW + F.GridH + F.ResLevel + F.Freeze, 0);
    EXPECT_EQ(F.Points, nullptr);
    EXPECT_EQ(F.Layers.Count(), 0);
}

TEST(PolyMeshTopology, FaceVerts) {
    PolyMesh m;
    for (int p = 0; p < 4; p++) {
        m.AddVertexPos(comms::cVec3(float(p), 0, 0));
        Corner(m, unsigned(p), 0, 0);
    }
    Face(m, {2, 0, 1, 3});
    DynArray<unsigned int> Out;
    Out.Add(77);
    EXPECT_EQ(m.GetFaceVerts(0, Out), 4);
    ASSERT_EQ(Out.Count(), 5);
    EXPECT_EQ(Out[0], 77u) << "appended, not replaced";
    EXPECT_EQ(Verts(m, 0), (std::vector<unsigned int>{2, 0, 1, 3}));
    EXPECT_EQ(m.GetFaceVerts(9, Out), 0);
    EXPECT_EQ(Out.Count(), 5) << "an absent face appends nothing";
}

TEST(PolyMeshTopology, SetupUVIds) {
    // Rows: per UV set its material list, the faces' materials, the expected UV sets and
    // whether a conflict is reported. Every face has RTIndex 9.
    const struct Row {
        std::vector<std::vector<int>> Sets;
        std::vector<int> FaceMtl;
        std::vector<int> Expected;
        bool Conflict;
        const char *Why;
    } Rows[] = {
        {{{0}, {1}}, {0, 1}, {0, 1}, false, "each material in its own set"},
        {{{0, 1}, {1}}, {0, 1}, {0, 9}, true, "material 1 in sets 0 and 1 takes RTIndex"},
        {{{1, 1}}, {1, 0}, {0, 9}, false, "twice in one set is no conflict; an unlisted material takes RTIndex"},
        {{{0, -1, 7}}, {0, 2, 5}, {0, 9, -1}, false, "list entries out of range are skipped; face material 5 is out"},
        {{}, {0}, {9}, false, "no UV sets"},
    };
    for (const Row &r : Rows) {
        PolyMesh m;
        for (int k = 0; k < 3; k++) {
            m.Materials.Add(new OneMaterial);
        }
        for (const std::vector<int> &Set : r.Sets) {
            RTUVSet *s = new RTUVSet;
            for (int Mtl : Set) {
                OneMtlInUVSet *e = new OneMtlInUVSet;
                e->MtlIndex = Mtl;
                s->MtlsList.Add(e);
            }
            m.UVSets.Add(s);
        }
        AddEmptyFaces(m, int(r.FaceMtl.size()));
        for (size_t f = 0; f < r.FaceMtl.size(); f++) {
            m.Faces[int(f)].MtlIndex = uint16_t(r.FaceMtl[f]);
            m.Faces[int(f)].RTIndex = 9;
        }
        EXPECT_EQ(m.SetupUVIds(), r.Conflict) << r.Why;
        for (size_t f = 0; f < r.FaceMtl.size(); f++) {
            EXPECT_EQ(m.Faces[int(f)].UVSetIndex, r.Expected[f]) << r.Why << ", face " << f;
        }
    }
}

TEST(PolyMeshTopology, FinalizeFaceAndEdgeIndex) {
    PolyMesh m;
    meshbuild::QuadGrid(m, 2, 1);
    EXPECT_EQ(EdgeFacesOf(m, 1, 4), (std::set<unsigned int>{0, 1})) << "the shared edge";
    EXPECT_EQ(EdgeFacesOf(m, 0, 1), (std::set<unsigned int>{0}));
    m.FinalizeFace(0);
    EXPECT_EQ(m.EdgeFaces.size(DWORDS2{1, 4}), 2) << "entering a face again adds nothing";

    m.CreateEdgesIndex();
    EXPECT_EQ(m.UVEdges.elem_count(), 7) << "two quads sharing one corner edge";
    EXPECT_NE(m.UVEdges.get(DWORDS2{1, 4}), nullptr);
    EXPECT_EQ(*m.UVEdges.get(DWORDS2{0, 1}), 0);
}

// The whole state of EdgeFaces: every record by index (key, face, free), every chain and the
// order in which free records are handed out.
struct EdgeTableState {
    std::vector<std::vector<unsigned int>> Records;
    std::vector<std::vector<int>> Chains;
    std::vector<int> Free;
    bool operator==(const EdgeTableState &o) const {
        return Records == o.Records && Chains == o.Chains && Free == o.Free;
    }
};

EdgeTableState EdgeTableOf(PolyMesh &m) {
    EdgeTableState s;
    const int Slots = m.EdgeFaces.elem_count() + m.EdgeFaces.free_recs.Count();
    for (int i = 0; i < Slots; i++) {
        auto *r = m.EdgeFaces.elem_rec(i);
        s.Records.push_back(r == nullptr ? std::vector<unsigned int>{}
                                         : std::vector<unsigned int>{r->key.V1, r->key.V2, r->value});
    }
    for (int b = 0; m.EdgeFaces.table != nullptr && b < m.EdgeFaces.hash_size; b++) {
        std::vector<int> Chain;
        for (auto *r = m.EdgeFaces.table[b]; r != nullptr; r = r->link) {
            Chain.push_back(r->idx);
        }
        s.Chains.push_back(Chain);
    }
    for (int i = 0; i < m.EdgeFaces.free_recs.Count(); i++) {
        s.Free.push_back(m.EdgeFaces.free_recs[i]->idx);
    }
    return s;
}

TEST(PolyMeshTopology, FinalizeFacesEntersAsFaceByFace) {
    // Shared and repeated edges, corners apart on one position, a face with more edges than are
    // gathered at once, faces of one entry and of none, and few buckets for long chains.
    PolyMesh m;
    meshbuild::HeightGrid(m, 9, 7, 3.0f, 0.5f);
    Face(m, {0, 1, 0});
    const unsigned int Twin = meshbuild::Corner(m, 12, 0.5f, 0.5f); // on the position of corner 12
    Face(m, {Twin, 13, 23});
    const unsigned int Long = unsigned(m.Faces.Count());
    for (unsigned int k = 0; k <= 600; k++) {
        m.AddFaceVertex(Long, (k * 7) % 80);
    }
    m.AddFaceVertex(Long + 1, 5);
    AddEmptyFaces(m, 1);
    Face(m, {5, 6, 16});
    const unsigned int F = unsigned(m.Faces.Count());
    for (int Buckets : {7, 1470993}) {
        auto Fresh = [&] {
            m.EdgeFaces.reset();
            m.EdgeFaces.hash_size = Buckets;
        };
        Fresh();
        for (unsigned int f = 0; f < F; f++) {
            m.FinalizeFace(f);
        }
        const EdgeTableState Want = EdgeTableOf(m);
        ASSERT_GT(m.EdgeFaces.elem_count(), 300);
        m.FinalizeFaces(0, F);
        EXPECT_TRUE(EdgeTableOf(m) == Want) << "entering the faces again changes nothing";

        Fresh();
        m.FinalizeFaces(0, F);
        EXPECT_TRUE(EdgeTableOf(m) == Want) << Buckets << " buckets";

        Fresh();
        const unsigned int Cuts[] = {0, 3, Long, Long + 1, F};
        for (size_t k = 0; k + 1 < std::size(Cuts); k++) {
            m.FinalizeFaces(Cuts[k], Cuts[k + 1]);
        }
        EXPECT_TRUE(EdgeTableOf(m) == Want) << "in ranges";

        Fresh();
        const std::atomic<bool> Stop{true};
        m.FinalizeFaces(0, F, &Stop);
        EXPECT_EQ(m.EdgeFaces.elem_count(), 0) << "a stopped run enters nothing more";
    }
}

namespace {

// Checks UVEdges against a lookup followed by an append for each corner edge, in face order:
// records, their indices, every chain's order and the free records. The number of buckets
// shared by several edges.
int ExpectFirstUseOrder(PolyMesh &m) {
    const int Buckets = m.UVEdges.hash_size;
    uni_hash<GEdgesInfo, DWORDS2, 1212347, 512> Ref;
    Ref.hash_size = Buckets;
    for (int f = 0; f < m.Faces.Count(); f++) {
        std::vector<unsigned int> e;
        hash_context c;
        m.FaceCorners.start_scan(unsigned(f), c);
        while (unsigned int *x = m.FaceCorners.next(c)) {
            e.push_back(*x);
        }
        for (size_t k = 1; k < e.size(); k++) {
            const DWORDS2 Key{std::min(e[k - 1], e[k]), std::max(e[k - 1], e[k])};
            if (Ref.get(Key) == nullptr) {
                Ref.add(Key, 0);
            }
        }
    }
    EXPECT_EQ(m.UVEdges.elem_count(), Ref.elem_count());
    if (m.UVEdges.elem_count() != Ref.elem_count()) {
        return 0;
    }
    int Wrong = 0;
    for (int i = 0; i < Ref.elem_count(); i++) {
        Wrong += m.UVEdges.elem_rec(i) == nullptr || !(m.UVEdges.elem_rec(i)->key == Ref.elem_rec(i)->key) ||
                 m.UVEdges.elem_rec(i)->value != 0;
    }
    EXPECT_EQ(Wrong, 0) << "records differing in key or value";
    int Shared = 0, WrongChains = 0;
    for (int b = 0; b < Buckets; b++) {
        std::vector<int> Ours, Theirs;
        for (auto *r = m.UVEdges.table[b]; r != nullptr; r = r->link) {
            Ours.push_back(r->idx);
        }
        for (auto *r = Ref.table[b]; r != nullptr; r = r->link) {
            Theirs.push_back(r->idx);
        }
        WrongChains += Ours != Theirs;
        Shared += Ours.size() > 1 ? 1 : 0;
    }
    EXPECT_EQ(WrongChains, 0) << "buckets whose chains differ";
    EXPECT_EQ(m.UVEdges.free_recs.Count(), Ref.free_recs.Count());
    for (int i = 0; i < Ref.free_recs.Count() && i < m.UVEdges.free_recs.Count(); i++) {
        EXPECT_EQ(m.UVEdges.free_recs[i]->idx, Ref.free_recs[i]->idx) << "free record " << i;
    }
    return Shared;
}

} // namespace

TEST(PolyMeshTopology, EdgeIndexKeepsFirstUseOrder) {
    // Records, their indices and every chain's order are those of a lookup followed by an append
    // for each corner edge, in face order; the seven buckets grow to about one per edge.
    PolyMesh m;
    meshbuild::HeightGrid(m, 9, 7, 3.0f, 0.5f);
    Face(m, {0, 1, 0}); // repeats an edge within the face
    const unsigned int Long = unsigned(m.Faces.Count()); // more edges than are gathered at once
    for (unsigned int k = 0; k <= 600; k++) {
        m.AddFaceVertex(Long, (k * 7) % 80);
    }
    Face(m, {5, 6, 16});
    m.UVEdges.hash_size = 7;
    m.CreateEdgesIndex();
    const int Buckets = m.UVEdges.hash_size;
    EXPECT_EQ(Buckets, (m.FaceCorners.elem_count() - m.Faces.Count()) / 2);
    EXPECT_GT(m.UVEdges.elem_count(), 9 * 8 + 10 * 7 + 1);
    EXPECT_GT(ExpectFirstUseOrder(m), 10) << "chains of several edges are walked too";
    const int Count = m.UVEdges.elem_count();

    // A table already larger than the mesh needs keeps its buckets.
    m.UVEdges.hash_size = 4 * Buckets;
    m.CreateEdgesIndex();
    EXPECT_EQ(m.UVEdges.hash_size, 4 * Buckets);
    EXPECT_EQ(m.UVEdges.elem_count(), Count);

    PolyMesh Empty;
    Empty.CreateEdgesIndex();
    EXPECT_EQ(Empty.UVEdges.elem_count(), 0);
}

TEST(PolyMeshTopology, EdgeIndexOfALargeMeshKeepsFirstUseOrder) {
    // Large meshes read their faces' lists in runs on the workers while the edges of the run
    // before are entered: the table is still that of entering them one face after another.
    // Odd faces sit at the ends of runs, inside them and in the last one.
    PolyMesh m;
    meshbuild::HeightGrid(m, 300, 110, 30.0f, 0.5f); // 33000 faces: past the first run
    AddEmptyFaces(m, 3);
    Face(m, {0, 1, 0});
    meshbuild::HeightGrid(m, 150, 230, 20.0f, 0.3f); // to 67504 faces: three runs
    const unsigned int Long = unsigned(m.Faces.Count());
    for (unsigned int k = 0; k <= 600; k++) {
        m.AddFaceVertex(Long, (k * 7) % 80);
    }
    Face(m, {5, 6, 16});
    Face(m, {0, 301, 302, 1, 2}); // edges already entered by the grid
    AddEmptyFaces(m, 2);
    ASSERT_GT(m.Faces.Count(), 2 * 32768);
    m.UVEdges.hash_size = 7;
    m.CreateEdgesIndex();
    EXPECT_EQ(m.UVEdges.hash_size, (m.FaceCorners.elem_count() - m.Faces.Count()) / 2);
    EXPECT_GT(ExpectFirstUseOrder(m), 1000);
}

TEST(PolyMeshTopology, EdgeIndexOfALargeMeshWithStrayEntriesKeepsFirstUseOrder) {
    // Lists naming corners past the corner list, edges used by many faces (a fan of one corner)
    // and by one face many times: still the table of entering them one face after another.
    for (const unsigned int Stray : {0u, 1u << 30, 0xffffffffu}) {
        PolyMesh m;
        meshbuild::HeightGrid(m, 120, 50, 12.0f, 0.5f); // 12000 faces
        for (unsigned int k = 0; k < 3000; k++) {
            Face(m, {0, 1 + k % 200, 2 + k % 200});
        }
        const unsigned int Odd = unsigned(m.Faces.Count());
        for (unsigned int k = 0; k <= 300; k++) {
            m.AddFaceVertex(Odd, k % 3 == 2 && Stray != 0 ? Stray - k : (k * 11) % 90);
        }
        m.UVEdges.hash_size = 5;
        m.CreateEdgesIndex();
        EXPECT_GT(ExpectFirstUseOrder(m), 1000) << Stray;
    }
}

TEST(PolyMeshTopology, EdgeIndexFromHeldEdgeUsesKeepsFirstUseOrder) {
    // The edge uses grouped once for the held lists give the table of entering the edges one
    // face after another; groups that no longer answer for the mesh, or were never made (a list
    // past the corner list), leave the index to group the uses itself.
    const struct Row {
        const char *Why;
        bool Stray, GrowAfterHolding;
    } Rows[] = {
        {"held groups", false, false},
        {"a face added after holding: the groups no longer answer", false, true},
        {"a list past the corner list: nothing held", true, false},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        PolyMesh m;
        meshbuild::HeightGrid(m, 300, 110, 30.0f, 0.5f);
        AddEmptyFaces(m, 3);
        Face(m, {0, 1, 0});
        for (unsigned int k = 0; k < 3000; k++) {
            Face(m, {0, 1 + k % 200, 2 + k % 200}); // edges of many faces around one corner
        }
        meshbuild::HeightGrid(m, 150, 230, 20.0f, 0.3f);
        const unsigned int Long = unsigned(m.Faces.Count());
        for (unsigned int k = 0; k <= 600; k++) {
            m.AddFaceVertex(Long, k % 3 == 2 && r.Stray ? 0xffffffffu - k : (k * 7) % 80);
        }
        Face(m, {0, 301, 302, 1, 2});
        AddEmptyFaces(m, 2);
        HoldFaceLists Lists(m);
        Lists.Take();
        ASSERT_NE(AllHeldLists(m), nullptr);
        HoldEdgeUses Uses(m);
        EXPECT_EQ(HeldEdgeUses(m) != nullptr, !r.Stray);
        if (r.GrowAfterHolding) {
            Face(m, {5, 6, 16});
            EXPECT_EQ(HeldEdgeUses(m), nullptr);
        }
        m.UVEdges.hash_size = 7;
        m.CreateEdgesIndex();
        EXPECT_GT(ExpectFirstUseOrder(m), 1000);
        Uses.Drop();
        EXPECT_EQ(HeldEdgeUses(m), nullptr);
    }
}

TEST(PolyMeshTopology, WeldVertices) {
    // Rows: the second position, whether it is welded to the first (1, 2, 3).
    const struct Row {
        comms::cVec3 Second;
        bool Welded;
        const char *Why;
    } Rows[] = {
        {{1, 2, 3}, true, "identical"},
        {{1, 2, 3.000001f}, false, "no tolerance"},
        {{1, 2, 3.0000001f}, true, "rounds to the same float"},
    };
    for (const Row &r : Rows) {
        PolyMesh m;
        m.AddVertexPos(comms::cVec3(1, 2, 3));
        m.AddVertexPos(comms::cVec3(0, 0, 0));
        m.AddVertexPos(comms::cVec3(5, 0, 0));
        m.AddVertexPos(r.Second);
        for (unsigned int p = 0; p < 4; p++) {
            Corner(m, p, 0, 0);
        }
        Face(m, {0, 1, 2});
        Face(m, {3, 2, 1});
        m.WeldVertices();
        EXPECT_EQ(m.Positions.Count(), 4) << "positions stay: " << r.Why;
        EXPECT_EQ(m.Corners[3].PosIndex, r.Welded ? 0u : 3u) << r.Why;
        if (r.Welded) {
            EXPECT_EQ(EdgeFacesOf(m, 0, 2), (std::set<unsigned int>{0, 1})) << "edges re-entered";
            EXPECT_EQ(m.EdgeFaces.size(DWORDS2{2, 3}), 0) << "the old edge is gone";
        }
    }
}

TEST(PolyMeshTopology, WeldingJoinsPlusAndMinusZero) {
    PolyMesh m;
    m.AddVertexPos(comms::cVec3(0.0f, 1, -0.0f));
    m.AddVertexPos(comms::cVec3(-0.0f, 1, 0.0f));
    Corner(m, 0, 0, 0);
    Corner(m, 1, 0, 0);
    m.WeldVertices();
    EXPECT_EQ(m.Corners[1].PosIndex, 0u) << "equal as numbers, though their bits differ";
}

TEST(PolyMeshTopology, WeldingWithoutDuplicatesTouchesNothing) {
    PolyMesh m;
    meshbuild::QuadGrid(m, 2, 2);
    // A stray entry survives only when EdgeFaces is not rebuilt.
    m.EdgeFaces.add(DWORDS2{100, 200}, 42);
    m.WeldVertices();
    EXPECT_NE(m.EdgeFaces.get(DWORDS2{100, 200}), nullptr);
    for (int c = 0; c < m.Corners.Count(); c++) {
        EXPECT_EQ(m.Corners[c].PosIndex, unsigned(c));
    }
}

TEST(PolyMeshTopology, SeamMasks) {
    // Faces 0 (0, 1, 4, 3) and 1 (1, 2, 5, 4) share the corner edge (1, 4). Face 2 lies across
    // the geometric edge (2, 5) of face 1 with corners of its own.
    PolyMesh m;
    meshbuild::QuadGrid(m, 2, 1); // positions and corners 0..5; corner 2 has UV (1, 0), 5 (1, 1)
    const unsigned int p6 = unsigned(m.AddVertexPos(comms::cVec3(3, 0, 0)));
    const unsigned int p7 = unsigned(m.AddVertexPos(comms::cVec3(3, 1, 0)));
    const unsigned int c2 = Corner(m, 2, 0.9f, 0.0f); // differs from corner 2
    const unsigned int c5 = Corner(m, 5, 1.0f, 1.0f); // the same as corner 5
    const unsigned int c6 = Corner(m, p6, 0.5f, 0.5f);
    const unsigned int c7 = Corner(m, p7, 0.6f, 0.6f);
    Face(m, {c2, c6, c7, c5});
    unsigned int Tri[3];
    for (unsigned int &c : Tri) {
        c = Corner(m, unsigned(m.AddVertexPos(comms::cVec3(9, float(&c - Tri), 9))), 0, 0);
    }
    const unsigned int t = Face(m, {Tri[0], Tri[1], Tri[2]});
    for (unsigned int f = 0; f <= t; f++) {
        meshbuild::GiveGrid(m, f);
    }
    m.Faces[int(t)].UVSeamMask = 0xFF;
    const unsigned int Bare = Face(m, {Tri[2], Tri[1], Tri[0]}); // no grid: keeps its mask
    m.Faces[int(Bare)].UVSeamMask = 0x5A;

    m.CreateUVEdgesInfo();
    // Rows: face, expected mask (bit k = edge k from entry k to k + 1), why.
    const struct Row {
        unsigned int Face;
        int Mask;
        const char *Why;
    } Rows[] = {
        {0, 0b1101, "edge 1 (1-4) is shared in UV space; the others are open borders"},
        {1, 0b0111, "edge 1 (2-5): across it no corner has corner 2's UV; edge 3 (4-1) shared"},
        {2, 0b0111, "edge 3 (c5-c2): across it corner 5 has c5's UV"},
        {t, 0, "a triangle"},
        {Bare, 0x5A, "no grid and no texel list"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(m.Faces[int(r.Face)].UVSeamMask, r.Mask) << r.Why;
    }
}

namespace {

// The seam masks as first written, over a chained table of every painted quad's corner edges:
// the reference the faster count is held to.
void ReferenceUVSeams(PolyMesh &m) {
    auto Entries = [&m](unsigned int f) {
        std::vector<unsigned int> e;
        hash_context c;
        m.FaceCorners.start_scan(f, c);
        while (unsigned int *x = m.FaceCorners.next(c)) {
            e.push_back(*x);
        }
        return e;
    };
    auto Key = [](unsigned int a, unsigned int b) { return a < b ? DWORDS2{a, b} : DWORDS2{b, a}; };
    auto Painted = [](const FaceInfo &F) { return F.Points != nullptr || F.TexelList != nullptr; };
    uni_hash<bool, DWORDS2, 3517, 512> Shared;
    for (int f = 0; f < m.Faces.Count(); f++) {
        const std::vector<unsigned int> e = Entries(unsigned(f));
        if (Painted(m.Faces[f]) && e.size() == 5) {
            for (int k = 0; k < 4; k++) {
                Shared.add(Key(e[k], e[k + 1]), true);
            }
        }
    }
    for (int f = 0; f < m.Faces.Count(); f++) {
        FaceInfo &F = m.Faces[f];
        if (!Painted(F)) {
            continue;
        }
        F.UVSeamMask = 0;
        const std::vector<unsigned int> e = Entries(unsigned(f));
        for (int k = 0; e.size() == 5 && k < 4; k++) {
            const unsigned int a = e[k], b = e[k + 1];
            const int n = Shared.size(Key(a, b));
            bool Seam = n <= 1;
            if (n == 1) {
                hash_context c;
                m.EdgeFaces.start_scan(Key(m.Corners[int(a)].PosIndex, m.Corners[int(b)].PosIndex), c);
                while (unsigned int *g = Seam ? m.EdgeFaces.next(c) : nullptr) {
                    for (unsigned int o : *g == unsigned(f) ? std::vector<unsigned int>() : Entries(*g)) {
                        const comms::cVec2 d = m.Corners[int(o)].UV - m.Corners[int(a)].UV;
                        Seam = Seam && !(d.x * d.x + d.y * d.y < 1e-10f);
                    }
                }
            }
            F.UVSeamMask |= Seam ? uint8_t(1u << k) : 0;
        }
    }
}

} // namespace

// Grids of quads whose faces share corners, have their own with the same UVs, or their own
// with other UVs, with unpainted quads, a painted triangle and a five-entry face that does
// not close: every face's mask is the reference's, unpainted faces keep theirs. The last
// rounds' grids are large enough to be shared among the workers.
TEST(PolyMeshTopology, UVSeamsMatchTheChainedTableReference) {
    std::mt19937 Rng(871);
    for (int Round = 0; Round < 22; Round++) {
        PolyMesh m;
        const int nx = Round < 20 ? 6 : 60, ny = Round < 20 ? 4 : 40;
        for (int j = 0; j <= ny; j++) {
            for (int i = 0; i <= nx; i++) {
                Corner(m, unsigned(m.AddVertexPos(comms::cVec3(float(i), float(j), 0))), float(i) / nx, float(j) / ny);
            }
        }
        auto At = [&](int i, int j) { return unsigned(j * (nx + 1) + i); };
        for (int j = 0; j < ny; j++) {
            for (int i = 0; i < nx; i++) {
                unsigned int q[4] = {At(i, j), At(i + 1, j), At(i + 1, j + 1), At(i, j + 1)};
                const unsigned int Mode = Rng() % 4;
                for (unsigned int &c : q) {
                    const VertexUV Was = m.Corners[int(c)];
                    c = Mode < 2 ? c : Corner(m, Was.PosIndex, Was.UV.x + (Mode == 3 ? 0.5f : 0.0f), Was.UV.y);
                }
                Face(m, {q[0], q[1], q[2], q[3]});
            }
        }
        Face(m, {At(0, 0), At(1, 0), At(1, 1)});
        const unsigned int Open = unsigned(m.Faces.Count());
        for (unsigned int c : {At(2, 2), At(3, 2), At(3, 3), At(2, 3), At(4, 4)}) {
            m.AddFaceVertex(Open, c);
        }
        m.FinalizeFace(Open);
        for (int f = 0; f < m.Faces.Count(); f++) {
            if (Rng() % 5 != 0) {
                meshbuild::GiveGrid(m, unsigned(f));
            }
            m.Faces[f].UVSeamMask = 0x5A;
        }
        ReferenceUVSeams(m);
        std::vector<uint8_t> Want;
        for (int f = 0; f < m.Faces.Count(); f++) {
            Want.push_back(m.Faces[f].UVSeamMask);
            m.Faces[f].UVSeamMask = 0x5A;
        }
        m.CreateUVEdgesInfo();
        int Seams = 0;
        for (int f = 0; f < m.Faces.Count(); f++) {
            ASSERT_EQ(m.Faces[f].UVSeamMask, Want[size_t(f)]) << "round " << Round << ", face " << f;
            Seams += Want[size_t(f)] != 0 && Want[size_t(f)] != 0x5A && f < nx * ny;
        }
        EXPECT_GT(Seams, 0) << "the round has seams";
    }
}

TEST(PolyMeshTopology, SwapYZThreeTimesRestores) {
    for (bool Setting : {false, true}) {
        comms::cMeshIO::m_SwapYZ = Setting;
        PolyMesh m;
        m.AddVertexPos(comms::cVec3(1, 2, 3));
        m.AddVertexPos(comms::cVec3(-4, 5, 6));
        m.AddVertexN(comms::cVec3(0, 1, 0));
        m.SwapYZ();
        EXPECT_EQ(m.Positions[0].Pos, Setting ? comms::cVec3(2, 3, 1) : comms::cVec3(3, 1, 2));
        EXPECT_EQ(m.Normals[0], Setting ? comms::cVec3(1, 0, 0) : comms::cVec3(0, 0, 1));
        EXPECT_EQ(m.Bounds.Min, Setting ? comms::cVec3(2, 3, -4) : comms::cVec3(3, -4, 2));
        m.SwapYZ();
        m.SwapYZ();
        EXPECT_EQ(m.Positions[0].Pos, comms::cVec3(1, 2, 3));
        EXPECT_EQ(m.Positions[1].Pos, comms::cVec3(-4, 5, 6));
        EXPECT_EQ(m.Normals[0], comms::cVec3(0, 1, 0));
        EXPECT_EQ(m.Bounds.Max, comms::cVec3(1, 5, 6));
    }
    comms::cMeshIO::m_SwapYZ = false;
}

TEST(PolyMeshTopology, ParentListIdentityWithoutSubdivision) {
    PolyMesh m;
    meshbuild::QuadGrid(m, 2, 2);
    m.CheckPList();
    EXPECT_EQ(m.PList.Count(), 0) << "no carcass, no subdivision records: nothing";
    for (unsigned int f = 0; f < 4; f++) {
        DynArray<unsigned int> v;
        m.GetFaceVerts(f, v);
        for (int k = 0; k <= v.Count(); k++) {
            m.CarcassCorners.add(f, v[k % v.Count()]);
        }
    }
    m.CheckPList();
    ASSERT_EQ(m.PList.Count(), 4);
    ASSERT_EQ(m.InvPList.Count(), 4);
    for (int f = 0; f < 4; f++) {
        EXPECT_EQ(m.PList[f], unsigned(f));
        EXPECT_EQ(m.InvPList[f], unsigned(f));
    }
    m.PList[0] = 3;
    m.CheckPList();
    EXPECT_EQ(m.PList[0], 3u) << "a complete list is left alone";
    EXPECT_EQ(m.TestSrc(&m), 0);
}

// Two quads side by side, each split into four around its centre, the way one subdivision
// level records it: edge corners from two sources, centre corners from the face's corners.
TEST(PolyMeshTopology, ParentListOfSubdividedQuads) {
    PolyMesh m;
    meshbuild::QuadGrid(m, 2, 1); // carcass faces 0 (0,1,4,3) and 1 (1,2,5,4)
    const unsigned int Carcass[2][4] = {{0, 1, 4, 3}, {1, 2, 5, 4}};
    for (unsigned int f = 0; f < 2; f++) {
        for (int k = 0; k <= 4; k++) {
            m.CarcassCorners.add(f, Carcass[f][k % 4]);
        }
    }
    // Edge midpoints (shared edge 1-4 once) and face centres, as new positions and corners.
    auto Made = [&m](std::initializer_list<unsigned int> Sources) {
        comms::cVec3 s(0, 0, 0);
        for (unsigned int c : Sources) {
            s = s + m.Positions[int(m.Corners[int(c)].PosIndex)].Pos;
        }
        const unsigned int p = unsigned(m.AddVertexPos(s / float(Sources.size())));
        const unsigned int c = Corner(m, p, 0, 0);
        for (unsigned int src : Sources) {
            m.SubdWeightList.Add(VertexWeight{c, src, 1.0f / float(Sources.size())});
        }
        return c;
    };
    const unsigned int e01 = Made({0, 1}), e14 = Made({1, 4}), e43 = Made({4, 3}), e30 = Made({3, 0});
    const unsigned int e12 = Made({1, 2}), e25 = Made({2, 5}), e54 = Made({5, 4});
    const unsigned int C0 = Made({0, 1, 4, 3}), C1 = Made({1, 2, 5, 4});
    // Replace the faces by their sub-faces: face 0 and 1 keep their index, the rest appended.
    m.FaceCorners.reset();
    m.Faces.Free();
    const std::vector<std::vector<unsigned int>> Subs = {
        {0, e01, C0, e30}, {1, e12, C1, e14}, {e01, 1, e14, C0}, {C0, e14, 4, e43},
        {e30, C0, e43, 3}, {e12, 2, e25, C1}, {C1, e25, 5, e54}, {e14, C1, e54, 4},
    };
    for (const std::vector<unsigned int> &s : Subs) {
        Face(m, {s[0], s[1], s[2], s[3]});
    }
    m.CheckPList();
    const unsigned int Expected[] = {0, 1, 0, 0, 0, 1, 1, 1};
    ASSERT_EQ(m.PList.Count(), 8);
    for (int f = 0; f < 8; f++) {
        EXPECT_EQ(m.PList[f], Expected[f]) << "face " << f;
    }
    ASSERT_EQ(m.InvPList.Count(), 8);
    EXPECT_EQ(m.InvPList[0], 4u) << "the last child of carcass face 0";
    EXPECT_EQ(m.InvPList[1], 7u);
    EXPECT_EQ(m.InvPList[2], ~0u);

    // A face whose corners all sit on the shared edge has two candidates: no parent.
    Face(m, {1, e14, 4});
    m.PList.Clear();
    m.CheckPList();
    ASSERT_EQ(m.PList.Count(), 9);
    EXPECT_EQ(m.PList[8], ~0u);
}

namespace {

// The parent list as it was first written, over a chained table keyed by position: the
// reference the faster list is held to.
void ReferenceParentList(PolyMesh &Mesh, DynArray<unsigned int> &List) {
    using Sets = uni_hash<unsigned int, unsigned int, 65536, 512>;
    auto InSet = [](Sets &s, unsigned int v, unsigned int f) {
        hash_context c;
        s.start_scan(v, c);
        while (unsigned int *g = s.next(c)) {
            if (*g == f) {
                return true;
            }
        }
        return false;
    };
    const int NumFaces = Mesh.Faces.Count();
    const int NumCorners = Mesh.Corners.Count();
    auto PosOf = [&Mesh](unsigned int c) { return Mesh.Corners[int(c)].PosIndex; };
    Sets S;
    for (int f = 0; f < NumFaces; f++) {
        hash_context c;
        Mesh.CarcassCorners.start_scan(unsigned(f), c);
        while (unsigned int *e = Mesh.CarcassCorners.next(c)) {
            if (*e < unsigned(NumCorners)) {
                S.add_uniq(PosOf(*e), unsigned(f));
            }
        }
    }
    UnlimitedBitset Started;
    DynArray<unsigned int> Source;
    for (int r = 0; r < Mesh.SubdWeightList.Count(); r++) {
        const VertexWeight &w = Mesh.SubdWeightList[r];
        if (w.Corner >= unsigned(NumCorners) || w.Source >= unsigned(NumCorners)) {
            continue;
        }
        const unsigned int New = PosOf(w.Corner), From = PosOf(w.Source);
        if (New == From) {
            continue;
        }
        hash_context c;
        if (!Started.get(int(New))) {
            Started.set(int(New), true);
            Source.Clear();
            S.start_scan(From, c);
            while (unsigned int *f = S.next(c)) {
                Source.Add(*f);
            }
            for (int k = 0; k < Source.Count(); k++) {
                S.add_uniq(New, Source[k]);
            }
            continue;
        }
        S.start_scan(New, c);
        while (unsigned int *f = S.next(c)) {
            if (!InSet(S, From, *f)) {
                S.del_elm(New, *f);
            }
        }
    }
    List.Clear();
    List.Add(~0u, NumFaces);
    DynArray<unsigned int> Candidates;
    for (int f = 0; f < NumFaces; f++) {
        Candidates.Clear();
        bool First = true;
        hash_context c;
        Mesh.FaceCorners.start_scan(unsigned(f), c);
        while (unsigned int *e = Mesh.FaceCorners.next(c)) {
            if (*e >= unsigned(NumCorners) || S.size(PosOf(*e)) == 0) {
                continue;
            }
            const unsigned int v = PosOf(*e);
            if (First) {
                First = false;
                hash_context s;
                S.start_scan(v, s);
                while (unsigned int *g = S.next(s)) {
                    Candidates.Add(*g);
                }
                continue;
            }
            for (int j = Candidates.Count() - 1; j >= 0; j--) {
                if (!InSet(S, v, Candidates[j])) {
                    Candidates.Del(j, 1);
                }
            }
        }
        if (Candidates.Count() == 1) {
            List[f] = Candidates[0];
        }
    }
}

void ExpectReferenceParents(PolyMesh &m, const char *Why) {
    DynArray<unsigned int> Want, Got;
    ReferenceParentList(m, Want);
    CreateParentList(m, Got);
    ASSERT_EQ(Got.Count(), Want.Count()) << Why;
    int Known = 0;
    for (int f = 0; f < Want.Count(); f++) {
        ASSERT_EQ(Got[f], Want[f]) << Why << ", face " << f;
        Known += Want[f] != ~0u;
    }
    EXPECT_GT(Known, 0) << Why << ": the case finds parents";
}

} // namespace

// Subdivided meshes of quads, triangles and a pentagon, smoothed or not, and meshes whose
// records come in any order, name positions twice or past the list, or corners that do not
// exist: the list is the one the chained table gave.
TEST(PolyMeshTopology, ParentListMatchesTheChainedTableReference) {
    auto Mixed = [](PolyMesh &m) {
        meshbuild::QuadGrid(m, 3, 2); // positions 0..11
        const unsigned int a = unsigned(m.AddVertexPos(comms::cVec3(4, 0, 0)));
        const unsigned int b = unsigned(m.AddVertexPos(comms::cVec3(5, 1, 0)));
        const unsigned int c = unsigned(m.AddVertexPos(comms::cVec3(4, 2, 1)));
        Face(m, {3, Corner(m, a, 0, 0), 7});
        Face(m, {Corner(m, a, 0, 0), Corner(m, b, 1, 0), Corner(m, c, 1, 1), 11, 7});
    };
    auto KeepCarcass = [](PolyMesh &m) {
        for (int f = 0; f < m.Faces.Count(); f++) {
            DynArray<unsigned int> v;
            m.GetFaceVerts(unsigned(f), v);
            for (int k = 0; k <= v.Count(); k++) {
                m.CarcassCorners.add(unsigned(f), v[k % v.Count()]);
            }
        }
    };
    // Four levels make enough faces for the workers to share them.
    for (int Levels = 1; Levels <= 4; Levels++) {
        for (bool Smooth : {false, true}) {
            PolyMesh m;
            Mixed(m);
            KeepCarcass(m);
            comms::cList<unsigned char> Kinds;
            for (int k = 0; k < Levels; k++) {
                meshbuild::DivideLevel(m, Kinds);
                if (Smooth) {
                    m.ApplyCatmullClark(0, Kinds, false);
                }
            }
            ExpectReferenceParents(m, Smooth ? "smoothed levels" : "divided levels");
        }
    }
    // Random records over a small mesh: sources set before or after their targets, targets
    // that are carcass positions, repeated pairs, and a few corners on positions past the list
    // (one past the int range) or records and entries naming corners that do not exist.
    std::mt19937 Rng(87);
    for (int Round = 0; Round < 40; Round++) {
        PolyMesh m;
        meshbuild::QuadGrid(m, 4, 3);
        const int Base = m.Corners.Count();
        for (int i = 0; i < 60; i++) {
            const unsigned int p = i % 17 == 16   ? (i % 2 ? 0x90000000u : 500u + unsigned(i % 3))
                                   : i % 5 == 0 ? unsigned(Rng() % unsigned(Base))
                                                 : unsigned(m.AddVertexPos(comms::cVec3(float(i), 0, 0)));
            Corner(m, p, 0, 0);
        }
        KeepCarcass(m);
        const unsigned int NumCorners = unsigned(m.Corners.Count());
        for (int r = 0; r < 300; r++) {
            const unsigned int c = Base + Rng() % (NumCorners - unsigned(Base) + 2);
            const unsigned int s = Rng() % (NumCorners + 1);
            m.SubdWeightList.Add(VertexWeight{c, s, 0.25f});
        }
        // The last rounds have enough faces to be shared among the workers.
        for (int f = 0; f < (Round < 38 ? 50 : 3000); f++) {
            const unsigned int n = 3 + Rng() % 3;
            const unsigned int g = unsigned(m.Faces.Count());
            for (unsigned int k = 0; k <= n; k++) {
                m.AddFaceVertex(g, Rng() % (NumCorners + 1));
            }
        }
        ExpectReferenceParents(m, "random records");
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

TEST(PolyMeshTopology, DirtyFaces) {
    PolyMesh m;
    meshbuild::QuadGrid(m, 3, 1);
    meshbuild::GiveGrid(m, 1);
    meshbuild::GiveGrid(m, 2);
    m.AddDirtyFace(0);
    m.AddDirtyFace(1);
    m.AddDirtyFace(1);
    m.AddDirtyFace(99);
    EXPECT_EQ(m.DirtyFaces.elem_count(), 1) << "only faces with a grid, each once";
    m.SetAllDirty();
    EXPECT_EQ(m.DirtyFaces.elem_count(), 2);
    EXPECT_NE(m.DirtyFaces.get(2), nullptr);
}

// Marking every face at once leaves the table as marking them one by one does: the same
// records at the same indices, chains in the same order (the stored form shows them), also
// when faces were dirty before and a freed record waits to be reused.
TEST(PolyMeshTopology, AllDirtyIsEveryFaceAddedInOrder) {
    auto Build = [](PolyMesh &m) {
        meshbuild::QuadGrid(m, 80, 50); // far more faces than the table has buckets
        for (int f = 0; f < m.Faces.Count(); f++) {
            if (f % 7 != 3) {
                meshbuild::GiveGrid(m, unsigned(f));
            }
        }
        for (unsigned int f : {3999u, 17u, 3017u, 2u, 999u}) {
            m.AddDirtyFace(f);
        }
        m.DirtyFaces.del(999u, 0);
    };
    PolyMesh One, All;
    Build(One);
    Build(All);
    for (int f = 0; f < One.Faces.Count(); f++) {
        One.AddDirtyFace(unsigned(f));
    }
    All.SetAllDirty();
    ASSERT_EQ(All.DirtyFaces.elem_count(), One.DirtyFaces.elem_count());
    EXPECT_EQ(All.DirtyFaces.elem_count(), 4000 - 571) << "the 571 faces without a grid stay out";
    hash_context a, o;
    for (;;) {
        const auto *x = All.DirtyFaces.next_key(a);
        const auto *y = One.DirtyFaces.next_key(o);
        ASSERT_EQ(x == nullptr, y == nullptr);
        if (x == nullptr) {
            break;
        }
        ASSERT_EQ(x->idx, y->idx);
        ASSERT_EQ(x->key, y->key);
        ASSERT_EQ(x->value, y->value);
    }
    unsigned char *SA = nullptr, *SO = nullptr;
    const int LA = All.DirtyFaces.simple_serialize(&SA), LO = One.DirtyFaces.simple_serialize(&SO);
    ASSERT_EQ(LA, LO);
    EXPECT_EQ(std::memcmp(SA, SO, size_t(LA)), 0) << "chain order";
    delete[] SA;
    delete[] SO;
}
