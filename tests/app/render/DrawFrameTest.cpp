// Skinned frames on the recording backend: the quads each piece becomes, the special codes,
// the fill table, and the clip rule.
#include "app/render/DrawFrame.h"
#include "app/render/RenderSystem.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "tests/comms/render/RecordingStub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using comms::cRect;
using comms::cRender;
using PC = comms::cVertex::PositionColored;
using PCT2 = comms::cVertex::PositionColoredTextured2;

namespace {

// Height of the test viewport. The batch stores y downward from the viewer's top, so ViewerH - y
// turns a vertex back into the application's upward y.
constexpr float ViewerH = 100;

// Keeps the vertices of every draw from memory: triangles as PCT2, lines as PC.
class FrameRecorder : public RecordingStub {
public:
    std::vector<PCT2> Triangles;
    std::vector<PC> Lines;
    // The topology decides how the untyped pointer is read, so triangle lists must arrive as PCT2
    // and line lists as PC. Other topologies are logged without their vertices.
    void DrawArrays(comms::cTopology::Enum t, const void *v, int Count) override {
        Log("DrawArrays memory");
        if (t == comms::cTopology::TriangleList) {
            const auto *p = static_cast<const PCT2 *>(v);
            Triangles.insert(Triangles.end(), p, p + Count);
        } else if (t == comms::cTopology::LineList) {
            const auto *p = static_cast<const PC *>(v);
            Lines.insert(Lines.end(), p, p + Count);
        }
    }
};

// One drawn piece in application coordinates with its frame texture rectangle.
struct Quad {
    float x, y, w, h;
    float u, v, uw, vh;
};

// Installs the stub as the renderer for one test. The stub and the viewer are members, so the
// global pointers to them have to be cleared before the fixture goes away.
class Frames : public ::testing::Test {
protected:
    void SetUp() override {
        comms::cLog::Init();
        cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(cRender::Init(nullptr, 0));
        m_Viewer.m_State.Viewport = cRect(0, 0, 300, ViewerH);
        cRender::SetViewer(&m_Viewer);
        m_Stub.TextureSizes[7] = {64, 64};
        m_Stub.Calls.clear();
    }
    void TearDown() override {
        // Pending geometry has to go out while the stub is still the instance, so the flush comes
        // before Free.
        comms::rsFlush();
        comms::rsRestoreShader();
        // The hook is static: without this reset, the replacement made by
        // GreyFillDarkensWithoutTheGradient would carry over into later tests.
        Frame_Services::ControlsWithGradient = [] { return false; };
        cRender::Free(false);
        cRender::SetInstance(nullptr);
        cRender::s_Viewer = nullptr;
    }
    std::vector<Quad> Quads() const {
        std::vector<Quad> q;
        for (size_t i = 0; i + 6 <= m_Stub.Triangles.size(); i += 6) {
            // Six vertices make one quad. Vertex 0 is the origin corner, vertex 1 gives the far y
            // and vertex 5 the far x, which is enough for the size and both texture spans. A
            // different vertex order in the batch would need different indices here.
            const PCT2 &p0 = m_Stub.Triangles[i], &p2 = m_Stub.Triangles[i + 1], &p1 = m_Stub.Triangles[i + 5];
            q.push_back({p0.Pos.x, ViewerH - p0.Pos.y, p1.Pos.x - p0.Pos.x, (ViewerH - p2.Pos.y) - (ViewerH - p0.Pos.y),
                         p0.TexCoord0.x, p0.TexCoord0.y, p1.TexCoord0.x - p0.TexCoord0.x,
                         p2.TexCoord0.y - p0.TexCoord0.y});
        }
        return q;
    }
    int Count(const std::string &Part) const {
        return static_cast<int>(std::count_if(m_Stub.Calls.begin(), m_Stub.Calls.end(),
                                              [&](const std::string &c) { return c.find(Part) != std::string::npos; }));
    }
    FrameRecorder m_Stub;
    comms::cViewer m_Viewer;
};

const Rct Whole = {0, 0, 1, 1};

} // namespace

