/*
 * Translates between DirectDraw Surface files and the image's own layout. Decoding reads a fixed
 * header, finds the format by its code or else by bit count and masks, checks that the promised
 * bytes are present, and then copies by one of three routes: cube faces, a single plain picture in
 * one pass, or the whole block at once. Apart from the one-pass route, channel and row order are
 * put right after the copy. Encoding looks the format up in the same table and undoes these steps
 * on a copy, because the caller's image is const.
 */
#include "comms/image/cCodecDds.h"

#include "comms/core/cFile.h"
#include "comms/image/CodecGuard.h"
#include "comms/image/CodecBytes.h"
#include "comms/image/cImage.h"

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace comms {

using namespace codecbytes;

namespace {

constexpr int HeaderSize = 128;
constexpr uint32_t Magic = 0x20534444;
constexpr uint32_t CubeMap = 0x200;

// The first character lands in the lowest byte, matching how U32 reads the field: 'D', 'X', 'T',
// '1' gives 0x31545844.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 | static_cast<uint32_t>(c) << 16 |
           static_cast<uint32_t>(d) << 24;
}

// How a format is described in the header.
struct PixelFormat {
    // An entry is identified either by a non-zero FourCC, with Bits and Masks left zero, or by
    // Bits and Masks. The masks are in the order red, green, blue, alpha.
    cFormat::Enum Format;
    uint32_t Flags, FourCC, Bits, Masks[4];
};

// Encoding searches this table by Format, decoding only by FourCC. An entry without a code also
// needs a matching case in ReadFormat, or files written with it cannot be read back as the same
// format.
const PixelFormat Written[] = {
    {cFormat::R8, 0x20000, 0, 8, {0xFF, 0, 0, 0}},
    {cFormat::Rg8, 0x20001, 0, 16, {0xFF, 0xFF00, 0xFF, 0xFF00}},
    {cFormat::Rgb8, 0x40, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}},
    {cFormat::Rgba8, 0x41, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    {cFormat::R16, 0x20000, 0, 16, {0xFFFF, 0, 0, 0}},
    {cFormat::Rg16, 4, 34, 0, {}},
    {cFormat::Rgba16, 4, 36, 0, {}},
    {cFormat::R16f, 4, 111, 0, {}},
    {cFormat::Rg16f, 4, 112, 0, {}},
    {cFormat::Rgba16f, 4, 113, 0, {}},
    {cFormat::R32f, 4, 114, 0, {}},
    {cFormat::Rg32f, 4, 115, 0, {}},
    {cFormat::Rgba32f, 4, 116, 0, {}},
    {cFormat::Dxt1, 4, FourCC('D', 'X', 'T', '1'), 0, {}},
    {cFormat::Dxt3, 4, FourCC('D', 'X', 'T', '3'), 0, {}},
    {cFormat::Dxt5, 4, FourCC('D', 'X', 'T', '5'), 0, {}},
};

const PixelFormat *FindWritten(cFormat::Enum Format) {
    for (const PixelFormat &p : Written) {
        if (p.Format == Format) {
            return &p;
        }
    }
    return nullptr;
}

// Codes take precedence; a code that is not in the table falls through to the bit count, and a
// count not listed there gives None.
cFormat::Enum ReadFormat(uint32_t Code, uint32_t Bits, uint32_t BlueMask, uint32_t AlphaMask) {
    for (const PixelFormat &p : Written) {
        if (p.FourCC != 0 && p.FourCC == Code) {
            return p.Format;
        }
    }
    switch (Bits) {
    case 8: return cFormat::R8;
    case 16:
        // Four formats share 16 bits, so the masks decide, alpha before blue. Rg8 is recognised by
        // the 0xFF00 that the table writes as its alpha mask; with no match the pixel counts as a
        // single 16-bit channel.
        return AlphaMask == 0xF000 ? cFormat::Rgba4
               : AlphaMask == 0xFF00 ? cFormat::Rg8
               : BlueMask == 0x1F    ? cFormat::Rgb565
                                     : cFormat::R16;
    case 24: return cFormat::Rgb8;
    case 32: return cFormat::Rgba8;
    default: return cFormat::None;
    }
}

// Levels actually stored (the walk ends after a 1 x 1 x 1 level).
int StoredLevels(const cImage &Image) {
    int n = 0;
    // The header may claim more levels than the measures allow, so the walk also stops at the
    // first level without pixels.
    while (n < Image.MipMapCount && Image.GetPixels(n) != nullptr) {
        n++;
    }
    return n;
}

} // namespace

