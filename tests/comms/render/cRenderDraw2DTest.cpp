// Immediate 2D drawing: pixels of the shipped interface shaders on a real context, and the
// calls the routines make on a recording backend.
#include "comms/core/cVec2.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/comms/render/RecordingStub.h"
#include "tests/support/TestUtil.h"

#include <cstdio>
#include <filesystem>
#include <set>

using namespace comms;

namespace {

// Pixels read back with red in the low byte and alpha in the high one, so opaque red is 0xFF0000FF
// and opaque green is 0xFF00FF00.
constexpr uint32_t Black = 0xFF000000u, RedPx = 0xFF0000FFu, GreenPx = 0xFF00FF00u, WhitePx = 0xFFFFFFFFu;
const cColor Red(1, 0, 0, 1), Green(0, 1, 0, 1), Blue(0, 0, 1, 1), White(1, 1, 1, 1);

class Draw2D : public rendertest::GLWindow {
protected:
    // Clears depth along with colour. Tests call it again before a second picture so that nothing
    // of the first one remains.
    void ClearBlack() { cRender::Clear(true, true, cColor(0, 0, 0, 1), 1.0f); }
    // Channel k counts from the low byte: 0 red, 1 green, 2 blue. For 0xFF00FF00 and k = 1 the
    // shift by 8 leaves 255.
    static int Channel(uint32_t Px, int k) { return (int)((Px >> (8 * k)) & 255u); }
};

} // namespace

TEST_F(Draw2D, OutlineCoversItsBorderExactlyOnce) {
    ClearBlack();
    // Additive blending: a pixel drawn twice would come out brighter.
    cRender::SetBlendState(cRender::GetBlendStateID(cBlendFactor::One, cBlendFactor::One, cBlendMode::Add, 15));
    // A quarter of full intensity is about 64 of 255, inside the 40 to 80 range below. Two layers
    // would add up to about 128 and fail it.
    cRender::DrawRectangle(cRect(0, 0, 10, 10), cColor(0.25f, 0.25f, 0.25f, 1.0f));
    const auto p = Read();
    // The corner serves as the reference because two sides meet there. The range check has to come
    // with it, otherwise an outline drawn twice all round would still compare equal.
    const uint32_t Once = AtTop(p, 0, 0);
    EXPECT_GT(Channel(Once, 0), 40);
    EXPECT_LT(Channel(Once, 0), 80);
    // The scan runs two pixels past the rectangle, so a side placed on column or row 10 instead of
    // 9 is caught.
    for (int y = 0; y < 12; y++) {
        for (int x = 0; x < 12; x++) {
            const bool Border = x <= 9 && y <= 9 && (x == 0 || y == 0 || x == 9 || y == 9);
            EXPECT_EQ(AtTop(p, x, y), Border ? Once : Black) << x << ", " << y;
        }
    }
    // The number forms draw the same outline.
    ClearBlack();
    // These forms take a position and a size: x = 20 with width 10 ends at column 29, and y = 5
    // with height 10 ends at row 14. Red added to black is still plain red, so the blend state set
    // above does no harm.
    cRender::DrawRectangle(20, 5, 10, 10, Red);
    cRender::DrawRectangle(40.0f, 5.0f, 10.0f, 10.0f, Red);
    const auto q = Read();
    for (int x0 : {20, 40}) {
        EXPECT_EQ(AtTop(q, x0, 5), RedPx);
        EXPECT_EQ(AtTop(q, x0 + 9, 14), RedPx);
        EXPECT_EQ(AtTop(q, x0 + 10, 14), Black);
        EXPECT_EQ(AtTop(q, x0 + 5, 10), Black);
    }
}

TEST_F(Draw2D, DottedOutlineOfAnOddSquare) {
    ClearBlack();
    cRender::DrawRectangleDot(cRect(0, 0, 5, 5), White);
    const auto p = Read();
    // On each side the dots sit at the odd offsets 1 and 3, which leaves all four corners dark.
    // The pairs are (x, y) with y growing downward.
    const std::set<std::pair<int, int>> Dots = {{1, 4}, {3, 4}, {1, 0}, {3, 0}, {0, 1}, {0, 3}, {4, 1}, {4, 3}};
    for (int y = 0; y < 7; y++) {
        for (int x = 0; x < 7; x++) {
            EXPECT_EQ(AtTop(p, x, y), Dots.count({x, y}) ? WhitePx : Black) << x << ", " << y;
        }
    }
}

