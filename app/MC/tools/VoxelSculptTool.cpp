/*
 * Runs the voxel sculpting tool as one global object: it keeps the current mode, builds the mode
 * lists for the interface and answers the engine's questions by mode number. SetCurrentMode is the
 * hub: it closes the old mode's work, swaps presets and extension, then prepares the new mode.
 * Scene chunks are chosen by SaveChunk, which GetSaveMagic, SaveData and LoadData each read, so it
 * must be set before they are called. InstallVoxSculptTool registers the tool and fills the
 * service tables through which the engine, picking, undo, export and cache code reach its mostly
 * static state.
 */
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/Cloth.h"
#include "app/MC/tools/GizmoEdits.h"
#include "app/MC/render/ShaderLibrary.h"
#include "app/MC/prims/CylinderPrims.h"
#include "app/MC/prims/FreeFormPrim.h"
#include "app/MC/prims/RoundPrims.h"
#include "app/MC/render/VoxFrameRender.h"
#include "app/paintmesh/MeshDrawServices.h"

#include "app/MC/voxel/LayerCache.h"
#include "app/MC/tools/PickPlaneParams.h"
#include "app/MC/tools/PolynomeBackground.h"
#include "app/MC/voxel/LayerCacheChunk.h"
#include "app/MC/voxel/SpOcTree.h"
#include "app/MC/voxel/SurfaceFoldBack.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeStore.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/tools/VoxLayerOps.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelCommands.h"
#include "app/MC/tools/VoxelExtension.h"
#include "app/MC/voxel/VoxelExport.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/tools/VoxelToolKeys.h"
#include "app/MC/tools/VoxToolAppServices.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/MC/voxel/CubeStepper.h"
#include "app/core/BinStream.h"
#include "app/paintmesh/PickServices.h"
#include "app/reflection/Enumerator.h"
#include "app/render/Mesh.h"
#include "app/shell/PenInterface.h"
#include "app/shell/QuickMenuServices.h"
#include "app/shell/SmallCommands.h"
#include "comms/main/cPlatformInert.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "excomms/cMeshConatainer.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/DockSpace.h"
#include "comms/render/cWidget.h"
#include "comms/widgets/cWidgets.h"

#include <cstdio>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

// The single tool object. The service entries reach it through Tool(), and CurvesSaver uses its
// curve box directly.
VoxelSculptTool m_VoxelSculptTool;
bool CubesUsed = false;
// While set, OnClear keeps the volume tree, the current object and the last pick, but still drops
// the merge model, the curves and the text guide.
bool SkipVoxelClear = false;
bool PerformAutoscale = false;

