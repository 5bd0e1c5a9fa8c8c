// The paint layer list of the mesh: the layer record's members, IDs and lookups, per-face
// blocks, reordering, deletion, emptiness, the list text and its undo record.
#include "app/core/BinStream.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/LayerLinkList.h"
#include "app/paintmesh/LayerMerge.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/xmlQuote.h"
#include "comms/core/cCoreHooks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

using namespace recordmembers;

// Keeps the paint layers in step across three places: the record list, the ID-to-position table
// and each face's block array, whose entries point back at the records. Edits change the list
// first, then the table, then the faces, and InvalidateLayer re-composites what the layer touches.
// Reversible edits save the list text in LayersBackupText before changing anything and turn it
// into an undo record at the end. This mutex covers block creation in GetSomeLayer, where workers
// may run at once; the other editing methods don't take it.
std::shared_mutex GetSomeLayerMutex;

namespace {
using S = cPaintMesh_Services;

// The slider ranges are handed to the member registration by address, so they live at file scope
// rather than inside RegisterMembers.
CtrlFSliderRange UnitRange{0.0f, 1.0f};
CtrlFSliderRange EmbossRange{0.0f, 5.0f};
CtrlFSliderRange SpecContrastRange{-1.0f, 1.0f};
CtrlFSliderRange SpecBrightnessRange{-255.0f, 255.0f};

int PointCount(const FaceInfo &F) { return int(F.GridW) * int(F.GridH); }

// Releases the block's points, then closes the gap by shifting later entries down. k must be a
// valid index. Indices and pointers to later blocks of the face are stale afterwards, which is why
// loops that free blocks run from the end.
void FreeBlock(FaceInfo &F, int k) {
    ReleaseFaceArray(F.Layers[k].Points);
    LayerOnFace *Items = F.Layers.Items;
    for (int i = k + 1; i < F.Layers.Num; i++) {
        Items[i - 1] = Items[i];
    }
    F.Layers.Num--;
}

// Inserts a copy of Block at k (0..Num); false when memory ran out.
bool InsertBlock(FaceInfo &F, int k, const LayerOnFace &Block) {
    // Add is used only to gain a slot at the end; the loop then shifts entries up until k is free.
    // Block must not refer to an entry of this same face, since the shifting would overwrite it
    // before the final assignment.
    if (F.Layers.Add(Block) < 0) {
        return false;
    }
    LayerOnFace *Items = F.Layers.Items;
    for (int i = F.Layers.Num - 1; i > k; i--) {
        Items[i] = Items[i - 1];
    }
    Items[k] = Block;
    return true;
}

int FindBlock(FaceInfo &F, int ID) {
    for (int k = 0; k < F.Layers.Count(); k++) {
        if (F.Layers[k].LayerID == ID) {
            return k;
        }
    }
    return -1;
}

// Gives -1 for an empty list, so the caller's m + 1 makes 0 the first ID.
int LargestID(ClassArray<OneLayerInfo> &List) {
    int m = -1;
    for (int i = 0; i < List.Count(); i++) {
        if (List[i] != nullptr && List[i]->LayerID > m) {
            m = List[i]->LayerID;
        }
    }
    return m;
}

int FindPosition(ClassArray<OneLayerInfo> &List, int ID) {
    for (int i = 0; i < List.Count(); i++) {
        if (List[i] != nullptr && List[i]->LayerID == ID) {
            return i;
        }
    }
    return -1;
}

// LayerPosByID afresh: entry[ID] = position + 1, Fill for IDs without a layer.
void RebuildLayerPos(PolyMesh &Mesh, int Fill) {
    Mesh.LayerPosByID.Clear();
    const int m = LargestID(Mesh.LayerList);
    Mesh.LayerPosByID.Add(Fill, (m < 0 ? 0 : m) + 1);
    for (int i = 0; i < Mesh.LayerList.Count(); i++) {
        OneLayerInfo *L = Mesh.LayerList[i];
        if (L != nullptr && L->LayerID >= 0 && L->LayerID < Mesh.LayerPosByID.Count()) {
            Mesh.LayerPosByID[L->LayerID] = i + 1;
        }
    }
}

// The result is a position counted from 1, not a list index. It serves for comparing the order of
// two layers; FindPosition gives the index.
int PosOf(PolyMesh &Mesh, int ID) {
    return ID >= 0 && ID < Mesh.LayerPosByID.Count() ? Mesh.LayerPosByID[ID] : -1;
}


// After the list changed order or content: drop blocks (never entry 0) whose layer is gone,
// point every block at its record and sort the blocks by list position.
void CleanFaceBlocks(PolyMesh &Mesh) {
    const int Largest = Mesh.LayerPosByID.Count() - 1;
    for (int f = 0; f < Mesh.Faces.Count(); f++) {
        FaceInfo &F = Mesh.Faces[f];
        if (F.Points == nullptr) {
            continue;
        }
        for (int k = F.Layers.Count() - 1; k >= 1; k--) {
            const int ID = F.Layers[k].LayerID;
            if (ID > Largest || PosOf(Mesh, ID) == -1) {
                FreeBlock(F, k);
            }
        }
        // The records may have been deleted and loaded anew, so the stored pointers can't be
        // relied on; each is looked up again by ID.
        for (int k = 0; k < F.Layers.Count(); k++) {
            F.Layers[k].Layer = Mesh.GetLayer(F.Layers[k].LayerID);
        }
        // Entry 0 holds the base positions: it stays first whatever its layer's position.
        bool Swapped = true;
        while (Swapped) {
            Swapped = false;
            // Starting at 2 compares entries 1 and 2 first, so entry 0 takes no part. Only a
            // strictly smaller position causes a swap, so equal positions can't keep the loop
            // running.
            for (int k = 2; k < F.Layers.Count(); k++) {
                if (PosOf(Mesh, F.Layers[k].LayerID) < PosOf(Mesh, F.Layers[k - 1].LayerID)) {
                    const LayerOnFace t = F.Layers[k];
                    F.Layers[k] = F.Layers[k - 1];
                    F.Layers[k - 1] = t;
                    Swapped = true;
                }
            }
        }
    }
}

// The top byte of Color is the specular value and counts as content. The colour bits alone do not:
// a new block's 0x808080 with zero offset and opacity is empty.
bool PointEmpty(const OneLayerPoint &Q) {
    return Q.Offset.x * Q.Offset.x + Q.Offset.y * Q.Offset.y + Q.Offset.z * Q.Offset.z == 0.0f &&
           !(Q.Opacity > 0.001f) && (Q.Color >> 24) == 0;
}
} // namespace

