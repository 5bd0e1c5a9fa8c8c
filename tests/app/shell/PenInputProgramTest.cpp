// The pen input and the camera kind in the whole program at 1024 x 768: two equal spheres at
// different depths in the orthographic and the perspective camera, and strokes dragged over an
// imported cube, which reach the tool one pick per frame, draw in line mode only from the
// second click, and paint; a mirrored stroke over a generated sphere and the cursor circle.
#include "app/layers/ModelPointsScope.h"
#include "app/layers/ShortPtArray.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/render/RenderSystem.h"
#include "app/paintmesh/ImportSettings.h"
#include "app/scene/ImportDP.h"
#include "app/scene/MeshImport.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/Autosave.h"
#include "app/shell/CommandLine.h"
#include "app/shell/PenInput.h"
#include "app/shell/PenInterface.h"
#include "app/shell/UVView.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"

#include "tests/app/shell/ShellRecorder.h"
#include "tests/app/ui/UiTestData.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace shelltest;
using comms::cVec3;

namespace {

constexpr int W = 1024, H = 768;
constexpr uint32_t Red = 0xFFFF0000u;

// The whole-program tool of these tests: draws two equal spheres when asked and records, for
// every frame in which the pen's button is down, the pick it was handed and the mesh's own.
class SphereTool : public RecordingTool {
public:
    void DrawMesh() override;
    void Process() override;
    bool Spheres = false;
    cVec3 Near{0, 0, 0}, Far{0, 0, 0};
    float Radius = 1;
    std::vector<cVec3> Picks, MeshPicks;
};

void Sphere(const cVec3 &c, float r) {
    constexpr int Rings = 24, Segments = 48;
    auto At = [&](int i, int j) {
        const float t = 3.14159265f * float(i) / Rings, p = 6.2831853f * float(j) / Segments;
        return c + cVec3(std::sin(t) * std::cos(p), std::cos(t), std::sin(t) * std::sin(p)) * r;
    };
    for (int i = 0; i < Rings; i++) {
        for (int j = 0; j < Segments; j++) {
            ::rsPoly(At(i, j), At(i + 1, j), At(i + 1, j + 1), Red);
            ::rsPoly(At(i, j), At(i + 1, j + 1), At(i, j + 1), Red);
        }
    }
}

void SphereTool::DrawMesh() {
    if (Spheres) {
        Sphere(Near, Radius);
        Sphere(Far, Radius);
        ::rsFlush(true, true, true, true);
    }
}

void SphereTool::Process() {
    if (GeneralPen::LMB) {
        Picks.push_back(BasicTool::Pick.Point);
        MeshPicks.push_back(PMS.LastPick.Point);
    }
}

// The per-texel import's settings answered with 512 texels a side, as a user would choose in its
// box: a quarter of the default's texels to build, and still several to a pixel of the pictures.
bool SmallTexels(BaseClass *, const char *, const char *, void (*)(int)) {
    for (int s = 0; s < DPS.UVSets.Count(); s++) {
        DPS.UVSets[s]->TEXTURE_SIZE_X = DPS.UVSets[s]->TEXTURE_SIZE_Y = 4;
    }
    return true;
}

class PenProgram : public ShellApp {
protected:
    void SetUp() override {
        ShellApp::SetUp();
        KeptAutosave = AppOptions::Autosave;
        AppOptions::Autosave = false;
        KeptMillions = AppOptions::MillionsOfPolygons;
        KeptEditSettings = ImportDP_Services::EditSettings;
        // The per-texel import leaves its texture size in the options, which the next import
        // proposes.
        KeptTexSize[0] = AppOptions::TexSizeX, KeptTexSize[1] = AppOptions::TexSizeY;
        PenInput_InstallSteps();
        Mine.Name.Assign("SphereTool");
    }
    void TearDown() override {
        for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
            if (BasicTool::Tools[i] == &Mine) {
                BasicTool::Tools.Del(i, 1);
            }
        }
        ShellApp::TearDown();
        cCommandLine_Services::ResetAll();
        MeshImport_Services::ResetAll();
        ParseCommandLine_Restart();
        TestAutoBackup_Restart();
        PMS.Clear(false);
        UndoMaster::Changed = false;
        AppOptions::Autosave = KeptAutosave;
        AppOptions::MillionsOfPolygons = KeptMillions;
        ImportDP_Services::EditSettings = KeptEditSettings;
        AppOptions::TexSizeX = KeptTexSize[0], AppOptions::TexSizeY = KeptTexSize[1];
        GeneralPen::PenPressureType = 0;
        GeneralPen::NumAccumulatedPoints = 0;
        PenInput_Restart();
    }
    // The program with the tool of these tests first in the list and active.
    bool StartWithTool() {
        // The shaders the drawing needs.
        if (!Start(W, H, pelmtest::CopyUiData)) {
            return false;
        }
        BasicTool::InstallTool(&Mine, "SphereTool");
        for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
            if (BasicTool::Tools[i] == &Mine) {
                BasicTool::Tools.Del(i, 1);
            }
        }
        BasicTool::Tools.Insert(0, &Mine);
        BasicTool::ActivateTool("SphereTool");
        return true;
    }
    // The program opening a cube from its command line, per vertex ("-mv") or per pixel, with
    // the tests' tool active, or the program's own pen.
    bool StartWithCube(bool PerVertex, const char *Tool = "SphereTool") {
        const std::string Cube = Work.Path() + "/cube.obj";
        std::ofstream Obj(Cube);
        Obj << "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n";
        // Per pixel the faces share one texture square. Per vertex the grid colours reach the
        // screen through one texture that every face is drawn into, so there each face has a
        // square of its own (three by two): with a shared one, whichever face is drawn last
        // covers the paint of the others once the whole mesh is redrawn, as after a load.
        for (int i = 0; i < (PerVertex ? 6 : 1); i++) {
            const float u = PerVertex ? float(i % 3) / 3 + 0.01f : 0, v = PerVertex ? float(i / 3) / 2 + 0.01f : 0;
            const float du = PerVertex ? 1.0f / 3 - 0.02f : 1, dv = PerVertex ? 0.5f - 0.02f : 1;
            Obj << "vt " << u << " " << v << "\nvt " << u + du << " " << v << "\nvt " << u + du << " " << v + dv
                << "\nvt " << u << " " << v + dv << "\n";
        }
        const int Faces[6][4] = {{1, 4, 3, 2}, {5, 6, 7, 8}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7}, {4, 1, 5, 8}};
        const int Uv[6][4] = {{1, 4, 3, 2}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}};
        for (int i = 0; i < 6; i++) {
            Obj << "f";
            for (int k = 0; k < 4; k++) {
                Obj << " " << Faces[i][k] << "/" << (PerVertex ? 4 * i : 0) + Uv[i][k];
            }
            Obj << "\n";
        }
        Obj.close();
        return StartWithFile(Cube, PerVertex, Tool);
    }
    // The program opening the model at Path from its command line, as StartWithCube.
    bool StartWithFile(const std::string &Path, bool PerVertex, const char *Tool) {
        Line = (PerVertex ? "-mv \"" : "\"") + Path + "\"";
        Startup_InstallSteps();
        // The test's own steps stay: only the command line is the program's.
        ShellSteps::AutosaveStep = [] {};
        cCommandLine_Services::Args = [] { return comms::cStr(Line.c_str()); };
        MessageBoxHooks::OnModalFrame = [](BaseWidget *) { *MessageBoxHooks::Result() = 1; };
        if (!Texels1024) {
            ImportDP_Services::EditSettings = SmallTexels;
        }
        if (!StartWithTool()) {
            return false;
        }
        // The start-up has read the options; the command line opens a few frames on.
        AppOptions::MillionsOfPolygons = Millions;
        App->Steps(6);
        // The pen operation whose tool it is, so that the frame keeps it.
        for (int n = 0; n < 64; n++) {
            const BasicTool *t = BasicTool::GetIconicTool(0, n);
            if (t != nullptr && t->Name == Tool) {
                GeneralPen::PenOpType = n;
            }
        }
        BasicTool::ActivateTool(Tool);
        App->Step();
        return PMS.Faces.Count() > 0 && BasicTool::ActiveTool()->Name == Tool;
    }
    int CountRed(int x0, int x1) const {
        int n = 0;
        for (int y = 0; y < H; y++) {
            for (int x = x0; x < x1; x++) {
                const uint32_t p = App->Pixel(x, y);
                n += (p & 0xFF) > 100 && ((p >> 8) & 0xFF) < 40 && ((p >> 16) & 0xFF) < 40;
            }
        }
        return n;
    }
    // A left-button drag across the viewport in Frames frames, each frame one move.
    void Drag(int x0, int y0, int x1, int y1, int Frames) {
        App->MouseMove(x0, y0);
        App->Step();
        App->MouseDown(x0, y0);
        App->Step();
        for (int i = 1; i <= Frames; i++) {
            App->MouseMove(x0 + (x1 - x0) * i / Frames, y0 + (y1 - y0) * i / Frames);
            App->Step();
        }
        App->MouseUp(x1, y1);
        App->Step();
    }
    // Some channel of a and b more than Tolerance apart.
    static bool FartherThan(uint32_t a, uint32_t b, int Tolerance) {
        for (int s = 0; s < 24; s += 8) {
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > Tolerance) {
                return true;
            }
        }
        return false;
    }
    // The picture once two frames in a row draw the same, at most 30 frames on: per pixel the
    // paint's cells are rendered on the workers, and under load some reach the screen frames
    // after the others.
    std::vector<uint32_t> SettledPicture() {
        std::vector<uint32_t> Last;
        for (int i = 0; i < 30; i++) {
            App->Step();
            if (!App->Shoot()) {
                break;
            }
            std::vector<uint32_t> Now = Picture();
            if (Now == Last) {
                break;
            }
            Last = std::move(Now);
        }
        return Last;
    }
    std::vector<uint32_t> Picture() const {
        std::vector<uint32_t> p;
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                p.push_back(App->Pixel(x, y));
            }
        }
        return p;
    }
    // One stroke with X symmetry over the generated sphere (below).
    void SymmetricStroke(bool PerVertex);
    // The walking skeleton's stroke: the paint of a drag is kept by the frame's autosave, and a
    // second program started on that file shows the painted picture again.
    void RestartFromTheAutosave(bool PerVertex) {
        // The user folder in the test's own folder, where the autosave lands.
        struct UserFolder {
            std::string Kept = cMain_WorkPath.ToCharPtr();
            explicit UserFolder(const std::string &Path) {
                cMain_WorkPath = Path.c_str();
                ForgetSafeUserFolders();
            }
            ~UserFolder() {
                cMain_WorkPath = Kept.c_str();
                ForgetSafeUserFolders();
            }
        } Folder(Work.Path());
        ASSERT_TRUE(StartWithCube(PerVertex, "StdPen"));
        App->ReportPushedButtons();
        App->MouseMove(300, 700);
        App->Steps(2);
        ASSERT_TRUE(App->Shoot());
        const std::vector<uint32_t> Before = Picture();
        // Per vertex the pen's depth moves grid points, and each frame of the stroke renews the
        // normals of that frame's faces only: edge normals of a face left behind, which read its
        // neighbour's moved points, keep an earlier frame's values until a load makes them all
        // anew. What is checked here is the paint.
        const bool Depth = GeneralPen::EnableChannel[0];
        GeneralPen::EnableChannel[0] = !PerVertex && Depth;
        Drag(440, 384, 580, 384, 8);
        GeneralPen::EnableChannel[0] = Depth;
        App->MouseMove(300, 700);
        const std::vector<uint32_t> Painted = SettledPicture();
        ASSERT_EQ(Painted.size(), size_t(W * H));
        int OnPath = 0;
        for (int x = 450; x <= 570; x++) {
            OnPath += pelmtest::PixelsDiffer(Before[size_t(384 * W + x)], Painted[size_t(384 * W + x)]);
        }
        ASSERT_GT(OnPath, 121 * 8 / 10) << "of the pixels under the stroke changed";

        // The program's own autosave step, due once the options' time has passed with changes.
        ShellSteps::AutosaveStep = AutosaveStep;
        EXPECT_TRUE(UndoMaster::SomeChanged());
        UndoMaster::Changed = true;
        AppOptions::Autosave = true;
        App->Step(AppOptions::AutosaveTime * 60.0 + 1.0);
        char Buffer[1024];
        const std::string Autosave = AutosavePath("UserData/autosave.pmb", Buffer, sizeof Buffer);
        ASSERT_TRUE(std::ifstream(Autosave).good()) << Autosave;

        App.reset();
        Widgets::RemoveAll();
        PMS.Clear(false);
        UndoMaster::Changed = false;
        ParseCommandLine_Restart();
        TestAutoBackup_Restart();
        PenInput_Restart();
        Line = "\"" + Autosave + "\"";
        Startup_InstallSteps();
        ShellSteps::AutosaveStep = [] {};
        cCommandLine_Services::Args = [] { return comms::cStr(Line.c_str()); };
        ASSERT_TRUE(Start(W, H, pelmtest::CopyUiData));
        App->Steps(6);
        BasicTool::ActivateTool("StdPen");
        App->MouseMove(300, 700);
        const std::vector<uint32_t> Restarted = SettledPicture();
        ASSERT_EQ(Restarted.size(), size_t(W * H));
        ASSERT_GT(PMS.Faces.Count(), 0);
        // The pixels under the stroke, and a band either side of it, as the first program drew them.
        int Differing = 0;
        for (int y = 380; y <= 388; y++) {
            for (int x = 450; x <= 570; x++) {
                Differing += FartherThan(Painted[size_t(y * W + x)], Restarted[size_t(y * W + x)], 2);
            }
        }
        EXPECT_EQ(Differing, 0) << "pixels farther than 2 levels from the painted picture";
    }
    SphereTool Mine;
    bool KeptAutosave = false;
    // The points a per-vertex import makes, in millions: a sixteenth of the default's, still
    // about 200 a side of each face of the cube.
    float Millions = 0.25f, KeptMillions = 4.0f;
    // The per-texel import's default size (1024 texels a side) rather than 512.
    bool Texels1024 = false;
    int KeptTexSize[2] = {2, 2};
    bool (*KeptEditSettings)(BaseClass *, const char *, const char *, void (*)(int)) = nullptr;
    static std::string Line;
};
std::string PenProgram::Line;

