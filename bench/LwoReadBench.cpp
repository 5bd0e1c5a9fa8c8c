// Loading a one-million-polygon LWO2 object (a 1000 x 1000 quad grid, 50 surfaces in bands,
// one UV map over every point) with our reader and with assimp's, in one run.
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
#include "excomms/cMeshLwo.h"

namespace {

// A small big-endian Writer assembles the LWO2 object in memory, and TestFile saves it once and
// returns its path to both benchmarks. Each chunk is filled in a Writer of its own, because its
// length has to be written ahead of its contents. The readers then load the same file repeatedly,
// with the release of each result included in the time. This empty function replaces the log hook
// to keep output out of the run.
void Quiet(comms::cLogLevel, const char *) {}

constexpr int Side = 1000;
constexpr int Surfaces = 50;

// Appends to s and never goes back to patch earlier bytes, so sizes must be known before a header
// is written.
struct Writer {
    std::string s;
    // Copies exactly four characters without a terminator, so the tag must have at least four.
    void id(const char *t) { s.append(t, 4); }
    // High byte first, whatever the host's byte order; bits above the low 16 are dropped.
    void u2(unsigned v) {
        s.push_back(char(v >> 8));
        s.push_back(char(v));
    }
    void u4(uint32_t v) {
        u2(v >> 16);
        u2(v & 0xFFFF);
    }
    // Writes the float's bit pattern unchanged: 1.0f becomes 3F 80 00 00.
    void f4(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        u4(u);
    }
    // Indices below 65280 take two bytes, larger ones four with a leading FF that tells a reader
    // which form follows. So 65280 becomes FF 00 FF 00. The index must fit in 24 bits, which the
    // largest here, 1,002,000, does.
    void vx(uint32_t v) {
        if (v < 0xFF00) {
            u2(v);
        } else {
            u4(v | 0xFF000000u);
        }
    }
    // The terminator is always written, and a second zero keeps the total even: "grid" takes 6
    // bytes, and so does "UVMap".
    void s0(const std::string &t) {
        s.append(t);
        s.push_back(0);
        if (t.size() % 2 == 0) s.push_back(0);
    }
    // The stored size is the body's own length; a pad byte after an odd body is not counted in it.
    void chunk(const char *Tag, const Writer &Body) {
        id(Tag);
        u4(uint32_t(Body.s.size()));
        s.append(Body.s);
        if (Body.s.size() % 2 == 1) s.push_back(0);
    }
};

const std::string &TestFile() {
    static const std::string Path = [] {
        comms::cCoreHooks::LogLine = Quiet;
        const int n = Side + 1;
        Writer Tags, Layer, Points, UVs, Polys, PolyTags, Body;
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
                UVs.f4(float(x) / Side);
                UVs.f4(float(y) / Side);
            }
        }
        Polys.id("FACE");
        PolyTags.id("SURF");
        for (int y = 0; y < Side; y++) {
            for (int x = 0; x < Side; x++) {
                // With n points per row, the quad at x = 0, y = 1 uses points 1001, 1002, 2003 and
                // 2002.
                const uint32_t a = uint32_t(y * n + x);
                Polys.u2(4);
                Polys.vx(a);
                Polys.vx(a + 1);
                Polys.vx(a + 1 + uint32_t(n));
                Polys.vx(a + uint32_t(n));
                PolyTags.vx(uint32_t(y * Side + x));
                // Each surface covers 20 rows, or 20,000 polygons; row 40 is the first with tag 2.
                PolyTags.u2(unsigned(y * Surfaces / Side));
            }
        }
        Body.chunk("TAGS", Tags);
        Body.chunk("LAYR", Layer);
        Body.chunk("PNTS", Points);
        Body.chunk("VMAP", UVs);
        Body.chunk("POLS", Polys);
        Body.chunk("PTAG", PolyTags);
        for (int t = 0; t < Surfaces; t++) {
            Writer Surf;
            Surf.s0("Surface" + std::to_string(t));
            Surf.s0("");
            Body.chunk("SURF", Surf);
        }
        Writer File;
        File.id("FORM");
        // The FORM size includes the four-byte LWO2 type but not the eight bytes of FORM and the
        // size itself.
        File.u4(uint32_t(Body.s.size() + 4));
        File.id("LWO2");
        File.s.append(Body.s);
        const std::string p = "/tmp/pelm-bench-1m.lwo";
        FILE *f = std::fopen(p.c_str(), "wb");
        if (f != nullptr) {
            std::fwrite(File.s.data(), 1, File.s.size(), f);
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
        // The null test comes first, so the counts are read only from a decoded mesh.
        if (m == nullptr || m->GetPolyCount() != Side * Side || m->Surfaces.Count() != Surfaces)
            State.SkipWithError("wrong mesh");
        delete m;
    }
}

void AssimpReader(benchmark::State &State) {
    const std::string &Path = TestFile();
    for (auto _ : State) {
        Assimp::Importer Importer;
        const aiScene *Scene = Importer.ReadFile(Path, 0);
        benchmark::DoNotOptimize(Scene);
        if (Scene == nullptr) State.SkipWithError("no scene");
    }
}

} // namespace

BENCHMARK(OurReader)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(AssimpReader)->Unit(benchmark::kMillisecond)->MinTime(3.0);
