// Key types of uni_hash: each computes its own hash and equality from its fields.
//
// Hashes are unsigned 32-bit arithmetic that wraps; signed 16-bit fields take part sign-
// extended, floats through their bit pattern where they take part at all. Float fields that
// must be "equal as numbers" compare as floats (0.0 == -0.0 although their hashes differ; a NaN
// equals nothing). "Near" triples are equal when their squared distance, summed in single
// precision, is below 0.000001. Key types stored in files have their sizes checked here.
#pragma once

#include <cstdint>
#include <cstring>

namespace comms {
class cVec3;
}

namespace uni_hash_detail {
inline uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline uint32_t S32(short s) { return uint32_t(int32_t(s)); }
inline bool Near(float ax, float ay, float az, float bx, float by, float bz) {
    const float dx = ax - bx, dy = ay - by, dz = az - bz;
    const float d = dx * dx + dy * dy + dz * dz;
    return double(d) < 0.000001;
}
} // namespace uni_hash_detail

// The hash of the plain number keys, and of every key type through its own hash().
inline uint32_t uni_hash_of(unsigned int k) { return k; }
inline uint32_t uni_hash_of(int k) { return uint32_t(k); }
template <class K> inline uint32_t uni_hash_of(const K &k) { return k.hash(); }

struct DWORDS2 {
    uint32_t V1, V2;
    uint32_t hash() const { return V1 + 123761u * V2; }
    bool operator==(const DWORDS2 &o) const { return V1 == o.V1 && V2 == o.V2; }
};
static_assert(sizeof(DWORDS2) == 8, "stored in files");

struct bi_DWORD {
    uint32_t V1, V2;
    uint32_t hash() const { return V1 + 123761u * V2; }
    bool operator==(const bi_DWORD &o) const { return V1 == o.V1 && V2 == o.V2; }
};
static_assert(sizeof(bi_DWORD) == 8);

// Two words with two float triples that take no part in the hash.
struct DWORDS2N {
    uint32_t V1, V2;
    float P1[3], P2[3];
    uint32_t hash() const { return V1 + 123761u * V2; }
    bool operator==(const DWORDS2N &o) const {
        return V1 == o.V1 && V2 == o.V2 && uni_hash_detail::Near(P1[0], P1[1], P1[2], o.P1[0], o.P1[1], o.P1[2]) &&
               uni_hash_detail::Near(P2[0], P2[1], P2[2], o.P2[0], o.P2[1], o.P2[2]);
    }
};
static_assert(sizeof(DWORDS2N) == 32);

struct DWORDS2A {
    uint32_t V1, V2, V3;
    uint32_t hash() const { return V1 + 12361u * V2 + 17217u * V3; }
    bool operator==(const DWORDS2A &o) const { return V1 == o.V1 && V2 == o.V2 && V3 == o.V3; }
};
static_assert(sizeof(DWORDS2A) == 12);

struct DWORDS3 {
    uint32_t V1, V2, V3;
    uint32_t hash() const { return V1 + 123761u * V2 + 17393u * V3; }
    bool operator==(const DWORDS3 &o) const { return V1 == o.V1 && V2 == o.V2 && V3 == o.V3; }
};
static_assert(sizeof(DWORDS3) == 12);

struct tri_DWORD {
    uint32_t V1, V2, V3;
    uint32_t hash() const { return V1 + 123761u * V2 + 1971u * V3; }
    bool operator==(const tri_DWORD &o) const { return V1 == o.V1 && V2 == o.V2 && V3 == o.V3; }
};
static_assert(sizeof(tri_DWORD) == 12, "stored in files");

struct quad_DWORD {
    uint32_t V1, V2, V3, V4;
    uint32_t hash() const { return V1 + 123761u * V2 + 1971u * V3 + 98641u * V4; }
    bool operator==(const quad_DWORD &o) const { return V1 == o.V1 && V2 == o.V2 && V3 == o.V3 && V4 == o.V4; }
};
static_assert(sizeof(quad_DWORD) == 16);

struct tri_int {
    int32_t x, y, z;
    uint32_t hash() const { return uint32_t(x) + 256u * uint32_t(y) + 1048576u * uint32_t(z); }
    bool operator==(const tri_int &o) const { return x == o.x && y == o.y && z == o.z; }
};
static_assert(sizeof(tri_int) == 12);

struct Vector3DI {
    int32_t x, y, z;
    uint32_t hash() const { return uint32_t(x) + 4096u * uint32_t(y) + 16777216u * uint32_t(z); }
    bool operator==(const Vector3DI &o) const { return x == o.x && y == o.y && z == o.z; }
};
static_assert(sizeof(Vector3DI) == 12);

