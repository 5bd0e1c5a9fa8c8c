// The UV tool's commands on its mesh: islands and seams, unwrap and pack, inverting, turning,
// flipping, relaxing, hiding, straightening and spacing the selection, loops and rings, seams
// from UV edges, the paint mesh's and the retopology mesh's UV sets and moving faces between
// them, with the action table that runs them by command key.
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/MemberTypes.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/RetopoServices.h"
#include "app/retopo/UVUndo.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/scene/PaintMeshUndo.h"
#include "app/tools/BasicTool.h"
#include "app/ui/AskAboutUVset.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/InputText.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using comms::cVec2;
using meshwalk::EdgeKey;

// Runs the UV commands on one mesh, reached through a table whose slots each call a method taking
// no further input than the current selection, set and mode flags. The usual path is to write an
// undo record, change Mesh, then raise MeshChanged or rebuild the islands, so a record has to come
// before its edit. Commands on UV sets work on the lists in PMS or on the mesh's own list, and
// finish by recreating the toolset. The face list declared here is shared state: copying fills it
// and pasting reads it.
DynArray<unsigned int> SelectedUVFaces;

// ---- the new-UV-set record

void UV_set_params::RegisterMembers() {
    using namespace recordmembers;
    // A record whose members are already registered is left as it is, so calling this again does
    // not add them twice.
    if (Registered(this)) {
        return;
    }
    Enumerator *Sizes = ENUM.Get("UVTEXTURE_SIZE_ENUM");
    Member<_str>(this, UV_SetName, "UV_SetName");
    // Both sizes are held as positions in the enumerator, not as texels: position i means 64 << i,
    // the order in which FillSizes adds the names.
    Member<_index>(this, TEXTURE_SIZE_X, "TEXTURE_SIZE_X", Sizes);
    Member<_index>(this, TEXTURE_SIZE_Y, "TEXTURE_SIZE_Y", Sizes);
}

// Gives the first index whose size is at least Texels, stopping at 7. 1000 passes 64, 128, 256 and
// 512 and stops at 4 (1024); 20000 ends at 7 (8192) although that is smaller; zero or a negative
// count gives 0.
int UV_set_params::SizeIndex(int Texels) {
    int i = 0;
    while (i < 7 && (64 << i) < Texels) {
        i++;
    }
    return i;
}

namespace {

void Redraw(UV_map_Tool &T) { T.Mesh.MeshChanged = true; }

// Clears the list before filling it, so repeated calls do not pile up entries. The order is part
// of the contract: SizeIndex and the shifts in add_new_uvset both take entry i to be 64 << i, so a
// change here must be made there too.
void FillSizes() {
    Enumerator *E = ENUM.Get("UVTEXTURE_SIZE_ENUM");
    if (E == nullptr) {
        return;
    }
    E->Clear();
    static const char *const Names[] = {"64", "128", "256", "512", "1024", "2048", "4096", "8192"};
    for (unsigned i = 0; i < 8; i++) {
        E->Add(Names[i], i);
    }
}

// The centre of the widget being worked with, where the text entry opens.
void WidgetCentre(int &x, int &y) {
    // With no current widget both coordinates are 0, so callers get a usable position in every
    // case.
    const BaseWidget *W = BaseWidget::CurrentWidget;
    x = W != nullptr ? W->ScreenX + W->Width / 2 : 0;
    y = W != nullptr ? W->ScreenY + W->Height / 2 : 0;
}

} // namespace

// ---- islands, seams, unwrap and pack

void UV_map_Tool::ClearClusters() {
    // The record is written before the outlines and islands are dropped, while there is still
    // something to keep. ExpandClusters comes last and so starts from an empty island list and a
    // seed count of 0.
    UV_Undo::Drop(false);
    Mesh.DeleteOutlines();
    Mesh.Islands.Free();
    Mesh.IslandSeeds = 0;
    ExpandClusters();
}

