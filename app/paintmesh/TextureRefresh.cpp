// The store's texture refresh: dirty tiles are recomposited and given normals on worker
// threads, the padding around the UV islands takes its sources' state, and the tiles are
// copied into the two render targets through small upload images, 64 tiles per draw.
#include "app/layers/ModelPointsScope.h"
#include "app/layers/OneLayerInfo.h"
#include "app/layers/TexelQueries.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/render/RenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/ui/KeyState.h"
#include "comms/image/cImage.h"
#include "comms/platform/cLog.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using comms::cRender;

// Holds the state one refresh shares with its workers. UpdateDirtyQuads sets the store and fills
// the key list before a parallel pass starts; the workers then take indices into that list and
// write only their own tile. Sums must be finished on all listed tiles before normals, normals
// before the padding takes them over, and all of it before the pixels are staged for drawing. As
// these fields are static, two stores cannot be refreshed at the same time.
ModelPointsScope *tbbmps::mps = nullptr;
comms::cList<bi_DWORD> tbbmps::DirtQuads;
// Set when at least one listed tile had Dirty equal to 1; it then switches on the sums, the
// normals and the colour upload for the whole list.
bool tbbmps::CalcN = false;

namespace {

// An image holds 8 by 8 tiles of 16 texels, which is where 64 tiles per batch comes from. PutSlot
// and Flush have the 8 and the 0.125 written out, so these sizes can only change together.
constexpr int UploadSide = 128;
constexpr int BatchTiles = 64;
constexpr int NormalMapOp = 26;
// Bounds the stack arrays in UpdateTileNormals: visible normal-map blocks of a tile past the
// fifteenth are left out of its normals.
constexpr int MaxNormalMapBlocks = 15;

comms::cImage ColorUpload, NormalsUpload;

// Null both for a key that is not in the table and for an entry holding a null pointer, so callers
// need one test.
MapQuad *TileOf(ModelPointsScope &S, const bi_DWORD &k) {
    MapQuad **p = S.Tiles.get(k);
    return p != nullptr ? *p : nullptr;
}

// Returns when every index is done, which is what lets one pass read what the pass before wrote.
// The list must not grow meanwhile, and f must write nothing another index touches.
template <class Fn> void ParallelOverWork(Fn f) {
    const int n = tbbmps::DirtQuads.Count();
    tbb::parallel_for(tbb::blocked_range<int>(0, n), [&](const tbb::blocked_range<int> &r) {
        for (int i = r.begin(); i != r.end(); i++) {
            f(i);
        }
    });
}

bool IsExt(const OneLayerInfo *L) { return L != nullptr && std::strstr(L->Name.cpchar(), "[ext]") != nullptr; }

OneLayerInfo *LayerByID(PolyMesh *Mesh, int ID) {
    for (int i = 0; Mesh != nullptr && i < Mesh->LayerList.Count(); i++) {
        if (Mesh->LayerList[i]->LayerID == ID) {
            return Mesh->LayerList[i];
        }
    }
    return nullptr;
}

// The padding copy of one refresh: two cursors on the copied layer and the tiles whose
// padding texels were rewritten.
struct PaddingCopy {
    ModelPointsScope &S;
    // D is the padding texel being written and Src the texel it copies; both stand on the same
    // layer.
    MapQuadRef D, Src;
    uni_hash<unsigned int, bi_DWORD, 3517, 512> &Touched;

