// The checks around the import: UV islands overlapping, the mesh's topology, the raw texture
// references of a container.
#include "app/scene/MeshImport.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RayQueries.h"

#include "excomms/cMeshConatainer.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

bool SetOverlaps(PolyMesh &m, int Set) {
    RastUvIntrs Mask;
    const float s = float(Mask.Width - 1);
    DynArray<unsigned int> c;
    for (int f = 0; f < m.Faces.Count(); f++) {
        if (m.Faces[f].UVSetIndex != Set) {
            continue;
        }
        c.Clear();
        hash_context h;
        m.FaceCorners.start_scan(unsigned(f), h);
        while (unsigned int *e = m.FaceCorners.next(h)) {
            c.Add(*e);
        }
        for (int i = 0; i < c.Count(); i++) {
            if (c[i] >= unsigned(m.Corners.Count())) {
                continue;
            }
            const comms::cVec2 uv = m.Corners[int(c[i])].UV;
            if (!(uv.x >= 0.0f && uv.x <= 1.0f && uv.y >= 0.0f && uv.y <= 1.0f)) {
                return true;
            }
            if (i >= 2) {
                auto At = [&](int k) {
                    const comms::cVec2 t = m.Corners[int(c[k])].UV;
                    return comms::cVec3(t.x * s, t.y * s, 0.0f);
                };
                Mask.Rasterize(At(0), At(i - 1), At(i));
            }
        }
    }
    return Mask.Overlaps > 10;
}

} // namespace

bool TestClustersForSelfIntersection(PolyMesh *Mesh, int UVSet) {
    if (Mesh == nullptr) {
        return false;
    }
    if (UVSet >= 0) {
        return SetOverlaps(*Mesh, UVSet);
    }
    for (int s = 0; s < Mesh->UVSets.Count(); s++) {
        if (SetOverlaps(*Mesh, s)) {
            return true;
        }
    }
    return false;
}

bool TestMesh(PolyMesh *Mesh) {
    if (Mesh == nullptr) {
        return true;
    }
    PolyMesh &m = *Mesh;
    std::unordered_map<uint64_t, int> Directed, Undirected;
    int Small = 0, Repeated = 0, Crowded = 0;
    DynArray<unsigned int> c;
    for (int f = 0; f < m.Faces.Count(); f++) {
        c.Clear();
        const int n = m.GetFaceVerts(unsigned(f), c);
        if (n <= 2) {
            Small++;
            continue;
        }
        for (int i = 0; i < n; i++) {
            const uint64_t a = m.Corners[int(c[i])].PosIndex, b = m.Corners[int(c[(i + 1) % n])].PosIndex;
            Repeated += ++Directed[a << 32 | b] == 2;
            Crowded += ++Undirected[a < b ? a << 32 | b : b << 32 | a] == 3;
        }
    }
    return Small == 0 && Repeated == 0 && Crowded == 0;
}

void TestRawMesh(comms::cMeshConatainer *Container) {
    if (Container == nullptr) {
        return;
    }
    const comms::cMeshConatainer &c = *Container;
    const size_t n = size_t(c.TexCoords.Count());
    std::vector<int> FirstWord(n, -1), LastPoly(n, -1);
    int Poly = 0;
    for (int h = 0; h < c.Polys.Count(); Poly++) {
        const int k = c.Polys[h][0];
        if (k < 0 || k > c.Polys.Count() - h - 1) {
            break;
        }
        const int Word = c.Polys[h][1];
        if (Word <= 9999) {
            for (int i = 1; i <= k; i++) {
                const int t = c.Polys[h + i][1];
                if (t > 0 && size_t(t) < n) {
                    if (FirstWord[size_t(t)] == -1) {
                        FirstWord[size_t(t)] = Word;
                    }
                    LastPoly[size_t(t)] = Poly;
                }
            }
        }
        h += k + 1;
    }
}
