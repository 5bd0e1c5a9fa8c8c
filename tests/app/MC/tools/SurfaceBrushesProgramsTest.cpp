// A mirrored clay stroke and a mirrored sideways move on a voxel ball of radius 40, folded back
// into voxels and remeshed, held against other programs: the export opens in assimp, Blender
// (ctest label "blender") finds it closed and its box symmetric about the mirror plane, and the
// folded voxels agree with OpenVDB's level set of the edited triangles on inside and outside.
#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/voxel/SurfaceKernels.h"
#include "app/MC/voxel/VoxelExport.h"
#include "app/MC/voxel/VoxelMeshServices.h"
#include "tests/app/MC/BrushScene.h"
#include "tests/app/MC/CellSoup.h"
#include "tests/app/MC/SurfacePickScene.h"
#include "tests/support/TestUtil.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using comms::cVec3;

namespace {

class SurfaceBrushesPrograms : public SurfacePickScene {
protected:
    void SetUp() override {
        SurfacePickScene::SetUp();
        m_Scene = std::make_unique<BrushScene>(1);
        m_Pressure = SM::Pressure;
        m_PenRadius = GeneralPen::PenRadius;
        SM::Pressure = 1;
        GeneralPen::DeepDegree = 0.5f;
        GeneralPen::CurrentShapePtr = &m_Dome;
        cVoxelMesh_Services::AskParams = [](const char *, BaseClass *, void (*)(int)) { return 2; };
        m_Dir = std::make_unique<pelmtest::TempDir>();
    }
    void TearDown() override {
        SM::Pressure = m_Pressure;
        GeneralPen::PenRadius = m_PenRadius;
        m_Scene.reset();
        SurfacePickScene::TearDown();
    }

    // The ball edited: five clay steps across its top and a pull out of its +x side, each
    // mirrored across x = 0. Edited takes the cell triangles before the fold-back.
    VolumeObject &EditedBall(VdbMesh &Edited) {
        VolumeObject &o = Ball(cVec3(0, 0.3f, 0.2f), 40);
        o.SurfaceMode = true;
        GeneralPen::PenRadius = SM::Radius = 8;
        for (int k = 0; k < 5; k++) {
            const cVec3 n = FastNormalized(cVec3(12, -10.0f + 5.0f * float(k), 35));
            SM::LastNormal = n;
            o.SetSurfPlaneSymm(n * 40 + cVec3(0, 0.3f, 0.2f), 8, 1.5f, cVec3(0, 1, 0), 0);
        }
        GeneralPen::PenRadius = SM::Radius = 10;
        SM::LastNormal = cVec3(1, 0, 0);
        o.MoveSurfaceSymm(cVec3(40, 0.3f, 0.2f), 10, cVec3(5, 0, 0), false);
        Edited = CellSoup(o);
        o.ApplyMeshChange(false);
        MeshAll(o);
        return o;
    }

    std::string Path(const char *Name) const { return (fs::path(m_Dir->Path()) / Name).string(); }

    std::unique_ptr<BrushScene> m_Scene;
    std::unique_ptr<pelmtest::TempDir> m_Dir;
    SpherePen m_Dome;
    float m_Pressure = 1, m_PenRadius = 1;
};

// Writes the object through the voxel export as OBJ (the welded surface, reduction declined).
bool Export(VolumeObject &o, const std::string &File) {
    CurVObj = &o;
    return ExportVoxMesh(true, File.c_str());
}

} // namespace

