/*
 * Converts one paint layer to a texture-sized image and back, for colour, specular and depth. The
 * PolyMesh methods take the size from the mesh and prefer the per-texel store when its size
 * matches. Otherwise the getters rasterise the wanted faces into a new image, and the setters
 * sample the image at the UV of each grid point and write the face's layer block. The getters
 * return null without a size or memory; an image they do return is a new[] array that passes to
 * the caller.
 */
#include "app/export/LayerImages.h"

#include "app/core/FillEdges.h"
#include "app/export/MapRasterisers.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/OneLayerInfo.h"
#include "app/layers/TexelQueries.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/pens/TexturePattern.h"
#include "app/tools/BasicTool.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cVec2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using comms::cVec2;
using comms::cVec4;

namespace layerimages {
namespace {

// With Selected set, a match of either the material or the UV set is enough; both are not
// required.
bool Wanted(const PolyMesh &M, int f, bool Selected) {
    const FaceInfo &F = M.Faces[f];
    return !Selected || int(F.MtlIndex) == M.ExportMtl || int(F.UVSetIndex) == M.ExportUVSet;
}

// The texture size; false (logged) when the mesh has none.
bool ImageSize(const PolyMesh &M, int &W, int &H, const char *What) {
    W = M.ExportSizeX;
    H = M.ExportSizeY;
    if (W < 1 || H < 1) {
        comms::CoreError("%s: no texture size (%d x %d)", What, W, H);
        return false;
    }
    return true;
}

// A new[]ed image of W x H elements; null (logged) when there is no memory for it.
template <class T> T *NewImage(int W, int H, const char *What) {
    // The trailing () zeroes the image, so texels that no face covers read 0. The sides are
    // widened before multiplying because 50000 x 50000 is already past the int range.
    T *p = new (std::nothrow) T[size_t(W) * size_t(H)]();
    if (p == nullptr) {
        comms::CoreError("%s: no memory for %d x %d texels", What, W, H);
    }
    return p;
}

// The export UV set's store when it is of the image's size; a store of another size would be
// read or written past the image, so the grids are used instead.
ModelPointsScope *Store(PolyMesh &M, int W, int H) {
    ModelPointsScope *S = M.GetMPS(M.ExportUVSet);
    if (S != nullptr && (S->SizeX != W || S->SizeY != H)) {
        comms::CoreWarning("The per-texel store is %d x %d, the layer image %d x %d: the faces are used", S->SizeX,
                           S->SizeY, W, H);
        return nullptr;
    }
    return S;
}

void Progress(PolyMesh &M, int LayerID, int Face, const char *Key) {
    const OneLayerInfo *L = M.GetLayer(LayerID);
    // A missing layer or a null name becomes "", since std::string must not be built from a null
    // pointer.
    const char *Name = L != nullptr && L->Name.cpchar() != nullptr ? L->Name.cpchar() : "";
    const std::string Text = std::string(Name) + " : " + TextManager::GetText(Key);
    BasicTool::ShowProgress(Face, M.Faces.Count(), Text.c_str());
}

// The texel of a colour image under (U, 1 - V), wrapped.
size_t TexelAt(const cVec2 &p, int W, int H) {
    // Subtracting the floor wraps the coordinate, and the clamp catches a tiny negative one whose
    // fraction rounds up to 1.0. With W = H = 4, the point (0.375, 0.375) gives column int(0.25 *
    // 4) = 1 and row int(0.5 * 4) = 2, the row being counted from 1 - V.
    const auto Wrap = [](float a, int Size) {
        const float f = a - std::floor(a);
        return std::clamp(int(f * float(Size)), 0, Size - 1);
    };
    return size_t(Wrap(1.0f - p.y - 0.5f / float(H), H)) * size_t(W) + size_t(Wrap(p.x - 0.5f / float(W), W));
}

// Rounds before clamping: 254.6 gives 255, -3 gives 0 and 300 gives 255.
uint32_t Byte(float c) { return uint32_t(std::clamp(std::lround(c), 0L, 255L)); }

// No coverage, depth or specular. The specular byte is the layer's paint too: a colour image
// that is transparent there must not drop it. The colour under no coverage shows nowhere.
bool Empty(const OneLayerPoint &Q) {
    return Q.Opacity <= 0.0001f && Q.Offset.x == 0.0f && Q.Offset.y == 0.0f && Q.Offset.z == 0.0f &&
           (Q.Color >> 24) == 0;
}

// Writes the image into the layer's blocks of the selected quads through Put(point, sample)
// where the image differs from Previous; a block whose points are all empty afterwards is
// dropped (never layer 0's, which holds the surface).
template <class PutFn>
void ImageIntoGrids(PolyMesh &M, int LayerID, bool Selected, const uint32_t *Image, const uint32_t *Previous,
                    int W, int H, PutFn Put) {
    TexturePattern Pattern;
    Pattern.Width = W;
    Pattern.Height = H;
    Pattern.Texels = const_cast<uint32_t *>(Image); // borrowed, released below
    std::vector<cVec2> At;
    for (int f = 0; f < M.Faces.Count(); f++) {
        if (!Wanted(M, f, Selected)) {
            continue;
        }
        // Reports at faces 2047, 6143 and so on, once in 4096, to keep the cost of the progress
        // display down.
        if ((f & 0xFFF) == 0x7FF) {
            Progress(M, LayerID, f, "LOADCOLOR_PROGRESS");
        }
        if (!GridPointUVs(M, f, At)) {
            continue;
        }
        LayerOnFace *B = M.GetSomeLayer(f, LayerID, true);
        if (B == nullptr || B->Points == nullptr) {
            continue;
        }
        // Looks at every point of the block, including those left unwritten because the texel is
        // unchanged or the UV is not finite, so older paint there keeps the block alive.
        bool Counted = false;
        for (size_t i = 0; i < At.size(); i++) {
            OneLayerPoint &Q = B->Points[i];
            if (std::isfinite(At[i].x) && std::isfinite(At[i].y)) {
                const size_t t = TexelAt(At[i], W, H);
                // Without a Previous image every texel counts as changed. The texel only decides
                // whether to write; the value comes from getPixelUV.
                if (Previous == nullptr || Previous[t] != Image[t]) {
                    Put(Q, Pattern.getPixelUV(At[i].x, 1.0f - At[i].y));
                }
            }
            Counted = Counted || !Empty(Q);
        }
        if (!Counted && LayerID != 0) {
            M.DelLayerOnFace(f, LayerID);
        }
    }
    // Takes the caller's pixels away from Pattern before it is destroyed, as it does not own them.
    Pattern.Texels = nullptr;
}

} // namespace
} // namespace layerimages

