// Visits the integer voxels inside the solid a triangle sweeps while each corner moves on a
// straight path from a start to an end triangle: slices across one axis, each scanned in 2D.
// One object per thread.
#pragma once

#include "app/MC/voxel/VolumeCell.h"
#include "app/layers/raster/RasterOpGeo.h"
#include "comms/core/cVec3.h"

class VolumeObject;

class Rasterizator3D : public RasterOpGeoUV {
public:
    // Slice callback: turns a slice point into voxel (X, Y, Z) with the sweep parameter there;
    // points with t outside [0, 1] (or not a number) are dropped.
    void OnPoint(int x, int y, float depth, float u, float v) override;
    // The per-voxel operation; does nothing here.
    virtual void OnPoint(int X, int Y, int Z, float u, float v, float t);

    // Unit steps along the dominant axis of the start triangle's normal. Nothing when some
    // corner does not travel along that axis or a coordinate is not finite.
    void Rasterize(comms::cVec3 a0, comms::cVec3 a1, comms::cVec3 a2, comms::cVec3 b0, comms::cVec3 b1,
                   comms::cVec3 b2);
    // Through the integer planes of the axis that best follows the motion.
    void Rasterize2(comms::cVec3 a0, comms::cVec3 a1, comms::cVec3 a2, comms::cVec3 b0, comms::cVec3 b1,
                    comms::cVec3 b2);

    float SweepT[3] = {0, 0, 0};
    comms::cVec3 SliceCorners[3] = {};
    int32_t Axis = 0;

private:
    // Hands a slice to the 2D scanner with Axis as the last coordinate.
    void RasterizeSlice(const comms::cVec3 *P);
};

// Rewrites every swept voxel with the density one voxel back along the local motion, read
// from the state before the operation, so the visiting order does not matter.
class VRast3D : public Rasterizator3D {
public:
    void OnPoint(int X, int Y, int Z, float u, float v, float t) override;
    using Rasterizator3D::OnPoint;

    VolumeObject *Volume = nullptr;
    comms::cVec3 From[3] = {};
    comms::cVec3 To[3] = {};
    comms::cVec3 BaseDir = {0, 0, 0};
    comms::cVec3 DirU = {0, 0, 0}, DirV = {0, 0, 0};
    VOCellCash ReadCache, WriteCache;
};

void TestRast3D();
