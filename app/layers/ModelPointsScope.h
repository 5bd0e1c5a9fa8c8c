// ModelPointsScope: the per-texel paint store of one render target. A sparse grid of 16 x 16
// texel tiles (MapQuad) over a SizeX x SizeY texture; a tile exists only where faces of the
// target or padding reach. Each tile keeps the composited state of every texel (LayersSumm) and
// one block (LayerQuad) per paint layer that has data there, in layer-list order.
//
// - Texel (x, y) has its centre at u = (x + 0.5) / SizeX, v = (y + 0.5) / SizeY; every entry
//   point wraps x and y into the texture. Inside a tile, texel index = 16 * (y mod 16) + x mod 16.
// - Colour words are 0xAARRGGBB; alpha is colour coverage.
// - Tiles and blocks come from two process-wide pools. Tile and block pointers stay valid until
//   the block is freed; a tile's Layers array moves when it grows.
// - Threads: the main thread uses the plain operations. Worker threads (building, fills,
//   refresh) use GetQuadRefMT and AddLayerRefMT/GetLayerRefMT, which serialise the shared
//   tables with byte spin locks; the pools are always locked.
#pragma once

#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"
#include "app/reflection/TotalPool.h"
#include "comms/core/cList.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class OneLayerInfo;
class PolyMesh;
class TexturePattern;
class tiff_io;
struct StoreBuildScratch;
struct StoreTileDirectory;

// Texel kinds in the top four bits of LayersSumm::Code.
constexpr uint32_t TexelKindShift = 28;
constexpr uint32_t TexelLowMask = 0x0FFFFFFFu;
inline uint32_t TexelKind(uint32_t Code) { return Code >> TexelKindShift; }
inline uint32_t WithTexelKind(uint32_t Code, uint32_t Kind) { return (Code & TexelLowMask) | (Kind << TexelKindShift); }

// Largest texture side a store accepts: seam codes keep 14-bit texel coordinates.
constexpr int MaxStoreSide = 16384;

struct OneLayerPoint2D {
    float Depth;    // 0 = none
    uint32_t Color; // alpha = the layer's colour coverage
    uint8_t Spare;  // not stored with the scene
    uint8_t Specular;
    // Empty: no depth (a NaN is not empty), no specular, no coverage; RGB of an uncovered
    // colour does not count.
    bool IsEmpty() const { return Depth == 0.0f && Specular == 0 && (Color >> 24) == 0; }
};

struct LayersSumm {
    float DuLen, DvLen; // 4 |grad u|, 4 |grad v| in UV units per world unit
    float Depth;
    uint32_t Color;
    uint8_t Specular;
    uint16_t Freeze; // 65535 = fully frozen
    uint8_t NrmX, NrmY;
    uint8_t LNrmX, LNrmY;
    uint8_t ObjIndex, MtlIndex;
    uint32_t Code; // kind in bits 28-31; seam padding: source x in bits 0-13, y in 14-27
};

struct LayerQuad {
    int32_t LayerID;
    OneLayerInfo *Layer;
    OneLayerPoint2D Points[256];
};

// A padding link: the texel Dst takes its state from Src (absolute texel coordinates).
struct EdgePointInfo {
    int16_t DstX, DstY, SrcX, SrcY;
};

// A texel's tangent frame and world normal, made on demand for brushes.
struct WorldNormalsInQuad {
    comms::cVec3 T, B, N;
    comms::cVec3 WorldN;
    int32_t FaceStamp;
    int32_t Stamp; // bits 0-30 a layer ID or SessionID; bit 31 set by the smoothing modifier

    // World vector -> colour word in this frame (alpha 255).
    uint32_t V32DW(comms::cVec3 w) const;
    // Colour word in this frame -> unit world vector.
    comms::cVec3 DW2V3(uint32_t Color) const;
    // Tangent-space (a, b, c) -> unit world vector, components ordered like a colour's B, G, R.
    comms::cVec3 T2W(comms::cVec3 t) const;

    static int32_t SessionID;
};

