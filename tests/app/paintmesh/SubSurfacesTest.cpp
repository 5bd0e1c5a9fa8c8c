// Whole-mesh grid building and face work spread over workers on large meshes.
#include "app/core/BinStream.h"
#include "app/paintmesh/FaceWork.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/xmlQuote.h"
#include "app/utils/Threader.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/paintmesh/OsdReference.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using comms::cVec3;

// A unit cube unfolded as a cross: six faces of 1/4 x 1/3 in UV.
const char *CubeObj = "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
                      "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                      "vt 0.25 0\nvt 0.5 0\nvt 0.5 0.3333\nvt 0.25 0.3333\n"
                      "vt 0.25 0.6667\nvt 0.5 0.6667\nvt 0.25 1\nvt 0.5 1\n"
                      "vt 0 0.3333\nvt 0 0.6667\nvt 0.75 0.3333\nvt 0.75 0.6667\nvt 1 0.3333\nvt 1 0.6667\n"
                      "vt 0.75 0\nvt 1 0\n"
                      "f 1/1 4/4 3/3 2/2\n"
                      "f 4/4 8/5 7/6 3/3\n"
                      "f 8/5 5/7 6/8 7/6\n"
                      "f 1/9 5/10 8/5 4/4\n"
                      "f 2/2 3/3 7/12 6/11\n"
                      "f 2/11 6/13 5/16 1/15\n";

// The paint mesh of a container: one normal per position, one corner per position and
// texture coordinate pair.
void FromContainer(PolyMesh &m, const comms::cMeshConatainer &c) {
    for (int i = 0; i < c.Positions.Count(); i++) {
        m.AddVertexPos(c.Positions[i]);
        // The position doubles as the normal and keeps the two arrays index for index. It points
        // outward for the cube around the origin but is not of unit length.
        m.AddVertexN(c.Positions[i]);
    }
    // Faces that agree on position and texture coordinate share a corner. At a UV seam the same
    // position comes with another coordinate and gets a corner of its own.
    std::map<std::pair<int, int>, unsigned int> Made;
    // Polys is one flat list: an entry with the vertex count, then one entry per vertex. A quad at
    // 0 uses entries 1 to 4 and the next face starts at 5.
    for (int h = 0; h < c.Polys.Count();) {
        const int n = c.Polys[h][0];
        const unsigned int f = unsigned(m.Faces.Count());
        unsigned int First = 0;
        for (int k = 0; k < n; k++) {
            const int p = c.Polys[h + 1 + k][0], t = c.Polys[h + 1 + k][1];
            auto It = Made.find({p, t});
            if (It == Made.end()) {
                // A negative index means the file gave no texture coordinate, and the corner falls
                // back to (0, 0).
                const comms::cVec2 uv = t >= 0 ? c.TexCoords[t] : comms::cVec2(0, 0);
                It = Made.emplace(std::pair<int, int>{p, t}, meshbuild::Corner(m, unsigned(p), uv.x, uv.y)).first;
            }
            First = k == 0 ? It->second : First;
            m.AddFaceVertex(f, It->second);
        }
        // The outline is closed by repeating its first corner, which must happen before the face
        // is finalized.
        m.AddFaceVertex(f, First);
        m.FinalizeFace(f);
        h += n + 1;
    }
}

