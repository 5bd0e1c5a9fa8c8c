// Our outlines of real SVG files, filled, against another program's rendering of the same
// files.
#include "app/svg/svgstuff.h"
#include "tests/app/svg/SvgTestFiles.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SvgRenderer, FilledOutlinesMatchAnotherRenderer) {
    bool Ok = false;
    if (!HaveRsvgConvert()) {
        GTEST_SKIP() << "rsvg-convert is not installed";
    }
    pelmtest::TempDir Dir;
    for (const SvgTestFile &f : SvgTestFiles()) {
        const std::string Svg = pelmtest::SourceDir() + "/tests/app/svg/data/" + f.Name;
        const std::string Png = Dir.File("out.png");
        // The resolution of 100 matches the engine state's 100 units to the inch below, so
        // absolute lengths come out the same size on both sides.
        pelmtest::CommandOutput("rsvg-convert -d 100 -p 100 -f png -o '" + Png + "' '" + Svg + "'", &Ok);
        ASSERT_TRUE(Ok) << f.Name;
        const std::string Alpha =
            pelmtest::CommandOutput("convert '" + Png + "' -alpha extract -depth 8 gray:-", &Ok);
        // The output is one byte for each pixel, row by row, so index i names the same pixel here
        // and in the filled outline.
        ASSERT_TRUE(Ok && Alpha.size() == size_t(SvgTestSize * SvgTestSize)) << f.Name;

        // Our outline in the file's own coordinates (no fit), mapped to pixels as the view box asks.
        const std::string Text = pelmtest::ReadFile(Svg);
        RenderEngineState State(0.5, 100);
        ASSERT_TRUE(RenderSvgBuffer(Text.data(), Text.size(), State)) << f.Name;
        DynArray<OneSelPoint, 15> List;
        AppendSvgContours(State, List);
        std::vector<std::vector<sPoint>> Contours = SelContours(List);
        for (auto &c : Contours) {
            for (sPoint &p : c) {
                // For viewbox.svg, with ViewX -20 and scale 2, x = -10 lands on pixel (-10 + 20) x
                // 2 = 20.
                p = {(p.x - f.ViewX) * f.Scale, (p.y - f.ViewY) * f.Scale};
            }
        }
        const std::vector<bool> Ours = FillNonZero(Contours, SvgTestSize, SvgTestSize);

        int Theirs = 0, Differ = 0;
        for (int i = 0; i < SvgTestSize * SvgTestSize; i++) {
            // A pixel counts as inside from about half coverage on, because the other picture has
            // smooth edges and ours is tested at pixel centres.
            const bool In = static_cast<unsigned char>(Alpha[size_t(i)]) >= 128;
            Theirs += In;
            Differ += In != Ours[size_t(i)];
        }
        // Two blank pictures would agree perfectly, so the drawing must cover something first. The
        // limit below then grows with it: 10,000 covered pixels allow 100 to differ.
        ASSERT_GT(Theirs, 1000) << f.Name;
        EXPECT_LE(Differ, Theirs / 100) << f.Name << ": " << Differ << " of " << Theirs << " pixels differ";
    }
}

} // namespace
