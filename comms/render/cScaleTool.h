// comms::cScaleTool: a widget that scales a bound scale vector by dragging a cube handle on
// each of the object's own axes (one axis each) or the centre cube (uniformly, measured along
// the viewer's Right). It reads the bound orientation and position to place itself and
// always works in the orientation's axes; a negative scale component flips its handle so
// that dragging outward still grows the magnitude. The frame is frozen from the grab to the
// release, and every factor applies to the scale held at the grab.
//
// Scale, orientation and position are the caller's, all three bound or none. Input as for
// cMoveTool; Control at the start of an axis drag scales the two other axes instead.
//
// Unbound, or without a current viewer, every operation is a no-op. Main thread only.
#pragma once

#include "comms/core/cAngles.h"
#include "comms/core/cMat4.h"
#include "comms/core/cSeg.h"
#include "comms/render/cGizmo.h"

namespace comms {

class cScaleTool : public cGizmo {
public:
    // Modes: none, axis X, Y, Z, uniform.
    enum { ModeNone = 0, ModeAxisX = 1, ModeAxisY = 2, ModeAxisZ = 3, ModeUniform = 4 };

    cScaleTool() = default;
    cScaleTool(cVec3 *Scale, cAngles *Orient, cVec3 *Pos);
    // Clears g_RepeatManipulator when it names this gizmo.
    ~cScaleTool() override;

    // All three pointers or none: when any is null all become null.
    void Bind(cVec3 *Scale, cAngles *Orient, cVec3 *Pos);
    void SetParent(const cMat4 &Parent) { m_Parent = Parent; }

    bool OnMouseMove() override;
    void OnRender() override;

    // Axes, handle points, L, pick radius, the pick ray and visibility for this frame; false
    // when nothing is bound or there is no viewer.
    bool CalcFrame();
    // The handle under the mouse with the grab point, scale at grab and factors 1; 0 none.
    int CalcMode();
    // Prepares a repeat of Mode on the stored pick ray; 0 when it cannot start.
    int ContinueMode(int Mode);

    float m_ScreenSize = 90.0f;
    float m_PickFactor = 0.12f;
    cVec3 *m_Scale = nullptr;
    cAngles *m_Orient = nullptr;
    cVec3 *m_Pos = nullptr;
    // Control was held at the start of an axis drag: the two other axes scale.
    bool m_OtherAxes = false;
    // X, Y, Z and the uniform handle's drag direction (the viewer's Right).
    cVec3 m_Dirs[4] = {cVec3::AxisX, cVec3::AxisY, cVec3::AxisZ, cVec3::AxisX};
    cVec3 m_Handles[4] = {cVec3::Zero, cVec3::Zero, cVec3::Zero, cVec3::Zero};
    float m_L = 0.0f;
    float m_PickRadius = 0.0f;
    cSeg m_Ray = {};
    bool m_Visible[4] = {true, true, true, true};
    cVec3 m_GrabScale = cVec3::One;
    float m_Factors[3] = {1.0f, 1.0f, 1.0f};
    cVec3 m_GrabPoint = cVec3::Zero;
    cMat4 m_Parent = cMat4::Identity;
    // No thin lines from the centre to the handles.
    bool m_NoAxisLines = false;

protected:
    // Which factor the drag label shows.
    virtual int LabelAxis() const;
    int PickMode(bool) override { return CalcMode(); }
    int RepeatMode(int Mode) override { return ContinueMode(Mode); }
    int RecordedMode() const override;
    void Record(int Mode) override;
    // Control held at the press of an axis handle turns the drag to the two other axes.
    void OnDragStart() override;
    void OnDragEnd() override { m_OtherAxes = false; }

private:
    // Grab point, scale at grab and factors for a drag of handle e.
    void Grab(int e);
};

} // namespace comms
