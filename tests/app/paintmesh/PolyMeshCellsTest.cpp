#include "app/paintmesh/CellMath.h"
#include "app/paintmesh/PolyMesh.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

using meshbuild::Corner;
using meshbuild::Face;

namespace {

// n triangles whose corners all sit on one point.
void PointFaces(PolyMesh &m, comms::cVec3 p, int n) {
    const unsigned int c = Corner(m, unsigned(m.AddVertexPos(p)), 0, 0);
    for (int k = 0; k < n; k++) {
        Face(m, {c, c, c});
    }
}

std::vector<unsigned int> Scan(uni_hash<unsigned int, tri_DWORD, 1470993, 512> &h, tri_DWORD Key) {
    std::vector<unsigned int> Out;
    hash_context c;
    h.start_scan(Key, c);
    while (unsigned int *f = h.next(c)) {
        Out.push_back(*f);
    }
    return Out;
}

tri_DWORD Key(int a, int b, int c) { return {uint32_t(a), uint32_t(b), uint32_t(c)}; }

// Do(cell, face) for each UV cell of each face with a grid, from the last face to the first, as
// the walk that fills the UV grid enters them.
template <class Fn> void EachUVCell(PolyMesh &m, const Fn &Do) {
    for (int f = m.Faces.Count() - 1; f >= 0; f--) {
        if (m.Faces[f].Points == nullptr) {
            continue;
        }
        float Lo[2] = {FLT_MAX, FLT_MAX}, Hi[2] = {-FLT_MAX, -FLT_MAX};
        hash_context c;
        m.FaceCorners.start_scan(unsigned(f), c);
        while (unsigned int *e = m.FaceCorners.next(c)) {
            for (int a = 0; a < 2; a++) {
                Lo[a] = std::fmin(Lo[a], m.Corners[int(*e)].UV[a]);
                Hi[a] = std::fmax(Hi[a], m.Corners[int(*e)].UV[a]);
            }
        }
        for (int u = int(std::floor(64.0f * Lo[0])); u <= int(std::floor(64.0f * Hi[0])); u++) {
            for (int v = int(std::floor(64.0f * Lo[1])); v <= int(std::floor(64.0f * Hi[1])); v++) {
                Do(bi_DWORD{uint32_t(u), uint32_t(v)}, unsigned(f));
            }
        }
    }
}

} // namespace

TEST(PolyMeshCells, BestCellSize) {
    const float Inf = INFINITY;
    // Rows: box, face count, expected size, why.
    const struct Row {
        AABoundBox Box;
        int Faces;
        float Size;
        const char *Why;
    } Rows[] = {
        {{{0, 0, 0}, {3, 4, 0}}, 300000, 0.1f, "300000 faces divide the diagonal by 50"},
        {{{0, 0, 0}, {3, 4, 0}}, 300001, 0.05f, "more divide it by 100"},
        {{{0, 0, 0}, {3, 4, 0}}, 0, 0.1f, "an empty face list"},
        {{{2, 2, 2}, {2, 2, 2}}, 10, 1.0f, "a single point"},
        {{{1e11f, 1e11f, 1e11f}, {-1e11f, -1e11f, -1e11f}}, 0, 1.0f, "a fresh mesh's inverted box"},
        {{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}}, 0, 1.0f, "a cleared mesh's box"},
        {{{0, 0, 0}, {Inf, 1, 1}}, 10, 1.0f, "an infinite box"},
        {{{0, NAN, 0}, {1, 1, 1}}, 10, 1.0f, "a NaN corner"},
    };
    for (const Row &r : Rows) {
        PolyMesh m;
        m.Faces.Add(FaceInfo{}, r.Faces);
        AABoundBox b = r.Box;
        EXPECT_FLOAT_EQ(m.GetBestCellSize(b), r.Size) << r.Why;
    }
}

TEST(PolyMeshCells, AllFacesInOneCellShrinkTheSizeEveryPass) {
    PolyMesh m;
    m.CellSize = 8.0f;
    PointFaces(m, comms::cVec3(0.5f, 0.5f, 0.5f), 100);
    m.PutFacesInCells();
    // Each pass: 100 faces in one cell, so the size shrinks by sqrt(100 / 25) = 2.
    EXPECT_FLOAT_EQ(m.CellSize, 1.0f);
    EXPECT_EQ(m.CellBoxes.elem_count(), 1);
    EXPECT_EQ(Scan(m.CellFaces, Key(0, 0, 0)).size(), 100u);
}

