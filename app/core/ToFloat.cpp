#include "app/core/ToFloat.h"

#include <cerrno>
#include <cstdint>
#include <limits>

namespace {

constexpr double PowersOf10[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16,
    1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31, 1e32, 1e33,
    1e34, 1e35, 1e36, 1e37, 1e38, 1e39, 1e40, 1e41, 1e42, 1e43, 1e44, 1e45, 1e46, 1e47, 1e48, 1e49, 1e50,
    1e51, 1e52, 1e53, 1e54, 1e55, 1e56, 1e57, 1e58, 1e59, 1e60, 1e61, 1e62, 1e63, 1e64};

// Digits beyond this many cannot change a float; 19 always fit in 64 bits.
constexpr int MaxMantissaDigits = 19;

inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// The C library's space class in the C locale.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

float RangeError(float Value) {
    errno = ERANGE;
    return Value;
}

} // namespace

float ToFloat(const char *Text) {
    const char *End;
    return ToFloat(Text, &End);
}

float ToFloat(const char *Text, const char **End) {
    *End = Text;
    const char *s = Text;
    while (IsSpace(*s)) s++;
    bool Negative = false;
    if (*s == '+' || *s == '-') Negative = *s++ == '-';

    uint64_t Mantissa = 0;
    int Digits = 0;     // significant digits in Mantissa
    int Exp10 = 0;      // Mantissa is scaled by 10^Exp10
    bool AnyDigit = false;
    for (; IsDigit(*s); s++) {
        AnyDigit = true;
        if (Digits < MaxMantissaDigits) {
            Mantissa = Mantissa * 10 + static_cast<unsigned>(*s - '0');
            if (Mantissa != 0) Digits++;
        } else {
            Exp10++;
        }
    }
    if (*s == '.' || *s == ',') {
        for (s++; IsDigit(*s); s++) {
            AnyDigit = true;
            if (Digits < MaxMantissaDigits) {
                Mantissa = Mantissa * 10 + static_cast<unsigned>(*s - '0');
                if (Mantissa != 0) Digits++;
                Exp10--;
            }
        }
    }
    if (!AnyDigit) return RangeError(0.0f);

    if (*s == 'e' || *s == 'E') {
        s++;
        bool NegExp = false;
        if (*s == '+' || *s == '-') NegExp = *s++ == '-';
        int e = 0;
        for (; IsDigit(*s); s++) {
            if (e < 100000) e = e * 10 + (*s - '0');  // far beyond any float either way
        }
        Exp10 += NegExp ? -e : e;
    }
    *End = s;

    const float Sign = Negative ? -1.0f : 1.0f;
    if (Mantissa == 0) return Sign * 0.0f;
    // The decimal exponent of the leading digit decides overflow and underflow at once.
    const int Magnitude = Exp10 + Digits - 1;
    if (Magnitude > 38) return RangeError(Sign * std::numeric_limits<float>::infinity());
    if (Magnitude < -46) return RangeError(Sign * 0.0f);

    // Mantissa and the power are each within half a double ulp, so the product rounds to
    // the float strtof gives, or its neighbour in rare near-halfway cases.
    double v = static_cast<double>(Mantissa);
    v = Exp10 >= 0 ? v * PowersOf10[Exp10] : v / PowersOf10[-Exp10];
    const float f = static_cast<float>(v);
    if (f == std::numeric_limits<float>::infinity()) return RangeError(Sign * f);
    if (f == 0.0f) return RangeError(Sign * 0.0f);
    return Sign * f;
}
