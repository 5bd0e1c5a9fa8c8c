// comms::cColorEdit: a reflected colour with a modulator, edited in the class explorer as a
// swatch plus four component sliders. Only "Color" and "Modulator" are saved; the sliders
// edit the same floats.
#pragma once

#include "comms/class/cClassTypes.h"
#include "comms/core/cColor.h"

namespace comms {

class cColorEdit : public cClass {
public:
    cColorEdit() { CallCtor(this); }
    ~cColorEdit() override { CallDtor(this); }

    COMMS_MEMBER_TYPE(cColorEdit, "cColorEdit")
    bool CheckDirectCasting() override { return true; }
    // White, modulator {1, 0, 2}.
    void CustomCtor() override;
    void RegisterMembers() override;

    cColor Color = cColor::White;
    // {value, minimum, maximum}.
    float Modulator[3] = {1, 0, 2};
};

} // namespace comms
