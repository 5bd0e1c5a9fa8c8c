// The drop handlers, the drop menu and the address hooks.
#include "app/files/DragDrop.h"

#include "app/files/FileCommands.h"
#include "app/files/MaterialLists.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/layers/OneLayerInfo.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/options/AppOptions.h"
#include "app/panels/Materials.h"
#include "app/panels/PenPickers.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/WBaseCallback.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/tools/PenMaterials.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

// The wider list is what pens accept. Reference images, layers, materials, masks and backgrounds
// are offered for the narrower FlatPicture, which OnDropMtl and OnDropMask test again themselves.
constexpr const char *AnyPicture = "bmp,png,jpg,dds,tga,tif,tiff,exr,mclp";
constexpr const char *FlatPicture = "bmp,png,jpg,dds,tga";

// Splits at spaces, commas, semicolons and tabs and drops empty pieces: "png,, jpg" gives png and
// jpg, and null gives an empty list. The terminating zero is handled inside the loop as one more
// separator, so the last piece is not lost. ShowDropMenu splits its keys here too, so a key must
// not contain a separator.
std::vector<std::string> DropSplitList(const char *List) {
    std::vector<std::string> Pieces;
    std::string Piece;
    for (const char *p = List != nullptr ? List : ""; ; p++) {
        const char c = *p;
        if (c == 0 || c == ' ' || c == ',' || c == ';' || c == '\t') {
            if (!Piece.empty()) {
                Pieces.push_back(Piece);
            }
            Piece.clear();
            if (c == 0) {
                break;
            }
        } else {
            Piece += c;
        }
    }
    return Pieces;
}

