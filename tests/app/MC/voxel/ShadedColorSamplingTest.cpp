// Shaded colour sampling for baking: one object's imitated shader and the depth-weighted blends
// of the estimated objects, including their degenerate inputs and many workers at once.
#include "app/MC/voxel/CubeStepper.h"
#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/voxel/ShaderEstimator.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/core/PackedColor.h"
#include "comms/image/cImage.h"
#include "tests/app/MC/RayTestScene.h"
#include "tests/app/MC/VoxTreeScene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

using comms::cVec3;
using comms::cVec4;

// A square picture of f(x, y) words (0xAARRGGBB).
template <class F> void Paint(TexturePattern &t, int W, F &&f) {
    comms::cImage Image(comms::cFormat::Rgba8, W, W, 1, 1);
    auto *Px = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    for (int y = 0; y < W; y++) {
        for (int x = 0; x < W; x++) {
            Px[y * W + x] = f(x, y);
        }
    }
    t.clear();
    t.CreateFromImage(Image, false, "paint.png");
}

// With x and y from 0 to 31, a channel never exceeds 31 * 8 = 248, so none spills into its
// neighbour. Pattern(3, 5) has red 24, green 40 and blue (3 ^ 5) * 8 = 48, giving 0xFF182830.
uint32_t Pattern(int x, int y) { return 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | uint32_t((x ^ y) * 8); }

// An estimator of the method with patterned textures and a light cavity blend.
ShaderEstimator *Made(int Method) {
    auto *e = new ShaderEstimator;
    e->Method = Method;
    e->ModulationColor = 0xFFC08040u;
    e->Specularity = 100;
    e->CavityColor = 0xFF203040u;
    e->CavityIntensity = Method == 4 ? 37.5f : 2.0f;
    Paint(e->Textures[0], 32, Pattern);
    // The second texture is the first one transposed. Since x ^ y is symmetric, blue stays the
    // same while red and green swap, so a sample taken from the wrong texture generally shows in
    // the colour.
    Paint(e->Textures[1], 32, [](int x, int y) { return Pattern(y, x); });
    return e;
}

class ShadedSampling : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        SetupRandPoss();
        CheckRmat();
    }
    // The estimation structures go while the layers they belong to are still in the tree, so this
    // must come before the base TearDown. LastVisTree is static and would carry its entries into
    // the next test.
    void TearDown() override {
        VolumeObject::ClearAllEstimateStructures();
        VORenderQueue::LastVisTree.Clear();
        VoxTreeScene::TearDown();
    }
    // A layer holding a ball of radius R at the origin of its space, placed at At.
    static VolumeObject *Ball(const char *Name, const cVec3 &At, float R, uint32_t Color) {
        const comms::cMat4 M = comms::cMat4::Translation(At);
        VoxTreeBranch *b = RootVTree.Add(Name, false, &M);
        EXPECT_NE(b, nullptr);
        VolumeObject *o = b->Vob;
        // An object without shader parameters gets no estimator and takes its own Color as the
        // flat colour, which is what lets the tests below predict exact blended words.
        o->Shader.ExParams.DeleteAll();
        o->Color = Color;
        // The ball is written around the origin of the object's own space and only the branch's
        // matrix carries At. A test that asks the object for a density must therefore subtract At
        // from the world point first.
        WriteBall(*o, {0, 0, 0}, R);
        FinishShape(*o);
        return o;
    }
    // Estimates every layer, then gives the listed objects their own estimators.
    static void Estimate(std::initializer_list<std::pair<VolumeObject *, int>> Methods = {}) {
        // The general estimate comes first because it builds the list the samplers walk and the
        // flat colours. The listed objects then swap in a made estimator, which they own from here
        // on; deleting a null one is harmless.
        VolumeObject::EstimateAllObjectsColor();
        for (const auto &m : Methods) {
            delete m.first->Estimator;
            m.first->Estimator = Made(m.second);
        }
    }
};

bool Finite(const cVec4 &c) {
    return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && std::isfinite(c.w);
}
bool Finite(const cVec3 &c) { return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z); }

