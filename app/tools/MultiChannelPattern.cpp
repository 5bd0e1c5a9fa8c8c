/*
 * Holds a pen pattern, loads and saves it in several file forms, and samples it with wrapping. The
 * texels exist in full form or, for plain white patterns without erase, in a smaller simple form.
 * Readers fill one of the two arrays together with Width and Height. Activate loads from FileName
 * when full texels are absent and builds the mip chain, which stays until FreeMips. Samplers
 * choose a level, find four wrapped neighbours with Locate and blend them. Code that replaces
 * texels has to Clear both forms first, because SaveToFile and GetPoint prefer the simple one.
 */
#include "app/tools/MultiChannelPattern.h"

#include "app/core/BinStream.h"
#include "app/core/PackedColor.h"
#include "app/psd/PSD.h"
#include "app/render/RgbaImage.h"
#include "comms/core/cIO.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"
#include "comms/image/cImage.h"
#include "comms/image/tiff_io.h"
#include "comms/platform/cLog.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr unsigned int FullTag = BinTag("MCLP");
constexpr unsigned int SimpleTag = BinTag("MCLS");
constexpr uint32_t White = 0x00FFFFFFu;
// At this side a full pattern takes 4096 * 4096 * 16 bytes, 256 MiB.
constexpr int MaxPatternSide = 4096;

// The wrapped texel cell of (u, v): the four corner indices and the weights.
struct Cell {
    // The first digit steps along u, the second along v, so i10 is the neighbour of i00 in the
    // same row. 64 bits keep row times width from overflowing.
    int64_t i00, i10, i01, i11;
    float fx, fy;
};

// The fraction of c in 0..1; false for a coordinate that has none. The fraction of a float is
// a float exactly, so no wider type is needed.
bool Wrap(float c, float &f) {
    if (!std::isfinite(c)) {
        return false;
    }
    // Negative coordinates wrap as well: -0.25 gives 0.75.
    f = c - std::floor(c);
    return true;
}

// Sampling runs per stroke point, so the cell is found without divisions.
bool Locate(float u, float v, int W, int H, Cell &c) {
    float fu, fv;
    if (W <= 0 || H <= 0 || !Wrap(u, fu) || !Wrap(v, fv)) {
        return false;
    }
    // For W = 4 and u = 0.9, x is 3.6: column 3 is blended with weight 0.6 towards column 0, so
    // the pattern tiles without a seam.
    const float x = fu * float(W), y = fv * float(H);
    // x and y lie in 0..W and 0..H; the far edge is the near one.
    int ix = int(x), iy = int(y);
    const float fx = x - float(ix), fy = y - float(iy);
    // A tiny negative coordinate such as -1e-9 has a fraction that rounds to 1, which makes ix
    // equal W; without this the index would leave the row.
    ix = ix >= W ? ix - W : ix;
    iy = iy >= H ? iy - H : iy;
    const int ix1 = ix + 1 == W ? 0 : ix + 1, iy1 = iy + 1 == H ? 0 : iy + 1;
    c.i00 = int64_t(iy) * W + ix;
    c.i10 = int64_t(iy) * W + ix1;
    c.i01 = int64_t(iy1) * W + ix;
    c.i11 = int64_t(iy1) * W + ix1;
    c.fx = fx;
    c.fy = fy;
    return true;
}

template <class F> float Blend(const Cell &c, F Value) {
    const float a00 = Value(c.i00), a10 = Value(c.i10), a01 = Value(c.i01), a11 = Value(c.i11);
    return a00 + (a10 - a00) * c.fx + (a01 - a00) * c.fy + (a11 - a10 - a01 + a00) * c.fx * c.fy;
}

// Byte 0 is blue, 1 green, 2 red and 3 opacity.
float Byte(uint32_t Word, int k) { return float((Word >> (8 * k)) & 0xFFu); }

// Blend of the cell's four full texels, all lanes at once and in Blend's order of operations,
// so the results equal Blend's per component. Sampling waits on memory: the fewer instructions
// a sample takes, the more samples' texel loads are in flight together.
void BlendTexels(const MCLTexel *t, const Cell &c, comms::cVec4 &Colour, comms::cVec4 &Channels) {
    const __m128i Zero = _mm_setzero_si128();
    __m128 Bytes[4], Floats[4];
    const int64_t At[4] = {c.i00, c.i10, c.i01, c.i11};
    for (int k = 0; k < 4; k++) {
        // Each load takes 16 bytes, so a texel must stay the colour word followed by exactly three
        // floats.
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + At[k]));
        // The colour bytes, blue first; then depth, specular and erase with a 0 behind them
        // (the colour word is no float: it could be a slow denormal).
        Bytes[k] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(w, Zero), Zero));
        Floats[k] = _mm_castsi128_ps(_mm_srli_si128(w, 4));
    }
    const __m128 fx = _mm_set1_ps(c.fx), fy = _mm_set1_ps(c.fy);
    auto Mix = [&](const __m128 *a) {
        const __m128 Across = _mm_mul_ps(_mm_sub_ps(a[1], a[0]), fx);
        const __m128 Down = _mm_mul_ps(_mm_sub_ps(a[2], a[0]), fy);
        const __m128 Twist = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(a[3], a[1]), a[2]), a[0]);
        return _mm_add_ps(_mm_add_ps(_mm_add_ps(a[0], Across), Down), _mm_mul_ps(_mm_mul_ps(Twist, fx), fy));
    };
    // Colour comes out in 0..1 as blue, green, red, opacity; Channels keeps the raw depth,
    // specular and erase, with 0 in w.
    _mm_storeu_ps(&Colour.x, _mm_mul_ps(Mix(Bytes), _mm_set1_ps(1.0f / 255.0f)));
    _mm_storeu_ps(&Channels.x, Mix(Floats));
}