    // Has to come before Links or WorldFrames. Fresh cursors keep no tile or layer block of the
    // layer copied before.
    void Layer(int ID) {
        D = MapQuadRef();
        Src = MapQuadRef();
        D.LayerID = Src.LayerID = ID;
    }
    // Both ends must be found. The source is not looked up when the destination fails, so after
    // false the cursors may belong to different links.
    bool Move(const EdgePointInfo &e) {
        return S.GetQuadRef(D, e.DstX, e.DstY, true, false, false) &&
               S.GetQuadRef(Src, e.SrcX, e.SrcY, true, false, false);
    }
    // Copies the layer's point and the composited sum, but neither Code, which says what kind of
    // texel the padding is, nor the normals, which UpdateDirtyQuads copies once all of them are
    // final.
    void Texel(const EdgePointInfo &e) {
        if (!Move(e)) {
            return;
        }
        // The sums below are copied even when one of the tiles has no block of this layer.
        if (D.LQ != nullptr && Src.LQ != nullptr) {
            D.LQ->Points[D.Index] = Src.LQ->Points[Src.Index];
        }
        LayersSumm &d = D.Tile->Summ[D.Index];
        const LayersSumm &s = Src.Tile->Summ[Src.Index];
        d.DuLen = s.DuLen;
        d.DvLen = s.DvLen;
        d.Depth = s.Depth;
        d.Color = s.Color;
        d.Specular = s.Specular;
        d.Freeze = s.Freeze;
        const bi_DWORD k{uint32_t(D.TileX), uint32_t(D.TileY)};
        // Used as a set: many texels of one tile leave a single key.
        if (Touched.get(k) == nullptr) {
            Touched.add(k, 1u);
        }
    }
    // Every link of the refreshed tiles' InLinks (normal-map layers) or OutLinks (others).
    void Links(bool In) {
        for (int i = 0; i < tbbmps::DirtQuads.Count(); i++) {
            MapQuad *T = TileOf(S, tbbmps::DirtQuads[i]);
            if (T == nullptr) {
                continue;
            }
            // Copying may create tiles and grow this tile's arrays: walk by index.
            DynArray<EdgePointInfo> &L = In ? T->InLinks : T->OutLinks;
            for (int j = 0; j < L.Count(); j++) {
                const EdgePointInfo e = L[j];
                Texel(e);
            }
        }
    }
    // A layer holding a normal map edited through world frames: frames the smoothing changed
    // travel along the links with the colour they give.
    void WorldFrames() {
        for (int i = 0; i < tbbmps::DirtQuads.Count(); i++) {
            MapQuad *T = TileOf(S, tbbmps::DirtQuads[i]);
            if (T == nullptr) {
                continue;
            }
            for (int j = 0; j < T->InLinks.Count(); j++) {
                const EdgePointInfo e = T->InLinks[j];
                if (!Move(e) || D.Tile->LayerNrm == nullptr || Src.Tile->LayerNrm == nullptr) {
                    continue;
                }
                WorldNormalsInQuad &fd = D.Tile->LayerNrm[D.Index];
                WorldNormalsInQuad &fs = Src.Tile->LayerNrm[Src.Index];
                // The top bit of Stamp marks a changed frame. The pair is skipped only when
                // neither end carries it.
                if (((fs.Stamp | fd.Stamp) & int32_t(0x80000000u)) == 0) {
                    continue;
                }
                LayerQuad *ad = D.Tile->ActiveLQ, *as = Src.Tile->ActiveLQ;
                if (ad != nullptr && as != nullptr) {
                    uint32_t &c = ad->Points[D.Index].Color;
                    c = as->Points[Src.Index].Color;
                    // For a texel of kind 2 the low 14 bits of Code are the x and the next 14 the
                    // y of another texel: 49157 is 3 * 16384 + 5, so x 5, y 3. The copied colour
                    // is then replaced by the one that texel's world normal gives in the source's
                    // frame.
                    const uint32_t Code = D.Tile->Summ[D.Index].Code;
                    if (TexelKind(Code) == 2) {
                        MapQuadRef Seam;
                        if (S.GetQuadRef(Seam, int(Code & 0x3FFF), int((Code >> 14) & 0x3FFF), false, false, false) &&
                            Seam.Tile->LayerNrm != nullptr) {
                            c = fs.V32DW(Seam.Tile->LayerNrm[Seam.Index].WorldN);
                        }
                    }
                }
                // The assignment brings the source's stamp along, so the mark has to be cleared at
                // both ends after it; otherwise the padding would look changed again at the next
                // refresh.
                fd = fs;
                fd.Stamp &= 0x7FFFFFFF;
                fs.Stamp &= 0x7FFFFFFF;
            }
        }
    }
};

// One tile's pixels as they go into the upload images, 16 rows of 16: the colour with red and
// blue exchanged, and the normal (X, Y, high byte of freeze, specular).
struct TilePixels {
    // Each plane is 1024 bytes, a row being 64; PutSlot relies on this layout.
    uint8_t Color[256 * 4], Normals[256 * 4];
};

void PutTexels(const MapQuad &T, TilePixels &P) {
    for (int i = 0; i < 256; i++) {
        const LayersSumm &s = T.Summ[i];
        uint8_t *C = P.Color + 4 * i, *N = P.Normals + 4 * i;
        // A colour 0xFF112233 is stored as the bytes 11, 22, 33, FF.
        C[0] = uint8_t(s.Color >> 16);
        C[1] = uint8_t(s.Color >> 8);
        C[2] = uint8_t(s.Color);
        C[3] = uint8_t(s.Color >> 24);
        // Both normals are stored around 128, so one 128 is taken off their sum: 140 and 120 give
        // 132. The sum can run from -128 to 382, hence the clamp before the cast to a byte.
        int X = int(s.NrmX) + int(s.LNrmX) - 128, Y = int(s.NrmY) + int(s.LNrmY) - 128;
        clampnm(X, Y);
        N[0] = uint8_t(std::clamp(X, 0, 255));
        N[1] = uint8_t(std::clamp(Y, 0, 255));
        N[2] = uint8_t(s.Freeze >> 8);
        N[3] = s.Specular;
    }
}

// A tile's rows into its slot of an upload image.
void PutSlot(comms::cImage &Image, const uint8_t *Rows, int Slot) {
    // Needs an image 128 pixels wide with 4 bytes each and no gap between rows. Slot 10 is column
    // 2 of row 1, so x0 is 32, y0 is 16 and its first byte is at (16 * 128 + 32) * 4 = 8320.
    unsigned char *d = Image.GetPixels(0);
    const int x0 = 16 * (Slot % 8), y0 = 16 * (Slot / 8);
    for (int r = 0; r < 16; r++) {
        std::memcpy(d + (size_t(y0 + r) * UploadSide + size_t(x0)) * 4, Rows + 64 * r, 64);
    }
}

// Fetched once per start of the render backend.
int CopyShader() {
    static comms::cRenderCachedID Shader;
    return Shader.Get([] { return IRS->GetScreenShader("rt_copy"); });
}

// Draws the batched tiles from the upload images into the targets: the normal target always,
// the colour target when sums were recomputed.
void Flush(ModelPointsScope &S, const bi_DWORD *Batch, int Count, bool Colour) {
    // An empty batch leaves the render state alone.
    if (Count == 0) {
        return;
    }
    rsEnableZ(false);
    const int Shader = CopyShader();
    cRender::PushBlendState();
    cRender::SetBlendState(-1);
    for (int Pass = 0; Pass < 2; Pass++) {
        const int Target = Pass == 0 ? S.NormalRT : S.ColorRT;
        if ((Pass == 1 && !Colour) || Target < 0) {
            continue;
        }
        IRS->PushRenderTarget(Target);
        // The texture is made from the image as it is now and lives for this pass only. rsFlush
        // has to come before it is freed and the target popped, since the rectangles queued below
        // still use both.
        const int Tex = cRender::AddTexture(Pass == 0 ? NormalsUpload : ColorUpload, GetNearestSID());
        rsSetShader(Shader);
        rsSetTexture(Tex, 0);
        // With SizeY 1024, tile (2, 3) covers x from 32 to 48 and y from 976 down to 960; the
        // negative height turns the rows over.
        for (int k = 0; k < Count; k++) {
            // The store's rows run upward in the texture.
            const Rct Dst{16.0f * float(Batch[k].V1), float(S.SizeY) - 16.0f * float(Batch[k].V2), 16.0f, -16.0f};
            // The same slot order as PutSlot: k = 10 reads from (0.25, 0.125), which is pixel (32,
            // 16).
            const Rct Uv{float(16 * (k % 8)) / UploadSide, float(16 * (k / 8)) / UploadSide, 0.125f, 0.125f};
            rsRect(Dst, Uv, 0.0f, 0xFFFFFFFFu);
        }
        rsFlush();
        rsRestoreShader();
        if (Tex >= 0) {
            cRender::FreeTexture(Tex);
        }
        IRS->PopRenderTarget();
    }
    cRender::PopBlendState();
}

// Writes nothing when the target does not exist, cannot be read back or comes back empty.
void DumpTarget(int Target, const char *Name) {
    comms::cImage Image;
    if (Target >= 0 && cRender::SaveRenderTarget(Target, &Image) && Image.Width > 0) {
        SaveRgbaImage(Image, GetSafeFolder(Name));
    }
}

} // namespace

