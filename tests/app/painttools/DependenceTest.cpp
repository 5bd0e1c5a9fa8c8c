// The dependence weighting of both point forms against the table of modes, its missing-data
// rules, the per-stroke factors of the grid point form, and the brush sample's conversions.
#include "app/painttools/ChangeColor.h"

#include "app/layers/TempBrushInfo.h"
#include "app/tools/FaceWorkers.h"
#include "tests/app/painttools/KernelRecords.h"
#include "tests/app/tools/CollectMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using comms::cVec3;
using comms::cVec4;
using GP = GeneralPen;

namespace {

class Dependence : public kernelrecords::PlainPen {
protected:
    void SetUp() override {
        PlainPen::SetUp();
        // Kept factors outlive a single call, so leftovers from another test would replace the
        // ones computed here. With keeping off, each call computes its factor from the point as it
        // is.
        ClearDepHash();
        EnableDepHash = false;
        // Level, distance and scale of 0 with a black pen are the common base, and tests set only
        // what their mode reads.
        GP::AverageColorLevel = 0;
        GP::ColorDistance = 0;
        GP::HeightScale = 0;
        GP::Color = cVec4(0, 0, 0, 1);
    }
    void TearDown() override {
        EnableDepHash = false;
        ClearDepHash();
        // The height scaling test leaves the shared mesh at factor 2, which would double heights
        // in later tests.
        PMS.DepthScale = 1.0f;
        PlainPen::TearDown();
    }
};

// The weight of both forms for a point at stroke-start height h, in the current mode.
struct FormWeights {
    float Vertex, Texel;
};
// The same height enters as an offset along z for the grid point and as layer depth for the texel.
// StartStroke must come after it is set, since the height modes weigh the surface as it was when
// the stroke began.
FormWeights WeighHeight(float h, float In) {
    kernelrecords::Vertex v;
    v.Layer.Offset = cVec3(0, 0, h);
    v.StartStroke();
    FormWeights w{In, In};
    OperateDependence(w.Vertex, v.Rec);
    kernelrecords::Texel t;
    t.Layer.Depth = h;
    t.StartStroke();
    OperateDependence(w.Texel, t.Rec);
    return w;
}

// Level modes multiply the weight by (value - level) / 128, or by the negated difference when
// inverse. Brightness is the mean of the three channels: (48 + 96 + 144) / 3 = 96, so level 32
// gives 0.5. The grid form is not clamped and can pass 1 or go negative, while the texel form is
// held to 0..1. Height modes use h / scale for a positive scale and h / scale + 1 otherwise;
// inverse modes take 1 minus the factor.
TEST_F(Dependence, ModesOfBothForms) {
    const float e1 = std::exp(-1.0f);
    struct Case {
        const char *What;
        int Mode;
        uint32_t Colour;
        // False drops the stroke-start sample. Modes 10 and 11 then leave the grid point's weight
        // alone but still weigh the texel; modes 12 and 13 replace the incoming weight in both
        // forms, so 0.3 becomes 0 or 1 instead of being multiplied.
        bool Start;
        float StartOpacity, Height;
        float L, HeightScale;
        cVec4 Pen;
        float In, Vertex, Texel;
    };
    const cVec4 Black(0, 0, 0, 1);
    const Case Cases[] = {
        {"pure red over level 0: x255/128 per vertex, at most 1 per texel", 1, 0x00FF0000u, true, 0, 0, 0, 0, Black,
         0.75f, 0.75f * 255 / 128, 1},
        {"red inverse brighter than the level: negative, texel 0", 2, 0x00FF0000u, true, 0, 0, 100, 0, Black, 1,
         -155.0f / 128, 0},
        {"green direct", 3, 0x00008000u, true, 0, 0, 0, 0, Black, 0.5f, 0.5f, 0.5f},
        {"green inverse", 4, 0x00004000u, true, 0, 0, 128, 0, Black, 1, 0.5f, 0.5f},
        {"blue direct", 5, 0x000000C0u, true, 0, 0, 128, 0, Black, 1, 0.5f, 0.5f},
        {"blue inverse", 6, 0x00000040u, true, 0, 0, 255, 0, Black, 1, 191.0f / 128, 1},
        {"brightness direct", 7, 0x00306090u, true, 0, 0, 32, 0, Black, 1, 0.5f, 0.5f},
        {"brightness inverse", 8, 0x00306090u, true, 0, 0, 160, 0, Black, 1, 0.5f, 0.5f},
        {"pen colour equal to the point's: factor 1", 9, 0x00306090u, true, 0, 0, 0, 0,
         cVec4(144.0f / 255, 96.0f / 255, 48.0f / 255, 1), 0.6f, 0.6f, 0.6f},
        {"distance 1 without colour distance: e^-1", 9, 0x00000001u, true, 0, 0, 0, 0, Black, 1, e1, e1},
        {"inverse distance", 10, 0x00000001u, true, 0, 0, 0, 0, Black, 1, 1 - e1, 1 - e1},
        {"inverse distance without a start sample: grid point unchanged", 10, 0x00000001u, false, 0, 0, 0, 0, Black,
         1, 1, 1 - e1},
        {"colour mask", 11, 0, true, 0.2f, 0, 0, 0, Black, 1, 0.8f, 0.8f},
        {"colour mask without a start sample: grid point unchanged", 11, 0, false, 0.2f, 0, 0, 0, Black, 0.5f, 0.5f,
         0.4f},
        {"height at zero with scale 0: f = 1", 12, 0, true, 0, 0, 0, 0, Black, 0.7f, 0.7f, 0.7f},
        {"height with scale -10", 12, 0, true, 0, 2, 0, -10, Black, 1, 2 / (-10 + 1e-5f) + 1, 2 / (-10 + 1e-5f) + 1},
        {"height with scale 5", 12, 0, true, 0, 2.5f, 0, 5, Black, 1, 0.5f, 0.5f},
        {"inverse height with scale 5", 13, 0, true, 0, 1, 0, 5, Black, 1, 0.8f, 0.8f},
        {"height without a start sample, positive scale: replaced by 0", 12, 0, false, 0, 0, 0, 5, Black, 0.3f, 0, 0},
        {"height without a start sample, scale 0: replaced by 1", 12, 0, false, 0, 0, 0, 0, Black, 0.3f, 1, 1},
        {"inverse height without a start sample, positive scale: 1", 13, 0, false, 0, 0, 0, 5, Black, 0.3f, 1, 1},
        {"inverse height without a start sample, scale -1: 0", 13, 0, false, 0, 0, 0, -1, Black, 0.3f, 0, 0},
        {"mode above 15: unchanged", 16, 0x00FF0000u, true, 0, 0, 0, 0, Black, 0.4f, 0.4f, 0.4f},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.What);
        GP::DepthOnColorDependence = c.Mode;
        GP::AverageColorLevel = c.L;
        GP::HeightScale = c.HeightScale;
        GP::Color = c.Pen;

        kernelrecords::Vertex v;
        // Colour modes read the surface colour, which is Point for a grid point and Sum for a
        // texel, while opacity and height go into the layer.
        v.Point.Color = c.Colour;
        v.Layer.Opacity = c.StartOpacity;
        v.Layer.Offset = cVec3(0, 0, c.Height);
        v.StartStroke();
        if (!c.Start) {
            // This has to follow StartStroke, which prepares the stroke-start data the record
            // would otherwise use.
            v.Rec.HistoryPoint = nullptr;
        }
        float w = c.In;
        OperateDependence(w, v.Rec);
        EXPECT_NEAR(w, c.Vertex, 1e-5f) << "grid point";

        kernelrecords::Texel t;
        t.Sum.Color = c.Colour;
        // A texel keeps its opacity in the top byte of the colour: 0.2 becomes 51, and 51 / 255 is
        // 0.2 again, so both forms see the same mask.
        t.Layer.Color = uint32_t(c.StartOpacity * 255.0f + 0.5f) << 24;
        t.Layer.Depth = c.Height;
        t.StartStroke();
        if (!c.Start) {
            t.Rec.HistoryTexel = nullptr;
        }
        w = c.In;
        OperateDependence(w, t.Rec);
        EXPECT_NEAR(w, c.Texel, 1e-5f) << "texel";
    }
}

