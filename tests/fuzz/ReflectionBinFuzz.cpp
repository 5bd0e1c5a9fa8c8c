// Loads arbitrary bytes as the binary form of an object with every kind of member, from a
// stream that knows its size and from one that does not; a loaded object saves and reloads.
#include "app/core/BinStream.h"
#include "comms/core/cCoreHooks.h"
#include "tests/app/reflection/ReflectionSamples.h"

#include <cstddef>
#include <cstdint>

namespace {
void Quiet(comms::cLogLevel, const char *) {}

class OpaqueStream : public MemoryBinStream {
public:
    int64_t BytesLeft() override { return -1; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
    Enumerator *Table = ENUM.Get("fuzz_strings");
    if (Table->GetAmount() == 0) {
        Table->Add("SampleNode", 0);
        Table->Add("SampleLeaf", 1);
    }
    MemoryBinStream Known;
    Known.Write(Data, unsigned(Size));
    SampleAll a;
    if (a.LoadBin(&a, nullptr, &Known, Table)) {
        MemoryBinStream Again;
        a.SaveBin(&a, nullptr, &Again, Table, nullptr);
        SampleAll b;
        if (!b.LoadBin(&b, nullptr, &Again, Table)) {
            __builtin_trap();
        }
    }
    OpaqueStream Opaque;
    Opaque.Write(Data, unsigned(Size));
    SampleAll c;
    c.LoadBin(&c, nullptr, &Opaque, nullptr);
    return 0;
}
