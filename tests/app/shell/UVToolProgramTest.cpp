// The UV tool in the whole program at 1024 x 768 over an opened cube or a strip of quads, driven
// by SDL events pushed between frames: in mode 3 three clicks on the front face and a click back
// on the first point make a triangle there; in mode 4 a double click starts a quad strip that
// goes on from a free far side and stops on another quad's border; clicks in mode 0 toggle
// island seeds; F1 to F3 switch the UV tool's modes. The camera is pinned, so the polygon
// scripts end in saved streams compared with golden files.
#include "app/options/AppOptions.h"
#include "app/ui/BasicWidgets.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/paintmesh/ImportSettings.h"
#include "app/scene/ImportDP.h"
#include "app/scene/MeshImport.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/Autosave.h"
#include "app/shell/CommandLine.h"
#include "app/shell/PenInput.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/core/BinStream.h"
#include "app/render/IRenderSystem.h"
#include "app/ui/MessageBoxes.h"
#include "comms/render/cFreeViewer.h"

#include "tests/app/retopo/IconSheet.h"
#include "tests/app/shell/ShellRecorder.h"
#include "tests/app/ui/UiTestData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

constexpr int W = 1024, H = 768;

// The per-texel import's settings answered with 512 texels a side, as a user would choose in its
// box: the tool works on the mesh, and a quarter of the default's texels are built for it.
bool UVToolTexels512(BaseClass *, const char *, const char *, void (*)(int)) {
    for (int s = 0; s < DPS.UVSets.Count(); s++) {
        DPS.UVSets[s]->TEXTURE_SIZE_X = DPS.UVSets[s]->TEXTURE_SIZE_Y = 4;
    }
    return true;
}

