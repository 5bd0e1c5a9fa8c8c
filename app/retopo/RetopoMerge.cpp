// Merging the retopology mesh into the scene: every route writes the faces to a temporary OBJ
// file, imports it into a temporary paint mesh, gives it the scene's paint where asked, and
// appends it to the scene mesh. Also the bake hand-over, the active box and the install.
#include "app/retopo/RetopoMerge.h"

#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/files/AppExchange.h"
#include "app/files/AskAboutUV.h"
#include "app/files/DragDrop.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/OneLayerInfo.h"
#include "app/painttools/SculptPool.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/retopo/BevelParam.h"
#include "app/retopo/CubPrimClose.h"
#include "app/retopo/RetopoLayers.h"
#include "app/retopo/RetopoServices.h"
#include "app/retopo/RetopoTool.h"
#include "app/retopo/UVUndo.h"
#include "app/scene/MeshImport.h"
#include "app/tools/ToolServices.h"
#include "app/ui/AskAboutUVset.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cMath.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

using comms::cVec3;

namespace {
// The functions below are the defaults named in the hook table. With them in place the merge
// routes still run to the end; the steps they stand for simply have no effect.
void NoCoarsing(comms::cMeshConatainer *) {}
bool NoFlattening(ClusteredMesh &, unsigned int, DynArray<ClusterVertex> &, DynArray<int32_t> &) { return false; }
// The hide tool is not part of this program yet: inverting paint faces does nothing until it
// installs its inversion.
void NoInversion() {}
void NoProjection(PolyMesh &, PolyMesh &, bool) {}
void NoHullMode(bool) {}
void NoDPBake(bool, float) {}
void NoBakeLayers(int, int) {}
void NoScanQuestion() {}
// Answering false keeps ColorID at -1 in MergeIntoSceneDPNM, so no "Color" layer is added to the
// scene.
bool NoScanPolygons() { return false; }
void NoVolLayers() {}
void NoVolLayersIn(PolyMesh &) {}
void NoTextureBaking(const char *) {}
} // namespace

// One row per service: the entry's name, then its default. The default's signature is the one
// callers of RetopoServices use, so a changed parameter list has to be changed in both places.
#define PELM_RETOPO_ENTRIES(X, T)                                                                  \
    X(T, PerformCoarsing, NoCoarsing, Hook)                                                        \
    X(T, FlattenIsland, NoFlattening, Hook)                                                        \
    X(T, InvertHidden, NoInversion, Hook)                                                          \
    X(T, ProjectMeshOnOtherMesh, NoProjection, Hook)                                               \
    X(T, SetHullMode, NoHullMode, Hook)                                                            \
    X(T, SetDPBake, NoDPBake, Hook)                                                                \
    X(T, SetBakeDestLayers, NoBakeLayers, Hook)                                                    \
    X(T, AskAboutScan, NoScanQuestion, Hook)                                                       \
    X(T, ScanPolygons, NoScanPolygons, Hook)                                                       \
    X(T, ClearVolLayers, NoVolLayers, Hook)                                                        \
    X(T, CreateVolLayers, NoVolLayersIn, Hook)                                                     \
    X(T, FillVolLayers, NoVolLayersIn, Hook)                                                       \
    X(T, RemoveUntouchedLayers, NoVolLayersIn, Hook)                                               \
    X(T, PerformTextureBaking, NoTextureBaking, Hook)
PELM_HOOK_TABLE(RetopoServices, PELM_RETOPO_ENTRIES)

bool RetopoTool::MergeOnlySelected = false;
// Room for one saved flag only, so each PushSel needs its PopSel before the next push; a second
// push would replace the value to be restored.
bool rtp_push_ss = false;

// Sets the flag that WriteMergeFile reads, so a caller can force a merge of selected or visible
// faces and then give the user's menu choice back with PopSel.
void PushSel(bool OnlySelected) {
    rtp_push_ss = RetopoTool::MergeOnlySelected;
    RetopoTool::MergeOnlySelected = OnlySelected;
}

void PopSel() { RetopoTool::MergeOnlySelected = rtp_push_ss; }

