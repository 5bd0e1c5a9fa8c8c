/*
 * Turns a point of the pen's footprint into a weight, a colour and channels, and renders the small
 * pictures that stand for the pens. Radial shapes reduce the point to a distance and evaluate a
 * profile, while pattern and strip pens sample their image. The shaded preview derives normals
 * from the weights; the flat one shows the colours, lit only for pattern pens. Previews are made
 * on first request, after a look for a ready texture, and their ids stay in the shape until Init()
 * resets them.
 */
#include "app/tools/BasicPenShape.h"

#include <typeinfo>

#include "app/core/PackedColor.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/render/RgbaImage.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/PropertyPanels.h"
#include "comms/core/cIO.h"
#include "comms/core/cVec3.h"
#include "comms/image/cImage.h"
#include "comms/platform/cInput.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <typeinfo>

int ntot = 0;

bool BasicPenShape::FadeOnEdge = false;
bool BasicPenShape::SharpShapeForAll = false;

// The preview getters use IRS without a test of their own only after this returned true, so the
// null check here covers them too. The id is tested before the width because -1 is not a texture
// to ask about.
bool CheckTex(const char *Name) {
    if (IRS == nullptr || Name == nullptr) {
        return false;
    }
    const int id = IRS->GetTextureID(Name, false);
    return id != -1 && IRS->GetTextureWidth(id) != 0;
}

namespace {

using namespace recordmembers;

// The limits are in radians. 57.295776 is 180 / pi, which turns them into -180..180 degrees.
CtrlFSliderParams RotationRange{-3.1415927f, 3.1415927f, 0.0f, 57.295776f, 0};
CtrlFSliderParams UnitRange{0.0f, 2.0f, 0.0f, 1.0f, 0};
CtrlFSliderParams AngleRange{0.0f, 360.0f, 0.0f, 1.0f, 0};
CtrlFSliderParams PercentRange{0.0f, 100.0f, 0.0f, 1.0f, 0};
CtrlFSliderParams SpacingRange{0.25f, 10.0f, 0.0f, 100.0f, 1};

// The address of Range is handed on, not a copy, so callers pass the namespace-scope ranges above,
// which live as long as the program.
void Slider(BaseClass *Owner, float &Field, const char *Name, CtrlFSliderParams &Range) {
    Member<CtrlFSlider>(Owner, Field, Name, &Range);
}
void Separator(BaseClass *Owner) { PanelCode(Owner, "2"); }
// Flag belongs to the class and not to Owner, so StaticMode is set just before the member is
// registered.
void ClassWideFlag(BaseClass *Owner, bool &Flag, const char *Name) {
    BaseClass::StaticMode = true;
    Member<_bool>(Owner, Flag, Name);
}

// The focal shift is off while a preview renders, so pickers show the shape itself.
struct FocalShiftOff {
    // The member initialiser runs before the constructor body, so the old value is kept before it
    // is zeroed. The destructor puts it back on each return path of the getters. If two of these
    // nest, the inner one keeps and restores 0.
    float Kept = GeneralPen::FocalShift;
    FocalShiftOff() { GeneralPen::FocalShift = 0.0f; }
    ~FocalShiftOff() { GeneralPen::FocalShift = Kept; }
};

// Gives the first position of Shape, or -1 if it is not in the list.
int IndexIn(DynArray<BasicPenShape *> &List, BasicPenShape *Shape) {
    for (int k = 0; k < List.Count(); k++) {
        if (List[k] == Shape) {
            return k;
        }
    }
    return -1;
}

} // namespace

// ---- reflection

BaseClass *BasicPenShape::new_element() {
    BasicPenShape *e = new BasicPenShape;
    e->GetObjectGlobalID();
    return e;
}

// The storage is looked up once, on the first call, and shared from then on by all shapes,
// whatever their class.
OneClassStorage *BasicPenShape::GetClassStorage() {
    static OneClassStorage *Storage = GetCGARB().GetClass("BasicPenShape");
    return Storage;
}

