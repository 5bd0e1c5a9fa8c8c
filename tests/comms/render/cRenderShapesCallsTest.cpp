// The geometry that the 3D shapes, billboards, textured rectangles, icons and radial
// gradients hand to the backend, read back from a recording backend.
#include "comms/core/cAngles.h"
#include "comms/core/cQuat.h"
#include "comms/platform/cLog.h"
#include "comms/render/cFreeViewer.h"
#include "tests/comms/render/GeometryStub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace comms;
using PC = cVertex::PositionColored;
using PT = cVertex::PositionTextured;
using PCT = cVertex::PositionColoredTextured;

namespace {

// Two colours with no channel in common, so a packed vertex colour or a colour constant shows
// which of two colour arguments it came from.
const cColor Red(1, 0, 0, 1), Green(0, 1, 0, 1);

// Each test calls the static cRender functions and then reads what the stub recorded: Draws for
// the geometry, Calls for the order of backend calls. cRender's own statics, such as the wireframe
// flag and the clip stack, outlive a test, so a test that changes them puts them back itself.
class Shapes : public ::testing::Test {
protected:
    // The stub is installed before Init so that Init already runs against it. The viewer needs
    // Update after a change to m_State; tests that turn or move it repeat that step.
    void SetUp() override {
        cLog::Init();
        cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(cRender::Init(nullptr, 0));
        m_Viewer.m_State.Viewport = cRect(0, 0, 64, 48);
        m_Viewer.Update();
        cRender::SetViewer(&m_Viewer);
        // Drops whatever was recorded during setup, so that the first draw of a test is Draws[0].
        Reset(sizeof(PC));
    }
    // Free runs while the stub is still installed. The viewer and instance pointers are then
    // cleared because both point at members that die with the fixture.
    void TearDown() override {
        cRender::Free(false);
        cRender::s_Viewer = nullptr;
        cRender::SetInstance(nullptr);
    }
    // Stride is the vertex size for the draws that follow and has to match the type later passed
    // to At. Clearing Consts matters too: otherwise a constant set by an earlier draw would still
    // be there when a test checks that it is absent.
    void Reset(size_t Stride) {
        m_Stub.Draws.clear();
        m_Stub.Calls.clear();
        m_Stub.Consts.clear();
        m_Stub.Stride = (int)Stride;
    }
    // The calls naming Prefix, in order.
    std::vector<std::string> CallsOf(const std::string &Prefix) const {
        // A name that merely starts with Prefix matches as well. A call shorter than Prefix
        // compares unequal, so it is skipped without reading past its end.
        std::vector<std::string> r;
        for (const std::string &c : m_Stub.Calls) {
            if (c.compare(0, Prefix.size(), Prefix) == 0) {
                r.push_back(c);
            }
        }
        return r;
    }

    GeometryStub m_Stub;
    cViewer m_Viewer;
};

// The tolerance applies to each component, not to the distance. A NaN component makes its
// comparison false, so it counts as not near.
bool Near(const cVec3 &a, const cVec3 &b, float e = 1e-4f) {
    return std::fabs(a.x - b.x) <= e && std::fabs(a.y - b.y) <= e && std::fabs(a.z - b.z) <= e;
}

} // namespace

// ---- grid -------------------------------------------------------------------------------

TEST_F(Shapes, GridLineCounts) {
    using Args = cRender::GridArgs;
    const struct {
        const char *Why;
        // A captureless lambda converts to this plain function pointer; each one changes the
        // defaults just before the draw.
        void (*Edit)(Args &);
        int Lines;
    } Rows[] = {
        {"defaults: 16 minor and 4 major lines each way and five axes", [](Args &) {}, 85},
        {"step 0 uses 5", [](Args &a) { a.Step = 0; }, 85},
        {"divisions -3 use 1: every minor line would be a major one", [](Args &a) { a.Divisions = -3; }, 21},
        {"no minor lines", [](Args &a) { a.ShowMinorLines = false; }, 21},
        {"axes only", [](Args &a) { a.ShowMinorLines = a.ShowMajorLines = false; }, 5},
        {"nothing shown draws nothing", [](Args &a) { a.ShowMinorLines = a.ShowMajorLines = a.ShowAxes = false; }, 0},
        {"a negative extent leaves the axes only", [](Args &a) { a.Extent = -4; }, 5},
    };
    for (const auto &r : Rows) {
        Reset(sizeof(PC));
        Args a;
        a.SetDefaults();
        r.Edit(a);
        cRender::DrawGrid(a);
        // No lines must mean no draw call at all, not a draw of zero vertices. The row ends here
        // because there is no Draws[0] to look at.
        if (r.Lines == 0) {
            EXPECT_TRUE(m_Stub.Draws.empty()) << r.Why;
            continue;
        }
        // All lines share one draw, and a line list takes two vertices per line, so the default
        // grid has 170.
        ASSERT_EQ(m_Stub.Draws.size(), 1u) << r.Why;
        const auto &d = m_Stub.Draws[0];
        EXPECT_EQ(d.Topology, cTopology::LineList) << r.Why;
        EXPECT_EQ(d.VertexCount, 2 * r.Lines) << r.Why;
        EXPECT_EQ(d.Shader, "Colored []") << r.Why;
    }
}

TEST_F(Shapes, GridAxesAndLinesLieWhereTheyShould) {
    cRender::GridArgs a;
    a.SetDefaults();
    a.AxisHeight = 0.0f; // replaced by 20
    cRender::DrawGrid(a);
    ASSERT_EQ(m_Stub.Draws.size(), 1u);
    const auto &d = m_Stub.Draws[0];
    // This Red hides the colour of the same name, which is why the colours below are written out
    // in full.
    bool Red = false, Up = false;
    for (int i = 0; i < d.VertexCount; i++) {
        const PC v = d.At<PC>(i);
        if (v.Color == cColor(1, 0, 0, 1).ToDword() && v.Pos == cVec3(20, 0, 0)) Red = true;
        if (v.Color == cColor(0, 1, 0, 1).ToDword() && v.Pos == cVec3(0, 20, 0)) Up = true;
        // The tip of the vertical axis is the one vertex allowed off the plane, so that axis
        // starts at y = 0 and does not reach below the grid.
        if (!(v.Pos == cVec3(0, 20, 0))) {
            EXPECT_EQ(v.Pos.y, 0.0f) << "the grid lies in the x-z plane";
        }
        EXPECT_LE(std::max(std::fabs(v.Pos.x), std::fabs(v.Pos.z)), 20.0f);
    }
    EXPECT_TRUE(Red);
    EXPECT_TRUE(Up);

    // Validate replaces the axis height, step and divisions but keeps a negative extent, which is
    // how an extent of -4 can leave just the axes above. The tiny 0.0005 is replaced although it
    // is positive, so the accepted range starts somewhat above zero.
    cRender::GridArgs b{-3.0f, 0.0005f, -2.0f, 0, true, false, true};
    b.Validate();
    EXPECT_EQ(b.Extent, -3.0f);
    EXPECT_EQ(b.AxisHeight, 20.0f);
    EXPECT_EQ(b.Step, 5.0f);
    EXPECT_EQ(b.Divisions, 1);
}

