// The construction of the main interface: the root widgets, the default hotkeys, the Quick
// panel, the warning banner and the order in which the panels of the layers above are built.
#include "app/MC/voxel/VolumeObject.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/shell/TestObj.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/DockSpace.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/PropPanel.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/TextManager.h"
#include "app/ui/UiShellHooks.h"
#include "app/ui/WidgetDrawing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Builds the main interface and holds the static state its parts share. CreatePenInterface runs
// the whole build: it reads the options, clears the children of the old root, sizes the three root
// widgets to the viewport, then adds panels, windows and bars and restores the layout. The root
// widgets are made once and reused, so a later call rebuilds inside them. The helpers leave what
// they make in static pointers such as QuickPanel and Toolset, and later steps read those, so the
// order of the calls matters. Behaviour is attached as draw, mouse and key callbacks, many of
// which forward to cInterface_Services.
int PenInterface::width = 72;
int PenInterface::height = 56;
int PenInterface::sliderheight = 18;
int PenInterface::texborder = 4;
int PenInterface::texborder2 = 8;
int PenInterface::LeftToolsetWidth = 0;
BaseWidget *PenInterface::ColorTexturePreview = nullptr;
BaseWidget *PenInterface::QuickPanel = nullptr;
BaseWidget *PenInterface::InvWarn = nullptr;
BaseWidget *PenInterface::MtlsPalette = nullptr;
BaseWidget *PenInterface::SubObjects = nullptr;
BaseWidget *PenInterface::Materials = nullptr;
BaseWidget *PenInterface::TopMenuPanel = nullptr;
BaseWidget *PenInterface::TmbWidget = nullptr;
BaseWidget *PenInterface::LayersMenu = nullptr;
BaseWidget *PenInterface::LayersOptionsMenu = nullptr;
BaseWidget *PenInterface::Palette = nullptr;
BaseWidget *PenInterface::SymmMenu = nullptr;
bool PenInterface::isNew = true;
bool PenInterface::AllowPtex = true;
uint32_t PenInterface::Color = 0xFF474747u;
int PenInterface::WhiteTexture = -1;
int PenInterface::StdShader = -1;
int PenInterface::IconsTexture = -1;
const char *PenInterface::IconsName = "";
int PenInterface::PrevShapeHash = -1, PenInterface::PrevPenHash = -1, PenInterface::PrevStripHash = -1,
    PenInterface::PrevMaskHash = -1, PenInterface::MTL_HASH = -1, PenInterface::h_prs = -1, PenInterface::PALH = -1,
    PenInterface::prevHASH = 0;
DynArray<BaseWidget *> PenInterface::ChWidgets[6];
float PenInterface::DeadZone[4] = {0, 0, 0, 0};
// In milliseconds on the clock of WidgetTimeMs. CreatePenInterface replaces the -1 with a time far
// in the past.
int LastWarnTime = -1;