void UV_map_Tool::ClearEdges() {
    UV_Undo::Drop(false);
    Mesh.ClearHardEdgessOnCurUVset();
    ExpandClusters();
}

void UV_map_Tool::AutoEdges() {
    UV_Undo::Drop(false);
    Mesh.AutoEdges(false);
}

// Unwrap is Unwrap2 with an undo record in front. Unwrap2 writes none itself, so a caller that
// wants the step undoable has to write it first.
void UV_map_Tool::Unwrap() {
    UV_Undo::Drop(false);
    Unwrap2();
}

void UV_map_Tool::Unwrap2() {
    Mesh.Unwrap(1);
    // The preview window may not exist. When it does, its visible bit is added and its other flags
    // are kept.
    if (UVPreviewWindow != nullptr) {
        UVPreviewWindow->Flags |= WidgetVisible;
    }
    Redraw(*this);
}

// Pack and Pack2 differ only in the flag handed to Mesh.Pack; the record before and the redraw
// after are the same.
void UV_map_Tool::Pack() {
    UV_Undo::Drop(false);
    Mesh.Pack(false);
    Redraw(*this);
}

void UV_map_Tool::Pack2() {
    UV_Undo::Drop(false);
    Mesh.Pack(true);
    Redraw(*this);
}

void UV_map_Tool::AutoScale() { Mesh.AutoScale(); }

// The selection is cleared before the islands are rebuilt, and ExpandClusters runs on both sides
// of the unwrap. uvSeamsSet ends with the same four calls in the same order, so keep the two in
// step.
void UV_map_Tool::UpdClusters() {
    UV_Undo::Drop(false);
    Mesh.ClearSel();
    ExpandClusters();
    Mesh.Unwrap(0);
    ExpandClusters();
}

void UV_map_Tool::RestoreUV() {
    // The mesh is emptied first and then built again from PMS, so whatever existed only in Mesh is
    // gone afterwards.
    Mesh.Clear();
    Mesh.CreateFromPMS(&PMS, true);
}

// ---- the selection

void UV_map_Tool::uvInvSel() {
    UV_Undo::Drop(false);
    ClusteredMesh &M = Mesh;
    // Each of the three kinds is inverted on its own when it has a selection or its mode is on, so
    // one call may invert several. The mode test matters for an empty selection: in vertex mode,
    // nothing selected turns into every vertex of the current set.
    if (M.SelUVVerts.Count() > 0 || uvVerts) {
        UnlimitedBitset Was;
        for (int i = 0; i < M.SelUVVerts.Count(); i++) {
            // The old selection goes into a bitset because the list is cleared and refilled in
            // place. With vertices 0 to 4 in the current set and 1 and 3 selected, the result is
            // 0, 2 and 4. Selected vertices of other sets are dropped, not inverted.
            Was.set(int(M.SelUVVerts[i]), true);
        }
        M.SelUVVerts.Clear();
        for (int k = 0; k < M.UVVerts.Count(); k++) {
            if (M.UVVerts[k].uvSet == M.CurUVSet && !Was.get(k)) {
                M.SelUVVerts.Add(unsigned(k));
            }
        }
    }
    if (M.SelFaces.Count() > 0 || uvFaces || uvBody) {
        UnlimitedBitset Was;
        for (int i = 0; i < M.SelFaces.Count(); i++) {
            Was.set(int(M.SelFaces[i]), true);
        }
        M.SelFaces.Clear();
        for (int f = 0; f < M.Faces.Count(); f++) {
            if (M.Faces[f].uvSet == M.CurUVSet && !Was.get(f)) {
                M.SelFaces.Add(unsigned(f));
            }
        }
    }
    if (M.SelUVEdges.Count() > 0 || uvEdges) {
        // Seen holds both the edges that were selected and those already added below. An edge
        // between two faces is met once from each, and the second meeting finds it here, so it is
        // listed once.
        uni_hash<int, DWORDS2, 3517, 512> Seen;
        Seen.hash_size = M.SelUVEdges.Count() + M.UVVerts.Count() + 10;
        for (int i = 0; i < M.SelUVEdges.Count(); i++) {
            Seen.add_once(M.SelUVEdges[i], 0);
        }
        M.SelUVEdges.Clear();
        DynArray<unsigned int> L;
        for (int f = 0; f < M.Faces.Count(); f++) {
            if (M.Faces[f].uvSet != M.CurUVSet) {
                continue;
            }
            M.UVLoopOf(unsigned(f), L);
            // The loop repeats its first corner at the end, so starting at 1 covers the closing
            // side as well: a triangle gives four entries and three sides.
            for (int k = 1; k < L.Count(); k++) {
                const DWORDS2 e = EdgeKey(L[k - 1], L[k]);
                if (Seen.get(e) == nullptr) {
                    Seen.add(e, 1);
                    M.SelUVEdges.Add(e);
                }
            }
        }
    }
    Redraw(*this);
}