bool DropSameNoCase(const std::string &a, const std::string &b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts matter for bytes above 127, since tolower is undefined for negative values other than
    // EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Gives an empty string instead of null. The pointer belongs to a global string that the next drop
// can change, so OnDropRef copies it before the menu runs its frames.
const char *Dropped() { return Widgets::LastDroppedFile.cpchar() != nullptr ? Widgets::LastDroppedFile.cpchar() : ""; }

// One drop at a time, and none while a file command's dialog runs its frames.
bool DropBusy() { return PenInterface::FileCommandBusy; }

// ---- defaults of the services

BaseWidget *ShownMenu = nullptr;

// The end condition that ProcessRenderCycle polls. CurDropItem is -2 until a button is pressed,
// and a null ShownMenu means the widget layer has already removed the menu. The frame hook runs
// before the test, so a choice made inside it ends the loop at once.
bool MenuEnded() {
    if (DragDrop_Services::OnMenuFrame != nullptr && ShownMenu != nullptr && PenInterface::CurDropItem == -2) {
        DragDrop_Services::OnMenuFrame(ShownMenu);
    }
    return PenInterface::CurDropItem != -2 || cMacMain_QuitRequested() || ShownMenu == nullptr;
}

// Shows one button per text and blocks until MenuEnded is true. The last text has to be Cancel, as
// its button reports -1 instead of its index. The result is the index, -1, or still -2 when the
// loop ended without a press; ShowDropMenu turns both negatives into -1.
int RunMenuWidgets(const std::vector<std::string> &Texts) {
    BaseWidget *Root = PenInterface::Root;
    if (Root == nullptr || cMacMain_GetWindowRef() == nullptr) {
        comms::cLog::Message("No window to show the drop menu");
        return -1;
    }
    int W = 0;
    for (const std::string &t : Texts) {
        W = std::max(W, GetUStrWidth(t.c_str()));
    }
    const int n = int(Texts.size());
    // Has to be set before the loop starts, otherwise the choice of the previous menu would end
    // this one immediately.
    PenInterface::CurDropItem = -2;
    FrameWidget *Menu = new FrameWidget;
    Menu->Width = float(W + 36);
    // Rows are 20 apart: three texts give a height of 86 with buttons at 3, 23 and 43.
    Menu->Height = float(20 * n + 26);
    // Centred in the viewport, then shifted by the root's screen position, because a child widget
    // is placed relative to its parent.
    Menu->X = InitVP.x + (InitVP.w - Menu->Width) / 2 - Root->ScreenX;
    Menu->Y = InitVP.y + (InitVP.h - Menu->Height) / 2 - Root->ScreenY;
    Menu->Flags2 |= WidgetTopmost;
    Root->AddSubWidget(Menu);
    for (int i = 0; i < n; i++) {
        FrameWidget *b = new FrameWidget;
        b->Text.Assign(("#" + Texts[size_t(i)]).c_str());
        b->X = 3;
        b->Y = float(3 + 20 * i);
        b->Width = float(W + 30);
        b->Height = 18;
        b->AddCallback(WM_Draw, new wpcallback<PenInterface>(PenInterface::instance(), &PenInterface::HighlightButton),
                       false);
        // The callback carries the value SelectDropMenu is called with: the row's index, or -1 for
        // the last row.
        b->AddCallback(WM_LeftDown,
                       new wpcallback<PenInterface>(PenInterface::instance(), &PenInterface::SelectDropMenu,
                                                    i == n - 1 ? -1 : i),
                       false);
        Menu->AddSubWidget(b);
    }
    // Cleared by the widget layer should the menu go with the interface meanwhile.
    static bool Registered = false;
    // Once is enough, because the address of the static pointer stays the same for every menu.
    if (!Registered) {
        Registered = true;
        BaseWidget::AddImportantWidget(&ShownMenu);
    }
    ShownMenu = Menu;
    ProcessRenderCycle(MenuEnded);
    // Null here means the menu is already gone, and destroying it a second time must not happen.
    if (ShownMenu != nullptr) {
        ShownMenu->Destroy();
        ShownMenu = nullptr;
    }
    return PenInterface::CurDropItem;
}

// Declared ahead because the service table names it as a default, while its definition calls
// handlers that come later.
void RunDropAction(int Code, const char *Path);

void DropReference(const char *Path) {
    comms::cLog::Warning("\"%s\" was not loaded as a reference image: the reference planes are not installed", Path);
}
void DropPenShape(const char *Path) { AddNewPenShape(Path, true); }
void DropPenStrip(const char *Path) { AddNewPenStrip(Path); }
// A package lands whole or not at all: it is unpacked into a folder of its own under Root
// first, and its files move over only once every entry came out.
bool UnpackWhole(const char *Path, const char *Root) {
    namespace fs = std::filesystem;
    // The stage is a subfolder of the target, so the moves below normally stay on one file system,
    // which rename requires.
    comms::cStr Target = comms::cIO::ResolveWritePath(Root != nullptr ? Root : "", true);
    Target.TrimEnd("/");
    const fs::path To(Target.ToCharPtr());
    const fs::path Stage = To / ".unpacking";
    std::error_code e;
    // Clears what an interrupted run may have left, which would otherwise be moved along with this
    // package.
    fs::remove_all(Stage, e);
    bool Ok = comms::cIO::ExtractZip(Path, Stage.c_str(), nullptr);
    // The paths are collected before the first move, so the iterator does not walk a tree that is
    // changing under it. They are kept relative to the stage, which preserves the package's
    // subfolders.
    std::vector<fs::path> Files;
    for (auto i = fs::recursive_directory_iterator(Stage, e); Ok && !e && i != fs::recursive_directory_iterator();
         i.increment(e)) {
        if (i->is_regular_file(e)) {
            Files.push_back(i->path().lexically_relative(Stage));
        }
    }
    // An error during the walk means the list may be short, so it counts as a failure and nothing
    // is moved.
    Ok = Ok && !e;
    for (size_t k = 0; Ok && k < Files.size(); k++) {
        // An error from create_directories is overwritten by the next call, but a missing folder
        // makes the rename fail, so it still ends the loop.
        fs::create_directories((To / Files[k]).parent_path(), e);
        fs::rename(Stage / Files[k], To / Files[k], e);
        Ok = !e;
    }
    fs::remove_all(Stage, e);
    return Ok;
}

void DropUnpack(int Kind, const char *Path) {
    // The cast gives both branches one common type; the two folders are different classes over
    // ItemsFolder.
    ItemsFolder &Folder = Kind == 0 ? static_cast<ItemsFolder &>(GeneralPen::PFolder) : GeneralPen::SFolder;
    // The name is copied because ReadFolderInfo reloads the folder data before it is used again to
    // restore the selection. The reload also takes place after a failed unpacking.
    const std::string Current = Folder.GetCurrFolder() != nullptr ? Folder.GetCurrFolder() : "";
    if (!UnpackWhole(Path, Folder.GetRootPath())) {
        comms::cLog::Warning("The package \"%s\" was not unpacked completely; nothing of it was added", Path);
        const std::string Text = std::string(TextManager::GetText("PENPACK_INCOMPLETE")) + " \"" +
                                 comms::cStr(Path).GetFileName().ToCharPtr() + "\"";
        ShowModalMessageBox(Text.c_str(), " ", StdButtons::Ok(), 0, nullptr, nullptr, nullptr, 0);
    }
    Folder.ReadFolderInfo();
    Folder.SetCurrentFolder(Current.c_str());
}
void DropMaterial(const char *Path) {
    OnePenStyle *Style = new OnePenStyle;
    // The one image fills the first three texture slots of the new material.
    for (int k : {0, 1, 2}) {
        Style->TextureNames[k].Assign(Path);
    }
    GeneralPen::Pens.Add(Style);
    // Add appends, so the new material is the last one. Its index drives the property editor and
    // the selection, and the list is saved once both are done.
    const int Index = GeneralPen::Pens.Count() - 1;
    EditMaterialProperties(Index);
    // As a pick in the list: the material that was current stops being active.
    PenInterface::SelectCurrentMtl(Index);
    cMtlList_Hooks::Save();
}
void DropMask(const char *Path) { AddNewMask(Path); }
void DropRetopoMerge(const char *Path) {
    comms::cLog::Warning("\"%s\" was not merged as a retopology mesh: no importer is installed", Path);
}
void DropVoxelMerge(const char *Path) {
    // The tool is switched to its mode before the mesh is opened in it.
    m_VoxelSculptTool.SetCurrentMode(30, true);
    VoxelSculptTool::OpenRawMesh(Path);
}
bool DropBackground(const char *Path) {
    // Without a renderer or with an unreadable image the id is -1, and the current background
    // settings stay untouched.
    const int Id = IRS != nullptr ? IRS->GetTextureID(Path, false) : -1;
    if (Id == -1) {
        return false;
    }
    AppOptions::UseBackgrImage = 1;
    AppOptions::BackgrImage = Id;
    return true;
}
void DropMessage(const char *Key) { ShowModalMessageBox(TextManager::GetText(Key), " ", StdButtons::Ok(), 0, nullptr,
                                                    nullptr, nullptr, 0); }
void DropProgress(const char *Text) { BasicTool::ShowProgress(0, 0, Text); }
// Read live from the window system: the download runs inside one frame, so no event reports
// the press.
bool DropLeftDown() {
    // The window has to be active as well, so a click in another application does not count as a
    // press here.
    return comms::cInput_Platform::IsWindowActive() && (comms::cInput_Platform::GetMouseButtons() & 1u) != 0;
}
int DropNow() { return WidgetTimeMs(); }

} // namespace