// Name and LayerID are left alone; AddLayer sets them itself.
void ResetParameters(OneLayerInfo &L) {
    L.Visible = true;
    L.LockTransparency = false;
    L.ColorOp = 0;
    L.DepthOp = 0;
    L.DepthTransparency = 1.0f;
    L.ColorTransparency = 1.0f;
    L.EmbossPower = 0.0f;
    L.Contrast = 0.0f;
    L.Brightness = 0.0f;
    L.SpecContrast = 0.0f;
    L.SpecBrightness = 0.0f;
    L.LinkedLayer = -1;
    L.InverseLinkage = false;
}

// ---- the layer record

void OneLayerInfo::RegisterMembers() {
    // Registration happens once per record; a repeated call returns here.
    if (Registered(this)) {
        return;
    }
    Enumerator *Linkage = ENUM.Get("$LRLINKAGELIST");
    Member<_str>(this, Name, "Name");
    Member<_int>(this, LayerID, "LayerID");
    Member<_bool>(this, Visible, "Visible");
    Member<_bool>(this, LockTransparency, "LockTransparency");
    Member<_int>(this, ColorOp, "ColorOp");
    Member<_int>(this, DepthOp, "DepthOp");
    Member<_float>(this, DepthTransparency, "DepthTransparency", &UnitRange);
    Member<_float>(this, ColorTransparency, "ColorTransparency", &UnitRange);
    Member<_float>(this, EmbossPower, "EmbossPower", &EmbossRange);
    Member<_float>(this, Contrast, "Contrast", &UnitRange);
    Member<_float>(this, Brightness, "Brightness", &UnitRange);
    Member<_float>(this, SpecContrast, "SpecContrast", &SpecContrastRange);
    Member<_float>(this, SpecBrightness, "SpecBrightness", &SpecBrightnessRange);
    Member<_index>(this, LinkedLayer, "LinkedLayer", Linkage);
    Member<_bool>(this, InverseLinkage, "InverseLinkage");
}

