/*
 * Converts between Windows bitmaps and images that keep row 0 at the bottom. Decoding checks the
 * headers, collects masks or a palette, compares the promised bytes with the rest of the file, and
 * only then creates the image and picks a row reader by bit depth. The readers store file rows
 * from image row 0 upward, so bottom-up files need no turning and top-down ones are flipped at the
 * end. Both ways of encoding share one writer, which differs in its output and in whether alpha is
 * kept. Files store blue first, so channels are reordered in both directions.
 */
#include "comms/image/cCodecBmp.h"

#include "comms/core/cFile.h"
#include "comms/image/CodecGuard.h"
#include "comms/image/CodecBytes.h"
#include "comms/image/cImage.h"

#include <bit>
#include <cstddef>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace comms {

using namespace codecbytes;

namespace {

constexpr int FileHeaderSize = 14;
constexpr int InfoHeaderSize = 40;

// Bytes of one stored row: Bits per pixel, padded to a multiple of 4.
int64_t PaddedRow(int64_t Width, int Bits) { return (Width * Bits + 31) / 32 * 4; }

// Serves all three paletted depths. Each row is read whole, padding included, and expanded to 3
// bytes per pixel; the palette must already be in red, green, blue order.
bool LoadPaletted(const cFile &File, cImage *Image, const cList<unsigned char> &Palette, int Bits) {
    const int64_t RowBytes = PaddedRow(Image->Width, Bits);
    const int Entries = Palette.Count() / 4;
    const unsigned Mask = (1u << Bits) - 1;
    std::vector<unsigned char> Row;
    for (int y = 0; y < Image->Height; y++) {
        if (!ReadExact(File, &Row, RowBytes)) {
            return false;
        }
        unsigned char *Out = Image->Pixels + static_cast<int64_t>(y) * Image->Width * 3;
        for (int x = 0; x < Image->Width; x++) {
            // With 4 bits per pixel, x = 2 starts at bit 8 and takes byte 1 shifted by 4, its high
            // half; x = 3 starts at bit 12 and takes the same byte shifted by 0, its low half.
            const int64_t Bit = static_cast<int64_t>(x) * Bits;
            // Most significant bits hold the leftmost pixel.
            const unsigned Index = (Row[static_cast<size_t>(Bit / 8)] >> (8 - Bits - Bit % 8)) & Mask;
            // A file may declare fewer colours than its depth can index, so each index is checked
            // against the entries really loaded.
            if (static_cast<int>(Index) >= Entries) {
                return false;
            }
            const unsigned char *Entry = &Palette[static_cast<int>(Index) * 4];
            Out[x * 3 + 0] = Entry[0];
            Out[x * 3 + 1] = Entry[1];
            Out[x * 3 + 2] = Entry[2];
        }
    }
    return true;
}

// One channel of a masked 32-bit pixel scaled to 8 bits; Missing when the mask is empty.
unsigned char MaskedChannel(uint32_t Pixel, uint32_t Mask, unsigned char Missing) {
    // An empty mask has no lowest set bit: the shift count below would be 32, which is undefined
    // for a 32-bit value.
    if (Mask == 0) {
        return Missing;
    }
    const int Shift = std::countr_zero(Mask);
    const int Bits = std::bit_width(Mask >> Shift);
    const uint64_t Value = (Pixel & Mask) >> Shift;
    const uint64_t Max = (uint64_t{1} << Bits) - 1;
    // Wide channels keep their top 8 bits, narrow ones are scaled with rounding. For mask 0x7C00
    // the shift is 10 and the width 5, so a value of 16 becomes (16 * 255 + 15) / 31 = 132 and 31
    // becomes 255.
    return static_cast<unsigned char>(Bits >= 8 ? Value >> (Bits - 8) : (Value * 255 + Max / 2) / Max);
}

} // namespace

