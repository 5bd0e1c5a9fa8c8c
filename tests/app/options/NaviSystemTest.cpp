// Navigation schemes: key sequences, scheme files, matching, the adjustments and their limits,
// the instant actions and the key prompt, on an injected key state and cursor.
#include "app/options/AppOptions.h"
#include "app/options/NaviSystem.h"
#include "app/options/OptionServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/DockSpace.h"
#include "app/ui/KeyState.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"
#include "tests/app/options/XmlCheck.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The simulated input of the whole file. SetUp installs lambdas that read these variables. They
// live at namespace scope because those lambdas capture nothing, so a test changes the input
// simply by assigning here.
std::set<int> Keys;
POINT Mouse{0, 0};
bool InPreview = false;
std::vector<comms::cVec2> PreviewMoves;

struct Binding {
    const char *Sequence;
    int Action;
};

// A scheme over a 800 x 600 view at (0, 28) with a zone of 64, a free viewer, the identity
// projection onto a 1000 x 1000 viewport and the pick point at the origin.
class Navi : public ::testing::Test {
protected:
    void SetUp() override {
        InitWinCodes();
        Keys.clear();
        Mouse = POINT{400, 300};
        InPreview = false;
        PreviewMoves.clear();
        NaviButtons::KeyDown = [](int c) { return Keys.count(c) != 0; };
        NaviButtons::CursorPos = [](POINT *p) {
            *p = Mouse;
            return 1;
        };
        NaviServices::InTexPreview = [](int, int) { return InPreview; };
        NaviServices::MoveTexPreview = [](comms::cVec2 d) { PreviewMoves.push_back(d); };
        m_Dock.ScreenX = 0;
        m_Dock.ScreenY = 0;
        m_Dock.Width = 800;
        // 628 is the 600 rows of the view plus the 28 rows above it.
        m_Dock.Height = 628;
        // The pointer refers to a fixture member, as s_Viewer below does. TearDown sets both to
        // null so that neither outlives the fixture.
        DockSpace::EmptyDock = &m_Dock;
        comms::cRender::s_Viewer = &m_Viewer;
        m_Viewer.m_Right = comms::cVec3::AxisX;
        m_SavedTM = *IRS->GetWorldViewProjTM();
        // With the identity matrix world x and y are already normalized device coordinates. The
        // range -1 to 1 covers 1000 pixels, so one world unit is 500 pixels. The drag distances in
        // the adjustment test rest on this.
        IRS->SetWorldViewProjTM(comms::cMat4::Identity);
        m_SavedVP = InitVP;
        InitVP = Rct{0, 0, 1000, 1000};
        PMS.LastPick = SurfacePick{};
        GeneralPen::PenRadius = 10;
        GeneralPen::DeepDegree = 50;
        GeneralPen::SmoothDegree = 0.5f;
        GeneralPen::PenRotation = 0;
        // These flags hold the button state seen at the previous call, by which a fresh press is
        // told from a button that was already down. They are static, so one test would otherwise
        // pass its buttons on to the next.
        NaviButtons::Left = NaviButtons::Right = NaviButtons::Middle = false;
        Widgets::lPressed = Widgets::rPressed = Widgets::mPressed = false;
    }
    void TearDown() override {
        // The bindings are dropped before the garbage list is emptied, so events parked there do
        // not reach the next test.
        m_Scheme.reset_class(&m_Scheme);
        EventGarbage.DeleteAll();
        DockSpace::EmptyDock = nullptr;
        comms::cRender::s_Viewer = nullptr;
        IRS->SetWorldViewProjTM(m_SavedTM);
        InitVP = m_SavedVP;
        NaviServices::ResetAll();
        // The real key and cursor readers go back in place; otherwise later tests in the same
        // program would still read this file's simulated input.
        NaviButtons::KeyDown = [](int c) { return _KEY(c) != 0; };
        NaviButtons::CursorPos = GetCursorPos2;
        NaviButtons::EventInProgress = -1;
        Widgets::lPressed = Widgets::rPressed = Widgets::mPressed = false;
    }
    // Returns the new event so that the caller can set its flags after it has joined the scheme.
    // The order of the calls matters, because between sequences of equal length the later binding
    // wins.
    NaviEvent *Add(const char *Sequence, int Action) {
        NaviEvent *e = new NaviEvent;
        e->Sequence.Assign(Sequence);
        e->ActionType = Action;
        m_Scheme.Events.Add(e);
        return e;
    }
    // Holds Held (the buttons too), places the cursor and passes Key.
    bool Run(std::set<int> Held, int x, int y, int Key) {
        // Codes 1, 2 and 4 are the left, right and middle button. The Widgets flags come from the
        // same set as the keys, so the two views of the input cannot disagree. Key is the key
        // whose press is being handled; 0 stands for a plain move or a release.
        Keys = Held;
        Widgets::lPressed = Held.count(1) != 0;
        Widgets::rPressed = Held.count(2) != 0;
        Widgets::mPressed = Held.count(4) != 0;
        Mouse = POINT{x, y};
        return m_Scheme.Process(Key);
    }
    NaviSystem m_Scheme;
    DockSpace m_Dock;
    comms::cFreeViewer m_Viewer;
    comms::cMat4 m_SavedTM;
    Rct m_SavedVP;
};

