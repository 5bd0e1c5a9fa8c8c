// BasePrim: a parametric solid placed with its own gizmo and merged into the current voxel
// object. Kinds derive from it and register themselves in the class registry (CreatePrimList),
// so the active primitive's text form can be loaded back by class name.
//
// VoxPrimUndo records the active primitive ("VPRM") each time one of its gizmo elements is
// grabbed, and puts it back on undo. Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cStr.h"

class WidgetsScheme;
class VolumeObject;
class StaticMesh;
namespace comms {
class cMat4;
}

class BasePrim : public BaseClass {
public:
    // Set by CreatePrimList: the group's identifier (its button position), the list index of
    // the group's first entry, the position inside the group and the entry's own index.
    int GeneralIndex = 0;
    int BaseIndex = 0;
    int SubIndex = 0;
    int CurIndex = 0;

    // The primitive's own gizmo placer, owned by it; null for none.
    virtual WidgetsScheme *GetScheme() { return nullptr; }
    // The preview of the current frame.
    virtual void Render() {}
    // Pushes the member values into the placer.
    virtual void SetParams() {}
    // Merges into Obj; Op 0 union, 1 subtraction, 2 intersection.
    virtual void CreateObject(VolumeObject *Obj, int Op) {
        (void)Obj;
        (void)Op;
    }
    // "prm_" and the class name.
    virtual void GetName(comms::cStr &Out);
    // Tells apart entries of one class; empty here.
    virtual void GetName2(comms::cStr &Out) { Out = ""; }
    virtual int GetSubIndex() { return 0; }
    virtual void InitEnum() {}
    virtual void AfterLoad() {}
    // Copies what identifies the entry (not its shape) into a fresh instance of this class.
    virtual void CopyInfoTo(BasePrim *To) { (void)To; }
    virtual const char *GetCategory() { return ""; }

    // Draws Mesh under World twice in the pen colour, faint then solid, with the "raw" shader;
    // nothing when the shader or its "Color" constant is missing.
    void RenderMeshPreview(StaticMesh *Mesh, const comms::cMat4 &World);
    // Same name texts; Eq2 also the same second names.
    bool Eq(BasePrim *Other);
    bool Eq2(BasePrim *Other);
};

// The built-in kinds in list order (sphere, box, ellipsoid, cylinder, cone, capsule, tube,
// polygon prism, gear), each installed by its kind: a fresh instance with the kind's defaults.
// A null entry is a kind not built here; it is not listed.
struct cVoxPrim_Kinds {
    static constexpr int Count = 9;
    static BasePrim *(*Make[Count])();
    // A free-form entry: its folder and variant names, the path of its surface mesh, whether
    // it is a surface (sheet) shape and the variant's position in its folder. Null until the free-form kind is installed; then
    // the folders of the free-form trees are listed after the built-in kinds.
    static BasePrim *(*MakeFreeForm)(const char *Folder, const char *Item, const char *MeshPath, bool Surface,
                                       int Variant);
    // Puts every entry back to its default (null).
    static void ResetAll();
};

// Appends every entry to List (emptied by the caller): the built-in kinds, each registered in
// the class registry, with their indexes equal to their positions; then one free-form entry per
// folder of "ToolsPresets/FreeFormPrimitives/Volume/" and ".../Surface/", or one per sub-folder
// (its variants: one group identifier, BaseIndex the first's, SubIndex counting from 0).
void CreatePrimList(ClassArray<BasePrim> &List);

class VoxPrimUndo : public BasicUndoMaker {
public:
    unsigned int GetMagic() override;
    // Replays one record: the active primitive comes back as recorded. A record whose length
    // does not fit the bytes left or whose text does not parse is logged and leaves the active
    // primitive as it was.
    void Undo(BinStream &In) override;
    // Records the active primitive as one undo step; nothing without one.
    static void Drop();
    // The record of the active primitive: tag, PrimIndex, text length + 1, text, zero byte.
    static void Write(BinStream &Out);
    static void WriteRecord(BinStream &Out, int Index, const char *Text);
};

// Installs kind 16 into the undo store, the tool's primitive entries and the gizmo's undo call.
void VoxPrim_InstallHooks();
