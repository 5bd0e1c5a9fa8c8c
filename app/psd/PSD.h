// Layered PSD documents: the in-memory document, its layers, the file reader and writer, the
// PackBits channel codec, the blend-key table, layer pixel access and edge padding.
//
// A psd_io owns its layers and every channel plane of every layer (planes come from new[]).
// A layer's planes all have the layer's rectangle: raw samples row by row (1 byte each at
// depth 8, 2 bytes in host order at depth 16) or, while the layer is Packed, the PackBits form
// of an 8-bit plane with its row-count table. Data[c] belongs to ChannelID[c]; a channel the
// reader could not keep has a null plane or none at all, and readers of planes use only the
// planes that exist (a missing plane reads 0).
//
// The file is big-endian, format version 1. The writer always writes an RGB file with a raw,
// all-white merged image. Read is safe on untrusted files: every length, row count and
// rectangle is checked against the bytes left before anything is allocated. Failures answer
// false with one log line. Not synchronised: one thread per document; separate documents may
// be read on separate threads.
#pragma once

#include "app/core/DynArray.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"

class BinStream;

// The format's largest width and height.
constexpr int PsdMaxSide = 30000;

class psd_Layer : public BaseClass {
public:
    psd_Layer() = default;
    // Frees the lists and the name, not the planes they point to: those are the document's
    // (psd_io frees them with FreePlanes first).
    ~psd_Layer() override;
    psd_Layer(const psd_Layer &) = delete;
    psd_Layer &operator=(const psd_Layer &) = delete;

    // Replaces every raw 8-bit plane by its PackBits form and records PackedSize; sets Packed.
    // Nothing when already packed. False (layer unchanged) when memory ran out or a row does
    // not fit the format's 16-bit row count.
    bool Pack();
    // Replaces every packed plane by a raw 8-bit plane of the layer's size; clears Packed.
    // Nothing when not packed. False (layer unchanged) when memory ran out or a plane does not
    // decode.
    bool Unpack();
    // Deletes every plane and empties Data and PackedSize.
    void FreePlanes();

    int LayerWidth() const { return Right - Left; }
    int LayerHeight() const { return Bottom - Top; }
    // The plane of channel c when it exists, else null.
    unsigned char *Plane(int c) const;

    int Channels = 0;
    int Left = 0, Top = 0, Right = 0, Bottom = 0; // Right and Bottom exclusive
    int BlendOp = 0;                               // paint layer colour operation, 0 to 26
    unsigned char Opacity = 0;
    bool TranspProtected = false;
    bool Invisible = false;
    bool Packed = false;
    _str Name;
    DynArray<unsigned short, 15> ChannelID; // 0 red, 1 green, 2 blue, 0xFFFF transparency
    DynArray<unsigned char *, 15> Data;
    DynArray<int, 15> PackedSize;
};

class psd_io {
public:
    psd_io() = default;
    ~psd_io();
    psd_io(const psd_io &) = delete;
    psd_io &operator=(const psd_io &) = delete;

    // Fills the document from a file; any layers it held are dropped first. False with one
    // log line for a file that does not open, is no version 1 PSD, holds more than 150
    // layers, or is damaged or truncated (also inside the merged image, which a layered file
    // does not read); the document then has no layers (the header fields stay as read).
    // Layer planes come back raw; channels beyond the fourth, masks and channels of length 0
    // are consumed without a plane. A file without layer records gives one layer "Preview"
    // holding the merged image.
    bool Read(const char *Path);
    // Writes the document (Width and Height 1 to PsdMaxSide, Depth 8 or 16), packing the
    // layers of an 8-bit document on the way (they stay packed). The file is written beside
    // the target and replaces it only when complete: false with a log line, old file intact,
    // when anything failed.
    bool Write(const char *Path);

    // Appends a layer covering the document from Width x Height pixels 0xAARRGGBB: channels
    // transparency, red, green, blue; opacity 255, normal blending; left packed. False (nothing
    // added) when memory ran out or the document is not 8-bit.
    bool AddRGBMASK(const unsigned int *Pixels, const char *Name);
    // Appends a layer covering the document from Width x Height pixels of n interleaved bytes
    // (plane c gets byte c); ids 0, 1, 2, then 3 up to n - 2, then 0xFFFF when n > 3. Left
    // packed. The new index, or -1 (nothing added) for n outside 1 to 56, a document that is
    // not 8-bit, or memory running out.
    int AddMultichannel8bit(const unsigned char *Pixels, int n, const char *Name);
    // The same for n interleaved 16-bit samples per pixel (a 16-bit document); not packed.
    int AddMultichannel16bit(const unsigned short *Pixels, int n, const char *Name);

