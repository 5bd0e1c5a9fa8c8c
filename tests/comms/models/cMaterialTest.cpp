/*
 * Exercises the six material kinds, from the plain base to the interface material, and the
 * registry that finds them by name or id. Kind tests build objects through one numbered factory
 * and compare defaults, getters, registered members and display text with tables. Texture tests
 * put a recording stub behind the render facade and read back its calls as text, while decal tests
 * replace the timer's clock so that animation phases are exact. Registry tests nest materials in
 * groups and libraries, then check how the three positions pack into one integer and survive an
 * XML file. The render instance, clock and global registry are process-wide, so whatever a test
 * installs it also removes.
 */
#include "comms/models/cMaterial.h"

#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/models/cMaterials.h"
#include "comms/models/cModel.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cTimer.h"
#include "tests/comms/models/TextureStub.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace comms;

namespace {

// Test bodies finish, and their local materials are destroyed, before TearDown runs, so textures
// freed by destructors still reach the stub. TearDown then clears the instance while m_Stub is
// alive, leaving no pointer to a dead member.
class Textures : public ::testing::Test {
protected:
    void SetUp() override {
        // Codecs come first because the tests write PNG files and then have materials load them.
        RegisterImageCodecs();
        cRender::SetInstance(&m_Stub);
    }
    void TearDown() override { cRender::SetInstance(nullptr); }
    // Returns the calls since the previous Take and empties the record, so an expectation covers
    // one step only. Texture ids are not reset by this: after 20 and 21 the next texture is 22.
    std::vector<std::string> Take() {
        std::vector<std::string> l = m_Stub.Calls;
        m_Stub.Calls.clear();
        return l;
    }
    // A small PNG in the temporary folder; its absolute path.
    std::string Png(const std::string &Name, int Side) {
        // The pixels are left unset because the tests look only at the size, which the stub
        // records, as in "4x4".
        cImage Image(cFormat::Rgba8, Side, Side, 1, 1);
        const std::string Path = m_Dir.File(Name);
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
        // used in a function that returns a string.
        EXPECT_TRUE(SaveImage(Path.c_str(), Image));
        return Path;
    }
    TextureStub m_Stub;
    pelmtest::TempDir m_Dir;
};

using Lines = std::vector<std::string>;

// Compares each channel by absolute difference, alpha included. A NaN in a channel makes its
// comparison false, so it counts as different.
bool Same(const cColor &a, const cColor &b, float Tol = 1e-5f) {
    return std::fabs(a.r - b.r) <= Tol && std::fabs(a.g - b.g) <= Tol && std::fabs(a.b - b.b) <= Tol &&
           std::fabs(a.a - b.a) <= Tol;
}

// The numbers are the ones GetType returns, which KindsAndClassNames checks. Type 0 and any
// unlisted number give the base class, so a new kind needs a case here before the loops can cover
// it.
std::unique_ptr<cMaterial> Make(int Type) {
    switch (Type) {
    case 1: return std::make_unique<cMaterial_Bump>();
    case 2: return std::make_unique<cMaterial_Cartoon>();
    case 3: return std::make_unique<cMaterial_Glass>();
    case 4: return std::make_unique<cMaterial_Decal>();
    case 5: return std::make_unique<cMaterial_Interface>();
    default: return std::make_unique<cMaterial>();
    }
}

// The members as "name:class", simple members starred, in registration order.
std::vector<std::string> Members(cClass *c) {
    // Walks the registered elements by index. Missing storage, name or class becomes an empty part
    // instead of a null dereference, so a nameless separator reads ":_cSeparator" and a simple
    // image member reads "*DiffuseMap:cImageSwatchFile".
    std::vector<std::string> Out;
    for (int i = 0; i < c->GetAmountOfElements(); i++) {
        const cOneClassMemberStorage *m = c->GetElementCMS(i);
        const char *Name = c->GetElementID(i);
        // The && binds tighter than the ?:, so the star needs both a storage record and its Simple
        // flag.
        std::string Row = m != nullptr && m->Simple ? "*" : "";
        Row += Name != nullptr ? Name : "";
        const char *Class = c->GetElementClass(i) != nullptr ? c->GetElementClass(i)->GetClassName() : nullptr;
        Row += ":";
        Row += Class != nullptr ? Class : "";
        Out.push_back(Row);
    }
    return Out;
}

} // namespace

TEST(cMaterial, KindsAndClassNames) {
    const struct {
        int Type;
        const char *ClassName;
        int Files; // ListTextureFiles entries
    } Rows[] = {{0, "cMaterial", 0},       {1, "cMaterial_Bump", 2},  {2, "cMaterial_Cartoon", 3},
                {3, "cMaterial_Glass", 0}, {4, "cMaterial_Decal", 1}, {5, "cMaterial_Interface", 1}};
    for (const auto &r : Rows) {
        std::unique_ptr<cMaterial> m = Make(r.Type);
        EXPECT_EQ(m->GetType(), r.Type);
        EXPECT_STREQ(m->GetClassName(), r.ClassName);
        EXPECT_TRUE(m->CheckDirectCasting());
        cList<cStr> Files;
        // The entry added beforehand shows that ListTextureFiles appends to the list and does not
        // clear it: a cartoon ends with 1 + 3 = 4 entries.
        Files.Add(cStr("kept"));
        m->ListTextureFiles(&Files);
        EXPECT_EQ(Files.Count(), 1 + r.Files) << r.ClassName << ": empty paths count too";
        // The unique_ptr takes over the new object, and its class name shows that new_element
        // makes the same kind rather than a base material.
        std::unique_ptr<cClass> Copy(m->new_element());
        ASSERT_NE(Copy, nullptr);
        EXPECT_STREQ(Copy->GetClassName(), r.ClassName);
    }
}

