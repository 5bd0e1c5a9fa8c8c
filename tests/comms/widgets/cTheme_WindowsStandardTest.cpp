// The standard theme's drawing as the render backend receives it: bevels, glyph pixel tables,
// parts that draw nothing, buttons, the caret and the tooltip, decoded back into window pixels
// (y upward) from a recording backend.
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "comms/render/cViewer.h"
#include "comms/widgets/cTheme_WindowsStandard.h"

#include "tests/comms/render/RecordingStub.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace comms;
namespace fs = std::filesystem;
using WS = cTheme_WindowsStandard::WindowsStandard;
using Parts = cTheme::Parts;

namespace {

// Draws parts of the theme through a backend that turns vertices back into window pixels, then
// compares lines, points and fills with exact expectations. Start() installs the recorder, starts
// the renderer and makes a new theme; a test then calls Draw or a lower drawing method and reads
// the recorder's lists, with Forget() between cases. The lists keep drawing order, which several
// tests rely on. Render type and vendor string can be chosen, because some lines end one pixel
// short for one combination. Time and mouse position are not part of DrawArgs, so they are fed in
// through cTimer and cInput.
constexpr int ScreenW = 640, ScreenH = 480;

// Packs through cColor, the same conversion the expected bevel colours use, so expected and
// recorded values can be compared as whole words.
unsigned Rgb(int r, int g, int b) { return cColor(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f).ToDword(); }

// What reached the backend, in window pixels with y upward.
struct Line {
    float x0, y0, x1, y1;
    unsigned Color;
    // Exact float comparison is intended: the expected coordinates are whole numbers, and a line
    // that is off by a fraction of a pixel has to fail.
    bool operator==(const Line &o) const {
        return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1 && Color == o.Color;
    }
};
struct Fill {
    // A shader whose vertex layout the recorder does not decode is stored with a zero rectangle
    // and colour, so its fills can be counted but not measured.
    std::string Kind; // the shader: "SolidUI", "DitherUI", "Font", "IconUI"...
    cRect Rect;
    unsigned Color;
};

// Lets gtest print a readable line when a comparison fails. The stream is set back to decimal
// because std::hex stays in force and would garble the coordinates of the next line.
std::ostream &operator<<(std::ostream &o, const Line &l) {
    return o << "(" << l.x0 << "," << l.y0 << ")-(" << l.x1 << "," << l.y1 << ") #" << std::hex << l.Color
             << std::dec;
}

// Calls the RecordingStub version first in each draw or shader call, so the raw call list stays
// complete, and then decodes what it understands. Lines and points arrive through DrawArrays,
// fills, text and icons through DrawIndexed. Which decoding applies depends on the current
// shader's name, so SetShader must precede the draw.
class DrawRecorder : public RecordingStub {
public:
    int Type = 1;
    std::string Vendor = "Recorder";
    // Filled by GetShaderID and read by SetShader, which is given only the id. Forget() leaves it
    // alone: a theme may go on using ids it looked up earlier, and without their names later draws
    // could not be decoded.
    std::map<int, std::string> ShaderNames;
    std::string Shader;
    std::vector<Line> Lines;
    std::vector<std::pair<int, int>> Points; // glyph pixels
    std::vector<unsigned> PointColors;
    std::vector<Fill> Fills;

