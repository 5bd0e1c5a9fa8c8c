// Reads arbitrary bytes as an SVG document through the SVG layer and the outline callbacks,
// then hands the outline out and fits it the way the selection loader does.
#include "app/svg/svgstuff.h"
#include "comms/core/cCoreHooks.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    RenderEngineState State(0.5, 100);
    if (!RenderSvgBuffer(Data, Size, State)) {
        return 0;
    }
    DynArray<OneSelPoint, 15> List;
    AppendSvgContours(State, List);
    FitSelPoints(List, Rct{0, 0, 640, 480});
    for (int i = 0; i < List.Count(); i++) {
        // Elements with points past the float range are dropped, so every point is finite.
        if (!std::isfinite(List[i].x) || !std::isfinite(List[i].y)) {
            std::abort();
        }
    }
    return 0;
}
