// Keys, clicks and dialogs as a user meets them: the built program on a virtual X display,
// given real X events. Positions are window pixels of the 1280x1024 screen with the shipped
// layout after a mesh import.
#include "tests/xreal/XSession.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using xreal::Box;
using xreal::Shot;

// The smoothed cube fills the middle of the viewport.
const Box ModelArea{420, 300, 420, 380};
// The opacity value of the tool bar ("100%").
const Box OpacityValue{1040, 24, 80, 20};
// The middle of the screen, where dialogs open.
const Box DialogArea{400, 300, 480, 400};
// The mouse rests over empty viewport, away from the model, panels and hints.
constexpr int RestX = 60, RestY = 900;

const char *const CubeObj = "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                            "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                            "f 1/1 4/4 3/3 2/2\nf 5/1 6/2 7/3 8/4\nf 1/1 2/2 6/3 5/4\nf 2/1 3/2 7/3 6/4\n"
                            "f 3/1 4/2 8/3 7/4\nf 4/1 1/2 5/3 8/4\n";

// The shipped pen paints green.
bool IsPaint(uint32_t c) {
    const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return g > r + 24 && g > b + 24;
}

// The cube's dark lower half below the middle of the viewport: neither the empty scene nor a
// dialog is this dark there.
bool CubeShown(const Shot &S) {
    int Dark = 0;
    for (int y = 580; y < 620; y++) {
        for (int x = 620; x < 660; x++) {
            const uint32_t c = S.At(x, y);
            Dark += (c >> 16) < 0x20 && ((c >> 8) & 0xFF) < 0x20 && (c & 0xFF) < 0x20 ? 1 : 0;
        }
    }
    return Dark >= 1400;
}

std::vector<std::string> ScenesIn(const std::string &Folder) {
    std::vector<std::string> Names;
    std::error_code Ignored;
    for (const auto &e : std::filesystem::directory_iterator(Folder, Ignored)) {
        if (e.path().extension() == ".pmb") {
            Names.push_back(e.path().filename().string());
        }
    }
    return Names;
}

// A session with the cube imported for painting through the import dialog's Ok (Enter).
class XPainting : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pelmtest::WriteFile(Cube.File("cube.obj"), CubeObj));
        ASSERT_TRUE(X.Start({"-mv", Cube.File("cube.obj")})) << X.Error();
        ASSERT_TRUE(X.WaitLog("Loaded mesh file")) << X.Log();
        ASSERT_TRUE(X.MoveTo(RestX, RestY));
        // The import options open in the frames after the mesh is read; Enter is their Ok. A
        // loaded machine may show them only after the picture looked settled: Enter again then.
        for (int i = 0; i < 5 && Start.Empty(); i++) {
            const Shot Now = X.Settled();
            ASSERT_FALSE(Now.Empty());
            if (CubeShown(Now)) {
                Start = Now;
                break;
            }
            ASSERT_TRUE(X.Key("Return"));
            X.FirstChange(Now, Box{0, 0, Now.W, Now.H - xreal::Session::StatusLine}, 1);
        }
        ASSERT_FALSE(Start.Empty()) << "the cube did not appear";
    }

    // A stroke across the cube, the pointer back at rest; the screen after it.
    Shot Stroke(int x0, int y0, int x1, int y1) {
        EXPECT_TRUE(X.Drag(x0, y0, x1, y1));
        X.MoveTo(RestX, RestY);
        return X.Settled();
    }

    pelmtest::TempDir Cube;
    xreal::Session X;
    Shot Start;
};

using XHotkeys = XPainting;

