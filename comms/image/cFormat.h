// comms::cFormat: the pixel formats of comms::cImage with their byte sizes and channel
// counts, and comms::cDimension: the kinds of image (1D, 2D, volume, cube map).
//
// The values are stored in files and undo records: never renumber them. Inside each of the
// four families R8..Rgba8, R16..Rgba16, R16f..Rgba16f and R32f..Rgba32f the value is the
// family's first value plus the channel count minus one; channel removal relies on it.
#pragma once

namespace comms {

struct cFormat {
    enum Enum : int {
        None = 0,
        R8, Rg8, Rgb8, Rgba8,
        R16, Rg16, Rgb16, Rgba16,
        R16f, Rg16f, Rgb16f, Rgba16f,
        R32f, Rg32f, Rgb32f, Rgba32f,
        Rgbe8,   // bytes R, G, B and a shared exponent
        Rgb565,  // red in bits 11-15, green 5-10, blue 0-4
        Rgba4,   // red in bits 0-3, green 4-7, blue 8-11, alpha 12-15
        Rgb10a2, // red in bits 0-9, green 10-19, blue 20-29, alpha 30-31
        Depth16, Depth24, Depth24Stencil8, // no pixel bytes in an image
        Dxt1,    // 8-byte blocks of 4 x 4 pixels
        Dxt3,    // 16-byte blocks
        Dxt5,    // 16-byte blocks
        Count
    };

    // "Rgba8" etc.; null for a value outside the table.
    static const char *ToString(Enum Format);
    // The value whose name matches without regard to case; None for an unknown or null name.
    static Enum ToFormat(const char *Name);
    // Bytes of one pixel: 0 for None, the depth formats, the DXT formats (sized by block)
    // and values outside the table.
    static int BytesPerPixel(Enum Format);
    // 0 for None and values outside the table.
    static int ChannelCount(Enum Format);

    static bool IsDxt(Enum Format) { return Format >= Dxt1 && Format <= Dxt5; }
    // Bytes of one 4 x 4 block of a DXT format, 0 for the others.
    static int BytesPerBlock(Enum Format) { return Format == Dxt1 ? 8 : (Format == Dxt3 || Format == Dxt5) ? 16 : 0; }
    static bool IsValid(Enum Format) { return Format > None && Format < Count; }
};

struct cDimension {
    enum Enum : int { None = 0, D1, D2, D3, Cube };
    // "None", "1D", "2D", "3D", "Cube"; null for a value outside.
    static const char *ToString(Enum Dimension);
};

} // namespace comms
