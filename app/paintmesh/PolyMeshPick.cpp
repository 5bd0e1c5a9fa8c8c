// Ray queries on the paint mesh: one face, a face list, projection onto the surface, the
// ray-scan grid, the closest point and the bounding spheres.
#include "app/core/SmallMath.h"
#include "app/paintmesh/CellRays.h"
#include "app/paintmesh/ClosestSearch.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RayQueries.h"
#include "app/ui/KeyState.h"

#include "comms/core/cBounds.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cCpu.h"
#include "comms/core/cLargePages.h"
#include "comms/core/cMath.h"
#include "comms/core/cPlane.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cfloat>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

using comms::cVec2;
using comms::cVec3;
using comms::cVec4;

namespace {

constexpr float Miss = comms::cMath::FloatMaxValue;

// Walks the face's fan triangles (c0, c(k-1), ck) in order, skipping the closing entry of
// the corner list. Fn(k, c0, ck1, ck) answers false to stop.
template <class F> void ForEachFanTriangle(PolyMesh &M, unsigned int Face, F &&Fn) {
    hash_context c;
    M.FaceCorners.start_scan(Face, c);
    unsigned int First = 0, Prev = 0;
    int k = 0;
    while (const unsigned int *e = M.FaceCorners.next(c)) {
        if (k > 0 && *e == First) {
            continue;
        }
        if (*e >= unsigned(M.Corners.Count())) {
            return;
        }
        if (k == 0) {
            First = *e;
        } else if (k >= 2 && !Fn(k, First, Prev, *e)) {
            return;
        }
        Prev = *e;
        k++;
    }
}

// Face-local coordinates of a fan-triangle hit: the face is the unit square c0 (0, 0),
// c1 (1, 0), c2 (1, 1), c3 (0, 1).
cVec2 FaceLocal(int k, float u, float v) { return k == 2 ? cVec2(u + v, v) : cVec2(u, u + v); }

bool PosOf(PolyMesh &M, unsigned int Corner, cVec3 &Out) {
    const unsigned int p = M.Corners[int(Corner)].PosIndex;
    if (p >= unsigned(M.Positions.Count())) {
        return false;
    }
    Out = M.Positions[int(p)].Pos * M.ModelScale;
    return true;
}

// World position before the running stroke moved the corner's vertex.
bool BackupPosOf(PolyMesh &M, unsigned int Corner, cVec3 &Out) {
    const unsigned int p = M.Corners[int(Corner)].PosIndex;
    if (p >= unsigned(M.Positions.Count())) {
        return false;
    }
    cVec3 Saved;
    Out = (cPick_Services::BackupPosition(p, Saved) ? Saved : M.Positions[int(p)].Pos) * M.ModelScale;
    return true;
}

cVec3 NormalOf(PolyMesh &M, unsigned int Corner) {
    const unsigned int n = M.Corners[int(Corner)].NormalIndex;
    return n < unsigned(M.Normals.Count()) ? M.Normals[int(n)] : cVec3(0, 0, 0);
}

bool FaceVisible(PolyMesh &M, int Face) { return M.Faces[Face].Visible != 0; }

comms::cBounds ToBounds(const AABoundBox &b) { return comms::cBounds(b.Min, b.Max); }

} // namespace

// Each face's fan triangles as corner triples with their corners' world positions, in fan
// order, up to the first corner out of range or without a position, so that the single-face
// ray tests read one array instead of the face's hash chain, its corner records and their
// positions. Made once the same geometry has been asked about often enough to pay for it, and
// remade when the geometry stamp, the scale or a count differs: positions change only together
// with the geometry stamp.
class FaceFans {
public:
    struct Key {
        const PolyMesh *Owner = nullptr;
        unsigned int Geo = 0, Cells = 0;
        float Scale = 0;
        int Faces = -1, Corners = -1, FaceCorners = -1, Positions = -1;
        bool operator==(const Key &o) const {
            return Owner == o.Owner && Geo == o.Geo && Cells == o.Cells && Scale == o.Scale && Faces == o.Faces &&
                   Corners == o.Corners && FaceCorners == o.FaceCorners && Positions == o.Positions;
        }
    };
    struct Tri {
        cVec3 A, B, C;
    };
    Key BuiltFrom, Asked;
    long AskedTimes = 0;
    bool Ready = false;
    std::vector<uint32_t> Start; // per face, then the end
    std::vector<Tri> P;          // per triangle
    std::vector<uint32_t> C;     // three corners per triangle
    // The same triangles along the ray-scan grid's packed ids, so that the tests of a cell's
    // faces read on in one array: per entry, where its face's triangles start in EntryP (then
    // the end); triangle t is lane t % 8 of EntryP[t / 8]. Made for the packing numbered Grid;
    // Refused names one that ran out of memory.
    uint64_t Grid = 0, Refused = 0;
    std::vector<uint32_t> EntryStart;
    std::vector<TriEight> EntryP;
    // Per packed cell of the grid, then the end: where its entries' triangles start, so that a
    // walk fetches them as it meets the cell.
    std::vector<uint32_t> CellFirst;
};

// The fine cells under each coarse cell and the fan triangles of each fine cell's faces, in the
// order the hashes list them, so that a walk needs no hash lookups. Boxes are read through
// pointers into the cell hashes and positions through the corners at walk time.
class CellWalk {
public:
    struct Range {
        const ValidAABB *Box; // null: the fine cell has no box
        uint32_t Begin, End;
    };
    struct Tri {
        uint32_t Face, K, C0, C1, C2;
        uint32_t RunEnd; // one past the last triangle of this face entry
    };
    std::vector<Range> Coarse, Fine;
    std::vector<uint32_t> CoarseOf; // per fine range
    std::vector<Tri> Tris;
    // Neighbouring coarse cells (by key) and the box around all their boxes, to pass over
    // groups the ray's line misses; the boxes are taken when the cell boxes are brought up to date.
    struct Group {
        AABoundBox Box;
        std::vector<uint32_t> Members; // coarse indices, ascending
    };
    std::vector<Group> Groups;
    void GroupBoxes() {
        for (Group &g : Groups) {
            g.Box = AABoundBox{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
            for (const uint32_t i : g.Members) {
                const AABoundBox &b = Coarse[i].Box->Box;
                for (int a = 0; a < 3; a++) {
                    g.Box.Min[a] = std::fmin(g.Box.Min[a], b.Min[a]);
                    g.Box.Max[a] = std::fmax(g.Box.Max[a], b.Max[a]);
                }
            }
        }
    }
    struct Key {
        const PolyMesh *Owner = nullptr;
        unsigned int Stamp = 0;
        int Faces = -1, Corners = -1, CoarseBoxes = -1, FineBoxes = -1, CoarseCells = -1, CellFaces = -1;
        // Neighbouring fields are not compared one after the other: the compiler would join them
        // into wider compares of a key it has to store first, and reading it back stalls.
        bool operator==(const Key &o) const {
            return Owner == o.Owner && Stamp == o.Stamp && Corners == o.Corners && FineBoxes == o.FineBoxes &&
                   CellFaces == o.CellFaces && Faces == o.Faces && CoarseBoxes == o.CoarseBoxes &&
                   CoarseCells == o.CoarseCells;
        }
    } BuiltFrom;
    // The geometry stamp and scale at the last pass over the boxes marked invalid: boxes are
    // marked invalid together with a stamp change.
    bool BoxesChecked = false;
    unsigned int CheckedStamp = 0;
    float CheckedScale = 0;

    // A tree over the triangles with their positions copied: each fine range is one subtree
    // under a tree of the ranges, so the cell tests are made once per range, live, as the walk
    // makes them. Positions change only together with the geometry stamp, except under a
    // running stroke's backup: the tree is not built while any backup position is given.
    // Brush is where the face's corners start in BrushCorners: a hit fetches them at once
    // instead of after its BrushStart entry. The triangle's index into Tris, asked only on
    // equal distances, is kept apart in TreeEntry.
    struct TreeTri {
        cVec3 A, B, C;
        uint32_t Brush;
        uint32_t Face, K;
    };
    // Kind in the top two bits of B: inner (children A and A + 1), range (subtree A, fine
    // range in the low bits), leaf (TreeTris A .. A + count).
    struct Node {
        float Lo[3], Hi[3];
        uint32_t A, B;
    };
    static constexpr uint32_t Inner = 0, RangeNode = 1u << 30, Leaf = 2u << 30, KindMask = 3u << 30;
    struct TreeKey {
        unsigned int Stamp = 0;
        float Scale = 0;
        int Positions = -1;
        bool (*Backup)(unsigned int, cVec3 &) = nullptr;
        bool operator==(const TreeKey &o) const {
            return Stamp == o.Stamp && Scale == o.Scale && Positions == o.Positions && Backup == o.Backup;
        }
    };
    // The walked tree is eight-wide: each node holds the boxes of up to eight children, which
    // are the binary tree's nodes three levels down (or a range or leaf met sooner), side by side
    // per axis so that one ray meets four at once. A ray then waits on half as many node loads
    // one after the other as in a four-wide tree; the loads within a node run together. A child
    // is named as a node above, with the node index (Inner, or Full below) or the first triangle
    // (Leaf, count in Count). A range's subtree is grouped with the top tree above it like any
    // binary nodes, so that a ray does not wait on one more node where it enters a range: a child
    // that enters a range names it as RangeBase + Enter, one that does not has Enter = Stays.
    // Where a node's ranges are too far apart for a byte, the range's subtree hangs from it with
    // a root of its own, all of whose children enter the range.
    static constexpr int Width = 8;
    static constexpr uint32_t NoRange = ~0u;
    static constexpr uint8_t Stays = 0xff;
    struct alignas(64) WideNode {
        float Lo[3][Width], Hi[3][Width];
        uint32_t Ref[Width];
        uint8_t Count[Width];
        uint8_t Enter[Width];
        uint8_t N;
        uint32_t RangeBase;
    };
    // A WideNode with its children's bounds in a byte each: on each axis a bound is
    // q * Scale + Base, rounded outward when made, so that a ray passes every child it passes in
    // full precision. Two cache lines against four: most of a ray's wait is on node loads. Named
    // Inner | index; a node of the top levels, or whose bounds cannot be put so (not finite, a
    // size that does not fit the float range, an inverted or tiny box), stays a WideNode, named
    // Full | index.
    struct alignas(128) SmallNode {
        float Base[3], Scale[3];
        uint8_t Lo[3][Width], Hi[3][Width];
        uint32_t Ref[Width];
        uint8_t Count[Width];
        uint8_t Enter[Width];
        uint32_t RangeBase;
        uint8_t N;
    };
    static_assert(sizeof(SmallNode) == 128, "two cache lines");
    static constexpr uint32_t Full = KindMask;
    struct Child {
        uint32_t Ref, Count;
    };
    std::vector<TreeTri> TreeTris;
    std::vector<uint32_t> TreeEntry;
    std::vector<SmallNode> Small;
    std::vector<WideNode> Nodes;
    // Per non-empty fine range, in the top tree's order: the boxes of its coarse cell and its own, as
    // the walk reads them.
    struct RangeLink {
        const ValidAABB *CoarseBox, *FineBox;
    };
    std::vector<RangeLink> RangeRef;
    Node RootBox;
    // For telling that a ray's line passes the tree: the root box's middle and half sizes, the
    // largest origin coordinate for which the tree answers every unit ray, and whether the box
    // is finite and not empty.
    double RootMid[3] = {0, 0, 0}, RootHalf[3] = {0, 0, 0}, TrustedReach = 0;
    bool RootUsable = false;
    Child Root;
    TreeKey TreeBuiltFrom, LastAsked;
    bool TreeReady = false, Asked = false, TreeRefused = false;
    // The least padding of a triangle's box in the tree.
    float LeastPad = 0;

    // Where the frame pick's walk starts for the cursors of one square of the window, made once
    // the tree answers: four half-spaces n . x >= Off that hold the rays through the square
    // (their planes through the rays of its corners moved a pixel out), and the tree's nodes and
    // leaves whose boxes meet all four, at most eight, as the children of one node; Range names
    // the fine range each lies in. A ray found to lie in the four half-spaces has every hit in
    // one of those boxes, so its walk starts from them instead of from the root, down fewer
    // levels. The rays are checked at every pick: a moved viewer makes the square anew.
    static constexpr int TilePixels = 16;
    struct TileStart {
        // The half-spaces' normals by axis, and the least distance a ray's origin must keep from
        // each plane beyond the part that grows with the origin's size.
        double Nx[4], Ny[4], Nz[4], Off[4], Keep[4];
        uint32_t Range[Width];
        bool Made = false;
        WideNode Node;
    };
    // The squares' places in Tiles (+ 1, 0 for none) over a fixed stretch of window places.
    static constexpr int32_t TileLeast = -64, TileSpan = 512;
    static constexpr size_t MostTiles = size_t(1) << 16;
    std::vector<uint32_t> TileAt;
    std::vector<TileStart> Tiles;

    // Made with the tree, for the brush normal: per face (BrushStart, then the end) the corners
    // it weighs with their world positions, so that the hit face and its neighbours are read from
    // one array instead of their hash chains, corner records and positions. Normals are read live.
    struct BrushCorner {
        cVec3 P;
        uint32_t Corner;
    };
    struct BrushKey {
        const PolyMesh *Owner = nullptr;
        unsigned int Stamp = 0;
        float Scale = 0;
        int Faces = -1, Corners = -1, FaceCorners = -1, Positions = -1;
        bool operator==(const BrushKey &o) const {
            return Owner == o.Owner && Stamp == o.Stamp && Scale == o.Scale && Faces == o.Faces &&
                   Corners == o.Corners && FaceCorners == o.FaceCorners && Positions == o.Positions;
        }
    } BrushFrom;
    bool BrushReady = false;
    std::vector<uint32_t> BrushStart;
    std::vector<BrushCorner> BrushCorners;
};

namespace {

// A fresh array of n copies of x on large pages where the system gives them: the ray queries
// touch these arrays at random, and small pages cost a table walk per touch.
template <class T> void FreshLarge(std::vector<T> &v, size_t n, const T &x) {
    std::vector<T>().swap(v);
    v.reserve(n);
    comms::AdviseLargePages(v.data(), n * sizeof(T));
    v.assign(n, x);
}

CellWalk::Key WalkKey(PolyMesh &M) {
    return CellWalk::Key{&M,
                         M.CellsStamp,
                         M.Faces.Count(),
                         M.Corners.Count(),
                         M.CoarseCellBoxes.elem_count(),
                         M.CellBoxes.elem_count(),
                         M.CoarseCellCells.elem_count(),
                         M.CellFaces.elem_count()};
}

// Kept out of WalkOf, whose key then stays in registers: a key stored and read back at once in
// wider pieces stalls every query.
[[gnu::noinline]] CellWalk &MakeWalk(PolyMesh &M) {
    const CellWalk::Key Key = WalkKey(M);
    // A copied mesh shares the pointer but not the hashes the index points into.
    M.WalkIndex = std::make_shared<CellWalk>();
    CellWalk &W = *M.WalkIndex;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t> GroupOf;
    hash_context cc;
    while (auto *cr = M.CoarseCellBoxes.next_key(cc)) {
        const auto GroupKey = std::make_tuple(cr->key.V1 / 4, cr->key.V2 / 4, cr->key.V3 / 4);
        const auto g = GroupOf.emplace(GroupKey, uint32_t(W.Groups.size()));
        if (g.second) {
            W.Groups.emplace_back();
        }
        W.Groups[g.first->second].Members.push_back(uint32_t(W.Coarse.size()));
        CellWalk::Range C{&cr->value, uint32_t(W.Fine.size()), 0};
        hash_context fc;
        M.CoarseCellCells.start_scan(cr->key, fc);
        while (const tri_DWORD *Fine = M.CoarseCellCells.next(fc)) {
            CellWalk::Range F{M.CellBoxes.get(*Fine), uint32_t(W.Tris.size()), 0};
            hash_context lc;
            M.CellFaces.start_scan(*Fine, lc);
            while (const unsigned int *f = M.CellFaces.next(lc)) {
                if (*f >= unsigned(M.Faces.Count())) {
                    continue;
                }
                const size_t Run = W.Tris.size();
                ForEachFanTriangle(M, *f, [&](int k, unsigned int c0, unsigned int c1, unsigned int c2) {
                    W.Tris.push_back(CellWalk::Tri{*f, uint32_t(k), c0, c1, c2, 0});
                    return true;
                });
                for (size_t i = Run; i < W.Tris.size(); i++) {
                    W.Tris[i].RunEnd = uint32_t(W.Tris.size());
                }
            }
            F.End = uint32_t(W.Tris.size());
            W.Fine.push_back(F);
        }
        C.End = uint32_t(W.Fine.size());
        W.CoarseOf.resize(W.Fine.size(), uint32_t(W.Coarse.size()));
        W.Coarse.push_back(C);
    }
    W.GroupBoxes();
    W.BuiltFrom = Key;
    return W;
}

CellWalk &WalkOf(PolyMesh &M) {
    if (M.WalkIndex != nullptr && M.WalkIndex->BuiltFrom == WalkKey(M)) {
        return *M.WalkIndex;
    }
    return MakeWalk(M);
}

bool RayMeetsBox(const ValidAABB *b, const cVec3 &Orig, const cVec3 &Dir) {
    float t = 0;
    return b != nullptr && ToBounds(b->Box).RayIntersection(Orig, Dir, t);
}

// Whether the ray's line passes clear of the box by more than rounding, so that no box inside
// it is met.
bool LineMissesBox(const AABoundBox &b, const cVec3 &Orig, const cVec3 &Dir) {
    float Lo = -std::numeric_limits<float>::infinity(), Hi = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 3; i++) {
        const float Pad = 1e-3f * (b.Max[i] - b.Min[i]) + 1e-4f * (1 + std::fmax(std::fabs(b.Min[i]), std::fabs(b.Max[i])));
        const float Min = b.Min[i] - Pad, Max = b.Max[i] + Pad;
        if (Dir[i] == 0) {
            if (Orig[i] < Min || Orig[i] > Max) {
                return true;
            }
            continue;
        }
        const float a = (Min - Orig[i]) / Dir[i], c = (Max - Orig[i]) / Dir[i];
        Lo = std::fmax(Lo, std::fmin(a, c));
        Hi = std::fmin(Hi, std::fmax(a, c));
    }
    // The slab span shrinks by rounding on the far side too: a clear miss only.
    return Lo > Hi + 1e-4f * (std::fabs(Hi) + 1);
}

// No hit of a triangle whose corners lie in the box, within the hit band of its edges, is
// nearer along the ray than this (in units of Dir); -infinity when that cannot be told.
float NearestPossible(const AABoundBox &b, const cVec3 &Orig, const cVec3 &Dir) {
    const cVec3 Ext = b.Max - b.Min;
    const float Big = std::fmax(std::fmax(std::fabs(b.Min.x), std::fabs(b.Min.y)),
                                std::fmax(std::fmax(std::fabs(b.Min.z), std::fabs(b.Max.x)),
                                          std::fmax(std::fabs(b.Max.y), std::fabs(b.Max.z))));
    // The band reaches past the corners by a small part of an edge; rounding by a little more.
    const float Pad = 0.02f * std::fmax(Ext.x, std::fmax(Ext.y, Ext.z)) + 1e-4f * (1 + Big);
    float Near = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < 3; i++) {
        const float Lo = b.Min[i] - Pad, Hi = b.Max[i] + Pad;
        if (Dir[i] == 0) {
            if (Orig[i] < Lo || Orig[i] > Hi) {
                return std::numeric_limits<float>::infinity();
            }
            continue;
        }
        const float a = (Lo - Orig[i]) / Dir[i], c = (Hi - Orig[i]) / Dir[i];
        Near = std::fmax(Near, std::fmin(a, c));
    }
    if (!(Near > -std::numeric_limits<float>::infinity()) || !std::isfinite(Near)) {
        return -std::numeric_limits<float>::infinity();
    }
    return Near - 1e-4f * (std::fabs(Near) + 1);
}

// The accepted triangles of one fine cell with their pre-stroke world positions; a face whose
// corner has no position gives no more triangles. Fn(index, triangle, A, B, C).
template <class Acc, class F>
void ForEachFineTriangle(PolyMesh &M, const CellWalk &W, const CellWalk::Range &Fine, Acc &Accept, F &&Fn) {
    for (uint32_t i = Fine.Begin; i < Fine.End;) {
        const CellWalk::Tri &T = W.Tris[i];
        cVec3 A, B, C;
        if (!Accept(int(T.Face)) || !BackupPosOf(M, T.C0, A) || !BackupPosOf(M, T.C1, B) ||
            !BackupPosOf(M, T.C2, C)) {
            i = T.RunEnd;
            continue;
        }
        Fn(i, T, A, B, C);
        i++;
    }
}

