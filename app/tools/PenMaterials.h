// Materials and stencils. A material (OnePenStyle) lays up to four patterns onto a stroke
// through TransMtl: channel 0 depth, 1 colour, 2 colour opacity, 3 specular. A stencil
// (TextureMask) masks every stroke with one image through TransMask. Both keep only file
// names while inactive and own their loaded patterns between Activate and DeActivate; the
// warp grid moves into the display pattern on activation and back on deactivation, so it
// outlives the patterns. Small previews are cached as "_prv.tga" files beside the images.
//
// Main thread only; the stroke kernels read the active patterns on the workers while a
// stroke segment is applied.
#pragma once

#include "app/reflection/MemberTypes.h"

class DistortedGrid;
class TexturePattern;
class xmlQuote;
struct Rct;

class OnePenStyle {
public:
    OnePenStyle();
    ~OnePenStyle();
    OnePenStyle(const OnePenStyle &) = delete;
    OnePenStyle &operator=(const OnePenStyle &) = delete;

    // Loads the named channels that are not loaded yet; TransMtl takes the size of each loaded
    // pattern, the colour channel gets the kept adjustments and the display pattern (colour,
    // else depth, else specular) the kept grid and a texture.
    void Activate();
    // Frees the patterns, keeping the grid and the colour channel's adjustments.
    void DeActivate();
    // Replaces channel k (0..3) by the image at Path; other channels stay. A bad k is logged
    // and ignored.
    void SelectTexture(int k, const char *Path);
    // Lets the user pick channel k's image in the open dialog (starting in the "MTLDIR"
    // folder); always saves the materials afterwards.
    void SelectTexture(int k);
    // Rebuilds PreviewTexture from the colour, depth or specular image; -1 without one.
    void CreatePreview();
    // Draws channel k's preview into the rectangle (grey without a preview).
    void MakePreview(int k, const Rct &Rect);
    void MakePreview(const Rct &Rect);
    // "Pattern%d" elements with "Texture" and "Enabled" for every named channel.
    void ToXML(xmlQuote &Quote);
    // Takes the names of the stored channels and enables them; loads nothing, clears no flag.
    void FromXML(xmlQuote &Quote);

    TexturePattern *Channels[4] = {nullptr, nullptr, nullptr, nullptr};
    bool ChannelEnabled[4] = {true, true, false, true};
    DistortedGrid *KeptGrid = nullptr;
    float Hue = 0.0f, Saturation = 1.0f, Value = 1.0f, Brightness = 0.0f, Contrast = 0.0f, Gamma = 1.0f;
    _str FileName;
    _str TextureNames[4];
    int32_t PreviewTexture = -1;
};

class TextureMask {
public:
    TextureMask();
    ~TextureMask();
    TextureMask(const TextureMask &) = delete;
    TextureMask &operator=(const TextureMask &) = delete;

    // Loads FileName into Pattern (the caller deactivates first); TransMask takes its size.
    void Activate();
    // Frees Pattern, keeping its grid.
    void DeActivate();

    int32_t PreviewTexture = -1;
    _str FileName;
    DistortedGrid *KeptGrid = nullptr;
    TexturePattern *Pattern = nullptr;
};

// The 64 x 64 preview texture of an image, cached as "<name>_prv.tga" beside it and rebuilt
// when the image is newer; -1 when the image does not load.
int GetPreviewOfTexture(const char *Path);
// Renders the pattern through the warp grid into its warped texels. Default:
// DistortedGrid::RenderGrid.
extern void (*RenderWarpGrid)(DistortedGrid &Grid, TexturePattern &Pattern);
// Whether the material projection is being steered right now.
bool NaviMTL();
