/*
 * Builds, samples and recolours tiling pictures. Loading clears the old arrays, decodes and flips
 * the image, then fills either colour or grey texels together with mean, white and black
 * statistics. Samplers read colour through one selector that prefers adjusted texels to warped
 * ones and those to the loaded ones. ApplyHSLBC builds shared read-only tables, splits the rows
 * into bands, runs them on threads and waits for them; in each band texels pass through hue,
 * brightness and gamma steps, or through a single byte table when the hue group is neutral.
 */
#include "app/pens/TexturePattern.h"

#include "app/core/PackedColor.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RgbaImage.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cMath.h"
#include "app/utils/Threader.h"
#include "comms/image/cImage.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <memory>
#include <new>
#include <string>

unsigned char DebugAddMaterial = 0;

namespace {

void DebugLog(const char *Text) {
    if (DebugAddMaterial) {
        comms::CoreLog("%s", Text);
    }
}

// Wraps a coordinate into [0, 1); a coordinate that is not finite stays so.
float Wrap(float c) {
    // Floor rounds down for negatives too, so -0.25 becomes 0.75 and the picture repeats without
    // mirroring at zero.
    float f = c - std::floor(c);
    if (!(f >= 0.0f)) {
        f += 1.0f;
    }
    return f;
}

// Bilinear mix of four texels, one byte lane at a time: a is the near corner, b its neighbour in
// x, c its neighbour in y, d the diagonal one. The fx * fy term makes the result exactly d when
// both fractions are 1.
comms::cVec4 Blend(uint32_t a, uint32_t b, uint32_t c, uint32_t d, float fx, float fy) {
    float Out[4];
    for (int k = 0; k < 4; k++) {
        const float b00 = float((a >> (8 * k)) & 0xFF), b10 = float((b >> (8 * k)) & 0xFF);
        const float b01 = float((c >> (8 * k)) & 0xFF), b11 = float((d >> (8 * k)) & 0xFF);
        Out[k] = b00 + (b10 - b00) * fx + (b01 - b00) * fy + (b11 - b10 - b01 + b00) * fx * fy;
    }
    return comms::cVec4(Out[0], Out[1], Out[2], Out[3]);
}

} // namespace

namespace {

// Starts at 1 to keep 0 free. Relaxed order is enough because the number publishes no other data;
// only the increment has to be atomic.
std::atomic<uint32_t> NextSerial{1};

} // namespace

TexturePattern::TexturePattern()
    : ChangeCount(comms::cMath::Rand(0, 32768)), Serial(NextSerial.fetch_add(1, std::memory_order_relaxed)) {}

TexturePattern::~TexturePattern() {
    clear();
    FileName.Clear();
}

void TexturePattern::clear() {
    delete[] Texels;
    delete[] GreyTexels;
    delete[] AdjustedTexels;
    delete[] WarpedTexels;
    Texels = AdjustedTexels = WarpedTexels = nullptr;
    GreyTexels = nullptr;
    Width = Height = 0;
    PreviewTextureID = -1;
    // The render system is touched only when a texture exists, so a pattern that never had one can
    // be destroyed without it.
    if (TextureID != -1) {
        IRS->DeleteTexture(TextureID);
        TextureID = -1;
    }
}

bool TexturePattern::LoadTexture(const char *Path, bool Grey) {
    if (DebugAddMaterial) {
        comms::CoreLog("Select texture, load texture, load rgba image: %s", Path != nullptr ? Path : "");
    }
    // Clearing comes before the load, so a failed load leaves no texels of the previous picture
    // behind.
    clear();
    FileName.Assign(Path != nullptr ? Path : "");
    comms::cImage Image;
    if (Path == nullptr || !LoadRgbaImage(Image, Path)) {
        return false;
    }
    DebugLog("Select texture, load texture, load rgba image done");
    Image.Flip();
    DebugLog("Select texture, load texture, load rgba image, CreateFromImage");
    CreateFromImage(Image, Grey, Path);
    DebugLog("Select texture, load texture, load rgba image, CreateFromImage done");
    return true;
}

