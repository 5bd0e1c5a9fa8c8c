// Deleting faces from the paint mesh, dropping the list records no face uses any more, and
// detaching a face for subdivision.
#include "app/paintmesh/FaceDeletion.h"

#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/MeshInCell.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"

#include <algorithm>

namespace {
using S = cPaintMesh_Services;
using D = cFaceDeletion_Services;

void Nothing() {}
void NoPreview(const char *, const char *, int) {}

// As an int this is -1, the value the signed index lists use for "no entry", so a lookup that
// finds nothing can be cast and stored as it is. It also fails every "less than Count" test.
constexpr unsigned int None = ~0u;

// A map from old to new indices over n entries, all None.
bool NewMap(DynArray<unsigned int> &Map, int n) {
    // The room is reserved before anything is filled, so a failure is reported here and the caller
    // can still stop. With n 0 the map stays empty and Through answers None for every index.
    if (n > 0 && !Map.CheckExact(n)) {
        comms::CoreError("Out of memory deleting faces");
        return false;
    }
    Map.Clear();
    Map.Add(None, n);
    return true;
}

// An index outside the map, None included, gives None, so lookups can be chained without a test
// between them. With the map {0, None, 1}: 2 gives 1, 1 gives None, 7 gives None.
unsigned int Through(const DynArray<unsigned int> &Map, unsigned int i) {
    return i < unsigned(Map.Count()) ? Map[int(i)] : None;
}

// Entries are rewritten in place and none is removed, so the list keeps its length and slot order.
// A negative entry becomes -1, and so does one whose record is gone.
void MapList(comms::cList<int> &List, const DynArray<unsigned int> &Map) {
    for (int &v : List) {
        v = v < 0 ? -1 : int(Through(Map, unsigned(v)));
    }
}

// Walks a list with a running new index: Map[old] (Map holds an entry per record) = the index
// the old record has, or the one the next kept record receives; unused records are deleted.
template <class T>
void CompactList(ClassArray<T> &List, const DynArray<unsigned char> &Used, DynArray<unsigned int> &Map,
                 void (*BeforeDelete)(T *) = nullptr) {
    // Taken once, because Count shrinks with each deletion while Old must still run over the
    // original records.
    const int n = List.Count();
    int New = 0;
    for (int Old = 0; Old < n; Old++) {
        // Written for unused records too, so a dropped one never maps to None. With Used {1, 0, 1}
        // the map is {0, 1, 1}; a dropped last record gets the new count, one past the end.
        // Callers that must tell dropped records apart have to look at Used.
        Map[Old] = unsigned(New);
        if (Used[Old]) {
            New++;
            continue;
        }
        // Earlier deletions have moved the record once at Old down to New, so New is the slot to
        // clean up and delete.
        if (BeforeDelete != nullptr && List[New] != nullptr) {
            BeforeDelete(List[New]);
        }
        List.DelElement(New);
    }
}

// Releases a render target's textures before its record is deleted. Targets flagged as using an
// external texture are left alone, and -1 stands for no texture. Without a render system the
// indices are only cleared.
void DropTextures(MRenderTarget *rt) {
    if (rt->UseExternalTexture) {
        return;
    }
    if (rt->ColorTexture != -1 && IRS != nullptr) {
        IRS->DeleteTexture(rt->ColorTexture);
    }
    if (rt->NormalTexture != -1 && IRS != nullptr) {
        IRS->DeleteTexture(rt->NormalTexture);
    }
    rt->ColorTexture = rt->NormalTexture = -1;
}

// The range test lets callers pass raw indices: None arrives as -1 and marks nothing.
void MarkUsed(DynArray<unsigned char> &Used, int i) {
    if (i >= 0 && i < Used.Count()) {
        Used[i] = 1;
    }
}

// One zero byte per record. A failure is left to the caller to report, unlike in NewMap.
bool Flags(DynArray<unsigned char> &Used, int n) {
    Used.Clear();
    if (n > 0 && !Used.CheckExact(n)) {
        return false;
    }
    Used.Add(0, n);
    return true;
}
} // namespace

