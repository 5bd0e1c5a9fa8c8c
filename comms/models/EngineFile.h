// Bounded little-endian reading and writing shared by the engine's own binary files (model,
// animation, camera). Internal to this library.
#pragma once

#include "comms/core/cFile.h"
#include "comms/core/cList.h"
#include "comms/core/cQuat.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec3.h"
#include "comms/platform/cLog.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace comms {
namespace engine_file {

// Bounded little-endian reads over the bytes after the file's position; a read past the
// end fails and every later one with it.
class Reader {
public:
    explicit Reader(const cFile &File)
        : m_Data(File.GetBytes() + File.GetPosition()), m_Left(File.GetSize() - File.GetPosition()) {}

    bool Ok() const { return m_Ok; }
    int64_t Left() const { return m_Ok ? m_Left : 0; }
    int Consumed() const { return int(m_Used); }

    const unsigned char *Take(int64_t n) {
        if (!m_Ok || n < 0 || n > m_Left) {
            m_Ok = false;
            return nullptr;
        }
        const unsigned char *p = m_Data + m_Used;
        m_Used += n;
        m_Left -= n;
        return p;
    }
    unsigned U8() {
        const unsigned char *p = Take(1);
        return p != nullptr ? p[0] : 0;
    }
    unsigned U16() {
        const unsigned char *p = Take(2);
        return p != nullptr ? unsigned(p[0] | p[1] << 8) : 0;
    }
    int I16() { return int(int16_t(U16())); }
    int I32() {
        const unsigned char *p = Take(4);
        return p != nullptr ? int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24)
                            : 0;
    }
    float F32() {
        const unsigned char *p = Take(4);
        float f = 0.0f;
        if (p != nullptr) {
            std::memcpy(&f, p, 4);
        }
        return f;
    }
    cVec3 Vec3() {
        const float x = F32(), y = F32(), z = F32();
        return cVec3(x, y, z);
    }
    float Unit() { return float(I16()) / 32767.0f; }
    cVec3 Units() {
        const float x = Unit(), y = Unit(), z = Unit();
        return cVec3(x, y, z);
    }
    // A fixed-point value of the range -256..256 in steps of 256/32767.
    float Fixed256() { return float(I16()) * 256.0f / 32767.0f; }
    cVec3 Fixed256s() {
        const float x = Fixed256(), y = Fixed256(), z = Fixed256();
        return cVec3(x, y, z);
    }
    // A unit quaternion stored as x, y, z; w is rebuilt non-negative.
    cQuat UnitQuat() { return QuatFromXYZ(Units()); }
    cQuat QuatF32() { return QuatFromXYZ(Vec3()); }
    static cQuat QuatFromXYZ(const cVec3 &q) {
        const float ww = 1.0f - cVec3::Dot(q, q);
        return cQuat(q.x, q.y, q.z, std::sqrt(std::fmin(std::fmax(ww, 0.0f), 1.0f)));
    }
    // A name: int16 length and that many bytes, none of them zero.
    bool Name(cStr *Out) {
        const int n = I16();
        const unsigned char *p = n >= 0 ? Take(n) : nullptr;
        if (p == nullptr || std::memchr(p, 0, size_t(n)) != nullptr) {
            m_Ok = false;
            return false;
        }
        *Out = "";
        Out->Append(reinterpret_cast<const char *>(p), 0, n);
        return Out->Length() == n;
    }
    void Fail() { m_Ok = false; }

private:
    const unsigned char *m_Data;
    int64_t m_Left;
    int64_t m_Used = 0;
    bool m_Ok = true;
};

// Sizes a list for a count the bytes left can hold at RecordSize bytes each.
template <class T> bool SizeFor(Reader &r, int Count, int RecordSize, cList<T> *List, const T &Fill) {
    if (Count < 0 || int64_t(Count) * RecordSize > r.Left()) {
        return false;
    }
    List->SetCount(Count, Fill);
    return List->Count() == Count;
}

// Little-endian appends to a byte list; a failed growth (out of memory) is remembered.
class Writer {
public:
    explicit Writer(cList<unsigned char> *Out) : m_Out(Out) {}
    bool Ok() const { return m_Ok; }

