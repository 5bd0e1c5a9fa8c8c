/*
 * Turns the text of SVG attribute values into numbers, matrices, path operations, colours and
 * name/value pairs. The parsers walk zero-terminated text with a cursor p and a fixed End, and the
 * small readers move that cursor on as they accept input. Decimal numbers go through ReadNumber,
 * while arc flags and hex colours have readers of their own. The parsers that return bool write
 * their result only on success; those that return a list keep what was read before the first
 * error. Nothing is remembered between calls.
 */
#include "platform/svg/SvgSyntax.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace svg {

namespace {

// A fixed ASCII set, so the result depends neither on the locale nor on whether char is signed.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void SkipSpaces(const char *&p, const char *End) {
    while (p < End && IsSpace(*p)) {
        p++;
    }
}

// Text must not be null and must end in a zero byte; the parsers built on this inherit that
// precondition.
const char *EndOf(const char *Text) { return Text + std::strlen(Text); }

} // namespace

// One call passes over at most one comma, with spaces on both sides. In a points list "1,,2" the
// second comma therefore stays in place, the next ReadNumber fails on it and the list ends after
// 1.
void SkipSeparators(const char *&p, const char *End) {
    SkipSpaces(p, End);
    if (p < End && *p == ',') {
        p++;
        SkipSpaces(p, End);
    }
}

// Scans the extent of the number by hand, then lets std::from_chars convert exactly that stretch.
// The scan comes first because from_chars would also take "inf" and "nan", which have no digits
// and are refused here. On failure neither p nor Value changes, so a caller can try something else
// at the same place. On success p stands right after the number, at a unit or the next operand.
// The result may be infinite.
bool ReadNumber(const char *&p, const char *End, double *Value) {
    const char *s = p;
    bool Negative = false;
    if (s < End && (*s == '+' || *s == '-')) {
        Negative = *s == '-';
        s++;
    }
    // The sign stays outside the converted range, since from_chars accepts no leading plus; it is
    // applied at the end.
    const char *Mantissa = s;
    // Counts digits on both sides of the point, so ".5" and "5." pass while "." and "-" alone are
    // refused. A second point ends the number: "1.5.5" reads as 1.5 and then .5.
    int Digits = 0;
    while (s < End && IsDigit(*s)) {
        s++;
        Digits++;
    }
    if (s < End && *s == '.') {
        s++;
        while (s < End && IsDigit(*s)) {
            s++;
            Digits++;
        }
    }
    if (Digits == 0) {
        return false;
    }
    // An exponent needs digits: "10em" is ten em.
    bool NegativeExponent = false;
    if (s < End && (*s == 'e' || *s == 'E')) {
        const char *e = s + 1;
        bool Neg = false;
        if (e < End && (*e == '+' || *e == '-')) {
            Neg = *e == '-';
            e++;
        }
        if (e < End && IsDigit(*e)) {
            while (e < End && IsDigit(*e)) {
                e++;
            }
            s = e;
            NegativeExponent = Neg;
        }
    }
    double v = 0;
    const auto r = std::from_chars(Mantissa, s, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow stays visible as infinity so that callers can refuse it; underflow is 0.
        v = NegativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc() || r.ptr != s) {
        return false;
    }
    *Value = Negative ? -v : v;
    p = s;
    return true;
}

// The unit must touch the number and match the table exactly: "10px" is accepted, but "10 px" is
// not, because the unit is then read as empty and the text left after the spaces causes a refusal.
// Out is untouched on failure. An overflowing number still returns true with an infinite Value,
// which the caller has to check for.
bool ParseLength(const char *Text, LengthOrientation Orientation, Length *Out) {
    const char *p = Text, *End = EndOf(Text);
    SkipSpaces(p, End);
    double v = 0;
    if (!ReadNumber(p, End, &v)) {
        return false;
    }
    const char *u = p;
    while (p < End && !IsSpace(*p)) {
        p++;
    }
    const std::string Unit(u, p);
    SkipSpaces(p, End);
    if (p != End) {
        return false;
    }
    static const struct {
        const char *Name;
        LengthUnit Unit;
    } Units[] = {{"", LengthUnit::Px},  {"px", LengthUnit::Px}, {"pt", LengthUnit::Pt},
                 {"pc", LengthUnit::Pc}, {"cm", LengthUnit::Cm}, {"mm", LengthUnit::Mm},
                 {"in", LengthUnit::In}, {"em", LengthUnit::Em}, {"ex", LengthUnit::Ex},
                 {"%", LengthUnit::Percent}};
    for (const auto &e : Units) {
        if (Unit == e.Name) {
            Out->Value = v;
            Out->Unit = e.Unit;
            Out->Orientation = Orientation;
            return true;
        }
    }
    return false;
}

