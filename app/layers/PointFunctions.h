// The pairing of the stroke engine's per-vertex point functions with their per-texel twins, so
// that a brush written for grid points also paints a per-texel store. Functions are compared
// as pointers; the first pair registered for a per-vertex function stays. Filled and read on
// the main thread.
#pragma once

#include "app/core/DynArray.h"

struct ModPointInfo;
struct ModPointInfoPL;

using fnModPoint = float (*)(float, ModPointInfo &, float, float);
using fnModPointPL = float (*)(float, ModPointInfoPL &, float, float);

// Entry i of one list pairs with entry i of the other.
extern DynArray<fnModPoint> fnModList;
extern DynArray<fnModPointPL> fnModListPL;

// Appends the pair unless f is listed already (then nothing changes).
void RegisterPLFN(fnModPoint f, fnModPointPL g);
// The twin of f, or null when f was never registered.
fnModPointPL ConvertPLFN(fnModPoint f);
// Registers the general pen's pairs: those the pen installed in cPLFN_Services (none before).
void InitPLFN();

// The general pen's point functions, installed by the pen at start-up; null until then.
struct cPLFN_Services {
    static fnModPoint ModifyPointPS, ModifyPoint, ModifyPointGrow;
    static fnModPointPL ModifyPointPLPS, ModifyPointPL, ModifyPointGrowPL;
    // Puts every pointer back to null.
    static void ResetAll();
};
