// The layer copies that are not Clone itself: mirrored copies, empty and half-density copies of
// a layer's space, the hidden part as a layer, giving an instance its own object, and the
// tool's instance commands.
#include "app/MC/voxel/VoxTree.h"

#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/ScreenShapeCut.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxelExport.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/tools/GeneralPen.h"
#include "comms/core/cCoreHooks.h"

#include <cstring>
#include <memory>
#include <new>

using comms::cMat4;
using comms::cVec3;

namespace {

// Gives -1 for a node without a parent as well as for one its parent does not list. The copy
// methods test for this first, because PlaceBeside uses the source's parent without checking it.
int IndexIn(VoxTreeBranch *b) {
    VoxTreeBranch *P = b->ParentBranch;
    for (int i = 0; P != nullptr && i < P->ChildObjects.Count(); i++) {
        if (P->ChildObjects[i] == b) {
            return i;
        }
    }
    return -1;
}

// A matrix that cannot be inverted gets the identity as its inverse, so InvTr always holds a
// defined value.
void Reinvert(VoxTreeBranch *b) {
    if (!cMat4::Invert(b->Tr, &b->InvTr)) {
        b->InvTr = cMat4::Identity;
    }
}

VolumeObject *NewObject(const cMat4 &Space, const char *Name, int &Id) {
    Id = CurVTree->AddSpace(Space, Name);
    // The new object is taken from the end of CurVTree, so nothing else may be added between
    // AddSpace and this read. An Id of 0 means that no space was made.
    return Id != 0 && CurVTree->Count() > 0 ? (*CurVTree)[CurVTree->Count() - 1] : nullptr;
}

// The mirror of the set mask bits (1 X, 2 Y, 4 Z) as a diagonal.
cMat4 MaskMirror(int Mask) {
    // A mask of 5 gives the diagonal (-1, 1, -1), which mirrors X and Z and keeps Y.
    return cMat4::Scaling((Mask & 1) != 0 ? -1.0f : 1.0f, (Mask & 2) != 0 ? -1.0f : 1.0f,
                          (Mask & 4) != 0 ? -1.0f : 1.0f);
}

// N beside the source at k + 1 (or appended to NewParent) with the source's level; false, with
// N deleted, when it could not be placed.
bool PlaceBeside(VoxTreeBranch *N, VoxTreeBranch *Src, VoxTreeBranch *NewParent, int k) {
    bool Placed;
    if (NewParent != nullptr) {
        N->ParentBranch = NewParent;
        N->Level = NewParent->Level + 1;
        Placed = NewParent->ChildObjects.Add(N) >= 0;
    } else {
        N->ParentBranch = Src->ParentBranch;
        N->Level = Src->Level;
        Placed = Src->ParentBranch->ChildObjects.Insert(k + 1, N);
    }
    if (!Placed) {
        // N is gone when this returns false, so a caller must neither use it nor delete it again.
        delete N;
    }
    return Placed;
}

// A detached node named Src's name followed by Suffix, with Src's matrices.
VoxTreeBranch *Sibling(VoxTreeBranch *Src, const char *Suffix) {
    // The node belongs to the caller until PlaceBeside puts it into a tree. Its matrices are
    // copies of the source's, so a method that wants another space has to set both.
    VoxTreeBranch *N = new (std::nothrow) VoxTreeBranch;
    if (N != nullptr) {
        N->Name.Assign(Src->Name.cpchar() != nullptr ? Src->Name.cpchar() : "");
        N->Name.Add(Suffix);
        N->Tr = Src->Tr;
        N->InvTr = Src->InvTr;
    }
    return N;
}

// Null both when there is no current object and when no layer shows it; the commands below then do
// nothing.
VoxTreeBranch *CurrentLayer() { return CurVObj != nullptr ? RootVTree.find(CurVObj) : nullptr; }

void InstanceUnder(const cMat4 &M) {
    if (VoxTreeBranch *b = CurrentLayer()) {
        b->Clone(true, nullptr, true, VoxelSculptTool::InstInSubtree, M, true);
    }
}

} // namespace

VoxTreeBranch *VoxTreeBranch::Clone2() { return Clone(true, nullptr, false, false, cMat4::Identity, true); }

VoxTreeBranch *VoxTreeBranch::CloneInst2() { return Clone(true, nullptr, true, false, cMat4::Identity, true); }

