// Reads arbitrary bytes as OBJ text with a material library (the bytes after a line "#MTL"
// become the library), in memory. Every face that loads must refer to existing data, and a
// mesh that loads must write and read back with the same counts (through scratch files in a
// folder in memory where the system has one).
#include "app/core/BinStream.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshObj.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Quiet(comms::cLogLevel, const char *) {}

comms::cMeshConatainer *Read(const std::string &Path) {
    comms::cData Data;
    Data.SetFilePn(Path.c_str(), false);
    comms::cMeshObj Codec;
    return Codec.Decode(Data);
}

void CheckIndices(const comms::cMeshConatainer &m) {
    for (int H = 0; H < m.Polys.Count(); H += m.Polys[H][0] + 1) {
        const int n = m.Polys[H][0];
        if (n < 3 || n >= m.Polys.Count() - H) std::abort();
        for (int k = H + 1; k <= H + n; k++) {
            const auto &c = m.Polys[k];
            if (c[0] < 0 || c[0] >= m.Positions.Count() || c[1] < -1 || c[1] >= m.TexCoords.Count() || c[2] < -1 ||
                c[2] >= m.Normals.Count()) {
                std::abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Bytes, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
    static const std::string Dir = [] {
        char Shared[] = "/dev/shm/pelm-objfuzz-XXXXXX";
        char Pattern[] = "/tmp/pelm-objfuzz-XXXXXX";
        const char *Made = mkdtemp(Shared);
        if (Made == nullptr) {
            Made = mkdtemp(Pattern);
        }
        return std::string(Made != nullptr ? Made : "/tmp");
    }();
    const std::string Text(reinterpret_cast<const char *>(Bytes), Size);
    const size_t Split = Text.find("\n#MTL\n");
    const std::string Obj = Text.substr(0, Split);
    const std::string Mtl = Split == std::string::npos ? std::string() : Text.substr(Split + 6);
    comms::cStr Slots[4];
    comms::GetTextureFromMtlText("/x/y.obj", Mtl.data(), int(Mtl.size()), "a", Slots);

    comms::cMeshConatainer *m =
        comms::cMeshObj::DecodeText((Dir + "/m.obj").c_str(), Obj.data(), Obj.size(), Mtl.data(), Mtl.size());
    if (m == nullptr) return 0;
    CheckIndices(*m);
    // Written meshes hold every polygon (each has an object) and read back with its counts.
    const int Polys = m->GetPolyCount();
    // The copy lives for one input: a flush to disk per input would be most of its time.
    ScratchFileScope Scratch;
    {
        comms::cData Out;
        Out.SetFilePn((Dir + "/w.obj").c_str(), true);
        comms::cMeshObj Codec;
        if (!Codec.Encode(*m, &Out) || !Out.Clear()) std::abort();
    }
    comms::cMeshConatainer *Back = Read(Dir + "/w.obj");
    if (Back == nullptr || Back->GetPolyCount() != Polys) std::abort();
    CheckIndices(*Back);
    delete Back;
    delete m;
    return 0;
}
