// What the retopology mesh reads of the automatic retopology above it. Each pointer has an inert
// default that the providing subsystem replaces at start-up; tests install recording ones.
// Defaults:
//   PerformCoarsing  does nothing
// Main thread only.
#pragma once

namespace comms {
class cMeshConatainer;
}

struct RetopoServices {
    // Replaces the container's polygons by their coarsened form.
    static void (*PerformCoarsing)(comms::cMeshConatainer *Mesh);
};
