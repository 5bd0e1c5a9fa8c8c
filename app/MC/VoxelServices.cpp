/*
 * Defines the function pointers through which the voxel engine calls the interface, tool and
 * render code, and fills them with defaults that mostly do nothing or return a fixed answer.
 * Control goes from the caller through a pointer to whichever function is installed at that
 * moment, so the engine runs with or without the code above it. A few defaults do real work: they
 * show message boxes, delete a mesh, read the clock or hand out pointers to values kept here.
 * Reset puts the whole set back, so a new pointer needs a definition with its default and a
 * matching line in Reset.
 */
#include "app/MC/VoxelServices.h"

#include "app/MC/SurfaceFoldBack.h"
#include "app/MC/VolumeObject.h"
#include "app/render/Mesh.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCpu.h"
#include "comms/platform/cTimer.h"

#include <algorithm>

namespace {

// False reports that no key was uploaded; the four reference arguments keep what the caller put in
// them, so they mean nothing after this answer.
bool NoHotKey(int &, bool &, bool &, bool &) { return false; }
// Writes all four flags, because the caller's array may be uninitialised. The parameter is really
// a plain pointer, so the caller must supply at least four elements.
void NoGuides(bool Flags[4]) { std::fill(Flags, Flags + 4, false); }
void KeepGuides(const bool[4]) {}
void NoShortcuts(CameraTracker &) {}
void NoProgress(int, int) {}
void NoShaderDraw(int) {}
// Null is the answer for no focal plane, so a caller has to test the pointer before reading
// coordinates from it.
const float *NoFocalPlane() { return nullptr; }
bool NoSurface() { return false; }
bool NoSharpExtrude() { return false; }
int NoMode() { return 0; }
// Strip indexes count from 0, so this names a valid first strip and not the absence of one.
int FirstStrip() { return 0; }
bool NoSpacing() { return false; }
float NoStage() { return 0; }
void IgnoreStage(float) {}
// The default owns the mesh it is given and frees it, so the caller must drop its pointer
// afterwards. A null mesh is fine, since delete ignores null.
void DeleteMesh(StaticMesh *Mesh) { delete Mesh; }
// Leaves the point in world coordinates: without an installed projection, (1, 2, 3) comes back as
// (1, 2, 3).
void PointAsIs(comms::cVec3 &) {}
bool NoKey(int) { return false; }
void NoBox(const AABoundBox &) {}
void NoGizmoSave(VolumeObject *) {}
VolumeObject *NoObject(VoxTreeBranch *) { return nullptr; }
bool NotInstance(VoxTreeBranch *) { return false; }
void NoOwner(VoxTreeBranch *) {}
// False tells the caller that the matrix was not written, so it must not be used as the node's
// transform.
bool NoTransform(VoxTreeBranch *, comms::cMat4 &) { return false; }
void NoColor(const float *) {}
void NoCentre() {}
void NoOutline(comms::cImage &, comms::cMeshConatainer &, float, bool) {}
// Asks the platform layer on each call and stores nothing, so the count follows what UsableCpus
// reports at that time.
int Hardware() { return comms::UsableCpus(); }
void NoDbg() {}
void NoDbgPoint(const comms::cVec3 &, unsigned int) {}
float ClockMs() { return comms::cTimer::GetTimeMs(); }
float NoState() { return 0; }
bool No() { return false; }
bool Yes() { return true; }
// Lets engine code fold a mesh change back into its object even when no tool code has installed a
// function. The null test makes a call without a current object harmless.
void FoldBack(VolumeObject *Obj, bool Force) {
    if (Obj != nullptr) {
        Obj->ApplyMeshChange(Force);
    }
}
void NoBackground(const Rct &, int) {}
void KeepSceneScale(float, const comms::cVec3 &) {}
void NoName(const char *) {}
void NoShow(bool) {}
void Nothing() {}
// Takes a text key, not finished text: TextManager looks the wording up first. The box blocks
// until it is answered, and only result 1 counts as yes, so any other way of closing it gives
// false.
bool AskWithBox(const char *TextKey) {
    return ShowModalMessageBox(TextManager::GetText(TextKey), " ", StdButtons::YesNo(), 0, nullptr, nullptr, nullptr,
                               0) == 1;
}
// Only the message goes through TextManager; Caption is passed to the box as it is, so the caller
// must translate it beforehand. The result is dropped because there is just the Ok choice.
void MessageWithBox(const char *TextKey, const char *Caption) {
    ShowModalMessageBox(TextManager::GetText(TextKey), Caption, StdButtons::Ok(), 0, nullptr, nullptr, nullptr, 0);
}
// Shares its name with a function further down that takes no argument and returns int. The type of
// the pointer being assigned selects the overload, so both assignments in Reset stay unambiguous.
void NoHighlight(TextWidget *) {}
// True lets the export that asked go on, while the buffer stays exactly as the caller passed it.
// The caller must therefore have put a valid string there before the call.
bool NoCodecs(char *, std::size_t, const char *, const char *) { return true; }
void NoSlot(int) {}
// Hands out the address of a function-local static, so the option can be read and changed through
// one pointer. It starts at 2, and a changed value lasts for the rest of the run, because Reset
// restores the pointer and not the number.
int *OwnCachingMethod() {
    static int Method = 2;
    return &Method;
}
bool NoDock(const char *) { return false; }
// Null means that no panel was made; code that goes on to position or fill the panel has to check
// for it.
BaseWidget *NoPanel(int, bool) { return nullptr; }
void NoWidget(BaseWidget *) {}
// Works like OwnCachingMethod: one shared float, 0.3 until somebody writes through the pointer,
// and not touched by Reset.
float *OwnAmbientLight() {
    static float Ambient = 0.3f;
    return &Ambient;
}
void NoClassPanel(BaseClass *, const char *) {}
void NoVolume(VolumeObject *) {}
WrapToolParams *NoWrap() { return nullptr; }
// Adds no matrices, so the caller's list keeps whatever entries it had before the call.
void NoAxial(DynArray<comms::cMat4, 15> &, bool) {}
int NoShadersState() { return 7; }
// Backs the default getter and setter pair below. Once other code installs its own pair, this flag
// is no longer consulted, so the two pointers should be replaced together.
bool IncrementalFlag = false;
bool Incremental() { return IncrementalFlag; }
void SetIncremental(bool On) { IncrementalFlag = On; }
// Answers as if the user had cancelled, so without a file dialog no path is chosen and the dialog
// object is left unchanged.
bool CancelDialog(BasicFileDialog &) { return false; }
// Leaves the caller's folder string alone, so the folder it already holds stays in use.
void KeepFolder(const char *, DString &) {}
void NoFolderMemory(const char *, const char *) {}
void NoSketch(VolumeObject *, int, float) {}
} // namespace

