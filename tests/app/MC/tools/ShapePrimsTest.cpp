// The sphere, ellipsoid and cylinder-family primitives: the sphere's panel edit and undo path,
// the generated meshes (ellipsoid segments, the tube's 321 segments, the gear's profile, the
// hexagonal prism), mesh reuse and rebuilds on edits that keep the old key's sum, the axis and
// reset commands, the merge's 0.01 shrink, and the list order with the sphere's undo record.
#include "app/MC/prims/CylinderPrims.h"
#include "app/MC/prims/RoundPrims.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/prims/WidgetElements.h"
#include "app/core/BinStream.h"
#include "tests/app/MC/WidgetView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

constexpr double Pi = 3.14159265358979323846;

// The tolerance bounds the length of the difference, not each component, and its default of 1e-3
// leaves room for float rounding at coordinates around 100.
bool Near(const cVec3 &a, const cVec3 &b, float Tol = 1e-3f) { return (a - b).Length() <= Tol; }

int Polygons(const comms::cMeshConatainer &m) { return m.GetPolyCount(); }

// Distance from the y axis, whatever the height. The tube, gear and prism meshes stand around that
// axis at unit size, so this reads off a vertex's wall radius as a fraction of the outer one.
float Across(const cVec3 &p) { return std::sqrt(p.x * p.x + p.z * p.z); }

class ShapePrimsTest : public widgettest::WidgetView {};

// Two routes lead to the sphere's widgets. A panel edit goes through OnChangeMember and refreshes
// the ring, the centre sphere and the arrows, with 120 long arrows for a radius of 80. SetParams
// alone reaches the ring and leaves the arrows as they were.
TEST_F(ShapePrimsTest, TheSpheresPanelEditMovesRingAndArrowsAndUndoMovesTheRing) {
    SpherePrim s;
    s.Placer.Radius = 80;
    s.Placer.Center = cVec3(1, 2, 3);
    s.OnChangeMember(nullptr, nullptr, nullptr, "%Radius");
    EXPECT_FLOAT_EQ(s.Placer.Ring->Radius, 80.0f);
    EXPECT_TRUE(Near(s.Placer.CenterSphere->Pos, cVec3(1, 2, 3)));
    for (ArrowPrim *a : s.Placer.Arrows) {
        EXPECT_FLOAT_EQ(a->Length, 120.0f);
    }
    // The undo path: SetParams alone, without the placer's processing.
    s.Placer.Radius = 30;
    s.SetParams();
    EXPECT_FLOAT_EQ(s.Placer.Ring->Radius, 30.0f);
    // Still the length that belongs to radius 80, which shows that SetParams did not run the arrow
    // update.
    EXPECT_FLOAT_EQ(s.Placer.Arrows[0]->Length, 120.0f);
}

// The first size sets the segments around and the second the segments from pole to pole, while the
// mesh holds one more row of vertices than it has segments in that direction. UpdateMesh has to
// compare the sizes one by one, because a sum of them cannot tell 10 by 20 from 20 by 10.
TEST_F(ShapePrimsTest, EllipsoidSegmentsFollowItsSizeAndTheMeshIsKeptUntilASizeChanges) {
    EllipsePrim e;
    VolumeObject o;
    e.Placer.SetParams(cVec3::Zero, cVec3::AxisX, cVec3::AxisY, cVec3::AxisZ, 10, 20, 5);
    e.UpdateMesh(true, &o);
    ASSERT_NE(e.MeshSource, nullptr);
    // 4 * 10 + 1 = 41 segments around, and 2 * 20 + 1 = 41 segments down, which need 42 rows of
    // vertices.
    EXPECT_EQ(e.MeshSource->Positions.Count(), 41 * 42);
    EXPECT_EQ(Polygons(*e.MeshSource), 41 * 41);
    const comms::cMeshConatainer *First = e.MeshSource;
    e.UpdateMesh(true, &o);
    EXPECT_EQ(e.MeshSource, First) << "unchanged sizes reuse the mesh";
    // Swapped sizes keep the old sum a + b = 30 but are another shape.
    e.Placer.SetParams(cVec3::Zero, cVec3::AxisX, cVec3::AxisY, cVec3::AxisZ, 20, 10, 5);
    e.UpdateMesh(true, &o);
    ASSERT_NE(e.MeshSource, nullptr);
    // 4 * 20 + 1 = 81 around and 2 * 10 + 1 = 21 down, so 22 rows. The count is the evidence of a
    // rebuild here, since a new mesh could be allocated at the old one's address.
    EXPECT_EQ(e.MeshSource->Positions.Count(), 81 * 22);
}

