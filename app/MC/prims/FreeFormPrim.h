// FreeFormPrim: a voxel primitive whose shape is read from a folder of
// "ToolsPresets/FreeFormPrimitives/Volume/" or ".../Surface/" (a surface mesh, optionally a
// lattice cage and parameters), placed and bent with its FreeFormPlacer and merged into the
// current voxel object. The entries of one folder's sub-folders are its variants, offered in
// the panel's list "SUBPRIM"; picking one makes the tool select that sibling list entry.
//
// Pt3D / Pts3D / ffCurr: the rows of the cage-point dialog, the primitive it edits.
//
// Owns its placer. Main thread only.
#pragma once

#include "app/MC/prims/BasePrim.h"
#include "app/MC/prims/FreeFormPlacer.h"

// One row of the cage-point dialog.
class Pt3D : public BaseClass {
public:
    PELM_CLASS_BASICS(Pt3D)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    int Index = 0;
    float x = 0, y = 0, z = 0;
};

class FreeFormPrim : public BasePrim {
public:
    PELM_CLASS_BASICS(FreeFormPrim)
    // The dialog's frame step must not reach a primitive that is gone.
    ~FreeFormPrim() override;
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // 8, plus 16 with an inner radius, plus 32 for a surface primitive.
    unsigned int GetClassMask() override;
    // The box goes through the placer's update; the next one recomputes the whole shape.
    bool OnChangeMember(BaseClass *Member, void *Data, void *Extra, const char *MemberName) override;

    // Largest mesh CreateObject merges.
    static constexpr int MaxMergeVertices = 16777216;

    WidgetsScheme *GetScheme() override { return &Placer; }
    // The preview mesh; a variant picked in the list selects entry BaseIndex + SubPrim when
    // that lies inside the folder's variants.
    void Render() override;
    // Refined further until two thirds of the projected areas in voxel units are reached, then
    // merged; stops when a step adds no vertex or would pass MaxMergeVertices.
    void CreateObject(VolumeObject *Obj, int Op) override;
    // The mesh CreateObject merges into Obj, owned by the caller; null without a surface. No
    // step is taken that could pass Limit vertices.
    comms::cMeshConatainer *MergeMesh(VolumeObject *Obj, int Limit = MaxMergeVertices);
    // "ff" and the folder name / the variant name.
    void GetName(comms::cStr &Out) override;
    void GetName2(comms::cStr &Out) override;
    int GetSubIndex() override { return SubIndex; }
    // The variants of this folder in the list "SUBPRIM" (none for a single entry).
    void InitEnum() override;
    // The folder again, the saved cage points applied.
    void AfterLoad() override;
    void CopyInfoTo(BasePrim *To) override;
    const char *GetCategory() override { return Placer.IsSurf ? "Surfaces" : "FreeForm"; }

    // The cage and surface as loaded from the folder.
    void ResetPrim();
    // The modal cage-point dialog: OK applies rows that differ from their handles.
    void EditPoints();
    // The dialog's parts: rows from the handles, the answer OK applied.
    void FillPts3D();
    void ApplyPts3D();
    // The dialog's frame step: a dragged handle updates its row, an edited row moves its handle.
    static void ProcessPts3D(int);

    // How many entries of the tool's list are variants of this folder.
    int VariantCount();

    _str ffName;
    _str ffSubName;
    FreeFormPlacer Placer;
    int SubPrim = 0;
};

extern ClassArray<Pt3D> Pts3D;
extern FreeFormPrim *ffCurr;

// Makes the free-form kind known to CreatePrimList.
void InstallFreeFormPrim();
