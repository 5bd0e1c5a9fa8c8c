// The field-shape engine: flood fill and box scan, the combination table, storage settling,
// intersect mode, budgets, the doubling kernels and thread-count independence.
#include "app/MC/voxel/DensityDoubling.h"
#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/voxel/FieldFunctions.h"
#include "app/MC/voxel/FieldShapes.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/tools/SurfaceModificator.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <tbb/global_control.h>
#include <vector>

using comms::cList;
using comms::cVec2;
using comms::cVec3;
using SM = SurfaceModificator;

namespace {
// The test sphere: 0.5 on the surface, a ramp of gWidth voxels across it.
cVec3 gCentre(0, 0, 0);
// A field function takes just a point, so its shape goes through these globals. They outlive a
// test: set the ones a field reads before using it.
float gRadius = 10, gWidth = 4, gValue = 0;
// With radius 10 and width 4 the value is 1 at distance 8, 0.5 at 10 and 0 at 12. It is not
// clamped: it goes on rising inwards and turns negative outside.
float Sphere(const cVec3 &p) { return 0.5f + (gRadius - (p - gCentre).Length()) / gWidth; }
float ClampedSphere(const cVec3 &p) { return std::clamp(Sphere(p), 0.0f, 1.0f); }
// gValue inside the cube [0, 8]^3 (one cell and its shared samples), 0 elsewhere.
float CellValue(const cVec3 &p) {
    const bool In = p.x >= 0 && p.x <= 8 && p.y >= 0 && p.y <= 8 && p.z >= 0 && p.z <= 8;
    return In ? gValue : 0.0f;
}
// gValue inside the sphere's surface, 0 outside.
float InsideValue(const cVec3 &p) { return (p - gCentre).Length() < gRadius ? gValue : 0.0f; }
// Full strength over the open strip 0 < y, z < 8: the flood runs along x only.
float Strip(const cVec3 &p) { return p.y > 0 && p.y < 8 && p.z > 0 && p.z < 8 ? 1.0f : 0.0f; }
// (1, 1) inside the sphere.
cVec2 SphereWeighted(const cVec3 &p) {
    const bool In = (p - gCentre).Length() < gRadius;
    return In ? cVec2(1, 1) : cVec2(0, 0);
}
// Must point at the object being changed before Grow is used as a field.
VolumeObject *gReadFrom = nullptr;
// Grows by reading the object's own density one voxel along x, plus a sphere.
float Grow(const cVec3 &p) {
    // The density is scaled to 0 .. 1 and read beside the point, so the result depends on what the
    // object holds at that moment. That is why the growth case asks for the temporary buffer.
    return gReadFrom->GetInterpValue(p + cVec3(1, 0.5f, 0), false) / 65535.0f + 0.3f * Sphere(p);
}

// Sets the brush radius for one scope and puts the old values back at its end. The shape code
// takes its probe step from this radius: in these tests 0.5 gives step 1, 2 gives step 2 and 6
// gives step 4.
struct BrushRadius {
    // The old values are read in the member initialisers, before the body overwrites both statics.
    BrushRadius(float r) : Radius(SM::Radius), PrevR(SM::PrevR) { SM::Radius = SM::PrevR = r; }
    ~BrushRadius() {
        SM::Radius = Radius;
        SM::PrevR = PrevR;
        vc_LongStrokeField = LongField;
    }
    float Radius, PrevR;
    // Saved here because a shape call may leave another long-stroke field behind.
    VoxFieldFunc LongField = vc_LongStrokeField;
};

int Sample(VolumeObject &o, int x, int y, int z) {
    // A new cache for each read, so no cell looked up for an earlier object or state is used
    // again.
    VOCellCash c;
    return o.GetPreciseValue(x, y, z, c, false);
}

// A cell of uniform value v with an array, its changed bit cleared.
VolumeCell *Filled(VolumeObject &o, int x, int y, int z, uint16_t v) {
    VolumeCell *Cell = o.GetCell(x, y, z, true, false, false);
    // The value goes in before Explicit, which spreads it over the new array. The array is still
    // there on return, and callers write into Vox directly.
    Cell->Uniform = v;
    Cell->Explicit(3, false);
    Cell->Compact(false, false);
    // Cleared last, so that a changed bit found later comes from the shape under test and not from
    // this setup.
    Cell->Flags &= uint8_t(~(VolumeCell::Dirty | VolumeCell::UniformKept));
    return Cell;
}

// Every cell's key, value or samples and flags, in key order.
std::map<std::tuple<int, int, int>, std::vector<uint16_t>> Dump(VolumeObject &o) {
    // An ordered map makes two dumps comparable whatever order the hash table walks its cells in.
    std::map<std::tuple<int, int, int>, std::vector<uint16_t>> Out;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        const VolumeCell *Cell = r->value;
        // The value and flags come first and the samples follow if there is an array, so a uniform
        // cell and one with an array differ in length even when they hold the same density.
        std::vector<uint16_t> v{Cell->Uniform, uint16_t(Cell->Flags)};
        if (Cell->Vox != nullptr) {
            v.insert(v.end(), Cell->Vox, Cell->Vox + VolumeCell::NumSamples);
        }
        Out[{int(r->key.V1), int(r->key.V2), int(r->key.V3)}] = v;
    }
    return Out;
}

// The capsule field's globals as a segment stroke sets them.
void SetCapsule(const cVec3 &a, const cVec3 &b, float R1, float R2) {
    vo_SegPos1 = a;
    vo_SegDir = FastNormalized(b - a);
    const float L = FastLength(b - a);
    // A capsule whose ends coincide is a ball. The tiny length keeps a division by vo_SegL finite.
    vo_SegL = L > 0 ? L : 1e-10f;
    vo_SegR1 = R1;
    // The radius is held as the first end's value and the change towards the second: 4 and 13 are
    // stored as 4 and 9.
    vo_SegR21 = R2 - R1;
    vo_Border = 4;
}
// The capsule field under another name: nothing is known of its bounds, every sample is evaluated.
float EveryVoxelCapsule(const cVec3 &p) { return GetSphereSegValue(p); }
// The sphere field, unknown to the bounds.
float EveryVoxelSphere(const cVec3 &p) { return GetSphereValue(p); }

