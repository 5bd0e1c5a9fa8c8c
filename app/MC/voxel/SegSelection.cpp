/*
 * Selects part of an object's surface from a two-point segment and keeps it as vertex weights in a
 * pool, where 65536 is fully selected. CreateSegSelectionSymm moves the input into object space,
 * leaves it in the vo_ globals and has MakeSymmOpVO run global_CreateSegSelection, which calls
 * CreateSegSelection with the transformed points. That method floods from cell to cell, combines
 * weights in the pool and shows them through ShowPoolSelection as normals of length one plus the
 * weight. Pool and lengths must agree: combining reads the old weight back from the length,
 * SmoothSelection updates both, and ClearSegSelection restores unit length before emptying the
 * pool.
 */
#include "app/MC/voxel/SurfaceSelection.h"

#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/voxel/FieldFunctions.h"
#include "app/MC/voxel/PickedPool.h"
#include "app/MC/voxel/SymmFrame.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxOpParams.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"

#include <algorithm>
#include <cmath>
#include <vector>

using comms::cMat4;
using comms::cVec3;
using comms::cVec4;

// Limit on the cells with triangles that one pass of CreateSegSelection examines. Reaching it ends
// the flood, but the marks are still cleared and the pivot is still computed.
int maxcosteps = 10000000;
cVec3 vo_SegPos2(0, 0, 0);
// Borrowed from the caller of CreateSegSelectionSymm, which sets both pointers before the symmetry
// passes; while either is null, global_CreateSegSelection only counts the call.
PickedPool *vo_PP = nullptr;
cMat4 *vo_MM = nullptr;
int vo_Mode = 0, vo_SubMode = 0;
bool vo_SetFreeze = false;
// Symmetry passes made so far; zero marks the pass whose frame and pivot go back to the caller.
int vo_Idx = 0;
cVec3 vo_Res(0, 0, 0);

namespace {
namespace segsel {

bool HasTriangles(const VolumeCell *Cell) {
    return Cell != nullptr && Cell->Attrib != nullptr && Cell->Attrib->Faces.Count() >= 3;
}

// What every weight of one call reads.
struct Profile {
    // Chooses the falloff: 0 and 1 run along V, 2 runs outward from P1, 3 uses the pen's shape,
    // and other values select fully.
    int Kind;
    cVec3 P1, P2, V, T, N, B;
    // L is the distance over which kinds 0 to 2 run out; r is the pen radius in object units, used
    // by kind 3.
    float L, r;

    float Weight(const cVec3 &P) const {
        float t = 0;
        switch (Kind) {
        case 0:
        case 1:
            // One at P2 and zero at P1, since L is their distance along V; positions beyond either
            // end are clamped further down.
            t = 1.0f - cVec3::Dot(P - P2, V) / L;
            break;
        case 2:
            t = 1.0f - (P1 - P).Length() / L;
            break;
        case 3: {
            float s = 0;
            const cVec3 d = GetPointToLineDV(P, P1, P2, s);
            const float u = cVec3::Dot(d, T) / r, a = std::fabs(cVec3::Dot(d, N)) / r, v = -cVec3::Dot(d, B) / r;
            // Outside the pen's square, or farther than r along N, t keeps its zero.
            if (u > -1 && u < 1 && v > -1 && v < 1 && a < 1) {
                BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
                // Depth fades the pen as 1 - a * a, so at half the radius 0.75 of its weight
                // remains. Without a current shape the pen acts as a full square.
                t = (1 - a * a) * (Shape != nullptr ? Shape->GetWeight(u, -v, 0) : 1.0f) * GeneralPen::ColorOpacity;
                if (GeneralPen::AllowOpacityVariation) {
                    t *= SurfaceModificator::Pressure;
                }
                if (t < 0) {
                    t = 1;
                }
            }
            break;
        }
        default:
            t = 1;
        }
        t = Clamp01(t);
        switch (Kind) {
        case 0:
        case 2:
            // Eases in and out with a flat slope at both ends: t = 0.5 gives 0.25 * 2.25 = 0.5625.
            return t * t * (2 - t) * (2 - t);
        case 1:
            // A hump that is zero at both ends; the factor 16 lifts its middle, 0.25 * 0.25, to
            // one.
            return 16 * t * t * (1 - t) * (1 - t);
        default:
            return t;
        }
    }
};

// The new weight of an entry by the combine rule; Old is the weight the vertex shows.
uint32_t Combined(int Combine, uint32_t W, uint32_t X, double Old, float s) {
    switch (Combine) {
    case 0:
        return std::max(W, X);
    case 1: {
        // The stored weight may not exceed what is left after taking twice the new one from full:
        // X = 16384 leaves at most 32768, and X of 32768 or more leaves zero. Signed 64-bit
        // arithmetic lets the difference go negative instead of wrapping.
        const int64_t Rest = 65536 - 2 * int64_t(X);
        return Rest < 0 ? 0 : std::min(int64_t(W), Rest);
    }
    case 2:
        // This rule and the next start from Old, not from the stored W, so visiting a cell again
        // in the same call does not apply the amount twice.
        return SatU32(std::min(65536.0, double(X) * s + Old));
    case 3:
        return SatU32(Old - double(X) * s);
    default:
        return W;
    }
}

// Removes the Locked bit, which CreateSegSelection borrows as its already-queued mark.
void ClearMark(VolumeObject &vo, const tri_DWORD &k) {
    if (VolumeCell **c = vo.Cells.get(k)) {
        (*c)->Flags = uint8_t((*c)->Flags & ~VolumeCell::Locked);
    }
}

} // namespace segsel
} // namespace

