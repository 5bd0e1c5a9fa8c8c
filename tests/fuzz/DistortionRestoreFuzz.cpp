// Reads arbitrary bytes as a ".distortion" file from memory into a pattern that holds a grid.
// A file that does not load must leave the grid, the adjustments and both projections as they
// were; one that loads leaves a grid whose side squared fits its nodes.
#include "app/core/BinStream.h"
#include "app/pens/TexturePattern.h"
#include "app/tools/DistortedGrid.h"
#include "app/tools/TexturePatternTransform.h"
#include "comms/core/cCoreHooks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    TexturePattern t;
    DistortedGrid *Before = new DistortedGrid(3);
    t.Grid = Before;
    TransMtl.UVMatrix = comms::cMat4::Identity;
    TransMask.UVMatrix = comms::cMat4::Identity;
    MemoryBinStream s;
    s.Write(Data, unsigned(Size));
    if (!RestoreDistortion(&t, s)) {
        if (t.Grid != Before || t.Hue != 0.0f || t.Gamma != 1.0f || !(TransMtl.UVMatrix == comms::cMat4::Identity) ||
            !(TransMask.UVMatrix == comms::cMat4::Identity)) {
            std::abort();
        }
    } else if (t.Grid != nullptr) {
        const DistortedGrid &g = *t.Grid;
        if (g.Size <= 0 || int64_t(g.Size) * g.Size > g.Nodes.Count() || g.Nodes.Count() > int(MaxGridNodes)) {
            std::abort();
        }
        volatile float Sink = g.GetDistortion(0.3f, 0.7f).x;
        (void)Sink;
    }
    delete t.Grid;
    t.Grid = nullptr;
    return 0;
}