TEST_F(PenProgram, EqualSpheresAgreeInTheOrthographicCameraAndTheNearerIsLargerInPerspective) {
    ASSERT_TRUE(StartWithTool());
    comms::cFreeViewer *Viewer = GetFreeViewer();
    ASSERT_NE(Viewer, nullptr);
    App->Step();
    // Both spheres at the same height across the view, the second farther along it.
    const cVec3 C = Viewer->m_Center, F = Viewer->m_Forward, R = Viewer->m_Right;
    const float d = Viewer->m_Dist;
    Mine.Radius = 0.08f * d;
    Mine.Near = C - F * (0.3f * d) - R * (0.25f * d);
    Mine.Far = C + F * (0.3f * d) + R * (0.25f * d);
    Mine.Spheres = true;
    struct Result {
        int Left = 0, Right = 0;
    } Ortho, Persp;
    for (bool IsOrtho : {true, false}) {
        PenInterface::isOrthoCamera = IsOrtho;
        App->Steps(2);
        ASSERT_EQ(comms::cRender::s_Viewer->m_State.IsOrtho, IsOrtho);
        ASSERT_TRUE(App->Shoot());
        Result &r = IsOrtho ? Ortho : Persp;
        r.Left = CountRed(0, W / 2);
        r.Right = CountRed(W / 2, W);
    }
    ASSERT_GT(Ortho.Left, 200);
    ASSERT_GT(Ortho.Right, 200);
    EXPECT_NEAR(double(Ortho.Left) / Ortho.Right, 1.0, 0.02) << Ortho.Left << " and " << Ortho.Right << " pixels";
    EXPECT_GT(Persp.Left, Persp.Right * 1.2) << Persp.Left << " and " << Persp.Right << " pixels";
}

