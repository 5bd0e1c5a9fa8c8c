// A per-vertex plane of 6 x 6 faces (8 x 8 points each) at z = 0 with one paint layer, the
// pen and the stroke state of a frame, and held keys, for the frames of the pick, plane, clone
// and smudge tools. Each case starts from the same plane; the keys and hooks go back after it.
#pragma once

#include "app/core/PackedColor.h"
#include "app/layers/OneLayerInfo.h"
#include "app/layers/PointFunctions.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/ColorShader.h"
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

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

namespace toolplane {

// Gives a test case a small painted plane, a known pen and simulated keys, so that a tool can be
// driven frame by frame. SetUp saves the global state, replaces the input hooks and builds the
// mesh in PMS; TearDown puts the saved values back. A case then calls Frame for each pen step and
// Release to end the stroke, and can inspect the result through ForEachPoint. Tools read the pen,
// pick and stroke from globals, so Aim has to fill those before Process runs. The input hooks read
// Held, and each change to it is followed by Acquire.
constexpr int N = 6;
constexpr float Step = 0.5f;

// Virtual key codes held down (1 and 2 the left and right buttons, 16 Shift, 17 Ctrl, 18 Alt).
inline std::set<int> &Held() {
    // A function-local static gives every file that includes this header the same set, and lets
    // the input hooks reach it without capturing anything.
    static std::set<int> Keys;
    return Keys;
}

// The fixture owns no mesh: it works on the global PMS, which is why SetUp and TearDown both clear
// it through Reset.
class Plane : public ::testing::Test {
protected:
    void SetUp() override {
        SavedVP = InitVP;
        // Copied by value, because SetWorldViewProjTM below replaces the current matrix and
        // TearDown needs the old one.
        SavedM = *IRS->GetWorldViewProjTM();
        std::memcpy(SavedChannels, GeneralPen::EnableChannel, sizeof(SavedChannels));
        SavedShape = GeneralPen::CurrentShapePtr;
        SavedColor[0] = GeneralPen::Color;
        SavedColor[1] = GeneralPen::Color2;
        SavedColor[2] = GeneralPen::CurrColor1;
        SavedColor[3] = GeneralPen::CurrColor2;
        SavedDeep = GeneralPen::DeepDegree;
        SavedSpec = GeneralPen::SpecularDegree;
        SavedRadius = GeneralPen::PenRadius;
        SavedKeyDown = comms::cInput_Platform::IsPlatformKeyDown;
        SavedActive = comms::cInput_Platform::IsWindowActive;
        SavedButtons = comms::cInput_Platform::GetMouseButtons;
        // The hooks are plain function pointers, so these lambdas cannot capture and must go
        // through Held. Bit 0 is the left button and bit 1 the right: with 1 and 2 both held the
        // result is 3.
        comms::cInput_Platform::GetMouseButtons = [] {
            return (Held().count(1) != 0 ? 1u : 0u) | (Held().count(2) != 0 ? 2u : 0u);
        };
        InitWinCodes();
        Held().clear();
        comms::cInput_Platform::IsWindowActive = [] { return true; };
        comms::cInput_Platform::IsPlatformKeyDown = [](int Code) {
            // The query comes in platform codes while Held stores virtual key codes, so each held
            // key is translated before it is compared.
            for (int VK : Held()) {
                if (comms::cInput::ToPlatformCode(GetCodeByVK(VK)) == Code) {
                    return true;
                }
            }
            return false;
        };
        comms::cInput::Acquire();
        // Shift held with the button once sticks until a frame sees neither.
        _SHIFT();
        InitVP = Rct{0, 0, 2, 2};
        IRS->SetWorldViewProjTM(comms::cMat4::Identity);
        // Must come before Build, since it clears PMS and would throw away the new plane. It also
        // resets the tool hooks and the stroke state, so the stroke values set below have to
        // follow it.
        Reset();
        GeneralPen::PenPressureType = 0;
        GeneralPen::PenRadius = 1;
        GeneralPen::Falloff = 0;
        GeneralPen::ColorOpacity = 1;
        GeneralPen::DeepDegree = 0;
        GeneralPen::DepthOnColorDependence = 0;
        for (bool &c : GeneralPen::EnableChannel) {
            c = true;
        }
        GeneralPen::SymmetryMask = 0;
        GeneralPen::SelectionMode = 0;
        GeneralPen::CurrentShapePtr = nullptr;
        SurfaceModificator::LastNormal = comms::cVec3(0, 0, 1);
        SurfaceModificator::UpDir = comms::cVec3(0, 1, 0);
        SurfaceModificator::ViewDir = comms::cVec3(0, 0, -1);
        SurfaceModificator::Pressure = SurfaceModificator::PrevPressure = 1;
        SurfaceModificator::SkipAction = false;
        SurfaceModificator::SimplifiedMaker = false;
        SurfaceModificator::UseViewDir = false;
        // The shader list is filled only when empty, and AddedShaders records that, so TearDown
        // frees the list only if this fixture filled it.
        if (GeneralPen::Shaders.Count() == 0) {
            AddedShaders = true;
            for (int i = 0; i < NumColorShaders; i++) {
                GeneralPen::Shaders.Add(StandardColorShaders()[i]);
            }
        }
        // Dropping the surface undo frees the history of PMS, while the two save hooks leave their
        // streams untouched.
        cFaceUndo_Services::DropSurfaceUndo = [](bool) { PMS.FreeUndoHistory(); };
        cFaceUndo_Services::SaveRedoInfo = [](BinStream &) {};
        cPaintMesh_Services::SaveUndoInfo = [](BinStream &) {};
        Build();
        BasicTool::Pick.Picked = true;
        BasicTool::Locked = false;
    }
    void TearDown() override {
        // Clears the mesh and stroke while the fixture's undo hooks are still installed; the
        // service resets follow.
        Reset();
        cFaceUndo_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        Held().clear();
        comms::cInput_Platform::IsPlatformKeyDown = SavedKeyDown;
        comms::cInput_Platform::IsWindowActive = SavedActive;
        comms::cInput_Platform::GetMouseButtons = SavedButtons;
        // Runs after the saved functions are back, so input is acquired through them and no longer
        // through Held.
        comms::cInput::Acquire();
        _SHIFT();
        BasicTool::Pick.Picked = false;
        GeneralPen::LMB = false;
        Widgets::lPressed = Widgets::rPressed = false;
        GeneralPen::DepthOnColorDependence = 0;
        GeneralPen::SymmetryMask = 0;
        std::memcpy(GeneralPen::EnableChannel, SavedChannels, sizeof(SavedChannels));
        GeneralPen::CurrentShapePtr = SavedShape;
        GeneralPen::Color = SavedColor[0];
        GeneralPen::Color2 = SavedColor[1];
        GeneralPen::CurrColor1 = SavedColor[2];
        GeneralPen::CurrColor2 = SavedColor[3];
        GeneralPen::DeepDegree = SavedDeep;
        GeneralPen::SpecularDegree = SavedSpec;
        GeneralPen::PenRadius = SavedRadius;
        if (AddedShaders) {
            GeneralPen::Shaders.Free();
        }
        InitVP = SavedVP;
        IRS->SetWorldViewProjTM(SavedM);
    }
    static void Reset() {
        strokescene::Clear();
        BasicTool::Pick = BasicPickInfo{};
    }
    // Base layer 0 with the plane's points, then layer 1 (current) holding no depth and a
    // colour per point that Paint gives; Height gives each point's z (its composited position).
    void Build(const std::function<float(int f, int i)> &Height = nullptr) {
        // Nothing is cleared here, so a case that wants another Height has to call Reset before
        // calling Build again.
        PMS.AddLayer(true, -1, 0);
        collectmesh::Plane(PMS, N, N, Step);
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            collectmesh::BilinearGrid(PMS, f, 8, 8, 0x10808080u, 1.0f);
        }
        PMS.AddLayer(true, -1, -1);
        // The points below are written to the current layer, so it must be the one just added and
        // not base layer 0.
        ASSERT_GT(PMS.CurrLayer, 0);
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            const FaceInfo &F = PMS.Faces[f];
            LayerOnFace *L = PMS.GetSomeLayer(f, PMS.CurrLayer, true);
            ASSERT_NE(L, nullptr);
            for (int i = 0; i < F.GridW * F.GridH; i++) {
                L->Points[i] = OneLayerPoint{comms::cVec3(0, 0, 0), 0x20C08040u, 1.0f, 0};
                if (Height) {
                    // The plane lies at z = 0, so the whole height is also the layer's offset: a
                    // Height of 0.25 gives both Pos.z and Offset.z the value 0.25.
                    F.Points[i].Pos.z = Height(f, i);
                    L->Points[i].Offset.z = F.Points[i].Pos.z;
                }
            }
        }
    }
    // Every layer point of the current layer.
    template <class F> static void ForEachPoint(F &&Visit) {
        // Visit gets the surface point and the layer point of the same index, both by reference,
        // so it may change them. Faces without points on the current layer are skipped.
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            FaceInfo &Face = PMS.Faces[f];
            LayerOnFace *L = PMS.GetSomeLayer(f, PMS.CurrLayer, false);
            if (L == nullptr || L->Points == nullptr) {
                continue;
            }
            for (int i = 0; i < Face.GridW * Face.GridH; i++) {
                Visit(Face.Points[i], L->Points[i]);
            }
        }
    }
    // The stroke state of one frame with the pen moving from Prev to p.
    static void Aim(const comms::cVec3 &Prev, const comms::cVec3 &p, float Radius = 0.6f) {
        BasicTool::Pick.Picked = true;
        BasicTool::Pick.Point = p;
        PMS.LastPick.Hit = true;
        // Faces are numbered row by row along x: p = (1.3, 0.7) gives row 1, column 2 and face 1 *
        // 6 + 2 = 8. The min keeps the far edge inside, as x = 3.0 would give column 6 instead of
        // 5. Negative coordinates are not clamped, so p should lie on the plane.
        PMS.LastPick.Face = std::min(N - 1, int(p.y / Step)) * N + std::min(N - 1, int(p.x / Step));
        PMS.LastPick.Point = p;
        SurfaceModificator::M = &PMS;
        SurfaceModificator::Pick = &PMS.LastPick;
        SurfaceModificator::PrevPrevPos = SurfaceModificator::PrevPos = Prev;
        SurfaceModificator::CurrPos = p;
        SurfaceModificator::Radius = SurfaceModificator::PrevR = Radius;
        // Takes no arguments, so the positions and radii are set before the call.
        SurfaceModificator::PrepareCubic();
        // The x mirror copy about x = 1.5, the plane's middle.
        GeneralPen::SymmCenter = comms::cVec3(1.5f, 1.5f, 0);
        // Mirroring about x = 1.5 is 3 - x: a pen at x = 1.2 has its copy at 1.8, so in row 1 the
        // pen is on face 8 and the copy on face 9. Slot 1 of the arrays holds this copy; SetUp
        // leaves SymmetryMask at 0, so a case that wants symmetry sets the mask itself.
        const comms::cVec3 mp(3.0f - p.x, p.y, p.z), mPrev(3.0f - Prev.x, Prev.y, Prev.z);
        SurfaceModificator::CurrPosS[1] = mp;
        SurfaceModificator::PrevPosS[1] = SurfaceModificator::PrevPrevPosS[1] = mPrev;
        SurfaceModificator::CenterPosS[1] = (mp + mPrev) * 0.5f;
        SurfaceModificator::PrevNS[1] = comms::cVec3(0, 0, 1);
        SurfaceModificator::PickFaceID[1] = std::min(N - 1, int(mp.y / Step)) * N + std::min(N - 1, int(mp.x / Step));
    }
    // One frame of the tool with the left button held.
    static void Frame(BasicTool &Tool, const comms::cVec3 &Prev, const comms::cVec3 &p) {
        // The button state is kept in three places, the widgets, the pen and Held, and all of them
        // must agree before Process runs.
        Aim(Prev, p);
        Widgets::lPressed = GeneralPen::LMB = true;
        Held().insert(1);
        comms::cInput::Acquire();
        Tool.Process();
    }
    // Runs Process once more with the button up, so the tool sees the stroke end at the last aimed
    // position. The vertex backup is dropped only after that, so it still exists during this last
    // Process.
    static void Release(BasicTool &Tool) {
        Widgets::lPressed = GeneralPen::LMB = false;
        Held().erase(1);
        comms::cInput::Acquire();
        Tool.Process();
        SurfaceModificator::KillBackup();
    }
    // The key stays down over later frames until it is released here or TearDown clears the set.
    // Pressing a held key twice changes nothing, and one release lifts it.
    static void Hold(int VK, bool Down) {
        if (Down) {
            Held().insert(VK);
        } else {
            Held().erase(VK);
        }
        comms::cInput::Acquire();
    }

    Rct SavedVP;
    comms::cMat4 SavedM;
    // The size sets how many bytes both memcpy calls move, so it must not exceed the length of
    // GeneralPen::EnableChannel.
    bool SavedChannels[4] = {};
    BasicPenShape *SavedShape = nullptr;
    comms::cVec4 SavedColor[4];
    float SavedDeep = 0, SavedSpec = 0, SavedRadius = 1;
    bool AddedShaders = false;
    bool (*SavedKeyDown)(int) = nullptr;
    bool (*SavedActive)() = nullptr;
    unsigned (*SavedButtons)() = nullptr;
};

} // namespace toolplane
