// The paint tools' frames on a real per-vertex plane: a dependent stroke paints the same with
// the face workers on and off, the eraser paints the flat normal on a normal-map layer and
// leaves the pen as it found it, and Ctrl swaps the height operation for the frame only.
#include "app/painttools/ChangeColor.h"
#include "app/painttools/ChangeHeight.h"
#include "app/painttools/Eraser.h"

#include "app/core/PackedColor.h"
#include "app/layers/OneLayerInfo.h"
#include "app/layers/PointFunctions.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/ColorShader.h"
#include "app/tools/FaceWorkers.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/StrokeModificators.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cMat4.h"
#include "comms/platform/cInput.h"
#include "tests/app/painttools/StrokeScene.h"
#include "tests/app/tools/CollectMesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using comms::cMat4;
using comms::cVec3;
using comms::cVec4;
using GP = GeneralPen;
using SM = SurfaceModificator;

namespace {

// Six faces of 0.5 a side make a plane of 3 x 3 units, so the strokes around (1.5, 1.5) run near
// its middle.
constexpr int PlaneN = 6;
constexpr float PlaneStep = 0.5f;
// These flags are globals because the hooks set in SetUp are lambdas without captures and can read
// nothing of the fixture.
bool g_MultiCore = true;
bool g_Ctrl = false;

// Copies the current layer's points face by face. A face without storage in that layer adds
// nothing, so two copies can also differ in size.
std::vector<OneLayerPoint> LayerPoints() {
    std::vector<OneLayerPoint> b;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        const FaceInfo &F = PMS.Faces[f];
        const LayerOnFace *L = PMS.GetSomeLayer(f, PMS.CurrLayer, false);
        if (L != nullptr && L->Points != nullptr) {
            b.insert(b.end(), L->Points, L->Points + F.GridW * F.GridH);
        }
    }
    return b;
}

// The comparison is bitwise, with no tolerance. The sizes are compared first because memcmp reads
// a.size() records from both sides.
bool SamePoints(const std::vector<OneLayerPoint> &a, const std::vector<OneLayerPoint> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(OneLayerPoint)) == 0;
}

