// Helpers shared by the voxel tests.
#pragma once

#include "app/MC/voxel/VolumeObject.h"

// Ends the current operation the way the undo record does: the copies are dropped.
inline void DropBackups(VolumeObject &o) {
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        o.FreeCell((*p)->Backup);
        (*p)->Backup = nullptr;
    }
    o.BackupList.Free();
    o.BackupCount = 0;
}
