#include "app/shell/ShellServices.h"

namespace {
void Nothing() {}
void KeepButton(int, bool) {}
} // namespace

void (*cShell_Services::ProcessExternalFiles)() = Nothing;
void (*cShell_Services::EnableChannelInterface)(int, bool) = KeepButton;
void (*cShell_Services::DrawLayersInterface)() = Nothing;
void (*cShell_Services::ProcessParamVariation)() = Nothing;
void (*cShell_Services::TestLayoutStoring)() = Nothing;
void (*cShell_Services::ConnectorProcess)() = Nothing;
void (*cShell_Services::ProcessMCAutomate)() = Nothing;

void cShell_Services::ResetAll() {
    ProcessExternalFiles = Nothing;
    EnableChannelInterface = KeepButton;
    DrawLayersInterface = Nothing;
    ProcessParamVariation = Nothing;
    TestLayoutStoring = Nothing;
    ConnectorProcess = Nothing;
    ProcessMCAutomate = Nothing;
}
