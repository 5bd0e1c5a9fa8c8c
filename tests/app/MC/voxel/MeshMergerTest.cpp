// Merging triangle meshes into voxel samples.
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelServices.h"
#include "excomms/cMeshConatainer.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <tuple>
#include <vector>

namespace {
using V3 = comms::cVec3;

// Checks how triangles gathered in a MeshMerger turn into 16-bit samples of a VolumeObject.
// Triangles go in directly, from a raw mesh, from a cell's attributes or through the postponed
// lists, which ApplyPostponed must take over before Merge2 writes the volume in the chosen mode.
// Many tests build the same shape by two routes and compare the AllSamples maps; others read
// single points through Sample, where an absent cell counts as 0 and a cell without an array gives
// its Uniform value. Tests that replace the cVoxel_Services hooks reset them at the end, because
// the hooks are shared by the whole process.
int Sample(VolumeObject &o, int x, int y, int z) {
    // The shift and the mask split a coordinate into cell and local index, for negatives too: 52
    // is cell 6, index 4, and -1 is cell -1, index 7. A border sample such as 8 is thus read from
    // the upper cell at index 0, never from the lower one at index 8.
    VolumeCell *c = o.GetCell(x >> 3, y >> 3, z >> 3, false, false, false);
    if (c == nullptr) {
        return 0;
    }
    return c->Vox != nullptr ? c->Vox[VolumeCell::Index(x & 7, y & 7, z & 7)] : c->Uniform;
}

// Every stored sample by position (cell key and index).
using Samples = std::map<std::tuple<int, int, int, int>, int>;
// A uniform cell is spread out over all its samples, so it equals a cell that stores the same
// values in an array. An absent cell adds no keys, however, so two equal maps also mean the same
// set of cells.
Samples AllSamples(VolumeObject &o) {
    Samples s;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        VolumeCell *Cell = r->value;
        for (int i = 0; i < VolumeCell::NumSamples; i++) {
            s[{int(r->key.V1), int(r->key.V2), int(r->key.V3), i}] = Cell->Vox ? Cell->Vox[i] : Cell->Uniform;
        }
    }
    return s;
}

// The corners must run in order around the face. Both triangles share the diagonal a-c, and flip
// exchanges the last two corners of each, which turns the normal round.
void Quad(MeshMerger &m, V3 a, V3 b, V3 c, V3 d, bool flip) {
    if (flip) {
        m.AddTriangle(a, c, b);
        m.AddTriangle(a, d, c);
    } else {
        m.AddTriangle(a, b, c);
        m.AddTriangle(a, c, d);
    }
}

