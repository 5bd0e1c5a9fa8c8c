/*
 * Answers ray queries against the triangle meshes of voxel cells, through an octree whose leaves
 * stand for one cell each. Create copies the queue of visible volumes to Places, adds a leaf per
 * meshed cell and then lays a flat four-way index over the leaves. SpOcTree::Scan walks that
 * index, or the octree itself when there is none, collects light hit records, sorts them and
 * completes just the chosen one. A smooth build rewrites cell vertices in place and keeps copies
 * in Saved, which the next Create or RestoreAll puts back. Leaves point into Places and at live
 * cells.
 */
#include "app/MC/voxel/SpOcTree.h"

#include "app/ABF/BezierPatch.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RayQueries.h"
#include "comms/core/cSphere.h"
#include "comms/platform/cLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <emmintrin.h>

using comms::cBounds;
using comms::cMat4;
using comms::cVec3;

SpOcTree SPTree;

namespace {
constexpr float Far = 1e30f;
constexpr int KeyC = 67;
// Nodes of this level and deeper chain leaves instead of splitting.
constexpr int ChainLevel = 9;

bool FiniteVec(const cVec3 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The band that RayTri lets a hit stray outside a triangle, as a share of the box's size: boxes
// are padded by it so that no hit inside the segment is culled.
float RelativePad(const cBounds &b) {
    // The largest side counts for the three axes alike, so flat boxes get thickness too: a box of
    // 100 x 40 x 0 is padded by 0.2.
    return 0.002f * std::max({b.Max.x - b.Min.x, b.Max.y - b.Min.y, b.Max.z - b.Min.z});
}

// The scan's segment: start, unit direction, its inverse per axis and length.
struct Segment {
    cVec3 S, D, Inv;
    float Len;
    float Slack; // rounding of the slab products at this distance from the origin

    Segment(const cVec3 &s, const cVec3 &d, float len) : S(s), D(d), Len(len) {
        // A huge inverse keeps an axis the segment does not move along from cutting the range
        // while its start lies within the slab, and empties the range otherwise.
        for (int a = 0; a < 3; a++) {
            Inv[a] = d[a] != 0 ? 1.0f / d[a] : 1e30f;
        }
        Slack = 1e-5f * (std::fabs(S.x) + std::fabs(S.y) + std::fabs(S.z) + Len) + 1e-6f;
    }

    // Slab test against the box grown by Pad.
    bool MeetsPadded(const cBounds &b, float Pad) const {
        // The range starts as the segment itself and is cut by one slab after another. Start at x
        // = 0, direction +x, length 10 and a box from 4 to 6 leave 4 .. 6; a box from 12 to 14
        // leaves Lo = 12 above Hi = 10 and misses. Taking min and max of t0 and t1 covers
        // directions that run backwards.
        float Lo = 0, Hi = Len;
        for (int a = 0; a < 3; a++) {
            const float t0 = (b.Min[a] - Pad - S[a]) * Inv[a], t1 = (b.Max[a] + Pad - S[a]) * Inv[a];
            Lo = std::max(Lo, std::min(t0, t1));
            Hi = std::min(Hi, std::max(t0, t1));
        }
        return Lo <= Hi;
    }
    bool Meets(const cBounds &b) const { return MeetsPadded(b, RelativePad(b) + Slack); }
};

// Four boxes side by side (see SpOcTreeLeaf::Boxes).
constexpr int BlockFloats = 24;

void PutInBlock(float *Block, int k, const cBounds &b) {
    for (int a = 0; a < 3; a++) {
        // Box 2 on the y axis has its Min at 4 * 1 + 2 = 6 and its Max at 12 + 6 = 18.
        // Segment4::Meets loads the same side of four boxes at once from this layout, so the two
        // must change together.
        Block[4 * a + k] = b.Min[a];
        Block[12 + 4 * a + k] = b.Max[a];
    }
}

// The low n bits of a four-box mask.
int FirstSlots(int n) { return n >= 4 ? 15 : (1 << n) - 1; }

// The segment's slab test on four boxes at once; the same arithmetic as Segment::MeetsPadded.
struct Segment4 {
    __m128 S[3], Inv[3], Len, Slack;

    explicit Segment4(const Segment &g) : Len(_mm_set1_ps(g.Len)), Slack(_mm_set1_ps(g.Slack)) {
        for (int a = 0; a < 3; a++) {
            S[a] = _mm_set1_ps(g.S[a]);
            Inv[a] = _mm_set1_ps(g.Inv[a]);
        }
    }
    // Bit k is set when the segment meets box k grown by Pad[k] + the segment's slack.
    int Meets(const float *Block, __m128 Pad) const {
        const __m128 Grow = _mm_add_ps(Pad, Slack);
        __m128 Lo = _mm_setzero_ps(), Hi = Len;
        for (int a = 0; a < 3; a++) {
            const __m128 t0 = _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(_mm_loadu_ps(Block + 4 * a), Grow), S[a]), Inv[a]);
            const __m128 t1 =
                _mm_mul_ps(_mm_sub_ps(_mm_add_ps(_mm_loadu_ps(Block + 12 + 4 * a), Grow), S[a]), Inv[a]);
            Lo = _mm_max_ps(Lo, _mm_min_ps(t0, t1));
            Hi = _mm_min_ps(Hi, _mm_max_ps(t0, t1));
        }
        return _mm_movemask_ps(_mm_cmple_ps(Lo, Hi));
    }
};

// A triangle hit before its record is made: what sorting and choosing need, and where to find
// the rest.
struct RawHit {
    cVec3 HitPos; // world
    // Measured along the scan direction from the middle of the segment. SpOcTree::Scan puts its
    // start there, so negative values lie behind the start.
    float Dist;
    int Facing;
    int Seq;     // the leaf's place in the octree walk
    int Arrival; // the hit's place in the scan
    const SpOcTreeLeaf *Leaf;
    int i0, i1, i2;
    // Barycentric weights of i1 and i2; i0 has 1 - u - v.
    float u, v;
};

