// The position map of a 513 x 513 vertex grid, against a vectorised numpy script computing the
// same map from the same vertices (its process start and file reading included).
#include "app/files/MapCommands.h"
#include "comms/image/cImage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int Side = 513;

// Row by row, with i running fastest. The wave in y spans about -1 to 1, while x and z run from 0
// to 5.12.
std::vector<PaintMapVertex> Grid() {
    std::vector<PaintMapVertex> g;
    g.reserve(size_t(Side) * Side);
    for (int j = 0; j < Side; j++) {
        for (int i = 0; i < Side; i++) {
            PaintMapVertex p;
            // 513 vertices leave 512 intervals, so dividing by Side - 1 makes the last vertex land
            // exactly on 1: 512 / 512.
            p.u = float(i) / float(Side - 1);
            p.v = float(j) / float(Side - 1);
            p.Position = comms::cVec3(float(i) * 0.01f, std::sin(float(i + j) * 0.05f), float(j) * 0.01f);
            g.push_back(p);
        }
    }
    return g;
}

void BM_BuildPaintMap_513(benchmark::State &State) {
    const auto g = Grid();
    for (auto _ : State) {
        // The image is made anew on each pass, so no pass reuses the pixels of the one before.
        comms::cImage Image;
        int c = 0;
        benchmark::DoNotOptimize(BuildPaintMap(g, 2048, 2048, Image, c));
    }
}
BENCHMARK(BM_BuildPaintMap_513)->Unit(benchmark::kMillisecond);

void BM_NumpyPaintMap_513(benchmark::State &State) {
    // Tested before the folder is made, so skipping leaves nothing to remove.
    if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
        State.SkipWithError("numpy is not installed");
        return;
    }
    // The process id keeps two runs at the same time out of each other's folder.
    const std::string Dir = "/dev/shm/pelm-paintmap-" + std::to_string(getpid());
    std::system(("mkdir -p '" + Dir + "'").c_str());
    const auto g = Grid();
    FILE *f = std::fopen((Dir + "/grid.bin").c_str(), "wb");
    for (const PaintMapVertex &p : g) {
        // Five packed floats, 20 bytes a vertex, in the order the script's reshape(-1, 5) and its
        // column numbers expect. A change here needs the same change there.
        const float v[5] = {p.u, p.v, p.Position.x, p.Position.y, p.Position.z};
        std::fwrite(v, sizeof(v), 1, f);
    }
    std::fclose(f);
    f = std::fopen((Dir + "/map.py").c_str(), "w");
    // The largest distance from the centre on any axis scales all three, so bytes stay within 1 to
    // 255: here it is 2.56, and x = 0 gives 255 because x is negated. Each vertex paints a 2 x 2
    // block around its corner: u = 0.5 gives col 256 and columns 511 and 512. At u = 0 the mask k
    // drops column -1, at u = 1 column 1024. Rows are flipped on writing.
    std::fputs("import sys, numpy as np\n"
               "g = np.fromfile(sys.argv[1], dtype=np.float32).reshape(-1, 5)\n"
               "c = d = 512\n"
               "p = g[:, 2:5]\n"
               "C = (p.min(0) + p.max(0)) / np.float32(2)\n"
               "r = np.abs(p - C).max()\n"
               "f = np.stack([(p[:, 1] - C[1]) / r * 127 + 128, -(p[:, 0] - C[0]) / r * 127 + 128,\n"
               "              (p[:, 2] - C[2]) / r * 127 + 128], 1)\n"
               "b = np.clip(np.floor(f + np.float32(0.5)), 0, 255).astype(np.uint8)\n"
               "col = np.floor(np.float32(c) * g[:, 0] + np.float32(0.5)).astype(int)\n"
               "row = np.floor((1 - g[:, 1]) * np.float32(d) + np.float32(0.5)).astype(int)\n"
               "img = np.zeros((2 * d, 2 * c, 4), np.uint8)\n"
               "for dy in (-1, 0):\n"
               "    for dx in (-1, 0):\n"
               "        y, x = 2 * row + dy, 2 * col + dx\n"
               "        k = (x >= 0) & (y >= 0) & (x < 2 * c) & (y < 2 * d)\n"
               "        img[y[k], x[k], 0] = b[k, 2]\n"
               "        img[y[k], x[k], 1] = b[k, 1]\n"
               "        img[y[k], x[k], 2] = b[k, 0]\n"
               "        img[y[k], x[k], 3] = 255\n"
               "img[::-1].tofile(sys.argv[2])\n",
               f);
    std::fclose(f);
    const std::string Command = "/usr/bin/python3 '" + Dir + "/map.py' '" + Dir + "/grid.bin' '" + Dir + "/map.bin'";
    for (auto _ : State) {
        // Each pass starts a new interpreter, so its start and the file reading are timed. A
        // failed script ends the loop, and the folder is still removed below.
        if (std::system(Command.c_str()) != 0) {
            State.SkipWithError("the script failed");
            break;
        }
    }
    std::system(("rm -rf '" + Dir + "'").c_str());
}
BENCHMARK(BM_NumpyPaintMap_513)->Unit(benchmark::kMillisecond);

} // namespace