bool OneLayerInfo::OnChangeMember(BaseClass *, void *, void *, const char *MemberName) {
    // A new name changes nothing on the surface, so it costs no re-compositing. A null member name
    // is treated as a change that does.
    if (MemberName == nullptr || std::strcmp(MemberName, "Name") != 0) {
        PMS.InvalidateLayer(LayerID);
    }
    return true;
}

// ---- IDs and lookups

int PolyMesh::AddLayer(bool MakeActive, int AfterPosition, int ID) {
    S::ClearSculptHash();
    const int m = LargestID(LayerList);
    // New IDs go above the largest in use, so gaps aren't filled: with layers 0 and 5 the next is
    // 6. A caller passing its own ID must know it is unused; GetLayer looks it up first.
    const int NewID = ID == -1 ? m + 1 : ID;
    if (NewID < 0 || NewID > MaxLayerID) {
        comms::CoreError("Layer ID %d is out of range", NewID);
        return -1;
    }
    OneLayerInfo *L = new (std::nothrow) OneLayerInfo;
    if (L == nullptr) {
        comms::CoreError("Out of memory adding a layer");
        return -1;
    }
    ResetParameters(*L);
    L->LayerID = NewID;
    L->Name.print("Layer %d", NewID);
    // AfterPosition is a list index, with -1 meaning the end. In a list of three, 0 inserts at
    // index 1, and 9 is cut down to 3, which also appends.
    const bool Done = AfterPosition == -1 ? LayerList.Add(L) >= 0
                                          : LayerList.Insert(std::min(AfterPosition + 1, LayerList.Count()), L);
    if (!Done) {
        // The list did not take the record, so it still belongs to this method.
        delete L;
        comms::CoreError("Out of memory adding a layer");
        return -1;
    }
    // The insertion may have moved every later layer, so the whole table is rebuilt, before the
    // new ID can become current.
    RebuildLayerPos(*this, 0);
    if (MakeActive) {
        CurrLayer = NewID;
    }
    return NewID;
}

int PolyMesh::AddLayer(bool MakeActive, const char *Name) {
    // The first layer with this name is reused as it is, and MakeActive has no effect on it. A
    // null name is compared and stored as an empty string.
    for (int i = 0; i < LayerList.Count(); i++) {
        OneLayerInfo *L = LayerList[i];
        if (L != nullptr && std::strcmp(L->Name.cpchar(), Name != nullptr ? Name : "") == 0) {
            return L->LayerID;
        }
    }
    const int ID = AddLayer(MakeActive, -1, -1);
    if (ID >= 0) {
        LayerList[FindPosition(LayerList, ID)]->Name.Assign(Name != nullptr ? Name : "");
    }
    return ID;
}

// A lookup that creates: an ID without a record gets one at the end of the list, so even
// GetVisible can add a layer. -1 stands for layer 0. Null comes back when the ID is out of range
// or memory runs out.
OneLayerInfo *PolyMesh::GetLayer(int ID) {
    if (ID == -1) {
        ID = 0;
    }
    const int p = FindPosition(LayerList, ID);
    if (p >= 0) {
        return LayerList[p];
    }
    if (AddLayer(false, -1, ID) < 0) {
        return nullptr;
    }
    OneLayerInfo *L = LayerList[FindPosition(LayerList, ID)];
    // Faces may already hold blocks with this ID from before the record existed; they are pointed
    // at the new one.
    for (int f = 0; f < Faces.Count(); f++) {
        FaceInfo &F = Faces[f];
        for (int k = 0; k < F.Layers.Count(); k++) {
            if (F.Layers[k].LayerID == ID) {
                F.Layers[k].Layer = L;
            }
        }
    }
    return L;
}