class UVToolProgram : public ShellApp {
protected:
    void SetUp() override {
        ShellApp::SetUp();
        KeptEditSettings = ImportDP_Services::EditSettings;
        KeptAutosave = AppOptions::Autosave;
        AppOptions::Autosave = false;
        // The pen's radius outlives a program in this process, and the quads' far corners
        // and the surface picks depend on it.
        KeptRadius = GeneralPen::PenRadius;
        GeneralPen::PenRadius = 20.0f;
        PenInput_InstallSteps();
    }
    void TearDown() override {
        ShellApp::TearDown();
        // The UV tool lives for the process: the next program takes its mesh afresh.
        UVMapTool().Mesh.Clear();
        UVMapTool().NewPoly.Clear();
        UVMapTool().UV_WorkMode = 1;
        UVMapTool().EdgeExtrudeMethod = KeptExtrude;
        if (Retopo != nullptr) {
            Retopo->Mesh.Clear();
            Retopo->Lines.Clear();
            Retopo->NewPoly.Clear();
            Retopo->UV_WorkMode = 3;
            Retopo->EdgeExtrudeMethod = KeptRetopoExtrude;
            Retopo = nullptr;
        }
        cCommandLine_Services::ResetAll();
        MeshImport_Services::ResetAll();
        ParseCommandLine_Restart();
        TestAutoBackup_Restart();
        PMS.Clear(false);
        UndoMaster::Changed = false;
        AppOptions::Autosave = KeptAutosave;
        GeneralPen::PenRadius = KeptRadius;
        ImportDP_Services::EditSettings = KeptEditSettings;
        PenInput_Restart();
    }
    // The program opening a 2-unit cube from its command line, with the UV tool active.
    bool StartWithCube() {
        return StartWith("v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                         "f 1/1 4/4 3/3 2/2\nf 5/1 6/2 7/3 8/4\nf 1/1 2/2 6/3 5/4\nf 2/1 3/2 7/3 6/4\nf 3/1 4/2 8/3 7/4\n"
                         "f 4/1 1/2 5/3 8/4\n");
    }
    // Three quads in a column in the plane z = 0, 2 wide and 1 high each, the middle one
    // taken out of the tool's mesh (the paint mesh keeps it, so the gap is still surface).
    bool StartWithStrip() {
        std::string Obj;
        for (int r = 0; r < 4; r++) {
            Obj += "v -1 " + std::to_string(r - 1.5) + " 0\nv 1 " + std::to_string(r - 1.5) + " 0\n";
        }
        Obj += "f 1 2 4 3\nf 3 4 6 5\nf 5 6 8 7\n";
        if (!StartWith(Obj)) {
            return false;
        }
        ClusteredMesh &M = UVMapTool().Mesh;
        M.EraseFace(1);
        M.Cleanup(false);
        M.MeshChanged = true;
        // Right and down of the middle, clear of the retopology room's layers panel.
        PinCamera(250.0f, 150.0f);
        App->Steps(2);
        return CornerCounts() == std::vector<int>{4, 4};
    }
    bool StartWith(const std::string &ObjText) {
        const std::string File = Work.Path() + "/model.obj";
        std::ofstream Obj(File);
        Obj << ObjText;
        Obj.close();
        Line = "\"" + File + "\"";
        Startup_InstallSteps();
        ShellSteps::AutosaveStep = [] {};
        cCommandLine_Services::Args = [] { return comms::cStr(Line.c_str()); };
        MessageBoxHooks::OnModalFrame = [](BaseWidget *) { *MessageBoxHooks::Result() = 1; };
        ImportDP_Services::EditSettings = UVToolTexels512;
        if (!Start(W, H, pelmtest::CopyUiData)) {
            return false;
        }
        App->Steps(6);
        for (int n = 0; n < 64; n++) {
            const BasicTool *t = BasicTool::GetIconicTool(0, n);
            if (t != nullptr && t->Name == "uv_mapper_tool") {
                GeneralPen::PenOpType = n;
            }
        }
        BasicTool::ActivateTool("uv_mapper_tool");
        App->Steps(2);
        KeptExtrude = UVMapTool().EdgeExtrudeMethod;
        PinCamera();
        App->Steps(2);
        return PMS.Faces.Count() > 0 && BasicTool::ActiveTool() == &UVMapTool();
    }
    // The start-up's view of the model (which the import scales to a bounding radius of 512),
    // written out: the points the clicks place, and so the saved streams, stay put when the
    // start-up's framing changes.
    static void PinCamera(float Right = 0.0f, float Down = 0.0f) {
        comms::cFreeViewer *V = GetFreeViewer();
        if (V == nullptr) {
            return;
        }
        V->m_IsOrtho = false;
        V->m_State.FovDeg = 50.0f;
        V->m_State.Orient = comms::cQuat(-0.223506674f, 0.371316105f, 0.0925794989f, 0.896436334f);
        V->m_Center = comms::cVec3(0, 0, 0);
        V->m_Dist = 1000.0f;
        V->m_CenterOverridden = false;
        V->m_OffsetRight = V->m_OffsetUp = 0.0f;
        V->Update();
        // The model moved on the screen by Right and Down world units.
        if (Right != 0.0f || Down != 0.0f) {
            V->m_Center = V->m_Up * Down - V->m_Right * Right;
            V->Update();
        }
    }
    // The window pixel (from the top-left corner) of a point of the model.
    void PixelOf(const comms::cVec3 &p, int &x, int &y) {
        comms::cVec2 s;
        GetFreeViewer()->WorldToClosestScreenPoint(p, &s);
        x = int(std::lround(s.x));
        y = H - int(std::lround(s.y));
    }
    void ClickOn(const comms::cVec3 &p) {
        int x = 0, y = 0;
        PixelOf(p, x, y);
        ClickAt(x, y);
    }
    // The tool mesh's saved stream against golden/UVToolProgram.<Name>.clms, byte for byte. To
    // write the files again, run this suite alone with PELM_WRITE_GOLDEN set, once its other
    // expectations pass, and look at what changed before committing them.
    void ExpectGoldenStream(const char *Name, ClusteredMesh &M = UVMapTool().Mesh) {
        MemoryBinStream s;
        M.StoreInfo(s);
        const std::string Bytes(reinterpret_cast<const char *>(s.GetData()), s.Size());
        const std::string File = pelmtest::SourceDir() + "/tests/app/shell/golden/UVToolProgram." + Name + ".clms";
        if (std::getenv("PELM_WRITE_GOLDEN") != nullptr) {
            ASSERT_TRUE(pelmtest::WriteFile(File, Bytes));
            return;
        }
        const std::string Golden = pelmtest::ReadFile(File);
        ASSERT_FALSE(Golden.empty()) << File;
        ASSERT_EQ(Bytes.size(), Golden.size()) << Name;
        const auto Diff = std::mismatch(Bytes.begin(), Bytes.end(), Golden.begin());
        EXPECT_TRUE(Diff.first == Bytes.end())
            << Name << ": byte " << (Diff.first - Bytes.begin()) << " of " << Bytes.size() << " differs";
    }
    // The cursor rests a frame before the press, so the overlay has placed its entry there.
    void ClickAt(int x, int y) {
        App->MouseMove(x, y);
        App->Steps(2);
        App->MouseDown(x, y);
        App->Step();
        App->MouseUp(x, y);
        App->Step();
    }
    // The faces of the tool's mesh with a loop, by corner count.
    std::vector<int> CornerCounts(ClusteredMesh &M = UVMapTool().Mesh) {
        std::vector<int> r;
        DynArray<unsigned int> L;
        for (int f = 0; f < M.Faces.Count(); f++) {
            if (M.FaceVerts.get(unsigned(f)) != nullptr) {
                r.push_back(M.ToDA(unsigned(f), L));
            }
        }
        std::sort(r.begin(), r.end());
        return r;
    }
    // Mode 6 with vertex tweaking: a right press on a cube corner away from the window's edges,
    // then a drag of 40 pixels towards the cube's middle in four steps; after each step the
    // corner's pixel has gone the cursor's way, within a pixel and a half.
    void RightDragFollowsTheCursor(bool Snap, bool Ortho) {
        ASSERT_TRUE(StartWithCube());
        App->ReportPushedButtons();
        UV_map_Tool *R = RetopoOver();
        ASSERT_NE(R, nullptr);
        ClusteredMesh &M = R->Mesh;
        R->UV_WorkMode = 6;
        R->TweakVerts = true;
        struct Restore {
            UV_map_Tool *T;
            bool Snap = UV_map_Tool::AutoSnap;
            comms::cFreeViewer *V = GetFreeViewer();
            ~Restore() {
                T->TweakVerts = false, UV_map_Tool::AutoSnap = Snap;
                V->m_IsOrtho = false;
                V->Update();
            }
        } Keep{R};
        ASSERT_NE(Keep.V, nullptr);
        UV_map_Tool::AutoSnap = Snap;
        Keep.V->m_IsOrtho = Ortho;
        Keep.V->Update();
        App->Steps(2);
        int x = 0, y = 0;
        for (int v = 0; v < M.Verts.Count() && M.Hover.Vertex < 0; v++) {
            PixelOf(M.Verts[v], x, y);
            if (x > 80 && x < W - 80 && y > 80 && y < H - 80) {
                App->MouseMove(x, y);
                App->Steps(2);
            }
        }
        ASSERT_GE(M.Hover.Vertex, 0) << "a vertex under the cursor";
        const int v = M.Hover.Vertex;
        int cx = 0, cy = 0;
        PixelOf(comms::cVec3(0, 0, 0), cx, cy);
        const float Len = std::hypot(float(cx - x), float(cy - y));
        ASSERT_GT(Len, 60.0f);
        const int Dx = int(std::lround(40.0f * float(cx - x) / Len)), Dy = int(std::lround(40.0f * float(cy - y) / Len));
        App->MouseDown(x, y, SDL_BUTTON_RIGHT);
        App->Step();
        ASSERT_EQ(M.SelVerts.Count(), 1) << "the press took the vertex";
        ASSERT_EQ(int(M.SelVerts[0]), v);
        // The viewer's screen y counts upward.
        comms::cVec2 Before, Now;
        GetFreeViewer()->WorldToClosestScreenPoint(M.Verts[v], &Before);
        for (int s = 1; s <= 4; s++) {
            App->MouseMove(x + Dx * s / 4, y + Dy * s / 4);
            App->Step();
            GetFreeViewer()->WorldToClosestScreenPoint(M.Verts[v], &Now);
            EXPECT_NEAR(Now.x - Before.x, float(Dx * s / 4), 1.5f) << "step " << s;
            EXPECT_NEAR(Before.y - Now.y, float(Dy * s / 4), 1.5f) << "step " << s;
        }
        App->MouseUp(x + Dx, y + Dy, SDL_BUTTON_RIGHT);
        App->Step();
    }
    // The retopology tool over the UV tool's mesh: in mode 4 edges are picked by its answers
    // (the UV tool picks none there).
    UV_map_Tool *RetopoOver() {
        UV_map_Tool *R = UV_map_Tool::RetopoInstance;
        if (R == nullptr) {
            return nullptr;
        }
        MemoryBinStream s;
        UVMapTool().Mesh.StoreInfo(s);
        s.SetReadPos(0);
        BasicTool::ActivateTool("RetopoTool");
        App->Steps(2);
        if (BasicTool::ActiveTool() != R || !R->Mesh.RestoreInfo(s)) {
            return nullptr;
        }
        Retopo = R;
        KeptRetopoExtrude = R->EdgeExtrudeMethod;
        R->Mesh.MeshChanged = true;
        App->Steps(2);
        return R;
    }
    bool KeptAutosave = false;
    float KeptRadius = 20.0f;
    int KeptExtrude = 3, KeptRetopoExtrude = 3;
    UV_map_Tool *Retopo = nullptr;
    bool (*KeptEditSettings)(BaseClass *, const char *, const char *, void (*)(int)) = nullptr;
    static std::string Line;
};
std::string UVToolProgram::Line;

