// The device readings as the application sees them: the raw 3D-mouse state of the device
// layer scaled and signed, the two buttons, and the button names in the enumeration
// "M3D_KEYS" ("None" 0, "Key 1" 1, "Key 2" 2) through which options name a button.
//
// Any thread may read the device (the state is locked); the names are main-thread only.
#pragma once

#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

// (0.4 x, -0.4 y, -0.4 z) of the raw translation.
comms::cVec3 _3DMGetTranslation();
// (x, -y, -z, 1) of the raw rotation.
comms::cVec4 _3DMGetRotation();
// True when k is 1 or 2 and that button is held.
bool _3DMGetKey(int k);
bool _3DMEnabled();
// Refills "M3D_KEYS" with "None", "Key 1", "Key 2".
void Init3DM();

// Appends a name to "M3D_KEYS" with the next value.
void AddKeyToEnum(const char *Name);
// Empties "M3D_KEYS" and adds "None".
void InitKeyEmum();