namespace {

// The main dock exists and holds a dock of that name.
bool HasDock(const char *Name) {
    // IsLive is asked before the dock is used, and a null name stops the test before the search.
    DockSpace *Dock = PenInterface::RootDock;
    return BaseWidget::IsLive(Dock) && Name != nullptr && Dock->FindInDockByID(Name) != nullptr;
}

// A row of the mode table: the category of the mode in the volume list and in the surface
// list, 0 when the mode is absent from that list.
enum Cat { None, Voxels, Adjust, Objects, Surface, Commands };
// Id is the value put into the lists and compared with CurrentMode; Key is the entry's text. A row
// may sit under different headers in the two lists: mode 1 is under Voxels for a volume object and
// under Surface for a surface object.
struct ModeRow {
    int Id;
    const char *Key;
    Cat Volume, Surf;
};

// Row order is the order inside each category, and ActivateEnumMode selects by position, so moving
// a row changes what a position means. The ids are also written out as case labels and ranges in
// the methods below and become part of the preset names, so renumbering a row means changing those
// too. Ids 59 to 62 are commands that run once and never become the current mode through the list.
const ModeRow Modes[] = {
    {0, "SCULP_GROW", Voxels, None},           {1, "SCULPT_SMOOTH", Voxels, Surface},
    {2, "SCULP_FILL", Voxels, None},           {3, "SCULP_CLAY", Voxels, None},
    {4, "SCULPT_CARVE", Voxels, None},         {5, "SCULPT_ALPGROW", Voxels, None},
    {6, "SCULPT_BUILD", Voxels, None},         {7, "SCULPT_EXTRUDE", Voxels, None},
    {8, "SCULP_SPHERE", Voxels, None},         {9, "SCULPT_BRANCH", Voxels, None},
    {10, "SCULPT_RASPFILE", Voxels, None},     {11, "SCULP_VXPLANE", Voxels, None},
    {12, "SCULP_VXPINCH", Voxels, None},       {13, "SCULP_VXFOLLOW", Voxels, None},
    {14, "SCULPT_MEASURE", Adjust, Adjust},    {15, "SCULPT_PICK", Adjust, Adjust},
    {16, "SCULPT_TRANSPOSE", Adjust, Adjust},  {17, "SCULP_MOVE", Adjust, Adjust},
    {18, "SCULP_HIDE", Adjust, None},          {19, "SCULP_CLHIDE", Adjust, None},
    {20, "SCULPT_COPY", Adjust, None},         {21, "SCULPT_TRANSFORM", Adjust, Adjust},
    {22, "SCULP_INST", Adjust, Adjust},        {23, "SCULP_WRAP", Adjust, None},
    {24, "SCULPT_AXIAL", Adjust, None},        {25, "SCULPT_BARELIEF", Adjust, None},
    {26, "SCULPT_LOGO", Objects, None},        {27, "SCULPT_CUTNCLONE", Objects, None},
    {28, "SCULPT_CLONE", Objects, None},       {29, "SCULPT_RECTSPLIT", Objects, None},
    {30, "SCULP_MERGE", Objects, None},        {31, "SCULP_SKETCH", Objects, None},
    {32, "SCULP_CURVES", Objects, None},       {33, "SCULP_SPSTROKE", Objects, None},
    {34, "SCULP_FREESP", Objects, None},       {35, "SCULP_TUBE", Objects, None},
    {36, "SCULP_MUSCLE", Objects, None},       {37, "SCULP_PRIM", Objects, None},
    {38, "SCULP_TEXT", Objects, None},         {39, "SCULP_CLOTH", Objects, None},
    {40, "SCULPT_DRAW", Surface, Surface},     {41, "SCULPT_PINCH", Surface, Surface},
    {42, "SCULP_FOLLOW", Surface, Surface},    {43, "SCULP_PLANE", Surface, Surface},
    {44, "SCULP_PLANE2", None, Surface},       {45, "SCULP_SCLAY", Surface, Surface},
    {46, "BUILDUP", None, Surface},            {47, "SCULP_SFILL", None, Surface},
    {48, "SCULP_INFLATE", None, Surface},      {49, "SCULP_SFEXTRUDE0", None, Surface},
    {50, "SCULP_SFEXTRUDE", None, Surface},    {51, "SCULP_SFEXTRUDEA", None, Surface},
    {52, "SCULP_SFREEZE", None, Surface},      {53, "SCULPT_RAPID", Surface, Surface},
    {54, "RAPID2", None, Surface},             {55, "SCULPT_CLAWS", None, Surface},
    {56, "CLAWS2", None, Surface},             {57, "SCULPT_MUD", None, Surface},
    {58, "MUD2", None, Surface},               {59, "IncRes", Commands, None},
    {60, "Resample", Commands, Commands},      {61, "Clear", Commands, Commands},
    {62, "SmAll", Commands, Commands},
};

// The headers of a list in their order, with their names and values.
struct Header {
    Cat Category;
    const char *Name;
    // Negative, so that a header can't be taken for a mode: NthMode and GetActiveEnumMode skip
    // every value below zero.
    int Value;
};
const Header VolumeHeaders[] = {
    {Voxels, "*Voxels", -1}, {Adjust, "*Adjust", -2}, {Objects, "*Objects", -3},
    {Surface, "*Surface", -4}, {Commands, "*Commands", -5},
};
// The values are local to a list: "*Surface" is -2 here and -4 in the volume list.
const Header SurfaceHeaders[] = {{Surface, "*Surface", -2}, {Adjust, "*Adjust", -3}, {Commands, "*Commands", -5}};

// Fills an empty list: each header, then the table rows of its category in table order.
template <size_t N> void FillModes(Enumerator *List, const Header (&Headers)[N], bool SurfaceList) {
    for (const Header &h : Headers) {
        // A header's -1 goes in as the largest unsigned number and becomes -1 again when the
        // readers cast the value back to int.
        List->Add(h.Name, unsigned(h.Value));
        for (const ModeRow &r : Modes) {
            // Rows marked None for this list match no header, because no header has that category,
            // and so they are left out.
            if ((SurfaceList ? r.Surf : r.Volume) == h.Category) {
                List->Add(r.Key, unsigned(r.Id));
            }
        }
    }
    // Runs once the built-in rows are in; the two flags tell which of the lists is being filled,
    // and exactly one of them is true.
    InsertExtsInEnum(List, !SurfaceList, SurfaceList);
}

// Two digits at least: mode 7 gives "VOXTOOL_#07". Taking the buffer as an array reference keeps
// sizeof at 32, where a plain pointer would give the pointer's size.
void PresetName(char (&Buf)[32], int Mode) { std::snprintf(Buf, sizeof Buf, "VOXTOOL_#%02d", Mode); }

// Both ends of these ranges belong to them and must follow the ids of the mode table.
bool InSelectionModes(int Mode) { return Mode >= 27 && Mode <= 29; }
bool InSplineModes(int Mode) { return Mode >= 32 && Mode <= 34; }

// False without a current object, so callers then get the volume answers.
bool SurfaceRep() { return CurVObj != nullptr && CurVObj->SurfaceMode; }

// The n-th non-negative entry of a list, -1 past the end.
int NthMode(Enumerator *List, int n) {
    // The counter n drops only on non-negative entries, because the first test cuts the second
    // off. In the volume list the header -1 is skipped and n = 0 returns mode 0; n = 44 returns
    // mode 45, since mode 44 is not in that list. A null list or a negative n also ends in -1.
    for (int i = 0; List != nullptr && i < List->GetAmount(); i++) {
        const int v = int(List->GetValueAt(i));
        if (v >= 0 && n-- == 0) {
            return v;
        }
    }
    return -1;
}

VoxelSculptTool &Tool() { return m_VoxelSculptTool; }

// The box gizmo's centre moved to c, the rest of the box kept; no change is accumulated.
void PlaceBoxGizmo(CubePlacer &p, const comms::cVec3 &c) {
    p.SetParams(c, p.Axis[0], p.Axis[1], p.Axis[2], p.Size[0], p.Size[1], p.Size[2]);
}

// Asked without making the handles: a scheme without them holds nothing.
bool BoxGizmoCaptured(CubePlacer &p) { return p.HandlesMade() && p.Captured(); }

// The objects of the current list.
void CurrentList(DynArray<VolumeObject *, 15> &List) {
    for (int i = 0; i < CurVTree->Count(); i++) {
        List.Add((*CurVTree)[i]);
    }
}

// The file list of the "VCSH" chunk, taken by the writer's counting run and used by the writing
// run that follows, so that both see the same files and sizes.
CacheSnapshot PendingCache;
// The layers PendingCache was taken for, by address. SaveCache compares them with the list it is
// given before it reuses the snapshot.
std::vector<VolumeObject *> PendingList;
// True only from a counting run to the next SaveCache call.
bool HavePendingCache = false;

// Copies the pointers, not the objects, so that two lists can be compared element by element with
// ==.
std::vector<VolumeObject *> ListOf(const DynArray<VolumeObject *, 15> &List) {
    return std::vector<VolumeObject *>(List.ToPtr(), List.ToPtr() + List.Count());
}

} // namespace

// ---- class-wide members with their defaults

int VoxelSculptTool::Activated = 0;
// Answers yes to SetCurrentMode's questions about unapplied work without showing them.
bool VoxelSculptTool::SilentMode = false;
// Once set, leaving modes 23, 24 or 30 asks nothing about unapplied work.
bool VoxelSculptTool::SomethingMerged = false;
// The selection type given to modes 27 to 29 when they are entered with none chosen.
int VoxelSculptTool::DefRectSelectionType = 1;
// Holds the pen pressure type while a selection mode is on; SetCurrentMode fills it on entry and
// puts it back on leaving.
int VoxelSculptTool::DefPenSelectionType = 0;
int VoxelSculptTool::NumMerges = 0;
int VoxelSculptTool::TransformMode = 1;
int VoxelSculptTool::TransposeStage = 0;
int VoxelSculptTool::TRN_MODE = 0;
bool VoxelSculptTool::TRN_Changed = false;
int VoxelSculptTool::HandlerStateChanged = 0;
// -1 stands for no pick. It goes together with LastPickBranch, and OnClear resets both when the
// layers are deleted.
int VoxelSculptTool::LastPickObjID = -1;
VoxTreeBranch *VoxelSculptTool::LastPickBranch = nullptr;
float VoxelSculptTool::ApplySurfaceStage = 0;

// The three transform widgets may be null at any time; DeActivate frees them and clears the
// pointers.
comms::cWidget *VoxelSculptTool::MoveTool = nullptr;
comms::cWidget *VoxelSculptTool::RotTool = nullptr;
comms::cWidget *VoxelSculptTool::ScaleTool = nullptr;
BaseWidget *VoxelSculptTool::ShadersMenu = nullptr;
BaseWidget *VoxelSculptTool::ModelsMenu = nullptr;
BaseWidget *VoxelSculptTool::SplinesMenu = nullptr;
BaseWidget *VoxelSculptTool::VObjBrowser = nullptr;
// Owned here: OnClear deletes it. Null means that no model is loaded, which SetCurrentMode tests
// before it offers a merge or loads the cloth sample.
comms::cMeshConatainer *VoxelSculptTool::CurrRawMesh = nullptr;
StaticMesh *VoxelSculptTool::CurrMesh = nullptr;
comms::cBounds VoxelSculptTool::MeshAABB;
comms::cVec3 VoxelSculptTool::MeshSquare(0, 0, 0);
comms::cVec3 VoxelSculptTool::MeshShift(0, 0, 0);
float VoxelSculptTool::ObjRadius = 1.0f;
comms::cMat4 VoxelSculptTool::LastDrawTM = comms::cMat4::Identity;
int VoxelSculptTool::EstimatedPolycount = 0;

