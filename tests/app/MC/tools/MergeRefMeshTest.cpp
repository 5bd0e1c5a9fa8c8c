// The voxel surfaces merged into the paint mesh: the box, the lists made, welding per object,
// the arrays and corner table against adding one point and face at a time, and a sphere and a
// torus checked against OpenVDB's volume-to-mesh of the same samples and as
// closed surfaces in CGAL, with and without the simplifier.
#include "app/MC/tools/MergeParams.h"
#include "app/MC/tools/MergeRefMesh.h"
#include "app/MC/voxel/SimplifiedMesh.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/paintmesh/EdgeUses.h"
#include "app/paintmesh/FaceDeletion.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/MeshImport.h"
#include "app/utils/FloatPointHash.h"
#include "tests/app/MC/CgalSurface.h"
#include "tests/app/MC/VdbShapes.h"
#include "tests/app/MC/VoxelSceneUtil.h"
#include "tests/app/paintmesh/MeshStateDigest.h"
#include "tests/support/vdb/VdbGrid.h"

#include <CGAL/AABB_face_graph_triangle_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

int Answer = 1;
int ObjListCalls = 0, MtlListCalls = 0;

class MergeRef : public VoxelScene {
protected:
    void SetUp() override {
        VoxelScene::SetUp();
        PMS.Clear(true);
        CPMS = &PMS;
        MrParams.PerformSimplification = false;
        MrParams.SimpDegree = 1;
        Answer = 1;
        ObjListCalls = MtlListCalls = 0;
        MergeRefMesh_Services::AskParams = [](BaseClass *Params) {
            EXPECT_EQ(Params, &MrParams);
            return Answer;
        };
        MeshImport_Services::GetTextureID = [](const char *Name) {
            return std::string(Name) == "Textures\\grey.dds" ? 7 : std::string(Name) == "Textures\\whitet.dds" ? 8 : -1;
        };
        cFaceDeletion_Services::OnChangeObjList = [] { ObjListCalls++; };
        cFaceDeletion_Services::OnChangeMtlList = [] { MtlListCalls++; };
    }
    void TearDown() override {
        PMS.Clear(true);
        MergeRefMesh_Services::ResetAll();
        MeshImport_Services::ResetAll();
        cFaceDeletion_Services::ResetAll();
        MrParams.PerformSimplification = false;
        MrParams.SimpDegree = 1;
        VoxelScene::TearDown();
    }
};

VolumeObject *AddObject(const char *Name, const cMat4 &M = cMat4::Identity) {
    VolumeObject *o = new VolumeObject;
    o->LayerName.Assign(Name);
    o->SetTransform(M);
    VTree.Add(o);
    return o;
}

// A cell-mesh vertex on the grid edge from local sample (x, y, z) of the cell along Axis, at t.
MCVertex EdgeVertex(int x, int y, int z, int Axis, float t, int Cell = 0) {
    cVec3 p(float(x + 8 * Cell), float(y), float(z));
    (Axis == 0 ? p.x : Axis == 1 ? p.y : p.z) += t;
    return MCVertex{p, cVec3(0, 0, 1), uint16_t(x + 9 * (y + 9 * z) + 729 * Axis), 0};
}

// Appends vertices and triangles (indices into these vertices) to cell (x, 0, 0) of o.
void AddCellMesh(VolumeObject &o, int x, std::initializer_list<MCVertex> Verts, std::initializer_list<int> Faces) {
    VolumeCell *Cell = o.GetCell(x, 0, 0, true, false, false);
    ASSERT_NE(Cell, nullptr);
    if (Cell->Attrib == nullptr) {
        ASSERT_TRUE(Cell->AllocAttributes());
    }
    VolumeCellAttrib &At = *Cell->Attrib;
    const int Base = At.Verts.Count();
    for (const MCVertex &v : Verts) {
        At.Verts.Add(v);
    }
    for (int f : Faces) {
        At.Faces.Add(uint16_t(Base + f));
    }
}

// One triangle of three vertices of cell 0 on the x edges from local samples a, b, c.
void AddCellTriangle(VolumeObject &o, const std::array<int, 3> &a, const std::array<int, 3> &b,
                     const std::array<int, 3> &c) {
    AddCellMesh(o, 0, {EdgeVertex(a[0], a[1], a[2], 0, 0.5f), EdgeVertex(b[0], b[1], b[2], 0, 0.5f),
                       EdgeVertex(c[0], c[1], c[2], 0, 0.5f)},
                {0, 1, 2});
}

