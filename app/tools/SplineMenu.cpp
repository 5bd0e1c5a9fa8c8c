// The spline menu: a small button that follows the spline on screen and opens, while hovered,
// the panel of spline commands.
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SelectionShapes.h"
#include "app/tools/SplineCommands.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "comms/render/RenderLookup.h"

#include <algorithm>
#include <iterator>

using P = GeneralPen;

namespace {

// The editing sub-modes are one choice among three.
constexpr int SubModeGroup = 123;

// Each theme has its own cached id, so neither texture replaces the other. The choice is made when
// the button is created.
int PropertyIcon() {
    static comms::cRenderCachedID Light, Dark;
    return IsDark() ? KeptTexture(Dark, "textures/dark/property.tga")
                    : KeptTexture(Light, "textures/light/property.tga");
}

// This and the functions below give the commands the bool() form that Command takes. Each returns
// false whatever its command reports, so the results of SaveSpline and LoadSpline are dropped
// here.
bool Apply() {
    ApplySpline();
    return false;
}
bool Clear() {
    ClearSplines();
    return false;
}
bool Detach() {
    DetouchSplines();
    return false;
}
bool BSplines() {
    SetBSplines();
    return false;
}
bool Edit() {
    EditSpl();
    return false;
}
bool Scale() {
    ScaleSpl();
    return false;
}
bool Rotate() {
    RotateSpl();
    return false;
}
bool FlipX() {
    FlipSplX();
    return false;
}
bool FlipY() {
    FlipSplY();
    return false;
}
bool Save() {
    SaveSpline();
    return false;
}
bool Load() {
    LoadSpline();
    return false;
}

// The result is null when the panel returns no line or one of another type, so callers have to
// check it.
TextWidget *Line(BaseWidget *Panel, const char *Key, const char *Hint) {
    return dynamic_cast<TextWidget *>(Panel->AddLine(Key, Hint, false));
}

void Command(BaseWidget *Panel, const char *Key, const char *Hint, bool (*Action)()) {
    if (TextWidget *l = Line(Panel, Key, Hint)) {
        l->AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(l, Action), false);
    }
}

// The line keeps the address of the flag, so Value has to outlive the panel; the flags passed
// below are static members.
TextWidget *Option(BaseWidget *Panel, const char *Key, const char *Hint, bool *Value, int Group) {
    TextWidget *l = Line(Panel, Key, Hint);
    if (l != nullptr) {
        l->CheckValue = Value;
        l->RadioGroup = Group;
    }
    return l;
}

// Lines with an empty key separate the groups of commands. The three sub-modes share one radio
// group, while the B-spline switch has group 0 and stands alone.
void FillPanel(BaseWidget *Panel) {
    Command(Panel, "ApplySpl", "ApplySpline_HINT", Apply);
    Command(Panel, "ClearSpl", "ClearSpline_HINT", Clear);
    Command(Panel, "DetouchSpl", "DetouchSpline_HINT", Detach);
    Line(Panel, "", "");
    Option(Panel, "AddSplPoints", "AddSplPoints_HINT", &BasicTool::splAddMode, SubModeGroup);
    Option(Panel, "EditSpline", "EditSpline_HINT", &BasicTool::splEditMode, SubModeGroup);
    Option(Panel, "TransformSpline", "TransformSpline_HINT", &BasicTool::splTrnMode, SubModeGroup);
    Line(Panel, "", "");
    if (TextWidget *l = Option(Panel, "BSplines", "BSplines_HINT", &P::BSpilnes, 0)) {
        // The flag by itself leaves existing points as they are; this callback copies it to those
        // that are not corners.
        l->AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(l, BSplines), false);
    }
    Line(Panel, "", "");
    Command(Panel, "EditSplinePoints", "EditSplinePoints_HINT", Edit);
    Command(Panel, "ScaleSplPoints", "ScaleSplPoints_HINT", Scale);
    Command(Panel, "RotateSplPoints", "RotateSplPoints_HINT", Rotate);
    Command(Panel, "FlipSplX", "FlipSplX_HINT", FlipX);
    Command(Panel, "FlipSplY", "FlipSplY_HINT", FlipY);
    Line(Panel, "", "");
    Command(Panel, "SaveSpl", "SplSpline_HINT", Save);
    Command(Panel, "LoadSpl", "LoadSpline_HINT", Load);
}

