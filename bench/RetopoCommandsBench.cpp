// The retopology tool's commands on a mesh of 500 x 400 quads (200,000, with UVs):
// - BM_ExportRawMesh: the export command writing the whole mesh as OBJ (dialog answered), against
//   BM_BlenderObjExport: Blender's OBJ export of the same file, timed inside its own script
//   (skipped where Blender is not installed). Goal: at most 1.0x Blender's time.
// - BM_RectSelection: a rectangle over the whole mesh selecting its vertices, faces and edges
//   (its selection undo record included); its time over 16.7 ms is its share of a frame. Goal:
//   at most 0.5 of the budget. BM_SelectionUndoRecord: that record alone.
#include "bench/BenchRun.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/retopo/RetopoTool.h"
#include "app/retopo/UVUndo.h"
#include "app/scene/UndoMaster.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/ButtonManager.h"
#include "tests/app/retopo/Shapes.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr int Nx = 500, Ny = 400;

std::string g_Path;

struct Setup {
    RetopoTool T;
    std::string Dir;

    Setup() {
        char Folder[] = "/tmp/pelm_retopo_bench_XXXXXX";
        Dir = mkdtemp(Folder) != nullptr ? Folder : "/tmp";
        cMain_WorkPath = Dir.c_str();
        ForgetSafeUserFolders();
        SetTempFileFolder(Dir.c_str());
        UndoMaster::ResetFolder();
        RetopoUndo_InstallHooks();
        UndoMaster::Init();
        UV_map_Tool::LastActive = &T;
        UV_map_Tool::RetopoInstance = &T;
        PMS.ModelScale = 1;
        // World x in [-100, 100], y in [-80, 80]; the view maps world (x, y) to pixel (x + 100, 100 - y).
        retopotest::Load(T.Mesh, retopotest::Grid(Nx, Ny, 0.4f, comms::cVec3(-100, -80, 0)));
        for (int v = 0; v < T.Mesh.Verts.Count(); v++) {
            const comms::cVec3 &p = T.Mesh.Verts[v];
            T.Mesh.UVVerts.Add(uv_vertexx{unsigned(v), 0, (p.x + 100) / 200, (p.y + 80) / 160});
        }
        DynArray<unsigned int> L;
        for (int f = 0; f < T.Mesh.Faces.Count(); f++) {
            T.Mesh.ToDA(unsigned(f), L);
            T.Mesh.FromDAUV(unsigned(f), L);
        }
        T.Mesh.RetopoMode = true;
        ButtonManagerHooks::ShowFileDialog = [](BasicFileDialog &d, DString &) {
            d.FilePath = g_Path.c_str();
            return true;
        };
    }
};

Setup &S() {
    static Setup *s = new Setup; // kept to the end of the run
    return *s;
}

void BM_ExportRawMesh(benchmark::State &State) {
    Setup &s = S();
    g_Path = s.Dir + "/ours.obj";
    for (auto _ : State) {
        s.T.ExportRawMesh();
    }
    State.counters["quads"] = Nx * Ny;
}
BENCHMARK(BM_ExportRawMesh)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BlenderObjExport(benchmark::State &State) {
    Setup &s = S();
    g_Path = s.Dir + "/ours.obj";
    s.T.ExportRawMesh();
    const std::string Theirs = s.Dir + "/theirs.obj", Report = s.Dir + "/report.txt";
    const std::string Script = std::string(PELM_SOURCE_DIR) + "/tests/data/retopo/obj_export_time.py";
    int Vertices = 0;
    for (auto _ : State) {
        if (!benchsupport::RunQuiet({"blender", "--background", "-noaudio", "--factory-startup", "--python-exit-code",
                                     "1", "--python", Script, "--", g_Path, Theirs, Report})) {
            State.SkipWithError("Blender did not run");
            break;
        }
        double Seconds = 0;
        FILE *f = std::fopen(Report.c_str(), "r");
        if (f == nullptr || std::fscanf(f, "seconds %lf vertices %d", &Seconds, &Vertices) != 2) {
            if (f != nullptr) {
                std::fclose(f);
            }
            State.SkipWithError("no report from Blender");
            break;
        }
        std::fclose(f);
        State.SetIterationTime(Seconds);
    }
    State.counters["vertices"] = Vertices;
}
BENCHMARK(BM_BlenderObjExport)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RectSelection(benchmark::State &State) {
    Setup &s = S();
    InitVP = Rct{0, 0, 200, 200};
    comms::cMat4 M = comms::cMat4::Identity;
    M.m[0][0] = M.m[1][1] = 0.01f;
    M.m[2][2] = -1.0f;
    IRS->SetWorldViewProjTM(M);
    GeneralPen::SelectionMode = 1;
    GeneralPen::BorderWidth = 0;
    GeneralPen::EnableFarPlane = false;
    const float R[4] = {0, 0, 200, 200};
    std::copy(R, R + 4, GeneralPen::RectSelection);
    s.T.UV_WorkMode = 13;
    s.T.TweakVerts = s.T.TweakFaces = s.T.TweakEdges = true;
    for (auto _ : State) {
        s.T.OnRectSelectionEnd(Rct{R[0], R[1], R[2], R[3]});
        State.PauseTiming();
        UndoMaster::RemoveAllFromDisk();
        State.ResumeTiming();
    }
    State.counters["verts"] = s.T.Mesh.SelVerts.Count();
    State.counters["faces"] = s.T.Mesh.SelFaces.Count();
    State.counters["edges"] = s.T.Mesh.SelEdges.Count();
}
BENCHMARK(BM_RectSelection)->Unit(benchmark::kMillisecond);

// The selection undo record the rectangle writes first, alone, with all the elements selected.
void BM_SelectionUndoRecord(benchmark::State &State) {
    Setup &s = S();
    for (auto _ : State) {
        UV_Undo::Drop(true);
        State.PauseTiming();
        UndoMaster::RemoveAllFromDisk();
        State.ResumeTiming();
    }
    State.counters["verts"] = s.T.Mesh.SelVerts.Count();
}
BENCHMARK(BM_SelectionUndoRecord)->Unit(benchmark::kMillisecond);

} // namespace