    int GetType() override { return Type; }
    const char *GetVendor() override { return Vendor.c_str(); }
    void GetScreenSize(int *w, int *h) override { *w = ScreenW, *h = ScreenH; }
    int GetShaderID(const char *Name, int Format, const char *Defines) override {
        const int id = RecordingStub::GetShaderID(Name, Format, Defines);
        ShaderNames[id] = Name;
        return id;
    }
    void SetShader(int id) override {
        RecordingStub::SetShader(id);
        Shader = ShaderNames.count(id) ? ShaderNames[id] : "";
    }
    // A point of a line or dot: whole viewport coordinates name pixel corners (y down).
    static std::pair<float, float> Window(const cVec3 &v) { return {v.x, (float)ScreenH - 1.0f - v.y}; }
    void DrawArrays(cTopology::Enum t, const void *Vertices, int n) override {
        RecordingStub::DrawArrays(t, Vertices, n);
        // Other shaders drawn this way have a different vertex layout, and the cast below would
        // misread them.
        if (Shader != "LinesPointsUI") {
            return;
        }
        const auto *v = static_cast<const cVertex::PositionColored *>(Vertices);
        const cMat4 &M = cRender::GetWorldMatrix();
        for (int i = 0; i < n; i++) {
            // Glyph points are given around their own origin and placed by the world matrix, so
            // the matrix must be applied here to get window pixels.
            const auto p = Window(cVec3::TransformCoordinate(v[i].Pos, M));
            if (t == cTopology::PointList) {
                // Rotated glyphs can come out a hair off a whole number, and truncating would then
                // move a pixel by one. Rounding to the nearest gives the intended pixel.
                Points.push_back({(int)std::lround(p.first), (int)std::lround(p.second)});
                // A line list holds two vertices per line, so a line is stored at each odd index
                // together with the vertex before it. The second vertex supplies the colour.
                PointColors.push_back(v[i].Color);
            } else if (t == cTopology::LineList && i % 2 == 1) {
                const auto a = Window(cVec3::TransformCoordinate(v[i - 1].Pos, M));
                Lines.push_back({a.first, a.second, p.first, p.second, v[i].Color});
            }
        }
    }
    void DrawIndexed(cTopology::Enum t, const void *Vertices, int VertexCount, const void *Indices, int IndexCount,
                     int IndexSize) override {
        RecordingStub::DrawIndexed(t, Vertices, VertexCount, Indices, IndexCount, IndexSize);
        // The bounding box of the vertices, whatever their format: positions come first.
        const int Stride = Shader == "DitherUI" ? 12 : Shader == "SolidUI" ? 16 : Shader == "Font" ? 24 : 0;
        if (Stride == 0 || VertexCount <= 0) {
            Fills.push_back({Shader, cRect::Zero, 0});
            return;
        }
        // The fold needs a start that lies outside any vertex; beginning with a zero rectangle
        // would stretch the box to the origin.
        cRect Box = cRect::Empty;
        for (int i = 0; i < VertexCount; i++) {
            const cVec3 &p = *reinterpret_cast<const cVec3 *>(static_cast<const char *>(Vertices) + i * Stride);
            Box = cRect(std::min(Box.Left, p.x), std::min(Box.Top, p.y), std::max(Box.Right, p.x),
                        std::max(Box.Bottom, p.y));
        }
        unsigned Color = 0;
        // The packed colour follows the 12 bytes of position. A layout without one keeps 0. Only
        // the first vertex is read, so a fill is taken to have a single colour.
        if (Stride >= 16) {
            Color = *reinterpret_cast<const uint32_t *>(static_cast<const char *>(Vertices) + 12);
        }
        // Flips the box to y upward, which also swaps the edges: Top is the smaller y and Bottom
        // the larger. A box from 440 to 460 in the viewport becomes 20 to 40. Edges flip about
        // ScreenH, while Window() uses ScreenH - 1 because it names pixel rows: a line at viewport
        // row 440 lands on 39, the uppermost row inside that box.
        Fills.push_back({Shader, cRect(Box.Left, ScreenH - Box.Bottom, Box.Right, ScreenH - Box.Top), Color});
    }
    // Drops the recorded output between cases but keeps the shader names, the render type and the
    // vendor, which belong to the running backend.
    void Forget() {
        Lines.clear();
        Points.clear();
        PointColors.clear();
        Fills.clear();
        Calls.clear();
    }
    bool DrewAnything() const { return !Lines.empty() || !Points.empty() || !Fills.empty(); }
};

// The generated interface fonts, readable through the default source's write folder.
class FontFolder {
public:
    FontFolder() {
        std::error_code e;
        fs::create_directories(m_Dir.Path() + "/Fonts", e);
        for (const char *Name : {"Tahoma 8", "Tahoma B8"}) {
            for (const char *Ext : {".ff", ".tga"}) {
                fs::copy_file(std::string(PELM_FONTS_DIR) + "/" + Name + Ext, m_Dir.Path() + "/Fonts/" + Name + Ext,
                              fs::copy_options::overwrite_existing, e);
            }
        }
        // The old folder has to be read before it is replaced. The destructor puts it back before
        // m_Dir is destroyed, so the default source never points at a folder that is already gone.
        m_Old = cIO::GetDefaultSourceWriteFolder();
        cIO::SetDefaultSourceWriteFolder(m_Dir.Path().c_str());
    }
    ~FontFolder() { cIO::SetDefaultSourceWriteFolder(m_Old.ToCharPtr()); }

private:
    pelmtest::TempDir m_Dir;
    cStr m_Old;
};

// The fake time only moves when a test adds to it, which makes the caret's phase independent of
// how long a test takes.
double s_Clock = 10.0;
double Clock() { return s_Clock; }

class StandardTheme : public ::testing::Test {
protected:
    void SetUp() override {
        cLog::Init();
        Start(1, "Recorder");
    }
    void TearDown() override {
        m_Theme.reset();
        cRender::Free(false);
        cRender::SetInstance(nullptr);
        cRender::SetWorldMatrix(cMat4::Identity);
        cTimer::SetClockSourceForTests(nullptr);
    }
    // A fresh backend start (the theme's cached lookups are made again) and a new theme.
    void Start(int Type, const char *Vendor) {
        // A test may call Start() again after SetUp has done so. The running backend is freed
        // first, so that Init really starts anew instead of running on top of the old state.
        if (cRender::GetInstance() != nullptr) {
            cRender::Free(false);
        }
        m_Theme.reset();
        // Type and vendor are set before Init and before the theme is made, so whichever of them
        // reads the values sees the new ones.
        m_Stub.Type = Type;
        m_Stub.Vendor = Vendor;
        cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(cRender::Init(nullptr, 0));
        m_Theme.emplace();
        // Discards whatever was recorded while starting up, so a test begins with empty lists.
        m_Stub.Forget();
    }
    cTheme::DrawArgs Args(Parts::Enum Part, const cRect &r) const {
        cTheme::DrawArgs a;
        a.Part = Part;
        a.Rect = r;
        a.ClipRect = cRect(0.0f, 0.0f, (float)ScreenW, (float)ScreenH);
        a.IsVisible = a.IsEnabled = true;
        a.VisibleTend = a.EnabledTend = 1.0f;
        return a;
    }
    // Returns copies in drawing order, so a result taken before Forget() can still be compared
    // with a later drawing, as the button test does with its text positions.
    std::vector<Fill> FillsOf(const std::string &Kind) const {
        std::vector<Fill> f;
        for (const Fill &x : m_Stub.Fills) {
            if (x.Kind == Kind) {
                f.push_back(x);
            }
        }
        return f;
    }