// Writes each valid link's weight into its vertex normal and gathers two weighted means of the
// positions on the way. A point held by several cells counts once per cell, because the walk goes
// over occurrences and not over entries.
cVec3 ShowPoolSelection(PickedPool &Pool, cVec3 *Centre) {
    double TotalB = 0, TotalA = 0;
    double sb[3] = {0, 0, 0}, sa[3] = {0, 0, 0};
    for (int o = 0; o < Pool.Occurrences.Count(); o++) {
        const PickedVertexLink &p = Pool.Occurrences[o];
        if (p.Cell == nullptr || p.Cell->Attrib == nullptr || p.Vertex < 0 ||
            p.Vertex >= p.Cell->Attrib->Verts.Count() || p.Entry < 0 || p.Entry >= Pool.Entries.Count()) {
            continue;
        }
        MCVertex &V = p.Cell->Attrib->Verts[p.Vertex];
        const double a = Pool.Entries[p.Entry].Weight / 65536.0;
        // The length carries the weight: 32768 gives a normal of length 1.5, and weight zero
        // brings it back to 1.
        ScaleNormalTo(V.Normal, 1.0 + a);
        // Favours faintly selected points, so the returned pivot leans towards the selection's
        // fringe: a = 0.1 gives about 91, while a = 1 gives about 1. Centre uses the plain weight
        // a instead.
        const double b = a / (a * a * a * a + 0.001);
        const double P[3] = {V.Pos.x, V.Pos.y, V.Pos.z};
        for (int i = 0; i < 3; i++) {
            sb[i] += P[i] * b;
            sa[i] += P[i] * a;
        }
        TotalB += b;
        TotalA += a;
    }
    // With nothing selected the sums are zero and are returned undivided, so the result is the
    // origin.
    const cVec3 SumB = TotalB > 0 ? cVec3(float(sb[0] / TotalB), float(sb[1] / TotalB), float(sb[2] / TotalB))
                      : cVec3(float(sb[0]), float(sb[1]), float(sb[2]));
    const cVec3 SumA = TotalA > 0 ? cVec3(float(sa[0] / TotalA), float(sa[1] / TotalA), float(sa[2] / TotalA))
                      : cVec3(float(sa[0]), float(sa[1]), float(sa[2]));
    if (Centre != nullptr) {
        *Centre = SumA;
    }
    return SumB;
}

// ---- the segment selection

