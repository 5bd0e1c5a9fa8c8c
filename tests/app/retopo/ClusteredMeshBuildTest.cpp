// Building the clustered mesh from interchange containers and exporting it: seams from UV
// breaks, mirrored input, layers from surfaces, malformed polygons, names and surfaces of the
// exports, and the selection export leaving the mesh as it was.
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/RetopoServices.h"
#include "app/retopo/RetopoTool.h"
#include "comms/core/cMat4.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using comms::cMeshConatainer;
using comms::cVec2;
using comms::cVec3;
using namespace retopotest;

namespace {

using Triple = comms::cVec<int, 3>;

// Writes one polygon as a header entry, (corner count, surface, 0), followed by one entry per
// corner, (position, UV, -1). A quad thus takes 5 entries, which is why tests below find the
// second quad's header at Polys[5]. An empty T gives each corner UV -1; otherwise T needs at least
// as many entries as P, since it is indexed unchecked.
void AddPoly(cMeshConatainer &c, const std::vector<int> &P, const std::vector<int> &T, int Surface = 0) {
    c.Polys.Add(Triple{{int(P.size()), Surface, 0}});
    for (size_t k = 0; k < P.size(); k++) {
        c.Polys.Add(Triple{{P[k], T.empty() ? -1 : T[k], -1}});
    }
}

// The shape's indices are copied without an offset, so the container must hold no positions yet.
// Polygons get surface 0 and no UVs, and no surface is added to the container.
void FromShape(cMeshConatainer &c, const Shape &S) {
    for (const cVec3 &p : S.P) {
        c.Positions.Add(p);
    }
    for (const auto &f : S.F) {
        AddPoly(c, std::vector<int>(f.begin(), f.end()), {});
    }
}

// Six times the enclosed volume over the fan triangles of every loop.
float SignedVolume(ClusteredMesh &m) {
    float v = 0;
    DynArray<unsigned int> L;
    for (int f = 0; f < m.Faces.Count(); f++) {
        m.LoopOf(unsigned(f), L);
        for (int k = 2; k + 1 < L.Count(); k++) {
            // The triple product is six times the signed volume of the tetrahedron from the origin
            // to the triangle. Reversing a loop flips its sign, so the total tells which way the
            // faces turn.
            v += cVec3::Dot(m.Verts[int(L[0])], cVec3::Cross(m.Verts[int(L[k - 1])], m.Verts[int(L[k])]));
        }
    }
    return v;
}

// Counts face slots that have a corner list. Faces.Count() can be larger, because a face that was
// skipped may keep its slot without a loop.
int LoopCount(ClusteredMesh &m) {
    int n = 0;
    for (int f = 0; f < m.Faces.Count(); f++) {
        n += m.FaceVerts.get(unsigned(f)) != nullptr ? 1 : 0;
    }
    return n;
}

class MeshBuild : public pelmtest::LogCaptureTest {
protected:
    // Materials and the coarsening switch are global, so they are put back here, where gtest comes
    // even after a failed ASSERT; otherwise later tests would inherit them.
    void TearDown() override {
        PMS.Materials.DeleteAll();
        RetopoTool::MergeCoarsedMesh = false;
        LogCaptureTest::TearDown();
    }
    // gtest builds a new fixture for each test, so the mesh is fresh per test but shared by the
    // rows inside one.
    ClusteredMesh m;
};

TEST_F(MeshBuild, AUVBreakOnASharedCornerMakesTheEdgeASeam) {
    // Two triangles over the edge (1, 2); the second's corner on 2 takes UV 2 or UV 4.
    struct Row {
        int Corner2UV;
        bool Seam;
    } Rows[] = {{2, false}, {4, true}};
    for (const Row &r : Rows) {
        cMeshConatainer c;
        for (const cVec3 &p : {cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), cVec3(1, 1, 0)}) {
            c.Positions.Add(p);
        }
        for (const cVec2 &t : {cVec2(0, 0), cVec2(1, 0), cVec2(0, 1), cVec2(1, 1), cVec2(0.5f, 1)}) {
            c.TexCoords.Add(t);
        }
        AddPoly(c, {0, 1, 2}, {0, 1, 2});
        AddPoly(c, {1, 3, 2}, {1, 3, r.Corner2UV});
        // AddMeshIntoScene appends, so without this the second row would count the first row's UV
        // vertices as well.
        m.Clear();
        ASSERT_TRUE(m.AddMeshIntoScene(&c, nullptr, false));
        // Position 1 has UV 1 in both triangles, so the result depends on corner 2 alone: UV 2 on
        // both sides leaves the edge whole, UV 2 against UV 4 breaks it.
        EXPECT_EQ(m.Seams.get(DWORDS2{1, 2}) != nullptr, r.Seam) << r.Corner2UV;
        // The count follows the container's list, not its use: in the first row no corner refers
        // to UV 4, yet it still becomes a UV vertex.
        EXPECT_EQ(m.UVVerts.Count(), 5);
        // The container's UV 2 is (0, 1), so v becomes 1 - 1 = 0.
        EXPECT_FLOAT_EQ(m.UVVerts[2].v, 0.0f); // v flipped
        EXPECT_EQ(m.UVVerts[2].vertex, 2u);
    }
}

