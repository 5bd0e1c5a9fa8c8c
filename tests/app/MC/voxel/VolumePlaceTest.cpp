// Placement, bounds, screen rectangles, copies between objects and the current object.
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/pens/TexturePattern.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/ToolServices.h"
#include "comms/image/cImage.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {
// Puts the service hooks and the two object pointers back when a test ends, also when an ASSERT
// returns early. Tests declare it before their objects, so it is destroyed last: the objects are
// gone by then, and the pointers to them are cleared before the next test can read them.
struct ServicesGuard {
    ~ServicesGuard() {
        cVoxel_Services::ResetAll();
        CurVObj = nullptr;
        LastUsedVO = nullptr;
    }
};

// A Tol of 0 asks for exactly equal components. A NaN component fails under any tolerance, because
// the comparison with it is false.
void ExpectVec(const cVec3 &a, const cVec3 &b, float Tol, const std::string &Why) {
    EXPECT_NEAR(a.x, b.x, Tol) << Why;
    EXPECT_NEAR(a.y, b.y, Tol) << Why;
    EXPECT_NEAR(a.z, b.z, Tol) << Why;
}

// Gives the cell the smallest thing the tests treat as a surface: one vertex and one face entry.
// The vertex lies inside the cell's own 8-voxel span, e.g. cell (-2, 0, 1) gets (-15, 2, 11).
// Neither the density nor the inside and outside flags are touched. A failed ASSERT leaves only
// this helper, so the calling test would run on.
void AddSurface(VolumeObject &o, int x, int y, int z) {
    VolumeCell *Cell = o.GetCell(x, y, z, true, false, false);
    ASSERT_TRUE(Cell->AllocAttributes());
    MCVertex v = {};
    v.Pos = {float(8 * x + 1), float(8 * y + 2), float(8 * z + 3)};
    Cell->Attrib->Verts.Add(v);
    Cell->Attrib->Faces.Add(0);
}

// Fills a cell with samples that all differ, so a copied or swapped array can be told from any
// other. The largest is 728 * 89 = 64792, which fits 16 bits without wrapping. Sample 0 is 0,
// which the swap test relies on.
VolumeCell *Ramp(VolumeObject &o, int x, int y, int z) {
    VolumeCell *Cell = o.GetCell(x, y, z, true, false, false);
    Cell->Explicit(3, false);
    for (int i = 0; i < VolumeCell::NumSamples; i++) {
        Cell->Vox[i] = uint16_t(i * 89);
    }
    // The samples are not uniform, so the array survives compaction and callers can go on reading
    // Vox from the returned cell.
    Cell->Compact(true, false);
    return Cell;
}
} // namespace

TEST(VolumePlace, ScaleUnderAnyRotation) {
    struct Row {
        cMat4 Rotation;
        const char *Why;
    } Rows[] = {
        {cMat4::Identity, "no rotation"},
        {cMat4::RotationZ(90), "quarter turn about z"},
        {cMat4::RotationXYZ(17, -63, 141), "an arbitrary rotation"},
        {cMat4::Rotation(cVec3::Normalize(cVec3(1, 2, 3)), 233), "about an oblique axis"},
    };
    for (const Row &r : Rows) {
        VolumeObject o;
        // The leftmost factor applies first: scale, then rotate, then translate. The translation
        // therefore stays unscaled, and the expected Scale is 2 in each row whatever the rotation.
        o.SetTransform(cMat4::Scaling(2) * r.Rotation * cMat4::Translation(5, -7, 11));
        EXPECT_NEAR(o.Scale, 2, 1e-5f) << r.Why;
        EXPECT_NEAR(o.TransformScalar(1.5f), 3, 1e-5f) << r.Why;
        EXPECT_NEAR(o.TransformScalarInv(3), 1.5f, 1e-5f) << r.Why;
        const cVec3 p(3, -4, 9);
        ExpectVec(o.TransformPtInv(o.TransformPt(p)), p, 1e-4f, r.Why);
        ExpectVec(o.TransformVecInv(o.TransformVec(p)), p, 1e-4f, r.Why);
        // p has length sqrt(9 + 16 + 81), about 10.3, so the transformed vector must be about 20.6
        // long. Translation must not enter here, unlike for points.
        EXPECT_NEAR(o.TransformVec(p).Length(), 2 * p.Length(), 1e-3f) << "directions are not normalised";
        EXPECT_NEAR(o.TransformNrm(p).Length(), 1, 2e-3f) << r.Why;
        EXPECT_NEAR(o.TransformNrmInv(p).Length(), 1, 2e-3f) << r.Why;
        // Normalising a zero vector would divide by its zero length. The tolerance of 0 demands a
        // true zero and also rejects NaN.
        ExpectVec(o.TransformNrm({0, 0, 0}), {0, 0, 0}, 0, "a zero normal stays zero");
        ExpectVec(o.TransformNrmInv({0, 0, 0}), {0, 0, 0}, 0, "a zero normal stays zero");
    }
}