// ---- sphere, sector, cone, cube, frustum -------------------------------------------------

TEST_F(Shapes, SphereWireIndicesStayInsideTheVertexList) {
    // Off the origin, so that a vertex built without adding the centre fails the radius check.
    const cVec3 Center(1, 2, 3);
    // 1 and 2 are the smallest counts that still draw; the Bad table below covers the ones beneath
    // them.
    for (int M = 1; M <= 32; M++) {
        for (int N = 2; N <= 32; N++) {
            Reset(sizeof(PC));
            cRender::DrawSphereWire(Center, 2.0f, Red, M, N, cVec3::AxisY);
            ASSERT_EQ(m_Stub.Draws.size(), 1u) << M << " x " << N;
            const auto &d = m_Stub.Draws[0];
            // N - 1 rings of M vertices plus the two poles. For 8 x 4 that is 8 * 3 + 2 = 26.
            ASSERT_EQ(d.VertexCount, M * (N - 1) + 2) << M << " x " << N;
            // Each of the M columns has N - 1 ring lines and N lines from pole to pole, two
            // indices a line: 2 * (N - 1) + 2 * N = 4 * N - 2. For 8 x 4 that gives 14 * 8 = 112.
            ASSERT_EQ((int)d.Indices.size(), (4 * N - 2) * M) << M << " x " << N;
            for (int i : d.Indices) {
                // An index outside the list would make the backend read past the vertex data.
                // ASSERT stops at the first bad one instead of reporting thousands.
                ASSERT_TRUE(i >= 0 && i < d.VertexCount) << M << " x " << N << ": index " << i;
            }
            for (int i = 0; i < d.VertexCount; i++) {
                ASSERT_NEAR((d.Pos(i) - Center).Length(), 2.0f, 1e-4f) << M << " x " << N;
            }
        }
    }
    Reset(sizeof(PC));
    cRender::DrawSphereWire(Center, 2.0f, Red, 8, 4, cVec3::AxisY);
    ASSERT_EQ(m_Stub.Draws.size(), 1u);
    EXPECT_EQ(m_Stub.Draws[0].VertexCount, 26);
    EXPECT_EQ(m_Stub.Draws[0].Indices.size(), 112u);
    // The poles take the last two places, after the 8 * 3 = 24 ring vertices.
    EXPECT_TRUE(Near(m_Stub.Draws[0].Pos(24), Center + cVec3(0, 2, 0))) << "+pole";
    EXPECT_TRUE(Near(m_Stub.Draws[0].Pos(25), Center - cVec3(0, 2, 0))) << "-pole";
    EXPECT_GT(m_Stub.Draws[0].Pos(0).y, Center.y) << "ring vertex 1 lies next to +pole";

    // Counts under which the pole lines would name vertices past the list.
    const int Bad[][2] = {{0, 4}, {-1, 4}, {8, 1}, {8, 0}, {8, -5}};
    // With M = 0 or N = 1 the vertex formula leaves just the two poles and no ring for them to
    // connect to, so the call has to return before it draws.
    for (const auto &b : Bad) {
        Reset(sizeof(PC));
        cRender::DrawSphereWire(Center, 2.0f, Red, b[0], b[1], cVec3::AxisY);
        EXPECT_TRUE(m_Stub.Draws.empty()) << b[0] << " x " << b[1];
    }
}

TEST_F(Shapes, SectorFacesTheViewer) {
    // The two turns put the viewer on opposite sides of the sector. Which one looks along +Z is
    // read from m_Forward below rather than assumed.
    for (const float Turn : {0.0f, 180.0f}) {
        m_Viewer.m_State.Orient = cAngles(0, Turn, 0).ToQuat();
        m_Viewer.Update();
        Reset(sizeof(PC));
        cRender::DrawSector(cVec3(0, 0, 0), 2.0f, cVec3(3, 0, 0), cVec3(0, 5, 0), Red, Green, 10.0f);
        ASSERT_EQ(m_Stub.Draws.size(), 2u) << Turn;
        const auto &Fill = m_Stub.Draws[0], &Outline = m_Stub.Draws[1];
        EXPECT_EQ(Fill.Topology, cTopology::TriangleList);
        // The directions are 90 degrees apart and the step is 10, so 90 / 10 = 9 triangles fan out
        // from vertex 0.
        EXPECT_EQ(Fill.Indices.size(), 27u) << "9 triangles";
        EXPECT_EQ(Outline.Topology, cTopology::LineStrip);
        // Nine steps have ten rim points; with the centre at both ends of the strip that makes
        // twelve.
        EXPECT_EQ(Outline.VertexCount, 12);
        EXPECT_EQ(Outline.At<PC>(11).Pos, cVec3::Zero) << "the outline closes at the centre";
        // The fill is drawn first, with the second colour argument; the outline follows with the
        // first.
        EXPECT_EQ(Fill.At<PC>(0).Color, Green.ToDword());
        EXPECT_EQ(Outline.At<PC>(0).Color, Red.ToDword());
        const bool Along = m_Viewer.m_Forward.z > 0.5f; // Forward along d1 x d2 = +Z
        for (int l = 1; l <= 9; l++) {
            const int *t = &Fill.Indices[3 * (l - 1)];
            EXPECT_EQ(t[0], 0);
            // The rim pair is swapped when the viewer is on the other side. For l = 1 the triangle
            // is 0, 2, 1 looking along +Z and 0, 1, 2 looking against it, so the fill faces the
            // eye from both sides.
            EXPECT_EQ(t[1], Along ? l + 1 : l) << Turn;
            EXPECT_EQ(t[2], Along ? l : l + 1) << Turn;
            // Counter-clockwise as the viewer sees it: the normal points back at the eye.
            const cVec3 a = Fill.Pos(t[0]), b = Fill.Pos(t[1]), c = Fill.Pos(t[2]);
            EXPECT_LT(cVec3::Dot(cVec3::Cross(b - a, c - a), m_Viewer.m_Forward), 0.0f) << Turn;
        }
    }
    // The triangle count is the angle divided by the step, and each row spoils that division. For
    // 90 degrees and a step of 1e-30 the result is about 9e31, far beyond an int, and converting
    // such a float to int is undefined in C++, so the range has to be checked before the
    // conversion.
    const struct {
        cVec3 From;
        float Step;
        const char *Why;
    } Nothing[] = {
        {cVec3(1, 0, 0), 0.0f, "a step of 0 gives no count"},
        {cVec3(1, 0, 0), -10.0f, "a negative step"},
        {cVec3(1, 0, 0), std::numeric_limits<float>::quiet_NaN(), "a step that is not a number"},
        {cVec3(0, 0, 0), 10.0f, "a zero direction has no angle"},
        {cVec3(1, 0, 0), 1e-30f, "more triangles than indices can name"},
    };
    for (const auto &n : Nothing) {
        Reset(sizeof(PC));
        cRender::DrawSector(cVec3::Zero, 1.0f, n.From, cVec3(0, 1, 0), Red, Green, n.Step);
        EXPECT_TRUE(m_Stub.Draws.empty()) << n.Why;
    }
    // Nearly equal directions still make one triangle.
    Reset(sizeof(PC));
    // The angle is about 0.57 degrees, which is 0.057 of a step. Rounded down, the count would be
    // zero, so at least one triangle is kept.
    cRender::DrawSector(cVec3::Zero, 1.0f, cVec3(1, 0, 0), cVec3(1, 0.01f, 0), Red, Green, 10.0f);
    ASSERT_EQ(m_Stub.Draws.size(), 2u);
    EXPECT_EQ(m_Stub.Draws[0].Indices.size(), 3u);
}

