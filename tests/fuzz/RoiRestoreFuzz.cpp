// Restores arbitrary bytes as a ".roi" handler file of the sculpt pool on a six-vertex mesh. A
// refused file leaves the one handler there; a restored one is exactly its header and pairs, and
// every handler sits on a vertex of the mesh with a finite radius above 0.
#include "FuzzInputFile.h"
#include "SymmFuzzMesh.h"
#include "app/painttools/SculptPool.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    MakeSymmFuzzMesh();
    static SculptPool *Pool = [] {
        auto *p = new SculptPool;
        p->CreateVNV(&PMS);
        return p;
    }();
    const char *Path = WriteFuzzInput("roi_restore", "roi", Data, Size);
    if (Path == nullptr) {
        return 0;
    }
    Pool->ClearAllHandlers();
    HandlerInfo h{};
    h.Radius = 1.0f;
    h.Vertex = 2;
    Pool->Handlers.Add(h);
    const bool Restored = Pool->RestorHandlers(Path);
    if (!Restored) {
        if (Pool->Handlers.Count() != 1 || Pool->Handlers[0].Vertex != 2) {
            std::abort();
        }
        return 0;
    }
    if (Size < 12 || (Size - 12) % 8 != 0) {
        std::abort();
    }
    for (int k = 0; k < Pool->Handlers.Count(); k++) {
        const HandlerInfo &r = Pool->Handlers[k];
        if (r.Vertex < 0 || r.Vertex >= PMS.Positions.Count() || !std::isfinite(r.Radius) || !(r.Radius > 0.0f)) {
            std::abort();
        }
    }
    return 0;
}