TEST(cMaterial, Defaults) {
    cMaterial_Bump Bump;
    EXPECT_EQ(Bump.DiffuseMapID, -1);
    EXPECT_EQ(Bump.NormalMapID, -1);
    EXPECT_FALSE(Bump.Created);
    EXPECT_TRUE(Bump.ImportDiffuseMapKeepAlpha);
    EXPECT_FALSE(Bump.ImportNormalMapKeepAlpha);
    EXPECT_FALSE(Bump.ImportNormalMapInvertGreen);
    EXPECT_FLOAT_EQ(Bump.ImportHeightMapScaleZ, 1.0f);
    EXPECT_FALSE(Bump.ImportHeightMapSaveHeightAsAlpha);
    EXPECT_TRUE(Bump.DiffuseMap.File.IsEmpty());
    EXPECT_TRUE(Bump.MaterialName.IsEmpty());

    cMaterial_Cartoon Cartoon;
    // A new cartoon already names a warp texture, unlike the bump's empty diffuse path. A test
    // that wants this slot empty has to clear it.
    EXPECT_STREQ(Cartoon.DiffuseWarp.File.ToCharPtr(), "Textures/DiffuseWarp.dds");
    EXPECT_EQ(Cartoon.DiffuseWarpID, -1);
    EXPECT_TRUE(Cartoon.ImportDiffuseMapKeepAlpha);
    EXPECT_FLOAT_EQ(Cartoon.ImportHeightMapScaleZ, 1.0f);

    cMaterial_Glass Glass;
    EXPECT_FLOAT_EQ(Glass.GetRefractionDepth(), 0.1f);
    EXPECT_FLOAT_EQ(Glass.GetReflectionDepth(), -1.5f);
    EXPECT_FLOAT_EQ(Glass.GetAmbientCoeff(), 0.2f);
    EXPECT_FLOAT_EQ(Glass.GetDiffuseCoeff(), 3.0f);
    EXPECT_FLOAT_EQ(Glass.GetMixRatio(), 1.0f);
    EXPECT_TRUE(Same(Glass.GetColor(), cColor(0.4f, 0.4f, 1.0f, 1.0f)));
    // Slot 0 of a slider is the value its getter returns. Slots 1 and 2 hold separate numbers,
    // which here lie beyond the default value: -2 below -1.5 for reflection, 5 above 3 for
    // diffuse.
    EXPECT_FLOAT_EQ(Glass.ReflectionDepth[1], -2.0f);
    EXPECT_FLOAT_EQ(Glass.DiffuseCoeff[2], 5.0f);
    EXPECT_FLOAT_EQ(Glass.Color.Modulator[2], 2.0f);

    cMaterial_Decal Decal;
    EXPECT_FLOAT_EQ(Decal.PeriodSec, 1.0f);
    // A scroll period of zero means the texture stands still, which is why a fresh decal returns
    // the identity matrix in NeutralGetters.
    EXPECT_FLOAT_EQ(Decal.UPeriodSec, 0.0f);
    EXPECT_EQ(Decal.DecalMapID, -1);
    EXPECT_TRUE(Same(Decal.Color1.Color, cColor::White));

    cMaterial_Interface Interface;
    EXPECT_FALSE(Interface.Specular);
    EXPECT_EQ(Interface.InterfaceMapID, -1);
}

// Each kind answers the getters it does not own with the base's neutral value.
TEST(cMaterial, NeutralGetters) {
    for (int Type = 0; Type <= 5; Type++) {
        std::unique_ptr<cMaterial> m = Make(Type);
        SCOPED_TRACE(m->GetClassName());
        // Bump and cartoon are skipped because they compute this from their own
        // DiffuseMapModulator member.
        if (Type != 1 && Type != 2) {
            EXPECT_TRUE(Same(m->GetDiffuseMapModulator(), cColor::White));
        }
        // Glass and decal have colours of their own, so the base's black does not apply to them.
        if (Type != 3 && Type != 4) {
            EXPECT_TRUE(Same(m->GetColor(), cColor::Black));
        }
        EXPECT_EQ(m->GetTextureMatrix(), cMat4::Identity) << "a decal without scroll periods too";
        if (Type != 3) {
            EXPECT_EQ(m->GetRefractionDepth(), 0.0f);
            EXPECT_EQ(m->GetMixRatio(), 0.0f);
        }
        // The ids are -1 even for kinds that own the slot, because nothing has been created yet.
        // This also keeps the loop free of render calls.
        EXPECT_EQ(m->GetDiffuseMapID(), -1);
        EXPECT_EQ(m->GetNormalMapID(), -1);
        EXPECT_EQ(m->GetDiffuseWarpID(), -1);
        EXPECT_EQ(m->GetInterfaceMapID(), -1);
        EXPECT_EQ(m->GetDecalMapID(), -1);
        EXPECT_FALSE(m->UseSpecular());
    }
    cMaterial_Bump Bump;
    Bump.DiffuseMapModulator.Color = cColor(0.5f, 0.25f, 1.0f, 1.0f);
    Bump.DiffuseMapModulator.Modulator[0] = 2.0f;
    // Modulator[0] multiplies all four channels and the result is not clamped to 1: 0.5, 0.25, 1,
    // 1 times 2 gives 1, 0.5, 2, 2.
    EXPECT_TRUE(Same(Bump.GetDiffuseMapModulator(), cColor(1.0f, 0.5f, 2.0f, 2.0f))) << "alpha is modulated too";
    cMaterial_Interface Interface;
    Interface.Specular = true;
    EXPECT_TRUE(Interface.UseSpecular());
}

