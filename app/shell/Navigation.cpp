// The navigation row, the "NAVIGATOR" window, the button groups of other objects, their click
// dispatcher, the per-frame drag and the commands of the navigation combo box.
#include "app/shell/Navigation.h"

#include "app/core/AABoundBox.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/StdPen.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/shell/TestObj.h"
#include "app/shell/ViewOperations.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PickAcceptor.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/DockSpace.h"
#include "app/ui/FileLists.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/PropPanel.h"
#include "app/ui/PropertyPanels.h"
#include "app/ui/TextManager.h"
#include "app/ui/WidgetRouting.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"
#include "comms/main/cMacInput.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <memory>
#include <string>

// The drag in progress as the button's code plus one, 0 for none: rotate has code 0 and runs as
// mode 1. OnNavyClick sets it, and ProcessNavy clears it once the left button is up.
int CurNavyMode = 0;
// The anchor of the drag: where the cursor was at the click. Each frame's motion is measured from
// here.
int NavyClickX = 0, NavyClickY = 0;
// Halves the camera and texture motion. It is set by click codes that carry the 256 bit and
// cleared by the plain ones.
bool SlowMode = false;
// What the drag moves; null means the camera. The pointer is borrowed, so the acceptor has to live
// as long as the drag.
NavyAcceptor *TP_Global = nullptr;
BaseWidget *PenInterface::NavyBar = nullptr;

