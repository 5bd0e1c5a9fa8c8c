#include "MeshBuild.h"
#include "MeshStateDigest.h"
#include "app/paintmesh/DivideFaces.h"
#include "app/paintmesh/PolyMesh.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

void Normals(PolyMesh &m) {
    while (m.Normals.Count() < m.Positions.Count()) {
        m.AddVertexN(comms::cVec3(0.1f * float(m.Normals.Count() % 5), 0.3f, 1.0f));
    }
}

// A bumpy grid; Buckets > 0 spreads the corner table over that few buckets, so that each chain
// holds the records of many faces.
void Grid(PolyMesh &m, int n, int Buckets) {
    meshbuild::HeightGrid(m, n, n, 5.0f, 0.3f);
    Normals(m);
    if (Buckets > 0) {
        m.FaceCorners.rehash(Buckets);
    }
}

// Triangles, a pentagon and quads whose lists were entered interleaved (so a key's records are
// not together in its chain), an empty face, and faces sharing edges with the grid.
void Mixed(PolyMesh &m) {
    Grid(m, 30, 401);
    const int n = 30;
    auto At = [&](int i, int j) { return unsigned(j * (n + 1) + i); };
    const unsigned int Base = unsigned(m.Positions.Count());
    for (int i = 0; i <= n; i++) {
        m.AddVertexPos(comms::cVec3(0.1f * float(i), 5.4f, 0.2f));
        meshbuild::Corner(m, Base + unsigned(i), float(i) / float(n), 1.1f);
    }
    Normals(m);
    const unsigned int C0 = unsigned(m.Corners.Count()) - unsigned(n + 1);
    for (int i = 0; i + 1 < n; i += 2) {
        meshbuild::Face(m, {At(i, n), At(i + 1, n), C0 + unsigned(i)});
        meshbuild::Face(m, {At(i + 1, n), C0 + unsigned(i + 1), C0 + unsigned(i)});
    }
    meshbuild::Face(m, {At(n - 1, n), At(n, n), C0 + unsigned(n), C0 + unsigned(n - 1), C0 + unsigned(n - 2)});
    // Two quads over new positions, their lists entered one corner of each in turn.
    const unsigned int P = unsigned(m.Positions.Count());
    for (int k = 0; k < 8; k++) {
        m.AddVertexPos(comms::cVec3(float(k), -1.0f - float(k % 2), 0.0f));
        meshbuild::Corner(m, P + unsigned(k), 0.1f * float(k), 0.0f);
    }
    Normals(m);
    const unsigned int Q = unsigned(m.Corners.Count()) - 8;
    const unsigned int f = unsigned(m.Faces.Count()), g = f + 1;
    const unsigned int A[5] = {Q, Q + 1, Q + 3, Q + 2, Q}, B[5] = {Q + 4, Q + 5, Q + 7, Q + 6, Q + 4};
    for (int k = 0; k < 5; k++) {
        m.AddFaceVertex(f, A[k]);
        m.AddFaceVertex(g, B[k]);
    }
    m.FinalizeFace(f);
    m.FinalizeFace(g);
    // A face with no list.
    m.AddFaceVertex(unsigned(m.Faces.Count()), Q);
    m.FaceCorners.del(unsigned(m.Faces.Count() - 1), -1);
    // A face of one corner only, which the division deletes; a face on positions of a later
    // level, which it leaves alone; a record of a key far past the faces.
    meshbuild::Face(m, {Q + 1, Q + 1, Q + 1});
    const unsigned int R = unsigned(m.Positions.Count());
    for (int k = 0; k < 4; k++) {
        m.AddVertexPos(comms::cVec3(float(k % 2), 7.0f + float(k / 2), 0.0f));
        m.Positions[int(R) + k].SubdLevel = 3;
        meshbuild::Corner(m, R + unsigned(k), 0.0f, 0.0f);
    }
    Normals(m);
    const unsigned int S = unsigned(m.Corners.Count()) - 4;
    meshbuild::Face(m, {S, S + 1, S + 3, S + 2});
    m.FaceCorners.add(5000000u, 3);
}

// Gives face f's list the corners Swap(c) instead of c, the list entered again in order; the
// edge entries stay, as they follow positions.
void SwapCorners(PolyMesh &m, unsigned int f, const std::function<unsigned int(unsigned int)> &Swap) {
    std::vector<unsigned int> c;
    hash_context h;
    m.FaceCorners.start_scan(f, h);
    while (const unsigned int *e = m.FaceCorners.next(h)) {
        c.push_back(Swap(*e));
    }
    m.FaceCorners.del(f, -1);
    for (unsigned int e : c) {
        m.FaceCorners.add(f, e);
    }
}

