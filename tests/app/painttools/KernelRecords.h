// One grid point and one texel with their current and stroke-start layer values, bound into
// the records the stroke engine hands to kernels, and the pen state those kernels read put to
// a plain pen (no shape, stencil, material, trajectory or dependence) and back.
#pragma once

#include "app/layers/ModPointInfo.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/MeshRecords.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/ColorShader.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kernelrecords {

// A shape of constant weight and 8D channels.
class FixedShape : public BasicPenShape {
public:
    float GetWeight(float, float, float) override { return Weight; }
    void GetWeight8D(float, float, comms::cVec4 &Colour, comms::cVec4 &Channels, float) override {
        Colour = comms::cVec4(1.0f, 1.0f, 1.0f, ColourW);
        Channels = Chan;
    }
    float Weight = 1.0f;
    float ColourW = 1.0f;
    comms::cVec4 Chan{1.0f, 1.0f, 0.0f, 0.0f};
};

struct Vertex {
    SurfPoint3D Point{};
    OneLayerPoint Layer{}, Start{};
    ModPointInfo Rec;
    Vertex() {
        Point.Normal = comms::cVec3(0.0f, 0.0f, 1.0f);
        Point.N0 = Point.Normal;
        Rec.Point = &Point;
        Rec.LayerPoint = &Layer;
        Rec.HistoryPoint = &Start;
        Rec.Face = 3;
        Rec.X = 2;
        Rec.Y = 5;
    }
    // The stroke starts with Layer's values.
    void StartStroke() { Start = Layer; }
};

struct Texel {
    LayersSumm Sum{};
    OneLayerPoint2D Layer{}, Start{};
    ModPointInfoPL Rec;
    Texel() {
        Rec.Texel = &Sum;
        Rec.LayerTexel = &Layer;
        Rec.HistoryTexel = &Start;
        Rec.Normal = comms::cVec3(0.0f, 0.0f, 1.0f);
        Rec.X = 4;
        Rec.Y = 7;
    }
    void StartStroke() { Start = Layer; }
};

class PlainPen : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(Channels, GeneralPen::EnableChannel, sizeof(Channels));
        Shape = GeneralPen::CurrentShapePtr;
        Opacity = GeneralPen::ColorOpacity;
        Layer = PMS.CurrLayer;
        Saved = CPMS;
        CPMS = &PMS;
        PMS.CurrLayer = 1;
        // The operations alone: Init would also read the pen libraries.
        AddedShaders = GeneralPen::Shaders.Count() == 0;
        if (AddedShaders) {
            for (int i = 0; i < NumColorShaders; i++) {
                GeneralPen::Shaders.Add(StandardColorShaders()[i]);
            }
        }
        GeneralPen::CurrentShapePtr = nullptr;
        GeneralPen::CurrentPatternPtr = nullptr;
        GeneralPen::CurrentPen = 0;
        GeneralPen::DepthOnColorDependence = 0;
        GeneralPen::ColorOpacity = 1.0f;
        GeneralPen::OpSign = false;
        for (bool &c : GeneralPen::EnableChannel) {
            c = true;
        }
        SurfaceModificator::SimplifiedMaker = false;
        SurfaceModificator::UseViewDir = false;
    }
    void TearDown() override {
        std::memcpy(GeneralPen::EnableChannel, Channels, sizeof(Channels));
        GeneralPen::CurrentShapePtr = Shape;
        GeneralPen::ColorOpacity = Opacity;
        GeneralPen::DepthOnColorDependence = 0;
        GeneralPen::ColorOpType = 0;
        GeneralPen::OpSign = false;
        PMS.CurrLayer = Layer;
        CPMS = Saved;
        if (AddedShaders) {
            GeneralPen::Shaders.Free();
        }
    }
    bool AddedShaders = false;
    bool Channels[4] = {};
    BasicPenShape *Shape = nullptr;
    float Opacity = 1.0f;
    int Layer = 0;
    PolyMesh *Saved = nullptr;
};

} // namespace kernelrecords
