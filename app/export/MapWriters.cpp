/*
 * Turns the painted mesh into image files: normal, colour, specular and displacement maps. A
 * writer fixes the map size, fills a buffer with an empty marker, takes the texels from the
 * target's per-texel store or rasterises the faces, pads past the covered area, and saves with the
 * rows turned over where needed. Displacement is scaled by its largest magnitude, and the returned
 * coefficient lets the readers undo that. CurrLayer, AutoUseFillPrevResult and the points' Opacity
 * are shared state that some writers change on the way. InstallMapWriters puts the writers behind
 * the file commands' hooks.
 */
#include "app/export/MapWriters.h"

#include "app/core/FillEdges.h"
#include "app/export/MapRasterisers.h"
#include "app/files/FileServices.h"
#include "app/layers/ModelPointsScope.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/SelRTSize.h"
#include "app/reflection/PathForms.h"
#include "app/render/RgbaImage.h"
#include "app/render/TextOnImage.h"
#include "app/tools/BasicTool.h"
#include "app/tools/Progress.h"
#include "comms/core/cCoreHooks.h"
#include "comms/image/cImage.h"
#include "comms/image/tiff_io.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

// While this is true, the TIFF and EXR displacement saves show neither the coefficient nor the
// error box. The grey picture of SaveLayerDisplacement shows its box regardless.
bool SkipHeightMBox = false;

