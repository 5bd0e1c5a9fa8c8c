// The tool panel builder: the options bar's controls, the collapsible sliders, the pen and
// lock icons, the depth, pen and channel sets, the pressure-dependence controls of the top
// bar, the parameter and floating slider windows, the left panel's width and background.
#include "app/options/AppOptions.h"
#include "app/panels/PanelCalls.h"
#include "app/panels/ToolPanels.h"
#include "app/reflection/Enumerator.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/DockSpace.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"
#include "app/ui/UniText.h"
#include "app/ui/VScroller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

// Fills two strips of widgets: the options bar, where a new control goes at X equal to the summed
// widths so far, and the left column, where the same idea runs downward. The order of the add
// calls is therefore the order on screen, and a strip must be emptied before it is filled again.
// Controls hold addresses of static pen settings; press callbacks change those settings, and draw
// callbacks read them back to pick icon cells and colours. A collapsed slider is a stored state,
// so toggling it rebuilds the strips through the active tool. The windows are found again by name,
// which is why the name formats must agree between creating and destroying code.
int PenInterface::StdSliderWidth = 140;
BaseWidget *PenInterface::DepthPalette = nullptr;
BaseWidget *PenInterface::ColorPalette = nullptr;
BaseWidget *PenInterface::SpeclPalette = nullptr;
BaseWidget *PenInterface::PenopPalette = nullptr;
// CalcLeftToolsetWidth rewrites the first three: column count, icon size and the side margin dlw,
// which it adds twice to the panel width. MinTW is the whole panel width in narrow mode.
int IconSize = 32, NCol = 1, dlw = 3, MinTW = 6;
// Left and right edge of the colour dependence box in the top bar, set once when it is built and
// refreshed by SetupDependX at its draws.
int DependX = 0, DependX1 = 0;

namespace {

using panels::Call;
using panels::Place;
using panels::Target;

// The offsets and heights below are paired against this: Y 2 with H - 4, or Y 4 with H - 8, leaves
// equal margins above and below.
constexpr int H = PenInterface::ToolsetHeight;

// Callbacks keep a name's address for the life of the bar; names are kept for the process.
const char *Kept(const char *Name) {
    static std::set<std::string> Names;
    // A set never moves its strings when it grows, so the returned pointer stays valid, and a name
    // asked for twice gives the same pointer. A null name becomes the empty string.
    return Names.insert(Name != nullptr ? Name : "").first->c_str();
}

// Controls made while there is no bar (or no root) go into a hidden holder among the active
// widgets: callers still get a live widget, and the tree frees it rather than losing it.
BaseWidget *Holder() {
    static BaseWidget *Kept = nullptr;
    if (Kept == nullptr) {
        BaseWidget *h = new BaseWidget;
        if (h == nullptr || Widgets::AddActiveWidget(h) < 0) {
            delete h;
            return nullptr;
        }
        h->Flags &= ~uint32_t(WidgetVisible);
        Kept = h;
        BaseWidget::AddImportantWidget(&Kept);
    } else if (Kept->SubWidgets.Count() > 256) {
        // The holder is emptied when a new request finds more than 256 children in it. A pointer
        // to a control made without a bar should thus not be kept across later add calls.
        Kept->DestroySubWidgets();
    }
    return Kept;
}

void AddTo(BaseWidget *Parent, BaseWidget *w) {
    if (Parent == nullptr) {
        Parent = Holder();
    }
    if (Parent != nullptr) {
        Parent->AddSubWidget(w);
    }
}

template <class W> W *Append(W *w, float y, float Width, float Height) {
    // X is read before the widget joins the bar, otherwise its own width could count. With visible
    // widths of 4 and 32 already there, the next control starts at 36.
    w->X = float(PenInterface::GetToolsetWidth());
    w->Y = y;
    w->Width = Width;
    w->Height = Height;
    AddTo(PenInterface::Toolset, w);
    return w;
}

// A name without a stored state counts as expanded, so a new slider shows until somebody collapses
// it.
bool Expanded(const char *Name) {
    const SliderState *State = AppOptions::GetSliderState(Name, false);
    return State == nullptr || State->State;
}

// One hidden slider per form, never in a tree: settings on it show nowhere.
SimpleSlider *StandBy(int Form) {
    // Callers write to the returned slider without a null test, for example to set VisibleScale,
    // so a collapsed slider still needs a real object. Form 0 stands for int sliders, 1 for float
    // sliders at scale 100 and 2 for those at scale 1. Collapsed sliders of one form share the
    // object, so nothing written to it can be relied on later.
    static SimpleSlider *Forms[3] = {};
    if (Forms[Form] == nullptr) {
        Forms[Form] = new SimpleSlider;
        Forms[Form]->Flags &= ~uint32_t(WidgetVisible);
    }
    return Forms[Form];
}

// Builds the part common to int and float sliders with no value bound and a range of 0 to 1; the
// caller then sets the value address and the real limits.
SimpleSlider *NewSlider(const char *Name, const char *Hint, int Width, float Scale) {
    SimpleSlider *s = new SimpleSlider(AppOptions::InterfaceColor, nullptr, 0, 1);
    s->Caption.Assign(TextManager::GetText(Name));
    s->SetHint(Hint);
    s->CaptionFont = 12;
    s->VisibleScale = Scale;
    // The given width is a minimum. A caption 120 wide needs 168, so a requested 140 grows to 168,
    // while a caption 60 wide needs 108 and the slider stays at 140.
    const int Fit = GetTextWidth(s->Caption.cpchar()) + 48;
    return Append(s, 0, float(std::max(Width, Fit)), float(H));
}

// Tests the collapsed state before anything is created, so a collapsed slider adds no width to the
// bar. The slider keeps the address of Value, which must outlive it; the callers here pass static
// settings.
SimpleSlider *FloatSlider(int Form, const char *Name, const char *Hint, int Width, float *Value, float Min, float Max,
                          float Scale) {
    if (!Expanded(Name)) {
        return StandBy(Form);
    }
    SimpleSlider *s = NewSlider(Name, Hint, Width, Scale);
    s->FloatValue = Value;
    s->MinValue = Min;
    s->MaxValue = Max;
    return s;
}

FrameWidget *Separator(float y, float Height) {
    FrameWidget *Line = new FrameWidget;
    Line->FrameTexture = -256;
    Line->Color = AppOptions::InterfaceColor;
    return Append(Line, y, 2, Height);
}

int TextW(const char *Key) { return GetTextWidth(TextManager::GetText(Key)); }

int IconSheet16() {
    static int Sheet = -2;
    // -2 means the sheet has not been asked for yet. The theme at the first call picks the file,
    // and the result is kept for later calls.
    if (Sheet == -2) {
        Sheet = IRS->GetTextureID(IsDark() ? "textures/dark/Icons16.tga" : "textures/light/Icons16.tga", false);
    }
    return Sheet;
}

// Draw and Press work as a pair on one flag: Press flips it and Draw shows it. The cell set here
// is just a start value, replaced when Draw first runs.
void AddLockIcon(const char *Hint, bool (*Draw)(), bool (*Press)()) {
    static int Shader = -2;
    if (Shader == -2) {
        Shader = IRS->GetScreenShader("hud_smooth");
    }
    DrawTexRect *Icon = new DrawTexRect;
    Icon->SetIcon(GetLocks(), 0, 2, 1);
    Icon->Color = 0xFFFFFFFFu;
    Icon->Shader = Shader;
    Icon->SetHint(Hint);
    Append(Icon, float((H - 16) / 2), 16, 16);
    Icon->AddCallback(WM_Draw, Call(Draw), false);
    Icon->AddCallback(WM_LeftDown, Call(Press), true);
}

bool LockCell(bool On) {
    // The widget comes from CurrentWidget, which lets one function serve both locks. A null or a
    // widget of another type fails the cast and is left alone. A set lock shows cell 0, an open
    // one cell 1.
    if (DrawTexRect *Icon = dynamic_cast<DrawTexRect *>(BaseWidget::CurrentWidget)) {
        Icon->SetIcon(GetLocks(), On ? 0 : 1, 2, 1);
    }
    return false;
}

bool TexRectHighlight() {
    BaseWidget *w = BaseWidget::CurrentWidget;
    if (w != nullptr) {
        // Only the alpha differs: full under the mouse, 0xD0 otherwise.
        w->Color = (w->Flags & WidgetMouseOver) != 0 ? 0xFFFFFFFFu : 0xD0FFFFFFu;
    }
    return false;
}

void DestroyRootChild(const char *ID) {
    BaseWidget *Root = PenInterface::Root;
    // The loop goes on after a match, so several windows of the same name all go. Widgets already
    // dead are skipped, and hiding comes first so that a window awaiting removal is no longer
    // visible.
    for (int i = 0; Root != nullptr && i < Root->SubWidgets.Count(); i++) {
        BaseWidget *c = Root->SubWidgets[i];
        if (c != nullptr && !c->IsDead() && std::strcmp(c->Name.cpchar(), ID) == 0) {
            c->Flags &= ~uint32_t(WidgetVisible);
            c->Destroy();
        }
    }
}

// Area is written only when the result is true; callers must not read it after false.
bool HasEmptyDock(Rct &Area) {
    float x = 0, y = 0, w = 0, h = 0;
    if (DockSpace::EmptyDock == nullptr || !EmptyDockRect(&x, &y, &w, &h)) {
        return false;
    }
    Area = Rct{x, y, w, h};
    return true;
}

} // namespace

