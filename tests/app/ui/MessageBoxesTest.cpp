// Message boxes answered through the per-frame hook of the modal loop, without a window.
#include "app/ui/MessageBoxes.h"

#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/ui/AskAboutUVset.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/InputText.h"
#include "app/ui/TextManager.h"
#include "app/ui/UiHooks.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"

#include "tests/app/ui/EnglishTexts.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The buttons of a box, left to right.
std::vector<FrameWidget *> ButtonsOf(BaseWidget *Box) {
    std::vector<FrameWidget *> r;
    for (int i = 0; i < Box->SubWidgets.Count(); i++) {
        FrameWidget *f = dynamic_cast<FrameWidget *>(Box->SubWidgets[i]);
        // The content frame is left out by its Flat and frames moved above the box by their
        // negative Y, so a button that has slipped to a negative Y is missing from the result.
        if (f != nullptr && f->Flat == 0 && f->Y >= 0) {
            r.push_back(f);
        }
    }
    return r;
}

// Calls the button's callbacks directly; neither a position nor a frame is needed.
void Click(BaseWidget *Button) { Button->CallCallbacks(WM_LeftDown); }
// The callbacks read the key from Widgets::lastKey, so it is set before the message goes out.
// Every button gets the message, and each one's own callback decides whether the key is meant for
// it.
void Key(BaseWidget *Box, int VK) {
    Widgets::lastKey = VK;
    for (FrameWidget *b : ButtonsOf(Box)) {
        b->CallCallbacks(WM_KeyDown);
    }
}

// What a test does with the box on each frame; the loop gives up after 50 frames.
std::function<void(BaseWidget *, int)> g_Answer;
int g_Frames = 0;
// The boxes seen, in order. Only a change of box adds an entry, so a box that is built anew shows
// up as a second one.
std::vector<BaseWidget *> g_Boxes;
// The function behind the modal loop's hook: it notes the box, counts the frame and passes both to
// g_Answer. After the limit it sets -99, a result no button has, so that a box nobody answers ends
// in a failed check and not in a hang.
void Answer(BaseWidget *Box) {
    if (g_Boxes.empty() || g_Boxes.back() != Box) {
        g_Boxes.push_back(Box);
    }
    if (++g_Frames > 50) {
        *MessageBoxHooks::Result() = -99;
        return;
    }
    g_Answer(Box, g_Frames);
}

class MessageBoxesTest : public ::testing::Test {
protected:
    void SetUp() override {
        MessageBoxHooks::OnModalFrame = Answer;
        g_Frames = 0;
        g_Boxes.clear();
        // Cleared because a box treats the key that was last pressed when it opened differently
        // from a later one.
        Widgets::lastKey = 0;
    }
    void TearDown() override {
        MessageBoxHooks::OnModalFrame = nullptr;
        MessageBoxHooks::ObjectHash = SavedHash;
        MessageBoxHooks::CreateColorPicker = SavedPicker;
        MessageBoxHooks::KeepPickerChoice = SavedKeep;
        comms::cIO::s_InputString = SavedInput;
        // Boxes shown without the modal loop may still be active; they are removed and processed
        // here so that the next test starts without them.
        Widgets::RemoveAll();
        GlobalProcessWidgets();
    }
    pelmtest::EnglishTexts Texts;
    // The saved hooks are filled in when the fixture is constructed, before a test can replace
    // them, so TearDown restores the values from outside the test.
    decltype(MessageBoxHooks::ObjectHash) SavedHash = MessageBoxHooks::ObjectHash;
    decltype(MessageBoxHooks::CreateColorPicker) SavedPicker = MessageBoxHooks::CreateColorPicker;
    decltype(MessageBoxHooks::KeepPickerChoice) SavedKeep = MessageBoxHooks::KeepPickerChoice;
    decltype(comms::cIO::s_InputString) SavedInput = comms::cIO::s_InputString;
};