float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// The low byte of the integer part (0 for a value without one).
unsigned int LowByte(double v) {
    // The bound keeps the cast to int64_t defined and sends NaN to 0. Values wrap instead of
    // saturating: 256 gives 0 and -1 gives 255.
    if (!(std::fabs(v) < 1e15)) {
        return 0;
    }
    return unsigned(int64_t(v)) & 0xFFu;
}

bool ContainsUpper(const char *Path, const char *What) {
    std::string s(Path != nullptr ? Path : "");
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return char(std::toupper(ch)); });
    return s.find(What) != std::string::npos;
}

// Path with its extension replaced by Ext (a dot in a folder name is no extension).
std::string WithExtension(const char *Path, const char *Ext) {
    std::string s(Path);
    const size_t Dot = s.find_last_of('.');
    const size_t Sep = s.find_last_of("/\\");
    // With ".mclp" as Ext, "pen.png" becomes "pen.mclp", while "v1.2/pen" keeps its folder and
    // becomes "v1.2/pen.mclp".
    if (Dot != std::string::npos && (Sep == std::string::npos || Dot > Sep)) {
        s.erase(Dot);
    }
    return s + Ext;
}

template <class T> T *NewZeroed(int64_t Count) {
    T *p = new (std::nothrow) T[size_t(Count)];
    if (p != nullptr) {
        std::memset(static_cast<void *>(p), 0, sizeof(T) * size_t(Count));
    }
    return p;
}

bool WriteAll(BinStream &Out, const void *Data, uint64_t n) {
    const auto *p = static_cast<const unsigned char *>(Data);
    while (n > 0) {
        // The stream counts in unsigned int, so large arrays go in parts of at most 1 GiB; 2.5 GiB
        // takes three calls.
        const unsigned int Part = unsigned(std::min<uint64_t>(n, 1u << 30));
        if (Out.Write(p, Part) != Part) {
            return false;
        }
        p += Part;
        n -= Part;
    }
    return true;
}

bool ReadAll(BinStream &In, void *Data, uint64_t n) {
    auto *p = static_cast<unsigned char *>(Data);
    while (n > 0) {
        const unsigned int Part = unsigned(std::min<uint64_t>(n, 1u << 30));
        if (In.Read(p, Part) != Part) {
            return false;
        }
        p += Part;
        n -= Part;
    }
    return true;
}

} // namespace

MCLPattern::~MCLPattern() {
    Clear();
    FreeMips();
}

void MCLPattern::Clear() {
    // Frees both texel forms but leaves Width, Height and the mips, which have to be dealt with
    // separately.
    delete[] Texels;
    Texels = nullptr;
    delete[] SimpleTexels;
    SimpleTexels = nullptr;
}

void MCLPattern::FreeMips() {
    // The levels belong to this pattern. GetMip builds no chain on the levels themselves, so there
    // is one list to free.
    for (MCLPattern *m : Mips) {
        delete m;
    }
    Mips.Free();
}

bool MCLPattern::CreateEmpty(int w, int h) {
    // Sizes are checked before anything is freed, so a refused size leaves the old texels in
    // place.
    if (w < 1 || h < 1) {
        comms::cLog::Warning("Pen pattern: no pattern of %d x %d texels", w, h);
        return false;
    }
    // A pattern is drawn from a texture of its size; a side beyond this (a few hundred bytes of
    // a picture file may claim one) would ask for gigabytes.
    if (w > MaxPatternSide || h > MaxPatternSide) {
        comms::cLog::Warning("Pen pattern: %d x %d texels exceed the largest pattern side %d", w, h, MaxPatternSide);
        return false;
    }
    // Replaces the full form alone; a simple form left behind would still be preferred by
    // SaveToFile and GetPoint, so callers Clear first or start from a new pattern. If the
    // allocation fails, Texels is null while Width and Height keep their old values.
    delete[] Texels;
    Texels = NewZeroed<MCLTexel>(int64_t(w) * h);
    if (Texels == nullptr) {
        comms::cLog::Warning("Pen pattern: out of memory for %d x %d texels", w, h);
        return false;
    }
    Width = w;
    Height = h;
    return true;
}

bool MCLPattern::CreateEmptySimp(int w, int h) {
    if (w < 1 || h < 1) {
        comms::cLog::Warning("Pen pattern: no pattern of %d x %d texels", w, h);
        return false;
    }
    delete[] SimpleTexels;
    SimpleTexels = NewZeroed<MCLSimpleTexel>(int64_t(w) * h);
    if (SimpleTexels == nullptr) {
        comms::cLog::Warning("Pen pattern: out of memory for %d x %d texels", w, h);
        return false;
    }
    Width = w;
    Height = h;
    return true;
}

// Reads either form as a full texel. One of the arrays must exist and i must be in range; neither
// is checked.
MCLTexel MCLPattern::FullTexel(int64_t i) const {
    if (Texels != nullptr) {
        return Texels[i];
    }
    const MCLSimpleTexel &s = SimpleTexels[i];
    const uint32_t Opacity = uint32_t(std::min(255.0f, std::max(0.0f, s.Opacity * 255.0f)));
    return MCLTexel{White | (Opacity << 24), s.Depth, s.Specular, 0.0f};
}

// ---- the ".mclp" file

