// Loading a two-million-triangle mesh as binary STL (corners welded into shared positions) and
// as binary PLY, with our readers and with assimp's importer joining identical vertices, in
// one run.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <string>

#include "comms/core/cCoreHooks.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "excomms/cMeshPly.h"
#include "excomms/cMeshStl.h"

namespace {

// 1000 x 1000 quads of two triangles each; both readers check their result against it.
constexpr int Triangles = 2000000;

void Quiet(comms::cLogLevel, const char *) {}

// A 1000 x 1000 quad grid cut into 2,000,000 triangles, written once per run as Ext.
const std::string &TestFile(const char *Ext) {
    // One slot per format, picked by the first letter: "stl" uses slot 0, anything else slot 1. A
    // third extension would therefore get the PLY path.
    static std::string Paths[2];
    std::string &Path = Paths[Ext[0] == 's' ? 0 : 1];
    if (Path.empty()) {
        comms::cCoreHooks::LogLine = Quiet;
        Path = std::string("/tmp/pelm-bench-2m.") + Ext;
        comms::cMeshConatainer::PlaneArgs Args;
        Args.Width = Args.Height = 10.0f;
        Args.SegmentsX = Args.SegmentsY = 1000;
        comms::cMeshConatainer *m = comms::cMeshConatainer::GenPlane(Args);
        // The quads must be split before saving, since STL stores only triangles and the readers
        // expect the triangle count.
        m->Triangulate();
        comms::cMeshIO::SaveMesh(*m, Path.c_str());
        delete m;
    }
    return Path;
}

// Getting the path before the loop keeps writing the file out of the timing. Data, decoding and
// the mesh's deletion are all inside it.
template <class Codec> void OurReader(benchmark::State &State, const char *Ext) {
    const std::string &Path = TestFile(Ext);
    for (auto _ : State) {
        comms::cData Data;
        Data.SetFilePn(Path.c_str(), false);
        Codec c;
        comms::cMeshConatainer *m = c.Decode(Data);
        benchmark::DoNotOptimize(m);
        // 1000 segments a side give 1001 x 1001 = 1,002,001 positions, whereas unwelded triangles
        // would have 6,000,000 corners, so this also proves the welding. The null test must come
        // first.
        if (m == nullptr || m->GetPolyCount() != Triangles || m->Positions.Count() != 1001 * 1001) {
            State.SkipWithError("wrong mesh");
        }
        // Also reached after a failed decode, where deleting null does nothing.
        delete m;
    }
}

// The importer owns the scene and frees it at the end of each iteration, so cleanup is timed here
// as it is in OurReader.
void AssimpReader(benchmark::State &State, const char *Ext) {
    const std::string &Path = TestFile(Ext);
    for (auto _ : State) {
        Assimp::Importer Importer;
        const aiScene *Scene = Importer.ReadFile(Path, aiProcess_JoinIdenticalVertices);
        benchmark::DoNotOptimize(Scene);
        if (Scene == nullptr || Scene->mNumMeshes != 1 || Scene->mMeshes[0]->mNumFaces != unsigned(Triangles)) {
            State.SkipWithError("no scene");
        }
    }
}

// The extension must match the codec, as it alone selects which file is read.
void OurStl(benchmark::State &State) { OurReader<comms::cMeshStl>(State, "stl"); }
void AssimpStl(benchmark::State &State) { AssimpReader(State, "stl"); }
void OurPly(benchmark::State &State) { OurReader<comms::cMeshPly>(State, "ply"); }
void AssimpPly(benchmark::State &State) { AssimpReader(State, "ply"); }

} // namespace

// Whichever benchmark of a format runs first writes its file, so each also works when run alone
// through a filter.
BENCHMARK(OurStl)->Unit(benchmark::kMillisecond);
BENCHMARK(AssimpStl)->Unit(benchmark::kMillisecond);
BENCHMARK(OurPly)->Unit(benchmark::kMillisecond);
BENCHMARK(AssimpPly)->Unit(benchmark::kMillisecond);
