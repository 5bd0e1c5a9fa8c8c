// Reads arbitrary bytes as a navigation scheme file and runs the scheme over a scripted stream
// of key presses, button presses and moves over a view with a navigation zone, a free viewer
// and an identity projection. Whatever the file held, the pen state stays finite and inside
// its limits (the depth finite: with the absolute depth locked it follows the radius) and the
// viewer's field of view stays a number no larger than 179.
#include "app/options/AppOptions.h"
#include "app/options/NaviSystem.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/DockSpace.h"
#include "app/ui/KeyState.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"
#include "tests/fuzz/FuzzInputFile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>

namespace {

std::set<int> Held;
POINT Cursor{400, 300};

struct Step {
    int Key;        // passed to Process; 0 a move
    bool Down;      // pressed (else released before the call)
    int dx, dy;     // cursor move before the call
};
// Presses and drags with every button and the modifiers, a few keys and releases.
const Step Script[] = {
    {2, true, 0, 0},    {0, true, 40, -30},  {0, true, -500, 900}, {18, true, 0, 0}, {0, true, 3, 3},
    {2, false, 0, 0},   {18, false, 0, 0},   {1, true, 0, 0},     {0, true, 7, 0},   {4, true, 0, 0},
    {0, true, -9, 12},  {1, false, 0, 0},    {4, false, 0, 0},    {17, true, 0, 0},  {16, true, 0, 0},
    {2, true, 0, 0},    {0, true, 10000, 10000}, {2, false, 0, 0},    {16, false, 0, 0}, {17, false, 0, 0},
    {36, true, 0, 0},   {36, false, 0, 0},   {107, true, 0, 0},   {0, true, 0, 0},   {107, false, 0, 0},
    {2, true, -390, 0}, {0, true, -10, 0},   {2, false, 0, 0},    {0, false, 0, 0},
};

DockSpace *View() {
    static DockSpace *d = [] {
        DockSpace *s = new DockSpace;
        s->ScreenX = 0;
        s->ScreenY = 0;
        s->Width = 800;
        s->Height = 628;
        return s;
    }();
    return d;
}

bool Finite(float v, float Lo, float Hi) { return std::isfinite(v) && v >= Lo && v <= Hi; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static comms::cFreeViewer *Viewer = [] {
        InitWinCodes();
        NaviButtons::KeyDown = [](int c) { return Held.count(c) != 0; };
        NaviButtons::CursorPos = [](POINT *p) {
            *p = Cursor;
            return 1;
        };
        IRS->SetWorldViewProjTM(comms::cMat4::Identity);
        InitVP = Rct{0, 0, 1000, 1000};
        return new comms::cFreeViewer;
    }();
    const char *Path = WriteFuzzInput("navi", "Navigation", Data, Size);
    if (Path == nullptr) {
        return 0;
    }
    DockSpace::EmptyDock = View();
    comms::cRender::s_Viewer = Viewer;
    Viewer->Home();
    Viewer->m_State.FovDeg = 67.5f;
    NaviSystem Scheme;
    Scheme.LoadScheme(Path);
    GeneralPen::PenRadius = 10;
    GeneralPen::DeepDegree = 50;
    GeneralPen::SmoothDegree = 0.5f;
    GeneralPen::Falloff = 0.5f;
    GeneralPen::ColorOpacity = 1;
    GeneralPen::SpecularDegree = 0.5f;
    PMS.LastPick = SurfacePick{};
    Held.clear();
    Cursor = POINT{400, 300};
    for (const Step &s : Script) {
        Cursor.x += s.dx;
        Cursor.y += s.dy;
        if (s.Key != 0) {
            if (s.Down) {
                Held.insert(s.Key);
            } else {
                Held.erase(s.Key);
            }
        }
        Widgets::lPressed = Held.count(1) != 0;
        Widgets::rPressed = Held.count(2) != 0;
        Widgets::mPressed = Held.count(4) != 0;
        Scheme.Process(s.Down ? s.Key : 0);
        const bool Sound = Finite(GeneralPen::PenRadius, 0, 300) && std::isfinite(GeneralPen::DeepDegree) &&
                           Finite(GeneralPen::SmoothDegree, 0, 1) && Finite(GeneralPen::Falloff, 0, 1) &&
                           Finite(GeneralPen::ColorOpacity, 0, 2) && Finite(GeneralPen::SpecularDegree, 0, 1) &&
                           std::isfinite(GeneralPen::PenRotation) && !std::isnan(Viewer->m_State.FovDeg) &&
                           Viewer->m_State.FovDeg <= 179;
        if (!Sound) {
            std::abort();
        }
    }
    Widgets::lPressed = Widgets::rPressed = Widgets::mPressed = false;
    NaviButtons::EventInProgress = -1;
    EventGarbage.DeleteAll();
    return 0;
}
