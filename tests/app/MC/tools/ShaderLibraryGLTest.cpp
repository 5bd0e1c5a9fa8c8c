// The shader library on the OpenGL backend under SDL's offscreen driver: when a preview is
// rendered again (file times set explicitly), what an entry holds, the preview images, the
// globals a preview leaves as it found them, the shaders panel's grid and lines, and the
// shader commands on the files of the library and of the default shader.
#include "tests/app/MC/VoxTreeScene.h"

#include "app/MC/render/ShaderLibrary.h"
#include "app/MC/tools/ShadersPanel.h"
#include "app/MC/render/VoxFrameRender.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxShaderParams.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RgbaImage.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRenderGL.h"
#include "comms/render/cViewer.h"
#include "tests/comms/render/GLWindow.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using comms::cRender;
using comms::cVec3;
using comms::cVec4;

namespace {

// Size of the hidden window, which is also the viewer's rectangle in SetUp and the area read back
// by the outline test. The pixel arithmetic there depends on both staying in step with the window.
constexpr int W = 256, H = 256;

std::vector<int> Answers; // the modal boxes' answers, first first; Cancel (2) once used up
// Index of the next modal box into both Answers and Typed. A test that scripts a second sequence
// sets it back to 0, or the new lists would be read from where the old ones stopped.
int Boxes = 0;
std::vector<std::string> Typed; // names typed into each box shown; "=" types nothing

std::string Data() { return rendertest::DataDir(); }
std::string Lib(const std::string &Folder) { return Data() + "/Shaders/Custom/" + Folder; }
// The key a shader is listed under: relative to the Shaders folder and without an extension, so
// "T203Up" gives "Custom/T203Up/mcubes", whereas Lib gives the folder on disk.
std::string Name(const std::string &Folder) { return "Custom/" + Folder + "/mcubes"; }

// The default shader's files directly under Shaders. SetUp saves this set and TearDown puts it
// back, so a further file that a command writes there has to be added here or the change outlives
// the test.
const char *const DefaultFiles[] = {"mcubes.hlsl", "mcubes.glsl", "Variables.xml", "CustomSampler1.dds",
                                    "CustomSampler2.dds", "CustomSampler3.dds", "CustomSampler4.dds",
                                    "CustomSampler5.dds", "CustomSampler6.dds", "CustomSampler7.dds",
                                    "CustomSampler8.dds"};

// The standard output of a shell command.
std::string Command(const std::string &Line) {
    // Stays empty when the command can't be started. The exit status is dropped, so a caller has
    // to judge success by the text.
    std::string Out;
    if (FILE *f = popen(Line.c_str(), "r")) {
        char Buffer[256];
        // fgets hands over at most 255 characters at a time; longer lines arrive in pieces and are
        // joined again by the append.
        while (fgets(Buffer, sizeof Buffer, f) != nullptr) {
            Out += Buffer;
        }
        pclose(f);
    }
    return Out;
}

// File times a day back, in whole seconds from one base.
fs::file_time_type Stamp(int Seconds) {
    // Static, so that Stamp(10) gives the same value at each call and can be compared for
    // equality. Whole seconds survive file systems that store coarse times, and the day's distance
    // keeps a file written during the test from matching a stamp.
    static const fs::file_time_type Base =
        std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(24));
    return Base + std::chrono::seconds(Seconds);
}

