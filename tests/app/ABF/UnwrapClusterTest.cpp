#include "app/ABF/UnwrapCluster.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/app/ABF/IslandMeshes.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using comms::cVec2;
using comms::cVec3;
using islands::Fill;
using islands::Mesh;

namespace {

constexpr float MinAngle = 0.0872664675f, MaxAngle = 3.05432630f;

Mesh Triangle(cVec3 a, cVec3 b, cVec3 c) { return Mesh{{a, b, c}, {{0, 1, 2}}}; }

float Clamped(float a) { return a < MinAngle ? MinAngle : (a > MaxAngle ? MaxAngle : a); }

// A closed octahedron: no border at all.
Mesh Octahedron() {
    return Mesh{{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
                {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}}};
}

float SignedUVArea(const UnwrapCluster &c, int f) {
    const UnwEdge *e = c.faces[f].edge;
    const cVec2 a = e->vert->uv, b = e->next->vert->uv, d = e->next->next->vert->uv;
    return 0.5f * ((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y));
}

} // namespace

// Islands without interior vertices skip the Newton steps: their angles are the 3D ones,
// clamped into [5, 175] degrees, each weighted 2 / angle^2.
TEST(UnwrapCluster, FlatteningWithoutInteriorVerticesKeepsTheClampedAngles) {
    const float Deg = float(M_PI / 180);
    struct Row {
        const char *name;
        Mesh mesh;
    } Rows[] = {
        {"equilateral", Triangle({0, 0, 0}, {1, 0, 0}, {0.5f, 0.8660254f, 0})},
        // A 2-degree corner enters at 5 degrees.
        {"two-degree corner", Triangle({0, 0, 0}, {1, std::tan(1 * Deg), 0}, {1, -std::tan(1 * Deg), 0})},
        {"needle of 178 degrees", Triangle({-1, 0, 0}, {1, 0, 0}, {0, std::tan(1 * Deg), 0})},
        {"strip", islands::Grid(4, 1, [](double u, double v) { return cVec3(float(4 * u), float(v), 0.5f * float(u)); })},
    };
    for (Row &r : Rows) {
        UnwrapCluster c;
        Fill(c, r.mesh);
        AbfData D;
        ASSERT_EQ(c.SolveAbf(D), 1) << r.name;
        EXPECT_EQ(D.numInterior, 0) << r.name;
        ASSERT_EQ(c.abfAngles.Count(), 3 * c.numFaces) << r.name;
        for (int f = 0; f < c.numFaces; f++) {
            float a[3];
            GetFaceAngles(&c.faces[f], a[0], a[1], a[2]);
            for (int k = 0; k < 3; k++) {
                const float Beta = Clamped(a[k]);
                EXPECT_FLOAT_EQ(c.abfAngles[3 * f + k], Beta) << r.name;
                EXPECT_FLOAT_EQ(D.weights[3 * f + k], 2.0f / (Beta * Beta)) << r.name;
            }
        }
    }
    UnwrapCluster c;
    Fill(c, Rows[1].mesh);
    AbfData D;
    c.SolveAbf(D);
    EXPECT_FLOAT_EQ(D.angles[0], MinAngle);
    EXPECT_FLOAT_EQ(D.weights[0], 2.0f / (0.0872664675f * 0.0872664675f));
}

