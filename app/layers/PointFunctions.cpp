/*
 * Keeps two parallel lists of function pointers and searches the first linearly to find the
 * partner in the second. InitPLFN feeds RegisterPLFN from the hook table, so its pairs are listed
 * only if the table was filled before it ran; calling it again later adds the ones that were null
 * earlier.
 */
#include "app/layers/PointFunctions.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"

DynArray<fnModPoint> fnModList;
DynArray<fnModPointPL> fnModListPL;

// Null until the general pen installs its functions; RegisterPLFN passes over a null one.
#define PELM_PLFN_ENTRIES(X, T)              \
    X(T, ModifyPointPS, nullptr, Hook)       \
    X(T, ModifyPoint, nullptr, Hook)         \
    X(T, ModifyPointGrow, nullptr, Hook)     \
    X(T, ModifyPointPLPS, nullptr, Hook)     \
    X(T, ModifyPointPL, nullptr, Hook)       \
    X(T, ModifyPointGrowPL, nullptr, Hook)
PELM_HOOK_TABLE(cPLFN_Services, PELM_PLFN_ENTRIES)

void RegisterPLFN(fnModPoint f, fnModPointPL g) {
    if (f == nullptr) {
        return;
    }
    for (int i = 0; i < fnModList.Count(); i++) {
        if (fnModList[i] == f) {
            return;
        }
    }
    // Both lists grow together or not at all, so the pairing holds.
    if (fnModList.Add(f) < 0) {
        comms::CoreError("Out of memory registering a point function");
        return;
    }
    // A null g is stored like any other, so ConvertPLFN then answers null, just as for an unlisted
    // f.
    if (fnModListPL.Add(g) < 0) {
        // The entry of f added above is the last one, so dropping the last restores equal lengths.
        fnModList.Del(fnModList.Count() - 1, 1);
        comms::CoreError("Out of memory registering a point function");
    }
}

fnModPointPL ConvertPLFN(fnModPoint f) {
    for (int i = 0; i < fnModList.Count() && i < fnModListPL.Count(); i++) {
        if (fnModList[i] == f) {
            return fnModListPL[i];
        }
    }
    return nullptr;
}

void InitPLFN() {
    RegisterPLFN(cPLFN_Services::ModifyPointPS, cPLFN_Services::ModifyPointPLPS);
    RegisterPLFN(cPLFN_Services::ModifyPoint, cPLFN_Services::ModifyPointPL);
    RegisterPLFN(cPLFN_Services::ModifyPointGrow, cPLFN_Services::ModifyPointGrowPL);
}
