// The tool panels' window routines, the pick freeze of pen tweaking, and their installation
// into the hook tables of the tool framework, the shell and the paint mesh's picking.
#include "app/options/AppOptions.h"
#include "app/paintmesh/PickServices.h"
#include "app/panels/ColorPicker.h"
#include "app/panels/Materials.h"
#include "app/panels/ModelPicker.h"
#include "app/panels/PenFolders.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/panels/PresetsPanel.h"
#include "app/panels/ToolPanels.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/shell/QuickMenu.h"
#include "app/shell/QuickMenuServices.h"
#include "app/shell/ShellServices.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/PenLibrary.h"
#include "app/tools/ToolServices.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/DockSpace.h"
#include "app/ui/KeyState.h"
#include "app/ui/WidgetsFolder.h"

#include <algorithm>

// Puts the first pick of a pen-tweaking drag back over CPMS->LastPick, so later readers of
// LastPick see the starting place and not the one now under the cursor. Outside pen tweaking, or
// when no start pick is held, LastPick is left as it is.
void PenInterface::ProcessRChange() {
    // The brush stays where the pen-tweaking drag started.
    if (_PENTWEAK() != 0) {
        if (const SurfacePick *Start = cPanel_Hooks::TweakStartPick()) {
            CPMS->LastPick = *Start;
        }
    }
}

// A floating window kept where it was still opens wholly on screen: a place remembered from a
// larger window, or never given, may lie partly outside.
void KeepOnScreen(BaseWidget *Window) {
    const float W = InitVP.w, H = InitVP.h;
    // Without a viewport size the clamp below would send every window to 0, 0, so nothing is
    // moved.
    if (W <= 0 || H <= 0) {
        return;
    }
    // The upper limit is applied first and the zero last, so a window larger than the screen keeps
    // its left and top edges visible. With W 1000, a window 300 wide at 800 moves to 700; one 1200
    // wide gets the limit -200 and ends at 0.
    const float x = std::max(0.0f, std::min(Window->ScreenX, W - Window->Width));
    const float y = std::max(0.0f, std::min(Window->ScreenY, H - Window->Height));
    if (x == Window->ScreenX && y == Window->ScreenY) {
        return;
    }
    // A popup is placed by its own screen position, any other window by an offset from its parent,
    // so the latter is shifted by the difference. This has to happen while ScreenX and ScreenY
    // still hold the old place.
    if (Window->PopupMode != 0) {
        Window->PopupX = x, Window->PopupY = y;
    } else {
        Window->X += x - Window->ScreenX, Window->Y += y - Window->ScreenY;
    }
    Window->ScreenX = x, Window->ScreenY = y;
    Window->_setup_positions();
}

// Shows a window where it already is. For a window held by a DockableHeader the header is what
// gets shown and raised, after the window's tab is made the active one.
void AutoShift(BaseWidget *Window) {
    if (Window == nullptr) {
        return;
    }
    if (DockableHeader *Header = dynamic_cast<DockableHeader *>(Window->GetParentWidget())) {
        // The name must be taken before Window is replaced by its header, because the tab is found
        // by the inner window's name.
        Header->ActiveTab.Assign(Window->Name.cpchar());
        Window = Header;
    }
    // In a dock only the tab switch above applies; visibility, stacking and position are left
    // alone.
    if (Window->CheckIfInDock()) {
        return;
    }
    Window->Flags |= WidgetVisible;
    Window->MoveOnTop();
    KeepOnScreen(Window);
}

// Opens a window as a popup centred on the cursor. If the cursor position can't be read the window
// is not shown, though its tab has already been made active.
void AutoShift3(BaseWidget *Window) {
    if (Window == nullptr) {
        return;
    }
    if (DockableHeader *Header = dynamic_cast<DockableHeader *>(Window->GetParentWidget())) {
        Header->ActiveTab.Assign(Window->Name.cpchar());
        Window = Header;
    }
    POINT c{0, 0};
    if (GetCursorPos2(&c) == 0) {
        return;
    }
    Window->MoveOnTop();
    if (WidgetsFolder *f = dynamic_cast<WidgetsFolder *>(Window)) {
        f->SetState(true);
    }
    // The window is about to appear under the cursor, so it is marked as hovered, with the hover
    // time starting now.
    Window->Flags |= WidgetVisible | WidgetMouseOver;
    Window->HoverTime = WidgetTimeMs();
    Window->PopupMode = 1;
    // One draw where it was, so a panel that builds itself on draw has its size before centring.
    Window->ScreenX = Window->PopupX;
    Window->ScreenY = Window->PopupY;
    // Draw callbacks may read BaseWidget::CurrentWidget, as ControlSubVis does, so the window has
    // to be current while they run. The pop must match this push.
    Window->PushCurrentWidget();
    Window->CallCallbacks(WM_Draw);
    BaseWidget::PopCurrentWidget();
    // Width and Height are read only after the draw above, which may have changed them. With the
    // cursor at 500 and a width of 200 the left edge lands at 400.
    Window->PopupX = Window->ScreenX = float(c.x) - Window->Width / 2;
    Window->PopupY = Window->ScreenY = float(c.y) - Window->Height / 2;
    Window->_setup_positions();
}

