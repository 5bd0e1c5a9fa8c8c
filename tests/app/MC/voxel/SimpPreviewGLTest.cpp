// The simplification preview and the interactive collapse run drawn on the OpenGL backend under
// SDL's offscreen driver.
#include "app/MC/voxel/DecimationParams.h"
#include "app/MC/voxel/HalfEdgeMesh.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/app/MC/HalfEdgeHistory.h"
#include "tests/app/MC/WeldedMeshes.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

using comms::cRender;

namespace {
// Gives each test a GL window and clears the globals that the preview and the interactive run
// depend on. Tests set SimpMesh or the interactive hooks themselves; TearDown drops them while the
// window is still open.
class SimpPreviewGL : public rendertest::GLWindow {
protected:
    void SetUp() override {
        rendertest::GLWindow::SetUp();
        // Reset on both sides of the window's life, so a shader number from one test's window is
        // not carried into the next.
        GlobalMCubesShaders = -1;
    }
    void TearDown() override {
        // The pointer refers to a mesh local to the test body, which is already destroyed when
        // TearDown runs.
        SimpMesh = nullptr;
        cTCInteractive_Services::ResetAll();
        GlobalMCubesShaders = -1;
        rendertest::GLWindow::TearDown();
    }

    // Draws the preview through the voxel tool's hook; the lit pixels.
    int DrawPreview(const char *Name) {
        m_Viewer.SetLookAtViewProjection({0, -40, 260}, {0, 0, 0}, 60, comms::cRect(0, 0, W, H), 1, 1000);
        cRender::SetWorldMatrix(comms::cMat4::Identity);
        // Triangles count as lit whichever way they face.
        cRender::SetCullMode(comms::cCullMode::None);
        cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
        EXPECT_TRUE(ShowSimpPreview());
        comms::cImage Shot;
        EXPECT_TRUE(cRender::ScreenShot(&Shot));
        comms::RegisterImageCodecs();
        const std::string Png = (std::filesystem::current_path() / Name).string();
        EXPECT_TRUE(comms::SaveImage(Png.c_str(), Shot)) << "kept to look at";
        const auto Pixels = Read();
        int Lit = 0;
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                // The low byte is one colour channel. Over the black clear colour, a value above
                // 20 means that the mesh was drawn there.
                Lit += (AtTop(Pixels, x, y) & 0xFF) > 20;
            }
        }
        return Lit;
    }
};

// Keys held in each frame of the scripted run, as virtual keys.
struct Frame {
    bool Enter, Shift, Escape;
};
// Enter, then Shift+Enter, then Escape, with a frame of no keys before each of the first two and
// before Escape.
const Frame Script[] = {{false, false, false}, {true, false, false}, {false, false, false},
                        {true, true, false},   {false, false, false}, {false, false, true}};
// Row of Script the key hook reads. It and Frames live at namespace scope because the hooks are
// lambdas without captures and cannot reach a test's locals.
int FrameNo = 0;
int Frames = 0;
} // namespace

TEST_F(SimpPreviewGL, PreviewAtTwoSliderPositions) {
    TriangulationContext tc;
    TorusTC(tc, 60, 30);
    // Each collapse takes two triangles from the closed torus, so 1500 steps lead from 3600
    // triangles down to 600.
    const History h = RecordHistory(tc, 1500);
    ASSERT_EQ(h.Steps.size(), 1500u);
    HalfEdgeMesh m;
    LoadHistory(m, tc, h);
    SimpMesh = &m;
    SiSl.ReductionPercent = 10;
    // Applies the slider value to SimpMesh, so it has to run before PreviewTris is read or the
    // preview drawn.
    ProcessSiSl(0);
    const int Fine = m.PreviewTris;
    const int LitFine = DrawPreview("SimpPreview.10.png");
    SiSl.ReductionPercent = 80;
    ProcessSiSl(0);
    EXPECT_LT(m.PreviewTris, Fine);
    const int LitCoarse = DrawPreview("SimpPreview.80.png");
    EXPECT_GT(LitFine, W * H / 10) << "the torus fills part of the view";
    EXPECT_GT(LitCoarse, LitFine / 2) << "the coarse torus still covers about the same ground";
    EXPECT_LT(LitCoarse, LitFine * 3 / 2);
    EXPECT_EQ(m.PreviewMesh->getNInd(), 3 * m.PreviewTris) << "the draw follows the slider";
}

TEST_F(SimpPreviewGL, InteractiveRunWritesTheReducedObj) {
    pelmtest::TempDir Dir;
    TriangulationContext tc;
    TorusTC(tc, 40, 20);
    comms::cMeshConatainer In;
    tc.ToRawMesh(&In);
    const std::string Path = Dir.File("ring.obj");
    ASSERT_TRUE(comms::cMeshIO::SaveMesh(In, Path.c_str()));

    FrameNo = Frames = 0;
    cTCInteractive_Services::Key = [](int VK) {
        // Past the end of the script the last row repeats, so Escape stays held and the loop
        // cannot run on forever.
        const Frame &f = Script[std::min(FrameNo, int(std::size(Script)) - 1)];
        return int((VK == 13 && f.Enter) || (VK == 16 && f.Shift) || (VK == 27 && f.Escape));
    };
    cTCInteractive_Services::RunFrames = [](bool (*Until)()) {
        // Until is asked before a frame is drawn, so rows 0 to 4 are drawn and Escape in row 5
        // ends the run at five frames. FrameNo advances last, which lets the question and the
        // drawing of one round see the same keys.
        while (!Until()) {
            cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
            GlobalTCRender();
            Frames++;
            FrameNo++;
        }
    };
    TriangulationContext Run;
    Run.CollapseInteractive(Path.c_str());
    EXPECT_EQ(Frames, 5) << "until Escape";
    EXPECT_EQ(GlobalTC, nullptr);
    EXPECT_EQ(GlobalHE, nullptr);
    // One collapse on Enter, then the marked edge and up to 99 more on Shift+Enter (a sampled
    // edge that fails the topology test is skipped).
    EXPECT_GE(Run.TriCount(), 1600 - 2 * 101);
    EXPECT_LE(Run.TriCount(), 1600 - 2 * 60);

    const std::string Out = Dir.File("ring_simp.obj");
    ASSERT_TRUE(std::filesystem::exists(Out));
    // An outside reader counts the faces, so the file is not judged by the code that wrote it.
    // Faces stays -1 if no such line is printed, and the comparison then fails.
    FILE *p = popen(("assimp info '" + Out + "' 2>/dev/null").c_str(), "r");
    ASSERT_NE(p, nullptr);
    long Faces = -1;
    char Line[512];
    while (std::fgets(Line, sizeof(Line), p) != nullptr) {
        std::sscanf(Line, "Faces: %ld", &Faces);
    }
    pclose(p);
    EXPECT_EQ(Faces, Run.TriCount());

    // A file that does not load changes nothing and runs no frame.
    Frames = 0;
    TriangulationContext None;
    None.CollapseInteractive(Dir.File("missing.obj").c_str());
    EXPECT_EQ(Frames, 0);
    EXPECT_EQ(None.TriCount(), 0);
}