cVec3 VolumeObject::CreateSegSelection(cVec3 P1, cVec3 P2, cVec3 Dir, PickedPool &Pool, cMat4 &Frame, int Kind,
                                       int Combine) {
    using namespace segsel;
    // Non-finite input is turned away before the pool, the cells or Frame are touched.
    if (!FinitePoint(P1) || !FinitePoint(P2) || !FinitePoint(Dir)) {
        return cVec3(0, 0, 0);
    }
    Profile Pr{};
    Pr.Kind = Kind;
    Pr.P1 = P1;
    Pr.P2 = P2;
    Pr.r = SurfaceModificator::Radius / Scale;
    // The flood starts where the weight peaks for kinds 0 and 2: at P2 for the linear falloff, at
    // P1 for the radial one.
    const cVec3 S = Kind == 2 ? P1 : P2;
    int sx = int(S.x / 8), sy = int(S.y / 8), sz = int(S.z / 8);
    // In surface mode the start is the first cell found whose bounding box holds the point; if
    // none does, the cell computed from the 8-unit grid stays.
    if (SurfaceMode) {
        hash_context hc;
        while (auto *e = Cells.next_key(hc)) {
            const VolumeCellAttrib *a = e->value != nullptr ? e->value->Attrib : nullptr;
            if (a != nullptr && S.x >= a->Box.Min.x && S.x <= a->Box.Max.x && S.y >= a->Box.Min.y &&
                S.y <= a->Box.Max.y && S.z >= a->Box.Min.z && S.z <= a->Box.Max.z) {
                sx = int32_t(e->key.V1);
                sy = int32_t(e->key.V2);
                sz = int32_t(e->key.V3);
                break;
            }
        }
    }

    const cVec3 D = P1 - P2;
    // The double cross product leaves in V the part of the segment perpendicular to Dir. With Dir
    // = (0,0,1) and D = (3,0,4), W is (0,-3,0), V becomes (1,0,0) and L is 3, not 5.
    cVec3 W = cVec3::Cross(D, Dir);
    cVec3 V = cVec3::Cross(Dir, W);
    FastNormalize(V);
    FastNormalize(W);
    Pr.V = V;
    Pr.L = Kind == 2 ? (P2 - P1).Length() : cVec3::Dot(D, V);
    if (Kind == 3) {
        SurfaceModificator::GetTNB(Pr.T, Pr.N, Pr.B, false);
    }
    Frame = cMat4::Identity;
    // For a unit Dir these rows form a right-handed basis, with -V pointing from P1 towards P2.
    // The fourth row has to wait for the pivot, known only after the flood.
    const cVec3 Rows[3] = {Dir, -V, W};
    for (int i = 0; i < 3; i++) {
        Frame.m[i][0] = Rows[i].x;
        Frame.m[i][1] = Rows[i].y;
        Frame.m[i][2] = Rows[i].z;
        Frame.m[i][3] = 0;
    }
    const float s = float(double(SurfaceModificator::Pressure) * double(GeneralPen::DeepDegree) * 0.1);
    // The first pass floods outwards; the second goes once more over the cells it queued, so that
    // cells turned down early are tested against the finished selection.
    const int Passes = Combine == 2 ? 1 : 2;
    if (Pool.VertHash.table == nullptr) {
        Pool.VertHash.hash_size = 524287;
    }

    const tri_DWORD Start = Key(sx, sy, sz);
    DynArray<tri_DWORD, 15> Front, Next, Queued, Cleanup;
    std::vector<float> Wt;
    std::vector<uint8_t> Inside, TriSeen;
    std::vector<int> EntryOf;
    // Seed stays set until a first cell is taken. That cell needs no link to an existing
    // selection; later ones do.
    bool Seed = true, Exhausted = false;
    for (int Pass = 0; Pass < Passes && !Exhausted; Pass++) {
        int64_t Budget = maxcosteps;
        Front.Clear();
        Front.Add(Start);
        if (Pass == 1) {
            for (int i = 0; i < Queued.Count(); i++) {
                Front.Add(Queued[i]);
            }
        }
        int Unproductive = 0;
        for (int64_t Sweep = 0; Sweep < 80000000 && !Exhausted; Sweep++) {
            bool Productive = false;
            Next.Clear();
            for (int li = 0; li < Front.Count() && !Exhausted; li++) {
                const tri_DWORD k = Front[li];
                const int x = int32_t(k.V1), y = int32_t(k.V2), z = int32_t(k.V3);
                VolumeCell **Found = Cells.get(k);
                VolumeCell *Cell = Found != nullptr ? *Found : nullptr;
                bool Taken = false;
                if (HasTriangles(Cell)) {
                    // GetVertex2 and AddVertex2 take only a vertex index, so the pool must be told
                    // the cell first.
                    Pool.SetContext(this, Cell, x, y, z);
                    if (Budget <= 0) {
                        Exhausted = true;
                        break;
                    }
                    Budget--;
                    VolumeCellAttrib &a = *Cell->Attrib;
                    const int NV = a.Verts.Count();
                    Wt.assign(size_t(NV), 0.0f);
                    Inside.assign(size_t(NV), 0);
                    // The entry each vertex has already (-1 for none), looked up once: nothing is
                    // added to the pool before the cell's own entries are.
                    EntryOf.assign(size_t(NV), -1);
                    bool All = true;
                    for (int v = 0; v < NV; v++) {
                        Wt[v] = Pr.Weight(a.Verts[v].Pos);
                        const VLink *e = Seed ? nullptr : Pool.GetVertex2(v);
                        // Kept as an index because adding entries can move the array and leave a
                        // pointer dangling.
                        EntryOf[v] = e != nullptr ? int(e - &Pool.Entries[0]) : -1;
                        Inside[v] = Seed || (e != nullptr && e->Weight != 0) ? 1 : 0;
                        All = All && Inside[v] != 0;
                    }
                    // When all vertices are already inside, their weights stand as computed and no
                    // connectivity test is needed.
                    if (All) {
                        Taken = true;
                    } else {
                        const int NT = a.Faces.Count() / 3;
                        TriSeen.assign(size_t(NT), 0);
                        // Spreads over the cell's triangles until a round reaches no new one.
                        // Corners with zero weight end up outside, so the spread stops at the edge
                        // of the falloff.
                        for (bool Changed = true; Changed;) {
                            Changed = false;
                            for (int t = 0; t < NT; t++) {
                                const int c[3] = {a.Faces[3 * t], a.Faces[3 * t + 1], a.Faces[3 * t + 2]};
                                if (TriSeen[t] != 0 || c[0] >= NV || c[1] >= NV || c[2] >= NV ||
                                    (Inside[c[0]] == 0 && Inside[c[1]] == 0 && Inside[c[2]] == 0)) {
                                    continue;
                                }
                                TriSeen[t] = 1;
                                Changed = true;
                                for (int j = 0; j < 3; j++) {
                                    Inside[c[j]] = Wt[c[j]] > 0 ? 1 : 0;
                                }
                            }
                        }
                        // Vertices with weight that the spread did not reach lie on a separate
                        // piece of surface in the same cell, such as the far side of a thin wall,
                        // and are dropped.
                        for (int v = 0; v < NV; v++) {
                            if (Wt[v] > 0 && Inside[v] == 0) {
                                Wt[v] = 0;
                            }
                        }
                        // The cell joins only if a vertex that keeps weight already has a selected
                        // entry, which ties it to the existing selection.
                        for (int v = 0; v < NV && !Taken; v++) {
                            Taken = Wt[v] > 0 && EntryOf[v] >= 0 && Pool.Entries[EntryOf[v]].Weight != 0;
                        }
                        if (!Taken) {
                            // Taking the mark off lets a neighbour accepted in a later sweep queue
                            // this cell again.
                            Cell->Flags = uint8_t(Cell->Flags & ~VolumeCell::Locked);
                            continue;
                        }
                    }
                    // Has to come before ShowPoolSelection changes the lengths of this cell's
                    // normals.
                    CreateBackup(x, y, z);
                    // A cell in the set has its occurrences and triangles in the pool from an
                    // earlier visit; adding them again would count its vertices twice in the
                    // pivot.
                    const bool InSet = Pool.CellSet.get(k) != nullptr;
                    for (int v = 0; v < NV; v++) {
                        const MCVertex &M = a.Verts[v];
                        int e = EntryOf[v];
                        if (e < 0) {
                            VLink Fresh = {M.Pos, M.Pos, M.Normal, M.Normal, nullptr, M.Pos, 0};
                            e = Pool.AddVertex2(v, Fresh, !InSet);
                            EntryOf[v] = e;
                        } else if (!InSet) {
                            Pool.Occurrences.Add({Cell, v, e});
                        }
                        if (e < 0) {
                            continue;
                        }
                        const uint32_t Wn = SatU32(double(Wt[v]) * 65536.0);
                        // Reads the weight the vertex shows: a normal of length 1.25 gives 16384.
                        // Lengths below one count as zero.
                        const double Old = std::max(0.0, (double(M.Normal.Length()) - 1.0) * 65536.0);
                        const double X = double(Wn) * GetScreenModulator2(M.Pos, nullptr, false);
                        VLink &E = Pool.Entries[e];
                        E.Weight = Combined(Combine, E.Weight, SatU32(X), Old, s);
                    }
                    if (!InSet) {
                        for (int f = 0; f + 2 < a.Faces.Count(); f += 3) {
                            const int c[3] = {a.Faces[f], a.Faces[f + 1], a.Faces[f + 2]};
                            if (c[0] < NV && c[1] < NV && c[2] < NV) {
                                for (int j = 0; j < 3; j++) {
                                    Pool.Tris.Add(EntryOf[c[j]]);
                                }
                            }
                        }
                        Pool.CellSet.add(k, 1);
                    }
                    MarkDirtyCell(x, y, z, true);
                    Productive = true;
                    Seed = false;
                }
                // While no seed is found, an empty cell also passes the search on, so the start
                // point may lie next to the surface and not on it.
                if (Pass == 0 && (Taken || Seed)) {
                    for (int dx = -1; dx <= 1; dx++) {
                        for (int dy = -1; dy <= 1; dy++) {
                            for (int dz = -1; dz <= 1; dz++) {
                                const tri_DWORD n = Key(x + dx, y + dy, z + dz);
                                VolumeCell **Nb = Cells.get(n);
                                // The Locked bit keeps a cell from being queued twice while it
                                // waits or after it was taken.
                                if (Nb == nullptr || !HasTriangles(*Nb) || ((*Nb)->Flags & VolumeCell::Locked) != 0) {
                                    continue;
                                }
                                (*Nb)->Flags = uint8_t((*Nb)->Flags | VolumeCell::Locked);
                                Next.Add(n);
                                Queued.Add(n);
                                Cleanup.Add(n);
                            }
                        }
                    }
                }
            }
            if (Pass == 1 || Exhausted) {
                break;
            }
            Unproductive = Productive ? 0 : Unproductive + 1;
            // Stops when a sweep took nothing after seeding, when seeding failed for three sweeps,
            // or when nothing is queued.
            if ((!Productive && !Seed) || (Seed && Unproductive >= 3) || Next.Count() == 0) {
                break;
            }
            Front.Swap(Next);
        }
    }
    // Marks left behind would make the next selection pass over these cells.
    for (int i = 0; i < Cleanup.Count(); i++) {
        ClearMark(*this, Cleanup[i]);
    }
    hash_context hc;
    while (auto *e = Pool.CellSet.next_key(hc)) {
        ClearMark(*this, e->key);
    }
    // Runs at the end of each symmetry pass, so the next pass sees these weights as Old, and
    // combine rules 2 and 3 accumulate where mirrored passes overlap.
    const cVec3 Pivot = ShowPoolSelection(Pool, nullptr);
    Frame.m[3][0] = Pivot.x;
    Frame.m[3][1] = Pivot.y;
    Frame.m[3][2] = Pivot.z;
    Frame.m[3][3] = 1;
    return Pivot;
}

