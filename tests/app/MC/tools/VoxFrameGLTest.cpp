// The voxel frame on the OpenGL backend under SDL's offscreen driver, with the shipped voxel,
// depth and shadow shaders: a sphere's silhouette against its projected disc, the shadow a
// second sphere casts on it, F4 in the room's frame routine and the incremental frame's
// composite of the kept image and the incremental frame after a dab. The shots are kept as
// PNGs in the working folder.
#include "tests/app/MC/VoxTreeScene.h"

#include "app/MC/render/VoxFrameRender.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxShaderParams.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/tools/ScreenProjection.h"
#include "app/ui/KeyState.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/platform/cInput.h"
#include "comms/render/cRenderGL.h"
#include "comms/render/cViewer.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/comms/render/GLWindow.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec2;
using comms::cRender;
using comms::cVec3;

namespace {

constexpr int W = 1024, H = 768;
const comms::cColor Back(0.2f, 0.3f, 0.4f, 1.0f);
bool F4Held = false;

class VoxFrameGL : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        comms::cLog::Init();
        comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return (int)comms::cLog::DialogClosed; };
        (void)rendertest::DataDir();
        comms::RegisterImageCodecs(); // the voxel shaders' custom textures
        static const bool VideoUp = SDL_Init(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
        ASSERT_TRUE(VideoUp) << SDL_GetError();
        comms::cRenderGL::SetWindowAttributes();
        Window = SDL_CreateWindow("voxel frame", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        cRender::SetInstance(new comms::cRenderGL);
        ASSERT_TRUE(cRender::Init(Window, 0)) << comms::cLog::GetLog();
        View.SetLookAtViewProjection({0, 0, 160}, {0, 0, 0}, 60, comms::cRect(0, 0, W, H), 1, 1000);
        cRender::SetViewer(&View);
        SetupVPTM();
        InitVP = {0, 0, float(W), float(H)};
        VolumeObject::AllowBB = false;
        VolumeObject::Incremental = VolumeObject::WholeDirty = false;
        VoxelSculptTool::ShadersState = 7;
        GlobalLightList[0] = cVec3(1, 0, 0); // from the left, across the view
        KeptKey = comms::cInput_Platform::IsPlatformKeyDown;
        KeptActive = comms::cInput_Platform::IsWindowActive;
        InitWinCodes();
        comms::cInput_Platform::IsWindowActive = [] { return true; };
        comms::cInput_Platform::IsPlatformKeyDown = [](int Code) {
            return F4Held && comms::cInput::ToPlatformCode(GetCodeByVK(0x73)) == Code;
        };
    }
    void TearDown() override {
        F4Held = false;
        comms::cInput::Acquire();
        comms::cInput_Platform::IsPlatformKeyDown = KeptKey;
        comms::cInput_Platform::IsWindowActive = KeptActive;
        VoxTreeScene::TearDown();
        DeleteTempTextures();
        DTexX = DTexY = 0;
        ShdTransform = cMat4::Identity;
        prevr = -1;
        GlobalMCubesShaders = -1;
        VoxelSculptTool::ShadersState = 7;
        cRender::Free(true);
        cRender::s_Viewer = nullptr;
        if (Window != nullptr) {
            SDL_DestroyWindow(Window);
        }
    }
    // A layer with a ball of radius R at C, meshed, with the default voxel shader.
    VolumeObject *Ball(const char *Name, cVec3 C, float R) {
        VoxTreeBranch *b = RootVTree.Add(Name, false, &cMat4::Identity);
        EXPECT_NE(b, nullptr);
        VolumeObject &o = *b->Vob;
        const int Lo = int(std::floor(std::min({C.x, C.y, C.z}) - R - 6));
        const int Hi = int(std::ceil(std::max({C.x, C.y, C.z}) + R + 6));
        FillField(o, Lo, Hi, [&](int x, int y, int z) { return BallValue(x, y, z, C.x, C.y, C.z, R); });
        MeshAll(o);
        o.CreateWholeMesh();
        o.Shader.AssignShader("mcubes");
        EXPECT_NE(o.Shader.ShaderID, -1);
        return &o;
    }
    // One frame: the background, then the voxel scene; the pixels from the top-left corner.
    std::vector<unsigned char> Shot(const char *Name, bool Shadows) {
        cRender::SetViewer(&View);
        cRender::SetWorldMatrix(cMat4::Identity);
        cRender::Clear(true, true, Back, 1.0f);
        VoxelSculptTool::ActivateMCubes(Shadows, false);
        CurVObj->Render(false, false);
        return Keep(Name);
    }
    std::vector<unsigned char> Keep(const char *Name) {
        comms::cImage Image;
        EXPECT_TRUE(cRender::ScreenShot(&Image));
        const std::string Png = (std::filesystem::current_path() / (std::string("VoxFrameGL.") + Name + ".png")).string();
        EXPECT_TRUE(comms::SaveImage(Png.c_str(), Image)) << "kept to look at";
        std::vector<unsigned char> p(size_t(W) * H * 4);
        EXPECT_TRUE(cRender::ReadScreenPixels(W, H, p.data()));
        return p;
    }
    static uint32_t At(const std::vector<unsigned char> &p, int x, int y) {
        const unsigned char *c = &p[(size_t(H - 1 - y) * W + size_t(x)) * 4];
        return c[0] | (c[1] << 8) | (c[2] << 16);
    }
    static int Grey(uint32_t c) { return int((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) / 3; }
    // The window pixel (from the top-left) of a world point.
    cVec2 Pixel(const cVec3 &p) const {
        const cVec3 n = cVec3::TransformCoordinate(p, View.m_ViewProjection);
        return {(n.x * 0.5f + 0.5f) * W, (0.5f - n.y * 0.5f) * H};
    }
    SDL_Window *Window = nullptr;
    comms::cViewer View;
    bool (*KeptKey)(int) = nullptr;
    bool (*KeptActive)() = nullptr;
    uint32_t Background = 0;
};


} // namespace