TEST_F(PenProgram, AStrokeOverTheCubeReachesTheToolOnePickAFrame) {
    ASSERT_TRUE(StartWithCube(true));
    App->ReportPushedButtons();
    Mine.Picks.clear();
    Mine.MeshPicks.clear();
    Drag(440, 384, 580, 384, 8);
    ASSERT_EQ(Mine.Picks.size(), 9u) << "the press and eight moves";
    for (size_t i = 0; i < Mine.Picks.size(); i++) {
        EXPECT_EQ(Mine.Picks[i], Mine.MeshPicks[i]) << i;
        if (i > 0) {
            EXPECT_GT((Mine.Picks[i] - Mine.Picks[i - 1]).Length(), 1e-3) << "a new point each frame, " << i;
        }
    }
}

TEST_F(PenProgram, InLineModeEachClickAfterTheFirstDrawsAndEscDropsTheFirstPoint) {
    ASSERT_TRUE(StartWithCube(true));
    App->ReportPushedButtons();
    GeneralPen::PenPressureType = 4;
    GeneralPen::NumAccumulatedPoints = 0;
    auto Press = [&](int x) {
        App->MouseMove(x, 384);
        App->Step();
        App->MouseDown(x, 384);
        App->Step();
        const cVec3 p = PMS.LastPick.Point;
        App->MouseUp(x, 384);
        App->Step();
        return p;
    };
    Mine.Picks.clear();
    Press(460);
    EXPECT_TRUE(Mine.Picks.empty()) << "the first click only records its point";
    const cVec3 Second = Press(500);
    ASSERT_EQ(Mine.Picks.size(), 1u) << "the second draws the segment";
    EXPECT_EQ(Mine.Picks[0], Second);
    Press(540);
    EXPECT_EQ(Mine.Picks.size(), 2u);
    App->KeyDown(SDL_SCANCODE_ESCAPE);
    App->Step();
    App->KeyUp(SDL_SCANCODE_ESCAPE);
    App->Step();
    Mine.Picks.clear();
    Press(480);
    EXPECT_TRUE(Mine.Picks.empty()) << "after Esc a click is a first point again";
    Press(520);
    EXPECT_EQ(Mine.Picks.size(), 1u);
}

// The program's own pen: a drag over a cube imported for per-pixel painting changes the
// pixels under the stroke and marks the scene changed.
TEST_F(PenProgram, ADragWithThePenPaintsTheCube) {
    ASSERT_TRUE(StartWithCube(false, "StdPen"));
    App->ReportPushedButtons();
    UndoMaster::Changed = false;
    App->MouseMove(300, 700);
    App->Steps(2);
    ASSERT_TRUE(App->Shoot());
    std::vector<uint32_t> Before;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            Before.push_back(App->Pixel(x, y));
        }
    }
    Drag(440, 384, 580, 384, 8);
    App->MouseMove(300, 700);
    App->Steps(2);
    ASSERT_TRUE(App->Shoot());
    auto Changed = [&](int x, int y) { return pelmtest::PixelsDiffer(Before[size_t(y * W + x)], App->Pixel(x, y)); };
    int OnPath = 0;
    for (int x = 450; x <= 570; x++) {
        OnPath += Changed(x, 384);
    }
    EXPECT_GT(OnPath, 121 * 8 / 10) << "of the pixels under the stroke changed";
    // The cube's faces share one texture square, so each shows the paint at the same texels;
    // these places of the cube have none.
    const int Unpainted[][2] = {{250, 480}, {780, 480}, {512, 600}};
    for (const auto &p : Unpainted) {
        EXPECT_FALSE(Changed(p[0], p[1])) << p[0] << ", " << p[1];
    }
    EXPECT_TRUE(UndoMaster::SomeChanged());
}

// The undo warning's boxes and how many of them were open when each came; a box asked for
// inside the open one is counted and not opened, so that a loop of them ends.
std::vector<int> UndoBoxes;
int UndoBoxesOpen = 0;
int ModalFrames = 0;
int (*KeptCoreBox)(const char *, const char *, int) = nullptr;
int CountingCoreBox(const char *Text, const char *Caption, int Flags) {
    if (std::strcmp(Text, TextManager::GetText("UNDO_STEP_NOT_STORED")) != 0) {
        return KeptCoreBox(Text, Caption, Flags);
    }
    UndoBoxes.push_back(UndoBoxesOpen);
    if (UndoBoxesOpen > 0) {
        return 1;
    }
    UndoBoxesOpen++;
    const int Answer = KeptCoreBox(Text, Caption, Flags);
    UndoBoxesOpen--;
    return Answer;
}

