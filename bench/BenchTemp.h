// The benches' temporary folders: each bench process has a private one (BenchEnv.cpp) for what
// it writes, so that nothing lands in the build or source tree.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace benchsupport {

// A folder Name inside the bench's private temporary folder (BenchEnv.cpp), made if missing;
// the caller's own temporary folder when the bench has none.
inline std::string TempFolder(const char *Name) {
    const char *Root = std::getenv("PELM_BENCH_TMP");
    std::string Folder = std::string(Root != nullptr && Root[0] == '/' ? Root : "/tmp") + "/" + Name;
    mkdir(Folder.c_str(), 0700);
    return Folder;
}

// A folder in the bench's temporary one whose entries link to those of the data folder From:
// the program reads its data through it and writes its log beside it, out of the build tree.
// Empty when it cannot be made.
inline std::string LinkedDataFolder(const char *From) {
    const std::string To = TempFolder("data");
    DIR *Dir = opendir(From);
    if (Dir == nullptr) {
        return std::string();
    }
    while (const dirent *e = readdir(Dir)) {
        // The log of an earlier run beside the data is no part of it.
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 ||
            std::strcmp(e->d_name, "Log.txt") == 0) {
            continue;
        }
        const std::string Target = std::string(From) + "/" + e->d_name;
        symlink(Target.c_str(), (To + "/" + e->d_name).c_str());
    }
    closedir(Dir);
    return To;
}

} // namespace benchsupport