TEST_F(ShadedSampling, APointOutsideEveryObjectIsBlackAndLeavesTheOutputs) {
    Ball("A", {0, 0, 0}, 8, 0xFFFF0000u);
    // The renderer's list is filled on purpose. In the second row the point lies at the ball's
    // centre, so a sampler that read this list would find the ball and return something other than
    // black.
    cVoxelPick_Services::FillVisList(VORenderQueue::LastVisTree);
    const struct {
        const char *Why;
        bool Estimated;
        cVec3 p;
    } Rows[] = {
        {"far from the ball", true, {40, 0, 0}},
        {"inside, but nothing estimated yet: the renderer's list is not read", false, {0, 0, 0}},
    };
    for (const auto &r : Rows) {
        if (r.Estimated) {
            Estimate();
        } else {
            // This drops what the first row's Estimate built, so the order of the rows matters:
            // the second one samples with an empty estimation list but a full renderer's list.
            VolumeObject::ClearAllEstimateStructures();
        }
        // Neither 777 nor (9, 9, 9) is a plausible result, so a write to either output shows up in
        // the comparisons below.
        int Spec = 777;
        cVec3 n(9, 9, 9);
        EXPECT_EQ(VolumeObject::GetInterpColorThrough(r.p, &Spec, &n), 0xFF000000u) << r.Why;
        EXPECT_EQ(Spec, 777) << r.Why;
        EXPECT_EQ(n, cVec3(9, 9, 9)) << r.Why;
        BakedLayers L;
        VolumeObject::GetInterpColorThroughLayered(r.p, L, &n);
        EXPECT_EQ(L.Count(), 0) << r.Why;
        EXPECT_EQ(n, cVec3(0, 0, 0)) << r.Why << ": the layered form writes its (empty) normal sum";
    }
}

TEST_F(ShadedSampling, TheDeeperObjectDominatesTheBlend) {
    // Flat red and flat blue: 255 / 1.69 packs to 151, times 255 / 256 to 150, times 1.69 to 254.
    VolumeObject *a = Ball("A", {0, 0, 0}, 8, 0xFFFF0000u);
    VolumeObject *b = Ball("B", {10, 0, 0}, 8, 0xFF0000FFu);
    Estimate();
    const struct {
        const char *Why;
        float x;
        uint32_t Color;
        float WeightA, WeightB; // the layered records' weights, in list order
    } Rows[] = {
        {"deep in A, shallow in B (1.6 times denser)", 2.5f, 0xFFFE0000u, -1, -1},
        {"deep in B, shallow in A", 7.5f, 0xFF0000FEu, -1, -1},
        {"equally deep: an even blend, and the first layer's weight is lifted to 1", 5.0f, 0xFF7F007Fu, 1.0f, 0.5f},
    };
    for (const auto &r : Rows) {
        const cVec3 p(r.x, 0.25f, 0.25f);
        // GetInterpValue takes a point in the object's own space. B sits at x = 10, so the world
        // point x = 7.5 becomes -2.5 for it, while A's space coincides with the world's.
        const double dA = a->GetInterpValue(p, false), dB = b->GetInterpValue(p - cVec3(10, 0, 0), false);
        ASSERT_GT(dA, 0);
        ASSERT_GT(dB, 0);
        cVec3 n(0, 0, 1);
        EXPECT_EQ(VolumeObject::GetInterpColorThrough(p, nullptr, &n), r.Color) << r.Why;
        // Deep points weigh about 2^64 each; the blended normal must still come out unit.
        EXPECT_NEAR(n.Length(), 1.0f, 0.01f) << r.Why;
        BakedLayers L;
        VolumeObject::GetInterpColorThroughLayered(p, L, &n);
        // The count is asserted, not just expected, because the lines below index both records.
        ASSERT_EQ(L.Count(), 2) << r.Why;
        EXPECT_EQ(L[0].Object, a->ObjectId);
        EXPECT_EQ(L[1].Object, b->ObjectId);
        // Weights to the 16th power of depth, normalised, unless the lift applies.
        const double wA = std::pow(dA / 32768, 16), wB = std::pow(dB / 32768, 16);
        // A table weight of -1 asks for the value computed from the measured densities. At a ratio
        // of 1.6, 1.6^16 is about 1845, so the shallow layer keeps roughly 0.0005, still above the
        // 1e-4 tolerance. In the even row both would be 0.5; the lift raises only the first, so
        // the two weights add up to 1.5.
        const float WantA = r.WeightA >= 0 ? r.WeightA : float(wA / (wA + wB));
        const float WantB = r.WeightB >= 0 ? r.WeightB : float(wB / (wA + wB));
        EXPECT_NEAR(L[0].Weight, WantA, 1e-4) << r.Why;
        EXPECT_NEAR(L[1].Weight, WantB, 1e-4) << r.Why;
    }
}

