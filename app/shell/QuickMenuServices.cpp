#include "app/shell/QuickMenuServices.h"

#include "app/shell/QuickMenu.h"
#include "app/ui/BaseWidget.h"

namespace {

uint32_t QmOwnPal[66] = {};

uint32_t *QmOwnPalette() { return QmOwnPal; }
void QmNothing() {}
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

uint32_t *(*cQuickMenu_Services::GlobalPal)() = QmOwnPalette;
void (*cQuickMenu_Services::InitGPal)() = QmNothing;
int (*cQuickMenu_Services::DetectPalClick)(BaseWidget *) = QmOwnCell;
bool (*cQuickMenu_Services::ChooseTool)(int) = QmNoTool;
bool (*cQuickMenu_Services::ActivateEnumMode)(int) = QmNoMode;
bool (*cQuickMenu_Services::CheckEnumMode)(int) = QmNoMode;
void (*cQuickMenu_Services::AutoShift2)(BaseWidget *) = QmNoPlace;
void (*cQuickMenu_Services::AutoShift3)(BaseWidget *) = QmNoPlace;
BaseWidget *(*cQuickMenu_Services::PanelWidget)(int) = QmNoPanel;
void (*cQuickMenu_Services::ShowUVSetsManager)() = QmNothing;
void (*cQuickMenu_Services::SaveShortPal)() = QmNothing;
void (*cQuickMenu_Services::LoadShortPal)() = QmNothing;
bool (*cQuickMenu_Services::ChooseMeshFile)(comms::cStr &) = QmCancelled;
void (*cQuickMenu_Services::ImportImagePlane)() = QmNothing;
void (*cQuickMenu_Services::ActivateInterfacePreset)(const char *) = QmNoPreset;

void cQuickMenu_Services::ResetAll() {
    GlobalPal = QmOwnPalette;
    InitGPal = QmNothing;
    DetectPalClick = QmOwnCell;
    ChooseTool = QmNoTool;
    ActivateEnumMode = QmNoMode;
    CheckEnumMode = QmNoMode;
    AutoShift2 = QmNoPlace;
    AutoShift3 = QmNoPlace;
    PanelWidget = QmNoPanel;
    ShowUVSetsManager = QmNothing;
    SaveShortPal = QmNothing;
    LoadShortPal = QmNothing;
    ChooseMeshFile = QmCancelled;
    ImportImagePlane = QmNothing;
    ActivateInterfacePreset = QmNoPreset;
}