void BasicPenShape::RegisterMembers() {
    // The member list is shared, so once it has been registered there is nothing to add for a
    // further shape.
    if (Registered(this)) {
        return;
    }
    // PenRotation is a static of GeneralPen and not a field of the shape, hence the same step as
    // in ClassWideFlag().
    BaseClass::StaticMode = true;
    Slider(this, GeneralPen::PenRotation, "GeneralPen::PenRotation", RotationRange);
    Slider(this, ZeroPressureRadius, "ZeroPressureRadius", UnitRange);
    Slider(this, DepthModulator, "DepthModulator", UnitRange);
    Separator(this);
    Member<_bool>(this, RotationAmplitudeDependsOnPressure, "RotationAmplitudeDependsOnPressure");
    Slider(this, RotationAmplitude, "RotationAmplitude", AngleRange);
    Separator(this);
    Member<_bool>(this, RadiusVariationDependsOnPressure, "RadiusVariationDependsOnPressure");
    Slider(this, RadiusVariation, "RadiusVariation", PercentRange);
    Separator(this);
    Member<_bool>(this, DepthVariationDependsOnPressure, "DepthVariationDependsOnPressure");
    Slider(this, DepthVariation, "DepthVariation", PercentRange);
    Separator(this);
    Member<_bool>(this, OpacityVariationDependsOnPressure, "OpacityVariationDependsOnPressure");
    Slider(this, OpacityVariation, "OpacityVariation", PercentRange);
    Separator(this);
    Member<_bool>(this, JitterDependsOnPressure, "JitterDependsOnPressure");
    Slider(this, Jitter, "Jitter", UnitRange);
    Slider(this, HueJitter, "HueJitter", AngleRange);
    Slider(this, BrightJitter, "BrightJitter", PercentRange);
    Slider(this, SaturationJitter, "SaturationJitter", PercentRange);
    Member<_bool>(this, KeepColorAlongStroke, "KeepColorAlongStroke");
    Member<_bool>(this, RandomFlipX, "RandomFlipX");
    Member<_bool>(this, RandomFlipY, "RandomFlipY");
    Member<_bool>(this, DrawBySpots, "DrawBySpots");
    Member<_bool>(this, RotateAlongMotion, "RotateAlongMotion");
    Member<_bool>(this, SkipEraser, "SkipEraser");
    Member<_bool>(this, SharpShape, "SharpShape");
    ClassWideFlag(this, SharpShapeForAll, "SharpShapeForAll");
    ClassWideFlag(this, FadeOnEdge, "FadeOnEdge");
    Member<_bool>(this, UseSpacing, "UseSpacing");
    Slider(this, Spacing, "Spacing", SpacingRange);
}

void BasicPenShape::Init() {
    // With both ids at -1 the next request for a preview looks for a texture or renders one again.
    PreviewTexture = -1;
    PreviewTextureBW = -1;
    ZeroPressureRadius = 0.15f;
    RotationAmplitude = 0.0f;
    DepthModulator = 1.0f;
    RadiusVariation = DepthVariation = OpacityVariation = 0.0f;
    HueJitter = BrightJitter = SaturationJitter = Jitter = 0.0f;
    JitterDependsOnPressure = OpacityVariationDependsOnPressure = DepthVariationDependsOnPressure = false;
    RadiusVariationDependsOnPressure = RotationAmplitudeDependsOnPressure = false;
    RandomFlipX = RandomFlipY = DrawBySpots = RotateAlongMotion = false;
    SkipEraser = SharpShape = KeepColorAlongStroke = UseSpacing = false;
    Spacing = 1.0f;
    // This flag is shared by the class, so constructing or resetting one shape clears it for all
    // of them. SharpShapeForAll is left as it is.
    FadeOnEdge = false;
}

// ---- weights

float BasicPenShape::GetWeight(float, float, float) { return 1.0f; }

// White with the weight as opacity, so a shape that overrides only GetWeight() still gets a usable
// colour and flat preview.
comms::cVec4 BasicPenShape::GetWeight4D(float x, float y) { return comms::cVec4(1, 1, 1, GetWeight(x, y, 0)); }

