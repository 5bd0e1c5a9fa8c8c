// A whole level divided in one step must leave the mesh exactly as dividing its faces one by
// one does: every array, and every record, chain and free record of the face and edge tables.
#include "app/paintmesh/PolyMesh.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/paintmesh/OsdReference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using comms::cVec3;

namespace {

template <class T> void Bytes(std::vector<unsigned char> &Out, const T &v) {
    const auto *p = reinterpret_cast<const unsigned char *>(&v);
    Out.insert(Out.end(), p, p + sizeof(T));
}

// Everything a later operation can see of a table: which records are in use and what they
// hold, each bucket's chain, and the free records in the order they will be taken.
template <class Table> std::vector<unsigned char> TableState(Table &t) {
    std::vector<unsigned char> s;
    // The scan covers every slot of every block, 512 records each, used or not. The total is
    // written first, so two tables with different block counts never compare equal.
    const int Records = t.blocks.Count() * 512;
    Bytes(s, Records);
    for (int i = 0; i < Records; i++) {
        auto *r = t.elem_rec(i);
        // The in-use flag is written for empty slots as well, so a record that sits at another
        // index changes the bytes even when its key and value are the same.
        Bytes(s, r != nullptr);
        if (r != nullptr) {
            Bytes(s, r->key);
            Bytes(s, r->value);
        }
    }
    if (t.table != nullptr) {
        for (int b = 0; b < t.hash_size; b++) {
            if (t.table[b] == nullptr) {
                continue;
            }
            // Empty buckets are skipped, so each chain needs its bucket number in front and -1
            // behind it to stay unambiguous. Bucket 5 holding records 7 and 2 is written as 5, 7,
            // 2, -1.
            Bytes(s, b);
            for (auto *r = t.table[b]; r != nullptr; r = r->link) {
                Bytes(s, r->idx);
            }
            Bytes(s, -1);
        }
    }
    // Order matters here: two tables with the same free records in another order would give the
    // next added entries different indices.
    for (int i = 0; i < t.free_recs.Count(); i++) {
        Bytes(s, t.free_recs[i]->idx);
    }
    return s;
}

struct MeshState {
    std::vector<unsigned char> Positions, Normals, Corners, Faces, Weights, Kinds, Bounds, FaceCorners, EdgeFaces;
};

// Kinds belongs to the state because dividing extends it along with Positions. Each array gets its
// own byte string, so a mismatch can be told apart by array.
MeshState StateOf(PolyMesh &m, comms::cList<unsigned char> &Kinds) {
    MeshState s;
    for (int i = 0; i < m.Positions.Count(); i++) {
        const VertexPos &p = m.Positions[i];
        Bytes(s.Positions, p.Pos);
        Bytes(s.Positions, p.Weight);
        Bytes(s.Positions, p.Mark);
        Bytes(s.Positions, p.SubdLevel);
        Bytes(s.Positions, p.Dirty);
    }
    for (int i = 0; i < m.Normals.Count(); i++) {
        Bytes(s.Normals, m.Normals[i]);
    }
    for (int i = 0; i < m.Corners.Count(); i++) {
        Bytes(s.Corners, m.Corners[i]);
    }
    for (int i = 0; i < m.Faces.Count(); i++) {
        const FaceInfo &f = m.Faces[i];
        // Fields are widened to int and added one by one, so padding inside FaceInfo plays no
        // part. Layers is compared by its count only.
        for (auto v : {int(f.ResLevel), int(f.UVSeamMask), int(f.Freeze), f.Neighbours[0], f.Neighbours[1],
                       f.Neighbours[2], f.Neighbours[3], int(f.MtlIndex), int(f.ObjIndex), int(f.TempMark),
                       int(f.RTIndex), int(f.UVSetIndex), int(f.GridW), int(f.GridH), int(f.Visible),
                       int(f.Editable), int(f.CellFlag), int(f.MarkX), int(f.MarkY), f.Cell[0], f.Cell[1],
                       f.Cell[2], f.Layers.Count()}) {
            Bytes(s.Faces, v);
        }
        Bytes(s.Faces, f.ProjScalar);
        // Two meshes hold different addresses, so the pointers can't be compared themselves; a
        // single flag records whether all three are null.
        Bytes(s.Faces, f.Points == nullptr && f.TexelList == nullptr && f.Backup == nullptr);
    }
    for (int i = 0; i < m.SubdWeightList.Count(); i++) {
        Bytes(s.Weights, m.SubdWeightList[i]);
    }
    for (int i = 0; i < Kinds.Count(); i++) {
        Bytes(s.Kinds, Kinds[i]);
    }
    Bytes(s.Bounds, m.Bounds.Min);
    Bytes(s.Bounds, m.Bounds.Max);
    s.FaceCorners = TableState(m.FaceCorners);
    s.EdgeFaces = TableState(m.EdgeFaces);
    return s;
}

// Uses EXPECT and not ASSERT, so one run reports every array that differs. EXPECT_TRUE on the
// comparison keeps gtest from printing the byte vectors.
void ExpectSame(const MeshState &a, const MeshState &b) {
    EXPECT_TRUE(a.Positions == b.Positions);
    EXPECT_TRUE(a.Normals == b.Normals);
    EXPECT_TRUE(a.Corners == b.Corners);
    EXPECT_TRUE(a.Faces == b.Faces);
    EXPECT_TRUE(a.Weights == b.Weights);
    EXPECT_TRUE(a.Kinds == b.Kinds);
    EXPECT_TRUE(a.Bounds == b.Bounds);
    EXPECT_TRUE(a.FaceCorners == b.FaceCorners);
    EXPECT_TRUE(a.EdgeFaces == b.EdgeFaces);
}

// Gives every present position kind 0, an old vertex. It has to run before each level, since the
// edge points and centres made by the last level are old vertices for the next one.
void FreshKinds(PolyMesh &m, comms::cList<unsigned char> &Kinds) {
    Kinds.Free();
    Kinds.SetCount(m.Positions.Count(), 0);
}

// Quads, two triangles and a pentagon with open borders all round; a UV seam between the first
// two quads, split normals and another material on the last quad, one face hidden, and a
// position no face uses.
void Mixed(PolyMesh &m) {
    // Positions 8 and 13 end up in no face. The edge {0, 13} used further down relies on that.
    const cVec3 P[] = {{0, 0, 0},   {1, 0, 0},      {2, 0, 0}, {3, 0, 0.5f}, {0, 1, 0},
                       {1, 1, 0.2f}, {2, 1, 0},     {3, 1, 0}, {0, 2, 0},    {1, 2, 0},
                       {2, 2, 0.3f}, {1.5f, 3, 0}, {2.5f, 2.5f, -0.1f}, {9, 9, 9}};
    for (const cVec3 &p : P) {
        // Position, normal and corner are added together to an empty mesh, so index k means the
        // same point in all three arrays and the faces below can use position numbers as corners.
        m.AddVertexPos(p);
        m.AddVertexN(cVec3(p.x * 0.1f, p.y * 0.1f, 1.0f));
        meshbuild::Corner(m, unsigned(m.Positions.Count() - 1), p.x / 3.0f, p.y / 3.0f);
    }
    meshbuild::Face(m, {0, 1, 5, 4});
    // Second corners on positions 1 and 5 with other UVs: the side 1-5 is shared by position but
    // not by corner, which makes the seam.
    const unsigned int s1 = meshbuild::Corner(m, 1, 0.9f, 0.1f), s5 = meshbuild::Corner(m, 5, 0.9f, 0.6f);
    meshbuild::Face(m, {s1, 2, 6, s5});
    meshbuild::Face(m, {2, 3, 7});
    const unsigned int Hidden = meshbuild::Face(m, {2, 7, 6});
    m.Faces[int(Hidden)].Visible = 0;
    meshbuild::Face(m, {4, 5, 6, 10, 9});
    unsigned int g[4];
    const unsigned int gp[4] = {9, 10, 12, 11};
    for (int k = 0; k < 4; k++) {
        g[k] = meshbuild::Corner(m, gp[k], 0.5f + 0.1f * float(k), 0.8f);
        // The side 9-10 is shared with the pentagon, but these corners carry normals of their own,
        // so the normals are split along it.
        m.Corners[int(g[k])].NormalIndex = unsigned(m.AddVertexN(cVec3(0, 1, 1)));
    }
    const unsigned int Last = meshbuild::Face(m, {g[0], g[1], g[2], g[3]});
    m.Faces[int(Last)].MtlIndex = 3;
    m.Faces[int(Last)].ObjIndex = 2;
}

// A closed mesh of 96 quads without borders, in contrast to Mixed; three levels take it to 6144
// faces.
void SmallTorus(PolyMesh &m) { osdref::Build(m, osdref::Torus(12, 8)); }

} // namespace