// The pins: the extremes of the axis of greatest extent, after an axis whose extent exceeds 100
// times its mean shrinks the others; the first vertex in order wins a tie.
TEST(UnwrapCluster, PinsLieAtTheExtremesOfTheChosenAxis) {
    const auto Away = [](double u, double v) { return cVec3(10 + 4 * float(u), 10 + float(v), 10 + 0.5f * float(u)); };
    const auto Centred = [](double u, double v) {
        return cVec3(4 * float(u) - 2, 2 * float(v) - 1, 0.5f * (2 * float(v) - 1) * std::cos(float(u * 3)));
    };
    const auto CentredFlat = [](double u, double v) { return cVec3(4 * float(u) - 2, 2 * float(v) - 1, 0.001f * (2 * float(v) - 1)); };
    struct Row {
        const char *name;
        Mesh mesh;
        int axis; // -1: no pins
    } Rows[] = {
        {"away from the origin: x", islands::Grid(4, 2, Away), 0},
        {"centred: z counts", islands::Grid(4, 2, Centred), 2},
        {"centred, x extent over 100 times z's: x", islands::Grid(4, 2, CentredFlat), 0},
        {"collapsed: none", islands::Grid(2, 2, [](double, double) { return cVec3(1, 2, 3); }), -1},
    };
    for (Row &r : Rows) {
        UnwrapCluster c;
        Fill(c, r.mesh);
        if (r.axis < 0) {
            EXPECT_EQ(c.pin1, nullptr) << r.name;
            EXPECT_EQ(c.pin2, nullptr) << r.name;
            continue;
        }
        ASSERT_NE(c.pin1, nullptr) << r.name;
        int Lo = 0, Hi = 0;
        for (int i = 0; i < c.numVerts; i++) {
            Lo = c.verts[i].pos[r.axis] < c.verts[Lo].pos[r.axis] ? i : Lo;
            Hi = c.verts[i].pos[r.axis] > c.verts[Hi].pos[r.axis] ? i : Hi;
        }
        EXPECT_EQ(c.pin1, &c.verts[Lo]) << r.name;
        EXPECT_EQ(c.pin2, &c.verts[Hi]) << r.name;
        EXPECT_EQ(c.pin1->uv, cVec2(0, 0)) << r.name;
        EXPECT_EQ(c.pin2->uv, cVec2(1, 0)) << r.name;
        int Pinned = 0;
        for (int i = 0; i < c.numVerts; i++) {
            Pinned += c.verts[i].pinned;
        }
        EXPECT_EQ(Pinned, 2) << r.name;
        ASSERT_TRUE(c.Unwrap(false)) << r.name;
        EXPECT_NEAR(c.pin1->uv.x, 0, 1e-6) << r.name;
        EXPECT_NEAR(c.pin2->uv.x, 1, 1e-6) << r.name;
    }
}

// A vertex without triangles leaves the conformal system singular: every UV becomes (0, 0). A
// collapsed island (no pins) is solved as it stands and keeps finite UVs.
TEST(UnwrapCluster, FailedSolveZeroesEveryUV) {
    Mesh m = islands::Grid(2, 2, [](double u, double v) { return cVec3(float(u), float(v), 0.1f * float(u * v)); });
    m.P.push_back({0.5f, 0.5f, 0.05f});
    UnwrapCluster c;
    Fill(c, m);
    for (int i = 0; i < c.numVerts; i++) {
        c.verts[i].uv = cVec2(5, 6);
    }
    EXPECT_FALSE(c.Unwrap(true));
    for (int i = 0; i < c.numVerts; i++) {
        EXPECT_EQ(c.verts[i].uv, cVec2(0, 0));
    }
    EXPECT_FALSE(UnwrapCluster::SolverBusy.load());

    UnwrapCluster Point;
    Fill(Point, islands::Grid(2, 2, [](double, double) { return cVec3(1, 2, 3); }));
    Point.Unwrap(true);
    for (int i = 0; i < Point.numVerts; i++) {
        EXPECT_TRUE(std::isfinite(Point.verts[i].uv.x) && std::isfinite(Point.verts[i].uv.y));
    }
    EXPECT_FALSE(UnwrapCluster::SolverBusy.load());
}

