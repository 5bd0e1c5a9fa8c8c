// The UV tool: its answers to the tool framework, registration, command lists and dispatch,
// the saved chunk and the file store. The per-frame routine and activation are UVToolFrame.cpp.
#include "app/retopo/UV_map_Tool.h"

#include "app/MC/voxel/VoxelServices.h"
#include "app/core/BinStream.h"
#include "app/core/PackedColor.h"
#include "app/paintmesh/FaceDeletion.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/painttools/SculptPool.h"
#include "app/reflection/Enumerator.h"
#include "app/retopo/UVUndo.h"
#include "app/scene/ImportDP.h"
#include "app/scene/PaintMeshUndo.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/TextMenu.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"

#include <cstdio>
#include <cstring>

// Connects one UV tool instance to the tool framework, to its named command lists and to its
// files. A command travels from its position in a list through CommandKey to a key, and
// ActivateExtraKey looks that key up in Actions or KindActions, where null entries do nothing. The
// action tables and hooks are static, so the UV and retopology tools share them, while mesh and
// strokes belong to each instance. Code outside the class reaches the right instance through
// uvtool(). InstallUV_map_Tool registers the tool and fills the hooks of other modules.
UV_map_Tool *UV_map_Tool::LastActive = nullptr;
UV_map_Tool *UV_map_Tool::RetopoInstance = nullptr;
float UV_map_Tool::ViewBias = 3.0f;
bool UV_map_Tool::AutoSnap = true;
int UV_map_Tool::CheckerType = 1;
bool UV_map_Tool::PreserveEdges = true;
int UV_map_Tool::CheckerCustomTexture = -1;
int UV_map_Tool::EdgesWidth = 0;
DynArray<unsigned int> UV_map_Tool::PalColors;

namespace {

constexpr unsigned int TagUVM1 = BinTag("UVM1");

// The conversion works in place on the by-value parameter, so the caller's screen point is left as
// it was.
comms::cVec2 DefaultScr2UV(comms::cVec2 p) {
    cTool_Services::SToUV(p);
    return p;
}

// Adapters with the signature the action table needs. Each acts on the tool it is handed, so the
// retopology tool runs them on its own instance.
void RunApplyUV(UV_map_Tool &T) { T.Mesh.ApplyUVSet(true, false, false); }
void RunStore(UV_map_Tool &T) { T.STORE_DATA(); }
void RunRestore(UV_map_Tool &T) { T.RESTORE_DATA(); }
// The undo record is written before the selection goes; in the other order it would hold the
// already emptied selection.
void RunClearSel(UV_map_Tool &T) {
    UV_Undo::Drop(false);
    T.Mesh.ClearSel();
}

// Do-nothing defaults give the hooks something callable: ShowUvWindowCmd, for one, calls its hook
// without testing for null.
void NoUvWindow(UV_map_Tool &) {}
bool NoUvCorrespondence(UV_map_Tool &, unsigned int, VertCorrespondence &) { return false; }
void NoTempSel(ClusteredMesh &, bool) {}
void NoTempSelCollapse(ClusteredMesh &, comms::cVec2, float, float) {}
void NoTempSelSmooth(ClusteredMesh &, float) {}

} // namespace

// One row per replaceable hook: its member name, its default function and its category. A new hook
// needs a row here as well as its declaration in the class.
#define PELM_UV_MAP_TOOL_ENTRIES(X, T)                                                             \
    X(T, Scr2UV, DefaultScr2UV, Seam)                                                              \
    X(T, ShowUvWindow, NoUvWindow, Hook)                                                           \
    X(T, GetUvCorrespondence, NoUvCorrespondence, Hook)                                            \
    X(T, CreateTempSel, NoTempSel, Hook)                                                           \
    X(T, CollapseTempSelVerts, NoTempSelCollapse, Hook)                                            \
    X(T, SmoothTempSelVerts, NoTempSelSmooth, Hook)
PELM_HOOK_TABLE(UV_map_Tool, PELM_UV_MAP_TOOL_ENTRIES)

