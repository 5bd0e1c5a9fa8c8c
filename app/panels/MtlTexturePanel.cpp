// The material texture panel over the viewport and the small operations behind its buttons.
#include "app/options/AppOptions.h"
#include "app/panels/Materials.h"
#include "app/panels/PenPickersShared.h"
#include "app/panels/ToolPanels.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/Navigation.h"
#include "app/shell/ShellServices.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/DockSpace.h"
#include "app/ui/KeyState.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/TextManager.h"

#include <cstdio>
#include <string>

using panels::Call;
using pickers::Place;

// Builds the floating strip that sets how a material texture or mask is laid over the model, and
// holds the callbacks behind its controls. CreateMtlOpacityControl throws away the old strip and
// builds a new hidden one; the buttons, combo boxes and sliders then work directly on static
// values of PenInterface and GeneralPen, and draw callbacks refresh the labels from those values.
// MtlNavyType decides whether the flip and reset commands reach the material's projection or the
// mask's. Materials_InstallHooks hands the strip's creation, opacity and visibility to other
// layers through function pointers.
BaseWidget *PenInterface::MtlOpacity = nullptr;
float PenInterface::PenOpacity = 0.3f;
const int CbOpValues[12] = {5, 10, 15, 20, 30, 40, 50, 60, 70, 80, 90, 100};

// Scans for the smallest distance to a listed percentage. The comparison is strict, so an equal
// distance keeps the earlier line. An opacity of 0.33 is 0.03 from 30% and 0.07 from 40%, which
// gives index 4. Values outside the list end on the first or last line.
int OpacityLine(float Opacity) {
    int Best = 0;
    for (int i = 1; i < 12; i++) {
        if (std::fabs(float(CbOpValues[i]) / 100.0f - Opacity) < std::fabs(float(CbOpValues[Best]) / 100.0f - Opacity)) {
            Best = i;
        }
    }
    return Best;
}

// Centres the 604 wide strip in the space right of the toolset, then subtracts RootX to turn a
// screen position into one relative to the parent. With Left 0, Width 1604, LeftToolset 100 and
// RootX 0 the result is 100 + 900 * 0.5 = 550. The 604 must match the width used in
// CreateMtlOpacityControl.
float MtlPanelX(float Left, float Width, float LeftToolset, float RootX) {
    return Left + LeftToolset + (Width - LeftToolset - 604) * 0.5f - RootX;
}

// Returns a reference, so callers change the live projection. Any MtlNavyType other than 1 selects
// the material.
TexturePatternTransform &NavigatedProjection() { return PenInterface::MtlNavyType == 1 ? TransMask : TransMtl; }

namespace {

constexpr int HdrHeight = 16;
// An index into CbOpValues, not a percentage; 4 stands for 30 and so agrees with the initial
// PenOpacity of 0.3.
int OpacityChoice = 4;

// Refers to a flag owned by the tool side. The hook's pointer is dereferenced unchecked, so it has
// to be installed before the strip is built or drawn.
bool &Extended() { return *cTool_Services::ExtendedMtlOp(); }

// Expanding also returns navigation to the material. The slider rows depend on the flag as
// CreateMtlOpacityControl reads it, so they appear or vanish only when the strip is built again.
bool ToggleMore() {
    Extended() = !Extended();
    if (Extended()) {
        PenInterface::MtlNavyType = 0;
    }
    return true;
}

// Steps 0, 1, 2 and back to 0, matching the order of Labels in ShowHideTexOf.
bool CyclePreview() {
    GeneralPen::HideTexPreview = (GeneralPen::HideTexPreview + 1) % 3;
    return true;
}

bool PreviewKey() {
    if (Widgets::lastKey == 72 && cPanel_Hooks::Ctrl()) {
        return CyclePreview();
    }
    return false;
}

bool ShowMoreLess() {
    if (auto *t = dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget)) {
        t->Text.Assign(TextManager::GetText(Extended() ? "Less" : "More"));
    }
    return false;
}

// Keeps the combo box on the line nearest the opacity, which may change elsewhere.
bool ShowOpacity() {
    OpacityChoice = OpacityLine(PenInterface::PenOpacity);
    return false;
}

