// The brush cursor on a backend that records what it is given: the circle's segment colours,
// the mirror dots, the polygon outline of pressure type 9, the Caps Lock mode and the UV form.
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/tools/BrushCursor.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/ui/KeyState.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "comms/render/cViewer.h"
#include "tests/app/tools/CollectMesh.h"
#include "tests/comms/render/RecordingStub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using comms::cRender;
using comms::cVec3;

namespace {

// One recorded segment. The colour is kept in the byte order of the pen options, so it can be
// compared with PenCircleColor directly.
struct CursorLine {
    cVec3 a, b;
    uint32_t Color; // 0xAARRGGBB
};

// Keeps line-list segments and counts triangles (a spot is two).
class CursorRecorder : public RecordingStub {
public:
    std::vector<CursorLine> Lines;
    int Triangles = 0;
    // Gives the same size for each format asked about.
    int GetVertexSize(int) override { return int(sizeof(comms::cVertex::PositionNormalTextured)); }
    // Lines are kept for comparison, triangles are only counted, and other topologies are dropped.
    void DrawArrays(comms::cTopology::Enum t, const void *v, int Count) override {
        if (t == comms::cTopology::TriangleList) {
            Triangles += Count / 3;
            return;
        }
        if (t != comms::cTopology::LineList) {
            return;
        }
        // The backend gets untyped vertices, so this cast holds only as long as the cursor draws
        // its lines with position and colour vertices.
        const auto *p = static_cast<const comms::cVertex::PositionColored *>(v);
        // Two vertices make one segment; the bound i + 1 < Count skips an odd vertex left at the
        // end. The segment takes the colour of its first vertex.
        for (int i = 0; i + 1 < Count; i += 2) {
            const uint32_t c = p[i].Color;
            // Swaps the lowest and the third byte and leaves alpha and green in place: a stored
            // 0xFFFF0000 becomes 0xFF0000FF.
            Lines.push_back({p[i].Pos, p[i + 1].Pos, (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16)});
        }
    }
    // Counts indexed triangles by index, so a quad drawn with 6 indices adds 2, as the spot counts
    // below expect.
    void DrawIndexed(comms::cTopology::Enum t, const void *, int, const void *, int IndexCount, int) override {
        if (t == comms::cTopology::TriangleList) {
            Triangles += IndexCount / 3;
        }
    }
};

// Holds the last kind passed to SetWholeScreenCursor; the hook is a free function with no access
// to the fixture.
int s_CursorKind = 0;
void RecordCursor(int Kind) { s_CursorKind = Kind; }

// The cursor reads its inputs from static members of the pen, the modificator, the mesh and the
// input state. The fixture saves those it changes, sets a known start and puts them back.
class BrushCursor : public ::testing::Test {
protected:
    void SetUp() override {
        comms::cLog::Init();
        InitWinCodes();
        comms::cInput::Init();
        cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(cRender::Init(nullptr, 0));
        // The height of 100 is used again in the UV test, which turns y over with it.
        m_Viewer.m_State.Viewport = comms::cRect(0, 0, 200, 100);
        cRender::SetViewer(&m_Viewer);
        // Every cursor reads the tool hooks and the stroke's frame: start from their defaults, not
        // from what an earlier test left.
        cTool_Services::ResetAll();
        cTool_Services::SetWholeScreenCursor = RecordCursor;
        s_CursorKind = 0;
        // Each old value has to be read before the assignments that follow overwrite it.
        m_UpDir = SurfaceModificator::UpDir, m_FullUV = SurfaceModificator::FullUVPaintMode;
        m_Rotation = GeneralPen::PenRotation;
        SurfaceModificator::UpDir = cVec3(0, 0, 0);
        SurfaceModificator::FullUVPaintMode = true;
        GeneralPen::PenRotation = 0;
        m_Type = GeneralPen::PenPressureType, m_Mask = GeneralPen::SymmetryMask;
        m_Opacity = GeneralPen::ColorOpacity, m_Radius = GeneralPen::PenRadius;
        m_Normal = SurfaceModificator::LastNormal;
        m_Pick = PMS.LastPick;
        GeneralPen::PenPressureType = 0;
        GeneralPen::SymmetryMask = 0;
        GeneralPen::PenRadius = 4;
        SurfaceModificator::LastNormal = cVec3(0, 0, 1);
        PMS.LastPick = SurfacePick{};
        // The cursor is drawn about a pick, so a hit is the normal start; the pressure type 9 test
        // clears it to see nothing drawn.
        PMS.LastPick.Hit = true;
    }
    void TearDown() override {
        comms::cInput_MouseState = comms::cInput::MouseState{};
        comms::cInput_KeyboardState.Clear();
        GeneralPen::PenPressureType = m_Type, GeneralPen::SymmetryMask = m_Mask;
        GeneralPen::ColorOpacity = m_Opacity, GeneralPen::PenRadius = m_Radius;
        SurfaceModificator::LastNormal = m_Normal;
        SurfaceModificator::UpDir = m_UpDir, SurfaceModificator::FullUVPaintMode = m_FullUV;
        GeneralPen::PenRotation = m_Rotation;
        PMS.LastPick = m_Pick;
        cTool_Services::ResetAll();
        // Runs while the stub is still the installed instance. The instance and viewer pointers
        // are cleared afterwards because both objects belong to the fixture and die with it.
        cRender::Free(false);
        cRender::SetInstance(nullptr);
        cRender::s_Viewer = nullptr;
    }
    // Empties the recorder first, so the counts after a call belong to that call alone.
    void Draw(bool Opacity = false) {
        m_Stub.Lines.clear();
        m_Stub.Triangles = 0;
        GeneralPen::RenderOnPen(cVec3(0, 0, 0), GeneralPen::PenRadius, false, false, Opacity, false, false);
    }
    CursorRecorder m_Stub;
    comms::cViewer m_Viewer;
    int m_Type = 0, m_Mask = 0;
    float m_Opacity = 0, m_Radius = 0, m_Rotation = 0;
    cVec3 m_Normal, m_UpDir;
    bool m_FullUV = true;
    SurfacePick m_Pick{};
};

// The circle has 32 segments and segment k starts at k/32 of a turn. It turns blue only when that
// start lies past the opacity.
TEST_F(BrushCursor, OpacityArcColoursTheSegmentsPastTheOpacity) {
    const uint32_t Circle = PenCursorOptions().PenCircleColor;
    const struct Row {
        bool Opacity;
        float ColorOpacity;
        // For 0.25 the limit is 0.25 * 32 = 8: segment 8 starts exactly on it and keeps its
        // colour, so 9 is the first blue one. A value of 32 means no segment turns blue.
        int FirstBlue; // segments from here on are 0xFF0000FF
    } Rows[] = {
        {true, 0.25f, 9}, // a quarter turn: segments 0 to 8 stay
        {true, 1.0f, 32},
        {true, 0.0f, 1}, // segment 0 starts at angle 0, which is not past 0
        {false, 0.25f, 32},
    };
    for (const Row &r : Rows) {
        GeneralPen::ColorOpacity = r.ColorOpacity;
        Draw(r.Opacity);
        ASSERT_EQ(m_Stub.Lines.size(), 32u) << r.ColorOpacity;
        for (int k = 0; k < 32; k++) {
            EXPECT_EQ(m_Stub.Lines[k].Color, k >= r.FirstBlue ? 0xFF0000FFu : Circle) << r.ColorOpacity << " " << k;
        }
    }
    EXPECT_EQ(s_CursorKind, 9);
}

TEST_F(BrushCursor, MirrorDotsFollowTheMaskUnlessTheRightButtonIsDown) {
    // Two mirror axes give three copies, x, z and both together, which with the pen's own spot
    // makes 4 spots or 8 triangles.
    GeneralPen::SymmetryMask = 1 | 4; // x and z
    // Fills all eight positions so that each copy the mask picks has a defined place. Only the
    // number of spots is checked, not where they land.
    for (int i = 0; i < 8; i++) {
        SurfaceModificator::CurrPosS[i] = cVec3(float(i), 0, 0);
    }
    const struct Row {
        bool Right;
        int Spots; // the pen's own spot and one per mirrored copy
    } Rows[] = {{false, 4}, {true, 1}};
    for (const Row &r : Rows) {
        comms::cInput_MouseState.Right = r.Right;
        Draw();
        EXPECT_EQ(m_Stub.Triangles, 2 * r.Spots) << r.Right;
        EXPECT_EQ(m_Stub.Lines.size(), 32u) << "one circle only";
    }
}

// Caps Lock alone changes nothing; it takes the left button as well to remove the circle and
// switch the cursor kind from 9 to -2. The kind is not reset between rows, but the two differ, so
// the second must come from a fresh call.
TEST_F(BrushCursor, CapsLockWithTheLeftButtonHidesThePen) {
    comms::cInput_KeyboardState.KeyDown[comms::cInput::CapsLock] = true;
    const struct Row {
        bool Left;
        size_t Lines;
        int Cursor;
    } Rows[] = {{false, 32, 9}, {true, 0, -2}};
    for (const Row &r : Rows) {
        comms::cInput_MouseState.Left = r.Left;
        Draw();
        EXPECT_EQ(m_Stub.Lines.size(), r.Lines) << r.Left;
        EXPECT_EQ(s_CursorKind, r.Cursor) << r.Left;
    }
}

// With pressure type 9 the outline of the picked face replaces both circle and spot, and without a
// hit nothing is drawn at all.
TEST_F(BrushCursor, PressureTypeNineOutlinesThePickedPolygonOnly) {
    PMS.Clear(true);
    collectmesh::Plane(PMS, 2, 2, 1);
    // Not subdivided: each face is its own carcass face.
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        hash_context h;
        PMS.FaceCorners.start_scan(unsigned(f), h);
        // Copies each corner of the face under the same face number, which gives the carcass the
        // same four quads as the mesh.
        while (const unsigned *e = PMS.FaceCorners.next(h)) {
            PMS.CarcassCorners.add(unsigned(f), *e);
        }
    }
    GeneralPen::PenPressureType = 9;
    PMS.LastPick.Face = 3;
    Draw();
    ASSERT_EQ(m_Stub.Lines.size(), 4u) << "a quad's four edges";
    for (size_t k = 0; k < 4; k++) {
        const CursorLine &l = m_Stub.Lines[k];
        EXPECT_EQ(l.Color, 0xFFFFFFFFu);
        // Each segment ends where the next begins, and the modulo ties the last one back to the
        // first.
        EXPECT_EQ(l.b, m_Stub.Lines[(k + 1) % 4].a) << "a closed outline";
        // Face 3 of the 2 x 2 plane covers world 1..2 in x and y.
        EXPECT_TRUE(l.a.x >= 1 && l.a.x <= 2 && l.a.y >= 1 && l.a.y <= 2) << l.a.x << "," << l.a.y;
    }
    EXPECT_EQ(m_Stub.Triangles, 0);
    PMS.LastPick.Hit = false;
    Draw();
    EXPECT_TRUE(m_Stub.Lines.empty());
    EXPECT_EQ(m_Stub.Triangles, 0);
    PMS.Clear(true);
}

