// The fragile theme on the generated interface fonts: its metric table from their scale, and
// its drawing as a recording backend receives it (the gradient constants and fill colours).
#include "comms/platform/cLog.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cRender.h"
#include "comms/widgets/cTheme_Fragile.h"

#include "tests/comms/widgets/ThemeRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace comms;
using Parts = cTheme::Parts;
using themerig::Draw;

namespace {

// Builds the theme against a recording backend and checks it from two sides: the metrics its
// constructor computes and the draws it issues. All but the font-failure test share a fixture that
// installs the recorder, starts the renderer and only then makes the theme, because the
// constructor takes its scale from the fonts. A drawing test fills a DrawArgs, calls Draw and
// picks out the recorded draws of one shader. The font-failure test runs the renderer itself, as
// each row needs its own font folder. Renderer instance, world matrix, font list and clock source
// are process-wide, so they are put back afterwards.
double s_Clock = 0.0;
double Clock() { return s_Clock; }

// Alpha of a packed vertex colour.
float AlphaOf(unsigned Dword) { return (float)(Dword >> 24) / 255.0f; }

class FragileTheme : public ::testing::Test {
protected:
    // The order matters: the recorder must be installed before Init, and the fonts must be
    // reachable before the theme is constructed. Clearing Draws last keeps anything recorded
    // during start-up out of a test's counts.
    void SetUp() override {
        cLog::Init();
        cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(cRender::Init(nullptr, 0));
        m_Theme.emplace();
        m_Stub.Draws.clear();
    }
    // The theme goes first, while the renderer it was made with is still running. The world matrix
    // and the clock source are static state that would otherwise carry over into the next test.
    void TearDown() override {
        m_Theme.reset();
        cRender::Free(false);
        cRender::SetInstance(nullptr);
        cRender::SetWorldMatrix(cMat4::Identity);
        cTimer::SetClockSourceForTests(nullptr);
    }
    // Describes a control in its settled state: visible, enabled and in an active window, with
    // those three tends at 1 so that no fade factor lowers an expected alpha. Tests change just
    // the field they are about.
    cTheme::DrawArgs Args(Parts::Enum Part, const cRect &r) const {
        cTheme::DrawArgs a;
        a.Part = Part;
        a.Rect = r;
        a.ClipRect = cRect(0.0f, 0.0f, 640.0f, 480.0f);
        a.IsVisible = a.IsEnabled = true;
        a.VisibleTend = a.EnabledTend = a.ActiveTend = 1.0f;
        return a;
    }
    // Clears the recording before drawing, so the result holds the draws of this one call. The
    // other shaders' draws stay in m_Stub.Draws and can be inspected afterwards.
    std::vector<Draw> Drawn(const cTheme::DrawArgs &a, const char *Shader) {
        m_Stub.Draws.clear();
        m_Theme->Draw(a);
        return m_Stub.Of(Shader);
    }

    // Declared first, so the font files are in place before SetUp starts the renderer and remain
    // until the other members are gone.
    themerig::FontFolder m_Fonts{{"Calibri 11", "Calibri 16", "Calibri B24"}};
    themerig::Recorder m_Stub;
    std::optional<cTheme_Fragile> m_Theme;
};

} // namespace

