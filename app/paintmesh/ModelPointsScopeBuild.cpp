// Building a store from the faces of one render target: texel lists per face, the covered
// texels' records, seam and border padding, and the layer-0 start state.
#include "app/core/LargeArray.h"
#include "app/core/LargeBlocks.h"
#include "app/core/Utils.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/OneLayerInfo.h"
#include "app/layers/PointFunctions.h"
#include "app/layers/ShortPtArray.h"
#include "app/layers/raster/RasterOp.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cPool.h"

#include <emmintrin.h>
#include <sched.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <string>

namespace mpsFace {
ModelPointsScope *mps = nullptr;
PolyMesh *pm = nullptr;
int *Buff = nullptr;
DynArray<int> *fids = nullptr;

void tbb_CreateForFace(int i) { mps->CreateForFace(pm, (*fids)[i], Buff); }
} // namespace mpsFace

namespace {

using comms::cVec3;

// Faces skipped because their UV box is wider or taller than the texture (counted per build).
std::atomic<int> OversizedFaces{0};

// Every listed texel passes here: most lie inside the texture and skip the division.
int WrapInt(int v, int Size) {
    if (unsigned(v) < unsigned(Size)) {
        return v;
    }
    const int r = v % Size;
    return r < 0 ? r + Size : r;
}

// Gives back to the system the pools' chunks whose tiles or blocks are all free. Stores leave
// theirs in the pools when deleted, so that the next build reuses memory that is mapped
// already rather than having the kernel clear fresh pages; a build sheds what it left.
void ShedPools() {
    {
        comms::cSpinLockGuard Guard(&allocmq_mtx);
        ModelPointsScope::MapQuadAllocator.KillDirtyGarbage();
    }
    comms::cSpinLockGuard Guard(&alloclq_mtx);
    ModelPointsScope::LayerQuadAllocator.KillDirtyGarbage();
}

int FloorDiv16(int v) { return v >= 0 ? v / 16 : -((15 - v) / 16); }

float Len(cVec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float Dot(cVec3 a, cVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
cVec3 Unit(cVec3 v) {
    const float l = Len(v);
    return l > 0.0f ? cVec3(v.x / l, v.y / l, v.z / l) : v;
}

// The in-plane vector g with g . E1 = d1 and g . E2 = d2; zero for a degenerate triangle.
cVec3 PlaneGradient(cVec3 E1, cVec3 E2, float d1, float d2) {
    const double a = Dot(E1, E1), b = Dot(E1, E2), c = Dot(E2, E2);
    const double det = a * c - b * b;
    if (!(std::fabs(det) > 1e-30)) {
        return cVec3(0.0f, 0.0f, 0.0f);
    }
    const double al = (d1 * c - d2 * b) / det, be = (d2 * a - d1 * b) / det;
    return cVec3(float(al * E1.x + be * E2.x), float(al * E1.y + be * E2.y), float(al * E1.z + be * E2.z));
}

// One fan triangle of the face being built, laid out for a texel's arithmetic in SSE lanes:
// per corner k and axis a, Corner[k][a] holds that axis of (normal, unit tangent A, unit
// tangent B). Each lane takes the steps of the scalar formulas in their order, so the values
// are the same to the bit.
struct FanTri {
    float P0[4], E1[4], E2[4]; // x, y, z, 0
    float Corner[3][3][4];
    float Scale[4]; // 1, 4 |grad u|, 4 |grad v|, 0

    FanTri(cVec3 p0, cVec3 e1, cVec3 e2, const cVec3 *N, const cVec3 *TA, const cVec3 *TB, float Su, float Sv)
        : P0{p0.x, p0.y, p0.z, 0.0f}, E1{e1.x, e1.y, e1.z, 0.0f}, E2{e2.x, e2.y, e2.z, 0.0f}, Scale{1.0f, Su, Sv, 0.0f} {
        for (int k = 0; k < 3; k++) {
            for (int a = 0; a < 3; a++) {
                Corner[k][a][0] = N[k][a];
                Corner[k][a][1] = TA[k][a];
                Corner[k][a][2] = TB[k][a];
                Corner[k][a][3] = 0.0f;
            }
        }
    }

    // At weights a, b of corners 1 and 2: the point, the unit normal (a zero normal stays
    // zero), and the tangents' interpolated lengths times the gradient scales.
    void Texel(float a, float b, float *Pos, float *Normal, float &DuLen, float &DvLen) const {
        const __m128 A = _mm_set1_ps(a), B = _mm_set1_ps(b), W0 = _mm_set1_ps(1.0f - a - b);
        __m128 Axis[3];
        for (int k = 0; k < 3; k++) {
            Axis[k] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(Corner[0][k]), W0), _mm_mul_ps(_mm_loadu_ps(Corner[1][k]), A)),
                                 _mm_mul_ps(_mm_loadu_ps(Corner[2][k]), B));
        }
        const __m128 Sq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Axis[0], Axis[0]), _mm_mul_ps(Axis[1], Axis[1])),
                                     _mm_mul_ps(Axis[2], Axis[2]));
        const __m128 L = _mm_sqrt_ps(Sq);
        const __m128 N = _mm_movelh_ps(_mm_unpacklo_ps(Axis[0], Axis[1]), Axis[2]); // x, y, z of lane 0
        const __m128 Ln = _mm_shuffle_ps(L, L, 0);
        const __m128 Up = _mm_cmpgt_ps(Ln, _mm_setzero_ps());
        const __m128 Unit = _mm_or_ps(_mm_and_ps(Up, _mm_div_ps(N, Ln)), _mm_andnot_ps(Up, N));
        const __m128 P = _mm_add_ps(_mm_add_ps(_mm_loadu_ps(P0), _mm_mul_ps(A, _mm_loadu_ps(E1))), _mm_mul_ps(B, _mm_loadu_ps(E2)));
        alignas(16) float D[4];
        _mm_store_ps(D, _mm_mul_ps(L, _mm_loadu_ps(Scale)));
        alignas(16) float U[4], Q[4];
        _mm_store_ps(U, Unit);
        _mm_store_ps(Q, P);
        std::memcpy(Pos, Q, 3 * sizeof(float));
        std::memcpy(Normal, U, 3 * sizeof(float));
        DuLen = D[1];
        DvLen = D[2];
    }
};

// A grid cell: the triangle covering its centre (-1 none) and the weights of corners 1 and 2.
struct GridCell {
    int Tri;
    float a, b;
};

cVec3 NormalOf(PolyMesh *pm, const VertexUV &c) {
    return c.NormalIndex < unsigned(pm->Normals.Count()) ? pm->Normals[int(c.NormalIndex)] : cVec3(0.0f, 0.0f, 0.0f);
}

cVec3 PosOf(PolyMesh *pm, const VertexUV &c) {
    return c.PosIndex < unsigned(pm->Positions.Count()) ? pm->Positions[int(c.PosIndex)].Pos : cVec3(0.0f, 0.0f, 0.0f);
}

} // namespace

