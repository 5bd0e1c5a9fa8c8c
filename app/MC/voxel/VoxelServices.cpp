#include "app/MC/voxel/VoxelServices.h"

#include "app/MC/voxel/SurfaceFoldBack.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/render/Mesh.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCpu.h"
#include "comms/core/cHookRegistry.h"
#include "comms/platform/cTimer.h"

#include <algorithm>

namespace {

bool NoHotKey(int &, bool &, bool &, bool &) { return false; }
void NoGuides(bool Flags[4]) { std::fill(Flags, Flags + 4, false); }
void KeepGuides(const bool[4]) {}
void NoProgress(int, int) {}
void NoShaderDraw(int) {}
bool NoSurface() { return false; }
bool NoSharpExtrude() { return false; }
int NoMode() { return 0; }
int FirstStrip() { return 0; }
bool NoSpacing() { return false; }
float NoStage() { return 0; }
void IgnoreStage(float) {}
void DeleteMesh(StaticMesh *Mesh) { delete Mesh; }
void PointAsIs(comms::cVec3 &) {}
bool NoKey(int) { return false; }
void NoBox(const AABoundBox &) {}
void NoGizmoSave(VolumeObject *) {}
VolumeObject *NoObject(VoxTreeBranch *) { return nullptr; }
bool NotInstance(VoxTreeBranch *) { return false; }
void NoOwner(VoxTreeBranch *) {}
bool NoTransform(VoxTreeBranch *, comms::cMat4 &) { return false; }
void NoCentre() {}
void NoOutline(comms::cImage &, comms::cMeshConatainer &, float, bool) {}
int Hardware() { return comms::UsableCpus(); }
void NoDbg() {}
void NoDbgPoint(const comms::cVec3 &, unsigned int) {}
float ClockMs() { return comms::cTimer::GetTimeMs(); }
float NoState() { return 0; }
bool No() { return false; }
bool Yes() { return true; }
void FoldBack(VolumeObject *Obj, bool Force) {
    if (Obj != nullptr) {
        Obj->ApplyMeshChange(Force);
    }
}
void NoBackground(const Rct &, int) {}
void NoName(const char *) {}
void NoShow(bool) {}
void Nothing() {}
bool AskWithBox(const char *TextKey) {
    return ShowModalMessageBox(TextManager::GetText(TextKey), " ", StdButtons::YesNo(), 0, nullptr, nullptr, nullptr,
                               0) == 1;
}
void MessageWithBox(const char *TextKey, const char *Caption) {
    ShowModalMessageBox(TextManager::GetText(TextKey), Caption, StdButtons::Ok(), 0, nullptr, nullptr, nullptr, 0);
}
void NoHighlight(TextWidget *) {}
bool NoCodecs(char *, std::size_t, const char *, const char *) { return true; }
void NoSlot(int) {}
int *OwnCachingMethod() {
    static int Method = 2;
    return &Method;
}
bool NoDock(const char *) { return false; }
float *OwnAmbientLight() {
    static float Ambient = 0.3f;
    return &Ambient;
}
void NoClassPanel(BaseClass *, const char *) {}
void NoVolume(VolumeObject *) {}
void NoToolWindows(TextMenu *, const char *) {}
bool NoWrap(const VolumeObject *) { return false; }
void NoWrapTransforms(VolumeObject *, DynArray<comms::cMat4, 15> &) {}
void NoAxial(DynArray<comms::cMat4, 15> &, bool) {}
int NoShadersState() { return 7; }
bool IncrementalFlag = false;
bool Incremental() { return IncrementalFlag; }
void SetIncremental(bool On) { IncrementalFlag = On; }
bool CancelDialog(BasicFileDialog &) { return false; }
void NoSketch(VolumeObject *, int, float) {}
} // namespace