    // A new[] buffer of Width x Height pixels of n = the layer's Channels bytes, zero where the
    // layer has no sample; n is set. With n = 4 the bytes of a pixel come from the ids 2, 1, 0
    // and 0xFFFF (blue, green, red, transparency), otherwise byte c from plane c. The layer is
    // left packed. Null (n = 0) for an index outside Layers, a document that is not 8-bit or
    // memory running out.
    unsigned char *GetMultichannel8bit(int &n, int Layer);
    // The same for the first layer of that name; null when none has it or Name is null.
    unsigned char *GetMultichannel8bit(int &n, const char *Name);
    // A new[] buffer of Width x Height pixels of n = Channels 16-bit samples in stored channel
    // order, each layer placed by its rectangle. Null (n = 0) for a bad index, a document that
    // is not 16-bit or memory running out.
    unsigned short *GetMultichannel16bit(int &n, int Layer);
    // The 8-bit sample of channel c at document pixel (x, y); the layer is left unpacked.
    // 0 outside the layer, for a missing plane or a document that is not 8-bit.
    int GetIValue(int Layer, int c, int x, int y);
    // Bilinear sample of channel c at document position (Width fx, Height fy).
    int GetInterpValue(int Layer, int c, float fx, float fy);
    // A new[] buffer of w x h pixels 0xAARRGGBB from the first four planes in stored order
    // (plane 0 to the top byte); all zero for a layer of fewer than four channels. At document
    // size each pixel is copied, otherwise sampled with GetInterpValue. The layer is left
    // packed. Null for a bad index, w or h below 1 or memory running out.
    unsigned int *GetRGBMASK(int Layer, int w, int h);
    // Grows the colours of the first layer's covered pixels (transparency or extra channel
    // non-zero) outward into the empty pixels around them, one ring per pass, in every plane
    // of every layer; a first layer named "Wireframe" covers nothing. Packs an 8-bit
    // document's layers at the end. False with a log line (layers untouched) for a document
    // wider or higher than 32767 pixels or when memory ran out.
    bool CreateCommonPadding(int Passes);

    int Width = 0;
    int Height = 0;
    int Channels = 3;
    int Depth = 8;
    int ColorMode = 3;
    ClassArray<psd_Layer> Layers;

private:
    // Frees every plane, then the layers.
    void FreeLayers();
    psd_Layer *LayerAt(int Layer);
    // A new layer covering the document with the given name, or null.
    psd_Layer *NewDocumentLayer(int nChannels, const char *Name);
    // Appends the layer, packed first when Pack is set; its index, or -1 (layer freed).
    int Append(psd_Layer *l, bool Pack);
};

// PackBits-encodes a raw w x h plane into Out (cleared first): the big-endian 16-bit row-count
// table, then the rows. False when memory ran out or a row's code exceeds 65535 bytes.
bool psdCompressTo(const unsigned char *Plane, DynArray<unsigned char, 15> &Out, int w, int h);
// Decodes one plane of SrcSize bytes into Dst (w x h bytes): compression 0 copies, any other
// value decodes PackBits rows (each row from its own count; output beyond the row width is
// dropped). False when the source is too short for what it claims.
bool psdDecompressTo(const unsigned char *Src, unsigned char *Dst, int w, int h, int SrcSize, int Compression);
// Decodes the merged image of nChannels channels from the stream, channel k into Planes[k]
// (each w x h x BytesPerSample bytes; 16-bit samples come out in host order): compression 0
// raw, 1 PackBits with the row counts of every channel first. False with a log line for
// another compression, a short stream or row counts the stream cannot hold.
bool psdDecompressTo(BinStream *In, unsigned char **Planes, int w, int h, int nChannels, int Compression,
                     int BytesPerSample);

// Blend keys. Ps23D_op takes the key as its four bytes were loaded from the file (first
// character in the low byte) and answers the colour operation, 0 for an unknown key.
// _3D2Ps_op answers the key of an operation in the same byte order; operations without a key
// (25, 26, any other) give "norm".
int Ps23D_op(unsigned int Key);
unsigned int _3D2Ps_op(int Op);
