// The strip picker ("STRIPS") and the mask picker ("MASK"): built like the pen picker, with a
// "none" cell first; their selection, adding, deleting and the current-item icons.
#include "app/options/AppOptions.h"
#include "app/pens/TexturePattern.h"
#include "app/panels/PenPickersShared.h"
#include "app/panels/ToolPanels.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/tools/PenMaterials.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "comms/core/cStr.h"

#include <algorithm>
#include <string>

using panels::Call;
using namespace pickers;

namespace {

// The "none" entry of cell 0: the base sheet's first cell, dimmed, on a clear backdrop.
DrawTexRect *NoneCell(BaseWidget *Box, const PickerGrid &g, const char *Hint) {
    // Cell 0 gets a backdrop of 0, while the pickers give their real entries 0xE0000000.
    DrawTexRect *Icon = AddCell(Box, g, 0, 0);
    Icon->SetIcon(0, 0, 0, 0);
    // The v range starts at 1 and runs by -1, so the picture is read from the other end
    // vertically.
    Icon->UV = Rct{0, 1, 1, -1};
    Icon->Color = 0x80FFFFFFu;
    Icon->SetHint(Hint);
    return Icon;
}

// Null stands for "no mask", so callers can pass CurrentPatternPtr without testing it.
void Activate(TextureMask *m) {
    if (m != nullptr) {
        m->Activate();
    }
}

// Switches the current mask off but leaves CurrentPattern and CurrentPatternPtr as they are. Call
// it before changing them, since it finds the mask through the pointer, and set both afterwards.
void DeActivateCurrentMask() {
    if (GeneralPen::CurrentPatternPtr != nullptr) {
        GeneralPen::CurrentPatternPtr->DeActivate();
    }
}

} // namespace

// ---- strips

bool PenInterface::DrawPenStripSubmenu() {
    BaseWidget *W = BaseWidget::CurrentWidget;
    if (W == nullptr) {
        return false;
    }
    DynArray<BasicPenShape *> &L = GeneralPen::Strips;
    // The key combines what the layout depends on: the number of strips, the window's size, the
    // icon size and the chosen strip. While none of them changes, the draw callback ends at the
    // comparison below and the cells stay.
    const int Key = PickerKey(L.Count(), W->Width, W->Height, AppOptions::StripIconSize, GeneralPen::CurrentStrip);
    if (Key == PrevStripHash) {
        return false;
    }
    PrevStripHash = Key;
    PickerBuilds[1]++;
    static const MenuLine Lines[] = {
        {"RefreshStripsPreview", nullptr, LineKind::Action, 0, &PenInterface::RefreshStripsPreviews},
        {"ADD_FOLDER", "ADD_FOLDER_HINT", LineKind::Command, pfAddFolder},
        {"ADD_EXIST_FOLDER", "ADD_EXIST_FOLDER_HINT", LineKind::Command, pfAddExistFolder},
        {"RENAME_FOLDER", "RENAME_FOLDER_HINT", LineKind::Command, pfRenameFolder, nullptr, nullptr, true},
        {"DELETE_FOLDER", "DELETE_FOLDER_HINT", LineKind::Command, pfRemoveFolder, nullptr, nullptr, true},
        {"Folder", "STRIP_SHAPE_FOLDER_HINT", LineKind::Folders},
    };
    BaseWidget *Box = BeginPicker(W, Lines, int(std::size(Lines)), 1, 1);
    // The icon setting is a step, not a size: 0 gives 16, 1 gives 32 and 2 gives 48.
    const PickerGrid g = MakePickerGrid(W->Width, L.Count(), 16 * (AppOptions::StripIconSize + 1));
    for (int k = 0; k < L.Count(); k++) {
        DrawTexRect *Icon = nullptr;
        if (k == 0) {
            Icon = NoneCell(Box, g, "SELECT_NO_STRIP_HINT");
        } else {
            Icon = AddCell(Box, g, k, 0xE0000000u);
            Icon->Hint.Assign(comms::cStr::Format("@@@STR%d", k).ToCharPtr());
            // The cell's picture and selection mark are set again on each draw, so a new preview
            // shows without rebuilding the picker. The same step is also handed to RunOnce for the
            // cell just made.
            Icon->AddCallback(WM_Draw, Call(&PenInterface::PenStripTextureMenu, k), false);
            RunOnce(Icon, &PenInterface::PenStripTextureMenu, k);
        }
        Icon->AddCallback(WM_LeftDown, Call(&PenInterface::SelectPenStrip, k), false);
        // Only strips that are a PatternPen get a context menu. The cast also gives null for a
        // null entry, which therefore gets none.
        if (k > 0 && dynamic_cast<PatternPen *>(L[k]) != nullptr) {
            AttachContextMenu(Icon, ContextMenu::Strip, k);
        }
    }
    // Strips fill cells 0 to Count - 1, so the add icon takes the next one.
    AddAddIcon(Box, g, L.Count(), "ADD_NEW_PEN_STRIP_HINT", &PenInterface::AddPenStrip);
    EndPicker(W, Box, "STRIPS");
    return false;
}

