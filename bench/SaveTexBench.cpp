// The texture export over four used UV sets of 4096 x 4096, as PNG and as TIFF: the command's
// whole road (UV-set choice, dialog step, file list, one write per set) with a writer that
// encodes each set's prepared image, against oiiotool writing the same four images from
// TIFF sources of the same pixels in one process (its start and reading included).
#include "app/files/FileCommands.h"
#include "app/files/MapCommands.h"
#include "app/files/MaterialLists.h"
#include "app/options/OptionServices.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"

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
std::vector<comms::cImage> Images(Sets);

// Smooth ramps with a hashed grain, so both encoders meet neither flat nor random data.
void Fill(comms::cImage &Image, int Seed) {
    Image.Create(comms::cFormat::Rgba8, Side, Side, 1, 1);
    for (int y = 0; y < Side; y++) {
        uint8_t *p = Image.Pixels + size_t(y) * Side * 4;
        for (int x = 0; x < Side; x++, p += 4) {
            uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(Seed) * 83492791u;
            h ^= h >> 13;
            p[0] = uint8_t((x >> 4) + Seed * 40);
            p[1] = uint8_t(y >> 4);
            p[2] = uint8_t(((x + y) >> 5) + (h & 7));
            p[3] = 255;
        }
    }
}

void Prepare() {
    if (!Dir.empty()) {
        return;
    }
    comms::RegisterImageCodecs();
    Dir = "/dev/shm/pelm-savetex-" + std::to_string(getpid());
    std::system(("mkdir -p '" + Dir + "/src' '" + Dir + "/out' '" + Dir + "/home'").c_str());
    static std::string Home = Dir + "/home/";
    OptionServices::UserFolder = [] { return comms::cStr(Home.c_str()); };
    comms::cIO::SetDefaultSourceWriteFolder(Home.c_str());
    FileCommands_InstallHooks();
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
    MapCommands_Services::SaveTexture = [](PolyMesh &m, const char *Path, bool) {
        return comms::SaveImage(Path, Images[size_t(m.ExportUVSet)]);
    };
    PMS.Clear(false);
    for (int k = 0; k < Sets; k++) {
        RTUVSet *s = new RTUVSet;
        s->Name = ("Set" + std::to_string(k)).c_str(); // "tex_Set<k>.<ext>" in the chosen folder
        s->AddMaterial();
        s->MtlsList[0]->MtlIndex = k;
        PMS.UVSets.Add(s);
        PMS.Materials.Add(new OneMaterial);
        MRenderTarget *t = new MRenderTarget;
        t->rtSizeX = t->rtSizeY = Side;
        PMS.RenderTargets.Add(t);
        FaceInfo f{};
        f.MtlIndex = uint16_t(k);
        f.UVSetIndex = int16_t(k);
        PMS.Faces.Add(f);
        Fill(Images[size_t(k)], k);
        comms::SaveImage((Dir + "/src/Set" + std::to_string(k) + ".tif").c_str(), Images[size_t(k)]);
    }
}

void BM_SaveTex_4x4096(benchmark::State &State, const char *Ext) {
    Prepare();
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
    Prepare();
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
