/*
 * Projects scene geometry to screen points and queues it as lines in the primitive batcher, or
 * draws a shaded ball through a cached mesh. Scene circles and curves pass through the
 * world-to-screen service first, then draw as flat screen lines. The ball path keeps one shader id
 * and two lazily filled meshes, dropped together when the backend generation changes. The
 * generator's callbacks take no context argument, so the mesh being filled and its write positions
 * travel in globals, which must be set before generation starts.
 */
#include "app/render/DrawHelpers.h"
#include "comms/core/cHookRegistry.h"

#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "app/render/mShapes.h"
#include "comms/core/cVec4.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "comms/render/cViewer.h"

#include <cmath>

using namespace comms;

namespace {

cVec3 IntoScreen() { return cVec3(0, 0, 1); }

// A screen circle never takes more segments than this, whatever its radius.
const int MaxCircleSegments = 4096;

cVec3 ToScreen(cVec3 p) {
    IRS_Services::WorldToScreenSpace(p);
    return p;
}

// Prepares the projection on each call, whereas ToScreen relies on a preparation made earlier,
// such as the one in SetupVPTM.
cVec3 GetWorldToScreenSpace(cVec3 p) {
    IRS_Services::PrepareWorldToScreenSpace();
    return ToScreen(p);
}

// The sphere marker's shader and meshes, made once per backend start: an earlier start's
// shader id and buffers are gone with it.
struct SphereParts {
    int Generation = -1;
    int Shader = -1;
    StaticMesh *Meshes[2] = {};
};

// Every access to the shader or meshes goes through here, so a backend restart is noticed before
// an old id is used. The returned reference stays valid, but mesh pointers taken from it do not
// survive a restart.
SphereParts &Sphere() {
    static SphereParts Parts;
    if (Parts.Generation != cRender::GetGeneration()) {
        for (StaticMesh *&m : Parts.Meshes) {
            if (m != nullptr) {
                // The old buffers ended with their backend, so the mesh has to let go of them
                // before it is deleted.
                m->ForgetBuffers();
                delete m;
                m = nullptr;
            }
        }
        Parts.Shader = IRS->GetShaderID("sphere", cVertex::PositionNormalTextured::FormatID, nullptr);
        Parts.Generation = cRender::GetGeneration();
    }
    return Parts;
}

int SphereShader() { return Sphere().Shader; }

StaticMesh *SphereMesh(bool Fine) {
    // A reference to the cache slot: assigning m below stores the mesh for later calls.
    StaticMesh *&m = Sphere().Meshes[Fine ? 1 : 0];
    if (m != nullptr) {
        return m;
    }
    const int s = Fine ? 20 : 8;
    // Two counting passes without callbacks size the buffers; the third pass, with the same
    // segment numbers, fills them.
    const int NV = CreateSphere(s, s, 1, nullptr, nullptr, ShapeCountVertices, 0, 0);
    const int NT = CreateSphere(s, s, 1, nullptr, nullptr, ShapeCountTriangles, 0, 0);
    m = new StaticMesh;
    m->create(NV, NT * 3, cVertex::PositionNormalTextured::FormatID);
    // The callbacks write whole vertices: only into a format of exactly that size.
    const int Format = cVertex::PositionNormalTextured::FormatID;
    if (cRender::GetVertexSize(Format) != (int)sizeof(cVertex::PositionNormalTextured)) {
        cLog::Warning("sphere marker: vertex format %d has an unexpected size", Format);
        return m;
    }
    // Both counters restart at zero because the previous mesh left them at its own end.
    su_pMesh = m;
    su_Vert = 0;
    su_Poly = 0;
    CreateSphere(s, s, 1, uPutVert, uPutPoly, ShapeGenerate, 0, 0);
    m->setNVert(NV);
    m->setNPri(NT);
    m->setNInd(NT * 3);
    m->setShader(SphereShader());
    return m;
}

} // namespace

#define PELM_DRAW_HELPERS_SERVICES_ENTRIES(X, T) \
    X(T, LightDirection, IntoScreen, Hook)
PELM_HOOK_TABLE(DrawHelpers_Services, PELM_DRAW_HELPERS_SERVICES_ENTRIES)

StaticMesh *su_pMesh = nullptr;
int su_Vert = 0;
int su_Poly = 0;

void uPutVert(float x, float y, float z, float u, float v) {
    // A vertex beyond the mesh's room is dropped and the counter stays put, so nothing is written
    // past the buffer.
    if (su_pMesh == nullptr || su_Vert < 0 || su_Vert >= su_pMesh->getMaxVert()) {
        return;
    }
    auto *p = reinterpret_cast<cVertex::PositionNormalTextured *>(su_pMesh->getVertexData()) + su_Vert;
    p->Pos = cVec3(x, y, z);
    // On a unit sphere about the origin the position is also the outward unit normal.
    p->Normal = cVec3(x, y, z);
    p->TexCoord = cVec2(u, v);
    su_Vert++;
}