// What a leaf's triangles are tested with.
struct LeafScan {
    const SpOcTreeLeaf &Leaf;
    const VORenderQueue &Place;
    const Segment &g;
    cVec3 So, Do; // the segment in object space, unit direction
    float Lo;     // and its length there
    const MCVertex *V, *Flat;
    int Seq;
};

// The vertices flat points and facing come from: the positions surface editing started from,
// when they still match the mesh.
const MCVertex *FlatVerts(const VolumeCellAttrib &a) {
    return a.RefVerts.Count() == a.Verts.Count() ? a.RefVerts.ToPtr() : a.Verts.ToPtr();
}

// Hands the hit of the segment on triangle (i0, i1, i2) of the leaf's cell, if any, to Sink.
template <class Sink> void TestTriangle(const LeafScan &l, int i0, int i1, int i2, Sink &sink) {
    const MCVertex *V = l.V;
    float u, v;
    const float t = RayTri(l.So, l.Do, V[i0].Pos, V[i1].Pos, V[i2].Pos, u, v);
    if (!(t >= 0 && t <= l.Lo)) {
        return;
    }
    // The reported position lies on the curved patch through the three vertices and normals, not
    // on the triangle. Dist is therefore worked out afresh from that world position instead of
    // from t, which is in object units.
    NPatch Patch;
    Patch.create(V[i0].Pos, V[i0].Normal, V[i1].Pos, V[i1].Normal, V[i2].Pos, V[i2].Normal);
    const cVec3 &A = l.Flat[i0].Pos, &B = l.Flat[i1].Pos, &C = l.Flat[i2].Pos;
    RawHit h;
    h.HitPos = cVec3::TransformCoordinate(Patch.get(u, v), l.Place.Transform);
    // With a length of 20 the middle is at 10: a hit 13 along the segment gets 3, one at 8 gets
    // -2.
    h.Dist = cVec3::Dot(h.HitPos - l.g.S, l.g.D) - l.g.Len * 0.5f;
    // 1 when the cross product of the triangle's edges points along the ray. It uses the flat
    // positions, not the patch.
    h.Facing = cVec3::Dot(cVec3::Cross(B - A, C - A), l.Do) > 0 ? 1 : 0;
    h.Seq = l.Seq;
    h.Leaf = &l.Leaf;
    h.i0 = i0;
    h.i1 = i1;
    h.i2 = i2;
    h.u = u;
    h.v = v;
    sink(h);
}

// The full record of a hit, from the cell as it was scanned.
SpScanResult Complete(const RawHit &h) {
    const SpOcTreeLeaf &Leaf = *h.Leaf;
    const VolumeCellAttrib &a = *Leaf.Cell->Attrib;
    const MCVertex *V = a.Verts.ToPtr(), *Flat = FlatVerts(a);
    const float u = h.u, v = h.v, w = 1.0f - u - v;
    const int i0 = h.i0, i1 = h.i1, i2 = h.i2;
    cVec3 N = V[i0].Normal * w + V[i1].Normal * u + V[i2].Normal * v;
    N.Normalize();
    const cVec3 &A = Flat[i0].Pos, &B = Flat[i1].Pos, &C = Flat[i2].Pos;
    const cMat4 &ObjToWorld = Leaf.Place->Transform;
    SpScanResult r;
    r.HitPos = h.HitPos;
    r.FlatPos = cVec3::TransformCoordinate(A * w + B * u + C * v, ObjToWorld);
    r.HitNormal = cVec3::TransformNormal(N, ObjToWorld);
    r.HitNormal.Normalize();
    r.Dist = h.Dist;
    r.HitObject = Leaf.Object;
    r.Facing = h.Facing;
    r.FreezeValue = float(V[i0].Freeze) * w + float(V[i1].Freeze) * u + float(V[i2].Freeze) * v;
    return r;
}

// Moves the segment into the cell's object space and tests the leaf's triangles there. With an
// index the boxes are tested in two steps: first the supers, then the runs inside those that were
// met.
template <class Sink> void ScanLeaf(const SpOcTreeLeaf &Leaf, const Segment &g, int Seq, Sink &sink) {
    const VolumeCellAttrib *a = Leaf.Cell->Attrib;
    if (a == nullptr || Leaf.Place == nullptr) {
        return;
    }
    const VORenderQueue &Place = *Leaf.Place;
    const cVec3 So = cVec3::TransformCoordinate(g.S, Place.InvTransform);
    // Both ends are transformed instead of the direction, so Lo picks up the scale: in a volume
    // enlarged twice, a segment of 20 becomes 10 long.
    cVec3 Do = cVec3::TransformCoordinate(g.S + g.D * g.Len, Place.InvTransform) - So;
    const float Lo = Do.Normalize();
    // A placement that squashes the segment to nothing, or yields NaN or infinity, cannot be
    // scanned.
    if (!(Lo > 0) || !std::isfinite(Lo)) {
        return;
    }
    const LeafScan l{Leaf, Place, g, So, Do, Lo, a->Verts.ToPtr(), FlatVerts(*a), Seq};
    const int NV = a->Verts.Count();
    const uint16_t *F = a->Faces.ToPtr();
    const int NT = a->Faces.Count() / 3;
    // With the leaf's index only the runs whose box the segment meets are tested; a mesh that
    // changed its size since the build is tested whole.
    const bool Indexed = Leaf.Order != nullptr && Leaf.IndexedTris == NT;
    if (!Indexed) {
        for (int f = 0; f + 2 < 3 * NT; f += 3) {
            if (F[f] < NV && F[f + 1] < NV && F[f + 2] < NV) {
                TestTriangle(l, F[f], F[f + 1], F[f + 2], sink);
            }
        }
        return;
    }
    // These counts repeat those of MakeIndex and must stay the same: blocks of super boxes come
    // first in Boxes, then SS / 4 blocks of run boxes for each super. SuperSize therefore has to
    // be a multiple of four.
    constexpr int GS = SpOcTreeLeaf::GroupSize, SS = SpOcTreeLeaf::SuperSize, HalfBlocks = SS / 4;
    const int Groups = (NT + GS - 1) / GS, Supers = (Groups + SS - 1) / SS, SuperBlocks = (Supers + 3) / 4;
    const float *SuperBoxes = Leaf.Boxes, *GroupBoxes = Leaf.Boxes + SuperBlocks * BlockFloats;
    const Segment4 InObject(Segment(So, Do, Lo));
    const __m128 NoPad = _mm_setzero_ps();
    for (int sb = 0; sb < SuperBlocks; sb++) {
        // m &= m - 1 clears the lowest set bit, so the loop visits the met slots from low to high:
        // binary 1010 gives slots 1 and 3.
        for (int m = InObject.Meets(SuperBoxes + sb * BlockFloats, NoPad) & FirstSlots(Supers - 4 * sb); m != 0;
             m &= m - 1) {
            const int sg = 4 * sb + __builtin_ctz(unsigned(m));
            for (int hb = 0; hb < HalfBlocks && sg * SS + 4 * hb < Groups; hb++) {
                const int First = sg * SS + 4 * hb;
                const float *Block = GroupBoxes + (sg * HalfBlocks + hb) * BlockFloats;
                for (int m2 = InObject.Meets(Block, NoPad) & FirstSlots(Groups - First); m2 != 0; m2 &= m2 - 1) {
                    const int gr = First + __builtin_ctz(unsigned(m2));
                    for (int k = gr * GS; k < std::min(NT, gr * GS + GS); k++) {
                        const int f = 3 * int(Leaf.Order[k]);
                        if (F[f] < NV && F[f + 1] < NV && F[f + 2] < NV) {
                            TestTriangle(l, F[f], F[f + 1], F[f + 2], sink);
                        }
                    }
                }
            }
        }
    }
}

