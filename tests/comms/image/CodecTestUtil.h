// Helpers shared by the library codec tests: hand-made PNG files, other programs run on
// files we write, and byte-level file access.
#pragma once

#include "comms/core/cFile.h"
#include "comms/image/cImage.h"
#include "tests/support/TestUtil.h"

#include <cstdio>
#include <string>
#include <vector>
#include <zlib.h>

namespace codectest {

inline void Put32(std::string *s, uint32_t v) {
    for (int i = 3; i >= 0; i--) {
        s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

inline void Chunk(std::string *Png, const char *Type, const std::string &Data) {
    Put32(Png, static_cast<uint32_t>(Data.size()));
    const std::string Body = std::string(Type, 4) + Data;
    Png->append(Body);
    Put32(Png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(Body.data()), static_cast<uInt>(Body.size()))));
}

// A PNG of the given header whose rows (filter byte 0 added here) are Rows, each of the
// file's packed row size; Palette holds RGB triples for colour type 3.
inline std::string MakePng(int Width, int Height, int BitDepth, int ColorType, const std::vector<std::string> &Rows,
                           const std::string &Palette = "") {
    std::string Png("\x89PNG\r\n\x1a\n", 8);
    std::string Header;
    Put32(&Header, static_cast<uint32_t>(Width));
    Put32(&Header, static_cast<uint32_t>(Height));
    Header += static_cast<char>(BitDepth);
    Header += static_cast<char>(ColorType);
    Header += std::string(3, '\0');
    Chunk(&Png, "IHDR", Header);
    if (!Palette.empty()) {
        Chunk(&Png, "PLTE", Palette);
    }
    std::string Raw;
    for (const std::string &Row : Rows) {
        Raw += '\0';
        Raw += Row;
    }
    uLongf Size = compressBound(static_cast<uLong>(Raw.size()));
    std::string Packed(Size, '\0');
    compress(reinterpret_cast<Bytef *>(&Packed[0]), &Size, reinterpret_cast<const Bytef *>(Raw.data()),
             static_cast<uLong>(Raw.size()));
    Packed.resize(Size);
    Chunk(&Png, "IDAT", Packed);
    Chunk(&Png, "IEND", "");
    return Png;
}

inline void FillFile(comms::cFile *File, const std::string &Bytes, const char *Name = "") {
    File->Copy(Bytes.data(), static_cast<int>(Bytes.size()), Name);
}

inline std::string FileBytes(const comms::cFile &File) {
    return std::string(reinterpret_cast<const char *>(File.GetBytes()), static_cast<size_t>(File.GetSize()));
}

// Standard output of a command (stderr discarded); "" when it could not run.
inline std::string Run(const std::string &Command) { return pelmtest::CommandOutput(Command); }

inline bool HaveTool(const char *Name) {
    return std::system((std::string("command -v ") + Name + " >/dev/null 2>&1").c_str()) == 0;
}

// A binary PPM (3 channels) or PGM (1 channel) of 8-bit samples, rows top first.
inline std::string MakePnm(int Width, int Height, int Channels, const std::vector<unsigned char> &TopFirst) {
    std::string s = (Channels == 1 ? "P5\n" : "P6\n") + std::to_string(Width) + " " + std::to_string(Height) + "\n255\n";
    s.append(reinterpret_cast<const char *>(TopFirst.data()), TopFirst.size());
    return s;
}

} // namespace codectest
