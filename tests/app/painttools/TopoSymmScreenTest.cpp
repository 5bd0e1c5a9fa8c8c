// What the topological symmetry tool draws on the real driver (offscreen): in pick mode the
// picked faces' red and blue outlines and the green sphere where the cursor's point lands on the
// other side; in pen-copy mode its drawing runs the pen copy, which changes only the faces under
// the pen. The pictures are kept as PNG files in the working folder for a reviewer.
#include "app/painttools/TopoSymm.h"

#include "StrokeScene.h"
#include "SymmMeshes.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PointGrid.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/render/mShapes.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cMath.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "tests/app/render/UvSphere.h"
#include "tests/comms/render/GLWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using comms::cRender;
using comms::cVec3;
using SM = SurfaceModificator;

namespace {

constexpr int ShotW = 200, ShotH = 150;

const comms::cViewer *s_Viewer = nullptr;
void ViewerProjection(cVec3 &p) { p = cVec3::TransformCoordinate(p, s_Viewer->m_WorldToScreen); }

class TopoSymmScreen : public rendertest::GLWindow {
protected:
    void SetUp() override {
        GLWindow::SetUp();
        strokescene::Clear();
        symmmesh::ResetSymm();
        TopoSymm_InstallHooks();
        cMeshDraw_Services::ResetAll();
        SavedSphere = Shapes_Services::CreateSpherePatch;
        SavedProjection = IRS_Services::WorldToScreenSpace;
        Shapes_Services::CreateSpherePatch = rendertest::UvSphere;
        s_Viewer = &m_Viewer;
        IRS_Services::WorldToScreenSpace = ViewerProjection;
        m_Viewer.SetLookAtViewProjection(cVec3(0, 5, 40), cVec3(0, 5, 0), 50.0f,
                                         comms::cRect(0, 0, float(ShotW), float(ShotH)), 0.1f, 100.0f);
    }
    void TearDown() override {
        Shapes_Services::CreateSpherePatch = SavedSphere;
        IRS_Services::WorldToScreenSpace = SavedProjection;
        Widgets::lPressed = false;
        TopoSymmTool::PickMode = 0;
        TopoSymmTool::SCWorkMode = 0;
        SM::SetPoints = false;
        symmmesh::ResetSymm();
        strokescene::Clear();
        mp_GM = 0;
        cMeshDraw_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        GLWindow::TearDown();
    }

    // Eight quads of 5 x 5 in the plane z = 0, four on each side of the seam x = 0, with 4 x 4
    // grids and a paint layer; paired from the two seam faces of the lower row.
    void Plate() {
        for (int j = 0; j <= 2; j++) {
            for (int i = 0; i <= 4; i++) {
                PMS.AddVertexPos(cVec3(5.0f * float(i - 2), 5.0f * float(j), 0));
                PMS.AddVertexN(cVec3(0, 0, 1));
            }
        }
        for (int j = 0; j < 2; j++) {
            for (int i = 0; i < 4; i++) {
                const unsigned int q[4] = {unsigned(j * 5 + i), unsigned(j * 5 + i + 1), unsigned(j * 5 + i + 6),
                                           unsigned(j * 5 + i + 5)};
                const unsigned int f = unsigned(PMS.Faces.Count());
                unsigned int c[4];
                for (int t = 0; t < 4; t++) {
                    VertexUV v{};
                    v.PosIndex = v.NormalIndex = q[t];
                    v.UV = v.UV0 = comms::cVec2(0.25f * float(i + (t == 1 || t == 2)), 0.5f * float(j + (t >= 2)));
                    c[t] = unsigned(PMS.AddVertexUV(&v));
                }
                for (int t = 0; t <= 4; t++) {
                    PMS.AddFaceVertex(f, c[t % 4]);
                }
                PMS.FinalizeFace(f);
            }
        }
        mp_GM = -1;
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            PMS.Faces[f].GridW = PMS.Faces[f].GridH = 4;
            CreateOneSubSurf(f);
        }
        PMS.AddLayer(true, -1, -1);
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            LayerOnFace *L = PMS.GetCurrentLayer(f, true);
            for (int i = 0; i < 16; i++) {
                L->Points[i] = OneLayerPoint{cVec3::Zero, f % 4 >= 2 ? 0xFF606060u : 0xFF404040u, 1.0f, 0};
            }
        }
        PMS.Apply_MT_Attrib(0, 0.0f, 0.0f);
        PMS.Apply_MT_Normals(0, 0.0f, 0.0f);
        PMS.SetAllDirty();
        PMS.UpdateDirtyFaces(false, -1);
        PMS.CreateMeshes();
        TopoSymmTool::Picks.Add(TopoSymmPick{2, 1});
        TopoSymmTool::CreateFaceToFaceList();
    }

    // m_TopoSymmTool's drawing into a fresh target; R, G, B, A per pixel.
    std::vector<unsigned char> Draw(const char *Name) {
        const int Nearest = cRender::GetSamplerStateID(comms::cFilter::Nearest, comms::cAddressMode::Clamp,
                                                       comms::cAddressMode::Clamp, comms::cAddressMode::Clamp);
        const int Target = cRender::AddRenderTarget(ShotW, ShotH, comms::cFormat::Rgba8, Nearest, false, 1);
        const int Depth = cRender::AddRenderDepth(Target);
        const int Face = 0;
        cRender::PushRenderTarget(&Target, 1, Depth, &Face, false);
        cRender::SetViewer(&m_Viewer);
        cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
        cRender::SetDepthState(cRender::GetDepthStateID(true, true, comms::cDepthFunc::LessEqual));
        m_TopoSymmTool.DrawMesh();
        ::rsFlush();
        cRender::PopRenderTarget();
        comms::cImage Image;
        if (!cRender::SaveRenderTarget(Target, &Image)) {
            ADD_FAILURE() << "the target cannot be read back";
            return {};
        }
        comms::RegisterImageCodecs();
        const std::string File = (std::filesystem::current_path() / ("TopoSymmScreen." + std::string(Name) + ".png")).string();
        EXPECT_TRUE(comms::SaveImage(File.c_str(), Image));
        const unsigned char *p = Image.GetPixels(0);
        return std::vector<unsigned char>(p, p + size_t(ShotW) * ShotH * 4);
    }
    static int Count(const std::vector<unsigned char> &Shot, int Channel) {
        int n = 0;
        for (size_t i = 0; i + 3 < Shot.size(); i += 4) {
            const int c[3] = {Shot[i], Shot[i + 1], Shot[i + 2]};
            n += c[Channel] > 150 && c[(Channel + 1) % 3] < 60 && c[(Channel + 2) % 3] < 60;
        }
        return n;
    }

    int (*SavedSphere)(int, int, float, float, float, float, float, ShapeVertexCallback, ShapeTriangleCallback,
                       ShapeAction, float, float) = nullptr;
    void (*SavedProjection)(cVec3 &) = nullptr;
};

} // namespace

