// Builds an interchange container from fuzzed bytes (list sizes, then polygon records as
// 32-bit triples) and converts it into a paint mesh. The conversion must never read outside
// a list, and the mesh it gives must only name corners, positions and normals it holds.
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/MeshImport.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
void Quiet(comms::cLogLevel, const char *) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cCoreHooks::LogLine = Quiet;
    if (Size < 6) {
        return 0;
    }
    comms::cMeshConatainer c;
    const int Positions = Data[0] % 64, Tex = Data[1] % 16, Normals = Data[2] % 16;
    const int Objects = Data[3] % 3, Surfaces = Data[4] % 3, Sets = Data[5] % 3;
    AcceptWrong = (Data[5] & 0x80) != 0;
    for (int i = 0; i < Positions; i++) {
        c.Positions.Add(comms::cVec3(float(i % 7), float((i * 3) % 5), float(Data[i % Size] % 9)));
    }
    for (int i = 0; i < Tex; i++) {
        c.TexCoords.Add(comms::cVec2(float(i % 4) * 0.25f, float(Data[(i + 3) % Size] % 5) * 0.2f));
    }
    for (int i = 0; i < Normals; i++) {
        c.Normals.Add(comms::cVec3(0.0f, float(i % 2), 1.0f));
    }
    for (int i = 0; i < Objects; i++) {
        c.Objects.Add(comms::cObject{});
    }
    for (int i = 0; i < Surfaces; i++) {
        c.Surfaces.Add(comms::cSurface());
    }
    for (int i = 0; i < Sets; i++) {
        c.UVSets.Add(comms::cUVSet{});
    }
    for (size_t p = 6; p + 12 <= Size; p += 12) {
        comms::cVec<int, 3> t;
        std::memcpy(t.v, Data + p, 12);
        c.Polys.Add(t);
    }
    PolyMesh m;
    bool Missing = false;
    if (!m.InternalReadObj(&c, "fuzz", Missing)) {
        return 0;
    }
    for (int i = 0; i < m.Corners.Count(); i++) {
        if (m.Corners[i].PosIndex >= unsigned(m.Positions.Count()) ||
            m.Corners[i].NormalIndex >= unsigned(m.Normals.Count())) {
            std::abort();
        }
    }
    for (int f = 0; f < m.Faces.Count(); f++) {
        hash_context h;
        m.FaceCorners.start_scan(unsigned(f), h);
        while (unsigned int *e = m.FaceCorners.next(h)) {
            if (*e >= unsigned(m.Corners.Count())) {
                std::abort();
            }
        }
    }
    TestMesh(&m);
    TestClustersForSelfIntersection(&m, -1);
    TestRawMesh(&c);
    AcceptWrong = false;
    return 0;
}