// The fan triangles, with pre-stroke world positions, of the faces Accept takes in the fine
// cells whose boxes the ray meets under the coarse cells it meets. A face listed in several
// cells is met once per cell. Fn(face, k, A, B, C).
template <class Acc, class F>
void ForEachCellTriangle(PolyMesh &M, const cVec3 &Orig, const cVec3 &Dir, Acc &&Accept, F &&Fn) {
    const CellWalk &W = WalkOf(M);
    for (const CellWalk::Range &C : W.Coarse) {
        if (!RayMeetsBox(C.Box, Orig, Dir)) {
            continue;
        }
        for (uint32_t j = C.Begin; j < C.End; j++) {
            const CellWalk::Range &Fi = W.Fine[j];
            if (!RayMeetsBox(Fi.Box, Orig, Dir)) {
                continue;
            }
            ForEachFineTriangle(M, W, Fi, Accept,
                                [&](uint32_t, const CellWalk::Tri &T, const cVec3 &A, const cVec3 &B,
                                    const cVec3 &C) { Fn(T.Face, int(T.K), A, B, C); });
        }
    }
}

// The nearest hit in front of Orig among the triangles ForEachCellTriangle would give, the first
// of them in that order on equal distances: the cells are met nearest first and those that can
// hold no nearer hit are passed over.
template <class Acc> CellHit NearestCellTriangle(PolyMesh &M, const cVec3 &Orig, const cVec3 &Dir, Acc &&Accept) {
    const CellWalk &W = WalkOf(M);
    // Reused between calls: one caller at a time.
    static std::vector<std::pair<float, uint32_t>> Order;
    Order.clear();
    for (const CellWalk::Group &g : W.Groups) {
        if (LineMissesBox(g.Box, Orig, Dir)) {
            continue;
        }
        for (const uint32_t i : g.Members) {
            const CellWalk::Range &C = W.Coarse[i];
            if (RayMeetsBox(C.Box, Orig, Dir)) {
                Order.emplace_back(NearestPossible(C.Box->Box, Orig, Dir), i);
            }
        }
    }
    std::sort(Order.begin(), Order.end());
    CellHit H;
    uint32_t BestIndex = ~0u;
    for (const auto &o : Order) {
        if (o.first > H.d) {
            break;
        }
        const CellWalk::Range &C = W.Coarse[o.second];
        for (uint32_t j = C.Begin; j < C.End; j++) {
            const CellWalk::Range &Fi = W.Fine[j];
            if (!RayMeetsBox(Fi.Box, Orig, Dir) || NearestPossible(Fi.Box->Box, Orig, Dir) > H.d) {
                continue;
            }
            ForEachFineTriangle(M, W, Fi, Accept,
                                [&](uint32_t i, const CellWalk::Tri &T, const cVec3 &A, const cVec3 &B,
                                    const cVec3 &Cc) {
                                    float u = 0, v = 0;
                                    const float d = RayTri(Orig, Dir, A, B, Cc, u, v);
                                    if (0 < d && (d < H.d || (H.Hit && d == H.d && i < BestIndex))) {
                                        H = CellHit{T.Face, int(T.K), d, u, v, A, B, Cc, true};
                                        BestIndex = i;
                                    }
                                });
        }
    }
    return H;
}

// How many times the least triangle padding the origin's move in the triangle test may reach
// before the walk over the cells answers instead of the tree.
constexpr float TrustedShift = 64;

// Most triangles in a leaf: the walk tests a leaf's triangles four at a time, once.
constexpr uint32_t LeafSize = 4;
// Most triangles in a leaf of the walked tree: two such leaves joined.
constexpr uint32_t JoinedLeaf = 2 * LeafSize;

// Far enough out that a hit within the 0.001 band of an edge, and its rounding, stays inside.
// Gives the padding.
float PadTriangleBox(const CellWalk::TreeTri &t, float Lo[3], float Hi[3]) {
    float Size = 0, Big = 0;
    for (int a = 0; a < 3; a++) {
        Lo[a] = std::fmin(t.A[a], std::fmin(t.B[a], t.C[a]));
        Hi[a] = std::fmax(t.A[a], std::fmax(t.B[a], t.C[a]));
        Size += Hi[a] - Lo[a];
        Big = std::fmax(Big, std::fmax(std::fabs(Lo[a]), std::fabs(Hi[a])));
    }
    const float Pad = 0.005f * Size + 1e-4f * (1 + Big);
    for (int a = 0; a < 3; a++) {
        Lo[a] -= Pad;
        Hi[a] += Pad;
    }
    return Pad;
}

void Unite(CellWalk::Node &n, const float Lo[3], const float Hi[3]) {
    for (int a = 0; a < 3; a++) {
        n.Lo[a] = std::fmin(n.Lo[a], Lo[a]);
        n.Hi[a] = std::fmax(n.Hi[a], Hi[a]);
    }
}

void EmptyNode(CellWalk::Node &n) {
    for (int a = 0; a < 3; a++) {
        n.Lo[a] = FLT_MAX;
        n.Hi[a] = -FLT_MAX;
    }
}

// Binary levels under a node of n items split at the median each time.
uint32_t MedianLevels(uint32_t n, uint32_t Limit) {
    uint32_t l = 0;
    for (; n > Limit; n -= n / 2) {
        l++;
    }
    return l;
}
// Binary levels allowed in the top tree and in each range's subtree: the walk's stack holds the
// entries of about 64 levels in all, and a median split of any count stays well below.
constexpr uint32_t MaxLevels = 42;

// Unite for boxes with no bound that is not a number: plain comparisons, no library call.
void Grow(CellWalk::Node &n, const float Lo[3], const float Hi[3]) {
    for (int a = 0; a < 3; a++) {
        n.Lo[a] = std::min(n.Lo[a], Lo[a]);
        n.Hi[a] = std::max(n.Hi[a], Hi[a]);
    }
}

// Half the surface of a box.
float HalfArea(const float Lo[3], const float Hi[3]) {
    const float x = Hi[0] - Lo[0], y = Hi[1] - Lo[1], z = Hi[2] - Lo[2];
    return x * y + y * z + z * x;
}

// An item of a tree being built: its box and centre, worked out once, and what it stands for.
struct Prim {
    float Lo[3], Hi[3], C[3];
    uint32_t Item;
};
void PrimBox(const Prim &p, float *Lo, float *Hi) {
    for (int a = 0; a < 3; a++) {
        Lo[a] = p.Lo[a];
        Hi[a] = p.Hi[a];
    }
}
float PrimCentre(const Prim &p, int a) { return p.C[a]; }

// Moves the items to the front of Items[0, n) that a split by surface-area cost over binned
// centres puts on the near side, and gives their count; 0 when no such split separates them
// (a centre or the node's box not finite, all centres in one bin, a cost not finite).
template <class I, class BoxF, class CentreF>
uint32_t CostSplit(I *Items, uint32_t n, const CellWalk::Node &Node, BoxF &Box, CentreF &Centre) {
    constexpr int Bins = 16;
    for (int a = 0; a < 3; a++) {
        if (!std::isfinite(Node.Lo[a]) || !std::isfinite(Node.Hi[a])) {
            return 0;
        }
    }
    float CLo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, CHi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (uint32_t i = 0; i < n; i++) {
        for (int a = 0; a < 3; a++) {
            const float c = Centre(Items[i], a);
            if (!std::isfinite(c)) {
                return 0;
            }
            CLo[a] = std::min(CLo[a], c);
            CHi[a] = std::max(CHi[a], c);
        }
    }
    float Scale[3] = {};
    auto BinOf = [&](float c, int a) { return std::min(Bins - 1, int((c - CLo[a]) * Scale[a])); };
    float BestCost = std::numeric_limits<float>::infinity();
    int BestAxis = -1, BestBin = 0;
    for (int a = 0; a < 3; a++) {
        // Binned only along axes whose spread and scale are finite numbers above 0.
        if (!(CHi[a] > CLo[a]) || !std::isfinite(CHi[a] - CLo[a])) {
            continue;
        }
        Scale[a] = float(Bins) / (CHi[a] - CLo[a]);
        if (!std::isfinite(Scale[a]) || !(Scale[a] > 0)) {
            continue;
        }
        uint32_t Count[Bins] = {};
        CellWalk::Node In[Bins];
        for (CellWalk::Node &b : In) {
            EmptyNode(b);
        }
        float Lo[3], Hi[3];
        for (uint32_t i = 0; i < n; i++) {
            const int k = BinOf(Centre(Items[i], a), a);
            Box(Items[i], Lo, Hi);
            Grow(In[k], Lo, Hi);
            Count[k]++;
        }
        // The far side's cost for each split, then the near side's swept against it.
        float Right[Bins];
        CellWalk::Node Acc;
        EmptyNode(Acc);
        uint32_t m = 0;
        for (int k = Bins - 1; k > 0; k--) {
            Grow(Acc, In[k].Lo, In[k].Hi);
            m += Count[k];
            Right[k] = m != 0 ? HalfArea(Acc.Lo, Acc.Hi) * float(m) : 0;
        }
        EmptyNode(Acc);
        m = 0;
        for (int k = 0; k < Bins - 1; k++) {
            Grow(Acc, In[k].Lo, In[k].Hi);
            m += Count[k];
            if (m == 0 || m == n) {
                continue;
            }
            const float Cost = HalfArea(Acc.Lo, Acc.Hi) * float(m) + Right[k + 1];
            if (Cost < BestCost) {
                BestCost = Cost;
                BestAxis = a;
                BestBin = k;
            }
        }
    }
    if (BestAxis < 0 || !std::isfinite(BestCost)) {
        return 0;
    }
    I *Mid = std::partition(Items, Items + n, [&](const I &x) { return BinOf(Centre(x, BestAxis), BestAxis) <= BestBin; });
    const uint32_t Half = uint32_t(Mid - Items);
    return Half == n ? 0 : Half;
}

// Builds the subtree of Items[0, n) at Nodes[At], its children taken from Next on (Nodes grows
// to hold them). Box(item, Lo, Hi) and Centre(item, axis) describe an item; Emit(item range,
// node) makes a leaf. Split by surface-area cost over binned centres: a ray then meets fewer
// boxes than under a median split. The median split stands wherever the cost split cannot
// tell the items apart (not finite, one bin, one side empty) or would go too deep.
template <class I, class BoxF, class CentreF, class EmitF>
void BuildTree(I *Items, uint32_t n, uint32_t Limit, std::vector<CellWalk::Node> &Nodes, uint32_t At, uint32_t &Next,
               uint32_t Depth, BoxF &&Box, CentreF &&Centre, EmitF &&Emit) {
    CellWalk::Node &Node = Nodes[At];
    EmptyNode(Node);
    float Lo[3], Hi[3];
    for (uint32_t i = 0; i < n; i++) {
        Box(Items[i], Lo, Hi);
        Unite(Node, Lo, Hi);
    }
    if (n <= Limit) {
        Emit(Items, n, Node);
        return;
    }
    uint32_t Half = CostSplit(Items, n, Node, Box, Centre);
    if (Half == 0 || Depth + 1 + MedianLevels(std::max(Half, n - Half), Limit) > MaxLevels) {
        int Axis = 0;
        float Wide = -1;
        for (int a = 0; a < 3; a++) {
            if (Node.Hi[a] - Node.Lo[a] > Wide) {
                Wide = Node.Hi[a] - Node.Lo[a];
                Axis = a;
            }
        }
        Half = n / 2;
        std::nth_element(Items, Items + Half, Items + n,
                         [&](const I &x, const I &y) { return Centre(x, Axis) < Centre(y, Axis); });
    }
    const uint32_t Kids = Next;
    Next += 2;
    if (Nodes.size() < Next) {
        Nodes.resize(Next);
    }
    Nodes[At].A = Kids;
    Nodes[At].B = CellWalk::Inner;
    BuildTree(Items, Half, Limit, Nodes, Kids, Next, Depth + 1, Box, Centre, Emit);
    BuildTree(Items + Half, n - Half, Limit, Nodes, Kids + 1, Next, Depth + 1, Box, Centre, Emit);
}

// Sort keys stay ordered when a position is not a number.
float Ordered(float x) { return std::isnan(x) ? -std::numeric_limits<float>::infinity() : x; }
float TriCentre(const CellWalk::TreeTri &t, int a) { return Ordered(t.A[a] + t.B[a] + t.C[a]); }

// The binary node's children, each inner one replaced by its own two, and those again: the
// nodes up to three levels down, in order, up to eight. Slots left over (a leaf or range met
// sooner) go to the inner children of largest surface, so that a ray meets fewer nodes; every
// path still goes down three levels or ends, which bounds the walk's depth. Where Enter is set,
// a range met is taken as its subtree's root, which has the same box, and Ranges names it
// (NoRange for nodes not below a range met here).
int WideKids(const std::vector<CellWalk::Node> &Bin, uint32_t b, bool Enter, uint32_t Kids[CellWalk::Width],
             uint32_t Ranges[CellWalk::Width]) {
    auto Take = [&](int i, uint32_t k, uint32_t j) {
        if (Enter && (Bin[k].B & CellWalk::KindMask) == CellWalk::RangeNode) {
            j = Bin[k].B & ~CellWalk::KindMask;
            k = Bin[k].A;
        }
        Kids[i] = k;
        Ranges[i] = j;
    };
    int n = 2;
    Take(0, Bin[b].A, CellWalk::NoRange);
    Take(1, Bin[b].A + 1, CellWalk::NoRange);
    auto IsInner = [&](uint32_t k) { return (Bin[k].B & CellWalk::KindMask) == CellWalk::Inner; };
    for (int Level = 0; Level < 2; Level++) {
        uint32_t Was[CellWalk::Width], WasRange[CellWalk::Width];
        std::copy(Kids, Kids + n, Was);
        std::copy(Ranges, Ranges + n, WasRange);
        int m = 0;
        for (int i = 0; i < n; i++) {
            if (IsInner(Was[i])) {
                Take(m++, Bin[Was[i]].A, WasRange[i]);
                Take(m++, Bin[Was[i]].A + 1, WasRange[i]);
            } else {
                Take(m++, Was[i], WasRange[i]);
            }
        }
        n = m;
    }
    while (n < CellWalk::Width) {
        int Big = -1;
        float Most = -1;
        for (int i = 0; i < n; i++) {
            const float Area = HalfArea(Bin[Kids[i]].Lo, Bin[Kids[i]].Hi);
            // Not a number (a box with no finite size) counts as the least.
            if (IsInner(Kids[i]) && (Big < 0 || Area > Most)) {
                Big = i;
                Most = Area;
            }
        }
        if (Big < 0) {
            break;
        }
        const uint32_t k = Kids[Big], j = Ranges[Big];
        Take(Big, Bin[k].A, j);
        Take(n++, Bin[k].A + 1, j);
    }
    return n;
}

// Whether a wide node may enter the ranges below it (else each range keeps a root of its own).
std::atomic<bool> RangeEntryAllowed{true};

// WideKids entering the ranges met where their numbers lie within a byte of the least, in Base.
int GroupKids(const std::vector<CellWalk::Node> &Bin, uint32_t b, uint32_t Kids[CellWalk::Width],
              uint32_t Ranges[CellWalk::Width], uint32_t &Base) {
    const int n = WideKids(Bin, b, RangeEntryAllowed.load(std::memory_order_relaxed), Kids, Ranges);
    uint32_t Lo = CellWalk::NoRange, Hi = 0;
    for (int i = 0; i < n; i++) {
        if (Ranges[i] != CellWalk::NoRange) {
            Lo = std::min(Lo, Ranges[i]);
            Hi = std::max(Hi, Ranges[i]);
        }
    }
    if (Lo == CellWalk::NoRange) {
        Base = 0;
        return n;
    }
    if (Hi - Lo < CellWalk::Stays) {
        Base = Lo;
        return n;
    }
    Base = 0;
    return WideKids(Bin, b, false, Kids, Ranges);
}

// Two sibling leaves of JoinedLeaf triangles or fewer, side by side in TreeTris, made one
// leaf of their parent: a ray tests four more triangles at once instead of meeting one more
// node. Children come after their parents, so a pass from the back joins leaves joined before.
void JoinLeaves(std::vector<CellWalk::Node> &Bin) {
    auto IsLeaf = [](const CellWalk::Node &n) { return (n.B & CellWalk::KindMask) == CellWalk::Leaf; };
    for (size_t b = Bin.size(); b-- > 0;) {
        CellWalk::Node &P = Bin[b];
        if ((P.B & CellWalk::KindMask) != CellWalk::Inner || P.A + 1 >= Bin.size() || P.A <= b) {
            continue;
        }
        const CellWalk::Node &L = Bin[P.A], &R = Bin[P.A + 1];
        const uint32_t nl = L.B & ~CellWalk::KindMask, nr = R.B & ~CellWalk::KindMask;
        if (IsLeaf(L) && IsLeaf(R) && nl + nr <= JoinedLeaf && L.A + nl == R.A) {
            P.A = L.A;
            P.B = CellWalk::Leaf | (nl + nr);
        }
    }
}

// Wide nodes made from the binary subtree at b, range subtrees included.
size_t WideCount(const std::vector<CellWalk::Node> &Bin, uint32_t b) {
    const uint32_t Kind = Bin[b].B & CellWalk::KindMask;
    if (Kind == CellWalk::Leaf) {
        return 0;
    }
    if (Kind == CellWalk::RangeNode) {
        // A range whose subtree is one leaf gets a node of its own to name it.
        return std::max<size_t>(WideCount(Bin, Bin[b].A), 1);
    }
    uint32_t Kids[CellWalk::Width], Ranges[CellWalk::Width], Base = 0;
    const int n = GroupKids(Bin, b, Kids, Ranges, Base);
    size_t Total = 1;
    for (int i = 0; i < n; i++) {
        Total += WideCount(Bin, Kids[i]);
    }
    return Total;
}

// The child naming the binary node b in the wide tree, its nodes taken from Used on.
CellWalk::Child Widen(const std::vector<CellWalk::Node> &Bin, uint32_t b, CellWalk &W, uint32_t &Used) {
    const CellWalk::Node &B = Bin[b];
    const uint32_t Kind = B.B & CellWalk::KindMask;
    if (Kind == CellWalk::Leaf) {
        return CellWalk::Child{CellWalk::Leaf | B.A, B.B & ~CellWalk::KindMask};
    }
    if (Kind == CellWalk::RangeNode) {
        const uint32_t j = B.B & ~CellWalk::KindMask;
        CellWalk::Child Root = Widen(Bin, B.A, W, Used);
        if ((Root.Ref & CellWalk::KindMask) == CellWalk::Leaf) {
            const uint32_t Self = Used++;
            CellWalk::WideNode &N = W.Nodes[Self];
            N.N = 1;
            for (int a = 0; a < 3; a++) {
                N.Lo[a][0] = Bin[B.A].Lo[a];
                N.Hi[a][0] = Bin[B.A].Hi[a];
            }
            N.Ref[0] = Root.Ref;
            N.Count[0] = uint8_t(Root.Count);
            Root = CellWalk::Child{CellWalk::Inner | Self, 0};
        }
        // Nothing below a range's root enters another range: all its children enter this one.
        CellWalk::WideNode &N = W.Nodes[Root.Ref];
        N.RangeBase = j;
        std::fill(N.Enter, N.Enter + CellWalk::Width, CellWalk::Stays);
        std::fill(N.Enter, N.Enter + N.N, uint8_t(0));
        return Root;
    }
    uint32_t Kids[CellWalk::Width], Ranges[CellWalk::Width], Base = 0;
    const int n = GroupKids(Bin, b, Kids, Ranges, Base);
    const uint32_t Self = Used++;
    CellWalk::WideNode &N = W.Nodes[Self];
    N.N = uint8_t(n);
    N.RangeBase = Base;
    std::fill(N.Enter, N.Enter + CellWalk::Width, CellWalk::Stays);
    for (int i = 0; i < n; i++) {
        const CellWalk::Node &K = Bin[Kids[i]];
        for (int a = 0; a < 3; a++) {
            N.Lo[a][i] = K.Lo[a];
            N.Hi[a][i] = K.Hi[a];
        }
        if (Ranges[i] != CellWalk::NoRange) {
            N.Enter[i] = uint8_t(Ranges[i] - Base);
        }
        const CellWalk::Child c = Widen(Bin, Kids[i], W, Used);
        N.Ref[i] = c.Ref;
        N.Count[i] = uint8_t(c.Count);
    }
    return CellWalk::Child{CellWalk::Inner | Self, 0};
}

// q * Scale + Base as the walk works it out: a product and a sum, each rounded once.
float Unpack(uint32_t q, float Scale, float Base) {
    return _mm_cvtss_f32(_mm_add_ss(_mm_mul_ss(_mm_set_ss(float(q)), _mm_set_ss(Scale)), _mm_set_ss(Base)));
}

// Neither lost nor changed where the processor flushes tiny values to zero.
bool NormalOrZero(float x) { return x == 0 || (std::isfinite(x) && std::fabs(x) >= FLT_MIN); }

