// The parallel cell loop: a VolumeObject member operation over a list of cells on oneTBB's
// workers, and the thread-per-worker form of the same pass.
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelServices.h"

#include "comms/core/cCoreHooks.h"

#include <atomic>
#include <exception>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace pmt {
VoxCellList *pList = nullptr;
VolumeObject *ob = nullptr;
VoxCellOp op = nullptr;
AABoundBox *Boxes = nullptr;

void Process(int i) {
    const tri_DWORD &c = (*pList)[i];
    (ob->*op)(int(c.V1), int(c.V2), int(c.V3));
    if (Boxes != nullptr) {
        // Taken here, while the vertices op just made are in this core's cache.
        const VolumeCell *Cell = ob->GetCell(int(c.V1), int(c.V2), int(c.V3), false, false, false);
        Boxes[i] = Cell != nullptr && Cell->Attrib != nullptr ? VolumeCell::BoxOf(Cell->Attrib->Verts)
                                                              : AABoundBox{{100000, 100000, 100000}, {-100000, -100000, -100000}};
    }
}

// The pass's hand-over made explicit: the slots and cells published before the loop are
// acquired by every chunk, and every chunk's writes are released to the caller after it.
// oneTBB orders them already; these make the order visible to race checkers that cannot see
// inside the scheduler.
std::atomic<unsigned> Handover{0};

void Run() {
    if (pList == nullptr || pList->Count() == 0) {
        return;
    }
    Handover.fetch_add(1, std::memory_order_release);
    try {
        tbb::parallel_for(
            tbb::blocked_range<int>(0, pList->Count()),
            [](const tbb::blocked_range<int> &r) {
                Handover.load(std::memory_order_acquire);
                for (int i = r.begin(); i != r.end(); i++) {
                    Process(i);
                }
                Handover.fetch_add(1, std::memory_order_acq_rel);
            },
            tbb::auto_partitioner());
    } catch (const std::exception &e) {
        comms::CoreError("Parallel cell pass failed: %s", e.what());
    }
    Handover.load(std::memory_order_acquire);
}
} // namespace pmt

void VolumeObject::Perform_MT_Operation(VoxCellList &List, VoxCellOp Op, AABoundBox *Boxes) {
    if (List.Count() == 0) {
        return;
    }
    pmt::pList = &List;
    pmt::ob = this;
    pmt::op = Op;
    pmt::Boxes = Boxes;
    pmt::Run();
    pmt::Boxes = nullptr;
}

void vc_thread_func(vc_ThreadRecord *r) {
    if (r->Done != 0) {
        return;
    }
    const int Count = r->List->Count();
    int LastReport = 0;
    for (int i = r->First; i < Count; i += r->Stride) {
        const tri_DWORD &c = (*r->List)[i];
        (r->Object->*r->Op)(int(c.V1), int(c.V2), int(c.V3));
        if (r->First == 0) {
            if (VolumeObject::AllowProgress && i - LastReport > 500) {
                cVoxel_Services::ShowProgress(i, Count);
                LastReport = i;
            }
            if (cVoxel_Services::GetApplySurfaceStage() > 0) {
                cVoxel_Services::SetApplySurfaceStage(60.0f + 39.0f * float(i) / float(Count));
            }
        }
    }
    r->Done = 1;
}
