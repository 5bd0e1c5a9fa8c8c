// The imports that build a mesh from pictures: the image plane's sizes, corners, grids, layers
// and frame, the question before a changed scene goes; the shape-map object's grids, welded
// poles and topology (held against OpenMesh), grid detection, texture sizes and part names.
#include "app/files/FileCommands.h"
#include "app/files/ImagePlaneImport.h"
#include "app/files/ShapeMapImport.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/pens/TexturePattern.h"
#include "app/render/RgbaImage.h"
#include "app/scene/UndoMaster.h"
#include "comms/image/cImage.h"
#include "tests/support/TestUtil.h"

#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using comms::cVec3;

// Every texel gets the same word, so a sample has the same value wherever it is taken and the
// tests need not know the exact texture coordinates. It returns void because ASSERT_TRUE can only
// be used in such a function; a failure there leaves this helper, not the calling test.
void UniformPattern(TexturePattern &t, uint32_t Word) {
    comms::cImage Image;
    ASSERT_TRUE(CreateRgbaImage(Image, 8, 8));
    uint32_t *p = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    for (int i = 0; i < 64; i++) {
        p[i] = Word;
    }
    t.CreateFromImage(Image, false, "u.png");
}

class PictureImport : public testing::Test {
protected:
    void SetUp() override { PMS.Clear(false); }
    // The scene's changed flag is global; left set, it would make a later import ask its save
    // question first.
    void TearDown() override {
        PMS.Clear(false);
        FileCommands_Services::ResetAll();
        ImageImport_Services::ResetAll();
        UndoMaster::Changed = false;
    }
};

TEST_F(PictureImport, PlaneSizesFollowTheImagesAndChoices) {
    struct Row {
        // A choice of 0 leaves the size to the picture or the default; other values fix it. N is T
        // / W with a floor of 2: 4096 / 256 gives 16 and 1024 / 256 gives 4, while 256 / 1024
        // would give 0 and is raised to 2.
        int Largest, Mesh, Wire, T, W, N;
        const char *Why;
    } Rows[] = {
        {0, 0, 0, 512, 256, 2, "no image: the smallest texture"},
        {3000, 0, 0, 4096, 256, 16, "3000 x 1000 picture"},
        {0, 1, 4, 256, 1024, 2, "more quads than texels: N never below 2"},
        {600, 0, 0, 1024, 256, 4, "the next power of two"},
        {9000, 0, 0, 4096, 256, 16, "capped at 4096"},
        {0, 4, 1, 2048, 128, 16, "explicit choices"},
    };
    for (const Row &r : Rows) {
        const ImagePlaneSizes s = PlanImagePlane(r.Largest, r.Mesh, r.Wire);
        EXPECT_EQ(s.T, r.T) << r.Why;
        EXPECT_EQ(s.W, r.W) << r.Why;
        EXPECT_EQ(s.N, r.N) << r.Why;
    }
}

