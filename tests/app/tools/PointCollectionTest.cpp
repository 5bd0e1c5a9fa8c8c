// The point collection under a stroke segment (flood fill, spatial search, texture-space
// search) and the region picks, on generated planes and spheres in the scene's paint mesh.
#include "app/core/AABoundBox.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/RectTests.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/tools/TrajectoryMaster.h"
#include "comms/core/cMat4.h"
#include "tests/app/tools/CollectMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <vector>

using comms::cMat4;
using comms::cVec2;
using comms::cVec3;
using SM = SurfaceModificator;

namespace {

class Collect : public ::testing::Test {
protected:
    void SetUp() override {
        SavedVP = InitVP;
        SavedM = *IRS->GetWorldViewProjTM();
        // World (x, y) lands on screen (x + 1, 1 - y).
        InitVP = Rct{0, 0, 2, 2};
        IRS->SetWorldViewProjTM(cMat4::Identity);
        Reset();
    }
    void TearDown() override {
        Reset();
        InitVP = SavedVP;
        IRS->SetWorldViewProjTM(SavedM);
    }
    static void Reset() {
        PMS.Clear(true);
        PMS.ModelScale = 1;
        PMS.LastPick = SurfacePick{};
        SM::M = nullptr;
        SM::Pick = nullptr;
        SM::PrevPrevR = -1;
        SM::LastNormal = cVec3(0, 0, 1);
        SM::ViewDir = cVec3(0, 0, -1);
        SM::FullUVPaintMode = true;
        SM::SetPoints = SM::SimplifiedMaker = false;
        SM::NearVerts.Clear();
        SM::InsideVerts.Clear();
        SM::NearFaces.Clear();
        SM::Backup.reset();
        GeneralPen::PenPressureType = 0;
        GeneralPen::CurrentShapePtr = nullptr;
        TMaster.Clear();
        CurViewRT = 0;
        cTool_Services::ResetAll();
    }
    // A segment from a to b with radius r on PMS, picked on face f.
    static void Segment(const cVec3 &a, const cVec3 &b, float r, int f) {
        PMS.LastPick.Hit = true;
        PMS.LastPick.Face = f;
        PMS.LastPick.Point = b;
        SM::M = &PMS;
        SM::Pick = &PMS.LastPick;
        SM::PrevPrevPos = SM::PrevPos = a;
        SM::CurrPos = b;
        SM::Radius = SM::PrevR = r;
        SM::PrepareCubic();
    }
    static cVec3 Centre(int f) {
        cVec3 C(0, 0, 0);
        int n = 0;
        for (unsigned v : FaceVerts(f)) {
            C += PMS.Positions[int(v)].Pos;
            n++;
        }
        return C * (1.0f / float(n));
    }
    // The position vertices of a face, each once, in order.
    static std::vector<unsigned> FaceVerts(int f) {
        std::vector<unsigned> v;
        hash_context h;
        PMS.FaceCorners.start_scan(unsigned(f), h);
        while (const unsigned *e = PMS.FaceCorners.next(h)) {
            v.push_back(PMS.Corners[int(*e)].PosIndex);
        }
        v.pop_back();
        return v;
    }
    static std::set<int> Faces() { return std::set<int>(SM::NearFaces.ToPtr(), SM::NearFaces.ToPtr() + SM::NearFaces.Count()); }
    static std::set<unsigned> Verts() {
        std::set<unsigned> s;
        for (int i = 0; i < SM::NearVerts.Count(); i++) {
            s.insert(SM::NearVerts[i].VertIndex);
        }
        return s;
    }
    static std::set<unsigned> Inside() { return std::set<unsigned>(SM::InsideVerts.ToPtr(), SM::InsideVerts.ToPtr() + SM::InsideVerts.Count()); }
    // What every collection promises: no face or vertex twice, inside vertices collected, the
    // marks and weights at rest.
    static void ExpectInvariants(const char *Why) {
        EXPECT_EQ(int(Faces().size()), SM::NearFaces.Count()) << Why << ": a face twice";
        EXPECT_EQ(int(Verts().size()), SM::NearVerts.Count()) << Why << ": a vertex twice";
        const std::set<unsigned> V = Verts();
        for (unsigned v : Inside()) {
            EXPECT_TRUE(V.count(v)) << Why << ": inside vertex " << v << " not collected";
        }
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            ASSERT_EQ(PMS.Faces[f].TempMark, 0) << Why << ": face " << f;
        }
        for (int v = 0; v < PMS.Positions.Count(); v++) {
            ASSERT_EQ(PMS.Positions[v].Weight, 1.0f) << Why << ": vertex " << v;
        }
    }
    // The inside vertices the border rule leaves: every edge at them shared by two faces.
    static std::set<unsigned> InsideByEdges() {
        std::map<std::pair<unsigned, unsigned>, int> Uses;
        for (int f : Faces()) {
            const std::vector<unsigned> v = FaceVerts(f);
            for (size_t k = 0; k < v.size(); k++) {
                const unsigned a = v[k], b = v[(k + 1) % v.size()];
                Uses[{std::min(a, b), std::max(a, b)}]++;
            }
        }
        std::set<unsigned> In = Verts();
        for (const auto &u : Uses) {
            if (u.second != 2) {
                In.erase(u.first.first);
                In.erase(u.first.second);
            }
        }
        return In;
    }

