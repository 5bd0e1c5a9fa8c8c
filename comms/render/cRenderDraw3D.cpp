// Immediate 3D drawing of the render facade: tool and gizmo shapes and the ground grid in
// world coordinates, drawn from memory at once with the caller's depth, cull and blend.
#include "comms/core/cBounds.h"
#include "comms/core/cMath.h"
#include "comms/core/cQuat.h"
#include "comms/core/cRotation.h"
#include "comms/render/cRender.h"
#include "comms/render/cRenderDrawUtil.h"
#include "comms/render/cViewer.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace comms {

namespace {

using namespace drawutil;
using PC = cVertex::PositionColored;

// Builds each shape as points in memory and passes them to cRender::DrawArrays or DrawIndexed as
// lines or triangles in the same call. Shapes that take a colour pack it into the vertices and
// draw under one cached shader; the CurShader methods send bare positions and leave the shader to
// the caller. Round shapes scale a perpendicular of their axis to the radius and rotate it in
// equal steps. Lists of varying length are function statics, cleared on entry to reuse their
// storage, so a method must finish before it is entered again. DrawFacingCircle and DrawSector
// also read s_Viewer.
int ColoredShader() {
    static CachedID c;
    return c.Get([] { return cRender::GetShaderID("Colored", PC::FormatID, nullptr); });
}

PC Vertex(const cVec3 &p, unsigned Color) { return PC{p, Color}; }

// A unit vector perpendicular to n.
cVec3 Perp(const cVec3 &n) { return cVec3::Normalize(n.ToPerp()); }

// Works on a copy, as Rotate changes its object in place. Callers turn one start point by a
// growing angle, not the previous result, so rounding does not build up.
cVec3 RotateAbout(const cVec3 &p, const cVec3 &Center, const cVec3 &Axis, float Degrees) {
    cVec3 q = p;
    q.Rotate(cRotation(Center, Axis, Degrees));
    return q;
}

void DrawColored(cTopology::Enum Topology, const cList<PC> &v) {
    cRender::SetShader(ColoredShader());
    cRender::DrawArrays(Topology, v.ToPtr(), v.Count());
}

void DrawColoredIndexed(cTopology::Enum Topology, const PC *v, int VertexCount, const int *Indices,
                        int IndexCount) {
    cRender::SetShader(ColoredShader());
    cRender::DrawIndexed(Topology, v, VertexCount, Indices, IndexCount, 4);
}

// Corners of a cube of half edge h about c, in the order of the edge and face tables.
void CubeCorners(const cVec3 &c, float h, cVec3 *Out) {
    // The lower four run around a ring at -h in y and the upper four repeat it at +h, so corner i
    // + 4 sits straight above corner i.
    const cVec3 k[8] = {{-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h},
                        {-h, h, -h},  {h, h, -h},  {h, h, h},  {-h, h, h}};
    for (int i = 0; i < 8; i++) {
        Out[i] = c + k[i];
    }
}

// The lower ring, the upper ring, then the four uprights i to i + 4. The pairs hold for either
// ring direction, which DrawBounds relies on.
const int CubeEdges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};
// Two triangles a face, wound so that the cross product of the edges from the first corner points
// out of the cube. Triangle 0, 1, 3 has edges along +x and +z, whose cross product is -y, outwards
// for the lower face. Reordering CubeCorners would turn faces over.
const int CubeFaces[36] = {0, 1, 3, 1, 2, 3, 4, 7, 5, 5, 7, 6, 0, 7, 4, 0, 3, 7,
                           3, 6, 7, 3, 2, 6, 2, 5, 6, 2, 1, 5, 1, 4, 5, 1, 0, 4};

// Window position of p under the viewer, x and y only.
cVec2 OnScreen(const cViewer &v, const cVec3 &p) {
    const cVec3 s = cVec3::TransformCoordinate(p, v.m_WorldToScreen);
    return cVec2(s.x, s.y);
}

