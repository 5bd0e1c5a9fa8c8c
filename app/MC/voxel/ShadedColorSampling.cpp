// Shaded colour sampling for baking: one object's shader imitated at a point, and the blend of
// every estimated object at a world point. Called by the bake's workers at once: everything
// here only reads the estimation structures, the random rotations and the estimated list.
#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/voxel/ShaderEstimator.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/core/PackedColor.h"

#include <algorithm>
#include <cmath>

using comms::cVec3;
using comms::cVec4;

namespace {

// The density that gives weight one in both blends; raising the ratio to a high power fades lower
// densities out and lets higher ones dominate.
constexpr float Iso = 32768.0f;
constexpr float ShaderGain = 1.69f; // the voxel shaders' light gain, folded into every colour

cVec4 Mul(const cVec4 &a, const cVec4 &b) { return cVec4(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w); }

// The planar lookups of the cube-mapped methods and their weights (zero sum: no blend).
struct Planar {
    // Coordinates in the XY, YZ and ZX planes; wA, wB and wC are the matching weights from the
    // normal's Z, X and Y.
    float A[2], B[2], C[2];
    float wA, wB, wC;
    bool Valid;
};

Planar PlanarAt(const cVec3 &p, const cVec3 &n, float OverallScale) {
    Planar t;
    // At OverallScale 1 one texture unit spans 200 object units.
    const float s = 0.005f / OverallScale;
    const float X = p.x * s, Y = p.y * s, Z = p.z * s;
    t.A[0] = X, t.A[1] = 1.0f - Y;
    t.B[0] = Y, t.B[1] = 1.0f - Z;
    t.C[0] = Z, t.C[1] = 1.0f - X;
    const float a = n.z * n.z, b = n.x * n.x, c = n.y * n.y;
    // Fourth powers of the normal's components sharpen the change between planes: n = (0.6, 0,
    // 0.8) gives 0.4096 and 0.1296, so after division wA is about 0.76 and wB about 0.24.
    t.wA = a * a, t.wB = b * b, t.wC = c * c;
    const float Sum = t.wA + t.wB + t.wC;
    t.Valid = Sum > 0.0f && std::isfinite(Sum);
    if (t.Valid) {
        t.wA /= Sum, t.wB /= Sum, t.wC /= Sum;
    }
    return t;
}

cVec4 Sample(const TexturePattern &t, const float uv[2]) { return t.getPixelUV(uv[0], uv[1]); }

cVec4 Triplanar(const TexturePattern &t, const Planar &q) {
    return Sample(t, q.A) * q.wA + Sample(t, q.B) * q.wB + Sample(t, q.C) * q.wC;
}

// The matcap blend of one normal; false when both of its weights are zero (a normal along Y).
bool Matcap(const TexturePattern &t, cVec3 n, cVec4 &Out) {
    if (n.x == 0.0f && n.y == 0.0f) {
        n.x += 0.01f;
        FastNormalize(n);
    }
    // The factor 0.45 keeps a unit normal's coordinates between 0.05 and 0.95, off the texture's
    // border.
    const float V = 0.45f * n.y + 0.5f;
    const cVec4 s1 = t.getPixelUV(0.45f * n.x + 0.5f, V);
    const cVec4 s2 = t.getPixelUV(0.45f * n.z + 0.5f, V);
    const float wx = n.x * n.x, wz = n.z * n.z;
    const float Sum = wx + wz;
    if (!(Sum > 0.0f)) {
        return false;
    }
    // The weights cross over: the lookup by X counts by the squared Z and the other way round, so
    // a surface facing Z is coloured by its X and Y tilt.
    Out = (s2 * wx + s1 * wz) / Sum;
    return true;
}

// How deep in a cavity the point lies, 0 .. 1, with the given strength.
float CavityDepth(VolumeObject &o, const cVec3 &p, float Intensity) {
    // Values under 0.5 count as cavity: c = 0.3 with Intensity 2 gives 0.4.
    const float c = o.GetCavity(p, 3.0f);
    return c < 0.5f ? std::min(1.0f, (0.5f - c) * Intensity) : 0.0f;
}

// Converting a non-finite or too large float to int is undefined, so the value is limited first
// and non-finite ones become zero.
int Truncate(float v) { return std::isfinite(v) ? int(std::clamp(v, -2e9f, 2e9f)) : 0; }

// The density that decides an entry's weight: a surface-mode object reads its proxy.
float EntryDensity(VolumeObject *o, const cVec3 &q) {
    // A surface-mode object without a proxy reports zero density, which drops it from both blends.
    if (o->SurfaceMode) {
        VolumeObject *Proxy = o->DensityProxy;
        return Proxy != nullptr ? Proxy->GetInterpValue(cVec3::TransformCoordinate(q, Proxy->Transform), false) : 0.0f;
    }
    return o->GetInterpValue(q, false);
}

} // namespace