// Node's box has been met; its children are tested before they are entered.
template <class Sink> void ScanNode(const SpOcTreeBase &Node, const Segment &g, Sink &sink) {
    for (const SpOcTreeBase *c : Node.Children) {
        if (c == nullptr) {
            continue;
        }
        if (c->Level >= 0) {
            if (g.Meets(c->Box)) {
                ScanNode(*c, g, sink);
            }
            continue;
        }
        for (auto *l = static_cast<const SpOcTreeLeaf *>(c); l != nullptr; l = l->Next) {
            if (l->Cell != nullptr && g.Meets(l->Box)) {
                ScanLeaf(*l, g, 0, sink);
            }
        }
    }
}

// Sorted by Dist, ascending; equal distances keep the order of the octree walk (as adjacent
// swaps of the walk's list would).
void SortByDist(StackArray<RawHit, 16> &R) {
    // Arrival settles what Dist and Seq leave equal. The index meets leaves in another order than
    // the octree does, and Seq brings hits at equal distances back to the octree's order. Seq is 0
    // throughout when the octree itself is walked, as Arrival then follows that order already.
    const auto After = [](const RawHit &a, const RawHit &b) {
        return a.Dist > b.Dist || (a.Dist == b.Dist && (a.Seq != b.Seq ? a.Seq > b.Seq : a.Arrival > b.Arrival));
    };
    for (int i = 1; i < R.Count(); i++) {
        const RawHit Item = R[i];
        int j = i;
        while (j > 0 && After(R[j - 1], Item)) {
            R[j] = R[j - 1];
            j--;
        }
        R[j] = Item;
    }
}

// The answer among sorted hits (see SpOcTree::Scan).
int Choose(const StackArray<RawHit, 16> &R) {
    // Back ends as the nearest facing hit at or behind the start, Front as the last hit of the
    // first run of facing hits ahead; a non-facing hit after that run ends the search.
    int Back = -1, Front = -1;
    bool Passed = false; // a non-facing hit ahead before the first facing run
    for (int i = 0; i < R.Count(); i++) {
        const RawHit &h = R[i];
        if (h.Dist <= 0) {
            if (h.Facing) {
                Back = i;
            }
            continue;
        }
        if (h.Facing) {
            Front = i;
        } else if (Front >= 0) {
            break;
        } else {
            Passed = true;
        }
    }
    if (Front >= 0) {
        // Take facing hits at -2 and 3 with a non-facing one at 1 between them: Passed is set and
        // 2 < 5 * 3, so the one behind is taken. With -20 instead of -2 the test fails and the one
        // ahead wins.
        const bool PreferBack =
            Back >= 0 && Passed && std::fabs(R[Back].Dist) < 5.0f * std::fabs(R[Front].Dist);
        return PreferBack ? Back : Front;
    }
    // Without a facing hit the first of the sorted list is taken, the one with the smallest Dist.
    // R must not be empty.
    return Back >= 0 ? Back : 0;
}

void FreeChain(SpOcTreeLeaf *l) {
    while (l != nullptr) {
        SpOcTreeLeaf *Next = l->Next;
        delete l;
        l = Next;
    }
}

cVec3 Middle(const cBounds &b) { return (b.Min + b.Max) * 0.5f; }

bool AnyVisibleSurface() {
    if (CurVTree == nullptr) {
        return false;
    }
    for (int i = 0; i < CurVTree->Count(); i++) {
        const VolumeObject *o = (*CurVTree)[i];
        if (o != nullptr && o->VisChanged && o->SurfaceMode) {
            return true;
        }
    }
    return false;
}

bool HasMesh(const VolumeCell *c) { return c != nullptr && c->Attrib != nullptr && c->Attrib->Verts.Count() > 0; }
} // namespace

void SpOcTreeBase::Clear() {
    for (SpOcTreeBase *&c : Children) {
        if (c == nullptr) {
            continue;
        }
        // Level tells how the child was allocated: below 0 a chain of leaves, from 0 up an inner
        // node. The cast matters, because the delete has to go through the right type, and a chain
        // has to be freed leaf by leaf.
        if (c->Level < 0) {
            FreeChain(static_cast<SpOcTreeLeaf *>(c));
        } else {
            delete static_cast<SpOcTreeLevel *>(c);
        }
        c = nullptr;
    }
}

