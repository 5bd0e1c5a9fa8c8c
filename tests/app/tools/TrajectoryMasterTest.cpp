// The stroke trajectory: dabs along a segment and the spacing carry, shape and colour choices,
// segment mode, the voxel conversion, the snap pass, the symmetry copies of the query list, and
// the point queries (paint weights, sculpt targets and displacements), serial and threaded.
#include "app/tools/TrajectoryMaster.h"

#include "app/core/AABoundBox.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using comms::cVec3;
using comms::cVec4;
using SM = SurfaceModificator;

namespace {

// Weight 1 over the unit disc: the plain answers of GetWeight8D are then (1, 1, 1, 1), (1, 1, 0, 0).
class DiscShape : public BasicPenShape {
public:
    // The comparison is strict, so a point on the rim such as (1, 0) weighs 0. The third argument
    // plays no part.
    float GetWeight(float x, float y, float) override { return x * x + y * y < 1.0f ? 1.0f : 0.0f; }
};

// While this tool is installed, Create finds an active tool that supports the sharp shape;
// SegmentModeCarriesTheLastDab relies on that to get segment mode.
class SharpTool : public BasicTool {
public:
    bool IsActive() override { return true; }
    bool SupportsSharpShape() override { return true; }
};

// The trajectory, the brush state, the pen and the mouse are all globals, so a test would
// otherwise inherit what the last one left. SetUp saves the pen's values and shapes, Reset writes
// one known state that tests can also return to halfway, and TearDown puts the saved values back.
class TrajFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SavedShape = GeneralPen::CurrentShapePtr;
        SavedStrip = GeneralPen::CurrentStripPtr;
        SavedPen = PenValues::Take();
        // The library's shapes wait outside while this fixture lists its own.
        GeneralPen::RadialShapes.Swap(SavedShapes);
        // A program run earlier in this process leaves its tools registered, one of them active.
        BasicTool::Tools.Clear();
        // Reset clears RadialShapes, so it has to run after the swap above; before it, the
        // library's own list would be emptied.
        Reset();
    }
    // Reset runs first because it writes the pen again and points it at this fixture's Shape. Were
    // it to run after the restoring steps, it would undo them.
    void TearDown() override {
        Reset();
        // The shapes this fixture points the pen at die with it; later tests (a program's
        // frame activates the current shape) must not find them.
        GeneralPen::CurrentShapePtr = SavedShape;
        GeneralPen::CurrentStripPtr = SavedStrip;
        // Other tests read the pen's values the program starts with.
        SavedPen.Put();
        // Empties the fixture's list before the swap, so that the library's shapes return to the
        // pen and SavedShapes is left with nothing.
        GeneralPen::RadialShapes.Free();
        GeneralPen::RadialShapes.Swap(SavedShapes);
        BasicTool::Tools.Clear();
        cTool_Services::ResetAll();
    }
    // The pen's values that Reset() writes.
    struct PenValues {
        // Take fills these fields by position, so their order must match its list. Many neighbours
        // share a type, and two swapped ints or bools would compile without a word. A pen value
        // newly written by Reset needs a field here and a line in both Take and Put.
        int PressureType, SoftStrokeMode, CurrentShape, CurrentStrip, ColorUsage, SelectionMode;
        float Rotation, Falloff;
        unsigned int EnableColor;
        bool DepthVariation, OpacityVariation, SpecVariation;
        cVec4 Color, Color2;
        cVec3 SymmCenter;
        static PenValues Take() {
            using P = GeneralPen;
            return {P::PenPressureType, P::SoftStrokeMode, P::CurrentShape, P::CurrentStrip, P::ColorUsage,
                    P::SelectionMode, P::PenRotation, P::Falloff, P::EnableColor, P::AllowDepthVariation,
                    P::AllowOpacityVariation, P::AllowSpecVariation, P::Color, P::Color2, P::SymmCenter};
        }
        void Put() const {
            using P = GeneralPen;
            P::PenPressureType = PressureType;
            P::SoftStrokeMode = SoftStrokeMode;
            P::CurrentShape = CurrentShape;
            P::CurrentStrip = CurrentStrip;
            P::ColorUsage = ColorUsage;
            P::SelectionMode = SelectionMode;
            P::PenRotation = Rotation;
            P::Falloff = Falloff;
            P::EnableColor = EnableColor;
            P::AllowDepthVariation = DepthVariation;
            P::AllowOpacityVariation = OpacityVariation;
            P::AllowSpecVariation = SpecVariation;
            P::Color = Color;
            P::Color2 = Color2;
            P::SymmCenter = SymmCenter;
        }
    };
    BasicPenShape *SavedShape = nullptr;
    DynArray<BasicPenShape *> SavedShapes;
    BasicPenShape *SavedStrip = nullptr;
    PenValues SavedPen{};
    // Besides SetUp and TearDown, tests call this between table rows, so a value set for one case
    // must be set after the call, not before it. The defaults describe a pen of radius 1 and full
    // pressure, moving along x over the z = 0 plane with the normal towards +z.
    void Reset() {
        TMaster.Clear();
        TMaster.SelectionActive = 0;
        TMaster.SegmentMode = 0;
        TMaster.StripAspect = 1.0f;
        fcolor0 = cVec4(0, 0, 0, 0);
        SM::Pick = nullptr;
        SM::StartSp = 0;
        SM::PrevPrevPos = SM::PrevPos = cVec3(0, 0, 0);
        SM::CurrPos = cVec3(2.5f, 0, 0);
        SM::Radius = SM::PrevR = 1.0f;
        SM::PrevPrevR = -1.0f;
        SM::Pressure = SM::PrevPressure = 1.0f;
        SM::RealPressure = 1.0f;
        SM::BrushExtraPressure = SM::BrushExtraPressurePrev = 1.0f;
        SM::BrushMinRadius = 0.000001f;
        SM::LastNormal = SM::PrevN = cVec3(0, 0, 1);
        SM::UpDir = cVec3(0, 1, 0);
        SM::ViewDir = cVec3(0, 0, -1);
        SM::MovDir = cVec3(1, 0, 0);
        SM::SymmMul[0] = SM::SymmMul[1] = SM::SymmMul[2] = 1.0f;
        SM::SetPoints = SM::EnableCubEq = SM::InvB = SM::SimplifiedMaker = false;
        GeneralPen::PenPressureType = 0;
        GeneralPen::SoftStrokeMode = 0;
        GeneralPen::PenRotation = 0;
        // The pen now points into the fixture itself, a pointer that is valid no longer than the
        // test object.
        GeneralPen::CurrentShapePtr = &Shape;
        GeneralPen::CurrentStripPtr = nullptr;
        GeneralPen::CurrentShape = 6; // not a radial profile: no radial weight
        GeneralPen::CurrentStrip = 0;
        GeneralPen::SelectedShapes.Clear();
        GeneralPen::RadialShapes.Clear();
        GeneralPen::EnableColor = 1;
        GeneralPen::ColorUsage = 0;
        GeneralPen::Color = cVec4(0.25f, 0.5f, 0.75f, 1);
        GeneralPen::Color2 = cVec4(1, 0, 0, 1);
        GeneralPen::Falloff = 0;
        GeneralPen::AllowDepthVariation = GeneralPen::AllowOpacityVariation = GeneralPen::AllowSpecVariation = true;
        GeneralPen::SymmCenter = cVec3(0, 0, 0);
        GeneralPen::SelectionMode = 0;
        Shape.Init();
        Other.Init();
        Widgets::lPressed = false;
        // The random choice of shapes and colours follows the mouse position, so a fixed one makes
        // the dabs repeat from run to run.
        Widgets::MouseX = 120;
        Widgets::MouseY = 80;
        PMS.LastPick = SurfacePick{};
    }
    // One straight segment from a to b with the pen's radius 1.
    void Segment(cVec3 a, cVec3 b, float Spacing = 0.25f) {
        // Both earlier positions are set to a, so no previous stretch of stroke bends this one.
        // TMaster is not cleared here: a second call continues the stroke, with its carry, from
        // the first.
        SM::PrevPrevPos = a;
        SM::PrevPos = a;
        SM::CurrPos = b;
        // The spacing counts in radii. With radius 1, 0.25 puts a dab every 0.25 units.
        TMaster.Create(false, true, Spacing, false);
    }

    DiscShape Shape, Other;
};

