// The one-line text box in the running program, answered with SDL events pushed before it
// opens (or while it runs): keys, typed UTF-8 text, clicks, drags, a press held from before,
// the box's placement and the input queue it leaves behind.
#include "comms/core/cIO.h"
#include "comms/dialogs/cDialogWindow.h"
#include "comms/dialogs/cInputString.h"
#include "comms/platform/cInput.h"
#include "tests/comms/dialogs/DialogTestData.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace comms;
namespace fs = std::filesystem;

namespace {

// What the user does, in order.
struct Act {
    // The kind decides which fields Push reads: Typed for Text, Scancode for Key, x and y for the
    // mouse kinds.
    enum Kind { Text, Key, Down, Up, Drag, Move } What;
    std::string Typed;
    SDL_Scancode Scancode = SDL_SCANCODE_UNKNOWN;
    int x = 0, y = 0;
};
// The helpers fill Act by position, so its fields must keep their order: kind, text, scancode, x,
// y. Fields left out take their defaults.
Act Type(const std::string &s) { return {Act::Text, s}; }
// Sends the key going down only; no release follows.
Act Press(SDL_Scancode k) { return {Act::Key, "", k}; }
Act Down(int x, int y) { return {Act::Down, "", SDL_SCANCODE_UNKNOWN, x, y}; }
Act Up(int x, int y) { return {Act::Up, "", SDL_SCANCODE_UNKNOWN, x, y}; }
// A move with the left button held.
Act Drag(int x, int y) { return {Act::Drag, "", SDL_SCANCODE_UNKNOWN, x, y}; }

void Push(const Act &a) {
    SDL_Event e = {};
    switch (a.What) {
    case Act::Text:
        e.type = SDL_TEXTINPUT;
        // Copies at most one byte less than the buffer holds. As e starts zeroed, the text stays
        // terminated, but longer text is cut, so long input has to be sent in several pieces.
        std::strncpy(e.text.text, a.Typed.c_str(), sizeof e.text.text - 1);
        break;
    case Act::Key:
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = a.Scancode;
        e.key.keysym.sym = SDL_GetKeyFromScancode(a.Scancode);
        break;
    case Act::Down:
    case Act::Up:
        e.type = a.What == Act::Down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = a.What == Act::Down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = a.x;
        e.button.y = a.y;
        break;
    case Act::Drag:
    case Act::Move:
        e.type = SDL_MOUSEMOTION;
        // The button mask in the motion event is all that tells a drag from a plain move.
        e.motion.state = a.What == Act::Drag ? SDL_BUTTON_LMASK : 0;
        e.motion.x = a.x;
        e.motion.y = a.y;
        break;
    }
    // SDL copies the event into its queue, so the local may go out of scope.
    SDL_PushEvent(&e);
}

// What the program is told when it asks which mouse buttons are down. It stays as the test set it,
// whatever button events are pushed; 1 makes a press look held from before the box opened.
unsigned s_Buttons = 0;
unsigned HeldButtons() { return s_Buttons; }

int s_Passes = 0;
void CountPasses() {
    // A box nobody answers is cancelled rather than left running.
    if (++s_Passes == 300) {
        // The test for exactly 300 makes the failure and the Escape happen once. The count is
        // zeroed in SetUp, not in Run, so all the rows of a table share this limit.
        ADD_FAILURE() << "the box was never answered";
        Push(Press(SDL_SCANCODE_ESCAPE));
    }
}

// Replaces the mouse button query and the box's pass hook for the length of one test. A test that
// needs to look at the open box puts its own hook in place of CountPasses.
class InputString : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_App.IsUp());
        ASSERT_EQ(CopyDialogData(), "");
        cDialogWindow_Install();
        // The program's own query must be saved before it is replaced, as TearDown puts it back.
        m_Buttons = cInput_Platform::GetMouseButtons;
        cInput_Platform::GetMouseButtons = HeldButtons;
        s_Buttons = 0;
        s_Passes = 0;
        InputString_OnPass = CountPasses;
        m_App.Step(); // the view takes the window's size
    }
    void TearDown() override {
        // Both pointers are global: left in place, they would go on steering boxes opened by later
        // tests.
        cInput_Platform::GetMouseButtons = m_Buttons;
        InputString_OnPass = nullptr;
    }
    // Opens the box anchored at (100, 100) from the top-left (y counts from the bottom).
    bool Run(const std::vector<Act> &Acts, cStr *Text) {
        // Everything is queued first because InputString does not return until the box is
        // answered. The acts therefore have to end with something that closes it, such as Return,
        // Escape or a click outside.
        for (const Act &a : Acts) {
            Push(a);
        }
        // Turns a distance from the top into one from the bottom: in a view 400 high, 100 from the
        // top is passed as 300.
        return cIO::InputString(100, m_App.Height() - 100, Text);
    }

    pelmtest::OffscreenApp m_App{400, 400};
    unsigned (*m_Buttons)() = nullptr;
};

