// The image plane in the running program: a horizontal gradient picture chosen in the dialog
// (answered by hook) is drawn so that the viewport's pixels along a row grow brighter towards
// the picture's bright side.
#include "app/files/FileCommands.h"
#include "app/files/ImagePlaneImport.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/render/RgbaImage.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/QuickMenuServices.h"
#include "comms/image/cImage.h"
#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Has static storage because the TextureFile hook captures nothing and returns a pointer into this
// string, which must stay valid after the hook returns.
std::string s_Picture;

class PicturePlane : public testing::Test {
protected:
    void SetUp() override {
        char Here[4096];
        OldWork = getcwd(Here, sizeof Here) != nullptr ? Here : "";
        // The program starts inside the temporary directory, so files it reads or writes by
        // relative path stay there; the change must come before the app is made.
        ASSERT_EQ(chdir(Work.Path().c_str()), 0);
        App = std::make_unique<pelmtest::OffscreenApp>(320, 240, pelmtest::CopyUiData);
        ASSERT_TRUE(App->IsUp());
        App->Steps(3);
    }
    void TearDown() override {
        FileCommands_Services::ResetAll();
        ImageImport_Services::ResetAll();
        // The app goes while the scene still exists and before the working directory changes back.
        // Work is removed with the fixture, after the process has left that directory.
        App.reset();
        PMS.Clear(false);
        UndoMaster::Changed = false;
        if (!OldWork.empty()) {
            EXPECT_EQ(chdir(OldWork.c_str()), 0);
        }
    }
    pelmtest::TempDir Work;
    std::string OldWork;
    std::unique_ptr<pelmtest::OffscreenApp> App;
};

// The sum of the three colour bytes, 0 to 765, with the top byte left out.
int Brightness(uint32_t Rgba) { return int(Rgba & 0xFF) + int((Rgba >> 8) & 0xFF) + int((Rgba >> 16) & 0xFF); }

TEST_F(PicturePlane, GradientPictureGrowsBrighterAlongARow) {
    comms::cImage Image;
    ASSERT_TRUE(CreateRgbaImage(Image, 256, 64));
    uint32_t *p = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 256; x++) {
            // Multiplying by 0x010101 copies x into each colour byte, so column 200 is 0xC8C8C8,
            // and the top byte makes it opaque.
            p[y * 256 + x] = 0xFF000000u | uint32_t(x) * 0x010101u;
        }
    }
    s_Picture = Work.File("gradient.png");
    ASSERT_TRUE(SaveRgbaImage(Image, s_Picture.c_str()));
    // Only id 1 has a size and a file; any other id reports 0 x 0, which stands for no picture.
    ImageImport_Services::TextureSize = [](int Id, int &w, int &h) {
        w = Id == 1 ? 256 : 0;
        h = Id == 1 ? 64 : 0;
    };
    ImageImport_Services::TextureFile = [](int Id) { return Id == 1 ? s_Picture.c_str() : ""; };
    FileCommands_Services::Ask = [](const char *, const char *, ClassArray<_str> &, unsigned, BaseClass *Record) {
        // The cast picks out the plane's own record, so another question would be answered with 1
        // and left unedited.
        if (ImagePlaneParams *r = dynamic_cast<ImagePlaneParams *>(Record)) {
            r->ColorTexture = 1;
        }
        return 1;
    };
    cQuickMenu_Services::ImportImagePlane();
    ASSERT_EQ(PMS.Faces.Count(), 256 * 256);
    App->Steps(5);
    ASSERT_TRUE(App->Shoot());
    // The plane's stretch of the middle row: the pixels that differ from the background.
    const uint32_t Background = App->Pixel(2, 2);
    const int y = App->Height() / 2;
    int First = -1, Last = -1;
    for (int x = 0; x < App->Width(); x++) {
        if (pelmtest::PixelsDiffer(App->Pixel(x, y), Background)) {
            First = First < 0 ? x : First;
            Last = x;
        }
    }
    ASSERT_GT(Last - First, 100) << "the plane fills the middle of the view";
    int Rises = 0, Falls = 0;
    // Starts three pixels in and stops short of the end, since edge pixels may be blended with the
    // background.
    for (int x = First + 3; x < Last - 2; x++) {
        const int a = Brightness(App->Pixel(x - 1, y)), b = Brightness(App->Pixel(x, y));
        Rises += b > a;
        // A drop counts from 4 steps of the 0 to 765 sum, so rounding is forgiven: 300 to 297
        // passes, 300 to 296 is a fall. Rises need no such margin, as one is enough.
        Falls += b + 3 < a;
    }
    EXPECT_GT(Rises, 0);
    EXPECT_EQ(Falls, 0);
}

} // namespace
