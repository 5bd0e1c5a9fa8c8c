// The material preview on a backend that counts the triangles drawn: what hides the sheet,
// the one-shot warp requests, the radius swap of warp editing, the cube-mapping switch and the
// cube-map preview's answers.
#include "app/pens/TexturePattern.h"
#include "app/render/IRenderSystem.h"
#include "app/core/BinStream.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "app/tools/BasicTool.h"
#include "app/tools/DistortedGrid.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/MaterialPreview.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/tools/ToolServices.h"
#include "app/ui/KeyState.h"
#include "app/ui/WidgetRouting.h"
#include "comms/platform/cInput.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "comms/render/cViewer.h"
#include "tests/comms/render/RecordingStub.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts the triangles that GeneralPen::RenderMtlPreview sends to a stub render system, so that a
// test reads what is visible as a number. The fixture makes its own tool active and its own
// material current, then resets the tool services and the preview. A test sets pen globals, mouse
// state or service hooks, calls Draw, and checks the count together with the state the frame left
// behind. Most of this state is global to the process, so SetUp records the old values before it
// changes them and TearDown puts them back.
class TriangleCounter : public RecordingStub {
public:
    int Triangles = 0;
    // The argument is ignored: whatever vertex format is asked for gets this one size.
    int GetVertexSize(int) override { return int(sizeof(comms::cVertex::PositionColoredTextured2)); }
    void DrawArrays(comms::cTopology::Enum t, const void *, int Count) override {
        if (t == comms::cTopology::TriangleList) {
            // Other topologies add nothing. A list of 6 vertices counts as 2 triangles.
            Triangles += Count / 3;
        }
    }
    void DrawIndexed(comms::cTopology::Enum t, const void *, int, const void *, int IndexCount, int) override {
        if (t == comms::cTopology::TriangleList) {
            // The index count decides here, so a quad of 4 shared vertices and 6 indices still
            // adds 2.
            Triangles += IndexCount / 3;
        }
    }
};

// The active tool, with or without cube mapping.
class CubeTool : public BasicTool {
public:
    // Read on each query, so a test can change the tool's answer between two frames.
    bool Cube = true;
    bool IsActive() override { return true; }
    bool SupportsCubeMapping() override { return Cube; }
};

// At namespace scope because the dialog hook is a lambda without captures and has no other way to
// reach it. One entry is one dialog shown.
std::vector<std::string> g_Dialogs;

