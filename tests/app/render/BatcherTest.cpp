// The primitive batcher on the recording backend: what each function stores in which batch,
// the automatic flushes, and what a flush binds and draws.
#include "app/render/RenderSystem.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "tests/comms/render/RecordingStub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using comms::cRect;
using comms::cRender;
using comms::cVec3;
using PC = comms::cVertex::PositionColored;
using PCT2 = comms::cVertex::PositionColoredTextured2;

namespace {

// Records the topology and count of draws from memory.
class DrawRecorder : public RecordingStub {
public:
    // Ignores the vertex data and logs "DrawArrays memory", the topology number and the vertex
    // count, which the tests look up through Count. In these tests triangles show as 3 and lines
    // as 1.
    void DrawArrays(comms::cTopology::Enum t, const void *, int Count) override {
        Log("DrawArrays memory " + std::to_string(static_cast<int>(t)) + " " + std::to_string(Count));
    }
};

class Batcher : public ::testing::Test {
protected:
    void SetUp() override {
        comms::cLog::Init();
        // The stub must be the instance before Init, which works on the current instance. Calls is
        // cleared last, so a test sees none of the calls made during the setup.
        cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(cRender::Init(nullptr, 0));
        // The height of 100 is the number behind the 2D checks: a y given from the top is stored
        // as 100 - y.
        m_Viewer.m_State.Viewport = cRect(0, 0, 200, 100);
        cRender::SetViewer(&m_Viewer);
        Empty();
        comms::s_RsCustomShader = false;
        m_Stub.Calls.clear();
    }
    void TearDown() override {
        // The batches are globals, so vertices left by one test would reach the next. The instance
        // and the viewer point into this fixture and are dropped before it is destroyed, after
        // Free has run on the stub.
        Empty();
        comms::s_RsCustomShader = false;
        cRender::Free(false);
        cRender::SetInstance(nullptr);
        cRender::s_Viewer = nullptr;
    }
    static void Empty() {
        comms::s_RsLines2D.Clear();
        comms::s_RsLines3D.Clear();
        comms::s_RsPoly2D.Clear();
        comms::s_RsPoly3D.Clear();
    }
    // Counts logged calls that begin with Prefix. A short prefix takes in more: "DrawArrays"
    // counts every draw, and "DrawArrays memory 3 3" would also match a draw of 303 vertices.
    int Count(const std::string &Prefix) const {
        return static_cast<int>(std::count_if(m_Stub.Calls.begin(), m_Stub.Calls.end(), [&](const std::string &c) {
            return c.compare(0, Prefix.size(), Prefix) == 0;
        }));
    }
    DrawRecorder m_Stub;
    comms::cViewer m_Viewer;
};

void ExpectPos(const cVec3 &p, float x, float y, float z) {
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
    EXPECT_FLOAT_EQ(p.z, z);
}

} // namespace

TEST_F(Batcher, ColourBytesAndScreenFlip) {
    // The colour goes in with red in the lowest byte and is stored with red and blue exchanged,
    // while alpha and green stay: 0x80112233 becomes 0x80332211.
    comms::rsLine(3, 0, 5, 30, 0.5f, 0xFF0000FFu, 0x80112233u);
    ASSERT_EQ(comms::s_RsLines2D.Count(), 2);
    const PC &a = comms::s_RsLines2D[0];
    unsigned char b[4];
    // Copying the bytes out checks the order in memory as well as the value: 0xFFFF0000 lies there
    // as 0, 0, 255, 255 on a little-endian machine.
    memcpy(b, &a.Color, 4);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], 255);
    EXPECT_EQ(b[3], 255);
    EXPECT_EQ(a.Color, 0xFFFF0000u);
    EXPECT_EQ(comms::s_RsLines2D[1].Color, 0x80332211u);
    // y = 0 lands on the viewer's height, y = 30 at 70; x and depth unchanged.
    ExpectPos(a.Pos, 3, 100, 0.5f);
    ExpectPos(comms::s_RsLines2D[1].Pos, 5, 70, 0.5f);
    // 3D lines keep their points.
    comms::rsLine(cVec3(1, 2, 3), cVec3(4, 5, 6), 0xFF00FF00u);
    ExpectPos(comms::s_RsLines3D[0].Pos, 1, 2, 3);
    EXPECT_EQ(comms::s_RsLines3D[1].Color, 0xFF00FF00u);
}

