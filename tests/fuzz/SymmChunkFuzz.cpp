// Reads arbitrary bytes as the topological symmetry's scene chunk "SYMM". A chunk that is
// refused leaves the picks as they were; one that is taken leaves only picks of the mesh's faces
// (or -1), and the pairs built from them name faces of the mesh.
#include "SymmFuzzMesh.h"
#include "app/core/BinStream.h"
#include "app/painttools/TopoSymm.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    MakeSymmFuzzMesh();
    TopoSymmTool::Picks.Clear();
    TopoSymmTool::Picks.Add(TopoSymmPick{0, 1});
    MemoryBinStream s;
    s.Write(Data, unsigned(Size));
    m_TopoSymmTool.LoadData(s);
    const int Faces = PMS.Faces.Count();
    for (int i = 0; i < TopoSymmTool::Picks.Count(); i++) {
        const TopoSymmPick &p = TopoSymmTool::Picks[i];
        if (p.first < -1 || p.first >= Faces || p.second < -1 || p.second >= Faces) {
            std::abort();
        }
    }
    for (int i = 0; i < TopoSymmTool::Order1.Count(); i++) {
        if (TopoSymmTool::Order1[i] < 0 || TopoSymmTool::Order1[i] >= Faces || TopoSymmTool::Order2[i] < 0 ||
            TopoSymmTool::Order2[i] >= Faces) {
            std::abort();
        }
    }
    return 0;
}
