// Reading the density field at arbitrary points of object space, and the 2D float grid
// helpers of sketch conversion.
#include "app/MC/voxel/VolumeObject.h"

#include "app/MC/voxel/FastInvSqrt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using comms::cVec3;

const cVec3 rp16[16] = {
    {-0.263f, 0.524f, 0.741f},  {-0.015f, -0.797f, -0.025f}, {-0.035f, -0.374f, -0.692f}, {0.515f, -0.144f, -0.610f},
    {-0.061f, -0.108f, -0.163f}, {0.080f, 0.913f, -0.357f},  {-0.021f, -0.478f, 0.050f},  {0.037f, 0.141f, -0.427f},
    {0.571f, 0.657f, -0.170f},  {-0.858f, -0.331f, -0.161f}, {0.207f, -0.382f, 0.233f},   {0.062f, -0.060f, 0.808f},
    {0.427f, 0.021f, 0.854f},   {0.098f, 0.374f, 0.068f},    {-0.188f, -0.297f, -0.832f}, {-0.556f, 0.343f, 0.682f},
};

namespace {
constexpr int S = VolumeCell::SideN;
constexpr int Last = VolumeCell::CellSize - 1;
constexpr float InvCell = 1.0f / float(VolumeCell::CellSize);
// Beyond this a cell coordinate no longer fits an int; NaN fails the test too.
constexpr float FarCell = 1e9f;

// One coordinate of Locate: the cell along that axis and the local coordinate in it.
inline bool LocateAxis(float v, int &c, float &l) {
    const float q = v * InvCell;
    if (!(std::fabs(q) < FarCell)) {
        return false;
    }
    const float f = std::floor(q);
    c = int(f);
    l = (q - f) * float(VolumeCell::CellSize);
    return true;
}

// The cell holding p and p's local coordinates in it, in [0, 8]. False for a point no cell
// can hold (not finite, or beyond the integer range): such points read as outside.
inline bool Locate(const cVec3 &p, int c[3], float l[3]) {
    return LocateAxis(p.x, c[0], l[0]) && LocateAxis(p.y, c[1], l[1]) && LocateAxis(p.z, c[2], l[2]);
}

// A fraction that rounds up to a whole cell stays on the cell's last interval.
inline int Base(float l) {
    const int i = int(l);
    return i > Last ? Last : i;
}

inline bool HasSamples(const VolumeCell *Cell) {
    // A neighbour's mesher may be clearing its own flag in the same byte.
    return Cell->Vox != nullptr && (__atomic_load_n(&Cell->Flags, __ATOMIC_RELAXED) & VolumeCell::FillPending) == 0;
}

inline float Trilinear(const VolumeCell *Cell, const float l[3]) {
    if (!HasSamples(Cell)) {
        return Cell->Uniform;
    }
    const int i = Base(l[0]), j = Base(l[1]), k = Base(l[2]);
    const float fx = l[0] - float(i), fy = l[1] - float(j), fz = l[2] - float(k);
    const uint16_t *v = Cell->Vox + VolumeCell::Index(i, j, k);
    if (fx == 0.0f && fy == 0.0f && fz == 0.0f) {
        return v[0];
    }
    const float c00 = v[0] + (float(v[1]) - float(v[0])) * fx;
    const float c10 = v[S] + (float(v[S + 1]) - float(v[S])) * fx;
    const float c01 = v[S * S] + (float(v[S * S + 1]) - float(v[S * S])) * fx;
    const float c11 = v[S * S + S] + (float(v[S * S + S + 1]) - float(v[S * S + S])) * fx;
    const float c0 = c00 + (c10 - c00) * fy;
    const float c1 = c01 + (c11 - c01) * fy;
    return c0 + (c1 - c0) * fz;
}

inline void Refill(VolumeObject &o, const int c[3], bool fromBackup, VOCellCash &Cache) {
    VolumeCell *Cell = o.GetCell(c[0], c[1], c[2], false, false, false);
    if (fromBackup && Cell != nullptr && Cell->Backup != nullptr) {
        Cell = Cell->Backup;
    }
    Cache = {c[0], c[1], c[2], Cell};
}

inline bool CacheHit(const VOCellCash &Cache, const int c[3]) {
    return c[0] == Cache.x && c[1] == Cache.y && c[2] == Cache.z;
}

// The central-difference gradient of the field before the current operation.
cVec3 CentralNormal(VolumeObject &o, const cVec3 &p, float h) {
    VOCellCash c;
    cVec3 n(o.GetCInterpValue({p.x + h, p.y, p.z}, true, c) - o.GetCInterpValue({p.x - h, p.y, p.z}, true, c),
            o.GetCInterpValue({p.x, p.y + h, p.z}, true, c) - o.GetCInterpValue({p.x, p.y - h, p.z}, true, c),
            o.GetCInterpValue({p.x, p.y, p.z + h}, true, c) - o.GetCInterpValue({p.x, p.y, p.z - h}, true, c));
    VolumeObject::FastNormalize(n);
    return n;
}

// floor(v) as an int, 0 for a value no int holds.
inline int FloorInt(float v) {
    const float f = std::floor(v);
    return std::fabs(f) < 2e9f ? int(f) : 0;
}
} // namespace

