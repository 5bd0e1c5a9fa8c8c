// Island packing with four orientations at precision s / 64 on sets of 175, 379 and 574
// islands (pieces of a bent sheet and random star polygons), against Blender's own packer
// (uv.pack_islands with rotation, its margin searched until its smallest gap between islands is
// ours) on the same islands,
// timed inside Blender's script; the Blender rows are skipped where it is not installed. The
// counters give each side's utilisation: island area over the square that holds the layout.
#include "bench/BenchRun.h"
#include "app/retopo/UnWrapper.h"
#include "comms/core/cMath.h"
#include "tests/app/retopo/PackGap.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <vector>

// Generates reproducible islands, packs them with Wrapper::Wrap and reports the time and how much
// of the enclosing square they fill, then has Blender pack the same geometry for comparison.
// Islands feeds both benchmarks; the same count gives the same geometry, so the rows are
// comparable. The Blender row first packs with our own Wrapper to learn the gap to ask for, then
// hands over an OBJ file and reads the figures back from a text report. GlobalPrecFactor is shared
// global state: it is raised to 64 just around Wrap and set to 8 afterwards.
extern char **environ;

namespace {

// Appends Count islands to w. The generator is seeded with Count and the draws come in a fixed
// order, so adding or moving a draw changes all the islands after it and makes results
// incomparable with earlier runs.
void Islands(Wrapper &w, int Count) {
    std::mt19937 r{unsigned(Count)};
    std::uniform_real_distribution<float> U(0, 1);
    for (int k = 0; k < Count; k++) {
        w.clusters.push_back(std::make_unique<OneCluster>());
        OneCluster &c = *w.clusters.back();
        const bool Sheet = k % 2 == 0;
        // For a star nx is the number of rim points and ny stays unused. A draw of 0.5 gives 6 + 5
        // = 11 columns for a sheet or 3 + 6 = 9 points for a star.
        const int nx = Sheet ? 6 + int(U(r) * 10) : 3 + int(U(r) * 12), ny = Sheet ? 4 + int(U(r) * 6) : 0;
        // Multiplying two draws favours small islands: Scale runs from 0.05 to 0.35 but averages
        // 0.05 + 0.3 * 0.25 = 0.125.
        const float Scale = 0.05f + 0.3f * U(r) * U(r), Bend = U(r);
        if (Sheet) {
            for (int j = 0; j <= ny; j++)
                for (int i = 0; i <= nx; i++) {
                    WrapVertex v;
                    const float x = Scale * float(i) / float(nx);
                    // The bend lifts each column by Bend * x * x, so with Bend = 1 the column at x
                    // = 0.2 rises by 0.04.
                    v.uv = v.origUV = comms::cVec2(x, Scale * 0.6f * float(j) / float(ny) + Bend * x * x);
                    c.AddVertex(v);
                }
            for (int j = 0; j < ny; j++)
                for (int i = 0; i < nx; i++) {
                    const int a = j * (nx + 1) + i;
                    WrapTriangle t;
                    // Rows are nx + 1 vertices apart. With nx = 6 the cell at a = 0 gives
                    // triangles 0 1 8 and 0 8 7; corner 0 is kept for the second one.
                    t.corners[0] = a, t.corners[1] = a + 1, t.corners[2] = a + nx + 2;
                    c.AddTriangle(t);
                    t.corners[1] = a + nx + 2, t.corners[2] = a + nx + 1;
                    c.AddTriangle(t);
                }
            continue;
        }
        std::vector<float> Angle;
        for (int i = 0; i < nx; i++) Angle.push_back(U(r) * 6.2831853f);
        // Sorting makes consecutive rim vertices neighbours in angle, which the fan below relies
        // on.
        std::sort(Angle.begin(), Angle.end());
        WrapVertex Centre;
        c.AddVertex(Centre);
        for (float a : Angle) {
            WrapVertex v;
            const float R = Scale * (0.4f + 0.6f * U(r));
            v.uv = v.origUV = comms::cVec2(R * std::cos(a), R * std::sin(a));
            c.AddVertex(v);
        }
        for (int i = 1; i <= nx; i++) {
            WrapTriangle t;
            // Vertex 0 is the centre and the rim is 1 to nx. The modulo closes the fan: with nx =
            // 5, i = 4 pairs with 5 and i = 5 pairs with 1.
            t.corners[0] = 0, t.corners[1] = i, t.corners[2] = i % nx + 1;
            c.AddTriangle(t);
        }
    }
}

// Divides the summed triangle area by the square from the origin to the largest packed coordinate,
// so an area of 0.48 with Hi = 0.8 gives 0.48 / 0.64 = 0.75. Without a positive coordinate the
// result is 0 instead of a division by zero.
double Utilisation(const Wrapper &w) {
    double Area = 0;
    float Hi = 0;
    for (auto &c : w.clusters) {
        for (const WrapTriangle &t : c->triangles) {
            const comms::cVec2 a = c->vertices[size_t(t.corners[0])].packedUV,
                               b = c->vertices[size_t(t.corners[1])].packedUV,
                               d = c->vertices[size_t(t.corners[2])].packedUV;
            // The absolute value keeps triangles of opposite winding from cancelling each other.
            Area += std::fabs(double(b.x - a.x) * (d.y - a.y) - double(b.y - a.y) * (d.x - a.x)) * 0.5;
        }
        for (const WrapVertex &v : c->vertices) Hi = std::max({Hi, v.packedUV.x, v.packedUV.y});
    }
    return Hi > 0 ? Area / (double(Hi) * Hi) : 0;
}

void BM_Wrap(benchmark::State &State) {
    double Util = 0;
    int Attempts = 0;
    for (auto _ : State) {
        State.PauseTiming();
        comms::cMath::Randomize(1);
        // A fresh Wrapper per iteration, built with the timer paused, keeps one packing from
        // starting on the results of another.
        Wrapper w;
        w.sizeU = w.sizeV = 512;
        Islands(w, int(State.range(0)));
        GlobalPrecFactor = 64.0f;
        State.ResumeTiming();
        const bool Ok = w.Wrap(true);
        State.PauseTiming();
        GlobalPrecFactor = 8.0f;
        if (!Ok) State.SkipWithError("the islands did not pack");
        Util = Utilisation(w);
        Attempts = clustmat.attempts;
        State.ResumeTiming();
    }
    State.counters["utilisation"] = Util;
    State.counters["attempts"] = Attempts;
}
BENCHMARK(BM_Wrap)->Arg(175)->Arg(379)->Arg(574)->Unit(benchmark::kMillisecond);

void BM_BlenderPack(benchmark::State &State) {
    char Folder[] = "/tmp/pelm_pack_bench_XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so Folder has to be a writable array.
    if (mkdtemp(Folder) == nullptr) {
        State.SkipWithError("no temporary folder");
        return;
    }
    const std::string Dir = Folder, Obj = Dir + "/islands.obj", Report = Dir + "/report.txt";
    Wrapper w;
    Islands(w, int(State.range(0)));
    {
        std::ofstream f(Obj);
        // OBJ needs a decimal point, whatever the global locale uses.
        f.imbue(std::locale::classic());
        // OBJ indices start at 1 and run on through the whole file, so Base moves on by each
        // island's vertex count. Position and texture coordinate are written in pairs and share
        // one index.
        size_t Base = 1;
        for (auto &c : w.clusters) {
            for (const WrapVertex &v : c->vertices) f << "v " << v.uv.x << ' ' << v.uv.y << " 0\nvt " << v.uv.x << ' ' << v.uv.y << '\n';
            for (const WrapTriangle &t : c->triangles)
                f << "f " << Base + size_t(t.corners[0]) << '/' << Base + size_t(t.corners[0]) << ' '
                  << Base + size_t(t.corners[1]) << '/' << Base + size_t(t.corners[1]) << ' ' << Base + size_t(t.corners[2])
                  << '/' << Base + size_t(t.corners[2]) << '\n';
            Base += c->vertices.size();
        }
    }
    const std::string Script = std::string(PELM_SOURCE_DIR) + "/tests/data/retopo/pack_islands.py";
    // Blender's margin is searched (pack_islands.py) until its smallest gap between islands is
    // that of our layout: it scales its margin with the islands' area, so equal margins would
    // not give equal gaps.
    double Gap = 0.006;
    {
        comms::cMath::Randomize(1);
        Wrapper Ours;
        Ours.sizeU = Ours.sizeV = 512;
        Islands(Ours, int(State.range(0)));
        GlobalPrecFactor = 64.0f;
        float Side = 0;
        if (Ours.Wrap(true)) {
            for (auto &c : Ours.clusters)
                for (const WrapVertex &v : c->vertices) Side = std::max({Side, v.packedUV.x, v.packedUV.y});
        }
        GlobalPrecFactor = 8.0f;
        // If Wrap fails, Side is still 0 and Gap keeps its starting value of 0.006.
        if (Side > 0) Gap = packgap::MinimumGap(Ours, Side);
    }
    char MarginText[32];
    std::snprintf(MarginText, sizeof MarginText, "gap=%.6f", Gap);
    double Util = 0, TheirGap = 0, Margin = 0;
    for (auto _ : State) {
        if (!benchsupport::RunQuiet({"blender", "--background", "-noaudio", "--factory-startup", "--python-exit-code", "1", "--python",
                  Script, "--", Obj, MarginText, Report})) {
            State.SkipWithError("Blender did not run");
            break;
        }
        double Seconds = 0;
        FILE *f = std::fopen(Report.c_str(), "r");
        if (f == nullptr ||
            std::fscanf(f, "utilisation %lf seconds %lf gap %lf margin %lf", &Util, &Seconds, &TheirGap, &Margin) != 4) {
            // The break skips the fclose below, so a report that opened but did not parse is
            // closed here.
            if (f != nullptr) std::fclose(f);
            State.SkipWithError("no report from Blender");
            break;
        }
        std::fclose(f);
        // With UseManualTime this value is the measured time, so starting Blender and loading the
        // file stay out of it unless the script counts them.
        State.SetIterationTime(Seconds);
    }
    State.counters["utilisation"] = Util;
    State.counters["margin"] = Margin;
    State.counters["gap"] = TheirGap;
    State.counters["our_gap"] = Gap;
    std::remove(Obj.c_str());
    std::remove(Report.c_str());
    // rmdir removes empty folders only, so the two files go first.
    rmdir(Folder);
}
BENCHMARK(BM_BlenderPack)->Arg(175)->Arg(379)->Arg(574)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