TEST_F(ShadedSampling, AFaintLayerAddsNoRecord) {
    VolumeObject *a = Ball("A", {0, 0, 0}, 8, 0xFFFF0000u);
    VolumeObject *b = Ball("B", {30, 0, 0}, 8, 0xFF0000FFu);
    Estimate();
    // One voxel outside A's surface its density is a quarter, (1/2)^16 as a layer weight.
    const struct {
        const char *Why;
        cVec3 p;
        uint32_t Color;
        int Records;
    } Rows[] = {
        {"only faintly in A: the blend still has A, the layers none", {-9, 0, 0}, 0xFFFE0000u, 0},
        {"deep in B", {30, 0, 0}, 0xFF0000FEu, 1},
    };
    for (const auto &r : Rows) {
        // The blend divides by the total weight, so even a faint layer gives its full colour when
        // it is the only one there. That is why the first row expects the same red as a point deep
        // inside A.
        EXPECT_EQ(VolumeObject::GetInterpColorThrough(r.p, nullptr, nullptr), r.Color) << r.Why;
        cVec3 n(0, 1, 0);
        BakedLayers L;
        VolumeObject::GetInterpColorThroughLayered(r.p, L, &n);
        ASSERT_EQ(L.Count(), r.Records) << r.Why;
        if (r.Records == 1) {
            EXPECT_EQ(L[0].Object, b->ObjectId);
            EXPECT_FLOAT_EQ(L[0].Weight, 1.0f);
        } else {
            EXPECT_EQ(n, cVec3(0, 0, 0)) << r.Why;
        }
    }
    // This proves that the first row really touches A. Without it, the missing record could just
    // as well mean that the point lies outside the object altogether.
    EXPECT_GT(a->GetInterpValue({-9, 0, 0}, false), 0.0f);
}

TEST_F(ShadedSampling, MethodsKeepTheirSpecularAndAlphaRules) {
    VoxTreeBranch *Node = RootVTree.Add("Hollow", false, &comms::cMat4::Identity);
    ASSERT_NE(Node, nullptr);
    VolumeObject *o = Node->Vob;
    o->Shader.ExParams.DeleteAll();
    // A small closed bubble at the centre of a ball: a cavity with solid all around.
    FillField(*o, -18, 18, [](int x, int y, int z) {
        // Taking the minimum with the inverted bubble carves it out of the ball: where the
        // bubble's value is v the result is at most 65535 - v, and where it is 0 the ball's own
        // value stays.
        return uint16_t(std::min<int>(BallValue(x, y, z, 0, 0, 0, 14), 65535 - BallValue(x, y, z, 0, 0, 0, 1.5f)));
    });
    FinishShape(*o);
    const cVec3 Cavity(0.25f, 0.1f, 0), Open(0, 14, 0);
    // The rows below mean nothing unless the two points really differ, so this is checked first: a
    // low GetCavity value marks an enclosed point, a high one an open point such as (0, 14, 0) on
    // the ball's surface.
    ASSERT_LT(o->GetCavity(Cavity, 3.0f), 0.1f);
    ASSERT_GT(o->GetCavity(Open, 3.0f), 0.5f);
    const struct {
        const char *Why;
        int Method;
        cVec3 p;
        int Spec;
    } Rows[] = {
        {"method 4 in a cavity: no specular", 4, Cavity, 0},
        {"method 4 in the open", 4, Open, 100},
        {"method 2 in a cavity keeps the specularity", 2, Cavity, 100},
        {"method 2 in the open", 2, Open, 100},
        {"method 3 ignores cavities", 3, Cavity, 100},
    };
    for (const auto &r : Rows) {
        Estimate({{o, r.Method}});
        // The start value of -1 is neither 0 nor the 100 set by Made, so a method that leaves the
        // specular unwritten fails its row.
        int Spec = -1;
        cVec3 n(0, 0, 0);
        const cVec4 c = o->GetObjectColor(r.p, &Spec, &n);
        EXPECT_EQ(Spec, r.Spec) << r.Why;
        EXPECT_TRUE(Finite(c)) << r.Why;
    }
    // Bronze: alpha 430.95 before packing, whatever the point or its normal.
    Estimate({{o, 7}});
    std::mt19937 Rng(7);
    std::uniform_real_distribution<float> U(-16, 16);
    for (int i = 0; i < 200; i++) {
        const cVec3 p(U(Rng), U(Rng), U(Rng));
        // The cube of random points reaches 16 on each axis while the ball's radius is 14, so some
        // points fall where the density has no gradient and yield a zero normal.
        if (o->GetInterpNormal(p, false).LengthSq() == 0) {
            continue; // no normal: no blend (the tint stands in)
        }
        cVec3 n(0, 0, 0);
        EXPECT_FLOAT_EQ(o->GetObjectColor(p, nullptr, &n).w, 430.95f) << p.x << " " << p.y << " " << p.z;
    }
}

