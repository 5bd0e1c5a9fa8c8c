#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cLargePages.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>

void PopulateOnWorkers(void *Block, size_t Bytes) {
    constexpr size_t Slice = 4 * ExHugePage;
    unsigned char *const Base = static_cast<unsigned char *>(Block);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, (Bytes + Slice - 1) / Slice, 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t k = r.begin(); k != r.end(); k++) {
            ExPopulate(Base + k * Slice, std::min(Slice, Bytes - k * Slice));
        }
    });
}

void TakeLargePages(void *Block, size_t Bytes) {
    comms::AdviseLargePages(Block, Bytes);
    PopulateOnWorkers(Block, Bytes);
}

// The lists are read in blocks of faces side by side; only reads, so the order is the table's.
void ReadAllFaces(PolyMesh &m, FlatFaces &Out) {
    const int F = m.Faces.Count();
    Out.Start.assign(static_cast<size_t>(F) + 1, 0);
    Out.Corner.clear();
    // Made here, before the readers: they must not race to make it.
    m.FaceCorners._check_table();
    constexpr size_t Block = 2048;
    const size_t Blocks = (size_t(F) + Block - 1) / Block;
    std::vector<std::vector<unsigned int>> C(Blocks);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, Blocks, 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t k = r.begin(); k != r.end(); k++) {
            C[k].reserve(Block * 5);
            for (size_t f = k * Block; f < size_t(F) && f < (k + 1) * Block; f++) {
                hash_context c;
                m.FaceCorners.start_scan(unsigned(f), c);
                unsigned int n = 0;
                while (auto *e = m.FaceCorners.next_key(c)) {
                    C[k].push_back(e->value);
                    n++;
                }
                Out.Start[f + 1] = n;
            }
        }
    });
    for (size_t f = 0; f < size_t(F); f++) {
        Out.Start[f + 1] += Out.Start[f];
    }
    Out.Corner.resize(Out.Start[size_t(F)]);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, Blocks, 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t k = r.begin(); k != r.end(); k++) {
            std::copy(C[k].begin(), C[k].end(), Out.Corner.begin() + Out.Start[k * Block]);
        }
    });
}

