// Pen shapes: how strongly a pen acts at each point of its footprint, the square -1..1 in
// pen-plane coordinates (the brush radius is 1). Analytic shapes weigh by the distance from
// the centre; pattern pens read a multi-channel pen image (MCLPattern); strip pens are pattern
// pens laid along the stroke. Each shape is reflected: every class reports "BasicPenShape",
// so all shapes share one stored member list, which is also the pen panel's order.
//
// Callers test for PatternPen by dynamic cast. Previews are 64 x 64 textures, cached per shape;
// pattern pens also keep their flat preview on disk, and at most three such previews are
// rendered per frame (ntot). Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/tools/MultiChannelPattern.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec4.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace comms {
class cImage;
class cVec3;
} // namespace comms

// The flat previews of pattern pens rendered in this frame; the frame resets it.
extern int ntot;

// The render system knows a texture of that name whose width is not 0.
bool CheckTex(const char *Name);

class BasicPenShape : public BaseClass {
public:
    BasicPenShape() { Init(); }

    const char *GetClassName() override { return "BasicPenShape"; }
    // A shape is its own storage: property panels show its members.
    bool CheckDirectCasting() override { return true; }
    BaseClass *new_element() override;
    OneClassStorage *GetClassStorage() override;
    void RegisterMembers() override;

    // x and y are pen-plane coordinates; z a level of detail used by pattern pens.
    virtual float GetWeight(float x, float y, float z);
    // (r, g, b, alpha).
    virtual comms::cVec4 GetWeight4D(float x, float y);
    // Colour factors with the colour opacity in w; channels (depth, specular, erase, kept).
    virtual void GetWeight8D(float x, float y, comms::cVec4 &Colour, comms::cVec4 &Channels, float t);
    // 0 / (1, 1, 1, 0) outside the footprint square.
    virtual float GetPreviewWeight(float x, float y);
    virtual comms::cVec4 GetPreviewWeight4D(float x, float y);
    // Cached texture ids of the shaded and the flat preview; -1 when none could be made.
    virtual int GetPreviewTexture();
    virtual int GetPreviewTextureBW();
    // Height / width of the footprint.
    virtual float GetAspect();
    virtual void DeleteTexture();
    virtual void Activate();
    virtual void DeActivate();
    virtual comms::cVec2 GetPictureSize();

    // Every field to its default; clears FadeOnEdge.
    void Init();
    // The unit normal of the preview height field at (x, y).
    comms::cVec3 GetNxy(float x, float y);
    // Draw the shaded / flat preview into an Rgba8 image; an image without pixels is left.
    void CreatePreview(comms::cImage &Image);
    void CreatePreviewBW(comms::cImage &Image);

    static bool FadeOnEdge;
    static bool SharpShapeForAll;

    int32_t PreviewTexture = -1;
    int32_t PreviewTextureBW = -1;
    float ZeroPressureRadius;
    float RotationAmplitude;
    float DepthModulator;
    float RadiusVariation;
    float DepthVariation;
    float OpacityVariation;
    float HueJitter;
    float BrightJitter;
    float SaturationJitter;
    float Jitter;
    bool JitterDependsOnPressure;
    bool OpacityVariationDependsOnPressure;
    bool DepthVariationDependsOnPressure;
    bool RadiusVariationDependsOnPressure;
    bool RotationAmplitudeDependsOnPressure;
    bool RandomFlipX;
    bool RandomFlipY;
    bool DrawBySpots;
    bool RotateAlongMotion;
    bool SkipEraser;
    bool SharpShape;
    bool KeepColorAlongStroke;
    bool UseSpacing;
    float Spacing;

protected:
    // Renders a 64 x 64 preview into a texture with the focal shift off; -1 on failure.
    int RenderPreviewTexture(bool Flat);
    // A number per shape class for the shaded preview's texture name.
    virtual int ClassNumber() { return 0; }
};

class RadialPenShape : public BasicPenShape {
public:
    using BasicPenShape::GetWeight;
    // r from (x, y), raised to 1 + FocalShift; z is not used.
    float GetWeight(float x, float y, float z) override;
    // The profile at distance r.
    virtual float GetWeight(float r);

protected:
    int ClassNumber() override { return 1; }
};

