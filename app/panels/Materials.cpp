// The materials list: its grid and cells, the folder import, selecting, adding, deleting and
// closing materials; the channel menus; the texture chooser and the shaders window.
#include "app/panels/Materials.h"

#include "app/options/AppOptions.h"
#include "app/panels/Palette.h"
#include "app/panels/PenPickersShared.h"
#include "app/panels/ToolPanels.h"
#include "app/pens/TexturePattern.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/MenuServices.h"
#include "app/shell/Navigation.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/FileLists.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/TextManager.h"
#include "comms/core/cHookRegistry.h"
#include "comms/platform/cLog.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

using panels::Call;
using pickers::LineKind;
using pickers::MenuLine;

namespace {
// The default for EditMaterial does nothing, so AddNewMtl runs to its end even when no editor has
// been installed.
void NoEditor(int) {}
void DefaultActivate(OnePenStyle *m) { m->Activate(); }
void DefaultDeActivate(OnePenStyle *m) { m->DeActivate(); }
bool DefaultSave() { return GeneralPen::SavePen(); }
} // namespace

#define PELM_MTLLIST_HOOKS_ENTRIES(X, T)                                                           \
    X(T, EditMaterial, NoEditor, Hook)                                                             \
    X(T, Activate, DefaultActivate, Seam)                                                          \
    X(T, DeActivate, DefaultDeActivate, Seam)                                                      \
    X(T, Save, DefaultSave, Seam)
PELM_HOOK_TABLE(cMtlList_Hooks, PELM_MTLLIST_HOOKS_ENTRIES)

int MtlListBuilds = 0;
int ChannelPanelBuilds[4] = {};
// The key each channel panel was last built with; -1 stands for not built yet. There is one per
// channel, not one per panel, which is why CreateResizablePatternMenu also checks that the panel
// has children.
int dchash[4] = {-1, -1, -1, -1};

// One number for everything the list's layout depends on; CreateMtlList rebuilds when it changes.
// The large factor keeps a change of the current material apart from size changes. Width 200,
// height 300, 9 materials, both icon settings 64 and current 2 give t = 574, then 500 + 574 +
// 366912 + 64 = 368050.
int MtlListKey(float Width, float Height, int Count, int MaskIcon, int MtlIcon, int Current) {
    const int t = int(float(Count + 1) + Width + Height + float(MaskIcon));
    return int(Height + Width + (float(t) + float(Current) * 183456.0f) + float(MtlIcon));
}

namespace {

// Gives null for an index out of range, so callers can test the result instead of checking the
// index first.
OnePenStyle *MaterialAt(int i) { return i >= 0 && i < GeneralPen::Pens.Count() ? GeneralPen::Pens[i] : nullptr; }

void Release(OnePenStyle *m) {
    if (m != nullptr) {
        cMtlList_Hooks::DeActivate(m);
    }
}

void Engage(OnePenStyle *m) {
    if (m != nullptr) {
        cMtlList_Hooks::Activate(m);
    }
}

// The current material becomes i; the one it replaces stops being active.
void MakeCurrent(int i) {
    // Compares pointers, so making the current material current again does not deactivate it. The
    // new one is not activated here: AddNewMtl does that after making the preview, and the import
    // only once at its end.
    if (GeneralPen::CurrentPenPtr != MaterialAt(i)) {
        Release(GeneralPen::CurrentPenPtr);
    }
    GeneralPen::CurrentPen = i;
    GeneralPen::CurrentPenPtr = MaterialAt(i);
}

bool HasPath(const OnePenStyle &m, int k) { return !m.TextureNames[k].IsEmpty(); }

} // namespace

// ---- cells

MtlCellLook MtlCellOf(int i) {
    MtlCellLook l;
    // -1 stands for the current material, whichever that is at the time of drawing.
    if (i == -1) {
        i = GeneralPen::CurrentPen;
    }
    if (i < 0 || i >= GeneralPen::Pens.Count()) {
        return l;
    }
    l.Draws = true;
    const OnePenStyle *m = GeneralPen::Pens[i];
    // An empty entry still gets a picture, cell 4, and returns before anything reads the material.
    if (m == nullptr) {
        l.Cell = 4;
        l.Tint = 0xFFFFFFFFu;
        return l;
    }
    // Entry 0 is the base entry, not a material with textures. It returns before Selected is set,
    // so it never shows the selection mark.
    if (i == 0) {
        l.BaseSheet = true;
        l.Cell = 0;
        l.Tint = 0x60FFFFFFu;
        return l;
    }
    // The texture channels a material uses here: 0 depth, 1 colour, 3 specular. Channel 2 is
    // skipped throughout the list and the import.
    static const int Channels[3] = {0, 1, 3};
    // Marks appear only when at least one of the three textures is absent, and they name the ones
    // present: a material with colour and specular but no depth gets cells 58 and 59. A complete
    // material gets none.
    if (!HasPath(*m, 0) || !HasPath(*m, 1) || !HasPath(*m, 3)) {
        for (int k = 0; k < 3; k++) {
            if (HasPath(*m, Channels[k])) {
                l.Marks.push_back(57 + k);
            }
        }
    }
    // Without a preview the tint is 0, fully transparent.
    l.Tint = m->PreviewTexture != -1 ? 0xFFFFFFFFu : 0u;
    l.Selected = i == GeneralPen::CurrentPen;
    return l;
}