int VoxTreeBranch::CloneSymm(bool Recursive, VoxTreeBranch *NewParent, VoxTreeBranch *Ref, bool) {
    // Only the outermost call drops an undo step. The calls for the children pass a parent, so the
    // whole subtree is undone at once.
    if (NewParent == nullptr) {
        Volume_Undo::Drop(nullptr, nullptr);
    }
    const int Mask = GeneralPen::SymmetryMask;
    if (Mask == 0) {
        cVoxelTool_Services::ShowMessage("NEED_SYMMETRY");
        return 0;
    }
    const int k = IndexIn(this);
    if (k < 0 || Vob == nullptr) {
        return 0;
    }
    VoxTreeBranch *N = Sibling(this, "_copy");
    if (N == nullptr) {
        return 0;
    }
    cVoxelTool_Services::SetCurrentMode(21, true);
    if (Ref != nullptr) {
        const cMat4 D = MaskMirror(Mask);
        // Mirrors the layer's placement relative to Ref. For Ref itself the product reduces to its
        // own matrix, and only the voxels are mirrored. For a child 3 units along X from Ref with
        // mask 1, the copy stands 3 units the other way.
        N->Tr = D * Tr * Ref->InvTr * D * Ref->Tr;
        Reinvert(N);
    }
    N->VobID = CurVTree->AddSpace(Vob->Transform, N->Name.cpchar());
    N->Vob = N->VobID != 0 ? (*CurVTree)[CurVTree->Count() - 1] : nullptr;
    if (N->Vob == nullptr) {
        delete N;
        return 0;
    }
    Vob->CopyWithSymmetryTo(N->Vob, false);
    N->Instance = false;
    N->Vob->SetTransform(N->Tr);
    if (!PlaceBeside(N, this, NewParent, k)) {
        return 0;
    }
    VolumeObject::SetCur(N);
    CurVObj->SetTransform(Vob->Transform);
    if (Recursive) {
        // The copies are added to N's children, not to this list, and the count is fixed before
        // the recursion. A child without an object returns early, so its own subtree is not copied
        // either.
        const int n = ChildObjects.Count();
        for (int i = 0; i < n; i++) {
            if (VoxTreeBranch *c = ChildObjects[i]; c != nullptr && c != N) {
                // Ref stays the top layer at every depth, so all descendants are mirrored about
                // the same frame rather than each about its parent.
                c->CloneSymm(true, N, Ref != nullptr ? Ref : this, false);
            }
        }
    }
    return 0;
}

int VoxTreeBranch::CloneSymm2() { return CloneSymm(true, nullptr, this, false); }

// The undo step is taken here and not in CloneSpaceVT, which the volume cut also calls through its
// hook.
bool VoxTreeBranch::CloneSpace() {
    Volume_Undo::Drop(nullptr, nullptr);
    return CloneSpaceVT() != nullptr;
}

VoxTreeBranch *VoxTreeBranch::CloneSpaceVT() {
    const int k = IndexIn(this);
    if (k < 0 || Vob == nullptr) {
        return nullptr;
    }
    VoxTreeBranch *N = Sibling(this, "_space_copy");
    if (N == nullptr) {
        return nullptr;
    }
    cVoxelTool_Services::SetCurrentMode(21, true);
    N->Vob = NewObject(Vob->Transform, N->Name.cpchar(), N->VobID);
    if (N->Vob == nullptr || !PlaceBeside(N, this, nullptr, k)) {
        // Only a missing object leaves N for this method to delete; when the placing failed,
        // PlaceBeside has already deleted it.
        if (N->Vob == nullptr) {
            delete N;
        }
        return nullptr;
    }
    VolumeObject::SetCur(N);
    return N;
}

bool VoxTreeBranch::CloneDegrade() {
    Volume_Undo::Drop(nullptr, nullptr);
    const int k = IndexIn(this);
    if (k < 0 || Vob == nullptr) {
        return false;
    }
    VoxTreeBranch *N = Sibling(this, "_degrade");
    if (N == nullptr) {
        return false;
    }
    cVoxelTool_Services::SetCurrentMode(21, true);
    // The added scale of 2 makes a grid step of the copy twice as long as the source's, so an edge
    // of 100 steps takes 50.
    N->Vob = NewObject(Vob->Transform * cMat4::Scaling(2.0f), N->Name.cpchar(), N->VobID);
    if (N->Vob == nullptr) {
        delete N;
        return false;
    }
    // Sibling copied the source's matrices, so they are replaced by those of the scaled object to
    // keep the layer and its object in agreement.
    N->Tr = N->Vob->Transform;
    N->InvTr = N->Vob->InvTransform;
    if (!PlaceBeside(N, this, nullptr, k)) {
        return false;
    }
    // Has to come before the merge, which writes into CurVObj and so needs the new layer to be
    // current.
    VolumeObject::SetCur(N);
    Vob->MergeToOtherVO(CurVObj, 0);
    GeneralPen::SymmCenter = GeneralPen::SymmCenter * 0.5f;
    VolumeObject::SetCur(N);
    return false;
}