static bool DecodeUnguarded(const cFile &File, cImage *Image) {
    Image->Free();
    unsigned char H[HeaderSize];
    if (!ReadExact(File, H, HeaderSize) || U32(H) != Magic) {
        return false;
    }
    const uint32_t Height = U32(H + 12), Width = U32(H + 16), StoredDepth = U32(H + 24), StoredMips = U32(H + 28);
    const uint32_t RedMask = U32(H + 92), BlueMask = U32(H + 100), AlphaMask = U32(H + 104);
    const bool Cube = (U32(H + 112) & CubeMap) != 0;
    // Depth 0 marks a cube map in cImage, so a stored depth of 0 in any other file has to become
    // 1.
    const uint32_t Depth = Cube ? 0 : StoredDepth == 0 ? 1 : StoredDepth;
    const uint32_t Mips = StoredMips == 0 ? 1 : StoredMips;
    const cFormat::Enum Format = ReadFormat(U32(H + 84), U32(H + 88), BlueMask, AlphaMask);
    // The fields are unsigned 32-bit values; anything above INT_MAX would turn negative in the
    // casts below.
    if (Format == cFormat::None || Width < 1 || Height < 1 || Width > INT_MAX || Height > INT_MAX ||
        Depth > INT_MAX || Mips > INT_MAX) {
        return false;
    }
    // Measures come from the file: the bytes they promise must be there before allocating.
    const int64_t Size = GetImageSize(Format, static_cast<int>(Width), static_cast<int>(Height),
                                      static_cast<int>(Depth), static_cast<int>(Mips));
    if (Size < 0 || Size > Remaining(File) ||
        !Image->Create(Format, static_cast<int>(Width), static_cast<int>(Height), static_cast<int>(Depth),
                       static_cast<int>(Mips))) {
        return false;
    }
    if (Cube) {
        // The file holds each face with all its levels.
        const int Levels = StoredLevels(*Image);
        for (int Face = 0; Face < 6; Face++) {
            for (int Level = 0; Level < Levels; Level++) {
                const int64_t Slice = Image->GetSliceSize(Level);
                // The file goes face by face, the image level by level with six slices in each, so
                // every slice is placed on its own.
                ReadExact(File, Image->GetPixels(Level) + Face * Slice, Slice);
            }
        }
    } else if (Depth == 1 && Mips == 1 && (Format == cFormat::Rgb8 || Format == cFormat::Rgba8)) {
        // One plain picture: rows are turned over and their channels put in order in one pass.
        const int Bpp = cFormat::BytesPerPixel(Format);
        const int64_t Row = int64_t(Width) * Bpp;
        // Points straight into the file's bytes, which does not move the read position; it is
        // advanced by hand after the loop.
        const unsigned char *In = File.GetBytes() + File.GetPosition();
        for (int64_t y = 0; y < Height; y++) {
            // With a height of 4, file row 0 goes to image row 3 and file row 3 to image row 0.
            unsigned char *Out = Image->Pixels + (Height - 1 - y) * Row;
            if (BlueMask == 0xFF) {
                SwapRedBlue(Out, In + y * Row, Width, Bpp);
            } else {
                std::memcpy(Out, In + y * Row, size_t(Row));
            }
        }
        File.SetPosition(File.GetPosition() + static_cast<int>(Size));
        // Returning here matters: the swap and the flip below would undo what the loop has just
        // done.
        return true;
    } else {
        ReadExact(File, Image->Pixels, Size);
    }

    if (Format == cFormat::Rgb8 || Format == cFormat::Rgba8) {
        if (BlueMask == 0xFF) {
            const int Bpp = cFormat::BytesPerPixel(Format);
            // Rows are stored without padding, so one call covers every level, slice and face as a
            // single run of Size / Bpp pixels.
            SwapRedBlue(Image->Pixels, Image->Pixels, Size / Bpp, Bpp);
        }
    } else if (Format == cFormat::Rgba4 && RedMask == 0x0F00) {
        // Files keep red in bits 8 to 11 and blue in 0 to 3; images the other way round.
        for (int64_t i = 0; i + 1 < Size; i += 2) {
            // For w = 0x1234 the kept bits are 0x1030, the 2 moves down and the 4 moves up, giving
            // 0x1432.
            const unsigned w = U16(Image->Pixels + i);
            Put16(Image->Pixels + i, (w & 0xF0F0) | (w >> 8 & 0xF) | (w & 0xF) << 8);
        }
    }
    // Cube maps have depth 0 and volumes more than 1, so both skip the flip.
    if (Image->Depth == 1 && Image->Height > 1) {
        Image->Flip();
    }
    return true;
}

