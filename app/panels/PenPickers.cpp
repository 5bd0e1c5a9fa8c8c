// The pen picker and what the strip and mask pickers share with it: the hooks, the grid and
// key, the windows, the widget-building steps, adding files, deleting and the preview refresh.
#include "app/panels/PenPickers.h"

#include "app/options/AppOptions.h"
#include "app/panels/PenPickersShared.h"
#include "app/panels/ToolPanels.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/Obj2Pen.h"
#include "app/tools/PenLibrary.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"
#include "app/ui/UniText.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "comms/image/ConvertAbrToTga.h"
#include "comms/platform/cLog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>

using panels::Call;

namespace {

bool DefaultAsk(const char *MessageKey, const char *CaptionKey) { return Ask(MessageKey, CaptionKey); }

// Either step returning false ends as false here. AddShapes then adds no shape for the model file.
bool DefaultObjectToPen(const char *Object, const char *Out) {
    Obj2Pen o;
    return o.Show(Object) && o.CreateTexture(Out);
}

// As long as these defaults sit in the hook table, the folder lines of the menus do nothing when
// pressed and a dropped file is reported as not taken.
void NoFolderCommand(int, int, int, int, BaseWidget *) {}
bool NoDrop(int) { return false; }

} // namespace

// Each entry gives a hook's name, its default function and its kind. The pickers call through the
// table, so a replaced entry takes effect at the next call.
#define PELM_PENPICKER_HOOKS_ENTRIES(X, T)                                                         \
    X(T, Ask, DefaultAsk, Seam)                                                                    \
    X(T, ObjectToPen, DefaultObjectToPen, Seam)                                                    \
    X(T, NowMs, WidgetTimeMs, Seam)                                                                \
    X(T, FolderCommand, NoFolderCommand, Hook)                                                     \
    X(T, OnDrop, NoDrop, Hook)
PELM_HOOK_TABLE(cPenPicker_Hooks, PELM_PENPICKER_HOOKS_ENTRIES)

BaseWidget *PenInterface::PensPalette = nullptr, *PenInterface::PenOptPalette = nullptr,
           *PenInterface::StripsPalette = nullptr, *PenInterface::MasksPalette = nullptr;
// Counts real rebuilds, not draws: DrawPenSubmenu raises entry 0 only after its key check has let
// it through.
int PickerBuilds[5] = {};
int PrevPenOptHash = -1;

// Fits as many columns of the nominal size as the width allows, then widens the pitch to share out
// the rest. Width 200, 10 items and Nominal 32 give Free 184, 5 columns (184 / 32 = 5.75), a pitch
// of 36 (184 / 5 = 36.8) and 3 rows.
PickerGrid MakePickerGrid(float Width, int Count, int Nominal) {
    PickerGrid g;
    const float Free = Width - 16;
    // A Nominal of 0 or less must not reach the division, and a narrow window would otherwise give
    // 0 columns, by which the next lines divide.
    g.Columns = Nominal > 0 ? std::max(1, int(Free / float(Nominal))) : 1;
    // A window of 16 pixels or less still gets its one column, of no width.
    g.Pitch = std::max(0, int(Free / float(g.Columns)));
    // This is the rounded-up row count for Count + 1 cells, the extra one being the add icon after
    // the last item. With 10 items in 5 columns, 15 / 5 = 3 rows; an empty list still gets one
    // row.
    g.Rows = (std::max(0, Count) + g.Columns) / g.Columns;
    return g;
}

// Folds what the layout depends on into one number, so that a draw can tell by a single comparison
// whether to rebuild. Count 10, a 200 by 340 window, icon size 1 and Current 2 give 11 + 200 + 340
// + 1 + 366912 = 367464. Anything new that changes the look of a picker has to enter this key or
// call InvalidateSet.
int PickerKey(int Count, float Width, float Height, int IconSize, int Current) {
    return int(float(Count + 1) + Width + Height + float(IconSize)) + 183456 * Current;
}

// Writes -1 over the stored key, a value PickerKey does not return for counts, sizes and indices
// of zero or more, so the next draw of that set rebuilds. Other set types are ignored here.
void InvalidateSet(int SetType) {
    switch (SetType) {
    case 0: PenInterface::PrevPenHash = -1; break;
    case 1: PenInterface::PrevStripHash = -1; break;
    case 2: PenInterface::MTL_HASH = -1; break;
    default: break;
    }
}

// ---- shared pieces