// A z scale of 0 makes the determinant 0, so no inverse exists. InvTransform then holds the matrix
// itself, which means that TransformPtInv does not undo TransformPt on such an object. Scale still
// reads 1 although z has collapsed.
TEST(VolumePlace, SingularTransformKeepsItselfAsInverse) {
    VolumeObject o;
    const cMat4 Flat = cMat4::Scaling(1, 1, 0);
    o.SetTransform(Flat);
    EXPECT_TRUE(cMat4::Equals(o.InvTransform, Flat, 0));
    EXPECT_FLOAT_EQ(o.Scale, 1);
}

// A matrix mirrors when its determinant is negative, so an odd number of negated axes counts and
// an even number cancels out: (-1, -1, 1) has determinant 1 and is a plain half turn. Rotation and
// translation do not change the sign, and the size of the factor, such as -3, does not matter.
TEST(VolumePlace, CheckInvFindsMirrors) {
    struct Row {
        cMat4 M;
        bool Mirrors;
    } Rows[] = {
        {cMat4::Identity, false},
        {cMat4::Scaling(-1, 1, 1), true},
        {cMat4::Scaling(-1, -1, 1), false},
        {cMat4::RotationXYZ(10, 20, 30) * cMat4::Scaling(1, 1, -3), true},
        {cMat4::Translation(-5, -5, -5), false},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(CheckInv(r.M), r.Mirrors);
    }
}

TEST(VolumePlace, CellBoundsPublishTheSceneBox) {
    ServicesGuard g;
    VolumeObject o;
    // A completely full cell without a mesh is the telling case: density alone must not widen the
    // bounds.
    o.GetCell(4, 4, 4, true, false, false)->Uniform = 65535; // no surface: not counted
    o.CalcCellsAABB();
    for (int a = 0; a < 3; a++) {
        EXPECT_EQ(o.CellMin[a], 0);
        EXPECT_EQ(o.CellMax[a], 0);
    }
    ExpectVec(PMS.Bounds.Min, {0, 0, 0}, 0, "no surface: 0");
    ExpectVec(PMS.Bounds.Max, {8, 8, 8}, 0, "no surface: one cell size");

    // The two cells span (-1, 0, 3) to (1, 2, 5). Times 8 this gives the minimum (-8, 0, 24); the
    // maximum adds one cell first, so (2, 3, 6) * 8 = (16, 24, 48).
    AddSurface(o, 1, 2, 3);
    AddSurface(o, -1, 0, 5);
    // Static because the hooks are set from lambdas without captures, which can reach only static
    // data. It outlives the test, hence the clear before use.
    static std::vector<AABoundBox> Drawn;
    Drawn.clear();
    cVoxel_Services::KeyDown = [](int Code) { return Code == 116; };
    cVoxel_Services::DrawDebugBox = [](const AABoundBox &b) { Drawn.push_back(b); };
    o.CalcCellsAABB();
    EXPECT_EQ(o.CellMin[0], -1);
    EXPECT_EQ(o.CellMax[2], 5);
    ExpectVec(PMS.Bounds.Min, {-8, 0, 24}, 0, "voxel units, not transformed");
    ExpectVec(PMS.Bounds.Max, {16, 24, 48}, 0, "one past the last cell");
    ASSERT_EQ(Drawn.size(), 2u) << "each surface cell is drawn while key 116 is down";
    EXPECT_FLOAT_EQ(Drawn[0].Max.x - Drawn[0].Min.x, 8);

    o.SetTransform(cMat4::Translation(100, 0, 0));
    // Centres are 8 * cell + 4, so x runs from -4 to 12 before the translation adds 100. This box
    // is thus half a cell smaller on each side than the one published in PMS.Bounds, and it
    // follows the transform, which that one does not.
    const AABoundBox w = o.CalcCellsAABBTransformed();
    ExpectVec(w.Min, {-4 + 100, 4, 28}, 1e-4f, "cell centres in world space");
    ExpectVec(w.Max, {12 + 100, 20, 44}, 1e-4f, "cell centres in world space");
    VolumeObject Empty;
    // Minimum above maximum marks the empty result, so a caller has to test for it before taking a
    // size or centre.
    const AABoundBox e = Empty.CalcCellsAABBTransformed();
    EXPECT_GT(e.Min.x, e.Max.x) << "no surface: the inverted infinite box";
}

