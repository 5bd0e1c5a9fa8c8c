// The dispatchers of background tools, and the objects that wait for a click or steer a
// navigation control.
#include "app/tools/BasicTool.h"
#include "app/tools/PickAcceptor.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/ui/BaseWidget.h"

// At most one acceptor waits at a time, and null means that none does. It takes the next left
// press ahead of the tools.
PickAcceptor *GlobalPickAcceptor = nullptr;

PickAcceptor::~PickAcceptor() = default;
void PickAcceptor::OnPick() {}

NavyAcceptor::~NavyAcceptor() = default;
void NavyAcceptor::tex_rotate(float, float, float) {}
void NavyAcceptor::tex_translate(float, float) {}
void NavyAcceptor::tex_scale(float, float, float, float) {}
void NavyAcceptor::tex_reset() {}

namespace {

// Offers an event to the background tools in registry order until one takes it.
template <class F> bool FirstTaker(F Event) {
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        BasicTool *t = BasicTool::Tools[i];
        if (t->Background && Event(t)) {
            return true;
        }
    }
    return false;
}

// Calls the background tools in registry order with no early stop, since processing and drawing
// are not used up by one tool the way an event is.
template <class F> void EveryOne(F Call) {
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        BasicTool *t = BasicTool::Tools[i];
        if (t->Background) {
            Call(t);
        }
    }
}

} // namespace

bool ActiveBasicTool::StOnLMB_Down() {
    // Point and Picked are filled in before OnPick(), so an override can already read the result.
    // The acceptor is not touched after that call.
    if (PickAcceptor *Acceptor = GlobalPickAcceptor) {
        Acceptor->Point = PMS.LastPick.Point;
        Acceptor->Picked = true;
        Acceptor->OnPick();
        // The acceptor serves one click, and later presses go to the tools again. Returning true
        // keeps this press from them.
        GlobalPickAcceptor = nullptr;
        Widgets::lPressed = false;
        return true;
    }
    return FirstTaker([](BasicTool *t) { return t->OnLMB_Down(); });
}

bool ActiveBasicTool::StOnLMB_Up() {
    return FirstTaker([](BasicTool *t) { return t->OnLMB_Up(); });
}
bool ActiveBasicTool::StOnRMB_Down() {
    return FirstTaker([](BasicTool *t) { return t->OnRMB_Down(); });
}
bool ActiveBasicTool::StOnRMB_Up() {
    return FirstTaker([](BasicTool *t) { return t->OnRMB_Up(); });
}
bool ActiveBasicTool::StOnMMB_Down() {
    return FirstTaker([](BasicTool *t) { return t->OnMMB_Down(); });
}
bool ActiveBasicTool::StOnMMB_Up() {
    return FirstTaker([](BasicTool *t) { return t->OnMMB_Up(); });
}
bool ActiveBasicTool::StOnMMove() {
    return FirstTaker([](BasicTool *t) { return t->OnMMove(); });
}
bool ActiveBasicTool::StOnDBL() {
    return FirstTaker([](BasicTool *t) { return t->OnDBL(); });
}
bool ActiveBasicTool::StOnKey(char Key) {
    return FirstTaker([Key](BasicTool *t) { return t->OnKey(Key); });
}
// A question rather than an event: one background tool able to draw in free space is enough for
// true, and the tools after it are not asked.
bool ActiveBasicTool::StSkipNaviWithLMB() {
    return FirstTaker([](BasicTool *t) { return t->CanDrawInFreeSpace(); });
}

void ActiveBasicTool::StProcess() {
    EveryOne([](BasicTool *t) { t->Process(); });
}
void ActiveBasicTool::StDraw() {
    EveryOne([](BasicTool *t) { t->Draw(); });
}
void ActiveBasicTool::StRenderActiveGuides() {
    EveryOne([](BasicTool *t) { t->RenderGuides(); });
}