TEST_F(Frames, CornerAnchorsOfAButton) {
    DrawFrame({10, 20, 100, 40}, -1, Whole, 0xFFFFFFFFu, -1, 1, 1);
    EXPECT_EQ(Count("GetTextureID textures/light/stdbutton.tga"), 1);
    EXPECT_EQ(Count("GetShaderID hud2t"), 1);
    // Corner pieces: 16 texels, anchor 8 texels in; each found by its texture corner.
    struct Row {
        float u, v;  // the piece's texture origin
        float ax, ay; // where its anchor texel lands
    } Rows[] = {{0, 0, 10, 20}, {0.75f, 0, 109, 20}, {0, 0.75f, 10, 59}, {0.75f, 0.75f, 109, 59}};
    const auto q = Quads();
    for (const Row &r : Rows) {
        SCOPED_TRACE(std::to_string(r.ax) + "," + std::to_string(r.ay));
        const auto it = std::find_if(q.begin(), q.end(), [&](const Quad &k) {
            return std::fabs(k.u - r.u) < 1e-6f && std::fabs(k.v - r.v) < 1e-6f && std::fabs(k.uw - 0.25f) < 1e-6f &&
                   std::fabs(k.vh - 0.25f) < 1e-6f;
        });
        ASSERT_NE(it, q.end());
        EXPECT_FLOAT_EQ(it->x + 8, r.ax);
        EXPECT_FLOAT_EQ(it->y + 8, r.ay);
        EXPECT_FLOAT_EQ(it->w, 16);
    }
    // The edges and the middle fill the inside: every pixel of the button is covered once.
    std::vector<int> Cover(300 * 100, 0);
    // Counts how often each pixel is painted, with half-open ranges so that neighbours sharing a
    // border do not both claim it. Along the bottom the left corner ends at 18 and the right one
    // starts at 109 - 8 = 101, which leaves 18 to 101 to the edge. A gap would show as 0, an
    // overlap as 2.
    for (const Quad &k : q) {
        for (int y = (int)k.y; y < (int)(k.y + k.h); y++) {
            for (int x = (int)k.x; x < (int)(k.x + k.w); x++) {
                Cover[y * 300 + x]++;
            }
        }
    }
    for (int y = 20; y < 60; y++) {
        for (int x = 10; x < 110; x++) {
            ASSERT_EQ(Cover[y * 300 + x], 1) << x << "," << y;
        }
    }
    EXPECT_EQ(Count("SetTexture 0 7") + Count("SetTexture 1 7"), 2) << "frame on stage 0, fill on stage 1";
    EXPECT_FALSE(comms::s_RsCustomShader) << "restored after the draw";
}

// The anchors are 10 and 19 across, so uncut corners would cover 2 to 18 and 11 to 27 and overlap.
// Halfway between the anchors is 14.5 and the cut falls at 14, leaving 2 to 14 and 14 to 27.
TEST_F(Frames, SmallFrameCornersMeetWithoutOverlap) {
    DrawFrame({10, 20, 10, 10}, -1, Whole, 0xFFFFFFFFu, -1, 1, 1);
    const auto q = Quads();
    ASSERT_EQ(q.size(), 4u) << "four corners, no edge, no middle";
    // Cut at the middle column 14 and middle row 24.
    for (const Quad &k : q) {
        const bool Left = k.x < 14, Bottom = k.y < 24;
        EXPECT_FLOAT_EQ(Left ? k.x + k.w : k.x, 14);
        EXPECT_FLOAT_EQ(Bottom ? k.y + k.h : k.y, 24);
    }
}

