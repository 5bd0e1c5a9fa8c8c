// The segment selection of voxel surfaces: the five profiles on a slab, growth only through
// connected triangles, the combine rules, the frame and pivot, the visit marks, the cost
// budget, clearing, the mirrored form and the selection smoothing.
#include "app/MC/voxel/SurfaceSelection.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/tools/GeneralPen.h"
#include "tests/app/MC/PenSymmetry.h"
#include "tests/app/MC/SelectionScene.h"

#include <cmath>
#include <functional>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

// Fixture for the segment selection tests. The selection reads global tool settings, so SetUp
// saves them and pins the ones the expected weights rely on, and TearDown puts them back. A test
// may therefore change these globals without restoring them itself.
class SegSelection : public SelectionScene {
protected:
    void SetUp() override {
        SelectionScene::SetUp();
        m_Pressure = SM::Pressure;
        m_Deep = GeneralPen::DeepDegree;
        m_Shape = GeneralPen::CurrentShapePtr;
        // Saved but not pinned: only the budget test changes maxcosteps, the others run with the
        // value they find.
        m_Costs = maxcosteps;
        SM::Pressure = 1;
        GeneralPen::DeepDegree = 1;
        GeneralPen::CurrentShapePtr = nullptr;
    }
    // Runs even when an ASSERT ends a test body early, so the globals never leak into the next
    // test. The base class goes last, mirroring SetUp.
    void TearDown() override {
        SM::Pressure = m_Pressure;
        GeneralPen::DeepDegree = m_Deep;
        GeneralPen::CurrentShapePtr = m_Shape;
        maxcosteps = m_Costs;
        cVoxelTool_Services::ResetAll();
        SelectionScene::TearDown();
    }


    float m_Pressure = 1, m_Deep = 1;
    BasicPenShape *m_Shape = nullptr;
    int m_Costs = 0;
};


// The selection marks visited cells with the Locked flag. A mark left behind would outlive the
// call, so tests look through all cells of the volume after selecting and expect none.
bool AnyVisitMark(VolumeObject &o) {
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        if (((*p)->Flags & VolumeCell::Locked) != 0) {
            return true;
        }
    }
    return false;
}

// Rises from 0 at t = 0 to 1 at t = 1 with zero slope at both ends; t = 0.5 gives 0.25 * 2.25 =
// 0.5625. Beyond t = 1 it falls again, so callers clamp t first.
float SegBell(float t) { return t * t * (2 - t) * (2 - t); }
float SegClamp(float t) { return std::min(1.0f, std::max(0.0f, t)); }

// The drag lies on the slab's top face and is 20 long along x, which is why the expected profiles
// use 1 - p.x / 20.
const cVec3 SegTop(0, 0, 4), SegFar(20, 0, 4), SegUp(0, 0, 1);

} // namespace

TEST_F(SegSelection, TheProfilesWeighTheConnectedSurface) {
    struct Row {
        const char *Why;
        int Profile;
        std::function<float(const cVec3 &)> Want; // the weight, 0 .. 1
    };
    // The drag runs from P2 = SegTop to P1 = SegFar, across the view direction SegUp.
    const Row Rows[] = {
        {"0: 1 at P2, 0 at the far end", 0, [](const cVec3 &p) { return SegBell(SegClamp(1 - p.x / 20)); }},
        {"1: a bump between the two", 1,
         [](const cVec3 &p) {
             // The factor 16 scales the peak to 1: at x = 10, t = 0.5 and 16 * 0.25 * 0.25 = 1.
             // Both ends of the drag get 0.
             const float t = SegClamp(1 - p.x / 20);
             return 16 * t * t * (1 - t) * (1 - t);
         }},
        // The ball's part of the bottom face joins the top only through weights of 0: not taken.
        {"2: a ball around P1 of the drag's length", 2,
         [](const cVec3 &p) { return p.z > 0 ? SegBell(SegClamp(1 - (SegFar - p).Length() / 20)) : 0.0f; }},
        {"4: the whole connected surface", 4, [](const cVec3 &) { return 1.0f; }},
    };
    for (const Row &r : Rows) {
        ClearScene();
        VolumeObject &o = Slab();
        PickedPool P;
        cMat4 Frame;
        o.CreateSegSelection(SegFar, SegTop, SegUp, P, Frame, r.Profile, 0);
        int Selected = 0, Full = 0;
        for (const Sample &s : Weights(o, P)) {
            // Weights are fixed point with 65536 for 1. Profile 0 at x = 10 has t = 0.5, so 0.5625
            // * 65536 = 36864.
            const int64_t Want = int64_t(r.Want(s.Pos) * 65536.0f);
            if (Want > 0) {
                EXPECT_NEAR(double(s.Weight), double(Want), 3.0) << r.Why << " at " << s.Pos.x << ", " << s.Pos.z;
            } else {
                // A negative weight means the vertex has no entry in the pool. An unselected
                // vertex may lack an entry or hold one of weight 0, and both pass.
                EXPECT_LE(s.Weight, 0) << r.Why;
            }
            Selected += s.Weight > 0 ? 1 : 0;
            Full += s.Weight >= 65530 ? 1 : 0;
            if (s.Weight >= 0) {
                // The normal's length carries the weight as 1 + weight / 65536, so a fully
                // selected vertex has length 2 and a half selected one 1.5.
                EXPECT_NEAR(s.Vertex->Normal.Length(), 1.0 + s.Weight / 65536.0, 1e-5) << r.Why;
            }
        }
        EXPECT_GT(Selected, 100) << r.Why;
        EXPECT_GT(Full, 0) << r.Why << ": the profile's peak is reached";
        EXPECT_FALSE(AnyVisitMark(o)) << r.Why;
    }
}

