// FillThumbnail: a grid of samples grabbed from the visible paint mesh inside a screen
// rectangle, recoloured by whoever owns it and drawn back over the viewport as a preview. The
// grabbing, the textures and the drawing belong to the fill tool; this record reaches them
// through cFillThumbnail_Services, whose defaults grab nothing and draw nothing, so a preview
// is inert until the fill tool installs its own. Main thread only.
#pragma once

#include "app/core/DynArray.h"

#include <cstdint>

struct ThumbSample {
    int32_t Face;     // face index of the paint mesh, -1 none
    int32_t X, Y;     // grid column and row on a face with a point grid
    float U, V;       // texture coordinates on the face
    uint8_t Coverage; // the current layer's coverage 0..255, when asked for
    uint8_t Specular;
    uint32_t Color; // 0xAARRGGBB, initially the surface's composite
};

class FillThumbnail;

struct cFillThumbnail_Services {
    // Grabs the rectangle {x, y, width, height} into Thumb->Samples. Default: no samples.
    static void (*CreateFromViewport)(FillThumbnail *Thumb, const int Rect[4]);
    static void (*CalcNormals)(FillThumbnail *Thumb);
    // Uploads the samples' colours and specular. Default: nothing.
    static void (*FillTextures)(FillThumbnail *Thumb);
    static void (*Render)(FillThumbnail *Thumb, int x, int y);
    // Frees what the fill tool made for this grid (textures, image). Default: nothing.
    static void (*Release)(FillThumbnail *Thumb);
    // Puts every entry back to its default.
    static void ResetAll();
};

class FillThumbnail {
public:
    FillThumbnail() = default;
    ~FillThumbnail() { Clear(); }
    FillThumbnail(const FillThumbnail &) = delete;
    FillThumbnail &operator=(const FillThumbnail &) = delete;

    void CreateFromViewport(const int Rect[4]);
    void CalcNormals();
    void FillTextures();
    void Render(int x, int y);
    // Frees the grid and what the fill tool made for it.
    void Clear();

    int32_t ObjFilter = -1; // -1 any
    int32_t MtlFilter = -1;
    bool RecordCoverage = false;
    DynArray<ThumbSample> Samples;
};
