// A clone of the shape's part of a ball, written as OBJ through the mesh codecs and read by other
// programs: assimp counts its vertices and faces, and Blender (ctest label "blender") finds its
// bounding box centred at the origin.
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/app/MC/CutScene.h"
#include "tests/support/TestUtil.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using comms::cVec3;

namespace {

// Checks a cloned voxel mesh by handing it to outside programs and comparing what they report with
// the mesh's own counts. Each test first skips when its program is not on the path, then has
// WriteClone build the ball, cut it, save it as OBJ in the test's directory and return the vertex
// and face counts. The program's output is parsed and set against those counts. Dir is made in
// SetUp and removed with everything in it in TearDown, so the OBJ, script and report files last
// for one test.
class ScreenShapeCutPrograms : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        // The process id and the test name keep the directories of test runs in parallel processes
        // apart.
        Dir = fs::temp_directory_path() / ("pelm_clone_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(Dir);
    }
    void TearDown() override {
        fs::remove_all(Dir);
        VoxTreeScene::TearDown();
    }
    // The clone of a ball of radius 20 at (30, -20, 7) inside a 20 x 24 rectangle, as OBJ; its
    // vertex and triangle counts (0, 0 on failure).
    std::pair<int, int> WriteClone(const std::string &Path) {
        CutView View;
        VolumeObject *o = NewLayerObject("Ball");
        if (o == nullptr) {
            return {0, 0};
        }
        const cVec3 Shift(30, -20, 7);
        o->SetTransform(comms::cMat4::Translation(Shift));
        o->CreateSphere(cVec3(0.3f, 0.2f, 0.1f), 20, false, false);
        DropBackups(*o);
        // The rectangle spans x 20 to 40 and y -32 to -8. The ball is centred near (30.3, -19.8)
        // with radius 20, so all four sides cut through it and the clone has flat walls as well as
        // round caps.
        CutView::SelectVoxels(Shift.x - 10, Shift.y - 12, Shift.x + 10, Shift.y + 12);
        PMS.LastPick.Point = Shift;
        cVec3 Centre;
        std::unique_ptr<comms::cMeshConatainer> Mesh(o->CreateClone(&Centre, true));
        if (Mesh == nullptr || !comms::cMeshIO::SaveMesh(*Mesh, Path.c_str())) {
            return {0, 0};
        }
        return {Mesh->Positions.Count(), Mesh->GetPolyCount()};
    }
    fs::path Dir;
};

// Reads the integer that follows the first occurrence of Key, skipping a run of colons and spaces:
// "Faces:   1200" with the key "Faces" gives 1200. At least one such character must stand between
// them. A missing key or number leaves -1, which no real count equals.
int NumberAfter(const std::string &Text, const std::string &Key) {
    const size_t At = Text.find(Key);
    int v = -1;
    if (At != std::string::npos) {
        std::sscanf(Text.c_str() + At + Key.size(), "%*[: ]%d", &v);
    }
    return v;
}

} // namespace

TEST_F(ScreenShapeCutPrograms, AssimpCountsTheClone) {
    if (pelmtest::CommandOutput("command -v assimp").empty()) {
        GTEST_SKIP() << "assimp is not installed";
    }
    const std::string Path = (Dir / "clone.obj").string();
    const auto [Vertices, Faces] = WriteClone(Path);
    // Also stops the test when WriteClone failed, since its 0, 0 is not above 1000.
    ASSERT_GT(Faces, 1000);
    const std::string Text = pelmtest::CommandOutput("assimp info '" + Path + "'");
    // The newline in the key ties the label to the start of a line, so the same word inside
    // another line is not taken.
    EXPECT_EQ(NumberAfter(Text, "\nFaces"), Faces) << Text;
    EXPECT_EQ(NumberAfter(Text, "\nVertices"), Vertices) << Text;
}

TEST_F(ScreenShapeCutPrograms, BlenderFindsTheCloneCentred) {
    if (pelmtest::CommandOutput("command -v blender").empty()) {
        GTEST_SKIP() << "Blender is not installed";
    }
    const std::string Path = (Dir / "clone.obj").string(), Report = (Dir / "box.txt").string();
    const auto [Vertices, Faces] = WriteClone(Path);
    ASSERT_GT(Faces, 1000);
    const std::string Home = (Dir / "home").string();
    fs::create_directories(Home);
    // The points go through matrix_world, so a rotation the importer puts on the object is part of
    // the measured box. The report is one line of eight numbers: the low corner, the high corner,
    // the vertex count and the polygon count.
    const std::string Script = "import bpy\n"
                               "bpy.ops.wm.read_factory_settings(use_empty=True)\n"
                               "bpy.ops.wm.obj_import(filepath=r'" + Path + "')\n"
                               "ps = [o.matrix_world @ v.co for o in bpy.context.selected_objects for v in o.data.vertices]\n"
                               "f = sum(len(o.data.polygons) for o in bpy.context.selected_objects)\n"
                               "lo = [min(p[i] for p in ps) for i in range(3)]\n"
                               "hi = [max(p[i] for p in ps) for i in range(3)]\n"
                               "open(r'" + Report + "', 'w').write('%f %f %f %f %f %f %d %d\\n' % (*lo, *hi, len(ps), f))\n";
    const std::string ScriptPath = (Dir / "box.py").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before Blender reads it.
    std::ofstream(ScriptPath) << Script;
    bool Ok = false;
    // Without --python-exit-code an exception in the script would still let Blender exit with
    // success, and Ok would not show the failure.
    const std::string Log = pelmtest::CommandOutput("HOME='" + Home + "' XDG_CONFIG_HOME='" + Home + "' XDG_CACHE_HOME='" +
                                                        Home + "' blender --background -noaudio --factory-startup "
                                                               "--python-exit-code 1 --python '" + ScriptPath + "'",
                                                    &Ok);
    ASSERT_TRUE(Ok) << Log;
    std::ifstream In(Report);
    float Lo[3] = {}, Hi[3] = {};
    int Points = 0, Polygons = 0;
    ASSERT_TRUE(In >> Lo[0] >> Lo[1] >> Lo[2] >> Hi[0] >> Hi[1] >> Hi[2] >> Points >> Polygons) << Log;
    EXPECT_EQ(Points, Vertices);
    EXPECT_EQ(Polygons, Faces);
    for (int i = 0; i < 3; i++) {
        // Lo + Hi is twice the centre, so the tolerance lets the centre lie 0.005 from the origin
        // on each axis.
        EXPECT_NEAR(Lo[i] + Hi[i], 0.0f, 0.01f) << "axis " << i << ": " << Lo[i] << " " << Hi[i];
    }
}