// The 3D call comes first because RenderOnPenUV takes no arguments and works with what that call
// kept. The target is twice as wide as it is high, so a mix-up of its two sizes would show.
TEST_F(BrushCursor, UVFormScalesTheCircleByTheTargetSize) {
    // The fixture does not save the target size, so the test keeps it itself.
    const float SavedX = GlobalRTX, SavedY = GlobalRTY;
    PMS.LastPick.InUV = true;
    PMS.LastPick.U = 0.5f, PMS.LastPick.V = 0.25f;
    GeneralPen::RenderOnPen(cVec3(0, 0, 0), 4, false, false, false, false, false);
    EXPECT_TRUE(m_Stub.Lines.empty()) << "in the UV view the 3D call only keeps its switches";
    for (float Size : {256.0f, 1024.0f}) {
        GlobalRTX = Size, GlobalRTY = Size / 2;
        m_Stub.Lines.clear();
        GeneralPen::RenderOnPenUV();
        ASSERT_EQ(m_Stub.Lines.size(), 32u) << Size;
        // In texels of the target the circle keeps the pen radius about the pick.
        const cVec3 Centre(0.5f * Size, 0.25f * Size / 2, 0);
        for (const CursorLine &l : m_Stub.Lines) {
            const float dx = l.a.x - Centre.x;
            // 100 is the viewport height from SetUp, not the target height.
            const float dy = (100 - l.a.y) - Centre.y; // the batch keeps y down from the top
            // The radius must be 4 at both sizes; a circle scaled along with the target would be
            // four times as large at 1024.
            EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 4.0f, 1e-3f) << Size;
        }
    }
    PMS.LastPick.InUV = false;
    GlobalRTX = SavedX, GlobalRTY = SavedY;
}

} // namespace
