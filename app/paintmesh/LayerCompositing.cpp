/*
 * Composites paint layers, bottom up, into the displacement, colour, specular and opacity of face
 * points and tile texels, and reads or writes single channels of layer records. The compositing
 * methods find the mask blocks first, then pass layer after layer over a running composite;
 * ColorOp picks the blend function and DepthOp the displacement operation. The two
 * ConvertLayerToSimpleBlending walks repeat that composite up to one layer and store the outcome
 * in the layer's own records. PointMerger works a point at a time and needs PrepareForFace, then
 * PrepareForPoint, before ApplyLayerPoint.
 */
#include "app/paintmesh/LayerCompositing.h"

#include "app/core/PackedColor.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PolyMesh.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>

namespace {
using comms::cVec3;
using comms::cVec4;

float Clamp255(float v) { return v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v; }
double Clamp255d(double v) { return v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v; }

// Replaces each of the four channels of s by f(s, d). In the blend functions s is the layer's
// colour and receives the result, d is the composite below, and the channels run 0..255. The
// fourth channel is blended like the others.
template <class F> void Each4(cVec4 &s, const cVec4 &d, F f) {
    for (int i = 0; i < 4; i++) {
        s[i] = f(s[i], d[i]);
    }
}

void Darken(cVec4 &s, const cVec4 &d, float &) { Each4(s, d, [](float a, float b) { return std::min(a, b); }); }
void Multiply(cVec4 &s, const cVec4 &d, float &) { Each4(s, d, [](float a, float b) { return a * b / 255.0f; }); }
// The layer's colour is first faded toward white by its alpha, so a weak layer burns less. With a
// = 128, full alpha and b = 200 the result is (1 - 55 / 128) * 255, about 145. A faded value of 0
// skips the division and gives 0. The result can fall below 0, which the callers clamp.
void ColorBurn(cVec4 &s, const cVec4 &d, float &Alpha) {
    const double al = Alpha;
    Each4(s, d, [al](float a, float b) {
        double t = a * al + (1.0 - al) * 255.0;
        if (t > 0.0) {
            t = (1.0 - (255.0 - b) / t) * 255.0;
        }
        return float(std::min(t, 255.0));
    });
    // The alpha has already been worked into the colour, so the weight handed back is raised: from
    // an alpha of 0.25 on it is 1.
    Alpha = std::min(1.0f, 4.0f * Alpha);
}
// Lowers b by the layer's darkness times its alpha: a = 200, alpha 0.5 and b = 100 give 100 + 100
// - 127.5 = 72.5. As in ColorBurn, the alpha is used inside the formula and is then raised
// fourfold, up to 1, for the weight.
void LinearBurn(cVec4 &s, const cVec4 &d, float &Alpha) {
    const float al = Alpha;
    Each4(s, d, [al](float a, float b) { return std::max(0.0f, a * al + b - 255.0f * al); });
    Alpha = std::min(1.0f, 4.0f * Alpha);
}
void Lighten(cVec4 &s, const cVec4 &d, float &) { Each4(s, d, [](float a, float b) { return std::max(a, b); }); }
void Screen(cVec4 &s, const cVec4 &d, float &) {
    Each4(s, d, [](float a, float b) { return float(255.0 - (255.0 - a) * (255.0 - b) / 255.0); });
}
void ColorDodge(cVec4 &s, const cVec4 &d, float &) {
    Each4(s, d, [](float a, float b) {
        // A layer channel of 255 would divide by zero; it skips the division and stays 255.
        // Otherwise a = 128 over b = 100 gives 100 * 255 / 127, about 201.
        if (a < 255.0f) {
            a = b * 255.0f / (255.0f - a);
        }
        return std::min(a, 255.0f);
    });
}
void LinearDodge(cVec4 &s, const cVec4 &d, float &) { Each4(s, d, [](float a, float b) { return std::min(255.0f, a + b); }); }
// The composite below chooses the branch: over b = 64 a layer value of 100 is multiplied down to
// about 50, over b = 192 it is screened up to about 179. HardLight is the same formula with the
// two colours exchanged.
void Overlay(cVec4 &s, const cVec4 &d, float &) {
    Each4(s, d, [](float a, float b) {
        return float(b < 128.0f ? a * 2.0 * b / 255.0 : 255.0 - (255.0 - a) * (255.0 - b) / 128.0);
    });
}
// A dark layer value scales b down and a light one lifts it toward 255. Over b = 200, a = 0 gives
// about 100 and a = 255 gives about 228.
void SoftLight(cVec4 &s, const cVec4 &d, float &) {
    Each4(s, d, [](float a, float b) {
        return a < 128.0f ? (a + 128.0f) * b / 255.0f : float(255.0 - (382.0 - a) * (255.0 - b) / 255.0);
    });
}
void HardLight(cVec4 &s, const cVec4 &d, float &) {
    Each4(s, d, [](float a, float b) {
        return float(a < 128.0f ? b * 2.0 * a / 255.0 : 255.0 - (255.0 - b) * (255.0 - a) / 128.0);
    });
}
void VividLight(cVec4 &s, const cVec4 &d, float &) {
    Each4(s, d, [](float a, float b) {
        // The two 0/0 points take the limits of their branch.
        if (a == 0.0f && b == 255.0f) {
            return 255.0f;
        }
        if (a == 255.0f && b == 0.0f) {
            return 0.0f;
        }
        // The remaining divisions by zero have a nonzero numerator and give an infinity, which the
        // clamp turns into a limit: a = 0 over b < 255 ends at 0, a = 255 over b > 0 at 255. The
        // clamp is therefore part of the formula.
        const double r = a < 128.0f ? (1.0 - 0.5 * (255.0 - b) / a) * 255.0 : 128.0 * b / (255.0 - a);
        return float(Clamp255d(r));
    });
}
void LinearLight(cVec4 &s, const cVec4 &d, float &) { Each4(s, d, [](float a, float b) { return Clamp255(2.0f * a + b - 255.0f); }); }
// A light layer value can only raise b and a dark one can only lower it: a = 200 over b = 100
// gives 145, a = 50 over b = 150 gives 100.
void PinLight(cVec4 &s, const cVec4 &d, float &) {
    Each4(s, d, [](float a, float b) {
        return Clamp255(a > 128.0f ? std::max(b, 2.0f * a - 255.0f) : std::min(b, 2.0f * a));
    });
}
// Leaves only 0 or 255 per channel, switching where the sum of both reaches 255: 100 over 155
// gives 255, 100 over 154 gives 0.
void HardMix(cVec4 &s, const cVec4 &d, float &) {
    Each4(s, d, [](float a, float b) { return 255.0 - double(b) > double(a) ? 0.0f : 255.0f; });
}
void Difference(cVec4 &s, const cVec4 &d, float &) { Each4(s, d, [](float a, float b) { return std::fabs(a - b); }); }
// A layer channel of 0 leaves b as it is and one of 255 inverts it to 255 - b.
void Exclusion(cVec4 &s, const cVec4 &d, float &) {
    Each4(s, d, [](float a, float b) { return float(a + double(b) - 2.0 * a * b / 255.0); });
}

// The HSV modes: Combine gets both colours as (hue, saturation, value) and writes into Src.
template <class F> void HSVMode(cVec4 &s, const cVec4 &d, F Combine) {
    // The fourth channel takes no part in the conversion and is put back unchanged at the end.
    const float Fourth = s.w;
    cVec4 a = s / 255.0f, b = d / 255.0f;
    toHSV(a);
    toHSV(b);
    Combine(a, b);
    toRGB(a);
    s = a * 255.0f;
    s.w = Fourth;
}
void Hue(cVec4 &s, const cVec4 &d, float &) {
    HSVMode(s, d, [](cVec4 &a, const cVec4 &b) {
        a.y = b.y;
        a.z = b.z;
    });
}
void Saturation(cVec4 &s, const cVec4 &d, float &) {
    HSVMode(s, d, [](cVec4 &a, const cVec4 &b) {
        // A composite without saturation has no hue to lend, so the result is made grey as well
        // instead of being tinted with the layer's hue.
        if (b.y != 0.0f) {
            a.x = b.x;
        } else {
            a.y = 0.0f;
        }
        a.z = b.z;
    });
}
void Color(cVec4 &s, const cVec4 &d, float &) { HSVMode(s, d, [](cVec4 &a, const cVec4 &b) { a.z = b.z; }); }
void Lightness(cVec4 &s, const cVec4 &d, float &) {
    HSVMode(s, d, [](cVec4 &a, const cVec4 &b) {
        // Over a grey composite the layer's hue stays, but the saturation copied below is 0 then,
        // so it does not show.
        if (b.y != 0.0f) {
            a.x = b.x;
        }
        a.y = b.y;
    });
}
// The product may pass 255 and is left so; the callers clamp it. The fourth channel comes from the
// composite, not from the layer.
void Modulate2x(cVec4 &s, const cVec4 &d, float &) {
    for (int i = 0; i < 3; i++) {
        s[i] = 2.0f * s[i] * d[i] / 255.0f;
    }
    s.w = d.w;
}
void Add(cVec4 &s, const cVec4 &d, float &) { Each4(s, d, [](float a, float b) { return std::min(255.0f, a + b); }); }
// Takes the layer away from the composite, so the difference can be negative until the callers
// clamp it to 0. The fourth channels are added instead.
void Subtract(cVec4 &s, const cVec4 &d, float &) {
    for (int i = 0; i < 3; i++) {
        s[i] = d[i] - s[i];
    }
    s.w = s.w + d.w;
}

// Combines a channel's (x, wx) with the scaled input (v, w) by the write mode.
void CombineChannel(int Mode, float &x, float &wx, float v, float w) {
    switch (Mode) {
    case 0:
    case 1:
        x = v;
        wx = w;
        break;
    case 2:
        // Weighted mean of the old and the new value; wx keeps its old weight. With x = 0.2, wx =
        // 0.5, v = 0.8 and w = 0.5, x becomes 0.5. When the weights do not add up to more than 0,
        // x stays, which also avoids a division by zero.
        if (wx + w > 0.0f) {
            x = (wx * x + w * v) / (wx + w);
        }
        break;
    case 3: x = x + w * v; break;
    case 4: x = x - w * v; break;
    // An unknown mode leaves x and wx as they were read.
    default: break;
    }
}

// The vector depth operation with the mesh scale K given, so that a pass over many points
// reads it once.
inline void DepthOpK(int Op, cVec3 &A, const cVec3 &V, const cVec3 &N, float K) {
    switch (Op) {
    case 0: A = A + V; break;
    case 1: A = A - V; break;
    case 2:
        // The longer vector wins; comparing squared lengths needs no square root. On a tie A
        // stays.
        if (V.x * V.x + V.y * V.y + V.z * V.z > A.x * A.x + A.y * A.y + A.z * A.z) {
            A = V;
        }
        break;
    // Scales A by the part of V along the normal, in scaled model units: a part of 5 multiplies A
    // by e, about 2.72. An A of zero stays zero. Mode 4 is the inverse factor.
    case 3: A = A * std::exp((N.x * V.x + N.y * V.y + N.z * V.z) * K / 5.0f); break;
    case 4: A = A * std::exp(-(N.x * V.x + N.y * V.y + N.z * V.z) * K / 5.0f); break;
    default: break;
    }
}

float ModelK() { return CPMS != nullptr ? CPMS->ModelScale : 1.0f; }

// Contrast spreads the three colour channels around 128 and brightness shifts them: 192 with
// contrast 0.5 and brightness 10 becomes 64 * 1.5 + 128 + 10 = 234. Nothing is clamped here; that
// is left to the callers. Always skips the test for zero settings, which give the same colour
// anyway.
void AdjustColour(cVec4 &c, const OneLayerInfo &L, float o, bool Always) {
    if (Always || L.Contrast != 0.0f || L.Brightness != 0.0f) {
        for (int i = 0; i < 3; i++) {
            c[i] = (c[i] - 128.0f) * (1.0f + L.Contrast) + 128.0f + L.Brightness;
        }
    }
    if (Always || L.SpecContrast != 0.0f || L.SpecBrightness != 0.0f) {
        // Specular brightness counts in proportion to the opacity o or to w / 64, whichever is
        // larger, up to 1. A place with neither opacity nor specular gains nothing; with o = 0.25
        // and w = 32 half of SpecBrightness is added.
        c.w = c.w * (1.0f + L.SpecContrast) + std::min(1.0f, std::max(o, c.w / 64.0f)) * L.SpecBrightness;
    }
}

// Tells whether a layer takes part in compositing at all. The range test on ColorOp also lets the
// face pass index its table of run functions without a check of its own.
bool Takes(const OneLayerInfo *L) { return L != nullptr && L->Visible && L->ColorOp >= 0 && L->ColorOp <= 25; }

// Without a link the factor is 1. With a link but no mask points the mask counts as opacity 0, so
// the layer disappears, or shows fully when the linkage is inverse.
float MaskFactor(const OneLayerInfo &L, const OneLayerPoint *Mask, int i) {
    if (L.LinkedLayer == -1) {
        return 1.0f;
    }
    if (Mask == nullptr) {
        return L.InverseLinkage ? 1.0f : 0.0f;
    }
    const float m = Mask[i].Opacity;
    return L.InverseLinkage ? 1.0f - m : m;
}

// Size of the mask arrays on the stack, and so the number of blocks per face or tile that the
// compositing loops visit.
constexpr int MaxBlocks = 1024;

// The mask points of each of the face's first blocks, null where none.
void FaceMasks(PolyMesh &Mesh, FaceInfo &F, int n, OneLayerPoint **Masks) {
    for (int k = 0; k < n; k++) {
        Masks[k] = nullptr;
        OneLayerInfo *L = F.Layers[k].Layer;
        if (!Takes(L) || L->LinkedLayer == -1) {
            continue;
        }
        // The search covers all of the face's blocks, not just the first n, since the mask layer
        // may lie above the masked one. It ends at the first block of the linked layer; if that
        // layer is hidden the mask stays null.
        for (int j = 0; j < F.Layers.Count(); j++) {
            if (F.Layers[j].LayerID == L->LinkedLayer) {
                OneLayerInfo *M = F.Layers[j].Layer;
                if (M != nullptr && M->Visible) {
                    Masks[k] = F.Layers[j].Points;
                }
                break;
            }
        }
    }
    (void)Mesh;
}

// One layer's step of face compositing at point i: its colour col and weight w, its depth
// value V; C is the composite so far.
struct FaceStep {
    cVec4 col;
    float w;
    // The opacity after the blend function, which ColorBurn and LinearBurn raise.
    float a;
    bool Taken; // dissolve: the layer's colour was kept
};

// Blends one layer's point against the composite C below it and returns colour and weight without
// changing either; Accumulate or the caller applies them. The mask m and ColorTransparency go into
// the weight, not into the colour. The order counts: the adjustments come before the blend
// function and the clamp after it.
FaceStep ComposeOne(OneLayerInfo &L, OneLayerPoint &Q, float m, const cVec4 &C, uint32_t Face, uint32_t i) {
    FaceStep r;
    const float c = m * L.ColorTransparency;
    r.col = DW2V4D(Q.Color);
    AdjustColour(r.col, L, Q.Opacity, false);
    r.a = Q.Opacity;
    r.Taken = true;
    // Entries 0 and 1 of the table are null: normal mode needs no function and dissolve is handled
    // below.
    LayerBlendOp Op = L.ColorOp >= 0 && L.ColorOp < LOP_COUNT ? LOP_list[L.ColorOp] : nullptr;
    if (Op != nullptr) {
        Op(r.col, C, r.a);
        r.w = c * r.a;
    } else if (L.ColorOp == 1) {
        r.w = 1.0f;
        // Dissolve keeps or drops the whole point instead of mixing. At an effective opacity of
        // 0.3 a draw of 0.5 drops the layer by taking the composite's own colour, while a draw of
        // 0.2 keeps the layer's at full weight.
        if (DissolveDraw(Face, i, L.LayerID) * 32768.0f > c * Q.Opacity * 32768.0f) {
            r.col = C;
            r.Taken = false;
        }
    } else {
        r.w = c * r.a;
    }
    // The fourth channel, the specular, is not clamped here; CalcFaceAttributesWithLayers clamps
    // the sum over the layers.
    for (int j = 0; j < 3; j++) {
        r.col[j] = Clamp255(r.col[j]);
    }
    return r;
}

// Adds a layer's step to the composite C. The first layer's colour starts C, its specular is
// counted once, like the texels'.
void Accumulate(cVec4 &C, const FaceStep &r, float m, bool &First) {
    // Starting from the layer's own colour makes the mix below return that colour whatever the
    // weight, so a half-transparent first layer is not darkened toward black. How much it covers
    // is tracked apart from the colour.
    if (First) {
        C = r.col;
        C.w = 0.0f;
        First = false;
    }
    for (int j = 0; j < 3; j++) {
        C[j] = C[j] * (1.0f - r.w) + r.col[j] * r.w;
    }
    C.w += m * r.col.w;
}
// The compile-time twin of LOP_list, used as a constant inside ComposeRun so that the blend
// functions can be inlined. Both tables must hold the same functions in the same order; otherwise
// the face pass and the functions that call through LOP_list would blend the same ColorOp
// differently.
constexpr LayerBlendOp LOP_list_c[LOP_COUNT] = {nullptr,    nullptr,    Darken,     Multiply,   ColorBurn,   LinearBurn, Lighten,
                                    Screen,     ColorDodge, LinearDodge, Overlay,   SoftLight,   HardLight,  VividLight,
                                    LinearLight, PinLight,  HardMix,    Difference, Exclusion,   Hue,        Saturation,
                                    Color,      Lightness,  Modulate2x, Add,        Subtract};
} // namespace

