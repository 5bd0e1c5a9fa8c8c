/*
 * Opens the options box through the shell's command, lets its modal loop run a few frames and
 * checks that it holds many controls and really paints them. ShowOptions does not come back while
 * the box is up, so the measuring is done from the modal frame hook, which leaves its numbers in
 * the namespace variables. The expectations read those variables once the box has closed.
 */
#include "app/options/AppOptions.h"
#include "app/shell/PenInterface.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/MessageBoxes.h"

#include "tests/app/shell/InterfaceFixture.h"
#include "tests/app/ui/UiTestData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

int OptFrames = 0;
int OptControls = 0;
Rct OptBox{};
uint32_t OptInside = 0, OptOutside = 0;
std::function<void(BaseWidget *)> OptLook;

// The count includes w itself, so a box with two live leaves gives 3. A child that is not live is
// skipped with its whole subtree.
int CountLive(const BaseWidget *w) {
    int n = 1;
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        if (BaseWidget::IsLive(w->SubWidgets[i])) {
            n += CountLive(w->SubWidgets[i]);
        }
    }
    return n;
}

class OptionsBoxScreen : public shelltest::InterfaceApp {
protected:
    void TearDown() override {
        MessageBoxHooks::OnModalFrame = nullptr;
        InterfaceApp::TearDown();
    }
};

// The shell's options command shows the box with the form's controls; Ok closes it.
TEST_F(OptionsBoxScreen, TheOptionsCommandShowsTheForm) {
    ASSERT_TRUE(Start(1024, 768));
    App->Steps(2);
    OptFrames = OptControls = 0;
    MessageBoxHooks::OnModalFrame = [](BaseWidget *Box) {
        // Frames 1 and 2 pass untouched; the third is measured once, before the result is set.
        if (++OptFrames == 3) {
            OptControls = CountLive(Box);
            OptBox = Rct{Box->ScreenX, Box->ScreenY, Box->Width, Box->Height};
            OptLook(Box);
        }
        if (OptFrames >= 3) {
            *MessageBoxHooks::Result() = 1;
        }
    };
    OptLook = [this](BaseWidget *) {
        ASSERT_TRUE(App->Shoot());
        if (std::getenv("PELM_WRITE_SHOTS") != nullptr) {
            App->WritePng(std::getenv("PELM_WRITE_SHOTS"));
        }
        int Differ = 0, Seen = 0;
        const uint32_t Corner = App->Pixel(int(OptBox.x) + 3, int(OptBox.y) + 3);
        for (int y = int(OptBox.y) + 20; y < int(OptBox.y + OptBox.h) - 20; y += 7) {
            for (int x = int(OptBox.x) + 8; x < int(OptBox.x + OptBox.w) - 8; x += 7) {
                Differ += pelmtest::PixelsDiffer(App->Pixel(x, y), Corner) ? 1 : 0;
                Seen++;
            }
        }
        OptInside = uint32_t(Differ);
        OptOutside = uint32_t(Seen);
    };
    const uint32_t Kept = AppOptions::InterfaceColor;
    PenInterface::instance()->ShowOptions();
    EXPECT_GE(OptFrames, 3);
    // About 110 members, most with a label and a control.
    EXPECT_GT(OptControls, 150);
    EXPECT_GT(OptBox.w, 100);
    EXPECT_GT(OptBox.h, 100);
    // More than one sample in twenty must differ from the corner pixel, so an empty box fails.
    EXPECT_GT(OptInside, OptOutside / 20) << "the form's rows show inside the box";
    EXPECT_EQ(AppOptions::InterfaceColor, Kept);
    App->Steps(2);
}

} // namespace