// A file-size limit below a stroke's step stands in for a full undo folder: every step's
// write fails as on a full disk. The first failure tells once; the box's own frames drop no
// undo; the strokes after it paint; a stored step ends the failure state, so the next one
// tells again.
TEST_F(PenProgram, StrokesOnAFullUndoFolderTellOnceAndGoOnPainting) {
    ASSERT_TRUE(StartWithCube(false, "StdPen"));
    App->ReportPushedButtons();
    App->MouseMove(300, 700);
    App->Steps(2);
    UndoBoxes.clear();
    ModalFrames = 0;
    KeptCoreBox = comms::cCoreHooks::ShowMessageBox;
    comms::cCoreHooks::ShowMessageBox = CountingCoreBox;
    // The box stays a few frames, as it does before the user reads it.
    MessageBoxHooks::OnModalFrame = [](BaseWidget *) {
        if (++ModalFrames % 4 == 0) {
            *MessageBoxHooks::Result() = 1;
        }
    };
    static rlimit Kept;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Kept), 0);
    void (*KeptSignal)(int) = std::signal(SIGXFSZ, SIG_IGN);
    auto Full = [](bool On) {
        rlimit Limit = Kept;
        if (On) {
            Limit.rlim_cur = 256;
        }
        setrlimit(RLIMIT_FSIZE, &Limit);
    };
    const int Level = UndoMaster::UndoLevel, Fresh = 460;
    Full(true);
    std::vector<uint32_t> Before;
    for (int i = 0; i < 12; i++) {
        App->MouseMove(300, 700);
        App->Steps(2);
        // The last stroke goes where none went before.
        const int y = i < 11 ? 300 + 6 * i : Fresh;
        if (i == 11) {
            ASSERT_TRUE(App->Shoot());
            Before = Picture();
        }
        Drag(440, y, 580, y, 6);
    }
    App->MouseMove(300, 700);
    App->Steps(2);
    Full(false);
    ASSERT_TRUE(App->Shoot());
    int OnPath = 0;
    for (int x = 450; x <= 570; x++) {
        OnPath += pelmtest::PixelsDiffer(Before[size_t(Fresh * W + x)], App->Pixel(x, Fresh));
    }
    const std::vector<int> One = {0};
    EXPECT_EQ(UndoBoxes, One) << "one box, never one inside another";
    EXPECT_EQ(UndoMaster::UndoLevel, Level) << "no step was stored";
    EXPECT_GT(OnPath, 121 / 2) << "the last stroke painted";
    // A stored step ends the failure; the next failure is told again.
    Drag(440, 384, 580, 384, 6);
    EXPECT_GT(UndoMaster::UndoLevel, Level);
    Full(true);
    Drag(440, 392, 580, 392, 6);
    App->MouseMove(300, 700);
    App->Steps(2);
    Full(false);
    std::signal(SIGXFSZ, KeptSignal);
    comms::cCoreHooks::ShowMessageBox = KeptCoreBox;
    EXPECT_EQ(UndoBoxes, (std::vector<int>{0, 0}));
}

// The stored state of every texel of the first target's store: per tile, each texel's sum
// (colour, depth, specular, freeze, kind) and each layer's point (colour, depth, specular).
// What is made from the mesh again at a load (gradient lengths, normals) is left out.
std::map<std::pair<int, int>, std::vector<uint32_t>> StoredTexels(const PolyMesh &m) {
    std::map<std::pair<int, int>, std::vector<uint32_t>> Out;
    if (m.RenderTargets.Count() == 0 || m.RenderTargets[0]->PaintStore == nullptr) {
        return Out;
    }
    ModelPointsScope &s = *m.RenderTargets[0]->PaintStore;
    auto Bits = [](float f) {
        uint32_t d;
        std::memcpy(&d, &f, 4);
        return d;
    };
    hash_context c;
    for (int i = s.Tiles.next_i(c); i != -1; i = s.Tiles.next_i(c)) {
        auto *r = s.Tiles.elem_rec(i);
        const MapQuad *T = r->value;
        std::vector<uint32_t> &v = Out[{int(r->key.V1), int(r->key.V2)}];
        for (int k = 0; k < 256; k++) {
            const LayersSumm &e = T->Summ[k];
            v.insert(v.end(), {e.Color, Bits(e.Depth), e.Specular, e.Freeze, e.Code});
        }
        for (int l = 0; l < T->Layers.Count(); l++) {
            const LayerQuad *q = T->Layers[l];
            v.push_back(uint32_t(q->LayerID));
            for (int k = 0; k < 256; k++) {
                v.insert(v.end(), {q->Points[k].Color, Bits(q->Points[k].Depth), q->Points[k].Specular});
            }
        }
    }
    return Out;
}

// Strokes of colour and depth saved and opened again: no texel is lost or changed.
TEST_F(PenProgram, PaintedStrokesComeBackTexelForTexel) {
    ASSERT_TRUE(StartWithCube(false, "StdPen"));
    App->ReportPushedButtons();
    App->MouseMove(300, 700);
    App->Steps(2);
    const auto Imported = StoredTexels(PMS);
    Drag(440, 384, 580, 384, 8);
    Drag(460, 330, 600, 430, 8);
    App->MouseMove(300, 700);
    App->Steps(2);
    const auto Painted = StoredTexels(PMS);
    ASSERT_FALSE(Painted.empty());
    ASSERT_NE(Painted, Imported) << "the strokes painted";
    const std::string File = Work.File("painted.pmb");
    ASSERT_TRUE(PMS.SaveMesh(File.c_str()));
    ASSERT_TRUE(PMS.LoadMesh(File.c_str()));
    App->Steps(2);
    EXPECT_TRUE(StoredTexels(PMS) == Painted);
}

