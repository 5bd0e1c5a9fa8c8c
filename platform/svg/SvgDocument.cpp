/*
 * Turns an SVG document held in memory into a sequence of calls on a table of drawing callbacks.
 * ParseBuffer builds a libxml2 tree and keeps it only when its root is an svg element; GetSize and
 * Render read that tree later. Render starts a Walker at the root, which recurses through svg and
 * g elements and sends a drawable element as begin, transform, attributes, geometry and end.
 * Transforms and geometry are checked for finiteness before the element's first callback, so a
 * skipped element sends nothing. One Stopped flag, shared by the whole walk, ends it once a
 * callback returns nonzero.
 */
#include "platform/svg/SvgDocument.h"

#include "comms/core/cCoreHooks.h"
#include "platform/svg/SvgSyntax.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace svg {

namespace {

const char *const SvgNamespace = "http://www.w3.org/2000/svg";
// libxml2 stops at 256 levels already; the walk keeps its own bound all the same.
constexpr int MaxDepth = 256;

xmlDoc *Doc(void *p) { return static_cast<xmlDoc *>(p); }

// Elements without a namespace are accepted, so a file that lacks the xmlns declaration still
// renders, while elements of foreign namespaces are passed over. The type test must come first:
// libxml2's node kinds share only their leading fields, and ns is not one of them.
bool IsSvgElement(const xmlNode *n) {
    return n->type == XML_ELEMENT_NODE &&
           (n->ns == nullptr || std::strcmp(reinterpret_cast<const char *>(n->ns->href), SvgNamespace) == 0);
}

// Compares the local name, case-sensitively: an element written svg:rect matches "rect" when its
// prefix is bound to a namespace. The namespace itself is IsSvgElement's business.
bool Named(const xmlNode *n, const char *Name) { return std::strcmp(reinterpret_cast<const char *>(n->name), Name) == 0; }

// An attribute in no namespace, or "" when absent.
std::string Attr(const xmlNode *n, const char *Name) {
    // libxml2 returns an allocated copy, which must go back through xmlFree once the string has
    // taken its bytes.
    xmlChar *v = xmlGetNoNsProp(n, reinterpret_cast<const xmlChar *>(Name));
    if (v == nullptr) {
        return std::string();
    }
    std::string s(reinterpret_cast<const char *>(v));
    xmlFree(v);
    return s;
}

// Tells a missing attribute from an empty one, which Attr cannot do because it gives "" for both.
// The size defaults and the rx/ry rule depend on that difference.
bool HasAttr(const xmlNode *n, const char *Name) {
    return xmlHasNsProp(n, reinterpret_cast<const xmlChar *>(Name), nullptr) != nullptr;
}

// The element's href: xlink:href or plain href.
std::string Href(const xmlNode *n) {
    // The xlink form is asked for first, so it wins when an element carries both.
    xmlChar *v = xmlGetNsProp(n, reinterpret_cast<const xmlChar *>("href"),
                              reinterpret_cast<const xmlChar *>("http://www.w3.org/1999/xlink"));
    if (v == nullptr) {
        return Attr(n, "href");
    }
    std::string s(reinterpret_cast<const char *>(v));
    xmlFree(v);
    return s;
}

// Lengths of an element's geometry, with finiteness tracked for the whole element.
struct Geometry {
    // Once false it stays false, so a caller can read all its lengths and test the flag a single
    // time at the end.
    bool Finite = true;
    Length Get(const xmlNode *n, const char *Name, LengthOrientation o, double Default = 0) {
        Length l;
        l.Value = Default;
        l.Orientation = o;
        const std::string s = Attr(n, Name);
        if (!s.empty() && !ParseLength(s.c_str(), o, &l)) {
            // A failed parse may have left a partial result in l, so it is rebuilt from the
            // default. A malformed length therefore counts as absent and does not make the element
            // non-finite.
            l = Length();
            l.Value = Default;
            l.Orientation = o;
        }
        Finite = Finite && std::isfinite(l.Value);
        return l;
    }
    // For numbers that do not come through Get, such as path coordinates.
    void Check(double v) { Finite = Finite && std::isfinite(v); }
};

bool FiniteMatrix(const Matrix &m) {
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
           std::isfinite(m.e) && std::isfinite(m.f);
}

// Accepts a string only when one finite number fills it, apart from separators around it: "12"
// passes, "12px" fails because p stops before End. On failure *v may already have been written.
bool ParseNumberText(const std::string &s, double *v) {
    const char *p = s.c_str(), *End = p + s.size();
    SkipSeparators(p, End);
    if (!ReadNumber(p, End, v)) {
        return false;
    }
    SkipSeparators(p, End);
    return p == End && std::isfinite(*v);
}

// Opacity values are clamped to [0, 1]; a percentage is accepted.
bool ParseOpacity(const std::string &s, double *v) {
    std::string t = s;
    const bool Percent = !t.empty() && t.back() == '%';
    if (Percent) {
        t.pop_back();
    }
    if (!ParseNumberText(t, v)) {
        return false;
    }
    // The sign was cut off above, so "50%" is read as 50 and becomes 0.5, while "150%" becomes 1.5
    // and is then clamped to 1.
    if (Percent) {
        *v /= 100;
    }
    *v = *v < 0 ? 0 : *v > 1 ? 1 : *v;
    return true;
}

// Holds the state of one Render call. Node, Group and Children call each other down the tree,
// Shape handles the leaves, and callbacks are issued through Call. E is a reference, so the engine
// table must outlive the walker.
class Walker {
public:
    Walker(const RenderEngine &e, void *c) : E(e), C(c) {}

