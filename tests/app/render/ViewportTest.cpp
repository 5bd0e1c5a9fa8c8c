// The adapter's conversions between the application's rectangles (y upward from the bottom of
// the viewer) and the facade's clip rectangles (y downward), its pick ray, the per-frame set-up
// and the text calls handed to the application's text renderer. No backend is needed: the
// facade tracks its clip rectangle and viewer by itself.
#include "app/render/IRenderSystem.h"
#include "comms/core/cMath.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using comms::cRect;
using comms::cRender;

namespace {

// These tests check the adapter's coordinate flips, pick rays, per-frame set-up and text calls by
// comparing them with hand-computed numbers or with the viewer's own results. The fixture installs
// a viewer 200 by 100, clears the clip rectangle and then calls SetupVPTM, which derives the
// shared matrix and viewports from that viewer, so the viewer must come first. The later tests
// swap function pointers in IRS_Services for small recorders and put the old ones back at the end.
// The viewer, the clip rectangle and those hooks are global, so what one test leaves behind would
// reach the next.
class AdapterViewport : public testing::Test {
protected:
    void SetUp() override {
        m_Viewer.m_State.Viewport = cRect(0, 0, 200, 100);
        m_Viewer.Update();
        cRender::SetViewer(&m_Viewer);
        cRender::SetClipRect(cRect::Empty);
        SetupVPTM();
    }
    void TearDown() override {
        cRender::SetClipRect(cRect::Empty);
        // The viewer is a member of the fixture and dies with it, so the global pointer must not
        // outlive the test.
        cRender::s_Viewer = nullptr;
    }
    comms::cViewer m_Viewer;
};

// Reports the four edges separately, so a failure names the edge that is off. The comparison
// allows the few last bits that float arithmetic may lose.
void ExpectRect(const cRect &r, float l, float t, float rr, float b) {
    EXPECT_FLOAT_EQ(r.Left, l);
    EXPECT_FLOAT_EQ(r.Top, t);
    EXPECT_FLOAT_EQ(r.Right, rr);
    EXPECT_FLOAT_EQ(r.Bottom, b);
}

} // namespace

// With H = 100, {10, 20, 30, 40} spans x from 10 to 40, its top is 100 - 20 - 40 = 40 and its
// bottom 100 - 20 = 80. A rectangle that overlaps the viewer keeps its outside part, but one that
// misses it becomes the single pixel {0, 0, 1, 1}. An empty rectangle would not do there, since
// the facade takes that as no clipping.
TEST_F(AdapterViewport, SetViewPortFlipsY) {
    struct Row {
        const char *Why;
        Rct R;
        cRect Clip;
    } Rows[] = {
        {"inside: top is H - y - h, bottom H - y", {10, 20, 30, 40}, {10, 40, 40, 80}},
        {"the whole viewer", {0, 0, 200, 100}, {0, 0, 200, 100}},
        {"partly left of the viewer stays as it is", {-5, 10, 20, 10}, {-5, 80, 15, 90}},
        {"wholly left of the viewer", {-50, 10, 20, 10}, {0, 0, 1, 1}},
        {"wholly above the viewer", {10, 120, 20, 10}, {0, 0, 1, 1}},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        IRS->SetViewPort(r.R);
        const cRect &c = cRender::GetClipRect();
        ExpectRect(c, r.Clip.Left, r.Clip.Top, r.Clip.Right, r.Clip.Bottom);
    }
}

