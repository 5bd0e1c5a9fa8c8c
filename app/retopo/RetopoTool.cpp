// The retopology tool: its answers to the tool framework, the work modes and their quick-panel
// positions, the command lists and their dispatch, the statistics line, the saved chunk and
// registration. The toolset is RetopoToolset.cpp, the menus and the class panel RetopoMenu.cpp.
#include "app/retopo/RetopoTool.h"

#include "app/core/BinStream.h"
#include "app/core/PackedColor.h"
#include "app/MC/voxel/Cloth.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/SculptPool.h"
#include "app/reflection/Enumerator.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UVUndo.h"
#include "app/shell/MenuServices.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

#include <cstdio>
#include <cstring>
#include <string>

// Gives the retopology room its tool, one global object that reuses the UV tool's mesh, strokes
// and editing. Nearly every answer is computed from UV_WorkMode together with the Tweak flags:
// which command list is offered, what can be selected, where drawing is allowed. The quick panel
// deals in positions and command numbers, which the tables below turn into work modes and member
// calls, so their order has to agree with the enumerations filled from them. Installation at
// start-up hooks the object into the tool framework, the cloth exchange and the File menu. Saving
// and loading pass the mesh first and the strokes second.
const int RetopoTool::tpidx[14] = {3, 13, 4, 14, 12, 7, 5, 9, 10, 8, 6, 11, 1, 2};
RetopoTool m_RetopoTool;

namespace {

constexpr unsigned int TagRTP1 = BinTag("RTP1");
// Work mode by quick-panel position. The order must match the non-heading entries in
// GetSubModesEnum: position 4 is TopToolAddCaps there and mode 15 here. Apart from that entry it
// runs in the same order as tpidx, which leaves mode 15 out of the stepping cycle.
constexpr int PositionModes[15] = {3, 13, 4, 14, 15, 12, 7, 5, 9, 10, 8, 6, 11, 1, 2};

// One quick-panel list: its enumeration, its command keys numbered from 0, and the member
// each runs.
struct CommandList {
    const char *Name;
    int Count;
    const char *Keys[11];
    // Run[i] belongs to Keys[i]. Lists shorter than 11 leave the remaining entries null, so an
    // index has to be checked against Count before the call.
    void (RetopoTool::*Run[11])();
};

using R = RetopoTool;
const CommandList Strokes = {"RETOPOCMD_STROKES",
                             3,
                             {"ClearLines", "SmoothLines", "DelStroke"},
                             {&R::ClearLines, &R::SmoothLines, &R::DelStroke}};
const CommandList Edges = {"RETOPOCMD_EDGE",
                           11,
                           {"sfTransform", "seSpin", "seSpinBack", "seExtrude", "seSplit", "seCollapse", "seDelete",
                            "seEdgeLoop", "seEdgeRing", "seSelSharp", "seBevel"},
                           {&R::sfTransform, &R::seSpin, &R::seSpinBack, &R::seExtrude, &R::seSplit, &R::seCollapse,
                            &R::seDelete, &R::seEdgeLoop, &R::seEdgeRing, &R::seSelSharp, &R::seBevel}};
const CommandList Faces = {"RETOPOCMD_FACE",
                           7,
                           {"sfTransform", "sfDelete", "sfClone", "sfSubdiv", "sfHide", "sfInvHidden", "sfUnhide"},
                           {&R::sfTransform, &R::sfDelete, &R::sfClone, &R::sfSubdiv, &R::sfHide, &R::sfInvHidden,
                            &R::sfUnhide}};
const CommandList General = {"RETOPOCMD",
                             8,
                             {"sfTransform", "ImportRM", "ExportRM", "SnapRT", "ApplyTS", "ClearTM", "ApplyTSm",
                              "ApplyTSym"},
                             {&R::sfTransform, &R::ImportRawMesh, &R::ExportRawMesh, &R::Snap, &R::ApplyTopoSubdiv,
                              &R::ClearTopoMesh, &R::ApplyTopoSmooth, &R::ApplyTopoSymm}};

// The list of the tool's state; null in the UV modes, which use the UV tool's lists.
const CommandList *ListOf(const RetopoTool &T) {
    // The order of the tests decides the list: in mode 13 edges win over faces when both flags are
    // set, and mode 13 with neither flag, as when only vertices are tweaked, falls through to the
    // general list.
    if (T.UV_WorkMode == 12) {
        return &Strokes;
    }
    if (T.UV_WorkMode == 13 && T.TweakEdges) {
        return &Edges;
    }
    if (T.UV_WorkMode == 13 && T.TweakFaces) {
        return &Faces;
    }
    if (T.UV_WorkMode >= 0 && T.UV_WorkMode <= 2) {
        return nullptr;
    }
    return &General;
}

// Fills the enumeration on first use only; the zero-amount test keeps later calls from adding the
// entries again. The heading takes ~0u so that the commands keep the values 0 to Count - 1, the
// same indices that Run uses.
Enumerator *Filled(const CommandList &L) {
    Enumerator *E = ENUM.Get(L.Name);
    if (E != nullptr && E->GetAmount() == 0) {
        E->Add("*Commands", ~0u);
        for (int i = 0; i < L.Count; i++) {
            E->Add(L.Keys[i], unsigned(i));
        }
    }
    return E;
}

// The corner count of face f: its loop without the repeated first corner; -1 for an empty slot.
int Corners(ClusteredMesh &M, unsigned int f) {
    // The walk visits the first corner again at the end, so a quad yields 5 values and the answer
    // 4. An empty slot yields none, and -1 keeps it apart from a real face.
    int Values = 0;
    meshwalk::ForEach(M.FaceVerts, f, [&Values](unsigned int) { Values++; });
    return Values == 0 ? -1 : Values - 1;
}

// Tally for the statistics line. A face of n corners adds n - 2 to TriTotal, the triangles it
// splits into: a triangle and a pentagon give Faces 2, Triangles 1, NGons 1 and TriTotal 1 + 3 =
// 4. Empty slots, passed as -1, are not counted.
struct FaceCounts {
    int Faces = 0, Triangles = 0, Quads = 0, NGons = 0, TriTotal = 0;
    void Add(int n) {
        if (n < 0) {
            return;
        }
        Faces++;
        if (n >= 3) {
            TriTotal += n - 2;
        }
        Triangles += n == 3;
        Quads += n == 4;
        NGons += n >= 5;
    }
};

} // namespace

