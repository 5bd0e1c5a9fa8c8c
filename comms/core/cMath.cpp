/*
 * Implements random numbers, float and half conversion, byte-order reversal, a checksum and range
 * wrapping on plain values and raw memory. The draws all go through one atomic seed: each advances
 * it and turns the new seed's low bits into a float, while seeding overwrites it. The half
 * conversions work directly on the bit patterns, and the byte swappers share one in-place reversal
 * routine. Apart from the seed, the only state kept between calls is a checksum table that is
 * built on first use and read afterwards.
 */
#include "comms/core/cMath.h"

#include "comms/core/cList.h"
#include "comms/core/cStr.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <sys/time.h>

namespace comms {

namespace {

// The shared seed. Draws advance it with a compare-exchange, so concurrent draws each take
// their own step of the one sequence.
std::atomic<unsigned int> s_RandSeed{0};

// Unsigned arithmetic wraps modulo 2^32, which the sequence relies on. A failed exchange reloads
// Old, so New must be recomputed inside the loop. Relaxed ordering is enough because the seed
// guards no other data.
unsigned int NextSeed() {
    unsigned int Old = s_RandSeed.load(std::memory_order_relaxed);
    unsigned int New;
    do {
        New = Old * 1664525u + 1013904223u;
    } while (!s_RandSeed.compare_exchange_weak(Old, New, std::memory_order_relaxed));
    return New;
}

// A float in [1, 2) whose mantissa is the low 23 bits of Seed.
float OneToTwo(unsigned int Seed) {
    // 0x3F800000 is the bit pattern of 1.0, so the exponent stays fixed and the 23 random bits
    // give evenly spaced values.
    const unsigned int Bits = 0x3F800000u | (Seed & 0x7FFFFFu);
    float f;
    std::memcpy(&f, &Bits, sizeof f);
    return f;
}

unsigned int FloatBits(float f) {
    unsigned int u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float BitsFloat(unsigned int u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

void Reverse(unsigned char *p, int n) {
    for (int i = 0, j = n - 1; i < j; i++, j--) {
        const unsigned char t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

// Works byte by byte, so Data needs no alignment. A Count of zero or less changes nothing and
// returns Data.
void *SwapItems(void *Data, int Size, int Count) {
    unsigned char *p = static_cast<unsigned char *>(Data);
    for (int i = 0; i < Count; i++, p += Size) {
        Reverse(p, Size);
    }
    return p;
}

// Entry n is the byte n put through eight shift steps, low bit first. The static local is
// initialised once even when several threads make the first call.
const cList<unsigned int> &ChecksumTable() {
    static const cList<unsigned int> Table = [] {
        cList<unsigned int> t;
        t.Resize(256);
        for (unsigned int n = 0; n < 256; n++) {
            unsigned int c = n;
            for (int k = 0; k < 8; k++) {
                c = (c & 1) ? (c >> 1) ^ 0xDEBB20E3u : c >> 1;
            }
            t.Add(c);
        }
        return t;
    }();
    return Table;
}

} // namespace

void cMath::Randomize(unsigned int Seed) {
    if (Seed == 0xFFFFFFFFu) {
        timeval Now{};
        gettimeofday(&Now, nullptr);
        const double Seconds = static_cast<double>(Now.tv_sec);
        // The clamp keeps the conversion to unsigned defined for times outside its range.
        Seed = Seconds <= 0.0 ? 0u : (Seconds >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<unsigned int>(Seconds));
    }
    s_RandSeed.store(Seed, std::memory_order_relaxed);
}

float cMath::Rand01() { return OneToTwo(NextSeed()) - 1.0f; }

float cMath::RandRange1() { return OneToTwo(NextSeed()) * 2.0f - 3.0f; }

int cMath::Rand(int a, int b) {
    const float r = Rand01();
    // The subtraction is done in long long because b - a can overflow an int. For Rand(1, 3) the
    // rounded value is 1 for r below 0.25, 2 up to 0.75 and 3 from there on.
    const float Span = static_cast<float>(static_cast<long long>(b) - a);
    const float v = std::floor(static_cast<float>(a) + Span * r + 0.5f);
    // Float rounding of wide ranges must not leave [a, b] (nor the int range).
    const float Lo = static_cast<float>(a < b ? a : b);
    const float Hi = static_cast<float>(a < b ? b : a);
    if (v <= Lo) {
        return a < b ? a : b;
    }
    // IntMaxValue becomes 2147483648 as a float, which no int can hold, so this test must come
    // before the cast.
    if (v >= Hi) {
        return a < b ? b : a;
    }
    return static_cast<int>(v);
}

unsigned short cMath::Float2Half(float Value) {
    const unsigned int u = FloatBits(Value);
    const unsigned int s = (u >> 16) & 0x8000u;
    const int e = static_cast<int>((u >> 23) & 0xFF);
    const unsigned int m = u & 0x7FFFFFu;
    if (e <= 112) {
        // Magnitudes below 2^-25, half the smallest subnormal half, become a signed zero.
        if (e <= 101) {
            return static_cast<unsigned short>(s);
        }
        // A carry out of the mantissa lands on 0x0400, the smallest normal half.
        return static_cast<unsigned short>(s | ((((m | 0x800000u) >> (113 - e)) + 0x1000u) >> 13));
    }
    if (e == 255) {
        if (m == 0) {
            return static_cast<unsigned short>(s | 0x7C00u);
        }
        const unsigned int hm = m >> 13;
        return static_cast<unsigned short>(s | 0x7C00u | (hm != 0 ? hm : 1u)); // stays a NaN
    }
    // Adds half of the 13 bits about to be dropped. If that carries into bit 23, the mantissa
    // becomes zero and the exponent goes up by one: 65520 has e = 142 and m = 0x7FF000, giving he
    // = 31 and so infinity.
    const unsigned int r = m + 0x1000u;
    int he;
    unsigned int hm;
    if (r & 0x800000u) {
        he = e - 111;
        hm = 0;
    } else {
        he = e - 112;
        hm = r >> 13;
    }
    if (he > 30) {
        return static_cast<unsigned short>(s | 0x7C00u);
    }
    return static_cast<unsigned short>(s | static_cast<unsigned int>(he) << 10 | hm);
}

float cMath::Half2Float(unsigned short Value) {
    const unsigned int s = (static_cast<unsigned int>(Value) & 0x8000u) << 16;
    int E = (Value >> 10) & 0x1F;
    unsigned int M = Value & 0x3FFu;
    if (E == 0) {
        if (M == 0) {
            return BitsFloat(s);
        }
        // Shifts a subnormal up until its leading one reaches the implicit bit, lowering the
        // exponent each time. Value 1 takes ten shifts and ends with E = -9, a float exponent
        // field of 103, which is 2^-24.
        while (!(M & 0x400u)) {
            M <<= 1;
            E--;
        }
        E++;
        M &= 0x3FFu;
        return BitsFloat(s | static_cast<unsigned int>(E + 112) << 23 | M << 13);
    }
    if (E == 31) {
        return BitsFloat(s | 0x7F800000u | M << 13);
    }
    return BitsFloat(s | static_cast<unsigned int>(E + 112) << 23 | M << 13);
}

void *cMath::EndianSwap2(void *Data, int Count) { return SwapItems(Data, 2, Count); }

void *cMath::EndianSwap4(void *Data, int Count) { return SwapItems(Data, 4, Count); }

void *cMath::EndianSwap8(void *Data, int Count) { return SwapItems(Data, 8, Count); }

void *cMath::EndianSwap(void *Data, const char *Format, int Count) {
    if (Format == nullptr) {
        return Data;
    }
    cStr Letters;
    int Repeat = 0;
    bool HaveRepeat = false;
    for (const char *f = Format; *f != 0; f++) {
        if (*f >= '0' && *f <= '9') {
            // Saturate instead of overflowing; such a record could not exist anyway.
            Repeat = Repeat > (IntMaxValue - 9) / 10 ? IntMaxValue : Repeat * 10 + (*f - '0');
            HaveRepeat = true;
        } else {
            // The format is expanded once, "4d2w" to "ddddww", and then walked for each record.
            // HaveRepeat tells an explicit 0 from no number; digits with no letter after them have
            // no effect.
            Letters.Append(*f, HaveRepeat ? Repeat : 1);
            Repeat = 0;
            HaveRepeat = false;
        }
    }
    unsigned char *p = static_cast<unsigned char *>(Data);
    for (int i = 0; i < Count; i++) {
        for (int k = 0; k < Letters.Length(); k++) {
            switch (Letters[k]) {
            case 'b':
                p += 1;
                break;
            case 'w':
                Reverse(p, 2);
                p += 2;
                break;
            case 'd':
                Reverse(p, 4);
                p += 4;
                break;
            case 'q':
                Reverse(p, 8);
                p += 8;
                break;
            default:
                break;
            }
        }
    }
    return p;
}

unsigned int cMath::Checksum(const void *Data, unsigned long Length) {
    if (Data == nullptr) {
        return 0;
    }
    const cList<unsigned int> &Table = ChecksumTable();
    const unsigned char *p = static_cast<const unsigned char *>(Data);
    unsigned int c = 0xFFFFFFFFu;
    for (unsigned long i = 0; i < Length; i++) {
        // The table index combines the running value's low byte with the next data byte. Each call
        // starts from 0xFFFFFFFF, so checksums of separate pieces do not chain.
        c = (c >> 8) ^ Table[static_cast<int>((c ^ p[i]) & 0xFF)];
    }
    return c ^ 0xFFFFFFFFu;
}

void cMath::SinCos(float Angle, float &s, float &c) {
    s = std::sin(Angle);
    c = std::cos(Angle);
}

float cMath::AngleNormalize360(float Degrees) {
    if (Degrees >= 360.0f || Degrees < 0.0f) {
        // For -90 the floor is -1, giving 270. NaN fails both comparisons and skips this line.
        return Degrees - std::floor(Degrees / 360.0f) * 360.0f;
    }
    return Degrees;
}

float cMath::Periodic(float Value, float Lo, float Hi, int *Periods) {
    const float P = Hi - Lo;
    if (P == 0.0f) {
        if (Periods != nullptr) {
            *Periods = 0;
        }
        return Lo;
    }
    // Floor rather than truncation makes values below Lo wrap upwards: with the period 0 to 360,
    // 370 gives q = 1 and r = 10, while -10 gives q = -1 and r = 350.
    const float q = static_cast<float>(std::floor((static_cast<double>(Value) - Lo) / P));
    const float r = Value - q * P;
    if (Periods != nullptr) {
        // Rounded rather than truncated, so that the float error of r - Value cannot lose a
        // period; a value without a count (NaN) removes none.
        const double n = -((static_cast<double>(r) - Value) / P + (Value >= r ? -0.5 : 0.5));
        const double Whole = std::trunc(n);
        // Only NaN differs from itself; it has to be caught before the conversion to int.
        if (Whole != Whole) {
            *Periods = 0;
        } else {
            *Periods = Whole >= IntMaxValue ? IntMaxValue : Whole <= IntMinValue ? IntMinValue : static_cast<int>(Whole);
        }
    }
    return r;
}

} // namespace comms