TEST_F(Batcher, SquareAroundAPoint) {
    // The side is 5 and the square runs from 8 to 13 on both axes. It starts 2 before the point
    // and ends 3 after it, so an odd size is not centred exactly.
    comms::rsRect(10, 10, 5, 0xFFFFFFFFu);
    ASSERT_EQ(comms::s_RsPoly2D.Count(), 6);
    float l = 1e9f, r = -1e9f, t = 1e9f, bt = -1e9f;
    for (const PCT2 &v : comms::s_RsPoly2D) {
        l = std::min(l, v.Pos.x), r = std::max(r, v.Pos.x);
        // Takes the flip back, so that t and bt are measured from the top like the arguments.
        t = std::min(t, 100 - v.Pos.y), bt = std::max(bt, 100 - v.Pos.y);
        EXPECT_FLOAT_EQ(v.Pos.z, 0);
    }
    EXPECT_FLOAT_EQ(l, 8);
    EXPECT_FLOAT_EQ(t, 8);
    EXPECT_FLOAT_EQ(r, 13);
    EXPECT_FLOAT_EQ(bt, 13);
}

TEST_F(Batcher, The101stTriangleFlushesItsBatchOnly) {
    // One 2D line and one 3D triangle wait in their own batches, to show that the overflow of the
    // 2D triangles leaves them alone.
    comms::rsLine(0, 0, 1, 1, 0, 0xFFFFFFFFu);
    comms::rsPoly(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 0xFFFFFFFFu);
    // 100 triangles make exactly 300 vertices, which is still within the limit.
    for (int i = 0; i < 100; i++) {
        comms::rsPoly2D(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 1, 2, 3);
    }
    EXPECT_EQ(comms::s_RsPoly2D.Count(), 300);
    EXPECT_EQ(Count("DrawArrays"), 0);
    // The triangle is stored first and the batch drawn afterwards, so the draw has 303 vertices
    // with the new one among them, and the batch ends up empty.
    comms::rsPoly2D(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 1, 2, 3);
    EXPECT_EQ(comms::s_RsPoly2D.Count(), 0);
    EXPECT_EQ(comms::s_RsLines2D.Count(), 2);
    EXPECT_EQ(comms::s_RsPoly3D.Count(), 3);
    EXPECT_EQ(Count("DrawArrays memory 3 303"), 1);
    EXPECT_EQ(Count("DrawArrays"), 1);
    // A quad crossing 300 flushes the same way.
    for (int i = 0; i < 50; i++) {
        // 50 quads of two triangles each are 50 * 6 = 300 vertices, again just within the limit;
        // the rectangle after them makes 306.
        comms::rsQuad2D(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), cVec3(1, 1, 0), 1, 2, 3, 4, cRect::Zero);
    }
    EXPECT_EQ(comms::s_RsPoly2D.Count(), 300);
    comms::rsRect(cRect(0, 0, 1, 1), 0, 5u);
    EXPECT_EQ(comms::s_RsPoly2D.Count(), 0);
}

