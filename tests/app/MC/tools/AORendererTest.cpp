// The offline renderer on a recording render backend with a fixed clock: which light every
// step draws with (seen from inside the voxel drawing), the step and tile counts, the files a
// render writes and their sizes and channels, stopping, the state given back afterwards, and
// the single-object form's differences. Written files are read back with ImageMagick and
// OpenImageIO, as other programs see them.
#include "tests/app/MC/VoxTreeScene.h"

#include "app/MC/render/AORenderer.h"
#include "app/MC/render/RenderParams.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/render/VoxFrameRender.h"
#include "app/MC/voxel/VoxShaderParams.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/ui/KeyState.h"
#include "app/options/AppOptions.h"
#include "app/shell/PenInput.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "tests/comms/render/RecordingStub.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using comms::cImage;
using comms::cMat4;
using comms::cVec3;
using comms::cVec4;
namespace fs = std::filesystem;

namespace {

// What the voxel drawing saw at one step.
struct Seen {
    cVec3 Light;
    cVec4 Color;
    float Shadow;
    int Backgrounds; // background draws before this step
};
// Kept outside the fixture because the hooks that fill them are plain function pointers and cannot
// capture it. SetUp clears them for each case.
std::vector<Seen> Steps;
std::vector<std::string> Texts;
int Backgrounds = 0;
// -1 switches this off, so Esc reads as up however many steps are drawn.
int EscAfter = -1; // Esc is held once this many steps were drawn

// Targets with sizes and formats; the read-back image is one colour of bytes R, G, B, A.
class AOStub : public RecordingStub {
public:
    // Ids only go up, so a test can note this value and later go through exactly the targets made
    // since.
    int Next = 10;
    std::map<int, comms::cFormat::Enum> Formats;
    // The ids handed out and not yet freed. Its size before and after a render shows whether the
    // render left targets behind.
    std::set<int> Live;
    int Made = 0, Freed = 0;
    std::string Vendor = "Recorder";
    // The colour of every pixel read back. A test may change it before the render.
    uint8_t Pixel[4] = {90, 60, 30, 255};
    // A case can set Vendor to steer the renderer's choice of accumulation format.
    const char *GetVendor() override { return Vendor.c_str(); }
    // Size and format are kept under the new id, because SaveRenderTarget and several cases look
    // them up later.
    int AddRenderTarget(int w, int h, comms::cFormat::Enum f, int, bool, int) override {
        const int id = Next++;
        TextureSizes[id] = {w, h};
        Formats[id] = f;
        Live.insert(id);
        Made++;
        return id;
    }
    int AddRenderDepth(int Of, comms::cFormat::Enum) override {
        const int id = Next++;
        // A depth buffer takes the size of the target it is made for.
        TextureSizes[id] = TextureSizes[Of];
        Live.insert(id);
        Made++;
        return id;
    }
    void FreeTexture(int id) override {
        Freed++;
        // Erasing an id that was not handed out changes nothing here, but the call has still been
        // counted.
        Live.erase(id);
    }
    bool SaveRenderTarget(int id, cImage *Image) override {
        const auto [w, h] = TextureSizes[id];
        if (!Image->Create(comms::cFormat::Rgba8, w, h, 1, 1)) {
            return false;
        }
        for (int i = 0; i < w * h; i++) {
            // The image has the target's size and one colour, so a written file shows its
            // dimensions, channels and conversion without anything being drawn.
            memcpy(Image->GetPixels(0) + 4 * i, Pixel, 4);
        }
        return true;
    }
};

// Returns what the command prints to stdout, so callers add 2>&1 when they want its errors too.
// Newlines and spaces at the end are cut off to let results be compared exactly. If the command
// cannot be started the text is empty.
std::string Shell(const std::string &Command) {
    std::string Out;
    if (FILE *p = popen(Command.c_str(), "r")) {
        char b[512];
        while (fgets(b, sizeof b, p) != nullptr) {
            Out += b;
        }
        pclose(p);
    }
    while (!Out.empty() && (Out.back() == '\n' || Out.back() == ' ')) {
        Out.pop_back();
    }
    return Out;
}

cVec3 Unit(cVec3 v) {
    // The approximate normalization is used on purpose: the cases compare light vectors with exact
    // equality, and a precise square root would differ in the last digits.
    VolumeObject::FastNormalize(v);
    return v;
}

// Each case runs a real render against the recorder. The voxel drawing hook notes the lighting in
// force, so Steps gets one entry for a drawn step and its length is the step count.
class AORender : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        comms::cLog::Init();
        comms::RegisterImageCodecs();
        comms::cRender::SetInstance(&Stub);
        ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
        View.SetLookAtViewProjection({0, 0, 300}, {0, 0, 0}, 60, comms::cRect(0, 0, 640, 480), 1, 1000);
        comms::cRender::SetViewer(&View);
        InitVP = {0, 0, 640, 480};
        VoxTreeBranch *b = RootVTree.Add("A", false, &cMat4::Identity);
        ASSERT_NE(b, nullptr);
        // Makes the new branch's volume the current one, on which the single-object case calls
        // RenderAO.
        AssignVO(b->Vob);
        Steps.clear();
        Texts.clear();
        Backgrounds = 0;
        EscAfter = -1;
        cVoxel_Services::RenderRawMesh = [] {
            // Copied at the moment of drawing, because the renderer changes these globals from
            // step to step and puts them back at the end.
            Steps.push_back({GlobalLightList[0], VolumeObject::LightColor, Global_Shadow_Value, Backgrounds});
        };
        cVoxel_Services::RenderBackground = [](const Rct &, int) { Backgrounds++; };
        // The time does not move, so a render sees no time pass between steps.
        cVoxel_Services::GetTimeMs = [] { return 600000.0f; };
        KeptText = IRS_Services::DrawMultilineText;
        IRS_Services::DrawMultilineText = [](int, int, const char *t, int, uint32_t, int &, int, uint8_t, bool) {
            Texts.push_back(t);
        };
        KeptActive = comms::cInput_Platform::IsWindowActive;
        KeptKey = comms::cInput_Platform::IsPlatformKeyDown;
        InitWinCodes();
        comms::cInput_Platform::IsWindowActive = [] { return true; };
        comms::cInput_Platform::IsPlatformKeyDown = [](int Code) {
            // Esc counts as held from the draw that brings Steps to EscAfter entries. The code is
            // translated from the program's own key number 0, so the test works with the
            // platform's key codes.
            return EscAfter >= 0 && int(Steps.size()) >= EscAfter && Code == comms::cInput::ToPlatformCode(0);
        };
        Kept.Light = GlobalLightList[0];
        Kept.Grid = AppOptions::ShowGrid, Kept.Axis = AppOptions::ShowAxis, Kept.Symmetry = ShowSymmtryPlane;
        // All three guides start switched on, so that a case can tell hiding and restoring them
        // from leaving them off.
        AppOptions::ShowGrid = AppOptions::ShowAxis = ShowSymmtryPlane = true;
        // Length 2 on purpose: the renderer keeps this length for its lights, which is why the
        // cases expect a unit direction times 2.
        GlobalLightList[0] = cVec3(0, 0, 2);
        Defaults();
        Out = Home.Path();
        RParam.SequenceName.Assign((Out + "/seq").c_str());
        // "rparam.xml", written by every render, stays in this case's folder.
        KeptWrite = comms::cIO::GetDefaultSourceWriteFolder();
        comms::cIO::SetDefaultSourceWriteFolder(Out.c_str());
    }
    void TearDown() override {
        // Esc is let go before Acquire, while the test's key hook is still in place, so no held
        // key is carried into the next test.
        EscAfter = -1;
        comms::cInput::Acquire();
        comms::cInput_Platform::IsWindowActive = KeptActive;
        comms::cInput_Platform::IsPlatformKeyDown = KeptKey;
        IRS_Services::DrawMultilineText = KeptText;
        comms::cIO::SetDefaultSourceWriteFolder(KeptWrite.ToCharPtr());
        // Textures go back while the stub is still the render instance. It is detached at the end,
        // before the fixture destroys it.
        AOR.FreeTextures();
        AOR.Reset(false);
        GlobalLightList[0] = Kept.Light;
        AppOptions::ShowGrid = Kept.Grid, AppOptions::ShowAxis = Kept.Axis, ShowSymmtryPlane = Kept.Symmetry;
        // RParam is global, so the values are set again after the case as well as before it.
        Defaults();
        VoxTreeScene::TearDown();
        DeleteTempTextures();
        VoxelSculptTool::ShadersState = 7;
        comms::s_RsPoly2D.Clear();
        comms::cRender::SetViewer(nullptr);
        comms::cRender::Free(false);
        comms::cRender::SetInstance(nullptr);
    }
    // The settings every case starts from: one image of a few steps, two lights.
    static void Defaults() {
        RParam.AO_Percent = 25;
        RParam.Lightness = 125;
        RParam.Use_AA = true;
        RParam._32bitRendering = false;
        RParam.RenderFramesSeq = true;
        RParam.NumFinalFrames = 1;
        RParam.MaxRenederSteps = 12;
        RParam.RenderSubSequence = false;
        RParam.StartSubFrame = 0;
        RParam.EndSubFrame = 0;
        RParam.UseCameraShortcuts = false;
        RParam.StoreAlphaChannel = false;
        RParam.SaveAsBMP = false;
        RParam.DontOverwriteFiles = false;
        RParam.HideGuides = true;
        RParam.WithoutShadow = false;
        RParam.SelectedLight = -1;
        RParam.RenderSize = 0;
        RParam.ViewSize = 1; // the custom size: the crop below
        RParam.ViewSizeX = 640;
        RParam.ViewSizeY = 480;
        RParam.DOF_Degree = 0.1f;
        RParam.RenderResult.Assign("");
        ResetRParamsLights();
        SetLight(0, 0xFFFF0000u, 1, 0.05f);
        // Light 0 is there after the reset. The second must be added before SetLight can index it.
        RParam.AddLight();
        // Three times the power of light 0, which makes light 1 the main light unless a case
        // changes the powers.
        SetLight(1, 0xFF00FF00u, 3, 0.05f);
    }
    static void SetLight(int i, uint32_t Color, float Power, float Scatter) {
        ExtraLight *l = RParam.Lights[i];
        l->Color = Color;
        l->Power = Power;
        l->Light_Scatter = Scatter;
        // Light 0 sits at 20 and light 1 at 50, so their directions differ and a step's light
        // tells them apart.
        l->xPos = 20.0f + 30.0f * float(i);
        l->yPos = 10.0f;
    }
    static cVec3 LightDir(int i) {
        float d[3];
        // Uses the program's own conversion from the stored position to a direction, so the
        // expected vectors carry the same rounding.
        ExtraLight::Direction(RParam.Lights[i]->xPos, RParam.Lights[i]->yPos, d);
        return {d[0], d[1], d[2]};
    }
    // Occlusion steps are drawn in plain white. Neither test light can be mistaken for one: full
    // red gives 255 / 128, about 1.99, in x and 0 in the other two.
    static bool IsOcclusion(const Seen &s) { return s.Color.x == 1.0f && s.Color.y == 1.0f && s.Color.z == 1.0f; }
    static cVec4 ColorOf(uint32_t c) {
        // Channels are divided by 128, not 255, so full intensity is nearly 2. The alpha byte is
        // ignored and w is 1.
        return {float((c >> 16) & 0xFF) / 128.0f, float((c >> 8) & 0xFF) / 128.0f, float(c & 0xFF) / 128.0f, 1.0f};
    }
    std::string File(const char *Name) const { return Out + "/" + Name; }
    static std::string Identify(const std::string &Path, const char *Format) {
        // Errors are dropped, so a file that is not there gives an empty text and fails the
        // comparison.
        return Shell("identify -format '" + std::string(Format) + "' '" + Path + "' 2>/dev/null");
    }

    AOStub Stub;
    comms::cViewer View;
    std::string Out;
    struct {
        cVec3 Light;
        bool Grid, Axis, Symmetry;
    } Kept;
    pelmtest::TempDir Home;
    comms::cStr KeptWrite;
    void (*KeptText)(int, int, const char *, int, uint32_t, int &, int, uint8_t, bool) = nullptr;
    bool (*KeptActive)() = nullptr;
    bool (*KeptKey)(int) = nullptr;
};

} // namespace

