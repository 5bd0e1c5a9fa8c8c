// The shader colour estimator: which parameter lists give which estimator and flat colour, the
// proxies of surface-mode objects, and the walks that build and free the structures.
#include "app/MC/voxel/ShaderEstimator.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "comms/core/cIO.h"
#include "comms/image/cImageCodecs.h"
#include "tests/app/MC/VoxTreeScene.h"
#include "tests/comms/render/GLWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using K = ExShaderParam::Kind;

// One shader parameter as a table row. Value ends up in Default and Color in DefaultColor, and a
// row leaves at zero whichever of them its kind does not use.
struct P {
    const char *ID;
    int Type;
    const char *ShortName;
    float Value;
    uint32_t Color;
};

// The old list is emptied first, so one object can be set up several times. The order of Params is
// kept because the estimator reads the list in order: a modulation colour placed before the method
// does not reach the estimator.
void SetParams(VolumeObject &o, const char *Shader, const std::vector<P> &Params) {
    o.Shader.ShaderName.Assign(Shader);
    o.Shader.ExParams.DeleteAll();
    for (const P &p : Params) {
        auto *e = new ExShaderParam;
        e->ID.Assign(p.ID);
        e->Type = p.Type;
        e->ShortName.Assign(p.ShortName);
        e->Default = p.Value;
        e->DefaultColor = p.Color;
        o.Shader.ExParams.Add(e);
    }
}

constexpr uint32_t Grey = 0xFF808080u;
// The shading method is chosen by the parameter's ID, so the caption, value and colour can stay
// empty.
const P Method(const char *ID) { return {ID, K::Method, "", 0, 0}; }

class ShaderEstimate : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        comms::RegisterImageCodecs();
        (void)rendertest::DataDir();
        comms::cIO::Init();
        // The shipped samplers are read where the data folder keeps them.
        KeptWrite = comms::cIO::GetDefaultSourceWriteFolder();
        // This folder is a process-wide setting, so the previous one is kept in KeptWrite and put
        // back by TearDown for the tests that follow.
        comms::cIO::SetDefaultSourceWriteFolder("");
        cVoxEstimate_Ops::ResetAll();
    }
    void TearDown() override {
        // The polycount and resample hooks are static and a test may have replaced them, so they
        // are reset on the way out as well as in SetUp.
        cVoxEstimate_Ops::ResetAll();
        VolumeObject::ClearAllEstimateStructures();
        comms::cIO::SetDefaultSourceWriteFolder(KeptWrite.ToCharPtr());
        VoxTreeScene::TearDown();
    }
    comms::cStr KeptWrite;
};