bool NavyClick(int Code) { return PenInterface::instance()->OnNavyClick(Code, 1); }

bool Cancel() { return CancelMats(); }

// A null Key leaves the caption empty, for buttons whose draw callback writes it from the current
// state.
FrameWidget *Button(BaseWidget *Body, float x, float w, const char *Key, const char *Hint) {
    auto *b = static_cast<FrameWidget *>(Place(new FrameWidget, Body, x, 2, w, 18));
    b->Text.Assign(Key != nullptr ? TextManager::GetText(Key) : "");
    b->SetHint(Hint);
    b->HoverColor = AppOptions::HighlightColor;
    return b;
}

// The box keeps the Value pointer, so it must point to something that outlives the widget; the
// callers pass static variables. Each line's hint key is the line key with "_HINT" added, as in
// NAVY_MASK_HINT.
ComboBox *Combo(BaseWidget *Body, float x, float w, const char *Hint, int *Value,
                std::initializer_list<const char *> Lines) {
    auto *c = static_cast<ComboBox *>(Place(new ComboBox, Body, x, 20, w, 18));
    c->SetHint(Hint);
    for (const char *l : Lines) {
        c->AddLine(l, (std::string(l) + "_HINT").c_str());
    }
    c->Value = Value;
    return c;
}

// With Navi set and a negative atlas from GetNaviIcons, no icon is assigned but the widget is
// still created and takes its click callback. The mask touches only the top byte of the colour:
// 0xFF112233 becomes 0xA0112233, the same value ShowMouseOver receives as its second argument.
DrawTexRect *NaviIcon(BaseWidget *Body, float x, float y, float w, float h, int Cell, bool Navi) {
    auto *d = static_cast<DrawTexRect *>(Place(new DrawTexRect, Body, x, y, w, h));
    if (Navi) {
        if (const int Atlas = GetNaviIcons(); Atlas >= 0) {
            d->SetIcon(Atlas, Cell, 4, 4);
        }
    } else {
        d->SetIcon(0, Cell, 4, 16);
    }
    d->Color = AppOptions::FontColor & 0xA0FFFFFFu;
    d->AddCallback(WM_Draw, Call(&PenInterface::ShowMouseOver, int(AppOptions::FontColor),
                                 int(AppOptions::FontColor & 0xA0FFFFFFu)),
                   false);
    return d;
}

} // namespace

bool PenInterface::OnOpacityChange() {
    if (OpacityChoice >= 0 && OpacityChoice < 12) {
        PenOpacity = float(CbOpValues[OpacityChoice]) / 100.0f;
    }
    return false;
}