// Colours are on a 0 to 255 scale. Normal is read as input only in surface mode and is overwritten
// only by methods 1 and 8, with the bumped normal; the others leave it as given.
cVec4 VolumeObject::GetObjectColor(const cVec3 &p, int *Spec, cVec3 *Normal) {
    if (Spec != nullptr) {
        *Spec = 0;
    }
    const ShaderEstimator *e = Estimator;
    const int Method = e != nullptr ? e->Method : 0;
    // With no estimator, or with a planar method on an object without positive Scale, the flat
    // colour and flat specular are used.
    if (e == nullptr || ((Method == 1 || Method == 8) && !(Scale > 0.0f))) {
        if (Spec != nullptr) {
            *Spec = FlatSpecular;
        }
        return DW2V4D(FlatColor) * ShaderGain;
    }
    if (Spec != nullptr) {
        *Spec = Truncate(e->Specularity);
    }
    cVec3 n = SurfaceMode && Normal != nullptr ? *Normal : GetInterpNormal(p, false);
    // Where every weight of a blend is zero the mean has no value: the plain tint stands in.
    const cVec4 Tint = DW2V4D(e->ModulationColor);
    const float Light = e->LightnessFactor;
    cVec4 Out;
    switch (Method) {
    case 1:
    case 8: {
        const Planar q = PlanarAt(p, n, e->OverallScale);
        if (!q.Valid) {
            return Tint;
        }
        cVec4 Base = Tint;
        if (e->CavityIntensity > 0.0f) {
            const float t = CavityDepth(*this, p, e->CavityIntensity);
            Base = Base * (1.0f - t) + DW2V4D(e->CavityColor) * t;
        }
        const cVec4 First = Triplanar(e->Textures[0], q);
        // Multiplies three colours on the 0 to 255 scale; dividing by 65536 brings the product
        // back: three full channels give about 253 before light and gain.
        Out = Mul(Mul(First, Base), DW2V4D(e->SamplerAvgColor)) * (Light * ShaderGain / 65536.0f);
        clamp4D(Out);
        const cVec4 a = Sample(e->Textures[1], q.A) / 255.0f;
        const cVec4 b = Sample(e->Textures[1], q.B) / 255.0f;
        const cVec4 c = Sample(e->Textures[1], q.C) / 255.0f;
        const float k = e->BumpCoefficient;
        // A channel value of 0.5 means no tilt. The y channel enters with the opposite sign
        // because the second planar coordinate is one minus the position.
        cVec3 Bump = cVec3(a.z - 0.5f, 0.5f - a.y, 0) * (n.z * n.z) + cVec3(0, b.z - 0.5f, 0.5f - b.y) * (n.x * n.x) +
                     cVec3(0.5f - c.y, 0, c.z - 0.5f) * (n.y * n.y);
        cVec3 Bumped = n - Bump * k;
        FastNormalize(Bumped);
        if (Normal != nullptr) {
            *Normal = Bumped;
        }
        if (Spec != nullptr) {
            *Spec = std::min(255, Truncate(e->Specularity * First.w * 0.5f));
        }
        return Out;
    }
    case 2: {
        cVec4 m;
        if (!Matcap(e->Textures[0], n, m)) {
            return Tint;
        }
        // Only two colours are multiplied here, so a single division by 255 restores the scale.
        Out = Mul(m, Tint) * (Light * ShaderGain / 255.0f);
        clamp4D(Out);
        return Out;
    }
    case 3:
    case 4: {
        const float t = Method == 4 ? CavityDepth(*this, p, e->CavityIntensity) : 0.0f;
        if (Method == 4 && Spec != nullptr) {
            *Spec = Truncate(float(*Spec) * (1.0f - t));
        }
        // Raised by 255 to match v, which is still an undivided product of two colours when they
        // are mixed.
        const cVec4 Cavity = DW2V4D(e->CavityColor) * 255.0f;
        cVec4 Sum(0, 0, 0, 0);
        for (const float *R : rmat) {
            const cVec3 m(R[0] * n.x + R[1] * n.y + R[2] * n.z, R[3] * n.x + R[4] * n.y + R[5] * n.z,
                          R[6] * n.x + R[7] * n.y + R[8] * n.z);
            cVec4 v;
            // One rotation that leaves the normal along Y abandons the whole sum for the plain
            // tint.
            if (!Matcap(e->Textures[0], m, v)) {
                return Tint;
            }
            v = Mul(v, Tint);
            if (t > 0.0f) {
                v = v * (1.0f - t) + Cavity * t;
            }
            Sum += v / 255.0f;
        }
        // The factor 0.125 is fixed, so the sum is a mean only while rmat holds eight rotations;
        // another count would change the brightness.
        Out = Sum * (0.125f * e->BrightnessFactor * Light * ShaderGain);
        clamp4D(Out);
        return Out;
    }
    case 5:
    case 6: {
        const Planar q = PlanarAt(p, n, e->OverallScale);
        if (!q.Valid) {
            return Tint;
        }
        // Method 5 takes the plane facing Y from the first texture and the other two from the
        // second.
        const cVec4 Texture = Method == 5 ? Sample(e->Textures[1], q.A) * q.wA + Sample(e->Textures[1], q.B) * q.wB +
                                                Sample(e->Textures[0], q.C) * q.wC
                                          : Triplanar(e->Textures[0], q);
        // Dividing by 128 makes a texture value of 128 leave the tint unchanged, while brighter
        // ones lift it up to the clamp.
        Out = Mul(Texture, Tint) * (Light / 128.0f);
        clamp4D(Out);
        if (Spec != nullptr) {
            *Spec = std::min(255, Truncate(e->Specularity * Out.w));
        }
        return Out;
    }
    case 7: {
        cVec4 Sum(0, 0, 0, 0);
        float Weight = 0;
        const cVec3 Axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (const cVec3 &a : Axes) {
            const float d = cVec3::Dot(n, a);
            // Reflects the axis about the normal for the lookup. The weights d * d add up to one
            // for a unit normal: n = (0.6, 0, 0.8) gives 0.36, 0 and 0.64.
            const cVec3 r = a - n * (2.0f * d);
            Sum += e->Textures[0].getPixelUV(r.x / 3.0f + 0.5f, r.y / 3.0f - 0.5f) * (0.6f * d * d);
            Weight += d * d;
        }
        if (!(Weight > 0.0f)) {
            return Tint;
        }
        Sum /= Weight;
        const float c = GetCavity(p, 3.0f);
        // The strength is fixed at 10, so a cavity value of 0.45 gives 0.5 and values of 0.4 or
        // less count as fully deep.
        const float H = c < 0.5f ? std::min(1.0f, (0.5f - c) * 10.0f) : 0.0f;
        if (Spec != nullptr) {
            *Spec = Truncate((1.3f - H) * 40.0f);
        }
        // Adds a fixed colour mixed by H between a cavity and an open tone; the modulation colour
        // takes no part in this method except as the fallback above.
        Sum.x += (0.275f * H + 0.455f * (1.0f - H)) * 0.6f * 255.0f;
        Sum.y += (0.325f * H + 0.581f * (1.0f - H)) * 0.57f * 255.0f;
        Sum.z += (0.243f * H + 0.828f * (1.0f - H)) * 0.4488f * 255.0f;
        const float k = Light * ShaderGain;
        Out = cVec4(Sum.x * k, Sum.y * k, Sum.z * k, 430.95f);
        clamp4D(Out);
        return Out;
    }
    default:
        return DW2V4D(FlatColor) * ShaderGain;
    }
}