TEST_F(ShaderEstimate, ParameterListsGiveTheirEstimatorAndFlatColour) {
    constexpr const char *None = "Custom/NoSuchShader/mcubes"; // no sampler files at all
    struct Row {
        const char *Why;
        const char *Shader;
        std::vector<P> Params;
        uint32_t OwnColor;
        int Method; // 0: no estimator
        float Lightness;
        uint32_t Modulation;
        uint32_t Flat;
        int FlatSpecular;
    } Rows[] = {
        // 128 / 1.69 rounds to 76, and 76 * 255 / 256 truncates to 75.
        {"no method: the base colour divided by 1.69", None, {{"ColorModulation", K::Float4, "Color_modulator", 0, Grey}},
         0, 0, 0, 0, 0xFF4B4B4Bu, 0},
        {"no parameters: the object's own colour", None, {}, 0xFF808080u, 0, 0, 0, 0xFF4B4B4Bu, 0},
        {"the wax matcap keeps its full lightness", None, {Method("PicMatWax")}, 0, 4, 1.0f, 0xFFFFFFFFu, 0xFF000000u, 0},
        {"the plain matcap dims to 0.7 (178.5 rounds up)", None, {Method("PicMat")}, 0, 2, 0.7f, 0xFFB3B3B3u, 0xFF000000u, 0},
        {"the random matcap dims to 0.7", None, {Method("PicMatRandom")}, 0, 3, 0.7f, 0xFFB3B3B3u, 0xFF000000u, 0},
        {"the cavity matcap dims to 0.7", None, {Method("PicMatCavity")}, 0, 4, 0.7f, 0xFFB3B3B3u, 0xFF000000u, 0},
        {"sampler then modulation: the modulation colour is the base",
         None,
         {Method("PicMat"), {"CustomSampler1", K::Texture, "Texture", 0, 0}, {"ColorModulation", K::Float4, "", 0, 0xFF336699u}},
         0, 2, 0.7f, 0xFFB3B3B3u, 0xFF326598u, 0},
        {"modulation then sampler: white is the base (a missing image averages white)",
         None,
         {Method("PicMat"), {"ColorModulation", K::Float4, "", 0, 0xFF336699u}, {"CustomSampler1", K::Texture, "Texture", 0, 0}},
         0, 2, 0.7f, 0xFFB3B3B3u, 0xFFFEFEFEu, 0},
        {"parameters before the method change nothing",
         None,
         {{"ColorModulation", K::Float4, "Color_modulator", 0, 0xFF102030u}, {"OverallScale", K::Slider010, "Overall_scale", 5, 0},
          {"SaturationModulator", K::Float, "BakingLightnessModulator", 0.5f, 0}, Method("CubicTexture")},
         0, 6, 1.0f, Grey, 0xFF0F1F2Fu, 0},
        {"after the method the modulation holds through the colour round trip",
         None,
         {Method("CubicTexture"), {"ColorModulation", K::Float4, "Color_modulator", 0, 0xFF102030u}},
         0, 6, 1.0f, 0xFF102030u, 0xFF0F1F2Fu, 0},
        {"the lightness factor halves the modulation's value",
         None,
         {Method("CubicTexture"), {"ColorModulation", K::Float4, "Color_modulator", 0, Grey},
          {"L", K::Float, "BakingLightnessModulator", 0.5f, 0}},
         0, 6, 0.5f, 0xFF404040u, 0xFF7F7F7Fu, 0},
        {"no saturation leaves a grey of the same value",
         None,
         {Method("CubicTexture"), {"ColorModulation", K::Float4, "Color_modulator", 0, 0xFFFF0000u},
          {"S", K::Float, "SaturationModulator", 0, 0}},
         0, 6, 1.0f, 0xFFFFFFFFu, 0xFFFE0000u, 0},
        {"opacity, specular power and roll-off reach the flat colour",
         None,
         {Method("CubicTexture"), {"ColorModulation", K::Float4, "", 0, 0xFF000000u}, {"SubColor", K::Float4, "", 0, 0xFFC8C8C8u},
          {"RollOff", K::Float, "", 1.0f, 0}, {"Opacity", K::Float, "", 0.5f, 0}, {"SpecularPower", K::Float, "", 50, 0}},
         0, 6, 1.0f, Grey, 0x7F636363u, 64},
    };
    for (const Row &r : Rows) {
        // A new object for each row keeps the estimator and flat colour of one parameter list from
        // leaking into the next.
        VolumeObject o;
        o.Color = r.OwnColor;
        SetParams(o, r.Shader, r.Params);
        o.EstimateObjectColor();
        // Both sides are reduced to booleans, so a row with method 0 demands that there is no
        // estimator. Its Lightness and Modulation columns are then never compared.
        ASSERT_EQ(o.Estimator != nullptr, r.Method != 0) << r.Why;
        // With an estimator the base colour is not divided by 1.69; each channel is only
        // multiplied by 255 / 256 and truncated. For 0xFF336699, 51 becomes 50.8 and then 50
        // (0x32), 102 becomes 101 (0x65) and 153 becomes 152 (0x98).
        EXPECT_EQ(o.FlatColor, r.Flat) << r.Why;
        EXPECT_EQ(o.FlatSpecular, r.FlatSpecular) << r.Why;
        if (o.Estimator != nullptr) {
            EXPECT_EQ(o.Estimator->Method, r.Method) << r.Why;
            EXPECT_FLOAT_EQ(o.Estimator->LightnessFactor, r.Lightness) << r.Why;
            // The lightness and saturation captions change this colour but not the flat one. A
            // factor of 0.5 takes grey from 128 to 64 (0x40) here, while the flat colour of that
            // row stays at 127 (0x7F).
            EXPECT_EQ(o.Estimator->ModulationColor, r.Modulation) << r.Why;
        }
    }
}

