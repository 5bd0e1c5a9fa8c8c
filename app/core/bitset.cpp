/*
 * Two bit containers: a one-dimensional set that grows when written past its end, and a fixed grid
 * of bits in row order. The set keeps 32 bits per word, lowest bit first, and travels through a
 * stream as a word count followed by the words. Restore checks that count before reserving memory
 * and gathers the words in a separate list before it replaces the current ones. The grid answers
 * reads outside its bounds with the fill value given to Create.
 */
#include "app/core/bitset.h"

#include "app/core/BinStream.h"
#include "comms/core/cCoreHooks.h"

#include <climits>
#include <cstdint>
#include <cstring>

bool UnlimitedBitset::get(int i) const {
    if (i < 0 || i / 32 >= Words.Count()) {
        return false;
    }
    return (Words[i / 32] >> (i % 32)) & 1u;
}

// Bit 70 lies in word 2 as bit 6, so three words are needed. Clearing a bit past the end grows the
// set too.
void UnlimitedBitset::set(int i, bool Value) {
    if (i < 0) {
        return;
    }
    const int Needed = i / 32 + 1;
    if (Needed > Words.Count()) {
        Words.EnsureCapacity(Needed);
        // When the list could not grow, the write is dropped and the existing words stay
        // unchanged.
        if (Words.Capacity() < Needed) {
            return;
        }
        Words.Add(0u, Needed - Words.Count());
    }
    const unsigned int Bit = 1u << (i % 32);
    if (Value) {
        Words[i / 32] |= Bit;
    } else {
        Words[i / 32] &= ~Bit;
    }
}

void UnlimitedBitset::Store(BinStream *Stream) const {
    Stream->WriteDWORD(unsigned(Words.Count()));
    for (const unsigned int Word : Words) {
        Stream->WriteDWORD(Word);
    }
}

bool UnlimitedBitset::Restore(BinStream *Stream) {
    unsigned char Head[4] = {0, 0, 0, 0};
    if (Stream->Read(Head, 4) != 4) {
        comms::CoreError("Bit set without its word count");
        return false;
    }
    const unsigned int Count = unsigned(Head[0]) | (unsigned(Head[1]) << 8) | (unsigned(Head[2]) << 16) | (unsigned(Head[3]) << 24);
    const int64_t Left = Stream->BytesLeft();
    // The first limit keeps the casts to int and the byte counts in range; the second, in 64 bits,
    // rejects a count the stream cannot hold before memory is reserved for it. A negative Left
    // means the size is unknown.
    if (Count > INT_MAX / 4 || (Left >= 0 && uint64_t(Count) * 4 > uint64_t(Left))) {
        comms::CoreError("Bit set of %u words does not fit the %lld bytes left in the stream", Count,
                         static_cast<long long>(Left));
        return false;
    }
    // Read into a fresh list so that a short read leaves the set as it was; where the stream
    // cannot tell its size the list grows only as the words arrive.
    comms::cList<unsigned int> Fresh;
    if (Left >= 0) {
        Fresh.EnsureCapacity(int(Count));
        if (Fresh.Capacity() < int(Count)) {
            return false;
        }
    }
    unsigned char Chunk[4096];
    unsigned int Done = 0;
    while (Done < Count) {
        // At most 1024 words per round, the last round taking the rest: 2500 words are read as
        // 1024, 1024 and 452.
        const unsigned int n = Count - Done < sizeof Chunk / 4 ? Count - Done : unsigned(sizeof Chunk / 4);
        if (Stream->Read(Chunk, n * 4) != n * 4) {
            comms::CoreError("Bit set cut short: %u of %u words read", Done, Count);
            return false;
        }
        for (unsigned int k = 0; k < n; k++) {
            const unsigned char *b = Chunk + 4 * k;
            Fresh.Add(unsigned(b[0]) | (unsigned(b[1]) << 8) | (unsigned(b[2]) << 16) | (unsigned(b[3]) << 24));
        }
        if (Fresh.Count() != int(Done + n)) {
            return false; // memory ran out
        }
        Done += n;
    }
    Words.Clear();
    Words.EnsureCapacity(Fresh.Count());
    if (Words.Capacity() < Fresh.Count()) {
        return false;
    }
    Words.AddRange(Fresh);
    return true;
}

// Earlier contents are discarded. Negative sizes leave an empty grid, yet fill is already stored,
// so get answers it everywhere.
void bit_array::Create(int Width, int Height, bool Fill) {
    delete[] data;
    data = nullptr;
    width = Width;
    height = Height;
    fill = Fill;
    if (Width < 0 || Height < 0) {
        width = height = 0;
        return;
    }
    // The extra byte covers a partial last one: 10 by 10 needs 100 bits and gets 13 bytes. The
    // product is taken in 64 bits so that large grids do not overflow int.
    const int64_t Size = int64_t(Width) * Height / 8 + 1;
    data = new unsigned char[size_t(Size)];
    if (data == nullptr) {
        width = height = 0;
        return;
    }
    std::memset(data, Fill ? 0xFF : 0, size_t(Size));
}

void bit_array::set(int x, int y, bool Value) {
    if (x < 0 || x >= width || y < 0 || y >= height || data == nullptr) {
        return;
    }
    // Rows follow each other without padding, so a byte can hold bits of two rows: with width 10,
    // (3, 2) is bit 23, in byte 2 as bit 7.
    const int64_t b = x + int64_t(y) * width;
    const unsigned char Bit = static_cast<unsigned char>(1u << (b % 8));
    if (Value) {
        data[b / 8] |= Bit;
    } else {
        data[b / 8] &= static_cast<unsigned char>(~Bit);
    }
}

bool bit_array::get(int x, int y) const {
    if (x < 0 || x >= width || y < 0 || y >= height || data == nullptr) {
        return fill;
    }
    const int64_t b = x + int64_t(y) * width;
    return (data[b / 8] >> (b % 8)) & 1u;
}
