#include "app/tools/Transform2D.h"

#include "app/ui/BaseWidget.h"

#include <cmath>

using comms::cMat3;
using comms::cVec2;

namespace {

cMat3 Translation(float x, float y) { return cMat3(1, 0, 0, 0, 1, 0, x, y, 1); }

} // namespace

cMat3 Construct2DTransform(cVec2 Center, cVec2 Shift, float ScaleX, float ScaleY, float Degrees) {
    return Translation(-Center.x, -Center.y) * cMat3::RotationZ(Degrees) * cMat3::Scaling(ScaleX, ScaleY, 1.0f) *
           Translation(Shift.x, Shift.y) * Translation(Center.x, Center.y);
}

cMat3 GetTransform(int Handle, int PrevX, int PrevY, cVec2 Center) {
    const float dx = float(Widgets::MouseX - PrevX);
    const float dy = float(Widgets::MouseY - PrevY);
    if (dx == 0.0f && dy == 0.0f) {
        return cMat3::Identity;
    }
    const cVec2 None(0.0f, 0.0f);
    const float Side = float(Widgets::MouseY) > Center.y ? 1.0f : -1.0f;
    switch (Handle) {
    case 0:
        return Translation(dx, dy);
    case 1: {
        const float s = std::exp((dx + dy) / 100.0f);
        return Construct2DTransform(Center, None, s, s, 0.0f);
    }
    case 2:
        return Construct2DTransform(Center, None, std::exp(Side * dx / 100.0f), 1.0f, 0.0f);
    case 3:
        return Construct2DTransform(Center, None, 1.0f, std::exp(Side * dy / 100.0f), 0.0f);
    case 4: {
        const double ax = double(PrevX) - Center.x, ay = double(PrevY) - Center.y;
        const double bx = double(Widgets::MouseX) - Center.x, by = double(Widgets::MouseY) - Center.y;
        const double Angle = std::atan2(ax * by - ay * bx, ax * bx + ay * by);
        return Construct2DTransform(Center, None, 1.0f, 1.0f, float(Angle * 180.0 / M_PI));
    }
    default:
        return cMat3::Identity;
    }
}