TEST_F(PictureImport, PlaneWithoutImagesIsGreyWithoutLayerOneData) {
    const ImagePlaneSizes s = PlanImagePlane(0, 0, 0);
    TexturePattern Grey;
    ASSERT_TRUE(BuildImagePlane(PMS, s, nullptr, nullptr, &Grey, 1.0f));
    // The plan gives T 512, W 256 and N 2, so there are 256 x 256 quads with 257 x 257 corners and
    // 2 x 2 points on each face.
    ASSERT_EQ(PMS.Faces.Count(), 256 * 256);
    EXPECT_EQ(PMS.Positions.Count(), 257 * 257);
    EXPECT_EQ(PMS.TotalPoints, 256 * 256 * 4);
    // Corners run row by row, 257 to a row, with x and u growing along the row and z falling from
    // 50 to -50 as v grows. Index 257 * 128 + 128 is row 128, column 128, so both texture
    // coordinates are 128 / 256 = 0.5 and the point lies at the centre.
    struct Corner {
        int Index;
        cVec3 Pos;
        float u, v;
    } Corners[] = {{0, {-50, 2, 50}, 0, 0}, {256, {50, 2, 50}, 1, 0}, {257 * 128 + 128, {0, 2, 0}, 0.5f, 0.5f},
                   {257 * 257 - 1, {50, 2, -50}, 1, 1}};
    for (const Corner &c : Corners) {
        const VertexUV &v = PMS.Corners[c.Index];
        const cVec3 &p = PMS.Positions[int(v.PosIndex)].Pos;
        EXPECT_FLOAT_EQ(p.x, c.Pos.x) << c.Index;
        EXPECT_FLOAT_EQ(p.y, c.Pos.y) << c.Index;
        EXPECT_FLOAT_EQ(p.z, c.Pos.z) << c.Index;
        EXPECT_FLOAT_EQ(v.UV.x, c.u) << c.Index;
        EXPECT_FLOAT_EQ(v.UV.y, c.v) << c.Index;
    }
    // A stride of 997 samples 66 of the 65536 faces, at changing columns, since it is no multiple
    // of the row length 256.
    for (int f = 0; f < PMS.Faces.Count(); f += 997) {
        const FaceInfo &F = PMS.Faces[f];
        ASSERT_EQ(F.GridW, 2);
        ASSERT_EQ(F.GridH, 2);
        EXPECT_EQ(F.Layers.Count(), 1) << "no layer-1 block on face " << f;
        for (int i = 0; i < 4; i++) {
            // The mask drops the top byte, so just the three colour bytes are compared.
            EXPECT_EQ(F.Points[i].Color & 0xFFFFFFu, 0x808080u);
            EXPECT_FLOAT_EQ(F.Points[i].Opacity, 1.0f);
        }
    }
    // The first grid point of face 0 lies a quarter of a quad in from its first corner.
    const cVec3 p = PMS.Faces[0].Points[0].Pos;
    // A quad is 100 / 256 = 0.390625 wide and its two points per side lie at one and three
    // quarters of it, so the first is 0.0977 in from the corner, at x = -49.9023.
    EXPECT_NEAR(p.x, -50 + 100.0f / 256 / 4, 1e-4f);
    EXPECT_NEAR(p.z, 50 - 100.0f / 256 / 4, 1e-4f);
    // Face 0 is in a corner of the plane, so two sides have no neighbour and give -1. The others
    // are face 256, the same column in the next row, and face 1, the next in the row.
    EXPECT_EQ(PMS.Faces[0].Neighbours[0], -1);
    EXPECT_EQ(PMS.Faces[0].Neighbours[1], 256);
    EXPECT_EQ(PMS.Faces[0].Neighbours[2], -1);
    EXPECT_EQ(PMS.Faces[0].Neighbours[3], 1);
    EXPECT_FLOAT_EQ(PMS.Bounds.Min.x, -50);
    EXPECT_FLOAT_EQ(PMS.Bounds.Max.y, 2);
    // The cell size 3.536948 is where the cells start; PutFacesInCells refines it for the faces.
    EXPECT_LE(PMS.CellSize, 3.536948f);
    EXPECT_FLOAT_EQ(PMS.ModelScale, 7.237878f);
    // The same scale worked out: the root of 10000 + 16 + 10000 is 141.478, and 1024 / 141.478 is
    // 7.23788.
    EXPECT_NEAR(1024.0 / std::sqrt(100.0 * 100 + 4 * 4 + 100 * 100), PMS.ModelScale, 1e-5);
    ASSERT_EQ(PMS.RenderTargets.Count(), 1);
    EXPECT_STREQ(PMS.RenderTargets[0]->Name.cpchar(), "Plane");
    EXPECT_EQ(PMS.RenderTargets[0]->rtSizeX, 512);
    EXPECT_STREQ(PMS.Materials[0]->Name.cpchar(), "PlaneMtl");
    EXPECT_EQ(PMS.ExportSizeX, 512);
}

