// The cached marching-cubes mesher, the surface-nets mesher and their small companions, on
// single cells whose samples are written directly.
#include "app/MC/voxel/MCTables.h"
#include "app/MC/voxel/VolumeObject.h"
#include "comms/platform/cThread.h"
#include "tests/app/MC/MCTestField.h"

#include <gtest/gtest.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <vector>

namespace {
using Samples = std::function<uint16_t(int, int, int)>; // local sample (0 .. 8) -> value

// Cell (cx, cy, cz) with every sample from F, its summary bits refreshed.
VolumeCell *WriteCell(VolumeObject &o, int cx, int cy, int cz, const Samples &F) {
    // The cell is made on demand here, while the lookups further down pass false and expect an
    // existing cell.
    VolumeCell *Cell = o.GetCell(cx, cy, cz, true, false, false);
    // The loop below stores straight into Vox, so the cell has to hold individual samples before
    // the first write.
    Cell->Explicit(3, false);
    // Eight cubes along an axis have nine corners, so layer 8 lies on the same grid points as
    // layer 0 of the next cell. Fields written to adjoining cells must agree there.
    for (int z = 0; z < 9; z++) {
        for (int y = 0; y < 9; y++) {
            for (int x = 0; x < 9; x++) {
                Cell->Vox[VolumeCell::Index(x, y, z)] = F(x, y, z);
            }
        }
    }
    // Has to follow the last write, because the summary bits are derived from the samples.
    Cell->Compact(false, false);
    return Cell;
}

// A step along any axis flips the parity, so the two ends of every grid edge lie on opposite
// sides: (0,0,0) gives 0 and (1,0,0) gives 65535. The period is 2, so sample 8 equals sample 0 and
// neighbouring cells filled with local coordinates fit together.
uint16_t Checker(int x, int y, int z) { return ((x + y + z) & 1) != 0 ? 65535 : 0; }

// Each directed triangle edge has its reverse exactly once: a closed, consistently wound mesh.
bool ClosedAndConsistent(const VolumeCellAttrib &a) {
    // Counts each edge by direction. Triangles (0,1,2) and (2,1,3) share an edge and are wound
    // alike: one adds 1 to 2, the other 2 to 1. An open border has no reverse entry, and a flipped
    // triangle makes some count 2. An empty mesh passes, so callers compare the face count
    // separately.
    std::map<std::pair<int, int>, int> Directed;
    for (int f = 0; f + 2 < a.Faces.Count(); f += 3) {
        for (int k = 0; k < 3; k++) {
            Directed[{a.Faces[f + k], a.Faces[f + (k + 1) % 3]}]++;
        }
    }
    for (const auto &[e, n] : Directed) {
        auto r = Directed.find({e.second, e.first});
        if (n != 1 || r == Directed.end() || r->second != 1) {
            return false;
        }
    }
    return true;
}

// Number of vertex indices in a case's table row, three per triangle. A negative entry ends the
// row, and the limit of 16 is tested before the entry is read.
int RowLength(int Case) {
    int n = 0;
    while (n < 16 && a2iTriangleConnectionTable[Case][n] >= 0) {
        n++;
    }
    return n;
}
} // namespace