// This is the flip in the other direction, after cutting the clip to the viewer. The clip {-10,
// -10, 50, 300} is first cut to {0, 0, 50, 100}; the strip from 90 to 100 then has y = 100 - 100 =
// 0 and height 10, the bottom rows in the application's terms.
TEST_F(AdapterViewport, GetViewPortIsTheClipWithinTheViewer) {
    struct Row {
        const char *Why;
        cRect Clip;
        Rct Expected;
    } Rows[] = {
        {"no clip rectangle: the viewer's area", cRect::Empty, {0, 0, 200, 100}},
        {"a clip rectangle inside comes back as set", {10, 40, 40, 80}, {10, 20, 30, 40}},
        {"a clip rectangle reaching out is cut to the viewer", {-10, -10, 50, 300}, {0, 0, 50, 100}},
        {"the bottom strip", {0, 90, 200, 100}, {0, 0, 200, 10}},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        cRender::SetClipRect(r.Clip);
        const Rct v = IRS->GetViewPort();
        EXPECT_FLOAT_EQ(v.x, r.Expected.x);
        EXPECT_FLOAT_EQ(v.y, r.Expected.y);
        EXPECT_FLOAT_EQ(v.w, r.Expected.w);
        EXPECT_FLOAT_EQ(v.h, r.Expected.h);
    }
    // What SetViewPort sets, GetViewPort answers.
    IRS->SetViewPort(Rct{12, 34, 56, 21});
    // On the way in, the clip becomes left 12, top 100 - 34 - 21 = 45, right 68 and bottom 66.
    // Turning it back must give the four numbers that were set.
    const Rct v = IRS->GetViewPort();
    EXPECT_FLOAT_EQ(v.x, 12);
    EXPECT_FLOAT_EQ(v.y, 34);
    EXPECT_FLOAT_EQ(v.w, 56);
    EXPECT_FLOAT_EQ(v.h, 21);
}

TEST_F(AdapterViewport, PickRayFlipsYAndHasUnitLength) {
    for (const comms::cVec2 p : {comms::cVec2(50, 30), comms::cVec2(0, 0), comms::cVec2(199, 99)}) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        const comms::cSeg Ray = IRS->GetPickRay(p);
        // The viewer counts y downward, so the expected ray is asked for at 100 - y: the cursor
        // (50, 30) is the viewer's (50, 70).
        const comms::cSeg Viewer = m_Viewer.GetPickRay(comms::cVec2(p.x, 100 - p.y));
        const comms::cVec3 Dir = comms::cVec3::Normalize(Viewer.Dir);
        EXPECT_NEAR(Ray.A.x, Viewer.A.x, 1e-5f);
        EXPECT_NEAR(Ray.A.y, Viewer.A.y, 1e-5f);
        EXPECT_NEAR(Ray.A.z, Viewer.A.z, 1e-5f);
        EXPECT_NEAR(Ray.Dir.x, Dir.x, 1e-5f);
        EXPECT_NEAR(Ray.Dir.y, Dir.y, 1e-5f);
        EXPECT_NEAR(Ray.Dir.z, Dir.z, 1e-5f);
        // With a direction of length 1 the far end lies one unit from the origin, so B, Length and
        // InvLength must agree with one another.
        EXPECT_NEAR(Ray.B.x, Ray.A.x + Dir.x, 1e-5f);
        EXPECT_NEAR(Ray.B.y, Ray.A.y + Dir.y, 1e-5f);
        EXPECT_NEAR(Ray.B.z, Ray.A.z + Dir.z, 1e-5f);
        EXPECT_NEAR(Ray.Length, 1.0f, 1e-5f);
        EXPECT_NEAR(Ray.InvLength, 1.0f, 1e-5f);
        EXPECT_FLOAT_EQ(Ray.Eps, comms::cMath::Epsilon);
    }
    // A point off the horizontal middle must not give the unflipped ray.
    const comms::cSeg Ray = IRS->GetPickRay(comms::cVec2(50, 10));
    const comms::cSeg Unflipped = m_Viewer.GetPickRay(comms::cVec2(50, 10));
    EXPECT_GT(std::abs(Ray.Dir.y - comms::cVec3::Normalize(Unflipped.Dir).y), 0.01f);
}

