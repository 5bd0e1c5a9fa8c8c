// The store as whole images: imports into one layer, exports of the composited state and of one
// layer, and the resampling of every layer into another store.
#include "app/layers/StoreExchange.h"

#include "app/layers/OneLayerInfo.h"
#include "app/layers/ShortPtArray.h"
#include "app/layers/TexelQueries.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/pens/TexturePattern.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cPool.h"
#include "comms/image/tiff_io.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

using comms::cVec2;
using comms::cVec3;

namespace {

// Words of the byte 23 that the normal exports leave outside the covered texels.
constexpr uint32_t NormalBackground = 0x17171717u;

// Callers need this check first: besides rejecting a null pointer, it guarantees sizes of at least
// 1, so the later divisions by SizeX and SizeY are defined. The length of a buffer is not checked;
// the caller has to supply SizeX * SizeY elements.
bool Usable(const ModelPointsScope &S, const void *Image, const char *What) {
    if (Image == nullptr || S.SizeX < 1 || S.SizeY < 1) {
        comms::CoreError("%s: no image or a store without size", What);
        return false;
    }
    return true;
}

// Store row 0 lands on the last image row. In a 4 x 3 store, texel (1, 0) goes to 1 + 2 * 4 = 9,
// while PlainAt gives 1. y must be below SizeY, or the unsigned row number wraps around.
size_t FlippedAt(const ModelPointsScope &S, int x, int y) { return size_t(x) + size_t(S.SizeY - 1 - y) * size_t(S.SizeX); }
size_t PlainAt(const ModelPointsScope &S, int x, int y) { return size_t(x) + size_t(y) * size_t(S.SizeX); }

// The lookup before the add keeps a tile that is already listed from being added twice. No lock is
// taken, so this is called from the serial loops and not from the resampling workers.
void MarkTileDirty(ModelPointsScope &S, uint32_t tx, uint32_t ty) {
    const bi_DWORD k{tx, ty};
    if (S.DirtyTiles.get(k) == nullptr) {
        S.DirtyTiles.add(k, 1u);
    }
}

// f(Tile, texel index, x, y) for every texel of every tile, in table order, inside the texture.
template <class Fn> void ForEachTexel(ModelPointsScope &S, Fn f) {
    hash_context c;
    for (int i = S.Tiles.next_i(c); i != -1; i = S.Tiles.next_i(c)) {
        auto *rec = S.Tiles.elem_rec(i);
        MapQuad *T = rec->value;
        for (int k = 0; k < 256; k++) {
            // The tile key counts blocks of 16 texels, and k runs row by row inside one. For tile
            // (3, 1) and k = 37, the low four bits give 5 and the rest 2, so the texel is (53,
            // 18).
            const int x = int(rec->key.V1) * 16 + (k & 15), y = int(rec->key.V2) * 16 + (k >> 4);
            // When a size is not a multiple of 16, the last tiles reach past the texture. Without
            // this test the callers would write outside their images.
            if (x < S.SizeX && y < S.SizeY) {
                f(T, k, x, y);
            }
        }
    }
}

// f(Block, texel index, x, y) over the tiles holding the layer's block.
template <class Fn> void ForEachLayerTexel(ModelPointsScope &S, int LayerID, Fn f) {
    // The tile is handed on along with the block because the exports take the texel's kind from
    // the composited Summ but its value from the layer.
    ForEachTexel(S, [&](MapQuad *T, int k, int x, int y) {
        if (LayerQuad *b = T->FindLayer(LayerID)) {
            f(T, b, k, x, y);
        }
    });
}

// Writes into the layer's blocks of the existing tiles: Eligible(kind) picks texels, Wants(k, x,
// y) says whether a texel brings something non-empty (a missing block is made only then) and
// Apply(point, x, y) writes it. Tiles holding the block afterwards become dirty.
template <class E, class W, class A> bool ImportInto(ModelPointsScope &S, int LayerID, E Eligible, W Wants, A Apply) {
    OneLayerInfo *L = S.Mesh != nullptr ? S.Mesh->GetLayer(LayerID) : nullptr;
    if (L == nullptr) {
        comms::CoreError("Import into layer %d: the store has no mesh or the layer cannot be made", LayerID);
        return false;
    }
    hash_context c;
    for (int i = S.Tiles.next_i(c); i != -1; i = S.Tiles.next_i(c)) {
        auto *rec = S.Tiles.elem_rec(i);
        MapQuad *T = rec->value;
        const int x0 = int(rec->key.V1) * 16, y0 = int(rec->key.V2) * 16;
        // Both loops below share this test, so the texels that can cause a block to be made are
        // the same ones that get written.
        auto Inside = [&](int k) {
            return x0 + (k & 15) < S.SizeX && y0 + (k >> 4) < S.SizeY && Eligible(TexelKind(T->Summ[k].Code));
        };
        LayerQuad *b = T->FindLayerRecord(L);
        // Only a missing block needs the scan, which stops at the first texel with something to
        // bring. Tiles the image leaves empty therefore get no block for this layer.
        if (b == nullptr) {
            bool Any = false;
            for (int k = 0; k < 256 && !Any; k++) {
                Any = Inside(k) && Wants(x0 + (k & 15), y0 + (k >> 4));
            }
            if (!Any) {
                continue;
            }
            b = T->AddLayerRef(S.Mesh, L);
            if (b == nullptr) {
                continue; // logged by the block filing
            }
        }
        // Wants is not asked again here. Once the block exists, empty input is written too, so a
        // transparent pixel in a colour import replaces paint the layer already had there.
        for (int k = 0; k < 256; k++) {
            if (Inside(k)) {
                Apply(b->Points[k], x0 + (k & 15), y0 + (k >> 4));
            }
        }
        T->Dirty = 1;
        MarkTileDirty(S, rec->key.V1, rec->key.V2);
    }
    return true;
}

bool KindOne(uint32_t Kind) { return Kind == 1; }

// Depth import: every eligible texel of kind 1 takes Sample(x, y) * Scale + Offset.
template <class F> bool ImportDepth(ModelPointsScope &S, int LayerID, float Scale, float Offset, F Sample) {
    // Where a block is missing, Value runs once for the scan and again for the write, so Sample
    // has to return the same result on repeated calls.
    auto Value = [&](int x, int y) { return Sample(x, y) * Scale + Offset; };
    // The test is on the scaled result, not on the sample. With Scale 2 and Offset -1, a sample of
    // 0.5 gives 0 and calls for no block, while a sample of 0 gives -1 and does.
    return ImportInto(
        S, LayerID, KindOne, [&](int x, int y) { return std::fabs(Value(x, y)) > 1e-8f; },
        [&](OneLayerPoint2D &p, int x, int y) { p.Depth = Value(x, y); });
}

// The tangent-space normal bytes (X, Y) of a composited texel, kept inside the unit disc.
void NormalXY(const LayersSumm &s, int &X, int &Y) {
    // Both bytes are centred on 128, so one centre is taken off the sum. 140 and 120 stand for +12
    // and -8, and give 132, which is +4.
    X = int(s.NrmX) + int(s.LNrmX) - 128;
    Y = int(s.NrmY) + int(s.LNrmY) - 128;
    clampnm(X, Y);
}

uint32_t Byte(float v) { return uint32_t(std::clamp(v, 0.0f, 255.0f)); }
uint32_t RoundedByte(float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 255.0f))); }