    bool Node(const xmlNode *n, int Depth) {
        // The root has depth 0, so level 256 is still walked and level 257 is skipped. Skipping
        // returns true, because false means that a callback ended the walk and would drop the
        // following siblings as well.
        if (Depth > MaxDepth) {
            comms::CoreWarning("SVG: elements nested deeper than %d levels are skipped", MaxDepth);
            return true;
        }
        if (Named(n, "svg") || Named(n, "g")) {
            return Group(n, Depth);
        }
        if (Named(n, "path") || Named(n, "rect") || Named(n, "circle") || Named(n, "ellipse") ||
            Named(n, "line") || Named(n, "polyline") || Named(n, "polygon") || Named(n, "text") ||
            Named(n, "image")) {
            return Shape(n);
        }
        return true; // defs, metadata, unknown elements: skipped with their content
    }

private:
    const RenderEngine &E;
    void *C;
    // Set by Call and not cleared again, so a Walker is good for a single walk.
    bool Stopped = false;

    // Runs one callback unless rendering has stopped; false once a callback refused.
    template <class F, class... A> bool Call(F *Fn, A... Args) {
        // A null callback is skipped and counts as success. After a refusal nothing more is sent,
        // which is why Group and Shape can ignore the results of their intermediate calls and
        // return only the last one.
        if (!Stopped && Fn != nullptr && Fn(C, Args...) != 0) {
            Stopped = true;
        }
        return !Stopped;
    }

    bool Children(const xmlNode *n, int Depth) {
        // Text, comments and foreign elements are stepped over here, so Node sees SVG elements
        // only.
        for (const xmlNode *k = n->children; k != nullptr && !Stopped; k = k->next) {
            if (IsSvgElement(k) && !Node(k, Depth + 1)) {
                return false;
            }
        }
        return !Stopped;
    }

    // The transform attribute; false when it holds a non-finite number.
    bool ElementMatrix(const xmlNode *n, bool *Has, Matrix *m) {
        *Has = false;
        const std::string t = Attr(n, "transform");
        // A transform that cannot be parsed is ignored and the element is still handled, with *Has
        // false so that callers do not use *m. Only a parsed matrix with a non-finite entry makes
        // the caller skip the element.
        if (t.empty() || !ParseTransform(t.c_str(), m)) {
            return true;
        }
        *Has = true;
        return FiniteMatrix(*m);
    }

