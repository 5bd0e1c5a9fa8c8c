// Selection outlines from SVG files: the render callbacks that turn the shapes of an SVG
// document into polylines, and ParseSvg, which hands them out as closed contours of selection
// points fitted into a screen rectangle.
//
// Safe on untrusted files: the SVG layer reads nothing outside the file, and an element whose
// points are not finite (or too large for the selection's floats) is dropped with a log line.
// Runs on the calling thread; a RenderEngineState belongs to one parse.
#pragma once

#include "app/core/DynArray.h"
#include "app/pens/OneSelPoint.h"
#include "app/render/Rct.h"
#include "platform/svg/SvgDocument.h"

#include <string>
#include <vector>

struct sPoint {
    double x, y;
};

// One polyline. The SVG callbacks set and clear the closed flag; the EPS reader uses both.
struct Path {
    std::vector<sPoint> Points;
    bool Closed = false;
    bool Curve = false;

    bool IsClosed() const { return Closed; }
    void SetClose() { Closed = true; }
    void ResetClose() { Closed = false; }
    bool IsCurve() const { return Curve; }
    void SetCurve() { Curve = true; }
    void SetLine() { Curve = false; }
};

// The paths of one SVG element.
struct Element {
    std::vector<Path> Paths;
};

// (x, y) -> (a x + c y + e, b x + d y + f)
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

struct RenderEngineState {
    RenderEngineState(double Tolerance, double PixelsPerInch);

    std::vector<Element> Elements; // finished elements in document order
    double Tolerance;              // flattening tolerance
    double PixelsPerInch;          // resolution of absolute units
    sPoint CurrentPoint = {0, 0};  // untransformed
    double GroupOpacity = 1;
    int GroupDepth = 0;
    std::string FontFamily;
    Path CurrentPath;                // transformed points of the polyline being built
    std::vector<Path> ElementPaths;  // finished paths of the current element

    // Stored by the setters; only the font size plays a part (em and ex lengths).
    svg::Color Color;
    double FillOpacity = 1;
    svg::Paint FillPaint;
    svg::FillRule FillRule = svg::FillRule::NonZero;
    double FontSize = 0;
    svg::FontStyle FontStyle = svg::FontStyle::Normal;
    unsigned FontWeight = 400;
    double Opacity = 1;
    std::vector<double> StrokeDashArray;
    svg::Length StrokeDashOffset;
    svg::LineCap StrokeLineCap = svg::LineCap::Butt;
    svg::LineJoin StrokeLineJoin = svg::LineJoin::Miter;
    double StrokeMiterLimit = 4;
    double StrokeOpacity = 1;
    svg::Paint StrokePaint;
    svg::Length StrokeWidth;
    svg::TextAnchor TextAnchor = svg::TextAnchor::Start;

    svg::Length ViewportWidth, ViewportHeight;
    svg::ViewBox ViewBox{0, 0, 0, 0, 0, false}; // last view box applied
    std::vector<Transform> TransformStack;     // identity at the bottom
    Transform CurrentTransform;
};

// A length in user units at the state's resolution, font size and view box.
double lengthInUserUnits(const RenderEngineState &State, const svg::Length &Value);

// The render callbacks; Closure is a RenderEngineState. Each answers 0.
int kes_begin_group(void *Closure, double Opacity);
int kes_begin_element(void *Closure);
int kes_end_element(void *Closure);
int kes_end_group(void *Closure, double Opacity);
int kes_move_to(void *Closure, double X, double Y);
int kes_line_to(void *Closure, double X, double Y);
int kes_curve_to(void *Closure, double X1, double Y1, double X2, double Y2, double X3, double Y3);
int kes_quadratic_curve_to(void *Closure, double X1, double Y1, double X2, double Y2);
int kes_arc_to(void *Closure, double Rx, double Ry, double XAxisRotation, int LargeArcFlag, int SweepFlag,
               double X, double Y);
int kes_close_path(void *Closure);
int kes_set_color(void *Closure, const svg::Color &Value);
int kes_set_fill_opacity(void *Closure, double Value);
int kes_set_fill_paint(void *Closure, const svg::Paint &Value);
int kes_set_fill_rule(void *Closure, svg::FillRule Value);
int kes_set_font_family(void *Closure, const char *Value);
int kes_set_font_size(void *Closure, double Value);
int kes_set_font_style(void *Closure, svg::FontStyle Value);
int kes_set_font_weight(void *Closure, unsigned Value);
int kes_set_opacity(void *Closure, double Value);
int kes_set_stroke_dash_array(void *Closure, const double *Values, int Count);
int kes_set_stroke_dash_offset(void *Closure, const svg::Length &Value);
int kes_set_stroke_line_cap(void *Closure, svg::LineCap Value);
int kes_set_stroke_line_join(void *Closure, svg::LineJoin Value);
int kes_set_stroke_miter_limit(void *Closure, double Value);
int kes_set_stroke_opacity(void *Closure, double Value);
int kes_set_stroke_paint(void *Closure, const svg::Paint &Value);
int kes_set_stroke_width(void *Closure, const svg::Length &Value);
int kes_set_text_anchor(void *Closure, svg::TextAnchor Value);
int kes_transform(void *Closure, double A, double B, double C, double D, double E, double F);
int kes_apply_view_box(void *Closure, const svg::ViewBox &Box, const svg::Length &Width, const svg::Length &Height);
int kes_set_viewport_dimension(void *Closure, const svg::Length &Width, const svg::Length &Height);
int kes_render_line(void *Closure, const svg::Length &X1, const svg::Length &Y1, const svg::Length &X2,
                    const svg::Length &Y2);
int kes_render_path(void *Closure);
int kes_render_ellipse(void *Closure, const svg::Length &Cx, const svg::Length &Cy, const svg::Length &Rx,
                       const svg::Length &Ry);
int kes_render_rect(void *Closure, const svg::Length &X, const svg::Length &Y, const svg::Length &Width,
                    const svg::Length &Height, const svg::Length &Rx, const svg::Length &Ry);
int kes_render_text(void *Closure, const svg::Length &X, const svg::Length &Y, const char *Utf8);
int kes_render_image(void *Closure, const char *Href, const svg::Length &X, const svg::Length &Y,
                     const svg::Length &Width, const svg::Length &Height);

// The table of all kes_* callbacks.
const svg::RenderEngine &SvgRenderEngine();

// Renders an SVG text held in memory into State. False, with a log line, when it is no SVG.
bool RenderSvgBuffer(const void *Data, size_t Size, RenderEngineState &State);

// Appends every path of State as a closed contour: its points with the sharp flag, then its
// first point again flagged as the contour's last.
void AppendSvgContours(const RenderEngineState &State, DynArray<OneSelPoint, 15> &Out);

// Scales the points of Out uniformly and centres them in Target when their bounding box has a
// positive width and height; otherwise leaves them as they are. No axis is flipped.
void FitSelPoints(DynArray<OneSelPoint, 15> &Out, const Rct &Target);

// Reads the SVG file at PathName through the file hub and appends its outlines to Out, fitted
// into Target. False, with a log line, when the file cannot be read or is no SVG; Out is then
// unchanged.
bool ParseSvg(const char *PathName, DynArray<OneSelPoint, 15> &Out, const Rct &Target);
