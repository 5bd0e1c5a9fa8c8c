// A shelled open sheet against OpenVDB: the slab 2 voxels below and 2 above a wavy sheet holds
// the samples within 2 voxels of it, as tools::meshToUnsignedDistanceField thresholded at 2
// says, wherever the distance is more than one voxel from 2 and away from the sheet's border.
#include "app/MC/voxel/VolumeObject.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/MC/ShellMeshes.h"
#include "tests/support/vdb/VdbDistance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ShellAgainstVdb, SheetWithinOneVoxelOfTheDistanceField) {
    const int N = 80;
    const VdbMesh Sheet = WavySheet(0.37f, -0.21f, N, 0.13f);
    comms::cMeshConatainer m;
    ToContainer(Sheet, m);
    VolumeObject o;
    comms::cMat4 I = comms::cMat4::Identity;
    o.MergeModelShell(m, I, 0, 2.0f, 2.0f, false, 0, -1);
    VdbDistance Udf;
    Udf.FromMesh(Sheet.Points, Sheet.Triangles, 4.0f);
    VOCellCash Cache;
    int64_t Checked = 0, Wrong = 0, Inside = 0;
    // Four voxels in from the border, where the walls and the field's rounded rim differ.
    for (int z = -8; z <= 8; z++) {
        for (int y = 4; y <= N - 5; y++) {
            for (int x = 5; x <= N - 4; x++) {
                const float d = Udf.Value(x, y, z);
                if (std::fabs(d - 2.0f) <= 1.0f) {
                    continue;
                }
                const bool Ours = o.GetPreciseValue(x, y, z, Cache, false) > 32767;
                Checked++;
                Inside += Ours;
                Wrong += Ours != (d < 2.0f);
            }
        }
    }
    EXPECT_EQ(Wrong, 0);
    EXPECT_GT(Checked, 50000);
    EXPECT_GT(Inside, 10000);
}

} // namespace