// The multiplication repeats the level in the three low bytes: 0x40 gives 0xFF404040.
uint32_t OpaqueGrey(uint8_t Level) { return 0xFF000000u + 0x010101u * Level; }

void FillBackground(const ModelPointsScope &S, uint32_t *Image) {
    std::fill(Image, Image + size_t(S.SizeX) * size_t(S.SizeY), NormalBackground);
}

// Workers of a re-projection may meet one destination texel from two faces whose UVs overlap;
// each tile's writes go through one of these locks.
volatile unsigned char TileWriteLocks[256];

// One tile maps to the same lock for every worker. Different tiles may share a lock, which costs
// only waiting, since a worker holds one at a time. Address 0x12345600 gives 0x56 ^ 0x34 = 0x62,
// so lock 98.
volatile unsigned char &WriteLockOf(const MapQuad *T) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(T);
    return TileWriteLocks[(a >> 8 ^ a >> 16) & 255];
}

// Runs Body(i) for i in 0 .. Count - 1 over the worker threads; false (logged) when the
// scheduler gave out.
template <class Fn> bool ParallelOver(int Count, Fn Body) {
    // TBB rethrows in the calling thread what a body throws, so a std::exception from Body ends
    // here as well. Remaining indices may then be skipped, leaving the work partly done.
    try {
        tbb::parallel_for(tbb::blocked_range<int>(0, Count), [&](const tbb::blocked_range<int> &r) {
            for (int i = r.begin(); i != r.end(); i++) {
                Body(i);
            }
        });
    } catch (const std::exception &e) {
        comms::CoreError("Paint resampling failed: %s", e.what());
        return false;
    }
    return true;
}

} // namespace