// Gives each test a live GL renderer, the real data folder and scripted answers to modal boxes,
// then undoes the changes. Tests build their library folders with MakeShader under names starting
// with T203, because TearDown removes folders by that prefix. GenerateShaderPreview and the shader
// commands then work on these folders, and file times, ShPrevList and the globals show what they
// did.
class ShaderLibraryGL : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        comms::cLog::Init();
        // Log dialogs are answered at once, so a logged error can't leave the run waiting for a
        // user.
        comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return (int)comms::cLog::DialogClosed; };
        (void)Data();
        // The library is read and written in the data folder itself.
        KeptWrite = comms::cIO::GetDefaultSourceWriteFolder();
        comms::cIO::SetDefaultSourceWriteFolder("");
        comms::RegisterImageCodecs();
        // Static, so SDL video and the GL library are brought up once per process and later tests
        // reuse the result; TearDown accordingly destroys the window but leaves SDL running.
        static const bool VideoUp = SDL_Init(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
        ASSERT_TRUE(VideoUp) << SDL_GetError();
        // SDL reads the GL attributes when the window is created, so they have to be set before
        // SDL_CreateWindow.
        comms::cRenderGL::SetWindowAttributes();
        Window = SDL_CreateWindow("shader library", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        cRender::SetInstance(new comms::cRenderGL);
        ASSERT_TRUE(cRender::Init(Window, 0)) << comms::cLog::GetLog();
        View.SetLookAtViewProjection({0, 0, 160}, {0, 0, 0}, 60, comms::cRect(0, 0, W, H), 1, 1000);
        cRender::SetViewer(&View);
        SetupVPTM();
        VoxelSculptTool::ShadersState = 7;
        // An empty string stands for a file that was not there. TearDown relies on this to choose
        // between removing the path and writing the contents back.
        for (const char *f : DefaultFiles) {
            Kept[f] = pelmtest::ReadFile(Data() + "/Shaders/" + f);
        }
        // The text MakeShader writes unless it is given another program. Without it the previews
        // could not render, so the test stops here.
        Program = pelmtest::ReadFile(Lib("Default") + "/mcubes.glsl");
        ASSERT_FALSE(Program.empty());
        Answers.clear();
        Typed.clear();
        Boxes = 0;
        // Answers the n-th box with Typed[n] and Answers[n]. With Typed {"T203Old", "="} and
        // Answers {1, 2}, box 0 gets the name and 1, box 1 gets no name and 2, and box 2 is past
        // both lists and gets 2. That fallback ends a command that keeps showing its dialog.
        MessageBoxHooks::OnModalFrame = [](BaseWidget *) {
            const int n = Boxes++;
            // "=" holds the place of a box that asks for no name, which keeps the two lists
            // aligned. An empty string is different: it is really typed, as a name to be refused.
            if (n < int(Typed.size()) && Typed[n] != "=") {
                SP.NewShaderName.Assign(Typed[n].c_str());
            }
            *MessageBoxHooks::Result() = n < int(Answers.size()) ? Answers[n] : 2;
        };
    }
    // Entries, the preview mesh and the textures go while the renderer still exists; cRender::Free
    // and then the window come last.
    void TearDown() override {
        comms::cIO::SetDefaultSourceWriteFolder(KeptWrite.ToCharPtr());
        MessageBoxHooks::OnModalFrame = nullptr;
        VoxelSculptTool::ShadersMenu = nullptr;
        ShPrevList.reset_class(&ShPrevList);
        delete MCVSphere;
        MCVSphere = nullptr;
        // Back to -1 so that the next test, which has a new renderer, doesn't pick up handles from
        // this one.
        ShaderPreviewRT = ShaderPreviewDB = ShaderPreviewDP = -1;
        for (const char *f : DefaultFiles) {
            const std::string Path = Data() + "/Shaders/" + f;
            if (Kept[f].empty()) {
                fs::remove(Path);
            } else {
                pelmtest::WriteFile(Path, Kept[f]);
            }
        }
        // With an error code the iterator becomes the end iterator when the folder can't be
        // opened, where the other overload would throw out of TearDown.
        std::error_code e;
        for (const auto &d : fs::directory_iterator(Data() + "/Shaders/Custom", e)) {
            // rfind from position 0 can match only at the start, so this is a prefix test: T203Old
            // is removed, Default stays.
            if (d.path().filename().string().rfind("T203", 0) == 0) {
                fs::remove_all(d.path(), e);
            }
        }
        for (int k = 0; k < 8; k++) {
            UserSamplerTes[k] = -1;
        }
        VoxTreeScene::TearDown();
        DeleteTempTextures();
        VoxelSculptTool::ShadersState = 7;
        cRender::Free(true);
        // The viewer points at View, a member of the fixture, and would dangle once the fixture is
        // destroyed.
        cRender::s_Viewer = nullptr;
        if (Window != nullptr) {
            SDL_DestroyWindow(Window);
        }
    }
    // A library folder with the default program (or Glsl), its variables file and one texture.
    void MakeShader(const std::string &Folder, const std::string *Glsl = nullptr) {
        // The ASSERTs below leave just this helper. The calling test goes on and has to notice a
        // half-made folder by its own checks.
        fs::create_directories(Lib(Folder));
        ASSERT_TRUE(pelmtest::WriteFile(Lib(Folder) + "/mcubes.glsl", Glsl != nullptr ? *Glsl : Program));
        // The HLSL file carries the folder's name, so a test can tell from a copy which folder it
        // was taken from.
        ASSERT_TRUE(pelmtest::WriteFile(Lib(Folder) + "/mcubes.hlsl", "// " + Folder + "\n"));
        ASSERT_TRUE(pelmtest::WriteFile(Lib(Folder) + "/Variables.xml",
                                        pelmtest::ReadFile(Lib("Default") + "/Variables.xml")));
        // copy_file fails on an existing target by default; overwriting lets a folder be made
        // again under the same name.
        fs::copy_file(Data() + "/Shaders/CustomSampler2.dds", Lib(Folder) + "/CustomSampler2.dds",
                      fs::copy_options::overwrite_existing);
    }
    // Adds a branch to the root of the tree and returns its volume, or null with a recorded
    // failure. Tests don't delete the volume.
    VolumeObject *Layer(const char *LayerName) {
        VoxTreeBranch *b = RootVTree.Add(LayerName, false, &comms::cMat4::Identity);
        EXPECT_NE(b, nullptr);
        return b != nullptr ? b->Vob : nullptr;
    }
    // The small preview's file time is the tests' evidence of rendering: a rewritten file no
    // longer has the stamp it was given.
    static std::string Small(const std::string &Folder) { return Lib(Folder) + "/mcubes_64.tga"; }

    SDL_Window *Window = nullptr;
    comms::cViewer View;
    std::map<std::string, std::string> Kept;
    comms::cStr KeptWrite;
    std::string Program;
};

