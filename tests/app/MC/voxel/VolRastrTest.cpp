// Ray crossings: rasterising triangles along the three axes and cleaning each ray.
#include "app/MC/voxel/VolRastr.h"
#include "app/render/RgbaImage.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {
// Checks how triangles become depth crossings on grid rays, how one ray's crossings are cleaned,
// and how clean rays are stored. RastTri adds crossings to the table that target points to, so
// each test sets target before rasterising. CreateVRArray then cleans each ray of a table, keeps
// the usable ones in an array and leaves the table empty. Along a ray, kind 1 enters a solid and
// kind 0 leaves it, with 3 and 2 as the hard counterparts; cleaning relies on these pairs.
struct Crossing {
    float depth;
    int kind;
};

// CleanRay works in place and returns how many cells remain at the front, so only the first n are
// copied out. A dropped ray gives n = 0 and an empty result.
std::vector<Crossing> Clean(std::vector<Crossing> In) {
    std::vector<VRCell> c;
    for (const Crossing &x : In) {
        c.push_back(VRCell{x.depth, uint16_t(x.kind), 0});
    }
    const int n = CleanRay(c.data(), int(c.size()));
    std::vector<Crossing> Out;
    for (int i = 0; i < n; i++) {
        Out.push_back({c[size_t(i)].depth, c[size_t(i)].kind});
    }
    return Out;
}

// Turns crossings into text so that a failed comparison prints both rays. Depths are cut to five
// characters, which keeps three decimals below 10: 4.005 stays distinct from 4.
std::string Show(const std::vector<Crossing> &v) {
    std::string s;
    for (const Crossing &c : v) {
        s += std::to_string(c.depth).substr(0, 5) + ":" + std::to_string(c.kind) + " ";
    }
    return s;
}

TEST(VolRastr, CleanRayCases) {
    struct Row {
        const char *why;
        std::vector<Crossing> in, out;
    };
    // Balance decides several rows. With 1, 1.005 and 1.008 entering and 4 leaving, the near twins
    // go until one entry faces one exit. With entries at 1, 2 and 3 nothing is close enough to
    // remove, so the ray is dropped. In the row with 4 and 4.005, removing one twin leaves two
    // entries against three exits, which is also dropped.
    const std::vector<Row> Rows = {
        {"one solid, unsorted", {{5, 0}, {2, 1}}, {{2, 1}, {5, 0}}},
        {"hard kinds kept", {{2, 3}, {5, 2}}, {{2, 3}, {5, 2}}},
        {"odd count dropped", {{2, 1}, {5, 0}, {7, 1}}, {}},
        {"single crossing dropped", {{2, 1}}, {}},
        {"coincident opposite faces cancel",
         {{2, 1}, {4, 0}, {4, 1}, {6, 0}},
         {{2, 1}, {6, 0}}},
        {"cancelling pair leaving nothing", {{4, 1}, {4, 0}}, {}},
        {"cancel restarts: pairs nested at one depth", {{1, 1}, {3, 1}, {3, 0}, {3, 1}, {3, 0}, {5, 0}}, {{1, 1}, {5, 0}}},
        {"unbalanced after removing twins dropped", {{1, 1}, {4, 0}, {4.005f, 0}, {6, 1}, {7, 0}, {7.5f, 0}}, {}},
        {"balancing removes near twins", {{1, 1}, {1.005f, 1}, {1.008f, 1}, {4, 0}}, {{1, 1}, {4, 0}}},
        {"still unbalanced dropped", {{1, 1}, {2, 1}, {3, 1}, {5, 0}}, {}},
        {"inverted faces repaired", {{2, 0}, {5, 1}}, {{2, 1}, {5, 0}}},
        {"inverted hard faces repaired", {{2, 2}, {5, 3}}, {{2, 3}, {5, 2}}},
        {"overlapping solids united", {{1, 1}, {3, 1}, {5, 0}, {8, 0}}, {{1, 1}, {8, 0}}},
        {"separate solids both kept", {{1, 1}, {3, 0}, {5, 1}, {8, 0}}, {{1, 1}, {3, 0}, {5, 1}, {8, 0}}},
        {"other kinds ride along", {{1, 1}, {2, 7}, {3, 6}, {5, 0}}, {{1, 1}, {2, 7}, {3, 6}, {5, 0}}},
        {"starting with another kind dropped", {{0, 6}, {1, 1}, {5, 0}, {6, 7}}, {}},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(Show(Clean(r.in)), Show(r.out)) << r.why;
    }
}

