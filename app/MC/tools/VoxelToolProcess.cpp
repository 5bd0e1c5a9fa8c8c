// VoxelSculptTool::Process: the voxel tool's frame pipeline.
#include "app/MC/tools/CurveEditModes.h"
#include "app/MC/tools/DebugOverlay.h"
#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/tools/GizmoEdits.h"
#include "app/MC/voxel/Sketch.h"
#include "app/MC/voxel/SurfaceFoldBack.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelCurveActions.h"
#include "app/MC/tools/VoxelExtension.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/tools/VoxelStrokes.h"
#include "app/painttools/StdPen.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/DrawHelpers.h"
#include "app/shell/Guides.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/tools/TrajectoryMaster.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "excomms/cMeshConatainer.h"


namespace {

// The pipeline's values kept between frames.
int ptool = -1;
// The pointer position handed to VoxGrowthTick. ppmSet makes the first frame store the current
// position, so growth does not start with a jump from 0,0.
int ppmx = 0, ppmy = 0;
bool ppmSet = false;
// Carried from one call of VoxCarryStrokePoint to the next, because the point list of Process
// lives for one frame only.
PenPoint pp{};
bool ppfilled = false;
// Follows the pick while the button is up and stays put while it is held, so a drag measures from
// the last point hovered before the press.
comms::cVec3 MeasureStart{0, 0, 0};

// Step 4: a hidden current object gives way to the next visible one in render order.
void KeepVisibleCurrent() {
    // Nothing changes while the button is held, so a running stroke keeps its object. A current
    // object that is not in the tree is left alone too.
    VoxTreeBranch *b = RootVTree.find(CurVObj);
    if (b == nullptr || b->Visible || Widgets::lPressed) {
        return;
    }
    DynArray<VORenderQueue> Queue;
    RootVTree.ProcessNode(Queue, false, false);
    int n = Queue.Count(), Index = -1;
    DynArray<bool> Visible;
    for (int i = 0; i < n; i++) {
        // Visible runs parallel to Queue, so an index found in one is valid in the other. Index
        // keeps the first entry of the current object.
        Visible.Add(Queue[i].Branch != nullptr && Queue[i].Branch->Visible);
        if (Queue[i].VObj == CurVObj && Index < 0) {
            Index = i;
        }
    }
    // A found index also proves that the queue is not empty, which taking the address of
    // Visible[0] needs.
    if (Index >= 0) {
        int k = VoxNextVisible(&Visible[0], n, Index);
        if (k >= 0 && Queue[k].VObj != CurVObj) {
            AssignVO(Queue[k].VObj);
            VolumeObject::RenderStamp++;
        }
    }
}

// Step 22: a profile mesh chosen for the curves goes to the active curve set and to the
// spline-stroke curve, after an undo step; a chosen model is loaded. Empty names are ignored.
void TakeChoices(VoxelSculptTool &T) {
    // The undo step is dropped before either SetMesh call, so it precedes the change. In mode 38
    // the text box takes the place of the curve set.
    auto Profile = [&T](const char *Path) {
        Volume_Undo::Drop(nullptr, nullptr);
        (VoxelSculptTool::CurrentMode == 38 ? T.TextBox : T.CurvesBox).SetMesh(Path);
        T.ProfileBox.SetMesh(Path);
    };
    if (T.ProfileBrowser.Chosen && T.ProfileBrowser.ChosenPath.cpchar()[0] != 0) {
        Profile(T.ProfileBrowser.ChosenPath.cpchar());
        T.ProfileBrowser.Chosen = false;
    }
    if (GeneralPen::SplFolder.CurrentItem.cpchar()[0] != 0) {
        // The path is copied before CurrentItem is emptied, since the pointer from cpchar would
        // otherwise refer to the cleared string. Emptying it makes the choice act once.
        const comms::cStr Path(GeneralPen::SplFolder.CurrentItem.cpchar());
        GeneralPen::SplFolder.CurrentItem.Assign("");
        Profile(Path.ToCharPtr());
    }
    if (T.ModelBrowser.Chosen && T.ModelBrowser.ChosenPath.cpchar()[0] != 0) {
        VoxelSculptTool::OpenRawMesh(T.ModelBrowser.ChosenPath.cpchar());
        T.ModelBrowser.Chosen = false;
    }
    if (GeneralPen::ObjFolder.CurrentItem.cpchar()[0] != 0) {
        const comms::cStr Path(GeneralPen::ObjFolder.CurrentItem.cpchar());
        GeneralPen::ObjFolder.CurrentItem.Assign("");
        VoxelSculptTool::OpenRawMesh(Path.ToCharPtr());
    }
}

} // namespace