comms::cMat4 VoxelSculptTool::CurrLsp = comms::cMat4::Identity;
comms::cVec3 VoxelSculptTool::StartMPos(0, 0, 0);
comms::cVec3 VoxelSculptTool::PrevCurrPos(0, 0, 0);
// The undo hooks read the Last values of position, angle and scale when they record the gizmo, and
// write the Curr values when they restore it.
comms::cVec3 VoxelSculptTool::CurrPos(0, 0, 0);
comms::cVec3 VoxelSculptTool::LastPos(0, 0, 0);
comms::cAngles VoxelSculptTool::PrevAngle(0, 0, 0);
comms::cAngles VoxelSculptTool::CurrAngle(0, 0, 0);
comms::cAngles VoxelSculptTool::LastAngle(0, 0, 0);
comms::cVec3 VoxelSculptTool::PrevScale(1, 1, 1);
comms::cVec3 VoxelSculptTool::CurrScale(1, 1, 1);
comms::cVec3 VoxelSculptTool::LastScale(1, 1, 1);
VoxelSculptTool::HandleBindPoint VoxelSculptTool::BindPoint;
comms::cVec3 VoxelSculptTool::TRN_Center(0, 0, 0);
comms::cVec3 VoxelSculptTool::TransposePt1(0, 0, 0);
comms::cVec3 VoxelSculptTool::TransposePt2(0, 0, 0);

float VoxelSculptTool::GrowPower = 1.0f;
float VoxelSculptTool::ThawPower = 0.5f;
float VoxelSculptTool::PinchPower = 0.5f;
float VoxelSculptTool::FollowDegree = 0.5f;
float VoxelSculptTool::SphereExtrusion = 0.0f;
bool VoxelSculptTool::DoubleSided = true;
bool VoxelSculptTool::SoftScrape = true;
bool VoxelSculptTool::AsAirbrush = false;
bool VoxelSculptTool::MoveBasedGrowth = true;
float VoxelSculptTool::FlattenSoftness = 0.0f;
float VoxelSculptTool::FlattenSoftness2 = 0.5f;
float VoxelSculptTool::NormalsSampling = 1.0f;
bool VoxelSculptTool::mDrawOnPlane = false;
int VoxelSculptTool::MeasureAlign = 0;
float VoxelSculptTool::BareliefCoef = 1.0f;
float VoxelSculptTool::SplitBorderWidth = 2.5f;

int VoxelSculptTool::WhatToDoWithRMB = 0;
float VoxelSculptTool::MovePlaneForward = 0.0f;
float VoxelSculptTool::AutoMoveForward = 0.0f;
bool VoxelSculptTool::ContinueFromFirstPoint = true;


bool VoxelSculptTool::MergeToSeparateVolumes = false;
bool VoxelSculptTool::MergeToSeparateInstances = false;
bool VoxelSculptTool::MergeWithoutVoxelizing = false;
float VoxelSculptTool::ExtraIntanceDensity = 2.0f;
bool VoxelSculptTool::RespectNegativeVolumes = true;
bool VoxelSculptTool::CutThroughVolumes = false;
bool VoxelSculptTool::MergeAsSkin = false;
float VoxelSculptTool::InSkinThickness = 4.0f;
float VoxelSculptTool::OutSkinThickness = 0.0f;
float VoxelSculptTool::MrgYaw = 0.0f;
float VoxelSculptTool::MrgYawJitter = 0.0f;
float VoxelSculptTool::MrgPitch = 0.0f;
float VoxelSculptTool::MrgPitchJitter = 0.0f;
float VoxelSculptTool::MrgRoll = 0.0f;
float VoxelSculptTool::MrgRollJitter = 0.0f;
float VoxelSculptTool::ShiftX = 0.0f;
float VoxelSculptTool::ShiftY = 0.0f;
float VoxelSculptTool::ShiftZ = 0.0f;
bool VoxelSculptTool::MRG_MOVE = true;
bool VoxelSculptTool::MRG_ROT = true;
bool VoxelSculptTool::MRG_SCALE = true;
bool VoxelSculptTool::AllowMergeProgress = true;

int VoxelSculptTool::ProfileType = 1;
float VoxelSculptTool::ProfileParam = 1.0f;
bool VoxelSculptTool::CurveFilledInside = false;
bool VoxelSculptTool::StickCurveToGround = false;
bool VoxelSculptTool::StickToGround = false;
bool VoxelSculptTool::CurvExtrudeUniformly = true;
bool VoxelSculptTool::OnlyOneSegment = false;
bool VoxelSculptTool::DiveEndsIntoSurface = true;
float VoxelSculptTool::SplOverallScale = 1.0f;
float VoxelSculptTool::SplOverallRotation = 0.0f;
bool VoxelSculptTool::ApplyToWholeCurve = false;
bool VoxelSculptTool::FlipSpline = false;
float VoxelSculptTool::TextThickness = 8.0f;
bool VoxelSculptTool::RotateAlongMotion = false;
float VoxelSculptTool::Spacing = 1.0f;
float VoxelSculptTool::PosJitter = 0.0f;
float VoxelSculptTool::RotJitter = 0.0f;
float VoxelSculptTool::RadiusJitter = 0.0f;
float VoxelSculptTool::DepthJitter = 0.0f;
bool VoxelSculptTool::SpDependsOnPressure = false;
float VoxelSculptTool::SnakeSmoothSpeed1 = 1.0f;
float VoxelSculptTool::SnakeSmoothSpeed2 = 1.0f;
float VoxelSculptTool::SnakeSmoothSpeed3 = 1.0f;
float VoxelSculptTool::SnakeSmoothSpeed4 = 1.0f;
int VoxelSculptTool::MuscleType = 0;

bool VoxelSculptTool::InstInSubtree = true;
int VoxelSculptTool::NumAxialClones = 4;
bool VoxelSculptTool::MergeAxialAsInstances = false;
int VoxelSculptTool::SketchPreSmoothSteps = 6;
float VoxelSculptTool::SketchSoftness = 0.0f;
bool VoxelSculptTool::SketchBevel = false;
float VoxelSculptTool::ClothThickness = 4.0f;
bool VoxelSculptTool::Multicore = true;

// A tool of its own with its own chunk tag. It stores no curves itself: both data methods work on
// the sculpt tool's CurvesBox.
CurvesSaver m_CurvesSaver;