TEST_F(ShadedSampling, NormalMapsOfAZeroScaleObjectGiveTheFlatColour) {
    VolumeObject *o = Ball("A", {0, 0, 0}, 8, 0xFF4080C0u);
    const cVec3 p(0, 8, 0);
    for (const int Method : {1, 8}) {
        for (const float Scale : {0.0f, 1.0f}) {
            Estimate({{o, Method}});
            o->Scale = Scale;
            int Spec = -1;
            cVec3 n(0, 1, 0);
            const cVec4 c = o->GetObjectColor(p, &Spec, &n);
            // FlatColor is stored divided by 1.69, so the unpacked colour is multiplied back
            // before it is compared with what GetObjectColor returns.
            const cVec4 Flat = DW2V4D(o->FlatColor) * 1.69f;
            if (Scale == 0) {
                EXPECT_EQ(c, Flat) << Method;
                EXPECT_EQ(Spec, o->FlatSpecular) << Method;
            } else {
                EXPECT_NE(c, Flat) << Method << ": a scaled object is shaded";
            }
        }
    }
    o->Scale = 1;
}

// Random points around and in the objects with random unit, zero and Y-axis normals, through
// every method in both representations: nothing may come out as NaN or infinity.
TEST_F(ShadedSampling, AMillionDegeneratePointsStayFinite) {
    VolumeObject *v = Ball("Volume", {0, 0, 0}, 8, 0xFF808080u);
    VolumeObject *s = Ball("Surface", {0, 0, 0}, 8, 0xFF808080u);
    // The surface object reads its density from this proxy, which holds the same ball as the
    // volume object. Estimate runs again for each method but leaves the proxy in place, since an
    // object that already has one keeps it.
    VolumeObject *Proxy = new VolumeObject;
    WriteBall(*Proxy, {0, 0, 0}, 8);
    s->SurfaceMode = true;
    s->DensityProxy = Proxy;
    s->ProxyOwned = true; // freed with the estimation structures
    std::atomic<int> Bad{0};
    for (int Method = 0; Method <= 8; Method++) {
        Estimate();
        for (VolumeObject *o : {v, s}) {
            delete o->Estimator;
            // Method 0 stands for an object without an estimator, so the path that falls back on
            // the flat colour is covered along with methods 1 to 8.
            o->Estimator = Method == 0 ? nullptr : Made(Method);
        }
        // Eight workers share the points, as the bake's do.
        std::vector<std::thread> Workers;
        for (int w = 0; w < 8; w++) {
            Workers.emplace_back([&, w] {
                // Every method and worker pair has its own seed: w stays below 8 while methods are
                // 16 apart, so no two sequences start alike and a failing run can be repeated.
                std::mt19937 Rng(2024 + 16 * Method + w);
                std::uniform_real_distribution<float> U(-12, 12), N(-1, 1);
                int Faults = 0;
                // Nine methods at 1000000 / 9 = 111111 points each make 999999 points in all.
                // Worker w takes w, w + 8, w + 16 and so on, so no index is visited twice.
                for (int i = w; i < 1000000 / 9; i += 8) {
                    const cVec3 p(U(Rng), U(Rng), U(Rng));
                    const cVec3 n = i % 4 == 0   ? cVec3(0, 0, 0)
                                    : i % 4 == 1 ? cVec3(0, i % 8 == 1 ? 1.0f : -1.0f, 0)
                                                 : FastNormalized(cVec3(N(Rng), N(Rng), N(Rng)));
                    int Spec = 0;
                    cVec3 m = n;
                    Faults += !Finite((i & 1) != 0 ? v->GetObjectColor(p, &Spec, &m) : s->GetObjectColor(p, &Spec, &m));
                    Faults += !Finite(m);
                    if (i % 32 < 2) {
                        // GetObjectColor may have rewritten m, so the input normal is restored
                        // before the blends see it.
                        m = n;
                        const uint32_t c = VolumeObject::GetInterpColorThrough(p, &Spec, &m);
                        Faults += (c >> 24) != 0xFF || !Finite(m);
                        BakedLayers L;
                        VolumeObject::GetInterpColorThroughLayered(p, L, &m);
                        for (int k = 0; k < L.Count(); k++) {
                            Faults += !Finite(L[k].Color) || !Finite(L[k].Normal) || !std::isfinite(L[k].Weight) ||
                                      !std::isfinite(L[k].Specular);
                        }
                        Faults += !Finite(m);
                    }
                }
                // Faults are counted locally and added once at the end, so the workers do not
                // contend for the atomic at every point.
                Bad += Faults;
            });
        }
        // All workers must finish before the next method begins, because the next pass deletes the
        // estimators they are reading.
        for (std::thread &t : Workers) {
            t.join();
        }
    }
    EXPECT_EQ(Bad.load(), 0);
}

