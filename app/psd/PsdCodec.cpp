// PackBits channel codec and the blend-key table of layered PSD documents.
#include "app/core/BinStream.h"
#include "app/core/ByteOrder.h"
#include "app/psd/PSD.h"
#include "app/psd/PsdInternal.h"
#include "comms/core/cCoreHooks.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <zlib.h>

namespace {

// PSD key of each paint layer colour operation; 23 and 24 share keys with 3 and 10, so they
// read back as those.
constexpr unsigned int BlendKeys[] = {
    BinTag("norm"), BinTag("diss"), BinTag("dark"), BinTag("mul "), BinTag("idiv"), BinTag("lbrn"), BinTag("lite"),
    BinTag("scrn"), BinTag("div "), BinTag("lddg"), BinTag("over"), BinTag("sLit"), BinTag("hLit"), BinTag("vLit"),
    BinTag("lLit"), BinTag("pLit"), BinTag("hMix"), BinTag("diff"), BinTag("smud"), BinTag("hue "), BinTag("sat "),
    BinTag("colr"), BinTag("lum "), BinTag("mul "), BinTag("over"),
};
constexpr int BlendKeyCount = int(sizeof BlendKeys / sizeof BlendKeys[0]);

// Decodes one PackBits row of n source bytes into w output bytes; output the row's code does
// not reach is 0.
void DecodeRow(const unsigned char *Src, int n, unsigned char *Out, int w) {
    int i = 0;
    int o = 0;
    // A header byte of 0 or more announces b + 1 literal bytes, and a negative one announces 1 - b
    // copies of the next byte: header 2 takes 3 bytes, header -3 repeats one byte 4 times. Both
    // lengths are cut to the room left in the row, so damaged code cannot write past w.
    while (i < n) {
        const signed char b = static_cast<signed char>(Src[i++]);
        if (b < 0) {
            // A repeat header that ends the source has no byte to repeat. The rest of the row is
            // then zero-filled below.
            if (i >= n) {
                break;
            }
            const int Count = std::min(1 - b, w - o);
            std::memset(Out + o, Src[i++], size_t(Count));
            o += Count;
        } else {
            const int Avail = std::min(b + 1, n - i);
            const int Count = std::min(Avail, w - o);
            std::memcpy(Out + o, Src + i, size_t(Count));
            o += Count;
            // The source moves on by Avail and not by Count, so literals dropped for lack of room
            // are still skipped and the next byte read is a header again.
            i += Avail;
        }
    }
    if (o < w) {
        std::memset(Out + o, 0, size_t(w - o));
    }
}

} // namespace

int Ps23D_op(unsigned int Key) { return psd_detail::BlendOpOfKey(invD(Key)); }

unsigned int _3D2Ps_op(int Op) { return invD(psd_detail::KeyOfBlendOp(Op)); }