namespace {
bool DownloadStarted = false;
int DownloadFirstMs = 0;
} // namespace

// The single list of services and defaults: it is expanded once to define them and once more in
// ResetAll, so a new service is entered here alone. OnMenuFrame starts as null, which is why
// MenuEnded tests it before calling.
#define PELM_DRAGDROP_ENTRIES(X, T)                                                                \
    X(T, RunMenu, RunMenuWidgets, Seam)                                                            \
    X(T, OnMenuFrame, nullptr, Seam)                                                               \
    X(T, RunAction, RunDropAction, Seam)                                                           \
    X(T, AddReferenceImage, DropReference, Hook)                                                   \
    X(T, AddPenShape, DropPenShape, Seam)                                                          \
    X(T, AddPenStrip, DropPenStrip, Seam)                                                          \
    X(T, UnpackPenPack, DropUnpack, Seam)                                                          \
    X(T, CreateMaterial, DropMaterial, Seam)                                                       \
    X(T, AddMask, DropMask, Seam)                                                                  \
    X(T, MergeRetopoMesh, DropRetopoMerge, Hook)                                                   \
    X(T, MergeVoxelMesh, DropVoxelMerge, Seam)                                                     \
    X(T, SetBackground, DropBackground, Seam)                                                      \
    X(T, ShowMessage, DropMessage, Seam)                                                           \
    X(T, ShowProgress, DropProgress, Seam)                                                         \
    X(T, LeftButtonDown, DropLeftDown, Seam)                                                       \
    X(T, NowMs, DropNow, Seam)
PELM_HOOK_ENTRIES(DragDrop_Services, PELM_DRAGDROP_ENTRIES)

void DragDrop_Services::ResetAll() {
    // Restores the defaults; the download state is cleared with them, so the next download call
    // takes a fresh start time.
    PELM_HOOK_RESET(DragDrop_Services, PELM_DRAGDROP_ENTRIES)
    DownloadStarted = false;
}

// ---- extensions