TEST_F(Batcher, ThreeDLinesFlushAlonePast20000Vertices) {
    comms::rsPoly(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 0xFFFFFFFFu);
    comms::rsLine(0, 0, 1, 1, 0, 0xFFFFFFFFu);
    // 10000 lines of two points fill the batch to 20000 without a draw. The next line takes it to
    // 20002, and all of them are drawn at once.
    for (int i = 0; i < 10000; i++) {
        comms::rsLine(cVec3(0, 0, 0), cVec3(1, 1, 1), 7u);
    }
    EXPECT_EQ(comms::s_RsLines3D.Count(), 20000);
    EXPECT_EQ(Count("DrawArrays"), 0);
    comms::rsLine(cVec3(0, 0, 0), cVec3(1, 1, 1), 7u, 8u);
    EXPECT_EQ(comms::s_RsLines3D.Count(), 0);
    EXPECT_EQ(Count("DrawArrays memory 1 20002"), 1);
    EXPECT_EQ(comms::s_RsPoly3D.Count(), 3);
    EXPECT_EQ(comms::s_RsLines2D.Count(), 2);
    // The 3D triangles and 2D lines have no limit.
    for (int i = 0; i < 20000; i++) {
        comms::rsLine(0, 0, 1, 1, 0, 1u);
        comms::rsPoly(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 1u);
    }
    // The line stored earlier plus 20000 more: 2 + 40000 vertices. Likewise the triangles: 3 +
    // 60000.
    EXPECT_EQ(comms::s_RsLines2D.Count(), 40002);
    EXPECT_EQ(comms::s_RsPoly3D.Count(), 60003);
}

TEST_F(Batcher, FlushBindsAndDrawsOnlyBatchesWithVertices) {
    // All batches are empty here, yet the first flush still looks up the shaders and the texture.
    // The second flush finds them made and must not call the backend at all.
    comms::rsFlush(true, true, true, true);
    // The first flush made the shared objects: four shaders, the default texture.
    EXPECT_EQ(Count("GetShaderID LinesPointsUI"), 1);
    EXPECT_EQ(Count("GetShaderID Colored"), 1);
    EXPECT_EQ(Count("GetShaderID RenderSystem"), 2);
    EXPECT_EQ(Count("GetTextureID Levels/Uv/Uv_d"), 1);
    EXPECT_EQ(Count("DrawArrays"), 0);
    m_Stub.Calls.clear();
    comms::rsFlush(true, true, true, true);
    EXPECT_TRUE(m_Stub.Calls.empty());

    // Only the named batches are drawn; the others keep their vertices.
    comms::rsLine(0, 0, 1, 1, 0, 1u);
    comms::rsLine(cVec3(0, 0, 0), cVec3(1, 1, 1), 1u);
    comms::rsPoly2D(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 1, 2, 3);
    comms::rsPoly(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 1u);
    // The second and fourth flags select the 3D triangles and the 3D lines; the first and third
    // belong to the 2D batches, which the next flush draws.
    comms::rsFlush(false, true, false, true);
    EXPECT_EQ(Count("DrawArrays memory 3 3"), 1);
    EXPECT_EQ(Count("DrawArrays memory 1 2"), 1);
    // Two batches were drawn but only one texture was bound.
    EXPECT_EQ(Count("SetTexture"), 1);
    EXPECT_EQ(comms::s_RsPoly2D.Count(), 3);
    EXPECT_EQ(comms::s_RsLines2D.Count(), 2);
    m_Stub.Calls.clear();
    comms::rsFlush(true, false, true, false);
    EXPECT_EQ(Count("DrawArrays"), 2);
    EXPECT_EQ(Count("SetTexture 0 7"), 1) << "the default texture on s_Sampler0";
    // One shader for each of the two batches drawn.
    EXPECT_EQ(Count("SetShader"), 2);
}