RetopoTool::RetopoTool() {
    Activated = false;
    DrawSceneUnderMesh = true;
    Mesh.RetopoMode = true;
    UV_WorkMode = 3;
    TweakVerts = true;
    TweakFaces = TweakEdges = TweakEdgeLoops = TweakEdgeRings = false;
    SoftSplines = true;
}

void RetopoTool::RegisterMembers() {
    // The flag is shared by the whole process, so repeated calls from the framework hand out the
    // owner only once.
    static bool Done = false;
    if (Done) {
        return;
    }
    Done = true;
    SetParentOfMemberObjects();
}

// Value first, then saturation, then hue, as the palette has always been drawn.
void RetopoTool::Activate() {
    // Only an empty mesh is cleared and given colours; returning to the tool with faces present
    // leaves the model and its island colours alone.
    if (Mesh.Faces.Count() == 0) {
        Mesh.Clear();
        for (int i = 0; i < 256; i++) {
            const float V = 160.0f + rnv(40.0f);
            const float S = 0.7f + rnv(0.3f);
            const float H = rnv(360.0f);
            comms::cVec3 HSV(H, S, V), RGB(0, 0, 0);
            HSVtoRGB(HSV, RGB);
            comms::cVec4 c(RGB.x, RGB.y, RGB.z, 0.0f);
            // The colour is packed with a fourth component of 0, so the top byte is forced to full
            // here.
            PalColors.Add(V4D2DW(c) | 0xFF000000u);
        }
    }
    // Built on every activation, because DeActivate drops the grid each time.
    PMS.CreateOcScan();
    Mesh.MeshChanged = true;
    Activated = true;
    LastActive = this;
}

void RetopoTool::DeActivate() {
    if (UVPreviewWindow != nullptr) {
        UVPreviewWindow->Destroy();
        // Cleared so that a second deactivation does not destroy the same window again.
        UVPreviewWindow = nullptr;
    }
    PMS.ClearOcScan();
    Activated = false;
}

IconInfo RetopoTool::GetIconInfo() {
    IconInfo Info;
    Info.Index = 23;
    return Info;
}

int RetopoTool::GetToolsetHash() { return UV_WorkMode + GeneralPen::SymmetryMask + int(uvBrush); }

int RetopoTool::GetToolsListHash() {
    return UV_WorkMode + 4 * int(TweakEdges) + 8 * int(TweakFaces) + 16 * int(TweakVerts) + (UV_WorkMode == 12 ? 32 : 0) +
           256 * (int(uvFaces) + 2 * int(uvEdges) + 4 * int(uvVerts) + 8 * int(uvBrush) + 16 * int(uvBody) +
                  32 * int(uvTweak));
}

