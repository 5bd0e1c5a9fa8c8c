#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxToolSettings.h"

#include "app/MC/voxel/LayerCache.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeStore.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxelMeshServices.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/tools/GeneralPen.h"
#include "comms/core/cCoreHooks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

using comms::cMat4;
using comms::cVec3;

bool VoxTreeBranch::StoreMode = false;
int VObjGUID = 0;
// Built before anything else names a node, so that it is called "Root".
VoxVisualTree RootVTree;
CurvePeriod CPeriod;

namespace {
// Every node in existence, so that a panel handle is checked without a walk of the tree. Made
// once and never freed: nodes of static lifetime leave it during exit.
std::unordered_set<const VoxTreeBranch *> &LiveNodes() {
    static auto *Nodes = new std::unordered_set<const VoxTreeBranch *>;
    return *Nodes;
}
} // namespace

VoxTreeBranch::~VoxTreeBranch() { LiveNodes().erase(this); }

bool VoxTreeBranch::Alive(const VoxTreeBranch *b) {
    if (b == nullptr || LiveNodes().count(b) == 0) {
        return false;
    }
    // A live node's parent owns it, so the chain up is live as long as the node is.
    for (const VoxTreeBranch *p = b; p != nullptr; p = p->ParentBranch) {
        if (p->DestroyState) {
            return false;
        }
        if (p == &RootVTree) {
            return true;
        }
    }
    return false;
}

VoxTreeBranch::VoxTreeBranch() {
    LiveNodes().insert(this);
    if (VObjGUID == 0) {
        Name.Assign("Root");
        VObjGUID = 1;
    } else {
        Name.print("Volume%d", VObjGUID);
        VObjGUID++;
    }
}

BaseClass *VoxTreeBranch::new_element() {
    VoxTreeBranch *e = new (std::nothrow) VoxTreeBranch;
    if (e != nullptr) {
        e->GetObjectGlobalID();
        // The children climb to their node through the array.
        e->ChildObjects.SetParent(e);
    }
    return e;
}

OneClassStorage *VoxTreeBranch::GetClassStorage() {
    static OneClassStorage *Storage = GetCGARB().GetClass("VoxTreeBranch");
    return Storage;
}

void VoxTreeBranch::RegisterMembers() {
    using namespace recordmembers;
    if (Registered(this)) {
        return;
    }
    static const char *const TrNames[16] = {"Tr0", "Tr1", "Tr2",  "Tr3",  "Tr4",  "Tr5",  "Tr6",  "Tr7",
                                            "Tr8", "Tr9", "Tr10", "Tr11", "Tr12", "Tr13", "Tr14", "Tr15"};
    for (int i = 0; i < 16; i++) {
        HiddenMember<_float>(this, Tr.m[i / 4][i % 4], TrNames[i]);
    }
    PanelCode(this, "171115");
    Member<_bool>(this, OpenState, "OpenState");
    Member<_bool>(this, Visible, "Visible");
    BaseClass::NoSaveMode = true;
    Member<_bool>(this, VoxSurf, "VoxSurf");
    Command(this, &VoxTreeBranch::SelectCurrent, "Root");
    Command(this, &VoxTreeBranch::AddFromPanel, "+");
    HiddenMember<_str>(this, Name, "Name");
    HiddenMember<_int>(this, Level, "Level");
    HiddenMember<_int>(this, VobID, "VobID");
    HiddenMember<_bool>(this, GizmoCenrtified, "GizmoCenrtified");
    HiddenMember<_float>(this, GizmoCenter.x, "GizmoCenter.x");
    HiddenMember<_float>(this, GizmoCenter.y, "GizmoCenter.y");
    HiddenMember<_float>(this, GizmoCenter.z, "GizmoCenter.z");
    HiddenMember<_bool>(this, InCache, "InCache");
    HiddenMember<_bool>(this, Instance, "Instance");
    HiddenMember<_str>(this, CacheName, "CacheName");
    HiddenMember<_str>(this, ExData, "ExData");
    HiddenMember<_float>(this, ProxyScale, "ProxyScale");
    Member<ClassArray<VoxTreeBranch>>(this, ChildObjects, "ChildObjects", nullptr, 1);
}