struct MapQuad {
    LayersSumm Summ[256];
    void *StrokeBuf; // the stroke engine's, freed by its owner
    DynArray<LayerQuad *> Layers; // ascending layer position
    DynArray<EdgePointInfo> OutLinks, InLinks;
    LayerQuad *ActiveLQ;
    LayerQuad *EditBackup;   // owned by the texel stroke undo
    LayerQuad *SmoothBackup; // owned by the smoothing modifier
    WorldNormalsInQuad *LayerNrm, *SumNrm; // 256 each or null
    DynArray<LayerQuad *> LBackups;        // at most one per layer ID
    uint16_t *FreezeBackup;                // 256 or null
    uint8_t Dirty; // 0 clean, 1 layer data changed, 2 only freeze changed
    bool Changed;

    // Frees the blocks of Layers, FreezeBackup, EditBackup, both frame arrays and the storage of
    // the four arrays (not the blocks LBackups points to, SmoothBackup or StrokeBuf).
    void Release();
    // The block of the layer, found by record identity or made (cleared) and filed by layer
    // position after blocks of an equal position. Null when memory ran out.
    LayerQuad *AddLayerRef(PolyMesh *Mesh, OneLayerInfo *Layer);
    LayerQuad *GetLayerRef(PolyMesh *Mesh, OneLayerInfo *Layer, bool Create);
    LayerQuad *AddLayerRefMT(PolyMesh *Mesh, OneLayerInfo *Layer);
    LayerQuad *GetLayerRefMT(PolyMesh *Mesh, OneLayerInfo *Layer, bool Create);
    // Drops every block whose 256 points are empty.
    void Compact();
    // Drops the first block of that layer when it is empty.
    void TryToDeleteLayer(int LayerID);
    // Keeps one copy of the layer's block in LBackups; false when the tile has no such block.
    bool DropLayerToLBackup(int LayerID);
    // SmoothBackup, made from ActiveLQ (zeroed without one) when absent. Null when memory ran out.
    LayerQuad *GetTempBackup();

    LayerQuad *FindLayer(int LayerID);
    // The block of that layer record (compared by identity), or null.
    LayerQuad *FindLayerRecord(const OneLayerInfo *Layer);
    // Files Fresh (a cleared block of its layer, from NewLayerBlock) by layer position, unless
    // the tile holds a block of that record already. Answers the layer's block, or null when
    // Fresh is null or memory ran out; the caller frees Fresh when it is not the answer.
    LayerQuad *FileLayerBlock(PolyMesh *Mesh, LayerQuad *Fresh);
    // Composites the 256 texels of the tile from its blocks into Summ (depth, colour, coverage,
    // specular).
    void UpdateLayersSumm(PolyMesh *Mesh);
};

// The cursor of GetQuadRef. Start with Tile and LQ null, TileX and TileY -1 and LayerID the
// wanted layer (or -1); reset TileX to -1 whenever LayerID changes, since LQ is looked up only
// when the cursor moves to another tile.
struct MapQuadRef {
    MapQuad *Tile = nullptr;
    LayerQuad *LQ = nullptr;
    int TileX = -1, TileY = -1;
    int X = 0, Y = 0;
    int Index = 0;
    int LayerID = -1;
};

struct ReUVHashElem {
    float U0, V0, U1, V1, U2, V2;
    class ModelPointsScope *Store;
    bool operator==(const ReUVHashElem &o) const {
        return U0 == o.U0 && V0 == o.V0 && U1 == o.U1 && V1 == o.V1 && U2 == o.U2 && V2 == o.V2 && Store == o.Store;
    }
};

class ModelPointsScope {
public:
    ModelPointsScope();
    // Deletes both render targets and returns every tile to the pool. The pools keep the
    // memory for the next build (a scene load replaces its stores this way), which gives back
    // what it does not reuse; so does the build's face image and edge arrays.
    ~ModelPointsScope();
    ModelPointsScope(const ModelPointsScope &) = delete;
    ModelPointsScope &operator=(const ModelPointsScope &) = delete;

    // ---- pools (always locked)
    static MapQuad *AllocMQ();
    static void FreeMQ(MapQuad *Tile);
    // Not cleared.
    static LayerQuad *AllocLQ();
    static void FreeLQ(LayerQuad *Block);
    // A pool copy of the whole block; null when memory ran out.
    static LayerQuad *CopyLQ(const LayerQuad *Src);
    // A block of the layer (non-null) with its points cleared, not filed; null when memory ran out.
    static LayerQuad *NewLayerBlock(OneLayerInfo *Layer);
    // The same made of Item, a block the pool handed out unmarked (AllocateMany); null for null.
    static LayerQuad *NewLayerBlock(LayerQuad *Item, OneLayerInfo *Layer);