// Step 7: mode 14.
void VoxMeasureStep(const comms::cVec3 &Pick, bool LeftDown) {
    if (!LeftDown) {
        MeasureStart = Pick;
        return;
    }
    // d is the measured leg and End its far point; H is what remains from End to the pick. If the
    // pick lies at (3,4,0) from the start and the aligned delta is (3,0,0), a scale of 1 gives L =
    // 3 and H = 4.
    comms::cVec3 d = VoxMeasureDelta(Pick - MeasureStart, VoxelSculptTool::MeasureAlign);
    float m = GeneralPen::MeasureScale;
    float L = d.Length() * m;
    float H = m * (MeasureStart + d - Pick).Length();
    char Text[256];
    VoxMeasureText(Text, sizeof(Text), L, H, VoxelSculptTool::MeasureAlign);
    ShowFloatingWarning(Text, 100);
    const comms::cVec3 End = MeasureStart + d;
    // A faint pass through the model, then the solid one in front of it.
    for (const bool Front : {false, true}) {
        const uint32_t Color = Front ? 0xFFFF0000u : 0x50FF0000u;
        DrawMeasLine(MeasureStart, End, Color, 0xFFFF0000u, Front);
        DrawMeasLine(End, Pick, Color, 0xFFFF0000u, Front);
    }
    DrawCoolScreenSphere(MeasureStart, 4.0f, 0xFFFFFF00);
    DrawCoolScreenSphere(End, 4.0f, 0xFFFFFF00);
}

