/*
 * Runs the program's frame, one per call of TestObj. The first call sets up the scene, the
 * background widgets and the interface; after that a frame rebuilds the interface if its size or
 * options changed, draws and picks the paint mesh, reads the input, and lets the active tool work
 * and draw. What one frame must remember for the next is kept mainly in s, and TestObj_Restart
 * resets it so that the following call is a first frame again. Replaceable steps are called
 * through the ShellSteps table, and Shell_InstallHooks must run beforehand to connect the tools to
 * the interface.
 */
#include "app/shell/TestObj.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/OneLayerInfo.h"
#include "app/mouse3d/MouseWorker3D.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/MeshInCell.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/pens/TexturePattern.h"
#include "app/reflection/PathForms.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/scene/PaintMeshUndo.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/PenInput.h"
#include "app/shell/Grid2D.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/shell/SceneWidget.h"
#include "app/shell/ShellHooks.h"
#include "app/shell/ShellServices.h"
#include "app/shell/UVView.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/PickAcceptor.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/tools/TrajectoryMaster.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/IntfWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cMath.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"
#include "comms/widgets/cWidgets.h"

#include <cmath>
#include <cstring>

const char FEX_VersionString[] = "PELMORA 3.0 (GL)";

TexturePattern TP;
BaseWidget *Bkgr = nullptr;
// Carries the hint of the viewport, which SetHints writes each frame. It keeps the huge size from
// MakeBackground, while Bkgr is fitted to the viewport in every full frame.
BaseWidget *Bkgr1 = nullptr;
// Set when the viewport has no valid size, and handed to the widget code through IntfHooks. The
// next rebuild clears it.
bool HideInterface = false;
// Remembers a device reset until KeepInterfaceInStep has rebuilt the render data.
bool gmNeedRestore = false;
// Pen radius and depth at the end of the last check in TestObj. The radius is what a change is
// measured against when the absolute depth is locked.
float PrevPR = 0.0f, PrevPD = 0.0f;
Rct PrevClip{0.0f, 0.0f, 0.0f, 0.0f};
// Taken from _NAVY() by ReadInput. While it is set the tools are locked and the pivot cross is
// drawn.
bool TEvents = false;
// Setting this skips the active tool's Draw once: DrawTools clears it in the same pass.
bool DrawToolDone = false;
int StartRandom = 0;
comms::cVec3 WorldCenter{0.0f, 0.0f, 0.0f};