// The result applies M first and P second, under x' = a x + c y + e and y' = b x + d y + f. With P
// a translation by 10 and M a scaling by 2, a is 2 and e is 10, so x = 1 goes to 12; swapping the
// arguments would give 22.
Matrix Compose(const Matrix &P, const Matrix &M) {
    Matrix r;
    r.a = P.a * M.a + P.c * M.b;
    r.b = P.b * M.a + P.d * M.b;
    r.c = P.a * M.c + P.c * M.d;
    r.d = P.b * M.c + P.d * M.d;
    r.e = P.a * M.e + P.c * M.f + P.e;
    r.f = P.b * M.e + P.d * M.f + P.f;
    return r;
}

// Folds the list from left to right into one matrix, so the rightmost function acts on a point
// first. Blank text succeeds with the starting matrix. One unknown name or wrong operand count
// refuses the whole list and leaves Out alone.
bool ParseTransform(const char *Text, Matrix *Out) {
    const char *p = Text, *End = EndOf(Text);
    Matrix Total;
    const double Deg = 3.14159265358979323846 / 180.0;
    for (;;) {
        SkipSeparators(p, End);
        if (p == End) {
            break;
        }
        const char *n = p;
        while (p < End && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) {
            p++;
        }
        const std::string Name(n, p);
        SkipSpaces(p, End);
        if (Name.empty() || p == End || *p != '(') {
            return false;
        }
        p++;
        double v[6];
        int Count = 0;
        for (;;) {
            SkipSpaces(p, End);
            if (p < End && *p == ')') {
                p++;
                break;
            }
            // The count is tested before the read because v holds six numbers; a seventh operand
            // is refused instead of being written past the end.
            if (Count == 6 || !ReadNumber(p, End, &v[Count])) {
                return false;
            }
            Count++;
            SkipSeparators(p, End);
        }
        // The branches for translate, scale and skew set only the fields they change and rely on a
        // default Matrix being the identity.
        Matrix m;
        if (Name == "matrix" && Count == 6) {
            m = {v[0], v[1], v[2], v[3], v[4], v[5]};
        } else if (Name == "translate" && (Count == 1 || Count == 2)) {
            m.e = v[0];
            m.f = Count == 2 ? v[1] : 0;
        } else if (Name == "scale" && (Count == 1 || Count == 2)) {
            m.a = v[0];
            m.d = Count == 2 ? v[1] : v[0];
        } else if (Name == "rotate" && (Count == 1 || Count == 3)) {
            const double cs = std::cos(v[0] * Deg), sn = std::sin(v[0] * Deg);
            m = {cs, sn, -sn, cs, 0, 0};
            if (Count == 3) {
                // Rotation about (cx, cy): translate(cx, cy) rotate translate(-cx, -cy).
                m.e = v[1] - cs * v[1] + sn * v[2];
                // For rotate(90 10 0), cs is 0 and sn is 1 up to rounding, giving e = 10 and f =
                // -10; the point (10, 0) then maps to itself, as the centre must.
                m.f = v[2] - sn * v[1] - cs * v[2];
            }
        } else if (Name == "skewX" && Count == 1) {
            m.c = std::tan(v[0] * Deg);
        } else if (Name == "skewY" && Count == 1) {
            m.b = std::tan(v[0] * Deg);
        } else {
            return false;
        }
        Total = Compose(Total, m);
    }
    *Out = Total;
    return true;
}