// Which later change makes the catalogue render a preview again when it next takes the shader in.
TEST_F(ShaderLibraryGL, OnlyANewerProgramRendersThePreviewAgain) {
    // A null Touched is the control row, in which the preview is newer than the three stamped
    // inputs.
    const struct {
        const char *Touched;
        bool Rendered;
    } Rows[] = {
        {"mcubes.glsl", true},
        {"Variables.xml", false},   // parameters show after an explicit refresh
        {"CustomSampler2.dds", false},
        {nullptr, false},
    };
    for (const auto &r : Rows) {
        const std::string Folder = "T203Up";
        MakeShader(Folder);
        ASSERT_NE(GenerateShaderPreview(Name(Folder).c_str(), false), nullptr) << comms::cLog::GetLog();
        // The inputs are put at 0, the preview at 10 and the touched file at 20. For Variables.xml
        // this makes a file newer than the preview (20 against 10) that still must not cause a
        // render, so the program's time alone decides.
        for (const char *f : {"mcubes.glsl", "Variables.xml", "CustomSampler2.dds"}) {
            fs::last_write_time(Lib(Folder) + "/" + f, Stamp(0));
        }
        fs::last_write_time(Small(Folder), Stamp(10));
        if (r.Touched != nullptr) {
            fs::last_write_time(Lib(Folder) + "/" + r.Touched, Stamp(20));
        }
        ReGenerateShadersPreviews();
        const int i = FindShaderPreview(Name(Folder).c_str());
        ASSERT_NE(i, -1);
        // Rendering writes the file at the present time, a day after the stamps, so a time other
        // than Stamp(10) means it was rendered.
        EXPECT_EQ(fs::last_write_time(Small(Folder)) != Stamp(10), r.Rendered) << (r.Touched ? r.Touched : "none");
        // Holds for the rows without a render too: the existing image still has to be loaded.
        EXPECT_NE(ShPrevList[i]->PreviewTexture, -1);
        // The next row uses the same folder name, so both the entry and the folder must go or it
        // would find this row's leftovers.
        ShPrevList.reset_class(&ShPrevList);
        fs::remove_all(Lib(Folder));
    }
}

// The program is stamped 30 and the preview 0, a state that calls for a render when a shader is
// taken in anew. Since the entry is already listed, the second call must leave the file's time,
// the count and the entry's address alone.
TEST_F(ShaderLibraryGL, LaterActivationsKeepTheEntriesWithoutLookingAtFiles) {
    MakeShader("T203Keep");
    GenerateShadersPreviews();
    const int i = FindShaderPreview(Name("T203Keep").c_str());
    ASSERT_NE(i, -1);
    ShaderPreviewStrct *e = ShPrevList[i];
    const int Count = ShPrevList.Count();
    fs::last_write_time(Small("T203Keep"), Stamp(0));
    fs::last_write_time(Lib("T203Keep") + "/mcubes.glsl", Stamp(30));
    GenerateShadersPreviews();
    EXPECT_EQ(ShPrevList.Count(), Count);
    EXPECT_EQ(ShPrevList[i], e);
    EXPECT_EQ(fs::last_write_time(Small("T203Keep")), Stamp(0));
}

