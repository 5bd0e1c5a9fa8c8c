// A bounds-checked reader over the bytes of a stored stream, shared by the voxel chunk
// readers: every read past the end clears ok and delivers zeros or null, so a reader checks
// ok once per record. Not synchronised.
#pragma once

#include "app/core/DynArray.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class BinStream;
class MemoryBinStream;

// Little-endian words of a byte buffer.
inline uint16_t LeWord(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LeDWord(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// B, W and DW of a reader whose Span(n) answers n bytes or null (0 is read then).
template <class Reader> struct SpanReads {
    uint8_t B() {
        const uint8_t *q = static_cast<Reader *>(this)->Span(1);
        return q != nullptr ? *q : 0;
    }
    uint16_t W() {
        const uint8_t *q = static_cast<Reader *>(this)->Span(2);
        return q != nullptr ? LeWord(q) : 0;
    }
    uint32_t DW() {
        const uint8_t *q = static_cast<Reader *>(this)->Span(4);
        return q != nullptr ? LeDWord(q) : 0;
    }
};

struct StoreCursor : SpanReads<StoreCursor> {
    StoreCursor(const uint8_t *Data, size_t Size) : p(Data), left(Size) {}

    const uint8_t *p;
    size_t left;
    bool ok = true;

    const uint8_t *Span(size_t n) {
        if (!ok || n > left) {
            ok = false;
            return nullptr;
        }
        const uint8_t *r = p;
        p += n;
        left -= n;
        return r;
    }
    // Whether the rest can hold Count records of at least Min bytes each; clears ok when not.
    bool Fits(uint64_t Count, uint64_t Min) {
        ok = ok && Count <= left / Min;
        return ok;
    }

    // The rest of a stream as one buffer of Size bytes: the stream's own bytes when it keeps
    // them in memory (the caller then moves its read position), else a copy of everything it
    // still delivers in Copy. Null when the copy ran out of memory.
    static const uint8_t *RestOfStream(BinStream &In, MemoryBinStream &Copy, size_t &Size);
};

// Replaces the array's content by n records copied from p (n x sizeof(T) bytes); false, the
// array empty, when memory ran out.
template <class T> bool CopyRecords(DynArray<T> &a, const uint8_t *p, uint32_t n) {
    a.Clear();
    if (n == 0) {
        return true;
    }
    T *To = a.AddUnset(int(n));
    if (To == nullptr) {
        return false;
    }
    std::memcpy(static_cast<void *>(To), p, size_t(n) * sizeof(T));
    return true;
}
