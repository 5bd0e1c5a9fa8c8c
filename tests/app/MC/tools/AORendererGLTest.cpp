// The offline renderer on the OpenGL backend under SDL's offscreen driver: a 2 x 2 tiled
// render of a voxel sphere holds against one render at twice the size with the same seed, as
// ImageMagick measures them.
#include "tests/app/MC/VoxTreeScene.h"

#include "app/MC/render/AORenderer.h"
#include "app/MC/render/RenderParams.h"
#include "app/MC/render/VoxFrameRender.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxShaderParams.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/tools/ScreenProjection.h"
#include "app/ui/KeyState.h"
#include "comms/core/cIO.h"
#include "comms/image/cImageCodecs.h"
#include "comms/platform/cInput.h"
#include "comms/render/cRenderGL.h"
#include "comms/render/cViewer.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/comms/render/GLWindow.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using comms::cMat4;
using comms::cRender;
using comms::cVec3;

namespace {

// The size of the window and of both finished images. In the tiled render a tile has half of each.
constexpr int W = 1024, H = 768;

// Sets up a real OpenGL context on a hidden window, and puts back by hand the global settings and
// hooks that a render reads.
class AORenderGL : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        comms::cLog::Init();
        // Answers a dialog at once as closed, so that a message cannot hold up a run nobody is
        // watching.
        comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return (int)comms::cLog::DialogClosed; };
        (void)rendertest::DataDir();
        comms::RegisterImageCodecs();
        // Static, so SDL's video part starts once in the process and later cases reuse the result.
        static const bool VideoUp = SDL_Init(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
        ASSERT_TRUE(VideoUp) << SDL_GetError();
        // SDL takes the context attributes when the window is created, so they must be set before
        // it.
        comms::cRenderGL::SetWindowAttributes();
        Window = SDL_CreateWindow("offline render", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        // Made with new, unlike the member stubs of the recording tests, and matched by Free(true)
        // in TearDown.
        cRender::SetInstance(new comms::cRenderGL);
        ASSERT_TRUE(cRender::Init(Window, 0)) << comms::cLog::GetLog();
        View.SetLookAtViewProjection({0, 0, 110}, {0, 0, 0}, 60, comms::cRect(0, 0, W, H), 1, 1000);
        cRender::SetViewer(&View);
        SetupVPTM();
        VolumeObject::AllowBB = false;
        VolumeObject::Incremental = VolumeObject::WholeDirty = false;
        VoxelSculptTool::ShadersState = 7;
        // The clock stands still, so nothing that depends on the time can differ between the two
        // renders.
        cVoxel_Services::GetTimeMs = [] { return 4321.0f; };
        GlobalLightList[0] = cVec3(0.6f, 0.5f, -0.6f);
        KeptActive = comms::cInput_Platform::IsWindowActive;
        KeptKey = comms::cInput_Platform::IsPlatformKeyDown;
        comms::cInput_Platform::IsWindowActive = [] { return true; };
        // No key reads as down, so a key held on the machine cannot stop a render early.
        comms::cInput_Platform::IsPlatformKeyDown = [](int) { return false; };
        // A sequence of one frame takes its step count from MaxRenederSteps, 24 here.
        RParam.RenderFramesSeq = true;
        RParam.NumFinalFrames = 1;
        RParam.MaxRenederSteps = 24;
        RParam.AO_Percent = 25;
        RParam.StoreAlphaChannel = false;
        RParam.ViewSize = 1;
        RParam.ViewSizeX = W;
        RParam.ViewSizeY = H;
        ResetRParamsLights();
        KeptWrite = comms::cIO::GetDefaultSourceWriteFolder();
        // Files written under relative names go to the case's temporary folder.
        comms::cIO::SetDefaultSourceWriteFolder(Home.Path().c_str());
    }
    // The textures are released while the renderer still exists, then the renderer, and the window
    // last, because the OpenGL context belongs to it.
    void TearDown() override {
        comms::cInput_Platform::IsPlatformKeyDown = KeptKey;
        comms::cInput_Platform::IsWindowActive = KeptActive;
        comms::cInput::Acquire();
        comms::cIO::SetDefaultSourceWriteFolder(KeptWrite.ToCharPtr());
        AOR.FreeTextures();
        RParam.RenderFramesSeq = false;
        RParam.RenderSize = 0;
        RParam.MaxRenederSteps = 100;
        RParam.RenderResult.Assign("");
        VoxTreeScene::TearDown();
        DeleteTempTextures();
        // These globals outlive the fixture, so they are set back for whichever test comes next.
        DTexX = DTexY = 0;
        ShdTransform = cMat4::Identity;
        prevr = -1;
        GlobalMCubesShaders = -1;
        VoxelSculptTool::ShadersState = 7;
        cRender::Free(true);
        cRender::s_Viewer = nullptr;
        // TearDown also runs when SetUp stopped at a failed assertion, perhaps before there was a
        // window.
        if (Window != nullptr) {
            SDL_DestroyWindow(Window);
        }
    }
    // One render into Name at a viewport of w x h with the tiling of RenderSize.
    std::string RenderInto(const char *Name, int w, int h, int RenderSize) {
        // RenderSize 1 means two tiles a side and 0 a single one. 512 x 2 and 1024 x 1 give the
        // same width, so both calls end in 1024 x 768 images that can be compared pixel by pixel.
        InitVP = {0, 0, float(w), float(h)};
        RParam.RenderSize = RenderSize;
        RParam.ViewSizeX = w * (RenderSize + 1);
        RParam.ViewSizeY = h * (RenderSize + 1);
        const std::string Path = Home.File(Name);
        RParam.RenderResult.Assign(Path.c_str());
        // The previous call rendered at another viewport size, so its targets are dropped first.
        AOR.FreeTextures();
        AOR.RenderFrames(0, false, true);
        return Path;
    }
    pelmtest::TempDir Home;
    comms::cStr KeptWrite;
    SDL_Window *Window = nullptr;
    comms::cViewer View;
    bool (*KeptKey)(int) = nullptr;
    bool (*KeptActive)() = nullptr;
};

} // namespace

