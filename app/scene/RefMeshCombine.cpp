// PolyMesh::CombineWith (one paint mesh appended to another) and ReorderObjects.
#include "app/scene/MeshImport.h"

#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"

#include "comms/core/cCoreHooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Joins paint meshes by appending: incoming elements land behind what the target already holds, so
// indices stored in the incoming data are shifted or remapped to match. CombineWith consumes its
// argument: it rewrites the other mesh's owned objects in place, then moves them and the faces'
// storage over by pointer, which leaves that mesh stripped. ReorderObjects copies instead: it
// builds old-to-new index maps for the objects it was asked for, checks them all, and only then
// writes to the destination. The helpers at the top serve CombineWith.
OneLayerInfo *LayerWithID(PolyMesh &m, int ID) {
    for (int i = 0; i < m.LayerList.Count(); i++) {
        if (m.LayerList[i]->LayerID == ID) {
            return m.LayerList[i];
        }
    }
    return nullptr;
}

// Name, or Name followed by the smallest number 1, 2, 3, ... that no entry of Taken has.
std::string UniqueName(const std::string &Name, const std::unordered_set<std::string> &Taken) {
    if (Taken.count(Name) == 0) {
        return Name;
    }
    // With "Box" and "Box1" taken, k = 1 gives "Box1", which is refused, and k = 2 returns "Box2".
    // The result is not entered into Taken here; the caller does that, or the next equal name
    // would get the same answer.
    for (int k = 1;; k++) {
        std::string Try = Name + std::to_string(k);
        if (Taken.count(Try) == 0) {
            return Try;
        }
    }
}

// Moves every element of From to the end of To; From is left empty, its elements not deleted.
template <class T> void TakeOver(ClassArray<T> &To, ClassArray<T> &From) {
    for (int i = 0; i < From.Count(); i++) {
        To.Add(From[i]);
    }
    // The cast calls Clear of the plain pointer array rather than one of ClassArray's own. To
    // holds the same pointers by now, so deleting the elements here would leave them dangling.
    static_cast<DynArray<T *> &>(From).Clear();
}

// Walks the whole table and gives -1 for an empty one, so that the result plus 1 is a free key in
// either case: 0 for an empty table, 8 when the highest key is 7. Keys are compared as int and are
// taken to be below 2^31.
int HighestKey(uni_hash<unsigned int, unsigned int, 1470993, 512> &Table) {
    int High = -1;
    hash_context c;
    for (int i = Table.next_i(c); i != -1; i = Table.next_i(c)) {
        const int k = int(Table.elem_rec(i)->key);
        High = k > High ? k : High;
    }
    return High;
}

// Whether any per-texel store of Other would wrap a one-byte id once offset.
bool StoreIdsWrap(PolyMesh &Other, int O0, int M0) {
    bool Stores = false;
    for (int i = 0; i < Other.RenderTargets.Count(); i++) {
        Stores |= Other.RenderTargets[i] != nullptr && Other.RenderTargets[i]->PaintStore != nullptr;
    }
    // Without a per-texel store the ids sit only in the faces' 16-bit fields, where the limit of
    // 256 does not apply.
    if (!Stores) {
        return false;
    }
    // The highest id after the shift is offset + count - 1: 200 objects here and 56 there end at
    // 255, which still fits a byte; with 57 the last one would become 256 and wrap to 0.
    return O0 + Other.Objects.Count() - 1 > 255 || M0 + Other.Materials.Count() - 1 > 255;
}

// Room for More further elements taken at once, the block grown where it lies when it can:
// added one by one, a scene-sized array is copied again at every growth. Quiet when memory
// runs short: the adds then grow it as usual.
template <class Array> void Reserve(Array &a, long long More) {
    // Worked in 64 bits, so two large counts cannot overflow before the test. A total past the int
    // range, or nothing to add, skips the reservation.
    const long long n = a.Count() + More + 1;
    if (More > 0 && n <= 0x7fffffff) {
        const comms::cQuietAllocation Quiet;
        a.CheckExactInPlace(int(n));
    }
}

} // namespace