TEST(CachedCellMesher, Cases) {
    // Cells with attributes start with a marker of one vertex and three indices. Afterwards 3
    // indices mean the mesher left the cell alone, 0 that it cleared the old mesh, and -1 asks for
    // a comparison with the live mesher.
    const struct {
        const char *Name;
        Samples F;
        bool Dirty, Attributes;
        int Faces;        // index count afterwards; -1: any above 0
        bool DirtyAfter;
    } Cases[] = {
        {"a ball without Dirty is left alone", [](int x, int y, int z) { return BallValue(x, y, z, 4, 4, 4, 3); },
         false, true, 3, false},
        {"a dirty ball without attributes is left alone, still dirty",
         [](int x, int y, int z) { return BallValue(x, y, z, 4, 4, 4, 3); }, true, false, 0, true},
        {"a dirty ball is meshed with the live mesher's triangles",
         [](int x, int y, int z) { return BallValue(x, y, z, 4, 4, 4, 3); }, true, true, -1, false},
        {"a dirty cell all outside: the old mesh is released", [](int, int, int) { return uint16_t(100); }, true, true,
         0, false},
    };
    for (const auto &c : Cases) {
        VolumeObject o;
        VolumeCell *Cell = WriteCell(o, 0, 0, 0, c.F);
        if (c.Attributes) {
            ASSERT_TRUE(Cell->AllocAttributes());
            Cell->Attrib->Verts.Add(MCVertex{});
            Cell->Attrib->Faces.Add(0, 3); // a marker mesh
        }
        // Sets or clears only the Dirty bit, so the case does not depend on what WriteCell left
        // there, and the summary bits survive.
        Cell->Flags = uint8_t(c.Dirty ? Cell->Flags | VolumeCell::Dirty : Cell->Flags & ~VolumeCell::Dirty);
        // The cell is returned even when there was nothing to do; null is kept for a missing cell,
        // as checked at the end.
        EXPECT_EQ(o.AddCellTriangulation(0, 0, 0), Cell) << c.Name;
        EXPECT_EQ((Cell->Flags & VolumeCell::Dirty) != 0, c.DirtyAfter) << c.Name;
        if (!c.Attributes) {
            EXPECT_EQ(Cell->Attrib, nullptr) << c.Name << ": never gives attributes";
            continue;
        }
        const VolumeCellAttrib &a = *Cell->Attrib;
        if (c.Faces < 0) {
            // Same case table and inside test; only the level (32768) and the vertex sharing differ.
            VolumeObject Live;
            // The reference goes into an object of its own. No attributes are allocated for it,
            // since the live mesher creates them itself, unlike the cached one.
            VolumeCell *l = WriteCell(Live, 0, 0, 0, c.F);
            Live.AddIndexedCellTriangulation(0, 0, 0);
            EXPECT_EQ(a.Faces.Count(), l->Attrib->Faces.Count()) << c.Name;
            EXPECT_GE(a.Verts.Count(), l->Attrib->Verts.Count()) << c.Name;
        } else {
            EXPECT_EQ(a.Faces.Count(), c.Faces) << c.Name;
        }
        // The untouched case is left out because its only vertex is the marker, which the mesher
        // never wrote.
        for (int i = 0; i < a.Verts.Count() && c.Faces != 3; i++) {
            EXPECT_EQ(a.Verts[i].EdgeCode, 0xFFFF) << c.Name;
        }
    }
    VolumeObject o;
    EXPECT_EQ(o.AddCellTriangulation(3, 3, 3), nullptr) << "a missing cell";
    EXPECT_EQ(o.Cells.elem_count(), 0) << "and none was made";
}

TEST(CachedCellMesher, CornerOfExactly32768CarriesTheVertex) {
    // One sample of 32768 (inside) among outside samples: every crossing sits exactly on it.
    VolumeObject o;
    // With the level at 32768 the crossing on an edge from this sample to a 0 is (32768 - 32768) /
    // 32768 = 0 of the way along, which is the sample itself.
    VolumeCell *Cell =
        WriteCell(o, 0, 0, 0, [](int x, int y, int z) { return uint16_t(x == 4 && y == 4 && z == 4 ? 32768 : 0); });
    ASSERT_TRUE(Cell->AllocAttributes());
    Cell->Flags |= VolumeCell::Dirty;
    o.AddCellTriangulation(0, 0, 0);
    const VolumeCellAttrib &a = *Cell->Attrib;
    ASSERT_GT(a.Verts.Count(), 0);
    // The triangles have no area, as all their corners coincide, but they are still emitted: 24
    // indices.
    EXPECT_EQ(a.Faces.Count(), 8 * 3) << "one corner triangle in each of the 8 cubes";
    for (int i = 0; i < a.Verts.Count(); i++) {
        EXPECT_EQ(a.Verts[i].Pos, comms::cVec3(4, 4, 4));
    }
}