// The rim of a cone's base, Segments points about the base centre Height behind the apex.
void AddConeRim(cList<PC> &Vertices, const cVec3 &Apex, const cVec3 &Dir, float Radius, float Height,
                unsigned Color, int Segments) {
    const cVec3 d = cVec3::Normalize(Dir);
    const cVec3 b = Apex - d * Height;
    const cVec3 r0 = b + Perp(d) * Radius;
    Vertices.Add(Vertex(r0, Color));
    // The start point is already in, so Segments points result: 8 segments add turns of 45 to 315
    // degrees. Callers rule out a count below 1 beforehand.
    for (int k = 1; k < Segments; k++) {
        Vertices.Add(Vertex(RotateAbout(r0, b, d, (float)k * 360.0f / (float)Segments), Color));
    }
}

float Distance2D(const cVec2 &a, const cVec2 &b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }

} // namespace

void cRender::DrawLine(const cVec3 &From, const cVec3 &To, const cColor &Color) {
    const unsigned c = Color.ToDword();
    const PC v[2] = {Vertex(From, c), Vertex(To, c)};
    SetShader(ColoredShader());
    DrawArrays(cTopology::LineList, v, 2);
}

void cRender::DrawBounds(const cBounds &b, const cColor &Color) {
    const unsigned c = Color.ToDword();
    const cVec3 &l = b.Min, &h = b.Max;
    // This ring sets out along z, where CubeCorners sets out along x. CubeEdges still fits, but
    // CubeFaces would be wound inwards with this order.
    const PC v[8] = {Vertex(cVec3(l.x, l.y, l.z), c), Vertex(cVec3(l.x, l.y, h.z), c),
                     Vertex(cVec3(h.x, l.y, h.z), c), Vertex(cVec3(h.x, l.y, l.z), c),
                     Vertex(cVec3(l.x, h.y, l.z), c), Vertex(cVec3(l.x, h.y, h.z), c),
                     Vertex(cVec3(h.x, h.y, h.z), c), Vertex(cVec3(h.x, h.y, l.z), c)};
    DrawColoredIndexed(cTopology::LineList, v, 8, CubeEdges, 24);
}

void cRender::DrawCubeWire(const cVec3 &Center, float Edge, const cColor &Color) {
    cVec3 k[8];
    CubeCorners(Center, Edge / 2.0f, k);
    const unsigned c = Color.ToDword();
    PC v[8];
    for (int i = 0; i < 8; i++) {
        v[i] = Vertex(k[i], c);
    }
    DrawColoredIndexed(cTopology::LineList, v, 8, CubeEdges, 24);
}

void cRender::DrawCubeSolid(const cVec3 &Center, float Edge, const cColor &Color, const cQuat &Rotation) {
    cVec3 k[8];
    // Built about the origin so that the rotation turns the cube in place. Adding the centre
    // before the turn would swing the cube around the world origin.
    CubeCorners(cVec3::Zero, Edge / 2.0f, k);
    const cMat3 M = Rotation.ToMat3();
    const unsigned c = Color.ToDword();
    PC v[8];
    for (int i = 0; i < 8; i++) {
        v[i] = Vertex(cVec3::Transform(k[i], M) + Center, c);
    }
    DrawColoredIndexed(cTopology::TriangleList, v, 8, CubeFaces, 36);
}

// Puts all cubes into one indexed draw under the shader already set, which has to accept vertices
// holding only a position. A null array or a count below 1 draws nothing.
void cRender::DrawCubesCurShader(const cVec3 *Centers, const float *Edges, int Count) {
    static cList<cVec3> Points;
    static cList<int> Indices;
    Points.Clear();
    Indices.Clear();
    for (int i = 0; Centers != nullptr && Edges != nullptr && i < Count; i++) {
        // The face table counts from 0, so its indices are shifted by the points already present:
        // the third cube has Base 16 and its first triangle is 16, 17, 19.
        const int Base = Points.Count();
        cVec3 k[8];
        CubeCorners(Centers[i], Edges[i] / 2.0f, k);
        Points.AddRange(k, 8);
        for (int f : CubeFaces) {
            Indices.Add(Base + f);
        }
    }
    if (Points.Count() > 0) {
        DrawIndexed(cTopology::TriangleList, Points.ToPtr(), Points.Count(), Indices.ToPtr(), Indices.Count(), 4);
    }
}