    // Calls f(MapQuad *) for every tile, in table order.
    template <class Fn> void ForEachTile(Fn f) {
        hash_context c;
        for (int i = Tiles.next_i(c); i != -1; i = Tiles.next_i(c)) {
            f(*Tiles.elem(i));
        }
    }

    // Points Ref at the tile of texel (x, y) (wrapped). Create makes a missing tile (zeroed),
    // MarkDirty files it in DirtyTiles, Edit prepares the tile for a stroke (active block when
    // Create is also set, EditBackup, FreezeBackup). The fourth flag is ignored. True when a
    // tile holds the texel.
    bool GetQuadRef(MapQuadRef &Ref, int x, int y, bool Create, bool MarkDirty, bool Edit, bool = false);
    // The same for worker threads: each backup is taken once per tile, under the lookup lock.
    bool GetQuadRefMT(MapQuadRef &Ref, int x, int y, bool Create, bool MarkDirty, bool Edit, bool = false);

    // The texel's record (wrapped; never creates); null without a tile.
    LayersSumm *GetAbsoluteLS(int x, int y);
    float GetAbsoluteDV(int x, int y);

    void SetCurrentLayer(int LayerID);
    static void GlobalSetCurrentLayer(int LayerID);
    void SetCurrentLayerToDirtyFaces(int LayerID, bool Backup);

    void MarkDirtyFace(int Face);
    void MarkDirtyLayer(int LayerID);
    void RefreshAll();
    void InitFace(int Face, bool PaintGrey);
    // InitFace of every listed face, on worker threads; the texels each get the same state as
    // from InitFace face by face.
    void InitFaces(const DynArray<int> &Faces, bool PaintGrey);

    static void CompactAll();
    void CompactDirtyFaces(int LayerID);
    static void CompactFaces(int LayerID);
    // Drops blocks of layers no longer in the list, re-sorts and re-points the rest.
    void RefineLayersOrder();
    static void UpdateLayersValidation();
    // Bakes the layer's blending into its blocks on every tile; every tile becomes dirty.
    void ConvertLayerToSimpleBlending(int LayerID);

    // ---- building from the mesh (SizeX, SizeY set before)

    // Builds the tiles of render target RT's faces, their texel lists and the padding. False
    // (logged, nothing built) for a size outside 1..MaxStoreSide or when memory ran out.
    // Afterwards the pools give back to the system the tiles and blocks they hold unused.
    bool CreateFromMesh(PolyMesh *pm, int RT, bool PaintGrey);
    // Builds one face's texel list and marks its texels; FaceImage (SizeX * SizeY, or null)
    // receives the face index at each texel. Safe on worker threads, one face per call.
    void CreateForFace(PolyMesh *pm, int Face, int *FaceImage);
    // Sets the size and makes both render targets. False (logged) for a size outside
    // 1..MaxStoreSide.
    bool CreateTextures(int Width, int Height);
    static void CreateRUvHash(PolyMesh *pm);
    // The tangent frames of the face's texels: mode 0 into LayerNrm, 1 into SumNrm.
    void AddFaceToWorldNrm(int Face, int Mode);

    // ---- interpolated reads at (u, v): the four texels around the position, bilinearly.
    // Each keeps its cursor on the caller's stack. Without FromBackup (and in the reads
    // without that flag) nothing is created or changed and nothing is allocated, so several
    // threads may read one store while none writes it. With FromBackup the first read of a
    // tile takes its edit backups (main thread only). Texels of absent tiles count as zero.

