// The micro-syntaxes of SVG attributes: numbers, lengths, transform lists, path data and
// colours. Every parser reads a NUL-terminated string or a [Begin, End) range and never reads
// past it. Numbers always use '.' as the decimal point, whatever the locale.
#pragma once

#include "platform/svg/SvgDocument.h"

#include <string>
#include <vector>

namespace svg {

// Scans whitespace and at most one comma before a number.
void SkipSeparators(const char *&p, const char *End);
// Reads one number at p (sign, digits, fraction, exponent) and advances past it. False when
// no number stands there. A number too large for a double reads as infinity.
bool ReadNumber(const char *&p, const char *End, double *Value);

// "12", "1.5in", "50%". False for an empty or malformed value or an unknown unit.
bool ParseLength(const char *Text, LengthOrientation Orientation, Length *Out);

// A row-vector affine matrix in the order a, b, c, d, e, f.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};
// This matrix applied after Inner: (this x Inner).
Matrix Compose(const Matrix &Outer, const Matrix &Inner);
// A transform list ("translate(10) rotate(30 5 5) ..."); False when malformed (the attribute
// is then ignored).
bool ParseTransform(const char *Text, Matrix *Out);

// One resolved path command, absolute coordinates.
struct PathOp {
    enum Kind { Move, Line, Curve, Quad, Arc, Close };
    Kind Type;
    double V[7]; // Move/Line: x y; Curve: x1 y1 x2 y2 x y; Quad: x1 y1 x y;
                 // Arc: rx ry rotation large sweep x y
};
// Path data up to the first error (the commands before it stand, as SVG renders them).
std::vector<PathOp> ParsePathData(const char *Text);
// The coordinate pairs of a points attribute; an odd last number is dropped.
std::vector<double> ParsePoints(const char *Text);

// "#rgb", "#rrggbb", "rgb(r, g, b)" with numbers or percentages, and the basic colour names.
bool ParseColor(const char *Text, Color *Out);
// "none", "url(#id)" (followed by an optional fallback, not used) or a colour.
bool ParsePaint(const char *Text, Paint *Out);

// Every "name: value" of a style attribute, names and values trimmed.
std::vector<std::pair<std::string, std::string>> ParseStyle(const char *Text);

} // namespace svg