TEST(CachedCellMesher, WorkingListsGrowPastTheirInlineRoom) {
    // A checkerboard crosses every one of the cell's 1,944 grid edges and gives each cube four
    // triangles: far more than 512 vertices and 2,048 indices. A negative cell is mirrored.
    for (int cx : {0, -1}) {
        VolumeObject o;
        VolumeCell *Cell = WriteCell(o, cx, 0, 0, Checker);
        ASSERT_TRUE(Cell->AllocAttributes());
        Cell->Flags |= VolumeCell::Dirty;
        o.AddCellTriangulation(cx, 0, 0);
        const VolumeCellAttrib &a = *Cell->Attrib;
        // The expected index count is worked out from the case table, independently of the
        // mesher's own lists.
        int Expected = 0;
        for (int z = 0; z < 8; z++) {
            for (int y = 0; y < 8; y++) {
                for (int x = 0; x < 8; x++) {
                    int Case = 0;
                    for (int k = 0; k < 8; k++) {
                        const int *d = a2fVertexOffset[k];
                        // Bit k is set when corner k is outside, that is below 32768; a corner of
                        // exactly 32768 counts as inside. In the checkerboard four of the eight
                        // bits are set in every cube.
                        Case |= Checker(x + d[0], y + d[1], z + d[2]) < 32768 ? 1 << k : 0;
                    }
                    Expected += RowLength(Case);
                }
            }
        }
        EXPECT_EQ(a.Faces.Count(), Expected) << cx;
        EXPECT_GT(a.Faces.Count(), 2048) << cx;
        // Each axis has 9 x 9 grid lines of 8 edges, 648 in all, and three axes make 1,944.
        // Sharing between cubes may be incomplete, so more vertices are allowed.
        EXPECT_GE(a.Verts.Count(), 1944) << cx << ": at least one vertex per crossed edge";
        for (int i = 0; i < a.Faces.Count(); i++) {
            ASSERT_LT(a.Faces[i], a.Verts.Count()) << cx;
        }
        for (int i = 0; i < a.Verts.Count(); i++) {
            // Positions are in object space and a cell is 8 units wide, so cell -1 starts at x =
            // -8. Subtracting the origin brings both cells to the local range 0 to 8.
            const comms::cVec3 l = a.Verts[i].Pos - comms::cVec3(8.0f * cx, 0, 0);
            // Sums each coordinate's distance to the nearest integer. An edge midpoint such as
            // (2.5, 3, 1) gives 0.5 + 0 + 0. The real crossing lies at 32768 / 65535, about
            // 0.500008, which is why a tolerance is needed.
            const float Halves = std::fabs(l.x - std::round(l.x)) + std::fabs(l.y - std::round(l.y)) +
                                 std::fabs(l.z - std::round(l.z));
            EXPECT_NEAR(Halves, 0.5f, 1e-4f) << cx << ": the middle of a grid edge";
            EXPECT_TRUE(l.x >= 0 && l.x <= 8 && l.y >= 0 && l.y <= 8 && l.z >= 0 && l.z <= 8) << cx;
        }
    }
}

TEST(SurfaceNetsMesher, Cases) {
    // Six grid edges meet at the single inside sample, and each gives a quad of two triangles,
    // hence 12; the eight cubes around it give one vertex each. The other rows fix the tie: 32768
    // counts as outside here, whereas the cached mesher takes it as inside.
    const struct {
        const char *Name;
        Samples F;
        int Triangles, Vertices;
    } Cases[] = {
        {"one inside sample: a closed box of 6 quads", [](int x, int y, int z) {
             return uint16_t(x == 4 && y == 4 && z == 4 ? 65535 : 0);
         }, 12, 8},
        {"a region of 32768 next to zeros is all outside",
         [](int x, int, int) { return uint16_t(x < 5 ? 32768 : 0); }, 0, 0},
        {"uniform 32768: one side only", [](int, int, int) { return uint16_t(32768); }, 0, 0},
    };
    for (const auto &c : Cases) {
        VolumeObject o;
        VolumeCell *Cell = WriteCell(o, 0, 0, 0, c.F);
        EXPECT_EQ(o.AddIndexedCellTriangulation2(0, 0, 0), Cell) << c.Name;
        // Null attributes are accepted only where no vertices are expected. If the mesher did make
        // attributes, the counts below must still be zero.
        if (c.Vertices == 0 && Cell->Attrib == nullptr) {
            continue; // a cell without both sides gets no attributes
        }
        ASSERT_NE(Cell->Attrib, nullptr) << c.Name;
        const VolumeCellAttrib &a = *Cell->Attrib;
        EXPECT_EQ(a.Faces.Count(), 3 * c.Triangles) << c.Name;
        EXPECT_EQ(a.Verts.Count(), c.Vertices) << c.Name;
        EXPECT_TRUE(ClosedAndConsistent(a)) << c.Name;
        for (int i = 0; i < a.Verts.Count(); i++) {
            EXPECT_EQ(a.Verts[i].EdgeCode, 0xFFFF) << c.Name;
            EXPECT_NEAR(a.Verts[i].Normal.Length(), 1.0f, 1e-5f) << c.Name;
        }
    }
    VolumeObject o;
    EXPECT_EQ(o.AddIndexedCellTriangulation2(0, 0, 0), nullptr) << "a missing cell";
}

