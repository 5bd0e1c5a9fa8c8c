// Surface smoothing of voxel objects: the brush smoothing's degrees, caps, one-sided form, back
// faces and freeze, the centroid smoothing's border, the whole-surface relaxation on a plane and
// a noisy ball; the brush smoothing against OpenMesh's Jacobi smoother on a closed mesh and the
// smoothed surface folded back into voxels against OpenVDB's level set of the same triangles.
#include "tests/app/MC/CellSoup.h"
#include "tests/app/MC/SurfacePickScene.h"
#include "tests/support/vdb/VdbLevelSet.h"
#include "app/tools/GeneralPen.h"

#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Smoother/JacobiLaplaceSmootherT.hh>

#include <cmath>
#include <random>
#include <vector>

using comms::cVec3;

namespace {

// A type of its own gives these tests their own suite name on top of the shared scene.
class PoolSmooth : public SurfacePickScene {};

// A noisy grid of Side x Side entries around the origin in the plane z = 0, two triangles per
// square, every entry free and facing the stroke (normal against the last normal).
void NoisyGrid(PickedPool &P, int Side) {
    P.ClearTemp();
    // 0 means a stroke that may move vertices both ways. SmoothedGrid sets its own side after this
    // call, which would otherwise be overwritten.
    P.Side = 0;
    // The fixed seed makes each grid of the same size identical. The tests depend on it: they
    // compare runs on separate pools entry by entry.
    std::mt19937 Rng(131);
    std::uniform_real_distribution<float> U(-0.3f, 0.3f);
    // Centres the grid: with Side = 15, h is 7 and the entries run from -7 to 7 before the noise.
    const float h = float(Side - 1) / 2;
    for (int j = 0; j < Side; j++) {
        for (int i = 0; i < Side; i++) {
            const cVec3 p(float(i) - h + U(Rng), float(j) - h + U(Rng), U(Rng));
            P.Entries.Add({p, p, {0, 0, -1}, {0, 0, -1}, nullptr, p, 0});
        }
    }
    for (int j = 0; j + 1 < Side; j++) {
        for (int i = 0; i + 1 < Side; i++) {
            // a and b are neighbours in a row, c and d lie above them. The triangles a b d and a d
            // c share the diagonal a to d and wind the same way.
            const int a = j * Side + i, b = a + 1, c = a + Side, d = c + 1;
            for (int v : {a, b, d, a, d, c}) {
                P.Tris.Add(v);
            }
        }
    }
}

std::vector<cVec3> Positions(const PickedPool &P) {
    std::vector<cVec3> v;
    for (int e = 0; e < P.Entries.Count(); e++) {
        v.push_back(P.Entries[e].Pos);
    }
    return v;
}

// Smooths a fresh copy of the 15 x 15 grid once and returns the positions. Only degree, side and
// radius differ between calls, so a gap between two results comes from these.
std::vector<cVec3> SmoothedGrid(float Degree, int Side = 0, float R = 8) {
    PickedPool P;
    NoisyGrid(P, 15);
    P.Side = Side;
    P.Smooth(cVec3(0, 0, 0), R, Degree);
    return Positions(P);
}

// The largest distance between points of equal index. Both lists must have the same order, and b
// must be at least as long as a.
float MaxGap(const std::vector<cVec3> &a, const std::vector<cVec3> &b) {
    float m = 0;
    for (size_t i = 0; i < a.size(); i++) {
        m = std::max(m, (a[i] - b[i]).Length());
    }
    return m;
}

// The variance of the distance to c.
double RadialVariance(const std::vector<cVec3> &Points, const cVec3 &c) {
    double s = 0, s2 = 0;
    for (const cVec3 &p : Points) {
        const double d = (p - c).Length();
        s += d;
        s2 += d * d;
    }
    const double n = double(Points.size());
    // The mean of the squares minus the square of the mean. A perfectly round ball about c gives 0
    // whatever its radius, so shrinking alone does not count as noise.
    return s2 / n - (s / n) * (s / n);
}

// An offset of up to 0.4 voxels along the radius that depends only on the position, so that
// every copy of a shared point moves alike.
cVec3 RadialNoise(const cVec3 &p) {
    const uint32_t h = uint32_t(std::lround(p.x * 1000)) * 73856093u ^ uint32_t(std::lround(p.y * 1000)) * 19349663u ^
                       uint32_t(std::lround(p.z * 1000)) * 83492791u;
    // The remainder 0 to 1000 is spread over -0.4 to 0.4: 0 gives -0.4, 500 gives 0 and 1000 gives
    // 0.4.
    return cVec3::Normalize(p) * (float(h % 1001) / 1000.0f * 0.8f - 0.4f);
}

// A point on the border of cells appears once for each cell that holds it. The order follows the
// cell table, so two calls can be compared by index as long as cells and vertex counts stay the
// same.
std::vector<cVec3> AllVerts(VolumeObject &o) {
    std::vector<cVec3> v;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        if ((*p)->Attrib != nullptr) {
            for (int i = 0; i < (*p)->Attrib->Verts.Count(); i++) {
                v.push_back((*p)->Attrib->Verts[i].Pos);
            }
        }
    }
    return v;
}

} // namespace

