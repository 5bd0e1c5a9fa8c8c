// Decodes arbitrary bytes with one image reader, chosen at build time by PELM_FUZZ_CODEC:
// 1 JPEG, 2 PNG, 3 TIFF, 4 EXR (through the TIFF codec's EXR path), 5 BMP, 6 TGA, 7 DDS.
// A refused file must leave no pixels behind, a decoded one must have some, and whatever
// decodes is written back out.
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/image/cCodecBmp.h"
#include "comms/image/cCodecDds.h"
#include "comms/image/cCodecJpeg.h"
#include "comms/image/cCodecPng.h"
#include "comms/image/cCodecTga.h"
#include "comms/image/cCodecTiff.h"
#include "comms/image/cImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static const bool Quiet = [] {
        // Damaged files log a line each; quiet them for speed.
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
#elif PELM_FUZZ_CODEC == 4
    comms::cCodecTiff Codec;
    const char *Name = "f.exr";
#elif PELM_FUZZ_CODEC == 5
    comms::cCodecBmp Codec;
    const char *Name = "f.bmp";
#elif PELM_FUZZ_CODEC == 6
    comms::cCodecTga Codec;
    const char *Name = "f.tga";
#else
    comms::cCodecDds Codec;
    const char *Name = "f.dds";
#endif
    comms::cFile File;
    File.Copy(Data, static_cast<int>(Size), Name);
    comms::cImage Image;
    const bool Decoded = Codec.Decode(File, &Image);
    if (Decoded == Image.IsEmpty()) {
        __builtin_trap();
    }
#if PELM_FUZZ_CODEC >= 5
    // These codecs encode into the in-memory file; the others write named files themselves.
    if (Decoded) {
        comms::cFile Out;
        Codec.Encode(Image, &Out);
    }
#endif
    return 0;
}
