/*
 * Converts brush samples between packed bytes and float vectors, byte 255 mapping to 1.
 */
#include "app/layers/TempBrushInfo.h"

#include "app/core/PackedColor.h"

using comms::cVec4;

void TempBrushInfo::ToCV(cVec4 &Colour, cVec4 &DepthSpec) const {
    Colour = DW2V4D(Color) * (1.0f / 255.0f);
    // Takes the specular out of Colour.w before the next line overwrites it with Opacity.
    DepthSpec = cVec4(Depth, Colour.w, 0.0f, 0.0f);
    Colour.w = Opacity;
}

void TempBrushInfo::FromCV(const cVec4 &Colour, const cVec4 &DepthSpec) {
    cVec4 Bytes(Colour.x * 255.0f, Colour.y * 255.0f, Colour.z * 255.0f, DepthSpec.y * 255.0f);
    Color = V4D2DW(Bytes);
    Depth = DepthSpec.x;
    Opacity = Colour.w;
}