    // Handles svg and g alike. The engine receives begin_group, the transform, the viewport and
    // view box for an svg, the attributes, the children and end_group, in that order.
    bool Group(const xmlNode *n, int Depth) {
        bool HasMatrix = false;
        Matrix m;
        if (!ElementMatrix(n, &HasMatrix, &m)) {
            comms::CoreWarning("SVG: a group with a transform that is not finite is skipped (line %d)", int(n->line));
            return true;
        }
        // True for a nested svg too, not just for the document's root element.
        const bool Root = Named(n, "svg");
        Length X, Y, W, H;
        ViewBox Box;
        bool HasBox = false;
        if (Root) {
            Geometry g;
            X = g.Get(n, "x", LengthOrientation::Horizontal);
            Y = g.Get(n, "y", LengthOrientation::Vertical);
            W = g.Get(n, "width", LengthOrientation::Horizontal, 100);
            H = g.Get(n, "height", LengthOrientation::Vertical, 100);
            // Get's default supplies the number 100 and this supplies the unit, so a missing width
            // means 100 percent.
            if (!HasAttr(n, "width")) {
                W.Unit = LengthUnit::Percent;
            }
            if (!HasAttr(n, "height")) {
                H.Unit = LengthUnit::Percent;
            }
            HasBox = ParseViewBox(n, &Box);
            // Tested before begin_group, so a skipped svg leaves no open group behind and its
            // children are not visited.
            if (!g.Finite) {
                comms::CoreWarning("SVG: an svg element with a size that is not finite is skipped (line %d)", int(n->line));
                return true;
            }
            // A nested svg sits at its x and y in its parent.
            if (n->parent != nullptr && n->parent->type == XML_ELEMENT_NODE && (X.Value != 0 || Y.Value != 0) &&
                X.Unit == LengthUnit::Px && Y.Unit == LengthUnit::Px) {
                // With x = 10 and y = 20, e becomes 10 and f becomes 20. The offset is merged with
                // the element's own transform, so the engine still gets a single transform call.
                Matrix t;
                t.e = X.Value;
                t.f = Y.Value;
                m = HasMatrix ? Compose(m, t) : t;
                HasMatrix = true;
            }
        }
        double Opacity = 1;
        const std::string o = Attr(n, "opacity");
        if (!o.empty()) {
            ParseOpacity(o, &Opacity);
        }
        Call(E.begin_group, Opacity);
        if (HasMatrix) {
            Call(E.transform, m.a, m.b, m.c, m.d, m.e, m.f);
        }
        if (Root) {
            Call(E.set_viewport_dimension, W, H);
            if (HasBox) {
                Call(E.apply_view_box, Box, W, H);
            }
        }
        Setters(n);
        Children(n, Depth);
        // After a refusal this sends nothing, so the closure can be left with groups that were
        // begun but not ended. The return value then tells Children to stop.
        return Call(E.end_group, Opacity);
    }

    // Reads four finite numbers: "0 0 100 50" gives X 0, Y 0, Width 100 and Height 50. A negative
    // width or height rejects the whole box, a zero is let through, and *Box is untouched when the
    // result is false.
    bool ParseViewBox(const xmlNode *n, ViewBox *Box) {
        const std::string s = Attr(n, "viewBox");
        const char *p = s.c_str(), *End = p + s.size();
        double v[4];
        for (double &x : v) {
            SkipSeparators(p, End);
            if (!ReadNumber(p, End, &x) || !std::isfinite(x)) {
                return false;
            }
        }
        if (v[2] < 0 || v[3] < 0) {
            return false;
        }
        Box->X = v[0];
        Box->Y = v[1];
        Box->Width = v[2];
        Box->Height = v[3];
        const std::string a = Attr(n, "preserveAspectRatio");
        static const char *const Aligns[] = {"none",     "xMinYMin", "xMidYMin", "xMaxYMin", "xMinYMid",
                                             "xMidYMid", "xMaxYMid", "xMinYMax", "xMidYMax", "xMaxYMax"};
        for (int i = 0; i < 10; i++) {
            // Compares only the start of the attribute, so "xMidYMid slice" gives Align 5 and then
            // sets Slice below. The order of Aligns fixes the numbers the engine receives. Without
            // a match, Align keeps the value it had.
            if (a.compare(0, std::strlen(Aligns[i]), Aligns[i]) == 0) {
                Box->Align = i;
            }
        }
        Box->Slice = a.find("slice") != std::string::npos;
        return true;
    }