TEST(SurfaceNetsMesher, SingleInsideSampleWindsOutwardAroundIt) {
    // The Newton step of a cube with one full corner lands on that corner; the box's winding is
    // read from the cube centres the vertices belong to, by the direction of their normals.
    VolumeObject o;
    VolumeCell *Cell =
        WriteCell(o, 0, 0, 0, [](int x, int y, int z) { return uint16_t(x == 4 && y == 4 && z == 4 ? 65535 : 0); });
    o.AddIndexedCellTriangulation2(0, 0, 0);
    const VolumeCellAttrib &a = *Cell->Attrib;
    // The loop below reads exactly eight vertices, so a different count has to stop the test here.
    ASSERT_EQ(a.Verts.Count(), 8);
    std::vector<comms::cVec3> Centre;
    for (int i = 0; i < 8; i++) {
        const MCVertex &v = a.Verts[i];
        EXPECT_NEAR((v.Pos - comms::cVec3(4, 4, 4)).Length(), 0.0f, 1e-3f);
        // The normal points into the solid, so the cube's centre lies half a voxel against it.
        Centre.push_back(comms::cVec3(4, 4, 4) - v.Normal * std::sqrt(0.75f));
    }
    // The vertices all sit on the sample, so their own positions enclose nothing; the centres
    // stand in for them.
    double Volume = 0;
    for (int f = 0; f < a.Faces.Count(); f += 3) {
        const comms::cVec3 p = Centre[a.Faces[f]] - comms::cVec3(4, 4, 4), q = Centre[a.Faces[f + 1]] - comms::cVec3(4, 4, 4),
                           r = Centre[a.Faces[f + 2]] - comms::cVec3(4, 4, 4);
        // Signed volume of the tetrahedron between the sample and one triangle, positive when the
        // triangle is wound outwards. Each of the 12 triangles adds 1/12, so the box sums to 1;
        // reversed winding would give -1.
        Volume += (p.x * (q.y * r.z - q.z * r.y) - p.y * (q.x * r.z - q.z * r.x) + p.z * (q.x * r.y - q.y * r.x)) / 6;
    }
    EXPECT_NEAR(Volume, 1.0, 1e-3) << "the unit box around the sample, wound outwards";
}

TEST(SurfaceNetsMesher, FlatCubesKeepTheirVertexAtTheCentre) {
    // A checkerboard has a zero gradient in every cube while the surface crosses all of them.
    VolumeObject o;
    for (int i = 0; i < 8; i++) {
        // The bits of i select the cell itself and its lower neighbour on each axis: i = 0 is (1,
        // 0, 0) and i = 7 is (0, -1, -1). The cubes on the lower faces need samples from all of
        // these.
        WriteCell(o, 1 - (i & 1), -(i >> 1 & 1), -(i >> 2 & 1), Checker); // the neighbours continue it
    }
    VolumeCell *Cell = o.GetCell(1, 0, 0, false, false, false);
    o.AddIndexedCellTriangulation2(1, 0, 0);
    const VolumeCellAttrib &a = *Cell->Attrib;
    // The cell's own cubes number 8 x 8 x 8 = 512, so any excess belongs to cubes reaching across
    // its lower faces.
    ASSERT_GT(a.Verts.Count(), 512);
    for (int i = 0; i < a.Verts.Count(); i++) {
        const MCVertex &v = a.Verts[i];
        // Cube centres have coordinates ending in .5, so adding a half must give whole numbers;
        // 8.5 becomes 9. The comparison is exact because the vertex must not have moved at all.
        const comms::cVec3 k = v.Pos + comms::cVec3(0.5f, 0.5f, 0.5f);
        EXPECT_EQ(k, comms::cVec3(std::round(k.x), std::round(k.y), std::round(k.z))) << "a cube centre";
        // For a unit vector this sum is 1 only along an axis; a diagonal normal would give about
        // 1.73.
        EXPECT_EQ(std::fabs(v.Normal.x) + std::fabs(v.Normal.y) + std::fabs(v.Normal.z), 1.0f)
            << "a unit normal along a grid axis";
    }
    EXPECT_GT(a.Faces.Count(), 2048) << "the index list outgrew its inline room";
}