// The Hide menu's operations live with the commands (RetopoCommands.cpp).

bool RetopoTool::AllowRectSelection() { return (UV_WorkMode >= 0 && UV_WorkMode <= 2) || UV_WorkMode == 13; }

void RetopoTool::GetAutostoreData(_str &Name, _str &Extension) {
    Name.Assign("Retopo");
    Extension.Assign("mesh");
}

int RetopoTool::GetSaveMagic() { return int(TagRTP1); }

void RetopoTool::SaveData(BinStream &Out) {
    // LoadData reads in this same order; changing one without the other breaks saved files.
    Mesh.StoreInfo(Out);
    Lines.Store(Out);
}

void RetopoTool::LoadData(BinStream &In) {
    if (!Mesh.RestoreInfo(In)) {
        comms::CoreLog("Retopology tool: the saved mesh could not be read; the mesh and strokes stay as they were");
        // The strokes follow the mesh in the stream, so without a readable mesh there is no known
        // place to start reading them.
        return;
    }
    if (!Lines.Restore(In)) {
        // Failing strokes do not end the load: the mesh has already been taken over and still
        // needs the steps below.
        comms::CoreLog("Retopology tool: the saved strokes could not be read");
    }
    // Only what is no polygon goes: the editing cleanup would dissolve the user's corners (a
    // pole of coincident vertices, a straight run) and so change the saved model.
    if (Mesh.RetopoMode && Mesh.DropBrokenFaces() > 0) {
        comms::CoreLog("Retopology tool: faces of the saved mesh that are no polygon were dropped");
    }
    // Runs after broken faces are dropped, so the islands are built from the faces that remain.
    ExpandClusters();
}

// ---- modes

int RetopoTool::ModeAtPosition(int P) { return P >= 0 && P < 15 ? PositionModes[P] : -1; }

const char *RetopoTool::ModeKey(int Mode) {
    static const char *const Keys[16] = {"MARK_CLUSTERS",         "MARK_EDGES",          "MARK_LOOPS",
                                         "TopToolAddPolygones",   "TopToolAddQuads",     "TopToolDeletePolygones",
                                         "TopToolTweakVerts",     "TopToolTweakWithBrush", "TopToolSplitEdges",
                                         "TopToolDeleteEdges",    "TopToolCollapseEdges", "TopToolSlideEdges",
                                         "TopToolDrawStrokes",    "TopToolSelectAndOperate", "TopToolAddPoints",
                                         ""};
    // Mode 15 has an empty key, so callers get the same "" for it as for a mode out of range.
    return Mode >= 0 && Mode < 16 ? Keys[Mode] : "";
}

Enumerator *RetopoTool::GetSubModesEnum() {
    Enumerator *E = ENUM.Get("RETOPOMODES");
    if (E != nullptr && E->GetAmount() == 0) {
        static const char *const Items[] = {
            "*Create",          "TopToolAddPolygones",   "TopToolSelectAndOperate", "TopToolAddQuads",
            "TopToolAddPoints", "TopToolAddCaps",        "TopToolDrawStrokes",      "TopToolTweakWithBrush",
            "*Tweak",           "TopToolDeletePolygones", "TopToolDeleteEdges",     "TopToolCollapseEdges",
            "TopToolSplitEdges", "TopToolTweakVerts",    "TopToolSlideEdges",       "*UV",
            "TopToolMarkSeams", "TopToolMarkEdgeLoops"};
        unsigned int Value = 0;
        for (const char *Item : Items) {
            // Value advances only on real modes, so headings do not shift the numbering:
            // TopToolDeletePolygones is the tenth item but gets 7, and PositionModes[7] is its
            // mode, 5.
            E->Add(Item, Item[0] == '*' ? ~0u : Value++);
        }
    }
    return E;
}

void RetopoTool::ActivateEnumMode(int Position) {
    if (Position >= 0 && Position <= 14) {
        UV_WorkMode = PositionModes[Position];
    }
}

int RetopoTool::GetActiveEnumMode() {
    for (int p = 0; p < 15; p++) {
        if (PositionModes[p] == UV_WorkMode) {
            return p;
        }
    }
    // Mode 0 has no position, so the panel is given position 0, which is mode 3's.
    return 0;
}

