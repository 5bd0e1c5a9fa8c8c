// Sampling the point grids at face-local (u, v): bilinear over the four grid points around the
// place, continued into the neighbouring faces. Each sample does four lookups and allocates
// nothing.
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/core/PackedColor.h"

#include <cmath>
#include <mutex>
#include <shared_mutex>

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
    const int W = F.GridW, H = F.GridH;
    if (i >= 0 && j >= 0 && i + 1 < W && j + 1 < H && F.Points != nullptr) {
        // All four inside the face, where the lookup would answer the same without its walk.
        SurfPoint3D *Row = F.Points + (j * W + i);
        p[0] = PointInfo{Row, i, j, Face, W, H};
        p[1] = PointInfo{Row + 1, i + 1, j, Face, W, H};
        p[2] = PointInfo{Row + W, i, j + 1, Face, W, H};
        p[3] = PointInfo{Row + W + 1, i + 1, j + 1, Face, W, H};
        return true;
    }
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

// cVec3::Normalize where the call can be inlined: the samples run per texel.
inline void Normalized(cVec3 &v) {
    const float L = __builtin_sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    if (L > 0.0f) {
        v *= 1.0f / L;
    }
}

float MixF(const float v[4], float fx, float fy) {
    return v[0] + (v[1] - v[0]) * fx + (v[2] - v[0]) * fy + (v[0] + v[3] - v[1] - v[2]) * (fx * fy);
}

// Colour words blended channel by channel, each channel as a float 0..255.
comms::cVec4 MixColor(const unsigned int c[4], float fx, float fy) {
    const float w[4] = {(1.0f - fx) * (1.0f - fy), fx * (1.0f - fy), (1.0f - fx) * fy, fx * fy};
    comms::cVec4 r(0.0f, 0.0f, 0.0f, 0.0f);
    for (int k = 0; k < 4; k++) {
        r += DW2V4D(c[k]) * w[k];
    }
    return r;
}

// Channels 0..255 packed to the nearest level, a tie to the even one. Ties are common: a sample
// on a face border lies halfway between two points. Adding and taking away 1.5 * 2^23 rounds in
// the processor's nearest-even mode without a library call.
unsigned int PackColor(const comms::cVec4 &c) {
    unsigned int r = 0;
    for (int i = 0; i < 4; i++) {
        const float v = c[i] > 0.0f ? (c[i] < 255.0f ? c[i] : 255.0f) : 0.0f;
        r |= unsigned((v + 12582912.0f) - 12582912.0f) << (8 * i);
    }
    return r;
}

// Where a face has no block of the layer and none is made.
const OneLayerPoint DefaultRecord{{0.0f, 0.0f, 0.0f}, 0x00808080u, 0.0f, 0.0f};

// Samplers on several workers reach the same faces across their borders. GetSomeLayer files a
// block under a shared lock, so two samplers missing a face's block at once would each file one,
// and a face's block list may be read only while no sampler grows it. Creation therefore runs
// alone, finding the block once more first; reading shares.
std::shared_mutex SampledBlocks;

bool HasPointGrid(PolyMesh &m, const PointInfo &p) { return p.Point != nullptr && HasGrid(m, p.Face); }

// The layer records of the four points, each from the block of the face whose grid holds the
// point; a face without a block (or without a grid) gives the default record. The records stay
// valid: a block's points never move while the layer exists.
void LayerRecords(PolyMesh &m, const PointInfo p[4], int ID, bool Create, const OneLayerPoint *L[4]) {
    bool Missing = false;
    {
        std::shared_lock<std::shared_mutex> Read(SampledBlocks);
        for (int k = 0; k < 4; k++) {
            L[k] = &DefaultRecord;
            const LayerOnFace *Block = HasPointGrid(m, p[k]) ? m.GetSomeLayer(p[k].Face, ID, false) : nullptr;
            if (Block != nullptr && Block->Points != nullptr) {
                L[k] = &Block->Points[p[k].Y * p[k].Width + p[k].X];
            } else {
                Missing = Missing || (Block == nullptr && HasPointGrid(m, p[k]));
            }
        }
    }
    if (!Create || !Missing) {
        return;
    }
    std::lock_guard<std::shared_mutex> Make(SampledBlocks);
    for (int k = 0; k < 4; k++) {
        if (L[k] != &DefaultRecord || !HasPointGrid(m, p[k])) {
            continue;
        }
        const LayerOnFace *Block = m.GetSomeLayer(p[k].Face, ID, true);
        if (Block != nullptr && Block->Points != nullptr) {
            L[k] = &Block->Points[p[k].Y * p[k].Width + p[k].X];
        }
    }
}