bool MCLPattern::SaveToFile(const char *Path) {
    if (Path == nullptr || Path[0] == 0) {
        comms::cLog::Warning("Pen pattern: no file named to save");
        return false;
    }
    // Copied because Path may point into FileName, which ReadFromPSD passes when it saves, and
    // FileName is assigned next.
    const std::string Target(Path);
    FileName.Assign(Target.c_str());
    const int64_t Count = int64_t(Width) * Height;
    if ((Texels == nullptr && SimpleTexels == nullptr) || Count <= 0) {
        comms::cLog::Warning("Pen pattern: nothing to save to \"%s\"", Target.c_str());
        return false;
    }
    // The simple form stands for the full one whenever it exists, so one write suffices.
    bool Ok = false;
    {
        FileWriteBinStream Out(Target.c_str());
        if (Out.Valid()) {
            // A header of three words, then the raw rows: 64 x 64 full texels make 12 + 65536
            // bytes. ReadFromStream expects the same order.
            Out.WriteDWORD(SimpleTexels != nullptr ? SimpleTag : FullTag);
            Out.WriteDWORD(uint32_t(Width));
            Out.WriteDWORD(uint32_t(Height));
            Ok = SimpleTexels != nullptr ? WriteAll(Out, SimpleTexels, uint64_t(Count) * sizeof(MCLSimpleTexel))
                                         : WriteAll(Out, Texels, uint64_t(Count) * sizeof(MCLTexel));
            if (Ok) {
                Out.Clear();
                Ok = Out.Committed();
            } else {
                Out.Abandon();
            }
        }
    }
    if (!Ok) {
        comms::cLog::Warning("Pen pattern: could not write \"%s\"", Target.c_str());
        return false;
    }
    // The source image goes only once its pattern is safely stored.
    if (SourceName.cpchar()[0] != 0 && Target != SourceName.cpchar()) {
        comms::cIO::RemoveFile(SourceName.cpchar());
    }
    // Forgotten so that a later save does not remove a file under that name again.
    SourceName.Assign("");
    return true;
}

bool MCLPattern::ReadFromFile(const char *Path) {
    Clear();
    const std::string Name(Path != nullptr ? Path : "");
    FileName.Assign(Name.c_str());
    if (!ContainsUpper(Name.c_str(), ".MCLP")) {
        // A picture is converted, and with NoSave false the pattern is stored beside it;
        // SaveToFile then moves FileName on to the ".mclp" name.
        return CreateFromBitmap(Name.c_str(), false);
    }
    const comms::cStr Resolved = comms::cIO::ResolveReadPath(Name.c_str());
    FileReadBinStream In(Resolved.ToCharPtr());
    if (!In.Valid()) {
        comms::cLog::Warning("Pen pattern: cannot open \"%s\"", Name.c_str());
        return false;
    }
    return ReadFromStream(In, Name.c_str());
}

bool MCLPattern::ReadFromStream(BinStream &In, const char *Name) {
    Clear();
    const unsigned int Tag = In.ReadDWORD();
    if (Tag != FullTag && Tag != SimpleTag) {
        comms::cLog::Warning("Pen pattern: \"%s\" is no pen pattern file", Name);
        Width = Height = 0;
        return false;
    }
    // Read as signed, so sides of 2^31 and more turn negative and are refused below.
    const int32_t w = int32_t(In.ReadDWORD());
    const int32_t h = int32_t(In.ReadDWORD());
    const int64_t Record = Tag == FullTag ? int64_t(sizeof(MCLTexel)) : int64_t(sizeof(MCLSimpleTexel));
    const int64_t Left = In.BytesLeft();
    // Checked before allocating. A negative Left skips the size test. The product with Record
    // cannot overflow, because the texel count has passed the INT_MAX test by then. A full 4096 x
    // 4096 header needs 268435456 bytes to follow it.
    if (w <= 0 || h <= 0 || int64_t(w) * h > INT_MAX || (Left >= 0 && int64_t(w) * h * Record > Left)) {
        comms::cLog::Warning("Pen pattern: \"%s\" claims %d x %d texels it does not hold", Name, w, h);
        Width = Height = 0;
        return false;
    }
    const int64_t Count = int64_t(w) * h;
    if (Tag == SimpleTag) {
        SimpleTexels = new (std::nothrow) MCLSimpleTexel[size_t(Count)];
    } else {
        Texels = new (std::nothrow) MCLTexel[size_t(Count)];
    }
    if ((Tag == SimpleTag ? static_cast<void *>(SimpleTexels) : static_cast<void *>(Texels)) == nullptr) {
        comms::cLog::Warning("Pen pattern: out of memory for \"%s\"", Name);
        Width = Height = 0;
        return false;
    }
    const bool Ok = Tag == SimpleTag ? ReadAll(In, SimpleTexels, uint64_t(Count) * Record)
                                     : ReadAll(In, Texels, uint64_t(Count) * Record);
    if (!Ok) {
        comms::cLog::Warning("Pen pattern: \"%s\" ends early", Name);
        Clear();
        Width = Height = 0;
        return false;
    }
    // Set only now, so Width and Height describe texels that have really arrived.
    Width = w;
    Height = h;
    if (Tag == FullTag) {
        // A full pattern that is white throughout with no erase carries nothing the simple form
        // cannot hold, and that form needs three floats a texel instead of four words. One
        // coloured texel or erase value ends the scan and keeps the full form.
        bool Plain = true;
        for (int64_t i = 0; i < Count && Plain; i++) {
            Plain = (Texels[i].Color & White) == White && Texels[i].Erase == 0.0f;
        }
        if (Plain) {
            SimpleTexels = new (std::nothrow) MCLSimpleTexel[size_t(Count)];
            if (SimpleTexels != nullptr) {
                for (int64_t i = 0; i < Count; i++) {
                    SimpleTexels[i] = {float(Texels[i].Color >> 24) / 255.0f, Texels[i].Depth, Texels[i].Specular};
                }
                delete[] Texels;
                Texels = nullptr;
            }
        }
    }
    return true;
}