// The height modes weigh the height times the scene mesh's depth scale factor: at 2 a point
// weighs as one of twice its height does at 1, and at 1 the weight is the plain height term's.
TEST_F(Dependence, HeightModesScaleTheHeightByTheMeshDepthScale) {
    // The 1e-5 added to the scale keeps the division defined at scale 0 and is large enough here
    // to belong in the expected values. The row with height -1.5 expects 0, as a negative height
    // over a positive scale is held there.
    struct Case {
        int Mode;
        float HeightScale, Height, AtOne; // AtOne: the weight of 1 at factor 1
    } Cases[] = {
        {12, 5, 1, 1 / (5 + 1e-5f)},
        {12, -5, 1, 1 / (-5 + 1e-5f) + 1},
        {13, 5, 1, 1 - 1 / (5 + 1e-5f)},
        {13, -5, 1, 1 - (1 / (-5 + 1e-5f) + 1)},
        {12, 5, -1.5f, 0},
        {13, -5, 2, 1 - (2 / (-5 + 1e-5f) + 1)},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.Mode << ", height scale " << c.HeightScale << ", height "
                                        << c.Height);
        GP::DepthOnColorDependence = c.Mode;
        GP::HeightScale = c.HeightScale;
        PMS.DepthScale = 1;
        const FormWeights One = WeighHeight(c.Height, 1);
        EXPECT_NEAR(One.Vertex, c.AtOne, 1e-5f);
        EXPECT_NEAR(One.Texel, c.AtOne, 1e-5f);
        // The doubled height has to be weighed while the factor is still 1, because it is the
        // reference for the plain height at factor 2.
        const FormWeights Twice = WeighHeight(2 * c.Height, 1);
        PMS.DepthScale = 2;
        const FormWeights Two = WeighHeight(c.Height, 1);
        EXPECT_FLOAT_EQ(Two.Vertex, Twice.Vertex);
        EXPECT_FLOAT_EQ(Two.Texel, Twice.Texel);
        // A negative height is held to 0 at either factor, so only positive heights can show that
        // the factor has an effect.
        if (c.Height > 0) {
            EXPECT_NE(Two.Vertex, One.Vertex) << "the factor is read";
        }
    }

    // A cleared mesh weighs heights as they are again.
    PolyMesh m;
    m.DepthScale = 2;
    m.Clear(true);
    EXPECT_EQ(m.DepthScale, 1.0f);
}