namespace pickers {

bool IsSep(char c) { return c == '/' || c == '\\'; }

// The text between the last separator and the last dot. A dot that belongs to a folder does not
// count: "a.b/c" gives "c", while "pens/a.b.tga" gives "a.b".
std::string NameOf(const std::string &Path) {
    size_t s = Path.find_last_of("/\\");
    s = s == std::string::npos ? 0 : s + 1;
    const size_t d = Path.rfind('.');
    return Path.substr(s, d == std::string::npos || d < s ? std::string::npos : d - s);
}

// The ending with its dot, or empty when the file name has none. It cuts at the same dot as
// NameOf, so NameOf + ExtOf gives the file name back, which CopyIntoFolder relies on.
std::string ExtOf(const std::string &Path) {
    const size_t s = Path.find_last_of("/\\");
    const size_t d = Path.rfind('.');
    return d == std::string::npos || (s != std::string::npos && d < s) ? std::string() : Path.substr(d);
}

// The form in which paths are compared: forward slashes and lower case. The length stays the same.
// The cast matters because tolower is undefined for negative char values, which bytes above 127
// can be.
std::string Folded(const std::string &Path) {
    std::string f = Path;
    for (char &c : f) {
        c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    }
    return f;
}

bool FileThere(const std::string &Path) { return CheckIfFileExists(Path.c_str()); }

// When both files exist the file system decides, so two spellings or a link to one file count as
// the same. If either is absent, only the resolved path texts can be compared. The error_code
// overloads keep a file system failure from throwing; a failed equivalence test counts as
// different.
bool SameFile(const std::string &a, const std::string &b) {
    namespace fs = std::filesystem;
    const std::string ra = comms::cIO::ResolveReadPath(a.c_str()).ToCharPtr();
    const std::string rb = comms::cIO::ResolveReadPath(b.c_str()).ToCharPtr();
    std::error_code e;
    if (fs::exists(ra, e) && fs::exists(rb, e)) {
        return fs::equivalent(ra, rb, e);
    }
    return comms::cStr::ComparePath(ra.c_str(), rb.c_str()) == 0;
}

// Compares without the ending and without regard to case or slash direction, so a listed
// "Pens/Dot.tga" also occupies "pens/dot" for a new .mclp. Shapes that are not pattern pens have
// no file name to compare and are passed over.
bool Listed(DynArray<BasicPenShape *> &List, const std::string &NoExtPath) {
    const std::string Key = Folded(NoExtPath);
    for (int i = 0; i < List.Count(); i++) {
        auto *p = dynamic_cast<PatternPen *>(List[i]);
        if (p != nullptr) {
            const std::string f = p->Pattern.FileName.cpchar();
            if (Folded(f.substr(0, f.size() - ExtOf(f).size())) == Key) {
                return true;
            }
        }
    }
    return false;
}

// The first of Base, Base_1, Base_2, ... that names no file of Folder with any of the endings
// and no listed pattern.
std::string FreeBase(const std::string &Folder, const std::string &Base, std::initializer_list<const char *> Endings,
                     DynArray<BasicPenShape *> *List) {
    for (int n = 0;; n++) {
        const std::string b = n == 0 ? Base : Base + "_" + std::to_string(n);
        // The list is asked as well as the disk, since a pen read from a PSD gets its FileName by
        // assignment, not from a file found there. Folder must end in a separator because the name
        // is appended directly. With Dot.mclp and Dot_1.xml present, the result is Dot_2.
        bool Taken = List != nullptr && Listed(*List, Folder + b);
        for (const char *e : Endings) {
            Taken = Taken || FileThere(Folder + b + e);
        }
        if (!Taken) {
            return b;
        }
    }
}

void RemoveFile(const std::string &Path) { comms::cIO::RemoveFile(Path.c_str()); }

// With Silent set the hook is not called at all and the answer counts as yes.
bool AskUnless(bool Silent, const char *Message, const char *Caption) {
    return Silent || cPenPicker_Hooks::Ask(Message, Caption);
}

// Chooses the import route by ending, ignoring case. Whatever is not named here, including .mclp,
// an empty ending and .fbx when Fbx is false, goes the picture way, where reading the file decides
// whether it is usable.
Road RoadOf(const std::string &Ext, bool Fbx) {
    if (strcasecmp(Ext.c_str(), ".psd") == 0) {
        return Road::Psd;
    }
    if (strcasecmp(Ext.c_str(), ".obj") == 0 || strcasecmp(Ext.c_str(), ".lwo") == 0 ||
        (Fbx && strcasecmp(Ext.c_str(), ".fbx") == 0)) {
        return Road::Object;
    }
    if (strcasecmp(Ext.c_str(), ".abr") == 0) {
        return Road::Abr;
    }
    return Road::Picture;
}

// Adds the low 16 bits of the millisecond clock as four hex digits: "Cup" at 70000 ms becomes
// "Cup_1170". The value comes round again after 65536 ms, so the result is not unique by itself
// and AddShapes still passes it through FreeBase.
std::string ModelBase(const std::string &Name) {
    char Hex[8];
    std::snprintf(Hex, sizeof Hex, "%.04X", unsigned(cPenPicker_Hooks::NowMs()) & 0xFFFFu);
    return Name + "_" + Hex;
}

// Returns how many brushes the conversion reported, while Files lists only those that reached the
// folder, so the two can differ. Base receives the name chosen for the whole set. A count of 0 or
// less skips both loops over the brushes and leaves Base as the plain source name.
int ConvertBrushes(const std::string &Source, const std::string &Folder, std::string &Base,
                   DynArray<BasicPenShape *> *List, std::vector<std::string> &Files) {
    // Converted aside first, so that a set of the same name in the folder stays as it is.
    const std::string Scratch = std::string(GetSafeFolder("Temp/AbrImport/"));
    const std::string Name = NameOf(Source);
    const int N = ConvertAbrToTga(Source.c_str(), Scratch.c_str());
    auto Numbered = [](const std::string &Prefix, int k) {
        char s[16];
        std::snprintf(s, sizeof s, "_%03d", k);
        return Prefix + s;
    };
    // One suffix is chosen for the whole set: if only Grass_003.tga is taken, every brush goes to
    // Grass_1_000, Grass_1_001 and so on. Numbering files singly would split the set over several
    // prefixes, and DeleteGroup recognises a set by its common prefix.
    for (int n = 0;; n++) {
        Base = n == 0 ? Name : Name + "_" + std::to_string(n);
        bool Taken = false;
        for (int k = 0; k < N && !Taken; k++) {
            const std::string b = Numbered(Folder + Base, k);
            Taken = FileThere(b + ".tga") || FileThere(b + ".mclp") || (List != nullptr && Listed(*List, b));
        }
        if (!Taken) {
            break;
        }
    }
    for (int k = 0; k < N; k++) {
        const std::string From = Numbered(Scratch + Name, k) + ".tga";
        const std::string To = Numbered(Folder + Base, k) + ".tga";
        if (__copyfile(From.c_str(), To.c_str(), false)) {
            Files.push_back(To);
        } else {
            comms::cLog::Warning("Brush set: \"%s\" was not copied into the library", From.c_str());
        }
        // The scratch copy goes whether or not it reached the library, so a later conversion of
        // the same name does not meet it.
        RemoveFile(From);
    }
    return N;
}

// On success Target is the file to read, and Copied tells whether this call made it. Callers need
// that difference: they may remove a copy that turns out unreadable, but not a file that was
// already in the library.
bool CopyIntoFolder(const std::string &Source, const std::string &Folder, DynArray<BasicPenShape *> *List,
                    std::string &Target, bool &Copied) {
    const std::string Name = NameOf(Source), Ext = ExtOf(Source);
    Copied = false;
    Target = Folder + Name + Ext;
    // The picked file already is the library's own file. Copying it would only leave a second one
    // beside it under a numbered name.
    if (SameFile(Source, Target)) {
        return true;
    }
    // The .mclp and .xml endings are tested along with the picture's own, so that Dot.tga does not
    // land beside another pen's Dot.mclp and share its base name.
    Target = Folder + FreeBase(Folder, Name, {Ext.c_str(), ".mclp", ".xml"}, List) + Ext;
    if (!__copyfile(Source.c_str(), Target.c_str(), false) || !FileThere(Target)) {
        comms::cLog::Warning("Pen library: \"%s\" could not be copied to \"%s\"", Source.c_str(), Target.c_str());
        return false;
    }
    Copied = true;
    return true;
}

// ---- widgets

BaseWidget *Place(BaseWidget *w, BaseWidget *Parent, float x, float y, float Width, float Height) {
    panels::Place(w, x, y, Width, Height);
    w->Flags |= WidgetVisible;
    Parent->AddSubWidget(w);
    return w;
}

// The draw functions find their widget through BaseWidget::CurrentWidget, so a call from outside
// the drawing pass has to make w current first. The push and pop must stay paired, or later code
// would work on the wrong widget.
void RunOnce(BaseWidget *w, bool (*Draw)(int), int n) {
    w->PushCurrentWidget();
    Draw(n);
    BaseWidget::PopCurrentWidget();
}

// The menu line's widget travels through the bound arguments as an integer and becomes a pointer
// again here for the hook.
bool RunFolderCommand(int Command, int SetType, int Item, int Folder, intptr_t Line) {
    cPenPicker_Hooks::FolderCommand(Command, SetType, Item, Folder, reinterpret_cast<BaseWidget *>(Line));
    return true;
}

bool RunIconSize(int Kind, int Size) { return PenInterface::AssignIconSize(Kind, Size); }
bool ShowPenOptions() { return PenInterface::instance()->ShowSomeMenu(25); }
bool DropFiles(int SetType) { return cPenPicker_Hooks::OnDrop(SetType); }

// Returns the shared folder object itself, so changes made through the result act on the library.
// Set type 3, the masks, is served by the default case, as is any number not listed.
ItemsFolder &FolderOf(int SetType) {
    switch (SetType) {
    case 0: return GeneralPen::PFolder;
    case 1: return GeneralPen::SFolder;
    case 2: return GeneralPen::MFolder;
    case 4: return GeneralPen::ObjFolder;
    case 5: return GeneralPen::SplFolder;
    default: return GeneralPen::MskFolder;
    }
}

void AddMenuLine(BaseWidget *Panel, const MenuLine &l, int SetType, int Item) {
    ItemsFolder &F = FolderOf(SetType);
    const int Current = F.CurrentFolder;
    // Folder 0 is the root. Lines marked NotOnRoot, such as renaming, deleting or packing the
    // folder, are left out there.
    if (l.NotOnRoot && Current == 0) {
        return;
    }
    // A table entry without a key stands for an empty element between groups of lines.
    if (l.Key == nullptr) {
        Panel->AddPropPanelElement("", nullptr, false);
        return;
    }
    BaseWidget *w = Panel->AddLine(l.Key, l.Hint, false);
    if (w == nullptr) {
        return;
    }
    switch (l.Kind) {
    case LineKind::Action: w->AddCallback(WM_LeftDown, Call(l.Action), false); break;
    case LineKind::PenOptions: w->AddCallback(WM_LeftDown, Call(&ShowPenOptions), false); break;
    case LineKind::Delete: w->AddCallback(WM_LeftDown, Call(l.ItemAction, Item), false); break;
    case LineKind::Command:
        // Item and Current are bound with the values they have while the menu is built; the press
        // does not read them again. The dock menu passes -1 as Item, since it belongs to no single
        // icon.
        w->AddCallback(WM_LeftDown, Call(&RunFolderCommand, l.Command, SetType, Item, Current, intptr_t(w)), false);
        break;
    case LineKind::Folders:
        if (TextMenu *Sub = Panel->AddPropPanelSubmenu(static_cast<TextWidget *>(w))) {
            // Each folder's own index i is bound in place of the current folder, so the command
            // receives the folder to switch to, and Item is -1.
            for (int i = 0; i < F.Folders.Count(); i++) {
                const std::string Text = std::string("#") + F.GetFolderShortName(i);
                if (TextWidget *s = Sub->AddLine(Text.c_str(), "", nullptr)) {
                    s->AddCallback(WM_LeftDown, Call(&RunFolderCommand, int(pfSelectFolder), SetType, -1, i, intptr_t(s)),
                                   false);
                }
            }
        }
        break;
    }
}

// The order of the names is the stored value: "Tiny" is 0 and "Huge" is 3. The pen picker turns it
// into a nominal cell of 16 * (value + 1), which is 16 to 64 pixels.
void AddIconSizeLines(BaseWidget *Panel, int Kind) {
    static const char *const Sizes[] = {"Tiny", "Normal", "Large", "Huge"};
    for (int s = 0; s < 4; s++) {
        if (BaseWidget *w = Panel->AddLine(Sizes[s], nullptr, false)) {
            w->AddCallback(WM_LeftDown, Call(&RunIconSize, Kind, s), false);
        }
    }
}

// Offers every folder but the current one, where the item already is. The index k is bound as the
// command's target folder.
void AddMoveLines(BaseWidget *Panel, int SetType, int Item) {
    ItemsFolder &F = FolderOf(SetType);
    for (int k = 0; k < F.Folders.Count(); k++) {
        if (k == F.CurrentFolder) {
            continue;
        }
        const std::string Text = std::string("--> ") + F.GetFolderShortName(k);
        if (BaseWidget *w = Panel->AddPropPanelElement(Text.c_str(), "COPY_PEN", false)) {
            w->AddCallback(WM_LeftDown, Call(&RunFolderCommand, int(pfMoveTo), SetType, Item, k, intptr_t(w)), false);
        }
    }
}

// Clears the window, fills its dock menu and returns the box into which the caller puts the cells;
// EndPicker completes the window afterwards. Old children go first, so widget pointers kept from
// an earlier build are no longer valid. Without a dock panel the grid is still built, only the
// menu is missing.
BaseWidget *BeginPicker(BaseWidget *W, const MenuLine *Lines, int Count, int SetType, int Kind) {
    W->DestroySubWidgets();
    if (BaseWidget *Dock = W->AssignDockPropPanel()) {
        for (int i = 0; i < Count; i++) {
            AddMenuLine(Dock, Lines[i], SetType, -1);
        }
        Dock->AddPropPanelElement("", nullptr, false);
        AddIconSizeLines(Dock, Kind);
    }
    BaseWidget *Box = Place(new BaseWidget, W, 0, 0, W->Width, W->Height - 2);
    Box->AddCallback(WN_FileDropped, Call(&DropFiles, SetType), false);
    return Box;
}

DrawTexRect *AddCell(BaseWidget *Box, const PickerGrid &g, int n, uint32_t Backdrop) {
    // One pixel less than the pitch leaves a thin gap between neighbouring cells. The lower bound
    // keeps a pitch of 0 from giving a negative size.
    const float s = float(std::max(0, g.Pitch - 1));
    auto *Back = static_cast<PanelWidget *>(Place(new PanelWidget, Box, float(g.CellX(n)), float(g.CellY(n)), s, s));
    Back->Color = Backdrop;
    auto *Icon = static_cast<DrawTexRect *>(Place(new DrawTexRect, Back, 0, 0, s, s));
    Icon->Color = 0xFFFFFFFFu;
    // Starts at the far edge of the texture and runs back by its full height, so the preview is
    // drawn flipped vertically.
    Icon->UV = Rct{0, 1, 1, -1};
    return Icon;
}

// Uses the whole pitch and has no backdrop panel. Callers pass the item count as n, which puts the
// icon in the extra cell that MakePickerGrid has counted into Rows.
void AddAddIcon(BaseWidget *Box, const PickerGrid &g, int n, const char *Hint, bool (*Add)()) {
    auto *Icon = static_cast<DrawTexRect *>(
        Place(new DrawTexRect(PenInterface::IconsName, 2, 4, 16), Box, float(g.CellX(n)), float(g.CellY(n)),
              float(g.Pitch), float(g.Pitch)));
    Icon->Color = 0xFFFFFFFFu;
    Icon->SetHint(Hint);
    Icon->AddCallback(WM_LeftDown, Call(Add), false);
}

void EndPicker(BaseWidget *W, BaseWidget *Box, const char *Scroller) {
    AutoSize(W);
    Box->AssignScroller(Scroller);
    W->SetPositions();
}

namespace {

// Liveness is tested before the name is read, because the child list can still hold entries for
// widgets that are gone.
bool HasPanel(BaseWidget *w) {
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        if (BaseWidget::IsLive(w->SubWidgets[i]) && w->SubWidgets[i]->Name == "PROPPANEL") {
            return true;
        }
    }
    return false;
}

// The right press on an icon: its context menu is made on the first one (a thousand icons
// would otherwise carry a thousand hidden menus through every rebuild); the release opens it.
bool BuildContextMenu(int Kind, int n) {
    BaseWidget *Icon = BaseWidget::CurrentWidget;
    // A second press finds the panel made by the first one. Without this test its lines would be
    // added again on every press.
    if (Icon == nullptr || HasPanel(Icon)) {
        return false;
    }
    BaseWidget *Panel = Icon->AssignPropPanel(true);
    if (Panel == nullptr) {
        return false;
    }
    // Both pen kinds, Pen and FixedPen, map to set 0; only strips and masks have their own sets
    // here.
    const int SetType = Kind == int(ContextMenu::Strip) ? 1 : Kind == int(ContextMenu::Mask) ? 3 : 0;
    if (Kind == int(ContextMenu::Mask)) {
        AddMenuLine(Panel, {"DELETE_MASK", "DELETE_MASK_HINT", LineKind::Delete, 0, nullptr, &PenInterface::DeleteMask},
                    3, n);
        AddMoveLines(Panel, 3, n);
        return false;
    }
    const bool Strip = Kind == int(ContextMenu::Strip);
    // Not static, because labels, hints and the delete function depend on Kind and must be worked
    // out at each call.
    const MenuLine Lines[] = {
        {"ID_PENOPTLIST", nullptr, LineKind::PenOptions},
        {Strip ? "DELETE_STRIP" : "DELETE_PEN", Strip ? "DELETE_STRIP_HINT" : "DELETE_PEN_HINT", LineKind::Delete, 0,
         nullptr, Strip ? &PenInterface::DeleteStrip : &PenInterface::DeletePen},
        {"SAVE_TO_PSDTIF", Kind == int(ContextMenu::FixedPen) ? "SAVE_TO_PSD_HINT" : "SAVE_TO_PSDTIF_HINT",
         LineKind::Command, pfSaveToPSD},
        {"READ_FROM_PSDTIF", "READ_FROM_PSDTIF_HINT", LineKind::Command, pfLoadFromPSD},
        {"CONNECT_TO_PS", "CONNECT_TO_PS_HINT", LineKind::Command, pfConnectToPS},
        {"CONNECT_TO_PSTIF", "CONNECT_TO_PS_HINT", LineKind::Command, pfConnectToPSTIF},
    };
    for (const MenuLine &l : Lines) {
        if (l.Kind != LineKind::PenOptions || Kind == int(ContextMenu::Pen)) {
            AddMenuLine(Panel, l, SetType, n);
        }
    }
    AddMoveLines(Panel, SetType, n);
    return false;
}

} // namespace

