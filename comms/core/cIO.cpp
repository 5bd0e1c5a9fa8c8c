// The file hub: sources, path resolution and redirection, whole-file load and save.
#include "comms/core/cIO.h"

#include "comms/core/cCpu.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cThreadStart.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace comms {

void (*cMain_OnInitPath)(cStr *Folder) = nullptr;

cList<cIO::Source *> cIO::s_Sources;

namespace {

// Guards the write folder, the one part of the hub that may change after start-up.
std::mutex &WriteFolderLock() {
    static std::mutex Lock;
    return Lock;
}

SourceFolder *DefaultSource(const cList<cIO::Source *> &Sources) {
    return static_cast<SourceFolder *>(Sources[0]);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }


// Replaces Target by a file holding Data, through a temporary file beside it.
bool ReplaceFile(const char *Target, const void *Data, unsigned long Size) {
    cStr Temp;
    const int Fd = cIO::OpenTempFile(Target, &Temp);
    if (Fd < 0) {
        return false;
    }
    const bool Written = cIO::WriteAll(Fd, Data, Size);
    return cIO::CommitTempFile(Fd, Temp.ToCharPtr(), Target, Written);
}

bool AppendToFile(const char *Target, const void *Data, unsigned long Size) {
    const int Fd = open(Target, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (Fd < 0) {
        return false;
    }
    const bool Ok = cIO::WriteAll(Fd, Data, Size);
    return close(Fd) == 0 && Ok;
}

void AddMode(const cStr &Path, mode_t Bits, bool FoldersOnly) {
    struct stat Info;
    if (lstat(Path.ToCharPtr(), &Info) != 0 || S_ISLNK(Info.st_mode)) {
        return;
    }
    if (FoldersOnly && !S_ISDIR(Info.st_mode)) {
        return;
    }
    if ((Info.st_mode & Bits) != Bits) {
        chmod(Path.ToCharPtr(), (Info.st_mode | Bits) & 07777);
    }
}

// Whether Path is Folder or lies below it. "/x/app" does not hold "/x/apple": the folder
// name has to end where a separator (or the path) does.
bool LiesIn(const cStr &Path, const cStr &Folder) {
    const int n = Folder.Length();
    if (n == 0 || Path.Length() < n || cStr::ComparePath(Path.ToCharPtr(), Folder.ToCharPtr(), n) != 0) {
        return false;
    }
    return Path.Length() == n || IsSeparator(Path[n]) || IsSeparator(Folder[n - 1]);
}

cStr RedirectedAbsolute(const char *Path) {
    cStr Abs = cIO::EnsureAbsolutePath(Path);
    cIO::ReplaceReadPath(&Abs);
    return Abs;
}

// Large files are read in parts on a few threads: most of such a read is the kernel's
// filling of fresh pages and its copy out of the page cache, which go on in parallel.
constexpr size_t ParallelReadBytes = size_t(16) << 20;
constexpr size_t MaxReadThreads = 4;

bool ReadWhole(int Fd, unsigned char *Target, size_t Size) {
    const size_t Cores = size_t(UsableCpus());
    size_t Parts = std::min(std::min(Cores, MaxReadThreads), Size / (ParallelReadBytes / 2));
    if (Size < ParallelReadBytes || Parts < 2) {
        return cIO::ReadAllAt(Fd, Target, Size, 0);
    }
    // Parts start at whole pages of the file.
    const size_t Step = (Size / Parts + 4095) & ~size_t(4095);
    std::atomic<bool> Ok{true};
    auto ReadPart = [&](size_t Part) {
        const size_t From = Part * Step;
        const size_t n = From >= Size ? 0 : std::min(Step, Size - From);
        if (n > 0 && !cIO::ReadAllAt(Fd, Target + From, n, From)) {
            Ok = false;
        }
    };
    std::vector<std::thread> Helpers;
    size_t Started = 1;
    try {
        Helpers.reserve(Parts - 1);
        for (; Started < Parts; Started++) {
            std::thread Helper = StartThread([&ReadPart, Started] { ReadPart(Started); });
            if (!Helper.joinable()) {
                break;
            }
            Helpers.push_back(std::move(Helper));
        }
    } catch (const std::exception &) {
        // No thread to spare: the parts not started are read here.
    }
    ReadPart(0);
    for (size_t Part = Started; Part < Parts; Part++) {
        ReadPart(Part);
    }
    for (std::thread &Helper : Helpers) {
        Helper.join();
    }
    return Ok;
}

// Calls Step(done, left) until Size bytes have moved, going on after interruptions; false on
// an error or when a call moves nothing.
template <class Io> bool MoveAll(size_t Size, Io Step) {
    size_t Done = 0;
    while (Done < Size) {
        const ssize_t n = Step(Done, Size - Done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        Done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// ---- Hub ----

bool cIO::ReadAllAt(int Fd, void *Target, size_t Size, uint64_t Offset) {
    unsigned char *p = static_cast<unsigned char *>(Target);
    return MoveAll(Size, [&](size_t Done, size_t Left) {
        return pread(Fd, p + Done, Left, static_cast<off_t>(Offset + Done));
    });
}

bool cIO::WriteAll(int Fd, const void *Data, size_t Size) {
    const char *p = static_cast<const char *>(Data);
    return MoveAll(Size, [&](size_t Done, size_t Left) { return write(Fd, p + Done, Left); });
}

bool cIO::WriteAllAt(int Fd, const void *Data, size_t Size, uint64_t Offset) {
    const char *p = static_cast<const char *>(Data);
    return MoveAll(Size, [&](size_t Done, size_t Left) {
        return pwrite(Fd, p + Done, Left, static_cast<off_t>(Offset + Done));
    });
}

int cIO::OpenTempFile(const char *Target, cStr *TempPath) {
    static std::atomic<unsigned> s_Counter{0};
    const cStr Name = cStr(Target).GetFileName();
    for (int Attempt = 0; Attempt < 16; Attempt++) {
        *TempPath = cStr(Target).GetFilePath();
        TempPath->AppendFormat(".%.200s.%d.%u.tmp", Name.ToCharPtr(), static_cast<int>(getpid()), s_Counter++);
        const int Fd = open(TempPath->ToCharPtr(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (Fd >= 0 || errno != EEXIST) {
            return Fd;
        }
    }
    return -1;
}

void cIO::SetReplacementMode(int Fd, const char *Target) {
    struct stat Old;
    if (Target != nullptr && stat(Target, &Old) == 0 && S_ISREG(Old.st_mode)) {
        fchmod(Fd, Old.st_mode & 07777);
        return;
    }
    // The umask is read without changing it (umask() would, for every thread at once).
    mode_t Mask = 022;
    if (FILE *Status = std::fopen("/proc/self/status", "re")) {
        char Line[256];
        while (std::fgets(Line, sizeof Line, Status) != nullptr) {
            unsigned Value;
            if (std::sscanf(Line, "Umask: %o", &Value) == 1) {
                Mask = static_cast<mode_t>(Value & 0777);
                break;
            }
        }
        std::fclose(Status);
    }
    fchmod(Fd, 0666 & ~Mask);
}

bool cIO::CommitTempFile(int Fd, const char *TempPath, const char *Target, bool Keep) {
    if (Keep) {
        SetReplacementMode(Fd, Target);
    }
    bool Ok = Keep && fdatasync(Fd) == 0;
    Ok = close(Fd) == 0 && Ok;
    Ok = Ok && rename(TempPath, Target) == 0;
    if (!Ok) {
        unlink(TempPath);
    }
    return Ok;
}

void cIO::Init() {
    static std::once_flag s_Once;
    std::call_once(s_Once, [] {
        char Exe[4096];
        const ssize_t n = readlink("/proc/self/exe", Exe, sizeof Exe - 1);
        cStr Folder;
        if (n > 0) {
            Folder.Copy(Exe, 0, static_cast<int>(n));
        } else {
            CoreWarning("Can't find the program's location");
            Folder = "/";
        }
        Folder.RemoveFileName();
        for (const char *Ending : {"build/Debug", "build/Release"}) {
            if (Folder.EndsWith(Ending, true)) {
                CoreLog("Program is running under output directory \"%s\"", Ending);
                Folder.Remove(Folder.Length() - static_cast<int>(std::strlen(Ending)),
                              static_cast<int>(std::strlen(Ending)));
                break;
            }
        }
        if (cMain_OnInitPath != nullptr) {
            cMain_OnInitPath(&Folder);
        }
        CoreLog("Default file source is folder \"%s\"", Folder.ToCharPtr());
        // Sources live until the program ends; the static keeps the default one reachable.
        static SourceFolder *s_Default = new SourceFolder(Folder.ToCharPtr(), nullptr);
        s_Sources.Add(s_Default);
    });
}

cStr cIO::GetDefaultSourceFolder() {
    Init();
    return s_Sources[0]->GetPath();
}

void cIO::SetDefaultSourceWriteFolder(const char *Folder) {
    Init();
    DefaultSource(s_Sources)->SetWriteFolder(Folder);
}

cStr cIO::GetDefaultSourceWriteFolder() {
    Init();
    return DefaultSource(s_Sources)->GetWriteFolder();
}

bool cIO::PathIsAbsolute(const char *Path) { return Path != nullptr && IsSeparator(Path[0]); }

cStr cIO::EnsureAbsolutePath(const char *Path) {
    if (Path != nullptr && (cStr::CompareNoCase(Path, "http://", 7) == 0 || cStr::CompareNoCase(Path, "ftp://", 6) == 0)) {
        return cStr(Path);
    }
    cStr Result;
    if (PathIsAbsolute(Path) || s_Sources.IsEmpty()) {
        Result = Path;
    } else {
        Result = s_Sources[0]->GetPath();
        Result.AppendPath(Path);
    }
    Result.BackSlashesToSlashes();
    return Result;
}

bool cIO::ReplaceReadPath(cStr *Path) {
    Init();
    cStr Write = DefaultSource(s_Sources)->GetWriteFolder();
    if (Write.IsEmpty()) {
        return false;
    }
    Write = EnsureAbsolutePath(Write.ToCharPtr());
    const cStr Abs = EnsureAbsolutePath(Path->ToCharPtr());
    const cStr Default = s_Sources[0]->GetPath();
    const int n = Default.Length();
    // A write folder may lie inside the default folder: a path already in it stays put.
    if (!LiesIn(Abs, Default) || LiesIn(Abs, Write)) {
        return false;
    }
    cStr Result(Write);
    Result.AppendPath(Abs.ToCharPtr() + n);
    *Path = EnsureAbsolutePath(Result.ToCharPtr());
    return true;
}

bool cIO::CheckReadPath(const char *Path) {
    cStr Copy(Path);
    return ReplaceReadPath(&Copy);
}

cStr cIO::ResolveReadPath(const char *Path) {
    const cStr Abs = EnsureAbsolutePath(Path);
    cStr Redirected(Abs);
    struct stat Info;
    if (ReplaceReadPath(&Redirected)) {
        Redirected = MatchPathCase(Redirected.ToCharPtr());
        if (stat(Redirected.ToCharPtr(), &Info) == 0) {
            return Redirected;
        }
    }
    return MatchPathCase(Abs.ToCharPtr());
}

namespace {
thread_local int t_ExactPaths = 0;
} // namespace

cExactPathScope::cExactPathScope() { t_ExactPaths++; }
cExactPathScope::~cExactPathScope() { t_ExactPaths--; }
bool cExactPathScope::Active() { return t_ExactPaths > 0; }

cStr cIO::ResolveWritePath(const char *Path, bool CreateFolders) {
    cStr Target = EnsureAbsolutePath(Path);
    ReplaceReadPath(&Target);
    if (!cExactPathScope::Active()) {
        Target = MatchPathCase(Target.ToCharPtr());
    }
    if (CreateFolders) {
        CreatePath(Target.GetFilePath().ToCharPtr());
    }
    return Target;
}

cStr cIO::SaveAbsTarget(const char *AbsPath) {
    cStr Target(AbsPath);
    ReplaceReadPath(&Target);
    Target.BackSlashesToSlashes();
    // A folder or file that exists under another letter case is written in place.
    return MatchPathCase(Target.ToCharPtr());
}

int cIO::OpenRegularFile(const char *Path, uint64_t *Size) {
    if (Size != nullptr) {
        *Size = 0;
    }
    if (Path == nullptr) {
        return -1;
    }
    // Without O_NONBLOCK opening a FIFO waits for a writer; the type is known only after.
    const int Fd = open(Path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) {
        return -1;
    }
    struct stat Info;
    if (fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode)) {
        close(Fd);
        errno = EINVAL;
        return -1;
    }
    const int Flags = fcntl(Fd, F_GETFL);
    if (Flags != -1) {
        fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK);
    }
    if (Size != nullptr) {
        *Size = static_cast<uint64_t>(Info.st_size);
    }
    return Fd;
}

namespace {

// 'A' to 'Z' folded, as cStr::CompareNoCase folds them.
std::string FoldedName(const char *Name) {
    std::string Folded(Name);
    for (char &c : Folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return Folded;
}

// Folder listings kept for the case-insensitive match, which would otherwise read every
// folder of a path from "/" at each lookup of a file that is not there as written. A listing
// is used only while its folder is the same one (device and inode) with the same change time:
// adding, removing or renaming an entry sets the folder's change time to the present, which
// no user call can set back. A folder changed within the last seconds is not kept, since two
// changes within one tick of the file system's clock would leave the same time.
class ListingCache {
public:
    // The entries of Folder whose folded name equals Folded, in the folder's order, into
    // Names; false when the folder can't be read. Known, when not null, is the folder's stat()
    // taken just before. May throw std::bad_alloc.
    bool Find(const char *Folder, const std::string &Folded, std::vector<std::string> *Names,
              const struct stat *Known) {
        struct stat Before;
        if (Known != nullptr) {
            Before = *Known;
        } else if (stat(Folder, &Before) != 0) {
            return false;
        }
        {
            std::lock_guard<std::mutex> Guard(m_Lock);
            const auto Found = m_Folders.find(Folder);
            if (Found != m_Folders.end() && Found->second.Same(Before)) {
                const auto Held = Found->second.ByFolded.find(Folded);
                if (Held != Found->second.ByFolded.end()) {
                    *Names = Held->second;
                }
                return true;
            }
        }
        DIR *Dir = opendir(Folder);
        if (Dir == nullptr) {
            return false;
        }
        Listing Read;
        Read.Stamp(Before);
        size_t Count = 0;
        // The folder is closed also when a name does not fit in memory.
        std::unique_ptr<DIR, int (*)(DIR *)> Closer(Dir, closedir);
        while (const dirent *Entry = readdir(Dir)) {
            Read.ByFolded[FoldedName(Entry->d_name)].emplace_back(Entry->d_name);
            Count++;
        }
        Closer.reset();
        const auto Held = Read.ByFolded.find(Folded);
        if (Held != Read.ByFolded.end()) {
            *Names = Held->second;
        }
        struct stat After;
        timespec Now;
        const bool Keep = Count <= MaxNames && stat(Folder, &After) == 0 && Read.Same(After) &&
                          clock_gettime(CLOCK_REALTIME, &Now) == 0 && After.st_ctim.tv_sec + SettleSeconds < Now.tv_sec;
        std::lock_guard<std::mutex> Guard(m_Lock);
        const auto Old = m_Folders.find(Folder);
        if (Old != m_Folders.end()) {
            m_Names -= Old->second.Count;
            m_Folders.erase(Old);
        }
        if (Keep) {
            if (m_Names + Count > MaxNames) {
                m_Folders.clear();
                m_Names = 0;
            }
            Read.Count = Count;
            m_Names += Count;
            m_Folders.emplace(Folder, std::move(Read));
        }
        return true;
    }

private:
    // Most names held over all folders; a larger listing is read afresh at each lookup.
    static constexpr size_t MaxNames = 65536;
    static constexpr time_t SettleSeconds = 2;

    struct Listing {
        dev_t Device = 0;
        ino_t Inode = 0;
        timespec Changed{};
        timespec Modified{};
        size_t Count = 0;
        std::unordered_map<std::string, std::vector<std::string>> ByFolded;
        void Stamp(const struct stat &Info) {
            Device = Info.st_dev;
            Inode = Info.st_ino;
            Changed = Info.st_ctim;
            Modified = Info.st_mtim;
        }
        bool Same(const struct stat &Info) const {
            return Device == Info.st_dev && Inode == Info.st_ino && Changed.tv_sec == Info.st_ctim.tv_sec &&
                   Changed.tv_nsec == Info.st_ctim.tv_nsec && Modified.tv_sec == Info.st_mtim.tv_sec &&
                   Modified.tv_nsec == Info.st_mtim.tv_nsec;
        }
    };

    std::mutex m_Lock;
    std::unordered_map<std::string, Listing> m_Folders;
    size_t m_Names = 0;
};

ListingCache &Listings() {
    // Never destroyed: lookups may run from other threads while the program exits.
    static ListingCache *s_Cache = new ListingCache;
    return *s_Cache;
}

// The entries of Folder equal to Name but for letter case, in the folder's order, read
// without the cache (when memory for it ran out).
bool ListVariants(const char *Folder, const char *Name, cList<cStr> *Names) {
    DIR *Dir = opendir(Folder);
    if (Dir == nullptr) {
        return false;
    }
    while (const dirent *Entry = readdir(Dir)) {
        if (cStr::CompareNoCase(Entry->d_name, Name) == 0) {
            Names->Add(cStr(Entry->d_name));
        }
    }
    closedir(Dir);
    return true;
}

// Names in Folder equal to Name but for letter case: the exact name first, the rest in byte order.
// FolderInfo, when not null, is Folder's stat() taken just before.
void CaseVariants(const cStr &Folder, const cStr &Name, cList<cStr> *Variants, const struct stat *FolderInfo) {
    const char *Path = Folder.IsEmpty() ? "/" : Folder.ToCharPtr();
    cList<cStr> Found;
    try {
        std::vector<std::string> Names;
        if (!Listings().Find(Path, FoldedName(Name.ToCharPtr()), &Names, FolderInfo)) {
            return;
        }
        for (const std::string &Each : Names) {
            Found.Add(cStr(Each.c_str()));
        }
    } catch (const std::bad_alloc &) {
        Found.Clear();
        if (!ListVariants(Path, Name.ToCharPtr(), &Found)) {
            return;
        }
    }
    bool Exact = false;
    for (const cStr &Each : Found) {
        if (cStr::Compare(Each.ToCharPtr(), Name.ToCharPtr()) == 0) {
            Exact = true;
        } else {
            Variants->Add(Each);
        }
    }
    for (int i = 1; i < Variants->Count(); i++) {
        for (int j = i; j > 0 && cStr::Compare((*Variants)[j].ToCharPtr(), (*Variants)[j - 1].ToCharPtr()) < 0; j--) {
            cStr t = (*Variants)[j];
            (*Variants)[j] = (*Variants)[j - 1];
            (*Variants)[j - 1] = t;
        }
    }
    if (Exact) {
        Variants->Insert(0, Name);
    }
}

// Depth-first over the case variants of each component, so that "Textures/x" is found as
// "textures/x" when both "Textures" and "textures" exist. Keeps the deepest existing prefix
// (the first one found at that depth) for paths that do not exist in full.
// PrefixInfo is Prefix's stat(), or null for the root.
bool MatchFrom(const cList<cStr> &Parts, int i, const cStr &Prefix, const struct stat *PrefixInfo, cStr *Best,
               int *BestDepth) {
    if (i > *BestDepth) {
        *BestDepth = i;
        *Best = Prefix;
    }
    if (i == Parts.Count()) {
        return true;
    }
    cList<cStr> Variants;
    CaseVariants(Prefix, Parts[i], &Variants, PrefixInfo);
    for (int v = 0; v < Variants.Count(); v++) {
        cStr Next(Prefix);
        Next.Append('/');
        Next.Append(Variants[v]);
        struct stat Info;
        if (lstat(Next.ToCharPtr(), &Info) != 0) {
            continue;
        }
        // A link to a folder counts as a folder on the way down.
        if (i + 1 < Parts.Count() && (stat(Next.ToCharPtr(), &Info) != 0 || !S_ISDIR(Info.st_mode))) {
            continue;
        }
        if (MatchFrom(Parts, i + 1, Next, &Info, Best, BestDepth)) {
            return true;
        }
    }
    return false;
}

} // namespace

cStr cIO::MatchPathCase(const char *AbsPath) {
    cStr Path(AbsPath);
    Path.BackSlashesToSlashes();
    struct stat Info;
    if (Path.IsEmpty() || lstat(Path.ToCharPtr(), &Info) == 0) {
        return Path;
    }
    cList<cStr> Parts;
    cStr::Split(Path.ToCharPtr(), &Parts, "/");
    cStr Result;
    int Depth = 0;
    MatchFrom(Parts, 0, cStr(), nullptr, &Result, &Depth);
    for (int i = Depth; i < Parts.Count(); i++) {
        Result.Append('/');
        Result.Append(Parts[i]);
    }
    if (Path[Path.Length() - 1] == '/') {
        Result.Append('/');
    }
    return Result;
}

bool cIO::LoadFile(const char *Path, cFile *File, bool Warn) {
    Init();
    if (File == nullptr) {
        return false;
    }
    File->Clear();
    if (Path == nullptr) {
        return false;
    }
    if (PathIsAbsolute(Path)) {
        if (DefaultSource(s_Sources)->LoadAbsPath(Path, File)) {
            return true;
        }
    } else {
        for (const Source *Each : s_Sources) {
            if (Each->Load(Path, File)) {
                return true;
            }
        }
    }
    if (Warn) {
        CoreWarning("Can't load file \"%s\"", Path);
    }
    return false;
}

bool cIO::SaveFile(const char *Path, const void *Data, unsigned long Size, bool Append, bool Warn) {
    Init();
    if (Path == nullptr || Data == nullptr) {
        return false;
    }
    if (PathIsAbsolute(Path)) {
        if (DefaultSource(s_Sources)->SaveAbsPath(Path, Data, Size, Append)) {
            return true;
        }
    } else {
        for (const Source *Each : s_Sources) {
            if (Each->Save(Path, Data, Size, Append)) {
                return true;
            }
        }
    }
    if (Warn) {
        CoreWarning("Can't save file \"%s\"", Path);
    }
    return false;
}

bool cIO::SaveFile(const char *Path, const cFile &File, bool Append, bool Warn) {
    // An empty file has no block; it still saves, as an empty file.
    static const unsigned char s_None = 0;
    const unsigned char *Bytes = File.GetSize() > 0 ? File.GetBytes() : &s_None;
    return SaveFile(Path != nullptr ? Path : File.GetName().ToCharPtr(), Bytes,
                    static_cast<unsigned long>(File.GetSize()), Append, Warn);
}

void cIO::SetFilePermissions(const char *Path) { AddMode(RedirectedAbsolute(Path), 0600, false); }

void cIO::SetFolderPermissions(const char *Path) { AddMode(RedirectedAbsolute(Path), 0700, true); }

// ---- Folder source ----

SourceFolder::SourceFolder(const char *Folder, const char *WriteFolder) : m_Path(Folder), m_WriteFolder(WriteFolder) {}

cStr SourceFolder::GetWriteFolder() const {
    std::lock_guard<std::mutex> Guard(WriteFolderLock());
    return m_WriteFolder;
}

void SourceFolder::SetWriteFolder(const char *Folder) {
    std::lock_guard<std::mutex> Guard(WriteFolderLock());
    m_WriteFolder = Folder;
}

bool SourceFolder::Load(const char *Path, cFile *File) const {
    cStr Abs(m_Path);
    Abs.AppendPath(Path);
    return LoadAbsPath(Abs.ToCharPtr(), File);
}

bool SourceFolder::LoadAbsPath(const char *Path, cFile *File) const {
    File->Clear();
    const cStr Abs = cIO::EnsureAbsolutePath(Path);
    cStr Redirected(Abs);
    if (cIO::ReplaceReadPath(&Redirected) && LoadAbsPath_NoWritePath(Redirected.ToCharPtr(), File)) {
        return true;
    }
    return LoadAbsPath_NoWritePath(Abs.ToCharPtr(), File);
}

bool SourceFolder::LoadAbsPath_NoWritePath(const char *Path, cFile *File) const {
    cStr Name(Path);
    Name.BackSlashesToSlashes();
    uint64_t Bytes = 0;
    int Fd = cIO::OpenRegularFile(Name.ToCharPtr(), &Bytes);
    if (Fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        Name = cIO::MatchPathCase(Name.ToCharPtr());
        Fd = cIO::OpenRegularFile(Name.ToCharPtr(), &Bytes);
    }
    if (Fd < 0) {
        return false;
    }
    if (Bytes > INT_MAX) {
        CoreError("File \"%s\" is too large to load (%llu bytes)", Name.ToCharPtr(), static_cast<unsigned long long>(Bytes));
        close(Fd);
        return false;
    }
    const int Size = static_cast<int>(Bytes);
    cList<unsigned char> &Data = File->GetData();
    // The reads fill every byte, so the block is not cleared first.
    bool Ok = Data.SetCountUnfilled(Size);
    Ok = Ok && ReadWhole(Fd, Data.ToPtr(), static_cast<size_t>(Size));
    close(Fd);
    if (!Ok) {
        File->Clear();
        return false;
    }
    File->SetName(Name.ToCharPtr());
    File->SetPosition(0);
    return true;
}

bool SourceFolder::Save(const char *Path, const void *Data, unsigned long Size, bool Append) const {
    cStr Abs = GetWriteFolder();
    if (Abs.IsEmpty()) {
        Abs = m_Path;
    }
    Abs.AppendPath(Path);
    return SaveAbsPath(Abs.ToCharPtr(), Data, Size, Append);
}

bool SourceFolder::SaveAbsPath(const char *Path, const void *Data, unsigned long Size, bool Append) const {
    if (!cIO::PathIsAbsolute(Path) || Data == nullptr || IsSeparator(Path[std::strlen(Path) - 1])) {
        return false;
    }
    const cStr Target = cIO::SaveAbsTarget(Path);
    const bool Ok = Append ? AppendToFile(Target.ToCharPtr(), Data, Size) : ReplaceFile(Target.ToCharPtr(), Data, Size);
    if (Ok) {
        AddMode(Target, 0600, false);
    }
    return Ok;
}

} // namespace comms