TEST_F(VoxFrameGL, SphereCoversItsProjectedDisc) {
    VolumeObject *o = Ball("Sphere", {0, 0, 0}, 40);
    AssignVO(o);
    const auto p = Shot("Sphere", false);
    const uint32_t Bg = At(p, 2, 2);
    // The silhouette of a ball of radius 40 seen from 160 away: a circle of angular radius
    // asin(40 / 160), half the height spanning 30 degrees.
    const float R = std::tan(std::asin(40.0f / 160.0f)) / std::tan(3.14159265f / 6) * (H / 2.0f);
    int Covered = 0, Beyond = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const bool On = At(p, x, y) != Bg;
            Covered += On;
            const float d = std::hypot(x + 0.5f - W / 2.0f, y + 0.5f - H / 2.0f);
            if (d > R + 10) {
                Beyond += On;
            }
        }
    }
    const float Disc = 3.14159265f * R * R;
    EXPECT_NEAR(float(Covered), Disc, 0.02f * Disc);
    EXPECT_EQ(Beyond, 0) << "pixels 10 beyond the silhouette are the background";
}

TEST_F(VoxFrameGL, ASphereBetweenTheLightAndTheOtherCastsAShadow) {
    VolumeObject *Lit = Ball("Lit", {0, 0, 0}, 40);
    Ball("Caster", {-100, 15, 0}, 15); // above the axis: the shadow is not symmetric in y
    AssignVO(Lit);
    // Two points of the first ball facing the light (from -x), seen from the camera: the upper
    // one lies in the caster's shadow, its mirror image below does not.
    const cVec2 In = Pixel({-38, 10, 7.5f}), Out = Pixel({-38, -10, 7.5f});
    Shot("Shadow.Prime", true); // the first shadowed frame fits the map on the last box
    const auto On = Shot("Shadow.On", true);
    const auto Off = Shot("Shadow.Off", false);
    const int InOn = Grey(At(On, int(In.x), int(In.y))), InOff = Grey(At(Off, int(In.x), int(In.y)));
    const int OutOn = Grey(At(On, int(Out.x), int(Out.y))), OutOff = Grey(At(Off, int(Out.x), int(Out.y)));
    EXPECT_LT(InOn + 20, InOff) << "darkened by the caster at " << In.x << ", " << In.y;
    EXPECT_NEAR(OutOn, OutOff, 6) << "the mirror point is lit at " << Out.x << ", " << Out.y;
}

