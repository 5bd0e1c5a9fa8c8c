// Brush files (".abr", versions 1, 2 and 6) turned into one TGA image per sampled brush.
//
// Each sample becomes an s x s picture, s = floor(sqrt(w² + h²)), black and opaque, with the
// sample's grey bytes centred on it; it is written as an uncompressed 32-bit TGA named
// "<folder>/<brush file's name>_<nnn>.tga", nnn counting from 000.
//
// Safe on untrusted files: every field and every sample is read inside the file. A sample
// with bounds that describe no picture or one with a side above MaxSide, or whose data run
// past the file, is refused with a log line and ends the walk: the brushes before the
// damage are converted. Runs on the calling thread; no shared state.
#pragma once

#include "comms/core/cStr.h"

#include <cstdint>

// Reads a brush file's big-endian fields from its bytes and writes the brush images.
class EndianBinaryReader {
public:
    // The longest side of a sample taken; longer sides are damage.
    static constexpr int MaxSide = 8192;

    EndianBinaryReader() = default;
    ~EndianBinaryReader() { delete[] Buffer; }
    EndianBinaryReader(const EndianBinaryReader &) = delete;
    EndianBinaryReader &operator=(const EndianBinaryReader &) = delete;

    // Brushes (versions 1 and 2) or samples (version 6) met by the last SaveTga.
    int Count = 0;
    // The whole file (array new, owned); Length bytes.
    unsigned char *Buffer = nullptr;
    int Length = 0;
    // Read position in Buffer.
    int Position = 0;
    // Number of the next image.
    int FileIndex = 0;
    // What output names start with: the folder and the brush file's name without extension.
    comms::cStr BasePath;

    // Reads the whole file through the file hub and sets BasePath to the path without its
    // extension. False (logged) when the file cannot be read.
    bool Load(const char *Path);
    // Converts the loaded file, the images going into Folder (joined with '/' unless it ends
    // in a separator) or, for a null or empty folder, beside the brush file. Answers Count;
    // 0 for an unknown version or version 6 sub-version, or with nothing loaded. An image
    // that cannot be written is logged and still counted.
    int SaveTga(const char *Folder);
    // The brush walks of versions 1 and 2, and of version 6; false when they stopped at damage.
    static bool ver12(EndianBinaryReader &Reader, int Version);
    static bool ver6(EndianBinaryReader &Reader);
    // Decodes the sample of Width x Height bytes at Position (raw, or run-length coded after
    // Height 16-bit row byte counts), leaves Position after it and writes its image. False
    // (logged, nothing written) for a sample refused as damage.
    bool ProcessData(int Width, int Height, bool Compressed);

private:
    bool Fail(const char *What);
    bool Skip(int64_t Bytes);
    bool ReadU8(int &Value);
    bool Read16(int &Value);
    bool ReadU16(int &Value);
    bool Read32(int &Value);
    bool ReadVarLength(int64_t &Value);
    // Reads top, left, bottom and right, skips the depth, reads the compression byte and
    // converts the sample.
    bool ReadSample();
    bool WritePicture(const unsigned char *Sample, int Width, int Height);
};

// Converts the brush file Source into images in Folder (see SaveTga); answers the count,
// 0 when the file cannot be read.
int ConvertAbrToTga(const char *Source, const char *Folder);
