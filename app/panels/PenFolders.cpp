// The pickers' folder commands, pen packages and the external editing of pen pictures.
#include "app/panels/PenFolders.h"

#include "app/options/AppOptions.h"
#include "app/options/FileHelpers.h"
#include "app/panels/PenPickersShared.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/ui/FileLists.h"
#include "app/ui/InputText.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"
#include "comms/core/cZip.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cTimer.h"

#include <fcntl.h>
#include <memory>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using pickers::FolderOf;

// Where a command's text entry opens: the centre of its menu line.
void Centre(BaseWidget *Line, int &x, int &y) {
    // A command run without a menu line opens its text entry at 0, 0.
    x = Line != nullptr ? int(Line->ScreenX + Line->Width / 2) : 0;
    y = Line != nullptr ? int(Line->ScreenY + Line->Height / 2) : 0;
}

DString AddFolderDir, PackageInstallDir, PackageCreateDir;
DString PsdDir("UserData\\");

// Asks for a package file, for installing as well as creating. Both uses keep a folder string of
// their own but share one remembered key. False means cancelled or no path, and the caller then
// stops without a message.
bool PackageDialog(BasicFileDialog &d, DString &Folder, std::string &Path) {
    d.AddFilter("pens package (penpack)", "*.penpack");
    d.SetDefaultExtension("penpack");
    AppOptions::RememFolderState("ADD_PEN_FOLDER", Folder);
    if (!PenInterface::ShowFileDialog(d, Folder, true) || d.GetFilePath() == nullptr) {
        return false;
    }
    Path = d.GetFilePath();
    return !Path.empty();
}

// Asks for a picture file to save or load. The key differs per use, so the two directions remember
// their folders separately, while PsdDir is shared between them.
bool PictureDialog(BasicFileDialog &d, const char *Key, std::string &Path) {
    d.AddFilter("psd - files", "*.psd");
    d.AddFilter("tif - files", "*.tif");
    d.SetDefaultExtension("psd");
    EnsureUD(PsdDir);
    AppOptions::RememFolderState(Key, PsdDir);
    if (!PenInterface::ShowFileDialog(d, PsdDir, true) || d.GetFilePath() == nullptr || d.GetFilePath()[0] == 0) {
        return false;
    }
    Path = d.GetFilePath();
    // The folder is stored with its final separator: "a/b/pen.psd" gives "a/b/". A path without a
    // separator gives an empty folder, since npos + 1 wraps to 0.
    AppOptions::MemFolderState(Key, Path.substr(0, Path.find_last_of("/\\") + 1).c_str());
    return true;
}

bool IsTiffName(const std::string &Path) { return Path.find(".tif") != std::string::npos; }

// A negative id means no texture. The id is reset even without a render system, so a second call
// does nothing and a stale id can't be used again.
void FreeTexture(int32_t &Id) {
    if (Id >= 0 && IRS != nullptr) {
        IRS->DeleteTexture(Id);
    }
    Id = -1;
}

// The pen keeps its pattern loaded only while it is in use.
bool InUse(PatternPen *Pen) { return Pen == GeneralPen::CurrentShapePtr || Pen == GeneralPen::CurrentStripPtr; }

// The default for the Tell hook: shows the text stored under Key in a box with a single button.
void TellInBox(const char *Key) {
    ClassArray<_str> Buttons;
    Buttons.Add(new _str("Ok"));
    ShowModalMessageBox(TextManager::GetText(Key), " ", Buttons, 0, nullptr, nullptr, nullptr, 0);
}

// Finds the pen for a picture command: set type 1 looks in the strips, every other type in the
// radial shapes. A bad index or a shape that is not a PatternPen gives null, which the picture
// commands answer with false.
PatternPen *PenOf(int SetType, int Item) {
    DynArray<BasicPenShape *> &L = SetType == 1 ? GeneralPen::Strips : GeneralPen::RadialShapes;
    return Item >= 0 && Item < L.Count() ? dynamic_cast<PatternPen *>(L[Item]) : nullptr;
}

