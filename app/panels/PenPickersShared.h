// What the pickers' files share: one shape list (pens or strips) with its current entry, the
// menu line table, the file roads and the widget steps. Internal to app/panels.
#pragma once

#include "app/core/DynArray.h"
#include "app/panels/PanelCalls.h"
#include "app/panels/PenPickers.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class BasicPenShape;
class DrawTexRect;
class ItemsFolder;
class PatternPen;
class PensFolder;
class DString;

namespace pickers {

// Pens (with their multi-selection) or strips.
struct ShapeList {
    DynArray<BasicPenShape *> &List;
    PensFolder &Folder;
    bool Strip;
    DynArray<int> *Selection;
    int &(*CurrentIndexOf)();
    BasicPenShape *&(*CurrentOf)();
    int &CurrentIndex() { return CurrentIndexOf(); }
    BasicPenShape *&Current() { return CurrentOf(); }
};
ShapeList Pens();
ShapeList Strips();

enum class Road { Psd, Object, Abr, Picture };
Road RoadOf(const std::string &Ext, bool Fbx);

struct AddResult {
    BasicPenShape *Last = nullptr;
    // Whether the road makes the last entry current.
    bool Select = false;
};
// The roads of AddNewPenShape and AddNewPenStrip; Keep leaves the new shapes active.
AddResult AddShapes(ShapeList &s, const char *Path, bool Keep);
void SelectLast(ShapeList &s);
// Removes entry i (a pattern entry) with its files; the current index follows its shape and
// the multi-selection keeps naming the same shapes. CloseStyle: an index past the end
// becomes 0 instead of the last entry.
bool DeleteShape(ShapeList &s, int i, bool CloseStyle);
bool DeleteGroup(ShapeList &s, int i, const char *Message, const char *Caption, bool (*Delete)(int));
void RefreshPreviews(DynArray<BasicPenShape *> &List);
// The path lies inside a "Temp/Thumbs/" folder.
bool InPreviewCache(const char *Name);
// "path_ddd.tga" or "path_ddd.mclp": the path folded to lower case and '/' in Prefix.
bool SplitNumbered(const std::string &Path, std::string &Prefix);

std::string NameOf(const std::string &Path);
std::string ExtOf(const std::string &Path);
std::string ModelBase(const std::string &Name);
std::string FreeBase(const std::string &Folder, const std::string &Base, std::initializer_list<const char *> Endings,
                     DynArray<BasicPenShape *> *List);
bool CopyIntoFolder(const std::string &Source, const std::string &Folder, DynArray<BasicPenShape *> *List,
                    std::string &Target, bool &Copied);
int ConvertBrushes(const std::string &Source, const std::string &Folder, std::string &Base,
                   DynArray<BasicPenShape *> *List, std::vector<std::string> &Files);
bool FileThere(const std::string &Path);
void RemoveFile(const std::string &Path);
bool AskUnless(bool Silent, const char *Message, const char *Caption);
bool IsSelected(int n);
// The "hud_smooth" screen shader.
int HudSmooth();
ItemsFolder &FolderOf(int SetType);

extern const char *const PenFilterLabel;
extern const char *const PenFilter;
extern DString PenShapeDir;
bool OpenDialog(const char *Label, const char *Filter, const char *Key, std::string &Path);

// ---- widgets
enum class LineKind { Action, PenOptions, Delete, Command, Folders };
struct MenuLine {
    const char *Key; // null: an empty line
    const char *Hint;
    LineKind Kind;
    int Command = 0;
    bool (*Action)() = nullptr;
    bool (*ItemAction)(int) = nullptr;
    bool NotOnRoot = false;
};
BaseWidget *Place(BaseWidget *w, BaseWidget *Parent, float x, float y, float Width, float Height);
void RunOnce(BaseWidget *w, bool (*Draw)(int), int n);
void AddMenuLine(BaseWidget *Panel, const MenuLine &l, int SetType, int Item);
void AddMoveLines(BaseWidget *Panel, int SetType, int Item);
// The four icon-size lines of Kind.
void AddIconSizeLines(BaseWidget *Panel, int Kind);
// Destroys W's children, fills its dock menu (the lines, an empty line, the four icon sizes of
// Kind) and answers the grid's container with the drop callback of SetType.
BaseWidget *BeginPicker(BaseWidget *W, const MenuLine *Lines, int Count, int SetType, int Kind);
// Backdrop and icon of cell n (white, flipped vertically); the icon is answered.
DrawTexRect *AddCell(BaseWidget *Box, const PickerGrid &g, int n, uint32_t Backdrop);
void AddAddIcon(BaseWidget *Box, const PickerGrid &g, int n, const char *Hint, bool (*Add)());
void EndPicker(BaseWidget *W, BaseWidget *Box, const char *Scroller);
// The icon's context menu, made on its first right press.
enum class ContextMenu { Pen, Strip, FixedPen, Mask };
void AttachContextMenu(DrawTexRect *Icon, ContextMenu Kind, int n);
bool RunFolderCommand(int Command, int SetType, int Item, int Folder, intptr_t Line);

} // namespace pickers
