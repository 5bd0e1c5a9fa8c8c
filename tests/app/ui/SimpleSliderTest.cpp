// Sliders: the shown value, the press zones, typed values through the text entry and drags
// applied frame by frame.
#include "app/ui/BasicWidgets.h"
#include "app/ui/InputText.h"
#include "app/ui/KeyState.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/WidgetRouting.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "comms/platform/cInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

namespace {

// The text entry answers with Typed (accepting it) and records what it was given.
std::string Typed;
// What the slider put into the entry before Answer replaced it; TypedValues compares it with the
// expected text.
std::string Offered;
int Entries = 0;
int EntryX = 0, EntryY = 0;
// Text carries the value both ways, so Offered has to be read before Typed overwrites it.
// Returning true accepts the entry.
bool Answer(int x, int y, comms::cStr *Text) {
    Entries++;
    EntryX = x, EntryY = y;
    Offered = Text->ToCharPtr();
    *Text = Typed.c_str();
    return true;
}

// Counts the WN_ValueChanged notifications of the slider, to which SetUp binds it. The comma makes
// Changed return false whatever the count.
struct Notes : BaseWidget {
    int Changes = 0;
    bool Changed() { return Changes++, false; }
};

// The text entry, the button, the press flag and the resize mask are globals. TearDown puts the
// entry back and clears the others, so that a later test does not start with a held button or a
// replaced entry.
class SimpleSliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        WidgetRouting_InstallHooks();
        InitWinCodes();
        // The input tables are set up on first use, clearing the button state set here.
        comms::cInput::Init();
        Saved = comms::cIO::s_InputString;
        comms::cIO::s_InputString = Answer;
        Entries = 0;
        // Press adds its x to this left edge of 100. With a width of 100, the offsets in the tests
        // are both pixels and percent of the slider.
        s.ScreenX = 100, s.ScreenY = 50, s.Width = 100, s.Height = 24;
        s.AddCallback(WN_ValueChanged, new wpcallback<Notes>(&n, &Notes::Changed), false);
    }
    void TearDown() override {
        comms::cIO::s_InputString = Saved;
        comms::cInput_MouseState.Left = false;
        Widgets::lPressed = false;
        ReszMask = 0;
    }
    // A press at x pixels from the slider's left edge.
    bool Press(int x) {
        // A press needs both the held button and the lPressed flag. The slider clears lPressed
        // when it takes the press, so the flag has to be set again for each one.
        Widgets::MouseX = int(s.ScreenX) + x;
        comms::cInput_MouseState.Left = true;
        Widgets::lPressed = true;
        return s.on_mmove(0);
    }
    std::string Shown() {
        char t[64];
        s.ValueText(t, sizeof t);
        return t;
    }

    bool (*Saved)(int, int, comms::cStr *) = nullptr;
    SimpleSlider s;
    Notes n;
};

} // namespace

