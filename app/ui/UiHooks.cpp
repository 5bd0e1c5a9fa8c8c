/*
 * Fills the function pointers through which lower layers reach the interface code, so that they
 * need not depend on it. AppUi_InstallHooks stores some entries directly and leaves others to the
 * install functions of single modules. The small adapters before it fit a signature or add a check
 * for null or for the thread.
 */
#include "app/ui/UiHooks.h"

#include "app/reflection/BaseClass.h"
#include "app/render/DrawFrame.h"
#include "app/render/IRenderSystem.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/DockSpace.h"
#include "app/ui/FileLists.h"
#include "app/ui/Languages.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/MultilineText.h"
#include "app/ui/PropertyPanels.h"
#include "app/ui/Shapes.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "app/ui/VScroller.h"
#include "app/ui/WidgetBehaviours.h"
#include "app/ui/WidgetRouting.h"
#include "comms/core/cCoreHooks.h"

namespace {

// The tables are not locked: off the main thread a key shows as itself.
const char *CoreText(const char *Key) {
    // A null key gives an empty string here, while ReflectionText hands null back to its caller.
    if (Key == nullptr) {
        return "";
    }
    return comms::cCoreHooks::IsMainThread() ? TextManager::GetText(Key) : Key;
}
const char *ReflectionText(char *ID) { return ID != nullptr ? TextManager::GetText(ID) : ID; }
void AdapterText(int x, int y, const char *Text, int Size, uint32_t Color, int &MaxWidth, int MaxHeight, uint8_t Align,
                 bool Draw) {
    DrawMultilineText(x, y, Text, Size, Color, MaxWidth, MaxHeight, Align, Draw);
}
int AdapterCharWidth(int Code) { return GetCodeWidth(Code); }

} // namespace

void AppUi_InstallHooks() {
    comms::cCoreHooks::GetText = CoreText;
    BaseClass::GetTextByID = ReflectionText;
    IRS_Services::DrawMultilineText = AdapterText;
    IRS_Services::GetUCharWidth = AdapterCharWidth;
    IRS_Services::GetUStrWidth = GetUStrWidth;
    Frame_Services::IsDark = IsDark;
    // The help tree's icons and link hover follow the theme and the widgets' pointer.
    MultilineHooks::IsDark = IsDark;
    // Reads the pointer at every call, so the help text follows it instead of keeping the position
    // from installation.
    MultilineHooks::MouseX = [] { return Widgets::MouseX; };
    MultilineHooks::MouseY = [] { return Widgets::MouseY; };
    // Without captures the lambda converts to a plain function pointer; it fills in the box's
    // remaining arguments.
    WidgetBehaviourHooks::ShowMessage = [](const char *Text) {
        ShowModalMessageBox(Text, "", StdButtons::Ok(), 0, nullptr, nullptr, nullptr, 0);
    };
    BaseWidget_InstallHooks();
    IRS_Services::EmptyDock = EmptyDockRect;
    WidgetRouting_InstallHooks();
    Shapes_Services::CreateSpherePatch = CreateSpherePatch;
    MessageBoxes_InstallHooks();
    ButtonManager_InstallHooks();
    PropertyPanels_InstallHooks();
}
