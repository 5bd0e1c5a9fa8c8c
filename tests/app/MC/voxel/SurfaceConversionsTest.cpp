// The cheaper surface-to-voxel conversions: the open slabs of the simplified one, the rebuild
// from the surface meshes, and the rough one-voxel shift along each triangle's sweep.
#include "app/MC/voxel/MeshMerger.h"
#include "tests/app/MC/SurfaceEditScene.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include <cmath>
#include <utility>
#include <vector>

using comms::cVec3;

namespace {

// Adds nothing to SurfaceEditScene; the separate name only groups the tests of the conversions.
class SurfaceConversions : public SurfaceEditScene {};

// Walks the object's cells and stops at the first one that still holds reference vertices. A cell
// may have no Attrib, so that is tested before its list is read.
bool AnyRefVerts(VolumeObject &o) {
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        if ((*p)->Attrib != nullptr && (*p)->Attrib->RefVerts.Count() > 0) {
            return true;
        }
    }
    return false;
}

// A sample counts as inside from 32768 up, the upper half of the 16-bit range. The tests compare
// two counts for direction only, so no exact voxel total is fixed here.
int InsideCount(const std::vector<std::pair<std::array<int, 3>, uint16_t>> &All) {
    int n = 0;
    for (const auto &s : All) {
        n += s.second >= 32768 ? 1 : 0;
    }
    return n;
}

// Each call uses a new cache, so a read after a conversion cannot reuse a cell remembered from
// before it.
uint16_t At(VolumeObject &o, int x, int y, int z) {
    VOCellCash c;
    return uint16_t(o.GetPreciseValue(x, y, z, c, false));
}

// Centre (0.3, 0.2, 0.1) and radius 9, so the surface crosses the x axis near 9.3.
uint16_t Ball(int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 9.0f); }

} // namespace

TEST_F(SurfaceConversions, SimplifiedSlabs) {
    struct Row {
        const char *Why;
        float Move; // along +x, for the vertices with x > 5
        int Mode;
        int InsideChange; // -1 fewer inside samples, 0 the same, 1 more
        std::vector<std::pair<int, bool>> Inside; // voxels (x, 0, 0) inside afterwards or not
    };
    // The pulled slab reaches from the pulled surface (x about 12.3) to 5 voxels inside the old
    // one (about 4.3); the ball's centre lies outside it.
    const Row Rows[] = {
        {"an empty stroke changes nothing", 0.0f, MeshMerger::Union, 0, {}},
        {"a patch pulled 3 voxels out adds a slab up to it", 3.0f, MeshMerger::Union, 1, {{10, true}, {14, false}}},
        {"a patch pushed 3 voxels in adds nothing", -3.0f, MeshMerger::Union, 0, {}},
        {"subtracting the pulled slab hollows the patch", 3.0f, MeshMerger::Subtract, -1, {{7, false}, {0, true}}},
        {"intersecting keeps only the ball inside the slab", 3.0f, MeshMerger::Intersect, -1, {{7, true}, {0, false}}},
        {"accumulating adds the slab's density", 3.0f, MeshMerger::Accumulate, 1, {{10, true}, {7, true}}},
    };
    for (const Row &r : Rows) {
        ClearScene();
        UndoMaster::RemoveAllFromDisk();
        VolumeObject &o = *AddVolume("Ball");
        // The range covers both the ball, up to about 9.3 on x, and the surface pulled 3 voxels
        // out to about 12.3.
        FillField(o, -14, 14, Ball);
        DropBackups(o);
        BeginSurfaceEdit(o);
        const int Before = InsideCount(Samples(o));
        // Read before the move: x = 10 lies between the old surface at 9.3 and the pulled one at
        // 12.3, so a later inside value there can only come from the conversion.
        const uint16_t Probe = At(o, 10, 0, 0);
        MoveVertices(o, [&](const cVec3 &p) { return p.x > 5 ? cVec3(r.Move, 0, 0) : cVec3(0, 0, 0); });
        // Taken after the scene is set up, so the check below counts only the step the conversion
        // records.
        const int Level = UndoMaster::UndoLevel;
        o.ApplySimplifiedMeshChange(r.Mode);
        const int After = InsideCount(Samples(o));
        // Reduces the two counts to a sign: 1 for growth, -1 for loss, 0 for an equal count.
        EXPECT_EQ(After > Before ? 1 : (After < Before ? -1 : 0), r.InsideChange) << r.Why;
        if (r.Move > 0) {
            EXPECT_LT(Probe, 32768) << r.Why << ": the voxel between the surfaces starts outside";
        }
        for (const auto &[x, In] : r.Inside) {
            EXPECT_EQ(At(o, x, 0, 0) >= 32768, In) << r.Why << ", x " << x;
        }
        EXPECT_FALSE(AnyRefVerts(o)) << r.Why;
        EXPECT_FALSE(o.SurfaceChangesPending) << r.Why;
        EXPECT_EQ(UndoMaster::UndoLevel, Level + 1) << r.Why << ": one undo step";
        EXPECT_EQ(o.RemeshCells.elem_count(), 0) << r.Why << ": meshes updated";
    }
}

