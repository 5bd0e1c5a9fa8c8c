// The exchange folder: application links, the watcher, the inbound step and the replies.
#include "app/files/AppExchange.h"

#include "app/files/AskAboutUV.h"
#include "app/files/ExportSettings.h"
#include "app/files/FileCommands.h"
#include "app/files/FileServices.h"

#include "app/MC/tools/QuadDrivers.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelExport.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/options/FileHelpers.h"
#include "app/panels/PenPickers.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/scene/MeshImport.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/MenuServices.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/tools/BasicTool.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cThread.h"
#include "excomms/cMeshLwo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

comms::cList<AppExchangeLink> AppLinks;
comms::cList<comms::cStr> UsedTextures;

comms::cStr ExchangeState::TexOutputPath;
bool ExchangeState::SkipImportDialog = false;
bool ExchangeState::SkipExportDialog = false;
bool ExchangeState::Running = false;

void AddUsedTexture(const char *Path) {
    if (Path != nullptr && Path[0] != 0) {
        UsedTextures.Add(comms::cStr(Path));
    }
}

namespace {

void ExReadSettings() { ReadExpportSettings(); }
void ExSaveSettings() { SaveExportSettings(); }
bool UnifiedExport(PolyMesh &Mesh, const char *Path, int Flags) {
    return MapRoutes_Services::Route("PerformUnifiedExport", Mesh, Path, Flags);
}
bool VoxExport(const char *Path) { return ::ExportVoxMesh(false, Path); }
bool NoRetopoExport(const char *Path) {
    comms::cLog::Warning("The retopology mesh was not exported to \"%s\": no exporter is installed", Path);
    return false;
}
void RetopoImport(const char *Path) {
    BasicTool::ActivateTool("RetopoTool");
    comms::cLog::Warning("\"%s\" was not placed as a retopology reference: no importer is installed", Path);
}
void VoxImport(const char *Path) {
    BasicTool::ActivateTool("VOX_SCULPT_TOOL");
    RootVTree.Tr = comms::cMat4::Identity;
    RootVTree.InvTr = comms::cMat4::Identity;
    RootVTree.Add();
    m_VoxelSculptTool.SetCurrentMode(30, true);
    VoxelSculptTool::TransformMode = 1;
    VoxelSculptTool::OpenRawMesh(Path);
}
void ExPenShape(const char *Path) { AddNewPenShape(Path, true); }
void ExNoProfile(const char *Path) {
    comms::cLog::Warning("\"%s\" was not stored as a profile: no profile importer is installed", Path);
}
void ExRetopologise(const char *Path) { AutoretopoMesh(Path); }
bool SaveVoxelLayer(const char *Path) {
    VoxTreeBranch *b = VoxTreeBranch::Current();
    return b != nullptr && b->SavePMB(false, Path);
}
bool MergeVoxels() { return VoxTreeBranch::Current() != nullptr && VoxTreeBranch::MergePMB() != 0; }
void RestartUV() {
    BasicTool::ActivateTool("uv_mapper_tool");
    if (BasicTool *t = BasicTool::ActiveTool()) {
        t->OnClear();
    }
    BasicTool::ActivateTool("StdPen");
    BasicTool::ActivateTool("uv_mapper_tool");
    PenInterface::NeedRecreate = true;
}

} // namespace

#define PELM_APPEXCHANGE_ENTRIES(X, T)                                                             \
    X(T, ReadExportSettings, ExReadSettings, Seam)                                                 \
    X(T, SaveExportSettings, ExSaveSettings, Seam)                                                 \
    X(T, SetExportMap, ::SetExportMap, Seam)                                                       \
    X(T, SetBoolOpt, ::SetBoolOpt, Seam)                                                           \
    X(T, SetExportEnum, ::SetExportEnum, Seam)                                                     \
    X(T, PerformUnifiedExport, UnifiedExport, Seam)                                                \
    X(T, ExportVoxMesh, VoxExport, Seam)                                                           \
    X(T, SaveRetopoMesh, NoRetopoExport, Hook)                                                     \
    X(T, ImportRetopo, RetopoImport, Hook)                                                         \
    X(T, ImportVoxels, VoxImport, Seam)                                                            \
    X(T, AddPenShape, ExPenShape, Seam)                                                            \
    X(T, ImportMergeProfile, ExNoProfile, Hook)                                                    \
    X(T, ImportCurveProfile, ExNoProfile, Hook)                                                    \
    X(T, Autoretopo, ExRetopologise, Seam)                                                         \
    X(T, SaveCurrentVoxelLayer, SaveVoxelLayer, Seam)                                              \
    X(T, MergeVoxelScene, MergeVoxels, Seam)                                                       \
    X(T, RestartUVTool, RestartUV, Seam)
PELM_HOOK_TABLE(AppExchange_Services, PELM_APPEXCHANGE_ENTRIES)

// ---- paths and small files

