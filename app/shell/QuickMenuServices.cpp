/*
 * Supplies the default behind each pointer of cQuickMenu_Services, so the menus run before another
 * layer installs its own functions. The palette and hit-test defaults belong together: PieCellAt
 * turns the cursor into a cell number, and that number indexes the array kept here. The other
 * defaults do nothing or return false or null, which the menu code accepts.
 */
#include "app/shell/QuickMenuServices.h"

#include "app/shell/QuickMenu.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cHookRegistry.h"

namespace {

// Two inner cells plus four rings of 16 make 66, matching PieCellAt's highest result of 65. It
// must stay writable, because CircleRMB stores colours through GlobalPal.
uint32_t QmOwnPal[66] = {};

uint32_t *QmOwnPalette() { return QmOwnPal; }
void QmNothing() {}
// Turns the cursor into an offset from the disc's centre: a disc at 100 and 148 wide has its
// centre at 174, so a cursor at 134 gives -40.
int QmOwnCell(BaseWidget *Disc) {
    if (Disc == nullptr) {
        return -1;
    }
    const float cx = Disc->ScreenX + Disc->Width / 2, cy = Disc->ScreenY + Disc->Height / 2;
    return PieCellAt(Disc->Width, float(Widgets::MouseX) - cx, float(Widgets::MouseY) - cy);
}
bool QmNoTool(int) { return false; }
bool QmNoMode(int) { return false; }
void QmNoPlace(BaseWidget *) {}
BaseWidget *QmNoPanel(int) { return nullptr; }
bool QmCancelled(comms::cStr &) { return false; }
void QmNoPreset(const char *) {}

} // namespace

// A pointer added to the struct needs a row here, with a default of the same signature.
#define PELM_QUICKMENU_ENTRIES(X, T)                                                               \
    X(T, GlobalPal, QmOwnPalette, Seam)                                                            \
    X(T, InitGPal, QmNothing, Hook)                                                                \
    X(T, DetectPalClick, QmOwnCell, Seam)                                                          \
    X(T, ChooseTool, QmNoTool, Hook)                                                               \
    X(T, ActivateEnumMode, QmNoMode, Hook)                                                         \
    X(T, CheckEnumMode, QmNoMode, Hook)                                                            \
    X(T, AutoShift2, QmNoPlace, Hook)                                                              \
    X(T, AutoShift3, QmNoPlace, Hook)                                                              \
    X(T, PanelWidget, QmNoPanel, Hook)                                                             \
    X(T, ShowUVSetsManager, QmNothing, Hook)                                                       \
    X(T, SaveShortPal, QmNothing, Hook)                                                            \
    X(T, LoadShortPal, QmNothing, Hook)                                                            \
    X(T, ChooseMeshFile, QmCancelled, Hook)                                                        \
    X(T, ImportImagePlane, QmNothing, Hook)                                                        \
    X(T, ActivateInterfacePreset, QmNoPreset, Hook)
PELM_HOOK_TABLE(cQuickMenu_Services, PELM_QUICKMENU_ENTRIES)

