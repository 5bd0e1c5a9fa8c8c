/*
 * Builds and inspects meshes for the codec tests. Polys is a flat list: a header entry whose first
 * number is the corner count, then one entry per corner starting with its position index. MakeBox
 * fills a mesh, while CornerPoints and CornersValid walk the list from header to header.
 */
#include "tests/excomms/MeshCodecTestUtil.h"

#include <map>
#include <tuple>

namespace meshtest {

// Gives a unit cube split into nx, ny and nz cells, each at least 1 because positions are divided
// by them. Sides share their edge points: 1, 1, 1 gives 8 positions and 6 quads. The caller owns
// the mesh.
cMeshConatainer *MakeBox(int nx, int ny, int nz) {
    const int N[3] = {nx, ny, nz};
    cMeshConatainer *m = new cMeshConatainer();
    std::map<std::tuple<int, int, int>, int> Index;
    auto Point = [&](int x, int y, int z) {
        const auto Key = std::make_tuple(x, y, z);
        auto It = Index.find(Key);
        if (It != Index.end()) return It->second;
        m->Positions.Add(comms::cVec3(float(x) / float(nx), float(y) / float(ny), float(z) / float(nz)));
        Index[Key] = m->Positions.Count() - 1;
        return m->Positions.Count() - 1;
    };
    // Each side: a fixed axis at 0 or n, quads wound outwards.
    for (int Axis = 0; Axis < 3; Axis++) {
        for (int Side = 0; Side < 2; Side++) {
            for (int i = 0; i < N[(Axis + 1) % 3]; i++) {
                for (int j = 0; j < N[(Axis + 2) % 3]; j++) {
                    int q[4];
                    const int u[4] = {i, i + 1, i + 1, i}, v[4] = {j, j, j + 1, j + 1};
                    for (int k = 0; k < 4; k++) {
                        int c[3];
                        c[Axis] = Side * N[Axis];
                        // The far side takes the corners in order and the near side in reverse, so
                        // both face outwards.
                        c[(Axis + 1) % 3] = u[Side ? k : 3 - k];
                        c[(Axis + 2) % 3] = v[Side ? k : 3 - k];
                        q[k] = Point(c[0], c[1], c[2]);
                    }
                    AddPoly(*m, {q[0], q[1], q[2], q[3]});
                }
            }
        }
    }
    comms::cObject Object;
    m->Objects.Add(Object);
    comms::cSurface Surface;
    Surface.Name = "default";
    m->Surfaces.Add(Surface);
    return m;
}

std::vector<comms::cVec3> CornerPoints(const cMeshConatainer &m) {
    std::vector<comms::cVec3> Points;
    // Indexes aren't checked here, so the list must be one that CornersValid accepts. Shared
    // positions repeat for each corner.
    for (int H = 0; H < m.Polys.Count(); H += m.Polys[H][0] + 1) {
        for (int k = 1; k <= m.Polys[H][0]; k++) Points.push_back(m.Positions[m.Polys[H + k][0]]);
    }
    return Points;
}

bool CornersValid(const cMeshConatainer &m) {
    for (int H = 0; H < m.Polys.Count(); H += m.Polys[H][0] + 1) {
        const int n = m.Polys[H][0];
        // The header and its n corners must fit: with 5 entries left, n may be 4 at most.
        if (n < 3 || n >= m.Polys.Count() - H) return false;
        for (int k = 1; k <= n; k++) {
            if (m.Polys[H + k][0] < 0 || m.Polys[H + k][0] >= m.Positions.Count()) return false;
        }
    }
    return true;
}

} // namespace meshtest
