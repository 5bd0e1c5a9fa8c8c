// The selection outline's distance buffers, the depth buffer of rectangle picks, the hexagonal
// cells that group outline edges and the float-buffer dump.
#include "app/tools/CurveBuffer.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/render/RgbaImage.h"
#include "app/tools/PickTables.h"
#include "app/tools/ScreenProjection.h"
#include "app/ui/KeyState.h"
#include "comms/core/cIO.h"
#include "comms/core/cList.h"
#include "comms/core/cMath.h"
#include "comms/image/cImage.h"
#include "comms/core/cCoreHooks.h"

#include <emmintrin.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <utility>
#include <vector>

using comms::cVec2;
using comms::cVec3;

namespace {

// Far-off or non-finite coordinates would overflow the integer box.
float ClampCoord(float v) {
    if (!(v >= -CurveBuffer::MaxCoord)) {
        return -CurveBuffer::MaxCoord;
    }
    return v > CurveBuffer::MaxCoord ? CurveBuffer::MaxCoord : v;
}

struct Box {
    int MinX = 100000, MinY = 100000, MaxX = -100000, MaxY = -100000;
};

Box IntegerBox(const DynArray<OneSelPoint, 15> &P) {
    Box b;
    for (int k = 0; k < P.Count(); k++) {
        const int x = int(ClampCoord(P[k].x)), y = int(ClampCoord(P[k].y));
        b.MinX = std::min(b.MinX, x);
        b.MinY = std::min(b.MinY, y);
        b.MaxX = std::max(b.MaxX, x);
        b.MaxY = std::max(b.MaxY, y);
    }
    return b;
}

} // namespace

// ---- the grid

void CurveBuffer::Clear() {
    std::free(Buf);
    Buf = nullptr;
    X0 = Y0 = Lx = Ly = 0;
}

bool CurveBuffer::Allocate(int OriginX, int OriginY, long long Width, long long Height) {
    Clear();
    if (Width <= 0 || Height <= 0) {
        return false;
    }
    if (Width * Height > MaxCells) {
        comms::CoreWarning("Selection buffer: %lld x %lld cells is too large; nothing is selected", Width, Height);
        return false;
    }
    Buf = static_cast<float *>(std::calloc(size_t(Width * Height), sizeof(float)));
    if (Buf == nullptr) {
        comms::CoreWarning("Selection buffer: no memory for %lld x %lld cells; nothing is selected", Width, Height);
        return false;
    }
    X0 = OriginX;
    Y0 = OriginY;
    Lx = int(Width);
    Ly = int(Height);
    return true;
}

float CurveBuffer::GetIDist(int x, int y) const {
    const long long i = (long long)x - X0, j = (long long)y - Y0;
    if (Buf == nullptr || i < 0 || i >= Lx || j < 0 || j >= Ly) {
        return OutsideValue;
    }
    return Buf[i + j * Lx];
}

float CurveBuffer::GetDist(float x, float y) const {
    // Positions no int holds lie outside every grid.
    if (!(std::fabs(x) < 1e9f) || !(std::fabs(y) < 1e9f)) {
        return OutsideValue;
    }
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const int ix = int(fx0), iy = int(fy0);
    const float fx = x - fx0, fy = y - fy0;
    const float s00 = GetIDist(ix, iy), s10 = GetIDist(ix + 1, iy);
    const float s01 = GetIDist(ix, iy + 1), s11 = GetIDist(ix + 1, iy + 1);
    return s00 + (s10 - s00) * fx + (s01 - s00) * fy + (s00 + s11 - s10 - s01) * fx * fy;
}

// ---- the inner buffer

