// One frame of the UV tool (`Process`) during a UV brush drag: 10,000 temporarily selected UV
// vertices of a 1,000 x 1,000 quad mesh (1,000,000 faces) follow the cursor, one pixel a frame
// back and forth, with weights falling off from the middle. Its share of the 16.7 ms of a
// 60 Hz frame is the counter "of_frame". Goal: at most 0.1.
#include "app/retopo/UVView.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/platform/cInput.h"
#include "tests/app/retopo/Shapes.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int Side = 1000, Block = 100;

struct Frame {
    UV_map_Tool T;
    int Frames = 0;

    Frame() {
        retopotest::Load(T.Mesh, retopotest::Grid(Side, Side, 1.0f));
        for (int v = 0; v < T.Mesh.Verts.Count(); v++) {
            T.Mesh.UVVerts.Add(uv_vertexx{unsigned(v), 0, T.Mesh.Verts[v].x / Side, T.Mesh.Verts[v].y / Side});
        }
        DynArray<unsigned int> L;
        for (int f = 0; f < T.Mesh.Faces.Count(); f++) {
            T.Mesh.ToDA(unsigned(f), L);
            T.Mesh.FromDAUV(unsigned(f), L);
        }
        // A 100 x 100 block of UV vertices in the middle, weight 1 at its centre.
        const int First = (Side - Block) / 2;
        for (int j = 0; j < Block; j++) {
            for (int i = 0; i < Block; i++) {
                const float dx = float(i - Block / 2), dy = float(j - Block / 2);
                T.Mesh.TempSel.Add(unsigned((First + j) * (Side + 1) + First + i));
                T.Mesh.TempSelWeights.Add(std::exp(-(dx * dx + dy * dy) / float(Block * Block / 4)));
            }
        }
        T.uvVerts = T.uvEdges = T.uvFaces = T.uvBody = T.uvTweak = false;
        T.uvBrush = true;
        T.UV_WorkMode = 1;
        UV_map_Tool::LastActive = &T;
        UVPreview_InstallHooks();
        InitWinCodes();
        comms::cInput::Init(); // before the button, which its first call would let go
        comms::cInput_MouseState.Left = true;
        Widgets::MouseX = 300, Widgets::MouseY = 200;
        // The first frames make the preview window and take the mode.
        for (int k = 0; k < 4; k++) {
            Step();
        }
    }
    void Step() {
        Widgets::MouseX = 300 + (Frames++ & 1);
        T.Process();
    }
};

void BM_UVBrushFrame(benchmark::State &State) {
    static Frame *f = new Frame; // kept to the end of the run
    for (auto _ : State) {
        f->Step();
        benchmark::DoNotOptimize(f->T.Mesh.UVVerts[int(f->T.Mesh.TempSel[0])].u);
    }
    State.SetItemsProcessed(State.iterations() * int64_t(f->T.Mesh.TempSel.Count()));
    State.counters["of_frame"] = benchmark::Counter(double(State.iterations()) * 0.0167,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The drag really moves: one frame more moves the block's centre by the cursor's pixel in
    // UV (a 400-pixel view: 0.0025).
    const int c = int(f->T.Mesh.TempSel[Block * Block / 2 + Block / 2]);
    const double u = f->T.Mesh.UVVerts[c].u;
    f->Step();
    State.counters["du_centre"] = std::fabs(double(f->T.Mesh.UVVerts[c].u) - u);
}
BENCHMARK(BM_UVBrushFrame)->Unit(benchmark::kMicrosecond);

} // namespace
