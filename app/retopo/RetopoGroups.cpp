// Retopology layers: the layer record's behaviour in the layers panel (visibility with undo,
// solo view, activation, renaming, reordering and merging by drag and drop) and the tool's
// layer commands. Every operation leaves the mesh's CurLayer a valid index of its Layers.
#include "app/render/Rct.h"
#include "app/reflection/WBaseCallback.h"
#include "app/retopo/RetopoLayers.h"
#include "app/retopo/UVUndo.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/InputText.h"
#include "app/ui/KeyState.h"

#include <cstdio>
#include <cstring>

// Keeps the layer number stored in each face in step with the list of layer records. A face names
// its layer by index, so a drop that reorders or merges layers first stamps the records with their
// old indices (SetTempIDs), then changes the list, then translates the faces (ApplyTempIDs). The
// tool's commands change the list and the faces directly and finish by cleaning the mesh and
// clamping CurLayer where needed. Undo is dropped before an edit starts. Merged records wait in
// DroppedLayers for FreeDroppedLayers, and TempList remembers which layers were visible before a
// solo view.
comms::cList<RetopoGroup *> RetopoGroup::TempList;

namespace {

// Records merged away by a drop; the drag that carried them still points at them until its
// end, so they are deleted on the next frame.
DynArray<RetopoGroup *> DroppedLayers;

void LayerUndo() { UV_Undo::Drop(false); }

// The mesh whose Layers hold List: up the parents, else the mesh of uvtool().
ClusteredMesh &MeshOf(BaseClass *From) {
    // The search starts at From itself, so a record or the list can be passed. The link from the
    // list to its mesh is set in ShowRetopoLayersWindow; without it the search ends at the
    // fallback below.
    for (BaseClass *p = From; p != nullptr; p = p->GetParent()) {
        if (auto *m = dynamic_cast<ClusteredMesh *>(p)) {
            return *m;
        }
    }
    return uvtool()->Mesh;
}

int PositionIn(ClassArray<RetopoGroup> &List, const RetopoGroup *g) {
    for (int i = 0; i < List.Count(); i++) {
        if (List[i] == g) {
            return i;
        }
    }
    return -1;
}

// A number within Faces may stand for no face; such an entry yields no corners.
bool FaceExists(ClusteredMesh &M, int f) {
    DynArray<unsigned int> Corners;
    return M.ToDA(unsigned(f), Corners) > 0;
}

// Gathers the numbers first, so the commands can erase or subdivide faces without scanning Faces
// while it changes.
void LayerFaces(ClusteredMesh &M, int Layer, DynArray<unsigned int> &Out) {
    Out.Clear();
    for (int f = 0; f < M.Faces.Count(); f++) {
        if (M.Faces[f].layer == Layer && FaceExists(M, f)) {
            Out.Add(unsigned(f));
        }
    }
}

void FinishLayerEdit(UV_map_Tool &T) {
    T.Mesh.Cleanup(false);
    T.ExpandClusters();
    T.Mesh.CleanupSel();
    // Clamped last, once the layer list and the mesh are final.
    ClampCurLayer(T.Mesh);
}

} // namespace

// With 3 layers a CurLayer of 5 becomes 2. An empty list gives -1 first and then 0, so callers
// that index Layers still need a layer to exist.
void ClampCurLayer(ClusteredMesh &M) {
    const int n = M.Layers.Count();
    if (M.CurLayer >= n) {
        M.CurLayer = n - 1;
    }
    if (M.CurLayer < 0) {
        M.CurLayer = 0;
    }
}

// Must not run while a drag is still in progress, since the drag holds a pointer to the record.
void FreeDroppedLayers() {
    for (int i = 0; i < DroppedLayers.Count(); i++) {
        delete DroppedLayers[i];
    }
    DroppedLayers.Clear();
}

int DroppedLayersPending() { return DroppedLayers.Count(); }

// ---- the record

ClassArray<RetopoGroup> *RetopoGroup::GetArray() { return dynamic_cast<ClassArray<RetopoGroup> *>(GetParent()); }

// Points at the live CurLayer of the tool's mesh, so writing through it changes the active layer.
int *RetopoGroup::GetIndex() { return &uvtool()->Mesh.CurLayer; }

bool RetopoGroup::CheckIfCurItem() {
    ClassArray<RetopoGroup> *L = GetArray();
    const int i = *GetIndex();
    return L != nullptr && i >= 0 && i < L->Count() && (*L)[i] == this;
}

