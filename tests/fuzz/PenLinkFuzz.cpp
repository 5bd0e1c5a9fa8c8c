// Arbitrary bytes saved by the external editor as "Temp/pen.psd" and as "Temp/pen.tif",
// through the pen link's change step. The pen's own file stays byte for byte as it was unless
// the editor's file read whole, and then it holds a pattern that reads.
#include "app/panels/PenFolders.h"
#include "app/tools/MultiChannelPattern.h"
#include "comms/core/cCoreHooks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::string Slurp(const std::string &Path) {
    std::ifstream f(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool Spill(const std::string &Path, const uint8_t *Data, size_t Size) {
    FILE *f = std::fopen(Path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool Written = std::fwrite(Data, 1, Size, f) == Size;
    return std::fclose(f) == 0 && Written;
}

struct Scene {
    std::string Root, PenFile, Original;
    bool Ready = false;
    Scene() {
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        Root = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/pelm_fuzz_penlink_" +
               std::to_string(getpid());
        if (std::system(("mkdir -p '" + Root + "'").c_str()) != 0) {
            return;
        }
        PenFile = Root + "/pen.mclp";
        MCLPattern p;
        if (!p.CreateEmpty(8, 8)) {
            return;
        }
        for (int i = 0; i < 64; i++) {
            p.Texels[i] = {0xFF0000FFu + uint32_t(i), 0.25f, 0.5f, 0.0f};
        }
        Ready = p.SaveToFile(PenFile.c_str());
        Original = Slurp(PenFile);
        const std::string Clean = "rm -rf '" + Root + "'";
        static std::string s_Clean = Clean;
        std::atexit([] { (void)std::system(s_Clean.c_str()); });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static Scene s;
    if (!s.Ready || Size > (1u << 22)) {
        return 0;
    }
    for (const char *Name : {"/pen.psd", "/pen.tif"}) {
        const std::string Watched = s.Root + Name;
        if (!Spill(Watched, Data, Size)) {
            return 0;
        }
        PenConnector c;
        c.FileName.Assign(Watched.c_str());
        c.PenFile.Assign(s.PenFile.c_str());
        c.OnChange();
        const std::string After = Slurp(s.PenFile);
        if (After != s.Original) {
            MCLPattern Check;
            if (!Check.ReadFromFile(s.PenFile.c_str())) {
                std::abort(); // the pen's file was replaced by one that does not read
            }
            Spill(s.PenFile, reinterpret_cast<const uint8_t *>(s.Original.data()), s.Original.size());
        }
    }
    return 0;
}