TEST(cMaterial, MemberRegistrationOrder) {
    // Order is part of the expectation because the XML file writes members in registration order,
    // so moving a registration changes saved files. The second row has no name since it is a
    // separator.
    const std::vector<std::string> Base = {"MaterialName:_cStr", ":_cSeparator"};
    const auto With = [&](std::vector<std::string> Own) {
        std::vector<std::string> All = Base;
        All.insert(All.end(), Own.begin(), Own.end());
        return All;
    };
    // Bump and cartoon end with this same block of members. Buttons are written here without their
    // class, which Qualified adds for each of the two.
    const std::vector<std::string> Import = {"&ImportHeightMap:_cButton",
                                             "ImportHeightMapScaleZ:_cFloat",
                                             "ImportHeightMapSaveHeightAsAlpha:_cBool",
                                             "&ImportNormalMap:_cButton",
                                             "ImportNormalMapKeepAlpha:_cBool",
                                             "ImportNormalMapInvertGreen:_cBool",
                                             "&ImportNormalMapPlusHeightMap:_cButton"};
    // Turns "&ReCreate:_cButton" into "&cMaterial_Bump::ReCreate:_cButton" and leaves rows without
    // the ampersand alone. Rows is taken by value, so the shared Import list stays unqualified and
    // can be used again for the cartoon.
    const auto Qualified = [](const char *Class, std::vector<std::string> Rows) {
        for (std::string &r : Rows) {
            if (r[0] == '&') {
                r = std::string("&") + Class + "::" + r.substr(1);
            }
        }
        return Rows;
    };
    std::vector<std::string> Bump = Qualified(
        "cMaterial_Bump", {"&ReCreate:_cButton", "DiffuseMapModulator:cColorEdit", "*DiffuseMap:cImageSwatchFile",
                           "&ImportDiffuseMap:_cButton", "ImportDiffuseMapKeepAlpha:_cBool",
                           "*NormalMap:cImageSwatchFile"});
    std::vector<std::string> BumpImport = Qualified("cMaterial_Bump", Import);
    Bump.insert(Bump.end(), BumpImport.begin(), BumpImport.end());
    std::vector<std::string> Cartoon = Qualified(
        "cMaterial_Cartoon", {"&ReCreate:_cButton", "DiffuseMapModulator:cColorEdit", "*DiffuseMap:cImageSwatchFile",
                              "&ImportDiffuseMap:_cButton", "ImportDiffuseMapKeepAlpha:_cBool",
                              "*DiffuseWarp:cImageSwatchFile", "*NormalMap:cImageSwatchFile"});
    std::vector<std::string> CartoonImport = Qualified("cMaterial_Cartoon", Import);
    Cartoon.insert(Cartoon.end(), CartoonImport.begin(), CartoonImport.end());

    const struct {
        int Type;
        std::vector<std::string> Expected;
    } Rows[] = {
        {0, Base},
        {1, With(Bump)},
        {2, With(Cartoon)},
        {3, With(Qualified("cMaterial_Glass",
                           {"&ReCreate:_cButton", "*Color:cColorEdit", "ReflectionDepth:_cSliderRangedF",
                            "RefractionDepth:_cSliderRangedF", "AmbientCoeff:_cSliderRangedF",
                            "DiffuseCoeff:_cSliderRangedF", "MixRatio:_cSliderRangedF"}))},
        {4, With(Qualified("cMaterial_Decal", {"&ReCreate:_cButton", "*DecalMap:cImageSwatchFile",
                                               "&ImportDecalMap:_cButton", "*Color0:cColorEdit", "*Color1:cColorEdit",
                                               "PeriodSec:_cFloat", "&SwapColors:_cButton", "UPeriodSec:_cFloat",
                                               "VPeriodSec:_cFloat"}))},
        {5, With(Qualified("cMaterial_Interface", {"&ReCreate:_cButton", "*InterfaceMap:cImageSwatchFile",
                                                   "&ImportInterfaceMap:_cButton", "Specular:_cBool"}))},
    };
    for (const auto &r : Rows) {
        std::unique_ptr<cMaterial> m = Make(r.Type);
        EXPECT_EQ(Members(m.get()), r.Expected) << m->GetClassName();
    }
}

// The buttons call their method on the object they are pressed for.
TEST(cMaterial, ButtonsCallTheirMethod) {
    cMaterial_Decal Decal;
    Decal.Color0.Color = cColor::Red;
    cClass *Type = nullptr;
    void *Data = nullptr;
    // The lookup fills Type with the button's class and Data with the target to call it on. The
    // name must carry the class prefix, in the form the registration test lists.
    ASSERT_TRUE(Decal.FindElementByName("&cMaterial_Decal::SwapColors", &Type, &Data, nullptr, &Decal));
    EXPECT_TRUE(Type->CheckIfFunction());
    EXPECT_FALSE(Type->CheckDirectCasting());
    Type->call(Data, nullptr);
    EXPECT_TRUE(Same(Decal.Color1.Color, cColor::Red));
    // A second swap would bring white, the default of Color1, back into Color1. It staying red
    // shows that the null call changed nothing.
    Type->call(nullptr, nullptr);
    EXPECT_TRUE(Same(Decal.Color1.Color, cColor::Red)) << "no object, nothing happens";
}