TEST_F(ShadedSampling, WorkersSampleWhileTheRendererRefillsItsList) {
    VolumeObject *a = Ball("A", {0, 0, 0}, 8, 0xFFFF0000u);
    VolumeObject *b = Ball("B", {10, 0, 0}, 8, 0xFF00FF00u);
    VolumeObject *c = Ball("C", {5, 8, 0}, 8, 0xFF0000FFu);
    Estimate({{a, 4}, {b, 1}, {c, 7}});
    struct Out {
        uint32_t Color;
        int Spec;
        cVec3 N;
        int Records;
        float W0;
        // Exact float comparison is right here, since the same point in an unchanged scene must
        // repeat the same arithmetic. A NaN never equals itself and so counts as a mismatch too.
        bool operator==(const Out &o) const {
            return Color == o.Color && Spec == o.Spec && N == o.N && Records == o.Records && W0 == o.W0;
        }
    };
    std::vector<cVec3> Points;
    // The grid has 29 rows of 31 points, 899 in all, in one plane. It reaches past all three
    // balls, so overlaps, single layers and empty space are all sampled.
    for (int y = -10; y <= 18; y++) {
        for (int x = -10; x <= 20; x++) {
            Points.push_back(cVec3(float(x) + 0.3f, float(y) + 0.6f, 0.4f));
        }
    }
    auto Sample = [](const cVec3 &p) {
        // The value-initialised record and the fixed starting normal matter where no object is
        // hit: the sampler leaves its outputs alone there, and they must still compare equal
        // between runs.
        Out o{};
        o.N = cVec3(0, 0, 1);
        o.Color = VolumeObject::GetInterpColorThrough(p, &o.Spec, &o.N);
        BakedLayers L;
        cVec3 n(0, 0, 1);
        VolumeObject::GetInterpColorThroughLayered(p, L, &n);
        o.Records = L.Count();
        o.W0 = L.Count() > 0 ? L[0].Weight : 0;
        return o;
    };
    std::vector<Out> Want;
    // The reference results are taken on one thread before any refilling starts, so they show what
    // undisturbed sampling gives.
    for (const cVec3 &p : Points) {
        Want.push_back(Sample(p));
    }
    std::atomic<bool> Refilling{true};
    std::atomic<int> Mismatches{0};
    std::vector<std::thread> Workers;
    for (int w = 0; w < 8; w++) {
        Workers.emplace_back([&, w] {
            // The flag is tested after the pass, so each worker compares its whole share at least
            // once, even if the refilling ends before the thread gets going.
            do {
                for (size_t i = size_t(w); i < Points.size(); i += 8) {
                    if (!(Sample(Points[i]) == Want[i])) {
                        Mismatches++;
                    }
                }
            } while (Refilling.load());
        });
    }
    for (int i = 0; i < 1000; i++) {
        cVoxelPick_Services::FillVisList(VORenderQueue::LastVisTree);
    }
    // The flag has to drop before the joins; otherwise the workers would go on looping and join
    // would never return.
    Refilling = false;
    for (std::thread &t : Workers) {
        t.join();
    }
    EXPECT_EQ(Mismatches.load(), 0);
    EXPECT_EQ(VORenderQueue::LastVisTree.Count(), 3);
}

} // namespace