TEST(PolyMeshCells, CoarseCellsOfNegativeCells) {
    // Rows: x of the faces' point (the final cell size is 1), its fine and coarse cell.
    const struct Row {
        float x;
        int Fine, Coarse;
    } Rows[] = {
        {0.5f, 0, 0}, {7.5f, 7, 0}, {8.5f, 8, 1}, {-0.5f, -1, -1}, {-7.5f, -8, -1}, {-8.5f, -9, -2},
    };
    for (const Row &r : Rows) {
        PolyMesh m;
        m.CellSize = 8.0f;
        PointFaces(m, comms::cVec3(r.x, 0.5f, 0.5f), 100);
        m.PutFacesInCells();
        ASSERT_FLOAT_EQ(m.CellSize, 1.0f);
        EXPECT_EQ(m.Faces[0].Cell[0], r.Fine) << r.x;
        EXPECT_EQ(m.CoarseCells.elem_count(), 1) << r.x;
        EXPECT_NE(m.CoarseCells.get(Key(r.Coarse, 0, 0)), nullptr) << r.x;
        EXPECT_EQ(Scan(m.CoarseCellFaces, Key(r.Coarse, 0, 0)).size(), 100u) << r.x;
        const tri_DWORD *Inside = m.CoarseCellCells.get(Key(r.Coarse, 0, 0));
        ASSERT_NE(Inside, nullptr);
        EXPECT_EQ(*Inside, Key(r.Fine, 0, 0));
    }
}

TEST(PolyMeshCells, IndexesOfAGrid) {
    PolyMesh m;
    meshbuild::QuadGrid(m, 40, 30, 0.5f);
    m.ModelScale = 2.0f;
    m.CellSize = m.GetBestCellSize(m.Bounds);
    m.Positions[3].Dirty = 0;
    m.PutFacesInCells();
    EXPECT_EQ(m.Positions[3].Dirty, 1);

    // Every face is listed once under its own cell, in face order, and its scaled box lies
    // in its cell's box and its coarse cell's box.
    std::set<std::tuple<int, int, int>> Cells;
    int Listed = 0;
    hash_context all;
    std::vector<unsigned int> Seen(m.Faces.Count(), 0);
    for (int i = m.CellFaces.next_i(all); i >= 0; i = m.CellFaces.next_i(all)) {
        Seen[*m.CellFaces.elem(i)]++;
        Listed++;
    }
    EXPECT_EQ(Listed, m.Faces.Count());
    for (int f = 0; f < m.Faces.Count(); f++) {
        EXPECT_EQ(Seen[f], 1u);
        const FaceInfo &F = m.Faces[f];
        const tri_DWORD Fine = Key(F.Cell[0], F.Cell[1], F.Cell[2]);
        const tri_DWORD Coarse = Key(F.Cell[0] >> 3, F.Cell[1] >> 3, F.Cell[2] >> 3);
        Cells.insert({F.Cell[0], F.Cell[1], F.Cell[2]});
        const std::vector<unsigned int> InCell = Scan(m.CellFaces, Fine);
        EXPECT_TRUE(std::is_sorted(InCell.begin(), InCell.end()));
        const ValidAABB *b = m.CellBoxes.get(Fine);
        const ValidAABB *cb = m.CoarseCellBoxes.get(Coarse);
        ASSERT_TRUE(b != nullptr && cb != nullptr);
        EXPECT_EQ(b->Valid + cb->Valid, 2);
        DynArray<unsigned int> v;
        m.GetFaceVerts(unsigned(f), v);
        for (int k = 0; k < v.Count(); k++) {
            const comms::cVec3 p = m.Positions[int(m.Corners[int(v[k])].PosIndex)].Pos * 2.0f;
            for (int a = 0; a < 3; a++) {
                EXPECT_LE(b->Box.Min[a], p[a]);
                EXPECT_GE(b->Box.Max[a], p[a]);
                EXPECT_LE(cb->Box.Min[a], p[a]);
                EXPECT_GE(cb->Box.Max[a], p[a]);
            }
        }
    }
    EXPECT_EQ(m.CellBoxes.elem_count(), int(Cells.size()));
    EXPECT_EQ(m.CoarseCellCells.elem_count(), int(Cells.size())) << "each (coarse, fine) pair once";
    hash_context cc;
    for (int i = m.CoarseCells.next_i(cc); i >= 0; i = m.CoarseCells.next_i(cc)) {
        EXPECT_EQ(*m.CoarseCells.elem(i), 1u);
    }
    EXPECT_EQ(m.UVEdges.elem_count(), 40 * 31 + 41 * 30) << "the edge index is rebuilt";
    EXPECT_EQ(m.UVGrid.elem_count(), 0) << "faces without grid or texels stay out of UV space";
}