// ---- conversions

bool MCLPattern::CreateFromBitmap(const char *Path, bool NoSave) {
    if (Path == nullptr || Path[0] == 0) {
        comms::cLog::Warning("Pen pattern: no image named");
        return false;
    }
    const std::string Name(Path);
    if (ContainsUpper(Path, ".MCLP")) {
        return ReadFromFile(Name.c_str());
    }
    if (ContainsUpper(Path, ".TIF")) {
        tiff_io t;
        if (!t.read(Path)) {
            comms::cLog::Warning("Pen pattern: cannot read \"%s\"", Path);
            return false;
        }
        // Done only after the file was read, so a failed read keeps what was there. Both forms go
        // because CreateEmpty replaces the full one alone.
        Clear();
        if (!CreateEmpty(t.Width, t.Height)) {
            return false;
        }
        const int n = t.GetNumChannels();
        float d0 = 0.0f;
        for (int r = 0; r < Height; r++) {
            for (int c = 0; c < Width; c++) {
                float ch[7];
                for (int k = 0; k < 7; k++) {
                    ch[k] = Clamp01(k < n ? t.GetPixel(c, r, k) : 0.0f);
                }
                float Colour[3] = {1.0f, 1.0f, 1.0f}, Source, Depth;
                // One channel is height; two are opacity and height; three are colour with green
                // standing for both; four are colour with the fourth for both. From five on,
                // opacity and height are separate, followed by specular and erase.
                if (n <= 2) {
                    Source = Depth = ch[0];
                    if (n == 2) {
                        Depth = ch[1];
                    }
                } else {
                    Colour[0] = ch[0];
                    Colour[1] = ch[1];
                    Colour[2] = ch[2];
                    if (n == 3) {
                        Source = Depth = ch[1];
                    } else if (n == 4) {
                        Source = Depth = ch[3];
                    } else {
                        Source = ch[3];
                        Depth = ch[4];
                    }
                }
                // The file's first pixel sets the zero level: with d0 = 0.5 a value of 0.75 is
                // stored as depth 0.25 and 0.2 as -0.3.
                if (r == 0 && c == 0) {
                    d0 = Depth;
                }
                // A height-only image has no opacity of its own, so the distance from the zero
                // level serves: raised and sunken places both mark, the flat ground does not.
                const float OpacitySource = n == 1 ? std::fabs(ch[0] - d0) : Source;
                const uint32_t Opacity = std::min(255u, uint32_t(255.0f * OpacitySource));
                // File rows run top down and texel rows bottom up: with Height 4, file row 0 goes
                // to texel row 3.
                MCLTexel &e = Texels[int64_t(Height - 1 - r) * Width + c];
                e.Color = uint32_t(255.0f * Colour[2]) + uint32_t(255.0f * Colour[1]) * 256u +
                          uint32_t(255.0f * Colour[0]) * 65536u + (Opacity << 24);
                e.Depth = Depth - d0;
                e.Specular = n >= 6 ? ch[5] : 1.0f;
                e.Erase = n >= 7 ? ch[6] : 0.0f;
            }
        }
        if (!NoSave) {
            SaveToFile(WithExtension(Name.c_str(), ".mclp").c_str());
        }
        return true;
    }
    comms::cImage Image;
    SourceName.Assign(Name.c_str());
    if (!LoadRgbaImage(Image, Name.c_str()) || Image.GetPixels(0) == nullptr || Image.Width < 1 ||
        Image.Height < 1) {
        comms::cLog::Warning("Pen pattern: cannot read the image \"%s\"", Name.c_str());
        return false;
    }
    const int w = Image.Width, h = Image.Height;
    const int64_t Count = int64_t(w) * h;
    auto *Pixels = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    // Alpha counts as the height source only if some pixel is truly in between, 2 to 253. A plain
    // cut-out mask or an opaque picture falls back to the low colour byte and a white pattern.
    bool UseAlpha = false;
    for (int64_t i = 0; i < Count && !UseAlpha; i++) {
        const uint32_t a = Pixels[i] >> 24;
        UseAlpha = a >= 2 && a <= 253;
    }
    Clear();
    if (!CreateEmpty(w, h)) {
        return false;
    }
    const int Shift = UseAlpha ? 24 : 0;
    // As with TIFF, the first pixel is the zero level. With w0 = 128, a value of 192 gives opacity
    // 64 and depth 0.25, and 64 gives opacity 64 and depth -0.25.
    const int w0 = int((Pixels[0] >> Shift) & 0xFFu);
    for (int64_t i = 0; i < Count; i++) {
        const int wi = int((Pixels[i] >> Shift) & 0xFFu);
        const uint32_t Colour = UseAlpha ? (Pixels[i] & White) : White;
        Texels[i] = {Colour | (uint32_t(std::abs(wi - w0)) << 24), float(wi - w0) / 255.0f, 1.0f, 0.0f};
    }
    ARGB2RGBA(Image);
    SaveRgbaImage(Image, Name.c_str());
    if (!NoSave) {
        SaveToFile(WithExtension(Name.c_str(), ".mclp").c_str());
    }
    return true;
}

void MCLPattern::RecomputeDepthScale() {
    float Low = 0.0f, High = 0.0f;
    const int64_t Count = int64_t(Width) * Height;
    for (int64_t i = 0; i < Count; i++) {
        const float d = FullTexel(i).Depth;
        Low = std::min(Low, d);
        High = std::max(High, d);
    }
    // Twice the largest magnitude, so that Depth / DepthScale + 0.5 fits 0..1: depths from -0.2 to
    // 0.5 give scale 1 and map to 0.3..1. A flat pattern gets 2 to avoid dividing by 0.
    DepthScale = 2.0f * std::max(std::fabs(Low), std::fabs(High));
    if (!(DepthScale > 0.0f) || !std::isfinite(DepthScale)) {
        DepthScale = 2.0f;
    }
}

