// comms::cRect: the engine's float rectangle {Left, Top, Right, Bottom}, the unit of layout
// of widgets and forms and the render facade's clip rectangle.
//
// Width is Right - Left, height is Bottom - Top; Top is the smaller y. A rectangle is empty
// when Left > Right or Top > Bottom (Empty is the canonical one). Plain value, no invariant.
//
// Alignment codes name nine points: a horizontal part (0 left, 1 centre, 2 right) plus a
// vertical part (0 bottom, 4 middle, 8 top). Codes 3, 7 and anything outside 0..10 name no
// point; operations given such a code change nothing.
#pragma once

#include "comms/core/cVec2.h"

namespace comms {

class cMat4;

class cRect {
public:
    float Left, Top, Right, Bottom;

    cRect() = default;
    constexpr cRect(float l, float t, float r, float b) : Left(l), Top(t), Right(r), Bottom(b) {}

    bool operator==(const cRect &o) const {
        return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
    }
    bool operator!=(const cRect &o) const { return !(*this == o); }

    float GetWidth() const { return Right - Left; }
    float GetHeight() const { return Bottom - Top; }
    bool IsEmpty() const { return Left > Right || Top > Bottom; }

    // True for the nine codes that name a point.
    static bool IsValidAlign(int Code) { return Code >= 0 && Code <= 10 && Code != 3 && Code != 7; }

    // The point of an alignment code; cVec2::Zero for a code that names none.
    cVec2 GetPoint(int Code) const;
    // Moves the rectangle, size kept, so that its point Code lies at (x, y).
    cRect &AlignPoint(int Code, float x, float y);
    // Moves the rectangle, size kept, so that its point Code meets Other's point Code.
    cRect &AlignPoint(int Code, const cRect &Other);
    // Resizes around the edge or centre the code names (left/centre/right part only).
    void SetWidth(int Code, float Width);
    // Resizes around the edge or middle the code names (bottom/middle/top part only).
    void SetHeight(int Code, float Height);
    // SetWidth with Size.x, then SetHeight with Size.y.
    void SetSize(int Code, const cVec2 &Size);

    // Region of this container in which a rectangle of Docked's size counts as docked at
    // Code: quarter-wide side bands, a half-wide centre band, shrunk by Docked's size.
    cRect GetDockingRegion(const cRect &Docked, int Code) const;
    cRect GetDockingRegion(const cVec2 &Point, int Code) const;
    // The code of the nearest alignment point (ties: top, then middle, then bottom; right,
    // then centre, then left). Region and Offset, when not null, receive the docking region
    // and Docked's point minus this rectangle's point of that code.
    int GetDockingAlign(const cRect &Docked, cRect *Region, cVec2 *Offset) const;
    int GetDockingAlign(const cVec2 &Point, cRect *Region, cVec2 *Offset) const;

    // The largest rectangle of Shape's aspect centred in Frame; Zero for a shape without area.
    static cRect Inscribe(const cRect &Shape, const cRect &Frame);

    // Both corners transformed as points (cVec2::TransformCoordinate).
    void Transform(const cMat4 &M);
    // Both corners rounded half up.
    void Round();
    // A rounded copy.
    cRect ToRound() const {
        cRect r = *this;
        r.Round();
        return r;
    }

    static const cRect Zero, Empty, Unit;
    static const int HorFlags[3], VertFlags[3];
};

inline constexpr cRect cRect::Zero{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr cRect cRect::Empty{cMath::Infinity, cMath::Infinity, -cMath::Infinity, -cMath::Infinity};
inline constexpr cRect cRect::Unit{0.0f, 0.0f, 1.0f, 1.0f};
inline constexpr int cRect::HorFlags[3] = {0, 1, 2};
inline constexpr int cRect::VertFlags[3] = {0, 4, 8};

} // namespace comms