// Copies the hidden part into a layer of its own and makes that layer current. HiddenObject is not
// removed from the source here, and no undo step is taken. Null when there is no hidden part.
VoxTreeBranch *VoxTreeBranch::SeparateHidden() {
    const int k = IndexIn(this);
    if (k < 0 || Vob == nullptr || Vob->HiddenObject == nullptr) {
        return nullptr;
    }
    VoxTreeBranch *N = Sibling(this, "_Hidden");
    if (N == nullptr) {
        return nullptr;
    }
    cVoxelTool_Services::SetCurrentMode(21, true);
    N->Vob = NewObject(Vob->Transform, N->Name.cpchar(), N->VobID);
    if (N->Vob == nullptr) {
        delete N;
        return nullptr;
    }
    Vob->HiddenObject->CopyTo(N->Vob, true);
    if (!PlaceBeside(N, this, nullptr, k)) {
        return nullptr;
    }
    VolumeObject::SetCur(N);
    return N;
}

// Gives this layer an object of its own, filled from the shared one or left empty when CopyVoxels
// is false. It drops no undo step, so that callers can cover several layers with one. When no
// object can be made, the layer goes on sharing as before.
void VoxTreeBranch::UnIstance(bool CopyVoxels) {
    comms::cList<VoxTreeBranch *> L;
    ListInstancesLikeThis(L);
    if (L.IsEmpty() || Vob == nullptr) {
        return;
    }
    DString NewName(Name.cpchar() != nullptr ? Name.cpchar() : "");
    if (const char *p = std::strstr(NewName.cpchar(), "_inst")) {
        const int At = int(p - NewName.cpchar()) + 1;
        // The text after "_inst" is copied before Limit cuts the name, because p points into that
        // same buffer.
        DString Tail(p + 5);
        NewName.Limit(At);
        NewName.Add(Tail.cpchar());
    }
    VolumeObject *const Shared = Vob;
    int Id = 0;
    VolumeObject *V = NewObject(Tr, NewName.cpchar(), Id);
    if (V == nullptr) {
        comms::CoreWarning("Voxel layer \"%s\": no memory for an object of its own", Name.cpchar());
        return;
    }
    if (CopyVoxels) {
        Shared->CopyTo(V, false);
    }
    V->SetTransform(Tr);
    // The shared object needs one layer that is not an instance. When that layer is the one
    // leaving, the first instance found takes its place and the object gets that layer's matrix.
    // Instance is cleared only at the end because this test reads it.
    if (!Instance) {
        for (VoxTreeBranch *b : L) {
            if (b != this && b->Instance) {
                Shared->SetTransform(b->Tr);
                b->Instance = false;
                break;
            }
        }
    }
    Name.Assign(NewName.cpchar());
    Vob = V;
    VobID = Id;
    Instance = false;
}

// ---- the layer strip's buttons

void DuplicateCurVolume() {
    if (VoxTreeBranch *b = CurrentLayer(); b != nullptr && b->Vob != nullptr) {
        b->Clone(false, nullptr, false, false, cMat4::Identity, true);
    }
}

void CloneSpaceDencity() {
    if (VoxTreeBranch *b = CurrentLayer(); b != nullptr && b->Vob != nullptr) {
        b->CloneSpace();
    }
}

void CloneAndDegrade() {
    if (VoxTreeBranch *b = CurrentLayer(); b != nullptr && b->Vob != nullptr) {
        b->CloneDegrade();
    }
}

void VoxLayerClones_InstallHooks() {
    // Both hooks accept a null layer and answer null, so the volume cut need not test first.
    cVolumeCut_Services::CloneSpaceVT = [](VoxTreeBranch *b) { return b != nullptr ? b->CloneSpaceVT() : nullptr; };
    cVolumeCut_Services::SeparateHidden = [](VoxTreeBranch *b) {
        return b != nullptr ? b->SeparateHidden() : nullptr;
    };
}

// ---- the tool's instance commands

void VoxelSculptTool::NewInstance() { InstanceUnder(cMat4::Identity); }
void VoxelSculptTool::NewMirrorX() { InstanceUnder(cMat4::Scaling(-1, 1, 1)); }
void VoxelSculptTool::NewMirrorY() { InstanceUnder(cMat4::Scaling(1, -1, 1)); }
void VoxelSculptTool::NewMirrorZ() { InstanceUnder(cMat4::Scaling(1, 1, -1)); }
void VoxelSculptTool::NewInverse() { InstanceUnder(cMat4::Scaling(-1, -1, -1)); }

// Without symmetry the mirror is X through the origin. Otherwise the set axes are mirrored about
// SymmCenter: with mask 1 and a centre at x = 10, a point at 12 goes to 8.
void VoxelSculptTool::NewMirrorInstance() {
    VoxTreeBranch *b = CurrentLayer();
    if (b == nullptr) {
        return;
    }
    const int Mask = GeneralPen::SymmetryMask;
    const cMat4 S = Mask == 0 ? MaskMirror(1)
                              : cMat4::ScalingAt(GeneralPen::SymmCenter, (Mask & 1) != 0 ? -1.0f : 1.0f,
                                                 (Mask & 2) != 0 ? -1.0f : 1.0f, (Mask & 4) != 0 ? -1.0f : 1.0f);
    // The product enters the layer's space, mirrors there and comes back.
    b->Clone(true, nullptr, true, InstInSubtree, b->InvTr * S * b->Tr, true);
}

