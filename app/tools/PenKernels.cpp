// The pen's point kernels: three per-vertex kernels and their per-texel twins. The stroke-start
// values are read before anything is written, because a face or tile without a stroke copy
// hands the live point as its own start.
#include "app/tools/GeneralPen.h"

#include "app/core/PackedColor.h"
#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/OneLayerInfo.h"
#include "app/layers/TempBrushInfo.h"
#include "app/paintmesh/MeshRecords.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/BasicPenShape.h"
#include "app/pens/TexturePattern.h"
#include "app/tools/GlobalModificator.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/PenSampling.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/tools/ToolServices.h"
#include "app/tools/TrajectoryMaster.h"

#include <algorithm>
#include <cmath>

using comms::cVec2;
using comms::cVec3;
using comms::cVec4;
using GP = GeneralPen;
using SM = SurfaceModificator;

// May be null; where it is set, the standard and drawing kernels call Prepare once per point and
// hand its Context to ModDepth, ModColor and ModSpecl. The two grow kernels do not consult it.
GlobalModificator *GLMOD = nullptr;
// While false, Prepare gets (0, 0) as its UV and the kernels skip the per-point UV lookup.
bool RequiresUV = false;

namespace {

bool InUVView() { return CPMS != nullptr && CPMS->LastPick.InUV; }
int CurrentLayerID() { return CPMS != nullptr ? CPMS->CurrLayer : 0; }
// The fallback of 1 leaves the drawing and per-texel grow depth at the plain PenRadius when CPMS
// is null.
float MeshScale() { return CPMS != nullptr ? CPMS->ModelScale : 1.0f; }
bool LayerLocked(const OneLayerInfo *Layer) { return Layer != nullptr && Layer->LockTransparency; }

// (1 - x² - y²)^(16 Falloff²), in double precision.
double FalloffFactor(float x, float y) {
    // The clamp keeps the base of the power at zero or above outside the unit circle. With Falloff
    // 0.25 the exponent is 1, so a point at (0.5, 0) gets 0.75; with 0.5 it is 4 and the point
    // gets about 0.32. Falloff 0 gives 1 everywhere.
    const double g = std::max(0.0, 1.0 - double(x) * double(x) - double(y) * double(y));
    const double f = double(GP::Falloff);
    return std::pow(g, 16.0 * f * f);
}

// The shape's sample at the point: the stroke's dabs (with the replayed brush sample) while
// drawing through the trajectory, else the shape itself, weighed by the falloff and tinted
// by the pen colour while drawing; DrawScale then scales the drawing weight.
template <class Record>
void SampleShape(BasicPenShape &Shape, Record &P, float s, bool Drawing, float DrawScale, float &w, cVec4 &cw,
                 cVec4 &chw) {
    // On this path w stays as it came in: the falloff, the pen colour and DrawScale are all
    // skipped. A stored BrushSample fills cw and chw before TMaster.Get and takes the values back
    // afterwards, so the order of the three calls matters.
    if (Drawing && SM::SimplifiedMaker) {
        if (P.BrushSample != nullptr) {
            P.BrushSample->ToCV(cw, chw);
        }
        TMaster.Get(P.Pos * s, cw, chw);
        if (P.BrushSample != nullptr) {
            P.BrushSample->FromCV(cw, chw);
        }
        return;
    }
    Shape.GetWeight8D(P.PenX, P.PenY, cw, chw, SM::DefaultMipLevel);
    if (Drawing) {
        w = float(double(w) * FalloffFactor(P.PenX, P.PenY));
        if (GP::EnableColor) {
            cw.x *= GP::CurrColor1.x;
            cw.y *= GP::CurrColor1.y;
            cw.z *= GP::CurrColor1.z;
        }
        // The per-vertex kernel passes 1 here and the per-texel one S / R. This is the only way S
        // and R reach TexelStd's result, and only when drawing straight from the shape.
        w *= DrawScale;
    }
}

// Points seen at a grazing angle fade out.
void FacingFactor(float &w, float vd) {
    if (!SM::UseViewDir || InUVView()) {
        return;
    }
    // The curve t²(2 - t)² climbs from 0 at t = 0 to 1 at t = 1, so it meets the untouched weight
    // without a step. Full weight starts at |vd| = 2/3 with FadeOnEdge and at 1/6 without. For vd
    // = -0.1 the factors are about 0.077 and 0.71.
    const float t = std::fabs(vd) * (BasicPenShape::FadeOnEdge ? 1.5f : 6.0f);
    if (t <= 1.0f) {
        w *= t * t * (2.0f - t) * (2.0f - t);
    }
}

// The strip's weights at the point. The landed shapes read no falloff, so the user's Falloff is
// never touched here, while other workers run kernels at once.
void ApplyStrip(float StripU, float StripV, cVec4 &cw, cVec4 &chw, float EraseScale) {
    BasicPenShape *Strip = GP::CurrentStripPtr;
    if (GP::CurrentStrip <= 0 || Strip == nullptr) {
        return;
    }
    cVec4 sc(0.0f, 0.0f, 0.0f, 0.0f), sch(0.0f, 0.0f, 0.0f, 0.0f);
    // V goes in first and U second, the reverse of this function's own parameter order.
    Strip->GetWeight8D(StripV, StripU, sc, sch, 0.0f);
    for (int i = 0; i < 4; i++) {
        cw[i] *= sc[i];
    }
    chw.x *= sch.x;
    chw.y *= sch.y;
    // EraseScale touches only the erasing weight: S / R from the per-vertex kernel, 1 from the
    // per-texel one. Without a shape chw.z is 0 and the strip cannot bring erasing in.
    chw.z *= EraseScale * sch.z;
}

// The fourth component is left out, because it holds specular or opacity and not colour.
float Sum3Dist(const cVec4 &a, const cVec4 &b) {
    return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
}

// The caller must make sure that n is above zero. Out may be the same vector as Base, as in the
// grow kernels, since each component is read before it is written; Out.w is left alone.
void Blend3(cVec4 &Out, const cVec4 &Base, float q, const cVec4 &P, float op, float n) {
    for (int i = 0; i < 3; i++) {
        Out[i] = (q * Base[i] + op * P[i]) / n;
    }
}

// ---- the material and the stencil (PenSampling.h)

cVec3 ThroughUVMatrix(const TexturePatternTransform &T, cVec3 Texel) {
    // Texel is a by-value copy, so converting it in place does not reach the caller. The product
    // below treats it as a row vector, with the fourth matrix row as the translation.
    cTool_Services::UVSToS(Texel);
    const comms::cMat4 &M = T.UVMatrix;
    cVec3 r;
    for (int j = 0; j < 3; j++) {
        r[j] = Texel.x * M.m[0][j] + Texel.y * M.m[1][j] + Texel.z * M.m[2][j] + M.m[3][j];
    }
    return r;
}

} // namespace

