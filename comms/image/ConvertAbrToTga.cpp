/*
 * Turns a brush file held in memory into square TGA images. Load reads the bytes and derives the
 * output name; SaveTga rewinds, reads the version and hands over to ver12 or ver6, which step
 * through the entries and call ReadSample for the bounds. ProcessData then unpacks the grey bytes,
 * and WritePicture centres and saves them. These steps share Position, which is checked against
 * Length before it moves. A false return ends the walk, since the place of the next entry is then
 * unknown.
 */
#include "comms/image/ConvertAbrToTga.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int TgaHeaderSize = 18;
// Bytes between the identifier and the bounds of a version 6 sample, by sub-version.
constexpr int SkipBeforeBounds[3] = {0, 10, 264};

} // namespace

// Answers false so that a caller can log and give up in one statement.
bool EndianBinaryReader::Fail(const char *What) {
    comms::CoreError("Brush file %s: %s at byte %d; conversion stops here", BasePath.ToCharPtr(), What, Position);
    return false;
}

bool EndianBinaryReader::Skip(int64_t Bytes) {
    // The comparison is made in 64 bits and refuses negative counts, so a damaged length can
    // neither wrap round nor move Position backwards.
    if (Bytes < 0 || Bytes > int64_t(Length) - Position) {
        return Fail("field past the end of the file");
    }
    Position += int(Bytes);
    return true;
}

bool EndianBinaryReader::ReadU8(int &Value) {
    if (Length - Position < 1) {
        return Fail("field past the end of the file");
    }
    Value = Buffer[Position++];
    return true;
}

bool EndianBinaryReader::ReadU16(int &Value) {
    if (Length - Position < 2) {
        return Fail("field past the end of the file");
    }
    Value = Buffer[Position] << 8 | Buffer[Position + 1];
    Position += 2;
    return true;
}

bool EndianBinaryReader::Read16(int &Value) {
    if (!ReadU16(Value)) {
        return false;
    }
    // Going through uint16_t and int16_t brings the sign back: bytes FF FE read as 65534 and
    // become -2.
    Value = int16_t(uint16_t(Value));
    return true;
}

bool EndianBinaryReader::Read32(int &Value) {
    if (Length - Position < 4) {
        return Fail("field past the end of the file");
    }
    const unsigned char *p = Buffer + Position;
    // The bytes are widened to unsigned first, because shifting a top byte of 0x80 or more into a
    // signed int would overflow.
    Value = int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
    Position += 4;
    return true;
}

// Each byte gives seven bits, lowest group first, and a set top bit means another byte follows: 85
// 01 gives 5 + (1 << 7) = 133. Five bytes can carry 35 bits, hence the 64-bit result; the fifth
// ends the number whatever its top bit.
bool EndianBinaryReader::ReadVarLength(int64_t &Value) {
    Value = 0;
    for (int i = 0; i < 5; i++) {
        int Byte = 0;
        if (!ReadU8(Byte)) {
            return false;
        }
        Value |= int64_t(Byte & 0x7F) << (7 * i);
        if ((Byte & 0x80) == 0) {
            return true;
        }
    }
    return true;
}

bool EndianBinaryReader::Load(const char *Path) {
    comms::cFile File;
    if (Path == nullptr || !comms::cIO::LoadFile(Path, &File, true)) {
        comms::CoreError("Brush file %s cannot be read", Path ? Path : "(none)");
        return false;
    }
    // The old buffer is dropped after the new file has been read, so a failed read leaves the
    // earlier one loaded.
    delete[] Buffer;
    Length = File.GetSize();
    Buffer = new (std::nothrow) unsigned char[size_t(Length) + 1];
    if (Buffer == nullptr) {
        Length = 0;
        comms::CoreError("Out of memory for the brush file %s", Path);
        return false;
    }
    if (Length > 0) {
        std::memcpy(Buffer, File.GetBytes(), size_t(Length));
    }
    // Cut the extension, never a dot in a folder's name.
    BasePath = Path;
    const int Dot = BasePath.LastIndexOf(".");
    if (Dot >= 0 && Dot > BasePath.LastIndexOfAny("/\\")) {
        BasePath.Remove(Dot, BasePath.Length() - Dot);
    }
    return true;
}

int EndianBinaryReader::SaveTga(const char *Folder) {
    Count = 0;
    if (Buffer == nullptr) {
        return 0;
    }
    if (Folder != nullptr && Folder[0] != '\0') {
        // The name is copied before BasePath is overwritten. Without a separator LastIndexOfAny
        // gives -1, and the + 1 makes the copy start at the first character.
        const comms::cStr Name(BasePath.ToCharPtr() + BasePath.LastIndexOfAny("/\\") + 1);
        BasePath = Folder;
        const char Last = BasePath[BasePath.Length() - 1];
        if (Last != '/' && Last != '\\') {
            BasePath.Append('/');
        }
        BasePath.Append(Name);
    }
    Position = 0;
    FileIndex = 0;
    int Version = 0;
    if (!ReadU16(Version)) {
        return Count;
    }
    if (Version == 1 || Version == 2) {
        ver12(*this, Version);
    } else if (Version == 6) {
        ver6(*this);
    } else {
        comms::CoreError("Brush file %s has version %d, which cannot be converted", BasePath.ToCharPtr(), Version);
    }
    return Count;
}

