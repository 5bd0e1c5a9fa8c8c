// The freeze mask of voxel surfaces: the brush kernel's ceiling, additive and rim rules, the
// normal lengths that carry F to the renderer, inversion, clearing without undo copies, and
// the smoothing against values from before the call.
#include "app/MC/voxel/SurfaceSelection.h"
#include "app/MC/voxel/VoxOpParams.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "tests/app/MC/PenSymmetry.h"
#include "tests/app/MC/SurfacePickScene.h"

#include <cmath>
#include <map>
#include <vector>

using comms::cVec3;

namespace {

// Checks the per-vertex freeze value F, 0 to 65535, together with its second copy in the normal's
// length, 1 + F/65535. One test runs the brush kernel on a single loose vertex with hand-set brush
// globals; the others build a ball, seed F as a function of position, call one operation on the
// object and compare. Positions act as the record of the old state, so expected values can be
// recomputed afterwards. The fixture clears the global pen shape and falloff for each test and
// puts them back at the end.
class SurfaceFreeze : public SurfacePickScene {
protected:
    // The base set-up runs first, then the pen globals are saved and cleared, so an earlier test's
    // pen cannot scale the expected numbers. The shape pointer is only borrowed and is not deleted
    // here.
    void SetUp() override {
        SurfacePickScene::SetUp();
        m_Shape = GeneralPen::CurrentShapePtr;
        m_Falloff = GeneralPen::Falloff;
        GeneralPen::CurrentShapePtr = nullptr;
        GeneralPen::Falloff = 0;
    }
    void TearDown() override {
        GeneralPen::CurrentShapePtr = m_Shape;
        GeneralPen::Falloff = m_Falloff;
        // The freeze parameters go back to fixed defaults instead of saved values, because the
        // kernel test leaves those of its last row behind.
        vo_FrDegree = 1;
        vo_InvFreeze = vo_AddFreeze = false;
        cVoxelTool_Services::ResetAll();
        SurfacePickScene::TearDown();
    }
    BasicPenShape *m_Shape = nullptr;
    float m_Falloff = 0;
};

// Gives the same weight for any arguments, so a full-strength pass must end at int(0.5 * 65535) =
// 32767.
class FreezeHalfShape : public BasicPenShape {
public:
    float GetWeight(float, float, float) override { return 0.5f; }
};

// F as the renderer reads it back from the normal's length.
int FreezeDecoded(const MCVertex &v) { return int(std::lround((double(v.Normal.Length()) - 1.0) * 65535.0)); }

// Every vertex of every cell with a surface.
template <class F> void ForEachFreezeVertex(VolumeObject &o, F &&f) {
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        // A cell may have no value or no surface; the pointer then stays null and the loop
        // condition skips it.
        VolumeCellAttrib *a = r->value != nullptr ? r->value->Attrib : nullptr;
        for (int i = 0; a != nullptr && i < a->Verts.Count(); i++) {
            f(a->Verts[i]);
        }
    }
}

// Sets every vertex's freeze value by its position and the matching normal length.
void SetFreezeBy(VolumeObject &o, int (*Of)(const cVec3 &)) {
    // F and the normal's length are written together, since the tests treat them as one state. Of
    // must return 0 to 65535, or the cast wraps.
    ForEachFreezeVertex(o, [&](MCVertex &v) {
        v.Freeze = uint16_t(Of(v.Pos));
        ScaleNormalTo(v.Normal, 1.0 + v.Freeze / 65535.0);
    });
}

// Spreads five codes, both ends of the range among them, over the surface by position alone: (1,
// 2, 3) gives 7 + 6 + 3 = 16, and 16 % 5 = 1 picks the code 1. It must stay a pure function of
// position, because the tests call it again after an operation to learn the starting value.
int FreezeCodeOf(const cVec3 &p) {
    static const int Codes[] = {0, 1, 255, 32768, 65535};
    return Codes[unsigned(std::lround(std::fabs(p.x * 7 + p.y * 3 + p.z))) % 5];
}

} // namespace