// The count is Size * Factor + 1 held within Low and High: 10 * 4 + 1 = 41, while -5 gives -19 and
// is raised to 3. NAN has to end at Low. 1e9 * 4 does not fit a 32-bit int, so the limit must be
// applied before the value is converted.
TEST_F(ShapePrimsTest, SegmentCountsStayWithinTheirBounds) {
    struct Row {
        float Size, Factor;
        int Low, High, Count;
    } Rows[] = {{10, 4, 3, 4096, 41}, {1e9f, 4, 3, 4096, 4096}, {-5, 4, 3, 4096, 3}, {NAN, 2, 2, 2048, 2},
                {0, 2, 2, 2048, 2},   {1e9f, 2, 2, 2048, 2048}};
    for (const Row &r : Rows) {
        EXPECT_EQ(SegmentCount(r.Size, r.Factor, r.Low, r.High), r.Count) << r.Size;
    }
    // Both arguments are too small and are raised to 3 around and 2 down, which makes 3 * (2 + 1)
    // = 9 vertices. The caller owns the returned mesh.
    comms::cMeshConatainer *m = MakeUnitSphereMesh(1, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Positions.Count(), 3 * 3);
    delete m;
}

// Each of the 321 segments contributes four vertices and four polygons, hence 1284 of both. Within
// a group of four, vertex 0 lies on the outer wall and vertex 2 on the inner one. The mesh has
// outer radius 1, and the placer's transform brings in the real radius.
TEST_F(ShapePrimsTest, ANewTubeHas321SegmentsAndItsInnerWallAtHalfTheRadius) {
    TubePrim t;
    VolumeObject o;
    t.UpdateMesh(&o);
    ASSERT_NE(t.MeshSource, nullptr);
    EXPECT_EQ(t.MeshSource->Positions.Count(), 1284);
    EXPECT_EQ(Polygons(*t.MeshSource), 1284);
    for (int k : {0, 100, 320}) {
        EXPECT_NEAR(Across(t.MeshSource->Positions[4 * k]), 1.0f, 1e-5f);
        EXPECT_NEAR(Across(t.MeshSource->Positions[4 * k + 2]), 0.5f, 1e-5f);
    }
}

// The gear has 16 teeth of four profile points, so 64 points stand 360 / 64 = 5.625 degrees apart.
// The prism has one point per corner. Both store four vertices for each profile point, the first
// of them on the outer wall.
TEST_F(ShapePrimsTest, GearAndPrismProfiles) {
    GearPrim g;
    g.UpdateMesh(nullptr);
    ASSERT_NE(g.MeshSource, nullptr);
    ASSERT_EQ(g.MeshSource->Positions.Count(), 64 * 4);
    for (int k = 0; k < 64; k++) {
        const cVec3 &a = g.MeshSource->Positions[4 * k], &b = g.MeshSource->Positions[4 * ((k + 1) % 64)];
        double d = std::atan2(b.z, b.x) - std::atan2(a.z, a.x);
        // atan2 jumps from 180 to -180 degrees, so one neighbouring pair differs by -354.375. The
        // remainder brings that back to 5.625.
        d = std::remainder(d, 2 * Pi) * 180 / Pi;
        EXPECT_NEAR(d, 5.625, 1e-3) << k;
        // Teeth: two points on the root circle, then two on the tip circle.
        EXPECT_NEAR(Across(a), k % 4 >= 2 ? 1.0f : 0.9f, 1e-5f) << k;
    }
    NGonPrim n;
    n.UpdateMesh(nullptr);
    ASSERT_NE(n.MeshSource, nullptr);
    ASSERT_EQ(n.MeshSource->Positions.Count(), 6 * 4);
    for (int k = 0; k < 6; k++) {
        const cVec3 &p = n.MeshSource->Positions[4 * k];
        // The expected angle is wrapped into the range of atan2: corner 4 lies at 240 degrees and
        // is compared as -120.
        EXPECT_NEAR(std::atan2(p.z, p.x), std::remainder(2 * Pi * k / 6, 2 * Pi), 1e-5) << k;
        EXPECT_NEAR(Across(p), 1.0f, 1e-5f);
        EXPECT_NEAR(Across(n.MeshSource->Positions[4 * k + 3]), 0.5f, 1e-5f);
    }
    // An order below 3 from a record is raised to 3.
    n.GearOrder = 0;
    n.UpdateMesh(nullptr);
    // UpdateMesh writes the raised order back into the member, so the panel value and the mesh
    // agree: 3 corners of 4 vertices make 12.
    EXPECT_EQ(n.GearOrder, 3);
    ASSERT_NE(n.MeshSource, nullptr);
    EXPECT_EQ(n.MeshSource->Positions.Count(), 12);
}

