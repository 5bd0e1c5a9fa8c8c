/*
 * Checks the SVG code at two levels. The small parsers for path data, lengths, transform lists and
 * paints are called directly with tables of input and expected result. Whole documents go through
 * SvgDocument, which parses a buffer and then renders it into a table of callbacks. In most
 * document tests those callbacks belong to a Recorder, which notes them in call order, so a test
 * compares one joined string and catches a missing, extra or misplaced call. The fixture's
 * captured log lines show whether refused input was reported.
 */
#include "platform/svg/SvgDocument.h"
#include "platform/svg/SvgSyntax.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace svg;

namespace {

// Turns parsed path data back into text so that a table row can compare it as one string. Each
// operation ends in a space, the last one too, which is why the expected strings end in one: "M10
// 20 L30 40" gives "M10,20 L30,40 ".
std::string Ops(const char *d) {
    std::string s;
    char b[64];
    for (const PathOp &op : ParsePathData(d)) {
        // Both tables are indexed by the operation's type, so their order must follow the values
        // of that enum. A new operation type needs an entry in each.
        static const char *const Names[] = {"M", "L", "C", "Q", "A", "Z"};
        // How many entries of V an operation uses. An arc has seven: two radii, the rotation, two
        // flags and the end point. A close has none, so the loop below does not touch V for it.
        static const int Counts[] = {2, 2, 6, 4, 7, 0};
        s += Names[op.Type];
        for (int i = 0; i < Counts[op.Type]; i++) {
            // %g leaves out trailing zeros, so the rows can say 10 and -2.5 rather than 10.000000.
            std::snprintf(b, sizeof b, "%s%g", i == 0 ? "" : ",", op.V[i]);
            s += b;
        }
        s += ' ';
    }
    return s;
}

// The expected side holds only absolute operations, so each row shows how a shorthand is resolved.
// A smooth cubic mirrors the last control point about the current point: after C10 0 20 10 30 10
// that is 2*30-20 = 40 and 2*10-10 = 10, hence C40,10. T does the same for quadratics: control
// (10,10) about (20,0) gives (30,-10). Malformed data keeps the operations before the error
// instead of losing the whole path.
TEST(SvgPathData, CommandsResolveToAbsoluteCoordinates) {
    const struct {
        const char *Data, *Expected, *Why;
    } Rows[] = {
        {"M10 20 L30 40", "M10,20 L30,40 ", "absolute"},
        {"m10 20 l5 5 h10 v-5", "M10,20 L15,25 L25,25 L25,20 ", "relative, H and V become lines"},
        {"M0 0 10 0 20 10", "M0,0 L10,0 L20,10 ", "coordinates after a move are lines"},
        {"m1 1 2 2", "M1,1 L3,3 ", "after a relative move they are relative lines"},
        {"M0 0 C10 0 20 10 30 10 S50 20 60 20", "M0,0 C10,0,20,10,30,10 C40,10,50,20,60,20 ",
         "smooth cubic reflects the last control point"},
        {"M0 0 S10 10 20 0", "M0,0 C0,0,10,10,20,0 ", "smooth cubic without a cubic before: first control at the current point"},
        {"M0 0 Q10 10 20 0 T40 0", "M0,0 Q10,10,20,0 Q30,-10,40,0 ", "smooth quadratic"},
        {"M0 0 q10 10 20 0 t20 0", "M0,0 Q10,10,20,0 Q30,-10,40,0 ", "relative quadratics"},
        {"M0 0 a5 5 0 1110 10", "M0,0 A5,5,0,1,1,10,10 ", "arc flags packed against the coordinates"},
        {"M0,0 A5,5,30,0,1,10,0", "M0,0 A5,5,30,0,1,10,0 ", "commas"},
        {"M1e1-2.5.5.5", "M10,-2.5 L0.5,0.5 ", "exponents and numbers packed by sign and point"},
        {"M0 0 L10 0 Z L5 5", "M0,0 L10,0 Z M0,0 L5,5 ", "drawing after a close starts at the subpath start"},
        {"M0 0 L10 0 z m5 5 l1 1", "M0,0 L10,0 Z M5,5 L6,6 ", "a relative move after close is from the subpath start"},
        {"L10 10", "", "path data must open with a move"},
        {"M0 0 L10 0 L20", "M0,0 L10,0 ", "an incomplete pair ends the data, the rest stands"},
        {"M0 0 L10 0 X 5 5", "M0,0 L10,0 ", "an unknown command ends the data"},
        {"M0 0 A5 5 0 2 0 10 10", "M0,0 ", "an arc flag must be 0 or 1"},
        {"", "", "empty"},
    };
    for (const auto &r : Rows) {
        EXPECT_EQ(Ops(r.Data), r.Expected) << r.Data << ": " << r.Why;
    }
}

// A number too large for a double is not a syntax error to the path parser: the move is still
// produced, with infinity in it. The check for finite numbers comes later, when a document is
// rendered. A number too small for a double becomes 0.
TEST(SvgPathData, OverflowingNumberReadsAsInfinity) {
    const std::vector<PathOp> o = ParsePathData("M1e999 0");
    // Must stop the test on a wrong count, since the next line reads the first element.
    ASSERT_EQ(o.size(), 1u);
    EXPECT_TRUE(std::isinf(o[0].V[0]));
    EXPECT_EQ(ParsePathData("M1e-999 0")[0].V[0], 0.0);
}

// Space is allowed around a length but not between number and unit. The letter e needs care: in
// "1e1mm" it starts an exponent, giving 10 mm, while in "10em" and "2ex" it belongs to the unit.
TEST(SvgLength, UnitsAndMalformedValues) {
    const struct {
        const char *Text;
        bool Ok;
        double Value;
        LengthUnit Unit;
    } Rows[] = {
        {"12", true, 12, LengthUnit::Px},     {" 1.5in ", true, 1.5, LengthUnit::In},
        {"50%", true, 50, LengthUnit::Percent}, {"10em", true, 10, LengthUnit::Em},
        {"2ex", true, 2, LengthUnit::Ex},     {"3pt", true, 3, LengthUnit::Pt},
        {"1pc", true, 1, LengthUnit::Pc},     {"2.54cm", true, 2.54, LengthUnit::Cm},
        {"1e1mm", true, 10, LengthUnit::Mm},  {"4px", true, 4, LengthUnit::Px},
        {"4 px", false, 0, LengthUnit::Px},   {"px", false, 0, LengthUnit::Px},
        {"5furlongs", false, 0, LengthUnit::Px}, {"", false, 0, LengthUnit::Px},
    };
    for (const auto &r : Rows) {
        Length l;
        // The orientation is not in the text; the caller passes it and the parser stores it in the
        // result, which is checked below.
        EXPECT_EQ(ParseLength(r.Text, LengthOrientation::Vertical, &l), r.Ok) << r.Text;
        // For refused text only the return value counts. The 0 and Px in those rows are fillers
        // and are not compared.
        if (r.Ok) {
            EXPECT_DOUBLE_EQ(l.Value, r.Value) << r.Text;
            EXPECT_EQ(l.Unit, r.Unit) << r.Text;
            EXPECT_EQ(l.Orientation, LengthOrientation::Vertical);
        }
    }
}

// Each row is judged by where the matrix sends the point (1, 0). The rightmost entry of a list
// acts on the point first: "translate(10) scale(2)" takes 1 to 2 and then to 12, while "scale(2)
// translate(10)" takes 1 to 11 and then to 22. With a centre, "rotate(90 1 1)" moves the point to
// (0, -1), turns it to (1, 0) and moves it back to (2, 1).
TEST(SvgTransform, ListsComposeLeftToRight) {
    const struct {
        const char *Text;
        double X, Y; // where (1, 0) lands
    } Rows[] = {
        {"translate(10 5)", 11, 5},
        {"translate(10)", 11, 0},
        {"scale(2,3)", 2, 0},
        {"translate(10) scale(2)", 12, 0},
        {"scale(2) translate(10)", 22, 0},
        {"rotate(90)", 0, 1},
        {"rotate(90 1 1)", 2, 1},
        {"matrix(1 2 3 4 5 6)", 6, 8},
        {"skewY(45)", 1, 1},
        {"", 1, 0},
    };
    for (const auto &r : Rows) {
        Matrix m;
        ASSERT_TRUE(ParseTransform(r.Text, &m)) << r.Text;
        // With x = 1 and y = 0 the mapped point is (a + e, b + f); c and d drop out. The tolerance
        // is needed because the cosine of 90 degrees does not come out as exactly 0 in doubles.
        EXPECT_NEAR(m.a + m.e, r.X, 1e-9) << r.Text;
        EXPECT_NEAR(m.b + m.f, r.Y, 1e-9) << r.Text;
    }
    // One case each for too many arguments, an unknown function, a missing closing bracket and too
    // few numbers for a matrix.
    for (const char *Bad : {"translate(1 2 3)", "spin(4)", "scale(2", "matrix(1,2,3)"}) {
        Matrix m;
        EXPECT_FALSE(ParseTransform(Bad, &m)) << Bad;
    }
}

// One Paint is reused for the whole test, so the successful parses use ASSERT: after a failure the
// fields could still hold the result of an earlier parse.
TEST(SvgPaint, ColoursAndPaints) {
    Paint p;
    ASSERT_TRUE(ParsePaint("#f80", &p));
    // Each digit of the short form is doubled: f, 8, 0 become ff, 88, 00.
    EXPECT_EQ(p.Solid.Rgb, 0xff8800u);
    ASSERT_TRUE(ParsePaint(" rgb(100%, 0, 50%) ", &p));
    // Percentages and plain numbers may be mixed. 50% of 255 is 127.5, which must round up to 128,
    // or 0x80.
    EXPECT_EQ(p.Solid.Rgb, 0xff0080u);
    ASSERT_TRUE(ParsePaint("none", &p));
    EXPECT_EQ(p.Type, Paint::None);
    ASSERT_TRUE(ParsePaint("url(#grad)", &p));
    EXPECT_EQ(p.Type, Paint::Server);
    ASSERT_TRUE(ParsePaint("currentColor", &p));
    EXPECT_TRUE(p.Solid.IsCurrentColor);
    // Five digits fit neither the three-digit nor the six-digit form.
    EXPECT_FALSE(ParsePaint("#12345", &p));
    EXPECT_FALSE(ParsePaint("nocolour", &p));
}

// Records every callback by name (and a few values) in call order.
struct Recorder {
    std::vector<std::string> Calls;
    // Render passes its context pointer back as the first argument of each callback. The pointer
    // given along with Engine() must therefore point to a Recorder, as nothing checks the cast.
    static Recorder &R(void *c) { return *static_cast<Recorder *>(c); }
    // Builds the callback table. The callbacks keep no state of their own and reach the recorder
    // through the context, so one table could serve several recorders. Callbacks that are not
    // assigned here keep the defaults of RenderEngine and leave no trace in Calls.
    static RenderEngine Engine() {
        RenderEngine e;
        // The opacity is recorded in tenths to keep the text short and exact: 1 shows as 10 and
        // 0.5 as 5.
        e.begin_group = [](void *c, double o) { return R(c).Add("begin_group " + std::to_string(int(o * 10))); };
        e.begin_element = [](void *c) { return R(c).Add("begin_element"); };
        e.end_element = [](void *c) { return R(c).Add("end_element"); };
        e.end_group = [](void *c, double) { return R(c).Add("end_group"); };
        e.move_to = [](void *c, double, double) { return R(c).Add("move_to"); };
        e.line_to = [](void *c, double, double) { return R(c).Add("line_to"); };
        e.close_path = [](void *c) { return R(c).Add("close_path"); };
        e.transform = [](void *c, double, double, double, double, double, double) { return R(c).Add("transform"); };
        e.set_fill_paint = [](void *c, const Paint &) { return R(c).Add("set_fill_paint"); };
        e.set_stroke_width = [](void *c, const Length &) { return R(c).Add("set_stroke_width"); };
        e.set_viewport_dimension = [](void *c, const Length &, const Length &) {
            return R(c).Add("set_viewport_dimension");
        };
        e.apply_view_box = [](void *c, const ViewBox &b, const Length &, const Length &) {
            return R(c).Add("apply_view_box " + std::to_string(int(b.Width)));
        };
        e.render_path = [](void *c) { return R(c).Add("render_path"); };
        e.render_line = [](void *c, const Length &, const Length &, const Length &, const Length &) {
            return R(c).Add("render_line");
        };
        // Width and both radii are recorded because a missing radius is filled in before the
        // callback: rx="2" alone on a rectangle 10 wide must show as "10 2 2".
        e.render_rect = [](void *c, const Length &, const Length &, const Length &w, const Length &,
                           const Length &rx, const Length &ry) {
            return R(c).Add("render_rect " + std::to_string(int(w.Value)) + " " + std::to_string(int(rx.Value)) + " " +
                            std::to_string(int(ry.Value)));
        };
        e.render_ellipse = [](void *c, const Length &, const Length &, const Length &rx, const Length &ry) {
            return R(c).Add("render_ellipse " + std::to_string(int(rx.Value)) + " " + std::to_string(int(ry.Value)));
        };
        e.render_text = [](void *c, const Length &, const Length &, const char *t) {
            return R(c).Add(std::string("render_text ") + t);
        };
        e.render_image = [](void *c, const char *h, const Length &, const Length &, const Length &, const Length &) {
            return R(c).Add(std::string("render_image ") + h);
        };
        return e;
    }
    // Returns 0 so that a callback can record and answer in one expression. 0 lets the rendering
    // go on; a callback that returns 1 ends it.
    int Add(const std::string &s) {
        Calls.push_back(s);
        return 0;
    }
    // Puts a semicolon after each call, the last one too. No calls at all give an empty string.
    std::string Joined() const {
        std::string s;
        for (const std::string &c : Calls) {
            s += c + ";";
        }
        return s;
    }
};

// Parses and renders in one go and returns the recorded calls. Render runs even when parsing
// failed, so that tests can check that a refused document draws nothing. Parsed may be null if the
// caller does not need the parse result.
std::string RenderCalls(const std::string &Text, bool *Parsed = nullptr) {
    SvgDocument d;
    const bool Ok = d.ParseBuffer(Text.data(), Text.size());
    if (Parsed != nullptr) {
        *Parsed = Ok;
    }
    Recorder r;
    d.Render(Recorder::Engine(), &r);
    return r.Joined();
}

using SvgDocumentTest = pelmtest::LogCaptureTest;

// The expected calls also show what is left out: the rectangle inside defs, the one of zero width
// and the one inside the unknown element leave no call. The root element opens a group of its own,
// so its begin_group and end_group enclose everything else. Transform and paint of the inner group
// come after its begin_group and before its children.
TEST_F(SvgDocumentTest, CallbacksComeInDocumentOrder) {
    const std::string Svg = R"S(<?xml version="1.0"?>
<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 400 200">
  <g transform="scale(2)" opacity="0.5" style="fill:red">
    <path d="M0 0 L10 0 Z" stroke-width="3"/>
    <rect width="10" height="5" rx="2"/>
  </g>
  <defs><rect width="10" height="10"/></defs>
  <circle r="4"/>
  <rect width="0" height="10"/>
  <text x="1" y="2">Hi</text>
  <image xlink:href="pic.png" xmlns:xlink="http://www.w3.org/1999/xlink" width="1" height="1"/>
  <unknown><rect width="1" height="1"/></unknown>
</svg>)S";
    EXPECT_EQ(RenderCalls(Svg), "begin_group 10;set_viewport_dimension;apply_view_box 400;"
                                "begin_group 5;transform;set_fill_paint;"
                                "begin_element;set_stroke_width;move_to;line_to;close_path;render_path;end_element;"
                                "begin_element;render_rect 10 2 2;end_element;"
                                "end_group;"
                                "begin_element;render_ellipse 4 4;end_element;"
                                "begin_element;render_text Hi;end_element;"
                                "begin_element;render_image pic.png;end_element;"
                                "end_group;");
}