// Per tile position: the tile, its layer-0 block and whether a face's texel lies on it. Workers
// of the face pass publish tiles with release stores and read them with acquire loads. With
// Base set the face pass also gives each tile its block of Base and writes the texels' start
// state as it lists them, so the lists are not walked a second time.
struct StoreTileDirectory {
    int W = 0, H = 0;
    MapQuad **Tiles = nullptr;
    LayerQuad **Blocks = nullptr;
    uint8_t *Touched = nullptr;
    size_t Bytes = 0;
    OneLayerInfo *Base = nullptr;
    bool PaintGrey = false;
    // Pool items a worker takes a batch at a time, so that the pools' locks are taken once per
    // batch rather than twice per tile. One per thread slot of the arena; none when memory ran
    // out, and then each item is taken alone.
    static constexpr int Batch = 16;
    struct alignas(64) Spares {
        MapQuad *Tiles[Batch];
        LayerQuad *Blocks[Batch];
        int TileFrom = 0, TileCount = 0, BlockFrom = 0, BlockCount = 0;
    };
    Spares *PerWorker = nullptr;
    int Workers = 0;

    bool Make(int SizeX, int SizeY) {
        W = (SizeX + 15) / 16;
        H = (SizeY + 15) / 16;
        const size_t n = size_t(W) * size_t(H);
        Bytes = n * (2 * sizeof(void *) + 1);
        unsigned char *m = static_cast<unsigned char *>(ExMapLarge(Bytes));
        if (m == nullptr) {
            return false;
        }
        Tiles = reinterpret_cast<MapQuad **>(m);
        Blocks = reinterpret_cast<LayerQuad **>(m + n * sizeof(void *));
        Touched = m + 2 * n * sizeof(void *);
        const int Slots = tbb::this_task_arena::max_concurrency();
        PerWorker = new (std::nothrow) Spares[size_t(Slots)];
        Workers = PerWorker != nullptr ? Slots : 0;
        return true;
    }
    ~StoreTileDirectory() {
        GiveBack();
        delete[] PerWorker;
        ExUnmapLarge(Tiles, Bytes);
    }
    // This worker's batch, or null.
    Spares *Mine() const {
        const int i = tbb::this_task_arena::current_thread_index();
        return i >= 0 && i < Workers ? &PerWorker[i] : nullptr;
    }
    // A zeroed tile, not filed; null when memory ran out.
    MapQuad *NewTile() const {
        Spares *s = Mine();
        if (s == nullptr) {
            return ModelPointsScope::NewTile();
        }
        if (s->TileFrom == s->TileCount) {
            s->TileFrom = 0;
            s->TileCount = ModelPointsScope::MapQuadAllocator.AllocateMany(reinterpret_cast<unsigned char **>(s->Tiles), Batch);
            if (s->TileCount == 0) {
                return nullptr;
            }
        }
        return ModelPointsScope::NewTile(s->Tiles[s->TileFrom++]);
    }
    // A cleared block of Base, not filed; null when memory ran out.
    LayerQuad *NewBlock() const {
        Spares *s = Mine();
        if (s == nullptr) {
            return ModelPointsScope::NewLayerBlock(Base);
        }
        if (s->BlockFrom == s->BlockCount) {
            s->BlockFrom = 0;
            s->BlockCount = ModelPointsScope::LayerQuadAllocator.AllocateMany(reinterpret_cast<unsigned char **>(s->Blocks), Batch);
            if (s->BlockCount == 0) {
                return nullptr;
            }
        }
        return ModelPointsScope::NewLayerBlock(s->Blocks[s->BlockFrom++], Base);
    }
    // Gives the pools the items no worker used, once the workers are done.
    void GiveBack() {
        for (int i = 0; i < Workers; i++) {
            Spares &s = PerWorker[i];
            while (s.TileFrom < s.TileCount) {
                ModelPointsScope::FreeMQ(ModelPointsScope::NewTile(s.Tiles[s.TileFrom++])); // zeroed for its release
            }
            while (s.BlockFrom < s.BlockCount) {
                ModelPointsScope::FreeLQ(s.Blocks[s.BlockFrom++]);
            }
        }
    }
    size_t At(int x, int y) const { return size_t(y >> 4) * size_t(W) + size_t(x >> 4); }
};

namespace {

// Stands in a directory slot while one worker makes that tile.
MapQuad *ClaimMark() {
    alignas(MapQuad) static char Mark;
    return reinterpret_cast<MapQuad *>(&Mark);
}

} // namespace

MapQuad *ModelPointsScope::WorkerTile(int x, int y, LayerQuad *&Block) {
    Block = nullptr;
    if (Dir == nullptr) {
        MapQuadRef Ref;
        return GetQuadRefMT(Ref, x, y, true, false, false) ? Ref.Tile : nullptr;
    }
    // The first worker to meet the tile claims its slot and makes it; the others wait for it
    // instead of racing to make one and queueing on the table's lock.
    MapQuad **Slot = &Dir->Tiles[Dir->At(x, y)];
    for (int Spins = 0;; Spins++) {
        MapQuad *T = __atomic_load_n(Slot, __ATOMIC_ACQUIRE);
        if (T == nullptr) {
            if (__atomic_compare_exchange_n(Slot, &T, ClaimMark(), false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
                break;
            }
        } else if (T != ClaimMark()) {
            Block = __atomic_load_n(&Dir->Blocks[Dir->At(x, y)], __ATOMIC_RELAXED);
            return T;
        } else if (Spins < 64) {
            __builtin_ia32_pause();
        } else {
            sched_yield();
        }
    }
    // Until it is filed in the table no other thread sees the new tile, so its block is filed
    // without the lock. A store being rebuilt may hold the tile already.
    MapQuad *Fresh = Dir->NewTile();
    LayerQuad *FreshBlock = nullptr;
    if (Fresh != nullptr && Dir->Base != nullptr) {
        LayerQuad *b = Dir->NewBlock();
        FreshBlock = Fresh->FileLayerBlock(Mesh, b);
        if (FreshBlock != b) {
            FreeLQ(b);
        }
    }
    MapQuad *T;
    bool Filed = false;
    {
        comms::cSpinLockGuard Guard(&gqr1);
        T = TileAt(x >> 4, y >> 4, false);
        if (T == nullptr && Fresh != nullptr && Tiles.add(bi_DWORD{uint32_t(x >> 4), uint32_t(y >> 4)}, Fresh) != nullptr) {
            T = Fresh;
            Filed = true;
        }
    }
    if (!Filed) {
        FreeMQ(Fresh);
        FreshBlock = T != nullptr && Dir->Base != nullptr ? T->AddLayerRefMT(Mesh, Dir->Base) : nullptr;
    }
    if (T == nullptr) {
        __atomic_store_n(Slot, static_cast<MapQuad *>(nullptr), __ATOMIC_RELEASE);
        return nullptr;
    }
    Block = FreshBlock;
    // Dirty here, while the tile's lines are in this worker's cache; InitFaces files it in
    // DirtyTiles. Nothing before InitFaces reads the mark.
    T->Dirty = 1;
    __atomic_store_n(&Dir->Blocks[Dir->At(x, y)], Block, __ATOMIC_RELAXED);
    __atomic_store_n(&Dir->Touched[Dir->At(x, y)], uint8_t(1), __ATOMIC_RELAXED);
    __atomic_store_n(Slot, T, __ATOMIC_RELEASE);
    return T;
}

namespace {

// Asks the cache for the tile records, layer-0 points and face-image cells of texels xa..xb on
// rows ya..yb (wrapped), on the tiles the build has met already: a face's texels lie on tiles
// other faces started, whose lines have left the cache since.
void PrefetchRows(const StoreTileDirectory *Dir, int SizeX, int SizeY, int xa, int xb, int ya, int yb,
                  const int *FaceImage) {
    // A large face streams through the cache anyway.
    if (Dir == nullptr || xb - xa >= 64 || yb - ya >= 64 || xb - xa >= SizeX || yb - ya >= SizeY) {
        return;
    }
    auto Lines = [](const void *From, const void *To) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(From) & ~uintptr_t(63), b = reinterpret_cast<uintptr_t>(To);
        for (uintptr_t p = a; p < b; p += 64) {
            __builtin_prefetch(reinterpret_cast<const void *>(p), 1);
        }
    };
    for (int yy = ya; yy <= yb; yy++) {
        const int y = WrapInt(yy, SizeY);
        for (int xs = xa; xs <= xb;) {
            // One run of the row inside one tile and inside the texture.
            const int x = WrapInt(xs, SizeX);
            const int n = std::min({xb - xs + 1, 16 - (x & 15), SizeX - x});
            if (FaceImage != nullptr) {
                Lines(FaceImage + int64_t(y) * SizeX + x, FaceImage + int64_t(y) * SizeX + x + n);
            }
            const size_t At = Dir->At(x, y);
            if (const MapQuad *T = __atomic_load_n(&Dir->Tiles[At], __ATOMIC_ACQUIRE); T != nullptr && T != ClaimMark()) {
                const int i = 16 * (y & 15) + (x & 15);
                Lines(&T->Summ[i], &T->Summ[i + n]);
                if (const LayerQuad *B = __atomic_load_n(&Dir->Blocks[At], __ATOMIC_RELAXED)) {
                    Lines(&B->Points[i], &B->Points[i + n]);
                }
            }
            xs += n;
        }
    }
}

} // namespace

