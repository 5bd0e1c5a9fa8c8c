// A ball off the origin, flipped along x and made symmetric about x = 0, written as OBJ through
// the voxel mesh export and read by other programs: assimp counts the vertices and faces of
// each, and Blender (ctest label "blender") finds the bounding boxes mirrored as expected.
#include "app/MC/voxel/VoxelToolServices.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/app/MC/PenSymmetry.h"
#include "tests/app/MC/VoxelSceneUtil.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using comms::cVec3;

namespace {

// Write sets Path before it tries the export, and the counts stay 0 if the export or the save
// fails. That is why the tests check Faces before they use the file.
struct Written {
    std::string Path;
    int Vertices = 0, Faces = 0;
};

class WholeVolumeOpsPrograms : public VoxelScene {
protected:
    void SetUp() override {
        VoxelScene::SetUp();
        // The process id and the test name together keep tests that run at the same time out of
        // each other's folder.
        Dir = fs::temp_directory_path() / ("pelm_whole_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(Dir);
        comms::cMeshIO::Init();
    }
    void TearDown() override {
        fs::remove_all(Dir);
        cVoxelTool_Services::ResetAll();
        VoxelScene::TearDown();
    }
    // The ball of radius 12 at (10, 3, -2) as it is (0), flipped along x (1) or made symmetric
    // about x = 0 keeping the +x side (2), written to Name.
    Written Write(int Kind, const char *Name) {
        VolumeObject *o = new VolumeObject;
        VTree.Add(o);
        CurVObj = LastUsedVO = o;
        // Cells are 8 voxels wide, so x cells -4..3 cover voxels -32..32. This range is its own
        // mirror image about 0, and the ball (x from -2 to 22, plus its ramp) fits in it before
        // and after the flip.
        for (int z = -3; z <= 2; z++)
            for (int y = -2; y <= 2; y++)
                for (int x = -4; x <= 3; x++)
                    FillCell(*o, x, y, z, [&](int n) {
                        // n runs over 9 x 9 x 9 samples with x fastest: n = 100 gives offsets 1,
                        // 2, 1. Offset 8 is the same voxel as offset 0 of the next cell, so both
                        // cells get the same value there.
                        const cVec3 p(float(x * 8 + n % 9), float(y * 8 + n / 9 % 9), float(z * 8 + n / 81));
                        const float d = (p - cVec3(10, 3, -2)).Length();
                        return uint16_t(std::clamp(0.5f + (12 - d) / 4.0f, 0.0f, 1.0f) * 65535.0f);
                    });
        if (Kind == 2) {
            const PenSymmetry Symmetry(1);
            o->LastPickPos = cVec3(10, 0, 0);
            o->Symmetry();
        }
        // The keys are gathered first, so the meshing below does not run in the middle of a walk
        // over the cell table.
        std::vector<tri_DWORD> Keys;
        hash_context c;
        while (auto *r = o->Cells.next_key(c)) Keys.push_back(r->key);
        for (const tri_DWORD &k : Keys) o->AddIndexedCellTriangulation(int32_t(k.V1), int32_t(k.V2), int32_t(k.V3));
        // The flip mirrors the meshes it finds.
        if (Kind == 1) o->Flip(true, false, false);
        Written w;
        w.Path = (Dir / Name).string();
        comms::cMeshConatainer Mesh;
        // A result of 0 from ToRawMesh counts as failure, and the save is then not attempted.
        if (o->ToRawMesh(false, true, &Mesh, comms::cMat4::Identity, false, 0) == 0 ||
            !comms::cMeshIO::SaveMesh(Mesh, w.Path.c_str())) {
            return w;
        }
        w.Vertices = Mesh.Positions.Count();
        w.Faces = Mesh.GetPolyCount();
        return w;
    }
    fs::path Dir;
};

// Reads the integer after the first Key. At least one colon or space must stand between them;
// without that, or without the key, the result is -1, which no real count equals.
int NumberAfter(const std::string &Text, const std::string &Key) {
    const size_t At = Text.find(Key);
    int v = -1;
    if (At != std::string::npos) std::sscanf(Text.c_str() + At + Key.size(), "%*[: ]%d", &v);
    return v;
}

} // namespace

TEST_F(WholeVolumeOpsPrograms, AssimpCountsFlippedAndSymmetricObjects) {
    if (pelmtest::CommandOutput("command -v assimp").empty()) GTEST_SKIP() << "assimp is not installed";
    for (int Kind : {1, 2}) {
        const Written w = Write(Kind, Kind == 1 ? "flipped.obj" : "symmetric.obj");
        ASSERT_GT(w.Faces, 1000) << Kind;
        const std::string Text = pelmtest::CommandOutput("assimp info '" + w.Path + "'");
        // The leading newline ties the key to the start of a line, so the same word further along
        // a line is not taken.
        EXPECT_EQ(NumberAfter(Text, "\nFaces"), w.Faces) << Text;
        EXPECT_EQ(NumberAfter(Text, "\nVertices"), w.Vertices) << Text;
    }
}

TEST_F(WholeVolumeOpsPrograms, BlenderFindsTheBoxesMirrored) {
    if (pelmtest::CommandOutput("command -v blender").empty()) GTEST_SKIP() << "Blender is not installed";
    // The braces run the three writes in this order, and the script, the report rows and Box below
    // rely on it.
    const Written Files[3] = {Write(0, "plain.obj"), Write(1, "flipped.obj"), Write(2, "symmetric.obj")};
    // Blender gets a home inside Dir, so it neither reads nor changes the user's settings, and
    // TearDown removes it.
    const std::string Report = (Dir / "boxes.txt").string(), Home = (Dir / "home").string();
    fs::create_directories(Home);
    std::string Script = "import bpy\nout = open(r'" + Report + "', 'w')\n";
    for (const Written &w : Files) {
        ASSERT_GT(w.Faces, 1000);
        Script += "bpy.ops.wm.read_factory_settings(use_empty=True)\n"
                  "bpy.ops.wm.obj_import(filepath=r'" + w.Path + "')\n"
                  "ps = [o.matrix_world @ v.co for o in bpy.context.selected_objects for v in o.data.vertices]\n"
                  "out.write('%f %f %f %f %f %f\\n' % (*[min(p[i] for p in ps) for i in range(3)], "
                  "*[max(p[i] for p in ps) for i in range(3)]))\n";
    }
    Script += "out.close()\n";
    const std::string ScriptPath = (Dir / "boxes.py").string();
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Blender starts.
    std::ofstream(ScriptPath) << Script;
    bool Ok = false;
    // With --python-exit-code 1 an exception in the script makes Blender exit with an error
    // instead of ending normally.
    const std::string Log = pelmtest::CommandOutput("HOME='" + Home + "' XDG_CONFIG_HOME='" + Home + "' XDG_CACHE_HOME='" +
                                                        Home + "' blender --background -noaudio --factory-startup "
                                                               "--python-exit-code 1 --python '" + ScriptPath + "'",
                                                    &Ok);
    ASSERT_TRUE(Ok) << Log;
    std::ifstream In(Report);
    std::array<std::array<float, 6>, 3> Box{};
    // Each row holds the three minima and then the three maxima, so index a + 3 is the maximum of
    // axis a.
    for (auto &b : Box)
        for (float &v : b) ASSERT_TRUE(In >> v) << Log;
    // x is x in Blender too; the other two axes are only exchanged.
    const auto &P = Box[0], &F = Box[1], &S = Box[2];
    // Mirroring swaps the ends: a plain box from about -2 to 22 becomes -22 to 2, so the new
    // minimum is the old maximum negated.
    EXPECT_NEAR(F[0], -P[3], 0.5f);
    EXPECT_NEAR(F[3], -P[0], 0.5f);
    for (int a : {1, 2}) {
        EXPECT_NEAR(F[a], P[a], 0.5f);
        EXPECT_NEAR(F[a + 3], P[a + 3], 0.5f);
        EXPECT_NEAR(S[a], P[a], 0.5f);
    }
    EXPECT_NEAR(S[0], -S[3], 0.5f) << "symmetric about x = 0";
    EXPECT_NEAR(S[3], P[3], 0.5f) << "the kept side";
}