static bool EncodeUnguarded(const cImage &Image, cFile *File) {
    const PixelFormat *Pf = FindWritten(Image.Format);
    if (Pf == nullptr || Image.Pixels == nullptr) {
        return false;
    }
    const int64_t Size = Image.GetMipMappedSize(0, Image.MipMapCount);
    // Leaves room for the header, so that header and pixels together still fit in an int.
    if (Size < 0 || Size > INT_MAX - HeaderSize) {
        return false;
    }
    const bool Mipped = Image.MipMapCount >= 2;
    unsigned char H[HeaderSize] = {};
    Put32(H, Magic);
    Put32(H + 4, 124);
    // The optional bits go with fields written below: 0x20000 with the mip count at 28, 0x800000
    // with the depth at 24.
    Put32(H + 8, 0x1007 | (Mipped ? 0x20000 : 0) | (Image.Depth >= 2 ? 0x800000 : 0));
    Put32(H + 12, static_cast<uint32_t>(Image.Height));
    Put32(H + 16, static_cast<uint32_t>(Image.Width));
    Put32(H + 24, Image.Depth >= 2 ? static_cast<uint32_t>(Image.Depth) : 0);
    Put32(H + 28, Mipped ? static_cast<uint32_t>(Image.MipMapCount) : 0);
    Put32(H + 76, 32);
    Put32(H + 80, Pf->Flags);
    Put32(H + 84, Pf->FourCC);
    Put32(H + 88, Pf->Bits);
    for (int i = 0; i < 4; i++) {
        Put32(H + 92 + 4 * i, Pf->Masks[i]);
    }
    Put32(H + 108, 0x1000 | (Mipped ? 0x400008 : 0) | (Image.Depth != 1 ? 0x8 : 0));
    // The value for cube maps contains the CubeMap bit, which the decoder tests in this same
    // field.
    Put32(H + 112, Image.Depth >= 2 ? 0x200000 : Image.Depth == 0 ? 0xFE00 : 0);

    if (Image.Depth == 1 && Image.MipMapCount == 1 && (Image.Format == cFormat::Rgb8 || Image.Format == cFormat::Rgba8)) {
        // One plain picture: written bottom row first with its channels swapped, row by row.
        const int Bpp = cFormat::BytesPerPixel(Image.Format);
        const int64_t Row = int64_t(Image.Width) * Bpp;
        // The line buffer is allocated before the header is written, so running out of memory here
        // leaves File untouched.
        std::vector<unsigned char> Line(static_cast<size_t>(Row));
        File->WriteBytes(H, HeaderSize);
        for (int64_t y = Image.Height - 1; y >= 0; y--) {
            SwapRedBlue(Line.data(), Image.Pixels + y * Row, Image.Width, Bpp);
            File->WriteBytes(Line.data(), static_cast<int>(Row));
        }
        return true;
    }
    // Flipping and swapping change pixels in place. The copy is finished before the first write,
    // so a failed one adds nothing to File.
    cImage Copy;
    if (!Copy.Copy(Image)) {
        return false;
    }
    if (Copy.Depth == 1 && Copy.Height > 1) {
        Copy.Flip();
    }
    if (Copy.Format == cFormat::Rgb8 || Copy.Format == cFormat::Rgba8) {
        const int Bpp = cFormat::BytesPerPixel(Copy.Format);
        SwapRedBlue(Copy.Pixels, Copy.Pixels, Size / Bpp, Bpp);
    }
    File->WriteBytes(H, HeaderSize);
    // Mirrors the decoder: each face is gathered from all levels before the next one starts.
    if (Copy.Depth == 0) {
        const int Levels = StoredLevels(Copy);
        for (int Face = 0; Face < 6; Face++) {
            for (int Level = 0; Level < Levels; Level++) {
                const int64_t Slice = Copy.GetSliceSize(Level);
                File->WriteBytes(Copy.GetPixels(Level) + Face * Slice, static_cast<int>(Slice));
            }
        }
    } else {
        File->WriteBytes(Copy.Pixels, static_cast<int>(Size));
    }
    return true;
}

bool cCodecDds::Decode(const cFile &File, cImage *Image) { return DecodeGuarded(DecodeUnguarded, File, Image); }

bool cCodecDds::Encode(const cImage &Image, cFile *File) { return EncodeGuarded(EncodeUnguarded, Image, File); }

} // namespace comms