TEST_F(ShaderEstimate, CaptionsScaleTheirValues) {
    VolumeObject o;
    SetParams(o, "Custom/NoSuchShader/mcubes",
              {{"Method", K::Method, "", 0, 0},  // an unknown method ID makes no estimator
               Method("CubicNormalmapBD"),
               {"SpecularPower", K::Slider0100, "Specularity", 30, 0},
               {"CavityIntensity", K::Slider0100, "Cavity_Intensity", 10, 0},
               {"CavityColor", K::Float4, "Cavity_Color", 0, 0x80808080u},
               {"BumpCoefficient", K::Slider010, "Bump_coefficient", 3, 0},
               {"CustomSampler4", K::Texture, "Specular_color", 0, 0}});
    // This builds the estimator alone, which is enough here as no flat colour is checked. The list
    // starts with a method entry of unknown ID, which must be passed over so that the second one
    // can take effect.
    o.CreateEstimateStructures();
    ASSERT_NE(o.Estimator, nullptr);
    const ShaderEstimator &e = *o.Estimator;
    EXPECT_EQ(e.Method, 8);
    EXPECT_FLOAT_EQ(e.Specularity, 2.0f) << "the fourth sampler sets the specularity after the caption";
    // The caption scales the slider's value by 1.5, so 10 becomes 15, whereas the bump coefficient
    // below is taken over as it stands.
    EXPECT_FLOAT_EQ(e.CavityIntensity, 15.0f);
    // 0x80 is 128, and 128 * 210 / 256 = 105, which is 0x69. The parameter's own alpha of 0x80 is
    // dropped.
    EXPECT_EQ(e.CavityColor, 0xFF696969u) << "each channel times 210/256, alpha opaque";
    EXPECT_FLOAT_EQ(e.BumpCoefficient, 3.0f);
    EXPECT_EQ(e.SamplerAvgColor, 0xFFFFFFFFu) << "a missing fourth sampler averages white";

    // The same object gets a second list. Rebuilding may replace the estimator that the reference
    // e points to, so the checks from here on go through o.Estimator again.
    SetParams(o, "Custom/NoSuchShader/mcubes",
              {Method("PicMatWax"), {"S", K::Float, "Specularity", 30, 0}, {"B", K::Float, "SpecularityForBaking", 0.5f, 0}});
    o.CreateEstimateStructures();
    ASSERT_NE(o.Estimator, nullptr);
    // The baking caption maps 0 to 1 onto 0 to 255, so 0.5 gives 127.5 and overrides the 30 read
    // just before it.
    EXPECT_FLOAT_EQ(o.Estimator->Specularity, 127.5f) << "the later caption wins";
    // No parameter in this list sets a cavity colour or intensity, so this value and the next come
    // with the wax method itself.
    EXPECT_EQ(o.Estimator->CavityColor, 0x784A3436u);
    EXPECT_FLOAT_EQ(o.Estimator->CavityIntensity, 25.0f);
}

TEST_F(ShaderEstimate, ShippedShadersLoadTheirSamplers) {
    struct Row {
        const char *Folder;
        int Method;
        // Whether the first and second texture slots must hold texels after loading. Only the
        // top-side and normal-map shaders fill both.
        bool First, Second;
    } Rows[] = {
        {"Matcap", 2, true, false},   {"MatcapRandom", 3, true, false}, {"MatcapCavity", 4, true, false},
        {"Bronze", 7, true, false},   {"TopSide", 5, true, true},       {"Textured", 6, true, false},
        {"NormalMap", 1, true, true}, {"NormalMapBD", 8, true, true},
    };
    for (const Row &r : Rows) {
        VolumeObject o;
        const std::string Name = std::string("Custom/") + r.Folder + "/mcubes";
        // A function-local static runs its initialiser once, so the class is registered a single
        // time however many rows there are, and before the first parameter file is read.
        static const bool Registered = [] {
            ExShaderParam Sample;
            reg_class(&Sample, nullptr);
            return true;
        }();
        (void)Registered;
        o.Shader.ShaderName.Assign(Name.c_str());
        ASSERT_TRUE(o.Shader.ExParams.ReadFromFile(
            (rendertest::DataDir() + "/Shaders/Custom/" + r.Folder + "/Variables.xml").c_str()))
            << r.Folder;
        o.EstimateObjectColor();
        ASSERT_NE(o.Estimator, nullptr) << r.Folder;
        EXPECT_EQ(o.Estimator->Method, r.Method) << r.Folder;
        EXPECT_EQ(o.Estimator->Textures[0].Texels != nullptr, r.First) << r.Folder;
        EXPECT_EQ(o.Estimator->Textures[1].Texels != nullptr, r.Second) << r.Folder;
        // A missing fourth sampler averages to white, so any other average shows that the image
        // was found and read.
        if (r.Method == 8) {
            EXPECT_NE(o.Estimator->SamplerAvgColor, 0xFFFFFFFFu) << "the shipped fourth sampler is not white";
        }
    }
}

// These live at namespace scope so that the hooks below can use them without a capture. The tests
// set the polycount and read back the counts that the resampling was asked for.
int g_Polys = 0;
std::vector<int> g_Resampled;

