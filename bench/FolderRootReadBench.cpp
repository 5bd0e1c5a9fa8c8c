// The mesh folder tree read from a generated tree of 10,000 files in 500 folders (half of the
// files mesh files), against find listing the same tree; one run. The tree is read afresh by
// a new browser, and re-read by one that holds it already (as after a file command). Wall
// time, since find works in a process of its own.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/FolderRootMeshes.h"
#include "app/ui/FolderRoot.h"
#include "comms/core/cCoreHooks.h"

namespace {

constexpr int TopFolders = 25, SubFolders = 19, FilesPerFolder = 20; // 25 + 25 * 19 = 500 folders

// The generated tree, removed when the program ends.
class Tree {
public:
    Tree() {
        std::string Pattern = (std::filesystem::temp_directory_path() / "pelm-bench-folders-XXXXXX").string();
        const char *Made = mkdtemp(Pattern.data());
        m_Root = Made != nullptr ? Made : "";
        static const char *const Ext[] = {"obj", "fbx", "png", "txt", "stl"};
        int Files = 0;
        auto Fill = [&](const std::string &Folder) {
            std::filesystem::create_directories(Folder);
            for (int f = 0; f < FilesPerFolder; f++, Files++) {
                const std::string Name = Folder + "/file" + std::to_string(f) + "." + Ext[Files % 5];
                if (FILE *Out = std::fopen(Name.c_str(), "w")) {
                    std::fclose(Out);
                }
            }
        };
        for (int t = 0; t < TopFolders; t++) {
            const std::string Top = m_Root + "/folder" + std::to_string(t);
            Fill(Top);
            for (int s = 0; s < SubFolders; s++) {
                Fill(Top + "/sub" + std::to_string(s));
            }
        }
    }
    ~Tree() {
        std::error_code Ignored;
        std::filesystem::remove_all(m_Root, Ignored);
    }
    const std::string &Root() const { return m_Root; }

private:
    std::string m_Root;
};

const Tree &TheTree() {
    static Tree t;
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    FolderRootHooks::IsMeshFile = FolderRoot_IsMeshFile;
    return t;
}

int CountNodes(const FolderRoot &Node) {
    int n = Node.SubItems.Count();
    for (int i = 0; i < Node.SubItems.Count(); i++) {
        n += CountNodes(*Node.SubItems[i]);
    }
    return n;
}

void FolderRootReadFresh(benchmark::State &State) {
    const Tree &t = TheTree();
    int Nodes = 0;
    for (auto _ : State) {
        ObjBrowser *b = new ObjBrowser;
        b->Read(t.Root().c_str());
        State.PauseTiming();
        Nodes = CountNodes(b->Root);
        delete b;
        State.ResumeTiming();
    }
    State.counters["nodes"] = Nodes;
}
BENCHMARK(FolderRootReadFresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void FolderRootReRead(benchmark::State &State) {
    const Tree &t = TheTree();
    ObjBrowser b;
    b.Read(t.Root().c_str());
    for (auto _ : State) {
        b.Refresh();
    }
    State.counters["nodes"] = CountNodes(b.Root);
}
BENCHMARK(FolderRootReRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// find's whole listing read through a pipe, as a program that lists a tree would.
void FindListing(benchmark::State &State) {
    const Tree &t = TheTree();
    long Lines = 0;
    std::vector<char> Buffer(1 << 16);
    for (auto _ : State) {
        int Pipe[2];
        if (pipe(Pipe) != 0) {
            State.SkipWithError("pipe failed");
            break;
        }
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
        posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
        std::string Root = t.Root();
        char Find[] = "find";
        char *Argv[] = {Find, Root.data(), nullptr};
        pid_t Pid = 0;
        const int Spawned = posix_spawnp(&Pid, "find", &Actions, nullptr, Argv, environ);
        posix_spawn_file_actions_destroy(&Actions);
        close(Pipe[1]);
        Lines = 0;
        for (ssize_t n; (n = read(Pipe[0], Buffer.data(), Buffer.size())) > 0;) {
            for (ssize_t i = 0; i < n; i++) {
                Lines += Buffer[size_t(i)] == '\n';
            }
        }
        close(Pipe[0]);
        int Status = 0;
        if (Spawned != 0 || waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
            State.SkipWithError("find failed");
            break;
        }
    }
    State.counters["lines"] = double(Lines);
}
BENCHMARK(FindListing)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