TEST(cMaterial, DisplayText) {
    // The text is the position in the group counted from one, then the name, then the kind in
    // brackets. Position counts every material in the group, so the decal after a glass is number
    // 2, and an unnamed glass gives "1. (Glass)" with no gap for the name.
    cMaterialsGroup Group;
    for (int i = 0; i < 3; i++) {
        Group.Materials.Add(new cMaterial_Bump);
    }
    Group.Materials[2]->MaterialName = "Stone";
    cMaterialsGroup Glasses;
    Glasses.Materials.Add(new cMaterial_Glass);
    cMaterialsGroup Decals;
    Decals.Materials.Add(new cMaterial_Glass);
    Decals.Materials.Add(new cMaterial_Decal);
    Decals.Materials[1]->MaterialName = "Wall";
    cMaterial_Bump Loose;
    Loose.MaterialName = "Stone";
    cMaterial Plain;

    const struct {
        cMaterial *Material;
        const char *Text;
    } Rows[] = {{Group.Materials[2], "3. Stone (Bump)"},
                {Glasses.Materials[0], "1. (Glass)"},
                {Decals.Materials[1], "2. Wall (Decal)"},
                {&Loose, "Stone (Bump)"}, // made in code: no parent list, no index
                {&Plain, "(None)"}};
    for (const auto &r : Rows) {
        EXPECT_STREQ(r.Material->ToString().ToCharPtr(), r.Text);
    }
}

// Colour and modulators must move together. Color0 gets distinct values and Color1 keeps its
// default modulators, so a field left behind by the swap shows up, and the second swap must
// restore the start.
TEST(cMaterial, SwapColorsTwice) {
    cMaterial_Decal Decal;
    Decal.Color0.Color = cColor(0.1f, 0.2f, 0.3f, 0.4f);
    const float M0[3] = {0.5f, 0.25f, 1.5f};
    std::copy(M0, M0 + 3, Decal.Color0.Modulator);
    Decal.Color1.Color = cColor(0.9f, 0.8f, 0.7f, 0.6f);

    Decal.SwapColors();
    EXPECT_TRUE(Same(Decal.Color1.Color, cColor(0.1f, 0.2f, 0.3f, 0.4f)));
    // Exact comparison works because the modulators are copied, not computed.
    EXPECT_EQ(Decal.Color1.Modulator[0], 0.5f);
    EXPECT_EQ(Decal.Color1.Modulator[1], 0.25f);
    EXPECT_EQ(Decal.Color1.Modulator[2], 1.5f);
    EXPECT_TRUE(Same(Decal.Color0.Color, cColor(0.9f, 0.8f, 0.7f, 0.6f)));
    EXPECT_EQ(Decal.Color0.Modulator[0], 1.0f);
    EXPECT_EQ(Decal.Color0.Modulator[2], 2.0f);

    Decal.SwapColors();
    EXPECT_TRUE(Same(Decal.Color0.Color, cColor(0.1f, 0.2f, 0.3f, 0.4f)));
    EXPECT_TRUE(Same(Decal.Color1.Color, cColor(0.9f, 0.8f, 0.7f, 0.6f)));
    EXPECT_TRUE(std::equal(M0, M0 + 3, Decal.Color0.Modulator));
    EXPECT_EQ(Decal.Color1.Modulator[0], 1.0f);
}

// ---- The decal's animations, on a clock the test moves ----

namespace {

// The fake time in seconds. It starts at 100 rather than zero, so a timer that reported the raw
// clock instead of time since its start would fail the StartTime check.
double g_Now = 100.0;
double Clock() { return g_Now; }

// Timer settings are static and outlive a test, so SetUp clears both pauses and the scale, and
// puts g_Now back to 100 after an earlier test moved it. TearDown removes the fake source again so
// that later tests do not run on a frozen clock.
class DecalClock : public ::testing::Test {
protected:
    void SetUp() override {
        cTimer::SetClockSourceForTests(Clock);
        cTimer::SetSystemPause(false);
        cTimer::SetUserPause(false);
        cTimer::SetTimeScale(1.0f);
        cTimer::Reset();
        g_Now = 100.0;
        cTimer::Acquire();
        cTimer::Acquire();
    }
    void TearDown() override {
        cTimer::SetClockSourceForTests(nullptr);
        cTimer::Reset();
    }
    // Moves the clock to Seconds after the start.
    static void At(double Seconds) {
        g_Now = 100.0 + Seconds;
        cTimer::Acquire();
    }
};

} // namespace

