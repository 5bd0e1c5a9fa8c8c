// comms::cViewer: the engine camera. It holds where the eye is, where it looks, how the
// scene is projected and which window area it fills (the State block), and keeps from that
// the camera axes, twelve derived matrices and the six clipping planes. The current viewer
// is cRender::s_Viewer; 3D drawing, pick rays, gizmos and screen labels work through it.
//
// Conventions: row vectors times matrices (translation in row 3); the camera looks along
// Forward, which is -Z in camera space; the orientation's matrix keeps Right, Up and
// -Forward in its rows; angles in degrees. Window pixels have y growing with normalised
// device y (upwards).
//
// Everything derived is valid after the last Update only: code that writes State fields
// directly calls Update afterwards. The viewer is a widget so that a subclass can take
// input; the base answers none. Main thread only.
//
// comms::cFrustum: a separate value, eight corners and six outward planes of a view volume,
// with an exact test of a box against it.
#pragma once

#include "comms/core/cAngles.h"
#include "comms/core/cBounds.h"
#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cPlane.h"
#include "comms/core/cQuat.h"
#include "comms/core/cRect.h"
#include "comms/core/cSeg.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec4.h"
#include "comms/render/cWidget.h"

namespace comms {

// Corners 0..3 are the near face and 4..7 the far face, each (-x, -y), (+x, -y), (+x, +y),
// (-x, +y) in camera space. Planes (near, far, bottom, top, left, right) point out of the
// volume; an all-zero plane (from a degenerate face) culls nothing.
class cFrustum {
public:
    cVec3 Points[8];
    cPlane Planes[6];

    // The 12 edges and the 12 triangles (two per face, face k first) of every eight-corner
    // box in this corner order; plane k is built from triangle 2k.
    static const int Segments[12][2];
    static const int Triangles[12][3];
    // All zeros.
    static const cFrustum Zero;

    void Clear();
    void CalcPlanes();
    // Narrows (below 1) or widens both faces about their centres; (1, 1) changes nothing.
    void Scale(const cVec2 &s);
    // True when p is outside some plane (signed distance above 0).
    bool CullPoint(const cVec3 &p) const;
    // True when the box, transformed by M, lies wholly outside; exact up to touching.
    bool CullBounds(const cBounds &Box, const cMat4 &M) const;
};

class cViewer : public cWidget {
public:
    // The block that PushState saves and PopState restores.
    struct State {
        cVec3 Pos = cVec3::Zero;
        cQuat Orient = cQuat::Identity;
        cRect Viewport{0.0f, 0.0f, 640.0f, 480.0f}; // window area in pixels
        bool InfiniteFarPlane = false;               // perspective without a far plane
        float FovDeg = 67.5f;                        // vertical
        float ZNear = 0.1f;
        float ZFar = 4000.0f;
        float Aspect = 0.0f;                         // width / height; 0: from the viewport
        bool ClipPlaneEnabled = false;               // oblique near plane
        cVec4 ClipPlane = cVec4::Zero;               // world plane: normal x, y, z, distance
        bool IsOrtho = false;
        float OrthoZoom = 1.0f;                      // pixels per world unit
        float OrthoDepth = 4000.0f;                  // half depth of the orthographic box
    };

    struct CtorArgs {
        cVec3 Pos;
        cAngles Angles;
        float FovDeg;
        float ZNear;
        float ZFar;
        bool InfiniteFarPlane;
        float OrthoDepth;
        CtorArgs() { SetDefaults(); }
        void SetDefaults();
    };

    explicit cViewer(const CtorArgs &Args = CtorArgs());
    // Frees the state stack; the facade forgets a viewer that is its current one.
    ~cViewer() override;

    // Recomputes axes, aspect, matrices and planes from the state.
    virtual void Update();
    float GetAspectUsed() const { return m_AspectUsed; }

    // Sub-pixel shift of the projection (jitter); updates.
    void SetDXY(float dx, float dy);

    // The ray under a window point, from the point at normalised depth 0: along Forward when
    // orthographic, else away from the eye.
    cSeg GetPickRay(const cVec2 &ScreenPos) const;
    // True when p is outside one of the six planes.
    bool CullPoint(const cVec3 &p) const;
    // The perspective volume (also for an orthographic viewer) between the distances.
    void CalcFrustum(cFrustum *Frustum, float ZNear, float ZFar) const;
    void CalcFrustum(cFrustum *Frustum, float ZFar) const;
    // The window position of p, or of the nearest point on the near plane and the sides when
    // p is outside (the far plane is not clamped); true when p was inside.
    bool WorldToClosestScreenPoint(const cVec3 &p, cVec2 *ScreenPos) const;
    // A plain perspective camera at Eye looking at Target (the view must not be parallel to
    // the Y axis); resets every other state field; updates.
    void SetLookAtViewProjection(const cVec3 &Eye, const cVec3 &Target, float FovDeg, const cRect &Viewport,
                                 float ZNear, float ZFar);

    // Saves a copy of the state; answers its index on the stack.
    int PushState();
    // Restores the last saved state and updates; nothing with an empty stack.
    void PopState();

    State m_State;
    cList<State> m_States;

    // Derived by Update.
    cVec3 m_Forward = cVec3::AxisNegZ, m_Right = cVec3::AxisX, m_Up = cVec3::AxisY;
    float m_AspectUsed = 0.0f;
    float m_DX = 0.0f, m_DY = 0.0f;
    cMat4 m_View = cMat4::Identity;               // world to camera
    cMat4 m_ViewInverse = cMat4::Identity;
    cMat4 m_Projection = cMat4::Identity;
    cMat4 m_ProjectionInverse = cMat4::Identity;
    cMat4 m_ToScreen = cMat4::Identity;           // normalised device to window pixels
    cMat4 m_FromScreen = cMat4::Identity;
    cMat4 m_ViewProjection = cMat4::Identity;
    cMat4 m_ViewProjectionInverse = cMat4::Identity;
    cMat4 m_WorldToScreen = cMat4::Identity;
    cMat4 m_ScreenToWorld = cMat4::Identity;
    cMat4 m_ProjectionToScreen = cMat4::Identity; // camera to pixels
    cMat4 m_ScreenToProjection = cMat4::Identity; // pixels to camera
    // Inward planes (normal x, y, z, distance): right, left, top, bottom, far, near.
    cVec4 m_Planes[6];
};

} // namespace comms
