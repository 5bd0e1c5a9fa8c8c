#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cLargePages.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cstring>

void PopulateOnWorkers(void *Block, size_t Bytes) {
    constexpr size_t Slice = 4 * ExHugePage;
    unsigned char *const Base = static_cast<unsigned char *>(Block);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, (Bytes + Slice - 1) / Slice, 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t k = r.begin(); k != r.end(); k++) {
            ExPopulate(Base + k * Slice, std::min(Slice, Bytes - k * Slice));
        }
    });
}

void ClearOnWorkers(void *Block, size_t Bytes) {
    constexpr size_t Slice = ExHugePage;
    unsigned char *const Base = static_cast<unsigned char *>(Block);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, (Bytes + Slice - 1) / Slice, 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t k = r.begin(); k != r.end(); k++) {
            std::memset(Base + k * Slice, 0, std::min(Slice, Bytes - k * Slice));
        }
    });
}

void TakeLargePages(void *Block, size_t Bytes) {
    comms::AdviseLargePages(Block, Bytes);
    PopulateOnWorkers(Block, Bytes);
}

namespace {

// A small mesh's chains are short and in cache: reading them all first would only add work.
constexpr int FewToHold = 1 << 16;

template <class V, class K, int N, int B> constexpr int RecordsPerBlock(const uni_hash<V, K, N, B> &) { return B; }

// Every list read by one walk of each chain of the table: a chain holds the records of several
// faces, and a walk per face would go through it once for each of them. The counts come from
// the records in index order, which lie one after another. False (Out unusable) when a chain
// gives other entries than were counted, which only a damaged table does.
bool ReadChains(PolyMesh &m, FlatFaces &Out) {
    using Table = decltype(m.FaceCorners);
    using Rec = Table::temp_s;
    Table &t = m.FaceCorners;
    const unsigned int F = unsigned(m.Faces.Count());
    const int Blocks = t.blocks.Count();
    unsigned int *const Count = Out.Start.data() + 1;
    tbb::parallel_for(tbb::blocked_range<int>(0, Blocks, 16), [&](const tbb::blocked_range<int> &r) {
        for (int b = r.begin(); b != r.end(); b++) {
            const Rec *Block = t.blocks[b];
            for (int i = 0; i < RecordsPerBlock(t); i++) {
                if (Block[i].idx >= 0 && Block[i].key < F) {
                    std::atomic_ref<unsigned int>(Count[Block[i].key]).fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
    });
    for (size_t f = 0; f < size_t(F); f++) {
        Out.Start[f + 1] += Out.Start[f];
    }
    Out.Corner.resize(Out.Start[size_t(F)]);
    // A chain holds the faces of one bucket: each is filled from its start, in chain order.
    std::atomic<bool> Bad{false};
    const Rec *const *Heads = t.table;
    tbb::parallel_for(tbb::blocked_range<int>(0, t.hash_size, 4096), [&](const tbb::blocked_range<int> &r) {
        struct Fill {
            unsigned int Key, At, End;
        };
        std::vector<Fill> Here;
        for (int b = r.begin(); b != r.end(); b++) {
            Here.clear();
            for (const Rec *e = Heads[b]; e != nullptr; e = e->link) {
                if (e->key >= F) {
                    continue;
                }
                size_t k = 0;
                while (k < Here.size() && Here[k].Key != e->key) {
                    k++;
                }
                if (k == Here.size()) {
                    Here.push_back({e->key, Out.Start[e->key], Out.Start[e->key + 1]});
                }
                if (Here[k].At == Here[k].End) {
                    Bad.store(true, std::memory_order_relaxed);
                    return;
                }
                Out.Corner[Here[k].At++] = e->value;
            }
            for (const Fill &h : Here) {
                if (h.At != h.End) {
                    Bad.store(true, std::memory_order_relaxed);
                }
            }
        }
    });
    return !Bad.load();
}

} // namespace

// The lists are read on the workers; only reads, so the order is the table's.
void ReadAllFaces(PolyMesh &m, FlatFaces &Out) {
    const int F = m.Faces.Count();
    Out.Start.assign(static_cast<size_t>(F) + 1, 0);
    Out.Corner.clear();
    // Made here, before the readers: they must not race to make it.
    m.FaceCorners._check_table();
    // Small meshes, and lists held already, are read face by face: a walk of every chain would
    // visit all buckets, most of them empty.
    unsigned int Held = 0;
    if (F >= 65536 && m.FaceCorners.table != nullptr && HeldList(m, 0, Held) == nullptr) {
        if (ReadChains(m, Out)) {
            return;
        }
        Out.Start.assign(static_cast<size_t>(F) + 1, 0);
        Out.Corner.clear();
    }
    constexpr size_t Block = 2048;
    const size_t Blocks = (size_t(F) + Block - 1) / Block;
    std::vector<std::vector<unsigned int>> C(Blocks);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, Blocks, 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t k = r.begin(); k != r.end(); k++) {
            C[k].reserve(Block * 5);
            for (size_t f = k * Block; f < size_t(F) && f < (k + 1) * Block; f++) {
                FaceScan c(m, unsigned(f));
                unsigned int n = 0;
                while (const unsigned int *e = c.next()) {
                    C[k].push_back(*e);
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

const unsigned int *HeldList(const PolyMesh &m, unsigned int f, unsigned int &n) {
    const HeldFaceLists *h = m.HeldLists.load(std::memory_order_acquire);
    if (h == nullptr || f >= unsigned(h->Faces) || m.Faces.Count() != h->Faces ||
        m.FaceCorners.elem_count() != h->Records) {
        return nullptr;
    }
    const unsigned int *Start = h->Lists.Start.data();
    n = Start[f + 1] - Start[f];
    return h->Lists.Corner.data() + Start[f];
}

const FlatFaces *AllHeldLists(const PolyMesh &m) {
    const HeldFaceLists *h = m.HeldLists.load(std::memory_order_acquire);
    if (h == nullptr || m.Faces.Count() != h->Faces || m.FaceCorners.elem_count() != h->Records) {
        return nullptr;
    }
    return &h->Lists;
}

void HoldFaceLists::Take(FlatFaces &&Lists) {
    Drop();
    if (m.Faces.Count() < FewToHold || Lists.Start.size() != size_t(m.Faces.Count()) + 1 ||
        Lists.Corner.size() != size_t(m.FaceCorners.elem_count())) {
        return;
    }
    try {
        auto h = std::make_unique<HeldFaceLists>();
        h->Lists = std::move(Lists);
        h->Faces = m.Faces.Count();
        h->Records = m.FaceCorners.elem_count();
        Held = std::move(h);
        m.HeldLists.store(Held.get(), std::memory_order_release);
    } catch (const std::bad_alloc &) {
    }
}

void HoldFaceLists::Take() {
    Drop();
    if (m.Faces.Count() < FewToHold) {
        return;
    }
    try {
        auto h = std::make_unique<HeldFaceLists>();
        ReadAllFaces(m, h->Lists);
        h->Faces = m.Faces.Count();
        h->Records = m.FaceCorners.elem_count();
        Held = std::move(h);
        m.HeldLists.store(Held.get(), std::memory_order_release);
    } catch (const std::bad_alloc &) {
    }
}

void HoldFaceLists::Drop() {
    const HeldFaceLists *Was = Held.get();
    if (Was != nullptr) {
        m.HeldLists.compare_exchange_strong(Was, nullptr, std::memory_order_acq_rel);
    }
    Held.reset();
}
