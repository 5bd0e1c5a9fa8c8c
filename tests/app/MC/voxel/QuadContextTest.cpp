// Dense quads of voxel objects: the dual quads of the sample grid, their smoothing and snapping,
// their export into interchange meshes, and a comparison with OpenVDB's volume-to-mesh.
#include "app/MC/voxel/QuadContext.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeStore.h"
#include "app/MC/voxel/VoxelExport.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/ui/ButtonManager.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/VdbShapes.h"
#include "tests/support/vdb/VdbGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Refreshes every cell's summary bits and walks all cells into a fresh context.
void CollectQuads(VolumeObject &o, QuadContext &qc) {
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        r->value->Compact(false, false);
    }
    c = hash_context();
    while (auto *r = o.Cells.next_key(c)) {
        o.AddGlobalCellQuads(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), r->value, &qc);
    }
}

void Fill(VolumeObject &o, int Lo, int Hi, uint16_t v) {
    VOCellCash c;
    for (int z = Lo; z <= Hi; z++) {
        for (int y = Lo; y <= Hi; y++) {
            for (int x = Lo; x <= Hi; x++) {
                o.SetPreciseValue(x, y, z, v, c);
            }
        }
    }
}

comms::cVec3 QuadNormal(const QuadContext &qc, int q) {
    const comms::cVec3 &a = qc.Vertices[qc.Quads[4 * q]], &b = qc.Vertices[qc.Quads[4 * q + 1]],
                       &c = qc.Vertices[qc.Quads[4 * q + 2]], &d = qc.Vertices[qc.Quads[4 * q + 3]];
    return comms::cVec3::Cross(c - a, d - b);
}

comms::cVec3 QuadCentre(const QuadContext &qc, int q) {
    comms::cVec3 s(0, 0, 0);
    for (int m = 0; m < 4; m++) {
        s += qc.Vertices[qc.Quads[4 * q + m]];
    }
    return s / 4.0f;
}

// Every quad edge is run as often in one direction as in the other: a closed surface whose
// faces agree on their outward side (ambiguous sample patterns may join four quads at an edge).
bool ClosedAndOriented(const QuadContext &qc) {
    std::map<std::pair<int, int>, int> Balance;
    for (int q = 0; q < qc.QuadCount(); q++) {
        for (int m = 0; m < 4; m++) {
            const int a = qc.Quads[4 * q + m], b = qc.Quads[4 * q + (m + 1) % 4];
            Balance[{std::min(a, b), std::max(a, b)}] += a < b ? 1 : -1;
        }
    }
    for (const auto &e : Balance) {
        if (e.second != 0) {
            return false;
        }
    }
    return true;
}

// Every position a corner names exists and every corner has no texture coordinate or normal.
bool CornersValid(const comms::cMeshConatainer &m) {
    for (int h = 0; h < m.Polys.Count(); h += m.Polys[h][0] + 1) {
        for (int k = 1; k <= m.Polys[h][0]; k++) {
            const comms::cVec<int, 3> &c = m.Polys[h + k];
            if (c[0] < 0 || c[0] >= m.Positions.Count() || c[1] != -1 || c[2] != -1) {
                return false;
            }
        }
    }
    return true;
}

// Relax as its formula reads, one quad after another: the sums scattered in quad order.
void ScatterRelax(QuadContext &qc) {
    const std::vector<comms::cVec3> Old(qc.Vertices.ToPtr(), qc.Vertices.ToPtr() + qc.Vertices.Count());
    std::vector<float> Weight(Old.size(), 1.0f);
    for (int q = 0; q < qc.QuadCount(); q++) {
        const int *c = &qc.Quads[4 * q];
        const comms::cVec3 Sum = Old[c[0]] + Old[c[1]] + Old[c[2]] + Old[c[3]];
        for (int m = 0; m < 4; m++) {
            qc.Vertices[c[m]] += Sum;
            Weight[c[m]] += 4.0f;
        }
    }
    for (int v = 0; v < qc.Vertices.Count(); v++) {
        qc.Vertices[v] /= Weight[v];
    }
}

class DenseQuads : public ::testing::Test {
protected:
    void TearDown() override {
        cVoxelPick_Services::ResetAll();
        cVoxelStore_Services::ResetAll();
        ButtonManagerHooks::MeasureScale = [] { return 1.0f; };
        PMS.ModelScale = 1.0f;
        PMS.ExportOffset = comms::cVec3(0, 0, 0);
    }
};

} // namespace

