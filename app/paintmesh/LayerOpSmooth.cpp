// Smoothing (and, with a negative degree, sharpening) of a layer on grid points and texels:
// each point moves toward the average of its four neighbours.
#include "app/core/PackedColor.h"
#include "app/layers/LayerOps.h"
#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PolyMesh.h"

#include <algorithm>

using comms::cVec4;

namespace {
// Column and row steps of the four neighbours, in the order they are visited.
constexpr int StepX[4] = {-1, 1, 0, 0};
constexpr int StepY[4] = {0, 0, 1, -1};

float Clamp(float v, float Lo, float Hi) { return v < Lo ? Lo : v > Hi ? Hi : v; }

// The layer point of a neighbour: from its face's stroke copy (the layer before this pass)
// when there is one, else from the face's block; null when the face has neither. During an
// apply a face without a copy had no block before the pass, so it counts as having neither:
// paint then spreads one grid step per pass.
OneLayerPoint *NeighbourPoint(PolyMesh &M, const PointInfo &Q, int LayerID, bool Walking) {
    const int i = Q.Y * Q.Width + Q.X;
    if (OneLayerPoint *H = M.GetFaceHistory(unsigned(Q.Face), nullptr)) {
        return &H[i];
    }
    if (Walking) {
        return nullptr;
    }
    LayerOnFace *B = M.GetSomeLayer(Q.Face, LayerID, false);
    return B != nullptr ? &B->Points[i] : nullptr;
}

// The block a texel is read from: the copy from before the pass when there are copies, so
// that texels already smoothed in this pass do not count as neighbours.
const LayerQuad *ReadBlock(const MapQuadRef &R, const std::unordered_map<uint64_t, LayerQuad *> *PassBlocks) {
    if (PassBlocks == nullptr) {
        return R.LQ;
    }
    const auto It = PassBlocks->find((uint64_t(uint32_t(R.TileX)) << 32) | uint32_t(R.TileY));
    return It != PassBlocks->end() ? It->second : nullptr;
}

// A neighbour texel that counts: covered, in a tile with a block of the layer. An uncovered
// texel stands for the texel its seam code names.
const OneLayerPoint2D *NeighbourTexel(ModelPointsScope *S, int x, int y, int LayerID,
                                      const std::unordered_map<uint64_t, LayerQuad *> *PassBlocks) {
    MapQuadRef R;
    R.LayerID = LayerID;
    if (!S->GetQuadRef(R, x, y, false, false, false)) {
        return nullptr;
    }
    const uint32_t Code = R.Tile->Summ[R.Index].Code;
    if (TexelKind(Code) == 1) {
        const LayerQuad *B = ReadBlock(R, PassBlocks);
        return B != nullptr ? &B->Points[R.Index] : nullptr;
    }
    const int sx = int(Code & 0x3FFF), sy = int((Code >> 14) & 0x3FFF);
    MapQuadRef Src;
    Src.LayerID = LayerID;
    if (!S->GetQuadRef(Src, sx, sy, false, false, false) || TexelKind(Src.Tile->Summ[Src.Index].Code) != 1) {
        return nullptr;
    }
    const LayerQuad *B = ReadBlock(Src, PassBlocks);
    return B != nullptr ? &B->Points[Src.Index] : nullptr;
}
} // namespace

