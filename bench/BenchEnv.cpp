// Linked into every bench: before main, the process gets a private temporary folder of its own,
// removed at exit, so that no bench writes into the build tree or needs the caller's session.
// - XDG_RUNTIME_DIR, when unset or relative, names "xdg" in it (mode 0700): the GL benches' window
//   system and the voxel traces want a folder private to the user.
// - The working folder is "work" in it, so that files written by relative name land there.
// - The engine's default file folder is "files" in it, not the bench's own folder in the build
//   tree: a bench that names no data folder reads nothing there, and what it writes by name
//   (logs, "Temp") lands here. A bench that names its data folder sets its own.
// - PELM_BENCH_TMP names the folder, for the benches' data and log folders (BenchTemp.h).
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string FilesFolder;

void UseFilesFolder(comms::cStr *Folder) { *Folder = FilesFolder.c_str(); }

int RemoveEntry(const char *Path, const struct stat *, int, struct FTW *) { return remove(Path); }

struct BenchEnv {
    std::string Root;

    BenchEnv() {
        const char *Tmp = std::getenv("TMPDIR");
        std::string Name = std::string(Tmp != nullptr && Tmp[0] == '/' ? Tmp : "/tmp") + "/pelm_bench_XXXXXX";
        if (mkdtemp(Name.data()) == nullptr) {
            std::perror("bench: no temporary folder");
            return;
        }
        Root = Name;
        setenv("PELM_BENCH_TMP", Root.c_str(), 1);
        const char *Xdg = std::getenv("XDG_RUNTIME_DIR");
        if (Xdg == nullptr || Xdg[0] != '/') {
            const std::string Own = Root + "/xdg";
            if (mkdir(Own.c_str(), 0700) == 0) {
                setenv("XDG_RUNTIME_DIR", Own.c_str(), 1);
            }
        }
        FilesFolder = Root + "/files";
        if (mkdir(FilesFolder.c_str(), 0700) == 0) {
            comms::cMain_OnInitPath = UseFilesFolder;
        }
        const std::string Work = Root + "/work";
        if (mkdir(Work.c_str(), 0700) != 0 || chdir(Work.c_str()) != 0) {
            std::perror("bench: no work folder");
        }
    }

    ~BenchEnv() {
        if (!Root.empty()) {
            nftw(Root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        }
    }
};

BenchEnv Env;

} // namespace
