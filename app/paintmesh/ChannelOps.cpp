// Whole-layer paint channel commands: an image into colour, a texture into specular, channel
// copies, depth clamping and the cavity measure.
#include "app/paintmesh/ChannelOps.h"

#include "app/core/PackedColor.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/LayerCompositing.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/pens/TexturePattern.h"
#include "app/reflection/Enumerator.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cHookRegistry.h"
#include "comms/platform/cLog.h"
#include "comms/image/cImage.h"

#include <algorithm>
#include <cmath>
#include <new>

using comms::cVec2;
using comms::cVec3;
using namespace recordmembers;

// ---- hooks and the dialogs' records

namespace {
float DefaultCavityRadius() { return 3.0f; }
// Without a render system the name is "", which ApplySpecular hands to the loader like any other
// name, so a failed load is reported as a warning.
const char *DefaultTextureName(int ID) { return IRS != nullptr ? IRS->GetTextureName(ID) : ""; }
} // namespace

// Each row pairs a static pointer of cChannelOps_Services with the function it holds by default,
// so a new service needs both its declaration in the header and a row here.
#define PELM_CHANNELOPS_ENTRIES(X, T)             \
    X(T, CavityRadius, DefaultCavityRadius, Hook) \
    X(T, TextureName, DefaultTextureName, Seam)
PELM_HOOK_TABLE(cChannelOps_Services, PELM_CHANNELOPS_ENTRIES)

ChannelsCopier CCOP;
// Both records last for the whole run, so the dialogs reopen with the settings left in them.
// Positions kept this way can outlive the layers they pointed at, which is why each dialog checks
// them again before showing.
DepthClamper DCL;

// A second call returns at once, so the members are bound once. The index members are positions in
// the named enumerators, whose entries CopyChannelsDialog refills on every opening.
void ChannelsCopier::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_index>(this, SrcLayer, "SrcLayer", ENUM.Get("LRLIST"));
    Member<_index>(this, SrcChannel, "SrcChannel", ENUM.Get("CNLIST"));
    Member<_index>(this, DstLayer, "DstLayer", ENUM.Get("LRLIST"));
    Member<_index>(this, DstChannel, "DstChannel", ENUM.Get("CNLIST"));
    Member<_index>(this, CopyMethod, "CopyMethod", ENUM.Get("CPMTH"));
    Member<_float>(this, ModFactor, "ModFactor");
}

void DepthClamper::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_index>(this, LayerToClamp, "LayerToClamp", ENUM.Get("M1LAYERS"));
    Member<_float>(this, MinDepth, "MinDepth");
    Member<_float>(this, MaxDepth, "MaxDepth");
}

