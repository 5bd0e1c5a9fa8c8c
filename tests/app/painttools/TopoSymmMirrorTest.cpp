// The topological symmetry's copy end to end on a mirror-symmetric torus of quads whose UV layout
// is mirror-symmetric too (x -> -x is u -> 1 - u): after painting the red half and copying it to
// the blue half, the layer's texels written as a PNG equal their own mirror image by oiiotool's
// comparison with the flopped picture, and the blue grid points carry the red points' mirrored
// displacement. Skipped where oiiotool is missing.
#include "app/painttools/TopoSymm.h"

#include "StrokeScene.h"
#include "SymmMeshes.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PointGrid.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using comms::cVec2;
using comms::cVec3;

namespace {

constexpr int Nu = 8, Nv = 8, Side = 64;
constexpr float Pi = 3.14159265f;

bool HaveOiio() { return std::system("command -v oiiotool >/dev/null") == 0; }

cVec3 TorusPoint(int i, int j) {
    const float th = 2.0f * Pi * float(i) / float(Nu), ph = 2.0f * Pi * float(j) / float(Nv);
    const float r = 1.0f + 0.4f * std::cos(ph);
    return cVec3(r * std::cos(th), r * std::sin(th), 0.4f * std::sin(ph));
}

// Column i of the torus at u = (i + 2) / Nu, taken back into [0, 1) face by face: the mirror
// x -> -x takes column i to 4 - i, which is u -> 1 - u.
float ColumnU(int i, int Face) {
    float u = float(i + 2) / float(Nu);
    const float Start = float(Face + 2) / float(Nu);
    return Start >= 1.0f - 1e-6f ? u - 1.0f : u;
}

// The torus into PMS with 4 x 4 grids, a store of Side x Side texels built on it and a paint
// layer made current; the pairs are built from a face and its mirror.
ModelPointsScope *Torus() {
    PolyMesh &m = PMS;
    for (int j = 0; j < Nv; j++) {
        for (int i = 0; i < Nu; i++) {
            m.AddVertexPos(TorusPoint(i, j));
            m.AddVertexN(cVec3::Normalize(TorusPoint(i, j)));
        }
    }
    for (int j = 0; j < Nv; j++) {
        for (int i = 0; i < Nu; i++) {
            const int I[4] = {i, i + 1, i + 1, i}, J[4] = {j, j, j + 1, j + 1};
            const unsigned int f = unsigned(m.Faces.Count());
            unsigned int c[4];
            for (int t = 0; t < 4; t++) {
                VertexUV v{};
                v.PosIndex = v.NormalIndex = unsigned((J[t] % Nv) * Nu + I[t] % Nu);
                v.UV = v.UV0 = cVec2(ColumnU(I[t], i), float(J[t]) / float(Nv));
                c[t] = unsigned(m.AddVertexUV(&v));
            }
            for (int t = 0; t <= 4; t++) {
                m.AddFaceVertex(f, c[t % 4]);
            }
            m.FinalizeFace(f);
        }
    }
    mp_GM = -1;
    for (int f = 0; f < m.Faces.Count(); f++) {
        m.Faces[f].GridW = m.Faces[f].GridH = 4;
        CreateOneSubSurf(f);
    }
    MRenderTarget *t = new MRenderTarget;
    t->rtSizeX = t->rtSizeY = Side;
    m.RenderTargets.Add(t);
    ModelPointsScope *s = new ModelPointsScope;
    s->SizeX = s->SizeY = Side;
    s->Mesh = &m;
    t->PaintStore = s;
    m.AddLayer(true, -1, -1);
    EXPECT_TRUE(s->CreateFromMesh(&m, 0, false));
    s->SetCurrentLayer(m.CurrLayer);
    // Face 1 spans columns 1 to 2 (x > 0), its mirror face 2 columns 2 to 3: they share the
    // seam edge at column 2.
    TopoSymmTool::Picks.Add(TopoSymmPick{1, 2});
    TopoSymmTool::CreateFaceToFaceList();
    return s;
}

} // namespace

