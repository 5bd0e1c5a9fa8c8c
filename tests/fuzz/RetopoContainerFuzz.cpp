// Reads arbitrary bytes as OBJ text into the retopology mesh, appended and as a replacement.
// The bytes after a line "#POLYS" overwrite entries of the read polygon list (four bytes each:
// entry, field, a 16-bit value), so damaged lists reach the mesh as well. Every loop the mesh
// ends with must refer to its own vertices.
#include "app/retopo/ClusteredMesh.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cMat4.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshObj.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Quiet(comms::cLogLevel, const char *) {}

void CheckLoops(ClusteredMesh &m) {
    DynArray<unsigned int> L;
    for (int f = 0; f < m.Faces.Count(); f++) {
        m.LoopOf(unsigned(f), L);
        for (int k = 0; k < L.Count(); k++) {
            if (int(L[k]) >= m.Verts.Count()) std::abort();
        }
        m.UVLoopOf(unsigned(f), L);
        for (int k = 0; k < L.Count(); k++) {
            if (int(L[k]) >= m.UVVerts.Count()) std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Bytes, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
    const std::string Text(reinterpret_cast<const char *>(Bytes), Size);
    const size_t Split = Text.find("\n#POLYS\n");
    const std::string Obj = Text.substr(0, Split);
    const std::string Edits = Split == std::string::npos ? std::string() : Text.substr(Split + 8);
    comms::cMeshConatainer *c = comms::cMeshObj::DecodeText("/x/m.obj", Obj.data(), Obj.size(), nullptr, 0);
    if (c == nullptr) return 0;
    for (size_t i = 0; i + 4 <= Edits.size() && c->Polys.Count() > 0; i += 4) {
        const int Entry = uint8_t(Edits[i]) % c->Polys.Count();
        const int Field = uint8_t(Edits[i + 1]) % 3;
        c->Polys[Entry][Field] = int16_t(uint16_t(uint8_t(Edits[i + 2])) | uint16_t(uint8_t(Edits[i + 3]) << 8));
    }
    ClusteredMesh m;
    const comms::cMat4 Mirror = comms::cMat4::Scaling(-1, 1, 1);
    m.AddMeshIntoScene(c, Size % 2 == 0 ? &Mirror : nullptr, false);
    CheckLoops(m);
    m.AddMeshIntoScene(c, nullptr, false);
    CheckLoops(m);
    m.CreateFromMC(c);
    CheckLoops(m);
    delete c;
    return 0;
}