void (*UV_map_Tool::Actions[18])(UV_map_Tool &) = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    RunApplyUV, RunStore, RunRestore, RunClearSel, nullptr, nullptr, nullptr, nullptr, nullptr};
// Rows are keys 18 to 27, columns follow UvKind. Key 20 for faces is therefore KindActions[2][2].
// Everything starts null, and ActivateExtraKey tests each entry before calling it.
void (*UV_map_Tool::KindActions[10][UV_map_Tool::KindCount])(UV_map_Tool &) = {};

// The palette is static, so the first tool built fills it to 256 colours and a second one finds it
// long enough and adds nothing.
UV_map_Tool::UV_map_Tool() {
    Mesh.DrawWire = true;
    Mesh.RetopoMode = false;
    CheckPalColors(256);
}

// Members go in reverse declaration order: Delim, the outline worker (waited for), the
// reference name, the mesh, the strokes, NewPoly.
UV_map_Tool::~UV_map_Tool() { ClearMRS(); }

// Random hues, fairly saturated, of middle value; the palette only grows.
void UV_map_Tool::CheckPalColors(int N) {
    while (PalColors.Count() < N) {
        comms::cVec3 HSV(rnv(360.0f), 0.7f + rnv(0.3f), 160.0f + rnv(40.0f)), RGB(0, 0, 0);
        HSVtoRGB(HSV, RGB);
        comms::cVec4 c(RGB.x, RGB.y, RGB.z, 0.0f);
        // The vector carries a zero alpha, so the top byte is set here to make the packed colour
        // opaque.
        PalColors.Add(V4D2DW(c) | 0xFF000000u);
    }
}

void UV_map_Tool::RegisterMembers() {
    if (recordmembers::Registered(this)) {
        return;
    }
    Enumerator *Modes = ENUM.Get("UVWORKMODE");
    // Enumerators are looked up by name and outlive this call, so entries go in only while the
    // list is empty; otherwise they would be added twice.
    if (Modes != nullptr && Modes->GetAmount() == 0) {
        Modes->Add("MARK_CLUSTERS", 0);
        Modes->Add("MARK_EDGES", 1);
        Modes->Add("MARK_LOOPS", 2);
    }
    using recordmembers::Command;
    using recordmembers::Member;
    // The mode flags are set again before each registration, so no entry relies on the state the
    // previous one left behind. The work mode and the four leading commands set only StaticMode;
    // everything after them sets NoSaveMode too.
    BaseClass::StaticMode = true;
    Member<_index>(this, UV_WorkMode, "UV_WorkMode", Modes);
    const struct {
        void (UV_map_Tool::*Method)();
        const char *Name;
    } Leading[] = {{&UV_map_Tool::ClearClustersCmd, "ClearClusters"},
                   {&UV_map_Tool::ClearEdgesCmd, "ClearEdges"},
                   {&UV_map_Tool::AutoEdgesCmd, "AutoEdges"},
                   {&UV_map_Tool::ApplyUVCmd, "ApplyUV"}};
    for (const auto &c : Leading) {
        BaseClass::StaticMode = true;
        Command(this, c.Method, c.Name);
    }
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    Member<Delimiter>(this, GDLM, "OverSelected", nullptr, 2);
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    Member<Delimiter>(this, Delim, "D");
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    Member<Delimiter>(this, Delim, "2");
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    Command(this, &UV_map_Tool::STORE_UV, "STORE_UV");
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    Command(this, &UV_map_Tool::RESTORE_UV, "RESTORE_UV");
    BaseClass::NoSaveMode = true;
    BaseClass::StaticMode = true;
    Member<_index>(this, BasicTool::CURR_STORE_IDX, "", ENUM.Get("UV"));
}

// The reflected commands go through the same keys as the list entries, so replacing an entry in
// Actions changes both ways of starting the command.
void UV_map_Tool::ClearClustersCmd() { ActivateExtraKey(0); }
void UV_map_Tool::ClearEdgesCmd() { ActivateExtraKey(1); }
void UV_map_Tool::AutoEdgesCmd() { ActivateExtraKey(2); }
void UV_map_Tool::ApplyUVCmd() { ActivateExtraKey(9); }

unsigned int UV_map_Tool::GetClassMask() { return Mesh.SelFaces.Count() > 0 ? 2u : 1u; }

