// Replays arbitrary bytes as the payload of a "UVTW" record (the stream just after the magic)
// against a fixed mesh of two quads over six corners. A record may be refused but must not
// crash or touch memory out of range, and a refused record leaves every corner as it was.
#include "FuzzOneThread.h"
#include "FuzzSmallMesh.h"
#include "app/core/BinStream.h"
#include "app/files/UV_Editor.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cCoreHooks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
void Quiet(comms::cLogLevel, const char *) {}

void Build(PolyMesh &m) {
    m.Clear(true);
    UseSmallTables(m);
    for (int j = 0; j < 2; j++) {
        for (int i = 0; i < 3; i++) {
            const unsigned int p = unsigned(m.AddVertexPos(comms::cVec3(float(i), float(j), 0.0f)));
            m.AddVertexN(comms::cVec3(0, 0, 1));
            VertexUV c{};
            c.PosIndex = c.NormalIndex = p;
            c.UV = c.UV0 = comms::cVec2(0.5f * float(i), float(j));
            m.AddVertexUV(&c);
        }
    }
    const unsigned int Quads[2][5] = {{0, 1, 4, 3, 0}, {1, 2, 5, 4, 1}};
    for (unsigned int f = 0; f < 2; f++) {
        for (unsigned int c : Quads[f]) {
            m.AddFaceVertex(f, c);
        }
        m.FinalizeFace(f);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    FuzzOnOneThread();
    comms::cCoreHooks::LogLine = Quiet;
    Build(PMS);
    VertexUV Before[6];
    std::memcpy(Before, PMS.Corners.ToPtr(), sizeof Before);
    MemoryBinStream In;
    In.Write(Data, unsigned(Size));
    UVTweak_Undo().Undo(In);
    if (PMS.Corners.Count() != 6 || PMS.Faces.Count() != 2) {
        std::abort();
    }
    // Only a record that holds its two counts and everything they promise may change corners.
    uint32_t n = 0;
    if (Size >= 4) {
        std::memcpy(&n, Data, 4);
    }
    const bool MayRestore = Size >= 8 && uint64_t(n) * 20 + 8 <= Size;
    if (!MayRestore && std::memcmp(Before, PMS.Corners.ToPtr(), sizeof Before) != 0) {
        std::abort();
    }
    return 0;
}