TEST_F(UVToolProgram, Mode3ClosesOnItsFirstPoint) {
    ASSERT_TRUE(StartWithCube());
    App->ReportPushedButtons();
    ClusteredMesh &M = UVMapTool().Mesh;
    ASSERT_EQ(CornerCounts(), (std::vector<int>{4, 4, 4, 4, 4, 4})) << "the cube, taken from the paint mesh";
    UVMapTool().UV_WorkMode = 3;
    App->Step();
    const int Verts = M.Verts.Count();
    // Right of the middle, clear of the UV preview window's place.
    ClickAt(W / 2 + 200, H / 2 + 60);
    ClickAt(W / 2 + 100, H / 2 + 60);
    ClickAt(W / 2 + 150, H / 2);
    ASSERT_EQ(UVMapTool().NewPoly.Count(), 4) << "three points fixed, one following the cursor";
    std::vector<comms::cVec3> Placed;
    for (int i = 0; i < 3; i++) {
        Placed.push_back(UVMapTool().NewPoly[i].pos);
    }
    ClickAt(W / 2 + 200, H / 2 + 60);
    EXPECT_LE(UVMapTool().NewPoly.Count(), 1) << "at most the overlay's new cursor entry";
    EXPECT_EQ(CornerCounts(), (std::vector<int>{3, 4, 4, 4, 4, 4, 4}));
    EXPECT_EQ(M.Verts.Count(), Verts + 3);
    // The triangle stands on the three placed points.
    std::vector<comms::cVec3> Corners;
    DynArray<unsigned int> L;
    for (int f = 0; f < M.Faces.Count(); f++) {
        if (M.FaceVerts.get(unsigned(f)) != nullptr && M.ToDA(unsigned(f), L) == 3) {
            for (int k = 0; k < 3; k++) {
                Corners.push_back(M.Verts[int(L[k])]);
            }
        }
    }
    ASSERT_EQ(Corners.size(), 3u);
    for (const comms::cVec3 &p : Placed) {
        EXPECT_TRUE(std::find(Corners.begin(), Corners.end(), p) != Corners.end())
            << p.x << ", " << p.y << ", " << p.z;
    }
    // The points come from the surface picks under the cursor: the same bytes whatever ran
    // before in the process.
    ExpectGoldenStream("Mode3Triangle", M);
}

