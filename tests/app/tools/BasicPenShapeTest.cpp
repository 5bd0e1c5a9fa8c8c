// Pen shapes: the radial profiles, the defaults of the virtual operations, the erase switch of
// pattern pens, the flat preview and the stored members.
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/xmlQuote.h"
#include "app/render/RgbaImage.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/PropertyPanels.h"
#include "comms/image/cImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

namespace {

// Puts one class-wide GeneralPen::FocalShift value in place for the life of the object and
// restores the old one in the destructor, so a test that changes it can't shift the distances seen
// by later tests.
struct FocalShiftScope {
    // Read in the member initializer, which runs before the constructor body, so it holds the
    // value from before the overwrite.
    float Kept = GeneralPen::FocalShift;
    explicit FocalShiftScope(float v) { GeneralPen::FocalShift = v; }
    ~FocalShiftScope() { GeneralPen::FocalShift = Kept; }
};

// Each profile is checked at hand-computed radii, then at the rim, past it and at NaN, where the
// shape must give exactly 0 and not merely something close.
TEST(BasicPenShape, RadialProfiles) {
    SimplePen Simple;
    ConePen Cone;
    SharpPen Sharp;
    SpherePen Sphere;
    VolcanoPen Volcano;
    PlanePen Plane;
    // A comparison such as r >= 1 is false for NaN, so a profile that rejected the outside only
    // that way would carry NaN on into its formula. The loop below wants 0 instead.
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        RadialPenShape *Shape;
        float r, Weight;
        const char *Why;
    };
    // Two of the rows worked out: SimplePen at 0.5 gives 1 - 0.25 = 0.75, squared 0.5625;
    // SpherePen at 0.6 gives sqrt(1 - 0.36) = 0.8. Several of these results are not exact in
    // binary, hence the tolerance in the check.
    const Row Rows[] = {
        {&Volcano, 0.0f, 0.0f, "a ring: nothing at the centre"},
        {&Volcano, 0.5f, 1.0f, "the ring's crest"},
        {&Plane, 0.5f, 1.0f, "flat inside"},
        {&Plane, 0.75f, 1.0f, "flat up to 0.75"},
        {&Plane, 1.0f, 0.0f, "falls to 0 at the edge"},
        {&Simple, 0.5f, 0.5625f, "(1 - r²)²"},
        {&Cone, 0.25f, 0.75f, "1 - r"},
        {&Sharp, 0.5f, 0.25f, "(1 - r)²"},
        {&Sphere, 0.6f, 0.8f, "sqrt(1 - r²)"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        EXPECT_NEAR(r.Shape->GetWeight(r.r), r.Weight, 1e-6f);
    }
    // A braced list in a range-for needs one common element type, and these are pointers to
    // different classes, so each one is cast to the base pointer.
    for (RadialPenShape *s : {static_cast<RadialPenShape *>(&Simple), static_cast<RadialPenShape *>(&Cone),
                              static_cast<RadialPenShape *>(&Sharp), static_cast<RadialPenShape *>(&Sphere),
                              static_cast<RadialPenShape *>(&Volcano), static_cast<RadialPenShape *>(&Plane)}) {
        // Radius 1 itself already counts as outside, so a profile has to reach 0 at the rim and
        // not just beyond it.
        for (float r : {1.0f, 1.5f, 100.0f, NaN}) {
            // typeid on the dereferenced pointer names the derived class, which tells in a failure
            // message which of the six shapes went wrong.
            EXPECT_EQ(s->GetWeight(r), 0.0f) << typeid(*s).name() << " at " << r;
        }
    }
    // The base does not cut off at radius 1: it still gives 1 at radius 2. The zero outside comes
    // from the derived profiles, so a new shape has to supply its own.
    RadialPenShape Base;
    EXPECT_EQ(Base.GetWeight(2.0f), 1.0f) << "the base profile is flat everywhere";
}

// With a shift of 1 a distance of 0.5 acts like 0.25, which agrees with 0.5 squared, and the cone
// then gives 1 - 0.25 = 0.75. The second check moves along negative y, so neither the axis nor the
// sign may matter.
TEST(BasicPenShape, FocalShiftRaisesTheDistance) {
    FocalShiftScope Shift(1.0f);
    ConePen Cone;
    EXPECT_NEAR(Cone.GetWeight(0.5f, 0.0f, 0.0f), Cone.GetWeight(0.25f), 1e-6f);
    EXPECT_NEAR(Cone.GetWeight(0.0f, -0.5f, 0.0f), 0.75f, 1e-6f);
}

// Covers the plain shape first, whose preview is cut off outside the footprint, then a strip,
// whose preview clamps x instead of cutting it off.
TEST(BasicPenShape, PreviewWeightsOutsideTheFootprint) {
    BasicPenShape Plain;
    EXPECT_EQ(Plain.GetPreviewWeight(1.5f, 0.0f), 0.0f);
    EXPECT_EQ(Plain.GetPreviewWeight(0.5f, 0.0f), 1.0f);
    // Outside the footprint the colour stays white and only w drops to 0, so a caller has to take
    // the coverage from w and not from the colour.
    const comms::cVec4 v = Plain.GetPreviewWeight4D(1.5f, 0.0f);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 1.0f);
    EXPECT_EQ(v.z, 1.0f);
    EXPECT_EQ(v.w, 0.0f);
    comms::cVec4 c, h;
    // The default answer is neutral: full weight in c.w, factors of 1 in h.x and h.y, and 0 in
    // h.z, the component that carries the erase factor.
    Plain.GetWeight8D(0.0f, 0.0f, c, h, 0.0f);
    EXPECT_EQ(c.w, 1.0f);
    EXPECT_EQ(h.x, 1.0f);
    EXPECT_EQ(h.y, 1.0f);
    EXPECT_EQ(h.z, 0.0f);

