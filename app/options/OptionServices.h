// The services of the layers above the options that they call: the shell's rebuild flag, the
// colour picker's settings, the clock, the processor count, the autosave countdown text and
// the folder the option files live in. Each is a function pointer with an inert or plain
// default (the clock, the processor count and the home folder are the platform's), so the
// options work before anything is installed; tests install their own. Main thread only.
#pragma once

#include <cstdint>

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

    static void ResetAll();
};