// Mode 4 (the retopology tool's picks), the far corners following the cursor by the width of
// the edge pulled: a double click on the lower quad's upper border starts a quad; a click in
// the gap places it, and its far side being free the strip goes on from there; a click on the
// upper quad's lower border closes the gap and ends the strip.
TEST_F(UVToolProgram, Mode4StripGoesOnFromAFreeFarSideAndStopsOnABorder) {
    ASSERT_TRUE(StartWithStrip());
    App->ReportPushedButtons();
    UV_map_Tool *R = RetopoOver();
    ASSERT_NE(R, nullptr);
    UV_map_Tool &T = *R;
    ClusteredMesh &M = T.Mesh;
    T.UV_WorkMode = 4;
    T.EdgeExtrudeMethod = 1;
    App->Step();
    // The row heights as the import scaled them; x of the sides likewise.
    const float Low = M.Verts[2].y, High = M.Verts[4].y, Side = M.Verts[3].x;
    ASSERT_LT(Low, High);
    int x = 0, y = 0;
    PixelOf(comms::cVec3(0, Low, 0), x, y);
    App->MouseMove(x, y);
    App->Steps(2);
    App->MouseDown(x, y, SDL_BUTTON_LEFT, 2);
    App->Step();
    App->MouseUp(x, y);
    App->Step();
    ASSERT_EQ(T.NewPoly.Count(), 5) << "the double click took the border edge as a press";
    ClickOn(comms::cVec3(0, (Low + High) * 0.5f, 0));
    EXPECT_EQ(CornerCounts(M), (std::vector<int>{4, 4, 4}));
    ASSERT_EQ(T.NewPoly.Count(), 5) << "a free far side: the strip goes on";
    const comms::cVec3 a = M.Verts[T.NewPoly[0].vertex], b = M.Verts[T.NewPoly[1].vertex];
    // Within a pixel of the click (about 1.2 units here).
    EXPECT_NEAR(a.y, (Low + High) * 0.5f, 2.5f);
    EXPECT_NEAR(b.y, (Low + High) * 0.5f, 2.5f);
    EXPECT_NEAR(std::fabs(a.x - b.x), 2.0f * Side, 2.5f) << "as wide as the edge it was pulled from";
    EXPECT_EQ(T.NewPoly[4].vertex, T.NewPoly[0].vertex) << "the next quad closes on the new side";
    // Onto the upper quad's lower border: the far corners are its corners, and the far side
    // now between two faces ends the strip.
    ClickOn(comms::cVec3(0, High, 0));
    EXPECT_EQ(T.NewPoly.Count(), 0) << "the strip ends";
    EXPECT_EQ(CornerCounts(M), (std::vector<int>{4, 4, 4, 4}));
    EXPECT_EQ(M.Verts.Count(), 10) << "the gap closed on the upper quad's own corners";
    // The far corners placed in the gap come from the pick, as in mode 3.
    ExpectGoldenStream("Mode4Strip", M);
}