namespace psd_detail {

// Returns the first match, so "mul " gives 3 and "over" gives 10. An unknown key gives 0, the same
// answer as "norm".
int BlendOpOfKey(unsigned int Key) {
    for (int i = 0; i < BlendKeyCount; i++) {
        if (BlendKeys[i] == Key) {
            return i;
        }
    }
    return 0;
}

unsigned int KeyOfBlendOp(int Op) { return Op >= 0 && Op < BlendKeyCount ? BlendKeys[Op] : BinTag("norm"); }

bool Inflate(const unsigned char *Src, uint64_t SrcSize, unsigned char *Dst, uint64_t DstSize) {
    z_stream z;
    // Zeroed allocator fields make zlib use its own allocation functions, and the zero counts make
    // the first loop turn supply both buffers.
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) {
        return false;
    }
    z.next_in = const_cast<unsigned char *>(Src);
    z.next_out = Dst;
    int r = Z_OK;
    uint64_t InLeft = SrcSize;
    uint64_t OutLeft = DstSize;
    while (r == Z_OK) {
        // zlib counts its buffers in 32 bits, so both sides are handed over in pieces of at most 1
        // GiB: a 3 GiB source goes in as three. next_in and next_out need no reset, because zlib
        // advances them and each piece follows the last in memory.
        if (z.avail_in == 0 && InLeft > 0) {
            z.avail_in = InLeft > (1u << 30) ? (1u << 30) : unsigned(InLeft);
            InLeft -= z.avail_in;
        }
        if (z.avail_out == 0 && OutLeft > 0) {
            z.avail_out = OutLeft > (1u << 30) ? (1u << 30) : unsigned(OutLeft);
            OutLeft -= z.avail_out;
        }
        r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_BUF_ERROR && (z.avail_in == 0 && InLeft == 0)) {
            break; // the data ended before the stream did
        }
        if (r == Z_BUF_ERROR && z.avail_out == 0 && OutLeft == 0) {
            break; // more data than the plane holds
        }
    }
    // Reaching the end of the stream is not enough: a stream that ends early leaves part of Dst
    // unwritten, so its size must match too.
    const bool Done = r == Z_STREAM_END && z.total_out == DstSize;
    inflateEnd(&z);
    return Done;
}

void UndoRowDelta(unsigned char *Plane, int w, int h, int BytesPerSample) {
    // The first sample of a row is stored whole and each later one as the difference from its left
    // neighbour. Going left to right matters, since Row[x - 1] must already be restored. Stored
    // bytes 10, 5, 251 become 10, 15, 10, the last sum wrapping at 256.
    for (int y = 0; y < h; y++) {
        unsigned char *Row = Plane + size_t(y) * size_t(w) * size_t(BytesPerSample);
        if (BytesPerSample == 1) {
            for (int x = 1; x < w; x++) {
                Row[x] = static_cast<unsigned char>(Row[x] + Row[x - 1]);
            }
        } else {
            // Big-endian 16-bit values, as in the file.
            for (int x = 1; x < w; x++) {
                // The two bytes are added as one value so that a carry reaches the high byte: 00
                // FF followed by 00 01 gives 01 00. This has to run before BigEndianToHost16, as
                // the high byte is read first.
                const unsigned v = ((unsigned(Row[2 * x]) << 8) | Row[2 * x + 1]) +
                                   ((unsigned(Row[2 * x - 2]) << 8) | Row[2 * x - 1]);
                Row[2 * x] = static_cast<unsigned char>(v >> 8);
                Row[2 * x + 1] = static_cast<unsigned char>(v);
            }
        }
    }
}

void BigEndianToHost16(unsigned char *Plane, uint64_t Samples) {
    for (uint64_t i = 0; i < Samples; i++) {
        unsigned short v;
        // memcpy avoids any alignment demand on the byte buffer. Samples counts 16-bit values, so
        // callers pass half the byte size.
        std::memcpy(&v, Plane + 2 * i, 2);
        v = invW(v);
        std::memcpy(Plane + 2 * i, &v, 2);
    }
}

// Rounds up to whole two-byte codes: 128 decoded bytes need 2, 129 need 4, and 0 need 0. Rows are
// coded separately, so apply it to one row and multiply by the number of rows.
uint64_t MinPackBitsBytes(uint64_t Decoded) { return (Decoded + 127) / 128 * 2; }

} // namespace psd_detail