TEST(VolRastr, RayStoreCapAndBlocks) {
    VRArray A;
    std::vector<VRCell> Big(size_t(VRArray::BlockSize) + 2);
    // A ray must fit into one block, so two cells over the block size are refused and the key
    // stays unknown to Find.
    EXPECT_FALSE(A.AddRay(VRKey(0, 0), Big.data(), int(Big.size())));
    EXPECT_TRUE(A.AddRay(VRKey(1, 0), Big.data(), VRArray::BlockSize));
    // The previous ray filled its block exactly, so even two cells need a new one. Line by line
    // the cells of a ray stay contiguous, here from the start of the second block.
    EXPECT_TRUE(A.AddRay(VRKey(2, 0), Big.data(), 2));
    EXPECT_EQ(A.blocks.Count(), 2);
    EXPECT_EQ(A.Find(0, 0), nullptr);
    ASSERT_NE(A.Find(2, 0), nullptr);
    EXPECT_EQ(A.Find(2, 0)->count, 2);
    EXPECT_EQ(A.Find(2, 0)->cells, A.blocks[1]);
}

// All crossings of a table.
int CountCrossings(VRTable &t) {
    int n = 0;
    hash_context c;
    while (t.next_key(c) != nullptr) {
        n++;
    }
    return n;
}

TEST(VolRastr, KindsStored) {
    struct Row {
        uint32_t kind;
        int stored;
    };
    // Kinds up to 254 are stored as given in these rows. From 255 on the stored kind is one of the
    // hard pair, chosen by parity: 255 and 257 give 2, 256 gives 3.
    for (const Row r : {Row{0, 0}, Row{3, 3}, Row{254, 254}, Row{255, 2}, Row{256, 3}, Row{257, 2}}) {
        VolRastr R;
        // With fixedKind set the kind assigned below reaches the crossing; otherwise RastTri
        // overwrites it from the triangle's winding.
        R.fixedKind = true;
        R.kind = r.kind;
        R.target = &R.Tables[0];
        R.RastTri({0.5f, 0.5f, 1}, {4.5f, 0.5f, 1}, {0.5f, 4.5f, 1});
        hash_context c;
        const VRCell *Cell = R.Tables[0].next(c);
        ASSERT_NE(Cell, nullptr);
        EXPECT_EQ(Cell->kind, r.stored) << r.kind;
    }
}

TEST(VolRastr, OrientationSetsKind) {
    VolRastr R;
    R.target = &R.Tables[0];
    R.invertOrientation = false;
    // Counterclockwise in x and y, so the normal points to +z and the kind is 1. Swapping the last
    // two corners turns the normal and gives 0, and invertOrientation exchanges the two results.
    R.RastTri({0.5f, 0.5f, 1}, {4.5f, 0.5f, 1}, {0.5f, 4.5f, 1});
    EXPECT_EQ(R.kind, 1u);
    R.RastTri({0.5f, 0.5f, 1}, {0.5f, 4.5f, 1}, {4.5f, 0.5f, 1});
    EXPECT_EQ(R.kind, 0u);
    R.invertOrientation = true;
    R.RastTri({0.5f, 0.5f, 1}, {0.5f, 4.5f, 1}, {4.5f, 0.5f, 1});
    EXPECT_EQ(R.kind, 1u);
}

