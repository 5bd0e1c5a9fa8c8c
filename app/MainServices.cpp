/*
 * Supplies the functions that the service pointers of cMain_Services start with, so that a caller
 * can go through a pointer before a subsystem has installed its own. Most are stubs that do
 * nothing or give a fixed answer; the grid, the background clear and the image save do real work
 * through the renderer and the image codecs. The macro list ties each pointer to its default, and
 * the hook table is built from that list.
 */
#include "app/MainServices.h"

#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"

namespace {

void Nothing() {}
void NothingForLayer(int) {}
void NothingForText(const char *) {}
// Shared by ShowGrid and OnExit, where false means "no grid" and "not cancelled", so a change here
// alters both.
bool No() { return false; }
bool GoOn(int) { return true; }

// Through the image codec of the name's extension and the file sources.
bool SaveThroughCodec(const char *Path, const comms::cImage &Image) {
    // "Temp/..." and the like need their folder in the write folder first.
    comms::cIO::CreatePath(comms::cIO::EnsureAbsolutePath(Path).ToCharPtr());
    // The save gets Path as given, so it must resolve to the same folder that was just made from
    // the absolute form.
    return comms::SaveImage(Path, Image);
}

void DefaultGrid() {
    comms::cRender::GridArgs Args;
    Args.SetDefaults();
    comms::cRender::DrawGrid(Args);
}

// The settings' default clear colour.
void ClearToGrey() { comms::cRender::Clear(true, false, comms::cColor(0.63f, 0.63f, 0.63f, 1.0f), 1.0f); }

} // namespace

// Each row holds the member's name, its default and its kind. The default's signature has to match
// the member declared in the header.
#define PELM_MAIN_ENTRIES(X, T)                                                                    \
    X(T, InitAllTools, Nothing, Hook)                                                              \
    X(T, ShowGrid, No, Hook)                                                                       \
    X(T, DrawGrid, DefaultGrid, Seam)                                                              \
    X(T, RenderBackground, ClearToGrey, Seam)                                                      \
    X(T, RenderWidgets, NothingForLayer, Hook)                                                     \
    X(T, TestObj, Nothing, Hook)                                                                   \
    X(T, OnExit, No, Hook)                                                                         \
    X(T, AutoBackup, Nothing, Hook)                                                                \
    X(T, SaveSettingsOnExit, Nothing, Hook)                                                        \
    X(T, Interface_OnUrl, NothingForText, Hook)                                                    \
    X(T, Interface_OnDownload, GoOn, Hook)                                                         \
    X(T, Widgets_OnDropFile, NothingForText, Hook)                                                 \
    X(T, SaveImage, SaveThroughCodec, Seam)
PELM_HOOK_TABLE(cMain_Services, PELM_MAIN_ENTRIES)

bool IgnoreCrash = false;
