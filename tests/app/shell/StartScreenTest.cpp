// The start screen in the running program (offscreen): the thumbnail rows read from their
// folders, the theme box beside the last scene's link, the descriptions that switch the rows,
// the viewport too small for it and the choices that keep it open.
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/options/AppOptions.h"
#include "app/options/OptForm.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/xmlQuote.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/PenInterface.h"
#include "app/shell/QuickMenuServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/MessageBoxes.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"

#include "tests/app/shell/InterfaceFixture.h"
#include "tests/app/ui/UiTestData.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace shelltest;

namespace {

namespace fs = std::filesystem;

// A flat 4 x 4 uncompressed 32-bit DDS of Colour (ARGB).
void WriteDds(const fs::path &Path, uint32_t Colour) {
    fs::create_directories(Path.parent_path());
    uint32_t H[32] = {};
    H[0] = 0x20534444;
    H[1] = 124;
    H[2] = 0x1007;
    H[3] = H[4] = 4;
    H[19] = 32;
    H[20] = 0x41;
    H[22] = 32;
    H[23] = 0xFF0000, H[24] = 0xFF00, H[25] = 0xFF, H[26] = 0xFF000000;
    H[27] = 0x1000;
    std::FILE *f = std::fopen(Path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(H, 4, 32, f);
    for (int i = 0; i < 16; i++) {
        std::fwrite(&Colour, 4, 1, f);
    }
    std::fclose(f);
}

fs::path Home() { return fs::path(std::getenv("PELM_FILES_PATH")); }

void Thumbnails(const char *Folder, int Count, const char *Prefix = "t") {
    for (int i = 0; i < Count; i++) {
        char Name[64];
        std::snprintf(Name, sizeof Name, "%s%02d.dds", Prefix, i);
        WriteDds(Home() / "Textures" / Folder / Name, 0xFF000000u | uint32_t(i * 0x102030));
    }
}

struct StartScreen : InterfaceApp {
    void SetUp() override {
        InterfaceApp::SetUp();
        ShowThumbs = AppOptions::ShowThumbs;
        AppOptions::ShowThumbs = true;
        AppOptions::RecentFiles.DeleteAll();
        KeptVObj = CurVObj;
    }
    void TearDown() override {
        // The voxel choices make an object current: later tests of the process expect the
        // empty scene they found.
        CurVObj = KeptVObj;
        PenInterface::CloseThumbnails();
        AppOptions::ShowThumbs = ShowThumbs;
        AppOptions::RecentFiles.DeleteAll();
        PenInterface::TmMode = 0;
        cQuickMenu_Services::ResetAll();
        InterfaceApp::TearDown();
    }
    BaseWidget *Window() { return PenInterface::Root->Find("!SELECT_TOOL", true); }
    // The window's children of class C in their order.
    template <class C> std::vector<C *> Children(BaseWidget *w) {
        std::vector<C *> Out;
        for (int i = 0; w != nullptr && i < w->SubWidgets.Count(); i++) {
            if (C *c = dynamic_cast<C *>(w->SubWidgets[i])) {
                Out.push_back(c);
            }
        }
        return Out;
    }
    // The containers of the three rows: the window's never-drawn frames.
    std::vector<BaseWidget *> Rows() {
        std::vector<BaseWidget *> Out;
        for (FrameWidget *f : Children<FrameWidget>(Window())) {
            if (f->Color == 0 && f->Width == 768) {
                Out.push_back(f);
            }
        }
        return Out;
    }
    bool ShowThumbs = true;
    VolumeObject *KeptVObj = nullptr;
};

TEST_F(StartScreen, RowsHoldTheirFoldersThumbnails) {
    ASSERT_TRUE(Start(1024, 768));
    Thumbnails("VoxThumbs", 3);
    Thumbnails("DPThumbs", 7);
    Thumbnails("PThumbs", 9);
    PenInterface::CreateThumbnails();
    ASSERT_NE(Window(), nullptr);
    const std::vector<BaseWidget *> R = Rows();
    ASSERT_EQ(R.size(), 3u);
    struct Case {
        int Row, Shown, Width0, Width1, Height;
    };
    const Case Cases[] = {{0, 3, 256, 256, 256}, {1, 7, 109, 110, 109}, {2, 7, 109, 110, 109}};
    for (const Case &c : Cases) {
        const std::vector<DrawTexRect *> t = Children<DrawTexRect>(R[c.Row]);
        ASSERT_EQ(int(t.size()), c.Shown) << c.Row;
        EXPECT_EQ(t[0]->Width, c.Width0) << c.Row;
        EXPECT_EQ(t[1]->Width, c.Width1) << c.Row;
        EXPECT_EQ(t[0]->Height, c.Height) << c.Row;
        EXPECT_EQ(t.back()->X + t.back()->Width, 768) << c.Row;
        EXPECT_EQ(PenInterface::Thumbs[c.Row].Count(), c.Shown) << c.Row;
    }
    // Of nine, the first seven in sorted order: the last shown is t06.
    const int Last = PenInterface::Thumbs[2][6];
    EXPECT_NE(std::string(IRS->GetTextureName(Last)).find("t06"), std::string::npos);
}

TEST_F(StartScreen, ThemeBoxMovesLeftOfTheLastScenesLink) {
    ASSERT_TRUE(Start(1024, 768));
    Thumbnails("VoxThumbs", 3);
    const fs::path Scene = Home() / "last.pmb";
    WriteDds(Scene, 0); // any readable file
    struct Case {
        const char *Recent;
        bool Link;
        const char *Why;
    };
    const std::string Kept = Scene.string(), Gone = (Home() / "gone.pmb").string();
    const Case Cases[] = {
        {nullptr, false, "no recent files"},
        {Kept.c_str(), true, "the newest .pmb exists"},
        {Gone.c_str(), false, "the newest .pmb is gone, older ones do not count"},
    };
    for (const Case &c : Cases) {
        AppOptions::RecentFiles.DeleteAll();
        if (c.Recent != nullptr) {
            AppOptions::RecentFiles.Add(new _str(Kept.c_str()));
            AppOptions::RecentFiles.Add(new _str(c.Recent));
        }
        PenInterface::CloseThumbnails();
        if (BaseWidget *Old = Window()) {
            Old->Destroy();
            Widgets::DestroyDeadWidgets();
        }
        PenInterface::CreateThumbnails();
        BaseWidget *w = Window();
        ASSERT_NE(w, nullptr) << c.Why;
        const std::vector<ComboBox *> Box = Children<ComboBox>(w);
        ASSERT_EQ(Box.size(), 1u) << c.Why;
        FrameWidget *Link = nullptr;
        for (FrameWidget *f : Children<FrameWidget>(w)) {
            Link = f->Hint.cpchar() != nullptr && std::string(f->Hint.cpchar()) == Kept ? f : Link;
        }
        EXPECT_EQ(Link != nullptr, c.Link) << c.Why;
        const float Shift = Link != nullptr ? Link->Width + 2 : 0; // text width + 10
        EXPECT_EQ(Box[0]->X, 777 - 195 - Shift) << c.Why;
        EXPECT_EQ(Box[0]->Selected, 0) << "the bracketed title is not a choice";
    }
}

// A theme chosen in the box reads its interface preset into the options and asks for the
// interface to be rebuilt in it.
TEST_F(StartScreen, AChosenThemeReadsItsPreset) {
    ASSERT_TRUE(Start(1024, 768, [] {
        pelmtest::CopyUiData();
        std::error_code e;
        fs::copy(pelmtest::SourceDir() + "/data/OptionsPresets", Home() / "OptionsPresets", e);
    }));
    Thumbnails("VoxThumbs", 3);
    PenInterface::CreateThumbnails();
    const std::vector<ComboBox *> Box = Children<ComboBox>(Window());
    ASSERT_EQ(Box.size(), 1u);
    // The settings are process-wide: they come back after.
    OptForm Form;
    xmlQuote Kept;
    ASSERT_TRUE(Form.Save(Kept, &Form));
    const struct {
        int Choice;
        uint32_t Font; // the preset's font colour
    } Rows[] = {{1, 0xFF101010u}, {0, 0xFFE0E0E0u}};
    for (const auto &Row : Rows) {
        SCOPED_TRACE(Row.Choice);
        PenInterface::NeedRecreate = false;
        Box[0]->Selected = Row.Choice;
        Box[0]->CallCallbacks(WN_ValueChanged);
        EXPECT_EQ(AppOptions::FontColor, Row.Font);
        EXPECT_TRUE(PenInterface::NeedRecreate);
    }
    ErrorPager Silent;
    Form.Load(Kept, &Form, &Silent);
}

TEST_F(StartScreen, HoveringADescriptionShowsItsRow) {
    ASSERT_TRUE(Start(1024, 768));
    Thumbnails("VoxThumbs", 3);
    Thumbnails("DPThumbs", 3);
    PenInterface::CreateThumbnails();
    std::vector<FrameWidget *> Descr;
    for (FrameWidget *f : Children<FrameWidget>(Window())) {
        if (f->Color == 0x01000000u) {
            Descr.push_back(f);
        }
    }
    ASSERT_EQ(Descr.size(), 3u);
    const std::vector<BaseWidget *> R = Rows();
    ASSERT_EQ(R.size(), 3u);
    auto Draw = [&] {
        for (FrameWidget *f : Descr) {
            f->CallCallbacks(WM_Draw);
        }
    };
    Descr[1]->Flags |= WidgetMouseOver;
    Draw();
    Draw(); // the descriptions before the hovered one follow in the next frame
    EXPECT_EQ(PenInterface::TmMode, 1);
    EXPECT_TRUE(R[1]->IsVisible());
    EXPECT_FALSE(R[0]->IsVisible());
    EXPECT_FALSE(R[2]->IsVisible());
    EXPECT_EQ(Descr[1]->TextColor, AppOptions::FontColor);
    EXPECT_LE(Descr[0]->TextColor >> 24, 0xC0u);
    EXPECT_LE(Descr[2]->TextColor >> 24, 0xC0u);
    Descr[1]->Flags &= ~uint32_t(WidgetMouseOver);
    Draw();
    EXPECT_EQ(PenInterface::TmMode, 1) << "leaving keeps the row";
    EXPECT_TRUE(R[1]->IsVisible());
}

TEST_F(StartScreen, AnEmptyFolderDrawsAnEmptyRow) {
    ASSERT_TRUE(Start(1024, 768));
    Thumbnails("VoxThumbs", 3);
    PenInterface::CreateThumbnails();
    const std::vector<BaseWidget *> R = Rows();
    ASSERT_EQ(R.size(), 3u);
    EXPECT_TRUE(Children<DrawTexRect>(R[2]).empty());
    EXPECT_EQ(R[2]->Height, 256) << "as a row of three";
    EXPECT_GT(Window()->Height, 256);
}

TEST_F(StartScreen, TooSmallAViewportShowsNone) {
    ASSERT_TRUE(Start(849, 500));
    Thumbnails("VoxThumbs", 3);
    PenInterface::CreateThumbnails();
    EXPECT_EQ(Window(), nullptr);
}

TEST_F(StartScreen, CancellingACustomChoiceKeepsTheScreen) {
    ASSERT_TRUE(Start(1024, 768));
    WriteDds(Home() / "Textures" / "DPThumbs" / "a_custom.dds", 0xFFFFFFFFu);
    PenInterface::CreateThumbnails();
    int Asked = 0;
    static int *Count = nullptr;
    Count = &Asked;
    cQuickMenu_Services::ChooseMeshFile = [](comms::cStr &) {
        ++*Count;
        return false;
    };
    const int Faces = PMS.Faces.Count();
    EXPECT_FALSE(PenInterface::instance()->SelectThumbnail(100));
    EXPECT_EQ(Asked, 1);
    EXPECT_FALSE(PenInterface::TmbErased);
    EXPECT_EQ(PenInterface::Thumbs[1].Count(), 1) << "the textures stay";
    EXPECT_EQ(PMS.Faces.Count(), Faces);
}

// The voxel spheres: codes 202 to 204 make a new object holding a ball of radius 20, 40 or 80
// about the origin and ask the interface to be rebuilt.
TEST_F(StartScreen, SphereChoicesAddABallOfTheirRadius) {
    ASSERT_TRUE(Start(1024, 768));
    const struct {
        int Code;
        float Radius;
    } Rows[] = {{202, 20}, {203, 40}, {204, 80}};
    for (const auto &Row : Rows) {
        SCOPED_TRACE(Row.Code);
        PenInterface::NeedRecreate = false;
        VolumeObject *Before = CurVObj;
        ASSERT_TRUE(PenInterface::instance()->SelectThumbnail(Row.Code));
        ASSERT_NE(CurVObj, nullptr);
        EXPECT_NE(CurVObj, Before) << "a new object";
        EXPECT_TRUE(PenInterface::NeedRecreate);
        // Inside two voxels within the surface, outside two voxels beyond it, along each axis.
        for (const comms::cVec3 &d : {comms::cVec3(1, 0, 0), comms::cVec3(0, -1, 0), comms::cVec3(0, 0, 1)}) {
            EXPECT_GE(CurVObj->GetInterpValue(d * (Row.Radius - 2), false), 32768.0f) << d.x << d.y << d.z;
            EXPECT_LT(CurVObj->GetInterpValue(d * (Row.Radius + 2), false), 32768.0f) << d.x << d.y << d.z;
        }
    }
}

// The other voxel choices: the merge choice opens the mode that places a model and asks for the
// model's file; the two primitive choices open the primitive mode with their primitive.
TEST_F(StartScreen, MergeAndPrimitiveChoicesOpenTheirModes) {
    ASSERT_TRUE(Start(1024, 768));
    static int Asked = 0;
    Asked = 0;
    bool (*const KeptDialog)(BasicFileDialog &) = cVoxel_Services::ShowFileDialog;
    cVoxel_Services::ShowFileDialog = [](BasicFileDialog &) {
        Asked++;
        return false;
    };
    const struct {
        int Code, Mode, Asked, Prim;
    } Rows[] = {{200, 30, 1, -1}, {205, 37, 0, 1}, {206, 37, 0, 3}};
    for (const auto &Row : Rows) {
        SCOPED_TRACE(Row.Code);
        Asked = 0;
        ASSERT_TRUE(PenInterface::instance()->SelectThumbnail(Row.Code));
        EXPECT_EQ(VoxelSculptTool::CurrentMode, Row.Mode);
        EXPECT_EQ(Asked, Row.Asked) << "the model to merge is asked for";
        if (Row.Prim >= 0) {
            EXPECT_EQ(VoxelSculptTool::PrimIndex, Row.Prim);
        }
    }
    cVoxel_Services::ShowFileDialog = KeptDialog;
}

// The per-texel row: a name's sample mesh "Samples\<name>.obj" is imported, and "plane1x1"
// stands for the tiled subdivided plane. Each file has its own face count.
TEST_F(StartScreen, PerTexelChoicesImportTheirSampleMesh) {
    ASSERT_TRUE(Start(1024, 768));
    // The import's settings box, answered with OK.
    MessageBoxHooks::OnModalFrame = [](BaseWidget *) { *MessageBoxHooks::Result() = 1; };
    auto Obj = [](const char *Name, int Quads) {
        fs::create_directories(Home() / "Samples");
        std::ofstream f(Home() / "Samples" / Name);
        for (int i = 0; i < Quads; i++) {
            f << "v " << i << " 0 0\nv " << i + 1 << " 0 0\nv " << i + 1 << " 1 0\nv " << i << " 1 0\n";
            f << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
        }
        for (int i = 0; i < Quads; i++) {
            const int b = 4 * i + 1;
            f << "f " << b << "/" << b << " " << b + 1 << "/" << b + 1 << " " << b + 2 << "/" << b + 2 << " " << b + 3
              << "/" << b + 3 << "\n";
        }
    };
    Obj("box.obj", 1);
    Obj("plane1x1.obj", 3);
    Obj("TiledSubdividedPlane.obj", 2);
    WriteDds(Home() / "Textures" / "DPThumbs" / "box.dds", 0xFF102030u);
    WriteDds(Home() / "Textures" / "DPThumbs" / "plane1x1.dds", 0xFF302010u);
    const struct {
        int Code; // sorted: box, plane1x1
        int Faces;
    } Rows[] = {{100, 1}, {101, 2}};
    for (const auto &Row : Rows) {
        SCOPED_TRACE(Row.Code);
        PenInterface::CreateThumbnails();
        ASSERT_EQ(PenInterface::Thumbs[1].Count(), 2);
        ASSERT_TRUE(PenInterface::instance()->SelectThumbnail(Row.Code));
        EXPECT_TRUE(PenInterface::TmbErased) << "the start screen closes";
        EXPECT_EQ(PMS.Faces.Count(), Row.Faces);
    }
}

// End to end in the program's picture: seven flat voxel thumbnails drawn dimmed to 0xC0/0xFF
// per channel, the hovered one plain; a click on the radius-40 sphere closes the screen and
// makes the ball. The pictures are kept beside the test binary.
TEST_F(StartScreen, TheProgramShowsDimmedThumbnailsAndAClickMakesTheSphere) {
    ASSERT_TRUE(StartWithVoxels(1024, 768));
    pelmtest::CopyUiData();
    auto Colour = [](int i) { return 0xFF000000u | uint32_t(40 + 25 * i) << 16 | uint32_t(200 - 20 * i) << 8 | uint32_t(60 + 15 * i); };
    for (int i = 0; i < 7; i++) {
        char Name[32];
        std::snprintf(Name, sizeof Name, "v%d.dds", i);
        WriteDds(Home() / "Textures" / "VoxThumbs" / Name, Colour(i));
    }
    // After the interface's first build, as at start-up.
    PenInterface::NeedRecreate = true;
    App->Steps(2);
    PenInterface::CreateThumbnails();
    ASSERT_NE(Window(), nullptr);
    // The window shows from the next frame on, and a thumbnail's colour set while it is drawn
    // is seen in the frame after.
    App->MouseMove(512, 700);
    App->Steps(3);
    int Shots = 0;
    auto Keep = [&] {
        ASSERT_TRUE(App->Shoot());
        const std::string Png = OldWork + "/StartScreen.Program." + std::to_string(Shots++) + ".png";
        std::error_code e;
        if (App->WritePng(Png)) {
            fs::copy_file(comms::cIO::ResolveWritePath(Png.c_str(), false).ToCharPtr(), Png, fs::copy_options::overwrite_existing, e);
        }
    };
    // ARGB times Num / 255 per channel as the screenshot's bytes R, G, B from the low byte up.
    auto Rgba = [](uint32_t Argb, int Num) {
        uint32_t c = 0xFF000000u;
        for (int s = 0; s < 24; s += 8) {
            c |= uint32_t(int((Argb >> (16 - s)) & 255) * Num / 255) << s;
        }
        return c;
    };
    const std::vector<BaseWidget *> R = Rows();
    ASSERT_EQ(R.size(), 3u);
    const std::vector<DrawTexRect *> t = Children<DrawTexRect>(R[0]);
    ASSERT_EQ(t.size(), 7u);
    auto Centre = [&](int i) { return std::pair<int, int>(int(t[i]->ScreenX + t[i]->Width / 2), int(t[i]->ScreenY + t[i]->Height / 2)); };
    const struct {
        int Hovered; // -1: the cursor off the thumbnails
    } Rows[] = {{3}, {6}, {-1}};
    for (const auto &Row : Rows) {
        SCOPED_TRACE(Row.Hovered);
        if (Row.Hovered < 0) {
            App->MouseMove(512, 700);
        } else {
            App->MouseMove(Centre(Row.Hovered).first, Centre(Row.Hovered).second);
        }
        App->Steps(2);
        Keep();
        for (int i = 0; i < 7; i++) {
            App->ExpectPixel(Centre(i).first, Centre(i).second, Rgba(Colour(i), i == Row.Hovered ? 255 : 0xC0), 2,
                             i == Row.Hovered ? "the hovered thumbnail" : "a dimmed thumbnail");
        }
    }
    const std::pair<int, int> Sphere = Centre(3);
    VolumeObject *Before = CurVObj;
    App->Click(Sphere.first, Sphere.second);
    App->Steps(4);
    Keep();
    EXPECT_TRUE(Window() == nullptr || !Window()->IsVisible()) << "the start screen closes";
    ASSERT_NE(CurVObj, nullptr);
    EXPECT_NE(CurVObj, Before);
    EXPECT_GE(CurVObj->GetInterpValue(comms::cVec3(0, 38, 0), false), 32768.0f) << "a ball of radius 40";
    EXPECT_LT(CurVObj->GetInterpValue(comms::cVec3(0, 42, 0), false), 32768.0f) << "a ball of radius 40";
    // The voxel room keeps its tool in the frames after (the interface is rebuilt on the way),
    // and shows the ball at the viewport's centre, the window's: the pixels that change when
    // its layer is hidden, outside the layer window, span a disc about the centre.
    App->MouseMove(1010, 760);
    App->Steps(6);
    Keep();
    EXPECT_STREQ(BasicTool::ActiveTool()->Name.cpchar(), "VOX_SCULPT_TOOL");
    const int W = App->Width(), H = App->Height();
    std::vector<uint32_t> Shown;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            Shown.push_back(App->Pixel(x, y));
        }
    }
    VoxTreeBranch *Layer = VoxTreeBranch::Current();
    ASSERT_NE(Layer, nullptr);
    Layer->Visible = false;
    VolumeObject::RenderStamp++;
    App->Steps(3);
    Keep();
    const BaseWidget *Tree = BaseWidget::IsLive(VoxelSculptTool::VObjBrowser) ? VoxelSculptTool::VObjBrowser : nullptr;
    int x0 = W, x1 = -1, y1 = -1, Changed = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            if (Tree != nullptr && x >= Tree->ScreenX - 1 && x <= Tree->ScreenX + Tree->Width && y >= Tree->ScreenY - 20 &&
                y <= Tree->ScreenY + Tree->Height) {
                continue;
            }
            const uint32_t a = Shown[size_t(y) * size_t(W) + size_t(x)], b = App->Pixel(x, y);
            int d = 0;
            for (int c = 0; c < 24; c += 8) {
                d = std::max(d, std::abs(int(a >> c & 255) - int(b >> c & 255)));
            }
            if (d > 8) {
                Changed++;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        }
    }
    ASSERT_GT(Changed, 100) << "the ball is drawn";
    const float r = (x1 - x0 + 1) / 2.0f, cx = (x0 + x1) / 2.0f, cy = y1 - r;
    EXPECT_NEAR(cx, W / 2.0f, 3) << "the ball's left and right edges " << x0 << " " << x1;
    EXPECT_NEAR(cy, H / 2.0f, 4) << "its bottom " << y1 << " less its radius " << r;
    EXPECT_GT(r, 10);
    Layer->Visible = true;
}

} // namespace