std::set<std::tuple<int, int, int>> Marked(VolumeObject &o) {
    std::set<std::tuple<int, int, int>> Out;
    hash_context c;
    while (auto *r = o.RemeshCells.next_key(c)) {
        Out.insert({int(r->key.V1), int(r->key.V2), int(r->key.V3)});
    }
    return Out;
}
} // namespace

TEST(FieldShapes, SamplesAndProbesOfAnyFloat) {
    const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    // A sample is cut to 0 .. 65535, while a probe keeps its sign. 0.5 * 65535 = 32767.5 is
    // truncated to 32767, and -0.5 gives the sample 0 but the probe -32767. NaN counts as 0 in
    // both.
    struct Row {
        float f;
        int Sample, Probe;
    } Rows[] = {
        {0.5f, 32767, 32767}, {1.0f, 65535, 65535}, {2.0f, 65535, 65535}, {-0.5f, 0, -32767},
        {NaN, 0, 0},          {Inf, 65535, 65535},  {-Inf, 0, -65535},    {-1e30f, 0, -65535},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(FieldToSample(r.f), r.Sample) << r.f;
        EXPECT_EQ(FieldToProbe(r.f), r.Probe) << r.f;
    }
}

TEST(FieldShapes, SphereOverEmptySpaceChangesOnlyItsBand) {
    BrushRadius r(0.5f); // probe every boundary sample
    VolumeObject o;
    gCentre = cVec3(3.3f, -2.1f, 5.6f);
    gRadius = 10;
    gWidth = 4;
    // A full cell inside: already denser, so neither changed nor marked.
    Filled(o, 0, 0, 0, 65535);
    // The box is just the centre point: the flood fill finds the rest of the sphere from there.
    o.CreateFuncShape(Sphere, gCentre, {gCentre, gCentre}, 0, false, false, false);
    int Mismatches = 0;
    // The ramp ends 12 voxels from the centre, so along z the sphere covers -6.4 .. 17.6. The
    // ranges go past it on all sides and also check that nothing was written outside.
    for (int z = -12; z <= 22; z++) {
        for (int y = -18; y <= 16; y++) {
            for (int x = -12; x <= 18; x++) {
                // Samples 0 .. 7 on each axis are expected from the full cell. At 8 the next cell
                // answers, and it holds the sphere's value.
                const bool Full = x >= 0 && x < 8 && y >= 0 && y < 8 && z >= 0 && z < 8;
                const int Want = Full ? 65535 : FieldToSample(Sphere(cVec3(float(x), float(y), float(z))));
                Mismatches += Sample(o, x, y, z) != Want;
            }
        }
    }
    EXPECT_EQ(Mismatches, 0);
    int Changed = 0;
    hash_context c;
    while (auto *e = o.Cells.next_key(c)) {
        const VolumeCell *Cell = e->value;
        // The object started empty apart from the full cell, so any density found elsewhere was
        // put there by the sphere.
        const bool Raised = Cell->Vox != nullptr || Cell->Uniform != 0;
        const bool Marked = o.RemeshCells.get(e->key) != nullptr;
        const bool Kept = e->key.V1 == 0 && e->key.V2 == 0 && e->key.V3 == 0;
        EXPECT_EQ(Marked, Raised && !Kept) << "marked exactly when changed";
        EXPECT_EQ(Cell->Flags & VolumeCell::UniformKept, 0) << "uniform arrays dropped";
        EXPECT_NE(Cell->Backup, nullptr) << "every touched cell has its undo copy";
        Changed += Marked;
    }
    // Without enough changed cells the checks in the loop would prove little.
    EXPECT_GT(Changed, 20);
    const VolumeCell *Kept = o.GetCell(0, 0, 0, false, false, false);
    EXPECT_EQ(Kept->Vox, nullptr);
    EXPECT_EQ(Kept->Flags & VolumeCell::Dirty, 0) << "an unchanged sample sets no changed bit";
}

TEST(FieldShapes, CombinationTable) {
    // A cell at S under a field of F (F = 3000 inside the cell's own cube).
    struct Row {
        // Separates two kinds of carving. For S = 5000 and F = 3000, the plain carve gives
        // min(5000, 62535) = 5000 and the carve with Add gives 5000 - 3000 = 2000.
        bool Add;
        int Mode, S, Want;
        const char *Why;
    } Rows[] = {
        {false, 0, 1000, 3000, "union takes the larger"},  {false, 1, 1000, 1000, "carve: min(S, 65535 - F)"},
        {false, 1, 64000, 62535, "carve takes out F"},     {false, 2, 1000, 1000, "intersect: min(S, F)"},
        {false, 2, 5000, 3000, "intersect: min(S, F)"},    {true, 0, 1000, 3000, "add: the larger"},
        {true, 1, 1000, 0, "S - F saturates at 0"},        {true, 1, 5000, 2000, "S - F"},
        {true, 2, 1000, 0, "intersect with add: S - F"},
    };
    BrushRadius r(0.5f);
    // The extra half keeps float rounding from truncating the field's sample to 2999.
    gValue = 3000.5f / 65535.0f;
    for (const Row &w : Rows) {
        VolumeObject o;
        Filled(o, 0, 0, 0, uint16_t(w.S));
        o.CreateFuncShape(CellValue, cVec3(4, 4, 4), {{0, 0, 0}, {8, 8, 8}}, w.Mode, w.Add, false, false);
        const VolumeCell *Cell = o.GetCell(0, 0, 0, false, false, false);
        ASSERT_NE(Cell, nullptr) << w.Why;
        // The field is constant over the whole cell, shared samples included, so all samples end
        // equal and the cell falls back to one value.
        EXPECT_EQ(Cell->Vox, nullptr) << w.Why << ": one value, array dropped";
        EXPECT_EQ(Cell->Uniform, w.Want) << w.Why;
        // A cell is marked for remeshing just when its density changed. The carve and the
        // intersection that leave 1000 at 1000 must not mark it.
        EXPECT_EQ(o.RemeshCells.get(VolumeObject::Key(0, 0, 0)) != nullptr, w.Want != w.S) << w.Why;
        ASSERT_NE(Cell->Backup, nullptr);
        EXPECT_EQ(Cell->Backup->Uniform, w.S) << "the undo copy holds the old value";
    }
}