namespace navigation {
namespace {

bool LeftKey() { return _KEY(1) != 0; }
void CursorNow(int &x, int &y) {
    POINT p;
    GetCursorPos2(&p);
    x = int(p.x);
    y = int(p.y);
}
bool TabletPen() { return ::PenPressed; }
void WarpTo(int x, int y) { comms::cInput::WarpCursor(x, y, true); }
bool NoWarps() { return comms::cInput::WarpRefused(); }
void Relative(bool On) { comms::cInput::SetRelativeMouse(On); }
void MotionNow(int &dx, int &dy) { comms::cInput::RelativeMotion(dx, dy); }

// The drag in progress switched relative mouse mode on.
bool RelativeDrag = false;
// Switches relative mode off only when the drag switched it on. ProcessNavy calls this on each
// idle frame, and the flag keeps those calls from touching a mode set elsewhere.
void EndRelativeDrag() {
    if (RelativeDrag) {
        RelativeDrag = false;
        NavyInput::SetRelative(false);
    }
}

template <class F, class... A> wpcallback<PenInterface> *Call(F Function, A... Args) {
    return new wpcallback<PenInterface>(PenInterface::instance(), Function, Args...);
}

bool DropReference() { return cInterface_Services::OnDropReference(); }

// The draw callback that shows a button at full strength under the cursor.
wpcallback<PenInterface> *MouseOver() {
    const uint32_t c = AppOptions::FontColor;
    // Keeps the colour and masks the alpha for the idle state: 0xFFC0C0C0 becomes 0xA0C0C0C0. The
    // alpha is masked bit by bit, not scaled.
    const uint32_t Off = (c & 0x00FFFFFFu) | (((c >> 24) & 0xA0u) << 24);
    return Call(&PenInterface::ShowMouseOver, int(c), int(Off));
}

DrawTexRect *Button(BaseWidget *Parent, float x, float y, float w, float h, int Icon, const char *Hint) {
    DrawTexRect *b = new DrawTexRect;
    const int Atlas = GetNaviIcons();
    // Without an atlas the button simply gets no icon; it is still placed, hinted and clickable.
    // Icon counts cells of a 4 by 4 atlas.
    if (Atlas >= 0) {
        b->SetIcon(Atlas, Icon, 4, 4);
    }
    b->Color = AppOptions::FontColor;
    b->X = x;
    b->Y = y;
    b->Width = w;
    b->Height = h;
    if (Hint != nullptr && Hint[0] != 0) {
        b->SetHint(Hint);
    }
    Parent->AddSubWidget(b);
    return b;
}

// Code is 105, 106 or 107. The label has no text of its own: its draw callback is OnNavyClick,
// which sees a code of 100 or more and writes the current value into it.
void Label(BaseWidget *Parent, float x, float y, float h, int Code) {
    TextWidget *t = new TextWidget;
    t->X = x;
    t->Y = y;
    t->Width = h + 60;
    t->Height = h;
    t->AddCallback(WM_Draw, Call(&PenInterface::OnNavyClick, Code, intptr_t(0)), false);
    Parent->AddSubWidget(t);
}

// "NavigationPresets/Name.navigation" to "Name", the extension matched without regard to case.
std::string PresetName(const char *Path) {
    std::string s = Path;
    const std::string Folder = "NavigationPresets/";
    // The folder is matched with exact case, unlike the extension:
    // "NavigationPresets/My.Navigation" gives "My".
    if (s.compare(0, Folder.size(), Folder) == 0) {
        s.erase(0, Folder.size());
    }
    const std::string Ext = ".navigation";
    // The length test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the extension.
    if (s.size() >= Ext.size() && strcasecmp(s.c_str() + s.size() - Ext.size(), Ext.c_str()) == 0) {
        s.erase(s.size() - Ext.size());
    }
    return s;
}

struct ComboLine {
    const char *Key;
    int Code;   // 0: a separator
    bool Hint;  // the key + "_HINT"
    int VK;     // default hotkey, 0 none
    bool Ctrl;
};
// Codes are the cases of PenInterface::SelView, so a new line needs a case there. 1 to 6 index its
// table of views, and 11 to 15 become the pivot types 0 to 4.
const ComboLine ViewLines[] = {
    {nullptr, 0, false, 0, false},
    {"VIEW_FRONT", 1, false, 98, false},
    {"VIEW_BACK", 2, false, 104, false},
    {"VIEW_LEFT", 3, false, 100, false},
    {"VIEW_RIGHT", 4, false, 102, false},
    {"VIEW_TOP", 5, false, 103, false},
    {"VIEW_BOTTOM", 6, false, 97, false},
    {nullptr, 0, false, 0, false},
    {"ADD_CAM_PRESET", 7, true, 38, true},
    {"DEL_CAM_PRESET", 8, true, 40, true},
    {"PREV_CAM_PRESET", 9, true, 37, true},
    {"NEXT_CAM_PRESET", 10, true, 39, true},
    {nullptr, 0, false, 0, false},
    {"rotate_around_curr_pick_point", 11, true, 0, false},
    {"rotate_around_world_center", 12, true, 0, false},
    {"rotate_around_last_draw_point", 13, true, 0, false},
    {"rotate_around_bound_box_center", 14, true, 0, false},
    {"rotate_around_custom_point", 15, true, 0, false},
};
// 257 to 259 select background modes 0 to 2, and 300 to 302 select reference images 0 to 2; both
// are found by subtraction in SelView, so each run has to stay contiguous.
const ComboLine BackgroundLines[] = {
    {"GradientBackground", 257, true, 0, false},
    {"ImageBackground", 258, true, 0, false},
    {"PanoramaBackground", 259, true, 0, false},
    {nullptr, 0, false, 0, false},
    {"ChooseTopColor", 260, true, 0, false},
    {"ChooseBottomColor", 261, true, 0, false},
    {"ChooseBackgrImage", 262, true, 0, false},
    {"ChoosePanoramaImage", 263, true, 0, false},
    {nullptr, 0, false, 0, false},
    {"ChooseXRefImage", 300, true, 0, false},
    {"ChooseYRefImage", 301, true, 0, false},
    {"ChooseZRefImage", 302, true, 0, false},
    {"EditRefImagesPlacement", 303, true, 0, false},
};

// With a Combo the lines go through the combo box, otherwise straight into Menu; separators go
// through Menu in both cases. The combo box's own list therefore passes the same object twice.
void AddLines(TextMenu *Menu, ComboBox *Combo, const ComboLine *Lines, int Count) {
    for (int i = 0; i < Count; i++) {
        const ComboLine &l = Lines[i];
        if (l.Key == nullptr) {
            Menu->AddSeparator();
            continue;
        }
        const std::string Hint = l.Hint ? std::string(l.Key) + "_HINT" : std::string();
        BaseWidget *Line =
            Combo != nullptr ? Combo->AddLine(l.Key, Hint.c_str()) : Menu->AddLine(l.Key, Hint.c_str(), nullptr);
        if (Line == nullptr) {
            continue;
        }
        Line->AddCallback(WM_LeftDown, Call(&PenInterface::SelView, l.Code), false);
        if (l.VK != 0) {
            // The "$" name is set before the registration, which receives the widget and the
            // default keys but no separate name. Lines without a default key are left unnamed and
            // unregistered here.
            Line->Name.Assign((std::string("$") + l.Key).c_str());
            CheckHotKeyRegistration(Line, l.VK, false, l.Ctrl, false);
        }
    }
}

// Reads the preset into a fresh scheme first: a missing or damaged file leaves the events in
// use as they are.
void LoadNaviPreset(const char *Name) {
    const std::string Path =
        comms::cIO::ResolveReadPath((std::string("NavigationPresets/") + Name + ".navigation").c_str()).ToCharPtr();
    BaseClass *Scheme = cShell_Services::NaviScheme();
    if (Scheme == nullptr) {
        comms::cLog::Warning("No navigation scheme to load %s into", Path.c_str());
        return;
    }
    // A new object of the scheme's own class, freed on each way out of the function.
    std::unique_ptr<BaseClass> Fresh(Scheme->new_element());
    // The tests run in order: the scheme in use is handed to Copy only after the file has been
    // read completely into Fresh. Options are written only when all of them pass.
    if (Fresh == nullptr || !Fresh->SafeReadFromFile(Path.c_str()) || !Fresh->Copy(Scheme, false)) {
        comms::cLog::Warning("The navigation preset %s could not be read; the navigation stays as it was",
                             Path.c_str());
        return;
    }
    AppOpt.Write(true);
}

// Fits CreateExtraNavy to the hook's signature. The pointer travels as an integer because the
// values 0 and 1 have meanings of their own there.
void ExtraNavyFromPanel(BaseWidget *Parent, int x, int y, int Size, void *Acceptor) {
    PenInterface::CreateExtraNavy(Parent, x, y, Size, reinterpret_cast<intptr_t>(Acceptor), "NAVY_RORATE_HINT",
                                  "NAVY_MOVE_HINT", "NAVY_SCALE_HINT", "NAVY_CENTER_HINT");
}

} // namespace
} // namespace navigation

