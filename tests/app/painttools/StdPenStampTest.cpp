// Stamp mode through the standard pen on a real per-vertex plane: while the button is held
// every frame redraws the stamp from the restored surface, and a new press stacks a new one.
#include "app/painttools/StdPen.h"

#include "app/layers/PointFunctions.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/StrokeModificators.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cMat4.h"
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

// Six faces of 0.5 a side make a plane 3 units wide, which holds all five pen positions of the
// test.
constexpr int N = 6;
constexpr float Step = 0.5f;

// Joins the raw layer points of all faces into one array, so two surfaces can be compared exactly.
// Faces without points on the current layer add nothing, so a layer that appears or goes also
// shows, as a change of length.
std::vector<uint8_t> GridBytes() {
    std::vector<uint8_t> b;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        const FaceInfo &F = PMS.Faces[f];
        const LayerOnFace *L = PMS.GetSomeLayer(f, PMS.CurrLayer, false);
        if (L != nullptr && L->Points != nullptr) {
            const uint8_t *p = reinterpret_cast<const uint8_t *>(L->Points);
            b.insert(b.end(), p, p + sizeof(OneLayerPoint) * size_t(F.GridW * F.GridH));
        }
    }
    return b;
}

class StampFrames : public ::testing::Test {
protected:
    void SetUp() override {
        SavedVP = InitVP;
        SavedM = *IRS->GetWorldViewProjTM();
        std::memcpy(SavedChannels, GP::EnableChannel, sizeof(SavedChannels));
        SavedShape = GP::CurrentShapePtr;
        SavedColour = GP::CurrColor1;
        SavedSlot0 = GP::Color;
        InitVP = Rct{0, 0, 2, 2};
        IRS->SetWorldViewProjTM(cMat4::Identity);
        Clear();
        // Type 6 selects stamp mode; the test follows it through PenPress6, which is set while the
        // press lasts and cleared by the release.
        GP::PenPressureType = 6;
        GP::PenRadius = 1;
        GP::Falloff = 0;
        // Half opacity lets a second stamp at the same place show. At full opacity the same colour
        // laid twice could look like one stamp.
        GP::ColorOpacity = 0.5f;
        GP::DeepDegree = 0;
        GP::EnableChannel[0] = false;
        GP::EnableChannel[1] = GP::EnableChannel[3] = true;
        GP::SymmetryMask = 0;
        GP::CurrentShapePtr = &Shape;
        GP::CurrColor1 = GP::Color = cVec4(0.2f, 0.4f, 0.9f, 1);
        SM::LastNormal = cVec3(0, 0, 1);
        SM::UpDir = cVec3(0, 1, 0);
        SM::ViewDir = cVec3(0, 0, -1);
        SM::Pressure = SM::PrevPressure = 1;
        SM::SkipAction = false;
        RegisterPLFN(GP::ModifyPointPS, GP::ModifyPointPLPS);
        // The undo store takes the stroke's face history at the stroke's end.
        cFaceUndo_Services::DropSurfaceUndo = [](bool) { PMS.FreeUndoHistory(); };
        cFaceUndo_Services::SaveRedoInfo = [](BinStream &) {};
        cPaintMesh_Services::SaveUndoInfo = [](BinStream &) {};
        Build();
        BasicTool::Pick.Picked = true;
        BasicTool::Locked = false;
    }
    void TearDown() override {
        // The mesh is cleared while the service hooks are still installed; they are reset only
        // after it.
        Clear();
        cFaceUndo_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        BasicTool::Pick.Picked = false;
        GP::LMB = false;
        Widgets::lPressed = false;
        PenPress6 = false;
        GP::PenPressureType = 0;
        std::memcpy(GP::EnableChannel, SavedChannels, sizeof(SavedChannels));
        GP::CurrentShapePtr = SavedShape;
        GP::CurrColor1 = SavedColour;
        GP::Color = SavedSlot0;
        InitVP = SavedVP;
        IRS->SetWorldViewProjTM(SavedM);
    }
    // Builds the same surface on each call, with the same colour and opacity at every point, so
    // the test can start again from identical bytes.
    static void Build() {
        PMS.AddLayer(true, -1, 0);
        collectmesh::Plane(PMS, N, N, Step);
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            collectmesh::BilinearGrid(PMS, f, 8, 8, 0x10808080u, 0.5f);
        }
    }
    static void Clear() {
        strokescene::Clear();
    }
    // One frame with the button held and the pen at p, standing still.
    static void Frame(const cVec3 &p) {
        PMS.LastPick.Hit = true;
        // Finds the face under the pen from its position. At (2.1, 1.5) the column is 4 and the
        // row 3, so the face is 3 * 6 + 4 = 22. The minimum keeps a pen on the far edge in the
        // last row or column.
        PMS.LastPick.Face = std::min(N - 1, int(p.y / Step)) * N + std::min(N - 1, int(p.x / Step));
        PMS.LastPick.Point = p;
        SM::M = &PMS;
        SM::Pick = &PMS.LastPick;
        SM::PrevPrevPos = SM::PrevPos = SM::CurrPos = p;
        SM::Radius = SM::PrevR = 0.5f;
        // Comes after the positions and radii are set, since it prepares the stroke from them.
        SM::PrepareCubic();
        Widgets::lPressed = GP::LMB = true;
        m_Stdpen.Process();
    }
    // The release ends the stroke as the viewport does, committing its backup.
    static void Release() {
        Widgets::lPressed = GP::LMB = false;
        m_Stdpen.Process();
        SM::KillBackup();
    }

    SimplePen Shape;
    Rct SavedVP;
    cMat4 SavedM;
    bool SavedChannels[4] = {};
    BasicPenShape *SavedShape = nullptr;
    cVec4 SavedColour, SavedSlot0;
};

TEST_F(StampFrames, OneStampPerPressAndANewPressStacks) {
    // A press dragged over five places leaves only the stamp at the last one.
    const std::vector<uint8_t> Start = GridBytes();
    for (int k = 0; k < 5; k++) {
        Frame(cVec3(0.9f + 0.3f * float(k), 1.5f, 0));
        EXPECT_TRUE(PenPress6);
    }
    const std::vector<uint8_t> Dragged = GridBytes();
    // Makes sure the drag painted something, as otherwise two untouched surfaces would compare
    // equal below.
    ASSERT_NE(Dragged, Start);
    Release();
    EXPECT_FALSE(PenPress6);
    Clear();
    Build();
    // The centre is written with the same arithmetic as the last frame of the drag, k = 4, so both
    // come to the same float and the bytes can match exactly.
    Frame(cVec3(0.9f + 0.3f * 4, 1.5f, 0));
    const std::vector<uint8_t> One = GridBytes();
    EXPECT_EQ(Dragged, One) << "each frame of the press redrew the stamp from the restored surface";
    Release();
    Frame(cVec3(0.9f + 0.3f * 4, 1.5f, 0));
    EXPECT_NE(GridBytes(), One) << "a second press stacks a new stamp";
}

} // namespace