void CurveBuffer::CreateCurveBuffer(const DynArray<OneSelPoint, 15> &P, bool TwoPass) {
    Clear();
    const int n = P.Count();
    if (n <= 2) {
        return;
    }
    const Box b = IntegerBox(P);
    const int s = b.MinX >= 0 && b.MinY >= 0 ? b.MinX : 0;
    if (!Allocate(s - 2, b.MinY - 2, (long long)b.MaxX - s + 4, (long long)b.MaxY - b.MinY + 4)) {
        return;
    }
    // Crossing heights per column; crossings of columns left or right of the grid are dropped.
    std::vector<std::vector<float>> Columns(static_cast<size_t>(Lx));
    for (int k = 0; k < n; k++) {
        if (P[k].LastPoint) {
            continue;
        }
        const OneSelPoint &p = P[k], &q = P[(k + 1) % n];
        cVec2 a(ClampCoord(p.x) - float(X0), ClampCoord(p.y) - float(Y0));
        cVec2 c(ClampCoord(q.x) - float(X0), ClampCoord(q.y) - float(Y0));
        if (a.x > c.x) {
            std::swap(a, c);
        }
        const float A = float(double(a.x) - 0.001), B = float(double(c.x) - 0.001);
        const int First = std::max(int(std::ceil(a.x)), 0);
        for (int X = First; X < Lx && float(X) < c.x; X++) {
            Columns[size_t(X)].push_back((float(X) - A) * (c.y - a.y) / (B - A) + a.y);
        }
    }
    for (int X = 0; X < Lx; X++) {
        std::vector<float> &h = Columns[size_t(X)];
        std::sort(h.begin(), h.end());
        for (size_t k = 0; k + 1 < h.size(); k += 2) {
            const float h1 = h[k], h2 = h[k + 1];
            for (int Y = std::max(int(std::floor(h1)), 0); float(Y) < h2 && Y < Ly; Y++) {
                Buf[X + size_t(Y) * size_t(Lx)] = std::max(0.0f, std::min(float(Y) - h1, h2 - float(Y)));
            }
        }
    }
    if (!TwoPass) {
        return;
    }
    // The horizontal runs: the same buffer of the outline with x and y exchanged.
    CurveBuffer T;
    {
        DynArray<OneSelPoint, 15> Swapped;
        if (!Swapped.Check(n)) {
            return;
        }
        for (int k = 0; k < n; k++) {
            OneSelPoint e = P[k];
            std::swap(e.x, e.y);
            Swapped.Add(e);
        }
        T.CreateCurveBuffer(Swapped, false);
    }
    for (int j = 0; j < Ly; j++) {
        for (int i = 0; i < Lx; i++) {
            const long long tc = (long long)Y0 - T.X0 + j, tr = (long long)X0 - T.Y0 + i;
            const float v = tc >= 0 && tc < T.Lx && tr >= 0 && tr < T.Ly ? T.Buf[tc + tr * T.Lx] : 0.0f;
            float &c = Buf[i + size_t(j) * size_t(Lx)];
            c = std::min(c, v);
        }
    }
    for (int Pass = 0; Pass < 7; Pass++) {
        bool Changed = false;
        for (int j = 1; j <= Ly - 2; j++) {
            for (int i = 1; i <= Lx - 2; i++) {
                float m = 10000.0f;
                for (int dj = -1; dj <= 1; dj++) {
                    const float *Row = Buf + size_t(j + dj) * size_t(Lx);
                    m = std::min({m, Row[i - 1], Row[i], Row[i + 1]});
                }
                float &c = Buf[i + size_t(j) * size_t(Lx)];
                if (c - m > 1.41f) {
                    c = float(double(m) + 1.4);
                    Changed = true;
                }
            }
        }
        if (!Changed) {
            break;
        }
    }
}

// ---- the signed buffer

// One outline edge, relative to the buffer's origin, ends ordered by x.
struct dCalcSeg {
    float X0, Y0, X1, Y1;
    float Cx, Cy;
    float Dx, Dy;
    float Len;
    float Reach;
    float Slope;
};

// Edges tried together: skipped at once when the cell lies farther than Radius beyond Cx, Cy.
struct dCalcSuperSeg {
    float Cx, Cy;
    float Radius;
    comms::cList<dCalcSeg> Segs;
};

// The working tables of one signed build, read by its cell workers.
class dcalc {
public:
    static int Lx, Ly;
    static float *buf;
    static float *buf2;
    static comms::cList<dCalcSeg> Seg;
    static comms::cList<dCalcSuperSeg> Sup;
    // The column table: the edges crossing column X are seghash[ColumnStart[X] ..
    // ColumnStart[X + 1]), indices into Seg. Read by every worker at once, so a flat table.
    static std::vector<int> ColumnStart;
    static std::vector<int> seghash;
    // Sup laid out flat for the workers, in the same order, four lanes at a time: the groups'
    // centres and radii, and their members one after the other, group g's from SegStart[g] to
    // SegStart[g + 1], each group padded to whole blocks of four with members no cell reaches.
    static std::vector<float> SupX, SupY, SupR;
    static std::vector<int> SegStart;
    struct Lanes {
        std::vector<float> X0, Y0, X1, Y1, Cx, Cy, Dx, Dy, Len, Reach;
        void Add(const dCalcSeg &e);
        void Clear();
    };
    static Lanes SupSegs;

    // The cells of columns X0 .. X1 - 1 and rows Y0 .. Y1 - 1, and the cells First .. Last - 1
    // (row by row).
    static void CalcDistSup(int X0, int Y0, int X1, int Y1);
    static void CalcSmooth(int First, int Last);
    static void FlattenGroups();
};

int dcalc::Lx = 0;
int dcalc::Ly = 0;
float *dcalc::buf = nullptr;
float *dcalc::buf2 = nullptr;
comms::cList<dCalcSeg> dcalc::Seg;
comms::cList<dCalcSuperSeg> dcalc::Sup;
std::vector<int> dcalc::ColumnStart;
std::vector<int> dcalc::seghash;
std::vector<float> dcalc::SupX, dcalc::SupY, dcalc::SupR;
std::vector<int> dcalc::SegStart;
dcalc::Lanes dcalc::SupSegs;

void dcalc::Lanes::Add(const dCalcSeg &e) {
    X0.push_back(e.X0), Y0.push_back(e.Y0), X1.push_back(e.X1), Y1.push_back(e.Y1);
    Cx.push_back(e.Cx), Cy.push_back(e.Cy), Dx.push_back(e.Dx), Dy.push_back(e.Dy);
    Len.push_back(e.Len), Reach.push_back(e.Reach);
}

