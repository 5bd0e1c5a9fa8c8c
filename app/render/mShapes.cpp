/*
 * Makes a whole sphere by passing full angle ranges to a replaceable patch generator, and answers
 * whatever that generator returns.
 */
#include "app/render/mShapes.h"
#include "comms/core/cHookRegistry.h"

#include "comms/core/cMath.h"

namespace {

// The default entry: a caller that counts first gets 0 vertices and 0 triangles, and neither
// callback runs.
int NoPatch(int, int, float, float, float, float, float, ShapeVertexCallback, ShapeTriangleCallback, ShapeAction,
            float, float) {
    return 0;
}

} // namespace

#define PELM_SHAPES_SERVICES_ENTRIES(X, T) \
    X(T, CreateSpherePatch, NoPatch, Hook)
PELM_HOOK_TABLE(Shapes_Services, PELM_SHAPES_SERVICES_ENTRIES)

int CreateSphere(int Rows, int Columns, float Radius, ShapeVertexCallback OnVertex, ShapeTriangleCallback OnTriangle,
                 ShapeAction Action, float FirstShift, float SecondShift) {
    return Shapes_Services::CreateSpherePatch(Rows, Columns, Radius, 0.0f, comms::cMath::TwoPi, 0.0f, comms::cMath::Pi,
                                              OnVertex, OnTriangle, Action, FirstShift, SecondShift);
}
