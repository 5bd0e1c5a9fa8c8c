// Folder, slider and window states and the hotkey records of the options.
#include "app/options/AppOptions.h"
#include "app/ui/FileBrowser.h"

#include "app/MC/voxel/VoxelServices.h"
#include "app/core/FillEdges.h"
#include "app/options/DocksLayout.h"

#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/Enumerator.h"
#include "app/render/DrawFrame.h"
#include "app/scene/SceneFile.h"
#include "app/tools/BasicTool.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/EditAreaColors.h"
#include "app/ui/KeyState.h"
#include "app/ui/PropPanel.h"
#include "app/ui/TextManager.h"
#include "app/ui/UiShellHooks.h"
#include "app/ui/WidgetBehaviours.h"
#include "app/ui/WidgetDrawing.h"
#include "app/ui/WidgetRouting.h"
#include "app/utils/MT_ChunksWriter.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"

#include <cstdio>
#include <cstring>
#include <new>

using namespace recordmembers;

// Registered makes the body run once per class. Firm and Presses are left out on purpose of the
// member list, so they are run-time state and do not travel with a stored hotkey.
void OneHotKey::RegisterMembers() {
    if (!Registered(this)) {
        Member<_str>(this, ID, "ID");
        Member<_index>(this, Code, "Code", ENUM.Get("KEYCODES"));
        Member<_bool>(this, Ctrl, "Ctrl");
        Member<_bool>(this, Alt, "Alt");
        Member<_bool>(this, Shift, "Shift");
    }
}

void OneHotKey::reset_class(void *Data) {
    BaseClass::reset_class(Data);
    // A void pointer may only be cast back to the type it was made from, here BaseClass; the
    // second cast then goes down to the record. Casting straight to OneHotKey would be wrong if
    // the base did not sit at offset zero.
    OneHotKey *k = static_cast<OneHotKey *>(static_cast<BaseClass *>(Data));
    if (k != nullptr) {
        // Firm and Presses are not registered members, so they need clearing here by hand along
        // with the modifiers.
        k->Ctrl = k->Alt = k->Shift = k->Firm = false;
        k->Presses = 0;
    }
}

void FolderState::RegisterMembers() {
    if (!Registered(this)) {
        Member<_str>(this, ID, "ID");
        Member<_str>(this, Folder, "Folder");
    }
}

void SliderState::RegisterMembers() {
    if (!Registered(this)) {
        Member<_str>(this, ID, "ID");
        Member<_bool>(this, State, "State");
    }
}

// The strings are the names the state is registered under. Changing one would make states stored
// under the earlier name no longer match their field.
void WindowPos::RegisterMembers() {
    if (!Registered(this)) {
        Member<_str>(this, WndName, "WndName");
        Member<_bool>(this, EnableTopmost, "EnableTopmost");
        Member<_bool>(this, EnablePopup, "EnablePopup");
        Member<_int>(this, x, "x");
        Member<_int>(this, y, "y");
        Member<_int>(this, tpX, "tpX");
        Member<_int>(this, tpY, "tpY");
        Member<_bool>(this, EnableSize, "EnableSize");
        Member<_int>(this, Width, "Width");
        Member<_int>(this, Height, "Height");
    }
}

void WindowPos::reset_class(void *Data) {
    BaseClass::reset_class(Data);
    WindowPos *w = static_cast<WindowPos *>(static_cast<BaseClass *>(Data));
    if (w != nullptr) {
        // A reset record claims no size: EnableSize is false and both extents are 0 until
        // AddWidget or a loaded record fills them.
        w->EnableSize = false;
        w->Width = w->Height = 0;
    }
}

// ---- folder states

FolderState *AppOptions::GetFolderState(const char *Key, const char *Path) {
    if (Key == nullptr) {
        return nullptr;
    }
    // Finds the record of Key or makes one. Path matters only when the record is made: after a
    // first call with "/a", a call with the same key and "/b" still returns the record holding
    // "/a".
    for (int i = 0; i < FoldersStates.Count(); i++) {
        FolderState *f = FoldersStates[i];
        if (f != nullptr && std::strcmp(f->ID.cpchar(), Key) == 0) {
            return f;
        }
    }
    FolderState *f = new (std::nothrow) FolderState;
    // The list takes the record over once Add succeeds. When either step fails the record is still
    // ours, and deleting a null pointer does nothing, so one branch covers both failures.
    if (f == nullptr || FoldersStates.Add(f) < 0) {
        delete f;
        comms::CoreError("Options: no memory for the folder state \"%s\"", Key);
        return nullptr;
    }
    f->ID.Assign(Key);
    f->Folder.Assign(Path != nullptr ? Path : "");
    return f;
}