// A UV sphere of radius 1 of 20,000 faces (100 rings of 200, triangles at the poles), mirror
// symmetric in x: a column's mirror is written as its exact negation, and each quad's corner
// list starts so that its first diagonal is the mirror of its mirror quad's.
void WriteSphere(const std::string &Path) {
    constexpr int Segs = 200, Rings = 100;
    const double Pi = 3.14159265358979323846;
    std::ofstream Obj(Path);
    Obj.precision(9);
    // Positions: the poles, then ring i = 1 .. Rings - 1, column j = 0 .. Segs - 1.
    Obj << "v 0 1 0\nv 0 -1 0\n";
    std::vector<cVec3> Ring(Segs);
    for (int i = 1; i < Rings; i++) {
        const double t = Pi * i / Rings;
        for (int j = 0; j < Segs; j++) {
            const int m = (Segs / 2 - j + Segs) % Segs;
            const double p = 2 * Pi * j / Segs;
            // Columns 0 .. 49 and 151 .. 199 lie at x > 0; 50 and 150 on the plane.
            if (j == Segs / 4 || j == 3 * Segs / 4) {
                Ring[size_t(j)] = cVec3(0, float(std::cos(t)), float(std::sin(t) * std::sin(p)));
            } else if (j < Segs / 4 || j > 3 * Segs / 4) {
                Ring[size_t(j)] = cVec3(float(std::sin(t) * std::cos(p)), float(std::cos(t)), float(std::sin(t) * std::sin(p)));
                Ring[size_t(m)] = cVec3(-Ring[size_t(j)].x, Ring[size_t(j)].y, Ring[size_t(j)].z);
            }
        }
        for (const cVec3 &v : Ring) {
            Obj << "v " << v.x << " " << v.y << " " << v.z << "\n";
        }
    }
    for (int i = 0; i <= Rings; i++) {
        for (int j = 0; j <= Segs; j++) {
            Obj << "vt " << double(j) / Segs << " " << 1.0 - double(i) / Rings << "\n";
        }
    }
    auto P = [&](int i, int j) { return i == 0 ? 1 : i == Rings ? 2 : 3 + (i - 1) * Segs + j % Segs; };
    auto T = [&](int i, int j) { return 1 + i * (Segs + 1) + j; };
    auto Corner = [&](int i, int j) { return " " + std::to_string(P(i, j)) + "/" + std::to_string(T(i, j)); };
    for (int i = 0; i < Rings; i++) {
        for (int j = 0; j < Segs; j++) {
            // Outward: along the ring, then down the column.
            const std::string a = Corner(i, j), b = Corner(i + 1, j), c = Corner(i + 1, j + 1), d = Corner(i, j + 1);
            if (i == 0) {
                Obj << "f" << a << c << b << "\n";
            } else if (i == Rings - 1) {
                Obj << "f" << a << d << b << "\n";
            } else if (j < Segs / 4 || j >= 3 * Segs / 4) {
                Obj << "f" << a << d << c << b << "\n";
            } else {
                Obj << "f" << d << c << b << a << "\n";
            }
        }
    }
}

// One stroke of the program's own pen with X symmetry over a generated sphere, per vertex
// ("-mv") and on a 1024 x 1024 per-texel layer: what the layer holds is mirror symmetric, and
// the picture shows the paint on both sides.
void PenProgram::SymmetricStroke(bool PerVertex) {
    {
        const std::string Path = Work.Path() + "/sphere.obj";
        WriteSphere(Path);
        // The mirror of column x is column 511 - x on the default's 1024 texels. Per vertex a
        // million points still give the stroke some two thousand to move.
        Texels1024 = true;
        Millions = 1.0f;
        ASSERT_TRUE(StartWithFile(Path, PerVertex, "StdPen"));
        EXPECT_GE(PMS.Faces.Count(), 20000);
        App->ReportPushedButtons();
        // The frame takes the mask from the symmetry kind: 1 mirrors x. Put back however the
        // test ends.
        struct Kept {
            int Mask = GeneralPen::SymmetryMask, Type = GeneralPen::SymmetryType;
            bool Depth = GeneralPen::EnableChannel[0];
            cVec3 Centre = GeneralPen::SymmCenter;
            ~Kept() {
                GeneralPen::SymmetryMask = Mask, GeneralPen::SymmetryType = Type;
                GeneralPen::EnableChannel[0] = Depth;
                GeneralPen::SymmCenter = Centre;
            }
        } Pen;
        GeneralPen::SymmetryType = 1;
        GeneralPen::SymmCenter = cVec3(0, 0, 0);
        GeneralPen::EnableChannel[0] = PerVertex;
        App->MouseMove(300, 700);
        App->Steps(2);
        // The grid points' places before the stroke moves them.
        std::vector<std::vector<cVec3>> Places(size_t(PMS.Faces.Count()));
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            const FaceInfo &F = PMS.Faces[f];
            for (int k = 0; F.Points != nullptr && k < F.GridW * F.GridH; k++) {
                Places[size_t(f)].push_back(F.Points[k].Pos);
            }
        }
        // In the view the program opened with, which looks at the sphere from +x.
        Drag(590, 330, 650, 420, 6);
        App->MouseMove(300, 700);
        // Then looking along -z, x to the right: the stroke's mirror is in the left half.
        comms::cFreeViewer *Viewer = GetFreeViewer();
        ASSERT_NE(Viewer, nullptr);
        Viewer->SetView(comms::cFreeViewer::OrthoView::AlongNegZ);
        Viewer->SetCenter(cVec3(0, 0, 0));
        const std::vector<uint32_t> Painted = SettledPicture();
        ASSERT_EQ(Painted.size(), size_t(W * H));
        if (PerVertex) {
            // Every grid point by its place (1e-4 cells); its mirror is the nearest point to
            // its mirrored place.
            struct Point {
                cVec3 At;
                const OneLayerPoint *L;
            };
            std::map<std::array<int, 3>, std::vector<Point>> Cells;
            auto Cell = [](const cVec3 &p) {
                return std::array<int, 3>{int(std::floor(p.x * 1e3f)), int(std::floor(p.y * 1e3f)), int(std::floor(p.z * 1e3f))};
            };
            for (int f = 0; f < PMS.Faces.Count(); f++) {
                const LayerOnFace *L = PMS.GetCurrentLayer(f, false);
                for (size_t k = 0; L != nullptr && k < Places[size_t(f)].size(); k++) {
                    Cells[Cell(Places[size_t(f)][k])].push_back({Places[size_t(f)][k], &L->Points[k]});
                }
            }
            int Moved = 0, Compared = 0;
            double Worst = 0;
            for (const auto &c : Cells) {
                for (const Point &p : c.second) {
                    if (p.L->Offset == cVec3(0, 0, 0) && (p.L->Color >> 24) == 0) {
                        continue;
                    }
                    Moved++;
                    const cVec3 m(-p.At.x, p.At.y, p.At.z);
                    const Point *Best = nullptr;
                    float Near = 1e30f;
                    const std::array<int, 3> k = Cell(m);
                    for (int dx = -1; dx <= 1; dx++) {
                        for (int dy = -1; dy <= 1; dy++) {
                            for (int dz = -1; dz <= 1; dz++) {
                                auto it = Cells.find({k[0] + dx, k[1] + dy, k[2] + dz});
                                for (size_t q = 0; it != Cells.end() && q < it->second.size(); q++) {
                                    const cVec3 d = it->second[q].At - m;
                                    if (cVec3::Dot(d, d) < Near) {
                                        Near = cVec3::Dot(d, d), Best = &it->second[q];
                                    }
                                }
                            }
                        }
                    }
                    ASSERT_TRUE(Best != nullptr && Near < 1e-8f) << "no grid point at the mirrored place";
                    Compared++;
                    const cVec3 &a = p.L->Offset, &b = Best->L->Offset;
                    Worst = std::max({Worst, double(std::fabs(a.x + b.x)), double(std::fabs(a.y - b.y)), double(std::fabs(a.z - b.z))});
                    for (int s = 0; s < 32; s += 8) {
                        Worst = std::max(Worst, std::fabs(double(int((p.L->Color >> s) & 255) - int((Best->L->Color >> s) & 255))) / 255.0);
                    }
                }
            }
            EXPECT_GT(Moved, 100) << "grid points the stroke reached";
            EXPECT_EQ(Compared, Moved);
            EXPECT_LE(Worst, 1e-5);
        } else {
            ModelPointsScope *S = PMS.GetMPS(0);
            ASSERT_NE(S, nullptr);
            ASSERT_EQ(S->SizeX, 1024);
            ASSERT_EQ(S->SizeY, 1024);
            // Each face texel's place; the mirror of column x is column 511 - x (u -> 0.5 - u).
            std::map<std::pair<int, int>, cVec3> Place;
            for (int f = 0; f < PMS.Faces.Count(); f++) {
                ShortPtArray *L = PMS.Faces[f].TexelList;
                for (int i = 0; L != nullptr && i < L->Count; i++) {
                    Place[{L->Entries()[i].X, L->Entries()[i].Y}] = L->Entries()[i].Pos;
                }
            }
            MapQuadRef Ref;
            Ref.LayerID = PMS.CurrLayer;
            auto Colour = [&](int x, int y) -> uint32_t {
                return S->GetQuadRef(Ref, x, y, false, false, false) && Ref.LQ != nullptr ? Ref.LQ->Points[Ref.Index].Color : 0u;
            };
            int PaintedTexels = 0, Worst = 0, White = 0;
            for (const auto &t : Place) {
                const uint32_t c = Colour(t.first.first, t.first.second);
                if ((c >> 24) == 0) {
                    continue;
                }
                PaintedTexels++;
                White += c == 0xFFFFFFFFu ? 1 : 0;
                const std::pair<int, int> m{(511 - t.first.first + 1024) % 1024, t.first.second};
                auto it = Place.find(m);
                ASSERT_NE(it, Place.end()) << "the mirrored texel lies on no face";
                const cVec3 d = it->second - cVec3(-t.second.x, t.second.y, t.second.z);
                ASSERT_LT(cVec3::Dot(d, d), 1e-6f) << "the mirrored texel is not at the mirrored place";
                const uint32_t o = Colour(m.first, m.second);
                for (int s = 0; s < 32; s += 8) {
                    Worst = std::max(Worst, std::abs(int((c >> s) & 255) - int((o >> s) & 255)));
                }
            }
            EXPECT_GT(PaintedTexels, 1000);
            EXPECT_GT(White, PaintedTexels / 2) << "texels of the pen's white";
            EXPECT_LE(Worst, 1) << "levels between a painted texel and its mirror";
        }
        // The paint on the screen: pixels of the sphere's disc (darker than the background)
        // lighter than its unpainted middle, on the stroke's side and mirrored on the other,
        // split at the disc's middle. The pen's white is lit from the right, so the mirror is
        // darker.
        const int Background = int(Painted[0] & 255);
        long Sx = 0, n = 0;
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                if (int(Painted[size_t(y * W + x)] & 255) < Background - 40) {
                    Sx += x, n++;
                }
            }
        }
        ASSERT_GT(n, 10000) << "pixels of the sphere";
        const int Mx = int(Sx / n);
        const int Middle = int(Painted[size_t(H / 2 * W + Mx)] & 255);
        int Sides[2] = {0, 0};
        for (int y = 0; y < H; y++) {
            // The disc's span in this row: from its first dark pixel to its last.
            int Lo = W, Hi = -1;
            for (int x = 0; x < W; x++) {
                if (int(Painted[size_t(y * W + x)] & 255) < Background - 40) {
                    Lo = std::min(Lo, x), Hi = x;
                }
            }
            for (int x = Lo + 1; x < Hi; x++) {
                Sides[x < Mx ? 0 : 1] += int(Painted[size_t(y * W + x)] & 255) >= Middle + 6 ? 1 : 0;
            }
        }
        EXPECT_GT(Sides[0], 300) << "pixels of the mirrored paint";
        EXPECT_GT(Sides[1], 300) << "pixels of the stroke";
    }
}