int CurvesSaver::GetSaveMagic() { return int(BinTag("VCUR")); }
void CurvesSaver::SaveData(BinStream &Out) { m_VoxelSculptTool.CurvesBox.Store(Out); }
void CurvesSaver::LoadData(BinStream &In) { m_VoxelSculptTool.CurvesBox.Restore(In); }

void InstallCurvSaver() {
    reg_class(&m_CurvesSaver, nullptr);
    BasicTool::InstallTool(&m_CurvesSaver, "CURV_SAVER");
}

// ---- construction

VoxelSculptTool::VoxelSculptTool() {
    for (bool &b : InvertAtoolAction) {
        b = false;
    }
    SetupRandPoss();
}

VoxelSculptTool::~VoxelSculptTool() = default;


// ---- the tool's questions

bool VoxelSculptTool::SupportSurfaceApprach() {
    // While an extension is active it alone answers, and the mode number is not looked at.
    if (VoxelExtension::Current != nullptr) {
        return VoxelExtension::Current->PresentInSurfaceTools();
    }
    // The first group follows the object's form: mode 1 takes surfaces on a surface object and not
    // on a volume one. Modes 16 and 17 accept both forms, and 40 to 58 are surface modes whatever
    // the object is.
    switch (CurrentMode) {
    case 1:
    case 14:
    case 15:
    case 21:
    case 22:
        return SurfaceRep();
    case 16:
    case 17:
        return true;
    default:
        return CurrentMode >= 40 && CurrentMode <= 58;
    }
}

bool VoxelSculptTool::TrueSurface() {
    // True when a surface mode works on an object still held as voxels: mode 40 on a volume object
    // gives true, mode 1 gives false because it follows the object's form. Modes 14 to 17 are kept
    // out, though 16 and 17 do take surfaces.
    return CurVObj != nullptr && !CurVObj->SurfaceMode && SupportSurfaceApprach() &&
           (CurrentMode < 14 || CurrentMode > 17);
}

bool VoxelSculptTool::DrawOnPlane() {
    if (VoxelExtension::Current != nullptr) {
        return VoxelExtension::Current->DrawOnPlane();
    }
    // Modes 9 and 10 draw on the plane whatever the option says. Modes 33 to 36 obey the option
    // alone, and the remaining modes need a selection type as well.
    if (CurrentMode == 9 || CurrentMode == 10) {
        return true;
    }
    if (CurrentMode >= 33 && CurrentMode <= 36) {
        return mDrawOnPlane;
    }
    return GeneralPen::SelectionMode != 0 && mDrawOnPlane;
}

bool VoxelSculptTool::PickCurrentPos() {
    // Apart from the listed modes, the answer is yes only on a surface object with Shift held.
    switch (CurrentMode) {
    case 0:
    case 1:
    case 6:
    case 44:
    case 46:
    case 47:
        return true;
    default:
        return SurfaceRep() && cPick_Services::ShiftHeld();
    }
}

bool VoxelSculptTool::ProlongStrokes() { return CurrentMode != 43 && CurrentMode != 47; }

// Changes neither argument, so the caller's spacing stands.
void VoxelSculptTool::CheckSpacing(bool &, float &) {}

void VoxelSculptTool::CorrectPointOnSurfacePos(comms::cVec3 &p) {
    // Only mode 4 moves the point; the other modes leave it as picked.
    if (CurrentMode != 4 || CurVObj == nullptr) {
        return;
    }
    // Kept and put back at the end, so that the caller finds the same previous normal whatever the
    // ray scan does to it.
    const comms::cVec3 SavedPrevN = SurfaceModificator::PrevN;
    const comms::cVec3 N = cPick_Services::GetLastNormal();
    comms::cVec3 Hit = p;
    // A miss leaves p where it was, and the projection below then works from the picked point.
    if (CurVObj->OcScanRay(Hit, N * 10.0f, 0, false)) {
        p = Hit;
    }
    const float Offset = Inverted() ? CurVObj->SurfPlaneLow : CurVObj->SurfPlaneHigh;
    // Projects p along N onto the plane where Dot(p, N) equals -Offset; this holds for a normal of
    // unit length. With N = (0, 0, 1), p = (3, 4, 7) and Offset = -5, d is 2 and p becomes (3, 4,
    // 5).
    const float d = comms::cVec3::Dot(p, N) + Offset;
    p = p - N * d;
    SurfaceModificator::PrevN = SavedPrevN;
}

// 13 is the code of Enter, so applying from the interface takes the same path as the key.
void VoxelSculptTool::Apply() { OnKey(13); }

void VoxelSculptTool::ApplySketch() {
    if (CurVObj != nullptr) {
        // The last argument carries two settings: 0 means no bevel, and 1 plus the softness means
        // a bevel. A bevel of softness 0 is therefore passed as 1 and stays distinct from none;
        // softness 0.25 gives 1.25.
        cVoxel_Services::CreateSketch(CurVObj, SketchPreSmoothSteps, SketchBevel ? 1.0f + SketchSoftness : 0.0f);
    }
}

void VoxelSculptTool::ApplySurfChanges(bool Flag) {
    // With nothing pending it returns before the gizmo's transform is reset, so calling it on
    // every save does not disturb a gizmo in use.
    if (CurVObj == nullptr || !CurVObj->SurfaceChangesPending) {
        return;
    }
    // Only an object held as voxels has its mesh change applied; a surface object just has the
    // line gizmo's transform started anew.
    if (!CurVObj->SurfaceMode) {
        cVoxel_Services::ApplyMeshChange(CurVObj, Flag);
    }
    SHandler.InitTransform();
}

bool VoxelSculptTool::WidgetsAreHot() {
    for (comms::cWidget *w : {MoveTool, RotTool, ScaleTool}) {
        if (w != nullptr && w->IsHot(false)) {
            return true;
        }
    }
    // A changed line gizmo counts as hot even when none of the widgets is, and so does a box gizmo
    // that holds the pointer.
    return SHandler.Changed || BoxGizmoCaptured(CHandler.Placer);
}

// ---- mode lists

Enumerator *VoxelSculptTool::GetSubModesEnum() {
    // The two lists live in ENUM under separate names, so switching between a volume and a surface
    // object switches lists without refilling them.
    const bool Surf = SurfaceRep();
    Enumerator *List = ENUM.Get(Surf ? "VOXSURFMODES" : "VOXMODES");
    // Filled on first request and not rebuilt here afterwards, so extensions have to be registered
    // before the list is first asked for.
    if (List != nullptr && List->GetAmount() == 0) {
        if (Surf) {
            FillModes(List, SurfaceHeaders, true);
        } else {
            FillModes(List, VolumeHeaders, false);
        }
    }
    return List;
}