// Null when there is no instance or it is of another type; the hooks at the end of the file test
// for that before each use.
RetopoTool *TheRetopoTool() { return dynamic_cast<RetopoTool *>(UV_map_Tool::RetopoInstance); }

namespace {

// The occlusion the projection leaves in a normal-map texel (its second spare byte).
static_assert(sizeof(OneLayerPoint2D) == 12 && offsetof(OneLayerPoint2D, Specular) == 9, "the stored texel record");

// The faces to merge written to the temporary file Name under the writable data folder; false
// (logged) when it cannot be written, so an older file there is never imported instead.
bool WriteMergeFile(ClusteredMesh &Mesh, const char *Name, std::string &Path) {
    Path = GetSafeFolder(Name);
    comms::cMeshConatainer C;
    // The one place where the flag decides what is merged. All merge routes and the bake write
    // their faces through here.
    if (RetopoTool::MergeOnlySelected) {
        Mesh.SelToMesh(&C, 0.0f, nullptr);
    } else {
        Mesh.VisToMesh(&C, 0.0f, nullptr);
    }
    if (!comms::cMeshIO::SaveMesh(C, Path.c_str())) {
        comms::CoreError("Retopology merge: \"%s\" could not be written; the scene is left as it was", Path.c_str());
        return false;
    }
    return true;
}

// RetopoExtrusion in the paint mesh's stored units; false when there is nothing to do.
bool Thicken(UV_map_Tool &Tool, PolyMesh &New) {
    // Only exactly zero means no thickness; a negative value is extruded too.
    if (Tool.RetopoExtrusion == 0.0f) {
        return false;
    }
    // The extrusion lands on the second layer; a plain import has only the first, and the
    // thickness would be dropped without a word.
    if (New.LayerList.Count() < 2) {
        New.AddLayer(false, -1, -1);
    }
    // Stored positions times ModelScale give scene units, as GetActiveAABB uses them, so a scene
    // length is divided here: an extrusion of 2 with a ModelScale of 4 becomes 0.5.
    New.ExtrudeMesh(Tool.RetopoExtrusion / PMS.ModelScale, -1);
    return true;
}

// After a thickening the tangent space and every per-texel store follow the moved surface.
void ThickenPerTexel(UV_map_Tool &Tool, PolyMesh &New) {
    // Without a thickness the surface has not moved, and the tangent space and stores from the
    // import are kept.
    if (!Thicken(Tool, New)) {
        return;
    }
    // The tangent space is rebuilt first, so that the stores are created from a mesh that is
    // already up to date.
    New.CreateTangentSpace(New.FaceCorners, false, true);
    for (int r = 0; r < New.RenderTargets.Count(); r++) {
        if (ModelPointsScope *S = New.GetMPS(r)) {
            S->CreateFromMesh(&New, r, true);
        }
    }
}

// Only marks the stores; nothing is refreshed here. Render targets without a store are skipped.
void RefreshStores(PolyMesh &M) {
    for (int r = 0; r < M.RenderTargets.Count(); r++) {
        if (ModelPointsScope *S = M.GetMPS(r)) {
            S->FullRefresh = true;
        }
    }
}

void FirstLayerIdZero() {
    // Runs before the list is read, so that index 0 is looked up after any removal. The ID is then
    // forced to 0 whatever it was; an empty list or a null first entry is left alone.
    PMS.DeleteUnused();
    if (PMS.LayerList.Count() > 0 && PMS.LayerList[0] != nullptr) {
        PMS.LayerList[0]->LayerID = 0;
    }
}

// The caller owns the mesh. The merge routes pass CombineWith a plain pointer and keep ownership,
// so the temporary mesh is freed at each return, early ones included. The two option flags are set
// before the import; the patch routes leave them as constructed.
std::unique_ptr<PolyMesh> TempMesh(bool OptionBytes) {
    std::unique_ptr<PolyMesh> New(new PolyMesh);
    if (OptionBytes) {
        New->KeepRefScale = true;
        New->SnapSubdVertices = true;
    }
    return New;
}

} // namespace

