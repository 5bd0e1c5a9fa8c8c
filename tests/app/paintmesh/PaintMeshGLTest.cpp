// The paint mesh on the OpenGL backend (headless): the texture update writes every grid point's
// colour and normal words where the cell meshes sample them, and a painted cube is drawn in
// every view mode, with its wireframe and as its low-polygon base. The pictures are kept as
// PNG files in the working folder for a reviewer and checked by pixel statistics. A sphere is
// lit in every shaded view mode from every side the camera orbits to. The common shader
// constants reach their uniforms after a program is rebuilt or its id is reused.
#include "PaintedCube.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/TexelQueries.h"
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

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using comms::cRender;
using comms::cVec2;
using comms::cVec3;

namespace {

using paintedcube::Cube;
using paintedcube::Paint;
using paintedcube::RegisterFormats;

constexpr int ShotW = 256, ShotH = 192;

// Bytes R, G, B, A of a render target at texture coordinates (s, t), t = 0 on the first row.
uint32_t TexelAt(int Texture, float s, float t) {
    comms::cImage Image;
    EXPECT_TRUE(cRender::SaveRenderTarget(Texture, &Image));
    const int x = int(s * float(Image.Width)), y = int(t * float(Image.Height));
    const unsigned char *p = Image.GetPixels(0) + (size_t(y) * size_t(Image.Width) + size_t(x)) * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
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

// A per-texel store for the mesh's render target 0, built and with its two render targets.
ModelPointsScope *BuildStore(PolyMesh &m, int Size) {
    MRenderTarget *t = m.RenderTargets[0];
    ModelPointsScope *s = new ModelPointsScope;
    t->PaintStore = s;
    s->SizeX = s->SizeY = Size;
    EXPECT_TRUE(s->CreateFromMesh(&m, 0, false));
    EXPECT_TRUE(s->CreateTextures(Size, Size));
    t->ColorTexture = s->ColorRT;
    t->NormalTexture = s->NormalRT;
    return s;
}

// Calls f(x, y, summ, layer-0 point or null) for every texel of every tile.
template <class Fn> void EachTexel(ModelPointsScope &s, Fn f) {
    hash_context c;
    for (int i = s.Tiles.next_i(c); i != -1; i = s.Tiles.next_i(c)) {
        auto *r = s.Tiles.elem_rec(i);
        MapQuad *T = r->value;
        LayerQuad *b = T->FindLayer(0);
        for (int k = 0; k < 256; k++) {
            f(int(r->key.V1) * 16 + k % 16, int(r->key.V2) * 16 + k / 16, T->Summ[k],
              b != nullptr ? &b->Points[k] : nullptr);
        }
    }
}

struct Stats {
    int Covered = 0;     // pixels not of the background
    int RedMost = 0;     // covered pixels whose red channel leads clearly
    int GreenMost = 0;
    int Yellowish = 0;   // red and green high, blue low: the wireframe's colour
    int Grey = 0;        // covered pixels with no channel leading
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
        s.Grey += std::abs(r - g) < 16 && std::abs(g - b) < 16;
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

TEST_F(PaintMeshGL, StoreTargetsReadBackAsTheStoreHoldsThem) {
    // A 4 x 4 grid of unit quads whose UVs fill the middle of the texture: one island with
    // border padding around it. Depth rises along x: 1/16 per texel.
    meshbuild::QuadGrid(PMS, 4, 4);
    while (PMS.Normals.Count() < PMS.Positions.Count()) {
        PMS.AddVertexN(cVec3(0, 0, 1));
    }
    for (int c = 0; c < PMS.Corners.Count(); c++) {
        VertexUV &k = PMS.Corners[c];
        k.UV = cVec2(0.25f + 0.5f * k.UV.x, 0.25f + 0.5f * k.UV.y);
        k.TangentA = cVec3(1, 0, 0);
        k.TangentB = cVec3(0, 1, 0);
    }
    MRenderTarget *t = new MRenderTarget;
    t->UseExternalTexture = true;
    PMS.RenderTargets.Add(t);
    PMS.ModelScale = 1.0f;
    constexpr int Size = 64;
    ModelPointsScope *s = BuildStore(PMS, Size);
    int Covered = 0;
    EachTexel(*s, [&](int x, int y, LayersSumm &l, OneLayerPoint2D *p) {
        l.Freeze = uint16_t((x * 977 + y * 131) & 0xFFFF);
        if (p != nullptr && TexelKind(l.Code) == 1) {
            p->Color = 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | uint32_t((x ^ y) & 255);
            p->Specular = uint8_t(x + y);
            p->Depth = float(x) / 16.0f;
            Covered++;
        }
    });
    ASSERT_GT(Covered, 32 * 32 / 2);
    ASSERT_TRUE(s->FullRefresh) << "a build asks for a full refresh";
    PMS.UpdateDirtyFaces(false, -1);
    EXPECT_FALSE(s->FullRefresh);

    comms::cImage C, N;
    ASSERT_TRUE(cRender::SaveRenderTarget(s->ColorRT, &C));
    ASSERT_TRUE(cRender::SaveRenderTarget(s->NormalRT, &N));
    ASSERT_EQ(C.Width, Size);
    ASSERT_EQ(N.Height, Size);
    int Wrong = 0, Ramp = 0, Checked = 0;
    EachTexel(*s, [&](int x, int y, LayersSumm &l, OneLayerPoint2D *) {
        // The cell meshes sample (u, 1 - v): texel row y is read-back row Size - 1 - y.
        const size_t o = (size_t(Size - 1 - y) * Size + size_t(x)) * 4;
        const unsigned char *c = C.GetPixels(0) + o, *n = N.GetPixels(0) + o;
        int X = int(l.NrmX) + int(l.LNrmX) - 128, Y = int(l.NrmY) + int(l.LNrmY) - 128;
        clampnm(X, Y);
        const int Want[8] = {int(l.Color >> 16 & 255), int(l.Color >> 8 & 255), int(l.Color & 255), int(l.Color >> 24),
                             X, Y, l.Freeze >> 8, l.Specular};
        const int Got[8] = {c[0], c[1], c[2], c[3], n[0], n[1], n[2], n[3]};
        Checked++;
        if (!std::equal(Want, Want + 8, Got)) {
            if (Wrong++ < 5) {
                ADD_FAILURE() << "texel (" << x << ", " << y << "): colour " << Got[0] << " " << Got[1] << " " << Got[2]
                              << " " << Got[3] << " normal " << Got[4] << " " << Got[5] << " " << Got[6] << " "
                              << Got[7] << ", want " << Want[0] << " " << Want[1] << " " << Want[2] << " " << Want[3]
                              << " / " << Want[4] << " " << Want[5] << " " << Want[6] << " " << Want[7];
            }
        }
        // DuLen = 4 |grad u| = 4 * 0.5 / 4 = 0.5: n ~ (2 (1/16) 0.5 * 64 / 8, 0, 1) = (0.5, 0, 1).
        if (TexelKind(l.Code) == 1 && (std::abs(n[0] - int(128 + 127 * 0.5 / std::sqrt(1.25))) > 1 ||
                                       std::abs(n[1] - 128) > 1)) {
            Ramp++;
        }
    });
    EXPECT_EQ(Wrong, 0) << "of " << Checked << " texels";
    EXPECT_EQ(Ramp, 0) << "covered texels off the ramp's normal";
    EXPECT_EQ(Checked, s->Tiles.elem_count() * 256);
}

TEST_F(PaintMeshGL, PerTexelCubeInShadedAndReliefModes) {
    const int Shot = cRender::AddRenderTarget(ShotW, ShotH, comms::cFormat::Rgba8, GetNearestSID(), false, 1);
    const int ShotDepth = cRender::AddRenderDepth(Shot);
    ASSERT_NE(Shot, -1);
    m_Viewer.m_State.Pos = cVec3(0, 0, 4);
    m_Viewer.Update();
    Cube(PMS, true);
    constexpr int Size = 128;
    ModelPointsScope *s = BuildStore(PMS, Size);
    // Sides by atlas cell: even sides red, odd green; bumps of depth across every side.
    EachTexel(*s, [&](int x, int y, LayersSumm &, OneLayerPoint2D *p) {
        if (p == nullptr) {
            return;
        }
        const int Side = std::min(2, x * 3 / Size) + 3 * std::min(1, y * 2 / Size);
        p->Color = Side % 2 == 0 ? 0xFFE02020u : 0xFF20D040u;
        p->Depth = 0.02f * std::sin(float(x) * 0.7f) * std::sin(float(y) * 0.7f);
    });
    PMS.UpdateDirtyFaces(false, -1);
    PMS.CreateMeshes();
    ASSERT_GT(PMS.CellMeshes.elem_count(), 0);
    hash_context hc;
    while (MeshInCell **m = PMS.CellMeshes.next(hc)) {
        EXPECT_EQ((*m)->ShaderKind, 2) << "store targets draw with the tangent-frame shader";
    }
    static int Mode = 0;
    cMeshDraw_Services::ShadeMode = [] { return Mode; };
    const int Depth = cRender::GetDepthStateID(true, true, comms::cDepthFunc::LessEqual);
    Stats Got[6];
    for (Mode = 0; Mode <= 5; Mode += 5) {
        const int Face = 0;
        cRender::PushRenderTarget(&Shot, 1, ShotDepth, &Face, false);
        cRender::Clear(true, true, comms::cColor(20 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1.0f), 1.0f);
        cRender::SetDepthState(Depth);
        PMS.RefineMeshes();
        PMS.Render();
        cRender::PopRenderTarget();
        comms::cImage Image;
        EXPECT_TRUE(cRender::SaveRenderTarget(Shot, &Image));
        const std::string File =
            (std::filesystem::current_path() / ("paintmesh_texel_view" + std::to_string(Mode) + ".png")).string();
        EXPECT_TRUE(comms::SaveImage(File.c_str(), Image));
        const unsigned char *p = Image.GetPixels(0);
        Got[Mode] = Measure(std::vector<unsigned char>(p, p + size_t(ShotW) * ShotH * 4));
    }
    for (int m : {0, 5}) {
        SCOPED_TRACE(m);
        EXPECT_GT(Got[m].Covered, ShotW * ShotH / 10) << "the cube covers a good part of the picture";
        EXPECT_LT(Got[m].Covered, ShotW * ShotH * 9 / 10);
    }
    EXPECT_GT(Got[0].RedMost, Got[0].Covered / 5) << "shaded: the store's red sides";
    EXPECT_GT(Got[0].GreenMost, Got[0].Covered / 10) << "and its green ones";
    EXPECT_GT(Got[5].Grey, Got[5].Covered * 9 / 10) << "relief: grey, the colour left out";
}

TEST_F(PaintMeshGL, SphereLitInEveryShadedViewModeFromEverySide) {
    const int Shot = cRender::AddRenderTarget(ShotW, ShotH, comms::cFormat::Rgba8, GetNearestSID(), false, 1);
    const int ShotDepth = cRender::AddRenderDepth(Shot);
    ASSERT_NE(Shot, -1);
    static int Mode = 0;
    cMeshDraw_Services::ShadeMode = [] { return Mode; };
    const int Depth = cRender::GetDepthStateID(true, true, comms::cDepthFunc::LessEqual);
    struct Row {
        const char *Why;
        bool PerTexel;
        std::vector<int> Modes;
    } Rows[] = {
        {"per-texel store: the normal rebuilt from the tangent frame and the store's offsets", true, {0, 1, 2, 4, 5}},
        {"texture mode before the first texture update: the cleared normal target holds no normal", false,
         {0, 1, 2, 5}},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        PMS.Clear(true);
        meshbuild::UVSphere(PMS, 24, 12);
        paintedcube::Drawable(PMS, r.PerTexel);
        if (r.PerTexel) {
            ModelPointsScope *s = BuildStore(PMS, 128);
            EachTexel(*s, [](int, int, LayersSumm &, OneLayerPoint2D *p) {
                if (p != nullptr) {
                    p->Color = 0xFFC0C0C0u;
                    p->Specular = 160;
                }
            });
            PMS.UpdateDirtyFaces(false, -1);
        }
        PMS.CreateMeshes();
        ASSERT_GT(PMS.CellMeshes.elem_count(), 0);
        for (int m : r.Modes) {
            Mode = m;
            for (int Turn = 0; Turn < 4; Turn++) {
                SCOPED_TRACE("view mode " + std::to_string(m) + ", orbit " + std::to_string(90 * Turn));
                const float a = float(Turn) * 1.5707963f;
                m_Viewer.SetLookAtViewProjection(cVec3(4.0f * std::sin(a), 1.2f, 4.0f * std::cos(a)), cVec3::Zero, 50.0f,
                                                 comms::cRect(0, 0, ShotW, ShotH), 0.1f, 100.0f);
                const int Face = 0;
                cRender::PushRenderTarget(&Shot, 1, ShotDepth, &Face, false);
                cRender::Clear(true, true, comms::cColor(20 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1.0f), 1.0f);
                cRender::SetDepthState(Depth);
                PMS.RefineMeshes();
                PMS.Render();
                cRender::PopRenderTarget();
                comms::cImage Image;
                ASSERT_TRUE(cRender::SaveRenderTarget(Shot, &Image));
                EXPECT_TRUE(comms::SaveImage((std::filesystem::current_path() /
                                              ("paintmesh_sphere" + std::string(r.PerTexel ? "_texel" : "") + "_view" +
                                               std::to_string(m) + "_orbit" + std::to_string(90 * Turn) + ".png"))
                                                 .string()
                                                 .c_str(),
                                             Image));
                // The points of the sphere facing the light (to the right, above and in front
                // of the camera) and its mirror across the view axis, as the camera sees them.
                const cVec3 R = m_Viewer.m_Right, U = m_Viewer.m_Up, F = m_Viewer.m_Forward;
                auto Grey = [&](float Side) {
                    const cVec3 n = cVec3::Normalize(R * (0.866f * Side) + U * (0.43f * Side) - F * 0.43f);
                    cVec2 At;
                    EXPECT_TRUE(m_Viewer.WorldToClosestScreenPoint(n * 0.8f, &At));
                    const int x = std::clamp(int(At.x), 0, ShotW - 1), y = std::clamp(int(At.y), 0, ShotH - 1);
                    const unsigned char *p = Image.GetPixels(0) + (size_t(ShotH - 1 - y) * ShotW + size_t(x)) * 4;
                    return (int(p[0]) + int(p[1]) + int(p[2])) / 3.0;
                };
                const double Lit = Grey(1.0f), Dark = Grey(-1.0f);
                EXPECT_GT(Lit, 40.0) << "the lit side is bright";
                EXPECT_GE(Lit, 1.5 * Dark) << "lit " << Lit << ", dark " << Dark;
            }
        }
    }
}

TEST_F(PaintMeshGL, ShaderDefaultsFollowTheProgramThroughAReloadAndAReusedId) {
    // Float uniforms Names, each read by the fragment stage so that it stays active.
    auto Text = [](const std::vector<std::string> &Names) {
        std::string t = "// Vertex shader\nattribute vec3 Pos;\nvoid main() { gl_Position = vec4(Pos, 1.0); }\n"
                        "// Fragment shader\n";
        for (const std::string &n : Names) {
            t += "uniform float " + n + ";\n";
        }
        t += "void main() { gl_FragColor = vec4(0.0";
        for (const std::string &n : Names) {
            t += " + " + n;
        }
        return t + "); }\n";
    };
    cMeshDraw_Services::ShadeMode = [] { return 0; };
    cMeshDraw_Services::FreezeView = [] { return true; };
    cMeshDraw_Services::LightAmbient = [] { return 0.25f; };
    // The light is a global other tests read: put back however the test ends.
    struct KeepLight {
        cVec3 Kept = GlobalLightList[0];
        ~KeepLight() { GlobalLightList[0] = Kept; }
    } Light0;
    GlobalLightList[0] = cVec3(0, 0, 1);
    // The value a uniform of the current program holds; -1 when it has none of that name.
    auto Held = [](const char *Name) {
        GLint p = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &p);
        const GLint l = glGetUniformLocation(GLuint(p), Name);
        GLfloat v = -1.0f;
        if (l >= 0) {
            glGetUniformfv(GLuint(p), l, &v);
        }
        return v;
    };
    const float ScaleX = float(IRS->GetViewPort().w) / 40.0f;
    struct Row {
        const char *Why;
        std::vector<std::string> Names;
        int How; // 0 a new shader, 1 the file rebuilt under the same id, 2 a new file in the freed id
    } Rows[] = {
        {"two of the constants", {"LDiffuse", "FreezeInv"}, 0},
        {"rebuilt with more, in another order", {"FreezeMod", "ScaleX", "LAmbient", "LDiffuse", "FreezeInv"}, 1},
        {"rebuilt with fewer", {"LAmbient", "FreezeMod"}, 1},
        {"another program in the freed id", {"ScaleX", "LDiffuse", "LAmbient"}, 2},
    };
    int Shader = -1;
    float Light = 1.0f;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        const char *File = r.How == 2 ? "TestDefaultsOther" : "TestDefaults";
        rendertest::WriteShader(File, Text(r.Names));
        if (r.How == 1) {
            cRender::ReloadShaders();
        } else {
            if (r.How == 2) {
                cRender::FreeShader(Shader);
            }
            const int Was = Shader;
            Shader = cRender::GetShaderID(File, comms::cVertex::PositionOnly::FormatID, nullptr);
            ASSERT_GE(Shader, 0) << comms::cLog::GetLog();
            if (r.How == 2) {
                ASSERT_EQ(Shader, Was) << "the freed id is taken again";
            }
        }
        cRender::SetShader(Shader);
        Light += 1.0f;
        SetShaderDefaults(Shader, Light);
        const std::set<std::string> Has(r.Names.begin(), r.Names.end());
        const struct {
            const char *Name;
            float Value;
        } Expected[] = {{"LDiffuse", Light}, {"FreezeInv", 1.5f}, {"FreezeMod", 1.0f}, {"LAmbient", 0.25f},
                        {"ScaleX", ScaleX}};
        for (const auto &e : Expected) {
            EXPECT_FLOAT_EQ(Held(e.Name), Has.count(e.Name) != 0 ? e.Value : -1.0f) << e.Name;
        }
    }
}
