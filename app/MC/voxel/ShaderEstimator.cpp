// The shader colour estimator: what the processor-side shading of a bake needs of every
// visible voxel object, built before the bake and freed after it.
#include "app/MC/voxel/ShaderEstimator.h"

#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxShaderParams.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/core/PackedColor.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

int OwnPolycount(VolumeObject *Obj) { return Obj->GetPolycount(); }
float OwnResample(VolumeObject *Src, int Count, VolumeObject *Proxy) {
    return Src->MergeWithGivenPolycount(Count, Proxy, false);
}

// The walk the through-samplers read (see EstimateAllObjectsColor).
DynArray<VORenderQueue> EstimatedList;

struct MethodRow {
    const char *ID;
    int Method;
    uint32_t Modulation; // 0: the default stays
    uint32_t Cavity;
    float CavityIntensity;
    float Lightness;
};
// The matcap methods show a white-modulated picture; the wax one keeps its full lightness.
constexpr MethodRow Methods[] = {
    {"CubicNormalmap", 1, 0, 0, 0, 1.0f},
    {"PicMat", 2, 0xFFFFFFFFu, 0, 0, 0.7f},
    {"PicMatRandom", 3, 0xFFFFFFFFu, 0, 0, 0.7f},
    {"PicMatCavity", 4, 0xFFFFFFFFu, 0x781D2721u, 25.0f, 0.7f},
    {"Bronze", 7, 0xFFFFFFFFu, 0, 0, 1.0f},
    {"PicMatWax", 4, 0xFFFFFFFFu, 0x784A3436u, 25.0f, 1.0f},
    {"CubicTopSide", 5, 0, 0, 0, 1.0f},
    {"CubicTexture", 6, 0, 0, 0, 1.0f},
    {"CubicNormalmapBD", 8, 0, 0, 0, 1.0f},
};

bool Is(const _str &s, const char *t) { return std::strcmp(s.cpchar(), t) == 0; }

// "Shaders/" + the shader's folder + the sampler file, where the shader keeps its samplers.
DString SamplerFile(const VoxShaderParams &Shader, int Index) {
    // No separator is added after the folder part, so it has to bring its own: a part of "Glass/"
    // and Index 1 give "Shaders/Glass/CustomSampler1.dds".
    DString Path("Shaders/");
    Path.Add(Shader.FolderPart());
    char Name[32];
    std::snprintf(Name, sizeof Name, "CustomSampler%d.dds", Index);
    Path.Add(Name);
    return Path;
}

// Without Always a slot whose Texels are set is left alone, so of several captions that feed slot
// 0 the first to load keeps it. With Always the texture is loaded over whatever the slot holds, so
// a Tangent_normalmap replaces a SideTexture read before it.
void LoadOnce(TexturePattern &t, const VoxShaderParams &Shader, int Index, bool Always) {
    if (Always || t.Texels == nullptr) {
        t.LoadTexture(SamplerFile(Shader, Index).cpchar(), false);
    }
}

// One parameter's effect on the estimator, by its caption.
void ApplyParam(ShaderEstimator &e, const ExShaderParam &p, const VoxShaderParams &Shader) {
    const _str &n = p.ShortName;
    if (Is(n, "Color&specular_texture") || Is(n, "TopTexture") || Is(n, "Texture")) {
        LoadOnce(e.Textures[0], Shader, 1, false);
    } else if (Is(n, "SideTexture")) {
        LoadOnce(e.Textures[1], Shader, 2, false);
    } else if (Is(n, "Tangent_normalmap")) {
        LoadOnce(e.Textures[1], Shader, 2, true);
    } else if (Is(n, "Color_modulator") || Is(n, "Color_Modulation")) {
        e.ModulationColor = p.DefaultColor;
    } else if (Is(n, "Overall_scale")) {
        e.OverallScale = p.Default;
    } else if (Is(n, "Specularity")) {
        // SpecularityForBaking writes the same field with another scale, so the later of the two
        // in the parameter list wins: a default of 0.5 gives 1 here and 127.5 there.
        e.Specularity = 2.0f * p.Default;
    } else if (Is(n, "SaturationModulator")) {
        e.SaturationFactor = p.Default;
    } else if (Is(n, "BakingLightnessModulator")) {
        e.LightnessFactor = p.Default;
    } else if (Is(n, "Bump_coefficient")) {
        e.BumpCoefficient = p.Default;
    } else if (Is(n, "Cavity_Intensity")) {
        e.CavityIntensity = 1.5f * p.Default;
    } else if (Is(n, "Cavity_Color")) {
        e.CavityColor = MulDWORD(p.DefaultColor, 210) | 0xFF000000u;
    } else if (Is(n, "SpecularityForBaking")) {
        e.Specularity = 255.0f * p.Default;
    }
    // Tested apart from the caption chain and by ID, so it also runs for a parameter whose caption
    // has matched. It overwrites a Specularity read before it, while one listed after it wins
    // again.
    if (e.Method == 8 && Is(p.ID, "CustomSampler4")) {
        e.SamplerAvgColor = GetAvgColor(SamplerFile(Shader, 4).cpchar());
        e.Specularity = 2.0f;
    }
}