#define PELM_NAVYINPUT_ENTRIES(X, T)                                                               \
    X(T, LeftDown, navigation::LeftKey, Seam)                                                      \
    X(T, Cursor, navigation::CursorNow, Seam)                                                      \
    X(T, PenPressed, navigation::TabletPen, Seam)                                                  \
    X(T, Warp, navigation::WarpTo, Seam)                                                           \
    X(T, WarpRefused, navigation::NoWarps, Seam)                                                   \
    X(T, SetRelative, navigation::Relative, Seam)                                                  \
    X(T, Motion, navigation::MotionNow, Seam)
// The drag code reads and steers the pointer only through these entries, so replacing them lets a
// drag run without a real mouse.
PELM_HOOK_TABLE(NavyInput, PELM_NAVYINPUT_ENTRIES)

int GetNaviIcons() {
    // One cached texture per theme, so a change of theme picks the other atlas at the next call
    // without dropping the first.
    static comms::cRenderCachedID Dark, Light;
    if (IsDark()) {
        return Dark.Get([] { return IRS->GetTextureID("Textures/dark/Navigation.tga", true); });
    }
    return Light.Get([] { return IRS->GetTextureID("Textures/light/Navigation.tga", true); });
}

void PenInterface::CreateNavigationControls(BaseWidget *Parent) {
    BaseWidget *Into = Parent != nullptr ? Parent : Toolset;
    if (Into == nullptr) {
        return;
    }
    const float h = float(ToolsetHeight);
    const int c = int(h - 3);
    // The row is laid out in cells of c, counted from the right edge. With h = 33 and a width of
    // 1920, c is 30 and x0 is 1470: button k stands at 1470 + 30k, the orthographic switch at 1770
    // and the combo box at 1800.
    const int x0 = Parent != nullptr ? int(Parent->Width) - 15 * c : int(IRS->GetViewPort().w) - 15 * c;
    const float y = Parent != nullptr ? -2.0f : float(int(h - float(MenuHeight)));
    const float LabelX = float(x0 - int(2 * h));
    struct Row {
        int Icon;
        const char *Hint;
        int Code;
    };
    // Listed from left to right. The loop below picks out rows 0, 1, 6, 7 and 8 by position for
    // labels, the right click and hotkeys, so moving a row means changing those tests too.
    static const Row Rows[] = {
        {6, "LIGHT_AMBIENT_HINT", 6}, {5, "LIGHT_BRIGHTNESS_HINT", 5}, {4, "MOVE_LIGHT_HINT", 4},
        {1, "NAVY_RORATE_HINT", 0},   {2, "NAVY_MOVE_HINT", 1},        {3, "NAVY_SCALE_HINT", 2},
        {10, "NAVY_FOV_HINT", 7},     {12, "NAVG_FRAME_HINT", 34},     {13, "NAVY_FRAME2_HINT", 35},
        {0, "NAVY_CENTER_HINT", 3},
    };
    for (int k = 0; k < 10; k++) {
        const Row &r = Rows[k];
        DrawTexRect *b = navigation::Button(Into, float(x0 + k * c), y, float(c), h, r.Icon, r.Hint);
        b->AddCallback(WM_Draw, navigation::MouseOver(), false);
        b->AddCallback(WM_LeftDown, navigation::Call(&PenInterface::OnNavyClick, r.Code, intptr_t(0)), false);
        if (k == 0) {
            // The three labels share one place. That works because each shows text only in its own
            // drag mode and is empty otherwise: 106 belongs to mode 7, 105 to mode 6 and 107 to
            // mode 8.
            navigation::Label(Into, LabelX, y, h, 106);
        } else if (k == 1) {
            navigation::Label(Into, LabelX, y, h, 105);
        } else if (k == 6) {
            // The left button drags the field of view; the right one sends 32, which sets it back
            // to 50 degrees at once.
            b->AddCallback(WM_RightDown, navigation::Call(&PenInterface::OnNavyClick, 32, intptr_t(0)), false);
            navigation::Label(Into, LabelX, y, h, 107);
        } else if (k == 7) {
            b->Name.Assign("$NAVIFRAME");
            CheckHotKeyRegistration(b, 65, true, false, false);
        } else if (k == 8) {
            b->Name.Assign("$NAVIFRAME2");
            CheckHotKeyRegistration(b, 90, true, false, false);
        }
    }
    DrawTexRect *Ortho =
        navigation::Button(Into, float(x0 + 10 * c), y, float(c), h, isOrthoCamera ? 11 : 7, "VIEW_ORTHO_HINT");
    Ortho->AddCallback(WM_Draw, navigation::Call(&PenInterface::ShowOrtho), false);
    Ortho->AddCallback(WM_LeftDown, navigation::Call(&PenInterface::ToggleOrthoCamera), false);

    ComboBox *Combo = new ComboBox;
    Combo->X = float(x0 + 11 * c);
    Combo->Y = -1;
    Combo->Width = float(5 * c);
    Combo->Height = 20;
    Combo->MaxFrameHeight = 500;
    Into->AddSubWidget(Combo);
    // This has to stay the first line: SelView sets Selected back to 0 after a command, so the
    // closed box shows this caption again.
    Combo->AddLine("SELECT_VIEW", "");
    Combo->AddCallback(WN_FileDropped, navigation::Call(&navigation::DropReference), false);
    ClassArray<_str> Files;
    CreateSortedFileList("NavigationPresets/", "*.Navigation", Files);
    if (Files.Count() > 0) {
        auto *Line = static_cast<TextWidget *>(Combo->AddLine("Custom_scheme", ""));
        TextMenu *Schemes = Line != nullptr ? Combo->AddSubmenu(Line, "") : nullptr;
        for (int i = 0; Schemes != nullptr && i < Files.Count(); i++) {
            // All preset lines share code 255. SelView tells them apart by reading the clicked
            // line's text back as the preset name, dropping the "#" put in front here.
            const std::string Text = "#" + navigation::PresetName(Files[i]->cpchar());
            TextWidget *s = Schemes->AddLine(Text.c_str(), "", nullptr);
            if (s != nullptr) {
                s->AddCallback(WM_LeftDown, navigation::Call(&PenInterface::SelView, 255), false);
            }
        }
    }
    BaseWidget *Edit = Combo->AddLine("edit_navi", "edit_navi_HINT");
    if (Edit != nullptr) {
        Edit->AddCallback(WM_LeftDown, navigation::Call(&PenInterface::SelView, 16), false);
    }
    auto *Background = static_cast<TextWidget *>(Combo->AddLine("Background", "Background_HINT"));
    if (TextMenu *Sub = Background != nullptr ? Combo->AddSubmenu(Background, "") : nullptr) {
        // The submenu is a plain TextMenu, so no combo box is passed and the lines go into it
        // directly.
        navigation::AddLines(Sub, nullptr, navigation::BackgroundLines, int(std::size(navigation::BackgroundLines)));
    }
    navigation::AddLines(Combo, Combo, navigation::ViewLines, int(std::size(navigation::ViewLines)));
    // Runs last, when all lines and their hotkey names exist.
    RefreshHotkeysAssignment(Combo);
}

