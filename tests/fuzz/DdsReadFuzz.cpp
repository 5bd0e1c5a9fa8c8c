// Reads arbitrary bytes as a DDS image; whatever decodes is written back out.
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/image/cCodecDds.h"
#include "comms/image/cImage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static const bool Ready = [] {
        // Flips of odd-sized compressed images log a line each; quiet them for speed.
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        return true;
    }();
    (void)Ready;
    comms::cFile File;
    File.Copy(Data, static_cast<int>(Size), "fuzz.dds");
    comms::cCodecDds Codec;
    comms::cImage Image;
    if (!Codec.Decode(File, &Image)) {
        if (!Image.IsEmpty()) {
            std::abort(); // a refused file must not leave pixels behind
        }
        return 0;
    }
    comms::cFile Out;
    Codec.Encode(Image, &Out);
    return 0;
}