// A matrix with a negative determinant turns every loop inside out, so the import has to reverse
// the loops for it. The determinants here are -1 for x, 2 for x and y, and -1 for all three; the
// middle one must not cause a reversal.
TEST_F(MeshBuild, MirroredInputKeepsFacingOut) {
    struct Row {
        const char *Name;
        comms::cMat4 M;
        bool Given;
    } Rows[] = {
        {"none", comms::cMat4::Identity, false},
        {"mirror x", comms::cMat4::Scaling(-1, 1, 1), true},
        {"mirror x and y", comms::cMat4::Scaling(-1, -1, 2), true},
        {"mirror all", comms::cMat4::Scaling(-1, -1, -1), true},
    };
    for (const Row &r : Rows) {
        cMeshConatainer c;
        FromShape(c, Cube());
        m.Clear();
        m.AddMeshIntoScene(&c, r.Given ? &r.M : nullptr, false);
        // Checked beside the volume because a positive sum alone would not show that a face was
        // lost.
        EXPECT_EQ(LoopCount(m), 6) << r.Name;
        EXPECT_GT(SignedVolume(m), 0.0f) << r.Name;
    }
}

TEST_F(MeshBuild, AppendedMeshesAddOneLayerPerSurfaceAndKeepTheFirstVertices) {
    Load(m, Grid(1, 1, 1.0f));
    // Taken after Load, so the indices below hold however many layers Load leaves.
    const int Before = m.Layers.Count();
    cMeshConatainer c;
    // Two quads on six positions, shifted to x = 5 so that appended vertices can be told from the
    // loaded ones.
    FromShape(c, Grid(2, 1, 1.0f, cVec3(5, 0, 0)));
    c.Surfaces.Add(comms::cSurface());
    c.Surfaces.Add(comms::cSurface());
    c.Surfaces[0].Name = "Arm";
    c.Surfaces[1].Name = "Leg";
    c.Polys[5][1] = 0; // the second quad's header (after 1 + 4 entries) is on "Arm"
    c.Polys[0][1] = 7; // no such surface: the current layer (the last one added)
    m.AddMeshIntoScene(&c, nullptr, false);
    ASSERT_EQ(m.Layers.Count(), Before + 2);
    EXPECT_STREQ(m.Layers[Before]->Name.cpchar(), "Arm");
    // Face 0 is the loaded one, so the appended quads are faces 1 and 2. Face 2 names surface 0
    // and lands on the first new layer; face 1 names surface 7 and falls back to the last.
    EXPECT_EQ(m.Faces[2].layer, Before);
    EXPECT_EQ(m.Faces[1].layer, Before + 1);
    EXPECT_EQ(m.Verts.Count(), 4 + 6);
    EXPECT_EQ(m.Verts[0].x, 0.0f);
    // Appended vertices start after the four loaded ones, so index 4 is the first of the shifted
    // grid.
    EXPECT_EQ(m.Verts[4].x, 5.0f);
}

