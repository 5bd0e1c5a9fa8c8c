// The voxel layer tree: VoxTreeBranch nodes under the root RootVTree give every voxel object of
// VTree its place in a hierarchy, its name, visibility and placement. Several nodes may show
// one object: exactly one of them owns it (Instance false) and its layer matrix is the
// object's Transform; the others are instances drawn with their own matrices.
//
// - A node owns its children (ChildObjects deletes them); it never owns its object, which
//   belongs to VTree.
// - Invariants: every child's ParentBranch is the node whose ChildObjects holds it and its
//   Level is one more than that node's; InvTr is the inverse of Tr.
// - Pointers to nodes stay valid until the node or an ancestor is deleted.
// - Main thread only.
//
// VoxTree_InstallHooks makes the tree the provider of the voxel engine's layer hooks
// (cVoxel_Services, cVoxelMesh_Services, cVoxelPick_Services, cVoxelStore_Services,
// cVoxelCache_Services); the program calls it at start-up.
#pragma once

#include "app/core/DynArray.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"
#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

class VolumeObject;
struct VORenderQueue;
namespace comms {
class cMeshConatainer;
}

class VoxTreeBranch : public BaseClass {
public:
    PELM_CLASS_BASICS(VoxTreeBranch)
    // Named "Root" when it is the first node of the process, else "Volume%d" from VObjGUID.
    VoxTreeBranch();
    ~VoxTreeBranch() override = default;
    bool CheckDirectCasting() override { return true; }

    // ---- finding
    // The first node of the subtree in pre-order that shows o and is not an instance; null.
    VoxTreeBranch *find(VolumeObject *o);
    // find from RootVTree for CurVObj.
    static VoxTreeBranch *Current();
    // Appends every node of the subtree (pre-order, this first) that shows o, instances too.
    void CollectInstances(VolumeObject *o, comms::cList<VoxTreeBranch *> &Out);

    // ---- adding
    // A new child with a new empty object of that name placed by m; records a voxel undo step
    // first. Null when memory ran out.
    VoxTreeBranch *Add(const comms::cMat4 &m, const char *Name);
    // With Reuse and a name, the first direct child of that name (exact case). Otherwise a new
    // child with a new object: placed by *m, or for null m by the parent object's space when
    // that is sound (else the identity); named Name when given. No undo step. Null when
    // memory ran out.
    VoxTreeBranch *Add(const char *Name, bool Reuse, const comms::cMat4 *m);

    // ---- copies
    // A copy beside this node, or appended to NewParent, or with AsChild under this node (or
    // beside it when the parent shows the same object). As an instance it shares the object
    // and is named from "_inst", else it gets a copy of the object's cells and a name from
    // "_copy" (CreateUniqSpace). Its matrix is Tr x m; Recursive copies the children likewise.
    // The copy becomes current. Top records a voxel undo step first (without NewParent) and
    // switches the tool to mode 22 (instance) or 21 (copy). Null for a node without a parent.
    VoxTreeBranch *Clone(bool Recursive, VoxTreeBranch *NewParent, bool AsInstance, bool AsChild, comms::cMat4 m,
                         bool Top);
    // A detached node (no object, no parent) with a name unique in the tree: this node's name
    // (FromThis) or its parent's, cut at Suffix, then Suffix and a three-digit counter.
    VoxTreeBranch *CreateUniqSpace(bool FromThis, const char *Suffix);

    // ---- placement
    // Tr = m x Tr (and InvTr) for every node of the tree that shows Obj; the owner's matrix
    // becomes Obj's Transform and that of its hidden companion.
    void ApplyTransformToInstances(comms::cMat4 m, VolumeObject *Obj);

    // ---- the walk
    // Appends, in pre-order, {node, object, object-to-world, world-to-object} for every node
    // of the subtree with an object: an instance with its own Tr, an owner with the object's
    // Transform. VisibleOnly skips hidden nodes with their subtrees; every listed node's
    // Inverted flag is refreshed.
    void ProcessNode(DynArray<VORenderQueue> &Out, bool VisibleOnly);

    // ---- merging meshes into the node's object (MergeDrivers.cpp, ModelInstances.cpp)
    // Mesh positions in the node's object space; mode 0 add, 1 subtract, 2 intersect; Split
    // gives each mesh object a child layer; Type 0, 1 or 2 treats negative objects; Object -1
    // is the whole mesh.
    void MergeModel(comms::cMeshConatainer &Mesh, int Mode, bool PassOn, bool InvertOrientation, bool Split, int Type,
                    int Object);
    // Positions mapped by m then InvTr; with VolumeObject::NoVoxMerge and Object -1 the mesh is
    // placed in surface mode instead. Positions come back as they were.
    void MergeModel(comms::cMeshConatainer &Mesh, comms::cMat4 &m, bool Subtract, bool PassOn, bool Split, int Type,
                    int Object);
    // Places a model under this node: voxelised once into a child named after it, instances of
    // that child afterwards.
    void MergeInstance(comms::cMeshConatainer *Model, comms::cMat4 X);
    // MergeInstance and one more per active symmetry plane, as one undo step.
    void MergeInstanceSymm(comms::cMeshConatainer *Model, comms::cMat4 X);

    // ---- automatic retopology of the node's object (quadrangulation drivers)
    void Quadrangulate();
    void Quadrangulate2(int MergeMode);
    void QuadrangulateAndMerge(int MergeMode);
    void QuadrangulateAndMerge2(int MergeMode);
    void QuadrangulateAndMergeDP();

    // ---- fields
    VoxTreeBranch *ParentBranch = nullptr;
    VolumeObject *Vob = nullptr; // not owned
    _str Name;
    bool Visible = true;
    bool PrevVoxSurf = false;
    bool VoxSurf = false;
    bool OpenState = true;
    bool Selected = false;
    bool DestroyState = false;
    bool InCache = false;
    bool Instance = false;
    bool Inverted = false; // Tr mirrors space
    _str CacheName;
    _str ExData; // extra parameters of the layer operations, '.' as decimal point
    int VobID = 0;
    int Level = 0;
    float ProxyScale = 0.0f;
    comms::cMat4 Tr = comms::cMat4::Identity;    // object to world
    comms::cMat4 InvTr = comms::cMat4::Identity; // world to object
    comms::cVec3 GizmoCenter = {0, 0, 0};
    bool GizmoCenrtified = false;
    ClassArray<VoxTreeBranch> ChildObjects;

    static bool StoreMode;
};

// The root's class; the layer panel adds its behaviour.
class VoxVisualTree : public VoxTreeBranch {};

extern VoxVisualTree RootVTree;
extern int VObjGUID; // counter of default node names

// Appends b and all its descendants in pre-order.
void CollectChildVO(VoxTreeBranch *b, DynArray<VoxTreeBranch *, 15> *Out);
// False when root or a node of its subtree has that name; true for a null name.
bool IsNameUniq(VoxTreeBranch *Root, const char *Name);
// Makes o the current object (CurVObj, LastUsedVO), as VolumeObject::SetCur does for a node.
void AssignVO(VolumeObject *o);

// Installs the tree as the provider of the voxel engine's layer hooks.
void VoxTree_InstallHooks();