namespace {

// Shared by the quarter turns and flips: no shift, scale 1 on both axes, and the angle in radians.
// Face mode and island mode both count as faces for the transform.
void Turn(UV_map_Tool &T, float Angle, bool FlipU, bool FlipV) {
    UV_Undo::Drop(false);
    T.Mesh.TransformSel(cVec2(0, 0), Angle, 1, 1, FlipU, FlipV, T.uvFaces || T.uvBody, T.uvEdges, T.uvVerts, true);
    Redraw(T);
}

} // namespace

// 1.5707964 is a quarter turn in radians; clockwise passes it as positive and counterclockwise as
// negative.
void UV_map_Tool::RotateCW() { Turn(*this, 1.5707964f, false, false); }
void UV_map_Tool::RotateCCW() { Turn(*this, -1.5707964f, false, false); }
void UV_map_Tool::FlipX() { Turn(*this, 0, true, false); }
void UV_map_Tool::FlipY() { Turn(*this, 0, false, true); }

void UV_map_Tool::Smooth(int n) {
    UV_Undo::Drop(false);
    // Relaxing works on the temporary selection, so the real one is copied there first. The three
    // calls go from strong to weak: n = 200 gives (2, 100), (1, 101) and (0.5, 5). Because of the
    // + 1 and the fixed 5, a small n still leaves the later calls something to do.
    Mesh.UvSelToTemp();
    uvTempHash H;
    H.Create(&Mesh);
    H.RelaxTempSelected(2, n / 2);
    H.RelaxTempSelected(1, n / 2 + 1);
    H.RelaxTempSelected(0.5f, 5);
    // The temporary selection and its weights are emptied together, so neither is left behind for
    // the next user of them.
    Mesh.TempSel.Clear();
    Mesh.TempSelWeights.Clear();
    Redraw(*this);
}

// This and the next two commands share one path and differ only in the method number given to
// UnwrapSelected: 0, 1 or 2.
void UV_map_Tool::ToAbf() {
    UV_Undo::Drop(false);
    Mesh.UnwrapSelected(0);
    Redraw(*this);
}

void UV_map_Tool::ToLSCM() {
    UV_Undo::Drop(false);
    Mesh.UnwrapSelected(1);
    Redraw(*this);
}

void UV_map_Tool::ToPlanar() {
    UV_Undo::Drop(false);
    Mesh.UnwrapSelected(2);
    Redraw(*this);
}

// ---- hiding

namespace {

// The paint faces of the selected faces (same index) to Shown, the render meshes rebuilt.
void ShowPaintFaces(ClusteredMesh &M, bool Shown) {
    for (int i = 0; i < M.SelFaces.Count(); i++) {
        const int f = int(M.SelFaces[i]);
        if (f < PMS.Faces.Count()) {
            PMS.Faces[f].Visible = Shown;
        }
    }
    PMS.CreateMeshes();
}

// To is 0 to hide, 1 to show, and negative to flip each face's own state; Selected limits it to
// the selection, otherwise the whole mesh is covered. Flipping is asked for only on the whole
// mesh, where each face is met once; a face listed twice in a selection would flip back.
void ShowOwnFaces(ClusteredMesh &M, bool Selected, int To) {
    UV_Undo::Drop(false);
    auto Set = [&](int f) {
        M.Faces[f].visible = uint8_t(To < 0 ? M.Faces[f].visible == 0 : To);
    };
    if (Selected) {
        for (int i = 0; i < M.SelFaces.Count(); i++) {
            if (int(M.SelFaces[i]) < M.Faces.Count()) {
                Set(int(M.SelFaces[i]));
            }
        }
    } else {
        for (int f = 0; f < M.Faces.Count(); f++) {
            Set(f);
        }
    }
}

} // namespace