TEST(PolyMeshCells, UVGridLeavesOutWideFaces) {
    // Rows: the u span of a quad with a point grid in 1/64 steps, the UV cells it is listed in.
    const struct Row {
        float uHi;
        int Cells;
        const char *Why;
    } Rows[] = {
        {0.5f / 64.0f, 1, "inside one column"},
        {1.0f / 64.0f, 2, "touching the next column"},
        {299.5f / 64.0f, 300, "300 columns"},
        {300.5f / 64.0f, 0, "301 columns: left out"},
    };
    for (const Row &r : Rows) {
        PolyMesh m;
        for (int k = 0; k < 4; k++) {
            m.AddVertexPos(comms::cVec3(float(k & 1), float(k >> 1), 0));
        }
        Face(m, {Corner(m, 0, 0, 0), Corner(m, 1, r.uHi, 0), Corner(m, 3, r.uHi, 0.001f), Corner(m, 2, 0, 0.001f)});
        meshbuild::GiveGrid(m, 0);
        m.PutFacesInCells();
        EXPECT_EQ(m.UVGrid.elem_count(), r.Cells) << r.Why;
        if (r.Cells > 0) {
            EXPECT_NE(m.UVGrid.get(bi_DWORD{0, 0}), nullptr) << r.Why;
        }
    }
}

TEST(PolyMeshCells, EmptyMeshAndDegenerateMeshes) {
    PolyMesh Empty;
    Empty.UVEdges.add(DWORDS2{1, 2}, 0);
    Empty.PutFacesInCells();
    EXPECT_EQ(Empty.CellFaces.elem_count() + Empty.CellBoxes.elem_count() + Empty.UVGrid.elem_count(), 0);
    EXPECT_EQ(Empty.UVEdges.elem_count(), 1) << "the edge index is not rebuilt";
    EXPECT_EQ(Empty.CellSize, 1.0f);

    // Rows: one position for every corner, the cell size before. Under the sanitizers these
    // must convert no infinite or NaN cell coordinate.
    const struct Row {
        comms::cVec3 p;
        float Size;
        const char *Why;
    } Rows[] = {
        {{1, 1, 1}, 1.0f, "one point"},
        {{1, 1, 1}, 0.0f, "a cell size of 0"},
        {{1e30f, -1e30f, 0}, 1e-30f, "cells far beyond int"},
        {{NAN, 0, 0}, 1.0f, "a NaN position"},
        {{INFINITY, 0, 0}, 1.0f, "an infinite position"},
    };
    for (const Row &r : Rows) {
        PolyMesh m;
        PointFaces(m, r.p, 1);
        m.CellSize = r.Size;
        m.PutFacesInCells();
        EXPECT_EQ(m.CellBoxes.elem_count(), 1) << r.Why;
        EXPECT_TRUE(std::isfinite(m.CellSize) && m.CellSize > 0) << r.Why;
    }
    PolyMesh Point;
    PointFaces(Point, comms::cVec3(3, 3, 3), 1);
    Point.CellSize = Point.GetBestCellSize(Point.Bounds);
    EXPECT_EQ(Point.CellSize, 1.0f);
    Point.PutFacesInCells();
    EXPECT_EQ(Point.CellFaces.elem_count(), 1);
}