// The old strip goes first, so without a Root the pointer stays null and no strip exists.
void PenInterface::CreateMtlOpacityControl() {
    if (MtlOpacity != nullptr) {
        MtlOpacity->Destroy();
        MtlOpacity = nullptr;
    }
    BaseWidget *Parent = Root;
    if (Parent == nullptr) {
        return;
    }
    const bool More = Extended();
    auto *W = Place(new BaseWidget, Parent, 0, float(MenuHeight + 20), 604, float(HdrHeight + (More ? 95 : 41)));
    const Rct View = IRS->GetViewPort();
    float Left = View.x, Width = View.w;
    // An empty dock area that is live and has width takes precedence over the viewport for
    // centring.
    if (DockSpace::EmptyDock != nullptr && BaseWidget::IsLive(DockSpace::EmptyDock) && DockSpace::EmptyDock->Width > 0) {
        Left = DockSpace::EmptyDock->ScreenX;
        Width = DockSpace::EmptyDock->Width;
    }
    W->X = MtlPanelX(Left, Width, float(LeftToolsetWidth), Parent->X);
    W->Name.Assign("MtlOpacity");
    // Hidden until the pen preview finds a material texture or a mask in use.
    W->Flags &= ~uint32_t(WidgetVisible);
    MtlOpacity = W;
    BaseWidget::AddImportantWidget(&MtlOpacity);

    auto *Header = static_cast<FrameWidget *>(Place(new FrameWidget, W, 0, 0, 604, HdrHeight));
    Header->Text.Assign(TextManager::GetText("CHANGE_MTL_OPACITY"));
    Header->Color = AppOptions::HeadersColor;
    Header->TextColor = AppOptions::HeadersFontColor;
    Header->Name.Assign("$MtlHeader");
    Header->AllowMotion(W, false);

    auto *Body = static_cast<FrameWidget *>(Place(new FrameWidget, W, 0, HdrHeight, 604, W->Height - HdrHeight));
    Body->FrameTexture = -3;
    Body->Name.Assign("$MtlBody");

    FrameWidget *b = Button(Body, 2, 50, More ? "Less" : "More", "TOGGLE_MORE_LESS");
    b->AddCallback(WM_Draw, Call(&ShowMoreLess), false);
    b->AddCallback(WM_LeftDown, Call(&ToggleMore), false);
    b = Button(Body, 52, 50, nullptr, "TOGGLE_TEX_PREVIEW");
    b->Name.Assign("$TexPreview");
    b->AddCallback(WM_Draw, Call(&PenInterface::ShowHideTex), false);
    b->AddCallback(WM_LeftDown, Call(&CyclePreview), false);
    b->AddCallback(WM_KeyDown, Call(&PreviewKey), false);
    ShowHideTexOf(b);
    b = Button(Body, 102, 50, nullptr, "TOGGLE_LOCK_SCALE");
    b->Name.Assign("$LockScale");
    b->TextColor = AppOptions::FontColor;
    b->AddCallback(WM_Draw, Call(&PenInterface::ShowLockTex), false);
    b->AddCallback(WM_LeftDown, Call(&PenInterface::ToggleLockScale, 0), false);
    Button(Body, 152, 50, "Reset", "RESET_HINT")->AddCallback(WM_LeftDown, Call(&PenInterface::ResetTex), false);
    Button(Body, 202, 50, "FlipX", "FLIPX_HINT")->AddCallback(WM_LeftDown, Call(&PenInterface::FlipTexX), false);
    Button(Body, 252, 50, "FlipY", "FLIPY_HINT")->AddCallback(WM_LeftDown, Call(&PenInterface::FlipTexY), false);
    Button(Body, 302, 120, "InvMask", "INVMASK_HINT")->AddCallback(WM_LeftDown, Call(&PenInterface::InvertMask), false);

    // Without cube mapping its combo box is left out and the others move left and widen. Both
    // layouts end at x = 422, where the icons begin: 302 + 120 or 242 + 180.
    const bool Mapping = BasicTool::ActiveTool()->SupportsCubeMapping();
    if (Mapping) {
        Combo(Body, 2, 120, "MAPTYPE_HINT", &GeneralPen::MappingType, {"MTL_CAMERA", "MTL_CUBE"})->Name.Assign("$Mapping");
    }
    auto *Op = static_cast<ComboBox *>(Place(new ComboBox, Body, Mapping ? 122 : 2, 20, 60, 18));
    Op->Name.Assign("$Opacity");
    Op->SetHint("OPACITY_HINT");
    // Lines must be added in CbOpValues order, because the selected line number indexes that
    // array.
    for (int v : CbOpValues) {
        char Line[16];
        std::snprintf(Line, sizeof(Line), "#%d%%", v);
        Op->AddLine(Line, "OPACITY_VAL_HINT");
    }
    ShowOpacity();
    Op->Value = &OpacityChoice;
    Op->AddFirstCallback(WM_Draw, Call(&ShowOpacity), false);
    Op->AddCallback(WN_ValueChanged, Call(&PenInterface::OnOpacityChange), false);
    Combo(Body, Mapping ? 182 : 62, Mapping ? 120 : 180, "PAINT_OR_DISTORT", &GeneralPen::DistortMode,
          {"PAINT_MTL", "DISTORT_GRID", "RESET_GRID", "STORE_GRID", "RESTORE_GRID"});
    Combo(Body, Mapping ? 302 : 242, Mapping ? 120 : 180, "NAVY_HINT", &MtlNavyType, {"NAVY_MTL", "NAVY_MASK"});

    NaviIcon(Body, 422, 1, 36, 36, 1, true)->AddCallback(WM_LeftDown, Call(&NavyClick, 256), false);
    NaviIcon(Body, 458, 1, 36, 36, 2, true)->AddCallback(WM_LeftDown, Call(&NavyClick, 257), false);
    NaviIcon(Body, 494, 1, 36, 36, 3, true)->AddCallback(WM_LeftDown, Call(&NavyClick, 258), false);
    NaviIcon(Body, 534, -1, 28, 40, 2, true)->AddCallback(WM_LeftDown, Call(&NavyClick, 264), false);
    NaviIcon(Body, 566, 1, 36, 36, 0, false)->AddCallback(WM_LeftDown, Call(&Cancel), false);

    if (More) {
        struct Adjust {
            const char *Key;
            float x, y, *Value, Min, Max, Scale;
        };
        // Two columns, 212 wide, and three rows, 18 high. The last row ends at 74 + 18 = 92,
        // inside the 95 of the expanded body, so a further row needs a taller strip.
        const Adjust Rows[] = {
            {"Hue", 2, 38, &DeltaH, -180, 180, 1},          {"Saturation", 2, 56, &DeltaS, 0, 2, 100},
            {"Lightness", 2, 74, &DeltaV, 0, 2, 100},       {"Brightness", 214, 38, &DeltaB, -1, 1, 100},
            {"Contrast", 214, 56, &DeltaC, -1, 1, 100},     {"GammaCorrection", 214, 74, &DeltaG, 0, 3, 100},
        };
        for (const Adjust &a : Rows) {
            auto *s = new SimpleSlider(AppOptions::InterfaceColor, a.Value, a.Min, a.Max);
            s->Caption.Assign(TextManager::GetText(a.Key));
            s->VisibleScale = a.Scale;
            Place(s, Body, a.x, a.y, 212, 18);
        }
    }
    W->SetPositions();
}