// Serves both directions. The first call for a key stores Folder as its starting value; later
// calls overwrite Folder with what was stored. When no record can be had, Folder stays as the
// caller passed it.
void AppOptions::RememFolderState(const char *Key, DString &Folder) {
    if (FolderState *f = GetFolderState(Key, Folder.cpchar())) {
        Folder.Assign(f->Folder.cpchar());
    }
}

// The variant for plain character buffers. Folder must hold a terminated string on entry, since it
// becomes the stored value for a new key. On false the buffer is unchanged.
bool AppOptions::RememFolderState(const char *Key, char *Folder, int Size) {
    if (Folder == nullptr || Size <= 0) {
        return false;
    }
    FolderState *f = GetFolderState(Key, Folder);
    if (f == nullptr) {
        return false;
    }
    // The terminator needs a byte as well, so an equal length is already too long: in a 260-byte
    // buffer a folder of 259 characters fits and one of 260 is refused. The path is refused whole,
    // because a cut path would name another folder.
    if (f->Folder.Length() >= Size) {
        comms::CoreError("Options: the folder of \"%s\" does not fit its %d-byte buffer", Key, Size);
        return false;
    }
    std::memcpy(Folder, f->Folder.cpchar(), size_t(f->Folder.Length()) + 1);
    return true;
}

void AppOptions::MemFolderState(const char *Key, const char *Path) {
    if (FolderState *f = GetFolderState(Key, Path)) {
        // For a new key GetFolderState has already stored Path and this repeats it; for a known
        // key this is the line that replaces the old folder. A null Path stores an empty folder.
        f->Folder.Assign(Path != nullptr ? Path : "");
        FileBrowser::NoteFolder(f->Folder.cpchar());
    }
}

// ---- slider states

SliderState *AppOptions::GetSliderState(const char *Name, bool PerPage) {
    if (Name == nullptr) {
        return nullptr;
    }
    DString Key(Name);
    // With PerPage the current page becomes part of the key, so the same slider keeps a separate
    // state on each page. The lookup and the new record below both use this extended key.
    if (PerPage) {
        Key.Add(BasicTool::CurrentPage);
    }
    for (int i = 0; i < SlidersStates.Count(); i++) {
        SliderState *s = SlidersStates[i];
        if (s != nullptr && std::strcmp(s->ID.cpchar(), Key.cpchar()) == 0) {
            return s;
        }
    }
    SliderState *s = new (std::nothrow) SliderState;
    if (s == nullptr || SlidersStates.Add(s) < 0) {
        delete s;
        comms::CoreError("Options: no memory for the slider state \"%s\"", Key.cpchar());
        return nullptr;
    }
    s->ID.Assign(Key.cpchar());
    // A slider that has no record yet starts with State true. The pointer returned stays owned by
    // SlidersStates.
    s->State = true;
    return s;
}

// ---- window states

WindowPos *AppOptions::getPos(const char *ID) {
    // Names starting with '!' are refused a stored position even when a record exists, so callers
    // must treat null as "place it by default". Null is also the answer for a window not yet
    // recorded.
    if (ID == nullptr || ID[0] == '!') {
        return nullptr;
    }
    for (int i = 0; i < WPos.Count(); i++) {
        WindowPos *w = WPos[i];
        if (w != nullptr && std::strcmp(w->WndName.cpchar(), ID) == 0) {
            return w;
        }
    }
    return nullptr;
}