TEST(SubSurfaces, ObjCubeAfterTwoLevelsReachesTheTarget) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("cube.obj");
    ASSERT_TRUE(pelmtest::WriteFile(Path, CubeObj));
    std::unique_ptr<comms::cMeshConatainer> c(comms::cMeshIO::LoadMesh(Path.c_str()));
    ASSERT_NE(c, nullptr);
    PolyMesh m;
    FromContainer(m, *c);
    ASSERT_EQ(m.Faces.Count(), 6);
    m.Materials.Add(new OneMaterial);
    comms::cList<unsigned char> Kinds;
    // SmoothLevel refines the mesh and fills Kinds for that level, which the UV step then reads.
    // The two calls therefore go in pairs, one pair per level.
    osdref::SmoothLevel(m, Kinds);
    m.ApplyCatmullClarkToUV(0, Kinds, 1, true);
    osdref::SmoothLevel(m, Kinds);
    m.ApplyCatmullClarkToUV(0, Kinds, 1, true);
    // Each level splits a quad into four: 6, 24, 96.
    ASSERT_EQ(m.Faces.Count(), 96);

    // The mesh has no layers yet, so the build makes the base layer and reports its ID through
    // this service. The service is global and is reset right after the build.
    cPaintMesh_Services::SelectCurrentLayer = [](int ID) { EXPECT_EQ(ID, 0); };
    m.CreateSubSurfaces(1000000, true);
    cPaintMesh_Services::ResetAll();

    long long Points = 0;
    for (int f = 0; f < m.Faces.Count(); f++) {
        const FaceInfo &F = m.Faces[f];
        ASSERT_NE(F.Points, nullptr) << f;
        EXPECT_NE(m.GetSomeLayer(f, 0, false), nullptr) << "layer 0 on face " << f;
        Points += F.GridW * F.GridH;
        EXPECT_FALSE(std::isnan(F.Points[0].Normal.x)) << f;
    }
    EXPECT_EQ(Points, m.TotalPoints);
    // Grids have whole numbers of rows and columns, so the target can only be met roughly: about
    // 10,400 points on each of 96 faces, within 5 percent in total.
    EXPECT_NEAR(double(m.TotalPoints), 1e6, 5e4);
    EXPECT_EQ(m.CurrLayer, 1);
    for (int p = 0; p < m.Positions.Count(); p++) {
        // The build uses weights and dirty flags as working state on the shared vertices and has
        // to leave them at rest for the next operation.
        EXPECT_EQ(m.Positions[p].Weight, 1.0f);
        EXPECT_EQ(m.Positions[p].Dirty, 0);
    }
}

// The same large mesh built twice: 100,000 faces of 2 x 2 points (built at their stored size,
// so that neighbours are known) with a dissolve layer over the base layer.
void LargeMesh(PolyMesh &m) {
    meshbuild::QuadGrid(m, 400, 250, 0.01f);
    for (int p = 0; p < m.Positions.Count(); p++) {
        m.AddVertexN(cVec3(0, 0, 1));
    }
    m.AddLayer(false, -1, -1);
    m.AddLayer(false, -1, -1);
    m.GetLayer(1)->ColorOp = 1;
    // These settings are global. They are changed only while the grids are made and put back
    // before the function returns, so that the passes under test run with the usual values.
    const int SavedGM = mp_GM;
    const unsigned char SavedSmooth = mp_Smooth;
    mp_GM = -1;
    mp_Smooth = 0;
    for (int f = 0; f < m.Faces.Count(); f++) {
        m.Faces[f].GridW = m.Faces[f].GridH = 2;
        CreateOneSubSurf(f);
    }
    // A second round over all faces: in the first one a face could meet neighbours without a grid,
    // whereas now each neighbour has its 2 x 2 points.
    for (int f = 0; f < m.Faces.Count(); f++) {
        CreateOneSubSurf(f);
        LayerOnFace *b1 = m.GetSomeLayer(f, 1, true);
        for (int i = 0; i < 4; i++) {
            m.Faces[f].Points[i].N0 = cVec3(0, 0, 1);
            // A small height from 0 to 0.010 that depends only on face and point, so both meshes
            // get the same input. Face 1, point 2 gives 13 % 11 = 2, or 0.002.
            const float z = float((f * 7 + i * 3) % 11) * 0.001f;
            // The colour has no red, so red in a composited point can only come from the base
            // layer. The test below counts on that. Half opacity leaves the dissolve a real
            // choice.
            b1->Points[i] = OneLayerPoint{cVec3(0, 0, z), 0x0000FF00u + unsigned(f % 200), 0.5f, 0};
        }
    }
    mp_GM = SavedGM;
    mp_Smooth = SavedSmooth;
    // Marks all vertices, so that the passes that follow have to recompute each of them.
    for (int p = 0; p < m.Positions.Count(); p++) {
        m.Positions[p].Dirty = 1;
    }
}