unsigned int VoxTreeBranch::GetClassMask() {
    if (StoreMode) {
        return 0xFFFFFFFFu;
    }
    if (!OpenState) {
        return 8;
    }
    return ChildObjects.Count() > 0 ? 3 : 2;
}

namespace {

// Asks for the cache lines of one member (its first and last byte) ahead of its use.
template <class T> void PrefetchMember(const T &Member) {
    const char *p = reinterpret_cast<const char *>(&Member);
    __builtin_prefetch(p);
    __builtin_prefetch(p + sizeof(T) - 1);
}

// The parts of a node the walk reads, asked for before the walk reaches it: a large tree's
// nodes lie scattered over the heap and would otherwise arrive one after another.
void PrefetchForWalk(const VoxTreeBranch *b) {
    PrefetchMember(b->Vob);
    PrefetchMember(b->Inverted); // with the other flags
    PrefetchMember(b->Level);
    PrefetchMember(b->Tr);
    PrefetchMember(b->InvTr);
    PrefetchMember(static_cast<const DynArray<VoxTreeBranch *> &>(b->ChildObjects));
}

void SetInverse(VoxTreeBranch *b) {
    if (!cMat4::Invert(b->Tr, &b->InvTr)) {
        b->InvTr = cMat4::Identity;
    }
}

int IndexInParent(VoxTreeBranch *b) {
    VoxTreeBranch *P = b->ParentBranch;
    if (P == nullptr) {
        return -1;
    }
    for (int i = 0; i < P->ChildObjects.Count(); i++) {
        if (P->ChildObjects[i] == b) {
            return i;
        }
    }
    return -1;
}

// Tr = m with its inverse; false, with a log line and nothing changed, for a matrix that
// cannot be inverted (a layer scaled to nothing), whose InvTr would not undo it.
bool PlaceBy(VoxTreeBranch *b, const cMat4 &m) {
    cMat4 Inv;
    if (!cMat4::Invert(m, &Inv)) {
        comms::CoreWarning("Voxel layer \"%s\": a matrix without an inverse is not used", b->Name.cpchar());
        return false;
    }
    b->Tr = m;
    b->InvTr = Inv;
    return true;
}

// A child starts in its parent object's space when that space maps the Y axis back onto
// itself (sound matrices), else at the identity.
void ParentSpace(VoxTreeBranch *Parent, VoxTreeBranch *b) {
    b->Tr = b->InvTr = cMat4::Identity;
    const VolumeObject *o = Parent->Vob;
    if (o == nullptr) {
        return;
    }
    const cVec3 y = cVec3::TransformCoordinate(cVec3::TransformCoordinate(cVec3(0, 1, 0), o->Transform),
                                               o->InvTransform);
    if (y.y > 0.9f && y.y < 1.1f && y.Length() < 1.1f) {
        b->Tr = o->Transform;
        b->InvTr = o->InvTransform;
    }
}

// The new object of a node: the last of CurVTree after AddSpace.
VolumeObject *LastObject() { return CurVTree->Count() > 0 ? (*CurVTree)[CurVTree->Count() - 1] : nullptr; }

// Takes back what AddSpace did for a node that could not be placed: the new object leaves
// VTree and the objects current before come back.
void DropNewObject(VolumeObject *o, VolumeObject *Cur, VolumeObject *LastUsed) {
    for (int i = CurVTree->Count() - 1; i >= 0; i--) {
        if ((*CurVTree)[i] == o) {
            CurVTree->DelElement(i);
            break;
        }
    }
    CurVObj = Cur;
    LastUsedVO = LastUsed;
}

} // namespace

// ---- finding