// Two identical meshes go through three levels, one by DivideFace and one by DivideLevelAtOnce,
// and are compared after each division. Both are then smoothed alike, so the next level starts
// from moved points.
TEST(SubdivisionLevel, AtOnceEqualsFaceByFace) {
    struct Row {
        const char *Name;
        std::function<void(PolyMesh &)> Make;
        bool keepVisibility;
        bool Smooth; // Catmull-Clark between the levels
    };
    const Row Rows[] = {
        {"mixed mesh", Mixed, false, false},
        {"mixed mesh, visibility kept, smoothed", Mixed, true, true},
        {"torus", SmallTorus, false, true},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        PolyMesh a, b;
        r.Make(a);
        r.Make(b);
        comms::cList<unsigned char> KindsA, KindsB;
        for (int Level = 0; Level < 3; Level++) {
            SCOPED_TRACE(Level);
            FreshKinds(a, KindsA);
            FreshKinds(b, KindsB);
            // The count is taken before the loop because DivideFace appends sub-faces to the same
            // array; reading it live would divide the new faces again within the level.
            const int F = a.Faces.Count();
            for (int f = 0; f < F; f++) {
                a.DivideFace(unsigned(f), false, KindsA, r.keepVisibility);
            }
            // A refusal leaves b undivided, so nothing after it could be compared; ASSERT ends the
            // test there.
            ASSERT_TRUE(b.DivideLevelAtOnce(KindsB, r.keepVisibility));
            ExpectSame(StateOf(a, KindsA), StateOf(b, KindsB));
            if (r.Smooth) {
                a.ApplyCatmullClark(0, KindsA, false);
                b.ApplyCatmullClark(0, KindsB, false);
            }
        }
    }
}

