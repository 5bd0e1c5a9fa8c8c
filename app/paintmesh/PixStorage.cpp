// The pixel buffer: sorting faces into cells, rendering cells lazily, reading, clearing and
// the store record.
//
// The store record, little-endian:
//   DWORD  N + 0x01000000: the number of cells with pixels, the format version in the top byte
//   float  the scene mesh's ModelScale when stored
//   N cells, in table order: int32 column, int32 row; int32 L, L layer IDs (version 1 only);
//   (L + 1) blocks of 1024 PixCell (28 bytes each, rows of 32); version 0 has one block.
#include "app/layers/PixStorage.h"

#include "app/core/BinStream.h"
#include "app/core/PackedColor.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/LayerCompositing.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "comms/core/cCoreHooks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

using comms::cVec2;
using comms::cVec3;
using comms::cVec4;

// The four locks are static, so all pixel buffers share them. GetPixMutex guards making a cell in
// GetPix, GetPixMutex1 a render, GetPix0Mutex the cell table and GetPix0Mutex1 the pixel
// allocation. The first two are taken outside the last two, and that order must hold. A spin_mutex
// is not recursive: code running under GetPixMutex1, which covers the whole render, must not call
// GetPix or Validate.
tbb::spin_mutex PixStorage::GetPixMutex;
tbb::spin_mutex PixStorage::GetPixMutex1;
tbb::spin_mutex PixStorage::GetPix0Mutex;
tbb::spin_mutex PixStorage::GetPix0Mutex1;

namespace {

// A cell is 32 x 32 pixels, which the shifts by 5 and the masks with 31 below rely on.
constexpr int CellPixels = 1024;
constexpr unsigned int BlockBytes = CellPixels * sizeof(PixCell);
// Beyond this a screen coordinate no longer names a cell an int can hold.
constexpr float MaxCoord = 1073741824.0f;

// A point of no paint: zero offset, grey, transparent, no specular.
constexpr OneLayerPoint NeutralPoint{cVec3(0.0f, 0.0f, 0.0f), 0x808080u, 0.0f, 0.0f};

// The mask also fits negative coordinates: x = -1 gives column 31 of cell -1, since -1 >> 5 is -1.
// For x = 70, y = 33 the cell is (2, 1) and the index 1 * 32 + 6 = 38.
int PixelIndex(int x, int y) { return (y & 31) * 32 + (x & 31); }

// Mapped rather than taken from the heap: a heap block this large may come back used and be
// cleared whole, while fresh pages come zeroed as they are first touched.
CellInfo **MapZeroed(std::size_t Bytes) {
    // The zeroed pages read as null pointers, so a fresh index needs no initialising. On failure
    // mmap answers MAP_FAILED, not null, hence the translation below.
    void *Block = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return Block != MAP_FAILED ? static_cast<CellInfo **>(Block) : nullptr;
}

// Searches by LayerID because an ID is not an index into the list. Null list entries are skipped,
// and an ID that is no longer listed gives null.
OneLayerInfo *LayerOfID(PolyMesh &M, int ID) {
    for (int i = 0; i < M.LayerList.Count(); i++) {
        if (M.LayerList[i] != nullptr && M.LayerList[i]->LayerID == ID) {
            return M.LayerList[i];
        }
    }
    return nullptr;
}

// The layer's point at the grid place P: for the current layer the copy the running stroke
// saved, when there is one; else the face's block; else a neutral point.
OneLayerPoint LayerPointAt(PolyMesh &M, const PointInfo &P, int LayerID) {
    // Uses the width carried by P, not that of the face being drawn, because the lookups below go
    // by P.Face too.
    const int i = P.Y * P.Width + P.X;
    // The history table is looked into only once it exists: a lookup would make it.
    if (LayerID == M.CurrLayer && M.FaceHistory.table != nullptr) {
        if (const OneLayerPoint *h = M.GetFaceHistory(unsigned(P.Face), nullptr)) {
            return h[i];
        }
    }
    if (const LayerOnFace *b = M.GetSomeLayer(P.Face, LayerID, false); b != nullptr && b->Points != nullptr) {
        return b->Points[i];
    }
    return NeutralPoint;
}

// The face's corner entries as listed, the closing repeat included.
int FaceEntries(PolyMesh &M, int Face, DynArray<unsigned int> &Out) {
    // A triangle gives 4 entries, the last equal to the first. Out is emptied first, so one array
    // can serve many faces.
    Out.Clear();
    hash_context c;
    M.FaceCorners.start_scan(unsigned(Face), c);
    while (const unsigned int *e = M.FaceCorners.next(c)) {
        Out.Add(*e);
    }
    return Out.Count();
}

// A short read counts as a failure, so a caller that checks the result does not go on with a
// half-filled value.
bool ReadExact(BinStream *In, void *Data, unsigned int n) { return In->Read(Data, n) == n; }

} // namespace

PixStorage::PixStorage() { FirstLayer = AllowLayer0() ? 0 : 1; }

// The cells go first because DropCells still writes into the index. The relaxed load assumes that
// no other thread uses the buffer any more.
PixStorage::~PixStorage() {
    DropCells();
    if (CellInfo **Index = DirectIndex.load(std::memory_order_relaxed)) {
        munmap(Index, DirectIndexBytes);
    }
}

bool PixStorage::AllowLayer0() {
    for (int i = 0; i < PMS.RenderTargets.Count(); i++) {
        if (PMS.RenderTargets[i] != nullptr && PMS.RenderTargets[i]->PaintStore != nullptr) {
            return true;
        }
    }
    return false;
}

// Allow is just a request: without a render target that has a paint store, layer 0 stays out.
// FirstLayer is a position in LayerList, not a layer ID.
void PixStorage::AllowUsingLayer0(bool Allow) { FirstLayer = Allow && AllowLayer0() ? 0 : 1; }