// Moves the occlusion byte of the normal-map layer into a grey colour on the occlusion layer. A
// first pass finds the brightness to normalise by, a second writes the grey and clears the byte.
// Nothing happens unless New has both layers.
void OcclusionToLayer(PolyMesh &New, int NrmID, int OccID) {
    OneLayerInfo *Nrm = New.GetLayer(NrmID), *Occ = New.GetLayer(OccID);
    if (Nrm == nullptr || Occ == nullptr) {
        return;
    }
    double Sum = 0;
    long long Count = 0;
    for (int r = 0; r < New.RenderTargets.Count(); r++) {
        if (ModelPointsScope *S = New.GetMPS(r)) {
            S->ForEachTile([&](MapQuad *t) {
                if (LayerQuad *q = t->GetLayerRef(&New, Nrm, false)) {
                    for (int i = 0; i < 256; i++) {
                        // Only texels of 128 and above count towards the mean, so empty and dark
                        // ones do not pull it down. The second pass scales those as well.
                        if (q->Points[i].Specular >= 128) {
                            Sum += q->Points[i].Specular;
                            Count++;
                        }
                    }
                }
            });
        }
    }
    // Brings the mean of the bright texels to 128. With a mean of 200, k is 0.64: a texel of 200
    // becomes 128 and one of 100 becomes 64. Since the mean is at least 128, k never exceeds 1;
    // with no bright texel it is 1 and the values stay as they are.
    const double k = Count > 0 ? 128.0 / (Sum / double(Count)) : 1.0;
    for (int r = 0; r < New.RenderTargets.Count(); r++) {
        if (ModelPointsScope *S = New.GetMPS(r)) {
            S->ForEachTile([&](MapQuad *t) {
                LayerQuad *q = t->GetLayerRef(&New, Nrm, false);
                if (q == nullptr) {
                    return;
                }
                // The last argument differs from the other lookups: the occlusion block is wanted
                // even where the tile has none yet, while a tile without a normal-map block was
                // already skipped above.
                LayerQuad *o = t->GetLayerRef(&New, Occ, true);
                // The occlusion block may have moved the tile's block array.
                q = t->GetLayerRef(&New, Nrm, false);
                if (o == nullptr || q == nullptr) {
                    return;
                }
                for (int i = 0; i < 256; i++) {
                    double v = q->Points[i].Specular * k;
                    const uint32_t g = uint32_t(v > 0 ? (v > 255 ? 255 : v) : 0);
                    // Repeats g in the three colour bytes under a full top byte: 128 gives
                    // 0xFF808080.
                    o->Points[i].Color = 0xFF000000u + g * 0x010101u;
                    // Cleared only after it was read. The byte was a carrier for the occlusion,
                    // which now lives in its own layer.
                    q->Points[i].Specular = 0;
                }
            });
        }
    }
}

// Kind 2 takes the normal-map route; otherwise Kind only tells ReadObj zero from non-zero. The
// result is 0 on success and failure alike, so callers cannot learn the outcome from it.
int RetopoTool::MergeIntoScene(int Kind) {
    if (Kind == 2) {
        return MergeIntoSceneDPNM();
    }
    std::string Path;
    if (!WriteMergeFile(Mesh, "Temp/test.obj", Path)) {
        return 0;
    }
    // Kept because the combine may change the current layer; it is put back whether CombineWith
    // succeeds or not.
    const int Cur = PMS.CurrLayer;
    std::unique_ptr<PolyMesh> New = TempMesh(true);
    AskAboutUVStyle = 0;
    if (!New->ReadObj(Path.c_str(), true, &PMS, Kind != 0)) {
        return 0;
    }
    // Comes before Thicken, so the scene's paint is looked up from the surface as it was drawn and
    // not from the extruded one.
    RetopoServices::ProjectMeshOnOtherMesh(PMS, *New, false);
    Thicken(*this, *New);
    AskAboutUVStyle = 0;
    // CombineWith appends, so the new faces and vertices start at the old counts. With 100 faces
    // before and 130 after, the loops below handle faces 100 to 129 and leave the rest of the
    // scene untouched.
    const int F0 = PMS.Faces.Count(), V0 = PMS.Positions.Count();
    if (!PMS.CombineWith(New.get())) {
        PMS.CurrLayer = Cur;
        return 0;
    }
    for (int f = F0; f < PMS.Faces.Count(); f++) {
        PMS.CalcFaceAttributesWithLayers(f);
    }
    for (int v = V0; v < PMS.Positions.Count(); v++) {
        // The new vertices are marked for the whole of the normals pass and unmarked only after
        // its last face. Neighbouring faces share vertices, so these loops cannot be folded into
        // one.
        PMS.Positions[v].Dirty = 1;
    }
    for (int f = F0; f < PMS.Faces.Count(); f++) {
        PMS.CreateFaceNormals(unsigned(f), false);
    }
    for (int v = V0; v < PMS.Positions.Count(); v++) {
        PMS.Positions[v].Dirty = 0;
    }
    for (int f = F0; f < PMS.Faces.Count(); f++) {
        PMS.InvalidateFaceGeometry(unsigned(f), true, true);
    }
    PMS.CurrLayer = Cur;
    return 0;
}