    Rct SavedVP;
    cMat4 SavedM;
};

// The flood fill's oracle: a face passes when its radius plus the reach covers the elliptic
// distance of its centre to the segment; the faces reachable through passing faces from the
// picked one, and the vertices of those within the reach of the segment.
void FloodOracle(int Picked, float R, std::set<int> &Faces, std::set<unsigned> &Verts) {
    const cVec3 N0 = SM::LastNormal;
    std::vector<char> Pass(size_t(PMS.Faces.Count()));
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        std::vector<unsigned> v;
        hash_context h;
        PMS.FaceCorners.start_scan(unsigned(f), h);
        while (const unsigned *e = PMS.FaceCorners.next(h)) {
            if (v.size() < 4) {
                v.push_back(PMS.Corners[int(*e)].PosIndex);
            }
        }
        cVec3 C(0, 0, 0);
        for (unsigned p : v) {
            C += PMS.Positions[int(p)].Pos;
        }
        C *= 1.0f / float(v.size());
        float FaceR = 0;
        for (unsigned p : v) {
            FaceR = std::max(FaceR, (PMS.Positions[int(p)].Pos - C).Length());
        }
        float t;
        const cVec3 dv = SM::GetDVToRode(C * PMS.ModelScale, t);
        const float u = cVec3::Dot(dv, N0);
        Pass[size_t(f)] = FaceR * PMS.ModelScale + R > std::sqrt((dv - N0 * u).LengthSq() + u * u / 4);
    }
    Faces = {Picked};
    std::deque<int> Todo{Picked};
    while (!Todo.empty()) {
        const int f = Todo.front();
        Todo.pop_front();
        for (int n : PMS.Faces[f].Neighbours) {
            if (n >= 0 && Pass[size_t(n)] && Faces.insert(n).second) {
                Todo.push_back(n);
                hash_context h;
                PMS.FaceCorners.start_scan(unsigned(n), h);
                while (const unsigned *e = PMS.FaceCorners.next(h)) {
                    const unsigned p = PMS.Corners[int(*e)].PosIndex;
                    if (SM::GetDistToRode(PMS.Positions[int(p)].Pos * PMS.ModelScale) < R) {
                        Verts.insert(p);
                    }
                }
            }
        }
    }
}

} // namespace

