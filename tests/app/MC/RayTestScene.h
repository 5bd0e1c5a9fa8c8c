// Solid shapes written into voxel objects and finished as after an operation (copies dropped,
// cells meshed, bounds and box octree up to date), and the visible list the through-queries
// and casts walk. For the ray and pick tests.
#pragma once

#include "MCTestField.h"
#include "VoxelTestUtil.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"

#include <cmath>
#include <initializer_list>
#include <vector>

inline void FinishShape(VolumeObject &o) {
    DropBackups(o);
    MeshAll(o);
    o.CalcCellsAABB();
    o.BoxTreeStale = true;
    o.BoxTree.Update(&o);
}

inline void WriteBall(VolumeObject &o, comms::cVec3 c, float R) {
    const int Lo = int(std::floor(std::min({c.x, c.y, c.z}) - R - 4));
    const int Hi = int(std::ceil(std::max({c.x, c.y, c.z}) + R + 4));
    FillField(o, Lo, Hi, [&](int x, int y, int z) { return BallValue(x, y, z, c.x, c.y, c.z, R); });
}

// A ring of radius Big in the plane z = c.z, tube radius Small.
inline void WriteTorus(VolumeObject &o, comms::cVec3 c, float Big, float Small) {
    const int Lo = int(std::floor(std::min({c.x, c.y, c.z}) - Big - Small - 4));
    const int Hi = int(std::ceil(std::max({c.x, c.y, c.z}) + Big + Small + 4));
    FillField(o, Lo, Hi, [&](int x, int y, int z) {
        const float q = std::hypot(float(x) - c.x, float(y) - c.y) - Big;
        return ToDensity(Small - std::hypot(q, float(z) - c.z));
    });
}

// Shows objects in the visible list with their own transforms.
inline void ShowObjects(std::initializer_list<VolumeObject *> Objects) {
    VORenderQueue::LastVisTree.Clear();
    for (VolumeObject *o : Objects) {
        VORenderQueue::LastVisTree.Add({nullptr, o, o->Transform, o->InvTransform});
    }
}

// Every cell triangle of the object's current meshes in world space, three points each.
inline std::vector<comms::cVec3> WorldTriangles(VolumeObject &o) {
    std::vector<comms::cVec3> Out;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        const VolumeCellAttrib *a = (*p)->Attrib;
        for (int f = 0; a != nullptr && f + 2 < a->Faces.Count(); f += 3) {
            for (int k = 0; k < 3; k++) {
                Out.push_back(o.TransformPt(a->Verts[a->Faces[f + k]].Pos));
            }
        }
    }
    return Out;
}
