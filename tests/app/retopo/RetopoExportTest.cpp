// The retopology export read by other programs: a two-layer mesh written through every mesh
// codec and read by assimp with our counts; the OBJ and FBX files read by Blender (ctest label
// "blender") with the same vertices and faces, one UV layer whose v is flipped back, and one
// material slot per layer; and the thickness RetopoExtrusion puts every vertex along its
// normal.
#include "app/files/AppExchange.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/retopo/RetopoTool.h"
#include "app/ui/ButtonManager.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using comms::cVec3;

namespace {

int NumberAfter(const std::string &Text, const std::string &Key) {
    const size_t At = Text.find(Key);
    int v = -1;
    if (At != std::string::npos) {
        std::sscanf(Text.c_str() + At + Key.size(), " : %d", &v);
    }
    return v;
}

std::string g_Chosen;

// The exports go through the command and its file dialog, answered with g_Chosen.
class RetopoExport : public ::testing::Test {
protected:
    void SetUp() override {
        Saved = ButtonManagerHooks::ShowFileDialog;
        ButtonManagerHooks::ShowFileDialog = [](BasicFileDialog &d, DString &) {
            d.FilePath = g_Chosen.c_str();
            return true;
        };
        PMS.Clear(true);
        PMS.ModelScale = 1;
        UV_map_Tool::LastActive = &T;
    }
    void TearDown() override {
        ButtonManagerHooks::ShowFileDialog = Saved;
        UV_map_Tool::LastActive = nullptr;
        T.Mesh.Clear();
    }
    // A 3 x 2 grid of quads: the left two columns on layer "Left", the right one on "Right";
    // one UV set, each vertex's UV (x / 3, y / 4 + 0.25).
    void TwoLayers() {
        retopotest::Load(T.Mesh, retopotest::Grid(3, 2, 1.0f));
        T.Mesh.Layers.DeleteAll();
        for (const char *n : {"Left", "Right"}) {
            RetopoGroup *g = new RetopoGroup;
            g->Name.Assign(n);
            T.Mesh.Layers.Add(g);
        }
        RetopoUVSet *s = new RetopoUVSet;
        s->Name.Assign("Default");
        T.Mesh.UVSets.Add(s);
        for (int v = 0; v < T.Mesh.Verts.Count(); v++) {
            const cVec3 &p = T.Mesh.Verts[v];
            T.Mesh.UVVerts.Add(uv_vertexx{unsigned(v), 0, p.x / 3, p.y / 4 + 0.25f});
        }
        DynArray<unsigned int> L;
        for (int f = 0; f < T.Mesh.Faces.Count(); f++) {
            T.Mesh.ToDA(unsigned(f), L);
            T.Mesh.FromDAUV(unsigned(f), L);
            T.Mesh.Faces[f].layer = f % 3 == 2 ? 1 : 0;
        }
    }
    std::string Export(const std::string &Path) {
        g_Chosen = Path;
        T.ExportRawMesh();
        struct stat Info;
        return stat(Path.c_str(), &Info) == 0 ? Path : std::string();
    }

