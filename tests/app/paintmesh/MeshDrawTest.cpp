// Drawing the paint mesh on a recording backend: the shader choice, the shader constants, the
// freeze patterns, the back-to-front cell order, the wireframe, the low-polygon mesh and the
// debug boxes.
#include "DrawStub.h"
#include "MeshBuild.h"
#include "app/paintmesh/MeshInCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

using comms::cVec3;
using comms::cVec4;

namespace {

// Runs the drawing code of the global mesh PMS and the free helpers beside it without a graphics
// device. A test sets the hooks of cMeshDraw_Services and the scene state, calls a drawing entry
// such as SetShader, SetShaderDefaults or Render, and then reads what Stub recorded: shaders,
// constants, calls, draws and index buffers. The hooks capture nothing, so values that change from
// row to row sit in namespace or static variables that the hooks read when called. Records pile up
// in Stub, so tables that count or search them clear them before each step.
class MeshDraw : public DrawTest {
protected:
    void TearDown() override {
        GlobalLightList[0] = cVec3(-0.866f, -0.43f, 0.43f);
        // LightConstants and the lookup test overwrite this global light, so it is put back here;
        // otherwise the result of a later test would depend on which tests ran before it.
        DrawTest::TearDown();
    }
    // Works on a copy of the recorded text and strips only the newlines at its end, so the tables
    // can write "#define VIEW_ALL" without one while the newlines between two defines still count
    // in the comparison.
    std::string Defines(int Shader) {
        std::string d = Stub.Shaders[Shader].Defines;
        while (!d.empty() && d.back() == '\n') {
            d.pop_back();
        }
        return d;
    }
    // The 3D lines of the last draws, as pairs of positions.
    std::vector<std::pair<cVec3, cVec3>> Lines() {
        std::vector<std::pair<cVec3, cVec3>> Out;
        for (const DrawStub::Draw &d : Stub.Draws) {
            // Draws of other topologies have other vertex meanings and would give false pairs.
            if (d.Topology != comms::cTopology::LineList) {
                continue;
            }
            // The bound i + 1 drops an unpaired last vertex: 5 vertices give the pairs (0, 1) and
            // (2, 3).
            for (int i = 0; i + 1 < d.Vertices; i += 2) {
                cVec3 a, b;
                // A line vertex takes 16 bytes, the position in the first 12 and the colour in the
                // last 4. The bytes are copied out, since the recorded buffer is plain bytes and
                // not an array of cVec3.
                memcpy(&a, d.Data.data() + size_t(i) * 16, 12);
                memcpy(&b, d.Data.data() + size_t(i + 1) * 16, 12);
                Out.push_back({a, b});
            }
        }
        return Out;
    }
};

// Read by the ShadeMode hook at the moment of the call, so assigning it is enough to switch the
// view mode; the hook need not be set again.
int Mode = 0;
bool Tool = false, VertexShader = false;

} // namespace