VoxTreeBranch *VoxTreeBranch::find(VolumeObject *o) {
    if (o == nullptr) {
        return nullptr;
    }
    if (Vob == o && !Instance) {
        return this;
    }
    for (int i = 0; i < ChildObjects.Count(); i++) {
        if (VoxTreeBranch *c = ChildObjects[i]; c != nullptr) {
            if (VoxTreeBranch *r = c->find(o)) {
                return r;
            }
        }
    }
    return nullptr;
}

VoxTreeBranch *VoxTreeBranch::Current() { return RootVTree.find(CurVObj); }

void VoxTreeBranch::CollectInstances(VolumeObject *o, comms::cList<VoxTreeBranch *> &Out) {
    if (o != nullptr && Vob == o) {
        Out.Add(this);
    }
    for (int i = 0; i < ChildObjects.Count(); i++) {
        if (VoxTreeBranch *c = ChildObjects[i]; c != nullptr) {
            c->CollectInstances(o, Out);
        }
    }
}

void CollectChildVO(VoxTreeBranch *b, DynArray<VoxTreeBranch *, 15> *Out) {
    if (b == nullptr || Out == nullptr) {
        return;
    }
    Out->Add(b);
    for (int i = 0; i < b->ChildObjects.Count(); i++) {
        CollectChildVO(b->ChildObjects[i], Out);
    }
}

bool IsNameUniq(VoxTreeBranch *Root, const char *Name) {
    if (Name == nullptr || Root == nullptr) {
        return true;
    }
    if (Root->Name == Name) {
        return false;
    }
    for (int i = 0; i < Root->ChildObjects.Count(); i++) {
        if (!IsNameUniq(Root->ChildObjects[i], Name)) {
            return false;
        }
    }
    return true;
}

// ---- objects

void AssignVO(VolumeObject *o) {
    const int Mode = VoxToolSettings::CurrentMode;
    if (CurVObj != nullptr && (Mode == 21 || Mode == 22)) {
        cVoxel_Services::SaveGizmoCenter(CurVObj);
    }
    cVoxel_Services::EnsureFinishedPVB();
    CurVObj = o;
    if (o == nullptr) {
        return;
    }
    o->CalcCellsAABB();
    LastUsedVO = o;
    if (o->Color != 0) {
        const float Rgba[4] = {float(o->Color & 0xFF) / 255.0f, float((o->Color >> 8) & 0xFF) / 255.0f,
                               float((o->Color >> 16) & 0xFF) / 255.0f, float(o->Color >> 24) / 255.0f};
        GeneralPen::SetColor(0, comms::cVec4(Rgba[0], Rgba[1], Rgba[2], Rgba[3]));
    }
    cVoxel_Services::CentrifyCGizmo();
}

int VOTree::AddSpace(cMat4 m, const char *Name) {
    VolumeObject *v = new (std::nothrow) VolumeObject;
    if (v == nullptr) {
        return 0;
    }
    cVoxelStore_Services::AssignShader(v, "mcubes");
    v->LayerName.Assign(Name);
    v->SetTransform(m);
    if (Add(v) < 0) {
        delete v;
        return 0;
    }
    AssignVO(v);
    return int(v->ObjectId);
}

// ---- adding

namespace {
// Gives b a new object of the scene, placed and named as b, and hangs b under Parent at
// Index (appended for -1). On failure the object is removed again, the current object
// restored and b deleted.
bool AttachWithNewObject(VoxTreeBranch *Parent, VoxTreeBranch *b, int Index = -1) {
    VolumeObject *const Cur = CurVObj, *const LastUsed = LastUsedVO;
    b->VobID = CurVTree->AddSpace(b->Tr, b->Name.cpchar());
    b->Vob = b->VobID != 0 ? LastObject() : nullptr;
    const bool Hung = b->Vob != nullptr &&
                      (Index < 0 ? Parent->ChildObjects.Add(b) >= 0 : Parent->ChildObjects.Insert(Index, b));
    if (!Hung) {
        if (b->Vob != nullptr) {
            DropNewObject(b->Vob, Cur, LastUsed);
        }
        delete b;
        return false;
    }
    return true;
}
} // namespace