// The polyline ends in a lone 7, which makes no point and is dropped, leaving a move and two
// lines. The polygon differs only by the added close_path. Without a viewBox on the root there is
// no apply_view_box call.
TEST_F(SvgDocumentTest, PolylinesAndPolygons) {
    const std::string Svg = R"S(<svg xmlns="http://www.w3.org/2000/svg">
  <polyline points="0,0 10,0 10,10 7"/><polygon points="0 0 5 5 0 5"/></svg>)S";
    EXPECT_EQ(RenderCalls(Svg), "begin_group 10;set_viewport_dimension;"
                                "begin_element;move_to;line_to;line_to;render_path;end_element;"
                                "begin_element;move_to;line_to;line_to;close_path;render_path;end_element;"
                                "end_group;");
}

// Here the infinities that the number parsing lets through are caught, in path data, in a length
// and in transforms. A refused element leaves no begin_element or begin_group behind, and a
// refused group takes its children with it. The line at the end shows that rendering goes on with
// the next sibling.
TEST_F(SvgDocumentTest, ElementWithANonFiniteNumberIsRefusedWithALogLine) {
    const std::string Svg = R"S(<svg xmlns="http://www.w3.org/2000/svg">
  <path d="M0 0 L1e400 0"/>
  <rect width="1e999" height="1"/>
  <g transform="translate(1e999)"><rect width="1" height="1"/></g>
  <rect width="1" height="1" transform="scale(1e999)"/>
  <line x2="5" y2="5"/></svg>)S";
    EXPECT_EQ(RenderCalls(Svg), "begin_group 10;set_viewport_dimension;"
                                "begin_element;render_line;end_element;end_group;");
    // One line for each refused element: path, rectangle, group and transformed rectangle. The
    // rectangle inside the refused group adds none.
    EXPECT_EQ(Lines.size(), 4u);
}

