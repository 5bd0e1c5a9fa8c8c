// PixStorage: what the paint surface of the scene mesh (PMS) shows at each pixel of one fixed
// view, cached in cells of 32 x 32 pixels that are filled the first time they are read. The
// view is the 3D viewport through the matrix given to Create, or, while the scene mesh's last
// pick says InUV, the UV view of one render target (its pixels are that target's texels).
// A pixel holds the paint depth, colour, specular and opacity of the current layer, or with
// AllLayers one block per visible layer plus their composite in block 0.
//
// - Pixel (x, y) lives in cell (x >> 5, y >> 5) (signed shifts) at index (y & 31) * 32 + (x & 31)
//   of a block of 1024 PixCell. The buffer owns its cells and their pixels; a PixCell pointer
//   stays valid until PartialClear, Clear, Restore, ReadFromPSD or the buffer goes.
// - Threads: GetPix and GetPixF may be called from any number of stroke workers at once; cells
//   are created, given pixels and rendered lazily under the four process-wide spin locks, each
//   step checked again once its lock is held, and a cell is published as rendered only when it
//   is complete. Everything else (Create, UpdateValidation, Validate, the clears, Store,
//   Restore, the PSD exchange) runs on the main thread while no stroke reads the buffer.
// - Implemented with the mesh in app/paintmesh (PixStorage.cpp, PixStoragePsd.cpp).
// - Calls into the shell (the UV view's pan and zoom, SToUV, the working texture size) go
//   through cPaintMesh_Services.
#pragma once

#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"
#include "app/layers/raster/RasterOp.h"
#include "app/render/Rct.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

#include <tbb/spin_mutex.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

class BinStream;
class ModelPointsScope;
class OneLayerInfo;
class PolyMesh;

// One cached pixel; the store record writes it as these 28 bytes in this order.
struct PixCell {
    float Depth;        // paint depth along the surface's base normal
    float ZBuf;         // rasteriser depth of the nearest face written; 1e6 = nothing written
    comms::cVec3 Color; // 0..255 in the order blue, green, red
    float Specular;     // 0..255
    float Opacity;      // colour coverage 0..1
};
static_assert(sizeof(PixCell) == 28, "written raw into the store record");

// The pixel no face wrote.
constexpr PixCell EmptyPixCell{0.0f, 1e6f, comms::cVec3(0.0f, 0.0f, 0.0f), 0.0f, 0.0f};

// One cell of 32 x 32 pixels.
struct CellInfo {
    DynArray<int> Faces;    // faces whose screen box touches the cell
    DynArray<int> LayerIDs; // the layers with a block of their own (AllLayers only)
    // Rendered. Set (release) only once the cell's pixels are complete.
    std::atomic<bool> Valid{false};
    // Null, or 1 + LayerIDs count blocks of 1024 (rows of 32); published (release) after
    // LayerIDs is filled.
    std::atomic<PixCell *> Pixels{nullptr};
};

class PixStorage : public RasterOp {
public:
    // Empty; HeightRange 2, FirstLayer 0 when some render target of PMS has a per-texel store.
    PixStorage();
    ~PixStorage() override;
    PixStorage(const PixStorage &) = delete;
    PixStorage &operator=(const PixStorage &) = delete;

    // Starts the buffer for the current view: UV mode while PMS.LastPick.InUV is set (see
    // CreateOnUV), else the screen view of ViewProj over the current viewport. The float has
    // no effect.
    void Create(const comms::cMat4 &ViewProj, float);
    // UV mode over the render target shown in the texture view, with the view's pan and zoom
    // as they are now; that target's index (-1 when none is shown).
    int CreateOnUV();
    // Whether some render target of PMS has a per-texel store.
    static bool AllowLayer0();
    // FirstLayer 0 when Allow and AllowLayer0(), else 1.
    void AllowUsingLayer0(bool Allow);

    // Sorts more faces into the cells their screen box touches: every remaining face with All,
    // else at most 500 or what 5 ms allow (checked every 16 faces). A view matrix other than
    // the one this buffer was last sorted for empties the buffer first (AllLayers kept). The
    // number of faces handled.
    int UpdateValidation(bool All);
    // Renders every existing cell that the rectangle {x, y, width, height} touches.
    void Validate(Rct Rect);
    // Renders one cell (nothing when it does not exist).
    void Validate2(bi_DWORD &Cell);

    // The writable pixel at (x, y) in block CurBlock (block 0 when CurBlock is outside the
    // cell's blocks), making the cell and its pixels when missing; never renders. Null only
    // when memory ran out.
    PixCell *GetPix0(unsigned int x, unsigned int y);
    // The pixel at (x, y) in block CurBlock, its cell rendered first when needed. Without
    // such a pixel (nothing drawn there, or CurBlock beyond the cell's blocks): &EmptyPix when
    // OrEmpty, else null. Any thread.
    PixCell *GetPix(unsigned int x, unsigned int y, bool OrEmpty);
    // The bilinear value at a fractional position (screen pixels; UV-view window pixels in UV
    // mode) into Out, colours weighted by opacity; answers Out's colour (blue, green, red,
    // 0..255). Any thread.
    comms::cVec3 GetPixF(float x, float y, PixCell &Out);