void cRender::DrawCrossHair(const cVec3 &Center, float HalfLength, const cColor &Color) {
    const unsigned c = Color.ToDword();
    const PC v[6] = {Vertex(Center - cVec3::AxisX * HalfLength, c), Vertex(Center + cVec3::AxisX * HalfLength, c),
                     Vertex(Center - cVec3::AxisY * HalfLength, c), Vertex(Center + cVec3::AxisY * HalfLength, c),
                     Vertex(Center - cVec3::AxisZ * HalfLength, c), Vertex(Center + cVec3::AxisZ * HalfLength, c)};
    SetShader(ColoredShader());
    DrawArrays(cTopology::LineList, v, 6);
}

void cRender::DrawCircle(const cVec3 &Center, float Radius, const cVec3 &Normal, const cColor &Color,
                         int Segments) {
    const cVec3 n = cVec3::Normalize(Normal);
    const cVec3 p0 = Center + Perp(n) * Radius;
    cVec3 Prev = p0;
    for (int k = 1; k < Segments; k++) {
        const cVec3 p = RotateAbout(p0, Center, n, (float)k * 360.0f / (float)Segments);
        DrawLine(Prev, p, Color);
        Prev = p;
    }
    // Closes on p0 itself and not on a turn of 360 degrees, so the ends meet exactly. With 4
    // segments the loop stops at 270 degrees and this is the fourth side.
    DrawLine(Prev, p0, Color);
}

// Shows the part of the circle on the near side of a sphere with the same centre and radius. Each
// segment is judged by its midpoint and drawn whole or left out.
void cRender::DrawFacingCircle(const cVec3 &Center, float Radius, const cVec3 &Normal, const cColor &Color,
                               int Segments) {
    const cViewer *v = s_Viewer;
    if (Segments < 1 || v == nullptr) {
        return;
    }
    const cVec2 c = OnScreen(*v, Center);
    // The sphere's radius in window units, found by stepping Radius along the viewer's up
    // direction. Midpoints farther than this from the centre on screen are left out.
    const float Rho = Distance2D(c, OnScreen(*v, Center + v->m_Up * Radius));
    const cVec3 n = cVec3::Normalize(Normal);
    const cVec3 p0 = Center + Perp(n) * Radius;
    const float Step = 360.0f / (float)Segments;
    cVec3 Prev = p0;
    for (int k = 1; k <= Segments; k++) {
        const cVec3 p = RotateAbout(p0, Center, n, (float)k * Step);
        const cVec3 m = (Prev + p) * 0.5f;
        // An orthographic view has one direction for all points; in perspective it runs from the
        // eye to this midpoint.
        const cVec3 View = v->m_State.IsOrtho ? v->m_Forward : cVec3::Normalize(m - v->m_State.Pos);
        // The near half: turned towards the eye and inside the outline seen on screen.
        if (cVec3::Dot(m - Center, View) <= 0.0f && Distance2D(OnScreen(*v, m), c) <= Rho) {
            DrawLine(Prev, p, Color);
        }
        Prev = p;
    }
}