void BasicPenShape::GetWeight8D(float x, float y, comms::cVec4 &Colour, comms::cVec4 &Channels, float) {
    const float w = GetWeight(x, y, 0);
    Colour = comms::cVec4(1, 1, 1, w);
    // The weight drives depth, specular stays at full strength and nothing is erased. The level t
    // has no meaning for an analytic shape and is ignored.
    Channels = comms::cVec4(w, 1, 0, 0);
}

float BasicPenShape::GetPreviewWeight(float x, float y) {
    // The test is written as a negated range so that a coordinate that is not a number also counts
    // as outside. The edges at -1 and 1 are inside.
    if (!(x >= -1.0f && x <= 1.0f && y >= -1.0f && y <= 1.0f)) {
        return 0.0f;
    }
    return GetWeight(x, y, 0);
}

comms::cVec4 BasicPenShape::GetPreviewWeight4D(float x, float y) {
    if (!(x >= -1.0f && x <= 1.0f && y >= -1.0f && y <= 1.0f)) {
        return comms::cVec4(1, 1, 1, 0);
    }
    return GetWeight4D(x, y);
}

float BasicPenShape::GetAspect() { return 1.0f; }
void BasicPenShape::DeleteTexture() {}
void BasicPenShape::Activate() {}
void BasicPenShape::DeActivate() {}
comms::cVec2 BasicPenShape::GetPictureSize() { return comms::cVec2(0, 0); }

// The power bends the profile while the centre and the rim stay put, as 0 and 1 map to themselves.
// With FocalShift 1, r = 0.5 becomes 0.25, and a ConePen weighs 0.75 there instead of 0.5. At
// shift 0 the costly pow is skipped.
float RadialPenShape::GetWeight(float x, float y, float) {
    float r = std::sqrt(x * x + y * y);
    if (GeneralPen::FocalShift != 0.0f) {
        r = float(std::pow(double(r), double(GeneralPen::FocalShift) + 1.0));
    }
    return GetWeight(r);
}

// Constant everywhere, also for r above 1, so the corners of the footprint square are filled as
// well.
float RadialPenShape::GetWeight(float) { return 1.0f; }

// With t = 1 - r the shared fall t²(2 - t)² equals (1 - r²)². At r = 0.5 that is 0.25 * 2.25 =
// 0.5625.
float SimplePen::GetWeight(float r) { return RadialProfile(RadialProfileKind::Simple, r); }
float ConePen::GetWeight(float r) { return RadialProfile(RadialProfileKind::Cone, r); }
float SharpPen::GetWeight(float r) { return RadialProfile(RadialProfileKind::Sharp, r); }
float SpherePen::GetWeight(float r) { return RadialProfile(RadialProfileKind::Sphere, r); }
float VolcanoPen::GetWeight(float r) { return RadialProfile(RadialProfileKind::Volcano, r); }
float PlanePen::GetWeight(float r) { return RadialProfile(RadialProfileKind::Plane, r); }

// Compares exact dynamic types, because a subclass may override GetWeight() and must not be taken
// for its base. Null is sorted out first, since typeid of a dereferenced null pointer throws.
// Callers have to test for None: RadialProfile() would answer 1 for it. A new radial class needs a
// line here and a kind of its own, or it is reported as None.
RadialProfileKind RadialProfileOf(const BasicPenShape *Shape) {
    if (Shape == nullptr) {
        return RadialProfileKind::None;
    }
    const std::type_info &t = typeid(*Shape);
    if (t == typeid(RadialPenShape)) {
        return RadialProfileKind::Flat;
    }
    if (t == typeid(SimplePen)) {
        return RadialProfileKind::Simple;
    }
    if (t == typeid(ConePen)) {
        return RadialProfileKind::Cone;
    }
    if (t == typeid(SharpPen)) {
        return RadialProfileKind::Sharp;
    }
    if (t == typeid(SpherePen)) {
        return RadialProfileKind::Sphere;
    }
    if (t == typeid(VolcanoPen)) {
        return RadialProfileKind::Volcano;
    }
    if (t == typeid(PlanePen)) {
        return RadialProfileKind::Plane;
    }
    return RadialProfileKind::None;
}

