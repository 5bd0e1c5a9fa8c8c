#include "app/shell/ShellServices.h"

namespace {
void Nothing() {}
void KeepButton(int, bool) {}
bool NoDialog(BasicFileDialog &, DString &) { return false; }
bool NoPath(comms::cStr &) { return false; }
bool NotSaved() { return false; }
void NoMode(int) {}
void NoPanel(BaseWidget *) {}
void NoBookmark(int, bool) {}
void NoFlag(bool) {}
bool NoTexture(int *) { return false; }
BaseClass *NoScheme() { return nullptr; }
} // namespace

void (*cShell_Services::ProcessExternalFiles)() = Nothing;
void (*cShell_Services::EnableChannelInterface)(int, bool) = KeepButton;
void (*cShell_Services::DrawLayersInterface)() = Nothing;
bool (*cShell_Services::ShowFileDialog)(BasicFileDialog &, DString &) = NoDialog;
bool (*cShell_Services::LoadObjectDialog)(comms::cStr &) = NoPath;
bool (*cShell_Services::SaveObjectDialog)(comms::cStr &) = NoPath;
bool (*cShell_Services::SaveMesh)() = NotSaved;
void (*cShell_Services::FastSaveMesh)() = Nothing;
void (*cShell_Services::SaveMeshIncrementally)() = Nothing;
void (*cShell_Services::ClearScene)() = Nothing;
void (*cShell_Services::OpenMesh)() = Nothing;
void (*cShell_Services::OpenElement)() = Nothing;
void (*cShell_Services::OpenObj)(int) = NoMode;
void (*cShell_Services::OpenDPObj)(int) = NoMode;
void (*cShell_Services::OpenRefObj)(int) = NoMode;
void (*cShell_Services::OpenUV)() = Nothing;
void (*cShell_Services::ApplyHPMesh)() = Nothing;
void (*cShell_Services::SetupSubpatches)() = Nothing;
void (*cShell_Services::ProcessParamVariation)() = Nothing;
void (*cShell_Services::AutoShift)(BaseWidget *) = NoPanel;
void (*cShell_Services::DoPick)() = Nothing;
void (*cShell_Services::DoPickDepth)() = Nothing;
void (*cShell_Services::DoPickLayer)() = Nothing;
void (*cShell_Services::AddCamShortcut)() = Nothing;
void (*cShell_Services::DelCamShortcut)(int) = NoMode;
void (*cShell_Services::ActivateCamShortcut)(int, bool) = NoBookmark;
void (*cShell_Services::RenderMtlPreview)() = Nothing;
void (*cShell_Services::SetFeezeView)(bool) = NoFlag;
void (*cShell_Services::TestLayoutStoring)() = Nothing;
void (*cShell_Services::ConnectorProcess)() = Nothing;
void (*cShell_Services::ProcessMCAutomate)() = Nothing;
bool (*cShell_Services::SelectTexture)(int *) = NoTexture;
void (*cShell_Services::SelectRefImage)(int) = NoMode;
void (*cShell_Services::ActivateRefImages)() = Nothing;
BaseClass *(*cShell_Services::NaviScheme)() = NoScheme;
void (*cShell_Services::ResetNaviKeyStage)() = Nothing;

void cShell_Services::ResetAll() {
    ProcessExternalFiles = Nothing;
    EnableChannelInterface = KeepButton;
    DrawLayersInterface = Nothing;
    ShowFileDialog = NoDialog;
    LoadObjectDialog = NoPath;
    SaveObjectDialog = NoPath;
    SaveMesh = NotSaved;
    FastSaveMesh = Nothing;
    SaveMeshIncrementally = Nothing;
    ClearScene = Nothing;
    OpenMesh = Nothing;
    OpenElement = Nothing;
    OpenObj = NoMode;
    OpenDPObj = NoMode;
    OpenRefObj = NoMode;
    OpenUV = Nothing;
    ApplyHPMesh = Nothing;
    SetupSubpatches = Nothing;
    ProcessParamVariation = Nothing;
    AutoShift = NoPanel;
    DoPick = Nothing;
    DoPickDepth = Nothing;
    DoPickLayer = Nothing;
    AddCamShortcut = Nothing;
    DelCamShortcut = NoMode;
    ActivateCamShortcut = NoBookmark;
    RenderMtlPreview = Nothing;
    SetFeezeView = NoFlag;
    TestLayoutStoring = Nothing;
    ConnectorProcess = Nothing;
    ProcessMCAutomate = Nothing;
    SelectTexture = NoTexture;
    SelectRefImage = NoMode;
    ActivateRefImages = Nothing;
    NaviScheme = NoScheme;
    ResetNaviKeyStage = Nothing;
}