namespace {

// Arc flags are single characters and may run into the next number ("a5 5 0 1110 10").
bool ReadFlag(const char *&p, const char *End, double *Value) {
    SkipSeparators(p, End);
    if (p < End && (*p == '0' || *p == '1')) {
        *Value = *p == '1';
        p++;
        return true;
    }
    return false;
}

bool ReadCoords(const char *&p, const char *End, double *v, int Count) {
    for (int i = 0; i < Count; i++) {
        SkipSeparators(p, End);
        if (!ReadNumber(p, End, &v[i])) {
            return false;
        }
    }
    return true;
}

// Takes p by value, so this lookahead consumes nothing. It looks at one character only, and a lone
// "-" passes here but fails later in ReadNumber.
bool StartsNumber(const char *p, const char *End) {
    SkipSeparators(p, End);
    return p < End && (IsDigit(*p) || *p == '.' || *p == '-' || *p == '+');
}

} // namespace

// Resolves path text into absolute operations: relative operands get the current point added, H
// and V become lines, S and T become full curves. Parsing stops at the first error and returns the
// operations completed so far. Each turn of the loop consumes a command letter or at least one
// number, or else leaves the loop, so it ends on any input.
std::vector<PathOp> ParsePathData(const char *Text) {
    std::vector<PathOp> Ops;
    const char *p = Text, *End = EndOf(Text);
    double cx = 0, cy = 0, sx = 0, sy = 0; // current point, subpath start
    double ctlx = 0, ctly = 0;             // last control point for smooth curves
    char Prev = 0;                         // previous command, upper case
    bool Closed = false;                   // a drawing command after Z starts at the subpath start
    char Cmd = 0;
    for (;;) {
        SkipSpaces(p, End);
        if (p == End) {
            break;
        }
        // The test for zero is needed because strchr also finds the terminating zero of its search
        // string.
        if (*p != 0 && std::strchr("MmLlHhVvCcSsQqTtAaZz", *p) != nullptr) {
            Cmd = *p++;
        } else if (Cmd == 0 || Cmd == 'Z' || Cmd == 'z' || !StartsNumber(p, End)) {
            break; // a number without a command, or rubbish
        }
        if (Ops.empty() && Cmd != 'M' && Cmd != 'm') {
            break; // path data must open with a move
        }
        const bool Rel = Cmd >= 'a' && Cmd <= 'z';
        const char Up = char(Rel ? Cmd - 32 : Cmd);
        // The offset is fixed before the operands are read, so all the points of one relative
        // curve are measured from the point where the curve starts, not from each other.
        const double ox = Rel ? cx : 0, oy = Rel ? cy : 0;
        if (Up == 'Z') {
            Ops.push_back({PathOp::Close, {}});
            cx = sx;
            cy = sy;
            Closed = true;
            Prev = 'Z';
            continue;
        }
        // Closing returned the current point to the subpath start, so a command other than M needs
        // an explicit move there: "M1 1 L5 1 Z L3 3" yields move, line, close, move to (1, 1),
        // line to (3, 3).
        if (Closed && Up != 'M') {
            Ops.push_back({PathOp::Move, {sx, sy}});
        }
        Closed = false;
        PathOp Op{PathOp::Line, {}};
        double *v = Op.V;
        bool Ok = true;
        switch (Up) {
        case 'M':
        case 'L':
            Ok = ReadCoords(p, End, v, 2);
            v[0] += ox;
            v[1] += oy;
            Op.Type = Up == 'M' ? PathOp::Move : PathOp::Line;
            break;
        case 'H':
            Ok = ReadCoords(p, End, v, 1);
            v[0] += ox;
            v[1] = cy;
            break;
        case 'V':
            Ok = ReadCoords(p, End, v + 1, 1);
            v[0] = cx;
            v[1] += oy;
            break;
        case 'C':
            Ok = ReadCoords(p, End, v, 6);
            for (int i = 0; i < 6; i += 2) {
                v[i] += ox;
                v[i + 1] += oy;
            }
            Op.Type = PathOp::Curve;
            break;
        case 'S':
            Ok = ReadCoords(p, End, v + 2, 4);
            // The first control point mirrors the previous second one about the current point:
            // with the current point at (10, 10) and the control point at (8, 6) it becomes (12,
            // 14). After anything but C or S, ctlx and ctly may be stale or belong to a quadratic,
            // so the current point is used.
            v[0] = Prev == 'C' || Prev == 'S' ? 2 * cx - ctlx : cx;
            v[1] = Prev == 'C' || Prev == 'S' ? 2 * cy - ctly : cy;
            for (int i = 2; i < 6; i += 2) {
                v[i] += ox;
                v[i + 1] += oy;
            }
            Op.Type = PathOp::Curve;
            break;
        case 'Q':
            Ok = ReadCoords(p, End, v, 4);
            for (int i = 0; i < 4; i += 2) {
                v[i] += ox;
                v[i + 1] += oy;
            }
            Op.Type = PathOp::Quad;
            break;
        case 'T':
            Ok = ReadCoords(p, End, v + 2, 2);
            v[0] = Prev == 'Q' || Prev == 'T' ? 2 * cx - ctlx : cx;
            v[1] = Prev == 'Q' || Prev == 'T' ? 2 * cy - ctly : cy;
            v[2] += ox;
            v[3] += oy;
            Op.Type = PathOp::Quad;
            break;
        case 'A':
            // Operands are stored as rx, ry, rotation, the two flags, x, y. Only the end point is
            // shifted for a relative arc, because radii, angle and flags are not positions.
            Ok = ReadCoords(p, End, v, 3) && ReadFlag(p, End, &v[3]) && ReadFlag(p, End, &v[4]) &&
                 ReadCoords(p, End, v + 5, 2);
            v[5] += ox;
            v[6] += oy;
            Op.Type = PathOp::Arc;
            break;
        default:
            Ok = false;
        }
        if (!Ok) {
            break;
        }
        // Updates the current point for the next command. Curves also store their last control
        // point, already absolute; for T that is the mirrored one, so a chain of T commands keeps
        // reflecting.
        switch (Op.Type) {
        case PathOp::Curve:
            ctlx = v[2];
            ctly = v[3];
            cx = v[4];
            cy = v[5];
            break;
        case PathOp::Quad:
            ctlx = v[0];
            ctly = v[1];
            cx = v[2];
            cy = v[3];
            break;
        case PathOp::Arc:
            cx = v[5];
            cy = v[6];
            break;
        default:
            cx = v[0];
            cy = v[1];
        }
        // Only a move sets the subpath start, the point to which Z returns.
        if (Op.Type == PathOp::Move) {
            sx = cx;
            sy = cy;
        }
        Ops.push_back(Op);
        Prev = Up;
        // Further coordinates repeat the command; those after a move are lines.
        if (Up == 'M') {
            Cmd = Rel ? 'l' : 'L';
        }
        SkipSeparators(p, End);
    }
    return Ops;
}