// Binds the position n, not the shape, so the icon is right only while the list keeps its order.
// Adding or deleting one pen changes the count in the picker key, which brings fresh icons with
// new positions.
void AttachContextMenu(DrawTexRect *Icon, ContextMenu Kind, int n) {
    Icon->AddCallback(WM_RightDown, Call(&BuildContextMenu, int(Kind), n), false);
}

// ---- the shape lists

void SelectLast(ShapeList &s) {
    // The old shape is deactivated while the pointer to it is still at hand. With an empty list
    // the index becomes -1 and the pointer null.
    if (s.Current() != nullptr) {
        s.Current()->DeActivate();
    }
    s.CurrentIndex() = s.List.Count() - 1;
    s.Current() = s.List.Count() > 0 ? s.List[s.CurrentIndex()] : nullptr;
    if (s.Current() != nullptr) {
        s.Current()->Activate();
    }
}

// The list owns p from here on and DeleteShape frees it. Asking for the preview now, with the
// result unused, has it fetched before the picker draws. Because p goes to the end, a following
// SelectLast picks exactly this shape.
BasicPenShape *Append(ShapeList &s, PatternPen *p, bool Keep) {
    p->DrawBySpots = false;
    s.List.Add(p);
    p->GetPreviewTextureBW();
    if (!Keep) {
        p->DeActivate();
    }
    return p;
}

