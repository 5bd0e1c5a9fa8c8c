// Restores arbitrary bytes as a stored surface. Reading must stay inside the data, and a
// surface that restores cleanly must store and restore to the same values.
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "excomms/cSurface.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
void Quiet(comms::cLogLevel, const char *) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
    comms::cFile f;
    f.Copy(Data, int(Size), "");
    comms::cSurface s;
    if (!s.ReStore(f)) {
        return 0;
    }
    comms::cFile Again;
    s.Store(Again);
    Again.SetPosition(0);
    comms::cSurface t;
    if (!t.ReStore(Again) || t.DataChunks.Count() != s.DataChunks.Count() ||
        std::memcmp(&t.Shininess, &s.Shininess, sizeof(float)) != 0 || t.Smoothing != s.Smoothing) {
        std::abort();
    }
    return 0;
}
