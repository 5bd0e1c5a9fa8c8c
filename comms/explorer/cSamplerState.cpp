/*
 * Keeps a texture filter and three address modes as ints, prints them by name and exchanges them
 * for a render sampler state id. CustomCtor fills two name tables and RegisterMembers ties the
 * ints to them by the same strings. The ints are also cast to the cFilter and cAddressMode enums,
 * so the order of the names has to match those enums.
 */
#include "comms/explorer/cSamplerState.h"

#include "comms/class/cEnum.h"
#include "comms/render/cRender.h"

#include <initializer_list>

namespace comms {

namespace {

void Refill(const char *Name, std::initializer_list<const char *> Entries) {
    cEnum *e = cEnums::Get(Name);
    e->Clear();
    for (const char *Entry : Entries) {
        // Count() is taken before the entry goes in, so values follow list order from 0: "Wrap"
        // gets 0, "Clamp" gets 1.
        e->Add(Entry, (unsigned int)e->Count());
    }
}

} // namespace

void cSamplerState::CustomCtor() {
    Refill("cSamplerState_Filter",
           {"Nearest", "Linear", "Bilinear", "Trilinear", "Bilinear Aniso", "Trilinear Aniso"});
    Refill("cSamplerState_AddressMode", {"Wrap", "Clamp"});
}

void cSamplerState::RegisterMembers() {
    if (!NeedsMemberRegistration()) {
        return;
    }
    RegEnum(&Filter, "Filter", "cSamplerState_Filter");
    RegEnum(&s, "s", "cSamplerState_AddressMode");
    RegEnum(&t, "t", "cSamplerState_AddressMode");
    RegEnum(&r, "r", "cSamplerState_AddressMode");
}

cStr cSamplerState::ToString(bool *IsSet) {
    if (IsSet != nullptr) {
        *IsSet = true;
    }
    cStr Text(" (");
    Text.Append(cFilter::ToString(Filter));
    for (int Mode : {s, t, r}) {
        Text.Append(", ");
        Text.Append(cAddressMode::ToString(Mode));
    }
    Text.Append(")");
    return Text;
}

int cSamplerState::GetSamplerStateID() {
    return cRender::GetSamplerStateID((cFilter::Enum)Filter, (cAddressMode::Enum)s, (cAddressMode::Enum)t,
                                      (cAddressMode::Enum)r);
}

} // namespace comms