// The caller owns the result. Null means that the file did not read, and the half-made pen is
// already freed.
PatternPen *ReadPen(bool Strip, const std::string &File) {
    PatternPen *p = Strip ? new StripPen : new PatternPen;
    if (!p->Pattern.ReadFromFile(File.c_str())) {
        delete p;
        return nullptr;
    }
    return p;
}

// Imports one file by the route its ending selects. In the result, Last is the shape added or
// found, null when there is none, and Select tells the caller whether to make the list's last
// shape current; this function does not change the current shape itself. Keep false deactivates
// each new shape. A null or empty path returns the untouched result.
AddResult AddShapes(ShapeList &s, const char *Path, bool Keep) {
    AddResult r;
    if (Path == nullptr || Path[0] == 0) {
        return r;
    }
    const std::string Source(Path), Name = NameOf(Source), Ext = ExtOf(Source);
    const std::string F = s.Folder.GetCurrFolder();
    ntot = 0;
    switch (RoadOf(Ext, !s.Strip)) {
    case Road::Psd: {
        const std::string File = F + FreeBase(F, Name, {".mclp", ".xml"}, &s.List) + ".mclp";
        PatternPen *p = s.Strip ? new StripPen : new PatternPen;
        // The pen takes a free .mclp name in the library before reading, so its pattern refers to
        // the library and not to the picked PSD. If reading fails the pen is freed and the list
        // has not been touched.
        p->Pattern.FileName.Assign(File.c_str());
        if (!p->Pattern.ReadFromPSD(Source.c_str())) {
            delete p;
            return r;
        }
        p->LevelRange = 255;
        r.Last = Append(s, p, Keep);
        r.Select = true;
        return r;
    }
    case Road::Object: {
        const std::string File = F + FreeBase(F, ModelBase(Name), {".mclp", ".xml"}, &s.List) + ".mclp";
        // A cancelled dialog still makes the last shape current.
        r.Select = !s.Strip;
        if (!cPenPicker_Hooks::ObjectToPen(Source.c_str(), File.c_str())) {
            r.Select = true;
            return r;
        }
        // If the pen does not read after a completed dialog, Select keeps the value set above:
        // pens still move to the last shape, strips stay where they are.
        if (PatternPen *p = ReadPen(s.Strip, File)) {
            p->LevelRange = 255;
            r.Last = Append(s, p, Keep);
            r.Select = true;
        } else {
            RemoveFile(File);
        }
        return r;
    }
    case Road::Abr: {
        std::string Base;
        std::vector<std::string> Files;
        ConvertBrushes(Source, F, Base, &s.List, Files);
        for (const std::string &File : Files) {
            if (PatternPen *p = ReadPen(s.Strip, File)) {
                p->LevelRange = 255;
                r.Last = Append(s, p, Keep);
            } else {
                // This file is the library copy ConvertBrushes has just made, so removing it does
                // not touch the picked brush set.
                RemoveFile(File);
            }
        }
        r.Select = true;
        return r;
    }
    case Road::Picture: {
        std::string Target;
        bool Copied = false;
        if (!CopyIntoFolder(Source, F, &s.List, Target, Copied)) {
            return r;
        }
        // Only a file picked from inside the library folder can get here. Select stays false, so
        // the current shape is left alone, and Last becomes the listed pen using this very file.
        // It stays null if merely the name without ending matched.
        if (!Copied && Listed(s.List, Target.substr(0, Target.size() - Ext.size()))) {
            // Already one of the list's pens: two entries would share one file.
            for (int i = 0; i < s.List.Count(); i++) {
                auto *p = dynamic_cast<PatternPen *>(s.List[i]);
                if (p != nullptr && SameFile(p->Pattern.FileName.cpchar(), Target)) {
                    r.Last = p;
                }
            }
            return r;
        }
        if (PatternPen *p = ReadPen(s.Strip, Target)) {
            // The larger distance from the base level to either end of 0 to 255: a base of 100
            // gives 155, a base of 200 gives 200, and a base of 0 gives the full 255.
            p->LevelRange = std::max(p->BaseLevel, 255 - p->BaseLevel);
            r.Last = Append(s, p, Keep);
            r.Select = true;
        } else if (Copied) {
            RemoveFile(Target);
        }
        return r;
    }
    }
    return r;
}