TEST_F(DecalClock, ColourEasesThereAndBack) {
    cMaterial_Decal Decal;
    Decal.Color0.Color = cColor(1.0f, 0.0f, 0.0f, 1.0f);
    Decal.Color0.Modulator[0] = 0.5f;
    Decal.Color1.Color = cColor(0.0f, 0.0f, 1.0f, 1.0f);
    Decal.PeriodSec = 2.0f;
    // Starting at 3 seconds separates time since StartTime from time since the timer began.
    // Measured from the timer's zero, 3 seconds would already be halfway through the second
    // 2-second period, and the first row would not see Color0.
    At(3.0);
    Decal.ReCreate(); // the animation starts here
    EXPECT_FLOAT_EQ(Decal.StartTime, 3.0f);
    // These are the end colours after modulation. Color0's factor of 0.5 halves its alpha as well
    // as its red; Color1 keeps the default factor of 1.
    const cColor c0(0.5f, 0.0f, 0.0f, 0.5f), c1(0.0f, 0.0f, 1.0f, 1.0f);
    // The blend weight is the sine of a quarter turn times the fraction of the period. At 2.5
    // seconds the second period is 0.5 / 2 = 0.25 done, so s = sin(pi / 8), about 0.383. Going
    // from c1 back to c0, red is about 0.191, blue 0.617 and alpha 0.809.
    const float s = std::sin(0.5f * cMath::Pi / 2.0f / 2.0f);
    const struct {
        double After;
        cColor Expected;
        float Tol;
        const char *Why;
    } Rows[] = {
        {0.0, c0, 1e-5f, "phase 0 of an even period: Color0 times its modulator"},
        {1.999, c1, 2e-3f, "just before the end of the period: nearly Color1"},
        {2.5, cColor(c1.r + (c0.r - c1.r) * s, 0.0f, c1.b + (c0.b - c1.b) * s, c1.a + (c0.a - c1.a) * s), 1e-4f,
         "the next period runs back"},
        {4.0, c0, 1e-4f, "two periods on: Color0 again"},
    };
    for (const auto &r : Rows) {
        At(3.0 + r.After);
        EXPECT_TRUE(Same(Decal.GetColor(), r.Expected, r.Tol)) << r.Why;
    }
}

TEST_F(DecalClock, ZeroPeriodHoldsColor0) {
    cMaterial_Decal Decal;
    Decal.Color0.Color = cColor::Red;
    Decal.Color1.Color = cColor::Blue;
    // Zero switches the easing off, so Color0 has to hold at each sampled time, whether at the
    // start or long after it.
    Decal.PeriodSec = 0.0f;
    Decal.ReCreate();
    for (double t : {0.0, 0.5, 7.25}) {
        At(t);
        EXPECT_TRUE(Same(Decal.GetColor(), cColor::Red)) << t;
    }
}

TEST_F(DecalClock, TextureScrolls) {
    cMaterial_Decal Decal;
    Decal.UPeriodSec = 4.0f;
    Decal.ReCreate();
    At(1.0);
    // One second of a 4-second period is an offset of 1 / 4, which floats hold exactly, so the
    // whole matrix can be compared with ==.
    EXPECT_EQ(Decal.GetTextureMatrix(), cMat4::Translation(0.25f, 0.0f)) << "V does not scroll without a period";
    // The new period takes effect without another ReCreate, and its offset still counts from the
    // original start.
    Decal.VPeriodSec = 0.5f;
    At(5.125);
    // U is 5.125 - 4 = 1.125 seconds into its period, and 1.125 / 4 = 0.28125. V has run 5.125 /
    // 0.5 = 10.25 periods and keeps the fraction 0.25. Both offsets sit in row 3 of the matrix.
    const cMat4 m = Decal.GetTextureMatrix();
    EXPECT_NEAR(m.m[3][0], 0.28125f, 1e-4f) << "wrapped into one U period";
    EXPECT_NEAR(m.m[3][1], 0.25f, 1e-4f);
    EXPECT_EQ(m.m[0][0], 1.0f);
}

// ---- Textures through the render facade ----

TEST_F(Textures, CreateOnceReCreateAgain) {
    cMaterial_Bump Bump;
    Bump.DiffuseMap.File = Png("d.png", 4).c_str();
    Bump.NormalMap.File = Png("n.png", 8).c_str();
    Bump.Create();
    Bump.Create();
    EXPECT_EQ(Take(), (Lines{"AddTexture 4x4 50", "AddTexture 8x8 50"})) << "the second Create does nothing";
    EXPECT_TRUE(Bump.Created);
    // The stub numbers textures from 20 upwards and does not hand out a freed number again. That
    // makes the order visible below: the old pair is freed before the new pair is added, giving 22
    // and 23, then 24 and 25.
    EXPECT_EQ(Bump.GetDiffuseMapID(), 20);
    EXPECT_EQ(Bump.GetNormalMapID(), 21);

    Bump.ReCreate();
    Bump.ReCreate();
    EXPECT_EQ(Take(), (Lines{"FreeTexture 20", "FreeTexture 21", "AddTexture 4x4 50", "AddTexture 8x8 50",
                             "FreeTexture 22", "FreeTexture 23", "AddTexture 4x4 50", "AddTexture 8x8 50"}));
    Bump.Free();
    EXPECT_EQ(Take(), (Lines{"FreeTexture 24", "FreeTexture 25"}));
    EXPECT_FALSE(Bump.Created);
    // Free puts the ids back to -1, which is what makes a second Free harmless.
    EXPECT_EQ(Bump.DiffuseMapID, -1);
    Bump.Free();
    EXPECT_TRUE(Take().empty()) << "only ids other than -1 are freed";
}