namespace {

// One default binding. ID is the key looked up in AppOptions, and the other fields go to AddHotKey
// as they stand. Two commands may share a Code if their modifiers differ: DEC_DEGREE is 189 alone,
// DEC_SM_DEGREE is 189 with Shift.
struct DefaultKey {
    const char *ID;
    int Code;
    bool Shift, Ctrl, Alt, Firm;
};
// Engine key codes (Windows virtual-key numbering).
const DefaultKey DefaultKeys[] = {
    {"UNDO", 90, false, true, false, true},          {"REDO", 89, false, true, false, true},
    {"COPY", 67, false, true, false, true},          {"PASTE", 86, false, true, false, true},
    {"DEC_OPACITY", 79, false, false, false, true},  {"INC_OPACITY", 80, false, false, false, true},
    {"DEC_ANGLE", 57, false, false, false, true},    {"INC_ANGLE", 48, false, false, false, true},
    {"DEC_RADIUS", 219, false, false, false, true},  {"INC_RADIUS", 221, false, false, false, true},
    {"DEC_DEGREE", 189, false, false, false, true},  {"INC_DEGREE", 187, false, false, false, true},
    {"DEC_SM_DEGREE", 189, true, false, false, true}, {"INC_SM_DEGREE", 187, true, false, false, true},
    {"DEC_SPEC_OPACITY", 186, false, false, false, true}, {"INC_SPEC_OPACITY", 222, false, false, false, true},
    {"DEC_SPEC_DEGREE", 188, false, false, false, true},  {"INC_SPEC_DEGREE", 190, false, false, false, true},
    {"SWAP_COLORS", 88, false, false, false, true},  {"QuickPanel", 192, false, false, false, true},
    {"Execute", 13, false, false, false, true},      {"Escape", 27, false, false, false, true},
    {"NAVIFRAME", 65, true, false, false, false},
};

// Has to run after AppOpt.Read(), because only commands that still lack a binding get their
// default here.
void InstallDefaultHotkeys() {
    // A binding stored under the translated text of the undo and redo commands is a stale
    // one: the defaults below bind them by key.
    AppOptions::DeleteHotKey(TextManager::GetText("UNDO"));
    AppOptions::DeleteHotKey(TextManager::GetText("REDO"));
    for (const DefaultKey &k : DefaultKeys) {
        // An existing binding wins, even if it uses another key than the table.
        if (AppOptions::GetHotKey(k.ID) == nullptr) {
            AppOptions::AddHotKey(k.ID, k.Code, k.Shift, k.Ctrl, k.Alt, k.Firm, true);
        }
    }
}

// The object handed to wpcallback along with the function. The free Fwd functions are given the
// same one.
PenInterface *BuildTarget() { return PenInterface::instance(); }

bool FwdDropRef() { return cInterface_Services::OnDropRef(); }
bool FwdToggleChannel(int Channel) { return cInterface_Services::ToggleChannel(Channel); }
bool FwdPreventPainting() { return cInterface_Services::PreventInterfacePaining(); }
bool FwdInvLayerWarning() { return cInterface_Services::ControlInvLayerWarning(); }
bool FwdOnHotkey() { return cInterface_Services::OnHotkey(); }
bool FwdOnHotkeyDefinition(int Mode) { return cInterface_Services::OnHotkeyDefinition(Mode); }
// Runs at each WM_Draw of the Materials window, so the list is refreshed there. The fixed false
// reports the event as not handled.
bool FwdMtlList() {
    cInterface_Services::CreateMtlList();
    return false;
}

// The argument types are deduced from the call, so callers cast first: widget pointers to
// intptr_t, colours to int. The callback is allocated here and handed to the widget; no caller in
// this file deletes it.
template <class F, class... A> wpcallback<PenInterface> *Call(F Function, A... Args) {
    return new wpcallback<PenInterface>(BuildTarget(), Function, Args...);
}

void Place(BaseWidget *w, float x, float y, float Width, float Height) {
    w->X = x;
    w->Y = y;
    w->Width = Width;
    w->Height = Height;
}

// A window with no stored position starts hidden and unpinned, while one with a stored position
// keeps its flags. The flags are changed before StoreParams so that it sees the new state.
void HideUnplaced(BaseWidget *w) {
    if (w != nullptr && AppOptions::getPos(w->Name.cpchar()) == nullptr) {
        w->Flags &= ~uint32_t(WidgetVisible);
        w->Flags2 &= ~uint32_t(WidgetPinned);
        w->StoreParams();
    }
}

// One line of the Quick panel. Value points at the live pen setting, Scale goes to the slider's
// VisibleScale, and a negative Channel means a row without an icon, in which case Icon is unused.
struct SliderRow {
    float y;
    const char *Label, *Hint;
    float *Value;
    float Min, Max;
    float Scale;
    int Channel, Icon;
};

// Makes only the hidden, empty frame; FillQuickPanel adds the content later through
// PenInterface::QuickPanel. The height of 118 fits the five rows: the last starts at 92 and is 22
// high, which ends at 114 and leaves 4.
void BuildQuickPanel() {
    FrameWidget *Panel = new FrameWidget;
    Panel->Name.Assign("QuickPanel");
    Place(Panel, 0, 0, 230, 118);
    Panel->Flags &= ~uint32_t(WidgetVisible);
    // The mask caps the alpha and keeps the colour: 0xFF474747 becomes 0x40474747.
    Panel->Color = PenInterface::Color & 0x40FFFFFFu;
    Panel->AddCallback(WM_Draw, Call(&PenInterface::HideSubmenu, intptr_t(Panel)), false);
    PenInterface::Root->AddSubWidget(Panel);
    PenInterface::QuickPanel = Panel;
    // Takes the address of the static pointer, not the widget, so the same variable stays
    // registered whichever panel it holds.
    BaseWidget::AddImportantWidget(&PenInterface::QuickPanel);
}

// Reads PenInterface::Color and Root->X, so both must be set before the call.
void BuildWarningBanner(int W, int H) {
    FrameWidget *Banner = new FrameWidget;
    Banner->Color = PenInterface::Color;
    Banner->TextColor = AppOptions::FontColor;
    Banner->Font = 12;
    Banner->Align = 1;
    const int TextW = GetTextWidth("");
    Banner->Height = float(GetTextHeight() + 20);
    // The 60 is a margin of 30 on each side and pairs with the 30 subtracted in X. With W = 1920
    // and a text width of 300 the banner is 360 wide and starts at screen x 780, leaving 780 on
    // the right as well.
    Banner->Width = float(TextW + 60);
    Banner->Y = float(WarnBannerTop(H));
    // Centred on the screen; the banner's parent, the root panel, starts at its left edge.
    Banner->X = float((W - TextW) / 2 - 30) - PenInterface::Root->X;
    Banner->Flags &= ~uint32_t(WidgetVisible);
    Banner->AddCallback(WM_Draw, Call(&FwdInvLayerWarning), false);
    PenInterface::Root->AddSubWidget(Banner);
    PenInterface::InvWarn = Banner;
    BaseWidget::AddImportantWidget(&PenInterface::InvWarn);
}

void FillQuickPanel() {
    BaseWidget *Panel = PenInterface::QuickPanel;
    if (Panel == nullptr) {
        return;
    }
    FrameWidget *Title = new FrameWidget;
    // Sits above the panel's own top edge, so the rows below can count from 0.
    Place(Title, 0, -16, 230, 16);
    Title->FrameTexture = -2;
    Title->Color = AppOptions::HeadersColor & 0x60FFFFFFu;
    Title->TextColor = AppOptions::HeadersFontColor;
    Title->OwnColor = 1;
    Panel->AddSubWidget(Title);
    Title->AllowMotion(Panel, false);
    Panel->AllowPermanentTopmost(2, -16, false);

    // One row serves two settings. ShowFalloff picks the label, the hint, the variable and the
    // lower limit: 0 to 1 for Falloff, -1 to 1 for FocalShift. It is read once here, so the row
    // stays with that choice until the panel is built again.
    const bool Falloff = AppOptions::ShowFalloff;
    // The table is local and gone after the call, but the sliders take r.Value, which points at
    // GeneralPen statics that outlive it. The rows are 22 apart, equal to the slider height, so
    // they touch without overlapping.
    const SliderRow Rows[] = {
        {4, "PEN_RADIUS", "PEN_RADIUS_HINT", &GeneralPen::PenRadius, 0, 50, GeneralPen::MeasureScale, -1, 0},
        {26, Falloff ? "FALLOFF" : "FOCAL_SHIFT", Falloff ? "FALLOFF_HINT" : "FOCAL_SHIFT_HINT",
         Falloff ? &GeneralPen::Falloff : &GeneralPen::FocalShift, Falloff ? 0.0f : -1.0f, 1, 1, -1, 0},
        {48, "PEN_DEPTH", "PEN_DEPTH_HINT", &GeneralPen::DeepDegree, 0, 1, 100, 0, 57},
        {70, "PEN_MASK", "PEN_MASK_HINT", &GeneralPen::ColorOpacity, 0, 2, 100, 1, 58},
        {92, "PEN_SPEC", "PEN_SPEC_HINT", &GeneralPen::SpecularDegree, 0, 1, 100, 3, 59},
    };
    for (const SliderRow &r : Rows) {
        SimpleSlider *s = new SimpleSlider(0xA0FFFFFFu, r.Value, r.Min, r.Max);
        Place(s, 26, r.y, 200, 22);
        s->VisibleScale = r.Scale;
        s->Caption.Assign(TextManager::GetText(r.Label));
        s->SetHint(r.Hint);
        Panel->AddSubWidget(s);
        // Radius and falloff belong to no channel and end here, without an icon or a toggle.
        if (r.Channel < 0) {
            continue;
        }
        DrawTexRect *Icon = new DrawTexRect;
        Icon->SetIcon(0, r.Icon, 0, 0);
        // Holds only until the first draw, when ShowMouseOver sets the colour from the hover
        // state.
        Icon->Color = 0xCCFFFFFFu;
        Place(Icon, 4, r.y, 22, 22);
        // A veil of the icon's size, laid over it as its child. ControlDisable shows it while the
        // channel is off.
        DrawTexRect *Off = new DrawTexRect;
        Off->Color = 0x60FFFFFFu;
        Place(Off, 0, 0, 22, 22);
        Icon->AddSubWidget(Off);
        // The veil is passed as an argument because the callback changes this child and not the
        // current widget.
        Icon->AddCallback(WM_Draw, Call(&PenInterface::ControlDisable, r.Channel, intptr_t(Off)), false);
        Icon->AddCallback(WM_Draw, Call(&PenInterface::ShowMouseOver, int(0xFFFFFFFFu), int(0xC0FFFFFFu)), false);
        Icon->AddCallback(WM_LeftDown, Call(&FwdToggleChannel, r.Channel), false);
        Icon->AddCallback(WM_RightUp, Call(&FwdToggleChannel, r.Channel), false);
        Panel->AddSubWidget(Icon);
    }
}

// Creates the widget only if Slot is empty, so a root survives later builds with its old position
// and callbacks, which the caller must reset. If the widget list refuses the new widget, it is
// deleted, Slot stays null and null is returned.
template <class W> W *MakeRoot(W *&Slot) {
    if (Slot == nullptr) {
        W *w = new W;
        if (w == nullptr || Widgets::AddActiveWidget(w) < 0) {
            delete w;
            return nullptr;
        }
        Slot = w;
        BaseWidget::AddImportantWidget(&Slot);
    }
    return Slot;
}

// Both windows are 134 wide at x = -134 in root coordinates, so the requested place ends at the
// root's left edge.
void BuildListWindows(int y) {
    const int Top = PenInterface::MenuHeight + 201;
    BaseWidget *Objects = PenInterface::CreateClassEditorWindow(&PMS.Objects, "SUBOBJECTS", "SUBOBJECTS",
                                                                Rct{-134, float(Top), 134, 164}, true, 80, 640, 80,
                                                                2500, false, false, 0, 0);
    PenInterface::SubObjects = Objects;
    BaseWidget::AddImportantWidget(&PenInterface::SubObjects);
    const float MtlTop = Objects->Y + Objects->Height + 16;
    // Fills the space down to y but asks for no less than 64: with y = 600, a top of 500 gives 100
    // and a top of 580 gives 64.
    const float MtlHeight = std::max(64.0f, float(y) - MtlTop);
    // Ids are compared with case, so "MATERIALS" is a different window from the "Materials"
    // palette: it does not replace it, and it docks under its own id instead of "MTLINFO".
    BaseWidget *Mtls = PenInterface::CreateClassEditorWindow(&PMS.Materials, "MATERIALS", "MATERIALS",
                                                             Rct{-134, MtlTop, 134, MtlHeight}, true, 80, 640, 80, 2500,
                                                             false, false, 0, 0);
    PenInterface::Materials = Mtls;
    BaseWidget::AddImportantWidget(&PenInterface::Materials);
    HideUnplaced(PenInterface::SubObjects);
    HideUnplaced(PenInterface::Materials);
}

// Sets the area windows may be moved in, then builds the toolset strip and the menu bar. The strip
// takes the lower ToolsetHeight pixels of MenuHeight and the bar takes the rest above it.
void BuildBars(int W, int H) {
    // The four values are x, y, width and height, not two corners. With H = 1080 and a MenuHeight
    // of 60 the height is 1004, so the area ends at 1064, 16 above the bottom.
    Widgets::MoveLimitations[0] = 0;
    Widgets::MoveLimitations[1] = float(PenInterface::MenuHeight);
    Widgets::MoveLimitations[2] = float(W);
    Widgets::MoveLimitations[3] = float(H - PenInterface::MenuHeight - 16);
    BaseWidget *Root = PenInterface::Root;
    // Positions in the root, whose left edge is at W - width.
    const float ToScreen = -Root->X;
    FrameWidget *Toolset = new FrameWidget;
    Place(Toolset, ToScreen, float(PenInterface::MenuHeight - PenInterface::ToolsetHeight), float(W),
          float(PenInterface::ToolsetHeight));
    Toolset->Color = 0;
    wpcallback<PenInterface> *Stop = Call(&FwdPreventPainting);
    Stop->StopIfHandled = 1;
    // Put ahead of the other draw callbacks, with StopIfHandled set, so that a true result can end
    // the chain before they run.
    Toolset->AddFirstCallback(WM_Draw, Stop, true);
    FrameWidget *Bar = new FrameWidget;
    Place(Bar, ToScreen, 0, float(W), float(PenInterface::MenuHeight - PenInterface::ToolsetHeight));
    Bar->FrameTexture = -5;
    Bar->Color = PenInterface::Color;
    // A second object, since each bar is given a callback of its own.
    Stop = Call(&FwdPreventPainting);
    Stop->StopIfHandled = 1;
    Bar->AddFirstCallback(WM_Draw, Stop, true);
    Root->AddSubWidget(Toolset);
    Root->AddSubWidget(Bar);
    PenInterface::Toolset = Toolset;
    PenInterface::TopMenuPanel = Bar;
    BaseWidget::AddImportantWidget(&PenInterface::Toolset);
    BaseWidget::AddImportantWidget(&PenInterface::TopMenuPanel);
    // Neither this call nor CreateTopMenu is passed a widget, so the static pointers are set
    // before them.
    BasicTool::RecreateToolset();
    PenInterface::CreateTopMenu();
}

} // namespace

