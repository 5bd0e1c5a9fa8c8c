// The closing step of every editing batch, and the compaction of the face array.
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"

#include <algorithm>
#include <vector>

using comms::cVec3;
using meshwalk::EdgeKey;

// Compacts the face array; with 1024 free slots or fewer nothing moves and all indices stay valid.
// Survivors slide down in order, so of faces 0, 1 and 2 with face 1 empty, face 2 becomes face 1.
// Every face index stored outside the array has to be mapped through NewIndex or reset here, or it
// would point at another face afterwards.
void ClusteredMesh::KillEmptyFaces() {
    if (FreeFaces.Count() <= 1024) {
        return;
    }
    const int n = Faces.Count();
    std::vector<int> NewIndex(size_t(n), -1);
    DynArray<unsigned int> L, U;
    int Kept = 0;
    for (int f = 0; f < n; f++) {
        LoopOf(unsigned(f), L);
        if (L.Count() == 0) {
            FaceUVs.del(unsigned(f), -1);
            continue;
        }
        NewIndex[size_t(f)] = Kept;
        if (Kept != f) {
            // Kept is below f here, and its slot belonged to an empty face or to one already moved
            // down, so no live loop is overwritten. Both loops must be in L and U before the old
            // keys are deleted.
            UVLoopOf(unsigned(f), U);
            FaceVerts.del(unsigned(f), -1);
            FaceUVs.del(unsigned(f), -1);
            for (int i = 0; i < L.Count(); i++) {
                FaceVerts.add(unsigned(Kept), L[i]);
            }
            for (int i = 0; i < U.Count(); i++) {
                FaceUVs.add(unsigned(Kept), U[i]);
            }
            Faces[Kept] = Faces[f];
        }
        Kept++;
    }
    Faces.Del(Kept, n - Kept);
    FreeFaces.Clear();
    int w = 0;
    for (int i = 0; i < SelFaces.Count(); i++) {
        const unsigned int f = SelFaces[i];
        if (f < unsigned(n) && NewIndex[f] >= 0) {
            // Packing in place works because w never runs ahead of i.
            SelFaces[w++] = unsigned(NewIndex[f]);
        }
    }
    SelFaces.Del(w, SelFaces.Count() - w);
    // The island seeds follow their faces, so the island rebuild never reads past the faces; a
    // seed whose face went is dropped.
    w = 0;
    int Seeds = 0;
    for (int i = 0; i < Islands.Count(); i++) {
        ClusterInfo C = Islands[i];
        const int f = C.seedFace;
        if (f < 0 || f >= n || NewIndex[size_t(f)] < 0) {
            // A dropped entry's outline is freed here, while a surviving entry takes its pointer
            // along when it moves down.
            delete C.outline;
            continue;
        }
        C.seedFace = NewIndex[size_t(f)];
        Islands[w++] = C;
        // The first IslandSeeds entries are the seeds. Order is kept, so the survivors still lead
        // the list and only their number changes: three seeds with one dropped leave two.
        if (i < IslandSeeds) {
            Seeds++;
        }
    }
    Islands.Del(w, Islands.Count() - w);
    IslandSeeds = Seeds;
    Hover.Face = Hover.HitFace = Hover.EdgeV1 = Hover.EdgeV2 = -1;
    MeshChanged = true;
    CreateTopoLists();
}