TEST_F(PoolSmooth, TheDegreeSetsIterationsAndBlend) {
    const std::vector<cVec3> Start = SmoothedGrid(0);
    PickedPool P;
    NoisyGrid(P, 15);
    EXPECT_EQ(MaxGap(Start, Positions(P)), 0.0f) << "degree 0 moves nothing";

    // 0.18 is one full iteration (6 D above 1): 0.1 goes 0.6 of its way.
    const std::vector<cVec3> Tenth = SmoothedGrid(0.1f), Full = SmoothedGrid(0.18f);
    // Makes sure that the full iteration really moves something; otherwise the 0.6 comparison
    // below would hold for two grids at rest.
    ASSERT_GT(MaxGap(Full, Start), 0.05f);
    for (size_t i = 0; i < Start.size(); i++) {
        EXPECT_LT(((Tenth[i] - Start[i]) - (Full[i] - Start[i]) * 0.6f).Length(), 1e-5f) << i;
    }

    // 0.2 is two full iterations: with a brush so large that the falloff is 1, one full
    // iteration twice.
    PickedPool Twice;
    NoisyGrid(Twice, 15);
    // 6 x 0.18 = 1.08 is cut to 1, so each call is one unblended iteration. The huge radius
    // matters because a falloff that depends on the distance would make one call of two steps and
    // two calls of one step hard to compare.
    Twice.Smooth(cVec3(0, 0, 0), 1e5f, 0.18f);
    Twice.Smooth(cVec3(0, 0, 0), 1e5f, 0.18f);
    EXPECT_LT(MaxGap(SmoothedGrid(0.2f, 0, 1e5f), Positions(Twice)), 1e-5f);

    struct Cap {
        const char *Why;
        int Side;
        float AtCap, Beyond, Below;
    };
    // The numbers agree with a count of 5 D + 1 rounded down: 59.85 gives 300 and 59.65 gives 299;
    // on one side 1.85 gives 10 and 1.65 gives 9. Beyond the cap, more degree changes nothing.
    const Cap Caps[] = {
        {"300 iterations at most", 0, 59.85f, 100.0f, 59.65f},
        {"one-sided: 10 at most", 1, 1.85f, 5.0f, 1.65f},
    };
    for (const Cap &c : Caps) {
        const std::vector<cVec3> At = SmoothedGrid(c.AtCap, c.Side);
        // Exact equality is right here: the same grid goes through the same number of steps, so
        // even rounding must agree.
        EXPECT_EQ(MaxGap(At, SmoothedGrid(c.Beyond, c.Side)), 0.0f) << c.Why;
        EXPECT_GT(MaxGap(At, SmoothedGrid(c.Below, c.Side)), 0.0f) << c.Why << ": one iteration fewer differs";
    }
    // A degree that gives no iteration, or no number, moves nothing.
    for (float D : {-0.1f, std::nanf("")}) {
        EXPECT_EQ(MaxGap(SmoothedGrid(D), Start), 0.0f) << D;
    }
}

TEST_F(PoolSmooth, AOneSidedStrokeNeverMovesAVertexAgainstItsSide) {
    // Side is measured along this normal, so with +z the movement towards the side is simply the
    // change in z times Side.
    SM::LastNormal = cVec3(0, 0, 1);
    for (int Side : {1, -1}) {
        PickedPool P;
        NoisyGrid(P, 15);
        P.Side = Side;
        const std::vector<cVec3> Before = Positions(P);
        P.Smooth(cVec3(0, 0, 0), 8, 1.0f);
        int Moved = 0;
        for (int e = 0; e < P.Entries.Count(); e++) {
            const float Along = (P.Entries[e].Pos - Before[size_t(e)]).z * float(Side);
            EXPECT_GE(Along, 0.0f) << "side " << Side << ", entry " << e;
            Moved += Along > 1e-4f ? 1 : 0;
        }
        // Without this a smoothing that moves nothing at all would pass the check above.
        EXPECT_GT(Moved, 20) << "side " << Side;
    }
}

