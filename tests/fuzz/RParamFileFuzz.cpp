// Reads arbitrary bytes as "rparam.xml" into the render settings, then asks the settings for
// their stamp, panel mask and output size. Whatever the file held, nothing crashes, the size
// ends inside the viewport and the light list stays within what the file could describe.
#include "app/MC/render/RenderParams.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Rct.h"
#include "tests/fuzz/FuzzInputFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    const char *Path = WriteFuzzInput("rparam", "xml", Data, Size);
    if (Path == nullptr) {
        return 0;
    }
    InitVP = Rct{0, 0, 1024, 768};
    ResetRParamsLights();
    ReadRParamFile(Path);
    if (RParam.Lights.Count() > int(Size) + 1) {
        std::abort();
    }
    (void)RParam.GetHash();
    (void)RParam.GetClassMask();
    const Rct r = GetRenderSize();
    if (r.w > 1024 || r.h > 768) {
        std::abort();
    }
    return 0;
}