// The ray made inline is the one the out-of-line steps make, every bit of every field, under
// slanted, far and orthographic viewers and at cursors that are huge, tiny, infinite or not a
// number; rays with such a field are made by those steps themselves. Rays whose direction is
// unit after the first scaling and rays where it is not are both met. Where the pick line is
// given, its origin is the ray's and the ray made along it is the same ray; it is refused for
// every ray with a value that is not a number.
TEST_F(AdapterViewport, PickRayIsTheStepsOneByOne) {
    const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    // Each value is paired with each other one, 144 cursors in all. 3e38 is close to the largest
    // float and overflows in a product, 1e-41 is below the smallest normal float, and the signed
    // zeros and NaNs differ in bits that an ordinary comparison ignores.
    const float Odd[] = {0.0f, -0.0f, 37.25f, -5.0f, 1e30f, -1e30f, Inf, -Inf, NaN, -NaN, 1e-41f, 3e38f};
    const comms::cVec3 Eyes[] = {{5, -6, 8}, {-3, 12, 1}, {0.5f, 1e-20f, 7}, {1e30f, 2, 3}, {3e38f, -3e38f, 1}};
    int Finite = 0, NotNumbers = 0, UnitAtOnce = 0, ScaledAgain = 0, Lines = 0;
    for (const bool Ortho : {false, true}) {
        for (const comms::cVec3 &Eye : Eyes) {
            m_Viewer.SetLookAtViewProjection(Eye, comms::cVec3(5, 5, 0), 60, cRect(0, 0, 200, 100), 0.1f, 1000);
            // The look-at call sets up the view first; the projection kind is changed after it, so
            // Update has to run again before the matrices match the state.
            m_Viewer.m_State.IsOrtho = Ortho;
            m_Viewer.m_State.OrthoZoom = 37;
            m_Viewer.Update();
            std::vector<comms::cVec2> Cursors;
            // The grid runs past the viewer's edges on each side. It gives 18 rows of 25 cursors,
            // 450 together, so with the odd pairs each of the ten viewers sees 594 cursors.
            for (int y = -10; y < 110; y += 7) {
                for (int x = -10; x < 210; x += 9) {
                    Cursors.emplace_back(float(x) + 0.25f, float(y) + 0.5f);
                }
            }
            for (const float a : Odd) {
                for (const float b : Odd) {
                    Cursors.emplace_back(a, b);
                }
            }
            for (const comms::cVec2 &p : Cursors) {
                const comms::cSeg Ray = IRS->GetPickRay(p);
                const comms::cSeg Viewer = m_Viewer.GetPickRay(comms::cVec2(p.x, 100 - p.y));
                // This is the reference, made in plain steps: flip y, take the viewer's ray,
                // normalize its direction, fill the segment from it.
                comms::cSeg Steps;
                Steps.SetFromRay(Viewer.A, comms::cVec3::Normalize(Viewer.Dir), comms::cMath::Epsilon);
                // The comparison below covers raw bytes, and padding between fields would hold
                // arbitrary ones.
                static_assert(sizeof(comms::cSeg) == 12 * sizeof(float), "no padding");
                // Bytes are compared because == calls two NaNs different and takes 0 and -0 as
                // equal, while the claim here is that both ways give identical bits.
                ASSERT_EQ(std::memcmp(&Ray, &Steps, sizeof(Ray)), 0)
                    << "cursor " << p.x << ", " << p.y << " eye " << Eye.x << ", " << Eye.y << ", " << Eye.z;
                (std::isnan(Ray.Dir.x) || std::isnan(Ray.A.x) ? NotNumbers : Finite)++;
                comms::cVec3 O, D;
                // GetPickLine and PickRayAlong are the same work cut in two: the first gives
                // origin and direction, the second makes the segment. Joined, they must end at the
                // bits GetPickRay gave.
                if (IRS->GetPickLine(p, O, D)) {
                    Lines++;
                    ASSERT_FALSE(std::isnan(Ray.Dir.x) || std::isnan(Ray.A.x)) << "cursor " << p.x << ", " << p.y;
                    const comms::cSeg Along = IRS->PickRayAlong(O, D);
                    ASSERT_EQ(std::memcmp(&O, &Ray.A, sizeof(O)), 0) << "cursor " << p.x << ", " << p.y;
                    ASSERT_EQ(std::memcmp(&Along, &Ray, sizeof(Ray)), 0) << "cursor " << p.x << ", " << p.y;
                } else {
                    // A refusal is right only if some component is not finite or the largest
                    // component of D lies outside 1e-15 to 1e15. The check relies on what the
                    // refused call leaves in O and D.
                    ASSERT_FALSE(std::isfinite(O.x) && std::isfinite(O.y) && std::isfinite(O.z) &&
                                 std::isfinite(D.x) && std::isfinite(D.y) && std::isfinite(D.z) &&
                                 std::fmax(std::fabs(D.x), std::fmax(std::fabs(D.y), std::fabs(D.z))) >= 1e-15f &&
                                 std::fmax(std::fabs(D.x), std::fmax(std::fabs(D.y), std::fabs(D.z))) <= 1e15f)
                        << "a line refused in range, cursor " << p.x << ", " << p.y;
                }
                // This length is taken before the extra normalization, so it tells whether the
                // viewer's own scaling already gave exactly 1 or the second scaling still had
                // something to change.
                const float Once = Viewer.Dir.Length();
                UnitAtOnce += Once == 1.0f;
                ScaledAgain += Once > 0.0f && Once != 1.0f && std::isfinite(Once);
            }
        }
    }
    // The counts guard the test itself: if a change to the eyes or cursors left one kind of ray
    // nearly unmet, the comparisons above would still pass without testing it.
    EXPECT_GT(Finite, 3000);
    EXPECT_GT(NotNumbers, 100);
    EXPECT_GT(UnitAtOnce, 1000);
    EXPECT_GT(ScaledAgain, 300);
    EXPECT_GT(Lines, 2000);
}

