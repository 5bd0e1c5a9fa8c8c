/*
 * Provides Windows-style calls for dialogs, streams, file copies, folders, text and message boxes
 * on top of the engine's cIO, cStr and service hooks. Paths are made absolute, then writing goes
 * through ResolveWritePath while reading tries the place named by ReplaceReadPath first. OpenFILE
 * records each stream it opens in OFList, and CloseFILE uses that record to finish the file. The
 * folder functions fix their base at first use, so cMain_WorkPath has to be set before that.
 * Message boxes, the core's included once the hook is installed, end in
 * IRS_Services::ShowModalMessageBox.
 */
#include "app/render/PlatformShims.h"

#include <sys/stat.h>

#include <cstring>

#include "ClassEngine/Resfile.h"
#include "app/render/IRenderSystem.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"
#include "comms/main/cMacDialogs.h"

using namespace comms;

// Read when GetSafeUserFolder fixes its base; a later change has no effect until
// ForgetSafeUserFolders is called.
cStr cMain_WorkPath;
// The streams opened by OpenFILE and not yet closed by CloseFILE, each with the path that was
// really opened.
ClassArray<OpFileList> OFList;
const cStr g_EmptyString;

namespace {

bool HasChar(const char *Mode, char c) { return Mode != nullptr && std::strchr(Mode, c) != nullptr; }

// False for a folder as well as for a missing path.
bool IsRegularFile(const char *Path) {
    struct stat Info;
    return stat(Path, &Info) == 0 && S_ISREG(Info.st_mode);
}

// Base + Name with the result's folders made, kept in Result until the next call.
const char *SafeFolder(const cStr &Base, const char *Name, cStr *Result) {
    *Result = Base;
    Result->Append(Name != nullptr ? Name : "");
    if (!Result->IsEmpty()) {
        cIO::CreatePath(Result->ToCharPtr());
    }
    return Result->ToCharPtr();
}

int ShowCoreMessageBox(const char *Text, const char *Caption, int Style) {
    return ShowMessageBox(Text, Caption, Style);
}

} // namespace

#define PELM_PLATFORM_SHIMS_SERVICES_ENTRIES(X, T) \
    X(T, Exec, comms::cIO::Exec, Seam)             \
    X(T, Explore, comms::cIO::Explore, Seam)
PELM_HOOK_TABLE(PlatformShims_Services, PELM_PLATFORM_SHIMS_SERVICES_ENTRIES)

// ---- Dialogs

void BasicFileDialog::AddFilter(const char *, const char *List) {
    // The filter's description is ignored. A list such as "*.jpg;*.png" adds "jpg" and "png", and
    // repeated calls add to the same list.
    cList<cStr> Pieces;
    cStr::Split(List, &Pieces, " ,;\t");
    for (int i = 0; i < Pieces.Count(); i++) {
        cStr Piece = Pieces[i];
        Piece.Trim("*.");
        Extensions.Add(Piece);
    }
}

void BasicFileDialog::SetDefaultExtension(const char *Extension) {
    DefaultExtension = Extension != nullptr ? Extension : "";
    DefaultExtension.Trim("*.");
}

void BasicFileDialog::SetDefaultName(const char *Name) { FilePath = Name != nullptr ? Name : ""; }

// The key joins the extensions, so "jpg" and "png" give "jpgpng", and dialogs with the same
// extensions in the same order share it. Both Show methods call this first, because the folder of
// FilePath must be registered under the key before the dialog opens.
void BasicFileDialog::BuildKey() {
    Key = "";
    for (int i = 0; i < Extensions.Count(); i++) {
        Key.Append(Extensions[i].ToCharPtr());
    }
    if (!FilePath.IsEmpty()) {
        cIO::SetFileDialogInitialFolder(Key.ToCharPtr(), FilePath.ToCharPtr());
    }
}