// A dab at Pos with radius R in the z = 0 plane, stroke along x.
TrElement Dab(const cVec3 &Pos, float R, BasicPenShape *S) {
    // The braces zero every field not set below. RadiusSq has to be kept in step with Radius by
    // hand, because no constructor derives it here.
    TrElement E{};
    E.Pos = Pos;
    E.Radius = R;
    E.RadiusSq = R * R;
    E.Pressure = 1;
    E.DepthFactor = E.OpacityFactor = 1;
    E.Color = cVec4(1, 1, 1, 1);
    E.Normal = cVec3(0, 0, 1);
    E.Tangent = cVec3(1, 0, 0);
    E.Binormal = cVec3(0, 1, 0);
    E.Dir = cVec3(1, 0, 0);
    // With the usual cross product, x by z gives (0, -1, 0), so Side points against Binormal.
    E.Side = cVec3::Cross(E.Dir, E.Normal);
    E.Shape = S;
    return E;
}

// Puts hand-made dabs straight into the query list, past Create, so a test knows each weight
// exactly. Reindex must follow every such change: the point queries use the cell index to skip
// dabs, and an old index would describe the previous list. The dabs are copied, so changing one
// afterwards needs another Load.
void Load(std::initializer_list<TrElement> Dabs) {
    TMaster.QueryElements.Clear();
    for (const TrElement &E : Dabs) {
        TMaster.QueryElements.Add(E);
    }
    TMaster.Reindex();
}

} // namespace

// ---- building the dabs

TEST_F(TrajFixture, DabsEveryQuarterRadiusAndTheCarry) {
    // 2.5 units at 0.25 make ten steps and so eleven dabs, but rounding may leave out the one that
    // falls exactly on the end. That is why ten or eleven are accepted.
    Segment(cVec3(0, 0, 0), cVec3(2.5f, 0, 0));
    // A copy, since the next Create replaces Elements.
    const comms::cList<TrElement> First = TMaster.Elements;
    ASSERT_GE(First.Count(), 10);
    ASSERT_LE(First.Count(), 11);
    EXPECT_NEAR(First[0].Pos.x, 0.0f, 1e-5f) << "a dab at the start";
    for (int i = 1; i < First.Count(); i++) {
        EXPECT_NEAR(First[i].Pos.x - First[i - 1].Pos.x, 0.25f, 1e-4f) << i;
        EXPECT_NEAR(First[i].AlongStroke - First[i - 1].AlongStroke, 0.25f, 1e-4f) << i;
        EXPECT_EQ(First[i].Pos.y, 0.0f);
    }
    EXPECT_TRUE(TMaster.Started);
    // The new dab is measured from the last one and not from the joint. If the first segment ended
    // with a dab at 2.5 the next lies at 2.75; if it ended at 2.25 the next lies at 2.5.
    Segment(cVec3(2.5f, 0, 0), cVec3(5, 0, 0));
    ASSERT_GT(TMaster.Elements.Count(), 0);
    EXPECT_NEAR(TMaster.Elements[0].Pos.x - First.GetLast().Pos.x, 0.25f, 1e-4f)
        << "the carry puts the next dab a quarter after the last";
    EXPECT_NEAR(TMaster.Elements[0].AlongStroke - First.GetLast().AlongStroke, 0.25f, 1e-4f);
    // The frames are orthonormal; the stroke runs along x.
    for (const TrElement &E : TMaster.Elements) {
        EXPECT_NEAR(cVec3::Dot(E.Tangent, E.Normal), 0, 1e-5f);
        EXPECT_NEAR(cVec3::Dot(E.Binormal, E.Tangent), 0, 1e-5f);
        EXPECT_NEAR(E.Dir.x, 1, 1e-5f);
        EXPECT_NEAR(E.Radius, 1, 1e-6f);
    }
}

// Each row calls Create twice on the same segment without a Reset between, so what the first call
// leaves in TMaster decides the second. A stroke that stands still must not pile up dabs, while a
// shape drawn by spots gives one dab for each call.
TEST_F(TrajFixture, SegmentCases) {
    struct Row {
        const char *Why;
        cVec3 a, b;
        bool Spots;
        int Dabs, DabsNext; // this call, then a second call on the same segment
    };
    const Row Rows[] = {
        {"a zero-length first segment gives one dab, the next call none", {1, 1, 0}, {1, 1, 0}, false, 1, 0},
        {"by spots: one dab at the segment start", {0, 0, 0}, {3, 0, 0}, true, 1, 1},
    };
    for (const Row &r : Rows) {
        Reset();
        Shape.DrawBySpots = r.Spots;
        Segment(r.a, r.b);
        ASSERT_EQ(TMaster.Elements.Count(), r.Dabs) << r.Why;
        EXPECT_EQ(TMaster.Elements[0].Pos, r.a) << r.Why;
        // Both ends are written again so that the second call surely sees the same segment,
        // whatever the first did to them.
        SM::PrevPos = r.a;
        SM::CurrPos = r.b;
        TMaster.Create(false, true, 0.25f, false);
        EXPECT_EQ(TMaster.Elements.Count(), r.DabsNext) << r.Why;
    }
}

TEST_F(TrajFixture, TwoSelectedShapesAlternateReproducibly) {
    // Draws one stroke with both shapes selected and returns the shape of each dab. Reset comes
    // first because it empties the shape lists and sets the mouse back to 120, and the new mouse
    // position must be in place before Segment runs.
    auto Picks = [&](int MouseX) {
        Reset();
        GeneralPen::RadialShapes.Add(&Shape);
        GeneralPen::RadialShapes.Add(&Other);
        GeneralPen::SelectedShapes.Add(0);
        GeneralPen::SelectedShapes.Add(1);
        Widgets::MouseX = MouseX;
        // Ten units at a quarter give about forty dabs, enough that both shapes turn up and that
        // two different mouse positions are most unlikely to give the same sequence.
        Segment(cVec3(0, 0, 0), cVec3(10, 0, 0));
        std::vector<const BasicPenShape *> r;
        for (const TrElement &E : TMaster.Elements) {
            r.push_back(E.Shape);
        }
        return r;
    };
    const std::vector<const BasicPenShape *> a = Picks(120), b = Picks(120), c = Picks(121);
    EXPECT_EQ(a, b) << "the same mouse position draws the same shapes";
    EXPECT_NE(a, c) << "another position draws others";
    const std::set<const BasicPenShape *> Used(a.begin(), a.end());
    EXPECT_EQ(Used.size(), 2u) << "both shapes are used";
}

