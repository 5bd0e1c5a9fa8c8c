// SvgDocument: reads the shapes of an SVG file and drives a table of render callbacks with
// them, so that the program turns SVG geometry into its own outlines.
//
// Read: the elements svg, g, path (every path command, absolute and relative, smooth curves
// and arcs), rect, circle, ellipse, line, polyline, polygon, text and image; transform lists,
// viewBox, lengths with their units, the style attribute and the presentation attributes.
// Other elements are skipped with everything inside them.
//
// Safe on untrusted input: the XML is parsed from memory with network access off and with
// neither entity substitution nor DTD loading, so nothing outside the given bytes is read;
// images are named to the callbacks, never opened. An element holding a number that is not
// finite is refused with a log line. Not synchronised: one document per thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace svg {

enum class LengthUnit { Px, Pt, Pc, Cm, Mm, In, Em, Ex, Percent };
// Which view-box side a percentage refers to.
enum class LengthOrientation { Horizontal, Vertical, Other };

struct Length {
    double Value = 0;
    LengthUnit Unit = LengthUnit::Px; // a bare number is in user units, as px
    LengthOrientation Orientation = LengthOrientation::Other;
};

struct Color {
    uint32_t Rgb = 0; // 0xRRGGBB
    bool IsCurrentColor = false;
};

struct Paint {
    enum Kind { None, SolidColor, Server }; // Server: a url(#id) reference, not followed
    Kind Type = None;
    Color Solid;
};

// preserveAspectRatio: Align is 0 for "none", else 1..9 for xMinYMin..xMaxYMax in reading order.
struct ViewBox {
    double X = 0, Y = 0, Width = 0, Height = 0;
    int Align = 5; // xMidYMid
    bool Slice = false;
};

enum class FillRule { NonZero, EvenOdd };
enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class FontStyle { Normal, Italic, Oblique };
enum class TextAnchor { Start, Middle, End };

// The callbacks, each given the closure handed to Render. Coordinates of the path calls are
// absolute user units (relative and smooth commands are resolved here; H and V become lines).
// A null entry is skipped. A callback answering non-zero stops the rendering.
//
// Order of calls: begin_group / begin_element, transform (the element's whole list as one
// matrix), the setters, the path calls, the render_* call, end_element / end_group. The root
// svg element is a group that also reports set_viewport_dimension and apply_view_box.
struct RenderEngine {
    int (*begin_group)(void *Closure, double Opacity) = nullptr;
    int (*begin_element)(void *Closure) = nullptr;
    int (*end_element)(void *Closure) = nullptr;
    int (*end_group)(void *Closure, double Opacity) = nullptr;

    int (*move_to)(void *Closure, double X, double Y) = nullptr;
    int (*line_to)(void *Closure, double X, double Y) = nullptr;
    int (*curve_to)(void *Closure, double X1, double Y1, double X2, double Y2, double X3, double Y3) = nullptr;
    int (*quadratic_curve_to)(void *Closure, double X1, double Y1, double X2, double Y2) = nullptr;
    int (*arc_to)(void *Closure, double Rx, double Ry, double XAxisRotation, int LargeArcFlag, int SweepFlag,
                  double X, double Y) = nullptr;
    int (*close_path)(void *Closure) = nullptr;

    int (*set_color)(void *Closure, const Color &Value) = nullptr;
    int (*set_fill_opacity)(void *Closure, double Value) = nullptr;
    int (*set_fill_paint)(void *Closure, const Paint &Value) = nullptr;
    int (*set_fill_rule)(void *Closure, FillRule Value) = nullptr;
    int (*set_font_family)(void *Closure, const char *Value) = nullptr;
    int (*set_font_size)(void *Closure, double Value) = nullptr; // the number as written
    int (*set_font_style)(void *Closure, FontStyle Value) = nullptr;
    int (*set_font_weight)(void *Closure, unsigned Value) = nullptr;
    int (*set_opacity)(void *Closure, double Value) = nullptr;
    int (*set_stroke_dash_array)(void *Closure, const double *Values, int Count) = nullptr;
    int (*set_stroke_dash_offset)(void *Closure, const Length &Value) = nullptr;
    int (*set_stroke_line_cap)(void *Closure, LineCap Value) = nullptr;
    int (*set_stroke_line_join)(void *Closure, LineJoin Value) = nullptr;
    int (*set_stroke_miter_limit)(void *Closure, double Value) = nullptr;
    int (*set_stroke_opacity)(void *Closure, double Value) = nullptr;
    int (*set_stroke_paint)(void *Closure, const Paint &Value) = nullptr;
    int (*set_stroke_width)(void *Closure, const Length &Value) = nullptr;
    int (*set_text_anchor)(void *Closure, TextAnchor Value) = nullptr;

    // (x, y) -> (a x + c y + e, b x + d y + f)
    int (*transform)(void *Closure, double A, double B, double C, double D, double E, double F) = nullptr;
    int (*apply_view_box)(void *Closure, const ViewBox &Box, const Length &Width, const Length &Height) = nullptr;
    int (*set_viewport_dimension)(void *Closure, const Length &Width, const Length &Height) = nullptr;

    int (*render_line)(void *Closure, const Length &X1, const Length &Y1, const Length &X2, const Length &Y2) = nullptr;
    int (*render_path)(void *Closure) = nullptr;
    int (*render_ellipse)(void *Closure, const Length &Cx, const Length &Cy, const Length &Rx,
                          const Length &Ry) = nullptr;
    int (*render_rect)(void *Closure, const Length &X, const Length &Y, const Length &Width, const Length &Height,
                       const Length &Rx, const Length &Ry) = nullptr;
    int (*render_text)(void *Closure, const Length &X, const Length &Y, const char *Utf8) = nullptr;
    int (*render_image)(void *Closure, const char *Href, const Length &X, const Length &Y, const Length &Width,
                        const Length &Height) = nullptr;
};

class SvgDocument {
public:
    SvgDocument() = default;
    ~SvgDocument();
    SvgDocument(const SvgDocument &) = delete;
    SvgDocument &operator=(const SvgDocument &) = delete;

    // Parses Size bytes of SVG text (copied; Data may go afterwards). False, with one log line,
    // when the bytes are no well-formed XML or the root element is not svg; the document is
    // then empty.
    bool ParseBuffer(const void *Data, size_t Size);
    // The root element's width and height (100% when absent); zero lengths before parsing.
    void GetSize(Length *Width, Length *Height) const;
    // Drives the callbacks over the whole document. False when a callback answered non-zero
    // (rendering stopped there) or nothing is parsed.
    bool Render(const RenderEngine &Engine, void *Closure) const;

private:
    void *m_Doc = nullptr; // the parsed XML tree
};

} // namespace svg