bool OpenFileDialog::Show() {
    BuildKey();
    // Received in a local so that a cancelled dialog leaves FilePath as it was.
    cStr Chosen;
    if (!cIO::LoadFileDialog("", Extensions, &Chosen, Key.ToCharPtr(), nullptr)) {
        return false;
    }
    FilePath = Chosen;
    return true;
}

bool SaveFileDialog::Show() {
    BuildKey();
    cStr Chosen;
    if (!cIO::SaveFileDialog("", Extensions, &Chosen, Key.ToCharPtr(), DefaultExtension.ToCharPtr(), nullptr)) {
        return false;
    }
    FilePath = Chosen;
    cStr Redirected(Chosen);
    // FilePath keeps the path the user chose; the box only tells them where the data will really
    // go, and its answer is not used.
    if (cIO::ReplaceReadPath(&Redirected)) {
        cStr Text(cCoreHooks::GetText("ATTEMPT_TO_WRITE"));
        Text.Append("\n");
        Text.Append(Chosen.ToCharPtr());
        Text.Append("\n");
        Text.Append(cCoreHooks::GetText("WILL_BE_ACTUALLY_WRITTEN_TO"));
        Text.Append("\n");
        Text.Append(Redirected.ToCharPtr());
        const char *const Ok[] = {"Ok"};
        IRS_Services::ShowModalMessageBox(Text.ToCharPtr(), " ", Ok, 1, 0);
    }
    return true;
}

// ---- Streams and files

FILE *OpenFILE(const char *Path, const char *Mode) {
    if (Path == nullptr || Mode == nullptr) {
        return nullptr;
    }
    OpFileList *Record = new OpFileList;
    Record->Path = cIO::EnsureAbsolutePath(Path);
    // Only modes with 'w' or 'a' are sent to the write location; the record then holds that
    // resolved path.
    if (HasChar(Mode, 'w') || HasChar(Mode, 'a')) {
        Record->Path = cIO::ResolveWritePath(Record->Path.ToCharPtr(), true);
    }
    if (HasChar(Mode, 'r')) {
        cStr Redirected(Record->Path);
        if (cIO::ReplaceReadPath(&Redirected)) {
            // A redirected file that cannot be opened is no failure yet: the plain path is tried
            // below.
            if (FILE *File = fopen(Redirected.ToCharPtr(), Mode)) {
                // The record must name the file actually opened, since CloseFILE sets permissions
                // by this path.
                Record->Path = Redirected;
                Record->File = File;
                OFList.Add(Record);
                return File;
            }
        }
    }
    Record->File = fopen(Record->Path.ToCharPtr(), Mode);
    if (Record->File == nullptr) {
        delete Record;
        return nullptr;
    }
    OFList.Add(Record);
    return Record->File;
}

int CloseFILE(FILE *File) {
    if (File == nullptr) {
        return 0;
    }
    const int Result = fclose(File);
    // The closed pointer is only compared, not used as a stream. A stream that OpenFILE did not
    // open is closed too, but gets no permissions set.
    for (int i = 0; i < OFList.Count(); i++) {
        if (OFList[i] != nullptr && OFList[i]->File == File) {
            cIO::SetFilePermissions(OFList[i]->Path.ToCharPtr());
            OFList.DelElement(i);
            break;
        }
    }
    return Result;
}

bool CopyFile(const char *Source, const char *Destination, bool) {
    const cStr From = cIO::EnsureAbsolutePath(Source);
    const cStr To = cIO::EnsureAbsolutePath(Destination);
    cFile File;
    // The whole source is read into memory before the destination is removed, so an unreadable
    // source leaves the destination untouched. The unnamed flag is ignored: an existing
    // destination is always replaced.
    if (!cIO::LoadFile(From.ToCharPtr(), &File, true)) {
        return false;
    }
    cIO::RemoveFile(To.ToCharPtr());
    return cIO::SaveFile(To.ToCharPtr(), File, false, true);
}