// A click in mode 0 makes the face under it an island seed and a second click takes it back.
// The clicks stay right of the middle: the UV modes show the UV preview window over the
// viewport's left part, and it takes the presses there.
TEST_F(UVToolProgram, ClicksInMode0ToggleIslandSeeds) {
    ASSERT_TRUE(StartWithCube());
    App->ReportPushedButtons();
    ClusteredMesh &M = UVMapTool().Mesh;
    UVMapTool().UV_WorkMode = 0;
    ClickAt(W / 2 + 40, H / 2 + 30);
    ASSERT_EQ(M.IslandSeeds, 1);
    const int Seed = M.Islands[0].seedFace;
    ClickAt(W / 2 + 40, H / 2 + 30);
    EXPECT_EQ(M.IslandSeeds, 0);
    ClickAt(W / 2 + 40, H / 2 + 30);
    ASSERT_EQ(M.IslandSeeds, 1);
    EXPECT_EQ(M.Islands[0].seedFace, Seed) << "the same face again";
}

// The UV modes show the UV preview window with the pointer away from it; the mesh modes hide
// it with the holder it floats in: a click in mode 3 over the window's place reaches the model,
// while in mode 0 the shown window takes it.
TEST_F(UVToolProgram, TheHiddenPreviewWindowLeavesThePressesToTheModel) {
    ASSERT_TRUE(StartWithCube());
    App->ReportPushedButtons();
    UV_map_Tool &T = UVMapTool();
    T.UV_WorkMode = 0;
    App->MouseMove(W - 20, H - 20);
    App->Steps(2);
    BaseWidget *Top = T.UVPreviewWindow;
    ASSERT_NE(Top, nullptr);
    EXPECT_TRUE(Top->IsVisible()) << "the window stays up while the pointer is elsewhere";
    while (Top->GetParentWidget() != nullptr && Top->GetParentWidget() != PenInterface::Root) {
        Top = Top->GetParentWidget();
    }
    ASSERT_TRUE(Top->IsVisible());
    // Left of the middle: on the cube and inside the window's place.
    const int x = W / 2 - 150, y = H / 2 + 30;
    ASSERT_TRUE(x > Top->ScreenX && x < Top->ScreenX + Top->Width && y > Top->ScreenY && y < Top->ScreenY + Top->Height);
    ClickAt(x, y);
    EXPECT_EQ(T.Mesh.IslandSeeds, 0) << "the shown window takes the press";
    T.UV_WorkMode = 3;
    App->Steps(2);
    EXPECT_FALSE(Top->IsVisible());
    ClickAt(x, y);
    EXPECT_EQ(T.NewPoly.Count(), 2) << "one point fixed on the model, one following the cursor";
    T.UV_WorkMode = 0;
    App->Steps(2);
    EXPECT_TRUE(Top->IsVisible()) << "back in the UV modes";
}

