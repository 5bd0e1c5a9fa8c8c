/*
 * Checks how EPS text becomes outlines, at two depths. Most tests hand a string to a fresh loader
 * through a small helper and compare the resulting paths as printed points, point counts or flags.
 * The later ones go through ParseEps with real files in a temporary folder, so they also cover
 * fitting to a target rectangle, the last-point flags, appending to the caller's list and the log
 * lines written on failure. The final test compares this route with the SVG reader on the same
 * drawings.
 */
#include "app/eps/EPSLoader.h"
#include "comms/core/cIO.h"
#include "tests/support/LogCapture.h"
#include "tests/app/svg/SvgTestFiles.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Ends with the page setup marker, so whatever a test appends is read as drawing from its first
// word. No creator line is present, which selects the single-letter operators, and ExecuteBuffer
// needs no trailer to return paths.
const char *const Header = "%!PS-Adobe-3.0 EPSF-3.0\n%%EndPageSetup\n";

// Each call uses its own loader, so nothing carries over between rows. Only the mode, the sample
// count and the bounding box are copied to Out; its Paths stay as they were, and callers must use
// the returned vector.
std::vector<Path> Read(const std::string &Text, int Samples = 20, EPSLoader *Out = nullptr) {
    EPSLoader l;
    l.ExecuteBuffer(Text.data(), Text.size(), Samples);
    if (Out != nullptr) {
        Out->AdobeMode = l.AdobeMode;
        Out->iInterpolate = l.iInterpolate;
        for (int i = 0; i < 4; i++) {
            Out->BoundingBox[i] = l.BoundingBox[i];
        }
    }
    return l.Paths;
}

// Prints points as one string so a whole path compares in a single expectation. %g keeps six
// significant digits and drops trailing zeros, so 1.40625 prints in full and 10.0 prints as 10.
std::string Points(const Path &p) {
    std::string s;
    char b[64];
    for (const sPoint &q : p.Points) {
        std::snprintf(b, sizeof b, "(%g,%g)", q.x, q.y);
        s += b;
    }
    return s;
}

using EpsOutline = pelmtest::LogCaptureTest;
TEST_F(EpsOutline, TokenStreams) {
    const struct {
        const char *Words;
        // Needs one entry per expected path, even when unchecked, because it is indexed with the
        // same i as Sizes.
        std::vector<std::string> Paths; // points of each path; "" skips the check
        // Curve counts rest on Read's default of 20 samples, which gives 21 points per curve. A
        // curve followed by a line has 1 + 21 + 1 = 23: the curve's end (30,0) is added again when
        // the path is split, and it also starts the next path.
        std::vector<size_t> Sizes;
        const char *Why;
    } Rows[] = {
        {"0 0 m 10 0 l 10 10 l h", {"(0,0)(10,0)(10,10)(0,0)"}, {4}, "the close operator returns to the start"},
        {"0 0 m 10 0 l 10 10 l 0 0 l h", {"(0,0)(10,0)(10,10)(0,0)"}, {4}, "a path already at its start gets no extra point"},
        {"0 0 m 10 0 20 10 30 0 c", {""}, {22}, "a curve after a move: 1 + 21 points"},
        {"0 0 m 10 0 l 20 10 30 10 40 0 c", {"(0,0)(10,0)(10,0)", ""}, {3, 22}, "a line then a curve: two paths"},
        {"0 0 m 10 10 20 10 30 0 c 40 0 l", {"", "(30,0)(40,0)"}, {23, 2}, "a curve then a line: two paths"},
        {"5 5 m 0 0 m 1 0 l", {"(0,0)(1,0)"}, {2}, "a move after a single-point path drops it"},
        {"0 0 m 1 1 l 2 2 m 3 3 l", {"(0,0)(1,1)", "(2,2)(3,3)"}, {2, 2}, "a move ends the path before it"},
        {"m 4 l", {"(0,0)(0,4)"}, {2}, "missing operands are 0"},
        {"0 0 m 1 x l", {"(0,0)(1,0)"}, {2}, "a word that is no number is 0"},
        {"0 0 m 1.5 2,5 l", {"(0,0)(1.5,2.5)"}, {2}, "numbers with either decimal mark"},
        {"0 0 m 1 1 l %%Trailer 5 5 l", {"(0,0)(1,1)"}, {2}, "the trailer ends the drawing"},
        {"0 0 m 1 1 l 9 9 mo 3 3 li", {"(0,0)(1,1)"}, {2}, "the other operator set is not read"},
        {"0 0 m 1 1e39 l 2 2 l 0 0 m 1 1 l", {"(0,0)(1,1)"}, {2}, "a path with a non-finite point is dropped"},
    };
    for (const auto &r : Rows) {
        const std::vector<Path> p = Read(std::string(Header) + r.Words + "\n");
        // Must stop the test on a mismatch, since the loop below indexes Sizes and Paths by the
        // path number.
        ASSERT_EQ(p.size(), r.Sizes.size()) << r.Why;
        for (size_t i = 0; i < p.size(); i++) {
            EXPECT_EQ(p[i].Points.size(), r.Sizes[i]) << r.Why << " path " << i;
            if (!r.Paths[i].empty()) {
                EXPECT_EQ(Points(p[i]), r.Paths[i]) << r.Why << " path " << i;
            }
        }
    }
}