void UV_map_Tool::uvHide() {
    // The two modes keep visibility in different places: the mesh's own faces here, the paint
    // faces in PMS below. Each therefore needs its own undo record, and ShowOwnFaces already
    // writes the one for this branch.
    if (Mesh.RetopoMode) {
        ShowOwnFaces(Mesh, true, 0);
        Redraw(*this);
        return;
    }
    PolyHideUndo::Drop();
    ShowPaintFaces(Mesh, false);
}

void UV_map_Tool::uvInvHide() {
    if (Mesh.RetopoMode) {
        ShowOwnFaces(Mesh, false, -1);
    } else {
        RetopoServices::InvertHidden();
    }
    Redraw(*this);
}

void UV_map_Tool::uvUnHide() {
    if (Mesh.RetopoMode) {
        ShowOwnFaces(Mesh, false, 1);
    } else {
        ShowPaintFaces(Mesh, true);
    }
    Redraw(*this);
}

void UV_map_Tool::uvUnHideAll() {
    if (Mesh.RetopoMode) {
        ShowOwnFaces(Mesh, true, 1);
    } else {
        PMS.RefineObjectsVisibility();
    }
    Redraw(*this);
}

// ---- chains of UV edges

void UV_map_Tool::ToLine(bool h, bool w) {
    // Each chain is projected onto a line through its first vertex, which stays put. The line aims
    // at the last vertex; h makes it horizontal and w vertical. For (0,0), (1,3), (4,2), h gives
    // (0,0), (1,0), (4,0). With both flags set no direction is left and nothing moves.
    UV_Undo::Drop(false);
    DynArray<bool> Used;
    DynArray<unsigned int> Chain;
    // Used carries what earlier calls have consumed, so it has to start empty and outlive the
    // loop; each pass then gets a further chain until none is left.
    while (ExtractStripFromEdges(Used, Chain)) {
        if (Chain.Count() < 2) {
            continue;
        }
        // F and L are copies. The loop below writes into the same array, the last vertex included,
        // and must keep measuring from the original ends.
        const uv_vertexx F = Mesh.UVVerts[int(Chain[0])], L = Mesh.UVVerts[int(Chain[Chain.Count() - 1])];
        double Du = double(L.u) - F.u, Dv = double(L.v) - F.v;
        Dv = h ? 0.0 : Dv;
        Du = w ? 0.0 : Du;
        const double n = std::sqrt(Du * Du + Dv * Dv);
        // Catches chains whose ends coincide, such as a closed one, where dividing by n would
        // fail. Written as a negation, it also turns away a NaN length.
        if (!(n > 0)) {
            continue;
        }
        Du /= n, Dv /= n;
        for (int i = 1; i < Chain.Count(); i++) {
            uv_vertexx &P = Mesh.UVVerts[int(Chain[i])];
            // t is the signed distance from F along the unit direction, so vertices keep their
            // spacing along the line and lose only their offset from it.
            const double t = (double(P.u) - F.u) * Du + (double(P.v) - F.v) * Dv;
            P.u = float(F.u + Du * t);
            P.v = float(F.v + Dv * t);
        }
    }
    Redraw(*this);
}