// Existing cells are not dropped here. UpdateValidation notices that the new matrix differs from
// the sorted one and drops them then. In UV mode the matrix is not used and CreateOnUV does the
// setup.
void PixStorage::Create(const comms::cMat4 &Matrix, float) {
    if (PMS.LastPick.InUV) {
        CreateOnUV();
        return;
    }
    UVMode = false;
    ViewProj = Matrix;
    const Rct Viewport = IRS->GetViewPort();
    ScreenW = int32_t(Viewport.w);
    ScreenH = int32_t(Viewport.h);
    PixScale = 1.0f;
    FirstLayer = AllowLayer0() ? 0 : 1;
}

int PixStorage::CreateOnUV() {
    UVMode = true;
    // The pan and zoom are copied once, so that GetPixF keeps mapping with the view of this moment
    // even if the user moves it later.
    cPaintMesh_Services::UVViewPanZoom(SavedShiftU, SavedShiftV, SavedScaleUV);
    PixScale = 1.0f;
    UVSet = cPaintMesh_Services::CurrentTextureTarget();
    // A size of 0 means no usable target, and Validate2 then skips its division by the size.
    UVWidth = UVHeight = 0.0f;
    if (UVSet >= 0 && UVSet < PMS.RenderTargets.Count() && PMS.RenderTargets[UVSet] != nullptr) {
        UVWidth = float(PMS.RenderTargets[UVSet]->rtSizeX);
        UVHeight = float(PMS.RenderTargets[UVSet]->rtSizeY);
    }
    return UVSet;
}

// ---- projection

void PixStorage::ToScreen(cVec3 &p) {
    // Points are row vectors, with the translation in row 3. With ScreenW 800 and PixScale 1, X /
    // W = 0 lands at 400 and X / W = 1 at 800; Y is flipped, so Y / W = 1 is the top row. Z is
    // left undivided, and UpdateValidation relies on its sign to reject points behind the eye. A
    // zero W gives an infinity or NaN, which the range test there rejects as well.
    const float(&m)[4][4] = ViewProj.m;
    const float X = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
    const float Y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
    const float Z = p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2];
    const float W = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
    p = cVec3((X / W + 1.0f) * float(ScreenW) * 0.5f * PixScale, (1.0f - Y / W) * float(ScreenH) * 0.5f * PixScale, Z);
}

cVec3 PixStorage::GetToScreen(cVec3 p) {
    ToScreen(p);
    return p;
}

// ---- cells

CellInfo *PixStorage::FindCell(int cx, int cy) {
    // Cells inside the direct square are read without a lock. The table need not be asked when the
    // slot is null, because MakeCell files such a cell in both places. The acquire load pairs with
    // the release store in MakeCell, so a cell that is seen is fully constructed. Negative or far
    // cells take the lock and the table.
    if (cx >= 0 && cy >= 0 && cx < DirectSide && cy < DirectSide) {
        CellInfo **Direct = DirectIndex.load(std::memory_order_acquire);
        return Direct != nullptr ? std::atomic_ref(Direct[cy * DirectSide + cx]).load(std::memory_order_acquire)
                                 : nullptr;
    }
    tbb::spin_mutex::scoped_lock Lock(GetPix0Mutex);
    CellInfo **c = Cells.get(bi_DWORD{uint32_t(cx), uint32_t(cy)});
    return c != nullptr ? *c : nullptr;
}

// Returns the cell at this place, making it if needed, or null when memory runs out. The lookup is
// repeated under the lock, so two threads that both missed the cell in FindCell end up with the
// same one.
CellInfo *PixStorage::MakeCell(int cx, int cy) {
    tbb::spin_mutex::scoped_lock Lock(GetPix0Mutex);
    const bi_DWORD Key{uint32_t(cx), uint32_t(cy)};
    if (CellInfo **c = Cells.get(Key)) {
        return *c;
    }
    const bool Direct = cx >= 0 && cy >= 0 && cx < DirectSide && cy < DirectSide;
    CellInfo **Index = DirectIndex.load(std::memory_order_relaxed);
    if (Direct && Index == nullptr) {
        // Most buffers touch a few cells: the pages of the others are never cleared.
        Index = MapZeroed(DirectIndexBytes);
        if (Index == nullptr) {
            comms::CoreError("Out of memory making the pixel buffer's cell index");
            return nullptr;
        }
        DirectIndex.store(Index, std::memory_order_release);
    }
    CellInfo *Cell = new (std::nothrow) CellInfo;
    // The table owns the cell. If the table refuses it, the cell is deleted here, before any other
    // thread could see it.
    if (Cell == nullptr || Cells.add(Key, Cell) == nullptr) {
        delete Cell;
        comms::CoreError("Out of memory making a pixel buffer cell");
        return nullptr;
    }
    // The slot is filled after the table, since DropCells walks the table to free cells and to
    // empty their slots.
    if (Direct) {
        std::atomic_ref(Index[cy * DirectSide + cx]).store(Cell, std::memory_order_release);
    }
    return Cell;
}

// The order of the IDs sets the block numbers: the ID at position k belongs to block k + 1, and
// Composite merges in the same order. In single-layer mode the current layer is listed even when
// it is hidden.
void PixStorage::ListLayers(DynArray<int> &IDs) {
    IDs.Clear();
    if (!AllLayers) {
        IDs.Add(PMS.CurrLayer);
        return;
    }
    for (int i = std::max(0, FirstLayer); i < PMS.LayerList.Count(); i++) {
        const OneLayerInfo *L = PMS.LayerList[i];
        if (L != nullptr && L->Visible) {
            IDs.Add(L->LayerID);
        }
    }
}

// Fixes which layers the cell has blocks for: the list is taken once and holds until the pixels
// are freed. With three visible layers the array has 4 * 1024 pixels, block 0 for the merged
// result and 1 to 3 for the layers. In single-layer mode LayerIDs stays empty and block 0 is the
// layer itself. The pointer is tested again under the lock, because another thread may have
// allocated meanwhile.
bool PixStorage::AllocatePixels(CellInfo *Cell) {
    tbb::spin_mutex::scoped_lock Lock(GetPix0Mutex1);
    if (Cell->Pixels.load(std::memory_order_relaxed) != nullptr) {
        return true;
    }
    Cell->LayerIDs.Clear();
    if (AllLayers) {
        ListLayers(Cell->LayerIDs);
    }
    const size_t n = size_t(1 + Cell->LayerIDs.Count()) * CellPixels;
    PixCell *P = new (std::nothrow) PixCell[n];
    if (P == nullptr) {
        comms::CoreError("Out of memory giving a pixel buffer cell %zu pixels", n);
        return false;
    }
    // Filled before the release store, so a thread that sees the pointer also sees initialised
    // pixels.
    std::fill(P, P + n, EmptyPixCell);
    Cell->Pixels.store(P, std::memory_order_release);
    return true;
}

