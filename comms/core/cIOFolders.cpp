// Folder listing, creation and removal of the file hub.
#include "comms/core/cIO.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace comms {

namespace {

// Whether the entry is a real folder; a symbolic link never is, whatever it points to.
bool EntryIsFolder(const char *Folder, const dirent *Entry) {
    // The type from readdir spares a stat per entry. File systems that do not report it give
    // DT_UNKNOWN, and then lstat decides, which like d_type sees a link itself and not its target.
    if (Entry->d_type != DT_UNKNOWN) {
        return Entry->d_type == DT_DIR;
    }
    cStr Path(Folder);
    Path.Append('/');
    Path.Append(Entry->d_name);
    struct stat Info;
    return lstat(Path.ToCharPtr(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

// Names of the sub-folders (Folders set) or of the other items of an absolute folder.
void ListNames(const char *AbsFolder, cList<cStr> *Names, bool Folders) {
    Names->Clear();
    DIR *Dir = opendir(AbsFolder);
    if (Dir == nullptr) {
        // A missing or unreadable folder thus gives an empty list, not an error.
        return;
    }
    while (const dirent *Entry = readdir(Dir)) {
        const char *n = Entry->d_name;
        // "." and ".." are skipped, or RemoveContent would climb into the parent; names such as
        // ".x" or "..x" pass.
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) {
            continue;
        }
        if (EntryIsFolder(AbsFolder, Entry) == Folders) {
            Names->Add(cStr(n));
        }
    }
    closedir(Dir);
}

// Deleting inside a folder needs its owner write and search bits.
void OpenUpFolder(const cStr &Path) {
    struct stat Info;
    if (lstat(Path.ToCharPtr(), &Info) == 0 && S_ISDIR(Info.st_mode) && (Info.st_mode & 0700) != 0700) {
        // Mode 0555 becomes 0755; the mask strips the file type bits that st_mode also carries.
        // chmod follows links, hence the lstat test above.
        chmod(Path.ToCharPtr(), (Info.st_mode | 0700) & 07777);
    }
}

bool IsRealFolder(const cStr &Path) {
    struct stat Info;
    return lstat(Path.ToCharPtr(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

// The absolute path, and its write-folder copy when it has one: the two places a removal
// works on.
int RemovalPasses(const char *Path, cStr Passes[2]) {
    cIO::Init();
    Passes[0] = cIO::MatchPathCase(cIO::EnsureAbsolutePath(Path).ToCharPtr());
    cStr Redirected = cIO::EnsureAbsolutePath(Path);
    // False means the path has no write-folder counterpart; Passes[1] is then not filled and
    // callers must honour the returned count.
    if (!cIO::ReplaceReadPath(&Redirected)) {
        return 1;
    }
    Passes[1] = cIO::MatchPathCase(Redirected.ToCharPtr());
    return 2;
}

bool RemoveItem(const cStr &Path) {
    struct stat Info;
    return lstat(Path.ToCharPtr(), &Info) == 0 && !S_ISDIR(Info.st_mode) && unlink(Path.ToCharPtr()) == 0;
}

// Deletes what a real folder holds; links inside are removed as links, not followed.
void RemoveContent(const cStr &Folder) {
    cList<cStr> Names;
    ListNames(Folder.ToCharPtr(), &Names, false);
    for (const cStr &Name : Names) {
        cStr Item(Folder);
        Item.Append('/');
        Item.Append(Name);
        RemoveItem(Item);
    }
    // Folders come after the files, and each is emptied before its rmdir, which takes only an
    // empty folder. An item that cannot be deleted stays, and shows up as a failed rmdir in the
    // folders above it.
    ListNames(Folder.ToCharPtr(), &Names, true);
    for (const cStr &Name : Names) {
        cStr Item(Folder);
        Item.Append('/');
        Item.Append(Name);
        // Done before the listing, since a folder without its owner bits could not be read or
        // emptied.
        OpenUpFolder(Item);
        RemoveContent(Item);
        rmdir(Item.ToCharPtr());
    }
}

} // namespace

void SearchItems(const char *Folder, cList<cStr> *List, bool Folders) {
    List->Clear();
    const cStr Abs = cIO::EnsureAbsolutePath(Folder);
    struct stat Info;
    if (Abs.IsEmpty() || stat(Abs.ToCharPtr(), &Info) != 0 || !S_ISDIR(Info.st_mode)) {
        return;
    }
    cList<cStr> Names;
    ListNames(Abs.ToCharPtr(), &Names, Folders);
    for (const cStr &Name : Names) {
        // Built on Folder as passed, not on Abs, so a relative request gives relative results.
        cStr Item(Folder);
        Item.AppendPath(Name.ToCharPtr());
        List->Add(Item);
    }
}

static void SearchMerged(const char *Folder, cList<cStr> *List, bool Folders) {
    SearchItems(Folder, List, Folders);
    cStr Redirected(Folder);
    if (!cIO::ReplaceReadPath(&Redirected)) {
        return;
    }
    cList<cStr> Shadow;
    SearchItems(Redirected.ToCharPtr(), &Shadow, Folders);
    for (const cStr &Each : Shadow) {
        cStr Item(Folder);
        // Cuts the write-folder prefix and puts the rest below Folder: with Folder "Data" and
        // Redirected "/w/Data", "/w/Data/a.txt" becomes "Data/a.txt".
        Item.AppendPath(Each.ToCharPtr() + Redirected.Length());
        bool Listed = false;
        for (const cStr &Own : *List) {
            if (cStr::EqualsPath(&Own, &Item)) {
                Listed = true;
                break;
            }
        }
        if (!Listed) {
            List->Add(Item);
        }
    }
}

void cIO::SearchFiles(const char *Folder, cList<cStr> *List) { SearchMerged(Folder, List, false); }

void cIO::SearchFolders(const char *Folder, cList<cStr> *List) { SearchMerged(Folder, List, true); }

// Files of a folder come before those of its sub-folders. Links to folders are listed as files by
// ListNames and so are not entered, which keeps a link cycle from recursing forever.
void cIO_SearchFilesRecursive(const char *Folder, cList<cStr> *List) {
    cIO::SearchFiles(Folder, List);
    cList<cStr> Folders, Below;
    cIO::SearchFolders(Folder, &Folders);
    for (const cStr &Each : Folders) {
        // Below can be reused because SearchItems clears the list it fills.
        cIO_SearchFilesRecursive(Each.ToCharPtr(), &Below);
        List->AddRange(Below);
    }
}

void cIO::SearchFilesRecursive(const char *Folder, cList<cStr> *List) {
    List->Clear();
    cIO_SearchFilesRecursive(Folder, List);
}

void cIO::SearchFilesRecursive(const char *Folder, cList<cStr> *List, const char *Extensions) {
    List->Clear();
    cList<cStr> Wanted;
    cStr::Split(Extensions, &Wanted, " ,;\t");
    // Without an extension nothing can match, so the tree is not walked.
    if (Wanted.IsEmpty()) {
        return;
    }
    cList<cStr> All;
    cIO_SearchFilesRecursive(Folder, &All);
    for (const cStr &Each : All) {
        const cStr Extension = Each.GetFileExtension();
        for (const cStr &Ext : Wanted) {
            if (cStr::EqualsNoCase(&Extension, &Ext)) {
                List->Add(Each);
                break;
            }
        }
    }
}

bool cIO::CreatePath(const char *Path) {
    Init();
    cStr Abs = EnsureAbsolutePath(Path);
    // A last part with an extension counts as a file name: "/a/b/c.txt" creates "/a/b".
    if (!Abs.GetFileExtension().IsEmpty()) {
        Abs.RemoveFileName();
    }
    ReplaceReadPath(&Abs);
    // Folders that exist under another letter case are used as they are.
    Abs = MatchPathCase(Abs.ToCharPtr());
    cList<cStr> Parts;
    cStr::Split(Abs.ToCharPtr(), &Parts, "/\\");
    if (Parts.IsEmpty()) {
        return true;
    }
    struct stat Info;
    if (stat("/", &Info) != 0 || !S_ISDIR(Info.st_mode)) {
        return false;
    }
    cStr Current("/");
    // Creates one level per step, "/a/" then "/a/b/". stat follows links, so a link to a folder
    // serves as one. On failure the levels already made remain.
    for (const cStr &Part : Parts) {
        Current.AppendPath(Part.ToCharPtr());
        Current.EnsureTrailingBackslash();
        Current.BackSlashesToSlashes();
        if (stat(Current.ToCharPtr(), &Info) == 0) {
            // A file where a folder belongs fails here rather than one step later.
            if (!S_ISDIR(Info.st_mode)) {
                return false;
            }
            continue;
        }
        if (mkdir(Current.ToCharPtr(), 0777) != 0) {
            return false;
        }
    }
    return true;
}

bool cIO::RemoveFile(const char *Path) {
    cStr Passes[2];
    const int n = RemovalPasses(Path, Passes);
    bool Removed = false;
    for (int i = 0; i < n; i++) {
        // RemoveItem stands left of ||, so the write-folder copy is tried even after the first
        // pass succeeded.
        Removed = RemoveItem(Passes[i]) || Removed;
    }
    return Removed;
}

bool cIO::RemoveFolder(const char *Path, bool Recursive) {
    cStr Passes[2];
    const int n = RemovalPasses(Path, Passes);
    bool Removed = false;
    for (int i = 0; i < n; i++) {
        const cStr &Folder = Passes[i];
        // A link to a folder is not the folder: neither it nor its target is touched.
        if (!IsRealFolder(Folder)) {
            continue;
        }
        OpenUpFolder(Folder);
        if (Recursive) {
            RemoveContent(Folder);
        }
        // Success is judged by the folder itself: without Recursive, or when some content
        // resisted, a folder that still holds items stays and the pass does not count.
        if (rmdir(Folder.ToCharPtr()) == 0) {
            Removed = true;
        }
    }
    return Removed;
}

} // namespace comms
