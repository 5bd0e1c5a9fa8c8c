/*
 * Carries out the shell's small commands and offers a few helpers for timing, comparing and colour
 * packing. Undo and redo can be reached by two routes, DoComm for menu commands and OnUndoRequest
 * for keys, and both end in the same calls. The view switches change a global setting and report
 * the command as handled.
 */
#include "app/shell/SmallCommands.h"

#include "app/core/PackedColor.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/WBaseCallback.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/Guides.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"

#include <algorithm>
#include <cstring>

bool CheckDT(int &t) {
    const int Now = WidgetTimeMs();
    // The subtraction is done in 64 bits, so it cannot overflow. With t at 1000, a time of 1150
    // gives false and 1151 gives true; on false t stays, so the wait is not restarted.
    if ((long long)Now - t > 150) {
        t = Now;
        return true;
    }
    return false;
}

void AcceptFirstClick() { GeneralPen::LastClickPos = comms::cVec2(float(Widgets::MouseX), float(Widgets::MouseY)); }

int cmpf(const void *a, const void *b) {
    struct Rec {
        int First, Second;
    };
    const int x = static_cast<const Rec *>(a)->Second, y = static_cast<const Rec *>(b)->Second;
    // Comparing instead of subtracting avoids overflow for ints far apart.
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool Ask1(const char *MessageKey, const char *CaptionKey) { return Ask(MessageKey, CaptionKey); }

bool CheckInList(const char *s, const char *const *List) {
    if (s == nullptr || List == nullptr) {
        return false;
    }
    // A null entry ends the list as well as an empty string, so an empty s is never found.
    for (; List[0] != nullptr && List[0][0] != 0; List++) {
        if (std::strcmp(s, List[0]) == 0) {
            return true;
        }
    }
    return false;
}

unsigned int V3DW(const comms::cVec3 &Color) {
    comms::cVec4 v(Color.x * 255.0f, Color.y * 255.0f, Color.z * 255.0f, 255.0f);
    return V4D2DW(v);
}

bool fzero(float x) { return x > -0.0001f && x < 0.0001f; }

void clamp01(float &x) { x = std::clamp(x, 0.0f, 1.0f); }

void DrawVStatus() {}
void PrecacheShaders() {}
void ProcessPressure() {}
void ControlClipboard() {}

bool PenInterface::DoComm(int Tool, int Command, int Category) {
    // Category 255 is reserved for undo (Tool 0) and redo (Tool 1); here Tool is not an index into
    // the registry.
    if (Category == 255) {
        if (Tool == 0) {
            PMS.Undo();
        } else if (Tool == 1) {
            // The sculpt hash is cleared before the redo, in the same order as for the Y key.
            SurfaceModificator::ClearSculptHash();
            UndoMaster::Redo();
        }
        return true;
    }
    // An unknown tool index is ignored, yet the command still counts as handled.
    if (Tool >= 0 && Tool < BasicTool::Tools.Count() && BasicTool::Tools[Tool] != nullptr) {
        BasicTool::Tools[Tool]->PerformCommand(Command);
    }
    return true;
}

bool PenInterface::OnUndoRequest() {
    if (!WidgetCallbackHooks::Ctrl()) {
        return false;
    }
    const int Key = WidgetCallbackHooks::LastKey();
    if (Key == 'Z') {
        PMS.Undo();
        return true;
    }
    if (Key == 'Y') {
        SurfaceModificator::ClearSculptHash();
        UndoMaster::Redo();
        return true;
    }
    return false;
}

bool PenInterface::ToggeleWireframe() {
    DrawWireframe = !DrawWireframe;
    return true;
}

bool PenInterface::ToggeleLopoly() {
    // Steps 0, 1, 2 and back to 0. A value out of range also becomes 0, which keeps the index into
    // Keys valid.
    GeneralPen::ViewLoPoly = GeneralPen::ViewLoPoly >= 2 || GeneralPen::ViewLoPoly < 0 ? 0 : GeneralPen::ViewLoPoly + 1;
    static const char *const Keys[] = {"HI_POLY_MODE", "LO_POLY_DISP", "LO_POLY_NO_DISP"};
    ShowFloatingWarning(TextManager::GetText(Keys[GeneralPen::ViewLoPoly]), 300);
    return true;
}

bool PenInterface::ToggleFreezeVievType() {
    // The second remainder keeps the result in 0..5 even for negative values: 5 gives 0, and -3
    // gives -2, then 4.
    AppOptions::FreezeViewMode = (((AppOptions::FreezeViewMode + 1) % 6) + 6) % 6;
    return true;
}

void SmallCommands_InstallHooks() { cInterface_Services::DoComm = PenInterface::DoComm; }