TEST(NaviKeys, SequencesParse) {
    InitWinCodes();
    struct Row {
        const char *Text;
        // The codes are expected in the order of the text, not sorted: "CTRL+SHIFT+LMB" gives 17,
        // 16, 1.
        std::vector<int> Codes;
        const char *Why;
    } Rows[] = {
        {"Alt+RMB", {2}, "names are case-sensitive: the table's Alt is \"ALT\""},
        {"ALT+RMB", {18, 2}, ""},
        {"CTRL+SHIFT+LMB", {17, 16, 1}, ""},
        {"NUM+", {107}, "a name holding a separator is read whole"},
        {"NUM+,NUM-", {107, 109}, ""},
        {"-", {189}, ""},
        {"CTRL++", {17, 187}, "one separator after a name, then the plus key"},
        {"SHIFT+,", {16, 188}, "the comma's first table name is \"<\""},
        {"alt", {}, "unknown"},
        {"alt+RMB", {2}, "unknown pieces are skipped"},
        {"Left", {37}, "the arrow, not the letter L"},
        {"LMB RMB;MMB", {1, 2, 4}, "any separator splits"},
        {"", {}, ""},
    };
    // The rows with separators show the reading order: a known name is matched first and one
    // separator is skipped after it. So "CTRL++" reads CTRL, drops one plus and reads the other as
    // key 187, while "NUM+" is a single name and gives 107 alone.
    for (const Row &r : Rows) {
        EXPECT_EQ(ParseKeySequence(r.Text), r.Codes) << r.Text << " " << r.Why;
    }
}

