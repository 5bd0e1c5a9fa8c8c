// The voxel undo record of a stroke that changed 5,000 cells against OpenVDB writing the same
// leaf nodes to a memory stream (io::Stream) and reading them back into its grid. Compare
// Ours_Drop with Vdb_WriteLeaves and Ours_Undo with Vdb_ReadLeaves. Our undo also remeshes the
// cells it restored and files the redo record, as every undo does.
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cCoreHooks.h"
#include "tests/support/vdb/VdbGrid.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int Nx = 25, Ny = 20, Nz = 10; // 5,000 cells

struct World {
    VolumeObject *Obj = nullptr;
    std::vector<std::array<int, 3>> Cells;
    VdbGrid Grid;
};

// A slab of cells whose samples ramp across a wavy surface, so that every cell keeps its array
// and the record carries real sample blocks.
World &Scene() {
    static World *w = [] {
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        char Folder[] = "/tmp/pelm-bench-vundo-XXXXXX";
        static std::string Home = mkdtemp(Folder) != nullptr ? Folder : "";
        if (!Home.empty()) {
            // The steps and the lock the run leaves go with their folder.
            std::atexit([] {
                std::error_code Ignored;
                std::filesystem::remove_all(Home, Ignored);
            });
        } else {
            Home = "/tmp";
        }
        cMain_WorkPath = Home.c_str();
        SetTempFileFolder(Home.c_str());
        VolumeUndo_InstallHooks();
        UndoMaster::Init();
        auto *s = new World;
        s->Obj = new VolumeObject;
        VTree.Add(s->Obj);
        CurVObj = s->Obj;
        for (int cz = 0; cz < Nz; cz++) {
            for (int cy = 0; cy < Ny; cy++) {
                for (int cx = 0; cx < Nx; cx++) {
                    VolumeCell *c = s->Obj->GetCell(cx, cy, cz, true, false, false);
                    c->Explicit(3, false);
                    for (int z = 0; z < 9; z++) {
                        for (int y = 0; y < 9; y++) {
                            for (int x = 0; x < 9; x++) {
                                const float px = 8.0f * cx + x, py = 8.0f * cy + y, pz = 8.0f * cz + z;
                                const float e = pz - 40.0f - 6.0f * std::sin(px * 0.1f) * std::cos(py * 0.13f);
                                const float t = std::fmin(std::fmax(0.5f - e / 4.0f, 0.0f), 1.0f);
                                c->Vox[VolumeCell::Index(x, y, z)] = uint16_t(t * 65535.0f);
                            }
                        }
                    }
                    c->Compact(false, false);
                    s->Cells.push_back({cx, cy, cz});
                }
            }
        }
        s->Obj->UpdateMesh(false);
        s->Grid.FromVolume(*s->Obj);
        return s;
    }();
    return *w;
}

// The stroke: every cell backed up, then each of its samples raised a little.
void Stroke(World &w, uint16_t Step) {
    for (const std::array<int, 3> &k : w.Cells) {
        VolumeCell *c = w.Obj->GetCell(k[0], k[1], k[2], false, true, false);
        if (c->Vox == nullptr) {
            c->Explicit(3, false);
        }
        for (int i = 0; i < VolumeCell::NumSamples; i++) {
            c->Vox[i] = uint16_t(c->Vox[i] + Step);
        }
    }
}

void Ours_Drop(benchmark::State &State) {
    World &w = Scene();
    size_t Bytes = 0;
    for (auto _ : State) {
        State.PauseTiming();
        UndoMaster::RemoveAllFromDisk();
        Stroke(w, 7);
        State.ResumeTiming();
        Volume_Undo::Drop(nullptr, nullptr);
        State.PauseTiming();
        Bytes = size_t(GetFSize(UndoMaster::StepPath(0).ToCharPtr()));
        // The stroke is taken back without a record: raised stroke after stroke, the samples
        // would wrap round and the slab grow a second surface for the benchmarks that follow.
        Stroke(w, uint16_t(65536 - 7));
        Volume_Undo::NoDrop();
        State.ResumeTiming();
    }
    State.counters["bytes"] = double(Bytes);
}
BENCHMARK(Ours_Drop)->Unit(benchmark::kMillisecond);

void Ours_Undo(benchmark::State &State) {
    World &w = Scene();
    for (auto _ : State) {
        State.PauseTiming();
        UndoMaster::RemoveAllFromDisk();
        Stroke(w, 7);
        w.Obj->UpdateMesh(false);
        Volume_Undo::Drop(nullptr, nullptr);
        State.ResumeTiming();
        UndoMaster::Undo();
    }
    // The redo record's size tells the surface the undo restored.
    State.counters["bytes"] = double(GetFSize(UndoMaster::StepPath(1).ToCharPtr()));
}
BENCHMARK(Ours_Undo)->Unit(benchmark::kMillisecond);

void Vdb_WriteLeaves(benchmark::State &State) {
    World &w = Scene();
    size_t Bytes = 0;
    for (auto _ : State) {
        const std::string s = w.Grid.WriteLeavesToStream(w.Cells);
        Bytes = s.size();
        benchmark::DoNotOptimize(Bytes);
    }
    State.counters["bytes"] = double(Bytes);
}
BENCHMARK(Vdb_WriteLeaves)->Unit(benchmark::kMillisecond);

void Vdb_ReadLeaves(benchmark::State &State) {
    World &w = Scene();
    const std::string s = w.Grid.WriteLeavesToStream(w.Cells);
    size_t Leaves = 0;
    for (auto _ : State) {
        Leaves = w.Grid.ReadLeavesFromStream(s);
        benchmark::DoNotOptimize(Leaves);
    }
    State.counters["leaves"] = double(Leaves);
}
BENCHMARK(Vdb_ReadLeaves)->Unit(benchmark::kMillisecond);

} // namespace
