/*
 * Flattens the shapes of an SVG document into polylines and hands them out as selection contours.
 * ParseSvg drives the work: the SVG layer parses the file and calls the kes_ functions with a
 * RenderEngineState as closure, then the finished elements are appended to the output and scaled
 * into the target. Shapes, curves and arcs all come down to kes_move_to and kes_line_to, which
 * store transformed points. Begin and end calls must come in pairs, because each begin saves the
 * transform that its end restores. An element's paths count as finished only once kes_end_element
 * has accepted them.
 */
#include "app/svg/svgstuff.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"

#include <cfloat>
#include <cmath>

namespace {

// 4/3 * (sqrt(2) - 1): how far, as a fraction of the radius, the control points lie from the ends
// of a cubic curve that follows a quarter circle.
constexpr double Kappa = 0.5522847498;
// Beyond this a curve gains nothing visible and costs memory without bound.
constexpr int MaxCurveSegments = 1024;

// The closure has to be the RenderEngineState pointer that was given to Render.
RenderEngineState &S(void *Closure) { return *static_cast<RenderEngineState *>(Closure); }

sPoint Apply(const Transform &t, double x, double y) { return {t.a * x + t.c * y + t.e, t.b * x + t.d * y + t.f}; }

// The closed flag is cleared with the points.
void ResetCurrentPath(RenderEngineState &s) {
    s.CurrentPath.Points.clear();
    s.CurrentPath.ResetClose();
}

void PopTransform(RenderEngineState &s) {
    // The stack can run empty if ends outnumber begins; the current transform then stays as it is.
    if (!s.TransformStack.empty()) {
        s.CurrentTransform = s.TransformStack.back();
        s.TransformStack.pop_back();
    }
}

// Points that the selection's floats can hold.
bool Representable(const Element &e) {
    for (const Path &p : e.Paths) {
        for (const sPoint &q : p.Points) {
            // Written as a negated <= so that a NaN, for which the comparison is false, is
            // rejected together with infinities and values beyond the float range.
            if (!(std::fabs(q.x) <= FLT_MAX) || !(std::fabs(q.y) <= FLT_MAX)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

RenderEngineState::RenderEngineState(double Tolerance_, double PixelsPerInch_)
    : Tolerance(Tolerance_), PixelsPerInch(PixelsPerInch_) {
    // The identity gives kes_transform a base to multiply onto before any group or element has
    // begun.
    TransformStack.push_back(Transform());
}

// At 100 pixels per inch, 1 in, 25.4 mm, 72 pt and 6 pc each come to 100 units. Percentages refer
// to the last view box, so they give 0 until one has been applied. Units without a case pass
// through unscaled.
double lengthInUserUnits(const RenderEngineState &s, const svg::Length &l) {
    using svg::LengthUnit;
    switch (l.Unit) {
    case LengthUnit::In:
        return l.Value * s.PixelsPerInch;
    case LengthUnit::Cm:
        return l.Value * s.PixelsPerInch / 2.54;
    case LengthUnit::Mm:
        return l.Value * s.PixelsPerInch / 25.4;
    case LengthUnit::Pt:
        return l.Value * s.PixelsPerInch / 72;
    case LengthUnit::Pc:
        return l.Value * s.PixelsPerInch / 6;
    case LengthUnit::Em:
        return l.Value * s.FontSize / 72;
    case LengthUnit::Ex:
        return l.Value * s.FontSize / 72 * 0.45;
    case LengthUnit::Percent:
        switch (l.Orientation) {
        case svg::LengthOrientation::Horizontal:
            return l.Value / 100 * s.ViewBox.Width;
        case svg::LengthOrientation::Vertical:
            return l.Value / 100 * s.ViewBox.Height;
        default:
            // A length that is neither horizontal nor vertical refers to the diagonal over
            // sqrt(2): 10% of a 30 x 40 box is 0.1 * 50 / 1.414, about 3.54.
            return l.Value / 100 *
                   (std::sqrt(s.ViewBox.Width * s.ViewBox.Width + s.ViewBox.Height * s.ViewBox.Height) /
                    std::sqrt(2.0));
        }
    default:
        return l.Value;
    }
}

int kes_begin_group(void *Closure, double Opacity) {
    RenderEngineState &s = S(Closure);
    s.GroupOpacity = Opacity;
    // Saved so that a transform set inside the group ends with it.
    s.TransformStack.push_back(s.CurrentTransform);
    s.GroupDepth++;
    return 0;
}

int kes_begin_element(void *Closure) {
    RenderEngineState &s = S(Closure);
    // Points gathered before the element began are dropped, so it starts without paths.
    ResetCurrentPath(s);
    s.ElementPaths.clear();
    s.TransformStack.push_back(s.CurrentTransform);
    return 0;
}

int kes_end_element(void *Closure) {
    RenderEngineState &s = S(Closure);
    // A path that was never closed is still in CurrentPath and has to join the others before the
    // element is checked.
    if (!s.CurrentPath.Points.empty()) {
        s.ElementPaths.push_back(s.CurrentPath);
    }
    if (!s.ElementPaths.empty()) {
        Element e;
        e.Paths.swap(s.ElementPaths);
        // One point out of range rejects the whole element, while the elements before and after it
        // are kept.
        if (Representable(e)) {
            s.Elements.push_back(std::move(e));
        } else {
            comms::CoreWarning("SVG: an element whose points are not finite is skipped");
        }
        s.ElementPaths.clear();
    }
    // Nothing of the element carries over into the next one.
    ResetCurrentPath(s);
    PopTransform(s);
    return 0;
}

int kes_end_group(void *Closure, double Opacity) {
    RenderEngineState &s = S(Closure);
    s.GroupOpacity = Opacity;
    PopTransform(s);
    s.GroupDepth--;
    return 0;
}

int kes_move_to(void *Closure, double X, double Y) {
    RenderEngineState &s = S(Closure);
    // A move starts a new polyline, and the unfinished one is kept as a path of its own. A shape
    // with a hole therefore yields several paths in one element.
    if (!s.CurrentPath.Points.empty()) {
        s.ElementPaths.push_back(s.CurrentPath);
        ResetCurrentPath(s);
    }
    s.CurrentPath.Points.push_back(Apply(s.CurrentTransform, X, Y));
    // Kept in user coordinates because curves and arcs are computed before the transform; a
    // transformed point here would be transformed a second time.
    s.CurrentPoint = {X, Y};
    return 0;
}

int kes_line_to(void *Closure, double X, double Y) {
    RenderEngineState &s = S(Closure);
    s.CurrentPath.Points.push_back(Apply(s.CurrentTransform, X, Y));
    s.CurrentPoint = {X, Y};
    return 0;
}

int kes_curve_to(void *Closure, double X1, double Y1, double X2, double Y2, double X3, double Y3) {
    RenderEngineState &s = S(Closure);
    // Copied first, since each kes_line_to below moves CurrentPoint.
    const double X0 = s.CurrentPoint.x, Y0 = s.CurrentPoint.y;
    // Second differences truncated toward zero, kept in doubles: huge coordinates must not
    // overflow an integer.
    const double D1 = std::fabs(std::trunc(X0 - 2 * X1 + X2)) + std::fabs(std::trunc(Y0 - 2 * Y1 + Y2));
    const double D2 = std::fabs(std::trunc(X1 - 2 * X2 + X3)) + std::fabs(std::trunc(Y1 - 2 * Y2 + Y3));
    const double D = std::max(D1, D2);
    // 2^n + 2 segments, 3 at least.
    int Segments = 3;
    // With a tolerance of 0.5 and D = 100 this is ln 150, about 5.01. Divided by ln 2 that is
    // 7.23, which rounds up to 8 and halves to n = 4, giving 18 segments. A D of 0, or one small
    // enough to make l negative, keeps the 3 segments.
    const double l = D > 0 ? std::log(D / s.Tolerance * 0.75) : 0;
    if (l > 0) {
        const double n = std::trunc(std::ceil(l / std::log(2.0)) * 0.5);
        // Testing n before the shift keeps 1 << n within an int; an infinite n takes the capped
        // branch too.
        Segments = n >= 10 ? MaxCurveSegments : std::min((1 << int(n)) + 2, MaxCurveSegments);
    }
    // t = k / Segments rather than a running sum, so the last point lands on the end.
    for (int k = 1; k <= Segments; k++) {
        const double t = double(k) / Segments, u = 1 - t;
        const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
        kes_line_to(Closure, b0 * X0 + b1 * X1 + b2 * X2 + b3 * X3, b0 * Y0 + b1 * Y1 + b2 * Y2 + b3 * Y3);
    }
    return 0;
}

int kes_quadratic_curve_to(void *Closure, double X1, double Y1, double X2, double Y2) {
    const sPoint P0 = S(Closure).CurrentPoint;
    // Raises the quadratic to the cubic with the same shape: each inner control point lies two
    // thirds of the way from an end to the quadratic's control point. From (0, 0) with control (3,
    // 6) to (6, 0), they are (2, 4) and (4, 4).
    return kes_curve_to(Closure, (P0.x + 2 * X1) / 3, (P0.y + 2 * Y1) / 3, (X2 + 2 * X1) / 3, (Y2 + 2 * Y1) / 3, X2,
                        Y2);
}

int kes_arc_to(void *Closure, double Rx, double Ry, double XAxisRotation, int LargeArcFlag, int SweepFlag, double X,
               double Y) {
    RenderEngineState &s = S(Closure);
    // An ellipse with a zero radius has no arc, and the divisions by the radii below need both to
    // be nonzero, so a straight line takes its place.
    if (Rx == 0 || Ry == 0) {
        return kes_line_to(Closure, X, Y);
    }
    const sPoint P0 = s.CurrentPoint;
    // With both ends equal, dx and dy would be 0 and the centre could not be determined, so
    // nothing is drawn.
    if (X == P0.x && Y == P0.y) {
        return 0;
    }
    // Whole turns are removed first, then degrees become radians.
    const double Phi = (XAxisRotation - 360 * std::trunc(XAxisRotation / 360)) * 3.1415926535 / 180;
    const double cs = std::cos(Phi), sn = std::sin(Phi);
    // Into the frame rotated by -phi.
    auto Unrotate = [&](double x, double y) { return sPoint{cs * x + sn * y, -sn * x + cs * y}; };
    const sPoint M = Unrotate((P0.x + X) / 2, (P0.y + Y) / 2);
    const sPoint Q = Unrotate(P0.x, P0.y);
    const sPoint P1 = Unrotate(X, Y);
    const double dx = M.x - Q.x, dy = M.y - Q.y;
    double rx = std::fabs(Rx), ry = std::fabs(Ry);
    // L above 1 means the ellipse is too small to reach both ends. Growing both radii by L makes
    // it just fit, with its centre at the midpoint M.
    const double L = std::sqrt((dx / rx) * (dx / rx) + (dy / ry) * (dy / ry));
    if (L > 1) {
        rx *= L;
        ry *= L;
    }
    const double O = dy * dy * rx * rx, U = dx * dx * ry * ry, W = rx * rx * ry * ry - O - U;
    // After the radii have been grown W should be 0 but may round to slightly below it; the
    // absolute value keeps the square root real.
    const double sq = std::sqrt(std::fabs(W) / (O + U));
    // Two ellipses pass through both ends, and the flags choose the centre. From (0, 0) to (12, 0)
    // with radii of 10, dx = 6 and sq = sqrt(6400 / 3600) = 4/3, so the centre is (6, 8) when the
    // flags differ and (6, -8) when they agree.
    const sPoint Off = (LargeArcFlag != 0) != (SweepFlag != 0) ? sPoint{-sq * dy * rx / ry, sq * ry * dx / rx}
                                                               : sPoint{sq * dy * rx / ry, -sq * ry * dx / rx};
    const sPoint Cr = {M.x + Off.x, M.y + Off.y};
    // Turns the centre back by phi into user coordinates.
    const sPoint C = {cs * Cr.x - sn * Cr.y, sn * Cr.x + cs * Cr.y};
    // Parametric angles: the points measured in units of the radii.
    double a0 = std::atan2((Q.y - Cr.y) / ry, (Q.x - Cr.x) / rx);
    double a1 = std::atan2((P1.y - Cr.y) / ry, (P1.x - Cr.x) / rx);
    double Step;
    // A set sweep flag walks with growing angles, a clear one with falling angles. Adding a full
    // turn to the end that lies on the wrong side makes the 40 steps run that way: from 3 to -3
    // with the flag set, a1 becomes about 3.28.
    if (SweepFlag != 0) {
        if (a1 < a0) {
            a1 += 6.283185307;
        }
        Step = (a1 - a0) / 40;
    } else {
        if (a0 < a1) {
            a0 += 6.283185307;
        }
        Step = (a0 - a1) / -40;
    }
    // At most the 41 points of the walk, even when the step is too small to move t.
    double t = a0;
    for (int k = 0; k <= 40 && (SweepFlag != 0 ? t <= a1 : t >= a1); k++, t += Step) {
        kes_line_to(Closure, cs * rx * std::cos(t) - sn * ry * std::sin(t) + C.x,
                    sn * rx * std::cos(t) + cs * ry * std::sin(t) + C.y);
    }
    // Rounding may stop the walk short of the end, so the exact end point is added and becomes
    // CurrentPoint for the next command.
    return kes_line_to(Closure, X, Y);
}

// Moves the polyline to ElementPaths at once, so kes_end_element finds no points left to add a
// second time.
int kes_close_path(void *Closure) {
    RenderEngineState &s = S(Closure);
    s.CurrentPath.SetClose();
    s.ElementPaths.push_back(s.CurrentPath);
    s.CurrentPath.Points.clear();
    return 0;
}

int kes_set_color(void *Closure, const svg::Color &Value) {
    S(Closure).Color = Value;
    return 0;
}
int kes_set_fill_opacity(void *Closure, double Value) {
    S(Closure).FillOpacity = Value;
    return 0;
}
int kes_set_fill_paint(void *Closure, const svg::Paint &Value) {
    S(Closure).FillPaint = Value;
    return 0;
}
int kes_set_fill_rule(void *Closure, svg::FillRule Value) {
    S(Closure).FillRule = Value;
    return 0;
}
int kes_set_font_family(void *Closure, const char *Value) {
    // A std::string must not be assigned a null pointer, so null becomes an empty name.
    S(Closure).FontFamily = Value != nullptr ? Value : "";
    return 0;
}
int kes_set_font_size(void *Closure, double Value) {
    S(Closure).FontSize = Value;
    return 0;
}
int kes_set_font_style(void *Closure, svg::FontStyle Value) {
    S(Closure).FontStyle = Value;
    return 0;
}
int kes_set_font_weight(void *Closure, unsigned Value) {
    S(Closure).FontWeight = Value;
    return 0;
}
int kes_set_opacity(void *Closure, double Value) {
    S(Closure).Opacity = Value;
    return 0;
}
int kes_set_stroke_dash_array(void *Closure, const double *Values, int Count) {
    for (int i = 0; i < Count; i++) {
        S(Closure).StrokeDashArray.push_back(Values[i]);
    }
    return 0;
}
int kes_set_stroke_dash_offset(void *Closure, const svg::Length &Value) {
    S(Closure).StrokeDashOffset = Value;
    return 0;
}
int kes_set_stroke_line_cap(void *Closure, svg::LineCap Value) {
    S(Closure).StrokeLineCap = Value;
    return 0;
}
int kes_set_stroke_line_join(void *Closure, svg::LineJoin Value) {
    S(Closure).StrokeLineJoin = Value;
    return 0;
}
int kes_set_stroke_miter_limit(void *Closure, double Value) {
    S(Closure).StrokeMiterLimit = Value;
    return 0;
}
int kes_set_stroke_opacity(void *Closure, double Value) {
    S(Closure).StrokeOpacity = Value;
    return 0;
}
int kes_set_stroke_paint(void *Closure, const svg::Paint &Value) {
    S(Closure).StrokePaint = Value;
    return 0;
}
int kes_set_stroke_width(void *Closure, const svg::Length &Value) {
    S(Closure).StrokeWidth = Value;
    return 0;
}
int kes_set_text_anchor(void *Closure, svg::TextAnchor Value) {
    S(Closure).TextAnchor = Value;
    return 0;
}

int kes_transform(void *Closure, double A, double B, double C, double D, double E, double F) {
    RenderEngineState &s = S(Closure);
    // The base is the transform saved by the enclosing begin call, not CurrentTransform, so a
    // second call within the same element replaces the first. The product applies the new matrix
    // to a point first and the base after it.
    const Transform &P = s.TransformStack.empty() ? Transform() : s.TransformStack.back();
    Transform r;
    r.a = P.a * A + P.c * B;
    r.b = P.b * A + P.d * B;
    r.c = P.a * C + P.c * D;
    r.d = P.b * C + P.d * D;
    r.e = P.a * E + P.c * F + P.e;
    r.f = P.b * E + P.d * F + P.f;
    s.CurrentTransform = r;
    return 0;
}

int kes_apply_view_box(void *Closure, const svg::ViewBox &Box, const svg::Length &, const svg::Length &) {
    // The box serves only as the reference for percentages. No scale enters CurrentTransform, as
    // FitSelPoints sizes the finished outline.
    S(Closure).ViewBox = Box;
    return 0;
}

int kes_set_viewport_dimension(void *Closure, const svg::Length &Width, const svg::Length &Height) {
    S(Closure).ViewportWidth = Width;
    S(Closure).ViewportHeight = Height;
    return 0;
}

int kes_render_line(void *Closure, const svg::Length &X1, const svg::Length &Y1, const svg::Length &X2,
                    const svg::Length &Y2) {
    const RenderEngineState &s = S(Closure);
    // Leaves an open path of two points, which kes_end_element collects.
    kes_move_to(Closure, lengthInUserUnits(s, X1), lengthInUserUnits(s, Y1));
    return kes_line_to(Closure, lengthInUserUnits(s, X2), lengthInUserUnits(s, Y2));
}

// Nothing is left to do, as the path's points have already arrived through the move, line, curve,
// arc and close callbacks.
int kes_render_path(void *) { return 0; }

int kes_render_ellipse(void *Closure, const svg::Length &Cx, const svg::Length &Cy, const svg::Length &Rx,
                       const svg::Length &Ry) {
    const RenderEngineState &s = S(Closure);
    const double cx = lengthInUserUnits(s, Cx), cy = lengthInUserUnits(s, Cy);
    const double rx = lengthInUserUnits(s, Rx), ry = lengthInUserUnits(s, Ry);
    const double k = Kappa;
    // Four quarter curves run from the leftmost point through the top, right and bottom and back.
    // For a circle of radius 10 around the origin at tolerance 0.5, D is 5 for each quarter, which
    // gives 4 segments each and 16 in all.
    kes_move_to(Closure, cx - rx, cy);
    kes_curve_to(Closure, cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
    kes_curve_to(Closure, cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
    kes_curve_to(Closure, cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
    kes_curve_to(Closure, cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
    return kes_close_path(Closure);
}

int kes_render_rect(void *Closure, const svg::Length &X, const svg::Length &Y, const svg::Length &Width,
                    const svg::Length &Height, const svg::Length &Rx, const svg::Length &Ry) {
    const RenderEngineState &s = S(Closure);
    const double x = lengthInUserUnits(s, X), y = lengthInUserUnits(s, Y);
    const double right = x + lengthInUserUnits(s, Width), bottom = y + lengthInUserUnits(s, Height);
    const double rx = lengthInUserUnits(s, Rx), ry = lengthInUserUnits(s, Ry);
    const double k = Kappa;
    // Corners are rounded only when both radii are nonzero. The outline then starts after the top
    // left corner and alternates edges with quarter curves, the last of which returns to the
    // start.
    if (rx != 0 && ry != 0) {
        kes_move_to(Closure, x + rx, y);
        kes_line_to(Closure, right - rx, y);
        kes_curve_to(Closure, right - rx + k * rx, y, right, y + ry - k * ry, right, y + ry);
        kes_line_to(Closure, right, bottom - ry);
        kes_curve_to(Closure, right, bottom - ry + k * ry, right - rx + k * rx, bottom, right - rx, bottom);
        kes_line_to(Closure, x + rx, bottom);
        kes_curve_to(Closure, x + rx - k * rx, bottom, x, bottom - ry + k * ry, x, bottom - ry);
        kes_line_to(Closure, x, y + ry);
        kes_curve_to(Closure, x, y + ry - k * ry, x + rx - k * rx, y, x + rx, y);
    } else {
        kes_move_to(Closure, x, y);
        kes_line_to(Closure, right, y);
        kes_line_to(Closure, right, bottom);
        kes_line_to(Closure, x, bottom);
    }
    return kes_close_path(Closure);
}

// Text gives no outline, and neither do images.
int kes_render_text(void *, const svg::Length &, const svg::Length &, const char *) { return 0; }

int kes_render_image(void *, const char *, const svg::Length &, const svg::Length &, const svg::Length &,
                     const svg::Length &) {
    return 0;
}

const svg::RenderEngine &SvgRenderEngine() {
    // Built once, on the first call, and shared by later ones; the table holds only function
    // pointers, while the state of a parse travels in the closure.
    static const svg::RenderEngine Engine = [] {
        svg::RenderEngine e;
        e.begin_group = kes_begin_group;
        e.begin_element = kes_begin_element;
        e.end_element = kes_end_element;
        e.end_group = kes_end_group;
        e.move_to = kes_move_to;
        e.line_to = kes_line_to;
        e.curve_to = kes_curve_to;
        e.quadratic_curve_to = kes_quadratic_curve_to;
        e.arc_to = kes_arc_to;
        e.close_path = kes_close_path;
        e.set_color = kes_set_color;
        e.set_fill_opacity = kes_set_fill_opacity;
        e.set_fill_paint = kes_set_fill_paint;
        e.set_fill_rule = kes_set_fill_rule;
        e.set_font_family = kes_set_font_family;
        e.set_font_size = kes_set_font_size;
        e.set_font_style = kes_set_font_style;
        e.set_font_weight = kes_set_font_weight;
        e.set_opacity = kes_set_opacity;
        e.set_stroke_dash_array = kes_set_stroke_dash_array;
        e.set_stroke_dash_offset = kes_set_stroke_dash_offset;
        e.set_stroke_line_cap = kes_set_stroke_line_cap;
        e.set_stroke_line_join = kes_set_stroke_line_join;
        e.set_stroke_miter_limit = kes_set_stroke_miter_limit;
        e.set_stroke_opacity = kes_set_stroke_opacity;
        e.set_stroke_paint = kes_set_stroke_paint;
        e.set_stroke_width = kes_set_stroke_width;
        e.set_text_anchor = kes_set_text_anchor;
        e.transform = kes_transform;
        e.apply_view_box = kes_apply_view_box;
        e.set_viewport_dimension = kes_set_viewport_dimension;
        e.render_line = kes_render_line;
        e.render_path = kes_render_path;
        e.render_ellipse = kes_render_ellipse;
        e.render_rect = kes_render_rect;
        e.render_text = kes_render_text;
        e.render_image = kes_render_image;
        return e;
    }();
    return Engine;
}

bool RenderSvgBuffer(const void *Data, size_t Size, RenderEngineState &State) {
    svg::SvgDocument Doc;
    if (!Doc.ParseBuffer(Data, Size)) {
        return false;
    }
    // The address of State is the closure that each callback receives back.
    Doc.Render(SvgRenderEngine(), &State);
    return true;
}

void AppendSvgContours(const RenderEngineState &State, DynArray<OneSelPoint, 15> &Out) {
    for (const Element &e : State.Elements) {
        for (const Path &p : e.Paths) {
            // Closing without any points leaves an empty path, and Points[0] below needs at least
            // one.
            if (p.Points.empty()) {
                continue;
            }
            for (const sPoint &q : p.Points) {
                OneSelPoint sp;
                sp.x = float(q.x);
                sp.y = float(q.y);
                sp.Sharp = 1;
                Out.Add(sp);
            }
            // Repeating the first point closes the contour, whether or not the path itself was
            // closed: a triangle of 3 points gives 4, with LastPoint set on the fourth.
            OneSelPoint sp;
            sp.x = float(p.Points[0].x);
            sp.y = float(p.Points[0].y);
            sp.Sharp = 1;
            sp.LastPoint = true;
            Out.Add(sp);
        }
    }
}

void FitSelPoints(DynArray<OneSelPoint, 15> &Out, const Rct &Target) {
    // The limits start reversed so that the first point sets all four. With no points the box
    // width stays negative and the function returns below.
    float MinX = 3.4028235e38f, MinY = 3.4028235e38f, MaxX = -3.4028235e38f, MaxY = -3.4028235e38f;
    for (int i = 0; i < Out.Count(); i++) {
        MinX = std::min(MinX, Out[i].x);
        MinY = std::min(MinY, Out[i].y);
        MaxX = std::max(MaxX, Out[i].x);
        MaxY = std::max(MaxY, Out[i].y);
    }
    // Widths in doubles: a box spanning most of the float range must not overflow to infinity.
    const double BoxW = double(MaxX) - MinX, BoxH = double(MaxY) - MinY;
    // A horizontal or vertical line has no extent on one axis, and the scale would divide by zero.
    if (!(BoxW > 0 && BoxH > 0)) {
        return;
    }
    double Scale = Target.w / BoxW;
    // The width decides unless the height would then overflow. For a 100 x 100 target, a 200 x 100
    // box scales by 0.5, while a 100 x 200 box starts at 1 and is cut to 0.5.
    if (BoxH * Scale > Target.h) {
        Scale = Target.h / BoxH;
    }
    const double Cx = (double(MinX) + MaxX) / 2, Cy = (double(MinY) + MaxY) / 2;
    for (int i = 0; i < Out.Count(); i++) {
        // Measured from the centre of the box, so that its middle lands on the middle of the
        // target.
        Out[i].x = float(Target.x + Target.w / 2 + (Out[i].x - Cx) * Scale);
        Out[i].y = float(Target.y + Target.h / 2 + (Out[i].y - Cy) * Scale);
    }
}

bool ParseSvg(const char *PathName, DynArray<OneSelPoint, 15> &Out, const Rct &Target) {
    comms::cFile File;
    if (!comms::cIO::LoadFile(PathName, &File, true)) {
        return false;
    }
    // The flattening tolerance is 0.5 and an inch is 100 units. The final fit removes the overall
    // size, so the resolution matters for how absolute lengths compare with plain user units and
    // for how finely curves are split.
    RenderEngineState State(0.5, 100);
    if (!RenderSvgBuffer(File.GetBytes(), size_t(File.GetSize()), State)) {
        comms::CoreWarning("SVG: can't read \"%s\"", PathName);
        return false;
    }
    // Out is first touched here, after parsing has succeeded. The fit has to come last because it
    // needs the bounds of all the points.
    AppendSvgContours(State, Out);
    FitSelPoints(Out, Target);
    return true;
}