// Every combination the File and Edit menus show runs its own command, and a plain key runs
// only without modifiers.
TEST_F(XHotkeys, CombinationsRunTheirOwnCommands) {
    // Ctrl+Z after a stroke puts back the pixels the stroke changed.
    {
        const Shot Before = X.Settled();
        const Shot Painted = Stroke(560, 420, 720, 440);
        const auto Changed = xreal::DiffPixels(Before, Painted, ModelArea);
        ASSERT_GT(Changed.size(), 200u) << "the stroke painted nothing: " << X.Keep(Before, "before")
                                        << " " << X.Keep(Painted, "painted");
        ASSERT_TRUE(X.Key("ctrl+z"));
        const Shot Undone = X.ChangedFrom(Painted, ModelArea, int(Changed.size() / 2));
        ASSERT_FALSE(Undone.Empty()) << "Ctrl+Z changed nothing: " << X.Keep(Before, "before") << " "
                                     << X.Keep(Painted, "painted");
        // The cube's six faces share one UV square, and the per-vertex textures hold one texel
        // per UV place: a face the stroke touched is drawn again into texels the other faces
        // read too, and they show its shading afterwards. So the paint is what is counted.
        const auto Paint = IsPaint;
        size_t Green = 0, Left = 0;
        for (const auto &p : Changed) {
            Green += Paint(Painted.At(p.first, p.second)) ? 1 : 0;
            Left += Paint(Undone.At(p.first, p.second)) ? 1 : 0;
        }
        ASSERT_GT(Green, 100u) << "the stroke left no paint";
        EXPECT_LE(Left, Green / 50) << "Ctrl+Z left the stroke: " << X.Keep(Undone, "undone");
        // Ctrl+Y brings it back.
        ASSERT_TRUE(X.Key("ctrl+y"));
        const Shot Redone = X.ChangedFrom(Undone, ModelArea, int(Green / 2));
        ASSERT_FALSE(Redone.Empty()) << "Ctrl+Y changed nothing";
        size_t Back = 0;
        for (const auto &p : Changed) {
            Back += Paint(Redone.At(p.first, p.second)) ? 1 : 0;
        }
        EXPECT_GE(Back, Green * 9 / 10) << "Ctrl+Y did not bring the stroke back: " << X.Keep(Redone, "redone");
    }
    // Ctrl+O opens the open dialog and leaves the opacity as it was; Escape closes it.
    {
        const Shot Before = X.Settled();
        ASSERT_TRUE(X.Key("ctrl+o"));
        const Shot Dialog = X.ChangedFrom(Before, DialogArea, 5000);
        ASSERT_FALSE(Dialog.Empty()) << "Ctrl+O opened no dialog";
        EXPECT_EQ(CountDiff(Before, Dialog, OpacityValue), 0) << "Ctrl+O ran O's command";
        ASSERT_TRUE(X.Key("Escape"));
        const Shot Closed = X.ChangedFrom(Dialog, DialogArea, 5000);
        ASSERT_FALSE(Closed.Empty()) << "Escape left the open dialog";
        EXPECT_LT(CountDiff(Before, Closed, DialogArea), 50);
    }
    // O alone lowers the opacity.
    {
        const Shot Before = X.Settled();
        ASSERT_TRUE(X.Key("o"));
        EXPECT_FALSE(X.ChangedFrom(Before, OpacityValue, 5).Empty()) << "O left the opacity";
    }
}

// Pixels of Region lighter than 200 in every channel: a menu's holder strip drawn white.
int WhiteIn(const Shot &S, const Box &Region) {
    int n = 0;
    for (int y = Region.Y; y < Region.Y + Region.H; y++) {
        for (int x = Region.X; x < Region.X + Region.W; x++) {
            const uint32_t c = S.At(x, y);
            n += (c >> 16) >= 200 && ((c >> 8) & 0xFF) >= 200 && (c & 0xFF) >= 200 ? 1 : 0;
        }
    }
    return n;
}

// The menu bar's titles and the first lines of the File menu.
constexpr int FileX = 13, EditX = 41, MenuY = 11, FirstLineY = 42, OptionsLineY = 149;
// The strip along the top of the menu under a title, above its first line.
Box HolderStrip(int Title) { return Box{Title, 24, 80, 12}; }
const Box MenuArea{0, 22, 240, 300};

