// Restores arbitrary bytes as a pixel buffer's store record. A record that fails leaves the
// buffer as it was; one that loads gives rendered cells with pixels that store again.
#include "app/core/BinStream.h"
#include "app/layers/PixStorage.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cCoreHooks.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    if (PMS.LayerList.Count() == 0) {
        PMS.AddLayer(false, -1, 0);
        PMS.AddLayer(true, -1, 1);
        PMS.AddLayer(false, -1, 7);
    }
    PixStorage B;
    PixCell *Known = B.GetPix0(40, 70);
    Known->Depth = 0.5f;
    MemoryBinStream In;
    In.Write(Data, unsigned(Size));
    In.SetReadPos(0);
    if (!B.Restore(&In)) {
        if (B.AllLayers || B.GetPix0(40, 70) != Known || Known->Depth != 0.5f || B.Cells.elem_count() != 1) {
            std::abort();
        }
        return 0;
    }
    hash_context c;
    while (const auto *r = B.Cells.next_key(c)) {
        if (!r->value->Valid.load() || r->value->Pixels.load() == nullptr) {
            std::abort();
        }
    }
    MemoryBinStream Out;
    B.Store(&Out);
    Out.SetReadPos(0);
    PixStorage C;
    if (!C.Restore(&Out) || C.Cells.elem_count() != B.Cells.elem_count()) {
        std::abort();
    }
    B.CurBlock = 1;
    B.GetPix(1000, 1000, true);
    return 0;
}