// Near planes closer to the eye than Epsilon leave the viewer's ray unscaled the first time: its
// squared length is then far from 1, and the steps after are made in full. Bit for bit the
// steps' ray on both sides of that distance.
TEST_F(AdapterViewport, PickRayFromANearPlaneAtTheEye) {
    int Short = 0, Long = 0;
    // The distances sit closely around 0.001 and also far to both sides, so rays just before and
    // just after the switch are compared.
    for (const float Near : {1e-6f, 1e-4f, 0.0009f, 0.001f, 0.0011f, 0.1f}) {
        m_Viewer.SetLookAtViewProjection(comms::cVec3(5, -6, 8), comms::cVec3(5, 5, 0), 60, cRect(0, 0, 200, 100), Near,
                                         1000);
        // Each near plane gets 11 rows of 17 cursors, 187 rays, so one plane whose rays fall
        // wholly on one side is enough to pass that side's limit of 100.
        for (int y = -10; y < 110; y += 11) {
            for (int x = -10; x < 210; x += 13) {
                const comms::cVec2 p(float(x) + 0.25f, float(y) + 0.5f);
                const comms::cSeg Ray = IRS->GetPickRay(p);
                const comms::cSeg Viewer = m_Viewer.GetPickRay(comms::cVec2(p.x, 100 - p.y));
                comms::cSeg Steps;
                Steps.SetFromRay(Viewer.A, comms::cVec3::Normalize(Viewer.Dir), comms::cMath::Epsilon);
                ASSERT_EQ(std::memcmp(&Ray, &Steps, sizeof(Ray)), 0)
                    << "near " << Near << " cursor " << p.x << ", " << p.y;
                (Viewer.Dir.Length() < comms::cMath::Epsilon ? Short : Long)++;
            }
        }
    }
    EXPECT_GT(Short, 100);
    EXPECT_GT(Long, 100);
}

namespace {

// The services are plain function pointers and can carry no state, so the count of calls has to
// live outside the function.
int s_Prepared = 0;
void CountPrepare() { s_Prepared++; }
// Answers a fixed free area through its pointers. It is smaller than the viewer and off its
// corner, so work area and whole viewer cannot be mistaken for each other.
bool Dock(float *x, float *y, float *w, float *h) {
    *x = 100, *y = 30, *w = 80, *h = 60;
    return true;
}
int Toolset() { return 7; }

} // namespace