TEST_F(TrajFixture, KeptColourAlongTheStroke) {
    GeneralPen::ColorUsage = 2;
    auto Colours = [&](bool Keep) {
        Reset();
        // Reset has just set ColorUsage back to 0, so the random mix has to be chosen again here.
        GeneralPen::ColorUsage = 2;
        Shape.KeepColorAlongStroke = Keep;
        std::vector<cVec4> r;
        Segment(cVec3(0, 0, 0), cVec3(2, 0, 0));
        for (const TrElement &E : TMaster.Elements) {
            r.push_back(E.Color);
        }
        // Moving the mouse changes what the random mix would give. A kept colour that still
        // matches in the second segment was therefore remembered, and not merely drawn again from
        // the same position.
        Widgets::MouseX += 7;
        Segment(cVec3(2, 0, 0), cVec3(4, 0, 0));
        for (const TrElement &E : TMaster.Elements) {
            r.push_back(E.Color);
        }
        return r;
    };
    const std::vector<cVec4> Free = Colours(false), Kept = Colours(true);
    ASSERT_GT(Kept.size(), 10u);
    EXPECT_NE(Free[0], Free[1]) << "the random mix differs from dab to dab";
    for (const cVec4 &c : Kept) {
        EXPECT_EQ(c, Kept[0]);
    }
    // Color and Color2 both have alpha 1, so a mix of them in any proportion has alpha 1 too.
    EXPECT_EQ(Kept[0].w, 1.0f);
}

// In segment mode a query works on the stretch between two neighbouring dabs. The last dab of one
// call must therefore open the next call's lists, or there would be a gap at each joint.
TEST_F(TrajFixture, SegmentModeCarriesTheLastDab) {
    SharpTool Tool;
    BasicTool::InstallTool(&Tool, "SharpTest");
    Segment(cVec3(0, 0, 0), cVec3(2, 0.5f, 0));
    EXPECT_TRUE(TMaster.SegmentMode);
    EXPECT_EQ(TMaster.QueryElements[0].Pos, cVec3(0, 0, 0)) << "the first segment starts with its own dab";
    for (int k = 1; k < 4; k++) {
        // Copied before Segment runs, because that call replaces the list it comes from.
        const TrElement Last = TMaster.Elements.GetLast();
        // Segment takes its points by value, so CurrPos is read as the old end before it is
        // overwritten. Each segment starts where the last one stopped, and each goes down more
        // steeply than the one before.
        Segment(SM::CurrPos, SM::CurrPos + cVec3(1.5f, -0.25f * float(k), 0));
        ASSERT_GT(TMaster.QueryElements.Count(), 1);
        // Comparing the bytes shows that the dab was carried over whole, with its frame, colour
        // and pressure, and not built anew at the same place.
        EXPECT_EQ(std::memcmp(&TMaster.QueryElements[0], &Last, sizeof Last), 0) << "segment " << k;
        EXPECT_EQ(std::memcmp(&TMaster.Elements[0], &Last, sizeof Last), 0) << "segment " << k;
    }
    // Tool lives on this function's stack, so the registry must let go of it before the function
    // returns.
    BasicTool::Tools.Clear();
}

// Dabs are stored in the space of the voxel object. At scale 2 the radius 1 becomes 0.5 and its
// square 0.25, and the end of the stroke at x = 2.5 becomes 1.25. RadiusSq is checked by itself,
// since it has to be worked out from the converted radius.
TEST_F(TrajFixture, VoxelObjectScaleHalvesTheRadii) {
    cTool_Services::HaveCurVObj = [] { return true; };
    cTool_Services::CurVObjScale = [] { return 2.0f; };
    cTool_Services::CurVObjPointInv = [](const cVec3 &p) { return p * 0.5f; };
    Segment(cVec3(0, 0, 0), cVec3(2.5f, 0, 0));
    ASSERT_GT(TMaster.Elements.Count(), 1);
    for (const TrElement &E : TMaster.Elements) {
        EXPECT_NEAR(E.Radius, 0.5f, 1e-6f);
        EXPECT_NEAR(E.RadiusSq, 0.25f, 1e-6f);
        EXPECT_LE(E.Pos.x, 1.25f + 1e-5f);
    }
}

// The test allows some room beyond the radius: for a dab of radius 1 at the origin, a box starting
// at x = 1.2 still counts and one starting at 1.5 does not. The empty trajectory must answer false
// without reading a dab.
TEST_F(TrajFixture, IntersectsWith) {
    EXPECT_FALSE(TMaster.IntersectsWith(AABoundBox{{-1, -1, -1}, {1, 1, 1}})) << "empty trajectory";
    Load({Dab(cVec3(0, 0, 0), 1, &Shape)});
    EXPECT_TRUE(TMaster.IntersectsWith(AABoundBox{{1.2f, -0.5f, -0.5f}, {2.2f, 0.5f, 0.5f}}));
    EXPECT_FALSE(TMaster.IntersectsWith(AABoundBox{{1.5f, -0.5f, -0.5f}, {2.5f, 0.5f, 0.5f}}));
    EXPECT_FALSE(TMaster.IntersectsWith(AABoundBox{{3, 3, 3}, {4, 4, 4}}));
}

// The stroke is drawn twice, first with the button down over a sloping mesh and then without
// either. The second run shows where the dabs would lie unsnapped and is the reference for the
// first.
TEST_F(TrajFixture, SnapPassPlacesShiftsAndDrops) {
    // A surface over x in [0, 4] rising as z = 0.1 x; the stroke runs above it and beyond.
    meshbuild::QuadGrid(PMS, 4, 1);
    for (int i = 0; i < PMS.Positions.Count(); i++) {
        PMS.Positions[i].Pos.z = 0.1f * PMS.Positions[i].Pos.x;
    }
    // Has to follow the change of heights, so that the cells describe the slope and not the flat
    // grid.
    PMS.PutFacesInCells();
    Widgets::lPressed = true;
    Segment(cVec3(0.1f, 0.5f, 1), cVec3(6, 0.5f, 1));
    Widgets::lPressed = false;
    // Saved before Reset and the second stroke overwrite Elements.
    const comms::cList<TrElement> Snapped = TMaster.Elements;
    PMS.Clear(true);
    Reset();
    Segment(cVec3(0.1f, 0.5f, 1), cVec3(6, 0.5f, 1));
    // Counts the reference dabs that have surface below them. From x = 0.1 in steps of 0.25 the
    // last such dab is at 3.85, so 16 are expected to survive the snap.
    int Over = 0;
    for (const TrElement &E : TMaster.Elements) {
        Over += E.Pos.x <= 4.0f ? 1 : 0;
    }
    ASSERT_GT(Over, 10);
    ASSERT_EQ(Snapped.Count(), Over) << "the dabs beyond the surface are dropped";
    // The surface rises 0.1 for each unit of x, so this is the direction a snapped stroke must
    // follow.
    const cVec3 Slope = cVec3::Normalize(cVec3(1, 0, 0.1f));
    for (int i = 0; i < Snapped.Count(); i++) {
        const TrElement &E = Snapped[i];
        // The snap moves a dab in height and leaves its x alone: the one at x = 2.1 comes down
        // from z = 1 to 0.21.
        EXPECT_NEAR(E.Pos.x, TMaster.Elements[i].Pos.x, 1e-4f) << i;
        EXPECT_NEAR(E.Pos.z, 0.1f * E.Pos.x, 1e-4f) << "cast or blended onto the surface, dab " << i;
        EXPECT_NEAR(cVec3::Dot(E.Dir, Slope), 1, 1e-4f) << i;
        EXPECT_NEAR(cVec3::Dot(E.Normal, E.Dir), 0, 1e-4f) << i;
    }
}

