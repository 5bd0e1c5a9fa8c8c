// Small paint meshes for the map rasterisers: rows of unit quads with point grids whose points
// lie on the face's bilinear patch (point (x, y) at the centre of its cell), with layer 0 as
// the base surface. CPMS points at the mesh during a test.
#pragma once

#include "app/paintmesh/PolyMesh.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <gtest/gtest.h>

#include <cstdint>

class ExportMeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        CPMS = &m;
        PolyMesh::UseOriginalUVforExport = false;
        GlobalUseN0 = false;
    }
    void TearDown() override {
        for (int i = 0; i < m.RenderTargets.Count(); i++) {
            m.RenderTargets[i]->PatchSpace = nullptr; // not owned
        }
        CPMS = &PMS;
    }

    // nx x ny unit quads (QuadGrid, UVs over the unit square), neighbours across shared edges,
    // a w x h grid on every face, normals (0, 0, 1), colour Colour(face, x, y) at full opacity,
    // layer 0 holding the points' positions; texture W x H.
    template <class ColourFn>
    void Build(int nx, int ny, int w, int h, int W, int H, ColourFn &&Colour) {
        meshbuild::QuadGrid(m, nx, ny);
        meshbuild::GridNeighbours(m, nx, ny);
        Finish(nx, w, h, W, H, Colour);
    }
    // n unit quads side by side with corners of their own, each over the whole UV square, no
    // neighbours: their UV islands overlap.
    template <class ColourFn>
    void Islands(int n, int w, int h, int W, int H, ColourFn &&Colour) {
        for (int f = 0; f < n; f++) {
            const unsigned int b = unsigned(m.Positions.Count());
            meshbuild::QuadGrid(m, 1, 1);
            for (unsigned int k = b; k < b + 4; k++) {
                m.Positions[int(k)].Pos.x += float(f);
            }
        }
        Finish(n, w, h, W, H, Colour);
    }
    template <class ColourFn> void Finish(int nx, int w, int h, int W, int H, ColourFn &&Colour) {
        while (m.Normals.Count() < m.Positions.Count()) {
            m.AddVertexN(comms::cVec3(0, 0, 1));
        }
        m.AddLayer(false, -1, 0);
        for (int f = 0; f < m.Faces.Count(); f++) {
            meshbuild::GiveGrid(m, unsigned(f), w, h);
            FaceInfo &F = m.Faces[f];
            const int fi = f % nx, fj = f / nx;
            for (int y = 0; y < h; y++) {
                for (int x = 0; x < w; x++) {
                    SurfPoint3D &p = F.Points[y * w + x];
                    p.Pos = comms::cVec3(float(fi) + (float(x) + 0.5f) / float(w),
                                         float(fj) + (float(y) + 0.5f) / float(h), 0);
                    p.Normal = p.N0 = comms::cVec3(0, 0, 1);
                    p.Color = Colour(f, x, y);
                    p.Opacity = 1.0f;
                }
            }
            LayerOnFace *Base = m.GetSomeLayer(f, 0, true);
            for (int i = 0; i < w * h; i++) {
                Base->Points[i] = OneLayerPoint{F.Points[i].Pos, 0xFF808080u, 1.0f, 0.0f};
            }
        }
        for (int c = 0; c < m.Corners.Count(); c++) {
            m.Corners[c].TangentA = comms::cVec3(1, 0, 0);
            m.Corners[c].TangentB = comms::cVec3(0, 1, 0);
        }
        m.ExportSizeX = W;
        m.ExportSizeY = H;
    }
    // Gives face f corners of its own at the UV rectangle (u0, v0) .. (u1, v1).
    void SetFaceUV(int f, float u0, float v0, float u1, float v1) {
        unsigned int e[5];
        hash_context h;
        m.FaceCorners.start_scan(unsigned(f), h);
        for (int k = 0; k < 5; k++) {
            e[k] = *m.FaceCorners.next(h);
        }
        const float U[4] = {u0, u1, u1, u0}, V[4] = {v0, v0, v1, v1};
        for (int k = 0; k < 4; k++) {
            m.Corners[int(e[k])].UV = comms::cVec2(U[k], V[k]);
            m.Corners[int(e[k])].UV0 = m.Corners[int(e[k])].UV;
        }
    }

    PolyMesh m;
};