TEST_F(AORender, LightChoiceOfEveryStep) {
    struct Case {
        const char *What;
        float AO;
        float Powers[2];
    } Cases[] = {
        {"no occlusion: light steps only", 0, {1, 3}},
        {"all occlusion: every step after the first", 100, {1, 3}},
        {"all powers 0: every light step uses the first light", 0, {0, 0}},
    };
    // One scene under three settings. Steps is emptied each time, since the index into it is the
    // step number.
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        Steps.clear();
        RParam.AO_Percent = c.AO;
        RParam.Lights[0]->Power = c.Powers[0];
        RParam.Lights[1]->Power = c.Powers[1];
        AOR.RenderFrames(0, false, true);
        ASSERT_EQ(Steps.size(), 12u) << "MaxRenederSteps steps of one image";
        // The main light: the first of strictly greatest power, the first light when none has any.
        const int Main = c.Powers[1] > c.Powers[0] ? 1 : 0;
        // Powers of 1 and 3 choose light 1, and two zeros choose light 0. Equality is exact
        // because the first step gets no scatter, though both lights have some.
        EXPECT_EQ(Steps[0].Light, Unit(LightDir(Main)) * 2.0f) << "the first step is lit by the main light exactly";
        EXPECT_FALSE(IsOcclusion(Steps[0]));
        for (size_t i = 1; i < Steps.size(); i++) {
            // With AO_Percent 100 the later steps are occlusion steps: white, with the shadow
            // value at 0 and the light's length still 2 to within the fast normalization.
            if (c.AO == 100) {
                // r = 32768 (a light step) comes once in 65536 draws: not with this seed.
                EXPECT_TRUE(IsOcclusion(Steps[i])) << i;
                EXPECT_EQ(Steps[i].Shadow, 0.0f);
                EXPECT_NEAR(Steps[i].Light.Length(), 2.0f, 1e-2f);
            } else {
                EXPECT_FALSE(IsOcclusion(Steps[i])) << i;
                if (c.Powers[1] == 0) {
                    // Scatter still moves the direction here, so the colour is what identifies the
                    // light: red belongs to light 0.
                    EXPECT_EQ(Steps[i].Color, ColorOf(0xFFFF0000u)) << i;
                }
            }
        }
    }
}