float VolumeObject::GetInterpValue(const cVec3 &p, bool fromBackup) {
    int c[3];
    float l[3];
    if (!Locate(p, c, l)) {
        return 0;
    }
    VolumeCell *Cell;
    if (fromBackup) {
        VolumeCell **Found = Cells.get(Key(c[0], c[1], c[2]));
        if (Found == nullptr) {
            return 0;
        }
        Cell = (*Found)->Backup != nullptr ? (*Found)->Backup : *Found;
    } else {
        Cell = GetCell(c[0], c[1], c[2], false, false, false);
        if (Cell == nullptr) {
            return 0;
        }
    }
    return Trilinear(Cell, l);
}

float VolumeObject::GetCInterpValue(const cVec3 &p, bool fromBackup, VOCellCash &Cache) {
    int c[3];
    float l[3];
    if (!Locate(p, c, l)) {
        return 0;
    }
    if (!CacheHit(Cache, c)) {
        Refill(*this, c, fromBackup, Cache);
    }
    return Cache.Cell != nullptr ? Trilinear(Cache.Cell, l) : 0.0f;
}

float VolumeObject::GetInterpValueSm(const cVec3 &p) {
    VOCellCash Cache;
    float Sum = 0;
    for (const cVec3 &o : rp16) {
        Sum += GetCInterpValue(p + o * 1.3f, true, Cache);
    }
    return Sum / 16.0f;
}

namespace {
// The cell GetInterpEdgeValue reads at cell coordinates c: this object's, else SampleSource's.
VolumeCell *EdgeCell(VolumeObject &o, const int c[3]) {
    VolumeCell *Cell = o.GetCell(c[0], c[1], c[2], false, false, false);
    if (Cell == nullptr && o.SampleSource != nullptr) {
        Cell = o.SampleSource->GetCell(c[0], c[1], c[2], false, false, false);
    }
    return Cell;
}

constexpr float Snap = 0.001f;

// One coordinate of a point as the edge reads take it: its cell, the sample before it and the
// fraction past that sample. Within Snap below a grid line counts as on it, so the sample
// reaches 8 only with a fraction below Snap.
struct EdgeAxis {
    bool Ok; // false: no cell holds the point
    int Cell;
    int At;
    float Frac;
};

inline EdgeAxis SplitEdgeAxis(float v) {
    EdgeAxis e{};
    // A whole coordinate (as on two axes of every edge point) splits exactly in integers: v / 8
    // and its floor are exact below 2^24, the local coordinate is v mod 8, and a whole local
    // coordinate is its own sample with no fraction.
    if (std::fabs(v) < 16777216.0f) {
        const int t = int(v);
        if (float(t) == v) {
            return {true, t >> 3, t & 7, 0.0f};
        }
    }
    float l = 0;
    e.Ok = LocateAxis(v, e.Cell, l);
    if (e.Ok) {
        e.At = int(std::floor(l + Snap));
        e.Frac = l - float(e.At);
    }
    return e;
}

// The edge value of a located point in Cell (null reads 0): linear along the one axis with a
// fraction, 0 off every grid edge. The next sample is read only along an axis whose sample is
// at most 7.
inline float EdgeValueIn(const VolumeCell *Cell, const EdgeAxis &X, const EdgeAxis &Y, const EdgeAxis &Z) {
    if (Cell == nullptr) {
        return 0;
    }
    if (!HasSamples(Cell)) {
        return Cell->Uniform;
    }
    const float fx = X.Frac, fy = Y.Frac, fz = Z.Frac;
    const uint16_t *v = Cell->Vox + VolumeCell::Index(X.At, Y.At, Z.At);
    const float a = v[0];
    if (fy < Snap && fz < Snap) {
        return fx < Snap ? a : a * (1.0f - fx) + float(v[1]) * fx;
    }
    if (fx >= Snap) {
        return 0;
    }
    if (fz < Snap) {
        return a * (1.0f - fy) + float(v[S]) * fy;
    }
    if (fy >= Snap) {
        return 0;
    }
    return a * (1.0f - fz) + float(v[S * S]) * fz;
}

// One-sided differences of the edge values at p, central ones where the field is nearly flat;
// Value(dx, dy, dz) reads the edge value at p moved by one along at most one axis.
template <class F> inline cVec3 EdgeNormal(F Value) {
    const float E0 = Value(0, 0, 0);
    const float Ex = Value(1, 0, 0);
    const float Ey = Value(0, 1, 0);
    const float Ez = Value(0, 0, 1);
    cVec3 g(Ex - E0, Ey - E0, Ez - E0);
    if (g.Normalize() >= 0.9f) {
        return g;
    }
    // A nearly flat field: the one-sided difference says little.
    cVec3 d(Ex - Value(-1, 0, 0), Ey - Value(0, -1, 0), Ez - Value(0, 0, -1));
    d.Normalize();
    return d;
}

// The coordinate moved by d (-1, 0 or 1) as the point p + d is built.
inline float Moved(float v, int d) { return d == 0 ? v : d > 0 ? v + 1 : v - 1; }
} // namespace