int RetopoTool::NextMode(int Step) {
    for (int k = 0; k < 14; k++) {
        if (tpidx[k] == UV_WorkMode) {
            // The offset keeps the sum positive for steps down to -28.
            UV_WorkMode = tpidx[(k + Step + 28) % 14];
            // UV_WorkMode has just changed, so going on could match the new mode further along and
            // step again. A step of -1 from mode 3 gives (0 - 1 + 28) % 14 = 13, which wraps to
            // mode 2.
            break;
        }
    }
    return 1;
}

// ---- command lists

Enumerator *RetopoTool::GetExtraCommandsEnum() {
    // The list is chosen afresh from the current state, here and in ActivateExtraCommand. A number
    // taken from one list therefore means something else once the mode or the Tweak flags have
    // changed.
    const CommandList *L = ListOf(*this);
    return L != nullptr ? Filled(*L) : GetExtraCommandsEnumTemp(false);
}

void RetopoTool::ActivateExtraCommand(int N) {
    const CommandList *L = ListOf(*this);
    if (L == nullptr) {
        ActivateExtraCommandTemp(N, false);
    } else if (N >= 0 && N < L->Count) {
        (this->*L->Run[N])();
    }
}

// ---- selection answers

bool RetopoTool::AllowSelEdges() {
    switch (UV_WorkMode) {
    case 1: case 2: case 3: case 4: case 8: case 9: case 10: case 11:
        return true;
    case 6: case 13:
        return TweakEdges || TweakEdgeLoops || TweakEdgeRings;
    default:
        return false;
    }
}

bool RetopoTool::AllowSelVerts() {
    if (UV_WorkMode == 3 || UV_WorkMode == 12 || UV_WorkMode == 14) {
        return true;
    }
    return (UV_WorkMode == 6 || UV_WorkMode == 13) && TweakVerts;
}

bool RetopoTool::AllowSelFaces() {
    if (UV_WorkMode == 3) {
        // While a polygon is being drawn, faces can be picked only once it has at least two
        // points.
        return NewPoly.Count() > 1;
    }
    if (UV_WorkMode == 5) {
        return true;
    }
    return (UV_WorkMode == 6 || UV_WorkMode == 13) && TweakFaces;
}

bool RetopoTool::AllowSelEdgeRings() {
    switch (UV_WorkMode) {
    case 8:
        return true;
    case 6: case 9:
        return TweakEdgeRings;
    case 10:
        return TweakEdgeLoops || _CTRL() != 0;
    default:
        return false;
    }
}

bool RetopoTool::AllowSelEdgeLoops() {
    switch (UV_WorkMode) {
    case 2:
        return true;
    case 1:
        // Shift widens seam marking from single edges to whole loops; mode 2 does so without a
        // key.
        return _SHIFT() != 0;
    case 6:
        return TweakEdgeLoops;
    case 9: case 11:
        return TweakEdgeLoops || _CTRL() != 0;
    default:
        return false;
    }
}

// The gizmo's hover test is not run in mode 12, where the answer is already true.
bool RetopoTool::CanDrawInFreeSpace() { return UV_WorkMode == 12 || OverMRSHandler(); }

// ---- statistics

void RetopoTool::CollectInfo(char *Text) {
    if (Text == nullptr) {
        return;
    }
    // Looked up on the first call that passes a buffer and kept for the rest of the run.
    static const std::string Labels[6] = {TextManager::GetText("Verts"),     TextManager::GetText("UV-verts"),
                                          TextManager::GetText("Faces"),     TextManager::GetText("Triangles"),
                                          TextManager::GetText("Quads"),     TextManager::GetText("NGons")};
    FaceCounts c;
    // A face selection replaces the whole mesh as the subject of the face counts. Selected faces
    // are counted without a visibility test, while the other branch skips hidden ones.
    const bool Selected = Mesh.SelFaces.Count() > 0;
    if (Selected) {
        for (int i = 0; i < Mesh.SelFaces.Count(); i++) {
            c.Add(Corners(Mesh, Mesh.SelFaces[i]));
        }
    } else {
        for (int f = 0; f < Mesh.Faces.Count(); f++) {
            if (Mesh.Faces[f].visible) {
                c.Add(Corners(Mesh, unsigned(f)));
            }
        }
    }
    // Both formats must take the same arguments in the same order, since one call serves them;
    // they differ only in the colour marks.
    const char *Format = Selected
                             ? "{CY}%s: %d [%d %s, %d %s, %d %s]{C} %s: %d  %s: %d [{CG}%d{C}] {CY}%s: %d{C}"
                             : "%s: %d [%d %s, %d %s, %d %s] %s: %d  %s: %d [{CG}%d{C}] %s: %d";
    char Line[1024];
    // Output beyond 1023 bytes is cut off. The vertex figures describe the whole mesh even with a
    // selection, and free vertex slots are subtracted because Verts still counts them.
    std::snprintf(Line, sizeof Line, Format, Labels[2].c_str(), c.Faces, c.Triangles, Labels[3].c_str(), c.Quads,
                  Labels[4].c_str(), c.NGons, Labels[5].c_str(), Labels[0].c_str(),
                  Mesh.Verts.Count() - Mesh.FreeVerts.Count(), Labels[1].c_str(), Mesh.UVVerts.Count(),
                  Mesh.EstimatedUVVerts, Labels[3].c_str(), c.TriTotal);
    // Text must already be a terminated string with room for up to 1024 more bytes, terminator
    // included; its size is not known here.
    std::memcpy(Text + std::strlen(Text), Line, std::strlen(Line) + 1);
}

