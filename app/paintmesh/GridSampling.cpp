// Sampling the point grids at face-local (u, v): bilinear over the four grid points around the
// place, continued into the neighbouring faces. Each sample does four lookups and allocates
// nothing.
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/core/PackedColor.h"

#include <cmath>

using comms::cVec3;

namespace {

// The four points around (u, v) and the fractions between them; false when (u, v) is not finite.
bool Around(PolyMesh &m, int Face, float u, float v, bool nullAtBorder, PointInfo p[4], float &fx, float &fy) {
    const FaceInfo &F = m.Faces[Face];
    const float x = u * float(F.GridW) - 0.5f, y = v * float(F.GridH) - 0.5f;
    // Far outside the face the walk ends after eight faces anyway.
    if (!(std::fabs(x) < 1e6f && std::fabs(y) < 1e6f)) {
        return false;
    }
    const int i = int(std::floor(x)), j = int(std::floor(y));
    fx = x - float(i);
    fy = y - float(j);
    p[0] = m.GetPoint(unsigned(Face), i, j, nullptr, nullAtBorder);
    p[1] = m.GetPoint(unsigned(Face), i + 1, j, nullptr, nullAtBorder);
    p[2] = m.GetPoint(unsigned(Face), i, j + 1, nullptr, nullAtBorder);
    p[3] = m.GetPoint(unsigned(Face), i + 1, j + 1, nullptr, nullAtBorder);
    return true;
}

cVec3 Mix(const cVec3 v[4], float fx, float fy) {
    return v[0] + (v[1] - v[0]) * fx + (v[2] - v[0]) * fy + (v[0] + v[3] - v[1] - v[2]) * (fx * fy);
}

bool HasGrid(PolyMesh &m, int Face) {
    return Face >= 0 && Face < m.Faces.Count() && m.Faces[Face].Points != nullptr && m.Faces[Face].GridW > 0 &&
           m.Faces[Face].GridH > 0;
}

} // namespace

cVec3 PolyMesh::GetInterpPointPN(int Face, float u, float v, cVec3 &Normal) {
    PointInfo p[4];
    float fx, fy;
    if (!HasGrid(*this, Face) || !Around(*this, Face, u, v, false, p, fx, fy)) {
        Normal = cVec3::Zero;
        return cVec3::Zero;
    }
    cVec3 P[4], N[4];
    for (int k = 0; k < 4; k++) {
        P[k] = p[k].Point->Pos;
        N[k] = p[k].Point->Normal;
    }
    Normal = Mix(N, fx, fy);
    return Mix(P, fx, fy);
}

cVec3 PolyMesh::GetInterpPointPos(int Face, float u, float v) {
    if (Face < 0 || Face >= Faces.Count()) {
        return cVec3::Zero;
    }
    PointInfo p[4];
    float fx, fy;
    bool All = HasGrid(*this, Face) && Around(*this, Face, u, v, true, p, fx, fy);
    for (int k = 0; k < 4 && All; k++) {
        All = p[k].Point != nullptr;
    }
    if (All) {
        cVec3 P[4];
        for (int k = 0; k < 4; k++) {
            P[k] = p[k].Point->Pos;
        }
        return Mix(P, fx, fy);
    }
    // The corners' bilinear patch (a triangle's list repeats its first corner as the fourth).
    unsigned int e[4];
    if (FaceCornerEntries(*this, unsigned(Face), e, 4) < 4) {
        return cVec3::Zero;
    }
    cVec3 c[4];
    for (int k = 0; k < 4; k++) {
        if (e[k] >= unsigned(Corners.Count()) || Corners[int(e[k])].PosIndex >= unsigned(Positions.Count())) {
            return cVec3::Zero;
        }
        c[k] = Positions[int(Corners[int(e[k])].PosIndex)].Pos;
    }
    return c[0] + (c[1] - c[0]) * u + (c[3] - c[0]) * v + (c[2] - c[1] - c[3] + c[0]) * (u * v);
}

cVec3 PolyMesh::GetInterpPointN0(int Face, float u, float v) {
    PointInfo p[4];
    float fx, fy;
    if (!HasGrid(*this, Face) || !Around(*this, Face, u, v, false, p, fx, fy)) {
        return cVec3::Zero;
    }
    cVec3 N[4];
    for (int k = 0; k < 4; k++) {
        if (p[k].Point == nullptr) {
            return cVec3::Zero;
        }
        N[k] = p[k].Point->N0;
    }
    cVec3 n = Mix(N, fx, fy);
    n.Normalize();
    return n;
}

