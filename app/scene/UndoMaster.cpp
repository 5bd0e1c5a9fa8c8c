#include "app/scene/UndoMaster.h"

#include "app/core/BinStream.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/scene/PaintMeshUndo.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using comms::cStr;

namespace {

bool Possible() { return true; }
void Nothing() {}
float DiskFree() { return comms::cIO::GetDiskFreeSpace(); }

// Lives as long as the process: the makers are never freed.
std::vector<BasicUndoMaker *> &Makers() {
    static std::vector<BasicUndoMaker *> *List = new std::vector<BasicUndoMaker *>();
    return *List;
}

cStr s_Folder;
bool s_FolderChosen = false;
int s_LockFile = -1;
std::string s_OwnSubFolder; // this instance's folder when another instance holds the lock
// A step file may stand above a missing one (a step that could not be written, pruning):
// KillRedo then lists the folder instead of walking the files that follow one another.
bool s_MayHaveGap = true;

// The files of a folder as complete paths, sorted as paths (case ignored, '/' and '\' equal):
// with eight-digit names the oldest step first.
std::vector<std::string> SortedFiles(const char *Folder) {
    std::vector<std::string> Paths;
    if (DIR *d = opendir(Folder)) {
        while (dirent *e = readdir(d)) {
            const std::string Path = std::string(Folder) + e->d_name;
            struct stat Info;
            if (stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode)) Paths.push_back(Path);
        }
        closedir(d);
    }
    std::sort(Paths.begin(), Paths.end(),
              [](const std::string &a, const std::string &b) { return comms::cStr::ComparePath(a.c_str(), b.c_str()) < 0; });
    return Paths;
}

// The step number of a path "…/NNNNNNNN.dat", or -1.
int StepNumber(const std::string &Path) {
    const size_t Slash = Path.find_last_of("/\\");
    const std::string Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
    if (Name.size() != 12 || Name.compare(8, 4, ".dat") != 0) return -1;
    int n = 0;
    for (int i = 0; i < 8; i++) {
        if (Name[size_t(i)] < '0' || Name[size_t(i)] > '9') return -1;
        n = n * 10 + (Name[size_t(i)] - '0');
    }
    return n;
}

// Removes the files of a step folder, then the folder.
void RemoveStepFolder(const std::string &Folder) {
    for (const std::string &Path : SortedFiles(Folder.c_str())) unlink(Path.c_str());
    rmdir(Folder.c_str());
}

void RemoveOwnSubFolder() {
    if (s_OwnSubFolder.empty()) return;
    RemoveStepFolder(s_OwnSubFolder);
    s_OwnSubFolder.clear();
}