    // One layer's point, its colour weighted by coverage. FromBackup reads the tiles'
    // EditBackup instead of the layer's block. Out null only prepares the backups.
    void GetInterpLayer(float u, float v, int LayerID, OneLayerPoint2D *Out, bool FromBackup);
    // One layer's point from covered texels with the layer's block only; missing corners take
    // a neighbouring corner's point, so island borders do not fade.
    void GetInterpLayerEx(float u, float v, int LayerID, OneLayerPoint2D *Out);
    // The composited Color, Depth and Specular (only those fields of Out are written); the Ex
    // form reads covered texels only and fills holes as GetInterpLayerEx.
    void GetInterpLayersSumm(float u, float v, LayersSumm *Out);
    void GetInterpLayersSummEx(float u, float v, LayersSumm *Out);
    float GetInterpDv(float u, float v);
    uint16_t GetInterpFreeze(float u, float v);
    // The depth normal's (x, y) in -1..1, normal-map layers left out; (0, 0) on absent tiles.
    void GetInterpNXNY(float u, float v, float &x, float &y);
    // Whether one of the four texels' tiles holds a block of the layer (with FromBackup: an
    // EditBackup). Per tile, not per texel.
    bool CheckLayerPresence(float u, float v, int LayerID, bool FromBackup);

    // The tangent frame of the face at (u, v) from the mesh's corner normals and tangents.
    // 0 on success. A face with no corners, more than 249 or no triangle of non-zero UV area
    // answers non-zero with T, B and N zero; a TBN option other than 0 and 1 sets only N.
    int GetTBN(int Face, float u, float v, comms::cVec3 &T, comms::cVec3 &B, comms::cVec3 &N);
    // The tangent-space normal-map colour (0xAARRGGBB) of the world normal n at (u, v).
    uint32_t GetLocalNColor(int Face, float u, float v, comms::cVec3 n);
    // The cavity around texel (x, y) from the summed-normal frames; 0 on flat ground or when no
    // texel nearby has frames.
    float GetCavity(int x, int y);

    // ---- the texel halves of the layer-rewriting commands (app/paintmesh/LayerMergeTexels.cpp),
    // called by PolyMesh's commands of the same names. Main thread. Changed tiles are marked
    // dirty; a block is copied into LBackups (EditStarted set) before a command changes it.

    void SetZeroSpecular(int ID);
    void SetZeroColor(int ID);
    void SetZeroHeight(int ID);
    void InvertSpecular(int ID);
    void InvertColor(int ID);
    void CopyColorToSpecular(int ID);
    // Texels with Freeze 65535 keep their values; tiles whose texels are all frozen past 65500
    // are skipped.
    void FillByColor(int ID, bool KeepTransparency);
    // Scales coverage, specular and depth by the mask block's coverage; a tile without a mask
    // block is zeroed (kept with InverseLinkage). Does not unlink; no mask: nothing.
    void ApplyLayerMask(int ID);
    // Merges the blocks into the nearest visible layer below; its ID, or ID when the layer is
    // 0, hidden, missing or has no visible layer below (nothing changed). The layer's blocks
    // stay for the mesh to delete.
    int MergeDown(int ID);
    // The first visible layer above the base takes every tile's composite (depth and specular
    // less the base's); its ID, or -1 when there is none.
    int MergeVisible();
    // Scales the enabled channels of the layer by each texel's Freeze / 65535 (0 clears them).
    void DeleteUnfrozen(int ID, bool Depth, bool Colour, bool Specular);
    // Freeze = Amount of the mean of the four neighbours plus (1 - Amount) of its own; texels
    // missing a neighbour (negative coordinate, no tile) stay.
    void SmoothFreeze(float Amount);
    // Copies every tile's block of Src into Dst's block (made when missing) in each store of
    // the mesh; Clear leaves Dst's blocks empty. Nothing when either ID is -1 or Dst is missing.
    static void CopyLayer(PolyMesh *Mesh, int Src, int Dst, bool Clear);

    // ---- texture refresh

    // Recomposites the dirty tiles, derives their normals, refreshes the padding and copies
    // the tiles into ColorRT and NormalRT. Main thread, with the render context current.
    void UpdateDirtyQuads();
    // The normal pass of one tile: NrmX/NrmY from the depth gradient, LNrmX/LNrmY from the
    // normal-map layers. Reads the neighbouring tiles' sums.
    void UpdateTileNormals(int TileX, int TileY);