// Refills the three lists, repairs the remembered positions, shows the box, then turns the chosen
// positions into layer IDs for CopyChannel.
void CopyChannelsDialog() {
    PolyMesh &M = PMS;
    const int n = M.LayerList.Count();
    Enumerator *Layers = ENUM.Get("LRLIST");
    Layers->Clear();
    int Active = 0;
    for (int i = 0; i < n; i++) {
        OneLayerInfo *L = M.LayerList[i];
        // A null layer still gets an empty entry. Skipping it would shift the later ones, and a
        // chosen position would no longer index LayerList directly.
        Layers->Add(L != nullptr ? L->Name.cpchar() : "", unsigned(i));
        if (L != nullptr && L->LayerID == M.CurrLayer) {
            Active = i;
        }
    }
    // A position outside -1 .. n - 1 falls back to the active layer, as does -1 itself. With 3
    // layers, a remembered 5 becomes -1 and then Active.
    for (int32_t *Pos : {&CCOP.SrcLayer, &CCOP.DstLayer}) {
        if (*Pos >= n || *Pos < -1) {
            *Pos = -1;
        }
        if (*Pos == -1) {
            *Pos = Active;
        }
    }
    Enumerator *Channels = ENUM.Get("CNLIST");
    Channels->Clear();
    // The order is the contract: the position in this list is passed to CopyChannel as the channel
    // number, and the position in MethodNames as the method.
    const char *ChannelNames[] = {"Red", "Green", "Blue", "Luminosity", "Alphs", "Specular", "Depth"};
    for (int i = 0; i < 7; i++) {
        Channels->Add(ChannelNames[i], unsigned(i));
    }
    Enumerator *Methods = ENUM.Get("CPMTH");
    Methods->Clear();
    const char *MethodNames[] = {"Replace", "Move", "Blend", "Add", "Subtract"};
    for (int i = 0; i < 5; i++) {
        Methods->Add(MethodNames[i], unsigned(i));
    }
    if (ShowModalMessageBox(TextManager::GetText("CopyChannels_HINT"), " ", StdButtons::OkCancel(), 0, &CCOP, nullptr,
                            nullptr, 0) != 1) {
        return;
    }
    // Checked after the box closes because the user may have picked the entry of a null layer, and
    // because with an empty layer list Active stays 0, which is no valid position.
    if (CCOP.SrcLayer < 0 || CCOP.SrcLayer >= n || CCOP.DstLayer < 0 || CCOP.DstLayer >= n ||
        M.LayerList[CCOP.SrcLayer] == nullptr || M.LayerList[CCOP.DstLayer] == nullptr) {
        return;
    }
    M.CopyChannel(M.LayerList[CCOP.SrcLayer]->LayerID, CCOP.SrcChannel, M.LayerList[CCOP.DstLayer]->LayerID,
                  CCOP.DstChannel, CCOP.CopyMethod, CCOP.ModFactor);
}

// Unlike the copy dialog, the list here can leave layers out, so an entry's position is not its
// LayerList position; the layer ID travels as the entry's value instead.
void ClampDepthDialog() {
    PolyMesh &M = PMS;
    // Layer 0 is offered only when at least one render target has a per-texel store.
    bool PerTexel = false;
    for (int r = 0; r < M.RenderTargets.Count(); r++) {
        PerTexel = PerTexel || M.GetMPS(r) != nullptr;
    }
    Enumerator *e = ENUM.Get("M1LAYERS");
    e->Clear();
    // Must stay the first entry: a stale LayerToClamp is reset to 0 and so lands on it. Its value
    // comes back through the int cast as -1, which ClampDepth takes as all layers.
    e->Add("All_Layers", unsigned(-1));
    for (int i = 0; i < M.LayerList.Count(); i++) {
        OneLayerInfo *L = M.LayerList[i];
        if (L != nullptr && (L->LayerID != 0 || PerTexel)) {
            e->Add(L->Name.cpchar(), unsigned(L->LayerID));
        }
    }
    if (DCL.LayerToClamp >= e->GetAmount() || DCL.LayerToClamp < 0) {
        DCL.LayerToClamp = 0;
    }
    if (ShowModalMessageBox(TextManager::GetText("Clamp_HINT"), " ", StdButtons::OkCancel(), 0, &DCL, nullptr, nullptr,
                            0) != 1) {
        return;
    }
    M.ClampDepth(DCL.MinDepth, DCL.MaxDepth, int(e->GetValueAt(DCL.LayerToClamp)));
}

// ---- image and texture into the active layer