TEST_F(Textures, EachKindsSlotsAndSamplers) {
    // One file serves every slot, so a difference in the recorded lines comes from the slot's
    // sampler and not from the image. Slots do not share a texture even when their paths are
    // equal.
    const std::string File = Png("t.png", 4);
    cMaterial_Cartoon Cartoon;
    Cartoon.DiffuseMap.File = File.c_str();
    Cartoon.DiffuseWarp.File = File.c_str();
    Cartoon.NormalMap.File = File.c_str();
    // No FreeTexture lines are expected from this first ReCreate, because the ids are still -1.
    Cartoon.ReCreate();
    // Trilinear anisotropic wrap, linear clamp, trilinear anisotropic wrap.
    EXPECT_EQ(Take(), (Lines{"AddTexture 4x4 50", "AddTexture 4x4 11", "AddTexture 4x4 50"}));
    EXPECT_EQ(Cartoon.GetDiffuseWarpID(), 21);

    cMaterial_Decal Decal;
    Decal.DecalMap.File = File.c_str();
    Decal.Create();
    cMaterial_Interface Interface;
    Interface.InterfaceMap.File = File.c_str();
    Interface.Create();
    EXPECT_EQ(Take(), (Lines{"AddTexture 4x4 50", "AddTexture 4x4 10"}));
    EXPECT_EQ(Decal.GetDecalMapID(), 23);
    EXPECT_EQ(Interface.GetInterfaceMapID(), 24);

    cMaterial_Glass Glass;
    Glass.Create();
    EXPECT_TRUE(Glass.Created);
    Glass.Free();
    EXPECT_FALSE(Glass.Created);
    EXPECT_TRUE(Take().empty()) << "glass has no textures";
}

TEST_F(Textures, EmptyOrUnreadableFilesStillCreate) {
    cMaterial_Cartoon Cartoon;
    Cartoon.DiffuseWarp.File = "";
    Cartoon.NormalMap.File = m_Dir.File("missing.png").c_str();
    Cartoon.DiffuseMap.File = Png("d.png", 4).c_str();
    Cartoon.ReCreate();
    // Created means that loading was tried, not that it succeeded. Whether a slot can be used is
    // told by its id, where -1 is none.
    EXPECT_TRUE(Cartoon.Created);
    EXPECT_EQ(Cartoon.DiffuseWarpID, -1);
    EXPECT_EQ(Cartoon.NormalMapID, -1);
    EXPECT_EQ(Cartoon.DiffuseMapID, 20) << "every slot is tried";

    cMaterial_Bump Empty;
    Empty.ReCreate();
    EXPECT_TRUE(Empty.Created);
    EXPECT_EQ(Empty.DiffuseMapID, -1);
    EXPECT_EQ(Empty.NormalMapID, -1);
}

TEST_F(Textures, DestructionFreesTheTextures) {
    {
        cMaterial_Interface Interface;
        Interface.InterfaceMap.File = Png("i.png", 4).c_str();
        Interface.Create();
        // Drops the AddTexture line so that the record after the scope holds only what the
        // destructor did.
        Take();
    }
    EXPECT_EQ(Take(), (Lines{"FreeTexture 20"}));
}

// ---- The registry ----

namespace {

// Uses glass because creating one makes no texture calls, so the registry tests can look materials
// up without a render stub. The order of the names fixes the material indices, and the returned
// pointer refers to the same group that the library now lists.
cMaterialsGroup *AddGroup(cMaterialsLibrary *Library, const char *Name, std::initializer_list<const char *> Materials) {
    cMaterialsGroup *g = new cMaterialsGroup;
    g->GroupName = Name;
    for (const char *m : Materials) {
        cMaterial *Material = new cMaterial_Glass;
        Material->MaterialName = m;
        g->Materials.Add(Material);
    }
    Library->Groups.Add(g);
    return g;
}

// The position at which a library is added becomes the lowest part of its materials' ids.
cMaterialsLibrary *AddLibrary(cMaterials *Registry) {
    cMaterialsLibrary *l = new cMaterialsLibrary;
    Registry->Libraries.Add(l);
    return l;
}

} // namespace

TEST(cMaterials, NameLookup) {
    cMaterials Registry;
    cMaterialsLibrary *First = AddLibrary(&Registry);
    AddGroup(First, "Sand", {"Granite"});
    AddGroup(First, "Rocks", {"Basalt", "Gran.ite"}); // same group name, no Granite: the search goes on
    cMaterialsLibrary *Second = AddLibrary(&Registry);
    AddGroup(Second, "Moss", {});
    cMaterialsGroup *Later = AddGroup(Second, "ROCKS", {"Slate", "Granite"});
    // An id is library + group * 256 + material * 65536, all counted from zero. Here each index is
    // 1, which gives 65793.
    const int Granite = 1 + 1 * 256 + 1 * 65536;
    // A name is split at dots, slashes, backslashes and underscores, then the first part is
    // matched with groups and the second with materials. "Rocks.Gran.ite" therefore looks for a
    // material "Gran" and misses the one called "Gran.ite".
    const struct {
        const char *Name;
        int ID;
        const char *Why;
    } Rows[] = {
        {"Rocks.Granite", Granite, "a later group of the same name"},
        {"rocks/GRANITE", Granite, "letter case ignored"},
        {"Rocks_Granite", Granite, "underscore"},
        {"Rocks\\Granite", Granite, "backslash"},
        {"Rocks.Granite.Polished", Granite, "parts after the second ignored"},
        {"Rocks.Basalt", 0 + 1 * 256, ""},
        {"Granite", -1, "no group part"},
        {"Rocks.Gran.ite", -1, "a name holding a separator can never be found"},
        {"Gravel.Granite", -1, "no such group"},
        {"", -1, ""},
        {nullptr, -1, ""},
    };
    for (const auto &r : Rows) {
        EXPECT_EQ(Registry.GetMaterialID(r.Name), r.ID) << (r.Name ? r.Name : "null") << ": " << r.Why;
    }
    // A successful lookup creates the material it finds and leaves its neighbour alone. The casts
    // hold because AddGroup makes nothing but glass.
    EXPECT_TRUE(static_cast<cMaterial_Glass *>(Later->Materials[1])->Created) << "made on lookup";
    EXPECT_FALSE(static_cast<cMaterial_Glass *>(Later->Materials[0])->Created);
    EXPECT_EQ(Registry.GetMaterial(Granite), Later->Materials[1]);
}