// Frees the shape at i, then repairs everything that refers to shapes by position: the
// multi-selection, the current index and the current pointer. Returns false, with nothing changed,
// for an index out of range or a shape that is not a pattern pen. CloseStyle only matters when the
// last entry was current and is the one removed.
bool DeleteShape(ShapeList &s, int i, bool CloseStyle) {
    DynArray<BasicPenShape *> &L = s.List;
    if (i < 0 || i >= L.Count() || dynamic_cast<PatternPen *>(L[i]) == nullptr) {
        return false;
    }
    // This has to come before the delete, because the current shape may be the very one being
    // freed.
    if (s.Current() != nullptr) {
        s.Current()->DeActivate();
    }
    L[i]->DeleteTexture();
    delete L[i];
    L.Del(i, 1);
    if (s.Selection != nullptr) {
        // The multi-selection keeps naming the same shapes.
        DynArray<int> &Sel = *s.Selection;
        int k = 0;
        // Compacts in place: the deleted index is dropped and higher ones move down by one.
        // Deleting 3 from {1, 3, 5} writes 1 and 4, leaves k at 2, and the final Del cuts off the
        // one entry left over.
        for (int j = 0; j < Sel.Count(); j++) {
            if (Sel[j] != i) {
                Sel[k++] = Sel[j] > i ? Sel[j] - 1 : Sel[j];
            }
        }
        Sel.Del(k, Sel.Count() - k);
    }
    int &c = s.CurrentIndex();
    // With shape 5 current, deleting 2 makes the index 4, which is the same shape. Deleting the
    // current shape itself leaves the index alone, so the next shape moves into its place.
    if (i < c) {
        c--;
    }
    // The current shape was the last of the list. From 8 shapes, deleting index 7 leaves 7, so the
    // index becomes 0 in the close style and 6 otherwise.
    if (c >= L.Count()) {
        c = CloseStyle ? 0 : L.Count() - 1;
    }
    // An emptied list gives -1 above. The index is held at 0 then, and the null pointer is what
    // shows that there is no shape.
    c = std::max(0, c);
    s.Current() = L.Count() > 0 ? L[c] : nullptr;
    if (s.Current() != nullptr) {
        s.Current()->Activate();
    }
    return true;
}

