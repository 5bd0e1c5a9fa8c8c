// Volume smoothing, pinch and radius hiding: the brush box over empty space, the bias limits, the
// pass counts by degree, pressure and accuracy, the one-sided modes, uniform results, the still
// pinch, the hiding brush's backups and marks, the mirrored forms and the thread count.
#include "app/MC/voxel/SymmFrame.h"
#include "app/MC/voxel/VolumeSmoothing.h"
#include "tests/app/MC/BrushScene.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <tbb/global_control.h>

using comms::cVec3;
using GP = GeneralPen;
using SM = SurfaceModificator;

namespace {

// The smoothing inputs of the pen and the tool, put back afterwards.
struct SmoothScene : BrushScene {
    // The initialiser list reads the statics before the body overwrites them, so the members hold
    // the values from outside the scene. The body then sets one known state that the tests vary
    // from.
    explicit SmoothScene(int Mask = 0)
        : BrushScene(Mask), Degree(GP::SmoothDegree), Variation(GP::AllowSmoothVariation), Pressure(SM::Pressure),
          Accurate(VoxelSculptTool::AccurateSmoothing) {
        GP::SmoothDegree = 1;
        GP::AllowSmoothVariation = false;
        SM::Pressure = 1;
        VoxelSculptTool::AccurateSmoothing = false;
    }
    // Running in the destructor, the restore also happens when a failed ASSERT leaves the test
    // early; these are process-wide statics that later tests read.
    ~SmoothScene() {
        GP::SmoothDegree = Degree;
        GP::AllowSmoothVariation = Variation;
        SM::Pressure = Pressure;
        VoxelSculptTool::AccurateSmoothing = Accurate;
    }
    float Degree;
    bool Variation;
    float Pressure;
    bool Accurate;
};

// The same position gives the same value on each run and thread. Negative coordinates wrap to
// unsigned, where overflow is well defined, and the shifts mix the bits so that callers can take
// the top 12 or 16.
uint32_t Hash(int x, int y, int z) {
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// Cells [-R, R]^3 filled from a function of the voxel position, so shared borders agree.
void Fill(VolumeObject &o, int R, const std::function<uint16_t(int, int, int)> &f) {
    // R = 3 makes 7 * 7 * 7 = 343 cells over voxels -24 to 32. Cells step by 8 but hold 9 samples
    // a side, so sample 8 of one cell is sample 0 of the next; f must depend on nothing but the
    // position.
    for (int z = -R; z <= R; z++) {
        for (int y = -R; y <= R; y++) {
            for (int x = -R; x <= R; x++) {
                VolumeCell *c = o.GetCell(x, y, z, true, false, false);
                c->Explicit(3, false);
                // x runs fastest, then y, then z: n = 81 * k + 9 * j + i, the order the tests use
                // to decode a sample index.
                for (int k = 0, n = 0; k < 9; k++) {
                    for (int j = 0; j < 9; j++) {
                        for (int i = 0; i < 9; i++, n++) {
                            c->Vox[n] = f(x * 8 + i, y * 8 + j, z * 8 + k);
                        }
                    }
                }
                c->Compact(true, false);
                c->Flags &= uint8_t(~VolumeCell::Dirty); // as meshed
            }
        }
    }
    // With the marks emptied here, a mark found after an operation was set by that operation.
    o.RemeshCells.reset();
}

// Every sample its own value: no cell of the box is uniform, before or after a pass.
void FillNoise(VolumeObject &o) { Fill(o, 3, [](int x, int y, int z) { return uint16_t(Hash(x, y, z) >> 16); }); }

// A ball of radius 14 with a four-voxel ramp, roughened by noise of about 3000.
uint16_t NoisyBall(int x, int y, int z) {
    // The ramp falls from 1 at distance 12 to 0 at 16; distance 15 gives 0.25, or about 16383. The
    // noise is at most 0.05 either way, and as it is added before the clamp, the deep inside stays
    // at 65535 and the far outside at 0.
    const float d = std::sqrt(float(x * x + y * y + z * z));
    const float v = 0.5f + (14.0f - d) / 4.0f + (float(Hash(x, y, z) >> 20) / 4096.0f - 0.5f) * 0.1f;
    return uint16_t(std::clamp(v, 0.0f, 1.0f) * 65535.0f);
}

using Samples = std::map<std::tuple<int, int, int>, std::vector<uint16_t>>;

// Samples and the flags that outlive the operation, per cell.
std::map<std::tuple<int, int, int>, std::pair<std::vector<uint16_t>, int>> State(VolumeObject &o) {
    std::map<std::tuple<int, int, int>, std::pair<std::vector<uint16_t>, int>> Out;
    for (auto &[k, v] : CellSamples(o)) {
        const VolumeCell *c = o.GetCell(std::get<0>(k), std::get<1>(k), std::get<2>(k), false, false, false);
        // Dirty is masked out because it only asks for a remesh. Bit 0x100 lies above the flag
        // byte and records whether the cell holds an array, so two objects with equal samples but
        // different storage compare unequal.
        Out[k] = {v, int(c->Flags & ~VolumeCell::Dirty) | (c->Vox != nullptr ? 0x100 : 0)};
    }
    return Out;
}

} // namespace

TEST(VolumeSmoothing, BrushOverEmptySpaceLeavesUniformEmptyCells) {
    SmoothScene Scene;
    VolumeObject o;
    const cVec3 Pos(3.5f, -2, 17);
    const float R = 10;
    // The box spans x -6.5 to 13.5, y -12 to 8 and z 7 to 27. The upper y edge lies exactly on 8,
    // which already belongs to cell 1, hence four cells in y.
    o.PerformSmoothing(Pos, R, 0, 0);
    int Cells = 0;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        Cells++;
        EXPECT_EQ(r->value->Vox, nullptr);
        EXPECT_EQ(r->value->Temp, nullptr) << "no temporary array outlives the call";
        EXPECT_EQ(r->value->Uniform, 0);
        EXPECT_NE(r->value->Backup, nullptr) << "every cell of the box has its undo copy";
    }
    // floor((p - r) / 8) .. floor((p + r) / 8): x -1..1, y -2..1, z 0..3.
    EXPECT_EQ(Cells, 3 * 4 * 4);
    // The count fixes the size of the box but not its place; two opposite corners settle that.
    EXPECT_NE(o.GetCell(-1, -2, 0, false, false, false), nullptr);
    EXPECT_NE(o.GetCell(1, 1, 3, false, false, false), nullptr);
}