namespace mapwriters {
namespace {

using comms::cVec3;

// Empty markers of the map buffers.
constexpr uint32_t NormalEmpty = 0x17171717u;
// A texel whose word equals the marker counts as uncovered, and padding may replace it.
constexpr uint32_t ColourEmpty = 0x80808080u;
constexpr uint32_t GreyEmpty = 0xFF000080u; // bytes (128, 0, 0, 255)
// The largest finite float. It is tested by plain comparison, so it has to be stored unchanged and
// kept out of sums and maxima.
constexpr float NoValue = 3.4028235e38f;
constexpr uint16_t Empty16 = 1872;
// Zero displacement in the 16-bit scale, where the range runs from 1 through 32768 to 65535.
constexpr uint16_t Middle16 = 32768;
// All bits set is a NaN, which no comparison can find; empty texels in float maps are therefore
// tested with badv.
constexpr uint32_t FloatEmptyBits = 0xFFFFFFFFu;

// "VMAPTYPE"
enum { GreyBased = 0, ZeroBased = 1, ZeroBasedNorm = 2, ZeroBasedAbs = 3 };

// A buffer of n elements set to v; null (logged) when memory ran out.
template <class T> std::unique_ptr<T[]> Buffer(size_t n, T v, const char *What) {
    std::unique_ptr<T[]> b(new (std::nothrow) T[n]);
    if (b == nullptr) {
        comms::CoreError("%s: no memory for a map of %zu texels", What, n);
        return b;
    }
    std::fill(b.get(), b.get() + n, v);
    return b;
}

bool PathGiven(const char *Path, const char *What) {
    if (Path == nullptr) {
        comms::CoreError("%s: no path", What);
        return false;
    }
    return true;
}

// The map size after SelRTSize; false (logged) when the target has none.
bool MapSize(PolyMesh &M, int &W, int &H, const char *What) {
    W = M.ExportSizeX;
    H = M.ExportSizeY;
    // The product is formed in 64 bits because 65536 x 65536 would overflow an int before the
    // limit of 2^30 texels could reject it.
    if (W < 1 || H < 1 || int64_t(W) * H > (int64_t(1) << 30)) {
        comms::CoreError("%s: the texture target has no usable size (%d x %d)", What, W, H);
        return false;
    }
    return true;
}

// The current target's per-texel store when its size is the map's; a store of another size
// would be exported past the buffers, so the faces are drawn instead.
ModelPointsScope *StoreFor(PolyMesh &M, int W, int H) {
    ModelPointsScope *S = M.GetMPS(M.ExportUVSet);
    if (S != nullptr && (S->SizeX != W || S->SizeY != H)) {
        comms::CoreWarning("The per-texel store is %d x %d, the map %d x %d: the map is drawn from the faces",
                           S->SizeX, S->SizeY, W, H);
        return nullptr;
    }
    return S;
}

// The same test as Wanted in MapReaders.cpp: a face passes on its material or on its UV set. Keep
// the two alike so that filtered exports and imports cover the same faces.
bool Chosen(const PolyMesh &M, int f, bool Filter) {
    const FaceInfo &F = M.Faces[f];
    return !Filter || int(F.MtlIndex) == M.ExportMtl || int(F.UVSetIndex) == M.ExportUVSet;
}

uint32_t *Words(comms::cImage &Image) { return reinterpret_cast<uint32_t *>(Image.GetPixels(0)); }

// The layer record of the ID, or null; never creates one.
OneLayerInfo *LayerOf(PolyMesh &M, int ID) {
    for (int i = 0; i < M.LayerList.Count(); i++) {
        if (M.LayerList[i]->LayerID == ID) {
            return M.LayerList[i];
        }
    }
    return nullptr;
}

// The text of a format with one floating-point conversion, the number put in its place; a text
// without such a conversion gets the number appended. Language files are data: their text never
// reaches printf as a format.
std::string WithNumber(const char *Format, double v) {
    const std::string f = Format != nullptr ? Format : "";
    // Steps over each "%%" pair and stops at the first real conversion. For "Depth %.2f mm" and
    // 1.5 the piece "%.2f" is cut out and the result is "Depth 1.50 mm".
    for (size_t i = f.find('%'); i != std::string::npos; i = f.find('%', i + 2)) {
        if (i + 1 < f.size() && f[i + 1] == '%') {
            continue;
        }
        size_t k = i + 1;
        while (k < f.size() && std::strchr("-+ #0", f[k]) != nullptr) {
            k++;
        }
        // The specifier is held to a few characters. Anything longer fails the test for a
        // conversion letter, and the number is appended instead.
        while (k < f.size() && k - i < 8 && (std::isdigit(static_cast<unsigned char>(f[k])) || f[k] == '.')) {
            k++;
        }
        // Only a floating-point letter is accepted, so the piece given to snprintf takes exactly
        // the one double passed. A "%s" or "%d" ends the search.
        if (k < f.size() && std::strchr("fFeEgG", f[k]) != nullptr) {
            char Number[64];
            std::snprintf(Number, sizeof Number, f.substr(i, k + 1 - i).c_str(), v);
            return f.substr(0, i) + Number + f.substr(k + 1);
        }
        break;
    }
    char Number[64];
    std::snprintf(Number, sizeof Number, " %.3f", v);
    return f + Number;
}

void ShowBox(const std::string &Text) {
    comms::cCoreHooks::ShowMessageBox(Text.c_str(), comms::cCoreHooks::GetText("LAYERDISP_SAVING"),
                                      comms::cMessageBox_Ok);
}
void ShowCoef(float Coef) { ShowBox(WithNumber(comms::cCoreHooks::GetText("EXP_COEF"), Coef)); }
void ShowError() { ShowBox(comms::cCoreHooks::GetText("EXP_ERROR")); }

// An empty mesh would give a total of 0, so at least 1 is passed on.
void Progress(const char *Key, int Done, int Total) { ShowGlobalProgress(Key, Done, std::max(Total, 1)); }

// The largest |d| over texels that are not NoValue; 0 when there is none.
float LargestMagnitude(const float *D, size_t n) {
    float m = 0;
    for (size_t i = 0; i < n; i++) {
        if (D[i] != NoValue) {
            m = std::max(m, std::fabs(D[i]));
        }
    }
    return m;
}

// The 8-bit grey level of a displacement: the low byte of max(0, 128 + 127 d / m).
uint32_t GreyOf(float d, float m) { return uint32_t(std::max(0.0f, 128.0f + 127.0f * d / m)) & 0xFFu; }

// Turns a displacement into the value a float file holds; Convert in the readers is the inverse.
// With m = 0.2, a d of 0.1 becomes 0.75 for GreyBased and 0.5 for ZeroBasedNorm. m must not be 0,
// which the callers see to before they get here.
float ByBase(float d, float m, int Base) {
    switch (Base) {
    case ZeroBased: return d;
    case ZeroBasedNorm: return d / m;
    case ZeroBasedAbs: return d + 0.5f;
    default: return 0.5f * d / m + 0.5f;
    }
}

// Copies the bits rather than converting the number, which would give 4294967295.0 instead of the
// marker.
float FloatEmpty() {
    float f;
    std::memcpy(&f, &FloatEmptyBits, sizeof f);
    return f;
}

// Swaps red and blue, optionally drops alpha, and saves (the image is flipped on the way).
bool SaveWords(comms::cImage &Image, const char *Path, bool NoAlpha) {
    // Changes the image in place, so the caller must have finished with its ARGB words, padding
    // included.
    ARGB2RGBA(Image);
    if (NoAlpha && !Image.ToFormat(comms::cFormat::Rgb8)) {
        comms::CoreWarning("\"%s\" is saved with alpha: the conversion failed", Path);
    }
    return SaveRgbaImage(Image, Path);
}

// The one-channel TIFF or EXR of a displacement buffer (row 0 at v = 0) whose largest
// magnitude is m: 16-bit integers or floats by the path's extension. Pads and saves.
bool WriteScalarFile(const char *Path, const float *D, int W, int H, float m, int Base) {
    const size_t n = size_t(W) * H;
    // The extension decides the sample type. Base matters for float files only; 16-bit files use
    // the centred scale whatever Base says.
    const int Bits = GetDispBits(Path);
    tiff_io Image;
    if (!Image.Create(W, H, 1, Bits, false)) {
        comms::CoreError("\"%s\": no memory for a displacement image of %d x %d", Path, W, H);
        return false;
    }
    if (Bits == 16) {
        auto S = Buffer<uint16_t>(n, Empty16, "Displacement map");
        if (S == nullptr) {
            return false;
        }
        for (size_t i = 0; i < n; i++) {
            // Maps -m to 1, 0 to 32768 and m to 65535. The clamp comes before the cast because
            // converting a float outside the range of uint16_t is undefined.
            if (D[i] != NoValue) {
                // A covered texel never takes the empty marker's value: padding would replace it.
                const uint16_t v = uint16_t(std::clamp(32767.0f * D[i] / m + 32768.0f, 0.0f, 65535.0f));
                S[i] = v == Empty16 ? uint16_t(Empty16 + 1) : v;
            }
        }
        FillEdges16(S.get(), W, H, W * 2, Empty16, 50, Middle16);
        for (int y = 0; y < H; y++) {
            uint16_t *Row = S.get() + size_t(y) * W;
            // Padding stops after a limited number of passes, so markers may be left. They become
            // the middle value, or they would read as a deep dent.
            std::replace(Row, Row + W, Empty16, Middle16);
            // The buffer starts at v = 0 and the image at v = 1, so the rows go in from the bottom
            // up. RowStride is used because an image row may be longer than W samples.
            std::memcpy(Image.Planes[0] + size_t(H - 1 - y) * Image.RowStride, Row, size_t(W) * 2);
        }
    } else {
        auto F = Buffer<float>(n, FloatEmpty(), "Displacement map");
        if (F == nullptr) {
            return false;
        }
        for (size_t i = 0; i < n; i++) {
            if (D[i] != NoValue) {
                // Empty texels keep the NaN marker here, so that FillEdgesF can tell them from
                // covered ones.
                F[i] = ByBase(D[i], m, Base);
            }
        }
        FillEdgesF(F.get(), W, H, W * 4, 50);
        for (int y = 0; y < H; y++) {
            float *Row = F.get() + size_t(y) * W;
            for (int x = 0; x < W; x++) {
                if (badv(Row[x])) {
                    Row[x] = 0.5f;
                }
            }
            std::memcpy(Image.Planes[0] + size_t(H - 1 - y) * Image.RowStride, Row, size_t(W) * 4);
        }
    }
    if (!Image.write(Path)) {
        comms::CoreError("The displacement map \"%s\" could not be written", Path);
        return false;
    }
    return true;
}

// SaveLayerDisplacement treats the last two differently: with NoBuffer it returns before the
// layer's weight is applied, with NotSaved it goes on and applies it.
enum class GreyResult { Saved, NotSaved, NoBuffer };

// The 8-bit grey picture of a displacement buffer, empty texels (128, 0, 0) until padded.
GreyResult WriteGreyPicture(const char *Path, const float *D, int W, int H, float m, int Passes) {
    comms::cImage Image;
    if (!CreateRgbaImage(Image, W, H) || Image.GetPixels(0) == nullptr) {
        return GreyResult::NoBuffer;
    }
    uint32_t *Px = Words(Image);
    for (int y = 0; y < H; y++) {
        const float *Row = D + size_t(y) * W;
        uint32_t *Out = Px + size_t(H - 1 - y) * W;
        for (int x = 0; x < W; x++) {
            // The multiplication copies the grey into three channels: 128 becomes 0x808080.
            // Covered texels thus have equal channels and cannot be taken for GreyEmpty, whose
            // channels differ.
            Out[x] = Row[x] != NoValue ? 0xFF000000u | GreyOf(Row[x], m) * 0x010101u : GreyEmpty;
        }
    }
    FillEdges(Px, W, H, W * 4, GreyEmpty, Passes, 0);
    return SaveWords(Image, Path, false) ? GreyResult::Saved : GreyResult::NotSaved;
}

// A face's texel positions of its grid points: the bilinear UV of its first four corners at the
// grid cell centres, with one ring beyond the grid.
struct CellTexels {
    // At holds (gw + 2) x (gh + 2) places, row by row, with all indices shifted by one so that -1
    // and gw address the ring. Fill replaces them for each face, so one object can serve the whole
    // mesh.
    int gw = 0, gh = 0;
    std::unique_ptr<cVec3[]> At;
    // False when the face has no grid, fewer than four corners or memory ran out.
    bool Fill(PolyMesh &M, int f, int W, int H) {
        const FaceInfo &F = M.Faces[f];
        gw = F.GridW;
        gh = F.GridH;
        if (F.Points == nullptr || gw < 1 || gh < 1) {
            return false;
        }
        comms::cVec2 uv[4];
        int n = 0;
        hash_context c;
        M.FaceCorners.start_scan(unsigned(f), c);
        // Stops after four corners; the bilinear form below needs them in order round the face,
        // with corner 2 opposite corner 0.
        for (const unsigned int *k = M.FaceCorners.next(c); k != nullptr && n < 4; k = M.FaceCorners.next(c)) {
            if (*k >= unsigned(M.Corners.Count())) {
                return false;
            }
            const VertexUV &V = M.Corners[int(*k)];
            // UseOriginalUVforExport selects UV0 in place of the current UV, so the drawing lands
            // in the layout the option asks for.
            uv[n++] = PolyMesh::UseOriginalUVforExport ? V.UV0 : V.UV;
        }
        if (n < 4) {
            return false;
        }
        At.reset(new (std::nothrow) cVec3[size_t(gw + 2) * (gh + 2)]);
        if (At == nullptr) {
            return false;
        }
        for (int j = -1; j <= gh; j++) {
            for (int i = -1; i <= gw; i++) {
                // The ring lies half a cell outside the face: with gw = 4, s runs from -0.125 at i
                // = -1 to 1.125 at i = 4. The s * t term bends the plane so that s = t = 1 meets
                // corner 2 exactly.
                const float s = (float(i) + 0.5f) / float(gw), t = (float(j) + 0.5f) / float(gh);
                const comms::cVec2 p = uv[0] + (uv[1] - uv[0]) * s + (uv[3] - uv[0]) * t +
                                       (uv[0] + uv[2] - uv[1] - uv[3]) * (s * t);
                // The places are in texels with row 0 at v = 0; the rows are turned over when the
                // file is written.
                At[size_t(j + 1) * (gw + 2) + (i + 1)] = cVec3(p.x * float(W), p.y * float(H), 0.0f);
            }
        }
        return true;
    }
    // Valid for i from -1 to gw and j from -1 to gh, after a Fill that returned true.
    const cVec3 &Entry(int i, int j) const { return At[size_t(j + 1) * (gw + 2) + (i + 1)]; }
};

// Pads texels holding NoValue next to filled ones, ring by ring, each with the mean of its
// filled edge neighbours; a large count is decided by the fill-borders option.
void PadByMean(float *V, int W, int H, int Passes) {
    if (!FillEdgesDecide(Passes)) {
        return;
    }
    const size_t n = size_t(W) * H;
    std::unique_ptr<uint8_t[]> Queued(new (std::nothrow) uint8_t[n]());
    if (Queued == nullptr) {
        comms::CoreError("Displacement map: no memory for padding");
        return;
    }
    std::vector<size_t> Front, Next;
    std::vector<float> Values;
    // Visits the neighbours that share an edge, up to four. The x tests stop the walk from running
    // on into the next row, so the map does not wrap.
    const auto Around = [&](size_t i, auto &&f) {
        const int x = int(i % size_t(W)), y = int(i / size_t(W));
        if (x > 0) f(i - 1);
        if (x + 1 < W) f(i + 1);
        if (y > 0) f(i - size_t(W));
        if (y + 1 < H) f(i + size_t(W));
    };
    const auto Enqueue = [&](size_t i, std::vector<size_t> &Into) {
        Around(i, [&](size_t k) {
            // The flag is set at the moment of queuing, so a texel bordering several filled ones
            // enters the front once.
            if (V[k] == NoValue && !Queued[k]) {
                Queued[k] = 1;
                Into.push_back(k);
            }
        });
    };
    for (size_t i = 0; i < n; i++) {
        if (V[i] != NoValue) {
            Enqueue(i, Front);
        }
    }
    // Stops early when no empty texel borders a filled one. The count starts at 0 and includes
    // Passes, so 256 allows up to 257 rings.
    for (int Ring = 0; Ring <= Passes && !Front.empty(); Ring++) {
        // All means of a ring are worked out before any is written. Writing at once would let a
        // texel see its freshly filled neighbour and make the result depend on the order of the
        // queue.
        Values.resize(Front.size());
        for (size_t k = 0; k < Front.size(); k++) {
            float Sum = 0;
            int Count = 0;
            Around(Front[k], [&](size_t a) {
                if (V[a] != NoValue) {
                    Sum += V[a];
                    Count++;
                }
            });
            Values[k] = Count > 0 ? Sum / float(Count) : 0.0f;
        }
        for (size_t k = 0; k < Front.size(); k++) {
            V[Front[k]] = Values[k];
        }
        Next.clear();
        for (size_t i : Front) {
            Enqueue(i, Next);
        }
        Front.swap(Next);
    }
}

} // namespace
} // namespace mapwriters

