// Ray casts against the cells' display meshes through the box octree, the surface planes
// estimated around a hit, and the voxel tool's pick.
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RayQueries.h"
#include "app/reflection/BaseClass.h"
#include "app/tools/PickAcceptor.h"
#include "app/tools/SurfaceModificator.h"
#include "comms/core/cCpu.h"
#include "comms/core/cSeg.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include <immintrin.h>

using comms::cMat4;
using comms::cVec2;
using comms::cVec3;

namespace {
constexpr float NoHit = FLT_MAX;

// Working lists of the casts, emptied at each use (main thread only).
DynArray<tri_DWORD> Stack;
DynArray<VolumeCell *> LockList;
DynArray<cVec3> InVert, InVertN, InVert2, InVertN2;
DynArray<uint8_t> VertKind; // bit 0: normal vertex, bit 1: extent vertex
comms::cSeg seg1;
// A node met along the ray.
template <class N> struct NodeAlong {
    float t;
    N Node;
    bool operator<(const NodeAlong &o) const { return t > o.t; } // a min-heap on t
};
template <class N> DynArray<NodeAlong<N>> Heap;
template <class N> DynArray<N> WalkA;
template <class N> DynArray<N> WalkB;
// Cell vertices seen along the ray, and their side marks.
DynArray<float> AcrossX, AcrossY;
DynArray<uint8_t> Side;

struct CellMesh {
    const DynArray<MCVertex> *Verts = nullptr;
    const DynArray<uint16_t> *Faces = nullptr;
};

// The mesh vertices at the corners of triangle Tri, read only when a hit needs more than the
// corner positions: from the mesh V, F when given, else from cell Key's chosen mesh (a cell
// cast through its flat copy, which was made from that mesh; the triangle's number is then
// read from TriAt, as few hits need it).
struct Corners {
    const MCVertex *V;
    const uint16_t *F;
    int Tri;
    VolumeObject *O = nullptr;
    tri_DWORD Key = {0, 0, 0};
    bool PickCurrent = false;
    const int32_t *TriAt = nullptr;
    const MCVertex &operator[](int j) const;
};

// The mesh a cast searches in a cell: the mesh before the current operation for a backed-up
// cell unless the mode picks the current surface. False without attributes or when hidden.
bool ChooseMesh(const VolumeCell *Cell, bool PickCurrent, CellMesh &m) {
    if (Cell == nullptr || Cell->Attrib == nullptr) {
        return false;
    }
    const bool Before = Cell->Backup != nullptr && !PickCurrent;
    if (((Before ? Cell->Backup : Cell)->Flags & VolumeCell::Hidden) != 0) {
        return false;
    }
    m.Verts = Before ? &Cell->Attrib->VertsBackup : &Cell->Attrib->Verts;
    m.Faces = Before ? &Cell->Attrib->FacesBackup : &Cell->Attrib->Faces;
    return true;
}

inline bool EmptyBox(const AABoundBox &b) { return b.Max.x < b.Min.x; }

// Eight boxes side by side; lanes past the count are ignored.
struct Box8 {
    float Min[3][8], Max[3][8]; // [axis][lane]
};

void PutBox(Box8 &b8, int Lane, const AABoundBox &b) {
    for (int a = 0; a < 3; a++) {
        b8.Min[a][Lane] = b.Min[a];
        b8.Max[a][Lane] = b.Max[a];
    }
}

// The line through P along D against boxes, as cBounds::RayIntersection answers it (t is the
// entry parameter, 0 from inside, negative for a box behind), with the reciprocals kept. The
// three axes are taken side by side; the entry and exit are then gathered axis by axis in the
// order of the plain loop, so t is the same to the bit.
struct Slabs {
    __m128 P4, Inv4, Flat4;
    int FlatBits = 0;
    float Pa[3], Ia[3];
    Slabs(const cVec3 &p, const cVec3 &d) {
        float Inv[4] = {0, 0, 0, 0};
        for (int a = 0; a < 3; a++) {
            if (d[a] == 0) {
                FlatBits |= 1 << a;
            } else {
                Inv[a] = 1 / d[a];
            }
            Pa[a] = p[a];
            Ia[a] = Inv[a];
        }
        P4 = _mm_setr_ps(p.x, p.y, p.z, 0);
        Inv4 = _mm_loadu_ps(Inv);
        Flat4 = _mm_castsi128_ps(_mm_setr_epi32(-(FlatBits & 1), -((FlatBits >> 1) & 1), -((FlatBits >> 2) & 1), 0));
    }
    // Inlined: it is called for every box of every walk.
    [[gnu::always_inline]] bool Meets(const AABoundBox &b, float &t) const {
        // Min.x .. Max.x, and Min.z .. Max.z turned to Max.x .. Max.z: no read past the box.
        const __m128 Lo4 = _mm_loadu_ps(&b.Min.x);
        const __m128 Tail = _mm_loadu_ps(&b.Min.z);
        const __m128 Hi4 = _mm_shuffle_ps(Tail, Tail, _MM_SHUFFLE(3, 3, 2, 1));
        const int Out = _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(P4, Lo4), _mm_cmpgt_ps(P4, Hi4))) & 7;
        if ((Out & FlatBits) != 0) {
            return false;
        }
        const __m128 t0 = _mm_mul_ps(_mm_sub_ps(Lo4, P4), Inv4), t1 = _mm_mul_ps(_mm_sub_ps(Hi4, P4), Inv4);
        // Flat axes bound nothing.
        const __m128 Near = _mm_or_ps(_mm_andnot_ps(Flat4, _mm_min_ps(t1, t0)), _mm_and_ps(Flat4, _mm_set1_ps(-FLT_MAX)));
        const __m128 Far = _mm_or_ps(_mm_andnot_ps(Flat4, _mm_max_ps(t0, t1)), _mm_and_ps(Flat4, _mm_set1_ps(FLT_MAX)));
        float N[4], F[4];
        _mm_storeu_ps(N, Near);
        _mm_storeu_ps(F, Far);
        float Lo = -FLT_MAX, Hi = FLT_MAX;
        for (int a = 0; a < 3; a++) {
            Lo = std::max(Lo, N[a]);
            Hi = std::min(Hi, F[a]);
        }
        if (Lo > Hi) {
            return false;
        }
        t = Out == 0 ? 0 : Lo;
        return true;
    }
    // Meets for eight boxes at once, lane by lane the same steps (min and max with the same
    // operand order, so NaN and equal values go the same way): a bit per met box, t per lane.
    // Inverted boxes are not met with SkipEmpty.
    int Meets8(const Box8 &b, bool SkipEmpty, float (&t)[8]) const;
};

// Meets8 four lanes at a time.
int MeetsSse(const Slabs &R, const Box8 &b, bool SkipEmpty, float *t) {
    int Met = 0;
    for (int h = 0; h < 8; h += 4) {
        __m128 Lo = _mm_set1_ps(-FLT_MAX), Hi = _mm_set1_ps(FLT_MAX), Out = _mm_setzero_ps(),
               FlatOut = _mm_setzero_ps();
        for (int a = 0; a < 3; a++) {
            const __m128 p = _mm_set1_ps(R.Pa[a]), L = _mm_loadu_ps(b.Min[a] + h), H = _mm_loadu_ps(b.Max[a] + h);
            const __m128 o = _mm_or_ps(_mm_cmplt_ps(p, L), _mm_cmpgt_ps(p, H));
            Out = _mm_or_ps(Out, o);
            if ((R.FlatBits >> a & 1) != 0) {
                FlatOut = _mm_or_ps(FlatOut, o); // a flat axis bounds nothing else
                continue;
            }
            const __m128 i = _mm_set1_ps(R.Ia[a]);
            const __m128 t0 = _mm_mul_ps(_mm_sub_ps(L, p), i), t1 = _mm_mul_ps(_mm_sub_ps(H, p), i);
            Lo = _mm_max_ps(_mm_min_ps(t1, t0), Lo);
            Hi = _mm_min_ps(_mm_max_ps(t0, t1), Hi);
        }
        _mm_storeu_ps(t + h, _mm_and_ps(Out, Lo));
        __m128 Not = _mm_or_ps(FlatOut, _mm_cmpgt_ps(Lo, Hi));
        if (SkipEmpty) {
            Not = _mm_or_ps(Not, _mm_cmplt_ps(_mm_loadu_ps(b.Max[0] + h), _mm_loadu_ps(b.Min[0] + h)));
        }
        Met |= (~_mm_movemask_ps(Not) & 0xF) << h;
    }
    return Met;
}

// Meets8 in one pass, with the same compares (ordered, signalling) as the four-lane form.
__attribute__((target("avx2"))) int MeetsAvx2(const Slabs &R, const Box8 &b, bool SkipEmpty, float *t) {
    __m256 Lo = _mm256_set1_ps(-FLT_MAX), Hi = _mm256_set1_ps(FLT_MAX), Out = _mm256_setzero_ps(),
           FlatOut = _mm256_setzero_ps();
    for (int a = 0; a < 3; a++) {
        const __m256 p = _mm256_set1_ps(R.Pa[a]), L = _mm256_loadu_ps(b.Min[a]), H = _mm256_loadu_ps(b.Max[a]);
        const __m256 o = _mm256_or_ps(_mm256_cmp_ps(p, L, _CMP_LT_OS), _mm256_cmp_ps(p, H, _CMP_GT_OS));
        Out = _mm256_or_ps(Out, o);
        if ((R.FlatBits >> a & 1) != 0) {
            FlatOut = _mm256_or_ps(FlatOut, o);
            continue;
        }
        const __m256 i = _mm256_set1_ps(R.Ia[a]);
        const __m256 t0 = _mm256_mul_ps(_mm256_sub_ps(L, p), i), t1 = _mm256_mul_ps(_mm256_sub_ps(H, p), i);
        Lo = _mm256_max_ps(_mm256_min_ps(t1, t0), Lo);
        Hi = _mm256_min_ps(_mm256_max_ps(t0, t1), Hi);
    }
    _mm256_storeu_ps(t, _mm256_and_ps(Out, Lo));
    __m256 Not = _mm256_or_ps(FlatOut, _mm256_cmp_ps(Lo, Hi, _CMP_GT_OS));
    if (SkipEmpty) {
        Not = _mm256_or_ps(Not, _mm256_cmp_ps(_mm256_loadu_ps(b.Max[0]), _mm256_loadu_ps(b.Min[0]), _CMP_LT_OS));
    }
    return ~_mm256_movemask_ps(Not) & 0xFF;
}

// The form for this processor, chosen at the first call.
using MeetsFn = int (*)(const Slabs &, const Box8 &, bool, float *);
int MeetsFirstCall(const Slabs &R, const Box8 &b, bool SkipEmpty, float *t);
std::atomic<MeetsFn> MeetsImpl{MeetsFirstCall};

int MeetsFirstCall(const Slabs &R, const Box8 &b, bool SkipEmpty, float *t) {
    const MeetsFn Chosen = comms::CpuHasAvx2() ? MeetsAvx2 : MeetsSse;
    MeetsImpl.store(Chosen, std::memory_order_relaxed);
    return Chosen(R, b, SkipEmpty, t);
}

int Slabs::Meets8(const Box8 &b, bool SkipEmpty, float (&t)[8]) const {
    return MeetsImpl.load(std::memory_order_relaxed)(*this, b, SkipEmpty, t);
}

// Each(First + l, t) for every box l < Count of the blocks b (eight to a block) that the ray
// meets, in order. Inlined: it runs for every node a walk takes.
template <class F>
[[gnu::always_inline]] inline void ForMetBoxes(const Box8 *b, int First, int Count, const Slabs &Ray, bool SkipEmpty,
                                               F &&Each) {
    for (int q = 0; 8 * q < Count; q++) {
        float t[8];
        int Met = Ray.Meets8(b[q], SkipEmpty, t);
        if (Count - 8 * q < 8) {
            Met &= (1 << (Count - 8 * q)) - 1;
        }
        for (; Met != 0; Met &= Met - 1) {
            const int l = __builtin_ctz(unsigned(Met));
            Each(First + 8 * q + l, t[l]);
        }
    }
}

