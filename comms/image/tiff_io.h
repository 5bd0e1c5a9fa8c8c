// tiff_io: a simple interleaved image of any channel count with 8-bit, 16-bit or 32-bit
// float samples, read from and written to TIFF files, EXR files (through EXR_io) or 8-bit
// images of the file hub's codecs (BMP, PNG, JPG, TGA), the kind chosen by the extension.
//
// Pixel (x, y), channel c lies at byte y * RowStride + x * PixelStride + c * BytesPerChannel
// of Planes[0]. Row 0 is the TOP row of the picture for every kind of file (cCodecTiff turns
// it into the image class's bottom-up order); channels are in the order R, G, B, A, then
// the rest. Samples are normalised: 8-bit s stands for s / 255, 16-bit for s / 65535, a
// float for itself. 16-bit samples and floats are in host byte order.
//
// Reading is safe on untrusted files: TIFFs of 8, 16 or 32-bit (float) samples stored
// interleaved in strips are read; other layouts are refused with a log line. Writing goes
// through a temporary file renamed over the target. One caller at a time per object.
#pragma once

#include "comms/core/cStr.h"

#include <cstddef>

class tiff_io {
public:
    enum { MaxPlanes = 32 };

    tiff_io();
    ~tiff_io() { clear(); }
    tiff_io(const tiff_io &) = delete;
    tiff_io &operator=(const tiff_io &) = delete;

    // Releases every buffer; sizes, channels and bits become 0.
    void clear();
    // Clears, then allocates a zeroed buffer of Height * RowStride bytes into Planes[0]
    // (not cleared when Zeroed is false, for callers that fill every row).
    // False (object left empty) for sides or channels below 1, bits other than 8, 16 and
    // 32, a row that does not fit 32 bits, or when memory runs out.
    bool Create(int Width, int Height, int NumChannels, int BitsPerChannel, bool Zeroed = true);

    int GetNumChannels() const { return NumChannels; }
    int GetBitsPerChannel() const { return BitsPerChannel; }
    // Planes[i]; null for i outside 0 .. MaxPlanes - 1. The samples are at GetPtr(0).
    unsigned char *GetPtr(int i) const;

    // The normalised sample; coordinates outside the image repeat the edge, a channel not
    // below NumChannels reads channel 0; 0 without a buffer.
    float GetPixel(int x, int y, int c) const;
    // Bilinear sample at normalised coordinates (u, v), pixel centres at (i + 0.5) / size.
    float GetPixelF(float u, float v, int c) const;
    // Stores value in pixel (x, y), channel c; outside pixels and channels are ignored.
    // Integer samples are clamped to [0, 1] first (NaN stores 0).
    void SetPixel(int x, int y, float value, int c);

    // Reads the file (redirected into the write folder when a copy exists there). False,
    // object empty, when it cannot be read.
    bool read(const char *path);
    // Reads Size bytes of a file held in memory; Extension (no dot, any case) picks the kind
    // as read does.
    bool readMemory(const void *Bytes, size_t Size, const char *Extension);
    // Writes the file (redirected into the write folder when it lies in the default one).
    // False on a failed write; an existing file then stays as it was.
    bool write(const char *path) const;
    // Writes rows held elsewhere exactly as write() writes an object holding them: row y
    // (the top row first) starts at Top + y * Step; Step may be negative. False also for
    // measures Create refuses.
    static bool writeRows(const char *path, const unsigned char *Top, ptrdiff_t Step, int Width, int Height,
                          int NumChannels, int BitsPerChannel);

    unsigned char *Planes[MaxPlanes];
    int Width;
    int Height;
    int NumChannels;
    int BitsPerChannel;
    int BytesPerChannel;
    int RowStride;
    int PixelStride;

private:
    bool readTiff(const void *Bytes, size_t Size);
    bool readExr(const void *Bytes, size_t Size);
    bool readRgba(const void *Bytes, size_t Size, const char *Extension);
    bool writeRgba(const char *path, const char *Extension) const;
};

// The absolute form of path, or its write-folder copy when that file exists.
comms::cStr GetExistingFile(const char *path);
// 65535 * v clamped to [0, 65535] and truncated.
int clampw(float v);
// Registers cCodecTiff under "TIF", "TIFF" and "EXR".
void AddTiffCodec();