// Each pointer is initialised with the address of a function, which is constant initialisation.
// The table is therefore ready before any constructor of a global object runs, whatever the order
// of the source files.
void (*cVoxel_Services::ShowProgress)(int, int) = NoProgress;
bool (*cVoxel_Services::SupportSurfaceApprach)() = NoSurface;
int (*cVoxel_Services::CurrentMode)() = NoMode;
int (*cVoxel_Services::CurrentStrip)() = FirstStrip;
bool (*cVoxel_Services::ShapeUsesSpacing)() = NoSpacing;
float (*cVoxel_Services::GetApplySurfaceStage)() = NoStage;
void (*cVoxel_Services::SetApplySurfaceStage)(float) = IgnoreStage;
// An installed replacement takes over ownership too: it has to destroy the mesh, as the default
// does, or the mesh leaks.
void (*cVoxel_Services::DeleteDisplayMesh)(StaticMesh *) = DeleteMesh;
void (*cVoxel_Services::WorldToScreenSpace)(comms::cVec3 &) = PointAsIs;
bool (*cVoxel_Services::KeyDown)(int) = NoKey;
int (*cVoxel_Services::NumProcessors)() = Hardware;
void (*cVoxel_Services::ClearDbg)() = NoDbg;
void (*cVoxel_Services::AddDbgPoint)(const comms::cVec3 &, unsigned int) = NoDbgPoint;
void (*cVoxel_Services::DrawDebugBox)(const AABoundBox &) = NoBox;
void (*cVoxel_Services::SaveGizmoCenter)(VolumeObject *) = NoGizmoSave;
// The four node services fit together in their defaults: a branch has no object, is no instance,
// has no transform, and making it an owner changes nothing.
VolumeObject *(*cVoxel_Services::NodeObject)(VoxTreeBranch *) = NoObject;
bool (*cVoxel_Services::NodeIsInstance)(VoxTreeBranch *) = NotInstance;
void (*cVoxel_Services::MakeNodeOwner)(VoxTreeBranch *) = NoOwner;
bool (*cVoxel_Services::NodeTransform)(VoxTreeBranch *, comms::cMat4 &) = NoTransform;
// The leading colons are needed. Inside this initialiser the plain name would find the class
// member first, and the pointer would be initialised from itself.
void (*cVoxel_Services::EnsureFinishedPVB)() = ::EnsureFinishedPVB;
void (*cVoxel_Services::SetPenColor)(const float *) = NoColor;
void (*cVoxel_Services::CentrifyCGizmo)() = NoCentre;
WrapToolParams *(*cVoxel_Services::WrapParams)() = NoWrap;
void (*cVoxel_Services::CollectAxialTransforms)(DynArray<comms::cMat4, 15> &, bool) = NoAxial;
int (*cVoxel_Services::ShadersState)() = NoShadersState;
// Getter and setter share IncrementalFlag, so a value set through the second pointer is what the
// first one returns, as long as both are the defaults.
bool (*cVoxel_Services::IncrementalRender)() = Incremental;
void (*cVoxel_Services::SetIncrementalRender)(bool) = SetIncremental;
bool (*cVoxel_Services::ShowFileDialog)(BasicFileDialog &) = CancelDialog;
void (*cVoxel_Services::RememFolderState)(const char *, DString &) = KeepFolder;
void (*cVoxel_Services::MemFolderState)(const char *, const char *) = NoFolderMemory;
void (*cVoxel_Services::ConvertPicToPolygones)(comms::cImage &, comms::cMeshConatainer &, float, bool) = NoOutline;
float (*cVoxel_Services::GetTimeMs)() = ClockMs;
float (*cVoxel_Services::RenderStateSum)() = NoState;
bool (*cVoxel_Services::AllowIncrementalRender)() = No;
bool (*cVoxel_Services::ToolActive)() = No;
// One of the few yes-or-no services that default to true: the current position counts as picked
// even though no tool is there to say so.
bool (*cVoxel_Services::PickCurrentPos)() = Yes;
bool (*cVoxel_Services::LeftPressed)() = No;
bool (*cVoxel_Services::PenLMB)() = No;
bool (*cVoxel_Services::BasePointDragged)() = No;
bool (*cVoxel_Services::EditRectDrawParamsOpen)() = No;
// Callers go through this pointer and not to the object directly, so an installed function can do
// more around the change.
void (*cVoxel_Services::ApplyMeshChange)(VolumeObject *, bool) = FoldBack;
bool (*cVoxel_Services::SharpVoxExtrude)() = NoSharpExtrude;
void (*cVoxel_Services::RenderBackground)(const Rct &, int) = NoBackground;
// Static gives it the same file-local linkage as the functions in the unnamed namespace above,
// although it stands outside it.
static void NoFloatingWarning(const char *, int) {}
void (*cVoxel_Services::ShowFloatingWarning)(const char *, int) = NoFloatingWarning;
void (*cVoxel_Services::DefineSceneUnits)() = Nothing;
void (*cVoxel_Services::DefineScaleCorrespondence)() = Nothing;
void (*cVoxel_Services::StoreToolPreset)(const char *) = NoName;
void (*cVoxel_Services::ActivateToolPreset)(const char *) = NoName;
void (*cVoxel_Services::ShowReferenceImages)(bool) = NoShow;
void (*cVoxel_Services::DestroyToolParam)() = Nothing;
bool (*cVoxel_Services::AskYesNo)(const char *) = AskWithBox;
bool (*cVoxel_Services::HasDock)(const char *) = NoDock;
BaseWidget *(*cVoxel_Services::CreateModelsPanel)(int, bool) = NoPanel;
void (*cVoxel_Services::BringForward)(BaseWidget *) = NoWidget;
float *(*cVoxel_Services::AmbientLight)() = OwnAmbientLight;
void (*cVoxel_Services::AddToolClassPanel)(BaseClass *, const char *) = NoClassPanel;
void (*cVoxel_Services::StopClothSimulation)() = Nothing;
void (*cVoxel_Services::ApplyAxial)(VolumeObject *) = NoVolume;
void (*cVoxel_Services::SetSceneScale)(float, const comms::cVec3 &) = KeepSceneScale;
void (*cVoxel_Services::CreateSketch)(VolumeObject *, int, float) = NoSketch;
void (*cVoxel_Services::RenderCurveSet)(int) = NoShaderDraw;
void (*cVoxel_Services::PreRenderRawMesh)() = Nothing;
void (*cVoxel_Services::RenderRawMesh)() = Nothing;
void (*cVoxel_Services::RenderToolHandles)() = Nothing;
void (*cVoxel_Services::PreviewPick)() = Nothing;
void (*cVoxel_Services::RenderPickBasePoint)() = Nothing;
void (*cVoxel_Services::DrawRetopoOverlay)() = Nothing;
void (*cVoxel_Services::TestQu2)() = Nothing;
const float *(*cVoxel_Services::FocalPlanePos)() = NoFocalPlane;
// NoSurface serves here merely as a function that returns false; this service and the ones below
// that use it have nothing to do with surfaces.
bool (*cVoxel_Services::WithoutShadow)() = NoSurface;
void (*cVoxel_Services::RequestInterfaceRebuild)() = Nothing;
bool (*cVoxel_Services::IsNewScene)() = NoSurface;