void PenInterface::CreateNavyBar() {
    BaseWidget *w = CreatePopUpWindow("NAVIGATOR", "Navy", Rct{-400, float(MenuHeight + 16), 100, 32}, false, 70, 700,
                                      80, 500, false, false, true);
    NavyBar = w;
    // The address of the static slot is registered, not the window itself, so the slot has to
    // outlive the registration.
    BaseWidget::AddImportantWidget(&NavyBar);
    static const char *const Hints[] = {"NAVY_RORATE_HINT", "NAVY_MOVE_HINT", "NAVY_SCALE_HINT"};
    for (int i = 0; i < 3; i++) {
        DrawTexRect *b = navigation::Button(w, float(2 + 32 * i), -4, 32, 32, 1 + i, Hints[i]);
        b->AddCallback(WM_Draw, navigation::MouseOver(), false);
        // Adding 256 makes these the slow versions of codes 0 to 2. The Acceptor of 0 makes them
        // move the camera.
        b->AddCallback(WM_LeftDown, navigation::Call(&PenInterface::OnNavyClick, 256 + i, intptr_t(0)), false);
    }
}

void PenInterface::CreateExtraNavy(BaseWidget *Parent, int x, int y, int Size, intptr_t Acceptor,
                                   const char *RotateHint, const char *MoveHint, const char *ScaleHint,
                                   const char *ResetHint) {
    if (Parent == nullptr) {
        return;
    }
    const char *Hints[] = {RotateHint, MoveHint, ScaleHint, ResetHint};
    static const int Icons[] = {1, 2, 3, 0};
    for (int i = 0; i < 4; i++) {
        // A null hint leaves its button out and closes the gap, because x advances only after a
        // button is made. With Size 32 and no MoveHint, rotate stands at x, scale at x + 32 and
        // reset at x + 64.
        if (Hints[i] == nullptr) {
            continue;
        }
        DrawTexRect *b = navigation::Button(Parent, float(x), float(y), float(Size), float(Size), Icons[i], Hints[i]);
        b->AddCallback(WM_Draw, navigation::MouseOver(), false);
        b->AddCallback(WM_LeftDown, navigation::Call(&PenInterface::OnNavyClick, 256 + i, Acceptor), false);
        x += Size;
    }
}