TEST_F(AORender, TiledRenderWritesTwiceTheCropAndEveryTileDrawsTheSameSequence) {
    // The tiles' names are relative while the work folder is unset; their writes go to the write
    // folder, and the merge must find them there rather than beside the test.
    const comms::cStr KeptWork = cMain_WorkPath;
    for (const char *Work : {KeptWork.ToCharPtr(), static_cast<const char *>("")}) {
        SCOPED_TRACE(Work[0] != 0 ? "a work folder" : "no work folder");
        // A copy of its own, so that setting cMain_WorkPath does not go through a pointer into
        // another string.
        const comms::cStr Base = Work;
        cMain_WorkPath = Base;
        // Folders worked out from the previous work path must not be used again, so this follows
        // each change of the path.
        ForgetSafeUserFolders();
        Steps.clear();
        // A still image in tiles: its 220 steps a tile replace the 12 set in Defaults.
        RParam.RenderFramesSeq = false;
        RParam.RenderSize = 1;
        RParam.RenderResult.Assign(File("tiled.png").c_str());
        // The viewport is larger than the 640 x 480 crop, so a result of 1280 x 960 shows that the
        // output follows the crop and not the window.
        InitVP = {0, 0, 800, 600};
        View.m_State.Viewport = comms::cRect(0, 0, 800, 600);
        View.Update();
        AOR.FreeTextures();
        AOR.RenderFrames(0, false, true);
        ASSERT_EQ(Steps.size(), 4u * 220u) << "220 steps for each of the 2 x 2 tiles";
        EXPECT_EQ(Identify(File("tiled.png"), "%wx%h"), "1280x960");
        // The largest channel value of the image. A merge that found no tile files would leave it
        // black, with a maximum of 0.
        EXPECT_NE(Identify(File("tiled.png"), "%[fx:maxima]"), "0") << "the tiles are found again";
        for (int t = 1; t < 4; t++) {
            for (int s = 0; s < 220; s++) {
                // Entry t x 220 + s is step s of tile t, so step 5 of tile 2 is entry 445. The
                // tiles are interleaved pixel by pixel in the result, and different lights would
                // show as a pattern.
                ASSERT_EQ(Steps[size_t(t * 220 + s)].Light, Steps[size_t(s)].Light) << "tile " << t << " step " << s;
            }
        }
    }
    cMain_WorkPath = KeptWork;
    ForgetSafeUserFolders();
}

