// The per-point records handed to point functions: one grid point of a face (ModPointInfo) or
// one texel of a per-texel store (ModPointInfoPL). They only point into the mesh and the store;
// whoever fills them keeps the pointed-to data alive for the call.
#pragma once

#include "comms/core/cVec3.h"

#include <cstdint>
#include <unordered_map>

class ModelPointsScope;
class OneLayerInfo;
struct LayerQuad;
struct LayersSumm;
struct OneLayerPoint;
struct OneLayerPoint2D;
struct SurfPoint3D;
struct TempBrushInfo;

// A field an applier does not fill stays as constructed (0, null; Weight 1).
struct ModPointInfo {
    // Bound to the current layer of CPMS (null without a mesh or such a layer) with weight 1.
    ModPointInfo();

    int X = 0, Y = 0; // grid column and row
    int Face = -1;
    uint32_t AuxWord = 0; // cleared by every applier; free for callbacks outside the pens
    SurfPoint3D *Point = nullptr;        // the face's grid point (its Freeze is read)
    OneLayerPoint *LayerPoint = nullptr; // the layer point being changed
    OneLayerPoint *HistoryPoint = nullptr; // the same place in the face's stroke copy, or null
    OneLayerInfo *Layer = nullptr;
    TempBrushInfo *BrushSample = nullptr; // the point's sample in the stroke copy (replay only)
    // Pen-plane coordinates in pen radii: along the stroke tangent and binormal.
    float PenX = 0.0f, PenY = 0.0f;
    float StripU = 0.0f, StripV = 0.0f; // along and across the stroke (strip pens)
    float TexU = 0.0f, TexV = 0.0f;     // texels of the UV view's render target (UV view only)
    float Weight = 1.0f;
    comms::cVec3 Normal{0.0f, 0.0f, 0.0f}; // the stroke normal; a kernel may store the point's own
    comms::cVec3 Pos{0.0f, 0.0f, 0.0f};    // mesh units, the current layer's offsets taken out
};

// The position handed to a grid point's callback: the point less the layer value's offset
// along the base normal (Emboss times N0) and less this stroke's change of the layer's
// displacement (LayerPoint minus HistoryPoint) times the layer's DepthTransparency. Without a
// stroke copy, or with one that is the layer point itself, only the normal offset goes.
// Without LayerPoint the point's own position; (0, 0, 0) without Point.
comms::cVec3 StrokePointPos(const ModPointInfo &P);

// The freeze byte a face gets after a stroke visited it: 0 when every point is below 0.001
// (every texel 0), 2 when every one is above 0.999 (above 65000), else 1. An empty face
// counts as unfrozen.
struct FreezeCount {
    int Low = 0, High = 0, All = 0;
    void AddPoint(float Freeze) {
        Low += double(Freeze) < 0.001 ? 1 : 0;
        High += double(Freeze) > 0.999 ? 1 : 0;
        All++;
    }
    void AddTexel(uint16_t Freeze) {
        Low += Freeze == 0 ? 1 : 0;
        High += Freeze > 65000 ? 1 : 0;
        All++;
    }
    uint8_t State() const { return Low == All ? 0 : High == All ? 2 : 1; }
};

struct ModPointInfoPL {
    LayersSumm *Texel = nullptr;          // the tile texel's composite (its Freeze is read)
    OneLayerPoint2D *LayerTexel = nullptr; // the layer texel being changed; null only on a tile
                                           // without a block of the layer (ApplyToEmptyLayer)
    OneLayerPoint2D *HistoryTexel = nullptr; // the texel in the tile's stroke-start copy
    TempBrushInfo *BrushSample = nullptr;    // the texel's sample in the tile's block (replay only)
    comms::cVec3 Pos{0.0f, 0.0f, 0.0f};     // mesh units
    comms::cVec3 Normal{0.0f, 0.0f, 0.0f};
    // Pen-plane coordinates in pen radii, and the strip coordinates, as in ModPointInfo.
    float PenX = 0.0f, PenY = 0.0f;
    float StripU = 0.0f, StripV = 0.0f;
    float Weight = 1.0f; // the stroke applier stores the extra brush pressure here
    int Face = -1;
    // Absolute texel column and row; a column below 0 marks an interpolated sample at (U, V).
    int X = 0, Y = 0;
    float U = 0.0f, V = 0.0f;
    ModelPointsScope *Scope = nullptr;
    OneLayerInfo *Layer = nullptr;
    // The layer's blocks as they were before the running pass, by tile (column << 32 | row);
    // null when the live blocks are to be read.
    const std::unordered_map<uint64_t, LayerQuad *> *PassBlocks = nullptr;
};
