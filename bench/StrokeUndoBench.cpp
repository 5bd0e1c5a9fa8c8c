// Dropping and undoing a stroke that touched 2,000 faces (8 x 8 grids) and 2,000 per-pixel
// tiles, against writing the same bytes with plain write and fsync and reading them back with
// read; one run, compare the two times.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/BinStream.h"
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/scene/PaintMeshUndo.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cCoreHooks.h"

namespace {

constexpr int Faces = 2000, Tiles = 2000, Side = 1024; // 64 x 64 tiles

void Corner(PolyMesh &m, unsigned int p, float u, float v) {
    VertexUV c{};
    c.PosIndex = c.NormalIndex = p;
    c.UV = c.UV0 = comms::cVec2(u, v);
    m.AddVertexUV(&c);
}

// 50 x 40 quads with 8 x 8 grids and layer-0 blocks; a store of 64 x 64 tiles with layer-0
// blocks; layer 1 current.
void Setup() {
    static bool Done = false;
    if (Done) return;
    Done = true;
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    static std::string Home = "/tmp/pelm-bench-stroke-undo/";
    cMain_WorkPath = Home.c_str();
    mkdir(Home.c_str(), 0700);
    SetTempFileFolder(Home.c_str());
    UndoMaster_InstallHooks();
    PaintMeshUndo_InstallHooks();
    // The mesh goes before the static block pools that its store's tiles live in.
    std::atexit([] { PMS.Clear(true); });
    PolyMesh &m = PMS;
    const int nx = 50, ny = 40;
    for (int j = 0; j <= ny; j++) {
        for (int i = 0; i <= nx; i++) {
            const unsigned int p = unsigned(m.AddVertexPos(comms::cVec3(float(i), float(j), 0.0f)));
            m.AddVertexN(comms::cVec3(0, 0, 1));
            Corner(m, p, float(i) / nx, float(j) / ny);
        }
    }
    for (int j = 0; j < ny; j++) {
        for (int i = 0; i < nx; i++) {
            const unsigned int f = unsigned(m.Faces.Count());
            const unsigned int a = unsigned(j * (nx + 1) + i);
            for (unsigned int c : {a, a + 1, a + nx + 2, a + nx + 1, a}) m.AddFaceVertex(f, c);
            m.FinalizeFace(f);
            FaceInfo &F = m.Faces[int(f)];
            F.Neighbours[0] = j > 0 ? int(f) - nx : -1;
            F.Neighbours[1] = j + 1 < ny ? int(f) + nx : -1;
            F.Neighbours[2] = i > 0 ? int(f) - 1 : -1;
            F.Neighbours[3] = i + 1 < nx ? int(f) + 1 : -1;
            F.GridW = F.GridH = 8;
            F.Points = new SurfPoint3D[64]();
        }
    }
    m.AddLayer(true, -1, 0);
    m.AddLayer(false, -1, 1);
    for (int f = 0; f < Faces; f++) m.GetSomeLayer(f, 0, true);
    MRenderTarget *t = new MRenderTarget;
    t->rtSizeX = t->rtSizeY = Side;
    m.RenderTargets.Add(t);
    ModelPointsScope *s = new ModelPointsScope;
    s->SizeX = s->SizeY = Side;
    s->Mesh = &m;
    t->PaintStore = s;
    s->SetCurrentLayer(0);
    for (int k = 0; k < (Side / 16) * (Side / 16); k++) {
        MapQuadRef Ref;
        s->GetQuadRef(Ref, (k % 64) * 16, (k / 64) * 16, true, false, false);
        LayerQuad *q = Ref.Tile->AddLayerRef(&m, m.GetLayer(0));
        for (OneLayerPoint2D &p : q->Points) p.Depth = 0.25f;
    }
    m.CurrLayer = 1;
    s->SetCurrentLayer(1);
    // Composited attributes and normals, as a loaded mesh has them; this also starts the face
    // workers' pool, which a running program has (the first iteration still meets fresh
    // memory, files and page cache).
    m.Apply_MT_Attrib(0, 0.0f, 0.0f);
    m.Apply_MT_Normals(0, 0.0f, 0.0f);
}

// The stroke: every face and the first 2,000 tiles backed up and changed on layer 1.
void Stroke() {
    for (int f = 0; f < Faces; f++) {
        PMS.DropFaceToUndo(unsigned(f));
        LayerOnFace *b = PMS.GetCurrentLayer(f, true);
        for (int i = 0; i < 64; i++) b->Points[i].Opacity = 0.5f;
    }
    ModelPointsScope &s = *PMS.GetMPS(0);
    for (int k = 0; k < Tiles; k++) {
        MapQuadRef Ref;
        s.GetQuadRef(Ref, (k % 64) * 16, (k / 64) * 16, true, true, true);
        Ref.Tile->ActiveLQ->Points[0].Depth = 1.0f;
        Ref.Tile->Changed = true;
    }
}

void DropAndUndo(benchmark::State &State) {
    Setup();
    int64_t Bytes = 0;
    for (auto _ : State) {
        State.PauseTiming();
        UndoMaster::RemoveAllFromDisk();
        Stroke();
        State.ResumeTiming();
        PMS.DropFacesHistoryToUndo();
        State.PauseTiming();
        Bytes = GetFSize(UndoMaster::StepPath(0).ToCharPtr()) + GetFSize(UndoMaster::StepPath(1).ToCharPtr());
        State.ResumeTiming();
        UndoMaster::Undo(); // the faces
        UndoMaster::Undo(); // the tiles
    }
    State.counters["step_bytes"] = double(Bytes);
    State.SetBytesProcessed(int64_t(State.iterations()) * Bytes);
}

// The same two files' bytes written with write and fsync, then read back with read.
void WriteFsyncRead(benchmark::State &State) {
    Setup();
    UndoMaster::RemoveAllFromDisk();
    Stroke();
    PMS.DropFacesHistoryToUndo();
    const int64_t Sizes[2] = {GetFSize(UndoMaster::StepPath(0).ToCharPtr()), GetFSize(UndoMaster::StepPath(1).ToCharPtr())};
    UndoMaster::Undo();
    UndoMaster::Undo();
    UndoMaster::RemoveAllFromDisk();
    std::vector<unsigned char> Data(size_t(Sizes[0] + Sizes[1]), 0x5A), Back(Data.size());
    const std::string Folder = UndoMaster::GetFolder().ToCharPtr();
    for (auto _ : State) {
        size_t At = 0;
        for (int i = 0; i < 2; i++) {
            const std::string Path = Folder + "plain" + std::to_string(i) + ".dat";
            int File = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (File == -1 || write(File, Data.data() + At, size_t(Sizes[i])) != Sizes[i] || fsync(File) != 0) {
                State.SkipWithError("write failed");
            }
            close(File);
            File = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
            if (File == -1 || read(File, Back.data() + At, size_t(Sizes[i])) != Sizes[i]) State.SkipWithError("read failed");
            close(File);
            At += size_t(Sizes[i]);
        }
    }
    State.counters["step_bytes"] = double(Data.size());
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Data.size()));
}

} // namespace

BENCHMARK(DropAndUndo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteFsyncRead)->Unit(benchmark::kMillisecond)->UseRealTime();