VoxTreeBranch *VoxTreeBranch::Add(const cMat4 &m, const char *NewName) {
    Volume_Undo::Drop(nullptr, nullptr);
    VoxTreeBranch *b = new (std::nothrow) VoxTreeBranch;
    if (b == nullptr) {
        return nullptr;
    }
    b->Level = Level + 1;
    PlaceBy(b, m);
    b->ParentBranch = this;
    if (NewName != nullptr) {
        b->Name.Assign(NewName);
    }
    if (!AttachWithNewObject(this, b)) {
        return nullptr;
    }
    return b;
}

VoxTreeBranch *VoxTreeBranch::Add(const char *NewName, bool Reuse, const cMat4 *m) {
    if (Reuse && NewName != nullptr) {
        for (int i = 0; i < ChildObjects.Count(); i++) {
            VoxTreeBranch *c = ChildObjects[i];
            if (c != nullptr && c->Name == NewName) {
                return c;
            }
        }
    }
    VoxTreeBranch *b = new (std::nothrow) VoxTreeBranch;
    if (b == nullptr) {
        return nullptr;
    }
    b->Level = Level + 1;
    b->ParentBranch = this;
    if (m == nullptr || !PlaceBy(b, *m)) {
        ParentSpace(this, b);
    }
    if (!AttachWithNewObject(this, b)) {
        return nullptr;
    }
    if (NewName != nullptr) {
        b->Name.Assign(NewName);
        b->Vob->LayerName.Assign(NewName);
    }
    return b;
}

VoxTreeBranch *VoxTreeBranch::Add() { return Add(cMat4::Identity, nullptr); }

int VoxTreeBranch::Add1() {
    Add();
    return 0;
}

bool VoxTreeBranch::Insert(int Index) {
    if (Index < 0 || Index > ChildObjects.Count()) {
        comms::CoreWarning("Voxel layer \"%s\": no place %d among %d children", Name.cpchar(), Index,
                             ChildObjects.Count());
        return false;
    }
    VoxTreeBranch *b = new (std::nothrow) VoxTreeBranch;
    if (b == nullptr) {
        return false;
    }
    b->Level = Level + 1;
    b->ParentBranch = this;
    ParentSpace(this, b);
    return AttachWithNewObject(this, b, Index);
}

// ---- copies

namespace {
// n when Name is Prefix followed by n as "%03d" prints it; -1 otherwise.
int CounterAfter(const char *Name, const char *Prefix, size_t PrefixLength) {
    if (Name == nullptr || std::strncmp(Name, Prefix, PrefixLength) != 0) {
        return -1;
    }
    const char *d = Name + PrefixLength;
    const size_t Digits = std::strlen(d);
    if (Digits < 3 || Digits > 9 || std::strspn(d, "0123456789") != Digits || (Digits > 3 && d[0] == '0')) {
        return -1;
    }
    return int(std::strtol(d, nullptr, 10));
}

// The counters that names of Root's subtree carry after Prefix, in no set order. Nodes lie
// scattered over the heap, so a depth-first walk waits for each one in turn. Breadth first
// through one queue the next nodes are known early: a node is fetched 2 x Ahead places before
// its turn, its name and children Ahead places before, so that the fetches overlap. Earlier
// than that the lines of a large tree would be pushed out again before use.
void CollectCounters(VoxTreeBranch *Root, const char *Prefix, size_t PrefixLength, std::vector<int> &Out) {
    constexpr size_t Ahead = 8;
    // A counter has at least three digits: shorter names are ruled out by the length alone,
    // without reading their text.
    const int MinLength = int(PrefixLength) + 3;
    static std::vector<VoxTreeBranch *> Queue;
    Queue.clear();
    Queue.push_back(Root);
    for (size_t i = 0; i < Queue.size(); i++) {
        if (i + 2 * Ahead < Queue.size()) {
            // Only the string and array parts: 16 bytes each, one cache line each.
            const VoxTreeBranch *f = Queue[i + 2 * Ahead];
            PrefetchMember(static_cast<const DString &>(f->Name));
            PrefetchMember(static_cast<const DynArray<VoxTreeBranch *> &>(f->ChildObjects));
        }
        if (i + Ahead < Queue.size()) {
            const VoxTreeBranch *a = Queue[i + Ahead];
            if (a->Name.Length() >= MinLength) {
                __builtin_prefetch(a->Name.cpchar());
            }
            __builtin_prefetch(a->ChildObjects.ToPtr());
        }
        VoxTreeBranch *b = Queue[i];
        if (b->Name.Length() >= MinLength) {
            if (const int n = CounterAfter(b->Name.cpchar(), Prefix, PrefixLength); n >= 0) {
                Out.push_back(n);
            }
        }
        for (int k = 0; k < b->ChildObjects.Count(); k++) {
            if (VoxTreeBranch *c = b->ChildObjects[k]; c != nullptr) {
                Queue.push_back(c);
            }
        }
    }
}
} // namespace