bool PenInterface::AssignMtlTexture(int i, intptr_t CellArg) {
    // As a draw callback it gets 0 and works on the widget being drawn; other callers can pass a
    // widget. One that is not a DrawTexRect makes the cast give null and is left alone.
    auto *Icon = dynamic_cast<DrawTexRect *>(CellArg != 0 ? reinterpret_cast<BaseWidget *>(CellArg) : BaseWidget::CurrentWidget);
    const MtlCellLook l = MtlCellOf(i);
    if (Icon == nullptr || !l.Draws) {
        return false;
    }
    Icon->Shader = StdShader;
    Icon->Color = l.Tint;
    // Entry 0 and empty entries have a fixed sheet cell and are finished here. Past this point the
    // entry is a real material, so m below is not null.
    if (l.Cell >= 0) {
        Icon->SetIcon(l.BaseSheet ? 0 : IconsTexture, l.Cell, 4, 16);
        return false;
    }
    const OnePenStyle *m = GeneralPen::Pens[i == -1 ? GeneralPen::CurrentPen : i];
    for (size_t k = 0; k < l.Marks.size(); k++) {
        const int c = l.Marks[k];
        // Marks stand side by side, 12 pixels apart. The sheet has 4 columns and 16 rows, so cell
        // 58 is column 2, row 14.
        TexturedQuad(IconsTexture, Rct{Icon->ScreenX + 12.0f * float(k), Icon->ScreenY, 12, 12},
                     Rct{float(c % 4) / 4.0f, float(c / 4) / 16.0f, 0.25f, 1.0f / 16.0f}, 0xFFFFFFFFu);
    }
    Icon->Textures[0] = m->PreviewTexture;
    Icon->UV = Rct{0, 0, 1, 1};
    if (l.Selected) {
        DrawSelection(Icon);
    }
    return false;
}

namespace {

bool CellDraw(int i) { return PenInterface::AssignMtlTexture(i, 0); }

// Only live children count, so a panel already on its way out does not stop a new one from being
// built.
bool HasPropPanel(BaseWidget *w) {
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        if (BaseWidget::IsLive(w->SubWidgets[i]) && w->SubWidgets[i]->Name == "PROPPANEL") {
            return true;
        }
    }
    return false;
}

bool EditMtl(int i) {
    cMtlList_Hooks::EditMaterial(i);
    return true;
}

// The cell's right-click lines, made on its first right press.
bool BuildMtlMenu(int i) {
    BaseWidget *Icon = BaseWidget::CurrentWidget;
    // An existing panel is kept, so repeated right presses do not stack up menus. The lines added
    // below carry the index i as their argument.
    if (Icon == nullptr || HasPropPanel(Icon) || MaterialAt(i) == nullptr) {
        return false;
    }
    BaseWidget *Panel = Icon->AssignPropPanel(true);
    if (Panel == nullptr) {
        return false;
    }
    pickers::AddMenuLine(Panel, {"DELETE_MTL", "DELETE_MTL_HINT", LineKind::Delete, 0, nullptr, &PenInterface::DeleteMtl},
                         2, i);
    pickers::AddMenuLine(Panel, {"EDIT_MTL", "EDIT_MTL_HINT", LineKind::Delete, 0, nullptr, &EditMtl}, 2, i);
    pickers::AddMoveLines(Panel, 2, i);
    return false;
}

std::string CellHint(const OnePenStyle *m) {
    std::string Hint;
    if (m != nullptr) {
        // The hint shows the file name of the first texture found, colour before depth before
        // specular: "a/brick_color.png" gives "brick_color.png" on a line above the general hint.
        // Without textures only the general hint remains.
        for (int k : {1, 0, 3}) {
            if (HasPath(*m, k)) {
                const std::string p = m->TextureNames[k].cpchar();
                const size_t s = p.find_last_of("/\\");
                Hint = (s == std::string::npos ? p : p.substr(s + 1)) + "\n";
                break;
            }
        }
    }
    return Hint + TextManager::GetText("SELECT_MTL_HINT");
}

// Kind 2 picks the materials library in FolderOf and the set to invalidate in
// ImportMaterialFolder.
bool AddExistMaterials() { return PenInterface::AddExistMtlFolder(2, 0); }

} // namespace

bool PenInterface::CreateMtlList() {
    BaseWidget *W = BaseWidget::CurrentWidget;
    if (W == nullptr) {
        return false;
    }
    DynArray<OnePenStyle *> &L = GeneralPen::Pens;
    const int n = L.Count();
    // An unchanged key ends the call at once, so it costs little to call again and again. Anything
    // new that affects the layout has to go into the key, or the list will keep its old cells.
    const int Key = MtlListKey(W->Width, W->Height, n, AppOptions::MaskIconSize, AppOptions::MtlIconSize,
                               GeneralPen::CurrentPen);
    if (Key == MTL_HASH) {
        return false;
    }
    MTL_HASH = Key;
    MtlListBuilds++;
    static const MenuLine Lines[] = {
        {"ADD_FOLDER", "ADD_FOLDER_HINT", LineKind::Command, pfAddFolder},
        {"ADD_EXIST_FOLDER", "ADD_EXIST_MTL_FOLDER", LineKind::Action, 0, &AddExistMaterials},
        {"RENAME_FOLDER", "RENAME_FOLDER_HINT", LineKind::Command, pfRenameFolder, nullptr, nullptr, true},
        {"DELETE_FOLDER", "DELETE_FOLDER_HINT", LineKind::Command, pfRemoveFolder, nullptr, nullptr, true},
        {"Folder", "SELECT_MTL_SHAPE_FOLDER_HINT", LineKind::Folders},
    };
    BaseWidget *Box = pickers::BeginPicker(W, Lines, int(std::size(Lines)), 2, 3);
    // The icon setting counts steps of 16 pixels: 0 gives 16, 3 gives 64.
    const PickerGrid g = MakePickerGrid(W->Width, n, 16 * (AppOptions::MtlIconSize + 1));
    for (int i = 0; i < n; i++) {
        DrawTexRect *Icon = pickers::AddCell(Box, g, i, 0xE0000000u);
        // The base cell gets its look once, here, and no draw callback; the other cells ask
        // MtlCellOf again at each draw, so their selection and preview follow changes without a
        // rebuild.
        if (i == 0) {
            Icon->GetParentWidget()->Color = 0;
            Icon->SetIcon(0, 0, 4, 16);
            Icon->Color = 0x80FFFFFFu;
            Icon->SetHint("ADD_NEW_MTL_HINT");
        } else {
            Icon->Hint.Assign(CellHint(L[i]).c_str());
            Icon->AddCallback(WM_Draw, Call(&CellDraw, i), false);
            pickers::RunOnce(Icon, &CellDraw, i);
        }
        Icon->AddCallback(WM_LeftDown, Call(&PenInterface::SelectCurrentMtl, i), false);
        Icon->AddCallback(WM_RightDown, Call(&BuildMtlMenu, i), false);
    }
    // The add icon takes grid place n, right behind the last material.
    pickers::AddAddIcon(Box, g, n, "ADD_NEW_MTL_HINT", &PenInterface::AddNewMtl);
    pickers::EndPicker(W, Box, "MTL2");
    return false;
}

