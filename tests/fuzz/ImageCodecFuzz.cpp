// Decodes arbitrary bytes with one image reader, chosen at build time by PELM_FUZZ_CODEC:
// 1 JPEG, 2 PNG, 3 TIFF, 4 EXR (through the TIFF codec's EXR path).
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/image/cCodecJpeg.h"
#include "comms/image/cCodecPng.h"
#include "comms/image/cCodecTiff.h"
#include "comms/image/cImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static const bool Quiet = [] {
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        return true;
    }();
    (void)Quiet;
    if (Size > (1u << 20)) {
        return 0;
    }
#if PELM_FUZZ_CODEC == 1
    comms::cCodecJpeg Codec;
    const char *Name = "f.jpg";
#elif PELM_FUZZ_CODEC == 2
    comms::cCodecPng Codec;
    const char *Name = "f.png";
#elif PELM_FUZZ_CODEC == 3
    comms::cCodecTiff Codec;
    const char *Name = "f.tif";
#else
    comms::cCodecTiff Codec;
    const char *Name = "f.exr";
#endif
    comms::cFile File;
    File.Copy(Data, static_cast<int>(Size), Name);
    comms::cImage Image;
    if (Codec.Decode(File, &Image) && Image.IsEmpty()) {
        __builtin_trap(); // success must leave pixels
    }
    return 0;
}
