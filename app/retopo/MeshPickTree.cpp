// The trees are built over Morton order: items sorted by the code of their centre and split at
// the highest bit in which a range's first and last codes differ. The build is a few linear
// passes and one sort, all parallel, which keeps a rebuild of a million faces short; the
// order is good enough that a ray visits a few dozen nodes.
#include "app/retopo/MeshPickTree.h"

#include "app/paintmesh/RayQueries.h"
#include "app/retopo/ClusteredMesh.h"
#include "comms/core/cMath.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <utility>

using comms::cVec3;
using Node = MeshPickTree::Node;

namespace {

constexpr uint32_t LeafSize = 8;
// Ranges larger than this build their two halves on separate workers.
constexpr uint32_t ParallelRange = 8192;
// Deeper than any tree: a split halves a code range (64 bits) or, among equal codes, the items.
constexpr int StackSize = 256;

uint64_t Spread21(uint64_t x) {
    x &= 0x1FFFFF;
    x = (x | x << 32) & 0x1F00000000FFFFull;
    x = (x | x << 16) & 0x1F0000FF0000FFull;
    x = (x | x << 8) & 0x100F00F00F00F00Full;
    x = (x | x << 4) & 0x10C30C30C30C30C3ull;
    x = (x | x << 2) & 0x1249249249249249ull;
    return x;
}

// The centre's cell of a 2^21 grid over the box of all centres; a centre that is not finite
// takes cell 0.
struct Quantizer {
    float Lo[3], Scale[3];
    uint64_t Code(const cVec3 &c) const {
        uint64_t k = 0;
        const float v[3] = {c.x, c.y, c.z};
        for (int a = 0; a < 3; a++) {
            float q = (v[a] - Lo[a]) * Scale[a];
            q = std::isfinite(q) ? std::fmin(std::fmax(q, 0.0f), 2097151.0f) : 0.0f;
            k |= Spread21(uint64_t(q)) << a;
        }
        return k;
    }
};

Quantizer MakeQuantizer(const std::vector<cVec3> &Centres) {
    float Lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                   std::numeric_limits<float>::max()};
    float Hi[3] = {-Lo[0], -Lo[1], -Lo[2]};
    for (const cVec3 &c : Centres) {
        const float v[3] = {c.x, c.y, c.z};
        for (int a = 0; a < 3; a++) {
            if (std::isfinite(v[a])) {
                Lo[a] = std::fmin(Lo[a], v[a]);
                Hi[a] = std::fmax(Hi[a], v[a]);
            }
        }
    }
    Quantizer Q;
    for (int a = 0; a < 3; a++) {
        const float Size = Hi[a] - Lo[a];
        Q.Lo[a] = Lo[a] <= Hi[a] ? Lo[a] : 0.0f;
        Q.Scale[a] = Size > 0.0f && std::isfinite(Size) ? 2097151.0f / Size : 0.0f;
    }
    return Q;
}

// Plain comparisons: a NaN corner leaves the box as it was, and no library call is made.
float Least(float a, float b) { return b < a ? b : a; }
float Most(float a, float b) { return b > a ? b : a; }

void Unite(Node &n, const float Lo[3], const float Hi[3]) {
    for (int a = 0; a < 3; a++) {
        n.Lo[a] = Least(n.Lo[a], Lo[a]);
        n.Hi[a] = Most(n.Hi[a], Hi[a]);
    }
}

void Empty(Node &n) {
    for (int a = 0; a < 3; a++) {
        n.Lo[a] = std::numeric_limits<float>::max();
        n.Hi[a] = -std::numeric_limits<float>::max();
    }
}

int HighestBit(uint64_t x) { return 63 - __builtin_clzll(x); }