TEST_F(VoxFrameGL, F4LeavesTheViewToTheBackground) {
    VolumeObject *o = Ball("Sphere", {0, 0, 0}, 40);
    AssignVO(o);
    for (const bool Held : {false, true}) {
        F4Held = Held;
        comms::cInput::Acquire();
        cRender::SetViewer(&View);
        cRender::SetWorldMatrix(cMat4::Identity);
        cRender::Clear(true, true, Back, 1.0f);
        TestMCubes();
        const auto p = Keep(Held ? "F4.Held" : "F4.Up");
        EXPECT_EQ(At(p, W / 2, H / 2) == At(p, 2, 2), Held) << Held;
    }
}

TEST_F(VoxFrameGL, TheIncrementalCompositeShowsTheKeptPictureRows) {
    VolumeObject *o = Ball("Sphere", {0, 0, 0}, 40);
    AssignVO(o);
    // A kept image whose picture rows (the first 768 as GL counts them) are one colour and
    // whose spare rows above are another.
    VolumeObject::BackBufferTextureID =
        cRender::AddRenderTarget(W, 1024, comms::cFormat::Rgba8, GetNearestSID(), false, 1);
    ASSERT_NE(VolumeObject::BackBufferTextureID, -1);
    VolumeObject::BackBufferDepthID = cRender::AddRenderDepth(VolumeObject::BackBufferTextureID);
    const comms::cColor Picture(0.8f, 0.2f, 0.4f, 1.0f), Spare(0.1f, 0.9f, 0.1f, 1.0f);
    cRender::PushRenderTarget(&VolumeObject::BackBufferTextureID, 1, VolumeObject::BackBufferDepthID, nullptr, false);
    cRender::Clear(true, true, Picture, 1.0f);
    cRender::SetClipRect(comms::cRect(0, 0, float(W), float(1024 - H))); // from the top of the target
    cRender::Clear(true, false, Spare, 1.0f);
    cRender::SetClipRect(comms::cRect::Empty);
    cRender::PopRenderTarget();

    // Nothing dirty: no group is redrawn and the frame is the kept picture.
    VolumeObject::Incremental = true;
    VolumeObject::WholeDirty = false;
    VolumeObject::DirtRect = {10000, 10000, -20000, -20000};
    const auto p = Shot("Composite", false);
    VolumeObject::Incremental = false;
    int Other = 0;
    const uint32_t Rgb = 204 | 51 << 8 | 102 << 16; // Picture in bytes
    for (int y = 0; y < H; y += 3) {
        for (int x = 0; x < W; x += 3) {
            Other += At(p, x, y) != Rgb;
        }
    }
    EXPECT_EQ(Other, 0) << "top-left " << std::hex << At(p, 0, 0) << ", bottom-right " << At(p, W - 1, H - 1);
}

namespace {
float DabClock = 0;

// The incremental-drawing state and hooks of one test, put back however it ends.
struct IncrementalOn {
    float (*KeptTime)() = cVoxel_Services::GetTimeMs;
    bool (*KeptAllow)() = cVoxel_Services::AllowIncrementalRender;
    void (*KeptProjection)(cVec3 &) = cVoxel_Services::WorldToScreenSpace;
    IncrementalOn() {
        cVoxel_Services::WorldToScreenSpace = ::WorldToScreenSpace; // cell rectangles in window pixels
        cVoxel_Services::GetTimeMs = [] { return DabClock; };
        cVoxel_Services::AllowIncrementalRender = [] { return true; };
        VolumeObject::AllowBB = true;
    }
    ~IncrementalOn() {
        VolumeObject::AllowBB = false;
        VolumeObject::Incremental = VolumeObject::WholeDirty = false;
        cVoxel_Services::GetTimeMs = KeptTime;
        cVoxel_Services::AllowIncrementalRender = KeptAllow;
        cVoxel_Services::WorldToScreenSpace = KeptProjection;
    }
};
} // namespace