TEST(PolyMeshCells, InvalidateFaceGeometryAddressesTheSceneMesh) {
    PMS.Clear(true);
    meshbuild::QuadGrid(PMS, 20, 20);
    PMS.CellSize = PMS.GetBestCellSize(PMS.Bounds);
    PMS.PutFacesInCells();
    PolyMesh::GeoChanged = false;
    const FaceInfo &F = PMS.Faces[5];
    const tri_DWORD Fine = Key(F.Cell[0], F.Cell[1], F.Cell[2]);
    const tri_DWORD Coarse = Key(F.Cell[0] >> 3, F.Cell[1] >> 3, F.Cell[2] >> 3);

    PolyMesh Other;
    Other.InvalidateFaceGeometry(100000, true, true);
    EXPECT_FALSE(PolyMesh::GeoChanged) << "an index beyond the scene mesh is ignored";
    Other.InvalidateFaceGeometry(5, false, false);
    EXPECT_TRUE(PolyMesh::GeoChanged);
    EXPECT_EQ(PMS.CellBoxes.get(Fine)->Valid, 0);
    EXPECT_EQ(PMS.CoarseCellBoxes.get(Coarse)->Valid, 0);
    int StillValid = 0;
    hash_context c;
    for (int i = PMS.CellBoxes.next_i(c); i >= 0; i = PMS.CellBoxes.next_i(c)) {
        StillValid += PMS.CellBoxes.elem(i)->Valid;
    }
    EXPECT_EQ(StillValid, PMS.CellBoxes.elem_count() - 1) << "only the face's own cell";
    PMS.Clear(true);
    PolyMesh::GeoChanged = false;
}

// A sphere of about a million triangles: the refined cells hold 25 +- 5 faces on average.
TEST(PolyMeshCells, MillionFaceSphereAveragesTwentyFiveFacesPerCell) {
    PolyMesh m;
    const int Rings = 500, Segments = 1000; // 2 x 499 x 1000 + 2 x 1000 triangles
    auto Pos = [&](int r, int s) {
        const double Theta = M_PI * r / Rings, Phi = 2.0 * M_PI * s / Segments;
        return comms::cVec3(float(std::sin(Theta) * std::cos(Phi)), float(std::cos(Theta)),
                            float(std::sin(Theta) * std::sin(Phi)));
    };
    std::vector<unsigned int> Grid;
    for (int r = 0; r <= Rings; r++) {
        for (int s = 0; s < Segments; s++) {
            Grid.push_back(Corner(m, unsigned(m.AddVertexPos(Pos(r, s))), 0, 0));
        }
    }
    auto At = [&](int r, int s) { return Grid[size_t(r * Segments + s % Segments)]; };
    auto Tri = [&m](unsigned int a, unsigned int b, unsigned int c) {
        const unsigned int f = unsigned(m.Faces.Count());
        for (unsigned int x : {a, b, c, a}) {
            m.AddFaceVertex(f, x);
        }
    };
    for (int r = 0; r < Rings; r++) {
        for (int s = 0; s < Segments; s++) {
            Tri(At(r, s), At(r + 1, s), At(r + 1, s + 1));
            Tri(At(r, s), At(r + 1, s + 1), At(r, s + 1));
        }
    }
    ASSERT_GT(m.Faces.Count(), 999999);
    m.CellSize = m.GetBestCellSize(m.Bounds);
    m.PutFacesInCells();
    const double Mean = double(m.Faces.Count()) / m.CellBoxes.elem_count();
    EXPECT_NEAR(Mean, 25.0, 5.0);
    EXPECT_EQ(m.CellFaces.elem_count(), m.Faces.Count());
}

