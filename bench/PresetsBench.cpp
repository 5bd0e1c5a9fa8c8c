// Brush presets and dock pages. SavePresets and LoadPresets of 500 presets (two random pens
// each) against libxml2 saving and parsing the same tree; and a page switch (StoreLayout then
// RestoreLayout) over a dock tree of 40 panels, against the 16.7 ms frame of 60 Hz. Files live
// in memory (/dev/shm where it exists): the presets sync their file, so the libxml2 save is
// synced too.
#include "app/options/DocksLayout.h"
#include "app/options/Presets.h"
#include "app/tools/BasicTool.h"
#include "app/ui/DockSpace.h"
#include "app/ui/UiShellHooks.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string g_Folder;

struct FolderGuard {
    ~FolderGuard() {
        if (!g_Folder.empty()) {
            std::error_code Ignored;
            std::filesystem::remove_all(g_Folder, Ignored);
        }
    }
} g_Guard;

// A folder of the bench's own, also the working folder (the work-folder pages resolve there)
// and the write folder; 500 presets in the manager, written once as "presets.xml".
const std::string &Prepare() {
    if (!g_Folder.empty()) {
        return g_Folder;
    }
    std::string Pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/pelm_bench_presets_XXXXXX";
    if (mkdtemp(Pattern.data()) == nullptr) {
        std::abort();
    }
    g_Folder = Pattern;
    if (chdir(g_Folder.c_str()) != 0) {
        std::abort();
    }
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    comms::cIO::SetDefaultSourceWriteFolder(g_Folder.c_str());
    for (int i = 0; i < 500; i++) {
        OnePreset *p = new OnePreset;
        p->Name.Assign(("Preset #" + std::to_string(i + 1)).c_str());
        p->ShapeName.Assign(("#" + std::to_string(i % 6)).c_str());
        p->Radius = 1.0f + float(i);
        p->Color = 0xFF40CC40u + unsigned(i);
        for (int k = 0; k < 2; k++) {
            OneRandomPen *r = new OneRandomPen;
            r->Name.Assign(("#" + std::to_string((i + k) % 6)).c_str());
            p->RPens.Add(r);
        }
        PrManager.Presets.Add(p);
    }
    if (!PrManager.SavePresets((g_Folder + "/presets.xml").c_str())) {
        std::abort();
    }
    return g_Folder;
}

void BM_SavePresets(benchmark::State &State) {
    const std::string Path = Prepare() + "/saved.xml";
    for (auto _ : State) {
        benchmark::DoNotOptimize(PrManager.SavePresets(Path.c_str()));
    }
}
BENCHMARK(BM_SavePresets)->Unit(benchmark::kMillisecond);

void BM_LoadPresets(benchmark::State &State) {
    const std::string Path = Prepare() + "/presets.xml";
    for (auto _ : State) {
        benchmark::DoNotOptimize(PrManager.LoadPresets(Path.c_str(), true));
    }
    if (PrManager.Presets.Count() != 500) {
        State.SkipWithError("the presets did not read back");
    }
}
BENCHMARK(BM_LoadPresets)->Unit(benchmark::kMillisecond);

// Copies the element tree of Src under Dst: the same names and texts.
void CopyTree(xmlNodePtr Src, xmlNodePtr Dst) {
    for (xmlNodePtr c = Src->children; c != nullptr; c = c->next) {
        if (c->type == XML_TEXT_NODE) {
            xmlNodeAddContent(Dst, c->content);
        } else if (c->type == XML_ELEMENT_NODE) {
            CopyTree(c, xmlNewChild(Dst, nullptr, c->name, nullptr));
        }
    }
}

void BM_Libxml2SavePresets(benchmark::State &State) {
    const std::string Path = Prepare() + "/presets.xml";
    xmlDocPtr Model = xmlReadFile(Path.c_str(), nullptr, 0);
    if (Model == nullptr) {
        State.SkipWithError("the presets file did not parse");
        return;
    }
    const std::string Out = g_Folder + "/libxml2.xml";
    for (auto _ : State) {
        xmlDocPtr Doc = xmlNewDoc(BAD_CAST "1.0");
        xmlNodePtr Root = xmlNewNode(nullptr, xmlDocGetRootElement(Model)->name);
        xmlDocSetRootElement(Doc, Root);
        CopyTree(xmlDocGetRootElement(Model), Root);
        xmlOutputBufferPtr Buf = xmlOutputBufferCreateFilename(Out.c_str(), nullptr, 0);
        xmlSaveFormatFileTo(Buf, Doc, nullptr, 1);
        FILE *f = std::fopen(Out.c_str(), "rb+");
        if (f != nullptr) {
            fsync(fileno(f));
            std::fclose(f);
        }
        xmlFreeDoc(Doc);
    }
    xmlFreeDoc(Model);
}
BENCHMARK(BM_Libxml2SavePresets)->Unit(benchmark::kMillisecond);

void BM_Libxml2ParsePresets(benchmark::State &State) {
    const std::string Path = Prepare() + "/presets.xml";
    for (auto _ : State) {
        xmlDocPtr Doc = xmlReadFile(Path.c_str(), nullptr, XML_PARSE_NOBLANKS);
        benchmark::DoNotOptimize(Doc);
        xmlFreeDoc(Doc);
    }
}
BENCHMARK(BM_Libxml2ParsePresets)->Unit(benchmark::kMillisecond);

// ---- a page switch over 40 panels: ten headers of four, in two nested docks and the root dock

BaseWidget *g_Root = nullptr;
DockSpace *g_Dock = nullptr;

void BuildDocks() {
    g_Root = new BaseWidget;
    g_Root->Width = 1600, g_Root->Height = 1000;
    Widgets::AddActiveWidget(g_Root);
    g_Dock = new DockSpace;
    g_Dock->Width = 1600, g_Dock->Height = 960, g_Dock->Orientation = 1;
    Widgets::AddActiveWidget(g_Dock);
    UiShellHooks::Root = [] { return g_Root; };
    UiShellHooks::RootDock = [] { return g_Dock; };
    DockSpace *Nested[2] = {new DockSpace, new DockSpace};
    for (DockSpace *d : Nested) {
        d->Width = 300, d->Height = 960;
        g_Dock->AddSubWidget(d);
    }
    int Panel = 0;
    for (int h = 0; h < 10; h++) {
        DockableHeader *Header = new DockableHeader;
        Header->Width = 300, Header->Height = 190;
        (h < 4 ? static_cast<BaseWidget *>(Nested[0]) : h < 8 ? Nested[1] : g_Dock)->AddSubWidget(Header);
        for (int k = 0; k < 4; k++, Panel++) {
            FrameWidget *f = new FrameWidget;
            f->Name.Assign(("Panel" + std::to_string(Panel)).c_str());
            Header->AddSubWidget(f);
        }
        Header->ActiveTab.Assign(("Panel" + std::to_string(Panel - 4)).c_str());
    }
}

void BM_PageSwitch40Panels(benchmark::State &State) {
    Prepare();
    BuildDocks();
    BasicTool::CurrentPage = 0;
    for (auto _ : State) {
        StoreLayout();
        RestoreLayout();
        // The tree deletes the replaced docks and headers at the next frame.
        GlobalProcessWidgets();
    }
    Widgets::RemoveAll();
    GlobalProcessWidgets();
}
BENCHMARK(BM_PageSwitch40Panels)->Unit(benchmark::kMillisecond);

} // namespace
