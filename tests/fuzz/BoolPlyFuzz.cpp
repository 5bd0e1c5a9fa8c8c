// Reads arbitrary bytes as the boolean mesh's ASCII PLY file. A refused file leaves the mesh
// empty; a mesh that loads has every corner on an existing vertex and writes and reads back
// with its counts (scratch files in a folder in memory where the system has one).
#include "app/MC/bool/BasicMesh.h"
#include "comms/core/cCoreHooks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Quiet(comms::cLogLevel, const char *) {}

bool WriteBytes(const std::string &Path, const uint8_t *Bytes, size_t Size) {
    const int Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (Fd < 0) {
        return false;
    }
    const bool Ok = Size == 0 || write(Fd, Bytes, Size) == ssize_t(Size);
    return close(Fd) == 0 && Ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Bytes, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
    static const std::string Dir = [] {
        char Shared[] = "/dev/shm/pelm-boolply-XXXXXX";
        char Pattern[] = "/tmp/pelm-boolply-XXXXXX";
        const char *Made = mkdtemp(Shared);
        if (Made == nullptr) {
            Made = mkdtemp(Pattern);
        }
        return std::string(Made != nullptr ? Made : "/tmp");
    }();
    const std::string In = Dir + "/in.ply", Out = Dir + "/out.ply";
    if (!WriteBytes(In, Bytes, Size)) {
        return 0;
    }
    BasicMesh m;
    if (!m.ReadFromPly(In.c_str())) {
        if (m.verts.elem_count() != 0 || m.tris.elem_count() != 0) std::abort();
        return 0;
    }
    const int Verts = m.verts.elem_count(), Tris = m.tris.elem_count();
    hash_context c;
    while (BasicTriangle *t = m.tris.next(c)) {
        if (m.verts.get(t->va) == nullptr || m.verts.get(t->vb) == nullptr || m.verts.get(t->vc) == nullptr) std::abort();
    }
    if (!m.WriteToPly(Out.c_str())) std::abort();
    BasicMesh Back;
    if (!Back.ReadFromPly(Out.c_str()) || Back.verts.elem_count() != Verts || Back.tris.elem_count() != Tris) std::abort();
    return 0;
}