// The points of a face's block of the layer, null without one; read while no sampler files one.
const OneLayerPoint *BlockPoints(PolyMesh &m, int Face, int ID) {
    std::shared_lock<std::shared_mutex> Read(SampledBlocks);
    const LayerOnFace *Block = m.GetSomeLayer(Face, ID, false);
    return Block != nullptr ? Block->Points : nullptr;
}

// The points (x, y), (x, y - 1), (x - 1, y) and (x - 1, y - 1) around a grid corner.
void AroundCorner(PolyMesh &m, int Face, int x, int y, PointInfo p[4]) {
    static const int d[4][2] = {{0, 0}, {0, -1}, {-1, 0}, {-1, -1}};
    for (int k = 0; k < 4; k++) {
        p[k] = m.GetPoint(unsigned(Face), x + d[k][0], y + d[k][1], nullptr, true);
    }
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
        const OneLayerPoint *Now = Saved != nullptr ? BlockPoints(*this, p[k].Face, CurrLayer) : nullptr;
        if (Now != nullptr) {
            const int i = p[k].Y * p[k].Width + p[k].X;
            P[k] += Saved[i].Offset - Now[i].Offset;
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
        const OneLayerPoint *Block = HasPointGrid(*this, p[k]) ? BlockPoints(*this, p[k].Face, LayerID) : nullptr;
        if (Block != nullptr) {
            D[k] = Block[p[k].Y * p[k].Width + p[k].X].Offset;
        }
    }
    return Mix(D, fx, fy);
}

cVec3 PolyMesh::GetInterpPointN(int Face, float u, float v) {
    PointInfo p[4];
    float fx, fy;
    if (!HasGrid(*this, Face) || !Around(*this, Face, u, v, false, p, fx, fy)) {
        return cVec3::Zero;
    }
    cVec3 N[4];
    for (int k = 0; k < 4; k++) {
        N[k] = p[k].Point->Normal;
    }
    cVec3 n = Mix(N, fx, fy);
    n.Normalize();
    return n;
}

void PolyMesh::GetInterpSurfPoint(int Face, float u, float v, cVec3 *Pos, cVec3 *Normal, unsigned int *Color,
                                  unsigned char *Coverage) {
    PointInfo p[4];
    float fx, fy;
    bool All = HasGrid(*this, Face) && Around(*this, Face, u, v, false, p, fx, fy);
    for (int k = 0; k < 4 && All; k++) {
        All = p[k].Point != nullptr;
    }
    if (!All) {
        // Grey and facing +z rather than zeros, so that a preview of such a place stays visible.
        if (Pos != nullptr) {
            *Pos = cVec3::Zero;
        }
        if (Normal != nullptr) {
            *Normal = cVec3(0.0f, 0.0f, 1.0f);
        }
        if (Color != nullptr) {
            *Color = 0xFF808080u;
        }
        if (Coverage != nullptr) {
            *Coverage = 0;
        }
        return;
    }
    cVec3 V[4];
    if (Pos != nullptr) {
        for (int k = 0; k < 4; k++) {
            V[k] = p[k].Point->Pos;
        }
        *Pos = Mix(V, fx, fy);
    }
    if (Normal != nullptr) {
        for (int k = 0; k < 4; k++) {
            V[k] = p[k].Point->Normal;
        }
        *Normal = Mix(V, fx, fy);
    }
    if (Color != nullptr) {
        const unsigned int c[4] = {p[0].Point->Color, p[1].Point->Color, p[2].Point->Color, p[3].Point->Color};
        comms::cVec4 m = MixColor(c, fx, fy);
        *Color = PackColor(m);
    }
    if (Coverage != nullptr) {
        const float o[4] = {p[0].Point->Opacity, p[1].Point->Opacity, p[2].Point->Opacity, p[3].Point->Opacity};
        const float c = MixF(o, fx, fy) * 255.0f;
        *Coverage = c > 0.0f ? (c < 255.0f ? static_cast<unsigned char>(c) : 255) : 0;
    }
}