    FontFolder m_Fonts;
    DrawRecorder m_Stub;
    std::optional<cTheme_WindowsStandard> m_Theme;
};

// A glyph as rows of text: 'K' black, 'G' grey, 'W' white, 'F' face, '.' nothing; the first
// row is y = Top, x runs from Left.
std::set<std::pair<int, int>> Pixels(const std::vector<std::string> &Rows, int Left, int Top) {
    // The letters only help the reader: anything but '.' counts as a drawn pixel, and colours are
    // checked separately. Rows go down the screen, so y falls as r grows. With Left 97 and Top
    // 202, the 'K' at row 0, column 3 becomes (100, 202).
    std::set<std::pair<int, int>> s;
    for (size_t r = 0; r < Rows.size(); r++) {
        for (size_t c = 0; c < Rows[r].size(); c++) {
            if (Rows[r][c] != '.') {
                s.insert({Left + (int)c, Top - (int)r});
            }
        }
    }
    return s;
}

} // namespace

TEST_F(StandardTheme, BevelDrawsItsFaceAndEightLines) {
    const cColor a(1, 0, 0, 1), b(0, 1, 0, 1), Face(0, 0, 1, 1), c(1, 1, 0, 1), d(0, 1, 1, 1);
    const unsigned A = a.ToDword(), B = b.ToDword(), C = c.ToDword(), Dd = d.ToDword();
    struct Row {
        int Type;
        const char *Vendor;
        bool Short;
        const char *Why;
    } Rows[] = {
        {1, "Recorder", false, "the GL backend"},
        {1, "AMD RADEON", false, "that vendor, but not at render type 2"},
        {2, "Recorder", false, "type 2 from another vendor"},
        {2, "ATI RADEON 9600", true, "the quirk: four lines end one pixel short"},
    };
    for (const Row &r : Rows) {
        Start(r.Type, r.Vendor);
        m_Theme->DrawRectangleWindowsStandard(cRect(10, 20, 60, 40), a, b, Face, c, d);
        // The four affected lines normally end at 40 or 60, one past the last pixel row 39 or
        // column 59. With the quirk they end at 39 or 59. The other four are the same in all
        // cases.
        const float s = r.Short ? 1.0f : 0.0f;
        // Worked out for a rectangle covering columns 10 to 59 and rows 20 to 39. Colours a and b
        // take the upper and left edges, outer then inner; c and d take the lower and right edges,
        // inner then outer. The comparison includes the order of the lines, and the pushed-button
        // test depends on that order as well.
        const std::vector<Line> Want = {
            {10, 39, 59, 39, A},     {10, 21, 10, 40 - s, A}, {11, 38, 58, 38, B},     {11, 22, 11, 38, B},
            {11, 21, 59, 21, C},     {58, 22, 58, 39 - s, C}, {10, 20, 60 - s, 20, Dd}, {59, 21, 59, 40 - s, Dd},
        };
        EXPECT_EQ(m_Stub.Lines, Want) << r.Why;
        ASSERT_EQ(FillsOf("SolidUI").size(), 1u) << r.Why;
        EXPECT_EQ(FillsOf("SolidUI")[0].Rect, cRect(10, 20, 60, 40)) << r.Why;
        EXPECT_EQ(FillsOf("SolidUI")[0].Color, Face.ToDword()) << r.Why;
    }
}