// ---- symmetry copies of the query list

TEST_F(TrajFixture, SymmetryCopiesMirrorTheUnmirroredList) {
    // A tilted normal gives the frames components off the axes, so that a sign left unmirrored
    // shows up.
    SM::LastNormal = SM::PrevN = cVec3::Normalize(cVec3(0.2f, 0.3f, 1));
    // A centre away from the origin tells a mirror about the centre from a plain change of sign.
    // With the centre at x = 1, a dab at x = 2 goes to 0 and not to -2.
    GeneralPen::SymmCenter = cVec3(1, 0.5f, -0.25f);
    Segment(cVec3(0, 0, 0), cVec3(2, 1, 0.5f));
    // ApplySymm rewrites QueryElements, so the unmirrored list is kept here. Each pass of the
    // loops calls it again without a new Create, and every copy must still come from this list and
    // not from the copy before.
    const comms::cList<TrElement> Base = TMaster.QueryElements;
    ASSERT_GT(Base.Count(), 3);
    const cVec3 c = GeneralPen::SymmCenter;
    // The bits of the mask stand for x, y and z: 3 gives the three copies over x and y, 7 the
    // seven over all the axes. The unmirrored combination is passed over.
    for (int Mask : {3, 7}) {
        for (int x = 0; x <= (Mask & 1); x++) {
            for (int y = 0; y <= ((Mask >> 1) & 1); y++) {
                for (int z = 0; z <= ((Mask >> 2) & 1); z++) {
                    if (x + y + z == 0) {
                        continue;
                    }
                    const cVec3 f(x ? -1.0f : 1.0f, y ? -1.0f : 1.0f, z ? -1.0f : 1.0f);
                    auto M = [&f](const cVec3 &v) { return cVec3(v.x * f.x, v.y * f.y, v.z * f.z); };
                    SM::SymmMul[0] = f.x, SM::SymmMul[1] = f.y, SM::SymmMul[2] = f.z;
                    TMaster.ApplySymm();
                    ASSERT_EQ(TMaster.QueryElements.Count(), Base.Count());
                    for (int i = 0; i < Base.Count(); i++) {
                        const TrElement &B = Base[i], &Q = TMaster.QueryElements[i];
                        const char *Where = "mask and copy";
                        EXPECT_EQ(Q.Pos, M(B.Pos - c) + c) << Where << Mask << " " << x + 2 * y + 4 * z;
                        EXPECT_EQ(Q.Normal, M(B.Normal));
                        EXPECT_EQ(Q.Tangent, M(B.Tangent));
                        EXPECT_EQ(Q.Binormal, M(B.Binormal));
                        EXPECT_EQ(Q.Dir, M(B.Dir));
                        // Side is mirrored like any other vector. Taking the cross product of the
                        // mirrored Dir and Normal instead would flip its sign whenever an odd
                        // number of axes is mirrored.
                        EXPECT_EQ(Q.Side, M(B.Side));
                        EXPECT_EQ(Q.Radius, B.Radius);
                    }
                }
            }
        }
    }
}

// ---- paint weights

TEST_F(TrajFixture, PaintWeights) {
    const TrElement Half = [&] {
        TrElement E = Dab(cVec3(0, 0, 0), 1, &Shape);
        E.OpacityFactor = 0.5f;
        return E;
    }();
    // The expected values follow from the two dabs of opacity 0.5. Blending gives 1 - 0.5 * 0.5 =
    // 0.75, segment mode keeps the larger 0.5, and GetA adds up to 1. The first channel starts at
    // 0.4 and GetA adds 1 for each dab, hence 2.4, where Get gives 1.
    struct Row {
        const char *Why;
        std::vector<TrElement> Dabs;
        bool Segments, Selection, Add;
        cVec3 P;
        cVec4 Paint, Channels; // expected
    };
    // The components all differ, so one that was overwritten or swapped cannot pass as untouched.
    // The alpha of 0 means that the starting colour adds nothing to the white of the dabs.
    const cVec4 Start(0.1f, 0.2f, 0.3f, 0), StartCh(0.4f, 0.5f, 0.6f, 0.7f);
    const TrElement One = Dab(cVec3(0, 0, 0), 1, &Shape);
    const cVec4 Full(1, 1, 1, 1);
    const std::vector<Row> Rows = {
        {"selection mode: neutral", {Half}, false, true, false, {0, 0, 0}, {1, 1, 1, 1}, {1, 1, 0, 0}},
        {"selection mode, GetA", {Half}, false, true, true, {0, 0, 0}, {1, 1, 1, 1}, {1, 1, 0, 0}},
        {"outside every dab: untouched", {Half, Half}, false, false, false, {1.5f, 0, 0}, Start, StartCh},
        {"outside, segment mode", {Half, Half}, true, false, false, {1.5f, 0, 0}, Start, StartCh},
        {"outside, GetA", {Half, Half}, false, false, true, {0, 1.01f, 0}, Start, StartCh},
        {"two dabs of 0.5 blend to 0.75", {Half, Half}, false, false, false, {0, 0, 0}, {1, 1, 1, 0.75f},
         {1, 1, 0, 0.7f}},
        {"segment mode takes the larger", {Half, Half}, true, false, false, {0, 0, 0}, {1, 1, 1, 0.5f},
         {1, 1, 0, 0.7f}},
        {"GetA adds them up", {Half, Half}, false, false, true, {0, 0, 0}, Full, {2.4f, 1, 0, 0.7f}},
        {"on the axis: the full weight", {One}, false, false, false, {0, 0, 0}, Full, {1, 1, 0, 0.7f}},
        {"height equal to the radius: not counted", {One}, false, false, false, {0, 0, 1}, Start, StartCh},
    };
    for (const Row &r : Rows) {
        TMaster.QueryElements.Clear();
        for (const TrElement &E : r.Dabs) {
            TMaster.QueryElements.Add(E);
        }
        // The index must be rebuilt for each row's dabs before the first query.
        TMaster.Reindex();
        TMaster.SegmentMode = r.Segments;
        TMaster.SelectionActive = r.Selection;
        cVec4 Paint = Start, Channels = StartCh;
        if (r.Add) {
            TMaster.GetA(r.P, Paint, Channels);
        } else {
            TMaster.Get(r.P, Paint, Channels);
        }
        for (int k = 0; k < 4; k++) {
            EXPECT_NEAR(Paint[k], r.Paint[k], 1e-6f) << r.Why << ", paint " << k;
            EXPECT_NEAR(Channels[k], r.Channels[k], 1e-6f) << r.Why << ", channel " << k;
        }
    }
}