// The search is for upper-case text, so it relies on GetBigExt giving the extension in that case.
// A null path counts as no displacement format.
bool CheckDispExt(const char *Path) {
    if (Path == nullptr) {
        return false;
    }
    const char *Ext = GetBigExt(Path);
    return std::strstr(Ext, ".TIF") != nullptr || std::strstr(Ext, ".EXR") != nullptr;
}

// Compares for equality, unlike the search above: .TIF itself gives 16 bits, while any other path,
// .EXR and null included, gives 32.
int GetDispBits(const char *Path) { return Path != nullptr && std::strcmp(GetBigExt(Path), ".TIF") == 0 ? 16 : 32; }

// ---- colour, specular and normal maps

bool PolyMesh::SaveNormalmap(const char *Path, bool Tangent, bool Filter) {
    using namespace mapwriters;
    static const char What[] = "Normal map";
    int W, H;
    if (!PathGiven(Path, What)) {
        return false;
    }
    // Has to come before MapSize, which reads the export size that this call settles.
    SelRTSize(*this);
    comms::cImage Image;
    if (!MapSize(*this, W, H, What) || !CreateRgbaImage(Image, W, H) || Image.GetPixels(0) == nullptr) {
        return false;
    }
    const size_t n = size_t(W) * H;
    uint32_t *Px = Words(Image);
    std::fill(Px, Px + n, NormalEmpty);
    std::unique_ptr<uint32_t[]> Spec;
    std::unique_ptr<float[]> Disp;
    // The extra buffers exist only when their option is on, and the rest of the function takes a
    // non-null pointer as the sign that the channel is wanted.
    if ((Pen_SaveSpecInNM && (Spec = Buffer<uint32_t>(n, 0u, What)) == nullptr) ||
        (Pen_SaveDispInNM && (Disp = Buffer<float>(n, 0.0f, What)) == nullptr)) {
        return false;
    }
    // The store exports its target whole, so Filter has an effect only when the faces are drawn.
    if (ModelPointsScope *S = StoreFor(*this, W, H)) {
        if (Tangent) {
            S->ExportNormarls(Px, AppOptions::NormalmapExportType != 0);
        } else {
            S->ExportWorldNormarls(Px, false);
        }
        if (Spec != nullptr) {
            S->ExportSpecular(Spec.get());
        }
        if (Disp != nullptr) {
            S->ExportDisplacement(Disp.get());
        }
    } else {
        // The same R is used for all faces. After the displacement pass the colour outputs must be
        // set again, or the following faces would draw nothing into the normal map.
        RastPN R;
        R.NormalMapOut = Px;
        R.SpecularOut = Spec.get();
        for (int f = 0; f < Faces.Count(); f++) {
            if (Chosen(*this, f, Filter)) {
                RasterizeQuad(f, nullptr, nullptr, R, Filter, Tangent);
                if (Disp != nullptr) {
                    // The layer walker carries no colours: only the scalar output stays on.
                    R.NormalMapOut = nullptr;
                    R.SpecularOut = nullptr;
                    R.ScalarOut = Disp.get();
                    RasterizeLayerQuad(f, Disp.get(), 0, R, Filter);
                    R.NormalMapOut = Px;
                    R.SpecularOut = Spec.get();
                }
            }
            if ((f & 2047) == 2047) {
                Progress("SAVING_DIFFUSE_TEXTURE", f, Faces.Count());
            }
        }
    }
    if (Spec != nullptr) {
        for (size_t i = 0; i < n; i++) {
            // Texels still holding the marker are left alone. A changed alpha byte would hide them
            // from FillEdges below.
            if (Px[i] != NormalEmpty) {
                // Moves the green byte of the specular word into alpha: 0x0000AB00 becomes
                // 0xAB000000.
                Px[i] = (Px[i] & 0xFFFFFFu) | (Spec[i] & 0xFF00u) << 16;
            }
        }
    }
    // Runs after the specular step, so with both options on the alpha holds the displacement. The
    // lookup turns the row over: in a 4 x 4 map, image texel 1 reads float 13.
    if (Disp != nullptr) {
        // The float rows run from v = 0, the image rows from v = 1.
        const auto DispAt = [&](size_t i) { return Disp[size_t(H - 1 - int(i / size_t(W))) * W + i % size_t(W)]; };
        float m = 0;
        for (size_t i = 0; i < n; i++) {
            if (Px[i] != NormalEmpty) {
                m = std::max(m, std::fabs(DispAt(i)));
            }
        }
        // A flat surface would give 0 / 0; with 1 it gets the middle grey 128 throughout.
        if (m == 0) {
            m = 1;
        }
        for (size_t i = 0; i < n; i++) {
            if (Px[i] != NormalEmpty) {
                Px[i] = (Px[i] & 0xFFFFFFu) | GreyOf(DispAt(i), m) << 24;
            }
        }
    }
    // Padding waits until alpha is complete, so padded texels take over finished words. An empty
    // path gets a single pass instead of 64.
    FillEdges(Px, W, H, W * 4, NormalEmpty, Path[0] != 0 ? 64 : 1, 0);
    return SaveWords(Image, Path, Pen_DontUseAnphaInNM || Pen_DontUseAnphaAtAll);
}