TEST_F(DenseQuads, BlocksOfInsideSamplesGiveClosedOutwardBoxes) {
    struct Case {
        const char *Name;
        int Lo, Hi;          // the cube of samples written
        uint16_t Value;
        int Quads, Vertices;
    };
    const Case Cases[] = {
        {"one inside sample: a cube around it", 0, 0, 65535, 6, 8},
        {"a 2 x 2 x 2 block", 0, 1, 65535, 24, 26},
        {"a block across a cell border", 6, 9, 65535, 6 * 16, 6 * 16 + 2},
        {"just above the level", 3, 4, 32769, 24, 26},
        {"exactly 32768 counts as outside", -3, 3, 32768, 0, 0},
    };
    for (const Case &t : Cases) {
        SCOPED_TRACE(t.Name);
        VolumeObject o;
        Fill(o, t.Lo, t.Hi, t.Value);
        QuadContext qc;
        CollectQuads(o, qc);
        EXPECT_EQ(qc.QuadCount(), t.Quads);
        EXPECT_EQ(qc.Vertices.Count(), t.Vertices);
        EXPECT_FALSE(qc.Failed);
        if (t.Quads == 0) {
            continue;
        }
        EXPECT_TRUE(ClosedAndOriented(qc));
        // Every face shows its outward side: its normal points away from the block's centre.
        const float Mid = 0.5f * float(t.Lo + t.Hi);
        for (int q = 0; q < qc.QuadCount(); q++) {
            const comms::cVec3 Out = QuadCentre(qc, q) - comms::cVec3(Mid, Mid, Mid);
            EXPECT_GT(comms::cVec3::Dot(QuadNormal(qc, q), Out), 0.0f) << "quad " << q;
        }
        // Corners start at cube centres: half-integer positions on the block's hull.
        for (int v = 0; v < qc.Vertices.Count(); v++) {
            for (int a = 0; a < 3; a++) {
                const float p = qc.Vertices[v][a];
                EXPECT_EQ(p - std::floor(p), 0.5f);
                EXPECT_GE(p, t.Lo - 0.5f);
                EXPECT_LE(p, t.Hi + 0.5f);
            }
        }
    }
}

TEST_F(DenseQuads, AnOutsideHoleIsOrientedTowardsItself) {
    // The corner order depends only on which end of the edge is inside: a hole in a solid
    // block gets faces pointing into the hole.
    VolumeObject o;
    Fill(o, -3, 3, 65535);
    VOCellCash c;
    o.SetPreciseValue(0, 0, 0, 0, c);
    QuadContext qc;
    CollectQuads(o, qc);
    int Inner = 0;
    for (int q = 0; q < qc.QuadCount(); q++) {
        const comms::cVec3 m = QuadCentre(qc, q);
        if (std::fabs(m.x) <= 0.5f && std::fabs(m.y) <= 0.5f && std::fabs(m.z) <= 0.5f) {
            Inner++;
            EXPECT_LT(comms::cVec3::Dot(QuadNormal(qc, q), m), 0.0f);
        }
    }
    EXPECT_EQ(Inner, 6);
    EXPECT_TRUE(ClosedAndOriented(qc));
}

TEST_F(DenseQuads, RelaxPullsEachCornerTowardsItsQuads) {
    VolumeObject o;
    Fill(o, 0, 0, 65535);
    QuadContext qc;
    CollectQuads(o, qc);
    qc.Relax(1);
    // Each corner of the cube lies on three quads whose corner sums are twice the unit axis
    // vectors: (0.5 + 2) / 13 per axis.
    for (int v = 0; v < qc.Vertices.Count(); v++) {
        for (int a = 0; a < 3; a++) {
            EXPECT_NEAR(std::fabs(qc.Vertices[v][a]), 2.5f / 13.0f, 1e-6f);
        }
    }
}