// The container holds two quads in ten entries: headers at 0 and 5, corners at 1 to 4 and 6 to 9.
// Each spoiled row damages one quad and expects the other to survive.
TEST_F(MeshBuild, MalformedPolygonsAreSkippedWithOneLine) {
    struct Row {
        const char *Name;
        void (*Spoil)(cMeshConatainer &c);
        // Loops expected from the appending import; the replacing one differs for a bad UV, see
        // Expected.
        int Faces;
    } Rows[] = {
        {"sound", [](cMeshConatainer &) {}, 2},
        {"position past the list", [](cMeshConatainer &c) { c.Polys[2][0] = 99; }, 1},
        {"negative position", [](cMeshConatainer &c) { c.Polys[7][0] = -4; }, 1},
        {"UV past the list", [](cMeshConatainer &c) { c.Polys[1][1] = 3; }, 1},
        {"corner count past the end", [](cMeshConatainer &c) { c.Polys[5][0] = 40; }, 1},
    };
    for (const Row &r : Rows) {
        for (bool Append : {true, false}) {
            cMeshConatainer c;
            FromShape(c, Grid(2, 1, 1.0f));
            c.TexCoords.Add(cVec2(0, 0));
            // With one UV in the list, index 0 is valid and 3 is past the end. The other corners
            // keep -1, so the sound row also shows that a quad with UVs on only some corners is
            // accepted without a message.
            c.Polys[1][1] = 0;
            r.Spoil(c);
            // Matched by the row's text, so renaming that row means changing this string too.
            const bool UVOnly = std::string(r.Name) == "UV past the list";
            // Messages from the previous pass would otherwise be counted again.
            Lines.clear();
            if (Append) {
                m.Clear();
                m.AddMeshIntoScene(&c, nullptr, false);
            } else {
                // Needs no Clear before it, because this import replaces the mesh's contents
                // itself.
                m.CreateFromMC(&c);
            }
            // CreateFromMC keeps a face whose UV index is out of range and logs nothing, while the
            // appending import drops it; for that row it therefore expects both faces and no line.
            const int Expected = UVOnly && !Append ? 2 : r.Faces;
            EXPECT_EQ(LoopCount(m), Expected) << r.Name << Append;
            EXPECT_EQ(Lines.size(), Expected == 2 ? 0u : 1u) << r.Name << Append;
        }
    }
}

TEST_F(MeshBuild, ContainerReplacesTheMeshWithOneIslandPerPart) {
    Load(m, Cube());
    cMeshConatainer c;
    FromShape(c, Grid(2, 1, 1.0f));
    const Shape Far = Grid(1, 1, 1.0f, cVec3(9, 0, 0));
    for (const cVec3 &p : Far.P) {
        c.Positions.Add(p);
    }
    // The grid took positions 0 to 5, so the far quad's loop 0 1 3 2 is written with 6 added.
    AddPoly(c, {6, 7, 9, 8}, {});
    c.Polys.Add(Triple{{0, 0, 0}}); // an empty header makes no face
    m.CreateFromMC(&c);
    // Two grid quads and the far one; nothing is left of the cube loaded before.
    EXPECT_EQ(m.Faces.Count(), 3);
    EXPECT_EQ(m.Verts.Count(), 10);
    // The grid's quads share an edge and form one island; the far quad touches neither.
    EXPECT_EQ(m.Islands.Count(), 2);
    EXPECT_EQ(m.Faces[0].island, m.Faces[1].island);
    EXPECT_NE(m.Faces[0].island, m.Faces[2].island);
}