TEST(SubSurfaces, OneAndEightWorkersGiveTheSameGrids) {
    std::unique_ptr<PolyMesh> Mesh[2] = {std::make_unique<PolyMesh>(), std::make_unique<PolyMesh>()};
    const int Workers[2] = {1, 8};
    for (int r = 0; r < 2; r++) {
        PolyMesh &m = *Mesh[r];
        // The face functions take only a face index and find the mesh through this global, so it
        // has to be set before LargeMesh calls them.
        CPMS = &m;
        LargeMesh(m);
        // Set after the mesh is made, so the worker count affects only the two passes that are
        // compared.
        Threader::SetProcessorCount(Workers[r]);
        ASSERT_EQ(FaceWorkerCount(), Workers[r]);
        m.Apply_MT_Attrib(0, 0.0f, 0.0f);
        m.Apply_MT_Normals(0, 0.0f, 0.0f);
    }
    Threader::SetProcessorCount(0);
    // Put back before the comparisons, because a failing ASSERT leaves the test at once and the
    // global would keep pointing at a destroyed mesh.
    CPMS = &PMS;
    PolyMesh &a = *Mesh[0], &b = *Mesh[1];
    ASSERT_EQ(a.Faces.Count(), 100000);
    int Dissolved = 0;
    for (int f = 0; f < a.Faces.Count(); f++) {
        // Bit for bit, which also means that the dissolve may not depend on which worker handles a
        // face.
        ASSERT_EQ(std::memcmp(a.Faces[f].Points, b.Faces[f].Points, 4 * sizeof(SurfPoint3D)), 0) << "face " << f;
        Dissolved += (a.Faces[f].Points[0].Color & 0xFF0000u) == 0; // red comes from the base only
    }
    EXPECT_GT(Dissolved, 0) << "the dissolve layer shows through somewhere";
    // With the check above: some points must show the dissolve layer and some the base, or the
    // comparison would not exercise the choice.
    EXPECT_LT(Dissolved, a.Faces.Count());
    for (int p = 0; p < a.Positions.Count(); p++) {
        // Only close, not identical: a vertex is summed from several faces, and the order of
        // adding floats changes the last bits.
        const cVec3 d = a.Positions[p].Pos - b.Positions[p].Pos;
        ASSERT_LT(d.Length(), 1e-5f) << p;
    }
}

// The whole build on one and on eight workers, from a mesh without layers: the grids' sizes and
// neighbours, the base layer's blocks (taken from the workers' carvers) and the layer list come
// out the same. (Normals and positions are summed across faces by the workers, in their order.)
void BuildOnOneAndEightWorkers() {
    std::unique_ptr<PolyMesh> Mesh[2] = {std::make_unique<PolyMesh>(), std::make_unique<PolyMesh>()};
    const int Workers[2] = {1, 8};
    for (int r = 0; r < 2; r++) {
        PolyMesh &m = *Mesh[r];
        CPMS = &m;
        meshbuild::HeightGrid(m, 200, 100, 20.0f, 1.0f);
        for (int p = 0; p < m.Positions.Count(); p++) {
            m.AddVertexN(cVec3(0, 0, 1));
        }
        m.Materials.Add(new OneMaterial);
        // Set before the build here, since the build itself is what runs on the workers.
        Threader::SetProcessorCount(Workers[r]);
        m.CreateSubSurfaces(150000, true);
    }
    Threader::SetProcessorCount(0);
    CPMS = &PMS;
    PolyMesh &a = *Mesh[0], &b = *Mesh[1];
    EXPECT_EQ(a.TotalPoints, b.TotalPoints);
    // The grid has 20,000 faces, so the target of 150,000 is 7.5 points each. Whole grid sizes
    // cannot hit that exactly, hence the looser limit.
    EXPECT_GT(a.TotalPoints, 100000);
    ASSERT_EQ(a.LayerList.Count(), b.LayerList.Count());
    for (int i = 0; i < a.LayerList.Count(); i++) {
        EXPECT_EQ(a.LayerList[i]->LayerID, b.LayerList[i]->LayerID);
    }
    for (int f = 0; f < a.Faces.Count(); f++) {
        const FaceInfo &A = a.Faces[f], &B = b.Faces[f];
        ASSERT_EQ(A.GridW, B.GridW) << "face " << f;
        ASSERT_EQ(A.GridH, B.GridH) << "face " << f;
        ASSERT_NE(B.Points, nullptr) << "face " << f;
        ASSERT_EQ(std::memcmp(A.Neighbours, B.Neighbours, sizeof A.Neighbours), 0) << "face " << f;
        ASSERT_EQ(A.Layers.Count(), 1) << "face " << f;
        ASSERT_EQ(B.Layers.Count(), 1) << "face " << f;
        // Layer is a pointer into the mesh's own list, so it is compared within b and not with its
        // twin in a.
        EXPECT_EQ(B.Layers.Items[0].Layer, b.GetLayer(0));
        for (int i = 0; i < A.GridW * A.GridH; i++) {
            // Fields are compared one by one, so a difference names the face and the point.
            const OneLayerPoint &x = A.Layers.Items[0].Points[i], &y = B.Layers.Items[0].Points[i];
            ASSERT_EQ(std::memcmp(&x.Offset, &y.Offset, sizeof x.Offset), 0) << "face " << f << " point " << i;
            ASSERT_EQ(x.Color, y.Color) << "face " << f << " point " << i;
            ASSERT_EQ(x.Opacity, y.Opacity) << "face " << f << " point " << i;
        }
    }
}