bool EndianBinaryReader::ver12(EndianBinaryReader &r, int Version) {
    // Count comes straight from the file here, whereas ver6 adds one for each sample it meets.
    if (!r.ReadU16(r.Count)) {
        return false;
    }
    for (int b = 0; b < r.Count; b++) {
        int Type = 0, Size = 0;
        if (!r.ReadU16(Type) || !r.Read32(Size)) {
            return false;
        }
        if (Type == 1) {
            if (!r.Skip(Version == 1 ? 14 : Size)) {
                return false;
            }
        } else if (Type == 2) {
            // Miscellaneous and spacing; in version 2 the name in 2-byte characters.
            if (!r.Skip(6)) {
                return false;
            }
            int NameLength = 0;
            if (Version == 2 && (!r.Read32(NameLength) || !r.Skip(int64_t(NameLength) * 2))) {
                return false;
            }
            // Antialiasing and the short bounds.
            if (!r.Skip(9) || !r.ReadSample()) {
                return false;
            }
        }
    }
    return true;
}

bool EndianBinaryReader::ver6(EndianBinaryReader &r) {
    int SubVersion = 0, Section = 0;
    if (!r.ReadU16(SubVersion)) {
        return false;
    }
    // This test also keeps SubVersion a valid index into SkipBeforeBounds below.
    if (SubVersion != 1 && SubVersion != 2) {
        comms::CoreError("Brush file %s has version 6.%d, which cannot be converted", r.BasePath.ToCharPtr(),
                         SubVersion);
        return false;
    }
    if (!r.Skip(8) || !r.Read32(Section)) {
        return false;
    }
    // The section's data start at byte 16 (2 + 2 + 8 + 4), so they end at Section + 16. Stopping
    // at Section + 11 means that a rest of five bytes or fewer is not taken for another sample.
    while (r.Position < int64_t(Section) + 11) {
        r.Count++;
        int SampleLength = 0;
        int64_t IdLength = 0;
        if (!r.Read32(SampleLength) || !r.ReadVarLength(IdLength) || !r.Skip(IdLength) ||
            !r.Skip(SkipBeforeBounds[SubVersion]) || !r.ReadSample()) {
            return false;
        }
        // Samples are padded to a multiple of four: a length of 13 gives 4 - 1 = 3 bytes, and the
        // outer mask turns the 4 of a length of 12 into 0.
        const int Padding = (4 - (uint32_t(SampleLength) & 3)) & 3;
        if (!r.Skip(Padding + (SubVersion == 2 ? 8 : 0))) {
            return false;
        }
    }
    return true;
}

bool EndianBinaryReader::ReadSample() {
    int Top = 0, Left = 0, Bottom = 0, Right = 0, Compression = 0;
    if (!Read32(Top) || !Read32(Left) || !Read32(Bottom) || !Read32(Right) || !Skip(2) || !ReadU8(Compression)) {
        return false;
    }
    // The differences are taken in 64 bits because two extreme 32-bit bounds could overflow an
    // int.
    const int64_t w = int64_t(Right) - Left, h = int64_t(Bottom) - Top;
    if (w < 1 || h < 1 || w > MaxSide || h > MaxSide) {
        comms::CoreError("Brush file %s: a sample of %lld x %lld pixels is refused", BasePath.ToCharPtr(),
                         static_cast<long long>(w), static_cast<long long>(h));
        return false;
    }
    return ProcessData(int(w), int(h), Compression > 0);
}

