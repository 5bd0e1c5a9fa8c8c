// The topological symmetry's paint copy: whole-layer copies and flips on mirrored meshes, the
// two ways a pair of grids of exchanged sizes is copied, freeze under resampling, texels through
// the pair's fan triangles and the pen-limited copy. Where a value lands is checked against the
// geometry: a point's paint must reach the point at its mirror image.
#include "app/painttools/TopoSymm.h"

#include "SymmMeshes.h"
#include "StrokeScene.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using comms::cVec2;
using comms::cVec3;
using SM = SurfaceModificator;

namespace {

cVec3 Mirrored(const cVec3 &p) { return cVec3(-p.x, p.y, p.z); }

// How far apart two points lie in the xy plane (copied depth moves the flat quads along z).
float XY(const cVec3 &a, const cVec3 &b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A face's grid point as the base layer places it, before any paint moves it.
cVec3 Base(int Face, int i) { return PMS.GetSomeLayer(Face, 0, false)->Points[i].Offset; }

class TopoSymmCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        strokescene::Clear();
        symmmesh::ResetSymm();
        TopoSymm_InstallHooks();
        TopoSymmTool::CopyFreeze = true;
        SavedType = GeneralPen::PenPressureType;
        SavedRadius = GeneralPen::PenRadius;
        SavedShape = GeneralPen::CurrentShapePtr;
        GeneralPen::CurrentShapePtr = nullptr;
    }
    void TearDown() override {
        symmmesh::ResetSymm();
        strokescene::Clear();
        mp_GM = 0;
        mp_divf = 0.0f;
        mp_Smooth = 0;
        GeneralPen::PenPressureType = SavedType;
        GeneralPen::PenRadius = SavedRadius;
        GeneralPen::CurrentShapePtr = SavedShape;
        SM::SetPoints = false;
        SM::LastNormal = cVec3(0, 0, 0);
        TopoSymmTool::CopyFreeze = true;
        cTool_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
    }

