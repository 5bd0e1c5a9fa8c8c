// comms::cMaterial: how a surface of an engine model is shaded. A reflected base class with a
// name and five kinds (bump, cartoon, glass, decal, interface) whose parameters are registered
// members, edited in the class explorer and stored in the registry's XML property files.
//
// Renderers read a material only through the virtual getters, which every kind answers:
// a kind that lacks a property gives the base's neutral value (white modulator, black colour,
// texture id -1, identity texture matrix, 0).
//
// Textures are made from the image slots' files on demand (Create, ReCreate) and belong to the
// material: Free, and the destructor, release them. Texture ids and Created are never saved.
//
// The Import buttons turn an image picked by the user into a DDS texture and point a slot at
// it (cMaterial_Import, at the end of this file).
//
// Main thread only: the textures, the dialogs and the clock are main-thread services.
#pragma once

#include "comms/class/cClassTypes.h"
#include "comms/class/cColorEdit.h"
#include "comms/core/cColor.h"
#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cStr.h"
#include "comms/explorer/cImageSwatchFile.h"

#include <cstdint>

namespace comms {

class cMaterial : public cClass {
public:
    struct ImportType {
        enum Enum : int32_t { Diffuse = 0, Normal = 1, Height = 2, NormalPlusHeight = 3, Other = 4, Particle = 5 };
    };

    cMaterial() { CallCtor(this); }
    ~cMaterial() override { CallDtor(this); }

    COMMS_MEMBER_TYPE(cMaterial, "cMaterial")
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // "N. Name (Kind)": N is the 1-based place in the parent list; without a parent list (a
    // material made in code) the text has no index ("Stone (Bump)").
    using cClass::ToString;
    cStr ToString() override;

    // 0 for the base, 1 bump, 2 cartoon, 3 glass, 4 decal, 5 interface.
    virtual int GetType() const { return 0; }
    // Makes the textures unless they exist; the base does nothing.
    virtual void Create() {}
    // Appends the File of every image slot in member order, empty ones included.
    virtual void ListTextureFiles(cList<cStr> *Files) { (void)Files; }
    virtual cColor GetDiffuseMapModulator() const { return cColor::White; }
    virtual int GetDiffuseMapID() const { return -1; }
    virtual int GetNormalMapID() const { return -1; }
    virtual int GetDiffuseWarpID() const { return -1; }
    virtual bool UseSpecular() const { return false; }
    virtual int GetInterfaceMapID() const { return -1; }
    virtual float GetRefractionDepth() const { return 0.0f; }
    virtual float GetReflectionDepth() const { return 0.0f; }
    virtual cColor GetColor() const { return cColor::Black; }
    virtual float GetAmbientCoeff() const { return 0.0f; }
    virtual float GetDiffuseCoeff() const { return 0.0f; }
    virtual float GetMixRatio() const { return 0.0f; }
    virtual int GetDecalMapID() const { return -1; }
    virtual cMat4 GetTextureMatrix() const { return cMat4::Identity; }

    cStr MaterialName;

protected:
    // For the kinds: their own constructor runs CallCtor once the whole object exists.
    struct NoCtor {};
    explicit cMaterial(NoCtor) {}
};

// The colour map and normal map material. Its Import takes a kind of ImportType and fills
// DiffuseMap (Diffuse) or NormalMap (Normal, Height, NormalPlusHeight), then remakes the
// textures.
class cMaterial_Bump : public cMaterial {
public:
    cMaterial_Bump() : cMaterial(NoCtor{}) { CallCtor(this); }
    ~cMaterial_Bump() override { CallDtor(this); }

    COMMS_MEMBER_TYPE(cMaterial_Bump, "cMaterial_Bump")
    bool CheckDirectCasting() override { return true; }
    void CustomCtor() override;
    void CustomDtor() override { Free(); }
    void RegisterMembers() override;

    int GetType() const override { return 1; }
    void Create() override;
    void ListTextureFiles(cList<cStr> *Files) override;
    cColor GetDiffuseMapModulator() const override;
    int GetDiffuseMapID() const override { return DiffuseMapID; }
    int GetNormalMapID() const override { return NormalMapID; }

    void ReCreate();
    void Free();
    void Import(ImportType::Enum Type);
    void ImportDiffuseMap() { Import(ImportType::Diffuse); }
    void ImportNormalMap() { Import(ImportType::Normal); }
    void ImportHeightMap() { Import(ImportType::Height); }
    void ImportNormalMapPlusHeightMap() { Import(ImportType::NormalPlusHeight); }