// Indexed by ColorOp. Unlike its twin above it can be written at run time, and ComposeOne,
// ComposeTexel and PointMerger call through it.
LayerBlendOp LOP_list[LOP_COUNT] = {nullptr,    nullptr,    Darken,     Multiply,   ColorBurn,   LinearBurn, Lighten,
                                    Screen,     ColorDodge, LinearDodge, Overlay,   SoftLight,   HardLight,  VividLight,
                                    LinearLight, PinLight,  HardMix,    Difference, Exclusion,   Hue,        Saturation,
                                    Color,      Lightness,  Modulate2x, Add,        Subtract};

void ApplyDepthOp(int Op, cVec3 &A, cVec3 &V, const cVec3 &N) { DepthOpK(Op, A, V, N, ModelK()); }

// The form for displacement given as one number, as the texels store it. Mode 2 compares
// magnitudes, so -3 replaces 2.
void ApplyDepthOp(int Op, float &A, float &V) {
    const float K = ModelK();
    switch (Op) {
    case 0: A = A + V; break;
    case 1: A = A - V; break;
    case 2:
        if (std::fabs(V) > std::fabs(A)) {
            A = V;
        }
        break;
    case 3: A = A * std::exp(V * K / 5.0f); break;
    case 4: A = A * std::exp(-V * K / 5.0f); break;
    default: break;
    }
}

