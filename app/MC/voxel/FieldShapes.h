// The field-shape engine's helpers shared with the field functions and their tests: how a
// field value becomes a sample and a probe, and the field whose flood fills get the larger
// budget. The shapes themselves are VolumeObject members (VolumeObject.h).
#pragma once

#include "app/MC/voxel/VoxOpParams.h"

#include <cstdint>

class VolumeObject;
struct VolumeCell;

// trunc(clamp(f, 0, 1) x 65535); a value that is not a number gives 0.
inline uint16_t FieldToSample(float f) {
    if (!(f > 0.0f)) {
        return 0;
    }
    return f >= 1.0f ? uint16_t(65535) : uint16_t(f * 65535.0f);
}

// A flood-fill probe: trunc(f x 65535), at most 65535 and at least -65535 (below that every
// use reads the same); a value that is not a number gives 0.
inline int FieldToProbe(float f) {
    const float v = f * 65535.0f;
    if (!(v > -65535.0f)) {
        return v != v ? 0 : -65535;
    }
    return v >= 65535.0f ? 65535 : int(v);
}

// Flood fills of this field may visit 3,000,000 cells, others 150,000 (seeded from a box) or
// 300,000 (seeded from cells): the sphere-segment field of long strokes (GetSphereSegValue).
extern VoxFieldFunc vc_LongStrokeField;

// After a parallel pass of double-buffered kernels: the cell's temporary array (if any) becomes
// its samples, with Uniform its first sample, and an array a kernel left UniformKept goes back
// to the pool. Main thread.
void PromoteTemp(VolumeObject &o, VolumeCell &Cell);

// The union of spheres of one radius around Centres, merged in one pass: the cells, samples,
// flags, backups and dirty marks that CreateSphere(c, Radius, false, false) on each centre in
// turn leaves. Main thread.
void MergeSpheres(VolumeObject &o, const comms::cVec3 *Centres, int Count, float Radius);