class PaintStroke : public ::testing::Test {
protected:
    // The pen, the stroke, the input and the render transform are all global state, so whatever is
    // changed below and could matter to other suites is saved first.
    void SetUp() override {
        SavedVP = InitVP;
        SavedM = *IRS->GetWorldViewProjTM();
        std::memcpy(SavedChannels, GP::EnableChannel, sizeof(SavedChannels));
        SavedShape = GP::CurrentShapePtr;
        SavedColours[0] = GP::CurrColor1;
        SavedColours[1] = GP::CurrColor2;
        SavedColours[2] = GP::Color;
        SavedColours[3] = GP::Color2;
        SavedKeyDown = comms::cInput_Platform::IsPlatformKeyDown;
        SavedActive = comms::cInput_Platform::IsWindowActive;
        InitWinCodes();
        comms::cInput_Platform::IsWindowActive = [] { return true; };
        // Only the platform code that Ctrl (virtual key 17) maps to reads as down, and only while
        // g_Ctrl is set. The real keyboard therefore cannot change the result.
        comms::cInput_Platform::IsPlatformKeyDown = [](int Code) {
            return g_Ctrl && comms::cInput::ToPlatformCode(GetCodeByVK(17)) == Code;
        };
        g_Ctrl = false;
        // Acquire follows every change of g_Ctrl or of the key hooks, here, in TearDown and in the
        // Ctrl test, so that the input state matches them.
        comms::cInput::Acquire();
        InitVP = Rct{0, 0, 2, 2};
        IRS->SetWorldViewProjTM(cMat4::Identity);
        Clear();
        GP::PenPressureType = 0;
        GP::PenRadius = 1;
        GP::Falloff = 0;
        GP::ColorOpacity = 1;
        GP::DeepDegree = 0;
        GP::EnableChannel[0] = GP::EnableChannel[1] = GP::EnableChannel[3] = true;
        GP::SymmetryMask = 0;
        GP::CurrentShapePtr = &Shape;
        SM::LastNormal = cVec3(0, 0, 1);
        SM::UpDir = cVec3(0, 1, 0);
        SM::ViewDir = cVec3(0, 0, -1);
        SM::Pressure = SM::PrevPressure = 1;
        SM::SkipAction = false;
        // The operations are added only to an empty list, and AddedShaders makes TearDown free the
        // list only in that case.
        if (GP::Shaders.Count() == 0) {
            AddedShaders = true;
            for (int i = 0; i < NumColorShaders; i++) {
                GP::Shaders.Add(StandardColorShaders()[i]);
            }
        }
        RegisterPLFN(GP::ModifyPointPS, GP::ModifyPointPLPS);
        InstallChangeColorTool();
        InstallChangeHeightTool();
        InstallEraserTool();
        cFaceUndo_Services::DropSurfaceUndo = [](bool) { PMS.FreeUndoHistory(); };
        cFaceUndo_Services::SaveRedoInfo = [](BinStream &) {};
        cPaintMesh_Services::SaveUndoInfo = [](BinStream &) {};
        cPaintMesh_Services::UseMultiCore = [] { return g_MultiCore; };
        Build();
        BasicTool::Pick.Picked = true;
        BasicTool::Locked = false;
    }
    void TearDown() override {
        Clear();
        ClearDepHash();
        cFaceUndo_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        g_Ctrl = false;
        comms::cInput_Platform::IsPlatformKeyDown = SavedKeyDown;
        comms::cInput_Platform::IsWindowActive = SavedActive;
        comms::cInput::Acquire();
        BasicTool::Pick.Picked = false;
        GP::LMB = false;
        Widgets::lPressed = false;
        GP::DepthOnColorDependence = 0;
        std::memcpy(GP::EnableChannel, SavedChannels, sizeof(SavedChannels));
        GP::CurrentShapePtr = SavedShape;
        GP::CurrColor1 = SavedColours[0];
        GP::CurrColor2 = SavedColours[1];
        GP::Color = SavedColours[2];
        GP::Color2 = SavedColours[3];
        if (AddedShaders) {
            GP::Shaders.Free();
        }
        InitVP = SavedVP;
        IRS->SetWorldViewProjTM(SavedM);
    }
    // A plane of grey points with a paint layer above the base holding 2 units of depth, its
    // surface records in light colours.
    static void Build() {
        // This first layer is the base. The second AddLayer, after the plane and its grids exist,
        // makes the paint layer and leaves it current, which the assertion on CurrLayer confirms.
        PMS.AddLayer(true, -1, 0);
        collectmesh::Plane(PMS, PlaneN, PlaneN, PlaneStep);
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            collectmesh::BilinearGrid(PMS, f, 8, 8, 0x10808080u, 1.0f);
        }
        PMS.AddLayer(true, -1, -1);
        ASSERT_GT(PMS.CurrLayer, 0);
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            const FaceInfo &F = PMS.Faces[f];
            LayerOnFace *L = PMS.GetSomeLayer(f, PMS.CurrLayer, true);
            ASSERT_NE(L, nullptr);
            for (int i = 0; i < F.GridW * F.GridH; i++) {
                // The surface colour falls in five steps of 0x10 per channel, so brightness and
                // green differ from point to point and a dependence has something to act on. The
                // largest step takes 0x40 off, leaving 0x607080, so no channel borrows from its
                // neighbour.
                F.Points[i].Color = 0x00A0B0C0u - uint32_t(i % 5) * 0x00101010u;
                // The layer colour varies in seven steps. The largest adds 0x1E1206 and gives
                // 0x7E9246, so no channel carries over and the top byte stays 0x10. The period of
                // 7 against the surface's 5 keeps the two patterns from running in step.
                L->Points[i] = OneLayerPoint{cVec3(0, 0, 2), 0x10608040u + uint32_t(i % 7) * 0x00050301u, 0.8f, 0};
            }
        }
    }
    static void Clear() {
        // The tool hooks are installed again after each clear, so a scene rebuilt in the middle of
        // a test starts with them too.
        strokescene::Clear();
        PaintTools_InstallHooks();
    }
    // One frame with the button held, the pen moving from Prev to p.
    static void Frame(BasicTool &Tool, const cVec3 &Prev, const cVec3 &p) {
        PMS.LastPick.Hit = true;
        // Faces are numbered row by row, y choosing the row. The point (1.5, 1.5) gives 3 * 6 + 3
        // = 21. The min keeps a point on the far edge, where 3.0 / 0.5 is 6, in the last row or
        // column.
        PMS.LastPick.Face = std::min(PlaneN - 1, int(p.y / PlaneStep)) * PlaneN + std::min(PlaneN - 1, int(p.x / PlaneStep));
        PMS.LastPick.Point = p;
        SM::M = &PMS;
        SM::Pick = &PMS.LastPick;
        // Both earlier positions are Prev, so a frame depends only on its own two arguments and
        // not on the frame before it.
        SM::PrevPrevPos = SM::PrevPos = Prev;
        SM::CurrPos = p;
        SM::Radius = SM::PrevR = 0.6f;
        // PrepareCubic comes after the positions and radii are set and before the tool runs.
        SM::PrepareCubic();
        Widgets::lPressed = GP::LMB = true;
        Tool.Process();
    }
    // The release ends the stroke as the viewport does.
    static void Release() {
        Widgets::lPressed = GP::LMB = false;
        SM::KillBackup();
        cTool_Services::ClearDepHash();
    }
    static void Stroke(BasicTool &Tool) {
        // Each frame starts where the last one ended, and the third turns back. With a radius of
        // 0.6 the frames overlap widely, so points are visited again and the factors kept from
        // earlier frames are put to use.
        Frame(Tool, cVec3(1.0f, 1.5f, 0), cVec3(1.2f, 1.5f, 0));
        Frame(Tool, cVec3(1.2f, 1.5f, 0), cVec3(1.5f, 1.6f, 0));
        Frame(Tool, cVec3(1.5f, 1.6f, 0), cVec3(1.4f, 1.5f, 0));
        Release();
    }

    SimplePen Shape;
    Rct SavedVP;
    cMat4 SavedM;
    bool SavedChannels[4] = {};
    BasicPenShape *SavedShape = nullptr;
    cVec4 SavedColours[4];
    bool AddedShaders = false;
    bool (*SavedKeyDown)(int) = nullptr;
    bool (*SavedActive)() = nullptr;
};