// Each refusal comes before the first change, so false means that both meshes are as they were.
// After true, this mesh holds the other's objects, materials, render targets, UV sets, sub-face
// lists and the storage of its faces. Other itself is not deleted here.
bool PolyMesh::CombineWith(PolyMesh *Other) {
    if (Other == nullptr || Other == this) {
        comms::CoreError("Combine: no other mesh to append");
        return false;
    }
    PolyMesh &o = *Other;
    if (StoreIdsWrap(o, Objects.Count(), Materials.Count())) {
        comms::CoreError("Combine: more than 256 objects or materials cannot share per-pixel paint");
        MeshImport_Services::ShowMessage("TOO_MANY_OBJECTS_TO_COMBINE", "Warning");
        return false;
    }
    // 1.
    cPaintMesh_Services::CopyFaceToFace_Clear();
    // Taken before anything is appended, because these counts are the offsets of the incoming
    // indices: with 100 positions here, the other mesh's position 5 becomes 105.
    const unsigned int P0 = unsigned(Positions.Count()), N0 = unsigned(Normals.Count());
    const unsigned int U0 = unsigned(Corners.Count()), F0 = unsigned(Faces.Count());
    // 2.
    for (int i = 0; i < o.LayerList.Count(); i++) {
        OneLayerInfo *Src = o.LayerList[i];
        // Layers are matched by ID, not by their place in the list, and a missing one is added
        // under the same ID. This has to precede the face and tile steps, which look their layer
        // pointers up by ID in this mesh's list. A layer that cannot be added is skipped, and
        // those lookups then give null.
        OneLayerInfo *Dst = LayerWithID(*this, Src->LayerID);
        if (Dst == nullptr && Src->LayerID != -1 && AddLayer(false, -1, Src->LayerID) >= 0) {
            Dst = LayerWithID(*this, Src->LayerID);
        }
        if (Dst != nullptr) {
            Src->Copy(Dst, false);
        }
    }
    Reserve(Positions, o.Positions.Count());
    // Counts the padding of step 3 as well: with 100 positions, no original positions and 50
    // incoming, this asks for room for 150.
    Reserve(OrigPositions, Positions.Count() - OrigPositions.Count() + o.Positions.Count());
    Reserve(Normals, o.Normals.Count());
    Reserve(Corners, o.Corners.Count());
    Reserve(Faces, o.Faces.Count());
    {
        const comms::cQuietAllocation Quiet;
        FaceCorners.reserve(o.FaceCorners.elem_count(), PopulateOnWorkers);
        EdgeFaces.reserve(o.FaceCorners.elem_count(), PopulateOnWorkers);
    }
    // 3.
    for (int i = OrigPositions.Count(); i < Positions.Count(); i++) {
        OrigPositions.Add(Positions[i].Pos);
    }
    for (int i = 0; i < o.Positions.Count(); i++) {
        Positions.Add(o.Positions[i]);
        const comms::cVec3 &p = o.Positions[i].Pos;
        Bounds.Min = comms::cVec3(std::min(Bounds.Min.x, p.x), std::min(Bounds.Min.y, p.y), std::min(Bounds.Min.z, p.z));
        Bounds.Max = comms::cVec3(std::max(Bounds.Max.x, p.x), std::max(Bounds.Max.y, p.y), std::max(Bounds.Max.z, p.z));
    }
    // The bound on Positions drops surplus originals of the other mesh, and the loop after this
    // one fills a shortfall from the positions themselves. Either way both arrays end at the same
    // length.
    for (int i = 0; i < o.OrigPositions.Count() && OrigPositions.Count() < Positions.Count(); i++) {
        OrigPositions.Add(o.OrigPositions[i]);
    }
    for (int i = OrigPositions.Count(); i < Positions.Count(); i++) {
        OrigPositions.Add(Positions[i].Pos);
    }
    // 4.
    for (int i = 0; i < o.Normals.Count(); i++) {
        Normals.Add(o.Normals[i]);
    }
    for (int i = 0; i < o.Corners.Count(); i++) {
        VertexUV v = o.Corners[i];
        v.PosIndex += P0;
        v.NormalIndex += N0;
        Corners.Add(v);
    }
    // 5.
    for (int i = 0; i < o.SubFaceLists.Count(); i++) {
        // Changed in place, since the lists themselves move over. It has to be done before
        // TakeOver, which leaves o.SubFaceLists empty.
        SubFaceList &s = *o.SubFaceLists[i];
        for (int k = 0; k < s.SubFaces.Count(); k++) {
            s.SubFaces[k] += int(F0);
        }
        for (int k = 0; k < s.NodePositions.Count(); k++) {
            s.NodePositions[k] += int(P0);
        }
        for (int k = 0; k < s.NodeNormals.Count(); k++) {
            s.NodeNormals[k] += int(N0);
        }
        for (int k = 0; k < s.NodeCorners.Count(); k++) {
            s.NodeCorners[k] += int(U0);
        }
    }
    TakeOver(SubFaceLists, o.SubFaceLists);
    // 6.
    const int O0 = Objects.Count(), M0 = Materials.Count();
    // 7.
    std::unordered_set<std::string> Taken;
    // Names of this mesh stay; only incoming ones are altered. Each accepted name joins Taken, so
    // incoming duplicates are kept apart too: with "Head" here and two named "Head" there, the two
    // become "Head1" and "Head2".
    for (int i = 0; i < Objects.Count(); i++) {
        Taken.insert(Objects[i]->Name.cpchar());
    }
    for (int i = 0; i < o.Objects.Count(); i++) {
        const std::string n = UniqueName(o.Objects[i]->Name.cpchar(), Taken);
        o.Objects[i]->Name.Assign(n.c_str());
        Taken.insert(n);
    }
    TakeOver(Objects, o.Objects);
    // Objects and materials are named independently, so a material may share its name with an
    // object.
    Taken.clear();
    for (int i = 0; i < Materials.Count(); i++) {
        Taken.insert(Materials[i]->Name.cpchar());
    }
    for (int i = 0; i < o.Materials.Count(); i++) {
        const std::string n = UniqueName(o.Materials[i]->Name.cpchar(), Taken);
        o.Materials[i]->Name.Assign(n.c_str());
        Taken.insert(n);
    }
    TakeOver(Materials, o.Materials);
    // Read while the other mesh's targets are still out of the list; step 12 moves them in.
    const int R0 = RenderTargets.Count();
    // 8.
    for (int f = 0; f < o.Faces.Count(); f++) {
        FaceInfo &S = o.Faces[f];
        FaceInfo F = S;
        for (int k = 0; k < 4; k++) {
            // -1 marks an edge without a neighbour and must not be shifted into a real face index.
            if (F.Neighbours[k] != -1) {
                F.Neighbours[k] += int(F0);
            }
        }
        for (int k = 0; k < F.Layers.Count(); k++) {
            // The copied pointer leads to a layer of the other mesh, so it is replaced by this
            // mesh's layer of the same ID.
            F.Layers[k].Layer = LayerWithID(*this, F.Layers[k].LayerID);
        }
        F.MtlIndex = uint16_t(F.MtlIndex + M0);
        F.ObjIndex = uint16_t(F.ObjIndex + O0);
        // Negative values are markers, not places in RenderTargets, and stay as they are.
        if (F.RTIndex >= 0) {
            F.RTIndex = int16_t(F.RTIndex + R0);
        }
        F.Backup = nullptr;
        // F is a plain copy and already holds these pointers. S gives them up so that the storage
        // has one owner and clearing the other mesh cannot free what this one uses.
        S.Points = nullptr;
        S.TexelList = nullptr;
        S.Layers = FaceLayers{nullptr, 0, 0};
        S.GridW = S.GridH = 0;
        const unsigned int New = F0 + unsigned(f);
        Faces.Add(F);
        hash_context h;
        o.FaceCorners.start_scan(unsigned(f), h);
        // The stored list already repeats its first corner at the end (five entries for a quad),
        // so it is copied as it stands, without adding a closing entry.
        while (unsigned int *e = o.FaceCorners.next(h)) {
            FaceCorners.add(New, *e + U0);
        }
        FinalizeFace(New);
        if (F.Points != nullptr) {
            AddDirtyFace(New);
        }
    }
    // 9.
    OrigUVSet.UV.Free();
    OrigUVSet.Indices.Free();
    // 10.
    const unsigned int b = unsigned(HighestKey(CarcassCorners) + 1);
    {
        hash_context c;
        for (int i = o.CarcassCorners.next_i(c); i != -1; i = o.CarcassCorners.next_i(c)) {
            auto *r = o.CarcassCorners.elem_rec(i);
            CarcassCorners.add(b + r->key, r->value + U0);
        }
    }
    // 11.
    for (int i = 0; i < o.SubdWeightList.Count(); i++) {
        VertexWeight w = o.SubdWeightList[i];
        w.Corner += U0;
        w.Source += U0;
        SubdWeightList.Add(w);
    }
    o.SubdWeightList.Free();
    // Both lists date from before the append, so they are dropped; CheckPList is called in step
    // 16, once all positions are in place.
    PList.Free();
    InvPList.Free();
    // 12.
    for (int i = 0; i < o.RenderTargets.Count(); i++) {
        MRenderTarget *t = o.RenderTargets[i];
        if (t != nullptr && t->PaintStore != nullptr) {
            // The store and its tiles point back at their mesh and its layers, so these pointers
            // are redirected along with the ownership.
            t->PaintStore->Mesh = this;
            t->PaintStore->ForEachTile([&](MapQuad *q) {
                for (int k = 0; k < q->Layers.Count(); k++) {
                    q->Layers[k]->Layer = LayerWithID(*this, q->Layers[k]->LayerID);
                }
                for (LayersSumm &s : q->Summ) {
                    // StoreIdsWrap ruled out sums above 255 at the start, so the casts lose
                    // nothing: id 3 with O0 = 10 becomes 13.
                    s.ObjIndex = uint8_t(s.ObjIndex + O0);
                    s.MtlIndex = uint8_t(s.MtlIndex + M0);
                }
            });
        }
    }
    TakeOver(RenderTargets, o.RenderTargets);
    ModelPointsScope::UpdateLayersValidation();
    // 13.
    for (int i = 0; i < o.UVSets.Count(); i++) {
        for (int k = 0; k < o.UVSets[i]->MtlsList.Count(); k++) {
            // UV sets are appended whole, neither merged nor renamed; only their references to
            // materials need the shift.
            o.UVSets[i]->MtlsList[k]->MtlIndex += M0;
        }
    }
    TakeOver(UVSets, o.UVSets);
    // 14.
    AABoundBox Box{{1e11f, 1e11f, 1e11f}, {-1e11f, -1e11f, -1e11f}};
    // Built afresh from every position, so the result does not depend on what Bounds held before
    // the append. The cell size follows from it, and both must be set before PutFacesInCells.
    for (int i = 0; i < Positions.Count(); i++) {
        const comms::cVec3 &p = Positions[i].Pos;
        Box.Min = comms::cVec3(std::min(Box.Min.x, p.x), std::min(Box.Min.y, p.y), std::min(Box.Min.z, p.z));
        Box.Max = comms::cVec3(std::max(Box.Max.x, p.x), std::max(Box.Max.y, p.y), std::max(Box.Max.z, p.z));
    }
    Bounds = Box;
    CellSize = GetBestCellSize(Bounds);
    TotalPoints += o.TotalPoints;
    // From here no step changes a face's list, and several read every one: they read them
    // once, flat, instead of walking the table's chains each time.
    HoldFaceLists Held(*this);
    Held.Take();
    // 15.
    PutFacesInCells();
    FreeCellMeshes();
    GeoChanged = true;
    GeoStamp++;
    // 16.
    CheckPList();
    CreateMeshes();
    SetAllDirty();
    SetupUVIds();
    return true;
}

