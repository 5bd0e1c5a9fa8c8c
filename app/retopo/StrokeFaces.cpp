// Strokes from a slice line across the surfaces, and faces from the strokes' crossings.
#include "app/retopo/StrokeFaces.h"

#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/core/uni_hash_keys.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/retopo/DrawnLines.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UVView.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/PickTables.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

using comms::cVec2;
using comms::cVec3;
using meshwalk::EdgeKey;

// ---- crossings

namespace {

// The maximum over a range of values in O(1) after an O(n log n) table.
class RangeMax {
public:
    // Rows[k][i] holds the maximum of the 2^k values from i on, so each row is built from two
    // neighbouring windows of the one before. For {3, 1, 4} row 1 is {3, 4}, and no row 2 is made
    // since four values would not fit.
    explicit RangeMax(const std::vector<float> &v) {
        Rows.push_back(v);
        for (size_t w = 1; 2 * w <= v.size(); w *= 2) {
            // This reference into Rows is dead after the push_back below, which may move the rows;
            // it is taken afresh in each round.
            const std::vector<float> &p = Rows.back();
            std::vector<float> r(p.size() - w);
            for (size_t i = 0; i < r.size(); i++) {
                r[i] = std::max(p[i], p[i + w]);
            }
            Rows.push_back(std::move(r));
        }
    }
    // Over [a, b], a <= b.
    float Max(size_t a, size_t b) const {
        // Two windows of the largest fitting power of two cover the range, and their overlap does
        // not matter to a maximum. For [2, 6], n is 5 and k is 2, so the windows start at 2 and 3.
        // An empty range would make n zero, for which the bit count is undefined.
        const size_t n = b - a + 1;
        const int k = 63 - __builtin_clzll(uint64_t(n));
        return std::max(Rows[size_t(k)][a], Rows[size_t(k)][b + 1 - (size_t(1) << k)]);
    }

private:
    std::vector<std::vector<float>> Rows;
};

// Segment K of a stroke runs from its point K - 1 to its point K, so K starts at 1.
struct SegRef {
    int Stroke, K;
};

// The plane across a view direction: a point maps to (p . B, p . A).
struct Plane {
    cVec3 A, B;
    explicit Plane(const cVec3 &d) {
        // The helper axis must not be parallel to d, or the cross product would vanish; the y axis
        // steps in when d lies close to x. For d = (0, 0, 1), B is (1, 0, 0) and A is (0, -1, 0),
        // so the point (5, 7, 9) maps to (5, -7).
        const cVec3 Ref = std::fabs(double(d.x)) > 0.9 ? cVec3(0, 1, 0) : cVec3(1, 0, 0);
        A = cVec3::Cross(Ref, d);
        A.Normalize();
        B = cVec3::Cross(d, A);
        B.Normalize();
    }
    cVec2 Map(const cVec3 &p) const { return cVec2(cVec3::Dot(p, B), cVec3::Dot(p, A)); }
};

// A uniform grid of segment boxes over the strokes' bounds, entries in compressed rows.
class SegGrid {
public:
    // Lo and Hi need the same length and at least one entry. The boxes must be finite, because an
    // infinite extent would keep the cell count at its cap and the loop below would not end.
    SegGrid(const std::vector<cVec3> &Lo, const std::vector<cVec3> &Hi, float Cell) {
        Min = Lo[0];
        cVec3 Max = Hi[0];
        for (size_t i = 1; i < Lo.size(); i++) {
            Min = cVec3(std::min(Min.x, Lo[i].x), std::min(Min.y, Lo[i].y), std::min(Min.z, Lo[i].z));
            Max = cVec3(std::max(Max.x, Hi[i].x), std::max(Max.y, Hi[i].y), std::max(Max.z, Hi[i].z));
        }
        // The test also turns a NaN or zero cell size into 1, so the divisions by Step stay
        // meaningful.
        Step = Cell > 0 ? Cell : 1.0f;
        // Coarsens the grid until it has at most 2^21 cells, which bounds the memory of Start. A
        // grid of 201 cells a side has about 8.1 million; one doubling of Step brings it to about
        // 101 a side, or 1.03 million, which fits.
        for (;;) {
            N[0] = Cells(Max.x - Min.x);
            N[1] = Cells(Max.y - Min.y);
            N[2] = Cells(Max.z - Min.z);
            if (int64_t(N[0]) * N[1] * N[2] <= (int64_t(1) << 21)) {
                break;
            }
            Step *= 2.0f;
        }
        Start.assign(size_t(N[0]) * N[1] * N[2] + 1, 0);
        // The first pass counts each cell's entries one slot further on. After the running sum,
        // the items of cell c lie in Items from Start[c] up to, but not including, Start[c + 1].
        for (size_t s = 0; s < Lo.size(); s++) {
            Visit(Lo[s], Hi[s], [&](size_t c) { Start[c + 1]++; });
        }
        for (size_t c = 1; c < Start.size(); c++) {
            Start[c] += Start[c - 1];
        }
        Items.resize(Start.back());
        // The second pass advances these write positions in a copy, since Start must keep the
        // beginnings of the rows.
        std::vector<uint32_t> Fill(Start.begin(), Start.end() - 1);
        for (size_t s = 0; s < Lo.size(); s++) {
            Visit(Lo[s], Hi[s], [&](size_t c) { Items[Fill[c]++] = uint32_t(s); });
        }
    }
    // Calls F(cell) for every cell the box overlaps.
    template <class F> void Visit(const cVec3 &Lo, const cVec3 &Hi, F &&Fn) const {
        // Filling and querying go through the same clamped, monotone Index, so two overlapping
        // boxes share at least one cell. Boxes outside the grid land in its border cells, so a
        // visit may bring extra candidates but misses none.
        int a[3], b[3];
        const float l[3] = {Lo.x - Min.x, Lo.y - Min.y, Lo.z - Min.z}, h[3] = {Hi.x - Min.x, Hi.y - Min.y, Hi.z - Min.z};
        for (int k = 0; k < 3; k++) {
            a[k] = Index(l[k], N[k]);
            b[k] = Index(h[k], N[k]);
        }
        for (int z = a[2]; z <= b[2]; z++) {
            for (int y = a[1]; y <= b[1]; y++) {
                for (int x = a[0]; x <= b[0]; x++) {
                    Fn((size_t(z) * size_t(N[1]) + size_t(y)) * size_t(N[0]) + size_t(x));
                }
            }
        }
    }
    std::vector<uint32_t> Start, Items;

private:
    int Cells(float Extent) const {
        const float n = Extent / Step;
        // The negated test catches NaN and huge quotients before the conversion to int, which
        // would be undefined for them. An extent of 10 with a step of 4 gives 2.5 and so 3 cells.
        return !(n < 4096.0f) ? 4097 : int(n) + 1;
    }
    // Negative offsets and NaN go to cell 0 and offsets past the end to the last cell, so the
    // result is a valid index for any input.
    int Index(float Offset, int n) const {
        const float f = Offset / Step;
        if (!(f > 0.0f)) {
            return 0;
        }
        return f < float(n - 1) ? int(f) : n - 1;
    }
    cVec3 Min;
    float Step = 1.0f;
    int N[3] = {1, 1, 1};
};

bool FiniteVec(const cVec3 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

// Each pair of segments is looked at once, from the earlier one. Crossings are found in the plane
// across the earlier segment's view direction, then kept only if the two strokes pass close enough
// to each other in space. Out is appended to, not cleared.
void FindStrokeCrossings(const ClassArray<OneDrawnStroke> &Strokes, DynArray<OneInsPoint> &Out) {
    // Base[i] is the number of stroke i's first segment in the common list; the extra last entry
    // lets Base[i + 1] serve as the end of any stroke.
    std::vector<size_t> Base(size_t(Strokes.Count()) + 1, 0);
    std::vector<SegRef> Seg;
    std::vector<float> Len;
    std::vector<cVec3> Lo, Hi;
    for (int i = 0; i < Strokes.Count(); i++) {
        Base[size_t(i)] = Seg.size();
        const DynArray<OneDrawnPoint> &p = Strokes[i]->points;
        for (int k = 1; k < p.Count(); k++) {
            const cVec3 &a = p[k - 1].pos, &b = p[k].pos;
            Seg.push_back(SegRef{i, k});
            Len.push_back((b - a).Length());
            Lo.push_back(cVec3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)));
            Hi.push_back(cVec3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)));
        }
    }
    const size_t G = Seg.size();
    Base[size_t(Strokes.Count())] = G;
    // Besides having nothing to cross, fewer than two segments could leave the arrays below empty,
    // and they read their first and last elements.
    if (G < 2) {
        return;
    }
    // A segment box that is not finite would make the grid meaningless: such strokes (none
    // the tools make) are scanned pair by pair.
    bool Finite = true;
    double Sum = 0;
    for (size_t g = 0; g < G; g++) {
        Finite = Finite && FiniteVec(Lo[g]) && FiniteVec(Hi[g]);
        Sum += Len[g];
    }
    const RangeMax Running(Len);
    std::vector<float> Suffix(G);
    Suffix[G - 1] = Len[G - 1];
    // Suffix[g] becomes the longest segment length from g to the end. The decrement inside the
    // test lets the unsigned counter stop after 0.
    for (size_t g = G - 1; g-- > 0;) {
        Suffix[g] = std::max(Len[g], Suffix[g + 1]);
    }
    // With zero boxes the grid shrinks to a single cell, so each segment gets every later one as a
    // candidate.
    if (!Finite) {
        Lo.assign(G, cVec3(0, 0, 0));
        Hi.assign(G, cVec3(0, 0, 0));
    }
    // Cells are twice the mean segment length, so a typical segment touches only a few of them.
    const SegGrid Grid(Lo, Hi, float(2.0 * Sum / double(G)));
    // Seen[s] stores the last g that collected s, which filters out segments met in several cells
    // without clearing the array for each g.
    std::vector<uint32_t> Seen(G, uint32_t(-1));
    std::vector<uint32_t> Cand;
    for (size_t g = 0; g < G; g++) {
        const int i = Seg[g].Stroke, k = Seg[g].K;
        const OneDrawnStroke &S = *Strokes[i];
        // Skips the next segment of the same stroke, which shares a point with this one. With four
        // points, segment 1 starts its search at segment 3, while segment 2 has none left and
        // starts at the next stroke.
        const size_t g0 = k + 2 <= S.points.Count() - 1 ? g + 2 : Base[size_t(i) + 1];
        if (g0 >= G) {
            continue;
        }
        // A crossing counts only closer than the running maximum, which never exceeds this.
        const float Bound = std::max(Len[g], Suffix[g0]);
        Cand.clear();
        // The two crossing points lie in their segments' boxes and less than Bound apart, so
        // growing one box by Bound is enough to reach the other.
        const cVec3 Grow(Bound, Bound, Bound);
        Grid.Visit(Lo[g] - Grow, Hi[g] + Grow, [&](size_t c) {
            for (uint32_t e = Grid.Start[c]; e < Grid.Start[c + 1]; e++) {
                const uint32_t s = Grid.Items[e];
                if (s >= g0 && Seen[s] != uint32_t(g)) {
                    Seen[s] = uint32_t(g);
                    Cand.push_back(s);
                }
            }
        });
        // Puts the candidates back in stroke order, so the numbering of the crossings does not
        // depend on the layout of the grid.
        std::sort(Cand.begin(), Cand.end());
        const OneDrawnPoint &P0 = S.points[k - 1], &P1 = S.points[k];
        const Plane Pl(P1.dir);
        const cVec2 a = Pl.Map(P0.pos), b = Pl.Map(P1.pos);
        for (const uint32_t s : Cand) {
            const int j = Seg[s].Stroke, l = Seg[s].K;
            // A closed stroke is not tested against itself; an open one may cross itself.
            if (j == i && S.closed != 0) {
                continue;
            }
            const DynArray<OneDrawnPoint> &q = Strokes[j]->points;
            cVec2 X;
            float t = 0, u = 0;
            if (!CheckLinesIntersection(a, b, Pl.Map(q[l - 1].pos), Pl.Map(q[l].pos), X, t, u)) {
                continue;
            }
            // The segments cross in the plane only; in space the crossing has one point on each
            // stroke, and their gap decides below.
            const cVec3 pA = P0.pos + (P1.pos - P0.pos) * t;
            const cVec3 pB = q[l - 1].pos + (q[l].pos - q[l - 1].pos) * u;
            // The running maximum is asked only where the segments cross.
            const float L = std::max(Len[g], Running.Max(g0, s));
            if ((pB - pA).Length() < L) {
                // The node sits on the first stroke. A parameter is the number of the segment's
                // end point plus the share along it, so 3.25 lies a quarter of the way from point
                // 2 to point 3. The id is the node's own index in Out.
                Out.Add(OneInsPoint{Out.Count(), pA, P1.dir, i, float(k) + t, j, float(l) + u});
            }
        }
    }
}

