// The voxel store stream against OpenVDB's io::File on the same grid, and the raw voxel import
// against tools::copyFromDense plus tools::prune. Both sides write and read real files in the
// same temporary folder; compare each Ours/Vdb pair, and the counters' file sizes.
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeStore.h"
#include "app/core/BinStream.h"
#include "tests/support/vdb/VdbGrid.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A sculpt of about 300,000 cells: a ball of cell radius 41 with a ramp of four voxels across
// its surface; the core and the outside are uniform cells, the shell keeps its arrays.
constexpr int BallCells = 41;

// Sorts cells by the distance d, in voxels, from their centre to the surface at R = 328. Along x
// with cy = cz = 0, cell 38 has d near -20 and stays uniform, while cells 39, 40 and 41 (about
// -12, -4 and 4) get arrays.
void FillBigSculpt(VolumeObject &o) {
    const float R = BallCells * 8.0f;
    for (int cz = -BallCells; cz <= BallCells; cz++) {
        for (int cy = -BallCells; cy <= BallCells; cy++) {
            for (int cx = -BallCells; cx <= BallCells; cx++) {
                const float dx = cx + 0.5f, dy = cy + 0.5f, dz = cz + 0.5f;
                const float d = std::sqrt(dx * dx + dy * dy + dz * dz) * 8.0f - R;
                if (d > 8.0f) {
                    continue;
                }
                VolumeCell *Cell = o.GetCell(cx, cy, cz, true, false, false);
                // A corner lies at most 4 * sqrt(3), about 6.9 voxels, from the centre, so every
                // sample here is over 9 voxels deep, past the ramp's inner end at -2, and 65535 is
                // exact. This path skips Compact, so HasInside is set by hand.
                if (d < -16.0f) {
                    Cell->Uniform = 65535;
                    Cell->Flags |= VolumeCell::HasInside;
                    continue;
                }
                Cell->Explicit(3, false);
                // Nine samples a side span eight voxels: the last one sits where the next cell's
                // first one does, and both get the same value because the position is absolute.
                for (int z = 0; z < 9; z++) {
                    for (int y = 0; y < 9; y++) {
                        for (int x = 0; x < 9; x++) {
                            const float px = 8.0f * cx + x, py = 8.0f * cy + y, pz = 8.0f * cz + z;
                            const float e = std::sqrt(px * px + py * py + pz * pz) - R;
                            // The ramp runs from 65535 at e = -2 to 0 at e = 2; on the surface t
                            // is 0.5, stored as 32767 since the cast drops the fraction.
                            const float t = std::fmin(std::fmax(0.5f - e / 4.0f, 0.0f), 1.0f);
                            Cell->Vox[VolumeCell::Index(x, y, z)] = uint16_t(t * 65535.0f);
                        }
                    }
                }
                Cell->Compact(true, false);
            }
        }
    }
}

// The folder is made on the first call and shared by all later ones. mkdtemp rewrites the X's in
// place, so t must be a writable array; if it fails, /tmp itself is used.
std::string TempPath(const char *Name) {
    static const std::string Dir = [] {
        char t[] = "/tmp/pelmbench-XXXXXX";
        return std::string(mkdtemp(t) != nullptr ? t : "/tmp");
    }();
    return Dir + "/" + Name;
}

double FileSize(const std::string &Path) {
    struct stat s;
    return stat(Path.c_str(), &s) == 0 ? double(s.st_size) : 0.0;
}

// Built on first use and never deleted; callers fetch it before their loops, which keeps the build
// out of the timing.
VolumeObject &Sculpt() {
    static VolumeObject *o = [] {
        // This runs once only, so code that later points CurVTree elsewhere must put it back
        // itself.
        CurVTree = &VTree;
        auto *v = new VolumeObject;
        FillBigSculpt(*v);
        return v;
    }();
    return *o;
}

VdbGrid &SculptGrid() {
    static VdbGrid *g = [] {
        auto *v = new VdbGrid;
        v->FromVolume(Sculpt());
        return v;
    }();
    return *g;
}