// Collects numbers until something else appears, then drops an unpaired last one, so the result
// always has even length: "1,2 3,4 5" gives 1, 2, 3, 4.
std::vector<double> ParsePoints(const char *Text) {
    std::vector<double> Out;
    const char *p = Text, *End = EndOf(Text);
    double v = 0;
    for (;;) {
        SkipSeparators(p, End);
        if (!ReadNumber(p, End, &v)) {
            break;
        }
        Out.push_back(v);
    }
    if (Out.size() % 2 != 0) {
        Out.pop_back();
    }
    return Out;
}

namespace {

const struct {
    const char *Name;
    uint32_t Rgb;
} NamedColors[] = {
    {"black", 0x000000},  {"silver", 0xc0c0c0}, {"gray", 0x808080},  {"grey", 0x808080},
    {"white", 0xffffff},  {"maroon", 0x800000}, {"red", 0xff0000},   {"purple", 0x800080},
    {"fuchsia", 0xff00ff}, {"magenta", 0xff00ff}, {"green", 0x008000}, {"lime", 0x00ff00},
    {"olive", 0x808000},  {"yellow", 0xffff00}, {"navy", 0x000080},  {"blue", 0x0000ff},
    {"teal", 0x008080},   {"aqua", 0x00ffff},   {"cyan", 0x00ffff},  {"orange", 0xffa500},
};

int HexDigit(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string Trimmed(const char *b, const char *e) {
    while (b < e && IsSpace(*b)) {
        b++;
    }
    while (e > b && IsSpace(e[-1])) {
        e--;
    }
    return std::string(b, e);
}

} // namespace

// Accepts currentColor, #rgb, #rrggbb, rgb(...) and the names in the table, compared exactly after
// trimming. Out is written only on success.
bool ParseColor(const char *Text, Color *Out) {
    const std::string s = Trimmed(Text, EndOf(Text));
    Color c;
    if (s == "currentColor") {
        c.IsCurrentColor = true;
        *Out = c;
        return true;
    }
    if (!s.empty() && s[0] == '#') {
        uint32_t v = 0;
        for (size_t i = 1; i < s.size(); i++) {
            const int h = HexDigit(s[i]);
            if (h < 0) {
                return false;
            }
            // Longer digit strings push the top bits out of the unsigned value, which is harmless
            // because the length check below refuses them.
            v = v << 4 | uint32_t(h);
        }
        if (s.size() == 4) {
            // Multiplying by 0x11 doubles a hex digit, so #f80 becomes 0xff8800.
            v = (v >> 8 & 0xf) * 0x110000 + (v >> 4 & 0xf) * 0x1100 + (v & 0xf) * 0x11;
        } else if (s.size() != 7) {
            return false;
        }
        c.Rgb = v;
        *Out = c;
        return true;
    }
    // The prefix test comes first: once it holds, s has at least four characters and back() is
    // valid.
    if (s.compare(0, 4, "rgb(") == 0 && s.back() == ')') {
        const char *p = s.c_str() + 4, *End = s.c_str() + s.size() - 1;
        for (int i = 0; i < 3; i++) {
            double v = 0;
            SkipSeparators(p, End);
            if (!ReadNumber(p, End, &v)) {
                return false;
            }
            if (p < End && *p == '%') {
                v = v * 255 / 100;
                p++;
            }
            // Clamping comes before the conversion, since turning an out-of-range double into an
            // integer is undefined. rgb(300, -5, 50%) gives 255, 0 and 127.5 rounded up to 128, so
            // 0xff0080.
            const double Clamped = v < 0 ? 0 : v > 255 ? 255 : v;
            c.Rgb = c.Rgb << 8 | uint32_t(std::isfinite(Clamped) ? Clamped + 0.5 : 0);
        }
        *Out = c;
        return true;
    }
    for (const auto &e : NamedColors) {
        if (s == e.Name) {
            c.Rgb = e.Rgb;
            *Out = c;
            return true;
        }
    }
    return false;
}

// "none" succeeds with the default Paint, which differs from a refusal that leaves Out unchanged.
// For url( only the kind is recorded and the reference itself is dropped. Anything else must be a
// colour.
bool ParsePaint(const char *Text, Paint *Out) {
    const std::string s = Trimmed(Text, EndOf(Text));
    Paint pt;
    if (s == "none") {
        *Out = pt;
        return true;
    }
    if (s.compare(0, 4, "url(") == 0) {
        pt.Type = Paint::Server;
        *Out = pt;
        return true;
    }
    if (!ParseColor(s.c_str(), &pt.Solid)) {
        return false;
    }
    pt.Type = Paint::SolidColor;
    *Out = pt;
    return true;
}

// Declarations keep their order and repeated names are all returned, so precedence is up to the
// caller. Pieces without a colon or with an empty name are skipped, while an empty value is kept:
// "fill:red;;stroke:" gives fill with red and stroke with an empty string.
std::vector<std::pair<std::string, std::string>> ParseStyle(const char *Text) {
    std::vector<std::pair<std::string, std::string>> Out;
    const char *p = Text, *End = EndOf(Text);
    while (p < End) {
        const char *Semi = static_cast<const char *>(std::memchr(p, ';', size_t(End - p)));
        const char *e = Semi != nullptr ? Semi : End;
        // The search stops at the end of this declaration, so a colon from the next one is not
        // picked up; only the first colon splits, and later ones stay in the value.
        const char *Colon = static_cast<const char *>(std::memchr(p, ':', size_t(e - p)));
        if (Colon != nullptr) {
            std::string Name = Trimmed(p, Colon), Value = Trimmed(Colon + 1, e);
            if (!Name.empty()) {
                Out.emplace_back(std::move(Name), std::move(Value));
            }
        }
        p = Semi != nullptr ? Semi + 1 : End;
    }
    return Out;
}

} // namespace svg
