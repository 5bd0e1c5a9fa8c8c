// Reads arbitrary bytes as the voxel tool's preset file. Reading never fails the program:
// whatever the file held, every option ends inside its slider range or list.
#include "app/MC/tools/VoxelSculptTool.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The write folder of this process, removed at exit (plain characters: the exit handler runs
// after the destructors of statics made later).
char Dir[64] = "/tmp/pelm_fuzz_voxpreset_XXXXXX";

void RemoveFolder() {
    const std::string p = std::string(Dir) + "/ToolsPresets";
    unlink((p + "/VoxelToolSets.xml").c_str());
    rmdir(p.c_str());
    rmdir(Dir);
}

std::string File() {
    static const std::string Path = [] {
        if (mkdtemp(Dir) == nullptr) {
            std::abort();
        }
        std::atexit(RemoveFolder);
        mkdir((std::string(Dir) + "/ToolsPresets").c_str(), 0700);
        comms::cIO::SetDefaultSourceWriteFolder(Dir);
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        return std::string(Dir) + "/ToolsPresets/VoxelToolSets.xml";
    }();
    return Path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    const std::string Path = File();
    FILE *f = std::fopen(Path.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    const bool Written = std::fwrite(Data, 1, Size, f) == Size;
    if (std::fclose(f) != 0 || !Written) {
        return 0;
    }
    VoxelSculptTool &T = m_VoxelSculptTool;
    T.RestoreState();
    if (T.PresetMode || T.ClampOptions() != 0) {
        std::abort();
    }
    using V = VoxelSculptTool;
    if (!(V::Spacing >= 0.25f && V::Spacing <= 10.0f) || V::NumAxialClones < 2 || V::NumAxialClones > 16) {
        std::abort();
    }
    return 0;
}