TEST_F(AORender, JpegResultHasNoAlphaAndTheFlagComesBack) {
    RParam.StoreAlphaChannel = true;
    RParam.MaxRenederSteps = 3;
    RParam.RenderResult.Assign(File("still.jpg").c_str());
    AOR.RenderFrames(0, false, true);
    // "srgb" stands for three colour channels. With alpha the name would be "srgba".
    EXPECT_EQ(Identify(File("still.jpg"), "%wx%h %[channels]"), "640x480 srgb");
    // The flag is off in the written file but must be back on for the user's next render.
    EXPECT_TRUE(RParam.StoreAlphaChannel);
}

TEST_F(AORender, SubSequenceWritesItsFramesAndNamesTheFirst) {
    RParam.NumFinalFrames = 360;
    RParam.RenderSubSequence = true;
    // The start is included and the end is not: 10 to 20 gives the files 000010.jpg to 000019.jpg.
    RParam.StartSubFrame = 10;
    RParam.EndSubFrame = 20;
    RParam.MaxRenederSteps = 2;
    AOR.RenderFrames(0, false, true);
    std::set<std::string> Files;
    for (const auto &e : fs::directory_iterator(Out + "/seq")) {
        Files.insert(e.path().filename().string());
    }
    std::set<std::string> Expected;
    for (int i = 10; i < 20; i++) {
        char b[32];
        snprintf(b, sizeof b, "%06d.jpg", i);
        Expected.insert(b);
    }
    // Comparing the whole set catches an extra file as well as an absent one.
    EXPECT_EQ(Files, Expected);
    // Ten frames of two steps.
    EXPECT_EQ(Steps.size(), 20u);
    ASSERT_FALSE(Texts.empty());
    // File names count from 0 and the caption from 1, so the first frame of the range, number 10,
    // is shown as 0011. The total is that of the whole sequence, 360, not of the range.
    EXPECT_EQ(Texts[0].rfind("Frame 0011/360 (", 0), 0u) << Texts[0];
}