TEST_F(PoolSmooth, BackFacesFrozenVerticesAndTheCentroidBorder) {
    struct Row {
        const char *Why;
        bool SmoothBack;
        bool Back;       // the odd entries face along the last normal
        uint32_t Weight; // of the odd entries
        bool OddMove;
    };
    const Row Rows[] = {
        {"back faces are left", false, true, 0, false},
        {"unless back faces are smoothed", true, true, 0, true},
        {"a fully frozen vertex stays", true, false, 65535, false},
        {"a nearly frozen one still moves", true, false, 60000, true},
    };
    for (const Row &r : Rows) {
        SM::SmoothBackFaces = r.SmoothBack;
        PickedPool P;
        NoisyGrid(P, 15);
        // Only the odd entries get the row's normal and weight. The even ones keep facing the
        // stroke unfrozen and show that the smoothing itself ran. With 15 entries a row, the odd
        // ones form a chequered pattern, so they have free neighbours.
        for (int e = 1; e < P.Entries.Count(); e += 2) {
            P.Entries[e].Normal = r.Back ? cVec3(0, 0, 1) : cVec3(0, 0, -1);
            P.Entries[e].Weight = r.Weight;
        }
        const std::vector<cVec3> Before = Positions(P);
        P.Smooth(cVec3(0, 0, 0), 8, 1.0f);
        int OddMoved = 0, EvenMoved = 0;
        for (int e = 0; e < P.Entries.Count(); e++) {
            // An exact comparison: a vertex that is to be left alone must keep its very bits, not
            // merely stay close.
            const bool m = P.Entries[e].Pos != Before[size_t(e)];
            (e % 2 == 1 ? OddMoved : EvenMoved) += m ? 1 : 0;
        }
        EXPECT_EQ(OddMoved > 0, r.OddMove) << r.Why;
        EXPECT_GT(EvenMoved, 20) << r.Why;
    }

    // The centroid smoothing leaves every entry on two or fewer triangles where it was.
    PickedPool P;
    NoisyGrid(P, 15);
    std::vector<int> Tris(size_t(P.Entries.Count()), 0);
    for (int t = 0; t < P.Tris.Count(); t++) {
        // An entry occurs once in the index list for each triangle that uses it, so counting
        // occurrences gives its number of triangles.
        Tris[size_t(P.Tris[t])]++;
    }
    const std::vector<cVec3> Before = Positions(P);
    // Radius 20 reaches past the grid's corners, about 10 from the centre, so an entry left in
    // place is held by the border rule and not by the brush's edge.
    P.Smooth2(cVec3(0, 0, 0), 20, 1.0f);
    int Border = 0, Moved = 0;
    for (int e = 0; e < P.Entries.Count(); e++) {
        // In this grid these are the four corners: two lie on a diagonal and have two triangles,
        // the other two have one. The remaining entries on the edge have three and may move.
        if (Tris[size_t(e)] <= 2) {
            Border++;
            EXPECT_EQ(P.Entries[e].Pos, Before[size_t(e)]) << e;
        } else {
            Moved += P.Entries[e].Pos != Before[size_t(e)] ? 1 : 0;
        }
    }
    EXPECT_GE(Border, 2);
    EXPECT_GT(Moved, 100);
}

