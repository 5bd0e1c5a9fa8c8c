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
// (cVoxelMesh_Services, cVoxelPick_Services, cVoxelStore_Services with
// RemoveUnusedVObjects, cVoxelCache_Services); the program calls it at start-up.
//
// Panel handles: a node travels through widget callbacks as its address in an intptr_t and
// comes back only through VoxTreeBranch::Approve, which checks it against the live tree.
#pragma once

#include "app/core/DynArray.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"
#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

#include <cstddef>
#include <cstdint>

class BinStream;
class UnlimitedBitset;
class VolumeObject;
struct VORenderQueue;
struct iRct;
namespace comms {
class cMeshConatainer;
class cStr;
} // namespace comms

class VoxTreeBranch : public BaseClass {
public:
    // Named "Root" when it is the first node of the process, else "Volume%d" from VObjGUID.
    VoxTreeBranch();
    ~VoxTreeBranch() override;
    const char *GetClassName() override { return "VoxTreeBranch"; }
    // A default node whose member objects know it as their parent; null when memory ran out.
    BaseClass *new_element() override;
    OneClassStorage *GetClassStorage() override;
    bool CheckDirectCasting() override { return true; }
    // The matrix floats "Tr0".."Tr15" (hidden), a separator, OpenState, Visible, VoxSurf (not
    // saved), the buttons "Root" (SelectCurrent) and "+" (Add), then the hidden Name, Level,
    // VobID, gizmo centre, cache, instance, ExData and ProxyScale members, and ChildObjects
    // under member mask 1. Once per class.
    void RegisterMembers() override;
    // Every bit while StoreMode is set; else 8 for a closed node, 3 for an open node with
    // children, 2 for an open node without: only open nodes with children show ChildObjects.
    unsigned int GetClassMask() override;

    // ---- the layer panel (VoxTreeRows.cpp): what a row of the root's property panel adds;
    // the drop and the row's controls go to the tool's layer panel (cVoxTreePanel_Services)
    // "Visible" changed with Alt held: solo view of this layer (answers true); any change
    // redraws the layer. Nothing for a layer without an object.
    bool OnChangeMember(BaseClass *Member, void *Data, void *Extra, const char *MemberName) override;
    // Level for "OpenState", 0 otherwise: rows are indented by depth.
    int GetElementLevel(const char *MemberName) override;
    // For the row frame "$Root": the cache icon, the rename, label and colour callbacks and the
    // context menu (a layer without an object only gets its colours).
    void OnCreateControl(const char *MemberName, BaseWidget *Control) override;
    bool CanBeDragged(const char *MemberName) override;
    bool CanAcceptDrag(const char *MemberName) override;
    // Keep and give back the dragged row's rectangle (vtStartRct) and its dragged mark.
    bool OnStartDrag(const char *MemberName) override;
    bool OnEndDrag(const char *MemberName) override;
    // A layer dropped on this row: with Shift or Ctrl a boolean of the dragged layer on this
    // one (bound with the booleans), else on "Root" before or after this row by the pointer's
    // half of Rect, on "+" as this row's last child, with Alt as a "_copy" of the dragged
    // layer. A drop into the dragged layer's own subtree, or of a layer without an object,
    // changes nothing. True when the tree changed.
    bool OnAcceptDrag(BaseClass *Dragged, const char *From, const char *To, const iRct &Rect) override;
    // The tool's layer panel (VoxTreePanel.cpp) behind OnAcceptDrag and OnCreateControl.
    bool PanelAcceptDrag(BaseClass *Dragged, const char *From, const char *To, const iRct &Rect);
    void PanelCreateControl(BaseWidget *Control);
    // The row's per-frame update (BaseWidget::CurrentWidget is the row): the surface switch,
    // the label and the colours. Nothing for a layer without an object or outside the tree.
    // Always false.
    bool ControlName();
    // Asks for a new name of the layer and its object, centred on the current widget; a
    // cancelled entry changes nothing. Always false.
    bool Rename();
    // The solo view, a toggle: one undo step, then either every layer of VisibleObjs shown
    // again, or every other visible layer hidden (ancestors kept) and remembered.
    void ShowHideButThis();
    // Makes the layer current and switches the tool to mode 21 (transform) / 24 (axial).
    void TransformIt();
    void ApplyAxialSymmetry();
    // True for a node that exists and hangs under RootVTree (not marked for removal): O(depth).
    static bool Alive(const VoxTreeBranch *b);