// The modulation colour through the saturation and lightness factors, alpha 255.
void AdjustModulation(ShaderEstimator &e) {
    // Only saturation and value are scaled; the hue goes through unchanged, so it does not matter
    // that x holds blue and z red. The value runs to 255 like the components: the white of PicMat
    // with its lightness 0.7 ends at 178.5 per channel.
    const comms::cVec4 c4 = DW2V4D(e.ModulationColor);
    comms::cVec3 c(c4.x, c4.y, c4.z), hsv;
    RGBtoHSV(c, hsv);
    hsv.y = std::min(hsv.y * e.SaturationFactor, 1.0f);
    hsv.z = std::min(hsv.z * e.LightnessFactor, 255.0f);
    HSVtoRGB(hsv, c);
    comms::cVec4 v(c.x, c.y, c.z, 255.0f);
    e.ModulationColor = V4D2DW(v);
}

comms::cVec4 Blend(const comms::cVec4 &a, const comms::cVec4 &b, float k) { return a * (1.0f - k) + b * k; }

} // namespace

#define PELM_VOXESTIMATE_ENTRIES(X, T)                                                               \
    X(T, Polycount, OwnPolycount, Seam)                                                              \
    X(T, Resample, OwnResample, Seam)
PELM_HOOK_TABLE(cVoxEstimate_Ops, PELM_VOXESTIMATE_ENTRIES)

int MethodOf(const char *ID, ShaderEstimator *Est) {
    // A null Est makes this a plain query. Zeros in a row mean "leave the field": PicMat sets the
    // white modulation but keeps the cavity fields, while PicMatWax also sets cavity colour
    // 0x784A3436 and intensity 25. The lightness is written for each match.
    for (const MethodRow &r : Methods) {
        if (std::strcmp(ID, r.ID) != 0) {
            continue;
        }
        if (Est != nullptr) {
            Est->Method = r.Method;
            if (r.Modulation != 0) {
                Est->ModulationColor = r.Modulation;
            }
            if (r.CavityIntensity > 0) {
                Est->CavityColor = r.Cavity;
                Est->CavityIntensity = r.CavityIntensity;
            }
            Est->LightnessFactor = r.Lightness;
        }
        return r.Method;
    }
    return 0;
}

// Parameters are applied in list order once a method has been met, so those listed before it have
// no effect. Without a known method Estimator stays null, which EstimateObjectColor takes as the
// sign for a flat colour.
void VolumeObject::CreateEstimateStructures() {
    delete Estimator;
    Estimator = nullptr;
    for (int i = 0; i < Shader.ExParams.Count(); i++) {
        const ExShaderParam *p = Shader.ExParams[i];
        if (p == nullptr) {
            continue;
        }
        if (p->Type == ExShaderParam::Method && MethodOf(p->ID.cpchar(), nullptr) != 0) {
            auto *e = new (std::nothrow) ShaderEstimator;
            if (e == nullptr) {
                comms::CoreError("Shader estimate: out of memory; the object gets its flat colour");
                delete Estimator;
                Estimator = nullptr;
                return;
            }
            MethodOf(p->ID.cpchar(), e);
            // A second method parameter starts over: the estimator built so far is dropped
            // together with the settings and textures it had gathered.
            delete Estimator;
            Estimator = e;
        }
        if (Estimator != nullptr) {
            ApplyParam(*Estimator, *p, Shader);
        }
    }
    // Done after the loop because the modulation colour and its saturation and lightness factors
    // may come in any order, and the factors must be applied once, to the final colour.
    if (Estimator != nullptr) {
        AdjustModulation(*Estimator);
    }
}