TEST_F(PoolSmooth, WholeSurfaceRelaxationOfAPlaneStaysInThePlane) {
    VolumeObject &o = *AddVolume("Slab");
    // A tilted plane: its marching-cubes vertices are uneven within it. The slab is bounded by a
    // box of half width 20, whose sides are far from the vertices checked.
    const cVec3 N = cVec3::Normalize(cVec3(0.3f, 0.2f, 1));
    // The signed distance to the plane, 0.37 from the origin along N and positive above it. The
    // slab is therefore below, which is why the field takes its negative.
    auto Plane = [&](const cVec3 &p) { return cVec3::Dot(p, N) - 0.37f; };
    FillField(o, -26, 26, [&](int x, int y, int z) {
        const cVec3 p{float(x), float(y), float(z)};
        const float Box = 20 - std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
        // The smaller of two inside distances is the intersection of the half space and the box.
        return ToDensity(std::min(-Plane(p), Box));
    });
    FinishShape(o);
    // Keeps vertices on the tilted face and away from its rim; the half-voxel limit leaves out the
    // box's other sides.
    auto Inner = [&](const cVec3 &p) { return std::fabs(p.x) < 12 && std::fabs(p.y) < 12 && std::fabs(Plane(p)) < 0.5f; };
    const std::vector<cVec3> Before = AllVerts(o);
    o.SurfSmoothAll();
    const std::vector<cVec3> After = AllVerts(o);
    // The two lists are matched by index from here on, which needs the smoothing to keep the
    // vertices and their order.
    ASSERT_EQ(Before.size(), After.size());
    int Checked = 0, Moved = 0;
    for (size_t i = 0; i < Before.size(); i++) {
        // Chosen by the position before the smoothing, so a vertex that drifts off the plane is
        // still checked and not dropped.
        if (!Inner(Before[i])) {
            continue;
        }
        Checked++;
        EXPECT_LT(std::fabs(Plane(After[i])), 1e-3f) << i;
        Moved += (After[i] - Before[i]).Length() > 1e-3f ? 1 : 0;
    }
    EXPECT_GT(Checked, 300);
    EXPECT_GT(Moved, 100) << "the vertices even out within the plane";
}

TEST_F(PoolSmooth, ANoisyBallBecomesRounder) {
    struct Row {
        const char *Smoother;
        void (*Run)(VolumeObject &);
    };
    const Row Rows[] = {
        {"brush smoothing", [](VolumeObject &o) {
             GeneralPen::PenRadius = 40;
             SurfaceModificator::Radius = 40;
             // The brush looks from one direction, so without this the far half of the ball would
             // keep its noise.
             SurfaceModificator::SmoothBackFaces = true;
             const AABoundBox Box = {{-20, -20, -20}, {20, 20, 20}};
             o.ApplySurfChange(static_cast<VoxLinkKernel>(nullptr), cVec3(0, 0, 0), Box, nullptr, 1.0f);
         }},
        {"centroid smoothing", [](VolumeObject &o) {
             // Smooth2 works on the pool, not on the cells. Upload writes the result back to the
             // object, and AllVerts reads it there, so it has to come last.
             o.CreatePickPool(cVec3(0, 0, 0), 40);
             o.PickPool.Smooth2(cVec3(0, 0, 0), 40, 1.0f);
             o.PickPool.CalcNormals();
             o.PickPool.Upload(&o);
         }},
    };
    for (const Row &r : Rows) {
        // Both smoothers start from the same ball, and RadialNoise depends on the position alone,
        // so they face the same noise.
        ClearScene();
        VolumeObject &o = Ball(cVec3(0, 0, 0), 14);
        BeginSurfaceEdit(o);
        MoveVertices(o, RadialNoise);
        const double Noisy = RadialVariance(AllVerts(o), cVec3(0, 0, 0));
        r.Run(o);
        const double Smoothed = RadialVariance(AllVerts(o), cVec3(0, 0, 0));
        // Offsets spread evenly over -0.4 to 0.4 have a variance of 0.8 x 0.8 / 12, about 0.053.
        // The limit of 0.01 makes sure the noise was applied before the smoothing is judged by it.
        EXPECT_GT(Noisy, 0.01) << r.Smoother;
        EXPECT_LT(Smoothed, Noisy * 0.5) << r.Smoother;
    }
}