TEST(VolumeSmoothing, BiasIsLimitedToMinusFourAndSixteen) {
    struct Row {
        float Add, ActsAs;
    };
    // The first two rows pass the limits by some way. The last two sit on them and must act as
    // themselves, which shows that the limits are included.
    const Row Rows[] = {{20, 16}, {-10, -4}, {16, 16}, {-4, -4}};
    for (const Row &r : Rows) {
        SmoothScene Scene;
        VolumeObject a, b;
        Fill(a, 3, NoisyBall);
        Fill(b, 3, NoisyBall);
        a.PerformSmoothing(cVec3(5, 1, -2), 11, r.Add, 0);
        // Read before the second stroke runs, since that stroke sets the same global again.
        EXPECT_EQ(global_sm_add, r.ActsAs);
        b.PerformSmoothing(cVec3(5, 1, -2), 11, r.ActsAs, 0);
        EXPECT_EQ(CellSamples(a), CellSamples(b)) << "add " << r.Add;
    }
}

// Each row's stroke gives the samples of Calls strokes of degree 0.5 (one narrow pass) or,
// with Wide, of degree 1 (a wide pre-pass and a narrow pass), accurate smoothing off and the
// row's pressure. Mode 1 keeps the strength at the pressure, so the degree only counts passes.
TEST(VolumeSmoothing, PassesByDegreePressureAndAccuracy) {
    struct Row {
        const char *Why;
        float Degree;
        bool Variation, Accurate;
        float Pressure;
        int Calls;
        bool Wide;
    };
    // 1.5 and 1.6 bracket the step from one pass to two. Under variation the pressure scales the
    // degree, 2 * 0.5 = 1, so one pass is left; without it the same pressure leaves two.
    const Row Rows[] = {
        {"degree 1 runs one pass after a wide pre-pass", 1, false, false, 1, 1, true},
        {"degree 1.5 still one pass", 1.5f, false, false, 1, 1, true},
        {"accurate smoothing drops the pre-pass", 1, false, true, 1, 1, false},
        {"below degree 1 no pre-pass", 0.5f, false, false, 1, 1, false},
        {"degree 2 runs two passes, each with its pre-pass", 2, false, false, 1, 2, true},
        {"degree 1.6 already two", 1.6f, false, false, 1, 2, true},
        {"accurate degree 2: two narrow passes", 2, false, true, 1, 2, false},
        {"pressure 0.5 halves degree 2 under variation", 2, true, false, 0.5f, 1, true},
        {"variation off ignores the pressure for the count", 2, false, false, 0.5f, 2, true},
    };
    const cVec3 Pos(1.3f, -0.7f, 2.2f);
    for (const Row &r : Rows) {
        SmoothScene Scene;
        VolumeObject Got, Want;
        FillNoise(Got);
        FillNoise(Want);
        SM::Pressure = r.Pressure;
        GP::SmoothDegree = r.Degree;
        GP::AllowSmoothVariation = r.Variation;
        VoxelSculptTool::AccurateSmoothing = r.Accurate;
        Got.PerformSmoothing(Pos, 10, 0, 1);
        // The reference strokes keep the row's pressure, as it sets the strength in mode 1;
        // changing it here would make the samples differ for a reason other than the pass count.
        GP::SmoothDegree = r.Wide ? 1.0f : 0.5f;
        GP::AllowSmoothVariation = false;
        VoxelSculptTool::AccurateSmoothing = false;
        for (int i = 0; i < r.Calls; i++) {
            // Strokes build on each other: the second reads what the first wrote, just as a second
            // pass inside one stroke has to.
            Want.PerformSmoothing(Pos, 10, 0, 1);
        }
        EXPECT_EQ(CellSamples(Got), CellSamples(Want)) << r.Why;
    }
    // The rows above are not all one result.
    SmoothScene Scene;
    VolumeObject One, Two;
    FillNoise(One);
    FillNoise(Two);
    GP::SmoothDegree = 0.5f;
    One.PerformSmoothing(Pos, 10, 0, 1);
    GP::SmoothDegree = 1;
    Two.PerformSmoothing(Pos, 10, 0, 1);
    EXPECT_NE(CellSamples(One), CellSamples(Two)) << "the pre-pass changes the result";
}

