/*
 * Blends a quad's corner frames over its grid. The constructor copies what it needs from the mesh
 * into corner 0's vectors and their differences, and GTNB then works from those alone.
 */
#include "app/export/GTCash.h"

#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"

using comms::cVec3;

GTCash::GTCash(int Face, PolyMesh &Mesh) {
    cVec3 T[4]{}, N[4]{}, B[4]{};
    unsigned int e[5];
    const int n = Face >= 0 && Face < Mesh.Faces.Count() ? FaceCornerEntries(Mesh, unsigned(Face), e, 5) : 0;
    for (int k = 0; k < 4 && k < n; k++) {
        // A bad corner index leaves this slot's three vectors zero and the loop goes on with the
        // next corner.
        if (e[k] >= unsigned(Mesh.Corners.Count())) {
            continue;
        }
        const VertexUV &c = Mesh.Corners[int(e[k])];
        T[k] = c.TangentA;
        B[k] = c.TangentB;
        if (c.NormalIndex < unsigned(Mesh.Normals.Count())) {
            N[k] = Mesh.Normals[int(c.NormalIndex)];
        }
    }
    T0 = T[0], dT1 = T[1] - T[0], dT2 = T[2] - T[0], dT3 = T[3] - T[0];
    N0 = N[0], dN1 = N[1] - N[0], dN2 = N[2] - N[0], dN3 = N[3] - N[0];
    B0 = B[0], dB1 = B[1] - B[0], dB2 = B[2] - B[0], dB3 = B[3] - B[0];
    if (Face >= 0 && Face < Mesh.Faces.Count()) {
        W = float(Mesh.Faces[Face].GridW);
        H = float(Mesh.Faces[Face].GridH);
    }
}

void GTCash::GTNB(cVec3 &T, cVec3 &N, cVec3 &B, int x, int y) const {
    if (!(W > 0.0f) || !(H > 0.0f)) {
        T = N = B = cVec3(0.0f, 0.0f, 0.0f);
        return;
    }
    // At s = t = 0.5 the sum becomes T0 + (dT1 + dT2 + dT3) / 4, the mean of the four corners.
    const float s = (float(x) + 0.5f) / W, t = (float(y) + 0.5f) / H, st = s * t;
    T = T0 + dT1 * s + dT3 * t + (dT2 - dT1 - dT3) * st;
    N = N0 + dN1 * s + dN3 * t + (dN2 - dN1 - dN3) * st;
    B = B0 + dB1 * s + dB3 * t + (dB2 - dB1 - dB3) * st;
}
