/*
 * Saves and restores a tool's data through file dialogs and remembers the files used. The active
 * tool supplies a kind and an extension; the kind names the folder, the suggested file and the
 * enumerator shown in the panel. After a successful store or restore, RefineToolEnumerator records
 * the path in FileHistory and lists it by its position there. RestorePendingStoreData later turns
 * such a position back into a path, so entries of the history must not be moved or removed while
 * the enumerators refer to them.
 */
#include "app/tools/ToolDataStore.h"

#include "app/reflection/Enumerator.h"
#include "app/reflection/MemberTypes.h"
#include "app/render/PlatformShims.h"
#include "app/tools/BasicTool.h"
#include "app/tools/ToolServices.h"
#include "comms/core/cIO.h"
#include "comms/core/cCoreHooks.h"

#include <sys/stat.h>

#include <cstring>

namespace {

// The file name without folder and its last extension.
DString BareName(const char *Path) {
    const char *Start = Path;
    for (const char *p = Path; *p != '\0'; p++) {
        if (*p == '/' || *p == '\\') {
            Start = p + 1;
        }
    }
    DString Name(Start);
    const char *Dot = std::strrchr(Name.cpchar(), '.');
    // A dot in first place belongs to the name, so ".dat" stays whole instead of becoming empty,
    // while "brush.v2.dat" becomes "brush.v2".
    if (Dot != nullptr && Dot != Name.cpchar()) {
        Name.Limit(int(Dot - Name.cpchar()));
    }
    return Name;
}

// Whether StoreData left something to restore at Path.
bool HasContent(const char *Path) {
    const comms::cStr Real = comms::cIO::ResolveReadPath(Path);
    struct stat St;
    // A folder or an empty file counts as nothing stored.
    return stat(Real.ToCharPtr(), &St) == 0 && S_ISREG(St.st_mode) && St.st_size > 0;
}

bool RunDialog(BasicFileDialog &Dialog, _str &Result, const char *Folder, const char *Name, const char *Extension) {
    DString Pattern("*.");
    Pattern.Add(Extension);
    Dialog.AddFilter(Extension, Pattern.cpchar());
    Dialog.SetDefaultExtension(Extension);
    // Folder and Name are joined without a separator, so Folder has to end in one.
    DString Start(Folder);
    Start.Add(Name);
    Dialog.SetDefaultName(Start.cpchar());
    DString Where(Folder);
    if (!cTool_Services::ShowFileDialog(Dialog, Where)) {
        return false;
    }
    const char *Chosen = Dialog.GetFilePath();
    // A dialog that was confirmed without a path is treated like a cancelled one. Result is
    // written only on success.
    if (Chosen == nullptr || Chosen[0] == '\0') {
        return false;
    }
    Result.Assign(Chosen);
    return true;
}

} // namespace

_str ToolStoreFolder(const char *Kind) {
    // The kind "Pen" gives "UserData/StoreData/Pens/".
    DString Relative("UserData/StoreData/");
    Relative.Add(Kind);
    Relative.Add("s/");
    _str Folder(GetSafeUserFolder(Relative.cpchar()));
    comms::cIO::CreatePath(Folder.cpchar());
    return Folder;
}

void RefineToolEnumerator(_str &Kind, _str &Path) {
    if (Path.cpchar()[0] == '\0') {
        return;
    }
    int Position = -1;
    for (int i = 0; i < BasicTool::FileHistory.Count(); i++) {
        // Paths are compared as exact text, so another spelling of the same file gets an entry of
        // its own.
        if (std::strcmp(BasicTool::FileHistory[i], Path.cpchar()) == 0) {
            Position = i;
            break;
        }
    }
    if (Position < 0) {
        // The history gets its own copy of the text, which does not depend on the caller's Path.
        BasicTool::FileHistory.Add(strdup(Path.cpchar()));
        Position = BasicTool::FileHistory.Count() - 1;
    }
    // The path is already in the history at this point, so a kind without an enumerator still has
    // its file remembered.
    Enumerator *E = ENUM.Get(Kind.cpchar());
    if (E == nullptr) {
        return;
    }
    // Counted before "SELECT_FILE" is added, so that this entry alone also causes a rebuild.
    const int Before = E->GetAmount();
    if (E->FindStr("SELECT_FILE") < 0) {
        E->Add("SELECT_FILE", 0);
    }
    DString Entry("#");
    Entry.Add(BareName(Path.cpchar()));
    // Positions are stored from 1, because 0 belongs to "SELECT_FILE" and means that no file is
    // chosen.
    E->Add(Entry.cpchar(), unsigned(Position + 1));
    if (E->GetAmount() != Before) {
        BasicTool::RecreateInterface();
    }
}

void AddImageFilter(BasicFileDialog &Dialog) {
    Dialog.AddFilter("tga,bmp,png,jpg,dds,tif,tiff,exr - files", "*.tga;*.bmp;*.png;*.jpg;*.dds,*.tif,*.tiff,*.exr");
}

bool BasicTool::ShowSaveDialog(_str &Result, const char *Folder, const char *Name, const char *Extension) {
    SaveFileDialog Dialog;
    return RunDialog(Dialog, Result, Folder, Name, Extension);
}

bool BasicTool::ShowOpenDialog(_str &Result, const char *Folder, const char *Name, const char *Extension) {
    OpenFileDialog Dialog;
    return RunDialog(Dialog, Result, Folder, Name, Extension);
}

void BasicTool::STORE_DATA() {
    _str Kind, Extension;
    GetAutostoreData(Kind, Extension);
    const _str Folder = ToolStoreFolder(Kind.cpchar());
    _str Path;
    if (!ShowSaveDialog(Path, Folder.cpchar(), Kind.cpchar(), Extension.cpchar())) {
        return;
    }
    StoreData(Path.cpchar());
    // StoreData reports nothing: a file it did not write would be offered for a restore that
    // must fail.
    if (!HasContent(Path.cpchar())) {
        comms::CoreWarning("Tool data: nothing was stored in \"%s\"", Path.cpchar());
        return;
    }
    RefineToolEnumerator(Kind, Path);
}

void BasicTool::RESTORE_DATA() {
    _str Kind, Extension;
    GetAutostoreData(Kind, Extension);
    const _str Folder = ToolStoreFolder(Kind.cpchar());
    _str Path;
    if (!ShowOpenDialog(Path, Folder.cpchar(), Kind.cpchar(), Extension.cpchar())) {
        return;
    }
    // A file that could not be restored is not recorded and so is not offered again by this call.
    if (RestoreData(Path.cpchar())) {
        RefineToolEnumerator(Kind, Path);
    }
}

void RestorePendingStoreData() {
    const int Index = BasicTool::CURR_STORE_IDX;
    // Cleared before anything else, so that neither an early return nor a failed restore leaves
    // the request to run again.
    BasicTool::CURR_STORE_IDX = 0;
    if (Index <= 0 || Index > BasicTool::FileHistory.Count() || !BasicTool::SomeToolIsActive()) {
        return;
    }
    BasicTool *Tool = BasicTool::ActiveTool();
    _str Kind, Extension;
    Tool->GetAutostoreData(Kind, Extension);
    // The index counts from 1: a request of 3 reads element 2.
    _str Path(BasicTool::FileHistory[Index - 1]);
    if (Tool->RestoreData(Path.cpchar())) {
        RefineToolEnumerator(Kind, Path);
    }
}