void ModelPointsScope::CreateForFace(PolyMesh *pm, int Face, int *FaceImage) {
    if (pm == nullptr || Face < 0 || Face >= pm->Faces.Count() || SizeX < 1 || SizeY < 1) {
        return;
    }
    FaceInfo &F = pm->Faces[Face];
    ShortPtArray::Free(F.TexelList);
    F.TexelList = nullptr;

    // Scratch arrays kept per thread: a build visits every face once.
    thread_local DynArray<unsigned int> Vs;
    thread_local DynArray<FanTri> Tris;
    thread_local DynArray<GridCell> CellStore;
    Vs.Clear();
    Tris.Clear();
    const int n = pm->GetFaceVerts(unsigned(Face), Vs);
    if (n == 0) {
        return;
    }
    for (int i = 0; i < n; i++) {
        if (Vs[i] >= unsigned(pm->Corners.Count())) {
            return;
        }
    }
    float umin = 1e30f, umax = -1e30f, vmin = 1e30f, vmax = -1e30f;
    for (int i = 0; i < n; i++) {
        const comms::cVec2 uv = pm->Corners[int(Vs[i])].UV;
        umin = std::fmin(umin, uv.x);
        umax = std::fmax(umax, uv.x);
        vmin = std::fmin(vmin, uv.y);
        vmax = std::fmax(vmax, uv.y);
    }
    // A box wider than the texture (or not finite) would ask for an unbounded grid.
    if (!(umax - umin <= 1.0f) || !(vmax - vmin <= 1.0f) || !std::isfinite(umin) || !std::isfinite(vmin) ||
        std::fabs(umin) > 1e5f || std::fabs(vmin) > 1e5f) {
        OversizedFaces.fetch_add(1, std::memory_order_relaxed);
        F.TexelList = ShortPtArray::Alloc(0);
        return;
    }
    const int x0 = int(std::floor(umin * float(SizeX))) - 1, x1 = int(std::floor(umax * float(SizeX))) + 2;
    const int y0 = int(std::floor(vmin * float(SizeY))) - 1, y1 = int(std::floor(vmax * float(SizeY))) + 2;
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    const size_t NCells = size_t(w) * size_t(h);

    if (NCells > size_t(INT32_MAX) || !CellStore.Check(int(NCells)) || !Tris.Check(n)) {
        return;
    }
    // A rare huge face does not pin its grid on the thread.
    struct TrimScratch {
        ~TrimScratch() {
            if (CellStore.Capacity() > (1 << 16)) {
                CellStore.Free();
            }
        }
    } Trim;
    PrefetchRows(Dir, SizeX, SizeY, x0 + 1, x1 - 1, y0 + 1, y1 - 1, FaceImage);
    GridCell *Cells = CellStore.ToPtr();
    for (size_t i = 0; i < NCells; i++) {
        Cells[i].Tri = -1;
    }
    int Tri = 0, Covered = 0;
    auto Cover = [&](int x, int y, float, float u, float v) {
        if (x >= 0 && y >= 0 && x < w && y < h) {
            GridCell &g = Cells[size_t(y) * size_t(w) + size_t(x)];
            Covered += g.Tri < 0 ? 1 : 0;
            g = GridCell{Tri, u, v};
        }
    };
    const VertexUV &c0 = pm->Corners[int(Vs[0])];
    for (int i = 2; i < n; i++) {
        const VertexUV *c[3] = {&c0, &pm->Corners[int(Vs[i - 1])], &pm->Corners[int(Vs[i])]};
        const cVec3 P0 = PosOf(pm, *c[0]);
        const cVec3 E1 = PosOf(pm, *c[1]) - P0, E2 = PosOf(pm, *c[2]) - P0;
        cVec3 N[3], TA[3], TB[3];
        for (int k = 0; k < 3; k++) {
            N[k] = NormalOf(pm, *c[k]);
            TA[k] = Unit(c[k]->TangentA);
            TB[k] = Unit(c[k]->TangentB);
        }
        Tri = Tris.Add(FanTri(P0, E1, E2, N, TA, TB,
                                4.0f * Len(PlaneGradient(E1, E2, c[1]->UV.x - c[0]->UV.x, c[2]->UV.x - c[0]->UV.x)),
                                4.0f * Len(PlaneGradient(E1, E2, c[1]->UV.y - c[0]->UV.y, c[2]->UV.y - c[0]->UV.y))));
        cVec3 P[3];
        for (int k = 0; k < 3; k++) {
            P[k] = cVec3(c[k]->UV.x * float(SizeX) - float(x0), c[k]->UV.y * float(SizeY) - float(y0), 0.0f);
        }
        RasterOp::Spans(P[0], P[1], P[2], Cover);
    }

    ShortPtArray *L = ShortPtArray::Alloc(Covered);
    if (L == nullptr) {
        return;
    }
    F.TexelList = L;
    if (Covered == 0) {
        return;
    }

    NearTiles Near;
    int Next = 0;
    auto Write = [&](int c, int r) {
        const GridCell &g = Cells[size_t(r) * size_t(w) + size_t(c)];
        const FanTri &t = Tris[g.Tri];
        ShortPtEntry &e = L->Entries()[Next++];
        float DuLen, DvLen;
        t.Texel(g.a, g.b, &e.Pos.x, &e.Normal.x, DuLen, DvLen);
        const int tx = WrapInt(x0 + c, SizeX), ty = WrapInt(y0 + r, SizeY);
        e.X = int16_t(tx);
        e.Y = int16_t(ty);
        int Slot = Near.Find(tx >> 4, ty >> 4);
        if (Slot < 0) {
            LayerQuad *B;
            MapQuad *T = WorkerTile(tx, ty, B);
            if (T == nullptr) {
                return;
            }
            Slot = Near.Keep(tx >> 4, ty >> 4, T, B);
        }
        const int Index = 16 * (ty & 15) + (tx & 15);
        LayersSumm &s = Near.Tile[Slot]->Summ[Index];
        if (Dir != nullptr && Dir->Base != nullptr) {
            // The start state InitFaceMT would give the texel; faces sharing it (overlapping
            // UVs) write the same values.
            if (LayerQuad *b = Near.Block[Slot]; b != nullptr && Dir->PaintGrey) {
                float Zero = 0.0f;
                __atomic_store_n(&b->Points[Index].Color, 0xFF808080u, __ATOMIC_RELAXED);
                __atomic_store(&b->Points[Index].Depth, &Zero, __ATOMIC_RELAXED);
            }
            __atomic_store_n(&s.Freeze, uint16_t(0), __ATOMIC_RELAXED);
        }
        // Faces overlapping in UV race for a texel; the last writer wins.
        __atomic_store_n(&s.Code, WithTexelKind(__atomic_load_n(&s.Code, __ATOMIC_RELAXED), 1), __ATOMIC_RELAXED);
        __atomic_store(&s.DuLen, &DuLen, __ATOMIC_RELAXED);
        __atomic_store(&s.DvLen, &DvLen, __ATOMIC_RELAXED);
        __atomic_store_n(&s.ObjIndex, uint8_t(F.ObjIndex), __ATOMIC_RELAXED);
        __atomic_store_n(&s.MtlIndex, uint8_t(F.MtlIndex), __ATOMIC_RELAXED);
        if (FaceImage != nullptr) {
            __atomic_store_n(&FaceImage[int64_t(ty) * SizeX + tx], Face, __ATOMIC_RELAXED);
        }
    };

    if (Covered <= 256) {
        for (int r = 0; r < h; r++) {
            for (int c = 0; c < w; c++) {
                if (Cells[size_t(r) * size_t(w) + size_t(c)].Tri >= 0) {
                    Write(c, r);
                }
            }
        }
        return;
    }

    DynArray<SPTCell> Index;
    for (int tcx = FloorDiv16(x0); tcx <= FloorDiv16(x1 + 1); tcx++) {
        for (int tcy = FloorDiv16(y0); tcy <= FloorDiv16(y1 + 1); tcy++) {
            const int cx0 = std::max(16 * tcx, x0) - x0, cx1 = std::min(16 * tcx + 15, x1) - x0;
            const int cy0 = std::max(16 * tcy, y0) - y0, cy1 = std::min(16 * tcy + 15, y1) - y0;
            const int First = Next;
            for (int r = cy0; r <= cy1; r++) {
                for (int c = cx0; c <= cx1; c++) {
                    if (Cells[size_t(r) * size_t(w) + size_t(c)].Tri >= 0) {
                        Write(c, r);
                    }
                }
            }
            if (Next == First) {
                continue;
            }
            SPTCell s{};
            s.First = First;
            s.Count = Next - First;
            s.TileX = int16_t(tcx);
            s.TileY = int16_t(tcy);
            double cx = 0, cy = 0, cz = 0;
            for (int i = First; i < Next; i++) {
                cx += L->Entries()[i].Pos.x;
                cy += L->Entries()[i].Pos.y;
                cz += L->Entries()[i].Pos.z;
            }
            s.Centre = cVec3(float(cx / s.Count), float(cy / s.Count), float(cz / s.Count));
            for (int i = First; i < Next; i++) {
                s.Radius = std::fmax(s.Radius, Len(L->Entries()[i].Pos - s.Centre));
            }
            Index.Add(s);
        }
    }
    L->Index = ShortPtArray::AllocIndex(Index.Count());
    if (L->Index != nullptr) {
        std::memcpy(static_cast<void *>(L->Index->Cells()), Index.ToPtr(), sizeof(SPTCell) * size_t(Index.Count()));
    }
}