// ---- previews

comms::cVec3 BasicPenShape::GetNxy(float x, float y) {
    // Central differences, with samples 0.01 to either side. The fixed z of 0.01 is half the
    // distance between the samples, which makes slopes look twice as steep. For a ConePen at (0.5,
    // 0) the weights are 0.49 and 0.51, so the vector is (-0.02, 0, 0.01) before it is normalised.
    const float xp = float(double(x) + 0.01), xm = float(double(x) - 0.01);
    const float yp = float(double(y) + 0.01), ym = float(double(y) - 0.01);
    comms::cVec3 n(GetPreviewWeight(xp, y) - GetPreviewWeight(xm, y), GetPreviewWeight(x, yp) - GetPreviewWeight(x, ym),
                   0.01f);
    n.NormalizeSafe(comms::cVec3(0, 0, 1));
    return n;
}

// Undoes the Activate() of a preview, except for the shape or strip in current use, which has to
// stay active.
static void FinishPreview(BasicPenShape *Shape) {
    if (Shape != GeneralPen::CurrentShapePtr && Shape != GeneralPen::CurrentStripPtr) {
        Shape->DeActivate();
    }
}

void BasicPenShape::CreatePreview(comms::cImage &Image) {
    if (Image.Pixels == nullptr || Image.Width < 1 || Image.Height < 1) {
        return;
    }
    Activate();
    const int w = Image.Width, h = Image.Height;
    const float a = GetAspect();
    // Dividing by 2.2 instead of 2 leaves a margin around the footprint. For 64 pixels s is about
    // 29.1, so the coordinates run from -1.1 to about 1.07.
    const float s = float(std::min(w, h)) / 2.2f;
    const int cx = w >> 1, cy = h >> 1;
    const comms::cVec3 L = comms::cVec3::Normalize(comms::cVec3(-1, 1, 0.3f));
    const comms::cVec3 V(0, 0, 1);
    auto *Pixels = reinterpret_cast<uint32_t *>(Image.Pixels);
    for (int i = 0; i < h; i++) {
        for (int k = 0; k < w; k++) {
            const float ry = float(i - cy) / s, rx = float(k - cx) / s;
            // The longer side of the footprint fills the picture and the other one shrinks. With
            // an aspect of 2, x is doubled, so the footprint ends at rx = 0.5; with 0.5, y is
            // doubled instead.
            const float x = a > 1.0f ? rx * a : rx, y = a > 1.0f ? ry : ry / a;
            const comms::cVec3 N = GetNxy(x, y);
            const float VN = comms::cVec3::Dot(V, N);
            // Maps the cosine from -1..1 to 0..1, so faces turned away from the light keep some
            // shading. A flat spot has a cosine of about 0.2075 and comes out as 0.5, a middle
            // grey.
            float d = (comms::cVec3::Dot(L, N) * 0.5f + 0.5f) * 0.8281802120141343f;
            // The view direction mirrored at the surface. The closer it lies to the light, the
            // larger q is, and the power of 20 narrows this to a small highlight. Negative q must
            // not reach the even power, which would light the far side.
            const comms::cVec3 R(V.x - 2 * VN * N.x, V.y - 2 * VN * N.y, V.z - 2 * VN * N.z);
            const float q = -comms::cVec3::Dot(R, L);
            if (q > 0.0f) {
                d += std::pow(q, 20.0f);
            }
            // The highlight can push d above 1, so it is cut off before the conversion to a byte.
            const uint32_t g = packedcolor::FloatChannel(std::min(1.0f, d) * 255.0f);
            Pixels[int64_t(i) * w + k] = 0xFF000000u | (g << 16) | (g << 8) | g;
        }
    }
    FinishPreview(this);
}