// Gives the pixel for writing, making the cell and its pixels if needed, but does not look at
// Valid or start a render. That lets the rasteriser use it while the render lock is held, also for
// neighbouring cells that a face reaches into. Null means memory ran out.
PixCell *PixStorage::PixelAt(int x, int y, int Block) {
    const int cx = x >> 5, cy = y >> 5;
    CellInfo *Cell = FindCell(cx, cy);
    if (Cell == nullptr) {
        Cell = MakeCell(cx, cy);
    }
    if (Cell == nullptr) {
        return nullptr;
    }
    PixCell *P = Cell->Pixels.load(std::memory_order_acquire);
    if (P == nullptr) {
        if (!AllocatePixels(Cell)) {
            return nullptr;
        }
        P = Cell->Pixels.load(std::memory_order_acquire);
    }
    // A block the cell does not have falls back to block 0: asking for block 3 in a cell with two
    // layer IDs gives block 0. GetPix treats the same case as no pixel.
    const int b = AllLayers && Block >= 0 && Block <= Cell->LayerIDs.Count() ? Block : 0;
    return P + b * CellPixels + PixelIndex(x, y);
}

PixCell *PixStorage::GetPix0(unsigned int x, unsigned int y) { return PixelAt(int(x), int(y), CurBlock); }

// The reading entry: the first read of a cell renders it, later reads cost a lookup. Without
// OrEmpty the result can be null. With it, a missing pixel is the address of the shared EmptyPix,
// so a caller must not write through the result.
PixCell *PixStorage::GetPix(unsigned int x, unsigned int y, bool OrEmpty) {
    const int cx = int(x) >> 5, cy = int(y) >> 5;
    CellInfo *Cell = FindCell(cx, cy);
    if (Cell == nullptr) {
        tbb::spin_mutex::scoped_lock Lock(GetPixMutex);
        Cell = FindCell(cx, cy);
        if (Cell == nullptr) {
            Cell = MakeCell(cx, cy);
        }
    }
    if (Cell == nullptr) {
        return OrEmpty ? &EmptyPix : nullptr;
    }
    // Checked once without the lock and once under it, because another thread may have finished
    // the cell during the wait. Valid can be true while Pixels is null, for a cell no face
    // touches, and such a cell is not rendered again.
    if (!Cell->Valid.load(std::memory_order_acquire)) {
        tbb::spin_mutex::scoped_lock Lock(GetPixMutex1);
        if (!Cell->Valid.load(std::memory_order_acquire)) {
            bi_DWORD Key{uint32_t(cx), uint32_t(cy)};
            Validate2(Key);
        }
    }
    PixCell *P = Cell->Pixels.load(std::memory_order_acquire);
    int Block = 0;
    if (AllLayers) {
        Block = CurBlock;
        if (CurBlock < 0 || CurBlock > Cell->LayerIDs.Count()) {
            P = nullptr;
        }
    }
    if (P == nullptr) {
        return OrEmpty ? &EmptyPix : nullptr;
    }
    return P + Block * CellPixels + PixelIndex(int(x), int(y));
}

// Samples between four pixels and returns the colour, with the other channels in Out. Each of the
// four reads may trigger a render of its cell, so one call can render up to four cells.
cVec3 PixStorage::GetPixF(float x, float y, PixCell &Out) {
    if (UVMode) {
        const cVec2 uv = cPaintMesh_Services::SToUVWith(cVec2(x, y), SavedShiftU, SavedShiftV, SavedScaleUV);
        int RTX = 0, RTY = 0;
        cPaintMesh_Services::WorkTextureSize(RTX, RTY);
        // Subtracting the floor wraps the texture: with RTX 1024, u = 1.25 and u = -0.75 both
        // become 0.25 and give x = 256.
        x = (uv.x - std::floor(uv.x)) * float(RTX);
        y = (uv.y - std::floor(uv.y)) * float(RTY);
    } else {
        x *= PixScale;
        y *= PixScale;
    }
    // Written as a negated comparison so that NaN is caught too. Converting such a value to int
    // below would be undefined.
    if (!(std::fabs(x) < MaxCoord && std::fabs(y) < MaxCoord)) {
        Out = EmptyPix;
        return Out.Color;
    }
    const float X0 = std::floor(x), Y0 = std::floor(y);
    const float fx = x - X0, fy = y - Y0;
    const unsigned int x0 = unsigned(int(X0)), y0 = unsigned(int(Y0));
    const PixCell &p00 = *GetPix(x0, y0, true);
    const PixCell &p10 = *GetPix(x0 + 1, y0, true);
    const PixCell &p01 = *GetPix(x0, y0 + 1, true);
    const PixCell &p11 = *GetPix(x0 + 1, y0 + 1, true);
    // At fx = fy = 0.5 this is the plain mean of the four values.
    auto Bilinear = [fx, fy](float a00, float a10, float a01, float a11) {
        return a00 + (a10 - a00) * fx + (a01 - a00) * fy + (a00 + a11 - a10 - a01) * fx * fy;
    };
    Out.Opacity = Bilinear(p00.Opacity, p10.Opacity, p01.Opacity, p11.Opacity);
    Out.Depth = Bilinear(p00.Depth, p10.Depth, p01.Depth, p11.Depth);
    Out.Specular = Bilinear(p00.Specular, p10.Specular, p01.Specular, p11.Specular);
    Out.ZBuf = Bilinear(p00.ZBuf, p10.ZBuf, p01.ZBuf, p11.ZBuf);
    for (int c = 0; c < 3; c++) {
        // Weighted by opacity, so that an empty neighbour thins the colour rather than darkens it.
        float v = Bilinear(p00.Opacity * p00.Color[c], p10.Opacity * p10.Color[c], p01.Opacity * p01.Color[c],
                           p11.Opacity * p11.Color[c]);
        // Divides the weight out again: colour 200 at opacity 1 halfway to an empty pixel gives
        // 100 / 0.5 = 200. At zero opacity the division is skipped.
        if (Out.Opacity > 0.0f) {
            v /= Out.Opacity;
        }
        Out.Color[c] = std::clamp(v, 0.0f, 255.0f);
    }
    return Out.Color;
}

