// Reads arbitrary bytes as the node records of an LWO surface. What a restore keeps must
// store, restore and store again to the same bytes, and logging it must not fail.
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "excomms/LwoNode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
void Quiet(comms::cLogLevel, const char *) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Bytes, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
    comms::cFile In;
    In.Copy(Bytes, int(Size), "nods");
    LwoNodeRoot Root;
    Root.Restore(In);
    Root.Log(0);
    comms::cFile Once;
    Root.Store(Once);
    Once.SetPosition(0);
    LwoNodeRoot Again;
    Again.Restore(Once);
    comms::cFile Twice;
    Again.Store(Twice);
    // Contents above 65,535 bytes do not fit a record's size (a short data record is kept at
    // its stated size, so a restore can make one).
    if (Once.GetSize() <= 65535 && (Once.GetSize() != Twice.GetSize() ||
                                     (Once.GetSize() > 0 &&
         std::memcmp(Once.GetBytes(), Twice.GetBytes(), size_t(Once.GetSize())) != 0))) {
        std::abort();
    }
    Again.CheckStandartNodes();
    Again.AddServer("Surface", "Skin");
    Again.AddConnector("a", "b", "c", "d");
    return 0;
}
