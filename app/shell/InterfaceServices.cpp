#include "app/shell/InterfaceServices.h"

#include <cstdio>
#include "app/shell/PenInterface.h"

namespace {
void Inert() {}
void NoSlot(BaseWidget **, const char *, const char *) {}
void NoMenuAt(BaseWidget *, int &) {}
void NoX(int) {}
void NoWidget(BaseWidget *) {}
bool NotHandled() { return false; }
bool NotHandled1(int) { return false; }
bool NotHandled3(int, int, int) { return false; }
void NoThumbnail(void *, int, int, int, int) {}
void PlainNumber(float Value, int Precision, char *Out, int Size) {
    if (Out != nullptr && Size > 0) {
        std::snprintf(Out, size_t(Size), "%.*f", Precision, double(Value));
    }
}
int KeptUnit = 0;
int GetKeptUnit() { return KeptUnit; }
void SetKeptUnit(int Unit) { KeptUnit = Unit; }
} // namespace

void (*cInterface_Services::TestFileAccess)() = Inert;
void (*cInterface_Services::CreateTexPreview)(BaseWidget **, const char *, const char *) = NoSlot;
void (*cInterface_Services::CreatePresets)() = Inert;
void (*cInterface_Services::CreateNavyBar)() = Inert;
void (*cInterface_Services::CreatePalette)() = Inert;
void (*cInterface_Services::CreateMtlOpacityControl)() = Inert;
void (*cInterface_Services::CreateStripMenu)(BaseWidget *, int &) = NoMenuAt;
void (*cInterface_Services::CreateMasksMenu)(BaseWidget *, int &) = NoMenuAt;
void (*cInterface_Services::CreateMtlList)() = Inert;
void (*cInterface_Services::CreateConditionsPreview)() = Inert;
void (*cInterface_Services::ClearConditionsPreview)() = Inert;
void (*cInterface_Services::CreatePicker)() = Inert;
void (*cInterface_Services::CreateGridNavigator)() = Inert;
void (*cInterface_Services::CalcLeftToolsetWidth)() = Inert;
void (*cInterface_Services::CreateToolsBackground)(int) = NoX;
void (*cInterface_Services::CreateToolsPanel)(BaseWidget *) = NoWidget;
void (*cInterface_Services::RestoreLayout)() = Inert;
void (*cInterface_Services::CreateThumbnails)() = Inert;
void (*cInterface_Services::FillTopMenu)(const char *, TextMenu *) = PenInterface::FillTopMenu;
void (*cInterface_Services::CreateLayersInterface)() = Inert;
void (*cInterface_Services::AddToolsetDependencyParams)() = Inert;
bool (*cInterface_Services::OnDropRef)() = NotHandled;
bool (*cInterface_Services::OnDropReference)() = NotHandled;
bool (*cInterface_Services::ToggleChannel)(int) = NotHandled1;
bool (*cInterface_Services::PreventInterfacePaining)() = NotHandled;
bool (*cInterface_Services::ControlInvLayerWarning)() = NotHandled;
bool (*cInterface_Services::OnHotkey)() = NotHandled;
bool (*cInterface_Services::OnHotkeyDefinition)(int) = NotHandled1;
bool (*cInterface_Services::DoComm)(int, int, int) = NotHandled3;
void (*cInterface_Services::DrawFullPenThumbnail)(void *, int, int, int, int) = NoThumbnail;
void (*cInterface_Services::PrintUnit)(float, int, char *, int) = PlainNumber;
int (*cInterface_Services::GetDstUnit)() = GetKeptUnit;
void (*cInterface_Services::SetDstUnit)(int) = SetKeptUnit;

void cInterface_Services::ResetAll() {
    TestFileAccess = Inert;
    CreateTexPreview = NoSlot;
    CreatePresets = Inert;
    CreateNavyBar = Inert;
    CreatePalette = Inert;
    CreateMtlOpacityControl = Inert;
    CreateStripMenu = NoMenuAt;
    CreateMasksMenu = NoMenuAt;
    CreateMtlList = Inert;
    CreateConditionsPreview = Inert;
    ClearConditionsPreview = Inert;
    CreatePicker = Inert;
    CreateGridNavigator = Inert;
    CalcLeftToolsetWidth = Inert;
    CreateToolsBackground = NoX;
    CreateToolsPanel = NoWidget;
    RestoreLayout = Inert;
    CreateThumbnails = Inert;
    FillTopMenu = PenInterface::FillTopMenu;
    CreateLayersInterface = Inert;
    AddToolsetDependencyParams = Inert;
    OnDropRef = NotHandled;
    OnDropReference = NotHandled;
    ToggleChannel = NotHandled1;
    PreventInterfacePaining = NotHandled;
    ControlInvLayerWarning = NotHandled;
    OnHotkey = NotHandled;
    OnHotkeyDefinition = NotHandled1;
    DoComm = NotHandled3;
    DrawFullPenThumbnail = NoThumbnail;
    PrintUnit = PlainNumber;
    GetDstUnit = GetKeptUnit;
    SetDstUnit = SetKeptUnit;
    KeptUnit = 0;
}