// Turns a picker's menu command into the matching PenInterface call. Each command uses only some
// of the arguments, the results are dropped, and an unknown command does nothing.
void RunCommand(int Command, int SetType, int Item, int Folder, BaseWidget *Line) {
    using P = PenInterface;
    switch (Command) {
    case pfAddFolder: P::AddPenFolder(SetType, Line); break;
    case pfAddExistFolder: P::AddExistPenFolder(SetType, Line); break;
    case pfAddPackage: P::AddPackage(SetType, Line); break;
    case pfCreatePackage: P::CreatePackage(SetType, Line); break;
    case pfRenameFolder: P::RenamePenFolder(SetType, Line, Folder); break;
    case pfRemoveFolder: P::RemovePenFolder(SetType, Folder); break;
    case pfSelectFolder: P::SelectPenFolder(SetType, Folder); break;
    case pfMoveTo: P::MoveBrushTo(SetType, Item, Folder); break;
    case pfSaveToPSD: P::SavePenToPSD(PenOf(SetType, Item)); break;
    case pfLoadFromPSD: P::LoadPenFromPSD(PenOf(SetType, Item)); break;
    case pfConnectToPS: P::ConnectPenToPS(PenOf(SetType, Item)); break;
    case pfConnectToPSTIF: P::ConnectPenToPSTIF(PenOf(SetType, Item)); break;
    default: break;
    }
}

// ---- the link registry

std::vector<std::unique_ptr<PenConnector>> &Links() {
    // The list is built on first use, so it doesn't depend on the initialisation order of other
    // globals. It owns its connectors: erasing an entry deletes the connector.
    static std::vector<std::unique_ptr<PenConnector>> l;
    return l;
}

// The marker is an empty file of which only the change time matters: PenLinks_Check compares it
// with the picture's. Making it anew renews that time.
bool TouchMarker(const std::string &Marker) {
    // Made afresh and never through a link: a link put under the name would be followed.
    ::unlink(Marker.c_str());
    // O_EXCL makes the open fail if something took the name after the unlink, so the file opened
    // here is always a new one.
    const int Fd = ::open(Marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (Fd < 0) {
        comms::cLog::Warning("Can't create the marker \"%s\"", Marker.c_str());
        return false;
    }
    ::close(Fd);
    return true;
}

// A configured editor is started with the file as its argument; without one the file itself is
// handed to cIO::Exec. A configured editor that fails to start is not followed by the second way;
// the caller gets false and can ask for another program.
bool OpenInEditor(const char *File) {
    const char *Editor = AppOptions::EditorPath.cpchar();
    if (Editor != nullptr && Editor[0] != 0) {
        return comms::cIO::StartProgram(Editor, File);
    }
    return comms::cIO::Exec(File, nullptr, false);
}

void DefaultAddConnector(unsigned Id, PenConnector *C, const char *Path) { PenLinks_Add(Id, C, Path); }

} // namespace

// Linking a pen and reporting a package failure go through these two entries instead of direct
// calls, so either can be replaced without touching the commands.
#define PELM_PENFOLDER_HOOKS_ENTRIES(X, T)                                                         \
    X(T, AddConnector, DefaultAddConnector, Seam)                                                  \
    X(T, Tell, TellInBox, Seam)
PELM_HOOK_TABLE(cPenFolder_Hooks, PELM_PENFOLDER_HOOKS_ENTRIES)

bool PackageWithoutLinks(const char *Path) {
    // A package that can't be opened as a zip is refused like one with links; the caller makes no
    // difference between them.
    const comms::SourceZip Zip(comms::cIO::EnsureAbsolutePath(Path).ToCharPtr());
    if (!Zip.IsValid()) {
        return false;
    }
    // Every entry is checked before anything is unpacked, since one extracted link could lead
    // later entries or writes out of the pen folder. One link refuses the whole package.
    for (int i = 0; i < Zip.GetEntryCount(); i++) {
        if (Zip.IsLink(i)) {
            comms::cLog::Warning("Package \"%s\" holds the link \"%s\": refused", Path, Zip.GetEntryName(i).ToCharPtr());
            return false;
        }
    }
    return true;
}

// Gives the name of the folder that holds the picked file. For "C:\Pens\Soft\a.png" the last
// separator is at 12 and the one before at 7, so characters 8 to 11, "Soft", are returned.
std::string ImportedFolderName(const std::string &PickedFile) {
    const size_t Sep = PickedFile.find_last_of("/\\");
    // A file straight in a drive's root has no folder to name: in "C:\a.png" the separator is at
    // 2, and 2 + 1 <= 3 gives an empty name, which the import treats as failure.
    if (Sep == std::string::npos || Sep + 1 <= 3) {
        return std::string();
    }
    const size_t Prev = Sep == 0 ? std::string::npos : PickedFile.find_last_of("/\\", Sep - 1);
    const size_t Start = Prev == std::string::npos ? 0 : Prev + 1;
    return PickedFile.substr(Start, Sep - Start);
}