// The button, hidden, under the interface root; nothing while there is no root.
void CreateButton() {
    BaseWidget *Root = cTool_Services::Root();
    // SplineMenuTmb is left as it was, so SetupSMTmb tries again at its next call.
    if (!BaseWidget::IsLive(Root)) {
        return;
    }
    FrameWidget *b = new FrameWidget;
    DrawTexRect *Icon = new DrawTexRect;
    if (b == nullptr || Icon == nullptr) {
        delete b;
        delete Icon;
        return;
    }
    b->X = b->Y = 0;
    b->Width = b->Height = 18;
    // The button stays hidden until SetupSMTmb has computed a place for it; otherwise it could
    // show at (0, 0).
    b->Flags &= ~WidgetVisible;
    Root->AddSubWidget(b);
    SplineMenuTmb = b;
    BaseWidget::AddImportantWidget(&SplineMenuTmb);

    Icon->SetIcon(PropertyIcon(), 0, 1, 1);
    const uint32_t Ink = InterfaceColors::FontColor();
    std::fill(std::begin(Icon->CornerColors), std::end(Icon->CornerColors), Ink);
    Icon->X = 2;
    Icon->Y = 0;
    Icon->Width = Icon->Height = 16;
    b->AddSubWidget(Icon);

    BaseWidget *Panel = b->AssignPropPanel(true);
    if (Panel == nullptr) {
        // The button remains, but without the draw callback hovering opens nothing.
        return;
    }
    FillPanel(Panel);
    // The panel's pointer travels as an integer, and ShowSMPan casts it back.
    b->AddCallback(WM_Draw, new wpcallback<BaseWidget>(b, ShowSMPan, intptr_t(Panel)), false);
}

} // namespace

void SetupSMTmb(bool Show) {
    // Creation can fail while there is no interface root, hence the second check below.
    if (!BaseWidget::IsLive(SplineMenuTmb)) {
        CreateButton();
    }
    BaseWidget *b = SplineMenuTmb;
    if (!BaseWidget::IsLive(b)) {
        return;
    }
    if (!Show) {
        b->Flags &= ~WidgetVisible;
        return;
    }
    // Top starts at 10000 as the mark for "no points", and Right at 0, so points left of the
    // screen do not pull the button out with them. Points at (100, 80) and (240, 200) give Right
    // 240 and Top 80, and so the screen position (270, 40).
    int Right = 0, Top = 10000;
    for (int i = 0; i < P::SelPoints.Count(); i++) {
        Right = std::max(Right, int(P::SelPoints[i].x));
        Top = std::min(Top, int(P::SelPoints[i].y));
    }
    if (Top > 9999) {
        b->Flags &= ~WidgetVisible;
        return;
    }
    // Placed in screen pixels whatever the root's own position.
    BaseWidget *Parent = b->GetParentWidget();
    // X and Y count from the parent's padded corner. With the parent at 50 and a padding of 4,
    // screen x 270 becomes 216.
    const float ox = Parent != nullptr ? Parent->ScreenX + Parent->PadLeft : 0.0f;
    const float oy = Parent != nullptr ? Parent->ScreenY + Parent->PadTop : 0.0f;
    b->X = float(Right + 30) - ox;
    b->Y = float(Top - 40) - oy;
    b->Flags |= WidgetVisible;
}

// Runs as a draw callback of the button, so the test for a visible panel keeps it from opening the
// panel again on each draw.
bool ShowSMPan(intptr_t PanelArg) {
    BaseWidget *Panel = reinterpret_cast<BaseWidget *>(PanelArg);
    BaseWidget *w = BaseWidget::CurrentWidget;
    if (w == nullptr || Panel == nullptr || (w->Flags & WidgetMouseOver) == 0 || Panel->IsVisible()) {
        return false;
    }
    w->_tmp_PropRClick(PanelArg);
    return false;
}
