// Immediate 2D drawing of the render facade: vertices built on the CPU and drawn from
// memory at once, in viewport pixels with y downward.
#include "comms/core/cMat4.h"
#include "comms/core/cMath.h"
#include "comms/core/cVec2.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"
#include "comms/render/cRenderDrawUtil.h"

#include <cmath>
#include <cstring>

namespace comms {

namespace drawutil {

// Source colour times its alpha plus the target times one minus alpha: at alpha 0.25 a quarter of
// the new colour joins three quarters of the old. The state ID is cached after the lookup.
int AlphaBlend() {
    static CachedID c;
    return c.Get([] {
        return cRender::GetBlendStateID(cBlendFactor::SrcAlpha, cBlendFactor::InvSrcAlpha, cBlendMode::Add, 15);
    });
}

// With culling off the winding does not matter, so y pointing down cannot hide a shape. The
// callers here do not put the earlier depth and cull state back after drawing.
void SetFlat() {
    cRender::SetDepthState(-1);
    cRender::SetCullMode(cCullMode::None);
}

// For corners stored in order round the quad; both triangles share the diagonal from 0 to 2. The
// textured billboards use it too.
const int QuadIndices[6] = {0, 1, 2, 0, 2, 3};

} // namespace drawutil

namespace {

using namespace drawutil;

using PC = cVertex::PositionColored;

// Serves line lists as well as point lists. The ID is looked up for PositionColored, so vertices
// drawn with it must have that format.
int LinesPointsShader() {
    static CachedID c;
    return c.Get([] { return cRender::GetShaderID("LinesPointsUI", PC::FormatID, nullptr); });
}

int SolidShader() {
    static CachedID c;
    return c.Get([] { return cRender::GetShaderID("SolidUI", PC::FormatID, nullptr); });
}

PC Vertex(float x, float y, unsigned Color) { return PC{cVec3(x, y, 0.0f), Color}; }

// A rectangle of zero width or height is not inverted and goes through; only crossed edges, such
// as Left 6 with Right 5, count.
bool IsInverted(const cRect &r) { return r.Left > r.Right || r.Top > r.Bottom; }

// Corners (Left, Bottom), (Left, Top), (Right, Top), (Right, Bottom) as two triangles.
void AddQuadIndices(cList<int> &Indices, int Base) {
    // Base is the vertex count before the four corners are added: a second rectangle has Base 4
    // and gets 4, 5, 6, 4, 6, 7.
    const int q[6] = {Base, Base + 1, Base + 2, Base, Base + 2, Base + 3};
    Indices.AddRange(q, 6);
}

// t is not clamped: 0 gives a, 1 gives b, and values outside that range run past the two colours.
// Alpha is blended like the other components.
cColor Lerp(const cColor &a, const cColor &b, float t) {
    return cColor(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t);
}

// Rim point k of a circle or sector.
cVec2 RimPoint(const cVec2 &Center, float Radius, float Start, float Step, int k) {
    // The unrotated point lies straight to the right of the centre. Each angle is worked out
    // afresh from k instead of added up, so rounding errors do not grow along the rim.
    const cVec2 p(Center.x + Radius, Center.y);
    return cVec2::TransformCoordinate(p, cMat4::RotationAt(Center, Start + Step * (float)k));
}

} // namespace

// ---- lines and outlines -------------------------------------------------------------------

void cRender::DrawLine(const cVec2 &From, const cVec2 &To, const cColor &Color) {
    // Only the shader is set here; blend, depth and cull state stay as the caller left them. Each
    // line is a draw of its own.
    const unsigned c = Color.ToDword();
    const PC v[2] = {Vertex(From.x, From.y, c), Vertex(To.x, To.y, c)};
    SetShader(LinesPointsShader());
    DrawArrays(cTopology::LineList, v, 2);
}

void cRender::DrawLine(float x1, float y1, float x2, float y2, const cColor &Color) {
    DrawLine(cVec2(x1, y1), cVec2(x2, y2), Color);
}

void cRender::DrawLine(int x1, int y1, int x2, int y2, const cColor &Color) {
    DrawLine(cVec2((float)x1, (float)y1), cVec2((float)x2, (float)y2), Color);
}

void cRender::DrawRectangle(const cRect &r, const cColor &Color) {
    static Lookup l;
    static bool ATI = false;
    // The vendor string is searched only when the lookup is fresh, and the result is kept. The
    // null test must come first, as strstr needs a real string.
    if (l.Fresh()) {
        const char *Vendor = GetVendor();
        ATI = Vendor != nullptr && strstr(Vendor, "RADEON") != nullptr;
    }
    const unsigned c = Color.ToDword();
    // Lines leave out their last pixel, so the edges meet without overlapping.
    const float RightEnd = GetType() == 1 || ATI ? r.Bottom - 1.0f : r.Bottom;
    // Right and Bottom lie just outside the outline, so those edges are drawn at Right - 1 and
    // Bottom - 1. For 0, 0 to 10, 5 with last pixels left out, the left edge covers rows 0 to 3,
    // the top columns 1 to 8 and the bottom columns 0 to 9.
    const PC v[8] = {Vertex(r.Left, r.Top, c),           Vertex(r.Left, r.Bottom - 1.0f, c),
                     Vertex(r.Left + 1.0f, r.Top, c),    Vertex(r.Right - 1.0f, r.Top, c),
                     Vertex(r.Right - 1.0f, r.Top, c),   Vertex(r.Right - 1.0f, RightEnd, c),
                     Vertex(r.Left, r.Bottom - 1.0f, c), Vertex(r.Right, r.Bottom - 1.0f, c)};
    SetShader(LinesPointsShader());
    DrawArrays(cTopology::LineList, v, 8);
}

void cRender::DrawRectangle(float x, float y, float Width, float Height, const cColor &Color) {
    DrawRectangle(cRect(x, y, x + Width, y + Height), Color);
}

void cRender::DrawRectangle(int x, int y, int Width, int Height, const cColor &Color) {
    DrawRectangle((float)x, (float)y, (float)Width, (float)Height, Color);
}

void cRender::DrawRectanglesDot(const cRect *Rects, int Count, const cColor &Color) {
    static cList<PC> Dots;
    // The dots of all rectangles are gathered in this one static list and drawn together, so it
    // must be emptied before the first rectangle.
    Dots.Clear();
    const unsigned c = Color.ToDword();
    // To is included if the step of two lands on it, and a From beyond To adds nothing. Dots is
    // static, so the lambda can use it without capturing it.
    auto Row = [c](int y, int From, int To) {
        for (int x = From; x <= To; x += 2) {
            Dots.Add(Vertex((float)x, (float)y, c));
        }
    };
    auto Column = [c](int x, int From, int To) {
        for (int y = From; y <= To; y += 2) {
            Dots.Add(Vertex((float)x, (float)y, c));
        }
    };
    for (int i = 0; Rects != nullptr && i < Count; i++) {
        const cRect &q = Rects[i];
        if (IsInverted(q)) {
            continue;
        }
        // Rounds to the nearest whole pixel with halves going up: 2.5 becomes 3 and -2.5 becomes
        // -2.
        const int l = (int)std::floor(q.Left + 0.5f), t = (int)std::floor(q.Top + 0.5f);
        const int r = (int)std::floor(q.Right + 0.5f), b = (int)std::floor(q.Bottom + 0.5f);
        // An outline of W by H pixels, both at least 2, has 2(W + H) - 4 pixels. That is even, so
        // alternating dots can close up, but the starting pixel of each side depends on the parity
        // of W and H.
        const bool OddW = ((r - l) & 1) != 0, OddH = ((b - t) & 1) != 0;
        // Starts and ends chosen so the dots alternate around the corners.
        int BottomFrom, TopFrom, LeftFrom, LeftTo, RightFrom, RightTo;
        if (OddW && OddH) {
            BottomFrom = l + 1, TopFrom = l + 1, LeftFrom = t + 1, LeftTo = b - 2, RightFrom = t + 1, RightTo = b - 2;
        } else if (OddW) {
            BottomFrom = l, TopFrom = l + 1, LeftFrom = t + 1, LeftTo = b - 2, RightFrom = t + 1, RightTo = b - 1;
        } else if (OddH) {
            BottomFrom = l, TopFrom = l, LeftFrom = t, LeftTo = b - 1, RightFrom = t + 1, RightTo = b - 2;
        } else {
            // Example for 0, 0 to 4, 4: the bottom row gets x = 0 and 2, the top row x = 1, the
            // left column y = 1 and the right column y = 0 and 2. Going round the 12 outline
            // pixels, every second one is set.
            BottomFrom = l, TopFrom = l + 1, LeftFrom = t + 1, LeftTo = b - 2, RightFrom = t, RightTo = b - 2;
        }
        // Rows stop at r - 2, which leaves the pixels of the last column to the right-hand Column
        // call.
        Row(b - 1, BottomFrom, r - 2);
        Row(t, TopFrom, r - 2);
        Column(l, LeftFrom, LeftTo);
        Column(r - 1, RightFrom, RightTo);
    }
    // If every rectangle was skipped, the shader is left unchanged.
    if (Dots.Count() > 0) {
        SetShader(LinesPointsShader());
        DrawArrays(cTopology::PointList, Dots.ToPtr(), Dots.Count());
    }
}

void cRender::DrawRectangleDot(const cRect &Rect, const cColor &Color) { DrawRectanglesDot(&Rect, 1, Color); }

// ---- fills --------------------------------------------------------------------------------

void cRender::FillRectanglesSolid(const cRect *Rects, int Count, const cColor &Color) {
    static cList<PC> Vertices;
    static cList<int> Indices;
    Vertices.Clear();
    Indices.Clear();
    const unsigned c = Color.ToDword();
    for (int i = 0; Rects != nullptr && i < Count; i++) {
        const cRect &r = Rects[i];
        // An inverted rectangle is passed over alone; the rest of the array is still filled.
        if (IsInverted(r)) {
            continue;
        }
        // Must come before AddRange, since the count is taken as the index of this rectangle's
        // first corner.
        AddQuadIndices(Indices, Vertices.Count());
        const PC q[4] = {Vertex(r.Left, r.Bottom, c), Vertex(r.Left, r.Top, c), Vertex(r.Right, r.Top, c),
                         Vertex(r.Right, r.Bottom, c)};
        Vertices.AddRange(q, 4);
    }
    if (Vertices.Count() == 0) {
        return;
    }
    // Blend state is not set here, unlike in the gradient fill, so whether a translucent colour
    // blends depends on what the caller has set.
    SetFlat();
    SetShader(SolidShader());
    DrawIndexed(cTopology::TriangleList, Vertices.ToPtr(), Vertices.Count(), Indices.ToPtr(), Indices.Count(), 4);
}

void cRender::FillRectangleSolid(const cRect &Rect, const cColor &Color) { FillRectanglesSolid(&Rect, 1, Color); }

void cRender::FillRectangleSolid(float x, float y, float Width, float Height, const cColor &Color) {
    FillRectangleSolid(cRect(x, y, x + Width, y + Height), Color);
}

void cRender::FillRectangleSolid(int x, int y, int Width, int Height, const cColor &Color) {
    FillRectangleSolid((float)x, (float)y, (float)Width, (float)Height, Color);
}

void cRender::FillRectanglesLinearGradient(const cRect *Rects, int Count, const cColor &c1, const cColor &c2,
                                           LinearGradient::Enum Kind) {
    static cList<PC> Vertices;
    static cList<int> Indices;
    Vertices.Clear();
    Indices.Clear();
    // An unknown kind is treated as Horizontal, so the default case of the switch below is the
    // horizontal one.
    if (Kind < LinearGradient::Horizontal || Kind > LinearGradient::DiagonalDown) {
        Kind = LinearGradient::Horizontal;
    }
    for (int i = 0; Rects != nullptr && i < Count; i++) {
        const cRect &r = Rects[i];
        // Corners in the order (Left, Bottom), (Left, Top), (Right, Top), (Right, Bottom).
        const cVec2 p[4] = {cVec2(r.Left, r.Bottom), cVec2(r.Left, r.Top), cVec2(r.Right, r.Top),
                            cVec2(r.Right, r.Bottom)};
        cColor k[4];
        switch (Kind) {
        // By the corner order above, c1 is on the bottom edge and c2 on the top edge.
        case LinearGradient::Vertical: k[0] = c1, k[1] = c2, k[2] = c2, k[3] = c1; break;
        case LinearGradient::DiagonalUp:
        case LinearGradient::DiagonalDown: {
            const bool Up = Kind == LinearGradient::DiagonalUp;
            // Start s, end e and the two corners in between.
            const int s = Up ? 0 : 1, e = Up ? 2 : 3, m1 = Up ? 1 : 0, m2 = Up ? 3 : 2;
            // The colours of the in-between corners are provisional. They stay only when the
            // diagonal is too short to divide by, as with a rectangle shrunk to a point.
            k[s] = c1, k[e] = c2, k[m1] = c1, k[m2] = c2;
            const cVec2 d(p[e].x - p[s].x, p[e].y - p[s].y);
            const float L = std::sqrt(d.x * d.x + d.y * d.y);
            if (L > cMath::Epsilon) {
                // Distance along d from the perpendicular line through s (or e).
                const float t = std::fabs((p[m1].x - p[s].x) * d.x + (p[m1].y - p[s].y) * d.y) / L / L;
                // The dot product divided by L is a distance along the diagonal, and divided by L
                // again a fraction of it. The absolute value is needed because m2 lies back from
                // e, against the direction of d.
                const float u = std::fabs((p[m2].x - p[e].x) * d.x + (p[m2].y - p[e].y) * d.y) / L / L;
                // Example: DiagonalUp on 0, 0 to 4, 3 has d = (4, -3) and L = 5. Both t and u are
                // 9 / 25 = 0.36, so m1 is 36% of the way from c1 to c2 and m2 is 64%. A square
                // gives 0.5 for both.
                k[m1] = Lerp(c1, c2, t);
                k[m2] = Lerp(c2, c1, u);
            }
            break;
        }
        // Horizontal: c1 on the two left corners, c2 on the two right ones.
        default: k[0] = c1, k[1] = c1, k[2] = c2, k[3] = c2; break;
        }
        AddQuadIndices(Indices, Vertices.Count());
        for (int j = 0; j < 4; j++) {
            Vertices.Add(Vertex(p[j].x, p[j].y, k[j].ToDword()));
        }
    }
    if (Vertices.Count() == 0) {
        return;
    }
    // Both gradient colours may be translucent, so blending is switched on here. State is touched
    // only once there is something to draw.
    SetBlendState(AlphaBlend());
    SetFlat();
    SetShader(SolidShader());
    DrawIndexed(cTopology::TriangleList, Vertices.ToPtr(), Vertices.Count(), Indices.ToPtr(), Indices.Count(), 4);
}

void cRender::FillRectangleLinearGradient(const cRect &Rect, const cColor &c1, const cColor &c2,
                                          LinearGradient::Enum Kind) {
    FillRectanglesLinearGradient(&Rect, 1, c1, c2, Kind);
}

void cRender::FillRectangleLinearGradient(float x, float y, float Width, float Height, const cColor &c1,
                                          const cColor &c2, LinearGradient::Enum Kind) {
    FillRectangleLinearGradient(cRect(x, y, x + Width, y + Height), c1, c2, Kind);
}

void cRender::FillRectangleLinearGradient(int x, int y, int Width, int Height, const cColor &c1, const cColor &c2,
                                          LinearGradient::Enum Kind) {
    FillRectangleLinearGradient((float)x, (float)y, (float)Width, (float)Height, c1, c2, Kind);
}

// ---- circles ------------------------------------------------------------------------------

void cRender::DrawCircle(const cVec2 &Center, float Radius, float Start, float Sweep, const cColor &Color,
                         int Segments) {
    // Guards the division below: zero segments would divide by zero.
    if (Segments < 1) {
        return;
    }
    const float Step = Sweep / (float)Segments;
    cVec2 Prev = RimPoint(Center, Radius, Start, Step, 0);
    // Segments lines need Segments + 1 rim points. Handing Prev on gives neighbouring lines
    // exactly the same end point. The arc closes only when Sweep is a full turn, and no radii are
    // drawn.
    for (int k = 1; k <= Segments; k++) {
        const cVec2 p = RimPoint(Center, Radius, Start, Step, k);
        DrawLine(Prev, p, Color);
        Prev = p;
    }
}

// The caller sets a shader for PositionColored vertices first, and blend, depth and cull state as
// well, since none of them is set here. A negative Sweep reverses the winding, which matters if
// culling is on.
void cRender::FillCircleColoredCurShader(const cVec2 &Center, float Radius, const cColor &Color, float Start,
                                         float Sweep, int Segments) {
    static cList<PC> Vertices;
    static cList<int> Indices;
    if (Segments < 1) {
        return;
    }
    Vertices.Clear();
    Indices.Clear();
    const unsigned c = Color.ToDword();
    const float Step = Sweep / (float)Segments;
    // The centre must be vertex 0, because every triangle of the fan starts there; the rim points
    // follow as 1 to Segments + 1.
    Vertices.Add(Vertex(Center.x, Center.y, c));
    for (int k = 0; k <= Segments; k++) {
        const cVec2 p = RimPoint(Center, Radius, Start, Step, k);
        Vertices.Add(Vertex(p.x, p.y, c));
    }
    // Two segments give vertices 0 to 3 and the triangles 0, 1, 2 and 0, 2, 3. A full turn stores
    // its first rim point again as the last, so no index has to wrap round.
    for (int k = 1; k <= Segments; k++) {
        const int t[3] = {0, k, k + 1};
        Indices.AddRange(t, 3);
    }
    DrawIndexed(cTopology::TriangleList, Vertices.ToPtr(), Vertices.Count(), Indices.ToPtr(), Indices.Count(), 4);
}

void cRender::FillCircleSolid(const cVec2 &Center, float Radius, const cColor &Color, float Start, float Sweep,
                              int Segments) {
    // Set before Segments is checked, so the shader changes even when no circle is drawn.
    SetShader(SolidShader());
    FillCircleColoredCurShader(Center, Radius, Color, Start, Sweep, Segments);
}

void cRender::FillCircleSolid(float x, float y, float Radius, const cColor &Color, float Start, float Sweep,
                              int Segments) {
    FillCircleSolid(cVec2(x, y), Radius, Color, Start, Sweep, Segments);
}

// Start and Sweep are whole numbers in this overload, so finer angles need one of the float
// versions.
void cRender::FillCircleSolid(int x, int y, int Radius, const cColor &Color, int Start, int Sweep, int Segments) {
    FillCircleSolid(cVec2((float)x, (float)y), (float)Radius, Color, (float)Start, (float)Sweep, Segments);
}

// ---- dither and the missing-preview cross -------------------------------------------------

void cRender::FillRectangleDither(const cRect &r, const cVec2 &Origin, const cColor &c0, const cColor &c1) {
    static Lookup l;
    static int Shader = -1, OrigID = -1, Color0ID = -1, Color1ID = -1;
    // Leaves before the lookup and before any state is set, so an inverted rectangle has no effect
    // at all.
    if (IsInverted(r)) {
        return;
    }
    if (l.Fresh()) {
        Shader = GetShaderID("DitherUI", cVertex::PositionOnly::FormatID, nullptr);
        OrigID = GetShaderConstID(Shader, "c_Orig");
        Color0ID = GetShaderConstID(Shader, "c_Color0");
        Color1ID = GetShaderConstID(Shader, "c_Color1");
    }
    // The vertices carry positions only; both colours reach the shader as constants.
    const cVertex::PositionOnly v[4] = {{cVec3(r.Left, r.Bottom, 0.0f)},
                                        {cVec3(r.Left, r.Top, 0.0f)},
                                        {cVec3(r.Right, r.Top, 0.0f)},
                                        {cVec3(r.Right, r.Bottom, 0.0f)}};
    SetBlendState(AlphaBlend());
    SetFlat();
    // The constants that follow belong to this shader, so it is made current before they are set.
    SetShader(Shader);
    SetShaderConst(OrigID, Origin.ToRound());
    SetShaderConst(Color0ID, c0);
    SetShaderConst(Color1ID, c1);
    DrawIndexed(cTopology::TriangleList, v, 4, QuadIndices, 6, 4);
}

void cRender::DrawNoPreview(const cRect &r, const cColor &Color) {
    // The cross is drawn on a 165 x 165 grid stretched to the rectangle.
    const float W = r.Right - r.Left, H = r.Bottom - r.Top;
    const float sx = W / 165.0f, sy = H / 165.0f;
    // Margins and bar ends scale with each side on its own. On a 165 x 165 rectangle the scale is
    // 1: the margin is 20, the cross runs from 20 to 145, and each bar end is cut back by 7.
    float mx = 20.0f * sx, my = 20.0f * sy;
    const float tx = 7.0f * sx, ty = 7.0f * sy;
    // The longer side gets half the difference as extra margin, which keeps the cross central. At
    // 330 x 165, mx is 40 + 82.5 = 122.5, so the cross spans 122.5 to 207.5 across.
    if (H < W) {
        mx += (W - H) / 2.0f;
    }
    if (W < H) {
        my += (H - W) / 2.0f;
    }
    // With y downward, A is bottom left, B bottom right, C top left and D top right.
    const cVec2 A(r.Left + mx, r.Bottom - my), B(r.Right - mx, r.Bottom - my), C(r.Left + mx, r.Top + my),
        D(r.Right - mx, r.Top + my);
    const unsigned c = Color.ToDword();
    // Two six-sided bars: vertices 0 to 5 run from A to D, and 6 to 11 from C to B. At each end
    // the corner point and two points set back by tx and ty form a blunt tip that follows the
    // edges of the cross.
    const PC v[12] = {Vertex(A.x, A.y, c),      Vertex(A.x, A.y - ty, c), Vertex(D.x - tx, D.y, c),
                      Vertex(D.x, D.y, c),      Vertex(D.x, D.y + ty, c), Vertex(A.x + tx, A.y, c),
                      Vertex(C.x, C.y, c),      Vertex(C.x + tx, C.y, c), Vertex(B.x, B.y - ty, c),
                      Vertex(B.x, B.y, c),      Vertex(B.x - tx, B.y, c), Vertex(C.x, C.y + ty, c)};
    // Each bar is a fan of four triangles, from vertex 0 and from vertex 6, so 2 x 4 x 3 = 24
    // indices. Changing the vertex order above means changing these as well.
    static const int Indices[24] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 6, 7, 8, 6, 8, 9, 6, 9, 10, 6, 10, 11};
    SetBlendState(AlphaBlend());
    SetFlat();
    SetShader(SolidShader());
    DrawIndexed(cTopology::TriangleList, v, 12, Indices, 24, 4);
}

} // namespace comms