namespace {

// x^16 and (1 - x)^16 of the 256 levels x = b / 255: the same doubles the level sums would
// compute texel by texel, so the sums keep their bits.
struct LevelPowers {
    double Up[256], Down[256];
    LevelPowers() {
        for (int b = 0; b < 256; b++) {
            const double x = b / 255.0;
            Up[b] = std::pow(x, 16.0);
            Down[b] = std::pow(1.0 - x, 16.0);
        }
    }
};
const LevelPowers &Powers() {
    // Built on the first call and shared afterwards; the language guarantees a single
    // initialisation even if threads race for it.
    static const LevelPowers p;
    return p;
}

} // namespace

// White is 255 times the sixteenth root of the mean of x^16, a soft maximum that bright texels
// dominate; black does the same with 1 - x. For a picture half 0 and half 255, white is about 244
// instead of the mean 127.5. A uniform picture gets its own level for both.
void TexturePattern::CreateFromImage(comms::cImage &Image, bool Grey, const char *Name) {
    DebugLog("CreateFromImage1");
    const LevelPowers &Pw = Powers();
    std::string Upper = Name != nullptr ? Name : "";
    for (char &c : Upper) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    // The extension may stand anywhere in the name, and the upper-casing above makes the test
    // ignore case.
    const bool OpaqueByName = Upper.find(".JPG") != std::string::npos || Upper.find(".BMP") != std::string::npos;
    Width = Image.Width;
    Height = Image.Height;
    const uint32_t *Pixels = reinterpret_cast<const uint32_t *>(Image.GetPixels(0));
    // Later loops trust these sizes and the four-byte texel, so everything else leaves an empty
    // pattern with its old statistics.
    if (Width <= 0 || Height <= 0 || Pixels == nullptr || Image.Format != comms::cFormat::Rgba8) {
        Width = Height = 0;
        return;
    }
    const size_t n = size_t(Width) * size_t(Height);
    int64_t Histogram[256] = {};
    MeanColor = BlackLevel = WhiteLevel = comms::cVec4(0, 0, 0, 0);
    double Mean[4] = {}, White[4] = {}, Black[4] = {};
    if (Grey) {
        GreyTexels = new (std::nothrow) uint8_t[n];
        DebugLog("CreateFromImage2");
        if (GreyTexels == nullptr) {
            comms::CoreError("Out of memory for a %d x %d pattern", Width, Height);
            Width = Height = 0;
            return;
        }
        for (size_t i = 0; i < n; i++) {
            // The green byte alone is the grey level; red and blue are not read.
            const uint8_t g = uint8_t(Pixels[i] >> 8);
            GreyTexels[i] = g;
            Histogram[g]++;
            // All four lanes get the same sums, so grey statistics have the same shape as colour
            // ones.
            for (int k = 0; k < 4; k++) {
                Mean[k] += g;
                White[k] += Pw.Up[g];
                Black[k] += Pw.Down[g];
            }
        }
    } else {
        Texels = new (std::nothrow) uint32_t[n];
        DebugLog("CreateFromImage2");
        if (Texels == nullptr) {
            comms::CoreError("Out of memory for a %d x %d pattern", Width, Height);
            Width = Height = 0;
            return;
        }
        DebugLog("CreateFromImage3");
        // A picture whose alpha is zero everywhere is taken to have no alpha and made opaque; a
        // single texel with non-zero alpha keeps the whole channel as stored, unless the name
        // already forces opacity.
        bool HasAlpha = false;
        for (size_t i = 0; i < n && !HasAlpha; i++) {
            HasAlpha = (Pixels[i] >> 24) != 0;
        }
        const uint32_t ForceAlpha = OpaqueByName || !HasAlpha ? 0xFF000000u : 0u;
        for (size_t i = 0; i < n; i++) {
            Texels[i] = Pixels[i] | ForceAlpha;
        }
        DebugLog("CreateFromImage4");
        for (size_t i = 0; i < n; i++) {
            const uint32_t w = Texels[i];
            // Only green is counted, so the percentile below judges darkness by that channel.
            Histogram[(w >> 8) & 0xFF]++;
            for (int k = 0; k < 4; k++) {
                const uint32_t b = (w >> (8 * k)) & 0xFF;
                Mean[k] += b;
                White[k] += Pw.Up[b];
                Black[k] += Pw.Down[b];
            }
        }
    }
    DebugLog("CreateFromImage5");
    const double dn = double(n);
    float M[4], W[4], B[4];
    for (int k = 0; k < 4; k++) {
        M[k] = float(Mean[k] / dn);
        W[k] = 255.0f * sq8(White[k] / dn);
        B[k] = 255.0f * (1.0f - sq8(Black[k] / dn));
    }
    MeanColor = comms::cVec4(M[0], M[1], M[2], M[3]);
    WhiteLevel = comms::cVec4(W[0], W[1], W[2], W[3]);
    BlackLevel = comms::cVec4(B[0], B[1], B[2], B[3]);
    DebugLog("CreateFromImage6");
    // Replaces the soft black level, alpha lane included, by the lowest level at which more than
    // 1% of the texels have been counted. With 10000 texels, 60 at level 0 and 50 at level 1, the
    // sum reaches 110 at level 1, so black is 1. If level 254 still does not pass 1%, the soft
    // value stays.
    int64_t Sum = 0;
    for (int k = 0; k < 255; k++) {
        Sum += Histogram[k];
        if (double(Sum) > dn / 100.0) {
            BlackLevel = comms::cVec4(float(k), float(k), float(k), float(k));
            break;
        }
    }
    DebugLog("CreateFromImage7");
    DebugLog("CreateFromImage8");
}