TEST_F(SurfaceFreeze, TheKernelRaisesToACeilingAddsATenthAndFadesAtTheRim) {
    vo_SphereCenter = cVec3(0, 0, 0);
    // Holds the radius itself, not its square: the rim rows divide by 10, and the point at x = 12
    // counts as outside.
    vo_SphereRadius2 = 10;
    vo_T = cVec3(1, 0, 0);
    vo_B = cVec3(0, 1, 0);
    vo_N = cVec3(0, 0, 1);
    FreezeHalfShape Half;
    // u = 0.99975 puts u^2 at 0.9995: H = 0.0005, raised to 0.001 below S = H.
    const float Rim = 9.9975f;
    // Comes to about one half. It is worked out from the same float as the row's position, because
    // dividing by 0.001 magnifies the rounding of Rim to several steps of F.
    const double RimL = (1.0 - double(Rim / 10) * double(Rim / 10)) / 0.001;
    struct Row {
        const char *Why;
        cVec3 Pos;
        int Start;
        bool Unfreeze, Additive;
        float Degree;
        BasicPenShape *Shape;
        int Expected, Tolerance;
    };
    // Expected values are truncated, not rounded: 0.75 * 65535 = 49151.25 gives 49151, and a
    // tenth, 6553.5, gives 6553. Only the two rim rows on the tangent plane need a tolerance.
    const Row Rows[] = {
        {"full pen at the centre", {0, 0, 0}, 0, false, false, 1, nullptr, 65535, 0},
        {"a second pass never lowers a value", {0, 0, 0}, 40000, false, false, 0.5f, nullptr, 40000, 0},
        {"half strength raises to its ceiling", {0, 0, 0}, 100, false, false, 0.5f, nullptr, 32767, 0},
        {"the pen shape's weight counts", {0, 0, 0}, 0, false, false, 1, &Half, 32767, 0},
        {"unfreezing lowers to 65535 - M", {0, 0, 0}, 65535, true, false, 0.25f, nullptr, 65535 - 16383, 0},
        {"unfreezing never raises", {0, 0, 0}, 10000, true, false, 0.25f, nullptr, 10000, 0},
        {"additive adds a tenth", {0, 0, 0}, 0, false, true, 1, nullptr, 6553, 0},
        {"additive does not cap A at 1", {0, 0, 0}, 0, false, true, 2, nullptr, 13107, 0},
        {"additive saturates", {0, 0, 0}, 60000, false, true, 1, nullptr, 65535, 0},
        {"additive unfreezing stops at 0", {0, 0, 0}, 3000, true, true, 1, nullptr, 0, 0},
        {"half-way along the normal: S = 0.75", {0, 0, 5}, 0, false, false, 1, nullptr, 49151, 0},
        {"rim on the tangent plane: H = 0.001", {Rim, 0, 0}, 0, false, false, 1, nullptr,
         int(std::min(1.0, RimL) * 65535), 2},
        {"rim off the tangent plane: S = 0", {Rim, 0, 1}, 1234, false, false, 1, nullptr, 1234, 0},
        {"beside the sphere: S = 0", {12, 0, 0}, 1234, false, false, 1, nullptr, 1234, 0},
        {"below the binormal side alike", {0, -Rim, 0}, 0, false, false, 1, nullptr,
         int(std::min(1.0, RimL) * 65535), 2},
    };
    for (const Row &r : Rows) {
        // All four settings are assigned for each row, so no row depends on the one before it.
        GeneralPen::CurrentShapePtr = r.Shape;
        vo_InvFreeze = r.Unfreeze;
        vo_AddFreeze = r.Additive;
        vo_FrDegree = r.Degree;
        MCVertex v{r.Pos, {0, 0, 1}, 0xFFFF, uint16_t(r.Start)};
        MarkSurfFreeze(&v, &v, &v);
        EXPECT_NEAR(v.Freeze, r.Expected, r.Tolerance) << r.Why;
        EXPECT_EQ(v.Normal, cVec3(0, 0, 1)) << r.Why << ": the kernel writes only F";
    }
}

