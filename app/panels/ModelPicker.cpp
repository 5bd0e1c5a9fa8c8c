// The "Models" and "Splines" windows, their grid and item commands, and their drop handlers.
#include "app/panels/ModelPicker.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/options/AppOptions.h"
#include "app/panels/PenFolders.h"
#include "app/panels/PenPickersShared.h"
#include "app/panels/ToolPanels.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/InputText.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"

#include <algorithm>
#include <cstdio>
#include <string>

using panels::Call;
using namespace pickers;

// The key each grid was last built with, index 0 for models and 1 for splines. DrawModelsSubmenu
// compares it with a freshly computed key on every draw and returns early when they match. Writing
// -1 therefore asks for a rebuild at the next draw, since a computed key is positive for a window
// of ordinary size.
int PenInterface::PrevModHash[2] = {-1, -1};
int ModelPickerBuilds[2] = {};

namespace {

// The defaults of the hook table only log and report failure, so a click or a drop before
// ModelPicker_InstallHooks has run is harmless. That function replaces the two import hooks and
// leaves the export hook as it is.
bool NoImport(int, const char *Path) {
    comms::cLog::Warning("Model import of \"%s\" is unavailable", Path != nullptr ? Path : "");
    return false;
}
bool NoDialog(int) {
    comms::cLog::Warning("Model import is unavailable");
    return false;
}
bool NoExport(int) {
    comms::cLog::Warning("Model export is unavailable");
    return false;
}

// Kind 1 is the spline library and any other value falls back to models, so callers that index
// PrevModHash by Kind must check its range themselves.
ModelsFolder &Library(int Kind) { return Kind == 1 ? GeneralPen::SplFolder : GeneralPen::ObjFolder; }

// Fixes the kind, because the add icon takes a function without arguments. The hook is looked up
// at click time, so one installed after the grid was built is still used.
bool AddModel() { return cModelPicker_Hooks::ImportProfileDialog(0); }
bool AddCurve() { return cModelPicker_Hooks::ImportProfileDialog(1); }

// The key is reset whether or not the deletion succeeded. The cells carry item indices in their
// callbacks, and a rebuild binds them to the list as it now stands.
bool DeleteItem(int n, int SetType) {
    const bool Done = PenInterface::DeleteSetItem(n, SetType);
    PenInterface::PrevModHash[SetType == 5 ? 1 : 0] = -1;
    return Done;
}
bool RenameItem(int n, int SetType) { return PenInterface::RenameSetItem(n, SetType); }
bool MoveItem(int SetType, int n, int Folder) { return PenInterface::MoveBrushTo(SetType, n, Folder); }

void ItemMenu(DrawTexRect *Icon, int n, int Kind) {
    BaseWidget *Panel = Icon->AssignPropPanel(true);
    if (Panel == nullptr) {
        return;
    }
    // Set types 4 and 5 stand for models and splines; RenameSetItem subtracts the 4 again to find
    // the library.
    const int SetType = Kind + 4;
    if (BaseWidget *w = Panel->AddLine("DELETE_MODEL", "DELETE_MODEL_HINT", false)) {
        w->AddCallback(WM_LeftDown, Call(&DeleteItem, n, SetType), false);
    }
    if (BaseWidget *w = Panel->AddLine("RENAME_MODEL", "RENAME_MODEL_HINT", false)) {
        w->AddCallback(WM_LeftDown, Call(&RenameItem, n, SetType), false);
    }
    Panel->AddPropPanelElement("", nullptr, false);
    ModelsFolder &F = Library(Kind);
    for (int k = 0; k < F.Folders.Count(); k++) {
        // The current folder is no destination for its own items. Skipping it does not shift the
        // others, since k stays the index in Folders and is what MoveItem receives.
        if (k == F.CurrentFolder) {
            continue;
        }
        const std::string Text = std::string("--> ") + F.GetFolderShortName(k);
        if (BaseWidget *w = Panel->AddPropPanelElement(Text.c_str(), "MOVE_MODEL", false)) {
            w->AddCallback(WM_LeftDown, Call(&MoveItem, SetType, n, k), false);
        }
    }
}

bool SelectFolder(int SetType, int Folder) { return PenInterface::SelectPenFolder(SetType, Folder); }

// The library file moves within the write folder that shadows the data folder; a file that
// lies only in the data folder is copied there and deleted where it was.
bool MoveLibraryFile(const std::string &From, const std::string &To) {
    const comms::cStr a = comms::cIO::ResolveReadPath(From.c_str());
    const comms::cStr b = comms::cIO::ResolveWritePath(To.c_str(), true);
    // A rename can fail, for instance when the two resolved paths are on different volumes; the
    // copy below then takes over.
    if (std::rename(a.ToCharPtr(), b.ToCharPtr()) == 0) {
        return true;
    }
    if (!__copyfile(From.c_str(), To.c_str(), false)) {
        return false;
    }
    // The source goes only after the copy has succeeded, so a failed copy loses nothing. The
    // result of the removal is not checked: true means that the target is in place.
    comms::cIO::RemoveFile(From.c_str());
    return true;
}

bool SamePath(const std::string &a, const std::string &b) {
    return comms::cStr::ComparePath(a.c_str(), b.c_str()) == 0;
}

} // namespace