TEST(SurfaceNetsMesher, LowerFaceCubesReadTheNeighbours) {
    // Inside where local x is 0: a plane across the cell at x = 0.5. The cubes along y = 0 reach
    // into the neighbour below in y, whose samples decide where their vertices go.
    const auto Plane = [](int x, int, int) { return uint16_t(x == 0 ? 65535 : 0); };
    const struct {
        const char *Name;
        int Neighbour; // 0 absent, 1 uniform full, 2 the same plane
        bool OnPlane;
    } Cases[] = {
        {"the plane continues below", 2, true},
        {"an absent neighbour reads 0", 0, false},
        {"a uniform neighbour reads its value", 1, false},
    };
    std::vector<float> LowX;
    for (const auto &c : Cases) {
        VolumeObject o;
        VolumeCell *Cell = WriteCell(o, 0, 0, 0, Plane);
        // The neighbours below in z always continue the plane, so the one below in y is the only
        // thing that differs between the cases.
        WriteCell(o, 0, 0, -1, Plane);
        WriteCell(o, 0, -1, -1, Plane);
        if (c.Neighbour == 1) {
            VolumeCell *n = o.GetCell(0, -1, 0, true, false, false);
            // Sets up a cell described by one value, with no samples written. The flags are set by
            // hand to match it, since Compact is not run on this cell.
            n->Uniform = 65535;
            n->Flags = VolumeCell::HasInside;
        } else if (c.Neighbour == 2) {
            WriteCell(o, 0, -1, 0, Plane);
        }
        o.AddIndexedCellTriangulation2(0, 0, 0);
        const VolumeCellAttrib &a = *Cell->Attrib;
        // The x edges crossed at y and z from 0 to 7 number 64, each giving 6 indices. They belong
        // to this cell, so the neighbour can move vertices but cannot change the number of faces.
        EXPECT_EQ(a.Faces.Count(), 6 * 8 * 8) << c.Name << ": two triangles per crossed x edge";
        bool AllOnPlane = true;
        float MeanX = 0;
        int Low = 0;
        for (int i = 0; i < a.Verts.Count(); i++) {
            const comms::cVec3 &p = a.Verts[i].Pos;
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
            // A negative y picks the vertices of the cubes that reach into the neighbour under
            // test.
            if (p.y < 0) {
                AllOnPlane &= std::fabs(p.x - 0.5f) < 1e-4f;
                MeanX += p.x;
                Low++;
            } else {
                EXPECT_NEAR(p.x, 0.5f, 1e-4f) << c.Name << ": the other cubes never see that neighbour";
            }
        }
        // These cubes run from z = -1 to z = 7 at the single x position the plane crosses.
        // Asserting the count also keeps the mean below from dividing by zero.
        ASSERT_EQ(Low, 9) << c.Name << ": the cubes below y = 0";
        EXPECT_EQ(AllOnPlane, c.OnPlane) << c.Name;
        LowX.push_back(MeanX / float(Low));
    }
    // LowX follows the order of Cases. Both entries are off the plane, so only their difference
    // shows that the uniform value is really read and not treated as absent.
    EXPECT_NE(LowX[1], LowX[2]) << "absent and uniform full neighbours place the vertices apart";
}

