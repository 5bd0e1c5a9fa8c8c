#include "app/paintmesh/OcScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using comms::cVec3;

namespace {

// A 10-cell grid over the cube [0, 10]: Create widens by 1.05, so the box given is shrunk to
// make the cells exactly unit size.
void UnitGrid(OcScan &g) {
    const float h = 5.0f / 1.05f;
    ASSERT_TRUE(g.Create(AABoundBox{{5 - h, 5 - h, 5 - h}, {5 + h, 5 + h, 5 + h}}, 10));
    ASSERT_NEAR(g.Box.Min.x, 0, 1e-5f);
    ASSERT_NEAR(g.CellSize, 1, 1e-5f);
}

// One id per cell: id = x + 10 y + 100 z.
void FillAll(OcScan &g) {
    for (int z = 0; z < 10; z++) {
        for (int y = 0; y < 10; y++) {
            for (int x = 0; x < 10; x++) {
                const cVec3 c(x + 0.5f, y + 0.5f, z + 0.5f);
                g.AddAABB(AABoundBox{c, c}, x + 10 * y + 100 * z);
            }
        }
    }
}

std::vector<int> Scan(const OcScan &g, cVec3 s, cVec3 d, float back, float len, int Max = 1000000) {
    DynArray<int, 15> Out;
    g.Scan(s, d, back, len, Out, Max);
    std::vector<int> v;
    for (int i = 0; i < Out.Count(); i++) {
        v.push_back(Out[i]);
    }
    return v;
}

// The arrays to fetch ahead that CheckWhere hands the scan, made once per packing of g: they
// are as long as its packed lists.
struct FetchAhead {
    explicit FetchAhead(const OcScan &g) : Beside(g.PackedIds().size() + 1, 7u) {
        const std::vector<uint32_t> &Starts = g.PackedCellStarts();
        if (!Starts.empty()) {
            First.resize(Starts.size());
            for (size_t r = 0; r < Starts.size(); r++) {
                First[r] = Starts[r] * 3;
            }
            Items.assign(size_t(Starts.back()) * 3 + 1, 1.0f);
        }
    }
    std::vector<uint32_t> Beside, First;
    std::vector<float> Items;
};

// Scan with the packed-list index of each id, checked against the list without them: the same
// ids, and each index ~0u or naming the same id in PackedIds. The count of packed entries.
// Ahead was made from g as it is packed now.
int CheckWhere(const OcScan &g, const FetchAhead &Ahead, cVec3 s, cVec3 d, float back, float len, int Max) {
    DynArray<int, 15> Out;
    DynArray<unsigned int, 15> Where;
    Where.Add(5); // left from an earlier list
    g.Scan(s, d, back, len, Out, Max, &Where);
    std::vector<int> v;
    for (int i = 0; i < Out.Count(); i++) {
        v.push_back(Out[i]);
    }
    EXPECT_EQ(v, Scan(g, s, d, back, len, Max));
    EXPECT_EQ(Where.Count(), Out.Count());
    // An array along the packed ids to fetch ahead changes nothing.
    EXPECT_EQ(Ahead.Beside.size(), g.PackedIds().size() + 1);
    DynArray<int, 15> Out2;
    DynArray<unsigned int, 15> Where2;
    g.Scan(s, d, back, len, Out2, Max, &Where2, Ahead.Beside.data());
    EXPECT_EQ(Out2.Count(), Out.Count());
    EXPECT_EQ(Where2.Count(), Where.Count());
    for (int i = 0; i < Out.Count() && i < Out2.Count() && i < Where2.Count(); i++) {
        EXPECT_EQ(Out2[i], Out[i]);
        EXPECT_EQ(Where2[i], Where[i]);
    }
    // So do the cells' items to fetch ahead, where there is a packing.
    const std::vector<uint32_t> &Starts = g.PackedCellStarts();
    if (!Starts.empty()) {
        EXPECT_EQ(Ahead.First.size(), Starts.size());
        const OcScan::CellItems Items{Ahead.First.data(), Ahead.Items.data(), 5, 20};
        DynArray<int, 15> Out3;
        DynArray<unsigned int, 15> Where3;
        g.Scan(s, d, back, len, Out3, Max, &Where3, Ahead.Beside.data(), &Items);
        EXPECT_EQ(Out3.Count(), Out.Count());
        EXPECT_EQ(Where3.Count(), Where.Count());
        for (int i = 0; i < Out.Count() && i < Out3.Count() && i < Where3.Count(); i++) {
            EXPECT_EQ(Out3[i], Out[i]);
            EXPECT_EQ(Where3[i], Where[i]);
        }
    }
    int Packed = 0;
    for (int i = 0; i < Out.Count() && i < Where.Count(); i++) {
        if (Where[i] != ~0u) {
            EXPECT_LT(Where[i], g.PackedIds().size());
            EXPECT_EQ(g.PackedIds()[Where[i]], Out[i]);
            Packed++;
        }
    }
    return Packed;
}

} // namespace