TEST_F(MessageBoxesTest, AskFollowsTheButtonOrKey) {
    struct Row {
        std::function<void(BaseWidget *)> Act;
        // Stands for the key that opened the box. In the last row it is 27: the Escape sent first
        // is ignored, and the Enter after it answers true.
        int LastKeyBefore;
        bool Expected;
        const char *Why;
    };
    const Row Rows[] = {
        {[](BaseWidget *b) { Click(ButtonsOf(b)[0]); }, 0, true, "a click on Yes"},
        {[](BaseWidget *b) { Click(ButtonsOf(b)[1]); }, 0, false, "a click on No"},
        {[](BaseWidget *b) { Key(b, 13); }, 0, true, "Enter presses the first button"},
        {[](BaseWidget *b) { Key(b, 27); }, 0, false, "Escape presses the last button"},
        {[](BaseWidget *b) { Key(b, 27), Key(b, 13); }, 27, true, "the Escape that opened the box does not close it"},
    };
    // Counted from here: a test run earlier in this process may leave its own variables listed.
    const int Listed = BaseWidget::ImportantWidgets.Count();
    for (const Row &r : Rows) {
        g_Frames = 0;
        Widgets::lastKey = r.LastKeyBefore;
        // The lambda refers to the row of this pass, so it must not be used once the pass is over.
        g_Answer = [&](BaseWidget *Box, int) { r.Act(Box); };
        EXPECT_EQ(Ask("SOME_QUESTION", "SOME_CAPTION"), r.Expected) << r.Why;
        // Tells a real answer from the give-up after 50 frames.
        EXPECT_LT(g_Frames, 3) << r.Why;
        EXPECT_EQ(GlobalModalMsgBoxPtr, nullptr) << r.Why;
        EXPECT_EQ(BaseWidget::ImportantWidgets.Count(), Listed) << "no variable stays listed: " << r.Why;
        // The result is one shared variable; a value left in it would answer the next box at once.
        EXPECT_EQ(*MessageBoxHooks::Result(), 0) << "the result is cleared after the box: " << r.Why;
    }
}

TEST_F(MessageBoxesTest, OneButtonAnswersBothKeysUnlessKeysAreOff) {
    struct Row {
        int VK;
        unsigned Type;
        int Expected;
        const char *Why;
    };
    // A single button is both the first and the last, so Enter and Escape both press it. -99 means
    // that the box was still open when the loop gave up.
    const Row Rows[] = {
        {13, 0, 1, "Enter"},
        {27, 0, 1, "Escape"},
        {13, MessageBoxNoKeys, -99, "keys switched off: the box stays"},
        {65, 0, -99, "another key does nothing"},
    };
    for (const Row &r : Rows) {
        g_Frames = 0;
        g_Answer = [&](BaseWidget *Box, int) { Key(Box, r.VK); };
        EXPECT_EQ(ShowModalMessageBox("Text", "Caption", StdButtons::Ok(), r.Type, nullptr, nullptr, nullptr, 0),
                  r.Expected)
            << r.Why;
    }
}