// Serves as click and as draw callback. Codes from 100 up write a label's text and answer false;
// 3, 32, 34 and 35 act at once; the others only start a drag, which ProcessNavy carries out frame
// by frame.
bool PenInterface::OnNavyClick(int Code, intptr_t Acceptor) {
    // 258 becomes code 2 with SlowMode on, and a plain 2 turns it off. Label codes leave SlowMode
    // alone, since labels are drawn while a drag is running and would otherwise change its speed.
    if ((Code & 256) != 0) {
        Code &= ~256;
        if (Code < 100) {
            SlowMode = true;
        }
    } else if (Code < 100) {
        SlowMode = false;
    }
    if (Code >= 100) {
        auto *t = dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget);
        if (t == nullptr || Code < 105 || Code > 107) {
            return false;
        }
        char Text[32] = "";
        if (Code == 106 && CurNavyMode == 7) {
            // The factor lies slightly above 100 because the cast cuts the fraction off: 0.2899999
            // gives 29.0003 and shows 29, where a plain 100 would show 28.
            std::snprintf(Text, sizeof Text, "%d", int(AppOptions::LightAmbient * 100.001f));
        } else if (Code == 105 && CurNavyMode == 6) {
            std::snprintf(Text, sizeof Text, "%d", int(100 * GlobalLightList[0].Length()));
        } else if (Code == 107 && CurNavyMode == 8 && GetViewer() != nullptr) {
            std::snprintf(Text, sizeof Text, "%d", int(GetViewer()->m_State.FovDeg));
        }
        // Outside the label's own mode Text is still empty, which clears the value left from the
        // last drag.
        t->Text.Assign(Text);
        return false;
    }
    float x, y, w, h;
    switch (Code) {
    case 32:
        if (comms::cViewer *Viewer = GetViewer()) {
            Viewer->m_State.FovDeg = 50;
            Viewer->Update();
        }
        return true;
    case 3:
        // 0 and 1 are markers, not addresses, and have to be sorted out before the cast; both
        // reset the cameras.
        if (Acceptor == 0 || Acceptor == 1) {
            ResetCameras();
        } else {
            reinterpret_cast<NavyAcceptor *>(Acceptor)->tex_reset();
        }
        return true;
    case 34:
        // The four values are used only when EmptyDockRect answers true. The object is framed in
        // the area the docks leave free, and the rectangle is passed as edges, hence x + w and y +
        // h.
        if (EmptyDockRect(&x, &y, &w, &h) && GetFreeViewer() != nullptr) {
            const AABoundBox Box = BasicTool::ActiveTool()->GetActiveAABB();
            GetFreeViewer()->Frame(comms::cBounds(Box.Min, Box.Max), comms::cMat4::Identity,
                                   comms::cRect(x, y, x + w, y + h));
            // The middle of the box also becomes the world centre: corners (0, 0, 0) and (2, 4, 6)
            // give (1, 2, 3).
            WorldCenter = (Box.Min + Box.Max) * 0.5f;
        }
        return true;
    case 35:
        if (EmptyDockRect(&x, &y, &w, &h) && GetFreeViewer() != nullptr) {
            const comms::cVec3 p = PMS.LastPick.Point;
            // Frames a cube around the last picked point reaching three pen radii each way: a
            // radius of 2 gives a cube with a side of 12.
            const float r = 3 * GeneralPen::PenRadius;
            const comms::cVec3 d(r, r, r);
            GetFreeViewer()->Frame(comms::cBounds(p - d, p + d), comms::cMat4::Identity,
                                   comms::cRect(x, y, x + w, y + h));
        }
        return true;
    default:
        break;
    }
    // The held button now belongs to the drag, so it is hidden from the widgets here and again on
    // each frame of the drag.
    Widgets::lPressed = false;
    CurNavyMode = Code + 1;
    NavyInput::Cursor(NavyClickX, NavyClickY);
    // Relative mode is the fallback for a system that refuses to move the cursor. The flag
    // prevents a second switch and tells EndRelativeDrag that there is something to undo.
    if (!navigation::RelativeDrag && NavyInput::WarpRefused()) {
        navigation::RelativeDrag = true;
        NavyInput::SetRelative(true);
    }
    if (Acceptor == 0) {
        TP_Global = nullptr;
    } else if (Acceptor == 1) {
        // The choice between mask and material is made at the click and holds for the whole drag,
        // even if MtlNavyType changes meanwhile.
        TP_Global = MtlNavyType != 0 ? &TransMask : &TransMtl;
    } else {
        TP_Global = reinterpret_cast<NavyAcceptor *>(Acceptor);
    }
    return true;
}