const uint32_t *TexturePattern::Source() const {
    // Adjusted texels hide a later change of the warped ones until ApplyHSLBC runs again or frees
    // them.
    return AdjustedTexels != nullptr ? AdjustedTexels : WarpedTexels != nullptr ? WarpedTexels : Texels;
}

comms::cVec4 TexturePattern::getPixelUV(float u, float v) const {
    if (Width <= 0 || Height <= 0 || (Texels == nullptr && GreyTexels == nullptr)) {
        return comms::cVec4(1, 1, 1, 1);
    }
    // Colour texels are sampled at their centres: with Width 4, u = 0.125 shifts to 0 and returns
    // texel 0 unmixed. Grey texels are not shifted, so there u = 0 does that.
    if (Texels != nullptr) {
        u -= 0.5f / float(Width);
        v -= 0.5f / float(Height);
    }
    const float x = Wrap(u) * float(Width), y = Wrap(v) * float(Height);
    // NaN and infinite coordinates fail these tests too.
    if (!(x >= 0.0f && x < float(Width) && y >= 0.0f && y < float(Height))) {
        return comms::cVec4(0, 0, 0, 0);
    }
    const int ix = int(x), iy = int(y);
    // The neighbour of the last column or row is the first one, which makes the tiling seamless
    // under filtering.
    const int ix1 = (ix + 1) % Width, iy1 = (iy + 1) % Height;
    const float fx = x - float(ix), fy = y - float(iy);
    if (Texels != nullptr) {
        const uint32_t *s = Source();
        return Blend(s[iy * Width + ix], s[iy * Width + ix1], s[iy1 * Width + ix], s[iy1 * Width + ix1], fx, fy);
    }
    const uint8_t *g = GreyTexels;
    // Each grey byte is widened to a word with only its lowest lane filled, so b.x holds the whole
    // result and is copied to three lanes; alpha is fixed at 255.
    const comms::cVec4 b = Blend(g[iy * Width + ix], g[iy * Width + ix1], g[iy1 * Width + ix], g[iy1 * Width + ix1], fx, fy);
    return comms::cVec4(b.x, b.x, b.x, 255.0f);
}

comms::cVec4 TexturePattern::getPixelUV2(const comms::cVec3 &p, const comms::cVec3 &q) const {
    const comms::cVec4 s = getPixelUV(p.x, p.y);
    // Written as a negation so that a weight that is not a number also returns the first sample
    // alone. A zero weight saves the second lookup.
    if (!(q.z > 0.0f)) {
        return s;
    }
    const comms::cVec4 t = getPixelUV(q.x, q.y);
    const float w = q.z;
    return comms::cVec4(w * t.x + (1 - w) * s.x, w * t.y + (1 - w) * s.y, w * t.z + (1 - w) * s.z,
                        w * t.w + (1 - w) * s.w);
}

comms::cVec4 TexturePattern::getPixelXY(int x, int y) const {
    if (Texels == nullptr || Width <= 0 || Height <= 0) {
        return comms::cVec4(0, 0, 0, 0);
    }
    // The remainder keeps the sign of x: with Width 4, -1 stays -1 and the correction below makes
    // it 3.
    x %= Width;
    y %= Height;
    if (x < 0) {
        x += Width;
    }
    if (y < 0) {
        y += Height;
    }
    const uint32_t w = Source()[y * Width + x];
    return comms::cVec4(float(w & 0xFF), float((w >> 8) & 0xFF), float((w >> 16) & 0xFF), float(w >> 24));
}

