#include "app/tools/Transform2D.h"

#include "app/ui/BaseWidget.h"

#include "comms/core/cVec3.h"

#include <algorithm>
#include <cmath>

using comms::cMat3;
using comms::cVec2;
using comms::cVec3;

namespace {

cMat3 Translation(float x, float y) { return cMat3(1, 0, 0, 0, 1, 0, x, y, 1); }

} // namespace

cMat3 Construct2DTransform(cVec2 Center, cVec2 Shift, float ScaleX, float ScaleY, float Degrees) {
    return Translation(-Center.x, -Center.y) * cMat3::RotationZ(Degrees) * cMat3::Scaling(ScaleX, ScaleY, 1.0f) *
           Translation(Shift.x, Shift.y) * Translation(Center.x, Center.y);
}

cMat3 GetTransform(int Handle, int PrevX, int PrevY, cVec2 Center) {
    const int dx = Widgets::MouseX - PrevX, dy = Widgets::MouseY - PrevY;
    if (dx == 0 && dy == 0) {
        return cMat3::Identity;
    }
    cVec2 Shift(0.0f, 0.0f);
    float ScaleX = 1.0f, ScaleY = 1.0f, Degrees = 0.0f;
    switch (Handle) {
    case 0:
        Shift = cVec2(float(dx), float(dy));
        break;
    case 1:
        ScaleX = ScaleY = float(std::exp(double(dx + dy) / 100.0));
        break;
    case 2: {
        // Dragging away from the centre enlarges on either side.
        const int Side = Center.x > float(Widgets::MouseX) ? -1 : 1;
        ScaleX = float(std::exp(double(Side * dx) / 100.0));
        break;
    }
    case 3: {
        const int Side = Center.y > float(Widgets::MouseY) ? -1 : 1;
        ScaleY = float(std::exp(double(Side * dy) / 100.0));
        break;
    }
    case 4: {
        // The angle comes from the sine of the step: a step of more than a quarter turn reads as
        // 180 degrees minus it, which the small steps of a drag never reach.
        const cVec3 p = cVec3::Normalize(cVec3(float(Widgets::MouseX) - Center.x, float(Widgets::MouseY) - Center.y, 0));
        const cVec3 q = cVec3::Normalize(cVec3(float(PrevX) - Center.x, float(PrevY) - Center.y, 0));
        const float z = p.x * q.y - p.y * q.x;
        float Angle = std::asin(std::min(1.0f, std::fabs(z)));
        if (z > 0.0f) {
            Angle = -Angle;
        }
        Degrees = Angle * 180.0f / 3.1415927f;
        break;
    }
    default:
        return cMat3::Identity;
    }
    return Construct2DTransform(Center, Shift, ScaleX, ScaleY, Degrees);
}