TEST_F(PenProgram, AStrokeWithXSymmetryPaintsTheSphereMirroredPerVertex) { SymmetricStroke(true); }
TEST_F(PenProgram, AStrokeWithXSymmetryPaintsTheSphereMirroredPerTexel) { SymmetricStroke(false); }

// The brush cursor in the program's picture: the pen circle over the sphere shows the colour
// opacity as its arc, segments past the opacity's share of the turn in blue.
TEST_F(PenProgram, TheCursorCircleShowsTheOpacityArc) {
    const std::string Path = Work.Path() + "/sphere.obj";
    WriteSphere(Path);
    ASSERT_TRUE(StartWithFile(Path, false, "StdPen"));
    struct Kept {
        float Opacity = GeneralPen::ColorOpacity, Radius = GeneralPen::PenRadius;
        ~Kept() { GeneralPen::ColorOpacity = Opacity, GeneralPen::PenRadius = Radius; }
    } Pen;
    GeneralPen::PenRadius = 60;
    const struct {
        float Opacity;
        double Lo, Hi; // the yellow share of the circle's pixels
    } Rows[] = {{0.25f, 9.0 / 32 - 0.08, 9.0 / 32 + 0.08}, {1.0f, 0.97, 1.0}};
    for (const auto &Row : Rows) {
        SCOPED_TRACE(Row.Opacity);
        GeneralPen::ColorOpacity = Row.Opacity;
        App->MouseMove(512, 384);
        App->Steps(2);
        ASSERT_TRUE(App->Shoot());
        int Yellow = 0, Blue = 0;
        for (int y = 384 - 150; y <= 384 + 150; y++) {
            for (int x = 512 - 150; x <= 512 + 150; x++) {
                const uint32_t p = App->Pixel(x, y);
                const int r = int(p & 255), g = int((p >> 8) & 255), b = int((p >> 16) & 255);
                Yellow += r > 180 && g > 180 && b < 100 ? 1 : 0;
                Blue += b > 180 && r < 100 && g < 100 ? 1 : 0;
            }
        }
        ASSERT_GT(Yellow + Blue, 50) << "pixels of the pen circle";
        const double Share = double(Yellow) / double(Yellow + Blue);
        EXPECT_GE(Share, Row.Lo) << Yellow << " yellow, " << Blue << " blue";
        EXPECT_LE(Share, Row.Hi) << Yellow << " yellow, " << Blue << " blue";
    }
}