    // The mirrored sphere with its pairs from a seam face and its mirror, and a paint layer.
    void Sphere() {
        const symmmesh::Soup s = symmmesh::Build(symmmesh::Shape::Sphere, 6, 4, 4);
        symmmesh::Load(PMS, s, 7);
        int A = -1, B = -1;
        for (int f = 0; f < PMS.Faces.Count() && A < 0; f++) {
            const std::vector<unsigned int> v = symmmesh::FaceVertices(PMS, f);
            int OnSeam = 0;
            for (unsigned int p : v) {
                OnSeam += s.Mirror[p] == p;
            }
            if (OnSeam == 2 && symmmesh::Centroid(PMS, f).x > 0) {
                A = f;
            }
        }
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            if ((symmmesh::Centroid(PMS, f) - Mirrored(symmmesh::Centroid(PMS, A))).Length() < 1e-5f) {
                B = f;
            }
        }
        ASSERT_GE(A, 0);
        ASSERT_GE(B, 0);
        TopoSymmTool::Picks.Add(TopoSymmPick{A, B});
        TopoSymmTool::CreateFaceToFaceList();
        ASSERT_EQ(TopoSymmTool::Order1.Count() * 2, PMS.Faces.Count());
        PMS.AddLayer(true, -1, -1);
    }
    // Random paint on the faces of the list (every face with an empty list).
    void Paint(const DynArray<int, 15> *List, unsigned Seed) {
        std::mt19937 Rng(Seed);
        std::uniform_real_distribution<float> U(-1.0f, 1.0f);
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            bool In = List == nullptr;
            for (int i = 0; List != nullptr && i < List->Count(); i++) {
                In = In || (*List)[i] == f;
            }
            LayerOnFace *B = In ? PMS.GetCurrentLayer(f, true) : nullptr;
            for (int i = 0; B != nullptr && i < PMS.Faces[f].GridW * PMS.Faces[f].GridH; i++) {
                B->Points[i] = OneLayerPoint{cVec3(U(Rng), U(Rng), U(Rng)) * 0.01f, uint32_t(Rng()), 0.5f + 0.5f * U(Rng), 0};
            }
        }
    }
    std::vector<OneLayerPoint> Layer() {
        std::vector<OneLayerPoint> v;
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            const LayerOnFace *B = PMS.GetCurrentLayer(f, false);
            for (int i = 0; i < PMS.Faces[f].GridW * PMS.Faces[f].GridH; i++) {
                v.push_back(B != nullptr ? B->Points[i] : OneLayerPoint{cVec3::Zero, 0, -1.0f, 0});
            }
        }
        return v;
    }

    // Two quads mirrored across x = 0, sharing the seam edge; the blue face's loop starts at
    // corner Rot. Grids: red wR x hR, blue wB x hB.
    void TwoQuads(int Rot, int wR, int hR, int wB, int hB) {
        const cVec3 P[6] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, 1, 0}};
        for (const cVec3 &p : P) {
            PMS.AddVertexPos(p);
            PMS.AddVertexN(cVec3(0, 0, 1));
        }
        const unsigned int Red[4] = {0, 2, 3, 1}, Blue[4] = {0, 1, 5, 4};
        auto Face = [](const unsigned int *q, int Start, float u0) {
            const unsigned int f = unsigned(PMS.Faces.Count());
            unsigned int c[4];
            for (int t = 0; t < 4; t++) {
                const unsigned int p = q[(t + Start) % 4];
                VertexUV v{};
                v.PosIndex = v.NormalIndex = p;
                v.UV = v.UV0 = cVec2(u0 + 0.25f * std::fabs(PMS.Positions[int(p)].Pos.x), 0.25f * PMS.Positions[int(p)].Pos.y);
                c[t] = unsigned(PMS.AddVertexUV(&v));
            }
            for (int t = 0; t <= 4; t++) {
                PMS.AddFaceVertex(f, c[t % 4]);
            }
            PMS.FinalizeFace(f);
        };
        Face(Red, 0, 0.0f);
        Face(Blue, Rot, 0.5f);
        mp_GM = -1;
        PMS.Faces[0].GridW = int16_t(wR);
        PMS.Faces[0].GridH = int16_t(hR);
        PMS.Faces[1].GridW = int16_t(wB);
        PMS.Faces[1].GridH = int16_t(hB);
        CreateOneSubSurf(0);
        CreateOneSubSurf(1);
        PMS.AddLayer(true, -1, -1);
        TopoSymmTool::Picks.Add(TopoSymmPick{0, 1});
        TopoSymmTool::CreateFaceToFaceList();
    }
    int Shift() { return TopoSymmTool::SymmMap.get(0u)->shift; }

    int SavedType = 0;
    float SavedRadius = 0;
    BasicPenShape *SavedShape = nullptr;
};

} // namespace

// A copy from side 1 to side 2 made twice leaves what the first made; the red side is not touched.
TEST_F(TopoSymmCopyTest, CopyingRedToBlueTwiceEqualsOnce) {
    Sphere();
    Paint(nullptr, 3);
    const std::vector<OneLayerPoint> Before = Layer();
    m_TopoSymmTool.CopyRedToBlue();
    const std::vector<OneLayerPoint> Once = Layer();
    m_TopoSymmTool.CopyRedToBlue();
    const std::vector<OneLayerPoint> Twice = Layer();
    ASSERT_EQ(Once.size(), Twice.size());
    int Changed = 0;
    for (size_t i = 0; i < Once.size(); i++) {
        EXPECT_EQ(Once[i].Color, Twice[i].Color) << i;
        EXPECT_EQ(Once[i].Opacity, Twice[i].Opacity) << i;
        EXPECT_EQ((Once[i].Offset - Twice[i].Offset).Length(), 0.0f) << i;
        Changed += Once[i].Color != Before[i].Color;
    }
    EXPECT_GT(Changed, int(Once.size()) / 3) << "the blue half took the red half's paint";
}

