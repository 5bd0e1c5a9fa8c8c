// The symmetry frame of voxel operations: the mirror list and its order, the per-pass driver
// (what it mirrors during a pass and gives back after it), the brush frame and its handedness.
#include "app/MC/voxel/SymmFrame.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TrajectoryMaster.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cMath.h"
#include "tests/app/MC/PenSymmetry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using comms::cList;
using comms::cMat4;
using comms::cVec3;
using SM = SurfaceModificator;

namespace {
// These are references, so assigning to either name changes the pen's own static state.
int &gMask = GeneralPen::SymmetryMask, &gType = GeneralPen::SymmetryType;
// Three different non-zero coordinates, so a mirror taken through the origin or on the wrong axis
// gives other numbers: x = 5 mirrors to 0.2 - 5 = -4.8 here, but to -5 through the origin.
const cVec3 gCentre(0.1f, 0.3f, 0.7f);
std::vector<cMat4> gRefits;

// The pen's symmetry and the drawing surface's refits as the frame sees them; everything put
// back afterwards.
struct SymmScene {
    // As a member it is built before the constructor body sets the mask and type, and destroyed
    // after the destructor body has run.
    PenSymmetry Symmetry{0, 0, gCentre};
    SymmScene(int Mask, int Type = 0) {
        gMask = Mask;
        gType = Type;
        gRefits.clear();
        cVoxelTool_Services::CreatePolynome = [](const cMat4 &M) { gRefits.push_back(M); };
    }
    // A test's VolumeObject is declared after its scene and so dies before this runs. Nulling
    // CurVObj and LastUsedVO keeps the next test from reaching a dead object.
    ~SymmScene() {
        cVoxelTool_Services::ResetAll();
        TMaster.Clear();
        SM::InvB = false;
        SM::SymmMul[0] = SM::SymmMul[1] = SM::SymmMul[2] = 1.0f;
        IRS->SetWorldViewProjTM(cMat4::Identity);
        CurVObj = nullptr;
        LastUsedVO = nullptr;
    }
};

// Compares bits, which is stricter than comparing floats: 0.0 and -0.0 count as different. It
// suits values that must be saved and put back, or computed by the same steps.
bool Same(const cMat4 &a, const cMat4 &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The mirror of copy x + 2y + 4z as the pen tools number it.
cMat4 Mirror(int Copy) {
    // Each bit of Copy flips one axis about gCentre: copy 5 = 1 + 4 flips x and z and leaves y.
    return cMat4::ScalingAt(gCentre, (Copy & 1) ? -1.0f : 1.0f, (Copy & 2) ? -1.0f : 1.0f, (Copy & 4) ? -1.0f : 1.0f);
}

// Expects a unit Normal. Binormal is left as the raw cross product, so it is shorter than one when
// Normal and Tangent are not perpendicular: for (0.48, 0.6, 0.64) its length is 0.8.
TrElement Dab(const cVec3 &Pos, const cVec3 &Normal) {
    TrElement e{};
    e.Radius = 3;
    e.RadiusSq = 9;
    e.Pressure = 1;
    e.Pos = Pos;
    e.Normal = Normal;
    e.Tangent = cVec3(0, 1, 0);
    e.Binormal = cVec3::Cross(Normal, e.Tangent);
    e.Dir = cVec3(0.6f, 0.8f, 0);
    e.Side = cVec3(0, 0.6f, 0.8f);
    return e;
}

void ExpectVec(const cVec3 &a, const cVec3 &b, float Tol, const char *Why) {
    EXPECT_NEAR(a.x, b.x, Tol) << Why;
    EXPECT_NEAR(a.y, b.y, Tol) << Why;
    EXPECT_NEAR(a.z, b.z, Tol) << Why;
}
} // namespace

// The copies count up with z changing fastest and x slowest, skipping planes outside the mask.
// Mask 5 therefore gives z, x, xz, which is 4, 1, 5. With n planes the list holds 2^n matrices,
// the identity first.
TEST(SymmFrame, MirrorListsFollowTheCopyOrder) {
    struct Row {
        int Mask, Type;
        std::vector<int> Copies; // after the identity
        const char *Why;
    } Rows[] = {
        {0, 0, {}, "no plane"},
        {1, 0, {1}, "X"},
        {2, 0, {2}, "Y"},
        {3, 0, {2, 1, 3}, "Y, X, XY"},
        {4, 0, {4}, "Z"},
        {5, 0, {4, 1, 5}, "Z, X, XZ"},
        {6, 0, {4, 2, 6}, "Z, Y, YZ"},
        {7, 0, {4, 2, 6, 1, 5, 3, 7}, "Z, Y, YZ, X, XZ, XY, XYZ"},
        {7, -1, {}, "symmetry off whatever the mask"},
        {8 | 1, 0, {1}, "bits above the three planes are ignored"},
    };
    for (const Row &r : Rows) {
        SymmScene Scene(r.Mask, r.Type);
        cList<cMat4> List;
        CollectSymmTransform(List);
        // Has to stop the test on a mismatch, because the loop below indexes List by the expected
        // count.
        ASSERT_EQ(List.Count(), int(r.Copies.size()) + 1) << r.Why;
        EXPECT_TRUE(Same(List[0], cMat4::Identity)) << r.Why;
        for (size_t i = 0; i < r.Copies.size(); i++) {
            EXPECT_TRUE(Same(List[int(i) + 1], Mirror(r.Copies[i]))) << r.Why << ", copy " << i;
        }
    }
}

namespace {
// What one pass saw, held by value: the frame gives the state back at the end, so it can't be
// inspected after the call.
struct Pass {
    cMat4 M, Transform;
    bool InvB;
    cVec3 DabPos, DabNormal, QueryPos;
    int Draws[3];
    VolumeObject *Target;
};
std::vector<Pass> gPasses;

// Needs LastUsedVO set and at least one dab in both Elements and QueryElements, since it reads the
// first of each.
void RecordPass(const cMat4 &M) {
    Pass p{M, LastUsedVO->Transform, SM::InvB, TMaster.Elements[0].Pos, TMaster.Elements[0].Normal,
           TMaster.QueryElements[0].Pos, {}, LastUsedVO};
    // Drawing moves the generator on, so the passes agree only if each one starts from the same
    // random state.
    for (int &d : p.Draws) {
        d = comms::cMath::Rand(0, 32768);
    }
    gPasses.push_back(p);
    // A pass may change the matrix; the frame puts it back.
    IRS->SetWorldViewProjTM(cMat4::Scaling(3));
}
} // namespace

TEST(SymmFrame, PassesMirrorTheObjectAndTrajectoryAndGiveThemBack) {
    for (int Mask : {0, 1, 3, 5, 7}) {
        SymmScene Scene(Mask);
        VolumeObject o;
        // A rotation together with a translation makes the order of the product matter, so M x T
        // can be told from T x M.
        const cMat4 T = cMat4::RotationY(30) * cMat4::Translation(1.37f, -2.11f, 0.53f);
        o.SetTransform(T);
        const cMat4 TBefore = o.Transform, InvBefore = o.InvTransform;
        LastUsedVO = &o;
        // Awkward values on purpose: mirroring 0.001 to 0.199 and back in floats loses low bits,
        // so the bitwise checks below need the saved originals, not a second mirroring.
        TMaster.Elements.Add(Dab(cVec3(1e-3f, 123.456f, -7.77f), cVec3(0.48f, 0.6f, 0.64f)));
        TMaster.Elements.Add(Dab(cVec3(3.3f, 0.1f, 9.9f), cVec3(0, 0, 1)));
        TMaster.QueryElements = TMaster.Elements;
        TMaster.Reindex();
        // Copied after Reindex, so whatever that writes into the elements belongs to the baseline.
        const cList<TrElement> Dabs(TMaster.Elements), Query(TMaster.QueryElements);
        // Differs from both the identity and the Scaling(3) that RecordPass leaves behind, so
        // finding it afterwards shows it was restored.
        const cMat4 WVP = cMat4::Translation(4, 5, 6) * cMat4::Scaling(0.25f);
        IRS->SetWorldViewProjTM(WVP);
        Widgets::MouseX = 123;
        Widgets::MouseY = 45;
        gPasses.clear();

        MakeSymmOpVO(RecordPass, &o);

        cList<cMat4> Expected;
        CollectSymmTransform(Expected);
        ASSERT_EQ(int(gPasses.size()), Expected.Count()) << "mask " << Mask;
        for (size_t i = 0; i < gPasses.size(); i++) {
            const Pass &p = gPasses[i];
            EXPECT_TRUE(Same(p.M, Expected[int(i)])) << "mask " << Mask << ", pass " << i;
            // Set for every pass but the first, whatever the number of flipped axes: the XY pass
            // of mask 3 flips two and still has it set.
            EXPECT_EQ(p.InvB, i > 0) << "mask " << Mask << ", pass " << i;
            EXPECT_EQ(p.Target, &o);
            EXPECT_TRUE(Same(p.Transform, i == 0 ? TBefore : p.M * TBefore)) << "the object's transform is M x T";
            // The tolerance is wider than for normals because coordinates reach about 123, where
            // neighbouring floats are already some 8e-6 apart.
            ExpectVec(p.DabPos, cVec3::TransformCoordinate(Dabs[0].Pos, p.M), 1e-4f, "a dab's position");
            ExpectVec(p.DabNormal, cVec3::TransformNormal(Dabs[0].Normal, p.M), 1e-6f, "a dab's normal");
            ExpectVec(p.QueryPos, cVec3::TransformCoordinate(Query[0].Pos, p.M), 1e-4f, "the queried dab");
            for (int d = 0; d < 3; d++) {
                EXPECT_EQ(p.Draws[d], gPasses[0].Draws[d]) << "every pass draws the same random numbers";
            }
        }
        // Given back bit for bit.
        EXPECT_TRUE(Same(o.Transform, TBefore));
        EXPECT_TRUE(Same(o.InvTransform, InvBefore));
        // Compares whole elements, so Dir, Side, Tangent and Binormal must come back too, not just
        // the fields RecordPass looks at.
        EXPECT_EQ(std::memcmp(TMaster.Elements.begin(), Dabs.begin(), sizeof(TrElement) * Dabs.Count()), 0);
        EXPECT_EQ(std::memcmp(TMaster.QueryElements.begin(), Query.begin(), sizeof(TrElement) * Query.Count()), 0);
        EXPECT_TRUE(Same(*IRS->GetWorldViewProjTM(), WVP));
        for (float m : SM::SymmMul) {
            EXPECT_EQ(m, 1.0f);
        }
        EXPECT_FALSE(SM::InvB);
        // The drawing surface: the object's space, each pass's, then world space.
        ASSERT_EQ(int(gRefits.size()), Expected.Count() + 1) << "mask " << Mask;
        EXPECT_TRUE(Same(gRefits.front(), InvBefore));
        EXPECT_TRUE(Same(gRefits.back(), cMat4::Identity));
        // Entry 0 and the last one were checked above. With mask 3 there are five refits: the
        // object's at 0, the mirrored passes at 1 to 3, world space at 4.
        for (int i = 1; i < Expected.Count(); i++) {
            cMat4 Inv;
            // The inverse is worked out afresh here, so it is compared within a tolerance and not
            // bit for bit.
            ASSERT_TRUE(cMat4::Invert(Expected[i] * TBefore, &Inv));
            for (int r = 0; r < 4; r++) {
                for (int c = 0; c < 4; c++) {
                    EXPECT_NEAR(gRefits[size_t(i)].m[r][c], Inv.m[r][c], 1e-5f);
                }
            }
        }
    }
}

TEST(SymmFrame, XYPassMirrorsTheTrajectoryInBothPlanes) {
    SymmScene Scene(3);
    VolumeObject o;
    LastUsedVO = &o;
    const cVec3 p(5, -2, 4), n(0.48f, 0.6f, 0.64f);
    TMaster.Elements.Add(Dab(p, n));
    TMaster.QueryElements = TMaster.Elements;
    gPasses.clear();
    CurVObj = nullptr;
    MakeSymmOp(RecordPass); // no current object: nothing runs
    EXPECT_TRUE(gPasses.empty());
    CurVObj = &o;
    MakeSymmOp2(RecordPass);
    ASSERT_EQ(gPasses.size(), 4u);
    // Mask 3 lists identity, Y, X, XY, so index 3 is the pass mirrored in both planes.
    const Pass &XY = gPasses[3];
    // By the numbers, (5, -2, 4) becomes (0.2 - 5, 0.6 + 2, 4) = (-4.8, 2.6, 4).
    ExpectVec(XY.DabPos, cVec3(2 * gCentre.x - p.x, 2 * gCentre.y - p.y, p.z), 1e-5f, "both planes");
    ExpectVec(XY.DabNormal, cVec3(-n.x, -n.y, n.z), 1e-6f, "both planes");
    ExpectVec(cVec3::TransformCoordinate(cVec3(1, 2, 3), XY.Transform),
              cVec3(2 * gCentre.x - 1, 2 * gCentre.y - 2, 3), 1e-5f, "the object mirrored the same way");
}

// In the second row u = (2, 2, 1) loses its z along dir and is scaled to (0.707, 0.707, 0); v =
// (0, 1, 0) then loses 0.707 of u, leaving (-0.5, 0.5, 0), which is scaled to unit length.
TEST(SymmFrame, GrammShmidt3) {
    struct Row {
        cVec3 Dir, U, V, WantU, WantV;
        const char *Why;
    } Rows[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 0, 5}, {1, 0, 0}, {0, -1, 0}, "v parallel to dir: u x dir"},
        {{0, 0, 1}, {2, 2, 1}, {0, 1, 0}, {0.70710678f, 0.70710678f, 0}, {-0.70710678f, 0.70710678f, 0},
         "components along dir and u removed"},
        {{0, 0, 1}, {0, 3, 0}, {0.001f, 0, 0}, {0, 1, 0}, {1, 0, 0}, "short v is still made unit"},
    };
    for (const Row &r : Rows) {
        // Working copies, because GrammShmidt3 changes both vectors in place.
        cVec3 u = r.U, v = r.V;
        GrammShmidt3(r.Dir, u, v);
        ExpectVec(u, r.WantU, 1e-5f, r.Why);
        ExpectVec(v, r.WantV, 1e-5f, r.Why);
    }
}

