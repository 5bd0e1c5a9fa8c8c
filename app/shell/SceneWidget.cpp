/*
 * Passes the viewport's button and mouse-move events down a chain of background tools, the shared
 * selection step and the active tool. If nothing ended the chain earlier, the active tool's return
 * value becomes the widget's answer. The shared step's int result is dropped, so that step cannot
 * stop an event. Left presses and both releases ask the background tools first, while a right
 * press or a mouse move runs the shared step before them. The middle button has no shared step.
 */
#include "app/shell/SceneWidget.h"

#include "app/shell/TestObj.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cHookRegistry.h"
#include "comms/platform/cInput.h"

namespace {

constexpr int LeftButton = 93;
constexpr int RightButton = 94;
constexpr int MiddleButton = 95;
constexpr int VkLeftButton = 1;
constexpr int VkShift = 16;
constexpr int VkF11 = 122;

// A tool that ignores the constraint keeps ShiftConstraintMode untouched by both the left press
// and the Shift key.
bool ShiftConstraintAllowed(BasicTool *Tool) { return !Tool->IgnoreShiftConstraint(); }

} // namespace

#define PELM_SCENEWIDGET_FRAMEWORK_ENTRIES(X, T)                                                   \
    X(T, btOnLMB_Down, BasicTool::btOnLMB_Down, Seam)                                              \
    X(T, btOnLMB_Up, BasicTool::btOnLMB_Up, Seam)                                                  \
    X(T, btOnRMB_Down, BasicTool::btOnRMB_Down, Seam)                                              \
    X(T, btOnRMB_Up, BasicTool::btOnRMB_Up, Seam)                                                  \
    X(T, btOnMMove, BasicTool::btOnMMove, Seam)                                                    \
    X(T, btOnDBL, BasicTool::btOnDBL, Seam)
PELM_HOOK_TABLE(cSceneWidget_Framework, PELM_SCENEWIDGET_FRAMEWORK_ENTRIES)

SceneWidget::~SceneWidget() = default;

bool SceneWidget::OnButtonDown(int Code) {
    BasicTool *Tool = BasicTool::ActiveTool();
    const bool DoubleClick = comms::cInput::IsDoubleClick();
    switch (Code) {
    case LeftButton:
        // This runs before the double-click test, so a double click can start the constraint too.
        // Only mode 0 is raised to 1; a mode of -1 left by an earlier Shift press stays.
        if (ShiftConstraintAllowed(Tool) && Tool->ForceShiftConstraint() && _KEY(VkShift) &&
            GeneralPen::ShiftConstraintMode == 0) {
            GeneralPen::ShiftConstraintMode = 1;
        }
        if (DoubleClick) {
            cSceneWidget_Framework::btOnDBL();
            return Tool->OnDBL();
        }
        {
            // The click position is stored before any tool sees the press, so their handlers can
            // already read it.
            POINT p{};
            GetCursorPos2(&p);
            GeneralPen::LastClickPos = comms::cVec2(float(p.x), float(p.y));
        }
        if (ActiveBasicTool::StOnLMB_Down()) {
            return true;
        }
        cSceneWidget_Framework::btOnLMB_Down();
        return Tool->OnLMB_Down();
    case RightButton:
        // A right or middle double click goes straight to the active tool, past the background
        // tools.
        if (DoubleClick) {
            return Tool->OnRDBL();
        }
        cSceneWidget_Framework::btOnRMB_Down();
        if (ActiveBasicTool::StOnRMB_Down()) {
            return true;
        }
        return Tool->OnRMB_Down();
    case MiddleButton:
        if (DoubleClick) {
            return Tool->OnMDBL();
        }
        if (ActiveBasicTool::StOnMMB_Down()) {
            return true;
        }
        return Tool->OnMMB_Down();
    default:
        break;
    }
    Widgets::lastKey = GetVKByCode(Code);
    if (Widgets::lastKey == VkShift && ShiftConstraintAllowed(Tool)) {
        // Shift pressed during a left drag turns mode 0 into 1. With the button up it sets -1,
        // unless the tool forces the constraint, in which case the next left press sets it.
        if (_KEY(VkLeftButton)) {
            if (GeneralPen::ShiftConstraintMode == 0) {
                GeneralPen::ShiftConstraintMode = 1;
            }
        } else if (!Tool->ForceShiftConstraint()) {
            GeneralPen::ShiftConstraintMode = -1;
        }
    }
    if (Widgets::lastKey == VkF11) {
        ShellSteps::PrepareScreenShotFile();
    }
    return false;
}

bool SceneWidget::OnButtonUp(int Code) {
    BasicTool *Tool = BasicTool::ActiveTool();
    switch (Code) {
    case LeftButton:
        if (ActiveBasicTool::StOnLMB_Up()) {
            return true;
        }
        cSceneWidget_Framework::btOnLMB_Up();
        return Tool->OnLMB_Up();
    case RightButton:
        if (ActiveBasicTool::StOnRMB_Up()) {
            return true;
        }
        cSceneWidget_Framework::btOnRMB_Up();
        return Tool->OnRMB_Up();
    case MiddleButton:
        if (ActiveBasicTool::StOnMMB_Up()) {
            return true;
        }
        return Tool->OnMMB_Up();
    default:
        return false;
    }
}

bool SceneWidget::OnMouseMove() {
    cSceneWidget_Framework::btOnMMove();
    if (ActiveBasicTool::StOnMMove()) {
        return true;
    }
    return BasicTool::ActiveTool()->OnMMove();
}
