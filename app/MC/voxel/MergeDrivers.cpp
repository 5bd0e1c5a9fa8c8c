/*
 * Merges polygon meshes into voxel layers and tidies mesh containers. The matrix forms map the
 * container's positions into a layer's voxel space and call the Mode forms, which choose objects
 * by index, by negative name and by Split and Type, then pass their polygons to a MeshMerger whose
 * Merge2 changes the volume. Split merges send single objects to child layers through the matrix
 * form again. Positions are changed in place and put back afterwards, so a container must not be
 * shared with other work during a call. The tidying functions walk the same polygon stream and
 * renumber its references after dropping entries.
 */
#include "app/MC/voxel/MergeDrivers.h"

#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/SymmFrame.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "excomms/cMeshConatainer.h"

#include <cctype>
#include <cmath>

using comms::cList;
using comms::cMat4;
using comms::cMeshConatainer;
using comms::cVec3;

// When set, VolumeObject::MergeModel hands the mesh to MergeRegularMesh and ignores its mode,
// split and type arguments.
bool VolumeObject::NoVoxMerge = false;

namespace {

// Tries Part at each position of Text; reaching Part's end is a match. A null or empty Text never
// matches.
bool ContainsNoCase(const char *Text, const char *Part) {
    if (Text == nullptr) {
        return false;
    }
    for (; *Text != 0; Text++) {
        int i = 0;
        // The terminator of Text differs from any remaining character of Part, so the scan cannot
        // run past the end. The casts matter because tolower is undefined for negative values
        // other than EOF.
        while (Part[i] != 0 && std::tolower(uint8_t(Text[i])) == std::tolower(uint8_t(Part[i]))) {
            i++;
        }
        if (Part[i] == 0) {
            return true;
        }
    }
    return false;
}

bool IsNegative(cMeshConatainer &Mesh, int Object) {
    return IsNegativeObjectName(Mesh.Objects[Object].Name.ToCharPtr());
}

// A merge with one merger: the object's polygons (all for -1) into Target.
void MergeOnce(VolumeObject *Target, const cMeshConatainer &Mesh, int Object, int Mode, bool Invert) {
    MeshMerger m;
    // Set before AddRawMesh, as in the other drivers, so that it is in force while the polygons
    // are added.
    m.rasterizer.invertOrientation = Invert;
    m.AddRawMesh(Mesh, Object);
    m.Merge2(Target, Mode, true);
}

// The voxel tool's merge progress stays off while a driver runs and is back on whichever way
// the driver returns.
class ProgressOff {
public:
    ProgressOff() { cVoxelTool_Services::SetAllowMergeProgress(false); }
    ~ProgressOff() { cVoxelTool_Services::SetAllowMergeProgress(true); }
    ProgressOff(const ProgressOff &) = delete;
    ProgressOff &operator=(const ProgressOff &) = delete;
};

// Maps the container's positions by M for the length of a call and puts them back.
class MappedPositions {
public:
    // Saved is copied in the initialiser list, before the body transforms the positions.
    MappedPositions(cMeshConatainer &Mesh, const cMat4 &M) : Mesh(Mesh), Saved(Mesh.Positions) {
        cVec3::TransformCoordinate(Mesh.Positions, M);
    }
    // Restoring the copy brings the positions back bit for bit, which applying an inverse matrix
    // would not, and it also works for a matrix without an inverse.
    ~MappedPositions() { Mesh.Positions = Saved; }
    MappedPositions(const MappedPositions &) = delete;
    MappedPositions &operator=(const MappedPositions &) = delete;

private:
    cMeshConatainer &Mesh;
    cList<cVec3> Saved;
};

// Calls f(header index) for every polygon of the stream, stopping at a damaged header.
template <class F> void ForEachPoly(cList<comms::cVec<int, 3>> &Polys, F &&f) {
    // A header holds the corner count, the surface word and the object index, and is followed by
    // that many corner records. A triangle at 0 occupies 0 to 3, so the next header is at 4. The
    // count is read before f runs, so f may rewrite the other two fields.
    for (int H = 0; H < Polys.Count();) {
        const int n = Polys[H][0];
        if (n < 0 || n > Polys.Count() - H - 1) {
            return;
        }
        f(H);
        H += n + 1;
    }
}


// Before a split merge: every negative object is subtracted from every layer of Branch's
// subtree through the matrix form with M (M maps the mesh to world) when the tool cuts through
// volumes, else by Plain(object) from the target alone.
template <class F>
void SubtractNegatives(cMeshConatainer &Mesh, VoxTreeBranch *Branch, cMat4 &M, bool PassOn, F &&Plain) {
    for (int j = 0; j < Mesh.Objects.Count(); j++) {
        if (!IsNegative(Mesh, j)) {
            continue;
        }
        if (!cVoxelTool_Services::CutThroughVolumes()) {
            Plain(j);
            continue;
        }
        DynArray<VoxTreeBranch *, 15> All;
        CollectChildVO(Branch, &All);
        for (int k = 0; k < All.Count(); k++) {
            // Passing j takes the single-object path, where names are no longer looked at, so the
            // negative object really is merged and no further splitting follows. Each layer maps
            // the mesh into its own space from the same M.
            All[k]->MergeModel(Mesh, M, true, PassOn, false, 0, j);
        }
    }
}

// The child layer of an object for split merges, made or reused by name.
VoxTreeBranch *SplitLayer(VoxTreeBranch *Branch, cMeshConatainer &Mesh, int Object) {
    VoxTreeBranch *Child = Branch->Add(Mesh.Objects[Object].Name.ToCharPtr(), true, nullptr);
    // Null also when the layer has no voxel object; the callers then skip the mesh object.
    return Child != nullptr && Child->Vob != nullptr ? Child : nullptr;
}

} // namespace