// Hull mode must cover the whole merge. MergeIntoScene's early returns come back here too, so the
// mode is switched off after a failed merge as well.
int RetopoTool::MergeHullIntoScene(int Kind) {
    RetopoServices::SetHullMode(true);
    MergeIntoScene(Kind);
    RetopoServices::SetHullMode(false);
    return 0;
}

// Unlike MergeIntoScene this projects no scene paint onto the new faces. The UV style is 1 during
// the import and back at 0 before the combine; the line after the block does the same for a failed
// import.
int RetopoTool::MergePatchIntoScene(int Kind) {
    std::string Path;
    if (!WriteMergeFile(Mesh, "Temp/test.obj", Path)) {
        return 0;
    }
    const int Cur = PMS.CurrLayer;
    std::unique_ptr<PolyMesh> New = TempMesh(false);
    AskAboutUVStyle = 1;
    if (New->ReadObj(Path.c_str(), true, &PMS, Kind != 0)) {
        Thicken(*this, *New);
        AskAboutUVStyle = 0;
        PMS.CombineWith(New.get());
        PMS.CurrLayer = Cur;
    }
    AskAboutUVStyle = 0;
    return 0;
}

int RetopoTool::MergePatchIntoSceneDP() {
    std::string Path;
    if (!WriteMergeFile(Mesh, "Temp/test.obj", Path)) {
        return 0;
    }
    std::unique_ptr<PolyMesh> New = TempMesh(false);
    AskAboutUVStyle = 1;
    // An import that succeeds but yields no vertices is not combined.
    if (New->ImportDPMesh(&PMS, Path.c_str()) && New->Positions.Count() > 0) {
        Thicken(*this, *New);
        AskAboutUVStyle = 0;
        PMS.CombineWith(New.get());
    }
    AskAboutUVStyle = 0;
    // Reached after a failed import too; only a file that could not be written returns before it.
    RefreshStores(PMS);
    return 0;
}

