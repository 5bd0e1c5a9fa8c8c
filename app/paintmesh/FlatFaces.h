// Every face's corner list in two flat arrays, read once for a pass over the whole mesh (the
// smoothing passes, the vertex normals), and the allocator of such passes' large tables.
#pragma once

#include "app/core/LargeBlocks.h"

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

class PolyMesh;

// ExPopulate on the workers, a few huge pages each: one thread takes fresh pages several times
// slower than the kernel can clear them on all cores.
void PopulateOnWorkers(void *Block, size_t Bytes);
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

// Every face's corner list read once, closing entry included: face f holds
// Corner[Start[f] .. Start[f + 1]).
struct FlatFaces {
    PassArray<unsigned int> Start;
    PassArray<unsigned int> Corner;
};

// Fills Out with the lists of faces 0 .. Faces.Count() - 1 as FaceCorners holds them.
void ReadAllFaces(PolyMesh &m, FlatFaces &Out);

// PolyMesh::CalcNormals over lists read by ReadAllFaces from the mesh as it is.
void CalcNormals(PolyMesh &m, const FlatFaces &Fs);