// Axis a of F's children's bounds in S's bytes: per child the largest step not above its low
// bound and the least not below its high one. False when they do not fit.
bool PackAxis(const CellWalk::WideNode &F, int a, CellWalk::SmallNode &S) {
    const int n = F.N;
    float Lo = FLT_MAX, Hi = -FLT_MAX;
    for (int i = 0; i < n; i++) {
        const float l = F.Lo[a][i], h = F.Hi[a][i];
        if (!std::isfinite(l) || !std::isfinite(h) || !(l <= h)) {
            return false;
        }
        Lo = std::min(Lo, l);
        Hi = std::max(Hi, h);
    }
    const float Span = Hi - Lo;
    if (n == 0 || !std::isfinite(Span) || !NormalOrZero(Lo)) {
        return false;
    }
    // A power of two: the products are exact, and 255 steps reach past Hi.
    int e = 0;
    std::frexp(Span / 255.0f, &e);
    const float Scale = std::ldexp(1.0f, std::max(e, -100));
    if (!std::isfinite(Scale)) {
        return false;
    }
    S.Base[a] = Lo;
    S.Scale[a] = Scale;
    for (int i = 0; i < CellWalk::Width; i++) {
        if (i >= n) {
            S.Lo[a][i] = S.Hi[a][i] = 0;
            continue;
        }
        const float l = F.Lo[a][i], h = F.Hi[a][i];
        auto Guess = [&](double x) { return uint32_t(std::clamp(x, 0.0, 255.0)); };
        uint32_t ql = Guess(std::floor((double(l) - double(Lo)) / double(Scale)));
        uint32_t qh = Guess(std::ceil((double(h) - double(Lo)) / double(Scale)));
        while (ql > 0 && Unpack(ql, Scale, Lo) > l) {
            ql--;
        }
        while (ql < 255 && Unpack(ql + 1, Scale, Lo) <= l) {
            ql++;
        }
        while (qh < 255 && Unpack(qh, Scale, Lo) < h) {
            qh++;
        }
        while (qh > 0 && Unpack(qh - 1, Scale, Lo) >= h) {
            qh--;
        }
        const float Low = Unpack(ql, Scale, Lo), High = Unpack(qh, Scale, Lo);
        if (!(Low <= l && High >= h) || !NormalOrZero(Low) || !NormalOrZero(High)) {
            return false;
        }
        S.Lo[a][i] = uint8_t(ql);
        S.Hi[a][i] = uint8_t(qh);
    }
    return true;
}

// Every ray reads the top levels, and they stay in the cache: there unpacking the bytes costs
// more time than the smaller nodes save. Nodes on the first FullLevels levels keep their bounds.
constexpr int FullLevels = 4;
std::atomic<bool> FullTopAllowed{true};

// The nodes below the top levels whose bounds fit in bytes made SmallNodes, the others kept as
// they are, and the children named anew to match.
void ShrinkNodes(CellWalk &W) {
    const size_t n = W.Nodes.size();
    FreshLarge(W.Small, n, CellWalk::SmallNode{});
    std::vector<uint8_t> Packed(n, 0);
    // Each node's level below the root, to keep the top levels as they are.
    std::vector<uint8_t> Depth(n, 255);
    {
        std::vector<uint32_t> Todo;
        if ((W.Root.Ref & CellWalk::KindMask) == CellWalk::Inner && W.Root.Ref < n) {
            Depth[W.Root.Ref] = 0;
            Todo.push_back(W.Root.Ref);
        }
        while (!Todo.empty()) {
            const uint32_t i = Todo.back();
            Todo.pop_back();
            const CellWalk::WideNode &F = W.Nodes[i];
            for (int c = 0; c < F.N; c++) {
                const uint32_t r = F.Ref[c];
                if ((r & CellWalk::KindMask) == CellWalk::Inner && r < n && Depth[r] == 255) {
                    Depth[r] = uint8_t(std::min(254, Depth[i] + 1));
                    Todo.push_back(r);
                }
            }
        }
    }
    const int Levels = FullTopAllowed.load(std::memory_order_relaxed) ? FullLevels : 0;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1024), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t i = r.begin(); i != r.end(); i++) {
            const CellWalk::WideNode &F = W.Nodes[i];
            CellWalk::SmallNode &S = W.Small[i];
            Packed[i] = Depth[i] >= Levels && PackAxis(F, 0, S) && PackAxis(F, 1, S) && PackAxis(F, 2, S);
            std::copy(F.Ref, F.Ref + CellWalk::Width, S.Ref);
            std::copy(F.Count, F.Count + CellWalk::Width, S.Count);
            std::copy(F.Enter, F.Enter + CellWalk::Width, S.Enter);
            S.RangeBase = F.RangeBase;
            S.N = F.N;
        }
    });
    std::vector<uint32_t> FullAt(n, 0);
    uint32_t Kept = 0;
    for (size_t i = 0; i < n; i++) {
        FullAt[i] = Kept;
        Kept += Packed[i] == 0;
    }
    auto Rename = [&](uint32_t Ref) {
        if ((Ref & CellWalk::KindMask) != CellWalk::Inner || Packed[Ref] != 0) {
            return Ref;
        }
        return CellWalk::Full | FullAt[Ref];
    };
    std::vector<CellWalk::WideNode> Full;
    FreshLarge(Full, Kept, CellWalk::WideNode{});
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1024), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t i = r.begin(); i != r.end(); i++) {
            uint32_t *Ref = W.Small[i].Ref;
            if (Packed[i] == 0) {
                Full[FullAt[i]] = W.Nodes[i];
                Ref = Full[FullAt[i]].Ref;
            }
            for (int c = 0; c < W.Small[i].N; c++) {
                Ref[c] = Rename(Ref[c]);
            }
        }
    });
    W.Nodes.swap(Full);
    W.Root.Ref = Rename(W.Root.Ref);
}

CellWalk::BrushKey BrushKeyOf(PolyMesh &M) {
    return CellWalk::BrushKey{&M,
                              PolyMesh::GeoStamp,
                              M.ModelScale,
                              M.Faces.Count(),
                              M.Corners.Count(),
                              M.FaceCorners.elem_count(),
                              M.Positions.Count()};
}

// Fn(corner, world position) for the corners the brush normal weighs on face f: the entries of
// its corner list after the first, other than the first corner, in range and with a position, in
// list order. Read from W's table when given.
template <class F> void ForEachBrushCorner(PolyMesh &M, const CellWalk *W, int f, F &&Fn) {
    if (W != nullptr) {
        for (uint32_t i = W->BrushStart[size_t(f)], e = W->BrushStart[size_t(f) + 1]; i < e; i++) {
            Fn(W->BrushCorners[i].Corner, W->BrushCorners[i].P);
        }
        return;
    }
    int k = 0;
    unsigned int First = 0;
    hash_context c;
    M.FaceCorners.start_scan(unsigned(f), c);
    while (const unsigned int *e = M.FaceCorners.next(c)) {
        if (k++ == 0) {
            First = *e;
            continue;
        }
        cVec3 p;
        if (*e == First || *e >= unsigned(M.Corners.Count()) || !PosOf(M, *e, p)) {
            continue;
        }
        Fn(*e, p);
    }
}

void BuildBrushCorners(PolyMesh &M, CellWalk &W) {
    const int N = M.Faces.Count();
    W.BrushReady = false;
    FreshLarge(W.BrushStart, size_t(N) + 1, 0u);
    // Made here, not by the first scan on some worker.
    if (M.FaceCorners._check_table()) {
        tbb::parallel_for(tbb::blocked_range<int>(0, N, 4096), [&](const tbb::blocked_range<int> &r) {
            for (int f = r.begin(); f != r.end(); f++) {
                uint32_t n = 0;
                ForEachBrushCorner(M, nullptr, f, [&](unsigned int, const cVec3 &) { n++; });
                W.BrushStart[size_t(f) + 1] = n;
            }
        });
    }
    for (int f = 0; f < N; f++) {
        W.BrushStart[size_t(f) + 1] += W.BrushStart[size_t(f)];
    }
    FreshLarge(W.BrushCorners, size_t(W.BrushStart[size_t(N)]), CellWalk::BrushCorner{});
    W.BrushFrom = BrushKeyOf(M);
    if (W.BrushCorners.empty()) {
        W.BrushReady = true;
        return;
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, N, 4096), [&](const tbb::blocked_range<int> &r) {
        for (int f = r.begin(); f != r.end(); f++) {
            CellWalk::BrushCorner *Out = &W.BrushCorners[W.BrushStart[size_t(f)]];
            ForEachBrushCorner(M, nullptr, f, [&](unsigned int e, const cVec3 &p) { *Out++ = {p, e}; });
        }
    });
    W.BrushReady = true;
}

// False when a backup position is given for some corner: the tree is then not made.
bool BuildCellTree(PolyMesh &M, CellWalk &W) {
    FreshLarge(W.TreeTris, W.Tris.size(), CellWalk::TreeTri{});
    FreshLarge(W.TreeEntry, W.Tris.size(), 0u);
    W.Nodes.clear();
    W.Small.clear();
    W.RangeRef.clear();
    W.TileAt.clear();
    W.Tiles.clear();
    W.TreeReady = false;
    W.BrushReady = false;
    W.LeastPad = std::numeric_limits<float>::infinity();
    const size_t NF = W.Fine.size();
    // Per fine range: the triangles the walk can reach (those before a missing position in
    // their face's run), packed at the front of the range.
    // The hook is asked on this thread only.
    for (int p = 0; p < M.Positions.Count(); p++) {
        cVec3 Saved;
        if (cPick_Services::BackupPosition(unsigned(p), Saved)) {
            W.TreeTris = std::vector<CellWalk::TreeTri>();
            W.TreeEntry = std::vector<uint32_t>();
            return false;
        }
    }
    BuildBrushCorners(M, W);
    std::vector<uint32_t> Count(NF, 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, NF, 64), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t j = r.begin(); j != r.end(); j++) {
            const CellWalk::Range &F = W.Fine[j];
            uint32_t n = 0;
            for (uint32_t i = F.Begin; i < F.End;) {
                const CellWalk::Tri &T = W.Tris[i];
                cVec3 P[3];
                const uint32_t C[3] = {T.C0, T.C1, T.C2};
                bool Ok = true;
                for (int k = 0; k < 3 && Ok; k++) {
                    const unsigned int p = M.Corners[int(C[k])].PosIndex;
                    if (p >= unsigned(M.Positions.Count())) {
                        Ok = false;
                        break;
                    }
                    P[k] = M.Positions[int(p)].Pos * M.ModelScale;
                }
                if (!Ok) {
                    i = T.RunEnd;
                    continue;
                }
                const uint32_t Brush = T.Face < W.BrushStart.size() ? W.BrushStart[T.Face] : 0;
                W.TreeEntry[F.Begin + n] = i;
                W.TreeTris[F.Begin + n++] = CellWalk::TreeTri{P[0], P[1], P[2], Brush, T.Face, T.K};
                i++;
            }
            Count[j] = n;
        }
    });
    // The top tree over the non-empty ranges first, then each range's subtree.
    std::vector<uint32_t> Ranges;
    for (size_t j = 0; j < NF; j++) {
        if (Count[j] != 0) {
            Ranges.push_back(uint32_t(j));
        }
    }
    if (Ranges.empty()) {
        W.TreeReady = true;
        return true;
    }
    // Each range's subtree is built into its chunk's buffer, its nodes counted as made, and
    // then copied behind the top tree, which has exactly 2 * ranges - 1 nodes.
    constexpr size_t Chunk = 64;
    const size_t NR = Ranges.size(), NC = (NR + Chunk - 1) / Chunk;
    std::vector<std::vector<CellWalk::Node>> Local(NC);
    std::vector<float> ChunkPad(NC, std::numeric_limits<float>::infinity());
    std::vector<uint32_t> Start(NR), Size(NR);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, NC, 1), [&](const tbb::blocked_range<size_t> &r) {
        std::vector<Prim> Prims;
        std::vector<CellWalk::TreeTri> Was;
        std::vector<uint32_t> WasEntry;
        for (size_t c = r.begin(); c != r.end(); c++) {
            std::vector<CellWalk::Node> &L = Local[c];
            const size_t End = std::min(NR, (c + 1) * Chunk);
            size_t Most = 0;
            for (size_t k = c * Chunk; k < End; k++) {
                Most += 2 * size_t(Count[Ranges[k]]) - 1;
            }
            L.reserve(Most);
            for (size_t k = c * Chunk; k < End; k++) {
                const uint32_t j = Ranges[k];
                const uint32_t Begin = W.Fine[j].Begin, n = Count[j];
                CellWalk::TreeTri *Items = &W.TreeTris[Begin];
                Prims.resize(n);
                for (uint32_t i = 0; i < n; i++) {
                    ChunkPad[c] = std::fmin(ChunkPad[c], PadTriangleBox(Items[i], Prims[i].Lo, Prims[i].Hi));
                    for (int a = 0; a < 3; a++) {
                        Prims[i].C[a] = TriCentre(Items[i], a);
                    }
                    Prims[i].Item = i;
                }
                Start[k] = uint32_t(L.size());
                uint32_t Next = Start[k] + 1;
                L.resize(Next);
                BuildTree(Prims.data(), n, LeafSize, L, Start[k], Next, 0, PrimBox, PrimCentre,
                          [&](Prim *From, uint32_t m, CellWalk::Node &Node) {
                              Node.A = Begin + uint32_t(From - Prims.data());
                              Node.B = CellWalk::Leaf | m;
                          });
                L.resize(Next);
                Size[k] = Next - Start[k];
                // The triangles in the order the leaves name them.
                uint32_t *Entries = &W.TreeEntry[Begin];
                Was.assign(Items, Items + n);
                WasEntry.assign(Entries, Entries + n);
                for (uint32_t i = 0; i < n; i++) {
                    Items[i] = Was[Prims[i].Item];
                    Entries[i] = WasEntry[Prims[i].Item];
                }
            }
        }
    });
    for (const float p : ChunkPad) {
        W.LeastPad = std::fmin(W.LeastPad, p);
    }
    std::vector<size_t> First(NF, 0);
    size_t Total = 2 * NR - 1;
    for (size_t k = 0; k < NR; k++) {
        First[Ranges[k]] = Total;
        Total += Size[k];
    }
    std::vector<CellWalk::Node> Bin;
    FreshLarge(Bin, Total, CellWalk::Node{});
    tbb::parallel_for(tbb::blocked_range<size_t>(0, NC, 1), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t c = r.begin(); c != r.end(); c++) {
            const std::vector<CellWalk::Node> &L = Local[c];
            for (size_t k = c * Chunk, End = std::min(NR, (c + 1) * Chunk); k < End; k++) {
                const size_t To = First[Ranges[k]];
                for (uint32_t i = 0; i < Size[k]; i++) {
                    CellWalk::Node Node = L[Start[k] + i];
                    if ((Node.B & CellWalk::KindMask) == CellWalk::Inner) {
                        Node.A = uint32_t(Node.A - Start[k] + To);
                    }
                    Bin[To + i] = Node;
                }
            }
            std::vector<CellWalk::Node>().swap(Local[c]);
        }
    });
    std::vector<Prim> Tops(NR);
    for (size_t k = 0; k < NR; k++) {
        const CellWalk::Node &R = Bin[First[Ranges[k]]];
        for (int a = 0; a < 3; a++) {
            Tops[k].Lo[a] = R.Lo[a];
            Tops[k].Hi[a] = R.Hi[a];
            Tops[k].C[a] = Ordered(R.Lo[a] + R.Hi[a]);
        }
        Tops[k].Item = Ranges[k];
    }
    uint32_t Next = 1;
    BuildTree(Tops.data(), uint32_t(NR), 1, Bin, 0, Next, 0, PrimBox, PrimCentre,
              [&](Prim *From, uint32_t, CellWalk::Node &Node) {
                  Node.A = uint32_t(First[From->Item]);
                  Node.B = CellWalk::RangeNode | uint32_t(From - Tops.data());
              });
    JoinLeaves(Bin);
    FreshLarge(W.Nodes, WideCount(Bin, 0), CellWalk::WideNode{});
    // The ranges numbered in the top tree's order, which leaves neighbours in the tree close in
    // number: a node then names the ranges its children enter in a byte each.
    W.RangeRef.resize(NR);
    for (size_t k = 0; k < NR; k++) {
        const uint32_t j = Tops[k].Item;
        W.RangeRef[k] = CellWalk::RangeLink{W.Coarse[W.CoarseOf[j]].Box, W.Fine[j].Box};
    }
    uint32_t Used = 0;
    W.Root = Widen(Bin, 0, W, Used);
    ShrinkNodes(W);
    W.RootBox = Bin[0];
    W.RootUsable = !W.RangeRef.empty();
    for (int a = 0; a < 3; a++) {
        const float Lo = W.RootBox.Lo[a], Hi = W.RootBox.Hi[a];
        W.RootUsable = W.RootUsable && std::isfinite(Lo) && std::isfinite(Hi) && Lo <= Hi;
        W.RootMid[a] = (double(Lo) + double(Hi)) / 2;
        W.RootHalf[a] = (double(Hi) - double(Lo)) / 2;
    }
    // With a unit direction, the origin's move in TreeTrusts is at most (1 + sqrt(3)) times its
    // largest coordinate: kept under 2.75 times.
    W.TrustedReach = TrustedShift * double(W.LeastPad) / (2.75 * 0x1p-24);
    W.TreeReady = true;
    return true;
}

// y where Mask is set, else x.
__m128 Blend(__m128 Mask, __m128 y, __m128 x) { return _mm_or_ps(_mm_and_ps(Mask, y), _mm_andnot_ps(Mask, x)); }

// std::fmin and std::fmax lane by lane, without the library call, for the slab tests: where x
// is NaN, y; else y when it is smaller (larger), else x.
__m128 SlabMin4(__m128 x, __m128 y) { return Blend(_mm_or_ps(_mm_cmplt_ps(y, x), _mm_cmpunord_ps(x, x)), y, x); }
__m128 SlabMax4(__m128 x, __m128 y) { return Blend(_mm_or_ps(_mm_cmplt_ps(x, y), _mm_cmpunord_ps(x, x)), y, x); }

// The span of the ray's line inside the box, in units of Dir; false when it clearly misses.
struct RaySlabs {
    cVec3 O, Inv;
    bool Flat[3];
    // No slab distance can be NaN: on each axis the ray moves along, a finite origin and a
    // finite, non-zero inverse. Box bounds are never NaN (fmin and fmax from finite starts), so
    // (bound - O) * Inv is then a number or an infinity.
    bool Clean = true;
    __m128 O4[3], Inv4[3]; // O and Inv in all four lanes
    // O and Inv by axis, their fourth lane 0; Still marks the flat axes and the fourth lane.
    __m128 O3, Inv3, Still;
    RaySlabs(const cVec3 &Orig, const cVec3 &Dir) : O(Orig) {
        const __m128 D = _mm_setr_ps(Dir.x, Dir.y, Dir.z, 1);
        Still = _mm_or_ps(_mm_cmpeq_ps(D, _mm_setzero_ps()), _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1)));
        O3 = _mm_setr_ps(Orig.x, Orig.y, Orig.z, 0);
        Inv3 = _mm_andnot_ps(Still, _mm_div_ps(_mm_set1_ps(1.0f), D));
        alignas(16) float i[4];
        _mm_store_ps(i, Inv3);
        const int m = _mm_movemask_ps(Still);
        for (int a = 0; a < 3; a++) {
            Flat[a] = (m >> a) & 1;
            Inv[a] = i[a];
        }
    }
    // Clean and the lanes, once the ray has met the root box: most rays miss it.
    void Widen() {
        for (int a = 0; a < 3; a++) {
            if (!Flat[a] && !(std::isfinite(O[a]) && std::isfinite(Inv[a]) && Inv[a] != 0)) {
                Clean = false;
            }
            O4[a] = _mm_set1_ps(O[a]);
            Inv4[a] = _mm_set1_ps(Inv[a]);
        }
    }
    // One axis per lane and no branch on the values: whether a ray meets the root box is hard to
    // foresee. On a flat axis only the origin's place counts. Near is the largest and Far the
    // least of the moving axes' slab ends, a slab end that is not a number passed over (the
    // smaller or larger of the two ends is NaN only when both are). Which zero of equal zeros
    // comes out does not matter to the comparisons made with them.
    bool Span(const CellWalk::Node &n, float &Near, float &Far) const {
        const __m128 Lo = _mm_setr_ps(n.Lo[0], n.Lo[1], n.Lo[2], 0);
        const __m128 Hi = _mm_setr_ps(n.Hi[0], n.Hi[1], n.Hi[2], 0);
        const __m128 t0 = _mm_mul_ps(_mm_sub_ps(Lo, O3), Inv3), t1 = _mm_mul_ps(_mm_sub_ps(Hi, O3), Inv3);
        const __m128 Inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
        const __m128 Ends0 = SlabMin4(t0, t1), Ends1 = SlabMax4(t0, t1);
        __m128 Lows = Blend(_mm_or_ps(Still, _mm_cmpunord_ps(Ends0, Ends0)), _mm_sub_ps(_mm_setzero_ps(), Inf), Ends0);
        __m128 Highs = Blend(_mm_or_ps(Still, _mm_cmpunord_ps(Ends1, Ends1)), Inf, Ends1);
        Lows = _mm_max_ps(Lows, _mm_shuffle_ps(Lows, Lows, _MM_SHUFFLE(2, 3, 0, 1)));
        Lows = _mm_max_ps(Lows, _mm_shuffle_ps(Lows, Lows, _MM_SHUFFLE(1, 0, 3, 2)));
        Highs = _mm_min_ps(Highs, _mm_shuffle_ps(Highs, Highs, _MM_SHUFFLE(2, 3, 0, 1)));
        Highs = _mm_min_ps(Highs, _mm_shuffle_ps(Highs, Highs, _MM_SHUFFLE(1, 0, 3, 2)));
        Near = _mm_cvtss_f32(Lows);
        Far = _mm_cvtss_f32(Highs);
        const __m128 Out = _mm_and_ps(Still, _mm_or_ps(_mm_cmplt_ps(O3, Lo), _mm_cmpgt_ps(O3, Hi)));
        return _mm_movemask_ps(Out) == 0 && Near <= Above(Far);
    }
    // A slab distance moved out by the tests' slack, 1e-4 (|t| + 1): the move by 1e-4 and the
    // one by 1e-4 |t| are made side by side, so the box tests wait on one step less.
    static float Above(float t) { return (t + 1e-4f) + std::fabs(t) * 1e-4f; }
    static float Below(float t) { return (t - 1e-4f) - std::fabs(t) * 1e-4f; }
};

