// The segment crossing test held against CGAL's exact predicate (test only).
#include "app/tools/RectTests.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/intersections.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;

} // namespace

TEST(LineCrossing, AgreesWithExactPredicates) {
    std::mt19937 Rng(5);
    std::uniform_real_distribution<float> Coord(-10.0f, 10.0f);
    int Checked = 0, Crossing = 0;
    // Counts the pairs compared, not the pairs drawn, so skipped ones do not thin out the sample.
    while (Checked < 20000) {
        float c[8];
        for (float &v : c) {
            v = Coord(Rng);
        }
        // The cases where the answer hinges on the tolerances are left out: nearly parallel
        // segments, and ends within 1e-5 of the other segment's line along it.
        const double d1x = double(c[2]) - c[0], d1y = double(c[3]) - c[1];
        const double d2x = double(c[6]) - c[4], d2y = double(c[7]) - c[5];
        const double Cross = d1x * d2y - d1y * d2x;
        const double L1 = std::hypot(d1x, d1y), L2 = std::hypot(d2x, d2y);
        // Cross is L1 * L2 times the sine of the angle between the segments, so this skips angles
        // under about 0.001 radian.
        if (std::fabs(Cross) < 1e-3 * L1 * L2) {
            continue;
        }
        const double ex = double(c[4]) - c[0], ey = double(c[5]) - c[1];
        // The lines meet at fraction s along the first segment and u along the second. For the
        // diagonals of the unit square both are 0.5; the segments cross when both lie between 0
        // and 1.
        const double s = (ex * d2y - ey * d2x) / Cross, u = (ex * d1y - ey * d1x) / Cross;
        if (std::fabs(s) < 1e-5 || std::fabs(s - 1) < 1e-5 || std::fabs(u) < 1e-5 || std::fabs(u - 1) < 1e-5) {
            continue;
        }
        // Widening float to double is exact, so both tests judge the same points.
        const Kernel::Segment_2 a(Kernel::Point_2(c[0], c[1]), Kernel::Point_2(c[2], c[3]));
        const Kernel::Segment_2 b(Kernel::Point_2(c[4], c[5]), Kernel::Point_2(c[6], c[7]));
        const bool Want = CGAL::do_intersect(a, b);
        ASSERT_EQ(check_lines_intersection(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]), Want)
            << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << " / " << c[4] << " " << c[5] << " " << c[6] << " "
            << c[7];
        Checked++;
        Crossing += Want;
    }
    EXPECT_GT(Crossing, 1000) << "both answers are exercised";
}

// Covers what the random test leaves out. Touching counts as no crossing here, whereas CGAL's
// do_intersect reports a shared point as an intersection; the ends skipped above keep the two
// rules from clashing.
TEST(LineCrossing, Table) {
    struct Row {
        float p[8];
        bool Want;
        const char *Why;
    } Rows[] = {
        {{0, 0, 1, 1, 0, 1, 1, 0}, true, "the diagonals of a square"},
        {{0, 0, 1, 1, 1, 1, 2, 0}, false, "sharing an end point"},
        {{0, 0, 2, 0, 1, 0, 1, 1}, false, "an end on the other segment"},
        {{0, 0, 1, 0, 0, 1, 1, 1}, false, "parallel"},
        {{0, 0, 1, 0, 2, -1, 2, 1}, false, "the lines cross beyond the first segment"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(check_lines_intersection(r.p[0], r.p[1], r.p[2], r.p[3], r.p[4], r.p[5], r.p[6], r.p[7]), r.Want)
            << r.Why;
    }
}
