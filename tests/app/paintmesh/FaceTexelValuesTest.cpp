// The values a store build gives each face's texels (list positions and normals, the records'
// gradient lengths) against the plain per-texel arithmetic the build used before, kept here as
// the reference: they must agree to the bit, on meshes with n-gons, wrapped UVs, missing normals
// and tangents of every length.
#include "app/layers/ModelPointsScope.h"
#include "app/layers/ShortPtArray.h"
#include "app/layers/raster/RasterOp.h"
#include "app/paintmesh/PolyMesh.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/paintmesh/StoreFixture.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace {

using comms::cVec3;

// ---- one face's texels, as they were computed

float Len(cVec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float Dot(cVec3 a, cVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A vector of length zero comes back unchanged instead of being divided by zero, so a zero tangent
// or a missing normal stays zero through the later mixing.
cVec3 Unit(cVec3 v) {
    const float l = Len(v);
    return l > 0.0f ? cVec3(v.x / l, v.y / l, v.z / l) : v;
}
// Barycentric mix of three corner values: a and b weigh corners 1 and 2, and corner 0 gets the
// rest. With a = 0.25 and b = 0.5 the weights are 0.25, 0.25, 0.5. The order of the additions
// matters, since the results are compared bit by bit.
cVec3 Mix(const cVec3 *c, float a, float b) {
    const float w0 = 1.0f - a - b;
    return cVec3(c[0].x * w0 + c[1].x * a + c[2].x * b, c[0].y * w0 + c[1].y * a + c[2].y * b,
                 c[0].z * w0 + c[1].z * a + c[2].z * b);
}
// Finds the vector in the plane of E1 and E2 whose dot products with them are d1 and d2, by
// solving the 2 x 2 system of their dot products. For E1 = (2,0,0), E2 = (0,4,0), d1 = 1, d2 = 0:
// det = 64, al = 0.25, be = 0, and the result is (0.5, 0, 0).
cVec3 PlaneGradient(cVec3 E1, cVec3 E2, float d1, float d2) {
    // Dot works in float and its result is widened afterwards. Moving the products to double would
    // change the last bits.
    const double a = Dot(E1, E1), b = Dot(E1, E2), c = Dot(E2, E2);
    const double det = a * c - b * b;
    // Written as a negated test so that a NaN determinant also ends here, along with triangles
    // that have no area.
    if (!(std::fabs(det) > 1e-30)) {
        return cVec3(0.0f, 0.0f, 0.0f);
    }
    const double al = (d1 * c - d2 * b) / det, be = (d2 * a - d1 * b) / det;
    return cVec3(float(al * E1.x + be * E2.x), float(al * E1.y + be * E2.y), float(al * E1.z + be * E2.z));
}
// The remainder takes the sign of v, so negative results are shifted up once: -1 with Size 128
// gives 127. Size must be positive.
int WrapInt(int v, int Size) {
    const int r = v % Size;
    return r < 0 ? r + Size : r;
}
// Division by 16 rounded down, where plain division would round toward zero: -1 and -16 give -1,
// -17 gives -2. Tiles left of or below zero therefore keep their full width of 16.
int FloorDiv16(int v) { return v >= 0 ? v / 16 : -((15 - v) / 16); }

// What covers one texel of a face's window: the triangle's index, or -1 for none, and the weights
// of its corners 1 and 2.
struct Cell {
    int Tri;
    float a, b;
};

// Records the covering triangle and weights for each point that the rasterizer reports. Points
// outside the window are ignored, and where two triangles of a face meet on a texel the later one
// overwrites the earlier.
class GridRaster : public RasterOp {
public:
    // Borrowed from the caller, and sized W * H. It has to be set, together with W, H and the
    // current Tri, before Rasterize is called.
    std::vector<Cell> *Cells = nullptr;
    int W = 0, H = 0, Tri = 0;
    void OnPoint(int x, int y, float, float u, float v) override {
        if (x >= 0 && y >= 0 && x < W && y < H) {
            (*Cells)[size_t(y) * size_t(W) + size_t(x)] = Cell{Tri, u, v};
        }
    }
};

struct OldTexel {
    ShortPtEntry Entry;
    float DuLen, DvLen;
};

// Rebuilds one face's texels: bounds its UVs, rasterizes its triangle fan into a window of cells,
// then turns the covered cells into texels. The order of the result counts as much as the values,
// because the test compares it with the build's list index by index.
std::vector<OldTexel> OldFaceTexels(PolyMesh &m, int Face, int SizeX, int SizeY) {
    DynArray<unsigned int> Vs;
    const int n = m.GetFaceVerts(unsigned(Face), Vs);
    float umin = 1e30f, umax = -1e30f, vmin = 1e30f, vmax = -1e30f;
    for (int i = 0; i < n; i++) {
        umin = std::fmin(umin, m.Corners[int(Vs[i])].UV.x);
        umax = std::fmax(umax, m.Corners[int(Vs[i])].UV.x);
        vmin = std::fmin(vmin, m.Corners[int(Vs[i])].UV.y);
        vmax = std::fmax(vmax, m.Corners[int(Vs[i])].UV.y);
    }
    // The window has a margin around the UV bounds and is not wrapped, so a face across the UV
    // border stays in one piece. At SizeX 128, u from 0.99 to 1.02 gives columns 125 to 132;
    // wrapping to 0 to 4 happens when a texel is written.
    const int x0 = int(std::floor(umin * float(SizeX))) - 1, x1 = int(std::floor(umax * float(SizeX))) + 2;
    const int y0 = int(std::floor(vmin * float(SizeY))) - 1, y1 = int(std::floor(vmax * float(SizeY))) + 2;
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    std::vector<Cell> Cells(size_t(w) * size_t(h), Cell{-1, 0.0f, 0.0f});
    // Values that are constant over one triangle of the fan: origin, edges, corner normals, unit
    // corner tangents and the two gradient scales.
    struct Tri {
        cVec3 P0, E1, E2, N[3], TA[3], TB[3];
        float Su, Sv;
    };
    std::vector<Tri> Tris;
    auto PosOf = [&](const VertexUV &c) {
        return c.PosIndex < unsigned(m.Positions.Count()) ? m.Positions[int(c.PosIndex)].Pos : cVec3(0, 0, 0);
    };
    // An index past the list gives a zero normal. That includes 0xFFFFFFFF, because the comparison
    // is unsigned.
    auto NormalOf = [&](const VertexUV &c) {
        return c.NormalIndex < unsigned(m.Normals.Count()) ? m.Normals[int(c.NormalIndex)] : cVec3(0, 0, 0);
    };
    GridRaster R;
    R.Cells = &Cells;
    R.W = w;
    R.H = h;
    // Fans the n-gon around its first corner, so a pentagon gives three triangles. Another split
    // would interpolate different values inside the face.
    for (int i = 2; i < n; i++) {
        const VertexUV *c[3] = {&m.Corners[int(Vs[0])], &m.Corners[int(Vs[i - 1])], &m.Corners[int(Vs[i])]};
        Tri t{};
        t.P0 = PosOf(*c[0]);
        t.E1 = PosOf(*c[1]) - t.P0;
        t.E2 = PosOf(*c[2]) - t.P0;
        for (int k = 0; k < 3; k++) {
            // Normals go in at their own length and so weigh unequally in the mix, while tangents
            // are made unit length first.
            t.N[k] = NormalOf(*c[k]);
            t.TA[k] = Unit(c[k]->TangentA);
            t.TB[k] = Unit(c[k]->TangentB);
        }
        // The gradients use UV differences rather than texel differences, so Su and Sv do not
        // depend on the texture size.
        t.Su = 4.0f * Len(PlaneGradient(t.E1, t.E2, c[1]->UV.x - c[0]->UV.x, c[2]->UV.x - c[0]->UV.x));
        t.Sv = 4.0f * Len(PlaneGradient(t.E1, t.E2, c[1]->UV.y - c[0]->UV.y, c[2]->UV.y - c[0]->UV.y));
        R.Tri = int(Tris.size());
        Tris.push_back(t);
        cVec3 P[3];
        for (int k = 0; k < 3; k++) {
            P[k] = cVec3(c[k]->UV.x * float(SizeX) - float(x0), c[k]->UV.y * float(SizeY) - float(y0), 0.0f);
        }
        R.Rasterize(P[0], P[1], P[2]);
    }
    std::vector<OldTexel> Out;
    auto Write = [&](int c, int r) {
        const Cell &g = Cells[size_t(r) * size_t(w) + size_t(c)];
        const Tri &t = Tris[size_t(g.Tri)];
        OldTexel o;
        // The entries are compared with memcmp, so bytes that are not assigned below, padding
        // included, need a known value.
        std::memset(&o, 0, sizeof(o));
        o.Entry.Pos = cVec3(t.P0.x + g.a * t.E1.x + g.b * t.E2.x, t.P0.y + g.a * t.E1.y + g.b * t.E2.y,
                            t.P0.z + g.a * t.E1.z + g.b * t.E2.z);
        o.Entry.Normal = Unit(Mix(t.N, g.a, g.b));
        o.Entry.X = int16_t(WrapInt(x0 + c, SizeX));
        o.Entry.Y = int16_t(WrapInt(y0 + r, SizeY));
        // The mix of unit tangents is shorter than one where the corners disagree or one of them
        // is zero, and this length scales the triangle's gradient.
        o.DuLen = Len(Mix(t.TA, g.a, g.b)) * t.Su;
        o.DvLen = Len(Mix(t.TB, g.a, g.b)) * t.Sv;
        Out.push_back(o);
    };
    size_t k = 0;
    for (const Cell &c : Cells) {
        k += c.Tri >= 0 ? 1 : 0;
    }
    // Lists of up to 256 texels run row by row over the whole window. Longer ones are grouped by
    // 16 x 16 tiles below.
    if (k <= 256) {
        for (int r = 0; r < h; r++) {
            for (int c = 0; c < w; c++) {
                if (Cells[size_t(r) * size_t(w) + size_t(c)].Tri >= 0) {
                    Write(c, r);
                }
            }
        }
        return Out;
    }
    // Tiles go column by column, and texels inside a tile row by row. Tile borders lie at
    // multiples of 16 in unwrapped coordinates. The extra step to x1 + 1 can reach a tile beyond
    // the window, whose clamped range is then empty.
    for (int tcx = FloorDiv16(x0); tcx <= FloorDiv16(x1 + 1); tcx++) {
        for (int tcy = FloorDiv16(y0); tcy <= FloorDiv16(y1 + 1); tcy++) {
            // Clamps the tile to the window and makes it relative to x0. With x0 = 75 the first
            // tile spans 64 to 79 and gives columns 0 to 4.
            const int cx0 = std::max(16 * tcx, x0) - x0, cx1 = std::min(16 * tcx + 15, x1) - x0;
            const int cy0 = std::max(16 * tcy, y0) - y0, cy1 = std::min(16 * tcy + 15, y1) - y0;
            for (int r = cy0; r <= cy1; r++) {
                for (int c = cx0; c <= cx1; c++) {
                    if (Cells[size_t(r) * size_t(w) + size_t(c)].Tri >= 0) {
                        Write(c, r);
                    }
                }
            }
        }
    }
    return Out;
}

// ---- meshes

// A bumpy, jittered n x n grid over u 0.6 .. 1.35 (wrapping) and v 0.05 .. 0.55, then a
// pentagon and a long thin triangle as islands of their own. Normals and tangents vary in
// length and direction; some are zero and some corners have no normal.
void MixedMesh(PolyMesh &m, int n) {
    // A repeatable jitter between -0.3 and 0.3, different for each k, so that the mesh is the same
    // on each run.
    auto Jit = [](int i, int j, int k) { return 0.3f * std::sin(float(i * 7 + j * 13 + k * 29)); };
    std::vector<unsigned int> C;
    for (int j = 0; j <= n; j++) {
        for (int i = 0; i <= n; i++) {
            // Border vertices stay unjittered, which keeps the outline and the UV range exact.
            // Inner neighbours in a row stay at least 0.4 apart in x.
            const bool Inner = i > 0 && j > 0 && i < n && j < n;
            const float x = float(i) + (Inner ? Jit(i, j, 0) : 0.0f), y = float(j) + (Inner ? Jit(i, j, 1) : 0.0f);
            const int p = m.AddVertexPos(cVec3(x, y, 0.7f * std::sin(1.3f * x) * std::cos(0.9f * y)));
            m.AddVertexN(cVec3(Jit(i, j, 2), Jit(i, j, 3), (i + j) % 5 == 0 ? 0.0f : 2.5f + Jit(i, j, 4)));
            const unsigned int c = meshbuild::Corner(m, unsigned(p), 0.6f + 0.75f * x / float(n), 0.05f + 0.5f * y / float(n));
            VertexUV &v = m.Corners[int(c)];
            if ((i * 3 + j) % 7 == 0) {
                // Marks the corner as having no normal, which the reference reads as a zero
                // vector.
                v.NormalIndex = 0xFFFFFFFFu;
            }
            // Zero tangents and ones about 3 long sit side by side here, while TangentB is some
            // 200 to 800 long, so both the zero case and the scaling in Unit are used.
            v.TangentA = (i + 2 * j) % 6 == 0 ? cVec3(0, 0, 0) : cVec3(3.0f + Jit(i, j, 5), Jit(i, j, 6), 0.01f * float(i));
            v.TangentB = cVec3(Jit(i, j, 7) * 1e-3f, 1e3f * (0.5f + Jit(i, j, 8)), Jit(i, j, 9));
            C.push_back(c);
        }
    }
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            auto At = [&](int a, int b) { return C[size_t(b * (n + 1) + a)]; };
            meshbuild::Face(m, {At(i, j), At(i + 1, j), At(i + 1, j + 1), At(i, j + 1)});
        }
    }
    // The pentagon covers about 0.089 of the UV square, roughly 1090 texels at 128 x 96, which
    // puts its list well above the 256 limit.
    const float Pu[5] = {0.30f, 0.48f, 0.42f, 0.18f, 0.12f}, Pv[5] = {0.60f, 0.70f, 0.93f, 0.95f, 0.72f};
    std::vector<unsigned int> Penta;
    for (int k = 0; k < 5; k++) {
        const int p = m.AddVertexPos(cVec3(Pu[k] * 9.0f, Pv[k] * 7.0f, 0.2f * float(k)));
        m.AddVertexN(cVec3(0.1f * float(k), 1.0f, 0.3f));
        const unsigned int c = meshbuild::Corner(m, unsigned(p), Pu[k], Pv[k]);
        m.Corners[int(c)].TangentA = cVec3(1.0f, 0.2f * float(k), 0.0f);
        m.Corners[int(c)].TangentB = cVec3(0.0f, 0.5f, 0.1f * float(k));
        Penta.push_back(c);
    }
    meshbuild::Face(m, {Penta[0], Penta[1], Penta[2], Penta[3], Penta[4]});
    const float Tu[3] = {0.55f, 0.98f, 0.56f}, Tv[3] = {0.62f, 0.66f, 0.64f};
    std::vector<unsigned int> Thin;
    for (int k = 0; k < 3; k++) {
        const int p = m.AddVertexPos(cVec3(Tu[k], Tv[k], 1.0f));
        m.AddVertexN(cVec3(0.0f, 0.0f, -1.0f));
        Thin.push_back(meshbuild::Corner(m, unsigned(p), Tu[k], Tv[k]));
    }
    meshbuild::Face(m, {Thin[0], Thin[1], Thin[2]});
}