void UV_map_Tool::EquDst() {
    UV_Undo::Drop(false);
    DynArray<bool> Used;
    DynArray<unsigned int> Chain;
    while (ExtractStripFromEdges(Used, Chain)) {
        const int n = Chain.Count();
        if (n < 2) {
            continue;
        }
        const uv_vertexx F = Mesh.UVVerts[int(Chain[0])], L = Mesh.UVVerts[int(Chain[n - 1])];
        const double du = double(L.u) - F.u, dv = double(L.v) - F.v;
        const double e = std::sqrt(du * du + dv * dv);
        if (!(e > 0)) {
            continue;
        }
        for (int k = 1; k < n; k++) {
            // Vertex k goes k / (n - 1) of the way along the straight line between the ends. Five
            // vertices over a length of 8 land at 0, 2, 4, 6 and 8. The ends keep their places,
            // but a bent chain comes out straight.
            const double s = k * e / (n - 1);
            Mesh.UVVerts[int(Chain[k])].u = float(F.u + du / e * s);
            Mesh.UVVerts[int(Chain[k])].v = float(F.v + dv / e * s);
        }
    }
    Redraw(*this);
}

void UV_map_Tool::uvEdgeLoop() {
    UV_Undo::Drop(false);
    // The hash is built from the mesh on each call and thrown away after it, so no index outlives
    // a change to the mesh. Create has to run before the selection step.
    uvTempHash H;
    H.Create(&Mesh);
    H.SelectEdgeLoop();
}

void UV_map_Tool::uvEdgeRing() {
    UV_Undo::Drop(false);
    uvTempHash H;
    H.Create(&Mesh);
    H.SelectEdgeRing();
}

void UV_map_Tool::uvSeamsSet(bool Add) {
    UV_Undo::Drop(false);
    for (int i = 0; i < Mesh.SelUVEdges.Count(); i++) {
        const DWORDS2 e = Mesh.SelUVEdges[i];
        // Edges that name UV vertices past the end of the array are skipped before they are used
        // as indices.
        if (int(e.V1) >= Mesh.UVVerts.Count() || int(e.V2) >= Mesh.UVVerts.Count()) {
            continue;
        }
        // Seams are keyed by mesh vertices, not UV vertices. Once an edge is cut it has a UV edge
        // on each side, say 10-11 and 40-41, both over mesh vertices 3 and 7; selecting either one
        // reaches the same seam.
        const DWORDS2 p = EdgeKey(Mesh.UVVerts[int(e.V1)].vertex, Mesh.UVVerts[int(e.V2)].vertex);
        if (Add) {
            Mesh.Seams.add_once(p, 1);
        } else {
            // One key can hold several entries, so the first is deleted again and again until none
            // is left; a single delete could leave the seam standing.
            while (Mesh.Seams.del(p, 0)) {
            }
        }
    }
    // Only now may the selection go, since the loop above reads it. The islands are then rebuilt
    // around the changed seams.
    Mesh.ClearSel();
    ExpandClusters();
    Mesh.Unwrap(0);
    ExpandClusters();
}

void UV_map_Tool::uvSeams() { uvSeamsSet(true); }
void UV_map_Tool::uvNoSeams() { uvSeamsSet(false); }

// ---- the paint mesh's UV sets

