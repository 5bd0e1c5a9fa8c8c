// The texel halves of the layer-rewriting commands: clearing, inverting and filling one layer's
// blocks, baking a mask, merging layers, clearing unfrozen texels, smoothing the freeze channel
// and copying a layer's blocks. The mesh halves are in LayerMerge.cpp.
//
// A command that changes blocks keeps a copy of each block first (MapQuad::DropLayerToLBackup)
// and sets EditStarted, so that the next texel stroke undo record carries the copies.
#include "app/core/PackedColor.h"
#include "app/paintmesh/LayerMerge.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/OneLayerInfo.h"
#include "app/paintmesh/LayerCompositing.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using comms::cVec4;

namespace {

// Calls f(key, tile) once for each tile of the store. A return inside f ends only that tile's
// turn, which is how the callers skip tiles. The callbacks in use change blocks inside a tile or
// the separate DirtyTiles table; code that may add tiles should collect the keys first, as
// SmoothFreeze does.
template <class Fn> void EachTile(ModelPointsScope &s, Fn f) {
    hash_context c;
    for (int i = s.Tiles.next_i(c); i != -1; i = s.Tiles.next_i(c)) {
        auto *rec = s.Tiles.elem_rec(i);
        f(rec->key, *rec->value);
    }
}

// Kind 1: layer data changed; 2: only freeze changed, which never hides a pending layer change.
void MarkTile(ModelPointsScope &s, const bi_DWORD &Key, MapQuad &T, uint8_t Kind) {
    // Dirty 1 outranks 2: a tile at 1 marked with kind 2 stays 1, one at 0 becomes 2, and one at 2
    // marked with kind 1 becomes 1.
    T.Dirty = Kind == 2 && T.Dirty == 1 ? 1 : Kind;
    if (s.DirtyTiles.get(Key) == nullptr) {
        s.DirtyTiles.add(Key, 1u);
    }
}

// A copy of the tile's block for the texel undo; the store then has something to write.
bool TakeBackup(ModelPointsScope &s, MapQuad &T, int ID) {
    // When no copy was made, EditStarted stays as it was, and the false result lets
    // BackUpMergePair tell such tiles apart.
    if (!T.DropLayerToLBackup(ID)) {
        return false;
    }
    s.EditStarted = true;
    return true;
}

uint32_t AlphaOf(uint32_t Color) { return Color >> 24; }
// a must be 0 to 255, since higher bits are shifted out: 256 would give alpha 0.
// WithAlpha(0x80112233, 255) is 0xFF112233.
uint32_t WithAlpha(uint32_t Color, uint32_t a) { return (Color & 0xFFFFFFu) | (a << 24); }
float Clamp255(float v) { return v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v; }

// Coverage is the alpha byte of a texel's Color. Specular has a byte of its own here, unlike on
// face points, where it is the fourth byte of the colour.
enum class Channel { Specular, Coverage, Depth };

// Zeroes one channel in the tiles that hold a block of the layer and leaves the other two as they
// are. Clearing coverage keeps the colour bytes, so only the alpha is lost.
void ClearChannel(ModelPointsScope &s, int ID, Channel Which) {
    EachTile(s, [&](const bi_DWORD &Key, MapQuad &T) {
        LayerQuad *b = T.FindLayer(ID);
        if (b == nullptr) {
            return;
        }
        for (OneLayerPoint2D &p : b->Points) {
            switch (Which) {
            case Channel::Specular: p.Specular = 0; break;
            case Channel::Coverage: p.Color &= 0xFFFFFFu; break;
            case Channel::Depth: p.Depth = 0.0f; break;
            }
        }
        // The block may be gone after this call, so b must not be used below it.
        T.TryToDeleteLayer(ID);
        MarkTile(s, Key, T, 1);
    });
}

// Tiles whose composite may be older than their blocks.
void RecompositeStale(ModelPointsScope &s) {
    // The tiles are gathered first because the hash walk is sequential, while the recompositing
    // runs in parallel. Keys in DirtyTiles are unique, so a tile is listed once and no two workers
    // update the same one. A key without a tile is skipped.
    std::vector<MapQuad *> Stale;
    hash_context c;
    for (int i = s.DirtyTiles.next_i(c); i != -1; i = s.DirtyTiles.next_i(c)) {
        MapQuad **t = s.Tiles.get(s.DirtyTiles.elem_rec(i)->key);
        if (t != nullptr && (*t)->Dirty != 0) {
            Stale.push_back(*t);
        }
    }
    PolyMesh *Mesh = s.Mesh;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, Stale.size()), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t i = r.begin(); i != r.end(); i++) {
            Stale[i]->UpdateLayersSumm(Mesh);
        }
    });
}

} // namespace