// A flip exchanges the halves, each point's paint reaching its mirror point; a second flip puts
// every colour back exactly and every displacement back within the transfer matrices' accuracy.
TEST_F(TopoSymmCopyTest, FlippingTwiceRestoresTheLayer) {
    Sphere();
    Paint(nullptr, 5);
    const std::vector<OneLayerPoint> Before = Layer();
    m_TopoSymmTool.FlipLayer();
    // Every red face's point colours now sit on its partner, and the partner's on it.
    for (int n = 0; n < TopoSymmTool::Order1.Count(); n++) {
        const int F = TopoSymmTool::Order1[n], G = TopoSymmTool::Order2[n];
        const LayerOnFace *BF = PMS.GetCurrentLayer(F, false), *BG = PMS.GetCurrentLayer(G, false);
        ASSERT_NE(BF, nullptr);
        ASSERT_NE(BG, nullptr);
        for (int i = 0; i < 4; i++) {
            // The grid point of G nearest to the mirror of F's point i holds F's old paint.
            const cVec3 Want = Mirrored(Base(F, i));
            int Best = 0;
            for (int j = 1; j < 4; j++) {
                if ((Base(G, j) - Want).Length() < (Base(G, Best) - Want).Length()) {
                    Best = j;
                }
            }
            EXPECT_LT((Base(G, Best) - Want).Length(), 1e-4f);
            EXPECT_EQ(BG->Points[Best].Color, Before[size_t(F * 4 + i)].Color) << F << " " << i;
            EXPECT_EQ(BF->Points[i].Color, Before[size_t(G * 4 + Best)].Color) << F << " " << i;
        }
    }
    m_TopoSymmTool.FlipLayer();
    const std::vector<OneLayerPoint> After = Layer();
    ASSERT_EQ(After.size(), Before.size());
    for (size_t i = 0; i < After.size(); i++) {
        EXPECT_EQ(After[i].Color, Before[i].Color) << i;
        EXPECT_EQ(After[i].Opacity, Before[i].Opacity) << i;
        // Around vertices of three faces the matrices are about 2% off the mirror.
        EXPECT_LT((After[i].Offset - Before[i].Offset).Length(), 0.05f * Before[i].Offset.Length() + 1e-6f) << i;
    }
}

// Grids 8 x 4 and 4 x 8: with an odd shift they line up and are copied point by point, each
// point reaching its mirror point; with an even shift they do not, and the blue grid is
// resampled from the red paint at each point's mirror place.
TEST_F(TopoSymmCopyTest, ExchangedGridSizesCopyPointByPointOrResample) {
    for (int Rot = 0; Rot < 4; Rot++) {
        SCOPED_TRACE(Rot);
        TearDown();
        SetUp();
        TwoQuads(Rot, 8, 4, 4, 8);
        const int e = Shift();
        // Paint linear in position: red channel 200 x, green 200 y, and depth along z.
        LayerOnFace *R = PMS.GetCurrentLayer(0, true);
        for (int i = 0; i < 32; i++) {
            const cVec3 p = PMS.Faces[0].Points[i].Pos;
            R->Points[i] = OneLayerPoint{cVec3(0, 0, p.x + 2.0f * p.y), 0xFF000000u | unsigned(200.0f * p.x + 0.5f) << 16 | unsigned(200.0f * p.y + 0.5f) << 8 | unsigned(i), 1.0f, 0};
        }
        m_TopoSymmTool.CopyRedToBlue();
        const LayerOnFace *B = PMS.GetCurrentLayer(1, false);
        ASSERT_NE(B, nullptr);
        int Checked = 0;
        for (int j = 0; j < 32; j++) {
            const cVec3 q = Mirrored(PMS.Faces[1].Points[j].Pos);
            const OneLayerPoint &o = B->Points[j];
            if (e % 2 == 1) {
                // Point by point: the very record of the red point at the mirror place.
                const int i = int(o.Color & 0xFFu);
                EXPECT_LT(XY(PMS.Faces[0].Points[i].Pos, q), 1e-5f) << j;
                Checked++;
                continue;
            }
            // Resampled: inside the red grid's cell centres the interpolation of linear paint
            // is exact.
            if (q.x < 0.5f / 8 || q.x > 1 - 0.5f / 8 || q.y < 0.5f / 4 || q.y > 1 - 0.5f / 4) {
                continue;
            }
            EXPECT_NEAR(float((o.Color >> 16) & 0xFF), 200.0f * q.x, 1.0f) << j;
            EXPECT_NEAR(float((o.Color >> 8) & 0xFF), 200.0f * q.y, 1.0f) << j;
            // The flat mirror's matrix keeps a displacement along z.
            EXPECT_NEAR(o.Offset.z, q.x + 2.0f * q.y, 2e-3f) << j;
            Checked++;
        }
        EXPECT_GT(Checked, 4);
    }
}