// RaySlabs::Above and Below lane by lane.
__m128 Above4(__m128 t) {
    const __m128 Abs = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)), Eps = _mm_set1_ps(1e-4f);
    return _mm_add_ps(_mm_add_ps(t, Eps), _mm_mul_ps(_mm_and_ps(t, Abs), Eps));
}
__m128 Below4(__m128 t) {
    const __m128 Abs = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)), Eps = _mm_set1_ps(1e-4f);
    return _mm_sub_ps(_mm_sub_ps(t, Eps), _mm_mul_ps(_mm_and_ps(t, Abs), Eps));
}

// Four children's bounds on axis a from h on, as they are or unpacked from bytes.
[[gnu::always_inline]] inline void Bounds4(const CellWalk::WideNode &N, int a, int h, __m128 &Lo, __m128 &Hi) {
    Lo = _mm_load_ps(N.Lo[a] + h);
    Hi = _mm_load_ps(N.Hi[a] + h);
}
[[gnu::always_inline]] inline __m128 Unpack4(const uint8_t *q, float Scale, float Base) {
    int32_t x = 0;
    std::memcpy(&x, q, 4);
    const __m128i z = _mm_setzero_si128();
    const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(x), z), z);
    return _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(Scale)), _mm_set1_ps(Base));
}
[[gnu::always_inline]] inline void Bounds4(const CellWalk::SmallNode &N, int a, int h, __m128 &Lo, __m128 &Hi) {
    Lo = Unpack4(N.Lo[a] + h, N.Scale[a], N.Base[a]);
    Hi = Unpack4(N.Hi[a] + h, N.Scale[a], N.Base[a]);
}

// RaySlabs::Span on four of a node's children at once (from h on), the same operations lane by
// lane: the lanes whose span passes and that can hold a hit in front of the origin no farther
// than Best. For a clean ray no lane is NaN, and minps(y, x) and maxps(y, x) are SlabMin4(x, y)
// and SlabMax4(x, y) bit for bit (equal values, zeros of either sign included, give x).
template <bool Clean, class NodeT>
[[gnu::always_inline]] inline int WorthSpans4(const RaySlabs &R, const NodeT &N, int h, float Best, __m128 &Near) {
    Near = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    __m128 Far = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 Out = _mm_setzero_ps();
    for (int a = 0; a < 3; a++) {
        __m128 Lo, Hi;
        Bounds4(N, a, h, Lo, Hi);
        const __m128 O = R.O4[a];
        if (R.Flat[a]) {
            Out = _mm_or_ps(Out, _mm_or_ps(_mm_cmplt_ps(O, Lo), _mm_cmpgt_ps(O, Hi)));
            continue;
        }
        const __m128 Inv = R.Inv4[a];
        const __m128 t0 = _mm_mul_ps(_mm_sub_ps(Lo, O), Inv), t1 = _mm_mul_ps(_mm_sub_ps(Hi, O), Inv);
        if constexpr (Clean) {
            Near = _mm_max_ps(_mm_min_ps(t1, t0), Near);
            Far = _mm_min_ps(_mm_max_ps(t1, t0), Far);
        } else {
            Near = SlabMax4(Near, SlabMin4(t0, t1));
            Far = SlabMin4(Far, SlabMax4(t0, t1));
        }
    }
    const __m128 FarOut = Above4(Far);
    const __m128 In = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(Near, FarOut), _mm_cmpgt_ps(FarOut, _mm_setzero_ps())),
                                 _mm_cmple_ps(Below4(Near), _mm_set1_ps(Best)));
    return _mm_movemask_ps(_mm_andnot_ps(Out, In));
}

// WorthSpans4 on all of a node's children: a bit per child, the nears in Near. Inlined: it
// runs for every node a ray meets.
template <bool Clean, class NodeT>
[[gnu::always_inline]] inline int WorthSpans(const RaySlabs &R, const NodeT &N, float Best, float Near[8]) {
    static_assert(CellWalk::Width == 8, "two groups of four lanes");
    __m128 N0, N1;
    const int In = WorthSpans4<Clean>(R, N, 0, Best, N0) | WorthSpans4<Clean>(R, N, 4, Best, N1) << 4;
    _mm_store_ps(Near, N0);
    _mm_store_ps(Near + 4, N1);
    return In & ((1 << N.N) - 1);
}

// The ray's origin and inverse direction in all eight lanes, for WorthSpans8.
struct WideSlabs {
    __m256 O[3], Inv[3];
};

// Not forced inline, nor WorthSpans8: the walk's body is compiled once without AVX2 too, before
// it is inlined into its AVX2 caller, where these are inlined in turn.
[[gnu::target("avx2")]] inline WideSlabs WideSlabsOf(const RaySlabs &R) {
    WideSlabs S;
    for (int a = 0; a < 3; a++) {
        S.O[a] = _mm256_set1_ps(R.O[a]);
        S.Inv[a] = _mm256_set1_ps(R.Inv[a]);
    }
    return S;
}

// y where Mask is set, else x; SlabMin4, SlabMax4, Above4 and Below4 on eight lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 Blend8(__m256 Mask, __m256 y, __m256 x) {
    return _mm256_or_ps(_mm256_and_ps(Mask, y), _mm256_andnot_ps(Mask, x));
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 SlabMin8(__m256 x, __m256 y) {
    return Blend8(_mm256_or_ps(_mm256_cmp_ps(y, x, _CMP_LT_OS), _mm256_cmp_ps(x, x, _CMP_UNORD_Q)), y, x);
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 SlabMax8(__m256 x, __m256 y) {
    return Blend8(_mm256_or_ps(_mm256_cmp_ps(x, y, _CMP_LT_OS), _mm256_cmp_ps(x, x, _CMP_UNORD_Q)), y, x);
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 Above8(__m256 t) {
    const __m256 Abs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)), Eps = _mm256_set1_ps(1e-4f);
    return _mm256_add_ps(_mm256_add_ps(t, Eps), _mm256_mul_ps(_mm256_and_ps(t, Abs), Eps));
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 Below8(__m256 t) {
    const __m256 Abs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)), Eps = _mm256_set1_ps(1e-4f);
    return _mm256_sub_ps(_mm256_sub_ps(t, Eps), _mm256_mul_ps(_mm256_and_ps(t, Abs), Eps));
}

// The eight children's bounds on axis a, as they are or unpacked from bytes.
[[gnu::target("avx2"), gnu::always_inline]] inline void Bounds8(const CellWalk::WideNode &N, int a, __m256 &Lo,
                                                                __m256 &Hi) {
    Lo = _mm256_load_ps(N.Lo[a]);
    Hi = _mm256_load_ps(N.Hi[a]);
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 Unpack8(const uint8_t *q, float Scale, float Base) {
    const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(q)));
    return _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(Scale)), _mm256_set1_ps(Base));
}
[[gnu::target("avx2"), gnu::always_inline]] inline void Bounds8(const CellWalk::SmallNode &N, int a, __m256 &Lo,
                                                                __m256 &Hi) {
    Lo = Unpack8(N.Lo[a], N.Scale[a], N.Base[a]);
    Hi = Unpack8(N.Hi[a], N.Scale[a], N.Base[a]);
}

// WorthSpans with all eight children in one group: the same operations and comparisons lane by
// lane, so the same bits and nears. No fused operation is enabled here, so none can be formed.
template <bool Clean, class NodeT>
[[gnu::target("avx2")]] inline int WorthSpans8(const RaySlabs &R, const WideSlabs &S, const NodeT &N, float Best,
                                               float Near[8]) {
    static_assert(CellWalk::Width == 8, "one group of eight lanes");
    __m256 Nr = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    __m256 Far = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    __m256 Out = _mm256_setzero_ps();
    for (int a = 0; a < 3; a++) {
        __m256 Lo, Hi;
        Bounds8(N, a, Lo, Hi);
        const __m256 O = S.O[a];
        if (R.Flat[a]) {
            Out = _mm256_or_ps(Out, _mm256_or_ps(_mm256_cmp_ps(O, Lo, _CMP_LT_OS), _mm256_cmp_ps(O, Hi, _CMP_GT_OS)));
            continue;
        }
        const __m256 Inv = S.Inv[a];
        const __m256 t0 = _mm256_mul_ps(_mm256_sub_ps(Lo, O), Inv), t1 = _mm256_mul_ps(_mm256_sub_ps(Hi, O), Inv);
        if constexpr (Clean) {
            Nr = _mm256_max_ps(_mm256_min_ps(t1, t0), Nr);
            Far = _mm256_min_ps(_mm256_max_ps(t1, t0), Far);
        } else {
            Nr = SlabMax8(Nr, SlabMin8(t0, t1));
            Far = SlabMin8(Far, SlabMax8(t0, t1));
        }
    }
    const __m256 FarOut = Above8(Far);
    const __m256 In = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(Nr, FarOut, _CMP_LE_OS), _mm256_cmp_ps(FarOut, _mm256_setzero_ps(), _CMP_GT_OS)),
        _mm256_cmp_ps(Below8(Nr), _mm256_set1_ps(Best), _CMP_LE_OS));
    _mm256_storeu_ps(Near, Nr);
    return _mm256_movemask_ps(_mm256_andnot_ps(Out, In)) & ((1 << N.N) - 1);
}

// RayTri's per-ray part and band limits, for testing a leaf's triangles four at a time.
struct LeafRay {
    __m128 Dx, Dy, Dz, Ox, Oy, Oz, T0;
    explicit LeafRay(const cVec3 &O, const cVec3 &D) {
        // RayTri moves the origin along the ray next to the triangle's plane the same way.
        const float t0 = cVec3::Dot(O, D);
        const cVec3 Os = O - D * t0;
        Dx = _mm_set1_ps(D.x), Dy = _mm_set1_ps(D.y), Dz = _mm_set1_ps(D.z);
        Ox = _mm_set1_ps(Os.x), Oy = _mm_set1_ps(Os.y), Oz = _mm_set1_ps(Os.z);
        T0 = _mm_set1_ps(t0);
    }
    // For a float x, x < -0.001 (as a double) exactly when x < Below, and x > 1.001 exactly when
    // x > Above.
    static float Below() {
        const float f = float(-0.001);
        return double(f) < -0.001 ? std::nextafter(f, 0.0f) : f;
    }
    static float Above() {
        const float f = float(1.001);
        return double(f) > 1.001 ? std::nextafter(f, 0.0f) : f;
    }
};

static_assert(sizeof(CellWalk::TreeTri) == 48, "three rows of four floats");

// RayTri on the tree's triangles T[0, n), n from 1 to 4, the same operations lane by lane: the
// distances (FloatMaxValue on a miss) and u, v of each.
// Forced inline: the AVX2 walk would otherwise call it, clearing the upper lanes each time.
[[gnu::always_inline]] inline void LeafRayTris(const LeafRay &R, const CellWalk::TreeTri *T, uint32_t n, float D[4],
                                               float U[4], float V[4]) {
    static const __m128 Below = _mm_set1_ps(LeafRay::Below()), Above = _mm_set1_ps(LeafRay::Above());
    // Missing lanes repeat the first triangle.
    const float *P[4];
    for (uint32_t i = 0; i < 4; i++) {
        P[i] = &T[i < n ? i : 0].A.x;
    }
    __m128 Ax = _mm_loadu_ps(P[0]), Ay = _mm_loadu_ps(P[1]), Az = _mm_loadu_ps(P[2]), Bx = _mm_loadu_ps(P[3]);
    __m128 By = _mm_loadu_ps(P[0] + 4), Bz = _mm_loadu_ps(P[1] + 4), Cx = _mm_loadu_ps(P[2] + 4),
           Cy = _mm_loadu_ps(P[3] + 4);
    __m128 Cz = _mm_loadu_ps(P[0] + 8), X1 = _mm_loadu_ps(P[1] + 8), X2 = _mm_loadu_ps(P[2] + 8),
           X3 = _mm_loadu_ps(P[3] + 8);
    _MM_TRANSPOSE4_PS(Ax, Ay, Az, Bx);
    _MM_TRANSPOSE4_PS(By, Bz, Cx, Cy);
    _MM_TRANSPOSE4_PS(Cz, X1, X2, X3);
    auto Sub = [](__m128 a, __m128 b) { return _mm_sub_ps(a, b); };
    auto Mul = [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); };
    auto Dot = [&](__m128 ax, __m128 ay, __m128 az, __m128 bx, __m128 by, __m128 bz) {
        return _mm_add_ps(_mm_add_ps(Mul(ax, bx), Mul(ay, by)), Mul(az, bz));
    };
    const __m128 E1x = Sub(Bx, Ax), E1y = Sub(By, Ay), E1z = Sub(Bz, Az);
    const __m128 E2x = Sub(Cx, Ax), E2y = Sub(Cy, Ay), E2z = Sub(Cz, Az);
    const __m128 Px = Sub(Mul(R.Dy, E2z), Mul(R.Dz, E2y)), Py = Sub(Mul(R.Dz, E2x), Mul(R.Dx, E2z)),
                 Pz = Sub(Mul(R.Dx, E2y), Mul(R.Dy, E2x));
    const __m128 Det = Dot(E1x, E1y, E1z, Px, Py, Pz);
    const __m128 Tx = Sub(R.Ox, Ax), Ty = Sub(R.Oy, Ay), Tz = Sub(R.Oz, Az);
    const __m128 u = _mm_div_ps(Dot(Tx, Ty, Tz, Px, Py, Pz), Det);
    const __m128 Qx = Sub(Mul(Ty, E1z), Mul(Tz, E1y)), Qy = Sub(Mul(Tz, E1x), Mul(Tx, E1z)),
                 Qz = Sub(Mul(Tx, E1y), Mul(Ty, E1x));
    const __m128 v = _mm_div_ps(Dot(R.Dx, R.Dy, R.Dz, Qx, Qy, Qz), Det);
    const __m128 d = _mm_sub_ps(_mm_div_ps(Dot(E2x, E2y, E2z, Qx, Qy, Qz), Det), R.T0);
    const __m128 Out = _mm_or_ps(_mm_or_ps(_mm_cmpeq_ps(Det, _mm_setzero_ps()), _mm_cmplt_ps(u, Below)),
                                 _mm_or_ps(_mm_cmpgt_ps(u, Above), _mm_cmplt_ps(v, Below)));
    // u + v is compared in double, as RayTri does.
    const __m128d Limit = _mm_set1_pd(1.001);
    const __m128d Lo = _mm_add_pd(_mm_cvtps_pd(u), _mm_cvtps_pd(v));
    const __m128d Hi = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(u, u)), _mm_cvtps_pd(_mm_movehl_ps(v, v)));
    const int Off = _mm_movemask_ps(Out) | _mm_movemask_pd(_mm_cmpgt_pd(Lo, Limit)) |
                    (_mm_movemask_pd(_mm_cmpgt_pd(Hi, Limit)) << 2);
    _mm_storeu_ps(D, d);
    _mm_storeu_ps(U, u);
    _mm_storeu_ps(V, v);
    for (int i = 0; i < 4; i++) {
        if (Off & (1 << i)) {
            D[i] = Miss;
        }
    }
}

// A leaf with a hit that may be better asks, once per range, for the range's cell boxes: their
// loads go out beside those of the faces' flags instead of one after the other.
inline void AskRangeBoxes(const CellWalk &W, uint32_t Range, uint32_t Asked) {
    if (Range != Asked && Range < W.RangeRef.size()) {
        __builtin_prefetch(W.RangeRef[Range].CoarseBox);
        __builtin_prefetch(W.RangeRef[Range].FineBox);
    }
}

// Triangle Ti of the tree, in Range, becomes the best hit. The brush normal reads its face's
// entry and corners: fetched side by side while the walk goes on.
inline void TakeHit(const CellWalk &W, uint32_t Ti, float d, float u, float v, uint32_t Range, CellHit &H,
                    uint32_t &BestTri, uint32_t &BestRange) {
    const CellWalk::TreeTri &t = W.TreeTris[Ti];
    H = CellHit{t.Face, int(t.K), d, u, v, t.A, t.B, t.C, true};
    BestTri = Ti;
    BestRange = Range;
    if (t.Face < W.BrushStart.size()) {
        __builtin_prefetch(&W.BrushStart[t.Face]);
    }
    if (t.Brush < W.BrushCorners.size()) {
        __builtin_prefetch(&W.BrushCorners[t.Brush]);
    }
}

// LeafRay's lanes twice over, for eight triangles at once.
struct LeafRay8 {
    __m256 Dx, Dy, Dz, Ox, Oy, Oz, T0;
};

[[gnu::target("avx2")]] inline LeafRay8 LeafRay8Of(const LeafRay &L) {
    return LeafRay8{_mm256_set_m128(L.Dx, L.Dx), _mm256_set_m128(L.Dy, L.Dy), _mm256_set_m128(L.Dz, L.Dz),
                    _mm256_set_m128(L.Ox, L.Ox), _mm256_set_m128(L.Oy, L.Oy), _mm256_set_m128(L.Oz, L.Oz),
                    _mm256_set_m128(L.T0, L.T0)};
}

// Four floats from Lo in the low half and four from Hi in the high one.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 Halves8(const float *Lo, const float *Hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(Lo)), _mm_loadu_ps(Hi), 1);
}

// _MM_TRANSPOSE4_PS in each half.
[[gnu::target("avx2"), gnu::always_inline]] inline void Transpose8(__m256 &r0, __m256 &r1, __m256 &r2, __m256 &r3) {
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
    r0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    r1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    r2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    r3 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256 Dot8(__m256 ax, __m256 ay, __m256 az, __m256 bx, __m256 by,
                                                               __m256 bz) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ax, bx), _mm256_mul_ps(ay, by)), _mm256_mul_ps(az, bz));
}