LayerQuad *LastLayerBlock(MapQuad &T, int ID) {
    for (int k = T.Layers.Count() - 1; k >= 0; k--) {
        if (T.Layers[k]->LayerID == ID) {
            return T.Layers[k];
        }
    }
    return nullptr;
}

void BackUpMergePair(ModelPointsScope &Store, int LID, OneLayerInfo *D) {
    const int DID = D->LayerID;
    EachTile(Store, [&](const bi_DWORD &, MapQuad &T) {
        // D's block is made only where L's block was copied; a tile without L has nothing to merge
        // and needs no new block. The copy of D comes after this, so it also covers a block made
        // here.
        if (TakeBackup(Store, T, LID) && T.FindLayer(DID) == nullptr) {
            T.GetLayerRef(Store.Mesh, D, true);
        }
        TakeBackup(Store, T, DID);
    });
}

void ModelPointsScope::SetZeroSpecular(int ID) { ClearChannel(*this, ID, Channel::Specular); }

void ModelPointsScope::SetZeroColor(int ID) { ClearChannel(*this, ID, Channel::Coverage); }

void ModelPointsScope::SetZeroHeight(int ID) { ClearChannel(*this, ID, Channel::Depth); }

void ModelPointsScope::InvertSpecular(int ID) {
    OneLayerInfo *L = Mesh != nullptr ? LayerRecordOf(*Mesh, ID) : nullptr;
    if (L == nullptr) {
        return;
    }
    EachTile(*this, [&](const bi_DWORD &Key, MapQuad &T) {
        // A missing block stands for specular 0, which inverts to 255, so the block is created
        // rather than skipped. Without that, only the tiles already painted on this layer would be
        // inverted.
        LayerQuad *b = T.GetLayerRef(Mesh, L, true);
        if (b == nullptr) {
            return;
        }
        TakeBackup(*this, T, ID);
        for (OneLayerPoint2D &p : b->Points) {
            p.Specular = uint8_t(255 - p.Specular);
        }
        T.TryToDeleteLayer(ID);
        MarkTile(*this, Key, T, 1);
    });
}

void ModelPointsScope::InvertColor(int ID) {
    ForEachTile([ID](MapQuad *T) {
        if (LayerQuad *b = T->FindLayer(ID)) {
            for (OneLayerPoint2D &p : b->Points) {
                // Flips the three colour bytes to 255 minus their value and keeps the alpha:
                // 0x80102030 becomes 0x80EFDFCF.
                p.Color ^= 0xFFFFFFu;
            }
        }
    });
}

void ModelPointsScope::CopyColorToSpecular(int ID) {
    ForEachTile([ID](MapQuad *T) {
        if (LayerQuad *b = T->FindLayer(ID)) {
            for (OneLayerPoint2D &p : b->Points) {
                const uint32_t Sum = (p.Color & 0xFFu) + ((p.Color >> 8) & 0xFFu) + ((p.Color >> 16) & 0xFFu);
                // Integer steps from left to right: the mean is truncated first, then weighted by
                // alpha. Colours 30, 60 and 91 with alpha 128 give 181 / 3 = 60, then 60 * 128 /
                // 255 = 30. The largest result is 255, so it fits the byte.
                p.Specular = uint8_t(Sum / 3 * AlphaOf(p.Color) / 255);
            }
        }
    });
}