TEST_F(Shapes, ConesCubesAndFrustums) {
    // The axis has length 2 while the height is 3. The base at y = 4 - 3 = 1 shows that the axis
    // is normalised first; scaled as given it would land at 4 - 6 = -2.
    cRender::DrawConeSolid(cVec3(0, 4, 0), cVec3(0, 2, 0), 1.0f, 3.0f, Red, 3);
    ASSERT_EQ(m_Stub.Draws.size(), 1u);
    EXPECT_EQ(m_Stub.Draws[0].Indices.size(), 18u) << "3 base and 3 side triangles";
    // Vertex 0 is the base centre and 1 the apex, followed by one rim vertex per segment, here 2
    // to 4.
    EXPECT_EQ(m_Stub.Draws[0].VertexCount, 5);
    EXPECT_TRUE(Near(m_Stub.Draws[0].Pos(0), cVec3(0, 1, 0))) << "the base lies the height behind the apex";
    EXPECT_TRUE(Near(m_Stub.Draws[0].Pos(1), cVec3(0, 4, 0)));
    for (int i = 2; i < 5; i++) {
        EXPECT_NEAR((m_Stub.Draws[0].Pos(i) - cVec3(0, 1, 0)).Length(), 1.0f, 1e-5f);
    }
    Reset(sizeof(PC));
    cRender::DrawConeWire(cVec3(0, 4, 0), cVec3(0, 1, 0), 1.0f, 3.0f, Red, 3);
    ASSERT_EQ(m_Stub.Draws.size(), 1u);
    // Pairs of line ends, two lines per segment: each of 1, 2 and 3 is joined to 0 and to its
    // neighbour, and the last neighbour wraps from 3 back to 1.
    EXPECT_EQ(m_Stub.Draws[0].Indices, (std::vector<int>{1, 0, 1, 2, 2, 0, 2, 3, 3, 0, 3, 1}));
    Reset(sizeof(PC));
    cRender::DrawConeWire(cVec3::Zero, cVec3::AxisY, 1.0f, 1.0f, Red, 0);
    cRender::DrawConeSolid(cVec3::Zero, cVec3::AxisY, 1.0f, 1.0f, Red, -2);
    EXPECT_TRUE(m_Stub.Draws.empty()) << "no segments, nothing drawn";

    Reset(sizeof(PC));
    cRender::DrawCubeWire(cVec3(1, 2, 3), 2.0f, Red);
    ASSERT_EQ(m_Stub.Draws.size(), 1u);
    // The bounds start inside out so that the first corner replaces both. Edge 2 reaches 1 to each
    // side of the centre, hence 0, 1, 2 up to 2, 3, 4.
    cVec3 Lo(1e9f, 1e9f, 1e9f), Hi(-1e9f, -1e9f, -1e9f);
    for (int i = 0; i < 8; i++) {
        const cVec3 p = m_Stub.Draws[0].Pos(i);
        Lo = cVec3(std::min(Lo.x, p.x), std::min(Lo.y, p.y), std::min(Lo.z, p.z));
        Hi = cVec3(std::max(Hi.x, p.x), std::max(Hi.y, p.y), std::max(Hi.z, p.z));
    }
    EXPECT_EQ(Lo, cVec3(0, 1, 2));
    EXPECT_EQ(Hi, cVec3(2, 3, 4));
    // Twelve edges with two indices each.
    EXPECT_EQ(m_Stub.Draws[0].Indices.size(), 24u);

    // Both frustum wires draw the same twelve edges; the current-shader forms set no shader.
    cFrustum f;
    m_Viewer.CalcFrustum(&f, 0.5f, 10.0f);
    Reset(sizeof(PC));
    cRender::DrawFrustumWire(f, Red);
    // The current-shader forms write bare positions, so the stride changes. Reset is not used here
    // because it would drop the first wire, which is compared below; clearing Calls alone keeps
    // that wire's SetShader out of the next check.
    m_Stub.Stride = sizeof(cVec3);
    m_Stub.Calls.clear();
    cRender::DrawFrustumWireCurShader(f);
    cRender::DrawFrustumSolidCurShader(f);
    EXPECT_TRUE(CallsOf("SetShader").empty());
    ASSERT_EQ(m_Stub.Draws.size(), 3u);
    ASSERT_EQ(m_Stub.Draws[0].VertexCount, 24);
    ASSERT_EQ(m_Stub.Draws[1].VertexCount, 24);
    // Exact equality in the same order: the two forms must produce identical positions, not just
    // the same shape.
    for (int i = 0; i < 24; i++) {
        EXPECT_EQ(m_Stub.Draws[0].Pos(i), m_Stub.Draws[1].Pos(i)) << i;
    }
    // Six faces of two triangles each, unindexed.
    EXPECT_EQ(m_Stub.Draws[2].VertexCount, 36);
    EXPECT_EQ(m_Stub.Draws[2].Topology, cTopology::TriangleList);
}

