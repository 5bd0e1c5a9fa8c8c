// Importing a 100,000-quad OBJ for painting, subdivided three times to 6.4 million faces and
// points, against another library's OBJ import with vertex joining followed by a third
// library's uniform Catmull-Clark refinement of the same mesh to the same level. Ours also
// builds the point grids, cells and render meshes of the painting mesh. The ratio of the two
// times is what matters; the goal is at most 1.5.
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/MeshImport.h"
#include "comms/core/cCoreHooks.h"
#include "tests/app/paintmesh/MeshStateDigest.h"
#include "tests/app/paintmesh/OsdReference.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

void Quiet(comms::cLogLevel, const char *) {}

// A file of this run's, removed when the run ends.
struct TempFile {
    std::string Path;
    ~TempFile() {
        if (!Path.empty()) {
            std::remove(Path.c_str());
        }
    }
};

// The 400 x 250 torus as an OBJ with one texture coordinate per position, written once.
const std::string &TorusFile() {
    static const TempFile File{[] {
        const osdref::QuadMesh t = osdref::Torus(400, 250);
        const std::string p = "/tmp/pelm_import_bench_" + std::to_string(getpid()) + ".obj";
        FILE *f = std::fopen(p.c_str(), "w");
        if (f == nullptr) {
            std::fprintf(stderr, "Cannot write %s\n", p.c_str());
            std::exit(1);
        }
        for (size_t i = 0; i < t.Positions.size(); i++) {
            std::fprintf(f, "v %.6f %.6f %.6f\nvt %.6f %.6f\n", t.Positions[i].x, t.Positions[i].y, t.Positions[i].z,
                         float(i % 400) / 400.0f, float(i / 400) / 250.0f);
        }
        for (size_t q = 0; q < t.Quads.size(); q += 4) {
            std::fprintf(f, "f %d/%d %d/%d %d/%d %d/%d\n", t.Quads[q] + 1, t.Quads[q] + 1, t.Quads[q + 1] + 1,
                         t.Quads[q + 1] + 1, t.Quads[q + 2] + 1, t.Quads[q + 2] + 1, t.Quads[q + 3] + 1,
                         t.Quads[q + 3] + 1);
        }
        std::fclose(f);
        return p;
    }()};
    return File.Path;
}

int s_Levels = 3;

void BM_ImportAndSubdivide(benchmark::State &State) {
    comms::cCoreHooks::LogLine = Quiet;
    s_Levels = int(State.range(0));
    const std::string &Path = TorusFile();
    MeshImport_Services::LoadPatternTexture = [](const char *) {};
    MeshImport_Services::GetTextureID = [](const char *) { return -1; };
    // Keep UVs, smooth, the levels asked (three: 6.4 million faces), 6.4 million points.
    MeshImport_Services::AskAboutUV = [](ImportOptions &o, PolyMesh *) {
        o.Resolution = 6.4f;
        o.Preserve = false;
        o.Polygons *= 1 << (2 * s_Levels);
        return 1 + 8;
    };
    for (auto _ : State) {
        std::unique_ptr<PolyMesh> m(new PolyMesh);
        if (!m->ReadObj(Path.c_str(), true, nullptr, false)) {
            State.SkipWithError("import failed");
            break;
        }
        benchmark::DoNotOptimize(m->Positions[0].Pos);
        State.counters["faces"] = double(m->Faces.Count());
        State.PauseTiming();
        // With PELM_IMPORT_DIGEST set, what the import left, to compare builds.
        if (std::getenv("PELM_IMPORT_DIGEST") != nullptr) {
            std::fprintf(stderr, "levels %d digest %016llx\n", s_Levels,
                         static_cast<unsigned long long>(meshdigest::Of(*m)));
        }
        m.reset();
        State.ResumeTiming();
    }
}

void BM_OtherLibrariesImportAndSubdivide(benchmark::State &State) {
    const std::string &Path = TorusFile();
    for (auto _ : State) {
        Assimp::Importer Importer;
        const aiScene *Scene = Importer.ReadFile(Path, aiProcess_JoinIdenticalVertices);
        if (Scene == nullptr || Scene->mNumMeshes == 0) {
            State.SkipWithError("the other import failed");
            break;
        }
        const aiMesh &a = *Scene->mMeshes[0];
        osdref::QuadMesh q;
        q.Positions.reserve(a.mNumVertices);
        for (unsigned int i = 0; i < a.mNumVertices; i++) {
            q.Positions.push_back(comms::cVec3(a.mVertices[i].x, a.mVertices[i].y, a.mVertices[i].z));
        }
        for (unsigned int f = 0; f < a.mNumFaces; f++) {
            for (unsigned int k = 0; k < a.mFaces[f].mNumIndices; k++) {
                q.Quads.push_back(int(a.mFaces[f].mIndices[k]));
            }
        }
        std::unique_ptr<OpenSubdiv::Far::TopologyRefiner> r(osdref::Refiner(q, int(State.range(0))));
        std::vector<osdref::Vertex> v = osdref::Refine(*r, q);
        benchmark::DoNotOptimize(v.data());
        State.counters["faces"] = double(r->GetLevel(int(State.range(0))).GetNumFaces());
    }
}

} // namespace

// The argument is the number of levels; three is the goal's size.
BENCHMARK(BM_ImportAndSubdivide)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1)->Arg(2)->Arg(3);
BENCHMARK(BM_OtherLibrariesImportAndSubdivide)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1)->Arg(2)->Arg(3);
