// Reads arbitrary bytes as an LWO2 object in memory. Every polygon that loads must refer to
// existing positions, texture coordinates and objects, and every vertex-map value to an
// existing position and map.
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshLwo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Quiet(comms::cLogLevel, const char *) {}
int NoBox(const char *, const char *, int) { return 1; }

void Check(const comms::cMeshConatainer &m) {
    for (int H = 0; H < m.Polys.Count(); H += m.Polys[H][0] + 1) {
        const int n = m.Polys[H][0];
        if (n < 1 || n > 1023 || n >= m.Polys.Count() - H + 1) std::abort();
        if (m.Polys[H][2] < 0 || m.Polys[H][2] >= m.Objects.Count()) std::abort();
        for (int k = H + 1; k <= H + n; k++) {
            const auto &c = m.Polys[k];
            if (c[0] < 0 || c[0] >= m.Positions.Count() || c[1] < -1 || c[1] >= m.TexCoords.Count() || c[2] != -1) {
                std::abort();
            }
        }
    }
    for (const comms::cVMapElm &e : m.VMapElms) {
        if (e.Vertex < 0 || e.Vertex >= m.Positions.Count() || e.Map < 0 || e.Map >= m.VMapTypes.Count() ||
            e.Dimension < 0 || e.Dimension > 4) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Bytes, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
    comms::cCoreHooks::ShowMessageBox = NoBox;
    comms::cFile File;
    File.Copy(Bytes, int(Size), "/nonexistent-folder/m.lwo");
    comms::cMeshConatainer *m = comms::cMeshLwo::DecodeFile(File);
    if (m != nullptr) {
        Check(*m);
        delete m;
    }
    return 0;
}