TEST_F(Shapes, CubeBatchCameraAndCircles) {
    m_Stub.Stride = sizeof(cVec3);
    const cVec3 Centers[2] = {cVec3(0, 0, 0), cVec3(5, 0, 0)};
    const float Edges[2] = {2.0f, 4.0f};
    cRender::DrawCubesCurShader(Centers, Edges, 2);
    cRender::DrawCubesCurShader(Centers, Edges, 0);
    ASSERT_EQ(m_Stub.Draws.size(), 1u) << "no cubes, no draw";
    // Eight vertices and 36 indices per cube, both cubes in one draw.
    EXPECT_EQ(m_Stub.Draws[0].VertexCount, 16);
    ASSERT_EQ(m_Stub.Draws[0].Indices.size(), 72u);
    // The second cube's indices start at position 36 and have to be shifted by the first cube's 8
    // vertices. Without that shift the smallest would be 0 and the first cube would be drawn
    // twice.
    EXPECT_EQ(*std::min_element(m_Stub.Draws[0].Indices.begin() + 36, m_Stub.Draws[0].Indices.end()), 8);
    // Vertex 14 is corner 6 of the second cube: half of edge 4 is 2, so x = 5 + 2 = 7.
    EXPECT_EQ(m_Stub.Draws[0].Pos(14), cVec3(7, 2, 2));

    Reset(sizeof(PC));
    cRender::DrawCamera(Red);
    ASSERT_EQ(m_Stub.Draws.size(), 3u);
    EXPECT_EQ(m_Stub.Draws[0].Topology, cTopology::LineStrip);
    // A line strip does not close by itself, so the eleventh vertex repeats the first of ten.
    EXPECT_EQ(m_Stub.Draws[0].VertexCount, 11);
    EXPECT_EQ(m_Stub.Draws[0].Pos(10), m_Stub.Draws[0].Pos(0)) << "the profile is closed";
    EXPECT_EQ(m_Stub.Draws[1].Pos(0), cVec3(-0.45f, 0.55f, -0.3f));
    EXPECT_EQ(m_Stub.Draws[2].VertexCount, 20);

    // A circle of 12 segments is 12 lines on the rim; with none only the closing line.
    Reset(sizeof(PC));
    // The axis has length 5, yet the rim must stay at radius 2: its length must not scale the
    // circle. Each segment is a draw of its own.
    cRender::DrawCircle(cVec3(1, 0, 0), 2.0f, cVec3(0, 0, 5), Red, 12);
    ASSERT_EQ(m_Stub.Draws.size(), 12u);
    for (const auto &d : m_Stub.Draws) {
        EXPECT_NEAR((d.Pos(0) - cVec3(1, 0, 0)).Length(), 2.0f, 1e-5f);
        EXPECT_NEAR(d.Pos(1).z, 0.0f, 1e-5f);
    }
    // Compared exactly, because an end point computed again at 360 degrees could differ by
    // rounding and leave a gap.
    EXPECT_EQ(m_Stub.Draws.back().Pos(1), m_Stub.Draws.front().Pos(0));
    Reset(sizeof(PC));
    cRender::DrawCircle(cVec3::Zero, 2.0f, cVec3::AxisZ, Red, 0);
    ASSERT_EQ(m_Stub.Draws.size(), 1u);
    EXPECT_EQ(m_Stub.Draws[0].Pos(0), m_Stub.Draws[0].Pos(1));

    // A circle seen edge-on shows segments of the half nearer the eye only.
    m_Viewer.m_State.Pos = cVec3(0, 0, 10);
    m_Viewer.Update();
    Reset(sizeof(PC));
    cRender::DrawFacingCircle(cVec3::Zero, 2.0f, cVec3::AxisY, Red, 16);
    ASSERT_FALSE(m_Stub.Draws.empty());
    EXPECT_LE(m_Stub.Draws.size(), 8u);
    for (const auto &d : m_Stub.Draws) {
        // The sum of both ends is twice the z of the segment's middle, so a segment that just
        // touches the dividing line still passes.
        EXPECT_GE(d.Pos(0).z + d.Pos(1).z, -1e-4f) << "only the near half";
    }
    Reset(sizeof(PC));
    // Unlike DrawCircle, which draws its closing line even with no segments, this form draws
    // nothing.
    cRender::DrawFacingCircle(cVec3::Zero, 2.0f, cVec3::AxisY, Red, 0);
    EXPECT_TRUE(m_Stub.Draws.empty());
}

// ---- billboards -------------------------------------------------------------------------

TEST_F(Shapes, BillboardQuadsAndSparks) {
    const cVec3 Origin = cVec3::Zero;
    cRender::DrawBillboardQuadsSolid(&Origin, 1, 2.0f, Red);
    ASSERT_EQ(m_Stub.Draws.size(), 1u);
    const auto &q = m_Stub.Draws[0];
    // The corners come as top left, bottom left, top right, bottom right, so both triangles share
    // the diagonal 0 to 3 and run counter-clockwise to the viewer.
    EXPECT_EQ(q.Indices, (std::vector<int>{0, 1, 3, 0, 3, 2}));
    const cVec3 Want[4] = {cVec3(-1, 1, 0), cVec3(-1, -1, 0), cVec3(1, 1, 0), cVec3(1, -1, 0)};
    for (int i = 0; i < 4; i++) {
        EXPECT_TRUE(Near(q.Pos(i), Want[i])) << i;
    }
    Reset(sizeof(PC));
    cRender::DrawBillboardQuadsSolid(&Origin, 0, 2.0f, Red);
    EXPECT_TRUE(m_Stub.Draws.empty());

    // Sparks with Right = x and Up = y, size 2.
    const cColor Colors[1] = {cColor(1, 0.5f, 0.25f, 1)};
    const float Sizes[1] = {2.0f};
    // Size 2 puts the edges 1 from the centre. With velocity 4 along Right the spark starts at x =
    // 1 and is 2 + 4 = 6 long, so it ends at -5. With velocity along z the length lies in depth,
    // and on screen corners 0 and 3 coincide, as do 1 and 2.
    const struct {
        cVec3 Velocity;
        cVec2 Screen[4]; // corners projected on Right and Up
        const char *Why;
    } Rows[] = {
        {cVec3::Zero,
         {cVec2(1, 1), cVec2(1, -1), cVec2(-1, -1), cVec2(-1, 1)},
         "no velocity: a square, across = up and along = right"},
        {cVec3(0, 0, 3),
         {cVec2(0, 1), cVec2(0, -1), cVec2(0, -1), cVec2(0, 1)},
         "aimed at the camera: a line s long on screen"},
        {cVec3(4, 0, 0),
         {cVec2(1, 1), cVec2(1, -1), cVec2(-5, -1), cVec2(-5, 1)},
         "along Right: starts half a size ahead and trails s + speed"},
    };
    for (const auto &r : Rows) {
        Reset(sizeof(PCT));
        cRender::DrawBillboardSparksColoredTexturedCurShader(&Origin, Colors, Sizes, &r.Velocity, 1,
                                                             cColor(0.5f, 1, 1, 1), cVec3::AxisX, cVec3::AxisY);
        ASSERT_EQ(m_Stub.Draws.size(), 1u) << r.Why;
        const auto &d = m_Stub.Draws[0];
        // These corners run clockwise, so the index order is reversed to make the triangles face
        // the viewer.
        EXPECT_EQ(d.Indices, (std::vector<int>{0, 2, 1, 0, 3, 2})) << r.Why;
        for (int i = 0; i < 4; i++) {
            const PCT v = d.At<PCT>(i);
            // The point is the origin and Right and Up are x and y, so x and y of a vertex are
            // already its projections.
            EXPECT_NEAR(v.Pos.x, r.Screen[i].x, 1e-5f) << r.Why << " corner " << i;
            EXPECT_NEAR(v.Pos.y, r.Screen[i].y, 1e-5f) << r.Why << " corner " << i;
            EXPECT_EQ(v.Color, cColor(0.5f, 0.5f, 0.25f, 1).ToDword()) << "modulator times colour";
        }
    }
}