// The step folders of instances that ended without removing theirs (a crash): sub-folders
// named by the id of a process that no longer runs. Called by the lock holder only, so an
// instance starting meanwhile cannot lose a folder it has just made.
void RemoveFoldersOfEndedInstances(const std::string &Base) {
    std::vector<std::string> Names;
    if (DIR *d = opendir(Base.c_str())) {
        while (dirent *e = readdir(d)) Names.push_back(e->d_name);
        closedir(d);
    }
    for (const std::string &Name : Names) {
        if (Name.empty() || Name.size() > 9 || Name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t Pid = pid_t(std::stol(Name));
        // Another user's live process answers EPERM: only "no such process" means ended.
        if (Pid <= 0 || Pid == getpid() || kill(Pid, 0) == 0 || errno != ESRCH) continue;
        const std::string Folder = Base + Name + "/";
        struct stat Info;
        if (stat(Folder.c_str(), &Info) != 0 || !S_ISDIR(Info.st_mode)) continue;
        RemoveStepFolder(Folder);
        comms::CoreLog("Undo: removed the steps of ended instance %s.", Name.c_str());
    }
}

// The step folder, chosen once: "Undo" when this instance gets the lock, else a sub-folder
// named by the process id, so that two instances never share step files.
void ChooseFolder() {
    if (s_FolderChosen) return;
    s_FolderChosen = true;
    cStr Base = GetSafeFolder("Undo");
    while (Base.EndsWith("/") || Base.EndsWith("\\")) Base.Remove(Base.Length() - 1, 1);
    const std::string Lock = std::string(Base.ToCharPtr()) + ".lock";
    Base.Append("/");
    const int File = open(Lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (File != -1 && flock(File, LOCK_EX | LOCK_NB) == 0) {
        s_LockFile = File;
        s_Folder = Base;
        RemoveFoldersOfEndedInstances(Base.ToCharPtr());
        return;
    }
    const int Error = errno;
    if (File != -1) close(File);
    // Without the lock the shared folder may be another instance's: keep the steps apart.
    s_OwnSubFolder = std::string(Base.ToCharPtr()) + std::to_string(getpid()) + "/";
    if (mkdir(s_OwnSubFolder.c_str(), 0700) != 0 && errno != EEXIST) {
        comms::CoreError("Undo: cannot make the step folder \"%s\": %s.", s_OwnSubFolder.c_str(), std::strerror(errno));
    }
    s_Folder = s_OwnSubFolder.c_str();
    static bool Registered = false;
    if (!Registered) Registered = std::atexit(RemoveOwnSubFolder) == 0;
    if (File == -1 || Error != EWOULDBLOCK) {
        comms::CoreError("Undo: the lock file \"%s\" cannot be %s: %s; this instance keeps its steps in \"%s\".",
                         Lock.c_str(), File == -1 ? "made" : "locked", std::strerror(Error), s_Folder.ToCharPtr());
        return;
    }
    comms::CoreLog("Undo: another instance owns \"%s\"; this one keeps its steps in \"%s\".", Base.ToCharPtr(), s_Folder.ToCharPtr());
}

// Replays the record of In (which holds Size bytes) through the makers of its magic.
void Dispatch(BinStream &In, int64_t Size) {
    if (Size <= 4) return;
    const unsigned int Magic = In.ReadDWORD();
    for (BasicUndoMaker *m : Makers()) {
        if (m->GetMagic() == Magic) m->Undo(In);
    }
}

// Writes s as step n; false when it could not be stored. A step that cannot be stored must
// not leave an older file in its place: that file would be replayed as this step.
bool WriteStep(BinStream &s, int n) {
    const cStr Path = UndoMaster::StepPath(n);
    ScratchFileScope Scratch; // steps die with the session: no flush to disk per step
    comms::cExactPathScope Exact; // the folder holds only our own names
    // A stale file goes first: moving over an existing file makes the file system push the
    // new one to disk at once, which scratch files need not wait for.
    unlink(Path.ToCharPtr());
    if (!s.WriteToFile(Path.ToCharPtr())) {
        comms::CoreWarning("Undo: step %d could not be stored in \"%s\".", n, Path.ToCharPtr());
        unlink(Path.ToCharPtr());
        s_MayHaveGap = true;
        return false;
    }
    return true;
}

// Whether the user was told that steps are not stored, since the last step that was; and
// whether that box is open now.
bool s_ToldNotStored = false;
bool s_Telling = false;

// The log is not enough: the user must know before relying on undo. Once per failure state:
// on a full disk every later step fails too, and a box per stroke would stop the work.
void TellNotUndoable() {
    if (s_ToldNotStored) {
        return;
    }
    s_ToldNotStored = true;
    s_Telling = true;
    comms::cCoreHooks::ShowMessageBox(comms::cCoreHooks::GetText("UNDO_STEP_NOT_STORED"),
                                      comms::cCoreHooks::GetText("Warning"), comms::cMessageBox_Ok);
    s_Telling = false;
}

} // namespace

#define PELM_UNDOMASTER_ENTRIES(X, T)         \
    X(T, CheckIfUndoPossible, Possible, Hook) \
    X(T, EnsureFinishedPVB, Nothing, Hook)    \
    X(T, KillBackup, Nothing, Hook)           \
    X(T, FreeMegabytes, DiskFree, Seam)
PELM_HOOK_TABLE(UndoMaster_Services, PELM_UNDOMASTER_ENTRIES)

int UndoMaster::UndoLevel = 0;
int64_t UndoMaster::UndoSize = 0;
bool UndoMaster::Changed = false;
bool UndoMaster::RedoMode = false;
bool UndoMaster::SubstRedo = false;

const cStr &UndoMaster::GetFolder() {
    ChooseFolder();
    return s_Folder;
}

cStr UndoMaster::StepPath(int n) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "%08d.dat", n);
    cStr Path = GetFolder();
    Path.Append(Name);
    return Path;
}

