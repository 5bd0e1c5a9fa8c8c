#include "app/core/LargeBlocks.h"

#include "app/core/Utils.h"

#include <sys/mman.h>

#include <cstdint>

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