float VolumeObject::GetInterpEdgeValue(const cVec3 &p, VOCellCash &Cache) {
    const EdgeAxis X = SplitEdgeAxis(p.x), Y = SplitEdgeAxis(p.y), Z = SplitEdgeAxis(p.z);
    if (!X.Ok || !Y.Ok || !Z.Ok) {
        return 0;
    }
    const int c[3] = {X.Cell, Y.Cell, Z.Cell};
    if (!CacheHit(Cache, c)) {
        Cache = {c[0], c[1], c[2], EdgeCell(*this, c)};
    }
    return EdgeValueIn(Cache.Cell, X, Y, Z);
}

cVec3 VolumeObject::GetInterpEdgeNormal(const cVec3 &p, bool) {
    VOCellCash c;
    return EdgeNormal([this, &p, &c](int dx, int dy, int dz) {
        return GetInterpEdgeValue({Moved(p.x, dx), Moved(p.y, dy), Moved(p.z, dz)}, c);
    });
}

VOCellsAround::VOCellsAround(int x, int y, int z, VolumeCell *Middle) : Cx(x), Cy(y), Cz(z) {
    Cells[13] = Middle;
    Known = 1u << 13;
}

cVec3 VolumeObject::GetInterpEdgeNormal(const cVec3 &p, VOCellsAround &Around) {
    // Each read moves one coordinate at most, so every coordinate is split once per position.
    EdgeAxis A[3][3]; // [axis][0: as is, 1: plus one, 2: minus one]
    A[0][0] = SplitEdgeAxis(p.x);
    A[1][0] = SplitEdgeAxis(p.y);
    A[2][0] = SplitEdgeAxis(p.z);
    // A fresh one-cell cache starts out naming a cell with no cell in it, and the first read
    // there gives 0; a first read that locates nothing leaves it so for the next. Such points
    // take the plain path; any other read finds the cell a lookup finds.
    const int First[3] = {A[0][0].Cell, A[1][0].Cell, A[2][0].Cell};
    if (!A[0][0].Ok || !A[1][0].Ok || !A[2][0].Ok || CacheHit(VOCellCash{}, First)) {
        return GetInterpEdgeNormal(p, false);
    }
    const float P[3] = {p.x, p.y, p.z};
    uint32_t Split = 0; // bit 3 * axis + k: A[axis][k] is set
    // Inlined, each read keeps only the work of its own move.
    return EdgeNormal([&](int dx, int dy, int dz) __attribute__((always_inline)) {
        const int d[3] = {dx, dy, dz};
        const EdgeAxis *e[3];
        for (int a = 0; a < 3; a++) {
            const int k = d[a] == 0 ? 0 : d[a] > 0 ? 1 : 2;
            if (k != 0 && (Split >> (3 * a + k) & 1u) == 0) {
                A[a][k] = SplitEdgeAxis(Moved(P[a], d[a]));
                Split |= 1u << (3 * a + k);
            }
            e[a] = &A[a][k];
            if (!e[a]->Ok) {
                return 0.0f;
            }
        }
        const int c[3] = {e[0]->Cell, e[1]->Cell, e[2]->Cell};
        const int64_t ox = int64_t(c[0]) - Around.Cx, oy = int64_t(c[1]) - Around.Cy, oz = int64_t(c[2]) - Around.Cz;
        if (ox < -1 || ox > 1 || oy < -1 || oy > 1 || oz < -1 || oz > 1) {
            return EdgeValueIn(EdgeCell(*this, c), *e[0], *e[1], *e[2]);
        }
        const int At = int(13 + ox + 3 * oy + 9 * oz);
        if ((Around.Known >> At & 1u) == 0) {
            Around.Cells[At] = EdgeCell(*this, c);
            Around.Known |= 1u << At;
        }
        return EdgeValueIn(Around.Cells[At], *e[0], *e[1], *e[2]);
    });
}

