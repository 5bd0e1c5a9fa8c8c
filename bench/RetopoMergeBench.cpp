// A 100,000-quad retopology mesh merged into a 1,000,000-face scene mesh as a patch (written to
// the temporary OBJ, imported, appended), against Blender importing the same temporary OBJ and
// joining it to a 1,000,000-face grid object, timed inside Blender's script (its start-up and
// the grid's making left out). The Blender row is skipped where it is not installed. One
// iteration each: the scene mesh grows with every merge.
#include "bench/BenchRun.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/core/BinStream.h"
#include "app/retopo/RetopoTool.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <locale>
#include <string>

namespace {

const std::string &Folder() {
    static std::string Dir = [] {
        char Name[] = "/tmp/pelm_merge_bench_XXXXXX";
        return std::string(mkdtemp(Name) != nullptr ? Name : "/tmp");
    }();
    return Dir;
}

// An nx x ny grid of unit quads at height z, as OBJ.
void WriteGrid(const std::string &Path, int nx, int ny, float z) {
    std::ofstream f(Path);
    f.imbue(std::locale::classic());
    for (int j = 0; j <= ny; j++) {
        for (int i = 0; i <= nx; i++) {
            f << "v " << i << ' ' << j << ' ' << z << '\n';
        }
    }
    for (int j = 0; j < ny; j++) {
        for (int i = 0; i < nx; i++) {
            const int a = j * (nx + 1) + i + 1;
            f << "f " << a << ' ' << a + 1 << ' ' << a + nx + 2 << ' ' << a + nx + 1 << '\n';
        }
    }
}

void BM_OurPatchMerge(benchmark::State &State) {
    cMain_WorkPath = Folder().c_str();
    SetTempFileFolder(Folder().c_str());
    const std::string Scene = Folder() + "/scene.obj";
    WriteGrid(Scene, 1000, 1000, 0);
    RetopoTool T;
    UV_map_Tool::LastActive = &T;
    // The retopology mesh: 400 x 250 quads just above the scene, in scene units.
    {
        const std::string Retopo = Folder() + "/retopo.obj";
        WriteGrid(Retopo, 400, 250, 1);
        T.Mesh.Clear();
        T.Mesh.Layers.Add(new RetopoGroup);
        ClusteredMesh &M = T.Mesh;
        for (int j = 0; j <= 250; j++) {
            for (int i = 0; i <= 400; i++) {
                M.GetNewVert(comms::cVec3(float(i), float(j), 1), comms::cVec3(0, 0, 1));
            }
        }
        DynArray<unsigned int> L;
        for (int j = 0; j < 250; j++) {
            for (int i = 0; i < 400; i++) {
                const unsigned a = unsigned(j * 401 + i);
                L.Clear();
                L.Add(a), L.Add(a + 1), L.Add(a + 402), L.Add(a + 401);
                M.FromDA(M.GetNewFace(), L);
            }
        }
        M.CreateTopoLists();
    }
    for (auto _ : State) {
        State.PauseTiming();
        PMS.Clear(true);
        if (!PMS.ReadObj(Scene.c_str(), true, nullptr, false)) {
            State.SkipWithError("the scene did not load");
            break;
        }
        const float Scale = PMS.ModelScale;
        // The retopology mesh lives in scene units.
        for (int v = 0; v < T.Mesh.Verts.Count(); v++) {
            T.Mesh.Verts[v] = (T.Mesh.Verts[v] - PMS.ExportOffset) * Scale;
        }
        const int F0 = PMS.Faces.Count();
        State.ResumeTiming();
        T.MergePatchIntoScene(0);
        State.PauseTiming();
        State.counters["faces_added"] = double(PMS.Faces.Count() - F0);
        State.counters["scene_faces"] = double(F0);
        State.ResumeTiming();
    }
    UV_map_Tool::LastActive = nullptr;
}
BENCHMARK(BM_OurPatchMerge)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BlenderImportJoin(benchmark::State &State) {
    // The same temporary file as ours writes, the retopology grid.
    const std::string Obj = Folder() + "/retopo.obj", Report = Folder() + "/blender.txt",
                      Script = Folder() + "/join.py";
    WriteGrid(Obj, 400, 250, 1);
    {
        std::ofstream s(Script);
        s << "import bpy, sys, time\n"
             "a = sys.argv[sys.argv.index('--') + 1:]\n"
             "bpy.ops.object.select_all(action='SELECT')\n"
             "bpy.ops.object.delete()\n"
             "bpy.ops.mesh.primitive_grid_add(x_subdivisions=1001, y_subdivisions=1001, size=1000)\n"
             "scene = bpy.context.view_layer.objects.active\n"
             "t0 = time.perf_counter()\n"
             "bpy.ops.wm.obj_import(filepath=a[0], forward_axis='Y', up_axis='Z')\n"
             "for o in bpy.context.scene.objects: o.select_set(True)\n"
             "bpy.context.view_layer.objects.active = scene\n"
             "bpy.ops.object.join()\n"
             "t1 = time.perf_counter()\n"
             "m = bpy.context.view_layer.objects.active.data\n"
             "open(a[1], 'w').write('faces %d seconds %f\\n' % (len(m.polygons), t1 - t0))\n";
    }
    for (auto _ : State) {
        if (!benchsupport::RunQuiet({"blender", "-b", "-noaudio", "--factory-startup", "--python-exit-code", "1",
                                     "--python", Script, "--", Obj, Report})) {
            State.SkipWithError("Blender did not run");
            break;
        }
        double Faces = 0, Seconds = 0;
        FILE *f = std::fopen(Report.c_str(), "r");
        if (f == nullptr || std::fscanf(f, "faces %lf seconds %lf", &Faces, &Seconds) != 2) {
            if (f != nullptr) {
                std::fclose(f);
            }
            State.SkipWithError("no report from Blender");
            break;
        }
        std::fclose(f);
        State.SetIterationTime(Seconds);
        State.counters["faces_after"] = Faces;
    }
}
BENCHMARK(BM_BlenderImportJoin)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