TEST_F(PictureImport, PlaneCarriesColourOpacityAndDepth) {
    TexturePattern Color, Depth, Grey;
    // The top byte 0x80 is an alpha of 128 and becomes the opacity 128 / 255, about 0.502; the low
    // three bytes are the colour expected on layer 1.
    UniformPattern(Color, 0x800A141Eu);
    UniformPattern(Depth, 0xFF00C800u); // green 200
    // Set by hand to keep the mesh small. Each face has 8 x 8 = 64 points, and the loop's step of
    // 9 walks the diagonal of that grid from point 0 to point 63.
    const ImagePlaneSizes s{64, 8, 8};
    ASSERT_TRUE(BuildImagePlane(PMS, s, &Color, &Depth, &Grey, 2.5f));
    const LayerOnFace *B1 = PMS.GetSomeLayer(5, 1, false);
    const LayerOnFace *B0 = PMS.GetSomeLayer(5, 0, false);
    ASSERT_NE(B1, nullptr);
    ASSERT_NE(B0, nullptr);
    for (int i = 0; i < 64; i += 9) {
        EXPECT_EQ(B1->Points[i].Color & 0xFFFFFFu, 0x0A141Eu);
        EXPECT_NEAR(B1->Points[i].Opacity, 128.0f / 255, 1e-3f);
        // The depth picture lifts the points along y alone: green 200 with a factor of 2.5 gives
        // 200 * 2.5 / 255, about 1.96.
        EXPECT_NEAR(B1->Points[i].Offset.y, 200 * 2.5f / 255, 1e-3f);
        EXPECT_EQ(B1->Points[i].Offset.x, 0.0f);
        EXPECT_EQ(B1->Points[i].Offset.z, 0.0f);
        EXPECT_EQ(B0->Points[i].Opacity, 0.0f) << "the base is covered where a picture was chosen";
        EXPECT_EQ(B0->Points[i].Color & 0xFFFFFFu, 0x808080u);
    }
}

TEST_F(PictureImport, AChangedSceneIsAskedAboutBeforeThePlaneReplacesIt) {
    // Both are static because the hook lambda captures nothing and can reach only variables with
    // static storage. They outlive a row, so each row sets them again.
    static std::vector<std::string> Calls;
    static std::vector<int> Answers;
    FileCommands_Services::Ask = [](const char *Text, const char *, ClassArray<_str> &, unsigned, BaseClass *) {
        Calls.push_back(Text);
        // Answers are used up from the front, one per question; a question beyond the row's list
        // gets 0.
        const int a = Answers.empty() ? 0 : Answers.front();
        if (!Answers.empty()) {
            Answers.erase(Answers.begin());
        }
        return a;
    };
    // At the save question 3 ends the import and 2 goes on to the plane's own dialog, where 2
    // cancels and 1 builds. An unchanged scene skips the first question, so its row has a single
    // answer.
    struct Row {
        bool Changed;
        std::vector<int> Answers;
        std::vector<std::string> Calls;
        bool Replaced;
    } Rows[] = {
        {true, {3}, {"WANT_TO_SAVE_BEFORE_CLEAR"}, false},
        {true, {2, 2}, {"WANT_TO_SAVE_BEFORE_CLEAR", "IMAGE_PLANE_DESC"}, false},
        {false, {2}, {"IMAGE_PLANE_DESC"}, false},
        {true, {2, 1}, {"WANT_TO_SAVE_BEFORE_CLEAR", "IMAGE_PLANE_DESC"}, true},
    };
    for (const Row &r : Rows) {
        PMS.Clear(false);
        // A lone vertex stands for the old scene: one position left means it was kept, 257 * 257
        // means it was replaced.
        PMS.AddVertexPos(cVec3(1, 2, 3));
        UndoMaster::Changed = r.Changed;
        Calls.clear();
        Answers = r.Answers;
        // The import returns 1 in every row, cancelled or not, so the result does not tell whether
        // the scene was replaced.
        EXPECT_EQ(ImportImagePlane(), 1);
        EXPECT_EQ(Calls, r.Calls);
        EXPECT_EQ(PMS.Faces.Count(), r.Replaced ? 256 * 256 : 0);
        EXPECT_EQ(PMS.Positions.Count(), r.Replaced ? 257 * 257 : 1);
    }
}