bool CheckExtensions(const char *Path, const char *List) {
    // Takes what follows the last dot of the file name, ignoring case: "a/shot.final.PNG" matches
    // "png". Folders are cut off first, so "v1.2/shot" has no extension and matches nothing. A
    // name ending in a dot matches nothing either, because the list yields no empty pieces.
    const std::string P = Path != nullptr ? Path : "";
    const size_t Slash = P.find_last_of("/\\");
    const std::string Name = Slash == std::string::npos ? P : P.substr(Slash + 1);
    const size_t Dot = Name.find_last_of('.');
    if (Dot == std::string::npos) {
        return false;
    }
    const std::string Extension = Name.substr(Dot + 1);
    for (const std::string &Piece : DropSplitList(List)) {
        if (DropSameNoCase(Piece, Extension)) {
            return true;
        }
    }
    return false;
}

namespace {

bool DropIsMeshFile(const char *Path) {
    // The accepted extensions come from the import codecs at the time of the call, not from a
    // fixed list. The buffer is zeroed, so it reads as an empty list if nothing is written to it.
    char Buffer[4096] = {0};
    ButtonManagerHooks::AddCodecsStringImport(Buffer, sizeof Buffer, "", ",");
    return CheckExtensions(Path, Buffer);
}

} // namespace

bool DetectDropObject() { return DropIsMeshFile(Dropped()); }
bool DetectDropPMB() { return CheckExtensions(Dropped(), "pmb"); }
bool DetectDropPenPack() { return CheckExtensions(Dropped(), "penpack"); }
bool DetectDropPen() { return CheckExtensions(Dropped(), AnyPicture); }
bool DetectDropPicture() { return CheckExtensions(Dropped(), FlatPicture); }

// Builds the menu from its arguments and the codec list alone, without touching the scene. The
// position in the result is the menu row, and Code is what RunDropAction switches on, so the two
// have to be changed together.
std::vector<DropEntry> DropMenuEntries(const char *Path, const char *Page, bool SceneHasVertices,
                                       bool VoxelObjectExists) {
    std::vector<DropEntry> e;
    const std::string PageName = Page != nullptr ? Page : "";
    bool Pens = false;
    // Scene files are tested first, so they are never offered the mesh or pen entries. The second
    // entry appears only when there is something to merge into.
    if (CheckExtensions(Path, "pmb")) {
        e.push_back({"MergePMBInNewScene", 104});
        if (SceneHasVertices || VoxelObjectExists) {
            e.push_back({"MergePMB", 105});
        }
    } else if (DropIsMeshFile(Path)) {
        // On a page other than these three, or with no page at all, a mesh is offered only as a
        // pen or strip.
        if (PageName == "Paint") {
            e.push_back({"MergePPInNewScene", 100});
            e.push_back({"MergeMVInNewScene", 101});
            e.push_back({"MergeRefInNewScene", 102});
            if (SceneHasVertices) {
                e.push_back({"MergeInCurrScene", 103});
            }
        } else if (PageName == "Retopo") {
            e.push_back({"MergeRetopoMesh", 400});
        } else if (PageName == "Voxels") {
            e.push_back({"MergeVoxelMesh", 500});
        }
        Pens = true;
    } else {
        Pens = CheckExtensions(Path, AnyPicture);
    }
    if (Pens) {
        e.push_back({"CreateNewPen", 301});
        e.push_back({"CreateNewStrip", 302});
    }
    if (CheckExtensions(Path, "penpack")) {
        e.push_back({"UnpackToPens", 303});
        e.push_back({"UnpackToStrips", 304});
    }
    // A separate test, not an else, so a picture gets these below its pen entries. A png on the
    // Paint page with vertices present, and no mesh codec claiming png, lists 301, 302, 1, 2, 305,
    // 306, 307.
    if (CheckExtensions(Path, FlatPicture)) {
        e.push_back({"AddRefImage", 1});
        if (SceneHasVertices && PageName == "Paint") {
            e.push_back({"AddNewLayerWithImage", 2});
        }
        e.push_back({"CreateNewMtl", 305});
        e.push_back({"CreateNewMask", 306});
        e.push_back({"SetAsBackground", 307});
    }
    return e;
}