TEST_F(Shapes, ColoredTexturedBillboardsPassWhiteAndTheViewersAxes) {
    // A quarter turn moves the viewer's axes away from the world's, so quads built on world x and
    // y would fail below.
    m_Viewer.m_State.Orient = cAngles(0, 90, 0).ToQuat();
    m_Viewer.Update();
    m_Stub.Stride = sizeof(PCT);
    const cVec3 Points[2] = {cVec3(0, 0, 0), cVec3(0, 5, 0)};
    const cColor Colors[2] = {cColor(0.5f, 0.25f, 1, 1), cColor(1, 1, 0, 0.5f)};
    const float Sizes[2] = {2.0f, 4.0f};
    // Texture 9 has no size in the stub, yet the quads are drawn. The rectangle and icon calls
    // further down draw nothing for such an id.
    cRender::DrawBillboardQuadsColoredTextured(Points, Colors, Sizes, 2, 9);
    ASSERT_EQ(m_Stub.Draws.size(), 1u);
    const auto &d = m_Stub.Draws[0];
    EXPECT_EQ(d.Shader, "ColoredTextured []");
    EXPECT_EQ(CallsOf("SetTexture"), std::vector<std::string>{"SetTexture 0 9"});
    ASSERT_EQ(d.VertexCount, 8);
    for (int i = 0; i < 8; i++) {
        // Four vertices per quad, so i / 4 is the quad. The colours arrive unchanged, as they
        // would under a white modulator.
        EXPECT_EQ(d.At<PCT>(i).Color, Colors[i / 4].ToDword()) << i;
    }
    // Corner 2 (bottom right) of the second quad: 4 along Right, 4 down along Up.
    const cVec3 Corner = Points[1] + (m_Viewer.m_Right - m_Viewer.m_Up) * 2.0f;
    EXPECT_TRUE(Near(d.At<PCT>(6).Pos, Corner));
    EXPECT_EQ(d.At<PCT>(6).TexCoord, cVec2(1, 0));

    Reset(sizeof(PT));
    cRender::DrawBillboardQuadsTextured(Points, 1, 2.0f, 9, cColor(1, 0, 0, 1));
    ASSERT_EQ(m_Stub.Draws.size(), 1u);
    EXPECT_EQ(m_Stub.Draws[0].Shader, "Textured []");
    // This vertex type has no colour, so the tint travels as a shader constant instead of being
    // multiplied into the vertices.
    EXPECT_EQ(m_Stub.Draws[0].Consts.at("c_Modulator"), "1,0,0,1");
    // The textured corners go round the edge, so the triangles differ from the 0, 1, 3, 0, 3, 2 of
    // the solid quad above.
    EXPECT_EQ(m_Stub.Draws[0].Indices, (std::vector<int>{0, 1, 2, 0, 2, 3}));
}

// ---- textured rectangles and icons -------------------------------------------------------