// Accepts an underscore and three digits just before .tga or .mclp, as ConvertBrushes writes them.
// "AbrBrushes/Grass_012.tga" gives the prefix "abrbrushes/grass": the result is folded, so it
// suits comparison with other prefixes but not display. Prefix is not touched when the answer is
// false.
bool SplitNumbered(const std::string &Path, std::string &Prefix) {
    const std::string f = Folded(Path);
    for (const char *e : {".tga", ".mclp"}) {
        const size_t n = std::strlen(e);
        if (f.size() >= n + 4 && f.compare(f.size() - n, n, e) == 0) {
            const size_t u = f.size() - n - 4;
            if (f[u] == '_' && std::isdigit(static_cast<unsigned char>(f[u + 1])) &&
                std::isdigit(static_cast<unsigned char>(f[u + 2])) &&
                std::isdigit(static_cast<unsigned char>(f[u + 3]))) {
                Prefix = f.substr(0, u);
                return true;
            }
        }
    }
    return false;
}

bool DeleteGroup(ShapeList &s, int i, const char *Message, const char *Caption, bool (*Delete)(int)) {
    if (i < 0 || i >= s.List.Count()) {
        return false;
    }
    auto *p = dynamic_cast<PatternPen *>(s.List[i]);
    std::string Prefix;
    // Only numbered pens below an "abrbrushes/" folder form a group. The prefix includes the
    // folder path, so a set of the same name in another folder is a different group.
    if (p == nullptr || Folded(p->Pattern.FileName.cpchar()).find("abrbrushes/") == std::string::npos ||
        !SplitNumbered(p->Pattern.FileName.cpchar(), Prefix)) {
        return false;
    }
    if (!cPenPicker_Hooks::Ask(Message, Caption)) {
        return false;
    }
    for (int k = 0; k < s.List.Count();) {
        auto *q = dynamic_cast<PatternPen *>(s.List[k]);
        std::string Other;
        if (q != nullptr && SplitNumbered(q->Pattern.FileName.cpchar(), Other) && Other == Prefix) {
            Delete(-k);
        } else {
            k++;
        }
    }
    return true;
}

bool InPreviewCache(const char *Name) {
    if (Name == nullptr || Name[0] == 0) {
        return false;
    }
    const std::string f = Folded(Name);
    const std::string Cache = "temp/thumbs/";
    // The cache path must start the name or follow a slash: "mytemp/thumbs/a" does not match and
    // the search goes on behind it. A "/../" after the match could lead out of the cache, so such
    // a name is refused and its file is not removed.
    for (size_t p = f.find(Cache); p != std::string::npos; p = f.find(Cache, p + 1)) {
        if (p == 0 || f[p - 1] == '/') {
            return f.find("/../", p) == std::string::npos;
        }
    }
    return false;
}

void RefreshPreviews(DynArray<BasicPenShape *> &List) {
    for (int i = 0; i < List.Count(); i++) {
        auto *p = dynamic_cast<PatternPen *>(List[i]);
        // A pen whose preview has not been made or loaded has nothing to drop, and its cache file
        // is left in place too.
        if (p == nullptr || p->PreviewTextureBW == -1) {
            continue;
        }
        // The name has to be read while the texture still exists, since the texture is deleted
        // further down. InPreviewCache copes with a null name.
        const char *Name = IRS->GetTextureName(p->PreviewTextureBW);
        // Only a cached preview goes; a texture read from the pen's own picture keeps its file.
        if (InPreviewCache(Name)) {
            RemoveFile(Name);
        }
        // A preview rendered in this run has no file name; its cache would be read back as it is.
        RemoveFile(p->PreviewCacheName());
        IRS->DeleteTexture(p->PreviewTextureBW);
        // Marks the preview as absent. PenShapeTextureMenu asks for the texture at each draw, so
        // the icons get the new one without a rebuild of the picker.
        p->PreviewTextureBW = -1;
    }
}

// Functions returning references, so that ShapeList can hold them and the shared helpers read and
// write the current pen or strip without knowing which of the two it is.
int &PenIndex() { return GeneralPen::CurrentShape; }
BasicPenShape *&PenPtr() { return GeneralPen::CurrentShapePtr; }
int &StripIndex() { return GeneralPen::CurrentStrip; }
BasicPenShape *&StripPtr() { return GeneralPen::CurrentStripPtr; }