void global_CreateSegSelection(const cMat4 &m) {
    if (LastUsedVO != nullptr && vo_PP != nullptr && vo_MM != nullptr) {
        cMat4 Scratch;
        // The passes share one pool, so their selections merge; only the first writes the caller's
        // frame, the others a scratch one.
        const cVec3 r = LastUsedVO->CreateSegSelection(
            cVec3::TransformCoordinate(vo_SegPos1, m), cVec3::TransformCoordinate(vo_SegPos2, m),
            cVec3::TransformNormal(vo_SegN1, m), *vo_PP, vo_Idx == 0 ? *vo_MM : Scratch, vo_Mode, vo_SubMode);
        if (vo_Idx == 0) {
            vo_Res = r;
        }
    }
    vo_Idx++;
}

cVec3 VolumeObject::CreateSegSelectionSymm(cVec3 P1, cVec3 P2, cVec3 Dir, PickedPool &Pool, cMat4 &Frame, int Kind,
                                           int Combine) {
    // The callback receives nothing but a matrix, so the remaining arguments travel in globals,
    // which must be set before MakeSymmOpVO starts.
    vo_SegPos1 = cVec3::TransformCoordinate(P1, InvTransform);
    vo_SegPos2 = cVec3::TransformCoordinate(P2, InvTransform);
    vo_SegN1 = TransformNrmInv(Dir);
    vo_PP = &Pool;
    vo_MM = &Frame;
    vo_Mode = Kind;
    vo_SubMode = Combine;
    vo_Idx = 0;
    vo_Res = cVec3(0, 0, 0);
    LastUsedVO = this;
    MakeSymmOpVO(global_CreateSegSelection, CurVObj);
    return vo_Res;
}