VoxTreeBranch *VoxTreeBranch::CreateUniqSpace(bool FromThis, const char *Suffix) {
    const VoxTreeBranch *From = FromThis || ParentBranch == nullptr ? this : ParentBranch;
    DString Base(From->Name.cpchar());
    if (Suffix == nullptr) {
        Suffix = "";
    }
    if (Suffix[0] != 0) {
        if (const char *Cut = std::strstr(Base.cpchar(), Suffix)) {
            Base.Limit(int(Cut - Base.cpchar()));
        }
    }
    // One walk marks the counters in use; the first free one is the smallest n whose name is
    // unique, found without a walk per candidate.
    DString Prefix;
    Prefix.print("%s%s", Base.cpchar(), Suffix);
    std::vector<int> Counters;
    CollectCounters(&RootVTree, Prefix.cpchar(), size_t(Prefix.Length()), Counters);
    // The smallest free counter is at most the number of taken ones.
    std::vector<char> Taken(Counters.size() + 1, 0);
    for (int c : Counters) {
        if (size_t(c) < Taken.size()) {
            Taken[size_t(c)] = 1;
        }
    }
    size_t n = 0;
    while (Taken[n] != 0) {
        n++;
    }
    DString Candidate;
    Candidate.print("%s%03d", Prefix.cpchar(), int(n));
    VoxTreeBranch *b = new (std::nothrow) VoxTreeBranch;
    if (b != nullptr) {
        b->Name.Assign(Candidate.cpchar());
    }
    return b;
}

