// The scratch file through which a fuzz target hands its input to a reader of files.
#pragma once

#include "comms/core/cCoreHooks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Writes the input to "pelm_fuzz_<Name>_<pid>.<Extension>" in the folder in memory where the
// system has one (rewriting a file on disk costs more than most reads of it), else in /tmp; one
// file per process, removed at exit. The first call quiets the log, since readers log a line
// for each input they refuse. The path, or null when the file cannot be written.
inline const char *WriteFuzzInput(const char *Name, const char *Extension, const uint8_t *Data, size_t Size) {
    static const std::string Path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/pelm_fuzz_" + Name + "_" + std::to_string(getpid()) + "." + Extension;
    static const bool Ready = [] {
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        std::atexit([] { unlink(Path.c_str()); });
        return true;
    }();
    (void)Ready;
    FILE *f = std::fopen(Path.c_str(), "wb");
    if (f == nullptr) {
        return nullptr;
    }
    const bool Written = std::fwrite(Data, 1, Size, f) == Size;
    return std::fclose(f) == 0 && Written ? Path.c_str() : nullptr;
}