void BasicPenShape::CreatePreviewBW(comms::cImage &Image) {
    Activate();
    if (Image.Pixels == nullptr || Image.Width < 1 || Image.Height < 1) {
        return;
    }
    const int w = Image.Width;
    // Both axes are centred and scaled by the width, so at most a square block of rows is drawn.
    // Rows below it in a taller image are not written.
    const int Rows = std::min(Image.Width, Image.Height);
    const float a = GetAspect();
    const float s = float(w / 2 > 0 ? w / 2 : 1);
    const int c = w >> 1;
    const comms::cVec3 L = comms::cVec3::Normalize(comms::cVec3(1, -1, 0.3f));
    const comms::cVec3 V(0, 0, 1);
    auto *Pixels = reinterpret_cast<uint32_t *>(Image.Pixels);
    auto *Pattern = dynamic_cast<PatternPen *>(this);
    MCLPattern Small;
    // Normals are read from a 64 x 64 copy interpolated from the pen image, while colours and
    // channels come from the full pattern.
    if (Pattern != nullptr && Small.CreateEmpty(64, 64)) {
        Small.CreateInterpolatedFrom(Pattern->Pattern);
    }
    for (int j = 0; j < Rows; j++) {
        for (int k = 0; k < w; k++) {
            const float b = float(j - c) / s, d = float(k - c) / s;
            const float x = a > 1.0f ? d * a : d, y = a > 1.0f ? b : b / a;
            uint32_t &Out = Pixels[int64_t(j) * w + k];
            // Only x is tested, and strictly, so x = -1 is outside: at 64 pixels and aspect 1 the
            // first column stays transparent. Rows with y beyond -1..1 are still sampled.
            if (!(x > -1.0f && x < 1.0f)) {
                Out = Pattern != nullptr ? 0u : 0x00808080u;
                continue;
            }
            if (Pattern == nullptr) {
                comms::cVec4 v = GetWeight4D(x, y);
                v = comms::cVec4(v.x * 255.0f, v.y * 255.0f, v.z * 255.0f, v.w * 255.0f);
                clamp4D(v);
                Out = V4D2DW(v);
                continue;
            }
            const float u = (x + 1.0f) / 2.0f, vv = (y + 1.0f) / 2.0f;
            const comms::cVec3 N = Small.GetNormal(u, vv);
            comms::cVec4 Colour(0, 0, 0, 0), Channels(0, 0, 0, 0);
            Pattern->Pattern.GetPoint(u, vv, Colour, Channels, 0.0f);
            float D = (comms::cVec3::Dot(L, N) * 0.5f + 0.5f) * 1.3803003533568905f;
            // The limits keep shaded parts visible and stop lit parts from exceeding twice their
            // own colour.
            D = std::min(2.0f, std::max(0.3f, D));
            const float VN = comms::cVec3::Dot(V, N);
            const comms::cVec3 R(V.x - 2 * VN * N.x, V.y - 2 * VN * N.y, V.z - 2 * VN * N.z);
            const float q = -comms::cVec3::Dot(R, L);
            const float ks = Channels.y;
            // The specular channel sets both the width and the strength of the highlight: at ks =
            // 1 it is q^20 * 512, at 0.5 the wider q^5 * 256, and at 0 it vanishes.
            const float Spec = q > 0.0f ? std::pow(q, 20.0f * ks * ks) * ks * 512.0f : 0.0f;
            comms::cVec4 px(std::min(255.0f, Colour.x * D * 255.0f + Spec), std::min(255.0f, Colour.y * D * 255.0f + Spec),
                            std::min(255.0f, Colour.z * D * 255.0f + Spec), 255.0f * Colour.w);
            Out = V4D2DW(px);
        }
    }
    FinishPreview(this);
}

// The focal shift is not touched here: the getters hold a FocalShiftOff while they call this. The
// cursor is changed for the duration of the rendering and put back to 0.
int BasicPenShape::RenderPreviewTexture(bool Flat) {
    comms::cImage Image;
    if (!CreateRgbaImage(Image, 64, 64)) {
        return -1;
    }
    comms::cInput::SetCursor(7);
    if (Flat) {
        CreatePreviewBW(Image);
    } else {
        CreatePreview(Image);
    }
    comms::cInput::SetCursor(0);
    return GetTextureByRgbaImage(Image);
}