// Runs on a worker. It changes the sums of its own tile, so the tiles of the list need no lock as
// long as no key is listed twice.
void tbbmps::UpdateLayersSumm(int Index) {
    if (MapQuad *T = TileOf(*mps, DirtQuads[Index])) {
        T->UpdateLayersSumm(mps->Mesh);
    }
}

void tbbmps::UpdateLayersNormals(int Index) {
    const bi_DWORD k = DirtQuads[Index];
    mps->UpdateTileNormals(int(k.V1), int(k.V2));
}

// Takes every key of DirtyTiles without looking at the tiles' Dirty, which is already 0 when the
// full refresh calls this.
void tbbmps::CreateDirtQuadsList() {
    DirtQuads.Clear();
    hash_context c;
    for (int i = mps->DirtyTiles.next_i(c); i != -1; i = mps->DirtyTiles.next_i(c)) {
        DirtQuads.Add(mps->DirtyTiles.elem_rec(i)->key);
    }
}

// Makes two normals per covered texel: NrmX and NrmY from the slope of the summed depth, LNrmX and
// LNrmY from the normal-map layers. Around the tile it reads only kind, depth and lengths, and it
// writes only normals inside the tile, so neighbouring tiles can run at once provided all sums are
// finished.
void ModelPointsScope::UpdateTileNormals(int tx, int ty) {
    MapQuad **p = Tiles.get(bi_DWORD{uint32_t(tx), uint32_t(ty)});
    if (p == nullptr) {
        return;
    }
    MapQuad &T = **p;
    const LayerQuad *Maps[MaxNormalMapBlocks];
    float Weight[MaxNormalMapBlocks];
    int nm = 0;
    // The layers are filtered once for the tile, so the texel loop below only walks blocks that
    // count. Maps and Weight share the index nm.
    for (int i = 0; i < T.Layers.Count() && nm < MaxNormalMapBlocks; i++) {
        const OneLayerInfo *L = T.Layers[i]->Layer;
        if (L != nullptr && L->Visible && L->ColorOp == NormalMapOp) {
            Maps[nm] = T.Layers[i];
            Weight[nm++] = L->DepthTransparency;
        }
    }
    // A neighbour counts when it is covered; otherwise the texel stands in for it and the
    // one-sided difference is doubled.
    auto Neighbour = [&](int i, int j, int ax, int ay, const LayersSumm &Own, bool Horizontal, float &Len,
                         float &Depth) {
        // Texel 15 looking right gets ni = 16, outside the tile, and is looked up in the whole
        // store at 16 * tx + 16; inside, the tile's own array is read directly.
        const int ni = i + ax, nj = j + ay;
        const LayersSumm *n = ni >= 0 && ni < 16 && nj >= 0 && nj < 16
                                  ? &T.Summ[16 * nj + ni]
                                  : GetAbsoluteLS(16 * tx + ni, 16 * ty + nj);
        // Only kind 1 counts as a neighbour. Padding of kind 2 gets a normal of its own below but
        // does not lend its depth to others.
        const bool Counts = n != nullptr && TexelKind(n->Code) == 1;
        const LayersSumm &s = Counts ? *n : Own;
        Len = Horizontal ? s.DuLen : s.DvLen;
        Depth = s.Depth;
        return Counts;
    };
    // The neighbours of every texel first, then the depth normals four texels at a time; the
    // lanes do the same operations as one texel would.
    alignas(16) float lL[256], dL[256], lR[256], dR[256], lB[256], dB[256], lA[256], dA[256], fh[256], fv[256];
    bool Covered[256];
    for (int j = 0; j < 16; j++) {
        for (int i = 0; i < 16; i++) {
            const int t = 16 * j + i;
            const LayersSumm &s = T.Summ[t];
            const uint32_t Kind = TexelKind(s.Code);
            Covered[t] = Kind == 1 || Kind == 2;
            if (!Covered[t]) {
                // Harmless values for the lanes of an uncovered texel: the arithmetic stays finite
                // without a branch, and the result is not used.
                lL[t] = lR[t] = lB[t] = lA[t] = 1.0f;
                dL[t] = dR[t] = dB[t] = dA[t] = 0.0f;
                fh[t] = fv[t] = 1.0f;
                continue;
            }
            const bool Left = Neighbour(i, j, -1, 0, s, true, lL[t], dL[t]);
            const bool Right = Neighbour(i, j, 1, 0, s, true, lR[t], dR[t]);
            const bool Below = Neighbour(i, j, 0, -1, s, false, lB[t], dB[t]);
            const bool Above = Neighbour(i, j, 0, 1, s, false, lA[t], dA[t]);
            // With own depth 5, 7 on the right and nothing on the left, the difference is 7 - 5 =
            // 2 over one step; doubled it is 4, as for a full span from 3 to 7. With both sides
            // missing it is 0.
            fh[t] = Left && Right ? 1.0f : 2.0f;
            fv[t] = Below && Above ? 1.0f : 2.0f;
        }
    }
    alignas(16) int32_t NX[256], NY[256];
    {
        const __m128 Zero = _mm_setzero_ps(), Inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
        const __m128 Abs = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 Half = _mm_set1_ps(0.5f), Eight = _mm_set1_ps(8.0f);
        const __m128 SX = _mm_set1_ps(float(SizeX)), SY = _mm_set1_ps(float(SizeY));
        const __m128 C128 = _mm_set1_ps(128.0f), C127 = _mm_set1_ps(127.0f);
        const __m128i Flat = _mm_set1_epi32(128);
        // A texel of a triangle without world area or UV gradient has no length to scale
        // depth by: it stays flat rather than taking NaN.
        auto Usable = [&](__m128 l) {
            // NaN passes the first comparison, but the second is false for it as well as for
            // infinity, so only finite lengths other than zero remain.
            return _mm_and_ps(_mm_cmpneq_ps(l, Zero), _mm_cmplt_ps(_mm_and_ps(l, Abs), Inf));
        };
        for (int t = 0; t < 256; t += 4) {
            const __m128 L = _mm_load_ps(lL + t), R = _mm_load_ps(lR + t), B = _mm_load_ps(lB + t),
                         A = _mm_load_ps(lA + t);
            const __m128 Ok = _mm_and_ps(_mm_and_ps(Usable(L), Usable(R)), _mm_and_ps(Usable(B), Usable(A)));
            // The mean of the two reciprocal lengths times 8 / SizeX: lengths of 2 on both sides
            // and SizeX 1024 give 0.5 * 8 / 1024 = 0.00390625. hy is the same for the vertical
            // direction.
            const __m128 hx = _mm_div_ps(
                _mm_mul_ps(_mm_add_ps(_mm_div_ps(Half, L), _mm_div_ps(Half, R)), Eight), SX);
            const __m128 hy = _mm_div_ps(
                _mm_mul_ps(_mm_add_ps(_mm_div_ps(Half, B), _mm_div_ps(Half, A)), Eight), SY);
            // The normal (dx / hx, dy / hy, 1) is multiplied through by hx * hy, which is why the
            // horizontal difference takes hy and the vertical one hx. The direction is unchanged
            // and two divisions are saved.
            const __m128 nx =
                _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(_mm_load_ps(dR + t), _mm_load_ps(dL + t)), _mm_load_ps(fh + t)), hy);
            const __m128 ny =
                _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(_mm_load_ps(dA + t), _mm_load_ps(dB + t)), _mm_load_ps(fv + t)), hx);
            const __m128 nz = _mm_mul_ps(hx, hy);
            const __m128 l =
                _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz)));
            // Comparisons with NaN are false, so a lane whose length became NaN, zero or infinite
            // drops out here too.
            const __m128 Use = _mm_and_ps(Ok, _mm_and_ps(_mm_cmpgt_ps(l, Zero), _mm_cmplt_ps(l, Inf)));
            // The conversion truncates: a component of 0.5 gives 191.5 and so 191, while 1 gives
            // 255 and -1 gives 1. Lanes outside Use may convert to nonsense, which Pick replaces
            // by 128.
            const __m128i Ux = _mm_cvttps_epi32(_mm_add_ps(C128, _mm_mul_ps(C127, _mm_div_ps(nx, l))));
            const __m128i Uy = _mm_cvttps_epi32(_mm_add_ps(C128, _mm_mul_ps(C127, _mm_div_ps(ny, l))));
            const __m128i M = _mm_castps_si128(Use);
            // Bitwise choice per lane: U where the mask is all ones, 128 where it is zero.
            auto Pick = [&](__m128i U) { return _mm_or_si128(_mm_and_si128(M, U), _mm_andnot_si128(M, Flat)); };
            _mm_store_si128(reinterpret_cast<__m128i *>(NX + t), Pick(Ux));
            _mm_store_si128(reinterpret_cast<__m128i *>(NY + t), Pick(Uy));
        }
    }
    for (int j = 0; j < 16; j++) {
        for (int i = 0; i < 16; i++) {
            LayersSumm &s = T.Summ[16 * j + i];
            // NrmX and NrmY of an uncovered texel keep what they had; only the layer normal is set
            // to flat.
            if (!Covered[16 * j + i]) {
                s.LNrmX = s.LNrmY = 128;
                continue;
            }
            s.NrmX = uint8_t(NX[16 * j + i]);
            s.NrmY = uint8_t(NY[16 * j + i]);
            float sx = 0.0f, sy = 0.0f;
            bool Any = false;
            for (int k = 0; k < nm; k++) {
                const uint32_t c = Maps[k]->Points[16 * j + i].Color;
                // Colour 0 means the layer has nothing at this texel, not a steep normal. Red is
                // subtracted and green added, matching the signs GetLocalNColor writes: red 28 at
                // weight 1 adds 100 to X.
                if (c != 0) {
                    sx -= Weight[k] * (float((c >> 16) & 255) - 128.0f);
                    sy += Weight[k] * (float((c >> 8) & 255) - 128.0f);
                    Any = true;
                }
            }
            int X = 128, Y = 128;
            if (Any) {
                // The weights are not bounded here, and casting a float outside the range of int
                // is undefined, so the sum is limited before the cast.
                X = int(std::clamp(128.0f + sx, -1e6f, 1e6f));
                Y = int(std::clamp(128.0f + sy, -1e6f, 1e6f));
                clampnm(X, Y);
            }
            s.LNrmX = uint8_t(std::clamp(X, 0, 255));
            s.LNrmY = uint8_t(std::clamp(Y, 0, 255));
        }
    }
}