TEST(PolyMeshCells, RecordsFollowFaceOrder) {
    // A bumpy grid large enough to be split among workers, checked against the rules worked out
    // here face by face: each face's cell is its corner mean over the size, boxes are the exact
    // bounds of their faces, keys are entered in the order of their first face, and the face
    // lists and UV cells (of the faces with a grid) are filled from the last face to the first.
    PolyMesh m;
    meshbuild::HeightGrid(m, 90, 80, 9.0f, 1.5f);
    for (int f = 0; f < m.Faces.Count(); f += 3) {
        meshbuild::GiveGrid(m, unsigned(f));
    }
    m.CellSize = 0.37f;
    m.ModelScale = 3.0f;
    m.PutFacesInCells();
    const int n = m.Faces.Count();
    const float Size = m.CellSize;
    ASSERT_GT(Size, 0.0f);

    std::vector<tri_DWORD> Fine, FineOrder, CoarseOrder;
    std::vector<std::pair<tri_DWORD, tri_DWORD>> Pairs;
    std::vector<AABoundBox> FineBox, CoarseBox;
    auto IndexOf = [](std::vector<tri_DWORD> &Keys, const tri_DWORD &k) {
        for (size_t i = 0; i < Keys.size(); i++) {
            if (Keys[i] == k) {
                return int(i);
            }
        }
        Keys.push_back(k);
        return -1;
    };
    auto Grow = [](std::vector<AABoundBox> &Boxes, int i, const AABoundBox &b) {
        if (i < 0) {
            Boxes.push_back(b);
            return;
        }
        for (int a = 0; a < 3; a++) {
            Boxes[size_t(i)].Min[a] = std::fmin(Boxes[size_t(i)].Min[a], b.Min[a]);
            Boxes[size_t(i)].Max[a] = std::fmax(Boxes[size_t(i)].Max[a], b.Max[a]);
        }
    };
    for (int f = 0; f < n; f++) {
        comms::cVec3 Sum(0, 0, 0);
        int k = 0;
        AABoundBox b{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
        hash_context c;
        m.FaceCorners.start_scan(unsigned(f), c);
        while (unsigned int *e = m.FaceCorners.next(c)) {
            const comms::cVec3 &p = m.Positions[int(m.Corners[int(*e)].PosIndex)].Pos;
            Sum = Sum + p;
            k++;
            const comms::cVec3 s = p * 3.0f;
            for (int a = 0; a < 3; a++) {
                b.Min[a] = std::fmin(b.Min[a], s[a]);
                b.Max[a] = std::fmax(b.Max[a], s[a]);
            }
        }
        const comms::cVec3 Mean = Sum / float(k);
        const tri_DWORD Cell = Key(int(std::floor(Mean.x / Size)), int(std::floor(Mean.y / Size)),
                                   int(std::floor(Mean.z / Size)));
        const tri_DWORD Coarse = Key(int(Cell.V1) >> 3, int(Cell.V2) >> 3, int(Cell.V3) >> 3);
        ASSERT_EQ(Key(m.Faces[f].Cell[0], m.Faces[f].Cell[1], m.Faces[f].Cell[2]), Cell) << "face " << f;
        const int Seen = IndexOf(FineOrder, Cell);
        Grow(FineBox, Seen, b);
        if (Seen < 0) {
            Pairs.push_back({Coarse, Cell});
        }
        Grow(CoarseBox, IndexOf(CoarseOrder, Coarse), b);
        Fine.push_back(Cell);
    }
    ASSERT_EQ(m.CellBoxes.elem_count(), int(FineOrder.size()));
    ASSERT_GT(FineOrder.size(), 50u);
    for (size_t i = 0; i < FineOrder.size(); i++) {
        const auto *r = m.CellBoxes.elem_rec(int(i));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->key, FineOrder[i]) << "fine cell " << i;
        EXPECT_EQ(std::memcmp(&r->value.Box, &FineBox[i], sizeof(AABoundBox)), 0) << "fine cell " << i;
        const auto *cc = m.CoarseCellCells.elem_rec(int(i));
        ASSERT_NE(cc, nullptr);
        EXPECT_EQ(cc->key, Pairs[i].first);
        EXPECT_EQ(cc->value, Pairs[i].second);
    }
    ASSERT_EQ(m.CoarseCellBoxes.elem_count(), int(CoarseOrder.size()));
    ASSERT_EQ(m.CoarseCells.elem_count(), int(CoarseOrder.size()));
    for (size_t i = 0; i < CoarseOrder.size(); i++) {
        EXPECT_EQ(m.CoarseCellBoxes.elem_rec(int(i))->key, CoarseOrder[i]);
        EXPECT_EQ(std::memcmp(&m.CoarseCellBoxes.elem_rec(int(i))->value.Box, &CoarseBox[i], sizeof(AABoundBox)), 0);
        EXPECT_EQ(m.CoarseCells.elem_rec(int(i))->key, CoarseOrder[i]);
    }
    ASSERT_EQ(m.CellFaces.elem_count(), n);
    for (int i = 0; i < n; i++) {
        const auto *r = m.CellFaces.elem_rec(i);
        EXPECT_EQ(r->value, unsigned(n - 1 - i));
        EXPECT_EQ(r->key, Fine[size_t(n - 1 - i)]);
    }
    std::vector<std::pair<bi_DWORD, unsigned int>> UVCells;
    EachUVCell(m, [&](bi_DWORD k, unsigned int f) { UVCells.push_back({k, f}); });
    ASSERT_EQ(m.UVGrid.elem_count(), int(UVCells.size()));
    ASSERT_GT(UVCells.size(), size_t(n / 3));
    for (size_t i = 0; i < UVCells.size(); i++) {
        const auto *r = m.UVGrid.elem_rec(int(i));
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->key == UVCells[i].first) << "UV cell " << i;
        EXPECT_EQ(r->value, UVCells[i].second) << "UV cell " << i;
    }
}