#define PELM_FACEDELETION_ENTRIES(X, T)     \
    X(T, ClearUVMesh, Nothing, Hook)        \
    X(T, SetNeedRecreate, Nothing, Hook)    \
    X(T, OnChangeMtlList, Nothing, Hook)    \
    X(T, OnChangeObjList, Nothing, Hook)    \
    X(T, CreateTexPreview, NoPreview, Hook)
PELM_HOOK_TABLE(cFaceDeletion_Services, PELM_FACEDELETION_ENTRIES)

void PolyMesh::DeleteFacesGroup(DynArray<int> &List) {
    if (List.Count() == 0) {
        return;
    }
    const int OldFaces = Faces.Count();
    int Bad = 0;
    // Backwards, so that removing an entry does not shift those still to be tested. The caller's
    // own list is edited here.
    for (int i = List.Count() - 1; i >= 0; i--) {
        if (List[i] < 0 || List[i] >= OldFaces) {
            List.Del(i, 1);
            Bad++;
        }
    }
    if (Bad > 0) {
        comms::CoreWarning("Face deletion: %d listed indices outside the %d faces are ignored", Bad, OldFaces);
    }
    if (List.Count() == 0) {
        return;
    }
    DynArray<unsigned int> FaceMap, PosMap, NormalMap, CornerMap;
    DynArray<unsigned char> UsedPos, UsedNormal, UsedCorner;
    // Every map and flag array sized by the mesh is made before the mesh is touched, so running
    // out of memory here leaves it whole.
    if (!NewMap(FaceMap, OldFaces) || !NewMap(PosMap, Positions.Count()) || !NewMap(NormalMap, Normals.Count()) ||
        !NewMap(CornerMap, Corners.Count()) || !Flags(UsedPos, Positions.Count()) ||
        !Flags(UsedNormal, Normals.Count()) || !Flags(UsedCorner, Corners.Count())) {
        comms::CoreError("Out of memory deleting faces; nothing was deleted");
        return;
    }
    // 1. Whole carcass faces on a subdivided mesh.
    if (SubFaceLists.Count() > 0) {
        CheckPList();
        // PList gives each face the carcass face it came from; one more than the largest entry is
        // the size needed for the marks.
        int Carcass = 0;
        for (int f = 0; f < PList.Count(); f++) {
            if (PList[f] != None) {
                Carcass = std::max(Carcass, int(PList[f]) + 1);
            }
        }
        DynArray<unsigned char> Marked;
        if (!Flags(Marked, Carcass)) {
            comms::CoreError("Out of memory deleting faces; nothing was deleted");
            return;
        }
        // One listed face condemns its whole carcass face. If faces 0-3 come from carcass face 0
        // and 4-7 from 1, the list {5} becomes {4, 5, 6, 7}. A listed face whose PList entry is
        // None marks nothing and leaves the list.
        for (int i = 0; i < List.Count(); i++) {
            const unsigned int p = Through(PList, unsigned(List[i]));
            if (p != None) {
                Marked[int(p)] = 1;
            }
        }
        List.Clear();
        for (int f = 0; f < OldFaces; f++) {
            const unsigned int p = Through(PList, unsigned(f));
            if (p != None && Marked[int(p)]) {
                List.Add(f);
            }
        }
        // Highest first, so the indices still to be visited stay valid.
        for (int k = std::min(SubFaceLists.Count(), Carcass) - 1; k >= 0; k--) {
            if (Marked[k]) {
                SubFaceLists.DelElement(k);
            }
        }
        // Weights are switched from corner to position indices for now: the named corner may go
        // with a deleted face while a neighbour's corner at the same position stays. Step 12 picks
        // a kept corner for the position again.
        for (int i = 0; i < SubdWeightList.Count(); i++) {
            VertexWeight &w = SubdWeightList[i];
            w.Corner = w.Corner < unsigned(Corners.Count()) ? Corners[int(w.Corner)].PosIndex : None;
            w.Source = w.Source < unsigned(Corners.Count()) ? Corners[int(w.Source)].PosIndex : None;
        }
    }

    // Records name faces by index: after the renumbering they would restore other faces.
    S::RemoveAllUndoFromDisk();
    FreeUndoHistory();

    // 2.
    VMapTypes.DeleteAll();
    VMap.reset();

    // 3.
    for (int i = 0; i < List.Count(); i++) {
        // Emptying the corner list is what marks a face as deleted: step 4 drops every face
        // without corners. These faces therefore reach ReleaseFaceData a second time there.
        FaceCorners.del(unsigned(List[i]), -1);
        ReleaseFaceData(Faces[List[i]]);
    }

    // 4. The kept faces move down; their corner lists are noted, closing repeat included.
    DynArray<unsigned int> KeptCorners;
    // Face g's old corner indices are KeptCorners[KeptStart[g]] up to, not including,
    // KeptCorners[KeptStart[g + 1]]. A quad and a triangle, each with its closing repeat, give
    // starts {0, 5, 9}; the last is the end mark added after the loop.
    DynArray<int> KeptStart;
    int NewFaces = 0;
    for (int f = 0; f < OldFaces; f++) {
        hash_context c;
        FaceCorners.start_scan(unsigned(f), c);
        const int Start = KeptCorners.Count();
        while (unsigned int *e = FaceCorners.next(c)) {
            KeptCorners.Add(*e);
            // An index beyond the corner list is still noted, but marks nothing and becomes None
            // when the lists are rebuilt.
            if (*e < unsigned(Corners.Count())) {
                UsedCorner[int(*e)] = 1;
                MarkUsed(UsedPos, int(Corners[int(*e)].PosIndex));
                MarkUsed(UsedNormal, int(Corners[int(*e)].NormalIndex));
            }
        }
        if (KeptCorners.Count() == Start) {
            ReleaseFaceData(Faces[f]); // a face left without corners goes as well
            continue;
        }
        KeptStart.Add(Start);
        FaceMap[f] = unsigned(NewFaces);
        // NewFaces never exceeds f, so the copy overwrites no face still to be read. The
        // compacting loops below rely on the same.
        Faces[NewFaces++] = Faces[f];
    }
    KeptStart.Add(KeptCorners.Count());
    Faces.Del(NewFaces, OldFaces - NewFaces);
    // The dirty set follows its faces; removed ones drop out.
    {
        // Copied out first, since the table is emptied and refilled under the new indices.
        DynArray<unsigned int> Dirty;
        hash_context c;
        while (unsigned int *f = DirtyFaces.next(c)) {
            Dirty.Add(*f);
        }
        DirtyFaces.reset();
        for (int i = 0; i < Dirty.Count(); i++) {
            const unsigned int g = Through(FaceMap, Dirty[i]);
            if (g != None && DirtyFaces.get(g) == nullptr) {
                DirtyFaces.add(g, g);
            }
        }
    }

    // 5. Positions, with their OrigPositions entries.
    const int OldOrig = OrigPositions.Count();
    // OrigPositions may be shorter than Positions. Both are compacted in the same order, so equal
    // indices still match: with 5 positions, 3 originals and position 1 unused, 4 positions and 2
    // originals remain.
    int NewPos = 0, NewOrig = 0;
    for (int p = 0; p < Positions.Count(); p++) {
        if (!UsedPos[p]) {
            continue;
        }
        PosMap[p] = unsigned(NewPos);
        if (p < OldOrig) {
            OrigPositions[NewOrig++] = OrigPositions[p];
        }
        Positions[NewPos++] = Positions[p];
    }
    Positions.Del(NewPos, Positions.Count() - NewPos);
    OrigPositions.Del(NewOrig, OldOrig - NewOrig);

    // 6.
    int NewNormals = 0;
    for (int n = 0; n < Normals.Count(); n++) {
        if (UsedNormal[n]) {
            NormalMap[n] = unsigned(NewNormals);
            Normals[NewNormals++] = Normals[n];
        }
    }
    Normals.Del(NewNormals, Normals.Count() - NewNormals);

    // 7.
    int NewCorners = 0;
    // Has to follow steps 5 and 6, whose finished maps renumber each corner's position and normal.
    for (int c = 0; c < Corners.Count(); c++) {
        if (!UsedCorner[c]) {
            continue;
        }
        CornerMap[c] = unsigned(NewCorners);
        VertexUV &C = Corners[NewCorners++];
        C = Corners[c];
        C.NormalIndex = Through(NormalMap, C.NormalIndex);
        C.PosIndex = Through(PosMap, C.PosIndex);
    }
    Corners.Del(NewCorners, Corners.Count() - NewCorners);

    // 8.
    FaceCorners.reset();
    // Its keys are pairs of position indices and its values face indices, so both sides are out of
    // date by now.
    EdgeFaces.reset();

    // 9.
    for (int i = 0; i < SubFaceLists.Count(); i++) {
        if (SubFaceList *l = SubFaceLists[i]) {
            MapList(l->SubFaces, FaceMap);
            MapList(l->NodePositions, PosMap);
            MapList(l->NodeNormals, NormalMap);
            MapList(l->NodeCorners, CornerMap);
        }
    }

    // 10.
    for (int g = 0; g < NewFaces; g++) {
        // Corners go back in the order they were noted, closing repeat included, and the face is
        // finalized only once its list is complete.
        for (int k = KeptStart[g]; k < KeptStart[g + 1]; k++) {
            FaceCorners.add(unsigned(g), Through(CornerMap, KeptCorners[k]));
        }
        FinalizeFace(unsigned(g));
    }

    // 11.
    for (int g = 0; g < NewFaces; g++) {
        // The slots hold old face indices until here. A removed neighbour becomes None, stored as
        // -1, the same as an open side.
        for (int32_t &n : Faces[g].Neighbours) {
            if (n != -1) {
                n = int32_t(Through(FaceMap, unsigned(n)));
            }
        }
    }

    // 12.
    {
        DynArray<unsigned int> PosToCorner;
        const bool Subdivided = SubFaceLists.Count() > 0;
        if (Subdivided) {
            // The fill value 0 does not survive: a position is kept only if a kept corner uses it,
            // so each gets a real corner, the last one found there.
            PosToCorner.Add(0, Positions.Count());
            for (int c = 0; c < Corners.Count(); c++) {
                if (Corners[c].PosIndex < unsigned(PosToCorner.Count())) {
                    PosToCorner[int(Corners[c].PosIndex)] = unsigned(c);
                }
            }
        }
        int Kept = 0;
        for (int i = 0; i < SubdWeightList.Count(); i++) {
            VertexWeight w = SubdWeightList[i];
            if (Subdivided) {
                w.Corner = Through(PosMap, w.Corner);
                w.Source = Through(PosMap, w.Source);
                // If position 5 moved to 3 and corner 9 is the last at 3, a weight holding 5 comes
                // back with corner 9.
                if (w.Corner != None && w.Source != None) {
                    w.Corner = PosToCorner[int(w.Corner)];
                    w.Source = PosToCorner[int(w.Source)];
                }
            } else {
                w.Corner = Through(CornerMap, w.Corner);
                w.Source = Through(CornerMap, w.Source);
            }
            // A weight needs both ends; losing either drops it.
            if (w.Corner != None && w.Source != None) {
                SubdWeightList[Kept++] = w;
            }
        }
        SubdWeightList.Del(Kept, SubdWeightList.Count() - Kept);
    }

    // 13.
    if (CarcassCorners.elem_count() > 0) {
        // The keys are visited in rising order up to the largest, so the surviving lists keep
        // their order when they are renumbered without gaps.
        int Largest = -1;
        hash_context c;
        while (auto *r = CarcassCorners.next_key(c)) {
            Largest = std::max(Largest, int(r->key));
        }
        DynArray<unsigned int> Lists, Starts;
        for (int k = 0; k <= Largest; k++) {
            const int Start = Lists.Count();
            bool Whole = true;
            hash_context s;
            CarcassCorners.start_scan(unsigned(k), s);
            while (unsigned int *e = CarcassCorners.next(s)) {
                const unsigned int m = Through(CornerMap, *e);
                Whole = Whole && m != None;
                Lists.Add(m);
            }
            if (Lists.Count() == Start) {
                continue;
            }
            // A list that lost any corner is dropped entirely, and the entries just added for it
            // are taken back. If key 1 of 0, 1, 2 goes, the list of key 2 is stored under 1.
            if (!Whole) {
                Lists.Del(Start, Lists.Count() - Start);
                continue;
            }
            Starts.Add(unsigned(Start));
        }
        Starts.Add(unsigned(Lists.Count()));
        CarcassCorners.reset();
        for (int k = 0; k + 1 < Starts.Count(); k++) {
            for (unsigned int i = Starts[k]; i < Starts[k + 1]; i++) {
                CarcassCorners.add(unsigned(k), Lists[int(i)]);
            }
        }
    }

    // 14.
    {
        hash_context c;
        while (MeshInCell **m = CellMeshes.next(c)) {
            (*m)->Refined = false;
        }
        GeoChanged = true;
        GeoStamp++;
    }

    // 15. The ray-scan grid lists old face indices too.
    CreateEdgesIndex();
    // Indexed by old faces, so it is freed rather than mapped; the subdivided branch above calls
    // CheckPList before reading it.
    PList.Free();
    InvPList.Free();
    ClearOcScan();

    // 16.
    PutFacesInCells();
    CreateMeshes();

    // 17.
    OrigUVSet.UV.Free();
    OrigUVSet.Indices.Free();

    // 18.
    D::ClearUVMesh();
    D::SetNeedRecreate();

    // 19.
    DeleteUnused();
}

