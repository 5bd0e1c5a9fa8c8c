// TexturePatternTransform: how a pattern lies on the model. Planar mapping (MappingType 0)
// lays it over the viewport like a sheet: UVMatrix maps screen pixels (y down) to pattern
// coordinates. Cube mapping (any other MappingType) projects along the model axis nearest to
// the surface normal, and UVMatrix maps the projected model coordinates. The navigation
// control moves, turns, scales and resets the projection through the NavyAcceptor operations.
//
// Matrices use row vectors: a point p maps to p x M, and "A x M" applies A first.
//
// Main thread only, but for ToUV and ToUV2, which the stroke workers call while the
// projection stands still.
#pragma once

#include "app/tools/PickAcceptor.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

class TexturePatternTransform : public NavyAcceptor {
public:
    TexturePatternTransform();
    ~TexturePatternTransform() override;

    // Turns about the screen point (cx, cy) by 12 degrees per unit of Delta; with Shift held
    // by 24 degrees per unit gathered in RotationSum and applied in whole 45-degree steps.
    void tex_rotate(float cx, float cy, float Delta) override;
    // Shifts by a screen offset (in cube mapping with MappingType 1, on TransMtl, along the
    // surface under the pick point instead).
    void tex_translate(float dx, float dy) override;
    // Scales about the screen point (cx, cy).
    void tex_scale(float cx, float cy, float sx, float sy) override;
    // Back to one texel per screen pixel; without a pattern size the matrix stays.
    void tex_reset() override;
    // The screen shift form, whatever the mapping.
    void tex_translate(float dx, float dy, bool Planar);

    // WorldToUV and the half viewport from the current viewer and InitVP; once a frame.
    void CreateWorldToUVSpace();
    // p.x and p.y become the pattern coordinates of the world point p. Normal may be null
    // (then planar mapping is used).
    void ToUV(comms::cVec3 &p, const comms::cVec3 *Normal) const;
    // As ToUV; q gets the second cube face's coordinates and, in q.z, its blend weight (0 when
    // there is no second sample).
    void ToUV2(comms::cVec3 &p, comms::cVec3 &q, const comms::cVec3 *Normal) const;
    void ProcessMouse();

    float HalfWidth = 0.0f, HalfHeight = 0.0f;
    float PatternWidth = 0.0f, PatternHeight = 0.0f;
    float ScaleSum = 1.0f;
    float RotationSum = 0.0f;
    float ShiftX = 0.0f, ShiftY = 0.0f, ShiftZ = 0.0f;
    comms::cMat4 UVMatrix = comms::cMat4::Zero;
    comms::cMat4 WorldToUV = comms::cMat4::Zero;
};

// The material projection and the stencil projection.
extern TexturePatternTransform TransMtl;
extern TexturePatternTransform TransMask;
