// The import dialog's texture-size proposals for 20 UV sets, each with one material whose
// texture is a 4096 x 4096 PNG, against oiiotool reporting the sizes of the same 20 files in
// one run ("oiiotool --info"). Both read only what they need of each file for its size.
#include "app/files/AskAboutUV.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr int Sets = 20;

const std::string &Folder() {
    static const std::string Dir = [] {
        const std::string d = "/dev/shm/pelm-proposal-" + std::to_string(getpid());
        std::system(("mkdir -p '" + d + "'").c_str());
        static const std::string Gone = d;
        std::atexit([] { std::system(("rm -rf '" + Gone + "'").c_str()); });
        for (int i = 0; i < Sets; i++) {
            const std::string f = d + "/t" + std::to_string(i) + ".png";
            const std::string c = "oiiotool --pattern checker:width=64:height=64 4096x4096 3 -o '" + f + "'";
            if (std::system(c.c_str()) != 0) {
                std::fprintf(stderr, "oiiotool could not write %s\n", f.c_str());
            }
        }
        return d;
    }();
    return Dir;
}

void Ours(benchmark::State &State) {
    PolyMesh Mesh;
    for (int i = 0; i < Sets; i++) {
        OneMaterial *m = new OneMaterial;
        m->TexName.Assign((Folder() + "/t" + std::to_string(i) + ".png").c_str());
        const int Index = Mesh.Materials.Add(m);
        RTUVSet *s = new RTUVSet;
        OneMtlInUVSet *In = new OneMtlInUVSet;
        In->MtlIndex = Index;
        s->MtlsList.Add(In);
        Mesh.UVSets.Add(s);
    }
    for (auto _ : State) {
        int Sum = 0;
        for (int i = 0; i < Sets; i++) {
            int x = 0, y = 0;
            ProposeUVSetSize(Mesh, i, x, y);
            Sum += x + y;
        }
        benchmark::DoNotOptimize(Sum);
    }
}

void Oiiotool(benchmark::State &State) {
    std::string Command = "oiiotool --info";
    for (int i = 0; i < Sets; i++) {
        Command += " '" + Folder() + "/t" + std::to_string(i) + ".png'";
    }
    Command += " > /dev/null";
    for (auto _ : State) {
        benchmark::DoNotOptimize(std::system(Command.c_str()));
    }
}

} // namespace

BENCHMARK(Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Oiiotool)->Unit(benchmark::kMicrosecond);
