// Little-endian field access and bounded reads shared by the image codecs (not part of any
// codec's interface).
#pragma once

#include "comms/core/cFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace comms::codecbytes {

inline uint16_t U16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t U32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline void Put16(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void Put32(unsigned char *p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Bytes left after the file's position.
inline int64_t Remaining(const cFile &File) {
    return static_cast<int64_t>(File.GetSize()) - File.GetPosition();
}

// Reads exactly Count bytes into Target (which holds Count bytes); false, position kept
// advanced, when the file has fewer.
inline bool ReadExact(const cFile &File, void *Target, int64_t Count) {
    if (Count < 0 || Count > Remaining(File)) {
        return false;
    }
    return Count == 0 || File.ReadBytes(Target, static_cast<int>(Count)) == Count;
}
inline bool ReadExact(const cFile &File, std::vector<unsigned char> *Target, int64_t Count) {
    if (Count < 0 || Count > Remaining(File)) {
        return false;
    }
    Target->resize(static_cast<size_t>(Count));
    return ReadExact(File, Target->data(), Count);
}

// Copies Pixels pixels of Stride bytes (3 or 4) from In to Out with the first and third byte
// of each exchanged (BGR(A) <-> RGB(A)); Out may be In. Whole words at a time for 4-byte
// pixels, so the loop runs as vector code.
inline void SwapRedBlue(unsigned char *Out, const unsigned char *In, int64_t Pixels, int Stride) {
    if (Stride == 4) {
        for (int64_t i = 0; i < Pixels; i++) {
            uint32_t v;
            std::memcpy(&v, In + i * 4, 4);
            v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
            std::memcpy(Out + i * 4, &v, 4);
        }
        return;
    }
    for (int64_t i = 0; i < Pixels; i++, In += Stride, Out += Stride) {
        const unsigned char r = In[0], b = In[2];
        Out[1] = In[1];
        Out[0] = b;
        Out[2] = r;
    }
}

} // namespace comms::codecbytes