// Drops the UV sets, materials, objects and render targets that no face names, then renumbers the
// references in paint tiles, UV sets and faces. The flags must be gathered while faces still hold
// old indices, so the faces are rewritten last. Indices held elsewhere may be stale afterwards.
void PolyMesh::DeleteUnused() {
    DynArray<unsigned char> UsedUV, UsedRT, UsedMtl, UsedObj;
    DynArray<unsigned int> UVMap, MtlMap, ObjMap, RTMap;
    if (!Flags(UsedUV, UVSets.Count()) || !Flags(UsedRT, RenderTargets.Count()) || !Flags(UsedMtl, Materials.Count()) ||
        !Flags(UsedObj, Objects.Count()) || !NewMap(UVMap, UVSets.Count()) || !NewMap(RTMap, RenderTargets.Count()) ||
        !NewMap(MtlMap, Materials.Count()) || !NewMap(ObjMap, Objects.Count())) {
        comms::CoreError("Out of memory dropping unused lists; they are kept");
        return;
    }
    // 1.
    for (int f = 0; f < Faces.Count(); f++) {
        const FaceInfo &F = Faces[f];
        MarkUsed(UsedUV, F.UVSetIndex);
        MarkUsed(UsedRT, F.RTIndex);
        MarkUsed(UsedMtl, F.MtlIndex);
        MarkUsed(UsedObj, F.ObjIndex);
    }
    // 2.
    CompactList(UVSets, UsedUV, UVMap);
    CompactList(Materials, UsedMtl, MtlMap);
    CompactList(Objects, UsedObj, ObjMap);
    // 3.
    CompactList(RenderTargets, UsedRT, RTMap, DropTextures);
    for (int i = 0; i < RenderTargets.Count(); i++) {
        ModelPointsScope *Store = RenderTargets[i] != nullptr ? RenderTargets[i]->PaintStore : nullptr;
        if (Store == nullptr) {
            continue;
        }
        Store->ForEachTile([&](MapQuad *T) {
            for (LayersSumm &s : T->Summ) {
                if (s.ObjIndex < ObjMap.Count()) {
                    // The new index never exceeds the old, so it still fits the byte. An entry
                    // naming a dropped object takes the index of the next kept one.
                    s.ObjIndex = uint8_t(ObjMap[s.ObjIndex]);
                }
                if (s.MtlIndex < MtlMap.Count()) {
                    s.MtlIndex = uint8_t(MtlMap[s.MtlIndex]);
                }
            }
        });
    }
    // 4.
    for (int i = 0; i < UVSets.Count(); i++) {
        if (UVSets[i] == nullptr) {
            continue;
        }
        ClassArray<OneMtlInUVSet> &L = UVSets[i]->MtlsList;
        for (int k = L.Count() - 1; k >= 0; k--) {
            const int m = L[k] != nullptr ? L[k]->MtlIndex : -1;
            // UsedMtl decides here, because MtlMap holds an ordinary index even for a dropped
            // material.
            if (m >= 0 && m < UsedMtl.Count() && UsedMtl[m]) {
                L[k]->MtlIndex = int(MtlMap[m]);
            } else {
                L.DelElement(k);
            }
        }
    }
    // 5.
    for (int f = 0; f < Faces.Count(); f++) {
        FaceInfo &F = Faces[f];
        // Negative means none and stays. Any index in range was marked in step 1, so its record
        // still exists.
        if (F.UVSetIndex >= 0 && F.UVSetIndex < UVMap.Count()) {
            F.UVSetIndex = int16_t(UVMap[F.UVSetIndex]);
        }
        if (F.RTIndex >= 0 && F.RTIndex < RTMap.Count()) {
            F.RTIndex = int16_t(RTMap[F.RTIndex]);
        }
        if (F.ObjIndex < ObjMap.Count()) {
            F.ObjIndex = uint16_t(ObjMap[F.ObjIndex]);
        }
        if (F.MtlIndex < MtlMap.Count()) {
            F.MtlIndex = uint16_t(MtlMap[F.MtlIndex]);
        }
    }
    // 6.
    D::OnChangeMtlList();
    D::OnChangeObjList();
    // 7.
    if (S::CurrentTextureTarget() >= RenderTargets.Count()) {
        S::SetCurViewRT(0);
        D::CreateTexPreview("tex_preview", "DIFFUSE_PREVIEW", PMS.PreviewTexture);
    }
}