namespace {

uint64_t PairKey(unsigned int a, unsigned int b) { return (uint64_t(std::min(a, b)) << 32) | std::max(a, b); }

// The edge arrays are tens of megabytes for a large mesh, filled by the workers. Running out of
// memory for them is answered by the caller's one log line, as it was with new (std::nothrow).
// The mapping of the last build is reused: every array is written before it is read.
template <class T> bool MapQuietly(ExLargeArray<T> &Array, int64_t n) {
    const comms::cQuietAllocation Quiet;
    return Array.Reuse(n);
}

// The face edges of one build as the faces list them, each as its corner pair and its
// position pair (smaller index in the high half). The seam pass walks the island borders (edges
// whose corner pair no other edge has) in that order, and for each the edges of its position
// pair, also in that order: ByPositions holds the edges sorted by position pair, then by edge.
struct EdgeTables {
    struct Edge {
        uint64_t Corners, Positions;
    };
    struct Keyed {
        uint64_t Key;
        int Edge;
        bool operator<(const Keyed &o) const { return Key != o.Key ? Key < o.Key : Edge < o.Edge; }
    };
    ExLargeArray<Edge> Edges;
    ExLargeArray<Keyed> ByPositions;
    int Count = 0;
    DynArray<int> Borders; // ascending; their two corners lie on two positions
    // Used only while building.
    ExLargeArray<int64_t> First; // per face, its first edge
    ExLargeArray<Keyed> ByCorners;
    ExLargeArray<uint8_t> Border; // per edge, whether it is one of Borders
    ExLargeArray<int> Start[2];   // the buckets of the two sorts