// Each theme's sheet is loaded once; the theme is asked at every call.
int GetLocks() {
    static int Dark = -2, Light = -2;
    // The reference picks the slot of the current theme, so loading below fills that slot alone
    // and switching back later reuses the first sheet.
    int &Slot = IsDark() ? Dark : Light;
    if (Slot == -2) {
        Slot = IRS->GetTextureID(IsDark() ? "Textures/dark/Locks.tga" : "Textures/light/Locks.tga", false);
    }
    return Slot;
}

int PenInterface::GetToolsetWidth() {
    int x = 0;
    if (Toolset == nullptr) {
        return 0;
    }
    for (int i = 0; i < Toolset->SubWidgets.Count(); i++) {
        const BaseWidget *c = Toolset->SubWidgets[i];
        // Hidden and dead children take no room. This matters in a rebuild, where old controls may
        // still be listed when the new ones are placed.
        if (c != nullptr && c->IsVisible() && !c->IsDead()) {
            // The sum is cut to a whole number at each step: 10 plus 22.6 gives 32, and the next
            // width is added to that 32.
            x = int(float(x) + c->Width);
        }
    }
    return x;
}

ComboBox *PenInterface::AddToolsetComboBox(const char *Hint, int Width) {
    ComboBox *c = new ComboBox;
    c->Font = 12;
    c->SetHint(Hint);
    return Append(c, 2, float(Width), float(H - 4));
}

BaseWidget *PenInterface::AddToolsetTexRect(const char *Hint, int Icon, int Texture, bool Highlight) {
    DrawTexRect *r = new DrawTexRect;
    r->SetIcon(Texture, Icon, 4, 16);
    r->Color = 0xFFFFFFFFu;
    r->SetHint(Hint);
    if (Highlight) {
        r->AddCallback(WM_Draw, Call(&TexRectHighlight), false);
    }
    return Append(r, 0, float(H), float(H));
}

SimpleSlider *PenInterface::AddToolsetSlider(const char *Name, const char *Hint, int Width, int *Value, int Min,
                                             int Max) {
    // When collapsed, the returned slider is not on the bar, and the value address and limits are
    // not stored in it. The flipper of the same name is what remains to open it again.
    if (!Expanded(Name)) {
        return StandBy(0);
    }
    SimpleSlider *s = NewSlider(Name, Hint, Width, 1);
    s->IntValue = Value;
    s->MinValue = float(Min);
    s->MaxValue = float(Max);
    return s;
}

SimpleSlider *PenInterface::AddToolsetSlider(const char *Name, const char *Hint, int Width, float *Value, float Min,
                                             float Max) {
    return FloatSlider(1, Name, Hint, Width, Value, Min, Max, 100);
}

// Differs from the float AddToolsetSlider only in its scale, 1 instead of 100, for values to be
// shown as they are.
SimpleSlider *PenInterface::AddToolsetSlider11(const char *Name, const char *Hint, int Width, float *Value, float Min,
                                               float Max) {
    return FloatSlider(2, Name, Hint, Width, Value, Min, Max, 1);
}

BaseWidget *PenInterface::AddToolsetBlank(int Width) { return Append(new BaseWidget, 4, float(Width), float(H - 8)); }