// Repeats passes over the faces until one changes nothing, because removing a face or a corner can
// make its neighbours removable. With aggressive set, a corner of two edges goes whatever its
// angle. Afterwards it discards UV loops that no longer match their faces and seams whose edge is
// gone.
void ClusteredMesh::Cleanup(bool aggressive) {
    KillEmptyFaces();
    CreateTopoLists();
    bool AnyChange = false;
    uni_hash<int, bi_DWORD, 32769, 512> Directed;
    std::vector<uint32_t> Stamp(size_t(Verts.Count()), 0);
    uint32_t CurStamp = 0;
    DynArray<unsigned int> L, U, C, Marked;
    for (bool Changed = true; Changed;) {
        Changed = false;
        Directed.optimal_reset();
        for (int fi = 0; fi < Faces.Count(); fi++) {
            const unsigned int f = unsigned(fi);
            LoopOf(f, L);
            bool Duplicate = false;
            for (int k = 1; k < L.Count(); k++) {
                const bi_DWORD e{L[k - 1], L[k]};
                if (e.V1 == e.V2) {
                    continue;
                }
                // Two faces that meet properly walk their common edge in opposite directions. The
                // same direction met twice means a doubled or flipped face, and the later one in
                // index order is erased.
                if (Directed.get(e) != nullptr) {
                    Duplicate = true;
                } else {
                    Directed.add(e, fi);
                }
            }
            if (L.Count() == 0) {
                continue;
            }
            const int n = L.Count() - 1;
            // The loop repeats its first corner at the end, so n is the real number of corners.
            if (n < 3 || Duplicate) {
                EraseFace(f);
                Changed = true;
                continue;
            }
            C.Clear();
            for (int k = 0; k < n; k++) {
                C.Add(L[k]);
            }
            Marked.Clear();
            for (int j = 0; j < n; j++) {
                // The walk starts at the last corner and then goes on from corner 0; the modulo
                // closes the ring for the previous corner u and the next one w.
                const int k = (j + n - 1) % n;
                const unsigned int u = C[(k + n - 1) % n], v = C[k], w = C[(k + 1) % n];
                cVec3 dout = Verts[int(w)] - Verts[int(v)];
                dout.NormalizeSafe(cVec3(0, 0, 0));
                const int val = VertNeighbours.size(v);
                // A normalised direction has squared length 1, or 0 when both points coincide, so
                // 0.1 just tells the two apart. A vertex with at most one neighbour is a loose
                // end.
                if (dout.LengthSq() < 0.1f || val <= 1 || v == w) {
                    Marked.Add(v);
                    continue;
                }
                // The angle and the edge's faces matter only at a corner of two edges.
                if (val != 2) {
                    continue;
                }
                cVec3 din = Verts[int(v)] - Verts[int(u)];
                din.NormalizeSafe(cVec3(0, 0, 0));
                const float cs = cVec3::Dot(din, dout);
                const int fc = EdgeFaces.size(EdgeKey(v, w));
                // cs is the cosine of the turn at v, 1 on a straight run. An inner edge loses the
                // corner at turns under about 53 degrees, a border edge only under about 26, which
                // protects the outline's shape.
                if ((fc > 1 && (cs > 0.6f || aggressive)) || (fc == 1 && (cs > 0.9f || aggressive))) {
                    Marked.Add(v);
                }
            }
            if (Marked.Count() > 0) {
                UVLoopOf(f, U);
                L.Del(L.Count() - 1, 1);
                if (U.Count() > 0) {
                    U.Del(U.Count() - 1, 1);
                }
                // The closing entries are off by now, so a removal cannot leave a stale copy of
                // the first corner. Corner and UV go at the same position: 5, 6, 7, 8 without 7
                // becomes 5, 6, 8 and is closed again with 5.
                for (int i = 0; i < Marked.Count(); i++) {
                    for (int k = 0; k < L.Count(); k++) {
                        if (L[k] == Marked[i]) {
                            L.Del(k, 1);
                            if (k < U.Count()) {
                                U.Del(k, 1);
                            }
                            break;
                        }
                    }
                }
                FaceVerts.del(f, -1);
                for (int k = 0; k < L.Count(); k++) {
                    FaceVerts.add(f, L[k]);
                }
                if (L.Count() > 0) {
                    FaceVerts.add(f, L[0]);
                }
                FaceUVs.del(f, -1);
                for (int k = 0; k < U.Count(); k++) {
                    FaceUVs.add(f, U[k]);
                }
                if (U.Count() > 0) {
                    FaceUVs.add(f, U[0]);
                }
                // A face cut down to one or two corners is written back as it is; the further pass
                // this forces erases it as too small.
                Changed = true;
                if (L.Count() == 0) {
                    // Nothing left to erase through the loop: the slot is simply free again.
                    FreeFaces.Add(f);
                    continue;
                }
            } else {
                L.Del(L.Count() - 1, 1);
            }
            if (L.Count() >= 2) {
                // Each face gets its own stamp value, so the array needs no clearing between
                // faces. Zero means never seen, hence the refill when the counter wraps.
                if (++CurStamp == 0) {
                    std::fill(Stamp.begin(), Stamp.end(), 0);
                    CurStamp = 1;
                }
                bool Repeat = false;
                for (int k = 0; k < L.Count() && !Repeat; k++) {
                    const unsigned int v = L[k];
                    if (v >= Stamp.size()) {
                        Stamp.resize(size_t(v) + 1, 0);
                    }
                    Repeat = Stamp[v] == CurStamp;
                    Stamp[v] = CurStamp;
                }
                if (Repeat) {
                    EraseFace(f);
                    Changed = true;
                }
            }
        }
        if (Changed) {
            AnyChange = true;
            // The neighbour and edge tables describe the mesh as it was when the pass began, so
            // the next pass needs them rebuilt.
            CreateTopoLists();
        }
    }
    for (int fi = 0; fi < Faces.Count(); fi++) {
        const unsigned int f = unsigned(fi);
        LoopOf(f, L);
        UVLoopOf(f, U);
        bool Drop = L.Count() > 0 && U.Count() != L.Count();
        for (int k = 0; k < U.Count() && !Drop; k++) {
            Drop = int(U[k]) < 0 || U[k] >= unsigned(UVVerts.Count());
        }
        if (Drop) {
            FaceUVs.del(f, -1);
        }
    }
    if (AnyChange) {
        CalcFacesNormals();
    }
    DynArray<DWORDS2> Gone;
    hash_context All;
    while (auto *r = Seams.next_key(All)) {
        if (EdgeFaces.get(r->key) == nullptr) {
            // Keys are gathered first and deleted after the walk, so the table does not change
            // under its own iteration.
            Gone.Add(r->key);
        }
    }
    for (int i = 0; i < Gone.Count(); i++) {
        Seams.del(Gone[i], -1);
    }
}