    cColorEdit DiffuseMapModulator;
    cImageSwatchFile DiffuseMap;
    cImageSwatchFile NormalMap;
    bool ImportDiffuseMapKeepAlpha = true;
    bool ImportNormalMapKeepAlpha = false;
    bool ImportNormalMapInvertGreen = false;
    float ImportHeightMapScaleZ = 1.0f;
    bool ImportHeightMapSaveHeightAsAlpha = false;
    bool Created = false;
    int DiffuseMapID = -1, NormalMapID = -1;
};

// The bump material with a diffuse warp ramp between its two maps (no import for the ramp).
class cMaterial_Cartoon : public cMaterial {
public:
    cMaterial_Cartoon() : cMaterial(NoCtor{}) { CallCtor(this); }
    ~cMaterial_Cartoon() override { CallDtor(this); }

    COMMS_MEMBER_TYPE(cMaterial_Cartoon, "cMaterial_Cartoon")
    bool CheckDirectCasting() override { return true; }
    // The bump defaults and DiffuseWarp "Textures/DiffuseWarp.dds".
    void CustomCtor() override;
    void CustomDtor() override { Free(); }
    void RegisterMembers() override;

    int GetType() const override { return 2; }
    void Create() override;
    void ListTextureFiles(cList<cStr> *Files) override;
    cColor GetDiffuseMapModulator() const override;
    int GetDiffuseMapID() const override { return DiffuseMapID; }
    int GetNormalMapID() const override { return NormalMapID; }
    int GetDiffuseWarpID() const override { return DiffuseWarpID; }

    void ReCreate();
    void Free();
    void Import(ImportType::Enum Type);
    void ImportDiffuseMap() { Import(ImportType::Diffuse); }
    void ImportNormalMap() { Import(ImportType::Normal); }
    void ImportHeightMap() { Import(ImportType::Height); }
    void ImportNormalMapPlusHeightMap() { Import(ImportType::NormalPlusHeight); }

    cColorEdit DiffuseMapModulator;
    cImageSwatchFile DiffuseMap;
    cImageSwatchFile DiffuseWarp;
    cImageSwatchFile NormalMap;
    bool ImportDiffuseMapKeepAlpha = true;
    bool ImportNormalMapKeepAlpha = false;
    bool ImportNormalMapInvertGreen = false;
    float ImportHeightMapScaleZ = 1.0f;
    bool ImportHeightMapSaveHeightAsAlpha = false;
    bool Created = false;
    int DiffuseMapID = -1, DiffuseWarpID = -1, NormalMapID = -1;
};

// A refracting, reflecting glass without textures. Ranged floats are {value, minimum, maximum}.
class cMaterial_Glass : public cMaterial {
public:
    cMaterial_Glass() : cMaterial(NoCtor{}) { CallCtor(this); }
    ~cMaterial_Glass() override { CallDtor(this); }

    COMMS_MEMBER_TYPE(cMaterial_Glass, "cMaterial_Glass")
    bool CheckDirectCasting() override { return true; }
    void CustomCtor() override;
    void CustomDtor() override { Free(); }
    void RegisterMembers() override;

    int GetType() const override { return 3; }
    void Create() override { Created = true; }
    float GetRefractionDepth() const override { return RefractionDepth[0]; }
    float GetReflectionDepth() const override { return ReflectionDepth[0]; }
    // Color times its modulator, all four components.
    cColor GetColor() const override;
    float GetAmbientCoeff() const override { return AmbientCoeff[0]; }
    float GetDiffuseCoeff() const override { return DiffuseCoeff[0]; }
    float GetMixRatio() const override { return MixRatio[0]; }

    // Nothing to make or release: only Created follows.
    void ReCreate() { Created = true; }
    void Free() { Created = false; }

