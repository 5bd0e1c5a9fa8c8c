// Interpolated reads of the per-texel store: one layer, the composited sum, depth, freeze and
// the depth normal at a UV position, bilinearly between the four texels around it.
#include "app/layers/TexelQueries.h"
#include "app/layers/ModelPointsScope.h"

#include <algorithm>
#include <cmath>
#include <limits>

using comms::cVec2;
using comms::cVec3;

namespace {

// The four texels around a position: (x0, y0), (x0 + 1, y0), (x0, y0 + 1), (x0 + 1, y0 + 1).
struct Around {
    // The corner is not wrapped: near the left or lower border x0 or y0 can be -1.
    int x0 = 0, y0 = 0;
    float fx = 0.0f, fy = 0.0f;
    // Bit 0 of k picks the column and bit 1 the row, so k = 2 is (x0, y0 + 1). The partner tables
    // in FillHoles rely on this numbering.
    int X(int k) const { return x0 + (k & 1); }
    int Y(int k) const { return y0 + (k >> 1); }
};

bool Locate(const ModelPointsScope &S, float u, float v, Around &A) {
    return LocateTexel(S.SizeX, S.SizeY, u, v, A.x0, A.y0, A.fx, A.fy);
}

// The corner weights sum to 1: fx = fy = 0 gives a[0], and fx = fy = 0.5 gives the mean of the
// four.
float Bilinear(const float a[4], const Around &A) {
    return a[0] + (a[1] - a[0]) * A.fx + (a[2] - a[0]) * A.fy + (a[0] + a[3] - a[1] - a[2]) * A.fx * A.fy;
}

float Channel(uint32_t c, int k) { return float((c >> (8 * k)) & 0xFFu); }

uint32_t PackRounded(const float ch[4]) {
    uint32_t c = 0;
    for (int k = 0; k < 4; k++) {
        // Clamped before rounding, so a channel cannot spill into its neighbour's byte.
        c |= uint32_t(std::lround(std::clamp(ch[k], 0.0f, 255.0f))) << (8 * k);
    }
    return c;
}

// Drops the fraction where PackRounded rounds: 127.9 becomes 127 here but 128 there.
uint8_t Truncated8(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f)); }

// A missing corner takes its row partner, else its column partner, else the diagonal one;
// corners filled before count as present.
template <class T> void FillHoles(bool Has[4], T Val[4]) {
    static const int Row[4] = {1, 0, 3, 2}, Col[4] = {2, 3, 0, 1}, Diag[4] = {3, 2, 1, 0};
    // With only corner 3 present, corner 0 takes it diagonally, corner 1 then copies the filled
    // corner 0, and corner 2 copies corner 3. With no corner present nothing is filled and the
    // blend gives zeros.
    for (int k = 0; k < 4; k++) {
        if (Has[k]) {
            continue;
        }
        for (int p : {Row[k], Col[k], Diag[k]}) {
            if (Has[p]) {
                Val[k] = Val[p];
                Has[k] = true;
                break;
            }
        }
    }
}

// Plain bilinear colour (alpha included), depth and truncated specular of four points.
template <class P> void Blend(const P Pts[4], const bool Has[4], const Around &A, uint32_t &Color, float &Depth,
                              uint8_t &Specular) {
    // Indexed by channel first, then corner, so that each row can go straight to Bilinear. An
    // absent corner counts as 0 and pulls the result down unless FillHoles ran first.
    float ch[4][4], d[4], s[4];
    for (int k = 0; k < 4; k++) {
        for (int j = 0; j < 4; j++) {
            ch[j][k] = Has[k] ? Channel(Pts[k].Color, j) : 0.0f;
        }
        d[k] = Has[k] ? Pts[k].Depth : 0.0f;
        s[k] = Has[k] ? float(Pts[k].Specular) : 0.0f;
    }
    float c[4];
    for (int j = 0; j < 4; j++) {
        c[j] = Bilinear(ch[j], A);
    }
    Color = PackRounded(c);
    Depth = Bilinear(d, A);
    Specular = Truncated8(Bilinear(s, A));
}