unsigned int *PolyMesh::GetLayerColor(int LayerID, bool Selected) {
    using namespace layerimages;
    int W, H;
    if (!ImageSize(*this, W, H, "Layer colour image")) {
        return nullptr;
    }
    GetLayer(LayerID);
    unsigned int *Out = NewImage<unsigned int>(W, H, "Layer colour image");
    if (Out == nullptr) {
        return nullptr;
    }
    if (ModelPointsScope *S = Store(*this, W, H)) {
        // The store gets no Selected argument; the face filter applies only to the rasterising
        // path below.
        S->ExportLayerColor(Out, LayerID);
        return Out;
    }
    // One R serves all faces, because it carries the texel priorities from one face to the next.
    // It must not move into the loop.
    RastPN R;
    for (int f = 0; f < Faces.Count(); f++) {
        if (Wanted(*this, f, Selected)) {
            RasterizeLayerQuadColor(f, Out, LayerID, R, false);
            if ((f & 0xFFF) == 0x7FF) {
                Progress(*this, LayerID, f, "SAVCOLOR_PROGRESS");
            }
        }
    }
    // The failure is only logged: the image still goes to the caller with whatever was drawn. The
    // test comes before FreePriority.
    if (R.Failed()) {
        comms::CoreError("Layer colour image: no memory for the texel priorities");
    }
    R.FreePriority();
    return Out;
}