TEST(VolRastr, SplitCoversEveryPointOnce) {
    // A square of two triangles: whole (edges of 16) and split (edges just over 16) must both
    // report every covered grid point exactly once, at the plane's depth.
    for (float Side : {11.3f, 16.0f / 1.41422f, 16.01f, 40.0f}) {
        VolRastr R;
        R.target = &R.Tables[0];
        // The half offset keeps grid points off the outer sides, but the shared diagonal A to C
        // runs through (1,1), (2,2) and so on. Exactly one of the two triangles must claim each of
        // those points.
        const comms::cVec3 A(0.5f, 0.5f, 3), B(0.5f + Side, 0.5f, 3), C(0.5f + Side, 0.5f + Side, 3),
            D(0.5f, 0.5f + Side, 3);
        R.RastTri(A, B, C);
        R.RastTri(A, C, D);
        int Expected = 0;
        // The first covered grid line is 1. For side 11.3 the far side lies at 11.8, so 11 x 11 =
        // 121 points are expected.
        for (int y = 1; float(y) < 0.5f + Side; y++) {
            for (int x = 1; float(x) < 0.5f + Side; x++) {
                Expected++;
                EXPECT_EQ(R.Tables[0].size(VRKey(x, y)), 1) << Side << " " << x << "," << y;
            }
        }
        // The total catches crossings outside the square, which the lookups per point would miss.
        EXPECT_EQ(CountCrossings(R.Tables[0]), Expected) << Side;
    }
}

TEST(VolRastr, LongEdgesSplit) {
    struct Row {
        comms::cVec3 b, c;
        int n;
        const char *why;
    };
    for (const Row &r : {Row{{16, 0, 0}, {8, 1, 0}, 1, "longest edge exactly 16: whole"},
                         Row{{16, 0, 0}, {0, 0, 0.5f}, 2, "just over 16: four pieces"},
                         Row{{9, 9, 9}, {0, 1, 0}, 1, "diagonal 15.6: whole"},
                         Row{{100, 0, 0}, {0, 3, 0}, 7, "100 voxels: 7 x 7 pieces"}}) {
        // The count is the longest edge over 16, rounded up, and the triangle becomes n x n
        // pieces. In the last row the longest edge is about 100.04, and 100.04 / 16 = 6.25 gives
        // 7.
        EXPECT_EQ(VolRastr::SplitCount({0, 0, 0}, r.b, r.c), r.n) << r.why;
    }
}

TEST(VolRastr, FarAndNonFiniteTrianglesDropped) {
    VolRastr R;
    R.target = &R.Tables[0];
    const float Nan = std::numeric_limits<float>::quiet_NaN();
    R.RastTri({0, 0, 0}, {4, 0, 0}, {0, 4, Nan});
    R.RastTri({0, 0, 0}, {4, 0, 0}, {0, 2e6f, 0});
    R.RastTri({0, 0, 0}, {4, 0, 0}, {0, std::numeric_limits<float>::infinity(), 0});
    // One bad coordinate rejects the whole triangle, before any crossing is stored, and each
    // rejection is counted.
    EXPECT_EQ(R.droppedTriangles, 3);
    EXPECT_EQ(CountCrossings(R.Tables[0]), 0);
}

TEST(VolRastr, CreateVRArrayCleansAndEmpties) {
    VolRastr R;
    // A cube 2..6 on every axis, faces outward: each ray through it enters at 2, leaves at 6.
    VRTable &T = R.Tables[0];
    // The exit is added before the entry, so the result below also proves that the ray was sorted.
    T.add(VRKey(3, 3), VRCell{6, 0, 0});
    T.add(VRKey(3, 3), VRCell{2, 1, 0});
    T.add(VRKey(4, 3), VRCell{2, 1, 0});
    T.add(VRKey(9, 9), VRCell{2, 1, 0}); // a lone crossing
    R.CreateVRArray(R.Arrays[0], T);
    // The table is emptied completely, including the rays that were dropped as incomplete.
    EXPECT_EQ(CountCrossings(T), 0);
    const VRPair *P = R.Arrays[0].Find(3, 3);
    ASSERT_NE(P, nullptr);
    ASSERT_EQ(P->count, 2);
    EXPECT_EQ(P->cells[0].depth, 2);
    EXPECT_EQ(P->cells[1].kind, 0);
    EXPECT_EQ(R.Arrays[0].Find(4, 3), nullptr);
    EXPECT_EQ(R.Arrays[0].Find(9, 9), nullptr);
}