namespace {

// Windows-style key codes of the frame's key queries.
constexpr int VkLeft = 1, VkRight = 2, VkTab = 9, VkCaps = 20, VkEsc = 27, VkSix = 54;
constexpr int VkG = 71, VkH = 72, VkV = 86;
constexpr float HugeSize = 100000000.0f;
constexpr int AltTabDelayMs = 1500;

// The statics of the routine, together so that a restart puts them back at once.
struct FrameState {
    // True until FirstFrame has run its early part.
    bool PM = true;
    // A width of exactly 1 means that no viewport has been seen yet. KeepInterfaceInStep then
    // takes the current one, so that the start does not count as a resize.
    float CurRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // Asks for a full rebuild in the next frame, after one that had no valid viewport size.
    bool csz = false;
    // The Known flags here mark values that the first frame must take over as they are. Without
    // them the defaults would be compared with real settings and seen as a change.
    bool prevSKnown = false;
    bool prevS = false;
    bool pcav = false;
    bool PPKnown = false;
    int PP = 0;
    int Samplers[2] = {-1, -1};
    bool AltTKnown = false;
    int AltT = 0;
    bool HashesKnown = false;
    int H1 = 0, H2 = 0, H3 = 0;
    SceneWidget *Scene = nullptr;
    bool OrthoKnown = false;
    bool Ortho = false;
    bool HintAfterLoad = false;
    // The release count seen last, not the number of releases waiting.
    int LeftReleases = 0;
};
FrameState s;

void NoStep() {}
// False tells TestObj that the tool runs without a simulated left button.
bool NoToolWork(const FrameInput &) { return false; }

// Until the interface's construction exists: a bare root, so that the frame's tool work runs.
void BareInterface() {
    if (BaseWidget::IsLive(PenInterface::Root)) {
        return;
    }
    BaseWidget *Root = new BaseWidget;
    Root->Name.Assign("Root");
    // Without a place in the widget list the root is deleted and PenInterface::Root stays unset.
    // TestObj then ends its frames early at the test of Root.
    if (Widgets::AddActiveWidget(Root) < 0) {
        delete Root;
        return;
    }
    PenInterface::Root = Root;
    BaseWidget::AddImportantWidget(&PenInterface::Root);
}

void SetVisible(BaseWidget *w, bool Visible) {
    if (w == nullptr) {
        return;
    }
    if (Visible) {
        w->Flags |= WidgetVisible;
    } else {
        w->Flags &= ~uint32_t(WidgetVisible);
    }
}

int NowMs() { return int(comms::cTimer::GetTimeMs()); }

void SetTitle() {
    _str Title;
    // The mesh name goes before the scene name. With neither, the title is the version string
    // alone and unsaved changes show no star.
    const char *Name = !LastMeshName.IsEmpty() ? LastMeshName.ToCharPtr() : LastSavedPMBFile.ToCharPtr();
    if (Name != nullptr && Name[0] != 0) {
        Title.Assign(Name);
        if (UndoMaster::SomeChanged()) {
            Title.Add("*");
        }
        ConvToFileName(Title);
        Title.Add(" - ");
    }
    Title.Add(FEX_VersionString);
    comms::cMain_SetWindowTitle(Title.cpchar());
}

// Takes the pointer by reference because the address of the global itself is registered. A
// by-value parameter would register an address that is gone when the function returns.
void MakeBackground(BaseWidget *&w) {
    w = new BaseWidget;
    const Rct vp = IRS->GetViewPort();
    w->X = vp.x;
    w->Y = vp.y;
    w->Width = HugeSize;
    w->Height = HugeSize;
    BaseWidget::AddImportantWidget(&w);
}

// Prepares scene and pen before any widget, then the backgrounds, the viewport widget and the
// interface. TestAutoBackup stays last, because its question runs nested frames that need all of
// this in place.
void FirstFrame() {
    Init3DMouse();
    ShellSteps::InitClassList();
    GeneralPen::LoadPalette("Palette/default.aco");
    UndoMaster::Init();
    CPMS->Clear(false);
    CPMS->ExportSizeX = CPMS->ExportSizeY = 256;
    // Cleared before the interface exists: a modal box opened from here on (the crash-backup
    // question) renders nested frames, which must not start the application again.
    s.PM = false;
    // Starts from the current values, so the first frame sees no change of radius.
    PrevPR = GeneralPen::PenRadius;
    PrevPD = GeneralPen::DeepDegree;
    TP.LoadTexture("textures/pens/rock.tga", false);
    MakeBackground(Bkgr);
    MakeBackground(Bkgr1);
    Widgets::AddActiveWidget(Bkgr1);
    s.Scene = new SceneWidget;
    // A negative result means that the layer did not take the widget, so it is still owned here
    // and is deleted. TestObj_SceneWidget returns null from then on.
    if (comms::cWidgets::AddWidget(s.Scene, 0) < 0) {
        comms::cLog::Warning("The viewport widget found no place on widget layer 0");
        delete s.Scene;
        s.Scene = nullptr;
    }
    ShellSteps::CreatePenInterface();
    Widgets::AddActiveWidget(Bkgr);
    ShellSteps::TestAutoBackup();
}

// The camera parameters go in before the tool's own controls, and the panel is resized once both
// are there.
void RebuildToolset() {
    if (PenInterface::Toolset != nullptr) {
        PenInterface::Toolset->DestroySubWidgets();
    }
    ShellSteps::AddToolsetCameraParams();
    BasicTool::ActiveTool()->CreateToolset();
    ResizeToolset();
}

void RebuildRenderData() {
    hash_context c;
    // Marks the cells as unrefined, so that RefineMeshes later in the same frame works them out
    // again.
    while (MeshInCell **m = CPMS->CellMeshes.next(c)) {
        (*m)->Refined = false;
    }
    PolyMesh::GeoChanged = true;
    PMS.CreateMultiRenderTargets(0);
    CPMS->SetAllDirty();
    CPMS->CreateMeshes();
    // The previews are textures too: a new device or size lost them with the rest.
    for (int i = 0; i < GeneralPen::Pens.Count(); i++) {
        if (GeneralPen::Pens[i] != nullptr) {
            GeneralPen::Pens[i]->CreatePreview();
        }
    }
    for (int k = 0; k < PMS.RenderTargets.Count(); k++) {
        if (PMS.RenderTargets[k]->PaintStore != nullptr) {
            PMS.RenderTargets[k]->PaintStore->RefreshAll();
        }
    }
}

// Step 11; false when the frame ends here.
bool KeepInterfaceInStep() {
    const Rct vp = IRS->GetViewPort();
    if (s.CurRect[2] == 1.0f) {
        s.CurRect[0] = vp.x;
        s.CurRect[1] = vp.y;
        s.CurRect[2] = vp.w;
        s.CurRect[3] = vp.h;
    }
    if (!gmNeedRestore) {
        // Asked only while no restore is pending, so a reset noticed once stays noted until the
        // rebuild below has dealt with it.
        gmNeedRestore = comms::cRender::GetDeviceRecentReset();
    }
    // Only the size counts. A viewport that merely moved needs no new interface.
    const bool Resized = vp.w != s.CurRect[2] || vp.h != s.CurRect[3];
    if (!gmNeedRestore && !s.csz && !Resized && !PenInterface::NeedRecreate &&
        AppOptions::SmallInterface == s.prevS) {
        return true;
    }
    HideInterface = false;
    s.prevS = AppOptions::SmallInterface;
    // Cleared before the interface is built, so a request made during the building is kept for the
    // next frame.
    PenInterface::NeedRecreate = false;
    AppOpt.Write(false);
    // The tool is remembered by a copy of its name, since the interface is rebuilt before the tool
    // is activated again. The name is empty if no tool was active.
    _str Active;
    if (BasicTool::SomeToolIsActive()) {
        Active.Assign(BasicTool::ActiveTool()->Name.cpchar());
    }
    ShellSteps::CreatePenInterface();
    BasicTool::ActivateTool(Active.cpchar());
    VolumeObject::WholeDirty = true;
    VolumeObject::RenderStamp++;
    // A changed option or a NeedRecreate request renews just the interface. Targets, meshes and
    // previews are remade only after a new size or device.
    if (Resized || gmNeedRestore || s.csz) {
        gmNeedRestore = false;
        RebuildRenderData();
    }
    s.csz = false;
    s.CurRect[0] = vp.x;
    s.CurRect[1] = vp.y;
    s.CurRect[2] = vp.w;
    s.CurRect[3] = vp.h;
    // A NaN size differs from any stored width, so it gets here as a resize. The frame ends with
    // the interface hidden, and csz makes the next frame rebuild and show it again.
    if (std::isnan(vp.w) || std::isnan(vp.h)) {
        s.csz = true;
        HideInterface = true;
        return false;
    }
    return true;
}

// Follows the pen operation chosen in the interface. The old tool's preset is stored while that
// tool is still active, and the new tool's preset is applied before its Activate, so the order of
// these calls matters.
void SwitchToolByPenOperation() {
    BasicTool *Iconic = BasicTool::GetIconicTool(0, GeneralPen::PenOpType);
    BasicTool *Active = BasicTool::ActiveTool();
    if (Iconic == nullptr || Iconic == Active) {
        return;
    }
    if (PenInterface::Root != nullptr) {
        cTool_Services::DestroyToolParam();
    }
    cTool_Services::StoreToolPreset(Active->Name.cpchar());
    Active->DeActivate();
    cTool_Services::ActivateToolPreset(Iconic->Name.cpchar());
    Iconic->Activate();
    ActiveAABB = Iconic->GetActiveAABB();
    if (PenInterface::ToolPanel != nullptr) {
        PenInterface::ToolPanel->DestroySubWidgets();
        Iconic->CreateInterface(PenInterface::ToolPanel);
    }
    RebuildToolset();
}

// Uses the pick that TestObj has just made with CPMS->Pick(), so it must come after it. With
// nothing hit the cursor kind is -1. A hidden layer or a face with Editable 0 gives 6, whatever
// the Caps key chose.
void SetCursorKind() {
    BasicTool::Pick.MouseX = Widgets::MouseX;
    BasicTool::Pick.MouseY = Widgets::MouseY;
    BasicTool::Pick.Picked = CPMS->LastPick.Hit;
    BaseWidget *Whole = PenInterface::WholeScreen;
    if (Whole == nullptr) {
        return;
    }
    if (!CPMS->LastPick.Hit) {
        Whole->CursorKind = -1;
        return;
    }
    int Kind = _KEY(VkCaps) ? -2 : 9;
    OneLayerInfo *Layer = CPMS->GetLayer(CPMS->CurrLayer);
    const int Face = CPMS->LastPick.Face;
    if ((Layer != nullptr && !Layer->Visible) ||
        (Face >= 0 && Face < CPMS->Faces.Count() && CPMS->Faces[Face].Editable == 0)) {
        Kind = 6;
    }
    Whole->CursorKind = Kind;
}

void ApplyTextureFiltering() {
    // The two sampler states are requested on first use and kept in s. Index 0 is nearest and 1 is
    // linear, which any nonzero TextureFiltering selects.
    for (int i = 0; i < 2; i++) {
        if (s.Samplers[i] < 0) {
            s.Samplers[i] = comms::cRender::GetSamplerStateID(i == 0 ? comms::cFilter::Nearest : comms::cFilter::Linear,
                                                             comms::cAddressMode::Wrap, comms::cAddressMode::Wrap,
                                                             comms::cAddressMode::Wrap);
        }
    }
    const int State = s.Samplers[PenInterface::TextureFiltering != 0 ? 1 : 0];
    for (int k = 0; k < PMS.RenderTargets.Count(); k++) {
        const MRenderTarget *t = PMS.RenderTargets[k];
        for (int Tex : {t->ColorTexture, t->NormalTexture}) {
            if (Tex >= 0) {
                comms::cRender::SetSamplerState(Tex, State);
            }
        }
    }
}

// Collects the keys and buttons for this frame's pen work. It also has effects of its own: it sets
// TEvents, the tools' lock and GeneralPen::OpSign, so it should run once per frame.
FrameInput ReadInput(bool Smoothing) {
    FrameInput in;
    TEvents = BasicTool::Locked = _NAVY() != 0;
    // A drag a widget began (the colour picker's) is that widget's, wherever the pointer is.
    in.Left = Widgets::lPressed && Widgets::LeftDragOwner == nullptr;
    // Compares counts and not button states, so a press and release that both fell between two
    // frames is still noticed.
    in.LeftReleased = Widgets::LeftReleases != s.LeftReleases;
    s.LeftReleases = Widgets::LeftReleases;
    in.Right = Widgets::rPressed;
    in.Ctrl = _CTRL() != 0;
    in.Esc = _KEY(VkEsc) != 0;
    // With Ctrl held the letter keys are not reported, which leaves the Ctrl combinations free for
    // other use.
    in.KeyV = !in.Ctrl && _KEY(VkV) != 0;
    in.KeyG = !in.Ctrl && _KEY(VkG) != 0;
    in.KeyH = !in.Ctrl && _KEY(VkH) != 0;
    GeneralPen::OpSign = in.Ctrl;
    in.Smoothing = Smoothing;

    const int Now = NowMs();
    if (!s.AltTKnown) {
        // Starts ten seconds in the past, so that Tab works at once and does not wait as if Alt
        // had just been released.
        s.AltT = Now - 10000;
        s.AltTKnown = true;
    }
    int SinceAlt = Now - s.AltT;
    // The clock is cut to an int and can jump from large to negative values. A negative distance
    // is taken as long ago, or Tab would stay blocked.
    if (SinceAlt < 0) {
        SinceAlt = 10000000;
    }
    const bool Alt = _ALT() != 0;
    if (Alt) {
        s.AltT = Now;
    }
    // Keeps the Tab of an Alt+Tab window switch from placing the plane. If Alt was last seen at
    // 5000 ms, Tab at 6200 is ignored because only 1200 ms have passed, while at 6600 it counts.
    in.PlacePlane = !AppOptions::LockSymmetry && _KEY(VkTab) && SinceAlt > AltTabDelayMs && !Alt;
    return in;
}

void ChoosePenColour() {
    BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
    // Shapes that draw by spots may get a new colour in each frame. For the others it is chosen
    // only while the left button is up, so one stroke keeps one colour.
    if (Shape == nullptr || !(Shape->DrawBySpots || !_KEY(VkLeft))) {
        return;
    }
    switch (GeneralPen::ColorUsage) {
    case 0:
        GeneralPen::CurrColor1 = GeneralPen::CurrColor2 = GeneralPen::Color;
        break;
    case 1:
        // Takes either colour with about equal chance, and the whole dab gets it because both
        // current colours are set alike.
        GeneralPen::CurrColor1 = GeneralPen::CurrColor2 =
            comms::cMath::Rand(0, 0x8000) > 16383 ? GeneralPen::Color2 : GeneralPen::Color;
        break;
    case 2: {
        // Mixes the two at random: a draw of 8192 gives t = 0.25, which is a quarter of Color and
        // three quarters of Color2.
        const float t = float(comms::cMath::Rand(0, 0x8000)) / 32768.0f;
        GeneralPen::CurrColor2 = GeneralPen::Color * t + GeneralPen::Color2 * (1.0f - t);
        GeneralPen::CurrColor1 = GeneralPen::CurrColor2;
        break;
    }
    default:
        break;
    }
}

// A pen paints a texture when one of its depth, colour and opacity patterns has texels and is
// enabled.
bool TexturedPen(const OnePenStyle *Pen) {
    if (Pen == nullptr) {
        return false;
    }
    for (int k = 0; k < 3; k++) {
        if (Pen->ChannelEnabled[k] && Pen->Channels[k] != nullptr && Pen->Channels[k]->Width > 0) {
            return true;
        }
    }
    return false;
}

// Later choices replace earlier ones: the general hint is set first, then the active tool's own
// hint if it has one. An empty scene goes before a textured pen, and that before smoothing.
void SetHints(bool Smoothing) {
    if (AppOptions::ShowHints && Bkgr1 != nullptr) {
        const char *Hint = "DEFAULT_HINT";
        if (CPMS->Faces.Count() == 0 && !HasCubesInfo()) {
            Hint = "WELCOME";
        } else if (TexturedPen(GeneralPen::CurrentPenPtr)) {
            Hint = "DEFAULT_MTL_HINT";
        } else if (Smoothing) {
            Hint = "DEFAULT_SHIFT_HINT";
        }
        Bkgr1->SetHint(Hint);
    }
    if (!BasicTool::SomeToolIsActive()) {
        // With no tool active these channels are all switched on, which undoes what the last tool
        // had disabled. Number 2 is left alone here and below.
        for (int b : {0, 1, 3, 4, 5}) {
            cShell_Services::EnableChannelInterface(b, true);
        }
        return;
    }
    BasicTool *Tool = BasicTool::ActiveTool();
    const char *Work = Tool->GetWorkHint();
    if (Work != nullptr && Work[0] != 0 && Bkgr1 != nullptr) {
        Bkgr1->SetHint(Work);
    }
    for (int b : {0, 1, 3}) {
        cShell_Services::EnableChannelInterface(b, Tool->RequiresChannel(b));
    }
    cShell_Services::EnableChannelInterface(4, Tool->RequiresStrips());
    cShell_Services::EnableChannelInterface(5, Tool->RequiresMtl());
}

// The status line shows the hint chosen at the last pointer event. While it shows the viewport's
// hint, a new viewport hint without a pointer event (a scene loaded, the crash backup, a key
// held) replaces it at once, as the pointer standing where it is would choose it; before the
// first pointer event, and while another widget's hint shows, it stays.
void FollowViewportHint(const _str &Before) {
    // Nothing is done when there was no earlier hint or SetHints left it the same.
    if (Bkgr1 == nullptr || Before.Length() == 0 || std::strcmp(Before.cpchar(), Bkgr1->Hint.cpchar()) == 0) {
        return;
    }
    if (std::strcmp(Widgets::CurrentHint.cpchar(), Before.cpchar()) == 0) {
        Widgets::CurrentHint.Assign(Bkgr1->Hint.cpchar());
    }
}

void DrawPickPrompt() {
    const PickAcceptor *a = GlobalPickAcceptor;
    if (a == nullptr) {
        return;
    }
    DrawText(float(Widgets::MouseX), float(Widgets::MouseY - 16), a->Color, a->Hint.ToCharPtr());
    FlushUText();
}

// Has two ways through. With the simulated button the tool just runs, with lPressed set around it.
// Otherwise changes in the tool's panels are looked for first, and thumbnails are drawn after the
// tool has run.
void ProcessTool(bool WithLeftButton) {
    BasicTool *Tool = BasicTool::ActiveTool();
    if (WithLeftButton) {
        Widgets::lPressed = true;
        ActiveBasicTool::StProcess();
        Tool->Process();
        // Must be cleared again before leaving, or the widgets would go on seeing a held button.
        Widgets::lPressed = false;
        return;
    }
    ActiveBasicTool::StProcess();
    // The hashes are taken before Tool->Process, so a change made by the tool in there is noticed
    // in the next frame.
    const int h1 = Tool->GetToolsetHash(), h2 = Tool->GetToolsListHash(), h3 = Tool->GetToolParamHash();
    if (!s.HashesKnown) {
        s.H1 = h1;
        s.H2 = h2;
        s.H3 = h3;
        s.HashesKnown = true;
    }
    if (h1 != s.H1) {
        AppOpt.Write(true);
        // The new hash is stored before the rebuild. One change therefore leads to one rebuild,
        // and the options are written before the controls are made again.
        s.H1 = h1;
        BasicTool::RecreateToolset();
    }
    if (h2 != s.H2) {
        AppOpt.Write(true);
        s.H2 = h2;
        BasicTool::RecreatePage();
    }
    if (h3 != s.H3) {
        AppOpt.Write(true);
        s.H3 = h3;
        BasicTool::RecreateInterface();
    }
    Tool->Process();
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        if (BasicTool::Tools[i]->IsActive()) {
            BasicTool::Tools[i]->DrawThumbnails();
        }
    }
}

