// Reads arbitrary bytes as a colour swatch file, the way the palette loads one. A file that
// reads gives opaque swatches that survive a write and a second read unchanged; one that does
// not leaves the palette as it was.
#include "app/core/BinStream.h"
#include "app/pens/SwatchFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    DynArray<unsigned int> Palette;
    Palette.Add(0x12345678u);
    if (!ReadSwatches(Data, Size, Palette, "fuzz")) {
        if (Palette.Count() != 1 || Palette[0] != 0x12345678u) {
            std::abort();
        }
        return 0;
    }
    for (int i = 0; i < Palette.Count(); i++) {
        if (Palette[i] >> 24 != 0xFFu) {
            std::abort();
        }
    }
    MemoryBinStream Out;
    DynArray<unsigned int> Again;
    if (!WriteSwatches(Palette, Out) || !ReadSwatches(Out.GetData(), Out.Size(), Again, "rewritten") ||
        Again.Count() != Palette.Count()) {
        std::abort();
    }
    for (int i = 0; i < Palette.Count(); i++) {
        if (Again[i] != Palette[i]) {
            std::abort();
        }
    }
    return 0;
}
