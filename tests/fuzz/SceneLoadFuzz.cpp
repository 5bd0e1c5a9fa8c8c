// Loads arbitrary bytes as a scene file from memory. A failed load leaves the mesh as it was
// (a file that is not a whole scene file) or empty (bad content); a load that succeeds gives a
// mesh whose corners name its positions.
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/SceneFile.h"
#include "comms/core/cCoreHooks.h"
#include "comms/platform/cLog.h"

#include <tbb/global_control.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void Quiet(comms::cLogLevel, const char *) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
    comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return int(comms::cLog::DialogIgnore); };
    // One worker thread: the fuzzer looks at the reader, and thread timing would make the runs
    // of one input differ.
    static tbb::global_control OneThread(tbb::global_control::max_allowed_parallelism, 1);
    static PolyMesh *Mesh = [] {
        // Released before the static tile pools go at exit: they unmap their blocks, and the
        // leak check that runs after them would then report every tile's lists as lost.
        std::atexit([] { delete Mesh; });
        return new PolyMesh;
    }();
    const int Before = Mesh->Faces.Count();
    const bool Loaded = LoadSceneFromMemory(*Mesh, Data, Size, "fuzz.pmb");
    if (!Loaded && Mesh->Faces.Count() != 0 && Mesh->Faces.Count() != Before) {
        std::abort();
    }
    for (int i = 0; i < Mesh->Corners.Count(); i++) {
        if (Mesh->Corners[i].PosIndex >= unsigned(Mesh->Positions.Count())) {
            std::abort();
        }
    }
    return 0;
}