TEST_F(SurfaceFreeze, TheBrushRebuildsNormalsThatDecodeToTheirValues) {
    VolumeObject &o = Ball(cVec3(0.3f, 0.2f, 0.1f), 12);
    SetFreezeBy(o, FreezeCodeOf);
    // Frozen values above the brush's ceiling stay; the rest rise toward the centre.
    o.MarkFreezeInSurfMode(cVec3(12, 0, 0), 6, false, 1, false);
    int Raised = 0, Checked = 0;
    ForEachFreezeVertex(o, [&](MCVertex &v) {
        Checked++;
        EXPECT_EQ(FreezeDecoded(v), v.Freeze);
        Raised += v.Freeze > FreezeCodeOf(v.Pos) ? 1 : 0;
        EXPECT_GE(v.Freeze, FreezeCodeOf(v.Pos)) << "freezing never lowers";
    });
    // The lower bounds keep the checks in the loop from passing on an empty or untouched surface.
    EXPECT_GT(Raised, 20);
    EXPECT_GT(Checked, 1000);
}

TEST_F(SurfaceFreeze, InvertingTwiceRestoresEveryValueAndLength) {
    VolumeObject &o = Ball(cVec3(0.3f, 0.2f, 0.1f), 12);
    SetFreezeBy(o, FreezeCodeOf);
    o.InvertSurfFreeze();
    ForEachFreezeVertex(o, [&](MCVertex &v) {
        // As 65535 is odd, no value is its own inverse, so each vertex has to change: 32768
        // becomes 32767.
        EXPECT_EQ(v.Freeze, 65535 - FreezeCodeOf(v.Pos));
        EXPECT_EQ(FreezeDecoded(v), v.Freeze);
    });
    EXPECT_GT(o.BackupCount, 0) << "every changed cell is backed up";
    o.InvertSurfFreeze();
    ForEachFreezeVertex(o, [&](MCVertex &v) {
        EXPECT_EQ(v.Freeze, FreezeCodeOf(v.Pos));
        // One step of F is about 1.5e-5 in length, so this tolerance still tells neighbouring
        // values apart.
        EXPECT_NEAR(v.Normal.Length(), 1.0 + v.Freeze / 65535.0, 1e-6);
    });
}

TEST_F(SurfaceFreeze, UnfreezingTouchesOnlyCellsWithAFrozenVertex) {
    VolumeObject &o = Ball(cVec3(0.3f, 0.2f, 0.1f), 12);
    // Building the ball may leave marks of its own, so the count is compared with this one and not
    // with zero.
    const int Marks = o.RemeshCells.elem_count();
    o.UnfreezeSurf();
    EXPECT_EQ(o.BackupCount, 0) << "nothing frozen: no undo copy";
    EXPECT_EQ(o.RemeshCells.elem_count(), Marks) << "and no mark";

    // One frozen vertex: its cell alone is backed up and cleared.
    MCVertex *One = nullptr;
    ForEachFreezeVertex(o, [&](MCVertex &v) {
        if (One == nullptr && v.EdgeCode == 0xFFFF) {
            // Points into the cell's vertex array and is read again after the call, so this relies
            // on UnfreezeSurf clearing vertices in place.
            One = &v;
        }
    });
    ASSERT_NE(One, nullptr);
    One->Freeze = 500;
    ScaleNormalTo(One->Normal, 1.0 + 500 / 65535.0);
    o.UnfreezeSurf();
    EXPECT_EQ(o.BackupCount, 1);
    EXPECT_EQ(One->Freeze, 0);
    EXPECT_NEAR(One->Normal.Length(), 1.0, 1e-6);
}

TEST_F(SurfaceFreeze, SmoothingWithDegreeZeroKeepsValuesAndRenormalises) {
    VolumeObject &o = Ball(cVec3(0.3f, 0.2f, 0.1f), 12);
    SetFreezeBy(o, FreezeCodeOf);
    const cVec3 c(0, 0, 12);
    o.SmoothFreezeInSurfMode(c, 8, 0);
    int Inside = 0;
    ForEachFreezeVertex(o, [&](MCVertex &v) {
        EXPECT_EQ(v.Freeze, FreezeCodeOf(v.Pos));
        // Inside the radius the smoothing rewrites lengths with 65536 as divisor, even at degree
        // zero; outside, the seeded length remains. For F = 65535 the two differ by about 1.5e-5,
        // which the tolerance can see, and the shorter length decodes to 65534.
        const double Want = (v.Pos - c).Length() < 8 ? 1.0 + v.Freeze / 65536.0 : 1.0 + v.Freeze / 65535.0;
        Inside += (v.Pos - c).Length() < 8 ? 1 : 0;
        EXPECT_NEAR(v.Normal.Length(), Want, 1e-6);
        EXPECT_LE(std::abs(FreezeDecoded(v) - v.Freeze), 1) << "the 2^-16 length reads back within one step";
    });
    EXPECT_GT(Inside, 50);
}