bool MCLPattern::ReadFromPSD(const char *Path) {
    // Loads the present texels first, since a four-layer file may edit them in place and its
    // heights are compared with them.
    Activate();
    psd_io p;
    if (Path == nullptr || !p.Read(Path)) {
        comms::cLog::Warning("Pen pattern: cannot read the PSD file \"%s\"", Path != nullptr ? Path : "");
        return false;
    }
    const int W = p.Width, H = p.Height;
    // Before any pixel is looked at: a few hundred bytes may claim a document of 30,000 pixels
    // a side, and the stamp's scan alone would visit every one of them.
    if (W > MaxPatternSide || H > MaxPatternSide) {
        comms::cLog::Warning("Pen pattern: \"%s\" is %d x %d pixels, more than the largest pattern side %d", Path, W, H,
                             MaxPatternSide);
        return false;
    }
    // A single layer in a document of at most three channels is a stamp: its value gives both
    // opacity and height, and the old pattern is replaced.
    if (p.Channels <= 3 && p.Layers.Count() == 1 && p.Layers[0] != nullptr) {
        const psd_Layer &l = *p.Layers[0];
        const bool Wide = p.Depth == 16;
        // The stamp's value at document pixel (c, r); 0 outside the layer.
        auto Value = [&](int c, int r) -> int {
            if (!Wide) {
                return p.GetIValue(0, 0, c, r);
            }
            const unsigned char *Plane = l.Plane(0);
            if (Plane == nullptr || c < l.Left || c >= l.Right || r < l.Top || r >= l.Bottom) {
                return 0;
            }
            uint16_t s;
            // memcpy, because the plane is a byte buffer with no promised alignment. Samples are
            // two bytes, in rows as wide as the layer, not the document.
            std::memcpy(&s, Plane + 2 * (int64_t(r - l.Top) * l.LayerWidth() + (c - l.Left)), 2);
            return s;
        };
        // Square and wide enough for the stamp to turn without clipping.
        int S = std::max(W, H);
        for (int r = 0; r < H; r++) {
            for (int c = 0; c < W; c++) {
                if (Value(c, r) != 0) {
                    const double dx = c - W / 2, dy = r - H / 2;
                    // Twice the distance of the farthest painted pixel from the centre: a mark in
                    // the top left corner of a 100 x 100 document gives 141. CreateEmpty refuses
                    // the square if this takes it past the side limit.
                    S = std::max(S, int(2.0 * std::sqrt(dx * dx + dy * dy)));
                }
            }
        }
        Clear();
        // GenerateMips keeps an existing chain, so the old levels have to go before Activate runs
        // again below.
        FreeMips();
        if (!CreateEmpty(S, S)) {
            return false;
        }
        DepthScale = 1.0f;
        const float Range = Wide ? 65535.0f : 255.0f;
        for (int r = 0; r < H; r++) {
            for (int c = 0; c < W; c++) {
                const int v = Value(c, r);
                const uint32_t Opacity = uint32_t(Wide ? v / 256 : v);
                // Centres the document in the square and turns it bottom up. For S = 141 and H =
                // 100, row 0 goes to 120 and row 99 to 21.
                MCLTexel &e = Texels[int64_t(S - (S - H) / 2 - r - 1) * S + (S - W) / 2 + c];
                e = {White | (Opacity << 24), float(v) * DepthScale / Range, 1.0f, 0.0f};
            }
        }
    } else if (p.Depth == 8 && p.Layers.Count() == 4) {
        if (Width != W || Height != H || Texels == nullptr) {
            Clear();
            FreeMips();
            if (!CreateEmpty(W, H)) {
                return false;
            }
            DepthScale = 2.0f;
        }
        // SaveToPSD derives its scale from the texels in the same way, so a height byte that was
        // not edited compares equal below.
        RecomputeDepthScale();
        // Layers in the order the pixels depend on: the height test reads DepthScale only.
        const int Order[4] = {0, 2, 1, 3};
        for (int Layer : Order) {
            int n = 0;
            unsigned char *Bytes = p.GetMultichannel8bit(n, Layer);
            if (Bytes == nullptr) {
                continue;
            }
            if (n == 3 || n == 4) {
                for (int r = 0; r < H; r++) {
                    for (int c = 0; c < W; c++) {
                        const unsigned char *px = Bytes + (int64_t(r) * W + c) * n;
                        MCLTexel &e = Texels[int64_t(H - 1 - r) * W + c];
                        const int Green = px[1];
                        if (Layer == 0) {
                            e.Erase = float(Green) / 255.0f;
                        } else if (Layer == 1) {
                            e.Specular = float(Green) / 255.0f;
                        } else if (Layer == 2) {
                            // An unedited height keeps its full precision.
                            const unsigned int q = LowByte((double(e.Depth) / DepthScale + 0.5) * 255.0);
                            if (unsigned(Green) != q) {
                                // 127 is the zero level, since depth 0 is saved as the whole part
                                // of 127.5. With scale 2 a green of 191 becomes 64 * 2 / 255,
                                // about 0.5.
                                e.Depth = float(double(Green - 127) * DepthScale / 255.0);
                            }
                        } else if (n == 4) {
                            // The colour word includes opacity, so a colour layer with only three
                            // channels is not taken over.
                            std::memcpy(&e.Color, px, 4);
                        }
                    }
                }
            }
            delete[] Bytes;
        }
    } else {
        comms::cLog::Warning("Pen pattern: \"%s\" is neither a one-layer stamp nor a four-layer pen", Path);
        return false;
    }
    if (FileName.cpchar()[0] != 0) {
        SaveToFile(FileName.cpchar());
    }
    Activate();
    return true;
}