void UV_map_Tool::add_new_uvset() {
    // The size list must be filled before the dialog opens, because the record's two size fields
    // are positions in it.
    FillSizes();
    UV_set_params P;
    const int n = PMS.RenderTargets.Count();
    if (n > 0 && PMS.RenderTargets[n - 1] != nullptr) {
        // The new set starts from the size of the last render target; without one, the record
        // keeps its own defaults.
        P.TEXTURE_SIZE_X = UV_set_params::SizeIndex(PMS.RenderTargets[n - 1]->rtSizeX);
        P.TEXTURE_SIZE_Y = UV_set_params::SizeIndex(PMS.RenderTargets[n - 1]->rtSizeY);
    }
    // Any answer but 1 leaves here, before anything is allocated or added to PMS.
    if (UvSetHooks::ShowModalMessageBox(TextManager::GetText("NEW_UVSET_HINT"), " ", StdButtons::OkCancel(), 0, &P,
                                        nullptr, nullptr, 0) != 1) {
        return;
    }
    // The mask keeps each shift within 0 to 7, so the sizes stay between 64 and 8192; index 4
    // gives 1024.
    const int X = 64 << (P.TEXTURE_SIZE_X & 7), Y = 64 << (P.TEXTURE_SIZE_Y & 7);
    const char *Name = P.UV_SetName.cpchar();
    // A render target, a UV set and a material are created under one name and handed to the lists
    // in PMS. rename_curr_uvset later relies on that shared name to tell that they belong
    // together.
    MRenderTarget *R = new MRenderTarget;
    R->Name.Assign(Name);
    R->rtSizeX = X, R->rtSizeY = Y;
    PMS.RenderTargets.Add(R);
    RTUVSet *S = new RTUVSet;
    S->Name.Assign(Name);
    S->uvTexSizeX = X, S->uvTexSizeY = Y;
    OneMaterial *Mtl = new OneMaterial;
    Mtl->Name.Assign(Name);
    PMS.Materials.Add(Mtl);
    OneMtlInUVSet *In = new OneMtlInUVSet;
    // The index is the last position in the material list, so the material has to be added before
    // this line.
    In->MtlIndex = PMS.Materials.Count() - 1;
    S->MtlsList.Add(In);
    PMS.UVSets.Add(S);
    // Runs once all the lists are complete; the toolset is recreated last, when the new set can be
    // shown.
    PMS.CreateMultiRenderTargets(0);
    BasicTool::RecreateToolset();
}

void UV_map_Tool::rename_curr_uvset() {
    const int k = Mesh.CurUVSet;
    if (k < 0 || k >= PMS.RenderTargets.Count() || PMS.RenderTargets[k] == nullptr) {
        return;
    }
    MRenderTarget &R = *PMS.RenderTargets[k];
    char Buf[512];
    std::snprintf(Buf, sizeof Buf, "%s", R.Name.cpchar());
    // The old name is copied because R.Name is overwritten before the comparisons that need it.
    DString Old(R.Name.cpchar());
    int x = 0, y = 0;
    WidgetCentre(x, y);
    if (!InputText(x, y, Buf, sizeof Buf)) {
        return;
    }
    R.Name.Assign(Buf);
    // The UV set and its first material follow the new name only while they still carry the old
    // one; one that was named separately keeps its name.
    if (k < PMS.UVSets.Count() && PMS.UVSets[k] != nullptr && std::strcmp(PMS.UVSets[k]->Name.cpchar(), Old.cpchar()) == 0) {
        RTUVSet &S = *PMS.UVSets[k];
        S.Name.Assign(Buf);
        if (S.MtlsList.Count() > 0 && S.MtlsList[0] != nullptr) {
            const int m = S.MtlsList[0]->MtlIndex;
            if (m >= 0 && m < PMS.Materials.Count() && PMS.Materials[m] != nullptr &&
                std::strcmp(PMS.Materials[m]->Name.cpchar(), Old.cpchar()) == 0) {
                PMS.Materials[m]->Name.Assign(Buf);
            }
        }
    }
    BasicTool::RecreateToolset();
}

void UV_map_Tool::delete_unused_uvsets() {
    for (int f = 0; f < Mesh.Faces.Count(); f++) {
        const int p = PMS.GetInvParent(f);
        // A face whose set differs from its paint face's set has a move that PMS does not have
        // yet. The rebuild from PMS below would lose it, so the command stops with a message at
        // the first such face. Faces without a paint parent are not compared.
        if (p >= 0 && p < PMS.Faces.Count() && PMS.Faces[p].UVSetIndex != Mesh.Faces[f].uvSet) {
            UvSetHooks::ShowModalMessageBox(TextManager::GetText("NEED_APPLY_UVSET"), " ", StdButtons::Ok(), 0,
                                            nullptr, nullptr, nullptr, 0);
            return;
        }
    }
    PMS.DeleteUnused();
    Mesh.CreateFromPMS(&PMS, false);
    BasicTool::RecreateToolset();
}

