// The texture imports and the material list window in the running program: a picture painted
// into the current layer lands with its top at v = 1, a specular file sets the specular byte, a
// reference-only target takes the file as its texture, and the list window is rebuilt in its place.
#include "app/files/FileCommands.h"
#include "app/files/MapCommands.h"
#include "app/files/MaterialLists.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/PenInterface.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageIO.h"
#include "tests/app/paintmesh/LayerSceneFixture.h"
#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

namespace textureimporttest {

std::string Chosen;

// A 64 x 64 picture whose top half (as a viewer shows them) are Top and the rest Bottom,
// written as PNG; colours are 0xAARRGGBB.
bool WritePicture(const std::string &Path, uint32_t Top, uint32_t Bottom) {
    comms::cImage Image;
    if (!Image.Create(comms::cFormat::Rgba8, 64, 64, 1, 1)) {
        return false;
    }
    for (int y = 0; y < 64; y++) {
        const uint32_t c = y >= 32 ? Top : Bottom; // row 0 is the bottom row
        for (int x = 0; x < 64; x++) {
            uint8_t *p = Image.Pixels + (y * 64 + x) * 4;
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
            p[3] = uint8_t(c >> 24);
        }
    }
    return comms::SaveImage(Path.c_str(), Image);
}

class TextureImport : public LayerSceneTest {
protected:
    void SetUp() override {
        char Here[4096];
        OldWork = getcwd(Here, sizeof Here) != nullptr ? Here : "";
        ASSERT_EQ(chdir(Work.Path().c_str()), 0);
        App = std::make_unique<pelmtest::OffscreenApp>(320, 240, pelmtest::CopyUiData);
        ASSERT_TRUE(App->IsUp());
        App->Steps(2);
        LayerSceneTest::SetUp();
        comms::cIO::s_LoadFileDialog = [](const char *, const comms::cList<comms::cStr> &, comms::cStr *Path,
                                          const char *, const char *) {
            *Path = Chosen.c_str();
            return !Chosen.empty();
        };
        Chosen.clear();
    }
    void TearDown() override {
        LayerSceneTest::TearDown();
        App.reset();
        comms::cIO::s_LoadFileDialog = KeptLoad;
        if (!OldWork.empty()) {
            EXPECT_EQ(chdir(OldWork.c_str()), 0);
        }
    }
    // One quad with its grid on layer 0 and the current layer 1, its material laid out by one UV set.
    void OneQuad() {
        Build(1, {1});
        RTUVSet *s = new RTUVSet;
        s->Name = "Body";
        s->AddMaterial();
        s->MtlsList[0]->MtlIndex = 0;
        PMS.UVSets.Add(s);
        PMS.Materials.Add(new OneMaterial);
        PMS.Faces[0].MtlIndex = 0;
    }
    pelmtest::TempDir Work;
    std::string OldWork;
    std::unique_ptr<pelmtest::OffscreenApp> App;
    decltype(comms::cIO::s_LoadFileDialog) KeptLoad = comms::cIO::s_LoadFileDialog;
};

TEST_F(TextureImport, APictureIsPaintedWithItsTopAtTheTopOfTheUVSquare) {
    OneQuad();
    Chosen = Work.Path() + "/pic.png";
    ASSERT_TRUE(WritePicture(Chosen, 0xFFFF0000u, 0xFF0000FFu));
    LoadTexture();
    const OneLayerPoint *p = At(0, 1);
    ASSERT_NE(p, nullptr);
    const int W = PMS.Faces[0].GridW, H = PMS.Faces[0].GridH;
    // Grid row H - 1 sits at v = 1, row 0 at v = 0.
    EXPECT_EQ(p[(H - 1) * W].Color & 0xFFFFFFu, 0xFF0000u) << "the picture's top row";
    EXPECT_EQ(p[0].Color & 0xFFFFFFu, 0x0000FFu) << "the picture's bottom row";
    EXPECT_EQ(p[0].Opacity, 1.0f);

    // A cancelled dialog or a file that does not load paints nothing.
    Paint(0, 1, 0x00123456u, 0.0f);
    for (const std::string &Path : {std::string(), Work.Path() + "/missing.png"}) {
        Chosen = Path;
        LoadTexture();
        EXPECT_EQ(At(0, 1)[0].Color, 0x00123456u) << Path;
    }
}

TEST_F(TextureImport, ASpecularFileSetsTheSpecularByteOnly) {
    OneQuad();
    Paint(0, 1, 0x00336699u, 0.5f);
    Chosen = Work.Path() + "/specular_grey.png";
    ASSERT_TRUE(WritePicture(Chosen, 0xFFC8C8C8u, 0xFFC8C8C8u));
    LoadSpecular();
    const OneLayerPoint *p = At(0, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0].Color, 0xC8336699u) << "grey 200 goes into the specular byte, the colour stays";
    EXPECT_EQ(p[0].Opacity, 1.0f);

