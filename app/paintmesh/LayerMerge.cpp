// The layer commands of the paint mesh that rewrite a layer's data rather than its list entry:
// clearing, inverting and filling one layer, baking a mask, freezing by a layer, merging a layer
// into the one below and merging all visible layers. Each works on the face blocks here and on
// every render target's store through the texel halves (LayerMergeTexels.cpp).
#include "app/paintmesh/LayerMerge.h"

#include "app/core/PackedColor.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/OneLayerInfo.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/ui/MessageBoxes.h"

#include <algorithm>
#include <vector>

using comms::cVec3;
using comms::cVec4;

namespace {
using S = cPaintMesh_Services;

template <class Fn> void EachStore(PolyMesh &M, Fn f) {
    for (int i = 0; i < M.RenderTargets.Count(); i++) {
        if (ModelPointsScope *s = M.RenderTargets[i]->PaintStore) {
            f(*s);
        }
    }
}

int PointCount(const FaceInfo &F) { return F.Points != nullptr ? int(F.GridW) * int(F.GridH) : 0; }

// Calls f(points, count) for every block of the layer on every face with a grid.
template <class Fn> void EachBlock(PolyMesh &M, int ID, Fn f) {
    for (int i = 0; i < M.Faces.Count(); i++) {
        FaceInfo &F = M.Faces[i];
        for (int k = 0; k < F.Layers.Count(); k++) {
            if (F.Layers[k].LayerID == ID && F.Layers[k].Points != nullptr && F.Points != nullptr) {
                f(F.Layers[k].Points, PointCount(F));
            }
        }
    }
}

bool HasBlock(FaceInfo &F, int ID) {
    for (int k = 0; k < F.Layers.Count(); k++) {
        if (F.Layers[k].LayerID == ID) {
            return true;
        }
    }
    return false;
}

// Saves the face's block of the layer for the stroke undo without making one: a face without a
// block gets an entry that undoes into no block.
void SaveFace(PolyMesh &M, int ID, int Face) {
    // The list text of the record names the active layer as it is, not the one saved here.
    if (M.LayersBackupText.Length() == 0) {
        M.StoreLayersInfo(M.LayersBackupText);
    }
    const int Active = M.CurrLayer;
    M.CurrLayer = ID;
    M.DropEvenEmptyFaceToUndo(unsigned(Face));
    M.CurrLayer = Active;
}

uint32_t WithTop(uint32_t Color, uint32_t Top) { return (Color & 0xFFFFFFu) | (Top << 24); }

float Clamp255(float v) { return v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v; }

enum class Channel { Specular, Opacity, Offset };

void ClearChannel(PolyMesh &M, int ID, Channel Which) {
    S::ClearSculptHash();
    M.DropLayerToUndo(ID);
    for (int f = 0; f < M.Faces.Count(); f++) {
        LayerOnFace *b = M.GetSomeLayer(f, ID, false);
        if (b == nullptr || b->Points == nullptr) {
            continue;
        }
        for (int i = 0; i < PointCount(M.Faces[f]); i++) {
            OneLayerPoint &Q = b->Points[i];
            switch (Which) {
            case Channel::Specular: Q.Color &= 0xFFFFFFu; break;
            case Channel::Opacity: Q.Opacity = 0.0f; break;
            case Channel::Offset: Q.Offset = cVec3(0.0f, 0.0f, 0.0f); break;
            }
        }
    }
    EachStore(M, [&](ModelPointsScope &s) {
        switch (Which) {
        case Channel::Specular: s.SetZeroSpecular(ID); break;
        case Channel::Opacity: s.SetZeroColor(ID); break;
        case Channel::Offset: s.SetZeroHeight(ID); break;
        }
    });
    M.InvalidateLayer(ID);
}

// The mask points of the layer on the face as compositing takes them: the block of a visible
// mask layer, or null.
const OneLayerPoint *MaskPoints(PolyMesh &M, int Face, const OneLayerInfo &L) {
    LayerOnFace *m = M.GetSomeLayer(Face, L.LinkedLayer, false);
    return m != nullptr && m->Layer != nullptr && m->Layer->Visible ? m->Points : nullptr;
}

float MaskFactorAt(const OneLayerInfo &L, const OneLayerPoint *Mask, int i) {
    if (Mask == nullptr) {
        return L.InverseLinkage ? 1.0f : 0.0f;
    }
    return L.InverseLinkage ? 1.0f - Mask[i].Opacity : Mask[i].Opacity;
}

// After the blending of a masked layer is baked, the face points carry the mask in their offsets
// (and the tiles in all their data) but not in their colour: the mask goes into opacity and
// specular as well, and the link is dropped.
void BakeMergedMask(PolyMesh &M, OneLayerInfo &L) {
    if (L.LinkedLayer == -1 && !L.InverseLinkage) {
        return;
    }
    for (int f = 0; L.LinkedLayer != -1 && f < M.Faces.Count(); f++) {
        LayerOnFace *b = M.GetSomeLayer(f, L.LayerID, false);
        if (b == nullptr || b->Points == nullptr) {
            continue;
        }
        const OneLayerPoint *Mask = MaskPoints(M, f, L);
        for (int i = 0; i < PointCount(M.Faces[f]); i++) {
            OneLayerPoint &Q = b->Points[i];
            const float m = MaskFactorAt(L, Mask, i);
            Q.Opacity *= m;
            Q.Color = WithTop(Q.Color, uint32_t(float(Q.Color >> 24) * m + 0.5f));
        }
    }
    L.LinkedLayer = -1;
    L.InverseLinkage = false;
}

void AdjustColour(cVec4 &c, const OneLayerInfo &L, float Opacity) {
    for (int k = 0; k < 3; k++) {
        c[k] = Clamp255((c[k] - 128.0f) * (1.0f + L.Contrast) + 128.0f + L.Brightness);
    }
    c.w = c.w * (1.0f + L.SpecContrast) + std::min(1.0f, std::max(Opacity, c.w / 64.0f)) * L.SpecBrightness;
}

} // namespace