    RetopoTool T;
    pelmtest::TempDir Dir;
    bool (*Saved)(BasicFileDialog &, DString &) = nullptr;
};

TEST_F(RetopoExport, AssimpReadsEveryCodecWithOurCounts) {
    if (pelmtest::CommandOutput("command -v assimp").empty()) GTEST_SKIP() << "assimp is not installed";
    TwoLayers();
    // As the files hold them (assimp's raw reading): 12 positions, 6 quads, 24 corners and 2
    // layers. OBJ, FBX and LWO give each corner its own vertex and one material per layer (the
    // OBJ reader adds a default one); STL holds 12 triangles of 3 corners; PLY shares its 12
    // vertices and has no materials.
    const int Corners = 24, Quads = 6, Positions = 12, Layers = 2;
    struct Row {
        const char *Ext;
        int Vertices, Faces, Materials;
    } Rows[] = {{"obj", Corners, Quads, Layers + 1}, {"fbx", Corners, Quads, Layers}, {"lwo", Corners, Quads, Layers},
                {"stl", 2 * Quads * 3, 2 * Quads, 1},  {"ply", Positions, Quads, 1}};
    ASSERT_EQ(T.Mesh.Verts.Count(), Positions);
    ASSERT_EQ(T.Mesh.Layers.Count(), Layers);
    for (const Row &r : Rows) {
        const std::string Path = Export(Dir.File(std::string("two_layers.") + r.Ext));
        ASSERT_FALSE(Path.empty()) << r.Ext;
        const std::string Text = pelmtest::CommandOutput("assimp info '" + Path + "' -r");
        EXPECT_EQ(NumberAfter(Text, "\nVertices"), r.Vertices) << r.Ext << Text;
        EXPECT_EQ(NumberAfter(Text, "\nFaces"), r.Faces) << r.Ext << Text;
        EXPECT_EQ(NumberAfter(Text, "\nMaterials"), r.Materials) << r.Ext << Text;
    }
}

// The exchange's "bring back" of the retopology mesh writes the tool's mesh as its own export
// does; without the tool it refuses.
TEST_F(RetopoExport, TheExchangeWritesTheRetopologyMesh) {
    TwoLayers();
    auto *KeptInstance = UV_map_Tool::RetopoInstance;
    auto KeptSave = AppExchange_Services::SaveRetopoMesh;
    RetopoCommands_InstallHooks();
    const std::string Path = Dir.File("exchange.obj");
    UV_map_Tool::RetopoInstance = nullptr;
    EXPECT_FALSE(AppExchange_Services::SaveRetopoMesh(Path.c_str()));
    UV_map_Tool::RetopoInstance = &T;
    ASSERT_TRUE(AppExchange_Services::SaveRetopoMesh(Path.c_str()));
    std::unique_ptr<comms::cMeshConatainer> Back(comms::cMeshIO::LoadMesh(Path.c_str()));
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Back->Positions.Count(), 12);
    UV_map_Tool::RetopoInstance = KeptInstance;
    AppExchange_Services::SaveRetopoMesh = KeptSave;
}

// What Blender made of a file (see tests/data/retopo/import_counts.py).
struct BlenderImport {
    int Objects = -1, Vertices = -1, Faces = -1;
    std::vector<int> UVLayers, Slots;
    float MinRadius = -1, MaxRadius = -1;
    struct Corner {
        cVec3 p;
        float u, v;
    };
    std::vector<Corner> Corners;
};

bool RunBlender(const std::string &Kind, const std::string &Path, const pelmtest::TempDir &Dir, BlenderImport &Out,
                std::string &Log) {
    const std::string Home = Dir.File("home"), Report = Dir.File(Kind + "_report.txt");
    mkdir(Home.c_str(), 0700);
    bool Ok = false;
    Log = pelmtest::CommandOutput("HOME='" + Home + "' XDG_CONFIG_HOME='" + Home + "' XDG_CACHE_HOME='" + Home +
                                      "' blender --background -noaudio --factory-startup --python-exit-code 1 "
                                      "--python '" +
                                      pelmtest::SourceDir() + "/tests/data/retopo/import_counts.py' -- " + Kind +
                                      " '" + Path + "' '" + Report + "'",
                                  &Ok);
    std::istringstream In(pelmtest::ReadFile(Report));
    std::string Line;
    while (std::getline(In, Line)) {
        std::istringstream L(Line);
        std::string Key;
        L >> Key;
        int n;
        if (Key == "objects") {
            L >> Out.Objects;
        } else if (Key == "vertices") {
            L >> Out.Vertices;
        } else if (Key == "faces") {
            L >> Out.Faces;
        } else if (Key == "uvlayers") {
            while (L >> n) Out.UVLayers.push_back(n);
        } else if (Key == "slots") {
            while (L >> n) Out.Slots.push_back(n);
        } else if (Key == "radius") {
            L >> Out.MinRadius >> Out.MaxRadius;
        } else if (Key == "corner") {
            BlenderImport::Corner c;
            L >> c.p.x >> c.p.y >> c.p.z >> c.u >> c.v;
            Out.Corners.push_back(c);
        }
    }
    return Ok && Out.Objects >= 0;
}

