// The map between a quad and its paired quad: projective through the four corner pairs where the
// source corners span a solid, the affine map of the two quads' frames where they lie flat.
#include "app/painttools/TopoSymm.h"

#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/SurfaceModificator.h"

#include <cmath>

using comms::cMat3;
using comms::cMat4;
using comms::cVec3;

namespace {

// Below this the source corners count as flat: the volume they span against the product of their
// edge lengths. A flatter quad inverts only through rounding, and its map amplifies that rounding.
constexpr float FlatVolume = 1e-3f;

bool QuadVertices(PolyMesh &M, int Face, unsigned int Out[5]) {
    if (FaceCornerEntries(M, unsigned(Face), Out, 5) != 5) {
        return false;
    }
    for (int k = 0; k < 5; k++) {
        if (Out[k] >= unsigned(M.Corners.Count()) ||
            M.Corners[int(Out[k])].PosIndex >= unsigned(M.Positions.Count())) {
            return false;
        }
        Out[k] = M.Corners[int(Out[k])].PosIndex;
    }
    return true;
}

cVec3 WorldPos(PolyMesh &M, unsigned int Vertex, bool FromBackup) {
    if (FromBackup) {
        if (const VertexBackup *b = SurfaceModificator::Backup.get(Vertex)) {
            return b->Pos * M.ModelScale;
        }
    }
    return M.Positions[int(Vertex)].Pos * M.ModelScale;
}

// The unit normal of a corner loop (Newell's sum); zero for a collapsed loop.
cVec3 LoopNormal(const cVec3 C[4]) {
    cVec3 n(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 4; i++) {
        const cVec3 &a = C[i], &b = C[(i + 1) % 4];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    const float l = n.Length();
    return l > 0.0f && std::isfinite(l) ? n / l : cVec3(0.0f, 0.0f, 0.0f);
}

cMat3 Rows(const cVec3 &a, const cVec3 &b, const cVec3 &c) {
    return cMat3(a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z);
}

// The map of Face's corners onto its partner's (P relative to P0, Q relative to Q0), into T.
bool BuildMap(int Face, bool FromBackup, SymmTransform &T) {
    PolyMesh &M = PMS;
    const FaceToFace *E = Face >= 0 ? TopoSymmTool::SymmMap.get(unsigned(Face)) : nullptr;
    unsigned int Src[5], Dst[5];
    if (E == nullptr || E->count <= 0 || !QuadVertices(M, Face, Src) || !QuadVertices(M, E->face, Dst)) {
        return false;
    }
    cVec3 P[4], Q[4];
    for (int i = 0; i < 4; i++) {
        P[i] = WorldPos(M, Src[i], FromBackup);
    }
    // The partner of source corner i goes to slot i.
    const unsigned int m = unsigned(E->count);
    for (int t = 0; t < 5; t++) {
        const unsigned int Slot = ((m + unsigned(E->shift) - unsigned(t)) % m + 3u) % 4u;
        Q[Slot] = WorldPos(M, Dst[t], FromBackup);
    }
    const cVec3 P0 = P[0], Q0 = Q[0];
    for (int i = 0; i < 4; i++) {
        P[i] -= P0;
        Q[i] -= Q0;
    }

    const cMat3 Edges = Rows(P[1], P[2], P[3]);
    const float Scale = P[1].Length() * P[2].Length() * P[3].Length();
    if (std::fabs(Edges.Determinant()) > FlatVolume * Scale) {
        cMat4 A, B;
        for (int i = 0; i < 4; i++) {
            A.m[i][0] = P[i].x, A.m[i][1] = P[i].y, A.m[i][2] = P[i].z, A.m[i][3] = 1.0f;
            B.m[i][0] = Q[i].x, B.m[i][1] = Q[i].y, B.m[i][2] = Q[i].z, B.m[i][3] = 1.0f;
        }
        cMat4 Inv;
        if (cMat4::Invert(A, &Inv)) {
            T.Matrix = cMat4::Mul(Inv, B);
            T.SourceOrigin = P0;
            T.TargetOrigin = Q0;
            return true;
        }
    }
    // A flat quad: two sides and the unit normal onto the partner's, so that distances off the
    // surface keep their length.
    // Each normal from its own face's loop: the slots run round the target the other way.
    cVec3 Qc[4];
    for (int t = 0; t < 4; t++) {
        Qc[t] = WorldPos(M, Dst[t], FromBackup);
    }
    const cVec3 nP = LoopNormal(P), nQ = LoopNormal(Qc);
    const cMat3 FP = Rows(P[1], P[3], nP), FQ = Rows(Q[1], Q[3], nQ);
    // Sides that are (nearly) parallel span no frame on either quad.
    const float Flat = 1e-6f;
    cMat3 Inv;
    if (nP.LengthSq() == 0.0f || nQ.LengthSq() == 0.0f ||
        !(std::fabs(FP.Determinant()) > Flat * P[1].Length() * P[3].Length()) ||
        !(std::fabs(FQ.Determinant()) > Flat * Q[1].Length() * Q[3].Length()) || !cMat3::Invert(FP, &Inv)) {
        return false;
    }
    const cMat3 Lin = cMat3::Mul(Inv, FQ);
    T.Matrix = cMat4(Lin);
    T.SourceOrigin = P0;
    T.TargetOrigin = Q0;
    return true;
}

cVec3 Apply(const cMat4 &M, const cVec3 &p, float w, float &OutW) {
    const float *r0 = M.m[0], *r1 = M.m[1], *r2 = M.m[2], *r3 = M.m[3];
    OutW = p.x * r0[3] + p.y * r1[3] + p.z * r2[3] + w * r3[3];
    return cVec3(p.x * r0[0] + p.y * r1[0] + p.z * r2[0] + w * r3[0], p.x * r0[1] + p.y * r1[1] + p.z * r2[1] + w * r3[1],
                 p.x * r0[2] + p.y * r1[2] + p.z * r2[2] + w * r3[2]);
}

} // namespace

bool SymmTransform::Create(int Face) { return BuildMap(Face, true, *this); }

bool SymmTransform::CreateFromPick() { return PMS.LastPick.Hit && Create(PMS.LastPick.Face); }

cVec3 SymmTransform::TransformPt(const cVec3 &P) const {
    float w;
    const cVec3 r = Apply(Matrix, P - SourceOrigin, 1.0f, w);
    // Only far outside the quad does a projective map reach w = 0.
    return (w != 0.0f ? r / w : r) + TargetOrigin;
}

cVec3 SymmTransform::TransformVec(const cVec3 &P, const cVec3 &V) const {
    const float Len = V.Length();
    if (Len == 0.0f) {
        return V;
    }
    const cVec3 q = P - SourceOrigin;
    float w0, w1;
    const cVec3 a = Apply(Matrix, q, 1.0f, w0);
    const cVec3 b = Apply(Matrix, q + V / (10.0f * Len), 1.0f, w1);
    cVec3 d = b - a;
    d.Normalize();
    return d * Len;
}

cMat3 SymmTransform::GetRotation(const cVec3 &P) const {
    return Rows(TransformVec(P, cVec3(1, 0, 0)), TransformVec(P, cVec3(0, 1, 0)), TransformVec(P, cVec3(0, 0, 1)));
}

bool TopoSymmTool::TransformPt(cVec3 &P, const cVec3 &, int Face) {
    SymmTransform T;
    if (!BuildMap(Face, false, T)) {
        return false;
    }
    float w;
    P = Apply(T.Matrix, P - T.SourceOrigin, 1.0f, w) + T.TargetOrigin;
    return true;
}