TEST_F(Shapes, TexturedRectangleVariants) {
    // Ids: 1 one-dimensional, 2 two-dimensional, 3 volume, 4 cube, 6 none.
    m_Stub.TextureSizes = {{1, {64, 1}}, {2, {64, 64}}, {3, {16, 16}}, {4, {32, 32}}};
    // Textures 1 and 2 differ just in height, and the height of 1 leads to SRC_1D. Texture 3 has a
    // real depth, while 4 has an entry of 0 and comes out as a cube.
    m_Stub.Depths = {{3, 8}, {4, 0}};
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    // An alpha of exactly -1 means no override; 0 and NaN both count as one. AlphaAsColor has no
    // effect on 1D and cube textures, and on a volume it shows up just together with an override.
    // The define text is part of the recorded shader name, so it has to match to the last newline.
    const struct {
        int Texture;
        float Alpha;
        bool AlphaAsColor;
        const char *Defines;
    } Rows[] = {
        {1, -1, true, "#define SRC_1D\n"},
        {1, 0.5f, true, "#define SRC_1D\n#define OVERRIDE_ALPHA\n"},
        {3, -1, true, "#define SRC_3D\n"},
        {3, 0.5f, false, "#define SRC_3D\n#define OVERRIDE_ALPHA\n"},
        {3, 0.5f, true, "#define SRC_3D\n#define OVERRIDE_ALPHA\n#define ALPHA_CHANNEL_AS_COLOR\n"},
        {4, -1, true, "#define SRC_CUBE\n"},
        {4, 0, false, "#define SRC_CUBE\n#define OVERRIDE_ALPHA\n\n"},
        {2, -1, false, "#define SRC_2D\n"},
        {2, -1, true, "#define SRC_2D\n#define ALPHA_CHANNEL_AS_COLOR\n"},
        {2, NaN, false, "#define SRC_2D\n#define OVERRIDE_ALPHA\n"},
        {2, 0.25f, true, "#define SRC_2D\n#define OVERRIDE_ALPHA\n#define ALPHA_CHANNEL_AS_COLOR\n"},
    };
    for (const auto &r : Rows) {
        Reset(sizeof(PT));
        cRender::FillRectangleTextured(cRect(0, 0, 10, 20), r.Texture, r.Alpha, r.AlphaAsColor);
        ASSERT_EQ(m_Stub.Draws.size(), 1u) << r.Defines;
        const auto &d = m_Stub.Draws[0];
        EXPECT_EQ(d.Shader, std::string("TexturedUI [") + r.Defines + "]");
        // The constant is set just when the shader was built to read it. NaN is unequal to -1, so
        // that row expects it too.
        EXPECT_EQ(d.Consts.count("c_Alpha"), r.Alpha == -1 ? 0u : 1u) << r.Defines;
        EXPECT_EQ(CallsOf("SetTexture"), std::vector<std::string>{"SetTexture 0 " + std::to_string(r.Texture)});
        // Vertex 2 is the bottom right corner, which carries both the far position and the far
        // texture coordinate.
        EXPECT_EQ(d.At<PT>(2).Pos, cVec3(10, 20, 0));
        EXPECT_EQ(d.At<PT>(2).TexCoord, cVec2(1, 1)) << "not flipped on OpenGL";
    }
    Reset(sizeof(PT));
    cRender::FillRectangleTextured(cRect(0, 0, 10, 20), 6, -1, false);
    EXPECT_TRUE(m_Stub.Draws.empty()) << "an id that names no texture";

    // Wireframe mode: the quad is filled and wireframe is on again afterwards.
    cRender::SetWireframe(true);
    Reset(sizeof(PT));
    cRender::FillRectangleTextured(cRect(0, 0, 10, 20), 2, -1, false);
    const auto Calls = m_Stub.Calls;
    const auto Off = std::find(Calls.begin(), Calls.end(), "SetWireframe 0");
    ASSERT_NE(Off, Calls.end());
    // Off, draw and on have to follow each other directly; a draw outside that bracket would come
    // out as lines.
    EXPECT_EQ(*(Off + 1), "DrawIndexed memory");
    EXPECT_EQ(*(Off + 2), "SetWireframe 1");
    EXPECT_TRUE(cRender::s_Wireframe);
    // The flag is static and would carry over into later tests.
    cRender::SetWireframe(false);

    // The current-shader form sets no shader; flip swaps v.
    Reset(sizeof(PT));
    cRender::FillRectangleTexturedCurShader(cRect(0, 0, 4, 4), true);
    EXPECT_TRUE(CallsOf("SetShader").empty());
    ASSERT_EQ(m_Stub.Draws.size(), 1u);
    // The flip turns v into 1 - v and leaves u alone: the top left corner goes from 0, 0 to 0, 1.
    EXPECT_EQ(m_Stub.Draws[0].At<PT>(0).TexCoord, cVec2(0, 1));
    EXPECT_EQ(m_Stub.Draws[0].At<PT>(2).TexCoord, cVec2(1, 0));
}

TEST_F(Shapes, IconCellsAndStates) {
    m_Stub.TextureSizes = {{5, {256, 64}}};
    m_Stub.Stride = sizeof(PT);
    // Cells of 16 in a 256 x 64 texture make 16 columns and 4 rows. Icon 3 is in the first row,
    // with u from 48 / 256 = 0.1875 to 64 / 256 = 0.25. That row takes v from 0.75 to 1, so rows
    // are counted from the v = 1 end.
    cRender::DrawIcon(cRect(10, 20, 26, 36), 5, 3, cRender::IconState::Normal, 0.5f, 16, 16);
    ASSERT_EQ(m_Stub.Draws.size(), 1u);
    const auto &d = m_Stub.Draws[0];
    EXPECT_EQ(d.Shader, "IconUI []");
    const struct {
        cVec3 Pos;
        cVec2 UV;
    } Want[4] = {{cVec3(10, 36, 0), cVec2(0.1875f, 1)},
                 {cVec3(10, 20, 0), cVec2(0.1875f, 0.75f)},
                 {cVec3(26, 20, 0), cVec2(0.25f, 0.75f)},
                 {cVec3(26, 36, 0), cVec2(0.25f, 1)}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(d.At<PT>(i).Pos, Want[i].Pos) << i;
        EXPECT_EQ(d.At<PT>(i).TexCoord, Want[i].UV) << i;
    }
    EXPECT_EQ(d.Consts.at("c_Alpha"), "0.5");

    // State 1 sets the disabled constant and 2 the hot one. Values outside the enum, here 5 and
    // -1, draw like the normal state.
    const struct {
        int State;
        const char *Disabled, *Hot;
    } States[] = {{0, "0", "0"}, {1, "1", "0"}, {2, "0", "1"}, {5, "0", "0"}, {-1, "0", "0"}};
    for (const auto &s : States) {
        Reset(sizeof(PT));
        cRender::DrawIcon(cRect(0, 0, 16, 16), 5, 0, (cRender::IconState::Enum)s.State, 1.0f, 16, 16);
        ASSERT_EQ(m_Stub.Draws.size(), 1u);
        EXPECT_EQ(m_Stub.Draws[0].Consts.at("c_Disabled"), s.Disabled) << "state " << s.State;
        EXPECT_EQ(m_Stub.Draws[0].Consts.at("c_Hot"), s.Hot) << "state " << s.State;
    }
    Reset(sizeof(PT));
    // Cell coordinates are fractions of the texture size, so without a size there is nothing to
    // divide by.
    cRender::DrawIcon(cRect(0, 0, 16, 16), 6, 0, cRender::IconState::Normal, 1.0f, 16, 16);
    EXPECT_TRUE(m_Stub.Draws.empty()) << "a texture of no size";
}

// ---- radial gradients --------------------------------------------------------------------

