// A digest of everything a triangulation context holds after welding, the vertex-key hash's
// records, chains and free list included: equal digests mean the same welded mesh, numbered
// and stored the same way. For the weld tests and the weld benchmark.
#pragma once

#include "app/MC/voxel/TriangulationContext.h"

#include <cstddef>
#include <cstdint>

struct Fnv64 {
    uint64_t h = 14695981039346656037ull;

    void Bytes(const void *p, size_t n) {
        const unsigned char *b = static_cast<const unsigned char *>(p);
        for (size_t i = 0; i < n; i++) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    template <class T> void Add(const T &v) { Bytes(&v, sizeof(T)); }
};

// Records by index (in use or free; key, value and the next record of the chain of those in
// use), every bucket's head and the free stack from its bottom.
template <class V, class K, int N, int B> void AddHashState(Fnv64 &f, uni_hash<V, K, N, B> &h) {
    auto Number = [](const typename uni_hash<V, K, N, B>::temp_s *r) { return r != nullptr ? r->idx : -1; };
    f.Add(h.hash_size);
    f.Add(h.table != nullptr);
    f.Add(h.blocks.Count());
    for (int b = 0; b < h.blocks.Count(); b++) {
        for (int s = 0; s < B; s++) {
            const auto &r = h.blocks[b][s];
            f.Add(r.idx);
            if (r.idx >= 0) {
                f.Add(r.key);
                f.Add(r.value);
                f.Add(Number(r.link));
            }
        }
    }
    for (int i = 0; h.table != nullptr && i < h.hash_size; i++) {
        f.Add(Number(h.table[i]));
    }
    f.Add(h.free_recs.Count());
    for (int i = 0; i < h.free_recs.Count(); i++) {
        f.Add(h.free_recs[i]->idx);
    }
}

// Without Positions only the numbering is hashed (the points' bits depend on the meshing's
// floating-point arithmetic).
inline uint64_t ContextDigest(TriangulationContext &tc, bool Positions = true) {
    Fnv64 f;
    f.Add(tc.Points.Count());
    if (Positions && tc.Points.Count() > 0) {
        f.Bytes(tc.Points.ToPtr(), sizeof(comms::cVec3) * size_t(tc.Points.Count()));
    }
    f.Add(tc.Tris.Count());
    if (tc.Tris.Count() > 0) {
        f.Bytes(tc.Tris.ToPtr(), sizeof(int) * size_t(tc.Tris.Count()));
    }
    f.Add(tc.ClusterIds.Count());
    if (tc.ClusterIds.Count() > 0) {
        f.Bytes(tc.ClusterIds.ToPtr(), sizeof(int) * size_t(tc.ClusterIds.Count()));
    }
    AddHashState(f, tc.EdgeVerts);
    return f.h;
}