void uPutPoly(int a, int b, int c) {
    // Tests the triangle's last index: triangle 2 fills slots 6 to 8, so a buffer of 8 indices
    // refuses it.
    if (su_pMesh == nullptr || su_Poly < 0 || su_Poly * 3 + 2 >= su_pMesh->getMaxInd()) {
        return;
    }
    uint16_t *i = su_pMesh->getIndices() + su_Poly * 3;
    // Indices are 16 bits wide, so vertex numbers must stay below 65536.
    i[0] = uint16_t(a), i[1] = uint16_t(b), i[2] = uint16_t(c);
    su_Poly++;
}

void DrawThickLine(float x1, float y1, float x2, float y2, unsigned int c1, unsigned int c2, float) {
    ::rsLine(x1, y1, x2, y2, 0, c1, c2);
    ::rsFlush(true, true, true, true);
}

void DrawThickLine(cVec3 p1, cVec3 p2, unsigned int c1, unsigned int c2, float) { ::rsLine(p1, p2, c1, c2); }

void DrawThickCircle(float cx, float cy, float r, unsigned int Color, float) {
    // Returns before depth testing is touched, so a rejected radius leaves the batcher state as it
    // was.
    if (!std::isfinite(r) || !(r > 0)) {
        return;
    }
    ::rsEnableZ(false);
    // The cap is compared before the conversion, since a huge float does not fit an int. A radius
    // of 3 gives 8 segments and 100.7 gives 100, which makes each segment about 6.3 pixels long.
    const int n = r >= MaxCircleSegments ? MaxCircleSegments : r < 8 ? 8 : int(r);
    float px = 0, py = 0;
    // Runs to n inclusive: the first point only starts the line and the last one closes the
    // circle.
    for (int k = 0; k <= n; k++) {
        const float Angle = float(k) * 3.1415927f * 2 / float(n);
        const float x = float(cx + r * cos(double(Angle))), y = float(cy + r * sin(double(Angle)));
        if (k > 0) {
            ::rsLine(px, py, x, y, 0, Color, Color);
        }
        px = x, py = y;
    }
    ::rsFlush(true, true, true, true);
}

void DrawThickCircle(cVec3 Centre, cVec3 Axis, float r, unsigned int Color, float) {
    ::rsEnableZ(false);
    cVec3 u, v;
    if (Axis.Length() > 0) {
        // Any vector perpendicular to the axis will do. The cross product with X vanishes when the
        // axis lies along X, and Y then takes its place.
        u = cVec3::Cross(Axis, cVec3::AxisX);
        if (u.Length() == 0) {
            u = cVec3::Cross(Axis, cVec3::AxisY);
        }
        u.Normalize();
        // Not normalized: its length equals that of Axis, so an axis that is not of unit length
        // would give an ellipse.
        v = cVec3::Cross(u, Axis);
    } else if (cViewer *Viewer = GetViewer()) {
        u = Viewer->m_Right;
        v = Viewer->m_Up;
    } else {
        u = cVec3::AxisX;
        v = cVec3::AxisY;
    }
    cVec3 Prev;
    for (int k = 0; k <= 32; k++) {
        const float Angle = float(k) * 3.1415927f * 2 * (1.0f / 32);
        const cVec3 p = ToScreen(Centre + u * (r * cosf(Angle)) + v * (r * sinf(Angle)));
        if (k > 0) {
            ::rsLine(Prev.x, Prev.y, p.x, p.y, 0, Color, Color);
        }
        Prev = p;
    }
    ::rsFlush(true, true, true, true);
}

// Flushes first so that lines already queued are drawn before depth testing goes off. Fewer than
// two points draw nothing.
void DrawThickCurve(DynArray<Vector2D, 15> &Points, unsigned int Color, float) {
    ::rsFlush(true, true, true, true);
    ::rsEnableZ(false);
    for (int i = 1; i < Points.Count(); i++) {
        ::rsLine(Points[i - 1].x, Points[i - 1].y, Points[i].x, Points[i].y, 0, Color, Color);
    }
    ::rsFlush(true, true, true, true);
}

void DrawThickCurve(DynArray<cVec3, 15> &Points, unsigned int Color, float) {
    ::rsFlush(true, true, true, true);
    ::rsEnableZ(false);
    cVec3 Prev;
    for (int i = 0; i < Points.Count(); i++) {
        const cVec3 p = GetWorldToScreenSpace(Points[i]);
        if (i > 0) {
            ::rsLine(Prev.x, Prev.y, p.x, p.y, 0, Color, Color);
        }
        Prev = p;
    }
    ::rsFlush(true, true, true, true);
}