int ShowDropMenu(const char *Entries) {
    const std::vector<std::string> Keys = DropSplitList(Entries);
    // A single entry is taken without asking. An empty list does go on to the menu, which then
    // holds nothing but Cancel.
    if (Keys.size() == 1) {
        return 0;
    }
    std::vector<std::string> Texts;
    for (const std::string &k : Keys) {
        Texts.push_back(TextManager::GetText(k.c_str()));
    }
    Texts.push_back(TextManager::GetText("Cancel"));
    const int Chosen = DragDrop_Services::RunMenu(Texts);
    // Quitting ends the loop without a choice; that and any stray answer are Cancel.
    return Chosen >= 0 && Chosen < int(Keys.size()) ? Chosen : -1;
}

// ---- dropped meshes and scenes

void OpenDropObj(const char *Path, int Mode, bool Merge) {
    // OnDropRef already holds a guard when it gets here through RunDropAction, so guards have to
    // nest.
    FileCommandGuard Guard;
    std::string Lower = Path != nullptr ? Path : "";
    for (char &c : Lower) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    const bool Scene = Lower.find(".pmb") != std::string::npos;
    // Merging leaves the current scene in place, so there is no question about replacing it, and
    // Mode plays no part. The file is read into the temporary mesh handed to the callback, with
    // PMS passed along as the target scene; DetectDP decides which importer reads it.
    if (Merge) {
        const bool DP = PenInterface::DetectDP();
        MergeFileIntoScene(Path, true, [&](PolyMesh &Temp) {
            return DP ? FileCommands_Services::ImportDPMesh(Temp, &PMS, Path)
                      : FileCommands_Services::ReadObj(Temp, Path, &PMS, false);
        });
        return;
    }
    // From here on the current scene is replaced, so a refusal has to return before any loader
    // runs.
    if (!AskBeforeReplace()) {
        return;
    }
    if (Scene) {
        // The remembered name changes only after a successful load, so a failed one keeps the
        // former name.
        if (FileCommands_Services::LoadMesh(PMS, Path)) {
            LastMeshName = Path;
        }
        return;
    }
    // Mode matches the menu codes 100, 101 and 102. Any other value goes to the reference import.
    switch (Mode) {
    case 0: FileCommands_Services::ImportDPMesh(PMS, nullptr, Path); break;
    case 1: FileCommands_Services::ReadObj(PMS, Path, nullptr, false); break;
    default: FileCommands_Services::ImportRefMesh(PMS, nullptr, Path); break;
    }
}

namespace {

// Only the mesh and scene codes use Path; the handlers behind 1, 2 and 301 to 307 read the last
// dropped file themselves. Unknown codes do nothing.
void RunDropAction(int Code, const char *Path) {
    switch (Code) {
    case 1: OnDropReference(); break;
    case 2: OnDropTextureLayer(); break;
    case 100: OpenDropObj(Path, 0, false); break;
    case 101: OpenDropObj(Path, 1, false); break;
    case 102: OpenDropObj(Path, 2, false); break;
    case 103: OpenDropObj(Path, 0, true); break;
    case 104: OpenDropObj(Path, 0, false); break;
    case 105: OpenDropObj(Path, 0, true); break;
    case 301:
    // A pen image and a pen package share a handler, because OnDropPen tells them apart by
    // extension.
    case 303: OnDropPen(0); break;
    case 302:
    case 304: OnDropPen(1); break;
    case 305: OnDropMtl(-1); break;
    case 306: OnDropMask(); break;
    case 307: OnDropBg(); break;
    case 400: DragDrop_Services::MergeRetopoMesh(Path); break;
    case 500: DragDrop_Services::MergeVoxelMesh(Path); break;
    default: break;
    }
}

// Null when no tool is active; DropMenuEntries then treats the page as matching none.
const char *DropActivePage() {
    BasicTool *t = BasicTool::ActiveTool();
    return t != nullptr ? t->GetPageID() : nullptr;
}

} // namespace

// ---- the handlers

bool OnDropRef() {
    // Tested before this function takes its own guard. A drop that arrives meanwhile is reported
    // as handled and ignored.
    if (DropBusy()) {
        return true;
    }
    FileCommandGuard Guard;
    const std::string Path = Dropped();
    // The menu is built from the state at the moment of the drop. Keys are joined in the same
    // order, so the chosen row indexes Entries directly.
    const std::vector<DropEntry> Entries =
        DropMenuEntries(Path.c_str(), DropActivePage(), PMS.Positions.Count() > 0, CurVObj != nullptr);
    std::string Keys;
    for (const DropEntry &e : Entries) {
        Keys += Keys.empty() ? "" : ",";
        Keys += e.Key;
    }
    const int Chosen = Entries.empty() ? ShowDropMenu("") : ShowDropMenu(Keys.c_str());
    if (Chosen >= 0 && Chosen < int(Entries.size())) {
        DragDrop_Services::RunAction(Entries[size_t(Chosen)].Code, Path.c_str());
    }
    return true;
}