// Collects a full record for each hit, unsorted and in the order of the walk. dir has to be a unit
// vector, since Segment takes it as it is, and Dist counts from the middle of the segment, not
// from start.
void SpOcTreeBase::Scan(const cVec3 &start, const cVec3 &dir, float length, SpScanList &Results) const {
    const Segment g(start, dir, length);
    auto Add = [&Results](const RawHit &h) { Results.Add(Complete(h)); };
    if (Level < 0) {
        for (auto *l = static_cast<const SpOcTreeLeaf *>(this); l != nullptr; l = l->Next) {
            if (l->Cell != nullptr && g.Meets(l->Box)) {
                ScanLeaf(*l, g, 0, Add);
            }
        }
    } else if (g.Meets(Box)) {
        ScanNode(*this, g, Add);
    }
}

void SpOcTreeBase::DrawLevel(int level, unsigned) const {
    if (Level == level || Level == -1) {
        DrawAABB({Box.Min, Box.Max});
        return;
    }
    if (Level < 0) {
        return;
    }
    for (const SpOcTreeBase *c : Children) {
        if (c != nullptr) {
            c->DrawLevel(level, 0);
        }
    }
}

namespace {
// Ten bits per axis interleaved, x lowest.
uint32_t Spread10(uint32_t v) {
    // Two zero bits go between neighbouring bits, which leaves room for the other two axes: 5
    // (binary 101) becomes 65 (binary 1000001).
    v &= 0x3FF;
    v = (v | (v << 16)) & 0x030000FF;
    v = (v | (v << 8)) & 0x0300F00F;
    v = (v | (v << 4)) & 0x030C30C3;
    v = (v | (v << 2)) & 0x09249249;
    return v;
}
} // namespace

// Sorts the cell's triangles along a space-filling curve, cuts the order into runs of GroupSize
// and boxes them in two levels, runs and supers. Cell has to be set first. Positions stay in
// object space, so the index does not depend on the placement.
void SpOcTreeLeaf::MakeIndex() {
    const VolumeCellAttrib &a = *Cell->Attrib;
    const int NV = a.Verts.Count(), NT = a.Faces.Count() / 3;
    // One run would cover the whole mesh, so an index saves nothing; Order stays null and ScanLeaf
    // goes through the faces directly.
    if (NT <= GroupSize) {
        return;
    }
    const int Groups = (NT + GroupSize - 1) / GroupSize, Supers = (Groups + SuperSize - 1) / SuperSize;
    const int SuperBlocks = (Supers + 3) / 4, Blocks = SuperBlocks + Supers * (SuperSize / 4);
    auto *Keys = new (std::nothrow) uint64_t[size_t(NT)];
    // Triangle numbers are kept in 16 bits, here and in the low part of Keys, so a cell must not
    // exceed 65536 triangles.
    Order = new (std::nothrow) uint16_t[size_t(NT)];
    Boxes = new (std::nothrow) float[size_t(Blocks) * BlockFloats];
    auto *GroupBoxes = new (std::nothrow) cBounds[size_t(Groups + Supers)];
    // Half an index is of no use: one failed allocation undoes the others, and ScanLeaf then tests
    // the whole mesh.
    if (Keys == nullptr || Order == nullptr || Boxes == nullptr || GroupBoxes == nullptr) {
        delete[] Keys;
        delete[] Order;
        delete[] Boxes;
        delete[] GroupBoxes;
        Order = nullptr;
        Boxes = nullptr;
        return;
    }
    cBounds All = cBounds::Empty;
    for (int j = 0; j < NV; j++) {
        All.Add(a.Verts[j].Pos);
    }
    const cVec3 Size = All.Max - All.Min;
    // One scale for the three axes maps the largest side to 0 .. 1023, the range of ten bits. The
    // floor of 1e-20 avoids a division by zero when the vertices coincide.
    const float Scale = 1023.0f / std::max({Size.x, Size.y, Size.z, 1e-20f});
    // Triangles sorted along a Morton curve of their centroids: runs of it stay compact.
    for (int t = 0; t < NT; t++) {
        cVec3 c(0, 0, 0);
        for (int k = 0; k < 3; k++) {
            const int i = a.Faces[3 * t + k];
            c += i < NV ? a.Verts[i].Pos : All.Min;
        }
        const cVec3 q = (c / 3.0f - All.Min) * Scale;
        const uint32_t Code = Spread10(uint32_t(std::clamp(q.x, 0.0f, 1023.0f))) |
                              Spread10(uint32_t(std::clamp(q.y, 0.0f, 1023.0f))) << 1 |
                              Spread10(uint32_t(std::clamp(q.z, 0.0f, 1023.0f))) << 2;
        // Code sits above the triangle number, so the sort goes by code and, on a tie, by number.
        // Code 5 and triangle 3 give 5 * 65536 + 3 = 327683, and the mask 0xFFFF gets the 3 back.
        Keys[t] = uint64_t(Code) << 16 | uint64_t(t);
    }
    std::sort(Keys, Keys + NT);
    for (int g = 0; g < Groups + Supers; g++) {
        GroupBoxes[g] = cBounds::Empty;
    }
    for (int k = 0; k < NT; k++) {
        Order[k] = uint16_t(Keys[k] & 0xFFFF);
        for (int j = 0; j < 3; j++) {
            const int i = a.Faces[3 * Order[k] + j];
            if (i < NV) {
                GroupBoxes[k / GroupSize].Add(a.Verts[i].Pos);
            }
        }
    }
    for (int g = 0; g < Groups; g++) {
        cBounds &b = GroupBoxes[g];
        // The padding is built in here, so ScanLeaf adds just the rounding slack. Supers are made
        // from the padded boxes and thus contain their runs completely.
        const float Pad = RelativePad(b);
        b.Min -= cVec3(Pad, Pad, Pad);
        b.Max += cVec3(Pad, Pad, Pad);
        cBounds &Super = GroupBoxes[Groups + g / SuperSize];
        Super.Add(b.Min);
        Super.Add(b.Max);
    }
    // Unused slots get a box far out; scans also mask them off.
    std::fill(Boxes, Boxes + size_t(Blocks) * BlockFloats, Far);
    for (int sg = 0; sg < Supers; sg++) {
        PutInBlock(Boxes + (sg / 4) * BlockFloats, sg % 4, GroupBoxes[Groups + sg]);
    }
    float *Runs = Boxes + SuperBlocks * BlockFloats;
    for (int g = 0; g < Groups; g++) {
        PutInBlock(Runs + (g / 4) * BlockFloats, g % 4, GroupBoxes[g]);
    }
    delete[] Keys;
    delete[] GroupBoxes;
    IndexedTris = NT;
}