TEST_F(Draw2D, LinesAndCircleOutline) {
    ClearBlack();
    cRender::DrawLine(0, 30, 10, 30, Green);
    cRender::DrawLine(0.0f, 32.0f, 10.0f, 32.0f, Red);
    cRender::DrawCircle(cVec2(40, 20), 10.0f, 0.0f, 360.0f, White, 24);
    const auto p = Read();
    EXPECT_EQ(AtTop(p, 0, 30), GreenPx);
    EXPECT_EQ(AtTop(p, 9, 30), GreenPx);
    EXPECT_EQ(AtTop(p, 5, 32), RedPx);
    EXPECT_EQ(AtTop(p, 5, 31), Black);
    EXPECT_EQ(AtTop(p, 40, 20), Black) << "an outline leaves the centre empty";
    int Lit = 0;
    // The rightmost rim point, x = 50, lies on the boundary between columns 49 and 50, so either
    // may be lit. Five rows are searched so the test doesn't depend on how the line is rasterised
    // there.
    for (int y = 18; y <= 22; y++) {
        Lit += AtTop(p, 50, y) == WhitePx || AtTop(p, 49, y) == WhitePx;
    }
    EXPECT_GT(Lit, 0) << "the rim passes through (50, 20)";
}

TEST_F(Draw2D, SolidFillsCoverTheirPixels) {
    ClearBlack();
    // The rectangles are given by their edges, left, top, right, bottom. The inverted one stands
    // in the middle to show that skipping it doesn't end the batch: the single pixel at (20, 2)
    // must still appear.
    const cRect Rects[3] = {cRect(2, 2, 6, 5), cRect(10, 2, 8, 5) /* inverted: skipped */, cRect(20, 2, 21, 3)};
    cRender::FillRectanglesSolid(Rects, 3, Red);
    cRender::FillRectangleSolid(30, 2, 2, 2, Green);
    cRender::FillRectangleSolid(40.0f, 2.0f, 2.0f, 2.0f, Green);
    const auto p = Read();
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            // Left and top edges are included, right and bottom excluded, so (2, 2, 6, 5) fills
            // columns 2 to 5 and rows 2 to 4.
            EXPECT_EQ(AtTop(p, x, y), x >= 2 && x < 6 && y >= 2 && y < 5 ? RedPx : Black) << x << ", " << y;
        }
    }
    // Column 9 would be lit if the inverted rectangle had its left and right edges swapped instead
    // of being skipped.
    EXPECT_EQ(AtTop(p, 9, 3), Black);
    EXPECT_EQ(AtTop(p, 20, 2), RedPx);
    EXPECT_EQ(AtTop(p, 21, 2), Black);
    EXPECT_EQ(AtTop(p, 31, 3), GreenPx);
    EXPECT_EQ(AtTop(p, 32, 3), Black);
    EXPECT_EQ(AtTop(p, 41, 3), GreenPx);
}

TEST_F(Draw2D, GradientCorners) {
    struct Row {
        const char *Why;
        // Held as a plain int so that the last row can pass 7, which none of the named gradients
        // uses; the cast happens at the call.
        int Kind;
        // (Left, Top), (Right, Top), (Left, Bottom), (Right, Bottom): 0 red, 1 blue, 2 mid
        int Corners[4];
    } Rows[] = {
        {"horizontal", cRender::LinearGradient::Horizontal, {0, 1, 0, 1}},
        {"vertical", cRender::LinearGradient::Vertical, {1, 1, 0, 0}},
        {"diagonal up", cRender::LinearGradient::DiagonalUp, {2, 1, 0, 2}},
        {"diagonal down", cRender::LinearGradient::DiagonalDown, {0, 2, 2, 1}},
        {"a kind outside the four draws as horizontal", 7, {0, 1, 0, 1}},
    };
    for (const Row &r : Rows) {
        ClearBlack();
        cRender::FillRectangleLinearGradient(10, 10, 20, 20, Red, Blue, (cRender::LinearGradient::Enum)r.Kind);
        const auto p = Read();
        const std::pair<int, int> At[4] = {{10, 10}, {29, 10}, {10, 29}, {29, 29}};
        for (int c = 0; c < 4; c++) {
            const uint32_t Px = AtTop(p, At[c].first, At[c].second);
            // A corner pixel's centre is half a pixel inside a 20 pixel side, so its colour is 2.5
            // percent, about 6 of 255, away from the end colour. The tolerance of 20 covers that.
            const int WantRed = r.Corners[c] == 0 ? 255 : r.Corners[c] == 1 ? 0 : 128;
            EXPECT_NEAR(Channel(Px, 0), WantRed, 20) << r.Why << " corner " << c;
            EXPECT_NEAR(Channel(Px, 2), 255 - WantRed, 20) << r.Why << " corner " << c;
        }
    }
    // An inverted rectangle is still drawn by the gradient fill.
    ClearBlack();
    // Both end colours are red, so the check is about coverage alone and not about which end of an
    // inverted rectangle gets which colour.
    cRender::FillRectangleLinearGradient(cRect(30, 30, 10, 10), Red, Red, cRender::LinearGradient::Horizontal);
    EXPECT_EQ(AtTop(Read(), 20, 20), RedPx);
}

