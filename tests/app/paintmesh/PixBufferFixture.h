// The scene mesh with layers 0 and 1 (1 current), a 64 x 64 viewport, and flat painted
// faces seen through a view that puts world (x, y) on pixel (x, y), for the pixel buffer's tests.
#pragma once

#include "MeshBuild.h"
#include "app/layers/PixStorage.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

class PixBufferTest : public pelmtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        PMS.Clear(true);
        CPMS = &PMS;
        PMS.ModelScale = 1.0f;
        PMS.LastPick.InUV = false;
        PMS.AddLayer(false, -1, 0);
        PMS.AddLayer(true, -1, 1);
        SavedViewport = InitVP;
        SetViewport(64, 64);
    }
    void TearDown() override {
        PMS.Clear(true);
        PMS.ModelScale = 1.0f;
        PMS.LastPick.InUV = false;
        InitVP = SavedViewport;
        cPaintMesh_Services::ResetAll();
        LogCaptureTest::TearDown();
    }

    static void SetViewport(int W, int H) { InitVP = Rct{0.0f, 0.0f, float(W), float(H)}; }

    // World (x, y, z) to pixel (x + Shift, y) at clip depth 10 - z (larger z is nearer) on a
    // W x H viewport.
    static comms::cMat4 View(float W, float H, float Shift = 0.0f) {
        comms::cMat4 m = comms::cMat4::Zero;
        m.m[0][0] = 2.0f / W;
        m.m[3][0] = 2.0f * Shift / W - 1.0f;
        m.m[1][1] = -2.0f / H;
        m.m[3][1] = 1.0f;
        m.m[2][2] = -1.0f;
        m.m[3][2] = 10.0f;
        m.m[3][3] = 1.0f;
        return m;
    }

    // A flat square face over [x0, x0 + Size] x [y0, y0 + Size] at height z, its grid one point
    // per unit, painted on the layer with one colour (0xSSRRGGBB), opacity and depth: it covers
    // the pixels x0 .. x0 + Size - 1, y0 .. y0 + Size - 1. Its index.
    static int PaintedFace(float x0, float y0, int Size, float z, uint32_t Color, float Opacity, float Depth,
                           int Layer = 1) {
        PolyMesh &m = PMS;
        unsigned int c[4];
        const float dx[4] = {0, 1, 1, 0}, dy[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; i++) {
            const unsigned int p = unsigned(m.AddVertexPos(comms::cVec3(x0 + dx[i] * Size, y0 + dy[i] * Size, z)));
            m.AddVertexN(comms::cVec3(0, 0, 1));
            c[i] = meshbuild::Corner(m, p, (x0 + dx[i] * Size) / 64.0f, (y0 + dy[i] * Size) / 64.0f);
        }
        const int f = int(meshbuild::Face(m, {c[0], c[1], c[2], c[3]}));
        meshbuild::GiveGrid(m, unsigned(f), Size + 1, Size + 1);
        FaceInfo &F = m.Faces[f];
        for (int j = 0; j <= Size; j++) {
            for (int i = 0; i <= Size; i++) {
                SurfPoint3D &P = F.Points[j * (Size + 1) + i];
                P.Pos = comms::cVec3(x0 + float(i), y0 + float(j), z);
                P.N0 = comms::cVec3(0, 0, 1);
            }
        }
        LayerOnFace *b = m.GetSomeLayer(f, Layer, true);
        EXPECT_NE(b, nullptr);
        for (int i = 0; b != nullptr && i < (Size + 1) * (Size + 1); i++) {
            b->Points[i] = OneLayerPoint{comms::cVec3(0, 0, Depth), Color, Opacity, 0.0f};
        }
        return f;
    }

    // A buffer of the screen view (View over the current viewport) with every face sorted.
    static void Start(PixStorage &B, float Shift = 0.0f) {
        B.Create(View(InitVP.w, InitVP.h, Shift), 0.0f);
        B.UpdateValidation(true);
    }

    Rct SavedViewport{};
};