int RetopoTool::MergeIntoSceneDPNM() {
    // Has to come first: DPParam is used by the dialog and by the bake settings below.
    ParamRecords_Init();
    // The question is asked only when there is a current volume object; without one the merge goes
    // ahead with the stored parameters. Any answer but 1 cancels, at a point where no layer or
    // flag has been changed yet.
    if (CurVObj != nullptr) {
        const int Answer = UvSetHooks::ShowModalMessageBox(TextManager::GetText("DPNM_Description"), " ",
                                                           StdButtons::OkCancel(), 0, DPParam, nullptr, nullptr, 0);
        if (Answer != 1) {
            return 0;
        }
    }
    VolumeObject::EstimateAllObjectsColor();
    // Read after the dialog, which is given DPParam, so that values edited there take effect in
    // this merge.
    RetopoServices::SetDPBake(DPParam->BakeLocalOcclusion, DPParam->RayCastingLength);
    FirstLayerIdZero();
    std::string Path;
    std::unique_ptr<PolyMesh> New = TempMesh(true);
    bool Imported = false;
    if (WriteMergeFile(Mesh, "Temp/test.obj", Path)) {
        AskAboutUVStyle = 1;
        RetopoServices::ClearVolLayers();
        // Stays set through the import and the combine; it is cleared at the end of the function
        // on both the imported and the failed path.
        AcceptWrong = true;
        Imported = New->ImportDPMesh(&PMS, Path.c_str());
    }
    if (Imported) {
        // The arguments are the normal-map and the colour layer, with -1 for none. The call is
        // repeated as each ID becomes known, so the steps in between see the current state.
        RetopoServices::SetBakeDestLayers(-1, -1);
        RetopoServices::AskAboutScan();
        int ColorID = -1;
        if (PMS.Positions.Count() > 0 && RetopoServices::ScanPolygons()) {
            ColorID = PMS.AddLayer(false, -1, -1);
        }
        RetopoServices::SetBakeDestLayers(-1, ColorID);
        RetopoServices::CreateVolLayers(PMS);
        if (ColorID >= 0) {
            if (OneLayerInfo *L = PMS.GetLayer(ColorID)) {
                L->Name.Assign("Color");
            }
        }
        // The normal-map layer: the first of kind 26, else a new one.
        int NrmID = -1;
        // The loop also ends once NrmID is set, so the first match wins. It stores the LayerID and
        // not the index, since the layers added or moved later may change positions.
        for (int i = 0; i < PMS.LayerList.Count() && NrmID < 0; i++) {
            if (PMS.LayerList[i] != nullptr && PMS.LayerList[i]->ColorOp == 26) {
                NrmID = PMS.LayerList[i]->LayerID;
            }
        }
        if (NrmID < 0) {
            NrmID = PMS.AddLayer(false, -1, -1);
            if (OneLayerInfo *L = PMS.GetLayer(NrmID)) {
                L->Name.Assign("Normalmap");
                L->ColorOp = 26;
            }
        }
        RetopoServices::SetBakeDestLayers(NrmID, ColorID);
        // The temporary mesh uses the scene's layer IDs, so the same ID gets the same name and
        // operation there before its content is copied in.
        if (OneLayerInfo *L = New->GetLayer(NrmID)) {
            L->Name.Assign("Normalmap");
            L->ColorOp = 26;
        }
        // The import's content sits in layer 0 of the temporary mesh; it is copied to the layers
        // that take part in the merge.
        ModelPointsScope::CopyLayer(New.get(), 0, NrmID, false);
        if (ColorID >= 0) {
            ModelPointsScope::CopyLayer(New.get(), 0, ColorID, false);
        }
        RetopoServices::FillVolLayers(*New);
        // Normals, then tangent space, then projection: each step uses the result of the one
        // before, and the normal map is baked against the finished tangent space.
        New->CalcNormals();
        New->CreateTangentSpace(New->FaceCorners, false, true);
        RetopoServices::ProjectMeshOnOtherMesh(PMS, *New, true);
        if (DPParam->BakeLocalOcclusion && CurVObj != nullptr) {
            int Kept = -1;
            // Walks from the end, so a deletion does not shift the indices still to be visited.
            // The last "BakedOcclusion" layer is kept and earlier ones are deleted: with matches
            // at 1 and 4, number 4 stays and 1 goes.
            for (int i = PMS.LayerList.Count() - 1; i >= 0; i--) {
                OneLayerInfo *L = PMS.LayerList[i];
                if (L != nullptr && std::strcmp(L->Name.cpchar(), "BakedOcclusion") == 0) {
                    if (Kept < 0) {
                        Kept = L->LayerID;
                    } else {
                        PMS.DeleteLayer(L->LayerID, false);
                    }
                }
            }
            if (Kept < 0) {
                Kept = PMS.AddLayer(false, -1, -1);
            } else if (PMS.LayerList.Count() > 0 && PMS.LayerList[PMS.LayerList.Count() - 1] != nullptr) {
                // A layer reused from an earlier merge is placed next to the currently last one; a
                // new layer needs no move.
                PMS.PlaceLayer(Kept, PMS.LayerList[PMS.LayerList.Count() - 1]->LayerID, true);
            }
            // Scene and temporary mesh must agree on this layer, so both get the same name and
            // operation under the one ID.
            for (PolyMesh *m : {&PMS, New.get()}) {
                if (OneLayerInfo *L = m->GetLayer(Kept)) {
                    L->Name.Assign("BakedOcclusion");
                    L->ColorOp = 23;
                }
            }
            // Needs the occlusion the projection has just left in the normal-map texels, so it
            // cannot move above that call.
            OcclusionToLayer(*New, NrmID, Kept);
        }
        RetopoServices::SetBakeDestLayers(1, -1);
        ThickenPerTexel(*this, *New);
        AskAboutUVStyle = 0;
        PMS.CombineWith(New.get());
        PMS.CurrLayer = 1;
        RetopoServices::RemoveUntouchedLayers(PMS);
    }
    // From here on the steps run for a failed write or import as well: the flags set above are
    // reset, and the colour estimates made at the start are released.
    RefreshStores(PMS);
    AcceptWrong = false;
    AskAboutUVStyle = 0;
    VolumeObject::ClearAllEstimateStructures();
    return 0;
}

