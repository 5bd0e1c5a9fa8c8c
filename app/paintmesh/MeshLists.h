// The reflected records that the paint mesh's faces point into by list position: materials,
// objects, UV sets, render targets, vertex maps and the sub-face lists of subdivision. The mesh
// owns them through its ClassArray lists; removing one renumbers the later ones. The scene file
// saves the lists as reflection text of the registered members, so the order in which each
// class registers its members is part of the stored form.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"
#include "comms/core/cList.h"
#include "excomms/cSurface.h"

#include <cstdint>

class TexturePattern;
class ModelPointsScope;
class UnlimitedBitset;
class PolyMesh;

class OneMaterial : public BaseClass {
public:
    OneMaterial() = default;
    // Frees Pattern.
    ~OneMaterial() override;
    OneMaterial(const OneMaterial &) = delete;
    OneMaterial &operator=(const OneMaterial &) = delete;
    PELM_CLASS_BASICS(OneMaterial)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // Visibility, locking and the Alt-click solo view; always on CPMS. Answers true.
    bool OnChangeMember(BaseClass *Member, void *Data, void *Extra, const char *MemberName) override;
    // The materials list's delete command (confirmation and list window belong to the panel).
    void DeleteElm();

    comms::cSurface Surface; // saved by the scene file in a chunk of its own
    _str Name;
    _str TexName;
    _str ExtraTexName1, ExtraTexName2, ExtraTexName3; // filled by the importer, never saved
    TexturePattern *Pattern = nullptr; // owned; only while the point grids are built
    bool Visible = true;
    bool Locked = false;
    int32_t PatternWidth = 0, PatternHeight = 0;
    int32_t RTIndex = 0;
    bool UseLimitAngle = false;
    float LimitAngle = 0.0f;

    // The materials that were visible when the solo view began, after a null marker; shared by
    // every mesh.
    static comms::cList<OneMaterial *> TempList;
};

class OneSubObject : public BaseClass {
public:
    PELM_CLASS_BASICS(OneSubObject)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    bool OnChangeMember(BaseClass *Member, void *Data, void *Extra, const char *MemberName) override;
    void DeleteElm();

    _str Name;
    bool Visible = true;
    bool Locked = false;

    // The objects' counterpart of OneMaterial::TempList.
    static comms::cList<OneSubObject *> TempList;
};

// One entry of a UV set's material list.
class OneMtlInUVSet : public BaseClass {
public:
    PELM_CLASS_BASICS(OneMtlInUVSet)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // Removes this entry from the list that owns it (destroying it); false without such a list.
    bool DeleteUVMtl();
    // The command form of DeleteUVMtl.
    void DeleteUVMtlCommand() { DeleteUVMtl(); }

    int32_t MtlIndex = 0; // into the mesh's Materials
};

class RTUVSet : public BaseClass {
public:
    PELM_CLASS_BASICS(RTUVSet)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // Appends an entry with MtlIndex 0.
    void AddMaterial();

    _str Name;
    _str ExtraName; // never saved
    int32_t uvTexSizeX = 2048;
    int32_t uvTexSizeY = 2048;
    ClassArray<OneMtlInUVSet> MtlsList; // the materials laid out in this set
};

class MRenderTarget : public BaseClass {
public:
    MRenderTarget() = default;
    // Destroys PaintStore; the textures are left to their owners.
    ~MRenderTarget() override;
    MRenderTarget(const MRenderTarget &) = delete;
    MRenderTarget &operator=(const MRenderTarget &) = delete;
    PELM_CLASS_BASICS(MRenderTarget)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // Only refers to an external texture: no size, external, no paint store.
    bool IsRef();

    _str Name;
    int32_t rtSizeX = 0, rtSizeY = 0;
    int32_t ColorTexture = -1;
    int32_t NormalTexture = -1;
    int32_t SubPatchLevel = 0;
    bool DrawMicrovertices = false;
    bool SkipNormalmap = false;
    bool UseExternalTexture = false; // then the target owns no render-target textures
    ModelPointsScope *PaintStore = nullptr; // owned; null = painted per vertex only
    UnlimitedBitset *PatchSpace = nullptr;  // not owned
    _str ExtTextureName;
    _str Extra1, Extra2, Extra3; // never saved
};

class VMapType : public BaseClass {
public:
    PELM_CLASS_BASICS(VMapType)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    _str Name;
    int32_t Type = 0; // the interchange mesh's vertex-map kind
};

// The sub-faces of one carcass face as a grid (made by PolyMesh::CreateSubFaceList). Registers
// no members: saved with its class name only.
class SubFaceList : public BaseClass {
public:
    PELM_CLASS_BASICS(SubFaceList)
    bool CheckDirectCasting() override { return true; }
    int W = 0; // grid columns
    int H = 0; // grid rows
    comms::cList<int> SubFaces; // W x H face indices, row-major, row 0 first
    // (W + 1) x (H + 1) entries each, row-major: the position, normal and corner at each node.
    comms::cList<int> NodePositions;
    comms::cList<int> NodeNormals;
    comms::cList<int> NodeCorners;
};

// Refills the enumerator "MTLTYPE" with "#<name>" per material of Mesh, valued by position.
void CreateMTLEnum(PolyMesh *Mesh);