    // Works in two phases: read and check the geometry, then issue the callbacks. Each early
    // return lies in the first phase, so begin_element is not sent for an element that is dropped.
    bool Shape(const xmlNode *n) {
        bool HasMatrix = false;
        Matrix m;
        Geometry g;
        // A bad transform is folded into the geometry flag, so both cases share the one warning
        // below.
        if (!ElementMatrix(n, &HasMatrix, &m)) {
            g.Finite = false;
        }
        const auto H = LengthOrientation::Horizontal, V = LengthOrientation::Vertical, O = LengthOrientation::Other;
        std::vector<PathOp> Ops;
        // The meaning of the slots depends on Kind: x, y, width, height, rx, ry for a rectangle,
        // but centre and radii for an ellipse and two end points for a line.
        Length L[6];
        std::string Text;
        // Text_ carries an underscore because the string Text is already declared in this scope.
        enum { Path, Rect, Ellipse, Line, Text_, Image } Kind;
        if (Named(n, "path") || Named(n, "polyline") || Named(n, "polygon")) {
            Kind = Path;
            if (Named(n, "path")) {
                Ops = ParsePathData(Attr(n, "d").c_str());
            } else {
                const std::vector<double> p = ParsePoints(Attr(n, "points").c_str());
                // Points are taken in pairs and a leftover number is dropped: five numbers give
                // one Move and one Line. Writing i + 1 < size also keeps an empty list from
                // wrapping around, as size - 1 would.
                for (size_t i = 0; i + 1 < p.size(); i += 2) {
                    Ops.push_back({i == 0 ? PathOp::Move : PathOp::Line, {p[i], p[i + 1]}});
                }
                // An empty polygon gets no Close, which would otherwise come without a starting
                // point.
                if (!Ops.empty() && Named(n, "polygon")) {
                    Ops.push_back({PathOp::Close, {}});
                }
            }
            for (const PathOp &op : Ops) {
                // Checks the whole V array, whatever number of arguments the op's type uses, so a
                // parser of path data must leave unused slots finite.
                for (double v : op.V) {
                    g.Check(v);
                }
            }
        } else if (Named(n, "rect")) {
            Kind = Rect;
            L[0] = g.Get(n, "x", H);
            L[1] = g.Get(n, "y", V);
            L[2] = g.Get(n, "width", H);
            L[3] = g.Get(n, "height", V);
            L[4] = g.Get(n, "rx", H);
            L[5] = g.Get(n, "ry", V);
            // One rounding radius given stands for both.
            if (HasAttr(n, "rx") && !HasAttr(n, "ry")) {
                L[5] = L[4];
                L[5].Orientation = V;
            } else if (HasAttr(n, "ry") && !HasAttr(n, "rx")) {
                L[4] = L[5];
                L[4].Orientation = H;
            }
            // This comes before the finiteness test, so a rectangle with zero width is dropped
            // without a warning. A NaN compares false here and goes on to that test.
            if (L[2].Value <= 0 || L[3].Value <= 0) {
                return true; // a rectangle without area is not drawn
            }
        } else if (Named(n, "circle") || Named(n, "ellipse")) {
            Kind = Ellipse;
            L[0] = g.Get(n, "cx", H);
            L[1] = g.Get(n, "cy", V);
            if (Named(n, "circle")) {
                // A circle is sent as an ellipse with two equal radii, both marked as belonging to
                // neither axis.
                L[2] = L[3] = g.Get(n, "r", O);
            } else {
                L[2] = g.Get(n, "rx", H);
                L[3] = g.Get(n, "ry", V);
            }
            if (L[2].Value <= 0 || L[3].Value <= 0) {
                return true;
            }
        } else if (Named(n, "line")) {
            Kind = Line;
            L[0] = g.Get(n, "x1", H);
            L[1] = g.Get(n, "y1", V);
            L[2] = g.Get(n, "x2", H);
            L[3] = g.Get(n, "y2", V);
        } else if (Named(n, "text")) {
            Kind = Text_;
            L[0] = g.Get(n, "x", H);
            L[1] = g.Get(n, "y", V);
            // Collects the text of all descendants, so nested spans are flattened into one string
            // placed at this element's x and y. The result is allocated by libxml2 and must be
            // released with xmlFree.
            xmlChar *t = xmlNodeGetContent(n);
            if (t != nullptr) {
                Text = reinterpret_cast<const char *>(t);
                xmlFree(t);
            }
        } else {
            // Reached for image alone, because Node passes on nothing else that the branches above
            // do not handle. A new name added in Node needs its own branch here, or it would be
            // drawn as an image.
            Kind = Image;
            L[0] = g.Get(n, "x", H);
            L[1] = g.Get(n, "y", V);
            L[2] = g.Get(n, "width", H);
            L[3] = g.Get(n, "height", V);
            Text = Href(n);
        }
        if (!g.Finite) {
            comms::CoreWarning("SVG: a %s element holding a number that is not finite is skipped (line %d)",
                        reinterpret_cast<const char *>(n->name), int(n->line));
            return true;
        }
        Call(E.begin_element);
        if (HasMatrix) {
            Call(E.transform, m.a, m.b, m.c, m.d, m.e, m.f);
        }
        // Attributes go out before the geometry, so the engine knows the paint and stroke by the
        // time a render callback runs.
        Setters(n);
        switch (Kind) {
        case Path:
            for (const PathOp &op : Ops) {
                const double *v = op.V;
                switch (op.Type) {
                case PathOp::Move:
                    Call(E.move_to, v[0], v[1]);
                    break;
                case PathOp::Line:
                    Call(E.line_to, v[0], v[1]);
                    break;
                case PathOp::Curve:
                    Call(E.curve_to, v[0], v[1], v[2], v[3], v[4], v[5]);
                    break;
                case PathOp::Quad:
                    Call(E.quadratic_curve_to, v[0], v[1], v[2], v[3]);
                    break;
                case PathOp::Arc:
                    // V holds doubles throughout, so the large-arc and sweep flags are converted
                    // to int for the callback.
                    Call(E.arc_to, v[0], v[1], v[2], int(v[3]), int(v[4]), v[5], v[6]);
                    break;
                case PathOp::Close:
                    Call(E.close_path);
                    break;
                }
            }
            // The ops above only describe the outline; this call follows them even when the path
            // data gave no ops.
            Call(E.render_path);
            break;
        case Rect:
            Call(E.render_rect, L[0], L[1], L[2], L[3], L[4], L[5]);
            break;
        case Ellipse:
            Call(E.render_ellipse, L[0], L[1], L[2], L[3]);
            break;
        case Line:
            Call(E.render_line, L[0], L[1], L[2], L[3]);
            break;
        case Text_:
            // The pointer belongs to the local string Text, so a callback that needs the text
            // later must copy it.
            Call(E.render_text, L[0], L[1], Text.c_str());
            break;
        case Image:
            Call(E.render_image, Text.c_str(), L[0], L[1], L[2], L[3]);
            break;
        }
        return Call(E.end_element);
    }