namespace {

// Plain leaves the layers alone and ends on layer 0. Exact and Smoothed first give the scene's
// first layer ID 0, copy the import's layer 0 to layer 1 and end on layer 1; Smoothed also relaxes
// the vertices once before the projection.
enum class DPVariant { Plain, Exact, Smoothed };

// The positions are copied out first, so each smoothed position comes from the unsmoothed
// neighbours. The normals are computed from the smoothed array, and only then are the positions
// written back.
void SmoothOnce(PolyMesh &New) {
    SculptPool Pool;
    Pool.CreateVNV(&New);
    DynArray<cVec3, 15> Pos, Smoothed;
    for (int v = 0; v < New.Positions.Count(); v++) {
        Pos.Add(New.Positions[v].Pos);
    }
    Pool.CalcSmoothedPos(&New, Pos, Smoothed);
    Pool.CalcNormals(&New, Smoothed, New.Normals);
    for (int v = 0; v < New.Positions.Count() && v < Smoothed.Count(); v++) {
        New.Positions[v].Pos = Smoothed[v];
    }
}

void MergeDP(RetopoTool &Tool, DPVariant Kind) {
    if (Kind != DPVariant::Plain) {
        FirstLayerIdZero();
    }
    std::string Path;
    if (!WriteMergeFile(Tool.Mesh, "Temp/test.obj", Path)) {
        return;
    }
    std::unique_ptr<PolyMesh> New = TempMesh(true);
    AskAboutUVStyle = 1;
    if (!New->ImportDPMesh(&PMS, Path.c_str())) {
        AskAboutUVStyle = 0;
        return;
    }
    if (Kind != DPVariant::Plain) {
        ModelPointsScope::CopyLayer(New.get(), 0, 1, false);
    }
    // Before the projection and the thickening, so that both work on the smoothed surface.
    if (Kind == DPVariant::Smoothed) {
        SmoothOnce(*New);
    }
    RetopoServices::ProjectMeshOnOtherMesh(PMS, *New, false);
    ThickenPerTexel(Tool, *New);
    if (Kind != DPVariant::Plain) {
        AskAboutUVStyle = 0;
    }
    PMS.CombineWith(New.get());
    if (Kind == DPVariant::Plain) {
        PMS.CurrLayer = 0;
        return;
    }
    PMS.CurrLayer = 1;
    RefreshStores(PMS);
}

} // namespace

int RetopoTool::MergeIntoSceneDP() {
    MergeDP(*this, DPVariant::Plain);
    return 0;
}

int RetopoTool::MergeForDPExact() {
    MergeDP(*this, DPVariant::Exact);
    return 0;
}

int RetopoTool::MergeForDP() {
    MergeDP(*this, DPVariant::Smoothed);
    return 0;
}