// A number in [0, 1) computed from place, point and layer alone. The same point gets the same draw
// at every recomposite, so a dissolved pattern does not flicker, and two layers get separate
// patterns.
float DissolveDraw(uint32_t Where, uint32_t Point, int32_t LayerID) {
    uint64_t h = (uint64_t(Where) << 32) ^ (uint64_t(Point) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(uint32_t(LayerID)) << 7);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    // The top 24 bits fit a float exactly, so the result is never rounded up to 1.
    return float(h >> 40) / float(1u << 24);
}

// True when one of the settings tested here differs from that of a plain normal layer; null counts
// as not blended. Both conversions return early on false, though the mesh one can be forced.
bool IsBlended(OneLayerInfo *L) {
    return L != nullptr && (L->ColorOp != 0 || L->DepthOp != 0 || L->DepthTransparency != 1.0f ||
                            L->Brightness != 0.0f || L->EmbossPower != 0.0f || L->Contrast != 0.0f ||
                            L->SpecContrast != 0.0f || L->LinkedLayer != -1 || L->InverseLinkage);
}

namespace {

// One layer over a run of a face's points [i0, i1): the composite colour C, coverage S and
// base displacement B of each point (indexed from i0), the position accumulating in the point.
// The layer's mode is a template argument so that its blend function is inlined; the per-point
// arithmetic is that of ComposeOne, in the same order.
struct LayerRun {
    OneLayerInfo *L;
    OneLayerPoint *Pts;
    const OneLayerPoint *Mask;
    SurfPoint3D *Points;
    bool Base;  // block 0 gives the base displacement
    bool First; // the first composited layer starts the colour
    // Divides the emboss height, so that the same EmbossPower gives a smaller offset on a mesh
    // with a larger scale.
    float K;
    uint32_t Face;
};

template <int Mode> void ComposeRun(const LayerRun &R, int i0, int i1, cVec4 *C, float *S, cVec3 *B) {
    const OneLayerInfo &L = *R.L;
    const float DT = L.DepthTransparency;
    const float EP = L.EmbossPower;
    const float DK = ModelK();
    // Decided once per run, so that a layer without adjustments skips the call at every point.
    const bool Adjust = L.Contrast != 0.0f || L.Brightness != 0.0f || L.SpecContrast != 0.0f || L.SpecBrightness != 0.0f;
    for (int i = i0; i < i1; i++) {
        const int j = i - i0;
        SurfPoint3D &P = R.Points[i];
        OneLayerPoint &Q = R.Pts[i];
        const float m = MaskFactor(L, R.Mask, i);
        cVec3 V = Q.Offset * (m * DT);
        if (EP != 0.0f) {
            // With EmbossPower 1, opacity 0.5 and a scale of 10 the point rises by 0.1 along N0.
            const float e = EP * Q.Opacity * 2.0f / R.K;
            if (Q.Emboss != e) {
                Q.Emboss = e;
            }
            V = V + P.N0 * e;
        } else if (Q.Emboss != 0.0f) {
            // Only when it changes: a store would dirty every block on every recomposite.
            Q.Emboss = 0.0f;
        }
        // The base displacement is kept apart and added after all layers. The larger-wins and
        // exponential operations of the layers above therefore act on the layers' own displacement
        // and not on the base.
        if (R.Base) {
            B[j] = V;
        } else {
            DepthOpK(L.DepthOp, P.Pos, V, P.N0, DK);
        }
        const float c = m * L.ColorTransparency;
        cVec4 col = DW2V4D(Q.Color);
        if (Adjust) {
            AdjustColour(col, L, Q.Opacity, false);
        }
        float a = Q.Opacity;
        float w;
        if constexpr (Mode == 1) {
            w = 1.0f;
            if (DissolveDraw(R.Face, uint32_t(i), L.LayerID) * 32768.0f > c * Q.Opacity * 32768.0f) {
                col = C[j];
            }
        } else {
            if constexpr (Mode >= 2) {
                LOP_list_c[Mode](col, C[j], a);
            }
            w = c * a;
        }
        for (int k = 0; k < 3; k++) {
            col[k] = Clamp255(col[k]);
        }
        // Accumulate clears the flag it is given, but every point of the run has to start its
        // colour from the first layer, so each gets a fresh copy.
        bool First = R.First;
        Accumulate(C[j], FaceStep{col, w, a, true}, m, First);
        // Coverage grows by the share still open: a weight of 0.5 over a coverage of 0.5 gives
        // 0.75.
        S[j] = w + (1.0f - w) * S[j];
    }
}

typedef void (*ComposeRunFn)(const LayerRun &, int, int, cVec4 *, float *, cVec3 *);
// Builds at compile time the table whose entry M is ComposeRun<M>. The mode is thus chosen once
// per layer and run rather than at every point.
template <int... M> constexpr std::array<ComposeRunFn, sizeof...(M)> RunTable(std::integer_sequence<int, M...>) {
    return {ComposeRun<M>...};
}
constexpr std::array<ComposeRunFn, LOP_COUNT> ComposeRuns = RunTable(std::make_integer_sequence<int, LOP_COUNT>());

} // namespace