// Records the geometry of a widget and then of its whole subtree. Called again for the same name
// it updates the existing record, so repeated calls do not make the list grow.
void AppOptions::AddWidget(BaseWidget *Widget) {
    if (Widget == nullptr) {
        return;
    }
    const char *ID = Widget->Name.cpchar();
    // Unnamed widgets and those whose name starts with '$' get no record, but their children are
    // still visited below. Reading ID[0] also covers the empty name, whose first character is the
    // terminator.
    if (ID[0] != 0 && ID[0] != '$') {
        // The search is written out here because getPos answers null for names starting with '!',
        // which would add a duplicate record at each call.
        WindowPos *w = nullptr;
        for (int i = 0; i < WPos.Count() && w == nullptr; i++) {
            if (WPos[i] != nullptr && std::strcmp(WPos[i]->WndName.cpchar(), ID) == 0) {
                w = WPos[i];
            }
        }
        if (w == nullptr) {
            w = new (std::nothrow) WindowPos;
            if (w == nullptr || WPos.Add(w) < 0) {
                delete w;
                comms::CoreError("Options: no memory for the window state \"%s\"", ID);
                return;
            }
            w->WndName.Assign(ID);
        }
        // The conversions cut any fraction toward zero, so a window at 10.9 is stored at 10.
        w->x = int(Widget->X);
        w->y = int(Widget->Y);
        w->tpX = int(Widget->PopupX);
        w->tpY = int(Widget->PopupY);
        w->EnableTopmost = (Widget->Flags2 & WidgetTopmost) != 0;
        w->EnablePopup = Widget->PopupMode != 0;
        w->EnableSize = (Widget->Flags2 & WidgetResizable) != 0;
        w->Width = int(Widget->Width);
        // A window rolled up to its strip keeps its open height in PadBottom.
        w->Height = Widget->Height > 4 ? int(Widget->Height) : int(Widget->PadBottom);
    }
    // Depth first through all children. A null child is harmless because the call returns at once
    // for it.
    for (int i = 0; i < Widget->SubWidgets.Count(); i++) {
        AddWidget(Widget->SubWidgets[i]);
    }
}

// ---- hotkeys

int HotKeyPageOf(const char *ID) {
    // Reads the page tag of a hotkey id: -1 for no tag, -2 for a tag without a digit in the sixth
    // position, otherwise that digit. "[Page3]Fill" gives 3, "[Page12]Fill" gives 1, and "Fill"
    // gives -1. The tests run left to right, so an empty id stops at its terminator.
    if (ID == nullptr || ID[0] != '[' || ID[1] != 'P') {
        return -1;
    }
    // The length is tested first so that ID[5] is not read beyond the end of a short id such as
    // "[P".
    if (std::strlen(ID) <= 5 || ID[5] < '0' || ID[5] > '9') {
        return -2;
    }
    return ID[5] - '0';
}

void AppOptions::AddHotKey(const char *ID, int Code, bool Shift, bool Ctrl, bool Alt, bool Firm, bool Replace) {
    if (ID == nullptr) {
        return;
    }
    // Without Replace a second record with the same id may be added. GetHotKey by id then still
    // returns the earlier one, and DeleteHotKey removes that one first.
    if (Replace) {
        DeleteHotKey(ID);
    }
    TextManager::GetText(ID);
    OneHotKey *k = new (std::nothrow) OneHotKey;
    if (k == nullptr || HotKeys.Add(k) < 0) {
        delete k;
        comms::CoreError("Options: no memory for the hotkey \"%s\"", ID);
        return;
    }
    k->ID.Assign(ID);
    k->Code = Code;
    k->Shift = Shift;
    k->Ctrl = Ctrl;
    k->Alt = Alt;
    k->Firm = Firm;
}

void AppOptions::DeleteHotKey(const char *ID) {
    for (int i = 0; ID != nullptr && i < HotKeys.Count(); i++) {
        if (HotKeys[i] != nullptr && std::strcmp(HotKeys[i]->ID.cpchar(), ID) == 0) {
            // Removing an element shifts the ones after it, so the loop must not go on with the
            // same index. At most one record goes per call.
            HotKeys.DelElement(i);
            return;
        }
    }
}

// Looks up by id alone, whatever page the id is tagged for. The record stays owned by HotKeys, so
// the pointer is good only until that hotkey is deleted or replaced.
OneHotKey *AppOptions::GetHotKey(const char *ID) {
    for (int i = 0; ID != nullptr && i < HotKeys.Count(); i++) {
        if (HotKeys[i] != nullptr && std::strcmp(HotKeys[i]->ID.cpchar(), ID) == 0) {
            return HotKeys[i];
        }
    }
    return nullptr;
}

