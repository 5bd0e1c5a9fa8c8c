// Encoding to and decoding from plain byte vectors through an engine file codec, and
// little-endian field access for golden-byte tests.
#pragma once

#include "comms/core/cFile.h"

#include <cstdint>
#include <vector>

namespace codec_test {

using Bytes = std::vector<unsigned char>;

template <class Codec, class T> Bytes EncodeBytes(const T &Object, bool *Ok = nullptr) {
    comms::cFile f;
    Codec c;
    const bool r = c.Encode(Object, &f);
    if (Ok != nullptr) {
        *Ok = r;
    }
    return Bytes(f.GetBytes(), f.GetBytes() + f.GetSize());
}

template <class Codec, class T> bool DecodeBytes(const Bytes &b, T *Object) {
    comms::cFile f;
    f.Copy(b.data(), int(b.size()), "test");
    Codec c;
    return c.Decode(f, Object);
}

inline int Get16(const Bytes &b, size_t At) { return int16_t(b[At] | b[At + 1] << 8); }
inline void Put16(Bytes &b, size_t At, int v) {
    b[At] = static_cast<unsigned char>(v);
    b[At + 1] = static_cast<unsigned char>(v >> 8);
}
inline void Put32(Bytes &b, size_t At, int v) {
    Put16(b, At, v);
    Put16(b, At + 2, v >> 16);
}

} // namespace codec_test