    StripPen Strip;
    // The loop below writes straight into Texels, so the 16 x 16 = 256 entries must exist first;
    // the ASSERT ends the test if they could not be made.
    ASSERT_TRUE(Strip.Pattern.CreateEmpty(16, 16));
    for (int i = 0; i < 256; i++) {
        Strip.Pattern.Texels[i] = {0xFFFFFFFFu, 1.0f, 1.0f, 0.0f};
    }
    // The pattern is opaque white in every texel, so a 0 here can only come from the strip's own
    // fade along x.
    EXPECT_EQ(Strip.GetPreviewWeight(1.0f, 0.0f), 0.0f) << "a strip fades to nothing at its ends";
    EXPECT_EQ(Strip.GetPreviewWeight(2.0f, 0.0f), Strip.GetPreviewWeight(1.0f, 0.0f)) << "x is clamped";
    EXPECT_NEAR(Strip.GetPreviewWeight(0.0f, 0.0f), 1.0f, 1e-6f);
}

// A pattern pen passes its texel's three factors on in h.x, h.y and h.z. SkipEraser may zero the
// last one only; the other two must come through unchanged.
TEST(BasicPenShape, SkipEraserDropsTheEraseFactor) {
    PatternPen Pen;
    ASSERT_TRUE(Pen.Pattern.CreateEmpty(8, 8));
    for (int i = 0; i < 64; i++) {
        // Each texel is the same, so the sample point (0.1, -0.3) and any blending between
        // neighbours have no effect on the result. The three floats differ from one another, which
        // would expose swapped components.
        Pen.Pattern.Texels[i] = {0xFF102030u, 0.5f, 0.25f, 1.0f};
    }
    // Both settings run on one pen without rebuilding the pattern, so the flag has to be read at
    // sampling time and not stored into the texels.
    for (bool Skip : {false, true}) {
        Pen.SkipEraser = Skip;
        comms::cVec4 c, h;
        Pen.GetWeight8D(0.1f, -0.3f, c, h, 0.0f);
        EXPECT_EQ(h.z, Skip ? 0.0f : 1.0f) << Skip;
        EXPECT_FLOAT_EQ(h.x, 0.5f);
        EXPECT_FLOAT_EQ(h.y, 0.25f);
    }
    // Code that holds only a BasicPenShape pointer can still find out that the shape is a pattern
    // pen and reach its pattern.
    EXPECT_NE(dynamic_cast<PatternPen *>(static_cast<BasicPenShape *>(&Pen)), nullptr);
}