// An eighth of the screen height, but at least 100: 1080 gives 135, while 720 would give 90 and is
// raised to 100.
int WarnBannerTop(int H) { return std::max(100, H / 8); }

// Serves the first build and later rebuilds alike. If one of the three root widgets cannot be
// registered it returns early, with none of the panels built.
void PenInterface::CreatePenInterface() {
    CleanupInterfacePools();
    // Only the existence of the file counts; its content is not read. Nothing in this function
    // turns AllowPtex on again.
    if (FILE *f = OpenFILE("ToolsPresets/noptex.txt", "r")) {
        AllowPtex = false;
        CloseFILE(f);
    }
    GeneralPen::Init();
    AppOpt.Read();
    // This build applies whatever the read changed (a first run's theme): no second one.
    NeedRecreate = false;
    InstallDefaultHotkeys();
    ColorTexturePreview = nullptr;
    InitStdButtons();
    cInterface_Services::TestFileAccess();
    // True when the scene has neither faces nor cubes. It decides between the thumbnails, made for
    // an empty scene, and the texture preview, made otherwise.
    isNew = PMS.Faces.Count() == 0 && !HasCubesInfo();
    // Null on the first build. On a rebuild this clears the old panels before new ones are added
    // to the same root.
    if (Root != nullptr) {
        Root->DestroySubWidgets();
    }

    TmbWidget = nullptr;
    GeneralPen::PenOpType = 0;
    // These are the values the statics start with, so a rebuild begins from the same state as the
    // first build.
    PrevShapeHash = PrevPenHash = PrevStripHash = PrevMaskHash = MTL_HASH = h_prs = PALH = -1;
    prevHASH = 0;
    LayersMenu = LayersOptionsMenu = Palette = nullptr;
    // Must come before the panels are built, because they copy Color when they are created.
    Color = AppOptions::InterfaceColor;
    WhiteTexture = IRS->GetTextureID("textures\\white", false);
    StdShader = IRS->GetScreenShader("hud_smooth");
    IconsName = GetBaseIconsName();
    IconsTexture = IRS->GetTextureID(IconsName, false);
    // The lists hold bare widget pointers, so entries gathered for an earlier build must not be
    // carried into this one.
    for (DynArray<BaseWidget *> &List : ChWidgets) {
        List.Free();
    }
    cInterface_Services::ClearConditionsPreview();

    const Rct vp = IRS->GetViewPort();
    const int W = int(vp.w), H = int(vp.h);
    sliderheight = 18;
    // The root below takes its size from these two: 72 by 504 normally, 40 by 360 with the small
    // interface.
    width = AppOptions::SmallInterface ? 40 : 72;
    height = AppOptions::SmallInterface ? 40 : 56;

    if (MakeRoot(WholeScreen) == nullptr) {
        return;
    }
    WholeScreen->AddCallback(WN_FileDropped, Call(&FwdDropRef), true);
    Place(WholeScreen, 0, 0, float(W), float(H));
    texborder = 4;
    texborder2 = 8;
    if (MakeRoot(RootDock) == nullptr || MakeRoot(Root) == nullptr) {
        return;
    }
    cInterface_Services::CalcLeftToolsetWidth();

    // A column along the right edge: with W = 1920 and a width of 72 it starts at 1848. Children
    // placed from the screen's left edge therefore need a negative x.
    Place(Root, float(int(float(W) - float(width))), 0, float(width), float(9 * height));
    // Set by hand because floating windows created below add Root->ScreenX and ScreenY to their
    // own position, before _setup_positions runs at the end.
    Root->ScreenX = Root->X;
    Root->ScreenY = Root->Y;
    Place(RootDock, 0, float(MenuHeight), float(W), float(H - MenuHeight - 15));
    // The root is reused, so callbacks of an earlier build would pile up. The loop takes the first
    // entry each time and relies on KillCallback to shorten the list.
    while (Root->Callbacks.Count() > 0) {
        Root->KillCallback(Root->Callbacks[0]->Code);
    }

    if (!isNew) {
        cInterface_Services::CreateTexPreview(&ColorTexturePreview, "DIFFUSE_PREVIEW", "tex_preview");
        BaseWidget::AddImportantWidget(&ColorTexturePreview);
        HideUnplaced(ColorTexturePreview);
    }
    BuildQuickPanel();
    // About 33 minutes in the past, so a shorter waiting time since the last warning already
    // counts as over.
    LastWarnTime = WidgetTimeMs() - 2000000;
    BuildWarningBanner(W, H);
    FillQuickPanel();

    cInterface_Services::CreatePresets();
    cInterface_Services::CreateNavyBar();
    cInterface_Services::CreatePalette();
    cInterface_Services::CreateMtlOpacityControl();
    // Starts at the lower edge of the menu. Its value after the two menu calls places the
    // Materials window and also sets the bottom of the list windows and of DeadZone.
    int y = MenuHeight;
    cInterface_Services::CreateStripMenu(Root, y);
    cInterface_Services::CreateMasksMenu(Root, y);

    BaseWidget *Mtls = CreatePopUpWindow("Materials", "Materials", Rct{-200, float(y), 200, 200}, true, 40, 3000, 50,
                                         3000, false, false, true);
    // Has to follow the creation of the window, because docking sets the frame's colour to 0.
    Mtls->Color = Color;
    if (FrameWidget *f = dynamic_cast<FrameWidget *>(Mtls)) {
        f->FrameTexture = -3;
    }
    // CreateMtlList takes no argument and finds its window through CurrentWidget, as it does
    // inside a draw callback. The old value is put back so that code around this build keeps its
    // own current widget.
    BaseWidget *Was = BaseWidget::CurrentWidget;
    BaseWidget::CurrentWidget = Mtls;
    cInterface_Services::CreateMtlList();
    BaseWidget::CurrentWidget = Was;
    Mtls->AddCallback(WM_Draw, Call(&FwdMtlList), false);
    MtlsPalette = Mtls;
    BaseWidget::AddImportantWidget(&MtlsPalette);

    BuildListWindows(y);
    cInterface_Services::CreateConditionsPreview();
    cInterface_Services::CreatePicker();
    // Stored as x, y, width and height: the root's column from the top of the screen to 15 below
    // y.
    DeadZone[0] = float(W - width);
    DeadZone[1] = 0;
    DeadZone[2] = float(width);
    DeadZone[3] = float(y + 15);
    cInterface_Services::CreateGridNavigator();

    // The screen's left edge in root coordinates, the negative of Root->X: 72 - 1920 = -1848.
    const int ToLeft = int(float(width) - float(W));
    BaseWidget *Panel = new BaseWidget;
    Panel->Name.Assign("ToolPanel");
    Place(Panel, float(ToLeft + LeftToolsetWidth), float(MenuHeight), float(width), 1000);
    Panel->Color = Color;
    Root->AddSubWidget(Panel);
    ToolPanel = Panel;
    BaseWidget::AddImportantWidget(&ToolPanel);
    cInterface_Services::CreateToolsBackground(ToLeft);
    // With a zero width there is no left toolset, and ToolPanel above starts right at the screen's
    // left edge.
    if (LeftToolsetWidth > 0) {
        BaseWidget *Tools = new BaseWidget;
        Tools->Name.Assign("LeftToolsPanel");
        Place(Tools, float(ToLeft), float(MenuHeight), float(LeftToolsetWidth), float(H - MenuHeight - 15));
        Tools->Color = 0;
        Root->AddSubWidget(Tools);
        cInterface_Services::CreateToolsPanel(Tools);
    }

    BuildBars(W, H);
    if (isNew) {
        cInterface_Services::CreateThumbnails();
    }
    // Runs after the panels have been added so that it can reach their widgets.
    RefreshHotkeysAssignment(Root);
    Root->AddCallback(WM_KeyDown, Call(&FwdOnHotkey), true);
    // Goes in front of FwdOnHotkey, so a key press meant to define a hotkey is offered here before
    // it can run a command.
    Root->AddFirstCallback(WM_KeyDown, Call(&FwdOnHotkeyDefinition, 0), true);
    // Any change will do: it makes the value differ from the one before this build.
    EDockHash--;
    cInterface_Services::RestoreLayout();
    Root->_setup_positions();
    // The pointer is tested again after the layout is restored. The tool's controls come last, so
    // they are built into a panel whose position is already set up.
    if (ToolPanel != nullptr) {
        ToolPanel->DestroySubWidgets();
        BasicTool::ActiveTool()->CreateInterface(ToolPanel);
    }
}

