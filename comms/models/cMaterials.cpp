/*
 * Registers the tree of libraries, groups and materials as members, and translates between a
 * material's text name and an integer id. GetMaterialID searches the tree by name and packs the
 * three list positions it finds; GetMaterial unpacks them and indexes the same lists. An id
 * therefore holds positions, not identity: inserting, removing or reordering entries changes what
 * an existing id refers to.
 */
#include "comms/models/cMaterials.h"

#include "comms/platform/cLog.h"

namespace comms {

namespace {

// The largest indices an id can hold: the library and the group have 8 bits each, and the
// material stops short of the sign bit so that no id can read as -1.
const int MaxLibrary = 255, MaxGroup = 255, MaxMaterial = 32767;

} // namespace

void cMaterialsGroup::RegisterMembers() {
    if (!NeedsMemberRegistration()) {
        return;
    }
    RegValue("_cStr", &GroupName, "GroupName");
    RegComposite(Materials, "Materials");
}

void cMaterialsLibrary::RegisterMembers() {
    if (!NeedsMemberRegistration()) {
        return;
    }
    RegComposite(Groups, "Groups");
}

void cMaterials::RegisterMembers() {
    if (!NeedsMemberRegistration()) {
        return;
    }
    RegComposite(Libraries, "Libraries");
}

// The name gives group and material but no library, so the first match in library order wins.
// Parts after the second are ignored.
int cMaterials::GetMaterialID(const char *FullName) {
    if (FullName == nullptr) {
        return -1;
    }
    cList<cStr> Names;
    cStr::Split(FullName, &Names, "._/\\");
    if (Names.Count() < 2) {
        return -1;
    }
    for (int l = 0; l < Libraries.Count(); l++) {
        const cMaterialsLibrary *Library = Libraries[l];
        if (Library == nullptr) {
            continue;
        }
        for (int g = 0; g < Library->Groups.Count(); g++) {
            const cMaterialsGroup *Group = Library->Groups[g];
            if (Group == nullptr || cStr::CompareNoCase(Group->GroupName.ToCharPtr(), Names[0].ToCharPtr()) != 0) {
                continue;
            }
            for (int m = 0; m < Group->Materials.Count(); m++) {
                cMaterial *Material = Group->Materials[m];
                if (Material == nullptr ||
                    cStr::CompareNoCase(Material->MaterialName.ToCharPtr(), Names[1].ToCharPtr()) != 0) {
                    continue;
                }
                if (l > MaxLibrary || g > MaxGroup || m > MaxMaterial) {
                    cLog::Warning("Material \"%s\" (library %d, group %d, material %d) is beyond what an id can hold",
                                  FullName, l, g, m);
                    return -1;
                }
                // Makes the textures at lookup, because GetMaterial returns the material without
                // creating them.
                Material->Create();
                // Library 1, group 2, material 3 gives 1 + 512 + 196608 = 197121.
                return l + g * 256 + m * 65536;
            }
        }
    }
    return -1;
}

cMaterial *cMaterials::GetMaterial(int ID) const {
    if (ID == -1) {
        return nullptr;
    }
    // 197121 unpacks to 1, 2 and 3 again.
    const int l = ID & 0xFF, g = (ID >> 8) & 0xFF, m = ID >> 16;
    if (l >= Libraries.Count() || Libraries[l] == nullptr) {
        return nullptr;
    }
    const cMaterialsLibrary *Library = Libraries[l];
    if (g >= Library->Groups.Count() || Library->Groups[g] == nullptr) {
        return nullptr;
    }
    const cMaterialsGroup *Group = Library->Groups[g];
    // Negative ids other than -1 reach this point with a negative m.
    if (m < 0 || m >= Group->Materials.Count()) {
        return nullptr;
    }
    return Group->Materials[m];
}

} // namespace comms