// Grid detection over maps made of blocks.
std::vector<uint32_t> Blocks(int W, int H, int Side, int Shift, unsigned Seed) {
    std::vector<uint32_t> Out(size_t(W) * size_t(H));
    // A fixed seed and the scan order below make the map the same on every run.
    std::mt19937 Rng(Seed);
    std::map<std::pair<int, int>, uint32_t> Colors;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            // The shift moves the block borders: with Side 4 and Shift 2, pixels 0 and 1 fall in
            // block 0 and pixels 2 to 5 in block 1, so the first block is cut to half its width.
            const std::pair<int, int> Key((x + Shift) / Side, (y + Shift) / Side);
            auto i = Colors.find(Key);
            if (i == Colors.end()) {
                // A block draws its colour when its first pixel is met and later pixels look it
                // up. Setting the low bit keeps a colour from being 0.
                i = Colors.emplace(Key, uint32_t(Rng()) | 1u).first;
            }
            Out[size_t(y) * size_t(W) + size_t(x)] = i->second;
        }
    }
    return Out;
}

TEST_F(PictureImport, ShapeMapGridIsDetectedOnlyFromBlocksInsideTheMap) {
    // The grid found is the map size over the block size, so 512 x 256 with blocks of 8 gives 64 x
    // 32. A one-colour map takes the largest block that still leaves two quads each way: 8 for 16
    // x 16 and 4 for 8 x 8.
    struct Row {
        int W, H, Side, Shift;
        bool Found;
        int X, Y;
        const char *Why;
    } Rows[] = {
        {256, 256, 4, 0, true, 64, 64, "4 x 4 blocks"},
        {256, 256, 4, 2, true, 64, 64, "half-shifted blocks: the shifted test"},
        {512, 256, 8, 0, true, 64, 32, "8 x 8 blocks, wider than tall"},
        {256, 256, 1, 0, true, 256, 256, "no repetition"},
        {1, 1, 1, 0, false, 64, 64, "one pixel: no grid"},
        {3, 5, 1, 0, true, 3, 5, "too small for larger blocks"},
        {7, 7, 1, 0, true, 7, 7, "larger blocks stick out"},
        {16, 16, 16, 0, true, 2, 2, "one colour: the largest block, two quads each way"},
        {8, 8, 8, 0, true, 2, 2, "one colour, too small for 8 x 8 blocks"},
    };
    for (const Row &r : Rows) {
        const std::vector<uint32_t> Map = Blocks(r.W, r.H, r.Side, r.Shift, 3);
        // The start values double as the expected result of the row without a grid, which shows
        // that a failed detection leaves both untouched.
        int X = 64, Y = 64;
        EXPECT_EQ(DetectShapeMapGrid(Map.data(), r.W, r.H, X, Y), r.Found) << r.Why;
        EXPECT_EQ(X, r.X) << r.Why;
        EXPECT_EQ(Y, r.Y) << r.Why;
    }
}

TEST_F(PictureImport, ShapeMapTextureSizeKeepsTheGridsAspect) {
    // The longer side is 16 shifted left by Res, or E when Res is 0, capped at 4096; the shorter
    // follows the grid's aspect. Res 7 gives 2048, so a 32 x 64 grid gets 1024 x 2048. With Res 1
    // and a 4096 x 2 grid, 32 * 2 / 4096 is below one texel and is raised to 1.
    struct Row {
        int Res, E, X, Y, TX, TY;
    } Rows[] = {
        {7, 512, 32, 64, 1024, 2048}, {0, 512, 64, 64, 512, 512},   {0, 8192, 64, 32, 4096, 2048},
        {5, 512, 64, 16, 512, 128},   {1, 512, 4096, 2, 32, 1},
    };
    for (const Row &r : Rows) {
        int TX = 0, TY = 0;
        PlanShapeMapTexture(r.Res, r.E, r.X, r.Y, TX, TY);
        EXPECT_EQ(TX, r.TX) << r.Res << " " << r.X << "x" << r.Y;
        EXPECT_EQ(TY, r.TY) << r.Res << " " << r.X << "x" << r.Y;
    }
}

using OMesh = OpenMesh::PolyMesh_ArrayKernelT<>;