TEST_F(Draw2D, DiscFromIntAngles) {
    ClearBlack();
    cRender::FillCircleSolid(32, 24, 10, White, 0, 360, 36);
    const auto p = Read();
    EXPECT_EQ(AtTop(p, 32, 24), WhitePx);
    // Eight directions about 7 pixels from the centre catch a missing or misplaced sector. The
    // dark points below are roughly 12 pixels out, so the exact edge of the 36-sided shape is left
    // untested.
    for (const auto &[x, y] : std::vector<std::pair<int, int>>{{39, 24}, {25, 24}, {32, 17}, {32, 31}, {37, 19},
                                                              {27, 19}, {27, 29}, {37, 29}}) {
        EXPECT_EQ(AtTop(p, x, y), WhitePx) << x << ", " << y;
    }
    for (const auto &[x, y] : std::vector<std::pair<int, int>>{{44, 24}, {20, 24}, {32, 12}, {32, 36}}) {
        EXPECT_EQ(AtTop(p, x, y), Black) << x << ", " << y;
    }
    // A half sector from 0 to 180 degrees covers the lower half (y grows downward).
    ClearBlack();
    cRender::FillCircleSolid(32.0f, 24.0f, 10.0f, White, 0.0f, 180.0f, 18);
    const auto q = Read();
    EXPECT_EQ(AtTop(q, 32, 29), WhitePx);
    EXPECT_EQ(AtTop(q, 32, 19), Black);
}

TEST_F(Draw2D, DitherIsAnchoredAtTheRoundedOrigin) {
    ClearBlack();
    cRender::FillRectangleDither(cRect(0, 0, 8, 8), cVec2(2.4f, 3.6f), Red, Green);
    const auto p = Read();
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            // The origin (2.4, 3.6) rounds to (2, 4), which makes pixel (2, 4) red and (3, 4)
            // green. Masking with 1 also gives the right parity for negative sums: at (1, 4) the
            // sum is -1 and the result is 1.
            EXPECT_EQ(AtTop(p, x, y), ((x - 2 + y - 4) & 1) == 0 ? RedPx : GreenPx) << x << ", " << y;
        }
    }
    EXPECT_EQ(AtTop(p, 8, 0), Black);
}