// ---- sorting

int PixStorage::UpdateValidation(bool All) {
    // A new matrix makes every cell's face list wrong. DropCells also sets FacesRegistered to 0,
    // so the sorting starts again from the first face.
    if (!SortedOnce || !(SortedViewProj == ViewProj)) {
        SortedViewProj = ViewProj;
        SortedOnce = true;
        DropCells();
    }
    PolyMesh &M = PMS;
    const int Remaining = std::max(0, M.Faces.Count() - FacesRegistered);
    const int Limit = All ? Remaining : std::min(500, Remaining);
    const auto Start = std::chrono::steady_clock::now();
    DynArray<unsigned int> Entries;
    int Handled = 0;
    while (Handled < Limit) {
        const int f = FacesRegistered + Handled;
        // Counted before the tests, so hidden and rejected faces are passed over for good and not
        // tried again on the next call.
        Handled++;
        const FaceInfo &F = M.Faces[f];
        if (F.Visible && FaceEntries(M, f, Entries) > 1) {
            float Lo[2] = {MaxCoord, MaxCoord}, Hi[2] = {-MaxCoord, -MaxCoord};
            bool Sorted = true;
            // The list names its first corner again at its end: the first entry is skipped.
            for (int k = 1; k < Entries.Count() && Sorted; k++) {
                cVec3 p = M.Positions[int(M.Corners[int(Entries[k])].PosIndex)].Pos * M.ModelScale;
                ToScreen(p);
                // Behind the eye, or too far out to name a cell.
                Sorted = p.z > 0.0f && std::fabs(p.x) < MaxCoord && std::fabs(p.y) < MaxCoord;
                Lo[0] = std::min(Lo[0], p.x);
                Lo[1] = std::min(Lo[1], p.y);
                Hi[0] = std::max(Hi[0], p.x);
                Hi[1] = std::max(Hi[1], p.y);
            }
            if (Sorted) {
                // With x from 40 to 100 the face goes into columns 1 to 3. The box decides, so a
                // cell may list a face that covers none of its pixels.
                const int x0 = int(Lo[0]) >> 5, y0 = int(Lo[1]) >> 5, x1 = int(Hi[0]) >> 5, y1 = int(Hi[1]) >> 5;
                // A box spanning more than 512 cells, 16384 pixels, in either direction is filed
                // in no cell.
                if (x1 - x0 <= 511 && y1 - y0 <= 511) {
                    for (int cy = std::max(0, y0); cy <= y1; cy++) {
                        for (int cx = std::max(0, x0); cx <= x1; cx++) {
                            if (CellInfo *Cell = MakeCell(cx, cy)) {
                                Cell->Faces.Add(f);
                            }
                        }
                    }
                }
            }
        }
        // The clock is read once every 16 faces, so a call can run a little past the limit.
        if (!All && Handled % 16 == 0 &&
            std::chrono::steady_clock::now() - Start > std::chrono::milliseconds(5)) {
            break;
        }
    }
    FacesRegistered += Handled;
    return Handled;
}

// ---- rendering

void PixStorage::Validate(Rct R) {
    auto CellOf = [this](float v) { return int(std::trunc(std::clamp(v * PixScale, 0.0f, MaxCoord))) >> 5; };
    const int x0 = CellOf(R.x), x1 = CellOf(R.x + R.w), y0 = CellOf(R.y), y1 = CellOf(R.y + R.h);
    for (int cy = y0; cy <= y1; cy++) {
        for (int cx = x0; cx <= x1; cx++) {
            if (FindCell(cx, cy) != nullptr) {
                tbb::spin_mutex::scoped_lock Lock(GetPixMutex1);
                bi_DWORD Key{uint32_t(cx), uint32_t(cy)};
                Validate2(Key);
            }
        }
    }
}

