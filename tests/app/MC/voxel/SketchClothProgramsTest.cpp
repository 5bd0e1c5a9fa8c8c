// A sketched disc and a draped cloth written as OBJ and read by other programs: assimp counts
// them, and Blender (ctest label "blender") finds the sketch's bounding box.
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/RayTestScene.h"
#include "tests/app/MC/VoxelTestUtil.h"
#include "app/MC/voxel/Cloth.h"
#include "app/MC/voxel/CubeStepper.h"
#include "app/MC/voxel/Sketch.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/pens/TexturePattern.h"
#include "app/render/RgbaImage.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

using comms::cVec3;

namespace {

// Takes the first occurrence of Key, skips the run of colons and spaces after it and reads the
// integer that follows: "\nFaces: 1200" with key "\nFaces" gives 1200. A missing key, no separator
// or no digits leaves -1, which fails the callers' checks. The newline in their keys ties the
// match to the start of a line.
int NumberAfter(const std::string &Text, const std::string &Key) {
    const size_t At = Text.find(Key);
    int v = -1;
    if (At != std::string::npos) {
        std::sscanf(Text.c_str() + At + Key.size(), "%*[: ]%d", &v);
    }
    return v;
}

// Lives at file scope so that the captureless TextureName lambda can reach it. It points into the
// static string in WriteSketchObj and is valid until the next call reassigns that string.
const char *ImagePath = nullptr;

// A disc of radius 20 on a 64-texel image laid in z = 0 (one texel per voxel, centre (32, 32)),
// sketched, meshed and written as OBJ. False when the file could not be made.
bool WriteSketchObj(const pelmtest::TempDir &Dir, const std::string &Path) {
    comms::RegisterImageCodecs();
    comms::cImage Image;
    if (!CreateRgbaImage(Image, 64, 64)) {
        return false;
    }
    uint32_t *p = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 64; x++) {
            p[y * 64 + x] = std::hypot(x - 32.0f, y - 32.0f) < 20.0f ? 0xFFFFFFFFu : 0xFF000000u;
        }
    }
    ARGB2RGBA(Image);
    // Static because ImagePath keeps its c_str() after this function returns.
    static std::string Png;
    Png = Dir.File("disc.png");
    if (!SaveRgbaImage(Image, Png.c_str())) {
        return false;
    }
    ImagePath = Png.c_str();
    // Only index 0 yields an image. A scale of 64 over 64 texels gives one voxel per texel, and
    // the centre (32, 32) lays the picture over 0 .. 64 in x and y.
    cVoxelSketch_Services::StillImage = [](int i, VoxStillImage &Out) {
        if (i != 0) {
            return false;
        }
        Out.TextureID = 0;
        Out.Enabled = true;
        Out.WidthScale = Out.HeightScale = 64;
        Out.Pos = cVec3(32, 32, 0);
        return true;
    };
    cVoxelSketch_Services::TextureName = [](int) { return ImagePath; };
    VolumeObject o;
    o.CreateSketch(0, 0.0f);
    // Must follow CreateSketch, which reads the image through these hooks.
    cVoxelSketch_Services::ResetAll();
    DropBackups(o);
    MeshAll(o);
    comms::cMeshConatainer m;
    // A result of 0 counts as failure, so an empty sketch is never written as a valid file.
    if (o.ToRawMesh(false, true, &m, comms::cMat4::Identity, false, 0) == 0) {
        return false;
    }
    return comms::cMeshIO::SaveMesh(m, Path.c_str());
}

} // namespace

