// Large blocks straight from the system, for pools' chunks and big temporary images.
//
// Each mapping starts on a 2 MB boundary and asks the kernel for huge pages: a build that
// fills hundreds of megabytes then takes one page fault per 2 MB instead of one per 4 KB,
// which on virtual machines is most of the cost of fresh memory. Blocks come zeroed.
// Any thread may call these; sizes are not stored, so the caller names the size on release.
#pragma once

#include <cstddef>

// Bytes of one huge page (the alignment of every mapping).
constexpr std::size_t ExHugePage = std::size_t(2) << 20;

// A zeroed mapping of at least Size bytes, or null (the allocator's out-of-memory handling
// runs, as for _ExMalloc). Size 0 answers null.
void *ExMapLarge(std::size_t Size);
// Releases Size bytes at Block: a whole mapping or any page-aligned part of one (the size is
// rounded up to whole pages). Null or size 0 is ignored.
void ExUnmapLarge(void *Block, std::size_t Size);
// For tables that write every byte before they read it, and are made again and again (hash
// records, a pass's scratch): ExTakeLarge answers a mapping that ExKeepLarge kept, of Size to
// twice Size bytes cut to Size, whose contents are undefined; when none fits, a fresh one as
// ExMapLarge. The rest cut off stays kept (it serves requests only when it starts on a 2 MB
// boundary) and joins its head again when that is kept, so that a run asking the same sizes
// again finds them all. Reused pages cost no page faults and no clearing by the kernel, which
// on a virtual machine is much of the cost of fresh memory.
void *ExTakeLarge(std::size_t Size);
// ExTakeLarge's kept mapping alone: null when none fits (nothing is mapped then).
void *ExTakeKept(std::size_t Size);
// Releases like ExUnmapLarge a whole mapping from ExMapLarge or ExTakeLarge; one of 2 MB or
// more, with a kept mapping right after it joined to it, is kept for ExTakeLarge instead. Kept
// pages are offered to the kernel (it takes them back when it runs short, and they read as
// zero then); the kept bytes are capped, the oldest kept mappings going first.
void ExKeepLarge(void *Block, std::size_t Size);
// Unmaps every kept mapping (ExResetForTests does, for the state of a fresh run).
void ExUnmapKept();
// Size rounded up to whole 4 KB pages.
std::size_t ExPageRound(std::size_t Size);
// Takes the whole 4 KB pages of Size bytes at Block in one call, for memory about to be
// filled: on virtual machines a page fault per page costs many times more. Only a hint.
void ExPopulate(void *Block, std::size_t Size);