unsigned int *PolyMesh::GetLayerSpecular(int LayerID, bool Selected) {
    using namespace layerimages;
    int W, H;
    if (!ImageSize(*this, W, H, "Layer specular image")) {
        return nullptr;
    }
    GetLayer(LayerID);
    unsigned int *Out = NewImage<unsigned int>(W, H, "Layer specular image");
    if (Out == nullptr) {
        return nullptr;
    }
    if (ModelPointsScope *S = Store(*this, W, H)) {
        S->ExportLayerSpecular(Out, LayerID, LayerID != 0);
        return Out;
    }
    RastPN R;
    for (int f = 0; f < Faces.Count(); f++) {
        if (Wanted(*this, f, Selected)) {
            // The specular image reaches RasterizeQuad through R, while its two pointer arguments
            // stay null.
            R.SpecularOut = Out;
            RasterizeQuad(f, nullptr, nullptr, R, false, false);
        }
    }
    if (R.Failed()) {
        comms::CoreError("Layer specular image: no memory for the texel priorities");
    }
    R.FreePriority();
    return Out;
}

float *PolyMesh::GetLayerDisplacement(int LayerID, bool Selected) {
    using namespace layerimages;
    int W, H;
    if (!ImageSize(*this, W, H, "Layer depth image")) {
        return nullptr;
    }
    GetLayer(LayerID);
    const size_t n = size_t(W) * size_t(H);
    float *Out = NewImage<float>(W, H, "Layer depth image");
    if (Out == nullptr) {
        return nullptr;
    }
    // All bits set is a NaN as a float, so it cannot be confused with a real depth, whereas 0 is a
    // valid one. The bits are copied with memcpy because an assignment would convert the number to
    // about 4.29e9. The fill must come before any face is drawn.
    const uint32_t Marker = 0xFFFFFFFFu;
    static_assert(sizeof(float) == sizeof(uint32_t), "the empty marker is a float's bits");
    for (size_t i = 0; i < n; i++) {
        std::memcpy(&Out[i], &Marker, sizeof(float));
    }
    if (ModelPointsScope *S = Store(*this, W, H)) {
        S->ExportLayerDisplacement(Out, LayerID);
    } else {
        RastPN R;
        for (int f = 0; f < Faces.Count(); f++) {
            if (Wanted(*this, f, Selected)) {
                RasterizeLayerQuad(f, Out, LayerID, R, false);
            }
        }
        if (R.Failed()) {
            comms::CoreError("Layer depth image: no memory for the texel priorities");
        }
        R.FreePriority();
    }
    // The fourth argument is the row length in bytes, 4096 for a width of 1024. Images from the
    // store and from the faces both pass through here.
    FillEdgesF(Out, W, H, W * int(sizeof(float)), 10);
    return Out;
}

void PolyMesh::SetLayerColor(int LayerID, bool Selected, unsigned int *Image, unsigned int *Previous) {
    using namespace layerimages;
    int W, H;
    if (Image == nullptr) {
        comms::CoreError("Layer colour image: no image");
        return;
    }
    if (!ImageSize(*this, W, H, "Layer colour image")) {
        return;
    }
    if (ModelPointsScope *S = Store(*this, W, H)) {
        S->ImportLayerColor(Image, LayerID, false);
    } else {
        ImageIntoGrids(
            *this, LayerID, Selected, Image, Previous, W, H,
            [](OneLayerPoint &Q, const cVec4 &c) {
                // The top byte is the specular value and is kept. A sample of (255, 128, 0) over a
                // point whose top byte is 0x40 gives 0x400080FF, and an alpha of 51 gives an
                // opacity of 0.2.
                Q.Color = (Q.Color & 0xFF000000u) | Byte(c.x) | Byte(c.y) << 8 | Byte(c.z) << 16;
                Q.Opacity = c.w / 255.0f;
            });
    }
    InvalidateLayer(LayerID);
    SetAllDirty();
}