void AutoShift2(BaseWidget *Window) {
    // A second click within 200 ms keeps the window where it was.
    if (WidgetTimeMs() - Widgets::LastLMBTime < 200) {
        AutoShift(Window);
    } else {
        AutoShift3(Window);
    }
}

// Fits a window's height to its contents once. The request flag is cleared at the end, so a height
// set later stays until the flag is raised again.
void AutoSize(BaseWidget *Window) {
    if (Window == nullptr || (Window->Flags2 & WidgetFitHeightOnce) == 0) {
        return;
    }
    float Bottom = 0;
    bool Any = false;
    for (int i = 0; i < Window->SubWidgets.Count(); i++) {
        const BaseWidget *c = Window->SubWidgets[i];
        // Hidden children and those without a height don't count, so a closed section leaves no
        // empty space below the visible ones.
        if (c != nullptr && c->IsVisible() && c->Height > 0) {
            Bottom = std::max(Bottom, c->Y + c->Height);
            Any = true;
        }
    }
    // With no child to measure the height stays as it was. Otherwise the lowest bottom edge wins,
    // up to 500: children ending at 120 and 340 give 340, one ending at 620 gives 500.
    if (Any) {
        Window->Height = std::min(Bottom, 500.0f);
    }
    Window->Flags2 &= ~uint32_t(WidgetFitHeightOnce);
    if (DockableHeader *Header = dynamic_cast<DockableHeader *>(Window->GetParentWidget())) {
        // The header is kept 20 taller than the window it holds, even when the window's own height
        // did not change.
        Header->Height = Window->Height + 20;
    }
}

// Marks a widget with a frame one pixel thick and a fainter fill, drawn over its current screen
// rectangle.
void DrawSelection(BaseWidget *w) {
    if (w == nullptr) {
        return;
    }
    // The tree's y runs down from the top, the batcher's up from the bottom.
    const float x = w->ScreenX, y = w->ScreenY, ww = w->Width, h = w->Height;
    rsRect(Upward(Rct{x, y, ww, 1}), 0, 0xFFFFFFFFu);
    rsRect(Upward(Rct{x, y + h - 1, ww, 1}), 0, 0xFFFFFFFFu);
    rsRect(Upward(Rct{x, y, 1, h}), 0, 0xFFFFFFFFu);
    rsRect(Upward(Rct{x + ww - 1, y, 1, h}), 0, 0xFFFFFFFFu);
    // The fill starts one pixel in and is two pixels smaller each way, so it never overlaps the
    // frame: a widget 100 wide gets a fill 98 wide.
    rsRect(Upward(Rct{x + 1, y + 1, ww - 2, h - 2}), 0, 0x80FFFFFFu);
    rsFlush();
}

// Shows or hides a child of the current widget by cursor position. ChildArg is the child's pointer
// carried as an integer, so the child must outlive the callback that holds it.
bool ControlSubVis(int dx, intptr_t ChildArg) {
    BaseWidget *Child = reinterpret_cast<BaseWidget *>(ChildArg);
    const BaseWidget *w = BaseWidget::CurrentWidget;
    if (Child == nullptr || w == nullptr) {
        return false;
    }
    const float mx = float(Widgets::MouseX), my = float(Widgets::MouseY);
    bool Shown = (Child->Flags & WidgetVisible) != 0;
    // Off the widget the child is hidden. In the top 32 pixels it shows only over the 32-pixel
    // slot at dx: with ScreenX 100 and dx 40, for a cursor strictly between 140 and 172. Further
    // down the last state holds, so the cursor can move from the slot into the child without
    // closing it.
    if ((w->Flags & WidgetMouseOver) == 0) {
        Shown = false;
    } else if (my - w->ScreenY < 32) {
        Shown = mx > w->ScreenX + float(dx) && mx < w->ScreenX + float(dx) + 32;
    }
    if (Shown) {
        Child->Flags |= WidgetVisible;
    } else {
        Child->Flags &= ~uint32_t(WidgetVisible);
    }
    return false;
}

