// The tables the point collection and the region picks fill while they collect faces: the
// vertices taken, the edges of the collected faces with their faces, and the vertices that are
// inside. An edge that is not shared by exactly two collected faces is on the border, and its
// two vertices are not inside. Internal to the stroke applicator; main thread only.
#pragma once

#include "app/core/uni_hash.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/SurfaceModificator.h"

#include <algorithm>
#include <cmath>

namespace picktables {

// The corner-list entries of face f: closed, the first corner again at the end. From the held
// lists when the mesh holds them: the table's chains cost a cache miss per record.
inline void FaceEntries(PolyMesh &m, unsigned int f, DynArray<unsigned int> &Out) {
    Out.Clear();
    FaceScan<PolyMesh> c(m, f);
    while (const unsigned int *e = c.next()) {
        Out.Add(*e);
    }
}

// Whether the corner and what it points at lie in the mesh's arrays.
inline bool CornerValid(const PolyMesh &m, unsigned int Corner) {
    if (Corner >= unsigned(m.Corners.Count())) {
        return false;
    }
    const VertexUV &c = m.Corners[int(Corner)];
    return c.PosIndex < unsigned(m.Positions.Count()) && c.NormalIndex < unsigned(m.Normals.Count());
}

inline bi_DWORD EdgeKey(unsigned int a, unsigned int b) { return a < b ? bi_DWORD{a, b} : bi_DWORD{b, a}; }

// The three tables of one collection. Buckets: set before the first insertion.
template <int N, int EB> struct Tables {
    uni_hash<unsigned int, unsigned int, N, 512> Taken;
    uni_hash<unsigned int, bi_DWORD, N, EB> Edges;
    uni_hash<unsigned int, unsigned int, N, 512> Inside;

    // Empties the tables; their storage is kept while the bucket count stays.
    void Reset(int Buckets) {
        Buckets = Buckets > 0 ? Buckets : 1;
        if (Taken.hash_size == Buckets) {
            Taken.fast_reset();
            Edges.fast_reset();
            Inside.fast_reset();
            return;
        }
        Taken.reset();
        Edges.reset();
        Inside.reset();
        Taken.hash_size = Edges.hash_size = Inside.hash_size = Buckets;
    }

    // Takes face f whole: its new vertices into NearVerts (current position times the world
    // scale, current normal) and the inside table, its edges into the edge table, the face
    // into NearFaces when it has a corner. Entries 2 to n + 1 of the closed list are its corners once each.
    void TakeFace(PolyMesh &m, unsigned int f, DynArray<unsigned int> &Entries) {
        FaceEntries(m, f, Entries);
        for (int k = 1; k < Entries.Count(); k++) {
            const unsigned int c = Entries[k];
            if (!CornerValid(m, c)) {
                continue;
            }
            const VertexUV &uv = m.Corners[int(c)];
            const unsigned int v = uv.PosIndex;
            if (Taken.get(v) == nullptr) {
                Taken.add(v, v);
                Inside.add(v, v);
                SurfaceModificator::NearVerts.Add(PickedVertInfo{v, c, uv.NormalIndex,
                                                                 m.Positions[int(v)].Pos * m.ModelScale,
                                                                 m.Normals[int(uv.NormalIndex)], 0.0f});
            }
            const unsigned int Prev = Entries[k - 1];
            if (CornerValid(m, Prev)) {
                Edges.add_uniq(EdgeKey(m.Corners[int(Prev)].PosIndex, v), f);
            }
        }
        if (Entries.Count() > 1) {
            SurfaceModificator::NearFaces.Add(int(f));
        }
    }

    // Border vertices leave the inside table; InsideVerts := the rest, in table order.
    void Finish() {
        hash_context c;
        while (auto *r = Edges.next_key(c)) {
            if (Edges.size(r->key) != 2) {
                Inside.del(r->key.V1, -1);
                Inside.del(r->key.V2, -1);
            }
        }
        hash_context i;
        while (const unsigned int *v = Inside.next(i)) {
            SurfaceModificator::InsideVerts.Add(*v);
        }
    }
};

// Calls Fn(f, F) for every face listed in the texture-space grid cells of columns u0 to u1 and
// rows v0 to v1 (cell numbers, u0 and v0 rounded down), row by row, whose UV set is Set. Cell
// (i, j) is looked up as (i mod 64, j mod 64): the window wraps, and at most 64 cells per axis
// are walked since 64 cover the texture once. The faces carrying a visit mark are the caller's
// to skip.
template <class Fn> void EachGridFace(PolyMesh &m, double u0, double u1, double v0, double v1, int Set, Fn &&Visit) {
    if (!std::isfinite(u0) || !std::isfinite(u1) || !std::isfinite(v0) || !std::isfinite(v1)) {
        return;
    }
    const double i0 = std::floor(u0), j0 = std::floor(v0);
    const double i1 = std::min(std::floor(u1), i0 + 63.0), j1 = std::min(std::floor(v1), j0 + 63.0);
    for (double j = j0; j <= j1; j++) {
        for (double i = i0; i <= i1; i++) {
            const bi_DWORD Cell{uint32_t(int64_t(i)) & 63u, uint32_t(int64_t(j)) & 63u};
            hash_context c;
            m.UVGrid.start_scan(Cell, c);
            while (const unsigned int *pf = m.UVGrid.next(c)) {
                if (*pf < unsigned(m.Faces.Count()) && m.Faces[int(*pf)].UVSetIndex == Set) {
                    Visit(*pf, m.Faces[int(*pf)]);
                }
            }
        }
    }
}

// Clears the visit marks of NearFaces.
inline void ClearMarks(PolyMesh &m) {
    for (int i = 0; i < SurfaceModificator::NearFaces.Count(); i++) {
        m.Faces[SurfaceModificator::NearFaces[i]].TempMark = 0;
    }
}

inline void ClearLists() {
    SurfaceModificator::NearVerts.Clear();
    SurfaceModificator::InsideVerts.Clear();
    SurfaceModificator::NearFaces.Clear();
}

// Closed boxes meet on all three axes.
inline bool BoxesMeet(const AABoundBox &a, const AABoundBox &b) {
    return a.Min.x <= b.Max.x && b.Min.x <= a.Max.x && a.Min.y <= b.Max.y && b.Min.y <= a.Max.y &&
           a.Min.z <= b.Max.z && b.Min.z <= a.Max.z;
}

} // namespace picktables