// Builds the subtree of sorted items [b, e) at Nodes[At]; ItemBox(i, Lo, Hi) gives item i's box
// in sorted order.
template <class BoxF>
void Build(Node *Nodes, std::atomic<uint32_t> &Next, const uint64_t *Codes, uint32_t At, uint32_t b, uint32_t e,
           const BoxF &ItemBox) {
    Node &n = Nodes[At];
    Empty(n);
    if (e - b <= LeafSize) {
        n.First = b;
        n.Count = e - b;
        for (uint32_t i = b; i < e; i++) {
            float Lo[3], Hi[3];
            ItemBox(i, Lo, Hi);
            Unite(n, Lo, Hi);
        }
        return;
    }
    uint32_t Mid = b + (e - b) / 2;
    const uint64_t Diff = Codes[b] ^ Codes[e - 1];
    if (Diff != 0) {
        const uint64_t Bit = uint64_t(1) << HighestBit(Diff);
        uint32_t l = b, h = e - 1; // Codes[l] lacks the bit, Codes[h] has it
        while (h - l > 1) {
            const uint32_t m = l + (h - l) / 2;
            ((Codes[m] & Bit) != 0 ? h : l) = m;
        }
        Mid = h;
    }
    const uint32_t Kids = Next.fetch_add(2);
    n.First = Kids;
    n.Count = 0;
    auto Left = [&] { Build(Nodes, Next, Codes, Kids, b, Mid, ItemBox); };
    auto Right = [&] { Build(Nodes, Next, Codes, Kids + 1, Mid, e, ItemBox); };
    if (e - b > ParallelRange) {
        tbb::parallel_invoke(Left, Right);
    } else {
        Left();
        Right();
    }
    Unite(n, Nodes[Kids].Lo, Nodes[Kids].Hi);
    Unite(n, Nodes[Kids + 1].Lo, Nodes[Kids + 1].Hi);
}

// Sorts the items by the codes of their centres into Order and builds the tree; false when
// memory ran out.
template <class BoxF>
bool BuildTree(const std::vector<cVec3> &Centres, std::vector<Node> &Nodes, std::vector<uint32_t> &Order,
               std::vector<uint64_t> &Codes, const BoxF &ItemBox) {
    const uint32_t N = uint32_t(Centres.size());
    const Quantizer Q = MakeQuantizer(Centres);
    std::vector<std::pair<uint64_t, uint32_t>> Keys(N);
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, N, 4096), [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t i = r.begin(); i != r.end(); i++) {
            Keys[i] = {Q.Code(Centres[i]), i};
        }
    });
    tbb::parallel_sort(Keys.begin(), Keys.end());
    Order.resize(N);
    Codes.resize(N);
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, N, 1 << 14), [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t i = r.begin(); i != r.end(); i++) {
            Codes[i] = Keys[i].first;
            Order[i] = Keys[i].second;
        }
    });
    // At most 2N - 1 nodes; the pages of the unused tail are never touched.
    std::unique_ptr<Node[]> Buffer(new (std::nothrow) Node[size_t(2) * N]);
    if (!Buffer) {
        return false;
    }
    std::atomic<uint32_t> Next{1};
    Build(Buffer.get(), Next, Codes.data(), 0, 0, N, ItemBox);
    // Laid out again depth first, each pair of children side by side: the parallel build
    // scattered them, and a ray walks down one path.
    Nodes.clear();
    Nodes.reserve(Next.load());
    Nodes.push_back(Buffer[0]);
    std::vector<std::pair<uint32_t, uint32_t>> Todo{{0u, 0u}};
    while (!Todo.empty()) {
        const auto [At, From] = Todo.back();
        Todo.pop_back();
        const Node n = Buffer[From];
        if (n.Count > 0) {
            continue;
        }
        const uint32_t Kids = uint32_t(Nodes.size());
        Nodes.push_back(Buffer[n.First]);
        Nodes.push_back(Buffer[n.First + 1]);
        Nodes[At].First = Kids;
        Todo.push_back({Kids + 1, n.First + 1});
        Todo.push_back({Kids, n.First});
    }
    return true;
}

// Far enough out that a hit inside RayTri's 0.001 band of an edge, and its rounding, stays in.
void PadTriangle(const cVec3 *t, float Lo[3], float Hi[3]) {
    float Size = 0, Big = 0;
    for (int a = 0; a < 3; a++) {
        Lo[a] = Least(t[0][a], Least(t[1][a], t[2][a]));
        Hi[a] = Most(t[0][a], Most(t[1][a], t[2][a]));
        Size += Hi[a] - Lo[a];
        Big = Most(Big, Most(std::fabs(Lo[a]), std::fabs(Hi[a])));
    }
    const float Pad = 0.005f * Size + 1e-4f * (1 + Big);
    for (int a = 0; a < 3; a++) {
        Lo[a] -= Pad;
        Hi[a] += Pad;
    }
}

