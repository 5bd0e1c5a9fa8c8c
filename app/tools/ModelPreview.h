// Pictures of voxel stamp models, rendered in software: a fixed oblique camera with a mild
// perspective, flat shading with one light. Objects named "_negative" stand for carved-away
// material and show as a cavity under a shaded ground bowl. Rendered at 512 x 512 and reduced
// through the mip chain to 128 x 128. Colour words are 0xAARRGGBB. Main thread only.
#pragma once

#include "app/layers/raster/RasterOp.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class MPRender : public RasterOp {
public:
    // Depth test and colouring of one pixel (b, c: weights of the second and third corner).
    void OnPoint(int x, int y, float z, float b, float c) override;
    // Screen x, y and the depth along View of a world point.
    comms::cVec3 prjrs(const comms::cVec3 &p) const;

    int32_t Width = 0, Height = 0;
    uint32_t *Pixels = nullptr;
    float *Depth = nullptr;
    uint32_t Color = 0;
    comms::cVec3 Corners[3];
    bool ClipAboveGround = false;
    bool NoFade = false;
    float FadeDistance = 0.0f;
    // The ground bowl is y = -Bowl (x² + z²).
    float Bowl = 0.0f;
    bool GroundMode = false;
    comms::cVec3 Light;
    comms::cVec3 Right, Up, View;
    float CenterX = 0.0f, CenterY = 0.0f;
    float Extent = 1.0f;
};

// Pixels the ground may paint over.
constexpr uint32_t PreviewGroundMarker = 0xbaadf00du;

// Renders the model file into the picture file and answers the picture as a texture;
// "Textures/black.dds" when the model does not load or covers nothing (no file written).
int GenerateModelPreview(const char *Model, const char *Picture);
