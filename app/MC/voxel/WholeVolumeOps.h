// The parameters of the whole-object operations of VolumeObject (MakeHull, TotalSmooth,
// GrowDencity, CloseInnerHoles, ExtrudeVO, Barelief, Symmetry, Flip and the merges; declared in
// VolumeObject.h). The entry points write them on the main thread before their parallel runs;
// the kernels only read them.
#pragma once

class VolumeObject;

// The hull kernel's neighbour distances for face, edge and corner neighbours.
extern int vo_stp[3];
// A hull batch is cut once it holds more than this many cells (10,000; tests lower it).
extern int vo_HullBatch;

// Flip's mirror of the cells (samples, surfaces, keys) without an undo record: what replaying
// a flip record does. Nothing for a null object or no axis.
void FlipVolumeCells(VolumeObject *Obj, bool fx, bool fy, bool fz);

class MeshMerger;
namespace comms {
class cMat4;
}
namespace object_symm {
// The merger's triangles of every cell surface of o, through M; reversed when Swap is set.
void AddSurface(MeshMerger &Merger, VolumeObject &o, const comms::cMat4 &M, bool Swap);
} // namespace object_symm
