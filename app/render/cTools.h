// The application's transform gizmos: the engine's move, rotate and scale gizmos made larger
// on screen and simpler to drive, for placing objects in the sculpting tools. They react to
// the left button only (the middle button stays with the viewer's navigation), never light
// up under a hovering cursor, keep no repeat record and have no Control variants. The move
// gizmo carries its axes through the parent matrix without renormalising them, so a scaled
// parent lengthens its arrows; the rotate gizmo comes to the front of its layer when grabbed.
//
// CalcFrame is public: callers run it after changing the bound values outside a drag.
// Main thread only.
#pragma once

#include "comms/render/cMoveTool.h"
#include "comms/render/cRotateTool.h"
#include "comms/render/cScaleTool.h"

namespace comms {

class CMoveTool : public cMoveTool {
public:
    CMoveTool();
    explicit CMoveTool(cVec3 *Pos);
    CMoveTool(cAngles *Orient, cVec3 *Pos, cSpace::Enum Space);

protected:
    cVec3 AxisToWorld(const cVec3 &Axis) const override;
    bool DrawsAxis(int k) const override;

private:
    void UseLargerLook();
};

class CRotateTool : public cRotateTool {
public:
    CRotateTool();
    CRotateTool(cAngles *Orient, cVec3 *Pos, cSpace::Enum Space);

protected:
    void OnDragStart() override;

private:
    void UseLargerLook();
};

class CScaleTool : public cScaleTool {
public:
    CScaleTool();
    CScaleTool(cVec3 *Scale, cAngles *Orient, cVec3 *Pos);

protected:
    int LabelAxis() const override;

private:
    void UseLargerLook();
};

} // namespace comms