bool MCLPattern::SaveToPSD(const char *Path) {
    Activate();
    const int64_t Count = int64_t(Width) * Height;
    if (Count <= 0 || (Texels == nullptr && SimpleTexels == nullptr) || Path == nullptr) {
        comms::cLog::Warning("Pen pattern: nothing to save as PSD");
        return false;
    }
    RecomputeDepthScale();
    psd_io p;
    p.Width = Width;
    p.Height = Height;
    p.Depth = 8;
    p.Channels = 3;
    p.ColorMode = 3;
    unsigned int *Pixels = new (std::nothrow) unsigned int[size_t(Count)];
    if (Pixels == nullptr) {
        comms::cLog::Warning("Pen pattern: out of memory for a PSD file");
        return false;
    }
    // ReadFromPSD tells the layers apart by this order, not by name.
    const char *Names[4] = {"EraseMask", "Specular", "HeightMap", "Color"};
    bool Ok = true;
    for (int Layer = 0; Layer < 4 && Ok; Layer++) {
        for (int r = 0; r < Height; r++) {
            for (int c = 0; c < Width; c++) {
                const MCLTexel e = FullTexel(int64_t(Height - 1 - r) * Width + c);
                unsigned int Word;
                if (Layer == 3) {
                    Word = e.Color;
                } else {
                    const double v = Layer == 0   ? 255.0 * e.Erase
                                     : Layer == 1 ? 255.0 * e.Specular
                                                  : (double(e.Depth) / DepthScale + 0.5) * 255.0;
                    const unsigned int g = LowByte(v);
                    Word = 0xFF000000u | (g << 16) | (g << 8) | g;
                }
                Pixels[int64_t(r) * Width + c] = Word;
            }
        }
        Ok = p.AddRGBMASK(Pixels, Names[Layer]);
    }
    delete[] Pixels;
    if (!Ok || !p.Write(Path)) {
        comms::cLog::Warning("Pen pattern: could not write \"%s\"", Path);
        return false;
    }
    return true;
}

bool MCLPattern::SaveToTIFF(const char *Path) {
    Activate();
    if (int64_t(Width) * Height <= 0 || (Texels == nullptr && SimpleTexels == nullptr) || Path == nullptr) {
        comms::cLog::Warning("Pen pattern: nothing to save as TIFF");
        return false;
    }
    RecomputeDepthScale();
    tiff_io t;
    // Seven channels of 16 bits; their order below is the one CreateFromBitmap expects from a
    // seven-channel file.
    if (!t.Create(Width, Height, 7, 16, false)) {
        comms::cLog::Warning("Pen pattern: no TIFF of %d x %d", Width, Height);
        return false;
    }
    for (int r = 0; r < Height; r++) {
        for (int c = 0; c < Width; c++) {
            const MCLTexel e = FullTexel(int64_t(Height - 1 - r) * Width + c);
            t.SetPixel(c, r, Byte(e.Color, 2) / 255.0f, 0);
            t.SetPixel(c, r, Byte(e.Color, 1) / 255.0f, 1);
            t.SetPixel(c, r, Byte(e.Color, 0) / 255.0f, 2);
            t.SetPixel(c, r, Byte(e.Color, 3) / 255.0f, 3);
            // Shifted so that depth 0 lies at 0.5 and sunken places do not fall below 0; on
            // reading, the first pixel's value is taken off again.
            t.SetPixel(c, r, e.Depth / DepthScale + 0.5f, 4);
            t.SetPixel(c, r, e.Specular, 5);
            t.SetPixel(c, r, e.Erase, 6);
        }
    }
    if (!t.write(Path)) {
        comms::cLog::Warning("Pen pattern: could not write \"%s\"", Path);
        return false;
    }
    return true;
}

bool MCLPattern::ReadFromTIFF(const char *Path) {
    Activate();
    // NoSave, because the result belongs in this pattern's own file, saved below, and not beside
    // the TIFF.
    if (!CreateFromBitmap(Path, true)) {
        return false;
    }
    // The chain built by the first Activate shows the old texels.
    FreeMips();
    if (FileName.cpchar()[0] != 0) {
        SaveToFile(FileName.cpchar());
    }
    Activate();
    return true;
}

// ---- activation and mips

void MCLPattern::Activate() {
    // A pattern that has full texels is not read again, so edits in memory survive.
    if (FileName.cpchar()[0] != 0 && Texels == nullptr) {
        const std::string Name(FileName.cpchar());
        ReadFromFile(Name.c_str());
    }
    GenerateMips();
}

void MCLPattern::DeActivate() {
    // Frees the full texels and the mips but keeps FileName, so Activate can load them again. Full
    // texels that were not saved are lost; a simple form stays.
    delete[] Texels;
    Texels = nullptr;
    FreeMips();
}