TEST_F(Collect, FloodFillMatchesTheOracleOnPlanesAndSpheres) {
    struct Row {
        bool Sphere;
        float Scale, Radius;
        const char *Why;
    } Rows[] = {
        {false, 1, 3, "plane, brush over a few faces"},
        {false, 2, 7, "plane scaled: faces and reach in world units"},
        {true, 1, 2.5f, "sphere: the elliptic distance bends with the surface"},
        {true, 0.5f, 4, "sphere scaled down, wide brush"},
    };
    std::mt19937 Rng(7);
    for (const Row &r : Rows) {
        Reset();
        if (r.Sphere) {
            collectmesh::Sphere(PMS, 48, 24, 10);
        } else {
            collectmesh::Plane(PMS, 40, 40, 1);
        }
        PMS.ModelScale = r.Scale;
        for (int k = 0; k < 6; k++) {
            const int f = int(Rng() % unsigned(PMS.Faces.Count()));
            const int g = PMS.Faces[f].Neighbours[Rng() % 4];
            const cVec3 a = Centre(f) * r.Scale, b = Centre(g < 0 ? f : g) * r.Scale;
            SM::LastNormal = r.Sphere ? cVec3::Normalize(a) : cVec3(0, 0, 1);
            Segment(a, b, r.Radius, f);
            SM::CreateVertList();
            std::set<int> WantFaces;
            std::set<unsigned> WantVerts;
            FloodOracle(f, r.Radius, WantFaces, WantVerts);
            EXPECT_EQ(Faces(), WantFaces) << r.Why << ", face " << f;
            EXPECT_EQ(Verts(), WantVerts) << r.Why << ", face " << f;
            EXPECT_EQ(Inside(), WantVerts) << r.Why << ": the flood fill takes its vertices as inside";
            ASSERT_GT(SM::NearFaces.Count(), 0);
            EXPECT_EQ(SM::NearFaces[0], f) << r.Why << ": the picked face first";
            ExpectInvariants(r.Why);
        }
    }
}

// The spatial search accepts a face by its nearest corner, the flood fill by its centre: on a
// plane with the same reach both hold every face whose centre is within the reach, and the
// spatial search adds at most the ring of faces that only a corner brings within reach.
TEST_F(Collect, FloodFillAndSpatialSearchOnALargeGrid) {
    collectmesh::Plane(PMS, 256, 256, 1);
    std::mt19937 Rng(11);
    const float R = 2.5f; // above the flood fill's least reach of 2
    for (int k = 0; k < 8; k++) {
        const int f = int(Rng() % unsigned(PMS.Faces.Count()));
        const cVec3 a = Centre(f);
        const cVec3 b = a + cVec3(float(Rng() % 5) - 2.0f, float(Rng() % 5) - 2.0f, 0);
        Segment(a, b, R, f);
        SM::CreateVertList();
        const std::set<int> Flood = Faces();
        cTool_Services::PickVertMode = [] { return 0; };
        SM::CreateVertList();
        cTool_Services::ResetAll();
        const std::set<int> Spatial = Faces();
        ExpectInvariants("spatial search");
        EXPECT_EQ(Inside(), InsideByEdges()) << "the border rule of the spatial search";
        const float Half = std::sqrt(0.5f); // a unit quad's centre to corner
        for (int g = 0; g < PMS.Faces.Count(); g++) {
            const float d = SM::GetDistToRode(Centre(g));
            if (d < R) {
                EXPECT_TRUE(Flood.count(g) && Spatial.count(g)) << "face " << g << " at " << d;
            }
            if (Flood.count(g)) {
                EXPECT_TRUE(Spatial.count(g)) << "face " << g << " only in the flood fill";
            }
            if (Spatial.count(g)) {
                EXPECT_LT(d, R + 2 * Half + 1e-4f) << "face " << g << " beyond a corner's reach";
            }
        }
    }
}

// A small brush: the flood fill reaches at least 2 around a face centre, the spatial search
// the brush radius plus half a face diagonal around a corner, in the cells that meet the
// brush's box. Both take every face whose centre is under the brush, and the spatial search
// takes none that the flood fill leaves (with a wide brush it is the other way round, above).
TEST_F(Collect, SmallBrushSpatialSearchStaysWithinTheFloodFill) {
    collectmesh::Plane(PMS, 256, 256, 1);
    std::mt19937 Rng(3);
    const float R = 1.1f;
    for (int k = 0; k < 8; k++) {
        const int x = 8 + int(Rng() % 240u), y = 8 + int(Rng() % 240u);
        const int f = y * 256 + x;
        const cVec3 a = Centre(f);
        const cVec3 b = a + cVec3(float(Rng() % 7) - 3.0f, float(Rng() % 7) - 3.0f, 0);
        Segment(a, b, R, f);
        SM::CreateVertList();
        const std::set<int> Flood = Faces();
        cTool_Services::PickVertMode = [] { return 0; };
        SM::CreateVertList();
        cTool_Services::ResetAll();
        const std::set<int> Spatial = Faces();
        ExpectInvariants("small brush");
        int Under = 0;
        for (int g = 0; g < PMS.Faces.Count(); g++) {
            if (SM::GetDistToRode(Centre(g)) < R) {
                Under++;
                EXPECT_TRUE(Flood.count(g) && Spatial.count(g)) << "face " << g << " under the brush";
            }
        }
        EXPECT_GT(Under, 0);
        for (int g : Spatial) {
            EXPECT_TRUE(Flood.count(g)) << "face " << g << " only in the spatial search, from face " << f;
        }
    }
}