TEST(FieldShapes, CarveOfAFullCellLeavesItUniformEmpty) {
    BrushRadius r(0.5f);
    VolumeObject o;
    VolumeCell *Cell = Filled(o, 0, 0, 0, 0);
    for (int i = 0; i < VolumeCell::NumSamples; i++) {
        // Differing samples force the cell to keep an array, and the value tells the index: Vox[5]
        // is 20005, which the undo copy is checked for below.
        Cell->Vox[i] = uint16_t(20000 + i);
    }
    // The samples were written behind the cell's back, so its summary has to be refreshed before
    // the shape code relies on it.
    Cell->Compact(false, false);
    ASSERT_NE(Cell->Vox, nullptr);
    gCentre = cVec3(4, 4, 4);
    // The cell's corners are 6.93 from the centre, where the field is 0.5 + (30 - 6.93) / 4 = 6.3.
    // It is full strength over the whole cell, and min(S, 65535 - 65535) leaves 0.
    gRadius = 30;
    o.CreateFuncShape(Sphere, gCentre, {gCentre, gCentre}, 1, false, false, false);
    EXPECT_EQ(Cell->Vox, nullptr);
    EXPECT_EQ(Cell->Uniform, 0);
    ASSERT_NE(Cell->Backup, nullptr);
    ASSERT_NE(Cell->Backup->Vox, nullptr);
    EXPECT_EQ(Cell->Backup->Vox[5], 20005);
    // Whatever the carve touched in empty space kept no array either.
    int Arrays = 0;
    hash_context c;
    while (auto *e = o.Cells.next_key(c)) {
        Arrays += e->value->Vox != nullptr;
    }
    EXPECT_EQ(Arrays, 0);
}

TEST(FieldShapes, IntersectEmptiesWhatTheFieldMissed) {
    BrushRadius r(0.5f);
    VolumeObject o;
    Filled(o, 0, 0, 0, 65535);
    // This cell starts at x = 80. The sphere's ramp ends 5 voxels from its centre, at x = 9, so
    // the flood fill does not get here.
    Filled(o, 10, 0, 0, 65535);
    VolumeCell *Far = o.GetCell(10, 0, 0, false, false, false);
    // Attributes are allocated so that the test can see them released along with the density.
    ASSERT_TRUE(Far->AllocAttributes());
    gCentre = cVec3(4, 4, 4);
    gRadius = 3;
    // Mode 2 has a second part after the flood fill: cells that the field did not reach count as
    // outside and are emptied, since the intersection with nothing is nothing.
    o.CreateFuncShape(Sphere, gCentre, {gCentre, gCentre}, 2, false, false, false);
    EXPECT_EQ(Far->Vox, nullptr);
    EXPECT_EQ(Far->Uniform, 0);
    EXPECT_EQ(Far->Attrib, nullptr);
    ASSERT_NE(Far->Backup, nullptr) << "backed up before it was emptied";
    EXPECT_EQ(Far->Backup->Uniform, 65535);
    EXPECT_EQ(Far->Flags & 7, 7);
    EXPECT_NE(o.RemeshCells.get(VolumeObject::Key(10, 0, 0)), nullptr);
    EXPECT_EQ(Sample(o, 4, 4, 4), FieldToSample(Sphere(cVec3(4, 4, 4))));
    // The corner is 6.93 from the centre: 0.5 + (3 - 6.93) / 4 = -0.48, which becomes the sample
    // 0.
    EXPECT_EQ(Sample(o, 0, 0, 0), 0) << "outside the sphere: min(S, 0)";
    hash_context c;
    while (auto *e = o.Cells.next_key(c)) {
        EXPECT_EQ(e->value->Flags & VolumeCell::Locked, 0) << "the marks are cleared";
    }
}

TEST(FieldShapes, NonFiniteFieldsCountAsZeroOrClamp) {
    const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float Value;
        int Want;
    } Rows[] = {{NaN, 0}, {Inf, 65535}, {-Inf, 0}, {1e30f, 65535}};
    BrushRadius r(0.5f);
    for (const Row &w : Rows) {
        VolumeObject o;
        gCentre = cVec3(4, 4, 4);
        gRadius = 6;
        gValue = w.Value;
        // The start point lies inside the sphere, so the non-finite value is met at the first
        // probes as well as in the samples.
        o.CreateFuncShape(InsideValue, gCentre, {gCentre, gCentre}, 0, false, true, false);
        EXPECT_EQ(Sample(o, 4, 4, 4), w.Want) << w.Value;
        // NaN and negative infinity count as 0 and take nothing away, so 40000 stays. Positive
        // infinity and 1e30 count as full strength and leave 0 with either kind of carving.
        for (bool Add : {false, true}) {
            VolumeObject c;
            Filled(c, 0, 0, 0, 40000);
            c.CreateFuncShape(InsideValue, gCentre, {gCentre, gCentre}, 1, Add, false, false);
            EXPECT_EQ(Sample(c, 4, 4, 4), w.Want == 0 ? 40000 : 0) << w.Value << " carved";
        }
        VolumeObject p;
        // The second component is gValue outside the sphere too, so non-finite numbers also reach
        // places where the first component is 0.
        p.CreateFuncShapeWeighted([](const cVec3 &q) { return cVec2(InsideValue(q), gValue); }, gCentre,
                                  {gCentre, gCentre}, false, false);
        EXPECT_LE(Sample(p, 4, 4, 4), 65535) << w.Value << " weighted";
    }
    // Later tests share this global and should not start with the last row's value.
    gValue = 0;
}