// For a shape without a pattern the preview holds the weight in alpha over plain white. The test
// recomputes the weight for a sparse grid of pixels and compares.
TEST(BasicPenShape, FlatPreviewOfAnAnalyticShapeIsWhiteWithTheWeightAsAlpha) {
    SimplePen Pen;
    comms::cImage Image;
    ASSERT_TRUE(CreateRgbaImage(Image, 64, 64));
    Pen.CreatePreviewBW(Image);
    // The image is read as 32-bit pixels with alpha in the top byte, which is why the checks mask
    // with 0xFFFFFF and shift by 24.
    const auto *Pixels = reinterpret_cast<const uint32_t *>(Image.Pixels);
    for (int j = 0; j < 64; j += 7) {
        // Starts at column 1 because column 0 maps to x = -1, and pixel 0 there holds the grey
        // fill that the last check expects. Pixels outside the circle but inside the square are
        // still white, with alpha 0.
        for (int k = 1; k < 64; k += 5) {
            // Pixel 32 is the centre, so 0 to 63 maps to -1 to 31/32. Column 36, for example, is x
            // = 4/32 = 0.125.
            const float x = float(k - 32) / 32.0f, y = float(j - 32) / 32.0f;
            const uint32_t p = Pixels[j * 64 + k];
            EXPECT_EQ(p & 0xFFFFFFu, 0xFFFFFFu) << j << " " << k;
            // Rounding to the nearest byte is off by at most 0.5, and the extra 0.01 allows for
            // float error. A truncated value could be off by almost 1 and would fail.
            EXPECT_NEAR(float(p >> 24), Pen.GetWeight(x, y, 0.0f) * 255.0f, 0.51f) << j << " " << k;
        }
    }
    EXPECT_EQ(Pixels[0], 0x00808080u) << "outside the footprint: grey, transparent";
}

// Pins the names, order, slider limits and sharing of the registered members. Order matters
// because members are saved in it, and because the tables below address members by index.
TEST(BasicPenShape, MembersInRegistrationOrder) {
    BasicPenShape s;
    s.RegisterMembers();
    OneClassStorage *c = s.GetClassStorage();
    // The entries named "2" are separators: they take up an index but are never saved. Adding or
    // moving a member shifts the indices used in the slider rows and in the static check.
    const char *Names[] = {"GeneralPen::PenRotation",
                           "ZeroPressureRadius",
                           "DepthModulator",
                           "2",
                           "RotationAmplitudeDependsOnPressure",
                           "RotationAmplitude",
                           "2",
                           "RadiusVariationDependsOnPressure",
                           "RadiusVariation",
                           "2",
                           "DepthVariationDependsOnPressure",
                           "DepthVariation",
                           "2",
                           "OpacityVariationDependsOnPressure",
                           "OpacityVariation",
                           "2",
                           "JitterDependsOnPressure",
                           "Jitter",
                           "HueJitter",
                           "BrightJitter",
                           "SaturationJitter",
                           "KeepColorAlongStroke",
                           "RandomFlipX",
                           "RandomFlipY",
                           "DrawBySpots",
                           "RotateAlongMotion",
                           "SkipEraser",
                           "SharpShape",
                           "SharpShapeForAll",
                           "FadeOnEdge",
                           "UseSpacing",
                           "Spacing"};
    // Has to be an ASSERT, since the loop indexes both lists up to 31.
    ASSERT_EQ(c->Members.Count(), 32);
    for (int k = 0; k < 32; k++) {
        EXPECT_STREQ(c->Members[k]->Name, Names[k]);
        EXPECT_EQ(c->Members[k]->NotSaved, std::string(Names[k]) == "2") << Names[k];
    }
    struct Slider {
        int Index;
        float Min, Max, Scale;
        bool Inverted;
    };
    // Index 0 is PenRotation, held in radians and shown in degrees: 3.1415927 times 57.295776 is
    // 180. Index 31 is Spacing, the one row here with the reciprocal switch set.
    for (const Slider &r : {Slider{0, -3.1415927f, 3.1415927f, 57.295776f, false}, Slider{1, 0, 2, 1, false},
                            Slider{5, 0, 360, 1, false}, Slider{8, 0, 100, 1, false}, Slider{17, 0, 2, 1, false},
                            Slider{31, 0.25f, 10, 100, true}}) {
        // The cast is unchecked, so the indices must name members registered with a slider. The
        // null check catches a member without parameters, not one with parameters of another kind.
        const auto *p = static_cast<const CtrlFSliderParams *>(c->Members[r.Index]->Extra);
        ASSERT_NE(p, nullptr) << Names[r.Index];
        EXPECT_EQ(p->Min, r.Min) << Names[r.Index];
        EXPECT_EQ(p->Max, r.Max) << Names[r.Index];
        EXPECT_EQ(p->VisibleScale, r.Scale) << Names[r.Index];
        EXPECT_EQ(p->Reciprocal != 0, r.Inverted) << Names[r.Index];
    }
    // PenRotation, SharpShapeForAll and FadeOnEdge are shared by all shapes, so loading one shape
    // changes them for the others too.
    EXPECT_TRUE(c->Members[0]->Static && c->Members[28]->Static && c->Members[29]->Static);
    VolcanoPen v;
    PatternPen p;
    // Derived shapes report the base's class name, so settings are not tied to the kind of shape
    // that saved them; the next test loads a plain shape's settings into a PlanePen.
    EXPECT_STREQ(v.GetClassName(), "BasicPenShape");
    EXPECT_STREQ(p.GetClassName(), "BasicPenShape");
}