// The loop's corners: its entries without the closing repeat of the first.
template <class F> void ForEachCorner(ClusteredMesh &M, unsigned int Face, F &&Fn) {
    hash_context c;
    M.FaceVerts.start_scan(Face, c);
    const unsigned int *First = M.FaceVerts.next(c);
    if (First == nullptr) {
        return;
    }
    const unsigned int f0 = *First;
    const unsigned int *Pending = nullptr;
    Fn(f0);
    while (const unsigned int *v = M.FaceVerts.next(c)) {
        if (Pending != nullptr) {
            Fn(*Pending);
        }
        Pending = v;
    }
    if (Pending != nullptr && *Pending != f0) {
        Fn(*Pending);
    }
}

// The ray's slab test against a box: false when the ray's line misses it or the box lies behind
// the origin or beyond Best; else TMin is where the line enters it.
struct RaySlabs {
    float O[3], Inv[3];
    RaySlabs(const cVec3 &o, const cVec3 &d) {
        for (int a = 0; a < 3; a++) {
            O[a] = o[a];
            // A zero component gives infinities: the slab then holds the whole line or none of
            // it; a NaN where the line runs in a box face constrains nothing, and the padding
            // of the boxes keeps such a line inside.
            Inv[a] = 1.0f / d[a];
        }
    }
    bool Enter(const Node &n, float Best, float &TMin) const {
        float t0 = 0.0f, t1 = Best;
        for (int a = 0; a < 3; a++) {
            const float u = (n.Lo[a] - O[a]) * Inv[a], v = (n.Hi[a] - O[a]) * Inv[a];
            const float Near = u < v ? u : v, Far = u < v ? v : u;
            t0 = Near > t0 ? Near : t0;
            t1 = Far < t1 ? Far : t1;
        }
        TMin = t0;
        return t0 <= t1;
    }
};

float BoxDistance(const Node &n, const cVec3 &P) {
    float d2 = 0;
    for (int a = 0; a < 3; a++) {
        const float Below = n.Lo[a] - P[a], Above = P[a] - n.Hi[a];
        const float Out = Below > 0 ? Below : (Above > 0 ? Above : 0.0f);
        d2 += Out * Out;
    }
    return std::sqrt(d2);
}

} // namespace

float AnisoDistance(const cVec3 &v, const cVec3 &P, const cVec3 &View) {
    const cVec3 e = v - P;
    const float h = cVec3::Dot(e, View);
    const cVec3 s = e - View * h;
    return std::sqrt(h * h + 0.5f * s.LengthSq());
}

bool MeshPickTree::BuildTriangles(ClusteredMesh &M) {
    TriNodes.clear();
    TriCorners.clear();
    TriFace.clear();
    TriOrder.clear();
    const uint32_t F = uint32_t(M.Faces.Count());
    const uint32_t NV = uint32_t(M.Verts.Count());
    M.FaceVerts.size(0); // the bucket table exists before the workers read it
    // Per face its triangle count (a loop with a corner outside Verts has none), then the
    // triangles in scan order.
    std::vector<uint32_t> Start(size_t(F) + 1, 0);
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, F, 1024), [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t f = r.begin(); f != r.end(); f++) {
            uint32_t n = 0;
            bool Inside = true;
            ForEachCorner(M, f, [&](unsigned int v) {
                n++;
                Inside = Inside && v < NV;
            });
            Start[f + 1] = Inside && n >= 3 ? n - 2 : 0;
        }
    });
    for (uint32_t f = 0; f < F; f++) {
        Start[f + 1] += Start[f];
    }
    const uint32_t T = Start[F];
    if (T == 0) {
        return true;
    }
    std::vector<cVec3> Scan(size_t(T) * 3), Centres(T);
    std::vector<uint32_t> ScanFace(T);
    const cVec3 *V = M.Verts.ToPtr();
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, F, 1024), [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t f = r.begin(); f != r.end(); f++) {
            uint32_t t = Start[f];
            if (Start[f + 1] == t) {
                continue;
            }
            unsigned int c0 = 0, Prev = 0;
            int k = 0;
            ForEachCorner(M, f, [&](unsigned int v) {
                if (k == 0) {
                    c0 = v;
                } else if (k >= 2) {
                    Scan[3 * size_t(t)] = V[c0];
                    Scan[3 * size_t(t) + 1] = V[Prev];
                    Scan[3 * size_t(t) + 2] = V[v];
                    Centres[t] = (V[c0] + V[Prev] + V[v]) / 3.0f;
                    ScanFace[t] = f;
                    t++;
                }
                Prev = v;
                k++;
            });
        }
    });
    std::vector<uint64_t> Codes;
    const bool Ok = BuildTree(Centres, TriNodes, TriOrder, Codes, [&](uint32_t i, float Lo[3], float Hi[3]) {
        PadTriangle(&Scan[3 * size_t(TriOrder[i])], Lo, Hi);
    });
    if (!Ok) {
        TriNodes.clear();
        TriOrder.clear();
        return false;
    }
    TriCorners.resize(size_t(T) * 3);
    TriFace.resize(T);
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, T, 4096), [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t i = r.begin(); i != r.end(); i++) {
            const uint32_t s = TriOrder[i];
            for (int c = 0; c < 3; c++) {
                TriCorners[3 * size_t(i) + size_t(c)] = Scan[3 * size_t(s) + size_t(c)];
            }
            TriFace[i] = ScanFace[s];
        }
    });
    return true;
}