// Records each layer's present index. It has to run before the list is changed, because
// ApplyTempIDs reads TempID as the number the faces still use.
void RetopoGroup::SetTempIDs() {
    if (ClassArray<RetopoGroup> *L = GetArray()) {
        for (int i = 0; i < L->Count(); i++) {
            if ((*L)[i] != nullptr) {
                (*L)[i]->TempID = i;
            }
        }
    }
}

// Translates the faces from the stamped indices to the current ones. If A, B, C (0, 1, 2) became
// C, A, B, the map is 0 to 1, 1 to 2, 2 to 0, and a face of C goes from 2 to 0.
void RetopoGroup::ApplyTempIDs() {
    ClassArray<RetopoGroup> *L = GetArray();
    if (L == nullptr || L->Count() == 0) {
        return;
    }
    int Largest = -1;
    for (int i = 0; i < L->Count(); i++) {
        if ((*L)[i] != nullptr && (*L)[i]->TempID > Largest) {
            Largest = (*L)[i]->TempID;
        }
    }
    if (Largest < 0) {
        return;
    }
    DynArray<int> Map;
    // One entry for each old number up to the largest, all -1 at first; an old number whose record
    // has left the list keeps -1.
    Map.Add(-1, Largest + 1);
    for (int i = 0; i < L->Count(); i++) {
        if ((*L)[i] != nullptr && (*L)[i]->TempID >= 0) {
            Map[(*L)[i]->TempID] = i;
        }
    }
    ClusteredMesh &M = MeshOf(L);
    for (int f = 0; f < M.Faces.Count(); f++) {
        int &Layer = M.Faces[f].layer;
        if (Layer >= 0 && Layer < Map.Count()) {
            Layer = Map[Layer];
            // The layer is gone and nothing took over its faces, so the face is erased. OnSumm
            // avoids this by renumbering the faces beforehand.
            if (Layer == -1) {
                Layer = 0;
                M.EraseFace(unsigned(f));
            }
        } else {
            // A number outside the map is not treated as a removed layer: the face is kept and
            // goes to the first layer.
            Layer = 0;
        }
    }
    M.Cleanup(false);
    uvtool()->ExpandClusters();
    M.CleanupSel();
    ClampCurLayer(M);
}

void RetopoGroup::ActivateGroup() {
    ClusteredMesh &M = MeshOf(this);
    const int i = PositionIn(M.Layers, this);
    if (i >= 0) {
        M.CurLayer = i;
    }
    OnSelectSomeItem();
}

void RetopoGroup::OnSelectSomeItem() { uvtool()->Mesh.MeshChanged = true; }

// Called with true before the change, to save undo, and with false after it, to copy each layer's
// visibility to its faces. Faces with an invalid layer number, or whose record is null, keep their
// flag.
void RetopoGroup::OnChangeVisibility(bool Before) {
    if (Before) {
        LayerUndo();
        return;
    }
    ClusteredMesh &M = uvtool()->Mesh;
    for (int f = 0; f < M.Faces.Count(); f++) {
        const int L = M.Faces[f].layer;
        if (L >= 0 && L < M.Layers.Count() && M.Layers[L] != nullptr) {
            M.Faces[f].visible = M.Layers[L]->Visible ? 1 : 0;
        }
    }
    M.MeshChanged = true;
}

void RetopoGroup::Rename() {
    char Text[256];
    // Longer names are cut to 255 characters to fit the edit buffer; Name itself changes only if
    // the input is accepted.
    std::snprintf(Text, sizeof Text, "%s", Name.cpchar());
    int x = Widgets::MouseX, y = Widgets::MouseY;
    if (BaseWidget *w = BaseWidget::CurrentWidget) {
        x = int(w->ScreenX + w->Width / 2), y = int(w->ScreenY + w->Height / 2);
    }
    if (InputText(x, y, Text, sizeof Text)) {
        Name.Assign(Text);
    }
}

void RetopoGroup::ProcessName() {
    auto *b = dynamic_cast<FrameWidget *>(BaseWidget::CurrentWidget);
    if (b == nullptr) {
        return;
    }
    b->Text.Assign(Name.cpchar());
    // The mask keeps the colour and limits the top byte: from 0xFF it leaves 0xA0 for the current
    // layer and 0x20 for the others. As this runs on draw, a rename or a new active layer shows
    // without further calls.
    b->Color = InterfaceColors::ButtonsColor() & (CheckIfCurItem() ? 0xA0FFFFFFu : 0x20FFFFFFu);
    b->HoverColor = InterfaceColors::HighlightColor() & 0x80FFFFFFu;
    b->TextColor = InterfaceColors::FontColor();
}