VoxTreeBranch *VoxTreeBranch::Clone(bool Recursive, VoxTreeBranch *NewParent, bool AsInstance, bool AsChild, cMat4 m,
                                    bool Top) {
    if (Top && NewParent == nullptr) {
        Volume_Undo::Drop(nullptr, nullptr);
    }
    VoxTreeBranch *P = ParentBranch;
    const int k = IndexInParent(this);
    if (P == nullptr || k < 0) {
        return nullptr;
    }
    VoxTreeBranch *N = CreateUniqSpace(true, AsInstance ? "_inst" : "_copy");
    if (N == nullptr) {
        return nullptr;
    }
    N->Tr = Tr * m;
    SetInverse(N);
    VolumeObject *const Cur = CurVObj, *const LastUsed = LastUsedVO;
    if (AsInstance) {
        N->VobID = VobID;
        N->Vob = Vob;
    } else {
        N->VobID = CurVTree->AddSpace(Vob != nullptr ? Vob->Transform : cMat4::Identity, N->Name.cpchar());
        N->Vob = N->VobID != 0 ? LastObject() : nullptr;
        if (N->Vob == nullptr) {
            delete N;
            return nullptr;
        }
        if (Vob != nullptr) {
            Vob->CopyTo(N->Vob, false);
        }
    }
    N->Instance = AsInstance;
    // The children present before the copy; with AsChild the copy may join them.
    const int n = Recursive ? ChildObjects.Count() : 0;
    // N is placed, with its final level, before its children are copied under it, so that a
    // failure leaves no copied child without a node of N's in the tree.
    bool Placed;
    if (AsChild && P->Vob != Vob) {
        N->ParentBranch = this;
        N->Level = Level + 1;
        Placed = ChildObjects.Add(N) >= 0;
    } else if (!AsChild && NewParent != nullptr) {
        N->ParentBranch = NewParent;
        N->Level = NewParent->Level + 1;
        Placed = NewParent->ChildObjects.Add(N) >= 0;
    } else {
        N->ParentBranch = P;
        N->Level = Level;
        Placed = P->ChildObjects.Insert(k + 1, N);
    }
    if (!Placed) {
        if (!AsInstance) {
            DropNewObject(N->Vob, Cur, LastUsed);
        }
        delete N;
        return nullptr;
    }
    for (int i = 0; i < n; i++) {
        if (VoxTreeBranch *c = ChildObjects[i]; c != nullptr) {
            c->Clone(true, N, AsInstance, false, m, Top);
        }
    }
    if (N->Vob != nullptr) {
        VolumeObject::SetCur(N);
    }
    if (Top) {
        cVoxelTool_Services::SetCurrentMode(AsInstance ? 22 : 21, true);
    }
    return N;
}

// ---- placement

void VoxTreeBranch::ApplyTransformToInstances(cMat4 m, VolumeObject *Obj) {
    comms::cList<VoxTreeBranch *> List;
    RootVTree.CollectInstances(Obj, List);
    for (VoxTreeBranch *b : List) {
        b->Tr = m * b->Tr;
        SetInverse(b);
        if (!b->Instance) {
            Obj->SetTransform(b->Tr);
            if (Obj->HiddenObject != nullptr) {
                Obj->HiddenObject->SetTransform(b->Tr);
            }
        }
    }
}

// ---- the walk

namespace {

// Appends {b, object, M, Inv} and, when asked, the companion's entry with the same matrices.
// Written in place: the walk of a large scene is mostly these copies.
void AddEntry(DynArray<VORenderQueue> &Out, VoxTreeBranch *b, const cMat4 &M, const cMat4 &Inv, bool Companion) {
    if (VORenderQueue *e = Out.AddUnset(Companion ? 2 : 1)) {
        e->Branch = b;
        e->VObj = b->Vob;
        e->Transform = M;
        e->InvTransform = Inv;
        if (Companion) {
            e[1] = e[0];
            e[1].VObj = b->Vob->HiddenObject;
        }
    }
}

cMat4 InverseOf(const cMat4 &M) {
    cMat4 Inv;
    return cMat4::Invert(M, &Inv) ? Inv : cMat4::Identity;
}

void PlaceObject(VolumeObject *o, const cMat4 &M, const cMat4 &Inv) {
    o->Transform = M;
    o->InvTransform = Inv;
    o->Scale = std::sqrt(M.m[0][0] * M.m[0][0] + M.m[1][0] * M.m[1][0] + M.m[2][0] * M.m[2][0]);
}

} // namespace