bool PenInterface::PenStripTextureMenu(int k) {
    auto *Icon = dynamic_cast<DrawTexRect *>(BaseWidget::CurrentWidget);
    // The list can shrink while cells built for the longer one are still there, so the index is
    // tested on each call.
    if (k < 0 || k >= GeneralPen::Strips.Count() || Icon == nullptr) {
        return false;
    }
    Icon->Textures[0] = GeneralPen::Strips[k]->GetPreviewTextureBW();
    if (k == GeneralPen::CurrentStrip) {
        DrawSelection(Icon);
    }
    return false;
}

// Entry 0 is "no strip": it becomes current like the others, but is not activated. Unlike the mask
// side, the pointer then refers to L[0] and is not null, so test CurrentStrip, not the pointer, to
// learn whether a strip is in use.
bool PenInterface::SelectPenStrip(int k) {
    DynArray<BasicPenShape *> &L = GeneralPen::Strips;
    if (k < 0 || k >= L.Count()) {
        return false;
    }
    // This must come before the assignments below, which replace the pointer through which the old
    // strip is reached.
    if (GeneralPen::CurrentStripPtr != nullptr) {
        GeneralPen::CurrentStripPtr->DeActivate();
    }
    GeneralPen::CurrentStrip = k;
    GeneralPen::CurrentStripPtr = L[k];
    if (k != 0) {
        L[k]->Activate();
    }
    return true;
}

bool PenInterface::DisableStrip() {
    GeneralPen::CurrentStrip = 0;
    // Gives the index and pointer that choosing cell 0 gives; the pointer is null if the list is
    // empty.
    GeneralPen::CurrentStripPtr = GeneralPen::Strips.Count() > 0 ? GeneralPen::Strips[0] : nullptr;
    return true;
}

bool PenInterface::AddPenStrip() {
    std::string Path;
    if (OpenDialog(PenFilterLabel, PenFilter, "PENSHAPEDIR", Path)) {
        AddNewPenStrip(Path.c_str());
    }
    return true;
}

// AddShapes reports through its result whether the new strip should become current and which shape
// came last. That last shape is returned whether or not it was selected.
BasicPenShape *AddNewPenStrip(const char *Path) {
    ShapeList s = Strips();
    const AddResult r = AddShapes(s, Path, true);
    if (r.Select) {
        SelectLast(s);
    }
    return r.Last;
}

// The sign of i carries a flag: a negative value deletes without asking, and its magnitude is the
// index. DeleteStrip(3) asks first, while DeleteStrip(-3) removes strip 3 at once. An empty list
// ends the call before the question is shown.
bool PenInterface::DeleteStrip(int i) {
    if (GeneralPen::Strips.Count() == 0 || !AskUnless(i < 0, "ARE_YOU_SURE_DELETE_STRIP", "DELETING_STRIP")) {
        return false;
    }
    ShapeList s = Strips();
    return DeleteShape(s, i < 0 ? -i : i, false);
}

bool PenInterface::CloseCurStrip() {
    // Index 0 is the "none" entry and cannot be closed. The question stands last in the condition,
    // so it is not shown when there is nothing to delete.
    if (GeneralPen::Strips.Count() == 0 || GeneralPen::CurrentStrip <= 0 ||
        !AskUnless(false, "ARE_YOU_SURE_DELETE_STRIP", "DELETING_STRIP")) {
        return false;
    }
    ShapeList s = Strips();
    return DeleteShape(s, GeneralPen::CurrentStrip, true);
}

