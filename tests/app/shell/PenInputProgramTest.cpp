// The pen input and the camera kind in the whole program at 1024 x 768: two equal spheres at
// different depths in the orthographic and the perspective camera, and strokes dragged over an
// imported cube, which reach the tool one pick per frame, draw in line mode only from the
// second click, and paint.
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/render/RenderSystem.h"
#include "app/scene/MeshImport.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/Autosave.h"
#include "app/shell/CommandLine.h"
#include "app/shell/PenInput.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/MessageBoxes.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"

#include "tests/app/shell/ShellRecorder.h"
#include "tests/app/ui/UiTestData.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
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

class PenProgram : public ShellApp {
protected:
    void SetUp() override {
        ShellApp::SetUp();
        KeptAutosave = AppOptions::Autosave;
        AppOptions::Autosave = false;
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
        Line = (PerVertex ? "-mv \"" : "\"") + Cube + "\"";
        Startup_InstallSteps();
        // The test's own steps stay: only the command line is the program's.
        ShellSteps::AutosaveStep = [] {};
        cCommandLine_Services::Args = [] { return comms::cStr(Line.c_str()); };
        MessageBoxHooks::OnModalFrame = [](BaseWidget *) { *MessageBoxHooks::Result() = 1; };
        if (!StartWithTool()) {
            return false;
        }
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

// The walking skeleton's stroke, per pixel and per vertex ("-mv").
TEST_F(PenProgram, ARestartFromTheAutosaveShowsThePaintOfADrag) { RestartFromTheAutosave(false); }
TEST_F(PenProgram, ARestartFromTheAutosaveShowsThePaintOfAPerVertexDrag) { RestartFromTheAutosave(true); }

} // namespace