// Writes a table of h big-endian 16-bit row lengths followed by the code of each row, the layout
// that the memory form of psdDecompressTo reads. Samples are single bytes. Out is emptied first
// and again on a row that is too long.
bool psdCompressTo(const unsigned char *Plane, DynArray<unsigned char, 15> &Out, int w, int h) {
    Out.Clear();
    if (w < 0 || h < 0) {
        return false;
    }
    // Worst case per row: literals of two bytes (an equal pair is split between two literals)
    // cost three bytes, and a last single byte two.
    const int64_t RowWorst = int64_t(w) + (int64_t(w) + 1) / 2 + 1;
    // For w = 5 the row bound is 5 + 3 + 1 = 9, while the row A B B C C really takes 8: literals A
    // B and B C at 3 bytes each, then C at 2. The sum is 64-bit so that the limit test comes
    // before the cast to int.
    const int64_t Worst = int64_t(2) * h + int64_t(h) * RowWorst;
    DynArray<unsigned char, 15> RowCode;
    // RowWorst needs its own test because with h = 0 Worst is 0 whatever the width.
    if (Worst > INT32_MAX - 64 || RowWorst > INT32_MAX - 64 || !Out.CheckExact(int(Worst) + 1) ||
        !RowCode.CheckExact(int(RowWorst) + 1)) {
        return false;
    }
    // Reserves the length table. Its entries are filled in once each row's coded size is known.
    Out.Add(0, 2 * h);
    for (int y = 0; y < h; y++) {
        const unsigned char *Row = Plane + size_t(y) * size_t(w);
        unsigned char *o = RowCode.ToPtr();
        int c = 0;
        while (c < w) {
            int r = 1;
            // Runs stop at 126, so 200 equal bytes become runs of 126 and 74 with headers -125 and
            // -73.
            while (r < 126 && c + r < w && Row[c + r] == Row[c]) {
                r++;
            }
            if (r >= 2) {
                *o++ = static_cast<unsigned char>(1 - r);
                *o++ = Row[c];
                c += r;
                continue;
            }
            int n = 0;
            // A literal ends at 127 bytes, at the end of the row, or on the first byte of an equal
            // pair, which it still includes. In A B B B it takes A B and leaves a run of two. A
            // one-byte literal arises just at the row's last byte, as any other equal pair was
            // taken by the run branch.
            while (true) {
                n++;
                const int k = c + n - 1;
                if (n == 127 || k + 1 >= w || Row[k] == Row[k + 1]) {
                    break;
                }
            }
            *o++ = static_cast<unsigned char>(n - 1);
            std::memcpy(o, Row + c, size_t(n));
            o += n;
            c += n;
        }
        const int Bytes = int(o - RowCode.ToPtr());
        // The length table has 16 bits per row, so a longer code cannot be stored and the whole
        // plane fails.
        if (Bytes > 65535) {
            Out.Clear();
            return false;
        }
        Out.AddValues(RowCode.ToPtr(), Bytes);
        Out[2 * y] = static_cast<unsigned char>(Bytes >> 8);
        Out[2 * y + 1] = static_cast<unsigned char>(Bytes);
    }
    return true;
}

// Decodes one plane of single bytes from memory. Compression 0 is raw and any other value is read
// as PackBits. On false, rows decoded before the bad one stay in Dst.
bool psdDecompressTo(const unsigned char *Src, unsigned char *Dst, int w, int h, int SrcSize, int Compression) {
    if (w < 0 || h < 0 || SrcSize < 0) {
        return false;
    }
    const uint64_t Size = uint64_t(w) * uint64_t(h);
    if (Compression == 0) {
        if (uint64_t(SrcSize) < Size) {
            return false;
        }
        // memcpy must not be given null pointers even for zero bytes, and an empty plane may come
        // with them.
        if (Size > 0) {
            std::memcpy(Dst, Src, Size);
        }
        return true;
    }
    // Code starts after the length table. Checking this first keeps the table reads in the loop
    // inside the source.
    uint64_t Pos = uint64_t(h) * 2;
    if (Pos > uint64_t(SrcSize)) {
        return false;
    }
    for (int y = 0; y < h; y++) {
        const int n = (int(Src[2 * y]) << 8) | Src[2 * y + 1];
        if (Pos + uint64_t(n) > uint64_t(SrcSize)) {
            return false;
        }
        // Each row starts at its own offset, so a row with too little code is zero-filled without
        // shifting the rows after it.
        DecodeRow(Src + Pos, n, Dst + size_t(y) * size_t(w), w);
        Pos += uint64_t(n);
    }
    return true;
}

