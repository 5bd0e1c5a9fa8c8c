/*
 * Runs a set of draggable elements for one frame at a time and holds the mouse maths they share.
 * Render first passes the mouse step to captured elements, then calls Process, releases or keeps
 * the capture, picks, and draws in two passes. Picking comes before drawing, so it tests the
 * placements of the previous frame. OnLMB turns the highlight left by that pick into a capture,
 * and the next Render with a mouse step starts moving the element.
 */
#include "app/MC/prims/WidgetsScheme.h"

#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cMath.h"
#include "comms/core/cPlane.h"
#include "comms/render/cViewer.h"

#include <cmath>

using comms::cSeg;
using comms::cVec2;
using comms::cVec3;

namespace {
// Stand in until real hooks are installed. A null scheme never equals the one asking in OnLMB, so
// no undo is recorded then.
WidgetsScheme *NoPrimScheme() { return nullptr; }
void NoUndo() {}

constexpr uint32_t Yellow = 0xFFFFFF00, Grey = 0xFF808080;
// The first pass strips an idle element's colour to 0x60000000, a translucent black, while a hot
// yellow one becomes 0x80FFFF00 | 0x60000000 = 0xE0FFFF00. The second pass keeps colours whole.
constexpr uint32_t ThroughMask = 0x60000000, HotThroughMask = 0x80FFFFFF, FullMask = 0xFFFFFFFF;
} // namespace

#define PELM_WIDGETSSCHEME_ENTRIES(X, T)                                                             \
    X(T, ActivePrimScheme, NoPrimScheme, Hook)                                                       \
    X(T, DropPrimUndo, NoUndo, Hook)
PELM_HOOK_TABLE(WidgetsScheme_Services, PELM_WIDGETSSCHEME_ENTRIES)

cVec3 WidgetViewDirection() {
    const comms::cViewer *v = GetViewer();
    return v != nullptr ? v->m_Forward : cVec3::AxisNegZ;
}

void BaseDrawingPrim::Render(uint32_t) {}

float BaseDrawingPrim::Pick(cSeg &) { return comms::cMath::FloatMaxValue; }

void BaseDrawingPrim::OnMove(cVec2, cVec2) {}

void BaseDrawingPrim::OnStdMove(cVec2 Mouse) {
    // The view direction serves MoveFree and any mode without a case below. d is the direction of
    // the line when Line is set, and otherwise the normal of the plane.
    cVec3 d = WidgetViewDirection();
    bool Line = false;
    switch (MoveMode) {
    case MovePlaneNormal: d = PlaneNormal; break;
    case MoveLineX: d = cVec3::AxisX, Line = true; break;
    case MoveLineY: d = cVec3::AxisY, Line = true; break;
    case MoveLineZ: d = cVec3::AxisZ, Line = true; break;
    case MoveLineDir: d = LineDir, Line = true; break;
    case MovePlaneZ: d = cVec3::AxisZ; break;
    case MovePlaneY: d = cVec3::AxisY; break;
    case MovePlaneX: d = cVec3::AxisX; break;
    default: break;
    }
    ConstraintAxis = -1;
    if (MoveMode == MoveFree) {
        static const int Keys[3] = {0x58, 0x59, 0x5A};
        static const cVec3 Axes[3] = {cVec3::AxisX, cVec3::AxisY, cVec3::AxisZ};
        // The codes are the X, Y and Z keys. The loop does not stop at the first, so with several
        // held the last one wins; Ctrl is tested afterwards and overrides the direction with
        // UpAxis.
        for (int a = 0; a < 3; a++) {
            if (_KEY(Keys[a])) {
                d = Axes[a], ConstraintAxis = a, Line = true;
            }
        }
        if (_CTRL()) {
            d = UpAxis, Line = true;
        }
    }
    const cSeg Ray = IRS->GetPickRay(Mouse);
    if (Line) {
        cSeg Along;
        Along.SetFromRay(Anchor, d, comms::cMath::Epsilon);
        cVec3 OnRay;
        // DragPoint becomes the point of the line through Anchor that is nearest to the mouse ray;
        // the matching point on the ray is not needed.
        cSeg::ClosestPoints(0, Along, Ray, DragPoint, OnRay);
        return;
    }
    const comms::cPlane Plane(d, -cVec3::Dot(d, Anchor));
    cVec3 Hit;
    // If the ray misses the plane, DragPoint keeps its earlier value.
    if (Plane.RayIntersection(Ray.A, Ray.Dir, nullptr, &Hit)) {
        DragPoint = Hit;
    }
}

void WidgetsScheme::InitTransform() {
    Transform1 = Transform2 = Transform3 = comms::cMat4::Identity;
}