TEST_F(SimpleSliderTest, ValueBoxTexts) {
    float v = 0;
    int i = 0;
    struct Row {
        float Stored;
        float Scale;
        bool Reciprocal, Integer;
        const char *Text;
        const char *Why;
    } Rows[] = {
        {0.25f, 100, false, false, "25%", "a scale of 100 shows a percentage"},
        {0.25f, 1, false, false, "0.25", "two decimals up to 10"},
        {12.4f, 1, false, false, "12", "none above 10"},
        {0, 1, false, false, "0", "none for 0"},
        {-3.5f, 1, false, false, "-3.50", "the magnitude counts"},
        {0.5f, 1, true, false, "2.00", "a reciprocal slider shows 1 / value"},
        {7, 1, false, true, "7", "an integer is shown as an integer"},
        {12, 1, false, true, "12", "above 10 as well"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Only one of the two pointers is bound per row, so the text can come from nowhere else.
        s.FloatValue = r.Integer ? nullptr : &v;
        s.IntValue = r.Integer ? &i : nullptr;
        v = r.Stored, i = int(r.Stored);
        s.VisibleScale = r.Scale;
        s.Reciprocal = r.Reciprocal;
        EXPECT_EQ(Shown(), r.Text);
        // 1.25 becomes 125 at a scale of 100 and 0.8 on a reciprocal slider, and has to come back
        // to 1.25 from either.
        EXPECT_FLOAT_EQ(s.ToRealScale(s.ToVisibleScale(1.25f)), 1.25f) << "the two scales are inverse";
    }
    s.IntValue = nullptr, s.FloatValue = nullptr;
    s.VisibleScale = 1, s.Reciprocal = false;
    EXPECT_EQ(Shown(), "0") << "nothing bound shows OwnValue";
}

TEST_F(SimpleSliderTest, PressZonesOfA100PixelSlider) {
    float v = 0.5f;
    s.FloatValue = &v;
    Typed = "0.75";
    struct Row {
        int x;
        bool Drags, Enters;
        int Cursor;
        const char *Why;
    } Rows[] = {
        {10, true, false, 2, "on the caption"},
        {44, true, false, 2, "less than 45 pixels in"},
        {45, false, false, 2, "between the caption and the box: the click is only taken"},
        {50, false, false, 2, "still between"},
        {51, false, true, 0, "more than 50 pixels in: the value box"},
        {95, false, true, 0, "the box's right end"},
    };
    // The rows stand on both sides of each limit, 44 and 45 for the caption, 50 and 51 for the
    // box, so a limit that moves by one pixel fails.
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // A drag is recognised by the focus flag, which the row before may have left set.
        s.Flags &= ~WidgetFocused;
        Entries = 0;
        EXPECT_TRUE(Press(r.x)) << "the press is consumed";
        EXPECT_FALSE(Widgets::lPressed);
        EXPECT_EQ((s.Flags & WidgetFocused) != 0, r.Drags);
        EXPECT_EQ(Entries, r.Enters ? 1 : 0);
        EXPECT_EQ(s.CursorKind, r.Cursor);
    }
    // The last row pressed at 95, yet the entry opened at 170, which is ScreenX plus 70: its place
    // follows the box, not the pointer.
    EXPECT_EQ(EntryX, 170) << "the entry opens over the box";

    s.Flags &= ~WidgetFocused;
    Entries = 0;
    ReszMask = 4;
    // 60 lies in the value box, where the press would open the entry if ReszMask were 0.
    Press(60);
    EXPECT_EQ(Entries, 0) << "not while a widget is being resized";
    ReszMask = 0;
    Widgets::lPressed = true;
    comms::cInput_MouseState.Left = false;
    EXPECT_FALSE(s.on_mmove(1)) << "a move with the button up passes";
    Widgets::lPressed = false;
    comms::cInput_MouseState.Left = true;
    Widgets::MouseX = 110;
    // The button is held but there is no new press, as when the pointer arrives with the button
    // already down. The move is consumed, yet the focus that a drag needs is not given.
    EXPECT_TRUE(s.on_mmove(1));
    EXPECT_EQ(s.Flags & WidgetFocused, 0u) << "moving over the caption starts no drag";
}