// Runs the numbered steps in order on the calling thread, handing only the tile loops to workers.
// DirtQuads lists the tiles to compute and DirtyTiles those to upload; the second grows to include
// padding tiles that are uploaded without a normal pass.
void ModelPointsScope::UpdateDirtyQuads() {
    // Leaves before FullRefresh is looked at, so a pending full refresh waits until some tile is
    // listed.
    if (DirtyTiles.elem_count() == 0) {
        return;
    }
    // 1. The work list: dirty tiles, or every listed tile after a build.
    tbbmps::mps = this;
    tbbmps::CalcN = false;
    tbbmps::DirtQuads.Clear();
    {
        hash_context c;
        for (int i = DirtyTiles.next_i(c); i != -1; i = DirtyTiles.next_i(c)) {
            const bi_DWORD k = DirtyTiles.elem_rec(i)->key;
            MapQuad *T = TileOf(*this, k);
            // A listed tile may be gone or already clean by now; a full refresh takes the clean
            // ones as well.
            if (T == nullptr || (!FullRefresh && T->Dirty == 0)) {
                continue;
            }
            T->Changed = true;
            // Dirty has to be read here, before the next line clears it.
            tbbmps::CalcN |= T->Dirty == 1;
            T->Dirty = 0;
            tbbmps::DirtQuads.Add(k);
        }
    }
    // Refilled with the kept keys only, because the table serves below as the test for whether a
    // tile is already in the list.
    DirtyTiles.fast_reset();
    for (int i = 0; i < tbbmps::DirtQuads.Count(); i++) {
        DirtyTiles.add(tbbmps::DirtQuads[i], 1u);
    }
    // 2. Sums, then normals, which read the neighbours' sums. A border texel's normal reads the
    // next tile's depth, so the clean tiles beside a changed one take the normal pass and the
    // upload too; otherwise their border kept the old slope until a load.
    if (tbbmps::CalcN) {
        ParallelOverWork(tbbmps::UpdateLayersSumm);
        // The count is taken before neighbours are appended. Walking to the growing end would add
        // neighbours of neighbours and spread over every connected tile.
        const int Changed = tbbmps::DirtQuads.Count();
        for (int i = 0; i < Changed; i++) {
            const bi_DWORD k = tbbmps::DirtQuads[i];
            // Signed 64-bit sums keep tile 0 minus 1 at -1, which is skipped; in uint32_t it would
            // wrap to 4294967295.
            const int64_t Around[4][2] = {{int64_t(k.V1) - 1, k.V2}, {int64_t(k.V1) + 1, k.V2},
                                          {k.V1, int64_t(k.V2) - 1}, {k.V1, int64_t(k.V2) + 1}};
            for (const auto &a : Around) {
                if (a[0] < 0 || a[1] < 0 || a[0] > int64_t(UINT32_MAX) || a[1] > int64_t(UINT32_MAX)) {
                    continue;
                }
                const bi_DWORD n{uint32_t(a[0]), uint32_t(a[1])};
                // The test keeps every key single. Listed twice, a tile would have its normals
                // written by two workers at once.
                if (DirtyTiles.get(n) == nullptr && TileOf(*this, n) != nullptr) {
                    DirtyTiles.add(n, 1u);
                    tbbmps::DirtQuads.Add(n);
                }
            }
        }
        ParallelOverWork(tbbmps::UpdateLayersNormals);
    }
    // 3.
    if (ColorUpload.Width != UploadSide) {
        // Done on the first refresh and kept for later ones; step 8 checks both widths before it
        // writes a pixel.
        CreateRgbaImage(ColorUpload, UploadSide, UploadSide);
        CreateRgbaImage(NormalsUpload, UploadSide, UploadSide);
    }
    // 4. Padding of the active layer.
    uni_hash<unsigned int, bi_DWORD, 3517, 512> Touched;
    PaddingCopy Pad{*this, {}, {}, Touched};
    // Without a mesh the layer is -1 and LayerByID gives null, so the links below are walked as
    // for a layer that is not a normal map.
    const int Active = Mesh != nullptr ? Mesh->CurrLayer : -1;
    OneLayerInfo *ActiveLayer = LayerByID(Mesh, Active);
    const bool ActiveExt = IsExt(ActiveLayer);
    Pad.Layer(Active);
    // A layer with "[ext]" in its name moves whole world frames instead of points and sums, and
    // for the same reason step 7 is left out.
    if (ActiveExt) {
        Pad.WorldFrames();
    } else {
        Pad.Links(ActiveLayer != nullptr && ActiveLayer->ColorOp == NormalMapOp);
    }
    // 5. After a build every layer's padding, then the normals again over the copied sums.
    if (FullRefresh) {
        FullRefresh = false;
        for (int i = 0; Mesh != nullptr && i < Mesh->LayerList.Count(); i++) {
            const OneLayerInfo *L = Mesh->LayerList[i];
            // The active layer went through step 4 already, and the other "[ext]" layers have
            // their padding left alone.
            if (L->LayerID == Active || IsExt(L)) {
                continue;
            }
            Pad.Layer(L->LayerID);
            Pad.Links(L->ColorOp == NormalMapOp);
        }
        if (tbbmps::CalcN) {
            tbbmps::CreateDirtQuadsList();
            ParallelOverWork(tbbmps::UpdateLayersNormals);
        }
    }
    // 6.
    {
        hash_context c;
        for (int i = Touched.next_i(c); i != -1; i = Touched.next_i(c)) {
            const bi_DWORD k = Touched.elem_rec(i)->key;
            // These keys go into DirtyTiles only: the tiles are uploaded with their new padding,
            // but DirtQuads and so the normal pass do not see them.
            if (DirtyTiles.get(k) == nullptr) {
                DirtyTiles.add(k, 1u);
            }
        }
    }
    // 7. Padding texels show their sources' normals.
    if (!ActiveExt) {
        hash_context c;
        for (int i = DirtyTiles.next_i(c); i != -1; i = DirtyTiles.next_i(c)) {
            MapQuad *T = TileOf(*this, DirtyTiles.elem_rec(i)->key);
            for (int j = 0; T != nullptr && j < T->InLinks.Count(); j++) {
                // Runs on one thread, after the normals are final, because source and padding may
                // lie in different tiles. Only the depth normal is taken over; LNrmX and LNrmY
                // stay the padding's own.
                const EdgePointInfo &e = T->InLinks[j];
                LayersSumm *d = GetAbsoluteLS(e.DstX, e.DstY);
                const LayersSumm *s = GetAbsoluteLS(e.SrcX, e.SrcY);
                if (d != nullptr && s != nullptr) {
                    d->NrmX = s->NrmX;
                    d->NrmY = s->NrmY;
                }
            }
        }
    }
    // 8. Upload, 64 tiles per draw. The pixels of several batches are made in one parallel
    // pass (nothing changes the sums while drawing), then copied slot by slot into the images.
    if (ColorUpload.Width == UploadSide && NormalsUpload.Width == UploadSide) {
        // One pass stages at most 16 * 64 = 1024 tiles of 2048 bytes, which bounds the buffer at 2
        // MiB however many tiles are dirty.
        constexpr int StagedBatches = 16;
        std::vector<bi_DWORD> Keys;
        std::vector<MapQuad *> Held;
        std::vector<TilePixels> Staged;
        // Keys and Held are filled together, so one index gives a tile and its place in the
        // target.
        Keys.reserve(size_t(DirtyTiles.elem_count()));
        Held.reserve(size_t(DirtyTiles.elem_count()));
        hash_context c;
        for (int i = DirtyTiles.next_i(c); i != -1; i = DirtyTiles.next_i(c)) {
            const bi_DWORD Key = DirtyTiles.elem_rec(i)->key;
            if (MapQuad *T = TileOf(*this, Key)) {
                Keys.push_back(Key);
                Held.push_back(T);
            }
        }
        const int Total = int(Held.size());
        // 1500 tiles make two passes, of 1024 and 476; the second is drawn as seven batches of 64
        // and one of 28.
        for (int c0 = 0; c0 < Total; c0 += StagedBatches * BatchTiles) {
            const int n = std::min(Total - c0, StagedBatches * BatchTiles);
            Staged.resize(size_t(n));
            // Each worker reads one tile and writes one element of Staged, which was sized before
            // and does not move during the pass.
            tbb::parallel_for(0, n, [&](int t) { PutTexels(*Held[size_t(c0 + t)], Staged[size_t(t)]); });
            for (int b0 = 0; b0 < n; b0 += BatchTiles) {
                const int k = std::min(n - b0, BatchTiles);
                for (int Slot = 0; Slot < k; Slot++) {
                    PutSlot(ColorUpload, Staged[size_t(b0 + Slot)].Color, Slot);
                    PutSlot(NormalsUpload, Staged[size_t(b0 + Slot)].Normals, Slot);
                }
                // Every batch reuses the same two images, so it has to be drawn before the next
                // one fills the slots. In a short batch the slots past k still hold older tiles,
                // and Flush does not draw them.
                Flush(*this, &Keys[size_t(c0 + b0)], k, tbbmps::CalcN);
            }
        }
    } else {
        comms::cLog::Warning("No memory for the texture upload images");
    }
    // 9. A look at the targets while Ctrl, Shift and F1 are held.
    if (DirtyTiles.elem_count() > 0 && _CTRL() && _SHIFT() && _KEY(112)) {
        DumpTarget(NormalRT, "Temp/rtn.bmp");
        DumpTarget(ColorRT, "Temp/rtc.bmp");
    }
    // 10.
    DirtyTiles.fast_reset();
    // A list of more than 10000 keys gives its memory back after the refresh; a smaller one is
    // only emptied so that the next refresh can reuse it.
    if (tbbmps::DirtQuads.Count() > 10000) {
        tbbmps::DirtQuads.Free();
    }
    tbbmps::DirtQuads.Clear();
}
