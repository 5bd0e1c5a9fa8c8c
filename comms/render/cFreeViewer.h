// comms::cFreeViewer: the orbiting camera of the 3D view. A viewer that looks at an orbit
// centre from a distance behind it, steered by the mouse (as a widget, capturing the mouse
// while a drag is under way), keys, a gamepad and the navigation operations below, which
// other code calls directly.
//
// Invariant kept by Update: eye = centre - distance x Forward, plus the lateral offsets
// along Right and Up while the centre is overridden. Every operation ends with Update
// unless said otherwise. Mouse deltas are pixels (x right, y as cInput gives it).
//
// Main thread only.
#pragma once

#include "comms/render/cViewer.h"

namespace comms {

// Keeps the component of largest magnitude, zeroes the other two and normalises; with a
// tie for the largest nothing is zeroed.
void SnapVec(cVec3 &v);

// Settings the free viewer reads from layers above it. Defaults: gamepad control off, the
// class explorer hidden.
struct cFreeViewer_Settings {
    static bool (*ControlViewerWithGamepad)();
    static bool (*ClassExplorerVisible)();
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

class cFreeViewer : public cViewer {
public:
    struct CtorArgs {
        cViewer::CtorArgs Viewer;
        cVec3 HomeCenter;
        cAngles HomeAngles;
        float HomeDist;
        float HomeOrthoScale;
        CtorArgs() { SetDefaults(); }
        void SetDefaults();
    };

    // The direction looked along, with the screen's right and up.
    struct OrthoView {
        enum Enum : int {
            None = 0,
            AlongNegX = 1, // right -Z, up +Y
            AlongNegY = 2, // down from above: right +X, up -Z
            AlongNegZ = 3, // right +X, up +Y
            AlongPosX = 4, // right +Z, up +Y
            AlongPosY = 5, // up from below: right +X, up +Z
            AlongPosZ = 6, // right -X, up +Y
        };
    };

    // Navigation modes.
    enum { ModeNone = 0, ModeTrack = 1, ModeTumble = 2, ModeDolly = 3, ModeWaiting = 4 };

    // The viewer part starts from the viewer defaults; only near, far and the home values
    // are taken from the arguments. Sends the viewer home.
    explicit cFreeViewer(const CtorArgs &Args = CtorArgs());

    // Places the eye by the invariant and passes the projection kind on, then updates.
    void Update() override;

    void Home();
    // Views 1..6 turn the camera to that axis view (offsets cleared); others only update.
    void SetView(OrthoView::Enum View);
    // Orthographic on; a view other than None restarts at the home scale and turns to it.
    void SetOrthoProj(OrthoView::Enum View);
    void SetPerspProj();

    void Dolly(const cVec2 &d);
    void Track(const cVec2 &d);
    // Tracks in the plane with normal N (unit length).
    void PlaneTrack(const cVec2 &d, const cVec3 &N);
    void Tumble(const cVec2 &d);
    void ScreenTumble(const cVec2 &d);
    void Roll(const cVec2 &d);
    void ScreenRoll(const cVec2 &d);
    // Turns by M's rotation and moves the centre by its translation.
    void Transform(const cMat4 &M);
    // Moves the orbit centre along the view by Wheel steps; the eye stays. False (nothing
    // changed, no update) when orthographic or with the centre overridden.
    bool Aim(float Wheel);
    void SnapAxis();
    // The orbit centre jumps to c; the distance is kept, so the eye moves.
    void SetCenter(const cVec3 &c);
    // The orbit centre becomes c; the eye and the picture stay.
    void OverrideCenter(const cVec3 &c);
    // Fits the box, transformed by M, into the window rectangle. Nothing for an empty box
    // or a rectangle under one pixel.
    void Frame(const cBounds &Box, const cMat4 &M, const cRect &Rect);

    bool OnButtonDown(int Code) override;
    bool OnButtonUp(int Code) override;
    bool OnMouseMove() override;
    void OnRender() override;
    bool IsHot(bool Found) override;
    bool OnSetCursor(cInput::Cursor::Enum *Cursor) override;

    bool m_InputEnabled = true;
    bool m_CenterCrossEnabled = true;
    cVec3 m_HomeCenter;
    cAngles m_HomeAngles;
    float m_HomeDist;
    float m_HomeOrthoScale;
    cVec3 m_Center = cVec3::Zero;
    float m_Dist = 0.0f;
    float m_OrthoScale;
    bool m_IsOrtho = false;
    bool m_CenterOverridden = false;
    float m_OffsetRight = 0.0f, m_OffsetUp = 0.0f;
    int m_Mode = ModeNone;
    bool m_AimChanged = false;
    float m_TrackSpeed = 0.001f;
    float m_TumbleSpeed = 0.3f;    // degrees per pixel
    float m_DollySpeed = 0.2f;     // world units per pixel
    float m_RollSpeed = 0.3f;      // degrees per pixel
    float m_AimSpeed = 1.2f;       // world units per wheel step
    float m_OrthoDollySpeed = 0.002f;
    float m_OrthoScaleLimit = 1000.0f;

    // Below this the orthographic picture would blank out or flip.
    static constexpr float OrthoScaleMin = 1e-6f;

private:
    void PanBy(float a, float b, const cVec3 &Right, const cVec3 &Up);
    void TrackAmounts(const cVec2 &d, float *a, float *b) const;
};

} // namespace comms
