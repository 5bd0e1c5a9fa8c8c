// The classes the class explorer may add at a place, as an object's expansion list gives
// them (cClass::GetEditableElementExpansionList).
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"

namespace comms {

class cClassExpParams {
public:
    // Offered class names, in order.
    cList<cStr> ClassNames;
    // For each offered name, its index in CategoryNames, or -1.
    cList<int> CategoryIndices;
    // Emptied when at most one category was found: a single category is not shown.
    cList<cStr> CategoryNames;
};

} // namespace comms
