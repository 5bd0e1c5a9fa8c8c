// Loading a one-million-polygon LWO2 object (a 1000 x 1000 quad grid, 50 surfaces in bands,
// one UV map over every point) with our reader and with assimp's, in one run; and writing the
// same container (no other writer of the format to compare with).
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "comms/core/cCoreHooks.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "excomms/cMeshLwo.h"
#include "tests/excomms/LwoBytes.h"

namespace {

// TestFile builds the object in memory, writes it to disk on first use and hands the same path to
// all three benchmarks. Both readers time the complete load, including the release of the result,
// while the writer decodes the file once beforehand and times only the saving. This empty function
// takes the place of the log hook, so logging adds no output to the timings.
void Quiet(comms::cLogLevel, const char *) {}

constexpr int Side = 1000;
constexpr int Surfaces = 50;

// The static initialiser runs once per process, so later calls only return the path. Every caller
// fetches it before its timed loop, which keeps generation out of the results.
const std::string &TestFile() {
    static const std::string Path = [] {
        comms::cCoreHooks::LogLine = Quiet;
        // A row of 1000 quads needs 1001 points, giving 1,002,001 points in all.
        const int n = Side + 1;
        lwotest::Bytes Tags, Layer, Points, UVs, Polys, PolyTags, Body;
        for (int t = 0; t < Surfaces; t++) Tags.s0("Surface" + std::to_string(t));
        Layer.u2(0);
        Layer.u2(0);
        Layer.f4(0);
        Layer.f4(0);
        Layer.f4(0);
        Layer.s0("grid");
        UVs.id("TXUV");
        UVs.u2(2);
        UVs.s0("UVMap");
        for (int y = 0; y < n; y++) {
            for (int x = 0; x < n; x++) {
                Points.f4(float(x));
                Points.f4(0);
                Points.f4(float(y));
                UVs.vx(uint32_t(y * n + x));
                // Dividing by Side rather than n makes the last point of a row land exactly on 1.
                UVs.f4(float(x) / Side);
                UVs.f4(float(y) / Side);
            }
        }
        Polys.id("FACE");
        PolyTags.id("SURF");
        for (int y = 0; y < Side; y++) {
            for (int x = 0; x < Side; x++) {
                // Lower corner of the quad; the next row starts n points later. For x = 0, y = 1
                // the corners are 1001, 1002, 2003 and 2002, in order around the quad.
                const uint32_t a = uint32_t(y * n + x);
                Polys.u2(4);
                Polys.vx(a);
                Polys.vx(a + 1);
                Polys.vx(a + 1 + uint32_t(n));
                Polys.vx(a + uint32_t(n));
                PolyTags.vx(uint32_t(y * Side + x));
                // Integer division makes bands of 20 rows: row 19 gets tag 0, row 20 gets tag 1
                // and row 999 gets tag 49.
                PolyTags.u2(unsigned(y * Surfaces / Side));
            }
        }
        Body.chunk("TAGS", Tags);
        Body.chunk("LAYR", Layer);
        // Order matters in LWO2: a VMAP refers to the points before it, and a PTAG to the polygons
        // before it.
        Body.chunk("PNTS", Points);
        Body.chunk("VMAP", UVs);
        Body.chunk("POLS", Polys);
        Body.chunk("PTAG", PolyTags);
        for (int t = 0; t < Surfaces; t++) {
            lwotest::Bytes Surf;
            Surf.s0("Surface" + std::to_string(t));
            Surf.s0("");
            Body.chunk("SURF", Surf);
        }
        const std::string File = lwotest::Form(Body);
        const std::string p = "/tmp/pelm-bench-1m.lwo";
        FILE *f = std::fopen(p.c_str(), "wb");
        if (f != nullptr) {
            std::fwrite(File.data(), 1, File.size(), f);
            std::fclose(f);
        }
        return p;
    }();
    return Path;
}

void OurReader(benchmark::State &State) {
    const std::string &Path = TestFile();
    for (auto _ : State) {
        comms::cData Data;
        Data.SetFilePn(Path.c_str(), false);
        comms::cMeshLwo Codec;
        comms::cMeshConatainer *m = Codec.Decode(Data);
        benchmark::DoNotOptimize(m);
        // A short or partial load would look fast, so the polygon and surface counts are checked
        // on every iteration.
        if (m == nullptr || m->GetPolyCount() != Side * Side || m->Surfaces.Count() != Surfaces)
            State.SkipWithError("wrong mesh");
        delete m;
    }
}

void AssimpReader(benchmark::State &State) {
    const std::string &Path = TestFile();
    for (auto _ : State) {
        // The importer owns the scene, so a fresh one per iteration puts freeing inside the
        // timing, matching the delete in OurReader. Flag 0 asks for no post-processing.
        Assimp::Importer Importer;
        const aiScene *Scene = Importer.ReadFile(Path, 0);
        benchmark::DoNotOptimize(Scene);
        if (Scene == nullptr) State.SkipWithError("no scene");
    }
}

void OurWriter(benchmark::State &State) {
    comms::cData In;
    In.SetFilePn(TestFile().c_str(), false);
    comms::cMeshLwo Codec;
    comms::cMeshConatainer *m = Codec.Decode(In);
    if (m == nullptr) {
        State.SkipWithError("not read");
        return;
    }
    for (auto _ : State) {
        // Saves to a different path, leaving the input intact for the readers that run afterwards.
        if (!comms::cMeshIO::SaveMesh(*m, "/tmp/pelm-bench-1m-out.lwo")) State.SkipWithError("not written");
    }
    delete m;
}

} // namespace

BENCHMARK(OurWriter)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(OurReader)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(AssimpReader)->Unit(benchmark::kMillisecond)->MinTime(3.0);