bool (*cVoxel_Services::ExitState)() = NoSurface;
bool (*cVoxel_Services::UploadHotKey)(int &, bool &, bool &, bool &) = NoHotKey;
void (*cVoxel_Services::GetGuideFlags)(bool[4]) = NoGuides;
void (*cVoxel_Services::SetGuideFlags)(const bool[4]) = KeepGuides;
void (*cVoxel_Services::AddCamShortcuts)(CameraTracker &) = NoShortcuts;

namespace {
// Values in this block are reached by callers through pointers. They live as long as the program,
// so a caller may keep the address, but Reset does not return them to these initial values.
bool PrivateSurfHintFlag = false;
bool PrivateRefVisible[3] = {true, true, true};
bool *SurfHintFlag() { return &PrivateSurfHintFlag; }
// Valid indexes are 0 to 2. Index 2 gives the address of the last flag, while 3 or -1 gives null,
// so a caller with an unchecked index must test the result.
bool *RefVisible(int Index) { return Index >= 0 && Index < 3 ? &PrivateRefVisible[Index] : nullptr; }
void NoPreset(bool) {}
void NoPrims(DynArray<VoxPrimEntry> &) {}
// -1 stands for no highlighted point, because 0 would already be a valid index into the records
// below.
int NoHighlight() { return -1; }
// The checkbox is not built and the bool behind it is neither read nor written, so the setting
// keeps its value.
BaseWidget *NoChecker(bool *, const char *, const char *) { return nullptr; }
BaseWidget *NoButton(const char *, const char *) { return nullptr; }
// The float keeps its value and is not clamped to the limits that come with it.
void NoSlider(const char *, const char *, int, float *, float, float) {}
ComboBox *NoCombo(const char *, int) { return nullptr; }
BaseWidget *NoPenIcon(bool *, const char *) { return nullptr; }
BaseWidget *NoEditor(BaseClass *, const char *, Rct, int, int, int, int, int) { return nullptr; }
BaseWidget *NoWindow() { return nullptr; }
void NoShift(BaseWidget *) {}
int NoMenu() { return 0; }
comms::cVec3 PrivateRecords[16];
// Hands out one of sixteen vectors for indexes 0 to 15 and null otherwise. Writes through the
// pointer persist, so two callers that use the same index share one record.
comms::cVec3 *Record(int k) { return k >= 0 && k < 16 ? &PrivateRecords[k] : nullptr; }
bool PrivateEdgeLoop = true;
bool *EdgeLoop() { return &PrivateEdgeLoop; }
// Nothing takes the 3D-text request until a text tool is installed: it stays raised.
bool PrivateText3D = true;
bool *Text3D() { return &PrivateText3D; }
// Starting value of the thickness that TextThickness exposes. Whoever writes through that pointer
// changes it for all later readers.
float PrivateTextThickness = 8.0f;
float *TextThickness() { return &PrivateTextThickness; }
void NoSharp(bool) {}
} // namespace