// Resampling carries the freeze values with CopyFreeze on and leaves the target's as they were
// with it off.
TEST_F(TopoSymmCopyTest, ResamplingKeepsTheTargetsFreezeWithCopyFreezeOff) {
    for (bool Copy : {false, true}) {
        SCOPED_TRACE(Copy);
        TearDown();
        SetUp();
        int Rot = 0;
        for (; Rot < 4; Rot++) {
            TearDown();
            SetUp();
            TwoQuads(Rot, 8, 4, 4, 8);
            if (Shift() % 2 == 0) {
                break;
            }
        }
        ASSERT_LT(Rot, 4) << "an even shift";
        PMS.GetCurrentLayer(0, true);
        for (int i = 0; i < 32; i++) {
            PMS.Faces[0].Points[i].Freeze = 0.5f;
            PMS.Faces[1].Points[i].Freeze = 0.25f;
        }
        TopoSymmTool::CopyFreeze = Copy;
        m_TopoSymmTool.CopyRedToBlue();
        for (int j = 0; j < 32; j++) {
            const cVec3 q = Mirrored(PMS.Faces[1].Points[j].Pos);
            const bool Inside = q.x > 0.5f / 8 && q.x < 1 - 0.5f / 8 && q.y > 0.5f / 4 && q.y < 1 - 0.5f / 4;
            if (!Copy) {
                EXPECT_EQ(PMS.Faces[1].Points[j].Freeze, 0.25f) << j;
            } else if (Inside) {
                EXPECT_NEAR(PMS.Faces[1].Points[j].Freeze, 0.5f, 1e-6f) << j;
            }
        }
    }
}

namespace {

// A 32 x 32 store on render target 0 for both quads: the red quad's UV square is [0, 0.25]²,
// the blue one's [0.5, 0.75] x [0, 0.25] (x mirrored). The red side's depth is the texel
// column; the blue face lists its texels and one texel right of its square, outside every
// fan triangle.
ModelPointsScope *TexelStore() {
    MRenderTarget *t = new MRenderTarget;
    t->rtSizeX = t->rtSizeY = 32;
    PMS.RenderTargets.Add(t);
    ModelPointsScope *s = new ModelPointsScope;
    s->SizeX = s->SizeY = 32;
    s->Mesh = &PMS;
    t->PaintStore = s;
    PMS.Faces[0].RTIndex = PMS.Faces[1].RTIndex = 0;
    OneLayerInfo *L = PMS.GetLayer(PMS.CurrLayer);
    for (int tx = 0; tx < 2; tx++) {
        MapQuadRef Ref;
        s->GetQuadRef(Ref, 16 * tx, 0, true, false, false);
        LayerQuad *q = Ref.Tile->AddLayerRef(&PMS, L);
        for (int k = 0; k < 256; k++) {
            q->Points[k] = OneLayerPoint2D{float(16 * tx + k % 16), 0xFF000000u, 0, 0};
        }
    }
    ShortPtArray *Red = ShortPtArray::Alloc(1);
    PMS.Faces[0].TexelList = Red;
    ShortPtArray *Blue = ShortPtArray::Alloc(9 * 9 + 1);
    int n = 0;
    for (int y = 0; y < 9; y++) {
        for (int x = 16; x < 25; x++) {
            ShortPtEntry &e = Blue->Entries()[n++];
            e.X = int16_t(x);
            e.Y = int16_t(y);
        }
    }
    Blue->Entries()[n].X = 25;
    Blue->Entries()[n].Y = 3;
    PMS.Faces[1].TexelList = Blue;
    s->SetCurrentLayer(PMS.CurrLayer);
    return s;
}

float DepthAt(ModelPointsScope *s, int x, int y) {
    MapQuadRef Ref;
    Ref.LayerID = PMS.CurrLayer;
    s->GetQuadRef(Ref, x, y, false, false, false);
    return Ref.LQ != nullptr ? Ref.LQ->Points[Ref.Index].Depth : -1.0f;
}

} // namespace