// Takes 8 units of the bar: a blank of 3, the line of 2 and another blank of 3. The trailing blank
// is returned.
BaseWidget *PenInterface::AddToolsetDelimiter() {
    AddToolsetBlank(3);
    Separator(1, float(H - 1));
    return AddToolsetBlank(3);
}

bool PenInterface::OnFlipperPress(intptr_t Name) { return ToggleSlider(Name); }

// Makes one of two handles from the stored state. An expanded slider gets a delimiter-like strip
// that collapses it, a collapsed one gets a small button that expands it. Both lead to the same
// toggle, and the name given here must be the one given to the slider.
void PenInterface::AddToolsetFlipper(const char *Name) {
    // The callback carries the name as an integer and reads it on a later press, when the caller's
    // string may be gone, so the kept copy is passed.
    const char *Key = Kept(Name);
    if (Expanded(Key)) {
        BaseWidget *Parts[3] = {AddToolsetBlank(3), nullptr, nullptr};
        FrameWidget *Line = Separator(1, float(H - 1));
        Line->SetHint("COLLAPSE_SLIDER");
        Parts[1] = Line;
        Parts[2] = AddToolsetBlank(3);
        // The blanks react like the line, which makes the target 8 wide instead of 2.
        for (BaseWidget *w : Parts) {
            w->CursorKind = 2;
            w->AddCallback(WM_LeftDown, Call(&PenInterface::OnFlipperPress, intptr_t(Key)), true);
        }
        return;
    }
    const char *Text = TextManager::GetText(Key);
    int Length = 0;
    ReadUTF8(Text, Length);
    // The button shows the first character of the translated name, which may take several bytes.
    // The length is held between 0 and the bytes present: a two-byte letter keeps both bytes, and
    // an empty text gives an empty label.
    Length = std::max(0, std::min(Length, int(std::strlen(Text))));
    FrameWidget *Button = new FrameWidget;
    Button->Text.Assign(std::string(Text, size_t(Length)).c_str());
    Button->Align = 1;
    Button->Font = 12;
    Button->CursorKind = 2;
    Button->SetHint("EXPAND_SLIDER");
    // Text and font have to be set before this, because the width is measured from them.
    Append(Button, 2, float(Button->GetRealWidth() + 8), float(H - 4));
    Button->AddCallback(WM_LeftDown, Call(&PenInterface::OnFlipperPress, intptr_t(Key)), true);
}

// Flips the stored state and rebuilds the interface from it, since the sliders test the state only
// while being built. An unknown name flips nothing but still rebuilds.
bool PenInterface::ToggleSlider(intptr_t NameArg) {
    const char *Name = reinterpret_cast<const char *>(NameArg);
    if (SliderState *State = AppOptions::GetSliderState(Name != nullptr ? Name : "", false)) {
        State->State = !State->State;
    }
    if (ToolPanel != nullptr) {
        // The tool panel is emptied even with no active tool and then stays empty; the options bar
        // is touched only when a tool can refill it.
        ToolPanel->DestroySubWidgets();
    }
    if (BasicTool::SomeToolIsActive()) {
        BasicTool *Tool = BasicTool::ActiveTool();
        if (ToolPanel != nullptr) {
            Tool->CreateInterface(ToolPanel);
        }
        // Has to come before CreateToolset, or the new controls would be placed to the right of
        // the old ones. ResizeToolset follows once the new widths are known.
        ClearToolset();
        Tool->CreateToolset();
        ResizeToolset();
    }
    // The widgets under the mouse were replaced during this press, so the shared pressed state is
    // cleared and does not carry over to the new ones.
    Widgets::lPressed = false;
    return true;
}

// The callbacks keep the address of Flag, so it must outlive the icon. The colours and the cell
// set here last until the first OnPenPaint.
BaseWidget *PenInterface::AddToolsetPenIcon(bool *Flag, const char *Hint) {
    AddToolsetBlank(2);
    FrameWidget *Frame = new FrameWidget;
    Frame->Color = (AppOptions::InterfaceColor & 0x00FFFFFFu) | 0x80000000u;
    const std::string ID = std::string("$") + (Hint != nullptr ? Hint : "");
    Frame->Name.Assign(ID.c_str());
    Frame->SetHint(Hint);
    Append(Frame, 3, 18, 18);
    DrawTexRect *Icon = new DrawTexRect;
    Icon->SetIcon(IconSheet16(), 0, 4, 4);
    Icon->Color = 0x80FFFFFFu;
    Icon->X = 1;
    Icon->Y = 1;
    Icon->Width = Icon->Height = 16;
    // OnPenPaint looks for the picture in child 0, so it must be the first child of the frame.
    Frame->AddSubWidget(Icon);
    Frame->AddCallback(WM_Draw, Call(&PenInterface::OnPenPaint, intptr_t(Flag)), false);
    Frame->AddCallback(WM_LeftDown, Call(&PenInterface::OnBoolClick, intptr_t(Flag)), true);
    return Frame;
}

bool PenInterface::OnPenPaint(intptr_t FlagArg) {
    bool *Flag = reinterpret_cast<bool *>(FlagArg);
    BaseWidget *Frame = BaseWidget::CurrentWidget;
    if (Flag == nullptr || Frame == nullptr) {
        return false;
    }
    const uint32_t Rgb = AppOptions::InterfaceColor & 0x00FFFFFFu;
    Frame->Color = *Flag ? AppOptions::InterfaceColor : (Rgb | 0x40000000u);
    // Reset at each draw, so the special cursor set below goes away once the tool uses the pen
    // radius again.
    Frame->CursorKind = 0;
    // The flag is recognised by its address, so this case applies to the radius icon alone. When
    // the active tool ignores the pen radius, the frame is dimmed even if the flag is on, while
    // the icon cell below still follows the flag.
    if (Flag == &GeneralPen::AllowRadiusVariation && BasicTool::SomeToolIsActive() &&
        BasicTool::ActiveTool()->IgnorePenRadius()) {
        Frame->Color = Rgb | 0x40000000u;
        Frame->CursorKind = 6;
    }
    if (Frame->SubWidgets.Count() > 0) {
        if (DrawTexRect *Icon = dynamic_cast<DrawTexRect *>(Frame->SubWidgets[0])) {
            Icon->SetIcon(IconSheet16(), *Flag ? 0 : 1, 4, 4);
            Icon->Color = (Frame->Flags & WidgetMouseOver) != 0 ? 0xFFFFFFFFu : 0xD0FFFFFFu;
        }
    }
    return false;
}