    // False when memory ran out or the mesh has more edges than an int counts.
    bool Build(PolyMesh *pm, const DynArray<int> &Fids);
    // Out (mapped here) = every edge keyed by its pair Key, sorted by key, then by edge. The
    // pairs' smaller halves are indices below Buckets (larger ones count as Buckets - 1): edges
    // are dealt into one bucket per smaller index in edge order, then each bucket is sorted
    // on its own, which takes a fraction of a comparison sort of all edges. False when memory
    // ran out.
    bool SortEdges(uint64_t Edge::*Key, unsigned int Buckets, ExLargeArray<int> &Start, ExLargeArray<Keyed> &Out) const;
    // The first edge of that position pair in ByPositions.
    const Keyed *FirstOf(uint64_t Positions) const {
        return std::lower_bound(ByPositions.Items, ByPositions.Items + Count, Keyed{Positions, -1});
    }
};

bool EdgeTables::SortEdges(uint64_t Edge::*Key, unsigned int Buckets, ExLargeArray<int> &Start,
                           ExLargeArray<Keyed> &Out) const {
    Buckets = std::max(Buckets, 1u);
    // Per bucket, its first slot in Out (while counting: its size).
    if (!MapQuietly(Start, int64_t(Buckets) + 1) || !MapQuietly(Out, Count)) {
        return false;
    }
    std::fill(Start.Items, Start.Items + Buckets + 1, 0);
    auto BucketOf = [&](int e) { return std::min(unsigned(Edges[size_t(e)].*Key >> 32), Buckets - 1); };
    for (int e = 0; e < Count; e++) {
        Start[int64_t(BucketOf(e)) + 1]++;
    }
    for (unsigned int b = 0; b < Buckets; b++) {
        Start[int64_t(b) + 1] += Start[b];
    }
    for (int e = 0; e < Count; e++) {
        const unsigned int b = BucketOf(e);
        Out[Start[b]++] = Keyed{Edges[size_t(e)].*Key, e};
    }
    // Start[b] is now the end of bucket b.
    for (unsigned int b = 0; b < Buckets; b++) {
        std::sort(Out.Items + (b == 0 ? 0 : Start[b - 1]), Out.Items + Start[b]);
    }
    return true;
}

bool EdgeTables::Build(PolyMesh *pm, const DynArray<int> &Fids) {
    const int nf = Fids.Count();
    const unsigned int NC = unsigned(pm->Corners.Count());
    // Each edge of the face in turn, skipping those with a corner out of range.
    auto FaceEdges = [&](int i, DynArray<unsigned int> &Vs, auto &&Take) {
        Vs.Clear();
        const int n = pm->GetFaceVerts(unsigned(Fids[i]), Vs);
        for (int k = 0; k < n; k++) {
            const unsigned int a = Vs[k == 0 ? n - 1 : k - 1], b = Vs[k];
            if (a < NC && b < NC) {
                Take(a, b);
            }
        }
    };
    Count = 0;
    Borders.Clear();
    if (!MapQuietly(First, int64_t(nf) + 1)) {
        return false;
    }
    First[0] = 0;
    tbb::parallel_for(tbb::blocked_range<int>(0, nf), [&](const tbb::blocked_range<int> &r) {
        DynArray<unsigned int> Vs;
        for (int i = r.begin(); i != r.end(); i++) {
            int64_t n = 0;
            FaceEdges(i, Vs, [&](unsigned int, unsigned int) { n++; });
            First[size_t(i) + 1] = n;
        }
    });
    for (int i = 0; i < nf; i++) {
        First[size_t(i) + 1] += First[size_t(i)];
    }
    if (First[size_t(nf)] > int64_t(INT32_MAX)) {
        return false;
    }
    Count = int(First[size_t(nf)]);
    if (!MapQuietly(Edges, Count) || !MapQuietly(Border, Count)) {
        return false;
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, nf), [&](const tbb::blocked_range<int> &r) {
        DynArray<unsigned int> Vs;
        for (int i = r.begin(); i != r.end(); i++) {
            int e = int(First[size_t(i)]);
            FaceEdges(i, Vs, [&](unsigned int a, unsigned int b) {
                const uint64_t c = PairKey(a, b);
                const uint64_t p = PairKey(pm->Corners[int(c >> 32)].PosIndex, pm->Corners[int(uint32_t(c))].PosIndex);
                Edges[size_t(e)] = Edge{c, p};
                e++;
            });
        }
    });
    // Corner pairs have both corners in range; a position out of range shares the last bucket.
    bool Sorted[2] = {false, false};
    tbb::parallel_invoke([&] { Sorted[0] = SortEdges(&Edge::Corners, NC, Start[0], ByCorners); },
                         [&] { Sorted[1] = SortEdges(&Edge::Positions, unsigned(pm->Positions.Count()) + 1, Start[1], ByPositions); });
    if (!Sorted[0] || !Sorted[1]) {
        return false;
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, Count), [&](const tbb::blocked_range<int> &r) {
        for (int j = r.begin(); j != r.end(); j++) {
            const uint64_t k = ByCorners[size_t(j)].Key;
            const bool Alone = (j == 0 || ByCorners[size_t(j) - 1].Key != k) &&
                               (j + 1 == Count || ByCorners[size_t(j) + 1].Key != k);
            const uint64_t p = Edges[size_t(ByCorners[size_t(j)].Edge)].Positions;
            Border[size_t(ByCorners[size_t(j)].Edge)] = Alone && (p >> 32) != uint32_t(p) ? 1 : 0;
        }
    });
    for (int e = 0; e < Count; e++) {
        if (Border[size_t(e)] != 0 && Borders.Add(e) < 0) {
            return false;
        }
    }
    return true;
}

constexpr int dds[5] = {0, 1, -1, 2, -2};
constexpr int SameSide[5] = {0, -1, 1, -2, 2};
constexpr int _ddx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
constexpr int _ddy[8] = {0, 0, 1, -1, 1, -1, 1, -1};

// Whether a face lies on every texel inside the texture of the tile whose first texel is
// (bx, by). Those texels are all of kind 1, so border padding has nothing to do there, and
// the face image is an eighth of the bytes of the tile's records.
bool UnderFaces(const int *FaceImage, int SizeX, int SizeY, int bx, int by) {
    const int w = std::min(16, SizeX - bx), h = std::min(16, SizeY - by);
    for (int r = 0; r < h; r++) {
        const int *Row = FaceImage + int64_t(by + r) * SizeX + bx;
        int Min = 0;
        for (int c = 0; c < w; c++) {
            Min = std::min(Min, Row[c]);
        }
        if (Min < 0) {
            return false;
        }
    }
    return true;
}

// A deleted store's arrays, waiting for the next build.
std::atomic<StoreBuildScratch *> SpareScratch{nullptr};

} // namespace

// The large arrays of a build. A store keeps those of its last build, and a deleted store's
// wait for the next build (as the pools keep its tiles): a build reuses pages that are mapped
// already instead of having the kernel clear fresh ones, and unmaps nothing.
struct StoreBuildScratch {
    ExLargeArray<int> FaceImage; // the face index per texel, -1 where no face lies
    EdgeTables Tables;
};

namespace {

// A deleted store's arrays wait for the next build of any store; the build sheds them when it
// has its own. Frees arrays that were waiting already.
void KeepScratch(StoreBuildScratch *Scratch) { delete SpareScratch.exchange(Scratch); }

} // namespace