namespace {
bool PrivateSurfHintFlag = false;
bool PrivateRefVisible[3] = {true, true, true};
bool *SurfHintFlag() { return &PrivateSurfHintFlag; }
bool *RefVisible(int Index) { return Index >= 0 && Index < 3 ? &PrivateRefVisible[Index] : nullptr; }
void NoPreset(bool) {}
void NoPrims(DynArray<VoxPrimEntry> &) {}
int NoHighlight() { return -1; }
BaseWidget *NoChecker(bool *, const char *, const char *) { return nullptr; }
BaseWidget *NoButton(const char *, const char *) { return nullptr; }
void NoSlider(const char *, const char *, int, float *, float, float) {}
ComboBox *NoCombo(const char *, int) { return nullptr; }
BaseWidget *NoPenIcon(bool *, const char *) { return nullptr; }
BaseWidget *NoEditor(BaseClass *, const char *, Rct, int, int, int, int, int) { return nullptr; }
BaseWidget *NoWindow() { return nullptr; }
int NoMenu() { return 0; }
// Nothing takes the 3D-text request until a text tool is installed: it stays raised.
bool PrivateText3D = true;
bool *Text3D() { return &PrivateText3D; }
float PrivateTextThickness = 8.0f;
float *TextThickness() { return &PrivateTextThickness; }
} // namespace

