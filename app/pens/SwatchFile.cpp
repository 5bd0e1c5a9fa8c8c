/*
 * Turns swatch bytes into packed colours and back. Reading takes the header first, then checks the
 * length against the smallest possible records, then moves a bounds-checked cursor through them
 * into a local array that replaces the caller's only on full success. Writing appends to a stream
 * and judges success at the end from how much the stream grew.
 */
#include "app/pens/SwatchFile.h"

#include "app/core/BinStream.h"
#include "comms/core/cCoreHooks.h"

namespace {

constexpr int MaxVersion = 2;
constexpr unsigned int SpaceRGB = 0, SpaceGrey = 8;
constexpr unsigned int Opaque = 0xFF000000u;

// Big-endian words from a byte range; every read checks what is left.
struct WordReader {
    const uint8_t *Data;
    size_t Size, Pos = 0;
    bool Word(unsigned int &v) {
        // Pos never passes Size, so the subtraction cannot wrap; on failure neither v nor Pos
        // changes.
        if (Size - Pos < 2) {
            return false;
        }
        v = (unsigned(Data[Pos]) << 8) | Data[Pos + 1];
        Pos += 2;
        return true;
    }
    bool Skip(size_t Words) {
        if ((Size - Pos) / 2 < Words) {
            return false;
        }
        Pos += 2 * Words;
        return true;
    }
};

// A grey level 0..10000 as an opaque grey: 0 is white, 10000 black.
unsigned int GreySwatch(unsigned int Level) {
    // 10000 / 39.0625 is 256, one past a byte, hence the clamp below; 5000 gives 128 and so grey
    // 127.
    unsigned int l = unsigned(double(Level) / 39.0625);
    if (l > 255) {
        l = 255;
    }
    const unsigned int g = 255 - l;
    return Opaque | (g << 16) | (g << 8) | g;
}

} // namespace

bool ReadSwatches(const uint8_t *Data, size_t Size, DynArray<unsigned int> &Out, const char *Name) {
    if (Data == nullptr || Size == 0) {
        comms::CoreWarning("Palette %s: the file is empty", Name);
        return false;
    }
    WordReader r{Data, Size};
    unsigned int Version = 0, Count = 0;
    if (!r.Word(Version) || !r.Word(Count)) {
        comms::CoreWarning("Palette %s: the file ends in its header", Name);
        return false;
    }
    if (Version > MaxVersion) {
        comms::CoreWarning("Palette %s: version %u is not supported", Name, Version);
        return false;
    }
    const size_t RecordWords = Version == 2 ? 7 : 5;
    // A version 1 file of 24 bytes has 20 after its header and so room for 20 / 2 / 5 = 2
    // swatches. Version 2 names come on top of this minimum, so the loop still checks each record.
    if ((Size - r.Pos) / 2 / RecordWords < Count) {
        comms::CoreWarning("Palette %s: the file is shorter than its %u swatches", Name, Count);
        return false;
    }
    DynArray<unsigned int> Read;
    for (unsigned int i = 0; i < Count; i++) {
        unsigned int Space = 0, c[4] = {0, 0, 0, 0}, Unused = 0, NameLength = 0;
        bool Ok = r.Word(Space) && r.Word(c[0]) && r.Word(c[1]) && r.Word(c[2]) && r.Word(c[3]);
        if (Ok && Version == 2) {
            Ok = r.Word(Unused) && r.Word(NameLength) && r.Skip(NameLength);
        }
        if (!Ok) {
            comms::CoreWarning("Palette %s: the file ends in swatch %u of %u", Name, i + 1, Count);
            return false;
        }
        unsigned int Swatch = 0;
        if (Space == SpaceRGB) {
            // The high byte of each 16-bit channel.
            Swatch = Opaque | ((c[0] >> 8) << 16) | (c[1] & 0xFF00u) | (c[2] >> 8);
        } else if (Space == SpaceGrey) {
            Swatch = GreySwatch(c[0]);
        } else {
            // The record's words are already consumed, so the next one starts in the right place.
            continue;
        }
        if (Read.Add(Swatch) < 0) {
            comms::CoreWarning("Palette %s: out of memory", Name);
            return false;
        }
    }
    Out.Swap(Read);
    return true;
}

bool WriteSwatches(const DynArray<unsigned int> &Swatches, MemoryBinStream &Out) {
    const int n = Swatches.Count();
    if (n > 0xFFFF) {
        comms::CoreWarning("Palette: %d swatches do not fit a swatch file", n);
        return false;
    }
    const unsigned int Start = Out.Size();
    // The count goes high byte first: 300 swatches give 1, 44.
    const uint8_t Head[4] = {0, 1, uint8_t(n >> 8), uint8_t(n)};
    Out.Write(Head, 4);
    for (int i = 0; i < n; i++) {
        const unsigned int c = Swatches[i];
        const uint8_t R = uint8_t(c >> 16), G = uint8_t(c >> 8), B = uint8_t(c);
        // Level 0x80 becomes the word 0x8080, whose high byte ReadSwatches takes back as 0x80.
        // Alpha is dropped, so a translucent colour reads back opaque.
        const uint8_t Record[10] = {0, 0, R, R, G, G, B, B, 0, 0};
        Out.Write(Record, 10);
    }
    if (Out.Size() - Start != 4u + 10u * unsigned(n)) {
        comms::CoreWarning("Palette: out of memory while writing %d swatches", n);
        return false;
    }
    return true;
}
