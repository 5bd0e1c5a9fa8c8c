// Radial gradient shapes of the render facade: glows, capsules, rounded buttons and concave
// corners coloured by the distance to a 2D segment, in viewport pixels (y down).
#include "comms/core/cMath.h"
#include "comms/core/cVec2.h"
#include "comms/render/cRender.h"
#include "comms/render/cRenderDrawUtil.h"

#include <algorithm>
#include <cmath>

namespace comms {

namespace {

using namespace drawutil;
using PO = cVertex::PositionOnly;
using RG = cRender::RadialGradient;

// The two variants of the gradient shader (0 along +x, 1 any direction) with the ids of
// every constant in each.
struct GradientShader {
    // Decides when Find looks the ids up again; at other times Find returns at once.
    Lookup Start;
    int Sh[2] = {-1, -1};
    // No initial values here, unlike Sh, so Find has to run before Set reads them.
    int Sh_SegFrom[2], Sh_SegTo[2], Sh_CenterColor[2], Sh_BoundColor[2], Sh_SegRadius[2], Sh_GradRadius[2],
        Sh_Power[2], Sh_CaveFrom[2], Sh_CaveTo[2], Sh_FlatFrom[2], Sh_FlatTo[2], Sh_HalfFrom[2], Sh_HalfTo[2],
        Sh_HalfFlat[2];

    void Find() {
        if (!Start.Fresh()) {
            return;
        }
        // The order is a contract with the callers of Set: index 0 is the variant compiled for a
        // segment along +x, index 1 gets no define and takes other directions.
        const char *Defines[2] = {"#define HORIZONTAL", nullptr};
        for (int v = 0; v < 2; v++) {
            Sh[v] = cRender::GetShaderID("RadialGradientUI", PO::FormatID, Defines[v]);
            auto Id = [&](const char *Name) { return cRender::GetShaderConstID(Sh[v], Name); };
            Sh_SegFrom[v] = Id("c_SegFrom");
            Sh_SegTo[v] = Id("c_SegTo");
            Sh_CenterColor[v] = Id("c_CenterColor");
            Sh_BoundColor[v] = Id("c_BoundColor");
            Sh_SegRadius[v] = Id("c_SegRadius");
            Sh_GradRadius[v] = Id("c_GradRadius");
            Sh_Power[v] = Id("c_Power");
            Sh_CaveFrom[v] = Id("c_CaveFrom");
            Sh_CaveTo[v] = Id("c_CaveTo");
            Sh_FlatFrom[v] = Id("c_FlatFrom");
            Sh_FlatTo[v] = Id("c_FlatTo");
            Sh_HalfFrom[v] = Id("c_HalfFrom");
            Sh_HalfTo[v] = Id("c_HalfTo");
            Sh_HalfFlat[v] = Id("c_HalfFlat");
        }
    }