// The second round cuts from the blocks the first round's meshes left.
TEST(SubSurfaces, WholeBuildOnOneAndEightWorkersMakesTheSameBlocks) {
    for (int Round = 0; Round < 2; Round++) {
        SCOPED_TRACE(Round);
        BuildOnOneAndEightWorkers();
    }
}

TEST(SubSurfaces, ExtrudePushesTheLayerAlongTheBaseNormals) {
    struct Row {
        const char *Why;
        float Amount;
        int LayerID;
        int Layers;
        float Moved; // along z, on layer 1 and the grid
    };
    const Row Rows[] = {{"amount 0 does nothing", 0.0f, 1, 2, 0.0f},
                        {"-1 with one layer does nothing", 0.5f, -1, 1, 0.0f},
                        {"-1 takes the second layer of the list", 0.5f, -1, 2, 0.5f},
                        {"an explicit layer", -0.25f, 1, 2, -0.25f}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        PolyMesh m;
        CPMS = &m;
        meshbuild::QuadGrid(m, 2, 1);
        for (int p = 0; p < m.Positions.Count(); p++) {
            m.AddVertexN(cVec3(0, 0, 1));
        }
        for (int l = 0; l < r.Layers; l++) {
            m.AddLayer(false, -1, -1);
        }
        for (int f = 0; f < m.Faces.Count(); f++) {
            meshbuild::GiveGrid(m, unsigned(f), 2, 2);
            for (int i = 0; i < 4; i++) {
                // The extrusion follows N0. Pointing it along z makes the moved distance equal to
                // the amount and visible in z alone.
                m.Faces[f].Points[i].N0 = cVec3(0, 0, 1);
            }
        }
        m.ExtrudeMesh(r.Amount, r.LayerID);
        for (int f = 0; f < m.Faces.Count(); f++) {
            EXPECT_FLOAT_EQ(m.Faces[f].Points[3].Pos.z, r.Moved) << f;
            // A row that moves nothing may leave the layer without a block on the face, so a
            // missing block is accepted. The grid's own position is checked in each row.
            LayerOnFace *b = r.Layers > 1 ? m.GetSomeLayer(f, 1, false) : nullptr;
            if (b != nullptr) {
                EXPECT_FLOAT_EQ(b->Points[3].Offset.z, r.Moved) << f;
            }
        }
        for (int p = 0; p < m.Positions.Count(); p++) {
            EXPECT_EQ(m.Positions[p].Dirty, 0);
        }
        // The mesh ends with this pass of the loop, so the global must stop pointing at it first.
        CPMS = &PMS;
    }
}

TEST(SubSurfaces, SubFaceListsAreStoredByClassNameOnly) {
    ClassArray<SubFaceList> From;
    for (int i = 0; i < 2; i++) {
        SubFaceList *L = new SubFaceList;
        // Gives the lists contents that would show up in the text, and in W after loading, if they
        // were stored.
        L->W = L->H = 2;
        L->SubFaces.Add(7);
        From.Add(L);
    }
    xmlQuote Root;
    From.Save(Root, &From);
    DString Text;
    Root.GetXMLSource(&Text, 0);
    const std::string t = Text.cpchar();
    size_t Names = 0;
    for (size_t at = t.find("SubFaceList"); at != std::string::npos; at = t.find("SubFaceList", at + 1)) {
        // Counts occurrences, since an element may name its class more than once. Hence at least 2
        // and not exactly 2.
        Names++;
    }
    EXPECT_GE(Names, 2u) << t;
    // The class name SubFaceList does not contain SubFaces, so a hit could only be the stored
    // field.
    EXPECT_EQ(t.find("SubFaces"), std::string::npos) << t;
    // Whoever loads the lists makes the element class known first.
    SubFaceList Proto;
    reg_class(&Proto, nullptr);
    ClassArray<SubFaceList> To;
    ErrorPager Errors;
    ASSERT_TRUE(To.Load(Root, &To, &Errors));
    ASSERT_EQ(To.Count(), 2);
    EXPECT_STREQ(To[1]->GetClassName(), "SubFaceList");
    EXPECT_EQ(To[1]->W, 0) << "nothing of the grid is stored";

    MemoryBinStream Stream;
    From.SaveBin(&From, nullptr, &Stream, nullptr, nullptr);
    Stream.SetReadPos(0);
    ClassArray<SubFaceList> ToBin;
    ASSERT_TRUE(ToBin.LoadBin(&ToBin, nullptr, &Stream, nullptr));
    EXPECT_EQ(ToBin.Count(), 2);
    // Nothing left over shows that loading consumes exactly what saving wrote, which data
    // following it in a stream would depend on.
    EXPECT_EQ(Stream.BytesLeft(), 0);
}

} // namespace

