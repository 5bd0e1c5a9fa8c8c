#include "app/MainServices.h"

#include "comms/core/cIO.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

namespace {

void Nothing() {}
void NothingForLayer(int) {}
void NothingForText(const char *) {}
bool No() { return false; }
bool GoOn(int) { return true; }

// Through the image codec of the name's extension and the file sources.
bool SaveThroughCodec(const char *Path, const comms::cImage &Image) {
    // "Temp/..." and the like need their folder in the write folder first.
    comms::cIO::CreatePath(comms::cIO::EnsureAbsolutePath(Path).ToCharPtr());
    return comms::SaveImage(Path, Image);
}

void PlainViewer() {
    static comms::cViewer Viewer;
    comms::cRender::SetViewer(&Viewer);
}

void DefaultGrid() {
    comms::cRender::GridArgs Args;
    Args.SetDefaults();
    comms::cRender::DrawGrid(Args);
}

// The settings' default clear colour.
void ClearToGrey() { comms::cRender::Clear(true, false, comms::cColor(0.63f, 0.63f, 0.63f, 1.0f), 1.0f); }

} // namespace

void (*cMain_Services::InitSettings)() = Nothing;
void (*cMain_Services::InitWinCodes)() = Nothing;
void (*cMain_Services::InitAllTools)() = Nothing;
void (*cMain_Services::CreateFreeViewer)() = PlainViewer;
void (*cMain_Services::InitTheme)() = Nothing;
void (*cMain_Services::RegisterInterfaceWidget)() = Nothing;
void (*cMain_Services::InitShaders)() = Nothing;
bool (*cMain_Services::ShowGrid)() = No;
bool (*cMain_Services::Wireframe)() = No;
void (*cMain_Services::DrawGrid)() = DefaultGrid;
void (*cMain_Services::GlobalProcessWidgets)() = Nothing;
void (*cMain_Services::InputAcquire)() = Nothing;
void (*cMain_Services::RenderBackground)() = ClearToGrey;
void (*cMain_Services::HandleInputEvents)() = Nothing;
void (*cMain_Services::RenderWidgets)(int) = NothingForLayer;
void (*cMain_Services::SetupVPTM)() = Nothing;
void (*cMain_Services::ProcessNavy)() = Nothing;
void (*cMain_Services::TestObj)() = Nothing;
bool (*cMain_Services::OnExit)() = No;
void (*cMain_Services::AutoBackup)() = Nothing;
void (*cMain_Services::SaveSettingsOnExit)() = Nothing;
void (*cMain_Services::Interface_OnUrl)(const char *) = NothingForText;
bool (*cMain_Services::Interface_OnDownload)(int) = GoOn;
void (*cMain_Services::Widgets_OnDropFile)(const char *) = NothingForText;
bool (*cMain_Services::SaveImage)(const char *, const comms::cImage &) = SaveThroughCodec;

bool IgnoreCrash = false;
