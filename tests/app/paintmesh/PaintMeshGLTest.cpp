// The paint mesh on the OpenGL backend (headless): the texture update writes every grid point's
// colour and normal words where the cell meshes sample them, and a painted cube is drawn in
// every view mode, with its wireframe and as its low-polygon base. The pictures are kept as
// PNG files in the working folder for a reviewer and checked by pixel statistics.
#include "MeshBuild.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/MeshInCell.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/VertexFormats.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"
#include "tests/comms/render/GLWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using comms::cRender;
using comms::cVec2;
using comms::cVec3;

namespace {

constexpr int ShotW = 256, ShotH = 192;

void RegisterFormats() {
    comms::cVertex::Format Uvts;
    Uvts.Add("TexCoord", comms::cVertexUsage::TexCoord, comms::cVertexType::Float, 2);
    Uvts.Add("Color", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
    Uvts.Add("Specular", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
    comms::VertexUVTS::FormatID = cRender::AddVertexFormat(Uvts);
    comms::cVertex::Format Tbn;
    Tbn.Add("Pos", comms::cVertexUsage::Position, comms::cVertexType::Float, 3);
    Tbn.Add("TexCoord", comms::cVertexUsage::TexCoord, comms::cVertexType::Float, 2);
    Tbn.Add("N", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
    Tbn.Add("T", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
    Tbn.Add("B", comms::cVertexUsage::Generic, comms::cVertexType::UByte, 4);
    comms::VertexTBN::FormatID = cRender::AddVertexFormat(Tbn);
}

// Bytes R, G, B, A of a render target at texture coordinates (s, t), t = 0 on the first row.
uint32_t TexelAt(int Texture, float s, float t) {
    comms::cImage Image;
    EXPECT_TRUE(cRender::SaveRenderTarget(Texture, &Image));
    const int x = int(s * float(Image.Width)), y = int(t * float(Image.Height));
    const unsigned char *p = Image.GetPixels(0) + (size_t(y) * size_t(Image.Width) + size_t(x)) * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Paint(PolyMesh &m, unsigned int f, uint32_t Color, float Opacity, const cVec3 &Normal) {
    FaceInfo &F = m.Faces[int(f)];
    for (int i = 0; i < F.GridW * F.GridH; i++) {
        F.Points[i] = SurfPoint3D{cVec3::Zero, Normal, Color, 0.0f, Opacity, Normal};
    }
}

class PaintMeshGL : public rendertest::GLWindow {
protected:
    void SetUp() override {
        GLWindow::SetUp();
        comms::RegisterImageCodecs();
        RegisterFormats();
        cMeshDraw_Services::ResetAll();
        PMS.Clear(true);
        CPMS = &PMS;
    }
    void TearDown() override {
        PMS.Clear(true);
        cMeshDraw_Services::ResetAll();
        GLWindow::TearDown();
    }
};

// A cube of half size 1, each side 2 x 2 quads with its own corners, turned to show three
// sides; side s takes cell (s % 3, s / 3) of a 3 x 2 texture atlas.
void Cube(PolyMesh &m) {
    const cVec3 N[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const float a = 0.6f, b = 0.5f;
    auto Turn = [&](cVec3 p) {
        p = cVec3(p.x * std::cos(a) + p.z * std::sin(a), p.y, -p.x * std::sin(a) + p.z * std::cos(a));
        return cVec3(p.x, p.y * std::cos(b) - p.z * std::sin(b), p.y * std::sin(b) + p.z * std::cos(b));
    };
    for (int s = 0; s < 6; s++) {
        const cVec3 n = N[s];
        const cVec3 u = std::fabs(n.x) > 0.5f ? cVec3(0, 1, 0) : cVec3(1, 0, 0);
        const cVec3 v = cVec3::Cross(n, u);
        const int Normal = m.AddVertexN(Turn(n));
        const unsigned Base = unsigned(m.Corners.Count());
        for (int j = 0; j <= 2; j++) {
            for (int i = 0; i <= 2; i++) {
                VertexUV c{};
                c.PosIndex = unsigned(m.AddVertexPos(Turn(n + u * float(i - 1) + v * float(j - 1))));
                c.NormalIndex = unsigned(Normal);
                c.UV = cVec2((float(s % 3) + 0.05f + 0.45f * float(i)) / 3.0f,
                             (float(s / 3) + 0.05f + 0.45f * float(j)) / 2.0f);
                c.UV0 = c.UV;
                m.AddVertexUV(&c);
            }
        }
        for (int j = 0; j < 2; j++) {
            for (int i = 0; i < 2; i++) {
                const unsigned c0 = Base + unsigned(j * 3 + i);
                meshbuild::Face(m, {c0, c0 + 1, c0 + 4, c0 + 3});
            }
        }
    }
    for (int f = 0; f < m.Faces.Count(); f++) {
        hash_context c;
        m.FaceCorners.start_scan(unsigned(f), c);
        while (unsigned int *e = m.FaceCorners.next(c)) {
            m.CarcassCorners.add(unsigned(f), *e);
        }
        m.Faces[f].RTIndex = 0;
        meshbuild::GiveGrid(m, unsigned(f), 8, 8);
    }
    MRenderTarget *t = new MRenderTarget;
    t->rtSizeX = t->rtSizeY = 128;
    m.RenderTargets.Add(t);
    m.ModelScale = 1.0f;
    m.CellSize = m.GetBestCellSize(m.Bounds);
    m.CreateUVEdgesInfo();
    m.CreatePaddingInfo();
    m.CreateMultiRenderTargets(-1);
    m.PutFacesInCells();
}

struct Stats {
    int Covered = 0;     // pixels not of the background
    int RedMost = 0;     // covered pixels whose red channel leads clearly
    int GreenMost = 0;
    int Yellowish = 0;   // red and green high, blue low: the wireframe's colour
};

Stats Measure(const std::vector<unsigned char> &p) {
    Stats s;
    for (size_t i = 0; i + 3 < p.size(); i += 4) {
        const int r = p[i], g = p[i + 1], b = p[i + 2];
        if (std::abs(r - 20) + std::abs(g - 20) + std::abs(b - 30) < 12) {
            continue;
        }
        s.Covered++;
        s.RedMost += r > g + 40 && r > b + 40;
        s.GreenMost += g > r + 40 && g > b + 40;
        s.Yellowish += r > 200 && g > 200 && b < 80;
    }
    return s;
}

} // namespace

TEST_F(PaintMeshGL, TextureUpdateWritesGridPointsWhereTheMeshSamples) {
    // Two quads stacked in v: face 0 over v 0..0.5, face 1 over v 0.5..1.
    meshbuild::QuadGrid(PMS, 1, 2);
    while (PMS.Normals.Count() < PMS.Positions.Count()) {
        PMS.AddVertexN(cVec3(0, 0, 1));
    }
    MRenderTarget *t = new MRenderTarget;
    t->rtSizeX = t->rtSizeY = 64;
    PMS.RenderTargets.Add(t);
    PMS.CreateMultiRenderTargets(-1);
    ASSERT_NE(t->ColorTexture, -1);
    meshbuild::GiveGrid(PMS, 0, 4, 4);
    meshbuild::GiveGrid(PMS, 1, 4, 4);
    Paint(PMS, 0, 0x40C08020u, 0.6f, cVec3(0, 0, 1));
    Paint(PMS, 1, 0x9010E070u, 1.0f, cVec3(1, 0, 0));
    PMS.SetAllDirty();
    PMS.UpdateDirtyFaces(false, -1);

    struct Row {
        const char *Why;
        float u, v; // the grid point's texture coordinates
        uint32_t Color, NormalTop;
    } Rows[] = {
        {"face 0, point (1, 1): red and blue exchanged, alpha floor(255 * 0.6)", 0.375f, 0.1875f, 0x992080C0u, 0x40},
        {"face 1, point (2, 2): opaque", 0.625f, 0.8125f, 0xFF70E010u, 0x90},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // The cell meshes sample (u, 1 - v).
        const uint32_t c = TexelAt(t->ColorTexture, r.u, 1.0f - r.v);
        for (int k = 0; k < 4; k++) {
            EXPECT_NEAR(int((c >> (8 * k)) & 0xFF), int((r.Color >> (8 * k)) & 0xFF), 2) << "byte " << k;
        }
        const uint32_t n = TexelAt(t->NormalTexture, r.u, 1.0f - r.v);
        EXPECT_NEAR(int(n >> 24), int(r.NormalTop), 2) << "specular in the normal target's top byte";
    }
    // The packed normals: face 0 faces +z, face 1 +x.
    const uint32_t n0 = TexelAt(t->NormalTexture, 0.375f, 1.0f - 0.1875f);
    EXPECT_NEAR(int((n0 >> 16) & 0xFF), 255, 2);
    EXPECT_NEAR(int(n0 & 0xFF), 128, 2);
    const uint32_t n1 = TexelAt(t->NormalTexture, 0.625f, 1.0f - 0.8125f);
    EXPECT_NEAR(int(n1 & 0xFF), 255, 2);
}

TEST_F(PaintMeshGL, PaintedCubeInEveryViewMode) {
    // The pictures are drawn into a target of their own, with a depth buffer.
    const int Shot = cRender::AddRenderTarget(ShotW, ShotH, comms::cFormat::Rgba8, GetNearestSID(), false, 1);
    const int ShotDepth = cRender::AddRenderDepth(Shot);
    ASSERT_NE(Shot, -1);
    ASSERT_NE(ShotDepth, -1);
    m_Viewer.m_State.Pos = cVec3(0, 0, 4);
    m_Viewer.Update();
    Cube(PMS);
    // Sides: +x red, -x green, +y red, -y green, +z red, -z green; specular on the red ones.
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        const int Side = f / 4;
        const cVec3 n = PMS.Normals[Side];
        Paint(PMS, unsigned(f), Side % 2 == 0 ? 0xC0E02020u : 0x0020D040u, 1.0f, n);
    }
    // One frozen face of the side facing the viewer shows the freeze pattern.
    for (int i = 0; i < 64; i++) {
        PMS.Faces[16].Points[i].Freeze = 1.0f;
    }
    PMS.SetAllDirty();
    PMS.UpdateDirtyFaces(false, -1);
    PMS.CreateMeshes();
    ASSERT_GT(PMS.CellMeshes.elem_count(), 0);

    static int Mode = 0;
    static bool Wire = false;
    cMeshDraw_Services::ShadeMode = [] { return Mode; };
    cMeshDraw_Services::DrawWireframe = [] { return Wire; };
    cMeshDraw_Services::WireframeColor = [] { return 0xFFFFFF00u; };
    cMeshDraw_Services::FreezeView = [] { return true; };
    const int Depth = cRender::GetDepthStateID(true, true, comms::cDepthFunc::LessEqual);
    auto Picture = [&](const std::string &Name, bool LowPoly) {
        const int Face = 0;
        cRender::PushRenderTarget(&Shot, 1, ShotDepth, &Face, false);
        cRender::Clear(true, true, comms::cColor(20 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1.0f), 1.0f);
        cRender::SetDepthState(Depth);
        if (LowPoly) {
            PMS.DrawLoPolyMesh(true);
        } else {
            PMS.RefineMeshes();
            PMS.Render();
        }
        cRender::PopRenderTarget();
        comms::cImage Image;
        EXPECT_TRUE(cRender::SaveRenderTarget(Shot, &Image));
        const std::string File = (std::filesystem::current_path() / ("paintmesh_" + Name + ".png")).string();
        EXPECT_TRUE(comms::SaveImage(File.c_str(), Image));
        const unsigned char *p = Image.GetPixels(0);
        return Measure(std::vector<unsigned char>(p, p + size_t(ShotW) * ShotH * 4));
    };
    for (Mode = 0; Mode <= 5; Mode++) {
        SCOPED_TRACE(Mode);
        const Stats s = Picture("view" + std::to_string(Mode), false);
        EXPECT_GT(s.Covered, ShotW * ShotH / 10) << "the cube covers a good part of the picture";
        EXPECT_LT(s.Covered, ShotW * ShotH * 9 / 10);
        if (Mode == 3) {
            // Colour only: the painted sides show as painted.
            EXPECT_GT(s.RedMost, s.Covered / 5);
            EXPECT_GT(s.GreenMost, s.Covered / 10);
        }
    }
    Mode = 3;
    Wire = true;
    const Stats w = Picture("wireframe", false);
    EXPECT_GT(w.Yellowish, 50) << "the wireframe's lines";
    Wire = false;
    const Stats l = Picture("lowpoly", true);
    EXPECT_GT(l.Covered, ShotW * ShotH / 10);
    EXPECT_EQ(PMS.LoPolyMeshes.Count(), 1);
}
