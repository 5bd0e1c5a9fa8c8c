// Pictures of the 3D shapes, billboards, textured rectangles, icons and radial gradients on
// the real driver, drawn into a render target and compared with committed references by
// ImageMagick. Each picture is also left in the working folder as "<name>.png" to look at.
// PELM_UPDATE_REFERENCES=1 writes the references instead of comparing.
#include "comms/core/cAngles.h"
#include "comms/core/cQuat.h"
#include "comms/render/cFreeViewer.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/support/TestUtil.h"

#include <cmath>

using namespace comms;

namespace {

// The picture coordinates below are laid out for this size. In the icon test, for example, the
// last column ends at 8 + 3 * 37 + 32 = 151 and the last row at 6 + 2 * 38 + 32 = 114, so a
// smaller target would cut them off.
constexpr int ShotW = 160, ShotH = 120;
// Pixels that may differ by more than the fuzz between driver builds.
constexpr int MaxDifferentPixels = 16;

// SetUp leaves an off-screen target pushed and cleared, the test draws into it, and Compare pops
// it again. A test therefore has to finish with one Compare: without it the target stays pushed
// and no picture is checked, and a second call would find the push already undone.
class Shots : public rendertest::GLWindow {
protected:
    void SetUp() override {
        GLWindow::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it is tested here
        // before the renderer is used without a working window.
        if (HasFatalFailure()) {
            return;
        }
        m_Nearest =
            cRender::GetSamplerStateID(cFilter::Nearest, cAddressMode::Clamp, cAddressMode::Clamp, cAddressMode::Clamp);
        m_Target = cRender::AddRenderTarget(ShotW, ShotH, cFormat::Rgba8, m_Nearest, false, 0);
        ASSERT_GE(m_Target, 0);
        // The depth id of -1 attaches no depth buffer, so overlapping shapes cover one another in
        // the order of the draw calls.
        cRender::PushRenderTarget(&m_Target, 1, -1, nullptr, false);
        cRender::Clear(true, false, cColor(0.2f, 0.2f, 0.25f, 1), 1.0f);
    }

    // Ends drawing into the target and compares it with tests/comms/render/shots/<Name>.png.
    void Compare(const std::string &Name) {
        cRender::PopRenderTarget();
        cImage Out;
        ASSERT_TRUE(cRender::SaveRenderTarget(m_Target, &Out));
        ASSERT_EQ(Out.Width, ShotW);
        const std::string Reference = pelmtest::SourceDir() + "/tests/comms/render/shots/" + Name + ".png";
        rendertest::ExpectMatchesReference(Out, Name, Reference, MaxDifferentPixels);
    }

    // A texture of the image's kind, every texel from Color(x, y, z or face).
    template <class F> int Texture(int W, int H, int D, F Color) {
        cImage Image(cFormat::Rgba8, W, H, D, 1);
        // A depth of 0 stands for a cube map, whose six faces lie one after another like the
        // slices of a volume, so z counts faces in that case.
        const int Slices = D == 0 ? 6 : D;
        unsigned char *p = Image.GetPixels(0);
        for (int z = 0; z < Slices; z++) {
            for (int y = 0; y < H; y++) {
                for (int x = 0; x < W; x++, p += 4) {
                    const uint32_t c = Color(x, y, z);
                    // Colours are packed with red in the lowest byte and alpha in the highest:
                    // 0xFF3060FF becomes red 255, green 96, blue 48, alpha 255. The pointer runs
                    // on through rows and slices without a gap, ending after W * H * Slices * 4
                    // bytes.
                    p[0] = c & 255, p[1] = (c >> 8) & 255, p[2] = (c >> 16) & 255, p[3] = c >> 24;
                }
            }
        }
        return cRender::AddTexture(Image, m_Nearest);
    }

    int m_Nearest = -1;
    int m_Target = -1;
};

} // namespace

