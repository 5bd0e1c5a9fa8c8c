// The fixed table behind the input codes: each code's name, its platform key code (an SDL
// scan code; -1 for the mouse and gamepad) and its character class.
#pragma once

#include "comms/platform/cInput.h"

namespace comms {

struct cInputCodeInfo {
    const char *Name;
    int PlatformCode;
    int CharClass;
};

// Code must lie in 0..121.
const cInputCodeInfo &cInput_CodeInfo(int Code);

} // namespace comms
