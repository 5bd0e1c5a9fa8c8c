// An OpenVDB float level set made from a voxel object's samples, for checking and timing the
// voxel ray marching against OpenVDB's level-set ray intersector. Only VdbRays.cpp includes
// OpenVDB's headers. Not synchronised.
#pragma once

#include <memory>

class VolumeObject;

class VdbRayLevelSet {
public:
    VdbRayLevelSet();
    ~VdbRayLevelSet();
    VdbRayLevelSet(const VdbRayLevelSet &) = delete;
    VdbRayLevelSet &operator=(const VdbRayLevelSet &) = delete;

    // The signed distance (negative inside) of the density ramp of four voxels across the
    // surface, phi = (32767.5 - v) * 4 / 65535, at every sample of the object's cells; the
    // band is the ramp, the rest filled by sign.
    void FromVolume(VolumeObject &o);
    // tools::LevelSetRayIntersector::intersectsIS from O along D (index space = object space):
    // the first zero crossing into Hit.
    bool Intersect(const float O[3], const float D[3], float Hit[3]) const;
    // Benchmark loop: the rays (O[3i..], D[3i..]) for i below Count through one intersector;
    // the number of hits.
    int IntersectMany(const float *O, const float *D, int Count) const;

    // A float copy of the object's density samples for BoxSampler (tools::BoxSampler blends in
    // the value type, which would truncate 16-bit values).
    void PrepareDensity(VolumeObject &o);
    // Benchmark loop: the openness estimate of the voxel engine's occlusion at each point
    // (Points[3i..]), from its own sample and 128 more at Offsets[3k..] * r, all taken by
    // BoxSampler through one accessor; the sum of the estimates.
    double Occlusion(const float *Points, int Count, const float *Offsets, float r) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