// The boxes of the eight children of node (x, y, z) one level down, in the walk's order (x
// fastest); null where a child has none. The lookups are made together so their cache misses
// overlap.
struct Children {
    tri_DWORD Key[8];
    const AABoundBox *Box[8];
    Children(uni_hash<AABoundBox, tri_DWORD, 3517, 512> &Boxes, const tri_DWORD &Parent) {
        const int x = int32_t(Parent.V1), y = int32_t(Parent.V2), z = int32_t(Parent.V3);
        for (int c = 0; c < 8; c++) {
            Key[c] = VolumeObject::Key(2 * x + (c & 1), 2 * y + ((c >> 1) & 1), 2 * z + (c >> 2));
        }
        for (int c = 0; c < 8; c++) {
            Box[c] = Boxes.get(Key[c]);
        }
    }
};

// Calls Each(key, box) for the top level's boxes in record order. The scan stops at the last
// element rather than at the end of its 512-record block.
template <class F> void ForTopBoxes(ABOcTree &T, F &&Each) {
    auto &TopBoxes = T.Levels[T.Levels.Count() - 1]->Boxes;
    hash_context c;
    for (int Left = TopBoxes.elem_count(); Left > 0; Left--) {
        auto *r = TopBoxes.next_key(c);
        if (r == nullptr) {
            break;
        }
        Each(r->key, r->value);
    }
}

VolumeCell *FindCell(VolumeObject &o, const tri_DWORD &k) {
    VolumeCell **c = o.Cells.get(k);
    return c != nullptr ? *c : nullptr;
}

// A ray (P, D) in an object's space with the two unit directions across it in which cell
// vertices are seen, worked out once per ray and object.
struct RayAcross {
    cVec3 P, D, U, W;
    RayAcross(const cVec3 &p, const cVec3 &d) : P(p), D(d) {
        U = cVec3::Cross(D, std::fabs(D.x) < 0.6f ? cVec3(1, 0, 0) : cVec3(0, 1, 0));
        U.Normalize();
        W = cVec3::Cross(D, U);
    }
};

const MCVertex &Corners::operator[](int j) const {
    if (V != nullptr) {
        return V[F[3 * Tri + j]];
    }
    CellMesh m;
    ChooseMesh(FindCell(*O, Key), PickCurrent, m);
    return (*m.Verts)[(*m.Faces)[3 * *TriAt + j]];
}

// The exact test of triangle (A, B, C) whose corners are seen at (x, y) across the ray:
// refused when all corners lie beyond a margin on one side (far wider than RayTri's edge
// band), else whether the line meets it, in front or behind, at t (u, v on the triangle).
inline bool TryFace(const cVec3 &A, const cVec3 &B, const cVec3 &C, const float (&x)[3], const float (&y)[3],
                    const cVec3 &P, const cVec3 &D, float &t, float &u, float &v) {
    const float x0 = std::min({x[0], x[1], x[2]}), x1 = std::max({x[0], x[1], x[2]});
    const float y0 = std::min({y[0], y[1], y[2]}), y1 = std::max({y[0], y[1], y[2]});
    const float Margin = 0.01f * (1 + (x1 - x0) + (y1 - y0));
    if (x0 > Margin || x1 < -Margin || y0 > Margin || y1 < -Margin) {
        return false;
    }
    t = RayTri(P, D, A, B, C, u, v);
    return t != NoHit;
}

// Calls Hit(A, B, C, t, u, v, K) with the corner positions for every triangle of the cell's
// chosen mesh that the ray meets, in front or behind (TryFace, in face order); K gives the
// corners' mesh vertices. The corners are seen four at a time; a corner
// also gets a side mark when it lies beyond the widest margin any triangle of the cell can
// have, so a triangle with all three corners marked on one side is passed over without
// computing its own margin (it would fail that test too).
template <class F> void CastCell(VolumeCell *Cell, bool PickCurrent, const RayAcross &R, F &&Hit) {
    const cVec3 &P = R.P, &D = R.D, &U = R.U, &W = R.W;
    CellMesh m;
    if (!ChooseMesh(Cell, PickCurrent, m)) {
        return;
    }
    const int Nv = m.Verts->Count(), Nf = m.Faces->Count();
    if (Nv <= 0 || Nf < 3) {
        return;
    }
    const MCVertex *V = m.Verts->ToPtr();
    const uint16_t *Fc = m.Faces->ToPtr();
    if (!AcrossX.Check(Nv) || !AcrossY.Check(Nv) || !Side.Check(Nv)) {
        return;
    }
    float *X = AcrossX.ToPtr(), *Y = AcrossY.ToPtr();
    uint8_t *S = Side.ToPtr();

    // The same products and sums as cVec3::Dot(V[i].Pos - P, U), lane by lane.
    const __m128 Px = _mm_set1_ps(P.x), Py = _mm_set1_ps(P.y), Pz = _mm_set1_ps(P.z);
    const __m128 Ux = _mm_set1_ps(U.x), Uy = _mm_set1_ps(U.y), Uz = _mm_set1_ps(U.z);
    const __m128 Wx = _mm_set1_ps(W.x), Wy = _mm_set1_ps(W.y), Wz = _mm_set1_ps(W.z);
    __m128 LoX = _mm_set1_ps(FLT_MAX), HiX = _mm_set1_ps(-FLT_MAX), LoY = LoX, HiY = HiX;
    __m128 Ordered = _mm_castsi128_ps(_mm_set1_epi32(-1));
    int i = 0;
    for (; i + 4 <= Nv; i += 4) {
        // Each load takes a position and the first normal component behind it.
        __m128 r0 = _mm_loadu_ps(&V[i].Pos.x), r1 = _mm_loadu_ps(&V[i + 1].Pos.x);
        __m128 r2 = _mm_loadu_ps(&V[i + 2].Pos.x), r3 = _mm_loadu_ps(&V[i + 3].Pos.x);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        const __m128 qx = _mm_sub_ps(r0, Px), qy = _mm_sub_ps(r1, Py), qz = _mm_sub_ps(r2, Pz);
        const __m128 sx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(qx, Ux), _mm_mul_ps(qy, Uy)), _mm_mul_ps(qz, Uz));
        const __m128 sy = _mm_add_ps(_mm_add_ps(_mm_mul_ps(qx, Wx), _mm_mul_ps(qy, Wy)), _mm_mul_ps(qz, Wz));
        _mm_storeu_ps(X + i, sx);
        _mm_storeu_ps(Y + i, sy);
        LoX = _mm_min_ps(sx, LoX);
        HiX = _mm_max_ps(sx, HiX);
        LoY = _mm_min_ps(sy, LoY);
        HiY = _mm_max_ps(sy, HiY);
        Ordered = _mm_and_ps(Ordered, _mm_cmpord_ps(sx, sy));
    }
    float Lo[2][4], Hi[2][4];
    _mm_storeu_ps(Lo[0], LoX);
    _mm_storeu_ps(Lo[1], LoY);
    _mm_storeu_ps(Hi[0], HiX);
    _mm_storeu_ps(Hi[1], HiY);
    bool AllOrdered = _mm_movemask_ps(Ordered) == 0xF;
    for (; i < Nv; i++) {
        const cVec3 q = V[i].Pos - P;
        X[i] = cVec3::Dot(q, U);
        Y[i] = cVec3::Dot(q, W);
        AllOrdered = AllOrdered && !std::isnan(X[i]) && !std::isnan(Y[i]);
        Lo[0][0] = std::min(Lo[0][0], X[i]);
        Hi[0][0] = std::max(Hi[0][0], X[i]);
        Lo[1][0] = std::min(Lo[1][0], Y[i]);
        Hi[1][0] = std::max(Hi[1][0], Y[i]);
    }
    const float X0 = std::min({Lo[0][0], Lo[0][1], Lo[0][2], Lo[0][3]});
    const float X1 = std::max({Hi[0][0], Hi[0][1], Hi[0][2], Hi[0][3]});
    const float Y0 = std::min({Lo[1][0], Lo[1][1], Lo[1][2], Lo[1][3]});
    const float Y1 = std::max({Hi[1][0], Hi[1][1], Hi[1][2], Hi[1][3]});
    // A triangle's margin grows with its extents, which lie within the cell's: with the same
    // float steps this bounds every triangle's margin. Marks are off for odd values.
    float Reach = 0.01f * (1 + (X1 - X0) + (Y1 - Y0));
    if (!AllOrdered || !std::isfinite(Reach)) {
        Reach = INFINITY;
    }
    const __m128 Far = _mm_set1_ps(Reach), NearSide = _mm_set1_ps(-Reach);
    const __m128i Bit0 = _mm_set1_epi32(1), Bit1 = _mm_set1_epi32(2), Bit2 = _mm_set1_epi32(4),
                  Bit3 = _mm_set1_epi32(8);
    i = 0;
    for (; i + 4 <= Nv; i += 4) {
        const __m128 sx = _mm_loadu_ps(X + i), sy = _mm_loadu_ps(Y + i);
        __m128i c = _mm_and_si128(_mm_castps_si128(_mm_cmpgt_ps(sx, Far)), Bit0);
        c = _mm_or_si128(c, _mm_and_si128(_mm_castps_si128(_mm_cmplt_ps(sx, NearSide)), Bit1));
        c = _mm_or_si128(c, _mm_and_si128(_mm_castps_si128(_mm_cmpgt_ps(sy, Far)), Bit2));
        c = _mm_or_si128(c, _mm_and_si128(_mm_castps_si128(_mm_cmplt_ps(sy, NearSide)), Bit3));
        c = _mm_packus_epi16(_mm_packs_epi32(c, c), c);
        const int32_t Four = _mm_cvtsi128_si32(c);
        std::memcpy(S + i, &Four, 4);
    }
    for (; i < Nv; i++) {
        S[i] = uint8_t((X[i] > Reach ? 1 : 0) | (X[i] < -Reach ? 2 : 0) | (Y[i] > Reach ? 4 : 0) |
                       (Y[i] < -Reach ? 8 : 0));
    }

    for (int f = 0; f + 2 < Nf; f += 3) {
        const int a = Fc[f], b = Fc[f + 1], c = Fc[f + 2];
        if (a >= Nv || b >= Nv || c >= Nv || (S[a] & S[b] & S[c]) != 0) {
            continue;
        }
        const float x[3] = {X[a], X[b], X[c]}, y[3] = {Y[a], Y[b], Y[c]};
        float t, u, v;
        if (TryFace(V[a].Pos, V[b].Pos, V[c].Pos, x, y, P, D, t, u, v)) {
            Hit(V[a].Pos, V[b].Pos, V[c].Pos, t, u, v, Corners{V, Fc, f / 3});
        }
    }
}

// ---- flat copies kept between casts (VolumeObject::CastCopy)

// A cell's triangles are put in near-to-near order (by the voxel their centre lies in) and
// taken four at a time into groups holding copies of their corners. Four groups make a pack
// holding each group's bounds: centre and half extents (infinite for a group with odd values);
// eight packs make a super pack holding each pack's bounds the same way.
struct TriGroup {
    float A[3][4], B[3][4], C[3][4]; // [axis][lane]
};
template <int L> struct LaneBounds {
    float Cx[L], Cy[L], Cz[L], Hx[L], Hy[L], Hz[L];
};
using GroupPack = LaneBounds<4>;
using SuperPack = LaneBounds<8>;

// A level-0 node's cell: its packs (pack p holds groups 4 p .. 4 p + 3) and super packs (super
// pack s holds packs 8 s .. 8 s + 7).
struct CellBlock {
    int FirstPack = 0, NumPacks = 0, NumGroups = 0;
    int FirstSuper = 0;
    int NumTris = 0; // lanes from NumTris on (in the last group) hold no triangle
    float AbsMax[3] = {0, 0, 0}; // the largest |coordinate| of a grouped corner per axis
};

