// What the sculpt pool's sources share: reading a face's own corners, and the small vector
// helpers. Main thread only (a reader is one caller's scratch).
#pragma once

#include "app/core/DynArray.h"
#include "app/core/uni_hash_keys.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cVec3.h"

namespace sculptfaces {

// The corner lists of the mesh a pool last entered, read once by Enter: a brush step or a
// transform over hundreds of thousands of faces would otherwise walk the hashed table for each.
// They answer only while the mesh has the face and corner-record counts they were read at, the
// same counts the pool itself is valid for; otherwise the table is read.
void ReadLists(PolyMesh &Mesh);
void DropLists();
// Face f's corners without the closing repeat and their number; -1 when the lists do not
// answer for the mesh as it is.
int ListedCorners(const PolyMesh &Mesh, unsigned int Face, const unsigned int *&Corners);

// A face's corners without the closing repeat: a triangle has 3, a quad 4.
struct Corners {
    DynArray<unsigned int> List;
    const unsigned int *c = nullptr;
    // Reads the face's corners; their number m.
    int Read(PolyMesh &Mesh, unsigned int Face) {
        const int k = ListedCorners(Mesh, Face, c);
        if (k >= 0) {
            return k;
        }
        List.Clear();
        const int n = Mesh.GetFaceVerts(Face, List);
        c = n > 0 ? &List[0] : nullptr;
        return n;
    }
    unsigned int Corner(int i) const { return c[i]; }
    unsigned int Vertex(PolyMesh &Mesh, int i) const { return Mesh.Corners[int(c[i])].PosIndex; }
    unsigned int Normal(PolyMesh &Mesh, int i) const { return Mesh.Corners[int(c[i])].NormalIndex; }
};

// Spreads a table over more buckets once its chains grow long: the tables start at a fixed
// bucket count, and a step over a large part of a big mesh would otherwise walk chains of
// hundreds of entries at every lookup.
template <class Table> void KeepChainsShort(Table &t) {
    const int n = t.elem_count();
    if (n > 2 * t.hash_size && n < (1 << 28)) {
        t.rehash(4 * n + 1);
    }
}

inline DWORDS2 EdgeKey(unsigned int a, unsigned int b) { return a < b ? DWORDS2{a, b} : DWORDS2{b, a}; }

// Component-wise product.
inline comms::cVec3 Mul(const comms::cVec3 &a, const comms::cVec3 &b) {
    return comms::cVec3(a.x * b.x, a.y * b.y, a.z * b.z);
}

} // namespace sculptfaces
