// The live preview of a layer adjustment: the viewport is grabbed into a grid of samples, and
// each sample is recomposited from copies of the layers with the command's point functions
// applied to the copies. The layers themselves are never changed.
#include "app/core/PackedColor.h"
#include "app/layers/LayerOps.h"
#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/LayerCompositing.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/ui/PropertyPanels.h"

#include <chrono>
#include <cstring>

namespace {
// Keeps an on-screen preview of the adjustment up to date in two stages. DrawThumbnails watches
// the view and the limits, grabs new samples once they have settled, and calls ComputePreview when
// the settings hash changes or the last pass was halted. ComputePreview rebuilds each eligible
// sample by merging the visible layers, through a ModelPointsScope where the face's render target
// has one and through the face's grid otherwise. PreviewHash, RegrabPreview and Halted carry the
// state from one draw to the next.
bool DetectDP(PolyMesh &M) {
    for (int r = 0; r < M.RenderTargets.Count(); r++) {
        if (M.GetMPS(r) != nullptr) {
            return true;
        }
    }
    return false;
}

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Shared by all commands: the very first preview grabs at once instead of waiting for the view to
// settle.
bool FirstPreview = true;

// Packs the merger's colour (alpha 255) and specular into the sample.
void TakeMerged(ThumbSample &s, const PointMerger &Merger) {
    // The merged w holds specular, not opacity, so it is clamped and saved before w is overwritten
    // with 255.
    comms::cVec4 c = Merger.Color;
    const float Specular = c.w < 0.0f ? 0.0f : c.w > 255.0f ? 255.0f : c.w;
    c.w = 255.0f;
    s.Color = V4D2DW(c);
    s.Specular = uint8_t(Specular);
}
} // namespace

void BasicLayerOp::DrawThumbnails() {
    if (!NeedPreview() || !Preview) {
        return;
    }
    int View[4];
    float WVP[16];
    cLayerOp_Services::Viewport(View, WVP);
    const int Rect[4] = {View[0] + 20, View[1] + 40, View[2] - 20, View[3] - 50};
    // A changed matrix, rectangle or limit restarts the timer, so a view in motion keeps
    // postponing the grab until more than 150 time units pass without a change.
    if (std::memcmp(WVP, LastWVP, sizeof(LastWVP)) != 0 || std::memcmp(Rect, LastRect, sizeof(LastRect)) != 0 ||
        LastLimits[0] != LimitByObject || LastLimits[1] != LimitByMaterial) {
        RegrabPreview = true;
        PreviewHash = -1;
        ChangeTime = cLayerOp_Services::CurrentTime();
        std::memcpy(LastWVP, WVP, sizeof(LastWVP));
        std::memcpy(LastRect, Rect, sizeof(LastRect));
        LastLimits[0] = LimitByObject;
        LastLimits[1] = LimitByMaterial;
    }
    if (FirstPreview || (RegrabPreview && cLayerOp_Services::CurrentTime() - ChangeTime > 150)) {
        FirstPreview = false;
        Thumbnail.ObjFilter = LimitByObject - 1;
        Thumbnail.MtlFilter = LimitByMaterial - 1;
        // Must be set before the grab, because ComputePreview uses the samples' Coverage to skip
        // those the layer does not touch.
        Thumbnail.RecordCoverage = true;
        Thumbnail.CreateFromViewport(Rect);
        if (!DetectDP(PMS)) {
            Thumbnail.CalcNormals();
        }
        RegrabPreview = false;
        // Passes made while waiting stored their hash for the old samples, so it is reset again to
        // force a pass over the new ones.
        PreviewHash = -1;
    }
    const int Hash = GetClassHash(this);
    if (Hash != PreviewHash || Halted) {
        ComputePreview(Hash);
    }
    // Remembers the mode of this draw. After a switch back to a single layer, the next pass still
    // visits uncovered samples and so removes what the all-layers preview left on them.
    PrevAllLayers = ApplyToAllLayers;
    // While a grab is pending the samples belong to the earlier view, so nothing is drawn.
    if (!RegrabPreview) {
        Thumbnail.Render(0, 0);
    }
}

