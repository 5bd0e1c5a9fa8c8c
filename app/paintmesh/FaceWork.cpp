/*
 * Applies one per-face function to all faces, the dirty faces or the near-face list of a mesh, on
 * the worker pool or serially. Apply_MT_Operation publishes the mesh in CPMS and the calling
 * thread in RunThread, splits the scan positions into ranges, and has PMS_TaskThreadProc run each
 * range of modes 0 and 1. Normal passes on several workers take three steps: claim the corner
 * vertices, compute the grids, then write the vertex normals. CPMS points back at PMS when a run
 * returns.
 */
#include "app/paintmesh/FaceWork.h"

#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/ui/TextManager.h"
#include "app/utils/Threader.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

void (*pmapp::What)(int) = nullptr;

namespace {
// Progress goes to the interface, which lives on the thread that started the run.
std::thread::id RunThread;

// Calls from any other thread are dropped, so a worker may call this freely. RunThread must be set
// before the work starts.
void Progress(int Percent, const char *Text) {
    if (std::this_thread::get_id() == RunThread) {
        cPaintMesh_Services::ShowProgress(Percent, Text);
    }
}

// Runs Work on at most n threads: in the pool's own arena when that has no more, else in an
// arena of n kept until another count is asked for (runs come from one thread, one at a time).
template <class F> void OnWorkers(int n, const F &Work) {
    static std::unique_ptr<tbb::task_arena> Arena;
    static int ArenaThreads = 0;
    // With n = 32 and a pool of 16 threads the work runs where it is; with a pool of 64 it goes
    // into an arena of 32.
    if (n >= tbb::this_task_arena::max_concurrency()) {
        Work();
        return;
    }
    if (Arena == nullptr || ArenaThreads != n) {
        Arena = std::make_unique<tbb::task_arena>(n);
        ArenaThreads = n;
    }
    Arena->execute(Work);
}
} // namespace

// What is called unchecked, so a mode 2 run must have set it first, and i must be a valid position
// in the near-face list.
void pmapp::Apply(int i) { What(cPaintMesh_Services::NearFaces()[i]); }

void ApplyAttr(int Face) { CPMS->CalcFaceAttributesWithLayers(Face); }

// The result is never below 1: a processor count of 0 gives 1, and 64 gives MaxFaceWorkers, 32.
int FaceWorkerCount() {
    if (!cPaintMesh_Services::UseMultiCore()) {
        return 1;
    }
    return std::clamp(Threader::GetProcessorCount(), 1, MaxFaceWorkers);
}

void PMS_TaskThreadProc(FaceTask &Task) {
    if (Task.Mode == 0) {
        const int Faces = CPMS->Faces.Count();
        // End defaults to the largest int, so this clamp is what keeps an open-ended share inside
        // the mesh.
        const int Last = std::min(Faces, Task.End);
        const int Step = Faces / 30;
        int Counter = 0;
        for (int c = Task.Start; c < Last; c += Task.Stride) {
            if (Task.ProgressRange > 0.0f) {
                // Counter advances by Stride, so it measures scan positions rather than calls.
                // With 3000 faces Step is 100, and progress shows about every 100 positions.
                if (Counter > Step) {
                    Counter -= Step;
                    Progress(int(Task.ProgressRange * float(c) / float(Faces) + Task.ProgressStart), "");
                }
            }
            Task.Fn(c);
            Counter += Task.Stride;
        }
    } else if (Task.Mode == 1) {
        const int Last = std::min(Task.DirtyCount, Task.End);
        for (int i = Task.Start; i < Last; i += Task.Stride) {
            Task.Fn(int(Task.Dirty[i]));
        }
    }
    Task.Done = 1;
}