// Draw callback that recolours the current widget. The colours arrive as int, and the cast back to
// uint32_t keeps their bits, so 0xC0FFFFFF survives although it is negative as an int.
bool PenInterface::ShowMouseOver(int Over, int Off) {
    BaseWidget *w = BaseWidget::CurrentWidget;
    if (w != nullptr) {
        w->Color = (w->Flags & WidgetMouseOver) != 0 ? uint32_t(Over) : uint32_t(Off);
    }
    return false;
}

// Overlay is a widget pointer carried as an integer. An enabled channel hides it and a disabled
// one shows it; a channel outside 0 to 3 leaves it as it was, which also guards the array index.
bool PenInterface::ControlDisable(int Channel, intptr_t Overlay) {
    BaseWidget *w = reinterpret_cast<BaseWidget *>(Overlay);
    if (w != nullptr && Channel >= 0 && Channel < 4) {
        if (GeneralPen::EnableChannel[Channel]) {
            w->Flags &= ~uint32_t(WidgetVisible);
        } else {
            w->Flags |= WidgetVisible;
        }
    }
    return false;
}

// The lambdas read the static pointers when they are called, so the hooks may be installed before
// the interface exists and stay valid after a rebuild.
void PenInterface_InstallHooks() {
    ShellSteps::AddToolsetCameraParams = PenInterface::AddToolsetCameraParams;
    UiShellHooks::Root = [] { return PenInterface::Root != nullptr ? PenInterface::Root : WidgetDrawHooks::MainRoot(); };
    UiShellHooks::RootDock = [] { return PenInterface::RootDock; };
    // Reports 0 until the top menu bar exists, so no space is reserved for it before then.
    UiShellHooks::MenuHeight = [] { return PenInterface::TopMenuPanel != nullptr ? PenInterface::MenuHeight : 0; };
    WidgetDrawHooks::MenuHeight = UiShellHooks::MenuHeight;
    WidgetDrawHooks::HandleSpecificHints = [](int x, int y, const char *Hint) { HandleSpecificHints(x, y, 0, 0, Hint); };
    WidgetDrawHooks::SpecificHintRect = [](const char *Hint, int &w, int &h) {
        GetSpecificHintRect(Hint, w, h);
        return true;
    };
}