    // Sets variant v with every constant.
    void Set(int v, const cVec2 &From, const cVec2 &To, float SegRadius, float GradRadius, float Power,
             const cColor &CenterColor, const cColor &BoundColor, bool CaveFrom, bool CaveTo, bool FlatFrom,
             bool FlatTo, const cVec2 &HalfFrom, const cVec2 &HalfTo, bool HalfFlat) const {
        cRender::SetShader(Sh[v]);
        cRender::SetShaderConst(Sh_CenterColor[v], CenterColor);
        cRender::SetShaderConst(Sh_BoundColor[v], BoundColor);
        cRender::SetShaderConst(Sh_SegFrom[v], From);
        cRender::SetShaderConst(Sh_SegTo[v], To);
        cRender::SetShaderConst(Sh_SegRadius[v], SegRadius);
        cRender::SetShaderConst(Sh_GradRadius[v], GradRadius);
        cRender::SetShaderConst(Sh_Power[v], Power);
        cRender::SetShaderConst(Sh_CaveFrom[v], CaveFrom ? 1.0f : 0.0f);
        cRender::SetShaderConst(Sh_CaveTo[v], CaveTo ? 1.0f : 0.0f);
        cRender::SetShaderConst(Sh_FlatFrom[v], FlatFrom ? 1.0f : 0.0f);
        cRender::SetShaderConst(Sh_FlatTo[v], FlatTo ? 1.0f : 0.0f);
        cRender::SetShaderConst(Sh_HalfFrom[v], HalfFrom);
        cRender::SetShaderConst(Sh_HalfTo[v], HalfTo);
        cRender::SetShaderConst(Sh_HalfFlat[v], HalfFlat ? 1.0f : 0.0f);
    }
};

bool Any(int Flags, int Bits) { return (Flags & Bits) != 0; }

// A flat end is clipped like a cut one, but only the flat flags are also passed to the shader.
constexpr int CutFromBits = RG::CutFrom | RG::FlatFrom, CutToBits = RG::CutTo | RG::FlatTo;
constexpr int HalfDownBits = RG::HalfDownLeft | RG::HalfDownLeftFlat;
constexpr int HalfUpBits = RG::HalfUpRight | RG::HalfUpRightFlat;

} // namespace

// Draws one quad around the segment, reaching R beyond it on each kept side and at both ends, and
// leaves the colouring to the shader. Cut ends come from a clip rectangle, not from moved
// vertices. A zero GradRadius is passed on as it is; the two rectangle functions replace it before
// calling.
void cRender::FillSegmentRadialGradient(const cVec2 &From, const cVec2 &To, float R, float GradRadius, float Power,
                                        int Flags, const cColor &CenterColor, const cColor &BoundColor) {
    static GradientShader g;
    // The ends ordered as whole points, smaller x first, then smaller y: a reversed segment
    // draws the same shape, and a segment keeps its direction.
    const bool Swap = To.x < From.x || (To.x == From.x && To.y < From.y);
    // Ends (50, 10) and (20, 10) become S = (20, 10) and E = (50, 10). Flags are not exchanged
    // with them, so the From bits apply to S, the sorted start.
    const cVec2 S = Swap ? To : From;
    cVec2 E = Swap ? From : To;
    if (S.x == E.x && S.y == E.y) {
        E.x += cMath::Epsilon;
    }
    const float Length = cVec2(E.x - S.x, E.y - S.y).Length();
    const cVec2 n((E.x - S.x) / Length, (E.y - S.y) / Length);
    // P is the lower side of a rightward segment and the left side of a downward one: n = (1, 0)
    // and R = 5 give P = (0, 5) and Q = (0, -5). A half shape collapses the side it drops onto the
    // segment's line.
    const cVec2 P = Any(Flags, HalfUpBits) ? cVec2(0, 0) : cVec2(-n.y * R, n.x * R);
    const cVec2 Q = Any(Flags, HalfDownBits) ? cVec2(0, 0) : cVec2(n.y * R, -n.x * R);
    const cVec2 A(S.x - R * n.x, S.y - R * n.y), B(E.x + R * n.x, E.y + R * n.y);
    // For S = (10, 20), E = (30, 20) and R = 5 the corners are (5, 25), (5, 15), (35, 15), (35,
    // 25). The half points given to the shader rely on this order: 0 and 3 lie on P's side, 1 and
    // 2 on Q's.
    const cVec2 q[4] = {cVec2(A.x + P.x, A.y + P.y), cVec2(A.x + Q.x, A.y + Q.y), cVec2(B.x + Q.x, B.y + Q.y),
                        cVec2(B.x + P.x, B.y + P.y)};
    const PO v[4] = {{cVec3(q[0].x, q[0].y, 0.0f)},
                     {cVec3(q[1].x, q[1].y, 0.0f)},
                     {cVec3(q[2].x, q[2].y, 0.0f)},
                     {cVec3(q[3].x, q[3].y, 0.0f)}};
    SetBlendState(AlphaBlend());
    SetFlat();
    const int Variant = std::fabs(n.x - 1.0f) <= cMath::Epsilon && std::fabs(n.y) <= cMath::Epsilon ? 0 : 1;

    // The clip rectangle: the segment's bounds grown by the radius, cut at the ends asked for.
    cRect C(std::min(S.x, E.x) - R, std::min(S.y, E.y) - R, std::max(S.x, E.x) + R, std::max(S.y, E.y) + R);
    // For the segment (10, 20) to (30, 20) with R = 5 the bounds are 5 to 35 by 15 to 25; a cut at
    // S raises Left to 10 and removes the cap there.
    if (Variant == 0) {
        if (Any(Flags, CutFromBits)) {
            C.Left = S.x;
        }
        if (Any(Flags, CutToBits)) {
            C.Right = E.x;
        }
    } else {
        // The ends are sorted by x first, so a slanted segment may run up or down the screen; this
        // tells which horizontal edge of the bounds lies at S.
        const bool Down = S.y <= E.y;
        if (Any(Flags, CutFromBits)) {
            (Down ? C.Top : C.Bottom) = S.y;
        }
        if (Any(Flags, CutToBits)) {
            (Down ? C.Bottom : C.Top) = E.y;
        }
    }
    // The bounds are in the shape's own coordinates until here and have to go through the world
    // matrix before they are compared with the current clip rectangle.
    C.Transform(GetWorldMatrix());
    C.Round();
    const cRect &Cur = GetClipRect();
    // An empty current rectangle counts as no limit. An empty intersection therefore has to
    // return: set as the clip rectangle, it would read as no limit too. Returning before the push
    // keeps the clip stack balanced.
    if (!Cur.IsEmpty()) {
        C = cRect(std::max(C.Left, Cur.Left), std::max(C.Top, Cur.Top), std::min(C.Right, Cur.Right),
                  std::min(C.Bottom, Cur.Bottom));
        if (C.IsEmpty()) {
            return;
        }
    }

    g.Find();
    const bool Half = Any(Flags, HalfDownBits);
    g.Set(Variant, S, E, R, GradRadius, Power, CenterColor, BoundColor, Any(Flags, RG::CaveFrom),
          Any(Flags, RG::CaveTo), Any(Flags, RG::FlatFrom), Any(Flags, RG::FlatTo), Half ? q[0] : q[1],
          Half ? q[3] : q[2], Any(Flags, RG::HalfDownLeftFlat | RG::HalfUpRightFlat));
    PushClipRect();
    SetClipRect(C);
    DrawIndexed(cTopology::TriangleList, v, 4, QuadIndices, 6, 4);
    PopClipRect();
}

// Turns a rectangle into a segment along its longer side; a square counts as wide. For 0, 0, 100,
// 20 without flags, h and R are 10 and the segment runs from (10, 10) to (90, 10), so the round
// ends touch the sides.
void cRender::FillSegmentRadialGradient(const cRect &r, float GradRadius, float Power, int F,
                                        const cColor &CenterColor, const cColor &BoundColor) {
    const float W = r.Right - r.Left, H = r.Bottom - r.Top;
    const bool Wide = H <= W;
    const float h = std::min(W, H) / 2.0f;
    const float R = Any(F, HalfDownBits | HalfUpBits) ? 2.0f * h : h;
    const float MidX = (r.Left + r.Right) / 2.0f, MidY = (r.Top + r.Bottom) / 2.0f;
    cVec2 From = Wide ? cVec2(r.Left + R, r.Top + h) : cVec2(r.Left + h, r.Top + R);
    // A concave end lies R outside the rectangle and wins over a cut when both flags are given. A
    // cut end lies on the edge itself, where the segment overload's clip rectangle trims it.
    if (Any(F, RG::CaveFrom)) {
        From = Wide ? cVec2(r.Left - R, MidY) : cVec2(MidX, r.Top - R);
    } else if (Any(F, CutFromBits)) {
        From = Wide ? cVec2(r.Left, MidY) : cVec2(MidX, r.Top);
    }
    cVec2 To = Wide ? cVec2(r.Right - R, r.Bottom - h) : cVec2(r.Right - h, r.Bottom - R);
    if (Any(F, RG::CaveTo)) {
        To = Wide ? cVec2(r.Right + R, MidY) : cVec2(MidX, r.Bottom + R);
    } else if (Any(F, CutToBits)) {
        To = Wide ? cVec2(r.Right, MidY) : cVec2(MidX, r.Bottom);
    }
    // A half shape's segment runs along the rectangle's edge so the half covers it all.
    const cVec2 Shift = Any(F, HalfDownBits) ? (Wide ? cVec2(0, -h) : cVec2(h, 0))
                        : Any(F, HalfUpBits) ? (Wide ? cVec2(0, h) : cVec2(-h, 0))
                                             : cVec2(0, 0);
    // A half shape has the whole short side as its radius. For 0, 0, 100, 20 and HalfDownLeft, R
    // is 20, the ends (20, 10) and (80, 10) move to y = 0, and the lower half spans y 0 to 20.
    From = cVec2(From.x + Shift.x, From.y + Shift.y);
    To = cVec2(To.x + Shift.x, To.y + Shift.y);
    if (GradRadius == 0.0f) {
        GradRadius = R;
    }
    FillSegmentRadialGradient(From, To, R, GradRadius, Power, F, CenterColor, BoundColor);
}

void cRender::FillCircleRadialGradient(const cVec2 &Center, float Radius, float GradRadius, float Power,
                                       const cColor &CenterColor, const cColor &BoundColor) {
    FillSegmentRadialGradient(Center, Center, Radius, GradRadius, Power, 0, CenterColor, BoundColor);
}

void cRender::FillCircleRadialGradient(float x, float y, float Radius, float GradRadius, float Power,
                                       const cColor &CenterColor, const cColor &BoundColor) {
    FillCircleRadialGradient(cVec2(x, y), Radius, GradRadius, Power, CenterColor, BoundColor);
}

void cRender::FillCircleRadialGradient(int x, int y, int Radius, int GradRadius, int Power,
                                       const cColor &CenterColor, const cColor &BoundColor) {
    FillCircleRadialGradient(cVec2((float)x, (float)y), (float)Radius, (float)GradRadius, (float)Power, CenterColor,
                             BoundColor);
}

void cRender::FillRectangleRadialGradient(const cRect &Rect, float r, float GradRadius, float Power,
                                          const cColor &CenterColor, const cColor &BoundColor) {
    if (GradRadius == 0.0f) {
        GradRadius = r;
    }
    // r must not exceed half of either side, or this rectangle turns inside out. For 0, 0, 100, 60
    // and r = 10 it is 10, 10, 90, 50.
    const cRect I(Rect.Left + r, Rect.Top + r, Rect.Right - r, Rect.Bottom - r);
    const struct {
        cVec2 From, To;
        int Flags;
    } Bands[4] = {
        {cVec2(I.Left, I.Bottom), cVec2(I.Right, I.Bottom), RG::HalfDownLeft},
        {cVec2(I.Left, I.Top), cVec2(I.Right, I.Top), RG::HalfUpRight},
        {cVec2(I.Left, I.Top), cVec2(I.Left, I.Bottom), RG::HalfDownLeft | RG::CutTo | RG::CutFrom},
        {cVec2(I.Right, I.Top), cVec2(I.Right, I.Bottom), RG::HalfUpRight | RG::CutTo | RG::CutFrom},
    };
    // The bottom and top bands keep their round ends and so cover the four corners. The side bands
    // are cut at both ends, since a corner drawn twice would be blended twice.
    for (const auto &b : Bands) {
        FillSegmentRadialGradient(b.From, b.To, r, GradRadius, Power, b.Flags, CenterColor, BoundColor);
    }
    FillRectanglesSolid(&I, 1, CenterColor);
}

// Draws two concave pieces that meet at the lower left corner of r and reach outside it: for r =
// 10, 0, 50, 20, s is 20 and they span x -10 to 30 and y 0 to 40. No clip rectangle is set for
// them here.
void cRender::DrawCaveCaveCorner(const cRect &r, float GradRadius, float Power, const cColor &CenterColor,
                                 const cColor &BoundColor) {
    static GradientShader g;
    // The two passes share the square right of L and above B, split along its diagonal from (L, B)
    // to (L + s, B - s). This list takes the square to the left and the upper triangle, _ibt the
    // lower triangle and the square below, so they do not overlap.
    static const int _ibl[9] = {0, 1, 2, 2, 1, 3, 2, 3, 4};
    static const int _ibt[9] = {2, 4, 5, 6, 2, 7, 7, 2, 5};
    const float s = std::min(r.Right - r.Left, r.Bottom - r.Top);
    const float L = r.Left, B = r.Bottom;
    const PO v[8] = {{cVec3(L - s, B, 0.0f)},     {cVec3(L - s, B - s, 0.0f)}, {cVec3(L, B, 0.0f)},
                     {cVec3(L, B - s, 0.0f)},     {cVec3(L + s, B - s, 0.0f)}, {cVec3(L + s, B, 0.0f)},
                     {cVec3(L, B + s, 0.0f)},     {cVec3(L + s, B + s, 0.0f)}};
    SetBlendState(AlphaBlend());
    SetFlat();
    g.Find();
    const cVec2 Zero(0, 0);
    g.Set(0, cVec2(L - s, B), cVec2(L, B), s, GradRadius, Power, CenterColor, BoundColor, true, false, false,
          false, Zero, Zero, false);
    DrawIndexed(cTopology::TriangleList, v, 8, _ibl, 9, 4);
    g.Set(1, cVec2(L, B), cVec2(L, B + s), s, GradRadius, Power, CenterColor, BoundColor, false, true, false,
          false, Zero, Zero, false);
    DrawIndexed(cTopology::TriangleList, v, 8, _ibt, 9, 4);
}

} // namespace comms