TEST_F(AORender, StateComesBackAfterTheRender) {
    const comms::cViewer::State Camera = View.m_State;
    RParam.Lightness = 0.5f; // below 1: folded into the light's length during the render
    // The shadow value and light colour start out unlike what is expected below: the render leaves
    // fixed values, 0.25 and white, and does not bring back the earlier ones.
    Global_Shadow_Value = 0.9f;
    VolumeObject::LightColor = cVec4(3, 3, 3, 3);
    AOR.RenderFrames(0, false, true);
    ASSERT_FALSE(Steps.empty());
    EXPECT_NEAR(Steps[0].Light.Length(), 1.0f, 3e-3f) << "length 2 times the lightness";
    // Scaling the light by the lightness changes the setting only for the length of the render.
    EXPECT_EQ(RParam.Lightness, 0.5f);
    EXPECT_EQ(GlobalLightList[0], cVec3(0, 0, 2));
    EXPECT_EQ(Global_Shadow_Value, 0.25f);
    EXPECT_EQ(VolumeObject::LightColor, cVec4(1, 1, 1, 1));
    EXPECT_EQ(View.m_State.Pos, Camera.Pos);
    EXPECT_EQ(View.m_State.Orient.x, Camera.Orient.x);
    EXPECT_EQ(View.m_State.Orient.w, Camera.Orient.w);
    EXPECT_EQ(View.m_DX, 0.0f);
    EXPECT_TRUE(AppOptions::ShowGrid) << "the guides the render hid come back";
    EXPECT_TRUE(AppOptions::ShowAxis);
    EXPECT_TRUE(ShowSymmtryPlane);
    EXPECT_FALSE(InRender);
}