TEST_F(SegSelection, TheFrameHoldsTheDragAxesAndThePivot) {
    VolumeObject &o = Slab();
    PickedPool P;
    cMat4 Frame;
    const cVec3 Pivot = o.CreateSegSelection(SegFar, SegTop, SegUp, P, Frame, 0, 0);
    // Row 0 is the view direction, row 1 the unit vector from P1 to P2, here (-20, 0, 0) / 20, and
    // row 2 their cross product, (0, 0, 1) x (-1, 0, 0) = (0, -1, 0).
    const cVec3 Rows[3] = {SegUp, cVec3(-1, 0, 0), cVec3(0, -1, 0)};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR((cVec3(Frame.m[i][0], Frame.m[i][1], Frame.m[i][2]) - Rows[i]).Length(), 0, 3e-3) << "row " << i; // fast normalisation
        EXPECT_EQ(Frame.m[i][3], 0);
    }
    // Compared exactly: the returned pivot and the frame's row 3 must be the same point, not two
    // separately rounded ones.
    EXPECT_EQ(cVec3(Frame.m[3][0], Frame.m[3][1], Frame.m[3][2]), Pivot);
    EXPECT_EQ(Frame.m[3][3], 1);
    // The selection is the slab's part left of x = 20, about symmetric in y and z.
    EXPECT_LT(Pivot.x, 20);
    EXPECT_NEAR(Pivot.y, 0, 1);
    EXPECT_NEAR(Pivot.z, 0, 1);
}

TEST_F(SegSelection, ASurfaceNotConnectedThroughTrianglesStaysUnselected) {
    // Two balls whose caps lie 4 voxels apart inside the same cells.
    VolumeObject &o = *AddVolume("Pair");
    // The left ball ends at x = -6.5 + 8 = 1.5 and the right one starts at 13.5 - 8 = 5.5. Both
    // caps fall in the cells spanning x = 0 to 8, so growth from cell to cell alone would leak
    // across.
    WriteBall(o, cVec3(-6.5f, 0.25f, 0.125f), 8);
    WriteBall(o, cVec3(13.5f, 0.25f, 0.125f), 8);
    FinishShape(o);
    PickedPool P;
    cMat4 Frame;
    // The left ball's outermost point in -x, so the start lies on its surface at the side away
    // from the gap.
    const cVec3 Pole(-14.5f, 0.25f, 0.125f);
    o.CreateSegSelection(Pole + cVec3(-10, 0, 0), Pole, SegUp, P, Frame, 4, 0);
    int Left = 0;
    for (const Sample &s : Weights(o, P)) {
        // 3.5 is the middle of the gap between 1.5 and 5.5, so it tells the two balls apart.
        if (s.Pos.x > 3.5f) {
            EXPECT_LE(s.Weight, 0) << "the right ball at " << s.Pos.x;
        } else {
            EXPECT_EQ(s.Weight, 65536) << "the left ball at " << s.Pos.x;
            Left++;
        }
    }
    EXPECT_GT(Left, 200);
}