const char *UV_map_Tool::GetWorkHint() {
    static const char *const Hints[] = {
        "MARK_CLUSTERS_HINT", "MARK_EDGES_HINT", "MARK_LOOPS_HINT", "TopToolAddPolygones_HINT",
        "TopToolAddQuads_HINT", "TopToolDeletePolygones_HINT", "TopToolTweakVerts_HINT",
        "TopToolTweakWithBrush_HINT", "TopToolSplitEdges_HINT", "TopToolDeleteEdges_HINT",
        "TopToolCollapseEdges_HINT", "TopToolSlideEdges_HINT", "TopToolDrawStrokes_HINT",
        "TopToolSelectAndOperate_HINT", "TopToolAddPoints_HINT", "TopToolAddCaps_HINT"};
    // The table has sixteen entries for modes 0 to 15; any other value falls back to the general
    // hint instead of reading past it.
    return UV_WorkMode >= 0 && UV_WorkMode < 16 ? Hints[UV_WorkMode] : "UVMAP_TOOL_WORK_HINT";
}

IconInfo UV_map_Tool::GetIconInfo() {
    IconInfo Info;
    Info.Index = 60;
    return Info;
}

void UV_map_Tool::CreateInterface(BaseWidget *) { PenInterface::CalcLeftToolsetWidth(); }

void UV_map_Tool::ShowUvWindowCmd() { ShowUvWindow(*this); }

int UV_map_Tool::GetToolsetHash() {
    return UV_WorkMode + GeneralPen::SymmetryMask + int(uvTweak) + 16 * int(uvBrush);
}

// Each flag has its own bit, so every combination gives a different number: edges with tweak is 2
// + 32 = 34.
int UV_map_Tool::GetToolsListHash() {
    return int(uvFaces) + 2 * int(uvEdges) + 4 * int(uvVerts) + 8 * int(uvBrush) + 16 * int(uvBody) +
           32 * int(uvTweak);
}

void UV_map_Tool::GetAutostoreData(_str &Name, _str &Extension) {
    Name.Assign("UV");
    Extension.Assign("uv");
}

int UV_map_Tool::GetSaveMagic() { return int(TagUVM1); }

// Only this instance's mesh goes into the chunk; the strokes are written by StoreData alone.
void UV_map_Tool::SaveData(BinStream &Out) { Mesh.StoreInfo(Out); }

// Reads straight into the live mesh, without the trial pass RestoreData makes. On failure the
// islands are not rebuilt; on success they are, and a mesh in retopology mode is cleaned up
// afterwards.
void UV_map_Tool::LoadData(BinStream &In) {
    if (!Mesh.RestoreInfo(In)) {
        return;
    }
    ExpandClusters();
    if (Mesh.RetopoMode) {
        Mesh.Cleanup(false);
    }
}

// Writes the mesh and strokes of uvtool(), which need not be this instance. The mesh comes first
// and the strokes second, the order RestoreData reads them in.
void UV_map_Tool::StoreData(const char *Path) {
    UV_map_Tool *T = uvtool();
    MemoryBinStream Out;
    T->Mesh.StoreInfo(Out);
    T->Lines.Store(Out);
    if (Path == nullptr || !Out.WriteToFile(Path)) {
        comms::CoreLog("UV tool: the mesh could not be stored in \"%s\"", Path != nullptr ? Path : "");
    }
}

// Restores into uvtool(), not necessarily this instance, in three stages: read the file into
// memory, try it on scratch objects, then read it again into the live ones.
bool UV_map_Tool::RestoreData(const char *Path) {
    MemoryBinStream In;
    if (Path == nullptr || !In.ReadFromFile(Path)) {
        comms::CoreLog("UV tool: \"%s\" cannot be read", Path != nullptr ? Path : "");
        return false;
    }
    // A trial read into scratch copies, so a damaged file changes nothing.
    {
        ClusteredMesh Trial;
        DrawnLines TrialLines;
        if (!Trial.RestoreInfo(In) || !TrialLines.Restore(In)) {
            comms::CoreLog("UV tool: \"%s\" holds no sound mesh and strokes; nothing was restored", Path);
            return false;
        }
    }
    // The trial has already read through In, so the same bytes go into a fresh stream for the
    // second pass.
    MemoryBinStream Again;
    Again.Write(In.GetData(), In.Size());
    UV_map_Tool *T = uvtool();
    // Written after the trial has passed and before the live mesh changes, so a rejected file
    // leaves no undo record and an accepted one can be undone.
    UV_Undo::Drop(false);
    if (!T->Mesh.RestoreInfo(Again) || !T->Lines.Restore(Again)) {
        return false;
    }
    T->ExpandClusters();
    return true;
}