// Fills the layer's texels with the pen colour, weighted by how far each is unfrozen.
// KeepTransparency keeps each texel's alpha and creates no blocks; otherwise missing blocks are
// made and unfrozen texels become opaque. Channel switches 1 and 3 decide whether colour and
// specular are written.
void ModelPointsScope::FillByColor(int ID, bool KeepTransparency) {
    OneLayerInfo *L = Mesh != nullptr ? LayerRecordOf(*Mesh, ID) : nullptr;
    if (L == nullptr) {
        return;
    }
    const bool WithColour = cPaintMesh_Services::ChannelEnabled(1);
    const bool WithSpecular = cPaintMesh_Services::ChannelEnabled(3);
    const float Spec = float(PenSpecularByte());
    const cVec4 Pen = cMeshDraw_Services::PenColor();
    cVec4 Packed(Pen.x * 255.0f, Pen.y * 255.0f, Pen.z * 255.0f, 0.0f);
    const uint32_t P = V4D2DW(Packed);
    EachTile(*this, [&](const bi_DWORD &Key, MapQuad &T) {
        // A tile whose texels all have a freeze of 65500 or more is passed over before
        // GetLayerRef, so that the fill makes no block where it would change next to nothing.
        bool Open = false;
        for (int i = 0; i < 256 && !Open; i++) {
            Open = T.Summ[i].Freeze < 65500;
        }
        if (!Open) {
            return;
        }
        LayerQuad *b = T.GetLayerRef(Mesh, L, !KeepTransparency);
        if (b == nullptr) {
            return;
        }
        TakeBackup(*this, T, ID);
        EditStarted = true;
        for (int i = 0; i < 256; i++) {
            OneLayerPoint2D &q = b->Points[i];
            const uint32_t z = T.Summ[i].Freeze;
            const uint32_t A = AlphaOf(q.Color);
            // Unfrozen texels take the fill exactly, in integers. With KeepTransparency, alpha 128
            // and pen specular 200, the specular becomes 128 * 200 / 255 = 100; without it, a is
            // 255 and the specular is 200.
            if (z == 0) {
                const uint32_t a = KeepTransparency ? A : 255u;
                if (WithSpecular) {
                    q.Specular = uint8_t(a * uint32_t(Spec) / 255u);
                }
                // The colour switch guards colour as on the faces; coverage follows the fill.
                q.Color = WithColour ? WithAlpha(P, a) : q.Color;
                continue;
            }
            // u is the unfrozen share and weighs the pen; t is the old colour's weight, its alpha
            // times the frozen share. A half-frozen opaque texel mixes pen and old colour equally,
            // while a fully transparent one has t = 0 and takes the pure pen colour.
            const float u = float(65535u - z) / 65535.0f;
            const float t = (float(A) / 255.0f) * (1.0f - u);
            if (u <= 0.0f || u + t <= 0.0f) {
                continue;
            }
            if (WithColour) {
                // With KeepTransparency both alphas in the mix are A, so the weighted mean gives A
                // back. Otherwise the pen's alpha is 255 * u: at u = 0.5 over an opaque texel the
                // result is 127.5 * 0.5 + 255 * 0.5, about 191.
                const cVec4 PenV(Packed.x, Packed.y, Packed.z, KeepTransparency ? float(A) : 255.0f * u);
                const cVec4 Old = DW2V4D(q.Color);
                cVec4 New((PenV.x * u + Old.x * t) / (u + t), (PenV.y * u + Old.y * t) / (u + t),
                          (PenV.z * u + Old.z * t) / (u + t), (PenV.w * u + Old.w * t) / (u + t));
                q.Color = V4D2DW(New);
            }
            if (WithSpecular) {
                const float v = KeepTransparency ? Spec * (float(A) * t) / 255.0f : Spec;
                q.Specular = uint8_t(Clamp255((float(q.Specular) * t + u * v) / (u + t)));
            }
        }
        MarkTile(*this, Key, T, 1);
    });
}

// Multiplies alpha, specular and depth of the layer by the mask layer's alpha, or by its
// complement when the link is inverse. The link itself is left set: PolyMesh::ApplyLayerMask
// clears it only after every store has run, because each store reads it here.
void ModelPointsScope::ApplyLayerMask(int ID) {
    OneLayerInfo *L = Mesh != nullptr ? LayerRecordOf(*Mesh, ID) : nullptr;
    // Without a mask every factor would be 0 and the layer would be wiped.
    if (L == nullptr || L->LinkedLayer == -1) {
        return;
    }
    const int MaskID = L->LinkedLayer;
    const bool Inverse = L->InverseLinkage;
    EachTile(*this, [&](const bi_DWORD &Key, MapQuad &T) {
        TakeBackup(*this, T, ID);
        LayerQuad *b = LastLayerBlock(T, ID);
        if (b == nullptr) {
            return;
        }
        const LayerQuad *m = LastLayerBlock(T, MaskID);
        bool Changed = false;
        for (int i = 0; i < 256; i++) {
            // A tile without a mask block counts as mask 0. A plain link then wipes the layer in
            // that tile, while an inverse link gives the factor 255 and changes nothing.
            const uint32_t e = m != nullptr ? AlphaOf(m->Points[i].Color) : 0u;
            const uint32_t f = Inverse ? 255u - e : e;
            OneLayerPoint2D &p = b->Points[i];
            // Truncating integer product: factor 128 on alpha 200 gives 25600 / 255 = 100. A
            // factor of 255 returns the value unchanged, so a fully open mask leaves the tile
            // unmarked.
            const uint32_t Color = WithAlpha(p.Color, f * AlphaOf(p.Color) / 255u);
            const uint8_t Specular = uint8_t(f * p.Specular / 255u);
            const float Depth = p.Depth * (float(f) / 255.0f);
            Changed |= Color != p.Color || Specular != p.Specular || Depth != p.Depth;
            p.Color = Color;
            p.Specular = Specular;
            p.Depth = Depth;
        }
        if (Changed) {
            MarkTile(*this, Key, T, 1);
        }
    });
}