// A grid with an open border, a texture seam down one column of positions (the faces right of
// it have corners of their own there), a normal seam along one row (the faces above it have
// corners with normals of their own there, the two seams crossing in one face), and triangles
// and a pentagon along its far side: the splits of seam edges make a corner, and a normal, for
// each side.
void Seams(PolyMesh &m) {
    const int n = 40;
    Grid(m, n, 211);
    auto At = [&](int i, int j) { return unsigned(j * (n + 1) + i); };
    const unsigned int Grid0 = unsigned(m.Corners.Count());
    const unsigned int Base = unsigned(m.Positions.Count());
    for (int i = 0; i <= n; i++) {
        m.AddVertexPos(comms::cVec3(0.125f * float(i), 5.5f, 0.1f));
        meshbuild::Corner(m, Base + unsigned(i), float(i) / float(n), 1.1f);
    }
    Normals(m);
    const unsigned int C0 = unsigned(m.Corners.Count()) - unsigned(n + 1);
    for (int i = 0; i + 2 < n; i += 2) {
        meshbuild::Face(m, {At(i, n), At(i + 1, n), C0 + unsigned(i)});
        meshbuild::Face(m, {At(i + 1, n), C0 + unsigned(i + 1), C0 + unsigned(i)});
    }
    meshbuild::Face(m, {At(n - 2, n), At(n - 1, n), At(n, n), C0 + unsigned(n), C0 + unsigned(n - 2)});
    std::vector<unsigned int> Uv;
    for (int j = 0; j <= n; j++) {
        Uv.push_back(meshbuild::Corner(m, At(20, j), 0.93f, float(j) / float(n)));
    }
    for (int j = 0; j < n; j++) {
        SwapCorners(m, unsigned(j * n + 20), [&](unsigned int c) {
            return c < Grid0 && c % unsigned(n + 1) == 20 ? Uv[c / unsigned(n + 1)] : c;
        });
    }
    for (int i = 0; i < n; i++) {
        SwapCorners(m, unsigned(10 * n + i), [&](unsigned int c) {
            const unsigned int p = m.Corners[int(c)].PosIndex;
            if (p >= Base || p / unsigned(n + 1) != 10) {
                return c;
            }
            VertexUV v = m.Corners[int(c)];
            v.NormalIndex = unsigned(m.AddVertexN(comms::cVec3(0.2f, -0.4f, 1.0f + 0.01f * float(p % 13))));
            return unsigned(m.AddVertexUV(&v));
        });
    }
}

// A grid, and a record already filed under the key that a new face of the level's last division
// takes: by then other faces' records follow it in its chain.
void KeyInUse(PolyMesh &m) {
    Grid(m, 30, 61);
    m.FaceCorners.add(unsigned(4 * m.Faces.Count() - 2), 0);
}

// A face of 1,500 corners among a few quads: its division makes more new faces than the room
// taken for the level's keys.
void ManySided(PolyMesh &m) {
    Grid(m, 3, 7);
    const unsigned int P = unsigned(m.Positions.Count());
    std::vector<unsigned int> c;
    for (int k = 0; k < 1500; k++) {
        const float a = 6.2831853f * float(k) / 1500.0f;
        m.AddVertexPos(comms::cVec3(9.0f + std::cos(a), std::sin(a), 0.0f));
        c.push_back(meshbuild::Corner(m, P + unsigned(k), 0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)));
    }
    Normals(m);
    const unsigned int f = unsigned(m.Faces.Count());
    for (unsigned int e : c) {
        m.AddFaceVertex(f, e);
    }
    m.AddFaceVertex(f, c[0]);
    m.FinalizeFace(f);
}

void Kinds0(PolyMesh &m, comms::cList<unsigned char> &Kinds) {
    Kinds.Clear();
    Kinds.Add(0, m.Positions.Count());
}

} // namespace

// Dividing every face together leaves what DivideFace face by face leaves, down to the corner
// table's bucket count, chains, record indices and free records (the whole-mesh digest).
TEST(DivideFaces, EveryFaceTogetherEqualsFaceByFace) {
    struct Case {
        const char *Name;
        std::function<void(PolyMesh &)> Build;
        int Levels;
    };
    const Case Cases[] = {
        {"grid, long chains, two levels", [](PolyMesh &m) { Grid(m, 50, 1009); }, 2},
        {"grid, stored bucket count", [](PolyMesh &m) { Grid(m, 40, 0); }, 1},
        {"triangles, pentagon, interleaved lists, empty face", Mixed, 2},
        {"texture and normal seams, open border, triangles, pentagon", Seams, 2},
        {"a new face's key already in use", KeyInUse, 1},
        {"more new faces than room for keys", ManySided, 1},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        PolyMesh Old, New;
        c.Build(Old);
        c.Build(New);
        for (int l = 0; l < c.Levels; l++) {
            comms::cList<unsigned char> KOld, KNew;
            Kinds0(Old, KOld);
            Kinds0(New, KNew);
            const int F = Old.Faces.Count();
            for (int f = 0; f < F; f++) {
                Old.DivideFace(unsigned(f), false, KOld, false);
            }
            std::vector<int> Seen;
            DivideEveryFace(
                New, KNew, [](void *s, int f) { static_cast<std::vector<int> *>(s)->push_back(f); }, &Seen, 0);
            ASSERT_EQ(int(Seen.size()), F);
            for (int f = 0; f < F; f++) {
                ASSERT_EQ(Seen[size_t(f)], f);
            }
            ASSERT_EQ(New.FaceCorners.hash_size, Old.FaceCorners.hash_size);
            ASSERT_EQ(KNew.Count(), KOld.Count());
            for (int i = 0; i < KOld.Count(); i++) {
                ASSERT_EQ(KNew[i], KOld[i]) << i;
            }
            ASSERT_EQ(meshdigest::Of(New), meshdigest::Of(Old)) << "level " << l + 1;
        }
    }
}