TEST_F(AORender, DeleteTempTexturesTwiceDeletesNothingTheSecondTime) {
    // The loop goes over addresses, so each global gets a real id from the stub and the frees can
    // be counted.
    for (int *ID : {&DepthTexureID, &DepthBufferID, &ShadowTextureID, &ShadowDepthID,
                    &VolumeObject::BackBufferTextureID, &VolumeObject::BackBufferDepthID}) {
        *ID = Stub.AddRenderTarget(4, 4, comms::cFormat::Rgba8, 0, false, 0);
    }
    // Freed keeps counting from the start of the case, so both checks are made against this value.
    const int Before = Stub.Freed;
    AORenderer::DeleteTempTextures();
    EXPECT_EQ(Stub.Freed - Before, 6);
    AORenderer::DeleteTempTextures();
    EXPECT_EQ(Stub.Freed - Before, 6);
    EXPECT_EQ(DepthTexureID, -1);
    EXPECT_EQ(VolumeObject::BackBufferDepthID, -1);
}

TEST_F(AORender, EscEndsTheTileAfterTheStepAndStillWrites) {
    struct Case {
        const char *What;
        int RenderSize;
        const char *Size;
    } Cases[] = {{"one image", 0, "640x480"}, {"tiled: still assembled", 1, "1280x960"}};
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        Steps.clear();
        // With a still image nothing else ends the render soon, so a stop that failed would show
        // as a test that does not finish.
        RParam.RenderFramesSeq = false; // a million steps: only Esc ends them
        RParam.RenderSize = c.RenderSize;
        const std::string Name = File(c.RenderSize ? "stopped-tiled.png" : "stopped.png");
        RParam.RenderResult.Assign(Name.c_str());
        EscAfter = 5;
        AOR.RenderFrames(0, false, true);
        EscAfter = -1;
        // Reads the keys again with Esc let go. Otherwise the next case would begin with it held.
        comms::cInput::Acquire();
        // Esc goes down with the fifth draw and one more step completes. The tiled case also has 6
        // in all, so the stop ends the remaining tiles and not just the current one.
        EXPECT_EQ(Steps.size(), 6u) << "the step in progress completes";
        // A stopped render still writes a file of the full size.
        EXPECT_EQ(Identify(Name, "%wx%h"), c.Size);
    }
}

TEST_F(AORender, StoppedTiledRenderLeavesMissingTilesBlack) {
    // Stale tiles of another render, each of its own colour.
    for (int k = 0; k < 4; k++) {
        cImage Tile;
        ASSERT_TRUE(Tile.Create(comms::cFormat::Rgba8, 640, 480, 1, 1));
        // The tiles' red values are 40, 90, 140 and 190. Tile 1 has the same red as the stub's
        // pixel, but green 200 matches neither 60 nor 0, so a stale tile shows in one channel or
        // the other.
        const uint8_t p[4] = {uint8_t(40 + 50 * k), 200, 10, 255};
        for (int i = 0; i < 640 * 480; i++) {
            memcpy(Tile.GetPixels(0) + 4 * i, p, 4);
        }
        char Name[64];
        snprintf(Name, sizeof Name, "Temp/tempimage%d.tga", k);
        // Saved under the names the render uses for its own tiles, where a merge that takes
        // whatever is there would pick them up.
        ASSERT_TRUE(comms::SaveImage(GetSafeFolder(Name), Tile));
    }
    RParam.RenderFramesSeq = false;
    RParam.RenderSize = 1;
    RParam.RenderResult.Assign(File("mixed.png").c_str());
    EscAfter = 1; // during the first tile
    AOR.RenderFrames(0, false, true);
    EscAfter = -1;
    comms::cInput::Acquire();
    cImage Big;
    ASSERT_TRUE(LoadRgbaImage(Big, File("mixed.png").c_str()));
    ASSERT_EQ(Big.Width, 1280);
    ASSERT_EQ(Big.Height, 960);
    // Brings the loaded pixels into R, G, B, A byte order, so that p[0] is red and p[1] green.
    ARGB2RGBA(Big);
    const uint8_t *px = Big.GetPixels(0);
    for (int y : {0, 1, 500, 959}) {
        // The points mix odd and even coordinates and include the borders. (1, 1) and (1279, 959)
        // must show the stub's colour, while (640, 500) and (0, 0) must be black.
        for (int x : {0, 1, 640, 1279}) {
            const uint8_t *p = px + (size_t(y) * 1280 + size_t(x)) * 4;
            // Tile 0 fills the odd columns of the odd rows.
            const bool Drawn = x % 2 == 1 && y % 2 == 1;
            EXPECT_EQ(p[0], Drawn ? 90 : 0) << x << "," << y;
            EXPECT_EQ(p[1], Drawn ? 60 : 0) << x << "," << y;
        }
    }
}