// Mode 7 always lets the right button change the radius. Elsewhere it is refused over a hovered
// vertex, unless selection is additive, and while vertices or edges are selected. Selected faces
// do not matter.
bool UV_map_Tool::AllowRadisRMBControl() {
    if (UV_WorkMode == 7) {
        return true;
    }
    if (BasicTool::Pick.Picked && Mesh.Hover.Vertex >= 0 && !AllowAdditiveSelection()) {
        return false;
    }
    if (Mesh.SelVerts.Count() > 0) {
        return false;
    }
    return Mesh.SelEdges.Count() == 0;
}

Enumerator *UV_map_Tool::GetSubModesEnum() {
    Enumerator *E = ENUM.Get("UVMODESBASIC");
    if (E != nullptr && E->GetAmount() == 0) {
        // The leading asterisk marks a header; it gets ~0u so that it cannot be confused with
        // modes 0 to 2.
        E->Add("*Modes", ~0u);
        E->Add("MARK_CLUSTERS", 0);
        E->Add("MARK_EDGES", 1);
        E->Add("MARK_LOOPS", 2);
    }
    return E;
}

int UV_map_Tool::ActivateEnumModeN(int Mode) {
    if (Mode <= 2) {
        UV_WorkMode = Mode;
    }
    return Mode;
}

void UV_map_Tool::CreateToolSpecificWindows(TextMenu *Menu, const char *Name) {
    if (Menu == nullptr || Name == nullptr || std::strcmp(Name, "Popups") != 0) {
        return;
    }
    TextWidget *Line = Menu->AddLine("UV_PREV", "", nullptr);
    if (Line != nullptr) {
        Line->AddCallback(WM_LeftUp, new wpcallback<UV_map_Tool>(this, &UV_map_Tool::ShowUvWindowCmd), false);
    }
}

bool UV_map_Tool::AllowSelEdges() { return UV_WorkMode >= 1 && UV_WorkMode <= 3; }

bool UV_map_Tool::AllowSelEdgeLoops() { return UV_WorkMode == 2 || (UV_WorkMode == 1 && _SHIFT() != 0); }

// Mode 13 also needs a transform in progress and vertex or edge tweaking; with only TweakFaces set
// the answer is false.
bool UV_map_Tool::AllowVertsDragInGeneral() {
    if (UV_WorkMode == 6 || UV_WorkMode == 7) {
        return true;
    }
    if (UV_WorkMode == 13 && TransformSelection != 0) {
        return TweakVerts ? true : TweakEdges;
    }
    return false;
}

bool UV_map_Tool::AllowVertsDrag() { return _KEY(2) != 0 || AllowVertsDragInGeneral(); }

bool UV_map_Tool::AllowEdgesSlide() {
    if (UV_WorkMode == 11 || SlideByRMB) {
        return true;
    }
    return UV_WorkMode == 13 && TransformSelection != 0 && TweakEdges;
}

bool UV_map_Tool::AllowSmooth() { return UV_WorkMode == 7 && _SHIFT() != 0; }

// Numbers the islands anew from their seed faces and lets the numbers spread over the mesh. An
// empty mesh is left untouched, including its MeshChanged flag.
void UV_map_Tool::ExpandClusters() {
    if (Mesh.Faces.Count() == 0) {
        return;
    }
    // Has to come before the loop, since clearing afterwards would wipe the seeds just written.
    Mesh.ClearClusters();
    for (int k = 0; k < Mesh.Islands.Count(); k++) {
        // Island numbers on faces are one more than the list index, so Islands[0] is number 1.
        Mesh.Islands[k].island = k + 1;
        const int Seed = Mesh.Islands[k].seedFace;
        // A seed outside the face list is passed over; its island keeps its number but marks no
        // face.
        if (Seed >= 0 && Seed < Mesh.Faces.Count()) {
            Mesh.Faces[Seed].island = k + 1;
        }
    }
    // Grows the numbered seeds across neighbouring faces, with the seams as borders.
    Mesh.ExpandClusters(&Mesh.Seams);
    Mesh.MeshChanged = true;
}