// What a walk reads of a node, in one record (one cache line instead of one per field).
struct NodeLinks {
    int32_t First; // first child, or a level-0 node's block; or NotMade, CastPlain
    int32_t First4; // the entry of KidBoxes holding the children's boxes
    uint8_t Kids;
    uint8_t Level;
    bool Sole; // one child, whose box is this node's to the bit
};

// Node states in First besides a child or block index.
constexpr int32_t NotMade = -1;   // children not copied yet; a cell's block not made yet
constexpr int32_t CastPlain = -2; // a cell cast through its mesh (no room for its block)
// Blocks stop growing here; later cells are cast through their meshes.
constexpr size_t MaxBlockBytes = size_t(256) << 20;
} // namespace

// An object's box octree and cell triangles in flat arrays, made lazily by the casts for the
// object's MeshStamp, BoxTree.Stamp and one choice of mesh (PickCurrent); any change of those
// empties it. Nodes are copied the first time a walk goes through them, a node's children side
// by side in the hash walk's order (x fastest); a cell's block the first time it is cast.
struct VoxelCastCopy {
    uint32_t MeshStamp = 0, TreeStamp = 0;
    bool PickCurrent = false;
    bool Made = false; // the top level is copied for the stamps above
    int Top = -1;
    int TopCount = 0; // nodes 0 .. TopCount - 1 are the top level's, in record order
    DynArray<Box8> TopBoxes; // their boxes, eight to an entry
    DynArray<AABoundBox> Box;
    DynArray<tri_DWORD> Key;
    DynArray<NodeLinks> Link;
    DynArray<Box8> KidBoxes;
    DynArray<CellBlock> Blocks;
    DynArray<GroupPack> Packs;
    DynArray<SuperPack> Supers;
    DynArray<TriGroup> Groups;
    DynArray<int32_t> Tri; // triangle number (face / 3) per group lane; -1 in an unused lane

    size_t BlockBytes() const {
        return sizeof(CellBlock) * size_t(Blocks.Count()) +
               sizeof(GroupPack) * size_t(Packs.Count()) + sizeof(SuperPack) * size_t(Supers.Count()) +
               (sizeof(TriGroup) + 4 * sizeof(int32_t)) * size_t(Groups.Count());
    }
    void Empty() {
        Made = false;
        TopBoxes.Clear();
        Box.Clear();
        Key.Clear();
        Link.Clear();
        KidBoxes.Clear();
        Blocks.Clear();
        Packs.Clear();
        Supers.Clear();
        Groups.Clear();
        Tri.Clear();
    }
};

void FreeCastCopy(VoxelCastCopy *Copy) { delete Copy; }