// An axis-aligned box with outward faces (inward when flip).
void Box(MeshMerger &m, V3 lo, V3 hi, bool flip = false) {
    // Corners 0 to 3 ring the low Z side and corner i + 4 lies above corner i. For the first face,
    // 0-3-2-1, the edges +y and then +x give a normal of -z, which points outwards.
    const V3 p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                     {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    Quad(m, p[0], p[3], p[2], p[1], flip); // -z
    Quad(m, p[4], p[5], p[6], p[7], flip); // +z
    Quad(m, p[0], p[1], p[5], p[4], flip); // -y
    Quad(m, p[3], p[7], p[6], p[2], flip); // +y
    Quad(m, p[0], p[4], p[7], p[3], flip); // -x
    Quad(m, p[1], p[2], p[6], p[5], flip); // +x
}

TEST(MeshMerger, SlabSamplesAcrossTheSurface) {
    // Two parallel faces: only the Z rays see them, so the values are the plain axial ones.
    MeshMerger m;
    // The sampled column (8, 8) is 28.5 voxels from every edge of the slab, so the open sides have
    // no part in the values. The half offsets also keep the edges between integer rays.
    const float L = -20.5f, H = 36.5f;
    Quad(m, {L, L, 2}, {L, H, 2}, {H, H, 2}, {H, L, 2}, false);   // entry, facing -z
    Quad(m, {L, L, 14}, {H, L, 14}, {H, H, 14}, {L, H, 14}, false); // exit, facing +z
    VolumeObject o;
    m.Merge2(&o, MeshMerger::Union, false);
    struct Row {
        int z, value;
        const char *why;
    };
    // The expected values follow a ramp four voxels wide, 65535 * (0.5 + d / 4) cut to an integer,
    // with d the depth inside. One voxel in gives 0.75 * 65535 = 49151, the surface 32767, and
    // from two voxels on the value stays at 0 or 65535.
    for (const Row &r : {Row{2, 32767, "on the surface"}, Row{14, 32767, "on the far surface"},
                         Row{4, 65535, "two voxels inside"}, Row{8, 65535, "deep inside"},
                         Row{0, 0, "two voxels outside"}, Row{16, 0, "two voxels beyond"},
                         Row{3, 49151, "one voxel inside"}}) {
        EXPECT_EQ(Sample(o, 8, 8, r.z), r.value) << r.why;
    }
}

TEST(MeshMerger, InvertedClosedMeshGivesSameSamples) {
    VolumeObject a, b;
    MeshMerger ma, mb;
    Box(ma, {2.3f, 3.7f, 1.2f}, {20.6f, 13.1f, 30.4f});
    Box(mb, {2.3f, 3.7f, 1.2f}, {20.6f, 13.1f, 30.4f}, true);
    ma.Merge2(&a, MeshMerger::Union, false);
    mb.Merge2(&b, MeshMerger::Union, false);
    const Samples sa = AllSamples(a);
    EXPECT_EQ(sa, AllSamples(b));
    // Equality alone would also hold for two empty volumes, so one point inside and one well
    // beyond the top at 30.4 are read as well.
    EXPECT_EQ(Sample(a, 10, 8, 15), 65535);
    EXPECT_EQ(Sample(a, 10, 8, 40), 0);
}

TEST(MeshMerger, OverlappingBoxesUnite) {
    VolumeObject a, b;
    MeshMerger ma, mb;
    // Along X a ray enters at 2.5 and 10.5 and leaves at 20.5 and 30.5. The inner two crossings
    // must leave no trace for the result to match the single box.
    Box(ma, {2.5f, 2.5f, 2.5f}, {20.5f, 12.5f, 12.5f});
    Box(ma, {10.5f, 2.5f, 2.5f}, {30.5f, 12.5f, 12.5f});
    Box(mb, {2.5f, 2.5f, 2.5f}, {30.5f, 12.5f, 12.5f});
    ma.Merge2(&a, MeshMerger::Union, false);
    mb.Merge2(&b, MeshMerger::Union, false);
    EXPECT_EQ(AllSamples(a), AllSamples(b));
}

// Fills an object with one box, then merges a second box with the given mode.
Samples TwoBoxes(VolumeObject &o, int mode) {
    MeshMerger m1;
    Box(m1, {2.5f, 2.5f, 2.5f}, {20.5f, 20.5f, 20.5f});
    m1.Merge2(&o, MeshMerger::Union, false);
    // Taken between the two merges: the caller gets the old samples while o already holds the new
    // ones.
    Samples Before = AllSamples(o);
    MeshMerger m2;
    Box(m2, {12.2f, 10.3f, 9.6f}, {40.1f, 30.7f, 25.4f});
    m2.Merge2(&o, mode, false);
    return Before;
}

TEST(MeshMerger, ModesMoveSamplesOneWay) {
    struct Row {
        int mode;
        int sign; // +1 never lowers, -1 never raises
        const char *why;
    };
    for (const Row &r : {Row{MeshMerger::Union, 1, "union"}, Row{MeshMerger::Subtract, -1, "subtract"},
                         Row{7, -1, "unknown modes subtract"}, Row{MeshMerger::Intersect, -1, "intersect"},
                         Row{MeshMerger::Accumulate, 1, "accumulate"}}) {
        VolumeObject o;
        const Samples Before = TwoBoxes(o, r.mode);
        const Samples After = AllSamples(o);
        int Moved = 0;
        // The walk covers the old keys only, so cells that the second merge adds are not looked
        // at, and a cell that is gone counts as 0. For a mode with sign -1, a drop from 65535 to 0
        // becomes +65535 and passes, while any rise turns negative.
        for (const auto &[Key, Old] : Before) {
            const auto It = After.find(Key);
            const int New = It == After.end() ? 0 : It->second;
            EXPECT_GE((New - Old) * r.sign, 0) << r.why;
            Moved += New != Old;
        }
        // A mode that did nothing would pass the one-way check, hence the demand that some sample
        // moved.
        EXPECT_GT(Moved, 0) << r.why;
    }
}

TEST(MeshMerger, IntersectEmptiesCellsOutside) {
    for (bool WithMesh : {true, false}) {
        VolumeObject o;
        MeshMerger m1;
        Box(m1, {2.5f, 2.5f, 2.5f}, {60.5f, 20.5f, 20.5f});
        m1.Merge2(&o, MeshMerger::Union, false);
        // Cell (6, 1, 1) spans 48 to 56 in X: inside the first box, far outside the second.
        VolumeCell *Far = o.GetCell(6, 1, 1, false, false, false);
        ASSERT_NE(Far, nullptr);
        // The lock does not spare this cell: an intersection empties it all the same, unlike the
        // union in LockedCellKeepsSamples.
        Far->Flags |= VolumeCell::Locked;
        MeshMerger m2;
        // Without triangles the volume is intersected with nothing, so even (8, 8, 8) has to
        // become 0.
        if (WithMesh) {
            Box(m2, {2.5f, 2.5f, 2.5f}, {12.5f, 12.5f, 12.5f});
        }
        m2.Merge2(&o, MeshMerger::Intersect, false);
        EXPECT_EQ(Sample(o, 52, 10, 10), 0) << WithMesh;
        EXPECT_EQ(Sample(o, 8, 8, 8), WithMesh ? 65535 : 0);
        // Reading through Far relies on the merge emptying the cell in place and keeping the
        // object alive.
        EXPECT_EQ(Far->Vox, nullptr);
        EXPECT_EQ(Far->Uniform, 0);
    }
}

TEST(MeshMerger, LockedCellKeepsSamples) {
    VolumeObject o;
    // The fourth argument makes GetCell create the cell in this still empty volume; Sample passes
    // false there and has to handle null.
    VolumeCell *Locked = o.GetCell(1, 1, 1, true, false, false);
    ASSERT_NE(Locked, nullptr);
    Locked->Flags |= VolumeCell::Locked;
    MeshMerger m;
    Box(m, {2.5f, 2.5f, 2.5f}, {30.5f, 30.5f, 30.5f});
    m.Merge2(&o, MeshMerger::Union, false);
    EXPECT_EQ(Locked->Vox, nullptr);
    EXPECT_EQ(Locked->Uniform, 0);
    // Z = 28 lies 2.5 voxels below the top face, past the two-voxel ramp, so the full value is
    // due.
    EXPECT_EQ(Sample(o, 12, 12, 28), 65535); // no locked neighbour there
}

TEST(MeshMerger, UnionBlendsTowardsALockedCorner) {
    // The locked cell (0, 0, 0) shares only the corner (8, 8, 8) with cell (1, 1, 1).
    VolumeObject o;
    VolumeCell *Locked = o.GetCell(0, 0, 0, true, false, false);
    ASSERT_NE(Locked, nullptr);
    Locked->Flags |= VolumeCell::Locked;
    MeshMerger m;
    // The box reaches far past cell (1, 1, 1) on every side, so unblended samples would all be
    // 65535 and a 0 can only come from the blend.
    Box(m, {-10.5f, -10.5f, -10.5f}, {40.5f, 40.5f, 40.5f});
    m.Merge2(&o, MeshMerger::Union, false);
    EXPECT_EQ(Sample(o, 8, 8, 8), 0);      // kept old at the shared corner
    // Coordinate 16 is read from cell (2, 2, 2) at index 0, the corner it shares with cell (1, 1,
    // 1).
    EXPECT_EQ(Sample(o, 16, 16, 16), 65535); // new at the opposite corner
}

TEST(MeshMerger, OneAndEightThreadsAgree) {
    Samples Got[2];
    int Threads[2] = {1, 8};
    for (int t = 0; t < 2; t++) {
        // A static can be read by a lambda without captures. It is assigned on each pass because
        // an initialiser would run only once.
        static int n;
        n = Threads[t];
        cVoxel_Services::NumProcessors = [] { return n; };
        VolumeObject o;
        MeshMerger m;
        Box(m, {2.3f, 3.7f, 1.2f}, {50.6f, 43.1f, 30.4f});
        // This box is wound inwards and overlaps the first, so the thread counts are compared on
        // mixed windings too.
        Box(m, {20.3f, -13.7f, 11.2f}, {70.6f, 23.1f, 60.4f}, true);
        m.Merge2(&o, MeshMerger::Union, false);
        Got[t] = AllSamples(o);
    }
    cVoxel_Services::ResetAll();
    EXPECT_EQ(Got[0], Got[1]);
}

TEST(MeshMerger, ParallelUnionBlendsLikeCellByCell) {
    // Locked cells inside, at the edge of and outside the boxes' cells; the parallel pass must
    // blend exactly as handling each cell alone, which reads the neighbours' flags itself.
    const int Lock[][3] = {{2, 2, 2}, {4, 3, 1}, {6, 5, 3}, {0, 0, 0}, {9, 6, 8}};
    for (int Threads : {1, 8}) {
        SCOPED_TRACE(Threads);
        static int n;
        n = Threads;
        cVoxel_Services::NumProcessors = [] { return n; };
        VolumeObject Par, Alone;
        for (const auto &c : Lock) {
            Par.GetCell(c[0], c[1], c[2], true, false, false)->Flags |= VolumeCell::Locked;
            Alone.GetCell(c[0], c[1], c[2], true, false, false)->Flags |= VolumeCell::Locked;
        }
        MeshMerger m;
        Box(m, {2.3f, 3.7f, 1.2f}, {50.6f, 43.1f, 30.4f});
        Box(m, {20.3f, -13.7f, 11.2f}, {70.6f, 23.1f, 60.4f});
        m.Merge2(&Par, MeshMerger::Union, false);
        // The sorted rays stay in the merger: hand every cell the merge made to HandleCell.
        m.volume = &Alone;
        // Only the keys are carried over. Both volumes need the same cells for their maps to be
        // equal, and creating them all first means the second loop adds nothing to the table it
        // walks.
        hash_context c;
        while (auto *r = Par.Cells.next_key(c)) {
            Alone.GetCell(int(r->key.V1), int(r->key.V2), int(r->key.V3), true, false, false);
        }
        // The context holds the position of a walk, so it must start afresh for another table.
        c = hash_context();
        while (auto *r = Alone.Cells.next_key(c)) {
            m.HandleCell(r->value, r->key);
        }
        EXPECT_EQ(AllSamples(Par), AllSamples(Alone));
        // Cell (3, 2, 2), deep inside the first box, keeps the locked cell's empty samples on
        // its side facing it and is full on the far side.
        EXPECT_EQ(Sample(Par, 24, 17, 23), 0);
        // Both points are in cell (3, 2, 2), at local X 0 and 7. X = 24 is the face shared with
        // locked cell (2, 2, 2). The other locked neighbour, (4, 3, 1), touches only the corner
        // (32, 24, 16), away from both points.
        EXPECT_EQ(Sample(Par, 31, 17, 23), 65535);

    }
    cVoxel_Services::ResetAll();
}

TEST(MeshMerger, PostponedTrianglesMatchDirectOnes) {
    VolumeObject a, b;
    MeshMerger ma, mb;
    Box(ma, {2.3f, 3.7f, 1.2f}, {20.6f, 13.1f, 30.4f});
    // The same box through the postponed lists.
    const V3 lo(2.3f, 3.7f, 1.2f), hi(20.6f, 13.1f, 30.4f);
    const V3 p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                     {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    // The faces and the diagonal match those of Box and Quad, so both mergers receive identical
    // triangles and only the route differs.
    const int F[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    for (const auto &f : F) {
        mb.AddPostponedTriangle(p[f[0]], p[f[1]], p[f[2]]);
        mb.AddPostponedTriangle(p[f[0]], p[f[2]], p[f[3]]);
    }
    mb.ApplyPostponed();
    // The queue must be empty afterwards, or another call would add the same triangles again.
    EXPECT_EQ(mb.postponedCorners.Count(), 0);
    ma.Merge2(&a, MeshMerger::Union, false);
    mb.Merge2(&b, MeshMerger::Union, false);
    EXPECT_EQ(AllSamples(a), AllSamples(b));
}

TEST(MeshMerger, StrayCornerDroppedNotHung) {
    VolumeObject o;
    MeshMerger m;
    Box(m, {2.5f, 2.5f, 2.5f}, {12.5f, 12.5f, 12.5f});
    // One bad triangle takes each route. The first has a finite corner absurdly far away; the
    // second has a NaN, for which every ordered comparison is false, so a plain "too large" test
    // would not catch it.
    m.AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 3e7f, 0});
    m.AddPostponedTriangle({0, 0, 0}, {1, 0, 0}, {0, 0, std::numeric_limits<float>::quiet_NaN()});
    m.ApplyPostponed();
    EXPECT_EQ(m.DroppedTriangles(), 2);
    // The dropped triangles must not disturb the good box already in the merger.
    m.Merge2(&o, MeshMerger::Union, false);
    EXPECT_EQ(Sample(o, 8, 8, 8), 65535);
}
} // namespace