TEST(SymmFrame, ZeroQWEClearsTheTransformModes) {
    // All four start as true, so a mode that ZeroQWE missed would show up.
    VoxelSculptTool::cmExtrudeMode = VoxelSculptTool::cmMoveMode = VoxelSculptTool::cmRotateMode =
        VoxelSculptTool::cmScaleMode = true;
    ZeroQWE();
    EXPECT_FALSE(VoxelSculptTool::cmExtrudeMode || VoxelSculptTool::cmMoveMode || VoxelSculptTool::cmRotateMode ||
                 VoxelSculptTool::cmScaleMode);
    VoxelSculptTool::cmExtrudeMode = true; // the option's default
}

namespace {
struct Frame {
    cVec3 T, N, B;
};
std::vector<Frame> gFrames, gWorldFrames;
// Takes both frames inside the pass, while the object and the stroke are mirrored together; the
// test then checks one against the other.
void RecordFrame(const cMat4 &) {
    Frame f, w;
    LastUsedVO->GetVoTNB(f.T, f.N, f.B, false);
    SM::GetTNB(w.T, w.N, w.B, false);
    gFrames.push_back(f);
    gWorldFrames.push_back(w);
}
} // namespace

TEST(SymmFrame, BrushFrameInObjectSpaceKeepsItsHandedness) {
    SymmScene Scene(1);
    // SymmScene doesn't restore these three, so the test saves them here and puts them back at its
    // end.
    const cVec3 LastNormal = SM::LastNormal, UpDir = SM::UpDir, MovDir = SM::MovDir;
    SM::LastNormal = cVec3(0.2f, 0.3f, 0.9f);
    SM::UpDir = cVec3(0, 1, 0);
    SM::MovDir = cVec3(1, 0, 0);
    VolumeObject o;
    o.SetTransform(cMat4::RotationZ(40) * cMat4::Scaling(2) * cMat4::Translation(3, 0, 0));
    LastUsedVO = &o;
    TMaster.Elements.Add(Dab(cVec3(0, 0, 0), cVec3(0, 0, 1)));
    TMaster.QueryElements = TMaster.Elements;
    gFrames.clear();
    gWorldFrames.clear();
    MakeSymmOpVO(RecordFrame, &o);
    ASSERT_EQ(gFrames.size(), 2u);
    // Rebuilds the transform the object had during the mirrored pass, which is gone once
    // MakeSymmOpVO returns.
    cMat4 MirroredT = Mirror(1) * o.Transform;
    VolumeObject Mirrored;
    Mirrored.SetTransform(MirroredT);
    for (size_t i = 0; i < 2; i++) {
        const VolumeObject &Space = i == 0 ? o : Mirrored;
        const Frame &w = gWorldFrames[i], &f = gFrames[i];
        ExpectVec(f.T, Space.TransformNrmInv(w.T), 1e-5f, "tangent");
        ExpectVec(f.N, Space.TransformNrmInv(w.N), 1e-5f, "normal");
        // Going through a mirrored space turns a right-handed frame into a left-handed one;
        // negating B turns it back.
        ExpectVec(f.B, Space.TransformNrmInv(w.B) * (i == 0 ? 1.0f : -1.0f), 1e-5f, "B negated in the mirrored pass");
    }
    // Outside a pass, with a multiplier left over: the frame is taken of the mirrored stroke
    // and the stroke state is given back.
    SM::SymmMul[0] = -1;
    const cVec3 Before = SM::LastNormal;
    Frame f, w;
    o.GetVoTNB(f.T, f.N, f.B, false);
    EXPECT_EQ(SM::SymmMul[0], -1.0f);
    EXPECT_TRUE(std::memcmp(&SM::LastNormal, &Before, sizeof Before) == 0);
    EXPECT_EQ(SM::UpDir.y, 1.0f);
    EXPECT_EQ(SM::MovDir.x, 1.0f);
    // Back to one before the reference frame is taken, so the mirror lies in LastNormal alone,
    // flipped by hand to (-0.2, 0.3, 0.9).
    SM::SymmMul[0] = 1;
    SM::LastNormal = cVec3(-Before.x, Before.y, Before.z);
    SM::GetTNB(w.T, w.N, w.B, false);
    ExpectVec(f.N, o.TransformNrmInv(w.N), 1e-5f, "the mirrored stroke's normal");
    SM::LastNormal = Before;
    // Without a multiplier nothing moves.
    o.GetVoTNB(f.T, f.N, f.B, false);
    EXPECT_TRUE(std::memcmp(&SM::LastNormal, &Before, sizeof Before) == 0);
    SM::LastNormal = LastNormal;
    SM::UpDir = UpDir;
    SM::MovDir = MovDir;
}
