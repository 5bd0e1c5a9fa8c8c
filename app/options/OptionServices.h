// The services of the layers above the options that they call: the shell's rebuild flag, the
// colour picker's settings, the clock, the processor count, the autosave countdown text and
// the folder the option files live in, the options box and its file dialogs. Each is a function pointer with an inert or plain
// default (the clock, the processor count and the home folder are the platform's), so the
// options work before anything is installed; tests install their own. Main thread only.
#pragma once

#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class BaseClass;
class DString;

namespace comms {
class cStr;
}

struct OptionServices {
    // Asks the shell to rebuild its interface in the next frame. Default: nothing.
    static void (*NeedRecreate)();
    // The colour picker's picker type and colour mode: read (Get) and set (Set). Default: Get
    // leaves both as given, Set does nothing.
    static void (*GetPicker)(int &Type, int &Mode);
    static void (*SetPicker)(int Type, int Mode);
    // Whole milliseconds of the process clock. Default: comms::cTimer::GetTimeMs truncated.
    static int (*NowMs)();
    // The processor count. Default: comms::cThread::CpuCount.
    static int (*CpuCount)();
    // Draws Text at (x, y) in Color over the viewport and flushes it; ViewportWidth is the
    // viewport's width in pixels. Default: nothing drawn, width 0.
    static void (*DrawText)(const char *Text, int x, int y, uint32_t Color);
    static int (*ViewportWidth)();
    // The folder of the option files, with a final '/', made when missing; empty when there is
    // no home folder. Default: $HOME/PelmoraV3/.
    static comms::cStr (*UserFolder)();
    // Loads the glyph pages; true when a Unicode table is present. Default: InitUniTbl, true.
    static bool (*LoadGlyphTable)();

    // Shows the options box (the text of "OPTIONS", the buttons "Ok", "Apply", "Save", "Load"
    // and "Cancel", Form as its panel) and waits: the button pressed, 1 to 5; 0 or less when no
    // box can be shown or the program is ending. Default: ShowModalMessageBox.
    static int (*ShowOptionsBox)(BaseClass *Form);
    // An open (Save false) or save dialog for "*.xml" files starting at Path; true when a file
    // was chosen, Path then holding it. Default: the platform dialogs through
    // ButtonManagerHooks::ShowFileDialog.
    static bool (*ChooseXmlFile)(bool Save, DString &Path);
    // The fill tool's reflected settings object, which brush presets save as text and load
    // back. Default: null (no fill tool; presets store no fill settings).
    static BaseClass *(*FillTool)();

    static void ResetAll();
};

// What a navigation scheme steers above the options: the texture preview, the colour picker,
// the UV preview, the shell's camera switch, projection choice, tool strip, pivot and previous
// radius, and the scheme file dialog. Positions are window pixels. Defaults: no preview
// window (tests false, moves do nothing), a perspective camera, the material projection (0),
// no tool strip, nothing stored, and the platform file dialog.
struct NaviServices {
    static bool (*InTexPreview)(int x, int y);
    static void (*MoveTexPreview)(comms::cVec2 d);
    static void (*ScaleTexPreview)(comms::cVec2 d);
    static bool (*InColorPicker)(int x, int y);
    static void (*MovePicker)(comms::cVec2 d);
    static void (*ScalePicker)(comms::cVec2 d);
    static bool (*InUVPreview)(int x, int y);
    static bool (*OnUVIsland)(int x, int y);
    static void (*MoveUVPrv)(comms::cVec2 d);
    static void (*ScaleUVPrv)(comms::cVec2 d);
    static bool (*OrthoCamera)();
    static int (*MtlNavyType)();
    static int (*LeftToolsetWidth)();
    static void (*SetWorldCenter)(const comms::cVec3 &c);
    static void (*SetPrevRadius)(float Radius);
    // An open (Save false) or save dialog for "*.Navigation" files starting at Path; true when
    // a file was chosen, Path then holding it.
    static bool (*ChooseSchemeFile)(bool Save, DString &Path);
    static void ResetAll();
};