// Each case paints the same stroke twice on a freshly built plane, first with the face workers and
// then without, and compares the two results bit by bit.
TEST_F(PaintStroke, DependentStrokesPaintTheSameOnOneThreadAndMany) {
    struct Case {
        const char *What;
        BasicTool *Tool;
        int Mode;
    };
    const Case Cases[] = {
        {"darken by brightness", &m_ChangeColor, 7},
        {"darken by the start coverage", &m_ChangeColor, 11},
        {"erase by green", &m_EraserTool, 3},
        {"magnify by height", &m_ChHeight, 12},
    };
    // Operation, like g_MultiCore, is not reset by the fixture, so both are put back at the end of
    // this test.
    m_ChangeColor.Operation = 2;
    GP::AverageColorLevel = 40;
    GP::HeightScale = 4;
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        GP::DepthOnColorDependence = c.Mode;
        std::vector<OneLayerPoint> Painted[2];
        for (int k = 0; k < 2; k++) {
            g_MultiCore = k == 0;
            // The scene is rebuilt for every run. Otherwise the second run would start from the
            // paint of the first and the comparison would mean nothing.
            Clear();
            Build();
            const std::vector<OneLayerPoint> Before = LayerPoints();
            Stroke(*c.Tool);
            Painted[k] = LayerPoints();
            // Without this check two strokes that both painted nothing would pass as equal.
            EXPECT_FALSE(SamePoints(Painted[k], Before)) << "the stroke painted";
            EXPECT_EQ(DependenceEntries(), 0) << "the stroke's end forgot its factors";
        }
        EXPECT_TRUE(SamePoints(Painted[0], Painted[1]));
    }
    g_MultiCore = true;
    m_ChangeColor.Operation = 0;
}