// Each edit changes several parameters while their sum stays the same, so a mesh key made by
// adding them would miss the change and keep a stale mesh. The check must notice every single
// value.
TEST_F(ShapePrimsTest, EditsThatKeepTheOldKeySumRebuildTheTubeAndTheGear) {
    TubePrim t;
    t.UpdateMesh(nullptr);
    // 40 + 0.5 = 40.25 + 0.25.
    t.Placer.R0 = t.Placer.R1 = 40.25f;
    t.RadiusRelation = 0.25f;
    t.UpdateMesh(nullptr);
    ASSERT_NE(t.MeshSource, nullptr);
    // Vertex 2 is on the inner wall of the first segment. A stale mesh would still show 0.5 here.
    EXPECT_NEAR(Across(t.MeshSource->Positions[2]), 0.25f, 1e-5f);

    GearPrim g;
    g.UpdateMesh(nullptr);
    // 16 + 0.1 + 0.5 + 0.5 = 17 + 0 + 0 + 0.1.
    g.GearOrder = 17, g.GearDepth = 0.0f, g.GearSharpness = 0.0f, g.RadiusRelation = 0.1f;
    g.UpdateMesh(nullptr);
    ASSERT_NE(g.MeshSource, nullptr);
    // 17 teeth of four points, 68 profile points in all.
    EXPECT_EQ(g.MeshSource->Positions.Count(), 68 * 4);
    const comms::cMeshConatainer *Kept = g.MeshSource;
    g.UpdateMesh(nullptr);
    EXPECT_EQ(g.MeshSource, Kept) << "nothing changed: the mesh is kept";
}

// The Along commands turn the segment about P0 and keep its length of 100. Fwd shifts both ends by
// the segment's own vector, so P0 lands where P1 was, and Back reverses that, which puts P0 at the
// origin again before AlongZ.
TEST_F(ShapePrimsTest, AxisCommandsTurnAndShiftTheSegment) {
    CylinderPrim c;
    EXPECT_TRUE(Near(c.Placer.P1, cVec3(0, 100, 0)));
    c.AlongMY();
    EXPECT_TRUE(Near(c.Placer.P0, cVec3::Zero));
    EXPECT_TRUE(Near(c.Placer.P1, cVec3(0, -100, 0)));
    c.Fwd();
    EXPECT_TRUE(Near(c.Placer.P0, cVec3(0, -100, 0)));
    EXPECT_TRUE(Near(c.Placer.P1, cVec3(0, -200, 0)));
    c.Back();
    c.AlongZ();
    EXPECT_TRUE(Near(c.Placer.P1, cVec3(0, 0, 100)));
    c.ResetAxis();
    EXPECT_TRUE(Near(c.Placer.P1, cVec3(0, 100, 0)));
}

// The same command has a different reach by kind. On the tube it keeps P0, stands the segment up
// along y with length 100 and restores radius 40 as well as the scales. On the cone the ends and
// radii survive, and it takes ResetPositions to restore the axis and the 0.1 tip.
TEST_F(ShapePrimsTest, ResetScalesOnATubeResetsTheShapeAndOnAConeOnlyTheScales) {
    TubePrim t;
    // After the two ends come both radii and then both scales, so here the radii are 10 and the
    // scales 2 and 3.
    t.Placer.SetParams(cVec3(5, 5, 5), cVec3(5, 5, 60), 10, 10, 2, 3);
    t.ResetScales();
    EXPECT_TRUE(Near(t.Placer.P1, cVec3(5, 105, 5)));
    EXPECT_FLOAT_EQ(t.Placer.R0, 40.0f);
    EXPECT_FLOAT_EQ(t.Placer.S0, 1.0f);
    EXPECT_FLOAT_EQ(t.Placer.S1, 1.0f);

    ConePrim c;
    EXPECT_FLOAT_EQ(c.Placer.R1, 0.1f);
    c.Placer.SetParams(cVec3(5, 5, 5), cVec3(5, 5, 60), 10, 2, 2, 3);
    c.ResetScales();
    EXPECT_TRUE(Near(c.Placer.P1, cVec3(5, 5, 60)));
    EXPECT_FLOAT_EQ(c.Placer.R0, 10.0f);
    EXPECT_FLOAT_EQ(c.Placer.R1, 2.0f);
    EXPECT_FLOAT_EQ(c.Placer.S0, 1.0f);
    c.ResetPositions();
    EXPECT_TRUE(Near(c.Placer.P1, cVec3(0, 100, 0)));
    EXPECT_FLOAT_EQ(c.Placer.R1, 0.1f);
}