// Without a pen material the default point is returned; MaterialSlot answers null under the same
// condition, so the texture steps never sample with it. In the UV view only m is filled, from the
// texel, while on the model ToUV2 fills m2 as well, using the normal.
MaterialPoint MaterialAt(const cVec3 &Q, const cVec3 &N, float s, const cVec3 &UVTexel) {
    MaterialPoint p;
    if (GP::CurrentPen == 0 || GP::CurrentPenPtr == nullptr) {
        return p;
    }
    if (InUVView()) {
        p.m = ThroughUVMatrix(TransMtl, UVTexel);
    } else {
        p.m = Q * s;
        TransMtl.ToUV2(p.m, p.m2, &N);
    }
    return p;
}

// Null means that the texture step leaves its values as they are. The kernels use slot 0 for
// depth, 1 for colour, 2 for opacity and 3 for specular; k is not range-checked.
const TexturePattern *MaterialSlot(int k) {
    const OnePenStyle *Mtl = GP::CurrentPenPtr;
    if (GP::CurrentPen == 0 || Mtl == nullptr || !Mtl->ChannelEnabled[k]) {
        return nullptr;
    }
    return Mtl->Channels[k];
}

void ApplyStencil(float &w, const cVec3 &Q, float s, const cVec3 &UVTexel) {
    const TextureMask *Mask = GP::CurrentPatternPtr;
    if (Mask == nullptr || Mask->Pattern == nullptr) {
        return;
    }
    cVec3 p;
    if (InUVView()) {
        p = ThroughUVMatrix(TransMask, UVTexel);
    } else {
        p = Q * s;
        TransMask.ToUV(p, nullptr);
    }
    // Only the green level counts: 51 gives a factor of 0.2, or 0.8 with InvertMask. A missing
    // mask or pattern has already returned with w unchanged, whatever InvertMask says.
    float k = Mask->Pattern->getPixelUV(p.x, p.y).y / 255.0f;
    if (GP::InvertMask) {
        k = 1.0f - k;
    }
    w *= k;
}