// ---- faces

namespace {

// The key is directed: (1, 2) and (2, 1) differ, which lets the tracing mark the two sides of an
// edge apart.
uint64_t Pair(int a, int b) { return (uint64_t(uint32_t(a)) << 32) | uint32_t(b); }

cVec3 Unit(const cVec3 &v) {
    cVec3 u = v;
    u.Normalize();
    return u;
}

// Nodes come in three runs that ApplyToMesh relies on: crossings from 0 to W - 1, listed mesh
// vertices from W to R - 1, and ring points from R on. Edges name nodes by index and have no
// direction.
struct Graph {
    DynArray<OneInsPoint> Nodes;
    std::vector<OneDrawnEdge> Edges;
    void Join(int a, int b) { Edges.push_back(OneDrawnEdge{a, b, 0}); }
};

} // namespace

// Builds a graph from crossings, stroke ends, border edges and rings, then traces small closed
// loops in it as faces. Faces are entered with the numbers their new vertices are going to have;
// the vertices themselves follow in step 10. Returns the number of faces made.
int DrawnLines::ApplyToMesh(ClusteredMesh &M) {
    const int V = M.Verts.Count();
    // Ends restored from older data may name vertices the mesh no longer has.
    auto End = [V](int v) { return v >= 0 && v < V ? v : -1; };
    Graph Gr;
    DynArray<OneInsPoint> &Nodes = Gr.Nodes;
    FindStrokeCrossings(strokes, Nodes);
    const int W = Nodes.Count();

    // 2. Listed vertices: the stroke ends, then the first ones' neighbours across borders.
    std::map<std::pair<unsigned int, unsigned int>, int> EdgeUse;
    {
        hash_context c;
        // An edge counted once belongs to a single face and is a border edge. The ordered map also
        // makes the later passes independent of the hash order.
        while (auto *r = M.EdgeFaces.next_key(c)) {
            EdgeUse[{r->key.V1, r->key.V2}]++;
        }
    }
    std::map<unsigned int, std::vector<unsigned int>> Across;
    for (const auto &e : EdgeUse) {
        if (e.second == 1) {
            Across[e.first.first].push_back(e.first.second);
            Across[e.first.second].push_back(e.first.first);
        }
    }
    std::vector<int> Listed;
    std::unordered_map<int, int> ListedAt;
    // Keeps the order of first mention and drops repeats and the -1 that End gives for a missing
    // vertex.
    auto List = [&](int v) {
        if (v >= 0 && ListedAt.find(v) == ListedAt.end()) {
            ListedAt[v] = int(Listed.size());
            Listed.push_back(v);
        }
    };
    for (int i = 0; i < strokes.Count(); i++) {
        List(End(strokes[i]->startVertex));
        List(End(strokes[i]->endVertex));
    }
    // The count is fixed before the loop because List appends to the same array; otherwise the
    // neighbours' neighbours would be drawn in too, and so on along the whole border.
    const size_t First = Listed.size();
    for (size_t i = 0; i < First; i++) {
        const auto it = Across.find(unsigned(Listed[i]));
        if (it != Across.end()) {
            for (unsigned int n : it->second) {
                if (int(n) < V) {
                    List(int(n));
                }
            }
        }
    }
    for (size_t i = 0; i < Listed.size(); i++) {
        const int v = Listed[i];
        // A vertex without a stored normal gets a zero one. The sign is turned because a node's
        // dir points against the surface normal.
        const cVec3 n = v < M.Normals.Count() ? M.Normals[v] : cVec3(0, 0, 0);
        Nodes.Add(OneInsPoint{Nodes.Count(), M.Verts[v], -n, -1, 0.0f, -1, 0.0f});
    }
    const int R = Nodes.Count();
    // The vertex must already be listed: the lookup would insert a missing one with position 0 and
    // return the wrong node.
    auto VertexNode = [&](int v) { return W + ListedAt[v]; };

    // 3. Edges along the strokes, between their crossings in order.
    for (int i = 0; i < strokes.Count(); i++) {
        const OneDrawnStroke &s = *strokes[i];
        // Collects the crossings on this stroke with their parameters; one where the stroke
        // crosses itself enters twice, once for each passage.
        std::vector<std::pair<float, int>> On;
        for (int n = 0; n < W; n++) {
            if (Nodes[n].strokeA == i) {
                On.push_back({Nodes[n].paramA, n});
            }
            if (Nodes[n].strokeB == i) {
                On.push_back({Nodes[n].paramB, n});
            }
        }
        std::stable_sort(On.begin(), On.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
        for (size_t k = 1; k < On.size(); k++) {
            // Two passages through the same crossing in a row would give an edge from a node to
            // itself.
            if (On[k - 1].second != On[k].second) {
                Gr.Join(On[k - 1].second, On[k].second);
            }
        }
        const int sv = End(s.startVertex), ev = End(s.endVertex);
        // A stroke that meets no other still counts as an edge when it connects two different mesh
        // vertices.
        if (On.empty()) {
            if (sv >= 0 && ev >= 0 && sv != ev) {
                Gr.Join(VertexNode(ev), VertexNode(sv));
            }
        } else if (s.closed != 0) {
            // On a closed stroke the last crossing is followed by the first, so the chain is
            // joined round.
            if (On.size() >= 2 && On.back().second != On.front().second) {
                Gr.Join(On.back().second, On.front().second);
            }
        } else {
            if (sv >= 0) {
                Gr.Join(On.front().second, VertexNode(sv));
            }
            if (ev >= 0) {
                Gr.Join(On.back().second, VertexNode(ev));
            }
        }
    }
    // 4. Border edges between listed vertices.
    for (const auto &e : EdgeUse) {
        const int a = int(e.first.first), b = int(e.first.second);
        if (e.second == 1 && ListedAt.count(a) != 0 && ListedAt.count(b) != 0) {
            Gr.Join(VertexNode(a), VertexNode(b));
        }
    }
    // Ladders are looked for among the edges made so far; the ring and ladder edges added later
    // stay out of that search.
    const size_t Walked = Gr.Edges.size();

    // 5. Rings round closed strokes crossed once.
    const int N = std::max(uvtool()->NumCylinderSegments, 3);
    std::vector<std::vector<int>> Rings;
    for (int i = 0; i < strokes.Count(); i++) {
        const OneDrawnStroke &s = *strokes[i];
        if (s.closed == 0) {
            continue;
        }
        // Only crossings with other strokes count; Node is meaningful just when there is exactly
        // one.
        int Shared = 0, Node = -1;
        for (int n = 0; n < W; n++) {
            const OneInsPoint &p = Nodes[n];
            if ((p.strokeA == i && p.strokeB != i) || (p.strokeB == i && p.strokeA != i)) {
                Shared++;
                Node = n;
            }
        }
        if (Shared != 1) {
            continue;
        }
        // The ring starts at the crossing and gets N - 1 new nodes at equal steps of the stroke's
        // parameter. With N = 4 and t0 = 0.6 they lie at 0.85, 0.1 and 0.35. The crossing stays at
        // index 0, by which the ladder step recognises the ring.
        std::vector<int> Seq{Node};
        const float t0 = s.GetNeatestT(Nodes[Node].pos);
        int Prev = Node;
        for (int k = 1; k < N; k++) {
            float t = t0 + float(k) / float(N);
            if (t > 1) {
                t -= 1;
            }
            const OneDrawnPoint p = s.GetValue(t);
            const int id = Nodes.Count();
            Nodes.Add(OneInsPoint{id, p.pos, Unit(p.dir), i, t, -1, 0.0f});
            Gr.Join(Prev, id);
            Seq.push_back(id);
            Prev = id;
        }
        if (Prev != Node) {
            Gr.Join(Prev, Node);
        }
        Rings.push_back(std::move(Seq));
    }
    // 6. Ladders between rings whose crossings a stroke joins.
    std::set<std::pair<int, int>> Laddered;
    for (size_t e = 0; e < Walked; e++) {
        const int a = Gr.Edges[e].a, b = Gr.Edges[e].b;
        int p = -1, q = -1;
        for (size_t x = 0; x < Rings.size() && p < 0; x++) {
            if (Rings[x][0] != a) {
                continue;
            }
            for (size_t y = 0; y < Rings.size(); y++) {
                if (y != x && Rings[y][0] == b) {
                    p = int(x);
                    q = int(y);
                    break;
                }
            }
        }
        // The ordered pair makes a ladder once, even when several edges join the same two
        // crossings.
        if (p < 0 || !Laddered.insert({std::min(a, b), std::max(a, b)}).second) {
            continue;
        }
        const std::vector<int> &A = Rings[size_t(p)], &B = Rings[size_t(q)];
        // Compares the total rung length with both rings running the same way and with the second
        // reversed; the shorter choice avoids twisted rungs. For N = 4 the reversed order is 0, 3,
        // 2, 1. Both rings have exactly N nodes, so the indices match.
        double S1 = 0, S2 = 0;
        for (int k = 0; k < N; k++) {
            S1 += (Nodes[A[size_t(k)]].pos - Nodes[B[size_t(k)]].pos).Length();
            S2 += (Nodes[A[size_t(k)]].pos - Nodes[B[size_t((N - k) % N)]].pos).Length();
        }
        for (int k = 0; k < N; k++) {
            const int c = B[size_t(S1 > S2 ? (N - k) % N : k)];
            if (A[size_t(k)] != c) {
                Gr.Join(A[size_t(k)], c);
            }
        }
    }
    // 7.
    for (int n = 0; n < Nodes.Count(); n++) {
        // The turn measured below is a product with dir, so its values compare fairly only for
        // unit directions.
        Nodes[n].dir.Normalize();
    }

    // 8, 9. Faces traced by always turning the same way about the nodes' directions.
    std::vector<std::vector<int>> At(size_t(Nodes.Count()));
    for (size_t e = 0; e < Gr.Edges.size(); e++) {
        At[size_t(Gr.Edges[e].a)].push_back(Gr.Edges[e].b);
        At[size_t(Gr.Edges[e].b)].push_back(Gr.Edges[e].a);
    }
    std::unordered_map<uint64_t, int> Marks;
    auto Marked = [&Marks](int a, int b) {
        const auto it = Marks.find(Pair(a, b));
        return it == Marks.end() ? 0 : it->second;
    };
    // Foretells the vertex number of a node; it must match the order in which step 10 appends.
    // With V = 100, W = 5 and R = 8, node 2 becomes 102, node 6 is the existing vertex Listed[1],
    // and node 8 becomes 105.
    auto MeshVertex = [&](int n) {
        return n < W ? unsigned(V + n) : n < R ? unsigned(Listed[size_t(n - W)]) : unsigned(V + W + (n - R));
    };
    int Made = 0;
    std::vector<int> C;
    for (size_t e = 0; e < Gr.Edges.size(); e++) {
        // An edge can have a face on either side, so it is followed both ways unless a trace has
        // already used that direction.
        for (int Way = 0; Way < 2; Way++) {
            int From = Way == 0 ? Gr.Edges[e].a : Gr.Edges[e].b, To = Way == 0 ? Gr.Edges[e].b : Gr.Edges[e].a;
            if (Marked(From, To) > 0) {
                continue;
            }
            C.assign({From, To});
            // This mark stays even if the trace fails, so the same start is not tried again. The
            // starting edge of a finished face is marked a second time further down.
            Marks[Pair(From, To)]++;
            bool Closed = false;
            for (;;) {
                const cVec3 w = Unit(Nodes[To].pos - Nodes[From].pos);
                const cVec3 &d = Nodes[To].dir;
                float Best = 1000.0f;
                int Next = -1;
                for (const int c : At[size_t(To)]) {
                    const cVec3 u = Unit(Nodes[c].pos - Nodes[To].pos);
                    // For neighbours in the plane across d this is the sine of the turn, and the
                    // most negative wins: a right angle gives -1, turns of 30 and 150 degrees both
                    // -0.5. Going straight on or straight back gives 0 and is refused, as is any
                    // turn the other way.
                    const float r = cVec3::Dot(cVec3::Cross(w, u), d);
                    if (r < Best && r < 0) {
                        Best = r;
                        Next = c;
                    }
                }
                if (Next < 0) {
                    break;
                }
                C.push_back(Next);
                Closed = Next == C[0];
                // Goes on while the loop is open and short and the edge just taken has at most one
                // mark in this direction; the limits keep the walk from circling for ever.
                if (Marked(To, Next) <= 1 && C.size() <= 6 && !Closed) {
                    From = To;
                    To = Next;
                    continue;
                }
                break;
            }
            // C repeats its first node at the end, so 4 to 6 entries mean triangles, quads and
            // pentagons.
            if (!Closed || C.size() < 4 || C.size() > 6) {
                continue;
            }
            // The edges are checked before GetNewFace, so a refused loop leaves the mesh as it
            // was.
            bool Allowed = true;
            for (size_t k = 1; k < C.size() && Allowed; k++) {
                Allowed = M.CheckAllowedEdge(MeshVertex(C[k - 1]), MeshVertex(C[k]));
            }
            if (!Allowed) {
                continue;
            }
            const unsigned int f = M.GetNewFace();
            // A loop may pass the same edge twice; the face is still entered only once for that
            // edge.
            std::set<std::pair<unsigned int, unsigned int>> Entered;
            for (size_t k = 1; k < C.size(); k++) {
                const DWORDS2 Key = EdgeKey(MeshVertex(C[k - 1]), MeshVertex(C[k]));
                if (Entered.insert({Key.V1, Key.V2}).second) {
                    M.EdgeFaces.add(Key, f);
                }
            }
            // The closing repeat goes in as well, so a quad gets five entries, the first and last
            // being the same vertex.
            for (const int n : C) {
                M.FaceVerts.add(f, MeshVertex(n));
            }
            for (size_t k = 1; k < C.size(); k++) {
                Marks[Pair(C[k - 1], C[k])]++;
            }
            Made++;
        }
    }
    // 10. The crossing and ring nodes become vertices.
    if (Made > 0) {
        // Normals are brought to exactly V entries, padded with zeros or cut, so that each normal
        // added below gets the same index as its vertex.
        if (M.Normals.Count() < V) {
            M.Normals.Add(cVec3(0, 0, 0), V - M.Normals.Count());
        }
        M.Normals.Del(V, M.Normals.Count());
        for (int n = 0; n < Nodes.Count(); n++) {
            // Listed vertices are in the mesh already. The others are appended even if no face
            // uses them, because leaving one out would shift the numbers the faces hold.
            if (n < W || n >= R) {
                M.Verts.Add(Nodes[n].pos);
                M.Normals.Add(Nodes[n].dir);
            }
        }
        M.MeshChanged = true;
    }
    return Made;
}

// ---- slices

namespace {

struct SlicePoints {
    std::vector<cVec3> Pos, Nrm;
    std::vector<std::vector<int>> Links; // in link order
    // The three arrays grow together; the returned index names the point in the links and in the
    // edge tables of the callers.
    int Add(const cVec3 &p, const cVec3 &n) {
        Pos.push_back(p);
        Nrm.push_back(n);
        Links.emplace_back();
        return int(Pos.size()) - 1;
    }
    void Link(int a, int b) {
        // A face can offer the same point twice, and a link to itself would spoil the chain walk.
        if (a != b) {
            Links[size_t(a)].push_back(b);
            Links[size_t(b)].push_back(a);
        }
    }
};

// The first two points found for one face or triangle are linked.
struct FacePoints {
    // The first place is filled before the second, so a set b implies a set a, and callers test b
    // alone. A negative index stands for an edge the line did not cross.
    int a = -1, b = -1;
    void Take(int p) {
        if (p < 0) {
            return;
        }
        if (a < 0) {
            a = p;
        } else if (b < 0) {
            b = p;
        }
    }
};

cVec2 Flat(const cVec3 &p) { return cVec2(p.x, p.y); }

// The world-view-projection matrix as it was, on every way out.
struct KeepMatrix {
    // Copied by value, since SliceVolume overwrites the current matrix for each volume.
    comms::cMat4 Saved = *IRS->GetWorldViewProjTM();
    ~KeepMatrix() { IRS->SetWorldViewProjTM(Saved); }
};

struct LatticeKey {
    bi_cube_EDGE e;
    // Comparing bytes gives a consistent order, though not a numeric one. It depends on the key
    // having no padding bytes, whose contents could differ between equal keys.
    bool operator<(const LatticeKey &o) const { return std::memcmp(&e, &o.e, sizeof e) < 0; }
};

// Unpacks c as x + 9y + 81z + 729 times the fourth field and moves it to volume coordinates. Cells
// are 8 apart but codes run to 8, so a shared border gives equal keys: x = 8 in cell 0 and x = 0
// in cell 1 are both 8.
cube_EDGE Lattice(uint16_t c, int cx, int cy, int cz) {
    return cube_EDGE{int16_t(c % 9 + 8 * cx), int16_t(c / 9 % 9 + 8 * cy), int16_t(c / 81 % 9 + 8 * cz),
                     int16_t(c / 729)};
}

// Cuts the triangles of one cell with the screen line. The matrix in force must already include
// the volume's transform, since vertices are projected from local coordinates. The two key tables
// are shared by the volume's cells, which joins the cut across cell borders.
void SliceCell(VolumeCell &Cell, int cx, int cy, int cz, const VORenderQueue &q, const cVec2 &s0, const cVec2 &s1,
               SlicePoints &Pts, std::map<std::pair<uint32_t, uint32_t>, int> &IdKeys,
               std::map<LatticeKey, int> &LatticeKeys) {
    const DynArray<MCVertex> &Vs = Cell.Attrib->Verts;
    const DynArray<uint16_t> &Fs = Cell.Attrib->Faces;
    std::vector<cVec3> Screen(size_t(Vs.Count()));
    for (int i = 0; i < Vs.Count(); i++) {
        Screen[size_t(i)] = GetWorldToScreenSpace(Vs[i].Pos);
    }
    const MeshInVCell *Ids = Cell.Attrib->Links;
    // Global ids are used only if there is one for each vertex; otherwise the lattice codes
    // identify the edges.
    const bool ById = Ids != nullptr && Ids->GlobalIds.Count() == Vs.Count();
    std::map<std::pair<int, int>, int> Local;
    for (int f = 0; f + 2 < Fs.Count(); f += 3) {
        FacePoints Found;
        for (int k = 0; k < 3; k++) {
            const int a = Fs[f + k], b = Fs[f + (k + 1) % 3];
            if (a >= Vs.Count() || b >= Vs.Count()) {
                continue;
            }
            int *Rec = nullptr;
            if (ById) {
                const uint32_t x = Ids->GlobalIds[a], y = Ids->GlobalIds[b];
                // Every edge is keyed with its smaller end first, so both triangles at it find the
                // same record. The pointer stays good because map entries do not move.
                Rec = &IdKeys.try_emplace({std::min(x, y), std::max(x, y)}, -1).first->second;
            } else if (Vs[a].EdgeCode == 0xFFFF || Vs[b].EdgeCode == 0xFFFF) {
                // A vertex coded 0xFFFF has no lattice place, so its edges are known by their
                // indices within this cell alone.
                Rec = &Local.try_emplace({std::min(a, b), std::max(a, b)}, -1).first->second;
            } else {
                const LatticeKey Key{bi_cube_EDGE(Lattice(Vs[a].EdgeCode, cx, cy, cz), Lattice(Vs[b].EdgeCode, cx, cy, cz))};
                Rec = &LatticeKeys.try_emplace(Key, -1).first->second;
            }
            if (*Rec < 0) {
                cVec2 X;
                float t = 0, s = 0;
                if (CheckLinesIntersection(Flat(Screen[size_t(a)]), Flat(Screen[size_t(b)]), s0, s1, X, t, s)) {
                    cVec3 p = Vs[a].Pos * (1 - t) + Vs[b].Pos * t;
                    // The normal is negated here and again when AddSlice makes the stroke point,
                    // so a volume's stroke direction follows its vertex normals.
                    cVec3 n = -(Vs[a].Normal * (1 - t) + Vs[b].Normal * t);
                    q.TransformPt(p);
                    q.TransformNrm(n);
                    *Rec = Pts.Add(p, n);
                }
            }
            Found.Take(*Rec);
        }
        if (Found.b >= 0) {
            Pts.Link(Found.a, Found.b);
        }
    }
}

void SliceVolume(const VORenderQueue &q, const comms::cMat4 &Saved, const cVec2 &s0, const cVec2 &s1,
                 SlicePoints &Pts) {
    VolumeObject &o = *q.VObj;
    // Built from the saved matrix rather than the current one, which may still hold the transform
    // of the volume before.
    IRS->SetWorldViewProjTM(q.Transform * Saved);
    const ClassArray<ABOcTreeLevel> &Levels = o.BoxTree.Levels;
    if (Levels.Count() == 0) {
        return;
    }
    std::vector<tri_DWORD> Kept, Finer;
    // The last level is the coarsest. The search starts there and goes down to level 0, following
    // only boxes the line hits.
    int L = Levels.Count() - 1;
    if (Levels[L] == nullptr) {
        return;
    }
    {
        hash_context c;
        while (auto *r = Levels[L]->Boxes.next_key(c)) {
            if (ABIntersect(r->value, s0.x, s0.y, s1.x, s1.y)) {
                Kept.push_back(r->key);
            }
        }
    }
    for (L--; L >= 0 && !Kept.empty(); L--) {
        Finer.clear();
        if (Levels[L] == nullptr) {
            Kept.clear();
            break;
        }
        for (const tri_DWORD &k : Kept) {
            for (int n = 0; n < 8; n++) {
                // Each bit of n picks the lower or upper half on one axis. For the parent (1, -1,
                // 0), n = 5 gives the child (3, -2, 1).
                const tri_DWORD Child{uint32_t(2 * int32_t(k.V1) + (n & 1)), uint32_t(2 * int32_t(k.V2) + ((n >> 1) & 1)),
                                      uint32_t(2 * int32_t(k.V3) + (n >> 2))};
                const AABoundBox *Box = Levels[L]->Boxes.get(Child);
                if (Box != nullptr && ABIntersect(*Box, s0.x, s0.y, s1.x, s1.y)) {
                    Finer.push_back(Child);
                }
            }
        }
        Kept.swap(Finer);
    }
    std::map<std::pair<uint32_t, uint32_t>, int> IdKeys;
    std::map<LatticeKey, int> LatticeKeys;
    // After the descent the kept keys belong to level 0 and are used as cell coordinates.
    for (const tri_DWORD &k : Kept) {
        const int x = int32_t(k.V1), y = int32_t(k.V2), z = int32_t(k.V3);
        VolumeCell *Cell = o.GetCell(x, y, z, false, false, false);
        if (Cell != nullptr && Cell->Attrib != nullptr && Cell->Attrib->Faces.Count() >= 3) {
            SliceCell(*Cell, x, y, z, q, s0, s1, Pts, IdKeys, LatticeKeys);
        }
    }
}

} // namespace

// Gathers the points where the line cuts mesh edges, links those lying on one face, and walks the
// links into strokes. Paint mesh and volumes fill the same point list but use separate edge
// tables, so no link runs between them.
void DrawnLines::AddSlice(float x0, float y0, float x1, float y1) {
    const cVec2 s0(x0, y0), s1(x1, y1);
    SlicePoints Pts;
    // 1, 2. The paint mesh under the line's rectangle, its crossed edges shared by their faces.
    SurfaceModificator::CreateRectPick(
        Rct{std::min(x0, x1) - 30, std::min(y0, y1) - 30, std::fabs(x1 - x0) + 60, std::fabs(y1 - y0) + 60});
    PolyMesh &m = PMS;
    const float Scale = m.ModelScale;
    std::map<std::pair<unsigned int, unsigned int>, int> PaintKeys;
    DynArray<unsigned int> E;
    for (int i = 0; i < SurfaceModificator::NearFaces.Count(); i++) {
        const unsigned int f = unsigned(SurfaceModificator::NearFaces[i]);
        picktables::FaceEntries(m, f, E);
        FacePoints Found;
        for (int k = 1; k < E.Count(); k++) {
            if (!picktables::CornerValid(m, E[k - 1]) || !picktables::CornerValid(m, E[k])) {
                continue;
            }
            const VertexUV &P = m.Corners[int(E[k - 1])], &Cr = m.Corners[int(E[k])];
            // Keyed by position rather than by corner, so faces whose corners differ but share
            // positions still share the crossing and the chain runs on.
            int &Rec = PaintKeys.try_emplace({std::min(P.PosIndex, Cr.PosIndex), std::max(P.PosIndex, Cr.PosIndex)}, -1)
                           .first->second;
            if (Rec < 0) {
                const cVec3 &pc = m.Positions[int(Cr.PosIndex)].Pos, &pp = m.Positions[int(P.PosIndex)].Pos;
                cVec2 X;
                float t = 0, s = 0;
                if (CheckLinesIntersection(Flat(GetWorldToScreenSpace(pc * Scale)), Flat(GetWorldToScreenSpace(pp * Scale)),
                                           s0, s1, X, t, s)) {
                    const cVec3 &nc = m.Normals[int(Cr.NormalIndex)], &np = m.Normals[int(P.NormalIndex)];
                    // t runs from the current corner to the previous one, in the order the two
                    // were passed above. Positions are stored unscaled, hence the factor both here
                    // and in the projection.
                    Rec = Pts.Add((pc * (1 - t) + pp * t) * Scale, nc * (1 - t) + np * t);
                }
            }
            Found.Take(Rec);
        }
        if (Found.b >= 0) {
            Pts.Link(Found.a, Found.b);
        }
    }
    // 3, 4, 5. Every shown voxel volume in its own coordinates.
    {
        // The block ends before the chains are walked, so the original matrix is back when their
        // ends are measured on screen.
        KeepMatrix Keep;
        DynArray<VORenderQueue> Queue;
        RootVTree.ProcessNode(Queue, true, false);
        for (int i = 0; i < Queue.Count(); i++) {
            if (Queue[i].VObj != nullptr) {
                SliceVolume(Queue[i], Keep.Saved, s0, s1, Pts);
            }
        }
    }
    // 6, 7. Chains of linked points become strokes.
    const int n = int(Pts.Pos.size());
    std::vector<char> Used(size_t(n), 0);
    for (;;) {
        int Start = -1;
        // Points with a single link are taken first, so an open chain is walked from one end to
        // the other instead of being split in the middle. What is left over are loops and lone
        // points, and a lone point becomes a stroke of one point.
        for (int p = 0; p < n && Start < 0; p++) {
            if (Used[size_t(p)] == 0 && Pts.Links[size_t(p)].size() == 1) {
                Start = p;
            }
        }
        for (int p = 0; p < n && Start < 0; p++) {
            if (Used[size_t(p)] == 0) {
                Start = p;
            }
        }
        if (Start < 0) {
            break;
        }
        OneDrawnStroke *s = new (std::nothrow) OneDrawnStroke;
        if (s == nullptr) {
            // Running out of memory ends the slicing but keeps the strokes already added.
            break;
        }
        s->points.Add(OneDrawnPoint{Pts.Pos[size_t(Start)], -Pts.Nrm[size_t(Start)]});
        Used[size_t(Start)] = 1;
        // The walk avoids links it has already taken, not points already used, so where chains
        // branch a point can belong to more than one stroke.
        std::set<std::pair<int, int>> Walked;
        int Prev = -1, Cur = Start;
        for (;;) {
            int Next = -1;
            for (const int c : Pts.Links[size_t(Cur)]) {
                if (c != Prev && Walked.count({std::min(Cur, c), std::max(Cur, c)}) == 0) {
                    Next = c;
                    break;
                }
            }
            if (Next < 0) {
                break;
            }
            s->points.Add(OneDrawnPoint{Pts.Pos[size_t(Next)], -Pts.Nrm[size_t(Next)]});
            Walked.insert({std::min(Cur, Next), std::max(Cur, Next)});
            // Cuts an overlong chain. The last point is left unmarked, so a later stroke can start
            // from it or pass through it.
            if (s->points.Count() > 10000) {
                break;
            }
            Used[size_t(Next)] = 1;
            // The start point has already been added again at this stage, so a closed stroke ends
            // with a copy of its first point.
            if (Next == Start) {
                s->closed = 1;
                break;
            }
            Prev = Cur;
            Cur = Next;
        }
        const int c = s->points.Count();
        const cVec3 a = s->points[0].pos, b = s->points[c - 1].pos;
        // Ends at most 8 apart on screen count as a loop: the first point is replaced by the last,
        // so they coincide as in a walked loop. Ends already equal need no change.
        if (c > 1 && GetScreenDistance(a, b) <= 8.0f && !(a == b)) {
            s->points[0] = s->points[c - 1];
            s->closed = 1;
        }
        s->finished = 1;
        strokes.Add(s);
    }
}