int BasicPenShape::GetPreviewTextureBW() {
    if (PreviewTextureBW != -1) {
        return PreviewTextureBW;
    }
    // The place in RadialShapes picks the ready picture, so reordering that list changes which
    // file belongs to which shape: index 2 reads "textures/preview_pen2.tga". A shape outside the
    // list gets -1, which is not remembered as a result.
    const int k = IndexIn(GeneralPen::RadialShapes, this);
    if (k < 0) {
        return -1;
    }
    FocalShiftOff Off;
    char Name[64];
    snprintf(Name, sizeof Name, "textures/preview_pen%d.tga", k);
    PreviewTextureBW = CheckTex(Name) ? IRS->GetTextureID(Name, false) : RenderPreviewTexture(true);
    return PreviewTextureBW;
}

int BasicPenShape::GetPreviewTexture() {
    if (PreviewTexture != -1) {
        return PreviewTexture;
    }
    FocalShiftOff Off;
    char Name[64];
    // The name depends only on the class, so two ConePens look for the same "previewBPS__3". A
    // failed rendering leaves -1 in the field and is tried again at the next call.
    snprintf(Name, sizeof Name, "previewBPS__%d", ClassNumber());
    PreviewTexture = CheckTex(Name) ? IRS->GetTextureID(Name, false) : RenderPreviewTexture(false);
    return PreviewTexture;
}

// ---- pattern pens

namespace {
// The gamma transform works on pen-plane coordinates, so it comes before the move from -1..1 to
// the 0..1 of the image, where -1 gives 0 and the centre 0.5.
void PatternPoint(float x, float y, float &u, float &v) {
    TransformGammaPt(x, y);
    u = (x + 1.0f) / 2.0f;
    v = (y + 1.0f) / 2.0f;
}
} // namespace

float PatternPen::GetWeight(float x, float y, float z) {
    float u, v;
    PatternPoint(x, y, u, v);
    return Pattern.GetDepth(u, v, z);
}

// Samples at level 0 and hands back the colour with its opacity in w. The channels are read along
// with it and dropped.
comms::cVec4 PatternPen::GetWeight4D(float x, float y) {
    float u, v;
    PatternPoint(x, y, u, v);
    comms::cVec4 Colour(0, 0, 0, 0), Channels(0, 0, 0, 0);
    Pattern.GetPoint(u, v, Colour, Channels, 0.0f);
    return Colour;
}

void PatternPen::GetWeight8D(float x, float y, comms::cVec4 &Colour, comms::cVec4 &Channels, float t) {
    float u, v;
    PatternPoint(x, y, u, v);
    Pattern.GetPoint(u, v, Colour, Channels, t);
    if (SkipEraser) {
        Channels.z = 0.0f;
    }
}

void PatternPen::DeleteTexture() {
    const std::string Name(Pattern.FileName.cpchar());
    // Without a name there is no file to remove, and the settings path would shrink to a bare
    // ".xml".
    if (Name.empty()) {
        return;
    }
    comms::cIO::RemoveFile(Name.c_str());
    std::string Settings = Name;
    const size_t Dot = Settings.find_last_of('.');
    const size_t Sep = Settings.find_last_of("/\\");
    // A dot counts as the start of an extension only after the last separator. "pens/star.png"
    // becomes "pens/star.xml", while "pens.v2/star" keeps its folder name and becomes
    // "pens.v2/star.xml".
    if (Dot != std::string::npos && (Sep == std::string::npos || Dot > Sep)) {
        Settings.erase(Dot);
    }
    comms::cIO::RemoveFile((Settings + ".xml").c_str());
}

comms::cVec2 PatternPen::GetPictureSize() { return comms::cVec2(float(Pattern.Width), float(Pattern.Height)); }