TEST_F(Shots, GridSceneWithShapesCrossAndBillboards) {
    cFreeViewer::CtorArgs Args;
    Args.HomeDist = 34.0f;
    cFreeViewer Viewer(Args);
    Viewer.m_State.Viewport = cRect(0, 0, ShotW, ShotH);
    Viewer.Update();
    cRender::SetViewer(&Viewer);
    cRender::SetDepthState(-1);
    // With culling off, the flat sector and the solid cone show whichever way their triangles
    // wind.
    cRender::SetCullMode(cCullMode::None);

    cRender::GridArgs Grid;
    Grid.SetDefaults();
    cRender::DrawGrid(Grid);
    cRender::DrawSphereWire(cVec3(-8, 5, -8), 5.0f, cColor(1, 1, 1, 1), 12, 8, cVec3::AxisY);
    cRender::DrawConeSolid(cVec3(10, 6, -6), cVec3::AxisY, 3.0f, 6.0f, cColor(0.9f, 0.5f, 0.1f, 1), 16);
    cRender::DrawConeWire(cVec3(-8, 1, 10), cVec3::AxisNegY, 3.0f, 6.0f, cColor(0.3f, 0.9f, 1, 1), 12);
    cRender::DrawCubeWire(cVec3(8, 2, 10), 4.0f, cColor(1, 1, 0, 1));
    cRender::DrawSector(cVec3(0, 0.1f, 0), 12.0f, cVec3::AxisX, cVec3::AxisZ, cColor(1, 0.3f, 0.8f, 1),
                        cColor(0.5f, 0.1f, 0.4f, 1), 10.0f);
    // The scale and shift belong to the camera shape alone; the pop keeps them off the billboards
    // and the cross that follow.
    cRender::PushWorldMatrix();
    cRender::SetWorldMatrix(cMat4::Scaling(cVec3(2, 2, 2)) * cMat4::Translation(14, 0, 4));
    cRender::DrawCamera(cColor(0.6f, 1, 0.6f, 1));
    cRender::PopWorldMatrix();
    const cVec3 Points[3] = {cVec3(-4, 10, 4), cVec3(0, 12, 4), cVec3(4, 14, 4)};
    cRender::DrawBillboardQuadsSolid(Points, 3, 2.0f, cColor(0.2f, 0.6f, 1, 1));
    // The free viewer's cross while it tumbles.
    Viewer.m_Mode = cFreeViewer::ModeTumble;
    Viewer.m_Center = cVec3(0, 3, 0);
    Viewer.OnRender();
    Viewer.m_Mode = cFreeViewer::ModeNone;
    // The renderer holds a pointer to the current viewer, and Viewer dies with this test. The
    // fixture's own viewer is put back first, before the pop in Compare goes on to use the current
    // one.
    cRender::SetViewer(&m_Viewer);
    Compare("GridScene");
}

TEST_F(Shots, TexturedRectanglesOfEveryKind) {
    const int Tex1D = Texture(64, 1, 1, [](int x, int, int) { return 0xFF000000u | (uint32_t)(x * 4) << 8 | 255u; });
    // Odd cells are opaque, while even ones are gray with an alpha growing by row from 64 to 64 +
    // 24 * 7 = 232, which still fits the top byte.
    const int Tex2D = Texture(8, 8, 1, [](int x, int y, int) {
        return ((x + y) & 1) ? 0xFF20C0FFu : (uint32_t)(0x40 + 24 * y) << 24 | 0x202020u;
    });
    const int Tex3D = Texture(8, 8, 4, [](int x, int y, int z) {
        return 0xFF000000u | (uint32_t)(z * 60) << 16 | (uint32_t)(y * 30) << 8 | (uint32_t)(x * 30);
    });
    static const uint32_t Faces[6] = {0xFF0000FFu, 0xFF00FFFFu, 0xFF00FF00u, 0xFFFFFF00u, 0xFFFF0000u, 0xFFFF00FFu};
    const int TexCube = Texture(8, 8, 0, [](int, int, int f) { return Faces[f]; });
    ASSERT_EQ(cRender::GetTextureDimension(Tex1D), cDimension::D1);
    ASSERT_EQ(cRender::GetTextureDimension(Tex3D), cDimension::D3);
    ASSERT_EQ(cRender::GetTextureDimension(TexCube), cDimension::Cube);
    cRender::FillRectangleTextured(cRect(4, 4, 76, 20), Tex1D, -1, false);
    cRender::FillRectangleTextured(cRect(84, 4, 156, 56), TexCube, -1, false);
    cRender::FillRectangleTextured(cRect(4, 28, 40, 64), Tex2D, -1, false);
    cRender::FillRectangleTextured(cRect(44, 28, 80, 64), Tex2D, -1, true);
    cRender::FillRectangleTextured(cRect(4, 72, 40, 108), Tex3D, -1, false);
    // Alpha overrides show through the alpha blend.
    cRender::SetBlendState(
        cRender::GetBlendStateID(cBlendFactor::SrcAlpha, cBlendFactor::InvSrcAlpha, cBlendMode::Add, 15));
    // The volume's texels have alpha 255, so background showing through here can come only from
    // the 0.5 override.
    cRender::FillRectangleTextured(cRect(44, 72, 80, 108), Tex3D, 0.5f, false);
    cRender::FillRectangleTextured(cRect(84, 64, 120, 100), Tex2D, 0.3f, false);
    cRender::FillRectangleTextured(cRect(124, 64, 156, 100), Tex2D, 0.8f, true);
    cRender::SetBlendState(-1);
    Compare("TexturedRectangles");
}

