// Little-endian field access and bounded reads shared by the image codecs (not part of any
// codec's interface).
#pragma once

#include "comms/core/cFile.h"
#include "comms/image/cFileWriter.h"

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

// Appends Count bytes to an encoder's output: a file in memory or one written to disk.
inline void Append(cFile *Out, const void *Data, size_t Count) { Out->WriteBytes(Data, static_cast<int>(Count)); }
inline void Append(cFileWriter *Out, const void *Data, size_t Count) { Out->WriteBytes(Data, Count); }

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

// Copies Pixels RGBA pixels from In to BGR pixels at Out (alpha dropped). In and Out must
// not overlap.
inline void RgbaToBgr(unsigned char *Out, const unsigned char *In, int64_t Pixels) {
    int64_t i = 0;
    // Four pixels a step through 32-bit words: the compiler keeps it in registers.
    for (; i + 4 <= Pixels; i += 4, In += 16, Out += 12) {
        uint32_t p[4];
        std::memcpy(p, In, 16);
        const uint32_t b0 = (p[0] >> 16 & 0xFF) | (p[0] & 0xFF00) | (p[0] & 0xFF) << 16;
        const uint32_t b1 = (p[1] >> 16 & 0xFF) | (p[1] & 0xFF00) | (p[1] & 0xFF) << 16;
        const uint32_t b2 = (p[2] >> 16 & 0xFF) | (p[2] & 0xFF00) | (p[2] & 0xFF) << 16;
        const uint32_t b3 = (p[3] >> 16 & 0xFF) | (p[3] & 0xFF00) | (p[3] & 0xFF) << 16;
        const uint32_t w[3] = {b0 | b1 << 24, b1 >> 8 | b2 << 16, b2 >> 16 | b3 << 8};
        std::memcpy(Out, w, 12);
    }
    for (; i < Pixels; i++, In += 4, Out += 3) {
        Out[0] = In[2];
        Out[1] = In[1];
        Out[2] = In[0];
    }
}

} // namespace comms::codecbytes
