// The tool panels' callback records: steps bound to the one interface object.
#pragma once

#include "app/shell/PenInterface.h"
#include "app/ui/BaseWidget.h"

namespace panels {

inline PenInterface *Target() { return PenInterface::instance(); }

template <class F, class... A> wpcallback<PenInterface> *Call(F Function, A... Args) {
    return new wpcallback<PenInterface>(Target(), Function, Args...);
}

inline void Place(BaseWidget *w, float x, float y, float Width, float Height) {
    w->X = x;
    w->Y = y;
    w->Width = Width;
    w->Height = Height;
}

} // namespace panels
