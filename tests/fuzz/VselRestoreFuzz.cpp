// Restores arbitrary bytes as a ".vsel" stored selection of the sculpt tool on a six-vertex
// mesh. A refused file leaves every weight as it was; a restored one is exactly 8 + 4N bytes
// and leaves only finite weights.
#include "FuzzInputFile.h"
#include "SymmFuzzMesh.h"
#include "app/painttools/SculptTool.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    MakeSymmFuzzMesh();
    const char *Path = WriteFuzzInput("vsel_restore", "vsel", Data, Size);
    if (Path == nullptr) {
        return 0;
    }
    SculptPool &Pool = SculptTool::scp;
    SculptTool::CurrentMode = 0;
    Pool.SelWeight.Clear();
    Pool.SelWeight.Add(0.5f, PMS.Positions.Count());
    Pool.WeightBackup.reset();
    const bool Restored = m_SculptTool.RestoreData(Path);
    for (int v = 0; v < Pool.SelWeight.Count(); v++) {
        const float w = Pool.SelWeight[v];
        if (Restored ? !std::isfinite(w) : w != 0.5f) {
            std::abort();
        }
    }
    if (Restored && Size != 8 + 4 * size_t(PMS.Positions.Count())) {
        std::abort();
    }
    return 0;
}