// The box spans 28..172 by 89..112; its "ok" button 139..171 by 90..110.
const int InX = 60, InY = 100, OutX = 300, OutY = 300, OkX = 155, OkY = 100;

} // namespace

TEST_F(InputString, KeysAndTypedText) {
    // Longer than 1,023 bytes before anything is typed, so both the starting text and the
    // additions are tested against a cut.
    const std::string Long(2000, 'L');
    struct Row {
        std::vector<Act> Acts;
        bool Accepted;
        std::string Text;
        const char *Why;
    };
    const std::vector<Row> Rows = {
        {{Type("c\xc3\xa9\xe2\x9c\x93"), Press(SDL_SCANCODE_RETURN)}, true, "abc\xc3\xa9\xe2\x9c\x93",
         "Return keeps the typed UTF-8 text"},
        {{Type("d"), Press(SDL_SCANCODE_KP_ENTER)}, true, "abd", "keypad Enter accepts too"},
        {{Type("zzz"), Press(SDL_SCANCODE_ESCAPE)}, false, "ab", "Escape leaves the text as it was"},
        {{Type("\xc3\xa9"), Press(SDL_SCANCODE_BACKSPACE), Press(SDL_SCANCODE_BACKSPACE), Press(SDL_SCANCODE_RETURN)},
         true, "a", "Backspace takes whole characters"},
        {{Type("x"), Press(SDL_SCANCODE_A), Press(SDL_SCANCODE_RETURN)}, true, "abx",
         "a key press types nothing by itself: text comes from text input"},
    };
    for (const Row &r : Rows) {
        // Each row starts afresh from "ab", so typed text shows up after it and a refused edit has
        // to give back exactly "ab".
        cStr Text("ab");
        EXPECT_EQ(Run(r.Acts, &Text), r.Accepted) << r.Why;
        EXPECT_STREQ(Text.ToCharPtr(), r.Text.c_str()) << r.Why;
    }

    // No cut at 1,023 bytes.
    cStr Text(Long.c_str());
    std::vector<Act> Acts;
    // Each piece is 13 bytes, ten digits and a three-byte character, small enough for one text
    // event. Forty of them add 520 bytes, 2,520 in all.
    for (int i = 0; i < 40; i++) {
        Acts.push_back(Type("0123456789\xe2\x9c\x93"));
    }
    Acts.push_back(Press(SDL_SCANCODE_RETURN));
    ASSERT_TRUE(Run(Acts, &Text));
    std::string Want = Long;
    for (int i = 0; i < 40; i++) {
        Want += "0123456789\xe2\x9c\x93";
    }
    EXPECT_EQ(std::string(Text.ToCharPtr()), Want);
}

TEST_F(InputString, TheMouse) {
    // HandedOn: the press that ended the edit is left queued for what it was aimed at (a
    // dialog's button), so that one click both ends the edit and presses the button.
    struct Row {
        // The button mask reported while the box runs: 0 for none, 1 for a press that began before
        // it opened.
        unsigned HeldAtOpen;
        std::vector<Act> Acts;
        bool Accepted;
        int HandedOn;
        const char *Why;
    };
    const std::vector<Row> Rows = {
        {0, {Type("x"), Down(OutX, OutY)}, true, 1, "a click outside accepts"},
        {0, {Type("x"), Down(OkX, OkY)}, true, 0, "the ok button accepts"},
        {0, {Type("x"), Down(InX, InY), Up(InX, InY), Press(SDL_SCANCODE_ESCAPE)}, false, 0,
         "a click inside the field accepts nothing"},
        {0, {Type("x"), Down(InX, InY), Drag(OutX, OutY), Up(OutX, OutY), Press(SDL_SCANCODE_ESCAPE)}, false, 0,
         "a drag that starts inside does not accept when it leaves"},
        {1, {Type("x"), Drag(OutX, OutY), Up(OutX, OutY), Press(SDL_SCANCODE_ESCAPE)}, false, 0,
         "a press already down when the box opens is ignored"},
        {1, {Type("x"), Drag(OutX, OutY), Up(OutX, OutY), Down(OutX, OutY)}, true, 1,
         "after its release the next click outside counts"},
    };
    for (const Row &r : Rows) {
        // Must be set before Run, as the box has to find the button already held when it opens.
        s_Buttons = r.HeldAtOpen;
        cStr Text("ab");
        EXPECT_EQ(Run(r.Acts, &Text), r.Accepted) << r.Why;
        SDL_Event Left[8];
        // Takes only button presses out of SDL's queue and counts them. A press outside must still
        // be there, while one on the ok button must have been used up by the box.
        const int n = SDL_PeepEvents(Left, 8, SDL_GETEVENT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONDOWN);
        EXPECT_EQ(n, r.HandedOn) << r.Why;
        // Left[0] is filled only if an event was found.
        if (n == 1) {
            EXPECT_EQ(Left[0].button.x, OutX) << r.Why;
        }
        // Drops whatever the row left in the queue, so that it cannot act on the next row's box.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        EXPECT_STREQ(Text.ToCharPtr(), r.Accepted ? "abx" : "ab") << r.Why;
        EXPECT_EQ(InputString_rWnd, nullptr) << "the box is gone";
        // These flags live outside the box, so one left set would carry over into the next box
        // opened.
        EXPECT_FALSE(InputString_InitIgnore || InputString_DragIgnore || InputString_Enter) << "statics reset";
    }
}