namespace {

// The depth texture scales d by its green level about the pattern's mean green.
void DepthTexture(float &d, const MaterialPoint &M) {
    if (const TexturePattern *t = MaterialSlot(0)) {
        const cVec4 v = t->getPixelUV2(M.m, M.m2);
        // A level equal to the mean gives no depth and a darker one reverses the direction. With a
        // mean of 128, a level of 192 scales d by 0.25 and a level of 64 by -0.25.
        d = float(double(d) * (double(v.y) - double(t->MeanColor.y)) / 256.0);
    }
}

// The colour texture tints the target and scales its opacity; answers the opacity factor.
float ColorTexture(cVec4 &Pc, float &op, const MaterialPoint &M) {
    const TexturePattern *t = MaterialSlot(1);
    if (t == nullptr) {
        return 1.0f;
    }
    // The levels are divided by 256, so even a full 255 tints and weighs by slightly less than 1.
    // The returned alpha factor is used by ModifyPointGrow, which passes it on to its specular
    // opacity.
    const cVec4 v = t->getPixelUV2(M.m, M.m2);
    Pc.x *= v.x / 256.0f;
    Pc.y *= v.y / 256.0f;
    Pc.z *= v.z / 256.0f;
    op *= v.w / 256.0f;
    return v.w / 256.0f;
}

// The opacity texture of the additive kernels; answers its factor.
float OpacityTexture(float &op, const MaterialPoint &M) {
    const TexturePattern *t = MaterialSlot(2);
    if (t == nullptr) {
        return 1.0f;
    }
    const double k = double(t->getPixelUV2(M.m, M.m2).y) / 256.0;
    op = float(double(op) * k);
    return float(k);
}

void SpecularTexture(float &sp, const MaterialPoint &M) {
    if (const TexturePattern *t = MaterialSlot(3)) {
        sp *= t->getPixelUV2(M.m, M.m2).y / 255.0f;
    }
}

// False without a shape as well, and then the kernels blend from the current colour instead of the
// stroke-start one.
bool ShapeNotBySpots() { return GP::CurrentShapePtr != nullptr && !GP::CurrentShapePtr->DrawBySpots; }

// ---- the standard and drawing kernels share every step but a few

struct KernelKind {
    // Set for the kernels that draw the shape itself. It selects the falloff and tint in
    // SampleShape, leaves out the strip and changes the depth scale and the source of the target
    // colour.
    bool Drawing;
};

// Works out the weight w, then applies depth, colour and specular in turn. Depth and specular
// replace the stored value only when the new one goes further, so overlapping dabs of a stroke do
// not pile up there. Returns w, or 0 for a point that was rejected before anything in the layer
// changed.
float VertexStd(const KernelKind &K, float s, ModPointInfo &P, float R, float S) {
    const float r2 = P.PenX * P.PenX + P.PenY * P.PenY;
    // The negated comparison also rejects a NaN pen coordinate, which a plain "greater or equal"
    // test would let through.
    if (K.Drawing ? !(r2 < 1.0f) : !(std::sqrt(r2) < 1.0f)) {
        return 0.0f;
    }
    if (P.Point == nullptr || P.LayerPoint == nullptr) {
        return 0.0f;
    }
    const cVec3 N = P.Point->Normal, Q = P.Point->Pos;
    const float f = P.Point->Freeze;
    GlobalModificator *G = GLMOD;
    cVec4 Context(0.0f, 0.0f, 0.0f, 0.0f);
    if (G != nullptr) {
        const cVec2 uv = RequiresUV ? cTool_Services::GetUVfrmPI(P) : cVec2(0.0f, 0.0f);
        Context = G->Prepare(Q * s, N, uv);
    }
    const float vd = cVec3::Dot(SM::ViewDir, N);
    // A positive dot product means that the normal points the same way as the view, so the surface
    // faces away and takes no paint.
    if (SM::UseViewDir && vd > 0.0f) {
        return 0.0f;
    }
    P.Normal = N;
    OneLayerPoint &L = *P.LayerPoint;
    const OneLayerPoint Start = P.HistoryPoint != nullptr ? *P.HistoryPoint : L;
    const cVec3 UVTexel(P.TexU, P.TexV, 0.0f);
    const MaterialPoint M = MaterialAt(Q, N, s, UVTexel);

    float w = P.Weight;
    // These defaults stand when there is no shape: full depth, colour and specular weight, and
    // zero erasing in chw.z.
    cVec4 cw(1.0f, 1.0f, 1.0f, 1.0f), chw(1.0f, 1.0f, 0.0f, 0.0f);
    if (BasicPenShape *Shape = GP::CurrentShapePtr) {
        SampleShape(*Shape, P, s, K.Drawing, 1.0f, w, cw, chw);
        // Freeze scales depth, specular level and erasing through chw, and colour opacity through
        // cw.w, but leaves the tint alone so that half-frozen points do not turn darker. At f = 1
        // cw.w is 0 and the kernel returns before the colour step.
        chw *= 1.0f - f;
        cw.w *= 1.0f - f;
        FacingFactor(w, vd);
    }
    ApplyStencil(w, Q, s, UVTexel);
    if (!K.Drawing) {
        ApplyStrip(P.StripU, P.StripV, cw, chw, S / R);
    }
    if (GP::DepthOnColorDependence != 0) {
        cTool_Services::OperateDependence(w, P);
    }
    const bool AboveBase = CurrentLayerID() > 0;

    if (GP::EnableChannel[0]) {
        float d = chw.x * w * GP::DeepDegree;
        if (K.Drawing) {
            d *= GP::PenRadius / MeshScale();
        } else {
            d *= GP::AllowDepthVariation ? S : GP::PenRadius / s;
        }
        DepthTexture(d, M);
        // Erasing comes before the comparison below, so the new depth competes with what is left
        // of the old offset. It applies only when the current layer's ID is above 0.
        if (AboveBase) {
            L.Offset *= 1.0f - chw.z;
        }
        if (G != nullptr) {
            G->ModDepth(d, Context);
        }
        // With DepthAction the depth is measured from the stroke's start. If the start lies at 2
        // along N, the layer at 2.3 and d is 0.5, then 0.5 beats 0.3 and the offset becomes 2.5; a
        // later d of 0.4 changes nothing. Otherwise d is compared with the whole offset along N
        // and replaces it, dropping any sideways part.
        if (GP::DepthAction) {
            if (std::fabs(d) > std::fabs(cVec3::Dot(L.Offset - Start.Offset, N))) {
                L.Offset = Start.Offset + N * d;
            }
        } else if (std::fabs(d) > std::fabs(cVec3::Dot(N, L.Offset))) {
            L.Offset = N * d;
        }
    }
    // Depth is already applied at this point; only colour and specular are skipped for a
    // negligible shape opacity or when both channels are off.
    if (!(cw.w > 0.005f) || (!GP::EnableChannel[1] && !GP::EnableChannel[3])) {
        return w;
    }
    // In the per-vertex record the fourth colour component is the specular level, and the opacity
    // is a separate 0..1 float. The per-texel record has it the other way round.
    const cVec4 C0 = DW2V4D(Start.Color), C = DW2V4D(L.Color);
    cVec4 New = C0;
    float a = 0.0f;
    if (GP::EnableChannel[1]) {
        float op = cw.w * w * GP::ColorOpacity;
        if (!K.Drawing && GP::AllowOpacityVariation) {
            op *= S / R;
        }
        op = std::min(1.0f, op);
        cVec4 Pc;
        // When drawing, SampleShape has already put the pen colour into cw, so multiplying by
        // CurrColor1 here would apply it twice. The standard kernel applies it here, or uses white
        // when EnableColor is off.
        if (K.Drawing) {
            Pc = cVec4(255.0f * cw.x, 255.0f * cw.y, 255.0f * cw.z, 255.0f);
        } else {
            Pc = GP::EnableColor ? GP::CurrColor1 * 255.0f : cVec4(255.0f, 255.0f, 255.0f, 255.0f);
            Pc.x *= cw.x;
            Pc.y *= cw.y;
            Pc.z *= cw.z;
        }
        ColorTexture(Pc, op, M);
        if (G != nullptr) {
            G->ModColor(Pc, op, Context);
        }
        // The erasing must come before o is read, so that the blend weighs the old colour by the
        // opacity that is left.
        if (AboveBase) {
            L.Opacity *= 1.0f - chw.z;
        }
        const float o = L.Opacity;
        // q is the share of the old colour still showing and n the combined opacity. With op = 0.5
        // and o = 0.5, q is 0.25 and n is 0.75, so an old level of 60 and a target of 120 blend to
        // 100. When both opacities are 0 the test below avoids dividing by zero.
        const float q = (1.0f - op) * o, n = q + op;
        if (n > 0.0f) {
            a = op;
            // Blending from the stroke's start stops overlapping dabs from building up. On an
            // opaque layer with start 0 and target 200, op 0.5 gives 100; a later op of 0.25 would
            // give only 50, which is further from the target, so 100 stays. The other branch
            // blends from the current colour and does build up: 100 becomes 150 with a second op
            // of 0.5.
            if (GP::ColorUsage == 0 && ShapeNotBySpots()) {
                Blend3(New, C0, q, Pc, op, n);
                if (Sum3Dist(New, Pc) > Sum3Dist(C, Pc)) {
                    New.x = C.x, New.y = C.y, New.z = C.z;
                }
            } else {
                Blend3(New, C, q, Pc, op, n);
            }
        }
    }
    if (GP::EnableChannel[3]) {
        float sp = 255.0f * GP::SpecularDegree * chw.y;
        SpecularTexture(sp, M);
        if (G != nullptr) {
            // ModSpecl wants an opacity too; it gets a throwaway 1, and so is worked out below
            // without it.
            float One = 1.0f;
            G->ModSpecl(sp, One, Context);
        }
        sp = std::min(255.0f, sp);
        float so = cw.w * w * GP::SpecularOpacity;
        if (!K.Drawing && GP::AllowSpecVariation) {
            so *= S / R;
        }
        so = std::min(1.0f, so);
        // The candidate starts from the stroke-start level, and the current level stays unless the
        // candidate is strictly nearer to sp. From 0 towards 200 with so = 0.5 the candidate is
        // 100, which does not replace a current 150.
        const float cand = sp * so + (1.0f - so) * C0.w;
        New.w = std::fabs(cand - sp) < std::fabs(C.w - sp) ? cand : C.w;
    }
    L.Color = V4D2DW(New);
    // A locked layer still takes the new colour and specular written above; the lock only holds
    // back this raise of the opacity.
    if (!LayerLocked(P.Layer)) {
        const float t = (1.0f - a) * Start.Opacity + a * a;
        L.Opacity = std::max(L.Opacity, t);
    }
    return w;
}

// ---- the per-texel standard and drawing kernels

float TexelStd(const KernelKind &K, float s, ModPointInfoPL &P, float R, float S) {
    // Follows the same steps as VertexStd on a texel record, where depth is one signed number
    // along the normal, not a vector, opacity is the colour's top byte and specular has a byte of
    // its own.
    const float r2 = P.PenX * P.PenX + P.PenY * P.PenY;
    if (K.Drawing ? !(r2 < 1.0f) : !(std::sqrt(r2) < 1.0f)) {
        return 0.0f;
    }
    if (P.LayerTexel == nullptr) {
        return 0.0f;
    }
    const cVec3 N = P.Normal;
    // Freeze is stored in 16 bits here, so 65535 is fully frozen; a missing Texel counts as not
    // frozen.
    const float f = P.Texel != nullptr ? float(P.Texel->Freeze) / 65535.0f : 0.0f;
    GlobalModificator *G = GLMOD;
    cVec4 Context(0.0f, 0.0f, 0.0f, 0.0f);
    if (G != nullptr) {
        const cVec2 uv = RequiresUV ? cTool_Services::GetUVfrmPIPL(P) : cVec2(0.0f, 0.0f);
        Context = G->Prepare(P.Pos * s, N, uv);
    }
    const float vd = cVec3::Dot(SM::ViewDir, N);
    if (SM::UseViewDir && vd > 0.0f) {
        return 0.0f;
    }
    OneLayerPoint2D &L = *P.LayerTexel;
    const OneLayerPoint2D Start = P.HistoryTexel != nullptr ? *P.HistoryTexel : L;
    const uint32_t ColorBefore = L.Color;
    // The half moves the sample from the texel's corner to its centre.
    const cVec3 UVTexel(float(P.X) + 0.5f, float(P.Y) + 0.5f, 0.0f);
    const MaterialPoint M = MaterialAt(P.Pos, N, s, UVTexel);

    float w = P.Weight;
    cVec4 cw(1.0f, 1.0f, 1.0f, 1.0f), chw(1.0f, 1.0f, 0.0f, 0.0f);
    if (BasicPenShape *Shape = GP::CurrentShapePtr) {
        SampleShape(*Shape, P, s, K.Drawing, S / R, w, cw, chw);
        chw *= 1.0f - f;
        cw.w *= 1.0f - f;
        FacingFactor(w, vd);
    }
    ApplyStencil(w, P.Pos, s, UVTexel);
    if (!K.Drawing) {
        ApplyStrip(P.StripU, P.StripV, cw, chw, 1.0f);
    }
    if (GP::DepthOnColorDependence != 0) {
        cTool_Services::OperateDependencePL(w, P);
    }
    const bool AboveBase = CurrentLayerID() > 0;

    if (GP::EnableChannel[0]) {
        float d = chw.x * w * GP::DeepDegree * GP::PenRadius / (K.Drawing ? MeshScale() : s);
        DepthTexture(d, M);
        if (AboveBase) {
            L.Depth *= 1.0f - chw.z;
        }
        if (G != nullptr) {
            G->ModDepth(d, Context);
        }
        if (GP::DepthAction) {
            if (std::fabs(d) > std::fabs(L.Depth - Start.Depth)) {
                L.Depth = Start.Depth + d;
            }
        } else if (std::fabs(L.Depth) < std::fabs(d)) {
            L.Depth = d;
        }
    }
    if (!(cw.w > 0.005f) || (!GP::EnableChannel[1] && !GP::EnableChannel[3])) {
        return w;
    }
    const cVec4 C0 = DW2V4D(Start.Color), C = DW2V4D(L.Color);
    cVec4 New = C0;
    float a = 0.0f;
    if (GP::EnableChannel[1]) {
        float op = std::min(1.0f, cw.w * w * GP::ColorOpacity);
        cVec4 Pc;
        if (K.Drawing) {
            Pc = cVec4(255.0f * cw.x, 255.0f * cw.y, 255.0f * cw.z, 255.0f);
        } else {
            Pc = GP::EnableColor ? GP::CurrColor1 * 255.0f : cVec4(255.0f, 255.0f, 255.0f, 255.0f);
            Pc.x *= cw.x;
            Pc.y *= cw.y;
            Pc.z *= cw.z;
        }
        ColorTexture(Pc, op, M);
        float opm = op;
        if (G != nullptr) {
            G->ModColor(Pc, opm, Context);
        }
        // The drawing kernel starts from the stroke-start colour whenever the shape paints
        // continuously; the standard one only for the first colour.
        const bool FromStart = K.Drawing ? ShapeNotBySpots() : GP::ColorUsage == 0 && ShapeNotBySpots();
        const cVec4 &Base = FromStart ? C0 : C;
        // Colour and opacity need not come from the same moment: the standard kernel takes the
        // current opacity even when it blends from the stroke-start colour, while the drawing
        // kernel takes both from the start.
        float o = (K.Drawing && FromStart ? C0.w : C.w) / 255.0f;
        if (AboveBase) {
            o *= 1.0f - chw.z;
        }
        const float q = (1.0f - opm) * o, n = q + opm;
        if (n > 0.0f) {
            a = opm;
            Blend3(New, Base, q, Pc, opm, n);
            // When drawing through the trajectory the fresh blend is always taken, even if the
            // current colour is nearer to the target. Direct drawing keeps the nearer one, also
            // for shapes drawn by spots.
            const bool KeepCloser = K.Drawing ? !SM::SimplifiedMaker : FromStart;
            if (KeepCloser && Sum3Dist(New, Pc) > Sum3Dist(C, Pc)) {
                New.x = C.x, New.y = C.y, New.z = C.z;
            }
        }
        // This value lasts only on a layer with locked transparency; otherwise the opacity step at
        // the end sets New.w again.
        New.w = o * 255.0f;
    }
    if (GP::EnableChannel[3]) {
        float sp = 255.0f * GP::SpecularDegree * chw.y;
        SpecularTexture(sp, M);
        if (G != nullptr) {
            float One = 1.0f;
            G->ModSpecl(sp, One, Context);
        }
        sp = std::min(255.0f, sp);
        const float so = std::min(1.0f, cw.w * w * GP::SpecularOpacity);
        const float cand = sp * so + float(Start.Specular) * (1.0f - so);
        if (std::fabs(float(L.Specular) - sp) > std::fabs(cand - sp)) {
            // The clamp keeps the float within a byte's range before the conversion, which drops
            // the fraction.
            L.Specular = uint8_t(std::clamp(cand, 0.0f, 255.0f));
        }
    }
    if (!LayerLocked(P.Layer)) {
        const float o0 = float(Start.Color >> 24), o1 = float(ColorBefore >> 24);
        // Stroke-start opacity and paint combine as layered coverage: a start of 102 (0.4) with a
        // = 0.5 gives 255 - 127.5 * 0.6 = 178.5. Working from the start keeps dabs from adding up,
        // and the maximum keeps the opacity from falling below what the texel had before this
        // call.
        New.w = std::max(o1, std::min(255.0f, 255.0f - (255.0f - 255.0f * a) * (1.0f - o0 / 255.0f)));
    }
    L.Color = V4D2DW(New);
    return w;
}

} // namespace