// The mark may stand anywhere and in any case: "Cap_NEGATIVE_2" counts as negative.
bool IsNegativeObjectName(const char *Name) { return ContainsNoCase(Name, "_negative"); }

// ---- the voxel object's drivers

void VolumeObject::MergeModel(cMeshConatainer &Mesh, int Mode, bool PassOn, bool InvertOrientation, bool Split,
                              int Type, int Object) {
    if (NoVoxMerge) {
        MergeRegularMesh(&Mesh, cMat4::Identity, Object);
        return;
    }
    const ProgressOff Progress;
    const int nObjects = Mesh.Objects.Count();
    // A container without objects is merged whole, because the loops below would find nothing to
    // visit.
    if (Object != -1 || nObjects == 0) {
        MergeOnce(this, Mesh, Object, Mode, InvertOrientation);
        return;
    }
    if (Split) {
        VolumeObject *SavedCur = CurVObj;
        VoxTreeBranch *Branch = RootVTree.find(this);
        // A volume outside the layer tree has nowhere to put child layers, so a split merge
        // changes nothing.
        if (Branch == nullptr) {
            return;
        }
        // With Type 0 negative objects are neither subtracted nor given a layer.
        if (Type != 0) {
            SubtractNegatives(Mesh, Branch, Transform, PassOn,
                              [&](int j) { MergeModel(Mesh, 1, PassOn, InvertOrientation, false, 0, j); });
        }
        for (int j = 0; j < nObjects; j++) {
            if (IsNegative(Mesh, j)) {
                continue;
            }
            if (VoxTreeBranch *Child = SplitLayer(Branch, Mesh, j)) {
                VolumeObject *c = Child->Vob;
                // The matrix form puts the child's InvTransform in front, which cancels the
                // leading Transform. What remains takes the positions from this object's space to
                // world and then into the child's space.
                cMat4 M = c->Transform * Transform * c->InvTransform;
                c->MergeModel(Mesh, M, Mode != 0, PassOn, false, 0, j);
            }
        }
        CurVObj = SavedCur;
        return;
    }
    MeshMerger m;
    m.rasterizer.invertOrientation = InvertOrientation;
    bool Any = false;
    // Type 0 leaves negatives out, Type 1 subtracts them, and Type 2 adds them like the rest. For
    // Type 1 with A and B_negative, B is cut at once while A is just gathered and merged after the
    // loop, so B cuts what was there before and not A.
    for (int j = 0; j < nObjects; j++) {
        const bool Negative = IsNegative(Mesh, j);
        if (Type == 1 && Negative) {
            MergeModel(Mesh, 1, PassOn, InvertOrientation, false, 0, j);
        }
        if ((Type == 1 && !Negative) || Type == 2 || (Type == 0 && !Negative)) {
            m.AddRawMesh(Mesh, j);
            Any = true;
        }
    }
    if (Any) {
        m.Merge2(this, Mode, true);
    }
}

