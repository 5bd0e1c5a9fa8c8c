// Editing the voxel layer tree: inserting and deleting layers, now or at the next walk, handing
// shared objects over to a layer that stays, moving layers, selection, the subtree helpers, the
// object list's removals and the removal of objects no layer shows.
#include "app/MC/voxel/VoxTree.h"

#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxelServices.h"
#include "comms/core/cStr.h"
#include "comms/core/cCoreHooks.h"

#include <sys/stat.h>

#include <unordered_map>
#include <unordered_set>
#include <vector>

using comms::cMat4;

namespace {

// Who else shows one object: the first listed layers (in walk order, outside the layers about
// to go) that show it, and whether any layer outside those does, listed or not.
struct Showers {
    VoxTreeBranch *First = nullptr;
    VoxTreeBranch *FirstVisible = nullptr;
    VoxTreeBranch *FirstInstance = nullptr;
    bool Elsewhere = false;
};
using ShowerMap = std::unordered_map<VolumeObject *, Showers>;

// Pre-order over b's subtree, leaving out Gone's: a layer under a marked one is not listed (the
// walk that keeps marked layers skips them) but still counts as showing its object.
void Survey(VoxTreeBranch *b, const VoxTreeBranch *Gone, bool UnderMark, ShowerMap &Out) {
    if (b == nullptr || b == Gone) {
        return;
    }
    const bool Marked = UnderMark || b->DestroyState;
    if (b->Vob != nullptr) {
        Showers &s = Out[b->Vob];
        s.Elsewhere = true;
        if (!Marked) {
            s.First = s.First != nullptr ? s.First : b;
            s.FirstVisible = s.FirstVisible != nullptr || !b->Visible ? s.FirstVisible : b;
            s.FirstInstance = s.FirstInstance != nullptr || !b->Instance ? s.FirstInstance : b;
        }
    }
    for (int i = 0; i < b->ChildObjects.Count(); i++) {
        Survey(b->ChildObjects[i], Gone, Marked, Out);
    }
}

VoxTreeBranch *TopOf(VoxTreeBranch *b) {
    while (b->ParentBranch != nullptr) {
        b = b->ParentBranch;
    }
    return b;
}

// Owner gives its object to Heir, which becomes the owner (placing the object by its Tr when
// Place is set); Owner becomes an instance, so that removing it keeps the object.
void HandOver(VoxTreeBranch *Owner, VoxTreeBranch *Heir, bool Place) {
    Heir->Instance = false;
    if (Place) {
        Owner->Vob->SetTransform(Heir->Tr);
    }
    Owner->Instance = true;
}

// The hand-over before a removal: the marked layer's rule (a visible heir first, which places
// the object; else any listed heir) for the owners of Gone's subtree, or only for Gone itself.
void HandOverMarked(VoxTreeBranch *Gone, const ShowerMap &Map, bool WholeSubtree) {
    DynArray<VoxTreeBranch *, 15> Sub;
    if (WholeSubtree) {
        CollectChildVO(Gone, &Sub);
    } else {
        Sub.Add(Gone);
    }
    for (int i = 0; i < Sub.Count(); i++) {
        VoxTreeBranch *b = Sub[i];
        if (b->Vob == nullptr || b->Instance) {
            continue;
        }
        const auto It = Map.find(b->Vob);
        if (It == Map.end() || It->second.First == nullptr) {
            continue;
        }
        const Showers &s = It->second;
        HandOver(b, s.FirstVisible != nullptr ? s.FirstVisible : s.First, s.FirstVisible != nullptr);
    }
}

// Deletes o from CurVTree (the first match); nothing when it is not listed there.
void DeleteFromList(VolumeObject *o) {
    for (int i = 0; i < CurVTree->Count(); i++) {
        if ((*CurVTree)[i] == o) {
            CurVTree->DelElement(i);
            return;
        }
    }
}

int IndexIn(VoxTreeBranch *Parent, VoxTreeBranch *b) {
    for (int i = 0; i < Parent->ChildObjects.Count(); i++) {
        if (Parent->ChildObjects[i] == b) {
            return i;
        }
    }
    return -1;
}

// The full walk into one queue kept for the process: a fresh queue of a large scene costs more
// in growing than the walk itself. Callers read it before anything else walks the tree.
DynArray<VORenderQueue> &FullWalk() {
    static DynArray<VORenderQueue> L;
    L.Clear();
    RootVTree.ProcessNode(L, false, false);
    return L;
}

} // namespace