TEST(OcScan, CreateMakesACentredCube) {
    OcScan g;
    EXPECT_FALSE(g.Valid());
    ASSERT_TRUE(g.Create(AABoundBox{{0, 0, 0}, {2, 4, 1}}, 8));
    EXPECT_TRUE(g.Valid());
    EXPECT_FLOAT_EQ(g.Box.Max.y - g.Box.Min.y, 4.2f);
    EXPECT_FLOAT_EQ(g.Box.Max.x - g.Box.Min.x, 4.2f);
    EXPECT_FLOAT_EQ((g.Box.Min.z + g.Box.Max.z) * 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(g.CellSize, 4.2f / 8);
    g.Clear();
    EXPECT_FALSE(g.Valid());
    EXPECT_FLOAT_EQ(g.CellSize, 4.2f / 8) << "bounds and cell size stay";
    ASSERT_TRUE(g.Create(AABoundBox{{0, 0, 0}, {INFINITY, 1, 1}}, 8));
    EXPECT_FALSE(g.Valid()) << "an infinite box";
}

TEST(OcScan, Walks) {
    OcScan g;
    UnitGrid(g);
    FillAll(g);
    struct Row {
        const char *Why;
        cVec3 s, d;
        float back, len;
        std::vector<int> Expect;
    };
    const Row Rows[] = {
        {"along +x a straight row", {2.5f, 3.5f, 4.5f}, {1, 0, 0}, 1, 3.5f, {431, 432, 433, 434, 435}},
        {"along -y", {2.5f, 3.5f, 4.5f}, {0, -1, 0}, 0, 2.5f, {432, 422, 412}},
        {"a zero direction visits the start cell only", {2.5f, 3.5f, 4.5f}, {0, 0, 0}, 5, 5, {432}},
        {"through a cell corner one axis at a time", {0.5f, 0.5f, 0.5f}, {0.70710677f, 0.70710677f, 0}, 0, 2.1f,
         {0, 1, 11}},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(Scan(g, r.s, r.d, r.back, r.len), r.Expect) << r.Why;
    }
    EXPECT_EQ(Scan(g, {0.5f, 0.5f, 0.5f}, {1, 0, 0}, 0, 9, 3), (std::vector<int>{0, 1, 2})) << "maxCount caps";
}

TEST(OcScan, ListsEachIdOnceAndNewestFirst) {
    OcScan g;
    UnitGrid(g);
    // Spans cells x = 1..3 of row (y 0, z 0); two more ids share cell 2.
    g.AddAABB(AABoundBox{{1.2f, 0.2f, 0.2f}, {3.5f, 0.5f, 0.5f}}, 7);
    g.AddAABB(AABoundBox{{2.2f, 0.2f, 0.2f}, {2.5f, 0.5f, 0.5f}}, 8);
    g.AddAABB(AABoundBox{{2.2f, 0.2f, 0.2f}, {2.5f, 0.5f, 0.5f}}, 9);
    EXPECT_EQ(Scan(g, {0.5f, 0.5f, 0.5f}, {1, 0, 0}, 0, 9), (std::vector<int>{7, 9, 8}));
}

TEST(OcScan, ClampsBoxesOutsideTheCube) {
    OcScan g;
    UnitGrid(g);
    g.AddAABB(AABoundBox{{-50, 3.2f, 3.2f}, {-40, 3.5f, 3.5f}}, 1);
    g.AddAABB(AABoundBox{{40, 3.2f, 3.2f}, {1e30f, 3.5f, 3.5f}}, 2);
    EXPECT_EQ(Scan(g, {0.5f, 3.5f, 3.5f}, {1, 0, 0}, 0, 0.1f), (std::vector<int>{1}));
    EXPECT_EQ(Scan(g, {9.5f, 3.5f, 3.5f}, {1, 0, 0}, 0, 0.1f), (std::vector<int>{2}));
}

TEST(OcScan, EmptyGridLeavesTheListAlone) {
    OcScan g;
    UnitGrid(g);
    DynArray<int, 15> Out;
    Out.Add(42);
    DynArray<unsigned int, 15> Where;
    Where.Add(0);
    g.Scan(cVec3(1, 1, 1), cVec3(1, 0, 0), 0, 5, Out, 100, &Where);
    ASSERT_EQ(Out.Count(), 1);
    EXPECT_EQ(Out[0], 42);
    EXPECT_EQ(Where.Count(), 0) << "no packed index goes with the list left alone";
}

// Beyond 30 entries the duplicate search stops: an id spanning many cells may come twice.
TEST(OcScan, DuplicateSearchStopsAfterThirty) {
    OcScan g;
    UnitGrid(g);
    for (int x = 0; x < 10; x++) {
        for (int k = 0; k < 4; k++) {
            g.AddAABB(AABoundBox{{x + 0.5f, 0.5f, 0.5f}, {x + 0.5f, 0.5f, 0.5f}}, 1000 + 4 * x + k);
        }
    }
    g.AddAABB(AABoundBox{{0.5f, 0.5f, 0.5f}, {9.5f, 0.5f, 0.5f}}, 5);
    const std::vector<int> Out = Scan(g, {0.5f, 0.5f, 0.5f}, {1, 0, 0}, 0, 9);
    int Fives = 0;
    for (int id : Out) {
        Fives += id == 5;
    }
    EXPECT_EQ(Out.front(), 5);
    EXPECT_GT(Fives, 1);
    EXPECT_LT(Fives, 10) << "still searched while the list was short";
}

// The packed cell lists against the hash chains of a grid filled the same way and not packed:
// the same lists, entry for entry, on random rays, axis rays through cell borders, long walks
// with repeated ids, short caps and walks that start or end outside the cube. After a later
// AddAABB the copy is dropped and the new id is seen.
TEST(OcScan, PackedListsEqualTheChains) {
    OcScan Packed, Chains;
    const AABoundBox Cube{{0, 0, 0}, {10, 10, 10}};
    ASSERT_TRUE(Packed.Create(Cube, 40));
    ASSERT_TRUE(Chains.Create(Cube, 40));
    std::mt19937 Rng(17);
    std::uniform_real_distribution<float> U(-0.5f, 10.5f), S(0.01f, 1.2f), D(-1, 1);
    for (int id = 0; id < 6000; id++) {
        const cVec3 Lo(U(Rng), U(Rng), U(Rng));
        // Mostly small boxes, some long ones that land in many cells.
        const cVec3 Hi = Lo + (id % 50 == 0 ? cVec3(4, S(Rng), S(Rng)) : cVec3(S(Rng), S(Rng), S(Rng)));
        Packed.AddAABB(AABoundBox{Lo, Hi}, id);
        Chains.AddAABB(AABoundBox{Lo, Hi}, id);
    }
    Packed.Pack();
    const FetchAhead PackedAhead(Packed), ChainsAhead(Chains);
    const float Cell = Packed.CellSize;
    int Long = 0;
    for (int i = 0; i < 4000; i++) {
        cVec3 s(U(Rng), U(Rng), U(Rng)), d;
        switch (i % 4) {
        case 0:
            d = cVec3(D(Rng), D(Rng), D(Rng));
            break;
        case 1: // along an axis, on a cell border
            d = cVec3(0, 0, i % 8 == 1 ? 1.0f : -1.0f);
            s.x = Packed.Box.Min.x + Cell * float(i % 40);
            break;
        case 2: // in a coordinate plane
            d = cVec3(D(Rng), D(Rng), 0);
            break;
        default: // from outside the cube
            s = cVec3(-3, U(Rng), U(Rng));
            d = cVec3(1, D(Rng) * 0.2f, D(Rng) * 0.2f);
            break;
        }
        if (d.Length() == 0) {
            continue;
        }
        d.Normalize();
        const float Back = i % 3 == 0 ? 0.0f : 5.0f, Len = i % 5 == 0 ? 30.0f : 4.0f;
        const int Max = i % 7 == 0 ? 12 : 1000000;
        const std::vector<int> a = Scan(Packed, s, d, Back, Len, Max), b = Scan(Chains, s, d, Back, Len, Max);
        ASSERT_EQ(a, b) << "ray " << i;
        Long += a.size() > 31;
        if (i % 10 == 0) {
            ASSERT_EQ(CheckWhere(Packed, PackedAhead, s, d, Back, Len, Max), int(a.size())) << "ray " << i;
            ASSERT_EQ(CheckWhere(Chains, ChainsAhead, s, d, Back, Len, Max), 0) << "ray " << i;
        }
    }
    EXPECT_GT(Long, 100) << "lists past the duplicate search are covered";
    EXPECT_EQ(Chains.PackSerial(), 0u);
    const uint64_t First = Packed.PackSerial();
    EXPECT_NE(First, 0u);

    Packed.AddAABB(AABoundBox{{5, 5, 5}, {5, 5, 5}}, 99999);
    EXPECT_EQ(Packed.PackSerial(), 0u) << "the packed lists are dropped";
    const std::vector<int> After = Scan(Packed, {5, 5, 0.1f}, {0, 0, 1}, 0, 20);
    EXPECT_NE(std::find(After.begin(), After.end(), 99999), After.end());
    EXPECT_EQ(CheckWhere(Packed, FetchAhead(Packed), {5, 5, 0.1f}, {0, 0, 1}, 0, 20, 1000000), 0);
    Packed.Pack();
    EXPECT_NE(Packed.PackSerial(), 0u);
    EXPECT_NE(Packed.PackSerial(), First) << "a new packing, a new number";
    EXPECT_GT(CheckWhere(Packed, FetchAhead(Packed), {5, 5, 0.1f}, {0, 0, 1}, 0, 20, 1000000), 0);
}

namespace {

// The walk as it was before it stepped over empty stretches: one cell per step, the cube test,
// the distance check and the lookup (on the hash chains) on every cell. Kept to check the
// faster walk against.
std::vector<int> CellByCell(const OcScan &g, const cVec3 &Start, const cVec3 &Dir, float Back, float Length,
                            int MaxCount) {
    std::vector<int> Out;
    const cVec3 P0 = Start - Dir * Back;
    const cVec3 Rel = (P0 - g.Box.Min) / g.CellSize;
    if (!(std::fabs(Rel.x) < 1.0e9f && std::fabs(Rel.y) < 1.0e9f && std::fabs(Rel.z) < 1.0e9f)) {
        return Out;
    }
    int c[3] = {int(std::floor(Rel.x)), int(std::floor(Rel.y)), int(std::floor(Rel.z))};
    float f[3] = {Rel.x - float(c[0]), Rel.y - float(c[1]), Rel.z - float(c[2])};
    const float d[3] = {Dir.x, Dir.y, Dir.z};
    const int Side = g.CellsPerSide > 0 ? int(g.CellsPerSide) : 0;
    const int Top = int(g.CellsPerSide) - 1;
    int Step[3] = {0, 0, 0};
    cVec3 Travelled(0, 0, 0);
    const float Limit = Back + Length;
    float Q1[3] = {0, 0, 0}, Q2[3] = {0, 0, 0};
    bool Stale[3] = {true, true, true};
    for (;;) {
        bool Inside = true;
        for (int a = 0; a < 3 && Side > 0; a++) {
            if (c[a] < 0 || c[a] > Top) {
                Inside = false;
                if ((c[a] < 0 && d[a] <= 0) || (c[a] > Top && d[a] >= 0)) {
                    return Out;
                }
            }
        }
        const tri_DWORD Key{uint32_t(c[0]), uint32_t(c[1]), uint32_t(c[2])};
        for (const OcScan::CellHash::temp_s *r =
                 Inside ? g.Hash->table[uni_hash_of(Key) % uint32_t(g.Hash->hash_size)] : nullptr;
             r != nullptr; r = r->link) {
            if (r->key != Key) {
                continue;
            }
            const bool Seen = Out.size() <= 30 && std::find(Out.begin(), Out.end(), r->value) != Out.end();
            if (!Seen && int(Out.size()) < MaxCount) {
                Out.push_back(r->value);
            }
        }
        float Best = 1;
        int Axis = -1;
        for (int a = 0; a < 3; a++) {
            if (d[a] == 0) {
                continue;
            }
            const int o1 = a == 0 ? 1 : 0;
            const int o2 = a == 2 ? 1 : 2;
            if (Stale[a]) {
                const float Run = d[a] > 0 ? 1 - f[a] : -f[a];
                Q1[a] = d[o1] == 0 ? 0.0f : Run * d[o1] / d[a];
                Q2[a] = d[o2] == 0 ? 0.0f : Run * d[o2] / d[a];
                Stale[a] = false;
            }
            const float A = f[o1] + Q1[a];
            const float B = f[o2] + Q2[a];
            if (-Best <= A && A < Best + 1 && -Best <= B && B < Best + 1) {
                Axis = a;
                if (a != 2) {
                    Best = std::min(Best, std::max(std::max(-A, A - 1), std::max(-B, B - 1)));
                }
            }
        }
        if (Axis >= 0) {
            Step[0] = Step[1] = Step[2] = 0;
            Step[Axis] = d[Axis] > 0 ? 1 : -1;
        } else if (Step[0] == 0 && Step[1] == 0 && Step[2] == 0) {
            return Out;
        }
        for (int a = 0; a < 3; a++) {
            c[a] += Step[a];
            if (Step[a] != 0) {
                f[a] -= float(Step[a]);
                Stale[a] = true;
            }
        }
        Travelled += cVec3(float(Step[0]), float(Step[1]), float(Step[2])) * g.CellSize;
        if (std::isfinite(Limit) && std::sqrt(Travelled.LengthSq()) > Limit) {
            return Out;
        }
    }
}

} // namespace

// The walk that steps over the cells outside the filled range and the empty blocks without
// looking them up, against the cell-by-cell walk: the same lists on grids with a filled range
// much smaller than the cube (packed, on the chains, and too fine for the cell bits), on rays
// from far outside, along axes and coordinate planes, nearly along axes, and with limits that
// end the walk inside a skipped stretch.
TEST(OcScan, SkippingEqualsTheCellByCellWalk) {
    struct Grid {
        const char *Why;
        int Cells;
        bool Pack;
        int Rays;
    };
    const Grid Grids[] = {{"packed", 64, true, 6000}, {"chains", 64, false, 3000}, {"no cell bits", 600, true, 1000}};
    for (const Grid &gr : Grids) {
        OcScan g;
        // A wide cube; the ids sit in a thin bumpy sheet and a few clusters.
        ASSERT_TRUE(g.Create(AABoundBox{{0, 0, -5}, {10, 10, 5}}, gr.Cells));
        std::mt19937 Rng(31);
        std::uniform_real_distribution<float> U(0.5f, 9.5f), S(0.02f, 0.4f), D(-1, 1);
        for (int id = 0; id < 3000; id++) {
            const float x = U(Rng), y = U(Rng);
            const cVec3 Lo = id % 10 == 0 ? cVec3(2 + 0.1f * U(Rng), 7 + 0.1f * U(Rng), 2 + 0.1f * U(Rng))
                                          : cVec3(x, y, 0.3f * std::sin(1.3f * x) - 0.1f);
            g.AddAABB(AABoundBox{Lo, Lo + cVec3(S(Rng), S(Rng), S(Rng) * 0.5f)}, id);
        }
        if (gr.Pack) {
            g.Pack();
        }
        const float Cell = g.CellSize;
        std::uniform_real_distribution<float> Far(-10, 40);
        int Met = 0;
        for (int i = 0; i < gr.Rays; i++) {
            cVec3 d(D(Rng), D(Rng), D(Rng));
            switch (i % 4) {
            case 0: // along an axis
                d = cVec3(0, 0, 0);
                d[i / 4 % 3] = i % 8 == 0 ? 1.0f : -1.0f;
                break;
            case 1: // in a coordinate plane
                d[i / 4 % 3] = 0;
                break;
            case 2: // nearly along an axis
                d = cVec3(D(Rng) * 0.01f, D(Rng) * 0.01f, i % 8 == 2 ? 1.0f : -1.0f);
                break;
            default:
                break;
            }
            if (d.Length() == 0) {
                continue;
            }
            d.Normalize();
            // Aimed at the sheet from up to 40 units away (most from outside the cube), or
            // starting past it.
            const float x = U(Rng), y = U(Rng);
            cVec3 s = cVec3(x, y, 0.3f * std::sin(1.3f * x)) - d * Far(Rng);
            if (i % 20 == 0) { // on a cell border
                s.x = g.Box.Min.x + Cell * float(i % 50);
            }
            const float Backs[] = {0, 0.37f, 20, 60};
            const float Lens[] = {0.05f, 3.3f, 20, 80, INFINITY};
            const float Back = Backs[i / 5 % 4], Len = Lens[i / 20 % 5];
            const int Max = i % 7 == 0 ? 12 : 1000000;
            const std::vector<int> a = Scan(g, s, d, Back, Len, Max), b = CellByCell(g, s, d, Back, Len, Max);
            ASSERT_EQ(a, b) << gr.Why << " ray " << i;
            Met += !a.empty();
        }
        EXPECT_GT(Met, gr.Rays / 3) << gr.Why;
    }
}

// Along an axis a stretch without lookups is taken at once; its distance must be the one the
// cell-by-cell walk adds up step by step. Rays from far outside the cube, over grids with
// uneven cell sizes, end with limits at that distance on reaching the first filled cell and
// one float either side: a rounding off anywhere in the stretch moves the end by a cell.
TEST(OcScan, AxisStretchesEndWhereTheCellByCellWalkEnds) {
    std::mt19937 Rng(5);
    std::uniform_real_distribution<float> Size(0.3f, 50), Off(0, 1);
    int Met = 0, Missed = 0;
    for (int gi = 0; gi < 40; gi++) {
        OcScan g;
        const float Ext = Size(Rng);
        ASSERT_TRUE(g.Create(AABoundBox{{0, 0, 0}, {Ext, Ext, Ext}}, 32));
        const float h = g.CellSize;
        // A block of ids in cells [12, 20) on each axis.
        for (int z = 12; z < 20; z++) {
            for (int y = 12; y < 20; y++) {
                for (int x = 12; x < 20; x++) {
                    const cVec3 c = g.Box.Min + cVec3(x + 0.5f, y + 0.5f, z + 0.5f) * h;
                    g.AddAABB(AABoundBox{c, c}, x + 32 * y + 1024 * z);
                }
            }
        }
        if (gi % 2 == 0) {
            g.Pack();
        }
        for (int r = 0; r < 12; r++) {
            const int a = r % 3;
            const float Sign = r / 3 % 2 == 0 ? 1.0f : -1.0f;
            cVec3 d(0, 0, 0);
            d[a] = Sign;
            cVec3 s = g.Box.Min + cVec3(12 + 8 * Off(Rng), 12 + 8 * Off(Rng), 12 + 8 * Off(Rng)) * h;
            s[a] = g.Box.Min[a] + (16 - Sign * (20 + 3000 * Off(Rng))) * h;
            // The distance the walk has added up on entering the block.
            const int c = int(std::floor((s[a] - g.Box.Min[a]) / h));
            const int Steps = Sign > 0 ? 12 - c : c - 19;
            float T = 0;
            for (int k = 0; k < Steps; k++) {
                T += Sign * h;
            }
            T = std::fabs(T);
            for (const float Len : {std::nextafter(T, 0.0f), T, std::nextafter(T, INFINITY)}) {
                const std::vector<int> Got = Scan(g, s, d, 0, Len), Want = CellByCell(g, s, d, 0, Len, 1000000);
                ASSERT_EQ(Got, Want) << "grid " << gi << " ray " << r << " limit " << Len;
                (Got.empty() ? Missed : Met)++;
            }
        }
    }
    // Both sides of the edge were reached.
    EXPECT_GT(Met, 400);
    EXPECT_GT(Missed, 200);
}

// Repeated additions counted per binade against the loop that adds one by one, bit for bit:
// steps of all sizes against the sum, sums just below a binade's top (so that few, even a
// single spacing per step, cross it), steps with few mantissa bits (ties), sums of the other
// sign, zeros and subnormals.
TEST(OcScan, RepeatedAdditionsEqualTheLoop) {
    std::mt19937 Rng(3);
    std::uniform_real_distribution<float> Unit(1, 2);
    std::uniform_int_distribution<int> Pow(-30, 30), Many(0, 3000), Kind(0, 5);
    const float Tiny = std::numeric_limits<float>::denorm_min();
    int Checked = 0;
    for (int i = 0; i < 40000; i++) {
        float h = std::ldexp(Unit(Rng), Pow(Rng));
        if (i % 3 == 0) { // few mantissa bits
            h = std::ldexp(float(1 + Many(Rng) % 16), Pow(Rng));
        }
        const float Sign = i % 2 == 0 ? 1.0f : -1.0f;
        h *= Sign;
        float x = 0;
        switch (Kind(Rng)) {
        case 0: // near a binade's top, up to 24 binades above the step
        case 1: {
            const float Top = std::ldexp(std::fabs(h), 1 + Many(Rng) % 24);
            x = Sign * (std::ldexp(1.0f, std::ilogb(Top) + 1) - std::fabs(h) * float(Many(Rng) % 40));
            break;
        }
        case 2: x = Sign * std::ldexp(Unit(Rng), Pow(Rng)); break;
        case 3: x = -Sign * std::ldexp(Unit(Rng), Pow(Rng) / 4); break; // the other sign
        case 4: x = i % 4 < 2 ? 0.0f : -0.0f; break;
        default: x = Sign * Tiny * float(Many(Rng)); break;
        }
        if (i % 97 == 0) {
            h = i % 194 == 0 ? Sign * Tiny * float(1 + Many(Rng)) : Sign * 0.0f;
        }
        const int Count = i % 50 == 0 ? 20000 : Many(Rng);
        float Want = x;
        for (int k = 0; k < Count; k++) {
            Want += h;
        }
        const float Got = OcScan::Repeated(x, h, Count);
        ASSERT_EQ(std::bit_cast<uint32_t>(Got), std::bit_cast<uint32_t>(Want))
            << "x " << x << " h " << h << " count " << Count;
        Checked++;
    }
    EXPECT_EQ(Checked, 40000);
}

namespace {

// The chain of one cell, as the hash lists it.
std::vector<int> Chain(const OcScan &g, int x, int y, int z) {
    std::vector<int> v;
    const tri_DWORD Key{uint32_t(x), uint32_t(y), uint32_t(z)};
    for (const OcScan::CellHash::temp_s *r = g.Hash->table[uni_hash_of(Key) % uint32_t(g.Hash->hash_size)];
         r != nullptr; r = r->link) {
        if (r->key == Key) {
            v.push_back(r->value);
        }
    }
    return v;
}

} // namespace

// The packed lists against the packing in cell order (x fastest, then y, then z) that walks
// read before the cell bits were kept per block: the same lists of the same cells, each once,
// whatever order the packing keeps the cells in; and walks on the packed grid equal the
// cell-by-cell walk on the chains. Sides that are not a multiple of a block's 8 cells or a
// word's 4 leave part of the last blocks outside the cube; walks along its far faces, long
// walks meeting far more cells than are looked up at once, and caps near that count.
TEST(OcScan, BlockPackingHoldsTheCellOrderPacking) {
    for (const int Side : {5, 13, 30, 64}) {
        OcScan g;
        ASSERT_TRUE(g.Create(AABoundBox{{0, 0, 0}, {10, 10, 10}}, Side));
        std::mt19937 Rng{uint32_t(Side)};
        std::uniform_real_distribution<float> U(-0.5f, 10.5f), S(0.01f, 0.6f), D(-1, 1);
        for (int id = 0; id < 4000; id++) {
            const cVec3 Lo(U(Rng), U(Rng), U(Rng));
            const cVec3 Hi = Lo + (id % 40 == 0 ? cVec3(8, S(Rng), S(Rng)) : cVec3(S(Rng), S(Rng), S(Rng)));
            g.AddAABB(AABoundBox{Lo, Hi}, id);
        }
        // The grid's far corner cells, so that the last blocks' outside parts border filled cells.
        const float Top = g.Box.Min.x + g.CellSize * (float(Side) - 0.5f);
        g.AddAABB(AABoundBox{cVec3(Top, Top, Top), cVec3(Top, Top, Top)}, 90001);
        g.AddAABB(AABoundBox{cVec3(Top, g.Box.Min.y, Top), cVec3(Top, g.Box.Min.y, Top)}, 90002);
        // A row with an id of its own in every cell, for walks meeting more filled cells than
        // are looked up at once.
        const float Mid = g.Box.Min.x + g.CellSize * (float(Side / 2) + 0.5f);
        for (int x = 0; x < Side; x++) {
            const float At = g.Box.Min.x + g.CellSize * (float(x) + 0.5f);
            g.AddAABB(AABoundBox{cVec3(At, Mid, Mid), cVec3(At, Mid, Mid)}, 80000 + x);
        }
        g.Pack();
        ASSERT_NE(g.PackSerial(), 0u);

        // The packing in cell order, made from the chains.
        std::vector<std::vector<int>> Want;
        for (int z = 0; z < Side; z++) {
            for (int y = 0; y < Side; y++) {
                for (int x = 0; x < Side; x++) {
                    std::vector<int> c = Chain(g, x, y, z);
                    if (!c.empty()) {
                        Want.push_back(c);
                    }
                }
            }
        }
        const std::vector<uint32_t> &Starts = g.PackedCellStarts();
        const std::vector<int> &Ids = g.PackedIds();
        ASSERT_EQ(Starts.size(), Want.size() + 1) << Side;
        ASSERT_EQ(Starts.front(), 0u);
        ASSERT_EQ(Starts.back(), Ids.size());
        std::vector<std::vector<int>> Got;
        for (size_t r = 0; r + 1 < Starts.size(); r++) {
            ASSERT_LT(Starts[r], Starts[r + 1]) << "no empty cell is packed";
            Got.emplace_back(Ids.begin() + Starts[r], Ids.begin() + Starts[r + 1]);
        }
        std::sort(Want.begin(), Want.end());
        std::sort(Got.begin(), Got.end());
        EXPECT_EQ(Got, Want) << Side;

        const FetchAhead Ahead(g);
        const float Cell = g.CellSize;
        int Long = 0;
        for (int i = 0; i < 3000; i++) {
            cVec3 s(U(Rng), U(Rng), U(Rng)), d(D(Rng), D(Rng), D(Rng));
            switch (i % 5) {
            case 0: // along an axis, on the far faces' cells
                d = cVec3(0, 0, 0);
                d[i / 5 % 3] = i % 10 == 0 ? 1.0f : -1.0f;
                s[(i / 5 + 1) % 3] = g.Box.Min.x + Cell * (float(Side) - 0.5f);
                s[(i / 5 + 2) % 3] = g.Box.Min.x + Cell * float(i % 2 == 0 ? Side - 1 : i % Side);
                break;
            case 1: // along a diagonal, through many cells
                d = cVec3(1, i % 4 == 1 ? 1.0f : -1.0f, 0.5f);
                break;
            case 2: // in a coordinate plane
                d[i / 5 % 3] = 0;
                break;
            default:
                break;
            }
            if (i % 50 == 3) { // along the row, from outside the cube
                s = cVec3(g.Box.Min.x - 1, Mid, Mid);
                d = cVec3(1, 0, 0);
            }
            if (d.Length() == 0) {
                continue;
            }
            d.Normalize();
            const float Back = i % 3 == 0 ? 0.0f : 20.0f, Len = i % 4 == 0 ? 3.0f : 40.0f;
            const int Caps[] = {31, 32, 33, 64, 1000000};
            const int Max = Caps[i % 5];
            const std::vector<int> a = Scan(g, s, d, Back, Len, Max), b = CellByCell(g, s, d, Back, Len, Max);
            ASSERT_EQ(a, b) << "side " << Side << " ray " << i;
            Long += a.size() > 32 ? 1 : 0;
            if (i % 10 == 0) {
                ASSERT_EQ(CheckWhere(g, Ahead, s, d, Back, Len, Max), int(a.size())) << "side " << Side << " ray " << i;
            }
        }
        EXPECT_GT(Long, 40) << "lists past the cap range, side " << Side;
    }
}