TEST_F(Frames, SpecialCodes) {
    DrawFrame({10, 10, 50, 20}, -258, Whole, 0xFF102030u, -1, 1, 1);
    const auto q = Quads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_FLOAT_EQ(q[0].x, 9);
    EXPECT_FLOAT_EQ(q[0].y, 9);
    EXPECT_FLOAT_EQ(q[0].w, 50);
    EXPECT_FLOAT_EQ(q[0].h, 21);
    // Red and blue change places: the colour goes in as 0xAARRGGBB, while the vertex holds its
    // bytes in the order red, green, blue, alpha.
    EXPECT_EQ(m_Stub.Triangles[0].Color, 0xFF302010u);
    ASSERT_EQ(m_Stub.Lines.size(), 8u);
    EXPECT_EQ(m_Stub.Lines[0].Color, 0xFF404040u) << "the edit-area border option";
    EXPECT_FLOAT_EQ(m_Stub.Lines[0].Pos.x, 9.5f);

    m_Stub.Calls.clear();
    m_Stub.Triangles.clear();
    m_Stub.Lines.clear();
    // Codes outside the handled -256 to -258, then a negative width and one above 10000, must be
    // dropped before anything reaches the backend, even a texture lookup.
    for (int Code : {-300, -259}) {
        DrawFrame({10, 10, 50, 20}, Code, Whole, 0xFFFFFFFFu, -1, 1, 1);
    }
    DrawFrame({10, 10, -1, 20}, -1, Whole, 0xFFFFFFFFu, -1, 1, 1);
    DrawFrame({10, 10, 10001, 20}, -1, Whole, 0xFFFFFFFFu, -1, 1, 1);
    EXPECT_TRUE(m_Stub.Calls.empty());

    // Separators: dark line, then the light one beside it.
    DrawFrame({10, 10, 50, 20}, -256, Whole, 0xFF808080u, -1, 1, 1);
    ASSERT_EQ(m_Stub.Lines.size(), 4u);
    EXPECT_FLOAT_EQ(m_Stub.Lines[0].Pos.x, 35);
    EXPECT_FLOAT_EQ(m_Stub.Lines[2].Pos.x, 36) << "vertical: shifted along x";
    // Grey 128 becomes 60 at alpha 0x77 for the dark line and an opaque 170 for the light one. The
    // dark line stands in the middle of the box, at 10 + 50 / 2 = 35.
    EXPECT_EQ(m_Stub.Lines[0].Color, 0x773C3C3Cu);
    EXPECT_EQ(m_Stub.Lines[2].Color, 0xFFAAAAAAu);
    m_Stub.Lines.clear();
    DrawFrame({10, 10, 50, 20}, -257, Whole, 0xFF808080u, -1, 1, 1);
    ASSERT_EQ(m_Stub.Lines.size(), 4u);
    EXPECT_FLOAT_EQ(ViewerH - m_Stub.Lines[0].Pos.y, 20);
    EXPECT_FLOAT_EQ(ViewerH - m_Stub.Lines[2].Pos.y, 21) << "horizontal: shifted along y";
}

TEST_F(Frames, GreyFillDarkensWithoutTheGradient) {
    DrawFrame({10, 20, 40, 40}, -1, Whole, 0xFF808080u, -3, 1, 1);
    ASSERT_FALSE(m_Stub.Triangles.empty());
    EXPECT_EQ(m_Stub.Triangles[0].Color, 0xFF7D7D7Du);
    EXPECT_GE(Count("grey3.dds"), 1);
    EXPECT_EQ(Count("grad2.dds"), 0);
    // The call log is not cleared here, so the grad2.dds count below spans both draws and shows
    // that the second one fetched it.
    m_Stub.Triangles.clear();
    Frame_Services::ControlsWithGradient = [] { return true; };
    DrawFrame({10, 20, 40, 40}, -1, Whole, 0xFF808080u, -3, 1, 1);
    EXPECT_EQ(m_Stub.Triangles[0].Color, 0xFF808080u);
    EXPECT_EQ(Count("grad2.dds"), 1);
}

