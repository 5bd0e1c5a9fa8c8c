#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SelectionShapes.h"
#include "app/tools/ToolDataStore.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cCoreHooks.h"
#include "comms/platform/cTimer.h"

using P = GeneralPen;

namespace {

// The control point nearest to the mouse closer than Limit pixels, the first of equals; -1
// for none.
int NearestToMouse(float Limit) {
    const float mx = float(Widgets::MouseX), my = float(Widgets::MouseY);
    int Best = -1;
    float BestSq = Limit * Limit;
    for (int i = 0; i < P::SelPoints.Count(); i++) {
        const float dx = P::SelPoints[i].x - mx, dy = P::SelPoints[i].y - my;
        const float Sq = dx * dx + dy * dy;
        if (Sq < BestSq) {
            BestSq = Sq;
            Best = i;
        }
    }
    return Best;
}

} // namespace

int BasicTool::btOnLMB_Down() { return 0; }
int BasicTool::btOnLMB_Up() { return 0; }

int BasicTool::btOnRMB_Down() {
    if (P::SelectionMode != 5) {
        return 0;
    }
    const int i = NearestToMouse(60.0f);
    if (i < 0) {
        return 0;
    }
    P::SelPoints[i].Sharp = !P::SelPoints[i].Sharp;
    P::SelPoints[i].BSpline = P::BSpilnes;
    Widgets::rPressed = false;
    return 1;
}

int BasicTool::btOnRMB_Up() { return 0; }
int BasicTool::btOnMMove() { return 0; }
int BasicTool::btOnDBL() { return 0; }

bool BasicTool::btOnKey(int Key) {
    if (!P::HaveRectSelection) {
        return false;
    }
    const bool Spline = P::SelectionMode == 5;
    if (!_CTRL() && !_ALT() && !_SHIFT()) {
        if (Key == 27) {
            if (Spline && splAddMode) {
                splAddMode = false;
                splEditMode = true;
                splTrnMode = false;
            } else {
                if (Spline) {
                    SelCurveUndo::Drop();
                }
                P::SelPoints.Clear();
                P::HaveRectSelection = false;
            }
        } else if (Key == 8 && P::SelPoints.Count() > 0) {
            SelCurveUndo::Drop();
            P::SelPoints.Del(P::SelPoints.Count() - 1, 1);
        }
    }
    if (!Spline) {
        return false;
    }
    if (Key == 13) {
        comms::CoreLog("%d ApplySpline", int(comms::cTimer::GetTimeMs()));
        ApplySpline();
        Widgets::lastKey = 0;
        return true;
    }
    if (Key == 46) {
        const int i = NearestToMouse(20.0f);
        if (i >= 0) {
            SelCurveUndo::Drop();
            P::SelPoints.Del(i, 1);
            return true;
        }
    }
    return false;
}

void BasicTool::ProcessTools() { RestorePendingStoreData(); }