void VolumeObject::MergeModel(cMeshConatainer &Mesh, cMat4 &m, bool Subtract, bool PassOn, bool Split, int Type,
                              int Object) {
    // The inverse comes first here, whereas the layer's form below uses m * InvTr. Callers must
    // build m for this order, as the split merges do.
    MappedPositions Mapped(Mesh, InvTransform * m);
    MergeModel(Mesh, Subtract ? 1 : 0, PassOn, false, Split, Type, Object);
}

// Runs one complete merge per symmetry transform, each from the original positions.
void VolumeObject::MergeModelSymm(cMeshConatainer &Mesh, cMat4 &World, int Mode, bool PassOn, bool Split, int Type,
                                  int Object) {
    if (Mesh.Positions.IsEmpty()) {
        return;
    }
    cList<cMat4> Copies;
    CollectSymmTransform(Copies);
    cMat4 WorldInv;
    // A world matrix that cannot be inverted is treated as having the identity for its inverse.
    if (!cMat4::Invert(World, &WorldInv)) {
        WorldInv = cMat4::Identity;
    }
    const cList<cVec3> Saved(Mesh.Positions);
    for (int i = 0; i < Copies.Count(); i++) {
        const cMat4 M = World * InvTransform * Copies[i];
        // Each copy starts from the saved positions; without this the transforms would pile up
        // from one copy to the next.
        Mesh.Positions = Saved;
        cVec3::TransformCoordinate(Mesh.Positions, M);
        cList<cMat4> ObjectMatrices;
        for (comms::cObject &o : Mesh.Objects) {
            ObjectMatrices.Add(o.Transform);
            // Object transforms are re-expressed through World for the length of this merge and
            // put back right after it, so the next copy does not convert them twice.
            o.Transform = WorldInv * o.Transform * World;
        }
        // Copies after the first are merged with inverted orientation.
        MergeModel(Mesh, Mode, PassOn, i > 0, Split, Type, Object);
        for (int k = 0; k < Mesh.Objects.Count() && k < ObjectMatrices.Count(); k++) {
            Mesh.Objects[k].Transform = ObjectMatrices[k];
        }
    }
    Mesh.Positions = Saved;
}

// Collects all meshes and copies in one merger and changes the volume once at the end: two meshes
// with four copies make eight AddRawMesh calls and a single Merge2.
void VolumeObject::MergeModelsSymm(cList<MergeQueueElement> &Queue, int Mode, bool, bool, int, int) {
    cList<cMat4> Copies;
    CollectSymmTransform(Copies);
    MeshMerger m;
    for (MergeQueueElement &e : Queue) {
        if (e.mesh == nullptr || e.mesh->Positions.IsEmpty()) {
            continue;
        }
        for (int j = 0; j < Copies.Count(); j++) {
            // Lives for one copy, so the positions are back in their original state before the
            // next copy maps them.
            MappedPositions Mapped(*e.mesh, e.M * InvTransform * Copies[j]);
            m.rasterizer.invertOrientation = j > 0;
            m.AddRawMesh(*e.mesh, -1);
        }
    }
    m.Merge2(this, Mode, true);
}

void VolumeObject::MergePMS(PolyMesh *, float) {}

// ---- the layer tree's drivers