namespace {

// A bumpy grid of quads where every third cell is cut into two triangles: after one smoothing
// level the vertices have three to six faces, and faces of every orientation meet.
std::string MixedObj(int nx, int ny) {
    std::string s;
    // Positions and texture coordinates are written in the same order, so one number serves for
    // both in a face.
    for (int j = 0; j <= ny; j++) {
        for (int i = 0; i <= nx; i++) {
            s += "v " + std::to_string(i) + " " + std::to_string(j) + " " +
                 std::to_string(float((i * 7 + j * 13) % 5) * 0.3f) + "\n";
            s += "vt " + std::to_string(float(i) / float(nx)) + " " + std::to_string(float(j) / float(ny)) + "\n";
        }
    }
    // OBJ numbers start at 1. With nx = 40 the vertex (2, 1) is 1 * 41 + 2 + 1 = 44 and is written
    // as 44/44.
    auto V = [&](int i, int j) {
        const std::string k = std::to_string(j * (nx + 1) + i + 1);
        return " " + k + "/" + k;
    };
    for (int j = 0; j < ny; j++) {
        for (int i = 0; i < nx; i++) {
            // The cut cells shift by one column per row: 0, 3, 6 in row 0 and 1, 4, 7 in row 1.
            // Triangles thus meet quads on all sides.
            if ((i + 2 * j) % 3 == 0) {
                s += "f" + V(i, j) + V(i + 1, j) + V(i + 1, j + 1) + "\n";
                s += "f" + V(i, j) + V(i + 1, j + 1) + V(i, j + 1) + "\n";
            } else {
                s += "f" + V(i, j) + V(i + 1, j) + V(i + 1, j + 1) + V(i, j + 1) + "\n";
            }
        }
    }
    return s;
}

// Stricter than ==: it tells 0 from -0, and it accepts a NaN that has the same bits on both sides.
template <class T> bool SameBits(const T &a, const T &b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }

// Every vertex, normal, corner and grid point, bit for bit.
void ExpectSameMesh(const PolyMesh &a, const PolyMesh &b) {
    // The counts come first because the loops index both meshes with the size of a. A failing
    // ASSERT ends only this function, and the caller goes on.
    ASSERT_EQ(a.Positions.Count(), b.Positions.Count());
    for (int p = 0; p < a.Positions.Count(); p++) {
        const VertexPos &x = a.Positions[p], &y = b.Positions[p];
        ASSERT_TRUE(SameBits(x.Pos, y.Pos) && SameBits(x.Weight, y.Weight) && x.Dirty == y.Dirty) << "position " << p;
    }
    ASSERT_EQ(a.Normals.Count(), b.Normals.Count());
    for (int n = 0; n < a.Normals.Count(); n++) {
        ASSERT_TRUE(SameBits(a.Normals[n], b.Normals[n])) << "normal " << n;
    }
    ASSERT_EQ(a.Corners.Count(), b.Corners.Count());
    for (int c = 0; c < a.Corners.Count(); c++) {
        ASSERT_EQ(a.Corners[c].NormalIndex, b.Corners[c].NormalIndex) << "corner " << c;
        ASSERT_EQ(a.Corners[c].PosIndex, b.Corners[c].PosIndex) << "corner " << c;
    }
    ASSERT_EQ(a.Faces.Count(), b.Faces.Count());
    for (int f = 0; f < a.Faces.Count(); f++) {
        const FaceInfo &A = a.Faces[f], &B = b.Faces[f];
        ASSERT_EQ(A.GridW * A.GridH, B.GridW * B.GridH) << "face " << f;
        ASSERT_TRUE(A.CellFlag == B.CellFlag && A.MarkX == B.MarkX && A.MarkY == B.MarkY) << "face " << f;
        for (int i = 0; i < A.GridW * A.GridH; i++) {
            const SurfPoint3D &x = A.Points[i], &y = B.Points[i];
            ASSERT_TRUE(SameBits(x.Pos, y.Pos) && SameBits(x.Normal, y.Normal) && SameBits(x.N0, y.N0))
                << "face " << f << " point " << i;
        }
    }
}

// The build (vertex normals with N0 over all faces), then both normal steps over a dirty set
// and over all faces again with every vertex dirty. With ShareNormals, runs of three corners
// then share one normal whatever their vertices: the vertex written last sets it.
void BuildMixed(PolyMesh &m, const comms::cMeshConatainer &c, bool ShareNormals = false) {
    CPMS = &m;
    FromContainer(m, c);
    m.Materials.Add(new OneMaterial);
    comms::cList<unsigned char> Kinds;
    osdref::SmoothLevel(m, Kinds);
    m.ApplyCatmullClarkToUV(0, Kinds, 1, true);
    // The build reports its layer through this service. It stays installed until the calling test
    // resets the services.
    cPaintMesh_Services::SelectCurrentLayer = [](int) {};
    m.CreateSubSurfaces(120000, true);
    for (int k = 0; ShareNormals && k < m.Corners.Count(); k++) {
        // Corners 3, 4 and 5 all take the normal of corner 3. Several vertices then write the same
        // normal, and the result depends on the order of writing, which the parallel run has to
        // reproduce.
        m.Corners[k].NormalIndex = m.Corners[k - k % 3].NormalIndex;
    }
    for (int Step = 0; Step < 3; Step++) {
        for (int p = 0; p < m.Positions.Count(); p++) {
            m.Positions[p].Dirty = 1;
        }
        if (Step < 2) {
            // Takes every third face, from the last to the first, so the set is filled in an order
            // other than face order.
            for (int f = m.Faces.Count() - 1; f >= 0; f -= 3) {
                m.AddDirtyFace(unsigned(f));
            }
            m.Apply_MT_Operation(1, Step == 0 ? ApplyNrm : CrFaceNS, 0.0f, 0.0f);
            // Emptied after use, so the next step builds its own set and the last one runs over
            // all faces with none left over.
            m.DirtyFaces.reset();
        } else {
            m.Apply_MT_Operation(0, ApplyNrm, 0.0f, 0.0f);
        }
    }
    CPMS = &PMS;
}

} // namespace

