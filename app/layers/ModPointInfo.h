// The per-point records handed to point functions: one grid point of a face (ModPointInfo) or
// one texel of a per-texel store (ModPointInfoPL). They only point into the mesh and the store;
// whoever fills them keeps the pointed-to data alive for the call.
#pragma once

#include <cstdint>
#include <unordered_map>

class ModelPointsScope;
class OneLayerInfo;
struct LayerQuad;
struct LayersSumm;
struct OneLayerPoint;
struct OneLayerPoint2D;
struct SurfPoint3D;

struct ModPointInfo {
    // Bound to the current layer of CPMS (null without a mesh or such a layer) with weight 1.
    ModPointInfo();

    int X = 0, Y = 0; // grid column and row
    int Face = -1;
    SurfPoint3D *Point = nullptr;        // the face's grid point (its Freeze is read)
    OneLayerPoint *LayerPoint = nullptr; // the layer point being changed
    OneLayerPoint *HistoryPoint = nullptr; // the same place in the face's stroke copy, or null
    OneLayerInfo *Layer = nullptr;
    float Weight = 1.0f;
};

struct ModPointInfoPL {
    LayersSumm *Texel = nullptr;          // the tile texel's composite (its Freeze is read)
    OneLayerPoint2D *LayerTexel = nullptr; // the layer texel being changed
    // Absolute texel column and row; a column below 0 marks an interpolated sample at (U, V).
    int X = 0, Y = 0;
    float U = 0.0f, V = 0.0f;
    ModelPointsScope *Scope = nullptr;
    OneLayerInfo *Layer = nullptr;
    // The layer's blocks as they were before the running pass, by tile (column << 32 | row);
    // null when the live blocks are to be read.
    const std::unordered_map<uint64_t, LayerQuad *> *PassBlocks = nullptr;
};
