// The symmetric merge against OpenVDB: a blob merged with two mirror planes equals the CSG
// union of meshToLevelSet of its four mirrored copies at every sample more than one voxel
// away from the union's surface.
#include "tests/app/MC/ClosedMeshes.h"
#include "tests/app/MC/PenSymmetry.h"
#include "tests/app/MC/VoxTreeScene.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include "app/MC/voxel/VolumeObject.h"
#include "excomms/cMeshConatainer.h"

#include <algorithm>
#include <cmath>

using comms::cMat4;
using comms::cVec3;

namespace {

// One blob mesh takes two routes here. ToContainer hands it to MergeModelSymm, while Mirrored
// makes the copies that are joined in an OpenVDB level set. The two results are then compared by
// side of the surface alone, not by value, on every integer sample of a box around all the copies.
class MergeDriversVdb : public VoxTreeScene {};

// Each triangle becomes four Polys entries: a header with corner count 3, then one entry per
// corner with the point index in its first component. Indices are copied unshifted, so the
// container must arrive without positions.
void ToContainer(const VdbMesh &v, comms::cMeshConatainer &m) {
    for (const auto &p : v.Points) {
        m.Positions.Add(cVec3(p[0], p[1], p[2]));
    }
    for (const auto &t : v.Triangles) {
        m.Polys.Add(comms::cVec<int, 3>{{3, 0, 0}});
        for (uint32_t i : t) {
            m.Polys.Add(comms::cVec<int, 3>{{int(i), -1, -1}});
        }
    }
}

// The copy mirrored by the signs, wound outwards again.
VdbMesh Mirrored(const VdbMesh &v, float sx, float sy) {
    VdbMesh r = v;
    for (auto &p : r.Points) {
        p[0] *= sx;
        p[1] *= sy;
    }
    // One negative sign reverses the winding, so two corners are swapped back. With both negative
    // the mirrors amount to a half turn about Z and the winding is already right.
    if (sx * sy < 0) {
        for (auto &t : r.Triangles) {
            std::swap(t[1], t[2]);
        }
    }
    return r;
}

} // namespace

TEST_F(MergeDriversVdb, TwoPlaneSymmetricMergeEqualsTheUnionOfFourLevelSets) {
    const PenSymmetry Symmetry(3);
    const VdbMesh Blob = BlobMesh({23.3f, 19.6f, 4.2f}, 14.0f, 40, 80);
    VoxTreeBranch *b = RootVTree.Add("Sym", false, &cMat4::Identity);
    ASSERT_NE(b, nullptr);
    comms::cMeshConatainer m;
    ToContainer(Blob, m);
    cMat4 W = cMat4::Identity;
    b->Vob->MergeModelSymm(m, W, 0, false, false, 0, -1);

    VdbLevelSet Union;
    Union.FromMesh(Blob.Points, Blob.Triangles, 3.0f);
    for (const auto &s : {std::array<float, 2>{1, -1}, std::array<float, 2>{-1, 1}, std::array<float, 2>{-1, -1}}) {
        const VdbMesh c = Mirrored(Blob, s[0], s[1]);
        VdbLevelSet Copy;
        Copy.FromMesh(c.Points, c.Triangles, 3.0f);
        Union.Union(Copy);
    }
    VOCellCash Cache;
    int64_t Checked = 0, Differ = 0, InsideCount = 0;
    // X and Y span both signs because the copies lie there; mirroring leaves Z alone.
    for (int z = -14; z <= 23; z++) {
        for (int y = -38; y <= 38; y++) {
            for (int x = -42; x <= 42; x++) {
                const float Phi = Union.Value(x, y, z);
                if (std::fabs(Phi) <= 1.0f) {
                    continue;
                }
                Checked++;
                // Samples above 32767, the middle of the 16-bit range, count as inside, as does a
                // negative distance in the level set.
                const bool Ours = b->Vob->GetPreciseValue(x, y, z, Cache, false) > 32767;
                Differ += Ours != (Phi < 0.0f);
                InsideCount += Ours;
            }
        }
    }
    // Without this floor, two empty results would agree everywhere and pass.
    EXPECT_GT(InsideCount, 4 * 5000) << "four copies of the blob";
    EXPECT_EQ(Differ, 0) << "of " << Checked;
}