namespace {
// The quad's four corner texture coordinates; false for a face that is not a quad.
bool QuadUV(PolyMesh &M, int Face, bool UseUV0, cVec2 uv[4]) {
    DynArray<unsigned int> C;
    if (M.GetFaceVerts(unsigned(Face), C) != 4) {
        return false;
    }
    for (int k = 0; k < 4; k++) {
        // One corner index past the corner list rejects the whole face, so the caller never
        // interpolates from a partly filled uv array.
        if (C[k] >= unsigned(M.Corners.Count())) {
            return false;
        }
        const VertexUV &V = M.Corners[int(C[k])];
        uv[k] = UseUV0 ? V.UV0 : V.UV;
    }
    return true;
}

// The block holds no colour coverage and no offset.
bool BlockBare(const LayerOnFace &B, int n) {
    for (int i = 0; i < n; i++) {
        // Color is not looked at: a point whose opacity and offset are zero counts as bare even
        // when its colour or specular bits are set.
        const OneLayerPoint &Q = B.Points[i];
        if (Q.Opacity > 0.0f || Q.Offset.x != 0.0f || Q.Offset.y != 0.0f || Q.Offset.z != 0.0f) {
            return false;
        }
    }
    return true;
}

// Walks the quads of the active layer sampling the pattern at each grid point's bilinear texture
// coordinate; Put writes the sample (components 0..255, x blue .. w alpha) into the layer point.
template <class Fn>
void PaintQuads(PolyMesh &M, const TexturePattern &Pattern, bool OnlyExportUVSet, bool UseUV0, Fn Put) {
    for (int f = 0; f < M.Faces.Count(); f++) {
        FaceInfo &F = M.Faces[f];
        if (OnlyExportUVSet && F.UVSetIndex != M.ExportUVSet) {
            continue;
        }
        LayerOnFace *B = M.GetCurrentLayer(f, true);
        cVec2 uv[4];
        if (B == nullptr || F.Points == nullptr || !QuadUV(M, f, UseUV0, uv)) {
            continue;
        }
        const int W = F.GridW, H = F.GridH;
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                // Samples are taken at cell centres, so they stay off the quad's borders: with W =
                // 8, x = 0 gives s = 0.0625 and x = 7 gives 0.9375.
                const float s = (float(x) + 0.5f) / float(W), t = (float(y) + 0.5f) / float(H);
                // Corners 0, 1, 2, 3 sit at (s, t) = (0,0), (1,0), (1,1), (0,1). The last term is
                // the twist: it vanishes for a parallelogram and makes s = t = 1 land exactly on
                // corner 2. With x coordinates 0, 1, 1, 0 the result is simply s.
                const float U = uv[0].x + (uv[1].x - uv[0].x) * s + (uv[3].x - uv[0].x) * t +
                                (uv[0].x + uv[2].x - uv[1].x - uv[3].x) * s * t;
                const float V = uv[0].y + (uv[1].y - uv[0].y) * s + (uv[3].y - uv[0].y) * t +
                                (uv[0].y + uv[2].y - uv[1].y - uv[3].y) * s * t;
                // V is turned over for the pattern, so a texture coordinate of 0.25 is read at
                // 0.75.
                comms::cVec4 Sample = Pattern.getPixelUV(U, 1.0f - V);
                Put(B->Points[y * W + x], V4D2DW(Sample));
            }
        }
        // A block that ends up with neither coverage nor offset, for example under a fully
        // transparent part of the image, is removed rather than kept as an empty one. Layer 0
        // keeps its blocks.
        if (M.CurrLayer != 0 && BlockBare(*B, W * H)) {
            M.DelLayerOnFace(f, M.CurrLayer);
        }
    }
    M.InvalidateLayer(M.CurrLayer);
    M.SetAllDirty();
}

// Decides the path of both Apply commands: a store for the export UV set receives the whole image
// in one import, while null sends them to PaintQuads and the face grids.
ModelPointsScope *ExportStore(PolyMesh &M) { return M.GetMPS(M.ExportUVSet); }
} // namespace

