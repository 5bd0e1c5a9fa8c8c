// A byte writer for LWO2 fixtures: big-endian values, S0 strings, VX indices, chunks and
// sub-chunks with their pad bytes, as the IFF/LWO2 layout has them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace lwotest {

struct Bytes {
    std::string s;

    Bytes &id(const char *Tag) {
        s.append(Tag, 4);
        return *this;
    }
    Bytes &u1(unsigned v) {
        s.push_back(char(v & 0xFF));
        return *this;
    }
    Bytes &u2(unsigned v) { return u1(v >> 8).u1(v); }
    Bytes &u4(uint32_t v) { return u2(v >> 16).u2(v & 0xFFFF); }
    Bytes &f4(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u4(u);
    }
    Bytes &vx(uint32_t v) { return v < 0xFF00 ? u2(v) : u4(v | 0xFF000000u); }
    Bytes &s0(const std::string &Text) {
        s.append(Text);
        s.push_back(0);
        if (Text.size() % 2 == 0) s.push_back(0);
        return *this;
    }
    Bytes &raw(const std::string &b) {
        s.append(b);
        return *this;
    }
    // Tag, 32-bit size, content and the pad byte of an odd size.
    Bytes &chunk(const char *Tag, const Bytes &Body) {
        id(Tag).u4(uint32_t(Body.s.size())).raw(Body.s);
        if (Body.s.size() % 2 == 1) s.push_back(0);
        return *this;
    }
    // Tag, 16-bit size, content and the pad byte of an odd size.
    Bytes &sub(const char *Tag, const Bytes &Body) {
        id(Tag).u2(unsigned(Body.s.size())).raw(Body.s);
        if (Body.s.size() % 2 == 1) s.push_back(0);
        return *this;
    }
};

// "FORM", the size, the form type and the chunks.
inline std::string Form(const Bytes &Chunks, const char *Type = "LWO2") {
    Bytes f;
    f.id("FORM").u4(uint32_t(Chunks.s.size() + 4)).id(Type).raw(Chunks.s);
    return f.s;
}

inline Bytes Layer(unsigned Number, const std::string &Name, float px = 0, float py = 0, float pz = 0) {
    Bytes b;
    b.u2(Number).u2(0).f4(px).f4(py).f4(pz).s0(Name);
    return b;
}

} // namespace lwotest