// Steps 1 to 5 of the walk for this node alone: its entries and their signature.
int VoxTreeBranch::ListOwnEntries(DynArray<VORenderQueue> &Out, bool VisibleOnly) {
    if (Vob == nullptr || (!Visible && VisibleOnly)) {
        return 0;
    }
    const bool Companion = Vob->HiddenObject != nullptr && !VisibleOnly;
    if (CPeriod.Preview && Vob == CurVObj) {
        const cVec3 P(CPeriod.PeriodX, CPeriod.PeriodY, CPeriod.PeriodZ);
        int Signature = 0;
        for (int k = -2; k <= 2; k++) {
            // Shifts in world space after the object's own placement.
            const cMat4 M = Vob->Transform * cMat4::Translation(P * float(k));
            AddEntry(Out, this, M, cMat4::Translation(P * float(-k)) * Vob->InvTransform, Companion);
            Signature += Level + 1;
        }
        Inverted = CheckInv(Vob->Transform);
        return Signature;
    }
    const int Mode = VoxToolSettings::CurrentMode;
    if (Mode == 23 || Mode == 24) {
        if (cVoxel_Services::InWrapList(Vob)) {
            DynArray<cMat4, 15> Copies;
            VolumeObject *const KeptCur = CurVObj;
            CurVObj = Vob;
            if (Mode == 23) {
                cVoxel_Services::CollectWrapTransforms(Vob, Copies);
            } else {
                cVoxel_Services::CollectAxialTransforms(Copies, false);
            }
            CurVObj = KeptCur;
            for (int i = 0; i < Copies.Count(); i++) {
                AddEntry(Out, this, Copies[i], InverseOf(Copies[i]), Companion);
            }
            if (Copies.Count() > 0) {
                Inverted = CheckInv(Copies[0]);
            }
            return Copies.Count() * (Level + 1);
        }
    }
    if (CPeriod.Preview) {
        return 0; // only the current object is shown while the period is previewed
    }
    const cMat4 &M = Instance ? Tr : Vob->Transform;
    AddEntry(Out, this, M, Instance ? InvTr : Vob->InvTransform, Companion);
    Inverted = CheckInv(M);
    return Level + 1;
}

int VoxTreeBranch::ProcessNode(DynArray<VORenderQueue> &Out, bool VisibleOnly, bool KeepDestroyed) {
    int Signature = ListOwnEntries(Out, VisibleOnly);
    for (int i = 0; i < ChildObjects.Count(); i++) {
        if (const VoxTreeBranch *c = ChildObjects[i]; c != nullptr) {
            PrefetchForWalk(c);
        }
    }
    // A hidden node still drops its marked children, though a visible-only walk lists none.
    for (int i = 0; i < ChildObjects.Count();) {
        VoxTreeBranch *c = ChildObjects[i];
        if (c != nullptr && c->DestroyState) {
            if (!KeepDestroyed) {
                RemoveMarkedChild(i);
                continue;
            }
        } else if (c != nullptr && (Visible || !VisibleOnly)) {
            // The next child's node has arrived by now; its object is asked for while this
            // child's subtree is walked.
            if (i + 1 < ChildObjects.Count()) {
                if (const VoxTreeBranch *d = ChildObjects[i + 1]; d != nullptr && d->Vob != nullptr) {
                    PrefetchMember(d->Vob->Transform);
                    PrefetchMember(d->Vob->InvTransform);
                    PrefetchMember(d->Vob->HiddenObject);
                }
            }
            Signature += c->ProcessNode(Out, VisibleOnly, KeepDestroyed);
        }
        i++;
    }
    return Signature;
}

void VoxTreeBranch::ProcessNodeCleanup() {
    for (int i = 0; i < ChildObjects.Count();) {
        VoxTreeBranch *c = ChildObjects[i];
        if (c != nullptr && c->DestroyState) {
            RemoveMarkedChild(i);
            continue;
        }
        if (c != nullptr) {
            c->ProcessNodeCleanup();
        }
        i++;
    }
}

void VoxTreeBranch::PushMatrix() {
    if (Vob == nullptr) {
        return;
    }
    VTB_pm.Add(Vob->Transform);
    VTB_pmi.Add(Vob->InvTransform);
    PlaceObject(Vob, Tr, InvTr);
}

void VoxTreeBranch::PopMatrix() {
    if (Vob == nullptr || VTB_pm.IsEmpty() || VTB_pmi.IsEmpty()) {
        return;
    }
    PlaceObject(Vob, VTB_pm.GetLast(), VTB_pmi.GetLast());
    VTB_pm.RemoveLast();
    VTB_pmi.RemoveLast();
}

// ---- the hooks the tree provides