void VoxelSculptTool::ActivateEnumMode(int Index) {
    // Index counts the selectable entries without the headers, in the list that fits the current
    // object. The same position can mean different modes: 0 is mode 0 for a volume object and mode
    // 1 for a surface one.
    const int Mode = NthMode(GetSubModesEnum(), Index);
    switch (Mode) {
    case -1:
        return;
    // The command entries act and return, so CurrentMode stays as it was.
    case 61:
        if (CurVObj != nullptr) {
            CurVObj->ClearWithUndo();
        }
        return;
    case 59:
        IncreaseResolution();
        return;
    case 60:
        ResampleScene();
        return;
    case 62:
        SmoothObject();
        return;
    default:
        // Ask is true because the choice comes from the list, where questions about unapplied work
        // may be shown.
        SetCurrentMode(Mode, true);
    }
}

int VoxelSculptTool::GetActiveEnumMode() {
    // The reverse of NthMode: turns CurrentMode into its position among the selectable entries, so
    // mode 45 in the volume list gives 44. The result 0 means the first entry, but also no object
    // or a mode that the list lacks.
    if (CurVObj == nullptr) {
        return 0;
    }
    Enumerator *List = GetSubModesEnum();
    int n = 0;
    for (int i = 0; List != nullptr && i < List->GetAmount(); i++) {
        const int v = int(List->GetValueAt(i));
        if (v < 0) {
            continue;
        }
        if (v == CurrentMode) {
            return n;
        }
        n++;
    }
    return 0;
}

// ---- switching modes

void VoxelSculptTool::WritePresetFile() { StoreState(); }

void VoxelSculptTool::ClearSurfaceSelection() {
    if (CurVObj != nullptr) {
        cVoxKey_Ops::ClearSegSelection(CurVObj, false);
    }
}

void VoxelSculptTool::SetCurrentMode(int Mode, bool Ask) {
    const int Old = CurrentMode;
    // Choosing the current mode again does nothing: no preset is stored or loaded and no question
    // is asked.
    if (Mode == Old) {
        return;
    }
    VolumeObject *Obj = CurVObj;
    // These answers depend on CurrentMode and the active extension, so they are taken before
    // either changes; the same questions are put again later for the new mode.
    const bool OldTrueSurface = TrueSurface();
    const bool OldSupports = SupportSurfaceApprach();
    // Leaving or entering the transpose mode changes what is drawn as if it took no surfaces.
    const bool OldAccepts = OldSupports && Old != 16;
    // Leaving one of these modes forces the whole view to be drawn again further down.
    const bool FullRedraw = Old == 9 || Old == 10 || Old == 26 || Old == 30 || Old == 32 || Old == 38;
    const bool OldSelection = InSelectionModes(Old);

    StopClothSimulation();
    if (Old == 23 && Obj != nullptr) {
        WrapParams.DiscardWrap(Obj);
    }
    cVoxel_Services::EnsureFinishedPVB();
    // A surface selection belongs to the mode that made it.
    ClearSurfaceSelection();
    // The old mode's settings are stored under its own name while they are still in force. Done
    // after the new preset is activated, this would save the new mode's settings under the old
    // name.
    char Name[32];
    PresetName(Name, Old);
    cVoxel_Services::StoreToolPreset(Name);
    // Pending transpose changes go into the voxels here, because the general check below skips a
    // switch between two modes that both take surfaces, such as 16 to 40.
    if (Old == 16) {
        if (Obj != nullptr && !Obj->SurfaceMode && Obj->SurfaceChangesPending) {
            cVoxel_Services::ApplyMeshChange(Obj, false);
        }
        TRN_Changed = false;
        ClearSurfaceSelection();
    }
    if (Mode == 31) {
        cVoxToolApp_Services::ShowReferenceImages(true);
    }
    if (Old == 31) {
        cVoxToolApp_Services::ShowReferenceImages(false);
    }
    // The axial copies' rotation does not carry into the next mode.
    if (Old == 24) {
        SHandler.Transform = comms::cMat4::Identity;
    }
    // The old extension is closed and Current cleared before the mode changes; otherwise
    // SupportSurfaceApprach would go on asking it about the new mode.
    if (VoxelExtension::Current != nullptr) {
        VoxelExtension::Current->OnDeActivate();
        VoxelExtension::Current = nullptr;
    }
    CurrentMode = Mode;
    if (Mode >= FirstVoxelExtMode) {
        for (int e = 0; e < VoxelExts.Count(); e++) {
            if (VoxelExts[e]->ModeID == Mode) {
                // Set before OnActivate, so that whatever the extension calls from there already
                // finds it as the current one.
                VoxelExtension::Current = VoxelExts[e];
                VoxelExts[e]->OnActivate();
            }
        }
    }
    const bool NewSupports = SupportSurfaceApprach();
    const bool NewAccepts = NewSupports && Mode != 16;
    // Going from a surface mode to a voxel mode, such as 40 to 0, puts the pending surface changes
    // into the voxels first. From 40 to 41 they stay pending.
    if (OldSupports && !NewSupports && Obj != nullptr && Obj->SurfaceChangesPending) {
        cVoxel_Services::ApplyMeshChange(Obj, false);
    }
    WritePresetFile();
    if (FullRedraw) {
        VolumeObject::RenderStamp++;
        VolumeObject::WholeDirty = true;
    }
    ClearSurfaceSelection();
    // Kept across the preset load, so the smoothing degree is shared by the modes and not taken
    // from each preset.
    const float Smooth = GeneralPen::SmoothDegree;
    PresetName(Name, Mode);
    cVoxel_Services::ActivateToolPreset(Name);
    GeneralPen::SmoothDegree = Smooth;
    VolumeObject::IgnoreDropUndo = false;

    const bool NewSelection = InSelectionModes(Mode);
    // Only crossing the border of modes 27 to 29 counts; going from 27 to 28 touches neither
    // setting. Entering from mode 4 with no selection type gives the default, 1, and a type
    // already chosen is kept.
    if (NewSelection && !OldSelection) {
        if (GeneralPen::SelectionMode == 0) {
            GeneralPen::SelectionMode = DefRectSelectionType;
        }
        DefPenSelectionType = GeneralPen::PenPressureType;
    } else if (OldSelection && !NewSelection) {
        // Leaving turns the selection off and gives back the pressure type remembered on entry.
        GeneralPen::SelectionMode = 0;
        GeneralPen::PenPressureType = DefPenSelectionType;
        DefPenSelectionType = 0;
    }
    if (Mode == 39) {
        // The cloth needs something to drape.
        if (CurrRawMesh == nullptr) {
            OpenRawMesh("Samples/planeGridFall.obj");
        }
        TransformMode = 1;
    }
    if ((Mode == 21 || Mode == 22) && Obj != nullptr) {
        // The object's own origin, carried through its transform, becomes the gizmo's centre; axes
        // and sizes stay.
        PlaceBoxGizmo(CHandler.Placer, Obj->TransformPt(comms::cVec3::Zero));
    }
    // Every made picker is held through its slot, so that a window destroyed with the interface
    // leaves a null here rather than a dangling pointer the next mode switch would raise.
    if (HasDock("Models") && ModelsMenu == nullptr) {
        ModelsMenu = PenInterface::CreateDockableModelsPanel(0, false);
        BaseWidget::AddImportantWidget(&ModelsMenu);
    }
    if (HasDock("Splines") && SplinesMenu == nullptr) {
        SplinesMenu = PenInterface::CreateDockableModelsPanel(1, false);
        BaseWidget::AddImportantWidget(&SplinesMenu);
    }
    // An existing picker is brought forward; otherwise one is made and its slot registered.
    if (Mode == 30) {
        if (ModelsMenu != nullptr) {
            cQuickMenu_Services::AutoShift2(ModelsMenu);
        } else {
            ModelsMenu = PenInterface::CreateDockableModelsPanel(0, true);
            BaseWidget::AddImportantWidget(&ModelsMenu);
        }
    }
    // Only on entry from outside modes 32 to 34, so changing between the spline modes leaves the
    // window as it is.
    if (InSplineModes(Mode) && !InSplineModes(Old)) {
        if (SplinesMenu != nullptr) {
            cQuickMenu_Services::AutoShift2(SplinesMenu);
        } else {
            SplinesMenu = PenInterface::CreateDockableModelsPanel(1, true);
            BaseWidget::AddImportantWidget(&SplinesMenu);
        }
    }
    // The questions about the old mode's pending work concern the current object.
    if (Ask && !BaseClass::InvisibleMode && Obj != nullptr) {
        if (Old == 30 && TransformMode == 1 && CurrRawMesh != nullptr && CurrRawMesh->Positions.Count() > 0 &&
            !SomethingMerged) {
            // SilentMode is tested first, so in silent mode the work is applied without the dialog
            // being opened.
            if (SilentMode || cVoxel_Services::AskYesNo("NOTHING_MERGED_HINT")) {
                // Merges the model where it was last drawn, using the transform kept in
                // LastDrawTM.
                Obj->MergeModelSymm(*CurrRawMesh, LastDrawTM, Inverted() ? 1 : 0, false, false, 0, -1);
            }
        }
        if (Old == 23 && !SomethingMerged) {
            if (SilentMode || cVoxel_Services::AskYesNo("NOTHING_APPLIED_HINT")) {
                WrapParams.ApplyWrap(Obj);
            }
        }
        if (Old == 24 && !SomethingMerged) {
            if (SilentMode || cVoxel_Services::AskYesNo("NOTHING_APPLIED_HINT")) {
                cVoxel_Services::ApplyAxial(Obj);
            }
        }
    }
    if (Mode == 23) {
        WrapParams.ParamStamp++;
    }
    // Compares old and new with mode 16 counted as taking no surfaces. From 40 to 16 therefore
    // bumps the stamp, while from 40 to 41 does not.
    if (OldAccepts != NewAccepts) {
        VolumeObject::RenderStamp++;
        // Frozen surface points would otherwise stay frozen for the voxel brushes.
        if (OldAccepts && CurVObj != nullptr) {
            cVoxKey_Ops::UnfreezeSurf(CurVObj);
        }
    }
    // The hint appears on the step into surface work on a voxel object, not on each switch between
    // such modes.
    if (Ask && TrueSurface() && !OldTrueSurface) {
        ShowSurfHint();
    }
    CentrifyCGizmo();
}

