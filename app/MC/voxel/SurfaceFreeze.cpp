/*
 * Paints, smooths, inverts and clears the 16-bit freeze value kept on each surface vertex. The
 * Symm methods put their arguments into globals, set LastUsedVO and hand a per-pass function to
 * MakeSymmOpVO; that function transforms the centre by the pass matrix and calls the plain method.
 * Painting weighs picked vertices by the sphere, the pen shape and the falloff, while smoothing
 * gathers old values in a hash before it writes new ones. Smoothing, inverting and clearing also
 * rescale each changed normal, whose length then carries the freeze.
 */
#include "app/MC/voxel/SurfaceSelection.h"

#include "app/MC/voxel/CellPickPool.h"
#include "app/MC/voxel/FieldFunctions.h"
#include "app/MC/voxel/SymmFrame.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxOpParams.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"

#include <algorithm>
#include <cmath>

using comms::cMat4;
using comms::cVec3;
using comms::cVec4;

float vo_FrDegree = 1.0f;
bool vo_InvFreeze = false;
bool vo_AddFreeze = false;
// Holds the untransformed centre of a symmetric stroke. MarkFreezeInSurfMode overwrites
// vo_SphereCenter in each pass, so reading the centre from there would apply one pass matrix on
// top of another.
cVec3 frPos(0, 0, 0);

namespace {
namespace surffreeze {

// The vertices the freeze smoothing stores, bucketed by cubes of edge 4.
using FreezeHash = uni_hash<cVec4, Vector3DH, 3517, 512>;

Vector3DH BucketOf(const cVec3 &p) { return Vector3DH(p, 0.25f); }

// The (16 - q)-weighted mean of the stored values within distance 4 of p over the 27 buckets
// around its own; false when none is that near.
bool NeighbourMean(FreezeHash &Hash, const cVec3 &p, double &Mean) {
    // A bucket is as wide as the reach of 4, so one bucket to either side is enough to find each
    // neighbour.
    const Vector3DH k = BucketOf(p);
    double Sum = 0, Total = 0;
    for (int dx = -1; dx <= 1; dx++) {
        for (int dy = -1; dy <= 1; dy++) {
            for (int dz = -1; dz <= 1; dz++) {
                const Vector3DH b(int16_t(k.x + dx), int16_t(k.y + dy), int16_t(k.z + dz), 0);
                hash_context c;
                Hash.start_scan(b, c);
                while (const cVec4 *e = Hash.next(c)) {
                    const float q = (cVec3(e->x, e->y, e->z) - p).LengthSq();
                    // A value at distance 2 (q = 4) weighs 12 against 16 for one at p itself, and
                    // the weight falls to zero at distance 4.
                    if (q < 16.0f) {
                        Sum += double(16.0f - q) * double(e->w);
                        Total += double(16.0f - q);
                    }
                }
            }
        }
    }
    if (!(Total > 0)) {
        return false;
    }
    Mean = Sum / Total;
    return true;
}

// Lets the second smoothing pass leave distant cells alone without marking them dirty.
bool AnyWithin(const DynArray<MCVertex> &Verts, const cVec3 &c, float R) {
    for (int i = 0; i < Verts.Count(); i++) {
        if ((Verts[i].Pos - c).Length() < R) {
            return true;
        }
    }
    return false;
}

} // namespace surffreeze
} // namespace

// Range of 8-unit cells around the sphere, padded by the neighbour reach of 4 and two more cells:
// centre 0 and R = 10 give -4 to 3. The limits are checked as doubles before the conversion to
// int, so huge input is refused instead of overflowing, as is a span above 2^20 cells on one axis.
bool SmoothingCellRange(const cVec3 &c, float R, int Lo[3], int Hi[3]) {
    if (!FinitePoint(c) || !std::isfinite(R) || R < 0) {
        return false;
    }
    const float p[3] = {c.x, c.y, c.z};
    for (int a = 0; a < 3; a++) {
        const double l = std::floor((double(p[a]) - R - 4) / 8) - 2;
        const double h = std::floor((double(p[a]) + R + 4) / 8) + 2;
        if (l < -1e9 || h > 1e9 || h - l > double(1 << 20)) {
            return false;
        }
        Lo[a] = int(std::trunc(l));
        Hi[a] = int(std::trunc(h));
    }
    return true;
}

// ---- the freeze brush