TEST_F(DenseQuads, SnapVertexKeepsFixedPointsAndReachesTheLevel) {
    VolumeObject o;
    // A ramp along x: 32768 at x = 4, rising 4096 per voxel.
    VOCellCash c;
    for (int z = -2; z <= 10; z++) {
        for (int y = -2; y <= 10; y++) {
            for (int x = -2; x <= 12; x++) {
                o.SetPreciseValue(x, y, z, uint16_t(std::clamp(32768 + 4096 * (4 - x), 0, 65535)), c);
            }
        }
    }
    struct Case {
        const char *Name;
        comms::cVec3 p, Expected;
    };
    const Case Cases[] = {
        {"on the level: unchanged", {4.0f, 3.25f, 5.5f}, {4.0f, 3.25f, 5.5f}},
        {"half a voxel inside: one step", {3.5f, 2.0f, 2.0f}, {4.0f, 2.0f, 2.0f}},
        {"three voxels outside: several steps", {7.0f, 3.0f, 3.0f}, {4.0f, 3.0f, 3.0f}},
    };
    for (const Case &t : Cases) {
        SCOPED_TRACE(t.Name);
        const comms::cVec3 r = QuadContext::SnapVertex(t.p, &o);
        EXPECT_NEAR(r.x, t.Expected.x, 1e-4f);
        EXPECT_NEAR(r.y, t.Expected.y, 1e-4f);
        EXPECT_NEAR(r.z, t.Expected.z, 1e-4f);
    }
    // A flat region has no gradient: the point stays where it is.
    VolumeObject Flat;
    Fill(Flat, 0, 9, 40000);
    const comms::cVec3 p(4.3f, 4.6f, 4.9f);
    EXPECT_EQ(QuadContext::SnapVertex(p, &Flat), p);
    EXPECT_EQ(QuadContext::SnapVertex(p, nullptr), p);
}