// Caps Lock held with the left button down hides the pen circle; either alone keeps it.
TEST_F(PenProgram, CapsLockWithTheButtonDownHidesTheCursorCircle) {
    const std::string Path = Work.Path() + "/sphere.obj";
    WriteSphere(Path);
    ASSERT_TRUE(StartWithFile(Path, false, "StdPen"));
    App->ReportPushedButtons();
    struct Kept {
        float Radius = GeneralPen::PenRadius;
        ~Kept() { GeneralPen::PenRadius = Radius; }
    } Pen;
    GeneralPen::PenRadius = 60;
    const struct {
        bool Caps, Left, Shown;
    } Rows[] = {{false, false, true}, {true, false, true}, {true, true, false}, {false, true, true}};
    App->MouseMove(512, 384);
    App->Step();
    for (const auto &Row : Rows) {
        SCOPED_TRACE(std::string(Row.Caps ? "Caps" : "no Caps") + (Row.Left ? ", left down" : ", left up"));
        if (Row.Caps) {
            App->KeyDown(SDL_SCANCODE_CAPSLOCK);
        }
        if (Row.Left) {
            App->MouseDown(512, 384);
        }
        App->Steps(2);
        ASSERT_TRUE(App->Shoot());
        int Yellow = 0;
        for (int y = 384 - 150; y <= 384 + 150; y++) {
            for (int x = 512 - 150; x <= 512 + 150; x++) {
                const uint32_t p = App->Pixel(x, y);
                Yellow += (p & 255) > 180 && ((p >> 8) & 255) > 180 && ((p >> 16) & 255) < 100 ? 1 : 0;
            }
        }
        if (Row.Shown) {
            EXPECT_GT(Yellow, 100) << "pixels of the pen circle";
        } else {
            EXPECT_EQ(Yellow, 0) << "pixels of the pen circle";
        }
        if (Row.Left) {
            App->MouseUp(512, 384);
        }
        if (Row.Caps) {
            App->KeyUp(SDL_SCANCODE_CAPSLOCK);
        }
        App->Steps(2);
    }
}

// Pressure type 9: over the sphere the cursor is only the white outline of the picked face,
// no circle; off the sphere nothing.
TEST_F(PenProgram, PressureType9DrawsOnlyThePickedFaceOutline) {
    const std::string Path = Work.Path() + "/sphere.obj";
    WriteSphere(Path);
    ASSERT_TRUE(StartWithFile(Path, false, "StdPen"));
    struct Kept {
        float Radius = GeneralPen::PenRadius;
        int Type = GeneralPen::PenPressureType;
        ~Kept() { GeneralPen::PenRadius = Radius, GeneralPen::PenPressureType = Type; }
    } Pen;
    GeneralPen::PenRadius = 60;
    GeneralPen::PenPressureType = 9;
    const struct {
        int x, y;
        bool Hit;
    } Rows[] = {{512, 384, true}, {100, 100, false}};
    for (const auto &Row : Rows) {
        SCOPED_TRACE(Row.Hit ? "over the sphere" : "off the sphere");
        App->MouseMove(Row.x, Row.y);
        App->Steps(2);
        ASSERT_TRUE(App->Shoot());
        int White = 0, Yellow = 0;
        for (int y = Row.y - 90; y <= Row.y + 90; y++) {
            for (int x = Row.x - 90; x <= Row.x + 90; x++) {
                const uint32_t p = App->Pixel(x, y);
                const int r = int(p & 255), g = int((p >> 8) & 255), b = int((p >> 16) & 255);
                White += r > 220 && g > 220 && b > 220 ? 1 : 0;
                Yellow += r > 180 && g > 180 && b < 100 ? 1 : 0;
            }
        }
        EXPECT_EQ(Yellow, 0) << "pixels of a pen circle";
        if (Row.Hit) {
            EXPECT_GT(White, 8) << "pixels of the face outline";
        } else {
            EXPECT_EQ(White, 0) << "pixels of a face outline";
        }
    }
}

// Symmetry on x and z: the cursor marks the mirrored places with dots (their places and the
// right button are checked below).
TEST_F(PenProgram, MirrorDotsShowWithSymmetry) {
    const std::string Path = Work.Path() + "/sphere.obj";
    WriteSphere(Path);
    ASSERT_TRUE(StartWithFile(Path, false, "StdPen"));
    struct Kept {
        float Radius = GeneralPen::PenRadius;
        int Mask = GeneralPen::SymmetryMask, Type = GeneralPen::SymmetryType;
        comms::cVec3 Centre = GeneralPen::SymmCenter;
        ~Kept() {
            GeneralPen::PenRadius = Radius, GeneralPen::SymmetryMask = Mask, GeneralPen::SymmetryType = Type;
            GeneralPen::SymmCenter = Centre;
        }
    } Pen;
    GeneralPen::PenRadius = 40;
    // Kind 4 keeps the mask and centres the mirrors at the origin.
    GeneralPen::SymmetryType = 4;
    App->MouseMove(600, 300);
    // Each picture once it has settled: while the pointer rests on the sphere, every frame moves
    // the camera's pivot to the point under it, which takes a few frames to come to rest (the
    // eye, made again from the pivot, moves in its last bits), and the circle's edge pixels
    // with it.
    auto Shot = [&](int Mask) {
        GeneralPen::SymmetryMask = Mask;
        return SettledPicture();
    };
    const std::vector<uint32_t> Plain = Shot(0), Up = Shot(5);
    ASSERT_TRUE(Plain.size() == size_t(W * H) && Up.size() == Plain.size());
    // The dots: pixels (above the status bar) more than 3 levels from the picture without
    // symmetry, which has the same pen (the dots are dim), and the 16-pixel cells they lie in.
    int Dots = 0;
    std::set<int> Cells;
    for (int y = 0; y < H - 40; y++) {
        for (int x = 0; x < W; x++) {
            if (FartherThan(Up[size_t(y * W + x)], Plain[size_t(y * W + x)], 3)) {
                Dots++;
                Cells.insert(y / 16 * W + x / 16);
            }
        }
    }
    EXPECT_GT(Dots, 3) << "pixels of the mirror dots";
    // The view looks at the sphere from about +x: the x mirror lies on the far side behind the
    // pen, so two of the three places show apart.
    EXPECT_GE(Cells.size(), 2u) << "places of the mirror dots";
}