// The position mesh of the faces from First on: each face's ring with repeated corners dropped.
void PositionMesh(OMesh &Out, int First) {
    // Maps a position index to its OpenMesh vertex, made when a face first uses it. Corners that
    // share a position therefore share a vertex, and positions no face uses add none.
    std::map<unsigned int, OMesh::VertexHandle> Handles;
    for (int f = First; f < PMS.Faces.Count(); f++) {
        DynArray<unsigned int> Ring;
        PMS.GetFaceVerts(unsigned(f), Ring);
        std::vector<OMesh::VertexHandle> Face;
        for (int k = 0; k < Ring.Count(); k++) {
            const unsigned int p = PMS.Corners[int(Ring[k])].PosIndex;
            auto h = Handles.find(p);
            if (h == Handles.end()) {
                const cVec3 &q = PMS.Positions[int(p)].Pos;
                h = Handles.emplace(p, Out.add_vertex(OMesh::Point(q.x, q.y, q.z))).first;
            }
            // Drops a corner equal to the one before it, and a last corner equal to the first. At
            // a pole the ring a, b, p, p becomes the triangle a, b, p, and p, a, b, p becomes p,
            // a, b.
            if (Face.empty() || (Face.back() != h->second && (k + 1 < Ring.Count() || Face.front() != h->second))) {
                Face.push_back(h->second);
            }
        }
        ASSERT_GE(Face.size(), 3u) << "face " << f;
        // add_face returns an invalid handle when an edge would get a third face or be run twice
        // in the same direction, so this checks consistent winding as well as the welds.
        ASSERT_TRUE(Out.add_face(Face).is_valid()) << "face " << f << " is not 2-manifold";
    }
}

// Counts the open borders. From each boundary halfedge not yet seen it follows the next handles,
// which stay on the border, and marks them until it meets a marked one; that closes one loop. A
// closed surface gives 0.
int BoundaryLoops(OMesh &m) {
    std::set<int> Seen;
    int Loops = 0;
    for (auto h : m.halfedges()) {
        if (!m.is_boundary(h) || Seen.count(h.idx()) != 0) {
            continue;
        }
        Loops++;
        for (auto g = h; Seen.insert(g.idx()).second; g = m.next_halfedge_handle(g)) {
        }
    }
    return Loops;
}

TEST_F(PictureImport, ShapeMapPrimitivesHaveTheirTopology) {
    // Euler is vertices - edges + faces. The 8 x 4 plane has 45 - 76 + 32 = 1 and the 16 x 4
    // cylinder 80 - 144 + 64 = 0. The torus also gives 0, so the number of border loops is what
    // tells it from the cylinder.
    struct Row {
        int Topology, X, Y;
        int Euler, Loops, Positions;
        const char *Why;
    } Rows[] = {
        {sl_Sphere, 64, 64, 2, 0, 63 * 64 + 2, "sphere: each pole one vertex"},
        {sl_Toruas, 16, 8, 0, 0, 16 * 8, "torus: the closing ring welded"},
        {sl_Cylinder, 16, 4, 0, 2, 16 * 5, "cylinder: open at both ends"},
        {sl_Plane, 8, 4, 1, 1, 9 * 5, "plane: one border"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        PMS.Clear(false);
        BuildShapeMapObject(PMS, r.Topology, r.X, r.Y, 64, 64, nullptr, "");
        EXPECT_EQ(PMS.Faces.Count(), r.X * r.Y);
        // Counts the positions that corners refer to, so an unused entry in PMS.Positions would
        // not disturb the result.
        std::set<unsigned int> Used;
        for (int i = 0; i < PMS.Corners.Count(); i++) {
            Used.insert(PMS.Corners[i].PosIndex);
        }
        EXPECT_EQ(int(Used.size()), r.Positions);
        OMesh m;
        PositionMesh(m, 0);
        EXPECT_EQ(int(m.n_vertices()), r.Positions);
        EXPECT_EQ(int(m.n_vertices()) - int(m.n_edges()) + int(m.n_faces()), r.Euler);
        EXPECT_EQ(BoundaryLoops(m), r.Loops);
    }
}

TEST_F(PictureImport, ShapeMapPartsTakeTheNextFreeSuffix) {
    PMS.Clear(false);
    // The result is the index of the new part: 0 in the empty scene, then 1, as the second call
    // adds to the first instead of replacing it.
    EXPECT_EQ(BuildShapeMapObject(PMS, sl_Cylinder, 4, 2, 64, 32, nullptr, ""), 0);
    EXPECT_EQ(BuildShapeMapObject(PMS, sl_Plane, 4, 2, 64, 32, nullptr, ""), 1);
    const char *Names[][2] = {{"SL_RT0", "SL_RT1"}, {"SL_UVSet0", "SL_UVSet1"}, {"SL_Mtl0", "SL_Mtl1"},
                              {"SL_Object0", "SL_Object1"}};
    for (int i = 0; i < 2; i++) {
        EXPECT_STREQ(PMS.RenderTargets[i]->Name.cpchar(), Names[0][i]);
        EXPECT_STREQ(PMS.UVSets[i]->Name.cpchar(), Names[1][i]);
        EXPECT_STREQ(PMS.Materials[i]->Name.cpchar(), Names[2][i]);
        EXPECT_STREQ(PMS.Objects[i]->Name.cpchar(), Names[3][i]);
        // Each part's UV set refers to its own material, so the second must hold index 1 and not
        // start again at 0.
        EXPECT_EQ(PMS.UVSets[i]->MtlsList[0]->MtlIndex, i);
    }
    EXPECT_EQ(PMS.Faces.Count(), 16);
    // Each part has 4 x 2 = 8 faces, so face 8 is the first of the plane.
    EXPECT_EQ(PMS.Faces[8].MtlIndex, 1);
    EXPECT_EQ(PMS.Faces[8].Neighbours[2], -1) << "the plane does not wrap";
    // Neighbour 2 is the previous face in the row; for the cylinder's first face that is the last
    // of the row of 4, index 3.
    EXPECT_EQ(PMS.Faces[0].Neighbours[2], 3) << "the cylinder wraps";
}

} // namespace