TEST_F(StandardTheme, GlyphPixelTables) {
    const unsigned K = Rgb(0, 0, 0), G = Rgb(128, 128, 128);
    struct Row {
        WS::Enum Glyph;
        bool Disabled;
        std::vector<std::string> Rows;
        int Left, Top;
        unsigned Color;
        const char *Why;
    } Rows[] = {
        {WS::Arrow, false, {"...K...", "..KKK..", ".KKKKK.", "KKKKKKK"}, -3, 2, K, "a triangle pointing up"},
        {WS::Arrow, true, {"...K...", "..KKK..", ".KKKKK.", "KKKKKKK"}, -3, 2, K, "the flag leaves the arrow"},
        {WS::Check,
         false,
         {"......K", ".....KK", "K...KKK", "KK.KKK.", "KKKKK..", ".KKK...", "..K...."},
         -2,
         6,
         K,
         "the check mark"},
        {WS::Check,
         true,
         {"......K", ".....KK", "K...KKK", "KK.KKK.", "KKKKK..", ".KKK...", "..K...."},
         -2,
         6,
         G,
         "disabled: grey"},
        {WS::Cross,
         false,
         {"KK....KK", ".KK..KK.", "..KKKK..", "...KK...", "..KKKK..", ".KK..KK.", "KK....KK"},
         0,
         0,
         K,
         "the close cross"},
    };
    for (const Row &r : Rows) {
        m_Stub.Forget();
        m_Theme->DrawDecalWindowsStandard(r.Glyph, cMat4::Translation(100.0f, 200.0f), r.Disabled);
        const std::set<std::pair<int, int>> Got(m_Stub.Points.begin(), m_Stub.Points.end());
        // A set drops repeated pixels, so equal sizes prove that no pixel was drawn twice,
        // something the comparison of the two sets could not show.
        EXPECT_EQ(Got.size(), m_Stub.Points.size()) << r.Why << ": no pixel twice";
        EXPECT_EQ(Got, Pixels(r.Rows, 100 + r.Left, 200 + r.Top)) << r.Why;
        for (unsigned c : m_Stub.PointColors) {
            EXPECT_EQ(c, r.Color) << r.Why;
        }
        // Compared with a tolerance of 0: the glyph is placed through the world matrix, and any
        // remainder would shift whatever is drawn next.
        EXPECT_TRUE(cMat4::Equals(cRender::GetWorldMatrix(), cMat4::Identity, 0.0f)) << "world matrix left at identity";
    }
    int Count = 0;
    // A bevel kind has no pixel table, so the lookup must give a null pointer and a count of 0.
    EXPECT_EQ(cTheme_WindowsStandard::GetGlyph(WS::Raised, false, &Count), nullptr);
    EXPECT_EQ(Count, 0);
    // Indexed from Arrow up to and including Check. The ends agree with the pictures above: the
    // arrow has 1 + 3 + 5 + 7 = 16 pixels and the check mark 1 + 2 + 4 + 5 + 5 + 3 + 1 = 21.
    const int Sizes[8] = {16, 23, 26, 12, 39, 42, 88, 21};
    for (int g = WS::Arrow; g <= WS::Check; g++) {
        cTheme_WindowsStandard::GetGlyph((WS::Enum)g, false, &Count);
        EXPECT_EQ(Count, Sizes[g - WS::Arrow]) << "glyph " << g;
    }
}