    // ---- image exchange and resampling (app/paintmesh/ModelPointsScopeExchange.cpp). Main thread.
    // Colour, specular and normal images hold SizeX * SizeY words (0xAARRGGBB), top row first:
    // texel (x, y) is element x + (SizeY - 1 - y) * SizeX. Float depth arrays are not flipped:
    // element x + y * SizeX. Exports write only the elements of the texels they select (the
    // normal exports first fill the whole image with the byte 23); the caller owns the buffer.
    // Imports walk the existing tiles and make a tile's block of the layer only when the tile
    // receives something non-empty; every tile holding the block afterwards becomes dirty. A
    // null image or a store without size is refused: false and a log line, nothing changed.

    // Texels of kind 1 and 2 (every texel with AllTexels) take their pixel as the layer colour.
    bool ImportLayerColor(const uint32_t *Image, int LayerID, bool AllTexels);
    // Texels of kind 1 take green * alpha / 255 as the layer specular.
    bool ImportLayerSpecular(const uint32_t *Image, int LayerID);
    // Texels of kind 1 take sample * Scale + Offset as the layer depth. The float array (W x H,
    // row-major, sample i of a row at u = i / W) is read at (x / SizeX, y / SizeY); the pattern
    // (its second component) and the image (channel 0) at the texel centre, v flipped.
    bool ImportLayerDisplacement(const float *Image, int W, int H, int LayerID, float Scale, float Offset);
    bool ImportLayerDisplacement(TexturePattern *Pattern, int LayerID, float Scale, float Offset);
    bool ImportLayerDisplacement(tiff_io *Image, int LayerID, float Scale, float Offset);
    // The composited state of every texel whose kind is not 0.
    bool ExportColor(uint32_t *Image);
    bool ExportSpecular(uint32_t *Image);
    bool ExportDisplacement(float *Depth);
    // Tangent-space normal map from the depth and normal-map layers; X is mirrored, and Y too
    // with FlipGreen.
    bool ExportNormarls(uint32_t *Image, bool FlipGreen);
    // World-space normals through each covered texel's tangent frame (the flag is unused).
    bool ExportWorldNormarls(uint32_t *Image, bool);
    // One layer's data on the tiles holding its block.
    bool ExportLayerColor(uint32_t *Image, int LayerID);
    bool ExportLayerSpecular(uint32_t *Image, int LayerID, bool AlphaForm);
    bool ExportLayerDisplacement(float *Depth, int LayerID);
    // Moves every layer into Dest, which was built from the mesh first. With an empty reverse UV
    // hash the layout is unchanged and this store is resampled at Dest's texel centres;
    // otherwise each face of Dest re-projects from the stores the hash names (then call it on
    // Dest itself). Dest's touched tiles become dirty. Runs on worker threads.
    void ResizeTo(ModelPointsScope *Dest);

    int32_t SizeX = 0, SizeY = 0;
    int32_t CurrLayer = -1;
    PolyMesh *Mesh = nullptr;
    uni_hash<MapQuad *, bi_DWORD, 31457, 512> Tiles;
    uni_hash<unsigned int, bi_DWORD, 57983, 1024> DirtyTiles;
    int32_t ColorRT = -1, NormalRT = -1;
    bool EditStarted = false;
    bool FullRefresh = false;