void RetopoGroup::OnCreateControl(const char *MemberName, BaseWidget *Control) {
    if (MemberName == nullptr || Control == nullptr) {
        return;
    }
    if (std::strcmp(MemberName, "ActivateGroup") == 0) {
        Control->AddCallback(WM_Draw, new wpcallback<RetopoGroup>(this, &RetopoGroup::ProcessName), false);
        Control->AddCallback(WM_LeftDouble, new wpcallback<RetopoGroup>(this, &RetopoGroup::Rename), false);
    } else if (std::strcmp(MemberName, "Visible") == 0) {
        // ChVis is attached twice, in front with 1 and behind with 0, to act on both sides of the
        // click's own handling.
        Control->AddFirstCallback(WM_LeftDown, new wpcallback<RetopoGroup>(this, &RetopoGroup::ChVis, 1), false);
        Control->AddCallback(WM_LeftDown, new wpcallback<RetopoGroup>(this, &RetopoGroup::ChVis, 0), false);
    }
}

// Handles Alt with the visibility box as a solo switch. With A and B visible and C hidden, Alt on
// A stores A and B and leaves only A shown; the next Alt, on whichever layer, shows A and B again
// and hides C.
bool RetopoGroup::OnChangeMember(BaseClass *, void *, void *, const char *MemberName) {
    if (MemberName == nullptr || std::strcmp(MemberName, "Visible") != 0 || _ALT() == 0) {
        return false;
    }
    ClassArray<RetopoGroup> *L = GetArray();
    if (L == nullptr) {
        return false;
    }
    // Set before the list is read, so the clicked layer is stored as visible and stays shown in
    // the solo view even if it was hidden.
    Visible = true;
    if (TempList.Count() > 0) {
        for (int i = 0; i < L->Count(); i++) {
            RetopoGroup *g = (*L)[i];
            if (g != nullptr) {
                bool Was = false;
                for (int k = 0; k < TempList.Count() && !Was; k++) {
                    Was = TempList[k] == g;
                }
                // A layer added since the solo began is not in TempList, so it ends up hidden.
                g->Visible = Was;
            }
        }
        TempList.Clear();
    } else {
        for (int i = 0; i < L->Count(); i++) {
            RetopoGroup *g = (*L)[i];
            if (g != nullptr && g->Visible) {
                TempList.Add(g);
                g->Visible = g == this;
            }
        }
    }
    uvtool()->Mesh.MeshChanged = true;
    return false;
}

bool RetopoGroup::CanBeDragged(const char *MemberName) {
    return MemberName != nullptr && std::strcmp(MemberName, "ActivateGroup") == 0;
}

bool RetopoGroup::CanAcceptDrag(const char *MemberName) { return CanBeDragged(MemberName); }

namespace {
Rct vtStartRct;
}

bool RetopoGroup::OnStartDrag(const char *) {
    if (BaseWidget *w = BaseWidget::CurrentWidget) {
        // The widget's place is kept in one shared variable, so OnStartDrag and OnEndDrag must
        // come in pairs. Flag 8 is set here and cleared there, leaving the other flags alone.
        vtStartRct = Rct{w->X, w->Y, w->Width, w->Height};
        w->Flags |= 8;
    }
    return false;
}

bool RetopoGroup::OnEndDrag(const char *) {
    if (BaseWidget *w = BaseWidget::CurrentWidget) {
        w->X = vtStartRct.x, w->Y = vtStartRct.y, w->Width = vtStartRct.w, w->Height = vtStartRct.h;
        w->Flags &= ~8u;
    }
    return false;
}

bool RetopoGroup::OnAcceptDrag(BaseClass *Dragged, const char *, const char *, const iRct &Rect) {
    const bool Shift = _SHIFT() != 0, Ctrl = _CTRL() != 0, Alt = _ALT() != 0;
    auto *g = dynamic_cast<RetopoGroup *>(Dragged);
    ClassArray<RetopoGroup> *L = GetArray();
    if (g == nullptr || L == nullptr || g == this) {
        return false;
    }
    int k = PositionIn(*L, this);
    // A plain drop on the lower half goes after this layer: at index 1, with y 100, height 20 and
    // the mouse at 115, k becomes 2. With Shift or Ctrl this layer is itself the merge target, so
    // its index stays.
    if (!Shift && !Ctrl && Rect.y + Rect.h / 2 < Widgets::MouseY) {
        k++;
    }
    // Alt is tested first and wins over Shift and Ctrl.
    if (Alt) {
        OnDuplicate(g, k);
    } else if (Shift || Ctrl) {
        OnSumm(g, k, !Ctrl);
    } else {
        OnInsert(g, k);
    }
    return true;
}