namespace {
DynArray<uint64_t> Order; // (voxel code, triangle) while grouping
struct TriHit {
    int32_t Lane; // 4 group + lane in the block
    float t, u, v;
    cVec3 A, B, C;
};
DynArray<TriHit> BlockHits;
DynArray<int32_t> NearPacks, NearGroups, NearTris;

void AddNode(VoxelCastCopy &Fc, int Level, const tri_DWORD &Key, const AABoundBox &b) {
    Fc.Box.Add(b);
    Fc.Key.Add(Key);
    Fc.Link.Add({NotMade, 0, 0, uint8_t(Level), false});
}

// Copies the children of node n (above level 0) and their boxes, into one entry of KidBoxes.
// False when memory ran out (nothing added).
bool Expand(VoxelCastCopy &Fc, ABOcTree &T, int n) {
    const int Next = Fc.Box.Count() + 8;
    if (!Fc.Box.Check(Next) || !Fc.Key.Check(Next) || !Fc.Link.Check(Next) ||
        !Fc.KidBoxes.Check(Fc.KidBoxes.Count() + 1)) {
        return false;
    }
    const int Level = Fc.Link[n].Level;
    const Children Ch(T.Levels[Level - 1]->Boxes, Fc.Key[n]);
    const int First = Fc.Box.Count();
    int Kids = 0;
    for (int c = 0; c < 8; c++) {
        if (Ch.Box[c] != nullptr) {
            AddNode(Fc, Level - 1, Ch.Key[c], *Ch.Box[c]);
            Kids++;
        }
    }
    Box8 b8 = {};
    for (int l = 0; l < Kids; l++) {
        PutBox(b8, l, Fc.Box[First + l]);
    }
    NodeLinks &L = Fc.Link[n];
    L.First = First;
    L.Kids = uint8_t(Kids);
    L.First4 = Fc.KidBoxes.Add(b8);
    L.Sole = Kids == 1 && std::memcmp(&Fc.Box[n], &Fc.Box[First], sizeof(AABoundBox)) == 0;
    return true;
}

// Interleaves the low 10 bits of x, y, z.
uint32_t Spread3(uint32_t x, uint32_t y, uint32_t z) {
    uint32_t Code = 0;
    for (int b = 0; b < 10; b++) {
        Code |= ((x >> b & 1) << (3 * b)) | ((y >> b & 1) << (3 * b + 1)) | ((z >> b & 1) << (3 * b + 2));
    }
    return Code;
}

inline bool Usual(const cVec3 &p) {
    return std::fabs(p.x) <= 1e18f && std::fabs(p.y) <= 1e18f && std::fabs(p.z) <= 1e18f;
}

// Lane l of G4 bounds the box Lo .. Hi; an odd lane is never passed over. Unused lanes are
// masked off in CastBlock.
template <int L> void SetBounds(LaneBounds<L> &G4, int l, const double (&Lo)[3], const double (&Hi)[3], bool Odd) {
    float *C[3] = {&G4.Cx[l], &G4.Cy[l], &G4.Cz[l]}, *H[3] = {&G4.Hx[l], &G4.Hy[l], &G4.Hz[l]};
    for (int ax = 0; ax < 3; ax++) {
        *C[ax] = Lo[ax] <= Hi[ax] ? float((Lo[ax] + Hi[ax]) / 2) : 0;
        *H[ax] = Odd ? INFINITY : Lo[ax] <= Hi[ax] ? float((Hi[ax] - Lo[ax]) / 2 * (1 + 1e-6)) : 0;
    }
}

// The groups of the cell's chosen mesh (as ChooseMesh with PickCurrent finds it now). False
// when memory ran out or the blocks reached MaxBlockBytes (nothing added then).
bool MakeBlock(VoxelCastCopy &Fc, VolumeCell *Cell, CellBlock &B) {
    B.FirstPack = Fc.Packs.Count();
    B.FirstSuper = Fc.Supers.Count();
    CellMesh m;
    if (!ChooseMesh(Cell, Fc.PickCurrent, m)) {
        return true;
    }
    const MCVertex *V = m.Verts->ToPtr();
    const uint16_t *F = m.Faces->ToPtr();
    const int Nv = m.Verts->Count(), Nf = m.Faces->Count();
    // Triangles with a corner out of range are refused by every cast: left out. Odd or huge
    // values go last, into groups that are always tested.
    Order.Clear();
    for (int t = 0; t < Nf / 3; t++) {
        const int a = F[3 * t], b = F[3 * t + 1], c = F[3 * t + 2];
        if (a >= Nv || b >= Nv || c >= Nv) {
            continue;
        }
        uint32_t Code = UINT32_MAX;
        const cVec3 &A = V[a].Pos, &Bp = V[b].Pos, &C = V[c].Pos;
        if (Usual(A) && Usual(Bp) && Usual(C)) {
            const cVec3 Mid = (A + Bp + C) / 3;
            uint32_t q[3];
            for (int ax = 0; ax < 3; ax++) {
                q[ax] = uint32_t(int64_t(std::floor(Mid[ax])) & 1023);
            }
            Code = Spread3(q[0], q[1], q[2]);
        }
        if (Order.Add(uint64_t(Code) << 32 | uint32_t(t)) < 0) {
            return false;
        }
    }
    std::sort(Order.ToPtr(), Order.ToPtr() + Order.Count());
    const int Tris = Order.Count();
    B.NumTris = Tris;
    B.NumGroups = (Tris + 3) / 4;
    B.NumPacks = (B.NumGroups + 3) / 4;
    const int NumSupers = (B.NumPacks + 7) / 8;
    const size_t Grows = sizeof(GroupPack) * size_t(B.NumPacks) + sizeof(SuperPack) * size_t(NumSupers) +
                         (sizeof(TriGroup) + 4 * sizeof(int32_t)) * 4 * size_t(B.NumPacks);
    if (Fc.BlockBytes() + Grows > MaxBlockBytes || !Fc.Packs.Check(B.FirstPack + B.NumPacks) ||
        !Fc.Groups.Check(4 * (B.FirstPack + B.NumPacks)) || !Fc.Tri.Check(16 * (B.FirstPack + B.NumPacks)) ||
        !Fc.Supers.Check(B.FirstSuper + NumSupers)) {
        return false;
    }
    for (int s = 0; s < NumSupers; s++) {
        Fc.Supers.Add(SuperPack{});
    }
    for (int p = 0; p < B.NumPacks; p++) {
        GroupPack &Pk = Fc.Packs[Fc.Packs.Add(GroupPack{})];
        double PLo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, PHi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
        bool POdd = false;
        for (int l = 0; l < 4; l++) {
            TriGroup &G = Fc.Groups[Fc.Groups.Add(TriGroup{})];
            double Lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, Hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
            bool Odd = false;
            for (int k = 0; k < 4; k++) {
                const int i = 16 * p + 4 * l + k;
                const int32_t t = i < Tris ? int32_t(Order[i] & 0xFFFFFFFF) : -1;
                Fc.Tri.Add(t);
                if (t < 0) {
                    continue;
                }
                for (int j = 0; j < 3; j++) {
                    const cVec3 &v = V[F[3 * t + j]].Pos;
                    float(&Corner)[3][4] = j == 0 ? G.A : j == 1 ? G.B : G.C;
                    Odd = Odd || !Usual(v);
                    for (int ax = 0; ax < 3; ax++) {
                        Corner[ax][k] = v[ax];
                        if (Usual(v)) {
                            Lo[ax] = std::min(Lo[ax], double(v[ax]));
                            Hi[ax] = std::max(Hi[ax], double(v[ax]));
                            B.AbsMax[ax] = std::max(B.AbsMax[ax], std::fabs(v[ax]));
                        }
                    }
                }
            }
            SetBounds(Pk, l, Lo, Hi, Odd);
            POdd = POdd || Odd;
            for (int ax = 0; ax < 3; ax++) {
                PLo[ax] = std::min(PLo[ax], Lo[ax]);
                PHi[ax] = std::max(PHi[ax], Hi[ax]);
            }
        }
        SetBounds(Fc.Supers[B.FirstSuper + p / 8], p % 8, PLo, PHi, POdd);
    }
    return true;
}

// Makes the block of level-0 node n and sets its First to it, or to CastPlain. Out of line: the
// casts' own path is the test in BlockOf.
[[gnu::noinline]] void AddBlock(VoxelCastCopy &Fc, VolumeObject &o, int n) {
    CellBlock B;
    const int Packs = Fc.Packs.Count(), Supers = Fc.Supers.Count(), Groups = Fc.Groups.Count(), Tris = Fc.Tri.Count();
    const int b = MakeBlock(Fc, FindCell(o, Fc.Key[n]), B) ? Fc.Blocks.Add(B) : -1;
    if (b < 0) {
        Fc.Packs.Del(Packs, Fc.Packs.Count() - Packs);
        Fc.Supers.Del(Supers, Fc.Supers.Count() - Supers);
        Fc.Groups.Del(Groups, Fc.Groups.Count() - Groups);
        Fc.Tri.Del(Tris, Fc.Tri.Count() - Tris);
    }
    Fc.Link[n].First = b >= 0 ? b : CastPlain;
}

// The block of level-0 node n, made at its first cast; null when the cell is cast through
// its mesh.
inline const CellBlock *BlockOf(VoxelCastCopy &Fc, VolumeObject &o, int n) {
    if (Fc.Link[n].First == NotMade) {
        AddBlock(Fc, o, n);
    }
    const int32_t b = Fc.Link[n].First;
    return b >= 0 ? &Fc.Blocks[b] : nullptr;
}

// The object's flat copy for its current stamps, made afresh (top level only) after a change;
// null when memory ran out (the casts then go through the hashes).
VoxelCastCopy *CopyOf(VolumeObject &o, bool PickCurrent) {
    VoxelCastCopy *Fc = o.CastCopy;
    if (Fc == nullptr) {
        Fc = o.CastCopy = new (std::nothrow) VoxelCastCopy;
        if (Fc == nullptr) {
            return nullptr;
        }
    }
    if (Fc->Made && Fc->MeshStamp == o.MeshStamp.load(std::memory_order_relaxed) && Fc->TreeStamp == o.BoxTree.Stamp &&
        Fc->PickCurrent == PickCurrent) {
        return Fc;
    }
    // Taken before the copy reads anything, so that any later change moves the stamp.
    const uint32_t MeshStamp = o.MeshStamp.Take();
    Fc->Empty();
    ABOcTree &T = o.BoxTree;
    Fc->Top = T.Levels.Count() - 1;
    // Each node the walks copy is a record of its level: room for all of them at once.
    int Nodes = 0;
    for (int k = 0; k <= Fc->Top; k++) {
        Nodes += T.Levels[k]->Boxes.elem_count();
    }
    if (!Fc->Box.CheckExact(Nodes + 1) || !Fc->Key.CheckExact(Nodes + 1) || !Fc->Link.CheckExact(Nodes + 1) ||
        !Fc->KidBoxes.CheckExact(Nodes + 1)) {
        return nullptr;
    }
    if (Fc->Top >= 0) {
        ForTopBoxes(T, [&](const tri_DWORD &k, const AABoundBox &b) { AddNode(*Fc, Fc->Top, k, b); });
    }
    Fc->TopCount = Fc->Box.Count();
    if (!Fc->TopBoxes.CheckExact((Fc->TopCount + 7) / 8)) {
        return nullptr;
    }
    for (int n = 0; n < Fc->TopCount; n++) {
        if (n % 8 == 0) {
            Fc->TopBoxes.Add(Box8{});
        }
        PutBox(Fc->TopBoxes[n / 8], n % 8, Fc->Box[n]);
    }
    Fc->MeshStamp = MeshStamp;
    Fc->TreeStamp = T.Stamp;
    Fc->PickCurrent = PickCurrent;
    Fc->Made = true;
    return Fc;
}
// The values the near tests of a copied cell take from the ray, and the cell's slack: seen
// coordinates of a corner and of a centre differ from their exact values by a few float steps
// of sum |coordinate - P| |direction|, and so do the group's seen half widths from theirs; 1e-5
// of a bound on that covers all of them.
struct NearRay {
    float P[3], U[3], W[3], Slack;
    NearRay(const RayAcross &R, const CellBlock &B) {
        float SU = 0, SW = 0;
        for (int ax = 0; ax < 3; ax++) {
            P[ax] = R.P[ax];
            U[ax] = R.U[ax];
            W[ax] = R.W[ax];
            const float a = B.AbsMax[ax] + std::fabs(R.P[ax]);
            SU += a * std::fabs(R.U[ax]);
            SW += a * std::fabs(R.W[ax]);
        }
        Slack = 1e-5f * (SU + SW) + 1e-30f;
    }
};

// Starts loading every cache line that *p spans: the arrays are only 16-byte aligned, so a
// 96-byte pack may span three lines.
template <class T> inline void FetchLines(const T *p) {
    const char *b = reinterpret_cast<const char *>(p);
    for (size_t o = 0; o < sizeof(T); o += 64) {
        _mm_prefetch(b + o, _MM_HINT_T0);
    }
    _mm_prefetch(b + sizeof(T) - 1, _MM_HINT_T0);
}

// The lists of the near tests (room for every pack, group and triangle of the block).
struct NearLists {
    int32_t *Packs, *Groups, *Tris;
};

// The near tests of a copied cell: super pack and pack bounds across the ray, then the margins
// of a near group's triangles (TryFace's float steps). Lists the triangles left, as
// 2 (4 group + lane) + 1 when their corners are seen ordered (their margins were then TryFace's
// own) and + 0 when a NaN leaves them to TryFace; answers their number. Lanes without a
// triangle are left out. Four lanes at a time.
int NearTrianglesSse(const NearRay &R, const VoxelCastCopy &Fc, const CellBlock &B, const NearLists &Out) {
    const __m128 Px = _mm_set1_ps(R.P[0]), Py = _mm_set1_ps(R.P[1]), Pz = _mm_set1_ps(R.P[2]);
    const __m128 Ux = _mm_set1_ps(R.U[0]), Uy = _mm_set1_ps(R.U[1]), Uz = _mm_set1_ps(R.U[2]);
    const __m128 Wx = _mm_set1_ps(R.W[0]), Wy = _mm_set1_ps(R.W[1]), Wz = _mm_set1_ps(R.W[2]);
    const __m128 Abs = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 AUx = _mm_and_ps(Ux, Abs), AUy = _mm_and_ps(Uy, Abs), AUz = _mm_and_ps(Uz, Abs);
    const __m128 AWx = _mm_and_ps(Wx, Abs), AWy = _mm_and_ps(Wy, Abs), AWz = _mm_and_ps(Wz, Abs);
    const __m128 Sl = _mm_set1_ps(R.Slack), One = _mm_set1_ps(1), Hundredth = _mm_set1_ps(0.01f);
    const __m128 MarginScale = _mm_set1_ps(0.0101f), Two = _mm_set1_ps(2);
    const auto Seen = [&](const float (&Cn)[3][4], __m128 &x, __m128 &y) {
        const __m128 qx = _mm_sub_ps(_mm_loadu_ps(Cn[0]), Px);
        const __m128 qy = _mm_sub_ps(_mm_loadu_ps(Cn[1]), Py);
        const __m128 qz = _mm_sub_ps(_mm_loadu_ps(Cn[2]), Pz);
        x = _mm_add_ps(_mm_add_ps(_mm_mul_ps(qx, Ux), _mm_mul_ps(qy, Uy)), _mm_mul_ps(qz, Uz));
        y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(qx, Wx), _mm_mul_ps(qy, Wy)), _mm_mul_ps(qz, Wz));
    };
    // The lanes of four boxes (from lane First of G) the ray passes near: each box seen across
    // the ray has centre (cu, cw) and half widths (ru, rw), which bound its corners' seen
    // coordinates; a triangle's extents are at most twice those, so its margin at most
    // 0.0101 (1 + 2 ru + 2 rw) with the slack. Lanes from Count on are off.
    const auto NearLanes = [&](const auto &G, int First, int Count) {
        const __m128 qx = _mm_sub_ps(_mm_loadu_ps(G.Cx + First), Px);
        const __m128 qy = _mm_sub_ps(_mm_loadu_ps(G.Cy + First), Py);
        const __m128 qz = _mm_sub_ps(_mm_loadu_ps(G.Cz + First), Pz);
        const __m128 hx = _mm_loadu_ps(G.Hx + First), hy = _mm_loadu_ps(G.Hy + First), hz = _mm_loadu_ps(G.Hz + First);
        const __m128 cu = _mm_add_ps(_mm_add_ps(_mm_mul_ps(qx, Ux), _mm_mul_ps(qy, Uy)), _mm_mul_ps(qz, Uz));
        const __m128 cw = _mm_add_ps(_mm_add_ps(_mm_mul_ps(qx, Wx), _mm_mul_ps(qy, Wy)), _mm_mul_ps(qz, Wz));
        const __m128 ru = _mm_add_ps(_mm_add_ps(_mm_mul_ps(hx, AUx), _mm_mul_ps(hy, AUy)), _mm_mul_ps(hz, AUz));
        const __m128 rw = _mm_add_ps(_mm_add_ps(_mm_mul_ps(hx, AWx), _mm_mul_ps(hy, AWy)), _mm_mul_ps(hz, AWz));
        const __m128 M = _mm_add_ps(
            _mm_mul_ps(MarginScale, _mm_add_ps(One, _mm_mul_ps(Two, _mm_add_ps(_mm_add_ps(ru, rw), _mm_add_ps(Sl, Sl))))),
            Sl);
        // Passed over when beyond reach on either axis; odd values meet no compare.
        const int Near = ~_mm_movemask_ps(_mm_or_ps(_mm_cmpgt_ps(_mm_and_ps(cu, Abs), _mm_add_ps(ru, M)),
                                                    _mm_cmpgt_ps(_mm_and_ps(cw, Abs), _mm_add_ps(rw, M)))) &
                         0xF;
        return Count < 4 ? Near & ((1 << Count) - 1) : Near;
    };
    // The near packs, then their near groups, are listed and fetched before they are tested,
    // so their cache misses overlap.
    const SuperPack *Sp = Fc.Supers.ToPtr() + B.FirstSuper;
    const GroupPack *Pk = Fc.Packs.ToPtr() + B.FirstPack;
    const TriGroup *Gs = Fc.Groups.ToPtr() + 4 * B.FirstPack;
    int Packs = 0, Groups = 0, Tris = 0;
    for (int q = 0; 4 * q < B.NumPacks; q++) {
        for (int Near = NearLanes(Sp[q / 2], 4 * (q % 2), B.NumPacks - 4 * q); Near != 0; Near &= Near - 1) {
            const int p = 4 * q + __builtin_ctz(unsigned(Near));
            FetchLines(Pk + p);
            Out.Packs[Packs++] = p;
        }
    }
    for (int i = 0; i < Packs; i++) {
        const int p = Out.Packs[i];
        for (int Near = NearLanes(Pk[p], 0, B.NumGroups - 4 * p); Near != 0; Near &= Near - 1) {
            const int g = 4 * p + __builtin_ctz(unsigned(Near));
            FetchLines(Gs + g);
            Out.Groups[Groups++] = g;
        }
    }
    for (int n = 0; n < Groups; n++) {
        const int g = Out.Groups[n];
        const TriGroup &G = Gs[g];
        __m128 xa, ya, xb, yb, xc, yc;
        Seen(G.A, xa, ya);
        Seen(G.B, xb, yb);
        Seen(G.C, xc, yc);
        // Exact for ordered values.
        const __m128 x0 = _mm_min_ps(_mm_min_ps(xa, xb), xc), x1 = _mm_max_ps(_mm_max_ps(xa, xb), xc);
        const __m128 y0 = _mm_min_ps(_mm_min_ps(ya, yb), yc), y1 = _mm_max_ps(_mm_max_ps(ya, yb), yc);
        const __m128 M = _mm_mul_ps(Hundredth, _mm_add_ps(_mm_add_ps(One, _mm_sub_ps(x1, x0)), _mm_sub_ps(y1, y0)));
        const __m128 NegM = _mm_sub_ps(_mm_setzero_ps(), M);
        const __m128 Far = _mm_or_ps(_mm_or_ps(_mm_cmpgt_ps(x0, M), _mm_cmplt_ps(x1, NegM)),
                                     _mm_or_ps(_mm_cmpgt_ps(y0, M), _mm_cmplt_ps(y1, NegM)));
        const __m128 Ord = _mm_and_ps(_mm_and_ps(_mm_cmpord_ps(xa, ya), _mm_cmpord_ps(xb, yb)), _mm_cmpord_ps(xc, yc));
        const int Ordered = _mm_movemask_ps(Ord);
        // Telling empty lanes by the count spares a load of Tri (a cache miss) per lane.
        const int Full = B.NumTris - 4 * g < 4 ? (1 << (B.NumTris - 4 * g)) - 1 : 0xF;
        for (int Left = ~_mm_movemask_ps(_mm_and_ps(Far, Ord)) & Full; Left != 0; Left &= Left - 1) {
            const int k = __builtin_ctz(unsigned(Left));
            Out.Tris[Tris++] = 2 * (4 * g + k) + (Ordered >> k & 1);
        }
    }
    return Tris;
}