TEST_F(SurfaceFreeze, SmoothingReadsOnlyTheValuesFromBeforeTheCall) {
    VolumeObject &o = Ball(cVec3(0.3f, 0.2f, 0.1f), 12);
    SetFreezeBy(o, [](const cVec3 &p) { return p.x > 0.5f ? 65535 : 0; });
    // The reference: every distinct point (position and value) of the sphere's surroundings
    // from before the call, whatever cell it is in.
    std::map<std::array<float, 4>, int> Before;
    // Keying by position and value makes a point stored in several cells count once in the
    // average.
    ForEachFreezeVertex(o, [&](MCVertex &v) { Before[{v.Pos.x, v.Pos.y, v.Pos.z, float(v.Freeze)}] = 1; });
    const cVec3 c(0, 0, 12);
    const float R = 9, D = 0.8f;
    std::vector<std::pair<MCVertex *, int>> Want;
    ForEachFreezeVertex(o, [&](MCVertex &v) {
        const float Dv = (c - v.Pos).Length();
        if (!(Dv < R)) {
            return;
        }
        double Sum = 0, Total = 0;
        for (const auto &[k, n] : Before) {
            const cVec3 p(k[0], k[1], k[2]);
            const float q = (p - v.Pos).LengthSq();
            // Neighbours closer than 4 weigh 16 - q, so 16 at distance 0 and 7 at distance 3. The
            // vertex itself is among them, so Total is at least 16 and the division below is
            // defined.
            if (q < 16 && (p - c).Length() < R + 8) {
                Sum += (16 - q) * k[3];
                Total += 16 - q;
            }
        }
        // Since t * (2 - t) equals 1 - (Dv/R)^2, W is the square of that times D: 0.8 at the
        // centre, 0.45 at half the radius, 0 at the edge.
        const double t = 1 - Dv / R, W = t * t * (2 - t) * (2 - t) * D;
        Want.push_back({&v, int(Sum / Total * W + v.Freeze * (1 - W))});
    });
    // Runs only after all expected values are collected, as they must come from the unsmoothed
    // state.
    o.SmoothFreezeInSurfMode(c, R, D);
    int Changed = 0;
    for (auto &[v, G] : Want) {
        EXPECT_NEAR(v->Freeze, G, 1);
        // The seeds are only 0 and 65535, so a value in between can only come from blending.
        Changed += v->Freeze != 0 && v->Freeze != 65535 ? 1 : 0;
    }
    EXPECT_GT(Changed, 20) << "the boundary between the halves is blended";
}

TEST_F(SurfaceFreeze, TheSymmetricBrushFreezesTheMirroredSide) {
    // Centred on the origin, unlike the other balls, so that both sides of x = 0 offer the same
    // surface to the brush.
    VolumeObject &o = Ball(cVec3(0, 0, 0), 12);
    const PenSymmetry Symmetry(1);
    o.MarkFreezeInSurfModeSymm(cVec3(12, 0, 0), 6, false, 1, false);
    int Left = 0, Right = 0;
    ForEachFreezeVertex(o, [&](MCVertex &v) {
        Left += v.Freeze > 0 && v.Pos.x < -6 ? 1 : 0;
        Right += v.Freeze > 0 && v.Pos.x > 6 ? 1 : 0;
        // On a sphere of radius 12, points within 6 of (12, 0, 0) have x above 10.5, so the limits
        // 5 and 6 leave ample room.
        EXPECT_TRUE(std::fabs(v.Pos.x) > 5 || v.Freeze == 0) << "nothing between the two brushes";
    });
    EXPECT_GT(Right, 20);
    EXPECT_NEAR(Left, Right, Right / 10 + 2);
}