// ---- the retopology mesh's own UV sets

void UV_map_Tool::add_new_uvsetR() {
    // The initial text is what the entry opens with. Cancelling leaves the set list as it was.
    char Buf[256] = "TypeNameThere";
    int x = 0, y = 0;
    WidgetCentre(x, y);
    if (!InputText(x, y, Buf, sizeof Buf)) {
        return;
    }
    // The new set has no faces yet, so delete_unused_uvsetsR would remove it again until
    // move_uv_facesR gives it some.
    RetopoUVSet *S = new RetopoUVSet;
    S->Name.Assign(Buf);
    Mesh.UVSets.Add(S);
    BasicTool::RecreateToolset();
}

void UV_map_Tool::rename_curr_uvsetR() {
    const int k = Mesh.CurUVSet;
    if (k < 0 || k >= Mesh.UVSets.Count() || Mesh.UVSets[k] == nullptr) {
        return;
    }
    char Buf[512];
    std::snprintf(Buf, sizeof Buf, "%s", Mesh.UVSets[k]->Name.cpchar());
    int x = 0, y = 0;
    WidgetCentre(x, y);
    if (InputText(x, y, Buf, sizeof Buf)) {
        Mesh.UVSets[k]->Name.Assign(Buf);
    }
    BasicTool::RecreateToolset();
}

// The current set follows its renumbering; when it goes itself, set 0 becomes current.
void UV_map_Tool::delete_unused_uvsetsR() {
    const int n = Mesh.UVSets.Count();
    DynArray<bool> Used;
    Used.Add(false, n);
    for (int f = 0; f < Mesh.Faces.Count(); f++) {
        const int s = Mesh.Faces[f].uvSet;
        if (s >= 0 && s < n) {
            Used[s] = true;
        }
    }
    DynArray<int> To;
    int Kept = 0;
    for (int k = 0; k < n; k++) {
        // To maps old indices to new ones, with -1 for a set that goes. Used = {true, false, true}
        // gives {0, -1, 1}.
        To.Add(Used[k] ? Kept++ : -1);
    }
    // Deleting from the end keeps the lower indices, which are still to be visited, valid.
    for (int k = n - 1; k >= 0; k--) {
        if (!Used[k]) {
            Mesh.UVSets.DelElement(k);
        }
    }
    for (int f = 0; f < Mesh.Faces.Count(); f++) {
        const int s = Mesh.Faces[f].uvSet;
        if (s >= 0 && s < n) {
            // Sets that faces use were marked above, so they have a new index here; the 0 is only
            // a fallback.
            Mesh.Faces[f].uvSet = To[s] < 0 ? 0 : To[s];
        }
    }
    const int c = Mesh.CurUVSet;
    Mesh.CurUVSet = c >= 0 && c < n && To[c] >= 0 ? To[c] : 0;
    BasicTool::RecreateToolset();
}

// ---- moving faces to another set

void UV_map_Tool::move_uv_faces(int t) {
    // Here t is an index into the paint mesh's render targets, while move_uv_facesR checks it
    // against the mesh's own sets. Only Mesh is changed, so PMS keeps the old assignment for the
    // moment, which is what delete_unused_uvsets tests for.
    if (Mesh.SelFaces.Count() == 0 || t < 0 || t >= PMS.RenderTargets.Count()) {
        return;
    }
    MoveFacesTo(t);
}

void UV_map_Tool::move_uv_facesR(int t) {
    if (Mesh.SelFaces.Count() == 0 || t < 0 || t >= Mesh.UVSets.Count()) {
        return;
    }
    MoveFacesTo(t);
    BasicTool::RecreateToolset();
}