TEST_F(StandardTheme, RotatedArrowsPointAlongTheirBars) {
    // The down arrow is the up arrow turned half way; its tip is below the base.
    cTheme::DrawArgs a = Args(Parts::VScrollDown, cRect(100, 100, 116, 116));
    m_Theme->Draw(a);
    ASSERT_EQ(m_Stub.Points.size(), 16u);
    const std::set<std::pair<int, int>> Got(m_Stub.Points.begin(), m_Stub.Points.end());
    // Seven columns from 104 to 110 and four rows from 109 down to 106, which puts the tip at
    // (107, 106).
    EXPECT_EQ(Got, Pixels({"KKKKKKK", ".KKKKK.", "..KKK..", "...K..."}, 104, 109));
    m_Stub.Forget();
    a.Part = Parts::HScrollRight;
    m_Theme->Draw(a);
    const std::set<std::pair<int, int>> Right(m_Stub.Points.begin(), m_Stub.Points.end());
    // A quarter turn swaps the extents: four columns from 106 to 109 and seven rows from 111 down
    // to 105, with the tip at (109, 108). A wrong turning direction would mirror the shape and
    // fail.
    EXPECT_EQ(Right, Pixels({"K...", "KK..", "KKK.", "KKKK", "KKK.", "KK..", "K..."}, 106, 111));
}

TEST_F(StandardTheme, DisabledArrowsAndThumbsDrawNothingTracksAlways) {
    struct Row {
        Parts::Enum Part;
        bool Pressed, Enabled, Draws;
        const char *Why;
    } Rows[] = {
        {Parts::VScrollUp, false, false, false, "a disabled, unpressed arrow"},
        {Parts::HScrollRight, false, false, false, "the same across"},
        {Parts::VScrollThumb, false, false, false, "a disabled thumb"},
        {Parts::VScrollThumb, true, false, false, "a disabled thumb, even pressed"},
        {Parts::VScrollUp, true, false, true, "a pressed arrow draws whatever the state"},
        {Parts::VScrollPageUp, false, false, true, "track pieces draw whatever the state"},
        {Parts::VScrollBar, false, true, false, "the bar itself never"},
        {Parts::FormSizeLeft, false, true, false, "nor a sizing zone"},
    };
    // Pressed matters for an arrow but not for a thumb: a disabled arrow that is still held down
    // is drawn, a disabled thumb is not. The bar and the sizing zone are enabled in their rows, so
    // it is the part itself that draws nothing.
    for (const Row &r : Rows) {
        m_Stub.Forget();
        cTheme::DrawArgs a = Args(r.Part, cRect(100, 100, 116, 140));
        a.IsPressed = r.Pressed;
        a.IsEnabled = r.Enabled;
        m_Theme->Draw(a);
        EXPECT_EQ(m_Stub.DrewAnything(), r.Draws) << r.Why;
    }
    // An empty clip draws nothing at all.
    m_Stub.Forget();
    cTheme::DrawArgs a = Args(Parts::VScrollPageUp, cRect(100, 100, 116, 140));
    a.ClipRect = cRect::Empty;
    m_Theme->Draw(a);
    EXPECT_FALSE(m_Stub.DrewAnything());
    // Stronger than having no output: with an empty clip not even a state change reaches the
    // backend.
    EXPECT_TRUE(m_Stub.Calls.empty());
}