TEST(SketchClothPrograms, AssimpReadsTheSketchAndTheCloth) {
    // The shell prints a path only when the program is found, so empty output means skip, not
    // fail.
    if (pelmtest::CommandOutput("command -v assimp").empty()) {
        GTEST_SKIP() << "assimp is not installed";
    }
    pelmtest::TempDir Dir;
    const std::string Sketch = Dir.File("sketch.obj");
    ASSERT_TRUE(WriteSketchObj(Dir, Sketch));
    // With -r assimp imports the file raw, without post-processing; the cloth call below omits it
    // because its counts rely on joining and triangulation.
    std::string Text = pelmtest::CommandOutput("assimp info '" + Sketch + "' -r");
    EXPECT_GT(NumberAfter(Text, "\nFaces"), 1000) << Text;

    // A 20,000-vertex cloth draped over a ball for a few steps.
    cVoxel_Services::NumProcessors = [] { return 4; };
    VolumeObject o;
    // The ball's top is at y = 30, so the cloth laid at y = 31 starts one voxel above it, roughly
    // centred over it in x and z.
    WriteBall(o, cVec3(50, 0, 50), 30.0f);
    FinishShape(o);
    ShowObjects({&o});
    // CurVObj is global and o is local, so the old pointer must be put back before the test ends.
    VolumeObject *Saved = CurVObj;
    CurVObj = &o;
    // The surface search needs an object in the layer list.
    SetupRandPoss();
    // Remembers whether the list was empty, so that the cleanup deletes only what this test added.
    const bool Listed = CurVTree->Count() == 0;
    if (Listed) {
        CurVTree->Add(new VolumeObject);
    }
    comms::cMeshConatainer m;
    // Vertices go row by row: column i of row j has index j * 100 + i, 20,000 in all.
    for (int j = 0; j < 200; j++) {
        for (int i = 0; i < 100; i++) {
            m.Positions.Add(cVec3(25 + 0.5f * i, 31, 0.5f * j));
        }
    }
    for (int j = 0; j + 1 < 200; j++) {
        for (int i = 0; i + 1 < 100; i++) {
            const int a = j * 100 + i;
            // Each quad is a header entry holding its corner count, followed by one entry per
            // corner. For a = 0 the corners are 0, 100, 101, 1, a walk round the edge whose
            // right-hand normal points up, away from the ball.
            m.Polys.Add(comms::cVec<int, 3>{{4, 0, 0}});
            for (int c : {a, a + 100, a + 101, a + 1}) {
                m.Polys.Add(comms::cVec<int, 3>{{c, 0, c}});
            }
        }
    }
    m.CalcNormals();
    comms::cObject Whole;
    Whole.Name = "cloth";
    m.Objects.Add(Whole);
    ClothSimStruct Sim;
    o.InitClothSimoulation(&Sim, &m);
    for (int s = 0; s < 5; s++) {
        o.ApplyGravityToMesh(&Sim);
    }
    CurVObj = Saved;
    if (Listed) {
        CurVTree->DeleteAll();
    }
    // This static tree and the service hooks outlive the test, so both are cleared while o still
    // exists.
    VORenderQueue::LastVisTree.Clear();
    cVoxel_Services::ResetAll();
    const std::string Cloth = Dir.File("cloth.obj");
    ASSERT_TRUE(comms::cMeshIO::SaveMesh(m, Cloth.c_str()));
    // Joined and triangulated: one vertex per position, two triangles per quad.
    Text = pelmtest::CommandOutput("assimp info '" + Cloth + "'");
    // Joining merges equal vertices, so 20,000 also requires that no two cloth points coincide.
    // The 99 * 199 quads give 39,402 triangles.
    EXPECT_EQ(NumberAfter(Text, "\nVertices"), 20000) << Text;
    EXPECT_EQ(NumberAfter(Text, "\nFaces"), 2 * 99 * 199) << Text;
}

TEST(SketchClothPrograms, BlenderFindsTheSketchBox) {
    if (pelmtest::CommandOutput("command -v blender").empty()) {
        GTEST_SKIP() << "Blender is not installed";
    }
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("sketch.obj"), Report = Dir.File("box.txt"), Home = Dir.File("home");
    ASSERT_TRUE(WriteSketchObj(Dir, Path));
    // A private home keeps the user's own Blender configuration out of the run.
    pelmtest::CommandOutput("mkdir -p '" + Home + "'");
    // Starting from an empty scene makes the imported mesh the selected object. Vertices go
    // through matrix_world because the axis conversion may sit in the object's transform; the
    // report holds one "min max" line per axis.
    const std::string Script = "import bpy\n"
                               "bpy.ops.wm.read_factory_settings(use_empty=True)\n"
                               "bpy.ops.import_scene.obj(filepath=r'" + Path + "', axis_forward='-Z', axis_up='Y')\n"
                               "o = bpy.context.selected_objects[0]\n"
                               "ps = [o.matrix_world @ v.co for v in o.data.vertices]\n"
                               "f = open(r'" + Report + "', 'w')\n"
                               "for k in range(3):\n"
                               "    f.write('%f %f\\n' % (min(p[k] for p in ps), max(p[k] for p in ps)))\n";
    const std::string ScriptPath = Dir.File("box.py");
    // The temporary stream closes at the end of this statement, so the script is fully on disk
    // before Blender starts.
    std::ofstream(ScriptPath) << Script;
    bool Ok = false;
    // Blender handles its arguments in order, so --python-exit-code has to precede --python for a
    // script exception to end in a failing exit status.
    const std::string Log = pelmtest::CommandOutput("HOME='" + Home + "' XDG_CONFIG_HOME='" + Home + "' XDG_CACHE_HOME='" +
                                                        Home + "' blender --background -noaudio --factory-startup "
                                                               "--python-exit-code 1 --python '" + ScriptPath + "'",
                                                    &Ok);
    ASSERT_TRUE(Ok) << Log;
    std::ifstream In(Report);
    float Lo[3], Hi[3];
    for (int k = 0; k < 3; k++) {
        ASSERT_TRUE(In >> Lo[k] >> Hi[k]) << Log;
    }
    // Whatever axes Blender turns the file to: the disc spans 40 voxels across two of them,
    // the extrusion fills the box's depth (-8 .. 16) along the third.
    float Extent[3] = {Hi[0] - Lo[0], Hi[1] - Lo[1], Hi[2] - Lo[2]};
    // Sorting removes the dependence on axis order: the depth, at most about 24, comes first and
    // the two disc diameters of 2 * 20 follow.
    std::sort(Extent, Extent + 3);
    EXPECT_NEAR(Extent[1], 40.0f, 2.0f);
    EXPECT_NEAR(Extent[2], 40.0f, 2.0f);
    EXPECT_GT(Extent[0], 10.0f);
}