// Without a file, the name is the layer names joined by "_", or RetopoSurface when there are no
// layers. If a material has that name, the first free number from 1 is appended. A file name takes
// precedence: the directory and only the last extension are cut, so low.poly.obj gives low.poly.
TEST_F(MeshBuild, ExportNamesAvoidTheMaterialNames) {
    struct Row {
        std::vector<std::string> Layers, Materials;
        const char *File;
        std::string Name;
    } Rows[] = {
        {{}, {}, nullptr, "RetopoSurface"},
        {{}, {"RetopoSurface"}, nullptr, "RetopoSurface1"},
        {{}, {"RetopoSurface", "RetopoSurface1"}, nullptr, "RetopoSurface2"},
        {{"Head", "Body"}, {}, nullptr, "Head_Body"},
        {{"Head"}, {"Head"}, "/tmp/out/low.poly.obj", "low.poly"},
    };
    for (const Row &r : Rows) {
        // Names left from the previous row would cause clashes this row does not expect.
        PMS.Materials.DeleteAll();
        for (const std::string &n : r.Materials) {
            OneMaterial *o = new OneMaterial;
            o->Name.Assign(n.c_str());
            PMS.Materials.Add(o);
        }
        Load(m, Grid(1, 1, 1.0f));
        // Removes any layers Load made, so that the export name and surface count come from the
        // row alone.
        m.Layers.DeleteAll();
        for (const std::string &n : r.Layers) {
            RetopoGroup *g = new RetopoGroup;
            g->Name.Assign(n.c_str());
            m.Layers.Add(g);
        }
        cMeshConatainer c;
        m.ToMesh(&c, 0, r.File);
        ASSERT_EQ(c.Objects.Count(), 1);
        EXPECT_EQ(std::string(c.Objects[0].Name.ToCharPtr()), r.Name);
        EXPECT_EQ(std::string(c.UVSets[0].Name.ToCharPtr()), r.Name);
        // The whole export writes a surface for each layer, used or not: the row with Head and
        // Body has a single face but expects two surfaces.
        EXPECT_EQ(c.Surfaces.Count(), int(r.Layers.size()));
    }
}

TEST_F(MeshBuild, ExportsGoBackToPaintSpaceWithTheirNormalShift) {
    Load(m, Grid(1, 1, 2.0f));
    // Exported v is flipped: 1 - 0.75 = 0.25. No face uses this UV vertex, yet it is exported.
    m.UVVerts.Add(uv_vertexx{0, 0, 0.25f, 0.75f});
    const float Scale = PMS.ModelScale;
    const cVec3 Offset = PMS.ExportOffset;
    PMS.ModelScale = 2.0f;
    PMS.ExportOffset = cVec3(1, 0, 0);
    cMeshConatainer c;
    m.ToMesh(&c, 0.5f, nullptr);
    // Restored before the first ASSERT, which would leave the test early and let the changed
    // globals reach other tests.
    PMS.ModelScale = Scale;
    PMS.ExportOffset = Offset;
    ASSERT_EQ(c.Positions.Count(), 4);
    const cVec3 p = c.Positions[3];
    const cVec3 n = m.Normals[3];
    // The shift along the normal comes first, in mesh units, then the division by the scale, then
    // the offset. A corner at (2, 2, 0) with normal (0, 0, 1) goes to (2, 2, 0.5), then (1, 1,
    // 0.25), then (2, 1, 0.25).
    const cVec3 Want = (m.Verts[3] + n * 0.5f) / 2.0f + cVec3(1, 0, 0);
    EXPECT_NEAR(p.x, Want.x, 1e-6f);
    EXPECT_NEAR(p.y, Want.y, 1e-6f);
    EXPECT_NEAR(p.z, Want.z, 1e-6f);
    EXPECT_FLOAT_EQ(c.TexCoords[0].y, 0.25f);
    ASSERT_EQ(c.Polys.Count(), 5);
    EXPECT_EQ(c.Polys[0][0], 4);
    EXPECT_EQ(c.Polys[1][1], -1); // the face has no UV loop
}

// Surfaces are numbered by layer first and then by UV set, not by the order in which faces use
// them: (0, 1) becomes surface 0 although it belongs to face 1. The pair (1, 1) occurs only on the
// hidden face and gets no surface.
TEST_F(MeshBuild, VisibleExportNumbersTheUsedLayerAndSetPairs) {
    Load(m, Grid(3, 1, 1.0f));
    m.Layers.DeleteAll();
    for (const char *n : {"L0", "L1"}) {
        RetopoGroup *g = new RetopoGroup;
        g->Name.Assign(n);
        m.Layers.Add(g);
    }
    // The list is not cleared first, so set indices 0 and 1 below count on it being empty after
    // Load.
    for (const char *n : {"S0", "S1"}) {
        RetopoUVSet *s = new RetopoUVSet;
        s->Name.Assign(n);
        m.UVSets.Add(s);
    }
    // Faces 0: (1, 0); 1: (0, 1); 2: hidden (1, 1).
    m.Faces[0].layer = 1;
    m.Faces[0].uvSet = 0;
    m.Faces[1].layer = 0;
    m.Faces[1].uvSet = 1;
    m.Faces[2].layer = 1;
    m.Faces[2].uvSet = 1;
    m.Faces[2].visible = 0;
    cMeshConatainer c;
    m.VisToMesh(&c, 0, nullptr);
    ASSERT_EQ(c.Surfaces.Count(), 2);
    EXPECT_STREQ(c.Surfaces[0].Name.ToCharPtr(), "L0_S1");
    EXPECT_STREQ(c.Surfaces[1].Name.ToCharPtr(), "L1_S0");
    ASSERT_EQ(c.Polys.Count(), 10);
    EXPECT_EQ(c.Polys[0][1], 1); // face 0
    EXPECT_EQ(c.Polys[5][1], 0); // face 1
    // The strip has eight vertices, and the hidden end face alone uses two of them.
    EXPECT_EQ(c.Positions.Count(), 6);  // the hidden face's own corners are left out
    EXPECT_STREQ(c.Objects[0].Name.ToCharPtr(), "L0_L1");
}

