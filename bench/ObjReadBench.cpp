// Loading a one-million-triangle OBJ file (positions, texture coordinates, normals) with our
// reader and with two other readers, in one run.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <tiny_obj_loader.h>

#include <cstdio>
#include <string>

#include "comms/core/cCoreHooks.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "excomms/cMeshObj.h"

namespace {

// Stays installed as the log hook for the rest of the run, so log output does not enter the
// timings.
void Quiet(comms::cLogLevel, const char *) {}

// A 707 x 707 quad grid cut into 999,698 triangles, written once per run.
const std::string &TestFile() {
    // A function-local static: the first benchmark to call builds and saves the mesh, and later
    // calls only return the path. The readers call this before their loops, so the writing is not
    // timed.
    static const std::string Path = [] {
        comms::cCoreHooks::LogLine = Quiet;
        const std::string p = "/tmp/pelm-bench-1m.obj";
        comms::cMeshConatainer::PlaneArgs Args;
        Args.Width = Args.Height = 10.0f;
        Args.SegmentsX = Args.SegmentsY = 707;
        comms::cMeshConatainer *m = comms::cMeshConatainer::GenPlane(Args);
        comms::cObject Object;
        Object.Name = "plane";
        m->Objects.Add(Object);
        comms::cSurface Surface;
        Surface.Name = "plane";
        m->Surfaces.Add(Surface);
        // Each quad becomes two triangles, 2 * 707 * 707 = 999,698, the count OurReader checks. It
        // has to come before the save so that the file holds triangles.
        m->Triangulate();
        comms::cMeshIO::SaveMesh(*m, p.c_str());
        delete m;
        return p;
    }();
    return Path;
}

void OurReader(benchmark::State &State) {
    const std::string &Path = TestFile();
    for (auto _ : State) {
        comms::cData Data;
        Data.SetFilePn(Path.c_str(), false);
        comms::cMeshObj Codec;
        comms::cMeshConatainer *m = Codec.Decode(Data);
        benchmark::DoNotOptimize(m);
        // The null test comes first, so a failed decode is reported without touching the mesh.
        if (m == nullptr || m->GetPolyCount() != 999698) State.SkipWithError("wrong mesh");
        // The caller owns the decoded mesh. Freeing it here keeps memory flat between passes and
        // counts the release in the time.
        delete m;
    }
}

void AssimpReader(benchmark::State &State) {
    const std::string &Path = TestFile();
    for (auto _ : State) {
        // The importer owns the scene and frees it when it goes out of scope, so this reader's
        // release is timed as well.
        Assimp::Importer Importer;
        // Flags of 0 ask for no post-processing steps.
        const aiScene *Scene = Importer.ReadFile(Path, 0);
        benchmark::DoNotOptimize(Scene);
        if (Scene == nullptr) State.SkipWithError("no scene");
    }
}

void TinyObjReader(benchmark::State &State) {
    const std::string &Path = TestFile();
    for (auto _ : State) {
        tinyobj::attrib_t Attrib;
        std::vector<tinyobj::shape_t> Shapes;
        std::vector<tinyobj::material_t> Materials;
        std::string Warn, Err;
        // The final false turns triangulation off, as the file already holds triangles.
        const bool Ok = tinyobj::LoadObj(&Attrib, &Shapes, &Materials, &Warn, &Err, Path.c_str(), "/tmp/", false);
        benchmark::DoNotOptimize(Attrib);
        if (!Ok) State.SkipWithError("not loaded");
    }
}

} // namespace

BENCHMARK(OurReader)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(AssimpReader)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(TinyObjReader)->Unit(benchmark::kMillisecond)->MinTime(3.0);
