// Reads arbitrary bytes as the standard pen's scene chunk "CMSC". Whatever the chunk, the
// shortcuts are all camera shortcuts and the last used one is an index of the list (0 when it
// is empty).
#include "app/core/BinStream.h"
#include "app/painttools/StdPen.h"
#include "comms/core/cCoreHooks.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static const bool Quiet = [] {
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        return true;
    }();
    (void)Quiet;
    if (StdPenTool::CamShortcuts.Count() == 0) {
        StdPenTool::CamShortcuts.Add(new CameraShortcut);
    }
    StdPenTool::LastActiveCamShortcut = 0;
    MemoryBinStream s;
    s.Write(Data, unsigned(Size));
    m_Stdpen.LoadData(s);
    const int n = StdPenTool::CamShortcuts.Count();
    for (int i = 0; i < n; i++) {
        if (dynamic_cast<CameraShortcut *>(StdPenTool::CamShortcuts[i]) == nullptr) {
            std::abort();
        }
    }
    const int Last = StdPenTool::LastActiveCamShortcut;
    if (Last < 0 || (n > 0 ? Last >= n : Last != 0)) {
        std::abort();
    }
    return 0;
}