// Walks down from this node, whose cube has centre c and half side h, until the leaf finds a slot.
// The middle of the leaf's box picks the octant; the box itself may stick out of the cube, and
// scans rely on Box, not on the cubes.
void SpOcTreeLevel::AddCell(SpOcTreeLeaf *Leaf, cVec3 c, float h) {
    SpOcTreeBase *Node = this;
    const cVec3 m = Middle(Leaf->Box);
    for (;;) {
        const int Oct = (c.x < m.x ? 1 : 0) | (c.y < m.y ? 2 : 0) | (c.z < m.z ? 4 : 0);
        // Grown on the way down, so that the nodes above the leaf contain it.
        Node->Box.Add(Leaf->Box.Min);
        Node->Box.Add(Leaf->Box.Max);
        SpOcTreeBase *&Slot = Node->Children[Oct];
        if (Slot == nullptr) {
            Slot = Leaf;
            return;
        }
        h *= 0.5f;
        // Centre of the chosen octant: from c.x = 0 and an old h of 8, a set x bit leads to c.x =
        // 4 with h = 4.
        c += cVec3(Oct & 1 ? h : -h, Oct & 2 ? h : -h, Oct & 4 ? h : -h);
        if (Slot->Level >= 0) {
            Node = Slot;
            continue;
        }
        // Leaves with the same middle fall into the same octant at every level and could not be
        // parted by more splitting; the limit ends that in a chain.
        if (Node->Level >= ChainLevel) {
            Leaf->Next = static_cast<SpOcTreeLeaf *>(Slot);
            Slot = Leaf;
            return;
        }
        auto *Inner = new (std::nothrow) SpOcTreeLevel;
        if (Inner == nullptr) {
            // Without room for a node the leaf joins the occupant's chain.
            Leaf->Next = static_cast<SpOcTreeLeaf *>(Slot);
            Slot = Leaf;
            return;
        }
        Inner->Level = Node->Level + 1;
        Inner->Box = Leaf->Box;
        auto *Occupant = static_cast<SpOcTreeLeaf *>(Slot);
        Slot = Inner;
        // The new node is empty, so the former occupant finds a free slot at once. The loop then
        // goes on with the new leaf, for which c and h already describe the new node.
        Inner->AddCell(Occupant, c, h);
        Node = Inner;
    }
}

namespace {
// A four-way node over leaves, in world space. A slot refers to a node (>= 0) or to leaf ~Ref;
// its box is the leaves' boxes, each to be grown by its own pad (a node's Pad is the largest
// below it, so a node is met whenever one of its leaves is).
struct IndexNode {
    float Box[BlockFloats];
    float Pad[4];
    int32_t Ref[4];
    // Slots from Count up hold a Ref of -1, which would read as leaf 0, so scans have to mask them
    // with FirstSlots.
    int Count;
};

// Nodes nest at most this deep: each level takes at least a quarter of the leaves away.
constexpr int IndexStack = 64;

struct IndexItem {
    cBounds Box;
    float Pad;
    cVec3 Mid;
};

// Gathers the leaves in the order ScanNode visits them. That position becomes the leaf's Seq,
// which settles ties in SortByDist.
void CollectLeaves(const SpOcTreeBase &Node, DynArray<const SpOcTreeLeaf *> &Out, bool &Failed) {
    for (const SpOcTreeBase *c : Node.Children) {
        if (c == nullptr) {
            continue;
        }
        if (c->Level >= 0) {
            CollectLeaves(*c, Out, Failed);
            continue;
        }
        for (auto *l = static_cast<const SpOcTreeLeaf *>(c); l != nullptr; l = l->Next) {
            Failed |= Out.Add(l) < 0;
        }
    }
}

// Splits Perm[lo, hi) in two halves along the widest spread of the items' middles.
int SplitHalves(const IndexItem *Items, int *Perm, int lo, int hi) {
    cBounds b = cBounds::Empty;
    for (int i = lo; i < hi; i++) {
        b.Add(Items[Perm[i]].Mid);
    }
    const cVec3 e = b.Max - b.Min;
    const int Axis = e.x >= e.y && e.x >= e.z ? 0 : e.y >= e.z ? 1 : 2;
    const int mid = (lo + hi) / 2;
    // Puts the median at mid with no larger middle before it, without sorting the halves
    // themselves. Two or more items leave neither half empty.
    std::nth_element(Perm + lo, Perm + mid, Perm + hi,
                     [&](int x, int y) { return Items[x].Mid[Axis] < Items[y].Mid[Axis]; });
    return mid;
}

// Makes the node over Perm[lo, hi) (at least one item) and the nodes below it in Nodes (room
// for one per item); answers its index, with its box and pad for the parent.
int BuildIndexNode(IndexNode *Nodes, int &NodeCount, const IndexItem *Items, int *Perm, int lo, int hi, cBounds &Box,
                   float &Pad) {
    int Cut[5] = {lo, lo + 1, lo + 2, lo + 3, lo + 4};
    int Parts = hi - lo;
    // Two rounds of halving give four parts. With lo = 0 and hi = 10 the cuts are 0, 2, 5, 7, 10;
    // four items or fewer get one slot each.
    if (Parts > 4) {
        Parts = 4;
        Cut[2] = SplitHalves(Items, Perm, lo, hi);
        Cut[1] = SplitHalves(Items, Perm, lo, Cut[2]);
        Cut[3] = SplitHalves(Items, Perm, Cut[2], hi);
        Cut[4] = hi;
    }
    // Taken before the children are built, so the root is node 0, where SpOcTree::Scan starts.
    // Nodes does not grow during the build, so the reference n stays valid through the recursion.
    const int Index = NodeCount++;
    IndexNode &n = Nodes[Index];
    std::fill(n.Box, n.Box + BlockFloats, Far);
    std::fill(n.Pad, n.Pad + 4, 0.0f);
    std::fill(n.Ref, n.Ref + 4, -1);
    n.Count = Parts;
    Box = cBounds(cVec3(Far, Far, Far), cVec3(-Far, -Far, -Far));
    Pad = 0;
    for (int k = 0; k < Parts; k++) {
        cBounds b;
        float p;
        int Ref;
        if (Cut[k + 1] - Cut[k] == 1) {
            const IndexItem &Item = Items[Perm[Cut[k]]];
            b = Item.Box;
            p = Item.Pad;
            // Leaf 3 is stored as -4, which keeps leaves apart from node numbers by sign.
            Ref = ~Perm[Cut[k]];
        } else {
            Ref = BuildIndexNode(Nodes, NodeCount, Items, Perm, Cut[k], Cut[k + 1], b, p);
        }
        n.Ref[k] = Ref;
        n.Pad[k] = p;
        PutInBlock(n.Box, k, b);
        Box.Add(b.Min);
        Box.Add(b.Max);
        Pad = std::max(Pad, p);
    }
    return Index;
}
} // namespace

