// The pen, strip and mask pickers: the dockable windows "Pen", "PenOpt", "STRIPS" and "MASK"
// with their icon grids, the selection, adding items from files, deleting them and the preview
// refresh; and the other pen views: the large pen tooltip, the current-pen icon and the
// fixed-layout pen picker. The operations are PenInterface's (app/shell/PenInterface.h); this
// header holds what they share and what tests reach.
//
// A picker rebuilds inside its window's draw callback only when its change key moves (the
// item count, the window size, the icon size and the current item enter it); InvalidateSet
// forces one rebuild. Items live in the pen library's lists (GeneralPen): pens in RadialShapes
// after the six analytic shapes, strips in Strips after the no-strip entry 0, masks in Patterns
// after the empty entry 0.
//
// Adding never writes over a file of the library: a copy or conversion whose name is taken
// gets the first free "name_N". Main thread only.
#pragma once

#include <cstdint>

class BaseWidget;
class BasicPenShape;

// Set types of the folder and item operations: 0 pens, 1 strips, 2 materials, 3 masks,
// 4 models, 5 curve profiles. Icon-size kinds: 0 pens, 1 strips, 2 masks, 3 materials, 4 models.
enum PenFolderCommand {
    pfAddFolder,
    pfAddExistFolder,
    pfAddPackage,
    pfCreatePackage,
    pfRenameFolder,
    pfRemoveFolder,
    pfSelectFolder,
    pfMoveTo,
    pfSaveToPSD,
    pfLoadFromPSD,
    pfConnectToPS,
    pfConnectToPSTIF,
};

struct cPenPicker_Hooks {
    // The question before a deletion: true for yes. Default: the Yes/No box.
    static bool (*Ask)(const char *MessageKey, const char *CaptionKey);
    // The object-to-pen step: turns the object file into the depth picture Out (".mclp": a
    // multi-channel pen, else a grey image); false when cancelled or nothing was written.
    // Default: the object-to-pen dialog, then the pen it was accepted with.
    static bool (*ObjectToPen)(const char *Object, const char *Out);
    // Milliseconds of the clock that names model-made pens. Default WidgetTimeMs.
    static int (*NowMs)();
    // A folder, package or external-editing command of a menu line: the set type, the item
    // (shape index for the item commands), the folder (for select, rename, remove and move)
    // and the menu line the command's text entry sits on. Default: nothing.
    static void (*FolderCommand)(int Command, int SetType, int Item, int Folder, BaseWidget *Line);
    // Files dropped on a picker of set type 0, 1 or 3; true when taken. Default false.
    static bool (*OnDrop)(int SetType);
    static void ResetAll();
};

// The icon grid of a picker of the given width and nominal cell size: at least one column,
// rows filled from the right edge leftwards, Count + 1 cells (the last one the "add" icon).
struct PickerGrid {
    int Columns = 1;
    int Pitch = 0;
    int Rows = 0;
    int CellX(int n) const { return (Columns - 1 - n % Columns) * Pitch; }
    int CellY(int n) const { return n / Columns * Pitch; }
};
PickerGrid MakePickerGrid(float Width, int Count, int Nominal);

// A picker's change key: int(count + 1 + width + height + icon size) + 183456 x current.
int PickerKey(int Count, float Width, float Height, int IconSize, int Current);
// How many times each picker was rebuilt: 0 pens, 1 strips, 2 masks, 3 the fixed-layout one,
// 4 the pen-options window.
extern int PickerBuilds[5];
// The key of the pen-options window's last build (the picker key with the current shape in
// place of the material), -1 before it; a new "PenOpt" window resets it.
extern int PrevPenOptHash;
// The current shape at the fixed-layout picker's last build, -1 before it.
extern int PrevShape;

// The next rebuild of the picker of set type 0 (pens), 1 (strips) or 2 (materials) happens
// whatever its key; other set types do nothing.
void InvalidateSet(int SetType);

// Adds the shapes a file yields to the current pen folder and RadialShapes: a ".psd" becomes
// one ".mclp" pen, an ".obj", ".lwo" or ".fbx" goes through the object-to-pen step, an ".abr"
// becomes its numbered brushes, any other file is copied into the folder (not when it lies
// there already, and a picture already listed is not listed twice). With Select the last
// shape of the list becomes current (for the object and brush roads even when nothing was
// added). The last shape made, null when none (an unreadable file leaves no copy behind).
BasicPenShape *AddNewPenShape(const char *Path, bool Select);
// The same roads for strips (no ".fbx" road: such a file is tried as a picture); the last
// strip of the list becomes current. The last strip made, or null.
BasicPenShape *AddNewPenStrip(const char *Path);
// Masks from an object's depth picture, a brush file's brushes or a copied picture, appended
// by the mask folder; the current mask stays. The number of masks added.
int AddNewMask(const char *Path);

// The tooltip's channel strip of a shape: 64 rows of five 64-texel blocks (colour, alpha,
// depth, specular, erase) in a 512 x 64 image, Out holding 512 x 64 words 0xAARRGGBB with row
// 0 the first sampled row. A shape of no height gives an aspect of 1.
void MakeChannelStrip(BasicPenShape &Shape, uint32_t *Out);
// How many channel strips the tooltip has sampled.
extern int ChannelStripBuilds;

// The current-pen icon's grid for m selected shapes in a square of Width: a rows of k columns
// of cells Cell wide.
struct SelectionGrid {
    int Rows = 1;
    int Columns = 1;
    float Cell = 0;
};
SelectionGrid MakeSelectionGrid(int Selected, float Width);