TEST(FieldShapes, OnlyChangesFollowsWhereTheDensityWouldChange) {
    BrushRadius r(0.5f);
    VolumeObject o;
    gCentre = cVec3(4, 4, 4);
    gRadius = 6;
    // Already there: a probe for changes finds nothing, so nothing is touched.
    o.CreateFuncShape(Sphere, gCentre, {gCentre, gCentre}, 0, false, false, false);
    // Without this the undo copies of the first call would still be counted, and BackupCount could
    // not show that the second call touched no cell.
    DropBackups(o);
    const auto Before = Dump(o);
    o.CreateFuncShape(Sphere, gCentre, {gCentre, gCentre}, 0, false, true, false);
    EXPECT_EQ(Dump(o), Before);
    EXPECT_EQ(o.BackupCount, 0) << "no cell touched";
    // A larger sphere changes things again.
    gRadius = 9;
    o.CreateFuncShape(Sphere, gCentre, {gCentre, gCentre}, 0, false, true, false);
    // The point is 8 from the centre. With radius 6 the field there was 0, with radius 9 it is 0.5
    // + 1 / 4 = 0.75, which gives the sample 49151.
    EXPECT_EQ(Sample(o, 4 + 8, 4, 4), FieldToSample(Sphere(cVec3(12, 4, 4))));
    cList<tri_DWORD> Seeds;
    Seeds.Add(VolumeObject::Key(0, 0, 0));
    const auto Grown = Dump(o);
    // This overload starts from cells instead of a point. The clamped field is used because a
    // probe keeps its sign: outside the sphere the plain one could give -32767 where the object
    // stores 0, which would look like a difference.
    o.CreateFuncShape(ClampedSphere, Seeds, 0, false, true, false);
    EXPECT_EQ(Dump(o), Grown) << "seeded from cells: no difference of 2 or more";
}

TEST(FieldShapes, WeightedBoxScanSpansAtMost99Cells) {
    // Cells are 8 voxels wide and the rows fit a border of 4: the box starts at 4 - 4 = 0 in cell
    // 0, and 780 + 4 = 784 is in cell 98, while 788 + 4 = 792 is in cell 99.
    struct Row {
        float MaxX;
        bool Runs;
        const char *Why;
    } Rows[] = {
        {780, true, "cells 0 .. 98 with the border: 99"},
        {788, false, "cells 0 .. 99: 100"},
    };
    gCentre = cVec3(20, 20, 20);
    gRadius = 6;
    for (const Row &r : Rows) {
        VolumeObject o;
        o.CreateFuncShapeWeighted(SphereWeighted, gCentre, {{4, 4, 4}, {r.MaxX, 36, 36}}, false, false);
        EXPECT_EQ(Sample(o, 20, 20, 20), r.Runs ? 65535 : 0) << r.Why;
        // A box that is too wide is refused as a whole, with no cell created, instead of being cut
        // to the limit.
        EXPECT_EQ(o.Cells.elem_count() > 0, r.Runs) << r.Why;
        if (r.Runs) {
            EXPECT_EQ(Sample(o, 20, 28, 20), 0) << "outside the sphere the weight is 0";
        }
    }
}

TEST(FieldShapes, FloodFillStopsAtItsBudget) {
    BrushRadius r(0.5f);
    VolumeObject o;
    // The strip has no end along x, so nothing but the queue budget stops this call.
    o.CreateFuncShape(Strip, cVec3(4, 4, 4), {{4, 4, 4}, {4, 4, 4}}, 0, false, false, false);
    // Every touched strip cell queues three untouched side neighbours (its -Z probes come
    // before the first non-zero one) and the next one along x, until the 150,000 queue
    // entries are used up.
    const int Cells = o.Cells.elem_count();
    // Four queue entries for each cell make about 150000 / 4 = 37500 cells. The tolerance of 20
    // entries allows for some 5 cells at the ends of the row.
    EXPECT_NEAR(4.0 * Cells, 150000.0, 20.0);
    hash_context c;
    int Lo = 0, Hi = 0;
    while (auto *e = o.Cells.next_key(c)) {
        EXPECT_EQ(int(e->key.V2), 0);
        EXPECT_EQ(int(e->key.V3), 0);
        Lo = std::min(Lo, int(e->key.V1));
        Hi = std::max(Hi, int(e->key.V1));
    }
    // Keys are unique and all lie on one line, so a span as long as the cell count leaves no gap.
    EXPECT_EQ(Hi - Lo + 1, Cells) << "one unbroken row";
}

