// VScroller: the slim vertical scroll bar a widget gets when its children do not fit its
// height, and ScrollParam, the position a named scroller remembers for the process.
//
// A scroller is a child of its host, at the host's right edge. Scrolling moves the host's
// scrolled children (visible, not auxiliary, not the scroller): Position is how far the
// topmost of them lies above the host's top, 0..Range. Every change of Position by the
// scroller's own handlers runs its value-changed callbacks, which place the children.
// A host too small for its scroller (Page + Range or the height not positive) shows no thumb
// and ignores drags. Main thread only.
#pragma once

#include "app/ui/BaseWidget.h"

class VScroller : public BaseWidget {
public:
    VScroller();
    PELM_CLASS_BASICS(VScroller)
    void reset_class(void *Data) override;
    bool CheckDirectCasting() override { return true; }

    // The defaults below; registers the scroller's own callbacks.
    void Init();
    // The up part, the thumb and the down part in screen coordinates (y down). The up and
    // down parts are empty: they only bound the track. A zero-sized thumb when there is
    // nothing to scroll over (Page + Range not positive).
    void GetRects(Rct &Up, Rct &Thumb, Rct &Down);

    bool draw();
    bool on_lmb();
    bool on_mmove();
    bool on_mover();
    bool on_wheel(intptr_t Scroller);

    float Position = 0;
    float Range = 100;
    float Page = 50;
    float Step = 1;
    // The part held by the left button: 0 none, 1 up, 2 thumb, 3 down.
    int Pressed = 0;
    bool Slim = true;
    int LastRepeatTime = 0;
    int LastMouseY = 0;

private:
    void Notify();
};

// The remembered state of the scroller named Name ("#SCROLLER_" + the name given to
// AssignScroller), kept in Widgets::Scrollers until the process ends; never written.
class ScrollParam : public BaseClass {
public:
    PELM_CLASS_BASICS(ScrollParam)
    _str Name;
    int Position = 0;
    int Range = 0;
};

// Stores a dying remembered scroller's range and position (the tree's destroy hook).
void StoreScrollerParams(BaseWidget *Scroller);