void DrawTools() {
    for (int i = 0; i < BasicTool::ExtraPreRender.Count(); i++) {
        BasicTool::ExtraPreRender[i]();
    }
    if (!BasicTool::IgnoreRender && !DrawToolDone) {
        BasicTool::ActiveTool()->Draw();
    }
    for (int i = 0; i < BasicTool::ExtraPostRender.Count(); i++) {
        BasicTool::ExtraPostRender[i]();
    }
    // Cleared even if nothing was skipped, so the flag holds for a single frame.
    DrawToolDone = false;
    rsRestoreShader();
    rsFlush(true, true, true, true);
}

void DrawPivotCross() {
    const comms::cVec3 &c = WorldCenter;
    // Each arm is 2 units long: with the centre at (1, 0, 0) the first line runs from x = -1 to x
    // = 3.
    constexpr float Half = 2.0f;
    ::rsLine(c - comms::cVec3(Half, 0, 0), c + comms::cVec3(Half, 0, 0), 0xff00ffffu, 0xffff0000u);
    ::rsLine(c - comms::cVec3(0, Half, 0), c + comms::cVec3(0, Half, 0), 0xffffff00u, 0xff0000ffu);
    ::rsLine(c - comms::cVec3(0, 0, Half), c + comms::cVec3(0, 0, Half), 0xffff00ffu, 0xff00ff00u);
    rsFlush(true, true, true, true);
}