TEST_F(TopoSymmScreen, PickModeDrawsTheOutlinesAndTheMirrorSphere) {
    Plate();
    ASSERT_EQ(TopoSymmTool::Order1.Count(), 4);
    const std::vector<unsigned char> Plain = Draw("plain");
    EXPECT_GT(Count(Plain, 0), 0) << "red outline of the first pick";
    EXPECT_GT(Count(Plain, 2), 0) << "blue outline of the second pick";
    EXPECT_EQ(Count(Plain, 1), 0) << "no sphere without a hit";

    // A hit on face 2 at (2.5, 2.5): its mirror (-2.5, 2.5) gets the green sphere.
    PMS.LastPick.Hit = true;
    PMS.LastPick.Face = 2;
    PMS.LastPick.Point = cVec3(2.5f, 2.5f, 0);
    TopoSymmTool::PickMode = 1;
    const std::vector<unsigned char> Picking = Draw("picking");
    EXPECT_GT(Count(Picking, 0), 0);
    EXPECT_GT(Count(Picking, 2), 0);
    EXPECT_GT(Count(Picking, 1), 0) << "the green mirror sphere";
}

// In pen-copy mode with the button down, drawing runs the pen copy: the faces under the pen on
// the blue side take the red side's paint, every other face keeps its own.
TEST_F(TopoSymmScreen, APenCopyStrokeChangesOnlyTheFacesUnderThePen) {
    Plate();
    ASSERT_EQ(TopoSymmTool::Order1.Count(), 4);
    TopoSymmTool::SCWorkMode = 1;
    Widgets::lPressed = true;
    GeneralPen::PenPressureType = 0;
    // The pen over the blue face 1 (x from -5 to 0, lower row), radius 2.
    PMS.LastPick.Hit = true;
    PMS.LastPick.Face = 1;
    PMS.LastPick.Point = cVec3(-2.5f, 2.5f, 0);
    SM::SetPoints = true;
    SM::CurrPos = SM::PrevPos = cVec3(-2.5f, 2.5f, 0);
    SM::Radius = 2.0f;
    SM::LastNormal = cVec3(0, 0, 1);
    SM::NearFaces.Clear();
    SM::NearFaces.Add(1);
    std::vector<std::vector<uint32_t>> Before;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        std::vector<uint32_t> c;
        for (int i = 0; i < 16; i++) {
            c.push_back(PMS.GetCurrentLayer(f, false)->Points[i].Color);
        }
        Before.push_back(c);
    }
    Draw("pen");
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        int Changed = 0;
        for (int i = 0; i < 16; i++) {
            Changed += PMS.GetCurrentLayer(f, false)->Points[i].Color != Before[size_t(f)][size_t(i)];
        }
        if (f == 1) {
            EXPECT_GT(Changed, 0) << "the face under the pen";
            EXPECT_LT(Changed, 16) << "only its points within the pen";
        } else {
            EXPECT_EQ(Changed, 0) << f;
        }
    }
}
