// Faces from strokes and strokes from slices: grids of strokes, polygons of 3 to 6 sides, rings
// round closed strokes and their ladders, cells seen edge-on, self-crossings, stroke ends past
// the mesh, the grid-filtered crossing search against the full scan, and slices across a paint
// sphere and a voxel sphere.
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/retopo/StrokeFaces.h"
#include "app/retopo/UVView.h"
#include "app/tools/SurfaceModificator.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/retopo/MeshQueries.h"
#include "tests/app/retopo/PickFixture.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/app/retopo/StrokeShapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

using comms::cVec3;
using namespace retopotest;

namespace {

class StrokeFaces : public PickView {
protected:
    void SetUp() override {
        PickView::SetUp();
        uvtool()->Mesh.Clear();
        uvtool()->NumCylinderSegments = 12;
    }
    void TearDown() override {
        uvtool()->Mesh.Clear();
        uvtool()->NumCylinderSegments = 12;
        PickView::TearDown();
    }
    ClusteredMesh &M = uvtool()->Mesh;
    meshq::NoSnap Off;
};

struct Made {
    int Faces = 0;
    std::map<int, int> ByCorners; // corner count -> faces
    int NewVerts = 0;
};

Made Apply(DrawnLines &L, ClusteredMesh &M) {
    const int V = M.Verts.Count();
    Made r;
    r.Faces = L.ApplyToMesh(M);
    for (unsigned int f : meshq::UsedFaces(M)) {
        r.ByCorners[int(meshq::Corners(M, f).size())]++;
    }
    r.NewVerts = M.Verts.Count() - V;
    return r;
}

// m strokes along x at y = 0, 10, .. and n along y, each running 5 past the outer ones.
void GridStrokes(DrawnLines &L, int m, int n) {
    const float W = 10.0f * float(n - 1), H = 10.0f * float(m - 1);
    for (int a = 0; a < m; a++) {
        L.strokes.Add(LineStroke(cVec3(-5, 10.0f * float(a), 0), cVec3(W + 5, 10.0f * float(a), 0), 1.0f));
    }
    for (int b = 0; b < n; b++) {
        L.strokes.Add(LineStroke(cVec3(10.0f * float(b), -5, 0), cVec3(10.0f * float(b), H + 5, 0), 1.0f));
    }
}

TEST_F(StrokeFaces, AGridOfOpenStrokesGivesTheQuadsBetweenItsCrossings) {
    const int Rows[][2] = {{2, 2}, {3, 4}, {4, 3}, {5, 5}};
    for (const auto &r : Rows) {
        const int m = r[0], n = r[1];
        SCOPED_TRACE(testing::Message() << m << " x " << n);
        M.Clear();
        DrawnLines L;
        GridStrokes(L, m, n);
        const Made Got = Apply(L, M);
        EXPECT_EQ(Got.Faces, (m - 1) * (n - 1));
        EXPECT_EQ(Got.ByCorners, (std::map<int, int>{{4, (m - 1) * (n - 1)}}));
        EXPECT_EQ(Got.NewVerts, m * n) << "one vertex per crossing";
        for (unsigned int f : meshq::UsedFaces(M)) {
            const cVec3 c = M.GetFaceCenter(int(f));
            EXPECT_TRUE(c.x > 0 && c.x < 10.0f * float(n - 1) && c.y > 0 && c.y < 10.0f * float(m - 1))
                << "nothing outside the grid";
            EXPECT_NEAR(M.GetFaceSquare(int(f)), 100.0f, 0.5f);
        }
        EXPECT_EQ(L.strokes.Count(), m + n) << "the strokes stay";
    }
}

// Cells of 3 to 5 corners become faces, a six-corner cell does not.
TEST_F(StrokeFaces, PolygonCellsOfThreeToFiveCornersOnly) {
    for (int k = 3; k <= 7; k++) {
        SCOPED_TRACE(k);
        M.Clear();
        DrawnLines L;
        PolygonStrokes(L.strokes, k, 10.0f);
        const Made Got = Apply(L, M);
        EXPECT_EQ(Got.Faces, k <= 5 ? 1 : 0);
        EXPECT_EQ(Got.ByCorners, k <= 5 ? (std::map<int, int>{{k, 1}}) : (std::map<int, int>{}));
        EXPECT_EQ(Got.NewVerts, k <= 5 ? k : 0) << "the mesh is unchanged without faces";
    }
}

// Two closed strokes round a cylinder along x (radius 10, at x = 0 and x = 20) crossed once by
// a stroke along its top: two rings joined by rungs, the band between them in quads.
TEST_F(StrokeFaces, ClosedStrokesCrossedOnceBecomeRingsJoinedByLadders) {
    struct Row {
        const char *Why;
        int Segments, Ring;
        bool Backwards;
    } Rows[] = {
        {"both drawn the same way", 12, 12, false},
        {"the second drawn the other way: rungs by the smaller distance sum", 12, 12, true},
        {"eight segments", 8, 8, false},
        {"fewer than three segments give three", 1, 3, false},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        M.Clear();
        uvtool()->NumCylinderSegments = r.Segments;
        DrawnLines L;
        L.strokes.Add(LineStroke(cVec3(-5, 0, 10), cVec3(25, 0, 10), 1.0f));
        L.strokes.Add(CircleStroke(cVec3(0, 0, 0), cVec3(0, 1, 0), cVec3(0, 0, 1), 10.0f, 64));
        L.strokes.Add(CircleStroke(cVec3(20, 0, 0), cVec3(0, 1, 0), cVec3(0, 0, 1), 10.0f, 64, r.Backwards));
        Made Got = Apply(L, M);
        EXPECT_EQ(Got.NewVerts, 2 * r.Ring) << "two crossings and N - 1 ring nodes on each ring";
        EXPECT_EQ(Got.ByCorners[4], r.Ring) << "the band of quads";
        // Every rung runs along the cylinder: each quad has two sides of length 20 along x.
        for (unsigned int f : meshq::UsedFaces(M)) {
            const std::vector<unsigned int> c = meshq::Corners(M, f);
            if (c.size() != 4) {
                continue;
            }
            // The rings' nodes start at the drawn point nearest the crossing, a little apart on
            // the two circles; a rung paired the wrong way would run across the cylinder.
            int Rungs = 0;
            for (size_t k = 0; k < 4; k++) {
                const cVec3 d = M.Verts[int(c[(k + 1) % 4])] - M.Verts[int(c[k])];
                Rungs += std::fabs(std::fabs(d.x) - 20.0f) < 1e-3f && std::fabs(d.y) + std::fabs(d.z) < 1.5f;
            }
            EXPECT_EQ(Rungs, 2) << "face " << f;
        }
    }
}

// A 2 x 2 grid in the plane z = 0. Drawn looking down it makes its quad; drawn looking along it
// (the cross strokes step through the plane at the crossings) every turn rates 0 and no face
// is traced.
TEST_F(StrokeFaces, ACellSeenEdgeOnMakesNoFace) {
    for (const bool EdgeOn : {false, true}) {
        SCOPED_TRACE(EdgeOn);
        M.Clear();
        DrawnLines L;
        const cVec3 Dir = EdgeOn ? cVec3(0, 1, 0) : cVec3(0, 0, -1);
        for (const float y : {0.0f, 10.0f}) {
            L.strokes.Add(LineStroke(cVec3(-5, y, 0), cVec3(15, y, 0), 1.0f, Dir));
        }
        for (const float x : {0.0f, 10.0f}) {
            OneDrawnStroke *s = new OneDrawnStroke;
            s->finished = 1;
            const float Z = EdgeOn ? 1.0f : 0.0f;
            const cVec3 P[] = {{x, -5, -Z}, {x, -1, -Z}, {x, 1, Z}, {x, 9, Z}, {x, 11, -Z}, {x, 15, -Z}};
            for (const cVec3 &p : P) {
                s->points.Add(OneDrawnPoint{p, Dir});
            }
            L.strokes.Add(s);
        }
        DynArray<OneInsPoint> Nodes;
        FindStrokeCrossings(L.strokes, Nodes);
        EXPECT_EQ(Nodes.Count(), 4);
        EXPECT_EQ(Apply(L, M).Faces, EdgeOn ? 0 : 1);
    }
}

TEST_F(StrokeFaces, SelfCrossingsOnlyOnOpenStrokesTwoSegmentsApart) {
    struct Row {
        const char *Why;
        std::vector<cVec3> P;
        bool Closed;
        int Nodes;
    } Rows[] = {
        {"segments 1 and 3 cross", {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {5, -5, 0}}, false, 1},
        {"not on a closed stroke", {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {5, -5, 0}}, true, 0},
        {"segments 1 and 4 cross", {{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {5, 5, 0}, {5, -5, 0}}, false, 1},
        {"neighbours meet only at their shared point", {{0, 0, 0}, {10, 0, 0}, {0, 0.5f, 0}}, false, 0},
    };
    for (const Row &r : Rows) {
        DrawnLines L;
        OneDrawnStroke *s = new OneDrawnStroke;
        s->closed = r.Closed;
        for (const cVec3 &p : r.P) {
            s->points.Add(OneDrawnPoint{p, cVec3(0, 0, -1)});
        }
        L.strokes.Add(s);
        DynArray<OneInsPoint> Nodes;
        FindStrokeCrossings(L.strokes, Nodes);
        ASSERT_EQ(Nodes.Count(), r.Nodes) << r.Why;
        if (r.Nodes == 1) {
            EXPECT_EQ(Nodes[0].strokeA, 0) << r.Why;
            EXPECT_EQ(Nodes[0].strokeB, 0) << r.Why;
            EXPECT_GE(int(Nodes[0].paramB) - int(Nodes[0].paramA), 2) << r.Why;
        }
    }
    // Two strokes crossing on screen count only when their points lie closer than the longest
    // segment scanned.
    for (const float Depth : {0.5f, 10.0f}) {
        DrawnLines L;
        L.strokes.Add(LineStroke(cVec3(0, 5, 0), cVec3(10, 5, 0), 1.0f));
        L.strokes.Add(LineStroke(cVec3(5, 0, Depth), cVec3(5, 10, Depth), 1.0f));
        DynArray<OneInsPoint> Nodes;
        FindStrokeCrossings(L.strokes, Nodes);
        EXPECT_EQ(Nodes.Count(), Depth < 1 ? 1 : 0) << Depth;
    }
}

// Strokes restored from older data may end on vertices the mesh no longer has: such ends count
// as none, and the grid's quad is made as without them.
TEST_F(StrokeFaces, StrokeEndsPastTheMeshCountAsNone) {
    Load(M, Grid(1, 1, 4.0f, cVec3(100, 100, 0)));
    const int V = M.Verts.Count();
    struct Row {
        const char *Why;
        int Start, End;
    } Rows[] = {{"no ends", -1, -1}, {"both past the mesh", V, V + 1000}, {"one far past", 1 << 30, -1}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Load(M, Grid(1, 1, 4.0f, cVec3(100, 100, 0)));
        DrawnLines L;
        GridStrokes(L, 2, 2);
        L.strokes[0]->startVertex = r.Start;
        L.strokes[0]->endVertex = r.End;
        const Made Got = Apply(L, M);
        EXPECT_EQ(Got.Faces, 1);
        EXPECT_EQ(Got.NewVerts, 4);
    }
}

// The literal scan: every later segment in order, the running maximum of their lengths.
void FullScan(const ClassArray<OneDrawnStroke> &S, std::vector<OneInsPoint> &Out) {
    for (int i = 0; i < S.Count(); i++) {
        const DynArray<OneDrawnPoint> &p = S[i]->points;
        for (int k = 1; k < p.Count(); k++) {
            const cVec3 d = p[k].dir;
            const cVec3 Ref = std::fabs(double(d.x)) > 0.9 ? cVec3(0, 1, 0) : cVec3(1, 0, 0);
            cVec3 A = cVec3::Cross(Ref, d), B;
            A.Normalize();
            B = cVec3::Cross(d, A);
            B.Normalize();
            auto Map = [&](const cVec3 &v) { return comms::cVec2(cVec3::Dot(v, B), cVec3::Dot(v, A)); };
            float L = (p[k].pos - p[k - 1].pos).Length();
            for (int j = i; j < S.Count(); j++) {
                const DynArray<OneDrawnPoint> &q = S[j]->points;
                for (int l = j == i ? k + 2 : 1; l < q.Count(); l++) {
                    L = std::max(L, (q[l].pos - q[l - 1].pos).Length());
                    comms::cVec2 X;
                    float t = 0, s = 0;
                    if (!CheckLinesIntersection(Map(p[k - 1].pos), Map(p[k].pos), Map(q[l - 1].pos), Map(q[l].pos), X, t, s)) {
                        continue;
                    }
                    const cVec3 pA = p[k - 1].pos + (p[k].pos - p[k - 1].pos) * t;
                    const cVec3 pB = q[l - 1].pos + (q[l].pos - q[l - 1].pos) * s;
                    if ((pB - pA).Length() < L && !(j == i && S[i]->closed != 0)) {
                        Out.push_back(OneInsPoint{int(Out.size()), pA, d, i, float(k) + t, j, float(l) + s});
                    }
                }
            }
        }
    }
}

// Wavy strokes with view directions that wander, some closed, some long segments among short
// ones: the grid keeps every node of the full scan, in its order.
TEST_F(StrokeFaces, TheGridFilteredSearchKeepsTheFullScansNodesInOrder) {
    for (const unsigned Seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(Seed);
        DrawnLines L;
        WavyStrokes(L.strokes, 14, 70, 40.0f, Seed);
        std::mt19937 Rng(Seed);
        std::uniform_real_distribution<float> U(-1.0f, 1.0f);
        for (int i = 0; i < L.strokes.Count(); i++) {
            OneDrawnStroke &s = *L.strokes[i];
            s.closed = i % 5 == 4;
            for (int k = 0; k < s.points.Count(); k++) {
                s.points[k].pos.z = 3.0f * U(Rng);
                s.points[k].dir = cVec3(0.3f * U(Rng), 0.3f * U(Rng), -1.0f);
                s.points[k].dir.Normalize();
            }
        }
        L.strokes.Add(LineStroke(cVec3(-10, 20, 0), cVec3(50, 20, 0), 30.0f)); // two long segments
        DynArray<OneInsPoint> Got;
        FindStrokeCrossings(L.strokes, Got);
        std::vector<OneInsPoint> Want;
        FullScan(L.strokes, Want);
        ASSERT_GT(Want.size(), 20u);
        ASSERT_EQ(Got.Count(), int(Want.size()));
        for (size_t n = 0; n < Want.size(); n++) {
            EXPECT_EQ(std::memcmp(&Got[int(n)], &Want[n], sizeof(OneInsPoint)), 0) << n;
        }
    }
}

// ---- slices

// The view of the slices: parallel, down -z, 80 pixels per unit about the viewport's centre.
class Slices : public StrokeFaces {
protected:
    void SetUp() override {
        StrokeFaces::SetUp();
        comms::cMat4 V = comms::cMat4::Identity;
        V.m[0][0] = V.m[1][1] = 0.8f;
        V.m[2][2] = -0.01f;
        IRS->SetWorldViewProjTM(V);
        View = V;
    }
    void TearDown() override {
        RootVTree.ChildObjects.DeleteAll();
        PMS.Clear(true);
        StrokeFaces::TearDown();
    }
    // The slice's end points in the projections' pixels from world (x, y).
    static float PX(float x) { return (0.8f * x + 1.0f) * 100.0f; }
    static float PY(float y) { return (1.0f - 0.8f * y) * 100.0f; }
    void ExpectOneRoundStroke(DrawnLines &L, const cVec3 &Centre, float R, float Tol) {
        ASSERT_EQ(L.strokes.Count(), 1);
        const OneDrawnStroke &s = *L.strokes[0];
        EXPECT_EQ(s.closed, 1);
        EXPECT_EQ(s.finished, 1);
        EXPECT_EQ(s.spline, 0);
        EXPECT_GT(s.points.Count(), 100);
        float Worst = 0;
        for (int i = 0; i < s.points.Count(); i++) {
            Worst = std::max(Worst, std::fabs((s.points[i].pos - Centre).Length() - R));
            EXPECT_LT(cVec3::Dot(s.points[i].dir, s.points[i].pos - Centre), 0.0f) << "looks into the surface";
        }
        EXPECT_LT(Worst, Tol);
        EXPECT_EQ(s.points[0].pos, s.points[s.points.Count() - 1].pos);
        const comms::cMat4 After = *IRS->GetWorldViewProjTM();
        EXPECT_EQ(std::memcmp(&After, &View, sizeof View), 0) << "the matrix is put back";
    }
    comms::cMat4 View;
};

// A unit sphere of quads, poles on the x axis, an odd number of rings so that no vertex lies in
// the plane x = 0.
void PaintSphere(PolyMesh &m, int Seg, int Rings) {
    for (int j = 0; j <= Rings; j++) {
        const float th = 3.14159265f * float(j) / float(Rings);
        for (int i = 0; i < Seg; i++) {
            const float ph = 6.2831853f * float(i) / float(Seg);
            const cVec3 p(std::cos(th), std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph));
            meshbuild::Corner(m, unsigned(m.AddVertexPos(p)), 0, 0);
            m.Normals.Add(p);
        }
    }
    auto At = [Seg](int i, int j) { return unsigned(j * Seg + (i % Seg)); };
    for (int j = 0; j < Rings; j++) {
        for (int i = 0; i < Seg; i++) {
            meshbuild::Face(m, {At(i, j), At(i, j + 1), At(i + 1, j + 1), At(i + 1, j)});
        }
    }
    m.PutFacesInCells();
}

TEST_F(Slices, ASliceAcrossAPaintSphereGivesOneClosedStrokeOnIt) {
    PaintSphere(PMS, 256, 127);
    DrawnLines L;
    L.AddSlice(PX(0), PY(1.3f), PX(0), PY(-1.3f));
    ExpectOneRoundStroke(L, cVec3(0, 0, 0), 1.0f, 1e-4f);
    EXPECT_EQ(L.strokes[0]->points.Count(), 257) << "every band quad crossed once, the start repeated";
    for (int i = 0; i < L.strokes[0]->points.Count(); i++) {
        EXPECT_NEAR(L.strokes[0]->points[i].pos.x, 0.0f, 1e-5f);
    }
}

TEST_F(Slices, ASliceOverEmptySpaceAddsNothing) {
    PaintSphere(PMS, 64, 31);
    DrawnLines L;
    L.AddSlice(PX(1.2f), PY(1.3f), PX(1.2f), PY(-1.3f));
    L.AddSlice(PX(-1.2f), PY(-1.2f), PX(1.2f), PY(-1.2f));
    EXPECT_EQ(L.strokes.Count(), 0);
    const comms::cMat4 After = *IRS->GetWorldViewProjTM();
    EXPECT_EQ(std::memcmp(&After, &View, sizeof View), 0);
}

// A voxel layer placed by a matrix (scale 1/20, moved by (0.5, 0.25, 0)) holding a sphere of
// radius 20 voxels about the voxel origin, its surface a fine sphere of triangles split over the
// cells that hold them, with global vertex ids; its cell tree of boxes filled level by level.
struct VoxelSphere {
    VolumeObject Obj;
    VoxTreeBranch *Node = nullptr;
    explicit VoxelSphere(const comms::cMat4 &Place) {
        constexpr int Seg = 384, Rings = 191;
        const float R = 20.0f;
        std::vector<cVec3> P;
        for (int j = 0; j <= Rings; j++) {
            const float th = 3.14159265f * float(j) / float(Rings);
            for (int i = 0; i < Seg; i++) {
                const float ph = 6.2831853f * float(i) / float(Seg);
                P.push_back(cVec3(std::cos(th), std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph)) * R);
            }
        }
        std::map<std::vector<int>, std::vector<unsigned int>> Tris; // cell -> global corner ids
        auto At = [](int i, int j) { return unsigned(j * Seg + (i % Seg)); };
        auto Tri = [&](unsigned a, unsigned b, unsigned c) {
            const cVec3 m = (P[a] + P[b] + P[c]) * (1.0f / 3.0f);
            const std::vector<int> Key{int(std::floor(m.x / 8)), int(std::floor(m.y / 8)), int(std::floor(m.z / 8))};
            Tris[Key].insert(Tris[Key].end(), {a, b, c});
        };
        for (int j = 0; j < Rings; j++) {
            for (int i = 0; i < Seg; i++) {
                Tri(At(i, j), At(i, j + 1), At(i + 1, j + 1));
                Tri(At(i, j), At(i + 1, j + 1), At(i + 1, j));
            }
        }
        for (const auto &c : Tris) {
            VolumeCell *Cell = Obj.GetCell(c.first[0], c.first[1], c.first[2], true, false, false);
            if (Cell == nullptr || !Cell->AllocAttributes()) {
                ADD_FAILURE() << "no cell";
                return;
            }
            Cell->Attrib->Links = new MeshInVCell;
            std::map<unsigned int, uint16_t> Local;
            for (unsigned int g : c.second) {
                auto it = Local.find(g);
                if (it == Local.end()) {
                    it = Local.emplace(g, uint16_t(Cell->Attrib->Verts.Count())).first;
                    const cVec3 n = P[g] * (1.0f / R);
                    Cell->Attrib->Verts.Add(MCVertex{P[g], -n, 0xFFFF, 0});
                    Cell->Attrib->Links->GlobalIds.Add(g);
                }
                Cell->Attrib->Faces.Add(it->second);
            }
            const AABoundBox Box = VolumeCell::BoxOf(Cell->Attrib->Verts);
            for (int L = 0; L < Obj.BoxTree.Levels.Count(); L++) {
                const tri_DWORD Key{uint32_t(c.first[0] >> L), uint32_t(c.first[1] >> L), uint32_t(c.first[2] >> L)};
                AABoundBox *Have = Obj.BoxTree.Levels[L]->Boxes.get(Key);
                if (Have == nullptr) {
                    Obj.BoxTree.Levels[L]->Boxes.add(Key, Box);
                } else {
                    Have->Min = cVec3(std::min(Have->Min.x, Box.Min.x), std::min(Have->Min.y, Box.Min.y),
                                      std::min(Have->Min.z, Box.Min.z));
                    Have->Max = cVec3(std::max(Have->Max.x, Box.Max.x), std::max(Have->Max.y, Box.Max.y),
                                      std::max(Have->Max.z, Box.Max.z));
                }
            }
        }
        Obj.Transform = Place;
        comms::cMat4::Invert(Place, &Obj.InvTransform);
        Node = new VoxTreeBranch;
        Node->Vob = &Obj;
        RootVTree.ChildObjects.Add(Node);
    }
};

