// comms::cCodecBmp: Windows bitmaps for the file hub ("Bmp") and the image clipboard.
//
// Reads 1, 4, 8, 24 and 32-bit files, uncompressed or with colour masks, bottom-up or
// top-down, into Rgb8 (Rgba8 for 32 bits) with row 0 at the bottom. Writes R8 as 8 bits with
// a grey palette, Rgb8 as 24 bits and Rgba8 as 32 bits, bottom-up. Safe on untrusted input:
// every count and size is checked against the file before anything is allocated, and a
// failed decode leaves the image empty. Writes no log lines (the hub logs the outcome).
#pragma once

#include "comms/image/cStreamedImageCodec.h"

#include <cstdint>

namespace comms {

class cCodecBmp : public cStreamedImageCodec {
public:
    bool ReguiresRGB() override { return true; }
    // Reads from the file's position; false for a foreign, damaged or short file.
    bool Decode(const cFile &File, cImage *Image) override;
    // Appends the file's bytes; false for formats other than R8, Rgb8 and Rgba8.
    bool Encode(const cImage &Image, cFile *File) override;
    // As Encode, straight to the file; Rgba8 is written as 24 bits like its Rgb8 copy.
    bool EncodeTo(const cImage &Image, cFileWriter *Writer) override;

    // Row readers: fill every row of Image (already created with its measures, file rows into
    // image rows 0 upward) from the file's position. Palettes hold 4 bytes per entry in the
    // order red, green, blue, unused. False when the file ends early or an index lies past
    // the palette. Masks (red, green, blue, alpha; null: the plain blue, green, red, alpha
    // byte order) say where each channel sits in a 32-bit pixel.
    static bool LoadTrueColor32(const cFile &File, cImage *Image, const uint32_t *Masks = nullptr);
    static bool LoadTrueColor24(const cFile &File, cImage *Image);
    static bool LoadPaletted8(const cFile &File, cImage *Image, const cList<unsigned char> &Palette);
    static bool LoadPaletted4(const cFile &File, cImage *Image, const cList<unsigned char> &Palette);
    static bool LoadPaletted1(const cFile &File, cImage *Image, const cList<unsigned char> &Palette);
};

} // namespace comms
