// Reads arbitrary bytes as the body of a "MESH" stroke step (after its tag, which may be there)
// against a fixed mesh of two faces with grids of 3 x 2 and 2 x 2 points. A record that fails
// leaves the item empty and the layer list as it was; one that loads names only faces of the
// mesh and is then undone, applied and erased.
#include "FuzzOneThread.h"
#include "FuzzSmallMesh.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cCoreHooks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
void Quiet(comms::cLogLevel, const char *) {}

std::string Text(PolyMesh &m) {
    _str t;
    m.StoreLayersInfo(t);
    return t.cpchar();
}

void Build(PolyMesh &m) {
    UseSmallTables(m);
    const comms::cVec3 P[6] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
    for (const comms::cVec3 &p : P) {
        m.AddVertexPos(p);
        m.AddVertexN(comms::cVec3(0, 0, 1));
        VertexUV c{};
        c.PosIndex = c.NormalIndex = unsigned(m.Corners.Count());
        m.AddVertexUV(&c);
    }
    const unsigned int Quads[2][5] = {{0, 1, 4, 3, 0}, {1, 2, 5, 4, 1}};
    for (unsigned int f = 0; f < 2; f++) {
        for (unsigned int c : Quads[f]) {
            m.AddFaceVertex(f, c);
        }
        m.FinalizeFace(f);
        FaceInfo &F = m.Faces[int(f)];
        F.GridW = int16_t(f == 0 ? 3 : 2);
        F.GridH = 2;
        F.Points = new SurfPoint3D[size_t(F.GridW * F.GridH)]();
        F.Neighbours[0] = F.Neighbours[1] = F.Neighbours[2] = F.Neighbours[3] = -1;
    }
    m.Faces[0].Neighbours[3] = 1;
    m.Faces[1].Neighbours[2] = 0;
    m.AddLayer(false, -1, 0);
    m.AddLayer(true, -1, 1);
    for (int f = 0; f < 2; f++) {
        m.GetSomeLayer(f, 0, true);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
    FuzzOnOneThread();
    PolyMesh m;
    Build(m);
    MemoryBinStream s;
    s.Write(Data, unsigned(Size));
    if (Size >= 4 && std::memcmp(Data, "HSEM", 4) == 0) {
        s.ReadDWORD();
    }
    const std::string Before = Text(m);
    OneBackupItem Item;
    Item.Mesh = &m;
    if (!Item.Load(&s)) {
        if (Item.Faces.Count() != 0 || Text(m) != Before) {
            std::abort();
        }
        return 0;
    }
    for (int i = 0; i < Item.Faces.Count(); i++) {
        if (Item.Faces[i].Face < 0 || Item.Faces[i].Face >= m.Faces.Count()) {
            std::abort();
        }
    }
    Item.Undo();
    Item.Apply();
    Item.Erase();
    for (int i = 0; i < Item.Faces.Count(); i++) {
        FreeFaceBackupArrays(Item.Faces[i]);
    }
    CPMS = &PMS;
    return 0;
}
