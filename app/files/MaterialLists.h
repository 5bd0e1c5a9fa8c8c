// The choosers that name one object, material or UV set of the paint mesh: small modal boxes
// over a one-member record whose enumeration is refilled before each question. Every chooser
// keeps its record for the process, so it opens on the previous choice; the UV-set choosers
// keep one record per painting mode (per-pixel textures or UV sets) and direction. The boxes
// go through FileCommands_Services::Ask. Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>

class OneMaterial;
class OneSubObject;

class SelObj : public BaseClass {
public:
    PELM_CLASS_BASICS(SelObj)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    int32_t OBJECT = 0; // into "OBJSLIST"
};

class SelMtl : public BaseClass {
public:
    PELM_CLASS_BASICS(SelMtl)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    int32_t MATERIAL = -1; // into "MTLLIST"
};

class SelUV : public BaseClass {
public:
    PELM_CLASS_BASICS(SelUV)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    int32_t UVSET = -1; // into "UVLIST"; -2 stands for every set
};

// The remembered records: [0] over UV sets, [1] over per-pixel paint textures.
SelObj &RememberedObject();
SelMtl &RememberedMaterial();
SelUV &RememberedUVSet(bool Import, bool PerPixel);

// The chosen object of the scene mesh, -1 when cancelled; with one object 0 unasked.
int SelectSomeObject(const char *CaptionKey);
// The chosen material, -1 when cancelled or the mesh has none; asks also for one material.
int SelectSomeMaterial(const char *CaptionKey);
// Sets the mesh's import targets (material -2, the chosen UV set) and its texture size; false
// when cancelled. The argument is not used.
bool SelectCurrentUVSetToImport(bool);
// Sets the export targets the same way; with Flag the list offers "SAVEALL" (-2, every set).
bool SelectCurrentUVSet(bool Flag);
// The unbound forms: Index -1 first, then the chosen one; false when cancelled or, for the
// object, when there is exactly one.
bool SelectObject(int &Index);
bool SelectMaterial(int &Index);
// The material targets: export ("SAVEALL") and import ("LOADALL"); the UV-set target becomes -2.
bool SelectCurrentMaterial();
bool SelectCurrentMaterialToImport(bool);
int DelObj();
int DelMtl();

// The three texture files of a material of the pen library, each edited with a file choice.
class MtlProperty : public BaseClass {
public:
    PELM_CLASS_BASICS(MtlProperty)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    _str DepthTexture, ColorTexture, SpecularTexture;
};

// Rebuild the "MATERIALS" or "SUBOBJECTS" window in its place after its list changed (the
// options are written first); nothing more when the window does not exist.
void OnChangeMtlList();
void OnChangeObjList();
// The list windows' delete commands: after "Yes" to the not-undoable question the element is
// removed and the window rebuilt; an element not in the scene mesh's list is left alone.
void DeleteMaterialElement(OneMaterial *Material);
void DeleteObjectElement(OneSubObject *Object);
// Edits the texture files of pen style Style (out of range: nothing). A named file enables
// its channel; a cleared name never disables one.
void EditMaterialProperties(int Style);
// Edits the scene mesh's UV sets in a box; Cancel restores the list as it was.
void ShowUVSetsManager();
// Installs the list rebuilds and deletions into the paint mesh's services.
void MaterialLists_InstallHooks();
