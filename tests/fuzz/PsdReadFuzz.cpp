// Reads arbitrary bytes as a layered PSD file, then touches every layer's pixels the way the
// callers do.
#include "app/psd/PSD.h"
#include "comms/core/cCoreHooks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static const std::string Folder = "/tmp/pelm_fuzz_psd_" + std::to_string(getpid());
    static const std::string Path = Folder + "/in.psd";
    static const bool Ready = [] {
        // Refusals log a line each; quiet them so the fuzzer runs at speed.
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        std::filesystem::create_directories(Folder);
        std::atexit([] {
            std::error_code Ignored;
            std::filesystem::remove_all(Folder, Ignored);
        });
        return true;
    }();
    (void)Ready;
    FILE *f = std::fopen(Path.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    std::fwrite(Data, 1, Size, f);
    std::fclose(f);
    psd_io d;
    // Document-sized buffers of the largest documents only cost time here.
    if (!d.Read(Path.c_str()) || int64_t(d.Width) * d.Height > (1 << 16)) {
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
