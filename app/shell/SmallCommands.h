// The shell's small commands and utilities: undo and redo from the menus and keys, the
// wireframe, low-polygon and freeze-view switches, and a few helpers the tools share.
// Main thread only.
#pragma once

#include "comms/core/cVec3.h"

// True when more than 150 ms have passed since t (ms); t becomes now then.
bool CheckDT(int &t);
// Stores the cursor in GeneralPen::LastClickPos.
void AcceptFirstClick();
// Ascending sort comparator of records whose second field is an int.
int cmpf(const void *a, const void *b);
// A yes/no box with the texts of the two keys; true for Yes.
bool Ask1(const char *MessageKey, const char *CaptionKey);
// Whether s equals one of List's strings; List ends with an empty string.
bool CheckInList(const char *s, const char *const *List);
// Three 0..1 components and alpha 255 packed as V4D2DW packs (x in the low byte).
unsigned int V3DW(const comms::cVec3 &Color);
bool fzero(float x);
void clamp01(float &x);
void DrawVStatus();
void PrecacheShaders();
void ProcessPressure();
void ControlClipboard();

// Installs DoComm into the interface's table.
void SmallCommands_InstallHooks();