void BasicLayerOp::ComputePreview(int Hash) {
    PolyMesh &M = PMS;
    // Point functions such as smoothing reach the mesh through CPMS, so it points at this mesh for
    // the pass and is put back at the end.
    PolyMesh *SavedCPMS = CPMS;
    CPMS = &M;
    Halted = false;
    PreApply();
    const double Start = NowMs();
    const bool Empty = ApplyToEmptyFaces();
    int Considered = 0;
    PointMerger Merger;
    for (int i = 0; i < Thumbnail.Samples.Count(); i++) {
        ThumbSample &s = Thumbnail.Samples[i];
        if (!Empty && !ApplyToAllLayers && !PrevAllLayers && s.Coverage == 0) {
            continue;
        }
        // The clock and mouse are checked once per 1000 samples that were not skipped. A pass
        // gives up only after 30 ms with the left button held, and the next draw starts again from
        // the first sample.
        if (++Considered >= 1000) {
            Considered = 0;
            if (NowMs() - Start > 30.0 && cLayerOp_Services::LeftPressed()) {
                Halted = true;
                break;
            }
        }
        if (s.Face < 0 || s.Face >= M.Faces.Count()) {
            continue;
        }
        FaceInfo &F = M.Faces[s.Face];
        if (ModelPointsScope *S = M.GetMPS(F.RTIndex)) {
            if (!ApplyToAllLayers && !S->CheckLayerPresence(s.U, s.V, M.CurrLayer, false)) {
                continue;
            }
            // The merger is shared with the grid path below, so anything left from an earlier face
            // is cleared first.
            Merger.Face = nullptr;
            Merger.Points = nullptr;
            Merger.LinkedPoints.Clear();
            Merger.PrepareForPoint(0);
            // A temporary record that carries only the interpolated freeze, which is what the
            // point functions read from Texel.
            LayersSumm Freeze{};
            Freeze.Freeze = S->GetInterpFreeze(s.U, s.V);
            for (int k = 0; k < M.LayerList.Count(); k++) {
                OneLayerInfo *L = M.LayerList[k];
                if (L == nullptr || !L->Visible) {
                    continue;
                }
                OneLayerPoint2D T{};
                S->GetInterpLayer(s.U, s.V, L->LayerID, &T, false);
                float m = 1.0f;
                if (L->LinkedLayer != -1) {
                    OneLayerPoint2D Mask{};
                    S->GetInterpLayer(s.U, s.V, L->LinkedLayer, &Mask, false);
                    // The linked layer's alpha is the mask: 51 gives 0.2, or 0.8 when the linkage
                    // is inverted. It is read from the stored layer, without the adjustment.
                    m = float(Mask.Color >> 24) / 255.0f;
                    if (L->InverseLinkage) {
                        m = 1.0f - m;
                    }
                }
                if (ApplyToAllLayers || L->LayerID == M.CurrLayer) {
                    ModPointInfoPL P;
                    P.Texel = &Freeze;
                    P.LayerTexel = &T;
                    // A negative X tells smoothing to sample its neighbours by U and V, since an
                    // interpolated sample has no texel position.
                    P.X = -1;
                    P.Y = -1;
                    P.U = s.U;
                    P.V = s.V;
                    P.Scope = S;
                    P.Layer = L;
                    ApplyToPointPL(&P);
                }
                // The texel as a layer point: specular on top, coverage as opacity, masked.
                OneLayerPoint Q{};
                // With specular 200, full coverage and a mask of 0.5, the top byte becomes 100 and
                // the opacity 0.5.
                Q.Color = (T.Color & 0xFFFFFFu) | (uint32_t(float(T.Specular) * m) << 24);
                Q.Opacity = float(T.Color >> 24) / 255.0f * m;
                Merger.ApplyLayerPoint(&Q, L, -1, false);
            }
            TakeMerged(s, Merger);
            continue;
        }
        // The bounds test has to come before the index is formed, as a column past GridW would
        // land in the next row.
        if (!Merger.PrepareForFace(s.Face) || s.X < 0 || s.Y < 0 || s.X >= F.GridW || s.Y >= F.GridH) {
            continue;
        }
        const int Index = s.Y * F.GridW + s.X;
        Merger.PrepareForPoint(Index);
        for (int k = 0; k < F.Layers.Count(); k++) {
            OneLayerInfo *L = F.Layers[k].Layer;
            if (L == nullptr || !L->Visible) {
                continue;
            }
            // Taken by value, so the point function writes to the copy while P.Point still refers
            // to the real grid point for its freeze.
            OneLayerPoint Copy = F.Layers[k].Points[Index];
            if (ApplyToAllLayers || L->LayerID == M.CurrLayer) {
                ModPointInfo P;
                P.X = s.X;
                P.Y = s.Y;
                P.Face = s.Face;
                P.Point = &F.Points[Index];
                P.LayerPoint = &Copy;
                P.Layer = L;
                ApplyToPointOnFace(&P);
            }
            Merger.ApplyLayerPoint(&Copy, L, k, false);
        }
        TakeMerged(s, Merger);
    }
    // Stored even after a halt; the Halted flag is then what brings the next draw back here.
    PreviewHash = Hash;
    // Textures are refilled only from a finished pass, so a halted one does not show a
    // half-updated picture.
    if (!Halted) {
        Thumbnail.FillTextures();
    }
    PostApply();
    CPMS = SavedCPMS;
}