bool __copyfile(const char *Source, const char *Destination, bool Flag) {
    const cStr To = cIO::ResolveWritePath(Destination, true);
    cStr From = cIO::EnsureAbsolutePath(Source);
    cStr Redirected(From);
    // The redirected source is taken only when it exists as a regular file; otherwise the plain
    // absolute path stays.
    if (cIO::ReplaceReadPath(&Redirected) && IsRegularFile(Redirected.ToCharPtr())) {
        From = Redirected;
    }
    // After redirection both names can mean one file, and then there is nothing to copy.
    if (From == To) {
        return true;
    }
    return CopyFile(From.ToCharPtr(), To.ToCharPtr(), Flag);
}

bool CreateDirectory(const char *Path, int) { return cIO::CreatePath(Path); }

// Tests the folder by really creating a small file in it, and counts it as writable only if the
// close succeeds too. The probe is removed afterwards.
bool CheckPathAvailability(const char *Folder) {
    cStr Path(Folder != nullptr ? Folder : "");
    Path.EnsureTrailingBackslash();
    Path.Append("testfile.test");
    const unsigned int File = RRewrite(Path.ToCharPtr());
    if (File == (unsigned int)-1) {
        return false;
    }
    const bool Written = RClose(File) == 0;
    cIO::RemoveFile(Path.ToCharPtr());
    return Written;
}

// ---- Folders

namespace {
// A folder base fixed at its first use, and the result text of the last call.
struct FolderCache {
    // A flag of its own, because an empty Base is a valid fixed result and cannot stand for "not
    // yet set".
    bool Fixed = false;
    cStr Base;
    cStr Result;
};
// 0: GetSafeUserFolder's, 1: GetSafeUserFolder2's.
FolderCache &Folders(int Which) {
    // Local to the function so that it is built on first call and works even during static
    // initialisation elsewhere.
    static FolderCache c[2];
    return c[Which];
}
} // namespace

const char *GetSafeUserFolder(const char *Name) {
    FolderCache &c = Folders(0);
    if (!c.Fixed) {
        c.Fixed = true;
        c.Base = cMain_WorkPath;
        // An empty work path stays empty, as adding "/" would turn a relative name into one at the
        // root. Otherwise "/data/app" with "Prefs" gives "/data/app/Prefs".
        if (!c.Base.IsEmpty() && !c.Base.EndsWith("/") && !c.Base.EndsWith("\\")) {
            c.Base.Append("/");
        }
    }
    return SafeFolder(c.Base, Name, &c.Result);
}

// Shares the result text with GetSafeUserFolder, so a call to either one replaces the text the
// other returned.
const char *GetSafeFolder(const char *Name) { return GetSafeUserFolder(Name); }

const char *GetSafeUserFolder2(const char *Name) {
    FolderCache &c = Folders(1);
    if (!c.Fixed) {
        c.Fixed = true;
        // Needed after ForgetSafeUserFolders, which clears only the flag and leaves the old base
        // in place.
        c.Base = "";
        const cStr Home = cIO::GetUserFolder();
        // The probe writes to disk, which is one reason to fix the base once instead of testing on
        // every call.
        if (CheckPathAvailability(Home.ToCharPtr())) {
            c.Base = Home;
        }
        // An unwritable home leaves the base empty, and a one-character home such as "/" gets no
        // subfolder.
        if (c.Base.Length() > 1) {
            c.Base.EnsureTrailingBackslash();
            c.Base.Append("PelmoraV3/");
        }
    }
    return SafeFolder(c.Base, Name, &c.Result);
}

// Only the flags are reset, so texts returned earlier stay valid until the next call of their
// function.
void ForgetSafeUserFolders() { Folders(0).Fixed = Folders(1).Fixed = false; }

