// Opens arbitrary bytes as a zip archive and reads every entry.
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cZip.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static const std::string Path = "/tmp/pelm_fuzz_zip_" + std::to_string(getpid()) + ".zip";
    static const bool Ready = [] {
        // Rejections log a line each; quiet them so the fuzzer runs at speed.
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        std::atexit([] { unlink(Path.c_str()); });
        return true;
    }();
    (void)Ready;
    FILE *f = std::fopen(Path.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    std::fwrite(Data, 1, Size, f);
    std::fclose(f);
    const comms::SourceZip Zip(Path.c_str());
    comms::cFile File;
    for (int i = 0; i < Zip.GetEntryCount(); i++) {
        Zip.ReadEntry(Zip.GetEntryHeader(i), &File);
        Zip.Load(Zip.GetEntryName(i).ToCharPtr(), &File);
    }
    return 0;
}