void dcalc::Lanes::Clear() {
    for (std::vector<float> *v : {&X0, &Y0, &X1, &Y1, &Cx, &Cy, &Dx, &Dy, &Len, &Reach}) {
        v->clear();
        v->shrink_to_fit();
    }
}

void dcalc::FlattenGroups() {
    const int n = Sup.Count(), Padded = (n + 3) & ~3;
    SupX.assign(size_t(Padded), 0.0f);
    SupY.assign(size_t(Padded), 0.0f);
    // A padding group lies at the origin with a radius no distance can pass.
    SupR.assign(size_t(Padded), -FLT_MAX);
    SegStart.assign(size_t(n) + 1, 0);
    SupSegs.Clear();
    // The padding member: its bound is +infinity, and its distance is never taken.
    const dCalcSeg None{0, 0, 0, 0, 0, 0, 0, 0, 0, -FLT_MAX, 0};
    int Count = 0;
    for (int g = 0; g < n; g++) {
        SupX[size_t(g)] = Sup[g].Cx;
        SupY[size_t(g)] = Sup[g].Cy;
        SupR[size_t(g)] = Sup[g].Radius;
        for (const dCalcSeg &e : Sup[g].Segs) {
            SupSegs.Add(e);
            Count++;
        }
        for (; (Count & 3) != 0; Count++) {
            SupSegs.Add(None);
        }
        SegStart[size_t(g) + 1] = Count;
    }
}

namespace {

// FastDist for four centres at once, minus their radii: the same operations as FastDist, lane
// by lane, so each lane equals the scalar value.
// The distance from (Px, Py) to four centres through the square root approximation that
// reinterprets the squared distance's bits i as ((i - 0x800000) >> 1) + 0x20000000: a few per
// cent off, for culling only.
inline __m128 FastDist4(__m128 Px, __m128 Py, const float *X, const float *Y) {
    const __m128 dx = _mm_sub_ps(Px, _mm_loadu_ps(X)), dy = _mm_sub_ps(Py, _mm_loadu_ps(Y));
    const __m128 s = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
    __m128i i = _mm_castps_si128(s);
    i = _mm_add_epi32(_mm_srai_epi32(_mm_sub_epi32(i, _mm_set1_epi32(0x800000)), 1), _mm_set1_epi32(0x20000000));
    return _mm_castsi128_ps(i);
}

inline void GroupBounds(float px, float py, const float *X, const float *Y, const float *R, float *Out) {
    _mm_storeu_ps(Out, _mm_sub_ps(FastDist4(_mm_set1_ps(px), _mm_set1_ps(py), X, Y), _mm_loadu_ps(R)));
}

inline __m128 Select(__m128 Mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(Mask, a), _mm_andnot_ps(Mask, b)); }

// Four members from k: their culling bounds, the fast distance to the midpoint minus the reach.
inline __m128 MemberBounds(__m128 Px, __m128 Py, const dcalc::Lanes &L, size_t k) {
    return _mm_sub_ps(FastDist4(Px, Py, &L.Cx[k], &L.Cy[k]), _mm_loadu_ps(&L.Reach[k]));
}

// Their exact distances: to the first end before it or for a zero-length edge, to the second
// end past it, else to the line. The square root is taken of the chosen square, which is the
// root of that square either way.
inline void FastGetPointToLineDist2D(__m128 Px, __m128 Py, const dcalc::Lanes &L, size_t k, float *Dist) {
    const __m128 vx = _mm_sub_ps(Px, _mm_loadu_ps(&L.X0[k])), vy = _mm_sub_ps(Py, _mm_loadu_ps(&L.Y0[k]));
    const __m128 Dx = _mm_loadu_ps(&L.Dx[k]), Dy = _mm_loadu_ps(&L.Dy[k]), Len = _mm_loadu_ps(&L.Len[k]);
    const __m128 t = _mm_add_ps(_mm_mul_ps(vx, Dx), _mm_mul_ps(vy, Dy));
    const __m128 sA = _mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy));
    const __m128 wx = _mm_sub_ps(Px, _mm_loadu_ps(&L.X1[k])), wy = _mm_sub_ps(Py, _mm_loadu_ps(&L.Y1[k]));
    const __m128 sB = _mm_add_ps(_mm_mul_ps(wx, wx), _mm_mul_ps(wy, wy));
    const __m128 ux = _mm_sub_ps(_mm_mul_ps(Dx, t), vx), uy = _mm_sub_ps(_mm_mul_ps(Dy, t), vy);
    const __m128 sC = _mm_add_ps(_mm_mul_ps(ux, ux), _mm_mul_ps(uy, uy));
    const __m128 Zero = _mm_setzero_ps();
    const __m128 UseA = _mm_or_ps(_mm_cmpngt_ps(Len, Zero), _mm_cmplt_ps(t, Zero));
    const __m128 UseB = _mm_cmpgt_ps(t, Len);
    _mm_storeu_ps(Dist, _mm_sqrt_ps(Select(UseA, sA, Select(UseB, sB, sC))));
}

} // namespace