// Saves a shape with a few changed settings, compares the XML text in full and loads it into a
// shape of another class.
TEST(BasicPenShape, StoredSettingsLoadBack) {
    BasicPenShape a;
    a.RegisterMembers();
    a.ZeroPressureRadius = 0.5f;
    a.RotationAmplitude = 90.0f;
    a.Jitter = 1.25f;
    a.SkipEraser = true;
    a.UseSpacing = true;
    a.Spacing = 4.0f;
    xmlQuote Root;
    ASSERT_TRUE(a.Save(Root, &a));
    DString Text;
    Root.GetXMLSource(&Text, 0);
    // Every stored member in registration order, separators left out, numbers in "%f".
    const char *const Golden = R"(<BasicPenShape>
 <Member name="GeneralPen::PenRotation">0.000000</Member>
 <ZeroPressureRadius>0.500000</ZeroPressureRadius>
 <DepthModulator>1.000000</DepthModulator>
 <RotationAmplitudeDependsOnPressure>false</RotationAmplitudeDependsOnPressure>
 <RotationAmplitude>90.000000</RotationAmplitude>
 <RadiusVariationDependsOnPressure>false</RadiusVariationDependsOnPressure>
 <RadiusVariation>0.000000</RadiusVariation>
 <DepthVariationDependsOnPressure>false</DepthVariationDependsOnPressure>
 <DepthVariation>0.000000</DepthVariation>
 <OpacityVariationDependsOnPressure>false</OpacityVariationDependsOnPressure>
 <OpacityVariation>0.000000</OpacityVariation>
 <JitterDependsOnPressure>false</JitterDependsOnPressure>
 <Jitter>1.250000</Jitter>
 <HueJitter>0.000000</HueJitter>
 <BrightJitter>0.000000</BrightJitter>
 <SaturationJitter>0.000000</SaturationJitter>
 <KeepColorAlongStroke>false</KeepColorAlongStroke>
 <RandomFlipX>false</RandomFlipX>
 <RandomFlipY>false</RandomFlipY>
 <DrawBySpots>false</DrawBySpots>
 <RotateAlongMotion>false</RotateAlongMotion>
 <SkipEraser>true</SkipEraser>
 <SharpShape>false</SharpShape>
 <SharpShapeForAll>false</SharpShapeForAll>
 <FadeOnEdge>false</FadeOnEdge>
 <UseSpacing>true</UseSpacing>
 <Spacing>4.000000</Spacing>
</BasicPenShape>
)";
    // The 32 registered members less 5 separators leave 27 lines. The name containing "::" is
    // written as a Member element with a name attribute. The text also expects the shared members
    // at 0 and false, so it depends on other tests restoring them.
    EXPECT_EQ(std::string(Text.cpchar()), std::string(Golden));
    PlanePen b;
    ErrorPager Errors;
    ASSERT_TRUE(b.Load(Root, &b, &Errors));
    EXPECT_EQ(b.ZeroPressureRadius, 0.5f);
    EXPECT_EQ(b.RotationAmplitude, 90.0f);
    EXPECT_EQ(b.Jitter, 1.25f);
    EXPECT_TRUE(b.SkipEraser && b.UseSpacing);
    EXPECT_FALSE(b.RandomFlipX);
    EXPECT_EQ(b.Spacing, 4.0f);
    EXPECT_EQ(b.DepthModulator, 1.0f);
}