// ---- removing

bool VoxTreeBranch::Doomed() const {
    for (const VoxTreeBranch *b = this; b != nullptr; b = b->ParentBranch) {
        if (b->DestroyState) {
            return true;
        }
    }
    return false;
}

void VoxTreeBranch::RemoveMarkedChild(int i) {
    VoxTreeBranch *c = ChildObjects[i];
    ShowerMap Map;
    Survey(TopOf(this), c, false, Map);
    // Every owner of the subtree, not only c: an owner deeper down may have an instance that
    // stays, which would otherwise be left without an owner.
    HandOverMarked(c, Map, true);
    DynArray<VoxTreeBranch *, 15> Sub;
    CollectChildVO(c, &Sub);
    for (int k = 0; k < Sub.Count(); k++) {
        VoxTreeBranch *b = Sub[k];
        if (b->Vob == nullptr) {
            continue;
        }
        // An object that a layer elsewhere still points at (one that is going later) stays
        // until RemoveUnusedVObjects, so that no layer is left pointing at a deleted object.
        const auto It = Map.find(b->Vob);
        if (!b->Instance && (It == Map.end() || !It->second.Elsewhere)) {
            DeleteFromList(b->Vob);
        }
        b->Vob = nullptr;
    }
    ChildObjects.DelElement(i);
}

void VoxTreeBranch::CheckInstanceRemoving() {
    if (!DestroyState || Instance || Vob == nullptr) {
        return;
    }
    ShowerMap Map;
    Survey(TopOf(this), this, false, Map);
    HandOverMarked(this, Map, false);
}

int VoxTreeBranch::Del() {
    cVoxel_Services::EnsureFinishedPVB();
    if (ParentBranch == nullptr) {
        return 0;
    }
    SetDirty();
    Volume_Undo::Drop(nullptr, nullptr);
    return DelNoUndo();
}

int VoxTreeBranch::DelNoUndo() {
    cVoxel_Services::EnsureFinishedPVB();
    if (ParentBranch == nullptr) {
        return 0;
    }
    // A marked layer goes with the walk below, which hands its objects over itself.
    const bool GoesWithWalk = Doomed() && find_ptr(&RootVTree, this);
    const int Listed = FullWalk().Count();
    bool MadeCurrent = false;
    if (!GoesWithWalk) {
        if (Listed < 2) {
            return 0; // the last object of the scene stays
        }
        VoxTreeBranch *P = ParentBranch;
        const int k = IndexIn(P, this);
        if (k < 0) {
            comms::CoreWarning("Voxel layer \"%s\" is not among its parent's children", Name.cpchar());
            return 0;
        }
        ShowerMap Map;
        Survey(TopOf(this), this, false, Map);
        DynArray<VoxTreeBranch *, 15> Sub;
        CollectChildVO(this, &Sub);
        for (int i = 0; i < Sub.Count(); i++) {
            VoxTreeBranch *b = Sub[i];
            if (b->Vob == nullptr || b->Instance) {
                continue;
            }
            const auto It = Map.find(b->Vob);
            VoxTreeBranch *Heir = It != Map.end() ? It->second.FirstInstance : nullptr;
            if (Heir == nullptr) {
                continue;
            }
            if (b == this) {
                VolumeObject::SetCur(Heir); // makes it the owner and this layer an instance
                MadeCurrent = true;
            } else {
                HandOver(b, Heir, true);
            }
        }
        P->ChildObjects.DelElement(k); // this layer is gone from here on
    }
    const DynArray<VORenderQueue> &L = FullWalk();
    if (!MadeCurrent && L.Count() > 0) {
        VolumeObject::SetCur(L[0].Branch);
    }
    RemoveUnusedVObjects();
    return 0;
}

// ---- moving, handles, selection

VoxTreeBranch *VoxTreeBranch::Approve(intptr_t Handle) {
    if (Handle == 0) {
        return nullptr;
    }
    const DynArray<VORenderQueue> &L = FullWalk();
    for (int i = 0; i < L.Count(); i++) {
        if (reinterpret_cast<intptr_t>(L[i].Branch) == Handle) {
            return L[i].Branch;
        }
    }
    return nullptr;
}