TEST_F(AORenderGL, TiledRenderMatchesOneRenderAtTwiceTheSize) {
    VoxTreeBranch *b = RootVTree.Add("Sphere", false, &cMat4::Identity);
    ASSERT_NE(b, nullptr);
    VolumeObject &o = *b->Vob;
    // The ball has radius 30 and the field is filled from -36 to 36, so the surface closes inside
    // the filled range with room to spare.
    FillField(o, -36, 36, [](int x, int y, int z) { return BallValue(x, y, z, 0, 0, 0, 30); });
    MeshAll(o);
    o.CreateWholeMesh();
    o.Shader.AssignShader("mcubes");
    // Without its shader both images could be equally empty and still match.
    ASSERT_NE(o.Shader.ShaderID, -1);
    AssignVO(&o);
    const std::string Tiled = RenderInto("tiled.png", W / 2, H / 2, 1);
    const std::string Whole = RenderInto("whole.png", W, H, 0);
    // Kept in the working folder to look at.
    std::error_code e;
    for (const char *Name : {"tiled.png", "whole.png"}) {
        const auto Kept = std::filesystem::current_path() / (std::string("AORenderGL.") + Name);
        // The error code is not looked at: a failed copy does not fail the test.
        std::filesystem::copy_file(Home.File(Name), Kept, std::filesystem::copy_options::overwrite_existing, e);
    }
    std::string Out;
    // ImageMagick's compare prints the measure to stderr, hence 2>&1, and "null:" throws the
    // difference picture away.
    if (FILE *p = popen(("compare -metric PSNR '" + Tiled + "' '" + Whole + "' null: 2>&1").c_str(), "r")) {
        char Line[256];
        while (fgets(Line, sizeof Line, p) != nullptr) {
            Out += Line;
        }
        pclose(p);
    }
    // "inf" for identical images.
    const double Psnr = Out.rfind("inf", 0) == 0 ? 1000.0 : atof(Out.c_str());
    // For 8-bit channels 30 dB is a root mean square error of about 255 / 31.6 = 8 levels, which
    // leaves room for small differences between the two ways of sampling.
    EXPECT_GE(Psnr, 30.0) << Out;
}