// 0x11223344 becomes 0x11443322; alpha and green stay, and a second call restores the word.
void SwapDW(uint32_t &Word) { Word = (Word & 0xFF00FF00u) | ((Word >> 16) & 0xFFu) | ((Word & 0xFFu) << 16); }

void SwapF(uint32_t *Words, int Width, int Height) {
    if (Words == nullptr || Width <= 0 || Height <= 0) {
        return;
    }
    for (int64_t i = 0; i < int64_t(Width) * Height; i++) {
        SwapDW(Words[i]);
    }
    // The two indices meet in the middle, so the centre row of an odd height stays where it is.
    for (int top = 0, bottom = Height - 1; top < bottom; top++, bottom--) {
        uint32_t *a = Words + int64_t(top) * Width, *b = Words + int64_t(bottom) * Width;
        for (int x = 0; x < Width; x++) {
            std::swap(a[x], b[x]);
        }
    }
}

// Undoes the sixteenth power of LevelPowers once the sums are averaged.
float sq8(double x) { return float(std::sqrt(std::sqrt(std::sqrt(std::sqrt(x))))); }

namespace {

// What ApplyHSLBC does: the hue group, the brightness group and the gamma step. A setting that
// is not a number counts as active.
struct Adjustments {
    bool HueGroup, BrightnessGroup, GammaStep;
    explicit Adjustments(const TexturePattern &t)
        : HueGroup(!(t.Hue == 0.0f) || !(t.Saturation == 1.0f) || !(t.Value == 1.0f)),
          BrightnessGroup(!(t.Brightness == 0.0f) || !(t.Contrast == 0.0f)), GammaStep(!(t.Gamma == 1.0f)) {}
    bool Any() const { return HueGroup || BrightnessGroup || GammaStep; }
};

// Levels per colour step of the gamma table that the hue group's fractional levels read.
constexpr int GammaSteps = 64;

} // namespace

// The tables the bands share, built once per adjustment.
struct HSLBCTables {
    Adjustments A;
    // Contrast 1 becomes a hard threshold at 128; -1 flattens to grey.
    float k, Offset;
    // The hue shift reduced once, so that a huge or infinite setting cannot loop.
    float HueShift;
    // A byte through the brightness group and the gamma step (without the hue group every
    // level is a byte).
    uint8_t Byte[256];
    // 255 (c / 255)^Gamma at c = i / GammaSteps, for levels from 1 up, read between entries;
    // the steep start below level 1 is computed exactly.
    float Gamma[255 * GammaSteps + 2];

    explicit HSLBCTables(const TexturePattern &t) : A(t) {
        // Contrast 0.5 gives a slope near 2 and contrast 0 exactly 1. The 1.0001 keeps the divisor
        // above zero at contrast 1, where the slope is about 10000. This and Offset must be set
        // before the loop below, which reads them through Level.
        k = t.Contrast > 0.0f ? 1.0f / (1.0001f - t.Contrast) : t.Contrast + 1.0f;
        Offset = 128.0f + 100.0f * t.Brightness;
        // The remainder keeps its sign, so 725 becomes 5 and -30 stays -30; HueChunk then needs
        // just one correction each way.
        HueShift = std::fmod(t.Hue, 360.0f);
        for (int i = 0; i < 256; i++) {
            comms::cVec4 c(Level(float(i), t.Gamma), 0.0f, 0.0f, 0.0f);
            Byte[i] = uint8_t(V4D2DW(c));
        }
        // The large table is filled only when it will be read: FineLevel returns before it without
        // a gamma step, and the bands skip FineLevel without the hue group.
        if (A.HueGroup && A.GammaStep) {
            for (int i = 0; i <= 255 * GammaSteps; i++) {
                Gamma[i] = ExactGamma(float(i) / float(GammaSteps), t.Gamma);
            }
            // At level 255 the index is the last regular entry and interpolation still reads the
            // one after it; this copy keeps that read inside the array.
            Gamma[255 * GammaSteps + 1] = Gamma[255 * GammaSteps];
        }
    }
    float Bright(float c) const {
        return A.BrightnessGroup ? std::clamp((c - 128.0f) * k + Offset, 0.0f, 255.0f) : c;
    }
    // With gamma 2, level 127.5 gives 63.75; for a positive gamma, 0 and 255 stay fixed.
    static float ExactGamma(float c, float g) { return float(255.0 * std::pow(double(c) / 255.0, double(g))); }
    float Level(float c, float g) const {
        c = Bright(c);
        return A.GammaStep ? ExactGamma(c, g) : c;
    }
    // A fractional level of the hue and brightness groups through the gamma step.
    float FineLevel(float c, float g) const {
        if (!A.GammaStep) {
            return c;
        }
        // Also catches a level that is not a number, which must not be turned into a table index.
        if (!(c >= 1.0f && c <= 255.0f)) {
            return ExactGamma(c, g);
        }
        // Level 10.3 gives x = 659.2, so the result lies a fifth of the way from entry 659 to
        // entry 660.
        const float x = c * float(GammaSteps);
        const int i = int(x);
        const float f = x - float(i);
        return Gamma[i] + (Gamma[i + 1] - Gamma[i]) * f;
    }
};