// Rebuilds position, colour and opacity of all the face's points from its layer blocks. Pos starts
// at zero and ends as the sum of the layers' displacements, so repeating the call does not add
// them twice. A face without points is left alone.
void PolyMesh::CalcFaceAttributesWithLayers(int Face) {
    if (Face < 0 || Face >= Faces.Count() || Faces[Face].Points == nullptr) {
        return;
    }
    FaceInfo &F = Faces[Face];
    const int n = std::min(F.Layers.Count(), MaxBlocks);
    OneLayerPoint *Masks[MaxBlocks];
    FaceMasks(*this, F, n, Masks);
    const int Count = int(F.GridW) * int(F.GridH);
    // Points are taken in runs so that the composite of a run stays in the cache while every
    // layer passes over it.
    constexpr int Run = 256;
    cVec4 C[Run];
    float S[Run];
    cVec3 B[Run];
    for (int i0 = 0; i0 < Count; i0 += Run) {
        // The last run may be shorter: 300 points are taken as 256 and 44.
        const int i1 = std::min(Count, i0 + Run);
        for (int i = i0; i < i1; i++) {
            F.Points[i].Pos = cVec3(0.0f, 0.0f, 0.0f);
            C[i - i0] = cVec4(0.0f, 0.0f, 0.0f, 0.0f);
            S[i - i0] = 0.0f;
            B[i - i0] = cVec3(0.0f, 0.0f, 0.0f);
        }
        bool First = true;
        for (int k = 0; k < n; k++) {
            OneLayerInfo *L = F.Layers[k].Layer;
            OneLayerPoint *Pts = F.Layers[k].Points;
            if (!Takes(L) || Pts == nullptr) {
                continue;
            }
            // The base is block 0 by position, while First goes to the lowest layer that is
            // composited. If block 0 is hidden, the base displacement stays zero and the next
            // visible layer starts the colour.
            const LayerRun R{L, Pts, Masks[k], F.Points, k == 0, First, ModelScale, uint32_t(Face)};
            ComposeRuns[size_t(L->ColorOp)](R, i0, i1, C, S, B);
            First = false;
        }
        for (int i = i0; i < i1; i++) {
            SurfPoint3D &P = F.Points[i];
            cVec4 &c = C[i - i0];
            // The specular is a sum over the layers and can pass 255, so it is limited once here,
            // before packing. The three colour channels are mixes of clamped values already.
            c.w = Clamp255(c.w);
            P.Color = V4D2DW(c);
            P.Opacity = S[i - i0];
            P.Pos = P.Pos + B[i - i0];
        }
    }
}