// The value in braces is KernelKind::Drawing; the two entry points ending in PS pass true.
float GeneralPen::ModifyPoint(float s, ModPointInfo &P, float R, float S) { return VertexStd({false}, s, P, R, S); }

float GeneralPen::ModifyPointPS(float s, ModPointInfo &P, float R, float S) { return VertexStd({true}, s, P, R, S); }

float GeneralPen::ModifyPointPL(float s, ModPointInfoPL &P, float R, float S) { return TexelStd({false}, s, P, R, S); }

float GeneralPen::ModifyPointPLPS(float s, ModPointInfoPL &P, float R, float S) {
    return TexelStd({true}, s, P, R, S);
}

// Adds to the layer on every call instead of keeping the strongest dab, so it reads no
// stroke-start copy and repeated calls build up. The factor of 0.125 makes each pass of a shape
// lay down an eighth of its weight.
float GeneralPen::ModifyPointGrow(float s, ModPointInfo &P, float R, float S) {
    if (!(P.PenX * P.PenX + P.PenY * P.PenY < 1.0f) || P.Point == nullptr || P.LayerPoint == nullptr) {
        return 0.0f;
    }
    const cVec3 N = P.Point->Normal;
    const float vd = cVec3::Dot(SM::ViewDir, N);
    if (SM::UseViewDir && vd > 0.0f) {
        return 0.0f;
    }
    OneLayerPoint &L = *P.LayerPoint;
    const cVec3 UVTexel(P.TexU, P.TexV, 0.0f);
    const MaterialPoint M = MaterialAt(P.Point->Pos, N, s, UVTexel);
    float w = 1.0f;
    cVec4 c(0.0f, 0.0f, 0.0f, 0.0f), e(0.0f, 0.0f, 0.0f, 0.0f);
    if (BasicPenShape *Shape = CurrentShapePtr) {
        if (SM::SimplifiedMaker) {
            TMaster.GetA(P.Pos * s, c, e);
            w = float(double(w) * double(c.w) * 0.125);
        } else {
            w = Shape->GetWeight(P.PenX, P.PenY, 0.0f) * 0.125f;
            w = float(double(w) * FalloffFactor(P.PenX, P.PenY));
            if (EnableColor) {
                c = cVec4(CurrColor1.x, CurrColor1.y, CurrColor1.z, 1.0f);
            }
        }
        w *= 1.0f - P.Point->Freeze;
        FacingFactor(w, vd);
    }
    ApplyStencil(w, P.Point->Pos, s, UVTexel);
    if (DepthOnColorDependence != 0) {
        cTool_Services::OperateDependence(w, P);
    }
    if (EnableChannel[0]) {
        float d = w * DeepDegree * (AllowDepthVariation ? S : PenRadius / s);
        DepthTexture(d, M);
        // The offset accumulates along the current normal: two passes with d = 0.1 move the point
        // by 0.2.
        L.Offset = L.Offset + N * d;
    }
    if (!EnableChannel[1] && !EnableChannel[3]) {
        return w;
    }
    cVec4 C = DW2V4D(L.Color);
    float a = 0.0f;
    // The colour texture's and the opacity texture's share of the opacity, which the specular
    // opacity takes too.
    float l = 1.0f;
    if (EnableChannel[1]) {
        float op = w * ColorOpacity;
        if (AllowDepthVariation) {
            op *= S / R;
        }
        op = std::min(1.0f, op);
        cVec4 Pc(255.0f * c.x, 255.0f * c.y, 255.0f * c.z, 0.0f);
        l = ColorTexture(Pc, op, M);
        l *= OpacityTexture(op, M);
        const float o = L.Opacity;
        const float q = (1.0f - op) * o, n = op + q;
        if (n > 0.0f) {
            Blend3(C, C, q, Pc, op, n);
        }
        a = op;
    }
    if (EnableChannel[3]) {
        float sp = std::min(255.0f, 255.0f * SpecularDegree);
        float so = l * SpecularOpacity * w * ColorOpacity;
        if (AllowSpecVariation) {
            so *= S / R;
        }
        so = std::min(1.0f, so);
        SpecularTexture(sp, M);
        C.w = (1.0f - so) * C.w + sp * so;
        // The opacity grows by the larger of the colour and specular shares, so a stroke with only
        // the specular channel on also makes the layer visible.
        a = std::max(a, so);
    }
    L.Color = V4D2DW(C);
    if (!LayerLocked(P.Layer)) {
        // The sum is capped at 1, so 0.9 plus 0.3 ends at 1.
        L.Opacity = std::min(1.0f, L.Opacity + a);
    }
    return w;
}

