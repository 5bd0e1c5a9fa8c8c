// The SVG files under tests/app/svg/data that other programs render for comparison, and
// helpers to fill and compare outlines. Shared with the EPS tests.
#pragma once

#include "app/svg/svgstuff.h"
#include "tests/support/TestUtil.h"

#include <algorithm>
#include <cmath>
#include <vector>

constexpr int SvgTestSize = 200; // every file is 200 x 200 pixels

struct SvgTestFile {
    const char *Name;
    double ViewX, ViewY, Scale; // user units to pixels: (x - ViewX) * Scale
};

inline std::vector<SvgTestFile> SvgTestFiles() {
    return {
        {"paths.svg", 0, 0, 1},     {"arcs.svg", 0, 0, 1},    {"nested.svg", 0, 0, 1},
        {"roundrect.svg", 0, 0, 1}, {"circles.svg", 0, 0, 1}, {"viewbox.svg", -20, -10, 2},
    };
}

// Whether the other renderer is installed.
inline bool HaveRsvgConvert() {
    bool Ok = false;
    pelmtest::CommandOutput("rsvg-convert --version", &Ok);
    return Ok;
}

// The contours of a selection list, split after each point flagged last.
inline std::vector<std::vector<sPoint>> SelContours(const DynArray<OneSelPoint, 15> &List) {
    std::vector<std::vector<sPoint>> Out(1);
    for (int i = 0; i < List.Count(); i++) {
        Out.back().push_back({List[i].x, List[i].y});
        if (List[i].LastPoint) {
            Out.emplace_back();
        }
    }
    if (Out.back().empty()) {
        Out.pop_back();
    }
    return Out;
}

// Pixel centres inside the closed polygons by the non-zero winding rule, row by row.
inline std::vector<bool> FillNonZero(const std::vector<std::vector<sPoint>> &Contours, int W, int H) {
    std::vector<bool> In(size_t(W * H), false);
    for (int y = 0; y < H; y++) {
        const double py = y + 0.5;
        std::vector<std::pair<double, int>> Crossings;
        for (const auto &c : Contours) {
            for (size_t i = 0; i < c.size(); i++) {
                const sPoint &a = c[i], &b = c[(i + 1) % c.size()];
                if ((a.y <= py) != (b.y <= py)) {
                    Crossings.push_back({a.x + (py - a.y) / (b.y - a.y) * (b.x - a.x), b.y > a.y ? 1 : -1});
                }
            }
        }
        std::sort(Crossings.begin(), Crossings.end());
        int Winding = 0;
        size_t k = 0;
        for (int x = 0; x < W; x++) {
            const double px = x + 0.5;
            while (k < Crossings.size() && Crossings[k].first <= px) {
                Winding += Crossings[k++].second;
            }
            In[size_t(y * W + x)] = Winding != 0;
        }
    }
    return In;
}

// The distance from P to the nearest segment of the contours.
inline double DistanceToContours(const sPoint &P, const std::vector<std::vector<sPoint>> &Contours) {
    double Best = 1e300;
    for (const auto &c : Contours) {
        for (size_t i = 0; i < c.size(); i++) {
            const sPoint &a = c[i], &b = c[i + 1 < c.size() ? i + 1 : i];
            const double dx = b.x - a.x, dy = b.y - a.y, l = dx * dx + dy * dy;
            double t = l > 0 ? ((P.x - a.x) * dx + (P.y - a.y) * dy) / l : 0;
            t = std::clamp(t, 0.0, 1.0);
            Best = std::min(Best, std::hypot(a.x + t * dx - P.x, a.y + t * dy - P.y));
        }
    }
    return Best;
}