    // The presentation attributes, then the style attribute's declarations, which win.
    void Setters(const xmlNode *n) {
        for (const xmlAttr *a = n->properties; a != nullptr; a = a->next) {
            // Namespaced attributes such as xlink:href are not presentation attributes, and Attr
            // would look them up without their namespace. The style attribute is held back for the
            // loop below.
            if (a->ns != nullptr || std::strcmp(reinterpret_cast<const char *>(a->name), "style") == 0) {
                continue;
            }
            const std::string v = Attr(n, reinterpret_cast<const char *>(a->name));
            Setter(reinterpret_cast<const char *>(a->name), v);
        }
        for (const auto &d : ParseStyle(Attr(n, "style").c_str())) {
            Setter(d.first, d.second);
        }
    }

    // Maps one property to its callback. Names it does not know, including geometry such as x or
    // d, fall through without effect, and a value that fails its check sends nothing, leaving the
    // engine's current setting alone.
    void Setter(const std::string &Name, const std::string &Value) {
        const char *v = Value.c_str();
        double x = 0;
        Length l;
        Paint p;
        if (Name == "color") {
            if (ParseColor(v, &p.Solid)) {
                Call(E.set_color, p.Solid);
            }
        } else if (Name == "fill" || Name == "stroke") {
            if (ParsePaint(v, &p)) {
                // Choosing the callback with a conditional compiles only while both members have
                // the same function type; the same holds for the opacity and stroke length pairs
                // below.
                Call(Name == "fill" ? E.set_fill_paint : E.set_stroke_paint, p);
            }
        } else if (Name == "fill-opacity" || Name == "stroke-opacity" || Name == "opacity") {
            // A group's opacity goes to begin_group; an element's is a setter.
            if (ParseOpacity(Value, &x)) {
                Call(Name == "fill-opacity"     ? E.set_fill_opacity
                     : Name == "stroke-opacity" ? E.set_stroke_opacity
                                                : E.set_opacity,
                     x);
            }
        } else if (Name == "fill-rule") {
            if (Value == "nonzero" || Value == "evenodd") {
                Call(E.set_fill_rule, Value == "evenodd" ? FillRule::EvenOdd : FillRule::NonZero);
            }
        } else if (Name == "font-family") {
            Call(E.set_font_family, v);
        } else if (Name == "font-size") {
            if (ParseLength(v, LengthOrientation::Other, &l) && std::isfinite(l.Value)) {
                Call(E.set_font_size, l.Value);
            }
        } else if (Name == "font-style") {
            if (Value == "normal" || Value == "italic" || Value == "oblique") {
                Call(E.set_font_style, Value == "italic"    ? FontStyle::Italic
                                       : Value == "oblique" ? FontStyle::Oblique
                                                            : FontStyle::Normal);
            }
        } else if (Name == "font-weight") {
            if (Value == "normal" || Value == "bold") {
                Call(E.set_font_weight, Value == "bold" ? 700u : 400u);
            } else if (ParseNumberText(Value, &x) && x >= 1 && x <= 1000) {
                Call(E.set_font_weight, unsigned(x));
            }
        } else if (Name == "stroke-dasharray") {
            std::vector<double> Dashes;
            const char *q = v, *End = v + Value.size();
            for (;;) {
                SkipSeparators(q, End);
                // The list ends at the first thing that is not a finite number, and the dashes
                // read so far are kept.
                if (!ReadNumber(q, End, &x) || !std::isfinite(x)) {
                    break;
                }
                Dashes.push_back(x);
                // For "5px, 3" this moves from the p to the comma, and the next round reads 3.
                while (q < End && *q != ',' && *q != ' ') {
                    q++; // a unit after a dash length
                }
            }
            // Sent even when the list is empty, so "none" arrives as a count of 0, where the
            // pointer may be null. The array lives only for the duration of the call.
            Call(E.set_stroke_dash_array, Dashes.data(), int(Dashes.size()));
        } else if (Name == "stroke-dashoffset" || Name == "stroke-width") {
            if (ParseLength(v, LengthOrientation::Other, &l) && std::isfinite(l.Value)) {
                Call(Name == "stroke-width" ? E.set_stroke_width : E.set_stroke_dash_offset, l);
            }
        } else if (Name == "stroke-linecap") {
            if (Value == "butt" || Value == "round" || Value == "square") {
                Call(E.set_stroke_line_cap, Value == "round"    ? LineCap::Round
                                            : Value == "square" ? LineCap::Square
                                                                : LineCap::Butt);
            }
        } else if (Name == "stroke-linejoin") {
            if (Value == "miter" || Value == "round" || Value == "bevel") {
                Call(E.set_stroke_line_join, Value == "round"   ? LineJoin::Round
                                             : Value == "bevel" ? LineJoin::Bevel
                                                                : LineJoin::Miter);
            }
        } else if (Name == "stroke-miterlimit") {
            if (ParseNumberText(Value, &x)) {
                Call(E.set_stroke_miter_limit, x);
            }
        } else if (Name == "text-anchor") {
            if (Value == "start" || Value == "middle" || Value == "end") {
                Call(E.set_text_anchor, Value == "middle" ? TextAnchor::Middle
                                        : Value == "end"  ? TextAnchor::End
                                                          : TextAnchor::Start);
            }
        }
    }
};

// Has the signature of libxml2's generic error handler and drops whatever it is given.
void Quiet(void *, const char *, ...) {}

} // namespace