TEST_F(EpsOutline, ClosedAndCurveFlags) {
    // The closing "0 9 m" ends the curve's path but leaves only a lone point itself, so two paths
    // are expected, not three.
    const std::vector<Path> p = Read(std::string(Header) + "0 0 m 10 0 l 10 10 l h 0 0 m 10 0 20 10 30 0 c 0 9 m");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_TRUE(p[0].IsClosed());
    EXPECT_FALSE(p[0].IsCurve());
    EXPECT_FALSE(p[1].IsClosed());
    EXPECT_TRUE(p[1].IsCurve());
    // A line and a curve: the curve's path starts where the line ended, twice.
    const std::vector<Path> q = Read(std::string(Header) + "0 0 m 10 0 l 20 10 30 10 40 0 c");
    // Twelve characters are exactly two copies of "(10,0)": the point carried over from the line
    // and the curve's own first sample.
    EXPECT_EQ(Points(q[1]).substr(0, 12), "(10,0)(10,0)");
}

TEST_F(EpsOutline, CurveSamples) {
    // Four samples mean t = 0, 0.25, 0.5, 0.75 and 1, hence five points. At t = 0.25, x =
    // 0.421875·10 + 0.140625·20 + 0.015625·30 = 7.5 and y = 0.140625·10 = 1.40625.
    const Path c = EPSLoader::curveInterpolate({0, 0}, {10, 0}, {20, 10}, {30, 0}, 4);
    ASSERT_EQ(c.Points.size(), 5u);
    EXPECT_EQ(Points(c), "(0,0)(7.5,1.40625)(15,3.75)(22.5,4.21875)(30,0)");
}

TEST_F(EpsOutline, HeaderMarkers) {
    const struct {
        const char *Text;
        // The count shows where reading began: in the first row, starting at the top of the text
        // would give two paths instead of one.
        size_t Paths;
        bool Adobe;
        const char *Why;
    } Rows[] = {
        {"%!PS\n0 0 m 1 1 l\n%%EndSetup\n5 5 m 6 6 l\n%%Trailer\n", 1, false,
         "no page setup: read from the line after the setup's end"},
        {"%!PS\n0 0 m 1 1 l\n%%EndSetup\n5 5 m 6 6 l\n%%PageTrailer\n", 1, false, "the page trailer works alike"},
        {"%!PS\n0 0 m 1 1 l\n%%Trailer\n", 1, false, "no setup: read from the start"},
        {"%!PS\n0 0 m 1 1 l\n", 0, false, "no marker: nothing"},
        {"%%Creator: Adobe Illustrator\n%%EndPageSetup\n0 0 mo 1 1 li 2 2 m 3 3 l 4 4 li\n", 1, true,
         "the other creator's operators"},
        {"%%Creator: Someone Adobe\n%%EndPageSetup\n0 0 m 1 1 l\n", 1, false, "only the second word counts"},
        {"\r%%EndPageSetup\r0 0 m 1 1 l\r", 1, false, "lines ended by carriage returns"},
        {"", 0, false, "empty"},
    };
    for (const auto &r : Rows) {
        EPSLoader l;
        const std::vector<Path> p = Read(r.Text, 20, &l);
        EXPECT_EQ(p.size(), r.Paths) << r.Why;
        EXPECT_EQ(l.AdobeMode, r.Adobe) << r.Why;
    }
    EPSLoader l;
    // Here the setup marker is the very first line. The points are compared as well, to show that
    // the path after the marker is the one returned.
    const std::vector<Path> p = Read("%%EndSetup\n5 5 m 6 6 l\n%%Trailer\n", 20, &l);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(Points(p[0]), "(5,5)(6,6)");
}

TEST_F(EpsOutline, MarkersOnLongLinesAreFound) {
    // A bounding box after a 300-character comment, and a marker at the start of a line that
    // follows one of 1000 characters.
    std::string Text = "%" + std::string(300, 'x') + "\n%%BoundingBox: 1 2 30.5 40\n";
    Text += "%" + std::string(1000, 'y') + "\n%%EndPageSetup\n0 0 m 1 1 l\n";
    EPSLoader l;
    EXPECT_EQ(Read(Text, 20, &l).size(), 1u);
    EXPECT_EQ(l.BoundingBox[0], 1);
    EXPECT_EQ(l.BoundingBox[2], 30.5);
    // A marker word inside a long line is no marker.
    EXPECT_EQ(Read(std::string(254, ' ') + "%%EndPageSetup\n0 0 m 1 1 l\n").size(), 1u);
    EXPECT_EQ(Read("%" + std::string(254, 'z') + "%%EndPageSetup\n0 0 m 1 1 l\n").size(), 0u);
}