namespace {

// Every record's index, key and value words (by Words) and next record, and every bucket head.
template <class T, class Fn> std::vector<int64_t> TableState(T &t, const Fn &Words) {
    std::vector<int64_t> s{t.hash_size, t.elem_count()};
    for (int i = 0; i < t.elem_count(); i++) {
        const auto *r = t.elem_rec(i);
        if (r == nullptr) {
            s.push_back(-2);
            continue;
        }
        s.insert(s.end(), {r->idx, r->key.V1, r->key.V2, r->key.V3, r->link != nullptr ? r->link->idx : -1});
        Words(r->value, s);
    }
    for (int b = 0; t.table != nullptr && b < t.hash_size; b++) {
        s.push_back(t.table[b] != nullptr ? t.table[b]->idx : -1);
    }
    return s;
}

void BoxWords(const ValidAABB &v, std::vector<int64_t> &s) {
    uint32_t w[6];
    std::memcpy(w, &v.Box, sizeof w);
    s.insert(s.end(), std::begin(w), std::end(w));
    s.push_back(v.Valid);
}

} // namespace

TEST(PolyMeshCells, CellTablesOfManyRunsAreThoseOfAWalkOverTheFaces) {
    // Enough runs of faces for the boxes and lists to be entered on the workers, against a walk
    // over the faces in order: each new key appended, each face's scaled box grown into its key's.
    // The blocks of runs are joined by shares of the keys; copies of faces at the end of the list
    // bring keys back in blocks far from their first. The UV grid, filled on the workers, against
    // the walk from the last face to the first.
    struct Row {
        const char *Why;
        int nx, ny;
        float CellSize;
        int CopyEvery; // every n-th face copied at the end (0: none)
    } Rows[] = {
        {"a grid in three blocks", 150, 120, 0.2f, 0},
        {"a grid of many blocks, faces copied at the end", 300, 280, 0.12f, 3},
        {"many blocks, half the faces copied", 300, 280, 0.3f, 2},
    };
    for (const Row &Case : Rows) {
        SCOPED_TRACE(Case.Why);
        PolyMesh m;
        meshbuild::HeightGrid(m, Case.nx, Case.ny, 9.0f, 1.5f);
        const int Grid = m.Faces.Count();
        for (int f = 0; Case.CopyEvery > 0 && f < Grid; f += Case.CopyEvery) {
            meshbuild::CopyFace(m, unsigned(f), size_t(f % 4));
        }
        // Faces with a grid get UV cells.
        for (int f = 0; f < m.Faces.Count(); f += 3) {
            meshbuild::GiveGrid(m, unsigned(f));
        }
        m.CellSize = Case.CellSize;
        m.ModelScale = 3.0f;
        m.PutFacesInCells();
        // The UV grid as the walk from the last face to the first enters it.
        decltype(m.UVGrid) UV;
        UV.hash_size = m.UVGrid.hash_size;
        EachUVCell(m, [&](bi_DWORD k, unsigned int f) { UV.add_quick(k, f); });
        ASSERT_GT(UV.elem_count(), m.Faces.Count() / 3);
        const auto UVState = [](auto &t) {
            std::vector<int64_t> s{t.hash_size, t.elem_count()};
            for (int i = 0; i < t.elem_count(); i++) {
                const auto *r = t.elem_rec(i);
                s.insert(s.end(), {r->idx, r->key.V1, r->key.V2, r->value, r->link != nullptr ? r->link->idx : -1});
            }
            for (int b = 0; t.table != nullptr && b < t.hash_size; b++) {
                s.push_back(t.table[b] != nullptr ? t.table[b]->idx : -1);
            }
            return s;
        };
        EXPECT_TRUE(UVState(m.UVGrid) == UVState(UV));
        decltype(m.CellBoxes) Fine, Coarse;
        decltype(m.CoarseCellCells) Pairs;
        decltype(m.CoarseCells) CoarseList;
        Fine.hash_size = m.CellBoxes.hash_size;
        Coarse.hash_size = m.CoarseCellBoxes.hash_size;
        Pairs.hash_size = m.CoarseCellCells.hash_size;
        CoarseList.hash_size = m.CoarseCells.hash_size;
        const auto Enter = [](auto &Boxes, const tri_DWORD &k, const AABoundBox &b) {
            if (ValidAABB *v = Boxes.get(k)) {
                for (int a = 0; a < 3; a++) {
                    v->Box.Min[a] = std::fmin(v->Box.Min[a], b.Min[a]);
                    v->Box.Max[a] = std::fmax(v->Box.Max[a], b.Max[a]);
                }
                return false;
            }
            Boxes.add(k, ValidAABB{b, 1});
            return true;
        };
        for (int f = 0; f < m.Faces.Count(); f++) {
            AABoundBox b{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
            hash_context c;
            m.FaceCorners.start_scan(unsigned(f), c);
            while (unsigned int *e = m.FaceCorners.next(c)) {
                const comms::cVec3 p = m.Positions[int(m.Corners[int(*e)].PosIndex)].Pos * 3.0f;
                for (int a = 0; a < 3; a++) {
                    b.Min[a] = std::fmin(b.Min[a], p[a]);
                    b.Max[a] = std::fmax(b.Max[a], p[a]);
                }
            }
            const FaceInfo &F = m.Faces[f];
            const tri_DWORD k = Key(F.Cell[0], F.Cell[1], F.Cell[2]);
            const tri_DWORD ck = Key(F.Cell[0] >> 3, F.Cell[1] >> 3, F.Cell[2] >> 3);
            if (Enter(Fine, k, b)) {
                Pairs.add(ck, k);
            }
            if (Enter(Coarse, ck, b)) {
                CoarseList.add(ck, 1);
            }
        }
        ASSERT_GT(Fine.elem_count(), 500);
        EXPECT_TRUE(TableState(m.CellBoxes, BoxWords) == TableState(Fine, BoxWords));
        EXPECT_TRUE(TableState(m.CoarseCellBoxes, BoxWords) == TableState(Coarse, BoxWords));
        const auto KeyWords = [](const tri_DWORD &v, std::vector<int64_t> &s) { s.insert(s.end(), {v.V1, v.V2, v.V3}); };
        EXPECT_TRUE(TableState(m.CoarseCellCells, KeyWords) == TableState(Pairs, KeyWords));
        const auto Word = [](unsigned int v, std::vector<int64_t> &s) { s.push_back(v); };
        EXPECT_TRUE(TableState(m.CoarseCells, Word) == TableState(CoarseList, Word));
    }
}

TEST(PolyMeshCells, FaceListsChainAsEnteredFromTheLastFace) {
    // A mesh large enough for the lists to be filled on the workers, with faces without corners
    // among the others: every record and chain is that of entering the faces one by one.
    PolyMesh m;
    meshbuild::HeightGrid(m, 100, 60, 7.0f, 1.2f);
    for (int k = 0; k < 5; k++) {
        m.AddFaceVertex(unsigned(m.Faces.Count()), 0);
        m.FaceCorners.del(unsigned(m.Faces.Count() - 1), -1);
        meshbuild::HeightGrid(m, 10, 10, 1.0f, 0.1f);
    }
    m.CellSize = m.GetBestCellSize(m.Bounds);
    m.PutFacesInCells();
    using Lists = uni_hash<unsigned int, tri_DWORD, 1470993, 512>;
    Lists Fine, Coarse;
    Fine.hash_size = m.CellFaces.hash_size;
    Coarse.hash_size = m.CoarseCellFaces.hash_size;
    for (int f = m.Faces.Count() - 1; f >= 0; f--) {
        hash_context c;
        m.FaceCorners.start_scan(unsigned(f), c);
        if (m.FaceCorners.next(c) == nullptr) {
            continue;
        }
        const FaceInfo &F = m.Faces[f];
        Fine.add_quick(Key(F.Cell[0], F.Cell[1], F.Cell[2]), unsigned(f));
        Coarse.add_quick(Key(F.Cell[0] >> 3, F.Cell[1] >> 3, F.Cell[2] >> 3), unsigned(f));
    }
    ASSERT_GT(m.Faces.Count(), 6000);
    for (auto [Ours, Ref] : {std::pair{&m.CellFaces, &Fine}, std::pair{&m.CoarseCellFaces, &Coarse}}) {
        ASSERT_EQ(Ours->elem_count(), Ref->elem_count());
        EXPECT_EQ(Ours->elem_count(), m.Faces.Count() - 5);
        int Wrong = 0;
        for (int i = 0; i < Ref->elem_count(); i++) {
            const Lists::temp_s *a = Ours->elem_rec(i), *b = Ref->elem_rec(i);
            Wrong += a == nullptr || !(a->key == b->key) || a->value != b->value ||
                     (a->link != nullptr ? a->link->idx : -1) != (b->link != nullptr ? b->link->idx : -1);
        }
        EXPECT_EQ(Wrong, 0) << "records differing in key, value or next record";
        for (int b = 0; b < Ref->hash_size; b++) {
            Wrong += (Ours->table[b] != nullptr ? Ours->table[b]->idx : -1) !=
                     (Ref->table[b] != nullptr ? Ref->table[b]->idx : -1);
        }
        EXPECT_EQ(Wrong, 0) << "bucket heads";
    }
}

namespace {

float FromBits(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

uint32_t BitsOf(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// The old cell coordinate: the library's floor, clamped.
int32_t LibraryCellCoord(float v) {
    constexpr float Limit = 1073741824.0f;
    const float f = std::floor(v);
    if (!(f > -Limit)) {
        return -int32_t(Limit);
    }
    return f < Limit ? int32_t(f) : int32_t(Limit);
}

} // namespace

// The cells' min, max and floor without library calls answer the library's bits: every pair of
// awkward values (zeros of both signs, equal values, subnormals, the largest, infinities, quiet
// and signalling NaNs of both signs) and a spread of bit patterns; the floor also at the 2^30
// limits, around 2^23 where floats stop having fractions, and between negative integers.
TEST(PolyMeshCells, CellMathAnswersTheLibrarysBits) {
    std::vector<float> v = {0.0f,         -0.0f,       1.0f,          -1.0f,       2.5f,       -2.5f,
                            1e-45f,       -1e-45f,     1e-38f,        FLT_MAX,     -FLT_MAX,   INFINITY,
                            -INFINITY,    NAN,         -NAN,          FromBits(0x7fa00000u), FromBits(0xffa00001u),
                            1073741824.0f, -1073741824.0f, 1073741760.0f, -1073741760.0f, 2147483648.0f,
                            -2147483648.0f, 8388607.5f, -8388607.5f,  8388608.0f,  -8388609.0f, -0.5f,
                            0.5f,         -3.0f,       -2.9999998f,   0.99999994f, -0.99999994f};
    uint32_t w = 12345;
    for (int i = 0; i < 4000; i++) {
        w = w * 1664525u + 1013904223u;
        v.push_back(FromBits(w));
    }
    for (float a : v) {
        ASSERT_EQ(CellCoord(a), LibraryCellCoord(a)) << BitsOf(a);
    }
    // Which of +0 and -0 the library answers for the two is its own choice, made by a call of
    // its own in CellMin too; a compiler that expands the call may choose otherwise at each
    // place, so for two zeros only the value is compared.
    const auto Same = [](float Ours, float Library, float a, float b) {
        return a == 0.0f && b == 0.0f ? Ours == 0.0f && Library == 0.0f : BitsOf(Ours) == BitsOf(Library);
    };
    for (size_t i = 0; i < 60; i++) {
        for (size_t j = 0; j < v.size(); j += (j < 60 ? 1 : 37)) {
            const float a = v[i], b = v[j];
            ASSERT_TRUE(Same(CellMin(a, b), std::fmin(a, b), a, b)) << BitsOf(a) << " " << BitsOf(b);
            ASSERT_TRUE(Same(CellMin(b, a), std::fmin(b, a), a, b)) << BitsOf(b) << " " << BitsOf(a);
            ASSERT_TRUE(Same(CellMax(a, b), std::fmax(a, b), a, b)) << BitsOf(a) << " " << BitsOf(b);
            ASSERT_TRUE(Same(CellMax(b, a), std::fmax(b, a), a, b)) << BitsOf(b) << " " << BitsOf(a);
        }
    }
}