int RetopoTool::BakeTexture() {
    // The bake needs a UV set; without UV vertices the user is told so and no file is written.
    if (Mesh.UVVerts.Count() == 0) {
        UvSetHooks::ShowModalMessageBox(TextManager::GetText("BAKING_REQUIRES_UV_SET"), "", StdButtons::Ok(), 0,
                                        nullptr, nullptr, nullptr, 0);
        return 0;
    }
    std::string Path;
    // A file name of its own, so a bake does not overwrite the file the merges use.
    if (WriteMergeFile(Mesh, "Temp/BakeRetopoMesh.obj", Path)) {
        RetopoServices::PerformTextureBaking(Path.c_str());
    }
    return 0;
}

AABoundBox RetopoTool::GetActiveAABB() {
    const float Inf = comms::cMath::Infinity;
    // Starts inside out, so the first point sets both corners. With no paint vertices and no
    // volumes the box is returned that way, with Min above Max; callers can recognise an empty
    // scene by it.
    AABoundBox Box{cVec3(Inf, Inf, Inf), cVec3(-Inf, -Inf, -Inf)};
    auto Add = [&](const cVec3 &p) {
        Box.Min = cVec3(p.x < Box.Min.x ? p.x : Box.Min.x, p.y < Box.Min.y ? p.y : Box.Min.y,
                        p.z < Box.Min.z ? p.z : Box.Min.z);
        Box.Max = cVec3(p.x > Box.Max.x ? p.x : Box.Max.x, p.y > Box.Max.y ? p.y : Box.Max.y,
                        p.z > Box.Max.z ? p.z : Box.Max.z);
    };
    for (int v = 0; v < PMS.Positions.Count(); v++) {
        Add(PMS.Positions[v].Pos * PMS.ModelScale);
    }
    DynArray<VORenderQueue> Queue;
    RootVTree.ProcessNode(Queue, true, false);
    // CalcCellsAABB leaves its result in PMS.Bounds, which is why the scene's own bounds are saved
    // before the loop and put back after it.
    const AABoundBox Saved = PMS.Bounds;
    for (int i = 0; i < Queue.Count(); i++) {
        if (Queue[i].VObj == nullptr) {
            continue;
        }
        Queue[i].VObj->CalcCellsAABB();
        const AABoundBox c = PMS.Bounds;
        // Every corner through the entry's own placement: a turned box's extremes are corners
        // other than the two stored ones.
        for (int k = 0; k < 8; k++) {
            // Each bit of k picks one axis: k = 5 is binary 101 and gives Max.x, Min.y, Max.z.
            // Counting from 0 to 7 covers the eight corners.
            cVec3 p((k & 1) ? c.Max.x : c.Min.x, (k & 2) ? c.Max.y : c.Min.y, (k & 4) ? c.Max.z : c.Min.z);
            Queue[i].TransformPt(p);
            Add(p);
        }
    }
    PMS.Bounds = Saved;
    return Box;
}

void RetopoTool::ShowRtpGroups() { ShowRetopoLayersWindow(*this); }

// Connects the voxel tools, drag and drop and the exchange to this tool. The lambdas look the tool
// up at each call, so the hooks can be installed before it exists; until then those calls do
// nothing.
void RetopoMerge_InstallHooks() {
    using S = cVoxelTool_Services;
    S::SetRetopoMode = [](int Mode) {
        if (RetopoTool *t = TheRetopoTool()) {
            t->UV_WorkMode = Mode;
        }
    };
    S::RetopoPushSel = PushSel;
    S::RetopoPopSel = PopSel;
    S::RetopoMergeIntoScene = [](int Kind) {
        if (RetopoTool *t = TheRetopoTool()) {
            t->MergeIntoScene(Kind);
        }
    };
    S::RetopoMergeIntoSceneDPNM = [] {
        if (RetopoTool *t = TheRetopoTool()) {
            t->MergeIntoSceneDPNM();
        }
    };
    DragDrop_Services::MergeRetopoMesh = ImportRetopoMesh;
    AppExchange_Services::ImportRetopo = ImportRetopoMesh;
    InstallRetopoLayerCommands();
}
