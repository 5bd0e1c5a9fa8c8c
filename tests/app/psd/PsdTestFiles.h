// Hand-built PSD files for the reader tests, and a few readers of written bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace psdtest {

struct Bytes {
    std::string b;
    Bytes &U8(unsigned v) {
        b.push_back(char(v));
        return *this;
    }
    Bytes &U16(unsigned v) { return U8(v >> 8).U8(v); }
    Bytes &U32(unsigned v) { return U16(v >> 16).U16(v & 0xFFFF); }
    Bytes &Tag(const char *t) {
        b.append(t, 4);
        return *this;
    }
    Bytes &Raw(const std::string &s) {
        b += s;
        return *this;
    }
};

struct Channel {
    unsigned short ID;
    unsigned Compression;
    std::string Payload;
    long Length = -1; // the declared length; -1 for compression field plus payload
};

struct Layer {
    int Top = 0, Left = 0, Bottom = 0, Right = 0;
    std::vector<Channel> Channels;
    const char *Key = "norm";
    unsigned Opacity = 255;
    unsigned Flags = 0;
    std::string Name = "L";
    std::string Extra;  // additional layer information after the name
    long ExtraLength = -1; // the declared extra data length; -1 for the real one
};

inline std::string Header(int Channels, int Height, int Width, int Depth, unsigned Version = 1) {
    Bytes h;
    h.Tag("8BPS").U16(Version).U32(0).U16(0).U16(Channels).U32(Height).U32(Width).U16(Depth).U16(3);
    h.U32(0).U32(0); // colour mode data, image resources
    return h.b;
}

// A layered file: header, layer and mask section with Count as the layer count, then a raw
// white merged image.
inline std::string LayeredFile(int Width, int Height, int Depth, int Count, const std::vector<Layer> &Layers) {
    Bytes Info;
    Info.U16(unsigned(Count) & 0xFFFF);
    for (const Layer &l : Layers) {
        Info.U32(unsigned(l.Top)).U32(unsigned(l.Left)).U32(unsigned(l.Bottom)).U32(unsigned(l.Right));
        Info.U16(unsigned(l.Channels.size()));
        for (const Channel &c : l.Channels) {
            Info.U16(c.ID).U32(c.Length >= 0 ? unsigned(c.Length) : unsigned(c.Payload.size() + 2));
        }
        Info.Tag("8BIM").Tag(l.Key).U8(l.Opacity).U8(0).U8(l.Flags).U8(0);
        Bytes Extra;
        Extra.U32(0).U32(0).U8(unsigned(l.Name.size())).Raw(l.Name);
        while ((Extra.b.size() - 8) % 4 != 0) {
            Extra.U8(0);
        }
        Extra.Raw(l.Extra);
        Info.U32(l.ExtraLength >= 0 ? unsigned(l.ExtraLength) : unsigned(Extra.b.size())).Raw(Extra.b);
    }
    for (const Layer &l : Layers) {
        for (const Channel &c : l.Channels) {
            Info.U16(c.Compression).Raw(c.Payload);
        }
    }
    if (Info.b.size() & 1) {
        Info.U8(0);
    }
    Bytes f;
    f.Raw(Header(3, Height, Width, Depth));
    f.U32(unsigned(Info.b.size() + 8)).U32(unsigned(Info.b.size())).Raw(Info.b).U32(0);
    f.U16(0).Raw(std::string(size_t(Width) * Height * 3 * (Depth / 8), '\xFF'));
    return f.b;
}

inline unsigned U16At(const std::string &f, size_t Pos) {
    return (unsigned(uint8_t(f[Pos])) << 8) | uint8_t(f[Pos + 1]);
}
inline unsigned U32At(const std::string &f, size_t Pos) { return (U16At(f, Pos) << 16) | U16At(f, Pos + 2); }

} // namespace psdtest
