// Reads arbitrary bytes as one of the six option files (the first byte chooses which, 0 to 5)
// or, for any other first byte, as a theme preset. Reading never fails the program: whatever
// the file held, the ranged settings end inside their ranges and the lists inside their caps.
#include "app/options/AppOptions.h"
#include "app/options/OptForm.h"
#include "app/options/OptionServices.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "tests/fuzz/FuzzInputFile.h"
#include "tests/fuzz/OptionRanges.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const Files[] = {"Options_Theme.xml",   "Options.xml",         "Options_Windows.xml",
                             "Options_Hotkeys.xml", "Options_Presets.xml", "Options_Navigation.xml"};

// A user and write folder of this process, removed at exit; the first start is marked done, so
// reading applies no theme and writes nothing. Plain characters: the exit handler runs after
// the destructors of statics made later.
char Dir[64] = "/tmp/pelm_fuzz_options_XXXXXX";

void RemoveFolder() {
    const std::string p = std::string(Dir) + "/";
    for (const char *n : Files) {
        unlink((p + n).c_str());
    }
    unlink((p + "Temp/resettheme5.dat").c_str());
    rmdir((p + "Temp").c_str());
    rmdir(Dir);
}

std::string Folder() {
    static const bool Made = [] {
        if (mkdtemp(Dir) == nullptr) {
            std::abort();
        }
        std::atexit(RemoveFolder);
        const std::string p = std::string(Dir) + "/";
        mkdir((p + "Temp").c_str(), 0700);
        FILE *f = std::fopen((p + "Temp/resettheme5.dat").c_str(), "wb");
        if (f == nullptr) {
            std::abort();
        }
        std::fclose(f);
        return true;
    }();
    (void)Made;
    return std::string(Dir) + "/";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    if (Size == 0) {
        return 0;
    }
    static const bool Ready = [] {
        OptionServices::UserFolder = [] { return comms::cStr(Folder().c_str()); };
        OptionServices::LoadGlyphTable = [] { return true; };
        comms::cIO::SetDefaultSourceWriteFolder(Folder().c_str());
        return true;
    }();
    (void)Ready;
    const std::string User = Folder();
    for (const char *n : Files) {
        unlink((User + n).c_str());
    }
    if (Data[0] < 6) {
        FILE *f = std::fopen((User + Files[Data[0]]).c_str(), "wb");
        if (f == nullptr) {
            return 0;
        }
        const bool Written = std::fwrite(Data + 1, 1, Size - 1, f) == Size - 1;
        if (std::fclose(f) != 0 || !Written) {
            return 0;
        }
        AppOpt.Read();
        if (AppOptions::HotKeys.Count() > 1000 || AppOptions::WPos.Count() > 1000 || AppOptions::ImgPath.Count() > 20) {
            std::abort();
        }
    } else {
        const char *Path = WriteFuzzInput("theme", "xml", Data + 1, Size - 1);
        if (Path == nullptr) {
            return 0;
        }
        OptForm Form;
        Form.ReadPreset(Path);
    }
    if (!fuzzopt::SettingsInRange()) {
        std::abort();
    }
    return 0;
}