TEST_F(PaintStroke, EraserPaintsTheFlatNormalOnANormalMapLayer) {
    PMS.GetLayer(PMS.CurrLayer)->ColorOp = 26;
    // The pen is set up to hinder the eraser: low opacity, colour switched off and one channel
    // disabled. The eraser has to override all of it for its frame and then restore it.
    GP::ColorOpacity = 0.3f;
    GP::EnableColor = 0;
    GP::EnableChannel[1] = false;
    const cVec4 Pen(0.1f, 0.2f, 0.3f, 1), Pen2(0.7f, 0.6f, 0.5f, 1);
    GP::Color = GP::CurrColor1 = Pen;
    GP::Color2 = GP::CurrColor2 = Pen2;
    Frame(m_EraserTool, cVec3(1.5f, 1.5f, 0), cVec3(1.5f, 1.5f, 0));
    // The grid point nearest the pen's centre.
    const int f = 3 * PlaneN + 3;
    const LayerOnFace *L = PMS.GetSomeLayer(f, PMS.CurrLayer, false);
    ASSERT_NE(L, nullptr);
    const cVec4 c = DW2V4D(L->Points[0].Color);
    // The point starts with blue 0x40, that is 64. A blend at the pen's own opacity of 0.3 would
    // reach only about 64 + 0.3 * 191 = 121, so a value above 250 shows that the frame painted at
    // full strength. DW2V4D puts blue in x and red in z.
    EXPECT_GT(c.x, 250.0f) << "blue 1";
    EXPECT_NEAR(c.y, 128.0f, 1.0f) << "green 0.5";
    EXPECT_NEAR(c.z, 128.0f, 1.0f) << "red 0.5";
    Release();
    EXPECT_FLOAT_EQ(GP::ColorOpacity, 0.3f);
    EXPECT_EQ(GP::EnableColor, 0u);
    EXPECT_FALSE(GP::EnableChannel[1]);
    EXPECT_EQ(GP::Color.x, Pen.x);
    EXPECT_EQ(GP::CurrColor1.z, Pen.z);
    EXPECT_EQ(GP::Color2.y, Pen2.y);
    EXPECT_EQ(GP::CurrColor2.x, Pen2.x);
}

TEST_F(PaintStroke, CtrlSwapsTheHeightOperationForTheFrame) {
    ChangeHeightTool::CurOp = 0;
    ChangeHeightTool::ModDegree = 0.5f;
    g_Ctrl = true;
    comms::cInput::Acquire();
    Frame(m_ChHeight, cVec3(1.5f, 1.5f, 0), cVec3(1.5f, 1.5f, 0));
    // The key is let go before CurOp is read, so the check sees the stored choice and not a swap
    // still in force.
    g_Ctrl = false;
    comms::cInput::Acquire();
    EXPECT_EQ(ChangeHeightTool::CurOp, 0) << "the chosen operation stays";
    const LayerOnFace *L = PMS.GetSomeLayer(3 * PlaneN + 3, PMS.CurrLayer, false);
    ASSERT_NE(L, nullptr);
    EXPECT_LT(L->Points[0].Offset.z, 2.0f) << "the frame minified";
    // At full weight, minifying divides the depth by 1 + ModDegree, so 2 / 1.5 = 1.333 is the
    // furthest one frame may go. The 1e-5 allows for rounding.
    EXPECT_GE(L->Points[0].Offset.z, 2.0f / 1.5f - 1e-5f);
    Release();
}

} // namespace
