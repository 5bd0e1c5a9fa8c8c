// A fixture over the scene mesh PMS, which the layer commands work on: a row of unit quads with
// point grids, paint helpers and a per-texel store of whole tiles. Everything is cleared after
// each test.
#pragma once

#include "MeshBuild.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"

#include <gtest/gtest.h>

#include <initializer_list>

class LayerSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        PMS.Clear(true);
        CPMS = &PMS;
        mp_GM = 0;
        mp_divf = 1.0f / 8.0f;
        mp_Smooth = 0;
    }
    void TearDown() override {
        PMS.Clear(true);
        mp_divf = 0.0f;
    }
    // Nx visible, editable quads in a row with grids (N0 up) on layer 0, then the layers IDs,
    // the last one current.
    void Build(int Nx, std::initializer_list<int> IDs) {
        PMS.AddLayer(true, -1, 0); // the grids take their base block on the current layer
        meshbuild::QuadGrid(PMS, Nx, 1);
        while (PMS.Normals.Count() < PMS.Positions.Count()) {
            PMS.AddVertexN(comms::cVec3(0, 0, 1));
        }
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            CreateOneSubSurf(f);
            PMS.Faces[f].Visible = 1;
            PMS.Faces[f].Editable = 1;
            for (int i = 0; i < Points(f); i++) {
                PMS.Faces[f].Points[i].N0 = comms::cVec3(0, 0, 1);
            }
        }
        for (int ID : IDs) {
            PMS.AddLayer(true, -1, ID);
        }
    }
    int Points(int f) { return PMS.Faces[f].GridW * PMS.Faces[f].GridH; }
    // Every point of the face's block on the layer (made when missing) gets the colour.
    OneLayerPoint *Paint(int f, int ID, uint32_t Color, float Opacity) {
        LayerOnFace *B = PMS.GetSomeLayer(f, ID, true);
        for (int i = 0; i < Points(f); i++) {
            B->Points[i].Color = Color;
            B->Points[i].Opacity = Opacity;
        }
        return B->Points;
    }
    // The face's points on the layer, null without a block.
    OneLayerPoint *At(int f, int ID) {
        LayerOnFace *B = PMS.GetSomeLayer(f, ID, false);
        return B != nullptr ? B->Points : nullptr;
    }
    // A store on render target 0 with the covered tiles (0, 0) .. (Tiles - 1, 0).
    ModelPointsScope *AddStore(int Tiles) {
        MRenderTarget *rt = new MRenderTarget;
        PMS.RenderTargets.Add(rt);
        ModelPointsScope *s = new ModelPointsScope;
        rt->PaintStore = s;
        s->SizeX = 16 * Tiles;
        s->SizeY = 16;
        s->Mesh = &PMS;
        for (int t = 0; t < Tiles; t++) {
            for (LayersSumm &Sum : Tile(s, t, true)->Summ) {
                Sum.Code = WithTexelKind(0, 1);
            }
        }
        return s;
    }
    MapQuad *Tile(ModelPointsScope *s, int t, bool Create = false) {
        MapQuadRef r;
        s->GetQuadRef(r, 16 * t, 0, Create, false, false);
        return r.Tile;
    }
    // The tile's block of the layer, made when missing.
    LayerQuad *Block(ModelPointsScope *s, int t, int ID) { return Tile(s, t)->GetLayerRef(&PMS, PMS.GetLayer(ID), true); }
};
