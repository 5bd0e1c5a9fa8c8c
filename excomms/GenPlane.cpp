// Generated flat meshes: the quad grid GenPlane and the triangle plane GenPlaneHexagonal.
#include <cmath>

#include "comms/core/cCoreHooks.h"
#include "comms/core/cMath.h"
#include "excomms/cMeshConatainer.h"

namespace comms {

namespace {

// More vertices than this would not fit the int indices of the polygon stream safely.
constexpr double MaxGridVertices = 16777216.0;

} // namespace

void cMeshConatainer::PlaneArgs::SetDefaults() { *this = PlaneArgs(); }

// Replaces unusable values instead of failing. The tests are negated so that a NaN, for which
// every ordered comparison is false, also gets the fallback.
void cMeshConatainer::PlaneArgs::Validate() {
    if (!(Width >= cMath::SpaceEpsilon) || !std::isfinite(Width)) {
        Width = 1.0f;
    }
    if (!(Height >= cMath::SpaceEpsilon) || !std::isfinite(Height)) {
        Height = 1.0f;
    }
    if (SegmentsX <= 0) {
        SegmentsX = 10;
    }
    if (SegmentsY <= 0) {
        SegmentsY = 10;
    }
    Normal.Normalize();
    // The length is measured after normalising, so a normal that did not come out with unit
    // length, such as a zero or NaN vector, falls back to +Y.
    const float LenSq = Normal.x * Normal.x + Normal.y * Normal.y + Normal.z * Normal.z;
    if (!(std::fabs(LenSq - 1.0f) <= cMath::Epsilon)) {
        Normal = cVec3(0.0f, 1.0f, 0.0f);
    }
}

// Builds the grid around the origin, spanned by two perpendiculars of the normal. The caller
// receives a new mesh, or null when the grid is too large.
cMeshConatainer *cMeshConatainer::GenPlane(PlaneArgs Args) {
    Args.Validate();
    const int Cols = Args.SegmentsX + 1;
    const int Rows = Args.SegmentsY + 1;
    // The product is taken in double because it could overflow an int. 4095 x 4095 segments give
    // 4096 * 4096 = 16777216 vertices and just pass; the same grid two-sided counts double and is
    // refused.
    if (double(Cols) * double(Rows) * (Args.TwoSided ? 2.0 : 1.0) > MaxGridVertices) {
        CoreWarning("cMeshConatainer::GenPlane(): %d x %d segments are too many.", Args.SegmentsX, Args.SegmentsY);
        return nullptr;
    }
    cVec3 A, B;
    Args.Normal.ToPerps(A, B);
    A.FixDenormals();
    B.FixDenormals();

    cMeshConatainer *Mesh = new cMeshConatainer();
    Mesh->Name = "Plane";
    const int V = Cols * Rows;
    Mesh->Positions.Resize(V);
    Mesh->TexCoords.Resize(V);
    const float StepX = Args.Width / float(Args.SegmentsX);
    const float StepY = Args.Height / float(Args.SegmentsY);
    for (int k = 0; k < Rows; k++) {
        for (int l = 0; l < Cols; l++) {
            // Each position comes from its index rather than a running sum, so rounding does not
            // build up. With Width 1 and 10 segments u runs from -0.5 to 0.5, while v starts at
            // +Height / 2 and falls as k grows.
            const float u = -Args.Width * 0.5f + float(l) * StepX;
            const float v = Args.Height * 0.5f - float(k) * StepY;
            Mesh->Positions.Add(A * u + B * v);
            Mesh->TexCoords.Add(cVec2(float(l) * (1.0f / float(Args.SegmentsX)), float(k) * (1.0f / float(Args.SegmentsY))));
        }
    }
    Mesh->Normals.SetCount(V, Args.Normal);
    Mesh->Tangents.SetCount(V, cVec<cVec3, 2>{A, B});
    // Both sides share positions and texture coordinates; only normals and tangents get a second
    // block of V entries, so the back of vertex a is found at a + V.
    if (Args.TwoSided) {
        Mesh->Normals.Add(-Args.Normal, V);
        Mesh->Tangents.Add(cVec<cVec3, 2>{A, -B}, V);
    }
    // Each quad takes five entries, a header holding the corner count and then four corners: 10 x
    // 10 two-sided quads need 10 * 10 * 5 * 2 = 1000.
    Mesh->Polys.Resize(Args.SegmentsX * Args.SegmentsY * 5 * (Args.TwoSided ? 2 : 1));
    using T3 = cVec<int, 3>;
    for (int k = 0; k < Args.SegmentsY; k++) {
        for (int l = 0; l < Args.SegmentsX; l++) {
            const int a = l + k * Cols;
            const int c = a + Cols;
            Mesh->Polys.Add(T3{4, 0, 0});
            // A corner holds the position, texture coordinate and normal index, which are equal on
            // the front side.
            Mesh->Polys.Add(T3{a, a, a});
            Mesh->Polys.Add(T3{c, c, c});
            Mesh->Polys.Add(T3{c + 1, c + 1, c + 1});
            Mesh->Polys.Add(T3{a + 1, a + 1, a + 1});
            if (Args.TwoSided) {
                Mesh->Polys.Add(T3{4, 0, 0});
                // The back quad lists the same corners in the opposite order, so that it faces the
                // other way.
                Mesh->Polys.Add(T3{a, a, a + V});
                Mesh->Polys.Add(T3{a + 1, a + 1, a + 1 + V});
                Mesh->Polys.Add(T3{c + 1, c + 1, c + 1 + V});
                Mesh->Polys.Add(T3{c, c, c + V});
            }
        }
    }
    return Mesh;
}

cMeshConatainer *cMeshConatainer::GenPlaneHexagonal(float Width, float Height, float Step, bool Jitter) {
    if (!(Step > 0.0f) || !std::isfinite(Step)) {
        CoreWarning("cMeshConatainer::GenPlaneHexagonal(): Step %g is not a positive number.", double(Step));
        return nullptr;
    }
    // Only whole cells are made: Width 1 with Step 0.3 gives 3 cells and leaves the last 0.1
    // uncovered. A size that is not positive and finite gives 0 cells, hence points without
    // triangles.
    const double nd = std::isfinite(Width) && Width > 0.0f ? std::floor(double(Width) / double(Step)) : 0.0;
    const double md = std::isfinite(Height) && Height > 0.0f ? std::floor(double(Height) / double(Step)) : 0.0;
    if ((nd + 1.0) * (md + 1.0) + nd * md > MaxGridVertices) {
        CoreWarning("cMeshConatainer::GenPlaneHexagonal(): %g x %g cells are too many.", nd, md);
        return nullptr;
    }
    const int n = int(nd);
    const int m = int(md);
    cMeshConatainer *Mesh = new cMeshConatainer();
    Mesh->Name = "HexagonalPlane";
    // The grid corners come first and the cell centres follow from index G. For n = 2 and m = 1
    // there are 6 corners, and the centres are 6 and 7.
    const int G = (n + 1) * (m + 1);
    Mesh->Positions.Resize(G + n * m);
    for (int k = 0; k <= m; k++) {
        for (int l = 0; l <= n; l++) {
            Mesh->Positions.Add(cVec3(float(l) * Step, float(k) * Step, 0.0f));
        }
    }
    for (int k = 0; k < m; k++) {
        for (int l = 0; l < n; l++) {
            Mesh->Positions.Add(cVec3(float(l) * Step + Step * 0.5f, float(k) * Step + Step * 0.5f, 0.0f));
        }
    }
    using T3 = cVec<int, 3>;
    auto Tri = [Mesh](int a, int b, int c) {
        Mesh->Polys.Add(T3{3, 0, 0});
        Mesh->Polys.Add(T3{a, 0, 0});
        Mesh->Polys.Add(T3{b, 0, 0});
        Mesh->Polys.Add(T3{c, 0, 0});
    };
    for (int k = 0; k < m; k++) {
        for (int l = 0; l < n; l++) {
            // w is the cell's centre, h its corner at the lowest x and y, and t the corner one row
            // above h. The triangles listed below run counter-clockwise seen from +Z.
            const int w = G + k * n + l;
            const int h = l + k * (n + 1);
            const int t = h + n + 1;
            Tri(w, t, h);
            Tri(w, h + 1, t + 1);
            if (k == 0) {
                Tri(w, h, h + 1);
            } else {
                // o is the centre of the cell below. Two triangles joined along the line from w to
                // o cover the space between both centres, so the edge from h to h + 1 is not used
                // here.
                const int o = G + (k - 1) * n + l;
                Tri(w, h, o);
                Tri(w, o, h + 1);
                if (k == m - 1) {
                    Tri(w, t + 1, t);
                }
            }
        }
    }
    if (Jitter) {
        // Triangles refer to vertices by index, so moving a shared vertex moves all its triangles
        // together and opens no gaps.
        for (cVec3 &P : Mesh->Positions) {
            P.x += cMath::RandRange1() * Step * 0.18f;
            P.y += cMath::RandRange1() * Step * 0.18f;
            P.z += cMath::RandRange1() * Step * 0.18f;
        }
    }
    return Mesh;
}

} // namespace comms