TEST_F(Batcher, CustomShaderKeepsTheCallersShaderAndTextures) {
    comms::rsFlush(true, true, true, true);
    // -1 leaves the flag as it finds it: still false here, still true after 42 was set. Only
    // rsRestoreShader turns it off again.
    comms::rsSetShader(-1);
    EXPECT_FALSE(comms::s_RsCustomShader);
    comms::rsSetShader(42);
    EXPECT_TRUE(comms::s_RsCustomShader);
    comms::rsSetShader(-1);
    EXPECT_TRUE(comms::s_RsCustomShader) << "-1 keeps the flag";
    m_Stub.Calls.clear();
    comms::rsPoly2D(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 1, 2, 3);
    comms::rsPoly(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 1u);
    comms::rsLine(0, 0, 1, 1, 0, 1u);
    comms::rsLine(cVec3(0, 0, 0), cVec3(1, 1, 1), 1u);
    comms::rsFlush(true, true, true, true);
    // All four batches are drawn, but the flush itself sets neither a shader nor a texture, so
    // those chosen by the caller stay bound.
    EXPECT_EQ(Count("DrawArrays"), 4);
    EXPECT_EQ(Count("SetTexture"), 0);
    EXPECT_EQ(Count("SetShader"), 0);
    comms::rsRestoreShader();
    EXPECT_FALSE(comms::s_RsCustomShader);
    m_Stub.Calls.clear();
    // The function takes the texture first and the sampler second, the reverse of the logged
    // order.
    comms::rsSetTexture(9, 1);
    EXPECT_EQ(Count("SetTexture 1 9"), 1) << "sampler first, then texture";
}

TEST_F(Batcher, QuadCornerTables) {
    // Each number of uv2 is the matching one of uv plus 0.4, so the loop can derive the second set
    // from the first.
    const cRect uv(0.1f, 0.2f, 0.3f, 0.4f), uv2(0.5f, 0.6f, 0.7f, 0.8f);
    const cVec3 p[4] = {cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), cVec3(1, 1, 0)};
    comms::rsQuad(p[0], p[1], p[2], p[3], uv, uv2, 1, 2, 3, 4);
    comms::rsQuad2D(p[0], p[1], p[2], p[3], 1, 2, 3, 4, uv, uv2);
    ASSERT_EQ(comms::s_RsPoly3D.Count(), 6);
    ASSERT_EQ(comms::s_RsPoly2D.Count(), 6);
    // The two triangles are p0, p2, p3 and p0, p3, p1, which share the edge from p0 to p3.
    const int Order[6] = {0, 2, 3, 0, 3, 1};
    // The two quads differ in v only. In the 3D quad p0 and p1 take the rectangle's bottom, 0.4;
    // in the 2D quad they take its top, 0.2.
    struct Corner {
        float u, v3, v2; // u; v of the 3D quad; v of the 2D quad
    } Corners[4] = {{0.1f, 0.4f, 0.2f}, {0.3f, 0.4f, 0.2f}, {0.1f, 0.2f, 0.4f}, {0.3f, 0.2f, 0.4f}};
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        const int k = Order[i];
        const PCT2 &a = comms::s_RsPoly3D[i], &b = comms::s_RsPoly2D[i];
        ExpectPos(a.Pos, p[k].x, p[k].y, 0);
        // The colours 1 to 4 sit in the lowest byte and move up 16 bits, so corner 2 with colour 3
        // is stored as 0x30000.
        EXPECT_EQ(a.Color, static_cast<uint32_t>(k + 1) << 16) << "red and blue exchanged";
        EXPECT_FLOAT_EQ(a.TexCoord0.x, Corners[k].u);
        EXPECT_FLOAT_EQ(a.TexCoord0.y, Corners[k].v3);
        EXPECT_FLOAT_EQ(a.TexCoord1.x, Corners[k].u + 0.4f);
        EXPECT_FLOAT_EQ(a.TexCoord1.y, Corners[k].v3 + 0.4f);
        EXPECT_FLOAT_EQ(b.TexCoord0.x, Corners[k].u);
        EXPECT_FLOAT_EQ(b.TexCoord0.y, Corners[k].v2);
        EXPECT_FLOAT_EQ(b.TexCoord1.y, Corners[k].v2 + 0.4f);
        EXPECT_FLOAT_EQ(b.Pos.y, 100 - p[k].y);
    }
    // rsRect: (left, top) is p0 and takes (left, top) of the rectangle.
    Empty();
    comms::rsRect(cRect(10, 20, 30, 40), uv, 0.25f, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(comms::s_RsPoly2D[0].Pos.x, 10);
    EXPECT_FLOAT_EQ(comms::s_RsPoly2D[0].Pos.y, 80);
    EXPECT_FLOAT_EQ(comms::s_RsPoly2D[0].TexCoord0.y, 0.2f);
    EXPECT_FLOAT_EQ(comms::s_RsPoly2D[5].Pos.x, 30) << "p1, (right, top)";
    // With a single rectangle the second set repeats the first, so p1 has the right edge, 0.3,
    // here too.
    EXPECT_FLOAT_EQ(comms::s_RsPoly2D[5].TexCoord1.x, 0.3f);
    EXPECT_FLOAT_EQ(comms::s_RsPoly2D[5].Pos.z, 0.25f);
}