// ---- imports

bool ModelPointsScope::ImportLayerColor(const uint32_t *Image, int LayerID, bool AllTexels) {
    if (!Usable(*this, Image, "Colour import")) {
        return false;
    }
    // Alpha decides whether a pixel counts as paint when a block is missing. The write copies the
    // whole word, alpha included.
    return ImportInto(
        *this, LayerID, [&](uint32_t Kind) { return AllTexels || Kind == 1 || Kind == 2; },
        [&](int x, int y) { return (Image[FlippedAt(*this, x, y)] >> 24) != 0; },
        [&](OneLayerPoint2D &p, int x, int y) { p.Color = Image[FlippedAt(*this, x, y)]; });
}

bool ModelPointsScope::ImportLayerSpecular(const uint32_t *Image, int LayerID) {
    if (!Usable(*this, Image, "Specular import")) {
        return false;
    }
    return ImportInto(
        *this, LayerID, KindOne, [&](int x, int y) { return (Image[FlippedAt(*this, x, y)] & 0xFFu) != 0; },
        [&](OneLayerPoint2D &p, int x, int y) {
            const uint32_t c = Image[FlippedAt(*this, x, y)];
            // The level is weighted by alpha: 200 at alpha 128 gives 200 * 128 / 255 = 100. Both
            // forms written by ExportLayerSpecular come back unchanged, one as s * 255 / 255 and
            // the other as 255 * s / 255.
            p.Specular = uint8_t(((c >> 8) & 0xFFu) * (c >> 24) / 255u);
        });
}

bool ModelPointsScope::ImportLayerDisplacement(const float *Image, int W, int H, int LayerID, float Scale, float Offset) {
    // W and H belong to the array and may differ from the store's size, since the sampling below
    // works with fractions of the texture.
    if (!Usable(*this, Image, "Depth import") || W < 1 || H < 1) {
        comms::CoreError("Depth import: a %d x %d array", W, H);
        return false;
    }
    return ImportDepth(*this, LayerID, Scale, Offset, [&](int x, int y) {
        // The array is read in store row order, without the vertical flip of the pattern and image
        // imports. This matches the row order in which the depth exports write.
        return GetInterpFloat(Image, W, H, float(x) / float(SizeX), float(y) / float(SizeY));
    });
}

bool ModelPointsScope::ImportLayerDisplacement(TexturePattern *Pattern, int LayerID, float Scale, float Offset) {
    if (!Usable(*this, Pattern, "Depth import from a pattern")) {
        return false;
    }
    return ImportDepth(*this, LayerID, Scale, Offset, [&](int x, int y) {
        // Samples are taken at texel centres with v turned over. For SizeY = 4, row 0 reads at
        // 0.875 and row 3 at 0.125.
        return Pattern->getPixelUV((float(x) + 0.5f) / float(SizeX), (float(SizeY - y) - 0.5f) / float(SizeY)).y;
    });
}