namespace {

constexpr int Chunk = 256;

// Branch-free forms of a < b ? a : b and friends, which the compiler keeps in vector registers.
inline float Min(float a, float b) { return b < a ? b : a; }
// A comparison with a value that is not a number is false, so the first argument is returned.
// ToByte relies on this: its constant comes first, so such a level becomes 0. Swapping the
// arguments would let it through to the integer conversion.
inline float Max(float a, float b) { return a < b ? b : a; }
inline float Clamp01(float x) { return Min(Max(x, 0.0f), 1.0f); }

// The hue group and the brightness group over n words, into the blue, green and red levels.
// The HSV model of RGBtoHSV and HSVtoRGB, written without branches so that the compiler keeps
// several texels in one register; it agrees with them to float rounding.

void HueChunk(const HSLBCTables &T, const TexturePattern &t, const uint32_t *In, int n, float (&Lv)[3][Chunk]) {
    const float Shift = T.HueShift, Sat = t.Saturation, Val = t.Value;
    const bool Bright = T.A.BrightnessGroup;
    // Slope 1 around 128 with offset 128 leaves a level as it is up to rounding, so the loop needs
    // no test for a neutral brightness group.
    const float k = Bright ? T.k : 1.0f, Offset = Bright ? T.Offset : 128.0f;
    for (int i = 0; i < n; i++) {
        const uint32_t w = In[i];
        const float b = float(int(w & 0xFF)), g = float(int((w >> 8) & 0xFF)), r = float(int((w >> 16) & 0xFF));
        const float M = Max(r, Max(g, b)), m = Min(r, Min(g, b));
        const float d = M - m;
        // Every candidate is computed and one selected by masks, with safe divisors; the sixth
        // of the hue comes from the largest channel, red before green before blue.
        const float Inv = 1.0f / Max(d, 1e-30f);
        // Exactly one of the three masks is 1. Ties do no harm because both formulas agree: r = g
        // = 200, b = 0 picks green and gives -1 + 2 = 1, the same sixth as red's (g - b) / d.
        const float Red = r > Max(g, b) ? 1.0f : 0.0f;
        const float Green = (1.0f - Red) * (g > b ? 1.0f : 0.0f);
        const float Blue = 1.0f - Red - Green;
        float h6 = Red * ((g - b) * Inv) + Green * ((b - r) * Inv + 2.0f) + Blue * ((r - g) * Inv + 4.0f);
        h6 += h6 < 0.0f ? 6.0f : 0.0f;
        // Greys have no hue and start from 0. The sum lies between -360 and 720 because the shift
        // was reduced beforehand, so one step each way brings it into 0..360.
        float h = (d > 0.0f ? 60.0f : 0.0f) * h6 + Shift;
        h -= h > 360.0f ? 360.0f : 0.0f;
        h += h < 0.0f ? 360.0f : 0.0f;
        const float s = Min(d / Max(M, 1e-30f) * Sat, 1.0f);
        const float v = Min(M * Val, 255.0f);
        const float H = h * (1.0f / 60.0f);
        const float vs = v * s;
        // A channel drops from v to v - vs as its q, the hue sixth plus 1, 3 or 5 modulo 6, enters
        // the range between 0 and 4. For pure red, H = 0 gives q = 1, 3, 5: blue and green lose
        // all of vs, while red clamps to 0 and keeps v. H is at most 6, so one subtraction is
        // enough.
        float q0 = 1.0f + H, q1 = 3.0f + H, q2 = 5.0f + H;
        q0 -= q0 >= 6.0f ? 6.0f : 0.0f;
        q1 -= q1 >= 6.0f ? 6.0f : 0.0f;
        q2 -= q2 >= 6.0f ? 6.0f : 0.0f;
        const float c0 = v - vs * Clamp01(Min(q0, 4.0f - q0));
        const float c1 = v - vs * Clamp01(Min(q1, 4.0f - q1));
        const float c2 = v - vs * Clamp01(Min(q2, 4.0f - q2));
        Lv[0][i] = Min(Max((c0 - 128.0f) * k + Offset, 0.0f), 255.0f);
        Lv[1][i] = Min(Max((c1 - 128.0f) * k + Offset, 0.0f), 255.0f);
        Lv[2][i] = Min(Max((c2 - 128.0f) * k + Offset, 0.0f), 255.0f);
    }
}

// FineLevel over n levels in place. Four levels inside the table's range take the same steps
// as FineLevel on vector registers (the table is read lane by lane), so the bytes do not change;
// the rest go through FineLevel.
void GammaChunk(const HSLBCTables &T, float g, float *Lv, int n) {
    if (!T.A.GammaStep) {
        return;
    }
    const __m128 Low = _mm_set1_ps(1.0f), High = _mm_set1_ps(255.0f), Steps = _mm_set1_ps(float(GammaSteps));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 c = _mm_loadu_ps(Lv + i);
        // All four lanes must be in range, since one index outside the table would read beyond the
        // filled part; an unordered lane fails the comparison as well.
        if (_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(c, Low), _mm_cmple_ps(c, High))) != 15) {
            for (int l = i; l < i + 4; l++) {
                Lv[l] = T.FineLevel(Lv[l], g);
            }
            continue;
        }
        const __m128 x = _mm_mul_ps(c, Steps);
        // The conversion truncates, as int(x) does in FineLevel; rounding to nearest could pick
        // the next entry and make the fraction negative.
        const __m128i k = _mm_cvttps_epi32(x);
        const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(k));
        alignas(16) int32_t K[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(K), k);
        const float *G = T.Gamma;
        const __m128 a = _mm_setr_ps(G[K[0]], G[K[1]], G[K[2]], G[K[3]]);
        const __m128 b = _mm_setr_ps(G[K[0] + 1], G[K[1] + 1], G[K[2] + 1], G[K[3] + 1]);
        _mm_storeu_ps(Lv + i, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), f)));
    }
    // Takes the last one to three levels when n is not a multiple of four.
    for (; i < n; i++) {
        Lv[i] = T.FineLevel(Lv[i], g);
    }
}