BaseWidget *(*cVoxel_Services::ToolsetChecker)(bool *, const char *, const char *) = NoChecker;
BaseWidget *(*cVoxel_Services::ToolsetButton)(const char *, const char *) = NoButton;
// The text item shares its default with the button because both take two strings and return a
// widget; neither creates one.
BaseWidget *(*cVoxel_Services::ToolsetText)(const char *, const char *) = NoButton;
void (*cVoxel_Services::ToolsetSlider11)(const char *, const char *, int, float *, float, float) = NoSlider;
ComboBox *(*cVoxel_Services::ToolsetComboBox)(const char *, int) = NoCombo;
void (*cVoxel_Services::ToolsetDelimiter)() = Nothing;
BaseWidget *(*cVoxel_Services::ToolsetPenIcon)(bool *, const char *) = NoPenIcon;
BaseWidget *(*cVoxel_Services::CreateClassEditorWindow)(BaseClass *, const char *, Rct, int, int, int, int,
                                                        int) = NoEditor;
BaseWidget *(*cVoxel_Services::CreateShadersPanel)() = NoWindow;
void (*cVoxel_Services::ShowShaders)() = Nothing;
void (*cVoxel_Services::AutoShift)(BaseWidget *) = NoShift;
int (*cVoxel_Services::MenuHeight)() = NoMenu;
int (*cVoxel_Services::ToolsetHeight)() = NoMenu;
void (*cVoxel_Services::EnableMenuHighlight)(TextWidget *) = NoHighlight;
bool (*cVoxel_Services::AddCodecsStringExport)(char *, std::size_t, const char *, const char *) = NoCodecs;
int *(*cVoxel_Services::CachingMethodOption)() = OwnCachingMethod;
void (*cVoxel_Services::RenderVisualGuides)() = Nothing;
void (*cVoxel_Services::ResetHandlers)() = Nothing;
void (*cVoxel_Services::ShowMessage)(const char *, const char *) = MessageWithBox;
void (*cVoxel_Services::ChooseRefImage)(int) = NoSlot;
void (*cVoxel_Services::CloseRefImage)(int) = NoSlot;
// While the default is installed, an index must be within 0 to 15 to get a record;
// BasePointHighlight uses -1 for none, and that index yields null here.
comms::cVec3 *(*cVoxel_Services::BasePointRecord)(int) = Record;
bool *(*cVoxel_Services::EdgeLoopFriendly)() = EdgeLoop;
bool *(*cVoxel_Services::Create3DText)() = Text3D;
float *(*cVoxel_Services::Text3DThickness)() = TextThickness;
void (*cVoxel_Services::ProcessTextTool)() = Nothing;
void (*cVoxel_Services::SetSharpVoxExtrude)(bool) = NoSharp;
bool *(*cVoxel_Services::DontShowSurfaceHint)() = SurfHintFlag;
void (*cVoxel_Services::SetSHandlerPreset)(bool) = NoPreset;
void (*cVoxel_Services::ToolCommand)(const char *) = NoName;
void (*cVoxel_Services::ListPrimitives)(DynArray<VoxPrimEntry> &) = NoPrims;
void (*cVoxel_Services::ActivatePrim)(const char *) = NoName;
bool *(*cVoxel_Services::RefImageVisible)(int) = RefVisible;
bool (*cVoxel_Services::PrimGizmoHot)() = No;
bool (*cVoxel_Services::LineGizmoActive)() = No;
bool (*cVoxel_Services::BoxGizmoHighlighted)() = No;
bool (*cVoxel_Services::PlaneBeingEdited)() = No;
int (*cVoxel_Services::BasePointHighlight)() = NoHighlight;
// True is the quiet answer: with no picking code installed, the last pick is reported to have hit
// nothing.
bool (*cVoxel_Services::LastPickHitNothing)() = Yes;
bool (*cVoxel_Services::HasSurfaceSelection)() = No;