// Covers empty input, an unfinished tag, a root that is not svg, an svg root in a foreign
// namespace and text that is not XML.
TEST_F(SvgDocumentTest, BadDocumentsAreRefused) {
    for (const char *Bad : {"", "<svg", "<html xmlns=\"http://www.w3.org/1999/xhtml\"/>",
                            "<svg xmlns=\"urn:other\"/>", "not xml at all"}) {
        // Starts as true, so the check below passes only if the parse result was really written as
        // false.
        bool Parsed = true;
        EXPECT_EQ(RenderCalls(Bad, &Parsed), "") << Bad;
        EXPECT_FALSE(Parsed) << Bad;
    }
    EXPECT_FALSE(Lines.empty());
}

// Carries the input into the step run below and the result back out, since that step takes a
// single pointer.
struct FifoLoad {
    std::string Svg;
    std::string Calls;
};

// Each target is named in three ways: as the external DTD, as a general entity used in the text,
// and as a parameter entity used in the DTD. Opening a FIFO for reading blocks until a writer
// comes, so a parser that opened it would hang, while one that read the plain file would show its
// contents in the text.
TEST_F(SvgDocumentTest, NothingOutsideTheFileIsRead) {
    pelmtest::TempDir Dir;
    const std::string Secret = Dir.File("secret.txt");
    ASSERT_TRUE(pelmtest::WriteFile(Secret, "SECRET"));
    const std::string Fifo = Dir.File("fifo");
    ASSERT_TRUE(pelmtest::MakeFifo(Fifo));
    for (const std::string &Target : {Secret, Fifo, std::string("http://127.0.0.1:9/x.dtd")}) {
        const std::string Svg = "<?xml version=\"1.0\"?>\n"
                                "<!DOCTYPE svg SYSTEM \"" + Target + "\" [\n"
                                "<!ENTITY ext SYSTEM \"" + Target + "\">\n"
                                "<!ENTITY % pe SYSTEM \"" + Target + "\"> %pe;\n"
                                "]>\n"
                                "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>[&ext;]</text></svg>";
        FifoLoad l{Svg, ""};
        const bool Finished = pelmtest::FinishesWithoutAWriter(
            Fifo, [](void *a) {
                FifoLoad &f = *static_cast<FifoLoad *>(a);
                f.Calls = RenderCalls(f.Svg);
            },
            &l);
        EXPECT_TRUE(Finished) << Target;
        // The text element must still be drawn. Without this check, a document that failed to load
        // would pass the next one for the wrong reason.
        EXPECT_NE(l.Calls.find("render_text ["), std::string::npos) << Target;
        EXPECT_EQ(l.Calls.find("SECRET"), std::string::npos) << Target;
    }
}