void DrawThickArrow(float x1, float y1, float x2, float y2, unsigned int c1, unsigned int c2, float t) {
    ::rsLine(x1, y1, x2, y2, 0, c1, c2);
    const float dx = x2 - x1, dy = y2 - y1;
    const float Len = sqrtf(dx * dx + dy * dy);
    if (Len > 0 && std::isfinite(Len)) {
        const float ux = dx / Len, uy = dy / Len;
        // Dx, Dy step back from the tip and Nx, Ny step sideways. For a shaft from (0, 0) to (10,
        // 0) with t = 1 the head joins (6, 2) and (6, -2) to the tip.
        const float Dx = ux * 4 * t, Dy = uy * 4 * t;
        // (y1 - y2, x2 - x1) has the shaft's length: its unit vector is (-uy, ux).
        const float Nx = -uy * 2 * t, Ny = ux * 2 * t;
        ::rsLine(x2 - Dx + Nx, y2 - Dy + Ny, x2, y2, 0, c2, c2);
        ::rsLine(x2, y2, x2 - Dx - Nx, y2 - Dy - Ny, 0, c2, c2);
    }
    ::rsFlush(true, true, true, true);
}

void DrawCoolSphere(cVec3 Centre, float Radius, unsigned int Color, bool Fine) {
    const int Shader = SphereShader();
    cRender::SetCullMode(cCullMode::Back);
    StaticMesh *Mesh = SphereMesh(Fine);
    IRS->SetShader(Shader);
    const int SphereVar = IRS->GetShaderVarID(Shader, "Sphere");
    if (SphereVar != -1) {
        IRS->SetShaderVar(Shader, SphereVar, cVec4(Centre.x, Centre.y, Centre.z, Radius));
    }
    const int ColorVar = IRS->GetShaderVarID(Shader, "Color");
    if (ColorVar != -1) {
        const float k = 0.003921569f;
        // The colour is packed with alpha in the top byte, then red, green and blue: 0x80FF0000
        // becomes about (1, 0, 0, 0.5).
        IRS->SetShaderVar(Shader, ColorVar,
                          cVec4(float((Color >> 16) & 0xFF) * k, float((Color >> 8) & 0xFF) * k,
                                float(Color & 0xFF) * k, float(Color >> 24) * k));
    }
    const int LightVar = IRS->GetShaderVarID(Shader, "LDir");
    if (LightVar != -1) {
        cVec3 L = DrawHelpers_Services::LightDirection();
        L.Normalize();
        cVec3 Right = cVec3::AxisX, Up = cVec3::AxisY, View = cVec3::AxisNegZ;
        if (cViewer *Viewer = GetViewer()) {
            Right = Viewer->m_Right, Up = Viewer->m_Up, View = Viewer->m_Forward;
        }
        // Turns the light from viewer axes into world axes and negates it, so the shader receives
        // the direction towards the light. With no viewer the default (0, 0, 1) becomes world (0,
        // 0, 1).
        IRS->SetShaderVar(Shader, LightVar, -(Right * L.x + Up * L.y + View * L.z));
    }
    Mesh->render();
    // Culling is set to None, not to whatever mode was active before the call.
    cRender::SetCullMode(cCullMode::None);
}

void DrawCoolScreenSphere(cVec3 Centre, float Pixels, unsigned int Color) {
    cVec3 Up = cVec3::AxisY;
    if (cViewer *Viewer = GetViewer()) {
        Up = Viewer->m_Up;
    }
    // Measures the scale at the centre by projecting a step of 0.1 world units along the viewer's
    // up direction.
    cVec3 a = ToScreen(Centre), b = ToScreen(Centre + Up * 0.1f);
    const float dx = a.x - b.x, dy = a.y - b.y;
    const float L = sqrtf(dx * dx + dy * dy);
    // A step that projects to no length, or to a value that is not finite, gives no usable scale
    // for the division below.
    if (!(L > 0) || !std::isfinite(L)) {
        return;
    }
    // L pixels cover 0.1 units, so one unit covers 10 * L. With L = 5, a 20 pixel radius becomes
    // 20 / 10 / 5 = 0.4 units.
    DrawCoolSphere(Centre, Pixels / 10 / L, Color, false);
}

// Shares the screen circle's effects: the batch is flushed and depth testing stays off.
void IRenderSystem::DrawCircle(float x, float y, float Radius, uint32_t Color) { DrawThickCircle(x, y, Radius, Color, 1); }