// Must list each pointer defined above. One left out would keep pointing at a function installed
// earlier, which may use objects that are gone by then. The order of the assignments does not
// matter, since none of them calls a service. Nothing locks the table, so no other thread should
// be calling a service meanwhile.
void cVoxel_Services::Reset() {
    DontShowSurfaceHint = SurfHintFlag;
    SetSHandlerPreset = NoPreset;
    ToolCommand = NoName;
    ListPrimitives = NoPrims;
    ActivatePrim = NoName;
    RefImageVisible = RefVisible;
    PrimGizmoHot = No;
    LineGizmoActive = No;
    BoxGizmoHighlighted = No;
    PlaneBeingEdited = No;
    BasePointHighlight = NoHighlight;
    LastPickHitNothing = Yes;
    HasSurfaceSelection = No;
    ShowProgress = NoProgress;
    SupportSurfaceApprach = NoSurface;
    CurrentMode = NoMode;
    CurrentStrip = FirstStrip;
    ShapeUsesSpacing = NoSpacing;
    GetApplySurfaceStage = NoStage;
    SetApplySurfaceStage = IgnoreStage;
    DeleteDisplayMesh = DeleteMesh;
    WorldToScreenSpace = PointAsIs;
    KeyDown = NoKey;
    NumProcessors = Hardware;
    ClearDbg = NoDbg;
    AddDbgPoint = NoDbgPoint;
    DrawDebugBox = NoBox;
    SaveGizmoCenter = NoGizmoSave;
    NodeObject = NoObject;
    NodeIsInstance = NotInstance;
    MakeNodeOwner = NoOwner;
    NodeTransform = NoTransform;
    EnsureFinishedPVB = ::EnsureFinishedPVB;
    SetPenColor = NoColor;
    CentrifyCGizmo = NoCentre;
    WrapParams = NoWrap;
    CollectAxialTransforms = NoAxial;
    ShadersState = NoShadersState;
    // Restored along with its getter and setter, so that incremental rendering switched on before
    // Reset does not carry over into the defaults.
    IncrementalFlag = false;
    IncrementalRender = Incremental;
    SetIncrementalRender = SetIncremental;
    ShowFileDialog = CancelDialog;
    RememFolderState = KeepFolder;
    MemFolderState = NoFolderMemory;
    ConvertPicToPolygones = NoOutline;
    GetTimeMs = ClockMs;
    RenderStateSum = NoState;
    AllowIncrementalRender = No;
    ToolActive = No;
    PickCurrentPos = Yes;
    LeftPressed = No;
    PenLMB = No;
    BasePointDragged = No;
    EditRectDrawParamsOpen = No;
    ApplyMeshChange = FoldBack;
    SharpVoxExtrude = NoSharpExtrude;
    RenderBackground = NoBackground;
    ShowFloatingWarning = NoFloatingWarning;
    DefineSceneUnits = Nothing;
    DefineScaleCorrespondence = Nothing;
    StoreToolPreset = NoName;
    ActivateToolPreset = NoName;
    ShowReferenceImages = NoShow;
    DestroyToolParam = Nothing;
    AskYesNo = AskWithBox;
    HasDock = NoDock;
    CreateModelsPanel = NoPanel;
    BringForward = NoWidget;
    AmbientLight = OwnAmbientLight;
    AddToolClassPanel = NoClassPanel;
    StopClothSimulation = Nothing;
    ApplyAxial = NoVolume;
    SetSceneScale = KeepSceneScale;
    CreateSketch = NoSketch;
    RenderCurveSet = NoShaderDraw;
    PreRenderRawMesh = Nothing;
    RenderRawMesh = Nothing;
    RenderToolHandles = Nothing;
    PreviewPick = Nothing;
    RenderPickBasePoint = Nothing;
    DrawRetopoOverlay = Nothing;
    TestQu2 = Nothing;
    FocalPlanePos = NoFocalPlane;
    WithoutShadow = NoSurface;
    RequestInterfaceRebuild = Nothing;
    IsNewScene = NoSurface;
    ExitState = NoSurface;
    UploadHotKey = NoHotKey;
    GetGuideFlags = NoGuides;
    SetGuideFlags = KeepGuides;
    AddCamShortcuts = NoShortcuts;
    ToolsetChecker = NoChecker;
    ToolsetButton = NoButton;
    ToolsetText = NoButton;
    ToolsetSlider11 = NoSlider;
    ToolsetComboBox = NoCombo;
    ToolsetDelimiter = Nothing;
    ToolsetPenIcon = NoPenIcon;
    CreateClassEditorWindow = NoEditor;
    CreateShadersPanel = NoWindow;
    ShowShaders = Nothing;
    AutoShift = NoShift;
    MenuHeight = NoMenu;
    ToolsetHeight = NoMenu;
    EnableMenuHighlight = NoHighlight;
    AddCodecsStringExport = NoCodecs;
    CachingMethodOption = OwnCachingMethod;
    RenderVisualGuides = Nothing;
    ResetHandlers = Nothing;
    ShowMessage = MessageWithBox;
    ChooseRefImage = NoSlot;
    CloseRefImage = NoSlot;
    BasePointRecord = Record;
    EdgeLoopFriendly = EdgeLoop;
    Create3DText = Text3D;
    Text3DThickness = TextThickness;
    ProcessTextTool = Nothing;
    SetSharpVoxExtrude = NoSharp;
}