bool PolyMesh::CreateTangentSpaceNormalMap(uni_hash<unsigned int, unsigned int, 1470993, 512> &Hash, const char *Path,
                                           bool Filter) {
    // The frames are built over the mesh's own corners whatever level the caller names: the
    // painted points sample the frames of the faces they lie on.
    (void)Hash;
    // SaveNormalmap with Tangent set does not build frames itself, so they have to be ready before
    // it is called.
    CreateTangentSpace(FaceCorners, Filter, false);
    return SaveNormalmap(Path, true, Filter);
}

namespace mapwriters {
namespace {

// SaveTexture and SaveSpecular: the colour or the specular output of the rasteriser.
bool SaveColourMap(PolyMesh &M, const char *Path, bool Filter, bool Specular) {
    const char *What = Specular ? "Specular map" : "Colour map";
    int W, H;
    if (!PathGiven(Path, What)) {
        return false;
    }
    SelRTSize(M);
    comms::cImage Image;
    if (!MapSize(M, W, H, What) || !CreateRgbaImage(Image, W, H) || Image.GetPixels(0) == nullptr) {
        return false;
    }
    uint32_t *Px = Words(Image);
    // The buffer must carry the marker before either source writes into it, since whatever still
    // equals it afterwards is padded.
    std::fill(Px, Px + size_t(W) * H, ColourEmpty);
    if (ModelPointsScope *S = StoreFor(M, W, H)) {
        if (Specular) {
            S->ExportSpecular(Px);
        } else {
            S->ExportColor(Px);
        }
    } else {
        // One output pointer is set and the other stays unset, so a single rasteriser run yields
        // colour or specular, not both.
        RastPN R;
        (Specular ? R.SpecularOut : R.ColorOut) = Px;
        for (int f = 0; f < M.Faces.Count(); f++) {
            if (Chosen(M, f, Filter)) {
                M.RasterizeQuad(f, nullptr, nullptr, R, Filter, false);
            }
            if ((f & 2047) == 2047) {
                Progress("SAVING_DIFFUSE_TEXTURE", f, M.Faces.Count());
            }
        }
    }
    FillEdges(Px, W, H, W * 4, ColourEmpty, Path[0] != 0 ? 64 : 1, 0);
    // The option to leave out alpha applies to the colour map; a specular map keeps its alpha.
    return SaveWords(Image, Path, !Specular && Pen_DontUseAnphaAtAll);
}

} // namespace
} // namespace mapwriters