// Moves the cursor without creating anything. A store whose tile table was never made has no
// tiles; making the table here would race between reading threads.
bool Read(ModelPointsScope &S, MapQuadRef &R, int x, int y, bool Edit) {
    // The table test has to come first, since it keeps GetQuadRef from being reached without a
    // table.
    return S.Tiles.table != nullptr && S.GetQuadRef(R, x, y, false, false, Edit);
}

} // namespace


// Collects pointers to up to four layer points and leaves the weighting to BlendLayerPoints. When
// the position cannot be located all four stay null, so Color, Depth and Specular of Out become 0
// rather than keeping old values.
void ModelPointsScope::GetInterpLayer(float u, float v, int LayerID, OneLayerPoint2D *Out, bool FromBackup) {
    Around A;
    const OneLayerPoint2D *P[4] = {};
    if (Locate(*this, u, v, A)) {
        MapQuadRef R;
        R.LayerID = LayerID;
        for (int k = 0; k < 4; k++) {
            if (Read(*this, R, A.X(k), A.Y(k), FromBackup)) {
                // The backup is taken from the tile itself and may be null, in which case the
                // corner counts as empty.
                const LayerQuad *b = FromBackup ? R.Tile->EditBackup : R.LQ;
                P[k] = b != nullptr ? &b->Points[R.Index] : nullptr;
            }
        }
    }
    if (Out != nullptr) {
        BlendLayerPoints(P, A.fx, A.fy, Out);
    }
}

// Unlike GetInterpLayer, fills missing corners from present ones and then blends without coverage
// weights, so a border texel keeps its full value instead of fading. The points are copied because
// FillHoles writes into the array.
void ModelPointsScope::GetInterpLayerEx(float u, float v, int LayerID, OneLayerPoint2D *Out) {
    if (Out == nullptr) {
        return;
    }
    Around A;
    OneLayerPoint2D P[4] = {};
    bool Has[4] = {};
    if (Locate(*this, u, v, A)) {
        MapQuadRef R;
        R.LayerID = LayerID;
        for (int k = 0; k < 4; k++) {
            if (Read(*this, R, A.X(k), A.Y(k), false) && R.LQ != nullptr &&
                TexelKind(R.Tile->Summ[R.Index].Code) == 1) {
                P[k] = R.LQ->Points[R.Index];
                Has[k] = true;
            }
        }
    }
    FillHoles(Has, P);
    Blend(P, Has, A, Out->Color, Out->Depth, Out->Specular);
}

namespace {

// The composited records of the four texels; CoveredOnly keeps kind-1 texels only.
void ReadSumms(ModelPointsScope &S, const Around &A, bool CoveredOnly, LayersSumm P[4], bool Has[4]) {
    for (int k = 0; k < 4; k++) {
        Has[k] = false;
        if (S.Tiles.table == nullptr) {
            continue;
        }
        // The record is copied out, so filling holes later never writes to the store.
        const LayersSumm *l = S.GetAbsoluteLS(A.X(k), A.Y(k));
        if (l != nullptr && (!CoveredOnly || TexelKind(l->Code) == 1)) {
            P[k] = *l;
            Has[k] = true;
        }
    }
}

// Ex chooses how gaps behave. If one corner has depth 8 and weight 0.25 and the others are absent,
// the plain read gives 2, while Ex spreads the corner to all four and gives 8. Only Color, Depth
// and Specular of Out are written, with zeros when no corner was read.
void InterpSumm(ModelPointsScope &S, float u, float v, LayersSumm *Out, bool Ex) {
    if (Out == nullptr) {
        return;
    }
    Around A;
    LayersSumm P[4] = {};
    bool Has[4] = {};
    if (Locate(S, u, v, A)) {
        ReadSumms(S, A, Ex, P, Has);
    }
    if (Ex) {
        FillHoles(Has, P);
    }
    Blend(P, Has, A, Out->Color, Out->Depth, Out->Specular);
}

} // namespace

void ModelPointsScope::GetInterpLayersSumm(float u, float v, LayersSumm *Out) { InterpSumm(*this, u, v, Out, false); }