// Lanes 0 .. 3 from a, 4 .. 7 from b.
__attribute__((target("avx2"), always_inline)) inline __m256 Two4(const float *a, const float *b) {
    return _mm256_loadu2_m128(b, a);
}

// The same products and sums as cVec3::Dot(q, u), lane by lane.
__attribute__((target("avx2"), always_inline)) inline __m256 Dot8(const __m256 (&q)[3], const __m256 (&u)[3]) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(q[0], u[0]), _mm256_mul_ps(q[1], u[1])),
                         _mm256_mul_ps(q[2], u[2]));
}

// The ray's values of NearTrianglesAvx2, eight lanes wide.
struct NearRay8 {
    __m256 P[3], U[3], W[3], AU[3], AW[3], Abs, Sl, One, Hundredth, MarginScale, Two;
};

// NearLanes of NearTrianglesSse for eight boxes with centres c and half extents h.
__attribute__((target("avx2"), always_inline)) inline int NearLanes8(const NearRay8 &K, const __m256 (&c)[3],
                                                                     const __m256 (&h)[3]) {
    const __m256 q[3] = {_mm256_sub_ps(c[0], K.P[0]), _mm256_sub_ps(c[1], K.P[1]), _mm256_sub_ps(c[2], K.P[2])};
    const __m256 cu = Dot8(q, K.U), cw = Dot8(q, K.W), ru = Dot8(h, K.AU), rw = Dot8(h, K.AW);
    const __m256 M = _mm256_add_ps(
        _mm256_mul_ps(K.MarginScale,
                      _mm256_add_ps(K.One, _mm256_mul_ps(K.Two, _mm256_add_ps(_mm256_add_ps(ru, rw),
                                                                              _mm256_add_ps(K.Sl, K.Sl))))),
        K.Sl);
    return ~_mm256_movemask_ps(
               _mm256_or_ps(_mm256_cmp_ps(_mm256_and_ps(cu, K.Abs), _mm256_add_ps(ru, M), _CMP_GT_OS),
                            _mm256_cmp_ps(_mm256_and_ps(cw, K.Abs), _mm256_add_ps(rw, M), _CMP_GT_OS))) &
           0xFF;
}

// NearTrianglesSse eight lanes at a time (two packs' or two groups' lanes side by side), lane by
// lane the same steps.
__attribute__((target("avx2"))) int NearTrianglesAvx2(const NearRay &R, const VoxelCastCopy &Fc, const CellBlock &B,
                                                      const NearLists &Out) {
    NearRay8 K;
    K.Abs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    for (int ax = 0; ax < 3; ax++) {
        K.P[ax] = _mm256_set1_ps(R.P[ax]);
        K.U[ax] = _mm256_set1_ps(R.U[ax]);
        K.W[ax] = _mm256_set1_ps(R.W[ax]);
        K.AU[ax] = _mm256_and_ps(K.U[ax], K.Abs);
        K.AW[ax] = _mm256_and_ps(K.W[ax], K.Abs);
    }
    K.Sl = _mm256_set1_ps(R.Slack);
    K.One = _mm256_set1_ps(1);
    K.Hundredth = _mm256_set1_ps(0.01f);
    K.MarginScale = _mm256_set1_ps(0.0101f);
    K.Two = _mm256_set1_ps(2);
    const auto Lanes = [](int Count) { return Count < 4 ? (1 << Count) - 1 : 0xF; };
    const SuperPack *Sp = Fc.Supers.ToPtr() + B.FirstSuper;
    const GroupPack *Pk = Fc.Packs.ToPtr() + B.FirstPack;
    const TriGroup *Gs = Fc.Groups.ToPtr() + 4 * B.FirstPack;
    int Packs = 0, Groups = 0, Tris = 0;
    for (int s = 0; 8 * s < B.NumPacks; s++) {
        const SuperPack &S = Sp[s];
        const __m256 c[3] = {_mm256_loadu_ps(S.Cx), _mm256_loadu_ps(S.Cy), _mm256_loadu_ps(S.Cz)};
        const __m256 h[3] = {_mm256_loadu_ps(S.Hx), _mm256_loadu_ps(S.Hy), _mm256_loadu_ps(S.Hz)};
        int Near = NearLanes8(K, c, h);
        if (B.NumPacks - 8 * s < 8) {
            Near &= (1 << (B.NumPacks - 8 * s)) - 1;
        }
        for (; Near != 0; Near &= Near - 1) {
            const int p = 8 * s + __builtin_ctz(unsigned(Near));
            FetchLines(Pk + p);
            Out.Packs[Packs++] = p;
        }
    }
    for (int i = 0; i < Packs; i += 2) {
        // An odd last pack is taken twice, its second lanes off.
        const int pa = Out.Packs[i], pb = Out.Packs[i + 1 < Packs ? i + 1 : i];
        const GroupPack &a = Pk[pa], &b = Pk[pb];
        const __m256 c[3] = {Two4(a.Cx, b.Cx), Two4(a.Cy, b.Cy), Two4(a.Cz, b.Cz)};
        const __m256 h[3] = {Two4(a.Hx, b.Hx), Two4(a.Hy, b.Hy), Two4(a.Hz, b.Hz)};
        int Near = NearLanes8(K, c, h);
        Near &= Lanes(B.NumGroups - 4 * pa) | (i + 1 < Packs ? Lanes(B.NumGroups - 4 * pb) << 4 : 0);
        for (; Near != 0; Near &= Near - 1) {
            const int l = __builtin_ctz(unsigned(Near));
            const int g = 4 * (l < 4 ? pa : pb) + (l & 3);
            FetchLines(Gs + g);
            Out.Groups[Groups++] = g;
        }
    }
    for (int n = 0; n < Groups; n += 2) {
        const int ga = Out.Groups[n], gb = Out.Groups[n + 1 < Groups ? n + 1 : n];
        const TriGroup &a = Gs[ga], &b = Gs[gb];
        // The corners seen across the ray.
        const __m256 qa[3] = {_mm256_sub_ps(Two4(a.A[0], b.A[0]), K.P[0]), _mm256_sub_ps(Two4(a.A[1], b.A[1]), K.P[1]),
                              _mm256_sub_ps(Two4(a.A[2], b.A[2]), K.P[2])};
        const __m256 qb[3] = {_mm256_sub_ps(Two4(a.B[0], b.B[0]), K.P[0]), _mm256_sub_ps(Two4(a.B[1], b.B[1]), K.P[1]),
                              _mm256_sub_ps(Two4(a.B[2], b.B[2]), K.P[2])};
        const __m256 qc[3] = {_mm256_sub_ps(Two4(a.C[0], b.C[0]), K.P[0]), _mm256_sub_ps(Two4(a.C[1], b.C[1]), K.P[1]),
                              _mm256_sub_ps(Two4(a.C[2], b.C[2]), K.P[2])};
        const __m256 xa = Dot8(qa, K.U), ya = Dot8(qa, K.W), xb = Dot8(qb, K.U), yb = Dot8(qb, K.W);
        const __m256 xc = Dot8(qc, K.U), yc = Dot8(qc, K.W);
        const __m256 x0 = _mm256_min_ps(_mm256_min_ps(xa, xb), xc), x1 = _mm256_max_ps(_mm256_max_ps(xa, xb), xc);
        const __m256 y0 = _mm256_min_ps(_mm256_min_ps(ya, yb), yc), y1 = _mm256_max_ps(_mm256_max_ps(ya, yb), yc);
        const __m256 M = _mm256_mul_ps(
            K.Hundredth, _mm256_add_ps(_mm256_add_ps(K.One, _mm256_sub_ps(x1, x0)), _mm256_sub_ps(y1, y0)));
        const __m256 NegM = _mm256_sub_ps(_mm256_setzero_ps(), M);
        const __m256 Far =
            _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(x0, M, _CMP_GT_OS), _mm256_cmp_ps(x1, NegM, _CMP_LT_OS)),
                         _mm256_or_ps(_mm256_cmp_ps(y0, M, _CMP_GT_OS), _mm256_cmp_ps(y1, NegM, _CMP_LT_OS)));
        const __m256 Ord =
            _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(xa, ya, _CMP_ORD_Q), _mm256_cmp_ps(xb, yb, _CMP_ORD_Q)),
                          _mm256_cmp_ps(xc, yc, _CMP_ORD_Q));
        const int Ordered = _mm256_movemask_ps(Ord);
        const int Full = Lanes(B.NumTris - 4 * ga) | (n + 1 < Groups ? Lanes(B.NumTris - 4 * gb) << 4 : 0);
        for (int Left = ~_mm256_movemask_ps(_mm256_and_ps(Far, Ord)) & Full; Left != 0; Left &= Left - 1) {
            const int l = __builtin_ctz(unsigned(Left));
            const int t = 4 * (l < 4 ? ga : gb) + (l & 3);
            Out.Tris[Tris++] = 2 * t + (Ordered >> l & 1);
        }
    }
    return Tris;
}

// The form for this processor, chosen at the first call.
using NearFn = int (*)(const NearRay &, const VoxelCastCopy &, const CellBlock &, const NearLists &);
int NearTrianglesFirstCall(const NearRay &R, const VoxelCastCopy &Fc, const CellBlock &B, const NearLists &Out);
std::atomic<NearFn> NearTrianglesImpl{NearTrianglesFirstCall};

int NearTrianglesFirstCall(const NearRay &R, const VoxelCastCopy &Fc, const CellBlock &B, const NearLists &Out) {
    const NearFn Chosen = comms::CpuHasAvx2() ? NearTrianglesAvx2 : NearTrianglesSse;
    NearTrianglesImpl.store(Chosen, std::memory_order_relaxed);
    return Chosen(R, Fc, B, Out);
}

// CastCell on a copied cell: the near tests above, then the triangles left go through RayTri
// (through TryFace where a corner is seen as NaN). Hits are handed on in face order, so equal
// keys are met in the same order as by CastCell. No hits when memory for the lists ran out.
template <class F>
void CastBlock(const VoxelCastCopy &Fc, const CellBlock &B, VolumeObject &o, const tri_DWORD &Key, const RayAcross &R,
               F &&Hit) {
    if (B.NumPacks == 0 || !NearPacks.Check(B.NumPacks) || !NearGroups.Check(B.NumGroups) ||
        !NearTris.Check(4 * B.NumGroups)) {
        return;
    }
    const cVec3 &P = R.P, &D = R.D, &U = R.U, &W = R.W;
    const int n = NearTrianglesImpl.load(std::memory_order_relaxed)(
        NearRay(R, B), Fc, B, NearLists{NearPacks.ToPtr(), NearGroups.ToPtr(), NearTris.ToPtr()});
    const TriGroup *Gs = Fc.Groups.ToPtr() + 4 * B.FirstPack;
    const int32_t *Tri = Fc.Tri.ToPtr() + 16 * B.FirstPack;
    BlockHits.Clear();
    for (int i = 0; i < n; i++) {
        const int32_t e = NearTris[i], g = e >> 3, k = (e >> 1) & 3;
        const TriGroup &G = Gs[g];
        const cVec3 A(G.A[0][k], G.A[1][k], G.A[2][k]), Bc(G.B[0][k], G.B[1][k], G.B[2][k]),
            C(G.C[0][k], G.C[1][k], G.C[2][k]);
        TriHit h;
        bool Met;
        if ((e & 1) != 0) {
            h.t = RayTri(P, D, A, Bc, C, h.u, h.v);
            Met = h.t != NoHit;
        } else {
            // As CastCell sees them.
            const cVec3 qa = A - P, qb = Bc - P, qc = C - P;
            const float x[3] = {cVec3::Dot(qa, U), cVec3::Dot(qb, U), cVec3::Dot(qc, U)};
            const float y[3] = {cVec3::Dot(qa, W), cVec3::Dot(qb, W), cVec3::Dot(qc, W)};
            Met = TryFace(A, Bc, C, x, y, P, D, h.t, h.u, h.v);
        }
        if (Met) {
            h.Lane = 4 * g + k;
            h.A = A;
            h.B = Bc;
            h.C = C;
            BlockHits.Add(h);
        }
    }
    // Few hits: insertion sort. The triangle numbers lie apart from the corners (a cache miss)
    // and are read only for a cell with several hits.
    TriHit *Hs = BlockHits.ToPtr();
    for (int i = 1; i < BlockHits.Count(); i++) {
        for (int j = i; j > 0 && Tri[Hs[j].Lane] < Tri[Hs[j - 1].Lane]; j--) {
            std::swap(Hs[j], Hs[j - 1]);
        }
    }
    for (int i = 0; i < BlockHits.Count(); i++) {
        const TriHit &h = Hs[i];
        Hit(h.A, h.B, h.C, h.t, h.u, h.v, Corners{nullptr, nullptr, -1, &o, Key, Fc.PickCurrent, Tri + h.Lane});
    }
}