// ---- lifecycle

bool VoxelSculptTool::IsActive() { return Active; }

void VoxelSculptTool::Activate() {
    RestoreState();
    Activated = 1;
    Active = true;
    VolumeObject::RenderStamp++;
    GenerateShadersPreviews();
    SpOcTree::ClearAll();
}

void VoxelSculptTool::DeActivate() {
    VolumeObject::RenderStamp++;
    WritePresetFile();
    // Goes over the addresses of the static pointers, so that the members themselves become null
    // and WidgetsAreHot can't touch a freed widget.
    for (comms::cWidget **w : {&MoveTool, &RotTool, &ScaleTool}) {
        if (*w != nullptr) {
            comms::cWidgets::FreeWidget(*w, true);
            *w = nullptr;
        }
    }
    Active = false;
    PenInterface::DestroyToolParam();
    // With no voxels left, the merge model, curves and text guide are dropped too.
    if (!HaveVoxels()) {
        OnClear();
    }
}

void VoxelSculptTool::OnExit() { WritePresetFile(); }

void VoxelSculptTool::OnClear() {
    if (VoxelExtension::Current != nullptr) {
        VoxelExtension::Current->OnClear();
    }
    NumMerges = 0;
    cVoxel_Services::EnsureFinishedPVB();
    // The solo view's layers are gone with the scene; a stale entry would make the next solo
    // click restore instead, and match a new layer at a freed address.
    VisibleObjs.Clear();
    if (!SkipVoxelClear) {
        BeginCacheRestore(true);
        RootVTree.ChildObjects.DeleteAll();
        CurVTree->DeleteAll();
        // Cleared with the tree, because the pointer would otherwise name a deleted layer.
        CurVObj = nullptr;
        LastUsedVO = nullptr;
        // The last pick named a layer that is gone.
        LastPickBranch = nullptr;
        LastPickObjID = -1;
    }
    // Done even when the voxels are kept. Deleting a null pointer does nothing, so no test is
    // needed, and clearing the pointer afterwards keeps a second OnClear from freeing the mesh
    // twice.
    delete CurrRawMesh;
    CurrRawMesh = nullptr;
    delete CurrMesh;
    CurrMesh = nullptr;
    CurvesBox.Clear();
    TextBox.Clear();
    PRefresh();
    PlaceBoxGizmo(CHandler.Placer, comms::cVec3::Zero);
}

// ---- scene-file chunks

int VoxelSculptTool::GetNumSaveChunks() { return 2 + VoxelExtSaveChunks(); }

int VoxelSculptTool::GetSaveMagic() {
    // Chunk 0 holds the volume, chunk 1 the cache, and numbers from 2 on belong to extensions:
    // SaveChunk 4 is passed on as extension chunk 2. SaveData and LoadData use the same numbering
    // and must change together with this.
    if (SaveChunk == 0) {
        return int(BinTag("VOL3"));
    }
    if (SaveChunk == 1) {
        return int(BinTag("VCSH"));
    }
    int Local = 0;
    VoxelExtension *Ext = VoxelExtForChunk(SaveChunk - 2, Local);
    // Local is the number within the extension that owns the chunk; 0 is returned when none does.
    return Ext != nullptr ? int(Ext->GetSaveMagic(Local)) : 0;
}

void VoxelSculptTool::SaveData(BinStream &Out) {
    if (SaveChunk == 0) {
        // Without an object a single marker word is written, which LoadData recognises by the
        // chunk's length of four bytes.
        if (CurVObj == nullptr) {
            Out.WriteDWORD(0xFFFFFFFFu);
        } else {
            // Pending surface edits are applied first, so that the stored volume contains them.
            ApplySurfChanges(false);
            CurVObj->Store(Out, nullptr, false);
        }
        return;
    }
    if (SaveChunk == 1) {
        DynArray<VolumeObject *, 15> List;
        CurrentList(List);
        SaveCache(Out, List);
        return;
    }
    int Local = 0;
    if (VoxelExtension *Ext = VoxelExtForChunk(SaveChunk - 2, Local)) {
        Ext->SaveData(Local, Out);
    }
}

