// The gizmo's 2D transforms on row vectors (x, y, 1): about a centre, and from a mouse movement.
#include "app/tools/Transform2D.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cVec3.h"

#include <gtest/gtest.h>

#include <cmath>

using comms::cMat3;
using comms::cVec2;
using comms::cVec3;

namespace {

cVec2 Apply(const cMat3 &m, cVec2 p) {
    const cVec3 r = cVec3::Transform(cVec3(p.x, p.y, 1.0f), m);
    return cVec2(r.x, r.y);
}

TEST(Transform2D, ConstructedAboutTheCentre) {
    const cVec2 c(10, 20);
    struct Case {
        cVec2 Shift;
        float sx, sy, Degrees;
        cVec2 In, Out;
    } Cases[] = {
        {{0, 0}, 1, 1, 0, {13, 24}, {13, 24}},
        {{0, 0}, -1, 1, 0, {13, 24}, {7, 24}},
        {{0, 0}, 1, -1, 0, {13, 24}, {13, 16}},
        {{0, 0}, 0, 0, 0, {13, 24}, {10, 20}},
        {{0, 0}, 2, 3, 0, {11, 21}, {12, 23}},
        {{5, -1}, 1, 1, 0, {0, 0}, {5, -1}},
        // Rotation first, then scaling: (1, 0) turns to (0, 1), then y doubles.
        {{0, 0}, 1, 2, 90, {11, 20}, {10, 22}},
        {{1, 1}, 2, 2, 180, {11, 20}, {9, 21}},
    };
    for (const Case &k : Cases) {
        const cVec2 r = Apply(Construct2DTransform(c, k.Shift, k.sx, k.sy, k.Degrees), k.In);
        EXPECT_NEAR(r.x, k.Out.x, 1e-4f) << k.sx << " " << k.sy << " " << k.Degrees;
        EXPECT_NEAR(r.y, k.Out.y, 1e-4f) << k.sx << " " << k.sy << " " << k.Degrees;
    }
}

TEST(Transform2D, FromTheMouseMovement) {
    const cVec2 c(100, 100);
    const float e = std::exp(0.2f);
    struct Case {
        int Handle, Px, Py, Mx, My;
        cVec2 In, Out;
    } Cases[] = {
        {0, 50, 50, 50, 50, {110, 120}, {110, 120}},  // no movement: identity
        {4, 50, 50, 50, 50, {110, 120}, {110, 120}},
        {0, 50, 50, 53, 46, {110, 120}, {113, 116}},
        {1, 150, 150, 160, 160, {110, 100}, {100 + 10 * e, 100}},
        {2, 150, 150, 170, 150, {110, 110}, {100 + 10 * e, 110}}, // away from the centre, right of it
        {2, 50, 150, 30, 150, {110, 110}, {100 + 10 * e, 110}},   // away from it on the left: the sign flips
        {2, 150, 50, 130, 50, {110, 110}, {100 + 10 / e, 110}},   // towards it: shrinks
        {3, 150, 150, 150, 170, {110, 110}, {110, 100 + 10 * e}},
        {3, 150, 60, 150, 40, {110, 110}, {110, 100 + 10 * e}},   // moving up above grows
        // A quarter turn with the mouse from right of the centre to below it.
        {4, 150, 100, 100, 150, {110, 100}, {100, 110}},
        {-1, 0, 0, 5, 5, {110, 120}, {110, 120}},
    };
    const int Mx = Widgets::MouseX, My = Widgets::MouseY;
    for (const Case &k : Cases) {
        Widgets::MouseX = k.Mx;
        Widgets::MouseY = k.My;
        const cVec2 r = Apply(GetTransform(k.Handle, k.Px, k.Py, c), k.In);
        EXPECT_NEAR(r.x, k.Out.x, 1e-3f) << k.Handle;
        EXPECT_NEAR(r.y, k.Out.y, 1e-3f) << k.Handle;
    }
    Widgets::MouseX = Mx;
    Widgets::MouseY = My;
}

} // namespace