TEST(FieldShapes, DoublingKernels) {
    // Parents at 0x8000 around (0, 0, 0); the parent itself holds 100 at (2, 2, 2) and 65000 at
    // (6, 2, 2). The parents move into the undo copies and the children are fresh cells.
    using Kernel = VolumeCell *(VolumeObject::*)(int, int, int);
    struct Row {
        // Both kernels have the same signature, so a member pointer runs them through the same
        // steps.
        Kernel k;
        bool Thresholds; // only the averaging kernel cuts off at 100 and 65000
    } Rows[] = {{&VolumeObject::GrowDensityInCell2, true}, {&VolumeObject::GrowDensityInCell, false}};
    for (const Row &w : Rows) {
        const Kernel k = w.k;
        VolumeObject o;
        // The neighbours are filled too, because averaging near a cell's border reads samples
        // across it.
        for (int z = -1; z <= 1; z++) {
            for (int y = -1; y <= 1; y++) {
                for (int x = -1; x <= 1; x++) {
                    Filled(o, x, y, z, 0x8000);
                }
            }
        }
        VolumeCell *Parent = o.GetCell(0, 0, 0, false, false, false);
        Parent->Vox[VolumeCell::Index(2, 2, 2)] = 100;
        Parent->Vox[VolumeCell::Index(6, 2, 2)] = 65000;
        for (int z = -1; z <= 1; z++) {
            for (int y = -1; y <= 1; y++) {
                for (int x = -1; x <= 1; x++) {
                    // The kernels read the parents from the undo copies. All 27 have to be moved
                    // before the first child is made, or children and parents would share the same
                    // keys.
                    o.MoveToBackup(x, y, z);
                }
            }
        }
        // Fills the offset and weight table that the averaging needs, so it comes before the
        // kernel call.
        SetupAvTypes();
        ASSERT_NE((o.*k)(0, 0, 0), nullptr);
        const VolumeCell *Low = o.GetCell(0, 0, 0, false, false, false);
        const VolumeCell *High = o.GetCell(1, 0, 0, false, false, false);
        // This child covers the parent's samples 4 .. 8 on each axis. The two altered samples have
        // y = z = 2 and do not reach it.
        const VolumeCell *Plain = o.GetCell(1, 1, 1, false, false, false);
        ASSERT_NE(Low->Vox, nullptr);
        ASSERT_NE(High->Vox, nullptr);
        for (int c = 0; c < 8 && w.Thresholds; c++) {
            // Each parent sample covers two child samples on each axis, and the bits of c pick one
            // of the eight. Parent 2 becomes 4 and 5 in the low child; parent 6 becomes 12 and 13,
            // which are 4 and 5 in the child that starts at 8.
            const int i = 4 + (c & 1), j = 4 + ((c >> 1) & 1), l = 4 + ((c >> 2) & 1);
            EXPECT_EQ(Low->Vox[VolumeCell::Index(i, j, l)], 0) << "a parent at 100 gives 0";
            EXPECT_EQ(High->Vox[VolumeCell::Index(i, j, l)], 65535) << "a parent at 65000 gives 65535";
        }
        EXPECT_EQ(Plain->Vox, nullptr) << "a parent at 0x8000 everywhere: uniform children";
        EXPECT_EQ(Plain->Uniform, 0x8000);
        EXPECT_EQ(Plain->Flags & VolumeCell::Dirty, 0);
        // Sample 8 of the low child lies at parent sample 4, away from both altered samples.
        EXPECT_EQ(o.GetCell(0, 0, 0, false, false, false)->Vox[VolumeCell::Index(8, 8, 8)], 0x8000);
        EXPECT_EQ((o.*k)(5, 5, 5), nullptr) << "no parent";
    }
}

TEST(FieldShapes, AveragingKernels) {
    SetupAvTypes();
    EXPECT_EQ(AvTypes[0][0], 19) << "even: the centre, 6 faces and 12 edges";
    EXPECT_EQ(AvTypes[7][0], 32) << "odd: the 8 nearest and 24 beyond one face";
    // The three bits of p say on which axes the child sample is odd. Entry 0 of a table is its
    // count, and then come groups of four: three offsets and a weight.
    for (int p = 0; p < 8; p++) {
        const int *First = AvTypes[p] + 1;
        EXPECT_EQ(First[2], -1) << "dz outermost";
        for (int e = 0; e < AvTypes[p][0]; e++) {
            EXPECT_GT(AvTypes[p][1 + 4 * e + 3], 0);
        }
    }
    // The even kernel's 19 entries are symmetric around the centre, so the centre is the tenth, at
    // index 9.
    EXPECT_EQ(AvTypes[0][1 + 4 * 9 + 3], 12) << "the centre of the even kernel weighs 12";
}

TEST(FieldShapes, ResultsDoNotDependOnTheThreadCount) {
    // Each case changes an object that already holds a sphere. The functions capture nothing and
    // read the globals set just before Run.
    struct Shape {
        const char *Name;
        void (*Run)(VolumeObject &o);
    } Shapes[] = {
        {"union", [](VolumeObject &o) { o.CreateFuncShape(Sphere, gCentre, {gCentre, gCentre}, 0, false, false, false); }},
        {"carve", [](VolumeObject &o) { o.CreateFuncShape(Sphere, gCentre, {gCentre, gCentre}, 1, false, false, false); }},
        {"intersect",
         [](VolumeObject &o) { o.CreateFuncShape(Sphere, gCentre, {gCentre, gCentre}, 2, false, false, false); }},
        {"saturating carve",
         [](VolumeObject &o) { o.CreateFuncShape(Sphere, gCentre, {gCentre, gCentre}, 1, true, true, false); }},
        {"seeded from cells",
         [](VolumeObject &o) {
             cList<tri_DWORD> Seeds;
             Seeds.Add(VolumeObject::Key(1, 0, 1));
             o.CreateFuncShape(Sphere, Seeds, 0, false, false, false);
         }},
        {"weighted", [](VolumeObject &o) { o.CreateFuncShapeWeighted(SphereWeighted, gCentre, {gCentre, gCentre}, true, false); }},
        {"temp-buffered growth",
         [](VolumeObject &o) {
             // The field reads the object being changed. With the temporary buffer switched on
             // below, a thread does not see what another has already written.
             gReadFrom = &o;
             o.CreateFuncShape(Grow, gCentre, {gCentre, gCentre}, 0, false, false, true);
         }},
    };
    BrushRadius r(6);
    for (const Shape &s : Shapes) {
        std::map<std::tuple<int, int, int>, std::vector<uint16_t>> Results[2];
        for (int t = 0; t < 2; t++) {
            // The limit holds until the end of this scope, so both the first sphere and the case
            // itself run with one thread, then with up to eight.
            tbb::global_control Limit(tbb::global_control::max_allowed_parallelism, t == 0 ? 1 : 8);
            VolumeObject o;
            gCentre = cVec3(3.3f, 2.2f, 1.1f);
            gRadius = 9;
            gWidth = 4;
            o.CreateFuncShape(Sphere, gCentre, {gCentre, gCentre}, 0, false, false, false);
            DropBackups(o);
            // The centres are about 8.5 apart and the radii are 9 and 7, so the shapes overlap and
            // carve and intersect have something to work on.
            gCentre = cVec3(9.7f, 4.1f, 6.3f);
            gRadius = 7;
            s.Run(o);
            Results[t] = Dump(o);
        }
        // A result of just a few cells would give the threads no work to share.
        EXPECT_GT(Results[0].size(), 8u) << s.Name;
        EXPECT_TRUE(Results[0] == Results[1]) << s.Name;
    }
}

