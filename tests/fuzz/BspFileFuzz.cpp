// Loads arbitrary bytes as a BSP tree and puts what was read through the queries, a save
// (which must load again and save the same bytes) and a transform.
#include "comms/core/cFile.h"
#include "comms/core/cMat4.h"
#include "comms/models/cBsp.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    comms::cFile File;
    File.Copy(Data, int(Size), "fuzz.cBsp");
    comms::cBsp Bsp;
    const bool Loaded = Bsp.Load(File);
    comms::cVec3 Hit;
    comms::cBsp::Triangle Tri;
    Bsp.Intersects(comms::cVec3(-5, -7, -9), comms::cVec3(6, 8, 10), &Hit, &Tri);
    comms::cList<comms::cBsp::Triangle> List;
    Bsp.GetTrianglesWithinRadius(comms::cVec3(0, 0, 0), 3, &List);
    Bsp.GetAllTriangles(&List);
    comms::cFile Out;
    if (Loaded && Bsp.Save(&Out)) {
        Out.SetPosition(0);
        comms::cBsp Again;
        comms::cFile Second;
        if (Out.GetSize() != File.GetPosition() || !Again.Load(Out) || !Again.Save(&Second) ||
            Second.GetSize() != Out.GetSize() ||
            std::memcmp(Second.GetBytes(), Out.GetBytes(), size_t(Out.GetSize())) != 0) {
            std::abort();
        }
    }
    Bsp.Transform(comms::cMat4::Translation(comms::cVec3(1, 2, 3)));
    return 0;
}