TEST_F(Shapes, SegmentGradientEndsAndVariants) {
    m_Stub.Stride = sizeof(cVec3);
    // Each call resets the stub first, so CallsOf afterwards sees that one gradient. The draw is
    // returned by value because the next Reset clears the list it came from. The check is EXPECT
    // because a failing ASSERT returns void, which a lambda with a result cannot do; the empty
    // Draw covers that failure.
    auto Segment = [&](cVec2 From, cVec2 To, float R, int Flags) {
        Reset(sizeof(cVec3));
        cRender::FillSegmentRadialGradient(From, To, R, 8.0f, 2.0f, Flags, Red, Green);
        EXPECT_EQ(m_Stub.Draws.size(), 1u);
        return m_Stub.Draws.empty() ? GeometryStub::Draw() : m_Stub.Draws[0];
    };
    // Reversed ends draw the same shape.
    const auto Forward = Segment(cVec2(0, 0), cVec2(10, 10), 3, 0);
    const auto Back = Segment(cVec2(10, 10), cVec2(0, 0), 3, 0);
    EXPECT_EQ(Forward.Bytes, Back.Bytes);
    EXPECT_EQ(Forward.Consts, Back.Consts);
    EXPECT_EQ(Forward.Consts.at("c_SegFrom"), "0,0");
    EXPECT_EQ(Forward.Shader, "RadialGradientUI []");

    // The anti-diagonal keeps its direction, from its left end.
    const auto Anti = Segment(cVec2(10, 0), cVec2(0, 10), 3, 0);
    EXPECT_EQ(Anti.Consts.at("c_SegFrom"), "0,10");
    EXPECT_EQ(Anti.Consts.at("c_SegTo"), "10,0");
    EXPECT_EQ(Segment(cVec2(0, 10), cVec2(10, 0), 3, 0).Bytes, Anti.Bytes);
    // The last Segment call was the one inside the line above. The bounds run from 0 to 10 and the
    // radius is 3, giving -3 to 13. The first clip call is the one checked because a second one
    // restores the old clip.
    EXPECT_EQ(CallsOf("SetClipRect").front(), "SetClipRect -3,-3,13,13") << "the bounds grown by the radius";

    // A single point: the horizontal variant, the end one epsilon to the right.
    const auto Point = Segment(cVec2(5, 5), cVec2(5, 5), 3, 0);
    EXPECT_EQ(Point.Shader, "RadialGradientUI [#define HORIZONTAL\n]");
    EXPECT_EQ(Point.Consts.at("c_SegFrom"), "5,5");
    EXPECT_EQ(Point.Consts.at("c_SegTo"), "5.001,5");
    EXPECT_EQ(Point.Consts.at("c_SegRadius"), "3");
    EXPECT_EQ(Point.Consts.at("c_GradRadius"), "8");
    EXPECT_EQ(Point.Consts.at("c_Power"), "2");
    EXPECT_EQ(Point.Consts.at("c_CenterColor"), "1,0,0,1");
    EXPECT_EQ(Point.Consts.at("c_BoundColor"), "0,1,0,1");

    // Clip rectangles of a vertical segment (variant 1) and a horizontal one (variant 0).
    const struct {
        cVec2 From, To;
        int Flags;
        const char *Clip;
        const char *Why;
    } Clips[] = {
        {cVec2(20, 10), cVec2(20, 30), 0, "SetClipRect 16,6,24,34", "a radius around the segment"},
        {cVec2(20, 10), cVec2(20, 30), 0x002, "SetClipRect 16,10,24,34", "cut at the top end"},
        {cVec2(20, 30), cVec2(20, 10), 0x004, "SetClipRect 16,10,24,34", "flat start: cut at the top end"},
        {cVec2(20, 10), cVec2(20, 30), 0x030, "SetClipRect 16,6,24,30", "cut at the bottom end"},
        {cVec2(10, 5), cVec2(30, 5), 0x006, "SetClipRect 10,1,34,9", "horizontal, cut at the left end"},
        {cVec2(10, 5), cVec2(30, 5), 0x010, "SetClipRect 6,1,30,9", "horizontal, cut at the right end"},
    };
    for (const auto &c : Clips) {
        Segment(c.From, c.To, 4, c.Flags);
        const auto Set = CallsOf("SetClipRect");
        // One call sets the clip and one puts the previous one back.
        ASSERT_EQ(Set.size(), 2u) << c.Why;
        EXPECT_EQ(Set[0], c.Clip) << c.Why;
        EXPECT_EQ(cRender::GetClipRect(), cRect::Empty) << "clipping restored";
    }

    // Flags reach the constants; half shapes keep one side of the quad.
    const auto Half = Segment(cVec2(10, 5), cVec2(30, 5), 4, 0x080 | 0x001 | 0x020);
    EXPECT_EQ(Half.Consts.at("c_CaveFrom"), "1");
    EXPECT_EQ(Half.Consts.at("c_CaveTo"), "0");
    EXPECT_EQ(Half.Consts.at("c_FlatFrom"), "0");
    EXPECT_EQ(Half.Consts.at("c_FlatTo"), "1");
    EXPECT_EQ(Half.Consts.at("c_HalfFlat"), "1");
    EXPECT_EQ(Half.Consts.at("c_HalfFrom"), "6,9") << "q0: the start, down";
    EXPECT_EQ(Half.Consts.at("c_HalfTo"), "34,9");
    EXPECT_EQ(Half.Pos(1), cVec3(6, 5, 0)) << "no offset on the other side";
    // The opposite half: the kept side is now y = 5 - 4 = 1, and vertex 0 takes the place on the
    // line that vertex 1 had before.
    const auto Up = Segment(cVec2(10, 5), cVec2(30, 5), 4, 0x100);
    EXPECT_EQ(Up.Consts.at("c_HalfFrom"), "6,1") << "q1";
    EXPECT_EQ(Up.Consts.at("c_HalfFlat"), "0");
    EXPECT_EQ(Up.Pos(0), cVec3(6, 5, 0));
}

// The gradient narrows the current clip to its own bounds. When the two do not meet, it must
// return before touching the backend or the clip stack.
TEST_F(Shapes, GradientOutsideTheClipDrawsNothing) {
    cRender::SetClipRect(cRect(100, 100, 120, 120));
    // An entry pushed and not popped on the early return would show up as a different depth.
    const int Depth = cRender::s_ClipRectsStack.Count();
    Reset(sizeof(cVec3));
    cRender::FillSegmentRadialGradient(cVec2(0, 0), cVec2(10, 0), 4, 4, 1, 0, Red, Green);
    EXPECT_TRUE(m_Stub.Draws.empty());
    EXPECT_TRUE(CallsOf("SetClipRect").empty());
    EXPECT_EQ(cRender::GetClipRect(), cRect(100, 100, 120, 120));
    EXPECT_EQ(cRender::s_ClipRectsStack.Count(), Depth);
    // One that meets it is clipped to the overlap.
    cRender::FillSegmentRadialGradient(cVec2(90, 110), cVec2(110, 110), 4, 4, 1, 0, Red, Green);
    ASSERT_EQ(m_Stub.Draws.size(), 1u);
    EXPECT_EQ(CallsOf("SetClipRect").front(), "SetClipRect 100,106,114,114");
    EXPECT_EQ(cRender::GetClipRect(), cRect(100, 100, 120, 120));
    // The clip stack is static, so it is emptied again for the tests that follow.
    cRender::SetClipRect(cRect::Empty);
}