struct Vector4DH {
    uint32_t x, y, z, w;
    uint32_t hash() const { return x + 1024u * y + 1048576u * z + 131072u * w; }
    bool operator==(const Vector4DH &o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};
static_assert(sizeof(Vector4DH) == 16);

// Only the low 8 bits of z reach the hash.
struct Vector3DH {
    int16_t x, y, z, w;
    Vector3DH() = default;
    constexpr Vector3DH(int16_t X, int16_t Y, int16_t Z, int16_t W) : x(X), y(Y), z(Z), w(W) {}
    // The key of a position scaled by s: floor(s v + 0.5) per axis kept to 16 bits, w 0; a
    // coordinate no integer holds gives 0.
    Vector3DH(const comms::cVec3 &v, float s);
    uint32_t hash() const {
        using namespace uni_hash_detail;
        return 16u * S32(x) + 16384u * S32(y) + 16777216u * S32(z) + S32(w);
    }
    bool operator==(const Vector3DH &o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};
static_assert(sizeof(Vector3DH) == 8);

// A grid edge; x and y together form the first word of the hash (x the low half).
struct cube_EDGE {
    int16_t x, y, z, w;
    uint32_t hash() const {
        using namespace uni_hash_detail;
        const uint32_t Word = uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16);
        return Word + S32(w) + 1971u * S32(z);
    }
    bool operator==(const cube_EDGE &o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};
static_assert(sizeof(cube_EDGE) == 8);

// Two cell edges as one unordered pair.
struct bi_cube_EDGE {
    cube_EDGE e1, e2;
    bi_cube_EDGE() = default;
    // Canonical order: the smaller edge first (words compared in order as signed numbers), so an
    // unordered pair has one key; equal edges keep the given order.
    bi_cube_EDGE(const cube_EDGE &a, const cube_EDGE &b) : e1(a), e2(b) {
        if (Less(b, a)) {
            e1 = b;
            e2 = a;
        }
    }
    static bool Less(const cube_EDGE &a, const cube_EDGE &b) {
        if (a.x != b.x) {
            return a.x < b.x;
        }
        if (a.y != b.y) {
            return a.y < b.y;
        }
        if (a.z != b.z) {
            return a.z < b.z;
        }
        return a.w < b.w;
    }
    uint32_t hash() const { return e1.hash() + e2.hash(); }
    bool operator==(const bi_cube_EDGE &o) const { return e1 == o.e1 && e2 == o.e2; }
};
static_assert(sizeof(bi_cube_EDGE) == 16);

struct HVec3 {
    float x, y, z;
    uint32_t hash() const {
        using namespace uni_hash_detail;
        return Bits(x) + Bits(y) + Bits(z);
    }
    bool operator==(const HVec3 &o) const { return x == o.x && y == o.y && z == o.z; }
};
static_assert(sizeof(HVec3) == 12);

struct hVec3 {
    float x, y, z;
    uint32_t hash() const {
        using namespace uni_hash_detail;
        return Bits(x) + Bits(y) + Bits(z);
    }
    bool operator==(const hVec3 &o) const { return x == o.x && y == o.y && z == o.z; }
};
static_assert(sizeof(hVec3) == 12);

// A position with an id; the hash is the id, the position only needs to be near.
struct hVec31 {
    float x, y, z;
    uint32_t id;
    uint32_t hash() const { return id; }
    bool operator==(const hVec31 &o) const { return id == o.id && uni_hash_detail::Near(x, y, z, o.x, o.y, o.z); }
};
static_assert(sizeof(hVec31) == 16);

struct PNTC_vertex {
    uint32_t id;
    float x, y, z;
    uint32_t hash() const { return id; }
    bool operator==(const PNTC_vertex &o) const { return id == o.id && uni_hash_detail::Near(x, y, z, o.x, o.y, o.z); }
};
static_assert(sizeof(PNTC_vertex) == 16);

struct float2nh {
    float u, v;
    uint32_t a, b;
    uint8_t c;
    uint32_t hash() const { return uni_hash_detail::Bits(u) ^ uni_hash_detail::Bits(v); }
    bool operator==(const float2nh &o) const { return u == o.u && v == o.v && a == o.a && b == o.b && c == o.c; }
};
static_assert(sizeof(float2nh) == 20);

namespace comms {
// A position key whose one table is made and destroyed without use: no hash, no equality.
struct hVec3 {
    float x, y, z;
};
} // namespace comms