// Each row sets all the inputs of the choice, so no row leans on the one before. ShaderMode
// outranks the view mode: with ShadeMode 3 and ShaderMode 2 the defines hold VIEW_ALL and SHADOW,
// not VIEW_COLOR.
TEST_F(MeshDraw, ShaderChoice) {
    cMeshDraw_Services::ShadeMode = [] { return Mode; };
    cMeshDraw_Services::HasActiveTool = [] { return Tool; };
    cMeshDraw_Services::UseVertexBasedShader = [] { return VertexShader; };
    struct Row {
        const char *Why;
        int ShadeMode, ShaderMode;
        bool Tool, VertexShader;
        int Requested;
        const char *Name, *Defines;
    } Rows[] = {
        {"no active tool: a request of 1 gives variant 0", 0, 0, false, false, 1, "obj_sel", "#define VIEW_ALL"},
        {"a tool and a request of 1: the vertex normal", 0, 0, true, false, 1, "obj_sel",
         "#define VIEW_ALL\n#define VERT_NORMAL"},
        {"a tool drawing with the vertex shader", 4, 0, true, true, 0, "obj_sel",
         "#define VIEW_SPECULAR\n#define VERT_NORMAL"},
        {"colour only has no VERT_NORMAL in variant 1", 3, 0, true, false, 1, "obj_sel", "#define VIEW_COLOR"},
        {"environment", 1, 0, false, false, 0, "obj_sel", "#define VIEW_ENV"},
        {"halved light uses the shaded group", 2, 0, false, false, 0, "obj_sel", "#define VIEW_ALL"},
        {"relief", 5, 0, true, false, 1, "obj_sel", "#define VIEW_RELIEF\n#define VERT_NORMAL"},
        {"an unknown mode shades", 9, 0, false, false, 0, "obj_sel", "#define VIEW_ALL"},
        {"a request of 2: the tangent-frame shader", 0, 0, false, false, 2, "obj_tbn", "#define VIEW_ALL"},
        {"drawing with shadows", 3, 2, true, false, 1, "obj_sel", "#define VIEW_ALL\n#define VERT_NORMAL\n#define SHADOW"},
        {"drawing with shadows, kind 2", 0, 2, false, false, 2, "obj_tbn", "#define VIEW_ALL\n#define SHADOW"},
        {"the shadow pass, kind 2", 4, 1, false, false, 2, "shadow_tbn", ""},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Mode = r.ShadeMode;
        Tool = r.Tool;
        VertexShader = r.VertexShader;
        PMS.ShaderMode = r.ShaderMode;
        const int Id = PMS.SetShader(r.Requested);
        // Checked before the lookups below, because operator[] would add an empty record for an
        // unknown id and the failure would then show up as a wrong name.
        ASSERT_TRUE(Stub.Shaders.count(Id));
        EXPECT_EQ(Stub.Shaders[Id].Name, r.Name);
        EXPECT_EQ(Defines(Id), r.Defines);
        // The vertex format follows the requested kind alone: kind 2 needs vertices with a tangent
        // frame, and kinds 0 and 1 share one format even where VERT_NORMAL is defined.
        EXPECT_EQ(Stub.Shaders[Id].Format, r.Requested == 2 ? comms::VertexTBN::FormatID
                                                            : comms::cVertex::PositionNormalTextured::FormatID);
    }
    // The shadow pass replaces every view mode.
    PMS.ShaderMode = 1;
    // The hook's own variable is the loop counter, so the modes 0 to 5 reach SetShader without
    // another assignment. Kind 2 is left out because its shadow shader has another name, which the
    // table covers.
    for (Mode = 0; Mode <= 5; Mode++) {
        for (int Requested = 0; Requested < 2; Requested++) {
            const int Id = PMS.SetShader(Requested);
            EXPECT_EQ(Stub.Shaders[Id].Name, "shadow_sel") << Mode;
            EXPECT_EQ(Defines(Id), "") << Mode;
        }
    }
    // PMS is global, so the shadow pass is switched off again for whatever draws next.
    PMS.ShaderMode = 0;
}

