// What the engine's transform gizmos (cMoveTool, cRotateTool, cScaleTool) and their
// application variants share: the coordinate space they edit in, the record of the last drag
// that the middle button repeats, the input protocol (hot state, press and release, the
// capture during a drag) and the helpers that size, pick and label every gizmo the same way
// through the current viewer (cRender::s_Viewer).
//
// Every size of a gizmo is a factor of L, the world length that its screen size in pixels
// spans at its centre, so a gizmo keeps its size on screen at any distance.
//
// Main thread only.
#pragma once

#include "comms/core/cColor.h"
#include "comms/core/cMat4.h"
#include "comms/core/cSeg.h"
#include "comms/core/cVec3.h"
#include "comms/render/cWidget.h"

namespace comms {

class cMoveTool;
class cRotateTool;
class cScaleTool;

struct cSpace {
    enum Enum : int {
        Parent = 0, // the parent frame's axes
        Local = 1   // the bound orientation's axes, carried through the parent frame
    };
};

// The last gizmo that started a drag and its mode; the other pairs are empty. A gizmo that
// starts a drag clears the whole record and writes its own pair; a gizmo clears the whole
// record when it is destroyed while stored.
struct cRepeatManipulator {
    cMoveTool *MoveTool = nullptr;
    int MoveMode = 0;
    cScaleTool *ScaleTool = nullptr;
    int ScaleMode = 0;
    cRotateTool *RotateTool = nullptr;
    int RotateMode = 0;

    void Clear() { *this = cRepeatManipulator(); }
};
extern cRepeatManipulator g_RepeatManipulator;

// The base of the gizmos. Protocol: the left button picks a handle and starts a drag, which
// holds the capture until the same button is released; the middle button repeats the last
// drag mode when this gizmo made it; hovering over a handle makes the gizmo hot. The
// application variants set m_SimpleInput: the left button only, never hot while idle, no
// repeat record and no Control variants.
class cGizmo : public cWidget {
public:
    // The mouse buttons and the key the gizmos react to.
    enum { DragButton = 93, RepeatButton = 95, ControlKey = 48 };

    static constexpr float HideThreshold = 0.98f;
    static const cColor AxisColors[3];

    bool OnButtonDown(int Code) override;
    bool OnButtonUp(int Code) override;
    bool IsHot(bool Found) override;

    // The drag under way (0 none), the button that ends it (-1 none) and the handle under
    // the mouse while idle.
    int m_Mode = 0;
    int m_CaptureButton = -1;
    int m_HotMode = 0;

    // The inverse of a parent frame; the identity when it has none.
    static cMat4 InverseOrIdentity(const cMat4 &M);
    // False without a current viewer: nothing can be sized, picked or drawn.
    static bool HasViewer();
    // The world length that Pixels span to the right of Center on screen. Needs a viewer.
    static float ScreenLength(const cVec3 &Center, float Pixels);
    // Unit direction from Center towards the eye, or minus Forward for an orthographic viewer.
    static cVec3 ViewDirection(const cVec3 &Center);
    // Whether an axis direction looks (nearly) straight at the viewer.
    static bool IsHidden(const cVec3 &ViewDir, const cVec3 &Axis);
    // The viewer's ray under the mouse (window pixels, y upward).
    static cSeg PickRay();
    // The point of the infinite line through From along Dir that is closest to the ray
    // (clamped at its origin).
    static cVec3 ClosestOnLine(const cVec3 &From, const cVec3 &Dir, const cSeg &Ray);
    // The number with two decimals in yellow, centred on p, in "Calibri 11".
    static void DrawLabel(const cVec3 &p, float Value);
    // The text in yellow, centred on p, in "Calibri 11".
    static void DrawLabel(const cVec3 &p, const char *Text);

protected:
    bool m_SimpleInput = false;

    // The handle under the mouse (0 none); Click allows the Control variants.
    virtual int PickMode(bool Click) = 0;
    // Prepares a repeat of Mode at the mouse; 0 when it cannot start.
    virtual int RepeatMode(int Mode) = 0;
    // This gizmo's mode in g_RepeatManipulator, 0 when the record names another gizmo.
    virtual int RecordedMode() const = 0;
    // Clears g_RepeatManipulator and writes this gizmo's pair.
    virtual void Record(int Mode) = 0;
    // After a press found m_Mode, before the capture is taken.
    virtual void OnDragStart() {}
    // After the release that ended the drag.
    virtual void OnDragEnd() {}
};

} // namespace comms