// The global lists hold the addresses of members of this fixture, so TearDown has to take them out
// before the object is destroyed.
class MaterialPreview : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, so the directory object outlives this function; its path is handed on as a plain
        // character pointer.
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        DistortUndo_Install();
        UndoMaster::Init();
    }
    void SetUp() override {
        UndoMaster::RemoveAllFromDisk();
        InitWinCodes();
        comms::cInput::Init();
        // Goes in before Init, so that the render system starts on the stub.
        comms::cRender::SetInstance(&Stub);
        ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
        Viewer.m_State.Viewport = comms::cRect(0, 0, 200, 100);
        comms::cRender::SetViewer(&Viewer);
        KeptVP = InitVP;
        InitVP = Rct{0, 0, 200, 100};
        // Must precede the assignments below, or TearDown would restore this test's values instead
        // of the earlier ones.
        Kept = Pen{};
        // First, so that it is the active tool whatever tools an earlier test left.
        BasicTool::Tools.Insert(0, &Tool);
        // A material whose colour channel has texels and a texture, current as material 1.
        Colour = new TexturePattern;
        Colour->Width = Colour->Height = 4;
        // Sixteen zeroed texels, matching the 4 x 4 size set above.
        Colour->Texels = new uint32_t[16]();
        Colour->TextureID = 7;
        Style.Channels[1] = Colour;
        // Taken before the two additions, because TearDown deletes from this index on. With an
        // empty list the null entry gets index 0 and the style index 1; pens left by an earlier
        // test shift both, and CurrentPen follows because it comes from Count.
        PensCount = GeneralPen::Pens.Count();
        GeneralPen::Pens.Add(nullptr);
        GeneralPen::Pens.Add(&Style);
        GeneralPen::CurrentPen = GeneralPen::Pens.Count() - 1;
        GeneralPen::CurrentPenPtr = &Style;
        GeneralPen::CurrentPattern = 0;
        GeneralPen::CurrentPatternPtr = nullptr;
        GeneralPen::MappingType = 0;
        GeneralPen::DistortMode = 0;
        GeneralPen::HideTexPreview = 0;
        GeneralPen::LockTexScale = 0;
        GeneralPen::PenRadius = 10;
        // The tool services as the tools library defaults them: a program run earlier in the
        // process installs the panels' answers (the colour deltas rewrite TP_DeltaHash).
        cTool_Services::ResetAll();
        // Has to follow ResetAll, which would put the default back. The tests use 0.005 for a
        // preview too faint to draw.
        cTool_Services::PenOpacity = [] { return 0.5f; };
        // Returning false acts as a cancelled dialog, so the log entry is the evidence that a
        // request got this far.
        cTool_Services::ShowFileDialog = [](BasicFileDialog &, DString &) {
            g_Dialogs.push_back("shown");
            return false;
        };
        g_Dialogs.clear();
        ResetMaterialPreview();
    }
    void TearDown() override {
        UndoMaster::RemoveAllFromDisk();
        ResetMaterialPreview();
        // Relies on the tool still being at index 0, where SetUp inserted it.
        BasicTool::Tools.Del(0, 1);
        GeneralPen::Pens.Del(PensCount, GeneralPen::Pens.Count() - PensCount);
        Kept.Put();
        InitVP = KeptVP;
        WidgetRoutingHooks::CurNavyMode = KeptNavy;
        comms::cInput_MouseState = comms::cInput::MouseState{};
        cTool_Services::ResetAll();
        // The stub is still the instance while the render system is freed; the pointers to the
        // stub and the viewer are cleared afterwards, since both are members of the fixture.
        comms::cRender::Free(false);
        comms::cRender::SetInstance(nullptr);
        comms::cRender::s_Viewer = nullptr;
    }
    int Draw() {
        // Zeroed first, so the result is the count of one frame.
        Stub.Triangles = 0;
        GeneralPen::RenderMtlPreview(nullptr);
        return Stub.Triangles;
    }
    // A snapshot of the GeneralPen globals: the default initialisers read them, so building a Pen
    // captures the values and Put writes the same ones back.
    struct Pen {
        int CurrentPen = GeneralPen::CurrentPen, CurrentPattern = GeneralPen::CurrentPattern;
        OnePenStyle *PenPtr = GeneralPen::CurrentPenPtr;
        TextureMask *PatternPtr = GeneralPen::CurrentPatternPtr;
        int Mapping = GeneralPen::MappingType, Distort = GeneralPen::DistortMode;
        int Hide = GeneralPen::HideTexPreview, Lock = GeneralPen::LockTexScale;
        float Radius = GeneralPen::PenRadius;
        void Put() const {
            GeneralPen::CurrentPen = CurrentPen, GeneralPen::CurrentPattern = CurrentPattern;
            GeneralPen::CurrentPenPtr = PenPtr, GeneralPen::CurrentPatternPtr = PatternPtr;
            GeneralPen::MappingType = Mapping, GeneralPen::DistortMode = Distort;
            GeneralPen::HideTexPreview = Hide, GeneralPen::LockTexScale = Lock;
            GeneralPen::PenRadius = Radius;
        }
    };
    TriangleCounter Stub;
    comms::cViewer Viewer;
    Rct KeptVP{};
    Pen Kept;
    CubeTool Tool;
    OnePenStyle Style;
    TexturePattern *Colour = nullptr;
    int PensCount = 0;
    // Initialised when the fixture is constructed, before a test body can replace the hook.
    int (*KeptNavy)() = WidgetRoutingHooks::CurNavyMode;
};

TEST_F(MaterialPreview, WhatHidesTheSheet) {
    const struct Row {
        float Opacity;
        // 1 hides the sheet unless the right button is held or the navigation mode is not zero; 2
        // hides it while the left button is down.
        int Hide;
        bool Left, Right;
        int Navy;
        int Triangles;
        const char *Why;
    } Rows[] = {
        {0.5f, 0, false, false, 0, 2, "a sheet of two triangles"},
        {0.005f, 0, false, false, 0, 0, "too faint to draw"},
        {0.5f, 1, false, false, 0, 0, "hidden while the right button is up"},
        {0.5f, 1, false, true, 0, 2, "shown while it is held"},
        {0.5f, 1, false, false, 1, 2, "shown while the projection is steered"},
        {0.5f, 2, true, false, 0, 0, "hidden while the left button is down"},
        {0.5f, 2, false, false, 0, 2, "shown while it is up"},
    };
    for (const Row &r : Rows) {
        // Static, because the hooks below are lambdas without captures and can still read these.
        static float Opacity;
        static int Navy;
        Opacity = r.Opacity, Navy = r.Navy;
        cTool_Services::PenOpacity = [] { return Opacity; };
        WidgetRoutingHooks::CurNavyMode = [] { return Navy; };
        GeneralPen::HideTexPreview = r.Hide;
        comms::cInput_MouseState.Left = r.Left;
        comms::cInput_MouseState.Right = r.Right;
        EXPECT_EQ(Draw(), r.Triangles) << r.Why;
    }
}