// Mode 14 responds to positive cavity and mode 15 to negative; the opposite sign gives 0. At
// cavity -1.5, doubling the scale from 1 to 2 lifts the mode 15 factor from 0.5 to 1.
TEST_F(Dependence, CavityFactors) {
    struct Case {
        int Mode;
        float Scale, Cavity, Factor;
    };
    const Case Cases[] = {
        {14, 2, 1.5f, 1}, {14, 1, 0.75f, 0.25f}, {14, 2, -1, 0},
        {15, 2, -1.5f, 1}, {15, 1, -1.5f, 0.5f}, {15, 1, 1, 0},
    };
    for (const Case &c : Cases) {
        GP::CavityScale = c.Scale;
        EXPECT_FLOAT_EQ(CavityDependence(c.Mode, c.Cavity), c.Factor) << c.Mode << " " << c.Scale << " " << c.Cavity;
    }
    // An undefined cavity must come through as NaN and not be turned into 0 or 1 by the limits.
    EXPECT_TRUE(std::isnan(CavityDependence(14, std::nanf(""))));
}

TEST_F(Dependence, TheFirstFrameSettlesAPointForTheStroke) {
    GP::DepthOnColorDependence = 11;
    kernelrecords::Vertex v;
    v.Layer.Opacity = 0.5f;
    v.StartStroke();
    // From here on the first call for a point stores its factor, here 1 - 0.5 = 0.5, and later
    // calls reuse it until ClearDepHash.
    EnableDepHash = true;
    float w = 0.4f;
    OperateDependence(w, v.Rec);
    EXPECT_FLOAT_EQ(w, 0.2f);
    // A later frame of the stroke, at another pen weight, over a point the stroke changed.
    v.Start.Opacity = 0.0f;
    // Computed afresh, opacity 0 would give factor 1 and a weight of 0.9; the kept 0.5 gives 0.45.
    w = 0.9f;
    OperateDependence(w, v.Rec);
    EXPECT_FLOAT_EQ(w, 0.45f) << "the first frame's factor times this frame's weight";
    EXPECT_EQ(DependenceEntries(), 1);

    ClearDepHash();
    EXPECT_EQ(DependenceEntries(), 0);
    w = 0.9f;
    OperateDependence(w, v.Rec);
    EXPECT_FLOAT_EQ(w, 0.9f) << "a new stroke sees the surface anew";
}

