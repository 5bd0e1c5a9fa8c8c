// SceneWidget: the 3D viewport on engine widget layer 0. It hands every mouse button, mouse
// move and key event the widget host offers it to the tool framework: the background tools
// (ActiveBasicTool), the framework's shared selection step (BasicTool::btOn...) and the
// active tool, in an order fixed per event; a background tool that takes the event ends the
// chain. It holds no state; it sets the pen's Shift constraint and the last key.
//
// Made once by the first frame and never removed. Main thread only.
#pragma once

#include "comms/render/cWidget.h"

// The framework's shared steps as the widget calls them; tests install recording ones.
// Defaults: the BasicTool statics of the same names.
struct cSceneWidget_Framework {
    static int (*btOnLMB_Down)();
    static int (*btOnLMB_Up)();
    static int (*btOnRMB_Down)();
    static int (*btOnRMB_Up)();
    static int (*btOnMMove)();
    static int (*btOnDBL)();
    static void ResetAll();
};

class SceneWidget : public comms::cWidget {
public:
    ~SceneWidget() override;
    // Buttons 93 left, 94 right, 95 middle; any other code is a key, never consumed. True
    // when the event was consumed.
    bool OnButtonDown(int Code) override;
    bool OnButtonUp(int Code) override;
    bool OnMouseMove() override;
};
