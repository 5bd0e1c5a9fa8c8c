// Point grids for the sculpt bake's tests: every quad of PMS gets a g x g grid on its bilinear
// patch and a base-layer block holding those points, as a mesh whose surface has not been
// painted yet.
#pragma once

#include "app/paintmesh/PolyMesh.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <gtest/gtest.h>

namespace sculpttest {

inline void GivePointGrids(int g) {
    DynArray<unsigned int> List;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        meshbuild::GiveGrid(PMS, unsigned(f), g, g);
        List.Clear();
        const int m = PMS.GetFaceVerts(unsigned(f), List);
        // A triangle's fourth corner is its first again.
        comms::cVec3 c[4];
        for (int k = 0; k < 4; k++) {
            c[k] = PMS.Positions[int(PMS.Corners[int(List[k < m ? k : 0])].PosIndex)].Pos;
        }
        FaceInfo &F = PMS.Faces[f];
        LayerOnFace *L = PMS.GetCurrentLayer(f, true);
        ASSERT_NE(L, nullptr);
        for (int j = 0; j < g; j++) {
            for (int i = 0; i < g; i++) {
                const float u = (float(i) + 0.5f) / float(g), v = (float(j) + 0.5f) / float(g);
                SurfPoint3D &P = F.Points[j * g + i];
                P.Pos = c[0] * ((1 - u) * (1 - v)) + c[1] * (u * (1 - v)) + c[2] * (u * v) + c[3] * ((1 - u) * v);
                P.Normal = P.N0 = comms::cVec3(0, 0, 1);
                L->Points[j * g + i].Offset = P.Pos;
            }
        }
    }
}

} // namespace sculpttest
