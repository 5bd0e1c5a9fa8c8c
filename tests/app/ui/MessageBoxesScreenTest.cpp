// Message boxes in the running program, answered by SDL events pushed into the real frames of
// the modal loop.
#include "app/ui/MessageBoxes.h"

#include "app/render/IRenderSystem.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MultilineText.h"
#include "app/ui/VScroller.h"

#include "tests/app/ui/ScreenFixture.h"

#include <functional>
#include <vector>

namespace {

using uiscreen::ScreenTest;

// Picks the buttons out of a box's direct children: the content frame has a Flat other than 0, and
// widgets that aren't frames drop out at the cast. They keep the order of the box, so [0] is Yes
// and [1] is No.
std::vector<FrameWidget *> ButtonsOf(BaseWidget *Box) {
    std::vector<FrameWidget *> r;
    for (int i = 0; i < Box->SubWidgets.Count(); i++) {
        FrameWidget *f = dynamic_cast<FrameWidget *>(Box->SubWidgets[i]);
        if (f != nullptr && f->Flat == 0 && f->Y >= 0) {
            r.push_back(f);
        }
    }
    return r;
}

// What the test does on each frame. It may capture locals, while the hook gets the plain function
// Act, which passes the call on.
std::function<void(BaseWidget *, int)> g_Act;
int g_Frame = 0;
void Act(BaseWidget *Box) {
    if (++g_Frame > 120) {
        *MessageBoxHooks::Result() = -99; // give up rather than hang
        return;
    }
    g_Act(Box, g_Frame);
}

class MessageBoxScreen : public ScreenTest {
protected:
    void SetUp() override {
        // The base comes first, as it brings up the program; TearDown goes the other way round.
        ScreenTest::SetUp();
        MessageBoxHooks::OnModalFrame = Act;
        g_Frame = 0;
        Widgets::lastKey = 0;
    }
    void TearDown() override {
        MessageBoxHooks::OnModalFrame = nullptr;
        ScreenTest::TearDown();
    }
};

TEST_F(MessageBoxScreen, AskIsAnsweredByPushedEnterAndByAClickOnNo) {
    struct Row {
        bool Click; // else Enter
        bool Expected;
    };
    for (const Row r : {Row{false, true}, Row{true, false}}) {
        // Counted for each box, or the second one would never see frame 3.
        g_Frame = 0;
        g_Act = [&](BaseWidget *Box, int Frame) {
            // By the third frame the box has its place on the screen, which the click needs.
            // Testing for equality sends the input once.
            if (Frame == 3) {
                if (r.Click) {
                    BaseWidget *No = ButtonsOf(Box)[1];
                    App->Click(int(No->ScreenX + No->Width / 2), int(No->ScreenY + No->Height / 2));
                } else {
                    App->KeyDown(SDL_SCANCODE_RETURN);
                    App->KeyUp(SDL_SCANCODE_RETURN);
                }
            }
        };
        EXPECT_EQ(Ask("Really?", "Question"), r.Expected) << (r.Click ? "click on No" : "Enter");
        // Far below the 120 at which Act gives up, so the answer came from the input.
        EXPECT_LT(g_Frame, 20);
        App->Steps(2);
    }
}

TEST_F(MessageBoxScreen, TheBoxIsCentredWithItsButtonsInEqualSlots) {
    BaseWidget *Seen = nullptr;
    g_Act = [&](BaseWidget *Box, int Frame) {
        if (Frame == 3) {
            Seen = Box;
            // A failed ASSERT leaves only this lambda; the box then stays unanswered until Act
            // gives up.
            ASSERT_TRUE(App->Shoot());
            const int W = int(Box->Width);
            EXPECT_EQ(int(Box->ScreenX), (800 - W) / 2);
            EXPECT_EQ(int(Box->ScreenY), (600 - int(Box->Height)) / 2);
            const std::vector<FrameWidget *> b = ButtonsOf(Box);
            ASSERT_EQ(b.size(), 2u);
            for (int i = 0; i < 2; i++) {
                // Each button is centred in its half of the box: with W = 400 the centres are at
                // 100 and 300.
                EXPECT_EQ(int(b[i]->X), (W * (2 * i + 1) / 2) / 2 - int(b[i]->Width) / 2) << i;
            }
            const uint32_t Empty = App->Pixel(5, 5);
            EXPECT_TRUE(Differs(App->Pixel(400, int(Box->ScreenY) + 2), Empty)) << "the frame at the centre line";
            EXPECT_TRUE(Differs(App->Pixel(int(b[0]->ScreenX + 3), int(b[0]->ScreenY + 3)), Empty)) << "a button";
            EXPECT_FALSE(Differs(App->Pixel(int(Box->ScreenX) - 10, 300), Empty)) << "nothing left of the box";
            b[1]->CallCallbacks(WM_LeftDown);
        }
    };
    EXPECT_FALSE(Ask("Centred?", "Question"));
    // Without this the test could pass with none of the checks in the lambda run.
    EXPECT_NE(Seen, nullptr);
}

TEST_F(MessageBoxScreen, ATallMessageScrollsAt450) {
    std::string Message;
    while (true) {
        int w = 525;
        // Adds lines until the text measures 600 at this width, so it exceeds 450 whatever the
        // height of a line.
        if (DrawMultilineText(0, 0, Message.c_str(), 12, 0, w, 0, 0, false) >= 600) {
            break;
        }
        Message += "line\n";
    }
    ClassArray<_str> &Ok = StdButtons::Ok();
    FrameWidget *Box = CreateMessageBox(Message.c_str(), "Tall", Ok, 0, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(Box, nullptr);
    FrameWidget *Content = nullptr;
    for (int i = 0; i < Box->SubWidgets.Count(); i++) {
        FrameWidget *f = dynamic_cast<FrameWidget *>(Box->SubWidgets[i]);
        Content = f != nullptr && f->Flat != 0 ? f : Content;
    }
    ASSERT_NE(Content, nullptr);
    EXPECT_EQ(int(Content->Height), 450 + 8) << "the content height is 450, not the message's";
    bool Scroller = false;
    for (int i = 0; i < Content->SubWidgets.Count(); i++) {
        Scroller = Scroller || dynamic_cast<VScroller *>(Content->SubWidgets[i]) != nullptr;
    }
    EXPECT_TRUE(Scroller);
    EXPECT_EQ(Content->PadRight, 3);
    // Built outside the modal loop, so the test has to delete it.
    delete Box;
}

} // namespace