TEST_F(StandardTheme, APressedButtonIsOutlinedAndItsTextInset) {
    const cRect r(100, 100, 175, 123);
    cTheme::DrawArgs a = Args(Parts::Button, r);
    a.Text = "OK";
    m_Theme->Draw(a);
    const std::vector<Fill> UpText = FillsOf("Font");
    ASSERT_EQ(UpText.size(), 1u);
    EXPECT_EQ(FillsOf("SolidUI")[0].Rect, r) << "raised over the whole button";

    m_Stub.Forget();
    a.IsPressed = true;
    m_Theme->Draw(a);
    // The black outline first, then the pushed bevel on the rectangle inset by one.
    ASSERT_GE(m_Stub.Lines.size(), 12u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(m_Stub.Lines[i].Color, Rgb(0, 0, 0)) << "outline line " << i;
    }
    ASSERT_EQ(FillsOf("SolidUI").size(), 1u);
    EXPECT_EQ(FillsOf("SolidUI")[0].Rect, cRect(101, 101, 174, 122));
    // The same geometry as in the bevel test, applied to the inset rectangle: its upper row is 122
    // - 1 = 121, running from 101 to 174 - 1 = 173.
    EXPECT_EQ(m_Stub.Lines[4], (Line{101, 121, 173, 121, Rgb(128, 128, 128)})) << "the pushed bevel's grey edge";
    const std::vector<Fill> DownText = FillsOf("Font");
    ASSERT_EQ(DownText.size(), 1u);
    EXPECT_EQ(DownText[0].Rect.Left - UpText[0].Rect.Left, 1.0f) << "text moved right";
    // With y upward, a smaller Top means lower on the screen.
    EXPECT_EQ(DownText[0].Rect.Top - UpText[0].Rect.Top, -1.0f) << "and down";

    // Disabled: embossed, a white copy one pixel right and down under the grey text.
    m_Stub.Forget();
    a.IsPressed = false;
    a.IsEnabled = false;
    m_Theme->Draw(a);
    const std::vector<Fill> Embossed = FillsOf("Font");
    ASSERT_EQ(Embossed.size(), 2u);
    // Index 0 is the copy drawn first, so it lies beneath the second and shows only where it
    // sticks out by a pixel.
    EXPECT_EQ(Embossed[0].Rect.Left - Embossed[1].Rect.Left, 1.0f);
}

TEST_F(StandardTheme, AnIconButtonIsHighlightedOnlyAtHotTendExactlyOne) {
    const cRect r(100, 100, 132, 130);
    m_Stub.TextureSizes[m_Theme->ToolBar_TextureID] = {512, 32};
    struct Row {
        float HotTend;
        cVec2 Mouse;
        bool Enabled, Pressed;
        bool Raised;
        const char *Why;
    } Rows[] = {
        {1.0f, {110, 110}, true, false, true, "hot and under the mouse"},
        {0.99f, {110, 110}, true, false, false, "almost hot is not hot"},
        {1.0f, {90, 110}, true, false, false, "the mouse elsewhere"},
        {1.0f, {110, 110}, false, false, false, "disabled"},
    };
    for (const Row &w : Rows) {
        // DrawArgs has no mouse position, and the theme asks cInput for it. Queuing a move and
        // taking it out again makes that the current position; the event returned by GetEvent
        // belongs to the caller, who deletes it.
        auto *Ev = new cInput::Event;
        Ev->Kind = cInput::KindMove;
        Ev->MousePos = w.Mouse;
        cInput::AddEvent(Ev);
        delete cInput::GetEvent();
        m_Stub.Forget();
        cTheme::DrawArgs a = Args(Parts::Button, r);
        a.IconIndex = 3;
        a.HotTend = w.HotTend;
        a.IsEnabled = w.Enabled;
        m_Theme->Draw(a);
        // The highlight needs all three at once: enabled, the mouse inside the rectangle and a hot
        // tend of exactly 1. Lines come only from the raised bevel, while the icon itself is drawn
        // in each row.
        EXPECT_EQ(!m_Stub.Lines.empty(), w.Raised) << w.Why;
        const std::vector<Fill> Icons = FillsOf("IconUI");
        ASSERT_EQ(Icons.size(), 1u) << w.Why;
    }
    EXPECT_EQ(m_Theme->ToolBar_TextureID, 7) << "the tool-bar sheet";
}