// Detaches one face without renumbering: its edges and corner list go, its record in Faces stays.
// A later DeleteFacesGroup that gets to step 4 drops it for having no corners.
void PolyMesh::RemoveFace(unsigned int Face) {
    unsigned int Prev = None;
    hash_context c;
    FaceCorners.start_scan(Face, c);
    while (unsigned int *e = FaceCorners.next(c)) {
        // Prev starts as None, so the first corner makes no edge; the closing repeat supplies the
        // last one. Positions 7, 3, 9, 7 give the edges (3,7), (3,9), (7,9), smaller index first
        // as the table keys them.
        if (Prev < unsigned(Corners.Count()) && *e < unsigned(Corners.Count())) {
            const unsigned int a = Corners[int(Prev)].PosIndex, b = Corners[int(*e)].PosIndex;
            EdgeFaces.del_elm(DWORDS2{std::min(a, b), std::max(a, b)}, Face);
        }
        Prev = *e;
    }
    // Only after the walk, which reads this list to find the edges.
    FaceCorners.del(Face, -1);
}

namespace {
// Shared by object and material deletion; F selects which index of the face is compared.
template <class Field> void DeleteFacesOf(PolyMesh &M, int Index, Field F) {
    DynArray<int> List;
    for (int f = 0; f < M.Faces.Count(); f++) {
        if (int(M.Faces[f].*F) == Index) {
            List.Add(f);
        }
    }
    M.DeleteFacesGroup(List);
    // DeleteFacesGroup returns early when no face matches, before its own call to this; calling it
    // here still drops a record that has no faces.
    M.DeleteUnused();
}
} // namespace

void PolyMesh::DeleteObj(int Index) { DeleteFacesOf(*this, Index, &FaceInfo::ObjIndex); }

void PolyMesh::DeleteMtl(int Index) { DeleteFacesOf(*this, Index, &FaceInfo::MtlIndex); }