bool PolyMesh::SaveTexture(const char *Path, bool Filter) { return mapwriters::SaveColourMap(*this, Path, Filter, false); }

bool PolyMesh::SaveSpecular(const char *Path, bool Filter) { return mapwriters::SaveColourMap(*this, Path, Filter, true); }

// Saves one layer's own colour over a transparent background, for editing outside and return
// through LoadLayerColor. It does not call SelRTSize but takes the export size as it stands, which
// the loader later compares with the file's width. It returns -1 on every path.
int PolyMesh::SaveLayerColor(int LayerID, const char *Path, bool) {
    using namespace mapwriters;
    static const char What[] = "Layer colour map";
    int W, H;
    comms::cImage Image;
    if (!PathGiven(Path, What) || !MapSize(*this, W, H, What) || !CreateRgbaImage(Image, W, H) ||
        Image.GetPixels(0) == nullptr) {
        return -1;
    }
    uint32_t *Px = Words(Image);
    std::fill(Px, Px + size_t(W) * H, 0u);
    RastPN R;
    for (int f = 0; f < Faces.Count(); f++) {
        RasterizeLayerQuadColor(f, Px, LayerID, R, false);
        if ((f & 4095) == 2047) {
            Progress("SAVCOLOR_PROGRESS", f, Faces.Count());
        }
    }
    // Zero is both the background and the marker, so uncovered texels within reach of the four
    // passes take their neighbours' colour and the rest stay transparent.
    FillEdges(Px, W, H, W * 4, 0u, 4, 0);
    SaveWords(Image, Path, false);
    return -1;
}

// ---- displacement maps

float PolyMesh::SaveLayerDisplacement(const char *Path, bool Filter, int Base) {
    using namespace mapwriters;
    static const char What[] = "Displacement map";
    int W, H;
    if (!PathGiven(Path, What)) {
        return 1.0f;
    }
    SelRTSize(*this);
    if (!MapSize(*this, W, H, What)) {
        return 1.0f;
    }
    const size_t n = size_t(W) * H;
    auto D = Buffer<float>(n, NoValue, What);
    if (D == nullptr) {
        return 1.0f;
    }
    // A CurrLayer of -1 stands for all layers together. That case has no single weight, so 1 is
    // used.
    const OneLayerInfo *L = CurrLayer == -1 ? nullptr : LayerOf(*this, CurrLayer);
    const float Weight = L != nullptr ? L->DepthTransparency : 1.0f;
    // The store tells the two cases apart by CurrLayer, so this branch must see the -1 before the
    // drawing branch replaces it.
    if (ModelPointsScope *S = StoreFor(*this, W, H)) {
        if (CurrLayer == -1) {
            S->ExportDisplacement(D.get());
        } else {
            S->ExportLayerDisplacement(D.get(), CurrLayer);
        }
    } else {
        // Layer 0's displacement is the whole surface's over the base.
        if (CurrLayer == -1) {
            // This change outlasts the call. SaveAllLayersDisplacement, which sets the -1, keeps
            // the earlier value and puts it back.
            CurrLayer = 0;
        }
        RastPN R;
        for (int f = 0; f < Faces.Count(); f++) {
            if (Chosen(*this, f, Filter)) {
                RasterizeLayerQuad(f, D.get(), CurrLayer, R, Filter);
            }
            if ((f & 4095) == 2047) {
                Progress("SAVDISP_PROGRESS", f, Faces.Count());
            }
        }
    }
    float m = LargestMagnitude(D.get(), n);
    // Keeps the divisions by m defined when nothing was drawn or the surface is flat; the returned
    // coefficient is then 1.
    if (m == 0) {
        m = 1.0f / ModelScale;
    }
    if (CheckDispExt(Path)) {
        const bool Written = WriteScalarFile(Path, D.get(), W, H, m, Base);
        if (!SkipHeightMBox) {
            Written ? ShowCoef(m * ModelScale) : ShowError();
        }
        // In mesh units m is the largest displacement, and ModelScale brings it to the scale the
        // readers expect as their Scale argument.
        return m * ModelScale;
    }
    const GreyResult r = WriteGreyPicture(Path, D.get(), W, H, m, 64);
    if (r == GreyResult::NoBuffer) {
        ShowError();
        return m * ModelScale;
    }
    // The picture holds d / m without the layer's weight, so the weight goes into the coefficient
    // instead: m = 0.2 at half weight reports 0.1 times ModelScale.
    m *= Weight;
    r == GreyResult::Saved ? ShowCoef(m * ModelScale) : ShowError();
    return m * ModelScale;
}