// The caller must hold GetPixMutex1, because the clip rectangle, the block, the vertex values and
// the texture edges are members shared by the whole render. A face is drawn in full, including the
// parts in other cells, and RenderedFaces keeps it from being drawn again when those cells get
// their turn.
void PixStorage::Validate2(bi_DWORD &Key) {
    const int cx = int(Key.V1), cy = int(Key.V2);
    CellInfo *Cell = FindCell(cx, cy);
    if (Cell == nullptr) {
        return;
    }
    PolyMesh &M = PMS;
    if (!UVMode) {
        const Rct Viewport = IRS->GetViewPort();
        ClipRect[0] = ClipRect[1] = 0;
        ClipRect[2] = int32_t(Viewport.w * PixScale);
        ClipRect[3] = int32_t(Viewport.h * PixScale);
        if (Cell->Faces.Count() > 0 && AllocatePixels(Cell)) {
            for (int i = 0; i < Cell->Faces.Count(); i++) {
                const int f = Cell->Faces[i];
                // The list dates from the sorting, so the index is checked against the current
                // face count.
                if (f >= 0 && f < M.Faces.Count()) {
                    // Faces with a texel list take their paint from the render target's store, the
                    // others from their own grid of points.
                    if (M.Faces[f].TexelList != nullptr) {
                        RenderFace2(&M, f);
                    } else {
                        RenderFace(&M, f);
                    }
                }
            }
        }
    } else {
        DynArray<int> IDs;
        ListLayers(IDs);
        // Texels are copied straight from the store, one texel to a pixel, so faces with texel
        // lists need no rasterising in UV mode.
        if (ModelPointsScope *S = GetStoreOf(&M, UVSet)) {
            for (int k = 0; k < IDs.Count(); k++) {
                const int Block = AllLayers ? k + 1 : 0;
                MapQuadRef Ref;
                Ref.LayerID = IDs[k];
                for (int r = 0; r < 32; r++) {
                    for (int c = 0; c < 32; c++) {
                        const int tx = cx * 32 + c, ty = cy * 32 + r;
                        if (!S->GetQuadRef(Ref, tx, ty, false, false, false) || Ref.LQ == nullptr) {
                            continue;
                        }
                        const OneLayerPoint2D &T = Ref.LQ->Points[Ref.Index];
                        if (PixCell *p = PixelAt(tx, ty, Block)) {
                            // The low three bytes are the colour and the top byte the opacity:
                            // 0x80FF0000 gives colour (0, 0, 255) and opacity 128 / 255, about
                            // 0.5.
                            p->Depth = T.Depth;
                            p->Color = cVec3(float(T.Color & 0xFFu), float((T.Color >> 8) & 0xFFu),
                                             float((T.Color >> 16) & 0xFFu));
                            p->Specular = float(T.Specular);
                            p->Opacity = float(T.Color >> 24) / 255.0f;
                        }
                    }
                }
            }
        }
        if (UVWidth > 0.0f && UVHeight > 0.0f) {
            // The 1/64 UV grid cells under the pixel cell, each taken modulo 64 once.
            auto Range = [](int Cell, float Side, int &First, int &Count) {
                // For a texture 1024 wide, cell 3 covers texels 96 to 127, so First = 6, Last = 7
                // and Count = 2. On a small texture the span can pass 64 grid cells, and the limit
                // stops the wrapped indices from repeating.
                First = int(std::floor(float(Cell * 32) / Side * 64.0f));
                const int Last = int(std::floor(float(Cell * 32 + 31) / Side * 64.0f));
                Count = std::min(64, Last - First + 1);
            };
            int gx0, nx, gy0, ny;
            Range(cx, UVWidth, gx0, nx);
            Range(cy, UVHeight, gy0, ny);
            for (int j = 0; j < ny; j++) {
                for (int i = 0; i < nx; i++) {
                    // The double modulo keeps negative indices in range: -3 becomes 61.
                    const bi_DWORD G{uint32_t(((gx0 + i) % 64 + 64) % 64), uint32_t(((gy0 + j) % 64 + 64) % 64)};
                    hash_context h;
                    M.UVGrid.start_scan(G, h);
                    while (const unsigned int *f = M.UVGrid.next(h)) {
                        const int Face = int(*f);
                        // Faces with a texel list were covered by the copy above. A face listed in
                        // several grid cells is still drawn once, because RenderFace checks
                        // RenderedFaces.
                        if (Face < M.Faces.Count() && M.Faces[Face].TexelList == nullptr &&
                            M.Faces[Face].RTIndex == UVSet) {
                            RenderFace(&M, Face);
                        }
                    }
                }
            }
        }
    }
    // Merging must wait until every face has been drawn, because it reads the finished layer
    // blocks.
    if (AllLayers) {
        Composite(Cell);
    }
    // Published last: a reader that sees the cell rendered sees all of its pixels.
    Cell->Valid.store(true, std::memory_order_release);
}

// Merges the layer blocks of a cell into block 0, pixel by pixel, with the same PointMerger steps
// for each layer in LayerIDs order. A cell without pixels is left alone.
void PixStorage::Composite(CellInfo *Cell) {
    PixCell *P = Cell->Pixels.load(std::memory_order_acquire);
    PolyMesh &M = PMS;
    if (P == nullptr || M.LayerList.Count() == 0) {
        return;
    }
    OneLayerInfo *Bottom = M.LayerList[0];
    DynArray<OneLayerInfo *> Layers;
    for (int k = 0; k < Cell->LayerIDs.Count(); k++) {
        // Looked up once per cell, not per pixel, since LayerOfID is a linear search.
        Layers.Add(LayerOfID(M, Cell->LayerIDs[k]));
    }
    PointMerger Merger;
    const int Face = UVMode || Cell->Faces.Count() == 0 ? 0 : Cell->Faces[Cell->Faces.Count() - 1];
    Merger.PrepareForFace(Face);
    // A reference point of its own along x and no masks: every layer merges with mask factor
    // 1, and emboss and the depth operations 3 and 4 act on the x component.
    SurfPoint3D Reference{};
    Reference.N0 = cVec3::AxisX;
    Merger.Points = &Reference;
    Merger.LinkedPoints.Clear();
    for (int i = 0; i < CellPixels; i++) {
        Merger.PrepareForPoint(0);
        // Every pixel starts from a neutral point merged through the first list entry, so nothing
        // carries over from the pixel before.
        OneLayerPoint Q = NeutralPoint;
        Merger.ApplyLayerPoint(&Q, Bottom, 0, true);
        for (int k = 0; k < Layers.Count(); k++) {
            const PixCell &S = P[(k + 1) * CellPixels + i];
            cVec4 c(S.Color.x, S.Color.y, S.Color.z, S.Specular);
            // The scalar depth travels as an offset along x, the normal of the reference point,
            // and is read back from Depth.x after the merge.
            Q.Offset = cVec3(S.Depth, 0.0f, 0.0f);
            Q.Color = V4D2DW(c);
            Q.Opacity = S.Opacity;
            Q.Emboss = 0.0f;
            Merger.ApplyLayerPoint(&Q, Layers[k], 0, true);
        }
        PixCell &D = P[i];
        D.Color = cVec3(Merger.Color.x, Merger.Color.y, Merger.Color.z);
        D.Specular = Merger.Color.w;
        D.Depth = Merger.Depth.x;
        D.Opacity = Merger.Coverage;
        D.ZBuf = 0.0f;
    }
}

