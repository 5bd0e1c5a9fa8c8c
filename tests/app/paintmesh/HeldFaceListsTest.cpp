// Face lists held beside FaceCorners: every reader answers as the table's chains do, whole
// passes leave the same mesh, and a table that changed is read from its chains again.
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/paintmesh/MeshStateDigest.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using comms::cVec3;

// The face's entries by a walk of its chain: the oracle.
std::vector<unsigned int> ChainOf(PolyMesh &m, unsigned int f) {
    std::vector<unsigned int> Out;
    hash_context c;
    m.FaceCorners.start_scan(f, c);
    while (const unsigned int *e = m.FaceCorners.next(c)) {
        Out.push_back(*e);
    }
    return Out;
}

// Past the size below which nothing is held, with odd faces among the quads: without entries,
// of one entry, a triangle, one of 601 entries, one naming a corner past the lists, and faces
// whose chains hold other faces' records between their own (a list grown after later faces).
void OddMesh(PolyMesh &m) {
    meshbuild::HeightGrid(m, 300, 230, 30.0f, 0.5f);
    for (int p = 0; p < m.Positions.Count(); p++) {
        m.AddVertexN(cVec3(0, 0, 1));
    }
    m.Faces.Add(NewFaceInfo());
    m.AddFaceVertex(unsigned(m.Faces.Count()), 7);
    meshbuild::Face(m, {5, 6, 306});
    const unsigned int Long = unsigned(m.Faces.Count());
    for (unsigned int k = 0; k <= 600; k++) {
        m.AddFaceVertex(Long, (k * 7) % 80);
    }
    m.AddFaceVertex(unsigned(m.Faces.Count()), unsigned(m.Corners.Count()) + 3);
    m.AddFaceVertex(Long - 1, 9);
    m.AddFaceVertex(17, 18);
    m.Faces.Add(NewFaceInfo());
}

TEST(HeldFaceLists, ReadersAnswerAsTheChainsDo) {
    PolyMesh m;
    OddMesh(m);
    const unsigned int F = unsigned(m.Faces.Count());
    ASSERT_GT(F, 65536u);
    std::vector<std::vector<unsigned int>> Chains(F);
    for (unsigned int f = 0; f < F; f++) {
        Chains[f] = ChainOf(m, f);
    }
    FlatFaces Walked;
    ReadAllFaces(m, Walked);

    HoldFaceLists Held(m);
    Held.Take();
    ASSERT_NE(m.HeldLists.load(), nullptr);
    FlatFaces Copied;
    ReadAllFaces(m, Copied);
    EXPECT_EQ(Copied.Start, Walked.Start);
    EXPECT_EQ(Copied.Corner, Walked.Corner);
    int Odd = 0;
    for (unsigned int f = 0; f < F; f++) {
        const std::vector<unsigned int> &c = Chains[f];
        unsigned int n = 0;
        const unsigned int *h = HeldList(m, f, n);
        ASSERT_TRUE(h != nullptr || c.empty()) << f;
        ASSERT_EQ(std::vector<unsigned int>(h, h + (h != nullptr ? n : 0)), c) << f;
        std::vector<unsigned int> Scanned;
        FaceScan s(m, f);
        while (const unsigned int *e = s.next()) {
            Scanned.push_back(*e);
        }
        ASSERT_EQ(Scanned, c) << f;
        for (int Max : {5, 64}) {
            unsigned int Out[64] = {};
            ASSERT_EQ(FaceCornerEntries(m, f, Out, Max), int(c.size())) << f;
            for (int k = 0; k < Max && k < int(c.size()); k++) {
                ASSERT_EQ(Out[k], c[size_t(k)]) << f << " entry " << k;
            }
        }
        DynArray<unsigned int> Verts;
        Verts.Add(99);
        ASSERT_EQ(m.GetFaceVerts(f, Verts), c.empty() ? 0 : int(c.size()) - 1) << f;
        ASSERT_EQ(Verts.Count(), c.empty() ? 1 : int(c.size())) << f;
        for (size_t k = 0; k + 1 < c.size(); k++) {
            ASSERT_EQ(Verts[int(k) + 1], c[k]) << f;
        }
        Odd += c.size() != 5;
    }
    EXPECT_GE(Odd, 6);
}