TEST_F(Shapes, RectangleGradientForms) {
    Reset(sizeof(cVec3));
    // The rectangle is 100 x 20, so the radius is half the short side, 10. The segment is drawn in
    // by that much at both ends: 30 + 10 = 40 and 130 - 10 = 120, at the middle height of 50.
    cRender::FillSegmentRadialGradient(cRect(30, 40, 130, 60), 0.0f, 1.0f, 0, Red, Green);
    ASSERT_EQ(m_Stub.Draws.size(), 1u);
    const auto &c = m_Stub.Draws[0].Consts;
    EXPECT_EQ(c.at("c_SegFrom"), "40,50");
    EXPECT_EQ(c.at("c_SegTo"), "120,50");
    EXPECT_EQ(c.at("c_SegRadius"), "10");
    EXPECT_EQ(c.at("c_GradRadius"), "10") << "gradient radius 0 becomes the radius";
    // Tall, with a half shape: the radius doubles and the segment runs along an edge.
    Reset(sizeof(cVec3));
    // Half the width would give 10; doubled to 20, the half shape fills the full width from a
    // segment on the edge x = 20. Its ends are again one radius in, at 20 and 80.
    cRender::FillSegmentRadialGradient(cRect(0, 0, 20, 100), 5.0f, 1.0f, 0x040, Red, Green);
    ASSERT_EQ(m_Stub.Draws.size(), 1u);
    EXPECT_EQ(m_Stub.Draws[0].Consts.at("c_SegFrom"), "20,20");
    EXPECT_EQ(m_Stub.Draws[0].Consts.at("c_SegTo"), "20,80");
    EXPECT_EQ(m_Stub.Draws[0].Consts.at("c_SegRadius"), "20");

    // The rim of a rectangle: four bands with the radius as gradient radius, then the inside.
    Reset(sizeof(cVec3));
    cRender::FillRectangleRadialGradient(cRect(0, 0, 40, 30), 6.0f, 0.0f, 1.0f, Red, Green);
    ASSERT_EQ(m_Stub.Draws.size(), 5u);
    // The corner centres lie 6 inside the rectangle, at x 6 and 34 and y 6 and 24. Each band
    // starts at its left or upper centre, so two of them share 6, 6.
    const char *Froms[4] = {"6,24", "6,6", "6,6", "34,6"};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(m_Stub.Draws[i].Consts.at("c_GradRadius"), "6") << i;
        EXPECT_EQ(m_Stub.Draws[i].Consts.at("c_SegFrom"), Froms[i]) << i;
    }
    EXPECT_EQ(m_Stub.Draws[4].Shader, "SolidUI []");

    Reset(sizeof(cVec3));
    // A circle is a segment whose ends coincide, so it gets the same 0.001 shift as a single
    // point.
    cRender::FillCircleRadialGradient(7, 8, 3, 5, 2, Red, Green);
    ASSERT_EQ(m_Stub.Draws.size(), 1u);
    EXPECT_EQ(m_Stub.Draws[0].Consts.at("c_SegTo"), "7.001,8");

    // The concave corner: two passes over the same eight vertices.
    Reset(sizeof(cVec3));
    cRender::DrawCaveCaveCorner(cRect(10, 10, 30, 20), 4.0f, 1.0f, Red, Green);
    ASSERT_EQ(m_Stub.Draws.size(), 2u);
    // The first pass runs horizontally with a concave start and the second runs the other way with
    // a concave end, so each pass shapes one arm of the corner.
    EXPECT_EQ(m_Stub.Draws[0].Shader, "RadialGradientUI [#define HORIZONTAL\n]");
    EXPECT_EQ(m_Stub.Draws[0].Consts.at("c_SegFrom"), "0,20");
    EXPECT_EQ(m_Stub.Draws[0].Consts.at("c_CaveFrom"), "1");
    EXPECT_EQ(m_Stub.Draws[1].Shader, "RadialGradientUI []");
    EXPECT_EQ(m_Stub.Draws[1].Consts.at("c_SegTo"), "10,30");
    EXPECT_EQ(m_Stub.Draws[1].Consts.at("c_CaveTo"), "1");
    EXPECT_EQ(m_Stub.Draws[1].Consts.at("c_CaveFrom"), "0");
    EXPECT_EQ(m_Stub.Draws[1].Pos(7), cVec3(20, 30, 0));
    // No clip is set, so the extent of the corner comes from its vertices alone.
    EXPECT_TRUE(CallsOf("SetClipRect").empty());
}

// ---- the free viewer's centre cross -------------------------------------------------------

TEST_F(Shapes, FreeViewerCrossWhileNavigating) {
    // One viewer serves all rows, so each row sets the mode, the aim flag and the switch before it
    // renders.
    cFreeViewer v;
    v.m_Center = cVec3(1, 2, 3);
    const struct {
        int Mode;
        bool Aim, Enabled;
        size_t Lines;
        const char *Why;
    } Rows[] = {
        {cFreeViewer::ModeTumble, false, true, 3, "a mode is active"},
        {cFreeViewer::ModeWaiting, true, true, 3, "waiting with Alt held"},
        {cFreeViewer::ModeNone, true, true, 0, "no mode and Alt up: the aim flag is cleared"},
        {cFreeViewer::ModeNone, false, true, 0, "idle"},
        {cFreeViewer::ModeTrack, false, false, 0, "the cross is switched off"},
    };
    for (const auto &r : Rows) {
        Reset(sizeof(PC));
        v.m_Mode = r.Mode;
        v.m_AimChanged = r.Aim;
        v.m_CenterCrossEnabled = r.Enabled;
        v.OnRender();
        ASSERT_EQ(m_Stub.Draws.size(), r.Lines) << r.Why;
        // With the cross enabled, rendering lowers the aim flag whether or not the cross was
        // drawn. With it switched off, the flag is not checked.
        EXPECT_FALSE(v.m_AimChanged && r.Enabled) << r.Why;
        const cColor Cross(0.9333334f, 0.8000001f, 0.33333334f, 1.0f);
        for (size_t i = 0; i < m_Stub.Draws.size(); i++) {
            const auto &d = m_Stub.Draws[i];
            cVec3 Axis = cVec3::Zero;
            // Draw i runs along axis i, one unit to each side of the centre; the first goes from
            // 0, 2, 3 to 2, 2, 3.
            Axis[(int)i] = 1.0f;
            EXPECT_EQ(d.At<PC>(0).Pos, v.m_Center - Axis) << r.Why;
            EXPECT_EQ(d.At<PC>(1).Pos, v.m_Center + Axis) << r.Why;
            EXPECT_EQ(d.At<PC>(0).Color, Cross.ToDword());
        }
    }
    // The last row leaves a mode active; this makes the viewer idle before it goes out of scope.
    v.m_Mode = cFreeViewer::ModeNone;
}