void Ours_Store(benchmark::State &State) {
    VolumeObject &o = Sculpt();
    DynArray<VolumeObject *, 15> List;
    List.Add(&o);
    const std::string Path = TempPath("sculpt.vol");
    for (auto _ : State) {
        // Opening the stream, Clear and the stream's destruction all fall inside the iteration and
        // count towards the time.
        FILE_WriteBinStream Out(Path.c_str(), false);
        o.Store(Out, &List, false);
        Out.Clear();
    }
    State.counters["cells"] = double(o.Cells.elem_count());
    State.counters["bytes"] = FileSize(Path);
}
BENCHMARK(Ours_Store)->Unit(benchmark::kMillisecond);

// The same without forcing the file to disk before the rename, as the other side writes.
void Ours_StoreUnsynced(benchmark::State &State) {
    ScratchFileScope Unsynced;
    Ours_Store(State);
}
BENCHMARK(Ours_StoreUnsynced)->Unit(benchmark::kMillisecond);

void Ours_StoreToMemory(benchmark::State &State) {
    VolumeObject &o = Sculpt();
    DynArray<VolumeObject *, 15> List;
    List.Add(&o);
    for (auto _ : State) {
        MemoryBinStream Out;
        o.Store(Out, &List, false);
        benchmark::DoNotOptimize(Out.Size());
    }
}
BENCHMARK(Ours_StoreToMemory)->Unit(benchmark::kMillisecond);

void Vdb_Store(benchmark::State &State) {
    VdbGrid &g = SculptGrid();
    const std::string Path = TempPath("sculpt.vdb");
    for (auto _ : State) {
        benchmark::DoNotOptimize(g.WriteFile(Path.c_str()));
    }
    State.counters["bytes"] = FileSize(Path);
}
BENCHMARK(Vdb_Store)->Unit(benchmark::kMillisecond);

// Writes its own input, so it can run alone under a filter, and swaps in a local tree for the
// length of the loop.
void Ours_Restore(benchmark::State &State) {
    VolumeObject &o = Sculpt();
    DynArray<VolumeObject *, 15> List;
    List.Add(&o);
    const std::string Path = TempPath("sculpt_in.vol");
    {
        FILE_WriteBinStream Out(Path.c_str(), false);
        o.Store(Out, &List, false);
    }
    VOTree Scene;
    VOTree *Saved = CurVTree;
    CurVTree = &Scene;
    for (auto _ : State) {
        FILE_ReadBinStream In(Path.c_str());
        o.Restore(In, false, nullptr);
        State.PauseTiming();
        // Emptied with the clock stopped, so each pass starts on a bare tree and the deletion is
        // not timed.
        Scene.DeleteAll();
        State.ResumeTiming();
    }
    // Needed before the return: Scene dies with this function, and CurVTree would be left pointing
    // at it for the benchmarks that follow.
    CurVTree = Saved;
}
BENCHMARK(Ours_Restore)->Unit(benchmark::kMillisecond);

void Vdb_Restore(benchmark::State &State) {
    const std::string Path = TempPath("sculpt_in.vdb");
    SculptGrid().WriteFile(Path.c_str());
    size_t Leaves = 0;
    for (auto _ : State) {
        Leaves = VdbGrid::ReadFile(Path.c_str());
        benchmark::DoNotOptimize(Leaves);
    }
    State.counters["leaves"] = double(Leaves);
}
BENCHMARK(Vdb_Restore)->Unit(benchmark::kMillisecond);

// A 512^3 16-bit grid: a ball of radius 200 with a ramp of four voxels, centred.
constexpr int RawSide = 512;

// Sample (x, y, z) sits at x + 512 * (y + 512 * z). On the row through the centre, x = 454 stores
// 65535, x = 456 stores 32767 and x = 458 stores 0.
const std::vector<uint16_t> &RawSamples() {
    static const std::vector<uint16_t> s = [] {
        std::vector<uint16_t> v(size_t(RawSide) * RawSide * RawSide);
        size_t i = 0;
        for (int z = 0; z < RawSide; z++) {
            for (int y = 0; y < RawSide; y++) {
                for (int x = 0; x < RawSide; x++) {
                    const float px = x - 256.0f, py = y - 256.0f, pz = z - 256.0f;
                    const float e = std::sqrt(px * px + py * py + pz * pz) - 200.0f;
                    v[i++] = uint16_t(std::fmin(std::fmax(0.5f - e / 4.0f, 0.0f), 1.0f) * 65535.0f);
                }
            }
        }
        return v;
    }();
    return s;
}