void UndoMaster::ResetFolder() {
    RemoveOwnSubFolder();
    if (s_LockFile != -1) close(s_LockFile);
    s_LockFile = -1;
    s_FolderChosen = false;
    s_Folder = "";
    s_MayHaveGap = true;
}

namespace {
BasicUndoMaker *(*s_Kinds[UndoMaster::KindCount + 1])() = {};
} // namespace

void UndoMaster::InstallKind(int Number, BasicUndoMaker *(*Make)()) {
    if (Number >= 1 && Number <= KindCount) s_Kinds[Number] = Make;
}

void UndoMaster::Init() {
    RemoveAllFromDisk();
    RegisterInstalledKinds();
}

void UndoMaster::RegisterInstalledKinds() {
    // The paint mesh's kinds live in this folder; the others are installed by their subsystems.
    PaintMeshUndo_Register();
    for (int n = 1; n <= KindCount; n++) {
        if (s_Kinds[n] != nullptr) RegisterUndoMaker(s_Kinds[n]());
    }
}

void UndoMaster::RegisterUndoMaker(BasicUndoMaker *Maker) {
    if (Maker == nullptr) return;
    for (BasicUndoMaker *m : Makers()) {
        if (m->GetMagic() == Maker->GetMagic()) {
            delete Maker;
            return;
        }
    }
    Makers().push_back(Maker);
}

int UndoMaster::GetMakersCount() { return int(Makers().size()); }

void UndoMaster::SaveUndoInfo(BinStream &s) {
    FILE_WriteBinStream::EnsureThreadEnded();
    // The step's edit may have moved the base mesh: its low-polygon display is built again.
    PMS.LoPolyDirty = true;
    if (SubstRedo || RedoMode) {
        SaveRedoInfo(s);
        return;
    }
    // A step dropped from inside the box that tells of a failed one (its frames ran the
    // dropping code) goes unstored: writing it would fail again and tell again, without end.
    if (s_Telling) {
        comms::CoreWarning("Undo: a step was dropped while the warning about an unstored one is shown");
        KillRedo();
        Changed = true;
        return;
    }
    CheckFreeDiskSpace(200);
    // A step counts, with its level and size, only once its file is there: a level without a
    // file would undo nothing, and a size without one would keep pruning every later step.
    const int64_t Size = s.Size(); // a file stream forgets it once written
    const bool Stored = WriteStep(s, UndoLevel);
    if (Stored) {
        UndoLevel++;
        UndoSize += Size;
        s_ToldNotStored = false;
    }
    KillRedo(); // the scene changed either way
    Changed = true;
    if (!Stored) TellNotUndoable();
}

void UndoMaster::SaveRedoInfo(BinStream &s) {
    if (RedoMode && UndoLevel == 0) return;
    CheckFreeDiskSpace(200);
    const int n = RedoMode ? UndoLevel - 1 : UndoLevel + 1;
    const int64_t Size = s.Size();
    if (WriteStep(s, n)) UndoSize += Size;
    Changed = true;
}

// Every step file from the level up. A gap left by a step that could not be written must not
// keep the records of an abandoned branch beyond it, so after one the folder is listed.
void UndoMaster::KillRedo() {
    for (int n = UndoLevel;; n++) {
        const cStr Path = StepPath(n);
        const int64_t Size = GetFSize(Path.ToCharPtr());
        if (Size == 0) break;
        UndoSize -= Size;
        unlink(Path.ToCharPtr());
    }
    if (!s_MayHaveGap) return;
    for (const std::string &Path : SortedFiles(GetFolder().ToCharPtr())) {
        if (StepNumber(Path) < UndoLevel) continue;
        UndoSize -= GetFSize(Path.c_str());
        unlink(Path.c_str());
    }
    s_MayHaveGap = false;
}

