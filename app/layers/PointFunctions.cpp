#include "app/layers/PointFunctions.h"

#include "comms/core/cCoreHooks.h"

DynArray<fnModPoint> fnModList;
DynArray<fnModPointPL> fnModListPL;

fnModPoint cPLFN_Services::ModifyPointPS = nullptr;
fnModPoint cPLFN_Services::ModifyPoint = nullptr;
fnModPoint cPLFN_Services::ModifyPointGrow = nullptr;
fnModPointPL cPLFN_Services::ModifyPointPLPS = nullptr;
fnModPointPL cPLFN_Services::ModifyPointPL = nullptr;
fnModPointPL cPLFN_Services::ModifyPointGrowPL = nullptr;

void cPLFN_Services::ResetAll() {
    ModifyPointPS = ModifyPoint = ModifyPointGrow = nullptr;
    ModifyPointPLPS = ModifyPointPL = ModifyPointGrowPL = nullptr;
}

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
    if (fnModListPL.Add(g) < 0) {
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