    // ---- finding
    // The first node of the subtree in pre-order that shows o and is not an instance; null.
    VoxTreeBranch *find(VolumeObject *o);
    // find from RootVTree for CurVObj.
    static VoxTreeBranch *Current();
    // Appends every node of the subtree (pre-order, this first) that shows o, instances too.
    void CollectInstances(VolumeObject *o, comms::cList<VoxTreeBranch *> &Out);

    // ---- adding
    // A new child with a new empty object of that name placed by m; records a voxel undo step
    // first. A matrix that cannot be inverted is refused with a log line and the child is
    // placed at the identity. Null when memory ran out.
    VoxTreeBranch *Add(const comms::cMat4 &m, const char *Name);
    // With Reuse and a name, the first direct child of that name (exact case). Otherwise a new
    // child with a new object: placed by *m, or for null m (or an m that cannot be inverted,
    // logged) by the parent object's space when that is sound, else the identity; named Name
    // when given. No undo step. Null when memory ran out.
    VoxTreeBranch *Add(const char *Name, bool Reuse, const comms::cMat4 *m);
    // Add with the identity and the default name (the panel's add buttons); Add1 answers 0.
    VoxTreeBranch *Add();
    int Add1();
    // A new child as Add(nullptr, false, nullptr) makes it, inserted at Index of ChildObjects
    // (0 to the count); false, with nothing added, for an index outside that or no memory.
    bool Insert(int Index);

    // ---- removing
    // Waits for background voxel work; for a node with a parent backs up every cell of the
    // subtree, records a voxel undo step and runs DelNoUndo. The node may be gone after it.
    int Del();
    // Removes the node with its subtree, unless it is the root or the scene lists fewer than
    // two objects. Every owner in the subtree whose object an instance outside it shows hands
    // the object over to the first such instance (this node's makes it current); otherwise the
    // first listed layer becomes current. Unused objects are deleted last. Answers 0; the node
    // may be gone after it.
    int DelNoUndo();
    // For a marked owner (DestroyState, not Instance): the first listed unmarked layer that
    // shows its object, a visible one first, becomes the owner (a visible one also places the
    // object by its Tr) and this node an instance, so that removing it keeps the object.
    void CheckInstanceRemoving();

    // ---- moving, handles, selection
    // Moves the node (not the root) under the node Handle names, or to the top level when
    // Handle names no listed node; nothing when that is the node itself or in its subtree.
    // Levels of the subtree follow. Answers 0.
    int ChangeParent(intptr_t Handle);
    // The node a panel handle (its address as a word) names, when the full walk lists it;
    // null otherwise, and for 0. The handle is compared, never followed.
    static VoxTreeBranch *Approve(intptr_t Handle);
    // True when the node shows an object.
    bool ApproveThis() const { return Vob != nullptr; }
    // Undo backups of every cell of every object of the subtree.
    void SetDirty();
    // Clears Out, then lists the node of every full-walk entry showing this node's object, in
    // walk order (this node included).
    void ListInstancesLikeThis(comms::cList<VoxTreeBranch *> &Out);
    // For a node with an object: the only selected node of the tree, its object current, the
    // view redrawn.
    void SelectCurrent();
    // Clears Selected in From's subtree; for null, in the whole tree above this node.
    void DeselectAll(VoxTreeBranch *From);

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

    // Clone with (true, none, false, false, identity, true) / (true, none, true, false,
    // identity, true): a copy or an instance of the layer and its subtree.
    VoxTreeBranch *Clone2();
    VoxTreeBranch *CloneInst2();
    // A copy named Name + "_copy" beside the layer (or appended to NewParent) whose object is
    // the pen's mirror image of this one; with Ref the matrix is mirrored about Ref's local
    // symmetry planes. Without a symmetry axis shows "NEED_SYMMETRY". Records an undo step
    // without NewParent; switches to mode 21. Always 0.
    int CloneSymm(bool Recursive, VoxTreeBranch *NewParent, VoxTreeBranch *Ref, bool AsInstance);
    int CloneSymm2();
    // An undo step, then CloneSpaceVT; true when a layer was made.
    bool CloneSpace();
    // An empty layer Name + "_space_copy" right after this one in the same space, current, in
    // mode 21; null for the root or a layer without an object.
    VoxTreeBranch *CloneSpaceVT();
    // An undo step, then a layer Name + "_degrade" right after this one with voxels twice as
    // large holding this layer's surface; the pen's symmetry centre is halved. Always false.
    bool CloneDegrade();
    // A layer Name + "_Hidden" right after this one holding a full copy of the object's hidden
    // part, current, in mode 21; null (nothing changed) without a hidden part. No undo step.
    VoxTreeBranch *SeparateHidden();
    // Gives the layer an object of its own (a copy of the shared cells with CopyVoxels), named
    // with "_inst" losing "inst"; an owner hands the shared object to the first instance.
    void UnIstance(bool CopyVoxels);