// A level rounded to a byte as V4D2DW does (not a number gives 0), on vector registers.
inline uint32_t ToByte(float x) { return uint32_t(int(Min(255.0f, Max(0.0f, x + 0.5f)))); }

// Packs the levels with the source words' alpha.
void PackChunk(const uint32_t *In, int n, const float (&Lv)[3][Chunk], uint32_t *Out) {
    for (int i = 0; i < n; i++) {
        Out[i] = (In[i] & 0xFF000000u) | ToByte(Lv[2][i]) << 16 | ToByte(Lv[1][i]) << 8 | ToByte(Lv[0][i]);
    }
}

} // namespace

// The upper limit matches the fixed Work array in ApplyHSLBC and must not grow beyond it.
int TexturePattern::BandCount() { return std::clamp(Threader::GetProcessorCount(), 1, 32); }

// Bands share the tables and the source read-only and write separate rows, so no lock is needed.
void AppHSLBC_thread(void *Arg) {
    const HSLBCWork &Work = *static_cast<const HSLBCWork *>(Arg);
    const TexturePattern &t = *Work.Pattern;
    const HSLBCTables &T = *Work.Tables;
    for (int y = Work.First; y < Work.End; y++) {
        const size_t Row = size_t(y) * size_t(t.Width);
        const uint32_t *In = Work.Source + Row;
        uint32_t *Out = t.AdjustedTexels + Row;
        // Without the hue group a channel's result depends on its own byte alone, so three lookups
        // replace the arithmetic; alpha passes through.
        if (!T.A.HueGroup) {
            for (int x = 0; x < t.Width; x++) {
                const uint32_t w = In[x];
                Out[x] = (w & 0xFF000000u) | uint32_t(T.Byte[(w >> 16) & 0xFF]) << 16 |
                         uint32_t(T.Byte[(w >> 8) & 0xFF]) << 8 | T.Byte[w & 0xFF];
            }
            continue;
        }
        for (int x0 = 0; x0 < t.Width; x0 += Chunk) {
            // A row of 600 texels is cut into 256, 256 and 88, which keeps the level buffer small
            // and on the stack.
            const int n = std::min(Chunk, t.Width - x0);
            float Lv[3][Chunk];
            HueChunk(T, t, In + x0, n, Lv);
            for (int k = 0; k < 3; k++) {
                GammaChunk(T, t.Gamma, Lv[k], n);
            }
            PackChunk(In + x0, n, Lv, Out + x0);
        }
    }
}

