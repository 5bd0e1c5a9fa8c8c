#include "app/options/OptionServices.h"

#include "app/ui/UniText.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "comms/platform/cThread.h"
#include "comms/platform/cTimer.h"

#include <sys/stat.h>

namespace {
void NoRecreate() {}
void KeepPicker(int &, int &) {}
void IgnorePicker(int, int) {}
int ClockMs() { return int(comms::cTimer::GetTimeMs()); }
int Cpus() { return comms::cThread::CpuCount(); }
void NoText(const char *, int, int, uint32_t) {}
int NoWidth() { return 0; }
comms::cStr HomeOptions() {
    comms::cStr Home = comms::cIO::GetUserFolder();
    if (Home.IsEmpty()) {
        return Home;
    }
    Home.EnsureTrailingBackslash();
    Home.Append("PelmoraV3/");
    mkdir(Home.ToCharPtr(), 0777); // an existing folder is fine
    return Home;
}
bool GlyphTable() {
    InitUniTbl();
    return true;
}
} // namespace

void (*OptionServices::NeedRecreate)() = NoRecreate;
void (*OptionServices::GetPicker)(int &, int &) = KeepPicker;
void (*OptionServices::SetPicker)(int, int) = IgnorePicker;
int (*OptionServices::NowMs)() = ClockMs;
int (*OptionServices::CpuCount)() = Cpus;
void (*OptionServices::DrawText)(const char *, int, int, uint32_t) = NoText;
int (*OptionServices::ViewportWidth)() = NoWidth;
comms::cStr (*OptionServices::UserFolder)() = HomeOptions;
bool (*OptionServices::LoadGlyphTable)() = GlyphTable;

void OptionServices::ResetAll() {
    NeedRecreate = NoRecreate;
    GetPicker = KeepPicker;
    SetPicker = IgnorePicker;
    NowMs = ClockMs;
    CpuCount = Cpus;
    DrawText = NoText;
    ViewportWidth = NoWidth;
    UserFolder = HomeOptions;
    LoadGlyphTable = GlyphTable;
}