// Merges the layer into the nearest visible one below and returns that layer's ID, or the given ID
// when the merge is refused. It changes texels only: PolyMesh::MergeDown merges the faces and
// deletes the upper layer afterwards, so both records must still be in the list here.
int ModelPointsScope::MergeDown(int ID) {
    OneLayerInfo *L = nullptr, *D = nullptr;
    if (Mesh == nullptr || !FindMergePair(*Mesh, ID, L, D)) {
        return ID;
    }
    const int DID = D->LayerID;
    // Must come before the masks and blending are baked, since those steps already change the
    // blocks that undo has to restore.
    BackUpMergePair(*this, ID, D);
    if (D->LinkedLayer == ID) {
        ApplyLayerMask(DID);
        // The mask is in D's data now; baking D must not apply it a second time.
        const int Link = D->LinkedLayer;
        D->LinkedLayer = -1;
        ConvertLayerToSimpleBlending(ID);
        ConvertLayerToSimpleBlending(DID);
        // The link is put back because the record belongs to the mesh's layer list: a later store
        // merging the same pair must still find D linked to this layer, or it would skip baking
        // the mask.
        D->LinkedLayer = Link;
    } else {
        ConvertLayerToSimpleBlending(ID);
        ConvertLayerToSimpleBlending(DID);
    }
    // The bake above leaves L's parameters to the mesh; where it baked, they are in the data.
    const bool Baked = IsBlended(L) && L->Visible;
    // The neutral values, 1 for the factors and 0 for the adjustments, make the formulas below
    // pass the data through: (c - 128) * 1 + 128 + 0 is c.
    const float DT = Baked ? 1.0f : L->DepthTransparency;
    const float CT = Baked ? 1.0f : L->ColorTransparency;
    const float Contrast = Baked ? 0.0f : L->Contrast, Brightness = Baked ? 0.0f : L->Brightness;
    const float SpecContrast = Baked ? 0.0f : L->SpecContrast, SpecBrightness = Baked ? 0.0f : L->SpecBrightness;
    EachTile(*this, [&](const bi_DWORD &Key, MapQuad &T) {
        if (T.FindLayer(ID) == nullptr) {
            return;
        }
        LayerQuad *W = T.GetLayerRef(Mesh, D, true);
        // Looked up after D's block has been made, so the pointer comes from the block list as it
        // then stands.
        LayerQuad *U = T.FindLayer(ID);
        if (W == nullptr || U == nullptr) {
            return;
        }
        MarkTile(*this, Key, T, 1);
        for (int i = 0; i < 256; i++) {
            const OneLayerPoint2D &u = U->Points[i];
            OneLayerPoint2D &w = W->Points[i];
            // Depth is added whatever the alpha, so a texel with depth but no colour still
            // contributes.
            w.Depth += DT * u.Depth;
            cVec4 uc = DW2V4D(u.Color);
            for (int k = 0; k < 3; k++) {
                // Contrast scales around the middle value 128, then brightness shifts. With
                // contrast 0.5 and brightness 10, 200 becomes 72 * 1.5 + 128 + 10 = 246.
                uc[k] = Clamp255((uc[k] - 128.0f) * (1.0f + Contrast) + 128.0f + Brightness);
            }
            const float ua = float(AlphaOf(u.Color)) / 255.0f;
            // The brightness shift fades out where the layer is nearly empty, by the larger of its
            // alpha share and specular / 64. Specular 32 on a transparent texel takes half of it,
            // and a texel with neither takes none, so empty areas gain no specular.
            const float v = Clamp255(float(u.Specular) * (1.0f + SpecContrast) +
                                     std::min(1.0f, std::max(ua, float(u.Specular) / 64.0f)) * SpecBrightness);
            // Ordinary "over" compositing: h is the upper layer's weight, t what remains visible
            // of the lower one, and J the combined opacity. Two alphas of 128 at CT 1 give h =
            // 0.502, t = 0.25 and J = 0.752, hence alpha 191; upper colour 200 over 0 becomes
            // about 133.
            const float h = float(AlphaOf(u.Color)) * CT / 255.0f;
            const float t = (1.0f - h) * (float(AlphaOf(w.Color)) / 255.0f);
            const float J = h + t;
            // Where both layers are transparent J is 0: the division is avoided and the lower
            // colour stays.
            if (J > 0.0f) {
                cVec4 wc = DW2V4D(w.Color);
                for (int k = 0; k < 3; k++) {
                    wc[k] = (wc[k] * t + uc[k] * h) / J;
                }
                wc.w = 255.0f * std::min(1.0f, J);
                w.Color = V4D2DW(wc);
            }
            w.Specular = uint8_t(Clamp255(float(w.Specular) + v));
        }
    });
    return DID;
}

