// The topological symmetry's paint copy on a mirror-symmetric quad sphere of 998,784 faces with
// 8 x 8 grids and a 4096 x 4096 per-texel layer (each face its own 4 x 4 texel cell):
// CopyRedToBlue of the whole layer against memcpy of the bytes it writes (the blue half's grid
// points and texels), the memory-bandwidth floor; and one frame of the pen copy over the faces
// under a pen.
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

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <unordered_map>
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
        std::unordered_map<int64_t, unsigned int> Index;
        std::vector<std::array<unsigned int, 4>> Quads;
        std::vector<comms::cVec3> P;
        auto Vertex = [&](int i, int j, int k) {
            const int64_t Key = (int64_t(i) * (N + 1) + j) * (N + 1) + k;
            auto It = Index.emplace(Key, unsigned(P.size()));
            if (It.second) {
                P.push_back(comms::cVec3::Normalize(comms::cVec3(2.0f * float(i) / N - 1.0f,
                                                                 2.0f * float(j) / N - 1.0f,
                                                                 2.0f * float(k) / N - 1.0f)));
            }
            return It.first->second;
        };
        for (int a = 0; a < 3; a++) {
            const int b = (a + 1) % 3, c = (a + 2) % 3;
            for (int S = 0; S < 2; S++) {
                for (int u = 0; u < N; u++) {
                    for (int v = 0; v < N; v++) {
                        unsigned int q[4];
                        const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
                        for (int t = 0; t < 4; t++) {
                            int l[3];
                            l[a] = S == 0 ? 0 : N;
                            l[b] = u + du[t];
                            l[c] = v + dv[t];
                            q[t] = Vertex(l[0], l[1], l[2]);
                        }
                        Quads.push_back(S == 1 ? std::array<unsigned int, 4>{q[0], q[1], q[2], q[3]}
                                               : std::array<unsigned int, 4>{q[0], q[3], q[2], q[1]});
                    }
                }
            }
        }
        std::mt19937 Rng(5);
        std::shuffle(Quads.begin(), Quads.end(), Rng);
        for (const comms::cVec3 &p : P) {
            PMS.AddVertexPos(p);
            PMS.AddVertexN(p);
        }
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        const float Cell = 4.0f / Side;
        for (auto &q : Quads) {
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

        // The seed: a face touching the seam (x = 0) on the +x side and its mirror.
        std::vector<comms::cVec3> Centre(size_t(PMS.Faces.Count()));
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            comms::cVec3 s(0, 0, 0);
            for (int k = 0; k < 4; k++) {
                s += PMS.Positions[int(Quads[size_t(f)][size_t(k)])].Pos;
            }
            Centre[size_t(f)] = s / 4.0f;
        }
        for (int f = 0; f < PMS.Faces.Count() && SeedA < 0; f++) {
            const comms::cVec3 c = Centre[size_t(f)];
            if (c.x > 0 && c.x < 1.5f / N) {
                for (int g = 0; g < PMS.Faces.Count(); g++) {
                    if ((Centre[size_t(g)] - comms::cVec3(-c.x, c.y, c.z)).LengthSq() < 1e-12f) {
                        SeedA = f;
                        SeedB = g;
                        break;
                    }
                }
            }
        }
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
