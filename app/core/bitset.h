// Bit sets.
//
// - UnlimitedBitset: a set of non-negative integers as bit flags in 32-bit words (bit i is bit
//   i % 32 of word i / 32); grows on demand, reads as clear beyond its end. Its stored form is
//   the word count (32 bits) followed by the words, little-endian.
// - bit_array: a fixed width x height grid of bits, all set or all clear when created; reads
//   outside the grid answer the fill value.
// Not synchronised: give each thread its own set or lock around a shared one.
#pragma once

#include "comms/core/cList.h"

class BinStream;

class UnlimitedBitset {
public:
    UnlimitedBitset() = default;
    ~UnlimitedBitset() { Words.Free(); }

    // False for i < 0 and for every bit beyond the stored words.
    bool get(int i) const;
    // Sets or clears bit i, appending zero words up to it; i < 0 does nothing. When memory runs
    // out the set is left as it was.
    void set(int i, bool Value);
    // Clears every bit; the word block is kept.
    void clear() { Words.Clear(); }
    int WordCount() const { return Words.Count(); }

    void Store(BinStream *Stream) const;
    // Replaces the set with one read from the stream. Safe on untrusted data: the word count is
    // checked against what the stream holds (where it can tell) before anything is allocated,
    // and a short read fails. On failure the set is left as it was, one CoreError line is
    // logged and the answer is false.
    bool Restore(BinStream *Stream);

    comms::cList<unsigned int> Words;
};

class bit_array {
public:
    bit_array() = default;
    ~bit_array() { delete[] data; }
    bit_array(const bit_array &) = delete;
    bit_array &operator=(const bit_array &) = delete;

    // A Width x Height grid with every bit equal to Fill, replacing any earlier grid. Negative
    // sizes, or a block that cannot be made, give an empty grid (width and height 0).
    void Create(int Width, int Height, bool Fill);
    // Outside the grid nothing happens.
    void set(int x, int y, bool Value);
    // Outside the grid the fill value.
    bool get(int x, int y) const;

    int Width() const { return width; }
    int Height() const { return height; }
    const unsigned char *Data() const { return data; }

private:
    unsigned char *data = nullptr;
    int width = 0;
    int height = 0;
    bool fill = false;
};