TEST(VolumePlace, ScreenRectangles) {
    ServicesGuard g;
    // Screen space is the point's x and y doubled and shifted, so margins are visible.
    cVoxel_Services::WorldToScreenSpace = [](cVec3 &p) { p = {2 * p.x + 10, 2 * p.y, 0}; };
    // Projected by the hook above, the corners become (12.4, 5.4) and (21, 18.2). The origin is
    // floored and the size gets a margin of 2 before it is floored.
    const AABoundBox Box = {{1.2f, 2.7f, 0}, {5.5f, 9.1f, 3}};
    const Rct r = GetABRct(Box, false);
    EXPECT_FLOAT_EQ(r.x, 12);                          // floor(12.4)
    EXPECT_FLOAT_EQ(r.y, 5);                           // floor(5.4)
    EXPECT_FLOAT_EQ(r.w, std::floor(21 - 12.4f + 2));  // 10
    EXPECT_FLOAT_EQ(r.h, std::floor(18.2f - 5.4f + 2)); // 14
    // Moving by 1 in the world moves 2 on the screen: 12.4 becomes 14.4, floored to 14. The width
    // does not depend on the position.
    const Rct m = GetABRct(Box, cMat4::Translation(1, 0, 0));
    EXPECT_FLOAT_EQ(m.x, 14) << "the matrix applies before projecting";
    EXPECT_FLOAT_EQ(m.w, r.w);

    // The point is taken as screen coordinates already, since the projection hook would have
    // turned 7.9 into 25.8. The result is a square of side 5 around it, starting 2 before the
    // point. Fractions are cut towards zero: -3.5 gives -5, where flooring would give -6.
    const Rct p = RctP({7.9f, -3.5f, 1});
    EXPECT_FLOAT_EQ(p.x, 5);
    EXPECT_FLOAT_EQ(p.y, -5);
    EXPECT_FLOAT_EQ(p.w, 5);
    EXPECT_FLOAT_EQ(p.h, 5);

    VolumeObject o;
    VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
    Cell->UpdateRect(7);
    EXPECT_EQ(Cell->Attrib, nullptr) << "no attributes: nothing computed";
    ASSERT_TRUE(Cell->AllocAttributes());
    DynArray<MCVertex> Verts;
    // Two opposite corners are enough to make CalcAB reproduce Box exactly.
    for (const cVec3 &q : {Box.Min, Box.Max}) {
        MCVertex v = {};
        v.Pos = q;
        Verts.Add(v);
    }
    Cell->CalcAB(Verts);
    ExpectVec(Cell->Attrib->Box.Min, Box.Min, 0, "box of the vertices");
    ExpectVec(Cell->Attrib->Box.Max, Box.Max, 0, "box of the vertices");
    Cell->UpdateRect(7);
    // Points into the cell's attributes, so the checks below see each new result without fetching
    // it again. This holds only while CalcAB and UpdateRect keep the same attribute block.
    const int16_t *s = Cell->Attrib->ScreenRect;
    EXPECT_EQ(s[0], 12);
    EXPECT_EQ(s[1], 5);
    // The cell's rectangle is 2 larger each way than the 10 by 14 that GetABRct gives for the same
    // box; the origin is the same.
    EXPECT_EQ(s[2], 12) << "the margin of 2 is added twice";
    EXPECT_EQ(s[3], 16);
    EXPECT_EQ(Cell->RectStamp, 7);

    // Changing the projection shows whether UpdateRect really recomputes. The stamp is its cache
    // key: an equal stamp returns at once, so whatever changes the box or the view must also
    // change a stamp. CalcAB does this for the box.
    cVoxel_Services::WorldToScreenSpace = [](cVec3 &p) { p = {p.x + 1e9f, -1e9f, 0}; };
    Cell->UpdateRect(7);
    EXPECT_EQ(s[0], 12) << "same stamp: kept";
    Cell->CalcAB(Verts);
    EXPECT_NE(Cell->RectStamp, 7) << "a new box invalidates the rectangle";
    Cell->UpdateRect(7);
    // The projected x of about 1e9 never falls below the starting minimum, so that start value is
    // what remains.
    EXPECT_EQ(s[0], 10000) << "the minimum starts at 10000";
    EXPECT_EQ(s[1], -32768) << "far off screen saturates instead of wrapping";
    EXPECT_EQ(s[2], 32767);

    // Without vertices the box stays inverted, and projecting it would give a meaningless
    // rectangle. The result is all zeros instead.
    Cell->CalcAB(DynArray<MCVertex>());
    Cell->UpdateRect(7);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[2], 0) << "an empty box gives all zeros";
}

// The box as the vertices are folded one at a time by std::min and std::max: NaN coordinates
// are passed over and, of equal bounds (+0 and -0), the first one met stays.
AABoundBox FoldedBox(const DynArray<MCVertex> &Verts) {
    // The start is finite, not infinite, and that shows in the results: with a single vertex at x
    // = 200000 the minimum stays 100000 while the maximum becomes 200000. With no vertices this
    // inverted box is returned as it is.
    AABoundBox b = {{100000, 100000, 100000}, {-100000, -100000, -100000}};
    for (int n = 0; n < Verts.Count(); n++) {
        const cVec3 &p = Verts[n].Pos;
        // The order of the arguments matters. std::min and std::max return their first argument
        // unless the second is strictly better, so a NaN or an equal zero leaves the bound alone.
        // Swapped, a NaN coordinate would replace the bound.
        b.Min = {std::min(b.Min.x, p.x), std::min(b.Min.y, p.y), std::min(b.Min.z, p.z)};
        b.Max = {std::max(b.Max.x, p.x), std::max(b.Max.y, p.y), std::max(b.Max.z, p.z)};
    }
    return b;
}