TEST_F(Collect, StrokeCollectionEdgeCases) {
    // An isolated face: nothing around it passes, its own vertices are never examined.
    collectmesh::Plane(PMS, 1, 1, 1);
    Segment(Centre(0), Centre(0), 3, 0);
    SM::CreateVertList();
    EXPECT_EQ(Faces(), std::set<int>{0});
    EXPECT_EQ(SM::NearVerts.Count(), 0);
    EXPECT_EQ(SM::InsideVerts.Count(), 0);

    // A vertex taken in an earlier pass (weight 3) is neither taken again nor counted: its
    // tilted normal would pull the average normal away from +z.
    Reset();
    collectmesh::Plane(PMS, 10, 10, 1);
    const unsigned Taken = 5 * 11 + 6; // a vertex of face 55, not of the picked face 44
    PMS.Positions[int(Taken)].Weight = 3;
    PMS.Normals[int(Taken)] = cVec3(1, 0, 0);
    Segment(Centre(44), Centre(45), 3, 44);
    const cVec3 A = SM::CreateVertList();
    EXPECT_FALSE(Verts().count(Taken));
    EXPECT_EQ(PMS.Positions[int(Taken)].Weight, 3.0f) << "not taken here, so not returned";
    EXPECT_NEAR(A.x, 0.0f, 1e-6f);
    EXPECT_NEAR(A.z, 1.0f, 1e-6f);
    PMS.Positions[int(Taken)].Weight = 1;
    ExpectInvariants("weight 3");

    // The spatial search: outline vertices are collected but not inside, the interior ones both.
    cTool_Services::PickVertMode = [] { return 0; };
    Segment(Centre(44), Centre(44), 2, 44);
    const cVec3 N = SM::CreateVertList();
    EXPECT_NEAR((N - cVec3(0, 0, 1)).Length(), 0.0f, 1e-6f);
    ASSERT_GT(SM::NearFaces.Count(), 4);
    const std::set<unsigned> In = InsideByEdges();
    EXPECT_EQ(Inside(), In);
    EXPECT_GT(In.size(), 0u) << "a closed region has interior vertices";
    EXPECT_LT(In.size(), Verts().size()) << "the outline is not inside";
    ExpectInvariants("spatial search");
    cTool_Services::ResetAll();

    // The pick's failures: the lists are emptied, the results as stated, and CalcBrushMip
    // (which sets BrushMinRadius to 0 on an empty list) only after a missed pick.
    struct Row {
        bool Hit;
        int Face, PressureType;
        bool Locked;
        cVec3 Want;
        bool Mip;
        const char *Why;
    } Rows[] = {
        {false, 3, 0, false, cVec3(0, 0, 0), true, "missed pick"},
        {true, -1, 0, false, cVec3(0.6f, 0.8f, 0), false, "no picked face: LastNormal"},
        {true, 3, 0, true, cVec3(0, 0, 0), false, "locked face"},
        {true, 3, 9, false, cVec3(0, 0, 0), false, "whole-parent mode on a face without parent"},
    };
    for (const Row &r : Rows) {
        Segment(Centre(3), Centre(3), 2, r.Face);
        PMS.LastPick.Hit = r.Hit;
        SM::LastNormal = cVec3(0.6f, 0.8f, 0);
        PMS.Faces[3].Editable = r.Locked ? 0 : 1;
        GeneralPen::PenPressureType = r.PressureType;
        SM::NearVerts.Add(PickedVertInfo{});
        SM::InsideVerts.Add(1);
        SM::NearFaces.Add(1);
        SM::BrushMinRadius = 123;
        EXPECT_EQ(SM::CreateVertList(), r.Want) << r.Why;
        EXPECT_EQ(SM::NearVerts.Count() + SM::InsideVerts.Count() + SM::NearFaces.Count(), 0) << r.Why;
        EXPECT_EQ(SM::BrushMinRadius != 123, r.Mip) << r.Why;
    }
    PMS.Faces[3].Editable = 1;
    GeneralPen::PenPressureType = 0;
}

