// The merge preview under SDL's offscreen driver: with the depth buffer cleared to the near
// plane (a surface in front of everything) the see-through pass still shows the model, where a
// depth-tested draw of the same mesh shows nothing. The preview shader has no "Color", so both
// passes draw it lit grey. The pictures are written to "MergePreview.*.png" in the working
// folder.
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/MC/WidgetView.h"

#include <gtest/gtest.h>

#include <filesystem>

using comms::cRender;

namespace {

using T = VoxelSculptTool;

class RawMeshPreviewGL : public widgettest::WidgetView {
protected:
    void TearDown() override {
        T::ClearMeshes();
        T::CurrentMode = KeptMode;
        m_VoxelSculptTool.Active = KeptActive;
        cVoxelTool_Services::ResetAll();
        WidgetView::TearDown();
    }
    int KeptMode = T::CurrentMode;
    bool KeptActive = m_VoxelSculptTool.Active;
};

// A square of side 2 facing +z through the origin.
comms::cMeshConatainer *Square() {
    auto *m = new comms::cMeshConatainer;
    for (int i = 0; i < 4; i++) {
        m->Positions.Add(comms::cVec3(i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, 0));
        m->TexCoords.Add(comms::cVec2(float(i & 1), float(i >> 1)));
    }
    m->Polys.Add(comms::cVec<int, 3>{{4, 0, 0}});
    for (int k : {0, 1, 3, 2}) {
        m->Polys.Add(comms::cVec<int, 3>{{k, k, -1}});
    }
    m->Objects.Add(comms::cObject{"sheet", comms::cMat4::Identity});
    return m;
}

struct Tally {
    int Darker = 0, Brighter = 0;
};

TEST_F(RawMeshPreviewGL, FaintPassShowsThroughAndSolidPassOnlyInFront) {
    constexpr int SW = 160, SH = 120;
    m_Viewer.SetLookAtViewProjection({0, 0, 200}, {0, 0, 0}, 60, comms::cRect(0, 0, SW, SH), 1, 1000);
    SetupVPTM();
    const int Nearest = cRender::GetSamplerStateID(comms::cFilter::Nearest, comms::cAddressMode::Clamp,
                                                   comms::cAddressMode::Clamp, comms::cAddressMode::Clamp);
    const int Target = cRender::AddRenderTarget(SW, SH, comms::cFormat::Rgba8, Nearest, false, 1);
    const int Depth = cRender::AddRenderDepth(Target);
    T::OpenRawMesh(Square(), true);
    ASSERT_NE(T::CurrMesh, nullptr);
    T::CurrentMode = 30;
    m_VoxelSculptTool.Active = true;
    T::LastDrawTM = comms::cMat4::Scaling(40);
    auto Shot = [&](float ClearDepth, const char *Name, void (*Draw)()) {
        const int Face = 0;
        cRender::PushRenderTarget(&Target, 1, Depth, &Face, false);
        cRender::SetViewer(&m_Viewer);
        cRender::Clear(true, true, comms::cColor(0.5f, 0.5f, 0.5f, 1), ClearDepth);
        Draw();
        ::rsFlush();
        cRender::PopRenderTarget();
        comms::cImage Image;
        EXPECT_TRUE(cRender::SaveRenderTarget(Target, &Image));
        comms::RegisterImageCodecs();
        comms::SaveImage((std::filesystem::current_path() / Name).string().c_str(), Image);
        Tally t;
        const unsigned char *p = Image.GetPixels(0);
        for (int i = 0; i < SW * SH * 4; i += 4) {
            const int Grey = (p[i] + p[i + 1] + p[i + 2]) / 3;
            t.Darker += Grey < 110;
            t.Brighter += Grey > 145;
        }
        return t;
    };
    const int Square = int(0.8 * (80.0 / 230.9 * SH) * (80.0 / 230.9 * SH));
    const Tally Open = Shot(1.0f, "MergePreview.Open.png", T::RenderRawMesh);
    EXPECT_GT(Open.Brighter, Square) << "the model in front";
    const Tally Hidden = Shot(0.0f, "MergePreview.Hidden.png", T::RenderRawMesh);
    EXPECT_GT(Hidden.Brighter, Square) << "the see-through pass shows the model behind a nearer surface";
    // The control: a depth-tested draw of the same mesh at the same place is hidden.
    const Tally Tested = Shot(0.0f, "MergePreview.Tested.png", [] {
        rsEnableZ(true);
        IRS->SetShader(T::CurrMesh->getShader());
        cRender::SetWorldMatrix(T::LastDrawTM);
        T::CurrMesh->render();
        cRender::SetWorldMatrix(comms::cMat4::Identity);
    });
    EXPECT_EQ(Tested.Brighter, 0);
    EXPECT_EQ(Open.Darker + Hidden.Darker, 0) << "no colour change without a Color variable";
    cRender::SetViewer(&m_Viewer);
}

} // namespace