    // Projects a scene-space point in place: (screen x, screen y, clip z); x and y times PixScale.
    void ToScreen(comms::cVec3 &p);
    comms::cVec3 GetToScreen(comms::cVec3 p);

    // The rasteriser's pixel: b and c are the weights of the triangle's second and third corner.
    void OnPoint(int x, int y, float z, float b, float c) override;
    // Renders one grid face / one per-texel face into every listed layer's block, once per
    // clear. Called with GetPixMutex1 held (or on the main thread while no stroke reads).
    void RenderFace(PolyMesh *Mesh, int Face);
    void RenderFace2(PolyMesh *Mesh, int Face);

    // Frees every cell's pixels and marks it unrendered, keeping the face lists.
    void PartialClear();
    // Deletes every cell; AllLayers off.
    void Clear();
    // Writes the record of every cell with pixels (app/paintmesh/PixStorage.cpp); answers -1.
    int Store(BinStream *Out);
    // Replaces the buffer by a stored record, depths rescaled from the stored ModelScale to the
    // current one. Safe on untrusted data: a record with another version, counts or keys the
    // data cannot hold, or layer counts above the layer list's, is refused with one log line
    // and the buffer stays as it was (false).
    bool Restore(BinStream *In);

    // Writes the rectangle {x, y, width, height} of block CurBlock as a layered PSD with the
    // layers "Specular", "HeightMap" and "Color"; missing cells are created empty, nothing is
    // rendered. False (logged by the writer, old file intact) when the file was not written.
    bool SaveToPSD(const char *FileName, Rct Rect);
    // Reads such a file into the buffer at the rectangle's position: {x, y, document width,
    // document height}. A missing file, one that is no PSD, one with fewer than three channels
    // or another depth than 8 bits, or one wider or higher than 16384 pixels is refused with the
    // message box "INCORRECT_PSD": the given rectangle comes back and the buffer is unchanged.
    Rct ReadFromPSD(const char *FileName, Rct Rect);

    // ---- members, in order
    comms::cMat4 ViewProj = comms::cMat4::Identity;
    int32_t ScreenW = 0, ScreenH = 0;
    float PixScale = 1.0f;
    float HeightRange = 2.0f;
    bool AllLayers = false;
    int32_t FirstLayer = 1;
    int32_t CurBlock = 0;
    int32_t ClipRect[4] = {0, 0, 0, 0};
    ModelPointsScope *TexStore = nullptr;
    comms::cVec3 TexOrigin, TexEdge1, TexEdge2;
    bool UVMode = false;
    int32_t UVSet = -1;
    float UVWidth = 0.0f, UVHeight = 0.0f;
    comms::cVec4 VertColor[3];
    float VertOpacity[3] = {0.0f, 0.0f, 0.0f};
    float VertDepth[3] = {0.0f, 0.0f, 0.0f};
    float SavedShiftU = 0.0f, SavedShiftV = 0.0f, SavedScaleUV = 1.0f;
    PixCell EmptyPix = EmptyPixCell;
    uni_hash<CellInfo *, bi_DWORD, 32773, 256> Cells;
    uni_hash<unsigned int, unsigned int, 33791, 512> RenderedFaces;
    int32_t FacesRegistered = 0;
    // The view matrix the cells were last sorted for, and whether there was one: per buffer,
    // since each tool's buffer is sorted for its own view.
    comms::cMat4 SortedViewProj = comms::cMat4::Identity;
    bool SortedOnce = false;

    // Creating a missing cell from GetPix; rendering a cell; creating a missing cell from
    // GetPix0 (every insertion into a cell table takes it); giving a cell its pixels.
    static tbb::spin_mutex GetPixMutex, GetPixMutex1, GetPix0Mutex, GetPix0Mutex1;

private:
    // The render path's target: the block, the layer and its record being rendered. Set only
    // while GetPixMutex1 is held, so readers' CurBlock is never touched by rendering.
    int RenderBlock = 0;
    int RenderLayerID = 0;

    // The cell of the key or null; lock-free for the keys DirectIndex covers.
    CellInfo *FindCell(int cx, int cy);
    // The cell of the key, made empty when missing (under GetPix0Mutex); null when memory ran out.
    CellInfo *MakeCell(int cx, int cy);
    // Gives the cell its pixels when it has none (under GetPix0Mutex1); false when memory ran out.
    bool AllocatePixels(CellInfo *Cell);
    // GetPix0 into a given block.
    PixCell *PixelAt(int x, int y, int Block);
    // The layers that get blocks: AllLayers: the visible layers of PMS from FirstLayer, in list
    // order; else the current layer.
    void ListLayers(DynArray<int> &IDs);
    // Block 0 of every pixel of the cell from its layer blocks.
    void Composite(CellInfo *Cell);
    // Deletes every cell and empties the tables, AllLayers kept.
    void DropCells();
    void RasterFaceQuads(PolyMesh *Mesh, int Face, int LayerID);

    // Cells (0..DirectSide - 1)^2 by key, for the lock-free lookup; made at the first cell
    // (mapped: pages come zeroed as they are first touched) and read and written through
    // std::atomic_ref.
    static constexpr int DirectSide = 512;
    static constexpr std::size_t DirectIndexBytes = std::size_t(DirectSide) * DirectSide * sizeof(CellInfo *);
    std::atomic<CellInfo **> DirectIndex{nullptr};
};