// Depth counts the g elements only; the root and the rectangle come on top. The full call string
// would be long, so only the presence of render_rect is compared.
TEST_F(SvgDocumentTest, DeepNestingFinishesQuickly) {
    for (int Depth : {200, 300, 100000}) {
        std::string Svg = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
        for (int i = 0; i < Depth; i++) {
            Svg += "<g>";
        }
        Svg += "<rect width=\"1\" height=\"1\"/>";
        for (int i = 0; i < Depth; i++) {
            Svg += "</g>";
        }
        Svg += "</svg>";
        const std::string Calls = RenderCalls(Svg);
        // Within the parser's depth the rectangle is reached; beyond it the file is refused.
        EXPECT_EQ(Calls.find("render_rect") != std::string::npos, Depth == 200) << Depth;
    }
}

// Only render_rect is set; the other callbacks stay at their defaults. It returns 1 on the first
// rectangle, so Render must report false and the second rectangle must not be reached, leaving
// Count at 1.
TEST_F(SvgDocumentTest, StoppingCallbackEndsTheRendering) {
    SvgDocument d;
    const std::string Svg = R"S(<svg xmlns="http://www.w3.org/2000/svg"><rect width="1" height="1"/>
        <rect width="2" height="1"/></svg>)S";
    ASSERT_TRUE(d.ParseBuffer(Svg.data(), Svg.size()));
    RenderEngine e;
    int Count = 0;
    e.render_rect = [](void *c, const Length &, const Length &, const Length &, const Length &, const Length &,
                       const Length &) {
        ++*static_cast<int *>(c);
        return 1;
    };
    EXPECT_FALSE(d.Render(e, &Count));
    EXPECT_EQ(Count, 1);
    Length w, h;
    // The root has no width, so the size falls back to 100 percent.
    d.GetSize(&w, &h);
    EXPECT_EQ(w.Unit, LengthUnit::Percent);
    EXPECT_EQ(w.Value, 100);
}

} // namespace