void PixStorage::RenderFace(PolyMesh *Mesh, int Face) {
    if (Mesh == nullptr || Face < 0 || Face >= Mesh->Faces.Count() || RenderedFaces.get(unsigned(Face)) != nullptr) {
        return;
    }
    // Marked before the points are looked at, so a face without any is not tried again. The set
    // must be emptied whenever pixels are freed, as DropCells and PartialClear do, or the face
    // would stay missing.
    RenderedFaces.add(unsigned(Face), unsigned(Face));
    // A null TexStore makes OnPoint interpolate the vertex values that RasterFaceQuads sets.
    TexStore = nullptr;
    if (Mesh->Faces[Face].Points == nullptr) {
        return;
    }
    DynArray<int> IDs;
    ListLayers(IDs);
    for (int k = 0; k < IDs.Count(); k++) {
        RenderBlock = AllLayers ? k + 1 : 0;
        RenderLayerID = IDs[k];
        RasterFaceQuads(Mesh, Face, IDs[k]);
    }
}

// Draws one layer of a face as quads between neighbouring grid points, two triangles each. The
// loops start at -1 and end at the last column and row, so for W = 4 the columns -1 to 4 are asked
// for and the surface reaches past the outermost points. A quad for which GetPoint lacks one of
// the points is left out.
void PixStorage::RasterFaceQuads(PolyMesh *Mesh, int Face, int LayerID) {
    PolyMesh &M = *Mesh;
    const FaceInfo &F = M.Faces[Face];
    const int W = F.GridW, H = F.GridH;
    cVec2 uv[4];
    int RTX = 0, RTY = 0;
    if (UVMode) {
        DynArray<unsigned int> Entries;
        const int n = FaceEntries(M, Face, Entries);
        for (int i = 0; i < 4; i++) {
            // Entries are taken in order around the face, so a triangle's closing repeat makes
            // uv[3] equal uv[0]. A shorter list repeats its last entry.
            uv[i] = n > 0 ? M.Corners[int(Entries[std::min(i, n - 1)])].UV : cVec2(0.0f, 0.0f);
        }
        cPaintMesh_Services::WorkTextureSize(RTX, RTY);
    }
    // Corner (c + dx, r + dy) of quad (c, r), for dx, dy in 0..1: 0 (c, r), 1 (c + 1, r),
    // 2 (c, r + 1), 3 (c + 1, r + 1).
    cVec3 Pos[4];
    cVec4 Col[4];
    float Opa[4], Dep[4];
    for (int r = -1; r < H; r++) {
        for (int c = -1; c < W; c++) {
            PointInfo P[4];
            bool Complete = true;
            for (int i = 0; i < 4 && Complete; i++) {
                P[i] = M.GetPoint(unsigned(Face), c + (i & 1), r + (i >> 1), nullptr, true);
                Complete = P[i].Point != nullptr;
            }
            if (!Complete) {
                continue;
            }
            for (int i = 0; i < 4; i++) {
                if (UVMode) {
                    // Points sit at the middle of their grid squares: with W = 8, column 0 is at s
                    // = 0.0625 and column -1 at -0.0625. The blend below reaches uv[2] at s = t =
                    // 1.
                    const float s = (float(c + (i & 1)) + 0.5f) / float(W), t = (float(r + (i >> 1)) + 0.5f) / float(H);
                    const cVec2 q = uv[0] + (uv[1] - uv[0]) * s + (uv[3] - uv[0]) * t + (uv[2] - uv[1] - uv[3] + uv[0]) * (s * t);
                    // All UV points share depth 0, so where faces overlap in the texture the one
                    // drawn later wins.
                    Pos[i] = cVec3(q.x * float(RTX), q.y * float(RTY), 0.0f);
                } else {
                    Pos[i] = P[i].Point->Pos * M.ModelScale;
                    ToScreen(Pos[i]);
                }
                const OneLayerPoint Q = LayerPointAt(M, P[i], LayerID);
                Col[i] = DW2V4D(Q.Color);
                Opa[i] = Q.Opacity;
                // The depth is the signed height of the layer's offset along the point's normal;
                // sideways movement is dropped.
                Dep[i] = cVec3::Dot(P[i].Point->N0, Q.Offset);
            }
            // The triangles share the diagonal 1-2 and wind in opposite directions, so culling by
            // winding in Rasterize would lose half of each quad.
            const int Tri[2][3] = {{0, 1, 2}, {3, 1, 2}};
            for (const auto &t : Tri) {
                for (int j = 0; j < 3; j++) {
                    // Set before each Rasterize call, because OnPoint reads these members for
                    // every pixel.
                    VertColor[j] = Col[t[j]];
                    VertOpacity[j] = Opa[t[j]];
                    VertDepth[j] = Dep[t[j]];
                }
                Rasterize(Pos[t[0]], Pos[t[1]], Pos[t[2]]);
            }
        }
    }
}

// Draws a face as a fan around its first corner and reads the paint per pixel from the render
// target's store. A quad listed as a, b, c, d, a is cut to four corners and gives the triangles a,
// b, c and a, c, d. Without a store or with fewer than three entries nothing is drawn, though the
// face stays marked as rendered.
void PixStorage::RenderFace2(PolyMesh *Mesh, int Face) {
    if (Mesh == nullptr || Face < 0 || Face >= Mesh->Faces.Count() || RenderedFaces.get(unsigned(Face)) != nullptr) {
        return;
    }
    RenderedFaces.add(unsigned(Face), unsigned(Face));
    PolyMesh &M = *Mesh;
    ModelPointsScope *S = GetStoreOf(&M, M.Faces[Face].RTIndex);
    DynArray<unsigned int> Entries;
    int n = FaceEntries(M, Face, Entries);
    if (S == nullptr || n < 3) {
        return;
    }
    // The closing repeat of the anchor would only add an empty triangle.
    if (Entries[n - 1] == Entries[0]) {
        n--;
    }
    int RTX = 0, RTY = 0;
    if (UVMode) {
        cPaintMesh_Services::WorkTextureSize(RTX, RTY);
    }
    auto Place = [&](unsigned int Corner) {
        const VertexUV &C = M.Corners[int(Corner)];
        if (UVMode) {
            return cVec3(C.UV.x * float(RTX), C.UV.y * float(RTY), 0.0f);
        }
        cVec3 p = M.Positions[int(C.PosIndex)].Pos * M.ModelScale;
        ToScreen(p);
        return p;
    };
    DynArray<int> IDs;
    ListLayers(IDs);
    const cVec2 uv0 = M.Corners[int(Entries[0])].UV;
    // Origin and edges describe the triangle in texture space. OnPoint adds b times the first edge
    // and c times the second, so the edges must follow the vertex order given to Rasterize.
    TexOrigin = cVec3(uv0.x, uv0.y, 0.0f);
    for (int k = 0; k < IDs.Count(); k++) {
        RenderBlock = AllLayers ? k + 1 : 0;
        RenderLayerID = IDs[k];
        TexStore = S;
        for (int e = 2; e < n; e++) {
            const cVec2 a = M.Corners[int(Entries[e - 1])].UV - uv0, b = M.Corners[int(Entries[e])].UV - uv0;
            TexEdge1 = cVec3(a.x, a.y, 0.0f);
            TexEdge2 = cVec3(b.x, b.y, 0.0f);
            Rasterize(Place(Entries[0]), Place(Entries[e - 1]), Place(Entries[e]));
        }
    }
    // Put back to null so that the next face does not read paint from this store.
    TexStore = nullptr;
}