int PatternPen::GetPreviewTexture() {
    if (PreviewTexture != -1) {
        return PreviewTexture;
    }
    FocalShiftOff Off;
    // Keyed by the image file, because all pattern pens share the class number 0 and would
    // otherwise share one preview.
    const std::string Name = std::string("preview__") + Pattern.FileName.cpchar();
    PreviewTexture = CheckTex(Name.c_str()) ? IRS->GetTextureID(Name.c_str(), false) : RenderPreviewTexture(false);
    return PreviewTexture;
}

std::string PatternPen::PreviewCacheName() {
    std::string Name(Pattern.FileName.cpchar());
    // Separators and dots become underscores, so the whole path turns into one flat file name:
    // "pens/star.png" gives "pr2_pens_star_png.dds".
    std::replace_if(Name.begin(), Name.end(), [](char ch) { return ch == '\\' || ch == '/' || ch == '.'; }, '_');
    return std::string(GetSafeFolder("Temp/Thumbs/")) + "pr2_" + Name + ".dds";
}

int PatternPen::GetPreviewTextureBW() {
    if (PreviewTextureBW != -1) {
        return PreviewTextureBW;
    }
    FocalShiftOff Off;
    const std::string Cache = PreviewCacheName();
    if (!PreviewCacheMissing) {
        // The cache name may be relative to the write folder, which the time comparison does not
        // follow: compare the file a read opens.
        const comms::cStr CacheOnDisk = comms::cIO::ResolveReadPath(Cache.c_str());
        const std::string Source(Pattern.FileName.cpchar());
        // A true comparison is taken to mean that the cache is out of date. If it fails for the
        // plain name, the pen image is tried once more at its redirected location.
        bool Fresh = !comms::cIO::CompareFileChangeTimes(CacheOnDisk.ToCharPtr(), Source.c_str());
        if (!Fresh) {
            comms::cStr Redirected(Source.c_str());
            Fresh = comms::cIO::ReplaceReadPath(&Redirected) &&
                    !comms::cIO::CompareFileChangeTimes(CacheOnDisk.ToCharPtr(), Redirected.ToCharPtr());
        }
        if (Fresh && IRS != nullptr) {
            const int id = IRS->GetTextureID(Cache.c_str(), true);
            if (id != -1) {
                PreviewTextureBW = id;
                return id;
            }
        }
        // Reached also when the cache is fresh but no texture came out of it, so that case goes on
        // to rendering too.
        PreviewCacheMissing = true;
    }
    // Rendering many pens at once would stall the frame; the rest follow in later frames.
    if (ntot > 2) {
        return -1;
    }
    // Counted before the image is created, so a failed attempt uses up a turn as well. Pens that
    // find ntot at 0, 1 or 2 go on; at 3 they return -1 and ask again later.
    ntot++;
    comms::cImage Image;
    if (!CreateRgbaImage(Image, 64, 64)) {
        return -1;
    }
    comms::cInput::SetCursor(7);
    CreatePreviewBW(Image);
    comms::cInput::SetCursor(0);
    ARGB2RGBA(Image);
    Image.Flip();
    PreviewTextureBW = GetTextureByRgbaImageClamped(Image);
    // The second flip undoes the one made for the texture, so the file is saved in the original
    // row order. The channel order stays converted.
    Image.Flip();
    SaveRgbaImage(Image, Cache.c_str());
    return PreviewTextureBW;
}

// An image without width counts as square, which avoids a division by zero. A strip of 256 x 64
// gives 0.25.
float StripPen::GetAspect() { return Pattern.Width == 0 ? 1.0f : float(Pattern.Height) / float(Pattern.Width); }

float StripPen::GetPreviewWeight(float x, float y) {
    // Unlike the base class, x is clamped and y is not checked, so points past the ends take the
    // weight of the end, which the fade makes 0. At x = 0.6 the factor is 0.8, at the centre 1.
    x = std::max(-1.0f, std::min(1.0f, x));
    return std::sqrt(std::max(0.0f, 1.0f - x * x)) * GetWeight(x, y, 0);
}
