// The presets window: the list of PrManager's brush presets with their previews, and the
// commands that add, rename, reorder, delete, clear, export and import them.
#include "app/panels/PresetsPanel.h"

#include "app/options/AppOptions.h"
#include "app/options/FileHelpers.h"
#include "app/options/Presets.h"
#include "app/paintmesh/MeshLists.h"
#include "app/panels/PanelCalls.h"
#include "app/render/DrawFrame.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/render/RenderSystem.h"
#include "app/shell/PenInterface.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/InputText.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextMenu.h"
#include "app/ui/VScroller.h"

#include <algorithm>
#include <cstdio>

using panels::Call;

// Null until CreatePresets has built the window; its address is registered there with
// AddImportantWidget, as ListWidget's is.
BaseWidget *PenInterface::Presets = nullptr;
int PresetListBuilds = 0;

namespace {

// Built on the first call, so it can be used whatever the order in which the program's globals are
// set up. StorePresets works on this very object by reference, so a change it makes to the folder
// outlasts the call.
DString &ExportFolder() {
    static DString Folder("UserData\\");
    return Folder;
}

// The list area (over the window's background); cleared when it goes.
BaseWidget *ListWidget = nullptr;

// Rows and their menus carry a bare index, which can outlive the preset it was made for. An index
// outside the list gives null here, and the callers test for that instead of indexing
// PrManager.Presets themselves.
OnePreset *PresetAt(int k) {
    ClassArray<OnePreset> &List = PrManager.Presets;
    return k >= 0 && k < List.Count() ? List[k] : nullptr;
}

// Rename, move, delete and clear call this right after their change, so the stored list follows
// the one in memory. An export goes to the path picked in its dialog instead.
void SaveList() { PrManager.SavePresets("Presets.xml"); }

// A null Step gives a line without a click action, as CreatePresets needs for the head of its
// submenu. The result can be null when AddLine yields nothing, so test it before use.
BaseWidget *Line(BaseWidget *Panel, const char *Key, const char *Hint, bool (*Step)()) {
    BaseWidget *l = Panel->AddLine(Key, Hint, false);
    if (l != nullptr && Step != nullptr) {
        l->AddCallback(WM_LeftDown, Call(Step), false);
    }
    return l;
}

// Shared by the list area's own panel and by the panel of each row, so these commands are offered
// both on a preset and beside the rows.
void ListLines(BaseWidget *Panel) {
    Line(Panel, "CLEAR_PRESETS", nullptr, &PenInterface::ClearAllPresets);
    Line(Panel, "STORE_PRESETS", nullptr, &PenInterface::StorePresets);
    Line(Panel, "RESTORE_PRESETS", nullptr, &PenInterface::ReStorePresets);
}

// The switches copied into every new preset, in the menu's order.
struct StoreSwitch {
    // Both the line's text key and the stem of its hint key: StoreDepth gets the hint
    // StoreDepth_HINT.
    const char *Key;
    // A pointer to member, so one loop can tie each menu line to its own bool in
    // AppOptions::PresSets.
    bool PresetsSettings::*Flag;
};
const StoreSwitch StoreSwitches[] = {
    {"StorePenShape", &PresetsSettings::StorePenShape},
    {"StoreStrip", &PresetsSettings::StoreStrip},
    {"StoreDepth", &PresetsSettings::StoreDepth},
    {"StoreFocal", &PresetsSettings::StoreFocal},
    {"StoreSmooth", &PresetsSettings::StoreSmooth},
    {"StoreColors", &PresetsSettings::StoreColors},
    {"StoreOpacity", &PresetsSettings::StoreOpacity},
    {"StoreSpecular", &PresetsSettings::StoreSpecular},
    {"StoreSpeclOpacity", &PresetsSettings::StoreSpeclOpacity},
    {"StoreMaterial", &PresetsSettings::StoreMaterial},
    {"StoreFillPattern", &PresetsSettings::StoreFillPattern},
};

// The comparisons are strict, so rectangles that merely share an edge do not overlap: with a.x = 0
// and a.w = 32, a b.x of 32 gives false.
bool Overlaps(const Rct &a, const Rct &b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

} // namespace

// Points into the live folder buffer and is no copy, so read it at once and do not keep it across
// an export.
const char *PresetsExportFolder() { return ExportFolder().cpchar(); }

// The IsLive test also covers a list widget that has been marked dead while ListWidget still
// points to it.
BaseWidget *PresetsListArea() { return BaseWidget::IsLive(ListWidget) ? ListWidget : nullptr; }

// ---- size steps

bool PenInterface::AssignSizeX(intptr_t TargetArg, int d) {
    // The target travels as an integer because Call stores plain arguments. The widget being drawn
    // is the source of the size here, and the target is the one changed.
    BaseWidget *t = reinterpret_cast<BaseWidget *>(TargetArg);
    const BaseWidget *c = BaseWidget::CurrentWidget;
    if (t != nullptr && c != nullptr) {
        t->Width = c->Width + float(d);
    }
    return false;
}

bool PenInterface::AssignSizeY(intptr_t TargetArg, int d) {
    BaseWidget *t = reinterpret_cast<BaseWidget *>(TargetArg);
    const BaseWidget *c = BaseWidget::CurrentWidget;
    if (t != nullptr && c != nullptr) {
        // One int carries two modes. Up to 16384, d is a plain offset to the current widget's
        // height. Above that, the offset is d - 32768 and the target's own Y comes off too, so its
        // bottom edge keeps a fixed distance from the bottom of the current widget. With d =
        // 32766, a window 169 high and a target at Y 1, the height is 169 - 2 - 1 = 166.
        t->Height = d <= 16384 ? c->Height + float(d) : c->Height + float(d - 32768) - t->Y;
    }
    return false;
}

// The reverse direction of AssignSizeX: the current widget is changed and the argument is the
// source. A row can thus hook this to its own draw and follow the list area.
bool PenInterface::AssignSizeXI(intptr_t SourceArg, int d) {
    const BaseWidget *s = reinterpret_cast<BaseWidget *>(SourceArg);
    BaseWidget *c = BaseWidget::CurrentWidget;
    if (s != nullptr && c != nullptr) {
        c->Width = s->Width + float(d);
    }
    return false;
}

// ---- the window

void PenInterface::CreatePresets() {
    BaseWidget *w = CreatePopUpWindow("PRESETS", "Presets", Rct{-300, float(MenuHeight + 16), 91, 169}, true, 80, 240,
                                      80, 2500, false, false, true);
    w->Name.Assign("PRESETS");
    if (BaseWidget *P = w->AssignDockPropPanel()) {
        Line(P, "STORE_PRESETS", nullptr, &StorePresets);
        Line(P, "RESTORE_PRESETS", nullptr, &ReStorePresets);
        Line(P, "ADD_PRESET", "ADD_PRESET_HINT", &AddPresetItem);
        Line(P, "CLEAR_PRESETS", nullptr, &ClearAllPresets);
        if (TextMenu *m = P->AddPropPanelSubmenu(static_cast<TextWidget *>(Line(P, "What_to_store", nullptr, nullptr)))) {
            for (const StoreSwitch &s : StoreSwitches) {
                const std::string Hint = std::string(s.Key) + "_HINT";
                if (TextWidget *l = m->AddLine(s.Key, Hint.c_str(), nullptr)) {
                    // The line holds the address of the setting itself, so the menu and
                    // AppOptions::PresSets share one value and no copying back is needed.
                    l->CheckValue = &(AppOptions::PresSets.*s.Flag);
                }
            }
        }
    }
    Presets = w;
    BaseWidget::AddImportantWidget(&Presets);

    // Back is a plain half-transparent ground and List carries the rows. List is added second and
    // has the same rectangle, so the two must be resized alike.
    PanelWidget *Back = new PanelWidget;
    panels::Place(Back, 1, 1, w->Width - 1, w->Height - 3);
    Back->Color = 0x80000000u;
    w->AddSubWidget(Back);
    FrameWidget *List = new FrameWidget;
    panels::Place(List, 1, 1, w->Width - 1, w->Height - 3);
    w->AddSubWidget(List);
    ListWidget = List;
    BaseWidget::AddImportantWidget(&ListWidget);
    // Hooked to the window's draw, where the window is the current widget, these keep both
    // children 1 narrower than the window and end them 2 above its bottom, as the Place calls
    // above set them.
    for (BaseWidget *Sized : {static_cast<BaseWidget *>(Back), static_cast<BaseWidget *>(List)}) {
        w->AddCallback(WM_Draw, Call(&AssignSizeX, reinterpret_cast<intptr_t>(Sized), -1), false);
        w->AddCallback(WM_Draw, Call(&AssignSizeY, reinterpret_cast<intptr_t>(Sized), 32766), false);
    }
    List->AddCallback(WM_Draw, Call(&ControlPresetsList), false);

    // Their reflection is needed by preset files that name a material or an object.
    OneSubObject *Object = new OneSubObject;
    reg_class(Object, nullptr);
    delete Object;
    OneMaterial *Material = new OneMaterial;
    reg_class(Material, nullptr);
    delete Material;
}

// Runs on each draw of the list area but builds only when the number of presets differs from the
// one behind h_prs. Adding, deleting, clearing or loading needs no call to it, since the changed
// count is noticed on the next draw. Changes that keep the count leave the rows standing, and
// these still show current data because DrawPresetItem looks its preset up by index.
bool PenInterface::ControlPresetsList() {
    BaseWidget *Area = BaseWidget::CurrentWidget;
    const int Count = PrManager.Presets.Count();
    // The key is the count plus one, so an empty list has key 1, and neither 0 nor the -2 set by
    // MovePresetItemToTop can match it.
    if (Area == nullptr || Count + 1 == h_prs) {
        return true;
    }
    // First build only. The content widget must be added before the scroller, because the code
    // below and RenamePreset take the area's child 0 as the parent of the rows.
    if (Area->SubWidgets.Count() == 0) {
        Area->AddSubWidget(new BaseWidget);
        if (VScroller *s = Area->AssignScroller("")) {
            Area->AddCallback(WM_Draw, Call(&AssignSizeY, reinterpret_cast<intptr_t>(s), 0), false);
        }
    }
    BaseWidget *Content = Area->SubWidgets[0];
    h_prs = Count + 1;
    PresetListBuilds++;
    Content->DestroySubWidgets();
    Area->Flags |= WidgetClipChildren;
    // Y is handed back unchanged, so the list keeps its vertical offset over a rebuild. The height
    // covers the full list: 10 presets give 320.
    panels::Place(Content, 0, Content->Y, 500, float(PresetRowHeight * Count));
    if (BaseWidget *P = Area->AssignPropPanel(true)) {
        ListLines(P);
    }
    for (int k = 0; k < Count; k++) {
        BaseWidget *Row = new BaseWidget;
        panels::Place(Row, 0, float(PresetRowHeight * k), 400, PresetRowHeight);
        Content->AddSubWidget(Row);
        // The row stays 16 narrower than the list area, whatever the window's width.
        Row->AddCallback(WM_Draw, Call(&AssignSizeXI, reinterpret_cast<intptr_t>(Area), -16), false);
        Row->AddCallback(WM_Draw, Call(&DrawPresetItem, k), false);
        Row->AddCallback(WM_LeftDown, Call(&SelectPresetItem, k), false);
        if (BaseWidget *P = Row->AssignPropPanel(true)) {
            P->AddLine("RENAME_PRESET", nullptr, false)->AddCallback(WM_LeftDown, Call(&RenamePreset, k), false);
            P->AddLine("MOVE_TO_TOP", nullptr, false)->AddCallback(WM_LeftDown, Call(&MovePresetItemToTop, k), false);
            P->AddLine("DEL_PRESET", nullptr, false)->AddCallback(WM_LeftDown, Call(&DeletePresetItem, k), false);
            ListLines(P);
        }
    }
    return true;
}

// Works out positions, colours and texts without drawing, and reads nothing but its arguments. x
// moves right by one row height for each square, so in a wide row the text starts after the last
// one. For a row at x 0, 32 high and 200 wide, with one shape and one strip, the squares are at 0
// and 32 and both texts at 67.
PresetRowPlan PlanPresetRow(const OnePreset &p, const Rct &Row, int TextHeight) {
    PresetRowPlan Plan;
    const PresetsSettings &s = p.Sets;
    const float h = Row.h;
    uint32_t Tint = 0xFFFFFFFFu;
    // The preset's colour goes on the pen shapes only; strip and material squares below are passed
    // plain white and keep their own colours.
    if (s.StoreColors && !p.IgnoreColor) {
        Tint = p.Color;
    }
    float x = Row.x;
    auto Take = [&](int Texture, uint32_t c) {
        Plan.Squares.push_back({x, Texture, c});
        x += h;
    };
    if (s.StorePenShape && p.RPens.Count() > 0) {
        for (int i = 0; i < p.RPens.Count(); i++) {
            Take(p.RPens[i] != nullptr ? p.RPens[i]->PreviewTexture : -1, Tint);
        }
    } else {
        // With no list of pens, or with shapes not stored, one slot is still taken, so there is at
        // least one square and the later ones do not slide into its place.
        Take(s.StorePenShape ? p.ShapePreview : -1, Tint);
    }
    if (s.StoreStrip && p.StripPreview != -1) {
        Take(p.StripPreview, 0xFFFFFFFFu);
    }
    if (s.StoreMaterial && p.MtlTexture != -1) {
        Take(p.MtlTexture, 0xFFFFFFFFu);
    }
    // A question mark stays in the text for a value the preset does not store.
    char r[24] = "?", d[24] = "?";
    if (s.StoreRadius) {
        std::snprintf(r, sizeof r, "%d", int(p.Radius));
    }
    if (s.StoreDepth) {
        // int() cuts the fraction off, so the extra .01 keeps a product that lands a hair under a
        // whole percent from showing one less. 0.5 gives 50.005 and shows 50%, and 1 still shows
        // 100%.
        std::snprintf(d, sizeof d, "%d%%", int(p.Depth * 100.01f));
    }
    Plan.Values = std::string("r=") + r + " d=" + d;
    // A std::string must not be built from a null pointer, which an empty DString may hand out.
    Plan.Name = p.Name.cpchar() != nullptr ? p.Name.cpchar() : "";
    const float Bottom = Row.y + h - float(TextHeight) - 1;
    if (Row.w - 1 > 90) {
        Plan.NameX = Plan.ValuesX = x + 3;
        Plan.NameY = Row.y + 1;
        Plan.ValuesY = Bottom;
    } else {
        Plan.NameX = Plan.ValuesX = Row.x + 3;
        Plan.NameY = Bottom;
        Plan.ValuesY = Row.y + 1;
    }
    return Plan;
}

bool PenInterface::DrawPresetItem(int k) {
    const OnePreset *p = PresetAt(k);
    const BaseWidget *w = BaseWidget::CurrentWidget;
    if (p == nullptr || w == nullptr) {
        return false;
    }
    const Rct Row{w->ScreenX, w->ScreenY, w->Width, w->Height};
    // The viewport counts y upward.
    const Rct Kept = IRS->GetViewPort();
    // Only the square at the row's left end is tested, and Upward turns it into the viewport's
    // direction first. Rows scrolled out of view stop here, before any viewport change that would
    // have to be undone.
    if (!Overlaps(Upward(Rct{Row.x, Row.y, Row.h, Row.h}), Kept)) {
        return false;
    }
    const Rct Framed{Row.x + 1, Row.y, Row.w - 1, Row.h};
    DrawFrame(Upward(Framed), -2, Rct{0, 0, 1, 1}, 0x60FFFFFFu, -1, 1, 1);
    // The frame is flushed before the viewport is narrowed to the row, and the texts likewise
    // before it is put back.
    rsFlush();
    IRS->SetViewPort(Upward(Framed));
    const PresetRowPlan Plan = PlanPresetRow(*p, Row, GetTextHeight());
    // Drawn with the screen shader "hud_smooth".
    for (const PresetRowPlan::Square &s : Plan.Squares) {
        if (s.Texture != -1) {
            TexturedQuad(s.Texture, Rct{s.x, Row.y, Row.h, Row.h}, Rct{0, 0, 1, 1}, s.Tint);
        }
    }
    DrawText(Plan.NameX, Plan.NameY, 0xFFFFFFFFu, Plan.Name.c_str());
    DrawText(Plan.ValuesX, Plan.ValuesY, 0xFFFFFFFFu, Plan.Values.c_str());
    FlushText();
    if ((w->Flags & WidgetMouseOver) != 0) {
        rsRestoreShader();
        rsRect(Upward(Row), 0.0f, 0x30FFFFFFu);
        rsFlush();
    }
    // The widgets drawn after this row depend on the viewport found on entry, so an early return
    // added above must restore it too.
    IRS->SetViewPort(Kept);
    return false;
}

// ---- commands

bool PenInterface::SelectPresetItem(int k) {
    PrManager.ActivatePreset(k);
    return true;
}

bool PenInterface::AddPresetItem() {
    PrManager.AddPreset();
    return true;
}

bool PenInterface::RenamePreset(int k) {
    OnePreset *p = PresetAt(k);
    BaseWidget *Area = PresetsListArea();
    if (p == nullptr) {
        return true;
    }
    // Row k is the k-th live row: a rebuild leaves the old ones dead until the next pass.
    float x = 0, y = 0;
    // The position stays 0, 0 when there is no list area or no matching row; the rename still goes
    // ahead.
    BaseWidget *Content = Area != nullptr && Area->SubWidgets.Count() > 0 ? Area->SubWidgets[0] : nullptr;
    for (int i = 0, Live = 0; Content != nullptr && i < Content->SubWidgets.Count(); i++) {
        const BaseWidget *Row = Content->SubWidgets[i];
        // Live counts up only for live rows, since && skips the increment for dead ones. With
        // three dead rows ahead of three new ones, k = 1 finds child 4.
        if (BaseWidget::IsLive(Row) && Live++ == k) {
            x = Row->ScreenX + Row->Width / 2;
            y = Row->ScreenY + Row->Height / 2;
            break;
        }
    }
    // The dialog edits a copy, so the preset's name is untouched unless InputText returns true.
    DString Name(p->Name.cpchar() != nullptr ? p->Name.cpchar() : "");
    if (InputText(int(x), int(y), Name)) {
        p->Name.Assign(Name.cpchar());
        // Written at once: otherwise the new name is lost at exit unless another change follows.
        SaveList();
    }
    return true;
}

bool PenInterface::MovePresetItemToTop(int k) {
    // Moving keeps the count, which ControlPresetsList would take for no change, so the key is
    // spoiled to force a rebuild.
    h_prs = -2;
    ClassArray<OnePreset> &List = PrManager.Presets;
    if (k >= 0 && k < List.Count()) {
        static_cast<DynArray<OnePreset *> &>(List).Move(k, 0);
        SaveList();
    }
    return false;
}

bool PenInterface::DeletePresetItem(int k) {
    // The index is tested before the question, so a stale row cannot ask about a preset that is
    // gone.
    if (PresetAt(k) != nullptr && Ask("SURE_DELETE_PRESET", "")) {
        PrManager.Presets.DelElement(k);
        SaveList();
    }
    return false;
}

bool PenInterface::ClearAllPresets() {
    if (Ask("SURE_CLEAR_PRESET", "")) {
        PrManager.Presets.DeleteAll();
        SaveList();
    }
    return false;
}

bool PenInterface::StorePresets() {
    // A reference, not a copy: the dialog and the remembered state work on the buffer that
    // PresetsExportFolder shows.
    DString &Folder = ExportFolder();
    EnsureUD(Folder);
    AppOptions::RememFolderState("PRESETS_FOLDER", Folder);
    SaveFileDialog Dialog;
    Dialog.AddFilter("preset-files", "*.preset");
    Dialog.SetDefaultExtension("preset");
    if (ShowFileDialog(Dialog, Folder, false)) {
        AppOptions::MemFolderState("PRESETS_FOLDER", Folder.cpchar());
        PrManager.SavePresets(Dialog.GetFilePath());
    }
    return false;
}

bool PenInterface::ReStorePresets() {
    // A separate local here, so choosing an import folder leaves the export buffer alone, though
    // both share the remembered PRESETS_FOLDER entry.
    DString Folder("UserData\\");
    AppOptions::RememFolderState("PRESETS_FOLDER", Folder);
    OpenFileDialog Dialog;
    Dialog.AddFilter("preset-files", "*.preset");
    Dialog.SetDefaultExtension("preset");
    if (ShowFileDialog(Dialog, Folder, false)) {
        AppOptions::MemFolderState("PRESETS_FOLDER", Folder.cpchar());
        PrManager.LoadPresets(Dialog.GetFilePath(), false);
    }
    return false;
}