// ---- the box octree as the walks see it: through the hashes, or through a flat copy

struct HashNode {
    int Level;
    tri_DWORD Key;
};

struct HashTree {
    using Node = HashNode;
    VolumeObject &o;
    int Top() const { return o.BoxTree.Levels.Count() - 1; }
    // Each(node, entry parameter) for the top level's boxes the ray meets, in record order;
    // inverted boxes passed over with SkipEmpty.
    template <class F> void ForMetTop(const Slabs &Ray, bool SkipEmpty, F &&Each) const {
        const int Lv = Top();
        ForTopBoxes(o.BoxTree, [&](const tri_DWORD &k, const AABoundBox &b) {
            float t;
            if (!(SkipEmpty && EmptyBox(b)) && Ray.Meets(b, t)) {
                Each(Node{Lv, k}, t);
            }
        });
    }
    // Each(child, entry parameter) for the children whose box the ray meets, x fastest;
    // inverted boxes passed over with SkipEmpty.
    template <class F> void ForMetChildren(const Node &n, const Slabs &Ray, bool SkipEmpty, F &&Each) const {
        const Children Ch(o.BoxTree.Levels[n.Level - 1]->Boxes, n.Key);
        float t;
        for (int c = 0; c < 8; c++) {
            const AABoundBox *b = Ch.Box[c];
            if (b != nullptr && !(SkipEmpty && EmptyBox(*b)) && Ray.Meets(*b, t)) {
                Each(Node{n.Level - 1, Ch.Key[c]}, t);
            }
        }
    }
    Node Through(const Node &n) const { return n; }
    int LevelOf(const Node &n) const { return n.Level; }
    const tri_DWORD &KeyOf(const Node &n) const { return n.Key; }
    template <class F> void Cast(const Node &n, bool PickCurrent, const RayAcross &R, F &&Hit) const {
        CastCell(FindCell(o, n.Key), PickCurrent, R, Hit);
    }
};

// Copies what the walks reach on the way (the copy is only read and extended here).
struct FlatTree {
    using Node = int;
    VoxelCastCopy &Fc;
    VolumeObject &o;
    int Top() const { return Fc.Top; }
    // As HashTree's, eight boxes at a time.
    template <class F> void ForMetTop(const Slabs &Ray, bool SkipEmpty, F &&Each) const {
        ForMetBoxes(Fc.TopBoxes.ToPtr(), 0, Fc.TopCount, Ray, SkipEmpty, Each);
    }
    // Memory running out while copying stops the copy: it is made afresh at the next cast.
    template <class F> void ForMetChildren(Node n, const Slabs &Ray, bool SkipEmpty, F &&Each) const {
        if (Fc.Link[n].First == NotMade && !Expand(Fc, o.BoxTree, n)) {
            Fc.Made = false;
            return;
        }
        const NodeLinks &L = Fc.Link[n];
        ForMetBoxes(Fc.KidBoxes.ToPtr() + L.First4, L.First, L.Kids, Ray, SkipEmpty, Each);
    }
    // The node a chain of sole children with the same box leads to from n (n itself when none):
    // the ray meets each at n's entry, and a front-to-back walk would take them next.
    Node Through(Node n) const {
        while (Fc.Link[n].Sole) {
            n = Fc.Link[n].First;
        }
        return n;
    }
    int LevelOf(Node n) const { return Fc.Link[n].Level; }
    const tri_DWORD &KeyOf(Node n) const { return Fc.Key[n]; }
    // The copy was made for the same choice of mesh (CopyOf).
    template <class F> void Cast(Node n, bool PickCurrent, const RayAcross &R, F &&Hit) const {
        if (const CellBlock *B = BlockOf(Fc, o, n)) {
            CastBlock(Fc, *B, o, Fc.Key[n], R, Hit);
        } else {
            CastCell(FindCell(o, Fc.Key[n]), PickCurrent, R, Hit);
        }
    }
};

// Calls Use(tree) with the object's flat copy, else (memory ran out) with its hashes.
template <class F> void WithTree(VolumeObject &o, bool PickCurrent, F &&Use) {
    if (VoxelCastCopy *Fc = CopyOf(o, PickCurrent)) {
        Use(FlatTree{*Fc, o});
    } else {
        Use(HashTree{o});
    }
}

// Walks the box octree from the top level down along the ray (P, D) and calls OnCell with every
// level-0 node whose box the ray meets and the ray parameter where it enters the box.
// SkipEmpty passes over inverted boxes; a positive MaxDist takes a box below the top level only
// when its entry point lies within it.
template <class Tree, class F>
void WalkBoxTree(const Tree &T, const cVec3 &P, const cVec3 &D, bool SkipEmpty, float MaxDist, F &&OnCell) {
    using N = typename Tree::Node;
    const int Top = T.Top();
    if (Top < 0) {
        return;
    }
    const Slabs Ray(P, D);
    DynArray<N> *Cur = &WalkA<N>, *Next = &WalkB<N>;
    Cur->Clear();
    T.ForMetTop(Ray, SkipEmpty, [&](const N &n, float t) {
        if (Top == 0) {
            OnCell(n, t);
        } else {
            Cur->Add(n);
        }
    });
    for (int k = Top - 1; k >= 0; k--) {
        Next->Clear();
        for (int i = 0; i < Cur->Count(); i++) {
            T.ForMetChildren((*Cur)[i], Ray, SkipEmpty, [&](const N &c, float t) {
                if (MaxDist > 0 && !((D * t).LengthSq() < MaxDist * MaxDist)) {
                    return;
                }
                if (k == 0) {
                    OnCell(c, t);
                } else {
                    Next->Add(c);
                }
            });
        }
        std::swap(Cur, Next);
    }
}

// The nodes a walk met along the ray and has not taken yet, entry parameters falling (the next
// one last). A push that ties with a listed entry (equal, or NaN) or finds no room marks the
// list Tied instead. Entries and nodes lie in separate arrays: a pop reads each back as it was
// stored, so the load takes it straight from the store just made.
template <class N> struct NodesAlong {
    static constexpr int Room = 64;
    float T[Room];
    N Node[Room];
    int Count = 0;
    bool Tied = false;
    void Push(const N &n, float t) {
        if (Tied || Count == Room || std::isnan(t)) {
            Tied = true;
            return;
        }
        int i = Count;
        for (; i > 0 && T[i - 1] < t; i--) {
            T[i] = T[i - 1];
            Node[i] = Node[i - 1];
        }
        if (i > 0 && T[i - 1] == t) {
            Tied = true;
            return;
        }
        T[i] = t;
        Node[i] = n;
        Count++;
    }
};

// The box octree walk of OcScanRayAll (empty boxes passed over) taken nearest box first:
// Cast(node) for each met level-0 node while Worth(entry parameter) holds. Nodes with equal
// entries are taken in the order a binary heap of the met nodes gives them, so a walk that
// meets a tie starts over through that heap, after Reset().
template <class Tree, class W, class C, class R>
void FrontToBack(const Tree &T, const cVec3 &P, const cVec3 &D, W &&Worth, C &&Cast, R &&Reset) {
    using N = typename Tree::Node;
    const int Top = T.Top();
    if (Top < 0) {
        return;
    }
    const Slabs Ray(P, D);
    // Without ties a sorted list takes the nodes in the heap's order.
    NodesAlong<N> L;
    const auto Add = [&](const N &n, float t) { L.Push(n, t); };
    T.ForMetTop(Ray, true, Add);
    while (!L.Tied && L.Count > 0) {
        L.Count--;
        if (!Worth(L.T[L.Count])) {
            return;
        }
        // A sole child with its parent's box is met at the same entry; pushed, it would be
        // the next one taken and found worth it again.
        const N n = T.Through(L.Node[L.Count]);
        if (T.LevelOf(n) == 0) {
            Cast(n);
            continue;
        }
        T.ForMetChildren(n, Ray, true, Add);
    }
    if (!L.Tied) {
        return;
    }
    Reset();
    DynArray<NodeAlong<N>> &H = Heap<N>;
    H.Clear();
    const auto Push = [&](const N &n, float t) {
        if (H.Add({t, n}) >= 0) {
            std::push_heap(H.ToPtr(), H.ToPtr() + H.Count());
        }
    };
    T.ForMetTop(Ray, true, Push);
    while (H.Count() > 0) {
        std::pop_heap(H.ToPtr(), H.ToPtr() + H.Count());
        const NodeAlong<N> n = H[H.Count() - 1];
        H.Del(H.Count() - 1, 1);
        if (!Worth(n.t)) {
            break;
        }
        if (T.LevelOf(n.Node) == 0) {
            Cast(n.Node);
            continue;
        }
        T.ForMetChildren(n.Node, Ray, true, Push);
    }
}

inline bool IsZero(const cVec3 &v) { return v.x == 0 && v.y == 0 && v.z == 0; }

constexpr float Moderate = 1e9f;
inline bool IsModerate(const cVec3 &v) {
    return std::fabs(v.x) <= Moderate && std::fabs(v.y) <= Moderate && std::fabs(v.z) <= Moderate;
}
// Last column (0, 0, 0, 1), so TransformCoordinate divides by nothing.
bool IsModerateAffine(const cMat4 &M) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 3; c++) {
            if (!(std::fabs(M.m[r][c]) <= Moderate)) {
                return false;
            }
        }
    }
    return M.m[0][3] == 0 && M.m[1][3] == 0 && M.m[2][3] == 0 && M.m[3][3] == 1;
}

float ColumnScale(const cMat4 &M) {
    return std::sqrt(M.m[0][0] * M.m[0][0] + M.m[1][0] * M.m[1][0] + M.m[2][0] * M.m[2][0]);
}