// Writes the composite, less the base layer's share of depth and specular, into the first visible
// layer above the base, and returns its ID or -1. The other visible layers keep their blocks here;
// PolyMesh::MergeVisibleLayers deletes them afterwards.
int ModelPointsScope::MergeVisible() {
    OneLayerInfo *Target = Mesh != nullptr ? FindMergeTarget(*Mesh) : nullptr;
    if (Target == nullptr) {
        return -1;
    }
    // The target takes the composite, so the composite must be that of the layers as they are.
    RecompositeStale(*this);
    // Only after the recomposite, which still has to blend the target with its own parameters.
    ResetMergeTarget(*Target);
    std::vector<MapQuad *> All;
    ForEachTile([&All](MapQuad *T) { All.push_back(T); });
    PolyMesh *M = Mesh;
    // Each worker writes only into blocks of its own tile, and the composite it reads belongs to
    // that tile too, so no locking is needed between tiles.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, All.size()), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t j = r.begin(); j != r.end(); j++) {
            MapQuad &T = *All[j];
            LayerQuad *O = T.GetLayerRef(M, Target, true);
            const LayerQuad *B = T.FindLayer(0);
            if (O == nullptr || O == B) {
                continue;
            }
            for (int i = 0; i < 256; i++) {
                const LayersSumm &s = T.Summ[i];
                OneLayerPoint2D &o = O->Points[i];
                // Depth and specular add up over the layers: the base keeps its own share.
                o.Depth = B != nullptr ? s.Depth - B->Points[i].Depth : s.Depth;
                o.Color = s.Color;
                // Clamped at 0 because the composite can hold less specular than the base: 90 over
                // a base of 30 leaves 60, while 20 over 30 would leave -10.
                const int Spec = int(s.Specular) - (B != nullptr ? int(B->Points[i].Specular) : 0);
                o.Specular = uint8_t(Spec < 0 ? 0 : Spec);
            }
        }
    });
    return Target->LayerID;
}

// Scales the chosen channels by the freeze, so that frozen paint survives: at freeze 65535 nothing
// changes, at 0 the channel is cleared, and at 32768 an alpha of 200 becomes 100.
void ModelPointsScope::DeleteUnfrozen(int ID, bool Depth, bool Colour, bool Specular) {
    EachTile(*this, [&](const bi_DWORD &Key, MapQuad &T) {
        LayerQuad *b = T.FindLayer(ID);
        if (b == nullptr) {
            return;
        }
        EditStarted = true;
        // The copy must precede the loop, which overwrites the block in place.
        T.DropLayerToLBackup(ID);
        for (int i = 0; i < 256; i++) {
            OneLayerPoint2D &p = b->Points[i];
            const float c = float(T.Summ[i].Freeze) / 65535.0f;
            if (Depth) {
                p.Depth = c != 0.0f ? p.Depth * c : 0.0f;
            }
            if (Specular) {
                p.Specular = c != 0.0f ? uint8_t(float(p.Specular) * c) : 0;
            }
            if (Colour) {
                p.Color = WithAlpha(p.Color, c != 0.0f ? uint32_t(float(AlphaOf(p.Color)) * c) : 0u);
            }
        }
        T.TryToDeleteLayer(ID);
        MarkTile(*this, Key, T, 1);
    });
}