// DistortMode carries the requests: 2 removes the warp, 3 saves it and 4 loads one. A frame that
// draws the preview handles the request and sets the mode back to 0, while a frame too faint to
// draw leaves it standing.
TEST_F(MaterialPreview, WarpRequestsWaitForAVisiblePreviewAndRemoveOnce) {
    Colour->Grid = new DistortedGrid(2);
    cTool_Services::PenOpacity = [] { return 0.005f; };
    GeneralPen::DistortMode = 2;
    Draw();
    EXPECT_EQ(GeneralPen::DistortMode, 2) << "the request waits";
    EXPECT_NE(Colour->Grid, nullptr);
    cTool_Services::PenOpacity = [] { return 0.5f; };
    // Compared relative to its current value, since the counter is global and may start anywhere.
    const int Hash = TP_DeltaHash;
    Draw();
    EXPECT_EQ(GeneralPen::DistortMode, 0);
    EXPECT_EQ(Colour->Grid, nullptr) << "the warp is removed";
    EXPECT_EQ(TP_DeltaHash, Hash + 1);

    // Save and load need a target: an enabled colour, depth or specular channel, or with
    // the stencil as navigation target a stencil.
    const struct Row {
        int Mode;
        bool Enabled;
        // Answers MtlNavyType here, where 1 makes the stencil the target; this material has none.
        int Navy;
        size_t Dialogs;
        const char *Why;
    } Rows[] = {
        {4, false, 0, 0, "a load without an enabled channel is dropped"},
        {3, false, 0, 0, "so is a save"},
        {4, true, 1, 0, "no stencil to load into"},
        {4, true, 0, 1, "the colour channel is the target"},
        {3, true, 0, 1, "saved from it"},
    };
    for (const Row &r : Rows) {
        static int Navy;
        Navy = r.Navy;
        cTool_Services::MtlNavyType = [] { return Navy; };
        Style.ChannelEnabled[1] = r.Enabled;
        g_Dialogs.clear();
        // Set again for each row, because the frame before used the request up. Dropped requests
        // and cancelled dialogs alike end at 0.
        GeneralPen::DistortMode = r.Mode;
        Draw();
        EXPECT_EQ(GeneralPen::DistortMode, 0) << r.Why;
        EXPECT_EQ(g_Dialogs.size(), r.Dialogs) << r.Why;
    }
}

TEST_F(MaterialPreview, WarpEditingKeepsItsOwnRadius) {
    // The steps build on each other and must run in this order. Painting and warp editing each
    // remember a radius: 40 set while warping returns on the next entry, and 12 set while painting
    // returns on leaving.
    const struct Step {
        int Mode;
        float Set;      // the radius the user sets during the frame before, 0 none
        float Expected; // the radius after the frame
        const char *Why;
    } Steps[] = {
        {0, 0, 10, "painting"},
        {1, 0, 10, "the first warp editing keeps the radius"},
        {1, 40, 40, "the user widens the warp brush"},
        {0, 0, 10, "leaving restores the painting radius"},
        {0, 12, 12, "painting with another radius"},
        {1, 0, 40, "entering again takes the last warp radius"},
        {0, 0, 12, "and leaving the painting one"},
    };
    for (const Step &s : Steps) {
        if (s.Set != 0) {
            GeneralPen::PenRadius = s.Set;
        }
        GeneralPen::DistortMode = s.Mode;
        Draw();
        EXPECT_EQ(GeneralPen::PenRadius, s.Expected) << s.Why;
    }
    EXPECT_NE(Colour->Grid, nullptr) << "warp editing gave the shown pattern a grid";
    EXPECT_EQ(Colour->Grid->Size, 64);
    // The test frees the grid itself and clears the pointer, so nothing finds the freed grid
    // later.
    delete Colour->Grid;
    Colour->Grid = nullptr;
}

TEST_F(MaterialPreview, CubeMappingNeedsAToolThatSupportsIt) {
    const struct Row {
        bool Supports;
        // The mapping expected after the frame; each row starts from 1.
        int Mapping;
        // Stands for three settings together: the material transform as the active acceptor,
        // navigation mode 1 and the left button held.
        bool Steered;
        int Triangles;
        bool CubeDraws;
        const char *Why;
    } Rows[] = {
        {false, 0, false, 2, false, "switched back to planar, the sheet is drawn"},
        {true, 1, false, 0, false, "cube mapping draws no sheet"},
        {true, 1, true, 0, true, "and the steered cube preview takes over the mesh"},
    };
    for (const Row &r : Rows) {
        static bool Steered;
        Steered = r.Steered;
        cTool_Services::TP_Global = [] { return Steered ? static_cast<NavyAcceptor *>(&TransMtl) : nullptr; };
        WidgetRoutingHooks::CurNavyMode = [] { return Steered ? 1 : 0; };
        comms::cInput_MouseState.Left = r.Steered;
        Tool.Cube = r.Supports;
        GeneralPen::MappingType = 1;
        EXPECT_EQ(Draw(), r.Triangles) << r.Why;
        EXPECT_EQ(GeneralPen::MappingType, r.Mapping) << r.Why;
        // Tells the last two rows apart, since both draw no triangles.
        EXPECT_EQ(GlobalCubemapPreview(), r.CubeDraws) << r.Why;
    }
}

} // namespace