// The viewer's projection follows isOrthoCamera. The viewer also switches itself (its numeric
// pad views): a switch the shell did not make becomes the flag, and a projection that already
// matches is left alone, so that the view it shows stays.
void FollowCameraKind() {
    auto *Viewer = dynamic_cast<comms::cFreeViewer *>(comms::cRender::s_Viewer);
    if (Viewer == nullptr) {
        return;
    }
    // The viewer's state is compared with what the last frame left. If the user's view key made it
    // orthographic, the flag follows and no projection is set. If only the flag changed, the
    // viewer is switched instead. When both changed in one frame, the viewer wins.
    const bool ViewerOrtho = Viewer->m_State.IsOrtho;
    // The first frame takes the viewer as the start-up made it.
    if (!s.OrthoKnown || ViewerOrtho != s.Ortho) {
        PenInterface::isOrthoCamera = ViewerOrtho;
    }
    if (PenInterface::isOrthoCamera != ViewerOrtho) {
        if (PenInterface::isOrthoCamera) {
            Viewer->SetOrthoProj(comms::cFreeViewer::OrthoView::None);
        } else {
            Viewer->SetPerspProj();
        }
    }
    s.Ortho = PenInterface::isOrthoCamera;
    s.OrthoKnown = true;
}

} // namespace