ShapeList Pens() {
    return {GeneralPen::RadialShapes, GeneralPen::PFolder, false, &GeneralPen::SelectedShapes, PenIndex, PenPtr};
}

// Strips have no multi-selection; the null makes DeleteShape skip that repair.
ShapeList Strips() { return {GeneralPen::Strips, GeneralPen::SFolder, true, nullptr, StripIndex, StripPtr}; }

int HudSmooth() {
    static int Shader = -1, Generation = -1;
    return ScreenShader("hud_smooth", Shader, Generation);
}

// The current pen counts as selected even when it is not in the multi-selection list.
bool IsSelected(int n) {
    if (n == GeneralPen::CurrentShape) {
        return true;
    }
    for (int i = 0; i < GeneralPen::SelectedShapes.Count(); i++) {
        if (GeneralPen::SelectedShapes[i] == n) {
            return true;
        }
    }
    return false;
}

} // namespace pickers

using namespace pickers;

// ---- the windows

namespace {
BaseWidget *PickerWindow(const char *ID, float x, int y, float Height) {
    return PenInterface::CreatePopUpWindow(ID, ID, Rct{x, float(y), 200, Height}, true, 40, 3000, 50, 3000, false, false,
                                           true);
}

void Fill(BaseWidget *W, bool (*Draw)()) {
    W->PushCurrentWidget();
    Draw();
    BaseWidget::PopCurrentWidget();
}
} // namespace

void PenInterface::CreateStripMenu(BaseWidget *, int &y) {
    // A new window holds nothing yet, whatever the key of an earlier window's build.
    PensPalette = PickerWindow("Pen", -220, y, 340);
    BaseWidget::AddImportantWidget(&PensPalette);
    InvalidateSet(0);
    Fill(PensPalette, &DrawPenSubmenu);
    // The function that filled the window stays on as its draw callback, so a later change of
    // size, count or current pen is noticed at the next draw. DrawPenSubmenu returns at once while
    // its key is unchanged.
    PensPalette->AddFirstCallback(WM_Draw, Call(&PenInterface::DrawPenSubmenu), false);

    PenOptPalette = PickerWindow("PenOpt", -220, y, 340);
    BaseWidget::AddImportantWidget(&PenOptPalette);
    // Both windows share one key: the second build must not be skipped.
    InvalidateSet(0);
    Fill(PenOptPalette, &DrawPenSubmenu);
    // The options build replaces the picker content on the first draw, whatever the key of an
    // earlier window's build.
    PrevPenOptHash = -1;
    PenOptPalette->AddFirstCallback(WM_Draw, Call(&PenInterface::DrawPenOptions), false);

    BaseWidget *Strips = PickerWindow("STRIPS", -220, y, 340);
    InvalidateSet(1);
    Fill(Strips, &DrawPenStripSubmenu);
    Strips->AddFirstCallback(WM_Draw, Call(&PenInterface::DrawPenStripSubmenu), false);
    StripsPalette = Strips;
    BaseWidget::AddImportantWidget(&StripsPalette);
}

// ---- the pen picker

bool PenInterface::DrawPenSubmenu() {
    BaseWidget *W = BaseWidget::CurrentWidget;
    if (W == nullptr) {
        return false;
    }
    DynArray<BasicPenShape *> &L = GeneralPen::RadialShapes;
    const int Key = PickerKey(L.Count(), W->Width, W->Height, AppOptions::PenIconSize, GeneralPen::CurrentPen);
    // This runs at every draw, and nearly all of its cost lies below this test. The new key is
    // stored before the build starts.
    if (Key == PrevPenHash) {
        return false;
    }
    PrevPenHash = Key;
    PickerBuilds[0]++;
    static const MenuLine Lines[] = {
        {"RefreshPensPreview", nullptr, LineKind::Action, 0, &PenInterface::RefreshPensPreviews},
        {"ID_PENOPTLIST", nullptr, LineKind::PenOptions},
        {"ADD_FOLDER", "ADD_FOLDER_HINT", LineKind::Command, pfAddFolder},
        {"ADD_EXIST_FOLDER", "ADD_EXIST_FOLDER_HINT", LineKind::Command, pfAddExistFolder},
        {"ADD_PACKAGE", "ADD_PACKAGE_HINT", LineKind::Command, pfAddPackage},
        {"CREATE_PACKAGE", "CREATE_PACKAGE_HINT", LineKind::Command, pfCreatePackage, nullptr, nullptr, true},
        {"RENAME_FOLDER", "RENAME_FOLDER_HINT", LineKind::Command, pfRenameFolder, nullptr, nullptr, true},
        {"DELETE_FOLDER", "DELETE_FOLDER_HINT", LineKind::Command, pfRemoveFolder, nullptr, nullptr, true},
        {"Folder", "PEN_SHAPE_FOLDER_HINT", LineKind::Folders},
    };
    BaseWidget *Box = BeginPicker(W, Lines, int(std::size(Lines)), 0, 0);
    const PickerGrid g = MakePickerGrid(W->Width, L.Count(), 16 * (AppOptions::PenIconSize + 1));
    for (int n = 0; n < L.Count(); n++) {
        DrawTexRect *Icon = AddCell(Box, g, n, 0xE0000000u);
        Icon->Hint.Assign(comms::cStr::Format("@@@PEN%d", n).ToCharPtr());
        Icon->AddCallback(WM_Draw, Call(&PenInterface::PenShapeTextureMenu, n), false);
        // Runs the draw callback once right away, so that the icon already has its preview when it
        // is first shown.
        RunOnce(Icon, &PenInterface::PenShapeTextureMenu, n);
        Icon->AddCallback(WM_LeftDown, Call(&PenInterface::SelectPenShape, n), false);
        // Only pattern pens have a file to delete, move or send to an editor, and DeleteShape
        // refuses the others as well.
        if (dynamic_cast<PatternPen *>(L[n]) != nullptr) {
            AttachContextMenu(Icon, ContextMenu::Pen, n);
        }
    }
    AddAddIcon(Box, g, L.Count(), "ADD_NEW_PEN_HINT", &PenInterface::AddPenShape);
    EndPicker(W, Box, "PENS");
    return false;
}