// The second spelling has to find the first entry rather than add another, and the entry keeps the
// spelling it was created with.
TEST_F(ShaderLibraryGL, NamesAreMatchedIgnoringCase) {
    ShaderPreviewStrct *e = GenerateShaderPreview("Custom/Default/mcubes", false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(GenerateShaderPreview("custom/default/mcubes", false), e);
    EXPECT_STREQ(e->ShaderName.cpchar(), "Custom/Default/mcubes");
}

// The preview at 10 is newer than the program at 0, so nothing but the true argument can cause the
// render. The same entry must come back, which keeps pointers to it valid.
TEST_F(ShaderLibraryGL, RegenerateRendersAndReloadsAnUpToDatePreview) {
    MakeShader("T203Re");
    ShaderPreviewStrct *e = GenerateShaderPreview(Name("T203Re").c_str(), false);
    ASSERT_NE(e, nullptr);
    fs::last_write_time(Lib("T203Re") + "/mcubes.glsl", Stamp(0));
    fs::last_write_time(Small("T203Re"), Stamp(10));
    EXPECT_EQ(GenerateShaderPreview(Name("T203Re").c_str(), true), e);
    EXPECT_NE(fs::last_write_time(Small("T203Re")), Stamp(10));
    EXPECT_NE(e->PreviewTexture, -1);
}

// The first call leaves a good preview on disk before the program is spoiled. With the preview at
// 10 and the program at 0 no render is needed, so the folder is listed. At -10 the preview is
// older, a render is tried, the program fails to compile and no entry is made.
TEST_F(ShaderLibraryGL, ANewerSmallPreviewListsAFolderWhoseProgramNoLongerCompiles) {
    MakeShader("T203Broken");
    ASSERT_NE(GenerateShaderPreview(Name("T203Broken").c_str(), false), nullptr);
    // An entry still in the list would be kept without a look at the files, and the broken program
    // would go unnoticed.
    ShPrevList.reset_class(&ShPrevList);
    ASSERT_TRUE(pelmtest::WriteFile(Lib("T203Broken") + "/mcubes.glsl", "this is not a program"));
    fs::last_write_time(Lib("T203Broken") + "/mcubes.glsl", Stamp(0));
    fs::last_write_time(Small("T203Broken"), Stamp(10));
    GenerateShadersPreviews();
    EXPECT_NE(FindShaderPreview(Name("T203Broken").c_str()), -1);
    // Without the newer preview it is left out.
    ShPrevList.reset_class(&ShPrevList);
    fs::last_write_time(Small("T203Broken"), Stamp(-10));
    GenerateShadersPreviews();
    EXPECT_EQ(FindShaderPreview(Name("T203Broken").c_str()), -1);
}

TEST_F(ShaderLibraryGL, AFolderWithoutAProgramGetsNoEntry) {
    MakeShader("T203NoProgram");
    fs::remove(Lib("T203NoProgram") + "/mcubes.glsl");
    GenerateShadersPreviews();
    EXPECT_EQ(FindShaderPreview(Name("T203NoProgram").c_str()), -1);
    // Finding the default shader shows that the scan did run and that one unusable folder doesn't
    // stop it.
    EXPECT_NE(FindShaderPreview("Custom/Default/mcubes"), -1);
}

TEST_F(ShaderLibraryGL, AMissingPreviewObjectAnswersNullForPreviewsThatNeedRendering) {
    const std::string Obj = Data() + "/ToolsPresets/PreviewObject.obj", Aside = Obj + ".aside";
    // The object belongs to the shared data folder and has to be renamed back. The checks up to
    // that point are therefore EXPECTs, since a failing ASSERT would leave the test with the file
    // still aside.
    fs::rename(Obj, Aside);
    MakeShader("T203NoObject");
    EXPECT_EQ(GenerateShaderPreview(Name("T203NoObject").c_str(), false), nullptr);
    // A failed load must leave the mesh null, so that the later call tries again and succeeds once
    // the file is back.
    EXPECT_EQ(MCVSphere, nullptr);
    fs::rename(Aside, Obj);
    EXPECT_NE(GenerateShaderPreview(Name("T203NoObject").c_str(), false), nullptr);
    EXPECT_NE(MCVSphere, nullptr);
}

// The globals get distinctive values, such as a 200 x 100 InitVP that fits neither the 256 nor the
// 64 preview, so a value left over from rendering shows up. Floats are compared exactly because
// they should be put back, not computed again.
TEST_F(ShaderLibraryGL, APreviewLeavesTheGlobalsAsItFoundThem) {
    MakeShader("T203State");
    InitVP = Rct{0, 0, 200, 100};
    IRS->SetViewPort(Rct{3, 4, 150, 90});
    GlobalLightList[0] = cVec3(0.1f, 0.2f, 0.3f);
    GeneralPen::Color = cVec4(0.9f, 0.1f, 0.2f, 0.5f);
    // TearDown doesn't restore the ambient light, so the test keeps the earlier value and puts it
    // back itself.
    const float KeptAmbient = AppOptions::LightAmbient;
    AppOptions::LightAmbient = 0.45f;
    VoxelSculptTool::ShadersState = 3;
    DepthTexureID = 77;
    ASSERT_NE(GenerateShaderPreview(Name("T203State").c_str(), false), nullptr);
    EXPECT_EQ(InitVP.x, 0);
    EXPECT_EQ(InitVP.w, 200);
    EXPECT_EQ(InitVP.h, 100);
    const Rct VP = IRS->GetViewPort();
    EXPECT_EQ(VP.x, 3);
    EXPECT_EQ(VP.y, 4);
    EXPECT_EQ(VP.w, 150);
    EXPECT_EQ(VP.h, 90);
    EXPECT_EQ(GlobalLightList[0].x, 0.1f);
    EXPECT_EQ(GlobalLightList[0].z, 0.3f);
    EXPECT_EQ(GeneralPen::Color.x, 0.9f);
    EXPECT_EQ(GeneralPen::Color.w, 0.5f);
    EXPECT_EQ(AppOptions::LightAmbient, 0.45f);
    AppOptions::LightAmbient = KeptAmbient;
    EXPECT_EQ(VoxelSculptTool::ShadersState, 3);
    EXPECT_EQ(DepthTexureID, 77);
    EXPECT_EQ(cRender::s_Viewer, &View);
    // 77 names no texture made here, so it is cleared before later code could use it.
    DepthTexureID = -1;
}

// The sides, the 32-bit pixels, transparent corners and an opaque centre, rows in the same
// order in both files; an up-to-date preview keeps its time.
TEST_F(ShaderLibraryGL, ThePreviewFiles) {
    MakeShader("T203Files");
    ASSERT_NE(GenerateShaderPreview(Name("T203Files").c_str(), false), nullptr);
    // One brightness balance per file, large preview first; their signs are compared after the
    // loop.
    double Tilt[2] = {0, 0};
    int k = 0;
    for (const auto &[Suffix, Side] : {std::pair{"_256.tga", 256}, {"_64.tga", 64}}) {
        const std::string Path = Lib("T203Files") + "/mcubes" + Suffix;
        const std::string Bytes = pelmtest::ReadFile(Path);
        // A TGA header is 18 bytes long and its byte 16 holds the bits per pixel, so the size is
        // checked before that byte is read.
        ASSERT_GT(Bytes.size(), 18u) << Path;
        EXPECT_EQ(uint8_t(Bytes[16]), 32) << "bits a pixel of " << Suffix;
        // An independent reader's view of the file, where one is installed.
        if (std::system("command -v oiiotool >/dev/null 2>&1") == 0) {
            const std::string Info = Command("oiiotool --info '" + Path + "'");
            int w = 0, h = 0, Channels = 0;
            char Type[16] = {};
            // The last " : " separates the path from the description, whatever the path contains.
            // Skipping its 3 characters leaves text such as "256 x 256, 4 channel, uint8 ...",
            // from which sscanf must fill four fields.
            const size_t Colon = Info.rfind(" : ");
            ASSERT_NE(Colon, std::string::npos) << Info;
            EXPECT_EQ(std::sscanf(Info.c_str() + Colon + 3, "%d x %d, %d channel, %15s", &w, &h, &Channels, Type), 4)
                << Info;
            EXPECT_EQ(std::vector<int>({w, h, Channels}), std::vector<int>({Side, Side, 4})) << Info;
            EXPECT_STREQ(Type, "uint8") << Info;
        }
        comms::cImage Image;
        ASSERT_TRUE(LoadRgbaImage(Image, Path.c_str()));
        ASSERT_EQ(Image.Width, Side);
        ASSERT_EQ(Image.Height, Side);
        {
            comms::cImage Shot(Image);
            ARGB2RGBA(Shot);
            EXPECT_TRUE(comms::SaveImage(("ShaderLibraryGL.Preview" + std::to_string(Side) + ".png").c_str(), Shot))
                << "kept to look at";
        }
        // Alpha is the top byte of each 32-bit pixel, hence the shifts by 24 below.
        const auto *p = reinterpret_cast<const uint32_t *>(Image.Pixels);
        // Row-major indices of the four corners; for a side of 64 they are 0, 63, 4032 and 4095.
        // The centre below is 32 * 64 + 32 = 2080.
        for (int c : {0, Side - 1, Side * (Side - 1), Side * Side - 1}) {
            EXPECT_EQ(p[c] >> 24, 0u) << Suffix << " corner " << c;
        }
        EXPECT_EQ(p[Side / 2 * Side + Side / 2] >> 24, 255u) << Suffix;
        // Brightness of the lower rows against the upper ones: its sign is the image's row order.
        for (int y = 0; y < Side; y++) {
            for (int x = 0; x < Side; x++) {
                const uint32_t c = p[y * Side + x];
                if ((c >> 24) != 0) {
                    // Green stands for brightness, as its place is the same whether red or blue
                    // comes first. Rows in the first half count negative and the others positive,
                    // so flipping the image flips the sign.
                    Tilt[k] += double((c >> 8) & 0xFF) * (y < Side / 2 ? -1 : 1);
                }
            }
        }
        // Dividing by the pixel count puts the 256 and 64 images on the same scale.
        Tilt[k] /= double(Side * Side);
        k++;
    }
    // A balance near zero would have a sign decided by noise, and the comparison of signs below
    // would prove nothing.
    EXPECT_GT(std::abs(Tilt[0]), 1.0) << "the lit side must show";
    EXPECT_EQ(Tilt[0] > 0, Tilt[1] > 0);
    // Dropping the entry makes the next call look at the files again; the preview at 10 against
    // the program at 0 must then be loaded, not rendered.
    ShPrevList.reset_class(&ShPrevList);
    fs::last_write_time(Small("T203Files"), Stamp(10));
    fs::last_write_time(Lib("T203Files") + "/mcubes.glsl", Stamp(0));
    ASSERT_NE(GenerateShaderPreview(Name("T203Files").c_str(), false), nullptr);
    EXPECT_EQ(fs::last_write_time(Small("T203Files")), Stamp(10));
}

// A frame of 400 leaves 384 after 16 for the margin. Seven columns give 384 / 7 = 54.86, cut to 54
// for Cell, while X(i) cuts i * 384 / 7, so the edges fall at 54, 109, 164 and the last one
// exactly at 384. Rounding errors thus don't add up along a row.
TEST(ShaderGrid, CellsOfAFrame) {
    const ShaderGridLayout L = ShaderGridFor(400);
    EXPECT_EQ(L.W, 384);
    EXPECT_EQ(L.Columns, 7);
    EXPECT_EQ(L.Cell, 54);
    const int Left[] = {0, 54, 109, 164, 219, 274, 329, 384};
    for (int i = 0; i <= 7; i++) {
        EXPECT_EQ(L.X(i), Left[i]) << i;
    }
    // Narrow frames fall back to one column over the whole width: 79 gives 63 and 40 gives 24.
    for (float Narrow : {79.0f, 40.0f}) {
        const ShaderGridLayout n = ShaderGridFor(Narrow);
        EXPECT_EQ(n.Columns, 1);
        EXPECT_EQ(n.Cell, n.W);
        EXPECT_EQ(n.W, int(Narrow) - 16);
    }
}

// Two dots in a row are refused even inside a name, while a single inner dot is fine. In the
// control character row the hex escape ends before y, which is no hex digit, so the name is x,
// byte 1, y.
TEST(ShaderGrid, FolderNames) {
    const struct {
        const char *Name;
        bool Ok;
    } Rows[] = {{"", false},     {"..", false},   {".", false},      {"a/b", false}, {"a\\b", false},
                {"x\x01y", false}, {"a..b", false}, {"../..", false}, {"Clay", true}, {"a.b", true},
                {"Wax 2", true}};
    for (const auto &r : Rows) {
        EXPECT_EQ(IsShaderFolderName(r.Name), r.Ok) << r.Name;
    }
}

// Texts of the lines of a cell's right-click panel.
std::vector<std::string> PanelLines(BaseWidget *Cell) {
    // Goes two levels down, from the cell to its panels to their children, and keeps the text
    // widgets in order. Other widgets fail the cast and are skipped.
    std::vector<std::string> Out;
    for (int i = 0; i < Cell->SubWidgets.Count(); i++) {
        BaseWidget *Panel = Cell->SubWidgets[i];
        for (int k = 0; Panel != nullptr && k < Panel->SubWidgets.Count(); k++) {
            if (auto *t = dynamic_cast<TextWidget *>(Panel->SubWidgets[k])) {
                Out.push_back(t->Text.cpchar());
            }
        }
    }
    return Out;
}

TEST_F(ShaderLibraryGL, TheGridPlacesOneCellPerEntryWithItsLines) {
    // Eight entries are one more than the seven columns of a 400 wide frame, so the last one must
    // wrap to a second row. They are put in the list directly, with no folder or image behind
    // them.
    for (int i = 0; i < 8; i++) {
        auto *e = new ShaderPreviewStrct;
        e->ShaderName.Assign(Name("T203Cell" + std::to_string(i)).c_str());
        e->LargePreview.Assign(("Shaders/" + Name("T203Cell" + std::to_string(i)) + "_256.tga").c_str());
        ShPrevList.Add(e);
    }
    BaseWidget Frame;
    Frame.Width = 400;
    VoxelSculptTool::PlaceShadersPreviewsInFrame(&Frame);
    ASSERT_EQ(Frame.SubWidgets.Count(), 8);
    const int Left[] = {0, 54, 109, 164, 219, 274, 329};
    for (int i = 0; i < 7; i++) {
        BaseWidget *c = Frame.SubWidgets[i];
        EXPECT_EQ(c->X, Left[i]);
        EXPECT_EQ(c->Y, 0);
        // Widths are differences of the cut edges, such as 54 - 0 = 54 and 109 - 54 = 55, while
        // the height stays at 54.
        EXPECT_TRUE(c->Width == 54 || c->Width == 55) << c->Width;
        EXPECT_EQ(c->Height, 54);
    }
    EXPECT_EQ(Frame.SubWidgets[7]->X, 0);
    EXPECT_EQ(Frame.SubWidgets[7]->Y, 54);
    const std::vector<std::string> Many = PanelLines(Frame.SubWidgets[0]);
    ASSERT_EQ(Many.size(), 10u);
    EXPECT_EQ(Many.back(), TextManager::GetText("Apply_To_Subtree"));
    EXPECT_EQ(Many.front(), TextManager::GetText("DeleteShader"));

    // With a single entry the panel loses its delete line, going from ten lines to nine, so the
    // last shader can't be removed from here. The frame of 60 gives one cell of 60 - 16 = 44.
    ShPrevList.reset_class(&ShPrevList);
    auto *One = new ShaderPreviewStrct;
    One->ShaderName.Assign("Custom/T203Only/mcubes");
    ShPrevList.Add(One);
    BaseWidget Single;
    Single.Width = 60;
    VoxelSculptTool::PlaceShadersPreviewsInFrame(&Single);
    ASSERT_EQ(Single.SubWidgets.Count(), 1);
    EXPECT_EQ(Single.SubWidgets[0]->Width, 44);
    const std::vector<std::string> Lines = PanelLines(Single.SubWidgets[0]);
    EXPECT_EQ(Lines.size(), 9u);
    for (const std::string &l : Lines) {
        EXPECT_NE(l, TextManager::GetText("DeleteShader"));
    }
}

TEST_F(ShaderLibraryGL, SelectDefShaderMirrorsTheLibraryFolder) {
    MakeShader("T203Def");
    // Removing the variables file covers the other half of mirroring: a default file with no
    // counterpart in the folder has to disappear, not linger from the previous shader.
    fs::remove(Lib("T203Def") + "/Variables.xml");
    GenerateShadersPreviews();
    const int i = FindShaderPreview(Name("T203Def").c_str());
    ASSERT_NE(i, -1);
    VoxelSculptTool::SelectDefShader(i);
    for (const char *f : DefaultFiles) {
        EXPECT_EQ(pelmtest::ReadFile(Data() + "/Shaders/" + f), pelmtest::ReadFile(Lib("T203Def") + "/" + f)) << f;
        // Contents alone don't tell a missing file from an empty one, so existence is compared as
        // well.
        EXPECT_EQ(fs::exists(Data() + "/Shaders/" + f), fs::exists(Lib("T203Def") + "/" + f)) << f;
    }
    EXPECT_FALSE(fs::exists(Data() + "/Shaders/Variables.xml"));
    EXPECT_FALSE(fs::exists(Data() + "/Shaders/CustomSampler1.dds"));
}

TEST_F(ShaderLibraryGL, ActivateShaderBuildsEveryStateFromTheOldFilesThenTheNew) {
    MakeShader("T203Act");
    VolumeObject *o = Layer("Layer");
    ASSERT_NE(o, nullptr);
    o->Shader.AssignShader("mcubes");
    // Cleared first, so that finding it set afterwards can be put down to ActivateShader.
    VolumeObject::WholeDirty = false;
    const uint16_t Stamp0 = VolumeObject::RenderStamp;
    VoxelSculptTool::ActivateShader("T203Act");
    EXPECT_EQ(VoxelSculptTool::ShadersState, 0);
    EXPECT_TRUE(VolumeObject::WholeDirty);
    EXPECT_NE(VolumeObject::RenderStamp, Stamp0);
    for (int k = 1; k <= 8; k++) {
        // The folder has only the second texture; the others are marked missing.
        if (k == 2) {
            // Sampler files count from 1 and the array from 0, so CustomSampler2.dds belongs to
            // index 1. Missing ones hold -2, distinct from the -1 that TearDown writes.
            EXPECT_GE(UserSamplerTes[k - 1], 0);
        } else {
            EXPECT_EQ(UserSamplerTes[k - 1], -2) << k;
        }
    }
    // The flag is static and would carry over into the next test.
    VolumeObject::WholeDirty = false;
}

TEST_F(ShaderLibraryGL, DeletingTheCurrentObjectsShaderGivesItEntryZero) {
    MakeShader("T203Del");
    VolumeObject *o = Layer("Layer");
    ASSERT_NE(o, nullptr);
    // Makes the layer the current object, which is what SelectCurObjShader assigns the shader to.
    AssignVO(o);
    GenerateShadersPreviews();
    const int i = FindShaderPreview(Name("T203Del").c_str());
    ASSERT_NE(i, -1);
    VoxelSculptTool::SelectCurObjShader(i);
    EXPECT_STREQ(o->Shader.ShaderName.cpchar(), Name("T203Del").c_str());
    BaseWidget Panel;
    // The menu pointer refers to a local widget, so it is cleared again before the test returns.
    VoxelSculptTool::ShadersMenu = &Panel;
    Answers = {2};
    VoxelSculptTool::DeleteShader(i);
    EXPECT_TRUE(fs::exists(Lib("T203Del"))) << "No keeps the shader";
    Answers = {1};
    // Box numbering restarts, so the second DeleteShader reads the new answer 1 instead of running
    // past the list and getting 2.
    Boxes = 0;
    VoxelSculptTool::DeleteShader(i);
    EXPECT_FALSE(fs::exists(Lib("T203Del")));
    EXPECT_EQ(FindShaderPreview(Name("T203Del").c_str()), -1);
    ASSERT_GT(ShPrevList.Count(), 0);
    // The list is read after the deletion, so entry 0 is the first of the shaders that remain.
    EXPECT_STREQ(o->Shader.ShaderName.cpchar(), ShPrevList[0]->ShaderName.cpchar());
    VoxelSculptTool::ShadersMenu = nullptr;
    AssignVO(nullptr);
}

TEST_F(ShaderLibraryGL, NewShaderNamesAreOneFolderAndAnExistingOneIsAskedFor) {
    MakeShader("T203Src");
    MakeShader("T203Old", nullptr);
    // Differs from the "// T203Src" of the source folder, so the file tells whether the existing
    // folder was kept or replaced.
    ASSERT_TRUE(pelmtest::WriteFile(Lib("T203Old") + "/mcubes.hlsl", "// old\n"));
    // Refused names show the dialog again; the valid one is made.
    Typed = {"", "..", "a/b", "T203New"};
    Answers = {1, 1, 1, 1};
    VoxTreeBranch::CreateNewShader("T203Src");
    // Three refused names and one accepted make four boxes; a refused name must not end the
    // command even though its box was answered with 1.
    EXPECT_EQ(Boxes, 4);
    EXPECT_EQ(pelmtest::ReadFile(Lib("T203New") + "/mcubes.hlsl"), "// T203Src\n");
    // "a/b" taken as a path would have made a folder a in one of these two places.
    EXPECT_FALSE(fs::exists(Data() + "/Shaders/a"));
    EXPECT_FALSE(fs::exists(Data() + "/Shaders/Custom/a"));
    // An existing folder: No to the question shows the name dialog again, Cancel ends it.
    Boxes = 0;
    Typed = {"T203Old", "=", "T203Old"};
    // Box 0 accepts the name, box 1 declines the replacement, and box 2 is the name dialog again,
    // which 2 cancels.
    Answers = {1, 2, 2};
    VoxTreeBranch::CreateNewShader("T203Src");
    EXPECT_EQ(Boxes, 3);
    EXPECT_EQ(pelmtest::ReadFile(Lib("T203Old") + "/mcubes.hlsl"), "// old\n");
    // Yes replaces it.
    Boxes = 0;
    Typed = {"T203Old", "="};
    Answers = {1, 1};
    VoxTreeBranch::CreateNewShader("T203Src");
    EXPECT_EQ(Boxes, 2);
    EXPECT_EQ(pelmtest::ReadFile(Lib("T203Old") + "/mcubes.hlsl"), "// T203Src\n");
}

} // namespace