// OptimizeRotation turns and mirrors (determinant -1) and never widens the bounding rectangle;
// a closed island has no border points and keeps its UVs.
TEST(UnwrapCluster, OptimizeRotationMirrorsOpenIslandsAndLeavesClosedOnes) {
    UnwrapCluster c;
    Fill(c, islands::Grid(8, 2, [](double u, double v) {
        const float a = 0.5f, x = 4 * float(u), y = float(v);
        return cVec3(x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a), 0);
    }));
    ASSERT_TRUE(c.Unwrap(false));
    const auto Box = [&] {
        float Lo[2] = {1e9f, 1e9f}, Hi[2] = {-1e9f, -1e9f};
        for (int i = 0; i < c.numVerts; i++) {
            for (int k = 0; k < 2; k++) {
                Lo[k] = std::fmin(Lo[k], c.verts[i].uv[k]), Hi[k] = std::fmax(Hi[k], c.verts[i].uv[k]);
            }
        }
        return (Hi[0] - Lo[0]) * (Hi[1] - Lo[1]);
    };
    std::vector<float> Before;
    for (int f = 0; f < c.numFaces; f++) {
        Before.push_back(SignedUVArea(c, f));
    }
    const float BoxBefore = Box();
    c.OptimizeRotation();
    for (int f = 0; f < c.numFaces; f++) {
        EXPECT_NEAR(SignedUVArea(c, f), -Before[size_t(f)], 1e-5f);
    }
    EXPECT_LE(Box(), BoxBefore * 1.0001f);

    UnwrapCluster Closed;
    Fill(Closed, Octahedron());
    for (int i = 0; i < Closed.numVerts; i++) {
        EXPECT_EQ(Closed.verts[i].interior, 1);
        Closed.verts[i].uv = cVec2(float(i), float(i * i));
    }
    ASSERT_NE(Closed.pin1, nullptr);
    const std::vector<cVec2> UV = islands::UVs(Closed);
    Closed.OptimizeRotation();
    EXPECT_EQ(islands::UVs(Closed), UV);
}