TEST_F(AdapterViewport, SetupTakesTheViewerAndTheEmptyDock) {
    // The checks in this test are the non-fatal kind, so the lines that restore these hooks are
    // reached even when one of them fails.
    const auto SavedDock = IRS_Services::EmptyDock;
    const auto SavedToolset = IRS_Services::LeftToolsetWidth;
    const auto SavedPrepare = IRS_Services::PrepareWorldToScreenSpace;
    IRS_Services::PrepareWorldToScreenSpace = CountPrepare;
    s_Prepared = 0;

    m_Viewer.m_State.Viewport = cRect(0, 0, 320, 240);
    m_Viewer.Update();
    cRender::SetViewer(&m_Viewer);
    // A stale clip of one pixel is set on purpose, to show that SetupVPTM replaces it with the
    // viewer's area.
    cRender::SetClipRect(cRect(5, 5, 6, 6));
    SetupVPTM();
    EXPECT_TRUE(*IRS->GetWorldViewProjTM() == m_Viewer.m_ViewProjection);
    EXPECT_FLOAT_EQ(InitVP.w, 320);
    EXPECT_FLOAT_EQ(InitVP.h, 240);
    EXPECT_FLOAT_EQ(WorkVP.w, 320);
    ExpectRect(cRender::GetClipRect(), 0, 0, 320, 240);
    EXPECT_EQ(s_Prepared, 1);

    IRS_Services::EmptyDock = Dock;
    IRS_Services::LeftToolsetWidth = Toolset;
    SetupVPTM();
    // The dock is {100, 30, 80, 60} and the toolset 7 wide. The left edge moves to 100 + 7 = 107
    // and the width ends at 72, so the right edge is 179, one less than the dock's 180. In y the
    // start moves by 19 and the height loses the same 19, so the far edge stays at 30 + 60 = 90.
    EXPECT_FLOAT_EQ(WorkVP.x, 107);
    EXPECT_FLOAT_EQ(WorkVP.y, 49);
    EXPECT_FLOAT_EQ(WorkVP.w, 72);
    EXPECT_FLOAT_EQ(WorkVP.h, 41);
    EXPECT_FLOAT_EQ(InitVP.x, 0);
    EXPECT_FLOAT_EQ(InitVP.w, 320);
    // The clip covers the whole viewer, not the work area.
    ExpectRect(cRender::GetClipRect(), 0, 0, 320, 240);
    // The world-to-screen preparation runs once per set-up, so two set-ups make two.
    EXPECT_EQ(s_Prepared, 2);

    comms::cMat4 M = comms::cMat4::Identity;
    IRS->SetWorldViewProjTM(M);
    // The setter writes the same global matrix that SetupVPTM fills, so the next set-up overwrites
    // what is given here.
    EXPECT_TRUE(VPTM == comms::cMat4::Identity);

    IRS_Services::EmptyDock = SavedDock;
    IRS_Services::LeftToolsetWidth = SavedToolset;
    IRS_Services::PrepareWorldToScreenSpace = SavedPrepare;
}

// Uses no fixture, because the point is the state before a viewer is installed. The calls must not
// follow the null pointer, and the pick ray must still have length 1, since callers divide by or
// multiply with it.
TEST(AdapterViewers, NoViewerIsHarmless) {
    cRender::s_Viewer = nullptr;
    EXPECT_EQ(GetViewer(), nullptr);
    EXPECT_EQ(GetFreeViewer(), nullptr);
    ResetCameras();
    SetupVPTM();
    const comms::cSeg Ray = IRS->GetPickRay(comms::cVec2(1, 1));
    EXPECT_NEAR(Ray.Length, 1.0f, 1e-6f);
    // A plain viewer is not a free viewer.
    comms::cViewer Plain;
    // Plain is a local object, so the global pointer is cleared again before the test returns.
    cRender::SetViewer(&Plain);
    EXPECT_EQ(GetViewer(), &Plain);
    EXPECT_EQ(GetFreeViewer(), nullptr);
    ResetCameras();
    cRender::s_Viewer = nullptr;
}

namespace {

// Holds one call's arguments as received. The text is copied into a string, because the pointer
// need not stay valid after the call.
struct TextCall {
    int x, y;
    std::string Text;
    int Size;
    uint32_t Color;
    int MaxWidth, MaxHeight;
    uint8_t Align;
    bool Flag;
};
std::vector<TextCall> s_Texts;
// MaxWidth arrives by reference and could be changed for the caller; the recorder stores its value
// and leaves it alone.
void RecordText(int x, int y, const char *Text, int Size, uint32_t Color, int &MaxWidth, int MaxHeight,
                uint8_t Align, bool Flag) {
    s_Texts.push_back({x, y, Text, Size, Color, MaxWidth, MaxHeight, Align, Flag});
}
// The fractions are chosen to separate truncation from rounding: (1, 2, 3) maps to (10.5, 20.9),
// which must be drawn at (10, 20) and not at 21 in y.
void ToScreen(comms::cVec3 &p) { p = comms::cVec3(p.x * 10 + 0.5f, p.y * 10 + 0.9f, 0); }
int CharWidth(int Code) { return Code == 'W' ? 11 : 5; }
int StrWidth(const char *Text) { return (int)std::string(Text).size() * 6; }

} // namespace

