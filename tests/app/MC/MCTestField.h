// Fields written into voxel objects and their meshes collected, for the meshing tests.
#pragma once

#include "app/MC/voxel/VolumeObject.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

// A signed distance (positive inside) in voxels to a density ramp 4 voxels wide.
inline uint16_t ToDensity(float InsideDistance) {
    return uint16_t(std::clamp(0.5f + InsideDistance / 4.0f, 0.0f, 1.0f) * 65535.0f);
}

inline uint16_t BallValue(int x, int y, int z, float cx, float cy, float cz, float R) {
    const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz));
    return ToDensity(R - d);
}

// Writes F(x, y, z) at every voxel of [Lo, Hi] on each axis (zeros are skipped).
template <class F> void FillField(VolumeObject &o, int Lo, int Hi, F &&Field) {
    VOCellCash c;
    for (int z = Lo; z <= Hi; z++) {
        for (int y = Lo; y <= Hi; y++) {
            for (int x = Lo; x <= Hi; x++) {
                const uint16_t v = Field(x, y, z);
                if (v != 0) {
                    o.SetPreciseValue(x, y, z, v, c);
                }
            }
        }
    }
}

// Refreshes every cell's summary bits and meshes it.
inline void MeshAll(VolumeObject &o) {
    VoxCellList List;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        r->value->Compact(false, false);
        List.Add(r->key);
    }
    for (int i = 0; i < List.Count(); i++) {
        o.AddIndexedCellTriangulation(int32_t(List[i].V1), int32_t(List[i].V2), int32_t(List[i].V3));
    }
}

using Pt = std::array<float, 3>;
using Tri = std::array<Pt, 3>;

// The rotation of t that starts at its smallest corner: the same triangle, the same winding.
inline Tri Canonical(const Tri &t) {
    int m = 0;
    for (int i = 1; i < 3; i++) {
        if (t[i] < t[m]) {
            m = i;
        }
    }
    return {t[m], t[(m + 1) % 3], t[(m + 2) % 3]};
}

inline Pt Mirror(Pt p, int Axis) {
    p[Axis] = -p[Axis];
    return p;
}

inline std::set<Tri> CollectTriangles(VolumeObject &o) {
    std::set<Tri> Out;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        const VolumeCellAttrib *a = (*p)->Attrib;
        if (a == nullptr) {
            continue;
        }
        for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
            Tri t;
            for (int k = 0; k < 3; k++) {
                const comms::cVec3 &v = a->Verts[a->Faces[f + k]].Pos;
                t[k] = {v.x, v.y, v.z};
            }
            Out.insert(Canonical(t));
        }
    }
    return Out;
}