// ---- lookups

OneLayerInfo *LayerRecordOf(PolyMesh &Mesh, int ID) {
    for (int i = 0; i < Mesh.LayerList.Count(); i++) {
        if (Mesh.LayerList[i] != nullptr && Mesh.LayerList[i]->LayerID == ID) {
            return Mesh.LayerList[i];
        }
    }
    return nullptr;
}

bool FindMergePair(PolyMesh &Mesh, int ID, OneLayerInfo *&L, OneLayerInfo *&D) {
    L = D = nullptr;
    if (ID <= 0) {
        return false;
    }
    int p = -1;
    for (int i = 0; i < Mesh.LayerList.Count() && p < 0; i++) {
        p = Mesh.LayerList[i] != nullptr && Mesh.LayerList[i]->LayerID == ID ? i : -1;
    }
    if (p < 0 || !Mesh.LayerList[p]->Visible) {
        return false;
    }
    for (int i = p - 1; i >= 0; i--) {
        if (Mesh.LayerList[i] != nullptr && Mesh.LayerList[i]->Visible) {
            L = Mesh.LayerList[p];
            D = Mesh.LayerList[i];
            return true;
        }
    }
    return false;
}

OneLayerInfo *FindMergeTarget(PolyMesh &Mesh) {
    for (int i = 1; i < Mesh.LayerList.Count(); i++) {
        if (Mesh.LayerList[i] != nullptr && Mesh.LayerList[i]->Visible) {
            return Mesh.LayerList[i];
        }
    }
    return nullptr;
}

void ResetMergeTarget(OneLayerInfo &T) {
    const int32_t DepthOp = T.DepthOp;
    ResetParameters(T);
    T.DepthOp = DepthOp;
}

int PenSpecularByte() {
    const float s = 255.0f * S::SpecularDegree();
    return s >= 255.0f ? 255 : s > 0.0f ? int(s) : 0;
}

// ---- one channel of one layer

void PolyMesh::SetZeroSpecular(int ID) { ClearChannel(*this, ID, Channel::Specular); }

void PolyMesh::SetZeroColor(int ID) { ClearChannel(*this, ID, Channel::Opacity); }

void PolyMesh::SetZeroHeight(int ID) { ClearChannel(*this, ID, Channel::Offset); }

void PolyMesh::InvertSpecular(int ID) {
    S::ClearSculptHash();
    DropLayerToUndo(ID);
    EachBlock(*this, ID, [](OneLayerPoint *Q, int n) {
        for (int i = 0; i < n; i++) {
            Q[i].Color = WithTop(Q[i].Color, 255u - (Q[i].Color >> 24));
        }
    });
    EachStore(*this, [ID](ModelPointsScope &s) { s.InvertSpecular(ID); });
    InvalidateLayer(ID);
}

