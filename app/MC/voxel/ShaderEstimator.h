// The processor-side imitation of a voxel shader, for baking voxel colours into paint layers:
// the shading method a shader's "method" parameter names, its textures and its factors, as
// VolumeObject::CreateEstimateStructures reads them from the shader's parameter list. The
// object that holds it (VolumeObject::Estimator) owns it and its textures.
//
// Colours are 0xAARRGGBB words; as vectors their components x, y, z, w are blue, green, red and
// alpha, 0..255. Built and freed on the main thread; between the two the bake's workers read
// it from any thread, and nothing in it changes.
#pragma once

#include "app/core/DynArray.h"
#include "app/pens/TexturePattern.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

#include <cstdint>

class VolumeObject;

class ShaderEstimator {
public:
    ShaderEstimator() = default;
    ShaderEstimator(const ShaderEstimator &) = delete;
    ShaderEstimator &operator=(const ShaderEstimator &) = delete;

    // Only the first two are used: colour, matcap or top texture; normal-map or side texture.
    TexturePattern Textures[8];
    float OverallScale = 1.0f;             // one planar repeat spans 200 x this object units
    uint32_t ModulationColor = 0xFF808080u; // tint of the texture colour
    float BumpCoefficient = 1.0f;
    float Specularity = 0.0f;
    float BrightnessFactor = 1.0f; // the averaged matcap methods
    int Method = 0;                // 1 .. 8, see MethodOf
    uint32_t CavityColor = 0;
    uint32_t SamplerAvgColor = 0xFFFFFFFFu;
    float CavityIntensity = 0.0f;
    float SaturationFactor = 1.0f; // of the modulation colour
    float LightnessFactor = 1.0f;  // of the modulation colour and every sampled colour
};

// The method of a "method" parameter's ID (exact comparison): 1 "CubicNormalmap", 2 "PicMat",
// 3 "PicMatRandom", 4 "PicMatCavity" and "PicMatWax", 5 "CubicTopSide", 6 "CubicTexture",
// 7 "Bronze", 8 "CubicNormalmapBD"; 0 for any other ID. Est gets the method and the settings
// that go with it when not null.
int MethodOf(const char *ID, ShaderEstimator *Est);

// One object's share of a layered sample (VolumeObject::GetInterpColorThroughLayered): the
// normal, colour and specular value times the weight, all divided by the total weight.
struct BakedLayerInfo {
    comms::cVec3 Normal;
    comms::cVec4 Color;
    float Specular;
    float Weight;
    uint32_t Object; // VolumeObject::ObjectId
};
using BakedLayers = StackArray<BakedLayerInfo, 16>;

// The steps of the estimation that reach far into the voxel engine, so that tests can record
// them. Defaults: the object's GetPolycount; Src->MergeWithGivenPolycount(Count, Proxy, false),
// answering its scale. Main thread.
struct cVoxEstimate_Ops {
    static int (*Polycount)(VolumeObject *Obj);
    static float (*Resample)(VolumeObject *Src, int Count, VolumeObject *Proxy);
    // Puts every entry back to its default.
    static void ResetAll();
};