// TexCoord1 follows the position in the frame, not in the piece, so the pieces share one
// continuous fill. The corner vertex at (18, 28) gets 8 / 100 = 0.08 and 8 / 40 = 0.2. Vertices
// that spill outside the button are skipped.
TEST_F(Frames, FillCoordinatesRunOverTheWholeFrame) {
    DrawFrame({10, 20, 100, 40}, -1, Whole, 0xFFFFFFFFu, -1, 1, 1);
    for (const PCT2 &v : m_Stub.Triangles) {
        const float x = v.Pos.x, y = ViewerH - v.Pos.y;
        if (x >= 10 && x <= 110 && y >= 20 && y <= 60) {
            EXPECT_NEAR(v.TexCoord1.x, (x - 10) / 100, 1e-5f);
            EXPECT_NEAR(v.TexCoord1.y, (y - 20) / 40, 1e-5f);
        }
    }
}

// The rectangle is floored to whole pixels first: each field must be std::floor's, bit for bit
// (-0 and tiny negatives included), as the fill origin TexFrame::Base shows.
TEST_F(Frames, RectangleFloorsAsStdFloor) {
    // Truncating toward zero would differ from floor on negatives: -0.5 must give -1 and
    // -2.0000002 must give -3. The y field takes -p, so each value is tried with both signs.
    const float Positions[] = {0.0f, -0.0f, 1e-30f, -1e-30f, -0.5f, -1.0f, -1.5f, 0.5f, 2.9999998f, -2.0000002f,
                               123456.5f, -999999.5f, 999999.94f, 8388607.0f / 16};
    // Widths stay within 0 to 10000, and so do the heights made as 10000 - q, because sizes beyond
    // that range draw nothing.
    const float Sizes[] = {0.0f, -0.0f, 1e-30f, 0.5f, 0.99999994f, 7.0f, 9999.999f, 10000.0f};
    for (const float p : Positions) {
        for (const float q : Sizes) {
            const Rct r = {p, -p, q, 10000.0f - q};
            DrawFrame(r, 7, Whole, 0xFFFFFFFFu, 7, 1, 1);
            const Rct Expected = {std::floor(r.x), std::floor(r.y), std::floor(r.w), std::floor(r.h)};
            // Bytes are compared because == would accept 0 where std::floor gives -0.
            EXPECT_EQ(std::memcmp(&TexFrame::Base, &Expected, sizeof Expected), 0)
                << p << " " << q << ": " << TexFrame::Base.x << " " << TexFrame::Base.y << " " << TexFrame::Base.w
                << " " << TexFrame::Base.h;
        }
    }
}

TEST(RctClip, TruncatedEdges) {
    struct Row {
        const char *Why;
        Rct T, O, Expected;
        // The value Clip must return: whether some of the rectangle is left, not a side.
        bool Left;
    } Rows[] = {
        {"a fractional left edge stays", {0, 0, 5, 5}, {0.7f, 0, 10, 10}, {0.7f, 0, 4.3f, 5}, true},
        {"wholly inside", {0, 0, 50, 50}, {10, 10, 5, 5}, {10, 10, 5, 5}, true},
        {"moved to the clip's left", {10, 10, 20, 20}, {0, 15, 15, 5}, {10, 15, 5, 5}, true},
        {"wholly right of it", {0, 0, 5, 5}, {8, 0, 4, 4}, {8, 0, 0, 4}, false},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Clip trims its argument in place, hence the copy. In the first row the right edge drops
        // from 10.7 to 5, so the width becomes 5 - 0.7 = 4.3; in the last the width falls to 0
        // while x stays at 8.
        Rct o = r.O;
        EXPECT_EQ(r.T.Clip(o), r.Left);
        EXPECT_FLOAT_EQ(o.x, r.Expected.x);
        EXPECT_FLOAT_EQ(o.y, r.Expected.y);
        EXPECT_FLOAT_EQ(o.w, r.Expected.w);
        EXPECT_FLOAT_EQ(o.h, r.Expected.h);
    }
}