    // ---- voxel-changing layer operations (VoxLayerOps.cpp)
    // Voxelises this layer's surface into Target's object with Operation (0 add, 1 subtract,
    // 2 intersect), emptied first with ClearTarget (without undo copies with NoUndo); Target
    // becomes current. Nothing without both objects.
    void MergeTo(VoxTreeBranch *Target, int Operation, bool ClearTarget, bool NoUndo);
    // The booleans onto the layer a panel handle names (checked with Approve). MergeObj adds
    // this layer's shape and keeps the layer (an undo step in any case); MoveObj, SubObj and
    // IntrsObj add, cut out or intersect, then move this layer's children under the target and
    // mark this layer for removal. A target in this layer's own subtree is refused (logged).
    // Always false.
    bool MergeObj(intptr_t Target);
    bool SubObj(intptr_t Target);
    bool IntrsObj(intptr_t Target);
    bool MoveObj(intptr_t Target);
    // Every other visible layer of the scene / of this subtree voxelised into this layer's
    // object; MergeSubtree then deletes the children. One undo step.
    void MergeVisible();
    void MergeSubtree();
    // Every layer below with an object of its own is voxelised into this one and marked for
    // removal; instances of this layer's object stay.
    void CombineChildren();
    // Resamples the object by Scale (> 0, else nothing) with Quality 0 .. 3, doubling the
    // density first while Scale is above the quality's threshold; every layer showing the
    // object keeps its size in the scene. 0.99 .. 1.01 in voxel representation changes nothing.
    void Resample(float Scale, int Quality);
    // The resampling dialog; nothing for an object without display triangles.
    void Resample();
    // The same voxels covering half / twice the size in the scene; no undo step. Always false.
    bool IncDencity2X();
    bool DecDencity2X();
    // The object resampled into an axis-aligned uniform space; the other layers showing it
    // follow so that nothing moves in the scene.
    void MakeUniform();
    // The shell and hole dialogs on CurVObj (CloseHoles on this layer's object). Always false.
    bool MakeHull();
    bool MakeHull2();
    bool Extrude();
    bool CloseHoles();
    // Mirrors the layer's object along the axes that are not 0, as one undo step. Always false.
    bool Flip(int x, int y, int z);

    // ---- import and export (VoxLayerIO.cpp)
    // The export dialog on this layer's object (which becomes current) / on the visible scene.
    void ExportObject();
    void ExportScene();
    // CurVObj stored in the merge-object library; false (logged) when nothing was written.
    bool ExportPatternForMerge();
    // The periodic preview and the period dialog, then this layer's object, one period turned
    // onto Y and scaled to unit length, stored in the curve-profile library. False on Cancel,
    // for a period of length 0 (logged) or a failed write; the preview is off afterwards.
    bool ExportCurveProfile();
    // A point cloud chosen by the user merged as spheres into this layer's object.
    void ImportPointsCloud();
    // The tool's merge mode and its model dialog.
    void ImportModel();

    // ---- placement
    // Tr = m x Tr (and InvTr) for every node of the tree that shows Obj; the owner's matrix
    // becomes Obj's Transform and that of its hidden companion.
    void ApplyTransformToInstances(comms::cMat4 m, VolumeObject *Obj);

    // ---- the walk
    // Appends, in pre-order, {node, object, object-to-world, world-to-object} for every node
    // of the subtree with an object: an instance with its own Tr, an owner with the object's
    // Transform; outside VisibleOnly walks the object's hidden companion follows each entry
    // with the same matrices. VisibleOnly skips hidden nodes with their subtrees; every listed
    // node's Inverted flag is refreshed. Copies replace the plain entry:
    // - while CPeriod.Preview is set, CurVObj is listed five times, shifted by -2, -1, 0, 1
    //   and 2 periods in world space, and no other object is listed;
    // - in the tool's modes 23 (wrap) and 24 (axial) an object of the wrap parameters'
    //   ActiveObjects is listed once per matrix of the wrap segments or axial clones.
    // Children marked DestroyState are skipped with KeepDestroyed, else removed on the way
    // (their objects handed over or deleted, see RemoveMarkedChild). Answers the sum of
    // Level + 1 over the listed copies, which changes with the listed set.
    int ProcessNode(DynArray<VORenderQueue> &Out, bool VisibleOnly, bool KeepDestroyed);
    // Removes every marked child, then goes on in every remaining child, hidden ones too.
    void ProcessNodeCleanup();
    // Has no effect; kept for callers of the layer panel.
    void ProcessNodeVisibility(bool) {}
    // Pushes the object's Transform and InvTransform on VTB_pm and VTB_pmi and places the
    // object by the node's Tr; PopMatrix gives them back. Calls pair on one node; nothing for
    // a node without an object (PopMatrix then pops nothing either).
    void PushMatrix();
    void PopMatrix();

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