void LayerOpSmooth::ApplyToPointOnFace(ModPointInfo *P) {
    const float Freeze = P->Point->Freeze;
    if (Freeze >= 1.0f && !ApplyToFrozenAreas) {
        return;
    }
    PolyMesh &M = *CPMS;
    cVec4 Sum(0.0f, 0.0f, 0.0f, 0.0f);
    float OpacitySum = 0.0f;
    int Count = 0;
    for (int k = 0; k < 4; k++) {
        const PointInfo Q = M.GetPoint(unsigned(P->Face), P->X + StepX[k], P->Y + StepY[k], nullptr, true);
        if (Q.Point == nullptr) {
            continue;
        }
        const OneLayerPoint *L = NeighbourPoint(M, Q, P->Layer != nullptr ? P->Layer->LayerID : M.CurrLayer, Walking);
        if (L == nullptr) {
            continue;
        }
        const cVec4 c = DW2V4D(L->Color);
        for (int j = 0; j < 3; j++) {
            Sum[j] += c[j] * L->Opacity;
        }
        Sum.w += c.w;
        OpacitySum += L->Opacity;
        Count++;
    }
    // Nothing around to average with: the point stays as it is, as a texel does.
    if (Count == 0) {
        return;
    }
    cVec4 Avg(128.0f, 128.0f, 128.0f, Sum.w / float(Count));
    float AvgOpacity = OpacitySum;
    if (OpacitySum > 0.00001f) {
        for (int j = 0; j < 3; j++) {
            Avg[j] = Sum[j] / OpacitySum;
        }
        AvgOpacity = OpacitySum / float(Count);
    }
    float s = Degree;
    if (!ApplyToFrozenAreas) {
        s *= 1.0f - Freeze;
    }
    OneLayerPoint &Q = *P->LayerPoint;
    const cVec4 Old = DW2V4D(Q.Color);
    cVec4 New = Avg;
    if (s < 1.0f) {
        for (int j = 0; j < 4; j++) {
            New[j] = Old[j] * (1.0f - s) + Avg[j] * s;
        }
    }
    for (int j = 0; j < 4; j++) {
        New[j] = Clamp(New[j], 0.0f, 255.0f);
    }
    Q.Color = V4D2DW(New);
    Q.Opacity = Q.Opacity * Freeze + (1.0f - Freeze) * Clamp(Q.Opacity * (1.0f - s) + AvgOpacity * s, 0.0f, 1.0f);
}

void LayerOpSmooth::ApplyToPointPL(ModPointInfoPL *P) {
    const float f = P->Texel != nullptr ? float(P->Texel->Freeze) / 65535.0f : 0.0f;
    const float Freeze = ApplyToFrozenAreas ? 0.0f : f;
    if (Freeze >= 1.0f) {
        return;
    }
    ModelPointsScope *S = P->Scope;
    const int LayerID = P->Layer != nullptr ? P->Layer->LayerID : (S != nullptr ? S->CurrLayer : 0);
    if (S == nullptr) {
        return;
    }
    cVec4 Avg(0.0f, 0.0f, 0.0f, 0.0f);
    float AvgSpecular = 0.0f;
    if (P->X >= 0) {
        cVec4 Sum(0.0f, 0.0f, 0.0f, 0.0f);
        float Specular = 0.0f;
        int Count = 0;
        for (int k = 0; k < 4; k++) {
            const OneLayerPoint2D *T = NeighbourTexel(S, P->X + StepX[k], P->Y + StepY[k], LayerID, P->PassBlocks);
            if (T == nullptr) {
                continue;
            }
            const cVec4 c = DW2V4D(T->Color);
            for (int j = 0; j < 3; j++) {
                Sum[j] += c[j] * c.w;
            }
            Sum.w += c.w;
            Specular += float(T->Specular);
            Count++;
        }
        if (Count == 0) {
            return;
        }
        Avg = Sum * (1.0f / float(Count));
        AvgSpecular = Specular / float(Count);
        if (Avg.w > 0.0f) {
            for (int j = 0; j < 3; j++) {
                Avg[j] /= Avg.w;
            }
        }
    } else {
        const float du = 1.0f / float(std::max(1, S->SizeX)), dv = 1.0f / float(std::max(1, S->SizeY));
        const float U[4] = {P->U - du, P->U + du, P->U, P->U};
        const float V[4] = {P->V, P->V, P->V + dv, P->V - dv};
        for (int k = 0; k < 4; k++) {
            OneLayerPoint2D T{};
            S->GetInterpLayer(U[k], V[k], LayerID, &T, false);
            Avg = Avg + DW2V4D(T.Color);
            AvgSpecular += float(T.Specular);
        }
        Avg = Avg * 0.25f;
        AvgSpecular *= 0.25f;
    }
    float s = Degree;
    if (!ApplyToFrozenAreas) {
        s *= 1.0f - f;
    }
    OneLayerPoint2D &T = *P->LayerTexel;
    const cVec4 Old = DW2V4D(T.Color);
    cVec4 New;
    for (int j = 0; j < 4; j++) {
        New[j] = Clamp(Avg[j] * s + Old[j] * (1.0f - s), 0.0f, 255.0f);
    }
    T.Color = V4D2DW(New);
    T.Specular = uint8_t(Clamp(float(T.Specular) * (1.0f - s) + AvgSpecular * s, 0.0f, 255.0f));
}
