/*
 * Gives the gizmo placers common helpers for tying a line to two handles, laying out arrows,
 * testing a group for capture and bounding small extents.
 */
#include "app/MC/prims/PlacerParts.h"

#include "app/tools/GeneralPen.h"

#include <algorithm>
#include <cmath>

PassiveLineConnector *AddGuideLine(WidgetsScheme &s, BaseDrawingPrim *First, BaseDrawingPrim *Second) {
    PassiveLineConnector *l = AddHandle<PassiveLineConnector>(s, 0xFFA0A000);
    if (l != nullptr) {
        l->First = First;
        l->Second = Second;
    }
    return l;
}

void LayOutArrow(ArrowPrim &Arrow, const comms::cVec3 &Direction, float Length) {
    Arrow.Direction = Direction;
    Arrow.Length = Length;
    Arrow.SnapStep = GeneralPen::VisibleGrid;
}

bool AnyCaptured(std::initializer_list<const BaseDrawingPrim *> Handles) {
    for (const BaseDrawingPrim *e : Handles) {
        if (e != nullptr && e->Captured) {
            return true;
        }
    }
    return false;
}

// A non-finite extent counts as 0 and gives the minimum of 1e-4; 250 and -250 both give 0.025.
float ExtentFloor(float Largest) {
    const float m = std::isfinite(Largest) ? std::fabs(Largest) : 0.0f;
    return 1e-4f * std::max(m, 1.0f);
}
