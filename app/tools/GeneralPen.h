// GeneralPen: the pen state every tool and stroke reads, kept in statics (one pen at a time).
// This header holds the part the tool framework itself keeps in step.
//
// Main thread only; worker threads only read it while a stroke is applied.
#pragma once

class GeneralPen {
public:
    // The position of the active tool among the tool-panel tools (counted over all
    // categories and pages); the frame switches tools when it differs from the active one.
    static int PenOpType;
    // How the paint mesh is drawn: 0 the mesh itself, 1 its low-polygon form with the current
    // positions, any other value with the imported ones.
    static int ViewLoPoly;
};