const char *PenLinkFile(bool Tif) {
    // The returned pointer is into this one string and holds only until the next call, so a caller
    // that needs the path longer must copy it. There is one file per format, so a newly linked pen
    // overwrites the picture of the pen linked before it in that format.
    static std::string Path;
    Path = comms::cIO::ResolveWritePath(Tif ? "Temp/pen.tif" : "Temp/pen.psd", true).ToCharPtr();
    return Path.c_str();
}

// ---- folder commands

bool PenInterface::AddPenFolder(int SetType, BaseWidget *Line) {
    DString Name("NewFolder");
    int x = 0, y = 0;
    Centre(Line, x, y);
    // Name goes in as the suggestion and comes back as the typed text; a refused entry changes
    // nothing.
    if (!InputText(x, y, Name)) {
        return false;
    }
    ItemsFolder &F = FolderOf(SetType);
    const int Index = F.AddFolder(Name.cpchar());
    // Index 0 is the set's base folder, the one packages are unpacked into, so a new folder can't
    // have it and 0 counts as failure along with negative values.
    if (Index <= 0) {
        return false;
    }
    F.SetCurrentFolder(Index);
    InvalidateSet(SetType);
    return true;
}

bool PenInterface::RenamePenFolder(int SetType, BaseWidget *Line, int Folder) {
    ItemsFolder &F = FolderOf(SetType);
    // Folder 0 can't be renamed, although selecting it or moving a brush into it is allowed below.
    if (Folder <= 0 || Folder >= F.Folders.Count()) {
        return false;
    }
    DString Name(F.GetFolderShortName(Folder));
    int x = 0, y = 0;
    Centre(Line, x, y);
    if (!InputText(x, y, Name)) {
        return false;
    }
    const int Index = F.RenameFolder(Folder, Name.cpchar());
    if (Index <= 0) {
        return false;
    }
    // The index returned by the rename is selected, not the old one, as the folder's place in the
    // list may have changed.
    F.SetCurrentFolder(Index);
    InvalidateSet(SetType);
    return true;
}

bool PenInterface::RemovePenFolder(int SetType, int Folder) {
    FolderOf(SetType).DeleteFolder(Folder);
    InvalidateSet(SetType);
    return true;
}

bool PenInterface::SelectPenFolder(int SetType, int Folder) {
    ItemsFolder &F = FolderOf(SetType);
    if (Folder < 0 || Folder >= F.Folders.Count()) {
        return false;
    }
    F.SetCurrentFolder(Folder);
    InvalidateSet(SetType);
    return true;
}

bool PenInterface::MoveBrushTo(int SetType, int Item, int Folder) {
    ItemsFolder &F = FolderOf(SetType);
    if (Folder < 0 || Folder >= F.Folders.Count()) {
        return false;
    }
    F.MoveToFolder(Item, Folder);
    InvalidateSet(SetType);
    return true;
}

bool PenInterface::AddExistPenFolder(int SetType, BaseWidget *) {
    std::string Picked;
    if (!pickers::OpenDialog(pickers::PenFilterLabel, pickers::PenFilter, "ADD_PEN_FOLDER", Picked)) {
        return false;
    }
    comms::cLog::Message("PenInterface::AddExistPenFolder : %s", Picked.c_str());
    // The picked file only points at a folder: its parent's name becomes the new pen folder, and
    // all pictures beside it are imported, not just the one picked.
    const std::string Name = ImportedFolderName(Picked);
    if (Name.empty()) {
        return false;
    }
    ItemsFolder &F = FolderOf(SetType);
    const int Index = F.AddFolder(Name.c_str());
    if (Index <= 0) {
        return false;
    }
    const std::string Source = Picked.substr(0, Picked.find_last_of("/\\") + 1);
    ClassArray<_str> Files;
    for (const char *Mask : {"*.mclp", "*.tga", "*.bmp", "*.png", "*.jpg", "*.psd", "*.tif"}) {
        ClassArray<_str> Listed;
        CreateSortedFileList(Source.c_str(), Mask, Listed);
        for (int i = 0; i < Listed.Count(); i++) {
            bool Seen = false;
            for (int k = 0; k < Files.Count() && !Seen; k++) {
                // Names that differ only in letter case count as one file, and the first one
                // listed stays. The import order is therefore the order of the masks, sorted
                // within each mask.
                Seen = strcasecmp(Files[k]->cpchar(), Listed[i]->cpchar()) == 0;
            }
            if (!Seen) {
                Files.Add(new _str(Listed[i]->cpchar()));
            }
        }
    }
    // The new folder must be current before the loop, because the mask branch builds its target
    // path from GetCurrFolder.
    F.SetCurrentFolder(Index);
    for (int i = 0; i < Files.Count(); i++) {
        const std::string File = Files[i]->cpchar();
        if (SetType == 0) {
            AddNewPenShape(File.c_str(), false);
        } else if (SetType == 1) {
            AddNewPenStrip(File.c_str());
        } else if (SetType == 3 || SetType > 5 || SetType < 0) {
            // Masks are copied into the pen folder first and registered from the copy, so they
            // don't depend on the source folder; a failed copy skips only that file. Set types 2,
            // 4 and 5 match no branch, so nothing is imported for them.
            const std::string Copy = std::string(F.GetCurrFolder()) + pickers::NameOf(File);
            if (__copyfile(File.c_str(), Copy.c_str(), false)) {
                AddNewMask(Copy.c_str());
            }
        }
        BasicTool::ShowProgress(i + 1, Files.Count(), nullptr);
    }
    F.SetCurrentFolder(F.CurrentFolder);
    InvalidateSet(SetType);
    return true;
}

