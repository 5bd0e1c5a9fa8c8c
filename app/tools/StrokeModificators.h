// The stroke modificators: the objects through which a painting tool applies one segment of a
// stroke, once per segment and symmetry copy. They hold no data of their own (every piece of
// stroke state is a static of SurfaceModificator), so one global instance of each serves the
// program. Main thread only.
#pragma once

#include "app/tools/SurfaceModificator.h"

// Surface smoothing; asks to be applied again while the pen stands still.
class SmoothModificator : public SurfaceModificator {
public:
    // One smoothing step of the current segment on the current layer (SurfaceSmoothing.h):
    // depth, colour and specular as the pen's channels say, every value from the values
    // before the step.
    void Apply() override;
    bool UpdateDuringStand() override { return true; }
};

// The additive kernel: overlapping dabs build up; applied again while the pen stands still.
class AdditiveModificator : public SurfaceModificator {
public:
    // The segment with GeneralPen::ModifyPointGrow, back faces ignored as IgnoreBackFaces says,
    // saving undo and replaying the trajectory.
    void Apply() override;
    bool UpdateDuringStand() override { return true; }
};

// The standard pen's ordinary stroke.
class DrawingModificator : public SurfaceModificator {
public:
    // The segment with GeneralPen::ModifyPointPS as AdditiveModificator does; the trajectory
    // is not replayed for the pressure types 4, 5, 6 and 9.
    void Apply() override;
};

extern DrawingModificator DrawMod;
extern AdditiveModificator AddMod;
extern SmoothModificator SmoothMod;