TEST_F(VoxFrameGL, AnIncrementalFrameAfterADabChangesNothingOutsideTheDirtyRectangle) {
    VolumeObject *o = Ball("Sphere", {0, 0, 0}, 40);
    AssignVO(o);
    IncrementalOn On;
    // One frame as the room draws it: the mesh update, then the frame into the kept image.
    Rct Dirt = {0, 0, 0, 0};
    auto Frame = [&](const char *Name) {
        DabClock += 1000; // a still camera: incremental once the view has rested
        cRender::SetViewer(&View);
        cRender::SetWorldMatrix(cMat4::Identity);
        cRender::Clear(true, true, Back, 1.0f);
        ::rsEnableZ(true);
        VoxelSculptTool::ActivateMCubes(false, false);
        o->UpdateMesh(false);
        Dirt = VolumeObject::DirtRect;
        o->Render(false, false);
        return Keep(Name);
    };
    for (int i = 0; i < 3; i++) {
        Frame("Dab.Settle");
    }
    const auto Before = Frame("Dab.Before");
    ASSERT_TRUE(VolumeObject::Incremental);
    ASSERT_FALSE(VolumeObject::WholeDirty);

    // The dab: a ball of radius 8 added on the front of the sphere, right of and below the
    // centre; the cells it touches and their neighbours are marked as a stroke marks them.
    const cVec3 D(12, -10, 37);
    VOCellCash Cash;
    for (int z = 25; z <= 49; z++) {
        for (int y = -22; y <= 2; y++) {
            for (int x = 0; x <= 24; x++) {
                const uint16_t v = std::max(BallValue(x, y, z, 0, 0, 0, 40), BallValue(x, y, z, D.x, D.y, D.z, 8));
                if (v != 0) {
                    o->SetPreciseValue(x, y, z, v, Cash);
                }
            }
        }
    }
    int Marked = 0;
    for (int z = 2; z <= 6; z++) {
        for (int y = -4; y <= 1; y++) {
            for (int x = -1; x <= 3; x++) {
                if (VolumeCell *c = o->GetCell(x, y, z, false, false, false); c != nullptr) {
                    c->Compact(false, false);
                    o->MarkDirtyCell(x, y, z, false);
                    Marked++;
                }
            }
        }
    }
    ASSERT_GT(Marked, 0);
    const auto After = Frame("Dab.After");
    ASSERT_TRUE(VolumeObject::Incremental) << "the dab is drawn incrementally";
    ASSERT_GT(Dirt.w, 0);
    ASSERT_LT(Dirt.w * Dirt.h, 0.25f * W * H) << "a rectangle around the dab, not the view";

    int Inside = 0, Outside = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            if (At(Before, x, y) == At(After, x, y)) {
                continue;
            }
            const bool In = x >= Dirt.x && x < Dirt.x + Dirt.w && y >= Dirt.y && y < Dirt.y + Dirt.h;
            (In ? Inside : Outside)++;
        }
    }
    EXPECT_GT(Inside, 200) << "the dab reached the mesh and the picture";
    EXPECT_EQ(Outside, 0) << "dirty rectangle " << Dirt.x << ", " << Dirt.y << ", " << Dirt.w << " x " << Dirt.h;
    const cVec2 p = Pixel(D + cVec3(0, 0, 8));
    EXPECT_NE(At(Before, int(p.x), int(p.y)), At(After, int(p.x), int(p.y))) << "the dab's top";

    // The same mesh redrawn whole into the kept image: the incremental frame left no part of
    // the dab undrawn (a clip of the rectangle's mirror image, rows counted from the other
    // edge, cut off its lower half).
    VolumeObject::WholeDirty = true;
    const auto Whole = Frame("Dab.Whole");
    int Undrawn = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            Undrawn += At(After, x, y) != At(Whole, x, y);
        }
    }
    EXPECT_EQ(Undrawn, 0);
}