// The diffuse term is the light's length times the scale argument, halved in mode 2. The slanted
// light has length sqrt(1.44 + 2.56) = 2, so it must match the straight one of length 2. In mode 2
// the ambient 0.3 becomes (0.3 + 0.5) / 2 = 0.4.
TEST_F(MeshDraw, LightConstants) {
    cMeshDraw_Services::ShadeMode = [] { return Mode; };
    cMeshDraw_Services::PenColor = [] { return cVec4(1, 2, 3, 4); };
    struct Row {
        const char *Why;
        cVec3 Light;
        int ShadeMode;
        float Diffuse, Ambient;
    } Rows[] = {
        {"unit light", cVec3(0, 0, 1), 0, 1.0f, 0.3f},
        {"a light of length 2 doubles the diffuse term", cVec3(0, 0, 2), 0, 2.0f, 0.3f},
        {"halved light: half the diffuse, ambient (a + 0.5) / 2", cVec3(0, 0, 2), 2, 1.0f, 0.4f},
        {"a slanted light of length 2", cVec3(0, 1.2f, 1.6f), 0, 2.0f, 0.3f},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        GlobalLightList[0] = r.Light;
        Mode = r.ShadeMode;
        SetShaderDefaults(7, 1.0f);
        ASSERT_EQ(Stub.Consts["LDiffuse"].size(), 1u);
        EXPECT_FLOAT_EQ(Stub.Consts["LDiffuse"][0], r.Diffuse);
        EXPECT_FLOAT_EQ(Stub.Consts["LAmbient"][0], r.Ambient);
        const std::vector<float> &d = Stub.Consts["LDir"];
        ASSERT_EQ(d.size(), 3u);
        // The length has already gone into LDiffuse; a direction that kept it would count it
        // twice.
        EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1.0f, 1e-6f) << "the direction stays unit";
        const std::vector<float> &s = Stub.Consts["LDirScreen"];
        // Unlike LDir this constant keeps the light's length and has its z negated: a light of (0,
        // 0, 2) sends -2.
        EXPECT_FLOAT_EQ(s[2], -r.Light.z) << "the light as stored";
    }
    EXPECT_EQ(Stub.Consts["CurrColor"], (std::vector<float>{3, 2, 1, 4})) << "first and third exchanged";
    EXPECT_EQ(Stub.Consts["FreezeInv"], (std::vector<float>{1000.0f}));
    GlobalLightList[0] = cVec3(0, 0, 2);
    SetShaderDefaults(7, 1.69f);
    EXPECT_FLOAT_EQ(Stub.Consts["LDiffuse"][0], 2.0f * 1.69f) << "the voxel drawing's light scale";
}

// The rows form one sequence, each starting from the ids the earlier ones left behind. Shader 7
// needs no lookup after shader 8 was used, so ids are kept for more than one shader at a time.
// Under version 4 both shaders are looked up again, so a new version drops the ids of all of them
// and not just those of the shader in use.
TEST_F(MeshDraw, ShaderDefaultsLookUpOncePerShaderWhileTheVersionHolds) {
    auto Samplers = [this] {
        return std::count(Stub.Calls.begin(), Stub.Calls.end(), std::string("GetSamplerID CustomSampler1"));
    };
    struct Row {
        const char *Why;
        int Version;
        int Shader;
        int Lookups, SamplerLookups; // of "LDiffuse" and "CustomSampler1" by this call
    } Rows[] = {
        {"a backend that keeps no version is asked every time", -1, 7, 1, 1},
        {"again", -1, 7, 1, 1},
        {"the first call under a version", 3, 7, 1, 1},
        {"the same shader and version", 3, 7, 0, 0},
        {"another shader", 3, 8, 1, 1},
        {"the first shader again", 3, 7, 0, 0},
        {"a new version", 4, 7, 1, 1},
        {"the second shader under it", 4, 8, 1, 1},
    };
    cMeshDraw_Services::ShadeMode = [] { return 0; };
    GlobalLightList[0] = cVec3(0, 0, 1);
    // The light has length 1 and mode 0 does not halve it, so LDiffuse equals this value. It grows
    // by one per row, 2 in the first and 9 in the last, so a constant sent by an earlier row
    // cannot pass for the current one.
    float Light = 1.0f;
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Stub.Version = r.Version;
        // Emptied before the call, so the counts below belong to this row alone.
        Stub.Lookups.clear();
        Stub.Calls.clear();
        Stub.Consts.clear();
        Light += 1.0f;
        SetShaderDefaults(r.Shader, Light);
        EXPECT_EQ(Stub.Lookups["LDiffuse"], r.Lookups);
        EXPECT_EQ(Samplers(), r.SamplerLookups);
        ASSERT_EQ(Stub.Consts["LDiffuse"].size(), 1u);
        EXPECT_FLOAT_EQ(Stub.Consts["LDiffuse"][0], Light) << "kept ids send as found ones";
        EXPECT_EQ(Stub.Consts["FreezeInv"], (std::vector<float>{1000.0f}));
    }
    // Version 3 already served shader 7 in the table. The restart that follows must make ids kept
    // under that number worthless, since a new backend may hand out others.
    Stub.Version = 3;
    comms::cRender::Free(false);
    ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
    Stub.Lookups.clear();
    SetShaderDefaults(7, 1.0f);
    EXPECT_EQ(Stub.Lookups["LDiffuse"], 1) << "a backend start looks up again under an old version number";
    // Cleared once more, so what is counted next is the freeze call alone; it comes after
    // SetShaderDefaults for the same shader and version and must find its ids there.
    Stub.Lookups.clear();
    SetFreezeParamsToShader(7);
    EXPECT_EQ(Stub.Lookups["ScaleX"], 0) << "the freeze constants share the kept ids";
}