// The corners of face f as position indices (the closing repeat left out).
std::vector<unsigned> FacePositions(unsigned f) {
    DynArray<unsigned int> c;
    PMS.GetFaceVerts(f, c);
    std::vector<unsigned> p;
    for (int i = 0; i < c.Count(); i++) {
        p.push_back(PMS.Corners[int(c[i])].PosIndex);
    }
    return p;
}

struct SceneCounts {
    int Faces, Positions, Objects, Materials, Targets;
    bool operator==(const SceneCounts &o) const {
        return Faces == o.Faces && Positions == o.Positions && Objects == o.Objects && Materials == o.Materials &&
               Targets == o.Targets;
    }
};
SceneCounts Counts() {
    return {PMS.Faces.Count(), PMS.Positions.Count(), PMS.Objects.Count(), PMS.Materials.Count(),
            PMS.RenderTargets.Count()};
}

} // namespace

TEST_F(MergeRef, AnythingButOkLeavesTheScene) {
    AddCellTriangle(*AddObject("Alpha"), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    ASSERT_EQ(MergeRefMesh(), 0);
    const SceneCounts Before = Counts();
    ASSERT_EQ(Before.Faces, 1);
    AddCellTriangle(*AddObject("Beta"), {5, 0, 0}, {6, 0, 0}, {5, 1, 0});
    struct Row {
        int Button, Result;
        const char *Why;
    } Rows[] = {{2, 1, "Cancel, the second button"}, {0, -1, "no box could be shown"}};
    for (const Row &r : Rows) {
        Answer = r.Button;
        EXPECT_EQ(MergeRefMesh(), r.Result) << r.Why;
        EXPECT_TRUE(Counts() == Before) << r.Why;
        EXPECT_STREQ(PMS.Objects[0]->Name.cpchar(), "Alpha") << r.Why;
    }
}

TEST_F(MergeRef, OneObjectPerVoxelLayerAllOnVoxMtl) {
    // Alpha: a quad of two triangles in cell 0 and a third triangle in cell 1 on two of the
    // quad's grid edges (welded across the cell border), one triangle naming a vertex twice and
    // one naming a vertex the cell lacks (both dropped). Empty has no surface. Beta is moved.
    VolumeObject *a = AddObject("Alpha");
    AddCellMesh(*a, 0,
                {EdgeVertex(0, 0, 0, 0, 0.5f), EdgeVertex(8, 0, 0, 1, 0.5f), EdgeVertex(8, 4, 0, 1, 0.5f),
                 EdgeVertex(0, 4, 0, 0, 0.5f)},
                {0, 1, 2, 0, 2, 3});
    AddCellMesh(*a, 1, {EdgeVertex(0, 0, 0, 1, 0.5f, 1), EdgeVertex(4, 2, 0, 0, 0.5f, 1), EdgeVertex(0, 4, 0, 1, 0.5f, 1)},
                {0, 1, 2, 0, 0, 1, 0, 1, 200});
    AddObject("Empty");
    VolumeObject *b = AddObject("Beta", cMat4::Translation(0, 0, 50));
    AddCellTriangle(*b, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const uint16_t Stamp = VolumeObject::RenderStamp;

    ASSERT_EQ(MergeRefMesh(), 0);
    ASSERT_EQ(PMS.Objects.Count(), 3);
    EXPECT_STREQ(PMS.Objects[0]->Name.cpchar(), "Alpha");
    EXPECT_STREQ(PMS.Objects[1]->Name.cpchar(), "Empty");
    EXPECT_STREQ(PMS.Objects[2]->Name.cpchar(), "Beta");
    ASSERT_EQ(PMS.Materials.Count(), 1);
    EXPECT_STREQ(PMS.Materials[0]->Name.cpchar(), "VoxMtl");
    ASSERT_EQ(PMS.RenderTargets.Count(), 1);
    const MRenderTarget &t = *PMS.RenderTargets[0];
    EXPECT_STREQ(t.Name.cpchar(), "VoxObject");
    EXPECT_STREQ(t.ExtTextureName.cpchar(), "Textures\\grey.dds");
    EXPECT_TRUE(t.UseExternalTexture);
    EXPECT_EQ(t.rtSizeX, 0);
    EXPECT_EQ(t.rtSizeY, 0);
    EXPECT_EQ(t.ColorTexture, 7);
    EXPECT_EQ(t.NormalTexture, 8);

    ASSERT_EQ(PMS.Faces.Count(), 4);
    const int Objects[4] = {0, 0, 0, 2};
    for (int f = 0; f < 4; f++) {
        const FaceInfo &F = PMS.Faces[f];
        EXPECT_EQ(F.MtlIndex, 0);
        EXPECT_EQ(F.ObjIndex, Objects[f]);
        EXPECT_EQ(F.RTIndex, 0);
        EXPECT_EQ(F.Visible, 1);
        EXPECT_EQ(F.Freeze, 0);
        EXPECT_EQ(F.Points, nullptr);
        EXPECT_EQ(F.GridW, 0);
        EXPECT_EQ(FacePositions(unsigned(f)).size(), 3u);
    }
    EXPECT_EQ(PMS.Positions.Count(), 4 + 1 + 3) << "the quad's 4, the third triangle's apex, Beta's 3";
    EXPECT_EQ(std::count(PMS.Faces[0].Neighbours, PMS.Faces[0].Neighbours + 4, 1), 1)
        << "neighbour words from shared edges";
    const std::vector<unsigned> Moved = FacePositions(3);
    EXPECT_FLOAT_EQ(PMS.Positions[int(Moved[0])].Pos.z, 50.0f) << "placed through the object's transform";
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        for (unsigned p : FacePositions(unsigned(f))) {
            EXPECT_NEAR(std::fabs(PMS.Normals[int(p)].z), 1.0f, 1e-5f) << "normals from the faces";
        }
    }
    EXPECT_EQ(PMS.ModelScale, 1.0f);
    EXPECT_FLOAT_EQ(PMS.Bounds.Max.z, 50.0f);
    EXPECT_FLOAT_EQ(PMS.Bounds.Min.z, 0.0f);
    EXPECT_GE(ObjListCalls, 1);
    EXPECT_GE(MtlListCalls, 1);
    EXPECT_EQ(uint16_t(VolumeObject::RenderStamp - Stamp), 1);
}

TEST_F(MergeRef, SimplifierMakesRoomForThePointsOfFacelessCells) {
    // Loose comes first and has points but no faces; they must not crowd out Tri's triangle.
    VolumeObject *l = AddObject("Loose");
    AddCellMesh(*l, 0, {EdgeVertex(0, 0, 0, 0, 0.5f), EdgeVertex(1, 0, 0, 0, 0.5f), EdgeVertex(0, 1, 0, 0, 0.5f)}, {});
    VolumeObject *t = AddObject("Tri", cMat4::Translation(0, 0, 50));
    AddCellTriangle(*t, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    MrParams.PerformSimplification = true;
    MrParams.SimpDegree = 1;
    ASSERT_EQ(MergeRefMesh(), 0);
    EXPECT_EQ(PMS.Faces.Count(), 1);
}

TEST_F(MergeRef, ObjectsTouchingAtAPointStayUnweldedThere) {
    struct Row {
        bool TwoObjects, Simplify;
        int Positions;
        const char *Why;
    } Rows[] = {
        {false, false, 5, "one object: the shared corner welds"},
        {true, false, 6, "two objects: each keeps its corner"},
        {false, true, 5, "the same through the simplifier (too small to reduce)"},
        {true, true, 6, "two objects through the simplifier"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        ClearScene();
        PMS.Clear(true);
        MrParams.PerformSimplification = r.Simplify;
        VolumeObject *a = AddObject("A");
        VolumeObject *b = r.TwoObjects ? AddObject("B") : a;
        AddCellTriangle(*a, {4, 4, 4}, {6, 4, 4}, {4, 6, 4});
        AddCellTriangle(*b, {4, 4, 4}, {2, 4, 4}, {4, 2, 4});
        ASSERT_EQ(MergeRefMesh(), 0);
        EXPECT_EQ(PMS.Positions.Count(), r.Positions);
        EXPECT_EQ(PMS.Faces.Count(), 2);
        EXPECT_EQ(PMS.Objects.Count(), r.Simplify ? 1 : (r.TwoObjects ? 2 : 1));
        if (r.Simplify) {
            EXPECT_STREQ(PMS.Objects[0]->Name.cpchar(), "VoxObject");
        }
    }
}

// Three crossings near the sample (4, 4, 4), on its x, y and z edges at X, Y and Z, form a
// sliver; each also makes a large triangle with far crossings P, Q and R. Crossings of one
// object closer than 0.05 weld, whatever their edges, and a triangle that loses a corner to the
// weld goes: no face repeats a corner, and no two points of the result lie within 0.05.
TEST_F(MergeRef, CrossingsCloserThanTheWeldDistanceWeld) {
    struct Row {
        float X, Y, Z; // distances from the sample along each edge
        int Positions, Faces;
        const char *Why;
    } Rows[] = {
        {0.01f, 0.02f, 0.015f, 4, 3, "all three within 0.05: one point, the sliver dropped"},
        {0.03f, 0.03f, 0.03f, 4, 3, "0.042 apart: still one point"},
        {0.01f, 0.02f, 0.3f, 5, 3, "X and Y weld, Z stays: the sliver has two equal corners and goes"},
        {0.04f, 0.04f, 0.04f, 6, 4, "0.057 apart: three points, the sliver kept"},
    };
    for (const bool Simplify : {false, true}) {
        for (const Row &r : Rows) {
            SCOPED_TRACE(std::string(r.Why) + (Simplify ? ", through the simplifier" : ""));
            ClearScene();
            PMS.Clear(true);
            MrParams.PerformSimplification = Simplify;
            VolumeObject *o = AddObject("A");
            AddCellMesh(*o, 0,
                        {EdgeVertex(4, 4, 4, 0, r.X), EdgeVertex(4, 4, 4, 1, r.Y), EdgeVertex(4, 4, 4, 2, r.Z),
                         EdgeVertex(6, 4, 4, 0, 0.5f), EdgeVertex(4, 6, 4, 1, 0.5f), EdgeVertex(4, 4, 6, 2, 0.5f)},
                        {0, 1, 2, 0, 3, 4, 1, 4, 5, 2, 5, 3});
            ASSERT_EQ(MergeRefMesh(), 0);
            EXPECT_EQ(PMS.Positions.Count(), r.Positions);
            EXPECT_EQ(PMS.Faces.Count(), r.Faces);
            for (int f = 0; f < PMS.Faces.Count(); f++) {
                std::vector<unsigned> p = FacePositions(unsigned(f));
                ASSERT_EQ(p.size(), 3u);
                std::sort(p.begin(), p.end());
                EXPECT_EQ(std::adjacent_find(p.begin(), p.end()), p.end()) << "face " << f << " repeats a corner";
            }
            for (int i = 0; i < PMS.Positions.Count(); i++) {
                for (int j = i + 1; j < PMS.Positions.Count(); j++) {
                    EXPECT_GE((PMS.Positions[i].Pos - PMS.Positions[j].Pos).Length(), 0.05f) << i << " and " << j;
                }
            }
        }
    }
}

namespace {

using Tree = CGAL::AABB_tree<CGAL::AABB_traits<CgalKernel, CGAL::AABB_face_graph_triangle_primitive<SurfaceMesh>>>;

// The largest distance from the points to the surface.
double Farthest(const std::vector<CgalKernel::Point_3> &Points, const SurfaceMesh &To) {
    Tree t(faces(To).first, faces(To).second, To);
    t.accelerate_distance_queries();
    double d = 0;
    for (const auto &p : Points) {
        d = std::max(d, std::sqrt(t.squared_distance(p)));
    }
    return d;
}

// The scene's faces in CGAL; Refused counts faces that do not fit a 2-manifold.
SurfaceMesh SceneSurface(int &Refused) {
    std::vector<uint32_t> Corners;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        for (unsigned p : FacePositions(unsigned(f))) {
            Corners.push_back(p);
        }
    }
    return ToSurfaceMesh([](size_t i) { return std::array<float, 3>{PMS.Positions[int(i)].Pos.x, PMS.Positions[int(i)].Pos.y,
                                                                    PMS.Positions[int(i)].Pos.z}; },
                         size_t(PMS.Positions.Count()), Corners.data(), Corners.size(), Refused);
}

} // namespace

TEST_F(MergeRef, SphereAndTorusClosedAndOnOpenVdbsSurface) {
    // The sphere moved along x, the torus turned about x and moved: distances survive both.
    const cMat4 Placement[2] = {cMat4::Translation(120, 0, 0),
                                cMat4::Mul(cMat4::RotationX(90), cMat4::Translation(-30, 20, 10))};
    SurfaceMesh Theirs;
    std::vector<CgalKernel::Point_3> TheirPoints;
    for (int s = 0; s < 2; s++) {
        const Shape &Sh = Shapes[s];
        ASSERT_EQ(AmbiguousFaces(Sh), 0) << Sh.Name;
        VolumeObject *o = AddObject(Sh.Name, Placement[s]);
        FillField(*o, -Sh.Extent, Sh.Extent, Sh.F);
        MeshAll(*o);
        VdbGrid g;
        g.FromVolume(*o);
        const VdbMesh m = g.ToMesh();
        std::vector<SurfaceMesh::Vertex_index> Index;
        for (const auto &p : m.Points) {
            const cVec3 w = o->TransformPt(cVec3(p[0], p[1], p[2]));
            TheirPoints.emplace_back(w.x, w.y, w.z);
            Index.push_back(Theirs.add_vertex(TheirPoints.back()));
        }
        for (const auto &t : m.Triangles) {
            // Not a manifold everywhere (OpenVDB splits quads at will): a triangle soup suffices.
            SurfaceMesh::Vertex_index a = Index[t[0]], b = Index[t[1]], c = Index[t[2]];
            if (Theirs.add_face(a, b, c) == SurfaceMesh::null_face()) {
                const CgalKernel::Point_3 pa = Theirs.point(a), pb = Theirs.point(b), pc = Theirs.point(c);
                Theirs.add_face(Theirs.add_vertex(pa), Theirs.add_vertex(pb), Theirs.add_vertex(pc));
            }
        }
    }
    struct Row {
        bool Simplify;
        double Within;
        const char *Why;
    } Rows[] = {{false, 1.0, "every cell triangle, welded"}, {true, 2.0, "simplified with SimpDegree 1"}};
    int DirectFaces = 0;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        MrParams.PerformSimplification = r.Simplify;
        MrParams.SimpDegree = 1;
        ASSERT_EQ(MergeRefMesh(), 0);
        int Refused = 0;
        const SurfaceMesh Ours = SceneSurface(Refused);
        EXPECT_EQ(Refused, 0);
        EXPECT_EQ(BorderHalfedges(Ours), 0) << "closed";
        std::vector<CgalKernel::Point_3> OurPoints;
        for (int i = 0; i < PMS.Positions.Count(); i++) {
            const cVec3 &p = PMS.Positions[i].Pos;
            OurPoints.emplace_back(p.x, p.y, p.z);
        }
        const double OursToTheirs = Farthest(OurPoints, Theirs);
        const double TheirsToOurs = Farthest(TheirPoints, Ours);
        EXPECT_LE(OursToTheirs, r.Within);
        EXPECT_LE(TheirsToOurs, r.Within);
        if (r.Simplify) {
            EXPECT_LT(PMS.Faces.Count(), DirectFaces / 2) << "the simplifier removed most triangles";
        } else {
            DirectFaces = PMS.Faces.Count();
        }
        std::printf("%s: %d faces, %d positions, ours to OpenVDB %.3f, OpenVDB to ours %.3f voxels\n", r.Why,
                    PMS.Faces.Count(), PMS.Positions.Count(), OursToTheirs, TheirsToOurs);
    }
}

// The merge fills its arrays and corner table on the workers: positions, corners, the faces'
// fields and every corner record (index, chain) must be those of adding the points and faces
// one at a time, object after object, as the paint mesh's own calls do.
TEST_F(MergeRef, SurfacesEnterAsPointsAndFacesAddedOneByOne) {
    const cMat4 Placement[2] = {cMat4::Translation(60, 0, 0), cMat4::Translation(-30, 20, 10)};
    for (int s = 0; s < 2; s++) {
        VolumeObject *o = AddObject(Shapes[s].Name, Placement[s]);
        FillField(*o, -Shapes[s].Extent, Shapes[s].Extent, Shapes[s].F);
        MeshAll(*o);
    }
    // A small object whose second triangle welds two corners into one and is dropped, and one
    // whose faces follow its triangles one to one.
    VolumeObject *Bits = AddObject("Bits", cMat4::Translation(0, -90, 0));
    AddCellTriangle(*Bits, {1, 1, 1}, {3, 1, 1}, {1, 3, 1});
    AddCellTriangle(*Bits, {3, 1, 1}, {3, 1, 1}, {3, 3, 1});
    AddCellTriangle(*Bits, {3, 1, 1}, {3, 3, 1}, {1, 3, 1});
    AddCellTriangle(*AddObject("Plain", cMat4::Translation(0, 90, 0)), {1, 1, 1}, {3, 1, 1}, {1, 3, 1});
    PolyMesh Ref;
    std::vector<int> DroppedOf;
    const int Points0 = Ref.Positions.Count(), Corners0 = Ref.Corners.Count(), Normals0 = Ref.Normals.Count();
    // Points of one object within 0.05 weld, one point at a time.
    FloatPointHash Weld;
    Weld.SetHashParam(1000, 0.05f);
    for (int l = 0; l < VTree.Count(); l++) {
        TriangulationContext tc;
        VTree[l]->PerformGlobalTriangulation(tc);
        const int Base = Ref.Positions.Count() - Points0, First = Weld.Points().Count();
        ASSERT_EQ(Base, First);
        std::vector<int> Of;
        for (int i = 0; i < tc.Points.Count(); i++) {
            Of.push_back(Weld.AddPoint(tc.Points[i], l) - First);
        }
        DroppedOf.push_back(0);
        for (int i = First; i < Weld.Points().Count(); i++) {
            const int k = Ref.AddVertexPos(Weld.Points()[i]) - Points0;
            Ref.AddVertexN(cVec3(0, 0, 0));
            VertexUV c{};
            c.PosIndex = uint32_t(Points0 + k);
            c.NormalIndex = uint32_t(Normals0 + k);
            Ref.AddVertexUV(&c);
        }
        for (int t = 0; t < tc.TriCount(); t++) {
            const int w[3] = {Base + Of[size_t(tc.Tris[3 * t])], Base + Of[size_t(tc.Tris[3 * t + 1])],
                              Base + Of[size_t(tc.Tris[3 * t + 2])]};
            if (w[0] == w[1] || w[1] == w[2] || w[0] == w[2]) {
                DroppedOf.back()++;
                continue;
            }
            const unsigned Face = unsigned(Ref.Faces.Count());
            for (int k = 0; k < 4; k++) {
                ASSERT_TRUE(Ref.AddFaceVertex(Face, unsigned(Corners0 + w[k % 3])));
            }
            Ref.Faces[int(Face)].ObjIndex = uint16_t(l);
        }
    }
    ASSERT_EQ(DroppedOf.size(), 4u);
    ASSERT_EQ(DroppedOf[2], 1) << "the welded triangle of Bits";
    ASSERT_EQ(DroppedOf[3], 0) << "Plain's faces follow its triangles";
    ASSERT_EQ(MergeRefMesh(), 0);
    ASSERT_GT(Ref.Faces.Count(), 1000);
    ASSERT_EQ(PMS.Positions.Count(), Ref.Positions.Count());
    for (int i = 0; i < Ref.Positions.Count(); i++) {
        const VertexPos &a = PMS.Positions[i], &b = Ref.Positions[i];
        ASSERT_EQ(std::memcmp(&a.Pos, &b.Pos, sizeof a.Pos), 0) << i;
        ASSERT_EQ(a.Weight, b.Weight);
        ASSERT_EQ(a.Mark, b.Mark);
        ASSERT_EQ(a.SubdLevel, b.SubdLevel);
    }
    ASSERT_EQ(PMS.Normals.Count(), Ref.Normals.Count());
    ASSERT_EQ(PMS.Corners.Count(), Ref.Corners.Count());
    for (int i = 0; i < Ref.Corners.Count(); i++) {
        ASSERT_EQ(PMS.Corners[i].PosIndex, Ref.Corners[i].PosIndex);
        ASSERT_EQ(PMS.Corners[i].NormalIndex, Ref.Corners[i].NormalIndex);
        ASSERT_EQ(PMS.Corners[i].UV.x, 0.0f);
        ASSERT_EQ(PMS.Corners[i].TangentA.x, 0.0f);
    }
    ASSERT_EQ(PMS.Faces.Count(), Ref.Faces.Count());
    for (int f = 0; f < Ref.Faces.Count(); f++) {
        const FaceInfo &a = PMS.Faces[f], &b = Ref.Faces[f];
        ASSERT_EQ(a.ObjIndex, b.ObjIndex) << f;
        ASSERT_EQ(a.MtlIndex, 0);
        ASSERT_EQ(a.UVSetIndex, 0);
        ASSERT_EQ(a.RTIndex, 0);
        ASSERT_EQ(a.Visible, b.Visible);
        ASSERT_EQ(a.Editable, b.Editable);
        ASSERT_EQ(a.Freeze, b.Freeze);
        ASSERT_EQ(a.MarkX, b.MarkX);
        ASSERT_EQ(a.MarkY, b.MarkY);
        ASSERT_EQ(a.ResLevel, b.ResLevel);
        ASSERT_EQ(a.ProjScalar, b.ProjScalar);
    }
    auto &A = PMS.FaceCorners, &B = Ref.FaceCorners;
    ASSERT_EQ(A.elem_count(), B.elem_count());
    ASSERT_EQ(A.hash_size, B.hash_size);
    for (int i = 0; i < B.elem_count(); i++) {
        const auto *a = A.elem_rec(i), *b = B.elem_rec(i);
        ASSERT_EQ(a->key, b->key) << i;
        ASSERT_EQ(a->value, b->value) << i;
        ASSERT_EQ(a->link != nullptr ? a->link->idx : -1, b->link != nullptr ? b->link->idx : -1) << i;
    }
    for (int k = 0; k < B.hash_size; k++) {
        ASSERT_EQ(A.table[k] != nullptr ? A.table[k]->idx : -1, B.table[k] != nullptr ? B.table[k]->idx : -1) << k;
    }
}

namespace {

// Every array and table the merge leaves, the cell tables and cell size too.
uint64_t MergedState(PolyMesh &m) {
    meshdigest::Fnv d;
    d.Val(meshdigest::Of(m));
    d.Val(m.CellSize);
    d.Val(m.Bounds);
    meshdigest::HashTable(d, m.CellBoxes);
    meshdigest::HashTable(d, m.CoarseCellBoxes);
    meshdigest::HashTable(d, m.CoarseCells);
    meshdigest::HashTable(d, m.CoarseCellCells);
    meshdigest::HashTable(d, m.CellVertices);
    meshdigest::HashTable(d, m.VertexCells);
    return d.h;
}

} // namespace

// The passes after the merge read the faces' lists from lists held for them: those the surface
// went in with when it is the only one, else read once from the table. Run again over the
// table's chains with nothing held, from the same cell size, they must leave the same mesh.
TEST_F(MergeRef, PassesOverHeldListsLeaveWhatPassesOverTheTableLeave) {
    const struct Row {
        const char *Why;
        int Objects;
        bool Simplify;
    } Rows[] = {
        {"one large object: the lists it went in with", 1, false},
        {"two objects: the lists read from the table", 2, false},
        {"simplified surface", 1, true},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        PMS.Clear(true);
        ClearScene();
        for (int o = 0; o < r.Objects; o++) {
            VolumeObject *v = AddObject(o == 0 ? "Ball" : "Other", cMat4::Translation(120.0f * float(o), 0, 0));
            FillField(*v, -54, 54, [](int x, int y, int z) { return BallValue(x, y, z, 0.31f, -0.27f, 0.18f, 48.0f); });
            MeshAll(*v);
        }
        MrParams.PerformSimplification = r.Simplify;
        MrParams.SimpDegree = 0;
        ASSERT_EQ(MergeRefMesh(), 0);
        ASSERT_GE(PMS.Faces.Count(), 65536) << "large enough for the lists to be held";
        EXPECT_EQ(PMS.HeldLists.load(), nullptr) << "dropped at the end of the merge";
        EXPECT_EQ(HeldEdgeUses(PMS), nullptr);
        const uint64_t Merged = MergedState(PMS);
        PMS.CellSize = PMS.GetBestCellSize(PMS.Bounds);
        RefFacePass(PMS);
        PMS.CalcNormals();
        PMS.PutFacesInCells();
        EXPECT_EQ(MergedState(PMS), Merged);
    }
}