bool PenInterface::DeleteStripGrp(int i) {
    ShapeList s = Strips();
    // DeleteStrip goes along as the step for single entries, so keep its meaning of negative
    // indexes in step with what DeleteGroup passes.
    return DeleteGroup(s, i, "ARE_YOU_SURE_DELETE_STRIP_GRP", "DELETING_STRIP_GRP", &PenInterface::DeleteStrip);
}

bool PenInterface::RefreshStripsPreviews() {
    RefreshPreviews(GeneralPen::Strips);
    return true;
}

bool PenInterface::SetPenStripTexture() {
    auto *Icon = dynamic_cast<DrawTexRect *>(BaseWidget::CurrentWidget);
    if (Icon == nullptr || GeneralPen::CurrentStripPtr == nullptr) {
        return false;
    }
    // The same icon goes back and forth between a strip and "none", so both branches set Shader
    // and Color; a value set in one alone would linger in the other state.
    if (GeneralPen::CurrentStrip != 0) {
        Icon->Textures[0] = GeneralPen::CurrentStripPtr->GetPreviewTextureBW();
        Icon->Shader = -1;
        Icon->Color = 0xFFFFFFFFu;
    } else {
        Icon->SetIcon(0, 0, 0, 0);
        Icon->Shader = HudSmooth();
        Icon->Color = 0x60FFFFFFu;
    }
    return false;
}

// ---- masks

void PenInterface::CreateMasksMenu(BaseWidget *, int &y) {
    const Rct r{-200, float(y), 200, float(height)};
    BaseWidget *W = CreatePopUpWindow("MASK", "MASK", r, true, 40, 3000, 50, 3000, false, false, true);
    panels::Place(W, r.x, r.y, r.w, r.h);
    // Forgets the key of an earlier masks window, so the build below is not skipped for a new
    // window of the same size and contents.
    PrevMaskHash = -1;
    // DrawPenMaskSubmenu takes its window from CurrentWidget, which the drawing normally provides.
    // Pushing W lets it be called directly, so the cells exist before the first draw; the pop must
    // follow to give the former widget back.
    W->PushCurrentWidget();
    DrawPenMaskSubmenu();
    BaseWidget::PopCurrentWidget();
    // Put ahead of the window's other draw callbacks, so a rebuild comes before they run.
    W->AddFirstCallback(WM_Draw, Call(&PenInterface::DrawPenMaskSubmenu), false);
    MasksPalette = W;
    BaseWidget::AddImportantWidget(&MasksPalette);
}

bool PenInterface::DrawPenMaskSubmenu() {
    BaseWidget *W = BaseWidget::CurrentWidget;
    if (W == nullptr) {
        return false;
    }
    DynArray<TextureMask *> &L = GeneralPen::Patterns;
    // The strip index, as the picker always had it: a new strip rebuilds the masks too.
    const int Key = PickerKey(L.Count(), W->Width, W->Height, AppOptions::MaskIconSize, GeneralPen::CurrentStrip);
    if (Key == PrevMaskHash) {
        return false;
    }
    PrevMaskHash = Key;
    PickerBuilds[2]++;
    static const MenuLine Lines[] = {
        {"ADD_FOLDER", "ADD_FOLDER_HINT", LineKind::Command, pfAddFolder},
        {"ADD_EXIST_FOLDER", "ADD_EXIST_FOLDER_HINT", LineKind::Command, pfAddExistFolder},
        {"RENAME_FOLDER", "RENAME_FOLDER_HINT", LineKind::Command, pfRenameFolder, nullptr, nullptr, true},
        {"DELETE_FOLDER", "DELETE_FOLDER_HINT", LineKind::Command, pfRemoveFolder, nullptr, nullptr, true},
        {"Folder", "STRIP_SHAPE_FOLDER_HINT", LineKind::Folders},
    };
    BaseWidget *Box = BeginPicker(W, Lines, int(std::size(Lines)), 3, 2);
    const PickerGrid g = MakePickerGrid(W->Width, L.Count(), 16 * (AppOptions::MaskIconSize + 1));
    for (int k = 0; k < L.Count(); k++) {
        DrawTexRect *Icon = nullptr;
        if (k == 0) {
            Icon = NoneCell(Box, g, "SELECT_NO_MASK_HINT");
        } else {
            Icon = AddCell(Box, g, k, 0xE0000000u);
            // A null entry still gets a cell, with an empty name in its hint, and is left without
            // a context menu below.
            const std::string Name = L[k] != nullptr ? NameOf(L[k]->FileName.cpchar()) : std::string();
            Icon->Hint.Assign((Name + "\n" + TextManager::GetText("SELECT_MASK_HINT")).c_str());
            Icon->AddCallback(WM_Draw, Call(&PenInterface::PenMaskTextureMenu, k), false);
            RunOnce(Icon, &PenInterface::PenMaskTextureMenu, k);
        }
        Icon->AddCallback(WM_LeftDown, Call(&PenInterface::SelectPenMask, k), false);
        if (k > 0 && L[k] != nullptr) {
            AttachContextMenu(Icon, ContextMenu::Mask, k);
        }
    }
    AddAddIcon(Box, g, L.Count(), "ADD_NEW_PEN_MASK_HINT", &PenInterface::AddPenMask);
    EndPicker(W, Box, "MTLS");
    return false;
}

