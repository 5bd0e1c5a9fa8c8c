// The cursor rules of cInput::SetCursor, observed through stand-in platform calls.
#include "comms/platform/cInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace comms;

namespace {

// Holds the platform calls since the last clear, in order, so a row checks their sequence as well
// as their number.
std::vector<std::string> s_Calls;
void Theme(int Shape) { s_Calls.push_back("theme " + std::to_string(Shape)); }
void Show(bool Visible) { s_Calls.push_back(Visible ? "show" : "hide"); }

} // namespace

TEST(cInputCursor, ShapesReachThePlatformOnlyWhenTheyChange) {
    // These are process-wide, so they are put back at the end. The row checks are EXPECTs, which
    // let a failing row run on to the restore.
    const auto SavedTheme = cInput_Platform::SetThemeCursor;
    const auto SavedShow = cInput_Platform::ShowCursor;
    const int SavedShape = cMacMain_CurCursorIndex;
    cInput_Platform::SetThemeCursor = Theme;
    cInput_Platform::ShowCursor = Show;
    // No shape is remembered yet. Starting from the arrow instead would make the first row find
    // nothing to change and record no call.
    cMacMain_CurCursorIndex = -1;

    const int Hidden = cInput::Cursor::Hidden, Arrow = cInput::Cursor::Arrow;
    // Rows run in order, each starting from the shape the row before left behind: shape 6 expects
    // "show" only because the previous row ended hidden. Moving a row changes what it should
    // expect.
    struct Row {
        const char *Why;
        int Shape;
        std::vector<std::string> Calls;
        int Remembered;
    } Rows[] = {
        {"-1 is the arrow, set once at the start", -1, {"theme 0"}, Arrow},
        {"the same shape again costs nothing", Arrow, {}, Arrow},
        {"a shape past the table is the arrow too", cInput::Cursor::Count + 3, {}, Arrow},
        {"another shape selects its theme cursor", 7, {"theme 7"}, 7},
        {"hidden hides without touching the theme", Hidden, {"hide"}, Hidden},
        {"hidden again stays hidden", Hidden, {"hide"}, Hidden},
        {"leaving hidden sets the shape and shows the cursor", 6, {"theme 6", "show"}, 6},
        {"a negative shape other than -1 is the arrow", -5, {"theme 0"}, Arrow},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        s_Calls.clear();
        cInput::SetCursor(r.Shape);
        EXPECT_EQ(s_Calls, r.Calls);
        EXPECT_EQ(cMacMain_CurCursorIndex, r.Remembered);
    }

    cInput_Platform::SetThemeCursor = SavedTheme;
    cInput_Platform::ShowCursor = SavedShow;
    cMacMain_CurCursorIndex = SavedShape;
}