namespace {

// The smallest and the largest of FastDist(p, C) - R over the cells p of a rectangle, as the
// cells compute them: the float steps grow with |px - Cx| and |py - Cy| each, so the smallest
// lies at a cell next to the centre's row and column and the largest at a corner.
inline void RectBounds(float Cx, float Cy, float R, int X0, int Y0, int X1, int Y1, float &Lo, float &Hi) {
    const float Fx = std::floor(Cx), Fy = std::floor(Cy);
    const int xa = Fx < float(X0) ? X0 : Fx > float(X1) ? X1 : int(Fx);
    const int ya = Fy < float(Y0) ? Y0 : Fy > float(Y1) ? Y1 : int(Fy);
    const int xb = std::min(xa + 1, X1), yb = std::min(ya + 1, Y1);
    const float X[4] = {Cx, Cx, Cx, Cx}, Y[4] = {Cy, Cy, Cy, Cy};
    const __m128 Rv = _mm_set1_ps(R);
    float v[4], w[4];
    _mm_storeu_ps(v, _mm_sub_ps(FastDist4(_mm_setr_ps(float(xa), float(xa), float(xb), float(xb)),
                                          _mm_setr_ps(float(ya), float(yb), float(ya), float(yb)), X, Y),
                                Rv));
    _mm_storeu_ps(w, _mm_sub_ps(FastDist4(_mm_setr_ps(float(X0), float(X0), float(X1), float(X1)),
                                          _mm_setr_ps(float(Y0), float(Y1), float(Y0), float(Y1)), X, Y),
                                Rv));
    Lo = std::min({v[0], v[1], v[2], v[3]});
    Hi = std::max({w[0], w[1], w[2], w[3]});
}

// The groups and members that can change a distance somewhere in one rectangle, in the order
// of the full scan, with the groups' centres packed four at a time.
struct TileList {
    std::vector<float> X, Y, R;
    // Group i's members are M's lanes Start[i] .. Start[i + 1], in their order, padded to
    // whole blocks of four with members no cell takes.
    std::vector<int> Start;
    dcalc::Lanes M;
    void Clear() {
        X.clear(), Y.clear(), R.clear(), Start.assign(1, 0);
        for (std::vector<float> *v : {&M.X0, &M.Y0, &M.X1, &M.Y1, &M.Cx, &M.Cy, &M.Dx, &M.Dy, &M.Len, &M.Reach}) {
            v->clear();
        }
    }
    // Member m of the full lanes.
    void Take(const dcalc::Lanes &F, size_t m) {
        M.X0.push_back(F.X0[m]), M.Y0.push_back(F.Y0[m]), M.X1.push_back(F.X1[m]), M.Y1.push_back(F.Y1[m]);
        M.Cx.push_back(F.Cx[m]), M.Cy.push_back(F.Cy[m]), M.Dx.push_back(F.Dx[m]), M.Dy.push_back(F.Dy[m]);
        M.Len.push_back(F.Len[m]), M.Reach.push_back(F.Reach[m]);
    }
};

// Follows the full scan over a rectangle with bounds of d that hold at every cell of it, Hi
// above and Lo below. A group whose bound is nowhere below Hi, and a member whose bound is
// nowhere below it, is skipped by the full scan at every cell, so leaving it out changes no
// distance (blocks of four only save work: member by member in order is the same scan).
// After a group, a cell either skipped it (d is at most the group's bound) or tried each
// member, which either lowered d to at most its distance or left d at most its bound.
void ListTile(int X0, int Y0, int X1, int Y1, double Slack, TileList &L) {
    L.Clear();
    const dcalc::Lanes &M = dcalc::SupSegs;
    double Hi = FLT_MAX, Lo = FLT_MAX;
    for (int g = 0; g < dcalc::Sup.Count(); g++) {
        float GLo, GHi;
        RectBounds(dcalc::SupX[size_t(g)], dcalc::SupY[size_t(g)], dcalc::SupR[size_t(g)], X0, Y0, X1, Y1, GLo, GHi);
        if (!(double(GLo) < Hi)) {
            continue;
        }
        const bool EveryCell = double(GHi) < Lo;
        const size_t Before = L.M.Cx.size();
        double After = FLT_MAX;
        for (int k = dcalc::SegStart[size_t(g)]; k < dcalc::SegStart[size_t(g) + 1]; k += 4) {
            for (int m = k; m < k + 4; m++) {
                float bLo, bHi;
                RectBounds(M.Cx[size_t(m)], M.Cy[size_t(m)], M.Reach[size_t(m)], X0, Y0, X1, Y1, bLo, bHi);
                // The member's distance lies within half its length of its midpoint's.
                const double Cx = M.Cx[size_t(m)], Cy = M.Cy[size_t(m)];
                const double Fx = std::max(std::fabs(double(X0) - Cx), std::fabs(double(X1) - Cx));
                const double Fy = std::max(std::fabs(double(Y0) - Cy), std::fabs(double(Y1) - Cy));
                const double Far = std::sqrt(Fx * Fx + Fy * Fy) + Slack;
                After = std::min(After, std::max(Far, double(bHi)));
                if (!(double(bLo) < Hi)) {
                    continue;
                }
                L.Take(M, size_t(m));
                const double Nx = std::max({double(X0) - Cx, 0.0, Cx - double(X1)});
                const double Ny = std::max({double(Y0) - Cy, 0.0, Cy - double(Y1)});
                const double Near = std::sqrt(Nx * Nx + Ny * Ny) - 0.5 * double(M.Len[size_t(m)]) - Slack;
                if (EveryCell && double(bHi) < Lo) {
                    Hi = std::min(Hi, Far);
                }
                Lo = std::min(Lo, Near);
            }
        }
        Hi = std::min(Hi, std::max(double(GHi), After));
        if (L.M.Cx.size() > Before) {
            static const dCalcSeg None{0, 0, 0, 0, 0, 0, 0, 0, 0, -FLT_MAX, 0};
            while ((L.M.Cx.size() & 3) != 0) {
                L.M.Add(None);
            }
            L.X.push_back(dcalc::SupX[size_t(g)]);
            L.Y.push_back(dcalc::SupY[size_t(g)]);
            L.R.push_back(dcalc::SupR[size_t(g)]);
            L.Start.push_back(int(L.M.Cx.size()));
        }
    }
    for (size_t n = L.X.size(); (n & 3) != 0; n++) {
        L.X.push_back(0.0f), L.Y.push_back(0.0f), L.R.push_back(-FLT_MAX);
    }
}

} // namespace