    void Bytes(const void *p, int n) {
        const int At = m_Out->Count();
        if (n == 0) {
            return;
        }
        if (!m_Ok || !m_Out->SetCountUnfilled(At + n)) {
            m_Ok = false;
            return;
        }
        std::memcpy(m_Out->ToPtr() + At, p, size_t(n));
    }
    void U8(unsigned v) {
        const unsigned char b = static_cast<unsigned char>(v);
        Bytes(&b, 1);
    }
    void U16(unsigned v) {
        const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        Bytes(b, 2);
    }
    void I32(int v) {
        const uint32_t u = uint32_t(v);
        U16(u & 0xFFFF);
        U16(u >> 16);
    }
    void F32(float f) { Bytes(&f, 4); }
    void Vec3(const cVec3 &v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    // s toward zero as an int16, clamped to +-32767 (never wrapped), NaN as 0.
    void Int16TowardZero(float s) {
        const int v = s >= 32767.0f ? 32767 : s <= -32767.0f ? -32767 : s == s ? int(s) : 0;
        U16(unsigned(v) & 0xFFFF);
    }
    // A unit value: times 32767, so that values just past 1 keep their sign.
    void Unit(float f) { Int16TowardZero(f * 32767.0f); }
    void Units(const cVec3 &v) {
        Unit(v.x);
        Unit(v.y);
        Unit(v.z);
    }
    // A fixed-point value: times 32767/256, values beyond +-256 clamped.
    void Fixed256(float f) { Int16TowardZero(f * 32767.0f * 0.00390625f); }
    void Fixed256s(const cVec3 &v) {
        Fixed256(v.x);
        Fixed256(v.y);
        Fixed256(v.z);
    }
    // The x, y, z of the same rotation with w >= 0, since w is rebuilt as a non-negative root.
    static cVec3 QuatXYZ(const cQuat &q) {
        const float s = q.w < 0.0f ? -1.0f : 1.0f;
        return cVec3(q.x * s, q.y * s, q.z * s);
    }
    void Name(const cStr &s) {
        U16(unsigned(s.Length()));
        Bytes(s.ToCharPtr(), s.Length());
    }

private:
    cList<unsigned char> *m_Out;
    bool m_Ok = true;
};

// Reads Object with Read from the file's position; Consumed (when not null) gets the bytes
// read.
template <class T> bool ReadFile(const cFile &File, T *Object, int *Consumed, bool (*Read)(Reader &, T *)) {
    Reader r(File);
    const bool Ok = Read(r, Object);
    if (Consumed != nullptr) {
        *Consumed = r.Consumed();
    }
    return Ok;
}

// Frees Object and reads it with Read from the file's position; on failure Object is left
// freed, on success the position moves past what was read.
template <class T> bool DecodeFile(const cFile &File, T *Object, bool (*Read)(Reader &, T *)) {
    Object->Free();
    int Consumed = 0;
    if (!ReadFile(File, Object, &Consumed, Read)) {
        Object->Free();
        return false;
    }
    File.SetPosition(File.GetPosition() + Consumed);
    return true;
}

// Inserts what Write produces at the file's position, all or nothing. CheckFits answers why
// the file cannot hold Object (logged after Refusal, and nothing is written) or null, giving
// the size to reserve.
template <class T>
bool EncodeFile(const T &Object, cFile *File, const char *(*CheckFits)(const T &, int64_t *), const char *Refusal,
                void (*Write)(Writer &, const T &)) {
    int64_t Size = 0;
    if (const char *Why = CheckFits(Object, &Size)) {
        cLog::Warning("%s: %s", Refusal, Why);
        return false;
    }
    cList<unsigned char> Bytes;
    if (!Bytes.EnsureCapacity(int(Size))) {
        return false;
    }
    Writer w(&Bytes);
    Write(w, Object);
    if (!w.Ok()) {
        return false;
    }
    File->WriteBytes(Bytes.ToPtr(), Bytes.Count());
    return true;
}

} // namespace engine_file
} // namespace comms