bool ModelPointsScope::ImportLayerDisplacement(tiff_io *Image, int LayerID, float Scale, float Offset) {
    if (!Usable(*this, Image, "Depth import from an image")) {
        return false;
    }
    return ImportDepth(*this, LayerID, Scale, Offset, [&](int x, int y) {
        return Image->GetPixelF((float(x) + 0.5f) / float(SizeX), (float(SizeY - y) - 0.5f) / float(SizeY), 0);
    });
}

// ---- exports of the composited state

bool ModelPointsScope::ExportColor(uint32_t *Image) {
    if (!Usable(*this, Image, "Colour export")) {
        return false;
    }
    ForEachTexel(*this, [&](MapQuad *T, int k, int x, int y) {
        // Texels of kind 0 and places without a tile keep what the caller's buffer held, so the
        // caller has to fill it beforehand. The specular and depth exports behave the same way;
        // the normal exports fill the background themselves.
        if (TexelKind(T->Summ[k].Code) != 0) {
            Image[FlippedAt(*this, x, y)] = T->Summ[k].Color;
        }
    });
    return true;
}

bool ModelPointsScope::ExportSpecular(uint32_t *Image) {
    if (!Usable(*this, Image, "Specular export")) {
        return false;
    }
    ForEachTexel(*this, [&](MapQuad *T, int k, int x, int y) {
        if (TexelKind(T->Summ[k].Code) != 0) {
            Image[FlippedAt(*this, x, y)] = OpaqueGrey(T->Summ[k].Specular);
        }
    });
    return true;
}

bool ModelPointsScope::ExportDisplacement(float *Depth) {
    if (!Usable(*this, Depth, "Depth export")) {
        return false;
    }
    ForEachTexel(*this, [&](MapQuad *T, int k, int x, int y) {
        if (TexelKind(T->Summ[k].Code) != 0) {
            Depth[PlainAt(*this, x, y)] = T->Summ[k].Depth;
        }
    });
    return true;
}

bool ModelPointsScope::ExportNormarls(uint32_t *Image, bool FlipGreen) {
    if (!Usable(*this, Image, "Normal export")) {
        return false;
    }
    FillBackground(*this, Image);
    ForEachTexel(*this, [&](MapQuad *T, int k, int x, int y) {
        if (TexelKind(T->Summ[k].Code) == 0) {
            return;
        }
        int X, Y;
        NormalXY(T->Summ[k], X, Y);
        const float dx = float(X - 128), dy = float(Y - 128);
        // Z completes a vector of radius 128, whose square is 16384; the max keeps rounding from
        // giving a negative root. X = 176 and Y = 128 give 128 + sqrt(14080) = 246.7, stored as
        // 246. A flat normal reaches 256, which Byte limits to 255.
        const float Z = 128.0f + std::sqrt(std::max(0.0f, 16384.0f - dx * dx - dy * dy));
        if (FlipGreen) {
            Y = 256 - Y;
        }
        // X is mirrored about 128 whatever FlipGreen says: 176 becomes 80. Doing the flips after Z
        // is harmless, as Z depends only on the squares.
        X = 256 - X;
        Image[FlippedAt(*this, x, y)] = 0xFF000000u | Byte(float(X)) << 16 | Byte(float(Y)) << 8 | Byte(Z);
    });
    return true;
}