// The flood fill measures with the stroke-start positions of the vertex backup and records
// the current normals; the paint mesh reads the backup and the near faces through its hooks.
TEST_F(Collect, FloodFillMeasuresFromTheStrokeStart) {
    collectmesh::Plane(PMS, 10, 10, 1);
    PMS.ModelScale = 2;
    const unsigned Moved = 5 * 11 + 6, Far = 5 * 11 + 7; // (6, 5) and (7, 5)
    SM::Backup.add(Moved, VertexBackup{cVec3(6, 5, 0), cVec3(0, 0, 1), cVec3(0, 0, 1)});
    SM::Backup.add(Far, VertexBackup{cVec3(50, 50, 0), cVec3(0, 0, 1), cVec3(0, 0, 1)});
    PMS.Positions[int(Moved)].Pos = cVec3(100, 100, 0);
    PMS.Normals[int(Moved)] = cVec3(0, 1, 0);
    Segment(cVec3(9, 9, 0), cVec3(11, 9, 0), 6, 44); // face centres 44 to 45, scaled
    SM::CreateVertList();
    bool Found = false;
    for (int i = 0; i < SM::NearVerts.Count(); i++) {
        const PickedVertInfo &v = SM::NearVerts[i];
        EXPECT_NE(v.VertIndex, Far) << "its stroke-start position is out of reach";
        if (v.VertIndex == Moved) {
            Found = true;
            EXPECT_EQ(v.ScaledPos, cVec3(12, 10, 0)) << "the stroke-start position, scaled";
            EXPECT_EQ(v.VertNormal, cVec3(0, 1, 0)) << "the current normal";
            EXPECT_NEAR(v.StrokeDist, std::sqrt(2.0f), 1e-5f);
        }
    }
    EXPECT_TRUE(Found);
    ExpectInvariants("backup");

    SurfaceModificator_InstallHooks();
    cVec3 p;
    EXPECT_TRUE(cPick_Services::BackupPosition(Moved, p));
    EXPECT_EQ(p, cVec3(6, 5, 0));
    EXPECT_FALSE(cPick_Services::BackupPosition(3, p));
    EXPECT_EQ(&cPaintMesh_Services::NearFaces(), &SM::NearFaces);
}

TEST_F(Collect, WholeParentModeTakesTheParentsFaces) {
    collectmesh::Plane(PMS, 8, 8, 1);
    // Parents: 2 x 2 blocks of faces.
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        PMS.PList.Add(unsigned((f / 8 / 2) * 4 + (f % 8) / 2));
    }
    GeneralPen::PenPressureType = 9;
    Segment(Centre(0), Centre(0), 0.01f, 0);
    SM::CreateVertList();
    EXPECT_EQ(Faces(), (std::set<int>{0, 1, 8, 9, 2, 16, 10, 17})) << "the block and the faces next to it";
    EXPECT_EQ(Verts().size(), 14u) << "every corner of the taken faces but the picked face's own corner (0, 0)";
    ExpectInvariants("parent mode");
}

TEST_F(Collect, UVStrokeAcrossTheRightEdgeFindsTheLeftEdge) {
    collectmesh::Plane(PMS, 32, 32, 1, true); // 8 texels per face on a 256 texture
    PMS.LastPick.InUV = true;
    InitUVRef(0.99f, 0.5f, 0);
    Segment(cVec3(250, 128, 0), cVec3(259, 128, 0), 2, 0);
    PMS.LastPick.InUV = true;
    EXPECT_EQ(SM::CreateVertList(), cVec3(0, 0, -1));
    const std::set<int> F = Faces();
    const int Row = 128 / 8;
    EXPECT_TRUE(F.count(Row * 32 + 0)) << "the left edge's face on the stroke's row";
    EXPECT_TRUE(F.count(Row * 32 + 31)) << "the right edge's face";
    EXPECT_FALSE(F.count(Row * 32 + 3)) << "the left edge only as far as the brush reaches";
    ExpectInvariants("UV search");
    EXPECT_EQ(Inside(), InsideByEdges());
}