MCLPattern *MCLPattern::GetMip() {
    const int w = Width >> 1, h = Height >> 1;
    // No level gets a side below 8, so 256 x 256 has levels of 128, 64, 32, 16 and 8.
    if (w <= 7 || h <= 7 || (Texels == nullptr && SimpleTexels == nullptr)) {
        return nullptr;
    }
    MCLPattern *m = new (std::nothrow) MCLPattern;
    if (m == nullptr || !(SimpleTexels != nullptr ? m->CreateEmptySimp(w, h) : m->CreateEmpty(w, h))) {
        delete m;
        return nullptr;
    }
    m->DepthScale = DepthScale;
    for (int k = 0; k < h; k++) {
        const int y0 = int(int64_t(k) * Height / h), y1 = int(int64_t(k + 1) * Height / h);
        for (int l = 0; l < w; l++) {
            const int x0 = int(int64_t(l) * Width / w), x1 = int(int64_t(l + 1) * Width / w);
            float Sum[7] = {0, 0, 0, 0, 0, 0, 0};
            for (int y = y0; y < y1; y++) {
                for (int x = x0; x < x1; x++) {
                    const int64_t i = int64_t(y) * Width + x;
                    if (SimpleTexels != nullptr) {
                        Sum[0] += SimpleTexels[i].Opacity;
                        Sum[1] += SimpleTexels[i].Depth;
                        Sum[2] += SimpleTexels[i].Specular;
                    } else {
                        const MCLTexel &e = Texels[i];
                        const float a = Byte(e.Color, 3) / 255.0f;
                        // Colour is weighted by opacity so that transparent texels do not tint the
                        // result: one opaque red texel among three transparent ones stays pure
                        // red, just fainter. The division by Sum[3] below takes the weight out
                        // again.
                        for (int b = 0; b < 3; b++) {
                            Sum[b] += Byte(e.Color, b) * a;
                        }
                        Sum[3] += a;
                        Sum[4] += e.Depth;
                        Sum[5] += e.Specular;
                        Sum[6] += e.Erase;
                    }
                }
            }
            for (float &s : Sum) {
                s *= 0.25f;
            }
            const int64_t j = int64_t(k) * w + l;
            if (SimpleTexels != nullptr) {
                m->SimpleTexels[j] = {Sum[0], Sum[1], Sum[2]};
                continue;
            }
            comms::cVec4 c(Sum[0], Sum[1], Sum[2], Sum[3] * 255.0f);
            if (Sum[3] > 0.0f) {
                c.x /= Sum[3];
                c.y /= Sum[3];
                c.z /= Sum[3];
            }
            clamp4D(c);
            m->Texels[j] = {V4D2DW(c), Sum[4], Sum[5], Sum[6]};
        }
    }
    return m;
}

void MCLPattern::GenerateMips() {
    // An existing chain is kept as it is, so FreeMips has to come first for new texels to show in
    // the levels.
    if (!Mips.IsEmpty()) {
        return;
    }
    // Each level is reduced from the one before, so Mips[0] is half size; Mips owns them all.
    for (MCLPattern *m = GetMip(); m != nullptr; m = m->GetMip()) {
        Mips.Add(m);
    }
}

// ---- sampling

MCLPattern *MCLPattern::Level(int L) {
    if (L <= 0 || Mips.IsEmpty()) {
        return this;
    }
    // Level 1 is Mips[0]; with five mips, level 9 gives Mips[4], the coarsest.
    return Mips[std::min(L, Mips.Count()) - 1];
}

void MCLPattern::GetPointMip(float u, float v, comms::cVec4 &Colour, comms::cVec4 &Channels, int L) {
    MCLPattern *p = Level(L);
    if (p->Texels == nullptr) {
        // Leaves the outputs as they came, so callers set them beforehand, as GetPoint does.
        return;
    }
    Cell c;
    if (!Locate(u, v, p->Width, p->Height, c)) {
        Colour = comms::cVec4(0, 0, 0, 0);
        Channels = comms::cVec4(0, 0, 0, 0);
        return;
    }
    BlendTexels(p->Texels, c, Colour, Channels);
}

comms::cVec3 MCLPattern::GetPointMipSimp(float u, float v, int L) {
    MCLPattern *p = Level(L);
    Cell c;
    if (p->SimpleTexels == nullptr || !Locate(u, v, p->Width, p->Height, c)) {
        return comms::cVec3(0, 0, 0);
    }
    const MCLSimpleTexel *t = p->SimpleTexels;
    return comms::cVec3(Blend(c, [&](int64_t i) { return t[i].Opacity; }),
                        Blend(c, [&](int64_t i) { return t[i].Depth; }),
                        Blend(c, [&](int64_t i) { return t[i].Specular; }));
}

void MCLPattern::GetPoint(float u, float v, comms::cVec4 &Colour, comms::cVec4 &Channels, float L) {
    // Levels past the chain sample its last element, so a larger level changes nothing.
    const bool Between = L > 0.0f;
    // The cap keeps the cast to int in range; a NaN level fails the test above and samples level
    // 0.
    const float Clamped = Between ? std::min(L, 64.0f) : 0.0f;
    const int e = int(std::floor(Clamped));
    // A level of 2.25 takes three quarters of level 2 and one quarter of level 3.
    const float t = Clamped - float(e);
    if (SimpleTexels != nullptr) {
        comms::cVec3 s = GetPointMipSimp(u, v, e);
        if (Between) {
            const comms::cVec3 s1 = GetPointMipSimp(u, v, e + 1);
            s = comms::cVec3(t * s1.x + (1 - t) * s.x, t * s1.y + (1 - t) * s.y, t * s1.z + (1 - t) * s.z);
        }
        // The simple form answers in the same layout as the full one: white with opacity in w,
        // then depth, specular and an erase of 0.
        Colour = comms::cVec4(1, 1, 1, s.x);
        Channels = comms::cVec4(s.y, s.z, 0, 0);
        return;
    }
    if (!Between) {
        // The kernels' usual call, kept short (see BlendTexels).
        Cell c;
        if (Texels == nullptr || !Locate(u, v, Width, Height, c)) {
            Colour = comms::cVec4(0, 0, 0, 0);
            Channels = comms::cVec4(0, 0, 0, 0);
            return;
        }
        BlendTexels(Texels, c, Colour, Channels);
        return;
    }
    comms::cVec4 c0(0, 0, 0, 0), h0(0, 0, 0, 0);
    GetPointMip(u, v, c0, h0, e);
    comms::cVec4 c1(0, 0, 0, 0), h1(0, 0, 0, 0);
    GetPointMip(u, v, c1, h1, e + 1);
    for (int k = 0; k < 4; k++) {
        c0[k] = t * c1[k] + (1 - t) * c0[k];
        h0[k] = t * h1[k] + (1 - t) * h0[k];
    }
    Colour = c0;
    Channels = h0;
}