TEST_F(Slices, ASliceAcrossAVoxelSphereGivesOneClosedStrokeOnIt) {
    comms::cMat4 Place = comms::cMat4::Scaling(cVec3(0.05f, 0.05f, 0.05f)) * comms::cMat4::Translation(cVec3(0.5f, 0.25f, 0));
    VoxelSphere S(Place);
    DrawnLines L;
    L.AddSlice(PX(0.5f), PY(1.5f), PX(0.5f), PY(-1.5f));
    ExpectOneRoundStroke(L, cVec3(0.5f, 0.25f, 0), 1.0f, 1e-4f);
    // Over empty space beside it.
    DrawnLines Empty;
    Empty.AddSlice(PX(-0.8f), PY(1.5f), PX(-0.8f), PY(-1.5f));
    EXPECT_EQ(Empty.strokes.Count(), 0);
}

// A meshed voxel ball: its surface vertices carry lattice edge codes, which the cells share, so
// the cut runs on across the cells in one closed stroke on the surface.
TEST_F(Slices, ASliceAcrossAMeshedVoxelBallFollowsTheSharedLatticeEdges) {
    VolumeObject &o = *new VolumeObject;
    FillField(o, -24, 24, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.1f, 0.2f, 15.0f); });
    MeshAll(o);
    float Lo = 1e9f, Hi = 0;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        VolumeCell *Cell = r->value;
        if (Cell->Attrib == nullptr || Cell->Attrib->Faces.Count() == 0) {
            continue;
        }
        ASSERT_TRUE(Cell->Attrib->Links == nullptr || Cell->Attrib->Links->GlobalIds.Count() == 0);
        for (int i = 0; i < Cell->Attrib->Verts.Count(); i++) {
            const float d = (Cell->Attrib->Verts[i].Pos - cVec3(0.3f, 0.1f, 0.2f)).Length();
            Lo = std::min(Lo, d);
            Hi = std::max(Hi, d);
        }
        const AABoundBox Box = VolumeCell::BoxOf(Cell->Attrib->Verts);
        for (int L = 0; L < o.BoxTree.Levels.Count(); L++) {
            const tri_DWORD Key{uint32_t(int32_t(r->key.V1) >> L), uint32_t(int32_t(r->key.V2) >> L),
                                uint32_t(int32_t(r->key.V3) >> L)};
            AABoundBox *Have = o.BoxTree.Levels[L]->Boxes.get(Key);
            if (Have == nullptr) {
                o.BoxTree.Levels[L]->Boxes.add(Key, Box);
            } else {
                Have->Min = cVec3(std::min(Have->Min.x, Box.Min.x), std::min(Have->Min.y, Box.Min.y),
                                  std::min(Have->Min.z, Box.Min.z));
                Have->Max = cVec3(std::max(Have->Max.x, Box.Max.x), std::max(Have->Max.y, Box.Max.y),
                                  std::max(Have->Max.z, Box.Max.z));
            }
        }
    }
    ASSERT_LT(Hi - Lo, 1.0f) << "a ball to a voxel";
    o.Transform = comms::cMat4::Scaling(cVec3(0.05f, 0.05f, 0.05f));
    comms::cMat4::Invert(o.Transform, &o.InvTransform);
    VoxTreeBranch *Node = new VoxTreeBranch;
    Node->Vob = &o;
    RootVTree.ChildObjects.Add(Node);
    DrawnLines L;
    L.AddSlice(PX(0.02f), PY(1.2f), PX(0.02f), PY(-1.2f));
    ASSERT_EQ(L.strokes.Count(), 1);
    const OneDrawnStroke &s = *L.strokes[0];
    EXPECT_EQ(s.closed, 1);
    EXPECT_GT(s.points.Count(), 60);
    for (int i = 0; i < s.points.Count(); i++) {
        const float d = (s.points[i].pos * 20.0f - cVec3(0.3f, 0.1f, 0.2f)).Length();
        EXPECT_TRUE(d > Lo - 0.05f && d < Hi + 0.05f) << d;
        EXPECT_NEAR(s.points[i].pos.x, 0.02f, 1e-4f);
    }
    RootVTree.ChildObjects.DeleteAll();
    delete &o;
}

} // namespace