TEST_F(Batcher, TriangleTextureSets) {
    // The first six numbers are the u, v pairs of the first set, the last six those of the second.
    // Vertex 1 therefore gets (3, 4) and (9, 10).
    const float uv12[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    comms::rsPoly(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), uv12, 1, 2, 3);
    EXPECT_FLOAT_EQ(comms::s_RsPoly3D[1].TexCoord0.x, 3);
    EXPECT_FLOAT_EQ(comms::s_RsPoly3D[1].TexCoord1.y, 10);
    comms::rsPoly2DUV(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 1, 2, 3, 1, 2, 3, 4, 5, 6);
    EXPECT_FLOAT_EQ(comms::s_RsPoly2D[2].TexCoord0.y, 6);
    EXPECT_FLOAT_EQ(comms::s_RsPoly2D[2].TexCoord1.y, 6) << "both sets equal";
    comms::rsPoly(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 1, 2, 3, 4, 5, 6, 1u, 2u, 3u);
    // This is the second triangle in the batch, so index 5 is its third vertex.
    EXPECT_FLOAT_EQ(comms::s_RsPoly3D[5].TexCoord0.y, 6);
    EXPECT_FLOAT_EQ(comms::s_RsPoly3D[5].TexCoord1.y, 0) << "second set zero";
}

TEST_F(Batcher, ApplicationFormsFlipVAndConvertRct) {
    ::rsPoly(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 0.1f, 0.25f, 0.2f, 0.0f, 0.3f, 1.0f, 1u, 2u, 3u);
    // The application form stores 1 - v: 0.25 becomes 0.75, and 0 and 1 change places in the two
    // lines below.
    EXPECT_FLOAT_EQ(comms::s_RsPoly3D[0].TexCoord0.y, 0.75f);
    EXPECT_FLOAT_EQ(comms::s_RsPoly3D[1].TexCoord0.y, 1.0f);
    EXPECT_FLOAT_EQ(comms::s_RsPoly3D[2].TexCoord0.y, 0.0f);
    EXPECT_FLOAT_EQ(comms::s_RsPoly3D[0].TexCoord0.x, 0.1f) << "u unchanged";
    const float uv12[12] = {0, 0.25f, 0, 0.5f, 0, 1, 0, 0.125f, 0, 0, 0, 0.75f};
    ::rsPoly(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), uv12, 1u, 2u, 3u);
    // The second set is flipped too. Vertex 0 takes its v from uv12[7], 0.125, and vertex 2 from
    // uv12[11], 0.75.
    EXPECT_FLOAT_EQ(comms::s_RsPoly3D[3].TexCoord1.y, 0.875f);
    EXPECT_FLOAT_EQ(comms::s_RsPoly3D[5].TexCoord1.y, 0.25f);
    ::rsPoly2DUV(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 1u, 2u, 3u, 0, 0.25f, 0, 0.5f, 0, 0);
    EXPECT_FLOAT_EQ(comms::s_RsPoly2D[0].TexCoord0.y, 0.75f);
    EXPECT_FLOAT_EQ(comms::s_RsPoly2D[2].TexCoord1.y, 1.0f);

    Empty();
    ::rsRect(Rct{10, 20, 30, 40}, Rct{0.5f, 0.25f, 0.25f, 0.5f}, 0, 1u);
    // (x, y, w, h) -> (x, y, x + w, y + h); p0 = (left, top) = (10, 20) -> screen y 80.
    ExpectPos(comms::s_RsPoly2D[0].Pos, 10, 80, 0);
    // Index 2 is p3, the right bottom corner: x = 10 + 30 = 40 and y = 20 + 40 = 60, which lands
    // on screen y 40.
    ExpectPos(comms::s_RsPoly2D[2].Pos, 40, 40, 0);
    EXPECT_FLOAT_EQ(comms::s_RsPoly2D[2].TexCoord0.x, 0.75f);
    // Unlike the triangles above, the rectangle's v is converted but not flipped: 0.25 + 0.5 =
    // 0.75.
    EXPECT_FLOAT_EQ(comms::s_RsPoly2D[2].TexCoord0.y, 0.75f);
    Empty();
    ::rsQuad2D(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), cVec3(1, 1, 0), 1, 2, 3, 4, Rct{0, 0, 1, 1},
               Rct{0.5f, 0.5f, 0.5f, 0.25f});
    EXPECT_FLOAT_EQ(comms::s_RsPoly2D[2].TexCoord1.x, 1.0f);
    EXPECT_FLOAT_EQ(comms::s_RsPoly2D[2].TexCoord1.y, 0.75f);
}