void ModelPointsScope::PadSeams(PolyMesh *pm, int, int *FaceImage, void *Tables) {
    EdgeTables &E = *static_cast<EdgeTables *>(Tables);
    const int Size[2] = {SizeX, SizeY};
    // Texel at (major m, minor n) with the major axis Maj: its wrapped (x, y).
    auto Texel = [&](int Maj, int m, int n, int &x, int &y) {
        const int a = WrapInt(m, Size[Maj]), b = WrapInt(n, Size[1 - Maj]);
        x = Maj == 0 ? a : b;
        y = Maj == 0 ? b : a;
    };
    auto Image = [&](int x, int y) -> int & { return FaceImage[int64_t(y) * SizeX + x]; };
    auto EnsureTile = [&](int x, int y) -> MapQuad * {
        MapQuad *t = TileAt(x >> 4, y >> 4, false);
        if (t == nullptr) {
            t = TileAt(x >> 4, y >> 4, true);
            if (t != nullptr) {
                AddDirty(x >> 4, y >> 4);
            }
        }
        return t;
    };
    auto UVPt = [&](unsigned int c, float &x, float &y) {
        x = pm->Corners[int(c)].UV.x * float(SizeX) - 0.5f;
        y = pm->Corners[int(c)].UV.y * float(SizeY) - 0.5f;
    };

    // A seam whose texel coordinates are not finite or lie millions of texels out (a damaged
    // file's UVs) is not padded: its walk would overflow the texel numbers.
    const auto Sane = [](const float v[2]) {
        return std::isfinite(v[0]) && std::isfinite(v[1]) && std::fabs(v[0]) <= 1048576.0f &&
               std::fabs(v[1]) <= 1048576.0f;
    };
    for (int p = 0; p <= 1; p++) {
        for (int b = 0; b < E.Borders.Count(); b++) {
            const EdgeTables::Edge &Border = E.Edges[size_t(E.Borders[b])];
            const unsigned int C1 = unsigned(Border.Corners >> 32), C2 = uint32_t(Border.Corners);
            const unsigned int P1 = pm->Corners[int(C1)].PosIndex;
            float A[2], D[2];
            UVPt(C1, A[0], A[1]);
            UVPt(C2, D[0], D[1]);
            D[0] -= A[0];
            D[1] -= A[1];
            if (!Sane(A) || !Sane(D)) {
                continue;
            }
            const int Maj = std::fabs(D[0]) < std::fabs(D[1]) ? 1 : 0, Min = 1 - Maj;
            const EdgeTables::Keyed *End = E.ByPositions.Items + E.Count;
            for (const EdgeTables::Keyed *k = E.FirstOf(Border.Positions); k != End && k->Key == Border.Positions; k++) {
                const uint64_t Far = E.Edges[size_t(k->Edge)].Corners;
                if (Far == Border.Corners) {
                    continue;
                }
                const unsigned int F1 = unsigned(Far >> 32), F2 = uint32_t(Far);
                const bool Same = pm->Corners[int(F1)].PosIndex == P1;
                const unsigned int C1f = Same ? F1 : F2, C2f = Same ? F2 : F1;
                float Af[2], Df[2];
                UVPt(C1f, Af[0], Af[1]);
                UVPt(C2f, Df[0], Df[1]);
                Df[0] -= Af[0];
                Df[1] -= Af[1];
                if (!Sane(Af) || !Sane(Df)) {
                    continue;
                }
                if (Df[0] == 0.0f && Df[1] == 0.0f) {
                    continue; // a zero-length far edge has no texels to copy
                }
                const float lo = std::fmin(A[Maj], A[Maj] + D[Maj]), hi = std::fmax(A[Maj], A[Maj] + D[Maj]);
                for (int m = int(std::floor(lo)) + 1; m <= int(std::floor(hi)); m++) {
                    const int c = int(std::floor(D[Min] / D[Maj] * (float(m) - A[Maj]) + A[Min]));
                    float t = (float(m) - A[Maj]) / D[Maj];
                    for (int nn = c - p; nn <= c + 1 + p; nn++) {
                        int tx, ty;
                        Texel(Maj, m, nn, tx, ty);
                        if (Image(tx, ty) != -1) {
                            continue;
                        }
                        int sx = -1, sy = -1;
                        if (std::fabs(Df[Min]) <= std::fabs(Df[Maj])) {
                            const int Mf = int(std::floor(t * Df[Maj] + Af[Maj] + 0.5f));
                            t = (float(Mf) - Af[Maj]) / Df[Maj];
                            const int Nf = int(std::floor(t * Df[Min] + Af[Min]));
                            for (int d : dds) {
                                int x, y;
                                Texel(Maj, Mf, Nf + d, x, y);
                                if (Image(x, y) >= 0) {
                                    sx = x;
                                    sy = y;
                                    break;
                                }
                            }
                        } else {
                            const int Nf = int(std::floor(t * Df[Min] + Af[Min] + 0.5f));
                            t = (float(Nf) - Af[Min]) / Df[Min];
                            const int Mf = int(std::floor(t * Df[Maj] + Af[Maj]));
                            for (int d : dds) {
                                int x, y;
                                Texel(Maj, Mf + d, Nf, x, y);
                                if (Image(x, y) >= 0) {
                                    sx = x;
                                    sy = y;
                                    break;
                                }
                            }
                        }
                        if (sx >= 0) {
                            Image(tx, ty) = -2;
                            MapQuad *T = EnsureTile(tx, ty);
                            MapQuad *S = TileAt(sx >> 4, sy >> 4, false);
                            if (T != nullptr) {
                                LayersSumm &s = T->Summ[16 * (ty & 15) + (tx & 15)];
                                s.Code = (2u << TexelKindShift) | uint32_t(sx) | (uint32_t(sy) << 14);
                            }
                            if (S != nullptr) {
                                S->OutLinks.Add(EdgePointInfo{int16_t(tx), int16_t(ty), int16_t(sx), int16_t(sy)});
                            }
                        }
                        for (int o : SameSide) {
                            int x, y;
                            Texel(Maj, m, c + o, x, y);
                            if (Image(x, y) >= 0) {
                                Image(tx, ty) = -2;
                                MapQuad *T = EnsureTile(tx, ty);
                                if (T != nullptr) {
                                    T->InLinks.Add(EdgePointInfo{int16_t(tx), int16_t(ty), int16_t(x), int16_t(y)});
                                }
                                break;
                            }
                        }
                    }
                }
            }
        }
    }
}