// Fills the function tables through which the tools, shell, picking and quick menu reach the
// panels, so those layers need not include panel code. It also runs the installers of the separate
// panel files.
void Panels_InstallHooks() {
    using T = cTool_Services;
    T::DestroyToolParam = PenInterface::DestroyToolParam;
    T::GetToolsetWidth = PenInterface::GetToolsetWidth;
    T::AddToolsetPenControls = PenInterface::AddToolsetPenControls;
    T::AddToolsetChannelControl = PenInterface::AddToolsetChannelControl;
    T::AddToolsetDeepControls = [](bool WithDepth) { PenInterface::AddToolsetDeepControls(WithDepth); };
    T::AddToolsetColorControls = [] { PenInterface::AddToolsetColorControls(); };
    T::AddToolsetSpecularControls = [] { PenInterface::AddToolsetSpecularControls(); };
    T::AddToolsetFlipper = PenInterface::AddToolsetFlipper;
    T::AddToolsetSlider = [](const char *Key, const char *Hint, int Width, float *Value, float Min, float Max) {
        PenInterface::AddToolsetSlider(Key, Hint, Width, Value, Min, Max);
    };
    T::AddToolsetText = [](const char *Key, const char *Hint) { PenInterface::AddToolsetText(Key, Hint); };
    T::AddToolsetBlank = [](int Width) { PenInterface::AddToolsetBlank(Width); };
    T::AddToolClassPanel = PenInterface::AddToolClassPanel;
    T::ProcessDeltas = ProcessDeltas;
    Picker_InstallHooks();
    Materials_InstallHooks();
    // The voxel layer rows' lock buttons draw the panels' lock sheet.
    ButtonManagerHooks::GetLocks = GetLocks;
    // A library's new or removed folder makes every picker build its list again.
    ItemsFolder::OnFoldersChanged = KillHashes;
    PenFolders_InstallHooks();
    ModelPicker_InstallHooks();

    using I = cInterface_Services;
    I::CreateToolsBackground = PenInterface::CreateToolsBackground;
    I::AddToolsetDependencyParams = PenInterface::AddToolsetDependencyParams;
    I::CalcLeftToolsetWidth = [] { PenInterface::CalcLeftToolsetWidth(); };
    I::CreateToolsPanel = PenInterface::CreateToolsPanel;
    I::ToggleChannel = PenInterface::ToggleChannel;
    I::PreventInterfacePaining = PenInterface::PreventInterfacePaining;
    I::CreatePresets = PenInterface::CreatePresets;
    I::CreateConditionsPreview = PenInterface::CreateConditionsPreview;
    I::ClearConditionsPreview = ClearCondPatch;
    I::CreateStripMenu = PenInterface::CreateStripMenu;
    I::CreateMasksMenu = PenInterface::CreateMasksMenu;
    // The shape travels as void * through the table and the cast back is unchecked, so callers
    // must pass a pointer that was a BasicPenShape * when converted.
    I::DrawFullPenThumbnail = [](void *Shape, int x, int y, int AlignX, int AlignY) {
        PenInterface::DrawFullPenThumbnail(static_cast<BasicPenShape *>(Shape), x, y, AlignX, AlignY);
    };

    using S = cShell_Services;
    S::ProcessParamVariation = PenInterface::ProcessParamVariation;
    S::EnableChannelInterface = PenInterface::EnableChannelInterface;
    S::AutoShift = AutoShift;

    cPick_Services::ProcessRChange = PenInterface::ProcessRChange;

    // The pie menu's tool icons (a choice closes the menu), the quick panel's buttons and the
    // panels the show-panel command opens.
    using Q = cQuickMenu_Services;
    Q::ChooseTool = [](int k) {
        ShouldDestroyRM = true;
        return PenInterface::ChooseTool(k);
    };
    Q::ActivateEnumMode = PenInterface::ActivateEnumMode;
    // The start screen's theme box: the interface is rebuilt in the chosen theme.
    Q::ActivateInterfacePreset = [](const char *Path) {
        ActivateInterfacePreset(Path);
        // The rebuild is only requested here, not done inside the call from the start screen.
        PenInterface::NeedRecreate = true;
    };
    Q::AutoShift2 = AutoShift2;
    Q::AutoShift3 = AutoShift3;
    Q::CheckEnumMode = PenInterface::CheckEnumMode;
    // The panel pointers are read at each call, so panels rebuilt later are still found. Other
    // codes give null, which the caller has to expect.
    Q::PanelWidget = [](int Code) -> BaseWidget * {
        switch (Code) {
        case 6: return PenInterface::DepthPalette;
        case 7: return PenInterface::ColorPalette;
        case 8: return PenInterface::SpeclPalette;
        case 13: return PenInterface::PenopPalette;
        default: return nullptr;
        }
    };
}
