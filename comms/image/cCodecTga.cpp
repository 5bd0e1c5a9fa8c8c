/*
 * Reads and writes Targa images. Decoding takes the header, the id and the colour map in file
 * order, weighs the pixel data against the bytes left before it allocates, then works from one
 * block of plain file pixels, either expanded by Unpack or still inside the file's own buffer, and
 * converts it row by row. Encoding runs through one template, WriteTga, for both the in-memory
 * file and the direct writer, and keeps the image's row order.
 */
#include "comms/image/cCodecTga.h"

#include "comms/core/cFile.h"
#include "comms/image/CodecGuard.h"
#include "comms/image/CodecBytes.h"
#include "comms/image/cImage.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace comms {

using namespace codecbytes;

namespace {

constexpr int HeaderSize = 18;

// Expands run-length packets from the file's position into Out (Total bytes); false when
// the data ends before Out is full. A run that passes the end of Out is cut there.
bool Unpack(const cFile &File, int PixelBytes, unsigned char *Out, size_t Total) {
    // Done counts bytes but moves by whole pixels, so Total must be a multiple of PixelBytes or
    // the last copy would pass the end of Out. The caller builds Total as pixels times PixelBytes.
    size_t Done = 0;
    unsigned char Pixel[4];
    while (Done < Total) {
        unsigned char Packet;
        if (!ReadExact(File, &Packet, 1)) {
            return false;
        }
        // The low seven bits hold the count less one and the top bit marks a run: 0x83 repeats one
        // pixel 4 times, 0x03 is followed by 4 separate pixels.
        const size_t Count = (Packet & 0x7Fu) + 1;
        for (size_t i = 0; i < Count && Done < Total; i++, Done += PixelBytes) {
            // A run reads its pixel on the first turn and then repeats it; a literal packet reads
            // a new pixel each turn.
            if ((i == 0 || !(Packet & 0x80)) && !ReadExact(File, Pixel, PixelBytes)) {
                return false;
            }
            std::memcpy(Out + Done, Pixel, static_cast<size_t>(PixelBytes));
        }
    }
    return true;
}

} // namespace

static bool DecodeUnguarded(const cFile &File, cImage *Image) {
    Image->Free();
    unsigned char Header[HeaderSize];
    if (!ReadExact(File, Header, HeaderSize)) {
        return false;
    }
    const int IdLength = Header[0];
    const bool Mapped = Header[1] == 1;
    const bool Coded = (Header[2] & 8) != 0;
    const int MapFirst = U16(Header + 3);
    const int MapLength = U16(Header + 5);
    const int MapEntryBytes = (Header[7] + 7) / 8;
    const int Width = U16(Header + 12);
    const int Height = U16(Header + 14);
    const int PixelBits = Header[16];
    const bool TopDown = (Header[17] & 0x20) != 0;
    const int PixelBytes = PixelBits / 8;
    // Only whole-byte pixel sizes pass, so PixelBytes is 1 to 4 and a pixel fits Unpack's
    // four-byte buffer.
    if (Width == 0 || Height == 0 || (PixelBits != 8 && PixelBits != 16 && PixelBits != 24 && PixelBits != 32)) {
        return false;
    }
    // Id and colour map are as long as the header says; the map is skipped when unused.
    std::vector<unsigned char> Skip, Map;
    if (!ReadExact(File, &Skip, IdLength) || !ReadExact(File, &Map, static_cast<int64_t>(MapLength) * MapEntryBytes)) {
        return false;
    }
    const bool UseMap = PixelBits == 8 && Mapped;
    if (UseMap && MapEntryBytes != 3 && MapEntryBytes != 4) {
        return false;
    }

    const int64_t PixelCount = static_cast<int64_t>(Width) * Height;
    // Every run-length packet of at least two bytes gives at most 128 pixels.
    if ((Coded ? (PixelCount + 127) / 128 * (1 + PixelBytes) : PixelCount * PixelBytes) > Remaining(File)) {
        return false;
    }
    // Uncompressed pixels are converted straight from the file's bytes; packed ones are
    // expanded into a block of their own first.
    const int64_t DataBytes = PixelCount * PixelBytes;
    std::unique_ptr<unsigned char[]> Unpacked;
    const unsigned char *Data = nullptr;
    if (Coded) {
        Unpacked.reset(new unsigned char[static_cast<size_t>(DataBytes)]);
        if (!Unpack(File, PixelBytes, Unpacked.get(), static_cast<size_t>(DataBytes))) {
            return false;
        }
        Data = Unpacked.get();
    } else {
        // The size test above guarantees that DataBytes bytes follow the position, so the row loop
        // can read them without further checks.
        Data = File.GetBytes() + File.GetPosition();
        File.SetPosition(File.GetPosition() + static_cast<int>(DataBytes));
    }

    // Mapped images become Rgb8 even with 32-bit map entries: the fourth byte of an entry is not
    // used.
    const cFormat::Enum Format = UseMap || PixelBits == 24 ? cFormat::Rgb8
                                 : PixelBits == 8         ? cFormat::R8
                                                          : cFormat::Rgba8;
    if (!Image->Create(Format, Width, Height, 1, 1)) {
        return false;
    }
    const int OutBytes = cFormat::BytesPerPixel(Format);
    for (int y = 0; y < Height; y++) {
        // Image rows run bottom-up, so a top-down file is read from its last row: with Height 4, y
        // = 0 takes file row 3.
        const unsigned char *In = Data + static_cast<int64_t>(TopDown ? Height - 1 - y : y) * Width * PixelBytes;
        unsigned char *Out = Image->Pixels + static_cast<int64_t>(y) * Width * OutBytes;
        if (UseMap) {
            for (int x = 0; x < Width; x++, Out += OutBytes) {
                // The map may start at an index above zero: with MapFirst 16, pixel value 20 is
                // entry 4.
                const int Entry = In[x] - MapFirst;
                if (Entry < 0 || Entry >= MapLength) {
                    // The image already exists here, so it has to be freed again to keep the rule
                    // that a failed decode leaves it empty.
                    Image->Free();
                    return false;
                }
                const unsigned char *Colour = Map.data() + static_cast<size_t>(Entry) * MapEntryBytes;
                Out[0] = Colour[2];
                Out[1] = Colour[1];
                Out[2] = Colour[0];
            }
        } else if (PixelBits == 8) {
            std::memcpy(Out, In, static_cast<size_t>(Width));
        } else if (PixelBits == 16) {
            for (int x = 0; x < Width; x++, In += 2, Out += 4) {
                const unsigned w = U16(In);
                // Five bits per colour with alpha in the top bit, widened by a shift: 0xFC00 gives
                // red 248, green 0, blue 0, alpha 255.
                Out[0] = static_cast<unsigned char>(((w >> 10) & 0x1F) << 3);
                Out[1] = static_cast<unsigned char>(((w >> 5) & 0x1F) << 3);
                Out[2] = static_cast<unsigned char>((w & 0x1F) << 3);
                Out[3] = (w & 0x8000) ? 255 : 0;
            }
        } else {
            SwapRedBlue(Out, In, Width, PixelBytes);
        }
    }
    return true;
}

