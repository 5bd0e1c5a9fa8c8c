// Reads arbitrary bytes as a layered PSD into a pixel buffer rectangle. A refused file leaves
// the buffer as it was; an accepted one answers the document's size.
#include "FuzzInputFile.h"
#include "app/layers/PixStorage.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/psd/PSD.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    const char *Path = WriteFuzzInput("pixpsd", "psd", Data, Size);
    if (Path == nullptr) {
        return 0;
    }
    // The rectangle of the largest documents only costs time here.
    {
        psd_io d;
        if (d.Read(Path) && int64_t(d.Width) * d.Height > (1 << 16)) {
            return 0;
        }
    }
    PixStorage B;
    B.AllLayers = true;
    B.GetPix0(1, 1)->Depth = 0.25f;
    const Rct Got = B.ReadFromPSD(Path, Rct{1, 1, 4, 4});
    if (B.AllLayers) {
        // Refused.
        if (Got.w != 4.0f || Got.h != 4.0f || B.GetPix0(1, 1)->Depth != 0.25f) {
            std::abort();
        }
        return 0;
    }
    if (Got.w < 1.0f || Got.h < 1.0f || B.GetPix(unsigned(Got.w), unsigned(Got.h), false) == nullptr) {
        std::abort();
    }
    return 0;
}