// Blends the objects of the estimated list at p, using each one's density as its weight, so the
// deepest object dominates. The object it is called on has no special part.
unsigned int VolumeObject::GetInterpColorThrough(const cVec3 &p, int *Spec, cVec3 *Normal) {
    const DynArray<VORenderQueue> &L = EstimatedVisList();
    cVec4 ColorSum(0, 0, 0, 0);
    cVec3 NormalSum(0, 0, 0);
    float WeightSum = 0, SpecSum = 0;
    for (int i = 0; i < L.Count(); i++) {
        const VORenderQueue &E = L[i];
        VolumeObject *o = E.VObj;
        const cVec3 q = cVec3::TransformCoordinate(p, E.InvTransform);
        const float d = EntryDensity(o, q);
        if (!(d > 0.0f)) {
            continue;
        }
        float w = d / Iso;
        // Six squarings raise the ratio to the 64th power: a density at 0.9 of Iso weighs only
        // about 0.0012.
        for (int k = 0; k < 6; k++) {
            w *= w; // to the 64th
        }
        cVec3 m = Normal != nullptr ? *Normal : cVec3(0, 0, 0);
        int s = 0;
        const cVec4 c = o->GetObjectColor(q, &s, &m);
        ColorSum += c * w;
        // A normal still at zero means GetObjectColor supplied none, so it is taken from the
        // object itself.
        if (m.x == 0.0f && m.y == 0.0f && m.z == 0.0f) {
            m = o->GetInterpNormal(q, false);
        }
        E.TransformNrm(m);
        NormalSum += m * w;
        WeightSum += w;
        SpecSum += w * float(s);
    }
    // Where no object contributes the result is opaque black, and Spec and Normal stay as the
    // caller set them.
    if (!(WeightSum > 0.0f)) {
        return 0xFF000000u;
    }
    cVec4 c = ColorSum / WeightSum;
    if (Normal != nullptr) {
        // Deep points weigh up to 2^64: the sum's squared length would overflow a float, so it
        // is brought back to unit scale before it is normalised (the direction is the same).
        NormalSum /= WeightSum;
        FastNormalize(NormalSum);
        *Normal = NormalSum;
    }
    if (Spec != nullptr) {
        *Spec = Truncate(SpecSum / WeightSum);
    }
    c.w = 255.0f;
    return V4D2DW(c);
}

