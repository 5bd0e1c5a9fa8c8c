// The plain form of the mesh casts, one triangle and one box at a time with scalar arithmetic:
// the answer the library's casts must give to the bit (point, winner on ties, miss). Only the
// cast part: no surface planes.
#pragma once

#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/RayQueries.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

namespace castref {
using comms::cVec3;

// Casts a line through a volume's box tree and then against the triangles of the cells it reaches.
// WalkBoxTree and FrontToBack use Slabs to choose level-0 keys, which FindCell turns into cells
// and CastCell into triangle hits. CastAll, CastObject and ScanPoly pass in callbacks that keep
// the hit with the smallest key. An equal key does not replace the winner, so the order in which
// cells and triangles are visited is part of the answer. CastAll also refills the shared
// VORenderQueue::LastVisTree.
struct Slabs {
    cVec3 P, Inv;
    bool Flat[3];
    Slabs(const cVec3 &p, const cVec3 &d) : P(p) {
        for (int a = 0; a < 3; a++) {
            Flat[a] = d[a] == 0;
            Inv[a] = Flat[a] ? 0 : 1 / d[a];
        }
    }
    // Cuts the line's parameter range with the box's three slabs; t is written only on success. It
    // tests a whole line, so a box behind P is met too, with a negative t. With P.x = 0, d.x = 2
    // and a box from 4 to 6 in x, Inv is 0.5 and that slab gives 2 to 3.
    bool Meets(const AABoundBox &b, float &t) const {
        float Lo = -FLT_MAX, Hi = FLT_MAX;
        bool Inside = true;
        for (int a = 0; a < 3; a++) {
            if (P[a] < b.Min[a] || P[a] > b.Max[a]) {
                Inside = false;
            }
            // A line parallel to this slab never crosses its planes, so it either lies between
            // them for its whole length or misses the box.
            if (Flat[a]) {
                if (P[a] < b.Min[a] || P[a] > b.Max[a]) {
                    return false;
                }
                continue;
            }
            float t0 = (b.Min[a] - P[a]) * Inv[a], t1 = (b.Max[a] - P[a]) * Inv[a];
            // A negative direction reaches Max before Min, so the two are put in order.
            if (t0 > t1) {
                std::swap(t0, t1);
            }
            Lo = std::max(Lo, t0);
            Hi = std::min(Hi, t1);
        }
        if (Lo > Hi) {
            return false;
        }
        // A start inside the box, or on its surface, counts as entry at 0 instead of the negative
        // parameter behind it.
        t = Inside ? 0 : Lo;
        return true;
    }
};

// Only x is looked at: an empty box is expected to have its x bounds inverted.
inline bool EmptyBox(const AABoundBox &b) { return b.Max.x < b.Min.x; }

// Returns null for a key without a cell, which CastCell accepts.
inline VolumeCell *FindCell(VolumeObject &o, const tri_DWORD &k) {
    VolumeCell **c = o.Cells.get(k);
    return c != nullptr ? *c : nullptr;
}

// Level-0 keys met along the line, level by level in hash order (children x fastest).
template <class F>
void WalkBoxTree(VolumeObject &o, const cVec3 &P, const cVec3 &D, bool SkipEmpty, float MaxDist, F &&OnCell) {
    // Levels[0] holds the boxes of the cells and the last level the coarsest ones; without levels
    // nothing is visited.
    ABOcTree &T = o.BoxTree;
    const int Top = T.Levels.Count() - 1;
    if (Top < 0) {
        return;
    }
    float t = 0;
    const Slabs Ray(P, D);
    const auto Meets = [&](const AABoundBox &b, bool IsTop) {
        if (SkipEmpty && EmptyBox(b)) {
            return false;
        }
        if (!Ray.Meets(b, t)) {
            return false;
        }
        // t was just set by Ray.Meets, so D * t runs from P to the entry point, and squaring
        // treats both directions alike: with a unit D, t = -3 passes a MaxDist of 5 as 9 < 25. Top
        // boxes skip this limit, and a MaxDist of 0 or less turns it off.
        return IsTop || MaxDist <= 0 || (D * t).LengthSq() < MaxDist * MaxDist;
    };
    std::vector<tri_DWORD> Cur, Next;
    hash_context c;
    while (auto *r = T.Levels[Top]->Boxes.next_key(c)) {
        if (Meets(r->value, true)) {
            if (Top == 0) {
                OnCell(r->key);
            } else {
                Cur.push_back(r->key);
            }
        }
    }
    for (int k = Top - 1; k >= 0; k--) {
        Next.clear();
        for (const tri_DWORD &n : Cur) {
            // The key parts are read as signed, so box -1 has the children -2 and -1 along that
            // axis.
            const int x = int32_t(n.V1), y = int32_t(n.V2), z = int32_t(n.V3);
            for (int l = 0; l < 2; l++) {
                for (int j = 0; j < 2; j++) {
                    for (int i = 0; i < 2; i++) {
                        const tri_DWORD Key = VolumeObject::Key(2 * x + i, 2 * y + j, 2 * z + l);
                        const AABoundBox *b = T.Levels[k]->Boxes.get(Key);
                        if (b == nullptr || !Meets(*b, false)) {
                            continue;
                        }
                        if (k == 0) {
                            OnCell(Key);
                        } else {
                            Next.push_back(Key);
                        }
                    }
                }
            }
        }
        std::swap(Cur, Next);
    }
}

// Nearest box first (a binary heap on the entry parameter); stops at the first box Worth
// refuses.
template <class W, class C> void FrontToBack(VolumeObject &o, const cVec3 &P, const cVec3 &D, W &&Worth, C &&Cast) {
    struct NodeAlong {
        float t;
        int Level;
        tri_DWORD Key;
        // Reversed on purpose: the standard heap functions bring the largest element to the front,
        // which here has to be the smallest t.
        bool operator<(const NodeAlong &n) const { return t > n.t; }
    };
    ABOcTree &T = o.BoxTree;
    const int Top = T.Levels.Count() - 1;
    if (Top < 0) {
        return;
    }
    const Slabs Ray(P, D);
    float t;
    std::vector<NodeAlong> Heap;
    // Takes the entry parameter from the shared t, so it must directly follow the Ray.Meets call
    // that succeeded for the same box.
    const auto Push = [&](int Level, const tri_DWORD &Key) {
        Heap.push_back({t, Level, Key});
        std::push_heap(Heap.begin(), Heap.end());
    };
    hash_context c;
    while (auto *r = T.Levels[Top]->Boxes.next_key(c)) {
        if (!EmptyBox(r->value) && Ray.Meets(r->value, t)) {
            Push(Top, r->key);
        }
    }
    while (!Heap.empty()) {
        std::pop_heap(Heap.begin(), Heap.end());
        const NodeAlong n = Heap.back();
        Heap.pop_back();
        // What is left in the heap enters no earlier than this box, so one refusal ends the walk.
        // This needs a Worth that, having refused one t, would refuse larger ones too.
        if (!Worth(n.t)) {
            break;
        }
        if (n.Level == 0) {
            Cast(n.Key);
            continue;
        }
        const int x = int32_t(n.Key.V1), y = int32_t(n.Key.V2), z = int32_t(n.Key.V3);
        for (int l = 0; l < 2; l++) {
            for (int j = 0; j < 2; j++) {
                for (int i = 0; i < 2; i++) {
                    const tri_DWORD Key = VolumeObject::Key(2 * x + i, 2 * y + j, 2 * z + l);
                    const AABoundBox *b = T.Levels[n.Level - 1]->Boxes.get(Key);
                    if (b != nullptr && !EmptyBox(*b) && Ray.Meets(*b, t)) {
                        Push(n.Level - 1, Key);
                    }
                }
            }
        }
    }
}

// Every triangle of the cell's chosen mesh that the line meets, after the side test seen
// along the ray.
template <class F> void CastCell(VolumeCell *Cell, const cVec3 &P, const cVec3 &D, F &&Hit) {
    if (Cell == nullptr || Cell->Attrib == nullptr) {
        return;
    }
    // The backup mesh is used when there is one and picking is not set to the current state. The
    // Hidden flag is then read from the same side as the mesh.
    const bool Before = Cell->Backup != nullptr && !cVoxel_Services::PickCurrentPos();
    if (((Before ? Cell->Backup : Cell)->Flags & VolumeCell::Hidden) != 0) {
        return;
    }
    const DynArray<MCVertex> &V = Before ? Cell->Attrib->VertsBackup : Cell->Attrib->Verts;
    const DynArray<uint16_t> &Fc = Before ? Cell->Attrib->FacesBackup : Cell->Attrib->Faces;
    // U and W span the plane across the ray. The helper axis is switched at 0.6 to stay well away
    // from D's direction, as a cross product of near-parallel vectors would lose its precision.
    cVec3 U = cVec3::Cross(D, std::fabs(D.x) < 0.6f ? cVec3(1, 0, 0) : cVec3(0, 1, 0));
    U.Normalize();
    const cVec3 W = cVec3::Cross(D, U);
    std::vector<std::pair<float, float>> Seen(V.Count());
    for (int i = 0; i < V.Count(); i++) {
        // Measured from P, the line itself becomes the point (0, 0) in this plane.
        const cVec3 q = V[i].Pos - P;
        Seen[i] = {cVec3::Dot(q, U), cVec3::Dot(q, W)};
    }
    for (int f = 0; f + 2 < Fc.Count(); f += 3) {
        const int a = Fc[f], b = Fc[f + 1], c = Fc[f + 2];
        if (a >= V.Count() || b >= V.Count() || c >= V.Count()) {
            continue;
        }
        const auto &pa = Seen[a], &pb = Seen[b], &pc = Seen[c];
        const float x0 = std::min({pa.first, pb.first, pc.first}), x1 = std::max({pa.first, pb.first, pc.first});
        const float y0 = std::min({pa.second, pb.second, pc.second});
        const float y1 = std::max({pa.second, pb.second, pc.second});
        // A cheap rejection before RayTri: the triangle's rectangle must contain (0, 0), give or
        // take a margin that keeps rounding from losing grazed edges. For x from 2 to 4 and y from
        // -1 to 1 the margin is 0.05, and 2 > 0.05 skips the triangle.
        const float Margin = 0.01f * (1 + (x1 - x0) + (y1 - y0));
        if (x0 > Margin || x1 < -Margin || y0 > Margin || y1 < -Margin) {
            continue;
        }
        float u, v;
        const float t = RayTri(P, D, V[a].Pos, V[b].Pos, V[c].Pos, u, v);
        if (t != FLT_MAX) {
            Hit(V[a], V[b], V[c], t, u, v);
        }
    }
}

struct Cast {
    bool Hit = false;
    cVec3 World{0, 0, 0}, Local{0, 0, 0};
    // Starts at the largest float, so an ordinary first hit wins the comparison.
    float Key = FLT_MAX;
    int Entry = -1;
    tri_DWORD Cell = {0, 0, 0};
    int Ties = 0; // later hits at the winner's key, which the first one keeps
};

// The winner of OcScanRayAll over the visible list (before its maxKey test and planes).
inline Cast CastAll(const cVec3 &pos, const cVec3 &dir, bool absDist) {
    DynArray<VORenderQueue> &L = VORenderQueue::LastVisTree;
    L.Clear();
    cVoxelPick_Services::FillVisList(L);
    Cast Best;
    for (int e = 0; e < L.Count(); e++) {
        VolumeObject *o = L[e].VObj;
        if (o == nullptr) {
            continue;
        }
        const cVec3 P = cVec3::TransformCoordinate(pos, L[e].InvTransform);
        cVec3 D = cVec3::TransformNormal(dir, L[e].InvTransform);
        // Normalised again because the inverse transform may scale; t is thus a length in object
        // space, while the keys are taken in world space and compare across objects.
        D.Normalize();
        Cast Obj;
        const auto OnCell = [&](const tri_DWORD &k) {
            CastCell(FindCell(*o, k), P, D,
                     [&](const MCVertex &A, const MCVertex &B, const MCVertex &C, float t, float u, float v) {
                         if (!absDist && t < 0) {
                             return;
                         }
                         const cVec3 h = A.Pos + (B.Pos - A.Pos) * u + (C.Pos - A.Pos) * v;
                         const cVec3 w = cVec3::TransformCoordinate(h, L[e].Transform);
                         // With absDist the key is the distance along dir to either side of pos,
                         // otherwise the position along dir. For dir +Z, pos at z = 10 and hits at
                         // z = 7 and 14, the absDist keys are 3 and 4 and the first wins; without
                         // it the hit at 7 has a negative t and is dropped.
                         const float Key = absDist ? std::fabs(cVec3::Dot(w - pos, dir)) : cVec3::Dot(dir, w);
                         if (Key < Obj.Key) {
                             Obj = {true, w, h, Key, e, k, 0};
                         } else if (Key == Obj.Key) {
                             Obj.Ties++;
                         }
                     });
        };
        if (absDist) {
            // The nearest hit may lie on either side of pos, so entry order cannot end the search
            // early and the whole tree is walked.
            WalkBoxTree(*o, P, D, true, 0, OnCell);
        } else {
            FrontToBack(*o, P, D, [&](float t) {
                // The entry point is pulled back by 0.01 so that rounding does not discard a box
                // starting right at the best hit: with no transform and a best key of 14, a box
                // entered at 14.005 is still cast. Hits of earlier objects cut the walk short as
                // well.
                const cVec3 w = cVec3::TransformCoordinate(P + D * (t - 0.01f), L[e].Transform);
                return cVec3::Dot(dir, w) < std::min(Best.Key, Obj.Key);
            }, OnCell);
        }
        if (Obj.Key < Best.Key) {
            Best = Obj;
        } else if (Obj.Hit && Obj.Key == Best.Key) {
            Best.Ties++;
        }
    }
    return Best;
}

// OcScanRay's winner in object space: the first hit, then strictly nearer keys along dir.
inline Cast CastObject(VolumeObject &o, const cVec3 &P, const cVec3 &dir) {
    Cast Best;
    WalkBoxTree(o, P, dir, false, 0, [&](const tri_DWORD &k) {
        CastCell(FindCell(o, k), P, dir,
                 [&](const MCVertex &A, const MCVertex &B, const MCVertex &C, float, float u, float v) {
                     const cVec3 h = A.Pos + (B.Pos - A.Pos) * u + (C.Pos - A.Pos) * v;
                     const float Key = cVec3::Dot(h, dir);
                     // The parameter t is ignored, so hits behind P compete too, and the lowest
                     // position along dir wins.
                     if (!Best.Hit || Key < Best.Key) {
                         Best = {true, h, h, Key, 0, k, 0};
                     } else if (Key == Best.Key) {
                         Best.Ties++;
                     }
                 });
    });
    return Best;
}

// ScanCellsPoly's answer: point, normal and whether a facing triangle lies within maxDist.
inline bool ScanPoly(VolumeObject &o, cVec3 &pos, cVec3 &normal, const cVec3 &dir, float maxDist) {
    float Best = maxDist;
    cVec3 BestP(0, 0, 0);
    const cVec3 P = pos;
    WalkBoxTree(o, P, dir, false, maxDist, [&](const tri_DWORD &k) {
        CastCell(FindCell(o, k), P, dir,
                 [&](const MCVertex &A, const MCVertex &B, const MCVertex &C, float, float u, float v) {
                     // Keeps triangles whose winding normal points along dir; collapsed ones give
                     // 0 and drop out. Corners (0,0,0), (1,0,0), (0,1,0) have the normal +Z, so
                     // they count for dir +Z and not for -Z.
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
    // On a miss pos becomes (0, 0, 0) while normal keeps the caller's value, so the result has to
    // be checked before either is used.
    pos = BestP;
    return maxDist > Best;
}
} // namespace castref