// The surface planes around the winning hit of OcScanRayAll (object space of entry e until the
// planes go to world space). WorldHit is the hit, moved onto the mean plane in some modes.
void EstimatePlanes(const VORenderQueue &e, const tri_DWORD &HitCell, const cVec3 &Hit, cVec3 &WorldHit) {
    VolumeObject &o = *e.VObj;
    cVec3 View = cVec3::TransformNormal(cPick_Services::ViewDir(), e.InvTransform);
    View.Normalize();
    const int Mode = VoxToolSettings::CurrentMode;
    const float r = cVoxelPick_Services::NeedRadiusControl() ? cPick_Services::PenRadius() : 10.0f;
    float Rn = r, Re = r;
    if (Mode == 44) {
        Rn = Re = r / 4;
    } else if (Mode == 43) {
        Rn = r * cVoxelPick_Services::NormalsSampling();
        const float p =
            cVoxelPick_Services::AllowRadiusVariation() ? std::max(SurfaceModificator::Pressure, 0.1f) : 1.0f;
        Re = r * p;
    }
    const float s = ColumnScale(e.Transform);
    if (s > 0) {
        Rn /= s;
        Re /= s;
    }
    const float Rg = std::max(Rn, Re);

    // Flood out from the hit cell through cells that share border vertices within Rg.
    const bool PickCurrent = cVoxel_Services::PickCurrentPos();
    InVert.Clear();
    InVertN.Clear();
    VertKind.Clear();
    LockList.Clear();
    Stack.Clear();
    Stack.Add(HitCell);
    if (VolumeCell *c = FindCell(o, HitCell)) {
        c->Flags |= VolumeCell::Locked;
        LockList.Add(c);
    }
    cVec3 N(0, 0, 0);
    while (Stack.Count() > 0) {
        const tri_DWORD k = Stack[Stack.Count() - 1];
        Stack.Del(Stack.Count() - 1, 1);
        CellMesh m;
        if (!ChooseMesh(FindCell(o, k), PickCurrent, m)) {
            continue;
        }
        const int cx = int32_t(k.V1), cy = int32_t(k.V2), cz = int32_t(k.V3);
        for (int i = 0; i < m.Verts->Count(); i++) {
            const MCVertex &v = (*m.Verts)[i];
            const float d2 = (v.Pos - Hit).LengthSq();
            if (!(d2 < Rg * Rg)) {
                continue;
            }
            N += v.Normal;
            VertKind.Add(uint8_t((d2 < Rn * Rn ? 1 : 0) | (d2 < Re * Re ? 2 : 0)));
            InVert.Add(v.Pos);
            InVertN.Add(v.Normal);
            if (v.EdgeCode == 0xFFFF) {
                continue;
            }
            const int g[3] = {v.EdgeCode % 9, (v.EdgeCode / 9) % 9, (v.EdgeCode / 81) % 9};
            for (int a = 0; a < 3; a++) {
                if (g[a] != 0 && g[a] != 8) {
                    continue;
                }
                int n[3] = {cx, cy, cz};
                n[a] += g[a] == 0 ? -1 : 1;
                const tri_DWORD nk = VolumeObject::Key(n[0], n[1], n[2]);
                VolumeCell *c = FindCell(o, nk);
                if (c != nullptr && (c->Flags & VolumeCell::Locked) == 0) {
                    c->Flags |= VolumeCell::Locked;
                    LockList.Add(c);
                    Stack.Add(nk);
                }
            }
        }
    }
    for (int i = 0; i < LockList.Count(); i++) {
        LockList[i]->Flags &= uint8_t(~VolumeCell::Locked);
    }
    LockList.Clear();

    N.Normalize();
    cVec3 Facing(0, 0, 0);
    for (int i = 0; i < InVert.Count(); i++) {
        if ((VertKind[i] & 1) != 0 && cVec3::Dot(InVertN[i], View) >= 0) {
            Facing += InVertN[i];
        }
    }
    if (!IsZero(Facing)) {
        N = cVec3::Normalize(Facing);
    }
    float High = -FLT_MAX, Low = FLT_MAX, MeanSum = 0, X = FLT_MAX;
    int Extent = 0, MeanCount = 0;
    bool HasBack = false;
    for (int i = 0; i < InVert.Count(); i++) {
        const float h = cVec3::Dot(N, InVert[i]);
        const float nn = cVec3::Dot(N, InVertN[i]);
        if ((VertKind[i] & 2) != 0 && nn > 0) {
            High = std::max(High, h);
            Low = std::min(Low, h);
            Extent++;
            if (cVec3::Dot(View, InVertN[i]) >= 0) {
                MeanSum += h;
                MeanCount++;
            }
        }
        if (nn < 0) {
            X = std::min(X, h);
            HasBack = true;
        }
    }
    if (Extent == 0) {
        if (HasBack) {
            High = Low = X;
        } else {
            cVec3 Ln = cVec3::TransformNormal(cPick_Services::GetLastNormal(), e.InvTransform);
            Ln.Normalize();
            High = Low = cVec3::Dot(Hit, Ln);
        }
    }
    // With no vertex facing both the plane normal and the viewer the mean plane runs through
    // the hit.
    const float Mean = MeanCount > 0 ? MeanSum / float(MeanCount) : cVec3::Dot(N, Hit);

    VolumeObject *Cur = CurVObj != nullptr ? CurVObj : &o;
    const cVec3 K = cVec3::TransformCoordinate(WorldHit, CurVObj != nullptr ? CurVObj->InvTransform : e.InvTransform);
    const auto ToWorld = [&](float H) {
        return cVec3::TransformCoordinate(K + N * (H - cVec3::Dot(N, K)), e.Transform);
    };
    cVec3 n = cVec3::TransformNormal(-N, e.Transform);
    n.Normalize();
    const cVec3 OldNormal = cPick_Services::GetLastNormal();
    SurfaceModificator::PrevN = OldNormal;
    Cur->SurfPlaneHigh = -cVec3::Dot(n, ToWorld(High));
    Cur->SurfPlaneLow = -cVec3::Dot(n, ToWorld(Low));
    Cur->SurfPlaneMean = -cVec3::Dot(n, ToWorld(Mean));
    Cur->SurfPlaneHit = -cVec3::Dot(n, WorldHit);
    if (!(cPick_Services::PenPressureType() == 6 && cVoxel_Services::KeyDown(1))) {
        cPick_Services::SetLastNormal(n);
    }
    if ((Mode >= 53 && Mode <= 58) || Mode == 44) {
        WorldHit += n * (-Cur->SurfPlaneMean - cVec3::Dot(n, WorldHit));
    }
}
} // namespace

bool VolumeObject::OcScanRayAll(cVec3 &pos, cVec3 dir, float, bool noPlane, float maxKey, VolumeObject **outObject,
                                bool absDist) {
    DynArray<VORenderQueue> &L = VORenderQueue::LastVisTree;
    L.Clear();
    cVoxelPick_Services::FillVisList(L);
    const bool PickCurrent = cVoxel_Services::PickCurrentPos();
    float Best = NoHit;
    int BestEntry = -1;
    cVec3 BestWorld(0, 0, 0), BestLocal(0, 0, 0);
    tri_DWORD BestCell = {0, 0, 0};
    for (int e = 0; e < L.Count(); e++) {
        VolumeObject *o = L[e].VObj;
        if (o == nullptr) {
            continue;
        }
        const cVec3 P = cVec3::TransformCoordinate(pos, L[e].InvTransform);
        cVec3 D = cVec3::TransformNormal(dir, L[e].InvTransform);
        D.Normalize();
        // With an affine transform and every input within Moderate, a key is finite and well
        // below NoHit (at most about 1e37), so before a hit every box is worth taking.
        const bool Tame = IsModerateAffine(L[e].Transform) && IsModerate(P) && IsModerate(D) && IsModerate(dir);
        float ObjBest = NoHit;
        cVec3 ObjWorld(0, 0, 0), ObjLocal(0, 0, 0);
        tri_DWORD ObjCell = {0, 0, 0};
        const RayAcross R(P, D);
        WithTree(*o, PickCurrent, [&](const auto &T) {
            using N = typename std::decay_t<decltype(T)>::Node;
            const auto Cast = [&](const N &n) {
                T.Cast(n, PickCurrent, R,
                       [&](const cVec3 &A, const cVec3 &B, const cVec3 &C, float t, float u, float v, const Corners &) {
                           if (!absDist && t < 0) {
                               return;
                           }
                           const cVec3 h = A + (B - A) * u + (C - A) * v;
                           const cVec3 w = cVec3::TransformCoordinate(h, L[e].Transform);
                           const float Key = absDist ? std::fabs(cVec3::Dot(w - pos, dir)) : cVec3::Dot(dir, w);
                           if (Key < ObjBest) {
                               ObjBest = Key;
                               ObjWorld = w;
                               ObjLocal = h;
                               ObjCell = T.KeyOf(n);
                           }
                       });
            };
            if (absDist) {
                WalkBoxTree(T, P, D, true, 0, [&](const N &n, float) { Cast(n); });
            } else {
                // The key grows along the ray: nodes taken front to back stop as soon as a box
                // begins beyond the best hit (a small margin for the edge band of RayTri).
                FrontToBack(
                    T, P, D,
                    [&](float t) {
                        if (Tame && std::fabs(t) <= Moderate && std::min(Best, ObjBest) == NoHit) {
                            return true; // the key is finite, below NoHit
                        }
                        const cVec3 w = cVec3::TransformCoordinate(P + D * (t - 0.01f), L[e].Transform);
                        return cVec3::Dot(dir, w) < std::min(Best, ObjBest);
                    },
                    Cast,
                    [&] {
                        ObjBest = NoHit;
                        ObjWorld = ObjLocal = cVec3(0, 0, 0);
                        ObjCell = {0, 0, 0};
                    });
            }
        });
        if (ObjBest < Best) {
            Best = ObjBest;
            BestEntry = e;
            BestWorld = ObjWorld;
            BestLocal = ObjLocal;
            BestCell = ObjCell;
            cVoxelPick_Services::SetLastPickBranch(L[e].Branch);
        }
    }
    if (BestEntry < 0) {
        return false;
    }
    pos = BestWorld;
    if (!(maxKey > Best)) {
        return false;
    }
    if (!noPlane) {
        VolumeObject *o = L[BestEntry].VObj;
        if (outObject != nullptr) {
            *outObject = o;
        }
        cVoxelPick_Services::SetLastPickObjID(int(o->ObjectId));
        EstimatePlanes(L[BestEntry], BestCell, BestLocal, pos);
    }
    return true;
}

bool VolumeObject::OcScanRay(cVec3 &pos, cVec3 dir, float, bool noPlane) {
    const bool PickCurrent = cVoxel_Services::PickCurrentPos();
    const cVec3 P = pos;
    float Best = NoHit;
    cVec3 Hit;
    tri_DWORD HitCell = {0, 0, 0};
    bool Found = false;
    const RayAcross Ray(P, dir);
    WithTree(*this, PickCurrent, [&](const auto &T) {
        WalkBoxTree(T, P, dir, false, 0, [&](const auto &n, float) {
            T.Cast(n, PickCurrent, Ray,
                   [&](const cVec3 &A, const cVec3 &B, const cVec3 &C, float, float u, float v, const Corners &) {
                       const cVec3 h = A + (B - A) * u + (C - A) * v;
                       const float Key = cVec3::Dot(h, dir);
                       if (!Found || Key < Best) {
                           Found = true;
                           Best = Key;
                           Hit = h;
                           HitCell = T.KeyOf(n);
                       }
                   });
        });
    });
    if (!Found) {
        return false;
    }
    pos = Hit;
    if (noPlane) {
        return true;
    }
    const cVec3 View = TransformNrmInv(cPick_Services::ViewDir());
    const float R = cPick_Services::PenRadius() / Scale;
    // A zero scale or a huge pen gives an endless reach: keep the cell count an int.
    constexpr double MaxReach = 256;
    const double Reach = std::trunc(double(R) / double(CellSize) + 1);
    const int c = std::isfinite(Reach) && Reach < MaxReach ? int(Reach) : int(MaxReach);
    InVert2.Clear();
    InVertN2.Clear();
    cVec3 N(0, 0, 0);
    const int hx = int32_t(HitCell.V1), hy = int32_t(HitCell.V2), hz = int32_t(HitCell.V3);
    for (int k = -c; k <= c; k++) {
        for (int j = -c; j <= c; j++) {
            for (int i = -c; i <= c; i++) {
                if (i * i + j * j + k * k > (c + 1) * c) {
                    continue;
                }
                CellMesh m;
                if (!ChooseMesh(FindCell(*this, Key(hx + i, hy + j, hz + k)), PickCurrent, m)) {
                    continue;
                }
                for (int n = 0; n < m.Verts->Count(); n++) {
                    const MCVertex &v = (*m.Verts)[n];
                    const float d2 = (v.Pos - Hit).LengthSq();
                    if (!(d2 < R * R)) {
                        continue;
                    }
                    InVert2.Add(v.Pos);
                    InVertN2.Add(v.Normal);
                    if (cVec3::Dot(v.Normal, View) > 0) {
                        N += v.Normal * (1 - d2 / (R * R));
                    }
                }
            }
        }
    }
    N.Normalize();
    float X = FLT_MAX;
    bool HasBack = false;
    for (int i = 0; i < InVert2.Count(); i++) {
        if (cVec3::Dot(N, InVertN2[i]) < 0) {
            X = std::min(X, cVec3::Dot(N, InVert2[i]));
            HasBack = true;
        }
    }
    float High = -FLT_MAX, Low = FLT_MAX;
    bool Any = false;
    for (int i = 0; i < InVert2.Count(); i++) {
        const float h = cVec3::Dot(N, InVert2[i]);
        if (cVec3::Dot(N, InVertN2[i]) > 0 && h < X) {
            High = std::max(High, h);
            Low = std::min(Low, h);
            Any = true;
        }
    }
    if (!Any) {
        High = Low = HasBack ? X : cVec3::Dot(Hit, TransformNrmInv(cPick_Services::GetLastNormal()));
    }
    const cVec3 PH = TransformPt(N * High), PL = TransformPt(N * Low);
    pos = TransformPt(Hit);
    cVec3 n = TransformVec(-N);
    n.Normalize();
    SurfaceModificator::PrevN = cPick_Services::GetLastNormal();
    SurfPlaneHigh = -cVec3::Dot(n, PH);
    SurfPlaneLow = -cVec3::Dot(n, PL);
    cPick_Services::SetLastNormal(n);
    vo_LastLocalNormal = (CurVObj != nullptr ? CurVObj : this)->TransformNrmInv(n);
    return true;
}

