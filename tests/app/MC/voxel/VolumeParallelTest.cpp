// The parallel cell loop: kernels on oneTBB workers creating, filling and compacting their own
// cells under the cell lock (run under AddressSanitizer and, with PELM_TSAN, ThreadSanitizer).
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <tbb/task_arena.h>
#include <vector>

namespace {
// Runs small kernels through VolumeObject's parallel cell loop and its per-thread form, then
// checks the cells, counters and hooks they leave behind. Each kernel gets the coordinates of one
// cell from the list, and Fill touches that cell alone, so workers share only the object's cell
// table and counters. Perform_MT_Operation drives most runs; vc_thread_func is called directly
// with hand-made records to check the split and the progress reports. A last test checks a
// yes-or-no choice made from global tool settings, which are restored on exit.
struct KernelObject : VolumeObject {
    // Creates the cell with its undo copy, fills it with a pattern of its coordinates, and
    // compacts it; cells with x divisible by 3 end uniform and lose their array.
    void Fill(int x, int y, int z) {
        VolumeCell *Cell = GetCell(x, y, z, true, true, true);
        ASSERT_NE(Cell, nullptr);
        // The array must exist before it is written. An ASSERT leaves only this one call, so the
        // loop goes on to its other cells after a failure.
        Cell->Explicit(3, true);
        ASSERT_NE(Cell->Vox, nullptr);
        for (int i = 0; i < VolumeCell::NumSamples; i++) {
            // Neighbouring samples of the pattern differ by 97 modulo 65536, so such a cell is
            // never uniform and keeps its array through Compact. Negative sums wrap: x = -5, y =
            // -5, z = -4, i = 0 gives -104, stored as 65432.
            Cell->Vox[i] = x % 3 == 0 ? uint16_t(40000) : uint16_t((i * 97 + x * 13 + y * 7 + z) & 0xFFFF);
        }
        Cell->Compact(true, true);
    }
    void Count(int, int, int) { Calls++; }
    // Atomic because Count runs on several workers at once.
    std::atomic<int> Calls{0};
};

// Casts a member pointer of the derived struct to the base's kind. This is valid only while the
// object it is called on really is a KernelObject.
VoxCellOp Op(void (KernelObject::*k)(int, int, int)) { return static_cast<VoxCellOp>(k); }
} // namespace

TEST(VolumeParallel, EightWorkersOnDisjointCells) {
    KernelObject o;
    VoxCellList List;
    // 10 * 10 * 12 = 1200 distinct keys, on both sides of zero. Four of the twelve x values (-6,
    // -3, 0, 3) divide by 3, so 400 cells end uniform.
    for (int z = -4; z < 6; z++) {
        for (int y = -5; y < 5; y++) {
            for (int x = -6; x < 6; x++) {
                List.Add(VolumeObject::Key(x, y, z));
            }
        }
    }
    tbb::task_arena Arena(8);
    Arena.execute([&] { o.Perform_MT_Operation(List, Op(&KernelObject::Fill)); });
    EXPECT_EQ(o.Cells.elem_count(), List.Count());
    EXPECT_EQ(o.BackupCount, List.Count());
    EXPECT_EQ(o.CellMin[0], -6);
    EXPECT_EQ(o.CellMax[2], 5);
    for (int i = 0; i < List.Count(); i++) {
        // The casts to int bring back the sign of coordinates that went into the key as negative
        // numbers.
        const int x = int(List[i].V1), y = int(List[i].V2), z = int(List[i].V3);
        VolumeCell *Cell = o.GetCell(x, y, z, false, false, false);
        ASSERT_NE(Cell, nullptr);
        if (x % 3 == 0) {
            EXPECT_EQ(Cell->Vox, nullptr);
            EXPECT_EQ(Cell->Uniform, 40000);
        } else {
            ASSERT_NE(Cell->Vox, nullptr);
            EXPECT_EQ(Cell->Vox[100], uint16_t((100 * 97 + x * 13 + y * 7 + z) & 0xFFFF));
        }
    }
}

