// A latitude-longitude sphere patch for tests that draw the sphere markers: the shell installs
// the program's own generator in Shapes_Services, which test programs do not link.
#pragma once

#include "app/render/mShapes.h"
#include "comms/core/cMath.h"

#include <cmath>

namespace rendertest {

inline int UvSphere(int Rows, int Columns, float Radius, float, float, float, float, ShapeVertexCallback OnVertex,
                    ShapeTriangleCallback OnTriangle, ShapeAction Action, float, float) {
    if (Action == ShapeCountVertices) {
        return (Rows + 1) * (Columns + 1);
    }
    if (Action == ShapeCountTriangles) {
        return 2 * Rows * Columns;
    }
    for (int r = 0; r <= Rows; r++) {
        const float Polar = comms::cMath::Pi * float(Rows - r) / float(Rows);
        for (int c = 0; c <= Columns; c++) {
            const float Azimuth = comms::cMath::TwoPi * float(c) / float(Columns);
            OnVertex(Radius * sinf(Polar) * cosf(Azimuth), Radius * cosf(Polar), -Radius * sinf(Polar) * sinf(Azimuth),
                     float(c) / float(Columns), float(r) / float(Rows));
        }
    }
    for (int r = 0; r < Rows; r++) {
        for (int c = 0; c < Columns; c++) {
            const int a = r * (Columns + 1) + c;
            OnTriangle(a, a + 1, a + Columns + 2);
            OnTriangle(a, a + Columns + 2, a + Columns + 1);
        }
    }
    return 1;
}

} // namespace rendertest