// One click opens the File menu, whose first line is no white bar, and one click runs that
// line ("New scene"); on the painted scene it asks first, and Escape answers as Cancel.
TEST_F(XHotkeys, MenusOpenAndRunOnOneClickAndEscapeCancelsTheQuestion) {
    const Shot Before = Stroke(560, 420, 720, 440);
    for (int Title : {FileX, EditX}) {
        ASSERT_TRUE(X.Click(Title, MenuY));
        const Shot Menu = X.ChangedFrom(Before, MenuArea, 2000);
        ASSERT_FALSE(Menu.Empty()) << "one click opened no menu at " << Title;
        EXPECT_EQ(WhiteIn(Menu, HolderStrip(Title)), 0) << "a white bar tops the menu: " << X.Keep(Menu, "menu");
        ASSERT_TRUE(X.Key("Escape"));
        X.MoveTo(RestX, RestY);
        ASSERT_FALSE(X.ChangedFrom(Menu, MenuArea, 2000).Empty()) << "Escape left the menu";
    }
    ASSERT_TRUE(X.Click(FileX, MenuY));
    const Shot Menu = X.ChangedFrom(Before, MenuArea, 2000);
    ASSERT_FALSE(Menu.Empty());
    ASSERT_TRUE(X.Click(60, FirstLineY));
    X.MoveTo(RestX, RestY);
    const Shot Question = X.ChangedFrom(Menu, DialogArea, 2000);
    ASSERT_FALSE(Question.Empty()) << "one click on the first line ran nothing";
    ASSERT_TRUE(CubeShown(Question)) << "the painted scene went without a question: " << X.Keep(Question, "question");
    ASSERT_TRUE(X.Key("Escape"));
    const Shot Answered = X.ChangedFrom(Question, DialogArea, 2000);
    ASSERT_FALSE(Answered.Empty()) << "Escape left the question";
    EXPECT_LT(CountDiff(Before, Answered, DialogArea), 50) << "Escape did not keep the scene: " << X.Keep(Answered, "answered");
    EXPECT_TRUE(ScenesIn(X.WriteFolder() + "/UserData").empty()) << "Escape saved";
}

using XStrokes = XPainting;

// Each stroke starts where its button went down: a release and the next press far away, close
// enough to share a frame, leave no paint between the two strokes.
TEST_F(XStrokes, TwoStrokesFarApartLeaveNothingBetween) {
    const Shot Before = X.Settled();
    ASSERT_TRUE(X.Down(480, 400));
    ASSERT_FALSE(X.FirstChange(Before, ModelArea, 1).Empty()) << "the press drew nothing";
    ASSERT_TRUE(X.MoveTo(520, 400));
    ASSERT_FALSE(X.Settled().Empty());
    // Release, jump and press again in one go, then draw the second stroke.
    ASSERT_TRUE(X.Xdo({"mouseup", "1", "mousemove", "760", "400", "mousedown", "1"}));
    const Shot Second = X.Settled();
    ASSERT_TRUE(X.MoveTo(800, 400));
    ASSERT_FALSE(X.ChangedFrom(Second, ModelArea, 1).Empty());
    ASSERT_TRUE(X.Up());
    ASSERT_TRUE(X.MoveTo(RestX, RestY));
    const Shot After = X.Settled();
    auto PaintIn = [&](const Box &b) {
        int n = 0;
        for (int y = b.Y; y < b.Y + b.H; y++) {
            for (int x = b.X; x < b.X + b.W; x++) {
                n += IsPaint(After.At(x, y)) && !IsPaint(Before.At(x, y)) ? 1 : 0;
            }
        }
        return n;
    };
    EXPECT_GT(PaintIn(Box{470, 385, 60, 30}), 50) << "the first stroke is missing: " << X.Keep(After, "after");
    EXPECT_GT(PaintIn(Box{750, 385, 60, 30}), 50) << "the second stroke is missing: " << X.Keep(After, "after");
    EXPECT_EQ(PaintIn(Box{560, 385, 160, 30}), 0) << "paint joins the strokes: " << X.Keep(After, "after");
}

// Home after an orbit (right drag) and a pan (middle drag) gives the start view again.
TEST_F(XStrokes, HomeAfterOrbitAndPanGivesTheStartView) {
    const Box View{0, 60, 900, 900};
    for (int Button : {3, 2}) {
        const Shot Was = X.Settled();
        ASSERT_TRUE(X.Down(200, 800, Button));
        for (int Step = 1; Step <= 3; Step++) {
            ASSERT_TRUE(X.MoveTo(200 + 40 * Step, 800 - 15 * Step));
            ASSERT_FALSE(X.Settled().Empty());
        }
        ASSERT_TRUE(X.Up(Button));
        ASSERT_TRUE(X.MoveTo(RestX, RestY));
        ASSERT_GT(CountDiff(Was, X.Settled(), View), 5000) << "the drag with button " << Button << " moved no view";
    }
    const Shot Moved = X.Settled();
    ASSERT_TRUE(X.Key("Home"));
    const Shot Home = X.ChangedFrom(Moved, View, 5000);
    ASSERT_FALSE(Home.Empty()) << "Home left the view";
    EXPECT_LT(CountDiff(Start, Home, View), 50) << X.Keep(Start, "start") << " " << X.Keep(Home, "home");
}