SvgDocument::~SvgDocument() { xmlFreeDoc(Doc(m_Doc)); }

bool SvgDocument::ParseBuffer(const void *Data, size_t Size) {
    // The old document goes first, so after a failed parse the object holds none and Render
    // returns false. xmlFreeDoc accepts null, which covers the first use.
    xmlFreeDoc(Doc(m_Doc));
    m_Doc = nullptr;
    // The upper bound exists because xmlCtxtReadMemory takes its size as an int.
    if (Data == nullptr || Size > size_t(INT_MAX)) {
        comms::CoreWarning("SVG: no data to parse");
        return false;
    }
    // Files come from anywhere: no network, no entity substitution, no external DTD.
    const int Options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    xmlParserCtxtPtr Ctx = xmlNewParserCtxt();
    if (Ctx == nullptr) {
        comms::CoreWarning("SVG: out of memory");
        return false;
    }
    // Some errors (bad encodings) bypass the options and go to this thread's generic handler,
    // which prints to standard error: silenced for the parse, since one line is logged below.
    xmlGenericErrorFunc SavedHandler = xmlGenericError;
    void *SavedContext = xmlGenericErrorContext;
    xmlSetGenericErrorFunc(nullptr, Quiet);
    xmlDoc *d = xmlCtxtReadMemory(Ctx, static_cast<const char *>(Data), int(Size), nullptr, nullptr, Options);
    // Restored before the result is looked at, so that no return path leaves the silent handler
    // installed for other users of libxml2 on this thread.
    xmlSetGenericErrorFunc(SavedContext, SavedHandler);
    if (d == nullptr) {
        // The error record belongs to the context, so it has to be logged before the context is
        // freed. libxml2's messages end with a newline, and the fallback text matches that.
        const xmlError *e = xmlCtxtGetLastError(Ctx);
        comms::CoreWarning("SVG: not well-formed XML (line %d: %s)", e != nullptr ? e->line : 0,
                    e != nullptr && e->message != nullptr ? e->message : "unknown error\n");
        xmlFreeParserCtxt(Ctx);
        return false;
    }
    xmlFreeParserCtxt(Ctx);
    const xmlNode *Root = xmlDocGetRootElement(d);
    // Checked here so that GetSize and Render can rely on a root element whenever m_Doc is set.
    if (Root == nullptr || !IsSvgElement(Root) || !Named(Root, "svg")) {
        comms::CoreWarning("SVG: the root element is not svg");
        xmlFreeDoc(d);
        return false;
    }
    m_Doc = d;
    return true;
}

