// Restores arbitrary bytes as a ".symm" file of the topological symmetry. A refused file leaves
// the picks as they were; a restored one is exactly its header and pairs, every pick a face of
// the mesh or -1.
#include "FuzzInputFile.h"
#include "SymmFuzzMesh.h"
#include "app/painttools/TopoSymm.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    MakeSymmFuzzMesh();
    const char *Path = WriteFuzzInput("symm_restore", "symm", Data, Size);
    if (Path == nullptr) {
        return 0;
    }
    TopoSymmTool::Picks.Clear();
    TopoSymmTool::Picks.Add(TopoSymmPick{1, 0});
    const bool Restored = m_TopoSymmTool.RestoreData(Path);
    const int Faces = PMS.Faces.Count();
    if (!Restored) {
        if (TopoSymmTool::Picks.Count() != 1 || TopoSymmTool::Picks[0].first != 1 || TopoSymmTool::Picks[0].second != 0) {
            std::abort();
        }
        return 0;
    }
    if (Size != 12 + 8 * size_t(TopoSymmTool::Picks.Count())) {
        std::abort();
    }
    for (int i = 0; i < TopoSymmTool::Picks.Count(); i++) {
        const TopoSymmPick &p = TopoSymmTool::Picks[i];
        if (p.first < -1 || p.first >= Faces || p.second < -1 || p.second >= Faces) {
            std::abort();
        }
    }
    return 0;
}