bool ModelPointsScope::ExportWorldNormarls(uint32_t *Image, bool) {
    if (!Usable(*this, Image, "World normal export") || Mesh == nullptr) {
        return false;
    }
    FillBackground(*this, Image);
    // The walk goes by faces rather than tiles because the tangent frame from GetTBN belongs to a
    // face. Where two faces list the same texel, the later one's value stays.
    for (int f = 0; f < Mesh->Faces.Count(); f++) {
        ShortPtArray *L = Mesh->Faces[f].TexelList;
        if (L == nullptr || GetStoreOf(Mesh, Mesh->Faces[f].RTIndex) != this) {
            continue;
        }
        const ShortPtEntry *e = L->Entries();
        for (int i = 0; i < L->Count; i++) {
            int x = e[i].X, y = e[i].Y;
            // Wrapping comes first so that the texel lookup, the frame and the image index below
            // use the same coordinates.
            Wrap(x, y);
            const LayersSumm *s = GetAbsoluteLS(x, y);
            if (s == nullptr || TexelKind(s->Code) == 0) {
                continue;
            }
            cVec3 T, B, N;
            GetTBN(f, (float(x) + 0.5f) / float(SizeX), (float(y) + 0.5f) / float(SizeY), T, B, N);
            int X, Y;
            NormalXY(*s, X, Y);
            const int a = X - 128, b = Y - 128;
            const float c = std::floor(std::sqrt(float(std::max(0, 16384 - a * a - b * b))));
            cVec3 t(float(a), float(b), c);
            // Flooring c, and the cut-off at zero, leave the length slightly off 128. For a = 48
            // and b = 0, c is 118 and the length about 127.4, so the vector is scaled to unit
            // length before it is turned.
            const float l = t.Length();
            t = l > 0.0f ? t / l : t;
            const cVec3 w = T * t.x + B * t.y - N * t.z;
            // The encoding negates w, which cancels the minus on N but leaves T and B reversed. A
            // flat texel with N = (0, 0, 1) has w.z = -1 and gives 0xFFFF8080: world z sits in
            // bits 16 to 23 and x in the lowest byte.
            Image[FlippedAt(*this, x, y)] = 0xFF000000u | RoundedByte(128.0f - 127.0f * w.z) << 16 |
                                            RoundedByte(128.0f - 127.0f * w.y) << 8 | RoundedByte(128.0f - 127.0f * w.x);
        }
    }
    return true;
}

// ---- exports of one layer

bool ModelPointsScope::ExportLayerColor(uint32_t *Image, int LayerID) {
    if (!Usable(*this, Image, "Layer colour export")) {
        return false;
    }
    ForEachLayerTexel(*this, LayerID, [&](MapQuad *T, LayerQuad *b, int k, int x, int y) {
        if (TexelKind(T->Summ[k].Code) == 1) {
            const uint32_t c = b->Points[k].Color;
            // Alpha 0 would read as "no paint" to whoever imports the map back.
            Image[FlippedAt(*this, x, y)] = (c >> 24) == 0 ? c | 0x01000000u : c;
        }
    });
    return true;
}

bool ModelPointsScope::ExportLayerSpecular(uint32_t *Image, int LayerID, bool AlphaForm) {
    if (!Usable(*this, Image, "Layer specular export")) {
        return false;
    }
    ForEachLayerTexel(*this, LayerID, [&](MapQuad *T, LayerQuad *b, int k, int x, int y) {
        if (TexelKind(T->Summ[k].Code) != 0) {
            const uint8_t s = b->Points[k].Specular;
            // The alpha form is white with the level as alpha, so 0x40 gives 0x40FFFFFF. The sum
            // cannot carry, because the two parts share no bits.
            Image[FlippedAt(*this, x, y)] = AlphaForm ? 0xFFFFFFu + (uint32_t(s) << 24) : OpaqueGrey(s);
        }
    });
    return true;
}

bool ModelPointsScope::ExportLayerDisplacement(float *Depth, int LayerID) {
    if (!Usable(*this, Depth, "Layer depth export")) {
        return false;
    }
    ForEachLayerTexel(*this, LayerID, [&](MapQuad *T, LayerQuad *b, int k, int x, int y) {
        // Kind 1 alone is exported here, the same kind the depth imports write to, whereas the
        // composited depth export takes every kind but 0.
        if (TexelKind(T->Summ[k].Code) == 1) {
            Depth[PlainAt(*this, x, y)] = b->Points[k].Depth;
        }
    });
    return true;
}