void VoxelSculptTool::SaveCache(BinStream &Out, DynArray<VolumeObject *, 15> &List) {
    // Only a plain counter is the counting run: the scene writer's file sink is a counter too.
    const bool Counting = typeid(Out) == typeid(BinStreamCounter);
    // A writing run reuses the snapshot only if a counting run came just before it with the same
    // layers in the same order. Otherwise it takes a new one.
    if (Counting || !HavePendingCache || PendingList != ListOf(List)) {
        PendingCache = TakeCacheSnapshot(List);
        PendingList = ListOf(List);
    }
    // Count then write shares one snapshot: the counting run sets this and the writing run clears
    // it. A second write without a count therefore looks at the cache afresh.
    HavePendingCache = Counting;
    WriteCacheSnapshot(Out, PendingCache);
}

void VoxelSculptTool::LoadData(BinStream &In) {
    if (SaveChunk == 0) {
        // A scene saved without a current object holds the single word 0xFFFFFFFF.
        if (In.BytesLeft() == 4) {
            // The length alone decides that this is not a volume; any other word is reported and
            // skipped, and the current object stays as it is.
            if (In.ReadDWORD() != 0xFFFFFFFFu) {
                comms::CoreWarning("Voxel chunk: a 4-byte store that is not the empty mark; ignored");
            }
            return;
        }
        if (CurVObj != nullptr) {
            CurVObj->Restore(In, false, nullptr);
        } else {
            // With no current object a temporary one does the reading and is destroyed at the end
            // of the block.
            VolumeObject Reader;
            Reader.Restore(In, false, nullptr);
        }
        return;
    }
    if (SaveChunk == 1) {
        LoadCachePayload(In, true);
        return;
    }
    int Local = 0;
    if (VoxelExtension *Ext = VoxelExtForChunk(SaveChunk - 2, Local)) {
        Ext->LoadData(Local, In);
    }
}

// ---- installation

void VoxPrimKeys_InstallHooks() {
    // Enter in primitive mode makes the active primitive; a press goes to its gizmo.
    cVoxKey_Ops::CreatePrimitive = [](VolumeObject *Obj, int Kind) {
        BasePrim *p = VoxelSculptTool::PrimParam.Pointee;
        // False tells the caller that there was no active primitive and nothing was made.
        if (p == nullptr) {
            return false;
        }
        p->CreateObject(Obj, Kind);
        return true;
    };
    cVoxKey_Ops::PrimitiveClick = [] {
        BasePrim *p = VoxelSculptTool::PrimParam.Pointee;
        // The scheme is null both without an active primitive and when the primitive has none; the
        // press is then ignored.
        if (WidgetsScheme *s = p != nullptr ? p->GetScheme() : nullptr) {
            s->OnLMB();
        }
    };
}