TEST_F(Shots, IconsInTheirThreeStates) {
    // A strip of four 16 x 16 icons: a ring, a square, a triangle and a cross, each coloured.
    const uint32_t Colors[4] = {0xFF3060FFu, 0xFF30D040u, 0xFFFF9020u, 0xFF2020E0u};
    const int Strip = Texture(64, 16, 1, [&](int x, int y, int) {
        const int i = x / 16, u = x % 16;
        // Texels 0 to 15 have their middle at 7.5, so the offsets are symmetric and run from -7.5
        // to 7.5.
        const float dx = u - 7.5f, dy = y - 7.5f;
        bool In = false;
        switch (i) {
        case 0: In = std::fabs(std::sqrt(dx * dx + dy * dy) - 5.5f) < 2.0f; break;
        case 1: In = std::fabs(dx) < 5 && std::fabs(dy) < 5; break;
        // The triangle narrows towards high y: at y = 2 the limit is 5.5, twelve texels, and at y
        // = 12 it is 0.5, two texels. At y = 13 the limit is 0 and no texel is lit, since the
        // smallest offset is 0.5.
        case 2: In = y >= 2 && y <= 13 && std::fabs(dx) <= (13 - y) / 2.0f; break;
        default: In = std::fabs(dx - dy) < 2 || std::fabs(dx + dy) < 2; break;
        }
        return In ? Colors[i] : 0x00000000u;
    });
    const cRender::IconState::Enum States[3] = {cRender::IconState::Normal, cRender::IconState::Disabled,
                                                cRender::IconState::Hot};
    for (int s = 0; s < 3; s++) {
        for (int i = 0; i < 4; i++) {
            const float x = 8.0f + 37.0f * (float)i, y = 6.0f + 38.0f * (float)s;
            // Cell i of the strip is 16 x 16 and is drawn at twice its size, with gaps of 5 pixels
            // across and 6 down.
            cRender::DrawIcon(cRect(x, y, x + 32, y + 32), Strip, i, States[s], 1.0f, 16, 16);
        }
    }
    Compare("Icons");
}

TEST_F(Shots, RoundedGradientButtons) {
    // Clear has the colour of Glow with alpha 0, so a fade between them changes opacity without a
    // shift in hue.
    const cColor Light(0.95f, 0.85f, 0.5f, 1), Dark(0.35f, 0.2f, 0.1f, 1), Glow(0.4f, 0.8f, 1, 1),
        Clear(0.4f, 0.8f, 1, 0);
    // A button with a soft rim, a capsule and a half capsule, glows and a concave corner.
    cRender::FillRectangleRadialGradient(cRect(6, 6, 74, 36), 8.0f, 0.0f, 1.0f, Light, Dark);
    cRender::FillSegmentRadialGradient(cRect(84, 6, 154, 30), 0.0f, 2.0f, 0, Light, Dark);
    cRender::FillSegmentRadialGradient(cRect(84, 38, 154, 52), 0.0f, 1.0f, cRender::RadialGradient::HalfUpRight,
                                       Glow, Dark);
    cRender::FillSegmentRadialGradient(cRect(6, 46, 22, 110), 0.0f, 1.0f,
                                       cRender::RadialGradient::FlatFrom | cRender::RadialGradient::CaveTo, Light,
                                       Dark);
    cRender::FillCircleRadialGradient(48, 76, 16, 16, 1, Glow, Clear);
    cRender::FillCircleRadialGradient(90.0f, 86.0f, 12.0f, 6.0f, 0.5f, Light, Clear);
    cRender::DrawCaveCaveCorner(cRect(124, 70, 144, 90), 10.0f, 1.0f, Light, Dark);
    // A diagonal glow from its lower left to its upper right.
    cRender::FillSegmentRadialGradient(cVec2(110, 114), cVec2(150, 98), 5.0f, 5.0f, 1.0f, 0, Glow, Clear);
    Compare("GradientButtons");
}
