#include "app/paintmesh/ClosestSearch.h"

#include "app/paintmesh/RayQueries.h"

#include <algorithm>
#include <cmath>
#include <numeric>

using comms::cVec3;

namespace {

constexpr uint32_t LeafSize = 4;

void Grow(AABoundBox &b, const cVec3 &p) {
    b.Min = cVec3(std::fmin(b.Min.x, p.x), std::fmin(b.Min.y, p.y), std::fmin(b.Min.z, p.z));
    b.Max = cVec3(std::fmax(b.Max.x, p.x), std::fmax(b.Max.y, p.y), std::fmax(b.Max.z, p.z));
}

// Squared distance from P to the box, in double so that it never exceeds what the float
// triangle distance of a point inside gives by more than the padding covers.
double BoxDistSq(const AABoundBox &b, const cVec3 &P) {
    double s = 0;
    for (int i = 0; i < 3; i++) {
        const double lo = b.Min[i], hi = b.Max[i], p = P[i];
        const double d = p < lo ? lo - p : (p > hi ? p - hi : 0);
        s += d * d;
    }
    return s;
}

} // namespace

void ClosestSearch::Build(std::vector<Triangle> Triangles) {
    Tris = std::move(Triangles);
    Nodes.clear();
    Order.resize(Tris.size());
    std::iota(Order.begin(), Order.end(), 0u);
    if (Tris.empty()) {
        return;
    }
    std::vector<cVec3> Centres(Tris.size());
    for (size_t i = 0; i < Tris.size(); i++) {
        Centres[i] = (Tris[i].A + Tris[i].B + Tris[i].C) * (1.0f / 3.0f);
    }
    Nodes.reserve(2 * Tris.size() / LeafSize + 2);
    Nodes.emplace_back();
    BuildNode(0, 0, uint32_t(Tris.size()), Centres);
}

void ClosestSearch::BuildNode(uint32_t Self, uint32_t Lo, uint32_t Hi, std::vector<cVec3> &Centres) {
    Node n;
    n.Box = {{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    AABoundBox Mid = n.Box;
    for (uint32_t i = Lo; i < Hi; i++) {
        const Triangle &t = Tris[Order[i]];
        Grow(n.Box, t.A);
        Grow(n.Box, t.B);
        Grow(n.Box, t.C);
        Grow(Mid, Centres[Order[i]]);
    }
    // The nearest point of a triangle is computed in float and may stray a rounding step
    // outside the corners' box: pad it.
    float Pad = 0;
    for (int i = 0; i < 3; i++) {
        Pad = std::fmax(Pad, std::fmax(std::fabs(n.Box.Min[i]), std::fabs(n.Box.Max[i])));
    }
    Pad = Pad * 1e-5f + 1e-30f;
    n.Box.Min -= cVec3(Pad, Pad, Pad);
    n.Box.Max += cVec3(Pad, Pad, Pad);
    if (Hi - Lo <= LeafSize) {
        n.First = Lo;
        n.Count = Hi - Lo;
        Nodes[Self] = n;
        return;
    }
    const cVec3 Ext = Mid.Max - Mid.Min;
    const int Axis = Ext.x >= Ext.y && Ext.x >= Ext.z ? 0 : (Ext.y >= Ext.z ? 1 : 2);
    const uint32_t Half = Lo + (Hi - Lo) / 2;
    std::nth_element(Order.begin() + Lo, Order.begin() + Half, Order.begin() + Hi,
                     [&](uint32_t a, uint32_t b) { return Centres[a][Axis] < Centres[b][Axis]; });
    n.First = uint32_t(Nodes.size());
    n.Count = 0;
    Nodes[Self] = n;
    Nodes.emplace_back();
    Nodes.emplace_back();
    BuildNode(n.First, Lo, Half, Centres);
    BuildNode(n.First + 1, Half, Hi, Centres);
}

bool ClosestSearch::Nearest(const cVec3 &P, float &Best, cVec3 &Point) const {
    if (Nodes.empty()) {
        return false;
    }
    uint32_t Win = UINT32_MAX;
    uint32_t Stack[128];
    int Top = 0;
    Stack[Top++] = 0;
    // A node is skipped only when clearly farther than the best: a triangle at an equal
    // distance may still win by coming first in scan order.
    auto Far = [&](const Node &n) { return BoxDistSq(n.Box, P) > double(Best) * double(Best) * (1 + 1e-5); };
    while (Top > 0) {
        const Node &n = Nodes[Stack[--Top]];
        if (Far(n)) {
            continue;
        }
        if (n.Count > 0) {
            for (uint32_t i = n.First; i < n.First + n.Count; i++) {
                const uint32_t s = Order[i];
                const Triangle &t = Tris[s];
                const cVec3 q = GetNearestPointToTriangle(P, t.A, t.B, t.C);
                const float d = (q - P).Length();
                if (d < Best || (d == Best && Win != UINT32_MAX && s < Win)) {
                    Best = d;
                    Point = q;
                    Win = s;
                }
            }
            continue;
        }
        const uint32_t a = n.First, b = n.First + 1;
        // The nearer child is searched first: pushed last.
        const bool AFirst = BoxDistSq(Nodes[a].Box, P) <= BoxDistSq(Nodes[b].Box, P);
        // Median splits keep the depth near log2 of the count: far below the stack size.
        Stack[Top++] = AFirst ? b : a;
        Stack[Top++] = AFirst ? a : b;
    }
    return Win != UINT32_MAX;
}