void RetopoGroup::OnDuplicate(RetopoGroup *Dragged, int Position) { OnInsert(Dragged, Position); }

void RetopoGroup::OnInsert(RetopoGroup *Dragged, int Position) {
    LayerUndo();
    SetTempIDs();
    ClassArray<RetopoGroup> *L = GetArray();
    if (L == nullptr || Position == -1) {
        return;
    }
    LayerUndo();
    SetTempIDs();
    const int From = PositionIn(*L, Dragged);
    if (From < 0) {
        return;
    }
    (*L)[From] = nullptr;
    // The old slot was emptied rather than removed, so Position, counted in the unchanged list, is
    // still right. Moving A to 3 in A, B, C, D gives null, B, C, A, D, and then B, C, A, D.
    L->Insert(Position, Dragged);
    // The empty slot is searched for because inserting ahead of it has shifted it by one from
    // From.
    for (int i = 0; i < L->Count(); i++) {
        if ((*L)[i] == nullptr) {
            L->Del(i, 1);
            break;
        }
    }
    ApplyTempIDs();
}

void RetopoGroup::OnSumm(RetopoGroup *Dragged, int Position, bool) {
    LayerUndo();
    SetTempIDs();
    ClassArray<RetopoGroup> *L = GetArray();
    if (L == nullptr || Position == -1) {
        return;
    }
    LayerUndo();
    SetTempIDs();
    const int From = PositionIn(*L, Dragged);
    if (From < 0) {
        return;
    }
    L->Del(From, 1);
    // Ownership passes to DroppedLayers; the record may not be deleted here because the drag still
    // uses it.
    DroppedLayers.Add(Dragged);
    ClusteredMesh &M = MeshOf(L);
    // From and Position are both indices from before the removal, matching the stamps. Dropping A
    // on C in A, B, C gives A's faces 2, and ApplyTempIDs then turns 2 into 1 for both.
    for (int f = 0; f < M.Faces.Count(); f++) {
        if (M.Faces[f].layer == From) {
            M.Faces[f].layer = Position;
        }
    }
    ApplyTempIDs();
}

// ---- the tool's commands

void UV_map_Tool::AddRetopoLayer() {
    LayerUndo();
    auto *g = new RetopoGroup;
    g->Visible = true;
    // Takes the lowest free number: with RetopoGroup1 and RetopoGroup3 present the new layer is
    // RetopoGroup2.
    for (int n = 1; n <= 9999; n++) {
        char Name[32];
        std::snprintf(Name, sizeof Name, "RetopoGroup%d", n);
        bool Taken = false;
        for (int i = 0; i < Mesh.Layers.Count() && !Taken; i++) {
            Taken = Mesh.Layers[i] != nullptr && std::strcmp(Mesh.Layers[i]->Name.cpchar(), Name) == 0;
        }
        if (!Taken) {
            g->Name.Assign(Name);
            break;
        }
    }
    Mesh.CurLayer = Mesh.Layers.Add(g);
    ClampCurLayer(Mesh);
}

void UV_map_Tool::DeleteRetopoLayer() {
    // The last layer cannot be deleted, so faces keep a layer to belong to.
    if (Mesh.Layers.Count() < 2) {
        return;
    }
    LayerUndo();
    ClampCurLayer(Mesh);
    const int Cur = Mesh.CurLayer;
    DynArray<unsigned int> Faces;
    LayerFaces(Mesh, Cur, Faces);
    for (int i = 0; i < Faces.Count(); i++) {
        Mesh.EraseFace(Faces[i]);
    }
    // Faces of later layers move down with their records: deleting layer 1 of three turns 2 into
    // 1.
    for (int f = 0; f < Mesh.Faces.Count(); f++) {
        if (Mesh.Faces[f].layer > Cur) {
            Mesh.Faces[f].layer--;
        }
    }
    Mesh.Layers.DelElement(Cur);
    // The layer before the deleted one becomes active; if the first was deleted, the new first one
    // does.
    if (Mesh.CurLayer > 0) {
        Mesh.CurLayer--;
    }
    FinishLayerEdit(*this);
}