// The caller's image is working memory here: the store path resizes it in place. OnlyExportUVSet
// matters only on the face-grid path, since the store already belongs to the export set.
void PolyMesh::ApplyTexture(comms::cImage &Image, bool OnlyExportUVSet) {
    // The format test guards the casts below, which read the pixels as 32-bit words.
    if (Image.Pixels == nullptr || Image.Format != comms::cFormat::Rgba8 || Image.Width < 1 || Image.Height < 1) {
        comms::cLog::Warning("ApplyTexture: the image is empty or not 32-bit; nothing painted");
        return;
    }
    if (ModelPointsScope *S = ExportStore(*this)) {
        if (S->SizeX < 1 || S->SizeY < 1 || !Image.Resize(S->SizeX, S->SizeY)) {
            comms::cLog::Warning("ApplyTexture: the image cannot be resized to %d x %d", S->SizeX, S->SizeY);
            return;
        }
        S->ImportLayerColor(reinterpret_cast<const uint32_t *>(Image.Pixels), CurrLayer, false);
        return;
    }
    // The pattern borrows the image's pixels and gives them back before it goes.
    TexturePattern Pattern;
    Pattern.Texels = reinterpret_cast<uint32_t *>(Image.Pixels);
    Pattern.Width = Image.Width;
    Pattern.Height = Image.Height;
    // OnlyExportUVSet is passed twice: it limits the faces to the export set and also selects UV0
    // as the coordinates to sample by.
    PaintQuads(*this, Pattern, OnlyExportUVSet, OnlyExportUVSet, [](OneLayerPoint &Q, uint32_t Texel) {
        // The top byte of Color holds the specular and must survive a colour paint; the texel's
        // own top byte is alpha and becomes the opacity. Color 0x80112233 under texel 0xFF445566
        // gives 0x80445566 with opacity 1.
        Q.Color = (Q.Color & 0xFF000000u) | (Texel & 0x00FFFFFFu);
        Q.Opacity = float(Texel >> 24) / 255.0f;
    });
    Pattern.Texels = nullptr;
    Pattern.Width = Pattern.Height = 0;
}

void PolyMesh::ApplySpecular(int TextureID, bool OnlyExportUVSet) {
    const char *Name = cChannelOps_Services::TextureName(TextureID);
    // The name goes both to the loaders and to the %s of the warnings, so null is replaced before
    // either use.
    if (Name == nullptr) {
        Name = "";
    }
    if (ModelPointsScope *S = ExportStore(*this)) {
        comms::cImage Image;
        if (!LoadRgbaImage(Image, Name)) {
            comms::cLog::Warning("ApplySpecular: cannot load \"%s\"; the specular is unchanged", Name);
            return;
        }
        // The order counts: Flip runs only on an image that was resized successfully, and a
        // failure of either leaves the layer as it was.
        if (S->SizeX < 1 || S->SizeY < 1 || !Image.Resize(S->SizeX, S->SizeY) || !Image.Flip()) {
            comms::cLog::Warning("ApplySpecular: cannot fit \"%s\" to %d x %d", Name, S->SizeX, S->SizeY);
            return;
        }
        S->ImportLayerSpecular(reinterpret_cast<const uint32_t *>(Image.Pixels), CurrLayer);
        return;
    }
    // An empty pattern samples as (1, 1, 1, 1): painting with it would set every specular
    // to 1, so a file that does not load paints nothing.
    TexturePattern Pattern;
    if (!Pattern.LoadTexture(Name, false) || Pattern.getWidth() < 1 || Pattern.getHeight() < 1) {
        comms::cLog::Warning("ApplySpecular: cannot load \"%s\"; the specular is unchanged", Name);
        return;
    }
    PaintQuads(*this, Pattern, OnlyExportUVSet, UseOriginalUVforExport, [](OneLayerPoint &Q, uint32_t Texel) {
        // The specular is the texel's green byte, moved to the top of Color while the colour bits
        // stay: texel 0xFF204060 stores 0x40. Opacity is only ever raised, so covered points do
        // not lose paint to a more transparent texture.
        Q.Color = (Q.Color & 0x00FFFFFFu) | (((Texel >> 8) & 0xFFu) << 24);
        Q.Opacity = std::max(Q.Opacity, float(Texel >> 24) / 255.0f);
    });
}

// ---- channel copy