// The returned pointer goes straight into the face's block array and stays good only until a block
// is added to or removed from that face. The first search runs without the lock, so two threads
// must not work on the same face.
LayerOnFace *PolyMesh::GetSomeLayer(int Face, int ID, bool Create, FaceArrayCarver *Arrays) {
    if (Face < 0 || Face >= Faces.Count()) {
        return nullptr;
    }
    FaceInfo &F = Faces[Face];
    const int Found = FindBlock(F, ID);
    if (Found >= 0) {
        return &F.Layers[Found];
    }
    if (!Create) {
        return nullptr;
    }
    // The points belong to this face alone: only the layer list and the face's blocks need the
    // lock, and workers making grids would otherwise queue behind each other's allocations.
    const int n = PointCount(F);
    // A face without grid points still gets a non-null array of length zero, so null here means
    // only that memory ran out.
    OneLayerPoint *Points = Arrays != nullptr && n > 0 ? Arrays->Take<OneLayerPoint>(size_t(n))
                                                       : new (std::nothrow) OneLayerPoint[size_t(n < 0 ? 0 : n)];
    if (Points == nullptr) {
        comms::CoreError("Out of memory making a layer block");
        return nullptr;
    }
    for (int i = 0; i < n; i++) {
        Points[i] = OneLayerPoint{{0.0f, 0.0f, 0.0f}, 0x808080u, 0.0f, 0.0f};
    }
    // Filing the block writes only this face, so workers filing blocks of layers that exist
    // share the lock; adding a layer walks every face's blocks and takes it alone.
    const auto File = [&](OneLayerInfo *L) -> LayerOnFace * {
        const int p = PosOf(*this, ID);
        LayerOnFace Block{Points, ID, L};
        // The new block goes before the first one whose layer lies higher. With a base block and
        // blocks at positions 2 and 5, a layer at 3 lands at index 2. The search skips entry 0,
        // and a face with no blocks gets index 0.
        int At = F.Layers.Count();
        for (int k = 1; k < F.Layers.Count(); k++) {
            if (p < PosOf(*this, F.Layers[k].LayerID)) {
                At = k;
                break;
            }
        }
        if (Arrays != nullptr) {
            F.Layers.TakeFirstRoom(*Arrays);
        }
        // The points have no owner until the block is filed, so they are released here on failure.
        if (L == nullptr || !InsertBlock(F, At, Block)) {
            ReleaseFaceArray(Points);
            return nullptr;
        }
        return &F.Layers[At];
    };
    {
        // The inner scope ends the shared lock before the exclusive one is requested. A
        // shared_mutex can't be upgraded, and asking while still holding the shared lock would
        // deadlock.
        std::shared_lock<std::shared_mutex> Shared(GetSomeLayerMutex);
        const int Listed = FindPosition(LayerList, ID == -1 ? 0 : ID);
        if (Listed >= 0) {
            return File(LayerList[Listed]);
        }
    }
    std::lock_guard<std::shared_mutex> Alone(GetSomeLayerMutex);
    // Another worker may have added the layer between the two locks, so GetLayer searches again
    // before creating. It runs before File's body, which therefore reads the rebuilt position
    // table.
    return File(GetLayer(ID));
}

LayerOnFace *PolyMesh::GetCurrentLayer(int Face, bool Create, FaceArrayCarver *Arrays) {
    return GetSomeLayer(Face, CurrLayer, Create, Arrays);
}

void PolyMesh::SetActiveLayer(int ID) {
    if (ID != CurrLayer) {
        // The stores are told while CurrLayer still holds the previous ID.
        StoresSetCurrentLayer(this, ID);
    }
    CurrLayer = ID;
}

void PolyMesh::SetVisible(int ID, bool Visible) {
    OneLayerInfo *L = GetLayer(ID);
    if (L != nullptr) {
        L->Visible = Visible;
        InvalidateLayer(ID);
    }
}

bool PolyMesh::GetVisible(int ID) {
    OneLayerInfo *L = GetLayer(ID);
    return L != nullptr && L->Visible;
}