void VoxTreeBranch::MergeModel(cMeshConatainer &Mesh, int Mode, bool PassOn, bool InvertOrientation, bool Split,
                               int Type, int Object) {
    if (Vob == nullptr) {
        return;
    }
    const ProgressOff Progress;
    if (Object != -1) {
        MergeOnce(Vob, Mesh, Object, Mode, InvertOrientation);
        return;
    }
    const int nObjects = Mesh.Objects.Count();
    if (!Split) {
        if (Type == 0) {
            // Unlike the voxel object's driver, Type 0 merges all polygons together here, negative
            // objects included.
            MergeOnce(Vob, Mesh, -1, Mode, InvertOrientation);
        } else if (Type == 1) {
            // Two passes, so that negatives cut the existing volume before any positive object is
            // added, whatever their order in the list.
            for (int j = 0; j < nObjects; j++) {
                if (IsNegative(Mesh, j)) {
                    MergeModel(Mesh, 1, PassOn, InvertOrientation, false, Type, j);
                }
            }
            for (int j = 0; j < nObjects; j++) {
                if (!IsNegative(Mesh, j)) {
                    MergeModel(Mesh, Mode, PassOn, InvertOrientation, false, Type, j);
                }
            }
        } else if (Type == 2) {
            for (int j = 0; j < nObjects; j++) {
                // Works in list order, so a negative object also cuts those merged before it. A
                // nonzero Mode subtracts everything.
                MergeModel(Mesh, Mode != 0 || IsNegative(Mesh, j) ? 1 : 0, PassOn, InvertOrientation, false, Type, j);
            }
        }
        return;
    }
    VolumeObject *SavedCur = CurVObj;
    if (Type != 0) {
        SubtractNegatives(Mesh, this, Tr, PassOn,
                          [&](int j) { MergeModel(Mesh, 1, PassOn, InvertOrientation, false, 0, j); });
    }
    for (int j = 0; j < nObjects; j++) {
        const bool Negative = IsNegative(Mesh, j);
        // With Type 0 a negative object gets a child layer like the others; with other types it
        // has already been subtracted.
        if (Negative && Type != 0) {
            continue;
        }
        if (VoxTreeBranch *Child = SplitLayer(this, Mesh, j)) {
            VolumeObject *c = Child->Vob;
            cMat4 M = c->Transform * Tr * c->InvTransform;
            c->MergeModel(Mesh, M, Mode != 0 || (Negative && Type != 0), PassOn, false, 0, j);
        }
    }
    CurVObj = SavedCur;
}

void VoxTreeBranch::MergeModel(cMeshConatainer &Mesh, cMat4 &m, bool Subtract, bool PassOn, bool Split, int Type,
                               int Object) {
    if (Vob == nullptr) {
        return;
    }
    if (VolumeObject::NoVoxMerge && Object == -1) {
        // Surface mode wants the mesh in the object's voxel space, as the voxelising path does.
        Vob->MergeRegularMesh(&Mesh, m * InvTr, -1);
        return;
    }
    MappedPositions Mapped(Mesh, m * InvTr);
    MergeModel(Mesh, Subtract ? 1 : 0, PassOn, false, Split, Type, Object);
}

// ---- preparing meshes

void RemoveEmpty(cMeshConatainer *Mesh) {
    RemoveEmptyObjects(Mesh);
    RemoveEmptyMaterials(Mesh);
}

namespace {

// Drops the unmarked entries of List (Keep decides for each) and answers the new index of
// every old one (-1 for the dropped); false when nothing was dropped.
template <class T, class K>
bool Compact(cList<T> &List, const DynArray<char> &Used, K &&Keep, DynArray<int> &NewIndex) {
    bool Removed = false;
    int n = 0;
    for (int i = 0; i < List.Count(); i++) {
        if (Used[i] != 0 || Keep(List[i])) {
            NewIndex.Add(n++);
        } else {
            NewIndex.Add(-1);
            Removed = true;
        }
    }
    if (!Removed) {
        return false;
    }
    // Removing from the back keeps the positions of the entries still to be checked.
    for (int i = List.Count() - 1; i >= 0; i--) {
        if (NewIndex[i] < 0) {
            List.RemoveAt(i);
        }
    }
    return true;
}


} // namespace

