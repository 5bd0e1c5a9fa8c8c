// The overlay drawing helpers on the recording backend: which screen segments each draws, the
// scene circle's plane, the arrow head, and the sphere marker's state, constants and meshes.
#include "app/render/DrawHelpers.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "app/render/mShapes.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "comms/render/cViewer.h"
#include "tests/comms/render/RecordingStub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using comms::cRender;
using comms::cVec3;
using PC = comms::cVertex::PositionColored;

namespace {

// One line with a colour for each end. y runs upward and colours are 0xAARRGGBB, as callers of the
// helpers pass them, so expectations can be written in the same terms.
struct Segment {
    float x0, y0, x1, y1;
    uint32_t c0, c1;
};

// Keeps the segments of the line lists drawn from memory, in application points.
class LineRecorder : public RecordingStub {
public:
    std::vector<Segment> Segments;
    // Answers with one size whatever vertex format is asked about.
    int GetVertexSize(int) override { return int(sizeof(comms::cVertex::PositionNormalTextured)); }
    // Stored as bytes red, green, blue, alpha: back to 0xAARRGGBB.
    static uint32_t Argb(uint32_t c) { return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16); }
    void DrawArrays(comms::cTopology::Enum t, const void *v, int Count) override {
        Log("DrawArrays memory");
        if (t != comms::cTopology::LineList) {
            return;
        }
        const PC *p = static_cast<const PC *>(v);
        // A line list takes two vertices per segment; an unpaired last vertex is ignored.
        for (int i = 0; i + 1 < Count; i += 2) {
            // The batch keeps y downward from the viewer's top (height 100).
            Segments.push_back({p[i].Pos.x, 100 - p[i].Pos.y, p[i + 1].Pos.x, 100 - p[i + 1].Pos.y, Argb(p[i].Color),
                                Argb(p[i + 1].Color)});
        }
    }
};

std::vector<cVec3> s_Projected;
// Records the scene point and maps it to (x, y) pixels.
void RecordProjection(cVec3 &p) {
    // The point is stored before it is changed, so tests can check the circle in scene space while
    // the drawn line uses its x and y.
    s_Projected.push_back(p);
    p.z = 0;
}

// A grid sphere: (Rows + 1) x (Columns + 1) vertices, 2 x Rows x Columns triangles.
int s_Generated = 0;
// Stands in for the sphere generator and follows its three-way use: two actions return a count
// without generating anything, any other emits the mesh through the callbacks. The counts must
// agree with what the loops emit; 8 by 8 gives 81 vertices and 128 triangles.
int GridSphere(int Rows, int Columns, float, float, float, float, float, ShapeVertexCallback OnVertex,
               ShapeTriangleCallback OnTriangle, ShapeAction Action, float, float) {
    if (Action == ShapeCountVertices) {
        return (Rows + 1) * (Columns + 1);
    }
    if (Action == ShapeCountTriangles) {
        return 2 * Rows * Columns;
    }
    // Placed after the counting returns, so it counts meshes built rather than calls.
    s_Generated++;
    for (int r = 0; r <= Rows; r++) {
        for (int c = 0; c <= Columns; c++) {
            OnVertex(float(c), float(r), 1, 0, 0);
        }
    }
    for (int r = 0; r < Rows; r++) {
        for (int c = 0; c < Columns; c++) {
            // Vertices were emitted row by row, Columns + 1 to a row, and the indices rely on that
            // order. With 8 columns, row 1 and column 2 give a = 11 and the triangles (11, 12, 20)
            // and (12, 21, 20).
            const int a = r * (Columns + 1) + c;
            OnTriangle(a, a + 1, a + Columns + 1);
            OnTriangle(a + 1, a + Columns + 2, a + Columns + 1);
        }
    }
    return 1;
}

class DrawHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        comms::cLog::Init();
        cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(cRender::Init(nullptr, 0));
        m_Viewer.m_State.Viewport = comms::cRect(0, 0, 200, 100);
        cRender::SetViewer(&m_Viewer);
        m_SavedProjection = IRS_Services::WorldToScreenSpace;
        IRS_Services::WorldToScreenSpace = RecordProjection;
        m_SavedSphere = Shapes_Services::CreateSpherePatch;
        Shapes_Services::CreateSpherePatch = GridSphere;
        s_Projected.clear();
        m_Stub.Calls.clear();
    }
    void TearDown() override {
        IRS_Services::WorldToScreenSpace = m_SavedProjection;
        Shapes_Services::CreateSpherePatch = m_SavedSphere;
        cRender::Free(false);
        cRender::SetInstance(nullptr);
        cRender::s_Viewer = nullptr;
    }
    // Hands over the segments and leaves the recorder empty, so the next call returns just what
    // was drawn in between.
    std::vector<Segment> Take() {
        std::vector<Segment> s;
        s.swap(m_Stub.Segments);
        return s;
    }
    LineRecorder m_Stub;
    comms::cViewer m_Viewer;
    void (*m_SavedProjection)(cVec3 &) = nullptr;
    decltype(Shapes_Services::CreateSpherePatch) m_SavedSphere = nullptr;
};

} // namespace

// The segment count is the radius truncated and held between 8 and 4096. Radii that are not
// positive and finite have to be refused before that, since converting NaN or infinity to an
// integer is undefined.
TEST_F(DrawHelpers, ScreenCircleSegments) {
    const float Inf = std::numeric_limits<float>::infinity(), NaN = std::nanf("");
    struct Row {
        const char *Why;
        float r;
        size_t Segments;
    } Rows[] = {
        {"small radius still gets 8", 3, 8},
        {"radius truncated", 100.9f, 100},
        {"radius 8 exactly", 8, 8},
        {"zero radius draws nothing", 0, 0},
        {"negative radius draws nothing", -5, 0},
        {"not a number draws nothing", NaN, 0},
        {"infinite radius draws nothing", Inf, 0},
        {"huge radius is capped", 1e9f, 4096},
    };
    for (const Row &r : Rows) {
        DrawThickCircle(50, 40, r.r, 0xFF00FF00u, 1);
        const std::vector<Segment> s = Take();
        ASSERT_EQ(s.size(), r.Segments) << r.Why;
        if (s.empty()) {
            continue;
        }
        EXPECT_EQ(cRender::GetDepthState(), -1) << "depth test left off";
        // Joined end to end and closed on the first point, every point on the circle.
        for (size_t i = 0; i < s.size(); i++) {
            // The tolerance grows with the radius because float spacing does; the constant part
            // covers small circles.
            EXPECT_NEAR(std::hypot(s[i].x0 - 50, s[i].y0 - 40), r.r, r.r * 1e-4f + 1e-3f) << r.Why;
            // The index wraps, so the last segment's end is compared with the first one's start,
            // which proves the circle closed.
            const Segment &Next = s[(i + 1) % s.size()];
            // Single-precision angles leave the last point a little short on huge circles.
            EXPECT_NEAR(s[i].x1, Next.x0, r.r * 1e-6f + 1e-2f) << r.Why;
            EXPECT_NEAR(s[i].y1, Next.y0, r.r * 1e-6f + 1e-2f) << r.Why;
            EXPECT_EQ(s[i].c0, 0xFF00FF00u);
        }
    }
}

// Draws the same shapes at widths 1 and 57 and expects identical segments, so the width argument
// must not affect position, colour or count.
TEST_F(DrawHelpers, WidthChangesNothing) {
    DynArray<Vector2D, 15> Curve;
    Curve.Add({1, 2});
    Curve.Add({30, 40});
    Curve.Add({60, 5});
    std::vector<Segment> Pictures[2];
    const float Widths[2] = {1, 57};
    for (int w = 0; w < 2; w++) {
        DrawThickLine(1, 2, 3, 4, 0xFF0000FFu, 0xFFFF0000u, Widths[w]);
        DrawThickCircle(20, 30, 12, 0xFFFFFFFFu, Widths[w]);
        DrawThickCurve(Curve, 0xFF123456u, Widths[w]);
        Pictures[w] = Take();
    }
    // One line, a circle of radius 12 with 12 segments, and two segments joining the curve's three
    // points.
    ASSERT_EQ(Pictures[0].size(), 1u + 12u + 2u);
    ASSERT_EQ(Pictures[1].size(), Pictures[0].size());
    for (size_t i = 0; i < Pictures[0].size(); i++) {
        // Segment is six four-byte members without padding, so comparing its bytes is exact.
        EXPECT_EQ(memcmp(&Pictures[0][i], &Pictures[1][i], sizeof(Segment)), 0) << i;
    }
    EXPECT_EQ(Pictures[0][0].c0, 0xFF0000FFu) << "a line keeps a colour per end";
    EXPECT_EQ(Pictures[0][0].c1, 0xFFFF0000u);
}