// Only faces holding a block of this layer are re-composited, so it must run while those blocks
// still exist.
void PolyMesh::InvalidateLayer(int ID) {
    StoresMarkDirtyLayer(this, ID);
    for (int f = 0; f < Faces.Count(); f++) {
        FaceInfo &F = Faces[f];
        for (int k = 0; k < F.Layers.Count(); k++) {
            if (F.Layers[k].LayerID != ID) {
                continue;
            }
            DynArray<unsigned int> FaceCornerList;
            GetFaceVerts(unsigned(f), FaceCornerList);
            for (int c = 0; c < FaceCornerList.Count(); c++) {
                if (FaceCornerList[c] < unsigned(Corners.Count())) {
                    const unsigned int v = Corners[int(FaceCornerList[c])].PosIndex;
                    InvalidatePosVertex(v);
                    if (v < unsigned(Positions.Count())) {
                        Positions[int(v)].Dirty = 1;
                    }
                }
            }
            AddDirtyFace(unsigned(f));
            CalcFaceAttributesWithLayers(f);
            InvalidateFaceGeometry(unsigned(f), true, true);
        }
    }
    // The re-composited faces' normals, and the vertices their corners marked.
    for (int f = 0; f < Faces.Count(); f++) {
        for (int k = 0; k < Faces[f].Layers.Count(); k++) {
            if (Faces[f].Layers[k].LayerID == ID) {
                CreateFaceNormals(unsigned(f), false);
                break;
            }
        }
    }
    // Positions are divided by their weight: a sum of (6, 0, 0) with weight 3 becomes (2, 0, 0).
    // The loop covers the whole mesh, but a vertex already at weight 1 comes through unchanged.
    // Weight 0 skips the division.
    for (int v = 0; v < Positions.Count(); v++) {
        VertexPos &P = Positions[v];
        P.Dirty = 0;
        if (P.Weight > 0.0f) {
            P.Pos = P.Pos / P.Weight;
        }
        P.Weight = 1.0f;
    }
    for (int n = 0; n < Normals.Count(); n++) {
        Normals[n].Normalize();
    }
}

// ---- reordering, copies, deletion

int PolyMesh::DuplicateLayer(int ID) {
    // The text must be taken before the first change, since DropLayersInfoToUndo at the end
    // records it as the state to return to.
    StoreLayersInfo(LayersBackupText);
    S::ClearSculptHash();
    OneLayerInfo *Src = GetLayer(ID);
    const int n = AddLayer(false, -1, -1);
    if (Src == nullptr || n < 0) {
        return -1;
    }
    Src = GetLayer(ID);
    OneLayerInfo *Dst = GetLayer(n);
    int d = FindPosition(LayerList, n);
    // The new layer starts at the end and steps down until the source is right below it.
    // Duplicating 1 in [0, 1, 2] gives [0, 1, 2, 3], then [0, 1, 3, 2]. Each step swaps the two
    // table entries, so no rebuild is needed.
    while (d > 0 && LayerList[d - 1] != Src) {
        OneLayerInfo *Below = LayerList[d - 1];
        LayerList.Move(d, d - 1);
        std::swap(LayerPosByID[n], LayerPosByID[Below->LayerID]);
        d--;
    }
    // Copy works on the whole record, so the ID and name are set after it; otherwise the duplicate
    // could end up with its source's ID.
    Src->Copy(Dst, false);
    Dst->LayerID = n;
    Dst->Name.Assign(Src->Name);
    Dst->Name.Add(" copy");
    for (int f = 0; f < Faces.Count(); f++) {
        FaceInfo &F = Faces[f];
        const int k = FindBlock(F, ID);
        if (k < 0) {
            continue;
        }
        const int Count = PointCount(F);
        OneLayerPoint *Copy = new (std::nothrow) OneLayerPoint[size_t(Count < 0 ? 0 : Count)];
        // Running out of memory costs the duplicate only this face's block; the other faces are
        // still copied.
        if (Copy == nullptr) {
            comms::CoreError("Out of memory copying a layer block");
            continue;
        }
        if (Count > 0) {
            std::memcpy(Copy, F.Layers[k].Points, sizeof(OneLayerPoint) * size_t(Count));
        }
        // k + 1 puts the copy directly above its source, matching the list order.
        if (!InsertBlock(F, k + 1, LayerOnFace{Copy, n, Dst})) {
            delete[] Copy;
        }
    }
    StoresDuplicateLayer(this, ID, Dst);
    InvalidateLayer(n);
    DropLayersInfoToUndo(CurrLayer);
    return n;
}