TEST(VolumeSmoothing, OneSidedModesAndSamplesOutsideTheSphere) {
    struct Row {
        int Mode;
        float Add;
    };
    // A bias that lowers the mean for raising and raises it for lowering, so each mode has work.
    const Row Rows[] = {{1, 0}, {-1, 0}, {0, 0}, {1, -2}, {-1, 2}};
    const cVec3 Pos(2.5f, 0.5f, -1.5f);
    const float R = 12;
    for (const Row &r : Rows) {
        SmoothScene Scene;
        // Two passes, so that a sample moved the right way by the first pass may not be moved back
        // past its start by the second.
        GP::SmoothDegree = 2;
        VolumeObject o;
        Fill(o, 3, NoisyBall);
        const Samples Before = CellSamples(o);
        o.PerformSmoothing(Pos, R, r.Add, r.Mode);
        const Samples After = CellSamples(o);
        int Raised = 0, Lowered = 0, OutsideChanged = 0;
        for (const auto &[k, v] : After) {
            const auto Old = Before.find(k);
            // Every cell found afterwards needs an old state to compare with. The brush reaches
            // from -11.5 to 14.5 at the widest, well within the filled voxels -24 to 32.
            ASSERT_NE(Old, Before.end()) << "the ball covers the brush box";
            for (int n = 0; n < VolumeCell::NumSamples; n++) {
                // Undoes the sample order: n = 100 is x 1, y 2, z 1, because 1 + 2 * 9 + 1 * 81 =
                // 100.
                const cVec3 P(float(std::get<0>(k) * 8 + n % 9), float(std::get<1>(k) * 8 + n / 9 % 9),
                              float(std::get<2>(k) * 8 + n / 81));
                Raised += v[n] > Old->second[n];
                Lowered += v[n] < Old->second[n];
                // The sphere is open: a sample at exactly distance R counts as outside and must
                // keep its value to the bit. Samples on a shared border are counted once for each
                // cell that holds them.
                OutsideChanged += (P - Pos).Length() >= R && v[n] != Old->second[n];
            }
        }
        EXPECT_EQ(OutsideChanged, 0) << "mode " << r.Mode;
        if (r.Mode == 1) {
            EXPECT_EQ(Lowered, 0);
            // The lower bound keeps the one-sided check from passing on a stroke that did nothing.
            EXPECT_GT(Raised, 100);
        } else if (r.Mode == -1) {
            EXPECT_EQ(Raised, 0);
            EXPECT_GT(Lowered, 100);
        } else {
            EXPECT_GT(Raised + Lowered, 100);
        }
    }
}