namespace {
TEST(MeshMerger, RawMeshMatchesTriangles) {
    const V3 lo(2.3f, 3.7f, 1.2f), hi(20.6f, 13.1f, 30.4f);
    const V3 p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                     {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const int F[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    comms::cMeshConatainer Mesh;
    for (const V3 &v : p) {
        Mesh.Positions.Add(v);
    }
    // Position 8 is used only by the other object's triangle below; if that were taken in, the
    // samples would no longer match the box.
    Mesh.Positions.Add(V3(100, 100, 100));
    for (const auto &f : F) {
        // A header holds the corner count first and the object number last; the corner entries
        // follow it, with the position index first.
        Mesh.Polys.Add(comms::cVec<int, 3>{{4, 0, 0}});
        for (int c : f) {
            Mesh.Polys.Add(comms::cVec<int, 3>{{c, -1, -1}});
        }
    }
    // Another object's triangle and a two-corner polygon add nothing.
    Mesh.Polys.Add(comms::cVec<int, 3>{{3, 0, 1}});
    for (int c : {8, 0, 1}) {
        Mesh.Polys.Add(comms::cVec<int, 3>{{c, -1, -1}});
    }
    // Even a polygon that adds nothing is followed by its corner entries, which a reader has to
    // step over to find the next header.
    Mesh.Polys.Add(comms::cVec<int, 3>{{2, 0, 0}});
    for (int c : {0, 1}) {
        Mesh.Polys.Add(comms::cVec<int, 3>{{c, -1, -1}});
    }
    VolumeObject a, b;
    MeshMerger ma, mb;
    Box(ma, lo, hi);
    mb.AddRawMesh(Mesh, 0);
    ma.Merge2(&a, MeshMerger::Union, false);
    mb.Merge2(&b, MeshMerger::Union, false);
    EXPECT_EQ(AllSamples(a), AllSamples(b));
}

TEST(MeshMerger, DamagedPolygonStreamStops) {
    comms::cMeshConatainer Mesh;
    Mesh.Positions.Add(V3(0, 0, 0));
    // The header promises 50 corners but a single entry follows.
    Mesh.Polys.Add(comms::cVec<int, 3>{{50, 0, 0}}); // runs past the end
    Mesh.Polys.Add(comms::cVec<int, 3>{{0, -1, -1}});
    MeshMerger m;
    m.AddRawMesh(Mesh, -1);
    VolumeObject o;
    m.Merge2(&o, MeshMerger::Union, false);
    // Nothing was rasterised, so the merge must not even create an empty cell.
    EXPECT_EQ(o.Cells.elem_count(), 0);
}

TEST(MeshMerger, SortMarksEveryCrossing) {
    MeshMerger m;
    Box(m, {2.5f, 2.5f, 2.5f}, {12.5f, 12.5f, 12.5f});
    // Sort is called directly, without a merge, so that the marks can be read from the tables.
    m.Sort(0, 0);
    int Unmarked = 0, All = 0;
    for (VRTable &t : m.rasterizer.Tables) {
        hash_context c;
        while (VRCell *x = t.next(c)) {
            All++;
            Unmarked += x->spare != 1;
        }
    }
    // With empty tables the count of unmarked crossings would be 0 as well.
    EXPECT_GT(All, 0);
    EXPECT_EQ(Unmarked, 0);
}

std::vector<std::pair<comms::cVec3, unsigned>> g_Points;
int g_Clears = 0;

TEST(MeshMerger, DrawDbgColoursByKind) {
    g_Points.clear();
    g_Clears = 0;
    cVoxel_Services::ClearDbg = [] { g_Clears++; };
    cVoxel_Services::AddDbgPoint = [](const comms::cVec3 &p, unsigned c) { g_Points.push_back({p, c}); };
    VRArray A;
    // Each crossing gives its depth, then its kind. The kinds 3, 0, 1, 2 line up with the four
    // colours in Want.
    const VRCell Ray[4] = {{1, 3, 0}, {2, 0, 0}, {3, 1, 0}, {4, 2, 0}};
    ASSERT_TRUE(A.AddRay(VRKey(-2, 5), Ray, 4));
    const VRCell Other[2] = {{1, 9, 0}, {2, 0, 0}};
    // Only one of the two entries is handed over, which makes 4 + 1 = 5 points. Its kind, 9, is
    // none of the four known ones and must come out as 0xFF000000.
    ASSERT_TRUE(A.AddRay(VRKey(7, 7), Other, 1));
    A.DrawDbg();
    // The hooks are reset before the checks, since a failed ASSERT leaves the test at once and
    // would let them reach later tests.
    cVoxel_Services::ResetAll();
    EXPECT_EQ(g_Clears, 1);
    ASSERT_EQ(g_Points.size(), 5u);
    const unsigned Want[4] = {0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(g_Points[size_t(i)].second, Want[i]);
        // The ray's key supplies X and Y, and the crossing's depth supplies Z.
        EXPECT_EQ(g_Points[size_t(i)].first.x, -2);
        EXPECT_EQ(g_Points[size_t(i)].first.y, 5);
        EXPECT_EQ(g_Points[size_t(i)].first.z, float(i + 1));
    }
    EXPECT_EQ(g_Points[4].second, 0xFF000000u);
}

TEST(MeshMerger, CellMeshRasterisedOnIntegerGrid) {
    // A cell's own triangle, fed back through the integer rasteriser, lands on the same rays as
    // through the float one.
    VolumeObject o;
    VolumeCell *Cell = o.GetCell(0, 0, 0, true, false, false);
    ASSERT_NE(Cell, nullptr);
    // The vertex and face lists belong to the attributes, so these must be allocated before
    // anything is added.
    ASSERT_TRUE(Cell->AllocAttributes());
    for (const V3 &v : {V3(0.5f, 0.5f, 2.25f), V3(6.5f, 0.7f, 3.5f), V3(0.6f, 6.5f, 4.75f)}) {
        Cell->Attrib->Verts.Add(MCVertex{v, V3(0, 0, 1), 0xFFFF, 0});
    }
    for (uint16_t i : {0, 1, 2}) {
        Cell->Attrib->Faces.Add(i);
    }
    MeshMerger m;
    m.AddCell(Cell->Attrib);
    MeshMerger f;
    f.AddTriangle(V3(0.5f, 0.5f, 2.25f), V3(6.5f, 0.7f, 3.5f), V3(0.6f, 6.5f, 4.75f));
    int Points = 0;
    hash_context c;
    // Each ray of the float version must exist in the integer one. Together with the equal counts
    // at the end, this shows that neither has a ray the other lacks.
    while (auto *r = f.rasterizer.Tables[0].next_key(c)) {
        Points++;
        const VRCell *x = m.rasterizer.Tables[0].get(r->key);
        ASSERT_NE(x, nullptr);
        // Depths may differ slightly through rounding to the integer grid, but the kind of
        // crossing must be identical.
        EXPECT_NEAR(x->depth, r->value.depth, 1e-3);
        EXPECT_EQ(x->kind, r->value.kind);
    }
    EXPECT_GT(Points, 10);
    EXPECT_EQ(m.rasterizer.Tables[0].elem_count(), Points);
}
} // namespace

namespace {
TEST(MeshMerger, BackupCopiesEveryTouchedCell) {
    VolumeObject o;
    MeshMerger m1;
    Box(m1, {2.5f, 2.5f, 2.5f}, {60.5f, 20.5f, 20.5f});
    m1.Merge2(&o, MeshMerger::Union, false);
    // Read before the second merge, as the reference for both the backup and the change to 0.
    const int Far = Sample(o, 52, 10, 10);
    ASSERT_EQ(Far, 65535);
    MeshMerger m2;
    Box(m2, {2.5f, 2.5f, 2.5f}, {12.5f, 12.5f, 12.5f});
    // The last argument asks for backups. An intersection also touches cells outside the new mesh,
    // so every cell of the volume must have one.
    m2.Merge2(&o, MeshMerger::Intersect, true);
    int Missing = 0;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        Missing += (*p)->Backup == nullptr;
    }
    EXPECT_EQ(Missing, 0);
    // The emptied cell's copy still holds what it had.
    VolumeCell *Cell = o.GetCell(52 >> 3, 10 >> 3, 10 >> 3, false, false, false);
    ASSERT_NE(Cell, nullptr);
    ASSERT_NE(Cell->Backup, nullptr);
    const VolumeCell *B = Cell->Backup;
    // Point (52, 10, 10) is local sample (4, 2, 2) of cell (6, 1, 1), and the copy uses the same
    // indexing as the live cell.
    const int i = VolumeCell::Index(52 & 7, 10 & 7, 10 & 7);
    EXPECT_EQ(B->Vox ? B->Vox[i] : B->Uniform, Far);
    EXPECT_EQ(Sample(o, 52, 10, 10), 0);
}
} // namespace