float MCLPattern::GetDepthMip(float u, float v, int L) {
    MCLPattern *p = Level(L);
    Cell c;
    if (!Locate(u, v, p->Width, p->Height, c)) {
        return 0.0f;
    }
    if (p->SimpleTexels != nullptr) {
        return Blend(c, [&](int64_t i) { return p->SimpleTexels[i].Depth; });
    }
    if (p->Texels != nullptr) {
        return Blend(c, [&](int64_t i) { return p->Texels[i].Depth; });
    }
    return 0.0f;
}

float MCLPattern::GetDepth(float u, float v, float L) {
    if (!(L > 0.0f)) {
        return GetDepthMip(u, v, 0);
    }
    const float Clamped = std::min(L, 64.0f);
    const int e = int(std::floor(Clamped));
    const float t = Clamped - float(e);
    return t * GetDepthMip(u, v, e + 1) + (1 - t) * GetDepthMip(u, v, e);
}

float MCLPattern::GetH(float u, float v) {
    Cell c;
    // Reads the full texels of the base level only; without them the height is 0.
    if (Texels == nullptr || !Locate(u, v, Width, Height, c)) {
        return 0.0f;
    }
    return Blend(c, [&](int64_t i) { return Texels[i].Depth; });
}

comms::cVec3 MCLPattern::GetNormal(float u, float v) {
    if (Width <= 0 || Height <= 0) {
        return comms::cVec3(0, 0, 1);
    }
    const float du = 0.5f / float(Width), dv = 0.5f / float(Height);
    // The samples lie half a texel to each side, so the differences span one texel, and z is one
    // texel's width. At Width 100 a rise of 0.01 over a texel gives equal x and z, a slope of 45
    // degrees; a flat spot gives (0, 0, 1).
    comms::cVec3 n(GetH(u + du, v) - GetH(u - du, v), GetH(u, v + dv) - GetH(u, v - dv), 1.0f / float(Width));
    n.NormalizeSafe(comms::cVec3(0, 0, 1));
    return n;
}

void MCLPattern::CreateInterpolatedFrom(MCLPattern &Source) {
    // The target needs its size and full texels beforehand, from CreateEmpty for instance;
    // otherwise it is left untouched.
    if (Source.Width <= 0 || Source.Height <= 0 || (Source.Texels == nullptr && Source.SimpleTexels == nullptr) ||
        Texels == nullptr || Width <= 0 || Height <= 0) {
        return;
    }
    const int64_t Count = int64_t(Width) * Height;
    if (Source.Width >= Width && Source.Height >= Height) {
        float *Sums = NewZeroed<float>(Count * 8);
        if (Sums == nullptr) {
            comms::cLog::Warning("Pen pattern: out of memory for a resampled copy");
            return;
        }
        for (int k = 0; k < Source.Height; k++) {
            // Each source texel adds to the one target texel it falls in: from 4 rows to 2, rows 0
            // and 1 go to 0, rows 2 and 3 to 1. As no side grows, every target texel receives at
            // least one.
            const int64_t ty = int64_t(k) * Height / Source.Height;
            for (int l = 0; l < Source.Width; l++) {
                const int64_t tx = int64_t(l) * Width / Source.Width;
                const MCLTexel e = Source.FullTexel(int64_t(k) * Source.Width + l);
                float *s = Sums + (ty * Width + tx) * 8;
                for (int b = 0; b < 4; b++) {
                    s[b] += Byte(e.Color, b);
                }
                if (Source.Texels == nullptr) {
                    // The simple form's opacity without the byte's rounding.
                    s[3] += 255.0f * Source.SimpleTexels[int64_t(k) * Source.Width + l].Opacity - Byte(e.Color, 3);
                }
                s[4] += e.Depth;
                s[5] += e.Specular;
                s[6] += e.Erase;
                s[7] += 1.0f;
            }
        }
        for (int64_t i = 0; i < Count; i++) {
            const float *s = Sums + i * 8;
            const float n = s[7] > 0.0f ? s[7] : 1.0f;
            comms::cVec4 c(s[0] / n, s[1] / n, s[2] / n, s[3] / n);
            Texels[i] = {V4D2DW(c), s[4] / n, s[5] / n, s[6] / n};
        }
        delete[] Sums;
        return;
    }
    // If either side grows, adding up source texels would leave gaps, so the source is sampled at
    // its base level instead. GetPoint wraps, so the last column may blend towards the first.
    for (int k = 0; k < Height; k++) {
        for (int l = 0; l < Width; l++) {
            comms::cVec4 c(0, 0, 0, 0), h(0, 0, 0, 0);
            Source.GetPoint(float(l) / float(Width), float(k) / float(Height), c, h, 0.0f);
            // GetPoint gives colour in 0..1 while the packed word wants bytes; h holds depth,
            // specular and erase.
            comms::cVec4 Bytes(c.x * 255.0f, c.y * 255.0f, c.z * 255.0f, c.w * 255.0f);
            Texels[int64_t(k) * Width + l] = {V4D2DW(Bytes), h.x, h.y, h.z};
        }
    }
}