    // ---- the native voxel file (VoxTreeStore.cpp)
    // Writes this layer (and with WithSubtree its subtree) as a native voxel file at Path:
    // "MESH" 1, "MSSK", "VCSH", "VOL3", through a temporary file renamed over Path. False with
    // a log line when the layer has no object or the file cannot be written; the scene's tree
    // is the same afterwards either way.
    bool SavePMB(bool WithSubtree, const char *Path);
    // Asks for a path and runs the above; answers 0.
    int SavePMB(int WithSubtree);
    // Merges a native voxel file into the scene: its layers are appended to the root and bound
    // to the file's objects. False with a log line for a bad file; the scene is then unchanged.
    static bool MergePMB(const char *Path);
    // Asks for a path and runs the above; answers 0.
    static int MergePMB();

    // ---- shaders (ShadersPanel.cpp)
    // The new-shader dialog, then library folder Source copied to the typed name.
    static void CreateNewShader(const char *Source);
    // Edits the parameters of the branch's object, when it has one.
    void EditShader();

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

private:
    // The "+" button.
    void AddFromPanel() { Add(); }
    // The walk's entries of this node alone (its subtree aside); answers their signature.
    int ListOwnEntries(DynArray<VORenderQueue> &Out, bool VisibleOnly);
    // True when this node or one above it is marked for removal: a full walk deletes it.
    bool Doomed() const;
    // Deletes marked child i: hands its subtree's objects over, deletes the objects left
    // without a layer, then the child with its subtree.
    void RemoveMarkedChild(int i);
};

// What the layer rows need from the tool's layer panel, which installs the entries
// (VoxTreePanel_InstallHooks). Defaults, until then:
//   AcceptDrag     false (nothing dropped)
//   CreateControl  adds nothing to the row
struct cVoxTreePanel_Services {
    static bool (*AcceptDrag)(VoxTreeBranch *Layer, BaseClass *Dragged, const char *From, const char *To,
                              const iRct &Rect);
    static void (*CreateControl)(VoxTreeBranch *Layer, BaseWidget *Control);
    static void ResetAll();
};

// The root's class; the layer panel's behaviour is VoxTreeBranch's own.
class VoxVisualTree : public VoxTreeBranch {};

// ---- the layer panel's shared state (VoxTreeRows.cpp)
// The dragged row's rectangle, kept while the row is dragged.
extern iRct vtStartRct;
// The layers visible before the pending solo view; empty when none is pending.
extern DynArray<VoxTreeBranch *> VisibleObjs;
// The layer icon sheet of the theme (16-pixel cells), loaded once per renderer start; -1 when
// missing.
int VoxLayersIcons();
// A row's label: Name, or with the layer's scale s (its Tr applied to (0, 1, 0)) outside
// 0.95 .. 1.05 and not cached "[1/s]" (one decimal, s > 1) or "[<int 1/s>x]" before it. A
// scale that is zero, not finite or too small for an int shows the bare name. Out holds Size
// bytes (at least 1).
void VoxLayerLabel(const VoxTreeBranch &b, char *Out, size_t Size);
// The row context menu's layer lists (lines 35 to 39): every layer with an object of the full
// walk, once each, in walk order, but Self.
void VoxOtherLayers(const VoxTreeBranch *Self, DynArray<VoxTreeBranch *> &Out);

extern VoxVisualTree RootVTree;

// The layer strip's buttons on the layer of CurVObj (nothing without one): a copy without the
// subtree, an empty copy of the space, a half-density copy.
void DuplicateCurVolume();
void CloneSpaceDencity();
void CloneAndDegrade();
// Installs CloneSpaceVT and SeparateHidden as the volume cut's layer hooks.
void VoxLayerClones_InstallHooks();