// Works the layer's blend mode and adjustments into its points, then turns the layer into a normal
// one. The result depends on the layers below as they are now; changing those later no longer
// changes how this layer was blended.
void PolyMesh::ConvertLayerToSimpleBlending(int ID, bool Force) {
    if (ID == 0) {
        return;
    }
    // The stores go first, because the settings are reset at the end of this method. A conversion
    // that starts with IsBlended, as the one of ModelPointsScope does, would otherwise find a
    // plain layer and return without touching its texels.
    for (int t = 0; t < RenderTargets.Count(); t++) {
        if (RenderTargets[t]->PaintStore != nullptr) {
            RenderTargets[t]->PaintStore->ConvertLayerToSimpleBlending(ID);
        }
    }
    OneLayerInfo *Layer = GetLayer(ID);
    // Force overrides only the test for a plain layer; a hidden layer is not converted in either
    // case.
    if (Layer == nullptr || (!IsBlended(Layer) && !Force) || !Layer->Visible) {
        return;
    }
    const float K = ModelScale;
    for (int f = 0; f < Faces.Count(); f++) {
        FaceInfo &F = Faces[f];
        if (F.Points == nullptr) {
            continue;
        }
        const int n = std::min(F.Layers.Count(), MaxBlocks);
        int Own = -1;
        for (int k = 0; k < n; k++) {
            if (F.Layers[k].LayerID == ID) {
                Own = k;
                break;
            }
        }
        if (Own < 0 || F.Layers[Own].Points == nullptr) {
            continue;
        }
        OneLayerPoint *Masks[MaxBlocks];
        FaceMasks(*this, F, n, Masks);
        const int Count = int(F.GridW) * int(F.GridH);
        for (int i = 0; i < Count; i++) {
            SurfPoint3D &P = F.Points[i];
            cVec3 A(0.0f, 0.0f, 0.0f);
            cVec4 C(0.0f, 0.0f, 0.0f, 0.0f);
            bool First = true;
            // Composites bottom up only as far as the layer itself: the blend function needs the
            // colour below it, and the layers above have no influence.
            for (int k = 0; k <= Own; k++) {
                OneLayerInfo *L = F.Layers[k].Layer;
                OneLayerPoint *Pts = F.Layers[k].Points;
                if (!Takes(L) || Pts == nullptr) {
                    continue;
                }
                OneLayerPoint &Q = Pts[i];
                const float m = MaskFactor(*L, Masks[k], i);
                cVec3 V = Q.Offset * (m * L->DepthTransparency) + P.N0 * (L->EmbossPower * Q.Opacity * 2.0f / K);
                Q.Emboss = 0.0f;
                const cVec3 Before = A;
                if (k > 0) {
                    ApplyDepthOp(L->DepthOp, A, V, P.N0);
                }
                FaceStep r = ComposeOne(*L, Q, m, C, uint32_t(f), uint32_t(i));
                r.col.w = Clamp255(r.col.w);
                if (k == Own) {
                    // V already carries DepthTransparency, which is reset to 1 below.
                    Q.Offset = A - Before;
                    Q.Color = V4D2DW(r.col);
                    // ColorTransparency is multiplied into the opacity because it is reset to 1
                    // below. A dissolved layer becomes fully opaque or fully clear at each point,
                    // which fixes the pattern it showed.
                    Q.Opacity = L->ColorOp == 1 ? (r.Taken ? 1.0f : 0.0f) : L->ColorTransparency * r.a;
                    break;
                }
                Accumulate(C, r, m, First);
            }
        }
    }
    // The settings may be reset only after the last face, since the loops above read them at every
    // point.
    Layer->ColorOp = 0;
    Layer->DepthOp = 0;
    Layer->DepthTransparency = 1.0f;
    Layer->ColorTransparency = 1.0f;
    Layer->EmbossPower = 0.0f;
    Layer->Contrast = 0.0f;
    Layer->Brightness = 0.0f;
    Layer->SpecContrast = 0.0f;
    Layer->SpecBrightness = 0.0f;
}

// ---- the point merger

bool PointMerger::PrepareForFace(int Index) {
    if (Index < 0 || Index >= PMS.Faces.Count() || PMS.Faces[Index].Points == nullptr) {
        return false;
    }
    FaceIndex = Index;
    Face = &PMS.Faces[Index];
    GridW = Face->GridW;
    GridH = Face->GridH;
    PointCount = GridW * GridH;
    LayerCount = Face->Layers.Count();
    Points = Face->Points;
    LinkedPoints.Clear();
    for (int k = 0; k < LayerCount; k++) {
        OneLayerPoint *Mask = nullptr;
        OneLayerInfo *L = Face->Layers[k].Layer;
        if (Takes(L) && L->LinkedLayer != -1) {
            LayerOnFace *Block = PMS.GetSomeLayer(Index, L->LinkedLayer, false);
            if (Block != nullptr && Block->Layer != nullptr && Block->Layer->Visible) {
                Mask = Block->Points;
            }
        }
        // Null is added as well, so that LinkedPoints has one entry per block and can be indexed
        // by the block's number.
        LinkedPoints.Add(Mask);
    }
    return true;
}

// Starts a new running composite; without it the colour and depth of the previous point would flow
// into this one.
void PointMerger::PrepareForPoint(int Index) {
    Depth = cVec3(0.0f, 0.0f, 0.0f);
    Color = cVec4(0.0f, 0.0f, 0.0f, 0.0f);
    Coverage = 0.0f;
    First = true;
    PointIndex = Index;
}

// Lays one layer's point over the running Depth, Color and Coverage. The calls for a point have to
// come bottom up, since blend functions and depth operations work on what has been gathered so
// far. A null point or layer changes nothing.
void PointMerger::ApplyLayerPoint(OneLayerPoint *Q, OneLayerInfo *L, int BlockIndex, bool WithDepth) {
    if (Q == nullptr || L == nullptr) {
        return;
    }
    const OneLayerPoint *Mask =
        BlockIndex >= 0 && BlockIndex < LinkedPoints.Count() ? LinkedPoints[BlockIndex] : nullptr;
    // A BlockIndex outside the face's blocks, such as -1, means no mask, so the layer counts in
    // full.
    float m = 1.0f;
    if (BlockIndex >= 0 && BlockIndex < LinkedPoints.Count()) {
        m = MaskFactor(*L, Mask, PointIndex);
    }
    const cVec3 N0 = Points != nullptr ? Points->N0 : cVec3(0.0f, 0.0f, 0.0f);
    if (WithDepth) {
        cVec3 V = Q->Offset * (m * L->DepthTransparency);
        if (L->EmbossPower != 0.0f) {
            const float e = L->EmbossPower * Q->Opacity * 2.0f / ModelK();
            Q->Emboss = e;
            V = V + N0 * e;
        } else {
            Q->Emboss = 0.0f;
        }
        ApplyDepthOp(L->DepthOp, Depth, V, N0);
    }
    const float c = m * L->ColorTransparency;
    cVec4 col = DW2V4D(Q->Color);
    AdjustColour(col, *L, Q->Opacity, true);
    float a = Q->Opacity;
    float w;
    LayerBlendOp Op = L->ColorOp >= 0 && L->ColorOp < LOP_COUNT ? LOP_list[L->ColorOp] : nullptr;
    if (Op != nullptr) {
        Op(col, Color, a);
        w = c * a;
    } else if (L->ColorOp == 1) {
        w = 1.0f;
        if (DissolveDraw(uint32_t(FaceIndex), uint32_t(PointIndex), L->LayerID) > Q->Opacity * c) {
            col = Color;
            // A dropped point gets weight 0 and so adds nothing to Coverage.
            w = 0.0f;
        }
    } else {
        w = c * a;
    }
    for (int j = 0; j < 4; j++) {
        col[j] = Clamp255(col[j]);
    }
    if (First) {
        Color = col;
        // The fourth is accumulated below, once per layer.
        Color.w = 0.0f;
        First = false;
    }
    // Color is kept as the mean weighted by coverage. With a coverage of 0.5 and a weight of 0.5
    // the old colour counts 0.25 and the new one 0.5, and both are divided by the new coverage of
    // 0.75.
    const float Fk = (1.0f - w) * Coverage;
    Coverage = Fk + w;
    for (int j = 0; j < 3; j++) {
        Color[j] = Color[j] * Fk + col[j] * w;
        // While nothing has covered the point there is nothing to divide by; the colour is 0 then,
        // and the next layer with a weight replaces it entirely.
        if (Coverage > 0.0f) {
            Color[j] /= Coverage;
        }
    }
    Color.w = std::min(255.0f, Color.w + col.w * m);
}

// ---- channels

