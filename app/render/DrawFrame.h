// Skinned interface frames: a frame texture of the current theme cut from an 8 by 8 grid of
// cells into nine pieces (corners drawn once, edges and middle tiled) with a fill texture laid
// over the whole frame in the same pass, through the batcher and the screen-space "hud2t".
// Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/render/Rct.h"

#include <cstdint>

// Theme and option values the frames read; installed by the UI framework and the options.
// Defaults: light theme, both options off, a dark grey edit-area border.
struct Frame_Services {
    static bool (*IsDark)();
    static bool (*ControlsIn3D)();
    static bool (*ControlsWithGradient)();
    static uint32_t (*EditAreaBorderColor)();
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

// One piece of a frame, in texels of the frame texture.
class TexFrame : public BaseClass {
public:
    // r: the frame's sub-rectangle in texels; a..f in eighths of it: origin (a, b), size
    // (c, d), anchor (e, f). Each value is truncated toward zero.
    TexFrame(const Rct &r, float a, float b, float c, float d, float e, float f);
    ~TexFrame() override;

    int X = 0, Y = 0;
    int Width = 0, Height = 0;
    // The texel placed on the target point.
    int AnchorX = 0, AnchorY = 0;

    // The area of the current frame over which the fill texture runs.
    static Rct Base;
};

// Frame codes: -1..-9 themed textures, 0 or more a texture id, -256/-257 a vertical/horizontal
// separator, -258 the edit-area box, other codes below -255 nothing. Fill codes: see the .cpp.
void DrawFrame(Rct r, int Frame, Rct Sub, uint32_t Color, int Fill, float FillScaleX, float FillScaleY);
// One piece with its anchor on (x, y), clipped; true when something was left to draw.
bool DrawTexFrame(int TextureID, int TextureWidth, int TextureHeight, const TexFrame &Piece, int x, int y,
                  const Rct &Clip, uint32_t Color);
// A line in the colour darkened, beside it one in the colour lightened.
void DrawSeparator(float x1, float y1, float x2, float y2, uint32_t Color);