// Checks that the bounds are conservative: any sample of a box, its faces included, lies between
// Lo and Hi. Cells are settled from these bounds without evaluating their samples, so one value
// outside them would mean wrong density.
TEST(FieldShapes, CapsuleBoundsHoldAtEveryVoxelOfABox) {
    std::mt19937 Rng(3);
    std::uniform_real_distribution<float> U(-1, 1);
    struct Row {
        const char *Why;
        cVec3 a, b;
        float R1, R2;
    } Rows[] = {
        {"ball", {0.3f, -0.2f, 0.4f}, {0.3f, -0.2f, 0.4f}, 30, 30},
        {"tapered capsule", {-7.1f, 2.2f, 3.3f}, {15.4f, -9.8f, 11.2f}, 4, 13},
        {"far from the origin", {5000.3f, -4000.6f, 7000.1f}, {5003.1f, -4010, 7000.4f}, 40, 38},
        {"radius below the border", {1.5f, 1.5f, 1.5f}, {1.5f, 1.5f, 1.5f}, 0.7f, 0.7f},
    };
    for (const Row &r : Rows) {
        SetCapsule(r.a, r.b, r.R1, r.R2);
        int Inside = 0, Outside = 0;
        for (int n = 0; n < 400; n++) {
            const float Reach = r.R2 + 12;
            const cVec3 c = r.a + cVec3(U(Rng), U(Rng), U(Rng)) * Reach;
            // Boxes start on whole voxels, as the sampled cells do.
            const cVec3 Min(std::floor(c.x), std::floor(c.y), std::floor(c.z));
            // Alternates small boxes with boxes of a full cell's width.
            const int Side = n % 2 == 0 ? 2 : 8;
            float Lo = 0, Hi = 0;
            ASSERT_TRUE(FieldBounds(GetSphereSegValue, Min, Min + cVec3(float(Side), float(Side), float(Side)), Lo, Hi));
            for (int k = 0; k <= Side; k++) {
                for (int j = 0; j <= Side; j++) {
                    for (int i = 0; i <= Side; i++) {
                        const float f = GetSphereSegValue(Min + cVec3(float(i), float(j), float(k)));
                        ASSERT_TRUE(f >= Lo && f <= Hi) << r.Why << " at " << Min.x + i << ", " << Min.y + j << ", "
                                                        << Min.z + k << ": " << f << " not in " << Lo << " .. " << Hi;
                    }
                }
            }
            // With Lo at 1 or more all samples are full, and with Hi at 0 or less all are empty.
            // These are the two cases that can be settled without evaluating.
            Inside += Lo >= 1;
            Outside += Hi <= 0;
        }
        EXPECT_GT(Outside, 0) << r.Why << ": boxes wholly outside are known";
        // A thin capsule may not hold any of the random boxes whole, so this is asked of the large
        // ones.
        if (r.R1 > 10) {
            EXPECT_GT(Inside, 0) << r.Why << ": boxes wholly inside are known";
        }
    }
    float Lo = 0, Hi = 0;
    EXPECT_FALSE(FieldBounds(EveryVoxelCapsule, {0, 0, 0}, {8, 8, 8}, Lo, Hi)) << "another field has none";
    // The NaN stays in the global after this test, so code that uses these fields has to set
    // vo_Border first, as SetCapsule does.
    vo_Border = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(FieldBounds(GetSphereSegValue, {0, 0, 0}, {8, 8, 8}, Lo, Hi)) << "parameters not finite";
}

// Runs the same stroke twice over equal objects: first with the field whose bounds are known, then
// with the same field under a name without bounds. Cells and remesh marks must match exactly, so
// the shortcut may save time but not change a result.
TEST(FieldShapes, CellsSettledByTheCapsuleBoundsEqualEveryVoxelEvaluated) {
    struct Row {
        const char *Why;
        cVec3 a, b;
        float R1, R2;
        int Mode;
        bool Add, UseTemp;
        float Brush; // probe step 1 or 4
    } Rows[] = {
        {"ball into a ball", {0.3f, -0.2f, 0.4f}, {0.3f, -0.2f, 0.4f}, 27, 27, 0, false, false, 0.5f},
        {"tapered capsule, probe step 4", {-7.1f, 2.2f, 3.3f}, {15.4f, -9.8f, 11.2f}, 4, 13, 0, false, false, 6},
        {"carve", {5.5f, 3.2f, -1.7f}, {9.1f, 3.0f, 2.2f}, 12, 9, 1, false, false, 0.5f},
        {"saturating carve, buffered", {5.5f, 3.2f, -1.7f}, {5.5f, 3.2f, -1.7f}, 15, 15, 1, true, true, 6},
        {"intersect", {2.1f, -3.3f, 4.4f}, {2.1f, -3.3f, 4.4f}, 16, 16, 2, false, false, 0.5f},
        {"radius below the border", {1.5f, 1.5f, 1.5f}, {1.5f, 1.5f, 1.5f}, 0.7f, 0.7f, 0, false, false, 0.5f},
    };
    for (const Row &r : Rows) {
        BrushRadius Brush(r.Brush);
        std::map<std::tuple<int, int, int>, std::vector<uint16_t>> Cells[2];
        std::set<std::tuple<int, int, int>> Marks[2];
        for (int Pass = 0; Pass < 2; Pass++) {
            VolumeObject o;
            // Something to add to, carve from and intersect with.
            gCentre = cVec3(-1.2f, 0.7f, 2.9f);
            gRadius = 21;
            gWidth = 4;
            o.CreateFuncShape(Sphere, gCentre, {gCentre, gCentre}, 0, false, false, false);
            DropBackups(o);
            // The first sphere marked its own cells. They are cleared so that Marks shows just
            // what the capsule changed.
            o.RemeshCells.reset();
            SetCapsule(r.a, r.b, r.R1, r.R2);
            // The flood starts in the middle of the segment, which lies inside the capsule
            // whatever its taper.
            const cVec3 Mid = (r.a + r.b) * 0.5f;
            o.CreateFuncShape(Pass == 0 ? GetSphereSegValue : EveryVoxelCapsule, Mid, {Mid, Mid}, r.Mode, r.Add, false,
                              r.UseTemp);
            Cells[Pass] = Dump(o);
            Marks[Pass] = Marked(o);
        }
        EXPECT_GT(Marks[0].size(), 0u) << r.Why;
        EXPECT_TRUE(Cells[0] == Cells[1]) << r.Why;
        EXPECT_TRUE(Marks[0] == Marks[1]) << r.Why;
    }
}

