// Arbitrary bytes as an old installation's material file, copied with its textures into a
// scratch data folder whose write folder is beside it. Nothing may land outside the write
// folder: the scratch root keeps exactly its three folders and the data folder stays empty.
#include "app/files/ExtPackages.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string &Root() {
    static std::string r = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/pelm_fuzz_mtl_" +
                           std::to_string(getpid());
    return r;
}

// The scratch data folder is the default folder; set before the file hub's first use.
void UseScratchData(comms::cStr *Folder) { *Folder = (Root() + "/data/").c_str(); }
const bool s_Hooked = (comms::cMain_OnInitPath = &UseScratchData, true);

bool Prepare() {
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    comms::cCoreHooks::ShowMessageBox = [](const char *, const char *, int) { return 0; };
    std::error_code e;
    for (const char *d : {"/data", "/write", "/old/patterns", "/old/textures"}) {
        fs::create_directories(Root() + d, e);
    }
    FILE *f = std::fopen((Root() + "/old/textures/t.png").c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    std::fputs("texture", f);
    std::fclose(f);
    comms::cIO::Init();
    comms::cIO::SetDefaultSourceWriteFolder((Root() + "/write").c_str());
    std::atexit([] {
        std::error_code e;
        fs::remove_all(Root(), e);
    });
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static const bool Ready = s_Hooked && Prepare();
    if (!Ready || Size > (1u << 20)) {
        return 0;
    }
    const std::string Material = Root() + "/old/patterns/m.xml";
    FILE *f = std::fopen(Material.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    std::fwrite(Data, 1, Size, f);
    std::fclose(f);
    const std::string From = Root() + "/old/patterns/", Old = Root() + "/old/";
    CopyMtlFolderRecursive(From.c_str(), Old.c_str(), "patterns/", "*.*");
    std::error_code e;
    int Entries = 0;
    for (const auto &d : fs::directory_iterator(Root(), e)) {
        const std::string n = d.path().filename().string();
        if (n != "data" && n != "write" && n != "old") {
            std::abort(); // a copy left the write folder
        }
        Entries++;
    }
    if (Entries != 3 || !fs::is_empty(Root() + "/data", e)) {
        std::abort();
    }
    fs::remove_all(Root() + "/write", e);
    fs::create_directories(Root() + "/write", e);
    return 0;
}