// Writes one pixel of the current triangle into the current layer's block; b and c weigh the
// second and third vertex. The clip rectangle applies to the screen view alone.
void PixStorage::OnPoint(int x, int y, float z, float b, float c) {
    if (!UVMode && (x < ClipRect[0] || y < ClipRect[1] || x >= ClipRect[2] || y >= ClipRect[3])) {
        return;
    }
    // PixelAt, not GetPix, because the render lock is already held. The negated depth test below
    // also turns away a NaN depth.
    PixCell *p = PixelAt(x, y, RenderBlock);
    // The later face wins a tie.
    if (p == nullptr || !(z <= p->ZBuf)) {
        return;
    }
    p->ZBuf = z;
    if (TexStore != nullptr) {
        // Starts zeroed, so where the store supplies no value the pixel comes out with zero
        // opacity.
        OneLayerPoint2D T{};
        TexStore->GetInterpLayer(TexOrigin.x + b * TexEdge1.x + c * TexEdge2.x,
                                 TexOrigin.y + b * TexEdge1.y + c * TexEdge2.y, RenderLayerID, &T, false);
        p->Depth = T.Depth;
        p->Color = cVec3(float(T.Color & 0xFFu), float((T.Color >> 8) & 0xFFu), float((T.Color >> 16) & 0xFFu));
        p->Specular = float(T.Specular);
        p->Opacity = float(T.Color >> 24) / 255.0f;
        return;
    }
    // Values 0, 10 and 20 with b = 0.25 and c = 0.5 give 2.5 + 10 = 12.5.
    auto Lerp = [b, c](float v0, float v1, float v2) { return v0 + (v1 - v0) * b + (v2 - v0) * c; };
    p->Depth = Lerp(VertDepth[0], VertDepth[1], VertDepth[2]);
    p->Opacity = Lerp(VertOpacity[0], VertOpacity[1], VertOpacity[2]);
    p->Color = cVec3(Lerp(VertColor[0].x, VertColor[1].x, VertColor[2].x), Lerp(VertColor[0].y, VertColor[1].y, VertColor[2].y),
                     Lerp(VertColor[0].z, VertColor[1].z, VertColor[2].z));
    p->Specular = Lerp(VertColor[0].w, VertColor[1].w, VertColor[2].w);
}

// ---- clearing

void PixStorage::DropCells() {
    CellInfo **Index = DirectIndex.load(std::memory_order_relaxed);
    hash_context c;
    while (const auto *r = Cells.next_key(c)) {
        const int cx = int(r->key.V1), cy = int(r->key.V2);
        if (Index != nullptr && cx >= 0 && cy >= 0 && cx < DirectSide && cy < DirectSide) {
            std::atomic_ref(Index[cy * DirectSide + cx]).store(nullptr, std::memory_order_relaxed);
        }
        delete[] r->value->Pixels.load(std::memory_order_relaxed);
        delete r->value;
    }
    Cells.reset();
    RenderedFaces.reset();
    FacesRegistered = 0;
}

void PixStorage::Clear() {
    DropCells();
    AllLayers = false;
}

// Frees the pixels but keeps the cells and their face lists, so the next read renders again
// without new sorting. Clearing LayerIDs lets AllocatePixels pick up the layers visible by then,
// which may be a different number of blocks.
void PixStorage::PartialClear() {
    hash_context c;
    while (CellInfo **Cell = Cells.next(c)) {
        delete[] (*Cell)->Pixels.exchange(nullptr, std::memory_order_relaxed);
        (*Cell)->LayerIDs.Clear();
        (*Cell)->Valid.store(false, std::memory_order_relaxed);
    }
    RenderedFaces.reset();
}

// ---- the store record

int PixStorage::Store(BinStream *Out) {
    uint32_t N = 0;
    hash_context c;
    while (CellInfo **Cell = Cells.next(c)) {
        N += (*Cell)->Pixels.load(std::memory_order_relaxed) != nullptr;
    }
    // The count shares its word with the version: 5 cells give 0x01000005, so it has to stay below
    // 2 to the 24th.
    Out->WriteDWORD(N + 0x01000000u);
    const float Scale = PMS.ModelScale;
    Out->Write(&Scale, 4);
    // A fresh context starts the second walk from the beginning.
    c = hash_context();
    while (const auto *r = Cells.next_key(c)) {
        const CellInfo &Cell = *r->value;
        const PixCell *P = Cell.Pixels.load(std::memory_order_relaxed);
        if (P == nullptr) {
            continue;
        }
        Out->WriteDWORD(r->key.V1);
        Out->WriteDWORD(r->key.V2);
        Out->WriteDWORD(uint32_t(Cell.LayerIDs.Count()));
        for (int k = 0; k < Cell.LayerIDs.Count(); k++) {
            Out->WriteDWORD(uint32_t(Cell.LayerIDs[k]));
        }
        // The blocks go out as raw memory in one piece, so a change to PixCell's layout changes
        // the record format.
        Out->Write(P, BlockBytes * unsigned(1 + Cell.LayerIDs.Count()));
    }
    return -1;
}