// Looks up by key and modifiers as seen from the current page. A page outside 0 to 9 becomes -3,
// which differs from both special results of HotKeyPageOf, so then only untagged hotkeys can
// match.
OneHotKey *AppOptions::GetHotKey(int Code, bool Shift, bool Ctrl, bool Alt) {
    // Only the page's first digit is compared, as the stored ids have always been matched.
    const int Page = BasicTool::CurrentPage >= 0 && BasicTool::CurrentPage <= 9 ? BasicTool::CurrentPage : -3;
    for (int i = 0; i < HotKeys.Count(); i++) {
        OneHotKey *k = HotKeys[i];
        if (k == nullptr) {
            continue;
        }
        const int Tag = HotKeyPageOf(k->ID.cpchar());
        // An untagged id (-1) counts on every page. A malformed tag (-2) matches none, since Page
        // is 0 to 9 or -3.
        if (Tag != -1 && Tag != Page) {
            continue;
        }
        // All three modifiers must agree exactly, so a record for Ctrl+S is not found while Shift
        // is down too. The first match in list order wins, which lets an earlier untagged hotkey
        // hide a later one tagged for this page.
        if (k->Code == Code && k->Shift == Shift && k->Ctrl == Ctrl && k->Alt == Alt) {
            return k;
        }
    }
    return nullptr;
}

bool CheckHotKeyRegistration(const char *ID, int Code, bool Shift, bool Ctrl, bool Alt) {
    // A default is added only when neither its id nor its key combination is taken, so a key the
    // user has chosen is left alone. The combination is tested for the current page: one used
    // solely by a hotkey of another page counts as free.
    if (ID == nullptr || AppOptions::GetHotKey(ID) != nullptr ||
        AppOptions::GetHotKey(Code, Shift, Ctrl, Alt) != nullptr) {
        return false;
    }
    AppOptions::AddHotKey(ID, Code, Shift, Ctrl, Alt, false, true);
    return true;
}

bool CheckHotKeyRegistration(BaseWidget *Widget, int Code, bool Shift, bool Ctrl, bool Alt) {
    // Only widgets named with a leading '$' take part; the id is the rest of the name, so "$Undo"
    // registers "Undo". An empty name fails the same test.
    if (Widget == nullptr || Widget->Name.cpchar()[0] != '$') {
        return false;
    }
    return CheckHotKeyRegistration(Widget->Name.cpchar() + 1, Code, Shift, Ctrl, Alt);
}

// ---- mouse buttons of navigation

bool NaviButtons::Left = false, NaviButtons::Right = false, NaviButtons::Middle = false;
// -1 means that no event is being handled; _KEY2 reads any other value as an event in progress and
// changes how it answers.
int NaviButtons::EventInProgress = -1;
namespace {
bool KeyStateDown(int Code) { return _KEY(Code) != 0; }
} // namespace

#define PELM_NAVIBUTTONS_ENTRIES(X, T)                                                             \
    X(T, KeyDown, KeyStateDown, Seam)                                                              \
    X(T, CursorPos, GetCursorPos2, Seam)
PELM_HOOK_TABLE(NaviButtons, PELM_NAVIBUTTONS_ENTRIES)

void NaviButtons::Record() {
    // Takes a snapshot of the buttons that are down. From then on _KEY2 reports a recorded button
    // as up, outside an event, until Record runs again with that button released.
    Left = Widgets::lPressed;
    Right = Widgets::rPressed;
    Middle = Widgets::mPressed;
}

// Answers whether a key or mouse button counts as down for navigation. Codes 1, 2 and 4 are the
// left, right and middle button.
bool _KEY2(int Code) {
    // Inside an event the recorded buttons are ignored and the real key state decides, so a button
    // that was held when Record ran still reads as down.
    if (NaviButtons::EventInProgress != -1) {
        return NaviButtons::KeyDown(Code);
    }
    switch (Code) {
    case 1:
        // A press counts only if the button was up at the last Record. With lPressed true and Left
        // false this is true; once Record has copied lPressed into Left the same held button gives
        // false.
        return Widgets::lPressed && !NaviButtons::Left;
    case 2:
        return Widgets::rPressed && !NaviButtons::Right;
    case 4:
        return Widgets::mPressed && !NaviButtons::Middle;
    default:
        return NaviButtons::KeyDown(Code);
    }
}

// ---- hooks