TEST_F(SegSelection, TheCombineRules) {
    VolumeObject &o = Slab();
    PickedPool P;
    cMat4 Frame;
    // Gives every connected vertex 65536 first, so the weights left after the subtraction show the
    // cap alone.
    o.CreateSegSelection(SegFar, SegTop, SegUp, P, Frame, 4, 0);
    // Subtract the falling profile: X at or above 32768 clears, below it caps at 65536 - 2X.
    o.CreateSegSelection(SegFar, SegTop, SegUp, P, Frame, 0, 1);
    int Cleared = 0, Capped = 0;
    for (const Sample &s : Weights(o, P)) {
        // At x = 10, X = 36864 and the weight is cleared. At x = 15, t = 0.25 and X = 12544, so
        // the weight is capped at 65536 - 25088 = 40448.
        const int64_t X = int64_t(SegBell(SegClamp(1 - s.Pos.x / 20)) * 65536.0f);
        if (X >= 32768) {
            EXPECT_EQ(s.Weight, 0) << s.Pos.x;
            Cleared++;
        } else {
            EXPECT_NEAR(double(s.Weight), double(std::min<int64_t>(65536, 65536 - 2 * X)), 4.0) << s.Pos.x;
            Capped += X > 0 ? 1 : 0;
        }
    }
    EXPECT_GT(Cleared, 100);
    EXPECT_GT(Capped, 20);

    // Adding twice with the same arguments changes nothing.
    ClearScene();
    VolumeObject &q = Slab();
    PickedPool A;
    q.CreateSegSelection(SegFar, SegTop, SegUp, A, Frame, 1, 0);
    std::vector<int64_t> Once;
    for (const Sample &s : Weights(q, A)) {
        Once.push_back(s.Weight);
    }
    q.CreateSegSelection(SegFar, SegTop, SegUp, A, Frame, 1, 0);
    std::vector<int64_t> Twice;
    for (const Sample &s : Weights(q, A)) {
        Twice.push_back(s.Weight);
    }
    // The lists are compared by position, which relies on Weights walking the unchanged volume in
    // the same order both times. A rule that summed the weights would fail here.
    EXPECT_EQ(Once, Twice);
}

TEST_F(SegSelection, AccumulatingAddsATenthOfTheProfilePerCall) {
    VolumeObject &o = Slab();
    PickedPool P;
    cMat4 Frame;
    for (int Call = 1; Call <= 3; Call++) {
        o.CreateSegSelection(SegFar, SegTop, SegUp, P, Frame, 4, 2);
        int Seen = 0;
        for (const Sample &s : Weights(o, P)) {
            if (s.Weight >= 0) {
                // Profile 4 weighs 1 everywhere, so each call adds 6553.6 and the third ends near
                // 19661. The tolerance grows with the calls because each may round again.
                EXPECT_NEAR(double(s.Weight), 6553.6 * Call, 2.0 * Call) << "call " << Call;
                Seen++;
            }
        }
        EXPECT_GT(Seen, 1000);
    }
}

TEST_F(SegSelection, TheBudgetStopsEarlyAndLeavesNoVisitMark) {
    VolumeObject &o = Slab();
    struct Row {
        int Budget;
        bool Whole;
    };
    int WholeCount = 0;
    // The unlimited row must stay first: it sets WholeCount, which the short budgets are measured
    // against.
    for (const Row r : {Row{10000000, true}, Row{3, false}, Row{1, false}}) {
        maxcosteps = r.Budget;
        PickedPool P;
        cMat4 Frame;
        o.CreateSegSelection(SegFar, SegTop, SegUp, P, Frame, 4, 0);
        EXPECT_FALSE(AnyVisitMark(o)) << r.Budget;
        int n = 0;
        for (const Sample &s : Weights(o, P)) {
            n += s.Weight > 0 ? 1 : 0;
        }
        if (r.Whole) {
            WholeCount = n;
        } else {
            EXPECT_GT(n, 0) << r.Budget << ": what was taken stays";
            EXPECT_LT(n, WholeCount / 4) << r.Budget;
        }
        // The pool dies with this iteration, but the lengthened normals live in the mesh, so they
        // are reset before the next budget runs.
        o.ClearSegSelection(P, false);
    }
}