    // Never destroyed: a store still alive when the process ends (in the scene mesh) gives its
    // tiles back and leaves this hash while the statics go.
    static std_OnePoolType &MapQuadAllocator;
    static std_OnePoolType &LayerQuadAllocator;
    static uni_hash<ReUVHashElem, tri_DWORD, 3517, 512> &ReUVHash;

private:
    // InitFace with the layer-0 record found; safe on worker threads, one face per call.
    void InitFaceMT(int Face, OneLayerInfo *Base, bool PaintGrey);
    // Makes the tile of texel (x, y) dirty, files it in DirtyTiles and gives it its block of
    // Base; T and B null when memory ran out. Safe on worker threads.
    void StartTile(int x, int y, OneLayerInfo *Base, MapQuad *&T, LayerQuad *&B);
    // The tile of wrapped texel (x, y) for a worker, made when missing; null when memory ran
    // out. During a build it is looked up without a lock once some worker has met it, and
    // Block is its block of the build's layer 0 when the face pass starts the texels (else null).
    MapQuad *WorkerTile(int x, int y, LayerQuad *&Block);
    // Tiles by position, only while CreateFromMesh runs; it makes the workers' tiles.
    StoreTileDirectory *Dir = nullptr;
    friend struct StoreTileDirectory;
    // The arrays of the last CreateFromMesh, for the next one, and what the store's end does
    // with them: the build sets both, as only it knows their type.
    StoreBuildScratch *Scratch = nullptr;
    void (*ReleaseScratch)(StoreBuildScratch *Scratch) = nullptr;
    MapQuad *TileAt(int tx, int ty, bool Create);
    // A zeroed tile from the pool, not filed; null when memory ran out.
    static MapQuad *NewTile();
    // The same made of Item, a tile the pool handed out unmarked (AllocateMany); null for null.
    static MapQuad *NewTile(MapQuad *Item);
    void AddDirty(int tx, int ty);
    void Wrap(int &x, int &y) const;
    // Takes EditBackup and FreezeBackup of a tile being edited; true when it took EditBackup or
    // found one.
    bool TakeEditBackups(MapQuad *T);
    void PadSeams(PolyMesh *pm, int RT, int *FaceImage, void *EdgeTables);
    // FaceImage: the face pass's face index per texel, -1 where no face lies.
    void PadBorders(const int *FaceImage);
};

// The last few tiles a worker met while walking one face's texels, so that it takes the shared
// table's lock once per tile rather than at every change of tile along a row.
struct NearTiles {
    static constexpr int Size = 4;
    int TX[Size], TY[Size];
    MapQuad *Tile[Size];
    LayerQuad *Block[Size];
    int Count = 0, Next = 0;

    // The slot of tile (tx, ty), or -1.
    int Find(int tx, int ty) const {
        for (int i = 0; i < Count; i++) {
            if (TX[i] == tx && TY[i] == ty) {
                return i;
            }
        }
        return -1;
    }
    // Keeps the tile, dropping the oldest one when full; returns its slot.
    int Keep(int tx, int ty, MapQuad *T, LayerQuad *B) {
        const int i = Count < Size ? Count++ : Next;
        Next = (i + 1) % Size;
        TX[i] = tx;
        TY[i] = ty;
        Tile[i] = T;
        Block[i] = B;
        return i;
    }
};

// The work of one texture refresh (ModelPointsScope::UpdateDirtyQuads), shared with its
// parallel loops: the store, its refreshed tiles, and whether any had layer data changed.
struct tbbmps {
    static ModelPointsScope *mps;
    static comms::cList<bi_DWORD> DirtQuads;
    static bool CalcN;
    // Recomposites the tile at that index of DirtQuads, when it exists.
    static void UpdateLayersSumm(int Index);
    // The normal pass on the tile at that index; reads the neighbours' finished sums.
    static void UpdateLayersNormals(int Index);
    // DirtQuads = the keys of mps's DirtyTiles in scan order.
    static void CreateDirtQuadsList();
};

// Byte spin locks of the store.
extern volatile unsigned char allocmq_mtx, alloclq_mtx, gqr1, gqr2, gqr3, mut1;

// The store of the mesh's render target, when it has one.
ModelPointsScope *GetStoreOf(PolyMesh *Mesh, int RT);

// ---- layer-list changes carried into every store of the mesh's render targets

// Makes the layer current in every store (SetCurrentLayer).
void StoresSetCurrentLayer(PolyMesh *Mesh, int LayerID);
// Marks every tile holding the layer dirty.
void StoresMarkDirtyLayer(PolyMesh *Mesh, int LayerID);
// Frees every block of the layer; tiles that lost one become dirty.
void StoresDeleteLayer(PolyMesh *Mesh, int LayerID);
// Every tile keeps a copy of its block of the layer; a tile that saved one becomes dirty and its
// store's edit mark is set.
void StoresDropLayerToLBackup(PolyMesh *Mesh, int LayerID);
// Copies every tile's block of Src into its block of Dst (made when missing).
void StoresDuplicateLayer(PolyMesh *Mesh, int Src, OneLayerInfo *Dst);
// Swaps the tile's block of the layer with the block of A directly after it (Step +1) or
// directly before it (Step -1).
void StoresMoveLayer(PolyMesh *Mesh, int LayerID, int A, int Step);