TEST_F(Batcher, OutlinesOfBothForms) {
    // Engine form: L, T, R, B = 10, 20, 40, 60 with H = 100: Y0 = 80, Y1 = 40.
    comms::rsFrame(cRect(10, 20, 40, 60), 0.5f, 0xFF0000FFu);
    // The points come in pairs: left, bottom, right and top edge. The right edge is drawn at R - 1
    // = 39 and the top at Y0 - 1 = 79, so the outline stays inside the rectangle. The bottom edge
    // starts at 11, one past the left edge.
    const float Engine[8][2] = {{10, 40}, {10, 79}, {11, 40}, {39, 40}, {39, 40}, {39, 80}, {10, 79}, {39, 79}};
    ASSERT_EQ(comms::s_RsLines2D.Count(), 8);
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        ExpectPos(comms::s_RsLines2D[i].Pos, Engine[i][0], Engine[i][1], 0.5f);
        EXPECT_EQ(comms::s_RsLines2D[i].Color, 0xFFFF0000u);
    }
    // Application form: through pixel centres, depth 0 whatever z says.
    Empty();
    ::rsFrame(Rct{10, 20, 30, 40}, 0.7f, 1u);
    // A closed loop in which each edge starts where the last one ended. Right and bottom are 10 +
    // 30 and 20 + 40, less half a pixel: 39.5 and 59.5. The values are measured from the top, and
    // the check flips them.
    const float App[8][2] = {{10.5f, 20.5f}, {39.5f, 20.5f}, {39.5f, 20.5f}, {39.5f, 59.5f},
                             {39.5f, 59.5f}, {10.5f, 59.5f}, {10.5f, 59.5f}, {10.5f, 20.5f}};
    ASSERT_EQ(comms::s_RsLines2D.Count(), 8);
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        ExpectPos(comms::s_RsLines2D[i].Pos, App[i][0], 100 - App[i][1], 0);
    }
}

