// The texels a store build marks as covered, against the GL driver drawing the same UV
// triangles: a UV sphere with a seam and two poles. The texel kinds go to
// "StoreCoverage.SphereKinds.png" in the working folder for a reviewer (black: none, white:
// covered, red: seam padding, blue: border padding).
#include "app/layers/ModelPointsScope.h"
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "tests/app/layers/raster/GLCoverage.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// How far (in texels) the point lies inside the triangle; negative outside.
float Inside(const float *t, float x, float y) {
    // Takes the smallest signed distance from the point to the three edge lines. For the triangle
    // (0,0), (4,0), (0,4) and the point (1,1) the distances are 1, 1.41 and 1, so the result is 1.
    float d = 1e30f;
    float Area = (t[2] - t[0]) * (t[5] - t[1]) - (t[4] - t[0]) * (t[3] - t[1]);
    for (int e = 0; e < 3; e++) {
        const float ax = t[2 * e], ay = t[2 * e + 1], bx = t[2 * ((e + 1) % 3)], by = t[2 * ((e + 1) % 3) + 1];
        const float L = std::hypot(bx - ax, by - ay);
        // An edge of no length has no direction to measure from and would divide by zero, so such
        // a triangle counts as not containing the point.
        if (L == 0.0f) {
            return -1.0f;
        }
        const float s = ((bx - ax) * (y - ay) - (by - ay) * (x - ax)) / L;
        // The sign of the area tells the winding. Flipping the distance for a negative area makes
        // inside positive for either order of the vertices.
        d = std::fmin(d, Area > 0 ? s : -s);
    }
    return d;
}

TEST(StoreCoverage, SphereKinds) {
    const int Size = 256;
    rastertest::GLCoverage GL(Size);
    if (!GL.Init()) {
        GTEST_SKIP() << "no GL context";
    }
    PolyMesh m;
    m.AddLayer(true, -1, 0);
    meshbuild::UVSphere(m, 24, 12);
    ModelPointsScope s;
    s.SizeX = s.SizeY = Size;
    ASSERT_TRUE(s.CreateFromMesh(&m, 0, false));

    // The kinds, as a picture.
    std::vector<unsigned char> Rgb((size_t)Size * Size * 3, 0);
    int Seam = 0, Border = 0;
    for (int y = 0; y < Size; y++) {
        for (int x = 0; x < Size; x++) {
            LayersSumm *t = s.GetAbsoluteLS(x, y);
            const uint32_t k = t != nullptr ? TexelKind(t->Code) : 0;
            // Padding is split by the low bits of the code: non-zero bits mean seam padding, zero
            // bits mean border padding.
            const bool FromSeam = k == 2 && (t->Code & TexelLowMask) != 0;
            Seam += FromSeam ? 1 : 0;
            Border += k == 2 && !FromSeam ? 1 : 0;
            const bool c[3] = {k == 1 || FromSeam, k == 1, k == 1 || (k == 2 && !FromSeam)};
            const size_t Row = size_t(Size - 1 - y); // images start at the top row
            for (int ch = 0; ch < 3; ch++) {
                Rgb[(Row * Size + size_t(x)) * 3 + size_t(ch)] = c[ch] ? 255 : 0;
            }
        }
    }
    comms::RegisterImageCodecs();
    comms::cImage Picture(comms::cImage::ECopy, Rgb.data(), comms::cFormat::Rgb8, Size, Size, 1, 1);
    const std::string Png = (std::filesystem::current_path() / "StoreCoverage.SphereKinds.png").string();
    EXPECT_TRUE(comms::SaveImage(Png.c_str(), Picture));
    EXPECT_GT(Seam, 0) << "the seam column is padded from the far side";
    EXPECT_GT(Border, 0);

    // Counts checks, not texels: a texel drawn for two faces counts twice.
    int Checked = 0;
    DynArray<unsigned int> Vs;
    for (int f = 0; f < m.Faces.Count(); f++) {
        Vs.Clear();
        const int n = m.GetFaceVerts(unsigned(f), Vs);
        std::vector<float> Xy;
        // Cuts the face into a fan around its first vertex, six floats per triangle: a quad 0 1 2
        // 3 gives 0 1 2 and 0 2 3. UVs are scaled to texels, so 0.5 becomes 128.
        for (int i = 2; i < n; i++) {
            for (unsigned int c : {Vs[0], Vs[i - 1], Vs[i]}) {
                Xy.push_back(m.Corners[int(c)].UV.x * Size);
                Xy.push_back(m.Corners[int(c)].UV.y * Size);
            }
        }
        GL.Draw(Xy);
        const std::vector<unsigned char> Drawn = GL.Read();
        std::set<std::pair<int, int>> Listed;
        ShortPtArray *L = m.Faces[f].TexelList;
        ASSERT_NE(L, nullptr);
        for (int i = 0; i < L->Count; i++) {
            Listed.insert({L->Entries()[i].X, L->Entries()[i].Y});
        }
        for (int y = 0; y < Size; y++) {
            for (int x = 0; x < Size; x++) {
                // The comparison runs one way: what GL draws must be covered in the store. Texels
                // the store covers beyond that are not reported here.
                if (Drawn[size_t(y * Size + x)] == 0) {
                    continue;
                }
                // Texel centres less than 0.01 texel inside are left out, since rounding may
                // settle them differently in the two rasterizers. This also drops centres on the
                // diagonal between two triangles of a fan.
                bool Deep = false;
                for (size_t t = 0; t + 6 <= Xy.size(); t += 6) {
                    Deep = Deep || Inside(&Xy[t], float(x) + 0.5f, float(y) + 0.5f) >= 0.01f;
                }
                if (!Deep) {
                    continue;
                }
                Checked++;
                LayersSumm *t = s.GetAbsoluteLS(x, y);
                ASSERT_NE(t, nullptr) << x << "," << y;
                EXPECT_EQ(TexelKind(t->Code), 1u) << x << "," << y;
                // The kind belongs to the whole store, whereas the list is per face, so a texel
                // covered through another face would still fail here.
                EXPECT_TRUE(Listed.count({x, y}) == 1) << "face " << f << " lists " << x << "," << y;
            }
        }
    }
    // Without this floor of 32,768 checks, an empty drawing would pass with nothing compared.
    EXPECT_GT(Checked, Size * Size / 2);
}

} // namespace
