// The store's reads that need the mesh: a face's tangent frame at a UV point, the normal-map
// colour of a world normal there, and the cavity measure of the summed-normal frames.
#include "app/layers/ModelPointsScope.h"
#include "app/layers/TexelQueries.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"

#include <cmath>

using comms::cVec2;
using comms::cVec3;

namespace {

// The longest corner list GetTBN gathers on the stack.
constexpr int MaxTBNCorners = 249;

// A zero, infinite or NaN length gives the zero vector, so a degenerate frame adds 0 to later dot
// products instead of NaN.
cVec3 UnitOrZero(cVec3 v) {
    const float l = v.Length();
    return l > 0.0f && std::isfinite(l) ? v / l : cVec3(0.0f, 0.0f, 0.0f);
}

} // namespace

// Gives 0 once the face's normal could be made, and otherwise the corner count less one, or -1
// without a mesh, face or corners. The three vectors are zeroed first, so a caller that ignores
// the result still reads defined values.
int ModelPointsScope::GetTBN(int Face, float u, float v, cVec3 &T, cVec3 &B, cVec3 &N) {
    T = B = N = cVec3(0.0f, 0.0f, 0.0f);
    if (Mesh == nullptr || Face < 0 || Face >= Mesh->Faces.Count()) {
        return -1;
    }
    // Indices 0 to 249 are stored, and n counts on past them, so an overlong list is refused below
    // with its real length in the result.
    unsigned int C[MaxTBNCorners + 1];
    int n = 0;
    hash_context hc;
    Mesh->FaceCorners.start_scan(unsigned(Face), hc);
    while (unsigned int *e = Mesh->FaceCorners.next(hc)) {
        if (n <= MaxTBNCorners) {
            C[n] = *e;
        }
        n++;
    }
    if (n == 0 || n > MaxTBNCorners) {
        return n - 1;
    }
    // Checked as a whole before the fan is walked: the code below indexes Corners unchecked.
    for (int i = 0; i < n; i++) {
        if (C[i] >= unsigned(Mesh->Corners.Count())) {
            return n - 1;
        }
    }
    // The fan triangle holding the point, or the nearest; triangles without UV area have no
    // weights and are passed over (the closing corner of the list makes one).
    const cVec2 p(u, v);
    int Best = -1;
    float BestOut = 0.0f, w1 = 0.0f, w2 = 0.0f;
    // Triangle l is corners 0, l - 1 and l, so four corners give (0, 1, 2) and (0, 2, 3). The
    // comparison is strict: on equal Out the earlier triangle stays.
    for (int l = 2; l < n; l++) {
        float s, t, Out;
        if (getuv(p, Mesh->Corners[int(C[0])].UV, Mesh->Corners[int(C[l - 1])].UV, Mesh->Corners[int(C[l])].UV, s, t,
                  Out) &&
            (Best < 0 || Out < BestOut)) {
            Best = l;
            BestOut = Out;
            w1 = s;
            w2 = t;
        }
    }
    if (Best < 0) {
        return n >= 2 ? n - 1 : -1;
    }
    const VertexUV *K[3] = {&Mesh->Corners[int(C[0])], &Mesh->Corners[int(C[Best - 1])], &Mesh->Corners[int(C[Best])]};
    // The two weights belong to corners Best - 1 and Best, and corner 0 takes the rest: 0.25 and
    // 0.5 leave it 0.25.
    const float w[3] = {1.0f - w1 - w2, w1, w2};
    cVec3 Ns(0.0f, 0.0f, 0.0f), TA(0.0f, 0.0f, 0.0f), TB(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < 3; k++) {
        const unsigned int ni = K[k]->NormalIndex;
        if (ni < unsigned(Mesh->Normals.Count())) {
            Ns += Mesh->Normals[int(ni)] * w[k];
        }
        TA += K[k]->TangentA * w[k];
        TB += K[k]->TangentB * w[k];
    }
    N = UnitOrZero(Ns);
    const int Mode = cPaintMesh_Services::TBNNormalisation();
    if (Mode != 0 && Mode != 1) {
        return 0;
    }
    // Mode picks the tangent that keeps its direction best. First loses only its part along N;
    // Second then gives way to both N and First, so First has to be finished before it.
    cVec3 &First = Mode == 0 ? T : B, &Second = Mode == 0 ? B : T;
    First = Mode == 0 ? TA : TB;
    Second = Mode == 0 ? TB : TA;
    GrammShmidt(First, N);
    First = UnitOrZero(First);
    GrammShmidt(Second, N);
    GrammShmidt(Second, First);
    Second = UnitOrZero(Second);
    return 0;
}

// Without a frame all dots are 0 and the colour is 0xFF808080. A normal equal to N gives blue 128
// - 126.5 = 1.5, rounded to 2; the opposite one gives 255.
uint32_t ModelPointsScope::GetLocalNColor(int Face, float u, float v, cVec3 n) {
    n = UnitOrZero(n);
    cVec3 T, B, N;
    GetTBN(Face, u, v, T, B, N);
    auto Byte = [](float c) { return uint32_t(std::lround(std::fmin(255.0f, std::fmax(0.0f, c)))); };
    const uint32_t Blue = Byte(128.0f - 126.5f * cVec3::Dot(n, N));
    const uint32_t Green = Byte(128.0f + 126.5f * cVec3::Dot(n, B));
    const uint32_t Red = Byte(128.0f - 126.5f * cVec3::Dot(n, T));
    return 0xFF000000u | Red << 16 | Green << 8 | Blue;
}

// Tries the texel, then its four side neighbours, then the diagonal ones; the first centre not
// rejected decides. With DuLen 2 and normals leaning 0.1 along T on the right and -0.1 on the
// left, Sum is 0.4.
float ModelPointsScope::GetCavity(int x, int y) {
    static const int dpdxy[9][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}};
    static const int Near[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    if (Tiles.table == nullptr || Mesh == nullptr) {
        return 0.0f;
    }
    for (const auto &d : dpdxy) {
        const int cx = x + d[0], cy = y + d[1];
        MapQuadRef R;
        if (!GetQuadRef(R, cx, cy, false, false, false) || R.Tile->SumNrm == nullptr ||
            TexelKind(R.Tile->Summ[R.Index].Code) != 1) {
            continue;
        }
        const WorldNormalsInQuad &Centre = R.Tile->SumNrm[R.Index];
        double Sum = 0.0;
        bool Rejected = false;
        for (int k = 0; k < 4 && !Rejected; k++) {
            MapQuadRef Q;
            if (!GetQuadRef(Q, cx + Near[k][0], cy + Near[k][1], false, false, false)) {
                continue;
            }
            const LayersSumm &s = Q.Tile->Summ[Q.Index];
            // A neighbour of another kind rejects the whole centre, whereas one without a tile or
            // without frames merely adds nothing.
            if (TexelKind(s.Code) != 1) {
                Rejected = true;
                continue;
            }
            if (Q.Tile->SumNrm == nullptr) {
                continue;
            }
            const cVec3 &W = Q.Tile->SumNrm[Q.Index].WorldN;
            Sum += k < 2 ? double(Near[k][0]) * s.DuLen * cVec3::Dot(Centre.T, W)
                         : double(Near[k][1]) * s.DvLen * cVec3::Dot(Centre.B, W);
        }
        if (Rejected) {
            continue;
        }
        // A mesh without scale has no world size to relate the measure to.
        return Mesh->ModelScale != 0.0f ? float(300.0 * Sum / double(Mesh->ModelScale)) : 0.0f;
    }
    return 0.0f;
}