TEST(HeldFaceLists, AllListsReadWhenARecordIsOffItsChain) {
    // A large mesh's lists are read by one walk of every chain, counted from the records in
    // index order; a record in use that no chain reaches makes the counts disagree, and the
    // lists are then read face by face, as the chains give them.
    PolyMesh m;
    OddMesh(m);
    FlatFaces Whole;
    ReadAllFaces(m, Whole);
    auto *&Head = m.FaceCorners.table[17];
    auto *Off = Head;
    Head = Off->link;
    FlatFaces Damaged;
    ReadAllFaces(m, Damaged);
    for (unsigned int f = 0; f < unsigned(m.Faces.Count()); f++) {
        const std::vector<unsigned int> c = ChainOf(m, f);
        ASSERT_EQ(std::vector<unsigned int>(Damaged.Corner.begin() + Damaged.Start[f],
                                            Damaged.Corner.begin() + Damaged.Start[f + 1]),
                  c)
            << f;
        if (f != 17) {
            ASSERT_EQ(Damaged.Start[f + 1] - Damaged.Start[f], Whole.Start[f + 1] - Whole.Start[f]) << f;
        }
    }
    EXPECT_EQ(Damaged.Start[18] - Damaged.Start[17], Whole.Start[18] - Whole.Start[17] - 1);
    Head = Off;
}

// The passes after an import's levels, with and without held lists, from two equal meshes.
uint64_t AfterPasses(bool Hold) {
    PolyMesh m;
    PolyMesh *Was = CPMS;
    CPMS = &m;
    OddMesh(m);
    // Faces that name no valid corner would stop the grids: the damaged one loses its entry.
    m.FaceCorners.del(unsigned(m.Faces.Count() - 2), -1);
    m.Materials.Add(new OneMaterial);
    m.CellSize = 1.0f;
    HoldFaceLists Held(m);
    if (Hold) {
        Held.Take();
        EXPECT_NE(m.HeldLists.load(), nullptr);
    }
    m.CheckPList();
    m.CreateSubSurfaces(150000, true);
    m.PutFacesInCells();
    m.SetAllDirty();
    m.CreateEdgesIndex();
    m.CreateTangentSpaceFromBasicNormals(false);
    Held.Drop();
    CPMS = Was;
    return meshdigest::Of(m);
}

TEST(HeldFaceLists, PassesLeaveTheSameMesh) {
    cPaintMesh_Services::SelectCurrentLayer = [](int) {};
    const uint64_t Walked = AfterPasses(false);
    EXPECT_EQ(AfterPasses(true), Walked);
    cPaintMesh_Services::ResetAll();
}

TEST(HeldFaceLists, ChangedTableIsReadFromItsChains) {
    // Each row changes the mesh after the lists were taken; the readers must see the change.
    const struct Row {
        const char *What;
        void (*Change)(PolyMesh &);
    } Rows[] = {
        {"an entry appended", [](PolyMesh &m) { m.AddFaceVertex(3, 11); }},
        {"a list deleted", [](PolyMesh &m) { m.FaceCorners.del(3, -1); }},
        {"a face appended", [](PolyMesh &m) { meshbuild::Face(m, {3, 4, 304}); }},
        {"the mesh cleared", [](PolyMesh &m) { m.Clear(true); }},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.What);
        PolyMesh m;
        meshbuild::HeightGrid(m, 300, 230, 30.0f, 0.5f);
        HoldFaceLists Held(m);
        Held.Take();
        ASSERT_NE(m.HeldLists.load(), nullptr);
        r.Change(m);
        for (unsigned int f : {0u, 3u, 1000u, unsigned(m.Faces.Count()) - 1}) {
            if (f >= unsigned(m.Faces.Count())) {
                continue;
            }
            const std::vector<unsigned int> c = ChainOf(m, f);
            unsigned int Out[64] = {};
            ASSERT_EQ(FaceCornerEntries(m, f, Out, 64), int(c.size())) << f;
            EXPECT_EQ(std::vector<unsigned int>(Out, Out + c.size()), c) << f;
        }
    }
    // Dropped at the holder's end; a small mesh holds nothing.
    PolyMesh m;
    meshbuild::HeightGrid(m, 300, 230, 30.0f, 0.5f);
    {
        HoldFaceLists Held(m);
        Held.Take();
        EXPECT_NE(m.HeldLists.load(), nullptr);
    }
    EXPECT_EQ(m.HeldLists.load(), nullptr);
    PolyMesh Small;
    meshbuild::QuadGrid(Small, 20, 20);
    HoldFaceLists Held(Small);
    Held.Take();
    EXPECT_EQ(Small.HeldLists.load(), nullptr);
}

} // namespace