// LeafRayTris on T[0, n), n from 1 to 8, in one group of eight lanes: the same operations lane
// by lane, so the same distances, u and v; a bit per lane where RayTri misses. No fused
// operation is enabled here, so none can be formed.
[[gnu::target("avx2"), gnu::always_inline]] inline int LeafRayTris8(const LeafRay8 &R, const CellWalk::TreeTri *T,
                                                                     uint32_t n, __m256 &D, __m256 &U, __m256 &V) {
    static const float BelowF = LeafRay::Below(), AboveF = LeafRay::Above();
    // Missing lanes repeat the first triangle.
    const float *P[8];
    for (uint32_t i = 0; i < 8; i++) {
        P[i] = &T[i < n ? i : 0].A.x;
    }
    __m256 Ax = Halves8(P[0], P[4]), Ay = Halves8(P[1], P[5]), Az = Halves8(P[2], P[6]), Bx = Halves8(P[3], P[7]);
    __m256 By = Halves8(P[0] + 4, P[4] + 4), Bz = Halves8(P[1] + 4, P[5] + 4), Cx = Halves8(P[2] + 4, P[6] + 4),
           Cy = Halves8(P[3] + 4, P[7] + 4);
    __m256 Cz = Halves8(P[0] + 8, P[4] + 8), X1 = Halves8(P[1] + 8, P[5] + 8), X2 = Halves8(P[2] + 8, P[6] + 8),
           X3 = Halves8(P[3] + 8, P[7] + 8);
    Transpose8(Ax, Ay, Az, Bx);
    Transpose8(By, Bz, Cx, Cy);
    Transpose8(Cz, X1, X2, X3);
    const __m256 E1x = _mm256_sub_ps(Bx, Ax), E1y = _mm256_sub_ps(By, Ay), E1z = _mm256_sub_ps(Bz, Az);
    const __m256 E2x = _mm256_sub_ps(Cx, Ax), E2y = _mm256_sub_ps(Cy, Ay), E2z = _mm256_sub_ps(Cz, Az);
    const __m256 Px = _mm256_sub_ps(_mm256_mul_ps(R.Dy, E2z), _mm256_mul_ps(R.Dz, E2y));
    const __m256 Py = _mm256_sub_ps(_mm256_mul_ps(R.Dz, E2x), _mm256_mul_ps(R.Dx, E2z));
    const __m256 Pz = _mm256_sub_ps(_mm256_mul_ps(R.Dx, E2y), _mm256_mul_ps(R.Dy, E2x));
    const __m256 Det = Dot8(E1x, E1y, E1z, Px, Py, Pz);
    const __m256 Tx = _mm256_sub_ps(R.Ox, Ax), Ty = _mm256_sub_ps(R.Oy, Ay), Tz = _mm256_sub_ps(R.Oz, Az);
    const __m256 u = _mm256_div_ps(Dot8(Tx, Ty, Tz, Px, Py, Pz), Det);
    const __m256 Qx = _mm256_sub_ps(_mm256_mul_ps(Ty, E1z), _mm256_mul_ps(Tz, E1y));
    const __m256 Qy = _mm256_sub_ps(_mm256_mul_ps(Tz, E1x), _mm256_mul_ps(Tx, E1z));
    const __m256 Qz = _mm256_sub_ps(_mm256_mul_ps(Tx, E1y), _mm256_mul_ps(Ty, E1x));
    const __m256 v = _mm256_div_ps(Dot8(R.Dx, R.Dy, R.Dz, Qx, Qy, Qz), Det);
    const __m256 d = _mm256_sub_ps(_mm256_div_ps(Dot8(E2x, E2y, E2z, Qx, Qy, Qz), Det), R.T0);
    const __m256 Below = _mm256_set1_ps(BelowF), Above = _mm256_set1_ps(AboveF);
    const __m256 Out =
        _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(Det, _mm256_setzero_ps(), _CMP_EQ_OQ), _mm256_cmp_ps(u, Below, _CMP_LT_OS)),
                     _mm256_or_ps(_mm256_cmp_ps(u, Above, _CMP_GT_OS), _mm256_cmp_ps(v, Below, _CMP_LT_OS)));
    // u + v is compared in double, as RayTri does.
    const __m256d Limit = _mm256_set1_pd(1.001);
    const __m256d Lo = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(u)), _mm256_cvtps_pd(_mm256_castps256_ps128(v)));
    const __m256d Hi = _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(u, 1)), _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)));
    D = d;
    U = u;
    V = v;
    return _mm256_movemask_ps(Out) | _mm256_movemask_pd(_mm256_cmp_pd(Lo, Limit, _CMP_GT_OS)) |
           (_mm256_movemask_pd(_mm256_cmp_pd(Hi, Limit, _CMP_GT_OS)) << 4);
}

// A leaf's triangles in one group of lanes, and the better hit among them chosen from the
// lanes' bits: the same hit, and the same records asked for, as the walk's loops. Not forced
// inline, as WorthSpans8.
template <class Pre>
[[gnu::target("avx2")]] inline void WideLeaf(const CellWalk &W, const LeafRay8 &L8, const CellWalk::TreeTri *T,
                                             uint32_t Count, uint32_t Range, uint32_t Asked, CellHit &H,
                                             uint32_t &BestTri, uint32_t &BestRange, Pre &Touch) {
    __m256 Dv, Uv, Vv;
    const int Valid = ~LeafRayTris8(L8, T, Count, Dv, Uv, Vv) & ((1 << Count) - 1);
    const __m256 Best = _mm256_set1_ps(H.d);
    const __m256 Ahead = _mm256_cmp_ps(_mm256_setzero_ps(), Dv, _CMP_LT_OS);
    const int Near =
        _mm256_movemask_ps(_mm256_and_ps(Ahead, _mm256_cmp_ps(Dv, Best, _CMP_LE_OS))) & Valid;
    if (Near == 0) {
        return;
    }
    // A hit that may be better asks for its face's flags.
    for (int m = Near; m != 0; m &= m - 1) {
        Touch(int(T[__builtin_ctz(unsigned(m))].Face));
    }
    AskRangeBoxes(W, Range, Asked);
    const uint32_t First = uint32_t(T - W.TreeTris.data());
    const int Less = _mm256_movemask_ps(_mm256_and_ps(Ahead, _mm256_cmp_ps(Dv, Best, _CMP_LT_OS))) & Valid;
    alignas(32) float Ds[8], Us[8], Vs[8];
    _mm256_store_ps(Ds, Dv);
    int Take = -1;
    if (Less != 0) {
        // The least distance, the least entry among equal ones.
        Take = __builtin_ctz(unsigned(Less));
        for (int m = Less & (Less - 1); m != 0; m &= m - 1) {
            const int k = __builtin_ctz(unsigned(m));
            if (Ds[k] < Ds[Take] ||
                (Ds[k] == Ds[Take] && W.TreeEntry[First + uint32_t(k)] < W.TreeEntry[First + uint32_t(Take)])) {
                Take = k;
            }
        }
    } else if (H.Hit) {
        // Equal to the best so far: taken for a lesser entry.
        for (int m = Near; m != 0; m &= m - 1) {
            const int k = __builtin_ctz(unsigned(m));
            const uint32_t Against = Take < 0 ? BestTri : First + uint32_t(Take);
            if (Ds[k] == H.d && W.TreeEntry[First + uint32_t(k)] < W.TreeEntry[Against]) {
                Take = k;
            }
        }
    }
    if (Take >= 0) {
        _mm256_store_ps(Us, Uv);
        _mm256_store_ps(Vs, Vv);
        TakeHit(W, First + uint32_t(Take), Ds[Take], Us[Take], Vs[Take], Range, H, BestTri, BestRange);
    }
}

// The box tests on one node's children, in one group of eight lanes when Wide.
template <bool Wide, class NodeT>
[[gnu::always_inline]] inline int NodeLanes(const RaySlabs &R, [[maybe_unused]] const WideSlabs &S, const NodeT &N,
                                            float Best, float Ns[8]) {
    if constexpr (Wide) {
        return R.Clean ? WorthSpans8<true>(R, S, N, Best, Ns) : WorthSpans8<false>(R, S, N, Best, Ns);
    } else {
        return R.Clean ? WorthSpans<true>(R, N, Best, Ns) : WorthSpans<false>(R, N, Best, Ns);
    }
}

// The same answer as the walk over the cells, read from the tree. Wide: the box tests in one
// group of eight lanes, for a caller compiled for AVX2.
// Start, where given, holds every hit of the ray: the walk starts from its children.
// Starts loading a child's node or leaf: a pushed child is walked after its sibling's subtree,
// and a ray's walk mostly waits on such loads.
inline void FetchChild(const CellWalk &W, uint32_t Ref) {
    const uint32_t i = Ref & ~CellWalk::KindMask;
    const char *p = nullptr;
    switch (Ref & CellWalk::KindMask) {
    case CellWalk::Inner:
        p = reinterpret_cast<const char *>(W.Small.data() + i);
        break;
    case CellWalk::Leaf:
        p = reinterpret_cast<const char *>(W.TreeTris.data() + i);
        break;
    case CellWalk::Full:
        p = reinterpret_cast<const char *>(W.Nodes.data() + i);
        break;
    default:
        return;
    }
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
}

template <bool Wide, class Acc, class Pre>
[[gnu::always_inline]] inline CellHit TreeWalk(const CellWalk &W, const cVec3 &Orig, const cVec3 &Dir, Acc &Accept,
                                               Pre &Touch, const CellWalk::TileStart *Start) {
    CellHit H;
    // No ranges: an empty tree.
    if (W.RangeRef.empty()) {
        return H;
    }
    // The best hit's place in TreeTris; its index into Tris decides between equal distances.
    uint32_t BestTri = ~0u;
    RaySlabs R(Orig, Dir);
    // Nearest entries first; the binary tree is at most about 64 levels deep, the wide one a
    // third of that, and a node pushes at most Width - 1 entries.
    struct Item {
        CellWalk::Child C;
        float Near;
        uint32_t Range; // the fine range the entry lies in, once known
    };
    Item Stack[32 * (CellWalk::Width - 1)];
    int Top = 0;
    float Near = 0, Far = 0;
    if (!R.Span(W.RootBox, Near, Far)) {
        return H;
    }
    R.Widen();
    [[maybe_unused]] WideSlabs S;
    if constexpr (Wide) {
        S = WideSlabsOf(R);
    }
    const LeafRay L(Orig, Dir);
    [[maybe_unused]] LeafRay8 L8;
    if constexpr (Wide) {
        L8 = LeafRay8Of(L);
    }
    // The start named as a range node, a kind no child of the walked tree has.
    const CellWalk::Child First = Start != nullptr ? CellWalk::Child{CellWalk::RangeNode, 0} : W.Root;
    Stack[Top++] = Item{First, Near, CellWalk::NoRange};
    // The walk's own tests of a range's coarse cell and fine cell, on the boxes as they are, are
    // made only for the range of the nearest hit (of every better hit on a second walk): most
    // ranges the ray enters give none, and a range it fails gives none either. Its subtree's root is read at once
    // instead of after the boxes. The answer of the last range asked is kept.
    uint32_t Asked = CellWalk::NoRange;
    bool Meets = false;
    auto RangeMet = [&](uint32_t j) {
        if (j != Asked) {
            const CellWalk::RangeLink &Link = W.RangeRef[j];
            Asked = j;
            Meets = RayMeetsBox(Link.CoarseBox, Orig, Dir) && RayMeetsBox(Link.FineBox, Orig, Dir);
        }
        return Meets;
    };
    // The nearest child of the last node, taken at once: it passed the same test against Best.
    bool Next = false;
    Item It;
    // The face and range tests read records far apart in memory, and almost always pass: the
    // walk first takes the nearest hit of all and tests it alone. Where it fails, the walk is
    // made again testing every better hit, which gives the same answer as testing all along.
    bool Filter = false;
    uint32_t BestRange = CellWalk::NoRange;
    // The range whose link was last fetched.
    uint32_t Fetched = CellWalk::NoRange;
    for (;;) {
        if (!Next) {
            if (Top == 0) {
                if (Filter || !H.Hit ||
                    (BestRange < W.RangeRef.size() && Accept(int(H.Face)) && RangeMet(BestRange))) {
                    break;
                }
                Filter = true;
                H = CellHit();
                BestTri = ~0u;
                Stack[Top++] = Item{First, Near, CellWalk::NoRange};
                continue;
            }
            It = Stack[--Top];
            if (RaySlabs::Below(It.Near) > H.d) {
                continue;
            }
        }
        Next = false;
        if (It.Range != Fetched) {
            // Asked for when the range gives a better hit: fetched as the walk enters it.
            Fetched = It.Range;
            if (Fetched < W.RangeRef.size()) {
                __builtin_prefetch(&W.RangeRef[Fetched]);
            }
        }
        if ((It.C.Ref & CellWalk::KindMask) == CellWalk::Leaf) {
            const CellWalk::TreeTri *T = &W.TreeTris[It.C.Ref & ~CellWalk::KindMask];
            if constexpr (Wide) {
                // The second walk, which tests each better hit, takes the loops below.
                if (!Filter && It.C.Count <= JoinedLeaf) {
                    WideLeaf(W, L8, T, It.C.Count, It.Range, Asked, H, BestTri, BestRange, Touch);
                    continue;
                }
            }
            float Ds[JoinedLeaf], Us[JoinedLeaf], Vs[JoinedLeaf];
            LeafRayTris(L, T, std::min(It.C.Count, LeafSize), Ds, Us, Vs);
            if (It.C.Count > LeafSize) {
                LeafRayTris(L, T + LeafSize, It.C.Count - LeafSize, Ds + LeafSize, Us + LeafSize, Vs + LeafSize);
            }
            // A hit that may be better asks for its face's flags.
            bool Better = false;
            for (uint32_t k = 0; k < It.C.Count; k++) {
                if (0 < Ds[k] && Ds[k] <= H.d) {
                    Touch(int(T[k].Face));
                    Better = true;
                }
            }
            if (Better) {
                AskRangeBoxes(W, It.Range, Asked);
            }
            for (uint32_t k = 0; k < It.C.Count; k++) {
                const CellWalk::TreeTri &t = T[k];
                const float d = Ds[k];
                // The face's flags are read only for the nearest hit, or a better one on a second
                // walk: they lie far apart in memory.
                const uint32_t Ti = uint32_t(&t - W.TreeTris.data());
                if (0 < d && (d < H.d || (H.Hit && d == H.d && W.TreeEntry[Ti] < W.TreeEntry[BestTri])) &&
                    (!Filter || (Accept(int(t.Face)) && RangeMet(It.Range)))) {
                    TakeHit(W, Ti, d, Us[k], Vs[k], It.Range, H, BestTri, BestRange);
                }
            }
            continue;
        }
        alignas(32) float Ns[CellWalk::Width];
        int In = 0;
        const uint32_t *Refs = nullptr;
        const uint8_t *Counts = nullptr, *Enter = nullptr;
        // The start's children name their ranges in full.
        const uint32_t *Ranges = nullptr;
        uint32_t Base = 0;
        if ((It.C.Ref & CellWalk::KindMask) == CellWalk::Inner) {
            const CellWalk::SmallNode &N = W.Small[It.C.Ref];
            In = NodeLanes<Wide>(R, S, N, H.d, Ns);
            Refs = N.Ref;
            Counts = N.Count;
            Enter = N.Enter;
            Base = N.RangeBase;
        } else if ((It.C.Ref & CellWalk::KindMask) == CellWalk::RangeNode) {
            const CellWalk::WideNode &N = Start->Node;
            In = NodeLanes<Wide>(R, S, N, H.d, Ns);
            Refs = N.Ref;
            Counts = N.Count;
            Enter = N.Enter;
            Ranges = Start->Range;
        } else {
            const CellWalk::WideNode &N = W.Nodes[It.C.Ref & ~CellWalk::KindMask];
            In = NodeLanes<Wide>(R, S, N, H.d, Ns);
            Refs = N.Ref;
            Counts = N.Count;
            Enter = N.Enter;
            Base = N.RangeBase;
        }
        if (In == 0 || Top + CellWalk::Width > int(sizeof(Stack) / sizeof(Stack[0]))) {
            continue;
        }
        const uint32_t Parent = It.Range;
        auto RangeOf = [&](int i) {
            if (Ranges != nullptr) {
                return Ranges[i];
            }
            return Enter[i] == CellWalk::Stays ? Parent : Base + Enter[i];
        };
        // Pushed farthest first and the nearest taken next; equal ones in child order. Mostly
        // one child passes, and the ray goes straight down to it.
        Next = true;
        const int First = __builtin_ctz(unsigned(In));
        const int Rest = In & (In - 1);
        if (Rest == 0) {
            It = Item{CellWalk::Child{Refs[First], Counts[First]}, Ns[First], RangeOf(First)};
            continue;
        }
        if ((Rest & (Rest - 1)) == 0) {
            const int Second = __builtin_ctz(unsigned(Rest));
            const bool Swap = Ns[First] > Ns[Second];
            const int Now = Swap ? Second : First, Later = Swap ? First : Second;
            FetchChild(W, Refs[Later]);
            Stack[Top++] = Item{CellWalk::Child{Refs[Later], Counts[Later]}, Ns[Later], RangeOf(Later)};
            It = Item{CellWalk::Child{Refs[Now], Counts[Now]}, Ns[Now], RangeOf(Now)};
            continue;
        }
        Item Got[CellWalk::Width];
        int n = 0;
        for (; In != 0; In &= In - 1) {
            const int i = __builtin_ctz(unsigned(In));
            Item x{CellWalk::Child{Refs[i], Counts[i]}, Ns[i], RangeOf(i)};
            int p = n++;
            for (; p > 0 && Got[p - 1].Near > x.Near; p--) {
                Got[p] = Got[p - 1];
            }
            Got[p] = x;
        }
        while (n > 1) {
            FetchChild(W, Got[n - 1].C.Ref);
            Stack[Top++] = Got[--n];
        }
        It = Got[0];
        Next = true;
    }
    return H;
}

template <class Acc, class Pre>
CellHit TreeNearestNarrow(const CellWalk &W, const cVec3 &Orig, const cVec3 &Dir, Acc &Accept, Pre &Touch,
                          const CellWalk::TileStart *Start) {
    return TreeWalk<false>(W, Orig, Dir, Accept, Touch, Start);
}

template <class Acc, class Pre>
[[gnu::target("avx2")]] CellHit TreeNearestWide(const CellWalk &W, const cVec3 &Orig, const cVec3 &Dir, Acc &Accept,
                                                Pre &Touch, const CellWalk::TileStart *Start) {
    return TreeWalk<true>(W, Orig, Dir, Accept, Touch, Start);
}

// Whether the walk may take the eight-lane box and triangle tests where the processor has them.
std::atomic<bool> WideAllowed{true};

template <class Acc, class Pre>
CellHit TreeNearest(const CellWalk &W, const cVec3 &Orig, const cVec3 &Dir, Acc &&Accept, Pre &&Touch,
                    const CellWalk::TileStart *Start = nullptr) {
    if (comms::CpuHasAvx2() && WideAllowed.load(std::memory_order_relaxed)) {
        return TreeNearestWide(W, Orig, Dir, Accept, Touch, Start);
    }
    return TreeNearestNarrow(W, Orig, Dir, Accept, Touch, Start);
}

// What the tree is made from.
CellWalk::TreeKey TreeKeyOf(PolyMesh &M) {
    return CellWalk::TreeKey{PolyMesh::GeoStamp, M.ModelScale, M.Positions.Count(), cPick_Services::BackupPosition};
}

// Whether the tree answers for the geometry now: built once the same geometry is asked about
// twice running, so that edits made frame after frame do not rebuild it each frame.
bool TreeFor(PolyMesh &M, CellWalk &W) {
    const CellWalk::TreeKey Key = TreeKeyOf(M);
    if (W.TreeReady && W.TreeBuiltFrom == Key) {
        return true;
    }
    if (W.TreeRefused && W.TreeBuiltFrom == Key) {
        return false;
    }
    if (!W.Asked || !(W.LastAsked == Key)) {
        W.Asked = true;
        W.LastAsked = Key;
        return false;
    }
    W.TreeBuiltFrom = Key;
    try {
        W.TreeRefused = !BuildCellTree(M, W);
    } catch (const std::bad_alloc &) {
        // The walk over the cells answers instead, until the geometry changes.
        W.TreeReady = false;
        W.TreeRefused = true;
        std::vector<CellWalk::TreeTri>().swap(W.TreeTris);
        std::vector<uint32_t>().swap(W.TreeEntry);
        std::vector<CellWalk::WideNode>().swap(W.Nodes);
        std::vector<CellWalk::SmallNode>().swap(W.Small);
        std::vector<CellWalk::RangeLink>().swap(W.RangeRef);
        std::vector<uint32_t>().swap(W.TileAt);
        std::vector<CellWalk::TileStart>().swap(W.Tiles);
        W.BrushReady = false;
        std::vector<uint32_t>().swap(W.BrushStart);
        std::vector<CellWalk::BrushCorner>().swap(W.BrushCorners);
        comms::CoreError("Out of memory for the pick tree of %d faces", M.Faces.Count());
    }
    return W.TreeReady;
}

// The triangle test moves the ray's origin along the ray by Dot(Orig, Dir) * Dir, and the move's
// rounding shifts the line it meets the triangles with. Where that shift is finite but far beyond
// the least padding of a triangle's box (a direction of huge length, an origin far out), the
// test's hits need not lie in their boxes, and the walk over the cells answers instead. A shift
// that is not finite leaves the test no finite numbers to hit with.
bool TreeTrusts(const CellWalk &W, const cVec3 &Orig, const cVec3 &Dir) {
    float O = 0, D = 0;
    for (int a = 0; a < 3; a++) {
        O = std::max(O, std::fabs(Orig[a]));
        D = std::max(D, std::fabs(Dir[a]));
    }
    const float Shift = (O + D * std::fabs(cVec3::Dot(Orig, Dir))) * 0x1p-24f;
    return !(Shift > TrustedShift * W.LeastPad) || !std::isfinite(Shift);
}

// Whether the frame pick may start its walks from the squares of the window.
std::atomic<bool> TileStartsAllowed{true};

// A box of the tree with what names it in a walk.
struct CutEntry {
    CellWalk::Child C;
    uint32_t Range;
    float Lo[3], Hi[3];
};