TEST(FieldShapes, SphereBoundsHoldAtEveryVoxelOfABox) {
    std::mt19937 Rng(5);
    std::uniform_real_distribution<float> U(-1, 1);
    struct Row {
        const char *Why;
        cVec3 c;
        float R, Border;
    } Rows[] = {
        {"ball", {0.3f, -0.2f, 0.4f}, 30, 4},
        {"cloud point", {-7.1f, 2.2f, 3.3f}, 3, 4},
        {"far from the origin", {5000.3f, -4000.6f, 7000.1f}, 40, 4},
        {"radius below the border", {1.5f, 1.5f, 1.5f}, 0.7f, 4},
    };
    for (const Row &r : Rows) {
        vo_SphereCenter = r.c;
        vo_SphereRadius2 = r.R * r.R;
        // The sphere field takes its border relative to the radius, 4 / 30 = 0.13 for the first
        // row, whereas the capsule field takes it in voxels.
        vo_Border = r.Border / r.R;
        int Inside = 0, Outside = 0;
        for (int n = 0; n < 400; n++) {
            const cVec3 p = r.c + cVec3(U(Rng), U(Rng), U(Rng)) * (r.R + 12);
            const cVec3 Min(std::floor(p.x), std::floor(p.y), std::floor(p.z));
            const int Side = n % 2 == 0 ? 2 : 8;
            float Lo = 0, Hi = 0;
            ASSERT_TRUE(FieldBounds(GetSphereValue, Min, Min + cVec3(float(Side), float(Side), float(Side)), Lo, Hi));
            for (int k = 0; k <= Side; k++) {
                for (int j = 0; j <= Side; j++) {
                    for (int i = 0; i <= Side; i++) {
                        const float f = GetSphereValue(Min + cVec3(float(i), float(j), float(k)));
                        ASSERT_TRUE(f >= Lo && f <= Hi) << r.Why << ": " << f << " not in " << Lo << " .. " << Hi;
                    }
                }
            }
            // Counted so that bounds which are valid but too loose to settle a box do not pass.
            Inside += Lo >= 1;
            Outside += Hi <= 0;
        }
        EXPECT_GT(Outside, 0) << r.Why << ": boxes wholly outside are known";
        if (r.R > 10) {
            EXPECT_GT(Inside, 0) << r.Why << ": boxes wholly inside are known";
        }
    }
    float Lo = 0, Hi = 0;
    // With a squared radius of 0 the relative border has no meaning, so bounds have to be refused.
    vo_SphereRadius2 = 0;
    EXPECT_FALSE(FieldBounds(GetSphereValue, {0, 0, 0}, {8, 8, 8}, Lo, Hi)) << "no radius";
}

TEST(FieldShapes, CellsSettledByTheSphereBoundsEqualEveryVoxelEvaluated) {
    struct Row {
        const char *Why;
        cVec3 c;
        float R;
        bool Subtract;
        float Brush; // probe step 1 or 4
    } Rows[] = {
        {"ball into a ball", {0.3f, -0.2f, 0.4f}, 27, false, 0.5f},
        {"small sphere, probe step 4", {-7.1f, 2.2f, 3.3f}, 3, false, 6},
        {"carve", {5.5f, 3.2f, -1.7f}, 12, true, 0.5f},
        {"radius below the border", {1.5f, 1.5f, 1.5f}, 0.7f, false, 0.5f},
    };
    for (const Row &r : Rows) {
        BrushRadius Brush(r.Brush);
        std::map<std::tuple<int, int, int>, std::vector<uint16_t>> Cells[2];
        for (int Pass = 0; Pass < 2; Pass++) {
            VolumeObject o;
            gCentre = cVec3(-1.2f, 0.7f, 2.9f);
            gRadius = 21;
            gWidth = 4;
            o.CreateFuncShape(Sphere, gCentre, {gCentre, gCentre}, 0, false, false, false);
            DropBackups(o);
            if (Pass == 0) {
                // This pass uses the public call, which sets the sphere field's globals itself.
                // The other pass sets them by hand and must describe the same shape.
                o.CreateSphere(r.c, r.R, r.Subtract, false);
            } else {
                vo_SphereCenter = r.c;
                vo_SphereRadius2 = r.R * r.R;
                vo_Border = float(o.BorderWidth) / r.R;
                // The box spans one radius each way from the centre, and subtracting becomes mode
                // 1. A change in how CreateSphere chooses its box, border or mode has to be
                // repeated here.
                const cVec3 h(r.R, r.R, r.R);
                o.CreateFuncShape(EveryVoxelSphere, r.c, {r.c - h, r.c + h}, r.Subtract ? 1 : 0, false, false, false);
            }
            Cells[Pass] = Dump(o);
        }
        EXPECT_GT(Cells[0].size(), 0u) << r.Why;
        EXPECT_TRUE(Cells[0] == Cells[1]) << r.Why;
    }
}