TEST_F(Collect, AverageNormalOfTheNearVertices) {
    BasicPickInfo Pick;
    EXPECT_EQ(Pick.AverageNormal(), cVec3(0, 0, 0)) << "empty list";
    SM::NearVerts.Add(PickedVertInfo{0, 0, 0, cVec3(0, 0, 0), cVec3(0, 0, 1), 0});
    SM::NearVerts.Add(PickedVertInfo{1, 1, 1, cVec3(0, 0, 0), cVec3(0, 1, 0), 0});
    const cVec3 A = Pick.AverageNormal();
    EXPECT_NEAR(A.y, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(A.z, std::sqrt(0.5f), 1e-6f);
}

TEST_F(Collect, RegionPicks) {
    // A face whose screen bounds only touch the rectangle is taken. Face 0 covers screen x
    // from 1 to 2, face 1 from 2 to 3.
    collectmesh::Plane(PMS, 4, 4, 1);
    SM::CreateRectPick(Rct{2, 0.25f, 0.5f, 0.5f});
    EXPECT_EQ(Faces(), (std::set<int>{0, 1}));
    ExpectInvariants("rectangle");
    SM::CreateRectPick(Rct{2.001f, 0.25f, 0.5f, 0.5f});
    EXPECT_EQ(Faces(), (std::set<int>{1}));
    EXPECT_EQ(Inside().size(), 0u) << "one face: all its vertices are on the border";

    // CreateObjPick(-1, -1): every editable, visible face, all their vertices inside, positions
    // in mesh units.
    Reset();
    collectmesh::Plane(PMS, 4, 4, 1);
    PMS.ModelScale = 2;
    PMS.Faces[0].Visible = 0;
    PMS.Faces[15].Editable = 0;
    SM::CreateObjPick(-1, -1);
    std::set<int> Want;
    std::set<unsigned> WantV;
    for (int f = 1; f < 15; f++) {
        Want.insert(f);
        for (unsigned v : FaceVerts(f)) {
            WantV.insert(v);
        }
    }
    EXPECT_EQ(Faces(), Want);
    EXPECT_EQ(Verts(), WantV);
    EXPECT_EQ(Inside(), WantV);
    for (int i = 0; i < SM::NearVerts.Count(); i++) {
        EXPECT_EQ(SM::NearVerts[i].ScaledPos, PMS.Positions[int(SM::NearVerts[i].VertIndex)].Pos);
    }
    for (int v = 0; v < PMS.Positions.Count(); v++) {
        EXPECT_EQ(PMS.Positions[v].Mark, 0);
    }
    ExpectInvariants("object pick");

    // An empty mesh gives empty lists.
    Reset();
    SM::NearFaces.Add(3);
    SM::NearVerts.Add(PickedVertInfo{});
    SM::InsideVerts.Add(3);
    SM::CreateRectPick(Rct{0, 0, 10, 10});
    EXPECT_EQ(SM::NearVerts.Count() + SM::InsideVerts.Count() + SM::NearFaces.Count(), 0);
}

TEST_F(Collect, UVRectangleAtTheRightBorderPicksTheNextTile) {
    collectmesh::Plane(PMS, 32, 32, 1, true);
    cTool_Services::SToUV = [](cVec2 &p) { p = cVec2(p.x / 100.0f, p.y / 100.0f); };
    struct Row {
        float RefU;
        Rct Screen;
        const char *Why;
    } Rows[] = {
        {0.5f, Rct{102, 50, 3, 1}, "past the right border: the faces one tile to the left"},
        {1.0f, Rct{102, 50, 3, 1}, "the same with the reference at the border"},
        {0.5f, Rct{-5, 50, 3, 1}, "before the left border: one tile to the right"},
    };
    for (const Row &r : Rows) {
        InitUVRef(r.RefU, 0.5f, 0);
        SM::CreateRectPickUV(r.Screen);
        const float u0 = r.Screen.x / 100 - std::floor(r.Screen.x / 100), u1 = u0 + r.Screen.w / 100;
        std::set<int> Want;
        for (int f = 0; f < 32 * 32; f++) {
            const int i = f % 32, j = f / 32;
            if (float(i) / 32 <= u1 && float(i + 1) / 32 >= u0 && float(j) / 32 <= 0.51f && float(j + 1) / 32 >= 0.5f) {
                Want.insert(f);
            }
        }
        EXPECT_EQ(Faces(), Want) << r.Why;
        ExpectInvariants(r.Why);
    }
}

TEST_F(Collect, VolumePickTakesTheWholeSubCell) {
    collectmesh::Sphere(PMS, 32, 16, 10);
    hash_context c;
    auto *Cell = PMS.CellBoxes.next_key(c);
    ASSERT_NE(Cell, nullptr);
    const cVec3 Corner = Cell->value.Box.Max;
    const AABoundBox Box{Corner - cVec3(1e-4f, 1e-4f, 1e-4f), Corner};
    for (int v = 0; v < PMS.Positions.Count(); v++) {
        const cVec3 &p = PMS.Positions[v].Pos;
        ASSERT_FALSE(p.x >= Box.Min.x && p.x <= Box.Max.x && p.y >= Box.Min.y && p.y <= Box.Max.y &&
                     p.z >= Box.Min.z && p.z <= Box.Max.z)
            << "no vertex lies in the box";
    }
    SM::CreateVolumePick(Box);
    std::set<int> Want;
    hash_context all;
    while (auto *r = PMS.CellBoxes.next_key(all)) {
        const AABoundBox &b = r->value.Box;
        if (b.Min.x <= Box.Max.x && Box.Min.x <= b.Max.x && b.Min.y <= Box.Max.y && Box.Min.y <= b.Max.y &&
            b.Min.z <= Box.Max.z && Box.Min.z <= b.Max.z) {
            hash_context fc;
            PMS.CellFaces.start_scan(r->key, fc);
            while (const unsigned *f = PMS.CellFaces.next(fc)) {
                Want.insert(int(*f));
            }
        }
    }
    ASSERT_FALSE(Want.empty());
    EXPECT_EQ(Faces(), Want);
    EXPECT_EQ(Inside(), InsideByEdges());
    ExpectInvariants("box pick");
}

// World (x, y) lands on screen (x + 1, 1 - y) here; rectangles are closed.
TEST_F(Collect, PointsAndBoxesInRectangles) {
    struct Row {
        Rct r;
        bool Point, Box, Box2;
        const char *Why;
    } Rows[] = {
        {{0.5f, 0.5f, 1, 1}, true, true, true, "around the point"},
        {{0, 0, 1, 1}, true, true, true, "the point on the corner"},
        {{1.001f, 0.5f, 1, 1}, false, true, true, "past the point, over the box"},
        {{2, 1, 1, 1}, false, true, true, "the box's screen corner touches"},
        {{2.01f, 0.5f, 1, 1}, false, false, true, "only the doubled box reaches"},
        {{3.01f, 0, 1, 1}, false, false, false, "beyond both"},
    };
    const AABoundBox Box{{0, 0, 0}, {1, 1, 0}}; // screen x 1 to 2, y 0 to 1; doubled 1 to 3, -1 to 1
    for (const Row &r : Rows) {
        EXPECT_EQ(PointInRct(r.r, cVec3(0, 0, 0)), r.Point) << r.Why;
        EXPECT_EQ(ABInRct(r.r, Box, 1), r.Box) << r.Why;
        EXPECT_EQ(ABInRct(r.r, Box, 2), r.Box2) << r.Why << ", scale 2";
    }
}

TEST(RectTests, TiledOverlapAndPoints) {
    struct Row {
        Rct a, b;
        bool Want;
        const char *Why;
    } Rows[] = {
        {{0.1f, 0.1f, 0.1f, 0.1f}, {0.2f, 0.2f, 0.1f, 0.1f}, true, "touching corners"},
        {{0.1f, 0.1f, 0.1f, 0.1f}, {1.15f, 0.1f, 0.1f, 0.1f}, true, "one tile to the right"},
        {{0.9f, 0.1f, 0.05f, 0.1f}, {-0.08f, 0.1f, 0.05f, 0.1f}, true, "one tile to the left"},
        {{0.1f, 0.1f, 0.1f, 0.1f}, {5.12f, -3.85f, 0.1f, 0.1f}, true, "many tiles on both axes"},
        {{0.1f, 0.1f, 0.1f, 0.1f}, {0.5f, 0.1f, 0.1f, 0.1f}, false, "no tile brings them together"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(TiledOverlap(r.a, r.b, 1, 1), r.Want) << r.Why;
    }
}