void ProcessNavy() {
    BaseWidget *Preview = PenInterface::ColorTexturePreview;
    bool PreviewShown = Preview != nullptr;
    // Walks up all the parents, because a hidden one hides the preview too. This stands before the
    // early return so that the rectangle is cleared even when nothing is being dragged.
    for (BaseWidget *w = Preview; w != nullptr && PreviewShown; w = w->GetParentWidget()) {
        PreviewShown = w->IsVisible();
    }
    if (!PreviewShown) {
        std::fill(std::begin(PMS.TexPreviewRect), std::end(PMS.TexPreviewRect), 0.0f);
    }
    // The release is noticed by polling: the first frame without the button ends the drag and
    // applies no further motion.
    if (!NavyInput::LeftDown()) {
        CurNavyMode = 0;
    }
    if (CurNavyMode == 0) {
        navigation::EndRelativeDrag();
        return;
    }
    Widgets::lPressed = false;
    int px = 0, py = 0;
    if (navigation::RelativeDrag) {
        NavyInput::Motion(px, py);
        // Motion is turned into a position beside the anchor so that the code below serves both
        // modes. With the anchor at (400, 300) and a motion of (5, -2), the position is (405, 298)
        // and dx, dy come out as 5 and -2.
        px += NavyClickX;
        py += NavyClickY;
    } else {
        NavyInput::Cursor(px, py);
    }
    const bool Pen = NavyInput::PenPressed();
    // A pen doubles the motion and slow mode halves it, so a pen in slow mode moves at 1. Only fx
    // and fy are scaled; the light and field of view modes take the plain pixel counts.
    const float r = (Pen ? 2.0f : 1.0f) * (SlowMode ? 0.5f : 1.0f);
    const int dx = px - NavyClickX, dy = py - NavyClickY;
    const float fx = float(dx) * r, fy = float(dy) * r;
    const Rct V = IRS->GetViewPort();
    const float cx = V.w / 2, cy = V.h / 2;
    switch (CurNavyMode) {
    case 1:
        TP_Global != nullptr ? TP_Global->tex_rotate(cx, cy, fx / 100) : MoveCamera(fx, fy, 0);
        break;
    case 2:
        TP_Global != nullptr ? TP_Global->tex_translate(-fx, fy) : MoveCamera(fx, fy, 1);
        break;
    case 3:
        // The factor is relative to the current size: 50 scaled pixels to the right give 1.5, and
        // 50 to the left give 0.5.
        TP_Global != nullptr ? TP_Global->tex_scale(cx, cy, 1 + fx / 100, 1 + fx / 100) : MoveCamera(fx, fy, 2);
        break;
    case 9:
        // Stretches one axis while shrinking the other: 20 scaled pixels give 0.8 and 1.2. It has
        // no counterpart for the camera, so without an acceptor nothing moves.
        if (TP_Global != nullptr) {
            TP_Global->tex_scale(cx, cy, 1 - fx / 100, 1 + fx / 100);
        }
        break;
    case 5:
        MoveLight(GlobalLightList[0], dx, dy);
        break;
    case 6:
        MoveLightBright(GlobalLightList[0], dx, 0);
        break;
    case 7:
        MoveLightAmbient(dx, 0);
        break;
    case 8:
        ChangeFov(dx, 0);
        break;
    default:
        break;
    }
    // In relative mode the window system holds the cursor and each read is the motion since
    // the last frame: the anchor stays, nothing is warped.
    if (Pen && !navigation::RelativeDrag) {
        // With a pen the cursor is not warped back; the anchor follows it instead, so the next
        // frame again measures only the new motion. No move event is queued in this case.
        NavyClickX = px;
        NavyClickY = py;
        return;
    }
    if (!navigation::RelativeDrag && (px != NavyClickX || py != NavyClickY)) {
        // Putting the mouse back on the anchor makes the next difference a fresh step and keeps a
        // long drag from stopping at the screen's edge. An unmoved cursor needs no warp.
        NavyInput::Warp(NavyClickX, NavyClickY);
    }
    // The widgets see the pointer on the anchor at once (event rows count upward).
    float ViewerH = 0;
    if (comms::cRender::s_Viewer != nullptr) {
        const comms::cRect &R = comms::cRender::s_Viewer->m_State.Viewport;
        ViewerH = R.Bottom - R.Top;
    }
    auto *Move = new comms::cInput::Event;
    Move->Kind = comms::cInput::KindMove;
    // The row is flipped from counting downward: an anchor at y 300 in a viewport 1080 high
    // becomes 780. Without a viewer the height stays 0.
    Move->MousePos = comms::cVec2(float(NavyClickX), ViewerH - float(NavyClickY));
    // A refused event still belongs to this function and is freed here; an accepted one is left to
    // the queue.
    if (!comms::cInput::AddEvent(Move)) {
        delete Move;
    }
}