// Each row breaks one condition of a fresh Mixed mesh. The call must return false and must not
// have changed a byte before refusing.
TEST(SubdivisionLevel, MeshesItCannotTakeAreLeftAsTheyWere) {
    struct Row {
        const char *Name;
        std::function<void(PolyMesh &)> Spoil;
    };
    const Row Rows[] = {
        {"no faces", [](PolyMesh &m) { m.FaceCorners.reset(); m.EdgeFaces.reset(); m.Faces.Clear(); }},
        {"a level half done", [](PolyMesh &m) {
             // This list serves only the single division and is dropped; the one under test is
             // sized afterwards for the positions that division added.
             comms::cList<unsigned char> k;
             k.SetCount(m.Positions.Count(), 0);
             m.DivideFace(0, false, k, false);
         }},
        {"an edge entry of no face", [](PolyMesh &m) { m.EdgeFaces.add(DWORDS2{0, 13}, 1); }},
        {"an edge entry missing", [](PolyMesh &m) { m.EdgeFaces.del_elm(DWORDS2{1, 2}, 1); }},
        {"a face entry of no face", [](PolyMesh &m) { m.FaceCorners.add(500, 3); }},
        {"an open corner list", [](PolyMesh &m) { m.FaceCorners.del(2, 3); }},
        {"a face over one edge twice", [](PolyMesh &m) {
             // Face lists are closed by repeating the first corner, so these five entries are four
             // sides, all of them over the edge 0-1.
             const unsigned int f = unsigned(m.Faces.Count());
             for (unsigned int c : {0u, 1u, 0u, 1u, 0u}) {
                 m.AddFaceVertex(f, c);
             }
             m.FinalizeFace(f);
         }},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        PolyMesh m;
        Mixed(m);
        r.Spoil(m);
        comms::cList<unsigned char> Kinds;
        FreshKinds(m, Kinds);
        // Taken after Spoil, so the comparison is with the damaged mesh and not with Mixed.
        const MeshState Before = StateOf(m, Kinds);
        EXPECT_FALSE(m.DivideLevelAtOnce(Kinds, false));
        ExpectSame(Before, StateOf(m, Kinds));
    }
}
