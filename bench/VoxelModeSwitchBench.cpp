// A voxel tool mode switch (the pen presets stored and applied through the hooks, the tool's
// preset file written) against libxml2 building the same document and saving it with
// xmlSaveFormatFileTo into the same folder. The mode switch writes through the reflection
// layer, which flushes the file to disk before renaming it over the old one; libxml2 writes in
// place without a flush, which the "Nosync" row shows next to it.
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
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
int g_Stored = 0;

// Removes the bench's folder when the program ends.
struct FolderGuard {
    ~FolderGuard() {
        if (!g_Folder.empty() && g_Folder != "/tmp") {
            std::error_code Ignored;
            std::filesystem::remove_all(g_Folder, Ignored);
        }
    }
} g_Guard;

const std::string &Folder() {
    if (g_Folder.empty()) {
        char Pattern[] = "/tmp/pelm-voxmode-XXXXXX";
        const char *Made = mkdtemp(Pattern);
        g_Folder = Made != nullptr ? Made : "/tmp";
        comms::cIO::SetDefaultSourceWriteFolder(g_Folder.c_str());
        InstallVoxSculptTool();
        cVoxel_Services::StoreToolPreset = [](const char *) { g_Stored++; };
        cVoxel_Services::ActivateToolPreset = [](const char *) { g_Stored++; };
    }
    return g_Folder;
}

void BM_VoxelModeSwitch(benchmark::State &State) {
    Folder();
    int Mode = 0;
    for (auto _ : State) {
        Mode = Mode == 0 ? 2 : 0;
        m_VoxelSculptTool.SetCurrentMode(Mode, false);
    }
    benchmark::DoNotOptimize(g_Stored);
}
BENCHMARK(BM_VoxelModeSwitch)->Unit(benchmark::kMicrosecond);

// Copies the element tree of Src under Dst: the same names, attributes and texts.
void CopyTree(xmlNodePtr Src, xmlNodePtr Dst) {
    for (xmlNodePtr c = Src->children; c != nullptr; c = c->next) {
        if (c->type == XML_TEXT_NODE) {
            xmlNodeAddContent(Dst, c->content);
        } else if (c->type == XML_ELEMENT_NODE) {
            xmlNodePtr n = xmlNewChild(Dst, nullptr, c->name, nullptr);
            for (xmlAttrPtr a = c->properties; a != nullptr; a = a->next) {
                xmlChar *v = xmlNodeListGetString(c->doc, a->children, 1);
                xmlNewProp(n, a->name, v);
                xmlFree(v);
            }
            CopyTree(c, n);
        }
    }
}

void Libxml2(benchmark::State &State, bool Sync) {
    const std::string Path = Folder() + "/ToolsPresets/VoxelToolSets.xml";
    m_VoxelSculptTool.WritePresetFile();
    xmlDocPtr Model = xmlReadFile(Path.c_str(), nullptr, 0);
    if (Model == nullptr) {
        State.SkipWithError("the tool's preset file did not parse");
        return;
    }
    const std::string Out = Folder() + "/libxml2.xml";
    for (auto _ : State) {
        xmlDocPtr Doc = xmlNewDoc(BAD_CAST "1.0");
        xmlNodePtr Root = xmlNewNode(nullptr, xmlDocGetRootElement(Model)->name);
        xmlDocSetRootElement(Doc, Root);
        CopyTree(xmlDocGetRootElement(Model), Root);
        xmlOutputBufferPtr Buf = xmlOutputBufferCreateFilename(Out.c_str(), nullptr, 0);
        xmlSaveFormatFileTo(Buf, Doc, nullptr, 1);
        if (Sync) {
            FILE *f = std::fopen(Out.c_str(), "rb+");
            if (f != nullptr) {
                fsync(fileno(f));
                std::fclose(f);
            }
        }
        xmlFreeDoc(Doc);
    }
    xmlFreeDoc(Model);
}

void BM_Libxml2SaveSynced(benchmark::State &State) { Libxml2(State, true); }
void BM_Libxml2SaveNosync(benchmark::State &State) { Libxml2(State, false); }
BENCHMARK(BM_Libxml2SaveSynced)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libxml2SaveNosync)->Unit(benchmark::kMicrosecond);

} // namespace
