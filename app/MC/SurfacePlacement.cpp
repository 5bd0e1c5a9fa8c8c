/*
 * Defines VoxedTB, null at start, and registers RequiredPolycount as a named member of ReqPoly.
 */
#include "app/MC/SurfacePlacement.h"

#include "app/paintmesh/RecordMembers.h"

using namespace recordmembers;

VoxTreeBranch *VoxedTB = nullptr;

void ReqPoly::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_int>(this, RequiredPolycount, "RequiredPolycount");
}
