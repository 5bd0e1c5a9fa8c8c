// What the pen's previews hand to the drawing batches: the value messages beside the cursor,
// the soft-stroke queue's line and the next segment of a line or curve stroke, on a backend
// that records the lines it is given.
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/tools/BrushCursor.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/ui/TextManager.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "comms/render/cViewer.h"
#include "tests/comms/render/RecordingStub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using comms::cRender;
using comms::cVec3;
using PC = comms::cVertex::PositionColored;

namespace {

// One recorded line: the two end positions as they were handed over, and the colour after
// LineRecorder has put its channels in the order noted below.
struct Segment {
    cVec3 a, b;
    uint32_t Color; // 0xAARRGGBB
};

// Keeps the line-list segments drawn from memory.
class LineRecorder : public RecordingStub {
public:
    std::vector<Segment> Segments;
    // Gives the same stride whatever format is asked for. DrawArrays doesn't use it, since it
    // reads the memory directly as PositionColored.
    int GetVertexSize(int) override { return int(sizeof(comms::cVertex::PositionNormalTextured)); }
    // Other topologies are dropped, so the tests count line lists only. The vertices are copied
    // during the call, so the caller's buffer need not outlive it.
    void DrawArrays(comms::cTopology::Enum t, const void *v, int Count) override {
        if (t != comms::cTopology::LineList) {
            return;
        }
        const PC *p = static_cast<const PC *>(v);
        // Two vertices make one segment. The i + 1 bound yields nothing for a count of 0 or 1 and
        // leaves out an unpaired last vertex.
        for (int i = 0; i + 1 < Count; i += 2) {
            // Vertex colours hold red in the low byte, so red and blue trade places while alpha
            // and green stay. For example 0xFF0000FF becomes 0xFFFF0000, the red that the tests
            // look for.
            const uint32_t c = p[i].Color;
            Segments.push_back(
                {p[i].Pos, p[i + 1].Pos, (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16)});
        }
    }
};

struct TextCall {
    int x, y;
    std::string Text;
    uint32_t Color;
};
// At file scope because RecordText is a free function and has no fixture to write to. It outlives
// a single test, hence the clear in SetUp and before each row of the message test.
std::vector<TextCall> s_Texts;
// Stands in for IRS_Services::DrawMultilineText. The text is copied into a std::string, so the
// record stays valid if the caller reuses its buffer.
void RecordText(int x, int y, const char *Text, int, uint32_t Color, int &, int, uint8_t, bool) {
    s_Texts.push_back({x, y, Text, Color});
}
// A fixed width makes centring predictable without a font: a 12-character text is 120 wide, so
// centred on x = 100 it starts at 40.
int TenPerChar(const char *Text) { return 10 * int(std::strlen(Text)); }
// Scene points keep x and y on the screen.
void FlatProjection(cVec3 &p) { p.z = 0; }
// The cursor drawn by the segment preview keeps out of the preview's own colours.
PenCursorOptions OtherCursorColours() {
    PenCursorOptions o;
    // These must stay different from 0xFFFFFF00 and 0xFFFF0000. The segment tests tell the
    // preview's lines apart by colour alone, and a cursor line in either colour would be counted
    // with them.
    o.PenCircleColor = 0xFF00FFFFu;
    o.PenShapeColor = o.PenShapeColorWithCTRL = o.PenShapeColorWithSHIFT = 0xFF123456u;
    return o;
}

using SM = SurfaceModificator;

class StrokePreview : public ::testing::Test {
protected:
    void SetUp() override {
        comms::cLog::Init();
        // The stub has to be the instance before Init runs, so that everything from there on goes
        // to the recorder.
        cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(cRender::Init(nullptr, 0));
        m_Viewer.m_State.Viewport = comms::cRect(0, 0, 200, 100);
        cRender::SetViewer(&m_Viewer);
        // Each hook is saved before it is replaced; TearDown puts back exactly these values.
        m_SavedText = IRS_Services::DrawMultilineText;
        m_SavedWidth = IRS_Services::GetUStrWidth;
        IRS_Services::DrawMultilineText = RecordText;
        IRS_Services::GetUStrWidth = TenPerChar;
        m_SavedProjection = IRS_Services::WorldToScreenSpace;
        IRS_Services::WorldToScreenSpace = FlatProjection;
        cTool_Services::PenCursor = OtherCursorColours;
        s_Texts.clear();
        // Taken before the test body runs, so it holds the values from before the test changed
        // anything.
        Saved = Pen{};
        Saved.Take();
    }
    // The pen, stroke and service values are global, so whatever is left changed here would leak
    // into the next test. Free comes before the instance is cleared, while the stub is still in
    // place to receive its calls.
    void TearDown() override {
        Saved.Put();
        IRS_Services::DrawMultilineText = m_SavedText;
        IRS_Services::GetUStrWidth = m_SavedWidth;
        IRS_Services::WorldToScreenSpace = m_SavedProjection;
        GeneralPen::SoftStrokes.Clear();
        cTool_Services::ResetAll();
        cRender::Free(false);
        cRender::SetInstance(nullptr);
        // m_Viewer is a member of the fixture and is destroyed with it, so the global pointer must
        // not keep its address.
        cRender::s_Viewer = nullptr;
    }
    // Hands over the recorded segments and leaves the recorder empty, so each call returns only
    // what was drawn since the previous one.
    std::vector<Segment> Take() {
        std::vector<Segment> s;
        s.swap(m_Stub.Segments);
        return s;
    }
    // The pen and stroke values these tests change.
    struct Pen {
        float Deep, Radius, Opacity, Spec, Focal, Falloff, Measure, Pressure;
        int Accumulated, PressureType;
        cVec3 CurrPos, PrevPos, PrevPrevPos, PrevN, LastNormal;
        float R, PrevR, PrevPrevR;
        bool InUV, SetPoints;
        // Must list the same values as Put. A value missing here would be overwritten by Put with
        // the zero from Pen{}.
        void Take() {
            Deep = GeneralPen::DeepDegree, Radius = GeneralPen::PenRadius, Opacity = GeneralPen::ColorOpacity;
            Spec = GeneralPen::SpecularDegree, Focal = GeneralPen::FocalShift, Falloff = GeneralPen::Falloff;
            Measure = GeneralPen::MeasureScale, Pressure = SM::Pressure;
            Accumulated = GeneralPen::NumAccumulatedPoints, PressureType = GeneralPen::PenPressureType;
            CurrPos = SM::CurrPos, PrevPos = SM::PrevPos, PrevPrevPos = SM::PrevPrevPos, PrevN = SM::PrevN;
            LastNormal = SM::LastNormal, R = SM::Radius, PrevR = SM::PrevR, PrevPrevR = SM::PrevPrevR;
            InUV = PMS.LastPick.InUV, SetPoints = SM::SetPoints;
        }
        // A test that changes a global not listed here has to restore it itself, as the
        // soft-stroke test does with GeneralPen::Color.
        void Put() const {
            GeneralPen::DeepDegree = Deep, GeneralPen::PenRadius = Radius, GeneralPen::ColorOpacity = Opacity;
            GeneralPen::SpecularDegree = Spec, GeneralPen::FocalShift = Focal, GeneralPen::Falloff = Falloff;
            GeneralPen::MeasureScale = Measure, SM::Pressure = Pressure;
            GeneralPen::NumAccumulatedPoints = Accumulated, GeneralPen::PenPressureType = PressureType;
            SM::CurrPos = CurrPos, SM::PrevPos = PrevPos, SM::PrevPrevPos = PrevPrevPos, SM::PrevN = PrevN;
            SM::LastNormal = LastNormal, SM::Radius = R, SM::PrevR = PrevR, SM::PrevPrevR = PrevPrevR;
            PMS.LastPick.InUV = InUV, SM::SetPoints = SetPoints;
        }
    } Saved{};
    LineRecorder m_Stub;
    comms::cViewer m_Viewer;
    decltype(IRS_Services::DrawMultilineText) m_SavedText = nullptr;
    decltype(IRS_Services::GetUStrWidth) m_SavedWidth = nullptr;
    decltype(IRS_Services::WorldToScreenSpace) m_SavedProjection = nullptr;
};

TEST_F(StrokePreview, PenMessagesByType) {
    GeneralPen::DeepDegree = 0.5f;
    GeneralPen::PenRadius = 5;
    // The radius row depends on this factor: 5 * 2 gives the expected "10.0".
    GeneralPen::MeasureScale = 2;
    GeneralPen::ColorOpacity = 0.25f;
    GeneralPen::SpecularDegree = 0.125f;
    GeneralPen::FocalShift = -0.3f;
    GeneralPen::Falloff = 1;
    SM::Pressure = 0.75f;
    const struct Row {
        int Type;
        const char *Label; // the text id; null draws nothing
        const char *Value;
    } Rows[] = {
        {0, nullptr, ""},
        {1, "Depth", "50.0%"},
        {2, "Radius", "10.0"}, // scene units, no percent sign
        {3, "Opacity", "25.0%"},
        {4, "Specularity", "12.5%"},
        {5, "FocalShift", "-30.0%"},
        {6, "Falloff", "100.0%"},
        {7, "PenPressure", "75.0%"},
    };
    for (const Row &r : Rows) {
        s_Texts.clear();
        ShowPenMessage(100, 50, r.Type);
        if (r.Label == nullptr) {
            EXPECT_TRUE(s_Texts.empty()) << r.Type;
            continue;
        }
        // The label goes through TextManager here too, so the expectation doesn't depend on the
        // wording of the translated text.
        const std::string Text = std::string(TextManager::GetText(r.Label)) + ": " + r.Value;
        ASSERT_EQ(s_Texts.size(), 1u) << r.Type;
        EXPECT_EQ(s_Texts[0].Text, Text);
        // Centred on x, 8 pixels above y, in the messages colour.
        EXPECT_EQ(s_Texts[0].x, 100 - 5 * int(Text.size())) << r.Type;
        EXPECT_EQ(s_Texts[0].y, 42) << r.Type;
        EXPECT_EQ(s_Texts[0].Color, PenCursorOptions().MessagesColor) << r.Type;
    }
}

TEST_F(StrokePreview, SoftStrokeQueueIsDrawnAsLinesInThePenColour) {
    const comms::cVec4 SavedColor = GeneralPen::Color;
    GeneralPen::Color = comms::cVec4(1, 0.5f, 0, 1); // blue 1, green 0.5, red 0
    // Neither an empty queue nor a single point gives a line; from two points on, n points give n
    // - 1 lines.
    for (int Count : {0, 1, 2, 5}) {
        GeneralPen::SoftStrokes.Clear();
        for (int i = 0; i < Count; i++) {
            // Point i sits at x = i, so segment i must run from i to i + 1. That checks the order
            // and the joints as well as the count.
            GeneralPen::SoftStrokes.Add(SoftStrokePoint{cVec3(float(i), 0, 0), cVec3(0, 0, 1), 5, 0, 1, 0});
        }
        // The lines are batched, so the flush that follows is needed before Take can see them.
        GeneralPen::DrawStrokePreview();
        ::rsFlush();
        const std::vector<Segment> s = Take();
        ASSERT_EQ(int(s.size()), Count > 1 ? Count - 1 : 0) << Count;
        for (size_t i = 0; i < s.size(); i++) {
            // The first component lands in the blue byte: 1 gives FF, 0.5 gives 80 and 0 gives 00,
            // with alpha FF on top.
            EXPECT_EQ(s[i].Color, 0xFF0080FFu) << Count;
            EXPECT_EQ(s[i].a, cVec3(float(i), 0, 0));
            EXPECT_EQ(s[i].b, cVec3(float(i + 1), 0, 0));
        }
    }
    GeneralPen::Color = SavedColor;
}

// The segment state as bytes, to hold the preview to putting it back exactly.
struct SegmentBits {
    cVec3 CurrPos, PrevPos, PrevPrevPos;
    float PrevPrevR, PrevR, Radius;
    // The values are matched to the members by position, so this list has to follow the
    // declaration order.
    static SegmentBits Now() { return {SM::CurrPos, SM::PrevPos, SM::PrevPrevPos, SM::PrevPrevR, SM::PrevR, SM::Radius}; }
    // Stricter than comparing floats: memcmp tells -0 from 0. It relies on the struct having no
    // padding, which holds while its members are made up of floats only.
    bool operator==(const SegmentBits &o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

TEST_F(StrokePreview, SegmentPreviewByModeAndDistance) {
    PMS.LastPick.InUV = false;
    SM::SetPoints = false;
    GeneralPen::PenRadius = 6;
    const struct Row {
        const char *Why;
        int Accumulated, PressureType;
        // Judged by its distance from CurrPos at (10, 0, 0): (20, 8, 0) is about 12.8 away and
        // (11, 2, 0) about 2.2, on either side of the limit of 4.
        cVec3 Candidate;
        bool Curved;   // 100-point curve and 20 circles
        bool Straight; // one yellow line
    } Rows[] = {
        {"no point yet: nothing", 0, 5, {20, 8, 0}, false, false},
        {"lines: one line to the candidate", 1, 4, {20, 8, 0}, false, true},
        {"curve mode, candidate far off the line", 2, 5, {20, 8, 0}, true, false},
        {"curve mode, candidate within 4 of the last point", 2, 5, {11, 2, 0}, false, true},
    };
    for (const Row &r : Rows) {
        GeneralPen::NumAccumulatedPoints = r.Accumulated;
        GeneralPen::PenPressureType = r.PressureType;
        // Set again for each row, because the preview may change PrevN and a row must not start
        // from what the last one left.
        SM::PrevPrevPos = cVec3(-10, 0, 0);
        SM::PrevPos = cVec3(0, 0, 0);
        SM::CurrPos = cVec3(10, 0, 0);
        SM::PrevPrevR = 2, SM::PrevR = 2, SM::Radius = 3;
        SM::LastNormal = cVec3(0, 0, 1);
        // Deliberately unlike LastNormal, so that the checks below can tell whether the preview
        // has replaced it.
        SM::PrevN = cVec3(1, 0, 0);
        const SegmentBits Before = SegmentBits::Now();
        SM::DrawCubicCurvePreview(r.Candidate);
        const std::vector<Segment> s = Take();
        EXPECT_TRUE(SegmentBits::Now() == Before) << r.Why;
        size_t Yellow = 0, Red = 0;
        for (const Segment &g : s) {
            // Adds 1 for a match and 0 otherwise. Lines in other colours, such as the cursor's,
            // are ignored, which is why the rows that draw compare these counts and not s.size().
            Yellow += g.Color == 0xFFFFFF00u;
            Red += g.Color == 0xFFFF0000u;
        }
        if (!r.Curved && !r.Straight) {
            EXPECT_TRUE(s.empty()) << r.Why;
            EXPECT_EQ(SM::PrevN, cVec3(1, 0, 0)) << r.Why;
            continue;
        }
        if (r.Straight) {
            EXPECT_EQ(Yellow, 1u) << r.Why;
        }
        if (r.Curved) {
            EXPECT_EQ(Yellow, 99u) << r.Why; // 100 points
            // Each circle is a closed loop of 32 lines, so 20 circles make 640.
            EXPECT_EQ(Red, 20u * 32u) << r.Why;
        }
        // Only the two curve-mode rows get this far with type 5; the row without points has
        // already been checked for an unchanged PrevN.
        if (r.PressureType == 5) {
            EXPECT_EQ(SM::PrevN, cVec3(0, 0, 1)) << r.Why << ": PrevN is the last normal";
        }
    }
}

TEST_F(StrokePreview, CurveCirclesRunFromTheLastRadiusToThePenRadius) {
    PMS.LastPick.InUV = false;
    SM::SetPoints = false;
    GeneralPen::NumAccumulatedPoints = 2;
    GeneralPen::PenPressureType = 5;
    const struct Row {
        // Last goes into SM::Radius and Pen into GeneralPen::PenRadius. The rows cover a growing,
        // a shrinking and a constant radius.
        float Last, Pen;
    } Rows[] = {{2, 6}, {6, 2}, {3, 3}};
    for (const Row &r : Rows) {
        GeneralPen::PenRadius = r.Pen;
        SM::PrevPrevPos = cVec3(-10, 0, 0);
        SM::PrevPos = cVec3(0, 0, 0);
        SM::CurrPos = cVec3(10, 0, 0);
        // The two older radii differ from Last in every row, so circles that started from one of
        // them would fail the check.
        SM::PrevPrevR = 1, SM::PrevR = 1, SM::Radius = r.Last;
        SM::DrawCubicCurvePreview(cVec3(20, 8, 0));
        const std::vector<Segment> s = Take();
        // Each red circle's radius: the distance of its first point from its centre, which is
        // the middle of the opposite points 0 and 16.
        std::vector<float> Radii;
        std::vector<Segment> Red;
        for (const Segment &g : s) {
            if (g.Color == 0xFFFF0000u) {
                Red.push_back(g);
            }
        }
        // Has to stop the test on a mismatch, since the loop below indexes up to 19 * 32 + 16 =
        // 624.
        ASSERT_EQ(Red.size(), 20u * 32u);
        for (size_t c = 0; c < 20; c++) {
            // Circle c occupies 32 consecutive segments in drawing order. Segment 16 starts half a
            // turn after segment 0, so the two starts are a diameter apart.
            const cVec3 a = Red[c * 32].a, b = Red[c * 32 + 16].a;
            Radii.push_back((a - b).Length() / 2);
        }
        const float Larger = std::fmax(r.Last, r.Pen);
        for (size_t c = 0; c < 20; c++) {
            // The step is c / 20, so the last circle stops short of the pen radius: from 2 to 6,
            // circle 10 has radius 4 and circle 19 has 5.8. The value already lies between the two
            // radii, so the cap can only trim rounding.
            const float Expected = std::fmin(r.Last + (r.Pen - r.Last) * (c / 20.0f), Larger);
            // The tolerance grows with the size of the circles: 0.006 for a larger radius of 6 and
            // 0.003 for 3.
            EXPECT_NEAR(Radii[c], Expected, 1e-3f * Larger) << r.Last << "->" << r.Pen << " circle " << c;
        }
    }
}

} // namespace