void PolyMesh::GetInterpSurfPointAll(int Face, float u, float v, cVec3 *Pos, cVec3 *Normal, unsigned int *Color,
                                     float *Coverage, cVec3 *N0, float *Freeze) {
    PointInfo p[4];
    float fx, fy;
    bool All = HasGrid(*this, Face) && Around(*this, Face, u, v, false, p, fx, fy);
    for (int k = 0; k < 4 && All; k++) {
        All = p[k].Point != nullptr;
    }
    if (!All) {
        if (Pos != nullptr) {
            *Pos = cVec3::Zero;
        }
        if (Coverage != nullptr) {
            *Coverage = 0.0f;
        }
        if (Normal != nullptr) {
            *Normal = cVec3(0.0f, 0.0f, 1.0f);
        }
        if (N0 != nullptr) {
            *N0 = cVec3(0.0f, 0.0f, 1.0f);
        }
        if (Freeze != nullptr) {
            *Freeze = 0.0f;
        }
        if (Color != nullptr) {
            *Color = 0xFF808080u;
        }
        return;
    }
    cVec3 V[4];
    float F[4];
    if (Pos != nullptr) {
        for (int k = 0; k < 4; k++) {
            V[k] = p[k].Point->Pos;
        }
        *Pos = Mix(V, fx, fy);
    }
    if (Coverage != nullptr) {
        for (int k = 0; k < 4; k++) {
            F[k] = p[k].Point->Opacity;
        }
        *Coverage = MixF(F, fx, fy);
    }
    if (Normal != nullptr) {
        for (int k = 0; k < 4; k++) {
            V[k] = p[k].Point->Normal;
        }
        *Normal = Mix(V, fx, fy);
        Normalized(*Normal);
    }
    if (N0 != nullptr) {
        for (int k = 0; k < 4; k++) {
            V[k] = p[k].Point->N0;
        }
        *N0 = Mix(V, fx, fy);
        Normalized(*N0);
    }
    if (Freeze != nullptr) {
        for (int k = 0; k < 4; k++) {
            F[k] = p[k].Point->Freeze;
        }
        *Freeze = MixF(F, fx, fy);
    }
    if (Color != nullptr) {
        const unsigned int c[4] = {p[0].Point->Color, p[1].Point->Color, p[2].Point->Color, p[3].Point->Color};
        comms::cVec4 m = MixColor(c, fx, fy);
        *Color = PackColor(m);
    }
}

namespace {

// The layer records at (u, v) blended into Out (displacement, colour word, opacity); the colour
// word. Out's fourth float is left alone.
unsigned int InterpLayerPoint(PolyMesh &m, int Face, int ID, bool Create, float u, float v, OneLayerPoint *Out) {
    PointInfo p[4];
    float fx, fy;
    if (!HasGrid(m, Face) || !Around(m, Face, u, v, false, p, fx, fy)) {
        if (Out != nullptr) {
            Out->Offset = DefaultRecord.Offset;
            Out->Color = DefaultRecord.Color;
            Out->Opacity = DefaultRecord.Opacity;
        }
        return DefaultRecord.Color;
    }
    const OneLayerPoint *L[4];
    LayerRecords(m, p, ID, Create, L);
    const unsigned int c[4] = {L[0]->Color, L[1]->Color, L[2]->Color, L[3]->Color};
    comms::cVec4 Mixed = MixColor(c, fx, fy);
    const unsigned int Color = PackColor(Mixed);
    if (Out != nullptr) {
        const cVec3 D[4] = {L[0]->Offset, L[1]->Offset, L[2]->Offset, L[3]->Offset};
        const float O[4] = {L[0]->Opacity, L[1]->Opacity, L[2]->Opacity, L[3]->Opacity};
        Out->Offset = Mix(D, fx, fy);
        Out->Opacity = MixF(O, fx, fy);
        Out->Color = Color;
    }
    return Color;
}

// Both forms of GetInterpLayerPointDCS: without Blend the selected fields are replaced, with it
// the displacement and the colour channels move by *Blend toward the sample.
void InterpLayerDCS(PolyMesh &m, int Face, float u, float v, OneLayerPoint &R, bool Depth, bool Color, bool Specular,
                    const float *Blend, float *Freeze) {
    PointInfo p[4];
    float fx, fy;
    if (!HasGrid(m, Face) || !Around(m, Face, u, v, false, p, fx, fy)) {
        return;
    }
    const OneLayerPoint *L[4];
    LayerRecords(m, p, m.CurrLayer, true, L);
    if (Depth) {
        const cVec3 D[4] = {L[0]->Offset, L[1]->Offset, L[2]->Offset, L[3]->Offset};
        const cVec3 d = Mix(D, fx, fy);
        R.Offset = Blend == nullptr ? d : R.Offset * (1.0f - *Blend) + d * *Blend;
    }
    if (Color || Specular) {
        const unsigned int c[4] = {L[0]->Color, L[1]->Color, L[2]->Color, L[3]->Color};
        const float O[4] = {L[0]->Opacity, L[1]->Opacity, L[2]->Opacity, L[3]->Opacity};
        comms::cVec4 k = MixColor(c, fx, fy);
        if (Blend != nullptr) {
            k = DW2V4D(R.Color) * (1.0f - *Blend) + k * *Blend;
        }
        R.Opacity = MixF(O, fx, fy);
        const unsigned int K = PackColor(k);
        const unsigned int Keep = (Color ? 0u : 0x00FFFFFFu) | (Specular ? 0u : 0xFF000000u);
        R.Color = (R.Color & Keep) | (K & ~Keep);
    }
    if (Freeze != nullptr) {
        float F[4];
        for (int k = 0; k < 4; k++) {
            F[k] = p[k].Point != nullptr ? p[k].Point->Freeze : 0.0f;
        }
        *Freeze = MixF(F, fx, fy);
    }
}

} // namespace

