/*
 * Reads the shared 3D-mouse state, one kind of reading per call, and flips its y and z axes;
 * Init3DM empties the name list first, so that the buttons get the values 1 and 2 that _3DMGetKey
 * accepts.
 */
#include "app/mouse3d/MouseSensor3D.h"

#include "app/reflection/Enumerator.h"
#include "comms/main/cMacTdx.h"

#include <cstdint>

using namespace comms;

namespace {
Enumerator *Keys() { return ENUM.Get("M3D_KEYS"); }
} // namespace

cVec3 _3DMGetTranslation() {
    float t[3];
    cMain_GetTdxState(t, nullptr, nullptr);
    return cVec3(0.4f * t[0], -0.4f * t[1], -0.4f * t[2]);
}

cVec4 _3DMGetRotation() {
    float r[3];
    cMain_GetTdxState(nullptr, r, nullptr);
    return cVec4(r[0], -r[1], -r[2], 1.0f);
}

bool _3DMGetKey(int k) {
    // Other numbers would index outside the two-element array.
    if (k != 1 && k != 2) {
        return false;
    }
    int32_t b[2];
    cMain_GetTdxState(nullptr, nullptr, b);
    return b[k - 1] != 0;
}

bool _3DMEnabled() { return true; }

void Init3DM() {
    InitKeyEmum();
    AddKeyToEnum("Key 1");
    AddKeyToEnum("Key 2");
}

void AddKeyToEnum(const char *Name) {
    Enumerator *e = Keys();
    e->Add(Name, (unsigned)e->GetAmount());
}

void InitKeyEmum() {
    Enumerator *e = Keys();
    e->Clear();
    e->Add("None", 0);
}