void dcalc::CalcDistSup(int X0, int Y0, int X1, int Y1) {
    // Float distances are off by a few units of the coordinates' last place; the bounds leave
    // a margin well above that.
    const double Slack = 1e-3 + 4e-6 * double(Lx + Ly);
    thread_local TileList L;
    ListTile(X0, Y0, X1 - 1, Y1 - 1, Slack, L);
    const int Groups = int(L.Start.size()) - 1, Padded = int(L.X.size());
    float Bounds[4];
    for (int iy = Y0; iy < Y1; iy++) {
        for (int ix = X0; ix < X1; ix++) {
            const int c = ix + iy * Lx;
            const float px = float(ix), py = float(iy);
            int Crossings = 0;
            for (int k = ColumnStart[size_t(ix)]; k < ColumnStart[size_t(ix) + 1]; k++) {
                const dCalcSeg &e = Seg[seghash[size_t(k)]];
                if ((px - e.X0) * e.Slope + e.Y0 < py) {
                    Crossings++;
                }
            }
            float d = FLT_MAX;
            const __m128 Px = _mm_set1_ps(px), Py = _mm_set1_ps(py);
            for (int g4 = 0; g4 < Padded; g4 += 4) {
                GroupBounds(px, py, &L.X[size_t(g4)], &L.Y[size_t(g4)], &L.R[size_t(g4)], Bounds);
                for (int g = g4; g < std::min(g4 + 4, Groups); g++) {
                    if (!(Bounds[g - g4] < d)) {
                        continue;
                    }
                    for (int m = L.Start[size_t(g)]; m < L.Start[size_t(g) + 1]; m += 4) {
                        const size_t k = size_t(m);
                        const __m128 B = MemberBounds(Px, Py, L.M, k);
                        const __m128 d4 = _mm_set1_ps(d);
                        // No member of the four can lower d: the scan below would take none.
                        if (_mm_movemask_ps(_mm_cmplt_ps(B, d4)) == 0) {
                            continue;
                        }
                        float Bound[4], Dist[4];
                        _mm_storeu_ps(Bound, B);
                        FastGetPointToLineDist2D(Px, Py, L.M, k, Dist);
                        // As d only falls, a lane can lower it only if its bound and its distance
                        // are both below d as it was: with no such lane d stays, with one it
                        // takes that distance; only with several is the order needed.
                        const int Lower =
                            _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(B, d4), _mm_cmplt_ps(_mm_loadu_ps(Dist), d4)));
                        if ((Lower & (Lower - 1)) == 0) {
                            d = Lower == 0 ? d : Dist[__builtin_ctz(unsigned(Lower))];
                            continue;
                        }
                        // Lane by lane in order, without branches: d = min(d, Dist) where Bound < d.
                        __m128 dv = _mm_set_ss(d);
                        for (int l = 0; l < 4; l++) {
                            const __m128 Take = _mm_cmplt_ss(_mm_set_ss(Bound[l]), dv);
                            dv = Select(Take, _mm_min_ss(dv, _mm_set_ss(Dist[l])), dv);
                        }
                        d = _mm_cvtss_f32(dv);
                    }
                }
            }
            buf[c] = (Crossings & 1) != 0 ? d : -d;
        }
    }
}