#define PELM_VOXEL_ENTRIES(X, T)                                                                     \
    X(T, ShowProgress, NoProgress, Hook)                                                             \
    X(T, SupportSurfaceApprach, NoSurface, Hook)                                                     \
    X(T, CurrentMode, NoMode, Hook)                                                                  \
    X(T, CurrentStrip, FirstStrip, Hook)                                                             \
    X(T, ShapeUsesSpacing, NoSpacing, Hook)                                                          \
    X(T, GetApplySurfaceStage, NoStage, Hook)                                                        \
    X(T, SetApplySurfaceStage, IgnoreStage, Hook)                                                    \
    X(T, DeleteDisplayMesh, DeleteMesh, Seam)                                                        \
    X(T, WorldToScreenSpace, PointAsIs, Hook)                                                        \
    X(T, KeyDown, NoKey, Hook)                                                                       \
    X(T, NumProcessors, Hardware, Seam)                                                              \
    X(T, ClearDbg, NoDbg, Hook)                                                                      \
    X(T, AddDbgPoint, NoDbgPoint, Hook)                                                              \
    X(T, DrawDebugBox, NoBox, Hook)                                                                  \
    X(T, SaveGizmoCenter, NoGizmoSave, Hook)                                                         \
    X(T, NodeObject, NoObject, Hook)                                                                 \
    X(T, NodeIsInstance, NotInstance, Hook)                                                          \
    X(T, MakeNodeOwner, NoOwner, Hook)                                                               \
    X(T, NodeTransform, NoTransform, Hook)                                                           \
    X(T, EnsureFinishedPVB, ::EnsureFinishedPVB, Seam)                                               \
    X(T, CentrifyCGizmo, NoCentre, Hook)                                                             \
    X(T, VoxToolWindows, NoToolWindows, Hook)                                                        \
    X(T, InWrapList, NoWrap, Hook)                                                                   \
    X(T, CollectWrapTransforms, NoWrapTransforms, Hook)                                              \
    X(T, CollectAxialTransforms, NoAxial, Hook)                                                      \
    X(T, ShadersState, NoShadersState, Hook)                                                         \
    X(T, IncrementalRender, Incremental, Seam)                                                       \
    X(T, SetIncrementalRender, SetIncremental, Seam)                                                 \
    X(T, ShowFileDialog, CancelDialog, Hook)                                                         \
    X(T, ConvertPicToPolygones, NoOutline, Hook)                                                     \
    X(T, GetTimeMs, ClockMs, Seam)                                                                   \
    X(T, RenderStateSum, NoState, Hook)                                                              \
    X(T, AllowIncrementalRender, No, Hook)                                                           \
    X(T, ToolActive, No, Hook)                                                                       \
    X(T, PickCurrentPos, Yes, Hook)                                                                  \
    X(T, LeftPressed, No, Hook)                                                                      \
    X(T, PenLMB, No, Hook)                                                                           \
    X(T, BasePointDragged, No, Hook)                                                                 \
    X(T, EditRectDrawParamsOpen, No, Hook)                                                           \
    X(T, ApplyMeshChange, FoldBack, Seam)                                                            \
    X(T, SharpVoxExtrude, NoSharpExtrude, Hook)                                                      \
    X(T, RenderBackground, NoBackground, Hook)                                                       \
    X(T, StoreToolPreset, NoName, Hook)                                                              \
    X(T, ActivateToolPreset, NoName, Hook)                                                           \
    X(T, ShowReferenceImages, NoShow, Hook)                                                          \
    X(T, AskYesNo, AskWithBox, Seam)                                                                 \
    X(T, HasDock, NoDock, Hook)                                                                      \
    X(T, AmbientLight, OwnAmbientLight, Seam)                                                        \
    X(T, AddToolClassPanel, NoClassPanel, Hook)                                                      \
    X(T, ApplyAxial, NoVolume, Hook)                                                                 \
    X(T, CreateSketch, NoSketch, Hook)                                                               \
    X(T, RenderCurveSet, NoShaderDraw, Hook)                                                         \
    X(T, PreRenderRawMesh, Nothing, Hook)                                                            \
    X(T, RenderRawMesh, Nothing, Hook)                                                               \
    X(T, RenderToolHandles, Nothing, Hook)                                                           \
    X(T, PreviewPick, Nothing, Hook)                                                                 \
    X(T, RenderPickBasePoint, Nothing, Hook)                                                         \
    X(T, DrawRetopoOverlay, Nothing, Hook)                                                           \
    X(T, TestQu2, Nothing, Hook)                                                                     \
    X(T, RequestInterfaceRebuild, Nothing, Hook)                                                     \
    X(T, ExitState, NoSurface, Hook)                                                                 \
    X(T, UploadHotKey, NoHotKey, Hook)                                                               \
    X(T, GetGuideFlags, NoGuides, Hook)                                                              \
    X(T, SetGuideFlags, KeepGuides, Hook)                                                            \
    X(T, ToolsetChecker, NoChecker, Hook)                                                            \
    X(T, ToolsetButton, NoButton, Hook)                                                              \
    X(T, ToolsetText, NoButton, Hook)                                                                \
    X(T, ToolsetSlider11, NoSlider, Hook)                                                            \
    X(T, ToolsetComboBox, NoCombo, Hook)                                                             \
    X(T, ToolsetDelimiter, Nothing, Hook)                                                            \
    X(T, ToolsetPenIcon, NoPenIcon, Hook)                                                            \
    X(T, CreateClassEditorWindow, NoEditor, Hook)                                                    \
    X(T, CreateShadersPanel, NoWindow, Hook)                                                         \
    X(T, ShowShaders, Nothing, Hook)                                                                 \
    X(T, MenuHeight, NoMenu, Hook)                                                                   \
    X(T, ToolsetHeight, NoMenu, Hook)                                                                \
    X(T, EnableMenuHighlight, NoHighlight, Hook)                                                     \
    X(T, AddCodecsStringExport, NoCodecs, Hook)                                                      \
    X(T, CachingMethodOption, OwnCachingMethod, Seam)                                                \
    X(T, RenderVisualGuides, Nothing, Hook)                                                          \
    X(T, ResetHandlers, Nothing, Hook)                                                               \
    X(T, ShowMessage, MessageWithBox, Seam)                                                          \
    X(T, ChooseRefImage, NoSlot, Hook)                                                               \
    X(T, CloseRefImage, NoSlot, Hook)                                                                \
    X(T, Create3DText, Text3D, Seam)                                                                 \
    X(T, Text3DThickness, TextThickness, Seam)                                                       \
    X(T, ProcessTextTool, Nothing, Hook)                                                             \
    X(T, DontShowSurfaceHint, SurfHintFlag, Seam)                                                    \
    X(T, SetSHandlerPreset, NoPreset, Hook)                                                          \
    X(T, ToolCommand, NoName, Hook)                                                                  \
    X(T, ListPrimitives, NoPrims, Hook)                                                              \
    X(T, ActivatePrim, NoName, Hook)                                                                 \
    X(T, RefImageVisible, RefVisible, Seam)                                                          \
    X(T, PrimGizmoHot, No, Hook)                                                                     \
    X(T, LineGizmoActive, No, Hook)                                                                  \
    X(T, BoxGizmoHighlighted, No, Hook)                                                              \
    X(T, PlaneBeingEdited, No, Hook)                                                                 \
    X(T, BasePointHighlight, NoHighlight, Hook)                                                      \
    X(T, LastPickHitNothing, Yes, Hook)                                                              \
    X(T, HasSurfaceSelection, No, Hook)
PELM_HOOK_ENTRIES(cVoxel_Services, PELM_VOXEL_ENTRIES)

void cVoxel_Services::ResetAll() {
    IncrementalFlag = false;
    PELM_HOOK_RESET(cVoxel_Services, PELM_VOXEL_ENTRIES)
}
