// Reads arbitrary bytes as a mesh file with one reader, chosen at build time by
// PELM_FUZZ_CODEC: 1 STL, 2 PLY. Every polygon that loads must have at least 3 corners on
// existing positions, and a mesh that loads must write and read back with its triangles.
#include "comms/core/cCoreHooks.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshPly.h"
#include "excomms/cMeshStl.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

#if PELM_FUZZ_CODEC == 1
using Codec = comms::cMeshStl;
const char *const Ext = ".stl";
#else
using Codec = comms::cMeshPly;
const char *const Ext = ".ply";
#endif

comms::cMeshConatainer *Read(const std::string &Path) {
    comms::cData Data;
    Data.SetFilePn(Path.c_str(), false);
    Codec c;
    return c.Decode(Data);
}

// The triangles of the mesh's polygons; aborts on a polygon that is not sound.
long long Triangles(const comms::cMeshConatainer &m) {
    long long n = 0;
    for (int H = 0; H < m.Polys.Count(); H += m.Polys[H][0] + 1) {
        const int Corners = m.Polys[H][0];
        if (Corners < 3 || Corners >= m.Polys.Count() - H) std::abort();
        for (int k = H + 1; k <= H + Corners; k++) {
            if (m.Polys[k][0] < 0 || m.Polys[k][0] >= m.Positions.Count()) std::abort();
        }
        n += Corners - 2;
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Bytes, size_t Size) {
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    static const std::string Dir = [] {
        char Shared[] = "/dev/shm/pelm-meshfuzz-XXXXXX";
        char Pattern[] = "/tmp/pelm-meshfuzz-XXXXXX";
        const char *Made = mkdtemp(Shared);
        if (Made == nullptr) {
            Made = mkdtemp(Pattern);
        }
        return std::string(Made != nullptr ? Made : "/tmp");
    }();
    const std::string In = Dir + "/in" + Ext, Out = Dir + "/out" + Ext;
    FILE *f = std::fopen(In.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(Bytes, 1, Size, f);
    std::fclose(f);
    comms::cMeshConatainer *m = Read(In);
    if (m == nullptr) return 0;
    const long long Tris = Triangles(*m);
    {
        comms::cData Data;
        Data.SetFilePn(Out.c_str(), true);
        Codec c;
        if (!c.Encode(*m, &Data) || !Data.Clear()) std::abort();
    }
    comms::cMeshConatainer *Back = Read(Out);
    if (Back == nullptr || Triangles(*Back) != Tris) std::abort();
    delete Back;
    delete m;
    return 0;
}