// ---- packages

bool PenInterface::AddPackage(int SetType, BaseWidget *) {
    OpenFileDialog d;
    std::string Path;
    if (!PackageDialog(d, PackageInstallDir, Path)) {
        return false;
    }
    ItemsFolder &F = FolderOf(SetType);
    // The order matters: the link check has to pass before ExtractZip writes anything. Packages
    // are unpacked into the base folder, whichever folder is current.
    if (!PackageWithoutLinks(Path.c_str()) || !comms::cIO::ExtractZip(Path.c_str(), F.GetFolder(0), nullptr)) {
        comms::cLog::Warning("PenInterface::AddPackage : \"%s\" was not installed", Path.c_str());
        cPenFolder_Hooks::Tell("PACKAGE_NOT_INSTALLED");
        return false;
    }
    // Unpacking can change the folders on disk, so the list is read again. If the current index no
    // longer fits the new list, the base folder is chosen before the index is used.
    F.ReadFolderInfo();
    if (F.CurrentFolder >= F.Folders.Count()) {
        F.CurrentFolder = 0;
    }
    F.SetCurrentFolder(F.CurrentFolder);
    InvalidateSet(SetType);
    return true;
}

bool PenInterface::CreatePackage(int SetType, BaseWidget *) {
    SaveFileDialog d;
    std::string Path;
    if (!PackageDialog(d, PackageCreateDir, Path)) {
        return false;
    }
    std::string Folder = FolderOf(SetType).GetCurrFolder();
    // All trailing separators are dropped before the path is given to CreateZip: "Pens/Soft//"
    // becomes "Pens/Soft".
    while (!Folder.empty() && (Folder.back() == '/' || Folder.back() == '\\')) {
        Folder.pop_back();
    }
    if (!comms::cIO::CreateZip(Folder.c_str(), Path.c_str(), true, nullptr)) {
        comms::cLog::Warning("PenInterface::CreatePackage : \"%s\" was not written", Path.c_str());
        cPenFolder_Hooks::Tell("PACKAGE_NOT_WRITTEN");
        return false;
    }
    return true;
}

// ---- pen pictures

bool PenInterface::SavePenToPSD(PatternPen *Pen) {
    if (Pen == nullptr) {
        return false;
    }
    SaveFileDialog d;
    std::string Path;
    if (!PictureDialog(d, "PSD1", Path)) {
        return false;
    }
    // Must be noted before Activate, which may load the texels; afterwards there is no telling
    // whether the pen was loaded already.
    const bool Loaded = Pen->Pattern.Texels != nullptr;
    Pen->Activate();
    const bool Done = IsTiffName(Path) ? Pen->Pattern.SaveToTIFF(Path.c_str()) : Pen->Pattern.SaveToPSD(Path.c_str());
    // The pen is unloaded only if this command loaded it and it is neither the current shape nor
    // the current strip, so saving a picture leaves the pen's state as it was found.
    if (!Loaded && !InUse(Pen)) {
        Pen->DeActivate();
    }
    return Done;
}