TEST(VolumePlace, CellBoxIsTheOneAtATimeFoldBitForBit) {
    VolumeObject o;
    VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
    ASSERT_TRUE(Cell->AllocAttributes());
    const float Nan = std::nanf("");
    struct Row {
        std::vector<float> Special; // values mixed into the coordinates
        const char *Why;
    };
    const Row Rows[] = {
        {{}, "plain coordinates"},
        {{0.0f, -0.0f}, "both zeros: the first met is the bound"},
        {{-0.0f}, "negative zero only"},
        {{Nan}, "NaN coordinates are passed over"},
        {{Nan, 0.0f, -0.0f, 1e-40f, -1e-40f}, "NaN, zeros and denormals together"},
        {{-200000.0f, 200000.0f}, "beyond the starting box"},
    };
    // A fixed seed repeats the same coordinates on each run, so a failure can be reproduced. The
    // unsigned arithmetic wraps by definition, and the shift drops the low bits, which vary least
    // in such a generator.
    uint32_t Seed = 7;
    auto Next = [&Seed] {
        Seed = Seed * 1664525u + 1013904223u;
        return Seed >> 8;
    };
    for (const Row &r : Rows) {
        // The counts lie on both sides of 4, 8 and 16, where code that takes vertices in groups
        // would switch between full groups and leftovers. Zero checks the untouched starting box.
        for (int n : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 64, 333}) {
            for (int Trial = 0; Trial < 20; Trial++) {
                DynArray<MCVertex> Verts;
                for (int i = 0; i < n; i++) {
                    MCVertex v = {};
                    float c[3];
                    for (float &x : c) {
                        const uint32_t u = Next();
                        // About one coordinate in three is a special value, and u / 3 picks which:
                        // u = 9 gives 3 % 2 = 1, the second of two. The others run from -125 to
                        // 125 in steps of 0.125, which floats hold exactly.
                        x = !r.Special.empty() && u % 3 == 0 ? r.Special[(u / 3) % r.Special.size()]
                                                             : float(int(u % 2001) - 1000) * 0.125f;
                    }
                    v.Pos = {c[0], c[1], c[2]};
                    v.Normal = {Nan, 1, 0}; // the neighbour of Pos in memory takes no part
                    Verts.Add(v);
                }
                const uint16_t Stamp = Cell->RectStamp;
                Cell->CalcAB(Verts);
                const AABoundBox Want = FoldedBox(Verts);
                // Bytes are compared because == would accept -0 for +0 and miss a wrong choice
                // between them.
                EXPECT_EQ(std::memcmp(&Cell->Attrib->Box, &Want, sizeof(Want)), 0) << r.Why << ", " << n << " vertices";
                // CalcAB invalidates the rectangle by moving the stamp back by 10012 modulo 65536,
                // so the new stamp always differs from the old one. The cast is needed since the
                // subtraction is done in int: 7 becomes -10005, stored as 55531.
                EXPECT_EQ(Cell->RectStamp, uint16_t(Stamp - 10012));
            }
        }
    }
}

TEST(VolumePlace, BoxFillGoesThroughTheFieldShape) {
    ServicesGuard g;
    VolumeObject o;
    o.SetTransform(cMat4::Scaling(2) * cMat4::Translation(10, 0, 0));
    const AABoundBox Box = {{10, -4, -4}, {30, 4, 4}};
    // The box is given in world units. Its centre (20, 0, 0) goes through the inverse transform to
    // (20 - 10) / 2 = 5.
    o.CreateGlobalVoxAABB(Box, true);
    EXPECT_EQ(global_vc_fn, &GetGAABB);
    EXPECT_EQ(global_vc_Subtract, 1);
    ExpectVec(global_vc_Pos, {5, 0, 0}, 1e-5f, "the box centre in object space");
    // The expected value is 4 times the signed distance to the nearest face, plus 0.5. Positions
    // are in the coordinates of Box, because the TransformPt in the loop cancels the inverse that
    // the field applies.
    struct Row {
        cVec3 Pos;
        float Want;
        const char *Why;
    } Rows[] = {
        {{20, 0, 0}, 4 * 4 + 0.5f, "centre: nearest faces 4 away"},
        {{10, 0, 0}, 0.5f, "on a face: the surface"},
        {{29, 3, 0}, 4 * 1 + 0.5f, "one from two faces"},
        {{40, 0, 0}, -40 + 0.5f, "outside: negative"},
    };
    for (const Row &r : Rows) {
        // The field maps its position through the object's inverse transform first.
        EXPECT_NEAR(global_vc_fn(o.TransformPt(r.Pos)), r.Want, 1e-4f) << r.Why;
    }

    VolumeObject Plain;
    Plain.CreateGlobalVoxAABB({{0, 0, 0}, {16, 16, 16}}, false);
    VOCellCash Cache;
    // Read back as densities, the field is clamped to 0..1 and scaled to 65535. The face value 0.5
    // gives 32767.5, stored as 32767; the centre's 32.5 clamps to full.
    EXPECT_EQ(Plain.GetPreciseValue(8, 8, 8, Cache, false), 65535) << "inside the box";
    EXPECT_EQ(Plain.GetPreciseValue(0, 8, 8, Cache, false), 32767) << "on a face: the surface";
    EXPECT_EQ(Plain.GetPreciseValue(20, 8, 8, Cache, false), 0) << "outside the box";
}

