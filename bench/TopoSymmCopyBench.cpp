// The topological symmetry's paint copy on a mirror-symmetric quad sphere of 998,784 faces with
// 8 x 8 grids and a 4096 x 4096 per-texel layer (each face its own 4 x 4 texel cell):
// CopyRedToBlue of the whole layer against memcpy of the bytes it writes (the blue half's grid
// points and texels), the memory-bandwidth floor; and one frame of the pen copy over the faces
// under a pen.
#include "BenchSymmSphere.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/TopoSymm.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int N = 408;      // lattice cells per cube side: 6 N^2 faces
constexpr int Side = 4096;  // texels of the store
constexpr int Cells = 1024; // texel cells per row, 4 x 4 texels each

struct Scene {
    int SeedA = -1, SeedB = -1;
    size_t BlueBytes = 0;
    ModelPointsScope *Store = nullptr;

    Scene() {
        const benchsymm::Sphere Ball = benchsymm::MakeSphere(N);
        const std::vector<comms::cVec3> &P = Ball.P;
        for (const comms::cVec3 &p : P) {
            PMS.AddVertexPos(p);
            PMS.AddVertexN(p);
        }
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        const float Cell = 4.0f / Side;
        for (const auto &q : Ball.Quads) {
            const unsigned int f = unsigned(PMS.Faces.Count());
            const float u0 = float(f % Cells) * Cell, v0 = float(f / Cells) * Cell;
            unsigned int c[4];
            for (int t = 0; t < 4; t++) {
                VertexUV Corner{};
                Corner.PosIndex = Corner.NormalIndex = q[size_t(t)];
                Corner.UV = Corner.UV0 = comms::cVec2(u0 + uv[t][0] * Cell, v0 + uv[t][1] * Cell);
                c[t] = unsigned(PMS.AddVertexUV(&Corner));
            }
            for (int t = 0; t <= 4; t++) {
                PMS.AddFaceVertex(f, c[t % 4]);
            }
            PMS.FinalizeFace(f);
        }
        CPMS = &PMS;
        mp_GM = 0;
        mp_divf = Cell / 8.0f;
        mp_Smooth = 0;
        {
            GridArrayScope Arrays;
            PMS.Apply_MT_Operation(0, CreateOneSubSurf, 0.0f, 0.0f);
        }
        MRenderTarget *t = new MRenderTarget;
        t->rtSizeX = t->rtSizeY = Side;
        PMS.RenderTargets.Add(t);
        Store = new ModelPointsScope;
        Store->SizeX = Store->SizeY = Side;
        Store->Mesh = &PMS;
        t->PaintStore = Store;
        PMS.AddLayer(true, -1, -1);
        Store->CreateFromMesh(&PMS, 0, false);
        Store->SetCurrentLayer(PMS.CurrLayer);

        benchsymm::SeedPair(Ball, N, SeedA, SeedB);
        TopoSymmTool::Picks.Add(TopoSymmPick{SeedA, SeedB});
        TopoSymmTool::CreateFaceToFaceList();

        // Paint on the red half: every grid point and every texel of its faces.
        OneLayerInfo *Layer = PMS.GetLayer(PMS.CurrLayer);
        for (int n = 0; n < TopoSymmTool::Order1.Count(); n++) {
            const int f = TopoSymmTool::Order1[n], g = TopoSymmTool::Order2[n];
            LayerOnFace *B = PMS.GetCurrentLayer(f, true);
            const int Points = PMS.Faces[f].GridW * PMS.Faces[f].GridH;
            for (int i = 0; i < Points; i++) {
                B->Points[i] = OneLayerPoint{comms::cVec3(0, 0, 0.001f * float(i)), 0xFF000000u | unsigned(f), 1, 0};
            }
            ShortPtArray *L = PMS.Faces[f].TexelList;
            MapQuadRef Ref;
            Ref.LayerID = PMS.CurrLayer;
            for (int i = 0; L != nullptr && i < L->Count; i++) {
                const int OldX = Ref.TileX, OldY = Ref.TileY;
                Store->GetQuadRef(Ref, L->Entries()[i].X, L->Entries()[i].Y, true, false, false);
                if (Ref.LQ == nullptr || Ref.TileX != OldX || Ref.TileY != OldY) {
                    Ref.LQ = Ref.LQ != nullptr ? Ref.LQ : Ref.Tile->GetLayerRef(&PMS, Layer, true);
                }
                Ref.LQ->Points[Ref.Index] = OneLayerPoint2D{0.5f, 0xFF000000u | unsigned(i), 0, 0};
            }
            const ShortPtArray *LB = PMS.Faces[g].TexelList;
            BlueBytes += size_t(PMS.Faces[g].GridW * PMS.Faces[g].GridH) * sizeof(OneLayerPoint) +
                         size_t(LB != nullptr ? LB->Count : 0) * sizeof(OneLayerPoint2D);
        }
    }
};

Scene &TheScene() {
    static Scene s;
    return s;
}

void BM_CopyRedToBlue(benchmark::State &State) {
    Scene &s = TheScene();
    if (s.SeedA < 0 || TopoSymmTool::Order1.Count() * 2 != PMS.Faces.Count()) {
        State.SkipWithError("the sphere is not paired");
        return;
    }
    for (auto _ : State) {
        m_TopoSymmTool.CopyRedToBlue();
        State.PauseTiming();
        // The undo copies of one stroke are kept once; a fresh stroke each time.
        PMS.FreeUndoHistory();
        State.ResumeTiming();
    }
    State.counters["faces"] = double(PMS.Faces.Count());
    State.counters["MB"] = double(s.BlueBytes) / 1e6;
}
BENCHMARK(BM_CopyRedToBlue)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MemcpyOfTheWrittenBytes(benchmark::State &State) {
    Scene &s = TheScene();
    std::vector<unsigned char> From(s.BlueBytes, 1), To(s.BlueBytes, 0);
    for (auto _ : State) {
        std::memcpy(To.data(), From.data(), From.size());
        benchmark::DoNotOptimize(To.data());
        benchmark::ClobberMemory();
    }
    State.counters["MB"] = double(s.BlueBytes) / 1e6;
}
BENCHMARK(BM_MemcpyOfTheWrittenBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CopyInPenFrame(benchmark::State &State) {
    Scene &s = TheScene();
    if (s.SeedA < 0) {
        State.SkipWithError("no seed pair on the seam");
        return;
    }
    using SM = SurfaceModificator;
    // A pen of radius 0.05 on the seam face: the faces whose centre it covers.
    const comms::cVec3 At = PMS.Faces[s.SeedA].Points[0].Pos;
    SM::NearFaces.Clear();
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        if ((PMS.Faces[f].Points[27].Pos - At).Length() < 0.05f) {
            SM::NearFaces.Add(f);
        }
    }
    GeneralPen::PenPressureType = 0;
    GeneralPen::PenRadius = 0.05f;
    SM::SetPoints = true;
    SM::CurrPos = SM::PrevPos = At;
    SM::Radius = 0.05f;
    SM::LastNormal = comms::cVec3::Normalize(At);
    for (auto _ : State) {
        TopoSymmTool::CopyInPen();
        State.PauseTiming();
        PMS.FreeUndoHistory();
        State.ResumeTiming();
    }
    State.counters["faces"] = double(SM::NearFaces.Count());
}
BENCHMARK(BM_CopyInPenFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