TEST_F(FragileTheme, MetricsScaleWithTheFontHeights) {
    const cRender::Font *f11 = cRender::GetFont(cRender::GetFontID("Calibri 11"));
    ASSERT_NE(f11, nullptr);
    const float h11 = (float)f11->Format.CellHeight;
    const float h16 = (float)cRender::GetFont(cRender::GetFontID("Calibri 16"))->Format.CellHeight;
    const float s = h16 / h11;
    ASSERT_GT(s, 1.0f) << "the larger font must be taller for the table to mean anything";
    // Rounds to the nearest whole pixel, halves upward. With a scale of 1.5, S(8) is 12 and
    // S(4.2f) is floor(6.8) = 6. Sums in the table round each term separately, so S(8) + S(20) can
    // differ from S(28).
    auto S = [s](float k) { return std::floor(k * s + 0.5f); };
    // Wp is rounded twice, from an already rounded S(8), while J keeps its fraction. At a scale of
    // 1.5 they are 6 and 51. Rounding J here would break the Panel rows, where only some of the
    // results are rounded as a whole.
    const float Wp = std::floor(0.5f * S(8) + 0.5f), J = 34.0f * s;
    const cTheme_Fragile &t = *m_Theme;
    EXPECT_FLOAT_EQ(t.Scale, s);
    const struct {
        const char *Name;
        float Got, Want;
    } Rows[] = {
        {"HotRate", t.HotRate, 5},
        {"ActiveRate", t.ActiveRate, 12},
        {"PressedGrow", t.PressedGrow, -S(6)},
        {"HotGrow", t.HotGrow, S(8)},
        {"GrowRate", t.GrowRate, S(200)},
        {"HalfSpacing keeps the half pixel", t.HalfSpacing, S(10) / 2.0f},
        {"Indent", t.Indent, S(8) + S(2)},
        {"TextPadX", t.TextPadX, S(2) + S(8)},
        {"FocusScrollMargin is set last from the check-box height", t.FocusScrollMargin, 2 * S(10) + S(34)},
        {"ScrollBar_MinThumb", t.ScrollBar_MinThumb, 2 * S(20)},
        {"ScrollBar_HOffset.y", t.ScrollBar_HOffset.y, -S(20)},
        {"Form_Metric1", t.Form_Metric1, S(8) + S(20)},
        {"Form_MinimizedSize.y", t.Form_MinimizedSize.y, S(8) + S(20)},
        {"Form_MinimizeOffset.x", t.Form_MinimizeOffset.x, -(S(20) + S(30) + S(8) - S(2))},
        {"Form_MaximizeOffset.x", t.Form_MaximizeOffset.x, -(S(8) + S(20))},
        {"Form_CaptionOffset2.y", t.Form_CaptionOffset2.y, -(S(8) + S(20))},
        {"Form_ClientInset y1", t.Form_ClientInset[1], -(S(8) + S(20))},
        {"Form_ClientInset y0", t.Form_ClientInset[3], S(8) + S(20)},
        {"Form_GripOffset.y", t.Form_GripOffset.y, S(8)},
        {"Button_MinWidth", t.Button_MinWidth, S(98)},
        {"BindButton_KeyWidth", t.BindButton_KeyWidth, S(32)},
        {"Slider_Width", t.Slider_Width, S(278)},
        {"ComboBox_ItemHeight", t.ComboBox_ItemHeight, S(28)},
        {"Edit_CaretWidth is not scaled", t.Edit_CaretWidth, 2},
        {"Panel_Pad", t.Panel_Pad, J / 2 + Wp},
        {"Panel_CaptionHeight", t.Panel_CaptionHeight, std::floor(J + 2 * Wp + 0.5f)},
        {"Panel_Offset3", t.Panel_Offset3, -Wp - J},
        {"Panel_GrowRate", t.Panel_GrowRate, std::floor(0.5f * S(200) + 0.5f)},
        {"Separator_Thickness rounds a fraction", t.Separator_Thickness, S(4.2f)},
        {"CaretBlinkSec unchanged", t.CaretBlinkSec, 0.5f},
    };
    for (const auto &r : Rows) {
        EXPECT_FLOAT_EQ(r.Got, r.Want) << r.Name;
    }
    EXPECT_TRUE(t.FocusOnHover);
    EXPECT_FALSE(t.GoTabWraps);
    EXPECT_EQ(t.Button_FontID, cRender::GetFontID("Calibri 16"));
    EXPECT_EQ(t.Panel_FontID, cRender::GetFontID("Calibri B24"));
    EXPECT_EQ(t.Label_FontID, -1);
    EXPECT_STREQ(t.Slider_CaptionSuffix.ToCharPtr(), " ");
}

TEST(FragileThemeFonts, UnusableFontRecordsKeepTheBaseMetrics) {
    // A format file of the right length whose cell height is 0 (every word zero).
    const std::string Empty(10256, '\0');
    const struct {
        const char *Why;
        std::vector<std::string> Fonts;
        std::map<std::string, std::string> Overrides;
    } Rows[] = {
        {"a height of 0 would make the scale infinite", {"Calibri 11", "Calibri B24"}, {{"Calibri 16", Empty}}},
        {"a height of 0 below would divide by zero", {"Calibri 16", "Calibri B24"}, {{"Calibri 11", Empty}}},
        {"a truncated file leaves no record", {"Calibri 11", "Calibri B24"}, {{"Calibri 16", "short"}}},
    };
    cLog::Init();
    // Font ids stay valid for the life of the process: a theme made by a program started
    // earlier keeps them.
    const cList<cRender::Font> Loaded = cRender::s_Fonts;
    // Each row breaks the scale in a different way: a zero numerator, a zero denominator or a
    // record that cannot be loaded. All must end in the same state: scale 1, the base metrics and
    // a line in the log.
    for (const auto &r : Rows) {
        themerig::FontFolder Fonts(r.Fonts, r.Overrides);
        themerig::Recorder Stub;
        cRender::SetInstance(&Stub);
        ASSERT_TRUE(cRender::Init(nullptr, 0));
        // Font records outlive a renderer run, so a good record loaded by an earlier test would
        // hide this row's damaged file. Emptying the list forces the lookup to load again.
        cRender::s_Fonts.Clear();
        // The log accumulates over the process, so the search below starts at this length and
        // cannot be satisfied by a message from an earlier row.
        const size_t Before = cLog::GetLog().size();
        {
            cTheme_Fragile t;
            EXPECT_EQ(t.Scale, 1.0f) << r.Why;
            EXPECT_FALSE(t.FocusOnHover) << r.Why;
            EXPECT_EQ(t.HotRate, 0.0f) << r.Why;
            EXPECT_EQ(t.Button_FontID, -1) << r.Why;
            EXPECT_TRUE(std::isfinite(t.Form_MinNormalSize.x)) << r.Why;
            EXPECT_NE(cLog::GetLog().substr(Before).find("Fragile theme"), std::string::npos) << r.Why;
        }
        cRender::Free(false);
        cRender::SetInstance(nullptr);
        // Drops the records made from this row's files, so neither the next row nor the restored
        // list sees them.
        cRender::s_Fonts.Clear();
    }
    cRender::s_Fonts = Loaded;
}