TEST_F(Navi, SchemeFileRoundTripsToTheGoldenText) {
    NaviEvent *a = Add("ALT+RMB", 4);
    a->OnlyInUV = true;
    a->XScale = -2.5f;
    Add("NUM+", 18)->NotStrict = true;
    m_Scheme.NaviZoneWidth = 40;
    pelmtest::TempDir Dir;
    const std::string Path = Dir.Path() + "/a.Navigation";
    ASSERT_TRUE(m_Scheme.WriteToFile(Path.c_str()));
    std::stringstream Written;
    // Both files are opened in binary mode, so line ends are compared as stored, without
    // translation.
    Written << std::ifstream(Path, std::ios::binary).rdbuf();
    const std::string Golden = pelmtest::SourceDir() + "/tests/app/options/golden/Scheme.Navigation";
    // With the variable set, the golden file is overwritten by the current output before it is
    // read below, so the comparison then passes by itself. The temporary stream closes at the end
    // of its statement, which puts the text on disk before that read.
    if (std::getenv("PELM_WRITE_GOLDEN") != nullptr) {
        std::ofstream(Golden, std::ios::binary) << Written.str();
    }
    std::stringstream Expected;
    Expected << std::ifstream(Golden, std::ios::binary).rdbuf();
    EXPECT_EQ(Written.str(), Expected.str());

    EXPECT_EQ(optionstest::XmlError(Written.str()), "");

    // An earlier build wrote the unnamed sequence member as "<>ALT+RMB</>"; it reads the same.
    const std::string Earlier = pelmtest::SourceDir() + "/tests/app/options/golden/earlier/Scheme.Navigation";
    // Either form must load into the same two events and must be saved as the golden text, so a
    // file in the earlier form takes the present one when it is rewritten.
    for (const std::string &From : {Golden, Earlier}) {
        SCOPED_TRACE(From);
        NaviSystem Back;
        ASSERT_TRUE(Back.LoadScheme(From.c_str()));
        ASSERT_EQ(Back.Events.Count(), 2);
        EXPECT_STREQ(Back.Events[0]->Sequence.cpchar(), "ALT+RMB");
        EXPECT_EQ(Back.Events[0]->ActionType, 4);
        EXPECT_TRUE(Back.Events[0]->OnlyInUV);
        EXPECT_EQ(Back.Events[0]->XScale, -2.5f);
        EXPECT_TRUE(Back.Events[1]->NotStrict);
        EXPECT_EQ(Back.NaviZoneWidth, 40);
        const std::string Again = Dir.Path() + "/b.Navigation";
        ASSERT_TRUE(Back.WriteToFile(Again.c_str()));
        std::stringstream Rewritten;
        Rewritten << std::ifstream(Again, std::ios::binary).rdbuf();
        EXPECT_EQ(Rewritten.str(), Expected.str());
    }
}

TEST_F(Navi, DamagedSchemeFileKeepsTheScheme) {
    Add("RMB", 5);
    pelmtest::TempDir Dir;
    const std::string Path = Dir.Path() + "/bad.Navigation";
    // A file cut off in the middle, a well-formed file with another root and an empty file.
    // LoadScheme must report failure for each without having touched the events already there, so
    // it may not clear the list before the file has proved readable.
    for (const char *Text : {"<NaviSystem><Events>", "<Other></Other>", ""}) {
        std::ofstream(Path, std::ios::binary) << Text;
        EXPECT_FALSE(m_Scheme.LoadScheme(Path.c_str())) << Text;
        // An assertion rather than an expectation, because the next line reads element 0.
        ASSERT_EQ(m_Scheme.Events.Count(), 1) << Text;
        EXPECT_STREQ(m_Scheme.Events[0]->Sequence.cpchar(), "RMB");
    }
    EXPECT_FALSE(m_Scheme.LoadScheme((Dir.Path() + "/missing.Navigation").c_str()));
    EXPECT_EQ(m_Scheme.Events.Count(), 1);
}