void dcalc::CalcSmooth(int First, int Last) {
    // One cell as the rule has it; the interior of a row runs four cells at a time below with
    // the same steps, so every value is the same.
    auto One = [](int c, int ix, int iy) {
        const float v = buf[c];
        if (ix == 0 || iy == 0 || ix == Lx - 1 || iy == Ly - 1 || !(v > 1.0f)) {
            buf2[c] = v;
        } else {
            const float a = std::min(1.0f, (v - 1.0f) * 0.25f);
            const float Mean = (buf[c - 1] + buf[c + 1] + buf[c - Lx] + buf[c + Lx]) * 0.25f;
            buf2[c] = v * (1.0f - a) + a * Mean;
        }
    };
    const __m128 One1 = _mm_set1_ps(1.0f), Quarter = _mm_set1_ps(0.25f);
    for (int c = First; c < Last;) {
        const int iy = c / Lx, ix = c % Lx;
        const int RowEnd = std::min(Last, (iy + 1) * Lx);
        int x = ix;
        if (iy > 0 && iy < Ly - 1) {
            // Cells of this row from x = 1 to Lx - 2 in blocks of four.
            for (; x == 0 && x + iy * Lx < RowEnd; x++) {
                One(x + iy * Lx, x, iy);
            }
            for (; x + 4 <= Lx - 1 && x + 4 + iy * Lx <= RowEnd; x += 4) {
                const int k = x + iy * Lx;
                const __m128 v = _mm_loadu_ps(buf + k);
                const __m128 a = _mm_min_ps(_mm_mul_ps(_mm_sub_ps(v, One1), Quarter), One1);
                const __m128 Pair = _mm_add_ps(_mm_loadu_ps(buf + k - 1), _mm_loadu_ps(buf + k + 1));
                const __m128 Sum = _mm_add_ps(_mm_add_ps(Pair, _mm_loadu_ps(buf + k - Lx)), _mm_loadu_ps(buf + k + Lx));
                const __m128 Mean = _mm_mul_ps(Sum, Quarter);
                const __m128 Smooth = _mm_add_ps(_mm_mul_ps(v, _mm_sub_ps(One1, a)), _mm_mul_ps(a, Mean));
                _mm_storeu_ps(buf2 + k, Select(_mm_cmpgt_ps(v, One1), Smooth, v));
            }
        }
        for (; x + iy * Lx < RowEnd; x++) {
            One(x + iy * Lx, x, iy);
        }
        c = RowEnd;
    }
}

namespace {

// f(First, Last) over runs of the cells on the worker threads.
template <class F> void EachCell(int Cells, F &&f) {
    tbb::parallel_for(tbb::blocked_range<int>(0, Cells),
                      [&](const tbb::blocked_range<int> &r) { f(r.begin(), r.end()); });
}

// Groups the edges of dcalc::Seg in their order: long edges alone, short ones by the hexagonal
// cell of their first end.
void GroupEdges() {
    dcalc::Sup.Free();
    std::map<std::pair<int, int>, int> Cells;
    for (const dCalcSeg &e : dcalc::Seg) {
        if (e.Reach >= 8.0f) {
            dCalcSuperSeg g{e.Cx, e.Cy, e.Reach, {}};
            g.Segs.Add(e);
            dcalc::Sup.Add(g);
            continue;
        }
        int Col = 0, Row = 0;
        PointToHex(e.X0, e.Y0, 48.0f, Col, Row);
        const auto It = Cells.find({Col, Row});
        if (It == Cells.end()) {
            Cells.emplace(std::make_pair(Col, Row), dcalc::Sup.Count());
            dCalcSuperSeg g{0.0f, 0.0f, 0.0f, {}};
            g.Segs.Add(e);
            dcalc::Sup.Add(g);
        } else {
            dcalc::Sup[It->second].Segs.Add(e);
        }
    }
    for (const auto &Cell : Cells) {
        dCalcSuperSeg &g = dcalc::Sup[Cell.second];
        double cx = 0.0, cy = 0.0;
        for (const dCalcSeg &e : g.Segs) {
            cx += e.Cx;
            cy += e.Cy;
        }
        g.Cx = float(cx / g.Segs.Count());
        g.Cy = float(cy / g.Segs.Count());
        float r = 0.0f;
        for (const dCalcSeg &e : g.Segs) {
            r = std::max({r, std::hypot(e.X0 - g.Cx, e.Y0 - g.Cy), std::hypot(e.X1 - g.Cx, e.Y1 - g.Cy)});
        }
        g.Radius = 1.01f * r;
    }
}

} // namespace