void RemoveEmptyObjects(cMeshConatainer *Mesh) {
    if (Mesh == nullptr) {
        return;
    }
    DynArray<char> Used;
    Used.Add(0, Mesh->Objects.Count());
    ForEachPoly(Mesh->Polys, [&](int H) {
        const int o = Mesh->Polys[H][2];
        if (o >= 0 && o < Used.Count()) {
            Used[o] = 1;
        }
    });
    DynArray<int> NewIndex;
    // Objects with this text in their name survive even when no polygon refers to them.
    const auto Placeholder = [](comms::cObject &o) { return o.Name.IndexOf("NewInstance|") >= 0; };
    if (!Compact(Mesh->Objects, Used, Placeholder, NewIndex)) {
        return;
    }
    // Indices outside the old list stay outside the shorter one.
    ForEachPoly(Mesh->Polys, [&](int H) {
        int &o = Mesh->Polys[H][2];
        if (o >= 0 && o < NewIndex.Count()) {
            // Cannot become -1, since an object named by a polygon was marked as used in the first
            // walk.
            o = NewIndex[o];
        }
    });
}

void RemoveEmptyMaterials(cMeshConatainer *Mesh) {
    if (Mesh == nullptr) {
        return;
    }
    DynArray<char> Used;
    Used.Add(0, Mesh->Surfaces.Count());
    ForEachPoly(Mesh->Polys, [&](int H) {
        // The surface index is the low half of the word; the high half is carried over unchanged.
        // With surface 5 moving to 3, 0x00020005 becomes 0x00020003.
        const int s = Mesh->Polys[H][1] & 0xFFFF;
        if (s < Used.Count()) {
            Used[s] = 1;
        }
    });
    DynArray<int> NewIndex;
    if (!Compact(Mesh->Surfaces, Used, [](comms::cSurface &) { return false; }, NewIndex)) {
        return;
    }
    ForEachPoly(Mesh->Polys, [&](int H) {
        int &w = Mesh->Polys[H][1];
        const int s = w & 0xFFFF;
        if (s < NewIndex.Count()) {
            w = int((unsigned(w) & 0xFFFF0000u) | unsigned(NewIndex[s]));
        }
    });
}

// Sums the area of each triangle projected along the three axes, without sign, so opposite sides
// add up instead of cancelling: a closed unit cube gives (2, 2, 2).
cVec3 CalcMeshProjSquare(cMeshConatainer *Mesh) {
    cVec3 Sum(0, 0, 0);
    if (Mesh == nullptr) {
        return Sum;
    }
    const int nPos = Mesh->Positions.Count();
    ForEachPoly(Mesh->Polys, [&](int H) {
        const int n = Mesh->Polys[H][0];
        if (n < 3) {
            return;
        }
        for (int c = 1; c <= n; c++) {
            const int p = Mesh->Polys[H + c][0];
            if (p < 0 || p >= nPos) {
                // Leaves just this polygon. All corners are checked before anything is added, so a
                // bad index never leaves a partial sum.
                return;
            }
        }
        const cVec3 &P0 = Mesh->Positions[Mesh->Polys[H + 1][0]];
        // Cuts the polygon into a fan around its first corner: four corners give triangles 1 2 3
        // and 1 3 4.
        for (int k = 2; k < n; k++) {
            const cVec3 e1 = Mesh->Positions[Mesh->Polys[H + k][0]] - P0;
            const cVec3 e2 = Mesh->Positions[Mesh->Polys[H + k + 1][0]] - P0;
            const cVec3 c = cVec3::Cross(e1, e2);
            Sum += cVec3(std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)) * 0.5f;
        }
    });
    return Sum;
}

void MRG_PEN() { cVoxelTool_Services::SetTransformMode(0); }
void MRG_TRANSFORM() { cVoxelTool_Services::SetTransformMode(1); }