// Texels take the red side's paint at the mirrored UV place; a texel outside the blue square
// takes it through the nearest fan triangle, continued past the square's edge.
TEST_F(TopoSymmCopyTest, TexelsCopyThroughTheFanTrianglesAndOutsideTakeTheNearest) {
    TwoQuads(0, 2, 2, 2, 2);
    ModelPointsScope *s = TexelStore();
    TopoSymmTool::ProjFaceOnFacePL(0, 1, false, Shift());
    // The blue square is the red one moved by 0.5 in u, and the mirror pairs their corners so:
    // blue texel column x (centre u) takes the red paint at u - 0.5, the red column there.
    for (int y = 1; y < 7; y++) {
        for (int x = 17; x < 23; x++) {
            const float u = (float(x) + 0.5f) / 32.0f;
            EXPECT_NEAR(DepthAt(s, x, y), (u - 0.5f) * 32.0f - 0.5f, 1e-3f) << x << " " << y;
        }
    }
    // Texel 25 lies right of the blue square (u 0.80 > 0.75): through the nearest triangle it
    // reaches past the red square's edge, to red column 9.
    EXPECT_NEAR(DepthAt(s, 25, 3), (25.5f / 32.0f - 0.5f) * 32.0f - 0.5f, 1e-3f);
    delete s;
    PMS.RenderTargets[0]->PaintStore = nullptr;
}

// In the pen copy a point outside the pen (weight 0) keeps its paint and one inside a plain pen
// (weight 1) takes the mirrored paint exactly.
TEST_F(TopoSymmCopyTest, ThePenCopyKeepsWeightZeroAndTakesWeightOne) {
    int Rot = 0;
    for (; Rot < 4; Rot++) {
        TearDown();
        SetUp();
        TwoQuads(Rot, 8, 8, 8, 8);
        if (Shift() % 2 == 0) {
            break;
        }
    }
    LayerOnFace *R = PMS.GetCurrentLayer(0, true), *B = PMS.GetCurrentLayer(1, true);
    for (int i = 0; i < 64; i++) {
        R->Points[i] = OneLayerPoint{cVec3(0, 0, 0.01f), 0xFF000000u | unsigned(i), 1.0f, 0};
        B->Points[i] = OneLayerPoint{cVec3::Zero, 0x00ABCDEFu, 0.0f, 0};
    }
    // The pen stands at (-0.5, 0.5) with radius 0.3, seen along -z.
    GeneralPen::PenPressureType = 0;
    GeneralPen::PenRadius = 0.3f;
    SM::SetPoints = true;
    SM::CurrPos = SM::PrevPos = cVec3(-0.5f, 0.5f, 0);
    SM::Radius = 0.3f;
    SM::LastNormal = cVec3(0, 0, 1);
    SM::UseViewDir = false;
    SM::NearFaces.Clear();
    SM::NearFaces.Add(1);
    TopoSymmTool::CopyInPen();
    B = PMS.GetCurrentLayer(1, false);
    int Inside = 0, Outside = 0;
    for (int j = 0; j < 64; j++) {
        const cVec3 p = PMS.Faces[1].Points[j].Pos;
        const bool In = XY(p, cVec3(-0.5f, 0.5f, 0)) < 0.3f;
        const OneLayerPoint &o = B->Points[j];
        if (In) {
            Inside++;
            const int i = int(o.Color & 0xFFu);
            ASSERT_EQ(o.Color >> 24, 0xFFu) << j;
            EXPECT_LT(XY(PMS.Faces[0].Points[i].Pos, Mirrored(p)), 1e-5f) << j;
            EXPECT_EQ(o.Opacity, 1.0f) << j;
        } else {
            Outside++;
            EXPECT_EQ(o.Color, 0x00ABCDEFu) << j;
            EXPECT_EQ(o.Opacity, 0.0f) << j;
        }
    }
    EXPECT_GT(Inside, 4);
    EXPECT_GT(Outside, 4);
    // The red side is not under the pen: it keeps its paint.
    for (int i = 0; i < 64; i++) {
        EXPECT_EQ(PMS.GetCurrentLayer(0, false)->Points[i].Color, 0xFF000000u | unsigned(i));
    }
}