TEST(CellMeshers, RunAsParallelPassesAlike) {
    // Cells given attributes beforehand, meshed on oneTBB's workers: the same as one by one.
    for (int Which = 0; Which < 2; Which++) {
        // Filled by the serial pass and read by the parallel one. Cells are paired by their
        // position in List, so both objects, filled alike, must be walked by next_key in the same
        // order.
        std::vector<std::vector<MCVertex>> Serial;
        for (int Parallel = 0; Parallel < 2; Parallel++) {
            VolumeObject o;
            FillField(o, -20, 20, [](int x, int y, int z) { return BallValue(x, y, z, 0.7f, -1.1f, 0.4f, 15.3f); });
            VoxCellList List;
            hash_context h;
            while (auto *r = o.Cells.next_key(h)) {
                r->value->Compact(false, false);
                // The cached mesher skips cells that are not dirty or have no attributes, so both
                // are arranged before any meshing starts.
                r->value->Flags |= VolumeCell::Dirty;
                ASSERT_TRUE(r->value->AllocAttributes());
                List.Add(r->key);
            }
            auto Mesh = [&](int i) {
                // The key holds the coordinates as unsigned words; the casts bring back negative
                // cells, 0xFFFFFFFF becoming -1.
                const int x = int32_t(List[i].V1), y = int32_t(List[i].V2), z = int32_t(List[i].V3);
                Which == 0 ? o.AddCellTriangulation(x, y, z) : o.AddIndexedCellTriangulation2(x, y, z);
            };
            if (Parallel != 0) {
                // A grain of 1 lets the range be split down to single cells, so neighbouring cells
                // can be meshed at the same time.
                tbb::parallel_for(tbb::blocked_range<int>(0, List.Count(), 1), [&](const tbb::blocked_range<int> &r) {
                    for (int i = r.begin(); i != r.end(); i++) {
                        Mesh(i);
                    }
                });
            } else {
                for (int i = 0; i < List.Count(); i++) {
                    Mesh(i);
                }
            }
            int Total = 0;
            for (int i = 0; i < List.Count(); i++) {
                const VolumeCellAttrib &a =
                    *o.GetCell(int32_t(List[i].V1), int32_t(List[i].V2), int32_t(List[i].V3), false, false, false)
                         ->Attrib;
                std::vector<MCVertex> v;
                for (int k = 0; k < a.Verts.Count(); k++) {
                    v.push_back(a.Verts[k]);
                }
                Total += a.Faces.Count();
                if (Parallel == 0) {
                    Serial.push_back(v);
                    continue;
                }
                ASSERT_EQ(v.size(), Serial[i].size()) << Which;
                for (size_t k = 0; k < v.size(); k++) {
                    // Compared exactly and in sequence, so a changed vertex order fails as well as
                    // a changed position.
                    ASSERT_EQ(v[k].Pos, Serial[i][k].Pos) << Which;
                }
            }
            // Guards against both passes agreeing merely because they produced no mesh.
            EXPECT_GT(Total, 3000) << Which;
        }
    }
}

TEST(CellMeshers, SmallMembers) {
    VolumeObject o;
    VolumeCell *Cell = WriteCell(o, 2, -3, 4, Checker);
    EXPECT_EQ(o.AddCellTriangulation2(2, -3, 4), Cell);
    EXPECT_EQ(Cell->Attrib, nullptr) << "nothing but the lookup";
    EXPECT_EQ(o.AddCellTriangulation2(0, 0, 0), nullptr);
    EXPECT_EQ(o.Cells.elem_count(), 1) << "no cell made";
    // With one cell present, the call must neither add nor remove any.
    o.UpdateFilling();
    EXPECT_EQ(o.Cells.elem_count(), 1);
}

TEST(V3Hash, Cases) {
    const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        comms::cVec3 p;
        float Scale;
        // Only the low 16 bits of the truncated sum are kept: 610,433,180 - 9,314 x 65,536 =
        // 30,876, and -8 becomes 65,536 - 8 = 65,528.
        int Hash;
        const char *Why;
    } Cases[] = {
        {{0, 0, 0}, 0.001f, 1, "the constant alone"},
        {{0, 0, 0}, 1, 1, "at any scale"},
        {{0, 0, 0}, 123.5f, 1, "at any scale"},
        {{1, 2, 3}, 0.001f, 32, ""},
        {{10, 10, 10}, 1, 30876, "the low 16 bits of 610,433,180"},
        {{-10, 0, 0}, 0.001f, 65528, "-8.06 truncates towards zero to -8"},
        {{12345.678f, -222.5f, 7.25f}, 0.37f, 24918, "a large negative sum"},
        {{1.4e6f, 1.3e6f, 1.2e6f}, 1, 0, "past a 64-bit integer: the low bits of the value, no overflow"},
        {{Inf, 0, 0}, 1, 0, "not finite"},
        {{NaN, 1, 1}, 1, 0, "not finite"},
    };
    for (const auto &c : Cases) {
        EXPECT_EQ(v3hash(c.p, c.Scale), c.Hash) << c.p.x << " " << c.p.y << " " << c.p.z << " x " << c.Scale << ": "
                                                << c.Why;
    }
}

