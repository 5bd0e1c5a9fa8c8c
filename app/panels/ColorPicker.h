// The colour picker: one record per picker (ColorPickStruct), the one record of the "Picker"
// window and the pen panels (CPick), the view control of the image kind (PIAC), and the pure
// rules of picking that the steps in PenInterface (app/shell/PenInterface.h, the "palette and
// colour picker" block) run.
//
// Colours are vectors of floats 0..1 in the order blue, green, red; hue, saturation, value
// triples are (degrees 0..360, 0..1, 0..1). Positions in a picker area are picker units: 256
// across and down from the area's top left, y downward. Main thread only.
#pragma once

#include "app/tools/PickAcceptor.h"

#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"
#include "comms/image/cImage.h"

#include <cstdint>
#include <vector>

class BaseWidget;

struct ColorPickStruct {
    ColorPickStruct();

    // Slot s (0..3): entry s, three floats; else entry s + 4, a four-float colour (its alpha
    // left alone); else entry s + 8, a packed colour (its alpha byte left alone).
    float *Bind3[4] = {};
    comms::cVec4 *Bind4[4] = {};
    uint32_t *BindDW[4] = {};

    // (0, 0, 0) for a slot outside 0..3 or an unbound one.
    comms::cVec3 GetColor(int Slot) const;
    // Writes every binding of the slot (a packed one rounded, with its old alpha); other slots
    // are ignored.
    void SetColor(int Slot, const comms::cVec3 &Colour);

    int kind = 1;    // 0 triangular, 1 bar, 2 round, 3 quad, 4 image
    int drag = 1;    // 0 none, 1 the first part, 2 the second part
    int rgbMode = 0; // 0 hue/saturation/value sliders, 1 red/green/blue sliders
    int refresh = 0;
    float ImageArea[4] = {}; // x, y, width, height on screen of the drawn image
    int ImageTexture = -1;
    comms::cImage Image; // four bytes a pixel, rows from the bottom
    int KeptChildren = 0;
    int WindowMode = 0;
    comms::cVec3 hsv, rgb; // of colour 0, for the sliders
};

extern ColorPickStruct CPick;

// The view of the image kind: one view for the whole program (static state).
class ImNavyAcceptor : public NavyAcceptor {
public:
    void tex_translate(float dx, float dy) override;
    void tex_scale(float x, float y, float Factor, float Unused) override;
    void tex_reset() override;
    // Keeps zoom and pan valid; nothing moves while the fit factor is 0 (no view or image).
    static void LimitWH();
    // min(WW / imW, WH / imH); 0 while any of them is not positive.
    static float Fit();

    static float imW, imH, WW, WH;
    static float ImScale, imDx, imDy;
};
extern ImNavyAcceptor PIAC;

// 0.00001 for v below 1e-10, 1 above 1, else v.
float clamp01(float v);
// Picker units to screen: x = left + x * width / 256, y likewise.
comms::cVec2 ToIntCoor(comms::cVec2 p, float Left, float Top, float Width, float Height);
// The drawing rectangle of the record's kind on Widget: the whole widget for the bar and the
// image, else its largest centred square (left, top, width, height).
void GetCtlRct(const BaseWidget *Widget, const ColorPickStruct *Record, float Out[4]);
// The cursor in picker units on Widget.
comms::cVec2 GetIntCoor(const BaseWidget *Widget, const ColorPickStruct *Record);

// Which drag a press at p starts for the kind (1 or 2).
int PickDragFor(int Kind, comms::cVec2 p);
// Applies drag Drag of kind 0..3 at p to hsv.
void ApplyPickDrag(int Kind, int Drag, comms::cVec2 p, comms::cVec3 &hsv);

// A marker of a kind's drawing: picker-unit position and whether it has a black centre.
struct PickMarker {
    comms::cVec2 p;
    bool BlackCentre;
};
std::vector<PickMarker> PickMarkers(int Kind, const comms::cVec3 &hsv);

// The image pixel under the screen point (x, y) for an image iw x ih drawn by the image kind
// in the area (left, top, w, h) of the picker widget; false outside the image or while the
// area has no room (height 20 or less) or the image no size.
bool ImagePixelAt(float Left, float Top, float w, float h, int iw, int ih, float x, float y, int &u, int &Row);

// "," and Item added to a non-empty Text, Item alone to an empty one.
void addst(char *Text, int Size, const char *Item);

// The clipboard image for a paste: ARGB words, Width x Height, rows from the bottom; false
// when there is none. Default: the platform clipboard's image (comms::cIO).
struct cPicker_Hooks {
    static bool (*PasteImageFromClipboard)(std::vector<uint32_t> &Argb, int &Width, int &Height);
    static void ResetAll();
};

// Installs the palette and the picker into the layers below (options, navigation, message
// boxes, pen colours, quick menu, menu commands, interface construction).
void Picker_InstallHooks();
