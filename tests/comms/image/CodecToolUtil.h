// Helpers shared by the image codec tests: moving bytes through a codec, and running the
// ImageMagick and OpenImageIO command-line tools as independent readers and writers.
#pragma once

#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "tests/support/TestUtil.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace codectool {

inline std::string Encode(comms::cIO::ImageCodec &Codec, const comms::cImage &Image) {
    comms::cFile File;
    if (!Codec.Encode(Image, &File)) {
        return {};
    }
    return std::string(reinterpret_cast<const char *>(File.GetBytes()), static_cast<size_t>(File.GetSize()));
}

inline bool Decode(comms::cIO::ImageCodec &Codec, const std::string &Bytes, comms::cImage *Image) {
    comms::cFile File;
    File.Copy(Bytes.data(), static_cast<int>(Bytes.size()), "test");
    return Codec.Decode(File, Image);
}

inline void Put16(std::string *s, size_t At, uint32_t v) {
    (*s)[At] = static_cast<char>(v);
    (*s)[At + 1] = static_cast<char>(v >> 8);
}
inline void Put32(std::string *s, size_t At, uint32_t v) {
    Put16(s, At, v);
    Put16(s, At + 2, v >> 16);
}
inline uint32_t Get32(const std::string &s, size_t At) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) {
        v = v << 8 | static_cast<unsigned char>(s[At + static_cast<size_t>(i)]);
    }
    return v;
}

// Whether a command-line tool is on the path.
inline bool HaveTool(const char *Name) {
    return std::system((std::string("command -v ") + Name + " >/dev/null 2>&1").c_str()) == 0;
}
// Runs a shell command; true on exit status 0.
inline bool Run(const std::string &Command) { return std::system(Command.c_str()) == 0; }

// Writes an 8-bit image (R8, Rgb8, Rgba8) as a PAM file, top row first, for the tools.
inline bool WritePam(const std::string &Path, const comms::cImage &Image) {
    const int Channels = comms::cFormat::ChannelCount(Image.Format);
    const char *Tuple = Channels == 1 ? "GRAYSCALE" : Channels == 3 ? "RGB" : "RGB_ALPHA";
    std::string Bytes = "P7\nWIDTH " + std::to_string(Image.Width) + "\nHEIGHT " + std::to_string(Image.Height) +
                        "\nDEPTH " + std::to_string(Channels) + "\nMAXVAL 255\nTUPLTYPE " + Tuple + "\nENDHDR\n";
    const size_t Row = static_cast<size_t>(Image.Width) * static_cast<size_t>(Channels);
    for (int y = Image.Height - 1; y >= 0; y--) {
        Bytes.append(reinterpret_cast<const char *>(Image.Pixels) + Row * static_cast<size_t>(y), Row);
    }
    return pelmtest::WriteFile(Path, Bytes);
}

// The tool's reading of a file as 8-bit RGBA, top row first; "" when it fails. The tool
// keeps a TGA file's row order and only notes the orientation, hence -auto-orient.
inline std::string ReadRgbaWithTool(const std::string &Path, const std::string &Raw) {
    if (!Run("convert '" + Path + "[0]' -auto-orient -depth 8 RGBA:'" + Raw + "' 2>/dev/null")) {
        return {};
    }
    return pelmtest::ReadFile(Raw);
}

// An image's level 0 as 8-bit RGBA, top row first (alpha 255 where the format has none).
inline std::string ToRgbaTopDown(const comms::cImage &Image) {
    const int Channels = comms::cFormat::ChannelCount(Image.Format);
    std::string Out;
    for (int y = Image.Height - 1; y >= 0; y--) {
        for (int x = 0; x < Image.Width; x++) {
            const unsigned char *p = Image.Pixels + (static_cast<int64_t>(y) * Image.Width + x) * Channels;
            Out += static_cast<char>(p[0]);
            Out += static_cast<char>(Channels >= 3 ? p[1] : p[0]);
            Out += static_cast<char>(Channels >= 3 ? p[2] : p[0]);
            Out += static_cast<char>(Channels == 4 ? p[3] : 255);
        }
    }
    return Out;
}

// The tool's count of differing pixels between two files (each turned upright first); -1
// when it fails.
inline long CountDifferentPixels(const std::string &A, const std::string &B, const std::string &Scratch) {
    if (!Run("convert '" + A + "' -auto-orient '" + Scratch + ".a.pam' && convert '" + B + "' -auto-orient '" +
             Scratch + ".b.pam'")) {
        return -1;
    }
    std::system(("compare -metric AE '" + Scratch + ".a.pam' '" + Scratch + ".b.pam' null: 2>'" + Scratch + "'").c_str());
    const std::string Text = pelmtest::ReadFile(Scratch);
    char *End = nullptr;
    const long n = std::strtol(Text.c_str(), &End, 10);
    return End == Text.c_str() ? -1 : n;
}

} // namespace codectool
