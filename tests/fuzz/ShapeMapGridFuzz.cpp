// Grid detection of the shape-map import on arbitrary small maps: the first two bytes give the
// sides (1 to 64), each further byte one pixel of a four-colour palette (so that uniform blocks
// happen), missing pixels are 0. A detected grid has two to side quads each way, and the texture
// planned from it has a size.
#include "app/files/ShapeMapImport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    if (Size < 2) {
        return 0;
    }
    const int W = 1 + Data[0] % 64, H = 1 + Data[1] % 64;
    std::vector<uint32_t> Map(size_t(W) * size_t(H), 0);
    for (size_t i = 0; i < Map.size() && i + 2 < Size; i++) {
        Map[i] = 0xFF000000u | uint32_t(Data[i + 2] % 4) * 0x404040u;
    }
    int X = 64, Y = 64;
    if (DetectShapeMapGrid(Map.data(), W, H, X, Y)) {
        if (X < 2 || Y < 2 || X > W || Y > H) {
            std::abort();
        }
    } else if (X != 64 || Y != 64) {
        std::abort();
    }
    for (int Res = 0; Res < 8; Res++) {
        int TX = 0, TY = 0;
        PlanShapeMapTexture(Res, 512, X, Y, TX, TY);
        if (TX < 1 || TY < 1 || TX > 4096 || TY > 2048) {
            std::abort();
        }
    }
    return 0;
}