TEST_F(PoolSmooth, MatchesOpenMeshJacobiSmoothingOnAClosedMesh) {
    using Peer = OpenMesh::TriMesh_ArrayKernelT<>;
    SM::SmoothBackFaces = true;
    for (int n : {1, 3, 10}) {
        ClearScene();
        VolumeObject &o = Ball(cVec3(0.3f, 0.2f, 0.1f), 10);
        // Radius 100 takes in the whole ball. A pool cut off by the brush would have a border, and
        // the two smoothers could then treat it differently.
        o.CreatePickPool(cVec3(0, 0, 0), 100);
        PickedPool &P = o.PickPool;
        Peer m;
        std::vector<Peer::VertexHandle> h;
        for (int e = 0; e < P.Entries.Count(); e++) {
            // Clears any freeze, which the other library knows nothing of.
            P.Entries[e].Weight = 0;
            const cVec3 &p = P.Entries[e].Pos;
            // One vertex per entry in the same order, so the pool's triangle indices also pick the
            // handles, and the results can be compared entry by entry.
            h.push_back(m.add_vertex(Peer::Point(p.x, p.y, p.z)));
        }
        int Refused = 0;
        for (int t = 0; t + 2 < P.Tris.Count(); t += 3) {
            const auto f = m.add_face(h[size_t(P.Tris[t])], h[size_t(P.Tris[t + 1])], h[size_t(P.Tris[t + 2])]);
            // add_face returns an invalid handle when a triangle would make the mesh non-manifold.
            // A refused face would change the neighbours and make the comparison meaningless.
            Refused += f.is_valid() ? 0 : 1;
        }
        ASSERT_EQ(Refused, 0) << "the pool of a ball is a closed manifold";
        int Boundary = 0;
        for (auto v : m.vertices()) {
            Boundary += m.is_boundary(v) ? 1 : 0;
        }
        ASSERT_EQ(Boundary, 0);
        // The normals must be requested before they can be computed, and they have to exist before
        // the smoother is set up.
        m.request_vertex_normals();
        m.request_face_normals();
        m.update_normals();
        OpenMesh::Smoother::JacobiLaplaceSmootherT<Peer> Smoother(m);
        Smoother.initialize(OpenMesh::Smoother::SmootherT<Peer>::Tangential_and_Normal,
                            OpenMesh::Smoother::SmootherT<Peer>::C0);
        Smoother.smooth(n);
        // Its iteration steps half way to the neighbours' mean: one of ours blended by 6 D = 0.5,
        // with a brush so large that its falloff is 1.
        for (int k = 0; k < n; k++) {
            // 6 / 12 = 0.5 is the blend, and a degree this small gives a single iteration, so n
            // calls stand against n of the other library's steps.
            P.Smooth(cVec3(0, 0, 0), 1e5f, 1.0f / 12);
        }
        float Worst = 0;
        for (int e = 0; e < P.Entries.Count(); e++) {
            const Peer::Point q = m.point(h[size_t(e)]);
            Worst = std::max(Worst, (P.Entries[e].Pos - cVec3(q[0], q[1], q[2])).Length());
        }
        EXPECT_LT(Worst, 1e-5f) << n << " iterations";
    }
}

TEST_F(PoolSmooth, TheSmoothedSurfaceFoldsBackAsOpenVdbVoxelisesIt) {
    VolumeObject &o = Ball(cVec3(0.3f, 0.2f, 0.1f), 16);
    BeginSurfaceEdit(o);
    MoveVertices(o, RadialNoise);
    GeneralPen::PenRadius = 40;
    SM::Radius = 40;
    SM::SmoothBackFaces = true;
    const AABoundBox Box = {{-20, -20, -20}, {20, 20, 20}};
    o.ApplySurfChange(static_cast<VoxLinkKernel>(nullptr), cVec3(0, 0, 0), Box, nullptr, 2.0f);
    // Taken before ApplyMeshChange, while the cells still hold the smoothed triangles. Both
    // conversions to voxels thus start from the same surface.
    const VdbMesh Smoothed = CellSoup(o);
    VdbLevelSet Ls;
    Ls.FromMesh(Smoothed.Points, Smoothed.Triangles, 3.0f);
    // Turns the edited surface back into samples, which the loop below reads; before this call
    // they would not yet follow the smoothing.
    o.ApplyMeshChange(false);
    VOCellCash Cache;
    int64_t Compared = 0, Disagree = 0;
    for (int z = -24; z <= 24; z++) {
        for (int y = -24; y <= 24; y++) {
            for (int x = -24; x <= 24; x++) {
                const float d = Ls.Value(x, y, z);
                // Next to the surface the two conversions may round a sample to different sides,
                // so a voxel on either side is left out.
                if (std::fabs(d) <= 1) {
                    continue;
                }
                Compared++;
                // Inside is 32768 and above in our samples and below zero in the level set; a
                // sample counts when the two disagree.
                Disagree += (d < 0) != (o.GetPreciseValue(x, y, z, Cache, false) >= 32768) ? 1 : 0;
            }
        }
    }
    // The box has 49 x 49 x 49 = 117,649 samples, and the skipped layer around a ball of radius 16
    // takes some 6,400 of them. The limit thus shows that both the inside and the outside were
    // compared.
    EXPECT_GT(Compared, 100000);
    EXPECT_EQ(Disagree, 0);
}