float PolyMesh::SaveAllLayersDisplacement(const char *Path, bool Filter, int Base) {
    const int Kept = CurrLayer;
    // -1 asks SaveLayerDisplacement for the whole surface. Restoring the value afterwards matters
    // because the drawing branch leaves CurrLayer at 0.
    CurrLayer = -1;
    const float Coef = SaveLayerDisplacement(Path, Filter, Base);
    CurrLayer = Kept;
    return Coef;
}

float PolyMesh::SaveLayersVectorDisplacement(const char *Path, int Layer, int Space, int Base) {
    using namespace mapwriters;
    static const char What[] = "Vector displacement map";
    int W, H;
    if (!PathGiven(Path, What)) {
        return 1.0f;
    }
    // Lets the active tool apply its pending changes first, so that the map includes them.
    BasicTool::ActiveTool()->ApplyChangesBeforeSave();
    SelRTSize(*this);
    if (!MapSize(*this, W, H, What)) {
        return 1.0f;
    }
    const size_t n = size_t(W) * H;
    std::unique_ptr<float[]> V[3];
    for (auto &c : V) {
        if ((c = Buffer<float>(n, NoValue, What)) == nullptr) {
            return 1.0f;
        }
    }
    RastPN2 R;
    R.Mode = Space;
    R.VectorX = V[0].get();
    R.VectorY = V[1].get();
    R.VectorZ = V[2].get();
    // The frames are built from layer 0 and then inverted, in that order. The loader builds them
    // the same way but does not invert them, as it goes from frame coordinates back to mesh space.
    CreateTangentSpaceBYLayer0();
    InvertTangentSpace();
    const int Layers = LayerList.Count();
    // Layer is an index into LayerList here, not a layer ID, and index 0 is left out. If nothing
    // qualifies, no face is drawn and the file is still written, without displacement.
    const bool Pass = Layer == -1 ? Layers >= 2 : Layer >= 1 && Layer < Layers && LayerList[Layer]->Visible;
    if (Pass) {
        const int Total = (Layers - 1) * Faces.Count();
        int Done = 0;
        for (int f = 0; f < Faces.Count(); f++) {
            if (int(Faces[f].UVSetIndex) != ExportUVSet) {
                continue;
            }
            RasterizeLayerQuadVD2(f, Layer, R, false, Space);
            if ((++Done & 4095) == 2047) {
                Progress("SAVDISP_PROGRESS", Done, Total);
            }
        }
    }
    float r = 0;
    for (size_t i = 0; i < n; i++) {
        // The x buffer speaks for all three: a texel is covered when its x was written.
        if (V[0][i] != NoValue) {
            r = std::max(r, cVec3(V[0][i], V[1][i], V[2][i]).Length());
        }
    }
    // Keeps g from becoming 0, which would make the divisions below yield NaN for covered texels
    // without displacement.
    if (r == 0) {
        r = 1;
    }
    // Four times the longest vector puts GreyBased components between 0.25 and 0.75. With r =
    // 0.25, g is 1 and a component of -0.25 is saved as 0.25; the coefficient is 0.5 times
    // ModelScale.
    const float g = 4 * r;
    const float Empty = FloatEmpty();
    for (size_t i = 0; i < n; i++) {
        const bool Covered = V[0][i] != NoValue;
        for (auto &c : V) {
            c[i] = !Covered ? Empty
                   : Base == ZeroBased     ? c[i]
                   : Base == ZeroBasedNorm ? 2 * c[i] / g
                   : Base == ZeroBasedAbs  ? c[i] + 0.5f
                                           : c[i] / g + 0.5f;
        }
    }
    // One question for the three channels.
    const unsigned char Batch = AutoUseFillPrevResult;
    // Switched on only if it was off, and switched off again after the loop, so a setting made by
    // the caller survives.
    if (Batch == 0) {
        AutoUseFillPrevResult = 1;
    }
    for (auto &c : V) {
        FillEdgesF(c.get(), W, H, W * 4, 50);
    }
    if (Batch == 0) {
        AutoUseFillPrevResult = 0;
    }
    tiff_io Image;
    bool Written = Image.Create(W, H, 3, GetDispBits(Path));
    if (Written) {
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                for (int c = 0; c < 3; c++) {
                    float v = V[c][size_t(y) * W + x];
                    // Texels that no pass reached (the fill declined) hold no displacement.
                    Image.SetPixel(x, H - 1 - y, badv(v) ? 0.0f : v, c);
                }
            }
        }
        Written = Image.write(Path);
    }
    if (!Written) {
        comms::CoreError("The vector displacement map \"%s\" could not be written", Path);
    }
    const float Coef = g * ModelScale * 0.5f;
    // ZeroBased and ZeroBasedAbs store unscaled values, so the user needs no coefficient for them;
    // a box then appears only on failure.
    if (!SkipHeightMBox && (Base == GreyBased || Base == ZeroBasedNorm || !Written)) {
        Written ? ShowCoef(Coef) : ShowError();
    }
    return Coef;
}