// The shaft comes first, then one side of the head into the tip and the other out of it, starting
// on the left of the direction. For t = 2 the head begins 4t = 8 before the tip, at x = 92, and
// reaches 2t = 4 to each side. A zero length arrow has no direction to build a head from. Colours
// 1 and 2 merely mark the two ends.
TEST_F(DrawHelpers, ArrowHead) {
    struct Row {
        const char *Why;
        float x1, y1, x2, y2, t;
        std::vector<Segment> Expected;
    } Rows[] = {
        {"head 4t long and 4t wide",
         0, 0, 100, 0, 2,
         {{0, 0, 100, 0, 1, 2}, {92, 4, 100, 0, 2, 2}, {100, 0, 92, -4, 2, 2}}},
        {"pointing down the y axis",
         10, 50, 10, 10, 1,
         {{10, 50, 10, 10, 1, 2}, {12, 14, 10, 10, 2, 2}, {10, 10, 8, 14, 2, 2}}},
        {"zero length: shaft only", 5, 5, 5, 5, 3, {{5, 5, 5, 5, 1, 2}}},
    };
    for (const Row &r : Rows) {
        DrawThickArrow(r.x1, r.y1, r.x2, r.y2, 1, 2, r.t);
        const std::vector<Segment> s = Take();
        ASSERT_EQ(s.size(), r.Expected.size()) << r.Why;
        for (size_t i = 0; i < s.size(); i++) {
            EXPECT_NEAR(s[i].x0, r.Expected[i].x0, 1e-3f) << r.Why << " " << i;
            EXPECT_NEAR(s[i].y0, r.Expected[i].y0, 1e-3f) << r.Why << " " << i;
            EXPECT_NEAR(s[i].x1, r.Expected[i].x1, 1e-3f) << r.Why << " " << i;
            EXPECT_NEAR(s[i].y1, r.Expected[i].y1, 1e-3f) << r.Why << " " << i;
            EXPECT_EQ(s[i].c0, r.Expected[i].c0) << r.Why << " " << i;
            EXPECT_EQ(s[i].c1, r.Expected[i].c1) << r.Why << " " << i;
        }
    }
}

TEST_F(DrawHelpers, SceneCirclePlanes) {
    // The camera must be set before the rows are built, because the last row copies the viewer's
    // right vector.
    m_Viewer.SetLookAtViewProjection(cVec3(3, 4, 5), cVec3(0, 0, 0), 60, comms::cRect(0, 0, 200, 100), 0.1f, 100);
    const cVec3 Centre(1, 2, 3);
    struct Row {
        const char *Why;
        cVec3 Axis;
        float r;
        cVec3 First; // the first point's offset from the centre, per unit radius
    } Rows[] = {
        {"about x: axis x y gives z", cVec3::AxisX, 2, cVec3(0, 0, 1)},
        {"about y: axis x x", cVec3::AxisY, 0.01f, cVec3(0, 0, -1)},
        {"about z", cVec3::AxisZ, 1000, cVec3(0, 1, 0)},
        {"about nothing: the screen plane", cVec3(0, 0, 0), 5, m_Viewer.m_Right},
    };
    for (const Row &r : Rows) {
        s_Projected.clear();
        DrawThickCircle(Centre, r.Axis, r.r, 0xFFFFFFFFu, 1);
        EXPECT_EQ(Take().size(), 32u) << r.Why;
        // The 32 segments need 33 projected points, the last closing the circle; unlike on the
        // screen circle, the radius does not change the count.
        ASSERT_EQ(s_Projected.size(), 33u) << r.Why;
        // A zero axis defines no plane, so the circle is expected to face the viewer, with the
        // view direction as its normal.
        const cVec3 Normal = r.Axis.Length() > 0 ? r.Axis : m_Viewer.m_Forward;
        const cVec3 First = (s_Projected[0] - Centre) * (1 / r.r);
        EXPECT_NEAR(First.x, r.First.x, 1e-4f) << r.Why;
        EXPECT_NEAR(First.y, r.First.y, 1e-4f) << r.Why;
        EXPECT_NEAR(First.z, r.First.z, 1e-4f) << r.Why;
        for (const cVec3 &p : s_Projected) {
            const cVec3 d = p - Centre;
            EXPECT_NEAR(d.Length(), r.r, r.r * 1e-4f) << r.Why;
            // A zero dot product puts the point in the plane through the centre; together with the
            // length check this makes it a point of the circle.
            EXPECT_NEAR(cVec3::Dot(d, Normal), 0, r.r * 1e-4f) << r.Why;
        }
    }
}

