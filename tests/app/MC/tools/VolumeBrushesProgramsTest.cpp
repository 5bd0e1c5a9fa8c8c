// A mirrored carve exported as STL and read by other programs: assimp counts its triangles and
// Blender (ctest label "blender") finds its bounding box symmetric about the mirror plane.
#include "app/MC/voxel/VolumeBrushes.h"
#include "app/core/BinStream.h"
#include "app/tools/BasicPenShape.h"
#include "tests/app/MC/BrushScene.h"
#include "tests/support/TestUtil.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using comms::cVec3;

namespace {

// The box x -40.5 .. 40.5, y -24.5 .. 23.5, z -32.5 .. -0.5 carved along its top by a groove
// mirrored across x = 0, meshed and written as binary STL; the triangle count (0 on failure).
uint32_t WriteCarve(const std::string &Path) {
    // The argument is the symmetry mask: 1 mirrors across x = 0, so the groove from x 14 to 30
    // also appears from -14 to -30.
    BrushScene Scene(1);
    SpherePen Dome;
    // The stroke reads its shape through this global pointer, so Dome has to stay alive until the
    // carve is done.
    GeneralPen::CurrentShapePtr = &Dome;
    VolumeObject o;
    o.CreateGlobalVoxAABB({cVec3(-40.5f, -24.5f, -32.5f), cVec3(40.5f, 23.5f, -0.5f)}, false);
    // Dropping the box's undo copies makes the carve start as an undo step of its own.
    DropBackups(o);
    CurVObj = &o;
    // The stroke runs half a voxel above the top face with its normal pointing down into the
    // solid. With radius 10 it spans x 4 to 40, so the two grooves stay apart and the box's sides
    // at 40.5 keep their full extent.
    o.CreateSegmentSymm(cVec3(14, 0.2f, 0), cVec3(0, 0, -1), 1, cVec3(30, 0.2f, 0), cVec3(0, 0, -1), 1, 10, 10, 0, true,
                        false, false);
    hash_context h;
    while (auto *e = o.Cells.next_key(h)) {
        o.AddIndexedCellTriangulation(int(e->key.V1), int(e->key.V2), int(e->key.V3));
    }
    MemoryBinStream s;
    // A binary STL starts with an 80-byte header and a 4-byte triangle count, so fewer than 84
    // bytes cannot hold the count read below.
    if (!o.ToSTL(true, s, comms::cMat4::Identity) || s.Size() < 84) {
        return 0;
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // another program opens it.
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char *>(s.GetData()), s.Size());
    uint32_t n = 0;
    std::memcpy(&n, s.GetData() + 80, 4);
    return n;
}

int NumberAfter(const std::string &Text, const std::string &Key) {
    const size_t At = Text.find(Key);
    int v = -1;
    if (At != std::string::npos) {
        // The scan skips a run of colons and spaces and needs at least one of them. "Faces:  1200"
        // with the key "Faces" gives 1200; a missing key or number leaves -1, which no triangle
        // count equals.
        std::sscanf(Text.c_str() + At + Key.size(), "%*[: ]%d", &v);
    }
    return v;
}

class VolumeBrushesPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run in parallel out of each other's
        // directory.
        Dir = fs::temp_directory_path() / ("pelm_brushes_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
    fs::path Dir;
};

} // namespace

TEST_F(VolumeBrushesPrograms, AssimpCountsTheCarve) {
    if (pelmtest::CommandOutput("command -v assimp").empty()) {
        GTEST_SKIP() << "assimp is not installed";
    }
    const std::string Path = (Dir / "carve.stl").string();
    const uint32_t Triangles = WriteCarve(Path);
    // The bound also catches the 0 that WriteCarve returns on failure.
    ASSERT_GT(Triangles, 1000u);
    // The raw import skips assimp's post-processing, so vertices are not joined and every triangle
    // keeps its own three.
    const std::string Text = pelmtest::CommandOutput("assimp info '" + Path + "' -r");
    // The leading newline ties the key to the start of a line, so the word inside another line is
    // not taken.
    EXPECT_EQ(NumberAfter(Text, "\nFaces"), int(Triangles)) << Text;
    EXPECT_EQ(NumberAfter(Text, "\nVertices"), int(3 * Triangles)) << Text;
}

TEST_F(VolumeBrushesPrograms, BlenderFindsTheBoxSymmetric) {
    if (pelmtest::CommandOutput("command -v blender").empty()) {
        GTEST_SKIP() << "Blender is not installed";
    }
    const std::string Path = (Dir / "carve.stl").string(), Report = (Dir / "box.txt").string();
    ASSERT_GT(WriteCarve(Path), 1000u);
    const std::string Home = (Dir / "home").string();
    // Blender gets an empty home, so the user's settings cannot affect the import and what it
    // writes there goes with Dir in TearDown.
    fs::create_directories(Home);
    // The script applies the object's world matrix before taking the extremes, so a transform set
    // by the importer is counted too. It reports through a file because Blender prints its own
    // messages to the output.
    const std::string Script = "import bpy\n"
                               "bpy.ops.wm.read_factory_settings(use_empty=True)\n"
                               "bpy.ops.import_mesh.stl(filepath=r'" + Path + "')\n"
                               "o = bpy.context.selected_objects[0]\n"
                               "xs = [(o.matrix_world @ v.co).x for v in o.data.vertices]\n"
                               "open(r'" + Report + "', 'w').write('%f %f %d\\n' % (min(xs), max(xs), len(o.data.polygons)))\n";
    const std::string ScriptPath = (Dir / "box.py").string();
    std::ofstream(ScriptPath) << Script;
    bool Ok = false;
    // Without the exit code option Blender would end normally even when the script raised an
    // exception.
    const std::string Log = pelmtest::CommandOutput("HOME='" + Home + "' XDG_CONFIG_HOME='" + Home + "' XDG_CACHE_HOME='" +
                                                        Home + "' blender --background -noaudio --factory-startup "
                                                               "--python-exit-code 1 --python '" + ScriptPath + "'",
                                                    &Ok);
    ASSERT_TRUE(Ok) << Log;
    std::ifstream In(Report);
    float Lo = 0, Hi = 0;
    int Faces = 0;
    ASSERT_TRUE(In >> Lo >> Hi >> Faces) << Log;
    EXPECT_GT(Faces, 1000);
    // Lo + Hi is twice the box's centre: -40.5 + 40.5 = 0, and the tolerance lets the centre shift
    // by a quarter voxel.
    EXPECT_NEAR(Lo + Hi, 0.0f, 0.5f) << Lo << " " << Hi;
    EXPECT_NEAR(Hi - Lo, 81.0f, 1.0f);
}