TEST(TexFrameTest, CellsOfASubRectangle) {
    // Positions count in eighths of the rectangle, here cells of 8 by 4 texels. Column 6 starts at
    // 48 and row 2 at 8, 2 columns by 4 rows measure 16 by 16, and the anchor cell (7, 2) lies at
    // (56, 8).
    const TexFrame a({0, 0, 64, 32}, 6, 2, 2, 4, 7, 2);
    EXPECT_EQ(a.X, 48);
    EXPECT_EQ(a.Y, 8);
    EXPECT_EQ(a.Width, 16);
    EXPECT_EQ(a.Height, 16);
    EXPECT_EQ(a.AnchorX, 56);
    EXPECT_EQ(a.AnchorY, 8);
    // The sub-rectangle's offset counts in texels.
    const TexFrame b({64, 32, 64, 64}, 0, 0, 2, 2, 1, 1);
    EXPECT_EQ(b.X, 64);
    EXPECT_EQ(b.Y, 32);
    EXPECT_EQ(b.AnchorX, 72);
}

// Frames of several textures, sub-rectangles, sizes, fills and fill scales, drawn in an order
// that switches between them and comes back: every backend call and vertex byte is pinned to
// what the frames drew before the pieces were kept between calls.
TEST_F(Frames, ManyFramesDrawAsPinned) {
    m_Stub.TextureSizes[8] = {32, 48};
    m_Stub.TextureSizes[9] = {7, 9};
    m_Stub.TextureSizes[10] = {0, 0};
    const int Textures[] = {7, 8, 9, 10, 11, -1};
    const Rct Subs[] = {Whole, {0.5f, 0, 0.5f, 0.5f}, {0.25f, 0.25f, 0.5f, 0.75f}, {0, 0, 0, 0}, {-0.0f, 0, 1, 1}};
    const Rct Boxes[] = {{10, 20, 100, 40}, {3.5f, 7.25f, 18.75f, 20.5f}, {0, 0, 1, 1}, {-30, 5, 60, 3}, {50, 50, 200, 90}};
    const int Fills[] = {-1, -2, -3, -4, 7};
    const float Scales[] = {1, 0, 2.5f};
    // Each byte is xored in and then multiplied, so order counts as well as content. The pinned
    // result depends on this start value and multiplier.
    uint64_t Hash = 1469598103934665603ull;
    const auto Mix = [&Hash](const void *p, size_t n) {
        for (size_t i = 0; i < n; i++) {
            Hash = (Hash ^ static_cast<const unsigned char *>(p)[i]) * 1099511628211ull;
        }
    };
    int Drawn = 0;
    for (int Round = 0; Round < 2; Round++) {
        for (int i = 0; i < 150; i++) {
            // The second round runs backward, so each combination returns after a different
            // neighbour. The unequal divisors shift the inputs against each other: k = 37 draws
            // box 2 with texture 8, sub-rectangle 2, fill -1 and scales 0 and 1.
            const int k = Round == 0 ? i : 149 - i;
            DrawFrame(Boxes[k % 5], Textures[(k / 5) % 6], Subs[(k / 3) % 5], 0xFF000000u | uint32_t(k * 2654435761u >> 8),
                      Fills[(k / 7) % 5], Scales[k % 3], Scales[(k / 2) % 3]);
            comms::rsFlush();
            Drawn++;
        }
    }
    // The text of the log is hashed too, so rewording a message in the stub changes the result
    // just as a different draw would.
    for (const std::string &c : m_Stub.Calls) {
        Mix(c.data(), c.size());
    }
    Mix(m_Stub.Triangles.data(), m_Stub.Triangles.size() * sizeof(PCT2));
    EXPECT_EQ(Drawn, 300);
    // That is 19870 quads of six vertices; a wrong count tells more than a wrong hash.
    EXPECT_EQ(m_Stub.Triangles.size(), 119220u);
    EXPECT_EQ(Hash, 18375159367118371045ull);
}