// Both pointers must be valid, as they are written at once; without a document the caller gets
// default lengths. A missing attribute becomes 100 percent, by the same rule as in Group.
void SvgDocument::GetSize(Length *Width, Length *Height) const {
    *Width = Length();
    *Height = Length();
    if (m_Doc == nullptr) {
        return;
    }
    const xmlNode *Root = xmlDocGetRootElement(Doc(m_Doc));
    Geometry g;
    *Width = g.Get(Root, "width", LengthOrientation::Horizontal, 100);
    *Height = g.Get(Root, "height", LengthOrientation::Vertical, 100);
    if (!HasAttr(Root, "width")) {
        Width->Unit = LengthUnit::Percent;
    }
    if (!HasAttr(Root, "height")) {
        Height->Unit = LengthUnit::Percent;
    }
}

// False means that there is no document or that a callback refused. Elements skipped with a
// warning do not count as failure, so true does not promise that everything was drawn.
bool SvgDocument::Render(const RenderEngine &Engine, void *Closure) const {
    if (m_Doc == nullptr) {
        return false;
    }
    // A fresh walker for each call starts with Stopped clear, so a refused rendering does not
    // affect the next one.
    Walker w(Engine, Closure);
    return w.Node(xmlDocGetRootElement(Doc(m_Doc)), 0);
}

} // namespace svg