// Reads each row straight into the image and converts it in place, which works because stored and
// decoded pixels both take 4 bytes. Such rows are multiples of 4 by themselves and carry no
// padding.
bool cCodecBmp::LoadTrueColor32(const cFile &File, cImage *Image, const uint32_t *Masks) {
    static const uint32_t Plain[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    const uint32_t *m = Masks != nullptr ? Masks : Plain;
    const int64_t RowBytes = static_cast<int64_t>(Image->Width) * 4;
    const bool Bgra = m[0] == Plain[0] && m[1] == Plain[1] && m[2] == Plain[2] && m[3] == Plain[3];
    for (int y = 0; y < Image->Height; y++) {
        unsigned char *Out = Image->Pixels + y * RowBytes;
        if (!ReadExact(File, Out, RowBytes)) {
            return false;
        }
        if (Bgra) {
            // The common layout is a byte order, not a bit field.
            SwapRedBlue(Out, Out, Image->Width, 4);
            continue;
        }
        for (int64_t i = 0; i < RowBytes; i += 4) {
            // The whole pixel is fetched before its bytes are overwritten, since source and target
            // are the same 4 bytes.
            const uint32_t Pixel = U32(Out + i);
            Out[i + 0] = MaskedChannel(Pixel, m[0], 0);
            Out[i + 1] = MaskedChannel(Pixel, m[1], 0);
            Out[i + 2] = MaskedChannel(Pixel, m[2], 0);
            // Without an alpha mask the pixel becomes opaque.
            Out[i + 3] = MaskedChannel(Pixel, m[3], 255);
        }
    }
    return true;
}

bool cCodecBmp::LoadTrueColor24(const cFile &File, cImage *Image) {
    const int64_t RowBytes = static_cast<int64_t>(Image->Width) * 3;
    unsigned char Padding[4];
    // A row 5 pixels wide has 15 bytes and is stored in 16, leaving 1 to skip; at 4 pixels, 12
    // bytes need none. The result is at most 3, so Padding is large enough.
    const int64_t PadBytes = PaddedRow(Image->Width, 24) - RowBytes;
    for (int y = 0; y < Image->Height; y++) {
        unsigned char *Out = Image->Pixels + y * RowBytes;
        if (!ReadExact(File, Out, RowBytes) || !ReadExact(File, Padding, PadBytes)) {
            return false;
        }
        SwapRedBlue(Out, Out, Image->Width, 3);
    }
    return true;
}

bool cCodecBmp::LoadPaletted8(const cFile &File, cImage *Image, const cList<unsigned char> &Palette) {
    return LoadPaletted(File, Image, Palette, 8);
}
bool cCodecBmp::LoadPaletted4(const cFile &File, cImage *Image, const cList<unsigned char> &Palette) {
    return LoadPaletted(File, Image, Palette, 4);
}
bool cCodecBmp::LoadPaletted1(const cFile &File, cImage *Image, const cList<unsigned char> &Palette) {
    return LoadPaletted(File, Image, Palette, 1);
}

static bool DecodeUnguarded(const cFile &File, cImage *Image) {
    Image->Free();
    // The header's pixel offset counts from the start of the bitmap, which need not be the start
    // of File.
    const int64_t Start = File.GetPosition();
    unsigned char Header[FileHeaderSize + InfoHeaderSize];
    if (!ReadExact(File, Header, sizeof Header) || U16(Header) != 0x4D42) {
        return false;
    }
    const unsigned char *Info = Header + FileHeaderSize;
    const uint32_t InfoSize = U32(Info);
    const int32_t Width = static_cast<int32_t>(U32(Info + 4));
    const int32_t StoredHeight = static_cast<int32_t>(U32(Info + 8));
    const int Bits = U16(Info + 14);
    const uint32_t Compression = U32(Info + 16);
    const uint32_t ColoursUsed = U32(Info + 32);
    // Later info headers extend the 40-byte one; their colour masks follow its fields.
    if ((InfoSize != 40 && InfoSize != 52 && InfoSize != 56 && InfoSize != 108 && InfoSize != 124) ||
        U16(Info + 12) != 1 || (Bits != 1 && Bits != 4 && Bits != 8 && Bits != 24 && Bits != 32) ||
        (Compression != 0 && Compression != 3) || Width < 1 || StoredHeight == 0 || StoredHeight == INT_MIN) {
        return false;
    }
    // Sized for the largest accepted header: 124 - 40 = 84 bytes. Extra therefore begins at byte
    // 40 of the info header.
    unsigned char Extra[124 - InfoHeaderSize];
    if (!ReadExact(File, Extra, InfoSize - InfoHeaderSize)) {
        return false;
    }
    uint32_t Masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    if (Compression == 3 && Bits == 32) {
        unsigned char Stored[12];
        const unsigned char *m = Extra;
        // A 40-byte header has no room for masks, so they follow it as 12 bytes of their own.
        // These must be consumed here, or the palette and pixel positions below would be judged
        // from the wrong place.
        if (InfoSize == InfoHeaderSize) {
            if (!ReadExact(File, Stored, sizeof Stored)) {
                return false;
            }
            m = Stored;
        }
        for (int i = 0; i < 3; i++) {
            Masks[i] = U32(m + 4 * i);
        }
        // Only headers of 56 bytes or more hold a fourth mask; shorter ones keep the default alpha
        // mask set above.
        if (InfoSize >= 56) {
            Masks[3] = U32(Extra + 12);
        }
    }

    cList<unsigned char> Palette;
    if (Bits <= 8) {
        // A count of zero means a full palette, for example 16 entries or 64 bytes at 4 bits. The
        // size is compared in 64 bits before it is narrowed to int for SetCount.
        const int64_t Entries = ColoursUsed != 0 ? ColoursUsed : int64_t{1} << Bits;
        if (Entries * 4 > Remaining(File)) {
            return false;
        }
        Palette.SetCount(static_cast<int>(Entries * 4), 0);
        if (!ReadExact(File, Palette.ToPtr(), Entries * 4)) {
            return false;
        }
        // Entries are stored blue first; swapping bytes 0 and 2 gives the red-first order that the
        // row readers copy out.
        for (int i = 0; i < Palette.Count(); i += 4) {
            std::swap(Palette[i], Palette[i + 2]);
        }
    }

    // The pixels start where the header says, never inside the headers or the palette.
    const int64_t PixelStart = Start + U32(Header + 10);
    // A gap between the palette and the pixels is accepted and skipped.
    if (PixelStart < File.GetPosition() || PixelStart > File.GetSize()) {
        return false;
    }
    File.SetPosition(static_cast<int>(PixelStart));
    // INT_MIN was refused with the header checks, so the negation cannot overflow.
    const int Height = StoredHeight < 0 ? -StoredHeight : StoredHeight;
    const int64_t RowBytes = Bits == 32 ? static_cast<int64_t>(Width) * 4 : PaddedRow(Width, Bits);
    // The single row is tested first to bound RowBytes; without that, a huge width times a huge
    // height could overflow even 64 bits in the second test.
    if (RowBytes > Remaining(File) || RowBytes * Height > Remaining(File) ||
        !Image->Create(Bits == 32 ? cFormat::Rgba8 : cFormat::Rgb8, Width, Height, 1, 1)) {
        return false;
    }
    bool Ok = false;
    switch (Bits) {
    case 32: Ok = cCodecBmp::LoadTrueColor32(File, Image, Masks); break;
    case 24: Ok = cCodecBmp::LoadTrueColor24(File, Image); break;
    case 8: Ok = cCodecBmp::LoadPaletted8(File, Image, Palette); break;
    case 4: Ok = cCodecBmp::LoadPaletted4(File, Image, Palette); break;
    default: Ok = cCodecBmp::LoadPaletted1(File, Image, Palette); break;
    }
    // A negative stored height marks a top-down file, whose first row now lies in image row 0 and
    // has to be turned over. A failed read or flip frees the image so that no half-filled picture
    // is returned.
    if (!Ok || (StoredHeight < 0 && !Image->Flip())) {
        Image->Free();
        return false;
    }
    return true;
}

// Writes the file for Image to Out. With DropAlpha an Rgba8 image is written as the 24-bit
// file of its Rgb8 copy, converted row by row.
template <class Output> static bool WriteBmp(const cImage &Image, Output *Out, bool DropAlpha) {
    const cFormat::Enum Format = Image.Format;
    if (Image.Pixels == nullptr || (Format != cFormat::R8 && Format != cFormat::Rgb8 && Format != cFormat::Rgba8)) {
        return false;
    }
    const int InBytes = cFormat::BytesPerPixel(Format);
    // From here InBytes describes the image's pixels and Bytes the file's; they differ only when
    // alpha is dropped.
    const bool Rgb24 = DropAlpha && Format == cFormat::Rgba8;
    const int Bytes = Rgb24 ? 3 : InBytes;
    const int Bits = Bytes * 8;
    const bool Paletted = Format == cFormat::R8;
    const int64_t RowBytes = Bytes == 4 ? static_cast<int64_t>(Image.Width) * 4 : PaddedRow(Image.Width, Bits);
    const int64_t ImageBytes = RowBytes * Image.Height;
    // The two headers take 14 + 40 = 54 bytes, and the grey palette adds 256 * 4 = 1024 to give
    // 1078.
    const int Offset = Paletted ? 1078 : 54;
    if (Offset + ImageBytes > INT_MAX) {
        return false;
    }
    // Fields not set below stay zero, among them the compression field at byte 30, which the
    // decoder reads as uncompressed.
    unsigned char Header[54] = {};
    Put16(Header, 0x4D42);
    Put32(Header + 2, static_cast<uint32_t>(Offset + ImageBytes));
    Put32(Header + 10, static_cast<uint32_t>(Offset));
    Put32(Header + 14, InfoHeaderSize);
    Put32(Header + 18, static_cast<uint32_t>(Image.Width));
    Put32(Header + 22, static_cast<uint32_t>(Image.Height));
    Put16(Header + 26, 1);
    Put16(Header + 28, static_cast<uint32_t>(Bits));
    Put32(Header + 34, static_cast<uint32_t>(ImageBytes));
    Put32(Header + 46, Paletted ? 256 : 0);
    Append(Out, Header, sizeof Header);
    if (Paletted) {
        unsigned char Grey[256 * 4];
        // Entry k is the grey level k, so R8 samples can be written unchanged as palette indices.
        for (int k = 0; k < 256; k++) {
            Grey[k * 4 + 0] = Grey[k * 4 + 1] = Grey[k * 4 + 2] = static_cast<unsigned char>(k);
            Grey[k * 4 + 3] = 0;
        }
        Append(Out, Grey, sizeof Grey);
    }
    // Steps through the image, not the file. An Rgba8 row 5 pixels wide advances by 20 bytes here,
    // while its 24-bit row in the file takes 16.
    const int64_t PixelRow = static_cast<int64_t>(Image.Width) * InBytes;
    // Padding bytes stay zero: rows only ever write the pixels before them.
    std::vector<unsigned char> Row(static_cast<size_t>(RowBytes), 0);
    // Row 0 goes out first, which matches the positive height in the header: bottom-up, with no
    // turning needed.
    for (int y = 0; y < Image.Height; y++) {
        const unsigned char *In = Image.Pixels + y * PixelRow;
        if (Rgb24) {
            RgbaToBgr(Row.data(), In, Image.Width);
        } else if (Bytes >= 3) {
            SwapRedBlue(Row.data(), In, Image.Width, Bytes);
        } else {
            std::memcpy(Row.data(), In, static_cast<size_t>(PixelRow));
        }
        Append(Out, Row.data(), static_cast<size_t>(RowBytes));
    }
    return true;
}

static bool EncodeUnguarded(const cImage &Image, cFile *File) { return WriteBmp(Image, File, false); }

bool cCodecBmp::Decode(const cFile &File, cImage *Image) { return DecodeGuarded(DecodeUnguarded, File, Image); }

bool cCodecBmp::Encode(const cImage &Image, cFile *File) { return EncodeGuarded(EncodeUnguarded, Image, File); }

// Rows go from the pixels to Writer through one row buffer, so the whole file is never assembled
// here.
bool cCodecBmp::EncodeTo(const cImage &Image, cFileWriter *Writer) {
    return FalseOnBadAlloc("Can't encode image", [&] { return WriteBmp(Image, Writer, true); });
}

} // namespace comms