comms::cVec2 GetChannel(SurfPoint3D *P, OneLayerPoint *Q, int Channel) {
    const float o = Q->Opacity;
    const unsigned int c = Q->Color;
    const float r = float((c >> 16) & 0xFF) / 255.0f, g = float((c >> 8) & 0xFF) / 255.0f,
                b = float(c & 0xFF) / 255.0f;
    switch (Channel) {
    case 0: return comms::cVec2(r, o);
    case 1: return comms::cVec2(g, o);
    case 2: return comms::cVec2(b, o);
    // The three factors add up to 1, so a grey keeps its own level.
    case 3: return comms::cVec2(0.59f * g + 0.3f * r + 0.11f * b, o);
    case 4: return comms::cVec2(o, 1.0f);
    case 5: return comms::cVec2(float(c >> 24) / 255.0f, 1.0f);
    case 6: {
        const comms::cVec3 &N = P->N0;
        // Only the part of the offset along N0 is reported, in scaled units. SetChannel divides by
        // the same scale when it writes the value back.
        return comms::cVec2((N.x * Q->Offset.x + N.y * Q->Offset.y + N.z * Q->Offset.z) * ModelK(), 1.0f);
    }
    default: return comms::cVec2(0.0f, o);
    }
}

namespace {
// Colour with channel 0 (red), 1 (green), 2 (blue) or 3 (all three, luminosity) set to x
// (0..1); the top byte is kept.
unsigned int PutColourChannel(unsigned int Color, int Channel, float x) {
    // Cut off to a whole level, not rounded: 0.5 gives 127. Values outside 0..1 are limited first.
    const unsigned int b = unsigned(Clamp255(x * 255.0f));
    if (Channel == 3) {
        return (Color & 0xFF000000u) | (b << 16) | (b << 8) | b;
    }
    const int Shift = Channel == 0 ? 16 : Channel == 1 ? 8 : 0;
    return (Color & ~(0xFFu << Shift)) | (b << Shift);
}

} // namespace

// Reads the channel through GetChannel, combines it with the input by Mode, holds it back by the
// point's Freeze and returns whether the channel changes. For the colour channels Apply = false
// only reports and stores nothing.
bool SetChannel(SurfPoint3D *P, OneLayerPoint *Q, int Channel, int Mode, comms::cVec2 Value, float Strength,
                bool Apply) {
    const comms::cVec2 Old = GetChannel(P, Q, Channel);
    float x = Old.x, wx = Old.y;
    const float f = P->Freeze;
    const float v = Strength * Value.x, w = Strength * Value.y;
    CombineChannel(Mode, x, wx, v, w);
    const float K = ModelK();
    if (Channel >= 0 && Channel <= 3) {
        // A negative weight counts as full; others are limited to 1.
        float W = wx < 0.0f ? 1.0f : std::min(1.0f, wx);
        unsigned int New = PutColourChannel(Q->Color, Channel, x);
        // Freeze is the share of the old value that stays: at 0.25 three quarters of the change
        // get through, at 1 none.
        if (f > 0.0f) {
            cVec4 n = DW2V4D(New), o = DW2V4D(Q->Color);
            cVec4 Mixed = n * (1.0f - f) + o * f;
            New = V4D2DW(Mixed);
            W = W * (1.0f - f) + f * Q->Opacity;
        }
        bool Changed = New != Q->Color;
        if (Apply) {
            Q->Color = New;
        }
        // Painting colour can raise the opacity but never lowers it; channel 4 is the way to
        // reduce it.
        if (W > Q->Opacity) {
            if (Apply) {
                Q->Opacity = W;
            }
            Changed = true;
        }
        return Changed;
    }
    if (Channel == 4) {
        float o = std::min(1.0f, std::max(0.0f, x * wx));
        if (f > 0.0f) {
            o = o * (1.0f - f) + f * Q->Opacity;
        }
        if (o == Q->Opacity) {
            return false;
        }
        if (Apply) {
            Q->Opacity = o;
        }
        return true;
    }
    if (Channel == 5) {
        const unsigned int Old5 = Q->Color >> 24;
        const float s = (1.0f - f) * Clamp255(x * 255.0f) + float(Old5) * wx * f;
        const unsigned int New5 = unsigned(Clamp255(s));
        // Compared as whole levels, so a change too small to reach another level counts as none.
        if (New5 == Old5) {
            return false;
        }
        if (Apply) {
            Q->Color = (Q->Color & 0xFFFFFFu) | (New5 << 24);
        }
        return true;
    }
    if (Channel == 6) {
        const float d = x * wx;
        // The unfrozen share is replaced by a displacement straight along N0, so sideways parts of
        // the old offset fade out with it. With Freeze 0, a depth of 0.5 and a scale of 10 the
        // offset becomes 0.05 * N0.
        const cVec3 New = Q->Offset * f + P->N0 * (d / K) * (1.0f - f);
        if (New.x == Q->Offset.x && New.y == Q->Offset.y && New.z == Q->Offset.z) {
            return false;
        }
        Q->Offset = New;
        return true;
    }
    return false;
}

// ---- the texel forms, on the tiles of the per-texel stores

