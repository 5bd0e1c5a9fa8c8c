/*
 * Aligns, resizes, docks and fits rectangles. An alignment code picks a point through GetPoint,
 * and AlignPoint moves the rectangle by the difference between that point and its target. For
 * docking, GetDockingAlign finds the nearest code from the gaps between two rectangles, then hands
 * it to GetDockingRegion and GetPoint for its optional results. Top is the smaller y throughout,
 * so heights grow towards Bottom.
 */
#include "comms/core/cRect.h"

#include "comms/core/cMat4.h"

#include <cmath>

namespace comms {

namespace {

// Masks over 1 << code.
constexpr int LeftCodes = 0x111, CentreCodes = 0x222, RightCodes = 0x444;
// Bit n stands for code n: 0x700 sets bits 8, 9 and 10, the three top codes.
constexpr int BottomCodes = 0x007, MiddleCodes = 0x070, TopCodes = 0x700;

// The validity test comes first, which keeps the shift count within 0 to 10.
bool Has(int Code, int Mask) { return cRect::IsValidAlign(Code) && ((1 << Code) & Mask) != 0; }

} // namespace

cVec2 cRect::GetPoint(int Code) const {
    if (!IsValidAlign(Code)) {
        return cVec2::Zero;
    }
    cVec2 p;
    // The low two bits hold the horizontal part and the next two the vertical: code 6 splits into
    // 2 (right) and 4 (middle).
    switch (Code & 3) {
    case 0: p.x = Left; break;
    case 1: p.x = (Left + Right) * 0.5f; break;
    default: p.x = Right; break;
    }
    switch (Code & 12) {
    case 0: p.y = Bottom; break;
    case 4: p.y = (Top + Bottom) * 0.5f; break;
    default: p.y = Top; break;
    }
    return p;
}

cRect &cRect::AlignPoint(int Code, float x, float y) {
    if (IsValidAlign(Code)) {
        const cVec2 p = GetPoint(Code);
        const float dx = x - p.x, dy = y - p.y;
        Left += dx;
        Right += dx;
        Top += dy;
        Bottom += dy;
    }
    return *this;
}

cRect &cRect::AlignPoint(int Code, const cRect &Other) {
    if (IsValidAlign(Code)) {
        const cVec2 p = Other.GetPoint(Code);
        AlignPoint(Code, p.x, p.y);
    }
    return *this;
}

void cRect::SetWidth(int Code, float Width) {
    if (Has(Code, RightCodes)) {
        // The named edge stays put and the opposite one moves. The centre case keeps the midpoint:
        // 10 to 30 resized to 10 becomes 15 to 25.
        Left = Right - Width;
    } else if (Has(Code, CentreCodes)) {
        const float m = (Left + Right) * 0.5f;
        Left = m - Width * 0.5f;
        Right = m + Width * 0.5f;
    } else if (Has(Code, LeftCodes)) {
        Right = Left + Width;
    }
}

void cRect::SetHeight(int Code, float Height) {
    if (Has(Code, TopCodes)) {
        Bottom = Top + Height;
    } else if (Has(Code, MiddleCodes)) {
        const float m = (Top + Bottom) * 0.5f;
        Top = m - Height * 0.5f;
        Bottom = m + Height * 0.5f;
    } else if (Has(Code, BottomCodes)) {
        Top = Bottom - Height;
    }
}

void cRect::SetSize(int Code, const cVec2 &Size) {
    SetWidth(Code, Size.x);
    SetHeight(Code, Size.y);
}

cRect cRect::GetDockingRegion(const cRect &Docked, int Code) const {
    const float qw = GetWidth() / 4.0f, qh = GetHeight() / 4.0f;
    // Capping at the container's quarter keeps a large Docked from turning the region inside out;
    // at worst it shrinks to zero width. For a container from 0 to 400 and a Docked 80 wide, qw is
    // 100 and dw is 20, giving left 0 to 80, centre 120 to 280 and right 320 to 400.
    const float dw = std::fmin(qw, Docked.GetWidth() / 4.0f);
    const float dh = std::fmin(qh, Docked.GetHeight() / 4.0f);
    cRect r;
    // Code is not validated here. The higher bit of each part wins, so 3 is handled as right.
    if (Code & 8) {
        r.Top = Top;
        r.Bottom = Top + qh - dh;
    } else if (Code & 4) {
        const float m = (Top + Bottom) * 0.5f;
        r.Top = m - qh + dh;
        r.Bottom = m + qh - dh;
    } else {
        r.Top = Bottom - qh + dh;
        r.Bottom = Bottom;
    }
    if (Code & 2) {
        r.Left = Right - qw + dw;
        r.Right = Right;
    } else if (Code & 1) {
        const float m = (Left + Right) * 0.5f;
        r.Left = m - qw + dw;
        r.Right = m + qw - dw;
    } else {
        r.Left = Left;
        r.Right = Left + qw - dw;
    }
    return r;
}

cRect cRect::GetDockingRegion(const cVec2 &Point, int Code) const {
    return GetDockingRegion(cRect(Point.x, Point.y, Point.x, Point.y), Code);
}

int cRect::GetDockingAlign(const cRect &Docked, cRect *Region, cVec2 *Offset) const {
    int v;
    {
        const float b = Bottom - Docked.Bottom;
        const float t = Docked.Top - Top;
        const float m = std::fabs((Top + Bottom) * 0.5f - (Docked.Top + Docked.Bottom) * 0.5f);
        // v indexes VertFlags: 0 bottom, 1 middle, 2 top. In a container from 0 to 100, a Docked
        // from 10 to 20 has b = 80, t = 10 and m = 35; m is not above b and t <= m, so top is
        // chosen.
        if (m > b) {
            v = t <= b ? 2 : 0;
        } else {
            v = t <= m ? 2 : 1;
        }
    }
    int h;
    {
        const float l = Docked.Left - Left;
        const float r = Right - Docked.Right;
        const float m = std::fabs((Left + Right) * 0.5f - (Docked.Left + Docked.Right) * 0.5f);
        // The same choice sideways, with right taking the place of top in ties.
        if (m > l) {
            h = r <= l ? 2 : 0;
        } else {
            h = r <= m ? 2 : 1;
        }
    }
    // One flag from each table always makes a valid code, so GetPoint below never falls back to
    // zero.
    const int Code = VertFlags[v] | HorFlags[h];
    if (Region != nullptr) {
        *Region = GetDockingRegion(Docked, Code);
    }
    if (Offset != nullptr) {
        *Offset = Docked.GetPoint(Code) - GetPoint(Code);
    }
    return Code;
}

int cRect::GetDockingAlign(const cVec2 &Point, cRect *Region, cVec2 *Offset) const {
    // A point is a rectangle of no size, so its docking regions keep their full extent.
    return GetDockingAlign(cRect(Point.x, Point.y, Point.x, Point.y), Region, Offset);
}

cRect cRect::Inscribe(const cRect &Shape, const cRect &Frame) {
    const float sw = Shape.GetWidth(), sh = Shape.GetHeight();
    if (!(sw > 0.0f && sh > 0.0f)) {
        return Zero;
    }
    const float fw = Frame.GetWidth(), fh = Frame.GetHeight();
    // The smaller ratio makes the tighter side fit exactly. A 2 by 1 shape in a 100 by 100 frame
    // gets Scale 50, dx 0 and dy 25, so it spans y from 25 to 75.
    const float Scale = std::fmin(fw / sw, fh / sh);
    const float dx = (fw - sw * Scale) * 0.5f, dy = (fh - sh * Scale) * 0.5f;
    return cRect(Frame.Left + dx, Frame.Top + dy, Frame.Right - dx, Frame.Bottom - dy);
}

// Only two opposite corners are carried over, so under a rotation the result is not the bounding
// box of the turned rectangle. A mirroring M swaps edges, and IsEmpty then reports true.
void cRect::Transform(const cMat4 &M) {
    const cVec2 a = cVec2::TransformCoordinate(cVec2(Left, Top), M);
    const cVec2 b = cVec2::TransformCoordinate(cVec2(Right, Bottom), M);
    Left = a.x;
    Top = a.y;
    Right = b.x;
    Bottom = b.y;
}

void cRect::Round() {
    // Each corner is rounded by itself, so the size can change: 0.4 to 1.6 becomes 0 to 2.
    // Rectangles sharing an edge coordinate still share it afterwards.
    const cVec2 a = cVec2(Left, Top).ToRound(), b = cVec2(Right, Bottom).ToRound();
    Left = a.x;
    Top = a.y;
    Right = b.x;
    Bottom = b.y;
}

} // namespace comms