// Does not check t itself; both callers have bounded it by their own list.
void UV_map_Tool::MoveFacesTo(int t) {
    UV_Undo::Drop(false);
    for (int i = 0; i < Mesh.SelFaces.Count(); i++) {
        if (int(Mesh.SelFaces[i]) < Mesh.Faces.Count()) {
            Mesh.Faces[int(Mesh.SelFaces[i])].uvSet = t;
        }
    }
    Mesh.MeshChanged = true;
    // Needs the final set of each face, so it follows the loop. The selection is cleared last
    // because the loop reads it.
    Mesh.SetHardEdgesBetweenUVSets();
    Mesh.SelFaces.Clear();
}

// ---- the clipboard

void UV_map_Tool::CopyUVSel() { Mesh.CopyUVFaces(SelectedUVFaces); }

void UV_map_Tool::PasteUVSel() {
    // The list holds face indices, not coordinates, so it is read against the mesh as it stands at
    // the moment of pasting.
    UV_Undo::Drop(false);
    Mesh.PasteUVFaces(SelectedUVFaces);
}

// ---- the action table

void InstallUVCommands() {
    using T = UV_map_Tool;
    // The actions that do not depend on the kind of selection. Slots 9 to 12 are not filled here.
    T::Actions[0] = [](T &t) { t.ClearClusters(); };
    T::Actions[1] = [](T &t) { t.ClearEdges(); };
    T::Actions[2] = [](T &t) { t.AutoEdges(); };
    T::Actions[3] = [](T &t) { t.Unwrap(); };
    T::Actions[4] = [](T &t) { t.Pack(); };
    T::Actions[5] = [](T &t) { t.Pack2(); };
    T::Actions[6] = [](T &t) { t.AutoScale(); };
    T::Actions[7] = [](T &t) { t.UpdClusters(); };
    T::Actions[8] = [](T &t) { t.RestoreUV(); };
    T::Actions[13] = [](T &t) { t.uvInvSel(); };
    T::Actions[14] = [](T &t) { t.RotateCW(); };
    T::Actions[15] = [](T &t) { t.RotateCCW(); };
    T::Actions[16] = [](T &t) { t.FlipX(); };
    T::Actions[17] = [](T &t) { t.FlipY(); };
    const int E = T::KindEdges, I = T::KindIslands, F = T::KindFaces;
    auto *K = T::KindActions;
    // The first index is the slot and the second the kind being edited, so one slot does different
    // things: slot 1 spaces edges evenly, unwraps islands and hides faces. Pairs that are not
    // assigned here keep what they had.
    K[0][F] = [](T &t) { t.Smooth(200); };
    K[0][E] = [](T &t) { t.ToLine(false, false); };
    K[1][E] = [](T &t) { t.EquDst(); };
    K[1][I] = [](T &t) { t.ToAbf(); };
    K[1][F] = [](T &t) { t.uvHide(); };
    K[2][E] = [](T &t) { t.ToLine(true, false); };
    K[2][I] = [](T &t) { t.ToLSCM(); };
    K[2][F] = [](T &t) { t.uvInvHide(); };
    K[3][E] = [](T &t) { t.ToLine(false, true); };
    K[3][I] = [](T &t) { t.ToPlanar(); };
    K[3][F] = [](T &t) { t.uvUnHide(); };
    K[4][E] = [](T &t) { t.uvEdgeLoop(); };
    K[4][I] = [](T &t) { t.uvHide(); };
    K[4][F] = [](T &t) { t.uvUnHideAll(); };
    K[5][E] = [](T &t) { t.uvEdgeRing(); };
    K[5][I] = [](T &t) { t.uvInvHide(); };
    K[6][E] = [](T &t) { t.uvSeams(); };
    K[6][I] = [](T &t) { t.uvUnHide(); };
    K[7][E] = [](T &t) { t.uvNoSeams(); };
    K[7][I] = [](T &t) { t.uvUnHideAll(); };
    K[8][I] = [](T &t) { t.CopyUVSel(); };
    K[9][I] = [](T &t) {
        // The dispatch pastes without the key's extra record: PasteUVFaces writes its own.
        t.Mesh.PasteUVFaces(SelectedUVFaces);
    };
}