void ModelPointsScope::PadBorders(const int *FaceImage) {
    // Tiles in table order; each worker pads the texels of its own tiles and files their
    // InLinks. The OutLinks go to other tiles: they are filed afterwards, in table order, as a
    // tile-by-tile pass files them. A texel becomes kind 2 here only from kind 0, and only
    // kind 1 is looked for, so the order the workers go in changes nothing.
    DynArray<MapQuad *> List;
    DynArray<int> Keys;
    DynArray<int> FirstNew; // per tile, its first InLink filed here, or -1 when it filed none
    hash_context hc;
    for (int i = Tiles.next_i(hc); i != -1; i = Tiles.next_i(hc)) {
        auto *rec = Tiles.elem_rec(i);
        if (List.Add(rec->value) < 0 || Keys.Add(int(rec->key.V1)) < 0 || Keys.Add(int(rec->key.V2)) < 0 ||
            FirstNew.Add(-1) < 0) {
            comms::CoreError("Out of memory padding a %d x %d paint store", SizeX, SizeY);
            return;
        }
    }
    auto Kind = [](const LayersSumm &s) { return TexelKind(__atomic_load_n(&s.Code, __ATOMIC_RELAXED)); };
    tbb::parallel_for(tbb::blocked_range<int>(0, List.Count()), [&](const tbb::blocked_range<int> &Range) {
        for (int i = Range.begin(); i != Range.end(); i++) {
            MapQuad *t = List[i];
            const int bx = Keys[2 * i] * 16, by = Keys[2 * i + 1] * 16;
            if (UnderFaces(FaceImage, SizeX, SizeY, bx, by)) {
                continue;
            }
            const int First = t->InLinks.Count();
            // The tiles around this one, found once each.
            int NearX[9], NearY[9], NearCount = 0;
            MapQuad *NearTile[9];
            auto NearAt = [&](int ntx, int nty) -> MapQuad * {
                for (int k = 0; k < NearCount; k++) {
                    if (NearX[k] == ntx && NearY[k] == nty) {
                        return NearTile[k];
                    }
                }
                MapQuad *n = TileAt(ntx, nty, false);
                if (NearCount < 9) {
                    NearX[NearCount] = ntx;
                    NearY[NearCount] = nty;
                    NearTile[NearCount++] = n;
                }
                return n;
            };
            for (int r = 0; r < 16; r++) {
                for (int c = 0; c < 16; c++) {
                    const int x = bx + c, y = by + r;
                    LayersSumm &s = t->Summ[16 * r + c];
                    if (x >= SizeX || y >= SizeY || Kind(s) != 0) {
                        continue;
                    }
                    for (int k = 0; k < 8; k++) {
                        const int nx = WrapInt(x + _ddx[k], SizeX), ny = WrapInt(y + _ddy[k], SizeY);
                        MapQuad *nt = NearAt(nx >> 4, ny >> 4);
                        if (nt == nullptr || Kind(nt->Summ[16 * (ny & 15) + (nx & 15)]) != 1) {
                            continue;
                        }
                        __atomic_store_n(&s.Code, WithTexelKind(s.Code, 2), __ATOMIC_RELAXED);
                        t->InLinks.Add(EdgePointInfo{int16_t(x), int16_t(y), int16_t(nx), int16_t(ny)});
                        break;
                    }
                }
            }
            if (t->InLinks.Count() > First) {
                FirstNew[i] = First;
            }
        }
    });
    for (int i = 0; i < List.Count(); i++) {
        if (FirstNew[i] < 0) {
            continue; // nothing filed: the tile itself is not read
        }
        MapQuad *t = List[i];
        for (int k = FirstNew[i]; k < t->InLinks.Count(); k++) {
            const EdgePointInfo e = t->InLinks[k];
            if (MapQuad *nt = TileAt(e.SrcX >> 4, e.SrcY >> 4, false)) {
                nt->OutLinks.Add(e);
            }
        }
    }
}

void ModelPointsScope::InitFaces(const DynArray<int> &Faces, bool PaintGrey) {
    if (Mesh == nullptr) {
        return;
    }
    bool AnyList = false;
    for (int i = 0; i < Faces.Count() && !AnyList; i++) {
        const int f = Faces[i];
        AnyList = f >= 0 && f < Mesh->Faces.Count() && Mesh->Faces[f].TexelList != nullptr;
    }
    if (!AnyList) {
        return;
    }
    // Looked up (and made when missing) once, here on the calling thread.
    OneLayerInfo *Base = Mesh->GetLayer(0);
    try {
        if (Dir != nullptr) {
            // Every tile a face's texel lies on is started once: then the face pass below
            // writes texels without a lock. The tiles exist already (marked dirty by the face
            // pass), so they are filed dirty row by row here, without the workers queueing on
            // the table's lock; only blocks the face pass did not make are made on the workers.
            for (int ty = 0; ty < Dir->H; ty++) {
                for (int tx = 0; tx < Dir->W; tx++) {
                    if (Dir->Touched[size_t(ty) * size_t(Dir->W) + size_t(tx)] != 0) {
                        AddDirty(tx, ty);
                    }
                }
            }
            tbb::parallel_for(tbb::blocked_range<int>(0, Dir->H), [&](const tbb::blocked_range<int> &r) {
                for (int ty = r.begin(); ty != r.end(); ty++) {
                    for (int tx = 0; tx < Dir->W; tx++) {
                        const size_t At = size_t(ty) * size_t(Dir->W) + size_t(tx);
                        if (Dir->Touched[At] != 0 && Dir->Blocks[At] == nullptr) {
                            Dir->Blocks[At] = Dir->Tiles[At]->AddLayerRefMT(Mesh, Base);
                        }
                    }
                }
            });
        }
        if (Dir != nullptr && Dir->Base != nullptr) {
            return; // the face pass wrote the texels' start state
        }
        tbb::parallel_for(tbb::blocked_range<int>(0, Faces.Count()), [&](const tbb::blocked_range<int> &r) {
            for (int i = r.begin(); i != r.end(); i++) {
                if (Faces[i] >= 0 && Faces[i] < Mesh->Faces.Count()) {
                    InitFaceMT(Faces[i], Base, PaintGrey);
                }
            }
        });
    } catch (const std::exception &e) {
        comms::CoreError("Paint store start state failed: %s", e.what());
    }
}

void ModelPointsScope::StartTile(int x, int y, OneLayerInfo *Base, MapQuad *&T, LayerQuad *&B) {
    MapQuadRef r;
    T = GetQuadRefMT(r, x, y, true, true, false) ? r.Tile : nullptr;
    B = T != nullptr ? T->AddLayerRefMT(Mesh, Base) : nullptr;
    if (T != nullptr) {
        __atomic_store_n(&T->Dirty, uint8_t(1), __ATOMIC_RELAXED);
    }
}

void ModelPointsScope::InitFaceMT(int Face, OneLayerInfo *Base, bool PaintGrey) {
    ShortPtArray *L = Mesh->Faces[Face].TexelList;
    if (L == nullptr) {
        return;
    }
    NearTiles Near;
    ShortPtEntry *e = L->Entries();
    for (int i = 0; i < L->Count; i++) {
        int x = e[i].X, y = e[i].Y;
        Wrap(x, y);
        int k = Near.Find(x >> 4, y >> 4);
        if (k < 0) {
            MapQuad *T;
            LayerQuad *B;
            if (Dir != nullptr && Dir->Touched[Dir->At(x, y)] != 0) {
                T = Dir->Tiles[Dir->At(x, y)];
                B = Dir->Blocks[Dir->At(x, y)];
            } else {
                StartTile(x, y, Base, T, B);
            }
            if (T == nullptr) {
                continue;
            }
            k = Near.Keep(x >> 4, y >> 4, T, B);
        }
        // Faces sharing a texel (overlapping UVs) write the same values to it.
        const int Index = 16 * (y & 15) + (x & 15);
        if (LayerQuad *b = Near.Block[k]; b != nullptr && PaintGrey) {
            float Zero = 0.0f;
            __atomic_store_n(&b->Points[Index].Color, 0xFF808080u, __ATOMIC_RELAXED);
            __atomic_store(&b->Points[Index].Depth, &Zero, __ATOMIC_RELAXED);
        }
        __atomic_store_n(&Near.Tile[k]->Summ[Index].Freeze, uint16_t(0), __ATOMIC_RELAXED);
    }
}