// With one shape selected the space between two dabs is covered as well; with two, each dab covers
// just its own sphere. The point at x = 1 is 1.0 from both centres and so outside both radii of
// 0.6, and it counts for one shape alone. The point at 2.1 is 0.1 from the second dab and counts
// either way.
TEST_F(TrajFixture, SegmentModeWithTwoShapesTakesSpheres) {
    Load({Dab(cVec3(0, 0, 0), 0.6f, &Shape), Dab(cVec3(2, 0, 0), 0.6f, &Shape)});
    TMaster.SegmentMode = 1;
    struct Row {
        cVec3 P;
        int Selected;
        bool Counted;
    };
    const Row Rows[] = {{{1, 0, 0}, 1, true}, {{1, 0, 0}, 2, false}, {{2.1f, 0, 0}, 1, true}, {{2.1f, 0, 0}, 2, true}};
    for (const Row &r : Rows) {
        GeneralPen::SelectedShapes.Clear();
        for (int i = 0; i < r.Selected; i++) {
            GeneralPen::SelectedShapes.Add(i);
        }
        cVec4 Paint(0, 0, 0, 0), Channels(0, 0, 0, 0);
        TMaster.Get(r.P, Paint, Channels);
        EXPECT_EQ(Paint.w > 0.0f, r.Counted) << r.P.x << " with " << r.Selected << " shapes";
    }
}

// ---- sculpt profiles

TEST(ClayEnvelopes, AtChosenPoints) {
    // Three chooses getctw3, which also takes c; the other rows leave c at 0 and unused. The
    // envelope is not round: along a, 0.5 still leaves 0.25 of the weight, while along b a mere
    // 0.1 brings it down to 0.30.
    struct Row {
        float a, b, c;
        bool Three;
        float Want;
    };
    const Row Rows[] = {
        {0, 0, 0, false, 1.0f},          {0, 0.1f, 0, false, 0.30111561f}, {0.5f, 0, 0, false, 0.25000959f},
        {1, 0, 0, false, 0.0f},          {0.2f, 0.6f, 0, false, 0.27804867f}, {0.3f, -0.25f, 0, false, 0.41524071f},
        {0, 0, 0, true, 1.0f},           {0, 0, 1.5f, true, 0.81414744f}, {0.5f, 0.3f, 2, true, 0.15752281f},
        {-0.1f, 0.65f, 2.9f, true, 0.08525362f},
    };
    for (const Row &r : Rows) {
        const float Got = r.Three ? getctw3(r.a, r.b, r.c) : getctw1(r.a, r.b);
        EXPECT_NEAR(Got, r.Want, 2e-5f) << r.a << " " << r.b << " " << r.c;
    }
}

// The point (1, 0.2, 0) lies about 1.02 from both centres, outside either disc of radius 1, so a
// positive answer there comes from the segment between the dabs. The point at y = 3 is out of
// reach of both.
TEST_F(TrajFixture, SharpProfilesOutsideAndNeverNegative) {
    TrElement A = Dab(cVec3(0, 0, 0), 1, &Shape), B = Dab(cVec3(2, 0, 0), 1, &Shape);
    Load({A, B});
    EXPECT_EQ(TMaster.GetDispScalarSharp(cVec3(1, 3, 0)), 0.0f);
    EXPECT_EQ(TMaster.GetDispSharp(cVec3(1, 3, 0)), cVec3(0, 0, 0));
    EXPECT_GT(TMaster.GetDispScalarSharp(cVec3(1, 0.2f, 0)), 0.0f);
    // The larger weight is sought from 0 upwards, so negative dabs leave the result at 0. A and B
    // are loaded again because the list holds copies.
    A.DepthFactor = B.DepthFactor = -1;
    Load({A, B});
    EXPECT_EQ(TMaster.GetDispScalarSharp(cVec3(1, 0.2f, 0)), 0.0f) << "a negative weight is no maximum";
    EXPECT_EQ(TMaster.GetDispSharp(cVec3(1, 0.2f, 0)), cVec3(0, 0, 0));
}

TEST_F(TrajFixture, SumProfilesScaleBySpacing) {
    Load({Dab(cVec3(0, 0, 0), 1, &Shape)});
    struct Row {
        bool Use;
        float Spacing, Scale;
    };
    for (const Row &r : {Row{false, 0.5f, 0.25f}, Row{true, 0.5f, 2.0f}}) {
        // The dab holds a pointer to Shape, so these changes reach the query without another Load.
        Shape.UseSpacing = r.Use;
        Shape.Spacing = r.Spacing;
        EXPECT_NEAR(TMaster.GetDispA(cVec3(0, 0, 0)).z, r.Scale, 1e-6f) << r.Use;
        EXPECT_NEAR(TMaster.GetDispVoxA(cVec3(0, 0, 0)).z, r.Scale, 1e-6f) << r.Use;
    }
}

TEST_F(TrajFixture, MudWeighsByTheCoordinateSum) {
    // One period of the mud pattern along x. The pattern follows the sum of the point's
    // coordinates, so any shift that raises the sum by this much repeats it.
    const cVec3 Shift(1.0f / 1345.77f, 0, 0);
    const cVec3 P(0.2f, 0.3f, 0);
    // Moves the dab and the point together, so the point keeps its place within the dab and the
    // shape's weight stays the same. What can still change the answer is the absolute position,
    // which is what the pattern reads.
    auto Weight = [&](const cVec3 &Offset, const cVec3 &Q) {
        Load({Dab(Offset, 1, &Shape)});
        cVec4 T(0, 0, 0, 0);
        cVec3 N;
        TMaster.GetClayMud(Q, T, N, 0.1f);
        return T.w;
    };
    const float w0 = Weight(cVec3(0, 0, 0), P);
    ASSERT_GT(w0, 0.0f);
    EXPECT_NEAR(Weight(Shift, P + Shift), w0, 1e-3f) << "the sum one period on";
    EXPECT_NEAR(Weight(Shift * 3.0f, P + Shift * 3.0f), w0, 1e-3f);
    EXPECT_GT(std::fabs(Weight(Shift * 0.5f, P + Shift * 0.5f) - w0), 1e-3f) << "half a period differs";
}

TEST_F(TrajFixture, TargetProfilesSkipWhatTheyCannotUse) {
    using Profile = void (TrajectoryMaster::*)(const cVec3 &, cVec4 &, cVec3 &, float) const;
    struct Row {
        const char *Name;
        Profile Fn;
        // Whether the profile works along the stroke's direction, and so has to skip a dab that
        // has none. Clay and plane do without and still move the vertex.
        bool NeedsDir;
    };
    const Row Rows[] = {{"clay", &TrajectoryMaster::GetClay, false},
                        {"mud", &TrajectoryMaster::GetClayMud, true},
                        {"claw", &TrajectoryMaster::GetClayClaw, true},
                        {"tube", &TrajectoryMaster::GetClayTube, true},
                        {"plane", &TrajectoryMaster::GetPlane, false}};
    // A dab of a stroke that has not moved yet: with Dir and Side zero there is no direction to
    // work along.
    TrElement Still = Dab(cVec3(0, 0, 0), 1, &Shape);
    Still.Dir = Still.Side = cVec3(0, 0, 0);
    const cVec4 Start(5, 6, 7, 0.5f);
    for (const Row &r : Rows) {
        // The point (3, 3, 0) is over 4 units from a dab of radius 1. The target must come back as
        // it was given, while the normal is set to zero even then, so a caller cannot count on its
        // old value surviving.
        Load({Dab(cVec3(0, 0, 0), 1, &Shape)});
        cVec4 T = Start;
        cVec3 N(9, 9, 9);
        (TMaster.*r.Fn)(cVec3(3, 3, 0), T, N, 0.2f);
        EXPECT_EQ(T, Start) << r.Name << ": an uncovered vertex keeps its target";
        EXPECT_EQ(N, cVec3(0, 0, 0)) << r.Name;
        (TMaster.*r.Fn)(cVec3(0.1f, 0, 0), T, N, 0.2f);
        EXPECT_NE(T, Start) << r.Name << ": a covered one moves";
        EXPECT_NEAR(N.z, 1, 1e-6f) << r.Name;

        Load({Still});
        T = Start;
        (TMaster.*r.Fn)(cVec3(0.1f, 0, 0), T, N, 0.2f);
        // Profiles that need a direction must leave the target exactly as it was, and the others
        // must change it; one comparison checks both.
        EXPECT_EQ(T == Start, r.NeedsDir) << r.Name << ": a dab without direction";
    }
    Load({Still});
    // The second argument is a displacement already found. A dab that cannot be used hands it back
    // unchanged instead of zeroing it, whether the list holds one such dab or two.
    EXPECT_EQ(TMaster.GetDispSharp2(cVec3(0.1f, 0, 0), cVec3(0, 0, 0.01f)), cVec3(0, 0, 0.01f));
    EXPECT_EQ(TMaster.GetDispSharp(cVec3(0.1f, 0, 0)), cVec3(0, 0, 0)) << "one dab makes no segment";
    Load({Still, Still});
    EXPECT_EQ(TMaster.GetDispSharp2(cVec3(0.1f, 0, 0), cVec3(0, 0, 0.01f)), cVec3(0, 0, 0.01f));
}

