#include "app/render/mShapes.h"

#include "comms/core/cMath.h"

namespace {

int NoPatch(int, int, float, float, float, float, float, ShapeVertexCallback, ShapeTriangleCallback, ShapeAction,
            float, float) {
    return 0;
}

} // namespace

int (*Shapes_Services::CreateSpherePatch)(int, int, float, float, float, float, float, ShapeVertexCallback,
                                          ShapeTriangleCallback, ShapeAction, float, float) = NoPatch;

int CreateSphere(int Rows, int Columns, float Radius, ShapeVertexCallback OnVertex, ShapeTriangleCallback OnTriangle,
                 ShapeAction Action, float FirstShift, float SecondShift) {
    return Shapes_Services::CreateSpherePatch(Rows, Columns, Radius, 0.0f, comms::cMath::TwoPi, 0.0f, comms::cMath::Pi,
                                              OnVertex, OnTriangle, Action, FirstShift, SecondShift);
}
