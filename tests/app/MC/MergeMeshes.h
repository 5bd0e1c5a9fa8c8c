// Interchange meshes for the merge-driver tests: axis boxes as named objects of one container,
// wound outwards, and probes of the merged samples.
#pragma once

#include "app/MC/voxel/VolumeObject.h"
#include "excomms/cMeshConatainer.h"

#include <array>

// Appends a box [lo, hi] as object Name: eight positions and six outward quads on material
// Material. Returns the object's index.
inline int AddBox(comms::cMeshConatainer &m, const char *Name, const std::array<float, 3> &lo,
                  const std::array<float, 3> &hi, int Material = 0) {
    const int Base = m.Positions.Count();
    for (int i = 0; i < 8; i++) {
        m.Positions.Add(comms::cVec3(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]));
    }
    comms::cObject o;
    o.Name = Name;
    const int Object = m.Objects.Count();
    m.Objects.Add(o);
    // Corners by bits x + 2y + 4z, counter-clockwise seen from outside.
    static const int Faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto &f : Faces) {
        m.Polys.Add(comms::cVec<int, 3>{{4, Material, Object}});
        for (int c : f) {
            m.Polys.Add(comms::cVec<int, 3>{{Base + c, -1, -1}});
        }
    }
    return Object;
}

// Whether the sample at a voxel is inside (above half density).
inline bool Inside(VolumeObject &o, int x, int y, int z) {
    VOCellCash Cache;
    return o.GetPreciseValue(x, y, z, Cache, false) > 32767;
}
