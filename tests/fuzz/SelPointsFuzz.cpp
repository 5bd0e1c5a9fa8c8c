// Reads arbitrary bytes as stored selection points: the text of a ".spline" file, or, when they
// begin with the tag, an "SCUN" undo record. The points that load are then turned into the
// spline's outline and searched for an insertion place.
#include "app/core/BinStream.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SelectionShapes.h"
#include "comms/core/cCoreHooks.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    GeneralPen::SelPoints.Clear();
    MemoryBinStream s;
    s.Write(Data, unsigned(Size));
    if (Size >= 4 && s.ReadDWORD() == BinTag("SCUN")) {
        SelCurveUndo().Undo(s);
    } else {
        s.SetReadPos(0);
        GeneralPen::RestoreSelPts(s);
    }
    if (GeneralPen::SelPoints.Count() > 100000) {
        return 0;
    }
    DynArray<OneSelPoint, 15> Out;
    GeneralPen::SelPointsToSpline(Out);
    comms::cVec2 p(10.0f, 10.0f);
    const int i = GeneralPen::FindSplineInsPoint(p, 1e30f);
    if (i < -1) {
        std::abort();
    }
    return 0;
}