// One press against a small scheme: which binding runs and whether the key was its own.
TEST_F(Navi, MatchingPicksTheLongestLaterBinding) {
    struct Row {
        std::vector<Binding> Scheme;
        std::set<int> Held;
        int x, y, Key;
        int Action; // of the event in progress, -1 none
        // What Process returns: whether the key was consumed. This is independent of Action, since
        // a binding can start on a mere move and still return false.
        bool Used;
        const char *Why;
    } Rows[] = {
        {{{"RMB", 5}, {"ALT+RMB", 4}}, {2, 18}, 400, 300, 2, 4, true, "the longer sequence wins"},
        {{{"ALT+RMB", 4}, {"RMB", 5}}, {2, 18}, 400, 300, 2, 4, true, "whatever the order"},
        {{{"RMB", 5}, {"RMB", 0}}, {2}, 400, 300, 2, 0, true, "a later one of the same length wins"},
        {{{"RMB", 5}}, {2}, 400, 300, 0, 5, false, "a move starts it but uses no key"},
        {{{"F", 14}}, {70, 17}, 400, 300, 70, -1, false, "keyboard events need exact modifiers"},
        {{{"CTRL+F", 6}}, {70, 17}, 400, 300, 70, 6, true, ""},
        {{{"CTRL+F", 6}}, {70, 17, 16}, 400, 300, 70, -1, false, "Shift is not in the sequence"},
        {{{"SHIFT+RMB", 6}}, {2, 16, 17}, 400, 300, 2, 6, true, "with a button other modifiers may be held"},
        {{{"RMB", 5}}, {2}, 900, 300, 2, -1, false, "outside the view"},
        {{{"alt", 5}}, {18}, 400, 300, 18, -1, false, "no known key: never matches"},
    };
    for (const Row &r : Rows) {
        // Each row starts from an empty scheme, so no binding or running event of the row before
        // can match.
        m_Scheme.reset_class(&m_Scheme);
        for (const Binding &b : r.Scheme) {
            Add(b.Sequence, b.Action);
        }
        // The remembered buttons are static and not part of the scheme, so resetting the scheme
        // does not clear them. Without this line a button held in the row before would not count
        // as newly pressed.
        NaviButtons::Left = NaviButtons::Right = NaviButtons::Middle = false;
        Run({}, r.x, r.y, 0); // the press position is where no button is held
        // In the first row codes 2 and 18 are held and key 2 is passed. "RMB" matches with one
        // code and "ALT+RMB" with two, so action 4 runs and the key is used.
        EXPECT_EQ(Run(r.Held, r.x, r.y, r.Key), r.Used) << r.Why;
        EXPECT_EQ(m_Scheme.CurrentAction(), r.Action) << r.Why;
    }
}

TEST_F(Navi, ConditionsOfTheBinding) {
    struct Row {
        // The first two fields are flags of the binding and the third is the camera in use. With
        // both flags off the binding is not disabled: it works in either camera.
        bool InPersp, InOrtho, Ortho;
        bool OnlyInUV, Preview;
        bool Inside, Outside, Zone, Hit;
        int x, y;
        bool Starts;
        const char *Why;
    } Rows[] = {
        {true, false, false, false, false, true, true, false, false, 400, 300, true, "perspective only"},
        {true, false, true, false, false, true, true, false, false, 400, 300, false, ""},
        {false, true, true, false, false, true, true, false, false, 400, 300, true, "orthographic only"},
        {false, true, false, false, false, true, true, false, false, 400, 300, false, ""},
        {false, false, false, false, false, true, true, false, false, 400, 300, true, "both off: either camera"},
        {false, false, true, false, false, true, true, false, false, 400, 300, true, ""},
        {true, true, false, true, false, true, true, false, false, 400, 300, false, "only in the texture preview"},
        {true, true, false, true, true, true, true, false, false, 400, 300, true, ""},
        {true, true, false, false, false, false, true, false, true, 400, 300, false, "over the object"},
        {true, true, false, false, false, true, false, false, true, 400, 300, true, ""},
        {true, true, false, false, false, false, false, true, false, 20, 300, true, "in the zone"},
        {true, true, false, false, false, false, false, true, false, 400, 300, false, "inside the inner rectangle"},
    };
    for (const Row &r : Rows) {
        m_Scheme.reset_class(&m_Scheme);
        NaviEvent *e = Add("RMB", 5);
        e->InPerspective = r.InPersp;
        e->InOrthography = r.InOrtho;
        e->OnlyInUV = r.OnlyInUV;
        e->InsideObject = r.Inside;
        e->OutsideObject = r.Outside;
        e->InNaviZone = r.Zone;
        // The service takes a lambda without captures, which can still read a local variable when
        // it is static. The value is therefore assigned anew for each row instead of being
        // initialized.
        static bool Ortho;
        Ortho = r.Ortho;
        NaviServices::OrthoCamera = [] { return Ortho; };
        InPreview = r.Preview;
        // A hit means the cursor is over the object. InsideObject off then blocks the start, and
        // OutsideObject off does not matter.
        PMS.LastPick.Hit = r.Hit;
        NaviButtons::Right = false;
        // The release comes first and fixes the press position that the zone is checked against.
        // With a zone of 64 in a view 800 wide, x = 20 lies in the border, while (400, 300) lies
        // in the inner rectangle and does not start a binding limited to the zone.
        Run({}, r.x, r.y, 0);
        Run({2}, r.x, r.y, 2);
        EXPECT_EQ(m_Scheme.IsNavi(), r.Starts) << r.Why;
    }
}