cVec3 PolyMesh::GetInterpBackupPointPos(int Face, float u, float v) {
    PointInfo p[4];
    float fx, fy;
    if (!HasGrid(*this, Face) || !Around(*this, Face, u, v, false, p, fx, fy)) {
        return cVec3::Zero;
    }
    cVec3 P[4];
    for (int k = 0; k < 4; k++) {
        P[k] = p[k].Point->Pos;
        if (!HasGrid(*this, p[k].Face)) {
            continue;
        }
        const OneLayerPoint *Saved = FaceStrokeCopy(*this, unsigned(p[k].Face));
        const LayerOnFace *Block = Saved != nullptr ? GetSomeLayer(p[k].Face, CurrLayer, false) : nullptr;
        if (Block != nullptr) {
            const int i = p[k].Y * p[k].Width + p[k].X;
            P[k] += Saved[i].Offset - Block->Points[i].Offset;
        }
    }
    return Mix(P, fx, fy);
}

float PolyMesh::GetInterpFreeze(int Face, float u, float v) {
    PointInfo p[4];
    float fx, fy;
    if (!HasGrid(*this, Face) || !Around(*this, Face, u, v, false, p, fx, fy)) {
        return 0.0f;
    }
    float F[4];
    for (int k = 0; k < 4; k++) {
        if (p[k].Point == nullptr) {
            return 0.0f;
        }
        F[k] = p[k].Point->Freeze;
    }
    return F[0] + (F[1] - F[0]) * fx + (F[2] - F[0]) * fy + (F[0] + F[3] - F[1] - F[2]) * (fx * fy);
}

cVec3 PolyMesh::GetInterpLayerPointPos(int Face, float u, float v, int LayerID) {
    PointInfo p[4];
    float fx, fy;
    if (!HasGrid(*this, Face) || !Around(*this, Face, u, v, false, p, fx, fy)) {
        return cVec3::Zero;
    }
    cVec3 D[4];
    for (int k = 0; k < 4; k++) {
        D[k] = cVec3::Zero;
        // The record lies in the block of the face whose grid holds the point.
        const LayerOnFace *Block =
            p[k].Point != nullptr && HasGrid(*this, p[k].Face) ? GetSomeLayer(p[k].Face, LayerID, false) : nullptr;
        if (Block != nullptr && Block->Points != nullptr) {
            D[k] = Block->Points[p[k].Y * p[k].Width + p[k].X].Offset;
        }
    }
    return Mix(D, fx, fy);
}

void PolyMesh::GetInterpLayerPointDCS(int Face, float u, float v, OneLayerPoint &R, bool Depth, bool Color,
                                      bool Specular, float *Freeze) {
    PointInfo p[4];
    float fx, fy;
    if (!HasGrid(*this, Face) || !Around(*this, Face, u, v, false, p, fx, fy)) {
        return;
    }
    static const OneLayerPoint Default{cVec3::Zero, 0x00808080u, 0.0f, 0.0f};
    const OneLayerPoint *L[4];
    float F[4];
    for (int k = 0; k < 4; k++) {
        L[k] = &Default;
        F[k] = p[k].Point != nullptr ? p[k].Point->Freeze : 0.0f;
        // The record lies in the block of the face whose grid holds the point.
        LayerOnFace *Block =
            p[k].Point != nullptr && HasGrid(*this, p[k].Face) ? GetCurrentLayer(p[k].Face, true) : nullptr;
        if (Block != nullptr && Block->Points != nullptr) {
            L[k] = &Block->Points[p[k].Y * p[k].Width + p[k].X];
        }
    }
    const float w[4] = {(1.0f - fx) * (1.0f - fy), fx * (1.0f - fy), (1.0f - fx) * fy, fx * fy};
    if (Depth) {
        cVec3 D[4];
        for (int k = 0; k < 4; k++) {
            D[k] = L[k]->Offset;
        }
        R.Offset = Mix(D, fx, fy);
    }
    if (Color || Specular) {
        comms::cVec4 c(0.0f, 0.0f, 0.0f, 0.0f);
        float Opacity = 0.0f;
        for (int k = 0; k < 4; k++) {
            c += DW2V4D(L[k]->Color) * w[k];
            Opacity += L[k]->Opacity * w[k];
        }
        R.Opacity = Opacity;
        const unsigned int K = V4D2DW(c);
        const unsigned int Keep = (Color ? 0u : 0x00FFFFFFu) | (Specular ? 0u : 0xFF000000u);
        R.Color = (R.Color & Keep) | (K & ~Keep);
    }
    if (Freeze != nullptr) {
        *Freeze = F[0] * w[0] + F[1] * w[1] + F[2] * w[2] + F[3] * w[3];
    }
}