bool PenInterface::OnBoolClick(intptr_t FlagArg) {
    // A null address changes nothing, but the result is still true.
    if (bool *Flag = reinterpret_cast<bool *>(FlagArg)) {
        *Flag = !*Flag;
    }
    return true;
}

BaseWidget *PenInterface::AddToolsetChecker(bool *Flag, const char *Name, const char *Hint) {
    TextWidget *t = new TextWidget;
    t->Text.Assign(TextManager::GetText(Name));
    t->Align = 0;
    t->Font = 12;
    t->CheckValue = Flag;
    t->SetHint(Hint);
    t->Name.Assign((std::string("$") + (Name != nullptr ? Name : "")).c_str());
    // The extra 28 beyond the text leaves room for the check mark; plain buttons and texts add 12.
    return Append(t, 2, float(TextW(Name) + 28), float(H - 4));
}

BaseWidget *PenInterface::AddToolsetButton(const char *Name, const char *Hint) {
    FrameWidget *b = new FrameWidget;
    b->Text.Assign(TextManager::GetText(Name));
    b->Font = 12;
    b->HoverColor = AppOptions::HighlightColor;
    b->SetHint(Hint);
    return Append(b, 2, float(TextW(Name) + 12), float(H - 4));
}

BaseWidget *PenInterface::AddToolsetText(const char *Name, const char *Hint) {
    TextWidget *t = new TextWidget;
    t->Text.Assign(TextManager::GetText(Name));
    t->Font = 12;
    t->SetHint(Hint);
    return Append(t, 2, float(TextW(Name) + 12), float(H - 4));
}

SimpleSlider *PenInterface::AddToolsetSpecularControls() {
    // The flipper and the slider look up the same state by this key, so the two strings must stay
    // equal. The pen icon between them does not depend on it and remains when the slider is
    // collapsed.
    AddToolsetFlipper("PEN_SPEC");
    AddToolsetPenIcon(&GeneralPen::AllowSpecVariation, "ALLOW_SPECL_VAR_HINT");
    return AddToolsetSlider("PEN_SPEC", "PEN_SPEC_HINT", StdSliderWidth, &GeneralPen::SpecularDegree, 0, 1);
}

SimpleSlider *PenInterface::AddToolsetColorControls() {
    AddToolsetFlipper("PEN_MASK");
    AddToolsetPenIcon(&GeneralPen::AllowOpacityVariation, "ALLOW_OPACITY_VAR_HINT");
    return AddToolsetSlider("PEN_MASK", "PEN_MASK_HINT", StdSliderWidth, &GeneralPen::ColorOpacity, 0, 2);
}

// These four are the draw and press halves of the two lock icons. They pass nothing to each other;
// the pen's static flags connect them.
bool PenInterface::ControlRLock() { return LockCell(GeneralPen::LockScrRadius); }
bool PenInterface::ControlAbsDLock() { return LockCell(GeneralPen::LockAbsDepth); }
bool PenInterface::ToggleRLock() {
    GeneralPen::LockScrRadius = !GeneralPen::LockScrRadius;
    return true;
}
bool PenInterface::ToggleAbsDLock() {
    GeneralPen::LockAbsDepth = !GeneralPen::LockAbsDepth;
    return true;
}

// Without depth, the depth flipper and its pen icon are still added; just the lock and the depth
// slider are left out. The returned slider is the smoothing one in both cases.
SimpleSlider *PenInterface::AddToolsetDeepControls(bool WithDepth) {
    AddToolsetFlipper("PEN_DEPTH");
    AddToolsetPenIcon(&GeneralPen::AllowDepthVariation, "ALLOW_DEPTH_VAR_HINT");
    if (WithDepth) {
        AddLockIcon("LOCK_DEPTH_HINT", &PenInterface::ControlAbsDLock, &PenInterface::ToggleAbsDLock);
        AddToolsetSlider("PEN_DEPTH", "PEN_DEPTH_HINT", StdSliderWidth, &GeneralPen::DeepDegree, 0, 1);
    }
    AddToolsetFlipper("SMOOTH_DEG");
    AddToolsetPenIcon(&GeneralPen::AllowSmoothVariation, "ALLOW_SMOOTH_VAR_HINT");
    return AddToolsetSlider("SMOOTH_DEG", "SMOOTH_DEG_HINT", StdSliderWidth, &GeneralPen::SmoothDegree, 0, 1);
}

void PenInterface::AddToolsetPenControls(bool WithSmoothing, bool WithFocal) {
    BasicTool *Tool = BasicTool::SomeToolIsActive() ? BasicTool::ActiveTool() : nullptr;
    // Radius is true only with a tool present, so the code under it uses Tool without another null
    // test.
    const bool Radius = Tool != nullptr && Tool->NeedRadiusControl();
    AddToolsetBlank(4);
    if (WithSmoothing) {
        TextWidget *Check = new TextWidget;
        Check->Align = 0;
        Check->Font = 12;
        Check->SetHint("SMOOTH_STROKE_HINT");
        Check->Name.Assign("$SMOOTH_STROKE");
        // The mode is an int of the pen kept as a bool's byte by the check box.
        static_assert(sizeof(GeneralPen::SoftStrokeMode) >= sizeof(bool), "the check box writes one byte");
        Check->CheckValue = reinterpret_cast<bool *>(&GeneralPen::SoftStrokeMode);
        Append(Check, 2, 0, float(H - 4));
        // The box joined the bar with width 0 and gets its measured width here. This has to happen
        // before the next add call, which takes its X from the sum of widths; otherwise the slider
        // would start on top of the box.
        Check->Width = float(Check->GetRealWidth());
        CheckHotKeyRegistration("$SMOOTH_STROKE", 83, false, false, true);
        AddToolsetSlider("SMOOTH_STROKE", "SMOOTH_STROKE_HINT", 100, &GeneralPen::SoftStrokeDegree, 0, 20)
            ->VisibleScale = 1;
        AddToolsetBlank(6);
    }
    if (Radius) {
        AddToolsetFlipper("PEN_RADIUS");
        // A tool may want a radius slider yet forbid pressure from varying it; then just the pen
        // icon is missing.
        if (!Tool->DisableRadiusVariation()) {
            AddToolsetPenIcon(&GeneralPen::AllowRadiusVariation, "ALLOW_RADIUS_VAR_HINT");
        }
        if (WithSmoothing) {
            AddLockIcon("LOCK_SCREEN_RADIUS", &PenInterface::ControlRLock, &PenInterface::ToggleRLock);
        }
        AddToolsetBlank(4);
        AddToolsetSlider("PEN_RADIUS", "PEN_RADIUS_HINT", StdSliderWidth, &GeneralPen::PenRadius, 0, 50)
            ->VisibleScale = GeneralPen::MeasureScale;
    }
    if (WithFocal) {
        if (AppOptions::ShowFocalShift) {
            AddToolsetFlipper("FOCAL_SHIFT");
            AddToolsetSlider("FOCAL_SHIFT", "FOCAL_SHIFT_HINT", StdSliderWidth, &GeneralPen::FocalShift, -1, 1);
        }
        if (AppOptions::ShowFalloff) {
            AddToolsetFlipper("FALLOFF");
            AddToolsetSlider("FALLOFF", "FALLOFF_HINT", StdSliderWidth, &GeneralPen::Falloff, 0, 1);
        }
    }
}

