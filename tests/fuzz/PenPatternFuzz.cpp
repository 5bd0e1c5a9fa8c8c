// Reads arbitrary bytes as a ".mclp" pen pattern from memory. A pattern that reads has a size
// its records fill and samples without faults at any level; one that does not is empty.
#include "app/core/BinStream.h"
#include "app/tools/MultiChannelPattern.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    if (Size > (1u << 24)) {
        return 0;
    }
    MemoryBinStream In;
    In.Write(Data, unsigned(Size));
    In.SetReadPos(0);
    MCLPattern p;
    if (!p.ReadFromStream(In, "fuzz")) {
        if (p.Texels != nullptr || p.SimpleTexels != nullptr) {
            std::abort();
        }
        return 0;
    }
    if (p.Width < 1 || p.Height < 1 || (p.Texels == nullptr) == (p.SimpleTexels == nullptr)) {
        std::abort();
    }
    p.GenerateMips();
    comms::cVec4 c(0, 0, 0, 0), h(0, 0, 0, 0);
    for (float Level : {0.0f, 1.5f, 9.0f}) {
        p.GetPoint(-0.3f, 1.7f, c, h, Level);
        p.GetDepth(0.5f, 0.25f, Level);
    }
    p.GetNormal(0.1f, 0.9f);
    return 0;
}
