// A fixture over one paint mesh that CPMS points at during the test, with the grid builder's
// globals put back around it.
#pragma once

#include "MeshBuild.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"

#include <gtest/gtest.h>

class GridMeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        CPMS = &m;
        mp_GM = 0;
        mp_divf = 1.0f;
        mp_Smooth = 0;
    }
    void TearDown() override {
        CPMS = &PMS;
        mp_GM = 0;
        mp_divf = 0.0f;
        mp_Smooth = 0;
    }
    // Up-facing normals until there is one per position.
    void OneNormalPerPosition() {
        while (m.Normals.Count() < m.Positions.Count()) {
            m.AddVertexN(comms::cVec3(0, 0, 1));
        }
    }
    // Every face's grid at the given spacing.
    void BuildGrids(float divf) {
        mp_divf = divf;
        for (int f = 0; f < m.Faces.Count(); f++) {
            CreateOneSubSurf(f);
        }
    }
    // A 2 x 2 patch of unit quads with 4 x 4 points a face, each point lifted to z = Height(point).
    void LiftedPatch(float (*Height)(const comms::cVec3 &)) {
        meshbuild::QuadGrid(m, 2, 2);
        OneNormalPerPosition();
        BuildGrids(1.0f / 8.0f);
        for (int f = 0; f < m.Faces.Count(); f++) {
            FaceInfo &F = m.Faces[f];
            for (int i = 0; i < F.GridW * F.GridH; i++) {
                F.Points[i].Pos.z = Height(F.Points[i].Pos);
            }
        }
    }
    PolyMesh m;
};