// Erases the faces of the current layer but keeps its record in the list.
void UV_map_Tool::ClearRetopoLayer() {
    LayerUndo();
    DynArray<unsigned int> Faces;
    LayerFaces(Mesh, Mesh.CurLayer, Faces);
    for (int i = 0; i < Faces.Count(); i++) {
        Mesh.EraseFace(Faces[i]);
    }
    FinishLayerEdit(*this);
}

void UV_map_Tool::SubdivRetopoLayer() {
    LayerUndo();
    DynArray<unsigned int> Faces;
    LayerFaces(Mesh, Mesh.CurLayer, Faces);
    for (int i = 0; i < Faces.Count(); i++) {
        Mesh.SubdivFace(Faces[i]);
    }
    // The topology lists and normals are rebuilt after the last face is split, before the cleanup
    // in FinishLayerEdit.
    Mesh.CreateTopoLists();
    Mesh.CalcFacesNormals();
    FinishLayerEdit(*this);
}

void UV_map_Tool::SymmRetopoLayer() {
    LayerUndo();
    Mesh.ApplySymmetry(true);
    ExpandClusters();
}

void UV_map_Tool::SelectRetopoLayer() {
    LayerUndo();
    UV_WorkMode = 13;
    TweakFaces = true;
    TweakVerts = TweakEdges = false;
    // Shift adds the layer to the selection; without it the old face selection is replaced.
    if (_SHIFT() == 0) {
        Mesh.SelFaces.Clear();
    }
    DynArray<unsigned int> Faces;
    LayerFaces(Mesh, Mesh.CurLayer, Faces);
    for (int i = 0; i < Faces.Count(); i++) {
        Mesh.SelFaces.Add(Faces[i]);
    }
}

void UV_map_Tool::SelToRetopoLayer() {
    LayerUndo();
    // Clamped before use, so the faces are not given a number past the end of the list.
    ClampCurLayer(Mesh);
    for (int i = 0; i < Mesh.SelFaces.Count(); i++) {
        if (int(Mesh.SelFaces[i]) < Mesh.Faces.Count()) {
            Mesh.Faces[int(Mesh.SelFaces[i])].layer = Mesh.CurLayer;
        }
    }
    Mesh.MeshChanged = true;
}

void UV_map_Tool::CloseHoles() {
    LayerUndo();
    Mesh.CloseHoles();
    Mesh.CalcFacesNormals();
    ExpandClusters();
    Mesh.MeshChanged = true;
}

// The window is created on the first call and reused afterwards. If creation fails, LayersWindow
// stays null and the next call tries again.
void ShowRetopoLayersWindow(UV_map_Tool &Tool) {
    if (Tool.LayersWindow == nullptr) {
        // Lets MeshOf and GetArray climb from a record through the list to this mesh.
        Tool.Mesh.Layers.SetParent(&Tool.Mesh);
        Tool.LayersWindow = PenInterface::CreateClassEditorWindow(
            &Tool.Mesh.Layers, "RetopoGroups", "RetopoGroups", Rct{300, float(PenInterface::MenuHeight + 16), 300, 300},
            true, 80, 640, 80, 2500, true, false, 0, 0);
        if (Tool.LayersWindow == nullptr) {
            return;
        }
        BaseWidget::AddImportantWidget(&Tool.LayersWindow);
    }
    cShell_Services::AutoShift(Tool.LayersWindow);
}

// The slot numbers are the contract with whoever calls LayerActions, so keep them fixed. Each
// action asks for uvtool() when it runs, not when it is installed.
void InstallRetopoLayerCommands() {
    UV_map_Tool::LayerActions[0] = [] { uvtool()->AddRetopoLayer(); };
    UV_map_Tool::LayerActions[1] = [] { uvtool()->DeleteRetopoLayer(); };
    UV_map_Tool::LayerActions[2] = [] { uvtool()->SubdivRetopoLayer(); };
    UV_map_Tool::LayerActions[3] = [] { uvtool()->SymmRetopoLayer(); };
    UV_map_Tool::LayerActions[4] = [] { uvtool()->SelectRetopoLayer(); };
    UV_map_Tool::LayerActions[5] = [] { uvtool()->SelToRetopoLayer(); };
    UV_map_Tool::LayerActions[6] = [] { uvtool()->ClearRetopoLayer(); };
}