    Paint(0, 1, 0x00336699u, 0.5f);
    Chosen = Work.Path() + "/missing.png";
    LoadSpecular();
    EXPECT_EQ(At(0, 1)[0].Color, 0x00336699u) << "no texture, no change";
}

TEST_F(TextureImport, AReferenceTargetTakesTheFileAsItsTexture) {
    OneQuad();
    MRenderTarget *t = new MRenderTarget;
    t->UseExternalTexture = true;
    PMS.RenderTargets.Add(t);
    ASSERT_TRUE(t->IsRef());
    Chosen = Work.Path() + "/ref.png";
    ASSERT_TRUE(WritePicture(Chosen, 0xFFFF0000u, 0xFF0000FFu));
    Paint(0, 1, 0x00123456u, 0.0f);
    PolyMesh::GeoChanged = false;
    LoadTexture();
    EXPECT_NE(t->ColorTexture, -1);
    EXPECT_EQ(std::string(IRS->GetTextureName(t->ColorTexture)), Chosen);
    EXPECT_EQ(std::string(t->ExtTextureName.cpchar()), Chosen);
    EXPECT_TRUE(PolyMesh::GeoChanged);
    EXPECT_EQ(At(0, 1)[0].Color, 0x00123456u) << "nothing is painted into the layer";
}

TEST_F(TextureImport, TheMaterialWindowIsRebuiltInItsPlace) {
    OneMaterial *m = new OneMaterial;
    m->Name = "Bronze";
    PMS.Materials.Add(m);
    BaseWidget *Old = PenInterface::CreateClassEditorWindow(&PMS.Materials, "MATERIALS", "MATERIALS",
                                                            Rct{30, 40, 200, 150}, true, 80, 640, 80, 2500, true,
                                                            false, 0, 0);
    ASSERT_NE(Old, nullptr);
    PenInterface::Materials = Old;
    const float X = Old->X, Y = Old->Y;
    const auto Wd = Old->Width;
    m = new OneMaterial;
    m->Name = "Copper";
    PMS.Materials.Add(m);
    OnChangeMtlList();
    BaseWidget *New = PenInterface::Materials;
    ASSERT_NE(New, nullptr);
    EXPECT_FALSE(BaseWidget::IsLive(Old)) << "the old window is replaced";
    EXPECT_EQ(New->X, X);
    EXPECT_EQ(New->Y, Y);
    EXPECT_EQ(New->Width, Wd);
    App->Step();
    EXPECT_GT(New->SubWidgets.Count(), 0) << "the new window holds the list's editor";

    // With no window nothing is made.
    PenInterface::Materials = nullptr;
    OnChangeMtlList();
    EXPECT_EQ(PenInterface::Materials, nullptr);
}

// Rebuilt again and again, with frames drawn between, the window keeps its header, its size
// and its place on the screen.
TEST_F(TextureImport, RebuildsKeepTheMaterialWindowsSizeAndPlace) {
    PMS.Materials.Add(new OneMaterial);
    PenInterface::Materials = PenInterface::CreateClassEditorWindow(
        &PMS.Materials, "MATERIALS", "MATERIALS", Rct{30, 40, 200, 150}, true, 80, 640, 80, 2500, true, false, 0, 0);
    ASSERT_NE(PenInterface::Materials, nullptr);
    App->Step();
    BaseWidget *Header = PenInterface::Materials->GetParentWidget();
    ASSERT_NE(Header, nullptr);
    const Rct First{PenInterface::Materials->ScreenX, PenInterface::Materials->ScreenY,
                    float(PenInterface::Materials->Width), float(PenInterface::Materials->Height)};
    for (int i = 0; i < 3; i++) {
        PMS.Materials.Add(new OneMaterial);
        OnChangeMtlList();
        App->Step();
        BaseWidget *w = PenInterface::Materials;
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->GetParentWidget(), Header) << "rebuild " << i;
        EXPECT_EQ(w->ScreenX, First.x) << "rebuild " << i;
        EXPECT_EQ(w->ScreenY, First.y) << "rebuild " << i;
        EXPECT_EQ(float(w->Width), First.w) << "rebuild " << i;
        EXPECT_EQ(float(w->Height), First.h) << "rebuild " << i;
    }
    PenInterface::Materials = nullptr;
}

} // namespace textureimporttest