namespace {

// The object written as OBJ (positions and faces, repeated corners dropped) reads in assimp with
// the vertex and triangle counts of the mesh.
TEST_F(PictureImport, ShapeMapObjectAsObjHasTheSameCountsInAssimp) {
    pelmtest::TempDir Dir;
    BuildShapeMapObject(PMS, sl_Sphere, 64, 64, 64, 64, nullptr, "");
    const std::string Path = Dir.File("sphere.obj");
    std::ofstream Out(Path);
    std::map<unsigned int, int> Index;
    for (int i = 0; i < PMS.Corners.Count(); i++) {
        const unsigned int p = PMS.Corners[i].PosIndex;
        // OBJ numbers vertices from 1 in the order of their lines. The v line is written only when
        // the position is new, so the stored number matches its place in the file.
        if (Index.emplace(p, int(Index.size()) + 1).second) {
            const cVec3 &q = PMS.Positions[int(p)].Pos;
            Out << "v " << q.x << " " << q.y << " " << q.z << "\n";
        }
    }
    int Triangles = 0;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        DynArray<unsigned int> Ring;
        PMS.GetFaceVerts(unsigned(f), Ring);
        std::vector<int> Face;
        for (int k = 0; k < Ring.Count(); k++) {
            const int v = Index[PMS.Corners[int(Ring[k])].PosIndex];
            if (Face.empty() || (Face.back() != v && (k + 1 < Ring.Count() || Face.front() != v))) {
                Face.push_back(v);
            }
        }
        Out << "f";
        for (int v : Face) {
            Out << " " << v;
        }
        Out << "\n";
        // A polygon with n corners splits into n - 2 triangles: 2 for a quad, 1 for a face at a
        // pole. For this sphere that is 62 * 64 * 2 + 128 = 8064.
        Triangles += int(Face.size()) - 2;
    }
    // Closed here so the text is flushed to disk before the assimp process reads it.
    Out.close();
    bool Ok = false;
    const std::string Info = pelmtest::CommandOutput("assimp info '" + Path + "'", &Ok);
    ASSERT_TRUE(Ok) << Info;
    // Reads the number after a label and its colon; atoi skips the blanks between. A missing label
    // gives -1, which cannot equal a real count.
    const auto Reported = [&Info](const char *Label) {
        const size_t p = Info.find(std::string(Label) + ":");
        return p == std::string::npos ? -1 : std::atoi(Info.c_str() + p + std::strlen(Label) + 1);
    };
    // The count assimp reports is that of the triangulated faces, so it is held against the
    // triangles and not the 64 * 64 faces of the mesh.
    EXPECT_EQ(Reported("Faces"), Triangles);
    EXPECT_EQ(Reported("Vertices"), int(Index.size()));
    EXPECT_EQ(int(Index.size()), 63 * 64 + 2);
}

} // namespace