void WidgetsScheme::Render() {
    _init();
    if (!Active) {
        return;
    }
    const cVec2 m{float(Widgets::MouseX), float(Widgets::MouseY)};
    const cVec2 Prev{PrevMouseX, PrevMouseY};
    const cVec2 Step = m - Prev;
    // A PrevMouseX of -100 or less means there is no previous position yet, so no step is taken
    // from it. Elements are moved just when the mouse really moved.
    if (PrevMouseX > -100.0f && Step.x * Step.x + Step.y * Step.y > 0.0f) {
        for (int i = 0; i < Elements.Count(); i++) {
            if (Elements[i] != nullptr && Elements[i]->Captured) {
                Elements[i]->OnMove(Prev, m);
            }
        }
        // Together with the call below, Process runs twice in a frame with a mouse step and once
        // in others, so it must bear being repeated.
        Process();
    }
    Process();
    PrevMouseX = m.x, PrevMouseY = m.y;

    cSeg Ray = IRS->GetPickRay(m);
    // Key code 1 is the left mouse button. While it is down the first captured element is the
    // dragged one; once it is up, the loop runs through and releases them all.
    const bool Down = _KEY(1) != 0;
    BaseDrawingPrim *Dragged = nullptr;
    for (int i = 0; i < Elements.Count() && Dragged == nullptr; i++) {
        BaseDrawingPrim *e = Elements[i];
        if (e != nullptr && e->Captured) {
            if (Down) {
                Dragged = e;
            } else {
                e->Captured = false;
            }
        }
    }
    // No picking during a drag, so passing over other elements does not change the highlight.
    if (Dragged == nullptr) {
        PickElements(Ray);
    }

    // The first pass draws without the depth test, so handles show faintly through geometry; the
    // second draws the unhidden parts in full colour over it.
    for (int Pass = 0; Pass < 2; Pass++) {
        ::rsEnableZ(Pass == 1);
        const uint32_t Mask = Pass == 0 ? ThroughMask : FullMask;
        const uint32_t HotMask = Pass == 0 ? HotThroughMask : FullMask;
        for (int i = 0; i < Elements.Count(); i++) {
            BaseDrawingPrim *e = Elements[i];
            if (e == nullptr || !e->Visible) {
                continue;
            }
            const bool Hot = Dragged != nullptr ? e == Dragged : e->Highlighted;
            const uint32_t Base = Hot ? Yellow : (Dragged != nullptr ? Grey : e->Color);
            if (Dragged == nullptr) {
                e->ConstraintAxis = -1;
            }
            e->Render(((Hot ? HotMask : Mask) & Base) | ThroughMask);
        }
    }
}

BaseDrawingPrim *WidgetsScheme::PickElements(cSeg &Ray) {
    BaseDrawingPrim *Best = nullptr;
    float BestD = comms::cMath::FloatMaxValue;
    for (int i = 0; i < Elements.Count(); i++) {
        BaseDrawingPrim *e = Elements[i];
        if (e == nullptr) {
            continue;
        }
        e->Highlighted = false;
        if (!e->Visible) {
            continue;
        }
        float d = e->Pick(Ray);
        // Written as a negated comparison so that a NaN distance is dropped as well.
        if (!(d < comms::cMath::FloatMaxValue)) {
            continue;
        }
        if (e->LowPriority) {
            // A low priority element at distance 5 counts as 100005 and loses to an ordinary one
            // at 300, yet still wins when nothing else is hit.
            d += 100000.0f;
        }
        if (Best == nullptr || d < BestD) {
            Best = e, BestD = d;
        }
    }
    if (Best != nullptr) {
        Best->Highlighted = true;
    }
    return Best;
}

void WidgetsScheme::OnLMB() {
    _init();
    for (int i = 0; i < Elements.Count(); i++) {
        BaseDrawingPrim *e = Elements[i];
        if (e == nullptr || !e->Highlighted) {
            continue;
        }
        // Undo is recorded before the capture and so before the first move. Clearing lPressed uses
        // up the click.
        if (!e->Captured) {
            // Handles of other rooms and the tool's own box share this code: only the active
            // primitive's own scheme records its undo, so undo never replays it for their moves.
            if (WidgetsScheme_Services::ActivePrimScheme() == this) {
                WidgetsScheme_Services::DropPrimUndo();
            }
            e->Captured = true;
            Widgets::lPressed = false;
        }
        return;
    }
}

bool WidgetsScheme::CheckHighlight() {
    // Reports what the last pick left; it does not pick again.
    _init();
    for (int i = 0; i < Elements.Count(); i++) {
        if (Elements[i] != nullptr && Elements[i]->Highlighted) {
            return true;
        }
    }
    return false;
}

bool WidgetsScheme::Captured() {
    _init();
    for (int i = 0; i < Elements.Count(); i++) {
        if (Elements[i] != nullptr && Elements[i]->Captured) {
            return true;
        }
    }
    return false;
}

float GetAbsoluteFromVisual(cVec3 Point, float Pixels) {
    const comms::cViewer *v = GetViewer();
    const cVec3 Right = v != nullptr ? v->m_Right : cVec3::AxisX;
    cVec3 a = Point, b = Point + Right;
    IRS_Services::WorldToScreenSpace(a);
    IRS_Services::WorldToScreenSpace(b);
    // Pixels covered by one world unit sideways at Point. At 40 pixels per unit, a request for 12
    // gives 0.3. A zero or non-finite scale yields 0 and no infinite size.
    const float s = std::hypot(b.x - a.x, b.y - a.y);
    const float r = Pixels / s;
    return s > 0.0f && std::isfinite(r) ? r : 0.0f;
}