void CurveBuffer::CreateSignedCurveBuffer(const DynArray<OneSelPoint, 15> &P, bool) {
    OutsideValue = -100000.0f;
    Clear();
    const int n = P.Count();
    if (n <= 2) {
        return;
    }
    const Box b = IntegerBox(P);
    if (!Allocate(b.MinX - 64, b.MinY - 64, (long long)b.MaxX - b.MinX + 128, (long long)b.MaxY - b.MinY + 128)) {
        return;
    }
    dcalc::Lx = Lx;
    dcalc::Ly = Ly;
    dcalc::buf = Buf;
    dcalc::Seg.Free();
    for (int k = 0; k < n; k++) {
        if (P[k].LastPoint) {
            continue;
        }
        const OneSelPoint &p = P[k], &q = P[(k + 1) % n];
        cVec2 a(ClampCoord(p.x) - float(X0), ClampCoord(p.y) - float(Y0));
        cVec2 c(ClampCoord(q.x) - float(X0), ClampCoord(q.y) - float(Y0));
        if (c.x < a.x) {
            std::swap(a, c);
        }
        dCalcSeg e;
        e.X0 = a.x;
        e.Y0 = a.y;
        e.X1 = c.x;
        e.Y1 = c.y;
        e.Cx = (a.x + c.x) * 0.5f;
        e.Cy = (a.y + c.y) * 0.5f;
        e.Len = std::hypot(c.x - a.x, c.y - a.y);
        e.Dx = e.Len > 0.0f ? (c.x - a.x) / e.Len : 0.0f;
        e.Dy = e.Len > 0.0f ? (c.y - a.y) / e.Len : 0.0f;
        e.Reach = float(double(e.Len) / 1.8);
        e.Slope = e.X1 > e.X0 ? (e.Y1 - e.Y0) / (e.X1 - e.X0) : 0.0f;
        dcalc::Seg.Add(e);
    }
    const int Edges = dcalc::Seg.Count();
    for (int r = 0; r < Edges; r++) {
        const int i = comms::cMath::Rand(0, 32768) % Edges;
        const int j = comms::cMath::Rand(0, 32768) % Edges;
        if (i != j) {
            std::swap(dcalc::Seg[i], dcalc::Seg[j]);
        }
    }
    // Column X lists the edges with floor(X0) < X <= floor(X1).
    dcalc::ColumnStart.assign(size_t(Lx) + 1, 0);
    auto Span = [](const dCalcSeg &e, int Columns, int &From, int &To) {
        From = std::max(int(std::floor(e.X0)) + 1, 0);
        To = std::min(int(std::floor(e.X1)), Columns - 1);
    };
    for (const dCalcSeg &e : dcalc::Seg) {
        int From, To;
        Span(e, Lx, From, To);
        for (int X = From; X <= To; X++) {
            dcalc::ColumnStart[size_t(X) + 1]++;
        }
    }
    for (int X = 0; X < Lx; X++) {
        dcalc::ColumnStart[size_t(X) + 1] += dcalc::ColumnStart[size_t(X)];
    }
    dcalc::seghash.assign(size_t(dcalc::ColumnStart[size_t(Lx)]), 0);
    {
        std::vector<int> Fill(dcalc::ColumnStart.begin(), dcalc::ColumnStart.end() - 1);
        for (int k = 0; k < Edges; k++) {
            int From, To;
            Span(dcalc::Seg[k], Lx, From, To);
            for (int X = From; X <= To; X++) {
                dcalc::seghash[size_t(Fill[size_t(X)]++)] = k;
            }
        }
    }
    GroupEdges();
    dcalc::FlattenGroups();

    const int Cells = Lx * Ly;
    // The distances by tiles: neighbouring cells share the few groups that can matter to them.
    constexpr int Tile = 16;
    const int TilesX = (Lx + Tile - 1) / Tile, TilesY = (Ly + Tile - 1) / Tile;
    tbb::parallel_for(tbb::blocked_range<int>(0, TilesX * TilesY), [&](const tbb::blocked_range<int> &r) {
        for (int t = r.begin(); t < r.end(); t++) {
            const int x = t % TilesX * Tile, y = t / TilesX * Tile;
            dcalc::CalcDistSup(x, y, std::min(x + Tile, Lx), std::min(y + Tile, Ly));
        }
    });
    float *Second = static_cast<float *>(std::malloc(size_t(Cells) * sizeof(float)));
    if (Second == nullptr) {
        comms::CoreWarning("Selection buffer: no memory to smooth %d cells; the buffer is left unsmoothed", Cells);
    } else {
        // Each round reads one grid and writes the other; after an even number of rounds the
        // result is back in Buf, as if every round were copied back.
        dcalc::buf2 = Second;
        for (int Round = 0; Round < 16; Round++) {
            EachCell(Cells, dcalc::CalcSmooth);
            std::swap(dcalc::buf, dcalc::buf2);
        }
        std::free(Second);
    }
    dcalc::buf = dcalc::buf2 = nullptr;
    dcalc::Seg.Free();
    dcalc::Sup.Free();
    dcalc::seghash.clear();
    dcalc::ColumnStart.clear();
    dcalc::SupSegs.Clear();

    if (_KEY(32) != 0) {
        SaveFloatBuff(Buf, Lx, Ly, 0.05f, 0.0f, comms::cIO::ResolveWritePath("temp/lay3.bmp", true).ToCharPtr());
    }
}

// ---- the depth buffer