bool ModelPointsScope::CreateFromMesh(PolyMesh *pm, int RT, bool PaintGrey) {
    if (pm == nullptr) {
        return false;
    }
    InitPLFN();
    if (SizeX < 1 || SizeY < 1 || SizeX > MaxStoreSide || SizeY > MaxStoreSide) {
        comms::CoreError("Paint texture size %d x %d is outside 1..%d", SizeX, SizeY, MaxStoreSide);
        return false;
    }
    const size_t Texels = size_t(SizeX) * size_t(SizeY);
    StoreBuildScratch *Work = Scratch != nullptr ? Scratch : SpareScratch.exchange(nullptr);
    Scratch = nullptr;
    if (Work == nullptr) {
        Work = new (std::nothrow) StoreBuildScratch;
    }
    if (Work == nullptr || !Work->FaceImage.Reuse(int64_t(Texels))) {
        delete Work;
        comms::CoreError("Out of memory building a %d x %d paint store", SizeX, SizeY);
        delete SpareScratch.exchange(nullptr);
        ShedPools();
        return false;
    }
    int *FaceImage = Work->FaceImage.Items;
    EdgeTables *Tables = &Work->Tables;
    // Filled by the workers: on fresh pages each clears those it first touches.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, (Texels + 65535) / 65536), [&](const tbb::blocked_range<size_t> &r) {
        const size_t From = r.begin() * 65536, To = std::min(Texels, r.end() * 65536);
        std::memset(FaceImage + From, 0xFF, (To - From) * sizeof(int));
    });
    FullRefresh = true;
    Mesh = pm;
    InitSZTM();

    DynArray<int> Fids;
    for (int f = 0; f < pm->Faces.Count(); f++) {
        if (pm->Faces[f].RTIndex == RT) {
            Fids.Add(f);
        }
    }
    // Without the directory the workers take the locked road to every tile.
    StoreTileDirectory *Directory = new (std::nothrow) StoreTileDirectory;
    if (Directory != nullptr && !Directory->Make(SizeX, SizeY)) {
        delete Directory;
        Directory = nullptr;
    }
    bool HasBase = false;
    for (int i = 0; i < pm->LayerList.Count() && !HasBase; i++) {
        HasBase = pm->LayerList[i] != nullptr && pm->LayerList[i]->LayerID == 0;
    }
    if (Directory != nullptr && HasBase) {
        // The layer exists, so looking it up here makes nothing, as in InitFaces.
        Directory->Base = pm->GetLayer(0);
        Directory->PaintGrey = PaintGrey;
    }
    Dir = Directory;
    mpsFace::mps = this;
    mpsFace::pm = pm;
    mpsFace::Buff = FaceImage;
    mpsFace::fids = &Fids;
    OversizedFaces.store(0);
    // The edge tables read only the mesh's corners, so they are built beside the face pass,
    // on the workers it leaves waiting for fresh memory. Failures are logged afterwards, in
    // the order the two passes had when they ran one after the other.
    std::string FaceFailure, EdgeFailure;
    bool FaceFailed = false, EdgeFailed = false, Edges = false;
    {
        // A rebuild frees the faces' old lists first: every chunk they empty takes new lists,
        // so the new lists need no fresh pages for the kernel to clear.
        const ShortPtArray::ChunkReuse Reuse;
        tbb::parallel_for(tbb::blocked_range<int>(0, Fids.Count()), [&](const tbb::blocked_range<int> &r) {
            for (int i = r.begin(); i != r.end(); i++) {
                FaceInfo &F = pm->Faces[Fids[i]];
                ShortPtArray::Free(F.TexelList);
                F.TexelList = nullptr;
            }
        });
        tbb::parallel_invoke(
            [&FaceFailure, &FaceFailed] {
                try {
                    tbb::parallel_for(tbb::blocked_range<int>(0, mpsFace::fids->Count()), [](const tbb::blocked_range<int> &r) {
                        for (int i = r.begin(); i != r.end(); i++) {
                            mpsFace::tbb_CreateForFace(i);
                        }
                    }, tbb::auto_partitioner());
                } catch (const std::exception &e) {
                    FaceFailure = e.what();
                    FaceFailed = true;
                }
            },
            [&] {
                try {
                    Edges = Tables->Build(pm, Fids);
                } catch (const std::exception &e) {
                    EdgeFailure = e.what();
                    EdgeFailed = true;
                }
            });
    }
    if (Directory != nullptr) {
        Directory->GiveBack(); // for the tiles padding makes
    }
    if (FaceFailed) {
        comms::CoreError("Paint store build failed: %s", FaceFailure.c_str());
    }
    if (OversizedFaces.load() > 0) {
        comms::CoreLog("%d faces have a UV box larger than the texture; they hold no texels", OversizedFaces.load());
    }

    if (EdgeFailed) {
        comms::CoreError("Paint store edge tables failed: %s", EdgeFailure.c_str());
    }
    mpsFace::fids = nullptr;
    // Any thread adds to the totals at any time (the voxel job, the read-ahead), so they are
    // read as they are written.
    comms::CoreLog("malloc_time=%f, free_time=%f", std::atomic_ref<double>(malloc_time).load(std::memory_order_relaxed),
                   std::atomic_ref<double>(free_time).load(std::memory_order_relaxed));

    if (Edges) {
        PadSeams(pm, RT, FaceImage, Tables);
    } else {
        comms::CoreError("Out of memory finding the seams of a %d x %d paint store; seams are not padded", SizeX, SizeY);
    }
    try {
        PadBorders(FaceImage);
    } catch (const std::exception &e) {
        comms::CoreError("Paint store border padding failed: %s", e.what());
    }

    SetCurrentLayerToDirtyFaces(0, false);
    InitFaces(Fids, PaintGrey);
    Dir = nullptr;
    delete Directory;
    Scratch = Work;
    ReleaseScratch = KeepScratch;
    mpsFace::Buff = nullptr;
    delete SpareScratch.exchange(nullptr); // another deleted store's, not needed here
    ShedPools();
    return true;
}

void ModelPointsScope::CreateRUvHash(PolyMesh *pm) {
    ReUVHash.reset();
    if (pm == nullptr) {
        return;
    }
    DynArray<unsigned int> Vs;
    for (int f = 0; f < pm->Faces.Count(); f++) {
        ModelPointsScope *s = GetStoreOf(pm, pm->Faces[f].RTIndex);
        if (s == nullptr) {
            continue;
        }
        Vs.Clear();
        const int n = pm->GetFaceVerts(unsigned(f), Vs);
        for (int i = 2; i < n; i++) {
            const unsigned int c[3] = {Vs[0], Vs[i - 1], Vs[i]};
            if (c[0] >= unsigned(pm->Corners.Count()) || c[1] >= unsigned(pm->Corners.Count()) ||
                c[2] >= unsigned(pm->Corners.Count())) {
                continue;
            }
            const VertexUV &a = pm->Corners[int(c[0])], &b = pm->Corners[int(c[1])], &d = pm->Corners[int(c[2])];
            ReUVHash.add(tri_DWORD{a.PosIndex, b.PosIndex, d.PosIndex},
                         ReUVHashElem{a.UV.x, a.UV.y, b.UV.x, b.UV.y, d.UV.x, d.UV.y, s});
        }
    }
}