TEST_F(StandardTheme, TheCaretShowsOnEvenPeriods) {
    cTimer::SetClockSourceForTests(Clock);
    cTimer::Reset();
    cTimer::Acquire();
    struct Row {
        double Advance;
        bool Caret;
        const char *Why;
    } Rows[] = {
        {0.0, true, "period 0"}, {0.3, true, "still period 0"}, {0.3, false, "period 1"},
        {0.5, true, "period 2"}, {0.5, false, "period 3"},
    };
    // The caret's periods are counted from this moment, which is passed on as CaretTime, so the
    // timer's absolute value does not matter.
    const float T0 = cTimer::GetTimeSec();
    for (const Row &r : Rows) {
        // Advances add up to 0, 0.3, 0.6, 1.1 and 1.6 seconds. With a period of half a second
        // these fall in periods 0, 0, 1, 2 and 3. From 0.3 on, each lies at least 0.1 s from a
        // boundary, so rounding in the timer cannot tip a row into its neighbour.
        s_Clock += r.Advance;
        cTimer::Acquire();
        m_Stub.Forget();
        cTheme::DrawArgs a = Args(Parts::Edit, cRect(100, 100, 200, 121));
        a.IsPressed = true;
        a.Text = "abc";
        a.Cursor = 0;
        a.CaretTime = T0;
        m_Theme->Draw(a);
        // The bevel's eight lines, then the caret.
        EXPECT_EQ(m_Stub.Lines.size(), r.Caret ? 9u : 8u) << r.Why;
        if (r.Caret && m_Stub.Lines.size() == 9u) {
            const Line &c = m_Stub.Lines.back();
            EXPECT_EQ(c.y0, 105.0f) << r.Why;
            EXPECT_EQ(c.y1, 118.0f) << r.Why;
            EXPECT_EQ(c.x0, 105.0f) << "at the text's origin for the cursor at 0";
        }
    }
    // The vendor quirk shortens it at type 2 only.
    Start(2, "RADEON");
    m_Stub.Forget();
    cTheme::DrawArgs a = Args(Parts::Edit, cRect(100, 100, 200, 121));
    a.IsPressed = true;
    // Starting the blink now puts the drawing in period 0, where the caret shows, without moving
    // the clock.
    a.CaretTime = cTimer::GetTimeSec();
    m_Theme->Draw(a);
    ASSERT_EQ(m_Stub.Lines.size(), 9u);
    EXPECT_EQ(m_Stub.Lines.back().y1, 117.0f);
}

TEST_F(StandardTheme, ATooltipMovesInsideTheViewer) {
    cViewer Viewer;
    // Smaller than the 640 by 480 screen on purpose: a tooltip kept inside the screen rather than
    // the viewer would fail the right-edge and top rows.
    Viewer.m_State.Viewport = cRect(0, 0, 300, 200);
    cRender::s_Viewer = &Viewer;
    struct Row {
        cVec2 Pos;
        float Left, Top;
        const char *Why;
    } Rows[] = {
        {{50, 50}, 50, 50, "inside: where it was put"},
        {{290, 50}, -1, 50, "past the right edge: moved left to end at 300"},
        {{-20, 50}, 0, 50, "past the left edge: moved right"},
        {{50, 195}, 50, 184, "past the top: moved down"},
    };
    for (const Row &r : Rows) {
        m_Stub.Forget();
        cTheme::DrawArgs a;
        a.Part = Parts::ToolTip;
        a.Pos = r.Pos;
        a.Align = 8;
        a.Text = "Tip";
        m_Theme->Draw(a);
        // The box is the fill in the tooltip colour (the shadow's gradient may fill too).
        std::vector<Fill> Box;
        for (const Fill &f : FillsOf("SolidUI")) {
            if (f.Color == Rgb(255, 255, 225)) {
                Box.push_back(f);
            }
        }
        ASSERT_EQ(Box.size(), 1u) << r.Why;
        const cRect &b = Box[0].Rect;
        EXPECT_EQ(b.GetHeight(), 16.0f);
        // The width depends on the font, so a Left of -1 marks the row where the right edge is
        // checked instead. The height is fixed, so the top row can be exact: 200 - 16 = 184.
        if (r.Left >= 0) {
            EXPECT_EQ(b.Left, r.Left) << r.Why;
        } else {
            EXPECT_EQ(b.Right, 300.0f) << r.Why;
        }
        EXPECT_EQ(b.Top, r.Top) << r.Why;
        // The outline in black, the text in black.
        ASSERT_EQ(m_Stub.Lines.size(), 4u);
        EXPECT_EQ(m_Stub.Lines[0].Color, Rgb(0, 0, 0));
        EXPECT_EQ(FillsOf("Font").size(), 1u);
    }
    // Viewer is a local, so the global pointer must be cleared before it goes out of scope.
    cRender::s_Viewer = nullptr;
}