TEST_F(Navi, LeftButtonStartsOnlyOnAFreshPress) {
    Add("LMB", 0);
    Run({}, 400, 300, 0);
    NaviButtons::Left = true; // held at the last call already
    Run({1}, 400, 300, 1);
    EXPECT_FALSE(m_Scheme.IsNavi());
    // Both the current event and the remembered button go back to their idle state, so the second
    // half begins like a first press.
    m_Scheme.Current = -1;
    NaviButtons::Left = false;
    Run({}, 400, 300, 0);
    EXPECT_TRUE(Run({1}, 400, 300, 1));
    EXPECT_TRUE(m_Scheme.IsNavi());
    // Key 0 is a move without a press. The binding that is running needs its button only to be
    // held, not to be pressed afresh.
    Run({1}, 410, 300, 0);
    EXPECT_TRUE(m_Scheme.IsNavi()) << "goes on while held";
    Run({}, 410, 300, 0);
    EXPECT_FALSE(m_Scheme.IsNavi());
}

// Drags of the pen adjustments and the field of view, from (400, 300); the start radius is
// 10 world units, 5000 pixels on screen under the identity projection onto 1000 pixels.
TEST_F(Navi, AdjustmentsStayInTheirRanges) {
    struct Row {
        int Action;
        int dx, dy;
        // The start radius is a column of its own because 0 is a case to cover: such a pen has no
        // extent on screen, so dividing a drag by its screen radius would give no finite number.
        // The expected result is that nothing changes.
        float StartRadius;
        float Radius, Depth;
        const char *Why;
    } Rows[] = {
        {18, 5000, 0, 10, 20, 50, "radius doubles by one screen radius"},
        {18, 5000000, 0, 10, 300, 50, "at most 300"},
        {18, -20000, 0, 10, 0.1f, 50, "at least 0.1"},
        {17, 0, -10000000, 10, 10, 200, "depth at most 200"},
        {17, 0, 10000000, 10, 10, 0, "depth at least 0"},
        {16, 5000, 100, 10, 20, 50, "mostly across: radius, depth back"},
        {18, 5000, 0, 0, 0, 50, "R = 0 changes nothing"},
        {17, 0, 500, 0, 0, 50, ""},
    };
    for (const Row &r : Rows) {
        m_Scheme.reset_class(&m_Scheme);
        Add("RMB", r.Action);
        // The pen values are global and the previous row has dragged them, so each row sets its
        // own start.
        GeneralPen::PenRadius = r.StartRadius;
        GeneralPen::DeepDegree = 50;
        NaviButtons::Right = false;
        Run({}, 400, 300, 0);
        Run({2}, 400, 300, 2);
        ASSERT_TRUE(m_Scheme.IsNavi()) << r.Why;
        // The drag is measured from the press at (400, 300). For the first row 5000 pixels equal
        // one screen radius, so 10 becomes 20. Upward movement has a negative dy and raises the
        // depth, which is why -10000000 ends at 200 and the same distance down ends at 0.
        Run({2}, 400 + r.dx, 300 + r.dy, 0);
        EXPECT_NEAR(GeneralPen::PenRadius, r.Radius, 1e-3f) << r.Why;
        EXPECT_NEAR(GeneralPen::DeepDegree, r.Depth, 1e-3f) << r.Why;
        // The limits alone do not guard against a NaN, since comparisons with it are false;
        // finiteness is therefore checked separately.
        EXPECT_TRUE(std::isfinite(GeneralPen::PenRadius) && std::isfinite(GeneralPen::DeepDegree)) << r.Why;
    }
    m_Scheme.reset_class(&m_Scheme);
    Add("RMB", 9);
    NaviButtons::Right = false;
    Run({}, 400, 300, 0);
    Run({2}, 400, 300, 2);
    Run({2}, 400 + 100000, 300, 0);
    // The field of view stops short of 180 degrees, where the tangent of its half has no finite
    // value and a perspective projection breaks down. The exact comparison works because the limit
    // itself is stored.
    EXPECT_EQ(m_Viewer.m_State.FovDeg, 179.0f);
}

