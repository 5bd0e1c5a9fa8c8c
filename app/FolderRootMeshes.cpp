/*
 * Tells whether a path ends, ignoring case, in the name of a registered mesh codec that can
 * decode.
 */
#include "app/FolderRootMeshes.h"

#include "comms/core/cStr.h"
#include "excomms/cMeshIO.h"

#include <cstring>

bool FolderRoot_IsMeshFile(const char *Path) {
    if (Path == nullptr) {
        return false;
    }
    comms::cMeshIO::Init();
    const int Length = (int)std::strlen(Path);
    for (int i = 0; i < comms::cMeshIO::m_MeshCodecs.Count(); i++) {
        const comms::cMeshIO::MeshCodecInfo &c = comms::cMeshIO::m_MeshCodecs[i];
        const int n = c.Name.Length();
        // The length is tested before the comparison, since a longer name would make the pointer
        // start before the path.
        if (c.Codec != nullptr && c.Codec->CanDecode() && n <= Length &&
            comms::cStr::CompareNoCase(Path + Length - n, c.Name.ToCharPtr()) == 0) {
            return true;
        }
    }
    return false;
}
