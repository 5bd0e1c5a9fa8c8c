// Every face's corner list in two flat arrays, read once for a pass over the whole mesh (the
// smoothing passes, the vertex normals), and the allocator of such passes' large tables.
#pragma once

#include "app/core/LargeBlocks.h"
#include "app/core/uni_hash.h"

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

class PolyMesh;

// ExPopulate on the workers, a few huge pages each: one thread takes fresh pages several times
// slower than the kernel can clear them on all cores.
void PopulateOnWorkers(void *Block, size_t Bytes);
// Zeroes Bytes at Block on the workers, a few huge pages each.
void ClearOnWorkers(void *Block, size_t Bytes);
// Huge pages for a big array about to be filled, taken on the workers: an array of 4 KB pages
// costs a fault per page at its first write, and copying into it is slow here.
void TakeLargePages(void *Block, size_t Bytes);

// The tables of a smoothing pass: on a large mesh hundreds of megabytes written once and
// dropped, so those of 2 MB or more take huge pages, one page fault per 2 MB, and are kept
// mapped for the next pass (a vector writes every element before it is read).
template <class T> struct LargePages {
    using value_type = T;
    LargePages() = default;
    template <class U> LargePages(const LargePages<U> &) {}
    T *allocate(size_t n) {
        if (n * sizeof(T) < ExHugePage) {
            return std::allocator<T>().allocate(n);
        }
        void *p = ExTakeLarge(n * sizeof(T));
        if (p == nullptr) {
            throw std::bad_alloc();
        }
        // A fresh mapping's pages are taken on the workers; a kept one has them already.
        PopulateOnWorkers(p, n * sizeof(T));
        return static_cast<T *>(p);
    }
    void deallocate(T *p, size_t n) {
        if (n * sizeof(T) < ExHugePage) {
            std::allocator<T>().deallocate(p, n);
        } else {
            ExKeepLarge(p, n * sizeof(T));
        }
    }
    template <class U> bool operator==(const LargePages<U> &) const { return true; }
};
template <class T> using PassArray = std::vector<T, LargePages<T>>;

// LargePages whose growth leaves the new elements unset (default-initialised), for arrays that
// are written in full once sized: a thread clearing tens of megabytes first costs more than the
// workers' writing. Elements given a value (assign, push_back, insert) get it as usual.
template <class T> struct UnsetLargePages : LargePages<T> {
    UnsetLargePages() = default;
    template <class U> UnsetLargePages(const UnsetLargePages<U> &) {}
    template <class U> void construct(U *p) { ::new (static_cast<void *>(p)) U; }
    template <class U, class... A> void construct(U *p, A &&...Args) {
        ::new (static_cast<void *>(p)) U(std::forward<A>(Args)...);
    }
};
template <class T> using UnsetPassArray = std::vector<T, UnsetLargePages<T>>;

// Every face's corner list read once, closing entry included: face f holds
// Corner[Start[f] .. Start[f + 1]).
// Sized lists are left unset: every filler writes each entry.
struct FlatFaces {
    UnsetPassArray<unsigned int> Start;
    UnsetPassArray<unsigned int> Corner;
};

// Fills Out with the lists of faces 0 .. Faces.Count() - 1 as FaceCorners holds them.
void ReadAllFaces(PolyMesh &m, FlatFaces &Out);

// PolyMesh::CalcNormals over lists read by ReadAllFaces from the mesh as it is.
void CalcNormals(PolyMesh &m, const FlatFaces &Fs);

// The lists of FaceCorners read once and held beside it: at millions of faces each chain of the
// table holds some twenty records of several faces, a cache miss each, and the passes after a
// large import look every list up several times. They answer only while the mesh has the face
// and record counts they were read at; the holder makes sure that nothing changes the table
// meanwhile.
struct HeldFaceLists {
    FlatFaces Lists;
    int Faces = 0;
    int Records = 0;
};

// Face f's held list (closing entry included) and its length in n; null when no lists are held,
// they may be out of date, or f is not below their face count: then read the table.
const unsigned int *HeldList(const PolyMesh &m, unsigned int f, unsigned int &n);

// The held lists when they answer for every face of the mesh as it is; null otherwise.
const FlatFaces *AllHeldLists(const PolyMesh &m);

// Reads and holds the mesh's lists from Take until Drop or its end. Nothing is held when memory
// runs out or the mesh is too small to gain from it; readers then walk the table as before.
class HoldFaceLists {
public:
    explicit HoldFaceLists(PolyMesh &Mesh) : m(Mesh) {}
    ~HoldFaceLists() { Drop(); }
    HoldFaceLists(const HoldFaceLists &) = delete;
    HoldFaceLists &operator=(const HoldFaceLists &) = delete;
    void Take();
    // Holds Lists, which the caller made as the table's chains give them (a table it has just
    // filled), instead of reading them back; the same size rule as Take.
    void Take(FlatFaces &&Lists);
    void Drop();

private:
    PolyMesh &m;
    std::unique_ptr<HeldFaceLists> Held;
};

// Face f's entries in order, as start_scan and next on FaceCorners (or another table of the
// same kind, such as CarcassCorners) give them, taken from the held lists when they answer:
// they hold FaceCorners only.
template <class Mesh> class FaceScan {
public:
    FaceScan(Mesh &m, unsigned int f) : FaceScan(m, m.FaceCorners, f) {}
    FaceScan(Mesh &m, decltype(Mesh::FaceCorners) &Table, unsigned int f) : t(Table) {
        unsigned int n = 0;
        p = &Table == &m.FaceCorners ? HeldList(m, f, n) : nullptr;
        Held = p != nullptr;
        if (Held) {
            End = p + n;
        } else {
            t.start_scan(f, c);
        }
    }
    const unsigned int *next() {
        if (Held) {
            return p != End ? p++ : nullptr;
        }
        return t.next(c);
    }

private:
    decltype(Mesh::FaceCorners) &t;
    hash_context c;
    const unsigned int *p = nullptr, *End = nullptr;
    bool Held = false;
};