TEST(AdapterTexts, HandedToTheTextRenderer) {
    const auto SavedDraw = IRS_Services::DrawMultilineText;
    const auto SavedToScreen = IRS_Services::WorldToScreenSpace;
    const auto SavedChar = IRS_Services::GetUCharWidth;
    const auto SavedStr = IRS_Services::GetUStrWidth;

    // Defaults draw nothing and measure nothing.
    DrawText(1, 2, 0xFF000000u, "quiet");
    EXPECT_EQ(GetTextWidth("quiet"), 0);

    IRS_Services::DrawMultilineText = RecordText;
    IRS_Services::WorldToScreenSpace = ToScreen;
    IRS_Services::GetUCharWidth = CharWidth;
    IRS_Services::GetUStrWidth = StrWidth;
    s_Texts.clear();
    DrawText(10.7f, 20.2f, 0xFF112233u, "big");
    // -3.9 must become -3. Rounding down, or to the nearest, would give -4.
    DrawSmallText(-3.9f, 4.0f, 0x80FFFFFFu, "small");
    DrawText(comms::cVec3(1, 2, 3), 0xFF00FF00u, "point");
    struct Row {
        int x, y;
        const char *Text;
        int Size;
        uint32_t Color;
    } Rows[] = {
        {10, 20, "big", 12, 0xFF112233u},
        {-3, 4, "small", 8, 0x80FFFFFFu},      // truncated toward zero
        {10, 20, "point", 12, 0xFF00FF00u},    // through the world-to-screen mapping
    };
    // The count is fatal because the loop indexes three records. It also shows that the text drawn
    // before the recorder was installed did not turn up later.
    ASSERT_EQ(s_Texts.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(Rows[i].Text);
        EXPECT_EQ(s_Texts[i].x, Rows[i].x);
        EXPECT_EQ(s_Texts[i].y, Rows[i].y);
        EXPECT_EQ(s_Texts[i].Text, Rows[i].Text);
        EXPECT_EQ(s_Texts[i].Size, Rows[i].Size);
        EXPECT_EQ(s_Texts[i].Color, Rows[i].Color);
        // The callers give no limits of their own, so the adapter passes these fixed, very large
        // ones, along with alignment 0 and the flag set.
        EXPECT_EQ(s_Texts[i].MaxWidth, 10000);
        EXPECT_EQ(s_Texts[i].MaxHeight, 100000);
        EXPECT_EQ(s_Texts[i].Align, 0);
        EXPECT_TRUE(s_Texts[i].Flag);
    }
    EXPECT_EQ(GetCharWidth('W'), 11);
    // Four characters at 6 each give 24. The height below is the adapter's fixed answer, as no
    // hook is replaced for it.
    EXPECT_EQ(GetTextWidth("abcd"), 24);
    EXPECT_EQ(GetTextHeight(), 16);
    const comms::cVec3 v(1, 2, 3);
    EXPECT_TRUE(SwapSpace(v) == v);

    IRS_Services::DrawMultilineText = SavedDraw;
    IRS_Services::WorldToScreenSpace = SavedToScreen;
    IRS_Services::GetUCharWidth = SavedChar;
    IRS_Services::GetUStrWidth = SavedStr;
}

TEST(AdapterConstants, FixedAnswers) {
    EXPECT_EQ(IRS, &m_IRS);
    EXPECT_EQ(IRS->GetShader(), 0);
    // Neither driver query answers under the offscreen EGL context: the assumed amount.
    EXPECT_EQ(IRS->GetTexMemorySize(), 377487360);
    EXPECT_EQ(IRS->GetHWND(), nullptr);
    EXPECT_STREQ(IRS->GetHomeDirectory(), "");
    EXPECT_EQ(IRS->GetShaderVarID(-1, "c_Color"), -1);
    // There is no result to check: the call passes if an invalid shader index is ignored without a
    // crash.
    IRS->SetShaderVar(-1, 3, 1.0f);
}
