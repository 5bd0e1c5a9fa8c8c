// Loads arbitrary bytes as an options preset through the options dialog: the box answers Load
// (the chosen file is the input), then Ok or, when the first byte is odd, Cancel, which puts
// the snapshot back. Whatever the file held, the ranged settings end inside their ranges and
// the headers' font colour never keeps the marker of a preset without it.
#include "app/options/AppOptions.h"
#include "app/options/OptForm.h"
#include "app/options/OptionServices.h"
#include "app/reflection/DString.h"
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

// The write folder of this process (the dialog makes "OptionsPresets/" in it), removed at exit.
// Plain characters: the exit handler runs after the destructors of statics made later.
char Dir[64] = "/tmp/pelm_fuzz_optpreset_XXXXXX";
const char *Input = nullptr;
int Showings = 0;
int Closing = 1;

void RemoveFolder() {
    char Presets[96];
    std::snprintf(Presets, sizeof Presets, "%s/OptionsPresets", Dir);
    rmdir(Presets);
    rmdir(Dir);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    if (Size == 0) {
        return 0;
    }
    static const bool Ready = [] {
        if (mkdtemp(Dir) == nullptr) {
            std::abort();
        }
        std::atexit(RemoveFolder);
        comms::cIO::SetDefaultSourceWriteFolder(Dir);
        OptionServices::UserFolder = [] { return comms::cStr((std::string(Dir) + "/").c_str()); };
        OptionServices::LoadGlyphTable = [] { return true; };
        OptionServices::ShowOptionsBox = [](BaseClass *) { return Showings++ == 0 ? 4 : Closing; };
        OptionServices::ChooseXmlFile = [](bool Save, DString &Path) {
            if (Save || Input == nullptr) {
                return false;
            }
            Path.Assign(Input);
            return true;
        };
        return true;
    }();
    (void)Ready;
    Input = WriteFuzzInput("optpreset", "xml", Data + 1, Size - 1);
    if (Input == nullptr) {
        return 0;
    }
    Showings = 0;
    Closing = (Data[0] & 1) != 0 ? 5 : 1;
    ShowOptions();
    if (!fuzzopt::SettingsInRange()) {
        std::abort();
    }
    if (AppOptions::HeadersFontColor == 0x017326EFu && AppOptions::FontColor != 0x017326EFu) {
        std::abort();
    }
    return 0;
}