TEST_F(EpsOutline, AdobeModeClipAndClose) {
    // The second path has no move of its own: after the clip discards the three points from
    // (20,20) on, the following line operators start a path at (1,1).
    const std::string Text = "%%Creator: Adobe\n%%EndPageSetup\n"
                             "0 0 mo 10 0 li 10 10 li cp 20 20 mo 30 30 li 25 25 li clp 1 1 li 2 2 li\n";
    const std::vector<Path> p = Read(Text);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(Points(p[0]), "(0,0)(10,0)(10,10)") << "the close operator adds no point here";
    EXPECT_TRUE(p[0].IsClosed());
    EXPECT_EQ(Points(p[1]), "(1,1)(2,2)") << "the clip drops the points before it";
}

TEST_F(EpsOutline, InterpolationIsPerLoader) {
    EPSLoader a, b;
    EXPECT_EQ(a.iInterpolate, 5);
    // Even an empty buffer stores the sample count it was given. The second loader still holding 5
    // shows that the value is not shared between loaders.
    a.ExecuteBuffer("", 0, 7);
    EXPECT_EQ(a.iInterpolate, 7);
    EXPECT_EQ(b.iInterpolate, 5);
    // Matching is by whole word and by case: "m" is in the default set, while "mo" and "M" are
    // not.
    EXPECT_TRUE(EPSLoader::InList(a.Operators, "m"));
    EXPECT_FALSE(EPSLoader::InList(a.Operators, "mo"));
    EXPECT_FALSE(EPSLoader::InList(a.Operators, "M"));
}

TEST_F(EpsOutline, NumbersIgnoreTheLocale) {
    const char *Old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string Saved = Old != nullptr ? Old : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no comma-decimal locale";
    }
    const std::vector<Path> p = Read(std::string(Header) + "0 0 m 1.25 2.5 l");
    // Restored before any assertion, because a failing ASSERT returns at once and would leave the
    // comma locale set for the tests that follow.
    std::setlocale(LC_NUMERIC, Saved.c_str());
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].Points[1].x, 1.25);
}

TEST_F(EpsOutline, ParseEpsFlagsEachPathsLastPointAndFits) {
    pelmtest::TempDir Dir;
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("a.eps"), std::string(Header) + "0 0 m 100 0 l 100 50 l h 0 0 m 1 1 l\n%%Trailer\n"));
    DynArray<OneSelPoint, 15> List;
    ASSERT_TRUE(ParseEps(Dir.File("a.eps").c_str(), List, Rct{0, 0, 200, 200}));
    ASSERT_EQ(List.Count(), 6);
    // The closed triangle gives four points, including the repeated start, and the line gives two,
    // so the flags fall on indices 3 and 5.
    const int Last[] = {0, 0, 0, 1, 0, 1};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(List[i].LastPoint, Last[i] != 0) << i;
        EXPECT_EQ(List[i].Sharp, 1);
    }
    EXPECT_FLOAT_EQ(List[0].x, 0);
    // The drawing is 100 x 50 and the target 200 x 200, so the scale is 2 and the 100 units left
    // over in height are split evenly. (0,0) lands on (0,50) and (100,50) on (200,150).
    EXPECT_FLOAT_EQ(List[0].y, 50);
    EXPECT_FLOAT_EQ(List[2].x, 200);
    EXPECT_FLOAT_EQ(List[2].y, 150) << "no axis is flipped";
    EXPECT_FALSE(ParseEps(Dir.File("missing.eps").c_str(), List, Rct{0, 0, 200, 200}));
    // The failed call leaves the six points of the earlier successful one in place.
    EXPECT_EQ(List.Count(), 6);
    EXPECT_FALSE(Lines.empty());
}