namespace {

std::string ExSlashed(std::string s) {
    for (char &c : s) {
        if (c == '\\') {
            c = '/';
        }
    }
    return s;
}

bool ExIsFolder(const std::string &Path) {
    struct stat s;
    return stat(Path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

bool ExIsFile(const std::string &Path) {
    struct stat s;
    return stat(Path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

// The whole file, trailing newlines, returns and blanks removed; false when it is not a
// regular file or cannot be read. A FIFO or device here would block the frame for ever; with
// NoFollow a symbolic link is refused too, so an outside program cannot make us read through it.
bool ReadStripped(const std::string &Path, std::string &Out, size_t Limit = 1 << 16, bool NoFollow = false) {
    Out.clear();
    const int Fd = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (NoFollow ? O_NOFOLLOW : 0));
    if (Fd < 0) {
        return false;
    }
    struct stat s;
    if (fstat(Fd, &s) != 0 || !S_ISREG(s.st_mode)) {
        close(Fd);
        comms::cLog::Warning("\"%s\" is not a regular file; it is not read", Path.c_str());
        return false;
    }
    char Buffer[4096];
    ssize_t n;
    while (Out.size() < Limit && (n = read(Fd, Buffer, sizeof Buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            close(Fd);
            return false;
        }
        Out.append(Buffer, size_t(n));
    }
    close(Fd);
    if (Out.size() > Limit) {
        Out.resize(Limit);
    }
    while (!Out.empty() && (Out.back() == '\n' || Out.back() == '\r' || Out.back() == ' ')) {
        Out.pop_back();
    }
    return true;
}

// Text into Path through a fresh temporary file beside it and a rename; false (logged) on
// failure. The temporary name is new each time and created exclusively, so a link planted
// beside the reply cannot redirect the write.
bool WriteReplaced(const std::string &Path, const std::string &Text) {
    comms::cStr Temp;
    const int Fd = comms::cIO::OpenTempFile(Path.c_str(), &Temp);
    const bool Written = Fd >= 0 && comms::cIO::WriteAll(Fd, Text.data(), Text.size());
    if (Fd < 0 || !comms::cIO::CommitTempFile(Fd, Temp.ToCharPtr(), Path.c_str(), Written)) {
        comms::cLog::Warning("Could not write the exchange reply \"%s\"", Path.c_str());
        return false;
    }
    return true;
}

std::string ExLower(std::string s) {
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return s;
}

} // namespace

bool ExchangePathIsSafe(const std::string &Raw, const char *RequiredExtension) {
    const std::string Path = ExSlashed(Raw);
    if (Path.empty() || Path[0] != '/') {
        return false;
    }
    for (unsigned char c : Path) {
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    size_t Start = 0;
    while (Start <= Path.size()) {
        size_t End = Path.find('/', Start);
        if (End == std::string::npos) {
            End = Path.size();
        }
        if (Path.compare(Start, End - Start, "..") == 0 && End - Start == 2) {
            return false;
        }
        Start = End + 1;
    }
    if (RequiredExtension != nullptr) {
        const size_t n = std::strlen(RequiredExtension);
        if (Path.size() <= n || ExLower(Path.substr(Path.size() - n)) != ExLower(RequiredExtension) ||
            Path[Path.size() - n - 1] == '/') {
            return false;
        }
    }
    const size_t Cut = Path.find_last_of('/');
    return ExIsFolder(Cut == 0 ? std::string("/") : Path.substr(0, Cut));
}

std::string ExchangeFile(const char *Name) {
    const char *Folder = GetSafeUserFolder2("Exchange/");
    std::string Out = ExSlashed(Folder != nullptr ? Folder : "");
    if (!Out.empty() && Out.back() != '/') {
        Out += '/';
    }
    return Out + (Name != nullptr ? Name : "");
}

// ---- application links

void ListAppLinks() {
    AppLinks.Clear();
    comms::cList<comms::cStr> Folders;
    comms::cIO::SearchFolders(ExchangeFile("").c_str(), &Folders);
    for (int i = 0; i < Folders.Count(); i++) {
        std::string Folder = ExSlashed(comms::cIO::EnsureAbsolutePath(Folders[i].ToCharPtr()).ToCharPtr());
        while (!Folder.empty() && Folder.back() == '/') {
            Folder.pop_back();
        }
        std::string Run;
        if (Folder.empty() || !ReadStripped(Folder + "/run.txt", Run)) {
            continue;
        }
        const size_t Cut = Folder.find_last_of('/');
        AppExchangeLink Link;
        Link.Name = Folder.substr(Cut == std::string::npos ? 0 : Cut + 1).c_str();
        Folder += '/';
        Link.Folder = Folder.c_str();
        Link.Run = Run.c_str();
        Link.ExportFile = (Folder + "export.txt").c_str();
        std::string Text;
        if (ReadStripped(Folder + "params.txt", Text)) {
            Link.Params = Text.c_str();
        }
        Link.Extension = "obj";
        if (ReadStripped(Folder + "extension.txt", Text) && !Text.empty()) {
            Link.Extension = Text.substr(0, 9).c_str();
        }
        if (ReadStripped(Folder + "process.txt", Text) && !Text.empty()) {
            Link.Process = Text.c_str();
        } else {
            const std::string Program = ExSlashed(Run);
            std::string Base = Program.substr(Program.find_last_of('/') == std::string::npos
                                                  ? 0
                                                  : Program.find_last_of('/') + 1);
            const size_t Dot = Base.find_last_of('.');
            if (Dot != std::string::npos && Dot > 0) {
                Base.resize(Dot);
            }
            Link.Process = Base.c_str();
        }
        Link.NeedFullTexPath = ExIsFile(Folder + "need_full_tex_path.txt");
        AppLinks.Add(Link);
    }
}

namespace {

// The executable named Name in a folder of PATH; empty when none is.
std::string FindOnPath(const std::string &Name) {
    const char *Path = std::getenv("PATH");
    std::string Folders = Path != nullptr ? Path : "";
    for (size_t Start = 0; Start <= Folders.size();) {
        size_t End = Folders.find(':', Start);
        if (End == std::string::npos) {
            End = Folders.size();
        }
        const std::string Folder = End > Start ? Folders.substr(Start, End - Start) : ".";
        const std::string Candidate = Folder + "/" + Name;
        if (ExIsFile(Candidate) && access(Candidate.c_str(), X_OK) == 0) {
            return Candidate;
        }
        Start = End + 1;
    }
    return std::string();
}

} // namespace

std::string ResolveRunCommand(const std::string &Run, const std::string &LinkFolder, bool &IsProgram) {
    IsProgram = false;
    const std::string Slashed = ExSlashed(Run);
    std::string Folder = LinkFolder;
    if (!Folder.empty() && Folder.back() != '/') {
        Folder += '/';
    }
    // A path is the link folder's when it is not absolute; a bare name is the link folder's
    // file when there is one, else a program on PATH.
    std::string Item = !Slashed.empty() && Slashed[0] == '/' ? Slashed : Folder + Slashed;
    if (Slashed.find('/') == std::string::npos && !ExIsFile(Item)) {
        const std::string Found = FindOnPath(Slashed);
        if (!Found.empty()) {
            IsProgram = true;
            return Slashed;
        }
    }
    if (ExIsFile(Item) || ExIsFolder(Item)) {
        IsProgram = ExIsFile(Item) && access(Item.c_str(), X_OK) == 0;
        return Item;
    }
    return std::string();
}

bool LaunchAppLink(const AppExchangeLink &Link) {
    const std::string Run = Link.Run.ToCharPtr();
    const std::string Params = Link.Params.ToCharPtr();
    if (Run.size() <= 3) {
        return false;
    }
    bool Program = false;
    const std::string Item = ResolveRunCommand(Run, Link.Folder.ToCharPtr(), Program);
    if (Item.empty()) {
        comms::cLog::Warning("The link's program \"%s\" is neither in \"%s\" nor on PATH", Run.c_str(),
                             Link.Folder.ToCharPtr());
        return false;
    }
    // Neither is waited for: a program runs on its own, and the desktop's opener may take its
    // time while the frames go on.
    if (Program) {
        comms::cLog::Message("Starting \"%s\"%s%s%s", Item.c_str(), Params.empty() ? "" : " \"",
                             Params.c_str(), Params.empty() ? "" : "\"");
        return comms::cIO::StartProgram(Item.c_str(), Params.empty() ? nullptr : Params.c_str());
    }
    if (!Params.empty()) {
        comms::cLog::Warning("\"%s\" is a document, not a program: its parameters \"%s\" are not passed on",
                             Item.c_str(), Params.c_str());
    }
    comms::cLog::Message("Opening \"%s\" with the desktop", Item.c_str());
    return comms::cIO::StartProgram("xdg-open", Item.c_str());
}

// ---- the watcher

namespace {

// Stopped and joined at the latest when the program's statics go.
struct ExWatcher {
    ~ExWatcher() { Stop(); }
    void Stop() {
        if (Thread == 0) {
            return;
        }
        {
            std::lock_guard<std::mutex> Hold(Lock);
            StopAsked = true;
        }
        Wake.notify_all();
        comms::cThread::WaitThread(Thread);
        Thread = 0;
        Found.store(false);
    }
    comms::cThread::Handle Thread = 0;
    std::mutex Lock;
    std::condition_variable Wake;
    bool StopAsked = false;
    std::atomic<bool> Found{false};
    std::string Path; // written before the thread starts
};

ExWatcher &TheExWatcher() {
    static ExWatcher w;
    return w;
}

void CheckFileThread(void *Arg) {
    ExWatcher *w = static_cast<ExWatcher *>(Arg);
    long long Size = -1;
    std::unique_lock<std::mutex> Hold(w->Lock);
    while (!w->StopAsked) {
        if (!w->Found.load()) {
            Hold.unlock();
            const bool Settled = ImportFileSettled(w->Path.c_str(), Size);
            Hold.lock();
            if (Settled) {
                w->Found.store(true);
                Size = -1;
            }
        }
        w->Wake.wait_for(Hold, std::chrono::milliseconds(ExchangeWatcher::PollMs.load()), [w] { return w->StopAsked; });
    }
}

} // namespace

std::atomic<int> ExchangeWatcher::PollMs{1000};

bool ImportFileSettled(const char *Path, long long &Size) {
    struct stat s;
    if (Path == nullptr || lstat(Path, &s) != 0 || !S_ISREG(s.st_mode)) {
        Size = -1;
        return false;
    }
    const bool Same = Size == (long long)s.st_size;
    Size = (long long)s.st_size;
    return Same;
}

void ExchangeWatcher::Start() {
    ExWatcher &w = TheExWatcher();
    if (w.Thread != 0) {
        return;
    }
    w.Path = ExchangeFile("import.txt");
    w.StopAsked = false;
    w.Thread = comms::cThread::CreateThread(CheckFileThread, &w);
}

void ExchangeWatcher::Stop() { TheExWatcher().Stop(); }

bool ExchangeWatcher::Started() { return TheExWatcher().Thread != 0; }
bool ExchangeWatcher::Found() { return TheExWatcher().Found.load(); }
void ExchangeWatcher::ClearFound() { TheExWatcher().Found.store(false); }

// ---- the inbound step

namespace {

enum class DirectiveKind { SkipImport, SkipExport, TexOutput, Map, Bool, VoxelFlag, Enum };

struct Directive {
    const char *Key;
    DirectiveKind Kind;
    int Index;
    bool *Flag;
};

const Directive Directives[] = {
    {"[SkipImport]", DirectiveKind::SkipImport, 0, nullptr},
    {"[SkipExport]", DirectiveKind::SkipExport, 0, nullptr},
    {"[TexOutput:", DirectiveKind::TexOutput, 0, nullptr},
    {"[ExportColor=", DirectiveKind::Map, 0, nullptr},
    {"[ExportSpecular=", DirectiveKind::Map, 1, nullptr},
    {"[ExportNormalmap=", DirectiveKind::Map, 2, nullptr},
    {"[ExportDispl=", DirectiveKind::Map, 3, nullptr},
    {"[PickSourcePositions=", DirectiveKind::Bool, 0, nullptr},
    {"[PickDepthFromLayer0=", DirectiveKind::Bool, 1, nullptr},
    {"[MergeToSeparateVolumes=", DirectiveKind::VoxelFlag, 0, &VoxelSculptTool::MergeToSeparateVolumes},
    {"[MergeToSeparateInstances=", DirectiveKind::VoxelFlag, 0, &VoxelSculptTool::MergeToSeparateInstances},
    {"[RespectNegativeVolumes=", DirectiveKind::VoxelFlag, 0, &VoxelSculptTool::RespectNegativeVolumes},
    {"[MergeAsSkin=", DirectiveKind::VoxelFlag, 0, &VoxelSculptTool::MergeAsSkin},
    {"[MergeWithoutVoxelizing=", DirectiveKind::VoxelFlag, 0, &VoxelSculptTool::MergeWithoutVoxelizing},
    {"[DisplDepth=", DirectiveKind::Enum, 0, nullptr},
    {"[DisplNorm=", DirectiveKind::Enum, 1, nullptr},
    {"[DisplExt=", DirectiveKind::Enum, 2, nullptr},
    {"[ColorFileExtension=", DirectiveKind::Enum, 3, nullptr},
    {"[SpecNormExtension=", DirectiveKind::Enum, 4, nullptr},
    {"[ExportResolution=", DirectiveKind::Enum, 5, nullptr},
};

// Whether the existing folder of Path lies inside the user's home folder, links resolved: an
// outside program may not send our textures into the system's folders.
bool FolderInsideHome(const std::string &Path) {
    const char *Home = std::getenv("HOME");
    const size_t Cut = Path.find_last_of('/');
    if (Home == nullptr || Home[0] == 0 || Cut == std::string::npos) {
        return false;
    }
    char RealHome[PATH_MAX], RealFolder[PATH_MAX];
    if (realpath(Home, RealHome) == nullptr || realpath(Path.substr(0, Cut + 1).c_str(), RealFolder) == nullptr) {
        return false;
    }
    const std::string Root = RealHome, Folder = RealFolder;
    return Folder == Root || (Folder.compare(0, Root.size(), Root) == 0 && Folder.size() > Root.size() &&
                              (Root == "/" || Folder[Root.size()] == '/'));
}

// The text after "[TexOutput:" without trailing "]" and blanks; kept only when its folder
// exists inside the user's home and it is a path the program may write.
void TakeTexOutput(const char *At) {
    std::string Text = At + std::strlen("[TexOutput:");
    const size_t Close = Text.find(']');
    if (Close != std::string::npos) {
        Text.resize(Close);
    }
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t')) {
        Text.pop_back();
    }
    while (!Text.empty() && Text.front() == ' ') {
        Text.erase(0, 1);
    }
    std::string Probe = ExSlashed(Text);
    if (!Probe.empty() && Probe.back() == '/') {
        Probe += "x";
    }
    if (!ExchangePathIsSafe(Probe, nullptr) || !FolderInsideHome(Probe)) {
        comms::cLog::Warning("The exchange's texture output \"%s\" was refused", Text.c_str());
        return;
    }
    ExchangeState::TexOutputPath = Text.c_str();
}

void ApplyDirectives(const char *Line) {
    for (const Directive &d : Directives) {
        const char *At = std::strstr(Line, d.Key);
        if (At == nullptr) {
            continue;
        }
        const int Value = getoptv(Line, d.Key);
        switch (d.Kind) {
        case DirectiveKind::SkipImport: ExchangeState::SkipImportDialog = true; break;
        case DirectiveKind::SkipExport: ExchangeState::SkipExportDialog = true; break;
        case DirectiveKind::TexOutput: TakeTexOutput(At); break;
        case DirectiveKind::Map:
            if (Value >= 0) {
                AppExchange_Services::SetExportMap(d.Index, Value != 0);
            }
            break;
        case DirectiveKind::Bool:
            if (Value >= 0) {
                AppExchange_Services::SetBoolOpt(d.Index, Value != 0);
            }
            break;
        case DirectiveKind::VoxelFlag:
            if (Value >= 0) {
                *d.Flag = Value != 0;
            }
            break;
        case DirectiveKind::Enum:
            if (const char *Text = getopts(Line, d.Key)) {
                const std::string Copy = Text;
                AppExchange_Services::SetExportEnum(d.Index, Copy.c_str());
            }
            break;
        }
    }
}

enum class ExRoute { None, DP, Vertex, Ptex, UV, Ref, Scene, SaveScene, SaveVoxel, MergeVoxel, Retopo, Vox, Alpha,
                   Prim, Curve, Autopo };

struct ExCommand {
    const char *Name;
    ExRoute How;
    bool Asks;          // asks merge-or-new over an open scene
    bool SetsReturn;    // line 2 becomes the return path
};

const ExCommand ExCommands[] = {
    {"[ppp]", ExRoute::DP, true, true},        {"[mv]", ExRoute::Vertex, true, true},
    {"[ptex]", ExRoute::Ptex, true, true},     {"[uv]", ExRoute::UV, true, true},
    {"[ref]", ExRoute::Ref, true, false},      {"[PMB]", ExRoute::Scene, true, false},
    {"[SavePMB]", ExRoute::SaveScene, false, false}, {"[SaveCurPMB]", ExRoute::SaveVoxel, false, false},
    {"[MergePMB]", ExRoute::MergeVoxel, false, false}, {"[retopo]", ExRoute::Retopo, false, true},
    {"[vox]", ExRoute::Vox, false, true},      {"[alpha]", ExRoute::Alpha, false, false},
    {"[prim]", ExRoute::Prim, false, false},   {"[curv]", ExRoute::Curve, false, false},
    {"[autopo]", ExRoute::Autopo, false, true},
};

const ExCommand *FindCommand(const std::string &Name) {
    for (const ExCommand &c : ExCommands) {
        if (Name == c.Name) {
            return &c;
        }
    }
    return nullptr;
}

bool SceneHoldsSomething() { return PMS.Faces.Count() > 0 || HasCubesInfo(); }

ClassArray<_str> &MergeButtons() {
    static ClassArray<_str> List;
    if (List.Count() == 0) {
        for (const char *Key : {"Merge", "NewScane", "Cancel"}) {
            List.Add(new _str(TextManager::GetText(Key)));
        }
    }
    return List;
}

void RunCommand(const ExCommand &c, PolyMesh &Target, PolyMesh *Reference, const char *Path) {
    switch (c.How) {
    case ExRoute::None: break;
    case ExRoute::DP:
    case ExRoute::UV: FileCommands_Services::ImportDPMesh(Target, Reference, Path); break;
    case ExRoute::Vertex: FileCommands_Services::ReadObj(Target, Path, Reference, false); break;
    case ExRoute::Ptex: FileCommands_Services::ReadObj(Target, Path, Reference, true); break;
    case ExRoute::Ref: FileCommands_Services::ImportRefMesh(Target, nullptr, Path); break;
    case ExRoute::Scene: FileCommands_Services::LoadMesh(Target, Path); break;
    case ExRoute::SaveScene:
        if (ExchangePathIsSafe(Path, ".pmb")) {
            FileCommands_Services::SaveMesh(PMS, Path);
        } else {
            comms::cLog::Warning("The exchange's scene save to \"%s\" was refused", Path);
        }
        break;
    case ExRoute::SaveVoxel:
        if (ExchangePathIsSafe(Path, ".pmb")) {
            AppExchange_Services::SaveCurrentVoxelLayer(Path);
        } else {
            comms::cLog::Warning("The exchange's voxel layer save to \"%s\" was refused", Path);
        }
        break;
    case ExRoute::MergeVoxel: AppExchange_Services::MergeVoxelScene(); break;
    case ExRoute::Retopo: AppExchange_Services::ImportRetopo(Path); break;
    case ExRoute::Vox: AppExchange_Services::ImportVoxels(Path); break;
    case ExRoute::Alpha: AppExchange_Services::AddPenShape(Path); break;
    case ExRoute::Prim: AppExchange_Services::ImportMergeProfile(Path); break;
    case ExRoute::Curve: AppExchange_Services::ImportCurveProfile(Path); break;
    case ExRoute::Autopo: AppExchange_Services::Autoretopo(Path); break;
    }
}

// Splits at newlines, returns and "\r\n", stripping trailing blanks. The first three lines
// keep their places even when blank: an empty return path must not move the command up into
// its line. Empty lines after them vanish.
std::vector<std::string> ExSplitLines(const std::string &Text) {
    std::vector<std::string> Lines;
    std::string Line;
    for (size_t i = 0; i <= Text.size(); i++) {
        const char c = i < Text.size() ? Text[i] : '\n';
        if (c == '\n' || c == '\r' || c == 0) {
            if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') {
                i++;
            }
            while (!Line.empty() && Line.back() == ' ') {
                Line.pop_back();
            }
            if (!Line.empty() || Lines.size() < 3) {
                Lines.push_back(Line);
            }
            Line.clear();
        } else {
            Line += c;
        }
    }
    return Lines;
}

bool InboundRuns = false;

void HandleInbound() {
    const std::string ImportPath = ExchangeFile("import.txt");
    struct stat s;
    if (lstat(ImportPath.c_str(), &s) != 0) {
        return;
    }
    // A link or a FIFO under the name is taken away unread: only a file written there counts.
    if (!S_ISREG(s.st_mode)) {
        comms::cLog::Warning("\"%s\" is not a regular file; it was removed unread", ImportPath.c_str());
        unlink(ImportPath.c_str());
        return;
    }
    if ((long long)s.st_size > MaxImportBytes) {
        const std::string Aside = ExchangeFile("import.rejected.txt");
        comms::cLog::Warning("\"%s\" holds %lld bytes, more than %lld: moved aside as \"%s\"", ImportPath.c_str(),
                             (long long)s.st_size, MaxImportBytes, Aside.c_str());
        std::rename(ImportPath.c_str(), Aside.c_str());
        return;
    }
    std::string Text;
    if (s.st_size <= 0 || !ReadStripped(ImportPath, Text, size_t(MaxImportBytes), true) || Text.empty()) {
        return;
    }
    const std::vector<std::string> Lines = ExSplitLines(Text);
    const std::string File = Lines.size() > 0 ? Lines[0] : "";
    const std::string Return = Lines.size() > 1 ? Lines[1] : "";
    const std::string CommandName = Lines.size() > 2 && !Lines[2].empty() ? Lines[2] : "[ppp]";

    ExchangeState::SkipImportDialog = false;
    ExchangeState::SkipExportDialog = false;
    ExchangeState::TexOutputPath = "";
    AppExchange_Services::ReadExportSettings();
    for (size_t i = 3; i < Lines.size(); i++) {
        ApplyDirectives(Lines[i].c_str());
    }
    AppExchange_Services::SaveExportSettings();
    comms::cIO::RemoveFile(ImportPath.c_str());
    if (File.empty()) {
        return;
    }
    const ExCommand *c = FindCommand(CommandName);
    if (c == nullptr) {
        comms::cLog::Warning("The exchange command \"%s\" is not known; nothing was imported", CommandName.c_str());
    }
    bool Merging = false;
    if (c != nullptr && c->Asks && SceneHoldsSomething()) {
        const int Answer = FileCommands_Services::Ask("MERGE_OR_NEW", " ", MergeButtons(), 2, nullptr);
        if (Answer == 1) {
            Merging = true;
        } else if (Answer == 2) {
            const int Save = FileCommands_Services::Ask("WANT_TO_SAVE_BEFORE_CLEAR", " ",
                                                        StdButtons::SaveContinueCancel(), 2, nullptr);
            // A save that was cancelled or failed ends the step as Cancel does: the scene and its
            // undo files are the user's only copy of the work.
            if ((Save != 1 && Save != 2) || (Save == 1 && !PenInterface::SaveMesh())) {
                ExchangeState::SkipImportDialog = false;
                return;
            }
            if (Save == 1) {
                UndoMaster::RemoveAllFromDisk();
            }
        } else {
            ExchangeState::SkipImportDialog = false;
            return;
        }
    }
    std::unique_ptr<PolyMesh> Local(Merging ? new PolyMesh : nullptr);
    PolyMesh &Target = Merging ? *Local : PMS;
    PolyMesh *Reference = Merging ? &PMS : nullptr;
    ExchangeState::Running = true;
    ExchangeImportRuns = true;
    const bool SetsReturn = c != nullptr && c->SetsReturn;
    const bool ReturnSafe = SetsReturn && ExchangePathIsSafe(Return, nullptr);
    if (SetsReturn && !ReturnSafe) {
        comms::cLog::Warning("The exchange's return path \"%s\" was refused", Return.c_str());
    }
    auto KeepReturn = [&] {
        if (SetsReturn) {
            PMS.StoredPath = ReturnSafe ? Return.c_str() : "";
            PMS.StoredPathUnconfirmed = false;
        }
    };
    KeepReturn();
    const int Layer = PMS.CurrLayer;
    if (c != nullptr) {
        RunCommand(*c, Target, Reference, File.c_str());
    }
    // The mesh import remembers the imported file as the scene's path; the work must go back
    // to the return path, not over the model it came from.
    KeepReturn();
    ExchangeImportRuns = false;
    ExchangeState::Running = false;
    if (Merging) {
        PMS.CombineWith(Local.get());
        PMS.CurrLayer = Layer;
    }
    ExchangeState::SkipImportDialog = false;
    if (c != nullptr && c->How == ExRoute::UV) {
        AppExchange_Services::RestartUVTool();
    }
}

} // namespace

void RunInboundStep() {
    if (PenInterface::FileCommandBusy || InboundRuns) {
        return;
    }
    // The boxes of the import run frames; the guard keeps drops, autosaves and this step out.
    InboundRuns = true;
    {
        FileCommandGuard Busy;
        HandleInbound();
    }
    InboundRuns = false;
}

void ProcessExternalFiles() {
    if (PenInterface::FileCommandBusy || InboundRuns) {
        return;
    }
    if (!ExchangeWatcher::Started()) {
        ExchangeWatcher::Start();
    }
    if (!ExchangeWatcher::Found()) {
        return;
    }
    RunInboundStep();
    ExchangeWatcher::ClearFound();
}

// ---- outbound

namespace {

// The export path made absolute; false (logged) when it may not be written, or when a return
// path read from a scene file is refused by the user.
bool CheckExportPath(comms::cStr &Path, bool FromReturnPath) {
    Path = comms::cIO::EnsureAbsolutePath(Path.ToCharPtr());
    if (!ExchangePathIsSafe(Path.ToCharPtr(), nullptr)) {
        comms::cLog::Warning("The export to \"%s\" was refused: not a writable absolute path", Path.ToCharPtr());
        return false;
    }
    if (FromReturnPath && PMS.StoredPathUnconfirmed) {
        const std::string Text = std::string("#") + TextManager::GetText("EXPORT_TO_STORED_PATH") + "\n" +
                                 Path.ToCharPtr();
        if (FileCommands_Services::Ask(Text.c_str(), " ", StdButtons::YesNo(), 0, nullptr) != 1) {
            return false;
        }
        PMS.StoredPathUnconfirmed = false;
    }
    return true;
}

std::string TexturesText() {
    std::string Text;
    for (int i = 0; i < UsedTextures.Count(); i++) {
        Text += UsedTextures[i].ToCharPtr();
        Text += '\n';
    }
    return Text;
}

void WriteReplies(comms::cStr &Exported, const std::string &ReplyFile) {
    comms::cIO::CreatePath(ExchangeFile("").c_str());
    WriteReplaced(ExchangeFile("textures.txt"), TexturesText());
    UsedTextures.Clear();
    if (!LastSavedPMBFile.IsEmpty()) {
        WriteReplaced(ExchangeFile("last_saved_pmb_file.txt"), LastSavedPMBFile.ToCharPtr());
    }
    WriteReplaced(ReplyFile, Exported.ToCharPtr());
}

enum class ExWhat { Scene, Voxels, Retopo };

bool ExportWhat(ExWhat w, const comms::cStr &Path) {
    switch (w) {
    case ExWhat::Scene: return AppExchange_Services::PerformUnifiedExport(PMS, Path.ToCharPtr(), 0);
    case ExWhat::Voxels: return AppExchange_Services::ExportVoxMesh(Path.ToCharPtr());
    case ExWhat::Retopo: return AppExchange_Services::SaveRetopoMesh(Path.ToCharPtr());
    }
    return false;
}

void BringBack(ExWhat w) {
    FileCommandGuard Busy;
    comms::cStr Path = PMS.StoredPath;
    if (Path.IsEmpty() || !CheckExportPath(Path, true)) {
        return;
    }
    if (w == ExWhat::Scene) {
        ExchangeState::Running = true;
        AppExchange::NeedFullTexPathNow = !ExchangeState::TexOutputPath.IsEmpty();
    } else {
        UsedTextures.Clear();
    }
    const bool Done = ExportWhat(w, Path);
    AppExchange::NeedFullTexPathNow = false;
    ExchangeState::Running = false;
    if (Done) {
        PostExport(Path);
    }
}

void ExportToLink(ExWhat w, int Link) {
    FileCommandGuard Busy;
    if (Link < 0 || Link >= AppLinks.Count()) {
        return;
    }
    if (w != ExWhat::Scene) {
        UsedTextures.Clear();
    }
    if (w != ExWhat::Retopo) {
        AppExchange::NeedFullTexPathNow = AppLinks[Link].NeedFullTexPath;
    }
    comms::cStr Path;
    if (GetExpFileName(Link, Path) && CheckExportPath(Path, false) && ExportWhat(w, Path)) {
        comms::cStr Reply = AppLinks[Link].ExportFile;
        PostExport2(Path, Reply);
    }
    AppExchange::NeedFullTexPathNow = false;
}

} // namespace

bool GetExpFileName(int Link, comms::cStr &Path) {
    if (Link < 0 || Link >= AppLinks.Count()) {
        return false;
    }
    const AppExchangeLink &l = AppLinks[Link];
    if (l.Run.Length() > 3 &&
        (l.Process.Length() < 3 || !comms::cIO::CheckProcessInMemory(l.Process.ToCharPtr()))) {
        LaunchAppLink(l);
    }
    SaveFileDialog Dialog;
    const std::string Label = std::string(l.Extension.ToCharPtr()) + " files";
    const std::string Pattern = std::string("*.") + l.Extension.ToCharPtr();
    Dialog.AddFilter(Label.c_str(), Pattern.c_str());
    Dialog.SetDefaultExtension(l.Extension.ToCharPtr());
    EnsureUD(ObjDir);
    if (!RunFileDialog(Dialog, ObjDir, "SAVEOBJ") || Dialog.GetFilePath() == nullptr ||
        Dialog.GetFilePath()[0] == 0) {
        return false;
    }
    Path = Dialog.GetFilePath();
    comms::cIO::ReplaceReadPath(&Path);
    return true;
}

void SaveChangedFiles() { BringBack(ExWhat::Scene); }
void SaveChangedVoxelFiles() { BringBack(ExWhat::Voxels); }
void SaveRetopoFiles() { BringBack(ExWhat::Retopo); }
void SaveChangedFilesEx(int Link) { ExportToLink(ExWhat::Scene, Link); }
void SaveChangedVoxelFilesEx(int Link) { ExportToLink(ExWhat::Voxels, Link); }
void SaveRetopoFilesEx(int Link) { ExportToLink(ExWhat::Retopo, Link); }

void PostExport(comms::cStr &ExportedPath) { WriteReplies(ExportedPath, ExchangeFile("export.txt")); }

void PostExport2(comms::cStr &ExportedPath, comms::cStr &ExportFile) {
    const std::string Reply = ExSlashed(ExportFile.ToCharPtr());
    // A link's reply goes into its own folder under the exchange folder, nowhere else.
    const std::string Root = ExchangeFile("");
    if (Reply.compare(0, Root.size(), Root) != 0 || Reply.find("/../") != std::string::npos) {
        comms::cLog::Warning("The link reply \"%s\" lies outside the exchange folder", Reply.c_str());
        UsedTextures.Clear();
        return;
    }
    WriteReplies(ExportedPath, Reply);
}

// ---- installation

void AppExchange_InstallHooks() {
    cShell_Services::ProcessExternalFiles = ProcessExternalFiles;
    cMenu_Services::ListAppLinks = [](ClassArray<_str> &Names) {
        ListAppLinks();
        for (int i = 0; i < AppLinks.Count(); i++) {
            Names.Add(new _str(AppLinks[i].Name.ToCharPtr()));
        }
    };
    cMenu_Services::Commands[int(MenuCommand::SaveChangedFiles)] = [](intptr_t, intptr_t) {
        SaveChangedFiles();
        return true;
    };
    cMenu_Services::Commands[int(MenuCommand::SaveChangedVoxelFiles)] = [](intptr_t, intptr_t) {
        SaveChangedVoxelFiles();
        return true;
    };
    cMenu_Services::Commands[int(MenuCommand::SaveRetopoFiles)] = [](intptr_t, intptr_t) {
        SaveRetopoFiles();
        return true;
    };
    cMenu_Services::Commands[int(MenuCommand::SaveChangedFilesEx)] = [](intptr_t a, intptr_t) {
        SaveChangedFilesEx(int(a));
        return true;
    };
    cMenu_Services::Commands[int(MenuCommand::SaveChangedVoxelFilesEx)] = [](intptr_t a, intptr_t) {
        SaveChangedVoxelFilesEx(int(a));
        return true;
    };
    cMenu_Services::Commands[int(MenuCommand::SaveRetopoFilesEx)] = [](intptr_t a, intptr_t) {
        SaveRetopoFilesEx(int(a));
        return true;
    };
    MeshImport_Services::SkipImport = [] { return ExchangeState::Running && ExchangeState::SkipImportDialog; };
    AskAboutUV_Services::SkipImport = [] { return ExchangeState::SkipImportDialog; };
}
