// comms::cSamplerState: a reflected texture filter and three address modes, turned into a
// render sampler state on request. Each member is stored by its entry name ("Nearest",
// "Wrap"...); a name that is not an entry loads as the first entry.
#pragma once

#include "comms/class/cClassTypes.h"

namespace comms {

class cSamplerState : public cClass {
public:
    cSamplerState() { CallCtor(this); }
    ~cSamplerState() override { CallDtor(this); }

    COMMS_MEMBER_TYPE(cSamplerState, "cSamplerState")
    bool CheckDirectCasting() override { return true; }
    // Refills "cSamplerState_Filter" and "cSamplerState_AddressMode".
    void CustomCtor() override;
    void RegisterMembers() override;
    // " (Filter, s, t, r)" by name; sets *IsSet to true.
    using cClass::ToString;
    cStr ToString(bool *IsSet) override;

    // The render sampler state of these settings; -1 without a renderer.
    int GetSamplerStateID();

    int Filter = 0;
    int s = 0, t = 0, r = 0;
};

} // namespace comms
