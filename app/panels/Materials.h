// The materials list, the folder import, the channel menus and the material texture panel.
// The operations are PenInterface's (app/shell/PenInterface.h); this header holds what they
// share with tests: the hooks, the list's key and grid, a cell's look, the channel tables and
// the texture panel's pure steps.
//
// Materials live in GeneralPen::Pens after the no-material entry 0, which is never deleted.
// A material stops being active when it stops being current. Main thread only.
#pragma once

#include "app/panels/PenPickers.h"

#include <cstdint>
#include <string>
#include <vector>

class OnePenStyle;
class TexturePatternTransform;

struct cMtlList_Hooks {
    // The material editor on material i. Default: nothing (the file commands install theirs).
    static void (*EditMaterial)(int Index);
    // Loading and freeing a material's patterns. Defaults: OnePenStyle::Activate/DeActivate.
    static void (*Activate)(OnePenStyle *Material);
    static void (*DeActivate)(OnePenStyle *Material);
    // Writing the current folder's materials. Default GeneralPen::SavePen.
    static bool (*Save)();
    static void ResetAll();
};

// The list's change key: t = trunc(n + 1 + w + h + m), key = trunc(h + w + (t + 183456 c) + s).
int MtlListKey(float Width, float Height, int Count, int MaskIcon, int MtlIcon, int Current);
// How many times the materials list was rebuilt.
extern int MtlListBuilds;

// What a material cell shows.
struct MtlCellLook {
    bool Draws = false;    // false: nothing at all (an index past the list)
    bool BaseSheet = false; // the base icon sheet; else the interface sheet or the preview
    int Cell = -1;         // icon cell, -1: the material's preview texture
    uint32_t Tint = 0;
    std::vector<int> Marks; // channel mark cells, drawn 12 x 12 from the top left, 12 apart
    bool Selected = false;
};
MtlCellLook MtlCellOf(int Index);

// The channel tables: rows of sliders, hint keys and the submenu's height.
struct ChannelSlider {
    const char *Label, *Hint;
    float *Value;
    float Min, Max;
};
int ChannelSliderCount(int Channel);
ChannelSlider ChannelSliderAt(int Channel, int Row);
// trunc(4 + 40 + 24 x rows) and 24 for depth, 20 for colour.
int PatternMenuHeight(int Channel);
// The dockable channel panel's key: trunc(W + height + palette size + tool page).
int ChannelPanelKey(float Width, float Height, int Palette, int Page);
extern int ChannelPanelBuilds[4];

// Groups the files (sorted by name) of a folder into materials by the suffix table. Each
// group is {depth, colour, specular}; an empty text is an empty slot.
struct MtlFileGroup {
    std::string Slots[3];
};
std::vector<MtlFileGroup> GroupMaterialFiles(std::vector<std::string> Files);
// Imports Folder (ending with a separator) as a new folder of materials of library Kind;
// false when the folder part is 3 characters or shorter or the folder cannot be made.
bool ImportMaterialFolder(int Kind, const std::string &Path);

// The texture panel: the opacity line shown for an opacity, its x over the free area, and the
// projection its flips and reset act on.
extern const int CbOpValues[12];
int OpacityLine(float Opacity);
float MtlPanelX(float Left, float Width, float LeftToolset, float RootX);
TexturePatternTransform &NavigatedProjection();
// The change keys of the four channel panels, -1 until built.
extern int dchash[4];
// CancelMats: no mask, material 0.
bool CancelMats();
// The texture chooser of the background and sky images: the chosen image's texture id in *Out.
bool SelectTexture(int *Out);
// Installs the list and the texture panel into the interface's and tools' hook tables.
void Materials_InstallHooks();