    float RefractionDepth[3] = {0.1f, 0.0f, 1.0f};
    float ReflectionDepth[3] = {-1.5f, -2.0f, 0.0f};
    cColorEdit Color;
    float AmbientCoeff[3] = {0.2f, 0.0f, 1.0f};
    float DiffuseCoeff[3] = {3.0f, 0.0f, 5.0f};
    float MixRatio[3] = {1.0f, 0.0f, 1.0f};
    bool Created = false;
};

// A decal whose colour eases from Color0 to Color1 and back, one PeriodSec each way, and whose
// texture scrolls along U and V once every UPeriodSec and VPeriodSec (0: no scroll). Both
// animations start at the last ReCreate; a PeriodSec of 0 holds Color0.
class cMaterial_Decal : public cMaterial {
public:
    cMaterial_Decal() : cMaterial(NoCtor{}) { CallCtor(this); }
    ~cMaterial_Decal() override { CallDtor(this); }

    COMMS_MEMBER_TYPE(cMaterial_Decal, "cMaterial_Decal")
    bool CheckDirectCasting() override { return true; }
    void CustomCtor() override;
    void CustomDtor() override { Free(); }
    void RegisterMembers() override;

    int GetType() const override { return 4; }
    void Create() override;
    void ListTextureFiles(cList<cStr> *Files) override;
    cColor GetColor() const override;
    int GetDecalMapID() const override { return DecalMapID; }
    cMat4 GetTextureMatrix() const override;

    void ReCreate();
    void Free();
    void ImportDecalMap();
    // Exchanges Color0 and Color1 with their modulators.
    void SwapColors();

    cImageSwatchFile DecalMap;
    cColorEdit Color0, Color1;
    float PeriodSec = 1.0f;
    float UPeriodSec = 0.0f, VPeriodSec = 0.0f;
    bool Created = false;
    int DecalMapID = -1;
    // Clock seconds at the last ReCreate.
    float StartTime = 0.0f;
};

// A user-interface surface with an optional specular highlight.
class cMaterial_Interface : public cMaterial {
public:
    cMaterial_Interface() : cMaterial(NoCtor{}) { CallCtor(this); }
    ~cMaterial_Interface() override { CallDtor(this); }

    COMMS_MEMBER_TYPE(cMaterial_Interface, "cMaterial_Interface")
    bool CheckDirectCasting() override { return true; }
    void CustomCtor() override;
    void CustomDtor() override { Free(); }
    void RegisterMembers() override;

    int GetType() const override { return 5; }
    void Create() override;
    void ListTextureFiles(cList<cStr> *Files) override;
    bool UseSpecular() const override { return Specular; }
    int GetInterfaceMapID() const override { return InterfaceMapID; }

    void ReCreate();
    void Free();
    void ImportInterfaceMap();

    cImageSwatchFile InterfaceMap;
    bool Specular = false;
    bool Created = false;
    int InterfaceMapID = -1;
};

// Registers the material classes and the registry's classes with the class registry, so that
// files can name them; later calls do nothing.
void cMaterial_RegisterClasses();

// ---- Material texture import ----

// The import's arguments; the defaults are those every caller gives the fields it does not
// use. The slots are not owned.
struct cMaterial_ImportArgs {
    cMaterial::ImportType::Enum Type = cMaterial::ImportType::Diffuse;
    bool DiffuseMapKeepAlpha = false;
    bool DiffuseMapMipMaps = false;
    bool NormalMapKeepAlpha = false;
    bool NormalMapInvertGreen = false;
    float HeightMapScaleZ = 1.0f;
    bool HeightMapSaveHeightAsAlpha = true;
    cImageSwatchFile *DiffuseMap = nullptr;
    cImageSwatchFile *NormalMap = nullptr;
    cImageSwatchFile *OtherMap = nullptr;
    // Set when a file was written.
    bool Imported = false;
};

// The folder of the last imported image for the life of the process; empty at start.
extern cStr cMaterial_ImportPath;

// Asks for an image (two for NormalPlusHeight: the normal map, then the heights), converts it
// for its kind, compresses it to DXT and saves it as a DDS file chosen in the save dialog
// (".dds" whatever was typed). The file goes into the kind's slot (stored relative to the data
// folder when it lies there, then refreshed); Particle fills no slot and proposes
// "Textures/Particles/<name>.dds". Args->Imported tells whether a file was written.
//
// Fails silently (Imported false) on a cancelled dialog, an unreadable image or an image of
// another format than R8, Rgb8 or Rgba8; the dialogs' start file and folder are then as they
// were, unless the save dialog had been shown. A kind other than Particle whose slot is null
// is refused with a log line. A null Args does nothing.
void cMaterial_Import(cMaterial_ImportArgs *Args);

} // namespace comms