// Every stored member away from its default comes back, the class-wide ones too (a new shape
// clears FadeOnEdge, so the load must set it again).
TEST(BasicPenShape, EveryStoredMemberLoadsBack) {
    // Restores the three shared members from its destructor, which also runs when an ASSERT
    // returns early. Without that the text comparison in the test above could see changed values.
    struct ClassWide {
        float Rotation = GeneralPen::PenRotation;
        bool Sharp = BasicPenShape::SharpShapeForAll, Fade = BasicPenShape::FadeOnEdge;
        ~ClassWide() {
            GeneralPen::PenRotation = Rotation;
            BasicPenShape::SharpShapeForAll = Sharp;
            BasicPenShape::FadeOnEdge = Fade;
        }
    } Kept;
    // Values inside the sliders' ranges that "%f" keeps exactly, none a default.
    const struct {
        // Pointers to members let one table drive both the writing into a and the checking of b,
        // so the two can't drift apart.
        float BasicPenShape::*Field;
        float Value;
    } Floats[] = {{&BasicPenShape::ZeroPressureRadius, 1.375f}, {&BasicPenShape::RotationAmplitude, 270.5f},
                  {&BasicPenShape::DepthModulator, 0.625f},     {&BasicPenShape::RadiusVariation, 12.25f},
                  {&BasicPenShape::DepthVariation, 33.5f},      {&BasicPenShape::OpacityVariation, 99.75f},
                  {&BasicPenShape::HueJitter, 180.125f},        {&BasicPenShape::BrightJitter, 7.5f},
                  {&BasicPenShape::SaturationJitter, 64.0f},    {&BasicPenShape::Jitter, 1.875f},
                  {&BasicPenShape::Spacing, 0.25f}};
    // Static members can't be listed here, so the three shared ones are set by name below. 11
    // floats, 13 flags and 3 shared members make the 27 stored ones; a new stored member has to be
    // added by hand.
    bool BasicPenShape::*const Flags[] = {&BasicPenShape::JitterDependsOnPressure,
                                          &BasicPenShape::OpacityVariationDependsOnPressure,
                                          &BasicPenShape::DepthVariationDependsOnPressure,
                                          &BasicPenShape::RadiusVariationDependsOnPressure,
                                          &BasicPenShape::RotationAmplitudeDependsOnPressure,
                                          &BasicPenShape::RandomFlipX,
                                          &BasicPenShape::RandomFlipY,
                                          &BasicPenShape::DrawBySpots,
                                          &BasicPenShape::RotateAlongMotion,
                                          &BasicPenShape::SkipEraser,
                                          &BasicPenShape::SharpShape,
                                          &BasicPenShape::KeepColorAlongStroke,
                                          &BasicPenShape::UseSpacing};
    BasicPenShape a;
    a.RegisterMembers();
    for (const auto &f : Floats) {
        a.*f.Field = f.Value;
    }
    for (auto f : Flags) {
        a.*f = true;
    }
    GeneralPen::PenRotation = -1.5f;
    BasicPenShape::SharpShapeForAll = true;
    // Must follow the construction of a, which clears this flag.
    BasicPenShape::FadeOnEdge = true;
    xmlQuote Root;
    ASSERT_TRUE(a.Save(Root, &a));

    // The shared members still hold what was just saved. Unless they are moved away first, the
    // final checks would pass even if the load ignored them.
    GeneralPen::PenRotation = 0.0f;
    BasicPenShape::SharpShapeForAll = false;
    VolcanoPen b;
    // A precondition rather than a result: were the flag still true here, the last check would
    // prove nothing about the load.
    ASSERT_FALSE(BasicPenShape::FadeOnEdge);
    ErrorPager Errors;
    ASSERT_TRUE(b.Load(Root, &b, &Errors));
    for (const auto &f : Floats) {
        EXPECT_EQ(b.*f.Field, f.Value) << "the member set to " << f.Value;
    }
    for (size_t k = 0; k < std::size(Flags); k++) {
        EXPECT_TRUE(b.*Flags[k]) << "flag " << k;
    }
    EXPECT_EQ(GeneralPen::PenRotation, -1.5f);
    EXPECT_TRUE(BasicPenShape::SharpShapeForAll);
    EXPECT_TRUE(BasicPenShape::FadeOnEdge);
}

} // namespace