int VoxTreeBranch::ChangeParent(intptr_t Handle) {
    // A marked layer is removed by the walk of Approve.
    if (ParentBranch == nullptr || Doomed()) {
        return 0;
    }
    VoxTreeBranch *P = Approve(Handle);
    if (P == nullptr) {
        P = &RootVTree;
    }
    if (find_ptr(this, P)) {
        return 0;
    }
    const int k = IndexIn(ParentBranch, this);
    if (k < 0) {
        comms::CoreWarning("Voxel layer \"%s\" is not among its parent's children", Name.cpchar());
        return 0;
    }
    VoxTreeBranch *Old = ParentBranch;
    if (P->ChildObjects.Add(this) < 0) {
        return 0;
    }
    Old->ChildObjects.Del(k, 1);
    ParentBranch = P;
    Level = P->Level + 1;
    RefreshLevels(this);
    return 0;
}

void VoxTreeBranch::SetDirty() {
    DynArray<VoxTreeBranch *, 15> Sub;
    CollectChildVO(this, &Sub);
    std::unordered_set<VolumeObject *> Done;
    for (int i = 0; i < Sub.Count(); i++) {
        VolumeObject *o = Sub[i]->Vob;
        if (o == nullptr || !Done.insert(o).second) {
            continue;
        }
        hash_context c;
        while (auto *r = o->Cells.next_key(c)) {
            o->CreateBackup(int(r->key.V1), int(r->key.V2), int(r->key.V3));
        }
    }
}

void VoxTreeBranch::ListInstancesLikeThis(comms::cList<VoxTreeBranch *> &Out) {
    Out.Clear();
    VolumeObject *const o = Vob;
    // A marked layer would be deleted by the walk.
    if (o == nullptr || Doomed()) {
        return;
    }
    const DynArray<VORenderQueue> &L = FullWalk();
    for (int i = 0; i < L.Count(); i++) {
        if (L[i].VObj == o && L[i].Branch->Vob == o) {
            Out.Add(L[i].Branch);
        }
    }
}

void VoxTreeBranch::SelectCurrent() {
    if (Vob == nullptr) {
        return;
    }
    DeselectAll(nullptr);
    Selected = true;
    VolumeObject::SetCur(this);
    VolumeObject::RenderStamp++;
}

void VoxTreeBranch::DeselectAll(VoxTreeBranch *From) {
    if (From == nullptr) {
        From = TopOf(this);
    }
    From->Selected = false;
    for (int i = 0; i < From->ChildObjects.Count(); i++) {
        if (VoxTreeBranch *c = From->ChildObjects[i]; c != nullptr) {
            DeselectAll(c);
        }
    }
}

// ---- the object list

void VOTree::DelSpace(int Id) {
    for (int i = 0; i < Count(); i++) {
        VolumeObject *o = (*this)[i];
        if (o != nullptr && o->ObjectId == uint32_t(Id)) {
            comms::cList<VoxTreeBranch *> Shown;
            RootVTree.CollectInstances(o, Shown);
            for (VoxTreeBranch *b : Shown) {
                b->Vob = nullptr;
            }
            DelElement(i);
            return;
        }
    }
}

void VOTree::SelectSpace(int Id) {
    for (int i = 0; i < Count(); i++) {
        VolumeObject *o = (*this)[i];
        if (o != nullptr && o->ObjectId == uint32_t(Id)) {
            AssignVO(o);
        }
    }
}

void RemoveUnusedVObjects() {
    const DynArray<VORenderQueue> &L = FullWalk();
    std::unordered_set<VolumeObject *> Used;
    Used.reserve(size_t(L.Count()));
    for (int i = 0; i < L.Count(); i++) {
        Used.insert(L[i].VObj);
    }
    VOTree &T = *CurVTree;
    const int n = T.Count();
    // Kept: listed, current, last used, and the hidden companions of those, whose owners point
    // at them.
    std::vector<char> Keep(size_t(n), 0);
    std::unordered_set<VolumeObject *> Companions;
    VolumeObject *FirstUsed = nullptr;
    bool CurUsed = false;
    for (int i = 0; i < n; i++) {
        VolumeObject *o = T[i];
        const bool Listed = o == nullptr || Used.count(o) != 0;
        if (Listed && o != nullptr) {
            FirstUsed = FirstUsed != nullptr ? FirstUsed : o;
            CurUsed = CurUsed || o == CurVObj;
        }
        Keep[size_t(i)] = Listed || o == CurVObj || o == LastUsedVO;
        if (Keep[size_t(i)] && o != nullptr && o->HiddenObject != nullptr) {
            Companions.insert(o->HiddenObject);
        }
    }
    int w = 0;
    for (int i = 0; i < n; i++) {
        VolumeObject *o = T[i];
        if (Keep[size_t(i)] || Companions.count(o) != 0) {
            T[w++] = o;
        } else {
            delete o;
        }
    }
    T.Del(w, n - w);
    if (!CurUsed && FirstUsed != nullptr) {
        CurVObj = FirstUsed;
    }
}