bool UV_map_Tool::NeedRadiusControl() {
    switch (UV_WorkMode) {
    case 4: case 5: case 8: case 9: case 10: case 11: case 12: case 14: case 15:
        return false;
    default:
        return true;
    }
}

// Drops pending split, slide, extrude and transform requests; the work mode and the element kind
// flags stay.
void UV_map_Tool::ClearModes() {
    SplitRequested = false;
    SlideByRMB = false;
    ExtrudeRequested = 0;
    TransformSelection = 0;
}

bool UV_map_Tool::CheckIfInViewer() {
    if (UVPreviewWindow == nullptr) {
        return false;
    }
    // The walk starts at the window itself and goes up to the root, because a hidden ancestor
    // hides the window even when its own flag says visible.
    for (BaseWidget *w = UVPreviewWindow; w != nullptr; w = w->GetParentWidget()) {
        if (!w->IsVisible()) {
            return false;
        }
    }
    const BaseWidget &W = *UVPreviewWindow;
    const float x = float(Widgets::MouseX), y = float(Widgets::MouseY);
    // Both borders count: with ScreenX 100 and Width 200, x = 300 is still inside and 301 is not.
    return x >= W.ScreenX && y >= W.ScreenY && x <= W.ScreenX + W.Width && y <= W.ScreenY + W.Height;
}

// ---- command lists

Enumerator *UV_map_Tool::GetExtraCommandsEnumTemp(bool uvTool) {
    // When several kinds are set, the first of islands, faces, edges, vertices picks the list.
    // Each kind has its own enumerator, such as "UVMODES2" for edges, so changing kind needs no
    // refilling.
    const char *Digit = uvBody ? "4" : uvFaces ? "1" : uvEdges ? "2" : uvVerts ? "3" : "0";
    char Name[16];
    std::snprintf(Name, sizeof Name, "%s%s", uvTool ? "UVMODES" : "RTPUV", Digit);
    Enumerator *E = ENUM.Get(Name);
    if (E == nullptr || E->GetAmount() > 0) {
        return E;
    }
    static const char *const Common[] = {"*Commands", "ClearClusters", "ClearEdges", "AutoEdges", "Unwrap",
                                         "PackUV", "PackUnf", "AutoSc", "UpdateIsl", "RestoreUV", "ApplyUV",
                                         "STORE_UV", "RESTORE_UV", "*Selected", "ClearSel", "uvInvSel"};
    static const char *const Verts[] = {"RotateCW", "RotateCCW", "FlipU", "FlipV", "uvRelax", nullptr};
    static const char *const Edges[] = {"RotateCW", "RotateCCW", "FlipU", "FlipV", "uvToLine",
                                        "uvEquidist", "uvHorizontal", "uvVertical", "uvLoop", "uvRing",
                                        "uvSeams", "uvClrSeams", nullptr};
    static const char *const Faces[] = {"RotateCW", "RotateCCW", "FlipU", "FlipV", "Strict",
                                        "uvHide", "uvInvHide", "uvUnhide", "uvUnhideAll", nullptr};
    static const char *const Islands[] = {"RotateCW", "RotateCCW", "FlipU", "FlipV", "Strict",
                                          "toABF", "toLSCM", "toPlanar", "uvHide", "uvInvHide",
                                          "uvUnhide", "uvUnhideAll", "CopyUV", "PasteUV", nullptr};
    // Numbers run on from the common items into the kind's items. In the UV list they are the
    // action keys themselves: the common commands take 0 to 13, RotateCW gets 14, and the island
    // list ends with PasteUV at 27. Moving or inserting an item shifts every later number against
    // the action tables.
    int Value = 0;
    for (const char *Item : Common) {
        const bool UvOnly = !std::strcmp(Item, "ClearClusters") || !std::strcmp(Item, "RestoreUV") ||
                            !std::strcmp(Item, "ApplyUV");
        // Skipped items use up no number, which closes the gaps in the retopology list; CommandKey
        // opens them again.
        if (!uvTool && UvOnly) {
            continue;
        }
        // Headers carry no command number.
        E->Add(Item, Item[0] == '*' ? ~0u : unsigned(Value++));
    }
    const char *const *More = Digit[0] == '3' ? Verts : Digit[0] == '2' ? Edges : Digit[0] == '1' ? Faces
                              : Digit[0] == '4' ? Islands : nullptr;
    for (int i = 0; More != nullptr && More[i] != nullptr; i++) {
        E->Add(More[i], unsigned(Value++));
    }
    return E;
}

