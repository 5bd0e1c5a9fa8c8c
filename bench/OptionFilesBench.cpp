// The six option files written and read back with 1,000 hotkeys, 1,000 window states and 200
// folder states, against libxml2 saving and parsing the same trees; and the key lookup the
// frame runs for every key press, over 1,000 bindings. Files live in memory (/dev/shm where
// it exists) so that the disk does not decide: the options sync each file, libxml2 does not.
#include "app/options/AppOptions.h"
#include "app/options/OptionServices.h"
#include "app/reflection/xmlQuote.h"
#include "app/tools/BasicTool.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const Files[] = {"Options_Theme.xml",   "Options.xml",         "Options_Windows.xml",
                             "Options_Hotkeys.xml", "Options_Presets.xml", "Options_Navigation.xml"};

std::string Folder;

// Folder is made after the global string, so this runs before the string goes.
void RemoveFolder() {
    for (const char *n : Files) {
        unlink((Folder + n).c_str());
        unlink((Folder + "xml2_" + n).c_str());
    }
    unlink((Folder + "Temp/resettheme5.dat").c_str());
    rmdir((Folder + "Temp").c_str());
    rmdir(Folder.c_str());
}

// The options in a folder of their own, holding the lists the benchmark names; written once.
void Prepare() {
    if (!Folder.empty()) {
        return;
    }
    std::string Pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/pelm_bench_options_XXXXXX";
    if (mkdtemp(Pattern.data()) == nullptr) {
        std::abort();
    }
    Folder = Pattern + "/";
    std::atexit(RemoveFolder);
    mkdir((Folder + "Temp").c_str(), 0700);
    FILE *f = std::fopen((Folder + "Temp/resettheme5.dat").c_str(), "wb");
    if (f == nullptr) {
        std::abort();
    }
    std::fclose(f);
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    comms::cIO::SetDefaultSourceWriteFolder(Pattern.c_str());
    OptionServices::UserFolder = [] { return comms::cStr(Folder.c_str()); };
    OptionServices::LoadGlyphTable = [] { return true; };
    AppOpt.Read();
    char Name[64];
    for (int i = 0; i < 1000; i++) {
        std::snprintf(Name, sizeof Name, "[Page%d]COMMAND_%d", i % 8, i);
        AppOptions::AddHotKey(Name, 1 + i % 250, (i & 1) != 0, (i & 2) != 0, (i & 4) != 0, false, false);
        std::snprintf(Name, sizeof Name, "Window%d", i);
        BaseWidget w;
        w.Name.Assign(Name);
        w.X = float(i);
        w.Height = 300;
        AppOptions::AddWidget(&w);
    }
    for (int i = 0; i < 200; i++) {
        std::snprintf(Name, sizeof Name, "FOLDER_%d", i);
        AppOptions::MemFolderState(Name, "/home/user/projects/models/some/deeper/folder/");
    }
    AppOpt.Write(false);
}

void BM_OptionsWriteRead(benchmark::State &State) {
    Prepare();
    for (auto _ : State) {
        AppOpt.Write(false);
        AppOpt.Read();
    }
    if (AppOptions::HotKeys.Count() != 1000 || AppOptions::WPos.Count() != 1000 ||
        AppOptions::FoldersStates.Count() != 200) {
        State.SkipWithError("the lists did not survive the round trip");
    }
}
BENCHMARK(BM_OptionsWriteRead)->Unit(benchmark::kMillisecond);

// The same tree as a libxml2 element. Entry names such as "Points[0]" are no XML names: their
// other characters become '_', which keeps every length.
xmlNodePtr ToLibxml2(const xmlQuote &Quote) {
    std::string Name = Quote.GetQuoteName();
    for (char &c : Name) {
        if (c == '[' || c == ']' || c == ':' || c == '&') {
            c = '_';
        }
    }
    xmlNodePtr Node = xmlNewNode(nullptr, reinterpret_cast<const xmlChar *>(Name.c_str()));
    if (Quote.GetNSubQuotes() == 0) {
        xmlNodeAddContent(Node, reinterpret_cast<const xmlChar *>(Quote.Get_string()));
    }
    for (int i = 0; i < Quote.GetNSubQuotes(); i++) {
        xmlAddChild(Node, ToLibxml2(*Quote.GetSubQuote(i)));
    }
    return Node;
}

// libxml2 saving and parsing the trees of the same six files.
void BM_Libxml2SaveParse(benchmark::State &State) {
    Prepare();
    xmlInitParser();
    std::vector<xmlDocPtr> Docs;
    for (const char *n : Files) {
        xmlQuote Tree;
        if (!Tree.ReadFromFile((Folder + n).c_str())) {
            State.SkipWithError("the option files do not read");
            return;
        }
        xmlDocPtr d = xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0"));
        xmlDocSetRootElement(d, ToLibxml2(Tree));
        Docs.push_back(d);
    }
    for (auto _ : State) {
        for (size_t i = 0; i < Docs.size(); i++) {
            const std::string Path = Folder + "xml2_" + Files[i];
            if (xmlSaveFormatFileEnc(Path.c_str(), Docs[i], "UTF-8", 1) < 0) {
                State.SkipWithError("libxml2 did not save");
            }
            xmlDocPtr d = xmlReadFile(Path.c_str(), nullptr, XML_PARSE_NOBLANKS);
            if (d == nullptr) {
                State.SkipWithError("libxml2 did not parse its own file");
            }
            benchmark::DoNotOptimize(d);
            xmlFreeDoc(d);
        }
    }
    for (xmlDocPtr d : Docs) {
        xmlFreeDoc(d);
    }
}
BENCHMARK(BM_Libxml2SaveParse)->Unit(benchmark::kMillisecond);

// An unbound key: the lookup walks all 1,000 bindings. Goal: under 16.7 us, 0.001 of a frame.
void BM_GetHotKeyByKey(benchmark::State &State) {
    Prepare();
    BasicTool::CurrentPage = 3;
    for (auto _ : State) {
        benchmark::DoNotOptimize(AppOptions::GetHotKey(253, true, true, true));
    }
}
BENCHMARK(BM_GetHotKeyByKey)->Unit(benchmark::kMicrosecond);

} // namespace