// ---- over a subtree

void SetupVOMat(VoxTreeBranch *b) {
    if (b == nullptr) {
        return;
    }
    if (VolumeObject *o = b->Vob) {
        b->InCache = o->IsCached;
        b->CacheName.Assign(o->CacheFileName.cpchar());
        if (!b->Instance) {
            b->Tr = o->Transform;
            b->InvTr = o->InvTransform;
        }
    } else {
        b->Tr = b->InvTr = cMat4::Identity;
    }
    for (int i = 0; i < b->ChildObjects.Count(); i++) {
        SetupVOMat(b->ChildObjects[i]);
    }
}

void SetInvM(VoxTreeBranch *b) {
    if (b == nullptr) {
        return;
    }
    if (!cMat4::Invert(b->Tr, &b->InvTr)) {
        b->InvTr = cMat4::Identity;
    }
    for (int i = 0; i < b->ChildObjects.Count(); i++) {
        SetInvM(b->ChildObjects[i]);
    }
}

void SetVIDS(VoxTreeBranch *b) {
    if (b == nullptr) {
        return;
    }
    if (b->Vob != nullptr) {
        b->VobID = int(b->Vob->ObjectId);
    }
    for (int i = 0; i < b->ChildObjects.Count(); i++) {
        SetVIDS(b->ChildObjects[i]);
    }
}

void SetDestroyState(VoxTreeBranch *b) {
    if (b == nullptr) {
        return;
    }
    if (b->Vob != nullptr) {
        b->DestroyState = true;
    }
    for (int i = 0; i < b->ChildObjects.Count(); i++) {
        SetDestroyState(b->ChildObjects[i]);
    }
}

void RefreshLevels(VoxTreeBranch *b) {
    if (b == nullptr) {
        return;
    }
    for (int i = 0; i < b->ChildObjects.Count(); i++) {
        if (VoxTreeBranch *c = b->ChildObjects[i]; c != nullptr) {
            c->Level = b->Level + 1;
            RefreshLevels(c);
        }
    }
}

VoxTreeBranch *FindParent(VoxTreeBranch *Root, VoxTreeBranch *b, int &Index) {
    Index = -1;
    if (Root == nullptr || b == nullptr) {
        return nullptr;
    }
    const int k = IndexIn(Root, b);
    if (k >= 0) {
        Index = k;
        return Root;
    }
    for (int i = 0; i < Root->ChildObjects.Count(); i++) {
        if (VoxTreeBranch *p = FindParent(Root->ChildObjects[i], b, Index)) {
            return p;
        }
    }
    return nullptr;
}

bool find_ptr(VoxTreeBranch *Root, VoxTreeBranch *b) {
    if (Root == nullptr) {
        return false;
    }
    if (Root == b) {
        return true;
    }
    for (int i = 0; i < Root->ChildObjects.Count(); i++) {
        if (find_ptr(Root->ChildObjects[i], b)) {
            return true;
        }
    }
    return false;
}

void CheckUniqSuffix(comms::cStr &Path) {
    struct stat St;
    if (stat(Path.ToCharPtr(), &St) != 0) {
        return;
    }
    const comms::cStr Ext = Path.GetFileExtension();
    comms::cStr Stem = Path;
    Stem.RemoveFileExtension();
    for (int k = 0; k < 1000; k++) {
        comms::cStr Candidate = Stem;
        if (Ext.Length() > 0) {
            Candidate.AppendFormat("_%03d.%s", k, Ext.ToCharPtr());
        } else {
            Candidate.AppendFormat("_%03d", k);
        }
        if (stat(Candidate.ToCharPtr(), &St) != 0) {
            Path = Candidate;
            return;
        }
    }
}