TEST(VolumeSmoothing, AllEqualResultDropsTheArray) {
    SmoothScene Scene;
    VolumeObject o;
    // Full cells, one sample of the middle cell a step below: the smoothing fills it.
    Fill(o, 2, [](int x, int y, int z) { return uint16_t(x == 4 && y == 4 && z == 4 ? 65000 : 65535); });
    VolumeCell *Middle = o.GetCell(0, 0, 0, false, false, false);
    // The one low sample must keep the array alive before the stroke, or its absence afterwards
    // would prove nothing.
    ASSERT_NE(Middle->Vox, nullptr);
    o.PerformSmoothing(cVec3(4, 4, 4), 6, 0, 0);
    // Looked up again, so that the checks do not rest on a pointer taken before the stroke.
    Middle = o.GetCell(0, 0, 0, false, false, false);
    EXPECT_EQ(Middle->Vox, nullptr);
    EXPECT_EQ(Middle->Uniform, 65535);
    EXPECT_EQ(Middle->Flags & (VolumeCell::UniformKept | VolumeCell::HasOutside), 0);
    EXPECT_NE(o.RemeshCells.get(VolumeObject::Key(0, 0, 0)), nullptr) << "the changed cell is marked";
}

TEST(VolumeSmoothing, StillPinchChangesNothing) {
    SmoothScene Scene;
    VolumeObject o;
    Fill(o, 3, NoisyBall);
    const Samples Before = CellSamples(o);
    // The directions are given, but the strength and the move are both zero, so the samples have
    // no reason to shift and the marks must stay empty too.
    o.PerformPinchVox(cVec3(3.2f, -1.1f, 0.4f), 11, cVec3(1, 0, 0), cVec3(0, 1, 0), 1, cVec3(0, 0, 1), 0,
                      cVec3(0, 0, 0));
    EXPECT_EQ(CellSamples(o), Before);
    EXPECT_EQ(o.RemeshCells.elem_count(), 0) << "no cell changed";
    // A strength pulls the surface in: the ball grows outward under the brush.
    o.PerformPinchVox(cVec3(12, 0, 0), 8, cVec3(), cVec3(), 0, cVec3(), 3, cVec3(0, 0, 0));
    EXPECT_NE(CellSamples(o), Before);
}

TEST(VolumeSmoothing, HideInRadiusBacksUpAndMarksOnlyChanges) {
    SmoothScene Scene;
    VolumeObject o;
    for (int x = -4; x <= 4; x++) {
        VolumeCell *c = o.GetCell(x, 0, 0, true, false, false);
        c->Uniform = 65535;
        // Cell 1 starts hidden, to tell cells that are merely in reach from cells whose visibility
        // changes.
        c->Flags = VolumeCell::HasInside | (x == 1 ? VolumeCell::Hidden : 0);
    }
    const int Before = o.Cells.elem_count();
    // Centres at 8x + 4; within 10 + 6 of (0, 4, 4): x -2 .. 1.
    o.HideInRadius(cVec3(0, 4, 4), 10, true);
    EXPECT_EQ(o.Cells.elem_count(), Before) << "no cell is created";
    for (int x = -4; x <= 4; x++) {
        const VolumeCell *c = o.GetCell(x, 0, 0, false, false, false);
        const bool Near = x >= -2 && x <= 1;
        EXPECT_EQ(c->Backup != nullptr, Near) << x;
        EXPECT_EQ((c->Flags & VolumeCell::Hidden) != 0, Near) << x;
        const unsigned *Mark = o.RemeshCells.get(VolumeObject::Key(x, 0, 0));
        EXPECT_EQ(Mark != nullptr, Near && x != 1) << "cell 1 was hidden already";
        if (Mark != nullptr) {
            EXPECT_EQ(*Mark, 2u) << "a visibility mark";
        }
    }
    // Clears what the hiding left, so that the marks counted next belong to the showing. All four
    // near cells are hidden by now, cell 1 included, hence four marks.
    DropBackups(o);
    o.RemeshCells.reset();
    o.HideInRadius(cVec3(0, 4, 4), 10, false);
    EXPECT_EQ(o.RemeshCells.elem_count(), 4);
    EXPECT_EQ(o.GetCell(1, 0, 0, false, false, false)->Flags & VolumeCell::Hidden, 0);
}

