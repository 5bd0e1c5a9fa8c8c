// What the in-window dialogs and the font panel draw alike: their colours, a list of names
// with one selected row, a labelled button, and the mouse in top-left window pixels.
#pragma once

#include "comms/core/cColor.h"
#include "comms/core/cList.h"
#include "comms/core/cRect.h"
#include "comms/core/cStr.h"

namespace comms {

struct DialogDrawing {
    static const cColor Face, TitleBar, Field, Select, ButtonFace, Edge, Ink, InkOnSelect;
    // The font of every dialog text.
    static int Font();
    static bool Inside(const cRect &r, float x, float y) {
        return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
    }
    static void MouseFromTop(float *x, float *y);
    // A white framed field with Names from First on, RowHeight apart, row Selected highlighted.
    static void DrawList(const cRect &Rect, const cList<cStr> &Names, int First, int Selected, int RowHeight);
    // A framed button with its label centred; On draws it highlighted.
    static void DrawButton(const cRect &Rect, const char *Label, bool On, const cColor &Frame);
};

} // namespace comms
