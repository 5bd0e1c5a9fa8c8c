// Reads arbitrary bytes as one of the six option files (the first byte chooses which, 0 to 5)
// or, for any other first byte, as a theme preset. Reading never fails the program: whatever
// the file held, the ranged settings end inside their ranges and the lists inside their caps.
#include "app/options/AppOptions.h"
#include "app/options/OptForm.h"
#include "app/options/OptionServices.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "tests/fuzz/FuzzInputFile.h"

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

bool In(float v, float Lo, float Hi) { return v >= Lo && v <= Hi; }
bool In(int v, int Lo, int Hi) { return v >= Lo && v <= Hi; }

bool SettingsInRange() {
    using A = AppOptions;
    bool Ok = In(A::AutosaveTime, 5, 60) && In(A::NumAutosaves, 1, 10) && In(A::BorderEdgesWidth, 5, 200) &&
              In(A::Grid2DSize, 4, 128) && In(A::Grid2DSub, 0, 8) && In(A::NearPlane, 0.1f, 2.0f) &&
              In(A::PenSensivity, 0.0f, 2.0f) && In(A::CamZoomSpeed, 0.1f, 5.0f) && In(A::CamRotSpeed, 0.1f, 5.0f) &&
              In(A::FreezePScrollSpeed, 0.0f, 5.0f) && In(A::UseBackgrImage, 0, 2) && In(A::TBN_Normalisation, 0, 2) &&
              In(A::NormalmapExportType, 0, 1) && In(A::FillBordersMode, 0, 2) && In(A::MessageAbovePen, 0, 7) &&
              In(A::MessageBelowPen, 0, 7) && In(A::MeshViewQuality, 0, 1);
    for (int w : {A::WheelAction, A::CtrlWheelAction, A::ShiftWheelAction, A::AltWheelAction}) {
        Ok = Ok && In(w, 0, 8);
    }
    for (float s : {A::MovementSensitivity, A::ZoomModulator, A::PanUDModulator, A::PanRLModulator,
                    A::RotationSensitivity, A::SpinModulator, A::TiltModulator, A::RollModulator,
                    A::ZoomToVaryRadiusSensitivity, A::UpDonToVaryDepthSensitivity, A::RLToVaryTransparencySensitivity,
                    A::SpinToVaryRotationSensitivity, A::TiltToVaryFocalShiftSensitivity,
                    A::RollToVarySpecularSensitivity}) {
        Ok = Ok && In(s, 0.25f, 4.0f);
    }
    for (int i = 0; i < A::HotKeys.Count(); i++) {
        Ok = Ok && (A::HotKeys[i] == nullptr || In(A::HotKeys[i]->Code, 0, 254));
    }
    return Ok;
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
    if (!SettingsInRange()) {
        std::abort();
    }
    return 0;
}