TEST(TopoSymmMirror, APaintedHalfCopiedAcrossGivesAMirrorSymmetricLayer) {
    if (!HaveOiio()) {
        GTEST_SKIP() << "oiiotool is not installed";
    }
    strokescene::Clear();
    symmmesh::ResetSymm();
    TopoSymm_InstallHooks();
    comms::RegisterImageCodecs();
    ModelPointsScope *s = Torus();
    ASSERT_EQ(TopoSymmTool::Order1.Count() * 2, PMS.Faces.Count());

    // Random paint on the red half: texels of its faces and its grid points.
    std::mt19937 Rng(9);
    std::uniform_real_distribution<float> U(-1.0f, 1.0f);
    OneLayerInfo *Layer = PMS.GetLayer(PMS.CurrLayer);
    for (int n = 0; n < TopoSymmTool::Order1.Count(); n++) {
        const int f = TopoSymmTool::Order1[n];
        ShortPtArray *L = PMS.Faces[f].TexelList;
        ASSERT_NE(L, nullptr);
        for (int i = 0; i < L->Count; i++) {
            MapQuadRef Ref;
            Ref.LayerID = PMS.CurrLayer;
            ASSERT_TRUE(s->GetQuadRef(Ref, L->Entries()[i].X, L->Entries()[i].Y, true, true, false));
            LayerQuad *q = Ref.LQ != nullptr ? Ref.LQ : Ref.Tile->GetLayerRef(&PMS, Layer, true);
            q->Points[Ref.Index] = OneLayerPoint2D{0.0f, 0xFF000000u | (uint32_t(Rng()) & 0xFFFFFFu), 0, 0};
        }
        LayerOnFace *B = PMS.GetCurrentLayer(f, true);
        for (int i = 0; i < 16; i++) {
            B->Points[i] = OneLayerPoint{cVec3(U(Rng), U(Rng), U(Rng)) * 0.01f, 0xFF000000u | (uint32_t(Rng()) & 0xFFFFFFu), 1.0f, 0};
        }
    }
    m_TopoSymmTool.CopyRedToBlue();

    // The layer's texels as a picture: oiiotool finds it equal to its mirror image.
    std::vector<uint32_t> Words(size_t(Side) * Side, 0);
    ASSERT_TRUE(s->ExportLayerColor(Words.data(), PMS.CurrLayer));
    comms::cImage Image;
    ASSERT_TRUE(Image.Create(comms::cFormat::Rgba8, Side, Side, 1, 1));
    unsigned char *p = Image.GetPixels(0);
    int Painted = 0;
    for (size_t i = 0; i < Words.size(); i++) {
        const uint32_t w = Words[i];
        p[4 * i + 0] = uint8_t(w >> 16);
        p[4 * i + 1] = uint8_t(w >> 8);
        p[4 * i + 2] = uint8_t(w);
        p[4 * i + 3] = 255;
        Painted += (w & 0xFFFFFFu) != 0;
    }
    EXPECT_GT(Painted, Side * Side / 2);
    pelmtest::TempDir Dir;
    const std::string Png = Dir.File("layer.png"), Flop = Dir.File("flop.png");
    ASSERT_TRUE(comms::SaveImage(Png.c_str(), Image));
    ASSERT_EQ(std::system(("oiiotool '" + Png + "' --flop -o '" + Flop + "'").c_str()), 0);
    EXPECT_EQ(std::system(("oiiotool -q '" + Png + "' '" + Flop + "' --fail 0.004 --diff >/dev/null").c_str()), 0)
        << "the layer differs from its mirror image by more than 1/255";

    // Every blue grid point carries the displacement of the red point at its mirror place,
    // mirrored: the grids line up point by point on this torus.
    int Points = 0;
    for (int n = 0; n < TopoSymmTool::Order1.Count(); n++) {
        const int F = TopoSymmTool::Order1[n], G = TopoSymmTool::Order2[n];
        const LayerOnFace *BF = PMS.GetCurrentLayer(F, false), *BG = PMS.GetCurrentLayer(G, false);
        const LayerOnFace *Base = PMS.GetSomeLayer(F, 0, false), *BaseG = PMS.GetSomeLayer(G, 0, false);
        ASSERT_NE(BG, nullptr);
        for (int j = 0; j < 16; j++) {
            const cVec3 q = BaseG->Points[j].Offset;
            int Best = 0;
            for (int i = 1; i < 16; i++) {
                const cVec3 a = Base->Points[i].Offset, b = Base->Points[Best].Offset;
                if ((cVec3(-a.x, a.y, a.z) - q).Length() < (cVec3(-b.x, b.y, b.z) - q).Length()) {
                    Best = i;
                }
            }
            const cVec3 d = BF->Points[Best].Offset;
            EXPECT_LT((BG->Points[j].Offset - cVec3(-d.x, d.y, d.z)).Length(), 1e-4f) << F << " " << j;
            Points++;
        }
    }
    EXPECT_EQ(Points, 16 * PMS.Faces.Count() / 2);
    symmmesh::ResetSymm();
    strokescene::Clear();
    mp_GM = 0;
    cPaintMesh_Services::ResetAll();
    cTool_Services::ResetAll();
}