void PenInterface::AddToolsetChannelControl(int Channel) {
    static const char *const Hints[3] = {"PEN_TOGGLE_DEPTH_HINT", "PEN_TOGGLE_MASK_HINT", "PEN_TOGGLE_SPEC_HINT"};
    static const char *const Names[3] = {"DepthChannel", "ColorChannel", "SpecularChannel"};
    static BaseWidget **const Slots[3] = {&DepthPalette, &ColorPalette, &SpeclPalette};
    if (Channel < 0 || Channel > 2) {
        return;
    }
    // Two numberings meet here. Tables and icons use Channel 0 to 2, while the callbacks take 0, 1
    // and 3, so channel 2 reads Hints[2] and icon 59 but toggles 3.
    const int c = Channel == 2 ? 3 : Channel;
    BaseWidget *Rect = AddToolsetTexRect(Hints[Channel], 57 + Channel, 0, true);
    DrawTexRect *Overlay = new DrawTexRect;
    Overlay->SetIcon(0, 0, 4, 16);
    Overlay->Color = 0xFFFFFFFFu;
    Overlay->Width = Rect->Width;
    Overlay->Height = Rect->Height;
    Rect->AddSubWidget(Overlay);
    // ControlDisable is run once by hand, as if Rect were being drawn, so its effect is there
    // before the first real draw. The previous current widget is put back because this code may
    // itself run inside a callback.
    BaseWidget *Was = BaseWidget::CurrentWidget;
    BaseWidget::CurrentWidget = Rect;
    instance()->ControlDisable(c, intptr_t(Overlay));
    BaseWidget::CurrentWidget = Was;
    Rect->AddCallback(WM_Draw, new wpcallback<PenInterface>(Target(), &PenInterface::ControlDisable, c, intptr_t(Overlay)),
                      false);
    Rect->AddCallback(WM_LeftDown, Call(&PenInterface::ToggleChannel, c), true);
    Rect->AddCallback(WM_RightUp, Call(&PenInterface::ToggleChannel, c), true);
    FrameWidget *Over = new FrameWidget;
    Over->Color = 0;
    Over->Width = Rect->Width;
    Over->Height = Rect->Height;
    // This frame covers the whole icon, so its own left press handling is removed to leave the
    // press to the toggle on Rect.
    Over->KillCallback(WM_LeftDown);
    Rect->AddSubWidget(Over);
    BaseWidget *Window =
        CreatePopUpWindow(Names[Channel], Names[Channel], Rct{0, 0, 200, 120}, true, 40, 3000, 50, 3000, false, false, true);
    Over->AddCallback(WM_Draw, Call(&PenInterface::CreatePatternMenu, c, intptr_t(Rect), StdShader), false);
    // Without a window the slot below simply becomes null, and the icon with its toggles still
    // works.
    if (Window != nullptr) {
        Window->AddCallback(WM_Draw, Call(&PenInterface::CreateResizablePatternMenu, c, intptr_t(Window), StdShader), false);
    }
    *Slots[Channel] = Window;
    BaseWidget::AddImportantWidget(Slots[Channel]);
}

// Runs as a draw callback, so the stored edges follow the box when the bar's layout moves it.
// Fractions are cut off.
bool PenInterface::SetupDependX() {
    if (BaseWidget *w = BaseWidget::CurrentWidget) {
        DependX = int(w->X);
        DependX1 = int(w->X + w->Width);
    }
    return false;
}

