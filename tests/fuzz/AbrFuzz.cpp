// Converts arbitrary bytes as a brush file into a scratch folder.
#include "comms/core/cCoreHooks.h"
#include "comms/image/ConvertAbrToTga.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static const std::string Folder = "/tmp/pelm_fuzz_abr_" + std::to_string(getpid());
    static const std::string Path = Folder + "/brush.abr";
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
    ConvertAbrToTga(Path.c_str(), Folder.c_str());
    return 0;
}
