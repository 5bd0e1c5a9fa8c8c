// The surface vertex kernels on single vertices: golden rows per family, the freeze, the gates
// and edge cases, and the averaging prepass on 1, 4 and 8 threads.
#include "app/MC/voxel/CellPickPool.h"
#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/voxel/SurfaceKernels.h"
#include "app/MC/voxel/VoxelServices.h"
#include "tests/app/MC/BrushScene.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>

using comms::cMat4;
using comms::cVec3;
using comms::cVec4;

namespace {

using Kernel = std::function<void(VLink &, unsigned short)>;

// The globals the kernels read, saved and given back, so every test starts from the same values.
struct SavedKernelGlobals {
    // The member initialisers read the globals, so constructing the object is what saves them. It
    // must exist before a test or a scene changes any of them. To cover one more global, add a
    // member here and its line in the destructor.
    cVec3 Centre = vo_SphereCenter, Norm = vo_Norm, T = vo_T, B = vo_B, N = vo_N, Dir = vo_Dir, Summ = vo_Summ,
          View = vo_LocViewDir, D = cppapp2::D, Symm = GeneralPen::SymmCenter;
    float R = vo_SphereRadius2, PlDisp = vo_PlDisp, PlDeg = vo_PlDeg, Sign = vo_Sign, SigDisp = vo_SigDisp,
          Length = vo_Length, Len = vo_dd_len, DdF = vo_dd_f, Weight = vo_Weight, PenRadius = GeneralPen::PenRadius,
          Sin = SinModulator;
    int Na = vo_na, Profile = ClayProfile;
    bool Additive = vo_Additive, Lift = VoxelSculptTool::DontLiftEdges, DepthVar = GeneralPen::AllowDepthVariation;
    ~SavedKernelGlobals() {
        vo_SphereCenter = Centre;
        vo_Norm = Norm;
        vo_T = T;
        vo_B = B;
        vo_N = N;
        vo_Dir = Dir;
        vo_Summ = Summ;
        vo_LocViewDir = View;
        cppapp2::D = D;
        GeneralPen::SymmCenter = Symm;
        vo_SphereRadius2 = R;
        vo_PlDisp = PlDisp;
        vo_PlDeg = PlDeg;
        vo_Sign = Sign;
        vo_SigDisp = SigDisp;
        vo_Length = Length;
        vo_dd_len = Len;
        vo_dd_f = DdF;
        vo_Weight = Weight;
        GeneralPen::PenRadius = PenRadius;
        SinModulator = Sin;
        vo_na = Na;
        ClayProfile = Profile;
        vo_Additive = Additive;
        VoxelSculptTool::DontLiftEdges = Lift;
        GeneralPen::AllowDepthVariation = DepthVar;
        // The transform lists and the services are emptied or reset, not put back to what they
        // held when the object was made.
        TrMat.Clear();
        TrNorm.Clear();
        cVoxel_Services::ResetAll();
    }
};

class SurfaceKernels : public ::testing::Test {
protected:
    void SetUp() override {
        // The globals are saved before the scene is built and given back after it is gone, so
        // changes made by the scene itself are undone too. Defaults comes last, so its values are
        // the ones a test sees.
        m_Saved = std::make_unique<SavedKernelGlobals>();
        m_Scene = std::make_unique<BrushScene>();
        Defaults();
    }
    void TearDown() override {
        m_Scene.reset();
        m_Saved.reset();
    }