// What an import leaves behind, folded into 52 bits (a counter is a double): every cell by record
// index with its samples and undo copy, the undo list, the three dirty sets and the cell bounds.
// Equal across builds means the import's result did not change.
double ImportStateHash(VolumeObject &o) {
    uint64_t h = 1469598103934665603ull;
    // The multiplication after each xor makes order count: the same cells visited in another order
    // give another hash.
    auto Mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    auto MixKey = [&Mix](const tri_DWORD &k) { Mix((uint64_t(k.V1) << 42) ^ (uint64_t(k.V2) << 21) ^ k.V3); };
    auto MixCell = [&Mix](const VolumeCell &v) {
        // The fields are shifted side by side into one word; bit 48 tells whether the cell has an
        // array, and a cell without one adds no samples below.
        Mix(uint64_t(v.Flags) | uint64_t(v.Uniform) << 8 | uint64_t(v.RectStamp) << 24 | uint64_t(v.Side) << 40 |
            uint64_t(v.Vox != nullptr) << 48);
        for (int i = 0; v.Vox != nullptr && i < VolumeCell::NumSamples; i++) {
            Mix(v.Vox[i]);
        }
    };
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        Mix(uint64_t(r->idx));
        MixKey(r->key);
        MixCell(*r->value);
        if (r->value->Backup != nullptr) {
            MixCell(*r->value->Backup);
        }
    }
    Mix(uint64_t(o.BackupCount));
    for (int i = 0; i < o.BackupList.Count(); i++) {
        MixKey(o.BackupList[i]);
    }
    auto Set = [&](auto &Hash) {
        hash_context s;
        while (auto *r = Hash.next_key(s)) {
            Mix(uint64_t(r->idx));
            MixKey(r->key);
            Mix(uint64_t(r->value));
        }
    };
    Set(o.RemeshCells);
    Set(o.DirtyGroups);
    Set(o.RedrawCells);
    for (int a = 0; a < 3; a++) {
        // The inner cast stops sign extension: a CellMax of -1 becomes 0xFFFFFFFF in the low half,
        // where a plain widening would set the upper half too and wipe out CellMin.
        Mix(uint64_t(uint32_t(o.CellMin[a])) << 32 | uint32_t(o.CellMax[a]));
    }
    return double(h & ((uint64_t(1) << 52) - 1));
}

void Ours_RawImport(benchmark::State &State) {
    const std::vector<uint16_t> &s = RawSamples();
    MemoryBinStream In;
    In.Write(s.data(), unsigned(s.size() * 2));
    double Hash = 0.0;
    for (auto _ : State) {
        State.PauseTiming();
        auto o = std::make_unique<VolumeObject>();
        // All passes share this one stream, so it is rewound before each import reads it.
        In.SetReadPos(0);
        State.ResumeTiming();
        benchmark::DoNotOptimize(o->ImportRawVoxels(In, 16, RawSide, RawSide, RawSide, 1.0f));
        State.PauseTiming();
        // 0.0 stands for not taken yet, so the hash normally comes from the first pass alone, with
        // the clock stopped.
        if (Hash == 0.0) {
            Hash = ImportStateHash(*o);
        }
        o.reset();
        State.ResumeTiming();
    }
    State.counters["state"] = Hash;
}
BENCHMARK(Ours_RawImport)->Unit(benchmark::kMillisecond);

void Vdb_RawImport(benchmark::State &State) {
    const std::vector<uint16_t> &s = RawSamples();
    for (auto _ : State) {
        State.PauseTiming();
        auto g = std::make_unique<VdbGrid>();
        State.ResumeTiming();
        // Both corners belong to the box, so -256 to 255 makes 512 samples an axis, the side of
        // the dense array.
        g->CopyFromDense(s.data(), {-256, -256, -256}, {255, 255, 255}, true);
        State.PauseTiming();
        g.reset();
        State.ResumeTiming();
    }
}
BENCHMARK(Vdb_RawImport)->Unit(benchmark::kMillisecond);

} // namespace
