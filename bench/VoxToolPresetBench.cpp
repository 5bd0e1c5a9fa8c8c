// The voxel tool reading its whole preset file (RestoreState: the file read and parsed, every
// element looked up among the tool's members and its value set, the options clamped) against
// libxml2 parsing the same file with xmlReadFile and visiting every element.
#include "app/MC/tools/VoxelSculptTool.h"
#include "comms/core/cIO.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string g_Folder;

struct FolderGuard {
    ~FolderGuard() {
        if (!g_Folder.empty() && g_Folder != "/tmp") {
            std::error_code Ignored;
            std::filesystem::remove_all(g_Folder, Ignored);
        }
    }
} g_Guard;

// The preset file, written once by the tool with every member.
const std::string &PresetPath() {
    static std::string Path;
    if (Path.empty()) {
        char Pattern[] = "/tmp/pelm-voxpreset-XXXXXX";
        const char *Made = mkdtemp(Pattern);
        g_Folder = Made != nullptr ? Made : "/tmp";
        comms::cIO::SetDefaultSourceWriteFolder(g_Folder.c_str());
        m_VoxelSculptTool.StoreState();
        Path = g_Folder + "/ToolsPresets/VoxelToolSets.xml";
    }
    return Path;
}

void BM_VoxToolRestoreState(benchmark::State &State) {
    PresetPath();
    for (auto _ : State) {
        benchmark::DoNotOptimize(m_VoxelSculptTool.RestoreState());
    }
}
BENCHMARK(BM_VoxToolRestoreState)->Unit(benchmark::kMicrosecond);

int Visit(xmlNodePtr n) {
    int Count = 0;
    for (xmlNodePtr c = n; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            Count += 1 + Visit(c->children);
        }
    }
    return Count;
}

void BM_Libxml2ReadFile(benchmark::State &State) {
    const std::string &Path = PresetPath();
    int Elements = 0;
    for (auto _ : State) {
        // The group names ("Move::1") are no XML names with namespaces: not reported.
        xmlDocPtr Doc = xmlReadFile(Path.c_str(), nullptr, XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (Doc == nullptr) {
            State.SkipWithError("the preset file did not parse");
            return;
        }
        Elements = Visit(xmlDocGetRootElement(Doc));
        benchmark::DoNotOptimize(Elements);
        xmlFreeDoc(Doc);
    }
    State.counters["elements"] = Elements;
}
BENCHMARK(BM_Libxml2ReadFile)->Unit(benchmark::kMicrosecond);

} // namespace
