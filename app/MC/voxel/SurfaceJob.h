// The background fold-back of surface-mode edits: the main thread copies the edited region of
// an object into a working object, a job thread turns the edited surface into samples there
// and re-triangulates, and the main thread later copies the finished cells back, records one
// undo step and hands the working object, with the undo copies it releases, to a cleaner thread.
// Both threads are started once and then wait for their next task: starting a thread per job
// and joining it cost the main thread a fraction of a millisecond each time.
//
// Threads: the job touches only its own merger, its own per-cell loop and the working object;
// every read and write of the source (its cells, undo copies, reference vertices) happens on
// the main thread: the copying step before the job starts only reads it; the undo copies of
// the cells written back are made at fold-back, from the cells as they are. Once unlinked from
// the source, the undo copies go to the cleaner, which frees them into the source's pools
// (they lock); the source waits for it before its pools go (ReleaseCleanerOf). A job that is
// aborted or discarded leaves the source's reference vertices and marks its edits pending
// again, so the next fold-back applies them.
#pragma once

#include "app/MC/voxel/VolumeObject.h"
#include "comms/core/cVec3.h"
#include "comms/platform/cThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class ParallelVOB {
public:
    ParallelVOB();
    // Stops a running job at its next check and waits for it and for the cleaner.
    ~ParallelVOB();
    ParallelVOB(const ParallelVOB &) = delete;
    ParallelVOB &operator=(const ParallelVOB &) = delete;

    // Copies the source (Source and Mode set) on the calling thread and hands the job to the job
    // thread; its handle, or 0 when a job is already running or no thread could be started (the
    // edits then stay pending).
    comms::cThread::Handle StartParallelThread();
    // The full conversion: copy (main thread), then the job's half.
    void CloneForMeshing(VolumeObject *S);
    void PerformMeshing();
    // The swept-prism conversion: prisms and the cells they reach (main thread), then the job's
    // half.
    void CloneForSimplifiedMeshing(VolumeObject *S);
    void PerformSimplifiedMeshing();
    // Copies a finished job back into its source (main thread, job thread joined).
    void ApplyMeshing();
    // Throws a finished job's result away; the source's edits stay pending (main thread).
    void Discard();
    // Waits for the job to finish, then applies it, or discards it when it was aborted or the
    // source was edited since it started.
    void Finish();
    // Releases the cleaner thread once it is done (or, with wait, when it is) and deletes the
    // object it emptied.
    void ReleaseCleaner(bool wait);
    // Waits for the cleaner while it frees undo copies of Obj's cells: before Obj's pools go.
    void ReleaseCleanerOf(const VolumeObject *Obj);

    std::atomic<bool> Abort{false};
    std::atomic<bool> Running{false};
    std::atomic<bool> Finished{false};
    std::atomic<bool> CleanerStarted{false};
    int32_t Mode = 0;
    std::atomic<VolumeObject *> RetiredClone{nullptr};
    VoxCellList WorkCells;
    VolumeObject *Clone = nullptr;
    VolumeObject *Source = nullptr;
    // The job thread's handle while a job is on it; 0 otherwise.
    comms::cThread::Handle JobThread = 0;

    // The waits' sleep (comms::cThread::Sleep); tests install a clock of their own.
    static void (*SleepMs)(int Ms);
    // Called by the job thread just before each of its abort checks, with the progress stage
    // reached; does nothing. Tests hold a job there.
    static void (*Checkpoint)(int Stage);
    // Puts every entry back to its default.
    static void ResetAll();

private:
    // A thread that runs the tasks it is given one at a time. It is started by the first task
    // and ends with the lane.
    class Lane {
    public:
        Lane() = default;
        // Lets the last task end, then stops and joins the thread.
        ~Lane();
        Lane(const Lane &) = delete;
        Lane &operator=(const Lane &) = delete;
        // Once the task given before has returned, has the thread call Fn(Arg); the thread's
        // handle, or 0 (and Fn is never called) when it could not be started.
        comms::cThread::Handle Run(comms::cThread::Function Fn, void *Arg);
        // Waits until the task given last has returned.
        void Wait();

    private:
        static void Main(void *Self);
        std::mutex Lock;
        std::condition_variable Changed;
        comms::cThread::Function Task = nullptr;
        void *TaskArg = nullptr;
        bool Busy = false;
        bool Quit = false;
        comms::cThread::Handle Thread = 0;
    };

    // Publishes the stage, then answers whether the job is to stop.
    bool Stop(int Stage);
    // Waits until the job thread has set Finished: the job has then returned (the thread only
    // goes back to waiting for its next task).
    void JoinJob();
    // The heap blocks the fold-back takes off a source cell's attributes: its reference
    // vertices and the operation's copies of its surface. Held so that the cleaner frees them:
    // freed on the workers, they waited on the heap's locks.
    struct DroppedMesh {
        DynArray<MCVertex> RefVerts, VertsBackup;
        DynArray<uint16_t> FacesBackup;
        DroppedMesh() = default;
        DroppedMesh(DroppedMesh &&Other) noexcept {
            RefVerts.Swap(Other.RefVerts);
            VertsBackup.Swap(Other.VertsBackup);
            FacesBackup.Swap(Other.FacesBackup);
        }
        DroppedMesh &operator=(DroppedMesh &&) = delete;
    };
    using DroppedMeshes = std::vector<std::vector<DroppedMesh>>;
    // Hands Obj, Backups (undo copies of the source's cells, no longer linked) and Meshes to
    // the cleaner; when it is busy or cannot start, releases them here. Backups and Meshes end
    // empty.
    void Retire(VolumeObject *Obj, DynArray<VolumeCell *> &Backups, DroppedMeshes &Meshes);

    // The prisms of the swept-prism conversion, three corners each, and the merge mode.
    DynArray<comms::cVec3, 15> Prisms;
    int PrismMode = 0;
    // The object the cleaner empties; deleted on the main thread when the cleaner is done, once
    // its pools went to the spares.
    VolumeObject *RetiredShell = nullptr;
    // The pools of the last emptied working object, pages kept and every item free: the next
    // one takes them over, so that its copies do not wait for the kernel to map and clear
    // fresh pages.
    std_OnePoolType SpareVox, SpareCells, SpareAttribs;
    // A new, empty working object with the spare pools.
    VolumeObject *NewClone();
    // The undo copies the cleaner frees, and the object whose pools they come from.
    DynArray<VolumeCell *> RetiredBackups;
    std::atomic<VolumeObject *> BackupOwner{nullptr};
    // The mesh blocks the cleaner frees.
    DroppedMeshes RetiredMeshes;
    // The destructor waits for their tasks; the threads end with the members.
    Lane CleanerLane;
    Lane JobLane;

    friend void PVO_Thread(void *Arg);
    friend void PVO_Destructor(void *Arg);
};

extern ParallelVOB PVB;

// The job thread's body; Arg is the record.
void PVO_Thread(void *Arg);
// The cleaner thread's body: frees the retired undo copies and mesh blocks, empties
// RetiredClone's cells (its pools keep their pages), then clears it.
void PVO_Destructor(void *Arg);