void InstallVoxSculptTool() {
    CubesUsed = true;
    reg_class(&m_VoxelSculptTool, nullptr);
    BasicTool::InstallTool(&m_VoxelSculptTool, "VOX_SCULPT_TOOL");
    InstallCurvSaver();
    // Comes with the tool's installation, ahead of any list request, because GetSubModesEnum adds
    // the extensions only when it fills an empty list.
    RegisterVoxelExtensions();
    using T = VoxelSculptTool;

    // The lambdas installed here capture nothing and read the tool when called, so a later change
    // of mode or option is seen without installing them again.
    cVoxel_Services::SupportSurfaceApprach = [] { return Tool().SupportSurfaceApprach(); };
    cVoxel_Services::GetApplySurfaceStage = [] { return T::ApplySurfaceStage; };
    cVoxel_Services::SetApplySurfaceStage = [](float s) { T::ApplySurfaceStage = s; };
    cVoxel_Services::AllowIncrementalRender = [] { return Tool().AllowIncrementalRender(); };
    cVoxel_Services::PickCurrentPos = [] { return Tool().PickCurrentPos(); };
    // The renderer's view of the tool: the shader state, incremental redraw and the wrap mode's
    // objects, whose copies the render queue lists.
    cVoxel_Services::InWrapList = [](const VolumeObject *Obj) {
        const WrapToolParams &W = Tool().WrapParams;
        for (int i = 0; i < W.ActiveObjects.Count(); i++) {
            if (W.ActiveObjects[i] == Obj) {
                return true;
            }
        }
        return false;
    };
    cVoxel_Services::CollectWrapTransforms = [](VolumeObject *Obj, DynArray<comms::cMat4, 15> &Out) {
        Tool().WrapParams.CollectTransforms(Obj, Out);
    };
    cVoxel_Services::CreateSketch = [](VolumeObject *Obj, int Steps, float Softness) {
        // Softness arrives here as ApplySketch encodes it: 0 for no bevel, otherwise 1 plus the
        // softness.
        if (Obj != nullptr) {
            Obj->CreateSketch(Steps, Softness);
        }
    };
    InstallClothCommands();
    InstallVoxelCommands();
    cVoxel_Services::RenderRawMesh = VoxelSculptTool::RenderRawMesh;
    InstallPolynomeBackground();
    PickPlaneParams_InstallHooks();
    // Undo and redo of the tree rebuild the layer window.
    cVolumeUndo_Services::InvalidateTreeHash = [] { T::vthash = -1; };
    InstallRoundPrims();
    InstallCubPrim();
    InstallCylinderPrims();
    InstallFreeFormPrim();
    VoxPrim_InstallHooks();
    VoxPrimKeys_InstallHooks();
    VoxToolAnswers_InstallHooks();
    InstallGizmoEdits();
    VoxAxialCopies_InstallHooks();
    VoxLayerClones_InstallHooks();
    VoxSceneCommands_InstallHooks();
    // The box gizmo: off until a mode turns it on; it takes the presses while on, and the
    // model placed by a cut-out starts at its centre.
    Tool().CHandler.Placer.Active = false;
    cVoxKey_Ops::PlacementSchemeActive = [] { return Tool().CHandler.Placer.Active; };
    cVoxKey_Ops::PlacementSchemeClick = [] { Tool().CHandler.Placer.OnLMB(); };
    cVoxKey_Ops::SetPlacementCenter = [](comms::cVec3 c) { PlaceBoxGizmo(Tool().CHandler.Placer, c); };
    cVoxel_Services::BoxGizmoHighlighted = [] {
        CubePlacer &p = Tool().CHandler.Placer;
        // HandlesMade comes before CheckHighlight, so that asking about the highlight does not
        // reach a gizmo without handles.
        return p.Active && p.HandlesMade() && p.CheckHighlight();
    };
    // The paint mesh's shadowed drawing reads the voxel frame's light colour and shadow map.
    cMeshDraw_Services::LightColor = [] { return VolumeObject::LightColor; };
    cMeshDraw_Services::ShadowTM = [] { return ShdTransform; };
    cMeshDraw_Services::ShadowTexture = [] { return ShadowTextureID; };

    cVoxelTool_Services::CutThroughVolumes = [] { return T::CutThroughVolumes; };
    cVoxelTool_Services::RespectNegativeVolumes = [] { return T::RespectNegativeVolumes; };
    cVoxelTool_Services::ExtraIntanceDensity = [] { return T::ExtraIntanceDensity; };
    cVoxelTool_Services::AllowMergeProgress = [] { return T::AllowMergeProgress; };
    cVoxelTool_Services::SetAllowMergeProgress = [](bool a) { T::AllowMergeProgress = a; };
    cVoxelTool_Services::TransformMode = [] { return T::TransformMode; };
    cVoxelTool_Services::SetTransformMode = [](int m) { T::TransformMode = m; };
    cVoxelTool_Services::MergeWithoutVoxelizing = [] { return T::MergeWithoutVoxelizing; };
    cVoxelTool_Services::MergeToSeparateInstances = [] { return T::MergeToSeparateInstances; };
    cVoxelTool_Services::MergeToSeparateVolumes = [] { return T::MergeToSeparateVolumes; };
    cVoxelTool_Services::MergeAsSkin = [] { return T::MergeAsSkin; };
    cVoxelTool_Services::InSkinThickness = [] { return T::InSkinThickness; };
    cVoxelTool_Services::OutSkinThickness = [] { return T::OutSkinThickness; };
    cVoxelTool_Services::ClothThickness = [] { return T::ClothThickness; };
    cVoxelTool_Services::SetCurrentMode = [](int m, bool Ask) { Tool().SetCurrentMode(m, Ask); };
    cVoxelTool_Services::VoxPrevTool = [] { return VoxPrevTool; };
    // The two remembered tools are split between the tables: this one reads VoxPrevTool and sets
    // SurfPrevTool, while the cache table does the opposite.
    cVoxelTool_Services::SetSurfPrevTool = [](int m) { SurfPrevTool = m; };
    cVoxelTool_Services::SetSilentMode = [](bool s) { T::SilentMode = s; };
    // The axial and wrap modes' axis: the line gizmo's ends.
    cVoxelTool_Services::AxisStart = [] { return Tool().SHandler.Pivot1; };
    cVoxelTool_Services::AxisEnd = [] { return Tool().SHandler.Pivot2; };
    cVoxelExport_Services::MergeMesh = [] { return T::CurrRawMesh; };
    // Replacing goes through ReplaceRawMesh and not a plain assignment, because the tool owns the
    // mesh and OnClear deletes it.
    cVoxelExport_Services::SetMergeMesh = T::ReplaceRawMesh;

    cVoxelPick_Services::NormalsSampling = [] { return T::NormalsSampling; };
    cVoxelPick_Services::InvertAtoolAction = T::InvertEntry;
    cVoxelPick_Services::WhatToDoWithRMB = [] { return T::WhatToDoWithRMB; };
    cVoxelPick_Services::AutoMoveForward = [] { return T::AutoMoveForward; };
    cVoxelPick_Services::ContinueFromFirstPoint = [] { return T::ContinueFromFirstPoint; };
    cVoxelPick_Services::DrawOnPlane = [] { return Tool().DrawOnPlane(); };
    cVoxelPick_Services::GetLastPickBranch = [] { return T::LastPickBranch; };
    cVoxelPick_Services::SetLastPickBranch = [](VoxTreeBranch *b) { T::LastPickBranch = b; };
    cVoxelPick_Services::GetLastPickObjID = [] { return T::LastPickObjID; };
    cVoxelPick_Services::SetLastPickObjID = [](int Id) { T::LastPickObjID = Id; };
    cVoxelPick_Services::AllowDrag = [] { return Tool().AllowDrag(); };
    // The platform's tablet poll and pressure step, both empty here (pressure comes with the
    // pointer events).
    cVoxelPick_Services::ProcessTablet = ::ProcessTablet;
    cVoxelPick_Services::ProcessPressure = ::ProcessPressure;

    cVolumeUndo_Services::NumMerges = [] { return T::NumMerges; };
    cVolumeUndo_Services::SetNumMerges = [](int n) { T::NumMerges = n; };
    cVolumeUndo_Services::SetCurrentMode = [](int m) {
        // Undo must not stop for questions, hence false; Process then runs at once in the restored
        // mode.
        Tool().SetCurrentMode(m, false);
        Tool().Process();
    };
    // The record's curve boxes: 0 the curves (the record passes the text guide's number in
    // mode 38), 1 the text guide.
    cVolumeUndo_Services::StoreSplineBox = [](int Box, BinStream &Out) {
        (Box == 1 ? Tool().TextBox : Tool().CurvesBox).Store(Out);
    };
    cVolumeUndo_Services::RestoreSplineBox = [](int Box, BinStream &In) {
        (Box == 1 ? Tool().TextBox : Tool().CurvesBox).Restore(In);
    };
    cVolumeUndo_Services::GetGizmo = [](comms::cVec3 &Pos, comms::cVec3 &Angle, comms::cVec3 &Scale) {
        Pos = T::LastPos;
        // Angles travel as a vector of pitch, yaw and roll in x, y and z; SetGizmo passes them
        // back in that order.
        Angle = comms::cVec3(T::LastAngle.Pitch, T::LastAngle.Yaw, T::LastAngle.Roll);
        Scale = T::LastScale;
    };
    cVolumeUndo_Services::SetGizmo = [](const comms::cVec3 &Pos, const comms::cVec3 &Angle,
                                        const comms::cVec3 &Scale) {
        T::CurrPos = Pos;
        T::CurrAngle = comms::cAngles(Angle.x, Angle.y, Angle.z);
        T::CurrScale = Scale;
    };
    cVolumeUndo_Services::KeepGizmo = [] {
        // Makes the current scale and angle the previous ones, so that they count as the starting
        // point and not as a change.
        T::PrevScale = T::CurrScale;
        T::PrevAngle = T::CurrAngle;
    };

    // Mode changes that come from the cache pass false, so they raise no questions about unapplied
    // work.
    cVoxelCache_Services::SetToolMode = [](int m) { Tool().SetCurrentMode(m, false); };
    cVoxelCache_Services::SurfPrevTool = [] { return SurfPrevTool; };
    cVoxelCache_Services::SetVoxPrevTool = [](int m) { VoxPrevTool = m; };

    cVoxelStore_Services::ActivateVoxelTool = [] {
        // The tool goes first because its Activate restores the stored state; mode 0 is set
        // afterwards and so has the last word.
        BasicTool::ActivateTool("VOX_SCULPT_TOOL");
        Tool().SetCurrentMode(0, false);
    };
}