int UV_map_Tool::CommandKey(int N, bool uvTool) {
    if (uvTool) {
        return N;
    }
    // The retopology list lacks keys 0, 8 and 9. Its ClearEdges is number 0 and maps to key 1,
    // UpdateIsl is 6 and maps to 7, and STORE_UV is 7 and maps to 10.
    return N <= 6 ? N + 1 : N + 3;
}

void UV_map_Tool::ActivateExtraCommandTemp(int N, bool uvTool) { ActivateExtraKey(CommandKey(N, uvTool)); }

// Keys 0 to 17 run one action whatever the element kind. Keys 18 to 27 depend on the kinds set and
// may run several actions, with 18 treated separately. Other keys are ignored.
void UV_map_Tool::ActivateExtraKey(int k) {
    if (k >= 0 && k < 18) {
        if (Actions[k] != nullptr) {
            Actions[k](*this);
        }
        return;
    }
    if (k < 18 || k > 27) {
        return;
    }
    void (*const *Row)(UV_map_Tool &) = KindActions[k - 18];
    if (k == 18) {
        // One smoothing for faces, islands or vertices, then the edges' straightening.
        if ((uvFaces || uvBody || uvVerts) && Row[KindFaces] != nullptr) {
            Row[KindFaces](*this);
        }
        if (uvEdges && Row[KindEdges] != nullptr) {
            Row[KindEdges](*this);
        }
        return;
    }
    // The initialisers must stay in the order of UvKind, because the loop uses the same index for
    // this array and for the row.
    const bool Set[KindCount] = {uvEdges, uvBody, uvFaces, uvVerts};
    for (int kind = 0; kind < KindCount; kind++) {
        if (Set[kind] && Row[kind] != nullptr) {
            Row[kind](*this);
        }
    }
}

// ---- the process's tools

UV_map_Tool &UVMapTool() {
    // Built on the first call rather than at program start, and the same object from then on.
    static UV_map_Tool Tool;
    return Tool;
}

// The cast also succeeds for the retopology tool, which derives from this class, and gives null
// for any other active tool. A match is remembered in LastActive, so the answer stays the same
// after the user switches to an unrelated tool.
UV_map_Tool *uvtool() {
    if (UV_map_Tool *Active = dynamic_cast<UV_map_Tool *>(BasicTool::ActiveTool())) {
        UV_map_Tool::LastActive = Active;
        return Active;
    }
    if (UV_map_Tool::LastActive != nullptr) {
        return UV_map_Tool::LastActive;
    }
    return UV_map_Tool::RetopoInstance != nullptr ? UV_map_Tool::RetopoInstance : &UVMapTool();
}

// Both functions address the UV tool directly instead of uvtool(), so the retopology tool's mesh
// is not cleared even while that tool is active.
void ClearUVMesh() { UVMapTool().Mesh.Clear(); }
void ClearUVPreview() { UVMapTool().Mesh.Clear(); }

// Registers the instance first, then lets InstallUVCommands fill the action entries, then hands
// functions to the modules that call back into this one.
void InstallUV_map_Tool() {
    BasicTool::InstallTool(&UVMapTool(), "uv_mapper_tool");
    InstallUVCommands();
    cFaceDeletion_Services::ClearUVMesh = ClearUVMesh;
    ImportDP_Services::ClearUVPreview = ClearUVPreview;
    // Faces shown or hidden again by an undo step: the UV tool's mesh is built anew.
    cPaintMeshUndo_Services::UVDisplayChanged = [] { uvtool()->Mesh.MeshChanged = true; };
    cVoxel_Services::DrawRetopoOverlay = DrawRetopoOverlay;
}