// Draws the distances that CreateInterpolatedPositions left in the points' Opacity, so that call
// has to come first. The values are used up: Opacity is set to 1 at the end, and a second map
// needs them computed anew.
float PolyMesh::SaveMidPolyDisplacement(const char *Path, bool Filter) {
    using namespace mapwriters;
    static const char What[] = "Mid-poly displacement map";
    int W, H;
    if (!PathGiven(Path, What)) {
        return 1.0f;
    }
    SelRTSize(*this);
    if (!MapSize(*this, W, H, What)) {
        return 1.0f;
    }
    const size_t n = size_t(W) * H;
    auto D = Buffer<float>(n, NoValue, What);
    if (D == nullptr) {
        return 1.0f;
    }
    RastPN R;
    R.width = W;
    R.height = H;
    R.ScalarOut = D.get();
    CellTexels T;
    for (int f = 0; f < Faces.Count(); f++) {
        if (Chosen(*this, f, Filter) && T.Fill(*this, f, W, H)) {
            // Starting at -1 joins the outermost cell centres to the ring, so the drawing extends
            // half a cell past the face and leaves no gap along its edges. With gw = 4 that makes
            // five columns of cells.
            for (int j = -1; j < T.gh; j++) {
                for (int i = -1; i < T.gw; i++) {
                    const PointInfo P00 = GetPoint(unsigned(f), i, j, nullptr, false);
                    const PointInfo P10 = GetPoint(unsigned(f), i + 1, j, nullptr, false);
                    const PointInfo P01 = GetPoint(unsigned(f), i, j + 1, nullptr, false);
                    const PointInfo P11 = GetPoint(unsigned(f), i + 1, j + 1, nullptr, false);
                    // Where the mesh has no point beyond the border, the cell is skipped.
                    if (P00.Point == nullptr || P10.Point == nullptr || P01.Point == nullptr || P11.Point == nullptr) {
                        continue;
                    }
                    // Each cell is drawn as two triangles sharing the diagonal from P10 to P01. D0
                    // to D2 must follow the order of the places given to Rasterize.
                    R.D0 = P00.Point->Opacity;
                    R.D1 = P10.Point->Opacity;
                    R.D2 = P01.Point->Opacity;
                    R.Rasterize(T.Entry(i, j), T.Entry(i + 1, j), T.Entry(i, j + 1));
                    R.D0 = P01.Point->Opacity;
                    R.D1 = P10.Point->Opacity;
                    R.D2 = P11.Point->Opacity;
                    R.Rasterize(T.Entry(i, j + 1), T.Entry(i + 1, j), T.Entry(i + 1, j + 1));
                }
            }
        }
        if ((f & 4095) == 2047) {
            Progress("SAVDISP_PROGRESS", f, Faces.Count());
        }
    }
    // A separate loop, because cells at a border may read points of neighbouring faces; resetting
    // a face straight after drawing it could spoil the next one.
    for (int f = 0; f < Faces.Count(); f++) {
        FaceInfo &F = Faces[f];
        if (Chosen(*this, f, Filter) && F.Points != nullptr) {
            for (int i = 0; i < int(F.GridW) * int(F.GridH); i++) {
                F.Points[i].Opacity = 1.0f;
            }
        }
    }
    float m = LargestMagnitude(D.get(), n);
    if (m == 0) {
        m = 1.0f / ModelScale;
    }
    if (CheckDispExt(Path)) {
        const bool Written = WriteScalarFile(Path, D.get(), W, H, m, GreyBased);
        if (!SkipHeightMBox) {
            Written ? ShowCoef(m * ModelScale) : ShowError();
        }
        // TIFF and EXR files return 1 here, and the coefficient appears in the box alone. The grey
        // picture below returns the coefficient.
        return 1.0f;
    }
    if (WriteGreyPicture(Path, D.get(), W, H, m, 3) != GreyResult::Saved && !SkipHeightMBox) {
        ShowError();
    }
    return m * ModelScale;
}