namespace {
// Swaps the layer with its neighbour Step (+1 up, -1 down) in the list and on every face.
void MoveLayer(PolyMesh &Mesh, int ID, int Step) {
    S::ClearSculptHash();
    Mesh.StoreLayersInfo(Mesh.LayersBackupText);
    const int p = FindPosition(Mesh.LayerList, ID);
    const int q = p + Step;
    // An unknown ID, or a layer already at the end it is moving towards, leaves the list untouched
    // and makes no undo record.
    if (p < 0 || q < 0 || q >= Mesh.LayerList.Count()) {
        return;
    }
    const int a = Mesh.LayerList[q]->LayerID;
    Mesh.LayerList.Move(p, q);
    if (PosOf(Mesh, ID) >= 0 && PosOf(Mesh, a) >= 0) {
        std::swap(Mesh.LayerPosByID[ID], Mesh.LayerPosByID[a]);
    }
    for (int f = 0; f < Mesh.Faces.Count(); f++) {
        FaceInfo &F = Mesh.Faces[f];
        const int k = FindBlock(F, ID);
        const int j = k + Step;
        // Blocks trade places only when the neighbour's block is next to this one. A face lacking
        // either layer has no order between them to change.
        if (k >= 0 && j >= 0 && j < F.Layers.Count() && F.Layers[j].LayerID == a) {
            std::swap(F.Layers[k], F.Layers[j]);
        }
    }
    StoresMoveLayer(&Mesh, ID, a, Step);
    Mesh.InvalidateLayer(ID);
    Mesh.DropLayersInfoToUndo(ID);
}
} // namespace

void PolyMesh::MoveLayerUp(int ID) { MoveLayer(*this, ID, 1); }

void PolyMesh::MoveLayerDown(int ID) { MoveLayer(*this, ID, -1); }

void PolyMesh::PlaceLayer(int ID, int Target, bool After) {
    S::ClearSculptHash();
    StoreLayersInfo(LayersBackupText);
    const int p = FindPosition(LayerList, ID);
    if (p < 0) {
        return;
    }
    OneLayerInfo *L = LayerList[p];
    // Del takes the pointer out of the list but must leave the record alive, as L goes back in
    // below.
    LayerList.Del(p, 1);
    int At = 0;
    if (Target != -1) {
        // The target is looked up after the removal, so its index fits the shortened list. Moving
        // 0 after 2 in [0, 1, 2, 3]: the list is [1, 2, 3], t is 1, At is 2, and the result is [1,
        // 2, 0, 3]. A target of -1 means the bottom.
        const int t = FindPosition(LayerList, Target);
        // A target that names no other layer leaves the layer where it was.
        At = t < 0 ? p : (After ? t + 1 : t);
    }
    if (!LayerList.Insert(At, L)) {
        // If the insertion fails the layer goes to the end, so that the record isn't lost.
        LayerList.Add(L);
    }
    RebuildLayerPos(*this, -1);
    CleanFaceBlocks(*this);
    ModelPointsScope::UpdateLayersValidation();
    InvalidateLayer(ID);
    DropLayersInfoToUndo(ID);
}

void PolyMesh::DeleteLayer(int ID, bool WithUndo) {
    S::ClearSculptHash();
    if (WithUndo) {
        // The order matters: the undo copy needs the blocks intact, and hiding the layer
        // re-composites its faces without it. InvalidateLayer finds those faces through the
        // blocks, so this can't wait until they are freed.
        DropLayerToUndo(ID);
        SetVisible(ID, false);
        InvalidateLayer(ID);
    }
    for (int f = 0; f < Faces.Count(); f++) {
        FaceInfo &F = Faces[f];
        for (int k = F.Layers.Count() - 1; k >= 0; k--) {
            if (F.Layers[k].LayerID == ID) {
                FreeBlock(F, k);
            }
        }
    }
    const int p = FindPosition(LayerList, ID);
    if (p >= 0) {
        LayerList.DelElement(p);
    }
    StoresDeleteLayer(this, ID);
    if (WithUndo) {
        cFaceUndo_Services::DropSurfaceUndo(false);
    }
}

void PolyMesh::DelLayerOnFace(int Face, int ID) {
    if (Face < 0 || Face >= Faces.Count()) {
        return;
    }
    const int k = FindBlock(Faces[Face], ID);
    if (k >= 0) {
        FreeBlock(Faces[Face], k);
    }
}

void PolyMesh::CheckFaceOnEmptyness(int Face, int ID) {
    if (Face < 0 || Face >= Faces.Count()) {
        return;
    }
    FaceInfo &F = Faces[Face];
    const int k = FindBlock(F, ID);
    if (k < 0) {
        return;
    }
    const OneLayerPoint *Q = F.Layers[k].Points;
    // One point with content keeps the whole block. A face with no grid points passes the loop at
    // once and loses its block.
    for (int i = 0; i < PointCount(F); i++) {
        if (!PointEmpty(Q[i])) {
            return;
        }
    }
    FreeBlock(F, k);
}