bool VolumeObject::ScanCellsPoly(cVec3 &pos, cVec3 &normal, cVec3 dir, float maxDist) {
    float Best = maxDist;
    cVec3 BestP(0, 0, 0);
    const cVec3 P = pos;
    const bool PickCurrent = cVoxel_Services::PickCurrentPos();
    const RayAcross R(P, dir);
    WithTree(*this, PickCurrent, [&](const auto &T) {
        WalkBoxTree(T, P, dir, false, maxDist, [&](const auto &n, float) {
            T.Cast(n, PickCurrent, R,
                   [&](const cVec3 &A, const cVec3 &B, const cVec3 &C, float, float u, float v, const Corners &K) {
                       // Only triangles wound towards the direction count.
                       if (cVec3::Dot(cVec3::Cross(B - A, C - A), dir) <= 0) {
                           return;
                       }
                       const cVec3 h = A + (B - A) * u + (C - A) * v;
                       const float Key = cVec3::Dot(h, dir);
                       if (Key < Best) {
                           normal = cVec3::Normalize(K[0].Normal + (K[1].Normal - K[0].Normal) * u +
                                                     (K[2].Normal - K[0].Normal) * v);
                           Best = Key;
                           BestP = h;
                       }
                   });
        });
    });
    pos = BestP;
    return maxDist > Best;
}

namespace {
// The node of a visible entry; null when none shows Node.
const VORenderQueue *EntryOfNode(const VoxTreeBranch *Node) {
    DynArray<VORenderQueue> &L = VORenderQueue::LastVisTree;
    for (int i = 0; i < L.Count(); i++) {
        if (Node != nullptr && L[i].Branch == Node) {
            return &L[i];
        }
    }
    return nullptr;
}

// The pick ray under the cursor, with a unit direction.
void PickRay(float x, float y, cVec3 &O, cVec3 &D) {
    cPick_Services::GetPickRay(cVec2(x, y), O, D);
    D.Normalize();
}
} // namespace

bool VolumeObject::Pick(cVec3 &v) {
    using S = cVoxelPick_Services;
    const float Mx = v.x, My = v.y;
    const int Mode = VoxToolSettings::CurrentMode;
    const bool Active = cVoxel_Services::ToolActive();
    const bool LeftOnEntry = cVoxel_Services::KeyDown(1);
    const bool Navigating = S::Navigating();
    SurfacePick &Rec = PMS.LastPick;
    const bool SelectOnPick = cVoxel_Services::KeyDown(72) || (LeftOnEntry && Mode == 15);
    const cVec3 ViewDir = cPick_Services::ViewDir();
    const float Depth = Rec.Hit ? cVec3::Dot(ViewDir, Rec.Point) : FLT_MAX;
    cVec3 O, D;
    PickRay(Mx, My, O, D);
    seg1.SetFromRay(O, D, 0.001f);

    // A held button drags the point over the view plane through the last surface point.
    if (Active && S::AllowDrag() && LeftOnEntry && !Navigating) {
        Rec.Hit = false;
        Rec.Face = -1;
        if (!vo_DragEnabled) {
            return false;
        }
        PickRay(Mx, My, O, D);
        const float Den = cVec3::Dot(D, ViewDir);
        if (Den == 0) {
            return false;
        }
        const cVec3 X = O + D * (cVec3::Dot(vo_StartDragPoint - O, ViewDir) / Den);
        Rec.Point = X;
        Rec.Hit = true;
        Rec.Face = -1;
        v = X;
        if (S::CtrlHeld() == S::InvertAtoolAction(Mode)) {
            return true;
        }
        const cVec3 d = X - vo_StartDragPoint;
        const cVec3 Ln = cPick_Services::GetLastNormal();
        const float Side = cVec3::Dot(cVec3::Normalize(d), Ln);
        if (Side != 0) {
            const cVec3 P = vo_StartDragPoint + Ln * ((Side > 0 ? 1.0f : -1.0f) * d.Length());
            Rec.Point = P;
            v = P;
        }
        return true;
    }

    PMS.PickMissed = true;
    cVec3 P = O;
    VolumeObject *HitObject = nullptr;
    bool Hit = false;
    if (!(Mode == 8 && S::ContinueFromFirstPoint() && LeftOnEntry && Active)) {
        Hit = OcScanRayAll(P, D, 100000, false, Depth, &HitObject, false);
    }
    if (Hit) {
        if (SelectOnPick && HitObject != nullptr) {
            VoxTreeBranch *Branch = S::GetLastPickBranch();
            if (EntryOfNode(Branch) != nullptr) {
                SetCur(Branch);
                S::SetLastPickBranch(nullptr);
                RenderStamp++;
            }
        }
        PMS.PickMissed = false;
        Rec.Hit = true;
        Rec.Face = -1;
        if (Active) {
            if (Mode == 11 || Mode == 43 || Mode == 44) {
                // Between the low plane (no pressure) and the mean plane (full pressure).
                const float Shift =
                    (SurfPlaneMean - SurfPlaneLow) * SurfaceModificator::Pressure + SurfPlaneLow - SurfPlaneHit;
                P -= cPick_Services::GetLastNormal() * Shift;
            }
            vo_DragEnabled = true;
            vo_StartDragPoint = P;
            if (!Navigating) {
                if (S::DrawOnPlane() && cVoxel_Services::KeyDown(2) && !LeftOnEntry) {
                    vo_FirstPick = P;
                    bool Move = true;
                    switch (S::WhatToDoWithRMB()) {
                    case 0:
                        vo_FirstDir = ViewDir;
                        break;
                    case 1:
                        break;
                    case 2:
                        vo_FirstDir = -cPick_Services::GetLastNormal();
                        break;
                    case 3:
                        vo_FirstDir = GetInterpNormalSmThrough(P, 1);
                        break;
                    default:
                        Move = false;
                    }
                    if (Move) {
                        vo_FirstPick += vo_FirstDir * S::AutoMoveForward();
                    }
                } else if (!S::DrawOnPlane() && !cVoxel_Services::KeyDown(1)) {
                    vo_FirstPick = P;
                }
            }
            S::ProcessTablet();
            S::ProcessPressure();
        }
        Rec.Point = P;
        if (Active && (Mode == 8 || Mode == 42)) {
            vo_FirstPick = P;
        }
        v = P;
    }

    BaseClass::InvisibleMode = true;
    DynArray<VORenderQueue> &L = VORenderQueue::LastVisTree;
    for (int i = 0; i < L.Count(); i++) {
        if (L[i].VObj == CurVObj && (L[i].Branch == nullptr || !L[i].Branch->Instance)) {
            BaseClass::InvisibleMode = false;
        }
        S::SetNodeMirrored(L[i].Branch, CheckInv(L[i].Transform));
    }

    if (!Active) {
        return false;
    }
    cVec3 Sp, Sn;
    if ((Mode == 8 || Mode == 42) && !Rec.Hit && S::PBGPick(Mx, My, Sp, Sn)) {
        Rec.Point = Sp;
        Rec.Hit = true;
        Rec.Face = -1;
        v = Sp;
        return true;
    }
    if (S::DrawOnPlane() && !cPick_Services::ShiftHeld() && S::WhatToDoWithRMB() != 4 && !Navigating &&
        S::PBGPointIndex() == -1 && S::PickingStage() == -1 && GlobalPickAcceptor == nullptr &&
        S::PBGPick(Mx, My, Sp, Sn)) {
        Rec.Point = Sp;
        Rec.Hit = true;
        Rec.Face = -1;
        v = Sp;
        cPick_Services::SetLastNormal(-Sn);
        SurfaceModificator::PrevN = -Sn;
        vo_LastLocalNormal = -Sn;
        if (S::PolyBasePoints() > 0) {
            vo_FirstDir = Sn;
        }
        return true;
    }
    return false;
}

namespace {
// The nearest point of the voxel surfaces drawn last frame to P (world), when nearer than
// Best: each object's display triangles in its own space, cells whose box lies farther than the
// best so far skipped.
bool ClosestOnVoxels(const cVec3 &P, float &Best, cVec3 &BestPoint) {
    bool Found = false;
    for (int i = 0; i < VORenderQueue::LastVisTree.Count(); i++) {
        const VORenderQueue &q = VORenderQueue::LastVisTree[i];
        VolumeObject *o = q.VObj;
        if (o == nullptr) {
            continue;
        }
        cVec3 Lp = P;
        q.TransformPtInv(Lp);
        float Local = Best;
        if (Local < FLT_MAX) {
            q.TransformScalarInv(Local);
        }
        hash_context c;
        while (VolumeCell **Cell = o->Cells.next(c)) {
            const VolumeCellAttrib *a = *Cell != nullptr ? (*Cell)->Attrib : nullptr;
            if (a == nullptr || a->Faces.Count() < 3) {
                continue;
            }
            const cVec3 Mid = (a->Box.Min + a->Box.Max) * 0.5f;
            if (!((Lp - Mid).Length() - (a->Box.Max - a->Box.Min).Length() * 0.5f < Local)) {
                continue;
            }
            const int NV = a->Verts.Count();
            for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
                const int i0 = a->Faces[f], i1 = a->Faces[f + 1], i2 = a->Faces[f + 2];
                if (i0 >= NV || i1 >= NV || i2 >= NV) {
                    continue;
                }
                const cVec3 n = GetNearestPointToTriangle(Lp, a->Verts[i0].Pos, a->Verts[i1].Pos, a->Verts[i2].Pos);
                const float d = (n - Lp).Length();
                float World = d;
                q.TransformScalar(World);
                if (World < Best) {
                    Best = World;
                    Local = d;
                    BestPoint = n;
                    q.TransformPt(BestPoint);
                    Found = true;
                }
            }
        }
    }
    return Found;
}
} // namespace

void VoxelPick_InstallHooks() {
    cPick_Services::ClosestOnVoxels = ClosestOnVoxels;
    cPick_Services::OcScanRayAll = [](cVec3 &P, const cVec3 &Dir, float Distance) {
        return VolumeObject::OcScanRayAll(P, Dir, Distance, true, FLT_MAX, nullptr, true);
    };
}