TEST_F(DenseQuads, ToMeshSharesMaterialsAndReversesUnderAMirror) {
    VolumeObject o;
    Fill(o, 0, 0, 65535);
    QuadContext qc;
    CollectQuads(o, qc);
    comms::cMeshConatainer m;
    const comms::cMat4 Shift = comms::cMat4::Translation(comms::cVec3(10, 0, 0));
    const comms::cMat4 Mirror = comms::cMat4::Scaling(-1, 1, 1);
    ASSERT_TRUE(qc.ToMesh(&m, "first", "clay", Shift));
    ASSERT_TRUE(qc.ToMesh(&m, nullptr, "clay", Mirror));
    ASSERT_TRUE(qc.ToMesh(&m, "third", "wax", comms::cMat4::Identity));
    EXPECT_FALSE(qc.ToMesh(nullptr, "x", "y", Shift));
    ASSERT_EQ(m.Objects.Count(), 3);
    EXPECT_STREQ(m.Objects[0].Name.ToCharPtr(), "first");
    EXPECT_STREQ(m.Objects[1].Name.ToCharPtr(), "");
    ASSERT_EQ(m.Surfaces.Count(), 2);
    EXPECT_STREQ(m.Surfaces[0].Name.ToCharPtr(), "clay");
    EXPECT_STREQ(m.Surfaces[1].Name.ToCharPtr(), "wax");
    ASSERT_EQ(m.Positions.Count(), 24);
    ASSERT_EQ(m.GetPolyCount(), 18);
    EXPECT_TRUE(CornersValid(m));
    EXPECT_EQ(m.Positions[0].x, qc.Vertices[0].x + 10);
    EXPECT_EQ(m.Positions[8].x, -qc.Vertices[0].x);
    // Every polygon, in every copy, faces away from its copy's centre.
    const comms::cVec3 Centres[3] = {{10, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    const int Mtl[3] = {0, 0, 1};
    for (int p = 0; p < 18; p++) {
        const comms::cVec<int, 3> &h = m.Polys[5 * p];
        ASSERT_EQ(h[0], 4);
        EXPECT_EQ(h[1], Mtl[p / 6]);
        EXPECT_EQ(h[2], p / 6);
        comms::cVec3 c[4];
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(m.Polys[5 * p + 1 + k][1], -1);
            EXPECT_EQ(m.Polys[5 * p + 1 + k][2], -1);
            c[k] = m.Positions[m.Polys[5 * p + 1 + k][0]];
        }
        const comms::cVec3 n = comms::cVec3::Cross(c[2] - c[0], c[3] - c[1]);
        const comms::cVec3 Mid = (c[0] + c[1] + c[2] + c[3]) / 4.0f - Centres[p / 6];
        EXPECT_GT(comms::cVec3::Dot(n, Mid), 0.0f) << "polygon " << p;
    }
}

TEST_F(DenseQuads, ExportPlacesEveryVisibleObjectInModelUnits) {
    static VolumeObject *Solid, *Empty;
    VolumeObject a, b;
    Solid = &a;
    Empty = &b;
    a.LayerName.Assign("Ball");
    FillField(a, -8, 8, [](int x, int y, int z) { return BallValue(x, y, z, 0.2f, 0.1f, -0.3f, 5.0f); });
    MeshAll(a);
    // An object without surface vertices is left out.
    Fill(b, 0, 3, 65535);
    cVoxelPick_Services::FillVisList = [](DynArray<VORenderQueue> &List) {
        List.Clear();
        const comms::cMat4 World = comms::cMat4::Translation(comms::cVec3(0, 100, 0));
        List.Add(VORenderQueue{nullptr, Empty, World, comms::cMat4::Identity});
        List.Add(VORenderQueue{nullptr, Solid, World, comms::cMat4::Identity});
    };
    cVoxelStore_Services::ShaderName = [](VolumeObject *) { return "Shiny"; };
    ButtonManagerHooks::MeasureScale = [] { return 2.0f; };
    PMS.ModelScale = 4.0f;
    PMS.ExportOffset = comms::cVec3(1, 2, 3);

    comms::cMeshConatainer m;
    ASSERT_TRUE(VolumeObject::ExportGlobalQuads(&m));
    ASSERT_EQ(m.Objects.Count(), 1);
    EXPECT_STREQ(m.Objects[0].Name.ToCharPtr(), "Ball");
    ASSERT_EQ(m.Surfaces.Count(), 1);
    EXPECT_STREQ(m.Surfaces[0].Name.ToCharPtr(), "Shiny");
    QuadContext qc;
    CollectQuads(a, qc);
    EXPECT_EQ(m.GetPolyCount(), qc.QuadCount());
    EXPECT_EQ(m.Positions.Count(), qc.Vertices.Count());
    EXPECT_TRUE(CornersValid(m));
    // World (+100 in y), then times 2 / 4, then + (1, 2, 3): the ball of radius 5 becomes one
    // of 2.5 around (1.1, 52.05, 2.85).
    for (int i = 0; i < m.Positions.Count(); i++) {
        const comms::cVec3 d = m.Positions[i] - comms::cVec3(1.1f, 52.05f, 2.85f);
        EXPECT_NEAR(d.Length(), 2.5f, 0.2f);
    }
    EXPECT_FALSE(VolumeObject::ExportGlobalQuads(nullptr));
}

TEST_F(DenseQuads, SameQuadsAsOpenVdbAndSnappedOntoItsSurface) {
    // Half a voxel on the smooth shapes; where the noise blob's samples are ambiguous OpenVDB
    // splits a cube's vertex in two, while ours stays one between them.
    const float Tolerance[] = {0.5f, 0.5f, 1.0f};
    static_assert(std::size(Tolerance) == std::size(Shapes));
    for (const Shape &s : Shapes) {
        SCOPED_TRACE(s.Name);
        VolumeObject o;
        FillField(o, -s.Extent, s.Extent, s.F);
        QuadContext qc;
        CollectQuads(o, qc);
        VdbGrid g;
        g.FromVolume(o);
        // volumeToMesh takes the level as exclusive on the inside; 32768.5 gives our rule.
        const VdbMesh Ref = g.ToMesh(32768.5);
        EXPECT_EQ(size_t(qc.QuadCount()), Ref.Quads);
        EXPECT_EQ(Ref.Triangles.size(), 2 * Ref.Quads);
        EXPECT_TRUE(ClosedAndOriented(qc));

        qc.Relax(1);
        qc.Snap(&o);
        qc.Relax(1);
        qc.Snap(&o);
        // Nearest reference vertex through a grid of unit buckets.
        std::map<std::array<int, 3>, std::vector<comms::cVec3>> Buckets;
        for (const auto &p : Ref.Points) {
            Buckets[{int(std::floor(p[0])), int(std::floor(p[1])), int(std::floor(p[2]))}].push_back({p[0], p[1], p[2]});
        }
        float Worst = 0;
        int Far = 0;
        for (int v = 0; v < qc.Vertices.Count(); v++) {
            const comms::cVec3 &p = qc.Vertices[v];
            const int b[3] = {int(std::floor(p.x)), int(std::floor(p.y)), int(std::floor(p.z))};
            float Best = 1e9f;
            for (int dz = -1; dz <= 1; dz++) {
                for (int dy = -1; dy <= 1; dy++) {
                    for (int dx = -1; dx <= 1; dx++) {
                        auto it = Buckets.find({b[0] + dx, b[1] + dy, b[2] + dz});
                        if (it == Buckets.end()) {
                            continue;
                        }
                        for (const comms::cVec3 &r : it->second) {
                            Best = std::min(Best, (r - p).Length());
                        }
                    }
                }
            }
            Worst = std::max(Worst, Best);
            Far += Best > 0.5f;
        }
        std::printf("%s: %d vertices, worst %.3f, %d beyond half a voxel\n", s.Name, qc.Vertices.Count(), Worst, Far);
        EXPECT_LE(Worst, Tolerance[&s - Shapes]);
    }
}

TEST_F(DenseQuads, RelaxEqualsTheQuadByQuadScatterBitForBit) {
    QuadContext qc;
    // Uneven positions so that the order of the additions shows; vertex 0 sits on every quad
    // and quad 2 names vertex 3 twice.
    for (int v = 0; v < 7; v++) {
        qc.Vertices.Add(comms::cVec3(0.1f * v * v + 1e-3f, 1.0f / (v + 3), 1e4f - 0.7f * v));
    }
    const int Corners[][4] = {{0, 1, 2, 3}, {4, 0, 5, 6}, {3, 6, 0, 3}, {2, 5, 0, 1}};
    for (const auto &c : Corners) {
        qc.AddQuad(c[0], c[1], c[2], c[3]);
    }
    QuadContext Ref;
    Ref.Vertices.AddValues(qc.Vertices.ToPtr(), qc.Vertices.Count());
    Ref.Quads.AddValues(qc.Quads.ToPtr(), qc.Quads.Count());
    qc.Relax(2);
    ScatterRelax(Ref);
    ScatterRelax(Ref);
    EXPECT_EQ(std::memcmp(qc.Vertices.ToPtr(), Ref.Vertices.ToPtr(), sizeof(comms::cVec3) * 7), 0);
}

// The export builds an object's quads in one go; it must give what the walk over its cells,
// then Relax, Snap, Relax, Snap and ToMesh give, to the bit. The far ball lies beyond the
// compact dual keys and takes the walk itself.
TEST_F(DenseQuads, ExportEqualsTheCellWalkBitForBit) {
    struct Case {
        const char *Name;
        int Lo, Hi;
        std::function<uint16_t(int, int, int)> F;
    };
    constexpr int Far = 1 << 20;
    const Case Cases[] = {
        {Shapes[0].Name, -Shapes[0].Extent, Shapes[0].Extent, Shapes[0].F},
        {Shapes[1].Name, -Shapes[1].Extent, Shapes[1].Extent, Shapes[1].F},
        {Shapes[2].Name, -Shapes[2].Extent, Shapes[2].Extent, Shapes[2].F},
        {"far ball", Far - 8, Far + 8, [](int x, int y, int z) { return BallValue(x - Far, y - Far, z - Far, 0.2f, 0.3f, 0.1f, 5.0f); }},
    };
    for (const Case &k : Cases) {
        SCOPED_TRACE(k.Name);
        static VolumeObject *Shown;
        VolumeObject o;
        Shown = &o;
        FillField(o, k.Lo, k.Hi, k.F);
        MeshAll(o);
        QuadContext Ref;
        CollectQuads(o, Ref);
        ScatterRelax(Ref);
        Ref.Snap(&o);
        ScatterRelax(Ref);
        Ref.Snap(&o);
        ASSERT_GT(Ref.QuadCount(), 0);
        // A mirror, so that the reversed corner order is compared as well.
        static const comms::cMat4 World = comms::cMat4::Scaling(-1.0f, 2.0f, 0.5f);
        cVoxelPick_Services::FillVisList = [](DynArray<VORenderQueue> &List) {
            List.Clear();
            List.Add(VORenderQueue{nullptr, Shown, World, comms::cMat4::Identity});
        };
        comms::cMeshConatainer Expected, Got;
        ASSERT_TRUE(Ref.ToMesh(&Expected, o.LayerName.cpchar(), cVoxelStore_Services::ShaderName(&o), World * VoxExportMatrix(comms::cMat4::Identity)));
        ASSERT_TRUE(VolumeObject::ExportGlobalQuads(&Got));
        ASSERT_EQ(Got.Positions.Count(), Expected.Positions.Count());
        ASSERT_EQ(Got.Polys.Count(), Expected.Polys.Count());
        EXPECT_EQ(std::memcmp(Got.Positions.ToPtr(), Expected.Positions.ToPtr(), sizeof(comms::cVec3) * size_t(Got.Positions.Count())), 0);
        EXPECT_EQ(std::memcmp(Got.Polys.ToPtr(), Expected.Polys.ToPtr(), sizeof(comms::cVec<int, 3>) * size_t(Got.Polys.Count())), 0);
    }
}