// Runs once per frame, and the order of steps matters: mode and current object are settled first,
// then the trajectory and the toolset, and the stroke is routed near the end with the values
// gathered on the way. CurVObj is tested again after the steps that may replace it.
void VoxelSculptTool::Process() {
    if (CurVObj == nullptr) {
        return;
    }
    // 1.
    if (BaseClass::InvisibleMode) {
        // Clearing the flag here makes the later steps of the frame see no press.
        Widgets::lPressed = false;
    }
    // 2.
    if (VoxelExtension::Current != nullptr) {
        // The index has to exist before the extension's own Process runs, so it is built first.
        if (VoxelExtension::Current->NeedGlobalIndexing()) {
            CurVObj->CreateIndexedStructure();
        }
        VoxelExtension::Current->Process();
    }
    // 3.
    if (CurVObj->SurfaceMode && !SupportSurfaceApprach() && CurrentMode != 21 && CurrentMode != 22) {
        // The mode being left is remembered in VoxPrevTool. The last surface tool is tried first,
        // and mode 40 is taken when that one does not support surface work either.
        VoxPrevTool = CurrentMode;
        SetCurrentMode(SurfPrevTool, true);
        if (!SupportSurfaceApprach()) {
            SetCurrentMode(40, true);
        }
    }
    // 4.
    KeepVisibleCurrent();
    if (CurVObj == nullptr) {
        return;
    }
    // 5.
    SHandler.LineMode = CurrentMode != 16;
    // 6.
    if (MovePlaneForward != 0) {
        // Normalising first makes MovePlaneForward a distance along the direction. It is zeroed
        // afterwards, so one request moves the plane once.
        FastNormalize(vo_FirstDir);
        vo_FirstPick += vo_FirstDir * MovePlaneForward;
        MovePlaneForward = 0;
    }
    const bool PickValid = PMS.LastPick.Hit;
    // 7.
    if (CurrentMode == 14 && PickValid) {
        VoxMeasureStep(PMS.LastPick.Point, Widgets::lPressed);
    }
    // 8, 9.
    if (CurrentMode == 24) {
        // CollectActiveVO only appends, so without the Clear the list would grow with each frame.
        WrapParams.ActiveObjects.Clear();
        VoxTreeBranch *b = RootVTree.find(CurVObj);
        if (b != nullptr) {
            WrapParams.CollectActiveVO(b);
        }
    }
    if (CurrentMode == 23) {
        // The first flag asks for a change check, so an unchanged setup costs a fingerprint and no
        // deformation.
        WrapParams.Process(CurVObj, true, true);
    }
    // 10.
    ProcessStampMode();
    OnStampModeDraw();
    // 11.
    comms::cList<PenPoint> Points;
    int Traj = VoxelExtension::Current != nullptr ? VoxelExtension::Current->NeedTrajectory() : 0;
    // In this branch the samples go to TMaster and Points stays empty up to step 12; in the other
    // one Points is filled and TMaster is not rebuilt here.
    if (VoxModeUsesGlobalTrajectory(CurrentMode) || Traj == 1 || Traj == 2) {
        bool Spacing = GeneralPen::CurrentShapePtr != nullptr && GeneralPen::CurrentShapePtr->UseSpacing;
        TMaster.Create(false, true, 0.33f, GeneralPen::CurrentStrip == 0 && !Spacing);
    } else {
        GeneralPen::ConstructTrajectory(Points, false);
    }
    // 12.
    VoxCarryStrokePoint(Points, pp, ppfilled, Widgets::lPressed);
    // 13.
    ProcessPrimitivesCreation();
    // 14.
    if (CurrentMode == 31) {
        MeshSquare = RefImagesMeshSquare();
    }
    // 15.
    const float Estimate =
        VoxPolygonEstimate(CurVObj->InvTransform, CurrentMode == 31 ? comms::cMat4::Identity : LastDrawTM, MeshSquare);
    EstimatedPolycount = int(Estimate);
    // The request stays pending until a model is loaded, then is served once. The estimate was
    // taken before the scaling, so EstimatedPolycount shows the new size from a later frame on.
    if (PerformAutoscale && CurrRawMesh != nullptr) {
        VoxAutoscale(CHandler.Placer.GlobalTransform, float(CurrRawMesh->Positions.Count()), Estimate);
        PerformAutoscale = false;
    }
    // 16.
    ProcessVoxTree();
    if (CurVObj == nullptr) {
        return;
    }
    // 17.
    if (CurrentMode != ptool) {
        // ptool starts at -1, so the first frame builds the toolset as well.
        ptool = CurrentMode;
        // The bar holds what the tool switch or the mode before built: it goes first, or the
        // new controls are laid over the old ones.
        if (BaseWidget *Bar = cTool_Services::Toolset()) {
            Bar->DestroySubWidgets();
        }
        cTool_Services::AddToolsetCameraParams();
        CreateToolset();
        ResizeToolset();
    }
    // 18.
    if (Widgets::lPressed && PickValid) {
        CurVObj->LastPickPos = PMS.LastPick.Point;
    }
    // 19.
    if (!ppmSet) {
        ppmx = Widgets::MouseX;
        ppmy = Widgets::MouseY;
        ppmSet = true;
    }
    bool Tick = VoxGrowthTick(MoveBasedGrowth, GeneralPen::PenPressureType, Widgets::MouseX, Widgets::MouseY, ppmx,
                              ppmy);
    // 20. The logo choice switches to mode 30 first, so that the handlers of this frame are
    // already those of the placement.
    if (CurrentMode == 26) {
        CHOOSE_LOGO();
    }
    ProcessHandlers();
    // 21. Curve and text editing (CurveEditModes.h).
    VoxCurveFrame();
    // 22.
    TakeChoices(*this);
    // 23.
    CurVObj->ProcessMeshChange();
    // Surface edits of mode 17 gather during the drag and are applied in one go once the button is
    // up.
    if (CurrentMode == 17 && !CurVObj->SurfaceMode && !Widgets::lPressed && CurVObj->SurfaceChangesPending) {
        CurVObj->ApplyMeshChange(false);
    }
    // 24.
    if (PickValid) {
        VolumeObject *vo = CurVObj;
        // Lengths are divided by the object's scale to match points brought into its space: a
        // radius of 6 at scale 2 becomes 3. A scale of 0 counts as 1 to avoid the division by
        // zero.
        float s = vo->Scale != 0 ? vo->Scale : 1.0f;
        VoxStrokeFrame F;
        F.Obj = vo;
        F.P = vo->TransformPtInv(SurfaceModificator::CurrPos);
        F.Pp = vo->TransformPtInv(SurfaceModificator::PrevPos);
        // Without trajectory elements the current point stands in, so M is filled in either case.
        F.M = TMaster.Elements.Count() > 0 ? vo->TransformPtInv(TMaster.Elements[0].Pos) : F.P;
        F.N = vo->TransformNrmInv(SurfaceModificator::LastNormal);
        F.Np = vo->TransformNrmInv(SurfaceModificator::PrevN);
        F.R = SurfaceModificator::Radius / s;
        F.Rp = SurfaceModificator::PrevR / s;
        F.Rpen = GeneralPen::PenRadius / s;
        // With depth variation off, both pressures are a constant 1, so the pen's pressure does
        // not reach the stroke through them.
        F.p = GeneralPen::AllowDepthVariation ? SurfaceModificator::Pressure : 1.0f;
        F.pp = GeneralPen::AllowDepthVariation ? SurfaceModificator::PrevPressure : 1.0f;
        // This points at a local list, so the frame must not be kept beyond this call.
        F.Points = &Points;
        F.Ctrl = cVoxelPick_Services::CtrlHeld();
        F.Shift = _SHIFT() != 0;
        F.Inverted = Inverted();
        F.Tick = Tick;
        F.SurfaceObject = vo->SurfaceMode;
        F.PendingSurfaceEdits = vo->SurfaceChangesPending;
        F.DragStart = vo->TransformPtInv(vo_StartDragPoint);
        // Reset on each frame with a valid pick, whether or not a stroke follows.
        vo->SurfFillSign = 0;
        if (Widgets::lPressed && _NAVY() == 0 && !BasicTool::Locked) {
            VoxRouteStroke(CurrentMode, F);
        }
    }
    // 25.
    VoxGizmoFrameEnd();
}