namespace {
// Translates a stored record into the key and flag word the widget and tool layers use; Ctrl+Shift
// gives HotKeyShift | HotKeyCtrl. When there is no such hotkey, Key and Flags2 keep the values the
// caller put in.
bool HotKeyOf(const char *Name, int &Key, unsigned &Flags2) {
    const OneHotKey *k = AppOptions::GetHotKey(Name);
    if (k == nullptr) {
        return false;
    }
    Key = k->Code;
    Flags2 = (k->Shift ? HotKeyShift : 0u) | (k->Alt ? HotKeyAlt : 0u) | (k->Ctrl ? HotKeyCtrl : 0u);
    return true;
}
void Remem(const char *Key, DString &Folder) { AppOptions::RememFolderState(Key, Folder); }
void Mem(const char *Key, const DString &Folder) { AppOptions::MemFolderState(Key, Folder.cpchar()); }
void Recent(const char *Path) { AppOpt.AddFileToRecent(Path); }
WidgetWindowState *Pos(const char *Name) { return AppOptions::getPos(Name); }
// Hands out a pointer to the flag inside the stored record, so a write through it changes the
// remembered state directly. Null when the name is null or memory ran out, so callers must test
// it.
bool *SliderOpen(const char *Name, bool PerPage) {
    SliderState *s = AppOptions::GetSliderState(Name, PerPage);
    return s != nullptr ? &s->State : nullptr;
}
// The text belongs to the hotkey record, so it must be used or copied before that hotkey is
// deleted or replaced.
const char *CommandOf(int Code, bool Shift, bool Ctrl, bool Alt) {
    const OneHotKey *k = AppOptions::GetHotKey(Code, Shift, Ctrl, Alt);
    return k != nullptr ? k->ID.cpchar() : nullptr;
}
bool Register(const char *ID, int Code, bool Shift, bool Ctrl, bool Alt) {
    return CheckHotKeyRegistration(ID, Code, Shift, Ctrl, Alt);
}
// Reads the setting at each call, so a change in the options takes effect without installing the
// hook again.
bool MultiCore() { return AppOptions::UseMultiCore; }
bool MultiCoreSaving() { return AppOptions::UseMulticoreForSaving; }

// The widgets read these colours at every draw, so an edited option shows at the next frame.
void InstallInterfaceColors() {
    InterfaceColors::FontColor = [] { return AppOptions::FontColor; };
    InterfaceColors::FontHighlightColor = [] { return AppOptions::FontHighlightColor; };
    InterfaceColors::InterfaceColor = [] { return AppOptions::InterfaceColor; };
    InterfaceColors::HighlightColor = [] { return AppOptions::HighlightColor; };
    InterfaceColors::ButtonsColor = [] { return AppOptions::ButtonsColor; };
    InterfaceColors::HeadersColor = [] { return AppOptions::HeadersColor; };
    WidgetBehaviourHooks::HeadersFontColor = [] { return AppOptions::HeadersFontColor; };
    EditAreaColors::EditAreaColor = [] { return AppOptions::EditAreaColor; };
    EditAreaColors::EditAreaBorderHighlightColor = [] { return AppOptions::EditAreaBorderHighlightColor; };
    Frame_Services::EditAreaBorderColor = [] { return AppOptions::EditAreaBorderColor; };
    TabColors::ActiveTabColor = [] { return AppOptions::ActiveTabColor; };
    TabColors::PassiveTabColor = [] { return AppOptions::PassiveTabColor; };
    TabColors::BackgroundTabColor = [] { return AppOptions::BackgroundTabColor; };
    TabColors::ActiveTabFontColor = [] { return AppOptions::ActiveTabFontColor; };
    WidgetDrawHooks::HintsColor = [] { return AppOptions::HintsColor; };
    WidgetDrawHooks::HintsTextColor = [] { return AppOptions::HintsTextColor; };
}
} // namespace

