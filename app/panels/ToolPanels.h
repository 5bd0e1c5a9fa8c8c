// The tool panels' state beside PenInterface's members (app/shell/PenInterface.h, the
// "tool panel builder" block): the left panel's geometry, the running pen-parameter variation,
// the operation palette's cells, and the clock and key state the variation reads (hooks with
// the widget layer's answers as defaults, so tests can drive time and keys).
//
// The builder appends to PenInterface::Toolset left to right: a control's x is the summed
// width of the bar's visible, live children, truncated to an integer after each float add.
// Main thread only.
#pragma once

#include <cstdint>

class BaseWidget;
class TexturePattern;
struct SurfacePick;

// Left panel (CalcLeftToolsetWidth sets them).
extern int IconSize, NCol, dlw, MinTW;
// Edges of the pressure-dependence combo box, kept while it is drawn.
extern int DependX, DependX1;
// The running variation: parameter index (-1 none) and the hotkey driving it (0: the mouse).
extern int ppv_Index, ppv_Key;
extern bool ppv_Ctrl, ppv_Alt, ppv_Shift;
// Cells of the 15 pen operation items in the base icon sheet (and one spare).
extern const int st_icns[16];
// The radius the timed variation keeps within, as the navigation scheme limits it.
constexpr float MinVarRadius = 0.1f, MaxVarRadius = 300.0f;

struct cPanel_Hooks {
    // Milliseconds of a monotonic clock. Default WidgetTimeMs.
    static int (*NowMs)();
    // Whether a key (virtual-key code; 1 the left button) is down, and the modifiers.
    // Defaults: the widget layer's key state.
    static bool (*KeyDown)(int Code);
    static bool (*Ctrl)();
    static bool (*Alt)();
    static bool (*Shift)();
    // The pick the navigation stored when the running pen-tweaking action began; null (the
    // default) when it keeps none.
    static const SurfacePick *(*TweakStartPick)();
    static void ResetAll();
};

// The item of the operation palette that the pen state shows (the reverse of SetSelMode);
// resets SelectionMode to 0 when PenPressureType is not 0.
int PenOperationItem();
// One step of the timed variation for Index with Elapsed milliseconds (ProcessParamVariation's
// table); other indexes change nothing.
void ApplyParamVariation(int Index, int Elapsed);
// Window routines: bring to front (a window in a dockable header makes the header's shown tab
// and the header goes instead; nothing for a docked one), fit the height of a window marked for
// automatic height to its children, draw a selection frame on a widget, and the draw step that
// shows Child while the mouse is over the current widget's top strip at dx..dx + 32. Null
// windows are ignored.
void AutoShift(BaseWidget *Window);
// Brings the window to the cursor: shown and marked open, drawn once where it was remembered,
// then centred on the cursor (position and remembered position); nothing when the cursor
// cannot be read. AutoShift2 keeps it in place (AutoShift) after a click less than 200 ms ago.
void AutoShift3(BaseWidget *Window);
void AutoShift2(BaseWidget *Window);
void AutoSize(BaseWidget *Window);
void DrawSelection(BaseWidget *Widget);
bool ControlSubVis(int dx, intptr_t Child);
// Colour corrections of the material being edited (hue, saturation, lightness, brightness,
// contrast, gamma); TP_DeltaHash (DistortedGrid.h) keys the pattern they were loaded from.
extern float DeltaH, DeltaS, DeltaV, DeltaB, DeltaC, DeltaG;
// A newly shown pattern loads its own corrections into the six values; then every value that
// differs from the pattern's is written into it and its colour texels are adjusted again
// (TexturePattern::ApplyHSLBC with upload). Nothing for null.
void ProcessDeltas(TexturePattern *Pattern);
// KillHashes: the pickers' change keys to -1, so each rebuilds on its next frame.
void KillHashes();
// Installs the tool panels into the hook tables of the layers below (tool framework, shell,
// interface construction, paint mesh picking).
void Panels_InstallHooks();
// The texture of the two lock icons of the theme (dark or light), locked first; -1 when it
// does not load.
int GetLocks();