// ---- the folder import

namespace {

// Slots are numbered 0, 1, 2 without a gap; ImportMaterialFolder maps them to channels 0, 1 and 3.
struct Suffix {
    const char *Text;
    int Slot; // 0 depth, 1 colour, 2 specular
};
// Written in capitals because names are put in capitals before the search. A text is found
// anywhere in the name, not just at its end: WALL_COLOR_2 matches _COLOR with the base WALL.
const Suffix Suffixes[] = {{"_DEPTH", 0}, {"_BUMP", 0}, {"_DEEP", 0},   {"_DISPL", 0}, {"_DISP", 0},
                           {"ALPHA", 0},  {"_COLOR", 1}, {"_CLR", 1}, {"_DIFFUSE", 1}, {"_SPEC", 2}};

std::string Upper(std::string s) {
    for (char &c : s) {
        // The cast matters for bytes above 127: where char is signed they are negative, and
        // toupper is undefined for those.
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

bool Contains(const std::string &s, const char *Part) { return s.find(Part) != std::string::npos; }

bool PictureExt(const std::string &UpperExt) {
    for (const char *e : {"BMP", "TGA", "JPG", "PNG"}) {
        if (Contains(UpperExt, e)) {
            return true;
        }
    }
    return false;
}

bool PicturePath(const std::string &UpperPath) {
    for (const char *e : {".BMP", ".TGA", ".JPG", ".PNG"}) {
        if (Contains(UpperPath, e)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Takes the list by value because it uses it up: each file put in a group is erased so that it
// cannot start a second one. From wall_color.png, wall_depth.png and wall_spec.png the first gives
// the base WALL, the base plus each suffix finds the other two, and a single group comes out.
std::vector<MtlFileGroup> GroupMaterialFiles(std::vector<std::string> L) {
    std::vector<MtlFileGroup> Out;
    size_t i = 0;
    while (i < L.size()) {
        // A copy, not a reference, because the entry is erased below and still needed afterwards.
        const std::string F = L[i];
        // Preview pictures are stepped over and stay in the list, so the entries before i are the
        // skipped ones.
        if (Contains(F, "_prv.")) {
            i++;
            continue;
        }
        const std::string Name = Upper(pickers::NameOf(F)), Ext = Upper(pickers::ExtOf(F));
        if (Contains(Name, "_PRV")) {
            i++;
            continue;
        }
        // i is not advanced after this: the next file moves into its place. Each pass either steps
        // over an entry or removes one, so the loop ends.
        L.erase(L.begin() + long(i));
        MtlFileGroup g;
        if (PictureExt(Ext)) {
            for (const Suffix &s : Suffixes) {
                const size_t p = Name.find(s.Text);
                if (p == std::string::npos) {
                    continue;
                }
                const std::string Base = Name.substr(0, p);
                g.Slots[s.Slot] = F;
                for (const Suffix &s2 : Suffixes) {
                    const std::string Target = Base + s2.Text;
                    for (size_t j = 0; j < L.size(); j++) {
                        const std::string U = Upper(L[j]);
                        // The target is looked for in the whole path in capitals, and only among
                        // pictures, so a text file with a fitting name does not fill a slot.
                        if (Contains(L[j], "_prv.") || !PicturePath(U) || !Contains(U, Target.c_str())) {
                            continue;
                        }
                        g.Slots[s2.Slot] = L[j];
                        L.erase(L.begin() + long(j));
                        // Erasing an entry before i moves the rest down by one, so i follows to
                        // stay on the same next file.
                        if (j < i) {
                            i--;
                        }
                        // Each suffix takes at most one file; leaving the loop also avoids going
                        // on with j after the erase.
                        break;
                    }
                }
            }
            // A picture without a known suffix is taken as a colour texture and becomes a material
            // of its own.
            if (g.Slots[0].empty() && g.Slots[1].empty() && g.Slots[2].empty()) {
                g.Slots[1] = F;
            }
        }
        // Files that are not pictures reach this point with empty slots and are dropped.
        if (!g.Slots[0].empty() || !g.Slots[1].empty() || !g.Slots[2].empty()) {
            Out.push_back(g);
        }
    }
    return Out;
}

bool ImportMaterialFolder(int Kind, const std::string &Path) {
    // Path names any file inside the folder to import; only the part up to its last separator is
    // used, and all pictures of that folder are considered.
    const size_t Sep = Path.find_last_of("/\\");
    const std::string Folder = Sep == std::string::npos ? std::string() : Path.substr(0, Sep + 1);
    // Three characters or fewer, as in "C:/", is a drive root, which has no name to give the new
    // library folder. A path without a separator ends here too.
    if (Folder.size() <= 3) {
        return false;
    }
    const size_t Prev = Folder.find_last_of("/\\", Folder.size() - 2);
    // The last part of the folder path without its closing separator: for "C:/tex/wall/" the
    // separator before it is at 6, so four characters from 7 give "wall".
    const std::string Name = Folder.substr(Prev == std::string::npos ? 0 : Prev + 1,
                                           Folder.size() - 1 - (Prev == std::string::npos ? 0 : Prev + 1));
    ItemsFolder &Library = pickers::FolderOf(Kind);
    const int Index = Library.AddFolder(Name.c_str());
    // Index 0 counts as a failure as well, so nothing is imported into the first folder by
    // mistake.
    if (Index <= 0) {
        comms::cLog::Warning("AddExistMtlFolder: folder \"%s\" could not be added", Name.c_str());
        return false;
    }
    Library.SetCurrentFolder(Index);
    ClassArray<_str> Listed;
    CreateSortedFileList(Folder.c_str(), "*.*", Listed);
    std::vector<std::string> Files;
    for (int i = 0; i < Listed.Count(); i++) {
        const std::string f = Listed[i]->cpchar();
        // Names that come without a directory get the folder put in front; those that already have
        // a separator are used as they are.
        Files.push_back(f.find_first_of("/\\") == std::string::npos ? Folder + f : f);
    }
    static const int Channels[3] = {0, 1, 3};
    for (const MtlFileGroup &g : GroupMaterialFiles(Files)) {
        auto *m = new OnePenStyle;
        // The list holds the raw pointer from here on; RemoveMtl is where a material is deleted.
        // It is added first because MakeCurrent looks it up by index.
        GeneralPen::Pens.Add(m);
        MakeCurrent(GeneralPen::Pens.Count() - 1);
        for (int k = 0; k < 3; k++) {
            if (!g.Slots[k].empty()) {
                m->SelectTexture(Channels[k], g.Slots[k].c_str());
                // The pen's switch for the channel is turned on for each texture found and never
                // off, so channels a group has no texture for keep their setting.
                GeneralPen::EnableChannel[Channels[k]] = true;
            }
        }
        m->CreatePreview();
        // The import keeps the patterns of no material but the current one loaded.
        Release(m);
    }
    cMtlList_Hooks::Save();
    Library.SetCurrentFolder(Index);
    InvalidateSet(Kind);
    // The loop released every imported material, the last one included, yet left that one current.
    // It is activated again here; the base entry is not.
    if (GeneralPen::CurrentPen > 0) {
        Engage(GeneralPen::CurrentPenPtr);
    }
    return true;
}

bool PenInterface::AddExistMtlFolder(int Kind, intptr_t) {
    std::string Path;
    // A cancelled dialog imports nothing and still returns true, as a finished import does.
    if (!pickers::OpenDialog("tga,bmp,jpg,png - files", "*.tga;*.bmp;*.png;*.jpg", "ADD_MTL_FOLDER", Path)) {
        return true;
    }
    comms::cLog::Message("PenInterface::AddExistMtlFolder : %s", Path.c_str());
    ImportMaterialFolder(Kind, Path);
    return true;
}

// ---- selecting, adding, deleting

bool PenInterface::SelectCurrentMtl(int i) {
    // An index out of range or an empty entry changes nothing; the current material stays active.
    if (MaterialAt(i) == nullptr) {
        return false;
    }
    // The old material is released before the new one is activated, even when both are the same,
    // so choosing the current material again reactivates it.
    Release(GeneralPen::CurrentPenPtr);
    GeneralPen::CurrentPen = i;
    GeneralPen::CurrentPenPtr = GeneralPen::Pens[i];
    Engage(GeneralPen::CurrentPenPtr);
    if (i != 0) {
        MtlNavyType = 0;
    } else {
        // Choosing the base entry switches off its texture channels, so it paints with plain
        // values, without textures.
        for (int k : {0, 1, 3}) {
            GeneralPen::Pens[0]->ChannelEnabled[k] = false;
        }
    }
    return true;
}

bool PenInterface::AddNewMtl() {
    auto *PS = new OnePenStyle;
    // Added before the editor is called, because the editor gets only the index and must find the
    // material behind it.
    GeneralPen::Pens.Add(PS);
    const int i = GeneralPen::Pens.Count() - 1;
    cMtlList_Hooks::EditMaterial(i);
    MakeCurrent(i);
    comms::cLog::Message("GeneralPen::CurrentPenPtr=PS;");
    PS->CreatePreview();
    comms::cLog::Message("GeneralPen::CurrentPenPtr->CreatePreview();");
    Engage(PS);
    comms::cLog::Message("GeneralPen::CurrentPenPtr->Activate();");
    cMtlList_Hooks::Save();
    comms::cLog::Message("GeneralPen::SavePen();");
    comms::cLog::Message("AddNewMtl() - done");
    return true;
}

namespace {

// Removes material i (above 0) after the question; LastToZero: a current index past the end
// becomes 0 instead of the last one.
void RemoveMtl(int i, bool LastToZero) {
    DynArray<OnePenStyle *> &L = GeneralPen::Pens;
    // The base entry cannot be removed. The question comes last in the condition, so an index that
    // is not valid never brings up the message box.
    if (i <= 0 || i >= L.Count() || !cPenPicker_Hooks::Ask("ARE_YOU_SURE_DELETE_MTL", "DELETING_MTL")) {
        return;
    }
    OnePenStyle *Gone = L[i];
    // Deactivated while it still exists; after the delete, Gone and possibly CurrentPenPtr point
    // to freed memory until the pointer is set again below.
    Release(Gone);
    delete Gone;
    L.Del(i, 1);
    // A material before the current one: the same material stays current.
    if (i < GeneralPen::CurrentPen) {
        GeneralPen::CurrentPen--;
    }
    // Reached when the last material was current. With 5 entries and index 4 removed, 4 remain:
    // DeleteMtl moves to index 3, CloseCurMtl to the base entry 0. When a current material in the
    // middle goes, the one after it takes over its index.
    if (GeneralPen::CurrentPen >= L.Count()) {
        GeneralPen::CurrentPen = LastToZero ? 0 : L.Count() - 1;
    }
    // The list cannot be empty here because entry 0 is never removed, so the index is valid.
    GeneralPen::CurrentPenPtr = L[GeneralPen::CurrentPen];
    Engage(GeneralPen::CurrentPenPtr);
    cMtlList_Hooks::Save();
}

} // namespace

bool PenInterface::DeleteMtl(int i) {
    RemoveMtl(i, false);
    return true;
}

bool PenInterface::CloseCurMtl() {
    // With the base entry current there is nothing to close, and no question is asked.
    if (GeneralPen::CurrentPen > 0) {
        RemoveMtl(GeneralPen::CurrentPen, true);
    }
    return true;
}

bool PenInterface::DisableMtl() {
    // The base entry becomes current without being activated; unlike SelectCurrentMtl, its channel
    // switches are left as they are.
    Release(GeneralPen::CurrentPenPtr);
    GeneralPen::CurrentPen = 0;
    GeneralPen::CurrentPenPtr = MaterialAt(0);
    return true;
}

bool CancelMats() {
    // The pattern is deactivated before its pointer is cleared, since afterwards nothing here
    // could reach it. The material then falls back to the base entry.
    if (GeneralPen::CurrentPatternPtr != nullptr) {
        GeneralPen::CurrentPatternPtr->DeActivate();
    }
    GeneralPen::CurrentPattern = 0;
    GeneralPen::CurrentPatternPtr = nullptr;
    return PenInterface::DisableMtl();
}

// ---- channel menus

namespace {

// Rows by channel; each slider edits the pen's own static value through the pointer. Empty entries
// only fill up the table, and NUM_SLIDERS has to match the filled ones because ChannelSliderAt
// goes by that count.
const ChannelSlider Sliders[4][2] = {
    {{"PEN_DEPTH", "PEN_DEPTH_HINT", &GeneralPen::DeepDegree, 0, 1},
     {"SMOOTH_DEG", "SMOOTH_DEG_HINT", &GeneralPen::SmoothDegree, 0, 1}},
    {{"PEN_MASK", "PEN_MASK_HINT", &GeneralPen::ColorOpacity, 0, 2}, {}},
    {{}, {}},
    {{"PEN_SPEC", "PEN_SPEC_HINT", &GeneralPen::SpecularDegree, 0, 1},
     {"PEN_SPEC_OPC", "PEN_SPEC_OPC_HINT", &GeneralPen::SpecularOpacity, 0, 1}},
};
const int NUM_SLIDERS[4] = {2, 1, 0, 2};
const char *const IDS_DISABLE[4] = {"ID_BUMP_DISABLE_HINT", "ID_COLOR_DISABLE_HINT", "ID_OPACITY_DISABLE_HINT",
                                    "ID_SPECULAR_DISABLE_HINT"};
const char *const IDS_BLANK[4] = {"ID_BUMP_BLANK_HINT", "ID_COLOR_BLANK_HINT", "ID_OPACITY_BLANK_HINT",
                                  "ID_SPECULAR_BLANK_HINT"};
const char *const IDS_OPEN[4] = {"ID_BUMP_OPEN_HINT", "ID_COLOR_OPEN_HINT", "ID_OPACITY_OPEN_HINT",
                                 "ID_SPECULAR_OPEN_HINT"};
const char *const IDS_TEX[4] = {"ID_BUMP_TEX_HINT", "ID_COLOR_TEX_HINT", "ID_OPACITY_TEX_HINT", "ID_SPECULAR_TEX_HINT"};
const char *const IDS_HINT[4] = {"ID_BUMP_HINT", "ID_COLOR_HINT", "ID_OPACITY_HINT", "ID_SPECULAR_HINT"};

bool Valid(int Channel) { return Channel >= 0 && Channel < 4; }

// The check box edits an unsigned field through a flag of its own.
bool DepthActionBox = false, DepthActionShown = false;
bool SyncDepthAction() {
    // A difference means the user clicked the box since the last draw, and only then is the field
    // written. Both flags are then reloaded from the field, so a change made elsewhere, say
    // DepthAction set to 1, shows up in the box instead of being overwritten.
    if (DepthActionBox != DepthActionShown) {
        GeneralPen::DepthAction = DepthActionBox ? 1 : 0;
    }
    DepthActionBox = DepthActionShown = GeneralPen::DepthAction != 0;
    return false;
}

DrawTexRect *IconButton(BaseWidget *Parent, float x, int Cell, const char *Hint, const char *Name) {
    auto *b = static_cast<DrawTexRect *>(
        pickers::Place(new DrawTexRect(PenInterface::IconsName, Cell, 4, 16), Parent, x, 4, 32, 32));
    b->Color = 0xFFFFFFFFu;
    b->SetHint(Hint);
    b->Name.Assign(Name);
    return b;
}

// The sliders, the depth check box or the colour combo box, and the four buttons.
void AddChannelControls(BaseWidget *M, int c, float x, float SliderW, float BoxX, float BoxW, float ButtonsX,
                        int Shader) {
    const int Rows = ChannelSliderCount(c);
    for (int r = 0; r < Rows; r++) {
        const ChannelSlider s = ChannelSliderAt(c, r);
        auto *Sl = new SimpleSlider(AppOptions::InterfaceColor, s.Value, s.Min, s.Max);
        Sl->Caption.Assign(TextManager::GetText(s.Label));
        Sl->SetHint(s.Hint);
        Sl->VisibleScale = 100;
        pickers::Place(Sl, M, x, float(40 + 24 * r), SliderW, 24);
    }
    // Sliders start at 40 and are 24 high, so the control below them sits at 92 for two sliders
    // and at 68 for one.
    const float Below = float(40 + 24 * Rows + 4);
    if (c == 0) {
        auto *Box = new TextWidget;
        Box->Align = 0;
        Box->Text.Assign(TextManager::GetText("ADDITIVE_PEN_USAGE"));
        Box->SetHint("ADDITIVE_PEN_USAGE_HINT");
        Box->CheckValue = &DepthActionBox;
        Box->Name.Assign("$AdditivePen");
        // Run once before the first draw, so that the flags already match the pen's setting when
        // the box appears.
        SyncDepthAction();
        Box->AddCallback(WM_Draw, Call(&SyncDepthAction), false);
        pickers::Place(Box, M, BoxX, Below, BoxW, 20);
    } else if (c == 1) {
        auto *Box = new ComboBox;
        Box->Value = &GeneralPen::ColorUsage;
        Box->SetHint("USE_COLOR_HINT");
        for (const char *l : {"USE_1ST_COLOR", "USE_ONEOF_COLORS", "USE_RANDOM_COLOR"}) {
            // The hint's text key is the line's own key with _HINT added, so a new line needs both
            // texts.
            Box->AddLine(l, (std::string(l) + "_HINT").c_str());
        }
        pickers::Place(Box, M, BoxX, Below, BoxW, 16);
    }
    IconButton(M, ButtonsX, 0, IDS_DISABLE[c], "$MtlDisable")
        ->AddCallback(WM_LeftDown, Call(&PenInterface::DisablePattern, c), false);
    // Cells 57, 58 and 59 are the depth, colour and specular marks that MtlCellOf also puts on the
    // cells.
    IconButton(M, ButtonsX + 32, c == 0 ? 57 : c == 1 ? 58 : 59, IDS_BLANK[c], "$MtlBlank")
        ->AddCallback(WM_LeftDown, Call(&PenInterface::SelectBlank, c, 0), false);
    IconButton(M, ButtonsX + 64, 1, IDS_OPEN[c], "$MtlOpen")
        ->AddCallback(WM_LeftDown, Call(&PenInterface::SelectCurrentTexture, c), false);
    DrawTexRect *Tex = IconButton(M, ButtonsX + 96, 47, IDS_TEX[c], "$MtlTex");
    Tex->Shader = Shader;
    Tex->AddCallback(WM_Draw, Call(&PenInterface::AssignPatternTexture, c, intptr_t(0)), false);
    // The same function as the blank button, but with 1: the channel is turned on with the
    // material's texture instead of without it.
    Tex->AddCallback(WM_LeftDown, Call(&PenInterface::SelectBlank, c, 1), false);
    BaseWidget *Was = BaseWidget::CurrentWidget;
    // DisableOpenTex works on the current widget, so M stands in for it during the call and the
    // old one is put back. The call has to follow the buttons, which it finds by name.
    BaseWidget::CurrentWidget = M;
    PenInterface::DisableOpenTex();
    BaseWidget::CurrentWidget = Was;
}

bool HasLiveChild(BaseWidget *w, const char *Name) {
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        BaseWidget *c = w->SubWidgets[i];
        // A null name accepts any live child, which callers use to ask whether a panel has been
        // filled at all.
        if (BaseWidget::IsLive(c) && (Name == nullptr || c->Name == Name)) {
            return true;
        }
    }
    return false;
}

bool SwapColours() { return cMenu_Services::Run(MenuCommand::SwapColors); }

// The primary and secondary swatches and the swap button at the panel's top left.
void AddSwatches(BaseWidget *Panel) {
    // The two swatches overlap: the first covers 4 to 24 both ways, the second 16 to 36. The swap
    // button fits in the free corner right of the first.
    for (int Slot = 0; Slot < 2; Slot++) {
        BaseWidget *s = pickers::Place(new PanelWidget, Panel, float(4 + 12 * Slot), float(4 + 12 * Slot), 20, 20);
        s->AddCallback(WM_Draw, Call(&PenInterface::GetCurrColor, Slot), false);
        s->AddCallback(WM_LeftDown, Call(&PenInterface::SelectColor, Slot), false);
    }
    BaseWidget *Swap = pickers::Place(new PanelWidget, Panel, 28, 4, 8, 8);
    Swap->AddCallback(WM_Draw, Call(&PenInterface::SetCorners, 1, 0), false);
    Swap->AddCallback(WM_LeftDown, Call(&SwapColours), false);
}

} // namespace

int ChannelSliderCount(int Channel) { return Valid(Channel) ? NUM_SLIDERS[Channel] : 0; }

ChannelSlider ChannelSliderAt(int Channel, int Row) {
    // An unknown channel or row gives an empty slider record instead of reading past the table.
    return Valid(Channel) && Row >= 0 && Row < NUM_SLIDERS[Channel] ? Sliders[Channel][Row] : ChannelSlider{};
}

int PatternMenuHeight(int Channel) {
    // Has to agree with the layout in AddChannelControls. Channel 0 gives 44 + 48 + 24 = 116,
    // enough for a check box that starts at 92 and is 20 high; channel 1 gives 44 + 24 + 20 = 88,
    // and channel 3 gives 92.
    return int(4.0f + 40.0f + 24.0f * float(ChannelSliderCount(Channel))) + (Channel == 0 ? 24 : Channel == 1 ? 20 : 0);
}

int ChannelPanelKey(float Width, float Height, int Palette, int Page) {
    // The palette count takes part because the colour panel shows the palette and must be rebuilt
    // when colours are added or removed.
    return int(Width + Height + float(Palette) + float(Page));
}

bool PenInterface::DisableOpenTex() {
    BaseWidget *M = BaseWidget::CurrentWidget;
    if (M == nullptr) {
        return false;
    }
    for (int i = 0; i < M->SubWidgets.Count(); i++) {
        BaseWidget *c = M->SubWidgets[i];
        if (BaseWidget::IsLive(c) && (c->Name == "$MtlOpen" || c->Name == "$MtlTex")) {
            // The base entry takes no textures, so the buttons that open or use one are hidden
            // while it is current. Running at each draw of the menu keeps this in step with the
            // selection.
            if (GeneralPen::CurrentPen != 0) {
                c->Flags |= WidgetVisible;
            } else {
                c->Flags &= ~uint32_t(WidgetVisible);
            }
        }
    }
    return false;
}

// Two switches work together: the pen's EnableChannel says whether the channel paints at all, the
// material's ChannelEnabled whether its texture is used. This turns the first on and sets the
// second from UseTexture.
bool PenInterface::SelectBlank(int Channel, int UseTexture) {
    if (!Valid(Channel)) {
        return false;
    }
    if (GeneralPen::CurrentPenPtr != nullptr) {
        GeneralPen::CurrentPenPtr->ChannelEnabled[Channel] = UseTexture != 0;
    }
    GeneralPen::EnableChannel[Channel] = true;
    cMtlList_Hooks::Save();
    return true;
}

bool PenInterface::DisablePattern(int Channel) {
    if (!Valid(Channel)) {
        return false;
    }
    // Only the pen's switch is turned off; the material keeps its texture and its own switch.
    GeneralPen::EnableChannel[Channel] = false;
    cMtlList_Hooks::Save();
    return true;
}

bool PenInterface::SelectCurrentTexture(int Channel) {
    if (!Valid(Channel) || GeneralPen::CurrentPenPtr == nullptr) {
        // Without a current material there is nothing to hold the texture, so the channel is not
        // turned on either.
        return false;
    }
    GeneralPen::CurrentPenPtr->SelectTexture(Channel);
    GeneralPen::EnableChannel[Channel] = true;
    return true;
}

bool PenInterface::AssignPatternTexture(int Channel, intptr_t WidgetArg) {
    auto *w = dynamic_cast<DrawTexRect *>(WidgetArg != 0 ? reinterpret_cast<BaseWidget *>(WidgetArg) : BaseWidget::CurrentWidget);
    if (w == nullptr || !Valid(Channel)) {
        return false;
    }
    w->Shader = StdShader;
    TexturePattern *p = GeneralPen::CurrentPenPtr != nullptr ? GeneralPen::CurrentPenPtr->Channels[Channel] : nullptr;
    if (p != nullptr && !p->FileName.IsEmpty()) {
        if (p->PreviewTextureID == -1) {
            p->PreviewTextureID = GetPreviewOfTexture(p->FileName.cpchar());
            // A failed preview is replaced by the white texture and remembered as such, so the
            // file is not tried again at each draw.
            if (p->PreviewTextureID == -1) {
                p->PreviewTextureID = WhiteTexture;
            }
        }
        w->Textures[0] = p->PreviewTextureID;
        w->Textures[1] = w->Textures[2] = WhiteTexture;
        w->UV = Rct{0, 0, 1, 1};
    } else {
        // Without a texture the button goes back to cell 47, the icon it was created with.
        w->SetIcon(0, 47, 4, 16);
    }
    return false;
}

bool PenInterface::CreatePatternMenu(int Channel, intptr_t HostArg, int Shader) {
    BaseWidget *Frame = BaseWidget::CurrentWidget;
    auto *Host = reinterpret_cast<BaseWidget *>(HostArg);
    // Any live child means the menu has already been built, so repeated calls add nothing.
    if (Frame == nullptr || !Valid(Channel) || HasLiveChild(Frame, nullptr)) {
        return false;
    }
    char Name[16];
    std::snprintf(Name, sizeof(Name), "Pattern%d", Channel);
    auto *M = new FrameWidget;
    M->FrameTexture = -3;
    M->Name.Assign(Name);
    const float h = float(PatternMenuHeight(Channel));
    pickers::Place(M, Frame, 0, Host != nullptr ? Host->Height : Frame->Height, float(std::max(240, 160 - 3 * texborder2)),
                   h);
    // Starts hidden. The draw callback on the host brings it up and the one on the menu itself
    // puts it away, so both have to be attached.
    M->Flags &= ~uint32_t(WidgetVisible);
    if (Host != nullptr) {
        Host->AddCallback(WM_Draw, Call(&PenInterface::ShowSubmenu, intptr_t(M), 0, int(Host->Height)), false);
        Host->SetHint(IDS_HINT[Channel]);
    }
    M->AddCallback(WM_Draw, Call(&PenInterface::HideSubmenu, intptr_t(Frame)), false);
    M->AddCallback(WM_Draw, Call(&PenInterface::DisableOpenTex), false);
    M->AddCallback(WM_LeftDown, Call(&PenInterface::CloseOnClick), false);
    AddChannelControls(M, Channel, 12, 220, 10, 212, 4, Shader);
    return false;
}

bool PenInterface::CreateResizablePatternMenu(int Channel, intptr_t PanelArg, int Shader) {
    auto *Panel = reinterpret_cast<BaseWidget *>(PanelArg);
    if (Panel == nullptr) {
        Panel = BaseWidget::CurrentWidget;
    }
    if (Panel == nullptr || !Valid(Channel)) {
        return false;
    }
    // Four less than the panel and at most 300: a panel of 250 gives 246, one of 400 gives 300.
    // The key uses this capped width, so widening a panel beyond 304 does not rebuild it.
    const int W = std::min(int(Panel->Width - 4), 300);
    const int Key = ChannelPanelKey(float(W), Panel->Height, GeneralPen::Palette.Count(), BasicTool::CurrentPage);
    // The live child test catches a newly made panel whose key equals the stored one: it is still
    // empty and has to be filled. When nothing changed, only the visibility of the texture buttons
    // is refreshed.
    if (Key == dchash[Channel] && HasLiveChild(Panel, nullptr)) {
        BaseWidget *Was = BaseWidget::CurrentWidget;
        BaseWidget::CurrentWidget = Panel;
        DisableOpenTex();
        BaseWidget::CurrentWidget = Was;
        return false;
    }
    Panel->Flags |= WidgetClipChildren;
    // The old controls go first, otherwise the new ones would be added on top of them.
    Panel->DestroySubWidgets();
    dchash[Channel] = Key;
    ChannelPanelBuilds[Channel]++;
    static const char *const Names[4] = {"DepthChannel", "ColorChannel", "", "SpecularChannel"};
    Panel->Name.Assign(Names[Channel]);
    // On the colour panel the buttons start at 40 instead of 4 to leave room for the swatches,
    // which reach to 36.
    AddChannelControls(Panel, Channel, 4, float(W), 4, float(Channel == 1 ? W - 4 : W), Channel == 1 ? 40 : 4, Shader);
    if (Channel == 1) {
        AddSwatches(Panel);
        CreateChannelPalette(Panel, W);
    }
    Panel->SetPositions();
    return false;
}

// ---- beside the materials

namespace {
// Adapts the handler to the form callbacks need: the widget travels as an integer and the result
// is a bool.
bool ShadersResized(intptr_t W) {
    PenInterface::OnShadersRsize(reinterpret_cast<BaseWidget *>(W));
    return false;
}
} // namespace

void PenInterface::OnShadersRsize(BaseWidget *Frame) { cVoxelTool_Services::RebuildShadersMenu(Frame); }

void PenInterface::OnModelsRsize(BaseWidget *Frame) { cVoxelTool_Services::RebuildShadersMenu(Frame); }

bool SelectTexture(int *Out) {
    std::string Path;
    // The dialog comes first in the condition, so it opens even when Out is null. Cancelling
    // leaves the value behind Out unchanged.
    if (pickers::OpenDialog("tga,bmp,jpg,png,dds - files", "*.tga;*.bmp;*.png;*.jpg;*.dds", "SEL_TEXT", Path) &&
        Out != nullptr) {
        *Out = IRS->GetTextureID(Path.c_str(), false);
    }
    return true;
}

BaseWidget *PenInterface::CreateDockableShadersPanel() {
    BaseWidget *W =
        CreatePopUpWindow("Shaders", "Shaders", Rct{100, 100, 200, 300}, true, 40, 3000, 50, 3000, false, false, true);
    if (W != nullptr) {
        // The window is passed along explicitly, so the handler does not depend on which widget is
        // current when the resize arrives.
        W->AddCallback(WN_Resized, Call(&ShadersResized, intptr_t(W)), false);
    }
    return W;
}

BaseWidget *PenInterface::CreateMtlNavyControls(TexturePatternTransform *, int x, int y, const char *Name) {
    BaseWidget *W = CreatePopUpWindow(Name, Name, Rct{float(x), float(y), 100, 32}, true, 70, 700, 80, 500, false,
                                      false, false);
    if (W == nullptr) {
        return nullptr;
    }
    const int Atlas = GetNaviIcons();
    static const char *const Hints[3] = {"NAVY_RORATE_HINT", "NAVY_MOVE_HINT", "NAVY_SCALE_HINT"};
    for (int k = 0; k < 3; k++) {
        auto *b = static_cast<DrawTexRect *>(pickers::Place(new DrawTexRect, W, float(2 + 32 * k), 0, 32, 32));
        // A negative atlas leaves the buttons without icons, but they are still placed and keep
        // their hints.
        if (Atlas >= 0) {
            b->SetIcon(Atlas, k + 1, 4, 4);
        }
        b->SetHint(Hints[k]);
    }
    // Placed at 103, just outside the right edge of the 100 wide window; the three buttons before
    // it end at 98.
    auto *p = static_cast<DrawTexRect *>(pickers::Place(new DrawTexRect, W, 103, -6, 22, 36));
    if (Atlas >= 0) {
        p->SetIcon(Atlas, 2, 4, 4);
    }
    p->SetHint("NAVY_PROP_HINT");
    W->MoveOnTop();
    return W;
}
