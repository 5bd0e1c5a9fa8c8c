// Ray casts against the cells' display meshes through the box octree, the surface planes
// estimated around a hit, and the voxel tool's pick.
#include "app/MC/VORenderQueue.h"
#include "app/MC/VolumeObject.h"
#include "app/MC/VoxelPickServices.h"
#include "app/MC/VoxelServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RayQueries.h"
#include "app/reflection/BaseClass.h"
#include "comms/core/cSeg.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

using comms::cMat4;
using comms::cVec2;
using comms::cVec3;

namespace {
constexpr float NoHit = FLT_MAX;

// Working lists of the casts, emptied at each use (main thread only).
DynArray<tri_DWORD> WalkA, WalkB, Stack;
DynArray<VolumeCell *> LockList;
DynArray<cVec3> InVert, InVertN, InVert2, InVertN2;
DynArray<uint8_t> VertKind; // bit 0: normal vertex, bit 1: extent vertex
comms::cSeg seg1;
struct NodeAlong {
    float t;
    int Level;
    tri_DWORD Key;
    bool operator<(const NodeAlong &o) const { return t > o.t; } // a min-heap on t
};
DynArray<NodeAlong> Heap;
// Cell vertices seen along the ray, and their side marks.
DynArray<float> AcrossX, AcrossY;
DynArray<uint8_t> Side;

struct CellMesh {
    const DynArray<MCVertex> *Verts;
    const DynArray<uint16_t> *Faces;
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

// The line through P along D against boxes, as cBounds::RayIntersection answers it (t is the
// entry parameter, 0 from inside, negative for a box behind), with the reciprocals kept. The
// three axes are taken side by side; the entry and exit are then gathered axis by axis in the
// order of the plain loop, so t is the same to the bit.
struct Slabs {
    __m128 P4, Inv4, Flat4;
    int FlatBits = 0;
    Slabs(const cVec3 &p, const cVec3 &d) {
        float Inv[4] = {0, 0, 0, 0};
        for (int a = 0; a < 3; a++) {
            if (d[a] == 0) {
                FlatBits |= 1 << a;
            } else {
                Inv[a] = 1 / d[a];
            }
        }
        P4 = _mm_setr_ps(p.x, p.y, p.z, 0);
        Inv4 = _mm_loadu_ps(Inv);
        Flat4 = _mm_castsi128_ps(_mm_setr_epi32(-(FlatBits & 1), -((FlatBits >> 1) & 1), -((FlatBits >> 2) & 1), 0));
    }
    bool Meets(const AABoundBox &b, float &t) const {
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
};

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

// Walks the box octree from the top level down along the ray (P, D) and calls OnCell with the
// key of every level-0 box the ray meets and the ray parameter where it enters the box. SkipEmpty passes over inverted boxes; a positive
// MaxDist takes a box below the top level only when its entry point lies within it.
template <class F>
void WalkBoxTree(VolumeObject &o, const cVec3 &P, const cVec3 &D, bool SkipEmpty, float MaxDist, F &&OnCell) {
    ABOcTree &T = o.BoxTree;
    const int Top = T.Levels.Count() - 1;
    if (Top < 0) {
        return;
    }
    float t = 0;
    const Slabs Ray(P, D);
    const auto Meets = [&](const AABoundBox &b, bool Top) {
        if (SkipEmpty && EmptyBox(b)) {
            return false;
        }
        if (!Ray.Meets(b, t)) {
            return false;
        }
        return Top || MaxDist <= 0 || (D * t).LengthSq() < MaxDist * MaxDist;
    };
    DynArray<tri_DWORD> *Cur = &WalkA, *Next = &WalkB;
    Cur->Clear();
    auto &TopBoxes = T.Levels[Top]->Boxes;
    hash_context c;
    // The scan stops at the last element rather than at the end of its 512-record block.
    for (int Left = TopBoxes.elem_count(); Left > 0; Left--) {
        auto *r = TopBoxes.next_key(c);
        if (r == nullptr) {
            break;
        }
        if (Meets(r->value, true)) {
            if (Top == 0) {
                OnCell(r->key, t);
            } else {
                Cur->Add(r->key);
            }
        }
    }
    for (int k = Top - 1; k >= 0; k--) {
        Next->Clear();
        auto &Boxes = T.Levels[k]->Boxes;
        for (int n = 0; n < Cur->Count(); n++) {
            const Children Ch(Boxes, (*Cur)[n]);
            for (int c = 0; c < 8; c++) {
                if (Ch.Box[c] == nullptr || !Meets(*Ch.Box[c], false)) {
                    continue;
                }
                if (k == 0) {
                    OnCell(Ch.Key[c], t);
                } else {
                    Next->Add(Ch.Key[c]);
                }
            }
        }
        std::swap(Cur, Next);
    }
}

// The box octree walk of OcScanRayAll (empty boxes passed over) taken nearest box first:
// Cast(key) for each met level-0 box while Worth(entry parameter) holds.
template <class W, class C> void FrontToBack(VolumeObject &o, const cVec3 &P, const cVec3 &D, W &&Worth, C &&Cast) {
    ABOcTree &T = o.BoxTree;
    const int Top = T.Levels.Count() - 1;
    if (Top < 0) {
        return;
    }
    const Slabs Ray(P, D);
    float t;
    Heap.Clear();
    const auto Push = [&](int Level, const tri_DWORD &Key) {
        if (Heap.Add({t, Level, Key}) >= 0) {
            std::push_heap(Heap.ToPtr(), Heap.ToPtr() + Heap.Count());
        }
    };
    auto &TopBoxes = T.Levels[Top]->Boxes;
    hash_context c;
    for (int Left = TopBoxes.elem_count(); Left > 0; Left--) {
        auto *r = TopBoxes.next_key(c);
        if (r == nullptr) {
            break;
        }
        if (!EmptyBox(r->value) && Ray.Meets(r->value, t)) {
            Push(Top, r->key);
        }
    }
    while (Heap.Count() > 0) {
        std::pop_heap(Heap.ToPtr(), Heap.ToPtr() + Heap.Count());
        const NodeAlong n = Heap[Heap.Count() - 1];
        Heap.Del(Heap.Count() - 1, 1);
        if (!Worth(n.t)) {
            break;
        }
        if (n.Level == 0) {
            Cast(n.Key);
            continue;
        }
        const Children Ch(T.Levels[n.Level - 1]->Boxes, n.Key);
        for (int c = 0; c < 8; c++) {
            const AABoundBox *b = Ch.Box[c];
            if (b != nullptr && !EmptyBox(*b) && Ray.Meets(*b, t)) {
                Push(n.Level - 1, Ch.Key[c]);
            }
        }
    }
}

VolumeCell *FindCell(VolumeObject &o, const tri_DWORD &k) {
    VolumeCell **c = o.Cells.get(k);
    return c != nullptr ? *c : nullptr;
}

// Calls Hit(A, B, C, t, u, v) for every triangle of the cell's chosen mesh that the ray meets,
// in front or behind. Triangles whose corners all lie well to one side of the ray, seen along
// it, are passed over before the exact test (the margin is far wider than RayTri's edge band).
// The corners are seen four at a time; a corner also gets a side mark when it lies beyond the
// widest margin any triangle of the cell can have, so a triangle with all three corners marked
// on one side is passed over without computing its own margin (it would fail that test too).
template <class F> void CastCell(VolumeCell *Cell, bool PickCurrent, const cVec3 &P, const cVec3 &D, F &&Hit) {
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
    cVec3 U = cVec3::Cross(D, std::fabs(D.x) < 0.6f ? cVec3(1, 0, 0) : cVec3(0, 1, 0));
    U.Normalize();
    const cVec3 W = cVec3::Cross(D, U);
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
        const float x0 = std::min({X[a], X[b], X[c]}), x1 = std::max({X[a], X[b], X[c]});
        const float y0 = std::min({Y[a], Y[b], Y[c]}), y1 = std::max({Y[a], Y[b], Y[c]});
        const float Margin = 0.01f * (1 + (x1 - x0) + (y1 - y0));
        if (x0 > Margin || x1 < -Margin || y0 > Margin || y1 < -Margin) {
            continue;
        }
        const MCVertex &A = V[a], &B = V[b], &C = V[c];
        float u, v;
        const float t = RayTri(P, D, A.Pos, B.Pos, C.Pos, u, v);
        if (t != NoHit) {
            Hit(A, B, C, t, u, v);
        }
    }
}

inline bool IsZero(const cVec3 &v) { return v.x == 0 && v.y == 0 && v.z == 0; }

float ColumnScale(const cMat4 &M) {
    return std::sqrt(M.m[0][0] * M.m[0][0] + M.m[1][0] * M.m[1][0] + M.m[2][0] * M.m[2][0]);
}

// The surface planes around the winning hit of OcScanRayAll (object space of entry e until the
// planes go to world space). WorldHit is the hit, moved onto the mean plane in some modes.
void EstimatePlanes(const VORenderQueue &e, const tri_DWORD &HitCell, const cVec3 &Hit, cVec3 &WorldHit) {
    VolumeObject &o = *e.Object;
    cVec3 View = cVec3::TransformNormal(cPick_Services::ViewDir(), e.WorldToObj);
    View.Normalize();
    const int Mode = cVoxel_Services::CurrentMode();
    const float r = cVoxelPick_Services::NeedRadiusControl() ? cPick_Services::PenRadius() : 10.0f;
    float Rn = r, Re = r;
    if (Mode == 44) {
        Rn = Re = r / 4;
    } else if (Mode == 43) {
        Rn = r * cVoxelPick_Services::NormalsSampling();
        const float p =
            cVoxelPick_Services::AllowRadiusVariation() ? std::max(cVoxelPick_Services::Pressure(), 0.1f) : 1.0f;
        Re = r * p;
    }
    const float s = ColumnScale(e.ObjToWorld);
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
            cVec3 Ln = cVec3::TransformNormal(cPick_Services::GetLastNormal(), e.WorldToObj);
            Ln.Normalize();
            High = Low = cVec3::Dot(Hit, Ln);
        }
    }
    // With no vertex facing both the plane normal and the viewer the mean plane runs through
    // the hit.
    const float Mean = MeanCount > 0 ? MeanSum / float(MeanCount) : cVec3::Dot(N, Hit);