// Reads the whole record into staged cells before touching the buffer, so a refused record leaves
// the old cells in place. The stream is not rewound on failure.
bool PixStorage::Restore(BinStream *In) {
    if (In == nullptr) {
        return false;
    }
    // The cells read so far, filed only once the whole record proved good.
    struct Read {
        bi_DWORD Key;
        CellInfo *Cell;
    };
    DynArray<Read> Staged;
    uni_hash<int, bi_DWORD, 4099, 256> Seen;
    // Frees whatever the staged cells still own. After a successful restore their pixel pointers
    // are null, which delete[] ignores.
    auto Drop = [&Staged] {
        for (int i = 0; i < Staged.Count(); i++) {
            delete[] Staged[i].Cell->Pixels.load(std::memory_order_relaxed);
            delete Staged[i].Cell;
        }
        Staged.Free();
    };
    auto RefuseRecord = [&Drop](const char *Why) {
        comms::CoreError("Pixel buffer record refused: %s; the buffer is kept", Why);
        Drop();
        return false;
    };
    try {
        uint32_t Head = 0;
        float Scale = 0.0f;
        if (!ReadExact(In, &Head, 4) || !ReadExact(In, &Scale, 4)) {
            return RefuseRecord("it is shorter than its header");
        }
        const uint32_t Version = Head >> 24, N = Head & 0xFFFFFFu;
        if (Version > 1) {
            return RefuseRecord("unknown version");
        }
        // Depths follow the model scale: stored at scale 2 and read at scale 4, the ratio is 0.5
        // and a depth of 3 becomes 1.5. The test below refuses a zero, negative or NaN scale, and
        // a ratio that is not finite.
        const float Ratio = Scale / PMS.ModelScale;
        if (!(Scale > 0.0f) || !std::isfinite(Ratio)) {
            return RefuseRecord("bad model scale");
        }
        const int64_t CellMin = 8 + (Version > 0 ? 4 : 0) + int64_t(BlockBytes);
        // Checks the count before anything is allocated: a version 1 cell takes at least 8 + 4 +
        // 28672 bytes. The product needs 64 bits. A negative BytesLeft skips the test, and the
        // reads then find the end themselves.
        if (const int64_t Left = In->BytesLeft(); Left >= 0 && int64_t(N) * CellMin > Left) {
            return RefuseRecord("more cells than bytes");
        }
        const int MaxLayers = PMS.LayerList.Count();
        bool AnyID = false;
        for (uint32_t i = 0; i < N; i++) {
            uint32_t Key[2];
            int32_t L = 0;
            if (!ReadExact(In, Key, 8) || (Version > 0 && !ReadExact(In, &L, 4))) {
                return RefuseRecord("a cell is cut short");
            }
            const bi_DWORD K{Key[0], Key[1]};
            // Bounded before the allocation below, whose size depends on L. In version 0 L is not
            // read and stays 0, which means one block.
            if (L < 0 || L > MaxLayers) {
                return RefuseRecord("a cell has more layers than the layer list");
            }
            if (Seen.get(K) != nullptr || Seen.add(K, 0) == nullptr) {
                return RefuseRecord("a cell is stored twice");
            }
            const unsigned int Bytes = BlockBytes * unsigned(L + 1);
            if (const int64_t Left = In->BytesLeft(); Left >= 0 && int64_t(4) * L + Bytes > Left) {
                return RefuseRecord("a cell's pixels are cut short");
            }
            CellInfo *Cell = new (std::nothrow) CellInfo;
            PixCell *P = new (std::nothrow) PixCell[size_t(L + 1) * CellPixels];
            // Until the cell is staged it belongs to this loop and is deleted here; after that
            // Drop takes care of it.
            if (Cell == nullptr || P == nullptr || Staged.Add(Read{K, Cell}) < 0) {
                delete Cell;
                delete[] P;
                return RefuseRecord("out of memory");
            }
            // Attached before the IDs and pixels are read, so that a refusal further down frees
            // the block through Drop.
            Cell->Pixels.store(P, std::memory_order_relaxed);
            for (int k = 0; k < L; k++) {
                int32_t ID = -1;
                if (!ReadExact(In, &ID, 4) || ID < 0 || ID > MaxLayerID || Cell->LayerIDs.Add(ID) < 0) {
                    return RefuseRecord("a bad layer ID");
                }
                AnyID = true;
            }
            if (!ReadExact(In, P, Bytes)) {
                return RefuseRecord("a cell's pixels are cut short");
            }
        }
        // From here on the old contents are gone, so this comes after the last read.
        DropCells();
        AllLayers = AnyID;
        // The restored cells may have fewer layer blocks than before, while block 0 exists in each
        // of them.
        CurBlock = 0;
        for (int i = 0; i < Staged.Count(); i++) {
            CellInfo *Cell = Staged[i].Cell;
            PixCell *P = Cell->Pixels.load(std::memory_order_relaxed);
            const int n = (1 + Cell->LayerIDs.Count()) * CellPixels;
            for (int k = 0; k < n; k++) {
                P[k].Depth *= Ratio;
            }
            Cell->Valid.store(true, std::memory_order_relaxed);
            CellInfo *Filed = MakeCell(int(Staged[i].Key.V1), int(Staged[i].Key.V2));
            if (Filed == nullptr) {
                continue;
            }
            Cell->LayerIDs.CopyArrayTo(Filed->LayerIDs);
            // The exchange moves the pixels to the filed cell and leaves null behind, so Drop does
            // not free them.
            Filed->Pixels.store(Cell->Pixels.exchange(nullptr), std::memory_order_release);
            // Marked as rendered, or the first GetPix would draw over the restored pixels.
            Filed->Valid.store(true, std::memory_order_release);
        }
        Drop();
        return true;
    } catch (const std::bad_alloc &) {
        return RefuseRecord("out of memory");
    }
}