unsigned int PolyMesh::GetInterpLayerPoint(int Face, int LayerID, float u, float v, OneLayerPoint *Out) {
    return InterpLayerPoint(*this, Face, LayerID, true, u, v, Out);
}

unsigned int PolyMesh::GetInterpLayerPoint(int Face, float u, float v, OneLayerPoint *Out) {
    return InterpLayerPoint(*this, Face, CurrLayer, false, u, v, Out);
}

void PolyMesh::GetInterpLayerPointDCS(int Face, float u, float v, OneLayerPoint &R, bool Depth, bool Color,
                                      bool Specular, float *Freeze) {
    InterpLayerDCS(*this, Face, u, v, R, Depth, Color, Specular, nullptr, Freeze);
}

void PolyMesh::GetInterpLayerPointDCS(int Face, float u, float v, OneLayerPoint &R, bool Depth, bool Color,
                                      bool Specular, float t, float *Freeze) {
    InterpLayerDCS(*this, Face, u, v, R, Depth, Color, Specular, &t, Freeze);
}

comms::cVec4 &PolyMesh::GetInterpLayerDC(int Face, float u, float v, float &Depth, float &Opacity,
                                         comms::cVec4 &Color) {
    PointInfo p[4];
    float fx, fy;
    if (!HasGrid(*this, Face) || !Around(*this, Face, u, v, false, p, fx, fy)) {
        Depth = 0.0f;
        Opacity = DefaultRecord.Opacity;
        Color = DW2V4D(DefaultRecord.Color);
        return Color;
    }
    const OneLayerPoint *L[4];
    LayerRecords(*this, p, CurrLayer, true, L);
    float D[4], O[4];
    unsigned int c[4];
    for (int k = 0; k < 4; k++) {
        D[k] = p[k].Point != nullptr ? cVec3::Dot(p[k].Point->N0, L[k]->Offset) : 0.0f;
        O[k] = L[k]->Opacity;
        c[k] = L[k]->Color;
    }
    Depth = MixF(D, fx, fy);
    Opacity = MixF(O, fx, fy);
    Color = MixColor(c, fx, fy);
    return Color;
}

cVec3 PolyMesh::GetAvgPointN(int Face, int x, int y) {
    cVec3 n = cVec3::Zero;
    if (Face < 0 || Face >= Faces.Count()) {
        return n;
    }
    PointInfo p[4];
    AroundCorner(*this, Face, x, y, p);
    for (const PointInfo &q : p) {
        if (q.Point != nullptr) {
            n += q.Point->Normal;
        }
    }
    n.Normalize();
    return n;
}

cVec3 PolyMesh::GetAvgPointPos(int Face, int x, int y) {
    cVec3 s = cVec3::Zero;
    if (Face < 0 || Face >= Faces.Count()) {
        return s;
    }
    PointInfo p[4];
    AroundCorner(*this, Face, x, y, p);
    int n = 0;
    for (const PointInfo &q : p) {
        if (q.Point != nullptr) {
            s += q.Point->Pos;
            n++;
        }
    }
    return n > 0 ? s / float(n) : s;
}