bool MeshPickTree::Ray(const cVec3 &O, const cVec3 &D, bool (*Accept)(void *, unsigned int), void *Context,
                       float &T, float &U, float &V, unsigned int &Face, cVec3 Tri[3]) const {
    if (TriNodes.empty()) {
        return false;
    }
    const RaySlabs Slabs(O, D);
    float Best = comms::cMath::FloatMaxValue;
    uint32_t BestOrder = ~0u, BestAt = ~0u;
    float BestU = 0, BestV = 0;
    struct Entry {
        uint32_t Node;
        float TMin;
    } Stack[StackSize];
    int Top = 0;
    float t0;
    if (!Slabs.Enter(TriNodes[0], Best, t0)) {
        return false;
    }
    Stack[Top++] = {0, t0};
    while (Top > 0) {
        const Entry e = Stack[--Top];
        if (e.TMin > Best) {
            continue;
        }
        const Node &n = TriNodes[e.Node];
        if (n.Count > 0) {
            for (uint32_t i = n.First; i < n.First + n.Count; i++) {
                const cVec3 *c = &TriCorners[3 * size_t(i)];
                float u, v;
                const float t = RayTri(O, D, c[0], c[1], c[2], u, v);
                // RayTri's miss value is the starting Best: only a hit below it competes.
                if (t > 0.0f && t < comms::cMath::FloatMaxValue && (t < Best || (t == Best && TriOrder[i] < BestOrder)) &&
                    Accept(Context, TriFace[i])) {
                    Best = t;
                    BestOrder = TriOrder[i];
                    BestAt = i;
                    BestU = u;
                    BestV = v;
                }
            }
            continue;
        }
        float ta, tb;
        const bool ha = Slabs.Enter(TriNodes[n.First], Best, ta);
        const bool hb = Slabs.Enter(TriNodes[n.First + 1], Best, tb);
        // The nearer child is taken first; the stack is deeper than any tree of these builds.
        if (ha && hb && Top + 2 <= StackSize) {
            if (ta <= tb) {
                Stack[Top++] = {n.First + 1, tb};
                Stack[Top++] = {n.First, ta};
            } else {
                Stack[Top++] = {n.First, ta};
                Stack[Top++] = {n.First + 1, tb};
            }
        } else if (ha && Top < StackSize) {
            Stack[Top++] = {n.First, ta};
        } else if (hb && Top < StackSize) {
            Stack[Top++] = {n.First + 1, tb};
        }
    }
    if (BestAt == ~0u) {
        return false;
    }
    T = Best;
    U = BestU;
    V = BestV;
    Face = TriFace[BestAt];
    for (int c = 0; c < 3; c++) {
        Tri[c] = TriCorners[3 * size_t(BestAt) + size_t(c)];
    }
    return true;
}