TEST_F(FragileTheme, AHalfHotButtonAndItsHoverBand) {
    cTheme::DrawArgs a = Args(Parts::Button, cRect(100, 100, 200, 134));
    a.HotTend = 0.5f;
    a.Text = "OK";
    // Draws once and filters the same recording three times, since the face, the text and the
    // hover band come from different shaders.
    m_Stub.Draws.clear();
    m_Theme->Draw(a);
    const auto Shapes = m_Stub.Of("RadialGradientUI");
    ASSERT_EQ(Shapes.size(), 1u);
    const cColor Face = Shapes[0].Center();
    EXPECT_NEAR(Face.r * 255.0f, 237.5f, 1e-3f);
    EXPECT_NEAR(Face.a, 1.0f, 1e-6f);
    const auto Text = m_Stub.Of("Font");
    ASSERT_FALSE(Text.empty());
    // Packed vertex colours hold eight bits per channel, so an alpha is only exact to one step of
    // 1/255. The face colour above is read from float constants and can be held to a much tighter
    // tolerance.
    EXPECT_NEAR(AlphaOf(Text[0].Color), 0.75f, 1.0f / 255.0f);
    const auto Band = m_Stub.Of("SolidUI");
    ASSERT_EQ(Band.size(), 1u);
    EXPECT_NEAR(AlphaOf(Band[0].Color), 0.06f, 1.0f / 255.0f);
}

TEST_F(FragileTheme, FactorsOfDisabledInactiveAndFormParts) {
    const struct {
        const char *Why;
        Parts::Enum Part;
        float Enabled, Active;
        float Alpha;
    } Rows[] = {
        {"a disabled control still shows at a third", Parts::Button, 0.0f, 1.0f, 0.33f},
        {"a disabled thumb vanishes", Parts::VScrollThumb, 0.0f, 1.0f, 0.0f},
        {"a disabled arrow vanishes", Parts::VScrollUp, 0.0f, 1.0f, 0.0f},
        {"an inactive window's controls at 70 %", Parts::CheckBox, 1.0f, 0.0f, 0.7f},
        {"an active caption", Parts::FormCaption, 1.0f, 1.0f, 180.0f / 255.0f},
        {"an inactive caption", Parts::FormCaption, 1.0f, 0.0f, 120.0f / 255.0f},
    };
    // Only the tends change here, IsEnabled stays true, so the rows pin the alpha factors alone. A
    // part that vanishes still issues its shapes, with alpha 0, which is why the list must not be
    // empty even for the thumb and the arrow.
    for (const auto &r : Rows) {
        cTheme::DrawArgs a = Args(r.Part, cRect(100, 100, 200, 134));
        a.EnabledTend = r.Enabled;
        a.ActiveTend = r.Active;
        const auto Shapes = Drawn(a, "RadialGradientUI");
        ASSERT_FALSE(Shapes.empty()) << r.Why;
        EXPECT_NEAR(Shapes[0].Center().a, r.Alpha, 1e-5f) << r.Why;
    }
}

TEST_F(FragileTheme, AnInactiveFormBodyIsFainterWithoutShadow) {
    for (float Active : {1.0f, 0.0f}) {
        cTheme::DrawArgs a = Args(Parts::Form, cRect(100, 100, 400, 400));
        a.ActiveTend = Active;
        const auto Shapes = Drawn(a, "RadialGradientUI");
        // The shadow's rounded rectangle (four bands), then the body's.
        ASSERT_EQ(Shapes.size(), 8u);
        // Being inactive does not skip the shadow: its four bands are still issued with alpha 0,
        // so the body starts at index 4 in both passes.
        EXPECT_NEAR(Shapes[0].Center().a, Active * 40.0f / 255.0f, 1e-6f);
        EXPECT_NEAR(Shapes[4].Center().a, (Active > 0 ? 180.0f : 100.0f) / 255.0f, 1e-6f);
        EXPECT_EQ(Shapes[4].Center().r, 1.0f);
    }
}