TEST_F(SurfaceBrushesPrograms, TheFoldedBackVoxelsAgreeWithOpenVdbOnTheEditedTriangles) {
    VdbMesh Edited;
    VolumeObject &o = EditedBall(Edited);
    ASSERT_GT(Edited.Triangles.size(), 10000u);
    VdbLevelSet Ls;
    Ls.FromMesh(Edited.Points, Edited.Triangles, 3.0f);
    VOCellCash Cache;
    int64_t Compared = 0, Wrong = 0;
    for (int z = -48; z <= 48; z++) {
        for (int y = -48; y <= 48; y++) {
            for (int x = -50; x <= 50; x++) {
                const float d = Ls.Value(x, y, z);
                if (std::abs(d) <= 1.0f) {
                    continue;
                }
                Compared++;
                const bool Inside = o.GetPreciseValue(x, y, z, Cache, false) > 0x8000;
                Wrong += Inside != (d < 0) ? 1 : 0;
            }
        }
    }
    EXPECT_GT(Compared, 500000);
    EXPECT_EQ(Wrong, 0);
    // The pull and the clay moved the surface: the +x side reaches past the ball.
    float MaxX = -1e9f, MinX = 1e9f;
    for (const auto &p : CellSoup(o).Points) {
        MaxX = std::max(MaxX, p[0]);
        MinX = std::min(MinX, p[0]);
    }
    EXPECT_GT(MaxX, 42.0f);
    EXPECT_NEAR(MinX + MaxX, 0.0f, 0.1f);
}

TEST_F(SurfaceBrushesPrograms, AssimpOpensTheExport) {
    if (pelmtest::CommandOutput("command -v assimp").empty()) {
        GTEST_SKIP() << "assimp is not installed";
    }
    VdbMesh Edited;
    VolumeObject &o = EditedBall(Edited);
    const std::string File = Path("edited.obj");
    ASSERT_TRUE(Export(o, File));
    bool Ok = false;
    const std::string Info = pelmtest::CommandOutput("assimp info '" + File + "' -r", &Ok);
    ASSERT_TRUE(Ok) << Info;
    long Faces = -1;
    const size_t At = Info.find("\nFaces");
    ASSERT_NE(At, std::string::npos) << Info;
    std::sscanf(Info.c_str() + At + 6, "%*[: ]%ld", &Faces);
    EXPECT_GT(Faces, 10000) << Info;
}

TEST_F(SurfaceBrushesPrograms, BlenderFindsTheExportClosedAndSymmetric) {
    if (pelmtest::CommandOutput("command -v blender").empty()) {
        GTEST_SKIP() << "Blender is not installed";
    }
    VdbMesh Edited;
    VolumeObject &o = EditedBall(Edited);
    const std::string File = Path("edited.obj"), Report = Path("report.txt"), Home = Path("home");
    ASSERT_TRUE(Export(o, File));
    fs::create_directories(Home);
    const std::string Script = "import bpy, bmesh\n"
                               "bpy.ops.wm.read_factory_settings(use_empty=True)\n"
                               "bpy.ops.import_scene.obj(filepath=r'" + File + "', split_mode='OFF')\n"
                               "o = bpy.context.selected_objects[0]\n"
                               "bm = bmesh.new()\n"
                               "bm.from_mesh(o.data)\n"
                               "bad = sum(1 for e in bm.edges if not e.is_manifold)\n"
                               "xs = [v.co.x for v in bm.verts]\n"
                               "open(r'" + Report + "', 'w').write('%d %d %f %f\\n' % (bad, len(bm.faces), min(xs), max(xs)))\n";
    const std::string ScriptPath = Path("check.py");
    std::ofstream(ScriptPath) << Script;
    bool Ok = false;
    const std::string Log = pelmtest::CommandOutput("HOME='" + Home + "' XDG_CONFIG_HOME='" + Home + "' XDG_CACHE_HOME='" +
                                                        Home + "' blender --background -noaudio --factory-startup "
                                                               "--python-exit-code 1 --python '" + ScriptPath + "'",
                                                    &Ok);
    ASSERT_TRUE(Ok) << Log;
    std::ifstream In(Report);
    int Bad = -1, Faces = 0;
    float Lo = 0, Hi = 0;
    ASSERT_TRUE(In >> Bad >> Faces >> Lo >> Hi) << Log;
    EXPECT_EQ(Bad, 0) << "non-manifold edges";
    EXPECT_GT(Faces, 10000);
    EXPECT_NEAR(Lo + Hi, 0.0f, 0.1f) << Lo << " " << Hi;
    EXPECT_GT(Hi, 42.0f);
}