void cRender::DrawSector(const cVec3 &Center, float Radius, const cVec3 &From, const cVec3 &To,
                         const cColor &Outline, const cColor &Fill, float Step) {
    static cList<PC> FillVertices, OutlineVertices;
    static cList<int> Indices;
    FillVertices.Clear();
    OutlineVertices.Clear();
    Indices.Clear();
    // A step that is not above 0 gives no count of triangles, a zero direction no angle; a
    // count past the index range cannot be drawn.
    if (!(Step > 0.0f)) {
        return;
    }
    const cVec3 d1 = cVec3::Normalize(From), d2 = cVec3::Normalize(To);
    // Rounds to the nearest count: an angle of 90 with a Step of 20 gives 4.5, so 5 triangles of
    // 18 each. The value stays in float until it is checked, as casting one out of range to int is
    // undefined.
    const float Steps = std::floor(cVec3::Angle(d1, d2) / Step + 0.5f);
    // The negated comparison also catches a NaN angle. The limit of a quarter of INT_MAX leaves
    // room for three indices per triangle.
    if (!(Steps <= (float)(INT_MAX / 4))) {
        return;
    }
    const int n = Steps < 1.0f ? 1 : (int)Steps;
    const unsigned f = Fill.ToDword(), o = Outline.ToDword();
    auto Add = [&](const cVec3 &p) {
        FillVertices.Add(Vertex(p, f));
        OutlineVertices.Add(Vertex(p, o));
    };
    Add(Center);
    Add(Center + d1 * Radius);
    for (int k = 1; k <= n; k++) {
        Add(Center + cVec3::Normalize(cVec3::Slerp(d1, d2, (float)k / (float)n)) * Radius);
    }
    OutlineVertices.Add(Vertex(Center, o));
    // The cross product is the fan's normal. A positive dot with the view direction means it
    // points away from the viewer, so the last two indices of each triangle are swapped to make
    // the fill face the viewer. Without a viewer the order stays l, l + 1.
    const float s = s_Viewer != nullptr ? cVec3::Dot(cVec3::Cross(d1, d2), s_Viewer->m_Forward) : 0.0f;
    for (int l = 1; l <= n; l++) {
        const int t[3] = {0, s > 0.0f ? l + 1 : l, s > 0.0f ? l : l + 1};
        Indices.AddRange(t, 3);
    }
    DrawColoredIndexed(cTopology::TriangleList, FillVertices.ToPtr(), FillVertices.Count(), Indices.ToPtr(),
                       Indices.Count());
    DrawArrays(cTopology::LineStrip, OutlineVertices.ToPtr(), OutlineVertices.Count());
}

void cRender::DrawConeWire(const cVec3 &Apex, const cVec3 &Dir, float Radius, float Height, const cColor &Color,
                           int Segments) {
    static cList<PC> Vertices;
    static cList<int> Indices;
    Vertices.Clear();
    Indices.Clear();
    if (Segments < 1) {
        return;
    }
    const unsigned c = Color.ToDword();
    Vertices.Add(Vertex(Apex, c));
    AddConeRim(Vertices, Apex, Dir, Radius, Height, c, Segments);
    for (int k = 1; k <= Segments; k++) {
        // Vertex 0 is the apex and the rim is 1 to Segments. Each step adds a side line and a rim
        // line; with 8 segments, k = 8 leads back to vertex 1.
        const int l[4] = {k, 0, k, k % Segments + 1};
        Indices.AddRange(l, 4);
    }
    DrawColoredIndexed(cTopology::LineList, Vertices.ToPtr(), Vertices.Count(), Indices.ToPtr(), Indices.Count());
}

void cRender::DrawConeSolid(const cVec3 &Apex, const cVec3 &Dir, float Radius, float Height,
                            const cColor &Color, int Segments) {
    static cList<PC> Vertices;
    static cList<int> Indices;
    Vertices.Clear();
    Indices.Clear();
    if (Segments < 1) {
        return;
    }
    const unsigned c = Color.ToDword();
    Vertices.Add(Vertex(Apex - cVec3::Normalize(Dir) * Height, c));
    Vertices.Add(Vertex(Apex, c));
    AddConeRim(Vertices, Apex, Dir, Radius, Height, c, Segments);
    for (int k = 0; k < Segments; k++) {
        const int j = (k + 1) % Segments;
        // Vertex 0 is the base centre, 1 the apex, and the rim starts at 2. The two triangles
        // cross their common rim edge in opposite directions, which keeps the winding consistent.
        // With 6 segments the last step gives 0, 2, 7 and 7, 2, 1.
        const int t[6] = {0, j + 2, k + 2, k + 2, j + 2, 1};
        Indices.AddRange(t, 6);
    }
    if (Indices.Count() >= 3) {
        DrawColoredIndexed(cTopology::TriangleList, Vertices.ToPtr(), Vertices.Count(), Indices.ToPtr(),
                           Indices.Count());
    }
}