// ---- resampling into another store

namespace mpsRsz {

// ResizeTo sets these before it starts the workers, which take them as their input. Being shared
// by the whole process, they allow one resampling at a time.
PolyMesh *M = nullptr;
ModelPointsScope *Cur = nullptr;
ModelPointsScope *Dest = nullptr;
comms::cList<pItm> Items;

namespace {

// The source tiles one destination tile reads, looked up once per tile rather than at every
// texel, with their blocks of the layer being resampled.
struct SourceTiles {
    static constexpr int Max = 16;
    int TX[Max], TY[Max];
    MapQuad *Tile[Max];
    LayerQuad *Block[Max];
    int Count = 0;

    // The block of that layer on source tile (tx, ty), or null.
    LayerQuad *Find(int tx, int ty, int LayerID) {
        // A cached hit ignores LayerID, so SetLayer must have been called with the same layer
        // first; otherwise the block of another layer would come back.
        for (int i = 0; i < Count; i++) {
            if (TX[i] == tx && TY[i] == ty) {
                return Block[i];
            }
        }
        MapQuad **p = Cur->Tiles.get(bi_DWORD{uint32_t(tx), uint32_t(ty)});
        MapQuad *T = p != nullptr ? *p : nullptr;
        LayerQuad *b = T != nullptr ? T->FindLayer(LayerID) : nullptr;
        // Absent tiles are remembered too, as null, which saves repeated lookups. Once 16 entries
        // are in use, further tiles are still found correctly but looked up each time.
        if (Count < Max) {
            TX[Count] = tx;
            TY[Count] = ty;
            Tile[Count] = T;
            Block[Count] = b;
            Count++;
        }
        return b;
    }
    // Tile positions stay valid from one layer to the next, so only the block pointers are
    // renewed. Before the first layer the list is empty and nothing happens.
    void SetLayer(int LayerID) {
        for (int i = 0; i < Count; i++) {
            Block[i] = Tile[i] != nullptr ? Tile[i]->FindLayer(LayerID) : nullptr;
        }
    }
};

int Wrapped(int v, int Size) {
    // The remainder keeps the sign of v in C++: -1 with Size 1024 gives -1, which becomes 1023.
    const int r = v % Size;
    return r < 0 ? r + Size : r;
}

} // namespace

// Per texel the same as the old store's CheckLayerPresence and GetInterpLayer at its centre.
void Project(int Index) {
    // Each item is a different destination tile, handled by one worker, so the points are written
    // without a lock.
    const pItm &It = Items[Index];
    SourceTiles Near;
    const bool Readable = Cur->Tiles.table != nullptr;
    for (int l = 0; l < M->LayerList.Count() && Readable; l++) {
        OneLayerInfo *L = M->LayerList[l];
        Near.SetLayer(L->LayerID);
        // The block is made at the first texel that finds the layer around it.
        LayerQuad *b = nullptr;
        for (int k = 0; k < 256; k++) {
            // This is the texel's centre as a fraction of the destination. Tile 2 with k = 5 in a
            // width of 1024 gives 37.5 / 1024 = 0.0366.
            const float u = float((16.0 * It.x + (k & 15) + 0.5) / Dest->SizeX);
            const float v = float((16.0 * It.y + (k >> 4) + 0.5) / Dest->SizeY);
            int x0, y0;
            float fx, fy;
            if (!LocateTexel(Cur->SizeX, Cur->SizeY, u, v, x0, y0, fx, fy)) {
                continue;
            }
            const OneLayerPoint2D *P[4];
            bool Present = false;
            for (int c = 0; c < 4; c++) {
                // Bit 0 of c steps right and bit 1 steps down, which yields the four neighbours.
                // Wrapping lets the last column blend with the first.
                const int x = Wrapped(x0 + (c & 1), Cur->SizeX), y = Wrapped(y0 + (c >> 1), Cur->SizeY);
                const LayerQuad *q = Near.Find(x >> 4, y >> 4, L->LayerID);
                P[c] = q != nullptr ? &q->Points[16 * (y & 15) + (x & 15)] : nullptr;
                Present |= q != nullptr;
            }
            // One neighbour with a block is enough; the others are passed to the blend as null.
            if (!Present) {
                continue;
            }
            if (b == nullptr && (b = It.Tile->AddLayerRefMT(M, L)) == nullptr) {
                // Without a block nothing of this layer can be stored in the tile, so its other
                // texels are skipped and the next layer is tried.
                break;
            }
            BlendLayerPoints(P, fx, fy, &b->Points[k]);
        }
    }
    It.Tile->Dirty = 1;
}

namespace {

// A fan triangle of a face found in the reverse UV hash: its UVs before and now.
struct KeptTri {
    ReUVHashElem Old;
    cVec2 C0, C1, C2;
};

} // namespace

void Project2(int Face) {
    FaceInfo &F = M->Faces[Face];
    if (F.TexelList == nullptr || GetStoreOf(M, F.RTIndex) != Dest) {
        return;
    }
    DynArray<unsigned int> Vs;
    const int n = M->GetFaceVerts(unsigned(Face), Vs);
    DynArray<KeptTri> Kept;
    // The face is split into a fan around its first corner: a quad gives corners 0, 1, 2 and 0, 2,
    // 3. Triangles missing from the hash are dropped, and a face with none left is not touched.
    for (int l = 2; l < n; l++) {
        const unsigned int c[3] = {Vs[0], Vs[l - 1], Vs[l]};
        if (c[0] >= unsigned(M->Corners.Count()) || c[1] >= unsigned(M->Corners.Count()) ||
            c[2] >= unsigned(M->Corners.Count())) {
            continue;
        }
        const VertexUV &a = M->Corners[int(c[0])], &b = M->Corners[int(c[1])], &d = M->Corners[int(c[2])];
        if (const ReUVHashElem *e = ModelPointsScope::ReUVHash.get(tri_DWORD{a.PosIndex, b.PosIndex, d.PosIndex})) {
            Kept.Add(KeptTri{*e, a.UV, b.UV, d.UV});
        }
    }
    if (Kept.Count() == 0) {
        return;
    }
    const int Layers = M->LayerList.Count();
    DynArray<LayerQuad *> Blocks; // the current tile's block of each layer, made on demand
    for (int l = 0; l < Layers; l++) {
        Blocks.Add(nullptr);
    }
    // The loops below index Blocks by layer, so a list that could not grow to full length must
    // stop the face here.
    if (Blocks.Count() != Layers) {
        comms::CoreError("Out of memory re-projecting face %d", Face);
        return;
    }
    MapQuadRef R;
    MapQuad *BlocksOf = nullptr;
    const ShortPtEntry *e = F.TexelList->Entries();
    for (int i = 0; i < F.TexelList->Count; i++) {
        const cVec2 p((float(e[i].X) + 0.5f) / float(Dest->SizeX), (float(e[i].Y) + 0.5f) / float(Dest->SizeY));
        int Best = -1;
        float BestOut = 0.0f, s = 0.0f, t = 0.0f;
        for (int k = 0; k < Kept.Count(); k++) {
            float ks, kt, Out;
            // The triangle with the smallest Out wins: 0.3 followed by 0.1 selects the second. On
            // a tie the earlier one stays.
            if (getuv(p, Kept[k].C0, Kept[k].C1, Kept[k].C2, ks, kt, Out) && (Best < 0 || Out < BestOut)) {
                Best = k;
                BestOut = Out;
                s = ks;
                t = kt;
            }
        }
        if (Best < 0 || !Dest->GetQuadRefMT(R, e[i].X, e[i].Y, true, true, false)) {
            continue;
        }
        // Blocks holds pointers into one tile only. Keeping them after a change of tile would
        // write this face's paint into the previous tile.
        if (R.Tile != BlocksOf) {
            BlocksOf = R.Tile;
            for (int l = 0; l < Layers; l++) {
                Blocks[l] = nullptr;
            }
        }
        const ReUVHashElem &o = Kept[Best].Old;
        ModelPointsScope *Src = o.Store;
        // The weights found among the current UVs are applied to the old ones. With s = 0.25, t =
        // 0.5 and old U of 0.2, 0.6 and 0.4, ou is 0.2 + 0.1 + 0.1 = 0.4.
        const float ou = o.U0 + s * (o.U1 - o.U0) + t * (o.U2 - o.U0);
        const float ov = o.V0 + s * (o.V1 - o.V0) + t * (o.V2 - o.V0);
        for (int l = 0; l < Layers; l++) {
            OneLayerInfo *L = M->LayerList[l];
            // Presence is tested before a block is made, so layers without paint at the old place
            // add no blocks and leave the destination point as it was.
            if (Src == nullptr || !Src->CheckLayerPresence(ou, ov, L->LayerID, false)) {
                continue;
            }
            if (Blocks[l] == nullptr && (Blocks[l] = R.Tile->AddLayerRefMT(M, L)) == nullptr) {
                continue;
            }
            OneLayerPoint2D Pt{};
            Src->GetInterpLayer(ou, ov, L->LayerID, &Pt, false);
            // The source is read before locking, so the lock covers just the three assignments. It
            // keeps overlapping faces from leaving a point with the colour of one and the depth of
            // another.
            comms::cSpinLockGuard Guard(&WriteLockOf(R.Tile));
            OneLayerPoint2D &d = Blocks[l]->Points[R.Index];
            d.Color = Pt.Color;
            d.Depth = Pt.Depth;
            d.Specular = Pt.Specular;
        }
    }
}

} // namespace mpsRsz