bool PenInterface::PenShapeTextureMenu(int n) {
    auto *Icon = dynamic_cast<DrawTexRect *>(BaseWidget::CurrentWidget);
    // The icon keeps the index it was built with, and the list may have become shorter since, so
    // the bound is tested at each draw.
    if (n < 0 || n >= GeneralPen::RadialShapes.Count() || Icon == nullptr) {
        return false;
    }
    Icon->Textures[0] = GeneralPen::RadialShapes[n]->GetPreviewTextureBW();
    if (IsSelected(n)) {
        DrawSelection(Icon);
    }
    return false;
}

bool PenInterface::SelectPenShape(int n) {
    DynArray<BasicPenShape *> &L = GeneralPen::RadialShapes;
    if (n < 0 || n >= L.Count()) {
        return false;
    }
    // With Ctrl or Shift held the pen joins the multi-selection, and the code here leaves the
    // current index and pointer as they are.
    if (cPanel_Hooks::Ctrl() || cPanel_Hooks::Shift()) {
        GeneralPen::InsertPenToList(n, true);
        return true;
    }
    GeneralPen::DeactivateActivePens();
    GeneralPen::SelectedShapes.Free();
    GeneralPen::InsertPenToList(n, true);
    // Index and pointer name the same pen and must change together, because other code uses one or
    // the other.
    GeneralPen::CurrentShape = n;
    GeneralPen::CurrentShapePtr = L[n];
    L[n]->Activate();
    return true;
}

namespace pickers {
const char *const PenFilterLabel = "tga,bmp,jpg,abr,obj,lwo,psd,mclp,tif(16bit) - files";
const char *const PenFilter = "*.tga;*.bmp;*.png;*.jpg;*.abr;*.obj;*.lwo;*.psd;*.mclp;*.tif";
DString PenShapeDir("ObjPens\\");

bool OpenDialog(const char *Label, const char *Filter, const char *Key, std::string &Path) {
    OpenFileDialog d;
    d.AddFilter(Label, Filter);
    d.SetDefaultExtension("tga");
    // The folder last used under Key is loaded before the dialog opens and stored only after a
    // file was picked, so a cancelled dialog does not change what is remembered. PenShapeDir is
    // shared by all callers; Key keeps their folders apart.
    AppOptions::RememFolderState(Key, PenShapeDir);
    if (!PenInterface::ShowFileDialog(d, PenShapeDir, true) || d.GetFilePath() == nullptr) {
        return false;
    }
    AppOptions::MemFolderState(Key, PenShapeDir.cpchar());
    Path = d.GetFilePath();
    return !Path.empty();
}
} // namespace pickers

bool PenInterface::AddPenShape() {
    std::string Path;
    if (OpenDialog(PenFilterLabel, PenFilter, "PENSHAPEDIR", Path)) {
        AddNewPenShape(Path.c_str(), true);
    }
    return true;
}

// Select also serves as Keep. With false the new shape is deactivated and neither the current pen
// nor the multi-selection changes. The result is null when no shape was added or found.
BasicPenShape *AddNewPenShape(const char *Path, bool Select) {
    ShapeList s = Pens();
    const AddResult r = AddShapes(s, Path, Select);
    if (Select && r.Select) {
        GeneralPen::SelectedShapes.Free();
        SelectLast(s);
    }
    return r.Last;
}

// The sign carries the silent mode: 4 asks first and then deletes pen 4, while -4 deletes pen 4
// without a question.
bool PenInterface::DeletePen(int i) {
    if (GeneralPen::RadialShapes.Count() == 0 || !AskUnless(i < 0, "ARE_YOU_SURE_DELETE_PEN", "DELETING_PEN")) {
        return false;
    }
    ShapeList s = Pens();
    return DeleteShape(s, i < 0 ? -i : i, false);
}

bool PenInterface::CloseCurPen() {
    if (GeneralPen::RadialShapes.Count() == 0 || !AskUnless(false, "ARE_YOU_SURE_DELETE_PEN", "DELETING_PEN")) {
        return false;
    }
    ShapeList s = Pens();
    // Passes the close style, so closing the last pen of the list goes back to the first one
    // instead of the one before.
    return DeleteShape(s, GeneralPen::CurrentShape, true);
}

bool PenInterface::DeletePenGrp(int i) {
    ShapeList s = Pens();
    return DeleteGroup(s, i, "ARE_YOU_SURE_DELETE_PEN_GRP", "DELETING_PEN_GRP", &PenInterface::DeletePen);
}

bool PenInterface::RefreshPensPreviews() {
    RefreshPreviews(GeneralPen::RadialShapes);
    return true;
}

bool PenInterface::AssignIconSize(int Kind, int Size) {
    if (Size < 0 || Size > 3) {
        comms::cLog::Warning("Icon size %d is none of the four sizes", Size);
        return false;
    }
    // The order of the slots is the meaning of Kind, and the menus pass that number. Nothing is
    // invalidated here: the pen picker's key contains its icon size, so its next draw rebuilds by
    // itself.
    int32_t *Slots[] = {&AppOptions::PenIconSize, &AppOptions::StripIconSize, &AppOptions::MaskIconSize,
                        &AppOptions::MtlIconSize, &AppOptions::ModelsIconSize};
    if (Kind < 0 || Kind >= int(std::size(Slots))) {
        return false;
    }
    *Slots[Kind] = Size;
    return true;
}

// Takes the item out of the folder's records only, through the set's shared folder object, and
// returns true whatever the index was.
bool PenInterface::DeleteSetItem(int Index, int SetType) {
    FolderOf(SetType).RemoveItem(Index);
    return true;
}
