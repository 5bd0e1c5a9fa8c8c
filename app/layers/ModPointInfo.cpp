// The shared rules of the point records: the position a grid point's callback is given and the
// brush sample's conversions.
#include "app/layers/ModPointInfo.h"

#include "app/core/PackedColor.h"
#include "app/layers/OneLayerInfo.h"
#include "app/layers/TempBrushInfo.h"
#include "app/paintmesh/MeshRecords.h"

using comms::cVec3;
using comms::cVec4;

// Without a layer the stroke's change counts in full (t = 1).
cVec3 StrokePointPos(const ModPointInfo &P) {
    if (P.Point == nullptr) {
        return cVec3(0.0f, 0.0f, 0.0f);
    }
    const SurfPoint3D &S = *P.Point;
    if (P.LayerPoint == nullptr) {
        return S.Pos;
    }
    // With N0 (0, 0, 1), Emboss 2, a stroke change of (1, 0, 0) and t = 0.5, Offset ends as (0.5,
    // 0, 2), so a point at (0, 0, 5) is reported at (-0.5, 0, 3).
    cVec3 Offset = S.N0 * P.LayerPoint->Emboss;
    if (P.HistoryPoint != nullptr && P.HistoryPoint != P.LayerPoint) {
        const float t = P.Layer != nullptr ? P.Layer->DepthTransparency : 1.0f;
        Offset += (P.LayerPoint->Offset - P.HistoryPoint->Offset) * t;
    }
    return S.Pos - Offset;
}

void TempBrushInfo::ToCV(cVec4 &Colour, cVec4 &DepthSpec) const {
    Colour = DW2V4D(Color) * (1.0f / 255.0f);
    // Colour.w still holds the colour word's fourth component here and must reach DepthSpec.y
    // before Opacity overwrites it.
    DepthSpec = cVec4(Depth, Colour.w, 0.0f, 0.0f);
    Colour.w = Opacity;
}

void TempBrushInfo::FromCV(const cVec4 &Colour, const cVec4 &DepthSpec) {
    // The fourth byte comes back from DepthSpec.y, since Colour.w carries the opacity.
    cVec4 Bytes(Colour.x * 255.0f, Colour.y * 255.0f, Colour.z * 255.0f, DepthSpec.y * 255.0f);
    Color = V4D2DW(Bytes);
    Depth = DepthSpec.x;
    Opacity = Colour.w;
}