namespace {

// The mask factor of a texel; Mask is the mask layer's block on the tile or null.
float TexelMask(const OneLayerInfo &L, const LayerQuad *Mask, int i) {
    if (L.LinkedLayer == -1) {
        return 1.0f;
    }
    if (Mask == nullptr) {
        return L.InverseLinkage ? 1.0f : 0.0f;
    }
    const float m = float(Mask->Points[i].Color >> 24) / 255.0f;
    return L.InverseLinkage ? 1.0f - m : m;
}

// The mask block of each of the tile's first blocks: the last visible block of the linked layer.
void TileMasks(MapQuad &T, int n, const LayerQuad **Masks) {
    for (int k = 0; k < n; k++) {
        Masks[k] = nullptr;
        const OneLayerInfo *L = T.Layers[k]->Layer;
        if (!Takes(L) || L->LinkedLayer == -1) {
            continue;
        }
        for (int j = 0; j < T.Layers.Count(); j++) {
            const OneLayerInfo *M = T.Layers[j]->Layer;
            if (T.Layers[j]->LayerID == L->LinkedLayer && M != nullptr && M->Visible) {
                Masks[k] = T.Layers[j];
            }
        }
    }
}

// One layer's step of tile compositing at texel i over the composite C.
struct TexelStep {
    cVec4 col; // all four clamped; the fourth is the texel's alpha byte
    float Shine; // specular after the layer's adjustments
    float w;
    float a;
    bool Taken;
};

// The texel counterpart of ComposeOne. ColorTransparency is multiplied into the opacity before the
// blend function runs, so ColorBurn and LinearBurn see it; only the mask factor is left for the
// weight.
TexelStep ComposeTexel(const OneLayerInfo &L, const OneLayerPoint2D &T, float m, const cVec4 &C, uint32_t Where,
                       uint32_t i) {
    TexelStep r;
    const float o = float(T.Color >> 24) * L.ColorTransparency / 255.0f;
    r.col = DW2V4D(T.Color);
    cVec4 Adj = r.col;
    // AdjustColour treats the fourth channel as specular, but in a texel's colour word that place
    // holds alpha. The specular is put there in a copy, and only x, y and z go back into the
    // colour.
    Adj.w = float(T.Specular);
    AdjustColour(Adj, L, o, false);
    r.col.x = Adj.x;
    r.col.y = Adj.y;
    r.col.z = Adj.z;
    r.Shine = Adj.w;
    r.a = o;
    r.Taken = true;
    LayerBlendOp Op = L.ColorOp >= 0 && L.ColorOp < LOP_COUNT ? LOP_list[L.ColorOp] : nullptr;
    if (Op != nullptr) {
        Op(r.col, C, r.a);
        r.w = m * r.a;
    } else if (L.ColorOp == 1) {
        r.w = 1.0f;
        // As in ComposeOne, a dropped texel takes the composite's own colour at full weight, which
        // leaves the colour below as it was.
        if (DissolveDraw(Where, i, L.LayerID) * 32768.0f > o * m * 32768.0f) {
            r.col = C;
            r.Taken = false;
        }
    } else {
        r.w = o * m;
    }
    for (int j = 0; j < 4; j++) {
        r.col[j] = Clamp255(r.col[j]);
    }
    return r;
}

// The height a layer gives a texel: its own depth, scaled by mask and DepthTransparency, plus the
// emboss. It is computed in double and rounded once at the end; PlainLayer repeats the same
// expression so that both ways give the same value.
float TexelDepth(const OneLayerInfo &L, const OneLayerPoint2D &T, float m, float o, float K) {
    double V = double(m) * L.DepthTransparency * T.Depth;
    if (L.EmbossPower != 0.0f) {
        V += double(L.EmbossPower) * o * 2.0 / K;
    }
    return float(V);
}

// A layer the tile compositing can run as one plain loop: normal mode, no colour or specular
// adjustment, no emboss, depth added.
bool PlainTexelLayer(const OneLayerInfo &L) {
    return L.ColorOp == 0 && LOP_list[0] == nullptr && L.DepthOp == 0 && L.EmbossPower == 0.0f &&
           L.Contrast == 0.0f && L.Brightness == 0.0f && L.SpecContrast == 0.0f && L.SpecBrightness == 0.0f;
}

// The running composite of a tile's 256 texels, one array per quantity.
struct TileComposite {
    float C[4][256];
    // M holds the mask factors of the layer in hand and must be filled before each PlainLayer
    // call; the other arrays carry over from layer to layer.
    float S[256], Shine[256], Depth[256], M[256];
};

// A plain layer over every texel: the same operations, in the same order, as ComposeTexel,
// TexelDepth and ApplyDepthOp give such a layer, without their per-texel branching.
template <bool First> void PlainLayer(const OneLayerInfo &L, const LayerQuad &Q, TileComposite &R) {
    const float CT = L.ColorTransparency;
    const double DT = L.DepthTransparency;
    for (int i = 0; i < 256; i++) {
        const OneLayerPoint2D &T = Q.Points[i];
        const float m = R.M[i];
        const float o = float(T.Color >> 24) * CT / 255.0f;
        R.Depth[i] = R.Depth[i] + float(double(m) * DT * double(T.Depth));
        const float w = o * m;
        const float col[3] = {float(T.Color & 0xFFu), float((T.Color >> 8) & 0xFFu), float((T.Color >> 16) & 0xFFu)};
        for (int j = 0; j < 3; j++) {
            // The first layer mixes its colour with itself, so its weight does not darken it. As
            // First is a template argument, the test costs nothing inside the loop.
            const float c = First ? col[j] : R.C[j][i];
            R.C[j][i] = c * (1.0f - w) + col[j] * w;
        }
        // The fourth channel stays the first layer's alpha and is only what later blend functions
        // see as the composite's fourth. The final alpha is taken from S.
        if (First) {
            R.C[3][i] = float(T.Color >> 24);
        }
        R.S[i] = w + (1.0f - w) * R.S[i];
        R.Shine[i] += float(T.Specular) * m;
    }
}

} // namespace

// Composites the tile's layers into Summ, its 256 results. Plain layers take the short loop and
// the others go texel by texel; both work on the same arrays, so the two kinds may follow each
// other in any order. The Freeze of the results is not touched.
void MapQuad::UpdateLayersSumm(PolyMesh *Mesh) {
    const float K = Mesh != nullptr ? Mesh->ModelScale : 1.0f;
    const int n = std::min(Layers.Count(), MaxBlocks);
    const LayerQuad *Masks[MaxBlocks];
    TileMasks(*this, n, Masks);
    // The tile's address serves as its place for the dissolve draw, so the pattern holds as long
    // as the tile stays where it is. ModelPointsScope's conversion derives the number the same way
    // and therefore fixes the very pattern shown here.
    const uint32_t Where = uint32_t(reinterpret_cast<uintptr_t>(this) >> 4);
    // Layer by layer over the whole tile, so that a plain layer is one tight loop; each texel
    // still sees its layers bottom up.
    TileComposite R;
    std::fill_n(&R.C[0][0], 4 * 256, 0.0f);
    std::fill_n(R.S, 256, 0.0f);
    std::fill_n(R.Shine, 256, 0.0f);
    std::fill_n(R.Depth, 256, 0.0f);
    bool First = true;
    for (int k = 0; k < n; k++) {
        const OneLayerInfo *L = Layers[k]->Layer;
        if (!Takes(L)) {
            continue;
        }
        const LayerQuad &Q = *Layers[k];
        if (PlainTexelLayer(*L)) {
            for (int i = 0; i < 256; i++) {
                R.M[i] = TexelMask(*L, Masks[k], i);
            }
            if (First) {
                PlainLayer<true>(*L, Q, R);
            } else {
                PlainLayer<false>(*L, Q, R);
            }
            First = false;
            continue;
        }
        for (int i = 0; i < 256; i++) {
            const OneLayerPoint2D &T = Q.Points[i];
            const float m = TexelMask(*L, Masks[k], i);
            const float o = float(T.Color >> 24) * L->ColorTransparency / 255.0f;
            float V = TexelDepth(*L, T, m, o, K);
            ApplyDepthOp(L->DepthOp, R.Depth[i], V);
            cVec4 C(R.C[0][i], R.C[1][i], R.C[2][i], R.C[3][i]);
            const TexelStep r = ComposeTexel(*L, T, m, C, Where, uint32_t(i));
            // Replaces the empty composite, fourth channel included, so that the mix below returns
            // the layer's own colour.
            if (First) {
                C = r.col;
            }
            for (int j = 0; j < 3; j++) {
                C[j] = C[j] * (1.0f - r.w) + r.col[j] * r.w;
            }
            for (int j = 0; j < 4; j++) {
                R.C[j][i] = C[j];
            }
            R.S[i] = r.w + (1.0f - r.w) * R.S[i];
            R.Shine[i] += r.Shine * m;
        }
        First = false;
    }
    for (int i = 0; i < 256; i++) {
        LayersSumm &s = Summ[i];
        s.Depth = R.Depth[i];
        s.Specular = uint8_t(Clamp255(R.Shine[i]));
        // The alpha is the gathered coverage: 0.75 becomes 191.25 before packing.
        cVec4 C(R.C[0][i], R.C[1][i], R.C[2][i], 255.0f * std::min(1.0f, R.S[i]));
        s.Color = V4D2DW(C);
    }
}

