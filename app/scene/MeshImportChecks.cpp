// The checks around the import: UV islands overlapping, the mesh's topology, the raw texture
// references of a container.
#include "app/scene/MeshImport.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RayQueries.h"

#include "excomms/cMeshConatainer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

// Fixed-point steps per texel of the snapped corners.
constexpr int64_t Sub = 256;

// Hands Mask every texel whose centre lies in the triangle. Corners are snapped to 1/256 texel
// and the edges tested exactly with a top-left rule, so two triangles sharing an edge never
// both take a texel on it; the scan-line rasteriser rounds a shared diagonal differently from
// each side and counts a quarter of it twice, which would fail every quad layout.
void RasterizeExact(RastUvIntrs &Mask, comms::cVec2 a, comms::cVec2 b, comms::cVec2 c, float Scale) {
    int64_t x[3] = {std::llround(double(a.x) * Scale * Sub), std::llround(double(b.x) * Scale * Sub),
                    std::llround(double(c.x) * Scale * Sub)};
    int64_t y[3] = {std::llround(double(a.y) * Scale * Sub), std::llround(double(b.y) * Scale * Sub),
                    std::llround(double(c.y) * Scale * Sub)};
    int64_t Area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (Area == 0) {
        return;
    }
    if (Area < 0) {
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
    }
    // Counter-clockwise now: a point is inside when it is left of every edge. On an edge, only
    // a left edge (going down) or a top edge (horizontal, going left) takes it.
    auto Takes = [&](int i, int64_t px, int64_t py) {
        const int j = (i + 1) % 3;
        const int64_t dx = x[j] - x[i], dy = y[j] - y[i];
        const int64_t e = dx * (py - y[i]) - dy * (px - x[i]);
        return e > 0 || (e == 0 && (dy < 0 || (dy == 0 && dx < 0)));
    };
    const int64_t MinX = std::min({x[0], x[1], x[2]}) / Sub - 1, MaxX = std::max({x[0], x[1], x[2]}) / Sub + 1;
    const int64_t MinY = std::min({y[0], y[1], y[2]}) / Sub - 1, MaxY = std::max({y[0], y[1], y[2]}) / Sub + 1;
    for (int64_t ty = MinY; ty <= MaxY; ty++) {
        for (int64_t tx = MinX; tx <= MaxX; tx++) {
            const int64_t px = tx * Sub + Sub / 2, py = ty * Sub + Sub / 2;
            if (Takes(0, px, py) && Takes(1, px, py) && Takes(2, px, py)) {
                Mask.OnPoint(int(tx), int(ty), 0.0f, 0.0f, 0.0f);
            }
        }
    }
}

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
        // A face with a corner outside the list is passed over whole: the fan reads its first
        // and previous corners too.
        bool Bad = false;
        for (int i = 0; i < c.Count(); i++) {
            Bad |= c[i] >= unsigned(m.Corners.Count());
        }
        for (int i = 0; !Bad && i < c.Count(); i++) {
            const comms::cVec2 uv = m.Corners[int(c[i])].UV;
            if (!(uv.x >= 0.0f && uv.x <= 1.0f && uv.y >= 0.0f && uv.y <= 1.0f)) {
                return true;
            }
            if (i >= 2) {
                RasterizeExact(Mask, m.Corners[int(c[0])].UV, m.Corners[int(c[i - 1])].UV, uv, s);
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
