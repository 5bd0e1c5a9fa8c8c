// The current cell meshes of a voxel object as one triangle soup, for comparing with meshes
// made by other programs.
#pragma once

#include "app/MC/voxel/VolumeObject.h"
#include "tests/support/vdb/VdbGrid.h"

#include <cstdint>

inline VdbMesh CellSoup(VolumeObject &o) {
    VdbMesh m;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        const VolumeCellAttrib *a = (*p)->Attrib;
        if (a == nullptr) {
            continue;
        }
        const uint32_t Base = uint32_t(m.Points.size());
        for (int i = 0; i < a->Verts.Count(); i++) {
            m.Points.push_back({a->Verts[i].Pos.x, a->Verts[i].Pos.y, a->Verts[i].Pos.z});
        }
        for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
            m.Triangles.push_back({Base + a->Faces[f], Base + a->Faces[f + 1], Base + a->Faces[f + 2]});
        }
    }
    return m;
}