namespace {
// A copy of the tile's block for the texel undo; the store then has something to write.
void BackUpBlock(ModelPointsScope *S, MapQuad *T, int ID) {
    if (T->DropLayerToLBackup(ID)) {
        S->EditStarted = true;
    }
}

void MarkTileDirty(ModelPointsScope *S, const bi_DWORD &Key, MapQuad *T) {
    T->Dirty = 1;
    // A copy can mark the same tile in several of its passes; the lookup keeps it to one entry.
    if (S->DirtyTiles.get(Key) == nullptr) {
        S->DirtyTiles.add(Key, 1u);
    }
}

// Calls Fn(store, key, tile) for every tile of every per-texel store of the mesh.
template <class Fn> void EachTile(PolyMesh &M, Fn F) {
    for (int r = 0; r < M.RenderTargets.Count(); r++) {
        ModelPointsScope *S = M.GetMPS(r);
        if (S == nullptr) {
            continue;
        }
        hash_context c;
        while (auto *e = S->Tiles.next_key(c)) {
            F(S, e->key, e->value);
        }
    }
}

// Sets the channel of every unfrozen point of the face's block on the layer to value 0, weight 0.
void ClearFaceChannel(PolyMesh &M, int Face, int ID, int Channel) {
    FaceInfo &F = M.Faces[Face];
    LayerOnFace *B = M.GetSomeLayer(Face, ID, false);
    if (F.Points == nullptr || B == nullptr) {
        return;
    }
    for (int i = 0; i < F.GridW * F.GridH; i++) {
        // Only fully frozen points are passed over; a partly frozen one still goes to SetChannel.
        if (F.Points[i].Freeze < 1.0f) {
            SetChannel(&F.Points[i], &B->Points[i], Channel, 0, cVec2(0.0f, 0.0f), 1.0f, true);
        }
    }
}

void ClearBlockChannel(MapQuad *T, LayerQuad *B, int Channel) {
    for (int i = 0; i < 256; i++) {
        // Tiles store the freeze as a 16-bit value, so 65535 here is what 1.0 is on a face point.
        if (T->Summ[i].Freeze < 65535) {
            SetChannel(&T->Summ[i], &B->Points[i], Channel, 0, cVec2(0.0f, 0.0f), 1.0f, true);
        }
    }
}

// Normals wait for a second loop so that every changed face has its recomposited attributes first;
// none is computed while another face of the list is still stale.
void RefreshFaces(PolyMesh &M, const DynArray<int> &Faces) {
    for (int i = 0; i < Faces.Count(); i++) {
        M.AddDirtyFace(unsigned(Faces[i]));
        M.CalcFaceAttributesWithLayers(Faces[i]);
        M.InvalidateFaceGeometry(unsigned(Faces[i]), false, false);
    }
    for (int i = 0; i < Faces.Count(); i++) {
        M.CreateFaceNormals(unsigned(Faces[i]), false);
    }
}
} // namespace