// Erases faces with fewer than three distinct corners and strips UV loops of the wrong length or
// with bad indices. The result counts both kinds of repair, so it can exceed the number of faces
// erased.
int ClusteredMesh::DropBrokenFaces() {
    int Dropped = 0;
    DynArray<unsigned int> L, U;
    std::vector<unsigned int> Distinct;
    for (int fi = 0; fi < Faces.Count(); fi++) {
        const unsigned int f = unsigned(fi);
        LoopOf(f, L);
        if (L.Count() == 0) {
            continue;
        }
        Distinct.assign(L.ToPtr(), L.ToPtr() + L.Count() - 1);
        // std::unique only joins equal neighbours, so the copy is sorted first: corners 4, 7, 4, 7
        // become 4, 4, 7, 7 and count as two.
        std::sort(Distinct.begin(), Distinct.end());
        if (std::unique(Distinct.begin(), Distinct.end()) - Distinct.begin() < 3) {
            EraseFace(f);
            Dropped++;
            continue;
        }
        UVLoopOf(f, U);
        bool Drop = U.Count() > 0 && U.Count() != L.Count();
        for (int k = 0; k < U.Count() && !Drop; k++) {
            // The unsigned comparison also catches a negative index, which turns into a huge
            // number.
            Drop = U[k] >= unsigned(UVVerts.Count());
        }
        if (Drop) {
            FaceUVs.del(f, -1);
            Dropped++;
        }
    }
    if (Dropped > 0) {
        CreateTopoLists();
        CalcFacesNormals();
        CreateUVedges();
    }
    return Dropped;
}