// Stores the points meridian by meridian, then the two poles. Axis has to be of unit length, as it
// is scaled by Radius directly to reach the poles.
void cRender::DrawSphereWire(const cVec3 &Center, float Radius, const cColor &Color, int Meridians, int Rings,
                             const cVec3 &Axis) {
    static cList<PC> Vertices;
    static cList<int> Indices;
    Vertices.Clear();
    Indices.Clear();
    // With fewer meridians or rings the pole lines would name vertices past the list.
    if (Meridians < 1 || Rings < 2 || (int64_t)(4 * (int64_t)Rings - 2) * Meridians > INT_MAX) {
        return;
    }
    // A meridian owns the N - 1 points between the poles. 8 meridians and 6 rings make 8 * 5 + 2 =
    // 42 vertices and (4 * 6 - 2) * 8 = 176 indices.
    const int M = Meridians, N = Rings, PerMeridian = N - 1;
    const unsigned c = Color.ToDword();
    const cVec3 Pole = Axis * Radius;
    const cVec3 e0 = Perp(Axis) * Radius;
    Vertices.SetCount(M * PerMeridian + 2, PC{cVec3::Zero, 0u});
    for (int j = 0; j < M; j++) {
        const cVec3 m = j == 0 ? e0 : RotateAbout(e0, cVec3::Zero, Axis, (float)j * 360.0f / (float)M);
        const cVec3 w = cVec3::Normalize(cVec3::Cross(Pole, m));
        for (int k = 1; k < N; k++) {
            // Turns the equator point along its meridian, stopping short of the poles, which the
            // meridians share: 6 rings give -60, -30, 0, 30 and 60 degrees.
            const cVec3 p = RotateAbout(m, cVec3::Zero, w, (float)k * 180.0f / (float)N - 90.0f);
            Vertices[j * PerMeridian + k - 1] = Vertex(p + Center, c);
        }
    }
    const int Top = M * PerMeridian, Bottom = Top + 1;
    Vertices[Top] = Vertex(Pole + Center, c);
    Vertices[Bottom] = Vertex(Center - Pole, c);
    for (int j = 0; j < M; j++) {
        const int b = j * PerMeridian, b2 = ((j + 1) % M) * PerMeridian;
        const int First[2] = {Top, b};
        Indices.AddRange(First, 2);
        // Each step adds a piece of the meridian and a piece of the ring to the next one. The last
        // ring is joined after the loop, so with 2 rings nothing runs here and the equator alone
        // remains.
        for (int l = 0; l <= N - 3; l++) {
            const int p[4] = {b + l, b + l + 1, b + l, b2 + l};
            Indices.AddRange(p, 4);
        }
        const int Last[4] = {Bottom, b + N - 2, b + N - 2, b2 + N - 2};
        Indices.AddRange(Last, 4);
    }
    DrawColoredIndexed(cTopology::LineList, Vertices.ToPtr(), Vertices.Count(), Indices.ToPtr(), Indices.Count());
}

void cRender::DrawFrustumWire(const cFrustum &Frustum, const cColor &Color) {
    const unsigned c = Color.ToDword();
    PC v[24];
    for (int i = 0; i < 12; i++) {
        v[2 * i] = Vertex(Frustum.Points[cFrustum::Segments[i][0]], c);
        v[2 * i + 1] = Vertex(Frustum.Points[cFrustum::Segments[i][1]], c);
    }
    SetShader(ColoredShader());
    DrawArrays(cTopology::LineList, v, 24);
}

// Sends positions without colour and sets no shader, so the caller's shader has to match.
void cRender::DrawFrustumWireCurShader(const cFrustum &Frustum) {
    cVec3 v[24];
    for (int i = 0; i < 12; i++) {
        v[2 * i] = Frustum.Points[cFrustum::Segments[i][0]];
        v[2 * i + 1] = Frustum.Points[cFrustum::Segments[i][1]];
    }
    DrawArrays(cTopology::LineList, v, 24);
}

void cRender::DrawFrustumSolidCurShader(const cFrustum &Frustum) {
    cVec3 v[36];
    for (int i = 0; i < 12; i++) {
        for (int k = 0; k < 3; k++) {
            v[3 * i + k] = Frustum.Points[cFrustum::Triangles[i][k]];
        }
    }
    DrawArrays(cTopology::TriangleList, v, 36);
}

