// A large closed voxel surface for the surface-pick tests and benchmarks: a hollow ball shell
// between radii 172.5 and 177.5 (about two million triangles), written through the field
// shapes, meshed in parallel and finished as after an operation (copies dropped, box octree up
// to date).
#pragma once

#include "app/MC/voxel/VolumeObject.h"
#include "app/tools/SurfaceModificator.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include <cmath>

inline float VoxelShellField(const comms::cVec3 &p) { return 0.5f + (2.5f - std::fabs(p.Length() - 175.0f)) / 4.0f; }

inline void WriteVoxelShell(VolumeObject &o) {
    const float Saved = SurfaceModificator::Radius;
    SurfaceModificator::Radius = 185;
    const comms::cVec3 Seed(175, 0.25f, 0.125f);
    o.CreateFuncShape(VoxelShellField, Seed, {Seed, Seed}, 0, false, false, false);
    SurfaceModificator::Radius = Saved;
    DropBackups(o);
    VoxCellList List;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        r->value->Compact(false, false);
        List.Add(r->key);
    }
    o.Perform_MT_Operation(List, &VolumeObject::AsCellOp<&VolumeObject::AddIndexedCellTriangulation>);
    o.CalcCellsAABB();
    o.BoxTreeStale = true;
    o.BoxTree.Update(&o);
}