void PolyMesh::SetLayerSpecular(int LayerID, bool Selected, unsigned int *Image, unsigned int *Previous) {
    using namespace layerimages;
    int W, H;
    if (Image == nullptr) {
        comms::CoreError("Layer specular image: no image");
        return;
    }
    if (!ImageSize(*this, W, H, "Layer specular image")) {
        return;
    }
    if (ModelPointsScope *S = Store(*this, W, H)) {
        S->ImportLayerSpecular(Image, LayerID);
    } else {
        ImageIntoGrids(
            *this, LayerID, Selected, Image, Previous, W, H,
            [](OneLayerPoint &Q, const cVec4 &c) {
                // The first channel is scaled by alpha in integers, rounding down: 200 with alpha
                // 128 gives 25600 / 255 = 100. The result cannot pass 255, so it fits the top
                // byte; colour and opacity stay as they were.
                const uint32_t s = Byte(c.x) * Byte(c.w) / 255u;
                Q.Color = (Q.Color & 0x00FFFFFFu) | s << 24;
            });
    }
    InvalidateLayer(LayerID);
    SetAllDirty();
}

void PolyMesh::SetLayerDisplacement(int LayerID, bool Selected, float *Depth, float *) {
    using namespace layerimages;
    int W, H;
    if (Depth == nullptr) {
        comms::CoreError("Layer depth image: no image");
        return;
    }
    if (!ImageSize(*this, W, H, "Layer depth image")) {
        return;
    }
    if (ModelPointsScope *S = Store(*this, W, H)) {
        S->ImportLayerDisplacement(Depth, W, H, LayerID, 1.0f, 0.0f);
        return;
    }
    // Layer 0's block holds the surface's positions, not depths.
    if (LayerID == 0) {
        return;
    }
    std::vector<cVec2> At;
    std::vector<float> d;
    for (int f = 0; f < Faces.Count(); f++) {
        if (!Wanted(*this, f, Selected)) {
            continue;
        }
        if ((f & 0x3FF) == 0x1FF) {
            Progress(*this, LayerID, f, "LOADDISP_PROGRESS");
        }
        if (!GridPointUVs(*this, f, At)) {
            continue;
        }
        d.resize(At.size());
        // Texel centres sit half a texel in, as the colour sampling has them: without the shift
        // every exchange with the editor would move the depth by half a texel.
        for (size_t i = 0; i < At.size(); i++) {
            d[i] = GetInterpFloat(Depth, W, H, At[i].x - 0.5f / float(W), At[i].y - 0.5f / float(H));
        }
        // Asks first for an existing block only. A face without one is skipped when its depths are
        // all zero, so a mostly flat image does not add blocks across the mesh. A block that
        // exists is written even with zeros, which resets its earlier depth.
        LayerOnFace *B = GetSomeLayer(f, LayerID, false);
        if (B == nullptr) {
            if (std::all_of(d.begin(), d.end(), [](float v) { return v == 0.0f; })) {
                continue;
            }
            B = GetSomeLayer(f, LayerID, true);
        }
        if (B == nullptr || B->Points == nullptr) {
            continue;
        }
        const FaceInfo &F = Faces[f];
        for (size_t i = 0; i < At.size(); i++) {
            // The depth replaces the old offset and runs along the point's own normal: 0.5 with
            // normal (0, 0, 1) gives (0, 0, 0.5).
            B->Points[i].Offset = F.Points[i].N0 * d[i];
        }
    }
    InvalidateLayer(LayerID);
}