// Each entry names a step and the function that stands in for it until another is installed.
// TestObj can therefore call the steps without testing them first.
#define PELM_SHELLSTEPS_ENTRIES(X, T)                                                              \
    X(T, InitClassList, NoStep, Hook)                                                              \
    X(T, CreatePenInterface, BareInterface, Hook)                                                  \
    X(T, TestAutoBackup, NoStep, Hook)                                                             \
    X(T, PenInput, NoToolWork, Hook)                                                               \
    X(T, RenderVisualGuides, NoStep, Hook)                                                         \
    X(T, DrawGrid, NoStep, Hook)                                                                   \
    X(T, AutosaveStep, NoStep, Hook)                                                               \
    X(T, ParseCommandLine, NoStep, Hook)                                                           \
    X(T, OnMousewheel, NoStep, Hook)                                                               \
    X(T, DrawDbgPoints, NoStep, Hook)                                                              \
    X(T, AddToolsetCameraParams, NoStep, Hook)                                                     \
    X(T, PrepareScreenShotFile, NoStep, Hook)
PELM_HOOK_TABLE(ShellSteps, PELM_SHELLSTEPS_ENTRIES)

void TestObj_Restart() {
    s = FrameState{};
    HideInterface = false;
    gmNeedRestore = false;
    TEvents = false;
    DrawToolDone = false;
}

