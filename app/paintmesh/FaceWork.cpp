#include "app/paintmesh/FaceWork.h"

#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/ui/TextManager.h"
#include "app/utils/Threader.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include <algorithm>
#include <thread>

void (*pmapp::What)(int) = nullptr;

namespace {
// Progress goes to the interface, which lives on the thread that started the run.
std::thread::id RunThread;

void Progress(int Percent, const char *Text) {
    if (std::this_thread::get_id() == RunThread) {
        cPaintMesh_Services::ShowProgress(Percent, Text);
    }
}
} // namespace

void pmapp::Apply(int i) { What(cPaintMesh_Services::NearFaces()[i]); }

void ApplyAttr(int Face) { CPMS->CalcFaceAttributesWithLayers(Face); }

int FaceWorkerCount() {
    if (!cPaintMesh_Services::UseMultiCore()) {
        return 1;
    }
    return std::clamp(Threader::GetProcessorCount(), 1, MaxFaceWorkers);
}

void PMS_TaskThreadProc(FaceTask &Task) {
    if (Task.Mode == 0) {
        const int Faces = CPMS->Faces.Count();
        const int Step = Faces / 30;
        int Counter = 0;
        for (int c = Task.Start; c < Faces; c += Task.Stride) {
            if (Task.ProgressRange > 0.0f) {
                if (Counter > Step) {
                    Counter -= Step;
                    Progress(int(Task.ProgressRange * float(c) / float(Faces) + Task.ProgressStart), "");
                }
            }
            Task.Fn(c);
            Counter += Task.Stride;
        }
    } else if (Task.Mode == 1) {
        for (int i = Task.Start; i < Task.DirtyCount; i += Task.Stride) {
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
    const unsigned int *DirtyData = Dirty.Count() > 0 ? &Dirty[0] : nullptr;
    if ((Mode == 0 || Mode == 1) && n > 1) {
        FaceTask Tasks[MaxFaceWorkers];
        for (int k = 0; k < n; k++) {
            FaceTask &t = Tasks[k];
            t.Mode = Mode;
            t.Stride = n;
            t.Start = k;
            t.Fn = Fn;
            t.ProgressStart = ProgressStart;
            t.ProgressRange = k == 0 ? ProgressRange : 0.0f;
            t.Dirty = DirtyData;
            t.DirtyCount = Dirty.Count();
            t.Done = 0;
        }
        tbb::parallel_for(
            tbb::blocked_range<int>(0, n, 1),
            [&Tasks](const tbb::blocked_range<int> &r) {
                for (int k = r.begin(); k != r.end(); ++k) {
                    PMS_TaskThreadProc(Tasks[k]);
                }
            },
            tbb::static_partitioner());
    } else if (Mode == 0) {
        const int Faces = this->Faces.Count();
        for (int k = 0; k < Faces; k++) {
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

int PolyMesh::Apply_MT_Normals(int Mode, float ProgressStart, float ProgressRange) {
    return Apply_MT_Operation(Mode, ApplyNrm, ProgressStart, ProgressRange);
}