bool PenInterface::ToggleLockScale(int) {
    GeneralPen::LockTexScale = GeneralPen::LockTexScale != 0 ? 0 : 1;
    return true;
}

// The caption names what a click will do, so a locked scale reads "Unlock".
bool PenInterface::ShowLockTex() {
    if (auto *t = dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget)) {
        t->Text.Assign(GeneralPen::LockTexScale != 0 ? "Unlock" : "Lock");
    }
    return false;
}

// The caption names the current mode; a value outside 0 to 2 is shown as "Show".
void PenInterface::ShowHideTexOf(BaseWidget *w) {
    static const char *const Labels[3] = {"Show", "Hide", "Auto"};
    if (auto *t = dynamic_cast<TextWidget *>(w)) {
        const int v = GeneralPen::HideTexPreview;
        t->Text.Assign(Labels[v >= 0 && v < 3 ? v : 0]);
    }
}

bool PenInterface::ShowHideTex() {
    ShowHideTexOf(BaseWidget::CurrentWidget);
    return false;
}

bool PenInterface::InvertMask() {
    GeneralPen::InvertMask = !GeneralPen::InvertMask;
    return true;
}

bool PenInterface::FlipTexX() {
    NavigatedProjection().tex_scale(0, 0, -1, 1);
    return true;
}

bool PenInterface::FlipTexY() {
    NavigatedProjection().tex_scale(0, 0, 1, -1);
    return true;
}

bool PenInterface::ResetTex() {
    NavigatedProjection().tex_reset();
    return true;
}

// Callers reach the strip only through these pointers, so they must be installed before use. The
// opacity is read at call time, and setting the visibility without a strip does nothing.
void Materials_InstallHooks() {
    using I = cInterface_Services;
    I::CreateMtlList = [] { PenInterface::CreateMtlList(); };
    I::CreateMtlOpacityControl = PenInterface::CreateMtlOpacityControl;
    cTool_Services::PenOpacity = [] { return PenInterface::PenOpacity; };
    cTool_Services::MtlOpacityVisible = [] {
        return BaseWidget::IsLive(PenInterface::MtlOpacity) && PenInterface::MtlOpacity->IsVisible();
    };
    cTool_Services::SetMtlOpacityVisible = [](bool Shown) {
        if (BaseWidget *w = PenInterface::MtlOpacity) {
            w->Flags = Shown ? w->Flags | WidgetVisible : w->Flags & ~uint32_t(WidgetVisible);
        }
    };
    // The view menu's background and panorama choices.
    cShell_Services::SelectTexture = SelectTexture;
}
