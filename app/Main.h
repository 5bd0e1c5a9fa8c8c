// The application hooks: what the platform spine calls before and after the renderer
// exists, each frame, on close, drop, download progress and crash, and at shutdown. Also
// the data-folder resolution of start-up and the registration of the application's vertex
// structures (they live in app/render/VertexFormats.h).
//
// Main thread only, except cMain_OnCrash (signal context of the faulting thread).
#pragma once

#include "app/render/SkipFrame.h"
#include "app/render/VertexFormats.h"
#include "comms/core/cRect.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

#include <cstdint>

namespace comms {

class cImage;

// Registers the four structures with the render facade, in the order above; each FormatID
// gets the backend's id (-1 when refused).
void cMain_RegisterVertexFormats();

// The start-up's free viewer: near plane x 10, home distance 1000, home orthographic scale 1,
// on widget layer 2, infinite far plane, sent home, field of view 50, dolly speed 2.4, made
// the render facade's viewer. The widget host owns it.
void cMain_CreateFreeViewer();

void cMain_OnPreInit();
void cMain_OnInit();
void cMain_OnRender(const cRect &Rect);
// True when the application agreed to end.
bool cMain_OnClose();
// A dropped file, or null for the image in cMain_OnDropImage (saved under "Temp" first).
void cMain_OnDrop(const char *Path);
void cMain_OnDropURL(const char *Text);
// True to go on with the download, false to stop.
bool cMain_OnDownloadProgress(int Bytes);
void cMain_OnCrash();
void cMain_OnFree();
void cMain_OnPostFree();
// Reads "window.txt" in the per-user folder (GetSafeUserFolder): left, top, right, bottom and a flag that negates
// bottom. True when at least four numbers were read, left < right and top < bottom; the
// values read stay in the targets either way. Not called by the platform layer.
bool cMain_OnSetInitialWindowSize(int *Left, int *Top, int *Right, int *Bottom);

extern cImage cMain_OnDropImage;

} // namespace comms

// The per-user data folder when it was derived from the user folder, else empty (defined
// beside the path shims).
extern comms::cStr cMain_WorkPath;

// The user folder: cIO::GetUserFolder.
comms::cStr cMain_GetUserFolder();
// The data folder: $PELM_FILES_PATH when not empty, else the first line of
// "pelm_data_path.txt" (at most 511 bytes, up to a zero byte, its line break not included),
// else "" (the caller then uses the user folder).
comms::cStr cMain_FindDataFolder();
// Resolves the data folder as above and makes it the write folder of the file sources;
// without one it uses the user folder + "/PelmoraV3" and stores that in cMain_WorkPath.
void cMain_SetupDataFolder();

// Fills the platform's hook table with the functions above, and the frame's services with
// the widget host, the themes and the free viewer.
void cMain_InstallHooks();
// What the program itself installs over those (the program's main calls both; the interface
// tests that record these entries call only cMain_InstallHooks): the interface build of the
// first frame, the start screen, keys, the command line and autosave steps, the pen input,
// the debug overlay, the guides, the 2D grid, the small commands and the units boxes.
void cMain_InstallProgramHooks();