// The radius is measured as the distance between the images of the origin and of the unit x
// vector, so the position cancels out. The tolerance of 1e-3 is a tenth of the shrink and keeps 40
// and 39.99 apart. MergeMatrix must leave the placer's own radii unchanged, or repeated merges
// would thin the tube step by step.
TEST_F(ShapePrimsTest, AMergedTubeIs001Thinner) {
    TubePrim t;
    const cMat4 Drawn = t.Placer.GetTransform(cMat4::Identity), Merged = t.MergeMatrix();
    const cVec3 Axis = cVec3::TransformCoordinate(cVec3::Zero, Drawn);
    EXPECT_NEAR((cVec3::TransformCoordinate(cVec3::AxisX, Drawn) - Axis).Length(), 40.0f, 1e-3f);
    EXPECT_NEAR((cVec3::TransformCoordinate(cVec3::AxisX, Merged) - Axis).Length(), 39.99f, 1e-3f);
    EXPECT_FLOAT_EQ(t.Placer.R0, 40.0f) << "the radii are put back";
}

// The expected list is a head common to all six kinds, then the kind's own members, then a common
// tail. The vectors are compared element by element, so a member registered in another place fails
// as surely as a missing one.
TEST_F(ShapePrimsTest, EachKindRegistersItsMembersInOrder) {
    struct Row {
        BasePrim *P;
        std::vector<std::string> Own;
    } Rows[] = {
        {new CylinderPrim, {"Radius1", "Radius2", "Scale1", "Scale2"}},
        {new ConePrim, {"%Radius1", "Scale1", "Scale2"}},
        {new CapsulePrim, {"%Radius1", "%Radius2", "Scale1", "Scale2", "CapScale1", "CapScale2"}},
        {new TubePrim, {"%Radius1", "RadiusRelation", "Scale1", "Scale2"}},
        {new GearPrim, {"%Radius1", "RadiusRelation", "GearDepth", "GearSharpness", "GearOrder"}},
        {new NGonPrim, {"%Radius1", "RadiusRelation", "GearOrder"}},
    };
    for (Row &r : Rows) {
        r.P->RegisterMembers();
        OneClassStorage *s = r.P->GetClassStorage();
        std::vector<std::string> Names;
        for (int i = 0; i < s->Members.Count(); i++) {
            Names.emplace_back(s->Members[i]->Name);
        }
        std::vector<std::string> Want = {"8",  "#X",   "#-X",   "#Y",    "#-Y",   "#Z",    "#-Z", "#<--", "#-->",
                                         "4",  "Pos1", "%$p1x", "%$p1y", "%$p1z", "4",     "Pos2", "%$p2x", "%$p2y",
                                         "%$p2z"};
        Want.insert(Want.end(), r.Own.begin(), r.Own.end());
        Want.insert(Want.end(), {"3", "ResetScales", "ResetPositions", "ResetAxis"});
        EXPECT_EQ(Names, Want) << r.P->GetClassName();
        delete r.P;
    }
}