// A mirror dot lies where its copy's place shows on the screen, and the right button held
// drops it: the copy's place is put where the pick under (430, 420) lies, the pen is at
// (600, 300), and the pictures with and without the copy are compared.
TEST_F(PenProgram, AMirrorDotShowsAtItsCopyAndTheRightButtonDropsIt) {
    const std::string Path = Work.Path() + "/sphere.obj";
    WriteSphere(Path);
    ASSERT_TRUE(StartWithFile(Path, false, "StdPen"));
    App->ReportPushedButtons();
    struct Kept {
        float Radius = GeneralPen::PenRadius;
        int Mask = GeneralPen::SymmetryMask, Type = GeneralPen::SymmetryType;
        comms::cVec3 Centre = GeneralPen::SymmCenter, Copy = SurfaceModificator::CurrPosS[1];
        ~Kept() {
            GeneralPen::PenRadius = Radius, GeneralPen::SymmetryMask = Mask, GeneralPen::SymmetryType = Type;
            GeneralPen::SymmCenter = Centre;
            SurfaceModificator::CurrPosS[1] = Copy;
        }
    } Pen;
    GeneralPen::PenRadius = 40;
    GeneralPen::SymmetryType = 4;
    GeneralPen::SymmetryMask = 0;
    constexpr int Ax = 430, Ay = 420;
    App->MouseMove(Ax, Ay);
    App->Steps(2);
    ASSERT_TRUE(BasicTool::Pick.Picked) << "the sphere under the copy's place";
    SurfaceModificator::CurrPosS[1] = BasicTool::Pick.Point;
    App->MouseMove(600, 300);
    auto Shot = [&](int Mask) {
        GeneralPen::SymmetryMask = Mask;
        App->Steps(2);
        std::vector<uint32_t> p;
        if (App->Shoot()) {
            p = Picture();
        }
        return p;
    };
    const std::vector<uint32_t> Plain = Shot(0), Up = Shot(1);
    App->MouseDown(600, 300, SDL_BUTTON_RIGHT);
    const std::vector<uint32_t> Held = Shot(1);
    App->MouseUp(600, 300, SDL_BUTTON_RIGHT);
    ASSERT_TRUE(Plain.size() == size_t(W * H) && Up.size() == Plain.size() && Held.size() == Plain.size());
    // The dot: pixels (above the status bar) more than 3 levels from the picture without the
    // copy, which has the same pen (the dot is dim).
    const struct {
        const char *Name;
        const std::vector<uint32_t> &Shot;
        bool Dot;
    } Rows[] = {{"right button up", Up, true}, {"right button held", Held, false}};
    for (const auto &Row : Rows) {
        SCOPED_TRACE(Row.Name);
        int Dot = 0, Away = 0;
        std::string Where;
        for (int y = 0; y < H - 40; y++) {
            for (int x = 0; x < W; x++) {
                if (FartherThan(Row.Shot[size_t(y * W + x)], Plain[size_t(y * W + x)], 3)) {
                    const bool Near = std::abs(x - Ax) <= 3 && std::abs(y - Ay) <= 3;
                    (Near ? Dot : Away)++;
                    if (!Near && Away <= 4) {
                        char b[64];
                        std::snprintf(b, sizeof b, " (%d, %d) %08X for %08X", x, y, Row.Shot[size_t(y * W + x)],
                                      Plain[size_t(y * W + x)]);
                        Where += b;
                    }
                }
            }
        }
        EXPECT_EQ(Away, 0) << "changed pixels away from the copy's place:" << Where;
        if (Row.Dot) {
            EXPECT_GE(Dot, 4) << "pixels of the mirror dot";
        } else {
            EXPECT_EQ(Dot, 0) << "pixels of the mirror dot";
        }
    }
}

// The UV form in the program's picture: with the pick in the texture preview the cursor is the
// pen circle in texels of the render target, so on the screen its radius is the pen radius
// over the preview's texels per pixel, round whatever the target's width and height. The
// caller is the frame's post-render list, where the preview's panel draws it.
TEST_F(PenProgram, TheUVFormDrawsTheCircleInTexelsOfTheTarget) {
    const std::string Path = Work.Path() + "/sphere.obj";
    WriteSphere(Path);
    ASSERT_TRUE(StartWithFile(Path, false, "StdPen"));
    struct Kept {
        float Radius = GeneralPen::PenRadius;
        std::array<float, 8> View{BaseUVX, BaseUVY, TexPreviewL, ScaleUV, ShiftU, ShiftV, GlobalRTX, GlobalRTY};
        ~Kept() {
            GeneralPen::PenRadius = Radius;
            BaseUVX = View[0], BaseUVY = View[1], TexPreviewL = View[2], ScaleUV = View[3];
            ShiftU = View[4], ShiftV = View[5], GlobalRTX = View[6], GlobalRTY = View[7];
            PMS.LastPick.InUV = false;
            for (int i = BasicTool::ExtraPostRender.Count() - 1; i >= 0; i--) {
                if (BasicTool::ExtraPostRender[i] == DrawUV) {
                    BasicTool::ExtraPostRender.RemoveAt(i);
                }
            }
        }
        static void DrawUV() {
            PMS.LastPick.InUV = true;
            PMS.LastPick.U = 0.5f, PMS.LastPick.V = 0.5f;
            GeneralPen::RenderOnPenUV();
            PMS.LastPick.InUV = false;
        }
    } Pen;
    GeneralPen::PenRadius = 40;
    // The pen off the sphere, so that the 3D cursor draws nothing; the preview's square at
    // (100, 100), 400 pixels wide.
    App->MouseMove(40, 60);
    BaseUVX = 100, BaseUVY = 100, TexPreviewL = 400, ShiftU = ShiftV = 0;
    auto Circle = [&](std::vector<comms::cVec2> *Uv) {
        int n = 0;
        for (int y = 100; y < 500; y++) {
            for (int x = 100; x < 500; x++) {
                const uint32_t p = App->Pixel(x, y);
                const int r = int(p & 255), g = int((p >> 8) & 255), b = int((p >> 16) & 255);
                if ((r > 180 && g > 180 && b < 100) || (b > 180 && r < 100 && g < 100)) {
                    n++;
                    if (Uv != nullptr) {
                        Uv->push_back(comms::cVec2(float(x) + 0.5f, float(y) + 0.5f));
                    }
                }
            }
        }
        return n;
    };
    App->Steps(2);
    ASSERT_TRUE(App->Shoot());
    ASSERT_EQ(Circle(nullptr), 0) << "pen circle pixels without the UV form";
    BasicTool::ExtraPostRender.Add(Kept::DrawUV);
    const struct {
        float X, Y, Scale; // the target's size and the preview's texels per pixel
    } Rows[] = {{512, 512, 512.0f / 400}, {1024, 512, 1024.0f / 400}, {512, 1024, 512.0f / 400}, {1024, 1024, 1024.0f / 400}};
    for (const auto &Row : Rows) {
        SCOPED_TRACE(testing::Message() << Row.X << " x " << Row.Y);
        GlobalRTX = Row.X, GlobalRTY = Row.Y, ScaleUV = Row.Scale;
        App->Steps(2);
        ASSERT_TRUE(App->Shoot());
        std::vector<comms::cVec2> Uv;
        ASSERT_GT(Circle(&Uv), 40) << "pixels of the pen circle";
        // Each pixel's distance in texels from the circle's middle, within two pixels of the
        // radius.
        double Mx = 0, My = 0;
        for (const comms::cVec2 &q : Uv) {
            Mx += q.x / double(Uv.size()), My += q.y / double(Uv.size());
        }
        const double Pixel = Row.Scale;
        double Far = 0, Near = 1e9;
        for (const comms::cVec2 &q : Uv) {
            const double d = std::hypot(q.x - Mx, q.y - My) * Pixel;
            Far = std::max(Far, d), Near = std::min(Near, d);
        }
        EXPECT_LE(Far, 40 + 2 * Pixel);
        EXPECT_GE(Near, 40 - 2 * Pixel);
    }
}

// The walking skeleton's stroke, per pixel and per vertex ("-mv").
TEST_F(PenProgram, ARestartFromTheAutosaveShowsThePaintOfADrag) { RestartFromTheAutosave(false); }
TEST_F(PenProgram, ARestartFromTheAutosaveShowsThePaintOfAPerVertexDrag) { RestartFromTheAutosave(true); }

} // namespace