uint32_t g_Font = 0, g_Panel = 0;

// The tool over the imported cube in a UV mode, its mesh taken as the retopology room's (the
// retopology tool's own toolset is built elsewhere): the frame opens the layers panel beside
// the UV preview window, which stays shown with the pointer away from it. In each theme the
// panel's seven icons show the cells 0, 1, 9, 8, 12, 13, 11 of that theme's sheet: on screen,
// the pixels that differ from the button's background cover the cell's ink, and the ink is
// darker than the background in the light theme, lighter in the dark one. The shots are kept
// as "UVToolProgram.<theme>.png".
TEST_F(UVToolProgram, LayersPanelAndPreviewInBothThemes) {
    ASSERT_TRUE(StartWithCube());
    UV_map_Tool &T = UVMapTool();
    T.UV_WorkMode = 1;
    T.Mesh.RetopoMode = true;
    struct Restore {
        uint32_t (*Font)() = InterfaceColors::FontColor, (*Panel)() = InterfaceColors::InterfaceColor;
        ~Restore() {
            UVMapTool().Mesh.RetopoMode = false;
            InterfaceColors::FontColor = Font, InterfaceColors::InterfaceColor = Panel;
        }
    } Keep;
    InterfaceColors::FontColor = [] { return g_Font; };
    InterfaceColors::InterfaceColor = [] { return g_Panel; };
    const struct {
        const char *Name;
        uint32_t Font, Panel;
        bool Light;
    } Themes[] = {{"Dark", 0xFFDCDCDCu, 0xFF474747u, false}, {"Light", 0xFF101010u, 0xFFE6E6E6u, true}};
    const int Cells[7] = {0, 1, 9, 8, 12, 13, 11};
    for (const auto &Theme : Themes) {
        g_Font = Theme.Font, g_Panel = Theme.Panel;
        ASSERT_EQ(IsDark(), Theme.Light) << "dark ink goes with the light theme";
        // The panel takes the theme's sheet when it is built.
        if (T.LayersWindow != nullptr) {
            T.LayersWindow->Destroy();
        }
        App->MouseMove(W - 20, H - 20);
        App->Steps(4);
        ASSERT_NE(T.LayersWindow, nullptr) << Theme.Name;
        ASSERT_NE(T.UVPreviewWindow, nullptr) << Theme.Name;
        for (BaseWidget *w = T.UVPreviewWindow; w != nullptr; w = w->GetParentWidget()) {
            EXPECT_TRUE(w->IsVisible()) << Theme.Name << ": the preview window and its holders are shown";
        }
        ASSERT_TRUE(App->Shoot());
        App->WritePng(OldWork + "/UVToolProgram." + Theme.Name + ".png");
        retopotest::IconSheet Sheet;
        ASSERT_TRUE(Sheet.Read(std::string(PELM_DATA_OUTPUT_DIR) + "/textures/" + (Theme.Light ? "dark" : "light") +
                               "/LayersIcons.tga"));
        auto Lum = [](uint32_t p) { return int(p & 0xFF) + int(p >> 8 & 0xFF) + int(p >> 16 & 0xFF); };
        for (int i = 0; i < 7; i++) {
            BaseWidget *b = T.LayersWindow->Find(("$RtpGroupBtn" + std::to_string(i)).c_str(), true);
            ASSERT_NE(b, nullptr) << i;
            const int bx = int(b->ScreenX), by = int(b->ScreenY);
            // The background: the mean of the button's two-pixel border around its icon.
            int Ring = 0, RingLum = 0;
            for (int y = 0; y < 20; y++) {
                for (int x = 0; x < 20; x++) {
                    if (x < 2 || x >= 18 || y < 2 || y >= 18) {
                        RingLum += Lum(App->Pixel(bx + x, by + y)), Ring++;
                    }
                }
            }
            const int Bg = RingLum / Ring;
            int Both = 0, Either = 0, InkLum = 0, Inked = 0;
            for (int y = 0; y < 16; y++) {
                for (int x = 0; x < 16; x++) {
                    const uint32_t p = App->Pixel(bx + 2 + x, by + 2 + y);
                    const bool Shown = std::abs(Lum(p) - Bg) > 60;
                    const bool Ink = Sheet.At(Cells[i] * 16 + x, y)[3] > 127;
                    Both += Shown && Ink;
                    Either += Shown || Ink;
                    if (Shown) {
                        InkLum += Lum(p), Inked++;
                    }
                }
            }
            ASSERT_GT(Inked, 0) << Theme.Name << " icon " << i;
            EXPECT_GE(Both, Either * 7 / 10) << Theme.Name << " icon " << i << " shows cell " << Cells[i];
            EXPECT_EQ(InkLum / Inked < Bg, Theme.Light) << Theme.Name << " icon " << i << ": ink " << InkLum / Inked << ", background " << Bg;
        }
    }
}