TEST(cMaterials, IdsAddressLibraryGroupMaterial) {
    cMaterials Registry;
    for (int l = 0; l < 4; l++) {
        cMaterialsLibrary *Library = AddLibrary(&Registry);
        AddGroup(Library, "A", {"a"});
        // Only the last library gets a second group, so the target needs all three indices to be
        // read correctly: 3 + 256 + 131072 = 131331.
        if (l == 3) {
            AddGroup(Library, "B", {"x", "y", "z"});
        }
    }
    cMaterial *Target = Registry.Libraries[3]->Groups[1]->Materials[2];
    // Apart from -1, each refused id is wrong in one part and valid in the others, so every bounds
    // check is tested by itself. The last row keeps library 3 and group 1 but sets the sign bit,
    // which makes the material index negative.
    const struct {
        int ID;
        cMaterial *Expected;
        const char *Why;
    } Rows[] = {
        {3 + 1 * 256 + 2 * 65536, Target, "library 3, group 1, material 2"},
        {0, Registry.Libraries[0]->Groups[0]->Materials[0], ""},
        {-1, nullptr, "none"},
        {4, nullptr, "library past the list"},
        {3 + 2 * 256, nullptr, "group past the list"},
        {3 + 1 * 256 + 3 * 65536, nullptr, "material past the list"},
        {int(0x80000000u | 3u | 256u), nullptr, "negative material index"},
    };
    for (const auto &r : Rows) {
        EXPECT_EQ(Registry.GetMaterial(r.ID), r.Expected) << r.ID << " " << r.Why;
    }
}

// An id keeps 8 bits for the library and the group and stops the material index short of the
// sign bit; a material beyond that has no id rather than another material's.
TEST(cMaterials, IndicesThatDoNotFitGiveNoID) {
    cMaterials Registry;
    cMaterialsLibrary *Library = AddLibrary(&Registry);
    // These take group indices 0 to 255, the full range of 8 bits, so the group added next is the
    // first that does not fit.
    for (int g = 0; g < 256; g++) {
        AddGroup(Library, "Near", {"M"});
    }
    AddGroup(Library, "Far", {"M"}); // group 256 would read as group 0 of library 1
    cMaterialsGroup *Big = AddGroup(AddLibrary(&Registry), "Big", {});
    // Indices run to 32768, one more than fits: 32768 * 65536 is 2 to the power 31, past the
    // largest int. Only the last two materials get names, so the lookups below reach exactly that
    // edge.
    for (int m = 0; m < 32769; m++) {
        Big->Materials.Add(new cMaterial);
    }
    Big->Materials[32767]->MaterialName = "Last";
    Big->Materials[32768]->MaterialName = "Beyond";
    while (Registry.Libraries.Count() < 257) {
        AddLibrary(&Registry);
    }
    AddGroup(Registry.Libraries[256], "Distant", {"M"}); // library 256 would read as library 0

    // All 256 groups match this name, and the first one wins, with id 0.
    EXPECT_EQ(Registry.GetMaterialID("Near.M"), 0);
    // The log keeps text from earlier tests, so its length is noted here and only what the three
    // failed lookups add is searched.
    const std::string Before = cLog::GetLog();
    EXPECT_EQ(Registry.GetMaterialID("Far.M"), -1) << "group 256";
    EXPECT_EQ(Registry.GetMaterialID("Distant.M"), -1) << "library 256";
    EXPECT_EQ(Registry.GetMaterialID("Big.Beyond"), -1) << "material 32768";
    const std::string Logged = cLog::GetLog().substr(Before.size());
    for (const char *Name : {"\"Far.M\"", "\"Distant.M\"", "\"Big.Beyond\""}) {
        EXPECT_NE(Logged.find(Name), std::string::npos) << Name << " in " << Logged;
    }
    // The group is number 0 of library 1, so the id is 2147418113, still below the int limit of
    // 2147483647.
    EXPECT_EQ(Registry.GetMaterialID("Big.Last"), 1 + 32767 * 65536) << "the largest material index that fits";
}

TEST(cMaterials, ModelsResolveThroughTheInstalledRegistry) {
    cModel Model;
    Model.Meshes.Add(cModel::Mesh());
    Model.Meshes.Add(cModel::Mesh());
    Model.Meshes[0].MaterialName = "Rocks/Granite";
    Model.Meshes[1].MaterialName = "Rocks/Slate";
    Model.GetMaterialsID();
    EXPECT_EQ(Model.Meshes[0].MaterialID, -1) << "no registry installed";

    cMaterials Registry;
    AddGroup(AddLibrary(&Registry), "Rocks", {"Granite"});
    // The global points at a local registry, so it is cleared right after the one call that needs
    // it and cannot dangle once the test ends.
    g_Materials = &Registry;
    Model.GetMaterialsID();
    g_Materials = nullptr;
    // Zero is a real id, the first material of the first group of the first library; "not found"
    // is -1, as for the missing Slate.
    EXPECT_EQ(Model.Meshes[0].MaterialID, 0);
    EXPECT_EQ(Model.Meshes[1].MaterialID, -1);
}