TEST_F(MeshDraw, CustomSamplersTakeTheVoxelShadersTextures) {
    // The recording backend answers sampler 0 for every name, so each slot binds in turn: a
    // voxel shader's own texture where it set one, the default file's elsewhere.
    auto Binds42 = [this] {
        // Binds42 forgets earlier calls, sets the defaults again and counts how often texture 42
        // went to sampler 0.
        Stub.Calls.clear();
        SetShaderDefaults(7, 1.0f);
        return std::count(Stub.Calls.begin(), Stub.Calls.end(), std::string("SetTexture 0 42"));
    };
    // The baseline: no default texture has the id 42, so the single bind counted next can come
    // only from the entry set below.
    EXPECT_EQ(Binds42(), 0);
    UserSamplerTes[2] = 42;
    EXPECT_EQ(Binds42(), 1);
    // The array is global and would carry texture 42 into later tests.
    UserSamplerTes[2] = -1;
}

TEST_F(MeshDraw, FreezePatternByMode) {
    static int View = 0;
    cMeshDraw_Services::FreezeViewMode = [] { return View; };
    PMS.SetShader(0);
    // The mode wraps into 0..5, also from below: 7 gives pattern 1, 12 gives pattern 0 and -1
    // gives pattern 5, the same file as mode 5. A bare % would leave -1 negative in C++.
    struct Row {
        int Mode;
        const char *File;
    } Rows[] = {{0, "textures\\chess.dds"}, {7, "textures\\black.dds"}, {-1, "textures\\snow.dds"},
                {12, "textures\\chess.dds"}, {5, "textures\\snow.dds"}, {3, "textures\\dashes.dds"}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Mode);
        View = r.Mode;
        Stub.Calls.clear();
        const int Id = SetChessTexture();
        EXPECT_EQ(Id, Stub.Textures[r.File]);
        EXPECT_NE(std::find(Stub.Calls.begin(), Stub.Calls.end(), "SetTexture 0 " + std::to_string(Id)),
                  Stub.Calls.end());
    }
    int Patterns = 0;
    for (const auto &t : Stub.Textures) {
        // rfind with start position 0 matches only at the beginning of the name, so this counts
        // the files under textures. The rows name just four of them, so a count of six shows that
        // the whole set is loaded and not only the pattern asked for.
        Patterns += t.first.rfind("textures\\", 0) == 0;
    }
    EXPECT_EQ(Patterns, 6) << "the six patterns";
}

