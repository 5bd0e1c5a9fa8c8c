// The sculpt tool's kernels at hand-placed points around a straight stroke segment: the rim,
// the pen-frame square of the draw kernel, depth 0, the point under the collapse centre, the
// flattening factor and the mirrored drag.
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/SculptTool.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"

#include <gtest/gtest.h>

#include <string>

using comms::cVec3;
using SM = SurfaceModificator;

namespace {

// A pen shape of weight 1 everywhere.
class FlatShape : public BasicPenShape {
public:
    // With the shape out of the way, what a kernel returns depends on its own falloff and the
    // strength settings.
    float GetWeight(float, float, float) override { return 1.0f; }
};

using Kernel = float (*)(cVec3 &, float &, const cVec3 &, PolyMesh *);

struct NamedKernel {
    Kernel Fn;
    const char *Name;
};
// ModifyDrag is missing because its signature differs: it takes the start position and a weight by
// value. It is tested separately.
const NamedKernel Brushes[] = {
    {SculptTool::Modify, "Modify"},         {SculptTool::ModifyCollapse, "ModifyCollapse"},
    {SculptTool::ModifyMove, "ModifyMove"}, {SculptTool::ModifyTangent, "ModifyTangent"},
    {SculptTool::ModifyPlanar, "ModifyPlanar"}, {SculptTool::ModifySmooth, "ModifySmooth"},
};

// The kernels are static functions that read the pen, the stroke segment and the strength from
// globals, so no pool or stroke is needed. SetUp gives these inputs fixed values, and each test
// changes the ones it is about.
class SculptKernel : public ::testing::Test {
protected:
    void SetUp() override {
        Mesh.ModelScale = 1.0f;
        Shape.DepthModulator = 1.0f;
        // The old pointer is saved before the pen is given the address of the member Shape, and
        // TearDown puts it back before that member is destroyed.
        SavedShape = GeneralPen::CurrentShapePtr;
        SavedDeep = GeneralPen::DeepDegree;
        GeneralPen::CurrentShapePtr = &Shape;
        GeneralPen::DeepDegree = 1.0f;
        SM::SimplifiedMaker = false;
        SM::SetPoints = false;
        SM::EnableCubEq = false;
        SM::Radius = 2.0f;
        // A short step along x ending at the origin.
        SM::PrevPos = cVec3(-0.5f, 0, 0);
        SM::CurrPos = cVec3::Zero;
        // Together with the normal Up these span the pen's frame along the world axes, so offsets
        // in the tests can be read directly as x and y.
        GL_T = cVec3(1, 0, 0);
        GL_B = cVec3(0, 1, 0);
        CommonDegree = 1.0f;
        SculptTool::DragDist = cVec3(1, 2, 3);
        // Differs from DragDist only in the sign of x, so the result shows which of the two was
        // used.
        SculptTool::DragDistN = cVec3(-1, 2, 3);
    }
    void TearDown() override {
        GeneralPen::CurrentShapePtr = SavedShape;
        GeneralPen::DeepDegree = SavedDeep;
        CommonDegree = 1.0f;
        SculptTool::DragDist = SculptTool::DragDistN = cVec3::Zero;
    }
    static void ExpectNear(const cVec3 &a, const cVec3 &b, float Tol, const std::string &Why) {
        EXPECT_NEAR(a.x, b.x, Tol) << Why;
        EXPECT_NEAR(a.y, b.y, Tol) << Why;
        EXPECT_NEAR(a.z, b.z, Tol) << Why;
    }

    PolyMesh Mesh;
    FlatShape Shape;
    BasicPenShape *SavedShape = nullptr;
    float SavedDeep = 0;
    const cVec3 Up{0, 0, 1};
};

} // namespace

TEST_F(SculptKernel, RimIsOutsideForEveryBrushKernel) {
    // A point at distance exactly R counts as outside. The zero radius is the extreme case: the
    // distance 0 equals R, and the early exit also avoids a division by zero.
    struct Row {
        float R;
        cVec3 p;
        const char *Why;
    } Rows[] = {
        {2.0f, {2.0f, 0, 0}, "exactly R beyond the segment's end"},
        {0.0f, {0.0f, 0, 0}, "a zero radius at the centre"},
    };
    for (const Row &r : Rows) {
        SM::Radius = r.R;
        for (const NamedKernel &k : Brushes) {
            cVec3 p = r.p;
            // Starts at 1 so that the 0 expected below must have been written by the kernel. The
            // position is compared with tolerance 0: it may not change at all.
            float w = 1.0f;
            EXPECT_EQ(k.Fn(p, w, Up, &Mesh), 0.0f) << k.Name << ": " << r.Why;
            EXPECT_EQ(w, 0.0f) << k.Name << ": " << r.Why;
            ExpectNear(p, r.p, 0.0f, std::string(k.Name) + ": " + r.Why);
        }
    }
}

TEST_F(SculptKernel, DrawMovesByShapeWeightInsideTheSquareOnly) {
    struct Row {
        cVec3 p;
        bool Moves;
        const char *Why;
    } Rows[] = {
        {{1.9f, 0, 0}, true, "near the rim: the falloff plays no part"},
        {{0.0f, 0.3f, 0}, true, "near the centre"},
        {{1.5f, 1.5f, 0}, false, "inside the square, beyond the radius"},
        {{0.0f, 2.5f, 0}, false, "outside the square"},
    };
    for (const Row &r : Rows) {
        cVec3 p = r.p;
        float w = 1.0f;
        const float f = SculptTool::Modify(p, w, Up, &Mesh);
        // g = 1: f = 1, a lift of R k 0.2 / s.
        ExpectNear(p, r.Moves ? r.p + Up * 0.4f : r.p, 1e-6f, r.Why);
        EXPECT_FLOAT_EQ(f, r.Moves ? 1.0f : 0.0f) << r.Why;
    }
}