void PolyMesh::InvertColor(int ID) {
    S::ClearSculptHash();
    DropLayerToUndo(ID);
    EachBlock(*this, ID, [](OneLayerPoint *Q, int n) {
        for (int i = 0; i < n; i++) {
            Q[i].Color ^= 0xFFFFFFu;
        }
    });
    EachStore(*this, [ID](ModelPointsScope &s) { s.InvertColor(ID); });
    InvalidateLayer(ID);
}

void PolyMesh::CopyColorToSpecular(int ID) {
    S::ClearSculptHash();
    DropLayerToUndo(ID);
    EachBlock(*this, ID, [](OneLayerPoint *Q, int n) {
        for (int i = 0; i < n; i++) {
            const cVec4 c = DW2V4D(Q[i].Color);
            const float s = (c.x + c.y + c.z) / 3.0f * Q[i].Opacity;
            Q[i].Color = WithTop(Q[i].Color, uint32_t(Clamp255(s) + 0.5f));
        }
    });
    EachStore(*this, [ID](ModelPointsScope &s) { s.CopyColorToSpecular(ID); });
    InvalidateLayer(ID);
}

// ---- filling with the pen colour

void PolyMesh::FillByColor(int ID, bool KeepTransparency) {
    S::ClearSculptHash();
    const bool WithColour = S::ChannelEnabled(1);
    const bool WithSpecular = S::ChannelEnabled(3);
    const cVec4 Pen = cMeshDraw_Services::PenColor();
    const cVec4 F(Pen.x * 255.0f, Pen.y * 255.0f, Pen.z * 255.0f, 255.0f * S::SpecularDegree());
    cVec4 Packed = F;
    uint32_t P = V4D2DW(Packed);
    if (!WithSpecular) {
        P &= 0xFFFFFFu;
    }
    for (int f = 0; f < Faces.Count(); f++) {
        FaceInfo &Face = Faces[f];
        if (!Face.Editable || !Face.Visible || Face.Freeze == 2 || Face.Points == nullptr) {
            continue;
        }
        if (KeepTransparency && !HasBlock(Face, ID)) {
            continue;
        }
        // The filled layer's block, whichever layer is active; a new block undoes into none.
        SaveFace(*this, ID, f);
        LayerOnFace *b = GetSomeLayer(f, ID, !KeepTransparency);
        if (b == nullptr || b->Points == nullptr) {
            continue;
        }
        bool Changed = false;
        for (int i = 0; i < PointCount(Face); i++) {
            OneLayerPoint &Q = b->Points[i];
            const SurfPoint3D &G = Face.Points[i];
            uint32_t A;
            float Opacity;
            if (Face.Freeze == 0) {
                Opacity = 1.0f;
                A = P;
            } else {
                const float u = 1.0f - G.Freeze;
                if (u <= 0.0f) {
                    continue;
                }
                const float t = (1.0f - u) * Q.Opacity;
                const cVec4 Old = DW2V4D(Q.Color);
                cVec4 v((Old.x * t + F.x * u) / (u + t), (Old.y * t + F.y * u) / (u + t), (Old.z * t + F.z * u) / (u + t),
                        (Old.w * t + F.w * u) / (u + t));
                A = V4D2DW(v);
                Opacity = std::max(u, Q.Opacity);
            }
            const uint32_t Color = !WithSpecular ? WithTop(A, Q.Color >> 24)
                                   : WithColour  ? A
                                                 : WithTop(Q.Color, A >> 24);
            Changed |= Color != Q.Color || Opacity != Q.Opacity;
            Q.Color = Color;
            Q.Opacity = Opacity;
        }
        if (Changed) {
            CalcFaceAttributesWithLayers(f);
            AddDirtyFace(unsigned(f));
            InvalidateFaceGeometry(unsigned(f), true, true);
        }
    }
    int Stores = 0;
    EachStore(*this, [&](ModelPointsScope &s) {
        s.FillByColor(ID, KeepTransparency);
        Stores++;
    });
    if (Stores > 0) {
        InvalidateLayer(ID);
    }
}

// ---- masks and freeze