TEST_F(SegSelection, NoSurfaceNearTheStartTakesNothing) {
    VolumeObject &o = Slab();
    PickedPool P;
    cMat4 Frame;
    // 56 voxels above the slab's top. The call must then answer a zero pivot and leave the pool,
    // the backup count and the visit marks untouched.
    const cVec3 Away(0, 0, 60);
    EXPECT_EQ(o.CreateSegSelection(Away + cVec3(5, 0, 0), Away, SegUp, P, Frame, 4, 0), cVec3(0, 0, 0));
    EXPECT_EQ(P.Entries.Count(), 0);
    EXPECT_EQ(o.BackupCount, 0);
    EXPECT_FALSE(AnyVisitMark(o));
}

TEST_F(SegSelection, ClearingLeavesUnitNormalsAndAnEmptyPool) {
    VolumeObject &o = Slab();
    PickedPool P;
    cMat4 Frame;
    o.CreateSegSelection(SegFar, SegTop, SegUp, P, Frame, 0, 0);
    // Freeze shading in the selected cells goes too.
    for (const Sample &s : Weights(o, P)) {
        // Only vertices without an entry are frozen, so clearing has to visit whole cells and not
        // just the pool's entries.
        if (s.Weight < 0) {
            s.Vertex->Freeze = 1000;
            ScaleNormalTo(s.Vertex->Normal, 1.0 + 1000 / 65535.0);
        }
    }
    // Gathered before the clear, since that empties CellSet. The key parts are unsigned, and the
    // casts to int32_t bring back negative cell coordinates.
    std::vector<MCVertex *> InSet;
    hash_context c;
    while (auto *r = P.CellSet.next_key(c)) {
        VolumeCell *Cell = o.GetCell(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), false, false, false);
        for (int i = 0; i < Cell->Attrib->Verts.Count(); i++) {
            InSet.push_back(&Cell->Attrib->Verts[i]);
        }
    }
    ASSERT_GT(InSet.size(), 100u);
    o.ClearSegSelection(P, false);
    for (const MCVertex *v : InSet) {
        EXPECT_NEAR(v->Normal.Length(), 1.0, 1e-6);
    }
    EXPECT_EQ(P.Entries.Count(), 0);
    EXPECT_EQ(P.CellSet.elem_count(), 0);
    EXPECT_EQ(P.Occurrences.Count(), 0);
}

TEST_F(SegSelection, ThePivotFavoursLightlySelectedVertices) {
    // Two vertices of one cell: A at the origin fully selected, B at x = 10 with weight a. The
    // pivot's place tells B's pull b against A's (about 1).
    VolumeObject &o = *AddVolume("Two");
    VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
    ASSERT_TRUE(Cell->AllocAttributes());
    Cell->Attrib->Verts.Add({{0, 0, 0}, {0, 0, 1}, 0xFFFF, 0});
    Cell->Attrib->Verts.Add({{10, 0, 0}, {0, 0, 1}, 0xFFFF, 0});
    // The pivot is a weighted mean, x = 10 b / (A + b), so x / (10 - x) is b / A. The last factor
    // turns that ratio into b itself, with A's pull taken as 1 / 1.001.
    auto Pull = [&](double a) {
        PickedPool P;
        P.Entries.Add({});
        P.Entries.Add({});
        P.Entries[0].Weight = 65536;
        P.Entries[1].Weight = uint32_t(a * 65536);
        P.Occurrences.Add({Cell, 0, 0});
        P.Occurrences.Add({Cell, 1, 1});
        const double x = ShowPoolSelection(P, nullptr).x;
        return x / (10 - x) * (1 / 1.001);
    };
    double Best = 0, BestA = 0;
    for (double a = 0.05; a < 0.5; a += 0.005) {
        const double b = Pull(a);
        if (b > Best) {
            Best = b;
            BestA = a;
        }
    }
    // The tolerance is just above the scan's step of 0.005. A pull of 101 against A's puts the
    // pivot near x = 9.9, almost on the lightly selected vertex.
    EXPECT_NEAR(BestA, 0.135, 0.006);
    EXPECT_NEAR(Best, 101, 1.5);
    // Equal weights put the pivot at x = 5, a ratio of 1, and Pull then returns 1 / 1.001, about
    // 0.999.
    EXPECT_NEAR(Pull(1.0), 1.0, 0.002);
}

