// GlobalModificator: a hook through which a tool above the pens (the fill tool) reshapes what
// the pen kernels write at each point. The kernels call it only while GLMOD is set; the base
// class leaves every argument as it is.
//
// Threads: the kernels call it from the face workers, so an installed modificator must not
// change while a stroke segment is applied.
#pragma once

#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

class GlobalModificator {
public:
    virtual ~GlobalModificator() = default;
    // The point's context for the other operations; Pos in world units, UV (0, 0) unless
    // RequiresUV is set.
    virtual comms::cVec4 Prepare(const comms::cVec3 &Pos, const comms::cVec3 &Normal, const comms::cVec2 &UV) {
        (void)Pos, (void)Normal, (void)UV;
        return comms::cVec4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    virtual void ModDepth(float &Depth, const comms::cVec4 &Context) { (void)Depth, (void)Context; }
    // Colour on the 0..255 scale, opacity 0..1.
    virtual void ModColor(comms::cVec4 &Colour, float &Opacity, const comms::cVec4 &Context) {
        (void)Colour, (void)Opacity, (void)Context;
    }
    virtual void ModSpecl(float &Specular, float &Opacity, const comms::cVec4 &Context) {
        (void)Specular, (void)Opacity, (void)Context;
    }
    virtual void ModFreeze(float &Value, const comms::cVec4 &Context) { (void)Value, (void)Context; }
};

// The active modificator, null when none (not owned).
extern GlobalModificator *GLMOD;
// When set the kernels hand the point's texture coordinates to Prepare.
extern bool RequiresUV;
