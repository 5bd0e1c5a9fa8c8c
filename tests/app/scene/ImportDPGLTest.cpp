// A model imported for per-texel painting on the OpenGL backend (headless): its colour map lands
// in the colour target as ImageMagick resamples it. The pictures stay in the working folder
// ("dp_map.png", "dp_want.png", "dp_colour.png") for a reviewer.
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/RgbaImage.h"
#include "app/scene/ImportDP.h"
#include "app/scene/MeshImport.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class ImportDPGL : public rendertest::GLWindow {
protected:
    void SetUp() override {
        GLWindow::SetUp();
        comms::RegisterImageCodecs();
        cMeshDraw_Services::ResetAll();
        MeshImport_Services::ResetAll();
        ImportDP_Services::ResetAll();
        MeshImport_Services::GetTextureID = [](const char *) { return -1; };
        PMS.Clear(true);
        CPMS = &PMS;
    }
    void TearDown() override {
        PMS.Clear(true);
        cMeshDraw_Services::ResetAll();
        MeshImport_Services::ResetAll();
        ImportDP_Services::ResetAll();
        GLWindow::TearDown();
    }
    pelmtest::TempDir Dir;
};

// The output of a command, stdout and stderr together.
std::string Shell(const std::string &Command) {
    std::string Out;
    if (FILE *p = popen((Command + " 2>&1").c_str(), "r")) {
        char Buf[256];
        while (fgets(Buf, sizeof Buf, p) != nullptr) {
            Out += Buf;
        }
        pclose(p);
    }
    return Out;
}

TEST_F(ImportDPGL, ColourMapReadBackFromTheTarget) {
    if (Shell("command -v compare").empty() || Shell("command -v convert").empty()) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    // Gentle ramps: red along x, green along y, so that any resampling filter agrees within a
    // level while a flip or a swapped axis shows at once.
    comms::cImage Map;
    ASSERT_TRUE(CreateRgbaImage(Map, 1000, 300));
    uint32_t *p = reinterpret_cast<uint32_t *>(Map.GetPixels(0));
    for (int y = 0; y < 300; y++) {
        for (int x = 0; x < 1000; x++) {
            const uint32_t r = uint32_t(40 + x * 150 / 999), g = uint32_t(30 + y * 120 / 299);
            p[y * 1000 + x] = 0xFF000000u | r << 16 | g << 8 | 128u;
        }
    }
    ARGB2RGBA(Map);
    const std::string MapPath = std::filesystem::absolute("dp_map.png").string();
    ASSERT_TRUE(comms::SaveImage(MapPath.c_str(), Map));
    const std::string Obj = Dir.File("plane.obj");
    std::ofstream(Dir.File("m.mtl")) << "newmtl skin\nmap_Kd " << MapPath << "\n";
    std::ofstream(Obj) << "mtllib m.mtl\nusemtl skin\n"
                          "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nv 0 2 0\nv 1 2 0\nv 2 2 0\n"
                          "vt 0 0\nvt 0.5 0\nvt 1 0\nvt 0 0.5\nvt 0.5 0.5\nvt 1 0.5\nvt 0 1\nvt 0.5 1\nvt 1 1\n"
                          "f 1/1 2/2 5/5 4/4\nf 2/2 3/3 6/6 5/5\nf 4/4 5/5 8/8 7/7\nf 5/5 6/6 9/9 8/8\n";
    ASSERT_TRUE(PMS.ImportDPMesh(nullptr, Obj.c_str()));
    ASSERT_EQ(PMS.RenderTargets.Count(), 1);
    MRenderTarget *t = PMS.RenderTargets[0];
    ASSERT_EQ(t->rtSizeX, 1024);
    ASSERT_EQ(t->rtSizeY, 512);
    ASSERT_NE(t->PaintStore, nullptr);
    PMS.UpdateDirtyFaces(false, -1);

    comms::cImage Got;
    ASSERT_TRUE(comms::cRender::SaveRenderTarget(t->ColorTexture, &Got));
    ASSERT_EQ(Got.Width, 1024);
    ASSERT_EQ(Got.Height, 512);
    const std::string GotPath = std::filesystem::absolute("dp_colour.png").string();
    const std::string WantPath = std::filesystem::absolute("dp_want.png").string();
    ASSERT_TRUE(comms::SaveImage(GotPath.c_str(), Got));
    Shell("convert '" + MapPath + "' -filter Triangle -resize '1024x512!' '" + WantPath + "'");
    // The peak absolute error over every channel, as a fraction of 255 in parentheses.
    const std::string Out = Shell("compare -metric PAE '" + WantPath + "' '" + GotPath + "' null:");
    const size_t Open = Out.find('(');
    ASSERT_NE(Open, std::string::npos) << Out;
    const double Peak = std::atof(Out.c_str() + Open + 1) * 255.0;
    EXPECT_LE(Peak, 1.0 + 1e-6) << Out;
}

} // namespace