TEST_F(Batcher, DepthSwitchAndFlushText) {
    comms::rsEnableZ(true);
    // A depth state of -1 means that depth is switched off.
    EXPECT_NE(cRender::GetDepthState(), -1);
    comms::rsEnableZ(false);
    EXPECT_EQ(cRender::GetDepthState(), -1);
    comms::rsLine(0, 0, 1, 1, 0, 1u);
    comms::rsLine(cVec3(0, 0, 0), cVec3(1, 1, 1), 1u);
    comms::rsPoly2D(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 1, 2, 3);
    comms::rsPoly(cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), 1u);
    // One call without arguments empties all four batches, with one draw for each.
    FlushText();
    EXPECT_EQ(comms::s_RsLines2D.Count() + comms::s_RsLines3D.Count() + comms::s_RsPoly2D.Count() +
                  comms::s_RsPoly3D.Count(),
              0);
    EXPECT_EQ(Count("DrawArrays"), 4);
}

// A one-colour rectangle (every glyph) writes its six vertices itself: they must be the bytes
// the four-colour form stores through the quad, batch flushes included, for odd numbers too
// (negative zero, fractions, rounding, infinities and NaN).
TEST_F(Batcher, OneColourRectStoresWhatTheQuadStores) {
    const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    // Past 2^24 a float no longer holds every whole number: 16777217 becomes 16777216 and 16777219
    // becomes 16777220. Both forms have to round such values alike.
    const cRect Rects[] = {{10, 20, 30, 40},     {0.1f, 0.7f, 3.3f, 9.9f}, {-0.0f, -0.0f, 0.0f, -0.0f},
                           {-5, 250, 1e7f, 99},  {NaN, 1, 2, Inf},         {16777217.0f, -3, 16777219.0f, 0.3f}};
    const cRect UVs[] = {{0.1f, 0.2f, 0.3f, 0.4f}, {-0.0f, 1, NaN, 0.5f}, {0.00049f, 0.99951f, 0.0123f, 1e-30f}};
    const float Zs[] = {0, 0.25f, -0.0f};
    const uint32_t Colours[] = {0x12345678u, 0xFF00FF00u, 0x80FF0001u};
    // The forms are compared as bytes, because as floats NaN differs from itself and negative zero
    // equals zero.
    const auto Bytes = [] {
        const auto *p = reinterpret_cast<const unsigned char *>(comms::s_RsPoly2D.ToPtr());
        return std::vector<unsigned char>(p, p + comms::s_RsPoly2D.Count() * sizeof(PCT2));
    };
    comms::rsFlush(); // the batcher's own ids are looked up at the first flush: not in either form's calls
    for (int Round = 0; Round < 2; Round++) {
        std::vector<unsigned char> Stored[2];
        std::vector<std::string> Calls[2];
        for (int Form = 0; Form < 2; Form++) {
            Empty();
            m_Stub.Calls.clear();
            // The second round grows the batch past its flush limit on the way.
            for (int i = 0; i < (Round == 0 ? 1 : 60); i++) {
                for (const cRect &r : Rects) {
                    for (const cRect &uv : UVs) {
                        const float z = Zs[i % 3];
                        // The position of uv in UVs is added to i, so that the colour changes
                        // between neighbouring rectangles as well as between passes.
                        const uint32_t c = Colours[(i + int(&uv - UVs)) % 3];
                        if (Form == 0) {
                            comms::rsRect(r, uv, z, c, c, c, c);
                        } else {
                            comms::rsRect(r, uv, z, c);
                        }
                    }
                }
            }
            Stored[Form] = Bytes();
            // The calls are compared too, so both forms must flush at the same moments and with
            // the same counts.
            Calls[Form] = m_Stub.Calls;
        }
        SCOPED_TRACE(Round);
        EXPECT_EQ(Stored[0], Stored[1]);
        EXPECT_EQ(Calls[0], Calls[1]);
        // 50 rectangles are 300 vertices and stay, while the 51st makes 306 and flushes. 1080 / 51
        // gives 21 flushes, with 9 rectangles left in the batch for the byte comparison.
        EXPECT_EQ(Count("DrawArrays"), Round == 0 ? 0 : 18 * 60 / 51) << "a flush past 300 vertices";
    }
}