void MarkSurfFreeze(MCVertex *v, MCVertex *, MCVertex *) {
    // The offset is split into u and w in the tangent plane and n along the normal, in units of
    // the radius. S / H is 1 on the plane and 0 on the sphere: u = 0.6, w = 0, n = 0.4 gives 0.48
    // / 0.64 = 0.75.
    const cVec3 d = v->Pos - vo_SphereCenter;
    const float R = vo_SphereRadius2;
    float u = cVec3::Dot(d, vo_T) / R, w = -cVec3::Dot(d, vo_B) / R;
    const float n = cVec3::Dot(d, vo_N) / R;
    float H = float(1.0 - double(u) * u - double(w) * w);
    const float S = std::max(0.0f, H - n * n);
    // Avoids a division by zero at the rim; the negated test also catches NaN. S was taken from
    // the unclamped H, so it stays 0 outside the sphere.
    if (!(H >= 0.001f)) {
        H = 0.001f;
    }
    u = std::clamp(u, -1.0f, 1.0f);
    w = std::clamp(w, -1.0f, 1.0f);
    BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
    const float K = Shape != nullptr ? Shape->GetWeight(u, -w, 0) : 1.0f;
    float L = S / H * K;
    if (GeneralPen::Falloff > 0) {
        // Falloff 0.5 gives the exponent 2, so at u = 0.6, w = 0 the weight is multiplied by 0.64
        // squared, about 0.41.
        L *= std::pow(std::max(0.0f, 1.0f - u * u - w * w), GeneralPen::Falloff * GeneralPen::Falloff * 8.0f);
    }
    const float A = GetScreenModulator(v->Pos, &SurfaceModificator::LastNormal, false) * vo_FrDegree * L;
    const double F = v->Freeze;
    if (vo_AddFreeze) {
        // Additive strokes build up by a tenth of the amount per call: A = 0.5 adds 3276.75 before
        // truncation. A NaN result leaves the vertex as it was.
        const double X = double(A) * 65535.0;
        const float G = float(vo_InvFreeze ? F - 0.1 * X : F + 0.1 * X);
        if (G == G) {
            v->Freeze = uint16_t(std::clamp(G, 0.0f, 65535.0f));
        }
        return;
    }
    // Otherwise the stroke sets a floor, or a ceiling when inverted, so repeating it does not
    // accumulate: A = 0.5 gives M = 32767, raising to at least 32767 or lowering to at most 32768.
    // A negative or NaN A gives M = 0 and changes nothing.
    const float Capped = A >= 1.0f ? 1.0f : A;
    const int M = Capped > 0 ? int(Capped * 65535.0f) : 0;
    v->Freeze = uint16_t(vo_InvFreeze ? std::min(int(v->Freeze), 65535 - M) : std::max(int(v->Freeze), M));
}

// The arguments go into globals because MarkSurfFreeze receives only vertices. Normals are
// recalculated after the pool has applied the new freeze values.
void VolumeObject::MarkFreezeInSurfMode(cVec3 Center, float Radius, bool Unfreeze, float Degree, bool Additive) {
    if (!FinitePoint(Center) || !(Radius > 0) || !std::isfinite(Radius)) {
        return;
    }
    vo_SphereCenter = Center;
    vo_SphereRadius2 = Radius;
    vo_InvFreeze = Unfreeze;
    vo_FrDegree = Degree;
    vo_AddFreeze = Additive;
    GetVoTNB(vo_T, vo_N, vo_B, true);
    CellPickPool Pool;
    Pool.Create(Center, Radius, this, nullptr, nullptr, false, 0, 1);
    Pool.ApplyUniv(MarkSurfFreeze);
    Pool.CalcSurfNormals();
}

void SurfFreezeOp(const cMat4 &m) {
    if (LastUsedVO != nullptr) {
        LastUsedVO->MarkFreezeInSurfMode(cVec3::TransformCoordinate(frPos, m), vo_SphereRadius2, vo_InvFreeze,
                                         vo_FrDegree, vo_AddFreeze);
    }
}

// Arguments are not checked here; each pass goes through the checks in MarkFreezeInSurfMode.
void VolumeObject::MarkFreezeInSurfModeSymm(cVec3 Center, float Radius, bool Unfreeze, float Degree, bool Additive) {
    frPos = Center;
    LastUsedVO = this;
    vo_SphereRadius2 = Radius;
    vo_InvFreeze = Unfreeze;
    vo_AddFreeze = Additive;
    vo_FrDegree = Degree;
    MakeSymmOpVO(SurfFreezeOp, CurVObj);
}

// ---- freeze smoothing

