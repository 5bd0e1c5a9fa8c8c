/*
 * Builds the shadow volume of an indexed mesh in two stages. FillEdges pairs the triangles along
 * each edge and CalcFaceNormals gives each triangle a facing; both depend on the mesh and not on
 * the light. Create then marks the triangles facing the light, extrudes the edges between lit and
 * unlit ones, and adds caps for ZFail. Draw sends whatever the last Create left in VolumeVertices
 * and VolumeIndices.
 */
#include "comms/render/cShadowVolume.h"

#include "comms/core/cMat4.h"
#include "comms/platform/cLog.h"

#include <cstdlib>

namespace comms {

// FaceNormals keep their old values, so CalcFaceNormals has to run again before Create. The edges
// depend on Indices alone and stay valid.
void cShadowVolume::Transform(const cMat4 &M) { cVec3::TransformCoordinate(Positions, M); }

void cShadowVolume::CalcFaceNormals() {
    FaceNormals.Clear();
    const int n = Positions.Count();
    for (int i = 0; i + 2 < Indices.Count(); i += 3) {
        const int r0 = Indices[i], r1 = Indices[i + 1], r2 = Indices[i + 2];
        if (r0 < 0 || r1 < 0 || r2 < 0 || r0 >= n || r1 >= n || r2 >= n) {
            // The zero normal keeps the list in step with the triangles.
            FaceNormals.Add(cVec3::Zero);
            continue;
        }
        const cVec3 &p0 = Positions[r0];
        // The length does not matter, since Create uses just the sign of a dot product. Corners
        // (0,0,0), (1,0,0), (0,1,0) give (0,0,1), so a light on the +Z side lights the triangle.
        FaceNormals.Add(cVec3::Cross(Positions[r1] - p0, Positions[r2] - p0));
    }
}

void cShadowVolume::FillEdges() {
    Edges.Clear();
    FaceEdges.Clear();
    NonManifoldEdges.Clear();
    OpenEdges.Clear();
    const int NumVerts = Positions.Count();
    if (Indices.IsEmpty() || NumVerts == 0) {
        return;
    }
    if (Indices.Count() % 3 != 0) {
        cLog::Warning("Shadow volume: %d indices do not make whole triangles", Indices.Count());
        return;
    }
    // Every index is checked before any edge is built, because Head is addressed by vertex number
    // without further tests.
    for (int Index : Indices) {
        if (Index < 0 || Index >= NumVerts) {
            cLog::Warning("Shadow volume: index %d outside %d positions", Index, NumVerts);
            return;
        }
    }

    // Edges are found through chains of the edges starting at each vertex: no hashing.
    cList<int> Head, Next;
    // Head[v] is the newest edge whose smaller vertex is v, Next[e] the one added before it in the
    // same chain, and -1 ends the chain.
    Head.SetCount(NumVerts, -1);
    // Edge 0 is reserved because FaceEdges stores direction as a sign and 0 has none. Next gets an
    // entry too, so that both lists share one numbering.
    Edges.Add(Edge());
    Next.Add(-1);
    FaceEdges.SetCount(Indices.Count(), 0);

    for (int i = 0; i < Indices.Count(); i += 3) {
        for (int c = 0; c < 3; c++) {
            const int From = Indices[i + c], To = Indices[i + (c + 1) % 3];
            const bool Forward = From < To;
            // Sorting the ends lets both neighbours find the same record. For triangles 0,1,2 and
            // 2,1,3 the shared edge 1-2 is number 2: it gets Face0 = 0 and Face1 = 3, and
            // FaceEdges holds +2 at corner 1 and -2 at corner 3.
            const int V0 = Forward ? From : To, V1 = Forward ? To : From;
            int e = Head[V0];
            while (e != -1 && Edges[e].V1 != V1) {
                e = Next[e];
            }
            if (e == -1) {
                Edge New;
                New.V0 = V0;
                New.V1 = V1;
                // The default of 0 would name the first triangle, so unused sides need -1.
                New.Face0 = -1;
                New.Face1 = -1;
                e = Edges.Add(New);
                Next.Add(Head[V0]);
                Head[V0] = e;
            }
            int &Face = Forward ? Edges[e].Face0 : Edges[e].Face1;
            // A filled slot means another triangle already runs this way along the edge. The later
            // triangle replaces it.
            if (Face != -1 && NonManifoldEdges.IndexOf(e) == -1) {
                NonManifoldEdges.Add(e);
            }
            Face = i;
            FaceEdges[i + c] = Forward ? e : -e;
        }
    }
    for (int e = 1; e < Edges.Count(); e++) {
        if (Edges[e].Face0 == -1 || Edges[e].Face1 == -1) {
            OpenEdges.Add(e);
        }
    }
}

void cShadowVolume::Create(const cVec3 &Light, cShadowVolumeType::Enum Type) const {
    VolumeVertices.Clear();
    VolumeIndices.Clear();
    const int NumTris = Indices.Count() / 3;
    // A mesh changed since FillEdges or CalcFaceNormals gives no volume rather than a wrong one.
    if (NumTris == 0 || FaceEdges.Count() != Indices.Count() || FaceNormals.Count() != NumTris ||
        Edges.IsEmpty()) {
        return;
    }
    const int NumVerts = Positions.Count();

    // Work lists kept between calls; they only grow.
    static cList<bool> s_Front;
    static cList<bool> s_Emitted;
    static cList<int> s_PointIndex;
    static cList<int> s_ProjectedIndex;
    // Each call needs these lists to start at false and -1: a number left from another volume
    // would name a vertex that is not in this one.
    s_Front.SetCount(NumTris, false);
    s_Emitted.SetCount(Edges.Count(), false);
    s_PointIndex.SetCount(NumVerts, -1);
    s_ProjectedIndex.SetCount(NumVerts, -1);
    if (s_Front.Count() != NumTris || s_Emitted.Count() != Edges.Count() || s_ProjectedIndex.Count() != NumVerts ||
        s_PointIndex.Count() != NumVerts) {
        cLog::Warning("Shadow volume: out of memory for a mesh of %d triangles", NumTris);
        return;
    }

    for (int t = 0; t < NumTris; t++) {
        const int i = 3 * t;
        const cVec3 c = 0.33f * (Positions[Indices[i]] + Positions[Indices[i + 1]] + Positions[Indices[i + 2]]);
        // The comparison is strict, so a triangle with a zero normal counts as unlit.
        s_Front[t] = cVec3::Dot(Light - c, FaceNormals[t]) > 0.0f;
    }
    // A shared edge is on the silhouette when exactly one neighbour is lit, an open edge when its
    // single triangle is lit. Faces are first corner indices, hence the division by 3.
    auto IsSilhouette = [&](const Edge &E) {
        if (E.Face0 >= 0 && E.Face1 >= 0) {
            return s_Front[E.Face0 / 3] != s_Front[E.Face1 / 3];
        }
        const int Face = E.Face0 >= 0 ? E.Face0 : E.Face1;
        return Face >= 0 && s_Front[Face / 3];
    };
    auto Point = [&](int v) {
        if (s_PointIndex[v] == -1) {
            const cVec3 &p = Positions[v];
            s_PointIndex[v] = VolumeVertices.Add(cVec4(p.x, p.y, p.z, 1.0f));
        }
        return s_PointIndex[v];
    };
    // With w = 0 the vertex is a direction away from the light, a point at infinity. A light at
    // (0,10,0) and a vertex at (1,4,0) give (1,-6,0,0).
    auto Projected = [&](int v) {
        if (s_ProjectedIndex[v] == -1) {
            const cVec3 d = Positions[v] - Light;
            s_ProjectedIndex[v] = VolumeVertices.Add(cVec4(d.x, d.y, d.z, 0.0f));
        }
        return s_ProjectedIndex[v];
    };
    auto Triangle = [&](int a, int b, int c) {
        VolumeIndices.Add(a);
        VolumeIndices.Add(b);
        VolumeIndices.Add(c);
    };

    // A shared edge turns up at a corner of each neighbour; s_Emitted lets it through once.
    for (int k = 0; k < FaceEdges.Count(); k++) {
        const int f = FaceEdges[k];
        const int e = std::abs(f);
        if (e == 0 || s_Emitted[e] || !IsSilhouette(Edges[e])) {
            continue;
        }
        int A = Edges[e].V0, B = Edges[e].V1;
        // The triangle met first may be the unlit one, whose direction is the reverse of its lit
        // neighbour's. For edge 2-5, a lit triangle with f > 0 and an unlit one with f < 0 both
        // give A = 5, B = 2.
        const bool Front = s_Front[k / 3];
        // The side runs against the lit triangle's edge, so that it closes with the cap.
        if ((Front && f > 0) || (!Front && f < 0)) {
            const int Swap = A;
            A = B;
            B = Swap;
        }
        Triangle(Point(A), Point(B), Projected(B));
        Triangle(Point(A), Projected(B), Projected(A));
        s_Emitted[e] = true;
    }
    if (Type == cShadowVolumeType::ZFail) {
        for (int t = 0; t < NumTris; t++) {
            if (!s_Front[t]) {
                continue;
            }
            const int r0 = Indices[3 * t], r1 = Indices[3 * t + 1], r2 = Indices[3 * t + 2];
            Triangle(Point(r0), Point(r1), Point(r2));
            // The far cap swaps two corners so that it faces the opposite way to the near cap and
            // the volume stays closed.
            Triangle(Projected(r0), Projected(r2), Projected(r1));
        }
    }

}

void cShadowVolume::Draw() const {
    if (VolumeIndices.IsEmpty()) {
        return;
    }
    // The fourth component must reach the renderer, as it alone tells the mesh's own points from
    // the projected ones.
    cRender::DrawIndexed(cTopology::TriangleList, VolumeVertices.ToPtr(), VolumeVertices.Count(),
                         VolumeIndices.ToPtr(), VolumeIndices.Count(), 4);
}

} // namespace comms
