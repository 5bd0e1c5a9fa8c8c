// What a deep copy of engine objects knows before it starts: the global IDs of the named
// objects inside the object being copied.
#pragma once

#include "comms/core/cList.h"

namespace comms {

class cClass;

class cClassCopyContext {
public:
    cList<unsigned int> IDs;
};

// Appends Object's global ID when it has a non-empty name, then scans every composite
// element whose class name contains "cClassRef." the same way. Nothing for a null object.
void ScanForRC(cClass *Object, cClassCopyContext *Context);

} // namespace comms
