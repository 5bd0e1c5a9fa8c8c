#include "app/core/LargeBlocks.h"

#include "app/core/Utils.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

std::size_t ExPageRound(std::size_t Size) { return (Size + 4095) & ~std::size_t(4095); }

void *ExMapLarge(std::size_t Size) {
    if (Size == 0) {
        return nullptr;
    }
    const ExAllocatorTimer Timer(false);
    const std::size_t Bytes = ExPageRound(Size);
    // Over-map by one huge page and trim both ends to a 2 MB boundary.
    void *Raw = Bytes + ExHugePage > Bytes
                    ? mmap(nullptr, Bytes + ExHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                    : MAP_FAILED;
    if (Raw == MAP_FAILED) {
        ExAllocationFailed(Size);
        return nullptr;
    }
    const std::uintptr_t Start = reinterpret_cast<std::uintptr_t>(Raw);
    const std::uintptr_t Aligned = (Start + ExHugePage - 1) & ~std::uintptr_t(ExHugePage - 1);
    if (Aligned > Start) {
        munmap(Raw, Aligned - Start);
    }
    const std::uintptr_t End = Start + Bytes + ExHugePage;
    if (End > Aligned + Bytes) {
        munmap(reinterpret_cast<void *>(Aligned + Bytes), End - (Aligned + Bytes));
    }
    void *Block = reinterpret_cast<void *>(Aligned);
    madvise(Block, Bytes, MADV_HUGEPAGE); // a hint: without huge pages the block still works
    return Block;
}

void ExPopulate(void *Block, std::size_t Size) {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14; older kernels refuse it
#endif
    const std::uintptr_t Start = ExPageRound(reinterpret_cast<std::uintptr_t>(Block));
    const std::uintptr_t End = (reinterpret_cast<std::uintptr_t>(Block) + Size) & ~std::uintptr_t(4095);
    if (Block != nullptr && End > Start) {
        madvise(reinterpret_cast<void *>(Start), End - Start, MADV_POPULATE_WRITE);
    }
}

void ExUnmapLarge(void *Block, std::size_t Size) {
    if (Block == nullptr || Size == 0) {
        return;
    }
    const ExAllocatorTimer Timer(true);
    munmap(Block, ExPageRound(Size));
}

namespace {
// Mappings kept by ExKeepLarge, oldest first.
struct KeptMapping {
    void *Block;
    std::size_t Bytes;
};
constexpr int MaxKept = 64;
std::mutex KeptLock;
KeptMapping Kept[MaxKept];
int KeptCount = 0;
std::size_t KeptBytes = 0;

// At most a gigabyte, and a sixteenth of the memory on smaller machines.
std::size_t KeptCap() {
    static const std::size_t Cap = [] {
        const long Pages = sysconf(_SC_PHYS_PAGES), PageBytes = sysconf(_SC_PAGESIZE);
        const std::size_t Ram = Pages > 0 && PageBytes > 0 ? std::size_t(Pages) * std::size_t(PageBytes) : 0;
        const std::size_t Gigabyte = std::size_t(1) << 30;
        return Ram / 16 < Gigabyte ? Ram / 16 : Gigabyte;
    }();
    return Cap;
}

// Takes entry i out of the list; called with the lock held.
KeptMapping Unkeep(int i) {
    const KeptMapping m = Kept[i];
    for (int k = i; k + 1 < KeptCount; k++) {
        Kept[k] = Kept[k + 1];
    }
    KeptCount--;
    KeptBytes -= m.Bytes;
    return m;
}

// Unmaps mappings taken out of the list, after the lock is let go.
void UnmapAll(const KeptMapping *m, int n) {
    for (int i = 0; i < n; i++) {
        ExUnmapLarge(m[i].Block, m[i].Bytes);
    }
}
} // namespace

void *ExTakeLarge(std::size_t Size) {
    void *Block = ExTakeKept(Size);
    return Block != nullptr ? Block : ExMapLarge(Size);
}

void *ExTakeKept(std::size_t Size) {
    if (Size == 0) {
        return nullptr;
    }
    const std::size_t Bytes = ExPageRound(Size);
    void *Block = nullptr;
    {
        const std::lock_guard<std::mutex> Lock(KeptLock);
        int Best = -1;
        for (int i = 0; i < KeptCount; i++) {
            // A rest cut off another mapping serves no request until its head is back, unless it
            // starts on a huge page boundary. Of equal sizes, the newest.
            const bool Aligned = (reinterpret_cast<std::uintptr_t>(Kept[i].Block) & (ExHugePage - 1)) == 0;
            if (Aligned && Kept[i].Bytes >= Bytes && Kept[i].Bytes / 2 <= Bytes &&
                (Best < 0 || Kept[i].Bytes <= Kept[Best].Bytes)) {
                Best = i;
            }
        }
        if (Best >= 0) {
            const KeptMapping m = Unkeep(Best);
            Block = m.Block;
            // The rest stays kept, in the place m left, and joins the head again when that is
            // kept: trimmed, a run asking the same sizes again would cut its largest kept
            // mapping every time and map that size fresh.
            if (m.Bytes > Bytes) {
                Kept[KeptCount++] = KeptMapping{static_cast<char *>(m.Block) + Bytes, m.Bytes - Bytes};
                KeptBytes += m.Bytes - Bytes;
            }
        }
    }
    return Block;
}

void ExKeepLarge(void *Block, std::size_t Size) {
    if (Block == nullptr || Size == 0) {
        return;
    }
    std::size_t Bytes = ExPageRound(Size);
    // The kernel may take the pages back rather than write them out when it runs short; until
    // then they stay mapped.
    madvise(Block, Bytes, MADV_FREE);
    KeptMapping Out[MaxKept];
    int n = 0;
    {
        const std::lock_guard<std::mutex> Lock(KeptLock);
        // The rest ExTakeLarge cut off it, or any kept mapping right after it: one mapping again.
        for (int i = 0; i < KeptCount; i++) {
            if (Kept[i].Block == static_cast<char *>(Block) + Bytes) {
                Bytes += Unkeep(i).Bytes;
                break;
            }
        }
        if (Bytes < ExHugePage || Bytes > KeptCap()) {
            Out[n++] = KeptMapping{Block, Bytes};
        } else {
            while (KeptCount > 0 && (KeptCount == MaxKept || KeptBytes + Bytes > KeptCap())) {
                Out[n++] = Unkeep(0);
            }
            Kept[KeptCount++] = KeptMapping{Block, Bytes};
            KeptBytes += Bytes;
        }
    }
    UnmapAll(Out, n);
}

void ExUnmapKept() {
    KeptMapping Out[MaxKept];
    int n = 0;
    {
        const std::lock_guard<std::mutex> Lock(KeptLock);
        while (KeptCount > 0) {
            Out[n++] = Unkeep(0);
        }
    }
    UnmapAll(Out, n);
}