// True already while FirstFrame is still building the interface, because PM is cleared before
// that.
bool TestObj_Started() { return !s.PM; }

// A request for one frame: TestObj clears it when it has renewed the hint under the pointer.
void TestObj_HintFollowsLoad() { s.HintAfterLoad = true; }

// Null before the first frame, and also when the widget layer had no place for it.
SceneWidget *TestObj_SceneWidget() { return s.Scene; }

// The order of the steps carries their results: meshes are refined before they are drawn and
// picked, the pick before the cursor is set, input before the tool works. It returns 0 on each
// path, also when a frame ends early.
int TestObj() {
    if (!s.prevSKnown) {
        s.prevS = AppOptions::SmallInterface;
        s.prevSKnown = true;
    }
    if (!s.PPKnown) {
        s.PP = GeneralPen::DepthOnColorDependence;
        s.PPKnown = true;
    }
    // 1: Ctrl+Alt+Shift+6 leaves no key behind.
    if (Widgets::lastKey == VkSix && _CTRL() && _ALT() && _SHIFT()) {
        Widgets::lastKey = 0;
    }
    // A file command's dialog runs this frame inside the command: an exchange import, an
    // autosave or a dropped file now would work on the half-read scene, so they wait.
    const bool FileCommandRuns = PenInterface::FileCommandBusy;
    if (!FileCommandRuns) {
        cShell_Services::ProcessExternalFiles();
    }
    if (AppOptions::PenPressureLevels <= 0) {
        // A negative number of levels is turned positive, so -1024 becomes 1024. Zero stays zero.
        AppOptions::PenPressureLevels = -AppOptions::PenPressureLevels;
    }
    cShell_Services::TestLayoutStoring();
    SetTitle();
    ProcessWriteText();
    if (s.PM) {
        FirstFrame();
    }
    // 8: no tool work without an interface. A dropped file is still offered to the widgets
    // there are, so that it is not left waiting for an interface that may never come.
    if (PenInterface::Root == nullptr) {
        if (!FileCommandRuns) {
            DispatchDroppedFile();
        }
        return 0;
    }
    const bool cav = GeneralPen::DepthOnColorDependence == 14 || GeneralPen::DepthOnColorDependence == 15;
    // Acts on entering or leaving the pair 14 and 15, not on a change from one to the other.
    // Shifting SessionID by a random amount sets the normals apart from those of the old session.
    if (cav != s.pcav) {
        s.pcav = cav;
        WorldNormalsInQuad::SessionID += comms::cMath::Rand(0, 0x8000);
    }
    cShell_Services::ConnectorProcess();
    if (!KeepInterfaceInStep()) {
        return 0;
    }
    if (Bkgr != nullptr) {
        const Rct vp = IRS->GetViewPort();
        Bkgr->X = vp.x;
        Bkgr->Y = vp.y;
        Bkgr->Width = vp.w;
        Bkgr->Height = vp.h;
    }
    // 13: the paint mesh's frame, then the active tool draws the scene.
    CPMS->UpdateDirtyFaces(false, -1);
    CPMS->RefineMeshes();
    if (GeneralPen::CurrentShapePtr != nullptr) {
        GeneralPen::CurrentShapePtr->Activate();
    }
    if (!BasicTool::IgnoreRender) {
        BasicTool::ActiveTool()->DrawMesh();
    }
    ActiveBasicTool::StDraw();
    CPMS->Pick();
    // A change made while no tool is active is not stored in PP, so the toolset is still rebuilt
    // once a tool becomes active.
    if (GeneralPen::DepthOnColorDependence != s.PP && BasicTool::SomeToolIsActive()) {
        s.PP = GeneralPen::DepthOnColorDependence;
        RebuildToolset();
    }
    SurfaceModificator::M = &PMS;
    SetCursorKind();
    cShell_Services::ProcessParamVariation();
    ApplyTextureFiltering();
    const bool Smoothing = GeneralPen::ShiftConstraintMode <= 0 && _SHIFT();
    // Keeps radius times depth constant: going from radius 10 to 20 turns a depth of 0.5 into
    // 0.25. The test for zero avoids a division by zero.
    if (GeneralPen::LockAbsDepth && GeneralPen::PenRadius != PrevPR && GeneralPen::PenRadius != 0.0f) {
        GeneralPen::DeepDegree *= PrevPR / GeneralPen::PenRadius;
    }
    PrevPR = GeneralPen::PenRadius;
    PrevPD = GeneralPen::DeepDegree;
    SwitchToolByPenOperation();
    const FrameInput Input = ReadInput(Smoothing);
    ModelPointsScope::GlobalSetCurrentLayer(PMS.CurrLayer);
    ChoosePenColour();
    _str HintBefore;
    // Copied now because SetHints overwrites the text in place.
    HintBefore.Assign(Bkgr1 != nullptr ? Bkgr1->Hint.cpchar() : "");
    SetHints(Smoothing);
    FollowViewportHint(HintBefore);
    // Comes after SetHints, so the walk over the widgets under the pointer meets the new hint. The
    // list it fills is not read here.
    if (s.HintAfterLoad) {
        s.HintAfterLoad = false;
        DynArray<BaseWidget *> Under;
        Widgets::CreateWidgetsListUnderPoint(nullptr, Widgets::MouseX, Widgets::MouseY, Under);
    }
    // Type 4 puts the centre at the origin and leaves the mask alone. Types 0 to 3 become the
    // masks 0, 1, 2 and 4, with one bit for each of the last three.
    if (GeneralPen::SymmetryType == 4) {
        GeneralPen::SymmCenter = comms::cVec3(0.0f, 0.0f, 0.0f);
    } else if (GeneralPen::SymmetryType >= 0 && GeneralPen::SymmetryType < 4) {
        static const int Masks[4] = {0, 1, 2, 4};
        GeneralPen::SymmetryMask = Masks[GeneralPen::SymmetryType];
    }
    const bool WithLeftButton = ShellSteps::PenInput(Input);
    SetVisible(PenInterface::ConditionsPreview, BasicTool::ActiveTool()->NeedConditionPreview() &&
                                                    GeneralPen::DepthOnColorDependence > 0 && CPMS->Faces.Count() > 0);
    // A modal box's frames draw the scene behind it but run no tool: the box may have been
    // opened by the tool's own work (an undo step that could not be stored), which must not
    // start again inside it.
    const bool ToolsWork = ModalBoxDepth() == 0;
    if (ToolsWork && !GeneralPen::LMB) {
        // Reached only between strokes, while the pen's button is up, so a running stroke keeps
        // its undo data.
        cTool_Services::ClearDepHash();
        if (GeneralPen::PenPressureType == 4 || GeneralPen::PenPressureType == 5) {
            SurfaceUndo::DropSurfaceUndoWithoutReset();
        } else {
            UndoMaster_Services::KillBackup();
        }
    }
    DrawPickPrompt();
    if (ToolsWork) {
        ProcessTool(WithLeftButton);
        cShell_Services::ProcessMCAutomate();
    }
    // 35: the next stroke takes its first dab's colour afresh.
    if (!_KEY(VkLeft)) {
        fcolor0 = comms::cVec4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    DrawTools();
    if (BasicTool::ActiveTool()->NeedToRenderVisualGuides()) {
        ShellSteps::RenderVisualGuides();
    }
    // Hidden first and shown again only if the grid is really drawn, so switching the grid off
    // needs no step of its own.
    SetVisible(PenInterface::GridNavy, false);
    if (TEvents) {
        DrawPivotCross();
    }
    if (AppOptions::ShowGrid2D && AppOptions::Grid2DSize != 0 && AppOptions::Grid2DSub >= 0) {
        ShellSteps::DrawGrid();
        SetVisible(PenInterface::GridNavy, true);
    }
    // Gives a value that changes with the pointer and repeats at the same place: x = 20, y = 100
    // gives 37720.
    StartRandom = Widgets::MouseY * 377 + Widgets::MouseX;
    if (!FileCommandRuns) {
        ShellSteps::AutosaveStep();
    }
    Process3DMouse();
    cShell_Services::DrawLayersInterface();
    FollowCameraKind();
    BasicTool::ProcessTools();
    ShellSteps::OnMousewheel();
    ShellSteps::DrawDbgPoints();
    ShellSteps::ParseCommandLine();
    if (!FileCommandRuns) {
        DispatchDroppedFile();
    }
    // Puts the initial viewport back in case a step of this frame has changed it.
    IRS->SetViewPort(InitVP);
    return 0;
}

namespace {
// These small functions read the pointers when they are called. The tools thus reach the current
// widgets even after the interface has been rebuilt.
BaseWidget *ShellRoot() { return PenInterface::Root; }
BaseWidget *ShellToolPanel() { return PenInterface::ToolPanel; }
BaseWidget *ShellToolset() { return PenInterface::Toolset; }
bool InterfaceHidden() { return HideInterface; }
void CameraParams() { ShellSteps::AddToolsetCameraParams(); }
void WholeScreenCursor(int Kind) {
    if (PenInterface::WholeScreen != nullptr) {
        PenInterface::WholeScreen->CursorKind = Kind;
    }
}
int InterfaceWhiteTexture() { return PenInterface::WhiteTexture; }
} // namespace

// Connects the tools and the widget code to this shell, and should run before the first TestObj.
// The restarts come first, so the hooks are installed over a clean frame state.
void Shell_InstallHooks() {
    // A program started again in the same process begins with a first frame.
    TestObj_Restart();
    PenInput_Restart();
    cTool_Services::Root = ShellRoot;
    cTool_Services::ToolPanel = ShellToolPanel;
    cTool_Services::Toolset = ShellToolset;
    cTool_Services::AddToolsetCameraParams = CameraParams;
    cTool_Services::SetWholeScreenCursor = WholeScreenCursor;
    cTool_Services::WhiteTexture = InterfaceWhiteTexture;
    cTool_Services::MtlNavyType = [] { return PenInterface::MtlNavyType; };
    cTool_Services::CreateMtlOpacityControl = [] { cInterface_Services::CreateMtlOpacityControl(); };
    IntfHooks::HideInterface = InterfaceHidden;
    // Takes the place of the NoStep default, so TestObj draws the 2D grid from now on.
    ShellSteps::DrawGrid = ::DrawGrid;
    UVView_InstallHooks();
    PenInput_InstallHooks();
    ShellHooks_Install();
}
