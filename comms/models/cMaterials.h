// comms::cMaterials: the engine's material registry, libraries of groups of materials, all
// reflected lists saved in the registry's XML property files. Engine models find a material
// by "Group.Material" (any of '.', '_', '/', '\' between the two) and keep the answer as an
// int id: library index in bits 0 to 7, group index in bits 8 to 15, material index in bits
// 16 to 30; -1 means none. A material whose indices do not fit has no id.
//
// The lists own their elements. Nothing installs a registry: an owner that wants the lookups
// makes one and sets g_Materials. Main thread only.
#pragma once

#include "comms/class/cClassList.h"
#include "comms/class/cClassTypes.h"
#include "comms/core/cStr.h"
#include "comms/models/cMaterial.h"

namespace comms {

class cMaterialsGroup : public cClass {
public:
    cMaterialsGroup() {
        cMaterial_RegisterClasses();
        CallCtor(this);
    }
    ~cMaterialsGroup() override { CallDtor(this); }

    COMMS_MEMBER_TYPE(cMaterialsGroup, "cMaterialsGroup")
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    cStr GroupName;
    cClassList<cMaterial> Materials;
};

class cMaterialsLibrary : public cClass {
public:
    cMaterialsLibrary() {
        cMaterial_RegisterClasses();
        CallCtor(this);
    }
    ~cMaterialsLibrary() override { CallDtor(this); }

    COMMS_MEMBER_TYPE(cMaterialsLibrary, "cMaterialsLibrary")
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    cClassList<cMaterialsGroup> Groups;
};

class cMaterials : public cClass {
public:
    cMaterials() {
        cMaterial_RegisterClasses();
        CallCtor(this);
    }
    ~cMaterials() override { CallDtor(this); }

    COMMS_MEMBER_TYPE(cMaterials, "cMaterials")
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    // The id of the first material, walking libraries, groups and materials in order, whose
    // group name equals the first part of FullName and whose own name the second (letter case
    // ignored; later parts ignored). Its textures are made (Create) on the way. -1 for a null
    // name, one with fewer than two parts, no match, or (with a log line) a match whose
    // indices do not fit in an id.
    int GetMaterialID(const char *FullName);
    // The material an id addresses; null for -1 and for any part outside its list.
    cMaterial *GetMaterial(int ID) const;

    cClassList<cMaterialsLibrary> Libraries;
};

// The installed registry; null while there is none (names then give -1, ids null).
extern cMaterials *g_Materials;

} // namespace comms