TEST(VolumeSmoothing, SymmetricFormsRunOncePerMirror) {
    const cVec3 Pos(9.5f, 2.5f, -3.5f);
    using Op = std::function<void(VolumeObject &, cVec3, bool)>;
    const struct {
        const char *Name;
        // The bool picks the mirrored form; without it the same operation runs once at the given
        // point.
        Op Run;
    } Rows[] = {
        {"smoothing", [](VolumeObject &o, cVec3 p, bool s) { s ? o.PerformSmoothingSymm(p, 7, 0, 0) : o.PerformSmoothing(p, 7, 0, 0); }},
        {"pinch", [](VolumeObject &o, cVec3 p, bool s) {
             s ? o.PerformPinchVoxSymm(p, 7, cVec3(), cVec3(), 0, cVec3(), 2, cVec3(0, 0, 0))
               : o.PerformPinchVox(p, 7, cVec3(), cVec3(), 0, cVec3(), 2, cVec3(0, 0, 0));
         }},
        {"hiding", [](VolumeObject &o, cVec3 p, bool s) { s ? o.HideInRadiusSymm(p, 3, true) : o.HideInRadius(p, 3, true); }},
    };
    for (const auto &r : Rows) {
        // Each set bit doubles the transforms: mask 0 gives 1, mask 1 gives 2, and mask 5 with two
        // bits gives 4.
        for (int Mask : {0, 1, 5}) {
            SmoothScene Scene(Mask);
            VolumeObject Symm, Plain;
            Fill(Symm, 3, NoisyBall);
            Fill(Plain, 3, NoisyBall);
            CurVObj = &Symm;
            r.Run(Symm, Pos, true);
            CurVObj = &Plain;
            comms::cList<comms::cMat4> Mirrors;
            CollectSymmTransform(Mirrors);
            for (const comms::cMat4 &M : Mirrors) {
                // Strokes may overlap, and a later one then reads what an earlier one wrote, so
                // the plain runs follow the order of the collected list.
                r.Run(Plain, cVec3::TransformCoordinate(Pos, M), false);
            }
            EXPECT_EQ(Mirrors.Count(), Mask == 0 ? 1 : Mask == 1 ? 2 : 4);
            EXPECT_EQ(State(Symm), State(Plain)) << r.Name << ", mask " << Mask;
            if (Mask == 1) {
                // Equality alone would also hold if the mirrored stroke had no effect, so a single
                // stroke must give a different state.
                VolumeObject Once;
                Fill(Once, 3, NoisyBall);
                r.Run(Once, Pos, false);
                EXPECT_NE(State(Symm), State(Once)) << r.Name << ": the mirror pass did something";
            }
        }
    }
}

TEST(VolumeSmoothing, SameBytesOnOneAndEightThreads) {
    using Op = std::function<void(VolumeObject &)>;
    const struct {
        const char *Name;
        Op Run;
    } Rows[] = {
        {"smoothing, degree 2", [](VolumeObject &o) { o.PerformSmoothing(cVec3(1.5f, 2.5f, -0.5f), 13, 0, 0); }},
        {"smoothing, raise with bias", [](VolumeObject &o) { o.PerformSmoothing(cVec3(1.5f, 2.5f, -0.5f), 13, 5, 1); }},
        {"pinch with a move", [](VolumeObject &o) {
             o.PerformPinchVox(cVec3(12, 1, 0), 10, cVec3(), cVec3(), 0, cVec3(), 2.5f, cVec3(1.5f, -2, 0.5f));
         }},
        {"hiding", [](VolumeObject &o) { o.HideInRadius(cVec3(3, 3, 3), 14, true); }},
    };
    for (const auto &r : Rows) {
        std::map<std::tuple<int, int, int>, std::pair<std::vector<uint16_t>, int>> Results[2];
        for (int t = 0; t < 2; t++) {
            // The limit holds while the object lives, that is for one round: first one thread,
            // then up to eight.
            tbb::global_control Limit(tbb::global_control::max_allowed_parallelism, t == 0 ? 1 : 8);
            SmoothScene Scene;
            GP::SmoothDegree = 2;
            VolumeObject o;
            Fill(o, 3, NoisyBall);
            r.Run(o);
            Results[t] = State(o);
        }
        // Compared without a tolerance, flags and storage included: the result may not depend on
        // the order in which threads reach the cells.
        EXPECT_EQ(Results[0], Results[1]) << r.Name;
    }
}