void VolumeObject::GetInterpColorThroughLayered(const cVec3 &p, BakedLayers &Out, cVec3 *Normal) {
    const DynArray<VORenderQueue> &L = EstimatedVisList();
    const cVec3 Given = Normal != nullptr ? *Normal : cVec3(0, 0, 0);
    // Out may already hold records from earlier calls; only those from First onward are rescaled
    // below.
    const int First = Out.Count();
    cVec3 NormalSum(0, 0, 0);
    float W = 0;
    for (int i = 0; i < L.Count(); i++) {
        const VORenderQueue &E = L[i];
        VolumeObject *o = E.VObj;
        const cVec3 q = cVec3::TransformCoordinate(p, E.InvTransform);
        const float d = EntryDensity(o, q);
        if (!(d > 0.0f)) {
            continue;
        }
        float w = d / Iso;
        for (int k = 0; k < 4; k++) {
            w *= w; // to the 16th
        }
        // With the 16th power this drops densities under about 0.65 of Iso.
        if (!(w > 0.001f)) {
            continue;
        }
        cVec3 m = Given;
        E.TransformNrmInv(m);
        int s = 0;
        const cVec4 c = o->GetObjectColor(q, &s, &m);
        E.TransformNrm(m);
        // Stored already multiplied by w; dividing by W afterwards turns the weights into shares
        // that add up to one.
        if (Out.Add({m * w, c * w, float(s) * w, w, o->ObjectId}) < 0) {
            break; // out of memory: the records so far still sum up below
        }
        W += w;
        NormalSum += m * w;
    }
    if (W > 0.0f) {
        NormalSum /= W;
        float b = 1.0f;
        for (int i = First; i < Out.Count(); i++) {
            BakedLayerInfo &r = Out[i];
            r.Normal /= W;
            r.Color /= W;
            r.Specular /= W;
            r.Weight /= W;
            if (i > First) {
                // Leaves in b the part not covered by the records after the first: shares of 0.2
                // and 0.8 give b = 0.2.
                b *= 1.0f - r.Weight;
            }
        }
        // The limits skip a lone record, whose b stays 1, and keep the divisor 1 - b above zero.
        // For shares 0.2 and 0.8 the first weight becomes 0.2 / 0.8 = 0.25.
        if (b > 0.1f && b < 0.99f) {
            BakedLayerInfo &r = Out[First];
            const float e = std::min(1.0f, r.Weight / (1.0f - b));
            if (e > 0.0f) {
                r.Weight = e;
                clamp4D(r.Color);
            }
        }
    }
    // The mean is handed back without normalising, so it is shorter than one where normals
    // disagree, and zero when nothing contributed.
    if (Normal != nullptr) {
        *Normal = NormalSum;
    }
}