void ZChecker::CreateZBuffer(Rct r) {
    const float x = ClampCoord(r.x), y = ClampCoord(r.y), w = ClampCoord(r.w), h = ClampCoord(r.h);
    if (!Allocate(int(x), int(y), (long long)w, (long long)h)) {
        return;
    }
    for (long long c = 0; c < (long long)Lx * Ly; c++) {
        Buf[c] = 100000000.0f;
    }
    const Rct R{float(X0), float(Y0), float(Lx), float(Ly)};
    PolyMesh &m = PMS;
    const float Scale = m.ModelScale;
    auto Project = [Scale](const cVec3 &p) { return GetWorldToScreenSpace(p * Scale); };
    auto In = [&R](const cVec3 &s) { return R.Contains(s.x, s.y); };
    DynArray<unsigned int> Entries;
    DynArray<cVec3> Corners;
    for (int f = 0; f < m.Faces.Count(); f++) {
        FaceInfo &F = m.Faces[f];
        if (!F.Visible) {
            continue;
        }
        picktables::FaceEntries(m, unsigned(f), Entries);
        Corners.Clear();
        bool Valid = true;
        for (int k = 1; k < Entries.Count() && Valid; k++) {
            Valid = picktables::CornerValid(m, Entries[k]);
            if (Valid) {
                Corners.Add(Project(m.Positions[int(m.Corners[int(Entries[k])].PosIndex)].Pos));
            }
        }
        if (!Valid) {
            continue;
        }
        if (F.Points != nullptr && F.GridW > 1 && F.GridH > 1) {
            bool Near = false;
            for (int k = 0; k < Corners.Count() && k < 4; k++) {
                Near = Near || In(Corners[k]);
            }
            if (!Near) {
                continue;
            }
            const int nx = F.GridW - 1, ny = F.GridH - 1;
            for (int v = -1; v <= ny - 1; v++) {
                for (int u = -1; u <= nx - 1; u++) {
                    cVec3 q[4];
                    bool All = true, Any = false;
                    for (int k = 0; k < 4 && All; k++) {
                        const PointInfo pi = m.GetPoint(unsigned(f), u + (k & 1), v + (k >> 1), nullptr, true);
                        All = pi.Point != nullptr;
                        if (All) {
                            q[k] = Project(pi.Point->Pos);
                            Any = Any || In(q[k]);
                        }
                    }
                    if (All && Any) {
                        Rasterize(q[0], q[1], q[2]);
                        Rasterize(q[3], q[2], q[1]);
                    }
                }
            }
        } else {
            for (int k = 2; k < Corners.Count(); k++) {
                Rasterize(Corners[0], Corners[k - 1], Corners[k]);
            }
        }
    }
}

void ZChecker::OnPoint(int x, int y, float z, float, float) {
    const long long i = (long long)x - X0, j = (long long)y - Y0;
    if (Buf == nullptr || i < 0 || i >= Lx || j < 0 || j >= Ly) {
        return;
    }
    float &c = Buf[i + j * Lx];
    if (c + 0.00001f >= z) {
        c = z;
    }
}

float ZChecker::CheckPoint(const cVec3 &p) const {
    if (Buf == nullptr) {
        return 1.0f;
    }
    cVec3 s = p;
    WorldToScreenSpace(s);
    if (s.z < 0.0f) {
        return 0.0f;
    }
    const float d = GetDist(s.x, s.y);
    const float e = std::min(1.0f, std::fabs(d - s.z) / 3.0f);
    return 1.0f - e * e;
}

// ---- helpers

void PointToHex(float x, float y, float Size, int &Column, int &Row) {
    const float a = x / Size, b = y / Size;
    const double p = -double(a) / 2.0 + b, n = -double(a) / 2.0 - b;
    int i = int(std::floor(a + 0.5f)), j = int(std::floor(p + 0.5)), k = int(std::floor(n + 0.5));
    if (i + j + k != 0) {
        const double di = std::fabs(i - double(a)), dj = std::fabs(j - p), dk = std::fabs(k - n);
        if (di >= dj && di >= dk) {
            i = -j - k;
        } else if (dj >= dk) {
            j = -i - k;
        } else {
            k = -i - j;
        }
    }
    Column = i;
    Row = (j + 1 - k - i % 2) / 2;
}

bool SaveFloatBuff(const float *Values, int w, int h, float Scale, float Offset, const char *Path) {
    comms::cImage Image;
    if (Values == nullptr || !CreateRgbaImage(Image, w, h)) {
        comms::CoreWarning("SaveFloatBuff: no %d x %d image for \"%s\"", w, h, Path != nullptr ? Path : "");
        return false;
    }
    uint32_t *Px = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    for (long long c = 0; c < (long long)w * h; c++) {
        const float g = (Scale * Values[c] + Offset) * 255.0f;
        if (g < 0.0f) {
            const uint32_t l = uint32_t(std::min(255.0f, -g));
            Px[c] = 0xff0000ffu | l | (l << 8) | (l << 16);
        } else {
            const uint32_t l = uint32_t(std::min(255.0f, g));
            Px[c] = 0xff000000u | l | (l << 8) | (l << 16);
        }
    }
    ARGB2RGBA(Image);
    return SaveRgbaImage(Image, Path);
}
