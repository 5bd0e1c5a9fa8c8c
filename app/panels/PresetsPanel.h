// The presets window's list and the conditions preview: what their steps keep between frames
// and the pure parts of their drawing, so the rules can be checked without a screen.
//
// Presets rows are 32 pixels high, one per preset of PrManager in list order; a row's index is
// its position, so every change of the list's length (and a move to the top) rebuilds the rows.
// Main thread only.
#pragma once

#include "app/render/Rct.h"

#include <cstdint>
#include <string>
#include <vector>

class OnePreset;

// ---- presets list

constexpr int PresetRowHeight = 32;
// Rows of the list built so far in this process (each rebuild counts once).
extern int PresetListBuilds;
class BaseWidget;
// The window's list area (its rows are the children of its first child); null without one.
BaseWidget *PresetsListArea();
// The export folder buffer ("UserData\" at start).
const char *PresetsExportFolder();

// What one row draws: h x h preview squares from the row's left, the name and the values line.
struct PresetRowPlan {
    struct Square {
        float x;
        int Texture;   // -1: the slot is taken but nothing is drawn
        uint32_t Tint; // 0xAARRGGBB
    };
    std::vector<Square> Squares;
    std::string Name, Values;
    float NameX = 0, NameY = 0, ValuesX = 0, ValuesY = 0;
};
// The row of Preset in Row (absolute, y down) with text lines TextHeight high. Wide rows (width
// - 1 above 90) put the name right of the squares at the top and the values below it; narrow
// ones put the values at the top and the name on the bottom line, both at x + 3.
PresetRowPlan PlanPresetRow(const OnePreset &Preset, const Rct &Row, int TextHeight);

// ---- conditions preview

struct CondPreviewState {
    bool BW_Preview = false; // grey-scale mode
    bool DrawL = true;       // the arrow from the dependence box is drawn
    bool NeedRemakeFP = true, First = true;
    int LastLocalChangeTime = 0;
    float PrevWVPTM1[16] = {};
    float PrevPvRect1[4] = {};
    int HS = 0; // key of the last colouring
    int Rebuilds = 0, Recolours = 0;
};
extern CondPreviewState CondPreview;
// Back to the start state (the patch emptied too).
void ResetCondPreview();
// Empties the patch so the next draw builds it again; the switches stay (the interface rebuild).
void ClearCondPatch();
// The colouring key of the current pen state, dependence settings and undo level.
int CondColouringKey();
// A sample's shown colour (0xAARRGGBB) for the factor f (clamped to 0..1) over Surface.
uint32_t CondSampleColor(float f, uint32_t Surface, bool Grey);
// The start and end of the pointer arrow for the window rectangle R (absolute, y down).
void CondArrow(const Rct &R, float &x0, float &y0, float &x1, float &y1);
// Distance from (px, py) to the segment.
float DistanceToSegment(float px, float py, float x0, float y0, float x1, float y1);
