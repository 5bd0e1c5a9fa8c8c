// 1,000 primitive undo steps of the box primitive: each records the active primitive
// (VoxPrimUndo::Write: the primitive saved and its text serialised into a record) and replays
// the record (VoxPrimUndo::Undo: the text parsed, written to "tet.xml", the primitive made
// again from it and put in place), against libxml2 parsing the same 1,000 texts (member names made XML names) from memory,
// serialising each tree back to text and saving it to the same file in the same way. The records stay in
// memory on both sides; the undo store's files are left out. Both write "tet.xml" safely
// (a flushed temporary file renamed over it). The ratio of the two times
// (ours / libxml2's) is the figure of interest.
#include "app/MC/prims/CubPrim.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/core/BinStream.h"
#include "comms/core/cIO.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Steps = 1000;

struct World {
    std::string Folder;
    std::vector<std::string> Texts; // one record's text per step
    // The same texts for libxml2: the members' names ("%$px", "$ax") are no XML names, so
    // their '%' and '$' become '_' (same length, same tree).
    std::vector<std::string> XmlTexts;
    World() {
        char Pattern[] = "/tmp/pelm-voxprimundo-XXXXXX";
        const char *Made = mkdtemp(Pattern);
        Folder = Made != nullptr ? Made : "/tmp";
        comms::cIO::SetDefaultSourceWriteFolder(Folder.c_str());
        InstallCubPrim();
        VoxelSculptTool::PrimIndex = 0;
        VoxelSculptTool::PRefresh();
        VoxelSculptTool::CurrentMode = 37;
        VoxelSculptTool::ProcessPrimitivesCreation();
        for (int i = 0; i < Steps; i++) {
            Shape(i);
            MemoryBinStream Out;
            VoxPrimUndo::Write(Out);
            Texts.emplace_back(reinterpret_cast<const char *>(Out.GetData()) + 12);
            std::string x = Texts.back();
            for (char &c : x) {
                c = c == '%' || c == '$' ? '_' : c;
            }
            XmlTexts.push_back(x);
        }
    }
    ~World() {
        if (Folder != "/tmp") {
            std::error_code Ignored;
            std::filesystem::remove_all(Folder, Ignored);
        }
    }
    // The box of step i, so that consecutive texts differ.
    static void Shape(int i) {
        auto *b = dynamic_cast<CubPrim *>(VoxelSculptTool::PrimParam.Pointee);
        if (b != nullptr) {
            // The fields themselves: SetParams would make and lay out the gizmo's handles.
            CubePlacer &p = b->Placer;
            const float s = 10.0f + float(i % 50);
            p.Center = {float(i), 0.5f, -2.0f};
            p.Size[0] = s, p.Size[1] = s * 0.5f, p.Size[2] = s * 0.25f;
        }
    }
};

World &TheWorld() {
    static World w;
    return w;
}

// "tet.xml" as the program writes every file: a temporary file beside it, flushed to the disk,
// then renamed over it. The libxml2 side writes the same way, so the disk work is the same.
void SafeWrite(const std::string &Path, const char *Data, size_t n) {
    std::string Tmp = Path + ".XXXXXX";
    const int fd = mkstemp(Tmp.data());
    if (fd < 0) {
        return;
    }
    bool Ok = true;
    for (size_t Done = 0; Ok && Done < n;) {
        const ssize_t k = write(fd, Data + Done, n - Done);
        Ok = k > 0;
        Done += Ok ? size_t(k) : 0;
    }
    Ok = fsync(fd) == 0 && Ok;
    Ok = close(fd) == 0 && Ok;
    if (!Ok || std::rename(Tmp.c_str(), Path.c_str()) != 0) {
        std::remove(Tmp.c_str());
    }
}

void BM_VoxPrimUndoSteps(benchmark::State &State) {
    World &w = TheWorld();
    if (dynamic_cast<CubPrim *>(VoxelSculptTool::PrimParam.Pointee) == nullptr) {
        State.SkipWithError("no active box primitive");
        return;
    }
    size_t Bytes = 0;
    for (auto _ : State) {
        for (int i = 0; i < Steps; i++) {
            World::Shape(i);
            MemoryBinStream Rec;
            VoxPrimUndo::Write(Rec);
            Bytes += Rec.Size();
            Rec.SetReadPos(4); // the undo store hands the record over after its tag
            VoxPrimUndo().Undo(Rec);
        }
    }
    benchmark::DoNotOptimize(Bytes);
    State.counters["text bytes"] = double(w.Texts[0].size());
}
BENCHMARK(BM_VoxPrimUndoSteps)->Unit(benchmark::kMillisecond);

void BM_Libxml2SameTexts(benchmark::State &State) {
    World &w = TheWorld();
    const std::string Path = w.Folder + "/tet.xml";
    size_t Bytes = 0;
    for (auto _ : State) {
        for (const std::string &t : w.XmlTexts) {
            xmlDocPtr Doc = xmlReadMemory(t.data(), int(t.size()), nullptr, nullptr,
                                          XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
            if (Doc == nullptr) {
                State.SkipWithError(("a record's text did not parse: " + t.substr(0, 200)).c_str());
                return;
            }
            xmlChar *Out = nullptr;
            int n = 0;
            xmlDocDumpMemory(Doc, &Out, &n);
            Bytes += size_t(n);
            SafeWrite(Path, reinterpret_cast<const char *>(Out), size_t(n));
            xmlFree(Out);
            xmlFreeDoc(Doc);
        }
    }
    benchmark::DoNotOptimize(Bytes);
}
BENCHMARK(BM_Libxml2SameTexts)->Unit(benchmark::kMillisecond);

// The 1,000 file writes alone, the part both sides share.
void BM_SafeWritesAlone(benchmark::State &State) {
    World &w = TheWorld();
    const std::string Path = w.Folder + "/tet.xml";
    for (auto _ : State) {
        for (const std::string &t : w.XmlTexts) {
            SafeWrite(Path, t.data(), t.size());
        }
    }
}
BENCHMARK(BM_SafeWritesAlone)->Unit(benchmark::kMillisecond);

} // namespace
