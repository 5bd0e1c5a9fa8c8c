// A mesh with layers 0 (active) and 1 and one render target whose per-texel store is 64 x 32
// texels, for the store's tests.
#pragma once

#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"

#include <gtest/gtest.h>

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        m.AddLayer(true, -1, 0);
        m.AddLayer(false, -1, 1);
        MRenderTarget *rt = new MRenderTarget;
        m.RenderTargets.Add(rt);
        s = new ModelPointsScope;
        rt->PaintStore = s;
        s->SizeX = 64;
        s->SizeY = 32;
        s->Mesh = &m;
    }
    void TearDown() override { cPaintMesh_Services::ResetAll(); }
    PolyMesh m;
    ModelPointsScope *s = nullptr; // owned by the mesh's render target
};