// Measures how far the painted surface lies from the coarser one in Hash, along the coarse normal.
// Out is null on failure; otherwise the caller owns the array and must free it with delete[], as
// SaveDispGrey does through its unique_ptr.
void PolyMesh::CreateDispMap(uni_hash<unsigned int, unsigned int, 1470993, 512> &Hash, float *&Out, bool Normalise,
                             bool Filter) {
    using namespace mapwriters;
    static const char What[] = "Displacement of the surface";
    Out = nullptr;
    int W, H;
    SelRTSize(*this);
    if (!MapSize(*this, W, H, What)) {
        return;
    }
    const size_t n = size_t(W) * H;
    const cVec3 None(NoValue, NoValue, NoValue);
    auto BasePos = Buffer<cVec3>(n, None, What), HighPos = Buffer<cVec3>(n, None, What),
         BaseNrm = Buffer<cVec3>(n, None, What);
    std::unique_ptr<float[]> D(new (std::nothrow) float[n]);
    if (BasePos == nullptr || HighPos == nullptr || BaseNrm == nullptr || D == nullptr) {
        comms::CoreError("%s: no memory for a map of %zu texels", What, n);
        return;
    }
    // The table holds faces by number, so its largest key bounds the walk below; numbers without
    // corners add nothing. Any tells an empty table from one whose last face is 0.
    unsigned int Last = 0;
    bool Any = false;
    hash_context Scan;
    for (int i = Hash.next_i(Scan); i != -1; i = Hash.next_i(Scan)) {
        Last = std::max(Last, Hash.elem_rec(i)->key);
        Any = true;
    }
    DynArray<unsigned int> C;
    // The 64-bit counter lets the loop end even if Last is the largest unsigned int, where a
    // 32-bit one would wrap to 0.
    for (uint64_t f = 0; Any && f <= Last; f++) {
        C.Clear();
        hash_context c;
        Hash.start_scan(unsigned(f), c);
        for (const unsigned int *k = Hash.next(c); k != nullptr; k = Hash.next(c)) {
            C.Add(*k);
        }
        // The closing corner repeats the first.
        const int Count = C.Count() - 1;
        // Cuts the polygon into a fan from its first corner: the list a b c d a has a Count of 4
        // and gives a b c and a c d. Fewer than three corners give no triangle.
        for (int k = 2; k < Count; k++) {
            RasterizePN(C[0], C[k - 1], C[k], BasePos.get(), BaseNrm.get(), false);
        }
    }
    RastPN R;
    for (int f = 0; f < Faces.Count(); f++) {
        if (Chosen(*this, f, Filter)) {
            RasterizeQuad(f, HighPos.get(), nullptr, R, Filter, false);
        }
    }
    float Lo = 0, Hi = 0;
    for (size_t i = 0; i < n; i++) {
        // A distance exists only where both surfaces cover the texel; elsewhere it is left for the
        // padding.
        if (HighPos[i].x != NoValue && BasePos[i].y != NoValue) {
            // The normal is brought to unit length so that Dot gives a true distance. A zero
            // normal yields 0 rather than a division by zero.
            const float l = BaseNrm[i].Length();
            const cVec3 Unit = l > 0 ? BaseNrm[i] / l : cVec3(0, 0, 0);
            D[i] = cVec3::Dot(HighPos[i] - BasePos[i], Unit);
            Lo = std::min(Lo, D[i]);
            Hi = std::max(Hi, D[i]);
        } else {
            D[i] = NoValue;
        }
    }
    // Runs before scaling. A mean lies within the range of the values it is made of, so Lo and Hi
    // still hold for the padded texels.
    PadByMean(D.get(), W, H, 256);
    // Texels no padding reached hold no displacement; a flat map is left unscaled.
    const float Scale = std::max(Hi, -Lo);
    // With Lo = -0.4 and Hi = 0.2 the scale is 0.4 and the results run from -1 to 0.5. One factor
    // for both signs keeps zero at zero.
    for (size_t i = 0; i < n; i++) {
        if (D[i] == NoValue) {
            D[i] = 0;
        } else if (Normalise && Scale > 0) {
            D[i] /= Scale;
        }
    }
    Out = D.release();
}

// ---- the hooks of the file commands

namespace mapwriters {
namespace {

bool (*NextRoute)(const char *, PolyMesh &, const char *, int) = nullptr;

// The displacement of the mesh over the level of the face table as a grey picture.
bool SaveDispGrey(PolyMesh &M, uni_hash<unsigned int, unsigned int, 1470993, 512> &Hash, const char *Path) {
    // Checked first, so a missing path costs no rasterising.
    if (!PathGiven(Path, "Displacement map")) {
        return false;
    }
    float *D = nullptr;
    // Normalised, so the picture shows relative depth and the original scale is not returned to
    // the caller.
    M.CreateDispMap(Hash, D, true, true);
    const std::unique_ptr<float[]> Owned(D);
    return D != nullptr && SaveGreyFloatsTo(Path, D, M.ExportSizeX, M.ExportSizeY);
}

bool Route(const char *Name, PolyMesh &M, const char *Path, int Argument) {
    // A null name becomes an empty one, which matches none of the names below and goes on to
    // NextRoute unchanged.
    const std::string_view s = Name != nullptr ? Name : "";
    if (s == "SaveNormalmap") {
        // By this route the normals are in world space and all faces are drawn;
        // CreateTangentSpaceNormalMap is the way to the tangent-space map.
        return M.SaveNormalmap(Path, false, false);
    }
    if (s == "CreateTangentSpaceNormalMap") {
        return M.CreateTangentSpaceNormalMap(Argument != 0 ? M.FaceCorners : M.CarcassCorners, Path, true);
    }
    if (s == "SaveMidPolyDisp") {
        // Despite the likeness of names this does not use SaveMidPolyDisplacement; it compares the
        // surface with FaceCorners through CreateDispMap, and the next route does so with
        // CarcassCorners.
        return SaveDispGrey(M, M.FaceCorners, Path);
    }
    if (s == "SaveLoPolyDisp") {
        return SaveDispGrey(M, M.CarcassCorners, Path);
    }
    return NextRoute(Name, M, Path, Argument);
}

} // namespace
} // namespace mapwriters

void InstallMapWriters() {
    using namespace mapwriters;
    // Links this route in front of the one found, unless it is already in front; linking it to
    // itself would make unknown names recurse without end. InstallMapReaders chains in the same
    // way, so the two may be installed in either order.
    if (MapRoutes_Services::Route != Route) {
        NextRoute = MapRoutes_Services::Route;
        MapRoutes_Services::Route = Route;
    }
    MapCommands_Services::SaveTexture = [](PolyMesh &M, const char *Path, bool Filter) {
        return M.SaveTexture(Path, Filter);
    };
    MapCommands_Services::SaveLayerDisplacement = [](PolyMesh &M, const char *Path, bool Filter, int Base) {
        return M.SaveLayerDisplacement(Path, Filter, Base);
    };
    MapCommands_Services::SaveAllLayersDisplacement = [](PolyMesh &M, const char *Path, bool Filter, int Base) {
        return M.SaveAllLayersDisplacement(Path, Filter, Base);
    };
    MapCommands_Services::SaveLayersVectorDisplacement = [](PolyMesh &M, const char *Path, int Layer, int Space,
                                                            int Base) {
        return M.SaveLayersVectorDisplacement(Path, Layer, Space, Base);
    };
}