float GeneralPen::ModifyPointGrowPL(float s, ModPointInfoPL &P, float R, float S) {
    if (!(P.PenX * P.PenX + P.PenY * P.PenY < 1.0f) || P.LayerTexel == nullptr) {
        return 0.0f;
    }
    if (SM::UseViewDir && cVec3::Dot(SM::ViewDir, P.Normal) > 0.0f) {
        return 0.0f;
    }
    OneLayerPoint2D &L = *P.LayerTexel;
    const cVec3 UVTexel(float(P.X) + 0.5f, float(P.Y) + 0.5f, 0.0f);
    const MaterialPoint M = MaterialAt(P.Pos, P.Normal, s, UVTexel);
    float w = 1.0f;
    // Without a shape both stay zero, so depth step, colour opacity and specular opacity all come
    // out as 0.
    cVec4 cw(0.0f, 0.0f, 0.0f, 0.0f), chw(0.0f, 0.0f, 0.0f, 0.0f);
    if (BasicPenShape *Shape = CurrentShapePtr) {
        if (SM::SimplifiedMaker) {
            TMaster.GetA(P.Pos * s, cw, chw);
        } else {
            Shape->GetWeight8D(P.PenX, P.PenY, cw, chw, SM::DefaultMipLevel);
            w = float(double(w) * FalloffFactor(P.PenX, P.PenY));
            if (EnableColor) {
                cw.x *= CurrColor1.x;
                cw.y *= CurrColor1.y;
                cw.z *= CurrColor1.z;
            }
        }
        // The eighth goes into the sample's weights and not into w, so the returned w does not
        // include it, unlike in ModifyPointGrow. chw.y is left whole because it sets the specular
        // level to reach, not the amount laid down per pass.
        cw.w *= 0.125f;
        chw.x *= 0.125f;
        chw.z *= 0.125f;
    }
    ApplyStencil(w, P.Pos, s, UVTexel);
    if (DepthOnColorDependence != 0) {
        cTool_Services::OperateDependencePL(w, P);
    }
    if (EnableChannel[0]) {
        float d = PenRadius / MeshScale() * w * DeepDegree * chw.x;
        DepthTexture(d, M);
        L.Depth += d;
    }
    if (EnableChannel[1]) {
        float op = w * ColorOpacity * cw.w;
        if (AllowDepthVariation) {
            op *= S / R;
        }
        op = std::min(1.0f, op);
        cVec4 Pc(255.0f * cw.x, 255.0f * cw.y, 255.0f * cw.z, 0.0f);
        ColorTexture(Pc, op, M);
        OpacityTexture(op, M);
        cVec4 C = DW2V4D(L.Color);
        const float o = C.w / 255.0f;
        const float q = (1.0f - op) * o, n = op + q;
        if (n > 0.0f) {
            Blend3(C, C, q, Pc, op, n);
            // Blend3 leaves C.w alone, so a locked layer gets its old opacity back when the colour
            // is packed again.
            if (!LayerLocked(P.Layer)) {
                C.w = std::min(1.0f, o + op) * 255.0f;
            }
            L.Color = V4D2DW(C);
        }
    }
    if (EnableChannel[3]) {
        float sp = std::min(255.0f, 255.0f * SpecularDegree * chw.y);
        float so = SpecularOpacity * w * cw.w;
        if (AllowSpecVariation) {
            so *= S / R;
        }
        so = std::min(1.0f, so);
        SpecularTexture(sp, M);
        // The target is sp + so: at most one level above the per-vertex twin's.
        const float g = std::clamp(sp + so, 0.0f, 255.0f);
        L.Specular = uint8_t(std::clamp(float(L.Specular) * (1.0f - so) + g * so, 0.0f, 255.0f));
    }
    return w;
}
