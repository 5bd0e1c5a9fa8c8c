// Hands arbitrary bytes to the render tool as the payload of a "REND" scene chunk. Whatever
// they hold, nothing crashes; a payload whose length does not fit or whose text is not closed
// by a zero byte changes no setting; the light list stays within what the bytes could
// describe; and an output path that leaves the render folders survives only a "yes".
#include "app/MC/render/RenderParams.h"
#include "app/MC/render/RenderTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/core/BinStream.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Rct.h"
#include "comms/core/cCoreHooks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
bool Answer = false;
bool Asked = false;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static const bool Ready = [] {
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        cVoxel_Services::AskYesNo = [](const char *) {
            Asked = true;
            return Answer;
        };
        InitVP = Rct{0, 0, 1024, 768};
        return true;
    }();
    (void)Ready;
    if (Size > (1u << 20)) {
        return 0;
    }
    ResetRParamsLights();
    RParam.RenderResult.Assign("");
    RParam.SequenceName.Assign("");
    Answer = Size > 0 && (Data[Size - 1] & 1) != 0;
    Asked = false;
    const uint32_t Hash = RParam.GetHash();

    MemoryBinStream In;
    In.Write(Data, unsigned(Size));
    m_RenderTool.LoadData(In);

    uint32_t N = 0;
    if (Size >= 4) {
        std::memcpy(&N, Data, 4);
    }
    const bool Refused = Size < 4 || N == 0 || uint64_t(N) > Size - 4 || Data[4 + N - 1] != 0;
    if (Refused && (RParam.GetHash() != Hash || RParam.Lights.Count() != 1 || Asked)) {
        std::abort();
    }
    if (RParam.Lights.Count() > int(Size) + 1) {
        std::abort();
    }
    if (Asked && !Answer && RParam.RenderResult.cpchar()[0] == '/' ) {
        std::abort();
    }
    (void)RParam.GetClassMask();
    return 0;
}