TEST_F(Navi, InstantActionsEndAtOnce) {
    Add("HOME", 14);
    Add("P", 15);
    // Moves the centre away from its home position, so that the return by action 14 is visible.
    m_Viewer.Track(comms::cVec2(300, 100));
    Run({}, 400, 300, 0);
    EXPECT_TRUE(Run({36}, 400, 300, 36));
    EXPECT_FALSE(m_Scheme.IsNavi());
    EXPECT_NEAR(m_Viewer.m_Center.x, m_Viewer.m_HomeCenter.x, 1e-4f);
    // A tap whose release the poll already saw when its press is handled.
    m_Viewer.Track(comms::cVec2(300, 100));
    Run({}, 400, 300, 0);
    // No key is held here and only the passed code 36 says that Home was pressed. Matching must
    // count that key as held, or a quick tap would be lost.
    EXPECT_TRUE(Run({}, 400, 300, 36));
    EXPECT_NEAR(m_Viewer.m_Center.x, m_Viewer.m_HomeCenter.x, 1e-4f) << "a tapped Home";
    static comms::cVec3 Pivot;
    NaviServices::SetWorldCenter = [](const comms::cVec3 &c) { Pivot = c; };
    PMS.LastPick.Point = comms::cVec3(1, 2, 3);
    // Starts from a type other than 4, so the change made by the action can be seen below.
    AppOptions::PivotType = 0;
    Run({}, 400, 300, 0);
    EXPECT_TRUE(Run({80}, 400, 300, 80));
    EXPECT_FALSE(m_Scheme.IsNavi());
    EXPECT_EQ(Pivot.z, 3.0f);
    EXPECT_EQ(AppOptions::PivotType, 4);
}

TEST_F(Navi, DraggingFromThePreviewMovesItNotTheCamera) {
    Add("RMB", 5);
    const comms::cVec3 Eye = m_Viewer.m_State.Pos;
    InPreview = true;
    Run({}, 400, 300, 0);
    Run({2}, 400, 300, 2);
    // The cursor goes from (400, 300) to (430, 290), a screen offset of 30 and -10. The preview
    // receives (30, 10): y is flipped to point upwards.
    Run({2}, 430, 290, 0);
    // One entry only: the press itself moves nothing.
    ASSERT_EQ(PreviewMoves.size(), 1u);
    EXPECT_EQ(PreviewMoves[0].x, 30);
    EXPECT_EQ(PreviewMoves[0].y, 10);
    EXPECT_EQ(m_Viewer.m_State.Pos.x, Eye.x);
    // The release ends the first drag. The next press then decides again whether the preview or
    // the camera is moved.
    Run({}, 430, 290, 0);
    InPreview = false;
    NaviButtons::Right = false;
    Run({2}, 430, 290, 2);
    Run({2}, 470, 290, 0);
    EXPECT_NE(m_Viewer.m_State.Pos.x, Eye.x) << "outside the preview the camera orbits";
    EXPECT_EQ(PreviewMoves.size(), 1u);
}

