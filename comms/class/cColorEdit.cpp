#include "comms/class/cColorEdit.h"

#include <new>

namespace comms {

namespace {

// The {minimum, maximum} of a component slider; owned by its member record, which lives for
// the whole run.
float *UnitRange() {
    float *Range = new (std::nothrow) float[2];
    if (Range != nullptr) {
        Range[0] = 0;
        Range[1] = 1;
    }
    return Range;
}

} // namespace

void cColorEdit::CustomCtor() {
    Color = cColor::White;
    Modulator[0] = 1;
    Modulator[1] = 0;
    Modulator[2] = 2;
}

void cColorEdit::RegisterMembers() {
    if (!NeedsMemberRegistration()) {
        return;
    }
    RegValue("_cColor", &Color, "Color");
    float *Components[4] = {&Color.r, &Color.g, &Color.b, &Color.a};
    const char *Names[4] = {"Red", "Green", "Blue", "Alpha"};
    for (int i = 0; i < 4; i++) {
        NoSaveMode = 1;
        RegValue("_cEditSliderF", Components[i], Names[i], UnitRange());
    }
    RegValue("_cSliderRangedF", Modulator, "Modulator");
}

} // namespace comms
