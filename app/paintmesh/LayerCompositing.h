// Compositing of paint layers: the blend functions, the depth operations, the point merger
// that stacks layers one point at a time, and the paint channels of a face point.
//
// Colours are cVec4 with components 0..255 in the packed word's byte order (x blue, y green,
// z red, w the fourth byte: specular on face points). K, the mesh scale, is ModelScale of the
// mesh that CPMS names.
#pragma once

#include "app/core/DynArray.h"
#include "app/paintmesh/MeshRecords.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

#include <cstdint>

class OneLayerInfo;
struct LayersSumm;
struct OneLayerPoint2D;

// A blend function: Src is the layer's colour and receives the result, Dst the composite
// below, Alpha the layer's opacity (some modes change it).
typedef void (*LayerBlendOp)(comms::cVec4 &Src, const comms::cVec4 &Dst, float &Alpha);

// Indexed by ColorOp 0..25; 0 (plain) and 1 (dissolve) are null. ColorOp above 25 (26 is a
// normal-map layer) takes no part in compositing.
constexpr int LOP_COUNT = 26;
extern LayerBlendOp LOP_list[LOP_COUNT];

// The depth operations 0..4 (add, subtract, keep the larger, magnify, minify); others change
// nothing. N is the normal along which 3 and 4 measure the value.
void ApplyDepthOp(int Op, comms::cVec3 &Accumulator, comms::cVec3 &Value, const comms::cVec3 &N);
void ApplyDepthOp(int Op, float &Accumulator, float &Value);

// The draw of dissolve for one point of one layer, uniform in 0 to below 1. A hash, not a
// shared random source, so that the pattern is the same on any number of workers and at
// every recomposite.
float DissolveDraw(uint32_t Where, uint32_t Point, int32_t LayerID);

// Whether compositing does more with the layer than plain blending at its opacity.
bool IsBlended(OneLayerInfo *L);

// Merges layers into one point at a time, bottom layer first. Belongs to one thread.
struct PointMerger {
    FaceInfo *Face = nullptr;
    int GridW = 0, GridH = 0;
    int PointCount = 0;
    int LayerCount = 0;
    SurfPoint3D *Points = nullptr; // its N0 is the normal of emboss and depth operations 3, 4
    DynArray<OneLayerPoint *> LinkedPoints; // per block: the mask layer's points, or null
    comms::cVec4 Color{0.0f, 0.0f, 0.0f, 0.0f};
    comms::cVec3 Depth{0.0f, 0.0f, 0.0f};
    float Coverage = 0.0f;
    bool First = true;
    int PointIndex = 0;
    int FaceIndex = -1; // selects the dissolve pattern

    // Reads the face of PMS; false when it has no grid.
    bool PrepareForFace(int FaceIndex);
    void PrepareForPoint(int Index);
    // Merges Q of layer L on top; BlockIndex selects the mask (none beyond LinkedPoints).
    void ApplyLayerPoint(OneLayerPoint *Q, OneLayerInfo *L, int BlockIndex, bool WithDepth);
};

// Paint channels: 0 red, 1 green, 2 blue, 3 luminosity, 4 opacity, 5 specular, 6 depth.
// {value, weight} of the channel at a face point.
comms::cVec2 GetChannel(SurfPoint3D *P, OneLayerPoint *Q, int Channel);
// Writes {value, weight} scaled by Strength with the write mode (0 replace, 1 move, 2 blend,
// 3 add, 4 subtract), honouring the point's freeze; stores only when Apply (depth always).
// True when the point changed or would change.
bool SetChannel(SurfPoint3D *P, OneLayerPoint *Q, int Channel, int Mode, comms::cVec2 Value, float Strength,
                bool Apply);

// The texel forms: o is the texel's alpha / 255, depth the texel's Depth times K, and the
// freeze that of the texel's sum.
comms::cVec2 GetChannel(LayersSumm *S, OneLayerPoint2D *T, int Channel);
bool SetChannel(LayersSumm *S, OneLayerPoint2D *T, int Channel, int Mode, comms::cVec2 Value, float Strength,
                bool Apply);