void PolyMesh::ApplyLayerMask(int ID) {
    OneLayerInfo *L = LayerRecordOf(*this, ID);
    if (L == nullptr || L->LinkedLayer == -1) {
        return;
    }
    StoreLayersInfo(LayersBackupText);
    EachStore(*this, [ID](ModelPointsScope &s) { s.ApplyLayerMask(ID); });
    const int MaskID = L->LinkedLayer;
    const bool Inverse = L->InverseLinkage;
    L->LinkedLayer = -1;
    for (int f = 0; f < Faces.Count(); f++) {
        if (GetSomeLayer(f, ID, false) == nullptr) {
            continue;
        }
        const LayerOnFace *m = GetSomeLayer(f, MaskID, false);
        if (m == nullptr && Inverse) {
            continue;
        }
        // Also the blocks about to be removed: undoing must bring them back.
        SaveFace(*this, ID, f);
        if (m == nullptr) {
            DelLayerOnFace(f, ID);
            continue;
        }
        LayerOnFace *b = GetSomeLayer(f, ID, false);
        if (b->Points == nullptr || m->Points == nullptr) {
            continue;
        }
        for (int i = 0; i < PointCount(Faces[f]); i++) {
            OneLayerPoint &Q = b->Points[i];
            const float g = Inverse ? 1.0f - m->Points[i].Opacity : m->Points[i].Opacity;
            Q.Opacity *= g;
            Q.Offset = Q.Offset * g;
            // Compositing masks the specular too, as the texels do when baked.
            Q.Color = WithTop(Q.Color, uint32_t(float(Q.Color >> 24) * g));
        }
    }
    InvalidateLayer(ID);
}

void PolyMesh::FreezeByLayerMask(int ID, bool Inverse) {
    cFaceUndo_Services::DropFreezeUndo();
    EachStore(*this, [&](ModelPointsScope &s) {
        hash_context c;
        for (int t = s.Tiles.next_i(c); t != -1; t = s.Tiles.next_i(c)) {
            auto *rec = s.Tiles.elem_rec(t);
            MapQuad &T = *rec->value;
            const LayerQuad *B = LastLayerBlock(T, ID);
            if (B == nullptr && !Inverse) {
                continue;
            }
            bool Changed = false;
            for (int i = 0; i < 256; i++) {
                uint16_t &z = T.Summ[i].Freeze;
                if (z == 65535) {
                    continue;
                }
                uint32_t g = 65535u;
                if (B != nullptr) {
                    g = (B->Points[i].Color >> 24) * 257u;
                    g = Inverse ? 65535u - g : g;
                }
                Changed |= z != g;
                z = uint16_t(g);
            }
            if (Changed) {
                // Only freeze changed, unless layer data is waiting for the refresh too.
                T.Dirty = T.Dirty == 1 ? 1 : 2;
                if (s.DirtyTiles.get(rec->key) == nullptr) {
                    s.DirtyTiles.add(rec->key, 1u);
                }
            }
        }
    });
    for (int f = 0; f < Faces.Count(); f++) {
        FaceInfo &F = Faces[f];
        if (F.Points == nullptr) {
            continue;
        }
        const LayerOnFace *b = GetSomeLayer(f, ID, false);
        bool Changed = false;
        for (int i = 0; i < PointCount(F); i++) {
            float v = b != nullptr && b->Points != nullptr ? b->Points[i].Opacity : 0.0f;
            v = Inverse ? 1.0f - v : v;
            Changed |= F.Points[i].Freeze != v;
            F.Points[i].Freeze = v;
        }
        if (Changed) {
            AddDirtyFace(unsigned(f));
            // Fills and clears read the face's freeze state.
            UpdateFreezeState(unsigned(f));
        }
    }
    S::OnChangeFreezeState();
}

// ---- merging