TEST(cMaterials, LibraryRoundTripsThroughItsXmlFile) {
    pelmtest::TempDir Dir;
    cMaterials Saved;
    cMaterialsLibrary *Library = AddLibrary(&Saved);
    cMaterialsGroup *Group = AddGroup(Library, "Walls", {});
    // A group without materials must survive the file too, hence the expected count of two groups
    // after loading.
    AddGroup(Library, "Empty", {});

    // The values set from here on differ from the defaults, for example 2.5 against 1 for the
    // height scale, so a member that was not saved or not read back shows up.
    cMaterial_Bump *Bump = new cMaterial_Bump;
    Bump->MaterialName = "Brick";
    Bump->DiffuseMap.File = "Textures/Brick_d.dds";
    Bump->NormalMap.File = "Textures/Brick_n.dds";
    Bump->DiffuseMapModulator.Color = cColor(0.5f, 0.6f, 0.7f, 1.0f);
    Bump->ImportHeightMapScaleZ = 2.5f;
    Bump->ImportDiffuseMapKeepAlpha = false;
    cMaterial_Cartoon *Cartoon = new cMaterial_Cartoon;
    Cartoon->MaterialName = "Toon";
    Cartoon->ImportNormalMapInvertGreen = true;
    cMaterial_Glass *Glass = new cMaterial_Glass;
    Glass->ReflectionDepth[0] = -0.75f;
    Glass->RefractionDepth[0] = 0.3f;
    Glass->MixRatio[0] = 0.5f;
    cMaterial_Decal *Decal = new cMaterial_Decal;
    Decal->MaterialName = "Sign";
    Decal->Color1.Color = cColor::Red;
    Decal->Color1.Modulator[0] = 1.5f;
    Decal->UPeriodSec = 3.0f;
    cMaterial_Interface *Interface = new cMaterial_Interface;
    Interface->Specular = true;
    Interface->InterfaceMap.File = "Textures/Ui.dds";
    // The list type is spelled out because the five pointers have different types and a bare
    // braced list could not be deduced. Their order follows the type numbers, which the check i +
    // 1 and the later casts depend on.
    for (cMaterial *m : std::initializer_list<cMaterial *>{Bump, Cartoon, Glass, Decal, Interface}) {
        Group->Materials.Add(m);
    }

    const std::string Path = Dir.File("Materials.xml");
    ASSERT_TRUE(Saved.WriteToFile(Path.c_str()));
    cMaterials Loaded;
    ASSERT_TRUE(Loaded.ReadFromFile(Path.c_str()));

    cStr a, b;
    // Writing both registries to text and comparing covers the members that the single checks
    // below do not name.
    ASSERT_TRUE(Saved.WriteToString(&a));
    ASSERT_TRUE(Loaded.WriteToString(&b));
    EXPECT_STREQ(a.ToCharPtr(), b.ToCharPtr());
    ASSERT_EQ(Loaded.Libraries.Count(), 1);
    ASSERT_EQ(Loaded.Libraries[0]->Groups.Count(), 2);
    const cMaterialsGroup *g = Loaded.Libraries[0]->Groups[0];
    EXPECT_STREQ(g->GroupName.ToCharPtr(), "Walls");
    ASSERT_EQ(g->Materials.Count(), 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(g->Materials[i]->GetType(), i + 1);
    }
    const auto *b2 = static_cast<cMaterial_Bump *>(g->Materials[0]);
    EXPECT_STREQ(b2->NormalMap.File.ToCharPtr(), "Textures/Brick_n.dds");
    EXPECT_FLOAT_EQ(b2->ImportHeightMapScaleZ, 2.5f);
    EXPECT_FALSE(b2->ImportDiffuseMapKeepAlpha);
    EXPECT_TRUE(Same(b2->GetDiffuseMapModulator(), cColor(0.5f, 0.6f, 0.7f, 1.0f)));
    // Reading a file restores settings only. The material stays uncreated until a lookup or an
    // explicit Create.
    EXPECT_FALSE(b2->Created);
    EXPECT_FLOAT_EQ(g->Materials[2]->GetReflectionDepth(), -0.75f);
    EXPECT_FLOAT_EQ(g->Materials[2]->GetRefractionDepth(), 0.3f);
    const auto *d2 = static_cast<cMaterial_Decal *>(g->Materials[3]);
    EXPECT_FLOAT_EQ(d2->Color1.Modulator[0], 1.5f);
    EXPECT_FLOAT_EQ(d2->UPeriodSec, 3.0f);
    EXPECT_TRUE(g->Materials[4]->UseSpecular());
    // The leading number shows that a loaded material knows its place in its group, just like one
    // added in code.
    EXPECT_STREQ(g->Materials[1]->ToString().ToCharPtr(), "2. Toon (Cartoon)");

    // The file keeps the registration order: reflection before refraction.
    const std::string Text = pelmtest::ReadFile(Path);
    // Needed before the comparison: a missing name gives npos, the largest position, and the
    // less-than check would then pass.
    ASSERT_NE(Text.find("RefractionDepth"), std::string::npos) << Text;
    EXPECT_LT(Text.find("ReflectionDepth"), Text.find("RefractionDepth")) << Text;
}