TEST_F(MeshDraw, CellsBackToFront) {
    // Without a viewer the view runs along -z: cells of smaller z lie farther along it.
    struct Row {
        const char *Why;
        // The key words are unsigned, so z = -1 is stored as 4294967295. The order has to read it
        // as signed: taken as unsigned, that cell would sort last instead of first.
        std::vector<tri_DWORD> Keys;
        bool Gap; // a freed record between the first two
        std::vector<tri_DWORD> Order;
        std::vector<int> Indices;
    } Rows[] = {
        {"ordered: kept, the table is not rebuilt", {{0, 0, 0}, {9, 9, 9}, {0, 0, 1}, {0, 0, 2}}, true,
         {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, {0, 2, 3}},
        {"reversed: sorted and the table rebuilt", {{0, 0, 2}, {0, 0, 1}, {0, 0, 0}}, false,
         {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, {0, 1, 2}},
        {"equal depths keep their order", {{1, 0, 0}, {0, 0, 0}, {5, 3, 0}}, false, {{1, 0, 0}, {0, 0, 0}, {5, 3, 0}},
         {0, 1, 2}},
        {"a cell at z = -1 lies farther along the view: first", {{0, 0, 0}, {0, 0, uint32_t(-1)}}, false,
         {{0, 0, uint32_t(-1)}, {0, 0, 0}}, {0, 1}},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        PMS.Clear(true);
        for (const tri_DWORD &k : r.Keys) {
            PMS.CellMeshes.add(k, new MeshInCell);
        }
        if (r.Gap) {
            // The pointer is fetched before del_elm, which only takes the record out of the table;
            // the cell itself is deleted by hand. The hole at index 1 is what tells the two
            // outcomes apart: an untouched table gives the indices 0, 2, 3 and a rebuilt one 0, 1,
            // 2.
            MeshInCell *m = *PMS.CellMeshes.get(r.Keys[1]);
            PMS.CellMeshes.del_elm(r.Keys[1], m);
            delete m;
        }
        // Sorting happens inside Render; the walk below reads the order and the record indices it
        // leaves in the table.
        PMS.Render();
        std::vector<tri_DWORD> Order;
        std::vector<int> Indices;
        hash_context c;
        while (auto *e = PMS.CellMeshes.next_key(c)) {
            Order.push_back(e->key);
            Indices.push_back(e->idx);
        }
        ASSERT_EQ(Order.size(), r.Order.size());
        for (size_t i = 0; i < Order.size(); i++) {
            EXPECT_TRUE(Order[i] == r.Order[i]) << i;
        }
        EXPECT_EQ(Indices, r.Indices);
    }
}

TEST_F(MeshDraw, WireframeDrawsEveryEdgeOnce) {
    cMeshDraw_Services::DrawWireframe = [] { return true; };
    cMeshDraw_Services::WireframeColor = [] { return 0xFF123456u; };
    // An edge shared by two faces must come from one of them only. In the second row three
    // triangles have 9 sides, of which 2-5 and 5-9 occur twice, which leaves 7 lines.
    struct Row {
        const char *Why;
        std::vector<std::vector<unsigned>> Faces;
        std::set<std::pair<unsigned, unsigned>> Edges;
    } Rows[] = {
        {"the triangle 5, 2, 9 alone: a border face, all three edges", {{5, 2, 9}}, {{2, 5}, {2, 9}, {5, 9}}},
        {"with neighbours across 5-2 and 9-5 it draws 2-9; they draw the rest",
         {{5, 2, 9}, {2, 5, 0}, {5, 9, 1}},
         {{2, 9}, {2, 5}, {0, 5}, {0, 2}, {5, 9}, {1, 9}, {1, 5}}},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        PMS.Clear(true);
        Stub.Draws.clear();
        // Vertex i gets x = i, so a drawn position gives its vertex number back, and y = i * i
        // puts the points on a parabola where no three lie on one line. Corner i is on position i,
        // so the face lists can be read either way.
        for (int i = 0; i < 10; i++) {
            meshbuild::Corner(PMS, unsigned(PMS.AddVertexPos(cVec3(float(i), float(i * i), 0))), 0, 0);
        }
        for (const auto &f : r.Faces) {
            meshbuild::Face(PMS, {f[0], f[1], f[2]});
        }
        PMS.Render();
        // A multiset keeps repeats. Its size shows an edge drawn twice, which the plain set
        // compared afterwards would hide.
        std::multiset<std::pair<unsigned, unsigned>> Drawn;
        for (const auto &l : Lines()) {
            const unsigned a = unsigned(l.first.x), b = unsigned(l.second.x);
            // Ordering the ends makes 5-2 and 2-5 the same edge, whichever way the line was drawn.
            Drawn.insert({std::min(a, b), std::max(a, b)});
        }
        EXPECT_EQ(Drawn.size(), r.Edges.size());
        const std::set<std::pair<unsigned, unsigned>> Unique(Drawn.begin(), Drawn.end());
        EXPECT_EQ(Unique, r.Edges);
        ASSERT_FALSE(Stub.Draws.empty());
        const uint8_t *Color = Stub.Draws.back().Data.data() + 12;
        EXPECT_EQ(Color[3], 0x80) << "alpha masked by 0x80";
        // The wireframe colour is 0xFF123456. Its bits 16 to 23, 0x12, come first in the vertex,
        // where a plain little-endian copy of the value would have 0x56. The alpha is 0xFF & 0x80
        // = 0x80.
        EXPECT_EQ(Color[0], 0x12);
    }
}

TEST_F(MeshDraw, LowPolygonIndexWidthAndSharedVertices) {
    struct Row {
        const char *Why;
        int Corners, Size;
    } Rows[] = {{"62,999 corners: 16-bit", 62999, 2}, {"63,000 corners: 32-bit", 63000, 4}};
    // The index width depends on the corner count of the mesh and not on the indices used: both
    // rows draw a single triangle, and both counts would still fit below 65536.
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        PMS.Clear(true);
        Stub.IndexBuffers.clear();
        for (int i = 0; i < 3; i++) {
            PMS.AddVertexPos(cVec3(float(i), float(i & 1), 0));
        }
        for (int i = 0; i < r.Corners; i++) {
            meshbuild::Corner(PMS, unsigned(i % 3), 0, 0);
        }
        // One triangle, closed by repeating its first corner. It uses the last corner, so the
        // highest index of the mesh really goes into the buffer.
        const unsigned Loop[4] = {0, 1, unsigned(r.Corners - 1), 0};
        for (unsigned c : Loop) {
            PMS.AddFaceVertex(0, c);
            PMS.CarcassCorners.add(0, c);
        }
        // The only face belongs to target 0. The second target is there to show that one without
        // faces still gets a mesh entry but no index buffer of its own.
        for (int k = 0; k < 2; k++) {
            MRenderTarget *t = new MRenderTarget;
            t->ColorTexture = 11 + k;
            PMS.RenderTargets.Add(t);
        }
        PMS.DrawLoPolyMesh(true);
        ASSERT_EQ(PMS.LoPolyMeshes.Count(), 2);
        EXPECT_FALSE(PMS.LoPolyDirty);
        ASSERT_EQ(Stub.IndexBuffers.size(), 1u) << "the second target has no faces";
        EXPECT_EQ(Stub.IndexBuffers[0].first, 3);
        EXPECT_EQ(Stub.IndexBuffers[0].second, r.Size);
        EXPECT_EQ(PMS.LoPolyMeshes[1]->GetVB(), PMS.LoPolyMeshes[0]->GetVB()) << "one vertex buffer";
        // Needed beside the comparison above, as two ids of -1 would be equal too.
        EXPECT_NE(PMS.LoPolyMeshes[0]->GetVB(), -1);
    }
}

TEST_F(MeshDraw, BoxEdgesAndFaces) {
    // The sides are 3, 4 and 5 long and the six coordinates all differ, so mixed-up axes or
    // corners cannot cancel out.
    const AABoundBox Box{{1, 2, 3}, {4, 6, 8}};
    DrawAABB2(Box, 0xFF00FF00u);
    ASSERT_EQ(comms::s_RsLines3D.Count(), 24) << "queued, not flushed";
    std::set<std::pair<std::vector<float>, std::vector<float>>> Edges;
    for (int i = 0; i < 24; i += 2) {
        const cVec3 a = comms::s_RsLines3D[i].Pos, b = comms::s_RsLines3D[i + 1].Pos;
        // Counts the coordinates in which the two ends differ: 1 for a box edge, 2 for a diagonal
        // of a side, 3 for one through the box.
        const int Differ = (a.x != b.x) + (a.y != b.y) + (a.z != b.z);
        EXPECT_EQ(Differ, 1) << "along one axis";
        std::vector<float> p{a.x, a.y, a.z}, q{b.x, b.y, b.z};
        // The smaller end goes first, so an edge drawn in both directions collapses into one entry
        // and the set ends up below 12.
        Edges.insert({std::min(p, q), std::max(p, q)});
    }
    EXPECT_EQ(Edges.size(), 12u) << "each edge once";
    comms::s_RsLines3D.Clear();
    DrawAABB(Box);
    EXPECT_EQ(comms::s_RsPoly3D.Count(), 0) << "flushed";
    ASSERT_FALSE(Stub.Draws.empty());
    // Each of the 6 quads is sent as two triangles: 6 * 2 * 3 = 36 vertices.
    EXPECT_EQ(Stub.Draws.back().Vertices, 36) << "six quads";
}
