// Byte strings of stored records for the tests: words, bytes and floats little-endian, tags
// with their first character in the high byte, and a cursor that walks a stored record.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace retopotest {

inline std::string Word(uint32_t w) { return std::string(reinterpret_cast<const char *>(&w), 4); }
inline std::string Float(float f) { return std::string(reinterpret_cast<const char *>(&f), 4); }
inline std::string Byte(uint8_t b) { return std::string(1, char(b)); }
inline uint32_t TagWord(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}
inline std::string Tag(const char (&t)[5]) { return Word(TagWord(t)); }
inline std::string Words(std::initializer_list<uint32_t> ws) {
    std::string s;
    for (uint32_t w : ws) {
        s += Word(w);
    }
    return s;
}

inline void Patch(std::string &s, size_t At, uint32_t w) { std::memcpy(&s[At], &w, 4); }

struct Cursor {
    const std::string &s;
    size_t At = 0;
    uint32_t Word() {
        uint32_t w = 0;
        if (At + 4 <= s.size()) {
            std::memcpy(&w, s.data() + At, 4);
        }
        At += 4;
        return w;
    }
    uint8_t Byte() { return At < s.size() ? uint8_t(s[At++]) : (At++, 0); }
    // A length word with the zero-terminated text it counts; false when the text is not one.
    bool Text(std::string *Out = nullptr) {
        const uint32_t n = Word();
        if (n == 0 || At + n > s.size() || s[At + n - 1] != 0 || std::strlen(s.data() + At) != n - 1) {
            return false;
        }
        if (Out != nullptr) {
            *Out = s.substr(At, n - 1);
        }
        At += n;
        return true;
    }
};

} // namespace retopotest
