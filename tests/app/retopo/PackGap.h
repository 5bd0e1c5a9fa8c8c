// The smallest gap between packed islands, measured as tests/data/retopo/pack_islands.py
// measures Blender's layouts, so that both packers are compared at the same gap.
#pragma once

#include "app/retopo/UnWrapper.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace packgap {

using Segment = std::pair<comms::cVec2, comms::cVec2>;

// The smallest distance between the boundary edges of two islands (each island's closed
// boundary as segments), over Side: the measure of uv_gap.py. The islands must not overlap.
inline double MinimumGap(const std::vector<std::vector<Segment>> &Islands, float Side) {
    struct Piece {
        const std::vector<Segment> *Edges;
        float Lo[2] = {3.4e38f, 3.4e38f}, Hi[2] = {-3.4e38f, -3.4e38f};
    };
    std::vector<Piece> Pieces;
    for (const std::vector<Segment> &e : Islands) {
        if (e.empty()) continue;
        Piece p{&e};
        for (const Segment &s : e)
            for (const comms::cVec2 &q : {s.first, s.second}) {
                p.Lo[0] = std::min(p.Lo[0], q.x), p.Hi[0] = std::max(p.Hi[0], q.x);
                p.Lo[1] = std::min(p.Lo[1], q.y), p.Hi[1] = std::max(p.Hi[1], q.y);
            }
        Pieces.push_back(p);
    }
    auto PointSegment = [](comms::cVec2 p, comms::cVec2 a, comms::cVec2 b) {
        const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, ll = std::max(dx * dx + dy * dy, 1e-30);
        const double t = std::clamp(((double(p.x) - a.x) * dx + (double(p.y) - a.y) * dy) / ll, 0.0, 1.0);
        return std::hypot(double(p.x) - (a.x + t * dx), double(p.y) - (a.y + t * dy));
    };
    std::sort(Pieces.begin(), Pieces.end(), [](const Piece &a, const Piece &b) { return a.Lo[0] < b.Lo[0]; });
    double Best = 1e30;
    for (size_t i = 0; i < Pieces.size(); i++) {
        for (size_t j = i + 1; j < Pieces.size() && Pieces[j].Lo[0] - Pieces[i].Hi[0] < Best; j++) {
            const Piece &A = Pieces[i], &B = Pieces[j];
            if (B.Lo[1] - A.Hi[1] >= Best || A.Lo[1] - B.Hi[1] >= Best) continue;
            // Boundaries are closed: every edge's end starts another edge.
            for (const Segment &ea : *A.Edges)
                for (const Segment &eb : *B.Edges)
                    Best = std::min({Best, PointSegment(ea.first, eb.first, eb.second),
                                     PointSegment(eb.first, ea.first, ea.second)});
        }
    }
    return Best / double(Side);
}

// The same over a packer's islands at their packed UVs.
inline double MinimumGap(const Wrapper &w, float Side) {
    std::vector<std::vector<Segment>> Islands;
    for (auto &c : w.clusters) {
        std::map<std::pair<int, int>, int> Uses;
        for (const WrapTriangle &t : c->triangles)
            for (int k = 0; k < 3; k++) {
                const int a = t.corners[k], b = t.corners[(k + 1) % 3];
                Uses[{std::min(a, b), std::max(a, b)}]++;
            }
        Islands.emplace_back();
        for (const auto &[e, n] : Uses)
            if (n == 1)
                Islands.back().emplace_back(c->vertices[size_t(e.first)].packedUV, c->vertices[size_t(e.second)].packedUV);
    }
    return MinimumGap(Islands, Side);
}

} // namespace packgap