    // Puts the kernel globals into one known state. GoldenRows calls it again for each row, and
    // since it clears the pen shape, a test that wants one must set it after this call.
    void Defaults() {
        GeneralPen::CurrentShapePtr = nullptr;
        // The gizmo's mirrored copies may be left by an earlier test.
        TrMat.Clear();
        TrNorm.Clear();
        // A brush of radius 10 at the origin, its plane facing +z, worked from above.
        vo_SphereCenter = cVec3(0, 0, 0);
        // The kernels do not read this value alike. The sphere plane kernel takes it as the
        // radius, with t = 1 at distance 10, while the shrink kernel takes it as the squared
        // radius, so the tests set 100 before a shrink.
        vo_SphereRadius2 = 10;
        vo_Norm = cVec3(0, 0, 1);
        vo_T = cVec3(1, 0, 0);
        vo_B = cVec3(0, 1, 0);
        vo_Dir = cVec3(1, 0, 0);
        vo_Length = 1;
        vo_PlDisp = 0;
        vo_PlDeg = 0.5f;
        // Chooses the side of the plane that is worked. With -1 the sphere plane kernel pulls a
        // vertex at z = 2 down to the plane, and with 1 it leaves that vertex alone.
        vo_Sign = -1;
        vo_SigDisp = 0;
        vo_dd_len = 3;
        vo_dd_f = 1;
        vo_Additive = false;
        ClayProfile = 0;
        SinModulator = 9;
        VoxelSculptTool::DontLiftEdges = false;
        GeneralPen::AllowDepthVariation = false;
        GeneralPen::PenRadius = 10;
        GeneralPen::DeepDegree = 0.5f;
        cppapp2::D = cVec3(0, 0, 1);
        // One dab like the brush.
        TrElement e{};
        // The position is left at the zero that the braces gave it, so the dab sits at the origin
        // like the brush itself.
        e.Radius = 10;
        e.RadiusSq = 100;
        e.Pressure = 1;
        e.DepthFactor = 1;
        e.Normal = cVec3(0, 0, 1);
        e.Tangent = cVec3(1, 0, 0);
        e.Binormal = cVec3(0, 1, 0);
        e.Dir = cVec3(1, 0, 0);
        e.Side = cVec3(0, 1, 0);
        e.Shape = &m_Dome;
        TMaster.Clear();
        TMaster.Elements.Add(e);
        TMaster.QueryElements.Add(e);
        TMaster.Reindex();
        // One move copy: the brush frame, pulled along +x.
        vo_na = 1;
        vo_SphereCenterA[0] = cVec3(0, 0, 0);
        vo_Ta[0] = cVec3(1, 0, 0);
        vo_Ba[0] = cVec3(0, 1, 0);
        vo_Na[0] = cVec3(0, 0, 1);
        vo_dda[0] = cVec3(1, 0, 0);
    }

    // A vertex at p (not moved yet) whose kept normal faces against the plane normal.
    VLink Vertex(const cVec3 &p) {
        // Every link made here points at the same m_Target, so a new vertex also resets the target
        // of the one before. Finish with one vertex, or read its target, before making the next,
        // and set a special target only after this call.
        m_Target = cVec4(0, 0, 0, 0);
        return {p, p, cVec3(0, 0, -1), cVec3(0, 0, -1), &m_Target, p, 0};
    }