// The radial profiles by kind, so that a loop over many points can resolve a shape once and
// evaluate its profile inline; the classes below answer through the same function.
enum class RadialProfileKind : uint8_t { None, Flat, Simple, Cone, Sharp, Sphere, Volcano, Plane };
// The kind of a shape whose class is exactly one of the radial classes below; None otherwise
// (pattern pens, any other subclass), whose weights are to be asked of the shape itself.
RadialProfileKind RadialProfileOf(const BasicPenShape *Shape);
inline float RadialSmoothFall(float t) { return t * t * (2.0f - t) * (2.0f - t); }
inline float RadialProfile(RadialProfileKind Kind, float r) {
    switch (Kind) {
    case RadialProfileKind::Simple:
        return r < 1.0f ? RadialSmoothFall(1.0f - r) : 0.0f;
    case RadialProfileKind::Cone:
        return r < 1.0f ? 1.0f - r : 0.0f;
    case RadialProfileKind::Sharp:
        return r < 1.0f ? (1.0f - r) * (1.0f - r) : 0.0f;
    case RadialProfileKind::Sphere: {
        const float g = 1.0f - r * r;
        return r < 1.0f ? std::sqrt(g > 0.0f ? g : 0.0f) : 0.0f;
    }
    case RadialProfileKind::Volcano:
        return r < 1.0f ? 16.0f * r * r * (1.0f - r) * (1.0f - r) : 0.0f;
    case RadialProfileKind::Plane: {
        if (!(r < 1.0f)) {
            return 0.0f;
        }
        const float b = float(4.0 * (double(r) - 0.75));
        if (b < 0.0f) {
            return 1.0f;
        }
        return b >= 1.0f ? 0.0f : RadialSmoothFall(1.0f - b);
    }
    default:
        return 1.0f;
    }
}

// Profiles, each 0 for r >= 1 and for r not a number.
class SimplePen : public RadialPenShape {
public:
    using RadialPenShape::GetWeight;
    float GetWeight(float r) override; // (1 - r²)²
protected:
    int ClassNumber() override { return 2; }
};
class ConePen : public RadialPenShape {
public:
    using RadialPenShape::GetWeight;
    float GetWeight(float r) override; // 1 - r
protected:
    int ClassNumber() override { return 3; }
};
class SharpPen : public RadialPenShape {
public:
    using RadialPenShape::GetWeight;
    float GetWeight(float r) override; // (1 - r)²
protected:
    int ClassNumber() override { return 4; }
};
class SpherePen : public RadialPenShape {
public:
    using RadialPenShape::GetWeight;
    float GetWeight(float r) override; // sqrt(1 - r²)
protected:
    int ClassNumber() override { return 5; }
};
class VolcanoPen : public RadialPenShape {
public:
    using RadialPenShape::GetWeight;
    float GetWeight(float r) override; // a ring: 0 at the centre, 1 at 0.5
protected:
    int ClassNumber() override { return 6; }
};
class PlanePen : public RadialPenShape {
public:
    using RadialPenShape::GetWeight;
    float GetWeight(float r) override; // 1 up to 0.75, then a smooth fall to 0 at 1
protected:
    int ClassNumber() override { return 7; }
};

// A shape read from a multi-channel pen image; its file name is the pen's identity.
class PatternPen : public BasicPenShape {
public:
    float GetWeight(float x, float y, float z) override;
    comms::cVec4 GetWeight4D(float x, float y) override;
    // The erase factor is 0 when SkipEraser is set.
    void GetWeight8D(float x, float y, comms::cVec4 &Colour, comms::cVec4 &Channels, float t) override;
    int GetPreviewTexture() override;
    // From the disk cache "Temp/Thumbs/pr2_<name>.dds" when it is not older than the pen image,
    // else rendered (while the frame's budget lasts) and cached there; -1 otherwise.
    int GetPreviewTextureBW() override;
    // Deletes the pen image and its ".xml" settings.
    void DeleteTexture() override;
    void Activate() override { Pattern.Activate(); }
    void DeActivate() override { Pattern.DeActivate(); }
    comms::cVec2 GetPictureSize() override;

    // The disk cache of the flat preview.
    std::string PreviewCacheName();

    MCLPattern Pattern;
    // Set once the cache was found missing or stale: a pen waiting for its turn to render does
    // not search the folder again every frame (a search lists the whole folder).
    bool PreviewCacheMissing = false;
    // The picture's base level and the range of levels around it (0..255 scale); the pickers'
    // add roads set the range.
    float BaseLevel = 0;
    float LevelRange = 255;
};

// A pattern pen laid along the stroke; its preview fades towards both ends.
class StripPen : public PatternPen {
public:
    float GetAspect() override;
    float GetPreviewWeight(float x, float y) override;
};