TEST(VolumePlace, CopyToTakesCellsAndPlacementNotIdentity) {
    VolumeObject a, b;
    a.LayerName = "Rock";
    a.SurfaceMode = true;
    a.SetTransform(cMat4::RotationY(30) * cMat4::Translation(1, 2, 3));
    // The three cells cover the three forms a copy has to handle: a sample array, a uniform value
    // with flags, and a surface mesh.
    VolumeCell *Explicit = Ramp(a, 0, 0, 0);
    VolumeCell *Full = a.GetCell(1, 0, 0, true, false, false);
    Full->Uniform = 65535;
    Full->Flags = VolumeCell::HasInside | VolumeCell::Hidden;
    AddSurface(a, -2, 0, 1);
    const uint32_t Id = b.ObjectId;

    a.CopyTo(&b, true);
    EXPECT_EQ(b.Cells.elem_count(), a.Cells.elem_count());
    const VolumeCell *e = b.GetCell(0, 0, 0, false, false, false);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->Vox, nullptr);
    // The arrays must be separate, otherwise editing one object would change the other and both
    // would hold the same memory.
    ASSERT_NE(e->Vox, Explicit->Vox);
    EXPECT_EQ(std::vector<uint16_t>(e->Vox, e->Vox + 729), std::vector<uint16_t>(Explicit->Vox, Explicit->Vox + 729));
    const VolumeCell *f = b.GetCell(1, 0, 0, false, false, false);
    EXPECT_EQ(f->Vox, nullptr);
    EXPECT_EQ(f->Uniform, 65535);
    EXPECT_EQ(f->Flags & (VolumeCell::HasInside | VolumeCell::HasOutside), VolumeCell::HasInside);
    EXPECT_EQ(f->Flags & VolumeCell::Hidden, 0) << "hidden bits stay behind";
    const VolumeCell *s = b.GetCell(-2, 0, 1, false, false, false);
    ASSERT_NE(s->Attrib, nullptr);
    EXPECT_EQ(s->Attrib->Verts.Count(), 1);
    EXPECT_EQ(s->Attrib->Faces.Count(), 1);
    // A copied mesh needs no rebuilding, so the mark must not ask for it. Copied cells are found
    // in RemeshCells under the same key as in Cells.
    const unsigned *Mark = b.RemeshCells.get(VolumeObject::Key(-2, 0, 1));
    ASSERT_NE(Mark, nullptr);
    EXPECT_EQ(*Mark, 2u) << "dirty for the surface only: the mesh came along";
    EXPECT_TRUE(cMat4::Equals(b.Transform, a.Transform, 0));
    EXPECT_TRUE(cMat4::Equals(b.InvTransform, a.InvTransform, 1e-6f));
    EXPECT_TRUE(b.SurfaceMode);
    EXPECT_EQ(b.ObjectId, Id);
    EXPECT_STREQ(b.LayerName.cpchar(), "");
    EXPECT_EQ(b.BackupCount, 3) << "with backup every new cell has its undo copy";
    DropBackups(b);
    VolumeObject c;
    a.CopyTo(&c, false);
    EXPECT_EQ(c.BackupCount, 0);
    EXPECT_EQ(c.Cells.elem_count(), a.Cells.elem_count());
}