// Works the layer's blending into the texels of all tiles that hold it. The layer's settings are
// only read here, not reset; PolyMesh::ConvertLayerToSimpleBlending resets them after it has
// called the stores.
void ModelPointsScope::ConvertLayerToSimpleBlending(int ID) {
    OneLayerInfo *Layer = nullptr;
    for (int i = 0; Mesh != nullptr && i < Mesh->LayerList.Count(); i++) {
        if (Mesh->LayerList[i]->LayerID == ID) {
            Layer = Mesh->LayerList[i];
        }
    }
    if (Layer == nullptr || !IsBlended(Layer) || !Layer->Visible) {
        return;
    }
    RefreshAll();
    const float K = Mesh->ModelScale;
    hash_context c;
    for (int t = Tiles.next_i(c); t != -1; t = Tiles.next_i(c)) {
        MapQuad &T = **Tiles.elem(t);
        const int n = std::min(T.Layers.Count(), MaxBlocks);
        int Own = -1;
        for (int k = 0; k < n && Own < 0; k++) {
            Own = T.Layers[k]->LayerID == ID ? k : -1;
        }
        if (Own < 0) {
            continue;
        }
        const LayerQuad *Masks[MaxBlocks];
        TileMasks(T, n, Masks);
        const uint32_t Where = uint32_t(reinterpret_cast<uintptr_t>(&T) >> 4);
        for (int i = 0; i < 256; i++) {
            float A = 0.0f;
            cVec4 C(0.0f, 0.0f, 0.0f, 0.0f);
            bool First = true;
            for (int k = 0; k <= Own; k++) {
                const OneLayerInfo *L = T.Layers[k]->Layer;
                if (!Takes(L)) {
                    continue;
                }
                OneLayerPoint2D &P = T.Layers[k]->Points[i];
                const float m = TexelMask(*L, Masks[k], i);
                const float o = float(P.Color >> 24) * L->ColorTransparency / 255.0f;
                float V = TexelDepth(*L, P, m, o, K);
                const float Before = A;
                ApplyDepthOp(L->DepthOp, A, V);
                const TexelStep r = ComposeTexel(*L, P, m, C, Where, uint32_t(i));
                if (k == Own) {
                    P.Specular = uint8_t(Clamp255(r.Shine) * m);
                    // Transparency, already part of r.a, and mask both go into the stored alpha. A
                    // dissolved texel becomes fully opaque or fully clear.
                    const float Alpha = L->ColorOp == 1 ? (r.Taken ? 255.0f : 0.0f) : 255.0f * r.a * m;
                    cVec4 Out = r.col;
                    Out.w = Clamp255(Alpha);
                    P.Color = V4D2DW(Out);
                    // Stored as the difference to the depth below, so that plain adding gives the
                    // same height again. If the larger-wins mode took 2 to 5, the texel keeps 3.
                    P.Depth = A - Before;
                    break;
                }
                if (First) {
                    C = r.col;
                }
                for (int j = 0; j < 3; j++) {
                    C[j] = C[j] * (1.0f - r.w) + r.col[j] * r.w;
                }
                First = false;
            }
        }
    }
}

// The texel form: alpha byte, specular and depth are separate values here, and the depth is
// already a single height, so no normal is needed. The summary argument is not used.
comms::cVec2 GetChannel(LayersSumm *, OneLayerPoint2D *T, int Channel) {
    const float o = float(T->Color >> 24) / 255.0f;
    const unsigned int c = T->Color;
    const float r = float((c >> 16) & 0xFF) / 255.0f, g = float((c >> 8) & 0xFF) / 255.0f,
                b = float(c & 0xFF) / 255.0f;
    switch (Channel) {
    case 0: return comms::cVec2(r, o);
    case 1: return comms::cVec2(g, o);
    case 2: return comms::cVec2(b, o);
    case 3: return comms::cVec2(0.59f * g + 0.3f * r + 0.11f * b, o);
    case 4: return comms::cVec2(o, 1.0f);
    case 5: return comms::cVec2(float(T->Specular) / 255.0f, 1.0f);
    case 6: return comms::cVec2(T->Depth * ModelK(), 1.0f);
    default: return comms::cVec2(0.0f, o);
    }
}

// Works like the point form, with the Freeze taken from the tile's summary and the opacity kept in
// the colour word's alpha byte.
bool SetChannel(LayersSumm *S, OneLayerPoint2D *T, int Channel, int Mode, comms::cVec2 Value, float Strength,
                bool Apply) {
    const comms::cVec2 Old = GetChannel(S, T, Channel);
    float x = Old.x, wx = Old.y;
    // Stored as 0..65535 and brought to 0..1 here.
    const float f = float(S->Freeze) / 65535.0f;
    const float v = Strength * Value.x, w = Strength * Value.y;
    CombineChannel(Mode, x, wx, v, w);
    const float OldAlpha = float(T->Color >> 24) / 255.0f;
    if (Channel >= 0 && Channel <= 3) {
        float W = wx < 0.0f ? 1.0f : std::min(1.0f, wx);
        unsigned int New = PutColourChannel(T->Color, Channel, x);
        if (f > 0.0f) {
            cVec4 Mixed = DW2V4D(New) * (1.0f - f) + DW2V4D(T->Color) * f;
            New = V4D2DW(Mixed);
            W = W * (1.0f - f) + f * OldAlpha;
        }
        bool Changed = New != T->Color;
        if (Apply) {
            T->Color = New;
        }
        // Compared with the alpha read before the colour was stored. PutColourChannel keeps the
        // alpha byte, so only a larger weight has to rewrite it; 0.5 is stored as 127.
        if (W > OldAlpha) {
            if (Apply) {
                T->Color = (T->Color & 0xFFFFFFu) | (uint32_t(255.0f * W) << 24);
            }
            Changed = true;
        }
        return Changed;
    }
    if (Channel == 4) {
        float o = std::min(1.0f, std::max(0.0f, x * wx));
        if (f > 0.0f) {
            o = o * (1.0f - f) + f * OldAlpha;
        }
        if (o == OldAlpha) {
            return false;
        }
        if (Apply) {
            T->Color = (T->Color & 0xFFFFFFu) | (uint32_t(255.0f * o) << 24);
        }
        return true;
    }
    if (Channel == 5) {
        const float s = (1.0f - f) * Clamp255(x * 255.0f) + float(T->Specular) * wx * f;
        const unsigned int New5 = unsigned(Clamp255(s));
        if (New5 == T->Specular) {
            return false;
        }
        if (Apply) {
            T->Specular = uint8_t(New5);
        }
        return true;
    }
    if (Channel == 6) {
        // Dividing by the scale undoes the multiplication in GetChannel. With a scale of 10, a
        // combined value of 0.5, a Freeze of one half and an old depth of 0.15 the new depth is
        // 0.025 + 0.075 = 0.1.
        const float d = (1.0f - f) * (x * wx / ModelK()) + f * T->Depth;
        if (d == T->Depth) {
            return false;
        }
        T->Depth = d;
        return true;
    }
    return false;
}