// The children of the node E names, as the walk meets them: boxes unpacked as it unpacks them.
int KidsOf(const CellWalk &W, const CutEntry &E, CutEntry Kids[CellWalk::Width]) {
    const uint32_t Kind = E.C.Ref & CellWalk::KindMask;
    auto Fill = [&](const auto &N, auto &&Bound) {
        for (int i = 0; i < N.N; i++) {
            Kids[i].C = CellWalk::Child{N.Ref[i], N.Count[i]};
            Kids[i].Range = N.Enter[i] == CellWalk::Stays ? E.Range : N.RangeBase + N.Enter[i];
            for (int a = 0; a < 3; a++) {
                Bound(a, i, Kids[i].Lo[a], Kids[i].Hi[a]);
            }
        }
        return int(N.N);
    };
    if (Kind == CellWalk::Inner) {
        const CellWalk::SmallNode &N = W.Small[E.C.Ref];
        return Fill(N, [&](int a, int i, float &Lo, float &Hi) {
            Lo = Unpack(N.Lo[a][i], N.Scale[a], N.Base[a]);
            Hi = Unpack(N.Hi[a][i], N.Scale[a], N.Base[a]);
        });
    }
    if (Kind == CellWalk::Full) {
        const CellWalk::WideNode &N = W.Nodes[E.C.Ref & ~CellWalk::KindMask];
        return Fill(N, [&](int a, int i, float &Lo, float &Hi) {
            Lo = N.Lo[a][i];
            Hi = N.Hi[a][i];
        });
    }
    return 0;
}

// Whether the box lies clearly outside the half-space n . x >= Off: beyond it by a thousandth
// of its distance from P, a point near the rays' origins, and its size. Every hit lies in its
// triangle's padded box, inside the box of each node above it; the margin is far more than the
// rounding that moves a hit off its ray, and ten times the slack of the box tests. A bound that
// is not a number never puts a box outside.
bool BoxOutside(const float Lo[3], const float Hi[3], const double n[3], double Off, const double P[3]) {
    double Most = -Off, Reach = 1;
    for (int a = 0; a < 3; a++) {
        Most += n[a] >= 0 ? n[a] * double(Hi[a]) : n[a] * double(Lo[a]);
        const double Mid = 0.5 * (double(Lo[a]) + double(Hi[a])), Half = 0.5 * (double(Hi[a]) - double(Lo[a]));
        Reach += std::fabs(Mid - P[a]) + std::fabs(Half);
    }
    return Most < -1e-3 * Reach;
}

// The start of the walks from the window square (X, Y): false where a corner has no line or
// the square gives no half-spaces.
bool MakeTileStart(const CellWalk &W, int32_t X, int32_t Y, CellWalk::TileStart &T) {
    T.Made = false;
    const float x0 = float(X * CellWalk::TilePixels) - 1, x1 = float((X + 1) * CellWalk::TilePixels) + 1;
    const float y0 = float(Y * CellWalk::TilePixels) - 1, y1 = float((Y + 1) * CellWalk::TilePixels) + 1;
    const cVec2 Corner[4] = {cVec2(x0, y0), cVec2(x1, y0), cVec2(x1, y1), cVec2(x0, y1)};
    double P[5][3], D[4][3];
    for (int k = 0; k < 5; k++) {
        cVec3 o, d;
        if (!cPick_Services::PickLine(k < 4 ? Corner[k] : cVec2(0.5f * (x0 + x1), 0.5f * (y0 + y1)), o, d)) {
            return false;
        }
        for (int a = 0; a < 3; a++) {
            P[k][a] = o[a];
            if (k < 4) {
                D[k][a] = d[a];
            }
        }
    }
    // The plane through the rays of corners k and k + 1 holds the direction from one origin to
    // the other and the first ray's direction; it is turned so that the middle's origin lies on
    // its inner side.
    double N[4][3];
    for (int k = 0; k < 4; k++) {
        const double *a = P[k], *b = P[(k + 1) % 4], *d = D[k];
        const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        double *n = N[k];
        n[0] = e[1] * d[2] - e[2] * d[1];
        n[1] = e[2] * d[0] - e[0] * d[2];
        n[2] = e[0] * d[1] - e[1] * d[0];
        const double Len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (!(Len > 0) || !std::isfinite(Len)) {
            return false;
        }
        const double Side = (n[0] * (P[4][0] - a[0]) + n[1] * (P[4][1] - a[1]) + n[2] * (P[4][2] - a[2])) / Len;
        if (!(Side != 0) || !std::isfinite(Side)) {
            return false;
        }
        for (int i = 0; i < 3; i++) {
            n[i] *= (Side > 0 ? 1 : -1) / Len;
        }
        T.Nx[k] = n[0];
        T.Ny[k] = n[1];
        T.Nz[k] = n[2];
        T.Off[k] = n[0] * a[0] + n[1] * a[1] + n[2] * a[2];
        T.Keep[k] = 1e-9 * (1 + std::fabs(T.Off[k]));
    }
    // The boxes meeting all four half-spaces, from the root down, level by level, while there
    // are at most eight.
    auto Outside = [&](const CutEntry &E) {
        for (int k = 0; k < 4; k++) {
            if (BoxOutside(E.Lo, E.Hi, N[k], T.Off[k], P[4])) {
                return true;
            }
        }
        return false;
    };
    CutEntry Cut[CellWalk::Width + 1];
    int n = 0;
    CutEntry Root{W.Root, CellWalk::NoRange, {}, {}};
    std::copy(W.RootBox.Lo, W.RootBox.Lo + 3, Root.Lo);
    std::copy(W.RootBox.Hi, W.RootBox.Hi + 3, Root.Hi);
    if (!Outside(Root)) {
        Cut[n++] = Root;
    }
    for (int i = 0; i < n;) {
        CutEntry Kids[CellWalk::Width];
        const int m = KidsOf(W, Cut[i], Kids);
        if (m == 0) {
            i++;
            continue;
        }
        CutEntry In[CellWalk::Width];
        int Kept = 0;
        for (int j = 0; j < m; j++) {
            if (!Outside(Kids[j])) {
                In[Kept++] = Kids[j];
            }
        }
        if (n - 1 + Kept > CellWalk::Width) {
            i++;
            continue;
        }
        // Its place goes to the last entry, and its children go after the others.
        Cut[i] = Cut[--n];
        for (int j = 0; j < Kept; j++) {
            Cut[n++] = In[j];
        }
    }
    T.Node = CellWalk::WideNode{};
    T.Node.N = uint8_t(n);
    std::fill(T.Node.Enter, T.Node.Enter + CellWalk::Width, CellWalk::Stays);
    std::fill(T.Range, T.Range + CellWalk::Width, CellWalk::NoRange);
    for (int i = 0; i < n; i++) {
        for (int a = 0; a < 3; a++) {
            T.Node.Lo[a][i] = Cut[i].Lo[a];
            T.Node.Hi[a][i] = Cut[i].Hi[a];
        }
        T.Node.Ref[i] = Cut[i].C.Ref;
        T.Node.Count[i] = uint8_t(Cut[i].C.Count);
        T.Range[i] = Cut[i].Range;
    }
    T.Made = true;
    return true;
}

// Whether the ray from O along U lies inside the square's four half-spaces: its origin on
// their inner sides and its direction not leaving them, each by more than double rounding.
// All four planes are tested, without a branch between them.
bool RayInTile(const CellWalk::TileStart &T, const cVec3 &O, const cVec3 &U) {
    const double ox = O.x, oy = O.y, oz = O.z, ux = U.x, uy = U.y, uz = U.z;
    const double Size = 1e-9 * (std::fabs(ox) + std::fabs(oy) + std::fabs(oz));
    bool In = true;
    for (int k = 0; k < 4; k++) {
        const double At = T.Nx[k] * ox + T.Ny[k] * oy + T.Nz[k] * oz - T.Off[k];
        const double Along = T.Nx[k] * ux + T.Ny[k] * uy + T.Nz[k] * uz;
        In &= (At > T.Keep[k] + Size) & (Along > 1e-9);
    }
    return In;
}

// The start for the unit ray (O, U) that the frame pick made for the window place Cur, made or
// made anew as needed; null where none holds the ray.
const CellWalk::TileStart *TileStartFor(CellWalk &W, const cVec2 &Cur, const cVec3 &O, const cVec3 &U) {
    // An empty tree (a mesh without faces) has no nodes to start from.
    if (W.RangeRef.empty() || !TileStartsAllowed.load(std::memory_order_relaxed) || !(std::fabs(Cur.x) < 1e6f) ||
        !(std::fabs(Cur.y) < 1e6f)) {
        return nullptr;
    }
    const int32_t X = int32_t(std::floor(Cur.x / float(CellWalk::TilePixels)));
    const int32_t Y = int32_t(std::floor(Cur.y / float(CellWalk::TilePixels)));
    const uint32_t i = uint32_t(X - CellWalk::TileLeast), j = uint32_t(Y - CellWalk::TileLeast);
    if (i >= uint32_t(CellWalk::TileSpan) || j >= uint32_t(CellWalk::TileSpan)) {
        return nullptr;
    }
    // Out of memory, the walk starts from the root.
    try {
        if (W.TileAt.empty()) {
            W.TileAt.assign(size_t(CellWalk::TileSpan) * CellWalk::TileSpan, 0);
        }
    } catch (const std::bad_alloc &) {
        std::vector<uint32_t>().swap(W.TileAt);
        return nullptr;
    }
    uint32_t &At = W.TileAt[size_t(j) * CellWalk::TileSpan + i];
    if (At != 0) {
        const CellWalk::TileStart &T = W.Tiles[At - 1];
        if (T.Made && RayInTile(T, O, U)) {
            return &T;
        }
    } else {
        // Bounded: past the most squares, those made so far are dropped.
        if (W.Tiles.size() >= CellWalk::MostTiles) {
            std::fill(W.TileAt.begin(), W.TileAt.end(), 0u);
            W.Tiles.clear();
        }
        try {
            W.Tiles.emplace_back();
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
        At = uint32_t(W.Tiles.size());
    }
    // Not made yet, or made for a viewer since moved.
    CellWalk::TileStart &T = W.Tiles[At - 1];
    return MakeTileStart(W, X, Y, T) && RayInTile(T, O, U) ? &T : nullptr;
}

// NearestCellHit with the mesh's index W at hand.
// Cursor, where given, is the window place the frame pick made the ray for.
CellHit NearestIn(PolyMesh &M, CellWalk &W, const cVec3 &Orig, const cVec3 &Dir, bool PickHidden,
                  const cVec2 *Cursor = nullptr) {
    auto Accept = [&](int f) { return M.PickableFace(f, PickHidden); };
    // Fetches the record Accept reads.
    auto Touch = [&](int f) {
        if (f < M.Faces.Count()) {
            __builtin_prefetch(&M.Faces[f]);
        }
    };
    if (!TreeFor(M, W) || !TreeTrusts(W, Orig, Dir)) {
        return NearestCellTriangle(M, Orig, Dir, Accept);
    }
    return TreeNearest(W, Orig, Dir, Accept, Touch, Cursor != nullptr ? TileStartFor(W, *Cursor, Orig, Dir) : nullptr);
}

} // namespace

CellHit NearestCellHit(PolyMesh &M, const cVec3 &Orig, const cVec3 &Dir, bool PickHidden) {
    return NearestIn(M, WalkOf(M), Orig, Dir, PickHidden);
}

CellHit NearestCellHitByWalk(PolyMesh &M, const cVec3 &Orig, const cVec3 &Dir, bool PickHidden) {
    CellHit H;
    ForEachCellTriangle(
        M, Orig, Dir, [&](int f) { return M.PickableFace(f, PickHidden); },
        [&](unsigned int f, int k, const cVec3 &A, const cVec3 &B, const cVec3 &C) {
            float u = 0, v = 0;
            const float d = RayTri(Orig, Dir, A, B, C, u, v);
            if (0 < d && d < H.d) {
                H = CellHit{f, k, d, u, v, A, B, C, true};
            }
        });
    return H;
}

bool CellTreeReady(PolyMesh &M) {
    CellWalk &W = WalkOf(M);
    return W.TreeReady && W.TreeBuiltFrom == TreeKeyOf(M);
}

namespace {

std::atomic<bool> MissByLineAllowed{true};

// Whether the pick ray along the line through O with direction D (its unit one a scaling of D)
// surely hits nothing, W being the mesh's walk as the cells are now.
bool LineMissesTree(PolyMesh &M, const CellWalk &W, const cVec3 &O, const cVec3 &D) {
    // Only where the tree already answers for the geometry as it is: nothing is built or marked.
    if (!MissByLineAllowed.load(std::memory_order_relaxed) || !W.TreeReady || !W.RootUsable ||
        !(W.TreeBuiltFrom == TreeKeyOf(M))) {
        return false;
    }
    // The tree answers the unit ray, not the walk over the cells.
    if (!(double(std::max({std::fabs(O.x), std::fabs(O.y), std::fabs(O.z)})) <= W.TrustedReach)) {
        return false;
    }
    // Every hit lies in its triangle's padded box, inside the tree's box. The box is grown by a
    // thousandth of its farthest distance from the origin: far more than the unit direction's
    // rounding turns the line by, and ten times the slack of the box tests. Plain locals: arrays
    // written a value at a time and read back in pairs would stall.
    const double px = double(O.x) - W.RootMid[0], py = double(O.y) - W.RootMid[1], pz = double(O.z) - W.RootMid[2];
    const double dx = D.x, dy = D.y, dz = D.z;
    const double Grow =
        1e-3 * (1 + std::fabs(px) + std::fabs(py) + std::fabs(pz) + W.RootHalf[0] + W.RootHalf[1] + W.RootHalf[2]);
    const double hx = W.RootHalf[0] + Grow, hy = W.RootHalf[1] + Grow, hz = W.RootHalf[2] + Grow;
    // The line misses the box where its cross product with an axis separates them: with x,
    // (0, dz, -dy); with y, (-dz, 0, dx); with z, (dy, -dx, 0).
    return std::fabs(py * dz - pz * dy) > hy * std::fabs(dz) + hz * std::fabs(dy) ||
           std::fabs(pz * dx - px * dz) > hx * std::fabs(dz) + hz * std::fabs(dx) ||
           std::fabs(px * dy - py * dx) > hx * std::fabs(dy) + hy * std::fabs(dx);
}

} // namespace

bool PickMissesByLine(PolyMesh &M, const comms::cVec2 &Screen) {
    cVec3 O, D;
    const CellWalk *W = M.WalkIndex.get();
    return W != nullptr && W->BuiltFrom == WalkKey(M) && cPick_Services::PickLine(Screen, O, D) &&
           LineMissesTree(M, *W, O, D);
}

void AllowPickMissByLine(bool Allow) { MissByLineAllowed.store(Allow, std::memory_order_relaxed); }

void AllowPickTileStarts(bool Allow) { TileStartsAllowed.store(Allow, std::memory_order_relaxed); }

float TileStartDepth(PolyMesh &M, const comms::cVec2 &Screen) {
    cVec3 O, D;
    CellWalk &W = WalkOf(M);
    if (!W.TreeReady || !(W.TreeBuiltFrom == TreeKeyOf(M)) || !cPick_Services::PickLine(Screen, O, D)) {
        return 0;
    }
    cPick_Services::RayAlongLine(O, D);
    const CellWalk::TileStart *T = TileStartFor(W, Screen, O, D);
    if (T == nullptr || T->Node.N == 0) {
        return 0;
    }
    // Each entry's level: found by walking down from the root to it.
    float Sum = 0;
    for (int i = 0; i < T->Node.N; i++) {
        const uint32_t Want = T->Node.Ref[i];
        std::vector<std::pair<CutEntry, int>> Todo{{CutEntry{W.Root, CellWalk::NoRange, {}, {}}, 0}};
        while (!Todo.empty()) {
            const auto [E, Level] = Todo.back();
            Todo.pop_back();
            if (E.C.Ref == Want) {
                Sum += float(Level);
                break;
            }
            CutEntry Kids[CellWalk::Width];
            for (int k = 0, m = KidsOf(W, E, Kids); k < m; k++) {
                Todo.push_back({Kids[k], Level + 1});
            }
        }
    }
    return Sum / float(T->Node.N);
}

namespace {

[[gnu::target("avx2")]] int BoxLanesWide(const RaySlabs &R, const CellWalk::WideNode &N, float Best, float Near[8]) {
    const WideSlabs S = WideSlabsOf(R);
    return R.Clean ? WorthSpans8<true>(R, S, N, Best, Near) : WorthSpans8<false>(R, S, N, Best, Near);
}

} // namespace

int PickBoxLanes(const float Lo[3][8], const float Hi[3][8], int n, const cVec3 &Orig, const cVec3 &Dir, float Best,
                 float Near[8], bool Wide) {
    CellWalk::WideNode N{};
    for (int a = 0; a < 3; a++) {
        std::copy(Lo[a], Lo[a] + CellWalk::Width, N.Lo[a]);
        std::copy(Hi[a], Hi[a] + CellWalk::Width, N.Hi[a]);
    }
    N.N = uint8_t(std::clamp(n, 0, CellWalk::Width));
    RaySlabs R(Orig, Dir);
    R.Widen();
    alignas(32) float Ns[CellWalk::Width];
    int In = 0;
    if (Wide && comms::CpuHasAvx2()) {
        In = BoxLanesWide(R, N, Best, Ns);
    } else {
        In = R.Clean ? WorthSpans<true>(R, N, Best, Ns) : WorthSpans<false>(R, N, Best, Ns);
    }
    std::copy(Ns, Ns + CellWalk::Width, Near);
    return In;
}

void AllowWidePickBoxes(bool Allow) { WideAllowed.store(Allow, std::memory_order_relaxed); }

void AllowPickRangeEntry(bool Allow) { RangeEntryAllowed.store(Allow, std::memory_order_relaxed); }

void AllowPickFullTop(bool Allow) { FullTopAllowed.store(Allow, std::memory_order_relaxed); }

bool WidePickBoxes() { return comms::CpuHasAvx2() && WideAllowed.load(std::memory_order_relaxed); }

namespace {

// The world positions of a fan triangle's corners; false when one has none.
bool FanPositions(PolyMesh &M, unsigned int c0, unsigned int c1, unsigned int c2, FaceFans::Tri &T) {
    return PosOf(M, c0, T.A) && PosOf(M, c1, T.B) && PosOf(M, c2, T.C);
}

void BuildFaceFans(PolyMesh &M, FaceFans &F) {
    const int N = M.Faces.Count();
    FreshLarge(F.Start, size_t(N) + 1, 0u);
    // Made here, not by the first scan on some worker; without one no face has corners.
    if (!M.FaceCorners._check_table()) {
        F.Ready = true;
        return;
    }
    // Counted on the workers, written after the prefix sum; the hash and positions are only read.
    tbb::parallel_for(tbb::blocked_range<int>(0, N, 4096), [&](const tbb::blocked_range<int> &r) {
        for (int f = r.begin(); f != r.end(); f++) {
            uint32_t n = 0;
            ForEachFanTriangle(M, unsigned(f), [&](int, unsigned int c0, unsigned int c1, unsigned int c2) {
                FaceFans::Tri T;
                if (!FanPositions(M, c0, c1, c2, T)) {
                    return false;
                }
                n++;
                return true;
            });
            F.Start[size_t(f) + 1] = n;
        }
    });
    for (int f = 0; f < N; f++) {
        F.Start[size_t(f) + 1] += F.Start[size_t(f)];
    }
    const size_t Tris = F.Start[size_t(N)];
    FreshLarge(F.C, Tris * 3, 0u);
    FreshLarge(F.P, Tris, FaceFans::Tri{});
    tbb::parallel_for(tbb::blocked_range<int>(0, N, 4096), [&](const tbb::blocked_range<int> &r) {
        for (int f = r.begin(); f != r.end(); f++) {
            uint32_t *Out = &F.C[size_t(F.Start[size_t(f)]) * 3];
            FaceFans::Tri *Pos = &F.P[F.Start[size_t(f)]];
            ForEachFanTriangle(M, unsigned(f), [&](int, unsigned int c0, unsigned int c1, unsigned int c2) {
                FaceFans::Tri T;
                if (!FanPositions(M, c0, c1, c2, T)) {
                    return false;
                }
                *Pos++ = T;
                *Out++ = c0;
                *Out++ = c1;
                *Out++ = c2;
                return true;
            });
        }
    });
    F.Ready = true;
}

FaceFans::Key FansKey(PolyMesh &M) {
    return FaceFans::Key{&M,
                         PolyMesh::GeoStamp,
                         M.CellsStamp,
                         M.ModelScale,
                         M.Faces.Count(),
                         M.Corners.Count(),
                         M.FaceCorners.elem_count(),
                         M.Positions.Count()};
}

// The face table when it answers for the geometry now, else null (the hash chains are read).
const FaceFans *FansOf(PolyMesh &M) {
    const FaceFans::Key Key = FansKey(M);
    if (M.FanIndex == nullptr) {
        M.FanIndex = std::make_shared<FaceFans>();
    }
    FaceFans &F = *M.FanIndex;
    if (F.Ready && F.BuiltFrom == Key) {
        return &F;
    }
    if (!(F.Asked == Key)) {
        F.Asked = Key;
        F.AskedTimes = 0;
    }
    // Building reads every face once: worth it after about as many single-face tests.
    if (++F.AskedTimes < long(M.Faces.Count()) / 16 + 16) {
        return nullptr;
    }
    // A copied mesh shares the pointer: it gets its own table.
    M.FanIndex = std::make_shared<FaceFans>();
    M.FanIndex->BuiltFrom = M.FanIndex->Asked = Key;
    try {
        BuildFaceFans(M, *M.FanIndex);
    } catch (const std::bad_alloc &) {
        // The tests go on reading the chains; the table is tried again after as many tests.
        M.FanIndex = std::make_shared<FaceFans>();
        M.FanIndex->Asked = Key;
        comms::CoreError("Out of memory for the face table of %d faces", M.Faces.Count());
        return nullptr;
    }
    return M.FanIndex.get();
}

void BuildEntryFans(const std::vector<int> &Ids, const std::vector<uint32_t> &CellStarts, FaceFans &F) {
    const size_t N = Ids.size(), Faces = F.Start.size() - 1;
    auto Count = [&](size_t k) {
        const unsigned int f = unsigned(Ids[k]);
        return f < Faces ? F.Start[size_t(f) + 1] - F.Start[f] : 0u;
    };
    FreshLarge(F.EntryStart, N + 1, 0u);
    uint64_t Total = 0;
    for (size_t k = 0; k < N; k++) {
        Total += Count(k);
        if (Total > UINT32_MAX) {
            throw std::bad_alloc();
        }
        F.EntryStart[k + 1] = uint32_t(Total);
    }
    FreshLarge(F.CellFirst, CellStarts.size(), 0u);
    for (size_t r = 0; r < CellStarts.size(); r++) {
        F.CellFirst[r] = F.EntryStart[CellStarts[r]];
    }
    FreshLarge(F.EntryP, size_t((Total + 7) / 8), TriEight{});
    // Workers meeting in one group of eight write different lanes of it.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, N, 4096), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t k = r.begin(); k != r.end(); k++) {
            const uint32_t n = Count(k);
            const FaceFans::Tri *From = n != 0 ? &F.P[F.Start[unsigned(Ids[k])]] : nullptr;
            for (uint32_t j = 0; j < n; j++) {
                const size_t t = size_t(F.EntryStart[k]) + j;
                TriEight &E = F.EntryP[t / 8];
                const cVec3 *P = &From[j].A;
                for (int c = 0; c < 9; c++) {
                    E.Row[c][t % 8] = P[c / 3][c % 3];
                }
            }
        }
    });
}