TEST_F(SimpleSliderTest, TypedValues) {
    float v = 0.5f;
    int i = 3;
    struct Row {
        bool Float, Integer, Reciprocal;
        float Scale;
        const char *Typed;
        const char *Offered;
        float WantFloat;
        int WantInt;
        int Changes;
        const char *Why;
    } Rows[] = {
        {true, false, true, 1, "4", "2.00", 0.25f, 3, 1, "a reciprocal slider stores 1 / typed"},
        {true, false, false, 100, "25", "50.00", 0.25f, 3, 1, "typed in shown units"},
        {true, false, false, 1, "1,5", "0.50", 1.5f, 3, 1, "a decimal comma reads as a point"},
        {true, false, false, 1, "7", "0.50", 7, 3, 1, "typed values are not clamped"},
        {true, false, true, 1, "0", "2.00", 0.5f, 3, 0, "a reciprocal slider refuses 0 and keeps its value"},
        {false, true, false, 1, "12", "3", 0.5f, 12, 1, "an integer slider"},
        {true, true, false, 1, "9", "3", 9, 9, 1, "both bound: the integer fills the box, both take it"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Both variables are reset for every row, so the one that is not bound must still hold 0.5
        // or 3 afterwards.
        v = 0.5f, i = 3, n.Changes = 0;
        s.FloatValue = r.Float ? &v : nullptr;
        s.IntValue = r.Integer ? &i : nullptr;
        s.Reciprocal = r.Reciprocal;
        s.VisibleScale = r.Scale;
        Typed = r.Typed;
        // 80 lies in the value box. Answer replies within the press, so the value, Offered and the
        // notification count are final when Press returns.
        Press(80);
        EXPECT_EQ(Offered, r.Offered);
        // The typed text goes back through the inverse of the shown scale. At a scale of 100, 0.5
        // is offered as 50.00, without the percent sign, and 25 is stored as 0.25. On a reciprocal
        // slider 4 is stored as 1 / 4.
        EXPECT_FLOAT_EQ(v, r.WantFloat);
        EXPECT_EQ(i, r.WantInt);
        // An accepted value notifies once, even with both variables bound; a refused one does not
        // notify at all.
        EXPECT_EQ(n.Changes, r.Changes);
    }
}

TEST_F(SimpleSliderTest, LongTypedTextIsCutToTheBox) {
    float v = 0;
    s.FloatValue = &v;
    // 600 digits stand for 1e599, far beyond the largest float of about 3.4e38, and would read as
    // infinity if taken whole.
    Typed = "1" + std::string(599, '0');
    Press(80);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(n.Changes, 1);
    // 31 characters fit the box: the number read has 31 digits.
    EXPECT_FLOAT_EQ(v, 1e30f);
}

TEST(InputText, CopiesBackWithinTheBuffer) {
    // This test does not use the fixture, so it saves and restores the entry itself.
    auto Saved = comms::cIO::s_InputString;
    comms::cIO::s_InputString = Answer;
    struct Row {
        std::string Typed;
        size_t Size;
        const char *Want;
        const char *Why;
    } Rows[] = {
        {"1,5", 32, "1.5", "a decimal comma becomes a point"},
        {"-1 000,25", 32, "-1 000.25", "blanks and minus signs keep it a number"},
        {"a,b", 32, "a,b", "a text with letters keeps its commas"},
        {"abcdef", 4, "abc", "cut to the buffer"},
        {"a\xC3\xA9z", 3, "a", "never half a character"},
        {std::string(600, 'x'), 512, nullptr, "at most 511 bytes"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Typed = r.Typed;
        // The buffer has exactly Size bytes and the terminator takes one of them: 4 bytes keep
        // "abc". With 3 bytes, only the first half of the two-byte character would fit after the
        // "a", so it is dropped whole.
        std::string Buffer(r.Size, '\0');
        ASSERT_TRUE(InputText(5, 5, Buffer.data(), r.Size));
        const std::string Got = Buffer.c_str();
        // Want is null for the 600-character row, whose expected text is built here: 512 bytes
        // less the terminator.
        EXPECT_EQ(Got, r.Want != nullptr ? r.Want : std::string(511, 'x'));
    }
    // This entry changes the text and then returns false, so the buffer can only stay the same if
    // InputText copies back on acceptance alone.
    comms::cIO::s_InputString = [](int, int, comms::cStr *t) { return *t = "changed", false; };
    char Text[8] = "keep";
    EXPECT_FALSE(InputText(5, 5, Text));
    EXPECT_STREQ(Text, "keep") << "a cancelled entry changes nothing";
    comms::cIO::s_InputString = Saved;
}

TEST_F(SimpleSliderTest, DragsApplyOncePerFrame) {
    float v = 0;
    int i = 0;
    struct Step {
        int x;      // pointer x relative to the press
        float Float;
        int Int;
    };
    struct Row {
        bool Integer, Reciprocal;
        float Min, Max, Start;
        std::initializer_list<Step> Steps;
        const char *Why;
    } Rows[] = {
        {false, false, 0, 1, 0.25f, {{100, 0.75f, 0}, {160, 1, 0}, {100, 0.7f, 0}},
         "100 pixels add half the range; the value stops at 1 and turns back at once"},
        {true, false, 0, 10, 3, {{19, 0, 3}, {20, 0, 4}, {39, 0, 4}, {40, 0, 5}, {-400, 0, 0}},
         "an integer waits for 20 pixels per unit and stops at 0"},
        {false, true, 0, 1, 0.5f, {{50, 1.0f / 2.25f, 0}, {-300, 1, 0}},
         "a reciprocal range ending at 0 drags at a finite pace and stays finite"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        v = r.Start, i = int(r.Start);
        s.FloatValue = r.Integer ? nullptr : &v;
        s.IntValue = r.Integer ? &i : nullptr;
        s.Reciprocal = r.Reciprocal;
        s.MinValue = r.Min, s.MaxValue = r.Max;
        // 10 lies on the caption, so this press gives the slider the focus and starts the drag.
        Press(10);
        const int x0 = Widgets::MouseX;
        for (const Step &st : r.Steps) {
            Widgets::MouseX = x0 + st.x;
            // Moving the pointer alone changes nothing here; draw reads MouseX and applies the way
            // moved since the last frame. From 0.25, 100 pixels give 0.75. The next 60 would give
            // 1.05 and stop at 1. Going back 60 takes off 0.3 from there, hence 0.7.
            s.draw();
            if (r.Integer) {
                // Half the range of 10 over 100 pixels is one unit per 20 pixels. Pixels short of
                // a unit are kept for later frames: 39 still shows 4, and one more pixel gives 5.
                EXPECT_EQ(i, st.Int) << st.x;
            } else {
                // A reciprocal drag moves the shown value: 0.5 is shown as 2, 50 pixels raise that
                // to 2.25, and 1 / 2.25 is stored. Far to the left it stops at 1, the reciprocal
                // of MaxValue.
                EXPECT_NEAR(v, st.Float, 1e-5f) << st.x;
            }
        }
        comms::cInput_MouseState.Left = false;
        // The release is noticed in draw, so one more frame is needed to drop the focus before the
        // next row presses.
        s.draw();
        EXPECT_EQ(s.Flags & WidgetFocused, 0u) << "the drag ends with the button";
    }
}