void UndoMaster::Undo() {
    if (!UndoMaster_Services::CheckIfUndoPossible()) return;
    UndoMaster_Services::EnsureFinishedPVB();
    UndoMaster_Services::KillBackup();
    FILE_WriteBinStream::EnsureThreadEnded();
    if (UndoLevel <= 0) return;
    UndoLevel--;
    FILE_ReadBinStream In(StepPath(UndoLevel).ToCharPtr());
    const int64_t Size = In.Valid() ? int64_t(In.Size()) : 0;
    UndoSize -= Size;
    SubstRedo = true;
    Dispatch(In, Size);
    SubstRedo = false;
}

void UndoMaster::Redo() {
    // The low-polygon display meshes are built again from the restored step.
    PMS.LoPolyDirty = true;
    UndoMaster_Services::KillBackup();
    UndoLevel++;
    const cStr Path = StepPath(UndoLevel);
    FILE_ReadBinStream In(Path.ToCharPtr());
    const int64_t Size = In.Valid() ? int64_t(In.Size()) : 0;
    if (Size == 0) {
        UndoLevel--;
        return;
    }
    UndoSize -= Size;
    unlink(Path.ToCharPtr()); // the open stream still reads it
    s_MayHaveGap = true;
    RedoMode = true;
    Dispatch(In, Size);
    RedoMode = false;
}

void UndoMaster::RemoveAllFromDisk() {
    Changed = false;
    s_ToldNotStored = false; // a new history tells of its own first failure
    for (const std::string &Path : SortedFiles(GetFolder().ToCharPtr())) unlink(Path.c_str());
    UndoSize = 0;
    UndoLevel = 0;
    s_MayHaveGap = false;
}

void UndoMaster::CheckFreeDiskSpace(int MinMegabytes) {
    int Free = int(UndoMaster_Services::FreeMegabytes());
    if (Free >= MinMegabytes && UndoSize <= MaxUndoSize) return;
    s_MayHaveGap = true;
    for (const std::string &Path : SortedFiles(GetFolder().ToCharPtr())) {
        UndoSize -= GetFSize(Path.c_str());
        unlink(Path.c_str());
        Free = int(UndoMaster_Services::FreeMegabytes());
        if (Free > MinMegabytes && UndoSize < MaxUndoSize) break;
    }
}

int64_t GetFSize(const char *Path) {
    struct stat Info;
    if (Path == nullptr || stat(Path, &Info) != 0 || !S_ISREG(Info.st_mode)) return 0;
    return int64_t(Info.st_size);
}

int GetFreeMegabytes() { return int(comms::cIO::GetDiskFreeSpace()); }

const char *CreateUndoReport() {
    static std::string Text;
    Text = "(" + std::to_string(UndoMaster::UndoLevel) + ") ";
    for (int n = UndoMaster::UndoLevel - 1; n >= 1 && Text.size() <= 50; n--) {
        FILE *f = std::fopen(UndoMaster::StepPath(n).ToCharPtr(), "rb");
        if (f == nullptr) continue;
        char Magic[4];
        const size_t Got = std::fread(Magic, 1, 4, f);
        std::fclose(f);
        Text.append(Magic, Got);
        Text += ' ';
    }
    return Text.c_str();
}

void UndoMaster_InstallHooks() {
    cPaintMesh_Services::RemoveAllUndoFromDisk = UndoMaster::RemoveAllFromDisk;
    cPaintMesh_Services::SaveUndoInfo = UndoMaster::SaveUndoInfo;
    cPaintMesh_Services::KillRedo = UndoMaster::KillRedo;
    cPaintMesh_Services::SomeChanged = UndoMaster::SomeChanged;
    cFaceUndo_Services::ReplayingStep = [] { return UndoMaster::RedoMode || UndoMaster::SubstRedo; };
    cFaceUndo_Services::SaveRedoInfo = UndoMaster::SaveRedoInfo;
    cFaceUndo_Services::UndoStep = UndoMaster::Undo;
}