void ModelPointsScope::GetInterpLayersSummEx(float u, float v, LayersSumm *Out) { InterpSumm(*this, u, v, Out, true); }

namespace {

// The bilinear read of one value of the composited records; absent texels give 0.
template <class Fn> float InterpValue(ModelPointsScope &S, float u, float v, Fn Value) {
    Around A;
    LayersSumm P[4] = {};
    bool Has[4] = {};
    if (!Locate(S, u, v, A)) {
        return 0.0f;
    }
    ReadSumms(S, A, false, P, Has);
    float a[4];
    for (int k = 0; k < 4; k++) {
        // Value is called only for records that were read; the absent ones still keep their
        // weight, which fades the result toward 0.
        a[k] = Has[k] ? Value(P[k]) : 0.0f;
    }
    return Bilinear(a, A);
}

} // namespace

float ModelPointsScope::GetInterpDv(float u, float v) {
    return InterpValue(*this, u, v, [](const LayersSumm &l) { return l.Depth; });
}

uint16_t ModelPointsScope::GetInterpFreeze(float u, float v) {
    const float f = InterpValue(*this, u, v, [](const LayersSumm &l) { return float(l.Freeze); });
    // The fraction is dropped, not rounded.
    return uint16_t(std::clamp(f, 0.0f, 65535.0f));
}

void ModelPointsScope::GetInterpNXNY(float u, float v, float &x, float &y) {
    // Byte 128 decodes to 0, 255 to 1 and 1 to -1; byte 0 lands slightly below -1. Absent texels
    // add 0, so the pair shrinks toward a zero tilt at borders.
    x = InterpValue(*this, u, v, [](const LayersSumm &l) { return (float(l.NrmX) - 128.0f) / 127.0f; });
    y = InterpValue(*this, u, v, [](const LayersSumm &l) { return (float(l.NrmY) - 128.0f) / 127.0f; });
}

// True as soon as one of the four corners has the layer, even a corner whose bilinear weight is 0.
// With FromBackup, either the live layer or the tile's backup is enough.
bool ModelPointsScope::CheckLayerPresence(float u, float v, int LayerID, bool FromBackup) {
    Around A;
    if (!Locate(*this, u, v, A)) {
        return false;
    }
    MapQuadRef R;
    R.LayerID = LayerID;
    for (int k = 0; k < 4; k++) {
        if (Read(*this, R, A.X(k), A.Y(k), FromBackup) &&
            (R.LQ != nullptr || (FromBackup && R.Tile->EditBackup != nullptr))) {
            return true;
        }
    }
    return false;
}

float GetInterpFloat(const float *Image, int W, int H, float u, float v) {
    if (Image == nullptr || W < 1 || H < 1) {
        return 0.0f;
    }
    const double px = double(W) * u, py = double(H) * v;
    // Written as a negated comparison so that NaN fails it too; the bound also keeps the integer
    // casts below in range.
    if (!(std::fabs(px) < 1e9) || !(std::fabs(py) < 1e9)) {
        return 0.0f;
    }
    const double X = std::floor(px), Y = std::floor(py);
    Around A;
    A.fx = float(px - X);
    A.fy = float(py - Y);
    // The remainder of a negative number is negative, hence the added W and second remainder: with
    // W = 4 and u = -0.25, X = -1 gives x0 = 3, and x1 wraps to 0.
    const int x0 = int(((long long)X % W + W) % W), y0 = int(((long long)Y % H + H) % H);
    const int x1 = (x0 + 1) % W, y1 = (y0 + 1) % H;
    const float a[4] = {Image[x0 + size_t(W) * y0], Image[x1 + size_t(W) * y0], Image[x0 + size_t(W) * y1],
                        Image[x1 + size_t(W) * y1]};
    return Bilinear(a, A);
}