int PolyMesh::Apply_MT_Operation(int Mode, void (*Fn)(int), float ProgressStart, float ProgressRange) {
    CPMS = this;
    CheckPList();
    RunThread = std::this_thread::get_id();
    const int n = FaceWorkerCount();
    if (Mode == 2) {
        // Set before the loop starts because the workers reach the function through pmapp::Apply.
        // This mode bypasses OnWorkers: n only chooses between the pool and a plain loop.
        pmapp::What = Fn;
        const DynArray<int, 15> &Near = cPaintMesh_Services::NearFaces();
        const int Count = Near.Count();
        if (n != 1) {
            tbb::parallel_for(tbb::blocked_range<int>(0, Count), [](const tbb::blocked_range<int> &r) {
                for (int i = r.begin(); i != r.end(); ++i) {
                    pmapp::Apply(i);
                }
            });
        } else {
            for (int i = 0; i < Count; i++) {
                Fn(Near[i]);
            }
        }
        CPMS = &PMS;
        return 0;
    }
    // The dirty set in scan order, read once so the shares need not walk the table.
    DynArray<unsigned int, 15> Dirty;
    if (Mode == 1) {
        hash_context c;
        while (unsigned int *f = DirtyFaces.next(c)) {
            Dirty.Add(*f);
        }
    }
    // An empty set has no first element to point at. CornerClaims reads a null order as faces
    // 0..Count-1, which is still no faces because Count is 0 then.
    const unsigned int *DirtyData = Dirty.Count() > 0 ? &Dirty[0] : nullptr;
    // Faces share their corner vertices: on the workers only the grids' normals are made, and
    // the vertices are derived apart, as a run in scan order on one thread derives them.
    void (*Each)(int) = Fn;
    std::optional<CornerClaims> Claims;
    // The normal functions are recognised by pointer; any other function runs unchanged. With one
    // worker Fn itself derives the vertices in scan order, so no claims are needed.
    if ((Mode == 0 || Mode == 1) && n > 1 && (Fn == ApplyNrm || Fn == CrFaceNS)) {
        const int Count = Mode == 0 ? this->Faces.Count() : Dirty.Count();
        OnWorkers(n, [&] { Claims.emplace(*this, Mode == 1 ? DirtyData : nullptr, Count, Fn == CrFaceNS); });
        Each = Fn == CrFaceNS ? GridNormalsN0 : GridNormals;
    }
    if ((Mode == 0 || Mode == 1) && n > 1) {
        const int Count = Mode == 0 ? this->Faces.Count() : Dirty.Count();
        std::atomic<int> Finished{0};
        int Shown = 0; // read and written by the calling thread only
        const int Step = Count / 30;
        OnWorkers(n, [&] {
            tbb::parallel_for(tbb::blocked_range<int>(0, Count), [&](const tbb::blocked_range<int> &r) {
                // ProgressRange stays 0 in the task, which silences the per-share progress;
                // finished faces are counted across all ranges below instead.
                FaceTask t;
                t.Mode = Mode;
                t.Start = r.begin();
                t.End = r.end();
                t.Fn = Each;
                t.Dirty = DirtyData;
                t.DirtyCount = Dirty.Count();
                PMS_TaskThreadProc(t);
                if (Mode == 0 && ProgressRange > 0.0f) {
                    // fetch_add returns the count before this range, so its size is added again.
                    // With 150 of 3000 faces done, a start of 10 and a range of 50, 12 percent is
                    // shown.
                    const int Now = Finished.fetch_add(int(r.size())) + int(r.size());
                    if (std::this_thread::get_id() == RunThread && Now - Shown > Step) {
                        Shown = Now;
                        Progress(int(ProgressRange * float(Now) / float(Count) + ProgressStart), "");
                    }
                }
            });
        });
        // The parallel loop has returned by now, so every grid normal that the vertices are
        // derived from is finished.
        if (Claims) {
            OnWorkers(n, [&] { Claims->WriteNormals(); });
        }
    } else if (Mode == 0) {
        const int Faces = this->Faces.Count();
        for (int k = 0; k < Faces; k++) {
            // The + 1 keeps the divisor above zero for fewer than 30 faces, where every face
            // reports. With 3000 faces the period is 101 and the first report comes at k = 100.
            if (ProgressRange > 0.0f && k % (Faces / 30 + 1) == Faces / 30) {
                Progress(int(ProgressStart + float(k) * ProgressRange / float(Faces)),
                         TextManager::GetText("LOAD_PROGRESS"));
            }
            Fn(k);
        }
    } else if (Mode == 1) {
        for (int i = 0; i < Dirty.Count(); i++) {
            Fn(int(Dirty[i]));
        }
    }
    CPMS = &PMS;
    return 0;
}

int PolyMesh::Apply_MT_Attrib(int Mode, float ProgressStart, float ProgressRange) {
    return Apply_MT_Operation(Mode, ApplyAttr, ProgressStart, ProgressRange);
}

// ApplyNrm is one of the functions that take the CornerClaims route when there are several
// workers.
int PolyMesh::Apply_MT_Normals(int Mode, float ProgressStart, float ProgressRange) {
    return Apply_MT_Operation(Mode, ApplyNrm, ProgressStart, ProgressRange);
}