// ---- threads

TEST_F(TrajFixture, QueriesFromEightThreadsAndWithoutTheIndexMatchTheSerialOnes) {
    SimplePen Round;
    Round.Init();
    // Round is a local, so the pen is pointed back at the fixture's Shape at the end, before Round
    // goes.
    GeneralPen::CurrentShapePtr = &Round;
    GeneralPen::CurrentShape = 0;
    GeneralPen::Falloff = 0.5f;
    // With the pressure now at 1, this makes it rise along the first segment, so neighbouring dabs
    // differ and a wrongly skipped one shows in the result.
    SM::PrevPressure = 0.5f;
    Segment(cVec3(0, 0, 0), cVec3(3, 1, 0));
    Segment(cVec3(3, 1, 0), cVec3(7, 0, 0.5f));
    ASSERT_GT(TMaster.QueryElements.Count(), 10);
    // A private copy without the cell index reads every dab.
    TrajectoryMaster Whole;
    // Copies the dabs without calling Reindex, which leaves this object no index to skip by.
    Whole.QueryElements = TMaster.QueryElements;
    Whole.StripAspect = TMaster.StripAspect;
    // Point i of a 40 by 40 grid, with i % 40 along x from -1 and i / 40 along y from -1.5. Point
    // 41 is (-0.8, -1.425, 0.1). The grid reaches past the stroke, so some points are covered and
    // others are not.
    auto At = [](int i) { return cVec3(-1 + 8.0f * float(i % 40) / 40, -1.5f + 3.0f * float(i / 40) / 40, 0.1f); };
    // Asks every Step-th point from First up to Last and stores 13 floats for each at Out[i * 13].
    // The place depends on i alone, so threads that take different points never write the same
    // float and need no lock. The parameter hides the global TMaster, which lets the same code run
    // on the unindexed copy.
    auto Run = [&At](const TrajectoryMaster &TMaster, int First, int Step, std::vector<float> &Out, int Last = 40 * 40) {
        for (int i = First; i < Last; i += Step) {
            const cVec3 P = At(i);
            cVec4 Paint(0, 0, 0, 0), Ch(0, 0, 0, 0), PaintA(0, 0, 0, 0), ChA(0, 0, 0, 0), T(0, 0, 0, 0);
            cVec3 N;
            TMaster.Get(P, Paint, Ch);
            TMaster.GetA(P, PaintA, ChA);
            TMaster.GetClay(P, T, N, 0.3f);
            TMaster.GetClayMud(P, T, N, 0.3f);
            const cVec3 D = TMaster.GetDispA(P) + TMaster.GetDispSharp(P) + TMaster.GetDispSharpVox(P) +
                            TMaster.GetDisp(P, cVec3(0, 0, 0.1f)) + TMaster.GetDispVoxA(P);
            const float v[] = {Paint.x, Paint.w, Ch.x, Ch.y, PaintA.w, ChA.x, T.x, T.w, N.z, D.x, D.z,
                               TMaster.GetDispScalar(P, 0.2f), TMaster.GetDispScalarSharp(P)};
            // The 13 must equal the number of values in v and the factor in the sizes of the
            // buffers below; a value added to v needs all of them changed.
            float *o = &Out[size_t(i) * 13];
            std::memcpy(o, v, sizeof v);
        }
    };
    std::vector<float> Serial(40 * 40 * 13), Threaded(40 * 40 * 13), Unindexed(40 * 40 * 13);
    Run(TMaster, 0, 1, Serial);
    Run(Whole, 0, 1, Unindexed);
    std::vector<std::thread> Pool;
    for (int k = 0; k < 8; k++) {
        // Thread k takes the points k, k + 8, k + 16 and so on. k is captured by value because the
        // loop goes on changing it while the threads run.
        Pool.emplace_back([&, k] { Run(TMaster, k, 8, Threaded); });
    }
    for (std::thread &t : Pool) {
        t.join();
    }
    EXPECT_EQ(std::memcmp(Serial.data(), Threaded.data(), Serial.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(Serial.data(), Unindexed.data(), Serial.size() * sizeof(float)), 0)
        << "the cell index skips only dabs that do not count";
    // Run hints over a row, over the first half of a row (the rest lies outside), over the whole
    // grid, and one made for the unindexed copy.
    std::vector<float> Hinted(40 * 40 * 13);
    // The rows take turns: a hint over the full row, one over its first 20 points while all 40 are
    // asked, and one made for Whole while TMaster is asked. A hint may speed up a query but must
    // not change a byte of its answer, even where it does not fit.
    for (int Row = 0; Row < 40; Row++) {
        const int Half = Row % 3 == 1 ? 20 : 40;
        // The hint is not passed to Run; it works by being alive during the queries and ends with
        // each turn of the loop.
        const TrajectoryMaster::RunHint Hint(Row % 3 == 2 ? Whole : TMaster, At(Row * 40), At(Row * 40 + Half - 1));
        Run(TMaster, Row * 40, 1, Hinted, Row * 40 + 40);
    }
    EXPECT_EQ(std::memcmp(Serial.data(), Hinted.data(), Serial.size() * sizeof(float)), 0) << "rows";
    {
        const TrajectoryMaster::RunHint Hint(TMaster, At(0), At(40 * 40 - 1));
        Run(TMaster, 0, 1, Hinted);
    }
    EXPECT_EQ(std::memcmp(Serial.data(), Hinted.data(), Serial.size() * sizeof(float)), 0) << "the whole grid";
    // Adds up Paint.w, the second of each point's 13 values. Were the grid to miss the stroke, all
    // the comparisons above would agree on untouched values and prove nothing.
    float Touched = 0;
    for (size_t i = 0; i < Serial.size(); i += 13) {
        Touched += Serial[i + 1];
    }
    EXPECT_GT(Touched, 0.0f) << "the grid meets the stroke";
    GeneralPen::CurrentShapePtr = &Shape;
}

// ---- the stroke applicator's trajectory branches

TEST_F(TrajFixture, SetTellsTheTrajectoryAboutSelections) {
    // The 0 stands between two other modes on purpose: the flag has to be cleared again after a
    // selection, and not just set.
    for (int Mode : {2, 0, 4}) {
        GeneralPen::SelectionMode = Mode;
        SM::Set(nullptr, 1.0f);
        EXPECT_EQ(TMaster.SelectionActive != 0, Mode != 0) << Mode;
    }
    GeneralPen::SelectionMode = 0;
}

TEST_F(TrajFixture, SimplifiedDistancesGoToTheNearestDab) {
    // The segment runs at y = 5, far from the dabs at y = 0, so an answer taken from the segment
    // cannot be mistaken for one taken from the dabs.
    SM::PrevPos = cVec3(0, 5, 0);
    SM::CurrPos = cVec3(4, 5, 0);
    Load({Dab(cVec3(0, 0, 0), 1, &Shape), Dab(cVec3(1, 0, 0), 1, &Shape), Dab(cVec3(2, 0, 0), 1, &Shape)});
    struct Row {
        cVec3 p, dv;
        float t;
    };
    // dv leads from the nearest dab to the point, and t is that dab's place in the list from 0 to
    // 1. For (1.2, 0.5, 0) the nearest of the three is the middle one at x = 1, which gives (0.2,
    // 0.5, 0) and t = 1 / 2.
    const Row Rows[] = {{{1.2f, 0.5f, 0}, {0.2f, 0.5f, 0}, 0.5f},
                        {{0.5f, 0, 0}, {0.5f, 0, 0}, 0.0f}, // equals: the first
                        {{9, 0, 0}, {7, 0, 0}, 1.0f}};
    SM::SimplifiedMaker = true;
    for (const Row &r : Rows) {
        float t = -1;
        const cVec3 dv = SM::GetDVToRode(r.p, t);
        EXPECT_NEAR((dv - r.dv).Length(), 0, 1e-6f) << r.p.x;
        EXPECT_EQ(t, r.t) << r.p.x;
        EXPECT_NEAR(SM::GetDistToRode(r.p), r.dv.Length(), 1e-6f) << r.p.x;
    }
    // With one dab a place between first and last would be 0 / 0, so t is fixed at the middle,
    // 0.5.
    Load({Dab(cVec3(3, 3, 3), 1, &Shape)});
    float t = -1;
    SM::GetDVToRode(cVec3(0, 0, 0), t);
    EXPECT_EQ(t, 0.5f) << "a single dab";
    // With SimplifiedMaker still on but no dabs to search, the distance falls back to the segment,
    // on which (2, 5, 0) lies.
    TMaster.QueryElements.Clear();
    EXPECT_NEAR(SM::GetDistToRode(cVec3(2, 5, 0)), 0, 1e-6f) << "without dabs: the segment";
    SM::SimplifiedMaker = false;
    Load({Dab(cVec3(0, 0, 0), 1, &Shape)});
    EXPECT_NEAR(SM::GetDistToRode(cVec3(2, 5, 0)), 0, 1e-6f) << "without the replay: the segment";
}

// The dab-by-dab run and the point query must leave the same bytes for every point, over
// strokes of every plain radial profile and one asked of its shape, sizes, spacings,
// pressures, falloff, focal shift and the variations; runs start from varied paint and hold
// places no dab covers and places that are not numbers. A prepared run answers Get only for
// the starting paint it was filled with.
TEST_F(TrajFixture, RunsPaintTheSameBytesAsPointQueries) {
    // Reset and PenValues leave FocalShift and Lanes alone, so this guard keeps them. Its
    // destructor also runs when a failed ASSERT leaves the test early.
    struct KeepFocalShift {
        float f = GeneralPen::FocalShift;
        int Lanes = TrajectoryMaster::Lanes;
        ~KeepFocalShift() {
            GeneralPen::FocalShift = f;
            TrajectoryMaster::Lanes = Lanes;
        }
    } Kept;
    // The processor's own lane width and the narrow one.
    std::vector<int> Widths = {Kept.Lanes};
    // At a width of 4 or less the second pass would add nothing new.
    if (Kept.Lanes > 4) {
        Widths.push_back(4);
    }
    SimplePen Simple;
    ConePen Cone;
    SharpPen Sharp;
    SpherePen Sphere;
    VolcanoPen Volcano;
    PlanePen Plane;
    RadialPenShape Flat;
    // Each row is one pen and stroke. CurrentShape 6 takes the path without the radial weight, and
    // the last two switches choose segment and selection mode, so each way through Get is set
    // against the run.
    struct Row {
        const char *Why;
        BasicPenShape *S;
        int CurrentShape; // <= 5: the radial weight applies
        float Radius, Spacing, Pressure, PrevPressure, Falloff, FocalShift;
        bool Variations, Curved, Segments, Selection;
        bool NoSide = false; // every other dab without a side direction
    };
    const std::vector<Row> Rows = {
        {"smooth round, quarter radius", &Simple, 0, 1.0f, 0.25f, 1.0f, 1.0f, 0, 0, true, false, false, false},
        {"smooth round, dense, small, light", &Simple, 0, 0.05f, 0.1f, 0.3f, 0.6f, 0, 0, true, true, false, false},
        {"cone, wide spacing, falloff", &Cone, 1, 2.0f, 1.0f, 0.8f, 0.2f, 0.4f, 0, true, false, false, false},
        {"sharp, focal shift", &Sharp, 2, 0.7f, 0.33f, 1.0f, 0.5f, 0, 0.6f, true, true, false, false},
        {"sphere, no variations", &Sphere, 3, 1.3f, 0.25f, 0.9f, 0.9f, 0, 0, false, false, false, false},
        {"ring, negative focal shift", &Volcano, 4, 0.9f, 0.2f, 1.0f, 1.0f, 0.2f, -0.4f, true, true, false, false},
        {"plateau, zero pressure", &Plane, 5, 1.1f, 0.25f, 0.0f, 0.0f, 0, 0, true, false, false, false},
        {"flat radial", &Flat, 0, 0.6f, 0.5f, 0.7f, 1.0f, 0, 0, true, false, false, false},
        {"dabs without a side", &Simple, 0, 1.0f, 0.25f, 0.8f, 1.0f, 0, 0, true, true, false, false, true},
        {"not radial: the cap factor", &Simple, 6, 1.0f, 0.25f, 1.0f, 1.0f, 0.3f, 0, true, true, false, false},
        {"a shape asked itself", &Shape, 0, 1.0f, 0.3f, 0.5f, 1.0f, 0, 0, true, false, false, false},
        {"segment mode", &Simple, 0, 1.0f, 0.25f, 1.0f, 1.0f, 0, 0, true, true, true, false},
        {"selection mode", &Simple, 0, 1.0f, 0.25f, 1.0f, 1.0f, 0, 0, true, false, false, true},
    };
    const float Odd[] = {std::nanf(""), INFINITY};
    for (const Row &r : Rows) {
        Reset();
        // Reset initialises just the fixture's own two shapes, so the local ones are initialised
        // here for each row.
        for (BasicPenShape *s : {static_cast<BasicPenShape *>(&Simple), static_cast<BasicPenShape *>(&Cone),
                                 static_cast<BasicPenShape *>(&Sharp), static_cast<BasicPenShape *>(&Sphere),
                                 static_cast<BasicPenShape *>(&Volcano), static_cast<BasicPenShape *>(&Plane),
                                 static_cast<BasicPenShape *>(&Flat)}) {
            s->Init();
        }
        GeneralPen::CurrentShapePtr = r.S;
        GeneralPen::CurrentShape = r.CurrentShape;
        GeneralPen::Falloff = r.Falloff;
        GeneralPen::FocalShift = r.FocalShift;
        GeneralPen::AllowDepthVariation = GeneralPen::AllowOpacityVariation = GeneralPen::AllowSpecVariation =
            r.Variations;
        SM::Radius = SM::PrevR = r.Radius;
        SM::Pressure = r.Pressure;
        SM::PrevPressure = r.PrevPressure;
        // The stroke is four radii long whatever the pen size, so small and large pens get
        // comparable coverage from the points below.
        const cVec3 a(0, 0, 0), b(4.0f * r.Radius, r.Curved ? 1.5f * r.Radius : 0.0f, 0);
        SM::PrevPrevPos = r.Curved ? cVec3(-r.Radius, -2.0f * r.Radius, 0) : a;
        SM::PrevPos = a;
        SM::CurrPos = b;
        TMaster.Create(false, true, r.Spacing, false);
        ASSERT_GT(TMaster.QueryElements.Count(), 0) << r.Why;
        // Set after Create, which chooses the segment mode itself and would overwrite the row's
        // value.
        TMaster.SegmentMode = r.Segments;
        TMaster.SelectionActive = r.Selection;
        if (r.NoSide) {
            // Side can be cleared without a Reindex, because the dabs keep their places and radii.
            for (int i = 0; i < TMaster.QueryElements.Count(); i += 2) {
                TMaster.QueryElements[i].Side = cVec3(0, 0, 0);
            }
        }
        // Points over the stroke's box and beyond it, a little off the plane, then odd ones.
        std::vector<cVec3> P;
        // 23 * 23 grid points, one dab centre and four odd ones make 534. The heights go through
        // five steps from 0 to 0.2 of the radius: x = 1, y = 0 gives 7 % 5 = 2 and so a height of
        // 0.1 radius.
        const int N = 23;
        for (int y = 0; y < N; y++) {
            for (int x = 0; x < N; x++) {
                P.push_back(cVec3(-1.5f * r.Radius + float(x) * 7.0f * r.Radius / float(N),
                                  -1.5f * r.Radius + float(y) * 4.5f * r.Radius / float(N),
                                  float((x * 7 + y * 3) % 5) * 0.05f * r.Radius));
            }
        }
        // Exactly on a dab, where the distance to its centre is zero.
        P.push_back(TMaster.QueryElements[0].Pos);
        for (float o : Odd) {
            P.push_back(cVec3(o, 0, 0));
            P.push_back(cVec3(0, o, o));
        }
        // The starting values depend on the index alone, so the point query and each run begin
        // from the same bytes. Every third point starts with alpha 0, a case the blending has to
        // handle by itself.
        auto Start = [](size_t i, cVec4 &Paint, cVec4 &Channels) {
            const float f = float(i % 7) / 7.0f;
            Paint = cVec4(f, 1.0f - f, 0.5f * f, i % 3 == 0 ? 0.0f : f);
            Channels = cVec4(0.5f * f, f, 1.0f - f, 0.25f);
        };
        std::vector<cVec4> WantPaint(P.size()), WantCh(P.size()), Paint(P.size()), Ch(P.size());
        for (size_t i = 0; i < P.size(); i++) {
            Start(i, WantPaint[i], WantCh[i]);
            Start(i, Paint[i], Ch[i]);
            TMaster.Get(P[i], WantPaint[i], WantCh[i]);
        }
        // Runs of uneven lengths, then the whole list as one run (more points than one block),
        // at each lane width.
        for (const int W : Widths) {
            TrajectoryMaster::Lanes = W;
            // Runs of 37 split the 534 points into 14 full runs and a last one of 16. 37 leaves
            // one point over at 4 lanes, so the points after the last full group are tested too.
            for (const size_t Length : {size_t(37), P.size()}) {
                for (size_t i = 0; i < P.size(); i++) {
                    // GetRun writes its result over the starting values, so they are filled in
                    // again before each pass.
                    Start(i, Paint[i], Ch[i]);
                }
                for (size_t i0 = 0; i0 < P.size(); i0 += Length) {
                    const int n = int(std::min<size_t>(Length, P.size() - i0));
                    TMaster.GetRun(&P[i0], n, &Paint[i0], &Ch[i0]);
                }
                for (size_t i = 0; i < P.size(); i++) {
                    // Bytes are compared and not floats: a NaN never equals itself, and 0 and -0
                    // would pass as equal.
                    EXPECT_EQ(std::memcmp(&Paint[i], &WantPaint[i], sizeof(cVec4)), 0)
                        << r.Why << ", " << W << " lanes, run of " << Length << ", point " << i;
                    EXPECT_EQ(std::memcmp(&Ch[i], &WantCh[i], sizeof(cVec4)), 0)
                        << r.Why << ", " << W << " lanes, run of " << Length << ", point " << i;
                }
            }
        }
        TrajectoryMaster::Lanes = Kept.Lanes;
        // Prepared answers, gathered at the first ask, asked with the gathered starting paint
        // and with another.
        TrajectoryMaster::PreparedRun Run(TMaster);
        const int n = int(std::min<size_t>(TrajectoryMaster::PreparedRun::Most, P.size()));
        // The function receives the points through the context pointer, so P must stay alive and
        // unchanged until the first ask. It stops at Most or at the end of the points, whichever
        // comes first, which is the same bound as n.
        Run.Arm(
            n,
            [](TrajectoryMaster::PreparedRun &R, const void *Context) {
                const std::vector<cVec3> &Places = *static_cast<const std::vector<cVec3> *>(Context);
                for (int i = 0; i < TrajectoryMaster::PreparedRun::Most && size_t(i) < Places.size(); i++) {
                    R.Places[i] = Places[size_t(i)];
                    const float f = float(i % 7) / 7.0f;
                    // The same formula as Start. It has to give the same bytes, since a prepared
                    // answer holds just for the paint it was made with.
                    R.StartPaint[i] = cVec4(f, 1.0f - f, 0.5f * f, i % 3 == 0 ? 0.0f : f);
                    R.StartChannels[i] = cVec4(0.5f * f, f, 1.0f - f, 0.25f);
                }
            },
            &P);
        for (int i = 0; i < n; i++) {
            // Names the prepared point that the next query is about. The query itself still goes
            // to TMaster, which may then answer from the run.
            Run.At(i);
            cVec4 q, c;
            Start(size_t(i), q, c);
            TMaster.Get(P[size_t(i)], q, c);
            EXPECT_EQ(std::memcmp(&q, &WantPaint[size_t(i)], sizeof(cVec4)), 0) << r.Why << ", prepared " << i;
            // Paint the run was not prepared for. The answer with the run still set to point i
            // must match the one after At(-1), which switches the prepared answers off and leaves
            // a plain point query.
            cVec4 q2(0.9f, 0.1f, 0.2f, 0.3f), c2(0.1f, 0.2f, 0.3f, 0.4f), q3 = q2, c3 = c2;
            TMaster.Get(P[size_t(i)], q2, c2);
            Run.At(-1);
            TMaster.Get(P[size_t(i)], q3, c3);
            EXPECT_EQ(std::memcmp(&q2, &q3, sizeof(cVec4)), 0) << r.Why << ", other start " << i;
            EXPECT_EQ(std::memcmp(&c2, &c3, sizeof(cVec4)), 0) << r.Why << ", other start " << i;
        }
    }
}
