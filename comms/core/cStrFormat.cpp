// Formatting, number conversion, splitting and colour codes of comms::cStr.
#include "comms/core/cColor.h"
#include "comms/core/cMath.h"
#include "comms/core/cStr.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <string>

namespace comms {

namespace {

// Callers keep a buffer of this size on the stack, so one formatting call needs about 10 KB of
// stack.
constexpr int FormatBufferSize = 10000;
// vsnprintf writes at most this many bytes, terminator included.
constexpr int FormatLimit = FormatBufferSize - 1;

// Switches the calling thread to the "C" locale while it lives, so that numbers are
// written with '.' even if some library changed the process locale.
class cCLocaleScope {
public:
    cCLocaleScope() {
        // Created once on first use and shared by all threads; it is never freed, so a scope may
        // still use it late in shutdown.
        static const locale_t CLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        // uselocale changes the calling thread only and returns the locale that was active before.
        // If the "C" locale could not be created, m_Old stays zero, formatting runs under the
        // current locale and the destructor has nothing to restore.
        m_Old = CLocale != static_cast<locale_t>(0) ? uselocale(CLocale) : static_cast<locale_t>(0);
    }
    ~cCLocaleScope() {
        if (m_Old != static_cast<locale_t>(0)) {
            uselocale(m_Old);
        }
    }
    // Not copyable, because a second destructor would put the old locale back while another scope
    // still counts on "C".
    cCLocaleScope(const cCLocaleScope &) = delete;
    cCLocaleScope &operator=(const cCLocaleScope &) = delete;

private:
    locale_t m_Old;
};

// Formats into Buffer (FormatBufferSize bytes); returns the length kept (at most 9,998).
int FormatInto(char *Buffer, const char *Fmt, va_list Args) {
    // Terminated before anything else, so a null format leaves a valid empty text.
    Buffer[0] = 0;
    if (Fmt == nullptr) {
        return 0;
    }
    int n;
    {
        // The inner block ends the scope right after the call, so the thread's own locale is back
        // before the result is looked at.
        const cCLocaleScope Scope;
        n = std::vsnprintf(Buffer, FormatLimit, Fmt, Args);
    }
    // A negative return is an encoding error, after which the buffer's contents can't be relied
    // on, so the result is the empty text.
    if (n < 0) {
        Buffer[0] = 0;
        return 0;
    }
    // vsnprintf returns the length the full text would have had, not what it wrote. A text of
    // 12,000 characters returns 12000 but leaves 9,998 in the buffer, and callers copy exactly the
    // count returned here.
    return n < FormatLimit - 1 ? n : FormatLimit - 1;
}

int FormatInto(char *Buffer, const char *Fmt, ...) __attribute__((format(printf, 2, 3)));
// Passing a va_list selects the overload above, since an ellipsis is the worst match in overload
// resolution; that is why the call below does not recurse.
int FormatInto(char *Buffer, const char *Fmt, ...) {
    va_list Args;
    va_start(Args, Fmt);
    const int n = FormatInto(Buffer, Fmt, Args);
    va_end(Args);
    return n;
}

// Appends Value with Decimals decimals, as ToString(double, int) writes it.
void AppendFixed(cStr &Out, double Value, int Decimals) {
    char Buffer[FormatBufferSize];
    // The asterisk takes the precision from the argument list and needs an int there, ahead of the
    // value.
    const int n = FormatInto(Buffer, "%.*f", Decimals < 0 ? 0 : Decimals, Value);
    Out.Append(Buffer, 0, n);
}

// Serves both float and double arrays: widening a float to double is exact, so the digits are
// those of the stored value. A Count of zero or less gives the empty string.
template <class T> cStr JoinFixed(const T *Values, int Count, int Decimals, const char *Separator) {
    cStr Result;
    for (int i = 0; i < Count; i++) {
        if (i > 0) {
            Result.Append(Separator);
        }
        AppendFixed(Result, static_cast<double>(Values[i]), Decimals);
    }
    return Result;
}

// Plain range tests, unlike isdigit, do not depend on the locale and accept negative char values,
// which UTF-8 bytes have where char is signed.
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

inline bool IsExponent(char c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

// Whether Text starts with '#' and eight hexadecimal digits (a terminator stops the check).
bool StartsWithColorCode(const char *Text) {
    if (Text[0] != '#') {
        return false;
    }
    for (int i = 1; i <= 8; i++) {
        if (!IsHexDigit(Text[i])) {
            return false;
        }
    }
    return true;
}

// The comma separates here, so in array texts it never acts as a decimal sign: "1,5" gives the two
// numbers 1 and 5.
constexpr const char *NumberDelimiters = " ,;\t";

} // namespace

// Args is used up by the call; the caller still owes its va_end and needs a va_copy to walk the
// arguments twice.
cStr cStr::Formatv(const char *Fmt, va_list Args) {
    char Buffer[FormatBufferSize];
    const int n = FormatInto(Buffer, Fmt, Args);
    cStr Result;
    Result.Copy(Buffer, 0, n);
    return Result;
}

cStr cStr::Format(const char *Fmt, ...) {
    va_list Args;
    va_start(Args, Fmt);
    cStr Result = Formatv(Fmt, Args);
    va_end(Args);
    return Result;
}

// The text is built completely in a separate buffer before the string changes, so the arguments
// may point into this string's own text.
void cStr::AppendFormat(const char *Fmt, ...) {
    char Buffer[FormatBufferSize];
    va_list Args;
    va_start(Args, Fmt);
    const int n = FormatInto(Buffer, Fmt, Args);
    va_end(Args);
    Append(Buffer, 0, n);
}

void cStr::Append(int Value) {
    // The "%d" form without going through printf, which costs more than the append itself.
    char Buffer[12];
    char *p = Buffer + sizeof(Buffer);
    // Negating in unsigned arithmetic is defined even for the smallest int, whose magnitude
    // 2147483648 no int can hold.
    unsigned int Magnitude = Value < 0 ? 0u - static_cast<unsigned int>(Value) : static_cast<unsigned int>(Value);
    // Digits come out lowest first, so they are written backwards from the buffer's end. The body
    // runs at least once, which gives "0" for zero; the longest result, a sign and ten digits,
    // takes 11 of the 12 bytes.
    do {
        *--p = static_cast<char>('0' + Magnitude % 10);
        Magnitude /= 10;
    } while (Magnitude != 0);
    if (Value < 0) {
        *--p = '-';
    }
    // No terminator was written, so the length has to be passed along.
    Append(p, 0, static_cast<int>(Buffer + sizeof(Buffer) - p));
}

cStr cStr::ToString(double Value, int Decimals) {
    cStr Result;
    AppendFixed(Result, Value, Decimals);
    return Result;
}

cStr cStr::ToString(const int *Values, int Count, const char *Separator) {
    cStr Result;
    for (int i = 0; i < Count; i++) {
        if (i > 0) {
            Result.Append(Separator);
        }
        Result.Append(Values[i]);
    }
    return Result;
}

cStr cStr::ToString(const float *Values, int Count, int Decimals, const char *Separator) {
    return JoinFixed(Values, Count, Decimals, Separator);
}

cStr cStr::ToString(const double *Values, int Count, int Decimals, const char *Separator) {
    return JoinFixed(Values, Count, Decimals, Separator);
}

cStr cStr::Join(const char *Separator, const cList<cStr> &List, int Start, int Count) {
    cStr Result;
    // The sum is widened so that a huge Count cannot wrap: Start 2 with Count 2147483647 on a list
    // of 5 ends at 5.
    const int End = static_cast<long long>(Start) + Count < List.Count() ? Start + Count : List.Count();
    for (int i = Start < 0 ? 0 : Start; i < End; i++) {
        if (i > Start) {
            Result.Append(Separator);
        }
        Result.Append(List[i]);
    }
    return Result;
}

void cStr::Split(const char *Text, cList<cStr> *List, const char *Delimiters) {
    if (List == nullptr) {
        return;
    }
    List->Clear();
    if (Text == nullptr || Text[0] == 0) {
        return;
    }
    if (Delimiters == nullptr || Delimiters[0] == 0) {
        List->Add(cStr(Text));
        return;
    }
    // Works on a copy in which every delimiter becomes the first one, so the scan below compares
    // with a single character. With delimiters " ,;" the text "a, b;c" turns into "a  b c" and
    // yields "a", "b" and "c".
    cStr Work(Text);
    const char Delimiter = Delimiters[0];
    Work.ReplaceAny(Delimiters, Delimiter);
    cStr Piece;
    int p = 0;
    for (;;) {
        while (p < Work.m_Length && Work.m_Str[p] == Delimiter) {
            p++;
        }
        if (p >= Work.m_Length) {
            break;
        }
        int q = p;
        while (q < Work.m_Length && Work.m_Str[q] != Delimiter) {
            q++;
        }
        Piece.Copy(Work.m_Str, p, q - p);
        List->Add(Piece);
        p = q;
    }
}

bool cStr::ToInt(const char *Text, int *Value) {
    int Result = 0;
    bool Read = false;
    if (Text != nullptr) {
        const char *p = Text;
        while (*p == ' ' || *p == '\t') {
            p++;
        }
        bool Negative = false;
        if (*p == '+' || *p == '-') {
            Negative = *p == '-';
            p++;
        }
        if (IsDigit(*p)) {
            Read = true;
            // The negative limit is one larger than the positive one, so the smallest int is
            // reached exactly. It is negated as long long because the result does not fit an int.
            const long long Limit = Negative ? -static_cast<long long>(cMath::IntMinValue) : cMath::IntMaxValue;
            long long Acc = 0;
            for (; IsDigit(*p); p++) {
                Acc = Acc * 10 + (*p - '0');
                // Checked after each digit, so Acc stays far below the long long range however
                // many digits follow; the remaining ones are not read.
                if (Acc >= Limit) {
                    Acc = Limit;
                    break;
                }
            }
            Result = static_cast<int>(Negative ? -Acc : Acc);
        }
    }
    // Written on failure too, as 0; ToFloat and ToIntArray pass variables and rely on them being
    // set.
    if (Value != nullptr) {
        *Value = Result;
    }
    return Read;
}

// Works in two stages: the scan only marks where the integer and fraction digits lie and reads the
// exponent, then the digits are rebuilt in one normal form and converted.
bool cStr::ToFloat(const char *Text, float *Value) {
    bool Read = false;
    bool Negative = false;
    const char *Whole = nullptr, *WholeEnd = nullptr; // the integer digits
    const char *Fraction = nullptr, *FractionEnd = nullptr;
    int Exponent = 0;
    if (Text != nullptr) {
        const char *p = Text;
        while (*p == ' ' || *p == '\t') {
            p++;
        }
        if (*p == '+' || *p == '-') {
            Negative = *p == '-';
            p++;
        }
        // Digits may be missing on one side of the decimal sign but not on both: "5." and ",5" are
        // numbers, a lone "." is not.
        bool InFraction = false;
        if (IsDigit(*p)) {
            Read = true;
            Whole = p;
            while (IsDigit(*p)) {
                p++;
            }
            WholeEnd = p;
            if (*p == '.' || *p == ',') {
                p++;
                InFraction = true;
            }
        } else if ((*p == '.' || *p == ',') && IsDigit(p[1])) {
            Read = true;
            p++;
            InFraction = true;
        }
        if (InFraction) {
            Fraction = p;
            while (IsDigit(*p)) {
                p++;
            }
            FractionEnd = p;
        }
        // The result of ToInt is ignored on purpose: with no digits after the letter it stores 0,
        // so "5e" reads as 5. A huge exponent saturates and is dealt with by the range checks
        // below.
        if (Read && IsExponent(*p)) {
            ToInt(p + 1, &Exponent);
        }
    }
    float Result = 0.0f;
    if (Read) {
        // The nearest float to the written number, so that a value written with enough digits
        // reads back as itself: the significant digits go to the library's conversion in one
        // plain form, whatever the decimal sign.
        std::string Digits;
        // Each fraction digit lowers it by one, leading zeros included. "12,50" gives the digits
        // 1250 and Shift -2, "0.05" gives 5 and -2. A missing part has two null pointers, so its
        // loop does not run.
        long long Shift = 0; // the decimal exponent of the last digit
        for (const char *d = Whole; d != WholeEnd; d++) {
            if (!Digits.empty() || *d != '0') {
                Digits += *d;
            }
        }
        for (const char *d = Fraction; d != FractionEnd; d++) {
            Shift--;
            if (!Digits.empty() || *d != '0') {
                Digits += *d;
            }
        }
        // Only zeros were written; the sign is kept, so "-0" gives negative zero.
        if (Digits.empty()) {
            Result = Negative ? -0.0f : 0.0f;
        } else {
            const long long e = Exponent + Shift;
            // The number of places before the decimal point: 1250 with e = -2 gives 2, for 12.5.
            // It settles values far outside the float range without a conversion; the sum is long
            // long because Exponent may be at the int limits.
            const long long Magnitude = e + static_cast<long long>(Digits.size()); // 10^(Magnitude-1) <= x
            if (Magnitude > 40) {
                Result = cMath::FloatMaxValue;
            } else if (Magnitude < -60) {
                Result = 0.0f;
            } else {
                // The scientific format demands an exponent, so one is added even when it is 0;
                // 12.5 goes in as "1250e-2". from_chars ignores the locale.
                Digits += 'e';
                Digits += std::to_string(e);
                const std::from_chars_result r =
                    std::from_chars(Digits.data(), Digits.data() + Digits.size(), Result, std::chars_format::scientific);
                // This error covers both ends of the range, and Magnitude tells them apart: "9e38"
                // has 39 and becomes the largest float, "1e-50" has -49 and becomes 0.
                if (r.ec == std::errc::result_out_of_range) {
                    Result = Magnitude > 0 ? cMath::FloatMaxValue : 0.0f;
                } else if (r.ec != std::errc() || std::isinf(Result)) {
                    Result = cMath::FloatMaxValue;
                }
            }
            // The sign comes last, so the limits above handle magnitudes only.
            if (Negative) {
                Result = -Result;
            }
        }
    }
    if (Value != nullptr) {
        *Value = Result;
    }
    return Read;
}

// ToInt stops at the first foreign character without failing, so the piece "12abc" adds 12 while
// "abc" ends the loop with false. A null or blank text has no pieces and gives true with an empty
// list.
bool cStr::ToIntArray(const char *Text, cList<int> *List) {
    if (List == nullptr) {
        return false;
    }
    List->Clear();
    cList<cStr> Pieces;
    Split(Text, &Pieces, NumberDelimiters);
    for (const cStr &Piece : Pieces) {
        int v;
        if (!ToInt(Piece.m_Str, &v)) {
            return false;
        }
        List->Add(v);
    }
    return true;
}

bool cStr::ToFloatArray(const char *Text, cList<float> *List) {
    if (List == nullptr) {
        return false;
    }
    List->Clear();
    cList<cStr> Pieces;
    // Pieces are cut at commas before ToFloat sees them, so only '.' can introduce a fraction
    // here.
    Split(Text, &Pieces, NumberDelimiters);
    for (const cStr &Piece : Pieces) {
        float v;
        if (!ToFloat(Piece.m_Str, &v)) {
            return false;
        }
        List->Add(v);
    }
    return true;
}

int cStr::LengthWithoutColors(const char *Text) {
    if (Text == nullptr) {
        return 0;
    }
    int n = 0;
    for (const char *p = Text; *p != 0;) {
        // Tested at each position, so adjacent codes are all skipped, 9 characters each:
        // "#ff0000ffHi" counts 2. An incomplete code such as "#ff" counts as ordinary text, 3. The
        // count is in bytes, so a multi-byte UTF-8 character adds more than one.
        if (StartsWithColorCode(p)) {
            p += 9;
        } else {
            n++;
            p++;
        }
    }
    return n;
}

bool cStr::IsColor(const char *Text, cColor *Color) {
    if (Text == nullptr || !StartsWithColorCode(Text)) {
        return false;
    }
    // Reached only for a complete code; when the check fails, the caller's colour keeps its value.
    if (Color != nullptr) {
        *Color = cColor::FromString(Text);
    }
    return true;
}

} // namespace comms