TEST_F(DrawHelpers, SphereMarker) {
    IRS->SetShader(-1);
    // Starts from a mode that is neither back-face culling nor off, so the log shows the marker
    // setting its own mode and then turning culling off instead of restoring Front.
    cRender::SetCullMode(comms::cCullMode::Front);
    m_Stub.Calls.clear();
    s_Generated = 0;
    DrawCoolSphere(cVec3(1, 2, 3), 0.5f, 0x80FF0000u, false);
    std::vector<std::string> &c = m_Stub.Calls;
    // Gives the position of the first call with exactly this text, or the log's size if there is
    // none. Comparing with c.size() therefore tests that a call was made, and comparing two
    // positions tests their order.
    auto At = [&](const std::string &Call) { return std::find(c.begin(), c.end(), Call) - c.begin(); };
    const long Cull = At("SetCullMode 1"), Draw = At("DrawIndexed"), Uncull = At("SetCullMode 0");
    ASSERT_LT(Cull, (long)c.size());
    EXPECT_LT(Cull, Draw) << "back faces culled while drawing";
    EXPECT_LT(Draw, Uncull) << "culling off after, whatever it was";
    EXPECT_LT(At("Const vec4 0 1,0,0,0.501961"), (long)c.size()) << "colour (255, 0, 0, 128) / 255";
    EXPECT_LT(At("Const vec4 0 1,2,3,0.5"), (long)c.size()) << "centre and radius";
    EXPECT_LT(At("GetShaderID sphere 5 []"), (long)c.size());

    struct Row {
        bool Fine;
        int s;
    } Rows[] = {{false, 8}, {true, 20}};
    // The meshes outlive a single draw. The coarse row expects no generation because the draw
    // above already built that mesh; the fine row expects one generation over its three draws.
    for (const Row &r : Rows) {
        s_Generated = 0;
        for (int i = 0; i < 3; i++) {
            DrawCoolSphere(cVec3(0, 0, 0), 1, 0xFFFFFFFFu, r.Fine);
        }
        ASSERT_NE(su_pMesh, nullptr);
        if (r.Fine) {
            EXPECT_EQ(s_Generated, 1) << "the fine mesh is built on its first use only";
            // With s = 20 that is 21 * 21 = 441 vertices and 2 * 20 * 20 = 800 triangles.
            EXPECT_EQ(su_pMesh->getNVert(), (r.s + 1) * (r.s + 1));
            EXPECT_EQ(su_pMesh->getNPri(), 2 * r.s * r.s);
            EXPECT_EQ(su_Vert, su_pMesh->getNVert()) << "every vertex written";
            EXPECT_EQ(su_Poly, su_pMesh->getNPri()) << "every triangle written";
        } else {
            EXPECT_EQ(s_Generated, 0) << "the coarse mesh was built by the first draw";
        }
    }
    // c refers to the live log, which has not been cleared since before the first marker, so this
    // count covers all seven draws.
    EXPECT_EQ(std::count(c.begin(), c.end(), "GetShaderID sphere 5 []"), 1) << "the shader is looked up once";
}

// With no mesh to write to, the callbacks must return without advancing the counters. The mesh
// pointer is global and is put back at the end, so later markers still find their mesh.
TEST_F(DrawHelpers, SphereCallbacksIdleWithoutMesh) {
    StaticMesh *Saved = su_pMesh;
    su_pMesh = nullptr;
    su_Vert = su_Poly = 0;
    uPutVert(1, 2, 3, 4, 5);
    uPutPoly(0, 1, 2);
    EXPECT_EQ(su_Vert, 0);
    EXPECT_EQ(su_Poly, 0);
    su_pMesh = Saved;
}
