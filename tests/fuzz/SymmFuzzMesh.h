// The scene mesh of the topological symmetry's fuzz targets: two quads mirrored across x = 0,
// sharing the seam edge, each with a 2 x 2 point grid, so that a pick of both builds one pair.
#pragma once

#include "FuzzSmallMesh.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cCoreHooks.h"

inline void MakeSymmFuzzMesh() {
    static const bool Made = [] {
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        PolyMesh &m = PMS;
        CPMS = &m;
        UseSmallTables(m);
        const comms::cVec3 P[6] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, 1, 0}};
        for (const comms::cVec3 &p : P) {
            m.AddVertexPos(p);
            m.AddVertexN(comms::cVec3(0, 0, 1));
        }
        const unsigned int Q[2][4] = {{0, 2, 3, 1}, {0, 1, 5, 4}};
        for (unsigned int f = 0; f < 2; f++) {
            unsigned int c[4];
            for (int t = 0; t < 4; t++) {
                VertexUV v{};
                v.PosIndex = v.NormalIndex = Q[f][t];
                v.UV = v.UV0 = comms::cVec2(0.25f * float(t & 1), 0.25f * float(t >> 1));
                c[t] = unsigned(m.AddVertexUV(&v));
            }
            for (int t = 0; t <= 4; t++) {
                m.AddFaceVertex(f, c[t % 4]);
            }
            m.FinalizeFace(f);
        }
        mp_GM = -1;
        for (int f = 0; f < 2; f++) {
            m.Faces[f].GridW = m.Faces[f].GridH = 2;
            CreateOneSubSurf(f);
        }
        return true;
    }();
    (void)Made;
}
