// Reads arbitrary bytes as a layered PSD file, then touches every layer's pixels the way the
// callers do.
#include "FuzzInputFile.h"
#include "app/psd/PSD.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    const char *Path = WriteFuzzInput("psd", "psd", Data, Size);
    psd_io d;
    // Document-sized buffers of the largest documents only cost time here.
    if (Path == nullptr || !d.Read(Path) || int64_t(d.Width) * d.Height > (1 << 16)) {
        return 0;
    }
    for (int i = 0; i < d.Layers.Count(); i++) {
        int n = 0;
        delete[] d.GetMultichannel8bit(n, i);
        delete[] d.GetMultichannel16bit(n, i);
        delete[] d.GetRGBMASK(i, 3, 2);
    }
    d.CreateCommonPadding(2);
    return 0;
}