void VolumeObject::SmoothFreezeInSurfMode(cVec3 c, float R, float Degree) {
    using namespace surffreeze;
    int Lo[3], Hi[3];
    if (!SmoothingCellRange(c, R, Lo, Hi)) {
        return;
    }
    FreezeHash Hash;
    const float Near = R + 8;
    for (int Pass = 0; Pass < 2; Pass++) {
        for (int x = Lo[0]; x <= Hi[0]; x++) {
            for (int y = Lo[1]; y <= Hi[1]; y++) {
                for (int z = Lo[2]; z <= Hi[2]; z++) {
                    VolumeCell *Cell = GetCell(x, y, z, false, true, false);
                    if (Cell == nullptr || Cell->Attrib == nullptr) {
                        continue;
                    }
                    DynArray<MCVertex> &Verts = Cell->Attrib->Verts;
                    if (Pass == 0) {
                        for (int i = 0; i < Verts.Count(); i++) {
                            const MCVertex &v = Verts[i];
                            if ((v.Pos - c).Length() < Near) {
                                Hash.add_uniq(BucketOf(v.Pos), cVec4(v.Pos.x, v.Pos.y, v.Pos.z, float(v.Freeze)));
                            }
                        }
                        continue;
                    }
                    if (!AnyWithin(Verts, c, Near)) {
                        continue;
                    }
                    for (int i = 0; i < Verts.Count(); i++) {
                        MCVertex &v = Verts[i];
                        const float Dv = (c - v.Pos).Length();
                        double Mean = 0;
                        // The negated test also skips NaN distances and, for R = 0, every vertex
                        // before the division by R.
                        if (!(Dv < R) || !NeighbourMean(Hash, v.Pos, Mean)) {
                            continue;
                        }
                        const double t = 1.0 - double(Dv) / R;
                        // Equals (1 - (Dv / R)^2)^2 times Degree: full at the centre, 0.5625 at
                        // half the radius and zero at the rim, so the smoothing blends out without
                        // a step.
                        const double W = t * t * (2 - t) * (2 - t) * Degree;
                        const double G = std::clamp(Mean * W + double(v.Freeze) * (1 - W), 0.0, 65535.0);
                        v.Freeze = uint16_t(G);
                        ScaleNormalTo(v.Normal, 1.0 + G / 65536.0);
                    }
                    MarkDirtyCell(x, y, z, true);
                }
            }
        }
    }
}

void SurfFreezeSmoothOp(const cMat4 &m) {
    if (LastUsedVO != nullptr) {
        LastUsedVO->SmoothFreezeInSurfMode(cVec3::TransformCoordinate(vo_SphereCenter, m), vo_SphereRadius2,
                                           vo_FrDegree);
    }
}

// vo_SphereCenter can hold the untransformed centre for all passes, since SmoothFreezeInSurfMode
// does not write to it.
void VolumeObject::SmoothFreezeInSurfModeSymm(cVec3 Center, float Radius, float Degree) {
    vo_SphereCenter = Center;
    vo_SphereRadius2 = Radius;
    vo_FrDegree = Degree;
    LastUsedVO = this;
    MakeSymmOpVO(SurfFreezeSmoothOp, CurVObj);
}

// ---- the whole object

void VolumeObject::InvertSurfFreeze() {
    hash_context hc;
    while (auto *r = Cells.next_key(hc)) {
        if (r->value == nullptr || r->value->Attrib == nullptr) {
            continue;
        }
        const int x = int32_t(r->key.V1), y = int32_t(r->key.V2), z = int32_t(r->key.V3);
        VolumeCell *Cell = GetCell(x, y, z, false, true, false);
        DynArray<MCVertex> &Verts = Cell->Attrib->Verts;
        for (int i = 0; i < Verts.Count(); i++) {
            // Swaps 0 and 65535, so inverting twice restores the values. The normal length runs
            // from 1 unfrozen to 2 fully frozen.
            Verts[i].Freeze = uint16_t(65535 - Verts[i].Freeze);
            ScaleNormalTo(Verts[i].Normal, 1.0 + Verts[i].Freeze / 65535.0);
        }
        MarkDirtyCell(x, y, z, true);
    }
}

void VolumeObject::UnfreezeSurf() {
    hash_context hc;
    while (auto *r = Cells.next_key(hc)) {
        if (r->value == nullptr || r->value->Attrib == nullptr) {
            continue;
        }
        // Scans the vertices first, so a cell with no frozen vertex is neither fetched through
        // GetCell nor marked dirty.
        const DynArray<MCVertex> &Seen = r->value->Attrib->Verts;
        bool Frozen = false;
        for (int i = 0; i < Seen.Count() && !Frozen; i++) {
            Frozen = Seen[i].Freeze != 0;
        }
        if (!Frozen) {
            continue;
        }
        const int x = int32_t(r->key.V1), y = int32_t(r->key.V2), z = int32_t(r->key.V3);
        VolumeCell *Cell = GetCell(x, y, z, false, true, false);
        DynArray<MCVertex> &Verts = Cell->Attrib->Verts;
        for (int i = 0; i < Verts.Count(); i++) {
            Verts[i].Freeze = 0;
            ScaleNormalTo(Verts[i].Normal, 1.0);
        }
        MarkDirtyCell(x, y, z, true);
    }
}