struct SpOcTree::ScanIndex {
    IndexNode *Nodes = nullptr;
    const SpOcTreeLeaf **Leaves = nullptr; // in the order of the octree walk

    ~ScanIndex() {
        delete[] Nodes;
        delete[] Leaves;
    }
};

// Has to run before leaves are added or freed, because the index points straight at them. With
// Index null, Scan walks the octree.
void SpOcTree::DropScanIndex() {
    delete Index;
    Index = nullptr;
}

void SpOcTree::MakeScanIndex() {
    DropScanIndex();
    DynArray<const SpOcTreeLeaf *> All;
    bool Failed = false;
    CollectLeaves(*this, All, Failed);
    const int N = All.Count();
    // An incomplete list would make an index that misses leaves, so none is made.
    if (N == 0 || Failed) {
        return;
    }
    auto *Made = new (std::nothrow) ScanIndex;
    auto *Items = new (std::nothrow) IndexItem[size_t(N)];
    auto *Perm = new (std::nothrow) int[size_t(N)];
    if (Made != nullptr) {
        Made->Nodes = new (std::nothrow) IndexNode[size_t(N)];
        Made->Leaves = new (std::nothrow) const SpOcTreeLeaf *[size_t(N)];
    }
    if (Made == nullptr || Items == nullptr || Perm == nullptr || Made->Nodes == nullptr || Made->Leaves == nullptr) {
        // Scans walk the octree instead.
        delete Made;
        delete[] Items;
        delete[] Perm;
        return;
    }
    for (int i = 0; i < N; i++) {
        const SpOcTreeLeaf &l = *All[i];
        Made->Leaves[i] = &l;
        Items[i] = {l.Box, RelativePad(l.Box), Middle(l.Box)};
        Perm[i] = i;
    }
    int NodeCount = 0;
    cBounds b;
    float p;
    BuildIndexNode(Made->Nodes, NodeCount, Items, Perm, 0, N, b, p);
    delete[] Items;
    delete[] Perm;
    Index = Made;
}

SpOcTree::~SpOcTree() { DropScanIndex(); }

void SpOcTree::Clear() {
    DropScanIndex();
    SpOcTreeBase::Clear();
}

void SpOcTree::Create(bool smooth, bool force) {
    Clear();
    // Vertices are put back before anything is read, so a second smooth build starts from the
    // saved positions and does not smooth twice.
    if (SmoothedObjects.Count() > 0 || !Saved.empty()) {
        RestoreSmoothed();
        SmoothedObjects.Clear();
    }
    Places.Clear();
    OutOfMemory = false;
    if (!AnyVisibleSurface() && !force) {
        // HalfSize 0 marks a tree that is not in use; ScanAll then goes to CurVObj instead.
        HalfSize = 0;
        return;
    }
    VORenderQueue::LastVisTree.CopyArrayTo(Places);
    cBounds Bounds(cVec3(Far, Far, Far), cVec3(-Far, -Far, -Far));
    bool Any = false;
    for (int i = 0; i < Places.Count(); i++) {
        const VORenderQueue &e = Places[i];
        if (e.VObj == nullptr) {
            continue;
        }
        hash_context h;
        while (VolumeCell **p = e.VObj->Cells.next(h)) {
            if (!HasMesh(*p)) {
                continue;
            }
            const DynArray<MCVertex> &Verts = (*p)->Attrib->Verts;
            cVec3 Sum(0, 0, 0);
            for (int k = 0; k < Verts.Count(); k++) {
                Sum += Verts[k].Pos;
            }
            Bounds.Add(cVec3::TransformCoordinate(Sum / float(Verts.Count()), e.Transform));
            Any = true;
        }
    }
    Level = 0;
    Box = Bounds;
    Centre = Middle(Bounds);
    const cVec3 Edge = Bounds.Max - Bounds.Min;
    const float Largest = std::max({Edge.x, Edge.y, Edge.z});
    // Largest is a full side, so the cube is more than twice as wide as the spread of the cell
    // centres: 100 gives a half side of 105. A single cell has no spread and gets 1.
    HalfSize = !Any ? 0.0f : (Largest > 0 ? 1.05f * Largest : 1.0f);
    if (!Any) {
        return;
    }
    for (int i = 0; i < Places.Count(); i++) {
        const VORenderQueue &e = Places[i];
        if (e.VObj == nullptr) {
            continue;
        }
        if (smooth) {
            AddSmoothedVO(e);
            continue;
        }
        hash_context h;
        while (VolumeCell **p = e.VObj->Cells.next(h)) {
            AddCell(e, *p);
        }
    }
    // Comes after the last leaf, because AddCell drops the index.
    MakeScanIndex();
    if (OutOfMemory) {
        comms::cLog::Warning("Baking octree: out of memory, some voxel cells are left out");
    }
}