// Works in up to three stages, each over the face grids and then the tiles: replace and move clear
// channel b of B, then every method writes the source values into B, and move finally clears
// channel a of A. Fully frozen points take part in no stage, so they neither receive nor lose
// anything.
void PolyMesh::CopyChannel(int A, int a, int B, int b, int Method, float Factor) {
    if (a < 0 || a > 6 || b < 0 || b > 6 || Method < 0 || Method > 4) {
        comms::cLog::Warning("CopyChannel: channel %d -> %d or method %d out of range", a, b, Method);
        return;
    }
    const bool Moving = Method == 1;
    // Clearing the destination first would wipe the very channel that is to be copied.
    if (A == B && a == b && (Method == 0 || Moving)) {
        return;
    }
    // The global mesh pointer is switched to this mesh for the calls below and put back at the
    // end. An early return added in between has to restore it too.
    PolyMesh *SavedCPMS = CPMS;
    CPMS = this;
    // B remains the active layer after the command.
    SetActiveLayer(B);
    DynArray<int> Changed;
    // One flag per face, because a face can be touched in all three stages but must appear in
    // Changed once.
    DynArray<uint8_t> Remembered;
    Remembered.Add(0, Faces.Count());
    auto Remember = [&](int f) {
        if (Remembered[f] == 0) {
            Remembered[f] = 1;
            Changed.Add(f);
        }
    };
    // The copy stage visits only faces and tiles that hold the source layer. Without this
    // clearing, a destination reaching beyond the source would keep its old values there: with A
    // on faces 1 and 2 and B on 1 to 5, faces 3 to 5 would stay unreplaced.
    if (Method == 0 || Moving) {
        for (int f = 0; f < Faces.Count(); f++) {
            if (Faces[f].Points == nullptr || GetSomeLayer(f, B, false) == nullptr) {
                continue;
            }
            DropFaceToUndo(B, unsigned(f), false, false);
            // Saving a face gives it a block of the layer: a face without the source would
            // then hand its fresh grey block on as paint.
            if (Moving && GetSomeLayer(f, A, false) != nullptr) {
                DropFaceToUndo(A, unsigned(f), false, false);
            }
            ClearFaceChannel(*this, f, B, b);
            Remember(f);
        }
        EachTile(*this, [&](ModelPointsScope *S, const bi_DWORD &Key, MapQuad *T) {
            if (T->FindLayer(B) == nullptr) {
                return;
            }
            BackUpBlock(S, T, B);
            if (Moving) {
                BackUpBlock(S, T, A);
            }
            MarkTileDirty(S, Key, T);
            // Looked up again after the backups, so that no block pointer from before them is
            // used.
            ClearBlockChannel(T, T->FindLayer(B), b);
        });
    }
    for (int f = 0; f < Faces.Count(); f++) {
        FaceInfo &F = Faces[f];
        LayerOnFace *Src = GetSomeLayer(f, A, false);
        if (F.Points == nullptr || Src == nullptr) {
            continue;
        }
        const int n = F.GridW * F.GridH;
        bool Some = false;
        // Looks for one unfrozen point with a non-zero value or weight. Without one the face is
        // left alone, with no undo entry and no new block on B.
        for (int i = 0; i < n && !Some; i++) {
            const cVec2 v = GetChannel(&F.Points[i], &Src->Points[i], a);
            Some = F.Points[i].Freeze < 1.0f && (v.x != 0.0f || v.y != 0.0f);
        }
        if (!Some) {
            continue;
        }
        DropFaceToUndo(B, unsigned(f), false, false);
        LayerOnFace *Dst = GetSomeLayer(f, B, true);
        // Fetched again because the undo save and the request for the destination block come after
        // the first lookup.
        Src = GetSomeLayer(f, A, false);
        if (Dst == nullptr || Src == nullptr) {
            continue;
        }
        bool Any = false;
        for (int i = 0; i < n; i++) {
            if (F.Points[i].Freeze >= 1.0f) {
                continue;
            }
            const cVec2 v = GetChannel(&F.Points[i], &Src->Points[i], a);
            // SetChannel has to stand before the ||: the other way round, the first point that
            // changed would stop all later ones from being written.
            Any = SetChannel(&F.Points[i], &Dst->Points[i], b, Method, v, Factor, true) || Any;
        }
        if (Any) {
            Remember(f);
        }
    }
    OneLayerInfo *DstInfo = GetLayer(B);
    EachTile(*this, [&](ModelPointsScope *S, const bi_DWORD &Key, MapQuad *T) {
        LayerQuad *Src = T->FindLayer(A);
        if (Src == nullptr || DstInfo == nullptr) {
            return;
        }
        // A tile frozen throughout is dropped before it is marked dirty or given a new block.
        bool Open = false;
        for (int i = 0; i < 256 && !Open; i++) {
            Open = T->Summ[i].Freeze < 65535;
        }
        if (!Open) {
            return;
        }
        MarkTileDirty(S, Key, T);
        // A missing block is made first, so that the undo has a block to put back.
        LayerQuad *Dst = T->GetLayerRef(this, DstInfo, true);
        if (Dst == nullptr) {
            return;
        }
        BackUpBlock(S, T, B);
        Src = T->FindLayer(A);
        if (Dst == nullptr || Src == nullptr) {
            return;
        }
        for (int i = 0; i < 256; i++) {
            if (T->Summ[i].Freeze < 65535) {
                const cVec2 v = GetChannel(&T->Summ[i], &Src->Points[i], a);
                SetChannel(&T->Summ[i], &Dst->Points[i], b, Method, v, Factor, true);
            }
        }
    });
    // The source can be emptied only now, when both faces and tiles have been read.
    if (Moving) {
        for (int f = 0; f < Faces.Count(); f++) {
            if (Faces[f].Points != nullptr && GetSomeLayer(f, A, false) != nullptr) {
                ClearFaceChannel(*this, f, A, a);
                Remember(f);
            }
        }
        EachTile(*this, [&](ModelPointsScope *S, const bi_DWORD &Key, MapQuad *T) {
            if (LayerQuad *Src = T->FindLayer(A)) {
                MarkTileDirty(S, Key, T);
                ClearBlockChannel(T, Src, a);
            }
        });
    }
    // Recomposited after the source was cleared too, so that a move shows at once.
    RefreshFaces(*this, Changed);
    CPMS = SavedCPMS;
}