TEST(VolumePlace, SwapCells) {
    ServicesGuard g;
    VolumeObject a, b;
    const tri_DWORD k0 = VolumeObject::Key(0, 0, 0), k1 = VolumeObject::Key(3, -1, 2);
    Ramp(a, 0, 0, 0);
    // The samples are copied out before the swap, because afterwards this cell no longer has an
    // array to compare with.
    std::vector<uint16_t> Samples(a.GetCell(0, 0, 0, false, false, false)->Vox,
                                  a.GetCell(0, 0, 0, false, false, false)->Vox + 729);
    VolumeCell *U = b.GetCell(3, -1, 2, true, false, false);
    U->Uniform = 65535;
    U->Flags = VolumeCell::HasInside;

    // The mixed case: one side has an array, the other only a uniform value. Contents change
    // places while each cell keeps its own key, and the flags follow the contents: the ramp holds
    // both empty and nearly full samples, so B has both bits.
    SwapCells(&a, k0, &b, k1);
    const VolumeCell *A = a.GetCell(0, 0, 0, false, false, false);
    const VolumeCell *B = b.GetCell(3, -1, 2, false, false, false);
    EXPECT_EQ(A->Vox, nullptr) << "compacted back to uniform";
    EXPECT_EQ(A->Uniform, 65535);
    EXPECT_EQ(A->Flags & (VolumeCell::HasInside | VolumeCell::HasOutside), VolumeCell::HasInside);
    ASSERT_NE(B->Vox, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(B->Vox, B->Vox + 729), Samples);
    EXPECT_EQ(B->Flags & (VolumeCell::HasInside | VolumeCell::HasOutside), VolumeCell::HasInside | VolumeCell::HasOutside);
    EXPECT_EQ(a.BackupCount, 1) << "both cells are backed up first";
    EXPECT_EQ(b.BackupCount, 1);

    // Both uniform: only the summary moves; both explicit: the arrays swap in place.
    VolumeCell *P = a.GetCell(5, 5, 5, true, false, false);
    P->Uniform = 1234;
    SwapCells(&a, VolumeObject::Key(5, 5, 5), &b, VolumeObject::Key(6, 6, 6));
    EXPECT_EQ(P->Uniform, 0);
    EXPECT_EQ(b.GetCell(6, 6, 6, false, false, false)->Uniform, 1234) << "the missing cell is created";
    // Both cells now hold the same ramp, so the first sample is changed from 0 to 1 to tell them
    // apart. B was fetched before this swap and is read after it, which works because the cells
    // stay and only their contents move.
    Ramp(a, 7, 0, 0)->Vox[0] = 1;
    SwapCells(&a, VolumeObject::Key(7, 0, 0), &b, k1);
    EXPECT_EQ(B->Vox[0], 1);
    EXPECT_EQ(a.GetCell(7, 0, 0, false, false, false)->Vox[0], 0);
    DropBackups(a);
    DropBackups(b);
}

TEST(VolumePlace, TransferCellsWithEqualEndsIsASphere) {
    ServicesGuard g;
    VolumeObject Src, Dst;
    VolumeCell *s = Src.GetCell(0, 0, 0, true, false, false);
    // Uniform has to be set before Explicit, which spreads it over the new samples. The source
    // thus starts full and the destination empty.
    s->Uniform = 65535;
    s->Explicit(3, false);
    VolumeCell *d = Dst.GetCell(0, 0, 0, true, false, false);
    d->Explicit(3, false);
    Src.GetCell(1, 0, 0, true, false, false); // absent in Dst: left alone
    votr_Src = &Src;
    votr_Dst = &Dst;
    // With equal ends the segment has no length, so a position along it cannot be found by
    // dividing by the length. The shape becomes a sphere of radius votr_R1.
    votr_Start = votr_End = {4, 4, 4};
    votr_R1 = 2;
    votr_R2 = 9; // unused: the segment is a point
    VoxCellList List;
    List.Add(VolumeObject::Key(0, 0, 0));
    List.Add(VolumeObject::Key(1, 0, 0));
    Src.Perform_MT_Operation(List, &VolumeObject::TransferCells);
    // The share moved is 0.5 + (radius - distance) / 4, clamped to 0..1. One voxel from the centre
    // it is 0.5 + 1 / 4 = 0.75: the source keeps 16383 and the destination gets 49152. Each pair
    // adds up to 65535, so rounding neither creates nor loses density.
    struct Row {
        int i, j, k;
        uint16_t Src, Dst;
        const char *Why;
    } Rows[] = {
        {4, 4, 4, 0, 65535, "the centre moves entirely"},
        {8, 4, 4, 65535, 0, "two voxels beyond the radius stays"},
        {6, 4, 4, 32767, 32768, "on the sphere: half"},
        {4, 4, 5, 16383, 49152, "one voxel from the centre: the soft edge"},
    };
    for (const Row &r : Rows) {
        const int n = VolumeCell::Index(r.i, r.j, r.k);
        EXPECT_EQ(s->Vox[n], r.Src) << r.Why;
        EXPECT_EQ(d->Vox[n], r.Dst) << r.Why;
    }
    EXPECT_EQ(Src.GetCell(1, 0, 0, false, false, false)->Uniform, 0);

    // Inside the brush the stencil's sharpened modulation weakens the move: green 153 gives
    // 4 x 0.6 - 2 = 0.4, so the centre keeps (0.5 - 0.5 x 0.4) of its density.
    const comms::cMat4 SavedWVP = *IRS->GetWorldViewProjTM();
    IRS->SetWorldViewProjTM(comms::cMat4::Identity);
    TextureMask Mask;
    Mask.Pattern = new TexturePattern;
    comms::cImage Image;
    // A single pixel gives the same stencil value wherever it is sampled. Its green byte is 0x99,
    // or 153, and 153 / 255 = 0.6.
    ASSERT_TRUE(CreateRgbaImage(Image, 1, 1));
    *reinterpret_cast<uint32_t *>(Image.GetPixels(0)) = 0xFF009900u;
    Mask.Pattern->CreateFromImage(Image, false, "flat.png");
    GeneralPen::CurrentPatternPtr = &Mask;
    // The first pass emptied the centre of the source, so it is refilled to start from a known
    // state. Only this sample is checked after the second pass.
    s->Vox[VolumeCell::Index(4, 4, 4)] = 65535;
    d->Vox[VolumeCell::Index(4, 4, 4)] = 0;
    Src.Perform_MT_Operation(List, &VolumeObject::TransferCells);
    // The pointer refers to the local Mask and must be cleared before that goes out of scope.
    GeneralPen::CurrentPatternPtr = nullptr;
    IRS->SetWorldViewProjTM(SavedWVP);
    // 0.3 * 65535 = 19660.5, cut to 19660; the destination receives exactly the rest.
    EXPECT_EQ(s->Vox[VolumeCell::Index(4, 4, 4)], 19660);
    EXPECT_EQ(d->Vox[VolumeCell::Index(4, 4, 4)], 65535 - 19660);
    votr_Src = votr_Dst = nullptr;
}