void SpOcTree::CreateAll(bool smooth) { SPTree.Create(smooth, false); }

void SpOcTree::CreateVO(VolumeObject *Object) { SPTree.Create(Object != nullptr, false); }

void SpOcTree::AddCell(const VORenderQueue &Entry, VolumeCell *Cell) {
    DropScanIndex();
    if (!HasMesh(Cell)) {
        return;
    }
    auto *Leaf = new (std::nothrow) SpOcTreeLeaf;
    if (Leaf == nullptr) {
        OutOfMemory = true;
        return;
    }
    Leaf->Box = cBounds(cVec3(Far, Far, Far), cVec3(-Far, -Far, -Far));
    const DynArray<MCVertex> &Verts = Cell->Attrib->Verts;
    for (int k = 0; k < Verts.Count(); k++) {
        Leaf->Box.Add(cVec3::TransformCoordinate(Verts[k].Pos, Entry.Transform));
    }
    Leaf->Node = Entry.Branch;
    Leaf->Object = Entry.VObj;
    Leaf->Cell = Cell;
    // Entries live in Places, which is filled before the first leaf and not grown after.
    Leaf->Place = &Entry;
    Leaf->MakeIndex();
    SpOcTreeLevel::AddCell(Leaf, Centre, HalfSize);
}

void SpOcTree::AddSmoothedVO(const VORenderQueue &Entry) {
    VolumeObject &o = *Entry.VObj;
    // The queue can name a volume more than once with different transforms. Another pass over its
    // vertices would smooth them again, so later entries just add leaves.
    bool Done = false;
    for (int i = 0; i < SmoothedObjects.Count() && !Done; i++) {
        Done = SmoothedObjects[i] == &o;
    }
    if (!Done && SmoothedObjects.Add(&o) >= 0) {
        o.MeshStamp++;
        TriangulationContext tc;
        cMat4 Identity = cMat4::Identity;
        DynArray<int, 15> Map;
        // Where each cell's run of Map starts; -1 for a cell whose run is incomplete.
        DynArray<int> Starts;
        hash_context h;
        while (auto *r = o.Cells.next_key(h)) {
            VolumeCell *c = r->value;
            if (c == nullptr || c->Attrib == nullptr) {
                continue;
            }
            const int First = Map.Count();
            // Joins the cells into one mesh in object space. Map gives the point in tc for each
            // cell vertex, so vertices of different cells that share a point move together.
            o.AddGlobalCellTriangulation2(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), c, tc, Identity,
                                          &Map);
            // A run of the wrong length would make Map[First + j] read into another cell's run.
            Starts.Add(Map.Count() - First == c->Attrib->Verts.Count() ? First : -1);
        }
        const int NP = tc.Points.Count();
        DynArray<cVec3> Acc, NSum;
        DynArray<int> Count;
        if (Acc.Add(cVec3(0, 0, 0), NP) != NP - 1 || NSum.Add(cVec3(0, 0, 0), NP) != NP - 1 ||
            Count.Add(0, NP) != NP - 1) {
            OutOfMemory = true;
        } else {
            for (int t = 0; t + 2 < tc.Tris.Count(); t += 3) {
                const int i0 = tc.Tris[t], i1 = tc.Tris[t + 1], i2 = tc.Tris[t + 2];
                const cVec3 &P0 = tc.Points[i0], &P1 = tc.Points[i1], &P2 = tc.Points[i2];
                // The corners get the sum of the three vertices and a count of 3, so Acc / Count
                // is the mean centre of the triangles around a point; six triangles give a count
                // of 18.
                const cVec3 Sum = P0 + P1 + P2;
                // Left unnormalised, the cross product has twice the triangle's area as its
                // length, which gives larger triangles more weight in the point's normal.
                const cVec3 N = cVec3::Cross(P2 - P0, P1 - P0);
                for (const int k : {i0, i1, i2}) {
                    Acc[k] += Sum;
                    NSum[k] += N;
                    Count[k] += 3;
                }
            }
            for (int k = 0; k < NP; k++) {
                cVec3 n = NSum[k];
                n.Normalize();
                if (Count[k] > 0) {
                    const cVec3 a = Acc[k] / float(Count[k]);
                    // Takes the part along the normal out of the move, so points slide within the
                    // surface instead of sinking into it. With n = (0, 0, 1), the point at the
                    // origin and a = (2, 1, 5), the result is (2, 1, 0).
                    tc.Points[k] = a - n * cVec3::Dot(a - tc.Points[k], n);
                }
                NSum[k] = Count[k] > 0 ? n : cVec3(0, 0, 0);
            }
            int CellNo = 0;
            h = hash_context();
            while (auto *r = o.Cells.next_key(h)) {
                VolumeCell *c = r->value;
                if (c == nullptr || c->Attrib == nullptr) {
                    continue;
                }
                // CellNo matches Starts because this walk skips the same cells as the first one
                // and the table has not changed in between.
                const int First = CellNo < Starts.Count() ? Starts[CellNo] : -1;
                CellNo++;
                VolumeCellAttrib &at = *c->Attrib;
                if (First < 0) {
                    continue;
                }
                // The tree's own copy puts the cell back; VertsBackup may be an operation's undo copy.
                try {
                    Unsmoothed &u = Saved[c];
                    u.Verts.assign(at.Verts.ToPtr(), at.Verts.ToPtr() + at.Verts.Count());
                    if (at.VertsBackup.Count() == 0) {
                        at.Verts.CopyArrayTo(at.VertsBackup);
                        u.FilledBackup = at.VertsBackup.Count() > 0;
                    }
                } catch (const std::bad_alloc &) {
                    // Without a copy the cell could not be put back, so it keeps its unsmoothed
                    // vertices.
                    Saved.erase(c);
                    OutOfMemory = true;
                    continue;
                }
                for (int j = 0; j < at.Verts.Count(); j++) {
                    const int g = Map[First + j];
                    if (g >= 0 && g < NP) {
                        at.Verts[j].Pos = tc.Points[g];
                        at.Verts[j].Normal = NSum[g];
                    }
                }
            }
        }
    }
    hash_context h;
    while (VolumeCell **p = o.Cells.next(h)) {
        AddCell(Entry, *p);
    }
}

