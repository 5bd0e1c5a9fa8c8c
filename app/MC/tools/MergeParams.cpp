/*
 * Defines the shared merge options and names both members for the reflection system, giving the
 * degree a slider range of 0 to 1.
 */
#include "app/MC/tools/MergeParams.h"

#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/RecordMembers.h"

using namespace recordmembers;

MergeParams MrParams;

namespace {
CtrlFSliderRange DegreeRange{0.0f, 1.0f};
} // namespace

void MergeParams::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_bool>(this, PerformSimplification, "PerformSimplification");
    Member<_float>(this, SimpDegree, "SimpDegree", &DegreeRange);
}