TEST_F(ShaderEstimate, SurfaceObjectsGetProxiesForAClampedPolycount) {
    cVoxEstimate_Ops::Polycount = [](VolumeObject *) { return g_Polys; };
    cVoxEstimate_Ops::Resample = [](VolumeObject *, int Count, VolumeObject *) {
        g_Resampled.push_back(Count);
        return 2.0f;
    };
    const struct {
        int Polys, Want;
    } Rows[] = {{10000, 30000}, {2000000, 500000}, {120000, 120000}, {0, 30000}};
    // The requested count is the polycount held between 30000 and 500000: 10000 and 0 are raised
    // to 30000, 2000000 is cut to 500000, and 120000 passes unchanged.
    for (const auto &r : Rows) {
        g_Polys = r.Polys;
        g_Resampled.clear();
        VolumeObject o;
        o.SurfaceMode = true;
        o.EstimateObjectColor();
        // Comparing with a vector of one element checks the number of calls as well as the count:
        // the resampling must have run exactly once.
        EXPECT_EQ(g_Resampled, std::vector<int>{r.Want}) << r.Polys;
        ASSERT_NE(o.DensityProxy, nullptr);
        // The resample hook returns 2, so the point (1, 2, 3) must come out as (2, 4, 6).
        const comms::cVec3 q = comms::cVec3::TransformCoordinate({1, 2, 3}, o.DensityProxy->Transform);
        EXPECT_FLOAT_EQ(q.x, 2.0f);
        EXPECT_FLOAT_EQ(q.z, 6.0f) << "the proxy's transform scales by the merge's factor";
        o.EstimateObjectColor();
        EXPECT_EQ(g_Resampled.size(), 1u) << "an object that has its proxy keeps it";
        o.ClearEstimateStructures();
        EXPECT_EQ(o.DensityProxy, nullptr);
        EXPECT_EQ(o.Estimator, nullptr);
    }
    g_Resampled.clear();
    VolumeObject Volume, Foreign, Surface;
    Volume.EstimateObjectColor();
    EXPECT_EQ(Volume.DensityProxy, nullptr) << "a volume object needs no proxy";
    Surface.SurfaceMode = true;
    // Foreign lives on the stack and ProxyOwned is not set, so clearing the structures must
    // neither free it nor drop the pointer.
    Surface.DensityProxy = &Foreign;
    Surface.EstimateObjectColor();
    Surface.ClearEstimateStructures();
    EXPECT_EQ(Surface.DensityProxy, &Foreign) << "a proxy the estimation did not make stays";
    EXPECT_TRUE(g_Resampled.empty());
    // Surface is destroyed before Foreign, so the pointer is cleared first and its destructor
    // finds no borrowed stack object.
    Surface.DensityProxy = nullptr;
}

TEST_F(ShaderEstimate, TheWalksTouchOnlyVisibleLayersAndKeepTheirOwnList) {
    VoxTreeBranch *a = RootVTree.Add("A", false, &comms::cMat4::Identity);
    VoxTreeBranch *b = RootVTree.Add("B", false, &comms::cMat4::Identity);
    VoxTreeBranch *h = RootVTree.Add("Hidden", false, &comms::cMat4::Identity);
    ASSERT_TRUE(a && b && h);
    h->Visible = false;
    // All three layers get the same method, so visibility alone can explain why the hidden one
    // ends up without an estimator.
    for (VoxTreeBranch *n : {a, b, h}) {
        SetParams(*n->Vob, "Custom/NoSuchShader/mcubes", {Method("PicMat")});
    }
    // The renderer's list is emptied beforehand so that the count of 0 checked later shows that
    // the estimating walk added nothing to it.
    VORenderQueue::LastVisTree.Clear();
    VolumeObject::EstimateAllObjectsColor();
    EXPECT_NE(a->Vob->Estimator, nullptr);
    EXPECT_NE(b->Vob->Estimator, nullptr);
    EXPECT_EQ(h->Vob->Estimator, nullptr) << "a hidden layer is not estimated";
    ASSERT_EQ(VolumeObject::EstimatedVisList().Count(), 2);
    EXPECT_EQ(VolumeObject::EstimatedVisList()[0].VObj, a->Vob);
    EXPECT_EQ(VORenderQueue::LastVisTree.Count(), 0) << "the renderer's list is not touched";
    // The clearing walk must free the estimators of both listed layers and empty the list as well,
    // so that no later sample reaches an object through a stale entry.
    VolumeObject::ClearAllEstimateStructures();
    EXPECT_EQ(a->Vob->Estimator, nullptr);
    EXPECT_EQ(b->Vob->Estimator, nullptr);
    EXPECT_EQ(VolumeObject::EstimatedVisList().Count(), 0);
}

} // namespace