// Moves each texel's freeze toward the mean of its four direct neighbours by Amount. Two passes
// over the keys: the first finishes its GetQuadRef calls for every tile before the second changes
// any freeze value.
void ModelPointsScope::SmoothFreeze(float Amount) {
    std::vector<bi_DWORD> Keys;
    EachTile(*this, [&Keys](const bi_DWORD &Key, MapQuad &) { Keys.push_back(Key); });
    for (const bi_DWORD &k : Keys) {
        MapQuadRef r;
        GetQuadRef(r, int(k.V1) * 16, int(k.V2) * 16, false, true, true);
    }
    for (const bi_DWORD &k : Keys) {
        MapQuad *T = TileAt(int(k.V1), int(k.V2), false);
        if (T == nullptr) {
            continue;
        }
        bool Changed = false;
        for (int y = 0; y < 16; y++) {
            for (int x = 0; x < 16; x++) {
                // Keys count tiles of 16 by 16 texels: tile 2 with x = 5 is map column 37.
                // Neighbours are looked up by map position, so they may lie in the next tile.
                const int X = int(k.V1) * 16 + x, Y = int(k.V2) * 16 + y;
                const int NX[4] = {X - 1, X + 1, X, X}, NY[4] = {Y, Y, Y - 1, Y + 1};
                int Found = 0;
                double Sum = 0.0;
                for (int j = 0; j < 4; j++) {
                    MapQuadRef n;
                    if (NX[j] < 0 || NY[j] < 0 || !GetQuadRef(n, NX[j], NY[j], false, true, false) ||
                        n.Tile->FreezeBackup == nullptr) {
                        continue;
                    }
                    // The copy: neighbours already smoothed in this pass must not count twice.
                    Sum += n.Tile->FreezeBackup[n.Index];
                    Found++;
                }
                // Texels at the map's low edges or beside a missing tile keep their freeze, as a
                // mean of fewer neighbours would be skewed.
                if (Found < 4) {
                    continue;
                }
                uint16_t &f = T->Summ[16 * y + x].Freeze;
                // A mean of 40000 and an own value of 20000 at Amount 0.5 give 30000. An Amount
                // outside 0 to 1 can overshoot the range, and the clamp on the next line is needed
                // before the cast, which is undefined for values that do not fit.
                double v = std::trunc(std::floor(Sum / 4.0) * Amount + double(f) * (1.0 - Amount));
                v = v < 0.0 ? 0.0 : v > 65535.0 ? 65535.0 : v;
                Changed |= uint16_t(v) != f;
                f = uint16_t(v);
            }
        }
        if (Changed) {
            // The texel undo writes the freeze copy of a changed tile only.
            T->Changed = true;
            MarkTile(*this, k, *T, 2);
        }
    }
}

// Copies the blocks of layer Src to layer Dst in every store of the given mesh, not just in this
// one. Tiles without a Src block are left alone, so Dst keeps whatever it has there.
void ModelPointsScope::CopyLayer(PolyMesh *Mesh, int Src, int Dst, bool Clear) {
    if (Mesh == nullptr || Src == -1 || Dst == -1) {
        return;
    }
    OneLayerInfo *To = LayerRecordOf(*Mesh, Dst);
    if (To == nullptr) {
        return;
    }
    for (int r = 0; r < Mesh->RenderTargets.Count(); r++) {
        ModelPointsScope *s = Mesh->RenderTargets[r]->PaintStore;
        if (s == nullptr) {
            continue;
        }
        EachTile(*s, [&](const bi_DWORD &Key, MapQuad &T) {
            if (T.FindLayer(Src) == nullptr) {
                return;
            }
            LayerQuad *b = T.GetLayerRef(Mesh, To, true);
            // Fetched again after the destination block has been made. The test below also covers
            // Src equal to Dst, where memcpy would get overlapping memory.
            const LayerQuad *a = T.FindLayer(Src);
            if (b == nullptr || b == a) {
                return;
            }
            std::memcpy(b->Points, a->Points, sizeof(b->Points));
            // With Clear, Dst ends up with zeroed points in exactly the tiles where Src has a
            // block.
            if (Clear) {
                for (OneLayerPoint2D &p : b->Points) {
                    p.Color = 0;
                    p.Depth = 0.0f;
                    p.Specular = 0;
                }
            }
            MarkTile(*s, Key, T, 1);
        });
    }
}