bool getuv(cVec2 p, cVec2 a, cVec2 b, cVec2 c, float &s, float &t, float &Outside) {
    const double e1x = double(b.x) - a.x, e1y = double(b.y) - a.y, e2x = double(c.x) - a.x, e2y = double(c.y) - a.y;
    const double dx = double(p.x) - a.x, dy = double(p.y) - a.y;
    // Twice the signed area of the triangle. Its sign cancels in the divisions, so either winding
    // gives the same weights.
    const double Det = e1x * e2y - e1y * e2x;
    const double S = (dx * e2y - dy * e2x) / Det, T = (e1x * dy - e1y * dx) / Det;
    if (Det == 0.0 || !std::isfinite(S) || !std::isfinite(T)) {
        s = t = 0.0f;
        Outside = std::numeric_limits<float>::infinity();
        return false;
    }
    s = float(S);
    t = float(T);
    // For a = (0, 0), b = (1, 0), c = (0, 1) and p = (0.75, 0.5) the third weight is -0.25, so
    // Outside is 0.25. The return value is still true: it tells that weights exist, not that p is
    // inside.
    Outside = std::max(0.0f, -std::min({s, t, 1.0f - s - t}));
    return true;
}

void clampnm(int &X, int &Y) {
    const int dx = X - 128, dy = Y - 128;
    const long long d2 = (long long)dx * dx + (long long)dy * dy;
    // 15876 is 126 squared, which avoids a square root for offsets already in range.
    if (d2 > 15876) {
        const float s = 126.0f / std::sqrt(float(d2));
        // The cast truncates toward zero, so rounding cannot push an offset outward: (255, 255)
        // has offsets of 127, scaled to about 89.1, and becomes (217, 217).
        X = 128 + int(float(dx) * s);
        Y = 128 + int(float(dy) * s);
    }
}

// The result is not renormalised; a v parallel to n shrinks to about zero.
void GrammShmidt(cVec3 &v, const cVec3 &n) { v -= n * cVec3::Dot(v, n); }

bool LocateTexel(int W, int H, float u, float v, int &X0, int &Y0, float &Fx, float &Fy) {
    if (W < 1 || H < 1) {
        return false;
    }
    // Texel centres sit at (i + 0.5) / W. With W = 4, u = 0.5 gives px = 1.5, so X0 = 1 and Fx =
    // 0.5; u = 0 gives -0.5, so X0 = -1.
    const double px = (double(u) - 0.5 / W) * W, py = (double(v) - 0.5 / H) * H;
    // Rejects NaN as well as far positions, before any output is written.
    if (!(std::fabs(px) < 1e9) || !(std::fabs(py) < 1e9)) {
        return false;
    }
    const double fx = std::floor(px), fy = std::floor(py);
    X0 = int(fx);
    Y0 = int(fy);
    Fx = float(px - fx);
    Fy = float(py - fy);
    return true;
}

// Out must not be null here.
void BlendLayerPoints(const OneLayerPoint2D *const P[4], float Fx, float Fy, OneLayerPoint2D *Out) {
    Around A;
    A.fx = Fx;
    A.fy = Fy;
    // Colour weighted by coverage, so uncovered texels do not pull it toward black.
    float pre[3][4], a[4], d[4], s[4];
    for (int k = 0; k < 4; k++) {
        a[k] = P[k] != nullptr ? Channel(P[k]->Color, 3) : 0.0f;
        for (int j = 0; j < 3; j++) {
            pre[j][k] = P[k] != nullptr ? Channel(P[k]->Color, j) * a[k] : 0.0f;
        }
        d[k] = P[k] != nullptr ? P[k]->Depth : 0.0f;
        s[k] = P[k] != nullptr ? float(P[k]->Specular) : 0.0f;
    }
    const float Alpha = Bilinear(a, A);
    float c[4];
    for (int j = 0; j < 3; j++) {
        c[j] = Bilinear(pre[j], A);
        // Dividing by the blended coverage undoes the weighting: colour 200 at coverage 255
        // halfway to an empty texel gives 25500 / 127.5 = 200. At zero coverage the sums are 0
        // already and stay so.
        if (Alpha > 0.0f) {
            c[j] /= Alpha;
        }
    }
    c[3] = Alpha;
    Out->Color = PackRounded(c);
    // Depth and specular are not weighted by coverage, so halfway to an empty texel a depth of 10
    // reads 5.
    Out->Depth = Bilinear(d, A);
    Out->Specular = Truncated8(Bilinear(s, A));
}