void _splitpath(const char *Path, cStr *Drive, cStr *Folder, cStr *Name, cStr *Extension) {
    // A relative path is resolved first, so the folder part comes out absolute. Any output pointer
    // may be null, and the drive is always empty.
    const cStr Abs = cIO::EnsureAbsolutePath(Path);
    if (Drive != nullptr) {
        *Drive = "";
    }
    if (Folder != nullptr) {
        *Folder = Abs.GetFilePath();
    }
    if (Name != nullptr) {
        *Name = Abs.GetFileBase();
    }
    if (Extension != nullptr) {
        *Extension = ".";
        // The dot is already in place, so a file without an extension yields "." and not an empty
        // text.
        Extension->Append(Abs.GetFileExtension().ToCharPtr());
    }
}

// ---- Text

int stricmp(const char *a, const char *b) { return cStr::CompareNoCase(a, b); }
int _stricmp(const char *a, const char *b) { return cStr::CompareNoCase(a, b); }
int strnicmp(const char *a, const char *b, int n) { return cStr::CompareNoCase(a, b, n); }

// Changes the text in place, so it must not be a string literal. Only a to z are touched, which
// leaves the bytes of multi-byte UTF-8 characters intact; null is returned as null.
char *strupr(char *Text) {
    for (char *c = Text; c != nullptr && *c != 0; c++) {
        if (*c >= 'a' && *c <= 'z') {
            *c = char(*c - 'a' + 'A');
        }
    }
    return Text;
}

char *strlwr(char *Text) {
    for (char *c = Text; c != nullptr && *c != 0; c++) {
        if (*c >= 'A' && *c <= 'Z') {
            *c = char(*c - 'A' + 'a');
        }
    }
    return Text;
}

// ---- Boxes and programs

int MessageBox(void *, const char *Text, const char *Caption, int) {
    // The owner and style arguments are ignored and the result is always 0, so callers learn
    // nothing about the user's choice; ShowMessageBox is the one that reports it.
    cMessageBox::Ok(Caption, Text);
    return 0;
}

// The button choice comes from bit 2 (Ok and Cancel), then bit 8 (Yes and No), else a single Ok;
// with both bits set, bit 2 wins. The button's position is then mapped to a code: with flags 8 the
// second button answers 2, and Codes[1] gives 4.
int ShowMessageBox(const char *Text, const char *Caption, int Flags) {
    static const char *const Ok[] = {"Ok"};
    static const char *const YesNo[] = {"Yes", "No"};
    static const char *const OkCancel[] = {"Ok", "Cancel"};
    static const int OkCodes[] = {1};
    static const int YesNoCodes[] = {8, 4};
    static const int OkCancelCodes[] = {1, 2};
    const char *const *Buttons = Ok;
    const int *Codes = OkCodes;
    int Count = 1;
    if (Flags & 2) {
        Buttons = OkCancel;
        Codes = OkCancelCodes;
        Count = 2;
    } else if (Flags & 8) {
        Buttons = YesNo;
        Codes = YesNoCodes;
        Count = 2;
    }
    // The message icon for the warning and question kinds.
    const int Icon = (Flags & (1 | 4 | 32)) != 0 ? 2 : 0;
    const int Chosen = IRS_Services::ShowModalMessageBox(Text != nullptr ? Text : "", Caption != nullptr ? Caption : "",
                                                         Buttons, Count, Icon);
    // An answer outside the buttons counts as the last one, the declining choice where there are
    // two: 0 from a Yes and No box gives 4.
    return Chosen >= 1 && Chosen <= Count ? Codes[Chosen - 1] : Codes[Count - 1];
}

// Verbs are matched with case, and any other verb, or null, answers false without starting
// anything. Parameters are used by "open" alone.
bool ExecuteCommand(const char *Verb, const char *File, const char *Parameters) {
    if (Verb != nullptr && std::strcmp(Verb, "open") == 0) {
        return PlatformShims_Services::Exec(File, Parameters, false);
    }
    if (Verb != nullptr && std::strcmp(Verb, "explore") == 0) {
        return PlatformShims_Services::Explore(File);
    }
    return false;
}

int _heapchk() { return 0; }

// The core's message boxes reach ShowMessageBox only after this has run.
void PlatformShims_InstallHooks() { cCoreHooks::ShowMessageBox = ShowCoreMessageBox; }
