/*
 * Turns a camera state into axes, matrices and culling planes, and tests points and boxes against
 * view volumes. A change of state reaches the rest through Update, which works in one direction:
 * axes, view, projection, screen mapping, then the products and the planes read out of them.
 * Picking, culling and point projection read those results, so a state field written by hand has
 * no full effect until Update runs. The frustum is a separate volume that CalcFrustum fills with
 * world-space corners; its planes face outwards while the viewer's own face inwards, so the two
 * cull on opposite signs.
 */
#include "comms/render/cViewer.h"

#include "comms/core/cMat3.h"
#include "comms/render/cRender.h"

#include <cmath>

namespace comms {

namespace {

// (x, y, z, w) times M, all four components.
cVec4 Transform4(const cVec4 &v, const cMat4 &M) {
    // Nothing is divided by w here: Update passes a plane, whose fourth component is a distance
    // and has to come through as it is.
    cVec4 r;
    for (int j = 0; j < 4; j++) {
        r[j] = v.x * M.m[0][j] + v.y * M.m[1][j] + v.z * M.m[2][j] + v.w * M.m[3][j];
    }
    return r;
}

// Positive on the side the normal points to. An all-zero plane gives 0 for every point, and the
// culling tests ask for strictly above 0, so such a plane puts no point outside.
float Distance(const cPlane &Plane, const cVec3 &p) { return cVec3::Dot(Plane.Normal, p) + Plane.D; }

// The six planes of eight corners in the frustum's corner order, built from the first
// triangle of each face.
void PlanesOf(const cVec3 *Points, cPlane *Planes) {
    for (int k = 0; k < 6; k++) {
        const int *t = cFrustum::Triangles[2 * k];
        Planes[k].SetFromPoints(Points[t[0]], Points[t[1]], Points[t[2]]);
    }
}

// A point exactly on a plane counts as inside, so a box corner that touches the frustum keeps the
// box.
bool OutsideSome(const cPlane *Planes, const cVec3 &p) {
    for (int k = 0; k < 6; k++) {
        if (Distance(Planes[k], p) > 0.0f) {
            return true;
        }
    }
    return false;
}

// Whether some edge of the box A (corners and planes of A) crosses the inside of B (its
// planes): the midpoint of two crossings of one edge with B's planes lies inside B. Both
// ends of such an edge lie outside B, otherwise a corner test has already answered.
bool EdgeCrossesInside(const cVec3 *PointsA, const cPlane *PlanesB) {
    for (const auto &Edge : cFrustum::Segments) {
        const cVec3 &a = PointsA[Edge[0]], &b = PointsA[Edge[1]];
        cVec3 Crossings[6];
        int Count = 0;
        for (int k = 0; k < 6; k++) {
            const float d0 = Distance(PlanesB[k], a), d1 = Distance(PlanesB[k], b);
            // Both ends strictly on one side means no crossing. Past this test d0 and d1 differ or
            // are both 0; the latter, an edge lying in the plane, makes t NaN, which fails the
            // range test below, and no crossing is stored.
            if ((d0 > 0.0f && d1 > 0.0f) || (d0 < 0.0f && d1 < 0.0f)) {
                continue;
            }
            // With a 1 in front of the plane and b 3 behind it, t = 1 / (1 + 3) = 0.25, a quarter
            // of the way from a to b.
            const float t = d0 / (d0 - d1);
            if (t >= 0.0f && t <= 1.0f) {
                Crossings[Count++] = a + (b - a) * t;
            }
        }
        // All pairs are tried because the edge may also cross planes of B beyond its faces. Say B
        // spans x = 0 to 1 and the edge runs from x = -1 to 3: the crossings are at 0 and 1, and
        // their midpoint 0.5 is inside if y and z are within B too.
        for (int i = 0; i < Count; i++) {
            for (int j = i + 1; j < Count; j++) {
                if (!OutsideSome(PlanesB, (Crossings[i] + Crossings[j]) * 0.5f)) {
                    return true;
                }
            }
        }
    }
    return false;
}

} // namespace

// ---- cFrustum ----------------------------------------------------------------------------

const int cFrustum::Segments[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                       {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
// The corner order within the even rows matters: PlanesOf builds the planes from them, and
// swapping two corners would turn that plane's normal into the volume.
const int cFrustum::Triangles[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 7, 5}, {5, 7, 6}, {0, 4, 1}, {1, 4, 5},
                                        {3, 2, 7}, {2, 6, 7}, {3, 7, 4}, {3, 4, 0}, {2, 5, 6}, {2, 1, 5}};

static cFrustum ZeroFrustum() {
    cFrustum f;
    f.Clear();
    return f;
}
const cFrustum cFrustum::Zero = ZeroFrustum();

void cFrustum::Clear() {
    for (cVec3 &p : Points) {
        p = cVec3::Zero;
    }
    for (cPlane &Plane : Planes) {
        Plane = cPlane(cVec3::Zero, 0.0f);
    }
}

void cFrustum::CalcPlanes() { PlanesOf(Points, Planes); }

void cFrustum::Scale(const cVec2 &s) {
    // Each face is treated as a parallelogram whose edges u and v are read before a corner moves.
    // With s.x = 0.5, l is 0.25: both ends of a horizontal edge move in by a quarter of it and
    // half its length remains. Above 1, l is negative and the corners move out.
    const float l = (1.0f - s.x) * 0.5f, g = (1.0f - s.y) * 0.5f;
    for (int Base = 0; Base < 8; Base += 4) {
        cVec3 *P = Points + Base;
        const cVec3 u = P[1] - P[0], v = P[3] - P[0];
        P[0] += u * l + v * g;
        P[1] += -u * l + v * g;
        P[2] += -u * l - v * g;
        P[3] += u * l - v * g;
    }
    CalcPlanes();
}

bool cFrustum::CullPoint(const cVec3 &p) const { return OutsideSome(Planes, p); }

bool cFrustum::CullBounds(const cBounds &Box, const cMat4 &M) const {
    // The corners have to arrive in the frustum's corner order, since PlanesOf and
    // EdgeCrossesInside index them through the same tables.
    cVec3 Corners[8];
    Box.ToPoints(Corners);
    cVec3::TransformCoordinate(Corners, 8, M);

    // Wholly outside one plane.
    for (const cPlane &Plane : Planes) {
        bool AllAbove = true;
        for (const cVec3 &c : Corners) {
            if (Distance(Plane, c) <= 0.0f) {
                AllAbove = false;
                break;
            }
        }
        // One separating plane settles it. Getting past this loop proves nothing yet: a box near a
        // corner of the frustum can straddle several planes and still be outside, which the tests
        // below decide.
        if (AllAbove) {
            return true;
        }
    }
    // A box corner inside the frustum.
    for (const cVec3 &c : Corners) {
        if (!OutsideSome(Planes, c)) {
            return false;
        }
    }
    // A frustum corner inside the box. A mirroring matrix turns the box's faces inside out;
    // their planes are turned back so that they point outwards like the frustum's.
    cPlane BoxPlanes[6];
    PlanesOf(Corners, BoxPlanes);
    if (M.ToMat3().Determinant() < 0.0f) {
        for (cPlane &Plane : BoxPlanes) {
            Plane = cPlane(-Plane.Normal, -Plane.D);
        }
    }
    for (const cVec3 &p : Points) {
        if (!OutsideSome(BoxPlanes, p)) {
            return false;
        }
    }
    // Edges crossing the other volume with both ends outside it.
    if (EdgeCrossesInside(Corners, Planes) || EdgeCrossesInside(Points, BoxPlanes)) {
        return false;
    }
    return true;
}

// ---- cViewer -----------------------------------------------------------------------------

void cViewer::CtorArgs::SetDefaults() {
    Pos = cVec3::Zero;
    Angles = cAngles(0.0f, 0.0f, 0.0f);
    FovDeg = 67.5f;
    ZNear = 0.1f;
    ZFar = 4000.0f;
    InfiniteFarPlane = false;
    OrthoDepth = 4000.0f;
}

cViewer::cViewer(const CtorArgs &Args) {
    // State fields without an argument keep their defaults; the 640 by 480 viewport with Aspect 0
    // gives an aspect of 1.333.
    m_State.Pos = Args.Pos;
    m_State.Orient = Args.Angles.ToQuat();
    m_State.FovDeg = Args.FovDeg;
    m_State.ZNear = Args.ZNear;
    m_State.ZFar = Args.ZFar;
    m_State.InfiniteFarPlane = Args.InfiniteFarPlane;
    m_State.OrthoDepth = Args.OrthoDepth;
    // During construction a subclass's override cannot run, so a subclass whose Update derives
    // more has to call it from its own constructor.
    cViewer::Update();
}

cViewer::~cViewer() {
    // The facade would otherwise keep drawing through a deleted camera.
    if (cRender::s_Viewer == this) {
        cRender::s_Viewer = nullptr;
    }
}

void cViewer::Update() {
    const State &s = m_State;
    s.Orient.ToMat3().ToVectors(&m_Forward, &m_Right, &m_Up);

    const cVec3 &F = m_Forward, &R = m_Right, &U = m_Up, &P = s.Pos;
    // The axes stand in the columns and the last row moves the eye to the origin. A point 5 units
    // ahead, P + 5F, gets z = -F.P - 5 + F.P = -5, as the -Z convention asks.
    m_View = cMat4(R.x, U.x, -F.x, 0.0f, R.y, U.y, -F.y, 0.0f, R.z, U.z, -F.z, 0.0f, -cVec3::Dot(R, P),
                   -cVec3::Dot(U, P), cVec3::Dot(F, P), 1.0f);
    if (!cMat4::Invert(m_View, &m_ViewInverse)) {
        m_ViewInverse = cMat4::Identity;
    }

    const float Left = s.Viewport.Left, Top = s.Viewport.Top;
    const float Width = s.Viewport.GetWidth(), Height = s.Viewport.GetHeight();
    m_AspectUsed = s.Aspect != 0.0f ? s.Aspect : Width / Height;

    if (s.IsOrtho) {
        // Zoom is in pixels per unit: 640 pixels at zoom 2 show 320 units. The depth range reaches
        // equally far behind the eye, so objects there are in view too.
        m_Projection = cMat4::Ortho(Width / s.OrthoZoom, Height / s.OrthoZoom, -s.OrthoDepth, s.OrthoDepth);
    } else if (s.InfiniteFarPlane) {
        m_Projection = cMat4::PerspectiveInf(s.FovDeg, m_AspectUsed, s.ZNear);
    } else {
        m_Projection = cMat4::Perspective(s.FovDeg, m_AspectUsed, s.ZNear, s.ZFar);
    }
    if (m_DX != 0.0f || m_DY != 0.0f) {
        // The shift acts in normalised device units, which span 2 across the viewport, so m_DX /
        // Width moves the picture by half of m_DX in pixels: 1 gives half a pixel.
        m_Projection.Mul(cMat4::Translation(m_DX / Width, m_DY / Height, 0.0f));
    }

    if (s.ClipPlaneEnabled) {
        // The world plane taken to clip space becomes the near plane (oblique clipping).
        cMat4 M;
        if (!cMat4::Invert(m_View * m_Projection, &M)) {
            M = cMat4::Identity;
        }
        // Planes go through the transposed inverse where points go through the matrix itself; this
        // keeps the product of plane and point unchanged.
        M.Transpose();
        cVec4 Plane = s.ClipPlane;
        const float Len = std::sqrt(Plane.x * Plane.x + Plane.y * Plane.y + Plane.z * Plane.z);
        if (Len > 0.0f) {
            Plane.x /= Len;
            Plane.y /= Len;
            Plane.z /= Len;
        }
        cVec4 p = Transform4(Plane, M);
        // A plane seen edge-on has no clip-space depth term to scale by; its projection stays.
        if (p.z != 0.0f && std::isfinite(p.z)) {
            p /= std::fabs(p.z);
            if (cRender::GetType() == 1) {
                p.w -= 1.0f;
            }
            if (p.z < 0.0f) {
                p = -p;
            }
            // Only the third column differs from identity, so x, y and w of a clip position pass
            // through and z becomes its dot product with p. If p.z was positive from the start, a
            // point on the plane gets depth 0, or -1 when 1 was taken off p.w above.
            cMat4 C = cMat4::Identity;
            C.m[0][2] = p.x;
            C.m[1][2] = p.y;
            C.m[2][2] = p.z;
            C.m[3][2] = p.w;
            m_Projection.Mul(C);
        }
    }
    // Inverted only now, with jitter and clip plane multiplied in; taken earlier, the
    // screen-to-world chain used by GetPickRay would not undo them.
    cMat4::Invert(m_Projection, &m_ProjectionInverse);

    // Normalised -1 maps to the left edge and 1 to the right. With Left 100 and Width 640, 0
    // becomes 100 + 320 = 420, and m_FromScreen takes it back: 1.3125 - 0.3125 - 1 = 0.
    m_ToScreen = cMat4(Width * 0.5f, 0, 0, 0, 0, Height * 0.5f, 0, 0, 0, 0, 1, 0, Left + Width * 0.5f,
                       Top + Height * 0.5f, 0, 1);
    m_FromScreen = cMat4(2.0f / Width, 0, 0, 0, 0, 2.0f / Height, 0, 0, 0, 0, 1, 0, -2.0f * Left / Width - 1.0f,
                         -2.0f * Top / Height - 1.0f, 0, 1);

    m_ViewProjection = m_View * m_Projection;
    m_ViewProjectionInverse = m_ProjectionInverse * m_ViewInverse;
    m_WorldToScreen = m_ViewProjection * m_ToScreen;
    m_ScreenToWorld = m_FromScreen * m_ViewProjectionInverse;
    m_ProjectionToScreen = m_Projection * m_ToScreen;
    m_ScreenToProjection = m_FromScreen * m_ProjectionInverse;

    // Columns of ViewProjection: right, left, top, bottom, far, near.
    const cMat4 &V = m_ViewProjection;
    // Column j times (p, 1) is clip component j. A point is inside when x, y and z lie between -w
    // and w, so the right plane, w - x >= 0, is column 3 minus column 0, and the others follow the
    // same pattern.
    cVec4 c[4];
    for (int j = 0; j < 4; j++) {
        c[j] = cVec4(V.m[0][j], V.m[1][j], V.m[2][j], V.m[3][j]);
    }
    m_Planes[0] = c[3] - c[0];
    m_Planes[1] = c[3] + c[0];
    m_Planes[2] = c[3] - c[1];
    m_Planes[3] = c[3] + c[1];
    m_Planes[4] = c[3] - c[2];
    m_Planes[5] = c[3] + c[2];
    for (cVec4 &Plane : m_Planes) {
        const float Len = std::sqrt(Plane.x * Plane.x + Plane.y * Plane.y + Plane.z * Plane.z);
        // A plane whose normal came out as zero stays undivided; CullPoint then goes by the sign
        // of its distance alone, the same for every point.
        if (Len != 0.0f) {
            Plane /= Len;
        }
    }
}

void cViewer::SetDXY(float dx, float dy) {
    m_DX = dx;
    m_DY = dy;
    Update();
}

cSeg cViewer::GetPickRay(const cVec2 &ScreenPos) const {
    const cVec3 p = cVec3::TransformCoordinate(cVec3(ScreenPos.x, ScreenPos.y, 0.0f), m_ScreenToWorld);
    // Perspective rays all leave the eye, so the point minus the eye is the direction.
    // Orthographic rays are parallel, and that difference would tilt them.
    const cVec3 Dir = m_State.IsOrtho ? m_Forward : p - m_State.Pos;
    cSeg Ray;
    Ray.SetFromRay(p, Dir, cMath::Epsilon);
    return Ray;
}

bool cViewer::CullPoint(const cVec3 &p) const {
    for (const cVec4 &Plane : m_Planes) {
        if (Plane.x * p.x + Plane.y * p.y + Plane.z * p.z + Plane.w < 0.0f) {
            return true;
        }
    }
    return false;
}

void cViewer::CalcFrustum(cFrustum *Frustum, float ZNear, float ZFar) const {
    Frustum->Clear();
    // Half height and half width of the near face; the far face is the same scaled by k. With 90
    // degrees, aspect 2, ZNear 1 and ZFar 10: c = 1, d = 2, k = 10, so a far corner is (20, 10,
    // -10). ZNear must not be 0.
    const float c = ZNear * std::tan(m_State.FovDeg * cMath::RadsPerDeg * 0.5f);
    const float d = c * m_AspectUsed;
    const float k = ZFar / ZNear;
    const cVec3 Near[4] = {cVec3(-d, -c, -ZNear), cVec3(d, -c, -ZNear), cVec3(d, c, -ZNear), cVec3(-d, c, -ZNear)};
    for (int i = 0; i < 4; i++) {
        Frustum->Points[i] = cVec3::TransformCoordinate(Near[i], m_ViewInverse);
        Frustum->Points[i + 4] =
            cVec3::TransformCoordinate(cVec3(Near[i].x * k, Near[i].y * k, -ZFar), m_ViewInverse);
    }
    Frustum->CalcPlanes();
}

void cViewer::CalcFrustum(cFrustum *Frustum, float ZFar) const { CalcFrustum(Frustum, m_State.ZNear, ZFar); }

bool cViewer::WorldToClosestScreenPoint(const cVec3 &p, cVec2 *ScreenPos) const {
    cFrustum f;
    CalcFrustum(&f, m_State.ZNear, m_State.ZFar);
    cVec3 q = p;
    const bool Inside = !f.CullPoint(p);
    if (!Inside) {
        const cPlane &NearPlane = f.Planes[0], &FarPlane = f.Planes[1];
        // A point behind the eye would be mirrored by the perspective divide, so it is brought
        // onto the near plane before the sides are looked at.
        const float w = Distance(NearPlane, q);
        if (w > 0.0f) {
            q -= NearPlane.Normal * w;
        }
        // Bottom and top move q along the camera's vertical, left and right along its horizontal,
        // so a later step does not undo an earlier one.
        for (int k = 2; k < 6; k++) {
            const cPlane &Side = f.Planes[k];
            if (Distance(Side, q) <= 0.0f) {
                continue;
            }
            // Slide along the side plane's normal laid into the far plane, which keeps the
            // depth.
            cVec3 Dir = Side.Normal - FarPlane.Normal * cVec3::Dot(Side.Normal, FarPlane.Normal);
            Dir.Normalize();
            Side.RayIntersection(q, Dir, nullptr, &q);
        }
    }
    const cVec3 s = cVec3::TransformCoordinate(q, m_WorldToScreen);
    *ScreenPos = cVec2(s.x, s.y);
    return Inside;
}

void cViewer::SetLookAtViewProjection(const cVec3 &Eye, const cVec3 &Target, float FovDeg, const cRect &Viewport,
                                      float ZNear, float ZFar) {
    State &s = m_State;
    s.Pos = Eye;
    // Looking along (0, 0, -1), R = F x Y = (1, 0, 0) and U = R x F = (0, 1, 0). The second cross
    // product makes U perpendicular to a tilted F, which the Y axis itself is not.
    const cVec3 F = cVec3::Normalize(Target - Eye);
    const cVec3 R = cVec3::Normalize(cVec3::Cross(F, cVec3::AxisY));
    const cVec3 U = cVec3::Normalize(cVec3::Cross(R, F));
    s.Orient = cMat3::FromVectors(F, R, U).ToQuat();
    s.FovDeg = FovDeg;
    s.Viewport = Viewport;
    s.ZNear = ZNear;
    s.ZFar = ZFar;
    s.Aspect = 0.0f;
    s.InfiniteFarPlane = false;
    s.ClipPlaneEnabled = false;
    s.ClipPlane = cVec4::Zero;
    s.IsOrtho = false;
    s.OrthoZoom = 1.0f;
    s.OrthoDepth = 20000.0f;
    Update();
}

int cViewer::PushState() { return m_States.Add(m_State); }

// The SetDXY shift is not part of State, so it stays in force across a push and pop.
void cViewer::PopState() {
    if (m_States.IsEmpty()) {
        return;
    }
    m_State = m_States.GetLast();
    m_States.RemoveAt(m_States.Count() - 1);
    Update();
}

} // namespace comms