// In mode 6 with vertex tweaking (the retopology tool's picks) a right press takes the vertex
// under the cursor and a drag moves it with the cursor: with snapping off its pixel follows
// the cursor's way step by step.
TEST_F(UVToolProgram, RightDragMovesThePickedVertexWithTheCursor) { RightDragFollowsTheCursor(false, false); }

// With snapping on each step casts the moved vertex back onto the cube along the viewer's
// forward axis. In an orthographic view that is the cursor's own ray, so the vertex's pixel
// still follows the cursor's way step by step (in perspective the cast leaves the cursor's ray
// off the view's middle, and the vertex falls behind the cursor).
TEST_F(UVToolProgram, WithSnappingOnAnOrthographicRightDragMovesTheVertexWithTheCursor) {
    RightDragFollowsTheCursor(true, true);
}

// In mode 12 a left drag that starts and ends off the model slices it along the line drawn: a
// short slanted line across the corner of the cube's picture farthest left, well above the
// window's middle (the line mirrored about the middle misses the cube or cuts it elsewhere).
// While dragging, the red preview runs from the press to the cursor; after the release every
// point of the strokes shows on the drawn line: within 8 pixels, as the cut points lie on the
// edges at the fraction where their pictures cross the line, and perspective moves them along
// the edges by up to 6 pixels here.
TEST_F(UVToolProgram, ASliceOffTheSurfaceCutsWhereItWasDrawn) {
    ASSERT_TRUE(StartWithCube());
    App->ReportPushedButtons();
    UV_map_Tool *R = RetopoOver();
    ASSERT_NE(R, nullptr);
    ClusteredMesh &M = R->Mesh;
    R->UV_WorkMode = 12;
    App->Steps(2);
    int Lx = W, Ly = 0;
    for (int v = 0; v < M.Verts.Count(); v++) {
        int x = 0, y = 0;
        PixelOf(M.Verts[v], x, y);
        if (x < Lx) {
            Lx = x, Ly = y;
        }
    }
    const int x0 = Lx - 30, y0 = Ly + 50, x1 = Lx + 50, y1 = Ly - 30;
    ASSERT_TRUE(x0 > 0 && y1 > 0) << Lx << ", " << Ly;
    ASSERT_LT(y0, H / 2 - 40) << "the line keeps clear of its mirror image";
    App->MouseMove(x0, y0);
    App->Steps(2);
    ASSERT_FALSE(BasicTool::Pick.Picked) << "the press starts off the model";
    App->MouseDown(x0, y0);
    App->Step();
    ASSERT_TRUE(R->DrawingSlice);
    for (int s = 1; s <= 4; s++) {
        App->MouseMove(x0 + (x1 - x0) * s / 4, y0 + (y1 - y0) * s / 4);
        App->Step();
    }
    ASSERT_TRUE(App->Shoot());
    // Off the model the window shows the grey backdrop: red there is the preview.
    auto Red = [&](int x, int y) {
        for (int dy = -2; dy <= 2; dy++) {
            for (int dx = -2; dx <= 2; dx++) {
                const uint32_t p = App->Pixel(x + dx, y + dy);
                if ((p & 0xFF) > 160 && (p >> 8 & 0xFF) < 80 && (p >> 16 & 0xFF) < 80) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(Red(x0 + 5, y0 - 5)) << "the preview starts at the press";
    EXPECT_TRUE(Red(x1 - 5, y1 + 5)) << "the preview ends at the cursor";
    App->MouseUp(x1, y1);
    App->Step();
    EXPECT_FALSE(R->DrawingSlice);
    DrawnLines &L = R->Lines;
    ASSERT_GT(L.strokes.Count(), 0) << "the slice cut the cube";
    const float ax = float(x1 - x0), ay = float(y1 - y0), Len = std::hypot(ax, ay);
    for (int i = 0; i < L.strokes.Count(); i++) {
        ASSERT_GE(L.strokes[i]->points.Count(), 2) << "stroke " << i;
        for (int k = 0; k < L.strokes[i]->points.Count(); k++) {
            int x = 0, y = 0;
            PixelOf(L.strokes[i]->points[k].pos, x, y);
            const float Along = (float(x - x0) * ax + float(y - y0) * ay) / Len;
            const float Off = (float(x - x0) * ay - float(y - y0) * ax) / Len;
            EXPECT_LE(std::fabs(Off), 8.0f) << "stroke " << i << " point " << k << " at " << x << ", " << y;
            EXPECT_TRUE(Along > -8.0f && Along < Len + 8.0f) << "stroke " << i << " point " << k << " at " << x << ", " << y;
        }
    }
}

TEST_F(UVToolProgram, FunctionKeysSwitchTheUVToolsModes) {
    ASSERT_TRUE(StartWithCube());
    const struct {
        SDL_Scancode Key;
        int Mode;
    } Rows[] = {{SDL_SCANCODE_F1, 0}, {SDL_SCANCODE_F3, 2}, {SDL_SCANCODE_F2, 1}};
    UVMapTool().UV_WorkMode = 6;
    App->MouseMove(W / 2, H / 2);
    App->Step();
    for (const auto &r : Rows) {
        App->PressKey(r.Key);
        EXPECT_EQ(UVMapTool().UV_WorkMode, r.Mode) << SDL_GetScancodeName(r.Key);
    }
}

} // namespace