TEST_F(Navi, RemovedEventsLiveUntilTheNextCall) {
    NaviEvent *e = new NaviEvent;
    // The event joins the global scheme, not the fixture's, yet the call on the fixture's scheme
    // below empties the garbage: the list is shared by all schemes.
    AppOptions::Navi.Events.Add(e);
    // DelEvnt runs on the event itself, so the object may not be destroyed before the call
    // returns. It is only taken out of its list and parked in EventGarbage.
    e->DelEvnt();
    EXPECT_EQ(AppOptions::Navi.Events.Count(), 0);
    EXPECT_EQ(EventGarbage.Count(), 1);
    Run({}, 400, 300, 0);
    EXPECT_EQ(EventGarbage.Count(), 0);
}

TEST_F(Navi, RecordingTakesTheHeldKeysAndEscapeLeavesItEmpty) {
    NaviEvent e;
    e.Sequence.Assign("RMB");
    e.AssignSequence();
    // The button that was down when recording began must not be recorded, so the sequence stays
    // unchanged until a call finds everything released.
    Keys = {2};
    e.HandleCombo(); // waits for the release
    EXPECT_STREQ(e.Sequence.cpchar(), "RMB");
    Keys = {};
    e.HandleCombo();
    EXPECT_EQ(NaviKeyPressStage, 1);
    // The combination grows while keys are added: first 17, then 17 and 70. It is written on the
    // full release, which gives "CTRL+F"; keys are never taken from the empty state itself.
    Keys = {17};
    e.HandleCombo();
    Keys = {17, 70};
    e.HandleCombo();
    Keys = {};
    e.HandleCombo();
    EXPECT_STREQ(e.Sequence.cpchar(), "CTRL+F");
    EXPECT_EQ(NaviKeyPressStage, 0);

    e.AssignSequence();
    e.HandleCombo();
    // Escape ends recording at once, without waiting for a release, and drops the key held with
    // it. Both the text and the parsed codes are left empty, so no old combination stays active
    // behind an empty name.
    Keys = {17, 27};
    e.HandleCombo();
    EXPECT_TRUE(e.Sequence.IsEmpty());
    EXPECT_TRUE(e.Keys.empty());
    EXPECT_EQ(NaviKeyPressStage, 0);
}

// The prompt: a centred transient pop-up in the panel that asked, gone when recording ends.
TEST_F(Navi, RecordingPromptIsATransientFrameInThePanel) {
    BaseWidget Panel;
    Panel.Width = 400;
    Panel.Height = 300;
    BaseWidget *Kept = BaseWidget::CurrentWidget;
    BaseWidget::CurrentWidget = &Panel;
    NaviEvent e;
    e.AssignSequence();
    // Restored directly after the call that reads it, because the assertions below can leave the
    // test early and Panel is a local object.
    BaseWidget::CurrentWidget = Kept;
    ASSERT_EQ(Panel.SubWidgets.Count(), 1);
    auto *f = dynamic_cast<FrameWidget *>(Panel.SubWidgets[0]);
    ASSERT_NE(f, nullptr);
    // Centred in the 400 x 300 panel: (400 - 350) / 2 = 25 across and (300 - 64) / 2 = 118 down.
    EXPECT_EQ(f->X, 25);
    EXPECT_EQ(f->Y, 118);
    EXPECT_EQ(f->Width, 350);
    EXPECT_EQ(f->Height, 64);
    EXPECT_NE(f->Flags2 & WidgetTopmost, 0u);
    EXPECT_EQ(f->Align, 1);
    EXPECT_EQ(f->WrapWidth, 2000);
    EXPECT_FALSE(f->Text.IsEmpty());
    Keys = {};
    e.HandleCombo();
    Keys = {27};
    e.HandleCombo();
    Keys = {};
    // The frame is only marked dead at this point, so the pointer can still be read.
    EXPECT_TRUE(f->IsDead());
}

} // namespace
