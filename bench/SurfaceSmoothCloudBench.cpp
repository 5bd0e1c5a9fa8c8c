// Two voxel-layer operations against their peers, measured in one run:
// - SmoothMesh on a surface object of 2,076,481 vertices (a wavy 1441 x 1441 grid cut into 2,025
//   cells of 33 x 33 vertices sharing their borders) against one iteration of OpenMesh's
//   JacobiLaplaceSmootherT (uniform weights, C0) of the same welded mesh. Goal: at most 1.5x its
//   time. Our time includes the undo step SmoothMesh files.
// - The point-cloud import (ImportCloudPoints: one sphere of radius 3 merged per point) of
//   1,000,000 points on a sphere of radius 160 against OpenVDB's ParticlesToLevelSet of the same
//   points. Goal: at least 0.5x its speed. BM_CloudVolumesAgree then checks that both solids
//   agree within 3% (an error when not).
// Both start from the same positions each iteration (reset outside the timing).
#include "app/MC/tools/SampleExtension.h"
#include "app/MC/tools/VoxLayerIO.h"
#include "app/MC/voxel/VolumeCell.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/BasicCloud.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Smoother/JacobiLaplaceSmootherT.hh>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

using comms::cVec3;

namespace {

using Peer = OpenMesh::TriMesh_ArrayKernelT<>;

// Neighbouring tiles share their border vertices, so 45 tiles of 32 steps need 45 * 32 + 1 = 1441
// vertices a side, not 45 * 33.
constexpr int Tile = 32, Tiles = 45, Side = Tile * Tiles + 1; // vertices across the grid
constexpr int CloudPoints = 1000000;
constexpr float CloudRadius = 160.0f, SphereRadius = 3.0f;

// Sets up the work folder, undo hooks and log sink that the volume objects here rely on. The
// static initialiser runs the body once, so each benchmark that needs it can call it first, in
// whatever order they run.
void Home() {
    static bool Done = [] {
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        char Folder[] = "/tmp/pelm-bench-smooth-XXXXXX";
        // mkdtemp writes the real name into Folder in place; on failure Path stays empty and the
        // fallback below applies. Path is static so that the exit handler, which captures nothing,
        // can still read it.
        static std::string Path = mkdtemp(Folder) != nullptr ? Folder : "";
        if (!Path.empty()) {
            // Registered only for a folder made here, so the /tmp fallback is never deleted. Path
            // was constructed before this registration, so the handler runs before Path is
            // destroyed.
            std::atexit([] {
                std::error_code Ignored;
                std::filesystem::remove_all(Path, Ignored);
            });
        } else {
            Path = "/tmp";
        }
        cMain_WorkPath = Path.c_str();
        SetTempFileFolder(Path.c_str());
        VolumeUndo_InstallHooks();
        UndoMaster::Init();
        return true;
    }();
    (void)Done;
}

// The position depends on the grid indices alone. Cells that share a border vertex therefore get
// identical coordinates, and both smoothers start from the same surface.
cVec3 GridPoint(int i, int j) {
    return cVec3(0.25f * float(i), 0.25f * float(j), 3.0f * std::sin(0.05f * float(i)) * std::cos(0.07f * float(j)));
}

// The grid in cells; each cell's vertices in the order of GridStart.
struct Surface {
    VolumeObject *Obj = nullptr;
    std::vector<VolumeCellAttrib *> Cells;
    Surface() {
        Home();
        Obj = new VolumeObject;
        VTree.Add(Obj);
        CurVObj = Obj;
        Obj->SurfaceMode = true;
        for (int ty = 0; ty < Tiles; ty++) {
            for (int tx = 0; tx < Tiles; tx++) {
                VolumeCell *c = Obj->GetCell(tx, ty, 0, true, false, false);
                c->AllocAttributes();
                VolumeCellAttrib &a = *c->Attrib;
                a.Links = new MeshInVCell;
                for (int j = 0; j <= Tile; j++) {
                    for (int i = 0; i <= Tile; i++) {
                        const int gi = tx * Tile + i, gj = ty * Tile + j;
                        const bool Shared = i == 0 || j == 0 || i == Tile || j == Tile;
                        a.Verts.Add(MCVertex{GridPoint(gi, gj), cVec3(0, 0, 1), 0xFFFF, 0});
                        // Ids are one-based and count the whole grid, so every cell holding a
                        // border vertex gives it the same id: with gj = 5, column 32 of tile 0 and
                        // column 0 of tile 1 both have gi = 32 and id 5 * 1441 + 32 + 1 = 7238.
                        // The top bit marks vertices on a cell's border, the grid's outer rim
                        // included; ids end at 2,076,481, well below that bit.
                        a.Links->GlobalIds.Add(uint32_t(gj * Side + gi + 1) | (Shared ? 0x80000000u : 0u));
                    }
                }
                for (int j = 0; j < Tile; j++) {
                    for (int i = 0; i < Tile; i++) {
                        // Indices are local to the cell, 33 to a row, and reach at most 1088, so
                        // they fit 16 bits. For p = 0 the quad gives triangles 0, 1, 34 and 0, 34,
                        // 33.
                        const int p = j * (Tile + 1) + i, q = p + 1, r = p + Tile + 1, s = r + 1;
                        for (int k : {p, q, s, p, s, r}) {
                            a.Faces.Add(uint16_t(k));
                        }
                    }
                }
                // Pushed row by row, so entry n is the tile with tx = n % 45 and ty = n / 45;
                // Reset decodes its position from that.
                Cells.push_back(&a);
            }
        }
        Obj->VertexIdCount = Side * Side;
    }
    // Undoes what a smoothing pass left behind: moved positions first, then the cells' backups and
    // the undo data, so that no iteration starts with the previous one's copies.
    void Reset() {
        for (size_t n = 0; n < Cells.size(); n++) {
            const int tx = int(n) % Tiles, ty = int(n) / Tiles;
            VolumeCellAttrib &a = *Cells[n];
            // k must run in the order the constructor added the vertices, rows of j with i inside.
            for (int j = 0, k = 0; j <= Tile; j++) {
                for (int i = 0; i <= Tile; i++, k++) {
                    a.Verts[k].Pos = GridPoint(tx * Tile + i, ty * Tile + j);
                }
            }
        }
        hash_context c;
        while (VolumeCell **p = Obj->Cells.next(c)) {
            Obj->FreeCell((*p)->Backup);
            (*p)->Backup = nullptr;
        }
        Obj->BackupList.Free();
        Obj->BackupCount = 0;
        UndoMaster::RemoveAllFromDisk();
    }
};

void BM_OursSmoothMesh(benchmark::State &State) {
    // Built on the first call, before the timed loop, and kept for the rest of the run.
    static Surface *s = new Surface;
    for (auto _ : State) {
        State.PauseTiming();
        s->Reset();
        State.ResumeTiming();
        SmoothMesh(s->Obj);
        benchmark::ClobberMemory();
    }
    State.counters["vertices"] = double(Side) * Side;
}

void BM_OpenMeshJacobiSmooth(benchmark::State &State) {
    Peer m;
    std::vector<Peer::VertexHandle> h;
    h.reserve(size_t(Side) * Side);
    for (int j = 0; j < Side; j++) {
        for (int i = 0; i < Side; i++) {
            const cVec3 p = GridPoint(i, j);
            h.push_back(m.add_vertex(Peer::Point(p.x, p.y, p.z)));
        }
    }
    for (int j = 0; j + 1 < Side; j++) {
        for (int i = 0; i + 1 < Side; i++) {
            const size_t p = size_t(j) * Side + i, q = p + 1, r = p + Side, s = r + 1;
            // Splits each quad along the same diagonal as the cells do, p to s, so both meshes
            // give a vertex the same neighbours.
            m.add_face(h[p], h[q], h[s]);
            m.add_face(h[p], h[s], h[r]);
        }
    }
    m.request_vertex_status();
    m.request_face_normals();
    m.request_vertex_normals();
    // The normal properties have to be requested before this call, which fills only those that
    // exist.
    m.update_normals();
    OpenMesh::Smoother::JacobiLaplaceSmootherT<Peer> Smoother(m);
    Smoother.initialize(OpenMesh::Smoother::SmootherT<Peer>::Tangential_and_Normal,
                        OpenMesh::Smoother::SmootherT<Peer>::C0);
    for (auto _ : State) {
        State.PauseTiming();
        for (int j = 0, k = 0; j < Side; j++) {
            for (int i = 0; i < Side; i++, k++) {
                const cVec3 p = GridPoint(i, j);
                // k retraces the row-major order in which h was filled, so each handle gets its
                // own starting point back.
                m.set_point(h[size_t(k)], Peer::Point(p.x, p.y, p.z));
            }
        }
        State.ResumeTiming();
        Smoother.smooth(1);
        benchmark::ClobberMemory();
    }
    State.counters["vertices"] = double(m.n_vertices());
    State.counters["faces"] = double(m.n_faces());
}

// The same points for both: uniform on the sphere.
const std::vector<std::array<float, 3>> &Cloud() {
    static const std::vector<std::array<float, 3>> Points = [] {
        std::vector<std::array<float, 3>> P;
        std::mt19937 Rng(188);
        std::normal_distribution<float> N(0, 1);
        while (P.size() < size_t(CloudPoints)) {
            // Three independent normal samples have no preferred direction, so scaling the vector
            // to the radius spreads the points evenly over the sphere. Vectors of almost no length
            // are drawn again, as they can't be normalised reliably.
            cVec3 p(N(Rng), N(Rng), N(Rng));
            if (p.Length() < 1e-6f) {
                continue;
            }
            p.Normalize();
            p *= CloudRadius;
            P.push_back({p.x, p.y, p.z});
        }
        return P;
    }();
    return Points;
}

// Hands out the shared points one per call without copying the array. Next only moves forward, so
// each import needs a new reader, and with Limit left at 0 it yields nothing.
class VectorCloud : public BasicCloud {
public:
    const std::vector<std::array<float, 3>> *Points = nullptr;
    size_t Next = 0, Limit = 0;
    bool ReadPoint(cVec3 &p) override {
        if (Next >= std::min(Limit, Points->size())) {
            return false;
        }
        const std::array<float, 3> &q = (*Points)[Next++];
        p = cVec3(q[0], q[1], q[2]);
        return true;
    }
    // Multiplies before dividing to keep the integer percentage: 250,000 of 1,000,000 gives 25.
    // The lower bound of 1 avoids a division by zero for an empty cloud.
    int GetProgress() override { return int(100 * Next / std::max<size_t>(1, std::min(Limit, Points->size()))); }
};

// Results handed from the two cloud benchmarks to BM_CloudVolumesAgree, which must run after both.
std::unique_ptr<VolumeObject> OursCloud;
double TheirVolume = 0;

void BM_OursCloudImport(benchmark::State &State) {
    Home();
    cVoxLayerIO_Ops::Redraw = [] {};
    cVoxLayerIO_Ops::ShowProgress = [](int) {};
    cVoxLayerIO_Ops::StopPressed = [] { return false; };
    const auto &Points = Cloud();
    int Made = 0;
    for (auto _ : State) {
        State.PauseTiming();
        // The previous cloud is released while the clock is stopped, and the new one is moved into
        // OursCloud the same way, so it outlives the loop.
        OursCloud.reset();
        auto o = std::make_unique<VolumeObject>();
        VectorCloud c;
        c.Points = &Points;
        c.Limit = size_t(State.range(0));
        State.ResumeTiming();
        Made = ImportCloudPoints(*o, c, 1.0f, SphereRadius);
        benchmark::ClobberMemory();
        State.PauseTiming();
        OursCloud = std::move(o);
        State.ResumeTiming();
    }
    // Takes the stub callbacks set above out again once the import is done.
    cVoxLayerIO_Ops::ResetAll();
    State.counters["points"] = double(Made);
    State.counters["cells"] = OursCloud ? double(OursCloud->Cells.elem_count()) : 0.0;
}

void BM_VdbParticlesToLevelSet(benchmark::State &State) {
    const auto &Points = Cloud();
    for (auto _ : State) {
        VdbLevelSet Theirs;
        Theirs.FromParticles(Points, SphereRadius, 3.0f);
        benchmark::ClobberMemory();
        State.PauseTiming();
        // Measured with the clock stopped, as only the conversion is being compared.
        TheirVolume = Theirs.Volume();
        State.ResumeTiming();
    }
    State.counters["points"] = double(Points.size());
}

// Not a timing: the solid volumes of the two clouds, as the tests compare them at 5,000 points.
void BM_CloudVolumesAgree(benchmark::State &State) {
    double Ours = 0;
    for (auto _ : State) {
        // A benchmark filter can leave out either cloud run; without both results there is nothing
        // to compare.
        if (!OursCloud || TheirVolume <= 0) {
            State.SkipWithError("run BM_OursCloudImport and BM_VdbParticlesToLevelSet first");
            break;
        }
        VdbLevelSet Mine;
        Mine.FromDensity(*OursCloud, float(OursCloud->BorderWidth));
        Ours = Mine.Volume();
    }
    State.counters["ours_volume"] = Ours;
    State.counters["their_volume"] = TheirVolume;
    State.counters["ratio"] = TheirVolume > 0 ? Ours / TheirVolume : 0.0;
    // The tolerance is relative to OpenVDB's volume, so ratios from 0.97 to 1.03 pass.
    if (TheirVolume > 0 && std::abs(Ours - TheirVolume) > 0.03 * TheirVolume) {
        State.SkipWithError("the cloud's solid volume is more than 3% from OpenVDB's");
    }
}

} // namespace

BENCHMARK(BM_OursSmoothMesh)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenMeshJacobiSmooth)->Unit(benchmark::kMillisecond)->Iterations(5);
// Arg supplies State.range(0), which becomes the reader's Limit. Registration order is the default
// run order, so the volume check stays last.
BENCHMARK(BM_OursCloudImport)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(CloudPoints);
BENCHMARK(BM_VdbParticlesToLevelSet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CloudVolumesAgree)->Unit(benchmark::kMillisecond)->Iterations(1);