// The file dialog's file-name field (over the cube) and its first button ("Save" or "Open").
constexpr int FieldX = 700, FieldY = 662, FirstButtonX = 475, FirstButtonY = 717;
// The field row, where the one-line editor opens over the field.
const Box FieldRow{300, 647, 600, 30};


using XDialogs = XPainting;

// Escape cancels the save dialog; a click on its field, typing and one click on Save save the
// scene; Ctrl+S then rewrites it; a click on a dialog's field reaches no tool under it.
TEST_F(XDialogs, FieldsButtonsAndEscape) {
    const std::string Scenes = X.WriteFolder() + "/UserData";
    {
        const Shot Before = X.Settled();
        ASSERT_TRUE(X.Key("ctrl+s"));
        const Shot Dialog = X.ChangedFrom(Before, DialogArea, 5000);
        ASSERT_FALSE(Dialog.Empty()) << "Ctrl+S opened no save dialog";
        ASSERT_TRUE(X.Key("Escape"));
        const Shot Closed = X.ChangedFrom(Dialog, DialogArea, 5000);
        ASSERT_FALSE(Closed.Empty()) << "Escape left the save dialog";
        EXPECT_LT(CountDiff(Before, Closed, ModelArea), 50);
        EXPECT_TRUE(ScenesIn(Scenes).empty()) << "Escape saved";
    }
    const std::string Scene = Scenes + "/scene.pmb";
    {
        const Shot Before = X.Settled();
        ASSERT_TRUE(X.Key("ctrl+s"));
        const Shot Dialog = X.ChangedFrom(Before, DialogArea, 5000);
        ASSERT_FALSE(Dialog.Empty()) << "Ctrl+S opened no save dialog";
        ASSERT_TRUE(X.Click(FieldX, FieldY));
        ASSERT_FALSE(X.ChangedFrom(Dialog, FieldRow, 20).Empty()) << "the field did not open";
        ASSERT_TRUE(X.Type("scene"));
        ASSERT_TRUE(X.Click(FirstButtonX, FirstButtonY));
        EXPECT_TRUE(X.WaitFile(Scene)) << "one click on Save saved nothing";
        X.MoveTo(RestX, RestY);
        const Shot Closed = X.ChangedFrom(Dialog, DialogArea, 5000);
        ASSERT_FALSE(Closed.Empty()) << "the save dialog stayed";
        EXPECT_LT(CountDiff(Before, Closed, ModelArea), 50) << "the click on the field painted";
    }
    const std::string Saved = pelmtest::ReadFile(Scene);
    ASSERT_FALSE(Saved.empty());
    {
        // A click on the open dialog's field over the cube, the edit and the dialog given up.
        const Shot Before = X.Settled();
        ASSERT_TRUE(X.Key("ctrl+o"));
        const Shot Dialog = X.ChangedFrom(Before, DialogArea, 5000);
        ASSERT_FALSE(Dialog.Empty()) << "Ctrl+O opened no dialog";
        // The dialog owns the keys: Ctrl+S behind it would stack a save dialog on it.
        ASSERT_TRUE(X.Key("ctrl+s"));
        ASSERT_FALSE(X.Settled().Empty());
        ASSERT_TRUE(X.Click(FieldX, FieldY));
        const Shot Editing = X.ChangedFrom(Dialog, FieldRow, 20);
        ASSERT_FALSE(Editing.Empty()) << "the field did not open";
        ASSERT_TRUE(X.Key("Escape"));
        const Shot Ended = X.ChangedFrom(Editing, FieldRow, 20);
        ASSERT_FALSE(Ended.Empty()) << "Escape left the field open";
        ASSERT_TRUE(X.Key("Escape"));
        X.MoveTo(RestX, RestY);
        const Shot Closed = X.ChangedFrom(Ended, DialogArea, 5000);
        ASSERT_FALSE(Closed.Empty()) << "Escape left the open dialog";
        EXPECT_LT(CountDiff(Before, Closed, ModelArea), 50) << "the click on the field painted: "
                                                           << X.Keep(Before, "before") << " " << X.Keep(Closed, "after");
        // Ctrl+S writes the saved scene again without asking, with the same paint.
        const int64_t Was = xreal::FileTime(Scene);
        ASSERT_TRUE(X.Key("ctrl+s"));
        ASSERT_TRUE(X.WaitFile(Scene, Was)) << "Ctrl+S did not rewrite the scene";
        ASSERT_TRUE(X.Settled().W > 0);
        // The scene also keeps the view it was saved in, which the resting pointer's pivot moves
        // in its last bits between the saves: the paint and the layout keep the size.
        EXPECT_EQ(pelmtest::ReadFile(Scene).size(), Saved.size()) << "the scene changed";
    }
    // Ctrl+Shift+S saves the next numbered version beside it.
    {
        ASSERT_TRUE(X.Key("ctrl+shift+s"));
        EXPECT_TRUE(X.WaitFile(Scenes + "/scene_001.pmb")) << "Ctrl+Shift+S saved no version";
    }
    // Ctrl+Alt+S asks for a name even for a saved scene; Escape gives it up. Escape in the
    // options dialog is its Cancel: the interface is built again after the dialog, which writes
    // the options files, with the same settings. Neither writes a scene or a changed setting.
    const auto Files = [&] {
        std::vector<std::pair<std::string, std::string>> Out;
        std::error_code Ignored;
        for (const auto &e : std::filesystem::directory_iterator(X.WriteFolder(), Ignored)) {
            const std::string Name = e.path().filename().string();
            if (Name.rfind("Options", 0) == 0 && e.path().extension() == ".xml") {
                // The list of recent files takes the scenes saved above at the next write.
                std::string Text = pelmtest::ReadFile(e.path().string());
                const size_t a = Text.find("<RecentFiles>"), b = Text.find("</RecentFiles>");
                if (a != std::string::npos && b != std::string::npos && b > a) {
                    Text.erase(a, b - a);
                }
                Out.emplace_back(Name, Text);
            }
        }
        for (const std::string &Name : ScenesIn(Scenes)) {
            Out.emplace_back(Name, std::to_string(xreal::FileTime(Scenes + "/" + Name)));
        }
        std::sort(Out.begin(), Out.end());
        return Out;
    };
    const struct {
        const char *Why;
        bool Menu;
    } Rows[] = {{"Ctrl+Alt+S", false}, {"the options", true}};
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        const Shot Before = X.Settled();
        const auto Was = Files();
        if (r.Menu) {
            ASSERT_TRUE(X.Click(EditX, MenuY));
            ASSERT_FALSE(X.ChangedFrom(Before, MenuArea, 2000).Empty()) << "the Edit menu did not open";
            ASSERT_TRUE(X.Click(60, OptionsLineY));
        } else {
            ASSERT_TRUE(X.Key("ctrl+alt+s"));
        }
        X.MoveTo(RestX, RestY);
        const Shot Dialog = X.ChangedFrom(Before, DialogArea, 5000);
        ASSERT_FALSE(Dialog.Empty()) << "no dialog opened";
        ASSERT_TRUE(X.Key("Escape"));
        const Shot Closed = X.ChangedFrom(Dialog, DialogArea, 5000);
        ASSERT_FALSE(Closed.Empty()) << "Escape left the dialog";
        EXPECT_LT(CountDiff(Before, Closed, DialogArea), 50) << X.Keep(Closed, "closed");
        const auto Now = Files();
        std::string Changed;
        for (size_t i = 0; i < std::max(Now.size(), Was.size()); i++) {
            if (i >= Now.size() || i >= Was.size() || Now[i] != Was[i]) {
                Changed += (i < Now.size() ? Now[i].first : Was[i].first) + " ";
            }
        }
        EXPECT_EQ(Changed, "") << "Escape saved a scene or changed a setting";
    }
}

} // namespace
