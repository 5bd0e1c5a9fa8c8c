// Loading a one-million-triangle binary FBX 7.4 file (zlib arrays, per-corner normals, indexed
// UVs, one material) through LoadMesh and with assimp's FBX importer, in one run: the file
// Blender writes from tests/data/fbx/make_blender_files.py (where blender is installed), and the
// same grid written by the tests' fixture writer.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/support/FbxBuilder.h"

namespace {

// Times two readers on the same pair of grid files. Each path comes from a function-local static
// that makes the file on first use, and the benchmark functions fetch it before their timed loop
// starts, so making the file is not measured. Ours and Theirs hold the loops: they load the path,
// compare the result with what the grid must give, and free it again. An empty path means that
// Blender could not produce its file, and the run is then skipped.
void Quiet(comms::cLogLevel, const char *) {}

constexpr int Cells = 707; // 707 x 707 quads, 999,698 triangles

// The grid as one mesh node, written once per run.
const std::string &TestFile() {
    static const std::string Path = [] {
        comms::cCoreHooks::LogLine = Quiet;
        using namespace pelmtest::fbx;
        MeshData m;
        const int Side = Cells + 1;
        for (int y = 0; y < Side; y++) {
            for (int x = 0; x < Side; x++) {
                m.Vertices.insert(m.Vertices.end(), {x * 0.01, y * 0.01, 0.0});
                m.UVs.insert(m.UVs.end(), {x / double(Cells), y / double(Cells)});
            }
        }
        for (int y = 0; y < Cells; y++) {
            for (int x = 0; x < Cells; x++) {
                const int64_t a = y * Side + x, b = a + 1, c = a + Side + 1, d = a + Side;
                // FBX marks the end of a polygon by storing its last corner as the bitwise
                // complement. With 708 points to a row, the first cell has a = 0, b = 1, c = 709,
                // d = 708 and gives 0, 1, -710, then 0, 709, -709.
                for (int64_t k : {a, b, ~c, a, c, ~d}) m.Polygons.push_back(k);
                // UV indices carry no end mark, so the corners go in without the complement. UVs
                // were added in point order, so the point's index serves for them too.
                for (int64_t k : {a, b, c, a, c, d}) m.UVIndex.push_back(k);
            }
        }
        // One normal of three doubles per polygon corner, 2,999,094 corners in all.
        m.Normals.reserve(m.Polygons.size() * 3);
        for (size_t i = 0; i < m.Polygons.size(); i++) m.Normals.insert(m.Normals.end(), {0.0, 0.0, 1.0});
        m.Materials = {0};
        m.MaterialMapping = "AllSame";
        SceneMaker s(true);
        const int64_t Model = s.Model("Grid", "Mesh", 0);
        s.Mesh(Model, m);
        s.Material("Surface", Model);
        const std::string p = "/tmp/pelm-bench-1m.fbx";
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before a reader is given the path.
        std::ofstream(p, std::ios::binary) << s.File(7400, true);
        return p;
    }();
    return Path;
}

// The grid as Blender's exporter writes it; empty when blender cannot be run.
const std::string &BlenderFile() {
    static const std::string Path = [] {
        const std::string Script = std::string(PELM_SOURCE_DIR) + "/tests/data/fbx/make_blender_files.py";
        const std::string Out = "/tmp/pelm-bench-blender-1m.fbx";
        const std::string Side = std::to_string(Cells);
        // Blender stops reading its own options at "--"; the grid arguments after it are for the
        // script.
        const char *Argv[] = {"blender", "--background", "--factory-startup", "--python", Script.c_str(),
                              "--", "grid", Out.c_str(), Side.c_str(), nullptr};
        pid_t Pid = 0;
        int Status = 0;
        // The tests run left to right, so waitpid is reached only after a successful spawn. A
        // child that was killed or returned a nonzero code also gives the empty path.
        if (posix_spawnp(&Pid, "blender", nullptr, nullptr, const_cast<char **>(Argv), environ) != 0 ||
            waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
            return std::string();
        return Out;
    }();
    return Path;
}

void Ours(benchmark::State &State, const std::string &Path, int Polygons) {
    if (Path.empty()) {
        State.SkipWithError("blender is not installed");
        return;
    }
    for (auto _ : State) {
        comms::cMeshConatainer *m = comms::cMeshIO::LoadMesh(Path.c_str());
        benchmark::DoNotOptimize(m);
        if (m == nullptr || m->GetPolyCount() != Polygons) State.SkipWithError("wrong mesh");
        // Freeing belongs to the timed work on both sides: in Theirs the Importer owns the scene
        // and releases it at the end of each pass.
        delete m;
    }
}

void Theirs(benchmark::State &State, const std::string &Path) {
    if (Path.empty()) {
        State.SkipWithError("blender is not installed");
        return;
    }
    for (auto _ : State) {
        Assimp::Importer Importer;
        const aiScene *Scene = Importer.ReadFile(Path, 0);
        benchmark::DoNotOptimize(Scene);
        if (Scene == nullptr || Scene->mNumMeshes != 1) State.SkipWithError("no scene");
    }
}

} // namespace

void OurReaderBlenderFile(benchmark::State &State) { Ours(State, BlenderFile(), Cells * Cells); } // quads
void AssimpReaderBlenderFile(benchmark::State &State) { Theirs(State, BlenderFile()); }
// The fixture file holds two triangles per cell, so 999,698 polygons are expected here against
// 499,849 for the quads.
void OurReader(benchmark::State &State) { Ours(State, TestFile(), 2 * Cells * Cells); }
void AssimpReader(benchmark::State &State) { Theirs(State, TestFile()); }

BENCHMARK(OurReaderBlenderFile)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(AssimpReaderBlenderFile)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(OurReader)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(AssimpReader)->Unit(benchmark::kMillisecond)->MinTime(3.0);
