// Reads arbitrary bytes as an EPS file, then hands the outline out and fits it the way the
// selection loader does.
#include "app/eps/EPSLoader.h"
#include "comms/core/cCoreHooks.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    EPSLoader Loader;
    Loader.ExecuteBuffer(reinterpret_cast<const char *>(Data), Size, 20);
    DynArray<OneSelPoint, 15> List;
    AppendEpsContours(Loader, List);
    FitSelPoints(List, Rct{0, 0, 640, 480});
    for (int i = 0; i < List.Count(); i++) {
        // Paths with points that are not finite are dropped.
        if (!std::isfinite(List[i].x) || !std::isfinite(List[i].y)) {
            std::abort();
        }
    }
    return 0;
}