TEST_F(InputString, PlacementIsClampedAndCountedFromTheBottom) {
    struct Row {
        int x, y;
        float AnchorX, AnchorY;
    };
    const int W = m_App.Width(), H = m_App.Height();
    // In a view of 400 by 400, y 300 gives an anchor at 100 from the top and y 10 gives 390. The
    // second row sits exactly on the x limit of 350, and the third asks for 900 and is held at
    // 350.
    const Row Rows[] = {
        {100, 300, 100.0f, (float)(H - 300)},
        {W - 50, 10, (float)(W - 50), (float)(H - 10)},
        {W + 500, 200, (float)(W - 50), (float)(H - 200)}, // past width - 50: held there
    };
    // Static, so that the lambda can write to it without a capture.
    static cVec2 Seen;
    InputString_OnPass = [] {
        // The position is read while the box is open, then Escape closes it. This is why the calls
        // below expect false.
        Seen = InputString_Pos;
        Push(Press(SDL_SCANCODE_ESCAPE));
    };
    for (const Row &r : Rows) {
        cStr Text("t");
        EXPECT_FALSE(cIO::InputString(r.x, r.y, &Text));
        // Exact comparison works here because the anchors are whole numbers that a float holds
        // without rounding.
        EXPECT_EQ(Seen.x, r.AnchorX) << r.x;
        EXPECT_EQ(Seen.y, r.AnchorY) << r.y;
    }
}

TEST_F(InputString, QueuedInputIsGoneAfterwards) {
    // This goes into the program's own input queue, not SDL's, and it is there before the box
    // opens. After the edit that queue has to be empty, so a key from before does not reach the
    // program later.
    auto *Queued = new cInput::Event;
    Queued->Kind = cInput::KindButton;
    Queued->Code = cInput::A;
    Queued->Down = true;
    ASSERT_TRUE(cInput::AddEvent(Queued));
    cStr Text("q");
    EXPECT_TRUE(Run({Press(SDL_SCANCODE_RETURN)}, &Text));
    EXPECT_EQ(cInput::GetEvents().Count(), 0);
}

// Without the fixture there is no window and no key is queued, so the call has to return by itself
// and leave the text as it was.
TEST(InputStringNoWindow, AnswersFalse) {
    cDialogWindow_Install();
    cStr Text("kept");
    EXPECT_FALSE(cIO::InputString(10, 10, &Text));
    EXPECT_STREQ(Text.ToCharPtr(), "kept");
}

TEST_F(InputString, TheBoxIsDrawnOverTheView) {
    // The lambda below captures nothing, so it reaches the program through this static pointer.
    static pelmtest::OffscreenApp *App = &m_App;
    InputString_OnPass = [] {
        // This hook stands in place of CountPasses, so it has to do the counting itself.
        if (++s_Passes == 3) { // after two frames of the box
            ASSERT_TRUE(App->Shoot());
            // A point two pixels inside the box's top left corner at (28, 89). The grey is the
            // 219, 219, 219 that the dialogs' face has.
            App->ExpectPixel(30, 91, 0xFFDBDBDBu, 3, "the box's face");
            // The text is the single letter "t", so this far to the right the field is still
            // blank.
            App->ExpectPixel(120, 105, 0xFFFFFFFFu, 3, "the empty end of the text field");
            // Inside the button's 139..171 by 90..110, four pixels below its top edge.
            App->ExpectPixel(150, 94, 0xFFBDBDBDu, 3, "the ok button");
            Push(Press(SDL_SCANCODE_ESCAPE));
        }
    };
    cStr Text("t");
    // No acts are queued: the Escape sent by the hook on pass 3 is what closes the box.
    EXPECT_FALSE(Run({}, &Text));
    // Had the box closed before pass 3, the pixel checks would have been skipped unnoticed.
    EXPECT_GE(s_Passes, 3);
}