TEST_F(SegSelection, TheMirroredFormSelectsBothSidesAndAnswersTheUnmirroredPivot) {
    VolumeObject &o = Slab();
    const PenSymmetry Symmetry(1);
    PickedPool P;
    cMat4 Frame;
    // Profile 2, a ball of radius 10 around (20, 0, 4), and its mirror around (-20, 0, 4).
    const cVec3 Pivot = o.CreateSegSelectionSymm(SegFar, SegFar + cVec3(0, 10, 0), SegUp, P, Frame, 2, 0);
    int Right = 0, Left = 0;
    for (const Sample &s : Weights(o, P)) {
        // The ball covers x from 10 to 30 and its mirror -30 to -10, so the limits at 5 and -5
        // separate them with room to spare.
        Right += s.Weight > 0 && s.Pos.x > 5 ? 1 : 0;
        Left += s.Weight > 0 && s.Pos.x < -5 ? 1 : 0;
    }
    EXPECT_GT(Right, 50);
    EXPECT_EQ(Left, Right);
    // A pivot taken over both sides would lie near x = 0.
    EXPECT_GT(Pivot.x, 10) << "the first pass's pivot";
    EXPECT_EQ(cVec3(Frame.m[3][0], Frame.m[3][1], Frame.m[3][2]), Pivot);
}

TEST_F(SegSelection, SmoothingBlendsWeightsFromBeforeTheCall) {
    VolumeObject &o = Slab();
    PickedPool P;
    cMat4 Frame;
    o.CreateSegSelection(SegFar, SegTop, SegUp, P, Frame, 0, 0);
    std::vector<int64_t> Before;
    for (const Sample &s : Weights(o, P)) {
        Before.push_back(s.Weight);
    }
    // Degree 0 must change nothing, which also keeps Before valid as the reference for the degree
    // 1 call below.
    P.SmoothSelection(cVec3(10, 0, 4), 8, 0, &o);
    const std::vector<Sample> Kept = Weights(o, P);
    for (size_t i = 0; i < Kept.size(); i++) {
        EXPECT_EQ(Kept[i].Weight, Before[i]) << "degree 0 keeps every weight";
    }
    P.SmoothSelection(cVec3(10, 0, 4), 8, 1, &o);
    int Changed = 0;
    const std::vector<Sample> After = Weights(o, P);
    for (size_t i = 0; i < After.size(); i++) {
        Changed += After[i].Weight != Before[i] ? 1 : 0;
        EXPECT_LE(After[i].Weight, 65536);
        if ((After[i].Pos - cVec3(10, 0, 4)).Length() >= 8) {
            EXPECT_EQ(After[i].Weight, Before[i]) << "outside the sphere";
        }
    }
    EXPECT_GT(Changed, 20);
}

TEST_F(SegSelection, ThePenProfileWithoutAShapeWeighsOne) {
    VolumeObject &o = Slab();
    // The fixture does not cover these three globals, so they are restored at the end of the body.
    // The checks here are all EXPECT, which lets a failing test still reach those lines; an ASSERT
    // would skip them.
    const float SavedRadius = SM::Radius, SavedOpacity = GeneralPen::ColorOpacity;
    const bool SavedVariation = GeneralPen::AllowOpacityVariation;
    SM::Radius = 6;
    GeneralPen::ColorOpacity = 1;
    GeneralPen::AllowOpacityVariation = false;
    PickedPool P;
    cMat4 Frame;
    o.CreateSegSelection(cVec3(10, 0, 4), cVec3(-10, 0, 4), SegUp, P, Frame, 3, 0);
    int OnSegment = 0, Selected = 0;
    for (const Sample &s : Weights(o, P)) {
        float t = 0;
        const float d = GetPointToLineDV(s.Pos, cVec3(10, 0, 4), cVec3(-10, 0, 4), t).Length();
        if (s.Weight > 0) {
            Selected++;
            // 6 * sqrt(3), about 10.4, is the distance from the centre to a corner of a cube with
            // half side 6. The box may reach past the radius, but no further than that.
            EXPECT_LT(d, 6 * std::sqrt(3.0f)) << "only inside the pen's box around the segment";
        }
        if (d < 1e-3f && t > 0 && t < 1) {
            EXPECT_EQ(s.Weight, 65536) << "the full weight on the segment: no shape weighs 1";
            OnSegment++;
        }
    }
    EXPECT_GT(OnSegment, 10);
    // Shows that the selection has width and is not just the line of vertices on the segment.
    EXPECT_GT(Selected, OnSegment);
    SM::Radius = SavedRadius;
    GeneralPen::ColorOpacity = SavedOpacity;
    GeneralPen::AllowOpacityVariation = SavedVariation;
}