bool MeshPickTree::BuildPoints(ClusteredMesh &M) {
    PtNodes.clear();
    PtPos.clear();
    PtIndex.clear();
    const uint32_t N = uint32_t(M.Verts.Count());
    if (N == 0) {
        return true;
    }
    std::vector<cVec3> Centres(M.Verts.ToPtr(), M.Verts.ToPtr() + N);
    std::vector<uint64_t> Codes;
    const bool Ok = BuildTree(Centres, PtNodes, PtIndex, Codes, [&](uint32_t i, float Lo[3], float Hi[3]) {
        const cVec3 &p = Centres[PtIndex[i]];
        for (int a = 0; a < 3; a++) {
            Lo[a] = Hi[a] = p[a];
        }
    });
    if (!Ok) {
        PtNodes.clear();
        PtIndex.clear();
        return false;
    }
    PtPos.resize(N);
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, N, 1 << 14), [&](const tbb::blocked_range<uint32_t> &r) {
        for (uint32_t i = r.begin(); i != r.end(); i++) {
            PtPos[i] = Centres[PtIndex[i]];
        }
    });
    return true;
}

namespace {

// The least AnisoDistance from P to a point of the box: the distance squared is
// 0.5 (|e|^2 + |View|^2 h^2), bounded by the box's nearest point and its nearest plane
// across the view. The margin covers the rounding of both sides.
float AnisoBound(const Node &n, const cVec3 &P, const cVec3 &View, float View2) {
    float d2 = 0, hLo = 0, hHi = 0;
    for (int a = 0; a < 3; a++) {
        const float Below = n.Lo[a] - P[a], Above = P[a] - n.Hi[a];
        const float Out = Below > 0 ? Below : (Above > 0 ? Above : 0.0f);
        d2 += Out * Out;
        const float u = Below * View[a], v = (n.Hi[a] - P[a]) * View[a];
        hLo += u < v ? u : v;
        hHi += u < v ? v : u;
    }
    const float h = hLo > 0 ? hLo : (hHi < 0 ? -hHi : 0.0f);
    return std::sqrt(0.5f * (d2 + View2 * h * h)) * (1.0f - 1e-5f);
}

} // namespace

int MeshPickTree::NearestAniso(const cVec3 &P, const cVec3 &View, bool (*Accept)(void *, unsigned int), void *Context,
                               float &Dist) const {
    if (PtNodes.empty()) {
        return -1;
    }
    const float View2 = View.LengthSq();
    float Best = std::numeric_limits<float>::infinity();
    int BestIdx = -1;
    struct Entry {
        uint32_t Node;
        float Low;
    } Stack[StackSize];
    int Top = 0;
    Stack[Top++] = {0, AnisoBound(PtNodes[0], P, View, View2)};
    while (Top > 0) {
        const Entry e = Stack[--Top];
        if (e.Low > Best) {
            continue;
        }
        const Node &n = PtNodes[e.Node];
        if (n.Count > 0) {
            for (uint32_t i = n.First; i < n.First + n.Count; i++) {
                const uint32_t Idx = PtIndex[i];
                const float d = AnisoDistance(PtPos[i], P, View);
                if ((d < Best || (d == Best && int(Idx) < BestIdx)) && Accept(Context, Idx)) {
                    Best = d;
                    BestIdx = int(Idx);
                }
            }
            continue;
        }
        const float la = AnisoBound(PtNodes[n.First], P, View, View2);
        const float lb = AnisoBound(PtNodes[n.First + 1], P, View, View2);
        if (Top + 2 > StackSize) {
            continue; // not reached: the trees are far shallower than the stack
        }
        if (la <= lb) {
            Stack[Top++] = {n.First + 1, lb};
            Stack[Top++] = {n.First, la};
        } else {
            Stack[Top++] = {n.First, la};
            Stack[Top++] = {n.First + 1, lb};
        }
    }
    Dist = Best;
    return BestIdx;
}

void MeshPickTree::Within(const cVec3 &C, float R, std::vector<unsigned int> &Out) const {
    if (PtNodes.empty() || !(R > 0.0f)) {
        return;
    }
    const size_t From = Out.size();
    const float Reach = R * (1.0f + 1e-5f);
    uint32_t Stack[StackSize];
    int Top = 0;
    Stack[Top++] = 0;
    while (Top > 0) {
        const Node &n = PtNodes[Stack[--Top]];
        if (BoxDistance(n, C) > Reach) {
            continue;
        }
        if (n.Count > 0) {
            for (uint32_t i = n.First; i < n.First + n.Count; i++) {
                if ((PtPos[i] - C).Length() < R) {
                    Out.push_back(PtIndex[i]);
                }
            }
        } else if (Top + 2 <= StackSize) {
            Stack[Top++] = n.First;
            Stack[Top++] = n.First + 1;
        }
    }
    std::sort(Out.begin() + long(From), Out.end());
}