// The list order follows the slots in Make and not the order of the install calls: CubPrim is
// installed after the round kinds, yet it stands between the sphere and the ellipsoid. The second
// half writes an undo record, changes the sphere and reads the record back.
TEST_F(ShapePrimsTest, TheKindsAreListedInOrderAndTheSpheresUndoRecordKeepsIt) {
    using VST = VoxelSculptTool;
    // An array of function pointers, one factory per kind, kept so that the static table can be
    // refilled at the end.
    BasePrim *(*Kept[cVoxPrim_Kinds::Count])();
    decltype(cVoxPrim_Kinds::MakeFreeForm) KeptFreeForm = nullptr;
    for (int k = 0; k < cVoxPrim_Kinds::Count; k++) {
        Kept[k] = cVoxPrim_Kinds::Make[k];
        cVoxPrim_Kinds::Make[k] = nullptr;
    }
    // No free-form folders: only the kinds installed here are listed.
    KeptFreeForm = cVoxPrim_Kinds::MakeFreeForm;
    cVoxPrim_Kinds::MakeFreeForm = nullptr;
    const int Mode = VST::CurrentMode;
    InstallRoundPrims();
    InstallCubPrim();
    InstallCylinderPrims();
    VST::PrimIndex = 0;
    VST::PRefresh();
    std::vector<std::string> Names;
    for (int i = 0; i < VST::PrimList.Count(); i++) {
        Names.push_back(VST::PrimList[i]->GetClassName());
    }
    EXPECT_EQ(Names, (std::vector<std::string>{"SpherePrim", "CubPrim", "EllipsePrim", "CylinderPrim", "ConePrim",
                                               "CapsulePrim", "TubePrim", "NGonPrim", "GearPrim"}));
    VST::CurrentMode = 37;
    VST::ProcessPrimitivesCreation();
    auto *s = dynamic_cast<SpherePrim *>(VST::PrimParam.Pointee);
    ASSERT_NE(s, nullptr);
    s->Placer.SetParams(cVec3(4, 5, 6), 33);
    MemoryBinStream Out;
    VoxPrimUndo::Write(Out);
    // Overwrites the recorded centre and radius, so the values checked after Undo can only come
    // from the record.
    s->Placer.SetParams(cVec3::Zero, 50);
    MemoryBinStream In;
    // Undo gets the record without the first four bytes that Write put out. The read position then
    // goes back to 0, so that reading starts at the beginning of the copied data.
    In.Write(Out.GetData() + 4, unsigned(Out.Size() - 4));
    In.SetReadPos(0);
    VoxPrimUndo().Undo(In);
    // The primitive is fetched again because Undo may have put another object into PrimParam, and
    // s must not be used after that.
    auto *r = dynamic_cast<SpherePrim *>(VST::PrimParam.Pointee);
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->Placer.Ring->Radius, 33.0f) << "undo moves the ring";
    EXPECT_TRUE(Near(r->Placer.CenterSphere->Pos, cVec3(4, 5, 6)));

    VST::CurrentMode = Mode;
    VST::PRefresh();
    VST::PrimList.DeleteAll();
    for (int k = 0; k < cVoxPrim_Kinds::Count; k++) {
        cVoxPrim_Kinds::Make[k] = Kept[k];
    }
    cVoxPrim_Kinds::MakeFreeForm = KeptFreeForm;
}

} // namespace

namespace {

// Unit y = 1 is the outer pole of either cap: 100 + 40 = 140 on the upper one and 0 - 40 = -40 on
// the lower one, whose matrix therefore points down. With both ends at one point there is no axis
// to build from, so PartMatrices returns false and CreateObject has to cope with that.
TEST_F(ShapePrimsTest, ACapsuleWithCoincidingEndsHasNoPartsAndMergesNothing) {
    CapsulePrim c;
    cMat4 M[3];
    ASSERT_TRUE(c.PartMatrices(M));
    // The cap on Pos2 reaches a radius (40) beyond the end: y = 1 + 2 r / L of the unit shape.
    const cVec3 Tip = cVec3::TransformCoordinate(cVec3(0, 1, 0), M[0]);
    EXPECT_TRUE(Near(Tip, cVec3(0, 140, 0))) << Tip.y;
    const cVec3 Foot = cVec3::TransformCoordinate(cVec3(0, 1, 0), M[1]);
    EXPECT_TRUE(Near(Foot, cVec3(0, -40, 0))) << Foot.y;
    c.Placer.SetParams(cVec3(1, 1, 1), cVec3(1, 1, 1), 40, 40, 1, 1);
    EXPECT_FALSE(c.PartMatrices(M));
    VolumeObject o;
    c.CreateObject(&o, 0);
    VOCellCash Cache;
    EXPECT_LE(o.GetPreciseValue(1, 1, 1, Cache, false), 32767);
}

} // namespace