bool OnDropTextureLayer() {
    FileCommandGuard Guard;
    const std::string Path = Dropped();
    // Comes before AddLayer, so backing out of the UV set choice leaves no new layer behind.
    if (!SelectCurrentUVSetToImport(false)) {
        return true;
    }
    const size_t Slash = Path.find_last_of("/\\");
    const std::string Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
    const int ID = PMS.AddLayer(true, -1, -1);
    if (OneLayerInfo *l = PMS.GetLayer(ID)) {
        l->Name.Assign(Name.c_str());
    }
    comms::cImage Image;
    if (LoadRgbaImage(Image, Path.c_str())) {
        // Flips the loaded picture before it is handed to ApplyTexture, so the order of the two
        // calls matters.
        Image.Flip();
        PMS.ApplyTexture(Image, true);
    }
    return true;
}

bool OnDropReference() {
    DragDrop_Services::AddReferenceImage(Dropped());
    return true;
}

bool OnDropPen(int Kind) {
    const std::string Path = Dropped();
    // Packages go to the unpacker whichever Kind is asked; Kind then selects the folder, 0 for
    // pens and otherwise strips.
    if (CheckExtensions(Path.c_str(), "penpack")) {
        DragDrop_Services::UnpackPenPack(Kind, Path.c_str());
    } else if (Kind == 0) {
        DragDrop_Services::AddPenShape(Path.c_str());
    } else {
        DragDrop_Services::AddPenStrip(Path.c_str());
    }
    return true;
}

bool OnDropMtl(int) {
    const std::string Path = Dropped();
    // The pen picker calls this without going through the menu, so the extension has to be checked
    // here. False tells the caller that the file was not taken.
    if (!CheckExtensions(Path.c_str(), FlatPicture)) {
        return false;
    }
    DragDrop_Services::CreateMaterial(Path.c_str());
    return true;
}

bool OnDropMask() {
    const std::string Path = Dropped();
    if (!CheckExtensions(Path.c_str(), FlatPicture)) {
        return false;
    }
    DragDrop_Services::AddMask(Path.c_str());
    return true;
}

bool OnDropBg() {
    // The service's result is not passed on; the drop counts as handled even if no background was
    // set.
    DragDrop_Services::SetBackground(Dropped());
    return true;
}

// ---- addresses

void Interface_OnUrl(const char *) { DragDrop_Services::ShowMessage("NON_PICTURE_WARNING"); }

// Called repeatedly with the bytes received so far. The message waits until more than 200 ms have
// passed since the noted start, so a quick download shows nothing. 1234567 bytes read as "(1234
// kB)". Holding the left button makes the result false, the sign to stop.
bool Interface_OnDownload(int Bytes) {
    const int Now = DragDrop_Services::NowMs();
    if (!DownloadStarted) {
        DownloadStarted = true;
        DownloadFirstMs = Now;
    }
    if (Now - DownloadFirstMs > 200) {
        const std::string Text = std::string(TextManager::GetText("DOWNLOAD_PROGRESS")) + " (" +
                                 std::to_string(Bytes / 1000) + " kB)";
        DragDrop_Services::ShowProgress(Text.c_str());
    }
    return !DragDrop_Services::LeftButtonDown();
}

// ---- installation

namespace {

bool (*PickerDropBefore)(int) = nullptr;

// Set types 0 to 3 are answered here; others go to the handler that was installed before, or count
// as not handled if there was none.
bool PickerDrop(int SetType) {
    switch (SetType) {
    case 0: return OnDropPen(0);
    case 1: return OnDropPen(1);
    case 2: return OnDropMtl(-1);
    case 3: return OnDropMask();
    default: return PickerDropBefore != nullptr && PickerDropBefore(SetType);
    }
}

} // namespace

void DragDrop_InstallHooks() {
    cInterface_Services::OnDropRef = OnDropRef;
    cInterface_Services::OnDropReference = OnDropReference;
    // Without this test a second call would store PickerDrop as its own predecessor, and an
    // unknown set type would then recurse without end.
    if (cPenPicker_Hooks::OnDrop != PickerDrop) {
        PickerDropBefore = cPenPicker_Hooks::OnDrop;
        cPenPicker_Hooks::OnDrop = PickerDrop;
    }
}