TEST_F(AORender, TgaWithAlphaIsUnpremultiplied) {
    RParam.StoreAlphaChannel = true;
    RParam.MaxRenederSteps = 2;
    RParam.RenderResult.Assign(File("alpha.tga").c_str());
    const uint8_t Premultiplied[4] = {100, 50, 200, 128};
    // Every pixel read back has this value, whose alpha is about one half.
    memcpy(Stub.Pixel, Premultiplied, 4);
    AOR.RenderFrames(0, false, true);
    // The option tells the reader to leave the colours as stored. Multiplying by alpha again would
    // hide the division under test.
    const std::string Stats =
        Shell("oiiotool --iconfig oiio:UnassociatedAlpha 1 --stats '" + File("alpha.tga") + "' 2>&1");
    // c x 255 / a, at most 255: 199, 99, 255 and alpha 128 (read as stored, not premultiplied).
    const size_t At = Stats.find("Stats Min:");
    ASSERT_NE(At, std::string::npos) << Stats;
    float v[4] = {};
    // Reading the minimum is enough, because all pixels of the image are the same.
    ASSERT_EQ(sscanf(Stats.c_str() + At, "Stats Min: %f %f %f %f", &v[0], &v[1], &v[2], &v[3]), 4) << Stats;
    const int Expected[4] = {199, 99, 255, 128};
    for (int c = 0; c < 4; c++) {
        // The quotients are cut down, not rounded: 50 x 255 / 128 = 99.6 is stored as 99. Red
        // above full scale, as 200 x 255 / 128 = 398 in blue, stops at 255.
        EXPECT_NEAR(v[c], float(Expected[c]), 0.6f) << c << "\n" << Stats;
    }
}

TEST_F(AORender, SixteenBitIntegerPathThroughTheVendorText) {
    struct Case {
        const char *Vendor;
        comms::cFormat::Enum Format;
        bool Int;
        int MaxSteps;
    } Cases[] = {
        {"ATI Technologies Inc.", comms::cFormat::Rgba16, true, 255},
        {"Mesa", comms::cFormat::Rgba16f, false, 320},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Vendor);
        Stub.Vendor = c.Vendor;
        // Targets left from the previous vendor are dropped, so that Init chooses the format
        // again.
        AOR.FreeTextures();
        AOR.Width = 64, AOR.Height = 64;
        AOR.Init();
        ASSERT_NE(AOR.AccumTarget, -1);
        EXPECT_EQ(Stub.Formats[AOR.AccumTarget], c.Format);
        EXPECT_EQ(UseIntBuffer, c.Int);
        // The step limit goes with the buffer: 255 steps for the 16-bit integer target, 320 for
        // the half float one.
        EXPECT_EQ(AOR.MaxSteps, c.MaxSteps);
        EXPECT_NE(AOR.StepDepth, -1);
    }
    AOR.FreeTextures();
    Stub.Vendor = "Recorder";
    // A global that the last vendor text decided, so it is put back for later cases.
    UseIntBuffer = false;
}