    // At half the radius the golden rows expect the weight 0.8660254 from this shape, which is the
    // square root of 1 - 0.5^2.
    SpherePen m_Dome;
    cVec4 m_Target{0, 0, 0, 0};
    std::unique_ptr<SavedKernelGlobals> m_Saved;
    std::unique_ptr<BrushScene> m_Scene;
};

// Compares exactly, with no tolerance, because the tests ask whether a kernel left a vertex alone.
// A coordinate that has become NaN is unequal to itself and so counts as moved.
bool Same(const cVec3 &a, const cVec3 &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Lets a position kernel stand in the same tables as the link kernels: it reads the link's pick
// position and writes the link's current position.
Kernel Pos(void (*k)(const cVec3 &, cVec3 &, unsigned short)) {
    return [k](VLink &v, unsigned short F) { k(v.PickPos, v.Pos, F); };
}

} // namespace

TEST_F(SurfaceKernels, AFrozenVertexStaysExceptWhereTheFreezeScalesOnlyThePlaneOffset) {
    struct Row {
        const char *Name;
        Kernel k;
        bool FrozenMoves; // the freeze scales only the plane's offset
        // The value of vo_Sign with which this kernel moves the test vertex when it is free. With
        // the other sign it might stay for a reason that has nothing to do with the freeze.
        float Sign;
    };
    const Row Rows[] = {
        {"AbsSimple", GetSpherePlaneValueAbsSimple, true, -1},
        {"Clay3", GetSpherePlaneValueAbsSimpleClay3, true, -1},
        {"SpherePlaneValue", GetSpherePlaneValue, false, -1},
        {"ClayValue", GetClayValue, false, -1},
        {"Clay", GetSpherePlaneValueAbsSimpleClay, false, 1},
        {"Mud", GetSpherePlaneValueAbsSimpleMud, false, 1},
        {"Claw", GetSpherePlaneValueAbsSimpleClaw, false, -1},
        {"Tube", GetSpherePlaneValueAbsSimpleN, false, 1},
        {"PlaneCut", GetSpherePlane, false, 1},
        {"Clay2", GetSpherePlaneValueAbsSimpleClay2, false, -1},
        {"Clay21", GetSpherePlaneValueAbsSimpleClay21, false, -1},
        {"DistValue", GetSphereDistValue, false, -1},
        {"Extr", GetSphereDistValueExtr, false, -1},
        {"Extr2", GetSphereDistValueExtr2, false, -1},
        {"Extr3", GetSphereDistValueExtr3, false, -1},
        {"Inflate", GetInflate, false, -1},
        {"InflateA", GetInflateA, false, -1},
        {"Move", Pos(GetSphereDistValue2), false, -1},
        {"Shrink", Pos(GetShrinkValue), false, -1},
    };
    GeneralPen::CurrentShapePtr = &m_Dome;
    vo_PlDisp = 0.2f;
    vo_FlSm = 0.5f;
    for (const Row &r : Rows) {
        vo_Sign = r.Sign;
        // The name is turned into a std::string so that the text is compared and not the address
        // of a literal.
        vo_SphereRadius2 = r.Name == std::string("Shrink") ? 100 : 10;
        // The plane-cut target lies on its plane: a vertex above it is cut down.
        const cVec3 p = r.Name == std::string("PlaneCut") ? cVec3(1, 0.5f, 4) : cVec3(1, 0.5f, 2);
        VLink Free = Vertex(p);
        r.k(Free, 0);
        // Comes before the frozen run on purpose: a vertex that would not move when free proves
        // nothing by staying when frozen.
        ASSERT_FALSE(Same(Free.Pos, p)) << r.Name << ": a free vertex moves in this set-up";
        VLink Frozen = Vertex(p);
        // 65535 is the full freeze, against 0 for a free vertex. Frozen is a new link, so it
        // starts from a zeroed target and not from what the free run left there.
        r.k(Frozen, 65535);
        EXPECT_EQ(!Same(Frozen.Pos, p), r.FrozenMoves) << r.Name;
    }
}

TEST_F(SurfaceKernels, GoldenRows) {
    GeneralPen::CurrentShapePtr = &m_Dome;
    struct Row {
        const char *Why;
        std::function<void()> Setup;
        Kernel k;
        // p is the pick position, from which the kernels take the weight, and x is the current
        // position, which they change. A tolerance of 0 asks for the exact value.
        cVec3 p, x, Expected;
        float Tol;
    };
    // 0.5^4 is 0.0625, and 0.9375 squared is 0.87890625. With vo_PlDeg at 0.5, the vertex at z = 2
    // drops by 2 * W * 0.5 to about 1.121. With the plane shifted by 1 the distance is 3 and it
    // drops to about 0.682.
    const float W = 0.87890625f; // (1 - 0.5^4)^2 on the axis at t = 0.5
    // The pick point (3, 4, 0) is 5 from the centre, half the radius, so its plane weight is
    // 0.8660254 * 0.5625 = 0.4871. At full strength a vertex at z = 2 ends at 2 - 2 * 0.4871 =
    // 1.0257. The move rows start at (9, 9, 9) to show whether a kernel begins at the pick
    // position or at the current one.
    const Row Rows[] = {
        {"sphere plane: t = 1 leaves the vertex", [] {}, GetSpherePlaneValueAbsSimple, cVec3(10, 0, 0),
         cVec3(10, 0, 3), cVec3(10, 0, 3), 1e-3f},
        {"sphere plane: on the axis W = (1 - t^4)^2", [] {}, GetSpherePlaneValueAbsSimple, cVec3(5, 0, 0),
         cVec3(5, 0, 2), cVec3(5, 0, 2 - 2 * W * 0.5f), 2e-3f},
        {"sphere plane: the other side stays", [] { vo_Sign = 1; }, GetSpherePlaneValueAbsSimple, cVec3(5, 0, 0),
         cVec3(5, 0, 2), cVec3(5, 0, 2), 0},
        {"sphere plane: the plane offset shifts the plane", [] { vo_PlDisp = 1; }, GetSpherePlaneValueAbsSimple,
         cVec3(5, 0, 0), cVec3(5, 0, 2), cVec3(5, 0, 2 - 3 * W * 0.5f), 3e-3f},
        {"plane brush: W = S g^2 at (3, 4)", [] { vo_PlDeg = 1; }, GetSpherePlaneValue, cVec3(3, 4, 0),
         cVec3(3, 4, 2), cVec3(3, 4, 2 - 2 * 0.8660254f * 0.5625f), 4e-3f},
        {"plane push with vo_SigDisp", [] { vo_SigDisp = 1; }, GetSpherePlaneValue, cVec3(3, 4, 0),
         cVec3(3, 4, 0), cVec3(3, 4, 0.8660254f * 0.5625f), 2e-3f},
        {"clay with a shape adds the offset", [] { vo_PlDisp = 1; vo_PlDeg = 0; }, GetClayValue, cVec3(3, 4, 0),
         cVec3(3, 4, 0), cVec3(3, 4, -0.8660254f * 0.5625f), 2e-3f},
        {"dab on its axis", [] {}, GetSpherePlaneValueAbsSimpleClay3, cVec3(5, 0, 0), cVec3(5, 0, 2),
         cVec3(5, 0, 2 - W), 2e-3f},
        {"move: one copy weighed by the shape at r = 0.5", [] {}, Pos(GetSphereDistValue2), cVec3(3, 4, 0),
         cVec3(9, 9, 9), cVec3(3 + 0.8660254f, 4, 0), 1e-5f},
        {"move: additive adds to the position", [] { vo_Additive = true; }, Pos(GetSphereDistValue2),
         cVec3(3, 4, 0), cVec3(9, 9, 9), cVec3(9 + 0.8660254f, 9, 9), 1e-5f},
        {"shrink: centre, strength 1 scales by 0.95", [] { vo_SphereRadius2 = 100; }, Pos(GetShrinkValue),
         cVec3(0, 0, 0), cVec3(3, 4, 0), cVec3(2.85f, 3.8f, 0), 1e-6f},
        {"shrink: outside the radius nothing", [] { vo_SphereRadius2 = 100; }, Pos(GetShrinkValue),
         cVec3(11, 0, 0), cVec3(11, 0, 0), cVec3(11, 0, 0), 0},
    };
    for (const Row &r : Rows) {
        Defaults();
        GeneralPen::CurrentShapePtr = &m_Dome;
        // Runs after the defaults and the shape, so a row's own settings stand. Each row starts
        // from the defaults again, and no setting leaks into the next one.
        r.Setup();
        VLink v = Vertex(r.p);
        v.Pos = r.x;
        r.k(v, 0);
        EXPECT_NEAR(v.Pos.x, r.Expected.x, r.Tol) << r.Why;
        EXPECT_NEAR(v.Pos.y, r.Expected.y, r.Tol) << r.Why;
        EXPECT_NEAR(v.Pos.z, r.Expected.z, r.Tol) << r.Why;
    }
}

TEST_F(SurfaceKernels, APlaneBrushWithDontLiftEdgesKeepsVerticesBelowThePlane) {
    GeneralPen::CurrentShapePtr = &m_Dome;
    for (const bool Keep : {false, true}) {
        VoxelSculptTool::DontLiftEdges = Keep;
        // The vertex lies 2 below the plane, so reaching the plane means a lift. It is made anew
        // in each pass, since the first pass moves it.
        VLink v = Vertex(cVec3(3, 4, -2));
        GetSpherePlaneValue(v, 0);
        if (Keep) {
            EXPECT_TRUE(Same(v.Pos, cVec3(3, 4, -2)));
        } else {
            EXPECT_GT(v.Pos.z, -2.0f) << "lifted toward the plane";
        }
    }
}

TEST_F(SurfaceKernels, ShapeGatesAndFacing) {
    struct Row {
        const char *Why;
        Kernel k;
        bool Shape;
        cVec3 Normal;
    };
    // Each row breaks one condition, either the shape or the facing, and the vertex must then stay
    // exactly where it was. A NaN compares false with everything, so the facing test has to refuse
    // such a normal and not let it through.
    const Row Rows[] = {
        {"plane brush without a shape", GetSpherePlaneValue, false, cVec3(0, 0, -1)},
        {"clay without a shape", GetClayValue, false, cVec3(0, 0, -1)},
        {"plane brush on a normal along N", GetSpherePlaneValue, true, cVec3(0, 0, 1)},
        {"plane brush on a normal that is not a number", GetSpherePlaneValue, true, cVec3(NAN, 0, 0)},
        {"layered clay without a shape", GetSpherePlaneValueAbsSimpleClay2, false, cVec3(0, 0, -1)},
        {"layered clay on a normal along the dab", GetSpherePlaneValueAbsSimpleClay21, true, cVec3(0, 0, 1)},
        {"sphere plane on a normal along N", GetSpherePlaneValueAbsSimple, false, cVec3(0, 0, 1)},
    };
    for (const Row &r : Rows) {
        GeneralPen::CurrentShapePtr = r.Shape ? &m_Dome : nullptr;
        VLink v = Vertex(cVec3(1, 0.5f, 2));
        v.Normal = r.Normal;
        r.k(v, 0);
        EXPECT_TRUE(Same(v.Pos, cVec3(1, 0.5f, 2))) << r.Why;
    }
    // Without a shape the move and the unchecked plane kernel take the weight 1.
    GeneralPen::CurrentShapePtr = nullptr;
    cVec3 x(3, 4, 0);
    // The single copy pulls by (1, 0, 0), and with weight 1 the vertex goes from x = 3 to exactly
    // 4.
    GetSphereDistValue2(cVec3(3, 4, 0), x, 0);
    EXPECT_TRUE(Same(x, cVec3(4, 4, 0)));
    VLink v = Vertex(cVec3(3, 4, 0));
    v.Pos = cVec3(3, 4, 2);
    v.Normal = cVec3(0, 0, 1);
    vo_Sign = 1;
    vo_PlDeg = 1;
    // The normal lies along +z, which makes the checked sphere plane kernel stay in the table
    // above, yet this one moves. With shape weight 1 the drop is 2 * 0.5625 = 1.125, so z ends at
    // 0.875.
    GetSpherePlaneValueAbs(v);
    EXPECT_NEAR(v.Pos.z, 2 - 2 * 0.5625f, 4e-3f);
}

TEST_F(SurfaceKernels, ExtrudeDoesNotPullBackAVertexPushedFurther) {
    VLink v = Vertex(cVec3(1, 0.5f, 2));
    GetSphereDistValueExtr(v, 0);
    // The displacement of one step from an unmoved vertex. The rows below use it as their unit of
    // length for an earlier push.
    const cVec3 e = v.PickPos - v.Pos;
    ASSERT_GT(e.LengthSq(), 0.01f);
    struct Row {
        const char *Why;
        float Scale; // the earlier push in units of this step's
        bool Moves;
    };
    // The rows on both sides of the limit fit a factor that is applied to squared lengths: 1.01^2
    // * 0.99 = 1.0099 is above 1 and the vertex stays, while 1.003^2 * 0.99 = 0.996 is below and
    // it is taken back.
    const Row Rows[] = {
        {"pushed twice as far", 2.0f, false},
        {"pushed 1% further", 1.01f, false},
        {"pushed 0.3% further: within the factor 0.99, taken back", 1.003f, true},
        {"pushed half as far", 0.5f, true},
    };
    for (const Row &r : Rows) {
        VLink w = Vertex(v.PickPos);
        w.Pos = v.PickPos - e * r.Scale;
        const cVec3 Before = w.Pos;
        GetSphereDistValueExtr(w, 0);
        EXPECT_EQ(!Same(w.Pos, Before), r.Moves) << r.Why;
        if (r.Moves) {
            // A vertex that moves ends one step from its pick position. The step is not added to
            // the earlier push.
            EXPECT_NEAR((w.Pos - v.Pos).Length(), 0.0f, 1e-5f) << r.Why;
        }
    }
    // The second form moves to p - e whatever was done before; the target keeps the displacement.
    VLink w = Vertex(v.PickPos);
    w.Pos = v.PickPos - e * 2;
    GetSphereDistValueExtr2(w, 0);
    EXPECT_NEAR((w.Pos - v.Pos).Length(), 0.0f, 1e-5f);
    EXPECT_GT(m_Target.x * m_Target.x + m_Target.y * m_Target.y + m_Target.z * m_Target.z, 0.0f);
}

TEST_F(SurfaceKernels, InflateAWithANegativeLengthOnlyMovesInward) {
    vo_dd_len = -3;
    int Moved = 0;
    // Heights along the normal on both sides of the start. The kernel may lower a vertex or leave
    // it, and at least three of the five must go down, so that a kernel that does nothing fails.
    for (const float h : {4.0f, 1.0f, 0.0f, -1.0f, -10.0f}) {
        VLink v = Vertex(cVec3(1, 0.5f, 2));
        v.Normal = cVec3(0, 0, 1);
        v.Pos = v.InitPos + v.Normal * h;
        GetInflateA(v, 0);
        const float After = cVec3::Dot(v.Pos - v.InitPos, v.Normal);
        EXPECT_LE(After, h) << h;
        Moved += After < h ? 1 : 0;
    }
    EXPECT_GE(Moved, 3);
}

TEST_F(SurfaceKernels, AMoveWithoutAdditiveDoesNotAccumulate) {
    GeneralPen::CurrentShapePtr = &m_Dome;
    const cVec3 p(3, 4, 0);
    cVec3 x = p;
    GetSphereDistValue2(p, x, 0);
    const cVec3 Once = x;
    // The result is worked out from p and not from x, so the second call gives the same bits. With
    // vo_Additive the same pull of 0.866 is added to x, which takes it from 3.866 to 4.732.
    GetSphereDistValue2(p, x, 0);
    EXPECT_TRUE(Same(x, Once)) << "repeated steps of one drag";
    vo_Additive = true;
    GetSphereDistValue2(p, x, 0);
    EXPECT_NEAR(x.x - p.x, 2 * (Once.x - p.x), 1e-5f);
}

TEST_F(SurfaceKernels, ANewVertexTargetStartsAtThePickPosition) {
    TMaster.Clear(); // no dab reaches the vertex: the target only starts
    // Each name is wrapped in Kernel because the braced list needs one common type. The zeroed
    // target from Vertex counts as new, and the kernel must write the pick position into it even
    // when it has nothing else to do.
    for (Kernel k : {Kernel(GetSpherePlaneValueAbsSimpleClay), Kernel(GetSpherePlaneValueAbsSimpleMud),
                     Kernel(GetSpherePlaneValueAbsSimpleClaw), Kernel(GetSpherePlaneValueAbsSimpleN),
                     Kernel(GetSpherePlane)}) {
        VLink v = Vertex(cVec3(1, 0.5f, 2));
        k(v, 0);
        EXPECT_TRUE(Same(cVec3(m_Target.x, m_Target.y, m_Target.z), v.PickPos));
        EXPECT_TRUE(Same(v.Pos, v.PickPos));
    }
    // A target that is not new is kept; a vertex without one works from a fresh target.
    VLink v = Vertex(cVec3(1, 0.5f, 2));
    // Set after Vertex, which zeroes the target. Its w is still 0, yet it counts as started, so w
    // alone does not mark a target as new.
    m_Target = cVec4(1, 0.5f, 3, 0);
    vo_Sign = 1;
    GetSpherePlaneValueAbsSimpleClay(v, 0);
    EXPECT_TRUE(Same(v.Pos, cVec3(1, 0.5f, 3))) << "follows a target further along the view";
    v = Vertex(cVec3(1, 0.5f, 2));
    v.Target = nullptr;
    GetSpherePlaneValueAbsSimpleClay(v, 0);
    EXPECT_TRUE(Same(v.Pos, v.PickPos));
}

TEST_F(SurfaceKernels, TransformBlendsTheTransformedCopies) {
    // The matrix and the cut normal belong together by index, so both lists grow by one. This copy
    // counts for points on the +x side of SymmCenter; x = -20 lies behind its plane and gets no
    // copy to blend.
    TrMat.Add(cMat4::Translation(10, 0, 0));
    TrNorm.Add(cVec3(1, 0, 0));
    GeneralPen::SymmCenter = cVec3(0, 0, 0);
    struct Row {
        cVec3 p;
        unsigned W;
        cVec3 Expected;
        const char *Why;
    };
    const Row Rows[] = {
        {cVec3(0, 1, 0), 65536, cVec3(10, 1, 0), "fully selected"},
        {cVec3(0, 1, 0), 32768, cVec3(5, 1, 0), "half selected"},
        {cVec3(0, 1, 0), 0, cVec3(0, 1, 0), "not selected"},
        {cVec3(-20, 1, 0), 65536, cVec3(-20, 1, 0), "behind every cut plane: kept at the pick"},
    };
    for (const Row &r : Rows) {
        // Starts far from every expected result, which shows that the function overwrites x. The
        // weight is full at 65536: half of it, 32768, takes the point half of the 10 units, to x =
        // 5.
        cVec3 x(7, 7, 7);
        GetSurfTransp(r.p, x, r.W);
        EXPECT_NEAR((x - r.Expected).Length(), 0.0f, 1e-5f) << r.Why;
    }
}

TEST_F(SurfaceKernels, TheAveragingPrepassIsTheSameOnAnyNumberOfThreads) {
    PickedPool Pool;
    std::mt19937 Rng(5);
    std::uniform_real_distribution<float> U(-12, 12);
    for (int i = 0; i < 50000; i++) {
        const cVec3 p(U(Rng), U(Rng), U(Rng) * 0.2f);
        // The z part lies between -24 and 0 before normalising, so the normals lean toward -z, the
        // view direction set below. Their sum therefore grows with the pool and does not cancel
        // out.
        const cVec3 n = FastNormalized(cVec3(U(Rng), U(Rng), U(Rng) - 12));
        Pool.Entries.Add({p, p, n, n, nullptr, p, 0});
    }
    vo_LocViewDir = cVec3(0, 0, -1);
    GeneralPen::CurrentShapePtr = &m_Dome;
    struct Sums {
        cVec3 Summ, Norm;
        float Weight;
    };
    // The serial sums in double precision.
    double S[3] = {}, N[3] = {}, Wt = 0;
    {
        AveragingSums Serial;
        // While the sink is set, GetAvgValue4 adds to Serial. It is taken back before Serial goes
        // out of scope, so that no later call writes through a dangling pointer.
        AveragingSink() = &Serial;
        for (int e = 0; e < Pool.Entries.Count(); e++) {
            GetAvgValue4(Pool.Entries[e], 0);
        }
        AveragingSink() = nullptr;
        for (int k = 0; k < 3; k++) {
            S[k] = Serial.Summ[k];
            N[k] = Serial.Norm[k];
        }
        Wt = Serial.Weight;
    }
    ASSERT_GT(Wt, 1000.0);
    for (const bool Link : {true, false}) {
        std::vector<Sums> Runs;
        for (const int Threads : {1, 4, 8}) {
            // The limit holds only while this object lives, so it is made inside the loop, once
            // for each run.
            tbb::global_control Limit(tbb::global_control::max_allowed_parallelism, Threads);
            // The prepass leaves its result in these globals, so they are cleared to keep one
            // run's sums out of the next.
            vo_Summ = cVec3(0, 0, 0);
            vo_Norm = cVec3(0, 0, 0);
            vo_Weight = 0;
            if (Link) {
                ApplyAveragingPrepass(Pool, VoxLinkKernel(GetAvgValue4));
            } else {
                ApplyAveragingPrepass(Pool, VoxVecKernel(GetAvgValue));
            }
            Runs.push_back({vo_Summ, vo_Norm, vo_Weight});
        }
        for (const Sums &r : Runs) {
            // Float addition depends on the order of the terms, so equal bits mean that neither
            // the split of the work nor the order of joining the parts varies with the thread
            // count.
            EXPECT_EQ(std::memcmp(&r.Summ, &Runs[0].Summ, sizeof r.Summ), 0);
            EXPECT_EQ(std::memcmp(&r.Norm, &Runs[0].Norm, sizeof r.Norm), 0);
            EXPECT_EQ(std::memcmp(&r.Weight, &Runs[0].Weight, sizeof r.Weight), 0);
        }
        // The serial sums were made with GetAvgValue4, so only the link form can be measured
        // against them.
        if (Link) {
            const Sums &r = Runs[0];
            EXPECT_NEAR(r.Weight, Wt, 1e-6 * Wt);
            const float Got[6] = {r.Summ.x, r.Summ.y, r.Summ.z, r.Norm.x, r.Norm.y, r.Norm.z};
            const double Want[6] = {S[0], S[1], S[2], N[0], N[1], N[2]};
            // The tolerance is relative to the size of the whole vector, because a single
            // component may cancel to nearly zero. The floor of 1 covers the case where all three
            // position sums do.
            const double Scale = std::max(std::abs(S[0]) + std::abs(S[1]) + std::abs(S[2]), 1.0);
            const double NScale = std::abs(N[0]) + std::abs(N[1]) + std::abs(N[2]);
            for (int k = 0; k < 6; k++) {
                EXPECT_NEAR(Got[k], Want[k], 1e-6 * (k < 3 ? Scale : NScale)) << k;
            }
        }
    }
}