TEST_F(MeshBuild, SelectionExportLeavesEveryVisibleByte) {
    Load(m, Grid(4, 1, 1.0f));
    // With faces 1 and 2 selected, this covers a selected hidden face, a selected visible one and
    // two visible ones outside the selection.
    const uint8_t Visible[4] = {1, 0, 1, 1};
    for (int f = 0; f < 4; f++) {
        m.Faces[f].visible = Visible[f];
    }
    m.SelFaces.Add(1);
    m.SelFaces.Add(2);
    cMeshConatainer c;
    m.SelToMesh(&c, 0, nullptr);
    EXPECT_EQ(c.GetPolyCount(), 1); // selected and visible: face 2
    // Each byte is compared, including hidden face 1, which must not come back shown because it
    // was selected.
    for (int f = 0; f < 4; f++) {
        EXPECT_EQ(m.Faces[f].visible, Visible[f]) << f;
    }
}

TEST_F(MeshBuild, CoarseningRunsOnlyWhenAsked) {
    // Static because the lambda has to convert to a plain function pointer and so cannot capture.
    // It is reset below since a static keeps its value when the test is repeated in one process.
    static int Calls;
    Calls = 0;
    void (*Saved)(cMeshConatainer *) = RetopoServices::PerformCoarsing;
    RetopoServices::PerformCoarsing = [](cMeshConatainer *) { Calls++; };
    Load(m, Grid(1, 1, 1.0f));
    for (bool On : {false, true}) {
        RetopoTool::MergeCoarsedMesh = On;
        cMeshConatainer a, b;
        m.ToMesh(&a, 0, nullptr);
        m.VisToMesh(&b, 0, nullptr);
    }
    RetopoServices::PerformCoarsing = Saved;
    // The pass with the switch off adds nothing; the pass with it on adds one call for ToMesh and
    // one for VisToMesh.
    EXPECT_EQ(Calls, 2);
}

TEST_F(MeshBuild, AnUnreadableFileLeavesTheMesh) {
    Load(m, Grid(1, 1, 1.0f));
    EXPECT_FALSE(m.MergeMeshIntoScene("/nonexistent/none.obj", nullptr, false));
    EXPECT_EQ(m.Faces.Count(), 1);
    // A null container counts as nothing to add and returns true, unlike the unreadable file
    // above.
    EXPECT_TRUE(m.AddMeshIntoScene(nullptr, nullptr, false));
}

} // namespace