void PolyMesh::CheckLayerOnEmptyness(int ID) {
    for (int f = 0; f < Faces.Count(); f++) {
        CheckFaceOnEmptyness(f, ID);
    }
}

void PolyMesh::DeleteLayerContence(int ID) {
    // The work is done on the mesh behind CPMS, not on this object.
    PolyMesh &Mesh = *CPMS;
    const bool Depth = S::ChannelEnabled(0);
    const bool Colour = S::ChannelEnabled(1);
    const bool Specular = S::ChannelEnabled(3);
    DynArray<int> Changed;
    for (int f = 0; f < Mesh.Faces.Count(); f++) {
        FaceInfo &F = Mesh.Faces[f];
        if (!F.Visible || F.Freeze == 2 || F.Points == nullptr) {
            continue;
        }
        const int k = FindBlock(F, ID);
        if (k < 0 || F.Layers[k].Points == nullptr) {
            continue;
        }
        OneLayerPoint *Q = F.Layers[k].Points;
        bool FaceChanged = false, Content = false;
        for (int i = 0; i < PointCount(F); i++) {
            // A point's Freeze is the share that survives: at 0.25 an offset of 4 becomes 1, while
            // points from 0.999 up are left exactly as they are.
            const float Keep = F.Points[i].Freeze;
            if (Keep < 0.999f) {
                if (Depth && (Q[i].Offset.x != 0.0f || Q[i].Offset.y != 0.0f || Q[i].Offset.z != 0.0f)) {
                    Q[i].Offset = Q[i].Offset * Keep;
                    FaceChanged = true;
                }
                if (Colour && Q[i].Opacity != 0.0f) {
                    Q[i].Opacity *= Keep;
                    FaceChanged = true;
                }
                const unsigned int Spec = Q[i].Color >> 24;
                // Specular is scaled here only when the colour channel is off. A value of 200 with
                // Keep 0.25 becomes 50; the clamp keeps the result within the one byte it is
                // shifted into.
                if (Specular && !Colour && Spec != 0) {
                    float s = float(Spec) * Keep;
                    s = s < 0.0f ? 0.0f : s > 255.0f ? 255.0f : s;
                    Q[i].Color = (Q[i].Color & 0xFFFFFFu) | (unsigned(s) << 24);
                    FaceChanged = true;
                }
            }
            // Frozen points are tested too, since this stands outside the Keep check: a block with
            // anything left under the freeze is not freed.
            if (Q[i].Offset.x != 0.0f || Q[i].Offset.y != 0.0f || Q[i].Offset.z != 0.0f || Q[i].Opacity > 0.0f) {
                Content = true;
            }
        }
        if (FaceChanged) {
            Mesh.AddDirtyFace(unsigned(f));
            Changed.Add(f);
            if (!Content) {
                FreeBlock(F, k);
            }
        }
    }
    // The vertex update of a depth change belongs to the dirty-face refresh; colour is
    // re-composited here.
    for (int i = 0; i < Changed.Count(); i++) {
        Mesh.CalcFaceAttributesWithLayers(Changed[i]);
    }
    for (int t = 0; t < Mesh.RenderTargets.Count(); t++) {
        // Not every render target has a paint store, so null is skipped.
        if (ModelPointsScope *s = Mesh.RenderTargets[t]->PaintStore) {
            s->DeleteUnfrozen(ID, Depth, Colour, Specular);
        }
    }
}

void PolyMesh::DropLayerToUndo(int ID) {
    StoreLayersInfo(LayersBackupText);
    // The text above was saved first and so keeps the previously active layer. The per-face call
    // is given no layer ID, which is why CurrLayer is set before the loop; it stays on this layer
    // afterwards.
    CurrLayer = ID;
    for (int f = 0; f < Faces.Count(); f++) {
        DropEvenEmptyFaceToUndo(unsigned(f));
    }
    StoresDropLayerToLBackup(this, ID);
}

// ---- the list text and its undo record

void PolyMesh::StoreLayersInfo(_str &Text) {
    // Links are written by layer name, so the link list has to match this list before Save. The
    // result is the active ID, a line break, then the XML, for example "3" on the first line and
    // the list after it.
    FillLayerLinkList(LayerList);
    Text.Clear();
    Text.Add(CurrLayer);
    Text.Add("\n");
    xmlQuote Root;
    LayerList.Save(Root, &LayerList);
    DString Body;
    Root.GetXMLSource(&Body, 0);
    Text.Add(Body);
}