TEST_F(SculptKernel, DepthZeroMovesOnlyPlanarAndDrag) {
    GeneralPen::DeepDegree = 0.0f;
    // Inside the radius and off both the plane and the axis, so each kernel would have somewhere
    // to move it if depth did not matter.
    const cVec3 Start(0.3f, 0.2f, 0.5f);
    for (const NamedKernel &k : Brushes) {
        cVec3 p = Start;
        float w = 1.0f;
        k.Fn(p, w, Up, &Mesh);
        const bool Moved = (p - Start).Length() > 1e-6f;
        EXPECT_EQ(Moved, k.Fn == SculptTool::ModifyPlanar) << k.Name;
    }
    cVec3 p;
    SculptTool::ModifyDrag(p, Start, 1.0f, &Mesh);
    ExpectNear(p, Start + SculptTool::DragDist, 1e-6f, "drag");
}

TEST_F(SculptKernel, CollapseKeepsThePointBelowTheCentre) {
    for (float k : {1.0f, -1.0f}) {
        GeneralPen::DeepDegree = k;
        // Straight below the centre along the normal, the point has no sideways offset that could
        // give a direction, so it must stay put for either sign of the depth.
        cVec3 p(0, 0, -0.5f);
        float w = 1.0f;
        SculptTool::ModifyCollapse(p, w, Up, &Mesh);
        ExpectNear(p, cVec3(0, 0, -0.5f), 0.0f, "depth " + std::to_string(k));
        // Off the axis it moves away with positive depth, towards with negative.
        cVec3 q(1.0f, 0, 0);
        SculptTool::ModifyCollapse(q, w, Up, &Mesh);
        EXPECT_EQ(q.x > 1.0f, k > 0) << k;
    }
}

TEST_F(SculptKernel, PlanarAtFullStrengthHalvesTheHeight) {
    // Height 1 above the plane through the centre: t = 1 - (1 / 2)^2, and c makes f = 1.
    const float t = 0.75f;
    // The falloff enters as t squared, 0.5625, so a strength of 1 / 0.5625, about 1.78, brings the
    // factor to exactly full. The point then goes from height 1 to 0.5, not down to the plane.
    CommonDegree = 1.0f / (t * t);
    cVec3 p(0, 0, 1.0f);
    float w = 1.0f;
    const float f = SculptTool::ModifyPlanar(p, w, Up, &Mesh);
    EXPECT_NEAR(f, 1.0f, 1e-6f);
    ExpectNear(p, cVec3(0, 0, 0.5f), 1e-6f, "halved");
    EXPECT_NEAR(w, 0.2f, 1e-6f);
    // Ctrl's negated depth changes nothing here.
    GeneralPen::DeepDegree = -1.0f;
    cVec3 q(0, 0, 1.0f);
    SculptTool::ModifyPlanar(q, w, Up, &Mesh);
    ExpectNear(q, p, 0.0f, "negated depth");
}

TEST_F(SculptKernel, DragFollowsTheMirroredVectorByItsWeight) {
    const cVec3 Start(1, 1, 1);
    // The sign of the weight selects the vector and its size scales it: -0.5 takes half of
    // DragDistN, (-0.5, 1, 1.5), and 0.5 takes half of DragDist.
    struct Row {
        float w;
        cVec3 Expected;
    } Rows[] = {
        {-0.5f, Start + cVec3(-0.5f, 1.0f, 1.5f)},
        {0.5f, Start + cVec3(0.5f, 1.0f, 1.5f)},
        {0.0f, Start},
    };
    for (const Row &r : Rows) {
        // A position far from Start shows that the result is built from Start and the old value of
        // p is ignored.
        cVec3 p(9, 9, 9);
        EXPECT_EQ(SculptTool::ModifyDrag(p, Start, r.w, &Mesh), r.w);
        ExpectNear(p, r.Expected, 1e-6f, "weight " + std::to_string(r.w));
    }
}

TEST_F(SculptKernel, StrokeKernelsFollowTheStep) {
    // Inside at the centre: t = 1, f = c; the step D = (0.5, 0, 0) plus a normal part.
    SM::PrevPos = cVec3(-0.5f, 0, -0.5f);
    struct Row {
        Kernel Fn;
        cVec3 Move;
        const char *Why;
    } Rows[] = {
        {SculptTool::ModifyMove, cVec3(0.25f, 0, 0.25f), "the whole step"},
        {SculptTool::ModifyTangent, cVec3(0.25f, 0, 0), "its tangential part"},
    };
    // Halves the step (0.5, 0, 0.5) to (0.25, 0, 0.25). ModifyTangent drops the part along the
    // normal and keeps (0.25, 0, 0).
    CommonDegree = 0.5f;
    for (const Row &r : Rows) {
        cVec3 p = cVec3::Zero;
        float w = 1.0f;
        r.Fn(p, w, Up, &Mesh);
        ExpectNear(p, r.Move, 1e-6f, r.Why);
    }
    cVec3 p(1.0f, 0, 0);
    float w = 2.0f;
    // At distance 1 with radius 2, t = 1 - 0.25 = 0.75 is returned without the strength. The
    // weight receives t * t * 0.5 = 0.28125, and its earlier value of 2 has no influence.
    EXPECT_FLOAT_EQ(SculptTool::ModifySmooth(p, w, cVec3::Zero, &Mesh), 0.75f);
    EXPECT_FLOAT_EQ(w, 0.75f * 0.75f * 0.5f);
}