void VoxelSculptTool::UnInstanceThis() {
    if (VoxTreeBranch *b = CurrentLayer()) {
        Volume_Undo::Drop(nullptr, nullptr);
        b->UnIstance(true);
    }
}

void VoxelSculptTool::UnInstanceLikeThis() {
    VoxTreeBranch *b = CurrentLayer();
    if (b == nullptr) {
        return;
    }
    comms::cList<VoxTreeBranch *> L;
    // The list is collected before the loop, because each UnIstance changes which layers still
    // share the object.
    b->ListInstancesLikeThis(L);
    Volume_Undo::Drop(nullptr, nullptr);
    for (VoxTreeBranch *x : L) {
        x->UnIstance(true);
    }
}

void VoxelSculptTool::UnInstanceAll() {
    if (CurrentLayer() == nullptr) {
        return;
    }
    // Only layers whose object another layer also shows, each once: an unshared object keeps
    // its hidden part, colour and cache state.
    comms::cList<VoxTreeBranch *> All;
    DynArray<VoxTreeBranch *, 15> Nodes;
    CollectChildVO(&RootVTree, &Nodes);
    for (int i = 0; i < Nodes.Count(); i++) {
        if (Nodes[i]->Vob != nullptr) {
            All.Add(Nodes[i]);
        }
    }
    Volume_Undo::Drop(nullptr, nullptr);
    for (VoxTreeBranch *x : All) {
        // Sharing is counted again for each layer, since the layers before it may have left. Of
        // three layers showing one object, the first two get copies and the third finds itself
        // alone and keeps the original.
        comms::cList<VoxTreeBranch *> Sharing;
        RootVTree.CollectInstances(x->Vob, Sharing);
        if (Sharing.Count() > 1) {
            x->UnIstance(true);
        }
    }
}

void VoxelSculptTool::MergeAllInstancesLikeThis() {
    VoxTreeBranch *C = CurrentLayer();
    if (C == nullptr) {
        return;
    }
    // Collected before C gets its own object; afterwards C would no longer be found among the
    // layers sharing the old one.
    comms::cList<VoxTreeBranch *> L;
    C->ListInstancesLikeThis(L);
    for (VoxTreeBranch *b : L) {
        b->SetDirty();
    }
    Volume_Undo::Drop(nullptr, nullptr);
    // The old object is remembered because C->Vob changes on the next line. The remaining layers
    // still show it, and its triangles are read from it below.
    VolumeObject *const Shared = C->Vob;
    C->UnIstance(true);
    std::unique_ptr<MeshMerger> Merger(new (std::nothrow) MeshMerger);
    if (Merger == nullptr) {
        comms::CoreWarning("Instances: no memory to merge them");
        return;
    }
    bool Any = false;
    for (VoxTreeBranch *B : L) {
        if (B == C) {
            continue;
        }
        // B's surface in C's object space.
        const cMat4 Map = B->Tr * C->InvTr;
        hash_context ctx;
        while (VolumeCell **p = Shared->Cells.next(ctx)) {
            const VolumeCellAttrib *a = (*p)->Attrib;
            if (a == nullptr) {
                continue;
            }
            const int nv = a->Verts.Count();
            for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
                const int i0 = a->Faces[f], i1 = a->Faces[f + 1], i2 = a->Faces[f + 2];
                // A triangle that points past the vertex list is skipped, and the loop bound
                // ignores an incomplete group of indices at the end.
                if (i0 < nv && i1 < nv && i2 < nv) {
                    Merger->AddTriangle(cVec3::TransformCoordinate(a->Verts[i0].Pos, Map),
                                        cVec3::TransformCoordinate(a->Verts[i1].Pos, Map),
                                        cVec3::TransformCoordinate(a->Verts[i2].Pos, Map));
                    Any = true;
                }
            }
        }
    }
    // With no triangles collected the merge is skipped and C keeps just its own copy.
    if (Any) {
        Merger->Merge2(C->Vob, MeshMerger::Union, false);
    }
    Merger.reset();
    for (VoxTreeBranch *B : L) {
        if (B == C) {
            continue;
        }
        // A layer with sub-layers stays in the tree with an empty object, so that its children
        // keep their parent. One without children is removed; DelNoUndo is used because the step
        // dropped above already covers the whole command.
        if (B->ChildObjects.Count() > 0) {
            B->UnIstance(false);
        } else {
            B->DelNoUndo();
        }
    }
}