class FaceTexelValues : public StoreTest {};

TEST_F(FaceTexelValues, BuildGivesTheOldArithmeticsValuesToTheBit) {
    MixedMesh(m, 9);
    int Long = 0;
    // One size is a multiple of 16 both ways and the others are not, so wrapped coordinates and
    // tile borders line up in one case and not in the rest.
    for (const auto &[SizeX, SizeY] : {std::pair{128, 96}, std::pair{300, 200}, std::pair{61, 47}}) {
        ModelPointsScope b;
        b.SizeX = SizeX;
        b.SizeY = SizeY;
        // One worker: texels two faces share keep the later face's values, as below.
        tbb::task_arena Arena(1);
        bool Built = false;
        Arena.execute([&] { Built = b.CreateFromMesh(&m, 0, true); });
        ASSERT_TRUE(Built);
        // Keyed by the wrapped texel. A later face overwrites an earlier one, so the lengths can
        // be checked only after the loop over the faces is done.
        std::map<std::pair<int, int>, std::pair<float, float>> Lens;
        for (int f = 0; f < m.Faces.Count(); f++) {
            const std::vector<OldTexel> Old = OldFaceTexels(m, f, SizeX, SizeY);
            const ShortPtArray *L = m.Faces[f].TexelList;
            ASSERT_NE(L, nullptr);
            ASSERT_EQ(size_t(L->Count), Old.size()) << "face " << f;
            Long += L->Count > 256 ? 1 : 0;
            for (size_t i = 0; i < Old.size(); i++) {
                // Comparing bytes also tells 0.0 from -0.0, which a float comparison would call
                // equal.
                EXPECT_EQ(std::memcmp(&const_cast<ShortPtArray *>(L)->Entries()[i], &Old[i].Entry, sizeof(ShortPtEntry)), 0)
                    << "face " << f << " texel " << i << " of " << SizeX << " x " << SizeY;
                Lens[{Old[i].Entry.X, Old[i].Entry.Y}] = {Old[i].DuLen, Old[i].DvLen};
            }
        }
        for (const auto &[At, Du] : Lens) {
            const LayersSumm *r = b.GetAbsoluteLS(At.first, At.second);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(std::memcmp(&r->DuLen, &Du.first, sizeof(float)), 0) << At.first << "," << At.second;
            EXPECT_EQ(std::memcmp(&r->DvLen, &Du.second, sizeof(float)), 0) << At.first << "," << At.second;
        }
    }
    // Makes sure that the tiled order was compared at least once; without a long list that branch
    // would pass untested.
    EXPECT_GT(Long, 0) << "a list long enough for a tile index";
}

} // namespace