void ModelPointsScope::ResizeTo(ModelPointsScope *Dest) {
    PolyMesh *M = Dest != nullptr && Dest->Mesh != nullptr ? Dest->Mesh : Mesh;
    if (Dest == nullptr || Dest->SizeX < 1 || Dest->SizeY < 1 || M == nullptr) {
        comms::CoreError("Paint resampling: no destination store, or one without size or mesh");
        return;
    }
    mpsRsz::M = M;
    mpsRsz::Dest = Dest;
    mpsRsz::Cur = this;
    // With an empty reverse UV hash, the UVs are taken as unchanged and each existing destination
    // tile is sampled at the same UV. Otherwise the paint follows the faces from their old UVs to
    // the current ones.
    if (ReUVHash.elem_count() == 0) {
        mpsRsz::Items.Clear();
        hash_context c;
        for (int i = Dest->Tiles.next_i(c); i != -1; i = Dest->Tiles.next_i(c)) {
            auto *rec = Dest->Tiles.elem_rec(i);
            // Copying the table into a list gives the workers an index to divide up. The dirty
            // table is filled in this serial loop because MarkTileDirty has no lock.
            mpsRsz::Items.Add(mpsRsz::pItm{int(rec->key.V1), int(rec->key.V2), rec->value});
            MarkTileDirty(*Dest, rec->key.V1, rec->key.V2);
        }
        ParallelOver(mpsRsz::Items.Count(), mpsRsz::Project);
        mpsRsz::Items.Free();
        return;
    }
    ParallelOver(M->Faces.Count(), mpsRsz::Project2);
    hash_context c;
    // Project2 sets no dirty flags, so every tile of the destination is marked here, whether or
    // not a face wrote to it.
    for (int i = Dest->Tiles.next_i(c); i != -1; i = Dest->Tiles.next_i(c)) {
        auto *rec = Dest->Tiles.elem_rec(i);
        rec->value->Dirty = 1;
        MarkTileDirty(*Dest, rec->key.V1, rec->key.V2);
    }
}