// Unit length means weight zero, so rescaling the normals removes the shown selection. The pool is
// emptied last because its cell set drives the loop.
void VolumeObject::ClearSegSelection(PickedPool &Pool, bool Flag) {
    hash_context hc;
    while (auto *e = Pool.CellSet.next_key(hc)) {
        const int x = int32_t(e->key.V1), y = int32_t(e->key.V2), z = int32_t(e->key.V3);
        VolumeCell *Cell = GetCell(x, y, z, false, false, false);
        if (Cell != nullptr && Cell->Attrib != nullptr) {
            DynArray<MCVertex> &Verts = Cell->Attrib->Verts;
            for (int i = 0; i < Verts.Count(); i++) {
                ScaleNormalTo(Verts[i].Normal, 1.0);
            }
        }
        MarkDirtyCell(x, y, z, !Flag);
    }
    Pool.ClearTemp();
}

// ---- smoothing the selection

void PickedPool::SmoothSelection(const cVec3 &c, float R, float Degree, VolumeObject *vo) {
    // Works in two passes: the first copies the selected weights near c, the second blends from
    // that copy, so the result does not depend on the order in which cells are visited.
    int Lo[3], Hi[3];
    if (vo == nullptr || !SmoothingCellRange(c, R, Lo, Hi)) {
        return;
    }
    uni_hash<cVec4, Vector3DH, 3517, 512> Hash;
    // Entries already given their new weight: a point that several cells share is smoothed once.
    std::vector<uint8_t> Done;
    // The margin brings in points just outside R, which the averages at the rim need; the
    // averaging reaches only 4 units.
    const float Near = R + 8;
    for (int Pass = 0; Pass < 2; Pass++) {
        for (int x = Lo[0]; x <= Hi[0]; x++) {
            for (int y = Lo[1]; y <= Hi[1]; y++) {
                for (int z = Lo[2]; z <= Hi[2]; z++) {
                    VolumeCell *Cell = vo->GetCell(x, y, z, false, true, false);
                    if (Cell == nullptr || Cell->Attrib == nullptr) {
                        continue;
                    }
                    SetContext(vo, Cell, x, y, z);
                    VolumeCellAttrib &a = *Cell->Attrib;
                    bool Has = false;
                    for (int i = 0; i < a.Verts.Count(); i++) {
                        const VLink *e = (a.Verts[i].Pos - c).Length() < Near ? GetVertex2(i) : nullptr;
                        // Entries without weight stay out of the copy, so the mean is taken over
                        // selected points only.
                        if (e == nullptr || e->Weight == 0) {
                            continue;
                        }
                        Has = true;
                        if (Pass == 0) {
                            Hash.add_uniq(Vector3DH(e->PickPos, 0.25f),
                                          cVec4(e->PickPos.x, e->PickPos.y, e->PickPos.z, float(e->Weight)));
                        }
                    }
                    if (Pass == 0 || !Has) {
                        continue;
                    }
                    const tri_DWORD k = VolumeObject::Key(x, y, z);
                    // Recorded so that ClearSegSelection will reset this cell too.
                    if (CellSet.get(k) == nullptr) {
                        CellSet.add(k, 1);
                    }
                    bool Missing = false;
                    for (int i = 0; i < a.Verts.Count() && !Missing; i++) {
                        Missing = GetVertex2(i) == nullptr;
                    }
                    // The selection may spread to vertices that had no entry, so the whole cell
                    // gets entries, starting at weight zero, and its triangles.
                    if (Missing) {
                        const int NV = a.Verts.Count();
                        std::vector<int> EntryOf(size_t(NV), -1);
                        for (int i = 0; i < NV; i++) {
                            const MCVertex &M = a.Verts[i];
                            VLink Fresh = {M.Pos, M.Pos, M.Normal, M.Normal, nullptr, M.Pos, 0};
                            EntryOf[i] = AddVertex2(i, Fresh, true);
                        }
                        for (int f = 0; f + 2 < a.Faces.Count(); f += 3) {
                            const int t[3] = {a.Faces[f], a.Faces[f + 1], a.Faces[f + 2]};
                            if (t[0] < NV && t[1] < NV && t[2] < NV) {
                                for (int j = 0; j < 3; j++) {
                                    Tris.Add(EntryOf[t[j]]);
                                }
                            }
                        }
                    }
                    // Entries may just have been added; growing the flags keeps the ones already
                    // set.
                    Done.resize(size_t(Entries.Count()), 0);
                    for (int i = 0; i < a.Verts.Count(); i++) {
                        MCVertex &M = a.Verts[i];
                        VLink *e = GetVertex2(i);
                        const float Dv = (c - M.Pos).Length();
                        // Written so that a NaN distance is skipped as well. Passing it also means
                        // R is above zero, as the division by R below needs.
                        if (e == nullptr || !(Dv < R)) {
                            continue;
                        }
                        const size_t ei = size_t(e - &Entries[0]);
                        if (Done[ei] == 0) {
                            const Vector3DH Own(e->PickPos, 0.25f);
                            double Sum = 0, Total = 0;
                            for (int dx = -1; dx <= 1; dx++) {
                                for (int dy = -1; dy <= 1; dy++) {
                                    for (int dz = -1; dz <= 1; dz++) {
                                        // At a scale of 0.25 a bucket is 4 units wide, so the 27
                                        // buckets around the entry cover the averaging distance of
                                        // 4.
                                        const Vector3DH b(int16_t(Own.x + dx), int16_t(Own.y + dy),
                                                          int16_t(Own.z + dz), 0);
                                        hash_context hc;
                                        Hash.start_scan(b, hc);
                                        while (const cVec4 *h = Hash.next(hc)) {
                                            const float q = (cVec3(h->x, h->y, h->z) - e->PickPos).LengthSq();
                                            if (q < 16.0f) {
                                                Sum += double(16.0f - q) * double(h->w);
                                                Total += double(16.0f - q);
                                            }
                                        }
                                    }
                                }
                            }
                            if (!(Total > 0)) {
                                continue;
                            }
                            const double t = 1.0 - double(Dv) / R;
                            // Full strength at c, easing to none at R: halfway out B is 0.5625 *
                            // Degree. With B = 0.5, an entry of 0 among neighbours of mean 40000
                            // becomes 20000.
                            const double B = t * t * (2 - t) * (2 - t) * Degree;
                            e->Weight = SatU32((1 - B) * double(e->Weight) + Sum / Total * B);
                            Done[ei] = 1;
                        }
                        // Done outside the Done test, because each cell has its own copy of a
                        // shared vertex and each copy must show the new weight.
                        ScaleNormalTo(M.Normal, 1.0 + e->Weight / 65536.0);
                    }
                    vo->MarkDirtyCell(x, y, z, true);
                }
            }
        }
    }
}

// Calls run one after another on the same pool, so where mirrored spheres overlap, later ones
// smooth the result of earlier ones.
void PickedPool::SmoothSelectionSymm(const cVec3 &c, float R, float Degree, VolumeObject *vo) {
    comms::cList<cMat4> List;
    CollectSymmTransform(List);
    for (int i = 0; i < List.Count(); i++) {
        SmoothSelection(cVec3::TransformCoordinate(c, List[i]), R, Degree, vo);
    }
}