// A file that is empty, no EPS, or cut before the trailer that ends its drawing fails with
// one log line and leaves the list as it was; a cut after the trailer loses nothing.
TEST_F(EpsOutline, CutAndForeignFilesFail) {
    // The file hub names its folder in the log on first use; that line is not the reader's.
    comms::cIO::Init();
    pelmtest::TempDir Dir;
    const std::string Whole = std::string(Header) + "0 0 m 100 0 l 100 50 l h\n%%Trailer\n%%EOF\n";
    const struct {
        std::string Text;
        bool Reads;
        const char *Why;
    } Rows[] = {
        {"", false, "empty"},
        {"GIF89a 0 0 m 1 1 l\n%%Trailer\n", false, "not PostScript"},
        {std::string(Header) + "0 0 m 1 1 l\n%%EOF\n", true, "no trailer, but the end-of-file comment"},
        {std::string("\xC5\xD0\xD3\xC6", 4) + "...\n%%EndPageSetup\n0 0 m 1 1 l\n%%Trailer\n", true,
         "the form with a preview"},
    };
    const auto Parse = [&](const std::string &Text, DynArray<OneSelPoint, 15> &List) {
        EXPECT_TRUE(pelmtest::WriteFile(Dir.File("c.eps"), Text));
        // Cleared before each parse so that the line counts checked by the callers belong to that
        // parse alone.
        Lines.clear();
        return ParseEps(Dir.File("c.eps").c_str(), List, Rct{0, 0, 200, 200});
    };
    for (const auto &r : Rows) {
        DynArray<OneSelPoint, 15> List;
        EXPECT_EQ(Parse(r.Text, List), r.Reads) << r.Why;
        EXPECT_EQ(Lines.size(), r.Reads ? 0u : 1u) << r.Why;
    }
    // Tries every prefix, from the empty text to the whole file. Success is expected as soon as
    // the word %%Trailer is complete, even without its line end.
    for (size_t n = 0; n <= Whole.size(); n++) {
        const std::string Cut = Whole.substr(0, n);
        DynArray<OneSelPoint, 15> List;
        // One point placed beforehand tells appending from replacing: a good read gives 1 + 4 = 5
        // points, a failed one leaves 1.
        List.Add(OneSelPoint{});
        const bool Reads = Cut.find("%%Trailer") != std::string::npos;
        EXPECT_EQ(Parse(Cut, List), Reads) << Cut;
        EXPECT_EQ(List.Count(), Reads ? 5 : 1) << Cut;
        ASSERT_EQ(Lines.size(), Reads ? 0u : 1u) << Cut;
        // Below four characters even the "%!PS" signature is incomplete, so the wording of the
        // message is not checked there.
        if (!Reads && n >= 4) EXPECT_NE(Lines[0].find("is cut short"), std::string::npos) << Lines[0];
    }
}

TEST_F(EpsOutline, HugeCountsAndValuesFinish) {
    std::string Text = Header;
    for (int i = 0; i < 20000; i++) {
        // Mixes values near the float limit of about 3.4e38 with one far beyond it and with words
        // for non-finite numbers. No path count is expected, only that reading ends and every
        // point returned is finite.
        Text += "1e38 -1e38 3e38 1 2 1e300 c nan inf l ";
    }
    const std::vector<Path> p = Read(Text);
    for (const Path &q : p) {
        for (const sPoint &s : q.Points) {
            EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.y));
        }
    }
}

// Another program's EPS of the SVG test files: after the fit, the same outlines as our SVG
// reader gives, within the flattening tolerance.
TEST_F(EpsOutline, MatchesTheSvgOutlinesOfAnotherProgramsEps) {
    bool Ok = false;
    if (!HaveRsvgConvert()) {
        GTEST_SKIP() << "rsvg-convert is not installed";
    }
    pelmtest::TempDir Dir;
    // Both readers fit to this same rectangle, which removes differences of scale and origin
    // between the two formats before the outlines are compared.
    const Rct Target{0, 0, 200, 200};
    for (const SvgTestFile &f : SvgTestFiles()) {
        const std::string Svg = pelmtest::SourceDir() + "/tests/app/svg/data/" + f.Name;
        const std::string Eps = Dir.File("out.eps");
        pelmtest::CommandOutput("rsvg-convert -d 100 -p 100 -f eps -o '" + Eps + "' '" + Svg + "'", &Ok);
        ASSERT_TRUE(Ok) << f.Name;
        DynArray<OneSelPoint, 15> FromSvg, FromEps;
        ASSERT_TRUE(ParseSvg(Svg.c_str(), FromSvg, Target));
        ASSERT_TRUE(ParseEps(Eps.c_str(), FromEps, Target));
        // Guards the comparison below: with no EPS contours, the first pass would have nothing to
        // measure.
        ASSERT_GT(FromEps.Count(), 10) << f.Name;
        const auto A = SelContours(FromSvg), B = SelContours(FromEps);
        // The flattening tolerance of the SVG side.
        const double Tolerance = 0.5;
        // Distances are taken both ways. EPS points against SVG contours reveal stray outlines;
        // SVG points against EPS contours reveal missing ones, which the first pass alone would
        // not notice.
        double Worst = 0;
        for (const auto &c : B) {
            for (const sPoint &p : c) {
                Worst = std::max(Worst, DistanceToContours(p, A));
            }
        }
        for (const auto &c : A) {
            for (const sPoint &p : c) {
                Worst = std::max(Worst, DistanceToContours(p, B));
            }
        }
        EXPECT_LE(Worst, Tolerance) << f.Name;
    }
}

} // namespace
