// The file dialogs' folder table, the dialog entry points the platform layer fills, and the
// environment services of the hub.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "comms/core/cIO.h"

namespace comms {

cList<FileDialogPref> s_FileDialogPrefs;

namespace {

FileDialogPref *FindPref(const char *Name) {
    if (Name == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < s_FileDialogPrefs.Count(); i++) {
        if (cStr::Compare(s_FileDialogPrefs[i].Name.ToCharPtr(), Name) == 0) {
            return &s_FileDialogPrefs[i];
        }
    }
    return nullptr;
}

bool NoLoadDialog(const char *, const cList<cStr> &, cStr *, const char *, const char *) { return false; }
bool NoSaveDialog(const char *, const cList<cStr> &, cStr *, const char *, const char *, const char *) {
    return false;
}

} // namespace

bool (*cIO::s_LoadFileDialog)(const char *, const cList<cStr> &, cStr *, const char *, const char *) = NoLoadDialog;
bool (*cIO::s_SaveFileDialog)(const char *, const cList<cStr> &, cStr *, const char *, const char *,
                              const char *) = NoSaveDialog;

void cIO::SetFileDialogInitialFolder(const char *Name, const char *Folder) {
    const cStr Abs = EnsureAbsolutePath(Folder);
    if (FileDialogPref *Pref = FindPref(Name)) {
        Pref->Folder = Abs;
        return;
    }
    FileDialogPref Pref;
    Pref.Name = Name != nullptr ? Name : "";
    Pref.Folder = Abs;
    s_FileDialogPrefs.Add(Pref);
}

cStr cIO::GetFileDialogInitialFolder(const char *Name) {
    if (const FileDialogPref *Pref = FindPref(Name)) {
        return Pref->Folder;
    }
    return GetDefaultSourceFolder();
}

bool cIO::GetFileDialogPrefExists(const char *Name) { return FindPref(Name) != nullptr; }

bool cIO::LoadFileDialog(const char *Title, const cList<cStr> &Filters, cStr *Path, const char *Name,
                         const char *DefaultName) {
    return s_LoadFileDialog(Title, Filters, Path, Name, DefaultName);
}

bool cIO::SaveFileDialog(const char *Title, const cList<cStr> &Filters, cStr *Path, const char *Name,
                         const char *DefaultExtension, const char *DefaultName) {
    return s_SaveFileDialog(Title, Filters, Path, Name, DefaultExtension, DefaultName);
}

cStr cIO::GetEnvironmentVariable(const char *Name) {
    const char *Value = Name != nullptr ? std::getenv(Name) : nullptr;
    return cStr(Value != nullptr ? Value : "");
}

cStr cIO::GetUserFolder() {
    cStr Folder = GetEnvironmentVariable("HOME");
    if (Folder.IsEmpty()) {
        // The reentrant lookup: other threads may read the database at the same time.
        long Size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> Buffer(Size > 0 ? size_t(Size) : 16384);
        passwd Entry;
        passwd *Found = nullptr;
        if (getpwuid_r(getuid(), &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found != nullptr &&
            Found->pw_dir != nullptr) {
            Folder = Found->pw_dir;
        }
    }
    if (Folder.IsEmpty()) {
        return Folder;
    }
    struct stat Info;
    if (stat(Folder.ToCharPtr(), &Info) != 0) {
        // Only the home folder itself; its parent belongs to the system.
        mkdir(Folder.ToCharPtr(), 0700);
    }
    return Folder;
}

float cIO::GetDiskFreeSpace() {
    struct statvfs Info;
    const cStr Folder = GetDefaultSourceFolder();
    if (statvfs(Folder.IsEmpty() ? "." : Folder.ToCharPtr(), &Info) != 0) {
        return 0.0f;
    }
    return float(uint64_t(Info.f_bavail) * uint64_t(Info.f_frsize) / 1048576u);
}

} // namespace comms
