// The crossings of strokes drawn on a plane (one view direction everywhere) held against CGAL's
// surface sweep on the same 2D segments with exact predicates and constructions (test only).
// The sweep also reports where segments merely touch at an end; our search leaves segment ends
// out, so those are not compared.
#include "app/retopo/StrokeFaces.h"
#include "tests/app/retopo/StrokeShapes.h"

#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Surface_sweep_2_algorithms.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using comms::cVec3;

namespace {

using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using Point = Kernel::Point_2;
using Segment = CGAL::Arr_segment_traits_2<Kernel>::Curve_2;

struct Flat {
    double x, y;
};

double Nearest(const std::vector<Flat> &Among, Flat p) {
    double Best = 1e30;
    for (const Flat &q : Among) {
        Best = std::min(Best, std::hypot(q.x - p.x, q.y - p.y));
    }
    return Best;
}

TEST(StrokeCrossingsCgal, PlanarCrossingsAreTheSweepsInteriorCrossings) {
    const struct Row {
        int Strokes, Points;
        unsigned Seed;
    } Rows[] = {{12, 80, 7}, {30, 40, 8}, {10, 300, 9}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Seed);
        ClassArray<OneDrawnStroke> S;
        retopotest::WavyStrokes(S, r.Strokes, r.Points, 10.0f, r.Seed);
        DynArray<OneInsPoint> Ours;
        FindStrokeCrossings(S, Ours);

        std::vector<Segment> Segs;
        std::vector<Flat> Ends;
        for (int i = 0; i < S.Count(); i++) {
            const DynArray<OneDrawnPoint> &p = S[i]->points;
            for (int k = 0; k < p.Count(); k++) {
                Ends.push_back({p[k].pos.x, p[k].pos.y});
                if (k > 0) {
                    Segs.emplace_back(Point(p[k - 1].pos.x, p[k - 1].pos.y), Point(p[k].pos.x, p[k].pos.y));
                }
            }
        }
        std::vector<Point> Swept;
        CGAL::compute_intersection_points(Segs.begin(), Segs.end(), std::back_inserter(Swept), false);
        std::vector<Flat> Theirs, Mine;
        for (const Point &p : Swept) {
            const Flat f{CGAL::to_double(p.x()), CGAL::to_double(p.y())};
            if (Nearest(Ends, f) > 1e-4) {
                Theirs.push_back(f);
            }
        }
        for (int n = 0; n < Ours.Count(); n++) {
            const Flat f{Ours[n].pos.x, Ours[n].pos.y};
            if (Nearest(Ends, f) > 1e-4) {
                Mine.push_back(f);
            }
        }
        ASSERT_GT(Theirs.size(), 15u);
        EXPECT_EQ(Mine.size(), Theirs.size());
        for (const Flat &p : Mine) {
            EXPECT_LT(Nearest(Theirs, p), 1e-5) << p.x << ", " << p.y;
        }
        for (const Flat &p : Theirs) {
            EXPECT_LT(Nearest(Mine, p), 1e-5) << p.x << ", " << p.y;
        }
    }
}

} // namespace