TEST_F(RetopoExport, BlenderReadsOurObjAndFbx) {
    if (pelmtest::CommandOutput("command -v blender").empty()) GTEST_SKIP() << "Blender is not installed";
    TwoLayers();
    for (const std::string Kind : {"obj", "fbx"}) {
        const std::string Path = Export(Dir.File("two_layers." + Kind));
        ASSERT_FALSE(Path.empty()) << Kind;
        BlenderImport B;
        std::string Log;
        ASSERT_TRUE(RunBlender(Kind, Path, Dir, B, Log)) << Kind << Log;
        // The FBX writer gives every corner its own control point: 24 there, the 12 positions
        // in the OBJ file.
        EXPECT_EQ(B.Vertices, Kind == "obj" ? 12 : 24) << Kind;
        EXPECT_EQ(B.Objects, 1) << Kind;
        EXPECT_EQ(B.Faces, 6) << Kind;
        int Slots = 0;
        for (size_t o = 0; o < B.UVLayers.size(); o++) {
            EXPECT_EQ(B.UVLayers[o], 1) << Kind << " object " << o;
            Slots += B.Slots[o];
        }
        EXPECT_EQ(Slots, 2) << Kind << ": one material slot per layer";
        // Every corner's UV is its vertex's, with v flipped back: (x / 3, 1 - (y / 4 + 0.25)).
        ASSERT_EQ(B.Corners.size(), 24u) << Kind;
        for (const BlenderImport::Corner &c : B.Corners) {
            // Both importers keep the file's coordinates in the mesh (FBX puts its axes on the
            // object).
            EXPECT_NEAR(c.p.z, 0.0f, 1e-4f) << Kind;
            EXPECT_NEAR(c.u, c.p.x / 3, 1e-4f) << Kind;
            EXPECT_NEAR(c.v, 1 - (c.p.y / 4 + 0.25f), 1e-4f) << Kind;
        }
    }
}

// A sphere of radius 1 with radial normals, exported 0.5 thick: every vertex at radius 1.5, in
// our reader and in Blender's.
class RetopoThickExport : public RetopoExport {
protected:
    std::string Thick() {
        retopotest::Load(T.Mesh, retopotest::Sphere(12, 6));
        for (int v = 0; v < T.Mesh.Verts.Count(); v++) {
            T.Mesh.Normals[v] = T.Mesh.Verts[v] / T.Mesh.Verts[v].Length();
        }
        T.RetopoExtrusion = 0.5f;
        return Export(Dir.File("thick.obj"));
    }
};

TEST_F(RetopoThickExport, EveryVertexLiesAlongItsNormal) {
    const std::string Path = Thick();
    ASSERT_FALSE(Path.empty());
    std::unique_ptr<comms::cMeshConatainer> Back(comms::cMeshIO::LoadMesh(Path.c_str()));
    ASSERT_NE(Back, nullptr);
    ASSERT_EQ(Back->Positions.Count(), T.Mesh.Verts.Count());
    for (int v = 0; v < Back->Positions.Count(); v++) {
        EXPECT_NEAR((Back->Positions[v] - T.Mesh.Verts[v] * 1.5f).Length(), 0.0f, 1e-5f) << v;
    }
}

TEST_F(RetopoThickExport, BlenderSeesEveryVertexAtTheThickness) {
    if (pelmtest::CommandOutput("command -v blender").empty()) GTEST_SKIP() << "Blender is not installed";
    const std::string Path = Thick();
    ASSERT_FALSE(Path.empty());
    BlenderImport B;
    std::string Log;
    ASSERT_TRUE(RunBlender("obj", Path, Dir, B, Log)) << Log;
    EXPECT_EQ(B.Vertices, T.Mesh.Verts.Count());
    EXPECT_NEAR(B.MinRadius, 1.5f, 1e-4f);
    EXPECT_NEAR(B.MaxRadius, 1.5f, 1e-4f);
}

} // namespace