namespace {

VoxTreeBranch *FindLayer(VolumeObject *Obj) { return RootVTree.find(Obj); }
const char *LayerName(VoxTreeBranch *Node) { return Node->Name.cpchar(); }
void FillVisList(DynArray<VORenderQueue> &List) {
    List.Clear();
    RootVTree.ProcessNode(List, true, false);
}
void SetNodeMirrored(VoxTreeBranch *Node, bool Mirrored) { Node->Inverted = Mirrored; }
VolumeObject *AddSpace(const cMat4 &M, const char *Name) {
    return CurVTree->AddSpace(M, Name) != 0 ? LastObject() : nullptr;
}
VolumeObject *AddToRoot() {
    VoxTreeBranch *b = RootVTree.Add(nullptr, false, &cMat4::Identity);
    return b != nullptr ? b->Vob : nullptr;
}
void AddFlatBranch(VolumeObject *Volume) {
    comms::cList<VoxTreeBranch *> Shown;
    RootVTree.CollectInstances(Volume, Shown);
    if (!Shown.IsEmpty()) {
        return; // a volume has one owner
    }
    VoxTreeBranch *b = new (std::nothrow) VoxTreeBranch;
    if (b == nullptr) {
        return;
    }
    b->Name.Assign(Volume->LayerName.cpchar());
    b->Tr = Volume->Transform;
    SetInverse(b);
    b->VobID = int(Volume->ObjectId);
    b->Vob = Volume;
    b->Level = RootVTree.Level + 1;
    b->ParentBranch = &RootVTree;
    if (RootVTree.ChildObjects.Add(b) < 0) {
        delete b;
    }
}
void ResetRootTransforms() { RootVTree.Tr = RootVTree.InvTr = cMat4::Identity; }
void ScaleInstances(VolumeObject *Obj, float s) {
    comms::cList<VoxTreeBranch *> List;
    RootVTree.CollectInstances(Obj, List);
    if (List.IsEmpty()) {
        Obj->SetTransform(cMat4::Scaling(s) * Obj->Transform);
        return;
    }
    RootVTree.ApplyTransformToInstances(cMat4::Scaling(s), Obj);
}
void SetProxyScale(VolumeObject *Obj, float s) {
    comms::cList<VoxTreeBranch *> List;
    RootVTree.CollectInstances(Obj, List);
    for (VoxTreeBranch *b : List) {
        b->ProxyScale = s;
    }
}
bool BranchTransform(VolumeObject *Volume, cMat4 &M) {
    const VoxTreeBranch *b = RootVTree.find(Volume);
    if (b == nullptr) {
        return false;
    }
    M = b->Tr;
    return true;
}
float GetProxyScale(VolumeObject *Obj) {
    const VoxTreeBranch *b = RootVTree.find(Obj);
    return b != nullptr ? b->ProxyScale : 0.0f;
}

} // namespace

void VoxTree_InstallHooks() {
    cVoxelMesh_Services::FindLayer = FindLayer;
    cVoxelMesh_Services::LayerName = LayerName;
    cVoxelPick_Services::FillVisList = FillVisList;
    cVoxelPick_Services::SetNodeMirrored = SetNodeMirrored;
    // The tree text stays with the tree's storage.
    cVoxelStore_Services::AddSpace = AddSpace;
    cVoxelStore_Services::RemoveUnusedVObjects = ::RemoveUnusedVObjects;
    cVoxelStore_Services::AddToRoot = AddToRoot;
    cVoxelStore_Services::AddFlatBranch = AddFlatBranch;
    cVoxelStore_Services::ResetRootTransforms = ResetRootTransforms;
    cVoxelCache_Services::ScaleInstances = ScaleInstances;
    cVoxelCache_Services::SetProxyScale = SetProxyScale;
    cVoxelCache_Services::GetProxyScale = GetProxyScale;
    cVolumeUndo_Services::BranchTransform = BranchTransform;
    VoxTreeStore_InstallHooks();
}
