// Objects that wait for input outside the tools: a PickAcceptor waits for the user to click a
// point of the paint mesh (while GlobalPickAcceptor names one, the left button belongs to it),
// a NavyAcceptor is steered by a navigation control. Later subsystems derive from them and
// register their objects; the objects are not owned here.
//
// Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class PickAcceptor : public BaseClass {
public:
    PickAcceptor() = default;
    ~PickAcceptor() override;
    PELM_CLASS_BASICS(PickAcceptor)

    // Called with Point and Picked set, after the acceptor stopped waiting.
    virtual void OnPick();

    comms::cVec3 Point{0.0f, 0.0f, 0.0f};
    bool Picked = false;
    // The prompt shown at the pointer while the acceptor waits, and its colour (0xAARRGGBB).
    comms::cStr Hint;
    uint32_t Color = 0xFFFFFFFFu;
};

// The acceptor waiting for a click, null when none waits.
extern PickAcceptor *GlobalPickAcceptor;

class NavyAcceptor {
public:
    virtual ~NavyAcceptor();
    // All four do nothing by default.
    virtual void tex_rotate(float x, float y, float Amount);
    virtual void tex_translate(float dx, float dy);
    virtual void tex_scale(float x, float y, float sx, float sy);
    virtual void tex_reset();
};