// Without a start sample the height mode sets the weight to 1 whatever came in. The entry has to
// remember that it is a replacement: a kept ratio of 1 / 0.3 would turn 0.6 into 2, and a kept
// factor of 1 would leave it at 0.6.
TEST_F(Dependence, KeptReplacementStaysAReplacement) {
    GP::DepthOnColorDependence = 12;
    GP::HeightScale = 0;
    kernelrecords::Vertex v;
    v.Rec.HistoryPoint = nullptr;
    EnableDepHash = true;
    float w = 0.3f;
    OperateDependence(w, v.Rec);
    EXPECT_FLOAT_EQ(w, 1.0f);
    w = 0.6f;
    OperateDependence(w, v.Rec);
    EXPECT_FLOAT_EQ(w, 1.0f);
}

TEST_F(Dependence, NothingKeptOutsideTheFaceWorkers) {
    GP::DepthOnColorDependence = 11;
    kernelrecords::Vertex v;
    v.Layer.Opacity = 0.5f;
    v.StartStroke();
    float w = 1.0f;
    OperateDependence(w, v.Rec);
    EXPECT_EQ(DependenceEntries(), 0);
    // With keeping off, the second call must notice this change: the mask factor goes from 0.5 to
    // 1.
    v.Start.Opacity = 0.0f;
    w = 1.0f;
    OperateDependence(w, v.Rec);
    EXPECT_FLOAT_EQ(w, 1.0f);
}

TEST_F(Dependence, ClearingAnEmptyCacheDoesNothing) {
    EXPECT_EQ(DependenceEntries(), 0);
    ClearDepHash();
    ClearDepHash();
    EXPECT_EQ(DependenceEntries(), 0);
}

TEST_F(Dependence, WorkersShareTheKeptFactors) {
    GP::DepthOnColorDependence = 7;
    EnableDepHash = true;
    constexpr int Threads = 4, Points = 500;
    // The results are sized before the threads start and each thread writes its own block of
    // Points entries, so they need no lock.
    std::vector<float> Got(Threads * Points);
    std::vector<std::thread> Pool;
    for (int t = 0; t < Threads; t++) {
        Pool.emplace_back([t, &Got] {
            for (int i = 0; i < Points; i++) {
                kernelrecords::Vertex v;
                // The face number tells the points apart. If two points shared an entry, the later
                // one would get the other's grey level.
                v.Rec.Face = i;
                // Each point's grey level is its own; every thread sees the same points.
                const uint32_t g = uint32_t(i % 256);
                v.Point.Color = g | g << 8 | g << 16;
                float w = 1.0f;
                OperateDependence(w, v.Rec);
                Got[t * Points + i] = w;
            }
        });
    }
    for (std::thread &th : Pool) {
        th.join();
    }
    for (int i = 0; i < Points; i++) {
        for (int t = 0; t < Threads; t++) {
            // At level 0 the factor is grey / 128, so the lightest points come out at 255 / 128,
            // about 1.99, since the grid form has no upper limit.
            EXPECT_FLOAT_EQ(Got[t * Points + i], float(i % 256) / 128.0f) << i;
        }
    }
}