bool PenInterface::SelView(int Code) {
    // In the order of codes 1 to 6: front, back, left, right, top, bottom. Code - 1 is the index,
    // so the order has to match ViewLines.
    static const comms::cFreeViewer::OrthoView::Enum Views[] = {
        comms::cFreeViewer::OrthoView::AlongNegZ, comms::cFreeViewer::OrthoView::AlongPosZ,
        comms::cFreeViewer::OrthoView::AlongNegX, comms::cFreeViewer::OrthoView::AlongPosX,
        comms::cFreeViewer::OrthoView::AlongNegY, comms::cFreeViewer::OrthoView::AlongPosY,
    };
    switch (Code) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        if (comms::cFreeViewer *Viewer = GetFreeViewer()) {
            Viewer->SetView(Views[Code - 1]);
        }
        break;
    case 7:
        StdPenTool::AddCamShortcut();
        break;
    case 8:
        StdPenTool::DelCamShortcut(-1);
        break;
    case 9:
        StdPenTool::ActivateCamShortcut(-1, true);
        break;
    case 10:
        StdPenTool::ActivateCamShortcut(1, true);
        break;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        AppOptions::PivotType = Code - 11;
        AppOpt.Write(true);
        break;
    case 16:
        cShell_Services::ResetNaviKeyStage();
        ShowModalMessageBox(TextManager::GetText("NAVI_DECRIPTION"), TextManager::GetText("NAVI_SETUP"),
                            StdButtons::OkCancel(), 0, cShell_Services::NaviScheme(), nullptr, nullptr, 0);
        AppOpt.Write(true);
        break;
    case 255:
        // The preset's name comes from the clicked line itself, so this code works only from a
        // text widget's callback; with another current widget nothing is loaded.
        if (auto *Line = dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget)) {
            const char *Text = Line->Text.cpchar();
            navigation::LoadNaviPreset(Text[0] == '#' ? Text + 1 : Text);
        }
        break;
    case 257:
    case 258:
    case 259:
        AppOptions::UseBackgrImage = Code - 257;
        break;
    case 260:
    case 261: {
        // Choosing either colour switches to the gradient background, even when the picker is then
        // cancelled. The picker edits a copy, so a cancel leaves the stored colour as it was.
        AppOptions::UseBackgrImage = 0;
        uint32_t &Slot = Code == 260 ? AppOptions::TopBackgroundColor : AppOptions::BottomBackgroundColor;
        unsigned Color = Slot;
        if (ShowColorPickerDialog(Color)) {
            Slot = Color;
        }
        break;
    }
    case 262:
        cShell_Services::SelectTexture(&AppOptions::BackgrImage);
        AppOptions::UseBackgrImage = 1;
        break;
    case 263:
        cShell_Services::SelectTexture(&AppOptions::SkyBoxImage);
        AppOptions::UseBackgrImage = 2;
        break;
    case 300:
    case 301:
    case 302:
        cShell_Services::SelectRefImage(Code - 300);
        break;
    case 303:
        cShell_Services::ActivateRefImages();
        break;
    default:
        break;
    }
    BaseWidget *w = BaseWidget::CurrentWidget;
    // Looks at the clicked widget, its parent and its grandparent, then gives up. If a combo box
    // is among them it returns to its first line; a call from elsewhere changes no selection.
    for (int Up = 0; Up < 3 && w != nullptr; Up++, w = w->GetParentWidget()) {
        if (auto *Combo = dynamic_cast<ComboBox *>(w)) {
            Combo->Selected = 0;
            break;
        }
    }
    return true;
}

void Navigation_InstallHooks() {
    // A program started again in the same process begins without a drag.
    CurNavyMode = 0;
    SlowMode = false;
    TP_Global = nullptr;
    // The hooks return the variables' values at the time of each call, so code that polls them
    // sees a drag begin and end without being notified.
    WidgetRoutingHooks::CurNavyMode = [] { return CurNavyMode; };
    cTool_Services::TP_Global = [] { return TP_Global; };
    cInterface_Services::CreateNavyBar = PenInterface::CreateNavyBar;
    PropertyPanelHooks::CreateNavigation = navigation::ExtraNavyFromPanel;
}