bool PenInterface::LoadPenFromPSD(PatternPen *Pen) {
    if (Pen == nullptr) {
        return false;
    }
    OpenFileDialog d;
    std::string Path;
    if (!PictureDialog(d, "PSD2", Path)) {
        return false;
    }
    const bool Done = IsTiffName(Path) ? Pen->Pattern.ReadFromTIFF(Path.c_str()) : Pen->Pattern.ReadFromPSD(Path.c_str());
    // After a failed read the previews are kept; they are dropped only once the pattern has really
    // changed, so that they are made again from the new picture.
    if (!Done) {
        return false;
    }
    FreeTexture(Pen->PreviewTexture);
    FreeTexture(Pen->PreviewTextureBW);
    return true;
}

namespace {

bool Connect(PatternPen *Pen, bool Tif) {
    if (Pen == nullptr) {
        return false;
    }
    Pen->Activate();
    // Copied into a string of its own because PenLinkFile's buffer is overwritten by its next
    // call.
    const std::string File = PenLinkFile(Tif);
    const bool Written = Tif ? Pen->Pattern.SaveToTIFF(File.c_str()) : Pen->Pattern.SaveToPSD(File.c_str());
    if (!Written) {
        comms::cLog::Warning("The pen could not be written to \"%s\"", File.c_str());
        return false;
    }
    auto *c = new PenConnector;
    // The connector remembers the pen by file name, not by pointer, so the pen object may be
    // deleted or rebuilt while the editor is open. Ownership of the connector passes on with the
    // hook call below.
    c->PenFile.Assign(Pen->Pattern.FileName.cpchar());
    cPenFolder_Hooks::AddConnector(Tif ? PenLinkTif : PenLinkPsd, c, File.c_str());
    return true;
}

// Compares the names as written first and their resolved read paths second, so a relative and an
// absolute name of one file match. An empty name matches nothing, not even another empty one.
bool SameFile(const char *a, const char *b) {
    if (a == nullptr || b == nullptr || a[0] == 0 || b[0] == 0) {
        return false;
    }
    return strcmp(a, b) == 0 || strcmp(comms::cIO::ResolveReadPath(a).ToCharPtr(),
                                       comms::cIO::ResolveReadPath(b).ToCharPtr()) == 0;
}

// Activating a pen that is already loaded might keep the old texels, so it is unloaded first. Null
// is accepted, as there may be no current shape or strip.
void Reload(BasicPenShape *Shape) {
    if (Shape != nullptr) {
        Shape->DeActivate();
        Shape->Activate();
    }
}

// Updates every pen in the list that uses the file, not just the first, since one picture may
// appear more than once.
void Refresh(DynArray<BasicPenShape *> &List, const char *PenFile) {
    for (int i = 0; i < List.Count(); i++) {
        auto *p = dynamic_cast<PatternPen *>(List[i]);
        if (p == nullptr || !SameFile(p->Pattern.FileName.cpchar(), PenFile)) {
            continue;
        }
        Reload(p);
        FreeTexture(p->PreviewTexture);
        FreeTexture(p->PreviewTextureBW);
        // The cached flat preview is older than the picture at best by a clock tick.
        comms::cIO::RemoveFile(p->PreviewCacheName().c_str());
        p->GetPreviewTextureBW();
    }
}

} // namespace

bool PenInterface::ConnectPenToPS(PatternPen *Pen) { return Connect(Pen, false); }
bool PenInterface::ConnectPenToPSTIF(PatternPen *Pen) { return Connect(Pen, true); }

void PenConnector::OnChange() {
    const std::string Watched = FileName.cpchar();
    const std::string Target = PenFile.cpchar();
    // A connector without a pen file has nowhere to write the edited picture.
    if (Target.empty()) {
        return;
    }
    // The edited picture is read into a temporary pattern, so the pens in memory stay untouched if
    // the read fails. FileName is set before that read because it is the file the readers write
    // to.
    MCLPattern Fresh;
    Fresh.ReadFromFile(Target.c_str());
    Fresh.FileName.Assign(Target.c_str());
    // Both readers write the pen's file themselves, and only after the whole picture was read.
    const bool Read = IsTiffName(Watched) ? Fresh.ReadFromTIFF(Watched.c_str()) : Fresh.ReadFromPSD(Watched.c_str());
    if (!Read) {
        comms::cLog::Warning("PenConnector: \"%s\" did not read; the pen stays as it was", Watched.c_str());
        return;
    }
    // The pens in use are reloaded whatever file they come from; after that both lists are
    // searched for pens that use the changed file.
    Reload(GeneralPen::CurrentStripPtr);
    Reload(GeneralPen::CurrentShapePtr);
    Refresh(GeneralPen::RadialShapes, Target.c_str());
    Refresh(GeneralPen::Strips, Target.c_str());
}