// Takes no position: the glyph is built around the origin at a fixed size.
void cRender::DrawCamera(const cColor &Color) {
    // Side profile (y, z) of the glyph, extruded 0.45 to either side along x.
    static const float Profile[10][2] = {{0.55f, -0.3f}, {0.45f, 0.0f},  {0.75f, 0.0f},   {1.05f, 0.3f},
                                         {1.05f, 2.0f},  {-0.45f, 2.0f}, {-0.75f, 1.7f},  {-0.75f, 0.0f},
                                         {-0.45f, 0.0f}, {-0.55f, -0.3f}};
    const unsigned c = Color.ToDword();
    // The modulo takes index 10 back to point 0, which closes each side strip.
    auto At = [&](int i, float x) { return Vertex(cVec3(x, Profile[i % 10][0], Profile[i % 10][1]), c); };
    SetShader(ColoredShader());
    PC Side[11];
    for (float x : {0.45f, -0.45f}) {
        for (int i = 0; i <= 10; i++) {
            Side[i] = At(i, x);
        }
        DrawArrays(cTopology::LineStrip, Side, 11);
    }
    PC Across[20];
    for (int i = 0; i < 10; i++) {
        Across[2 * i] = At(i, -0.45f);
        Across[2 * i + 1] = At(i, 0.45f);
    }
    DrawArrays(cTopology::LineList, Across, 20);
}

void cRender::GridArgs::SetDefaults() {
    Extent = 20.0f;
    AxisHeight = 20.0f;
    Step = 5.0f;
    Divisions = 5;
    ShowAxes = true;
    ShowMajorLines = true;
    ShowMinorLines = true;
}

// Step and Divisions are divisors in DrawGrid and must be above 0. Extent is kept as given; one
// smaller than Step yields no major lines.
void cRender::GridArgs::Validate() {
    if (AxisHeight < cMath::Epsilon) {
        AxisHeight = 20.0f;
    }
    if (Step < cMath::Epsilon) {
        Step = 5.0f;
    }
    if (Divisions <= 0) {
        Divisions = 1;
    }
}

// Args comes by value, so Validate corrects a copy and the caller's settings stay as they were.
void cRender::DrawGrid(GridArgs Args) {
    static cList<PC> Vertices;
    Vertices.Clear();
    Args.Validate();
    const float E = Args.Extent;
    auto Line = [](const cVec3 &a, const cVec3 &b, unsigned c) {
        Vertices.Add(Vertex(a, c));
        Vertices.Add(Vertex(b, c));
    };
    // The four lines at distance w from the centre lines.
    auto Lines = [&](float w, unsigned c) {
        Line(cVec3(-E, 0, w), cVec3(E, 0, w), c);
        Line(cVec3(-E, 0, -w), cVec3(E, 0, -w), c);
        Line(cVec3(w, 0, -E), cVec3(w, 0, E), c);
        Line(cVec3(-w, 0, -E), cVec3(-w, 0, E), c);
    };
    if (Args.ShowMinorLines) {
        const float Minor = Args.Step / (float)Args.Divisions;
        const unsigned c = cColor::Gray.ToDword();
        for (int k = 1; (float)k <= E / Minor; k++) {
            // Multiples of Divisions belong to the major lines and are left out even when those
            // are hidden. The defaults give a spacing of 1 and skip k = 5, 10, 15 and 20; a
            // Divisions of 1 leaves no minor lines.
            if (k % Args.Divisions != 0) {
                Lines((float)k * Minor, c);
            }
        }
    }
    // Both grid loops begin at 1, so the lines through the centre come from here alone. The
    // negative halves of x and z are black, and y has just its positive half.
    if (Args.ShowAxes) {
        const unsigned Black = cColor::Black.ToDword();
        Line(cVec3::Zero, cVec3(-E, 0, 0), Black);
        Line(cVec3::Zero, cVec3(0, 0, -E), Black);
        Line(cVec3::Zero, cVec3(E, 0, 0), cColor(1, 0, 0, 1).ToDword());
        Line(cVec3::Zero, cVec3(0, Args.AxisHeight, 0), cColor(0, 1, 0, 1).ToDword());
        Line(cVec3::Zero, cVec3(0, 0, E), cColor(0, 0, 1, 1).ToDword());
    }
    if (Args.ShowMajorLines) {
        const unsigned c = cColor::DimGray.ToDword();
        for (int k = 1; (float)k <= E / Args.Step; k++) {
            Lines((float)k * Args.Step, c);
        }
    }
    if (Vertices.Count() > 0) {
        DrawColored(cTopology::LineList, Vertices);
    }
}

} // namespace comms