// Reads planar data from a stream: all rows of channel 0, then of channel 1, and so on. Each plane
// must have room for w * h * BytesPerSample bytes. A negative BytesLeft turns off the size checks,
// and short reads are then what reports a truncated file.
bool psdDecompressTo(BinStream *In, unsigned char **Planes, int w, int h, int nChannels, int Compression,
                     int BytesPerSample) {
    if (w < 0 || h < 0 || nChannels < 0 || (BytesPerSample != 1 && BytesPerSample != 2)) {
        return false;
    }
    const uint64_t RowBytes = uint64_t(w) * uint64_t(BytesPerSample);
    const uint64_t PlaneBytes = RowBytes * uint64_t(h);
    const int64_t Left = In->BytesLeft();
    if (Compression == 0) {
        if (Left >= 0 && uint64_t(Left) < PlaneBytes * uint64_t(nChannels)) {
            comms::CoreError("PSD merged image: %llu bytes expected, %lld left",
                             (unsigned long long)(PlaneBytes * uint64_t(nChannels)), (long long)Left);
            return false;
        }
        for (int k = 0; k < nChannels; k++) {
            if (!psd_detail::ReadAll(In, Planes[k], PlaneBytes)) {
                comms::CoreError("PSD merged image: the file ends early");
                return false;
            }
            if (BytesPerSample == 2) {
                psd_detail::BigEndianToHost16(Planes[k], PlaneBytes / 2);
            }
        }
        return true;
    }
    if (Compression != 1) {
        comms::CoreError("PSD merged image: compression %d is not supported", Compression);
        return false;
    }
    const uint64_t Rows = uint64_t(h) * uint64_t(nChannels);
    if (Left >= 0 && uint64_t(Left) < Rows * 2) {
        comms::CoreError("PSD merged image: the row counts run past the end of the file");
        return false;
    }
    DynArray<unsigned short, 15> Counts;
    if (Rows > 0 && !Counts.CheckExact(int(Rows))) {
        comms::CoreError("PSD merged image: out of memory");
        return false;
    }
    uint64_t Total = 0;
    for (uint64_t i = 0; i < Rows; i++) {
        unsigned char b[2];
        if (In->Read(b, 2) != 2) {
            comms::CoreError("PSD merged image: the file ends early");
            return false;
        }
        Counts.Add(static_cast<unsigned short>((b[0] << 8) | b[1]));
        Total += Counts[int(i)];
    }
    // Taken after the length table, so it is compared with code bytes alone. With RowBytes = 300 a
    // row needs at least 3 * 2 = 6 bytes, so ten rows whose lengths add up to less than 60 are
    // refused.
    const int64_t Rest = In->BytesLeft();
    // Each two code bytes give at most 128 bytes: rows that cannot fill the planes are damage,
    // and the planes are never far larger than the file.
    if ((Rest >= 0 && uint64_t(Rest) < Total) || Total < psd_detail::MinPackBitsBytes(RowBytes) * Rows) {
        comms::CoreError("PSD merged image: the row counts do not match the file");
        return false;
    }
    // A row length is at most 65535, so this buffer holds any row without a further check.
    unsigned char Row[65536];
    for (int k = 0; k < nChannels; k++) {
        for (int y = 0; y < h; y++) {
            // Lengths are stored channel by channel: with h = 100, row 5 of channel 2 is entry
            // 205.
            const int n = Counts[k * h + y];
            if (In->Read(Row, unsigned(n)) != unsigned(n)) {
                comms::CoreError("PSD merged image: the file ends early");
                return false;
            }
            DecodeRow(Row, n, Planes[k] + uint64_t(y) * RowBytes, int(RowBytes));
        }
        // PackBits worked on the file's bytes, so samples are put in host order after the plane is
        // decoded.
        if (BytesPerSample == 2) {
            psd_detail::BigEndianToHost16(Planes[k], PlaneBytes / 2);
        }
    }
    return true;
}