// ---- registration

namespace {

// The cloth exchanges meshes in the paint mesh's own units: scale 1 and no offset for the call.
class UnitScene {
public:
    // The initialiser list saves the scene's values before the body overwrites them. The
    // destructor puts them back on every way out of the scope, so the object must live as long as
    // the exchange call does.
    UnitScene() : Scale(PMS.ModelScale), Offset(PMS.ExportOffset) {
        PMS.ModelScale = 1.0f;
        PMS.ExportOffset = comms::cVec3(0.0f, 0.0f, 0.0f);
    }
    ~UnitScene() {
        PMS.ModelScale = Scale;
        PMS.ExportOffset = Offset;
    }
    // A copy would write the saved values back a second time, at the end of its own life.
    UnitScene(const UnitScene &) = delete;
    UnitScene &operator=(const UnitScene &) = delete;

private:
    float Scale;
    comms::cVec3 Offset;
};

// Returns a newly allocated container that nothing here keeps or frees, so it passes to the
// caller. A mesh without vertices gives null, and the scene's units are then left untouched.
comms::cMeshConatainer *RetopoToCloth() {
    if (m_RetopoTool.Mesh.Verts.Count() == 0) {
        return nullptr;
    }
    const UnitScene Unit;
    auto *Out = new comms::cMeshConatainer;
    m_RetopoTool.Mesh.ToMesh(Out, m_RetopoTool.RetopoExtrusion, nullptr);
    return Out;
}

// Appends the cloth's mesh to the retopology mesh; null is ignored before an undo record is made.
// The container is not deleted here.
void ClothToRetopo(comms::cMeshConatainer *Mesh) {
    if (Mesh == nullptr) {
        return;
    }
    const UnitScene Unit;
    // The record is of the retopology mesh even while another UV-capable tool was last used.
    UV_map_Tool *Last = UV_map_Tool::LastActive;
    UV_map_Tool::LastActive = &m_RetopoTool;
    // Taken before the faces are added, so that undo returns to the mesh without them.
    UV_Undo::Drop(false);
    UV_map_Tool::LastActive = Last;
    m_RetopoTool.Mesh.AddMeshIntoScene(Mesh, nullptr, false);
}

} // namespace

// Connects the global tool to the rest of the program. The handlers refer to m_RetopoTool directly
// and capture nothing, so they stay usable for as long as that object lives.
void InstallRetopoTool() {
    cVoxelCloth_Services::RetopoToMesh = RetopoToCloth;
    cVoxelCloth_Services::DropToRetopo = ClothToRetopo;
    BasicTool::InstallTool(&m_RetopoTool, "RetopoTool");
    UV_map_Tool::RetopoInstance = &m_RetopoTool;
    // The File menu counts a retopology mesh or a placed reference mesh as scene content.
    cMenu_Services::HasRetopoData = [] {
        return m_RetopoTool.Mesh.Faces.Count() > 0 || m_RetopoTool.RefOpen();
    };
    auto &C = cMenu_Services::Commands;
    // The two arguments are ignored, and the answer is true even when the user cancels the file
    // box.
    C[int(MenuCommand::ImportRawMesh)] = [](intptr_t, intptr_t) {
        m_RetopoTool.ImportRawMesh();
        return true;
    };
    C[int(MenuCommand::ExportRawMesh)] = [](intptr_t, intptr_t) {
        m_RetopoTool.ExportRawMesh();
        return true;
    };
}