TEST_F(SurfaceConversions, SimpleRebuildKeepsAClosedShapeAndEmptiesTheHistory) {
    VolumeObject &o = *AddVolume("Ball");
    FillField(o, -14, 14, Ball);
    // Puts a step into the history first; without it the final check for level 0 would hold even
    // if the rebuild cleared nothing.
    Volume_Undo::Drop(nullptr, nullptr);
    ASSERT_GT(UndoMaster::UndoLevel, 0);
    BeginSurfaceEdit(o);
    std::vector<std::array<int, 4>> Far; // voxels more than 1.5 voxels from the surface
    for (int z = -12; z <= 12; z += 2) {
        for (int y = -12; y <= 12; y += 2) {
            for (int x = -12; x <= 12; x += 2) {
                const float d = std::sqrt((x - 0.3f) * (x - 0.3f) + (y - 0.2f) * (y - 0.2f) + (z - 0.1f) * (z - 0.1f));
                // Samples at distances 7.5 to 10.5 from the centre are skipped, since a rebuild
                // from meshes may alter values near the surface. For example (8, 0, 0) is 7.7 away
                // and is left out, while (12, 0, 0) at 11.7 is kept as outside.
                if (std::fabs(d - 9.0f) > 1.5f) {
                    Far.push_back({x, y, z, d < 9.0f ? 1 : 0});
                }
            }
        }
    }
    // No vertex was moved, so the rebuild has to give back the same solid.
    o.ApplyMeshChangeSimple();
    for (const auto &p : Far) {
        EXPECT_EQ(At(o, p[0], p[1], p[2]) >= 32768, p[3] == 1) << p[0] << " " << p[1] << " " << p[2];
    }
    EXPECT_FALSE(AnyRefVerts(o));
    EXPECT_FALSE(o.SurfaceChangesPending);
    EXPECT_TRUE(o.BoxTreeStale);
    EXPECT_EQ(UndoMaster::UndoLevel, 0) << "the history is gone";
}

TEST_F(SurfaceConversions, RoughShiftsOneVoxelAlongTheSweep) {
    struct Row {
        const char *Why;
        float Move; // along +z, for the vertices over the patch
        bool Shifted;
    };
    const Row Rows[] = {
        {"vertices moved 0.05 voxel write nothing", 0.05f, false},
        {"half a voxel sweeps 8.5 voxels: 17 to 25", 0.5f, true},
    };
    for (const Row &r : Rows) {
        ClearScene();
        VolumeObject &o = *AddVolume("Slab");
        // The top surface lies at z = 20.5, between samples 20 and 21; zero density below z = 0
        // closes the slab underneath.
        FillField(o, -24, 30, [](int, int, int z) { return z < 0 ? uint16_t(0) : ToDensity(20.5f - float(z)); });
        DropBackups(o);
        BeginSurfaceEdit(o);
        std::vector<uint16_t> Old;
        // Starts at 0 so that the index into Old equals z.
        for (int z = 0; z <= 30; z++) {
            Old.push_back(At(o, 8, 8, z));
        }
        // The probed column (8, 8) is in the middle of this patch, well away from the rim where
        // moved and unmoved vertices meet.
        MoveVertices(o, [&](const cVec3 &p) {
            return p.x > 0.5f && p.x < 15.5f && p.y > 0.5f && p.y < 15.5f ? cVec3(0, 0, r.Move) : cVec3(0, 0, 0);
        });
        o.ApplyMeshChangeRough();
        // Starts at 1 because a shifted sample is compared with the old one at z - 1.
        for (int z = 1; z <= 30; z++) {
            // Within the sweep each sample takes the old value from one voxel below. Sample 21
            // gets what 20 held and turns inside, so the surface rises a whole voxel, from 20.5 to
            // 21.5, though the vertices moved only half of one.
            const bool InSweep = r.Shifted && z >= 17 && z <= 25;
            // The fast reciprocal square root leaves the step a hair short of one voxel.
            EXPECT_NEAR(At(o, 8, 8, z), InSweep ? Old[size_t(z - 1)] : Old[size_t(z)], 64) << r.Why << ", z " << z;
        }
        EXPECT_FALSE(AnyRefVerts(o)) << r.Why;
        // Unlike the other two conversions, this one does not clear the pending flag, even when it
        // has shifted samples.
        EXPECT_TRUE(o.SurfaceChangesPending) << r.Why << ": left as it was";
        hash_context c;
        while (VolumeCell **p = o.Cells.next(c)) {
            EXPECT_EQ((*p)->Flags & VolumeCell::MadeExplicit, 0) << r.Why << ": written cells compacted";
        }
    }
}