namespace {
// Everything a merge leaves behind: cells in the hash's order with samples, flags and stamps,
// their backups, the backup list and the dirty sets.
struct MergeTrace {
    // A vector in table order, not a sorted map as in Dump: two merges count as equal just when
    // the hash table also walks its cells in the same order.
    std::vector<std::vector<int>> Cells;
    std::vector<std::tuple<int, int, int>> Backups;
    std::set<std::tuple<int, int, int>> Remesh, Redraw;
    bool operator==(const MergeTrace &) const = default;
};

MergeTrace Trace(VolumeObject &o) {
    MergeTrace t;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        const VolumeCell *Cell = r->value;
        // Whether there is an array is stored as a number of its own, so samples of the cell
        // cannot be mistaken for those of the undo copy appended after them.
        std::vector<int> v{int(r->key.V1), int(r->key.V2), int(r->key.V3), Cell->Uniform, Cell->Flags, Cell->RectStamp,
                           Cell->Vox != nullptr};
        if (Cell->Vox != nullptr) {
            v.insert(v.end(), Cell->Vox, Cell->Vox + VolumeCell::NumSamples);
        }
        if (const VolumeCell *b = Cell->Backup) {
            v.insert(v.end(), {b->Uniform, b->Flags});
            if (b->Vox != nullptr) {
                v.insert(v.end(), b->Vox, b->Vox + VolumeCell::NumSamples);
            }
        }
        t.Cells.push_back(v);
    }
    // The order of the backup list is compared as well, while the remesh and redraw cells are
    // compared as sets.
    for (int i = 0; i < o.BackupList.Count(); i++) {
        t.Backups.push_back({int(o.BackupList[i].V1), int(o.BackupList[i].V2), int(o.BackupList[i].V3)});
    }
    t.Remesh = Marked(o);
    hash_context d;
    while (auto *r = o.RedrawCells.next_key(d)) {
        t.Redraw.insert({int(r->key.V1), int(r->key.V2), int(r->key.V3)});
    }
    return t;
}
} // namespace

// MergeSpheres takes all points at once and must leave the object exactly as one CreateSphere call
// for each point in turn would, down to table order, flags, stamps and undo copies.
TEST(FieldShapes, MergedSpheresLeaveWhatSphereBySphereMergesLeave) {
    const float Inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char *Why;
        int Points;
        float Spread, R;
        bool Solid; // over a solid ball whose cells are partly dirty already
        uint8_t SimplePen;
        float Brush; // probe step 1, 2 or 4
    } Rows[] = {
        {"dense cloud in empty space", 600, 10, 3, false, 1, 6},
        {"cloud over a solid, some cells dirty before", 600, 26, 3, true, 1, 2},
        {"radius below the border, probe step 1", 300, 6, 0.7f, false, 1, 0.5f},
        {"large spheres, seeded from the whole box", 40, 30, 14, true, 0, 6},
        {"sparse cloud, probe step 1", 200, 40, 2.5f, false, 1, 0.5f},
    };
    for (const Row &r : Rows) {
        std::mt19937 Rng(7);
        std::uniform_real_distribution<float> U(-r.Spread, r.Spread);
        std::vector<cVec3> Points;
        for (int i = 0; i < r.Points; i++) {
            // Some on cell borders, some repeated, one not finite.
            cVec3 p(U(Rng), U(Rng), U(Rng));
            if (i % 7 == 0) {
                // Rounding x to a multiple of 8 puts the centre on a cell border: 13.2 / 8 = 1.65
                // rounds to 2 and gives 16.
                p = cVec3(std::round(p.x / 8) * 8, std::round(p.y), p.z);
            }
            // Points 5, 16, 27 and so on repeat an earlier one. Index i / 2 is below i there, so
            // the point copied is already in the list.
            Points.push_back(i % 11 == 5 ? Points[size_t(i / 2)] : p);
        }
        // This index is well before the end of the list, so the last point, compared with
        // vo_SphereCenter below, stays finite.
        Points[size_t(r.Points / 3)] = cVec3(Inf, 0, 0);
        MergeTrace Traces[2];
        for (int Pass = 0; Pass < 2; Pass++) {
            BrushRadius Brush(r.Brush);
            VolumeObject o;
            o.SimplePen = r.SimplePen;
            if (r.Solid) {
                gCentre = cVec3(1.5f, -2.25f, 0.5f);
                gRadius = 22;
                gWidth = 4;
                o.CreateFuncShape(Sphere, gCentre, {gCentre, gCentre}, 0, false, false, false);
                DropBackups(o);
                // Both sets are emptied so that the trace holds just the marks made by the merges.
                o.RemeshCells.reset();
                o.RedrawCells.reset();
                int n = 0;
                hash_context c;
                while (VolumeCell **p = o.Cells.next(c)) {
                    // Cells 0, 3, 6 and so on keep their changed bit and the others lose it, so
                    // the merges meet both states. Both passes build the ball the same way and so
                    // clear the same cells.
                    if (n++ % 3 != 0) {
                        (*p)->Flags &= uint8_t(~VolumeCell::Dirty);
                    }
                }
            }
            if (Pass == 0) {
                for (const cVec3 &p : Points) {
                    o.CreateSphere(p, r.R, false, false);
                }
            } else {
                MergeSpheres(o, Points.data(), int(Points.size()), r.R);
            }
            Traces[Pass] = Trace(o);
            // The global sphere centre is also part of the outcome: after either way it holds the
            // last point.
            EXPECT_EQ(vo_SphereCenter, Points.back()) << r.Why;
        }
        // Two empty traces would be equal too, so the merges must be seen to have made cells and
        // marks.
        EXPECT_GT(Traces[0].Cells.size(), 8u) << r.Why;
        EXPECT_FALSE(Traces[0].Remesh.empty()) << r.Why;
        EXPECT_TRUE(Traces[0] == Traces[1]) << r.Why;
    }
}
