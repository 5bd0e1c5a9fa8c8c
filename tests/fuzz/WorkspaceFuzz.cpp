// Reads arbitrary bytes as a workspace (first byte even) and writes its pages into the work
// folder of this process, or as a hotkey file (first byte odd). Afterwards the work folder
// holds nothing but "Temp/page_0.xml" to "Temp/page_9.xml", and every hotkey read has an id.
#include "app/options/AppOptions.h"
#include "app/options/DocksLayout.h"
#include "app/render/PlatformShims.h"
#include "app/shell/Layouts.h"
#include "tests/fuzz/FuzzInputFile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

char Dir[64] = "/tmp/pelm_fuzz_workspace_XXXXXX";

void RemoveFolder() {
    const std::string p = std::string(Dir) + "/Temp/";
    for (int Page = 0; Page <= 9; Page++) {
        unlink((p + "page_" + std::to_string(Page) + ".xml").c_str());
    }
    rmdir(p.c_str());
    rmdir(Dir);
}

void MakeFolder() {
    static const bool Made = [] {
        if (mkdtemp(Dir) == nullptr) {
            std::abort();
        }
        std::atexit(RemoveFolder);
        cMain_WorkPath = (std::string(Dir) + "/").c_str();
        ForgetSafeUserFolders();
        return true;
    }();
    (void)Made;
}

// Every entry of Path is allowed by Allowed; "." and ".." skipped.
bool OnlyHolds(const std::string &Path, bool (*Allowed)(const char *)) {
    DIR *d = opendir(Path.c_str());
    if (d == nullptr) {
        return true;
    }
    bool Ok = true;
    while (dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 && !Allowed(e->d_name)) {
            Ok = false;
        }
    }
    closedir(d);
    return Ok;
}

bool PageFileName(const char *n) {
    return std::strlen(n) == 10 && std::strncmp(n, "page_", 5) == 0 && n[5] >= '0' && n[5] <= '9' &&
           std::strcmp(n + 6, ".xml") == 0;
}
bool TempOnly(const char *n) { return std::strcmp(n, "Temp") == 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    if (Size == 0) {
        return 0;
    }
    MakeFolder();
    const char *Path = WriteFuzzInput("workspace", "xml", Data + 1, Size - 1);
    if (Path == nullptr) {
        return 0;
    }
    if ((Data[0] & 1) == 0) {
        ClassArray<_str> List;
        List.SafeReadFromFile(Path);
        WriteWorkspacePages(List);
        if (!OnlyHolds(Dir, TempOnly) || !OnlyHolds(std::string(Dir) + "/Temp", PageFileName)) {
            std::abort();
        }
    } else {
        ClassArray<OneHotKey> Keys;
        Keys.SafeReadFromFile(Path);
        for (int i = 0; i < Keys.Count(); i++) {
            if (Keys[i] == nullptr || Keys[i]->ID.cpchar() == nullptr) {
                std::abort();
            }
        }
    }
    return 0;
}