TEST(VolRastr, HelpersRewriteAndWeigh) {
    const comms::cVec<int, 3> v{{1, 2, 3}};
    EXPECT_EQ(swyz(v)[0], 1);
    EXPECT_EQ(swyz(v)[1], 3);
    EXPECT_EQ(swyz(v)[2], 2);
    EXPECT_EQ(swxz(v)[0], 3);
    EXPECT_EQ(swxz(v)[2], 1);
    // The weight is signed by kind, minus for leaving and plus for entering. Hard kinds count a
    // hundredfold, so 2 becomes -200 or 200, and kind 9 weighs nothing.
    EXPECT_EQ(getdd(2, 0), -2);
    EXPECT_EQ(getdd(2, 1), 2);
    EXPECT_EQ(getdd(2, 2), -200);
    EXPECT_EQ(getdd(2, 3), 200);
    EXPECT_EQ(getdd(2, 9), 0);
}
} // namespace


namespace {
TEST(VolRastr, StoreImageAddsColourPerCrossing) {
    comms::RegisterImageCodecs();
    pelmtest::TempDir Dir;
    VRTable T;
    const std::string Path = Dir.File("vrays.png");
    EXPECT_FALSE(VolRastr::StoreImage(T, Path.c_str(), 0xFF000011u)); // empty: nothing written
    // Two crossings on one ray add the colour twice, 0x11 + 0x11 = 0x22. Keys from -2 to 0 make
    // the image three pixels wide, with the untouched key -1 black in the middle.
    T.add(VRKey(-2, 3), VRCell{1, 1, 0});
    T.add(VRKey(-2, 3), VRCell{5, 0, 0});
    T.add(VRKey(0, 3), VRCell{1, 1, 0});
    ASSERT_TRUE(VolRastr::StoreImage(T, Path.c_str(), 0xFF000011u));
    comms::cImage Image;
    ASSERT_TRUE(LoadRgbaImage(Image, Path.c_str()));
    ASSERT_EQ(Image.Width, 3);
    ASSERT_EQ(Image.Height, 1);
    // The words go to the file as they are, without the red-blue exchange of colour images.
    ARGB2RGBA(Image);
    const uint32_t *Px = reinterpret_cast<const uint32_t *>(Image.GetPixels(0));
    EXPECT_EQ(Px[0] & 0xFFFFFFu, 0x22u);
    EXPECT_EQ(Px[1] & 0xFFFFFFu, 0u);
    EXPECT_EQ(Px[2] & 0xFFFFFFu, 0x11u);
}
} // namespace

namespace {
TEST(VolRastr, RaysBeyondTheCapDropped) {
    struct Row {
        int n;
        bool kept;
    };
    // The longer ray has two extra cells rather than one, so its count stays even and only the cap
    // can drop it.
    for (const Row r : {Row{VRArray::BlockSize, true}, Row{VRArray::BlockSize + 2, false}}) {
        VolRastr R;
        for (int i = 0; i < r.n; i++) {
            // Depths one apart with alternating kinds, entry first, give cleaning nothing to
            // remove, so the kept count must equal n.
            R.Tables[0].add(VRKey(1, 1), VRCell{float(i), uint16_t((i & 1) == 0 ? 1 : 0), 0});
        }
        R.CreateVRArray(R.Arrays[0], R.Tables[0]);
        const VRPair *P = R.Arrays[0].Find(1, 1);
        EXPECT_EQ(P != nullptr, r.kept) << r.n;
        if (P != nullptr) {
            EXPECT_EQ(P->count, r.n);
        }
    }
}
} // namespace
