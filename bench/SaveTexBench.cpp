// The texture export over four used UV sets of 4096 x 4096, as PNG and as TIFF: the command's
// whole road (UV-set choice, dialog step, file list, one write per set) into the installed map
// writer, which takes each set's per-texel store (colour export, edge fill, channel order, flip,
// encoding). Against oiiotool writing the same four images from TIFF sources that the writer
// made of the same stores, in one process (its start and reading included). The four stores
// hold about 5 GB.
#include "app/core/FillEdges.h"
#include "app/export/InstallExport.h"
#include "app/files/FileCommands.h"
#include "app/files/MapCommands.h"
#include "app/files/MaterialLists.h"
#include "app/layers/ModelPointsScope.h"
#include "app/options/OptionServices.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cIO.h"
#include "comms/image/cImageCodecs.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int Side = 4096;
const int Sets = 4;

std::string Dir;
std::string Chosen;

// Smooth ramps with a hashed grain (colour words 0xAARRGGBB, top row first), so both encoders
// meet neither flat nor random data.
std::vector<uint32_t> Paint(int Seed) {
    std::vector<uint32_t> Words(size_t(Side) * Side);
    for (int y = 0; y < Side; y++) {
        for (int x = 0; x < Side; x++) {
            uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(Seed) * 83492791u;
            h ^= h >> 13;
            const uint32_t r = uint8_t((x >> 4) + Seed * 40), g = uint8_t(y >> 4);
            const uint32_t b = uint8_t(((x + y) >> 5) + (h & 7));
            Words[size_t(y) * Side + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    return Words;
}

// Set k: one quad over the whole UV square on render target k, whose store is painted.
bool AddSet(int k) {
    RTUVSet *s = new RTUVSet;
    s->Name = ("Set" + std::to_string(k)).c_str(); // "tex_Set<k>.<ext>" in the chosen folder
    s->AddMaterial();
    s->MtlsList[0]->MtlIndex = k;
    s->uvTexSizeX = s->uvTexSizeY = Side;
    PMS.UVSets.Add(s);
    PMS.Materials.Add(new OneMaterial);
    const float U[4] = {0, 1, 1, 0}, V[4] = {0, 0, 1, 1};
    unsigned int c[4];
    for (int i = 0; i < 4; i++) {
        const int p = PMS.AddVertexPos(comms::cVec3(U[i], V[i], float(k)));
        PMS.AddVertexN(comms::cVec3(0, 0, 1));
        c[i] = meshbuild::Corner(PMS, unsigned(p), U[i], V[i]);
    }
    const unsigned int f = meshbuild::Face(PMS, {c[0], c[1], c[2], c[3]});
    PMS.Faces[int(f)].MtlIndex = uint16_t(k);
    PMS.Faces[int(f)].UVSetIndex = int16_t(k);
    PMS.Faces[int(f)].RTIndex = k;
    MRenderTarget *t = new MRenderTarget;
    t->Name = s->Name; // the per-pixel choice lists the paint textures by name
    t->rtSizeX = t->rtSizeY = Side;
    PMS.RenderTargets.Add(t);
    ModelPointsScope *Store = new ModelPointsScope;
    t->PaintStore = Store;
    Store->SizeX = Store->SizeY = Side;
    if (!Store->CreateFromMesh(&PMS, k, true) || !Store->ImportLayerColor(Paint(k).data(), 0, true)) {
        return false;
    }
    tbbmps::mps = Store;
    tbbmps::CreateDirtQuadsList();
    for (int i = 0; i < tbbmps::DirtQuads.Count(); i++) {
        tbbmps::UpdateLayersSumm(i);
    }
    return true;
}

bool Prepare() {
    static bool Ready = false;
    if (!Dir.empty()) {
        return Ready;
    }
    comms::RegisterImageCodecs();
    Dir = "/dev/shm/pelm-savetex-" + std::to_string(getpid());
    std::system(("mkdir -p '" + Dir + "/src' '" + Dir + "/out' '" + Dir + "/home'").c_str());
    static std::string Home = Dir + "/home/";
    OptionServices::UserFolder = [] { return comms::cStr(Home.c_str()); };
    comms::cIO::SetDefaultSourceWriteFolder(Home.c_str());
    FileCommands_InstallHooks();
    InstallExportServices();
    FileCommands_Services::Ask = [](const char *, const char *, ClassArray<_str> &, unsigned, BaseClass *Object) {
        if (auto *u = dynamic_cast<SelUV *>(Object)) {
            u->UVSET = -2;
        }
        return 1;
    };
    comms::cIO::s_SaveFileDialog = [](const char *, const comms::cList<comms::cStr> &, comms::cStr *Path,
                                      const char *, const char *, const char *) {
        *Path = Chosen.c_str();
        return true;
    };
    FillEdgesOptions::FillBordersMode = [] { return 1; }; // fill without asking
    PMS.Clear(false);
    PMS.AddLayer(true, -1, 0);
    for (int k = 0; k < Sets; k++) {
        if (!AddSet(k)) {
            return false;
        }
    }
    for (int k = 0; k < Sets; k++) {
        PMS.ExportUVSet = k;
        if (!PMS.SaveTexture((Dir + "/src/Set" + std::to_string(k) + ".tif").c_str(), true)) {
            return false;
        }
    }
    Ready = true;
    return true;
}

void BM_SaveTex_4x4096(benchmark::State &State, const char *Ext) {
    if (!Prepare()) {
        State.SkipWithError("the painted mesh could not be made");
        return;
    }
    Chosen = Dir + "/out/tex." + Ext;
    for (auto _ : State) {
        SaveTex();
    }
    for (int k = 0; k < Sets; k++) {
        if (access((Dir + "/out/tex_Set" + std::to_string(k) + "." + Ext).c_str(), F_OK) != 0) {
            State.SkipWithError("a set's file is missing");
        }
    }
}
BENCHMARK_CAPTURE(BM_SaveTex_4x4096, png, "png")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SaveTex_4x4096, tiff, "tif")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OiiotoolSave_4x4096(benchmark::State &State, const char *Ext) {
    if (!Prepare()) {
        State.SkipWithError("the painted mesh could not be made");
        return;
    }
    if (std::system("oiiotool --version >/dev/null 2>&1") != 0) {
        State.SkipWithError("oiiotool is not installed");
        return;
    }
    std::string Command = "oiiotool";
    for (int k = 0; k < Sets; k++) {
        const std::string Name = "Set" + std::to_string(k);
        Command += " '" + Dir + "/src/" + Name + ".tif' -o '" + Dir + "/out/oiio_" + Name + "." + Ext + "'";
    }
    for (auto _ : State) {
        if (std::system(Command.c_str()) != 0) {
            State.SkipWithError("oiiotool failed");
            break;
        }
    }
}
BENCHMARK_CAPTURE(BM_OiiotoolSave_4x4096, png, "png")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_OiiotoolSave_4x4096, tiff, "tif")->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!Dir.empty()) {
        std::system(("rm -rf '" + Dir + "'").c_str());
    }
    return 0;
}