// Points the hooks of the widget, tool, voxel, mesh and scene layers at the options, which lets
// those layers use settings without depending on AppOptions. It only assigns, so a second call
// leaves the same result. The lambdas read the statics when they are called, not when they are
// installed.
void AppOptions_InstallHooks() {
    AppOptions::StoreLayoutHook = [] { StoreLayout(); };
    // The developer switch of the options also shows an undescribed member's text keys as its hint.
    BaseClass::GetHintDebugMode = [] { return AppOptions::DebugShadersMode; };
    InstallInterfaceColors();
    WidgetRoutingHooks::GetHotKey = HotKeyOf;
    ButtonManagerHooks::RememFolderState = Remem;
    ButtonManagerHooks::MemFolderState = Mem;
    WidgetTreeHooks::GetPos = Pos;
    WidgetTreeHooks::AddWidget = AppOptions::AddWidget;
    SceneFile_Services::AddFileToRecent = Recent;
    SceneFile_Services::PostponeAutosave = AppOptions::PostponeAutosave;
    cPaintMesh_Services::UseMultiCore = MultiCore;
    MT_ChunksWriter::UseMulticoreForSaving = MultiCoreSaving;
    cTool_Services::GetSliderState = SliderOpen;
    // Maps 0, 1 and 2 to the three pick settings and returns their address, so the tool's control
    // edits the setting itself. Any other index gives null. The order of the array is the contract
    // with the callers.
    cTool_Services::PickOption = [](int Which) -> bool * {
        bool *const Flags[3] = {&AppOptions::PickFromAllLayers, &AppOptions::PickDepthToo,
                                &AppOptions::PickFromCentralPoint};
        return Which >= 0 && Which < 3 ? Flags[Which] : nullptr;
    };
    cTool_Services::AddHotKey = AppOptions::AddHotKey;
    cTool_Services::DeleteHotKey = AppOptions::DeleteHotKey;
    cTool_Services::GetHotKey = HotKeyOf;
    cTool_Services::GetHotKeyCommand = CommandOf;
    cTool_Services::CheckHotKeyRegistration = Register;
    cTool_Services::PickVertMode = [] { return int(AppOptions::PickVertMode); };
    cTool_Services::StoreToolPreset = AppOptions::StoreToolPreset;
    cTool_Services::ActivateToolPreset = AppOptions::ActivateToolPreset;
    cTool_Services::LoadPresets = [](const char *File, bool Replace) { PrManager.LoadPresets(File, Replace); };
    cTool_Services::TakeShortcutPreset = [] { return static_cast<BaseClass *>(TakeShortcutPreset()); };
    // The cast yields null for an object of another class, and ApplyShortcutPreset ignores null,
    // so a wrong object changes nothing.
    cTool_Services::ApplyShortcutPreset = [](BaseClass *p) { ApplyShortcutPreset(dynamic_cast<OnePreset *>(p)); };
    // Gives an empty preset for the caller to fill, or null when memory is short.
    cTool_Services::NewShortcutPreset = [] { return static_cast<BaseClass *>(new (std::nothrow) OnePreset); };
    cVoxel_Services::StoreToolPreset = AppOptions::StoreToolPreset;
    cVoxel_Services::ActivateToolPreset = AppOptions::ActivateToolPreset;
    cVoxel_Services::SharpVoxExtrude = [] { return AppOptions::SharpVoxExtrude; };
    cTool_Services::RememFolderState = Remem;
    cTool_Services::MemFolderState = Mem;
    // Collects the pen cursor settings into one value at each call. The result is a copy: writing
    // to it does not change the options, and a new field needs a line here to reach the tools.
    cTool_Services::PenCursor = [] {
        PenCursorOptions o;
        o.HidePenConstantlyInCapsMode = AppOptions::HidePenConstantlyInCapsMode;
        o.ShowCentralSpotInCapsMode = AppOptions::ShowCentralSpotInCapsMode;
        o.ShowPenShape = AppOptions::ShowPenShape;
        o.ShowPenAlpha = AppOptions::ShowPenAlpha;
        o.PenShapeColor = AppOptions::PenShapeColor;
        o.PenShapeColorWithCTRL = AppOptions::PenShapeColorWithCTRL;
        o.PenShapeColorWithSHIFT = AppOptions::PenShapeColorWithSHIFT;
        o.PenCircleColor = AppOptions::PenCircleColor;
        o.MessageAbovePen = AppOptions::MessageAbovePen;
        o.MessageBelowPen = AppOptions::MessageBelowPen;
        o.MessagesColor = AppOptions::MessagesColor;
        return o;
    };
    FillEdgesOptions::BorderEdgesWidth = [] { return int(AppOptions::BorderEdgesWidth); };
    FillEdgesOptions::FillBordersMode = [] { return int(AppOptions::FillBordersMode); };
    Frame_Services::ControlsIn3D = [] { return AppOptions::ControlsIn3D; };
    Frame_Services::ControlsWithGradient = [] { return AppOptions::ControlsWithGradient; };
    // A hint switched off or a moved window is kept at once, as the options dialog does.
    WidgetBehaviourHooks::SaveOptions = [] { AppOpt.Write(true); };
}