TEST(VolumeParallel, EmptyListCallsNothing) {
    KernelObject o;
    VoxCellList List;
    o.Perform_MT_Operation(List, Op(&KernelObject::Count));
    EXPECT_EQ(o.Calls, 0);
    List.Add(VolumeObject::Key(1, 2, 3));
    List.Add(VolumeObject::Key(1, 2, 4));
    o.Perform_MT_Operation(List, Op(&KernelObject::Count));
    EXPECT_EQ(o.Calls, 2);
    // The loop leaves its last object and list in pmt after it returns.
    EXPECT_EQ(pmt::ob, &o);
    EXPECT_EQ(pmt::pList, &List);
}

TEST(VolumeParallel, ThreadPerWorkerFormReportsProgress) {
    // Static so that the lambdas below can reach them without a capture. They outlive the test
    // body, hence the clearing before use.
    static std::vector<int> Reports;
    static float Stage = 0;
    Reports.clear();
    Stage = 50;
    cVoxel_Services::ShowProgress = [](int Done, int) { Reports.push_back(Done); };
    cVoxel_Services::GetApplySurfaceStage = [] { return Stage; };
    cVoxel_Services::SetApplySurfaceStage = [](float p) { Stage = p; };
    KernelObject o;
    VolumeObject::AllowProgress = true; // after the constructor, which clears it
    VoxCellList List;
    for (int i = 0; i < 2000; i++) {
        List.Add(VolumeObject::Key(i, 0, 0));
    }
    vc_ThreadRecord r[2] = {{&List, 0, 2, Op(&KernelObject::Count), &o, 0},
                            {&List, 1, 2, Op(&KernelObject::Count), &o, 0}};
    vc_thread_func(&r[0]);
    vc_thread_func(&r[1]);
    vc_thread_func(&r[1]); // already done: nothing
    EXPECT_EQ(o.Calls, 2000);
    EXPECT_EQ(r[0].Done, 1);
    EXPECT_EQ(Reports, (std::vector<int>{502, 1004, 1506}));
    // The stage ends at 60 + 39 * 1998 / 2000 = 98.961, although it stood at 50 when the run
    // began.
    EXPECT_NEAR(Stage, 60 + 39.0f * 1998 / 2000, 1e-3);
    VolumeObject::AllowProgress = false;
    cVoxel_Services::ResetAll();
}

TEST(VolumeParallel, CheckIfUseCUDA) {
    // The tool's mode and the pen's strip and shape, put back afterwards.
    struct Kept {
        int Mode = VoxToolSettings::CurrentMode, Strip = GeneralPen::CurrentStrip;
        BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
        // The last row leaves CurrentShapePtr on the local Spaced, so without this the global
        // would point to a dead object.
        ~Kept() {
            VoxToolSettings::CurrentMode = Mode;
            GeneralPen::CurrentStrip = Strip;
            GeneralPen::CurrentShapePtr = Shape;
        }
    } KeptState;
    BasicPenShape Spaced;
    Spaced.UseSpacing = true;
    // Rows vary radius within a mode: mode 0 accepts 20 but not 64, mode 6 refuses 9 and accepts
    // 20. Mode 8 is accepted at 5 with both strip and spacing set.
    struct Row {
        int Mode, Strip;
        bool Spacing;
        float Radius;
        bool Expect;
    } Rows[] = {
        {0, 0, false, 20, true}, {0, 0, false, 64, false}, {6, 0, false, 9, false},
        {6, 0, false, 20, true}, {5, 1, false, 20, false}, {7, 0, true, 20, false},
        {8, 1, true, 5, true},
    };
    VolumeObject o;
    for (const Row &r : Rows) {
        VoxToolSettings::CurrentMode = r.Mode;
        GeneralPen::CurrentStrip = r.Strip;
        GeneralPen::CurrentShapePtr = r.Spacing ? &Spaced : nullptr;
        EXPECT_EQ(o.CheckIfUseCUDA(r.Radius), r.Expect) << r.Mode << " " << r.Radius;
    }
}