cVec3 VolumeObject::GetInterpNormal(const cVec3 &p, bool) { return CentralNormal(*this, p, 1.0f); }

cVec3 VolumeObject::GetInterpPreciseNormal(const cVec3 &p, float Step) { return CentralNormal(*this, p, Step); }

cVec3 VolumeObject::GetInterpNormal2(const cVec3 &p, bool fromBackup) {
    const cVec3 q(p.x - 0.5f, p.y - 0.5f, p.z - 0.5f);
    cVec3 n(0, 0, 0);
    if (!(std::fabs(q.x) < 1e9f && std::fabs(q.y) < 1e9f && std::fabs(q.z) < 1e9f)) {
        return n;
    }
    const int b[3] = {int(std::floor(q.x)), int(std::floor(q.y)), int(std::floor(q.z))};
    VOCellCash c;
    for (int k = 0; k <= 2; k += 2) {
        for (int j = 0; j <= 2; j += 2) {
            for (int i = 0; i <= 2; i += 2) {
                const float v = float(GetPreciseValue(b[0] + i, b[1] + j, b[2] + k, c, fromBackup));
                n.x += i != 0 ? v : -v;
                n.y += j != 0 ? v : -v;
                n.z += k != 0 ? v : -v;
            }
        }
    }
    FastNormalize(n);
    return n;
}

void VolumeObject::FastNormalize(cVec3 &v) { ::FastNormalize(v); }

// ---- 2D float grids

float GetIFloat(const float *Grid, int w, int h, float u, float v) {
    constexpr float Outside = -1000000.0f;
    if (Grid == nullptr || w <= 0 || h <= 0 || !(u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f)) {
        return Outside;
    }
    const float x = u * float(w), y = v * float(h);
    // u just below 1 can round up to w.
    const int i = std::min(int(x), w - 1), j = std::min(int(y), h - 1);
    const float fx = x - float(i), fy = y - float(j);
    const int i1 = std::min(i + 1, w - 1), j1 = std::min(j + 1, h - 1);
    const size_t r0 = size_t(j) * size_t(w), r1 = size_t(j1) * size_t(w);
    return Grid[i + r0] * (1 - fx - fy + fx * fy) + Grid[i1 + r0] * (fx - fx * fy) + Grid[i + r1] * (fy - fx * fy) +
           Grid[i1 + r1] * fx * fy;
}

void SmoothFloatField(float *Grid, int w, int h, int Passes) {
    constexpr float NoData = -100000.0f;
    if (Grid == nullptr || w < 3 || h < 3 || Passes <= 0) {
        return;
    }
    const size_t n = size_t(w) * size_t(h);
    float *Copy = new (std::nothrow) float[n];
    if (Copy == nullptr) {
        return;
    }
    for (int Pass = 0; Pass < Passes; Pass++) {
        std::memcpy(Copy, Grid, n * sizeof(float));
        for (int y = 1; y < h - 1; y++) {
            for (int x = 1; x < w - 1; x++) {
                const size_t at = size_t(x) + size_t(y) * size_t(w);
                if (!(Copy[at] > NoData)) {
                    continue;
                }
                float Sum = Copy[at];
                int Count = 1;
                const size_t Near[4] = {at - 1, at + 1, at - size_t(w), at + size_t(w)};
                for (size_t q : Near) {
                    if (Copy[q] > NoData) {
                        Sum += Copy[q];
                        Count++;
                    }
                }
                Grid[at] = Sum / float(Count);
            }
        }
    }
    delete[] Copy;
}

// ---- keys

void getVCoord(const cVec3 &v, Vector3DH &Key) {
    Key.x = int16_t(FloorInt(v.x + v.y + v.z));
    Key.y = int16_t(FloorInt(v.x - v.y + v.z));
    Key.z = int16_t(FloorInt(v.x - v.y - v.z));
}