TEST_F(AORender, SingleObjectFormDiffers) {
    // Scatter 0 for both lights: only BaseScatter moves a light step off its light.
    RParam.Lights[0]->Light_Scatter = RParam.Lights[1]->Light_Scatter = 0;
    RParam.AO_Percent = 100;
    RParam.RenderSize = 1;
    RParam.RenderFramesSeq = false;
    // A depth pre-pass target of the view's size left by an earlier frame: the frames of the
    // render keep it, and the end deletes it with the other temporary textures.
    DepthTexureID = Stub.AddRenderTarget(4, 4, comms::cFormat::Rgba8, 0, false, 0);
    // The size that goes with the depth target is set by hand to the view's 640 x 480, so the
    // target counts as fitting although the stub made it 4 x 4.
    DTexX = 640, DTexY = 480;
    // Marks where the ids of this render begin. The depth target above has an earlier id and is
    // not counted among them.
    const int FirstNew = Stub.Next;
    const int FirstShader = Stub.ShaderIDs;
    // Includes the depth target made above, which is why one fewer is left alive after the render.
    const size_t LiveBefore = Stub.Live.size();
    Stub.Calls.clear();
    CurVObj->RenderAO(false);
    int ViewSized = 0;
    for (int id = FirstNew; id < Stub.Next; id++) {
        // The comparison adds 1 for a target of the view's size and 0 for another size.
        ViewSized += Stub.TextureSizes[id] == std::make_pair(640, 480);
    }
    EXPECT_EQ(ViewSized, 4) << "accumulation, two Rgba8 targets and a depth buffer";
    EXPECT_EQ(Stub.Live.size(), LiveBefore - 1) << "its targets deleted, and the temporary textures";
    EXPECT_EQ(DepthTexureID, -1);
    ASSERT_EQ(Steps.size(), 4u * 240u) << "240 steps for each tile";
    EXPECT_TRUE(IsOcclusion(Steps[0])) << "occlusion on the first step too";
    // An entry holds the background count from before its own draw. The first background therefore
    // comes between the draws of entries 5 and 6.
    EXPECT_EQ(Steps[5].Backgrounds, 0) << "no update before 5 steps";
    EXPECT_GT(Steps[6].Backgrounds, 0) << "the first update after 5 steps";
    // The stub numbers shaders in the order they are asked for.
    std::map<std::string, int> ShaderOf;
    int NextShader = FirstShader;
    for (const std::string &s : Stub.Calls) {
        if (s.rfind("GetShaderID ", 0) == 0 || s.rfind("AddShader ", 0) == 0) {
            const size_t a = s.find(' ') + 1;
            // The name runs from the first space to the second. Counting NextShader up in step
            // with the calls gives each name the number the stub returned for it.
            ShaderOf[s.substr(a, s.find(' ', a) - a)] = NextShader++;
        }
    }
    ASSERT_TRUE(ShaderOf.count("hud_smooth"));
    // -2 is a number no shader is given, so if "hud_smoothA" was not asked for, its count below
    // stays at 0.
    const int Smooth = ShaderOf["hud_smooth"], SmoothA = ShaderOf.count("hud_smoothA") ? ShaderOf["hud_smoothA"] : -2;
    int UsesSmooth = 0, UsesSmoothA = 0;
    for (const std::string &s : Stub.Calls) {
        UsesSmooth += s == "SetShader " + std::to_string(Smooth);
        UsesSmoothA += s == "SetShader " + std::to_string(SmoothA);
        // Recorded calls hold their arguments as text, so a division by zero on the way to the
        // backend would show up as "inf".
        EXPECT_EQ(s.find("inf"), std::string::npos) << s;
    }
    EXPECT_GT(UsesSmooth, 0);
    EXPECT_EQ(UsesSmoothA, 0);

    // Light steps: BaseScatter jitters every one, the first included.
    Steps.clear();
    RParam.AO_Percent = 0;
    RParam.RenderSize = 0;
    RParam.RenderFramesSeq = true;
    RParam.MaxRenederSteps = 1; // the display divisor would be 0
    Stub.Calls.clear();
    CurVObj->RenderAO(false);
    ASSERT_EQ(Steps.size(), 1u);
    // Both lights have scatter 0, so without BaseScatter this step would match one of the two
    // exactly. Checking both makes the result independent of which light was chosen.
    EXPECT_NE(Steps[0].Light, Unit(LightDir(0)) * 2.0f);
    EXPECT_NE(Steps[0].Light, Unit(LightDir(1)) * 2.0f);
    for (const std::string &s : Stub.Calls) {
        EXPECT_EQ(s.find("inf"), std::string::npos) << s;
    }
}