    VolumeObject *Cur = CurVObj != nullptr ? CurVObj : &o;
    const cVec3 K = cVec3::TransformCoordinate(WorldHit, CurVObj != nullptr ? CurVObj->InvTransform : e.WorldToObj);
    const auto ToWorld = [&](float H) {
        return cVec3::TransformCoordinate(K + N * (H - cVec3::Dot(N, K)), e.ObjToWorld);
    };
    cVec3 n = cVec3::TransformNormal(-N, e.ObjToWorld);
    n.Normalize();
    const cVec3 OldNormal = cPick_Services::GetLastNormal();
    cVoxelPick_Services::SetPrevN(OldNormal);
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
        VolumeObject *o = L[e].Object;
        if (o == nullptr) {
            continue;
        }
        const cVec3 P = cVec3::TransformCoordinate(pos, L[e].WorldToObj);
        cVec3 D = cVec3::TransformNormal(dir, L[e].WorldToObj);
        D.Normalize();
        float ObjBest = NoHit;
        cVec3 ObjWorld(0, 0, 0), ObjLocal(0, 0, 0);
        tri_DWORD ObjCell = {0, 0, 0};
        const auto Cast = [&](const tri_DWORD &k) {
            CastCell(FindCell(*o, k), PickCurrent, P, D,
                     [&](const MCVertex &A, const MCVertex &B, const MCVertex &C, float t, float u, float v) {
                         if (!absDist && t < 0) {
                             return;
                         }
                         const cVec3 h = A.Pos + (B.Pos - A.Pos) * u + (C.Pos - A.Pos) * v;
                         const cVec3 w = cVec3::TransformCoordinate(h, L[e].ObjToWorld);
                         const float Key = absDist ? std::fabs(cVec3::Dot(w - pos, dir)) : cVec3::Dot(dir, w);
                         if (Key < ObjBest) {
                             ObjBest = Key;
                             ObjWorld = w;
                             ObjLocal = h;
                             ObjCell = k;
                         }
                     });
        };
        if (absDist) {
            WalkBoxTree(*o, P, D, true, 0, [&](const tri_DWORD &k, float) { Cast(k); });
        } else {
            // The key grows along the ray: nodes taken front to back stop as soon as a box
            // begins beyond the best hit (a small margin for the edge band of RayTri).
            FrontToBack(*o, P, D, [&](float t) {
                const cVec3 w = cVec3::TransformCoordinate(P + D * (t - 0.01f), L[e].ObjToWorld);
                return cVec3::Dot(dir, w) < std::min(Best, ObjBest);
            }, Cast);
        }
        if (ObjBest < Best) {
            Best = ObjBest;
            BestEntry = e;
            BestWorld = ObjWorld;
            BestLocal = ObjLocal;
            BestCell = ObjCell;
            cVoxelPick_Services::SetLastPickBranch(L[e].Node);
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
        VolumeObject *o = L[BestEntry].Object;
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
    WalkBoxTree(*this, P, dir, false, 0, [&](const tri_DWORD &k, float) {
        CastCell(FindCell(*this, k), PickCurrent, P, dir,
                 [&](const MCVertex &A, const MCVertex &B, const MCVertex &C, float, float u, float v) {
                     const cVec3 h = A.Pos + (B.Pos - A.Pos) * u + (C.Pos - A.Pos) * v;
                     const float Key = cVec3::Dot(h, dir);
                     if (!Found || Key < Best) {
                         Found = true;
                         Best = Key;
                         Hit = h;
                         HitCell = k;
                     }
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
    cVoxelPick_Services::SetPrevN(cPick_Services::GetLastNormal());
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
    WalkBoxTree(*this, P, dir, false, maxDist, [&](const tri_DWORD &k, float) {
        CastCell(FindCell(*this, k), PickCurrent, P, dir,
                 [&](const MCVertex &A, const MCVertex &B, const MCVertex &C, float, float u, float v) {
                     // Only triangles wound towards the direction count.
                     if (cVec3::Dot(cVec3::Cross(B.Pos - A.Pos, C.Pos - A.Pos), dir) <= 0) {
                         return;
                     }
                     const cVec3 h = A.Pos + (B.Pos - A.Pos) * u + (C.Pos - A.Pos) * v;
                     const float Key = cVec3::Dot(h, dir);
                     if (Key < Best) {
                         normal = cVec3::Normalize(A.Normal + (B.Normal - A.Normal) * u + (C.Normal - A.Normal) * v);
                         Best = Key;
                         BestP = h;
                     }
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
        if (Node != nullptr && L[i].Node == Node) {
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
    const int Mode = cVoxel_Services::CurrentMode();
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
                const float Shift = (SurfPlaneMean - SurfPlaneLow) * S::Pressure() + SurfPlaneLow - SurfPlaneHit;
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
        if (L[i].Object == CurVObj && !cVoxel_Services::NodeIsInstance(L[i].Node)) {
            BaseClass::InvisibleMode = false;
        }
        S::SetNodeMirrored(L[i].Node, CheckInv(L[i].ObjToWorld));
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
        S::PBGPointIndex() == -1 && S::PickingStage() == -1 && !S::PickAcceptorWaiting() && S::PBGPick(Mx, My, Sp, Sn)) {
        Rec.Point = Sp;
        Rec.Hit = true;
        Rec.Face = -1;
        v = Sp;
        cPick_Services::SetLastNormal(-Sn);
        S::SetPrevN(-Sn);
        vo_LastLocalNormal = -Sn;
        if (S::PolyBasePoints() > 0) {
            vo_FirstDir = Sn;
        }
        return true;
    }
    return false;
}

void VoxelPick_InstallHooks() {
    cPick_Services::OcScanRayAll = [](cVec3 &P, const cVec3 &Dir, float Distance) {
        return VolumeObject::OcScanRayAll(P, Dir, Distance, true, FLT_MAX, nullptr, true);
    };
}