bool SpOcTree::Scan(cVec3 start, cVec3 dir, float len, SpScanResult &out) const {
    // dir is normalised in place as the last test, and a zero vector is turned away there. !(len >
    // 0) also catches NaN.
    if (!FiniteVec(start) || !FiniteVec(dir) || !(len > 0) || !std::isfinite(len) || dir.Normalize() == 0) {
        return false;
    }
    StackArray<RawHit, 16> Hits;
    auto Add = [&Hits](RawHit &h) {
        h.Arrival = Hits.Count();
        Hits.Add(h);
    };
    // Twice the length, with start in the middle, so surfaces behind the start are found as well;
    // Choose weighs them against those ahead.
    const Segment g(start - dir * len, dir, 2 * len);
    if (Index == nullptr) {
        if (g.Meets(Box)) {
            ScanNode(*this, g, Add);
        }
    } else {
        const Segment4 g4(g);
        int Stack[IndexStack];
        int Top = 0;
        Stack[Top++] = 0;
        while (Top > 0) {
            const IndexNode &n = Index->Nodes[Stack[--Top]];
            for (int m = g4.Meets(n.Box, _mm_loadu_ps(n.Pad)) & FirstSlots(n.Count); m != 0; m &= m - 1) {
                const int Ref = n.Ref[__builtin_ctz(unsigned(m))];
                if (Ref >= 0) {
                    if (Top < IndexStack) {
                        Stack[Top++] = Ref;
                    }
                    continue;
                }
                const SpOcTreeLeaf &l = *Index->Leaves[~Ref];
                if (l.Cell != nullptr) {
                    ScanLeaf(l, g, ~Ref, Add);
                }
            }
        }
    }
    if (Hits.Count() == 0) {
        return false;
    }
    SortByDist(Hits);
    // Just the chosen hit is worth the interpolation and transforms of a full record. out is
    // untouched when nothing is hit.
    out = Complete(Hits[Choose(Hits)]);
    return true;
}

bool SpOcTree::ScanAll(cVec3 start, cVec3 dir, float len, SpScanResult &out, bool grad) {
    if (SPTree.HalfSize > 0) {
        return SPTree.Scan(start, dir, len, out);
    }
    VolumeObject *o = CurVObj;
    if (o == nullptr) {
        return false;
    }
    cVec3 p = start;
    if (!(grad ? o->ScanCellsGrad(p, dir, len) : o->ScanCellsGradSm(p, dir, len))) {
        return false;
    }
    cVec3 d = dir;
    d.Normalize();
    // A density scan has no triangle, so FlatPos equals HitPos, Facing is set to 1 and FreezeValue
    // to 0.
    out.HitPos = out.FlatPos = p;
    out.HitNormal = VolumeObject::GetInterpNormalThrough(p, 0);
    out.Dist = cVec3::Dot(p - start, d);
    out.HitObject = o;
    out.Facing = 1;
    out.FreezeValue = 0;
    return true;
}

void SpOcTree::ClearAll() {
    SPTree.Clear();
    SPTree.SmoothedObjects.Clear();
    RestoreAll();
}

void SpOcTree::RestoreAll() { SPTree.RestoreSmoothed(); }

void SpOcTree::RestoreSmoothed() {
    // Walk the scene rather than the saved cells: a volume deleted since the build is skipped.
    if (CurVTree == nullptr || Saved.empty()) {
        Saved.clear();
        return;
    }
    for (int i = 0; i < CurVTree->Count(); i++) {
        VolumeObject *o = (*CurVTree)[i];
        if (o == nullptr) {
            continue;
        }
        o->MeshStamp++;
        hash_context h;
        while (VolumeCell **p = o->Cells.next(h)) {
            VolumeCellAttrib *a = (*p)->Attrib;
            // The saved pointer serves as a key and is not followed, so cells freed since the
            // build are not touched.
            const auto It = Saved.find(*p);
            if (a == nullptr || It == Saved.end()) {
                continue;
            }
            const Unsmoothed &u = It->second;
            // A different count means that the cell was remeshed since, and its new vertices stay.
            if (int(u.Verts.size()) == a->Verts.Count()) {
                std::copy(u.Verts.begin(), u.Verts.end(), a->Verts.ToPtr());
            }
            // Only the copy this tree made: an operation since then may have put its own there.
            if (u.FilledBackup && a->VertsBackup.Count() == int(u.Verts.size()) &&
                std::memcmp(a->VertsBackup.ToPtr(), u.Verts.data(), u.Verts.size() * sizeof(MCVertex)) == 0) {
                a->VertsBackup.Free();
            }
        }
    }
    Saved.clear();
}

void TestSpOcTree() {
    if (cVoxel_Services::KeyDown(KeyC)) {
        SPTree.Create(true, false);
    }
    SPTree.DrawLevel(2, 0xFF00FF00u);
    SPTree.DrawLevel(2, 0xFFFF0000u);
}

void UnifySp(comms::cSphere *s, const comms::cSphere *t) {
    if (t->Radius == 0) {
        *s = *t;
        return;
    }
    const float d = (s->Center - t->Center).Length();
    // d + t->Radius is how far t reaches from the centre of s: with radii 5 and 1 and d = 3, 4 is
    // below 5, so s covers t and stays as it is.
    if (s->Radius > t->Radius + d) {
        return;
    }
    if (t->Radius > s->Radius + d) {
        *s = *t;
        return;
    }
    s->Center = (s->Center + t->Center) * 0.5f;
    s->Radius = (s->Radius + d + t->Radius) * 0.5f;
}