TEST_F(Draw2D, NoPreviewCrossMargins) {
    const int Nearest =
        cRender::GetSamplerStateID(cFilter::Nearest, cAddressMode::Clamp, cAddressMode::Clamp, cAddressMode::Clamp);
    const int Target = cRender::AddRenderTarget(330, 165, cFormat::Rgba8, Nearest, false, 0);
    ASSERT_GE(Target, 0);
    cRender::PushRenderTarget(&Target, 1, -1, nullptr, false);
    cRender::Clear(true, false, cColor(0, 0, 0, 0), 1.0f);
    cRender::DrawNoPreview(cRect(0, 0, 330, 165), White);
    cRender::PopRenderTarget();
    cImage Out;
    ASSERT_TRUE(cRender::SaveRenderTarget(Target, &Out));
    // Reads the red byte alone, four bytes to a pixel. The cross is symmetric top to bottom, so
    // the checks hold whichever end of the image row 0 is.
    auto Lit = [&Out](int x, int y) { return Out.GetPixels(0)[((size_t)y * 330 + x) * 4] != 0; };
    // The limits start beyond the opposite edges, so a picture with no lit pixel fails the checks
    // instead of passing by chance.
    int MinX = 330, MaxX = -1, MinY = 165, MaxY = -1;
    for (int y = 0; y < 165; y++) {
        for (int x = 0; x < 330; x++) {
            if (Lit(x, y)) {
                MinX = std::min(MinX, x), MaxX = std::max(MaxX, x);
                MinY = std::min(MinY, y), MaxY = std::max(MaxY, y);
            }
        }
    }
    // Margins of 40 + 82.5 pixels left and right, 20 pixels top and bottom: the cross spans
    // 122.5 to 207.5 and 20 to 145, and a pixel is lit when its centre lies inside.
    EXPECT_EQ(MinX, 122);
    // Pixel 122 has its centre exactly on the left edge, 122.5, and counts as inside. Pixel 207
    // has its centre on the right edge, 207.5, and doesn't, so 206 is the last one lit.
    EXPECT_EQ(MaxX, 206);
    EXPECT_EQ(MinY, 20);
    EXPECT_EQ(MaxY, 144);
    EXPECT_FALSE(Lit(165, 30)) << "the bars cross in the middle only";
    EXPECT_TRUE(Lit(165, 82));
}

TEST_F(Draw2D, IdsAreLookedUpAgainAfterTheBackendRestarts) {
    rendertest::WriteShader("Test/First", "// Vertex shader\nattribute vec3 Pos;\n"
                                          "void main() { gl_Position = vec4(Pos, 1.0); }\n"
                                          "// Fragment shader\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    // Another shader takes id 0 in the first start, so the fill's shader gets a later id.
    ASSERT_EQ(cRender::GetShaderID("Test/First", cVertex::PositionOnly::FormatID, nullptr), 0);
    // This first fill makes the drawing code look up its shader. An id remembered from here would
    // be stale after the restart below, where Test/First is not requested again.
    cRender::FillRectangleSolid(0, 0, 4, 4, Red);
    cRender::Free(false);
    ASSERT_TRUE(cRender::Init(m_Window, 0));
    cRender::SetViewer(&m_Viewer);
    ClearBlack();
    cRender::FillRectangleSolid(0, 0, 4, 4, Green);
    EXPECT_EQ(AtTop(Read(), 1, 1), GreenPx);
}

TEST(Draw2DCalls, EmptyInputSetsNoState) {
    RecordingStub Stub;
    cRender::SetInstance(&Stub);
    // Depth and cull are set to values the 2D routines would change, so a routine that touches
    // state before checking its input leaves a call in the record. The record is cleared
    // afterwards to drop these two calls.
    cRender::SetDepthState(3);
    cRender::SetCullMode(cCullMode::Back);
    Stub.Calls.clear();
    const cRect Inverted(5, 5, 1, 1);
    cRender::FillRectanglesSolid(nullptr, 0, Red);
    cRender::FillRectanglesSolid(&Inverted, 1, Red);
    cRender::DrawRectanglesDot(&Inverted, 1, Red);
    cRender::FillRectangleDither(Inverted, cVec2(0, 0), Red, Green);
    cRender::FillRectanglesLinearGradient(nullptr, 0, Red, Green, cRender::LinearGradient::Vertical);
    cRender::DrawCircle(cVec2(0, 0), 4.0f, 0.0f, 360.0f, Red, 0);
    EXPECT_EQ(Stub.Calls, std::vector<std::string>{}) << "no shader, depth, cull or draw";
    // The solid disc sets its shader, then draws nothing without segments.
    cRender::FillCircleSolid(cVec2(0, 0), 4.0f, Red, 0.0f, 360.0f, 0);
    for (const std::string &c : Stub.Calls) {
        EXPECT_EQ(c.find("Draw"), std::string::npos) << c;
    }
    // An inverted rectangle still reaches the gradient fill's draw.
    Stub.Calls.clear();
    cRender::FillRectanglesLinearGradient(&Inverted, 1, Red, Green, cRender::LinearGradient::Vertical);
    EXPECT_EQ(Stub.Calls.back(), "DrawIndexed memory");
    // The stub is a local, so it must be uninstalled before it goes out of scope. Resetting the
    // states then keeps later tests from inheriting values that only the stub received.
    cRender::SetInstance(nullptr);
    cRender::ResetStates();
}