// The face table with its copy along the ray-scan grid's packed ids when both answer for the
// geometry and the grid now, else null; the copy is made with the table. Not counted as an ask.
const FaceFans *EntryFansOf(PolyMesh &M) {
    FaceFans *F = M.FanIndex.get();
    const uint64_t Grid = M.RayScanGrid.PackSerial();
    if (F == nullptr || !F->Ready || Grid == 0 || F->Refused == Grid || !(F->BuiltFrom == FansKey(M))) {
        return nullptr;
    }
    if (F->Grid != Grid) {
        F->Grid = 0;
        try {
            BuildEntryFans(M.RayScanGrid.PackedIds(), M.RayScanGrid.PackedCellStarts(), *F);
        } catch (const std::bad_alloc &) {
            F->EntryStart = std::vector<uint32_t>();
            F->EntryP = std::vector<TriEight>();
            F->CellFirst = std::vector<uint32_t>();
            F->Refused = Grid;
            comms::CoreError("Out of memory for the face table along %zu grid entries",
                             M.RayScanGrid.PackedIds().size());
            return nullptr;
        }
        F->Grid = Grid;
    }
    return F;
}

// One face's fan triangles against the ray, their positions given, as PickPoly tests them.
struct FanTest {
    PolyMesh &M;
    const cVec3 &Orig, &Dir;
    cVec3 &Point;
    cVec2 *FaceUV, *TexUV;
    cVec3 *Normal;
    bool allowOtherSide;
    int Result = 0;
    float u = 0, v = 0;

    // Whether the triangle decides the face: met from a side that counts.
    bool Meets(const cVec3 &A, const cVec3 &B, const cVec3 &C) {
        return Decides(RayTri(Orig, Dir, A, B, C, u, v), A, B, C);
    }
    // The same with RayTri's result d given, u and v already taken from it.
    bool Decides(float d, const cVec3 &A, const cVec3 &B, const cVec3 &C) {
        if (!(std::fabs(d) < Miss)) {
            return false;
        }
        const cVec3 N = cVec3::Cross(B - A, C - A);
        if (cVec3::Dot(N, Dir) >= 0) {
            Result = 1;
        } else if (allowOtherSide) {
            Result = -1;
        } else {
            return false;
        }
        Point = A + (B - A) * u + (C - A) * v;
        return true;
    }
    // The rest of the hit; the corner records are read only here.
    void Finish(int k, unsigned int c0, unsigned int c1, unsigned int c2) {
        if (TexUV != nullptr) {
            const cVec2 &a = M.Corners[int(c0)].UV, &b = M.Corners[int(c1)].UV, &c = M.Corners[int(c2)].UV;
            *TexUV = a + (b - a) * u + (c - a) * v;
        }
        if (Normal != nullptr) {
            const cVec3 a = NormalOf(M, c0), b = NormalOf(M, c1), c = NormalOf(M, c2);
            *Normal = a + (b - a) * u + (c - a) * v;
        }
        if (FaceUV != nullptr) {
            *FaceUV = FaceLocal(k, u, v);
        }
    }
    // As Finish, the corners of triangle k read from the table Corners() gives only for the
    // outputs that take them.
    template <class G> void Finish(int k, G &&Corners, uint32_t t) {
        if (TexUV == nullptr && Normal == nullptr) {
            Finish(k, 0, 0, 0);
            return;
        }
        const uint32_t *c = Corners() + size_t(t) * 3;
        Finish(k, c[0], c[1], c[2]);
    }
    // The triangles P[0, n) in fan order; Corners() gives the face's corner triples in the
    // table, read for a hit only.
    template <class G> int Run(const FaceFans::Tri *P, uint32_t n, G &&Corners) {
        for (uint32_t k = 0; k < n; k++) {
            if (Meets(P[k].A, P[k].B, P[k].C)) {
                Finish(int(k) + 2, Corners, k);
                break;
            }
        }
        return Result;
    }
    // As Run on the triangles First to First + n of Ahead, their RayTri results read from it;
    // the corners are read for a hit only.
    template <class Batch, class G> int Run(Batch &Ahead, uint32_t First, uint32_t n, G &&Corners) {
        for (uint32_t k = 0; k < n; k++) {
            const int l = Ahead.Lane(First + k);
            if (!(std::fabs(Ahead.D[l]) < Miss)) {
                continue;
            }
            u = Ahead.U[l];
            v = Ahead.V[l];
            const FaceFans::Tri T = Ahead.Tri(First + k);
            if (Decides(Ahead.D[l], T.A, T.B, T.C)) {
                Finish(int(k) + 2, Corners, k);
                break;
            }
        }
        return Result;
    }
};

// RayTri's results for the entry triangles, a group of eight at a time: the entries of one
// cell have their triangles one after another.
struct TrisAhead {
    RayTriBatch Rays;
    const std::vector<TriEight> &All;
    size_t Group = ~size_t(0); // the group in the lanes
    alignas(32) float D[8], U[8], V[8];

    TrisAhead(const cVec3 &O, const cVec3 &Dir, const std::vector<TriEight> &T) : Rays(O, Dir), All(T) {}
    FaceFans::Tri Tri(size_t t) const {
        const TriEight &E = All[t / 8];
        const size_t l = t % 8;
        return FaceFans::Tri{cVec3(E.Row[0][l], E.Row[1][l], E.Row[2][l]), cVec3(E.Row[3][l], E.Row[4][l], E.Row[5][l]),
                             cVec3(E.Row[6][l], E.Row[7][l], E.Row[8][l])};
    }
    // The lane of triangle t, its group's results made first when not at hand.
    int Lane(size_t t) {
        if (t / 8 != Group) {
            Group = t / 8;
            Rays.Run(All[Group], D, U, V);
        }
        return int(t % 8);
    }
};

// A set of face indices for one list of any length, its memory kept between lists.
class FaceSet {
public:
    void Reset(int n) {
        size_t Size = 64;
        while (Size < 2 * size_t(n > 0 ? n : 0)) {
            Size *= 2;
        }
        Slots.assign(Size, Empty);
        Mask = Size - 1;
    }
    // False when Face is in the set already. The one value kept for empty slots is never
    // stored: it counts as new each time.
    bool Insert(unsigned int Face) {
        if (Face == Empty) {
            return true;
        }
        for (size_t i = (Face * 2654435761u) & Mask;; i = (i + 1) & Mask) {
            if (Slots[i] == Face) {
                return false;
            }
            if (Slots[i] == Empty) {
                Slots[i] = Face;
                return true;
            }
        }
    }

private:
    static constexpr unsigned int Empty = ~0u;
    std::vector<unsigned int> Slots;
    size_t Mask = 0;
};

} // namespace

int PolyMesh::PickPoly(const cVec3 &Orig, const cVec3 &Dir, cVec3 &Point, unsigned int Face, cVec2 *FaceUV,
                       cVec2 *TexUV, cVec3 *Normal, bool allowOtherSide) {
    if (Face >= unsigned(Faces.Count())) {
        return 0;
    }
    FanTest Test{*this, Orig, Dir, Point, FaceUV, TexUV, Normal, allowOtherSide};
    if (const FaceFans *T = FansOf(*this)) {
        const uint32_t First = T->Start[Face];
        return Test.Run(&T->P[First], T->Start[size_t(Face) + 1] - First,
                        [&] { return &T->C[size_t(First) * 3]; });
    }
    ForEachFanTriangle(*this, Face, [&](int k, unsigned int c0, unsigned int c1, unsigned int c2) {
        FaceFans::Tri P;
        if (!FanPositions(*this, c0, c1, c2, P)) {
            return false;
        }
        if (!Test.Meets(P.A, P.B, P.C)) {
            return true;
        }
        Test.Finish(k, c0, c1, c2);
        return false;
    });
    return Test.Result;
}

bool PolyMesh::ScanRayInArray(const cVec3 &Orig, const cVec3 &Dir, cVec3 &Point, unsigned int &Face, cVec2 *FaceUV,
                              DynArray<int, 15> &List, bool Window, cVec2 *TexUV, cVec3 *Normal, float Range,
                              float BackLimit, float FrontLimit, const DynArray<unsigned int, 15> *Where) {
    struct Hit {
        cVec3 P;
        cVec2 F, T;
        cVec3 N;
        unsigned int Face;
        float d;
    };
    auto Take = [&](const Hit &h) {
        Point = h.P;
        Face = h.Face;
        if (FaceUV != nullptr) {
            *FaceUV = h.F;
        }
        if (TexUV != nullptr) {
            *TexUV = h.T;
        }
        if (Normal != nullptr) {
            *Normal = h.N;
        }
    };
    if (!Window) {
        // A face listed again gives the same hit, which cannot beat itself: each is tried once.
        static FaceSet Tried; // one caller at a time
        Tried.Reset(List.Count());
        float Best = Range;
        bool Found = false;
        const FaceFans *Cells = Where != nullptr && Where->Count() == List.Count() ? EntryFansOf(*this) : nullptr;
        std::optional<TrisAhead> Ahead;
        if (Cells != nullptr) {
            Ahead.emplace(Orig, Dir, Cells->EntryP);
            // The triangles of all entries are asked for together so that their cache misses
            // overlap; runs of entries from one cell lie one after another.
            const size_t Entries = Cells->EntryStart.size() - 1;
            for (int i = 0; i < List.Count();) {
                const unsigned int k0 = (*Where)[i];
                int j = i + 1;
                while (j < List.Count() && (*Where)[j] == (*Where)[j - 1] + 1) {
                    j++;
                }
                if (k0 < Entries && (*Where)[j - 1] < Entries) {
                    const uint32_t b = Cells->EntryStart[k0], e = Cells->EntryStart[(*Where)[j - 1] + 1];
                    if (b < e) {
                        const char *From = reinterpret_cast<const char *>(&Cells->EntryP[b / 8]);
                        const char *To = reinterpret_cast<const char *>(&Cells->EntryP[(e - 1) / 8] + 1);
                        for (; From < To; From += 64) {
                            __builtin_prefetch(From);
                        }
                    }
                }
                i = j;
            }
        }
        for (int i = 0; i < List.Count(); i++) {
            // The outputs nobody asked for are not worked out: the corner records they read
            // are cache misses.
            Hit h{};
            cVec2 *F = FaceUV != nullptr ? &h.F : nullptr, *T = TexUV != nullptr ? &h.T : nullptr;
            cVec3 *N = Normal != nullptr ? &h.N : nullptr;
            h.Face = unsigned(List[i]);
            if (!Tried.Insert(h.Face)) {
                continue;
            }
            // An entry of the grid's packed lists has its face's triangles in the copy along them.
            const unsigned int k = Cells != nullptr ? (*Where)[i] : ~0u;
            int r = 0;
            if (Cells != nullptr && k < Cells->EntryStart.size() - 1 && RayScanGrid.PackedIds()[k] == List[i]) {
                FanTest Test{*this, Orig, Dir, h.P, F, T, N, false};
                const uint32_t First = Cells->EntryStart[k];
                r = Test.Run(*Ahead, First, Cells->EntryStart[k + 1] - First,
                             [&] { return &Cells->C[size_t(Cells->Start[h.Face]) * 3]; });
            } else {
                r = PickPoly(Orig, Dir, h.P, h.Face, F, T, N, false);
            }
            if (r == 0) {
                continue;
            }
            const float d = (h.P - Orig).Length();
            if (d < Best) {
                Best = d;
                Take(h);
                Found = true;
            }
        }
        return Found;
    }
    const float Lo = -std::fmin(Range, BackLimit);
    float Hi = std::fmin(Range, FrontLimit);
    Hit Cand[8];
    int NCand = 0;
    // As above: the entries' triangles tested eight at a time, the same results bit for bit.
    const FaceFans *Cells = Where != nullptr && Where->Count() == List.Count() ? EntryFansOf(*this) : nullptr;
    std::optional<TrisAhead> Ahead;
    if (Cells != nullptr) {
        Ahead.emplace(Orig, Dir, Cells->EntryP);
    }
    // Each entry reads its face record for the visibility: asked for all at once so that the
    // cache misses overlap.
    for (int i = 0; i < List.Count(); i++) {
        if (unsigned(List[i]) < unsigned(Faces.Count())) {
            __builtin_prefetch(&Faces[List[i]].Visible);
        }
    }
    for (int i = 0; i < List.Count(); i++) {
        Hit h{};
        h.Face = unsigned(List[i]);
        if (h.Face >= unsigned(Faces.Count()) || !FaceVisible(*this, int(h.Face))) {
            continue;
        }
        // Only the outputs the caller takes are worked out: the corner records are cache misses.
        cVec2 *F = FaceUV != nullptr ? &h.F : nullptr, *T = TexUV != nullptr ? &h.T : nullptr;
        cVec3 *N = Normal != nullptr ? &h.N : nullptr;
        const unsigned int k = Cells != nullptr ? (*Where)[i] : ~0u;
        int r = 0;
        if (Cells != nullptr && k < Cells->EntryStart.size() - 1 && RayScanGrid.PackedIds()[k] == List[i]) {
            FanTest Test{*this, Orig, Dir, h.P, F, T, N, true};
            const uint32_t First = Cells->EntryStart[k];
            r = Test.Run(*Ahead, First, Cells->EntryStart[k + 1] - First,
                         [&] { return &Cells->C[size_t(Cells->Start[h.Face]) * 3]; });
        } else {
            r = PickPoly(Orig, Dir, h.P, h.Face, F, T, N, true);
        }
        if (r == 0) {
            continue;
        }
        h.d = cVec3::Dot(h.P - Orig, Dir);
        if (r == -1) {
            if (0 < h.d && h.d < Hi) {
                Hi = h.d;
            }
        } else if (Lo < h.d && h.d < Hi && NCand < 8) {
            Cand[NCand++] = h;
        }
    }
    int Win = -1;
    for (int i = 0; i < NCand; i++) {
        if (Lo < Cand[i].d && Cand[i].d < Hi && (Win < 0 || Cand[i].d > Cand[Win].d)) {
            Win = i;
        }
    }
    if (Win < 0) {
        return false;
    }
    Take(Cand[Win]);
    return true;
}

cVec3 PolyMesh::PutPointOnSurface(const cVec3 &P, const cVec3 &Dir, unsigned int &Face, cVec2 *FaceUV, bool Window,
                                  bool SkipGrid, bool) {
    // Reused between calls: one caller at a time.
    static DynArray<int, 15> List;
    static DynArray<unsigned int, 15> Where;
    const unsigned int FaceIn = Face;
    cVec3 D = Dir;
    D.Normalize();
    float Best = 1e11f;
    cVec3 Result = P;
    if (RayScanGrid.Valid() && !SkipGrid) {
        // The list test for the nearest hit reads where each entry's triangles start.
        const FaceFans *Cells = EntryFansOf(*this);
        OcScan::CellItems Ahead;
        if (Cells != nullptr) {
            Ahead = OcScan::CellItems{Cells->CellFirst.data(), Cells->EntryP.data(), 8, uint32_t(sizeof(TriEight))};
        }
        RayScanGrid.Scan(P, D, 20, 20, List, 1000000, &Where, Cells != nullptr ? Cells->EntryStart.data() : nullptr,
                         Cells != nullptr ? &Ahead : nullptr);
        cVec3 q;
        unsigned int f = Face;
        if (ScanRayInArray(P, D, q, f, FaceUV, List, Window, nullptr, nullptr, 1e20f, 30, 30, &Where)) {
            Face = f;
            if (f != ~0u) {
                Best = (q - P).Length();
                Result = q;
            }
        }
    } else {
        const cVec3 Start = P - D * 1000.0f;
        ForEachCellTriangle(
            *this, Start, D, [this](int f) { return FaceVisible(*this, f); },
            [&](unsigned int f, int k, const cVec3 &A, const cVec3 &B, const cVec3 &C) {
                float u = 0, v = 0;
                const float d = std::fabs(RayTri(P, D, A, B, C, u, v));
                if (d < Best) {
                    Best = d;
                    Result = A + (B - A) * u + (C - A) * v;
                    Face = f;
                    if (FaceUV != nullptr) {
                        *FaceUV = FaceLocal(k, u, v);
                    }
                }
            });
    }
    if (cPick_Services::AllowScanThroughVolume()) {
        cVec3 q = P;
        if (ScanVoxRay(q, D, 50) && (q - P).Length() < Best) {
            Result = q;
            Best = (q - P).Length();
            Face = FaceIn == unsigned(-3) ? unsigned(-2) : unsigned(-1);
        }
    }
    return Best < 1e11f ? Result : P;
}

namespace {
void Grow(AABoundBox &b, const cVec3 &Lo, const cVec3 &Hi) {
    b.Min = cVec3(std::fmin(b.Min.x, Lo.x), std::fmin(b.Min.y, Lo.y), std::fmin(b.Min.z, Lo.z));
    b.Max = cVec3(std::fmax(b.Max.x, Hi.x), std::fmax(b.Max.y, Hi.y), std::fmax(b.Max.z, Hi.z));
}
constexpr AABoundBox EmptyBox{{1e11f, 1e11f, 1e11f}, {-1e11f, -1e11f, -1e11f}};
} // namespace

void PolyMesh::RefreshCellBoxes() {
    hash_context fc;
    while (auto *r = CellBoxes.next_key(fc)) {
        if (r->value.Valid) {
            continue;
        }
        r->value.Box = EmptyBox;
        hash_context lc;
        CellFaces.start_scan(r->key, lc);
        while (const unsigned int *f = CellFaces.next(lc)) {
            hash_context c;
            FaceCorners.start_scan(*f, c);
            while (const unsigned int *e = FaceCorners.next(c)) {
                cVec3 p;
                if (*e < unsigned(Corners.Count()) && BackupPosOf(*this, *e, p)) {
                    Grow(r->value.Box, p, p);
                }
            }
        }
        r->value.Valid = 1;
    }
    hash_context cc;
    while (auto *r = CoarseCellBoxes.next_key(cc)) {
        if (r->value.Valid) {
            continue;
        }
        r->value.Box = EmptyBox;
        for (uint32_t k = 0; k < 8; k++) {
            for (uint32_t j = 0; j < 8; j++) {
                for (uint32_t i = 0; i < 8; i++) {
                    const tri_DWORD Fine{8 * r->key.V1 + i, 8 * r->key.V2 + j, 8 * r->key.V3 + k};
                    if (const ValidAABB *b = CellBoxes.get(Fine)) {
                        Grow(r->value.Box, b->Box.Min, b->Box.Max);
                    }
                }
            }
        }
        r->value.Valid = 1;
    }
}

