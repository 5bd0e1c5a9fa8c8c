// The undo store: every undoable step since the scene was opened is one numbered file in the
// "Undo" folder of the per-user write folder, so the history costs no memory however large
// its steps are. Record kinds (BasicUndoMaker) register once per 4-character magic; a dropper
// writes the magic and its payload into a stream and hands it to SaveUndoInfo; Undo replays
// the newest record and Redo the nearest redo record, dispatching by the magic. A record kind
// that replays first drops the state it is about to replace (the opposite record), which the
// store files beside the current level.
//
// Files 0 to UndoLevel-1 are the undo records (oldest first), file UndoLevel is absent or a
// stale copy of the record last undone, files above it without a gap are the redo records.
// One running instance owns the folder (a lock on "Undo.lock" beside it); another keeps its
// steps in a sub-folder named by its process id, removed when it exits. The owner removes, when
// it takes the lock, the sub-folders of instances that ended without removing theirs.
//
// Main thread only. Step files may be completed by the background file writer; the store
// waits for it before writing a step and before undoing.
#pragma once

#include "comms/core/cStr.h"

#include <cstdint>

class BinStream;

// One kind of undo record. Stateless: the store owns the one instance of each kind.
class BasicUndoMaker {
public:
    virtual ~BasicUndoMaker() = default;
    // The kind's tag, first character in the high byte; 0 for the base.
    virtual unsigned int GetMagic() { return 0; }
    // Replays one record; the stream stands just after the magic.
    virtual void Undo(BinStream &) {}
};

// What the store calls above it. Defaults: undo is possible, the rest does nothing.
struct UndoMaster_Services {
    // The active tool's answer to whether undo may run now.
    static bool (*CheckIfUndoPossible)();
    // The synchronisation point of surface-mode voxel work.
    static void (*EnsureFinishedPVB)();
    // Commits the pending brush stroke (it may drop a step of its own).
    static void (*KillBackup)();
    // Free space of the data volume in megabytes (comms::cIO::GetDiskFreeSpace).
    static float (*FreeMegabytes)();
    // Puts every entry back to its default.
    static void ResetAll();
};

class UndoMaster {
public:
    static int UndoLevel;
    static int64_t UndoSize;
    static bool Changed;
    static bool RedoMode;
    static bool SubstRedo;

    // Forgets the history, then registers the record kinds known so far (later kinds register
    // as their subsystems start). Takes the folder's lock first.
    static void Init();
    // Takes ownership; a maker whose magic is registered already is deleted.
    static void RegisterUndoMaker(BasicUndoMaker *Maker);
    // The maker of record kind Number (1 .. KindCount) in the registry's fixed order, installed
    // by the kind's subsystem at start-up; Init registers the installed kinds in that order.
    // A number out of range is ignored.
    static void InstallKind(int Number, BasicUndoMaker *(*Make)());
    // Registers one maker of every installed kind in number order (a kind registered already
    // is kept). Init does this; start-up does it once the subsystems have installed theirs.
    static void RegisterInstalledKinds();
    static constexpr int KindCount = 20;
    static int GetMakersCount();

    // Files a finished record as the next step (or, while a record is replayed, as its
    // opposite record) and deletes the redo records above it. A step whose file cannot be
    // written raises neither the level nor the size, and the user is told that the change
    // cannot be undone.
    static void SaveUndoInfo(BinStream &s);
    // Files the opposite record of the record being replayed beside the current level; its
    // size counts only when its file is written.
    static void SaveRedoInfo(BinStream &s);
    // Deletes every step file from the current level up.
    static void KillRedo();
    static void Undo();
    static void Redo();
    // Deletes every step file; level and size 0, the scene unchanged.
    static void RemoveAllFromDisk();
    // Deletes the oldest step files while the volume has less than MinMegabytes free or the
    // history passes 300,000,000 bytes. The level stays.
    static void CheckFreeDiskSpace(int MinMegabytes);
    static bool SomeChanged() { return Changed; }
    static void SetNonChangedState() { Changed = false; }

    // The folder of the step files (ends with '/'), and the path of step n.
    static const comms::cStr &GetFolder();
    static comms::cStr StepPath(int n);
    // Puts the folder back to be chosen again (tests); the registry is kept.
    static void ResetFolder();

    static constexpr int64_t MaxUndoSize = 300000000;
};

// Size of a file in bytes; 0 when it cannot be opened.
int64_t GetFSize(const char *Path);
// Free space of the data volume in whole megabytes.
int GetFreeMegabytes();
// "(level) " and the magics of the step files from UndoLevel-1 down to 1 as they lie on disk,
// for diagnostics; valid until the next call.
const char *CreateUndoReport();
// Installs the store into the paint mesh's hook table.
void UndoMaster_InstallHooks();