namespace {

// The drawing callback outlines only the cell of the current object's shader, at the cell's
// border pixels in the interface font colour.
TEST_F(ShaderLibraryGL, OnlyTheCurrentShadersCellIsOutlined) {
    // The entries are listed without files, as only their names matter for deciding which cell is
    // current.
    for (const char *Folder : {"T203OutA", "T203OutB"}) {
        auto *e = new ShaderPreviewStrct;
        e->ShaderName.Assign(Name(Folder).c_str());
        ShPrevList.Add(e);
    }
    BaseWidget Frame;
    Frame.Width = 200;
    VoxelSculptTool::PlaceShadersPreviewsInFrame(&Frame);
    ASSERT_EQ(Frame.SubWidgets.Count(), 2);
    VolumeObject *o = Layer("Layer");
    ASSERT_NE(o, nullptr);
    AssignVO(o);
    o->Shader.ShaderName.Assign(Name("T203OutB").c_str());
    InitVP = Rct{0, 0, float(W), float(H)};
    IRS->SetViewPort(InitVP);
    const uint32_t Ink = InterfaceColors::FontColor();
    // Both cells take a turn as the current one, and the screen is cleared in between so that the
    // first outline can't be mistaken for the second.
    for (int Current : {1, 0}) {
        o->Shader.ShaderName.Assign(Name(Current == 1 ? "T203OutB" : "T203OutA").c_str());
        cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
        for (int j = 0; j < 2; j++) {
            BaseWidget *c = Frame.SubWidgets[j];
            // Screen positions are set by hand at x = 20 and x = 120, so the cells don't depend on
            // a layout pass.
            c->ScreenX = 20.0f + 100.0f * float(j);
            c->ScreenY = 30;
            // ShowCurrShader is given just an index, so the widget it draws on has to be current
            // during the call.
            BaseWidget::CurrentWidget = c;
            VoxelSculptTool::ShowCurrShader(j);
        }
        BaseWidget::CurrentWidget = nullptr;
        std::vector<unsigned char> p(size_t(W) * H * 4);
        ASSERT_TRUE(cRender::ReadScreenPixels(W, H, p.data()));
        const auto At = [&](int x, int y) {
            // The rows read back run from the bottom up, as in GL, so y counted from the top is
            // turned round: y = 30 is row 225 of 256.
            const unsigned char *c = &p[(size_t(H - 1 - y) * W + size_t(x)) * 4];
            // Packs the bytes with red in bits 16 to 23 and blue lowest, to match the font colour
            // with its alpha masked off.
            return uint32_t(c[2]) | uint32_t(c[1]) << 8 | uint32_t(c[0]) << 16;
        };
        for (int j = 0; j < 2; j++) {
            const BaseWidget *c = Frame.SubWidgets[j];
            // x1 and y1 are the last pixels inside the cell, hence the - 1; a cell starting at 20
            // with width 54 would end at 73.
            const int x0 = int(c->ScreenX), y0 = int(c->ScreenY), x1 = x0 + int(c->Width) - 1, y1 = y0 + int(c->Height) - 1;
            const bool Outlined = j == Current;
            // One pixel on each side, 10 away from the corner, so an outline that lacks a side is
            // caught.
            for (auto [x, y] : {std::pair{x0, y0 + 10}, {x1, y0 + 10}, {x0 + 10, y0}, {x0 + 10, y1}}) {
                EXPECT_EQ(At(x, y) == (Ink & 0xFFFFFFu), Outlined) << "cell " << j << " at " << x << "," << y;
            }
            // The clear colour is black, so 0 here shows that the cell was outlined and not
            // filled.
            EXPECT_EQ(At(x0 + 10, y0 + 10), 0u) << "inside cell " << j;
        }
    }
    AssignVO(nullptr);
}

} // namespace