TEST_F(MessageBoxesTest, AskPolyCountsItsKeysAndRefusesAnEmptyList) {
    // The empty string ends the list; AskPoly is given no count.
    const char *Two[] = {"FIRST", "SECOND", ""};
    const char *None[] = {""};
    // Hides the fixture's member of the same name inside this test.
    std::vector<std::string> Texts;
    g_Answer = [&](BaseWidget *Box, int) {
        for (FrameWidget *b : ButtonsOf(Box)) {
            Texts.push_back(b->Text.cpchar());
        }
        // Answers count from 1, so the button at index 1 gives 2.
        Click(ButtonsOf(Box)[1]);
    };
    EXPECT_EQ(AskPoly("Q", "C", Two), 2);
    EXPECT_EQ(Texts, (std::vector<std::string>{"FIRST", "SECOND"}));
    g_Frames = 0;
    // The terminator comes first, so there is no button. The answer is 0 without entering the
    // loop, which the frame count confirms.
    EXPECT_EQ(AskPoly("Q", "C", None), 0) << "a box nothing could close";
    EXPECT_EQ(g_Frames, 0) << "and it was never shown";
    ClassArray<_str> Empty;
    EXPECT_EQ(ShowModalMessageBox("Q", "C", Empty, 0, nullptr, nullptr, nullptr, 0), 0);
    // Creating a box from an empty list fails as well, so callers have to expect null.
    EXPECT_EQ(CreateMessageBox("Q", "C", Empty, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

TEST_F(MessageBoxesTest, WithoutAViewportTheBoxKeepsItsSize) {
    FrameWidget *Box = CreateMessageBox("Text", "Caption", StdButtons::YesNo(), 2, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(Box, nullptr);
    EXPECT_GT(Box->Height, 0);
    for (FrameWidget *b : ButtonsOf(Box)) {
        EXPECT_GT(b->Y, 0) << "no shrinking into negative heights";
    }
    // ButtonsOf leaves out frames with a negative Y, so the loop above could pass with a button
    // missing; the count closes that gap.
    EXPECT_EQ(ButtonsOf(Box).size(), 2u);
    delete Box;
}

TEST_F(MessageBoxesTest, StandardListsHoldTheirKeysTexts) {
    struct Row {
        // Refers to the list that StdButtons returns and doesn't copy it.
        ClassArray<_str> &List;
        const char *Texts;
    };
    const Row Rows[] = {
        {StdButtons::Ok(), "Ok;"},
        {StdButtons::YesNo(), "Yes;No;"},
        {StdButtons::OkNoShow(), "Ok;Do not show again;"},
        {StdButtons::OkApplySaveLoadCancel(), "Ok;Apply;Save;Load;Cancel;"},
        {StdButtons::CancelHideNext(), "Cancel;Hide;Next;"},
        {StdButtons::CancelNext(), "Next;Cancel;"},
    };
    for (const Row &r : Rows) {
        std::string s;
        for (int i = 0; i < r.List.Count(); i++) {
            // Joined in order with a closing mark after each, so a wrong order, a missing text and
            // an extra one all show. CancelNext holds Next first, whatever its name suggests.
            s += std::string(r.List[i]->cpchar()) + ";";
        }
        EXPECT_EQ(s, r.Texts);
    }
}

// An object whose fingerprint the test changes.
int g_Hash = 0;
// Ignores the object: the test changes the fingerprint without touching the object itself.
int TestHash(BaseClass *) { return g_Hash; }

TEST_F(MessageBoxesTest, ABoxIsRebuiltWhenItsObjectChanges) {
    MessageBoxHooks::ObjectHash = TestHash;
    _str Object("x");
    g_Hash = 1;
    // Frame 1 sees fingerprint 1. Frame 2 changes it to 2, which makes the loop replace the box,
    // and frame 5 clicks the first button of the new one, so the answer is 1.
    g_Answer = [](BaseWidget *Box, int Frame) {
        if (Frame == 2) {
            g_Hash = 2;
        } else if (Frame == 5) {
            Click(ButtonsOf(Box)[0]);
        }
    };
    EXPECT_EQ(ShowModalMessageBox("Edit", "Caption", StdButtons::OkCancel(), 0, &Object, nullptr, nullptr, 0), 1);
    EXPECT_EQ(g_Boxes.size(), 2u) << "one rebuild, and the box stayed open";
    // The pointer to the current box's data must not outlive the box.
    EXPECT_EQ(CurBCC, nullptr);
}

int g_Pressed = 0;
void OnPress(int Id) { g_Pressed = Id; }

TEST_F(MessageBoxesTest, NonModalBoxesReportThePressAndCloseOnRequest) {
    // Returns at once with the address of the shared result; the caller watches it for the number
    // of the button pressed.
    int *r = ShowNormalMessageBox("Working", "Caption", StdButtons::OkCancel(), 0, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r, MessageBoxHooks::Result());
    // The newest box is the last active widget. The functions return only the result, so the box
    // has to be looked up.
    BaseWidget *Box = Widgets::ActiveWidgets[Widgets::ActiveWidgets.Count() - 1];
    Click(ButtonsOf(Box)[1]);
    EXPECT_EQ(*r, 2);
    // Dead is only a mark here: the widget can still be asked, and is deleted later.
    EXPECT_TRUE(Box->IsDead()) << "a press removes the box";

    g_Pressed = 0;
    r = ShowWizardBox("STEP", "WIZARD", nullptr, nullptr, OnPress);
    Box = Widgets::ActiveWidgets[Widgets::ActiveWidgets.Count() - 1];
    EXPECT_EQ(Box->Y, 85);
    EXPECT_EQ(ButtonsOf(Box)[0]->Text, "Next");
    Click(ButtonsOf(Box)[0]);
    // The wizard box also hands the button's number to the function it was given, so its caller
    // need not watch the result.
    EXPECT_EQ(g_Pressed, 1);

    r = ShowNormalMessageBox("Working", "", StdButtons::Ok(), 0, nullptr, nullptr);
    Box = Widgets::ActiveWidgets[Widgets::ActiveWidgets.Count() - 1];
    *r = -2;
    // Writing -2 is just a request; nothing happens to the box until it is drawn.
    EXPECT_FALSE(Box->IsDead());
    Box->CallCallbacks(WM_Draw);
    EXPECT_TRUE(Box->IsDead()) << "-2 closes the open box on its next draw";
    // The request is taken back once served, or the next box would close as well.
    EXPECT_EQ(*r, 0);
}

// The engine's text input answers with a fixed text, or cancels.
const char *g_Typed = nullptr;
// Stands in for the engine's input. Returning false means cancelled, and Text is then left as it
// was.
bool Typed(int, int, comms::cStr *Text) {
    if (g_Typed == nullptr) {
        return false;
    }
    *Text = g_Typed;
    return true;
}

TEST_F(MessageBoxesTest, PleaseEnterString1ShowsTheEntryAndAnswersWhetherAccepted) {
    comms::cIO::s_InputString = Typed;
    struct Row {
        const char *Typed; // null: the entry is cancelled
        int Button;
        // Counts the terminating zero: with 5, "abcdefgh" is cut to the four letters "abcd".
        int MaxLength;
        const char *Expected;
        bool Accepted;
        const char *Why;
    };
    const Row Rows[] = {
        {"new name", 1, 64, "new name", true, "typed and Ok"},
        {"new name", 2, 64, "old", false, "typed and Cancel"},
        {nullptr, 1, 64, "old", true, "entry cancelled, Ok keeps the text"},
        {"abcdefgh", 1, 5, "abcd", true, "cut to the buffer"},
    };
    for (const Row &r : Rows) {
        // Fresh for each row, so that "old" at the end proves this row changed nothing.
        char Buffer[64] = "old";
        g_Typed = r.Typed;
        g_Frames = 0;
        // Two steps: the first frame clicks the entry line, which asks for the text, and a later
        // one presses the button. The text reaches Buffer only with Ok, which is why typing and
        // then Cancel leaves "old".
        g_Answer = [&](BaseWidget *Box, int Frame) {
            if (Frame == 1) {
                BaseWidget *Line = Box->Find("ENTRY", true);
                ASSERT_NE(Line, nullptr);
                Click(Line);
            } else {
                Click(ButtonsOf(Box)[r.Button - 1]);
            }
        };
        EXPECT_EQ(PleaseEnterString1("ENTER_NAME", "CAPTION", Buffer, r.MaxLength), r.Accepted) << r.Why;
        EXPECT_STREQ(Buffer, r.Expected) << r.Why;
    }
}

TEST_F(MessageBoxesTest, LongTextsSurviveAnUnchangedEntry) {
    // Accepts the entry without touching the text, so whatever comes back has passed through
    // InputText's own copying. 5000 characters show that no fixed buffer cuts it short.
    comms::cIO::s_InputString = [](int, int, comms::cStr *) { return true; };
    const std::string Long(5000, 'q');
    DString Text(Long.c_str());
    EXPECT_TRUE(InputText(10, 10, Text));
    EXPECT_EQ(std::string(Text.cpchar()), Long);
    DString Number("1,5");
    EXPECT_TRUE(InputText(10, 10, Number));
    // An accepted entry has its comma turned into a point, so that "1,5" reads as a number.
    EXPECT_STREQ(Number.cpchar(), "1.5");
    comms::cIO::s_InputString = [](int, int, comms::cStr *) { return false; };
    DString Kept("a,b");
    EXPECT_FALSE(InputText(10, 10, Kept));
    // A cancelled entry leaves the text alone, comma included.
    EXPECT_STREQ(Kept.cpchar(), "a,b");
}

TEST(ColorPickerSize, FollowsTheViewportWithinLimits) {
    struct Row {
        int Viewport, Width, Height;
    };
    // 1000 and 2000 give the same size, so growth stops at 355 by 450. In every row the width is
    // 95 less than the height.
    const Row Rows[] = {{1000, 355, 450}, {600, 255, 350}, {300, 105, 200}, {2000, 355, 450}};
    for (const Row &r : Rows) {
        int w = 0, h = 0;
        ColorPickerSize(r.Viewport, w, h);
        EXPECT_EQ(w, r.Width) << r.Viewport;
        EXPECT_EQ(h, r.Height) << r.Viewport;
    }
}

bool g_Kept = false;
TEST_F(MessageBoxesTest, ColorPickerChangesTheColourOnlyWhenConfirmed) {
    // Plays a user who chooses a colour at once: the box is changed before any button is pressed,
    // so the Cancel row shows that the choice is dropped.
    MessageBoxHooks::CreateColorPicker = [](BaseWidget *, float *Rgba) { Rgba[0] = 0, Rgba[1] = 0.5f, Rgba[2] = 1; };
    MessageBoxHooks::KeepPickerChoice = [] { g_Kept = true; };
    struct Row {
        int Button;
        unsigned Expected;
        bool Confirmed;
    };
    // The first component goes to the lowest byte: 0 becomes 00, 0.5 becomes 80 and 1 becomes FF,
    // which gives FF8000. The top byte isn't written by the picker and keeps its 80.
    const Row Rows[] = {{1, 0x80FF8000u, true}, {2, 0x80102030u, false}};
    for (const Row &r : Rows) {
        unsigned Color = 0x80102030u;
        g_Kept = false;
        g_Frames = 0;
        g_Answer = [&](BaseWidget *Box, int) { Click(ButtonsOf(Box)[r.Button - 1]); };
        EXPECT_EQ(ShowColorPickerDialog(Color), r.Confirmed);
        EXPECT_EQ(Color, r.Expected);
        // The picker is told to keep its choice only after Ok.
        EXPECT_EQ(g_Kept, r.Confirmed);
    }
}

TEST_F(MessageBoxesTest, TheCoreAndAdapterBoxesComeHere) {
    // The fixture doesn't save these three hooks, so the test does it and puts them back at the
    // end.
    auto SavedCore = comms::cCoreHooks::ShowMessageBox;
    auto SavedIrs = IRS_Services::ShowModalMessageBox;
    auto SavedUv = UvSetHooks::ShowModalMessageBox;
    MessageBoxes_InstallHooks();
    PlatformShims_InstallHooks();
    EXPECT_EQ(UvSetHooks::ShowModalMessageBox, &ShowModalMessageBox);
    struct Row {
        int Style, Button, Expected;
    };
    // The core expects its own answer codes, not button numbers: Yes, the first button, gives 8
    // and No, the second, gives 4, while a lone Ok gives 1.
    const Row Rows[] = {{comms::cMessageBox_Ok, 1, 1}, {comms::cMessageBox_YesNo, 1, 8}, {comms::cMessageBox_YesNo, 2, 4}};
    for (const Row &r : Rows) {
        g_Frames = 0;
        int Count = 0;
        g_Answer = [&](BaseWidget *Box, int) {
            Count = int(ButtonsOf(Box).size());
            Click(ButtonsOf(Box)[r.Button - 1]);
        };
        EXPECT_EQ(comms::cCoreHooks::ShowMessageBox("Text", "Caption", r.Style), r.Expected) << r.Style;
        // The style also decides how many buttons the box has.
        EXPECT_EQ(Count, r.Style == comms::cMessageBox_Ok ? 1 : 2);
    }
    comms::cCoreHooks::ShowMessageBox = SavedCore;
    IRS_Services::ShowModalMessageBox = SavedIrs;
    UvSetHooks::ShowModalMessageBox = SavedUv;
}

} // namespace