// Returns false only for a damaged text, and then the layers and CurrLayer are unchanged. An empty
// text means nothing to restore and counts as success.
bool PolyMesh::RestoreLayersInfo(_str &Text) {
    const char *t = Text.cpchar();
    if (t == nullptr || t[0] == 0) {
        return true;
    }
    _str Now;
    StoreLayersInfo(Now);
    // A text equal to the present state ends here, which avoids replacing the records and sorting
    // every face's blocks.
    if (std::strcmp(Now.cpchar(), t) == 0) {
        return true;
    }
    // strtol stops at the line break, so only the first line is read as the active ID.
    const long Curr = std::strtol(t, nullptr, 10);
    const char *Body = std::strchr(t, '\n');
    if (Body == nullptr) {
        CurrLayer = int(Curr);
        return true;
    }
    static bool ClassKnown = false;
    if (!ClassKnown) {
        // Loading makes the list's entries by class name.
        OneLayerInfo Entry;
        reg_class(&Entry, nullptr);
        ClassKnown = true;
    }
    // Parsed aside: a damaged text must not cost the list the blocks still refer to. Links name
    // their mask layers as the text's own list did: a first pass gives those names.
    ClassArray<OneLayerInfo> Named, Parsed;
    xmlQuote Root;
    ErrorPager Errors;
    bool Good = Root.Load(Body + 1) > 0 && Named.Load(Root, &Named, &Errors);
    FillLayerLinkList(Named);
    Good = Good && Parsed.Load(Root, &Parsed, &Errors) && Errors.text.Length() == 0;
    DynArray<unsigned char> Seen;
    for (int i = 0; Good && i < Parsed.Count(); i++) {
        const int ID = Parsed[i] != nullptr ? Parsed[i]->LayerID : -1;
        if (ID < 0 || ID > MaxLayerID) {
            Good = false;
            break;
        }
        // Seen grows to reach the ID: with 2 entries and ID 4, three zeros are added to make 5. If
        // it is still too short, the memory ran out and the text is refused, as it is for a
        // repeated ID.
        if (Seen.Count() <= ID) {
            Seen.Add(0, ID + 1 - Seen.Count());
        }
        if (Seen.Count() <= ID || Seen[ID] != 0) {
            Good = false;
            break;
        }
        Seen[ID] = 1;
    }
    if (!Good) {
        // The first pass left the link list filled from Named, so it is filled again from the
        // layers that stay.
        FillLayerLinkList(LayerList);
        comms::CoreError("The layer list text is damaged; the layers are kept as they were");
        return false;
    }
    CurrLayer = int(Curr);
    // From here until CleanFaceBlocks the faces' blocks point at deleted records, so nothing in
    // between may follow those pointers.
    LayerList.DeleteAll();
    for (int i = 0; i < Parsed.Count(); i++) {
        LayerList.Add(Parsed[i]);
    }
    // The records now belong to LayerList. Clear has to forget the pointers without deleting them,
    // or both lists would free the same records.
    Parsed.Clear();
    RebuildLayerPos(*this, -1);
    CleanFaceBlocks(*this);
    ModelPointsScope::UpdateLayersValidation();
    S::SelectCurrentLayer(CurrLayer);
    return true;
}

// Expects StoreLayersInfo to have filled LayersBackupText before the edit. The record is three
// 4-byte fields, then the text with its closing zero.
void PolyMesh::DropLayersInfoToUndo(int ID) {
    MemoryBinStream Record;
    const uint32_t Tag = ('L' << 24) | ('R' << 16) | ('0' << 8) | '1';
    const int32_t Caller = ID;
    // The stored length counts the closing zero: a text of 10 characters gives 11, and the whole
    // record takes 12 + 11 = 23 bytes.
    const int32_t L = LayersBackupText.Length() + 1;
    Record.Write(&Tag, 4);
    Record.Write(&Caller, 4);
    Record.Write(&L, 4);
    const char *t = LayersBackupText.cpchar();
    Record.Write(t != nullptr ? t : "", unsigned(L - 1));
    const char Zero = 0;
    Record.Write(&Zero, 1);
    // Emptied once written, so a later edit can't record this older state by mistake.
    LayersBackupText.Clear();
    S::SaveUndoInfo(Record);
}