// ---- depth clamp

void PolyMesh::ClampDepth(float Min, float Max, int LayerID) {
    DynArray<int> IDs;
    if (LayerID == -1) {
        for (int i = 0; i < LayerList.Count(); i++) {
            // For the face grids "all layers" leaves layer 0 out; it is clamped there only when
            // asked for by its ID. The tile loop below matches every block on -1.
            if (LayerList[i] != nullptr && LayerList[i]->LayerID != 0) {
                IDs.Add(LayerList[i]->LayerID);
            }
        }
    } else {
        IDs.Add(LayerID);
    }
    // The limits arrive in scaled units and are compared with unscaled depths: -30 and 30 at a
    // ModelScale of 10 become -3 and 3. A scale of zero counts as 1 to avoid the division.
    const float K = ModelScale != 0.0f ? ModelScale : 1.0f;
    const float lo = Min / K, hi = Max / K;
    // With the limits reversed, no depth lies inside them and everything goes to hi: for lo = 5
    // and hi = 2, depths of 1, 3 and 7 all become 2.
    const float Low = lo > hi ? hi : lo;
    DynArray<int> Changed;
    for (int f = 0; f < Faces.Count(); f++) {
        FaceInfo &F = Faces[f];
        if (F.Points == nullptr) {
            continue;
        }
        bool Taken = false;
        for (int l = 0; l < IDs.Count(); l++) {
            LayerOnFace *B = GetSomeLayer(f, IDs[l], false);
            if (B == nullptr) {
                continue;
            }
            const int n = F.GridW * F.GridH;
            // Depth is the part of the offset along the base normal N0. B is captured by
            // reference, so after it is fetched again below, the lambda reads the new block.
            auto Depth = [&](int i) { return cVec3::Dot(F.Points[i].N0, B->Points[i].Offset); };
            bool Out = false;
            for (int i = 0; i < n && !Out; i++) {
                const float d = Depth(i);
                Out = F.Points[i].Freeze < 1.0f && (d < lo || d > hi);
            }
            if (!Out) {
                continue;
            }
            DropFaceToUndo(IDs[l], unsigned(f), false, false);
            B = GetSomeLayer(f, IDs[l], false);
            for (int i = 0; i < n && B != nullptr; i++) {
                const float d = Depth(i);
                if (d >= lo && d <= hi) {
                    continue;
                }
                const float Target = d < lo ? Low : hi;
                const float Fz = F.Points[i].Freeze;
                // Freeze blends the old offset with the target along N0, so an unfrozen point also
                // loses its sideways part. With a unit normal, depth 5, target 3 and freeze 0.25,
                // the result is 1.25 + 2.25 = 3.5; at freeze 1 the offset is unchanged.
                B->Points[i].Offset = B->Points[i].Offset * Fz + F.Points[i].N0 * (Target * (1.0f - Fz));
            }
            Taken = true;
        }
        if (Taken) {
            Changed.Add(f);
        }
    }
    // Faces are refreshed once, after all their layers are clamped, with the global pointer on
    // this mesh as in CopyChannel.
    PolyMesh *SavedCPMS = CPMS;
    CPMS = this;
    RefreshFaces(*this, Changed);
    CPMS = SavedCPMS;
    EachTile(*this, [&](ModelPointsScope *S, const bi_DWORD &Key, MapQuad *T) {
        for (int k = 0; k < T->Layers.Count(); k++) {
            LayerQuad *B = T->Layers[k];
            if (LayerID != -1 && B->LayerID != LayerID) {
                continue;
            }
            bool Out = false;
            for (int i = 0; i < 256 && !Out; i++) {
                Out = T->Summ[i].Freeze < 65535 && (B->Points[i].Depth < lo || B->Points[i].Depth > hi);
            }
            if (!Out) {
                continue;
            }
            // The ID is read before the backup, and the block is then taken again by its index, so
            // the writes go to the block the tile holds afterwards.
            const int ID = B->LayerID;
            BackUpBlock(S, T, ID);
            MarkTileDirty(S, Key, T);
            B = T->Layers[k];
            for (int i = 0; i < 256; i++) {
                float &d = B->Points[i].Depth;
                const float Fz = float(T->Summ[i].Freeze) / 65535.0f;
                if (d < lo) {
                    // The same freeze blend as on the faces, on the number itself: -5 against a
                    // limit of -3 at half freeze becomes -4.
                    d = (1.0f - Fz) * Low + Fz * d;
                } else if (d > hi) {
                    d = (1.0f - Fz) * hi + Fz * d;
                }
            }
        }
    });
}