void TexturePattern::ApplyHSLBC(const uint32_t *Src, bool Upload) {
    // Freeing the array makes Source fall back to the warped or loaded texels. This path returns
    // before any upload and leaves TextureID alone.
    if (!Adjustments(*this).Any()) {
        delete[] AdjustedTexels;
        AdjustedTexels = nullptr;
        return;
    }
    if (Src == nullptr || Width <= 0 || Height <= 0) {
        return;
    }
    const size_t n = size_t(Width) * size_t(Height);
    // The array is reused between calls; that holds because clear frees it before a load sets new
    // dimensions.
    if (AdjustedTexels == nullptr) {
        AdjustedTexels = new (std::nothrow) uint32_t[n]();
        if (AdjustedTexels == nullptr) {
            comms::CoreError("Out of memory for the adjusted %d x %d pattern", Width, Height);
            return;
        }
    }
    const int Bands = BandCount();
    // The gamma table alone takes about 64 KB, so the tables live on the heap. They are freed on
    // return, after every worker has finished.
    const std::unique_ptr<HSLBCTables> Tables(new (std::nothrow) HSLBCTables(*this));
    if (Tables == nullptr) {
        comms::CoreError("Out of memory for the colour adjustment");
        return;
    }
    HSLBCWork Work[32];
    for (int b = 0; b < Bands; b++) {
        Work[b].Tables = Tables.get();
        Work[b].Source = Src;
        Work[b].Pattern = this;
        // Each band ends where the next begins: 10 rows in 4 bands split at 0, 2, 5, 7, 10. The
        // 64-bit product cannot overflow, and with fewer rows than bands some bands are simply
        // empty.
        Work[b].First = int(int64_t(b) * Height / Bands);
        Work[b].End = int(int64_t(b + 1) * Height / Bands);
    }
    for (int b = 1; b < Bands; b++) {
        Work[b].Thread = comms::cThread::CreateThread(AppHSLBC_thread, &Work[b]);
    }
    // The calling thread does band 0 itself, so a single band starts no thread.
    AppHSLBC_thread(&Work[0]);
    // A zero handle means the thread did not start, and its band runs here instead. All bands must
    // be done before Work and Tables go out of scope.
    for (int b = 1; b < Bands; b++) {
        if (Work[b].Thread != 0) {
            comms::cThread::WaitThread(Work[b].Thread);
        } else {
            AppHSLBC_thread(&Work[b]);
        }
    }
    if (Upload) {
        // The texture gets its own copy in the render system's byte order; the adjusted texels
        // stay as they are for the samplers.
        comms::cImage Image;
        if (!Image.Copy(AdjustedTexels, comms::cFormat::Rgba8, Width, Height, 1, 1)) {
            comms::CoreError("Out of memory for the texture of the adjusted %d x %d pattern", Width, Height);
            return;
        }
        SwapF(reinterpret_cast<uint32_t *>(Image.GetPixels(0)), Width, Height);
        // The old texture goes only after the copy has succeeded, so running out of memory there
        // keeps the previous one in use.
        if (TextureID != -1) {
            IRS->DeleteTexture(TextureID);
        }
        TextureID = GetTextureByRgbaImage(Image);
    }
}