#define PELM_MODELPICKER_HOOKS_ENTRIES(X, T)                                                       \
    X(T, ImportProfile, NoImport, Hook)                                                            \
    X(T, ImportProfileDialog, NoDialog, Hook)                                                      \
    X(T, ExportProfile, NoExport, Hook)
PELM_HOOK_TABLE(cModelPicker_Hooks, PELM_MODELPICKER_HOOKS_ENTRIES)

bool PlainItemName(const std::string &Name) {
    // The name is appended to the item's folder, so separators and ".." are refused to keep the
    // file inside it. Two dots in a row are refused anywhere, even in "a..b".
    if (Name.empty() || Name.find_first_of("/\\") != std::string::npos || Name.find("..") != std::string::npos) {
        return false;
    }
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control characters: 0xC3 must compare as 195, not -61. Names with non-ASCII letters depend
    // on this.
    return std::none_of(Name.begin(), Name.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

BaseWidget *PenInterface::CreateDockableModelsPanel(int Kind, bool ReplacePen) {
    const char *Name = Kind == 1 ? "Splines" : "Models";
    const Rct r{-200, 200, 200, 300};
    BaseWidget *W = CreatePopUpWindow(Name, Name, r, true, 40, 3000, 50, 3000, false, false, true);
    if (W == nullptr) {
        return nullptr;
    }
    panels::Place(W, r.x, r.y, r.w, r.h);
    // Must come before the first DrawModelsSubmenu call: a new window with the size and item count
    // of the previous one would give the same key and stay empty.
    PrevModHash[Kind == 1 ? 1 : 0] = -1;
    SubstWindow(W, "Pen", ReplacePen);
    // DrawModelsSubmenu works on CurrentWidget, so the window is made current around this direct
    // call. The draw callback added afterwards repeats the check at each draw.
    W->PushCurrentWidget();
    DrawModelsSubmenu(Kind);
    BaseWidget::PopCurrentWidget();
    W->AddFirstCallback(WM_Draw, Call(&PenInterface::DrawModelsSubmenu, Kind), false);
    return W;
}

// Rebuilds the whole window when its key has changed and otherwise leaves it alone. It returns
// false on every path, so the result does not tell whether a rebuild took place.
bool PenInterface::DrawModelsSubmenu(int Kind) {
    BaseWidget *W = BaseWidget::CurrentWidget;
    if (W == nullptr || Kind < 0 || Kind > 1) {
        return false;
    }
    ModelsFolder &F = Library(Kind);
    const int Count = F.Items.Count();
    // Ten items in a 400 x 300 window at icon size 1 give 11 + 400 + 300 + 1 = 712. File names,
    // item order and previews are not part of the key, so code that changes names or order must
    // alter PrevModHash itself.
    const int Key = int(float(Count + 1) + W->Width + W->Height + float(AppOptions::ModelsIconSize));
    if (Key == PrevModHash[Kind]) {
        return false;
    }
    PrevModHash[Kind] = Key;
    ModelPickerBuilds[Kind]++;
    const int SetType = Kind + 4;
    W->DestroySubWidgets();
    W->AddCallback(WN_Dropped, Call(&DropVox, Kind), false);
    W->AddCallback(WN_FileDropped, Call(&DropFile, Kind), false);
    if (BaseWidget *Dock = W->AssignDockPropPanel()) {
        static const MenuLine Lines[] = {
            {"ADD_MFOLDER", "ADD_MFOLDER_HINT", LineKind::Command, pfAddFolder},
            {"RENAME_MFOLDER", "RENAME_MFOLDER_HINT", LineKind::Command, pfRenameFolder, nullptr, nullptr, true},
            {"DELETE_MFOLDER", "DELETE_MFOLDER_HINT", LineKind::Command, pfRemoveFolder, nullptr, nullptr, true},
            {nullptr, nullptr, LineKind::Action},
        };
        for (const MenuLine &l : Lines) {
            AddMenuLine(Dock, l, SetType, -1);
        }
        for (int i = 0; i < F.Folders.Count(); i++) {
            if (BaseWidget *l = Dock->AddPropPanelElement(F.GetFolderShortName(i), nullptr, false)) {
                l->AddCallback(WM_LeftDown, Call(&SelectFolder, SetType, i), false);
            }
        }
        Dock->AddPropPanelElement("", nullptr, false);
        AddIconSizeLines(Dock, 4);
    }
    BaseWidget *Box = Place(new BaseWidget, W, 0, 0, W->Width - 2, W->Height - 2);
    // At icon size 1 the nominal cell is 64. A width of 420 leaves 404, which holds 6 columns, and
    // the pitch grows to 67 so that they fill the row. At least one column is kept, or a narrow
    // window would divide by zero. Rows are rounded up with the add icon counted: 10 items make 11
    // cells and 2 rows.
    const int Nominal = 32 * (AppOptions::ModelsIconSize + 1);
    PickerGrid g;
    g.Columns = std::max(1, int((W->Width - 16) / float(Nominal)));
    g.Pitch = int((W->Width - 16) / float(g.Columns));
    g.Rows = (Count + 1 + g.Columns - 1) / g.Columns;
    for (int n = 0; n < Count; n++) {
        DrawTexRect *Icon = AddCell(Box, g, n, 0xE0000000u);
        const ModelItem *m = F.Items[n];
        std::string Hint = std::string(m->FileName.cpchar()) + "\n";
        const char *Picture = m->PreviewTexture >= 0 && IRS != nullptr ? IRS->GetTextureName(m->PreviewTexture) : nullptr;
        if (Picture != nullptr && Picture[0] != 0) {
            Hint += std::string("{img ") + Picture + "}\n";
        }
        Icon->Hint.Assign(Hint.c_str());
        // The callback chooses the texture again at each draw, so a preview that arrives later
        // shows without a rebuild. The direct call below gives the icon its texture at once and
        // needs it as the current widget.
        Icon->AddCallback(WM_Draw, Call(&PenInterface::DrawModelPreview, n, Kind), false);
        Icon->PushCurrentWidget();
        DrawModelPreview(n, Kind);
        BaseWidget::PopCurrentWidget();
        Icon->AddCallback(WM_LeftDown, Call(&PenInterface::SelectModel, n, Kind), false);
        ItemMenu(Icon, n, Kind);
    }
    // The add icon takes cell Count, right after the last item, which is why the key and the row
    // count use Count + 1.
    AddAddIcon(Box, g, Count, Kind == 1 ? "ADD_NEW_CURVE_HINT" : "ADD_NEW_MODEL_HINT", Kind == 1 ? &AddCurve : &AddModel);
    EndPicker(W, Box, "MTLS");
    return false;
}

bool PenInterface::DrawModelPreview(int Index, int Kind) {
    auto *Icon = dynamic_cast<DrawTexRect *>(BaseWidget::CurrentWidget);
    ModelsFolder &F = Library(Kind);
    if (Icon == nullptr || Index < 0 || Index >= F.Items.Count()) {
        return false;
    }
    // -2 means the fallback texture has not been requested yet. The request waits until a render
    // system exists, and its result is then kept for all later cells.
    static int Snow = -2;
    if (Snow == -2 && IRS != nullptr) {
        Snow = IRS->GetTextureID("Textures\\snow.dds", false);
    }
    Icon->Shader = HudSmooth();
    Icon->Textures[0] = F.Items[Index]->PreviewTexture >= 0 ? F.Items[Index]->PreviewTexture : Snow;
    return false;
}

// Switches to a fitting tool before selecting: splines keep any mode that NeedSplineMenu accepts
// and otherwise get 32, models always get 30. The switch comes before the index check, so it
// happens for an index out of range too. The selection is stored as a file name, not as an index.
bool PenInterface::SelectModel(int Index, int Kind) {
    const int Mode = VoxToolSettings::CurrentMode;
    if (Kind == 1) {
        if (!cVoxelTool_Services::NeedSplineMenu(Mode)) {
            cVoxelTool_Services::SetCurrentMode(32, true);
        }
    } else if (Mode != 30) {
        cVoxelTool_Services::SetCurrentMode(30, true);
    }
    ModelsFolder &F = Library(Kind);
    if (Index >= 0 && Index < F.Items.Count()) {
        F.CurrentItem.Assign(F.Items[Index]->FileName.cpchar());
        return true;
    }
    if (CurVObj != nullptr) {
        VolumeObject::WholeDirty = true;
    }
    return false;
}

bool PenInterface::RenameSetItem(int Index, int SetType) {
    if (SetType != 4 && SetType != 5) {
        return false;
    }
    ModelsFolder &F = Library(SetType - 4);
    if (Index < 0 || Index >= F.Items.Count()) {
        return false;
    }
    const std::string Old = F.Items[Index]->FileName.cpchar();
    // "Models/v1.0/Cup.obj" splits into folder "Models/v1.0/", stem "Cup" and extension ".obj".
    // The dot is searched in the file part only, so one in a folder name is not mistaken for the
    // extension. The user edits just the stem.
    const size_t Sep = Old.find_last_of("/\\");
    const std::string Folder = Sep == std::string::npos ? std::string() : Old.substr(0, Sep + 1);
    const std::string File = Old.substr(Folder.size());
    const size_t Dot = File.rfind('.');
    const std::string Stem = Dot == std::string::npos ? File : File.substr(0, Dot);
    const std::string Ext = Dot == std::string::npos ? std::string() : File.substr(Dot);
    DString Typed(Stem.c_str());
    BaseWidget *At = BaseWidget::CurrentWidget;
    const int x = At != nullptr ? int(At->ScreenX + At->Width / 2) : 0;
    const int y = At != nullptr ? int(At->ScreenY + At->Height / 2) : 0;
    if (!InputText(x, y, Typed)) {
        return false;
    }
    const std::string Name = Typed.cpchar();
    if (Name == Stem) {
        return false;
    }
    if (!PlainItemName(Name)) {
        comms::cLog::Warning("RenameSetItem: refused the name \"%s\"", Name.c_str());
        return false;
    }
    const std::string New = Folder + Name + Ext;
    // An existing file blocks the rename unless it is the item's own, which happens when the two
    // spellings differ only in ways ComparePath ignores.
    if (CheckIfFileExists(New.c_str()) && !SamePath(New, Old)) {
        comms::cLog::Warning("RenameSetItem: \"%s\" is taken", New.c_str());
        cPenFolder_Hooks::Tell("MODEL_NAME_TAKEN");
        return false;
    }
    if (!MoveLibraryFile(Old, New)) {
        comms::cLog::Warning("RenameSetItem: \"%s\" could not be renamed", Old.c_str());
        return false;
    }
    // The list entry changes only after the file has moved, so each failure above leaves the item
    // pointing at its old file.
    F.Items[Index]->FileName.Assign(New.c_str());
    const std::string OldBase = Folder + Stem, NewBase = Folder + Name;
    const std::string Preview = OldBase + "_preview.png", NewPreview = NewBase + "_preview.png";
    if (CheckIfFileExists(Preview.c_str())) {
        comms::cIO::RemoveFile(NewPreview.c_str());
        MoveLibraryFile(Preview, NewPreview);
    }
    comms::cIO::RemoveFile((OldBase + ".mtl").c_str());
    // A rename alters neither count nor size, so the key would stay the same and the hints would
    // keep the old name. Bumping the stored values makes the next draw see a difference.
    PrevModHash[0]++;
    PrevModHash[1]++;
    return true;
}

// Returns true once a path was present, whatever the import reported; the grid is rebuilt in
// either case.
bool DropFile(int Kind) {
    const std::string Path = Widgets::LastDroppedFile.cpchar();
    if (Path.empty()) {
        return false;
    }
    cModelPicker_Hooks::ImportProfile(Kind == 1 ? 1 : 0, Path.c_str());
    PenInterface::PrevModHash[Kind == 1 ? 1 : 0] = -1;
    return true;
}

// Accepts only the widget named "$Root", and only while a current volume exists; other drops are
// left unhandled. As in DropFile, true does not mean that the hook succeeded.
bool DropVox(int Kind) {
    BaseWidget *Dragged = BaseWidget::DroppedWidget;
    if (Dragged == nullptr || !(Dragged->Name == "$Root") || CurVObj == nullptr) {
        return false;
    }
    cModelPicker_Hooks::ExportProfile(Kind == 1 ? 1 : 0);
    PenInterface::PrevModHash[Kind == 1 ? 1 : 0] = -1;
    return true;
}

void ModelPicker_InstallHooks() {
    cModelPicker_Hooks::ImportProfile = [](int Kind, const char *Path) {
        return Kind == 1 ? PenInterface::ImportCurveProfile(Path) : PenInterface::ImportMergeProfile(Path);
    };
    // The dialogs' own results are not passed on: this hook returns true even if nothing was
    // imported.
    cModelPicker_Hooks::ImportProfileDialog = [](int Kind) {
        if (Kind == 1) {
            PenInterface::ImportCurveProfileDialog();
        } else {
            PenInterface::ImportMergeProfileDialog();
        }
        return true;
    };
}
