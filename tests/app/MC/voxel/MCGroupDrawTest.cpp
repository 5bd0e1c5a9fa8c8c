// The group display meshes of a sphere drawn on the OpenGL backend under SDL's offscreen
// driver, and the incremental update's background redraw into the real back buffer.
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/comms/render/GLWindow.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

using comms::cRender;

namespace {
class MCGroupDraw : public rendertest::GLWindow {
protected:
    void SetUp() override {
        rendertest::GLWindow::SetUp();
        cVoxel_Services::ResetAll();
        GlobalMCubesShaders = -1;
        VolumeObject::BackBufferTextureID = VolumeObject::BackBufferDepthID = -1;
    }
    void TearDown() override {
        cVoxel_Services::ResetAll();
        GlobalMCubesShaders = -1;
        VolumeObject::BackBufferTextureID = VolumeObject::BackBufferDepthID = -1;
        rendertest::GLWindow::TearDown();
    }
};

float NowMs = 0;
} // namespace

TEST_F(MCGroupDraw, SphereGroupsDrawnAsAShadedDisc) {
    VolumeObject o;
    VolumeObject::AllowBB = false;
    FillField(o, -46, 46, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 40); });
    MeshAll(o);
    o.CreateWholeMesh();
    ASSERT_GE(o.GroupMeshes.elem_count(), 8);
    ASSERT_GE(GlobalMCubesShaders, 0) << "the display shader loads";

    m_Viewer.SetLookAtViewProjection({0, 0, 160}, {0, 0, 0}, 60, comms::cRect(0, 0, W, H), 1, 1000);
    cRender::SetWorldMatrix(comms::cMat4::Identity);
    cRender::SetCullMode(comms::cCullMode::None);
    cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
    hash_context c;
    while (MCMeshInCell *m = o.GroupMeshes.next(c)) {
        m->Mesh->render();
    }
    comms::cImage Shot;
    ASSERT_TRUE(cRender::ScreenShot(&Shot));
    comms::RegisterImageCodecs();
    const std::string Png = (std::filesystem::current_path() / "MCGroupDraw.Sphere.png").string();
    EXPECT_TRUE(comms::SaveImage(Png.c_str(), Shot)) << "kept to look at";

    // The sphere fills a disc of radius 40 / (160 tan 30) of half the height around the middle.
    const auto Pixels = Read();
    const float Radius = 40.0f / (160.0f * std::tan(3.14159265f / 6)) * (H / 2.0f);
    int LitOutside = 0, DarkInside = 0, Inside = 0;
    int CentreGrey = 0, RimGrey = 255;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const uint32_t p = AtTop(Pixels, x, y);
            const int Grey = int(p & 0xFF);
            const float d = std::hypot(x + 0.5f - W / 2.0f, y + 0.5f - H / 2.0f);
            const bool On = Grey > 20;
            if (d < Radius - 1.5f) {
                Inside++;
                DarkInside += !On;
            } else if (d > Radius + 1.5f) {
                LitOutside += On;
            }
            if (d < 2) {
                CentreGrey = std::max(CentreGrey, Grey);
            } else if (On && d > Radius - 2.5f && d < Radius - 1.5f) {
                RimGrey = std::min(RimGrey, Grey);
            }
        }
    }
    EXPECT_GT(Inside, 100);
    EXPECT_EQ(DarkInside, 0) << "no hole or crack in the drawn surface";
    EXPECT_EQ(LitOutside, 0);
    EXPECT_GT(CentreGrey, RimGrey + 40) << "facing the light in the middle, grazing at the rim";
}

TEST_F(MCGroupDraw, IncrementalUpdateRedrawsBackgroundOnlyInsideDirtRect) {
    VolumeObject o;
    VolumeObject::AllowBB = true;
    InitVP = {0, 0, float(W), float(H)};
    NowMs = 0;
    cVoxel_Services::GetTimeMs = [] { return NowMs; };
    cVoxel_Services::AllowIncrementalRender = [] { return true; };
    // The background: white over the rectangle, in the back buffer the update pushed.
    cVoxel_Services::RenderBackground = [](const Rct &r, int) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(int(r.x), int(r.y), int(r.w), int(r.h));
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    };
    FillField(o, -12, 12, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 9); });
    hash_context h;
    while (auto *r = o.Cells.next_key(h)) {
        r->value->Compact(false, false);
        o.MarkDirtyCell(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), false);
    }
    // A camera move on this test's clock first: the update keeps the time of the last move,
    // which an earlier test's clock may have left ahead of this one.
    comms::cMat4 Moved = comms::cMat4::Identity;
    Moved.m[3][0] = 0.5f;
    IRS->SetWorldViewProjTM(Moved);
    o.UpdateMesh(false);
    IRS->SetWorldViewProjTM(comms::cMat4::Identity);
    for (int i = 0; i < 3; i++) {
        NowMs += 1000;
        o.UpdateMesh(false);
        VolumeObject::WholeDirty = false;
    }
    ASSERT_NE(VolumeObject::BackBufferTextureID, -1);
    ASSERT_TRUE(VolumeObject::Incremental);
    // Clear the back buffer, then change five cells on the +x side (screen = object space).
    cRender::PushRenderTarget(&VolumeObject::BackBufferTextureID, 1, VolumeObject::BackBufferDepthID, nullptr, false);
    cRender::Clear(true, true, comms::cColor(0, 0, 0, 0), 1.0f);
    cRender::PopRenderTarget();
    FillField(o, 0, 15, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 12); });
    const int Cells[5][3] = {{1, 0, 0}, {1, -1, 0}, {1, 0, -1}, {1, -1, -1}, {0, 0, 0}};
    for (const auto &k : Cells) {
        o.GetCell(k[0], k[1], k[2], false, false, false)->Compact(false, false);
        o.MarkDirtyCell(k[0], k[1], k[2], false);
    }
    VolumeObject::DirtRect = {0, 0, 0, 0};
    NowMs += 10;
    o.UpdateMesh(false);
    const Rct d = VolumeObject::DirtRect;
    ASSERT_GT(d.w, 0);
    comms::cImage Back;
    ASSERT_TRUE(cRender::SaveRenderTarget(VolumeObject::BackBufferTextureID, &Back));
    const int BW = Back.Width, BH = Back.Height;
    ASSERT_EQ(BW, 64);
    ASSERT_EQ(BH, 64);
    const unsigned char *p = Back.GetPixels(0);
    int WhiteInside = 0, WhiteOutside = 0;
    for (int y = 0; y < BH; y++) {
        for (int x = 0; x < BW; x++) {
            const bool White = p[4 * (y * BW + x)] > 128;
            // The dirty rectangle counts rows down from the top of the view; the back buffer's
            // rows count up from its bottom, where the view's picture lies.
            const float Up = InitVP.h - d.y - d.h;
            const bool In = x >= d.x && x < d.x + d.w && y >= Up && y < Up + d.h;
            (In ? WhiteInside : WhiteOutside) += White;
        }
    }
    EXPECT_GT(WhiteInside, 0);
    EXPECT_EQ(WhiteOutside, 0) << "the background is redrawn only inside the dirty rectangle";
}