void PolyMesh::CreateOcScan() {
    AABoundBox Box = EmptyBox;
    for (int i = 0; i < Positions.Count(); i++) {
        const cVec3 p = Positions[i].Pos * ModelScale;
        Grow(Box, p, p);
    }
    if (!RayScanGrid.Create(Box, 256)) {
        return;
    }
    if (RayScanGrid.Hash->table == nullptr) {
        RayScanGrid.Hash->hash_size = Faces.Count() + 20000;
    }
    const char *Text = cPick_Services::GetText("OCTREE_PROGRESS");
    const int N = Faces.Count();
    const int Every = N / 30 + 1;
    for (int f = 0; f < N; f++) {
        if (FaceVisible(*this, f)) {
            AABoundBox b = EmptyBox;
            hash_context c;
            FaceCorners.start_scan(unsigned(f), c);
            while (const unsigned int *e = FaceCorners.next(c)) {
                cVec3 p;
                if (*e < unsigned(Corners.Count()) && PosOf(*this, *e, p)) {
                    Grow(b, p, p);
                }
            }
            RayScanGrid.AddAABB(b, f);
        }
        if ((f + 1) % Every == 0) {
            cPick_Services::ShowProgress(f, N, Text);
        }
    }
    RayScanGrid.Pack();
}

void PolyMesh::ClearOcScan() { RayScanGrid.Clear(); }

bool ScanVoxRay(cVec3 &P, const cVec3 &Dir, float Distance) {
    const cVec3 Saved = cPick_Services::GetLastNormal();
    cVec3 q = P;
    const bool Hit = cPick_Services::OcScanRayAll(q, Dir, Distance);
    cPick_Services::SetLastNormal(Saved);
    if (Hit) {
        P = q;
    }
    return Hit;
}

namespace {
// After the mesh: the voxel objects drawn last may hold a nearer point; P takes the winner.
float FinishClosest(cVec3 &P, bool Found, float Best, cVec3 BestPoint) {
    if (cPick_Services::ClosestOnVoxels(P, Best, BestPoint)) {
        Found = true;
    }
    if (Found) {
        P = BestPoint;
    }
    return !Found || Best > 100000.0f ? Miss : Best;
}
} // namespace

float PolyMesh::FindClosestPointOnMeshLinear(cVec3 &P) {
    float Best = 1e7f;
    cVec3 BestPoint;
    bool Found = false;
    for (int f = 0; f < Faces.Count(); f++) {
        if (!FaceVisible(*this, f)) {
            continue;
        }
        ForEachFanTriangle(*this, unsigned(f), [&](int, unsigned int c0, unsigned int c1, unsigned int c2) {
            cVec3 A, B, C;
            if (!PosOf(*this, c0, A) || !PosOf(*this, c1, B) || !PosOf(*this, c2, C)) {
                return false;
            }
            const cVec3 q = GetNearestPointToTriangle(P, A, B, C);
            const float d = (q - P).Length();
            if (d < Best) {
                Best = d;
                BestPoint = q;
                Found = true;
            }
            return true;
        });
    }
    return FinishClosest(P, Found, Best, BestPoint);
}

float PolyMesh::FindClosestPointOnMesh(cVec3 &P) {
    const ClosestKey Key{Faces.Count(), Positions.Count(), Corners.Count(), ModelScale, GeoStamp};
    if (ClosestIndex == nullptr || !(ClosestBuiltFrom == Key)) {
        // The visible fan triangles in the order the scan meets them.
        std::vector<ClosestSearch::Triangle> Tris;
        for (int f = 0; f < Faces.Count(); f++) {
            if (!FaceVisible(*this, f)) {
                continue;
            }
            ForEachFanTriangle(*this, unsigned(f), [&](int, unsigned int c0, unsigned int c1, unsigned int c2) {
                ClosestSearch::Triangle t;
                if (!PosOf(*this, c0, t.A) || !PosOf(*this, c1, t.B) || !PosOf(*this, c2, t.C)) {
                    return false;
                }
                Tris.push_back(t);
                return true;
            });
        }
        if (ClosestIndex == nullptr) {
            ClosestIndex = std::make_shared<ClosestSearch>();
        }
        ClosestIndex->Build(std::move(Tris));
        ClosestBuiltFrom = Key;
    }
    float Best = 1e7f;
    cVec3 BestPoint;
    const bool Found = ClosestIndex->Nearest(P, Best, BestPoint);
    return FinishClosest(P, Found, Best, BestPoint);
}

namespace {
// Centre and radius of what Get gives for the first four entries of the face's corner list
// (Get answers false to leave an entry out); false when there is none.
template <class V, class G> bool SphereOf(PolyMesh &M, int Face, G &&Get, V &Mid, float &R) {
    V Pts[4];
    int n = 0;
    hash_context c;
    M.FaceCorners.start_scan(unsigned(Face), c);
    while (const unsigned int *e = M.FaceCorners.next(c)) {
        if (n == 4) {
            break;
        }
        if (*e < unsigned(M.Corners.Count()) && Get(M.Corners[int(*e)], Pts[n])) {
            n++;
        }
    }
    if (n == 0) {
        return false;
    }
    Mid = Pts[0];
    for (int i = 1; i < n; i++) {
        Mid += Pts[i];
    }
    Mid /= float(n);
    R = 0;
    for (int i = 0; i < n; i++) {
        R = std::fmax(R, (Pts[i] - Mid).Length());
    }
    return true;
}
} // namespace

cVec4 PolyMesh::GetFaceBoundSphere(int Face) {
    cVec3 Mid;
    float R = 0;
    auto Get = [this](const VertexUV &k, cVec3 &Out) {
        if (k.PosIndex >= unsigned(Positions.Count())) {
            return false;
        }
        Out = Positions[int(k.PosIndex)].Pos;
        return true;
    };
    return SphereOf(*this, Face, Get, Mid, R) ? cVec4(Mid.x, Mid.y, Mid.z, R) : cVec4(0, 0, 0, 0);
}

cVec4 PolyMesh::GetFaceBoundSphereUV(int Face) {
    cVec2 Mid;
    float R = 0;
    auto Get = [](const VertexUV &k, cVec2 &Out) {
        Out = k.UV;
        return true;
    };
    return SphereOf(*this, Face, Get, Mid, R) ? cVec4(Mid.x, Mid.y, 0, R) : cVec4(0, 0, 0, 0);
}

bool PolyMesh::PickableFace(int Face, bool PickHidden) {
    const FaceInfo &F = Faces[Face];
    if (F.Visible) {
        return true;
    }
    return PickHidden && (F.ObjIndex == 0xFFFF || (int(F.ObjIndex) < Objects.Count() && Objects[F.ObjIndex]->Visible));
}

SurfacePick PolyMesh::PickInUV(cVec2 Screen) {
    if (RenderTargets.Count() == 0) {
        return LastPick;
    }
    const SurfacePick Prev = LastPick;
    const bool Hidden = cPick_Services::PickHidden();
    const cVec2 Base = cPick_Services::BaseUV();
    const cVec2 uv = cPick_Services::CalcPV_UV(Screen.x - Base.x, Screen.y - Base.y);
    const float u = uv.x, w = 1 - uv.y;
    const int RT = cPaintMesh_Services::CurrentTextureTarget();
    if (RT < 0 || RT >= RenderTargets.Count()) {
        LastPick.Hit = false;
        return LastPick;
    }
    auto Bucket = [](float x) {
        double c = std::floor(64.0 * double(x));
        if (c < 0) {
            c = 0;
        }
        return uint32_t(std::fmod(c, 64.0));
    };
    const bi_DWORD Key{Bucket(u), Bucket(w)};
    bool Found = false;
    cVec3 Point;
    int FoundFace = -1;
    hash_context c;
    UVGrid.start_scan(Key, c);
    while (const unsigned int *f = UVGrid.next(c)) {
        if (*f >= unsigned(Faces.Count()) || Faces[int(*f)].RTIndex != RT || !PickableFace(int(*f), Hidden)) {
            continue;
        }
        ForEachFanTriangle(*this, *f, [&](int, unsigned int c0, unsigned int c1, unsigned int c2) {
            const cVec2 &a = Corners[int(c0)].UV, &b = Corners[int(c1)].UV, &cc = Corners[int(c2)].UV;
            const float px = u - a.x - std::floor(u - a.x + 0.5f);
            const float py = w - a.y - std::floor(w - a.y + 0.5f);
            cVec3 W;
            if (!BaryCoords(0, 0, b.x - a.x, b.y - a.y, cc.x - a.x, cc.y - a.y, px, py, W)) {
                return true;
            }
            if (!(W.y >= 0 && W.z >= 0 && W.y + W.z < 1)) {
                return true;
            }
            cVec3 A, B, C;
            if (!BackupPosOf(*this, c0, A) || !BackupPosOf(*this, c1, B) || !BackupPosOf(*this, c2, C)) {
                return false;
            }
            Point = A + (B - A) * W.y + (C - A) * W.z;
            FoundFace = int(*f);
            Found = true;
            return false;
        });
    }
    LastPick.Hit = false;
    const MRenderTarget &Target = *RenderTargets[RT];
    const cVec3 Texel(float(Target.rtSizeX) * u, float(Target.rtSizeY) * w, 0);
    if (Found) {
        LastPick.Point = cPick_Services::FullUVPaintMode() ? Texel : Point;
        LastPick.U = u;
        LastPick.V = w;
        LastPick.Hit = true;
        LastPick.InUV = true;
        LastPick.Face = FoundFace;
    } else if (cPick_Services::LeftPressed() && Prev.Hit && Prev.InUV) {
        // A UV stroke runs on past the faces.
        if (cPick_Services::FullUVPaintMode()) {
            LastPick.Point = Texel;
        }
        LastPick.Face = Prev.Face;
        LastPick.Hit = true;
    }
    cPick_Services::ProcessRChange();
    return LastPick;
}

namespace {
// Line-constraint directions of the modes 2 to 5.
const cVec2 ConstraintDirs[4] = {{1, 0}, {0, 1}, {0.70710677f, 0.70710677f}, {-0.70710677f, 0.70710677f}};

// The plane through P with normal N.
comms::cPlane PlaneThrough(const cVec3 &P, const cVec3 &N) { return comms::cPlane(N, -cVec3::Dot(N, P)); }
} // namespace

SurfacePick PolyMesh::Pick() {
    using S = cPick_Services;
    const SurfacePick Prev = LastPick;
    cVec2 Cur = S::Cursor();

    int Mode = S::GetConstraintMode();
    if (Mode != 0 && !S::ShiftHeld()) {
        Mode = 0;
        S::SetConstraintMode(0);
    }
    // Pure queries are asked only where their answer counts: most cursors of a frame miss.
    if (Mode >= 1 && S::SelectionMode() == 0) {
        const cVec2 Click = S::LastClickPos();
        const cVec2 Delta = Cur - Click;
        if (Mode == 1) {
            if (Delta.Length() <= 5) {
                LastPick.Hit = false;
                return LastPick;
            }
            // The running best is a whole number: a diagonal beats an axis only by a clear margin.
            int Best = 0;
            for (int m = 2; m <= 5; m++) {
                const float a = std::fabs(cVec2::Dot(Delta, ConstraintDirs[m - 2]));
                if (a > float(Best)) {
                    Best = int(a);
                    Mode = m;
                }
            }
            S::SetConstraintMode(Mode);
        }
        if (Mode >= 2 && Mode <= 5) {
            const cVec2 &d = ConstraintDirs[Mode - 2];
            Cur = Click + d * cVec2::Dot(Delta, d);
        }
    } else {
        if (UiKeyHooks::SnapGrid2D()) {
            UiKeyHooks::SnapToGrid(Cur);
        }
        if (UiKeyHooks::SnapOriginalVerts()) {
            UiKeyHooks::SnapToOrivVerts(Cur);
        }
    }

    if (LastPick.UVViewX < Cur.x && Cur.x < LastPick.UVViewX + LastPick.UVViewW && LastPick.UVViewY < Cur.y &&
        Cur.y < LastPick.UVViewY + LastPick.UVViewH) {
        return PickInUV(Cur);
    }

    cVec3 ViewRead;
    bool HaveView = false;
    auto ViewNow = [&]() -> const cVec3 & {
        if (!HaveView) {
            ViewRead = S::ViewDir();
            HaveView = true;
        }
        return ViewRead;
    };
    float Jitter = 0;
    bool ByPressure = false;
    if (Prev.Hit && S::LeftPressed()) {
        S::PenJitter(Jitter, ByPressure);
    }
    if (Jitter > 0 && !S::DisablePenModifiers()) {
        const cVec3 &View = ViewNow();
        cVec3 Side = cVec3::Cross(View, cVec3::AxisX);
        if (Side.Length() < 0.0001f) {
            Side = cVec3::Cross(View, cVec3::AxisY);
        }
        Side.Normalize();
        cVec3 a = Prev.Point, b = Prev.Point + Side * S::PenRadius();
        S::WorldToScreenSpace(a);
        S::WorldToScreenSpace(b);
        float R = cVec2(b.x - a.x, b.y - a.y).Length();
        float x = 0, y = 0;
        do {
            x = float(comms::cMath::Rand(0, 32768) - 16384) / 16384.0f;
            y = float(comms::cMath::Rand(0, 32768) - 16384) / 16384.0f;
        } while (x * x + y * y >= 1);
        if (ByPressure) {
            R *= S::RealPressure();
        }
        Cur += cVec2(x, y) * (R * Jitter);
    }

    LastPick.Hit = false;
    const bool Usual = S::AllowUsualMeshPicking();
    CellWalk *Walk = nullptr;
    if (Usual) {
        CellWalk &W = WalkOf(*this);
        if (!GeoChanged) {
            W.BoxesChecked = false;
        } else if (!W.BoxesChecked || W.CheckedStamp != GeoStamp || W.CheckedScale != ModelScale) {
            RefreshCellBoxes();
            W.GroupBoxes();
            W.BoxesChecked = true;
            W.CheckedStamp = GeoStamp;
            W.CheckedScale = ModelScale;
        }
        Walk = &W;
    }

    cVec3 Orig, Dir;
    // A cursor whose line of sight clearly passes the mesh picks nothing: its ray is made from
    // the line only where leaving the surface needs it. Most cursors of a frame are such.
    const bool Line = S::PickLine(Cur, Orig, Dir);
    const bool Passes = Line && Walk != nullptr && LineMissesTree(*this, *Walk, Orig, Dir);
    if (!Line) {
        S::GetPickRay(Cur, Orig, Dir);
    } else if (!Passes) {
        S::RayAlongLine(Orig, Dir);
    }

    if (Usual) {
        CellWalk &W = *Walk;
        // The walk may start from the cursor's square only on the render system's own line.
        const CellHit H = Passes ? CellHit() : NearestIn(*this, W, Orig, Dir, S::PickHidden(), Line ? &Cur : nullptr);
        int HitFace = -1;
        cVec3 HitPoint;
        if (H.Hit) {
            HitFace = int(H.Face);
            if (Faces[HitFace].Points != nullptr && S::CurrentPage() != 1) {
                const cVec2 st = FaceLocal(H.K, H.u, H.v);
                HitPoint = GetInterpBackupPointPos(HitFace, st.x, st.y) * ModelScale;
            } else {
                HitPoint = H.A + (H.B - H.A) * H.u + (H.C - H.A) * H.v;
            }
        }
        if (HitFace >= 0) {
            LastPick.Point = HitPoint;
            LastPick.Hit = true;
            LastPick.InUV = false;
            LastPick.Face = HitFace;
            const cVec3 &View = ViewNow();
            S::SetLastNormal(-View);
            BrushNormal(HitFace, View);
        }
    }

    S::OnPick(Cur.x, Cur.y);
    LastPick.OnPlane = false;
    LastPick.ScreenX = Cur.x;
    LastPick.ScreenY = Cur.y;

    if (LastPick.Hit && (!Prev.Hit || Prev.OnPlane)) {
        // Entering the surface: the stroke starts afresh where the previous cursor met the
        // plane through the new point, so no segment is drawn across the gap.
        cVec3 o, d, At;
        const cVec3 &View = ViewNow();
        S::GetPickRay(cVec2(Prev.ScreenX, Prev.ScreenY), o, d);
        const int Pressure = S::PenPressureType();
        if (PlaneThrough(LastPick.Point, View).RayIntersection(o, d, nullptr, &At) && Pressure != 4 &&
            Pressure != 5) {
            S::EnterStroke(At, S::GetLastNormal());
        }
    } else if (!LastPick.Hit && !LastPick.InUV && Prev.Hit && !Prev.InUV && S::LeftPressed()) {
        // Leaving the surface while drawing: the stroke runs on over a plane tilted along it.
        const cVec3 &View = ViewNow();
        cVec3 N = View, Curr, Before;
        S::GetStrokePositions(Curr, Before);
        if (Curr != Before) {
            const cVec3 d = cVec3::Normalize(Curr - Before);
            const cVec3 a = cVec3::Normalize(cVec3::Cross(View, d));
            const cVec3 b = cVec3::Normalize(cVec3::Cross(a, d));
            N = cVec3::Normalize(b - View * 0.2f);
        }
        if (Passes) {
            S::RayAlongLine(Orig, Dir);
        }
        cVec3 At;
        if (PlaneThrough(Prev.Point, N).RayIntersection(Orig, Dir, nullptr, &At)) {
            LastPick.Point = At;
            LastPick.Face = Prev.Face;
            LastPick.Hit = true;
            LastPick.OnPlane = true;
            LastPick.ScreenX = Cur.x;
            LastPick.ScreenY = Cur.y;
        }
    }

    if (S::Snap3D()) {
        S::SnapToGrid3D(LastPick.Point);
    }
    S::ProcessRChange();
    return LastPick;
}

void PolyMesh::BrushNormal(int HitFace, const cVec3 &View) {
    // Reused between frames: one caller at a time.
    static comms::cList<int> Flood;
    Flood.Clear();
    Flood.Add(HitFace);
    Faces[HitFace].TempMark |= 0x40;
    const float Radius = cPick_Services::PenRadius();
    // No corner lies nearer than a radius that is not above 0: no neighbour can count, so the
    // flood stops at the hit face and their corners are not read.
    const bool Spread = Radius > 0;
    const CellWalk *Table = WalkIndex.get();
    if (Table != nullptr && !(Table->BrushReady && Table->BrushFrom == BrushKeyOf(*this))) {
        Table = nullptr;
    }
    // The neighbours' records are read after the hit face's corners: their loads go out now,
    // beside those of the corners.
    for (const int32_t nb : Faces[HitFace].Neighbours) {
        if (Spread && nb >= 0 && nb < Faces.Count()) {
            __builtin_prefetch(&Faces[nb]);
            if (Table != nullptr && size_t(nb) < Table->BrushStart.size()) {
                __builtin_prefetch(&Table->BrushStart[size_t(nb)]);
            }
        }
    }
    if (Table != nullptr) {
        // The hit face's corner records, whose normals are read first, and the neighbours'
        // corners, read next: all their loads go out together.
        for (uint32_t i = Table->BrushStart[size_t(HitFace)], e = Table->BrushStart[size_t(HitFace) + 1]; i < e; i++) {
            __builtin_prefetch(&Corners[int(Table->BrushCorners[i].Corner)]);
        }
        for (const int32_t nb : Faces[HitFace].Neighbours) {
            if (Spread && nb >= 0 && nb < Faces.Count() && size_t(nb) < Table->BrushStart.size() &&
                Table->BrushStart[size_t(nb)] < Table->BrushCorners.size()) {
                __builtin_prefetch(&Table->BrushCorners[Table->BrushStart[size_t(nb)]]);
            }
        }
    }
    cVec3 Sum(0, 0, 0);
    for (int i = 0; i < Flood.Count(); i++) {
        const int f = Flood[i];
        bool Counted = false;
        ForEachBrushCorner(*this, Table, f, [&](unsigned int e, const cVec3 &p) {
            if (f != HitFace && !((p - LastPick.Point).Length() < Radius)) {
                return;
            }
            cVec3 n = NormalOf(*this, e);
            // Corners turned away from the viewer barely count.
            if (cVec3::Dot(n, -View) <= 0) {
                n *= 0.0001f;
            }
            Sum += n;
            Counted = true;
        });
        if (!Counted || !Spread) {
            continue;
        }
        for (const int32_t nb : Faces[f].Neighbours) {
            if (nb >= 0 && nb < Faces.Count() && (Faces[nb].TempMark & 0x40) == 0) {
                Faces[nb].TempMark |= 0x40;
                Flood.Add(nb);
            }
        }
    }
    for (int i = 0; i < Flood.Count(); i++) {
        Faces[Flood[i]].TempMark &= uint8_t(~0x40);
    }
    if (Sum.Length() != 0) {
        Sum.Normalize();
        cPick_Services::SetLastNormal(Sum);
    }
}
