// Arbitrary bytes as a free-form folder's "Cage.txt" and "Params.txt": the readers take only
// lattice sizes of 1 to 64 and finite radii, and a placer loading such a folder (small
// lattices) deforms its surface to finite points.
#include "app/MC/prims/FreeFormPlacer.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Holds the template until mkdtemp writes the real name over it, so In() gives usable paths only
// after that.
char Dir[64] = "/tmp/pelm_fuzz_freeform_XXXXXX";

std::string In(const char *Name) { return std::string(Dir) + "/" + Name; }

// rmdir removes only an empty folder, so the files go first; a file that was not written yet is
// simply passed over.
void RemoveFolder() {
    for (const char *n : {"Surface.obj", "Cage.txt", "Params.txt"}) {
        unlink(In(n).c_str());
    }
    rmdir(Dir);
}

void Write(const char *Name, const uint8_t *Data, size_t Size) {
    FILE *f = std::fopen(In(Name).c_str(), "wb");
    if (f == nullptr) {
        std::abort();
    }
    std::fwrite(Data, 1, Size, f);
    std::fclose(f);
}

// The folder and the surface are made on the first call and shared by later runs, since only the
// two text files change with the input.
void Once() {
    static const bool Done = [] {
        if (mkdtemp(Dir) == nullptr) {
            std::abort();
        }
        std::atexit(RemoveFolder);
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        // A cube with corners at -1 and 1, made of six quads. The ninth vertex belongs to no face.
        const char *Obj = "v -1 -1 -1\nv 1 -1 -1\nv -1 1 -1\nv 1 1 -1\nv -1 -1 1\nv 1 -1 1\nv -1 1 1\nv 1 1 1\n"
                          "v 0 0.5 0\nf 2 4 8 6\nf 5 7 3 1\nf 3 7 8 4\nf 5 1 2 6\nf 5 6 8 7\nf 2 1 3 4\n";
        Write("Surface.obj", reinterpret_cast<const uint8_t *>(Obj), std::char_traits<char>::length(Obj));
        return true;
    }();
    (void)Done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Once();
    std::string Text(reinterpret_cast<const char *>(Data), Size);
    int n[3] = {0, 0, 0};
    float r = 0;
    // An empty input is opened with length 1, because fmemopen may refuse length 0; the byte read
    // is the string's own terminator.
    if (FILE *f = fmemopen(Text.data(), Text.size() + (Text.empty() ? 1 : 0), "r")) {
        if (FreeFormPlacer::ReadCageSize(f, n)) {
            for (int v : n) {
                if (v < 1 || v > FreeFormPlacer::MaxLattice) {
                    std::abort();
                }
            }
        }
        // Both readers must see the input from its first byte.
        std::rewind(f);
        if (FreeFormPlacer::ReadInnerRadius(f, r) && !std::isfinite(r)) {
            std::abort();
        }
        std::fclose(f);
    }
    // The whole folder only for lattices small enough to keep runs short.
    if (n[0] * n[1] * n[2] > 64) {
        // A 4 x 4 x 4 lattice gives 64 and goes on; 5 x 4 x 4 gives 80 and stops here.
        return 0;
    }
    // The same bytes serve as both files, so one input exercises both readers in the placer.
    Write("Cage.txt", Data, Size);
    Write("Params.txt", Data, Size);
    FreeFormPlacer p;
    p.AssignMesh(In("Surface.obj").c_str());
    p.FullUpdate = true;
    p.SetParams(comms::cVec3::Zero, comms::cVec3::AxisX, comms::cVec3::AxisY, comms::cVec3::AxisZ, 50, 50, 50);
    // A placer that built no surface is accepted; points are checked only when there are some.
    if (p.WorldSurface != nullptr) {
        for (const comms::cVec3 &v : p.WorldSurface->Positions) {
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
                std::abort();
            }
        }
    }
    return 0;
}