bool PenInterface::PenMaskTextureMenu(int k) {
    auto *Icon = dynamic_cast<DrawTexRect *>(BaseWidget::CurrentWidget);
    if (k < 0 || k >= GeneralPen::Patterns.Count() || Icon == nullptr) {
        return false;
    }
    Icon->Shader = HudSmooth();
    // For a null entry the icon keeps the texture it had.
    if (TextureMask *m = GeneralPen::Patterns[k]) {
        Icon->Textures[0] = m->PreviewTexture;
    }
    if (k == GeneralPen::CurrentPattern) {
        DrawSelection(Icon);
    }
    return false;
}

// Turns the old mask off, records the new index and pointer, then turns the new one on, in that
// order because both helpers work on CurrentPatternPtr. Index 0 stores a null pointer, so nothing
// is activated for it.
bool PenInterface::SelectPenMask(int k) {
    DynArray<TextureMask *> &L = GeneralPen::Patterns;
    if (k < 0 || k >= L.Count()) {
        return false;
    }
    DeActivateCurrentMask();
    GeneralPen::CurrentPattern = k;
    GeneralPen::CurrentPatternPtr = k == 0 ? nullptr : L[k];
    Activate(GeneralPen::CurrentPatternPtr);
    if (k != 0) {
        MtlNavyType = 1;
    }
    return true;
}

// Like SelectPenMask, but it does not keep a mask without a usable picture: the selection then
// falls back to "none".
bool PenInterface::SelectCurrentMask(int k) {
    DynArray<TextureMask *> &L = GeneralPen::Patterns;
    if (k < 0 || k >= L.Count()) {
        return false;
    }
    DeActivateCurrentMask();
    GeneralPen::CurrentPattern = k;
    GeneralPen::CurrentPatternPtr = k == 0 ? nullptr : L[k];
    // The chosen mask is loaded before its picture's size is read (its activation hands the
    // size to the mask projection).
    Activate(GeneralPen::CurrentPatternPtr);
    TextureMask *m = GeneralPen::CurrentPatternPtr;
    // The tests run left to right, so the width is read only once both the mask and its picture
    // are known to exist. With k = 0 the pointer is null and the branch just sets the same "none"
    // state again.
    if (m == nullptr || m->Pattern == nullptr || m->Pattern->getWidth() == 0) {
        GeneralPen::CurrentPattern = 0;
        GeneralPen::CurrentPatternPtr = nullptr;
    }
    if (k != 0) {
        MtlNavyType = 1;
    }
    return true;
}

// Does not look at the list, so it also works when Patterns is empty, where SelectPenMask(0) would
// return false.
bool PenInterface::DisableMask() {
    DeActivateCurrentMask();
    GeneralPen::CurrentPattern = 0;
    GeneralPen::CurrentPatternPtr = nullptr;
    return true;
}

bool PenInterface::AddPenMask() {
    std::string Path;
    if (OpenDialog("tga,bmp,jpg,abr,obj,lwo - files", "*.tga;*.bmp;*.png;*.jpg;*.abr;*.obj;*.lwo", "MASKSHAPEDIR",
                   Path)) {
        AddNewMask(Path.c_str());
    }
    return true;
}