TEST(UpdRctThread, StripesRefreshEveryStaleGroupOnce) {
    // Groups with no cells: a refresh stamps the record and gives it the far rectangle.
    VolumeObject o;
    const Rct Old = {1, 2, 3, 4};
    // The cast wraps, so this differs from the current stamp even when that is 0.
    const uint16_t Stale = uint16_t(VolumeObject::RenderStamp - 1);
    std::vector<tri_DWORD> Order;
    for (int g = 0; g < 7; g++) {
        MCMeshInCell m;
        m.ScreenRect = Old;
        // The current record is the third one added, while the checks below look for it at
        // Order[2]. They therefore need next_key to walk the records in the order they were added.
        m.RectStamp = g == 2 ? VolumeObject::RenderStamp : Stale; // already current
        ASSERT_NE(o.GroupMeshes.add(VolumeObject::Key(g, -g, 2 * g), m), nullptr);
    }
    hash_context c;
    while (auto *r = o.GroupMeshes.next_key(c)) {
        Order.push_back(r->key);
    }
    ASSERT_EQ(Order.size(), 7u);
    // Both conditions are needed: the record that was already current has the right stamp too, and
    // only its old rectangle shows that it was skipped.
    auto Refreshed = [&](size_t i) {
        const MCMeshInCell *m = o.GroupMeshes.get(Order[i]);
        return m->RectStamp == VolumeObject::RenderStamp && m->ScreenRect.x == -10000;
    };

    // Stripe 0 of 2 covers records 0, 2, 4 and 6. Record 2 is current, which leaves 0, 4 and 6 to
    // refresh; the odd ones belong to stripe 1.
    UpdRctTask First = {&o, 2, 0};
    UpdRctThread(&First);
    const bool Expected[7] = {true, false, false, false, true, false, true};
    for (size_t i = 0; i < Order.size(); i++) {
        EXPECT_EQ(Refreshed(i), Expected[i]) << "record " << i << ": stripe 0 of 2, the current one skipped";
    }
    EXPECT_EQ(o.GroupMeshes.get(Order[2])->ScreenRect.x, Old.x);

    // Both stripes on threads of their own: every stale record done.
    for (size_t i = 0; i < Order.size(); i++) {
        // Only the stamps are put back. Records 0, 4 and 6 keep the far rectangle from the first
        // run, so for them the new stamp alone proves the second refresh.
        o.GroupMeshes.get(Order[i])->RectStamp = i == 2 ? VolumeObject::RenderStamp : Stale;
    }
    // The threads receive pointers into this array, so it has to stay alive until the wait below
    // returns.
    UpdRctTask Tasks[2] = {{&o, 2, 0}, {&o, 2, 1}};
    comms::cThread::Handle Threads[2];
    for (int t = 0; t < 2; t++) {
        Threads[t] = comms::cThread::CreateThread(UpdRctThread, &Tasks[t]);
        ASSERT_NE(Threads[t], comms::cThread::Handle(0));
    }
    // The records are read only after both threads have ended.
    EXPECT_EQ(comms::cThread::WaitThreads(Threads, 2), 0);
    for (size_t i = 0; i < Order.size(); i++) {
        EXPECT_EQ(Refreshed(i), i != 2) << "record " << i;
    }

    // A task without an object, one with zero stripes and a null task must all simply return.
    UpdRctTask Bad[] = {{nullptr, 2, 0}, {&o, 0, 0}};
    for (UpdRctTask &t : Bad) {
        UpdRctThread(&t);
    }
    UpdRctThread(nullptr);
}