// GetUVSquare: the UV area, or S / 40 for a collapsed island away from the origin.
TEST(UnwrapCluster, UVSquare) {
    struct Row {
        const char *name;
        cVec2 uv[3];
        float expected;
    } Rows[] = {
        {"all at the origin", {{0, 0}, {0, 0}, {0, 0}}, 0},
        {"right triangle at the origin", {{0, 0}, {1, 0}, {0, 1}}, 0.5f},
        // corner 0 lies 5 from the origin, the edge to corner 1 is 1 long: S = 5.
        {"collapsed onto a line away from the origin", {{3, 4}, {3.6f, 4.8f}, {3.3f, 4.4f}}, 5.0f / 40},
    };
    for (const Row &r : Rows) {
        UnwrapCluster c;
        Fill(c, Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
        for (int k = 0; k < 3; k++) {
            c.verts[k].uv = r.uv[k];
        }
        EXPECT_NEAR(c.GetUVSquare(), r.expected, 1e-6f) << r.name;
    }
}

// A flat strip in a tilted plane projects without changing any edge length.
TEST(UnwrapCluster, PlanarProjectionOfAFlatStripKeepsLengths) {
    const cVec3 U = cVec3::Normalize({1, 1, 0}), V = cVec3::Normalize({0, 1, 2});
    const cVec3 W = cVec3::Normalize(V - U * cVec3::Dot(U, V));
    const Mesh m = islands::Grid(6, 1, [&](double u, double v) { return cVec3(1, 2, 3) + U * float(6 * u) + W * float(v); });
    UnwrapCluster c;
    Fill(c, m);
    c.UnwrapPlanar();
    for (const auto &t : m.T) {
        for (int k = 0; k < 3; k++) {
            const int a = t[size_t(k)], b = t[size_t((k + 1) % 3)];
            EXPECT_NEAR((c.verts[a].uv - c.verts[b].uv).Length(), (m.P[size_t(a)] - m.P[size_t(b)]).Length(), 1e-4f);
        }
    }
    EXPECT_NEAR(c.GetGeoSquare(), 6.0f, 1e-4f);
    EXPECT_NEAR(c.GetUVSquare(), 6.0f, 1e-4f);
}

// Three triangles on one edge: one pair forms, the third side stays a border half-edge; every
// pair is mutual, so the fan walks end and the flattening finishes.
TEST(UnwrapCluster, NonManifoldEdgesKeepPairsMutualAndFansEnd) {
    // A ring of six triangles around vertex 0, then three more fins on its spokes.
    Mesh m;
    m.P.push_back({0, 0, 0});
    for (int i = 0; i < 6; i++) {
        m.P.push_back({std::cos(float(i) * 1.047f), std::sin(float(i) * 1.047f), 0});
    }
    for (int i = 0; i < 6; i++) {
        m.T.push_back({0, 1 + i, 1 + (i + 1) % 6});
    }
    for (int i = 0; i < 3; i++) {
        m.P.push_back({0.5f * std::cos(float(i) * 2.1f), 0.5f * std::sin(float(i) * 2.1f), 1});
        m.T.push_back({0, 7 + i, 1 + 2 * i});
        m.T.push_back({1 + 2 * i, 7 + i, 0});
    }
    UnwrapCluster c;
    Fill(c, m);
    int Border = 0;
    for (int i = 0; i < c.numEdges; i++) {
        const UnwEdge &e = c.edges[i];
        if (e.pair == nullptr) {
            Border++;
            continue;
        }
        EXPECT_EQ(e.pair->pair, &e);
        EXPECT_EQ(e.pair->vert, e.next->vert);
    }
    EXPECT_GT(Border, 0);
    EXPECT_TRUE(c.Unwrap(true));
    UnwrapCluster p;
    Fill(p, m);
    p.SolveAbf();
}

// ABF++ on a disc of a sphere reaches its limit within 15 steps; the angles then close every
// triangle and every interior vertex.
TEST(UnwrapCluster, AbfOnASphereDiscClosesTrianglesAndVertices) {
    const Mesh m = islands::SphereCap(71, 0.7);
    ASSERT_GE(m.T.size(), 10000u);
    UnwrapCluster c;
    Fill(c, m);
    ASSERT_EQ(c.SolveAbf(), 1);
    for (int f = 0; f < c.numFaces; f++) {
        const double s = double(c.abfAngles[3 * f]) + c.abfAngles[3 * f + 1] + c.abfAngles[3 * f + 2];
        EXPECT_NEAR(s, M_PI, 1e-4) << f;
    }
    std::vector<double> Sum(size_t(c.numVerts), 0);
    for (int e = 0; e < c.numEdges; e++) {
        Sum[size_t(c.edges[e].vert - c.verts.ToPtr())] += c.abfAngles[e];
    }
    int Interior = 0;
    for (int i = 0; i < c.numVerts; i++) {
        if (c.verts[i].interior != 0) {
            Interior++;
            EXPECT_NEAR(Sum[size_t(i)], 2 * M_PI, 1e-4) << i;
        }
    }
    EXPECT_GT(Interior, 4000);
}

// Developable islands unfold without distortion by both methods, and nothing folds over.
TEST(UnwrapCluster, DevelopableIslandsUnfoldIsometrically) {
    struct Row {
        const char *name;
        Mesh mesh;
    } Rows[] = {{"cut cylinder", islands::CutCylinder(40, 10)},
                {"cut cone", islands::CutCone(40, 10)},
                {"folded strip", islands::FoldedStrip(40, 6)}};
    for (const Row &r : Rows) {
        for (bool Abf : {false, true}) {
            UnwrapCluster c;
            Fill(c, r.mesh);
            ASSERT_TRUE(c.Unwrap(Abf)) << r.name;
            const islands::Distortion D = islands::Measure(r.mesh, islands::Corners(r.mesh, islands::UVs(c)));
            // The cylinder and cone are chords of curved surfaces: flat only up to their facets.
            EXPECT_LT(D.angle, 2e-3) << r.name << " abf " << Abf;
            EXPECT_LT(D.area, 2e-3) << r.name << " abf " << Abf;
            EXPECT_EQ(D.folds, 0) << r.name << " abf " << Abf;
        }
    }
}

// Eight threads flattening eight islands at once get the results of serial runs.
TEST(UnwrapCluster, ConcurrentUnwrapsMatchSerialOnes) {
    std::vector<Mesh> Meshes;
    for (int i = 0; i < 8; i++) {
        Meshes.push_back(i % 2 == 0 ? islands::SphereCap(12 + 2 * i, 0.8) : islands::ScannedPatch(10 + 2 * i, unsigned(i)));
    }
    std::vector<std::vector<cVec2>> Serial;
    for (const Mesh &m : Meshes) {
        UnwrapCluster c;
        Fill(c, m);
        ASSERT_TRUE(c.Unwrap(true));
        Serial.push_back(islands::UVs(c));
    }
    std::vector<std::unique_ptr<UnwrapCluster>> Records;
    for (const Mesh &m : Meshes) {
        Records.push_back(std::make_unique<UnwrapCluster>());
        Fill(*Records.back(), m);
    }
    std::vector<int> Ok(8, 0);
    std::vector<std::thread> Threads;
    for (int i = 0; i < 8; i++) {
        Threads.emplace_back([&, i] { Ok[size_t(i)] = Records[size_t(i)]->Unwrap(true) ? 1 : 0; });
    }
    for (std::thread &t : Threads) {
        t.join();
    }
    for (size_t i = 0; i < 8; i++) {
        EXPECT_EQ(Ok[i], 1) << i;
        EXPECT_EQ(islands::UVs(*Records[i]), Serial[i]) << i;
    }
}

namespace {

int64_t FakeNow = 0;
int64_t FakeClock() { return FakeNow += 1000; }

} // namespace

// A waiter measures on the monotonic clock and gives up after 20 s of it, changing nothing.
TEST(UnwrapCluster, WaiterGivesUpAfterTwentySecondsWithItsIslandUnchanged) {
    UnwrapCluster c;
    Fill(c, islands::SphereCap(6, 0.5));
    const std::vector<cVec2> Before = islands::UVs(c);
    int64_t (*Clock)() = UnwrapCluster::WaitClockMs;
    UnwrapCluster::WaitClockMs = FakeClock;
    FakeNow = 0;
    UnwrapCluster::SolverBusy = true;
    const bool Ok = c.Unwrap(true);
    const bool StillHeld = UnwrapCluster::SolverBusy.load();
    UnwrapCluster::SolverBusy = false;
    UnwrapCluster::WaitClockMs = Clock;
    EXPECT_FALSE(Ok);
    EXPECT_TRUE(StillHeld);
    EXPECT_EQ(islands::UVs(c), Before);
    EXPECT_TRUE(c.abfAngles.IsEmpty());
    // 20 s of the clock at one second a look: 21 looks, 20 sleeps of 20 ms.
    EXPECT_EQ(FakeNow, 21000);
}

TEST(UnwrapCluster, ExportWritesPositionsUVsAndTriangles) {
    pelmtest::TempDir Dir;
    UnwrapCluster c;
    const Mesh m = islands::Grid(3, 2, [](double u, double v) { return cVec3(float(u), float(v), 0); });
    Fill(c, m);
    ASSERT_TRUE(c.Unwrap(false));
    const std::string Path = Dir.File("island.obj");
    ASSERT_TRUE(c.ExportUV(Path.c_str()));
    std::unique_ptr<comms::cMeshConatainer> Back(comms::cMeshIO::LoadMesh(Path.c_str()));
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Back->GetPolyCount(), c.numFaces);
    EXPECT_EQ(Back->Positions.Count(), c.numVerts);
    EXPECT_EQ(Back->TexCoords.Count(), c.numVerts);
    // Under a file no folder can be made.
    EXPECT_FALSE(c.ExportUV((Path + "/island.obj").c_str()));
}

TEST(UnwrapCluster, CentreMoveScaleAndOrigin) {
    UnwrapCluster c;
    Fill(c, Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    const cVec2 uv[3] = {{1, 2}, {3, 2}, {2, 5}};
    for (int k = 0; k < 3; k++) {
        c.verts[k].uv = uv[k];
    }
    EXPECT_EQ(c.GetCenter(), cVec2(2, 3));
    c.Move(cVec2(1, -1));
    c.ScaleUV(2);
    EXPECT_EQ(c.verts[2].uv, cVec2(6, 8));
    c.UVToOrigin();
    EXPECT_EQ(c.verts[0].uv, cVec2(0, 0));
    EXPECT_EQ(c.verts[2].uv, cVec2(2, 6));
    c.Clear();
    EXPECT_EQ(c.GetCenter(), cVec2(0, 0));
    EXPECT_EQ(c.numFaces, 0);
    TestUnwrap();
}