TEST(VolumePlace, TransferAlongASegmentTapers) {
    VolumeObject Src, Dst;
    // Three cells in a row cover x from 0 to 24, so the segment from 0 to 20 ends inside the last
    // one and leaves room to test beyond its end.
    for (int x = 0; x < 3; x++) {
        VolumeCell *c = Src.GetCell(x, 0, 0, true, false, false);
        c->Uniform = 65535;
        c->Explicit(3, false);
        Dst.GetCell(x, 0, 0, true, false, false)->Explicit(3, false);
    }
    votr_Src = &Src;
    votr_Dst = &Dst;
    votr_Start = {0, 4, 4};
    votr_End = {20, 4, 4};
    votr_R1 = 1;
    votr_R2 = 5;
    // TransferCells works on one cell of each object at a time, so it can be called directly
    // without a cell list. Its inputs are the votr_ globals, which must all be set first.
    for (int x = 0; x < 3; x++) {
        Src.TransferCells(x, 0, 0);
    }
    // At x = 10 the radius is 3: a point 3 away (y = 7) is on the surface.
    EXPECT_EQ(Src.GetCell(1, 0, 0, false, false, false)->Vox[VolumeCell::Index(2, 7, 4)], 32767);
    // At x = 20 (the end) the radius is 5; beyond it the distance is to the end point.
    EXPECT_EQ(Src.GetCell(2, 0, 0, false, false, false)->Vox[VolumeCell::Index(4, 4, 4)], 0);
    // Sample 8 of cell 2 is x = 24, so the distance to the end point is 4 and the share is 0.5 +
    // (5 - 4) / 4 = 0.75.
    EXPECT_EQ(Dst.GetCell(2, 0, 0, false, false, false)->Vox[VolumeCell::Index(8, 4, 4)], 49152)
        << "4 past the end, within its radius of 5";
    votr_Src = votr_Dst = nullptr;
}