void PenInterface::AddToolsetDependencyParams() {
    // The position in this table is the number stored in DepthOnColorDependence, and the tests
    // below rely on it: 9 and 10 are the current colour pair, 12 and 13 height, 14 and 15 cavity.
    // Reordering or inserting lines changes what stored numbers mean.
    static const char *const Lines[16] = {
        "NO_DEPENDENCE",           "DEPENDENCE_ON_R_DIRECT",    "DEPENDENCE_ON_R_INVERSE",
        "DEPENDENCE_ON_G_DIRECT",  "DEPENDENCE_ON_G_INVERSE",   "DEPENDENCE_ON_B_DIRECT",
        "DEPENDENCE_ON_B_INVERSE", "DEPENDENCE_ON_RGB_DIRECT",  "DEPENDENCE_ON_RGB_INVERSE",
        "DEPENDENCE_ON_CURR_DIRECT", "DEPENDENCE_ON_CURR_INVERSE", "DEPENDENCE_ON_COLOR_MASK",
        "DEPENDENCE_ON_HEIGHT",    "DEPENDENCE_ON_HEIGHT_INV",  "DEPENDENCE_ON_CAVITY",
        "DEPENDENCE_ON_CAVITY_INV"};
    AddTopMenuBlank(32);
    AddTopMenuDelimiter();
    ComboBox *Box = AddTopMenuComboBox("PRESSURE_DEPENDS_ON_COLOR_HINT", 220);
    Box->Font = 12;
    for (const char *Line : Lines) {
        Box->AddLine(Line, (std::string(Line) + "_HINT").c_str());
    }
    Box->Value = &GeneralPen::DepthOnColorDependence;
    // Gives the edges a value at once, since SetupDependX does not run until the box is drawn.
    DependX = int(Box->X);
    DependX1 = int(Box->X + Box->Width);
    Box->AddCallback(WM_Draw, Call(&PenInterface::SetupDependX), false);
    // The choice is read while building, so the slider beside the box matches the value at that
    // moment. Zero means no dependence and adds no slider.
    const int v = GeneralPen::DepthOnColorDependence;
    if (v != 0) {
        AddTopMenuBlank(10);
        struct Row {
            const char *Name, *Hint;
            float *Value;
            float Min, Max;
        };
        // Picks the one slider that fits the choice. A value of 12 gives HEIGHT_SCALE from -10 to
        // 10; 1 to 8 and also 11 fall through to AVERAGE_COLOR from 0 to 255.
        const Row r = v == 9 || v == 10    ? Row{"COLOR_DISTANCE", "COLOR_DISTANCE_HINT", &GeneralPen::ColorDistance, 0, 255}
                      : v == 12 || v == 13 ? Row{"HEIGHT_SCALE", "HEIGHT_SCALE_HINT", &GeneralPen::HeightScale, -10, 10}
                      : v == 14 || v == 15 ? Row{"CAVITY_SCALE", "CAVITY_SCALE_HINT", &GeneralPen::CavityScale, 0, 5}
                                           : Row{"AVERAGE_COLOR", "AVERAGE_COLOR_HINT", &GeneralPen::AverageColorLevel, 0, 255};
        AddTopMenuSlider(r.Name, r.Hint, StdSliderWidth, r.Value, r.Min, r.Max);
        if ((v == 14 || v == 15) && !DetectDP()) {
            AddTopMenuSlider("CAVITY_RADIUS", "", StdSliderWidth, &GeneralPen::CavityRadius, 0, 20)->VisibleScale = 1;
        }
    }
    ComboBox *Pick = AddTopMenuComboBox("FACES_PICKING_METHOD_HINT", 120);
    Pick->AddLine("VolumePick", "VolumePick_HINT");
    Pick->AddLine("ConnectivePicking", "ConnectivePicking_HINT");
    // The box works on the mode as an int, so the order of the two lines must match the numbers of
    // the modes.
    Pick->Value = reinterpret_cast<int *>(&AppOptions::PickVertMode);
}

BaseWidget *PenInterface::AddToolClassPanel(const char *Caption, BaseClass *Object) {
    // Must come first: it sets LeftToolsetWidth, which places the window to the right of the left
    // panel.
    CalcLeftToolsetWidth();
    Rct Area;
    Rct r{0, 34, 210, 400};
    if (HasEmptyDock(Area)) {
        // With a left panel of 38 and a dock area at 0, 50 sized 800 by 600, the window gets x 38,
        // y 84, width 210 and height 580.
        r = Rct{float(int(float(LeftToolsetWidth) + Area.x)), float(int(34 + Area.y)), 210, Area.h - 20};
        // The floating header starts 15 above the window and is 28 taller: a window as tall as
        // the dock would be pushed up onto the screen, over the page tabs, so it is made to
        // end where windows may go.
        const float *L = Widgets::MoveLimitations;
        // Continuing that example with limits from 50 to 650, the header starts at 69 and 650 - 69
        // - 28 leaves 553, so the height drops from 580 to 553. Room below 64, the size limit
        // passed to the window, is ignored.
        const float Room = L[1] + L[3] - (r.y - 15) - 28;
        if (Room >= 64 && Room < r.h) {
            r.h = Room;
        }
    }
    char ID[32];
    // One window name per page; DestroyToolParam builds the same name to find it, so the formats
    // must change together.
    std::snprintf(ID, sizeof(ID), "TOOL_PARAM%d", BasicTool::CurrentPage);
    // The dock area's place is a screen place, and the root's origin is not the screen's.
    BaseWidget *Window = CreatePopUpWindow(ID, Caption, r, true, 64, 2000, 64, 2000, true, false, true);
    // Anything already in the window goes before the new content is added, so repeated calls do
    // not stack editors.
    Window->DestroySubWidgets();
    DockableHeader *Header = dynamic_cast<DockableHeader *>(Window->GetParentWidget());
    if (Header != nullptr) {
        Header->ActiveTab.Assign(ID);
    }
    BaseWidget *Content = new BaseWidget;
    Window->AddSubWidget(Content);
    // The key names the tool and its sub-mode (as the class editor step reads it); the editor
    // empties itself when either changes.
    BasicTool *Tool = BasicTool::ActiveTool();
    const intptr_t Key = Tool != nullptr ? intptr_t(Tool) + Tool->GetActiveEnumMode() : 0;
    auto *Step = new wpcallback<PenInterface>(Target(), &PenInterface::ControlDockableClassEditor, intptr_t(Object), Key);
    Content->AddCallback(WM_Draw, Step, false);
    // The editor step is run once now, with Content as the current widget, because the height
    // fitting below measures the children it creates. Waiting for the first draw would leave
    // nothing to measure.
    BaseWidget *Was = BaseWidget::CurrentWidget;
    BaseWidget::CurrentWidget = Content;
    instance()->ControlDockableClassEditor(intptr_t(Object), Key);
    BaseWidget::CurrentWidget = Was;
    // A docked window keeps the size its dock gives it; fitting the height and shifting are for
    // floating windows.
    if (Window->CheckIfInDock()) {
        return Window;
    }
    if (Header != nullptr) {
        float Bottom = 0;
        for (int i = 0; i < Content->SubWidgets.Count(); i++) {
            const BaseWidget *c = Content->SubWidgets[i];
            if (c != nullptr && c->IsVisible()) {
                Bottom = std::max(Bottom, c->Y + c->Height);
            }
        }
        // Shrinks the floating window to its content but never beyond r.h: content ending at 200
        // gives 242, content ending at 600 is held at 553 if that is r.h.
        Header->Height = std::min(r.h, Bottom + 42);
    }
    AutoShift(Window);
    return Window;
}