namespace {

// Two paint triangles over the positions (1, 2); their corners 2 and 5 stand on position 2.
// Face f's UV set is Sets[f] (beyond the list: no per-face record).
class FromPaintMesh : public MeshBuild {
protected:
    // Fills the global paint mesh with the two triangles, one render target per name and one face
    // record per entry of Sets. It empties everything first, so rows can call it repeatedly.
    void Make(const std::vector<const char *> &Targets, int RefTarget, const std::vector<int> &Sets, cVec2 UV5) {
        Empty();
        for (const cVec3 &p : {cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(0, 1, 0), cVec3(1, 1, 0)}) {
            VertexPos vp{};
            vp.Pos = p;
            PMS.Positions.Add(vp);
        }
        const unsigned Pos[6] = {0, 1, 2, 1, 3, 2};
        // Position 1 has the same UV in both triangles. Position 2 has (0, 1) in the first and UV5
        // in the second, so UV5 alone decides whether the UVs break along the edge.
        const cVec2 UV[6] = {cVec2(0, 0), cVec2(1, 0), cVec2(0, 1), cVec2(1, 0), cVec2(1, 1), UV5};
        for (int i = 0; i < 6; i++) {
            VertexUV c{};
            c.PosIndex = Pos[i];
            c.UV = UV[i];
            PMS.Corners.Add(c);
        }
        for (unsigned f = 0; f < 2; f++) {
            // The corner list is closed by repeating its first corner: face 1 gets 3, 4, 5, 3.
            for (unsigned k : {0u, 1u, 2u, 0u}) {
                PMS.FaceCorners.add(f, 3 * f + k);
            }
        }
        for (int s : Sets) {
            FaceInfo fi{};
            fi.UVSetIndex = int16_t(s);
            PMS.Faces.Add(fi);
        }
        for (size_t t = 0; t < Targets.size(); t++) {
            MRenderTarget *r = new MRenderTarget;
            r->Name.Assign(Targets[t]);
            // A RefTarget of -1 matches no index, so no target becomes a reference.
            r->UseExternalTexture = int(t) == RefTarget;
            r->rtSizeX = r->rtSizeY = int(t) == RefTarget ? 0 : 256;
            PMS.RenderTargets.Add(r);
        }
    }
    static void Empty() {
        PMS.Positions.Clear();
        PMS.Corners.Clear();
        PMS.FaceCorners.reset();
        PMS.Faces.Clear();
        PMS.RenderTargets.DeleteAll();
    }
    void TearDown() override {
        // Done before the base class's part, because these lists are global and outlive the
        // fixture.
        Empty();
        MeshBuild::TearDown();
    }
};

TEST_F(FromPaintMesh, TargetsOfOneNameShareASet) {
    Make({"Body", "Skin", "Body"}, -1, {0, 2}, cVec2(0, 1));
    ASSERT_EQ(m.CreateFromPMS(&PMS, false), 0);
    // Three targets give two sets, since the second Body reuses the first. Face 1 on target 2
    // therefore ends in set 0 and stays in one island with face 0.
    ASSERT_EQ(m.UVSets.Count(), 2);
    EXPECT_STREQ(m.UVSets[0]->Name.cpchar(), "Body");
    EXPECT_EQ(m.Faces[0].uvSet, 0);
    EXPECT_EQ(m.Faces[1].uvSet, 0);
    EXPECT_EQ(m.Islands.Count(), 1);
}

// A seam needs faces on both sides of the edge: with one face skipped there is none. Faces in
// different sets get one even with equal UVs, as in the kept reference row. Without face records
// neither face is skipped, although Skip is set.
TEST_F(FromPaintMesh, ReferenceSetsAndUVBreaks) {
    struct Row {
        const char *Name;
        int RefTarget;
        std::vector<int> Sets;
        bool Skip;
        cVec2 UV5;
        int Result, Loops;
        bool Seam;
    } Rows[] = {
        {"equal UVs", -1, {0, 0}, false, cVec2(0, 1), 0, 2, false},
        {"a break on one shared corner", -1, {0, 0}, false, cVec2(0.5f, 1), 0, 2, true},
        {"a reference set skipped", 1, {1, 0}, true, cVec2(0, 1), 0, 1, false},
        {"a reference set kept", 1, {0, 1}, false, cVec2(0, 1), 0, 2, true},
        {"a negative set skipped", -1, {-1, 0}, true, cVec2(0, 1), 0, 1, false},
        {"no face per-face record", 1, {}, true, cVec2(0, 1), 0, 2, false},
        {"nothing taken", 0, {0, 0}, true, cVec2(0, 1), -1, 0, false},
    };
    for (const Row &r : Rows) {
        Make({"A", "B"}, r.RefTarget, r.Sets, r.UV5);
        // The result is 0 once a face has been taken and -1 when all were skipped.
        EXPECT_EQ(m.CreateFromPMS(&PMS, r.Skip), r.Result) << r.Name;
        EXPECT_EQ(LoopCount(m), r.Loops) << r.Name;
        EXPECT_EQ(m.Seams.get(DWORDS2{1, 2}) != nullptr, r.Seam) << r.Name;
        if (r.Result == 0) {
            EXPECT_EQ(m.Faces.Count(), 2) << r.Name; // a skipped face 0 keeps its slot
            // One UV vertex per paint corner: equal UVs are not merged, and the corners of a
            // skipped face count too.
            EXPECT_EQ(m.UVVerts.Count(), 6) << r.Name;
            EXPECT_FLOAT_EQ(m.UVVerts[2].v, 0.0f) << r.Name;
        } else {
            // The row before left faces in the mesh, so this also shows that a failed import
            // empties it.
            EXPECT_EQ(m.Faces.Count(), 0) << r.Name;
        }
    }
}

} // namespace