int PolyMesh::MergeDown(int ID) {
    OneLayerInfo *L = nullptr, *D = nullptr;
    // A hidden layer or one with nothing visible below it would only be deleted: refused.
    if (!FindMergePair(*this, ID, L, D)) {
        return ID;
    }
    S::ClearSculptHash();
    StoreLayersInfo(LayersBackupText);
    const int DID = D->LayerID;
    // Undo copies first: the bakes below change both layers on every face and tile holding them.
    for (int f = 0; f < Faces.Count(); f++) {
        if (HasBlock(Faces[f], ID) || HasBlock(Faces[f], DID)) {
            SaveFace(*this, DID, f);
            SaveFace(*this, ID, f);
        }
    }
    EachStore(*this, [&](ModelPointsScope &s) { BackUpMergePair(s, ID, D); });
    if (D->LinkedLayer == ID) {
        ApplyLayerMask(DID);
    }
    // The bakes come before the stores merge so that each layer's blending is applied once, on
    // the faces and on the texels alike.
    ConvertLayerToSimpleBlending(ID, false);
    BakeMergedMask(*this, *L);
    ConvertLayerToSimpleBlending(DID, false);
    int r = DID;
    EachStore(*this, [&](ModelPointsScope &s) {
        const int Into = s.MergeDown(ID);
        if (Into != ID) {
            r = Into;
        }
    });
    L->Visible = false;
    for (int f = 0; f < Faces.Count(); f++) {
        FaceInfo &F = Faces[f];
        // D's block first: making it moves the blocks above it.
        if (F.Points == nullptr || !HasBlock(F, ID) || GetSomeLayer(f, DID, true) == nullptr) {
            continue;
        }
        for (int k = 0; k < F.Layers.Count(); k++) {
            LayerOnFace *Wb = GetSomeLayer(f, DID, false);
            if (F.Layers[k].LayerID != ID || Wb->Points == nullptr || F.Layers[k].Points == nullptr) {
                continue;
            }
            const OneLayerPoint *U = F.Layers[k].Points;
            OneLayerPoint *W = Wb->Points;
            AddDirtyFace(unsigned(f));
            InvalidateFaceGeometry(unsigned(f), true, true);
            for (int i = 0; i < PointCount(F); i++) {
                W[i].Offset = W[i].Offset + U[i].Offset * L->DepthTransparency;
                W[i].Offset = W[i].Offset + F.Points[i].N0 * U[i].Emboss;
                const float c = U[i].Opacity * L->ColorTransparency;
                cVec4 u = DW2V4D(U[i].Color);
                AdjustColour(u, *L, U[i].Opacity);
                cVec4 w = DW2V4D(W[i].Color);
                const float Sum = (1.0f - c) * W[i].Opacity + c;
                w.w = std::min(255.0f, w.w + u.w);
                if (Sum > 0.0f) {
                    for (int j = 0; j < 3; j++) {
                        w[j] = (w[j] * (1.0f - c) * W[i].Opacity + u[j] * c) / Sum;
                    }
                    W[i].Opacity = Sum;
                }
                W[i].Color = V4D2DW(w);
            }
        }
    }
    L->ColorOp = 0;
    cFaceUndo_Services::DropSurfaceUndo(false);
    DeleteLayer(ID, false);
    return r;
}

int PolyMesh::MergeVisibleLayers() {
    // Merging cannot be undone: the undo history goes with it.
    if (!Ask("NOT_UNDOABLE", "MERGE_VISIBLE_LAYERS")) {
        return CurrLayer;
    }
    OneLayerInfo *Target = FindMergeTarget(*this);
    if (Target == nullptr) {
        return -1;
    }
    const int TID = Target->LayerID;
    S::ClearSculptHash();
    EachStore(*this, [](ModelPointsScope &s) { s.MergeVisible(); });
    ResetMergeTarget(*Target);
    for (int f = 0; f < Faces.Count(); f++) {
        FaceInfo &F = Faces[f];
        if (F.Layers.Count() < 2 || F.Points == nullptr || GetSomeLayer(f, TID, true) == nullptr) {
            continue;
        }
        const LayerOnFace *Bb = GetSomeLayer(f, 0, true);
        LayerOnFace *Ob = GetSomeLayer(f, TID, false);
        if (Bb == nullptr || Ob == nullptr || Bb->Points == nullptr || Ob->Points == nullptr || Bb == Ob) {
            continue;
        }
        for (int i = 0; i < PointCount(F); i++) {
            const SurfPoint3D &G = F.Points[i];
            const OneLayerPoint &B = Bb->Points[i];
            OneLayerPoint &O = Ob->Points[i];
            O.Offset = G.Pos - B.Offset;
            // Specular adds up over the layers, like depth: the base keeps its own share.
            const int Spec = int(G.Color >> 24) - int(B.Color >> 24);
            O.Color = WithTop(G.Color, uint32_t(Spec < 0 ? 0 : Spec));
            O.Emboss = 0.0f;
            // Opaque wherever the composite differs from the base: a weight that fades with the
            // difference would pull paint near the base colour back onto it.
            O.Opacity = G.Color != B.Color ? G.Opacity : 0.0f;
        }
    }
    std::vector<int> Merged;
    for (int p = 1; p < LayerList.Count(); p++) {
        if (LayerList[p] != nullptr && LayerList[p] != Target && LayerList[p]->Visible) {
            Merged.push_back(LayerList[p]->LayerID);
        }
    }
    for (int id : Merged) {
        DeleteLayer(id, false);
    }
    InvalidateLayer(TID);
    S::RemoveAllUndoFromDisk();
    return TID;
}