// Returns how far the mask list has grown, not whether the call succeeded: 0 for a null or empty
// path or when nothing was added. One brush file can add several masks, so if three of its files
// join a list of 5, the result is 8 - 5 = 3.
int AddNewMask(const char *Path) {
    if (Path == nullptr || Path[0] == 0) {
        return 0;
    }
    const int Before = GeneralPen::Patterns.Count();
    const std::string Source(Path), Name = NameOf(Source), Ext = ExtOf(Source);
    const std::string F = GeneralPen::MskFolder.GetCurrFolder();
    switch (RoadOf(Ext, false)) {
    case Road::Object: {
        // The object is turned into a .tga under a base name that FreeBase picks for this folder.
        // The file joins the list only if the conversion succeeds.
        const std::string File = F + FreeBase(F, ModelBase(Name), {".tga"}, nullptr) + ".tga";
        if (cPenPicker_Hooks::ObjectToPen(Source.c_str(), File.c_str())) {
            GeneralPen::MskFolder.AddItem(File.c_str());
        }
        break;
    }
    case Road::Abr: {
        std::string Base;
        std::vector<std::string> Files;
        ConvertBrushes(Source, F, Base, nullptr, Files);
        for (const std::string &File : Files) {
            GeneralPen::MskFolder.AddItem(File.c_str());
        }
        break;
    }
    case Road::Psd:
    case Road::Picture: {
        std::string Target;
        bool Copied = false;
        // The picture is first copied into the masks folder and the list gets the path of the
        // copy, so the mask does not depend on the source file staying where it was.
        if (CopyIntoFolder(Source, F, nullptr, Target, Copied)) {
            GeneralPen::MskFolder.AddItem(Target.c_str());
        }
        break;
    }
    }
    return GeneralPen::Patterns.Count() - Before;
}

// As with strips, a negative i means "do not ask" and its magnitude is the index: -2 removes mask
// 2 without a question.
bool PenInterface::DeleteMask(int i) {
    if (GeneralPen::Patterns.Count() == 0 || !AskUnless(i < 0, "ARE_YOU_SURE_DELETE_MASK", "DELETING_MASK")) {
        return false;
    }
    const int k = i < 0 ? -i : i;
    DynArray<TextureMask *> &L = GeneralPen::Patterns;
    // Index 0 is the "none" entry, which must stay because the rest of the code takes cell 0 for
    // it.
    if (k <= 0 || k >= L.Count()) {
        return false;
    }
    // The current mask may be the one about to go, so it is switched off while its pointer still
    // holds, and its index is noted before the removal.
    DeActivateCurrentMask();
    const int Current = GeneralPen::CurrentPattern;
    GeneralPen::MskFolder.RemoveItem(k);
    // The current mask stays the same mask when one before it goes.
    int c = Current > k ? Current - 1 : Current;
    // Deleting the current mask passes the selection to the one that moves into its place, or to
    // the one before if it was last. With entries 0 to 5 and mask 5 current, deleting 2 gives 4,
    // the same mask; deleting 5 gives min(5, 4) = 4, its neighbour. If only "none" is left, the
    // index becomes 0 and the pointer null.
    c = std::min(c, L.Count() - 1);
    GeneralPen::CurrentPattern = std::max(0, c);
    GeneralPen::CurrentPatternPtr = GeneralPen::CurrentPattern > 0 ? L[GeneralPen::CurrentPattern] : nullptr;
    Activate(GeneralPen::CurrentPatternPtr);
    return true;
}

bool PenInterface::SetPenMaskTexture() {
    auto *Icon = dynamic_cast<DrawTexRect *>(BaseWidget::CurrentWidget);
    if (Icon == nullptr) {
        return false;
    }
    // Both are tested, since a list entry can be null and the pointer with it even when the index
    // is not 0.
    if (GeneralPen::CurrentPattern != 0 && GeneralPen::CurrentPatternPtr != nullptr) {
        Icon->Textures[0] = GeneralPen::CurrentPatternPtr->PreviewTexture;
        // Sets the full picture again after the "none" state, which shows a cell of the icon sheet
        // in the same widget.
        Icon->UV = Rct{0, 0, 1, 1};
        Icon->Color = 0xFFFFFFFFu;
    } else {
        Icon->SetIcon(0, 0, 0, 0);
        Icon->Color = 0x60FFFFFFu;
    }
    return false;
}