// ---- the link registry

void PenLinks_Add(unsigned Id, PenConnector *C, const char *Path) {
    if (C == nullptr) {
        return;
    }
    // The connector is owned from here on, so no later step can leak it. C stays usable after the
    // move below, because the list then holds the same object.
    std::unique_ptr<PenConnector> Owned(C);
    auto &L = Links();
    // An Id has at most one link, so older ones are deleted first. After an erase the next entry
    // slides into place i, which is why i advances only when nothing was removed.
    for (size_t i = 0; i < L.size();) {
        if (L[i]->ID == Id) {
            L.erase(L.begin() + long(i));
        } else {
            i++;
        }
    }
    // An absolute path keeps the link working if the working directory changes later.
    const std::string File = comms::cIO::EnsureAbsolutePath(Path).ToCharPtr();
    C->ID = Id;
    C->FileName.Assign(File.c_str());
    // The marker is made after the picture was written and before the editor opens, so only a
    // later save makes the picture newer than its marker.
    TouchMarker(File + ".temp");
    L.push_back(std::move(Owned));
    if (OpenInEditor(File.c_str())) {
        return;
    }
    ClassArray<_str> Buttons;
    Buttons.Add(new _str("Ok"));
    Buttons.Add(new _str("Cancel"));
    // Anything but the first button, Ok, ends here. The link is already registered by then, so the
    // picture can still be opened by hand and its changes are picked up.
    if (ShowModalMessageBox(TextManager::GetText("FIND_PSD_EDITOR"), TextManager::GetText("FIND_PSD_HEADER"), Buttons, 0,
                            nullptr, nullptr, nullptr, 0) != 1) {
        return;
    }
    static DString EditorDir;
    OpenFileDialog d;
    if (PenInterface::ShowFileDialog(d, EditorDir, true) && d.GetFilePath() != nullptr && d.GetFilePath()[0] != 0) {
        // The chosen program is kept in the options, so the next link starts it without asking.
        AppOptions::EditorPath.Assign(d.GetFilePath());
        OpenInEditor(File.c_str());
    }
}

void PenLinks_Check() {
    auto &L = Links();
    // OnChange may register a link of its own; walk by index over what is there now.
    for (size_t i = 0; i < L.size(); i++) {
        // Both paths are copied, as the entry they come from may be deleted if OnChange changes
        // the registry.
        const std::string File = L[i]->FileName.cpchar();
        const std::string Marker = File + ".temp";
        if (comms::cIO::CompareFileChangeTimes(Marker.c_str(), File.c_str())) {
            // The marker is renewed before the picture is read, so a save made during a slow read
            // is newer than the marker and is found at the next check. A picture that fails to
            // read is likewise not tried again until it is saved once more.
            TouchMarker(Marker);
            L[i]->OnChange();
        }
    }
}

void PenLinks_Process() {
    static int Last = -1;
    const int Now = int(comms::cTimer::GetTimeMs());
    // Limits the file checks to one per 300 ms, however often this is called. The first call
    // checks at once because Last is -1; after a check at 1000, a call at 1300 returns and one at
    // 1301 checks again.
    if (Last >= 0 && Now - Last <= 300) {
        return;
    }
    PenLinks_Check();
    Last = Now;
}

// The registry keeps ownership. The pointer is good until a link with the same Id is added or all
// links are removed; null means there is no such link.
PenConnector *PenLinks_Find(unsigned Id) {
    for (auto &c : Links()) {
        if (c->ID == Id) {
            return c.get();
        }
    }
    return nullptr;
}

// Deletes the connectors, so pointers from PenLinks_Find become invalid. The picture and marker
// files are not deleted here.
void PenLinks_RemoveAll() { Links().clear(); }

// Connects the pickers' menu commands to RunCommand and gives the shell the throttled link check.
// Without the second, edited pictures would never be noticed, since nothing else here calls
// PenLinks_Process.
void PenFolders_InstallHooks() {
    cPenPicker_Hooks::FolderCommand = RunCommand;
    cShell_Services::ConnectorProcess = PenLinks_Process;
}