// Points of a real mesh's grids are kept per face, points that are not are kept by key: both
// keep the same factor and give the same weights, frame after frame, on any number of threads.
TEST_F(Dependence, GridPointsAndLoosePointsKeepTheSameFactors) {
    PMS.FreeUndoHistory();
    PMS.Clear(true);
    PMS.ModelScale = 1;
    PMS.AddLayer(true, -1, 0);
    collectmesh::Plane(PMS, 3, 2, 1.0f);
    constexpr int W = 4, H = 3;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        collectmesh::BilinearGrid(PMS, f, W, H, 0, 1.0f);
        for (int i = 0; i < W * H; i++) {
            // The multipliers spread the colours over faces and points, so a factor fetched from
            // the wrong entry is likely to show as a different weight.
            const uint32_t g = uint32_t((f * 37 + i * 11) % 256);
            PMS.Faces[f].Points[i].Color = g | (255 - g) << 8 | (g ^ 0x33u) << 16;
        }
    }
    struct Case {
        int Mode;
        float Level;
    };
    // Mode 12 runs without a start sample and with height scale 0, so it puts replacements through
    // both kinds of storage while the colour modes put factors through them.
    const Case Cases[] = {{1, 0}, {7, 40}, {8, 200}, {9, 0}, {12, 0}};
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Mode);
        GP::DepthOnColorDependence = c.Mode;
        GP::AverageColorLevel = c.Level;
        const int Faces = PMS.Faces.Count(), Points = Faces * W * H;
        // Frame k of thread t at point i: weight 0.25 + 0.1 k; the loose copy of each point
        // carries the same colour under a face number no mesh face has.
        std::vector<float> Grid(2 * 4 * Points), Loose(2 * 4 * Points);
        EnableDepHash = true;
        for (int k = 0; k < 2; k++) {
            std::vector<std::thread> Pool;
            for (int t = 0; t < 4; t++) {
                Pool.emplace_back([&, t, k] {
                    for (int i = 0; i < Points; i++) {
                        const int f = i / (W * H), j = i % (W * H);
                        FaceInfo &F = PMS.Faces[f];
                        ModPointInfo g;
                        g.Face = f;
                        g.X = j % W;
                        g.Y = j / W;
                        g.Point = &F.Points[j];
                        // With no stroke-start sample, the result rests on the point's own colour
                        // and the pen settings alone.
                        g.HistoryPoint = nullptr;
                        // The weight varies with the thread as well as the frame, from 0.25 up to
                        // 0.65, so only the factor can be shared and a stored final weight would
                        // be wrong for the others.
                        float w = 0.25f + 0.1f * float(k + t);
                        OperateDependence(w, g);
                        Grid[size_t((k * 4 + t) * Points + i)] = w;
                        // Each thread makes its own copy, so the address differs from call to
                        // call. The entry has to be found through the face number and grid
                        // position in the record.
                        SurfPoint3D Copy = F.Points[j];
                        ModPointInfo l = g;
                        l.Face = 1000 + f;
                        l.Point = &Copy;
                        w = 0.25f + 0.1f * float(k + t);
                        OperateDependence(w, l);
                        Loose[size_t((k * 4 + t) * Points + i)] = w;
                    }
                });
            }
            // All workers must finish before the colours below change, since they read the same
            // points.
            for (std::thread &th : Pool) {
                th.join();
            }
            // Colours change between frames (and are back after the second): the kept factors
            // do not.
            for (int f = 0; f < Faces; f++) {
                for (int i = 0; i < W * H; i++) {
                    PMS.Faces[f].Points[i].Color ^= 0x00FFFFFFu;
                }
            }
        }
        // One entry for each grid point and one for its loose copy: four threads and two frames
        // must add no duplicates.
        EXPECT_EQ(DependenceEntries(), 2 * Points);
        for (size_t i = 0; i < Grid.size(); i++) {
            // The same factor times the same weight gives identical floats, so the two kinds of
            // storage are compared exactly.
            ASSERT_EQ(Grid[i], Loose[i]) << i;
        }
        EnableDepHash = false;
        ClearDepHash();
        EXPECT_EQ(DependenceEntries(), 0);
    }
    // The mesh is shared with other tests, so the plane and its layer are removed again.
    PMS.FreeUndoHistory();
    PMS.Clear(true);
}

TEST(BrushSample, EveryByteRoundTrips) {
    for (uint32_t v = 0; v < 256; v++) {
        // Each byte runs through all 256 values in its own order, since multiplying by the odd
        // number 7 repeats nothing modulo 256. For v = 1 the word is 0x075BFE01, so swapped or
        // dropped bytes show up.
        const uint32_t Word = v | (255 - v) << 8 | (v ^ 0x5Au) << 16 | ((v * 7) & 255u) << 24;
        const TempBrushInfo b{0.25f * float(v), float(v) / 255.0f, Word};
        cVec4 Colour, DepthSpec;
        b.ToCV(Colour, DepthSpec);
        // Starting from zeros means that a field FromCV fails to write differs from the original
        // for nonzero input.
        TempBrushInfo c{};
        c.FromCV(Colour, DepthSpec);
        EXPECT_EQ(c.Color, b.Color) << v;
        EXPECT_EQ(c.Depth, b.Depth) << v;
        EXPECT_EQ(c.Opacity, b.Opacity) << v;
    }
}

} // namespace