TEST(VolumePlace, SetCurRunsItsSteps) {
    ServicesGuard g;
    static std::vector<std::string> Log;
    static VolumeObject *NodeObj;
    static float Pen[3];
    Log.clear();
    VolumeObject Old, New;
    NodeObj = &New;
    New.Color = 0x80FF0000; // bytes 00 00 FF 80
    AddSurface(New, 2, 0, 0);
    CurVObj = &Old;
    // An instance of New under the root, whose owner hangs there too.
    struct KeptTree {
        // Declared after Old and New, so it empties the tree while the objects that the branches
        // point to still exist.
        ~KeptTree() { RootVTree.ChildObjects.DeleteAll(); }
    } Tree;
    RootVTree.ChildObjects.DeleteAll();
    auto *Owner = new VoxTreeBranch;
    auto *Node = new VoxTreeBranch;
    RootVTree.ChildObjects.Add(Owner);
    RootVTree.ChildObjects.Add(Node);
    // Two branches share one object, and the Instance flag tells which of them does not own it.
    // SetCur must leave exactly one owner, so the flags change places.
    Owner->Vob = Node->Vob = &New;
    Node->Instance = true;
    Node->Tr = cMat4::Translation(0, 3, 0);
    const int KeptMode = VoxToolSettings::CurrentMode;
    struct KeptSettings {
        int Mode;
        ~KeptSettings() { VoxToolSettings::CurrentMode = Mode; }
    } Settings{KeptMode};
    VoxToolSettings::CurrentMode = 21;
    cVoxel_Services::SaveGizmoCenter = [](VolumeObject *o) { Log.push_back(o == NodeObj ? "gizmo new" : "gizmo old"); };
    // Records whether the current object has already changed when this hook runs. Unfinished work
    // has to be completed while CurVObj still names the old object.
    cVoxel_Services::EnsureFinishedPVB = [] {
        Log.push_back(CurVObj == NodeObj ? "pvb after" : "pvb before");
    };
    // The object's colour becomes the pen's first colour; the picker hears of it.
    struct KeptPen {
        comms::cVec4 Colour = GeneralPen::Color;
        void (*Picker)(int, const cVec3 &) = cTool_Services::SetPickerColor;
        ~KeptPen() {
            GeneralPen::Color = Colour;
            cTool_Services::SetPickerColor = Picker;
        }
    } Kept;
    cTool_Services::SetPickerColor = [](int Slot, const cVec3 &c) {
        // Only slot 0 is stored, but each call is logged, so the single "pen" in the expected log
        // also shows that the picker is told just once.
        if (Slot == 0) {
            Pen[0] = c.x, Pen[1] = c.y, Pen[2] = c.z;
        }
        Log.push_back("pen");
    };
    cVoxel_Services::CentrifyCGizmo = [] { Log.push_back("centre"); };
    const uint16_t Stamp = VolumeObject::RenderStamp;

    VolumeObject::SetCur(Node);
    // The order is the contract: the old object's gizmo is saved and its work finished before the
    // switch, then the pen colour and the gizmo centre follow the new object.
    EXPECT_EQ(Log, (std::vector<std::string>{"gizmo old", "pvb before", "pen", "centre"}));
    EXPECT_FALSE(Node->Instance) << "the made-current node owns the object";
    EXPECT_TRUE(Owner->Instance) << "its former owner shows it as an instance";
    EXPECT_EQ(CurVObj, &New);
    EXPECT_EQ(LastUsedVO, &New);
    EXPECT_EQ(VolumeObject::RenderStamp, uint16_t(Stamp + 1)) << "an instance invalidates the rectangles";
    EXPECT_NEAR(New.TransformPt({0, 0, 0}).y, 3, 1e-6f) << "placed by the node's matrix";
    EXPECT_EQ(New.CellMax[0], 2) << "bounds recomputed";
    EXPECT_FLOAT_EQ(Pen[0], 0);
    EXPECT_FLOAT_EQ(Pen[2], 1);
    EXPECT_FLOAT_EQ(GeneralPen::Color.w, 128 / 255.0f);

    // Another mode leaves the gizmo centre alone; an owner stays one; a node without an object
    // changes nothing.
    Log.clear();
    // New is already current and Node already owns it, so this call repeats the steps without a
    // change of owner. That is why the hook now logs "pvb after" and the stamp stays.
    VoxToolSettings::CurrentMode = 4;
    VolumeObject::SetCur(Node);
    EXPECT_EQ(Log, (std::vector<std::string>{"pvb after", "pen", "centre"}));
    EXPECT_EQ(VolumeObject::RenderStamp, uint16_t(Stamp + 1)) << "an owner invalidates nothing";
    Log.clear();
    Node->Vob = nullptr;
    CurVObj = &Old;
    VolumeObject::SetCur(Node);
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(CurVObj, &Old);
    VolumeObject::SetCur(nullptr);
    EXPECT_EQ(CurVObj, &Old);
}

TEST(VolumePlace, SceneTests) {
    ServicesGuard g;
    EXPECT_FALSE(HasCubesInfo());
    EXPECT_FALSE(HaveVoxels()) << "no current object";
    VolumeObject o;
    CurVObj = &o;
    EXPECT_TRUE(HasCubesInfo());
    EXPECT_FALSE(HaveVoxels()) << "an empty object";
    // Creating a cell is not enough, as its density is 0. HaveVoxels looks for a cell with the
    // inside flag or a mesh.
    o.GetCell(0, 0, 0, true, false, false);
    EXPECT_FALSE(HaveVoxels()) << "an empty cell";
    // Only the flag is set, not the density, so the answer comes from the flags. Code that writes
    // samples must therefore keep them up to date.
    o.GetCell(0, 0, 0, false, false, false)->Flags |= VolumeCell::HasInside;
    EXPECT_TRUE(HaveVoxels()) << "a cell with inside samples";
    VolumeObject p;
    CurVObj = &p;
    // This cell has a mesh but no inside flag, so the mesh alone must be enough.
    AddSurface(p, 1, 1, 1);
    EXPECT_TRUE(HaveVoxels()) << "a surface mesh";
}