// Order supplies only names and their sequence. Each failure returns before the first write to
// Destination. Geometry is appended, but the object and material lists are replaced, so the call
// suits a destination without faces of its own. Source and Destination must be different meshes,
// because the destination's lists are deleted before the source's are copied.
bool ReorderObjects(PolyMesh *Source, PolyMesh *Destination, PolyMesh *Order) {
    if (Source == nullptr || Destination == nullptr || Order == nullptr) {
        comms::CoreError("ReorderObjects: a mesh is missing");
        return false;
    }
    PolyMesh &s = *Source, &d = *Destination;
    // 2, checked before anything is appended.
    std::vector<int> SourceOf;
    for (int i = 0; i < Order->Objects.Count(); i++) {
        int Found = -1;
        // The first object with the name wins. With A, B, C in the source and C, A in the order,
        // SourceOf becomes {2, 0}.
        for (int k = 0; k < s.Objects.Count() && Found < 0; k++) {
            if (std::strcmp(s.Objects[k]->Name.cpchar(), Order->Objects[i]->Name.cpchar()) == 0) {
                Found = k;
            }
        }
        if (Found < 0) {
            comms::CoreError("ReorderObjects: no object \"%s\" in the mesh", Order->Objects[i]->Name.cpchar());
            return false;
        }
        // A name given twice would append the object's geometry twice.
        if (std::find(SourceOf.begin(), SourceOf.end(), Found) != SourceOf.end()) {
            comms::CoreError("ReorderObjects: object \"%s\" is named twice", Order->Objects[i]->Name.cpchar());
            return false;
        }
        SourceOf.push_back(Found);
    }
    // 1.
    std::vector<int> PosObj(size_t(s.Positions.Count()), -1), NrmObj(size_t(s.Normals.Count()), -1),
        CornerObj(size_t(s.Corners.Count()), -1);
    std::vector<DynArray<unsigned int>> FaceCorners(size_t(s.Faces.Count()));
    for (int f = 0; f < s.Faces.Count(); f++) {
        const int Obj = s.Faces[f].ObjIndex;
        s.GetFaceVerts(unsigned(f), FaceCorners[size_t(f)]);
        for (int k = 0; k < FaceCorners[size_t(f)].Count(); k++) {
            const unsigned int c = FaceCorners[size_t(f)][k];
            // An index outside the corner array gets no owner and so no new index; if a listed
            // object's face uses it, the check before step 3 refuses the call.
            if (c >= unsigned(s.Corners.Count())) {
                continue;
            }
            // The last face that uses a corner, position or normal decides which object owns it.
            // An element that no face uses keeps -1 and is not copied.
            CornerObj[c] = Obj;
            const VertexUV &v = s.Corners[int(c)];
            if (v.PosIndex < PosObj.size()) {
                PosObj[v.PosIndex] = Obj;
            }
            if (v.NormalIndex < NrmObj.size()) {
                NrmObj[v.NormalIndex] = Obj;
            }
        }
    }
    // Every remapping is checked before the destination changes.
    struct Plan {
        std::unordered_map<unsigned int, unsigned int> Pos, Nrm, Corner;
    } p;
    unsigned int NextPos = unsigned(d.Positions.Count()), NextNrm = unsigned(d.Normals.Count()),
                 NextCorner = unsigned(d.Corners.Count());
    // The maps give old index to new, and these lists give the old indices in the order of the new
    // ones. Step 3 appends in list order, so map and list must grow together for the elements to
    // land on the indices handed out here.
    std::vector<unsigned int> PosList, NrmList, CornerList;
    for (int Obj : SourceOf) {
        // Each object's positions become one block in source order: with an empty destination, a
        // first object owning positions 4 and 7 gets 0 and 1 for them.
        for (size_t i = 0; i < PosObj.size(); i++) {
            if (PosObj[i] == Obj) {
                p.Pos[unsigned(i)] = NextPos++;
                PosList.push_back(unsigned(i));
            }
        }
        for (size_t i = 0; i < NrmObj.size(); i++) {
            if (NrmObj[i] == Obj) {
                p.Nrm[unsigned(i)] = NextNrm++;
                NrmList.push_back(unsigned(i));
            }
        }
    }
    // Corners after every listed object has its positions and normals: a corner may use a
    // position another listed object owns, whichever comes first in the order.
    for (int Obj : SourceOf) {
        for (size_t i = 0; i < CornerObj.size(); i++) {
            if (CornerObj[i] == Obj) {
                const VertexUV &v = s.Corners[int(i)];
                // Fails when the position or normal belongs to an object left out or lies outside
                // the source's arrays. It also protects the map lookups in step 3, where
                // operator[] would quietly insert 0 for a missing key.
                if (p.Pos.count(v.PosIndex) == 0 || p.Nrm.count(v.NormalIndex) == 0) {
                    comms::CoreError("ReorderObjects: a corner's position or normal has no new index");
                    return false;
                }
                p.Corner[unsigned(i)] = NextCorner++;
                CornerList.push_back(unsigned(i));
            }
        }
    }
    for (int f = 0; f < s.Faces.Count(); f++) {
        const DynArray<unsigned int> &c = FaceCorners[size_t(f)];
        bool Listed = false;
        for (int Obj : SourceOf) {
            Listed |= s.Faces[f].ObjIndex == Obj;
        }
        for (int k = 0; Listed && k < c.Count(); k++) {
            if (p.Corner.count(c[k]) == 0) {
                comms::CoreError("ReorderObjects: a face shares a corner with an object left out");
                return false;
            }
        }
    }
    // 3.
    for (unsigned int i : PosList) {
        d.Positions.Add(s.Positions[int(i)]);
    }
    for (unsigned int i : NrmList) {
        d.Normals.Add(s.Normals[int(i)]);
    }
    for (unsigned int i : CornerList) {
        VertexUV v = s.Corners[int(i)];
        v.PosIndex = p.Pos[v.PosIndex];
        v.NormalIndex = p.Nrm[v.NormalIndex];
        d.Corners.Add(v);
    }
    // 4.
    for (size_t n = 0; n < SourceOf.size(); n++) {
        // Objects outside, faces inside: the new faces are grouped by object in the requested
        // order. Faces without corners are left out.
        for (int f = 0; f < s.Faces.Count(); f++) {
            if (s.Faces[f].ObjIndex != SourceOf[n]) {
                continue;
            }
            const DynArray<unsigned int> &c = FaceCorners[size_t(f)];
            if (c.Count() == 0) {
                continue;
            }
            const unsigned int New = unsigned(d.Faces.Count());
            for (int k = 0; k < c.Count(); k++) {
                d.AddFaceVertex(New, p.Corner[c[k]]);
            }
            // Closes the list with its first corner, as the mesh's face lists are stored: a
            // triangle gets four entries.
            d.AddFaceVertex(New, p.Corner[c[0]]);
            // The reference is taken only after the corner adds, because face New lies past the
            // end of Faces until then.
            FaceInfo &F = d.Faces[int(New)];
            F.MtlIndex = s.Faces[f].MtlIndex;
            F.RTIndex = s.Faces[f].RTIndex;
            // The place in the order, not the source index: with SourceOf {2, 0}, faces of source
            // object 2 get 0. MtlIndex is kept, since the materials are copied in source order.
            F.ObjIndex = uint16_t(n);
            d.FinalizeFace(New);
        }
    }
    // 5. The faces carry their object's place in the order, so the list starts with the
    // ordered objects; the source's others follow.
    d.Objects.DeleteAll();
    // With three objects and SourceOf {2, 0} this becomes 2, 0, 1; object 1 is listed although
    // none of its faces were copied.
    std::vector<int> ObjectOrder = SourceOf;
    for (int i = 0; i < s.Objects.Count(); i++) {
        if (std::find(SourceOf.begin(), SourceOf.end(), i) == SourceOf.end()) {
            ObjectOrder.push_back(i);
        }
    }
    for (int i : ObjectOrder) {
        OneSubObject *o = new OneSubObject;
        s.Objects[i]->Copy(o, false);
        d.Objects.Add(o);
    }
    d.Materials.DeleteAll();
    for (int i = 0; i < s.Materials.Count(); i++) {
        OneMaterial *m = new OneMaterial;
        s.Materials[i]->Copy(m, false);
        m->Surface = s.Materials[i]->Surface;
        d.Materials.Add(m);
    }
    return true;
}