BaseWidget *PenInterface::CreateSeparateSlider(const char *Name, float *Value, float Min, float Max, float Scale) {
    const std::string ID = std::string(Name != nullptr ? Name : "") + "_FW";
    // Removes an older window for the same name first, so a repeated call replaces it. The slider
    // keeps the address of Value, which must outlive the window.
    DestroyRootChild(ID.c_str());
    FrameWidget *Window = new FrameWidget;
    Window->Name.Assign(ID.c_str());
    Window->X = Window->Y = 0;
    Window->Width = 260;
    Window->Height = 22;
    Window->Color = (Color & 0x00FFFFFFu) | 0x80000000u;
    // The window starts hidden; the caller has to make the returned widget visible.
    Window->Flags &= ~uint32_t(WidgetVisible);
    AddTo(Root, Window);
    Window->AddCallback(WM_Draw, Call(&PenInterface::HideSubmenu, intptr_t(Window)), false);
    SimpleSlider *s = new SimpleSlider(Color, Value, Min, Max);
    s->X = 3;
    s->Width = 258;
    s->Height = 21;
    s->Caption.Assign(TextManager::GetText(Name));
    s->VisibleScale = Scale;
    Window->AddSubWidget(s);
    return Window;
}

void PenInterface::DestroyToolParam() {
    // Pages run 0 to 9: every page's window goes.
    for (int k = 0; k < 10; k++) {
        char ID[40];
        std::snprintf(ID, sizeof(ID), "TOOL_PARAM%d", k);
        DestroyRootChild(ID);
        std::snprintf(ID, sizeof(ID), "TOOL_PARAM%d_SINGLE", k);
        DestroyRootChild(ID);
    }
}

// Returns the number of panel tools on the current page, and as its main effect sets
// LeftToolsetWidth, IconSize, NCol and dlw for the panel's layout. Callers that need those globals
// must call it again after the page, the dock area or the tool list changes.
int PenInterface::CalcLeftToolsetWidth() {
    // Narrow mode returns 0 whatever the tool count is, and leaves the icon size, columns and
    // margin as they were.
    if (AppOptions::NarrowLeftPanel) {
        LeftToolsetWidth = MinTW;
        return 0;
    }
    LeftToolsetWidth = 32;
    IconSize = 32;
    int n = 0;
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        BasicTool *t = BasicTool::Tools[i];
        if (t != nullptr && t->GetMenuCategory() == 0 && t->CheckIfInToolPanel() && t->Page == BasicTool::CurrentPage) {
            n++;
        }
    }
    Rct Area;
    const float Avail = (HasEmptyDock(Area) ? Area.h : IRS->GetViewPort().h) - 30;
    // Five icon heights are kept in reserve. With 20 tools, 25 * 32 is 800: 700 available gives
    // 28, 600 gives 24.
    if (float((n + 5) * IconSize) > Avail) {
        IconSize = int(Avail / float(n + 5));
    }
    // The reduced size just decides between the layouts and is then set back to 32. So 28 keeps
    // one column, while 24 switches to two columns, 64 wide and without side margins.
    if (IconSize > 27) {
        IconSize = 32;
        NCol = 1;
        dlw = 3;
    } else {
        NCol = 2;
        LeftToolsetWidth = 64;
        IconSize = 32;
        dlw = 0;
    }
    int m = n;
    // With at most one tool on the page, its sub-modes and extra commands are measured as text
    // lines, and the panel widens to the longest.
    if (n <= 1) {
        for (int i = 0; i < BasicTool::Tools.Count(); i++) {
            BasicTool *t = BasicTool::Tools[i];
            if (t == nullptr || t->Page != BasicTool::CurrentPage) {
                continue;
            }
            for (Enumerator *e : {t->GetSubModesEnum(), t->GetExtraCommandsEnum()}) {
                for (int k = 0; e != nullptr; k++) {
                    const char *Key = e->GetStr(k);
                    // A null or empty string ends the list; the loop has no other bound, so an
                    // enumerator must end that way.
                    if (Key == nullptr || Key[0] == 0) {
                        break;
                    }
                    m++;
                    // A leading star marks a heading. It is skipped when the text is looked up,
                    // and headings get a margin of 10 instead of 4.
                    const bool Header = Key[0] == '*';
                    const int w = GetTextWidth(TextManager::GetText(Header ? Key + 1 : Key)) + (Header ? 10 : 4);
                    LeftToolsetWidth = std::max(LeftToolsetWidth, w);
                }
            }
        }
    }
    LeftToolsetWidth += 2 * dlw;
    // m counts tools plus text lines. One tool without sub-modes leaves nothing to choose, so the
    // panel gets no width; one tool with three lines gives 4 and keeps it.
    if (m <= 1) {
        LeftToolsetWidth = 0;
    }
    return n;
}

void PenInterface::CreateToolsBackground(int x) {
    if (Root == nullptr) {
        return;
    }
    BaseWidget *Box = new BaseWidget;
    Root->AddSubWidget(Box);
    Box->AddFirstCallback(WM_Draw, Call(&PenInterface::PreventInterfacePaining), false);
    const Rct vp = IRS->GetViewPort();
    FrameWidget *Frame = new FrameWidget;
    // Only the screen around the rectangle is filled (DrawInvFrameRect). The frame's own skin
    // stays undrawn: its middle would hide the scene, its rim lie over the docked panels. Flat,
    // it keeps no hints off the viewport and lets the scene's right clicks through.
    Frame->Color = AppOptions::InterfaceColor & 0x00FFFFFFu;
    Frame->Flat = 1;
    // The rectangle begins one unit outside the given corner and runs past the right edge of the
    // screen. Its bottom lies 14 above the viewport's: with a height of 1000 and a menu of 30, Y
    // is 29, the height 957 and the end 986.
    Frame->X = float(x - 1);
    Frame->Y = float(MenuHeight - 1);
    Frame->Width = vp.w + 10;
    Frame->Height = vp.h - float(MenuHeight) - 13;
    Frame->AddFirstCallback(WM_Draw, new wpcallback<PenInterface>(PenInterface::instance(), &PenInterface::DrawInvFrameRect),
                            false);
    Frame->CursorKind = -1;
    Frame->KillCallback(WM_LeftDown);
    Frame->KillCallback(109);
    Box->AddSubWidget(Frame);
}

void PenInterface::ClearToolset() {
    if (Toolset != nullptr) {
        // Only the children go; the bar itself stays and can be filled again at once.
        Toolset->DestroySubWidgets();
    }
}