// The estimator has to be rebuilt before the flat colour is worked out, since its absence decides
// the scaling near the end. The parameters are read in order, so a CustomSampler1 resets Base to
// white over an earlier colour and a later DiffuseColor replaces that white.
void VolumeObject::EstimateObjectColor() {
    CheckRmat();
    CreateEstimateStructures();
    uint32_t Base = Color, Average = 0xFFFFFFFFu, Sub = 0;
    float RollOff = 0, Opacity = 1.0f;
    FlatSpecular = 0;
    for (int i = 0; i < Shader.ExParams.Count(); i++) {
        const ExShaderParam *p = Shader.ExParams[i];
        if (p == nullptr) {
            continue;
        }
        const _str &id = p->ID;
        if (Is(id, "ColorModulation") || Is(id, "DiffuseColor")) {
            Base = p->DefaultColor | 0xFF000000u;
        } else if (Is(id, "Opacity")) {
            Opacity = p->Default;
        } else if (Is(id, "SpecularPower")) {
            // A default of 50 gives 64 and 100 gives 128; negative values end at 0.
            FlatSpecular = int(std::max(0.0f, 128.0f * p->Default / 100.0f));
        } else if (Is(id, "SubColor")) {
            Sub = p->DefaultColor | 0xFF000000u;
        } else if (Is(id, "RollOff")) {
            RollOff = p->Default;
        } else if (Is(id, "CustomSampler1")) {
            Average = GetAvgColor(SamplerFile(Shader, 1).cpchar());
            Base = 0xFFFFFFFFu;
        }
    }
    if (RollOff > 0) {
        // The roll-off counts half: 0.5 mixes 75% of Base with 25% of Sub. Sub is 0 when the list
        // has no SubColor, so the mix then goes towards black.
        comms::cVec4 b = Blend(DW2V4D(Base), DW2V4D(Sub), RollOff * 0.5f);
        Base = V4D2DW(b);
    }
    if (Estimator == nullptr) {
        // The sampling multiplies the flat colour by 1.69 again.
        comms::cVec4 b = DW2V4D(Base) * 0.59171593f;
        Base = V4D2DW(b) | 0xFF000000u;
    }
    // Not a number gives no opacity.
    Opacity = Opacity >= 0.0f ? std::min(Opacity, 1.0f) : 0.0f;
    // Opacity was limited to 0..1 first because converting a negative or too large float to an
    // unsigned integer is undefined. 0.5 becomes 127, as the fraction is cut off.
    FlatColor = (uint32_t(Opacity * 255.0f) << 24) | (ModDWORD(Average, Base) & 0xFFFFFFu);

    // An existing proxy is kept, so repeated estimates do not resample. ProxyOwned is set just for
    // a proxy made here, which tells ClearEstimateStructures that it may delete it.
    if (SurfaceMode && DensityProxy == nullptr) {
        auto *Proxy = new (std::nothrow) VolumeObject;
        if (Proxy == nullptr) {
            comms::CoreError("Shader estimate: out of memory; the surface object gets no density proxy");
            return;
        }
        // The resampling target follows the object within limits: 10000 polygons are raised to
        // 30000 and 2 million are cut to 500000.
        const int Target = std::clamp(cVoxEstimate_Ops::Polycount(this), 30000, 500000);
        const float s = cVoxEstimate_Ops::Resample(this, Target, Proxy);
        Proxy->UpdateMesh(true);
        Proxy->SetTransform(comms::cMat4::Scaling(s));
        DensityProxy = Proxy;
        ProxyOwned = true;
    }
}

// A proxy that was not made by the estimate is left in place. The pointers are reset, so calling
// this twice does no harm.
void VolumeObject::ClearEstimateStructures() {
    delete Estimator;
    Estimator = nullptr;
    if (ProxyOwned) {
        delete DensityProxy;
        DensityProxy = nullptr;
        ProxyOwned = false;
    }
}

void VolumeObject::EstimateAllObjectsColor() {
    EstimatedList.Clear();
    // The list stays filled after the loop, because EstimatedVisList hands it out until the next
    // estimate or ClearAllEstimateStructures empties it.
    RootVTree.ProcessNode(EstimatedList, true, false);
    for (int i = 0; i < EstimatedList.Count(); i++) {
        if (VolumeObject *o = EstimatedList[i].VObj; o != nullptr) {
            o->EstimateObjectColor();
        }
    }
}

void VolumeObject::ClearAllEstimateStructures() {
    EstimatedList.Clear();
    DynArray<VORenderQueue> Walk;
    // The tree is walked again instead of using the kept list, whose pointers date from the last
    // estimate.
    RootVTree.ProcessNode(Walk, true, false);
    for (int i = 0; i < Walk.Count(); i++) {
        if (VolumeObject *o = Walk[i].VObj; o != nullptr) {
            o->ClearEstimateStructures();
        }
    }
}

const DynArray<VORenderQueue> &VolumeObject::EstimatedVisList() { return EstimatedList; }