TEST_F(FragileTheme, TheCaretFadesOutAndIn) {
    // The timer's time from these clock readings alone, whatever earlier tests advanced it by.
    cTimer::Reset();
    // Replaces the real clock with s_Clock, so that each Acquire below sees exactly the time its
    // row names.
    cTimer::SetClockSourceForTests(Clock);
    const struct {
        double Now;
        float Fade;
    } Rows[] = {{10.0, 1.0f}, {10.125, 0.875f}, {10.25, 0.5f}, {10.5, 0.0f}, {10.75, 0.5f}};
    // The fade runs over a one-second cycle, down in the first half and up in the second. The
    // curve is eased: a quarter of the way down it is 1 - 2 * 0.25 * 0.25 = 0.875, where a
    // straight ramp would give 0.75. Since 10.0 is a whole number of cycles, the fades are the
    // same as for times counted from 0.
    for (const auto &r : Rows) {
        s_Clock = r.Now;
        cTimer::Acquire();
        cTheme::DrawArgs a = Args(Parts::Edit, cRect(100, 100, 300, 134));
        a.IsPressed = true;
        a.HotTend = 1.0f;
        a.Text = "abc";
        a.Cursor = 1;
        a.CaretTime = 0.0f;
        const auto Fills = Drawn(a, "SolidUI");
        ASSERT_FALSE(Fills.empty()) << r.Now;
        // The caret is the last solid fill, in the text colour (opaque at full hot tend).
        EXPECT_NEAR(AlphaOf(Fills.back().Color), r.Fade, 1.0f / 255.0f) << r.Now;
        EXPECT_NEAR(m_Theme->CaretFade((float)r.Now, 0.0f), r.Fade, 1e-4f) << r.Now;
    }
}

TEST_F(FragileTheme, AComboListOfOneItemIsOneShape) {
    for (int n : {1, 2}) {
        cTheme::DrawArgs a = Args(Parts::ComboBoxList, cRect(100, 100, 300, 100 + 28.0f * n));
        for (int k = 0; k < n; k++) {
            a.Items.Add(cStr("item"));
            a.ItemRects.Add(cRect(100, 100 + 28.0f * k, 300, 128 + 28.0f * k));
        }
        // No item is hot, so no highlight adds a shape and the count is that of the list itself.
        a.HotItem = -1;
        const auto Shapes = Drawn(a, "RadialGradientUI");
        // One shape, or a rounded rectangle's four rim bands.
        EXPECT_EQ(Shapes.size(), n == 1 ? 1u : 4u) << n;
    }
}

TEST_F(FragileTheme, AFormButtonOfNoSizeDrawsNothing) {
    cTheme::DrawArgs a = Args(Parts::FormMinimize, cRect(100, 100, 130, 120));
    EXPECT_EQ(Drawn(a, "RadialGradientUI").size(), 1u);
    // The size is read at each Draw, so changing the metric on a finished theme takes effect at
    // once. The second check looks at all shaders, to show that nothing else is drawn in the
    // button's place.
    m_Theme->Form_MinimizeSize = cVec2(0.0f, 0.0f);
    EXPECT_TRUE(Drawn(a, "RadialGradientUI").empty());
    EXPECT_TRUE(m_Stub.Draws.empty());
}

TEST_F(FragileTheme, AnEmptyClipDrawsNothingAndEveryCallEndsUnclipped) {
    cTheme::DrawArgs a = Args(Parts::Button, cRect(100, 100, 200, 134));
    a.ClipRect = cRect::Empty;
    m_Stub.Calls.clear();
    m_Stub.Draws.clear();
    m_Theme->Draw(a);
    EXPECT_TRUE(m_Stub.Draws.empty());
    a.ClipRect = cRect(0, 0, 640, 480);
    // Scales about the button's centre, (150, 117) for this rectangle, so its left edge moves from
    // 100 to 90. A visible draw under a transform must set both a clip and a world matrix, which
    // gives the two checks below something to catch if either were left behind.
    a.Transform = cMat4::ScalingAt(cVec2(150, 117), 1.2f);
    m_Theme->Draw(a);
    EXPECT_TRUE(cRender::GetClipRect().IsEmpty());
    EXPECT_EQ(cRender::GetWorldMatrix(), cMat4::Identity);
}