// Faces share their corner vertices; on eight workers the vertices, normals and grids come out
// as on one thread in face order, run after run.
TEST(SubSurfaces, MixedMeshNormalsOnEightWorkersEqualTheSerialRun) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("mixed.obj");
    ASSERT_TRUE(pelmtest::WriteFile(Path, MixedObj(40, 30)));
    std::unique_ptr<comms::cMeshConatainer> c(comms::cMeshIO::LoadMesh(Path.c_str()));
    ASSERT_NE(c, nullptr);
    Threader::SetProcessorCount(8);
    for (const bool Share : {false, true}) {
        SCOPED_TRACE(Share ? "normals shared by other vertices" : "own normals");
        // The worker count is 8 for both builds. This service alone switches between the serial
        // reference and the parallel runs.
        cPaintMesh_Services::UseMultiCore = [] { return false; };
        PolyMesh Serial;
        BuildMixed(Serial, *c, Share);
        cPaintMesh_Services::UseMultiCore = [] { return true; };
        // The 1,200 cells give 800 quads and 800 triangles, and one level turns them into 800 * 4
        // + 800 * 3 = 5,600 faces, enough to spread over the workers.
        ASSERT_GT(Serial.Faces.Count(), 4000);
        // Repeated because a dependence on thread timing may show in one run and not in another.
        for (int Run = 0; Run < 3; Run++) {
            SCOPED_TRACE(Run);
            PolyMesh m;
            BuildMixed(m, *c, Share);
            ExpectSameMesh(Serial, m);
        }
    }
    Threader::SetProcessorCount(0);
    cPaintMesh_Services::ResetAll();
}