bool EndianBinaryReader::ProcessData(int w, int h, bool Compressed) {
    // ReadSample has checked this already, but the method is public and can be called without it.
    // The bound keeps n at 8192 * 8192 = 67108864 or less, which fits an int.
    if (w < 1 || h < 1 || w > MaxSide || h > MaxSide) {
        return Fail("sample bounds out of range");
    }
    const size_t n = size_t(w) * size_t(h);
    std::unique_ptr<unsigned char[]> Sample(new (std::nothrow) unsigned char[n]);
    if (!Sample) {
        return Fail("no memory for a sample");
    }
    if (!Compressed) {
        if (int64_t(n) > int64_t(Length) - Position) {
            return Fail("sample data past the end of the file");
        }
        std::memcpy(Sample.get(), Buffer + Position, n);
        Position += int(n);
        return WritePicture(Sample.get(), w, h);
    }
    int64_t Coded = 0;
    for (int y = 0; y < h; y++) {
        int RowBytes = 0;
        if (!Read16(RowBytes)) {
            return false;
        }
        if (RowBytes < 0) {
            return Fail("negative row length in a coded sample");
        }
        // Just the sum of the row lengths is used: the rows are decoded as one stream, so a run
        // may cross a row's end.
        Coded += RowBytes;
    }
    if (Coded > int64_t(Length) - Position) {
        return Fail("coded sample past the end of the file");
    }
    const unsigned char *p = Buffer + Position, *End = p + Coded;
    size_t Made = 0;
    while (Made < n && p < End) {
        // A signed head byte starts each run: 2 copies the next 3 bytes, -3 repeats the next byte
        // 1 + 3 = 4 times, and -128 does nothing.
        const int Head = int8_t(*p++);
        if (Head >= 0) {
            const size_t Run = size_t(Head) + 1;
            if (Run > size_t(End - p)) {
                return Fail("literal run past the coded sample");
            }
            // A run longer than the room left is cut to fit Sample, while p still moves past the
            // whole run.
            const size_t Take = Run < n - Made ? Run : n - Made;
            std::memcpy(Sample.get() + Made, p, Take);
            p += Run;
            Made += Take;
        } else if (Head != -128) {
            if (p >= End) {
                return Fail("repeat run past the coded sample");
            }
            const size_t Run = size_t(1 - Head);
            const size_t Take = Run < n - Made ? Run : n - Made;
            std::memset(Sample.get() + Made, *p++, Take);
            Made += Take;
        }
    }
    if (Made < n) {
        return Fail("coded sample ends before its last pixel");
    }
    // Position moves by the full coded length even when the picture was complete earlier, so the
    // next field is read from the right place.
    Position += int(Coded);
    return WritePicture(Sample.get(), w, h);
}

bool EndianBinaryReader::WritePicture(const unsigned char *Sample, int w, int h) {
    // The side is the sample's diagonal: 30 x 40 gives 50. It is at least as long as either side,
    // so the offsets below are not negative, and at most 11585, which fits the header's 16-bit
    // fields.
    const int s = int(std::sqrt(double(w) * w + double(h) * h));
    const size_t Pixels = size_t(s) * size_t(s);
    std::unique_ptr<unsigned char[]> Tga(new (std::nothrow) unsigned char[TgaHeaderSize + Pixels * 4]);
    if (!Tga) {
        return Fail("no memory for a brush image");
    }
    unsigned char *Header = Tga.get();
    std::memset(Header, 0, TgaHeaderSize);
    // Type 2 is uncompressed true colour; below, the sizes are stored low byte first, with 32 bits
    // a pixel, 8 of them alpha.
    Header[2] = 2;
    Header[12] = uint8_t(s);
    Header[13] = uint8_t(s >> 8);
    Header[14] = uint8_t(s);
    Header[15] = uint8_t(s >> 8);
    Header[16] = 32;
    Header[17] = 8;
    unsigned char *Body = Tga.get() + TgaHeaderSize;
    for (size_t i = 0; i < Pixels; i++) {
        std::memcpy(Body + i * 4, "\0\0\0\xFF", 4);
    }
    // The header declares bottom-up rows: the picture's top row (sample row 0 lands on
    // picture row y0) is written last.
    const int x0 = (s - w) / 2, y0 = (s - h) / 2;
    for (int y = 0; y < h; y++) {
        // For a 30 x 40 sample s is 50, x0 is 10 and y0 is 5, so sample row 0 goes to stored row
        // 50 - 1 - 5 = 44.
        unsigned char *Row = Body + (size_t(s - 1 - (y0 + y)) * size_t(s) + size_t(x0)) * 4;
        for (int x = 0; x < w; x++) {
            const unsigned char g = Sample[size_t(y) * w + x];
            // The fourth byte is left alone and keeps the opaque alpha set above.
            Row[x * 4] = Row[x * 4 + 1] = Row[x * 4 + 2] = g;
        }
    }
    const comms::cStr Name = comms::cStr::Format("%s_%03d.tga", BasePath.ToCharPtr(), FileIndex++);
    // The index moves on even if saving fails, and the method still answers true, so one
    // unwritable image does not end the walk.
    if (!comms::cIO::SaveFile(Name.ToCharPtr(), Tga.get(), TgaHeaderSize + Pixels * 4, false, false)) {
        comms::CoreError("Brush image %s cannot be written", Name.ToCharPtr());
    }
    return true;
}

int ConvertAbrToTga(const char *Source, const char *Folder) {
    // The reader owns the file's bytes and frees them on return, whichever way the function ends.
    EndianBinaryReader Reader;
    if (!Reader.Load(Source)) {
        return 0;
    }
    return Reader.SaveTga(Folder);
}