#include "excomms/cMeshIO.h"
#include "tests/support/TestUtil.h"

#include <cstdio>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

// Returns -1 when the key is missing or no number follows, which no expected count equals. The
// blanks in the format match any run of spaces, so padded columns are read too. Callers start the
// key with a newline to match only at the beginning of a line.
int NumberAfter(const std::string &Text, const std::string &Key) {
    const size_t At = Text.find(Key);
    int v = -1;
    if (At != std::string::npos) {
        std::sscanf(Text.c_str() + At + Key.size(), " : %d", &v);
    }
    return v;
}

// A quad per layer and UV set: (L0, S0) and (L1, S1), each with its own UV corners.
void TwoLayersTwoSets(ClusteredMesh &m) {
    Load(m, Grid(2, 1, 1.0f));
    m.Layers.DeleteAll();
    for (const char *n : {"L0", "L1"}) {
        RetopoGroup *g = new RetopoGroup;
        g->Name.Assign(n);
        m.Layers.Add(g);
    }
    for (const char *n : {"S0", "S1"}) {
        RetopoUVSet *s = new RetopoUVSet;
        s->Name.Assign(n);
        m.UVSets.Add(s);
    }
    for (unsigned f = 0; f < 2; f++) {
        DynArray<unsigned int> L, U;
        m.ToDA(f, L);
        for (int k = 0; k < L.Count(); k++) {
            // A new UV vertex for every face corner: the two quads share two positions but end
            // with eight UV vertices, none in common. With x from 0 to 2, u = x / 2 stays within 0
            // to 1.
            U.Add(unsigned(m.UVVerts.Add(uv_vertexx{L[k], int(f), m.Verts[int(L[k])].x / 2, m.Verts[int(L[k])].y})));
        }
        // The UV loop has to list its vertices in the same order as the corner loop, which the
        // loop above ensures.
        m.FromDAUV(f, U);
        m.Faces[int(f)].layer = int(f);
        m.Faces[int(f)].uvSet = int(f);
    }
}

TEST_F(MeshBuild, AnotherReaderReadsOurExportsWithOurCounts) {
    pelmtest::TempDir Dir;
    struct Row {
        const char *Name;
        bool Visible;
    } Rows[] = {{"whole", false}, {"visible", true}};
    for (const Row &r : Rows) {
        TwoLayersTwoSets(m);
        cMeshConatainer c;
        if (r.Visible) {
            m.VisToMesh(&c, 0, nullptr);
        } else {
            m.ToMesh(&c, 0, nullptr);
        }
        const std::string Path = Dir.File(std::string(r.Name) + ".obj");
        ASSERT_TRUE(comms::cMeshIO::SaveMesh(c, Path.c_str())) << r.Name;
        // The -r option asks for a raw import without post-processing, so the quads are counted as
        // they stand in the file. Empty output makes the counts below -1 and fails the test.
        const std::string Text = pelmtest::CommandOutput("assimp info '" + Path + "' -r");
        EXPECT_EQ(NumberAfter(Text, "\nFaces"), 2) << r.Name << Text;
        // One mesh per surface; the reader adds a default material of its own.
        EXPECT_EQ(NumberAfter(Text, "\nMeshes"), c.Surfaces.Count()) << r.Name << Text;
        EXPECT_EQ(NumberAfter(Text, "\nMaterials"), c.Surfaces.Count() + 1) << r.Name << Text;
        // The whole export names its surfaces after layers, the visible one after layer and set
        // pairs.
        EXPECT_NE(Text.find(r.Visible ? "'L1_S1'" : "'L1'"), std::string::npos) << r.Name;
    }
}