template <class Output> static bool WriteTga(const cImage &Image, Output *File) {
    const cFormat::Enum Format = Image.Format;
    // The header stores width and height in 16 bits each.
    if (Image.Pixels == nullptr || Image.Width > 0xFFFF || Image.Height > 0xFFFF ||
        (Format != cFormat::R8 && Format != cFormat::Rgb8 && Format != cFormat::Rgba8)) {
        return false;
    }
    const int Bytes = cFormat::BytesPerPixel(Format);
    const int64_t RowBytes = static_cast<int64_t>(Image.Width) * Bytes;
    // 768 is the size of the grey colour map, 256 entries of 3 bytes; it is counted for colour
    // images too, which keeps the test simple.
    if (RowBytes * Image.Height + HeaderSize + 768 > INT_MAX) {
        return false;
    }
    // Fields left at zero matter too: no id, map starting at 0, and a descriptor byte that means
    // bottom-up rows.
    unsigned char Header[HeaderSize] = {};
    const bool Grey = Format == cFormat::R8;
    // Grey is written as a colour-mapped image with 256 entries of 24 bits, so Decode returns such
    // a file as Rgb8, not R8.
    Header[1] = Grey ? 1 : 0;
    Header[2] = Grey ? 1 : 2;
    Put16(Header + 5, Grey ? 256 : 0);
    Header[7] = Grey ? 24 : 0;
    Put16(Header + 12, static_cast<uint32_t>(Image.Width));
    Put16(Header + 14, static_cast<uint32_t>(Image.Height));
    Header[16] = static_cast<unsigned char>(Bytes * 8);
    Append(File, Header, HeaderSize);
    if (Grey) {
        unsigned char Map[256 * 3];
        for (int k = 0; k < 256; k++) {
            Map[k * 3] = Map[k * 3 + 1] = Map[k * 3 + 2] = static_cast<unsigned char>(k);
        }
        Append(File, Map, sizeof Map);
    }
    if (Grey) {
        Append(File, Image.Pixels, static_cast<size_t>(RowBytes * Image.Height));
        return true;
    }
    // The image is const, so red and blue are exchanged in a buffer of one row that is reused for
    // each row.
    std::vector<unsigned char> Row(static_cast<size_t>(RowBytes));
    for (int y = 0; y < Image.Height; y++) {
        SwapRedBlue(Row.data(), Image.Pixels + y * RowBytes, Image.Width, Bytes);
        Append(File, Row.data(), static_cast<size_t>(RowBytes));
    }
    return true;
}

bool cCodecTga::Decode(const cFile &File, cImage *Image) { return DecodeGuarded(DecodeUnguarded, File, Image); }

static bool EncodeUnguarded(const cImage &Image, cFile *File) { return WriteTga(Image, File); }

bool cCodecTga::Encode(const cImage &Image, cFile *File) { return EncodeGuarded(EncodeUnguarded, Image, File); }

bool cCodecTga::EncodeTo(const cImage &Image, cFileWriter *Writer) {
    return FalseOnBadAlloc("Can't encode image", [&] { return WriteTga(Image, Writer); });
}

} // namespace comms