// The curve-profile export's period preview: while Preview is set the walk lists the current
// object five times, a period (PeriodX, PeriodY, PeriodZ) apart.
// The members "PeriodX", "PeriodY", "PeriodZ" (sliders 1 .. 256) are its dialog's body.
class CurvePeriod : public BaseClass {
public:
    PELM_CLASS_BASICS(CurvePeriod)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    bool Preview = false;
    float PeriodX = 0, PeriodY = 128, PeriodZ = 0;
};
extern CurvePeriod CPeriod;
extern int VObjGUID; // counter of default node names

// Appends b and all its descendants in pre-order.
void CollectChildVO(VoxTreeBranch *b, DynArray<VoxTreeBranch *, 15> *Out);
// False when root or a node of its subtree has that name; true for a null name.
bool IsNameUniq(VoxTreeBranch *Root, const char *Name);
// Makes o the current object (CurVObj, LastUsedVO), as VolumeObject::SetCur does for a node.
void AssignVO(VolumeObject *o);

// ---- over a subtree, b included (nothing for null)
// Before the tree is written: cache flag and file name from the object, and for owners the
// object's Transform as Tr; the identity for nodes without an object.
void SetupVOMat(VoxTreeBranch *b);
// InvTr = inverse of Tr (the identity where Tr cannot be inverted).
void SetInvM(VoxTreeBranch *b);
// VobID = the object's identifier where there is an object.
void SetVIDS(VoxTreeBranch *b);
// Marks every node with an object for removal at the next full walk.
void SetDestroyState(VoxTreeBranch *b);
// Every descendant's Level = its parent's + 1 (b's own is kept).
void RefreshLevels(VoxTreeBranch *b);

// The node of Root's subtree whose ChildObjects holds b (depth first), with b's index there;
// null (Index -1) when none.
VoxTreeBranch *FindParent(VoxTreeBranch *Root, VoxTreeBranch *b, int &Index);
// True when b is Root or lies in its subtree.
bool find_ptr(VoxTreeBranch *Root, VoxTreeBranch *b);
// When something exists at Path, the first of Path-without-extension + "_000" .. "_999" +
// extension that names nothing; Path is kept when nothing exists there or all are taken.
void CheckUniqSuffix(comms::cStr &Path);
// Deletes from VTree the objects that the full walk does not list, except CurVObj,
// LastUsedVO and the hidden companions of kept objects; an unlisted CurVObj gives way to the
// first listed object.
void RemoveUnusedVObjects();

// ---- the layer panel's command strip; each acts on the layer of the current object and
// does nothing when there is none
// A new layer right after the current one (one undo step).
void AddNewVolume();
// Deletes the current layer with undo.
void DelecteCurVolume();
// The strip's drop target: DelecteCurVolume when the dropped widget carries a dragged object.
void TrashVolume();
// Empties the current object, with undo backups.
void ClearCurrLayer();
// Placement of the strip: x 1, 23 above its parent's bottom, the parent's width - 1, 20 high.
void RedrawVtreeCmd();

// Installs the tree as the provider of the voxel engine's layer hooks.
void VoxTree_InstallHooks();

// ---- the tree stream (VoxTreeStore.cpp): DWORD length, then b's subtree as reflection text
// with every member (StoreMode). Main thread only.
// While set, objects that a restore binds to layers get new identifiers (PostSwizzle: bit k
// for object k of CurVTree bound during the current restore).
extern bool SwizzleVobID;
extern UnlimitedBitset PostSwizzle;
// Writes b's tree stream, after SetupVOMat.
void StoreVOTree(VoxTreeBranch *b, BinStream &s);
// Reads a tree stream into b: the stored children are appended (with Reset they replace b's
// children), then FindVOBS binds them. Safe on untrusted input: a length past the bytes left
// or a text that does not parse is logged and answers false with the tree unchanged.
bool RestoreVOTree(VoxTreeBranch *b, BinStream &s, bool Reset);
// The same from Length bytes of text (the voxel store's and undo records' hook).
bool RestoreVOTreeText(VoxTreeBranch *b, const char *Text, unsigned Length, bool Reset);
// Binds b's subtree to the objects of CurVTree, children first: by VobID, else by name, else
// (VobID not 0) a new empty object. A cache name outside the cache folder clears the cached
// flag with a log line.
void FindVOBS(VoxTreeBranch *b);
// Installs StoreVOTree and RestoreVOTreeText as the voxel store's tree hooks.
void VoxTreeStore_InstallHooks();
