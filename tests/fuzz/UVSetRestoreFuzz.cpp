// Restores arbitrary bytes as the kept import UVs of a paint mesh, from a stream that knows its
// size and from one that does not. A restore either fails and leaves the set as it was, or
// gives a set that stores back to exactly the bytes it consumed.
#include "app/core/BinStream.h"
#include "app/paintmesh/MeshRecords.h"
#include "comms/core/cCoreHooks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
void Quiet(comms::cLogLevel, const char *) {}

// A stream that cannot tell its size, so that the reader must stop at the first short read.
class OpaqueStream : public MemoryBinStream {
public:
    int64_t BytesLeft() override { return -1; }
};

void Check(MemoryBinStream &In, const uint8_t *Data, size_t Size) {
    if (Size > 0) {
        In.Write(Data, unsigned(Size));
    }
    In.SetReadPos(0);
    OneUVSet s;
    s.UV.Add(comms::cVec2(2.0f, 3.0f));
    s.Indices.Add(OneUVSet::Triple{7, 8, 9});
    if (!s.Restore(&In)) {
        if (s.UV.Count() != 1 || s.Indices.Count() != 1 || s.Indices[0].b != 8) {
            std::abort();
        }
        return;
    }
    MemoryBinStream Out;
    s.Store(&Out);
    const unsigned int Used = In.GetReadPos();
    if (Out.Size() != Used || std::memcmp(Out.GetData(), Data, Used) != 0) {
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
    MemoryBinStream Sized;
    Check(Sized, Data, Size);
    OpaqueStream Opaque;
    Check(Opaque, Data, Size);
    return 0;
}