// Blender (ctest label "blender") imports the same exports: our face count, one UV layer whose
// corners carry our UVs with v flipped back, one material slot per surface name.
TEST_F(MeshBuild, BlenderImportsOurExportsWithOurCounts) {
    if (pelmtest::CommandOutput("command -v blender").empty()) GTEST_SKIP() << "Blender is not installed";
    pelmtest::TempDir Dir;
    // A private home keeps the user's Blender settings out of the result and its files inside the
    // temporary directory.
    const std::string Home = Dir.File("home");
    ASSERT_EQ(mkdir(Home.c_str(), 0700), 0);
    struct Row {
        const char *Name;
        bool Visible;
    } Rows[] = {{"whole", false}, {"visible", true}};
    for (const Row &r : Rows) {
        TwoLayersTwoSets(m);
        cMeshConatainer c;
        if (r.Visible) {
            m.VisToMesh(&c, 0, nullptr);
        } else {
            m.ToMesh(&c, 0, nullptr);
        }
        const std::string Path = Dir.File(std::string(r.Name) + ".obj"), Report = Dir.File(std::string(r.Name) + ".txt");
        ASSERT_TRUE(comms::cMeshIO::SaveMesh(c, Path.c_str())) << r.Name;
        // Set from the command's outcome. With --python-exit-code 1 an exception in the script
        // makes Blender exit with an error, and 2>&1 puts the message into Log for the failure
        // text.
        bool Ok = false;
        const std::string Log = pelmtest::CommandOutput(
            "HOME='" + Home + "' XDG_CONFIG_HOME='" + Home + "' XDG_CACHE_HOME='" + Home +
                "' blender --background -noaudio --factory-startup --python-exit-code 1 --python '" +
                pelmtest::SourceDir() + "/tests/data/retopo/obj_import_corners.py' -- '" + Path + "' '" + Report + "' 2>&1",
            &Ok);
        ASSERT_TRUE(Ok) << r.Name << Log;
        std::istringstream In(pelmtest::ReadFile(Report));
        // Starts at -1 so that a report without a faces line fails the check.
        int Faces = -1, Corners = 0;
        std::vector<int> Layers;
        std::set<std::string> Materials, Surfaces;
        for (std::string Line; std::getline(In, Line);) {
            std::istringstream l(Line);
            std::string Key;
            l >> Key;
            if (Key == "faces") {
                l >> Faces;
            } else if (Key == "uvlayers") {
                Layers.push_back(0);
                // If the number cannot be read the entry is 0, which differs from the expected 1.
                l >> Layers.back();
            } else if (Key == "material") {
                // Cuts off "material " by length instead of reading a word, so a name containing
                // spaces stays whole. The line must have at least nine characters.
                Materials.insert(Line.substr(9));
            } else if (Key == "uv") {
                float x = 0, y = 0, u = 0, v = 0;
                l >> x >> y >> u >> v;
                // Our UVs are (x / 2, y) at each corner; the file holds v flipped.
                EXPECT_NEAR(u, x / 2, 1e-5f) << r.Name << Line;
                // A corner at y = 1 must arrive with v = 0.
                EXPECT_NEAR(v, 1 - y, 1e-5f) << r.Name << Line;
                Corners++;
            }
        }
        EXPECT_EQ(Faces, 2) << r.Name << Log;
        EXPECT_EQ(Corners, 8) << r.Name;
        // Each uvlayers line must say 1. An empty list would pass this comparison, hence the next
        // check.
        EXPECT_EQ(Layers, std::vector<int>(Layers.size(), 1)) << r.Name;
        EXPECT_FALSE(Layers.empty()) << r.Name;
        for (int s = 0; s < c.Surfaces.Count(); s++) {
            Surfaces.insert(c.Surfaces[s].Name.ToCharPtr());
        }
        // Both are sets, so a material reported more than once counts once and order does not
        // matter.
        EXPECT_EQ(Materials, Surfaces) << r.Name;
    }
}

} // namespace