bool PenInterface::_DrawDelimiter() {
    const BaseWidget *w = BaseWidget::CurrentWidget;
    if (w == nullptr) {
        return false;
    }
    const uint32_t c = (AppOptions::FontColor & 0x00FFFFFFu) | 0x60000000u;
    const float x = w->ScreenX, y = w->ScreenY;
    // Two lines one unit wide with a gap of one between them, in the font colour at reduced alpha.
    // Screen coordinates are used because this draws directly, not through a child widget.
    comms::rsRect(comms::cRect(x, y, x + 1, y + w->Height), 0, c);
    comms::rsRect(comms::cRect(x + 2, y, x + 3, y + w->Height), 0, c);
    comms::rsFlush();
    return false;
}

// ---- the left panel's column builders (no caller at present)

namespace {
constexpr int HdrHeight = 18;

// The vertical counterpart of Append: Y is read before the widget joins the column, and the width
// is the panel's. Callers that size inner parts from the frame must do so after this call.
BaseWidget *AddToColumn(BaseWidget *w, float Height) {
    w->X = 0;
    w->Y = float(PenInterface::GetToolHeight());
    w->Width = float(PenInterface::width);
    w->Height = Height;
    AddTo(PenInterface::ToolPanel, w);
    return w;
}
} // namespace

int PenInterface::GetToolHeight() {
    int y = 0;
    for (int i = 0; ToolPanel != nullptr && i < ToolPanel->SubWidgets.Count(); i++) {
        const BaseWidget *c = ToolPanel->SubWidgets[i];
        if (c == nullptr || !c->IsVisible() || c->IsDead()) {
            continue;
        }
        float h = c->Height;
        for (int k = 0; k < c->SubWidgets.Count(); k++) {
            const BaseWidget *g = c->SubWidgets[k];
            if (g != nullptr && dynamic_cast<const VScroller *>(g) == nullptr) {
                // A child reaching below its parent makes the entry taller: a button of 32 with a
                // child ending at 40 counts as 40. Scrollers are left out so that their length
                // does not push later entries down.
                h = std::max(h, g->Y + g->Height);
            }
        }
        y += int(h);
    }
    return y;
}

BaseWidget *PenInterface::AddToolButton(int Icon, const char *Hint) {
    FrameWidget *Frame = new FrameWidget;
    Frame->Color = Color;
    Frame->SetHint(Hint);
    AddToColumn(Frame, float(height));
    DrawTexRect *r = new DrawTexRect(IconsTexture, Icon, 4, 16);
    r->X = r->Y = float(texborder);
    r->Width = Frame->Width - float(texborder2);
    r->Height = Frame->Height - float(texborder2);
    Frame->AddSubWidget(r);
    return Frame;
}

TextMenu *PenInterface::AddTextMenu(int Icon, const char *Hint) {
    FrameWidget *Frame = new FrameWidget;
    Frame->Color = Color;
    Frame->SetHint(Hint);
    AddToColumn(Frame, float(height));
    const float Side = Frame->Height - float(texborder2);
    DrawTexRect *r = new DrawTexRect(IconsTexture, Icon, 4, 16);
    // The icon is a square centred in a wider frame: with a width of 100, a height of 32 and
    // texborder2 of 4, the side is 28 and X is 36.
    r->X = std::floor((Frame->Width - Side) / 2);
    r->Y = float(texborder);
    r->Width = r->Height = Side;
    Frame->AddSubWidget(r);
    // The menu covers the whole frame and is what the caller gets, to add its lines to; the frame
    // stays its parent.
    TextMenu *Menu = new TextMenu(3, 0, nullptr);
    Menu->Width = Frame->Width;
    Menu->Height = Frame->Height;
    Frame->AddSubWidget(Menu);
    return Menu;
}

BaseWidget *PenInterface::AddLHeader(int x, int &y, const char *Name) {
    // In both cases y is left unchanged, so the following items close up where the header would
    // have been. Callers must expect a null result.
    if (Root == nullptr || AppOptions::SmallInterface) {
        return nullptr;
    }
    FrameWidget *h = new FrameWidget;
    h->Text.Assign(TextManager::GetText(Name));
    h->Color = AppOptions::HeadersColor;
    h->TextColor = AppOptions::HeadersFontColor;
    h->Font = 12;
    h->X = float(x);
    h->Y = float(y);
    h->Width = float(width);
    h->Height = HdrHeight;
    Root->AddSubWidget(h);
    y += HdrHeight;
    return h;
}

BaseWidget *PenInterface::AddHeader(int &y, const char *Name) { return AddLHeader(0, y, Name); }

BaseWidget *PenInterface::AddToolHeader(const char *Name) {
    FrameWidget *h = new FrameWidget;
    h->Text.Assign(TextManager::GetText(Name));
    h->Color = AppOptions::HeadersColor;
    h->TextColor = AppOptions::HeadersFontColor;
    h->Font = 12;
    return AddToColumn(h, HdrHeight);
}

// Returns the slider, not the frame that holds its place in the column. The label is a child of
// the slider, and a null or empty one adds no text.
SimpleSlider *PenInterface::AddToolSlider(float Min, float Max, float *Value, uint32_t Colour, const char *Label,
                                          const char *Hint) {
    FrameWidget *Frame = new FrameWidget;
    AddToColumn(Frame, float(sliderheight));
    SimpleSlider *s = new SimpleSlider(Colour, Value, Min, Max);
    s->Width = Frame->Width;
    s->Height = Frame->Height;
    s->SetHint(Hint);
    Frame->AddSubWidget(s);
    if (Label != nullptr && Label[0] != 0) {
        TextWidget *t = new TextWidget;
        t->Text.Assign(TextManager::GetText(Label));
        t->Y = 3;
        t->Width = s->Width;
        t->Height = s->Height - 3;
        s->AddSubWidget(t);
    }
    return s;
}

void PenInterface::AddText(BaseWidget *Container, const char *Name, int y) {
    if (Container == nullptr) {
        return;
    }
    // The first text of a container also brings a coloured bar 12 high. It is added before the
    // text, so it comes earlier among the children.
    if (y == 0) {
        PanelWidget *Bar = new PanelWidget;
        Bar->Color = 0xFF8080FFu;
        Bar->Width = Container->Width;
        Bar->Height = 12;
        Container->AddSubWidget(Bar);
    }
    TextWidget *t = new TextWidget;
    t->Text.Assign(TextManager::GetText(Name));
    t->TextColor = 0x60FFFFFFu;
    t->Y = float(y);
    t->Width = Container->Width;
    t->Height = 15;
    Container->AddSubWidget(t);
}
