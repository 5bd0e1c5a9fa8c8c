// Ray marching through one object's cells, and values, normals and searches through every
// visible object at once.
#include "app/MC/voxel/CubeStepper.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cBounds.h"

#include <algorithm>
#include <cmath>

using comms::cBounds;
using comms::cVec3;

namespace {
// Field values run on a 16-bit scale whose midpoint is the surface: higher is inside, lower is
// outside. The searches subtract Iso so that a crossing shows up as a change of sign.
constexpr float Iso = 32768.0f;
constexpr int Side = VolumeCell::SideN;

bool Finite(const cVec3 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// Rejects the zero vector as well as NaN and infinity, since normalizing any of these gives no
// direction to step along.
bool Usable(const cVec3 &d) { return Finite(d) && (d.x != 0 || d.y != 0 || d.z != 0); }

inline bool InRange(const int c[3], const int Lo[3], const int Hi[3]) {
    for (int a = 0; a < 3; a++) {
        if (c[a] < Lo[a] || c[a] > Hi[a]) {
            return false;
        }
    }
    return true;
}

// The object's contribution to the through-value at an object-space point.
float ObjectValue(VolumeObject *o, const cVec3 &q, bool fromBackup) {
    // A surface-mode object has its value read from its density proxy, after q is carried into the
    // proxy's space. Without a proxy it adds 0, which never wins the maximum taken over objects.
    if (o->SurfaceMode) {
        VolumeObject *Proxy = o->DensityProxy;
        return Proxy != nullptr ? Proxy->GetInterpValue(cVec3::TransformCoordinate(q, Proxy->Transform), fromBackup)
                                : 0.0f;
    }
    return o->GetInterpValue(q, fromBackup);
}

// Equal values give 0.5, and a sample emptier than the centre gives more. The result saturates at
// a difference of about 8192, an eighth of the range: C = 32768 with V = 24576 gives 1.
inline float Openness(float C, float V) { return std::clamp(0.5f + 4.0f * (C - V) / 65535.0f, 0.0f, 1.0f); }

bool HasObjects() { return CurVTree != nullptr && CurVTree->Count() > 0; }

// The two sign searches of the gradient scans: forward from p along Step, then backward,
// each at most n steps. V is the field minus the iso level.
template <class F> bool SignSearch(cVec3 &p, const cVec3 &Step, int n, float f0, F &&V) {
    const bool Inside = f0 >= 0;
    // Both passes restart from the original p, so a forward crossing wins even when a backward one
    // is nearer. p changes only on success.
    for (const float s : {1.0f, -1.0f}) {
        cVec3 q0 = p;
        float u0 = f0;
        for (int i = 0; i < n; i++) {
            const cVec3 q1 = q0 + Step * s;
            const float u1 = V(q1);
            if ((u1 >= 0) != Inside) {
                // Linear interpolation to the zero between the two samples. With u0 = -100 and u1
                // = 300 the result is 0.75 * q0 + 0.25 * q1. The divisor can't be zero because
                // exactly one value is negative.
                p = (q1 * u0 - q0 * u1) / (u0 - u1);
                return true;
            }
            q0 = q1;
            u0 = u1;
        }
    }
    return false;
}
} // namespace

// Works in object space and writes pos only when it returns true. maxEntry limits the distance to
// the box, not the march inside it, and is ignored when pos already lies in the box.
bool VolumeObject::ScanRay(cVec3 &pos, cVec3 dir, float maxEntry) {
    if (!Usable(dir) || !Finite(pos)) {
        return false;
    }
    dir.Normalize();
    const float cs = float(CellSize);
    const cBounds Box{cVec3(float(CellMin[0]), float(CellMin[1]), float(CellMin[2])) * cs,
                      cVec3(float(CellMax[0] + 1), float(CellMax[1] + 1), float(CellMax[2] + 1)) * cs};
    cVec3 p = pos;
    const bool Inside = p.x >= Box.Min.x && p.y >= Box.Min.y && p.z >= Box.Min.z && p.x <= Box.Max.x &&
                        p.y <= Box.Max.y && p.z <= Box.Max.z;
    if (!Inside) {
        float t;
        // A box behind the origin is not on the ray.
        if (!Box.RayIntersection(p, dir, t) || t < 0 || t > maxEntry) {
            return false;
        }
        // The extra half unit moves the start off the box face, where rounding could pick the cell
        // on the wrong side.
        p = p + dir * t + dir * 0.5f;
    }
    const int Lo[3] = {CellMin[0] - 2, CellMin[1] - 2, CellMin[2] - 2};
    const int Hi[3] = {CellMax[0] + 2, CellMax[1] + 2, CellMax[2] + 2};
    // Side samples along an edge enclose Side - 1 cubes, so that is the number of intervals in one
    // cell size.
    const float ToSample = float(Side - 1) / cs, ToObject = cs / float(Side - 1);
    CubeStepper Outer;
    Outer.Init(p / cs, dir);
    while (InRange(Outer.Cube, Lo, Hi)) {
        const int *c = Outer.Cube;
        VolumeCell **Found = Cells.get(Key(c[0], c[1], c[2]));
        // The backup takes precedence over the live cell, matching the backup reads that refine
        // the hit below.
        VolumeCell *Cell = Found != nullptr ? ((*Found)->Backup != nullptr ? (*Found)->Backup : *Found) : nullptr;
        const cVec3 Corner = cVec3(float(c[0]), float(c[1]), float(c[2])) * cs;
        float t;
        if (Cell != nullptr && (Cell->Flags & VolumeCell::HasInside) != 0 && Cell->Vox != nullptr &&
            (Cell->Flags & VolumeCell::FillPending) == 0 &&
            cBounds(Corner, Corner + cVec3(cs, cs, cs)).RayIntersection(p, dir, t)) {
            const cVec3 s = (p + dir * t + dir * 0.01f - Corner) * ToSample;
            CubeStepper Inner;
            Inner.Init(s, dir);
            // An entry point on a far face can land in cube Side - 1, which has no samples beyond
            // it. Clamping to Side - 2 keeps the eight corner reads in bounds. Frac takes up the
            // difference so Cube + Frac is unchanged, while Pos shifts along with the cube.
            for (int a = 0; a < 3; a++) {
                const int k = std::clamp(Inner.Cube[a], 0, Side - 2);
                Inner.Frac[a] += float(Inner.Cube[a] - k);
                Inner.Pos[a] += float(k - Inner.Cube[a]);
                Inner.Cube[a] = k;
            }
            for (;;) {
                const int *k = Inner.Cube;
                const uint16_t *v = Cell->Vox + VolumeCell::Index(k[0], k[1], k[2]);
                constexpr int S = Side, SS = Side * Side;
                const uint16_t Corners[8] = {v[0], v[1], v[S + 1], v[S], v[SS], v[SS + 1], v[SS + S + 1], v[SS + S]};
                int Mask = 0;
                for (int i = 0; i < 8; i++) {
                    Mask |= Corners[i] > 0x8000 ? 1 << i : 0;
                }
                // Mixed corners mean the surface passes through this cube; 0 is wholly outside and
                // 255 wholly inside. A sample of exactly 0x8000 counts as outside here.
                if (Mask != 0 && Mask != 255) {
                    const cVec3 P = Corner + Inner.Pos * ToObject;
                    // The stepper's position is projected back onto the ray, so the reported hit
                    // stays on it.
                    const cVec3 Q0 = p + dir * cVec3::Dot(P - p, dir);
                    const cVec3 Q1 = Q0 + dir;
                    const float A = GetInterpValue(Q0, true), B = GetInterpValue(Q1, true);
                    if (A != B) {
                        // Extends the line through two values one unit apart until it meets Iso. A
                        // = 30000 and B = 34000 give 0.692 units past Q0; the factor isn't
                        // clamped, so the hit may fall outside that unit.
                        pos = Q0 + (Q1 - Q0) * ((Iso - A) / (B - A));
                    } else {
                        pos = Corner + cVec3(float(k[0]), float(k[1]), float(k[2])) * ToObject;
                    }
                    return true;
                }
                // k points into Inner.Cube, which Step changes in place, so the old indices must
                // be copied first.
                const int Was[3] = {k[0], k[1], k[2]};
                Inner.Step();
                // A step may make no move; stop rather than test the same cube forever.
                if ((Was[0] == k[0] && Was[1] == k[1] && Was[2] == k[2]) || std::min({k[0], k[1], k[2]}) < 0 || std::max({k[0], k[1], k[2]}) > Side - 2) {
                    break;
                }
            }
        }
        const int Before[3] = {c[0], c[1], c[2]};
        Outer.Step();
        if (Before[0] == c[0] && Before[1] == c[1] && Before[2] == c[2]) {
            return false;
        }
    }
    return false;
}

float VolumeObject::GetInterpValueThrough(const cVec3 &p, bool fromBackup) {
    // Taking the maximum makes overlapping objects act as a union. Starting at 0 also gives an
    // empty list the value 0.
    float Best = 0;
    DynArray<VORenderQueue> &L = VORenderQueue::LastVisTree;
    for (int i = 0; i < L.Count(); i++) {
        const cVec3 q = cVec3::TransformCoordinate(p, L[i].InvTransform);
        Best = std::max(Best, ObjectValue(L[i].VObj, q, fromBackup));
    }
    return Best;
}

float VolumeObject::GetInterpValueSmThrough(const cVec3 &p) {
    DynArray<VORenderQueue> &L = VORenderQueue::LastVisTree;
    float Sum = 0;
    // Each offset takes its own maximum over the objects before averaging. Offsets are added after
    // the transform, so the smoothing radius is in object units.
    for (const cVec3 &o : rp16) {
        float Best = 0;
        for (int i = 0; i < L.Count(); i++) {
            const cVec3 q = cVec3::TransformCoordinate(p, L[i].InvTransform);
            Best = std::max(Best, L[i].VObj->GetInterpValue(q + o * 1.3f, true));
        }
        Sum += Best;
    }
    return Sum / 16.0f;
}

cVec3 VolumeObject::GetInterpNormalThrough(const cVec3 &p, float) {
    DynArray<VORenderQueue> &L = VORenderQueue::LastVisTree;
    cVec3 Sum(0, 0, 0);
    for (int i = 0; i < L.Count(); i++) {
        const cVec3 q = cVec3::TransformCoordinate(p, L[i].InvTransform);
        float w = L[i].VObj->GetInterpValue(q, false) / Iso;
        if (w <= 0) {
            continue;
        }
        // Six squarings raise the weight to the 64th power, so the object most solid at p
        // dominates the normal. A ratio of 1.1 becomes about 446, while 0.9 becomes about 0.001.
        for (int k = 0; k < 6; k++) {
            w *= w;
        }
        cVec3 n = L[i].VObj->GetInterpNormal(q, false);
        L[i].TransformNrm(n);
        Sum += n * w;
    }
    FastNormalize(Sum);
    return Sum;
}

cVec3 VolumeObject::GetInterpNormalSmThrough(const cVec3 &p, float h) {
    // Central differences of the smoothed field, so the normal points toward rising values, into
    // the solid.
    cVec3 n(GetInterpValueSmThrough({p.x + h, p.y, p.z}) - GetInterpValueSmThrough({p.x - h, p.y, p.z}),
            GetInterpValueSmThrough({p.x, p.y + h, p.z}) - GetInterpValueSmThrough({p.x, p.y - h, p.z}),
            GetInterpValueSmThrough({p.x, p.y, p.z + h}) - GetInterpValueSmThrough({p.x, p.y, p.z - h}));
    FastNormalize(n);
    return n;
}

float VolumeObject::GetOcclusionThrough(const cVec3 &p, float r) {
    const float C = GetInterpValueThrough(p, false);
    float Sum = 0;
    for (const cVec3 &q : RandPoss) {
        Sum += Openness(C, GetInterpValueThrough(p + q * r, false));
    }
    return Sum / 128.0f;
}

float VolumeObject::GetCavity(const cVec3 &p, float r) {
    // One cache serves the centre and all the nearby samples, which often fall in the same cells.
    VOCellCash Cache;
    const float C = GetCInterpValue(p, false, Cache);
    float Sum = 0;
    for (const cVec3 &u : RandPoss2) {
        Sum += Openness(C, GetCInterpValue(p + u * r, false, Cache));
    }
    return Sum / 128.0f;
}

bool VolumeObject::ScanCellsGrad(cVec3 &p, cVec3 dir, float len) {
    if (!HasObjects() || !Usable(dir)) {
        return false;
    }
    const float f0 = GetInterpValueThrough(p, false) - Iso;
    dir.Normalize();
    // From inside, the search first follows dir; from outside, it first goes against it. dir
    // therefore acts as an outward direction.
    if (f0 < 0) {
        dir = -dir;
    }
    cVec3 Step = dir * (0.25f * Scale);
    // A NaN count (zero scale) takes no steps.
    float n = std::trunc(2.0f * len / Scale / PMS.ModelScale);
    // Caps the work but keeps the reach: 600 steps become 300 steps of twice the length.
    if (n > 300) {
        Step *= n / 300.0f;
        n = 300;
    }
    const int Count = n > 0 ? int(n) : 0;
    return SignSearch(p, Step, Count, f0, [](const cVec3 &q) { return GetInterpValueThrough(q, false) - Iso; });
}

bool VolumeObject::ScanCellsGradSm(cVec3 &p, cVec3 dir, float len) {
    if (!HasObjects() || !Usable(dir)) {
        return false;
    }
    const float f0 = GetInterpValueSmThrough(p) - Iso;
    dir.Normalize();
    if (f0 < 0) {
        dir = -dir;
    }
    // Here the cap does shorten the reach: 100 steps of half a Scale cover at most 50 * Scale each
    // way. A NaN count passes through min and then fails the n > 0 test.
    const float n = std::min(std::trunc(2.0f * len / Scale), 100.0f);
    const int Count = n > 0 ? int(n) : 0;
    return SignSearch(p, dir * (0.5f * Scale), Count, f0,
                      [](const cVec3 &q) { return GetInterpValueSmThrough(q) - Iso; });
}

bool VolumeObject::ScanCells(cVec3 &p, cVec3 dir, float len) {
    if (!HasObjects()) {
        return false;
    }
    float f = GetInterpValueSmThrough(p) - Iso;
    cVec3 n = GetInterpNormalSmThrough(p, 0.1f);
    // With no gradient, or with dir pointing up it, a straight search along dir takes over. len is
    // counted in units of Scale, hence the multiplication.
    if ((n.x == 0 && n.y == 0 && n.z == 0) || cVec3::Dot(n, dir) > 0) {
        return ScanCellsGrad(p, dir, Scale * len);
    }
    cVec3 Cur = p;
    for (int i = 0; i < 20; i++) {
        const cVec3 Step = n * (0.25f * Scale);
        // Climbs the gradient from outside and descends it from inside, re-reading the normal
        // after each step so the path can bend. Twenty quarter steps reach at most 5 * Scale,
        // whatever len is.
        const cVec3 Next = f < 0 ? Cur + Step : Cur - Step;
        const float g = GetInterpValueSmThrough(Next) - Iso;
        if (f * g < 0) {
            p = (Next * f - Cur * g) / (f - g);
            return true;
        }
        n = GetInterpNormalSmThrough(Next, 0.1f);
        Cur = Next;
        f = g;
    }
    return false;
}