// ---- cavity

float PolyMesh::GetCavity(unsigned int Face, int x, int y) {
    // The fraction is cut off, so 3.7 works as 3. A radius below 1 leaves no neighbours and the
    // result is 0.
    const int r = int(cChannelOps_Services::CavityRadius());
    // Published for the brush code that reads them; the radius used here stays local.
    __atomic_store_n(&CavityScale, r, __ATOMIC_RELAXED);
    __atomic_store_n(&CavityScaleSq, r * (r + 1), __ATOMIC_RELAXED);
    if (Face >= unsigned(Faces.Count())) {
        return 0.0f;
    }
    const PointInfo P = GetPoint(Face, x, y, nullptr, true);
    if (P.Point == nullptr) {
        return 0.0f;
    }
    const cVec3 Pos = P.Point->Pos;
    float D = 0.0f, Omega = 0.0f;
    cVec3 S(0.0f, 0.0f, 0.0f);
    for (int j = -r; j <= r; j++) {
        for (int i = -r; i <= r; i++) {
            const int q = i * i + j * j;
            // Keeps a disc out of the square, leaving out the centre. For r = 3 the limit is 12:
            // the offset (3, 1) with q = 10 is in, (3, 2) with 13 is out.
            if (q == 0 || q >= r * (r + 1)) {
                continue;
            }
            const PointInfo Q = GetPoint(Face, x + i, y + j, nullptr, true);
            if (Q.Point == nullptr) {
                continue;
            }
            // Near neighbours count more: weight 1/3 at q = 1, 1/6 at q = 4 and 1/11 at q = 9.
            const float w = 1.0f / float(q + 2);
            const cVec3 d = Q.Point->Pos - Pos;
            D += w * d.Length();
            S = S + d * w;
            Omega += w;
        }
    }
    if (Omega == 0.0f) {
        return 0.0f;
    }
    const float m = D / Omega;
    // Every neighbour on the point itself: no distance to measure the cavity by.
    if (m == 0.0f) {
        return 0.0f;
    }
    const float K = ModelScale != 0.0f ? ModelScale : 1.0f;
    // A length over a squared length is a curvature, and K brings it to scaled units. A mean shift
    // of 0.1 along the normal with m = 2 and K = 1 gives 20 * 0.1 / 4 = 0.5.
    return 20.0f * cVec3::Dot(S * (1.0f / Omega), P.Point->Normal) / (m * m * K);
}
