// Blender's unwrap of island OBJ files, run headless through tests/data/ABF/unwrap_islands.py,
// for the tests and benchmarks that hold the flattener against it.
#pragma once

#include "tests/app/ABF/IslandMeshes.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace islands {

struct BlenderResult {
    int faces = 0;
    double seconds = 0;          // the unwrap operator alone, timed inside Blender
    std::vector<comms::cVec2> uv; // per face corner
};

// Writes each mesh as Folder/island<i>.obj and unwraps them all with METHOD (ANGLE_BASED or
// CONFORMAL, margin 0) in one Blender run. Empty when Blender did not run or reported
// something else than the islands given.
inline std::vector<BlenderResult> BlenderUnwrap(const std::string &SourceDir, const std::string &Folder,
                                                const std::vector<Mesh> &Meshes, const char *Method) {
    std::string Files;
    for (size_t i = 0; i < Meshes.size(); i++) {
        const std::string Path = Folder + "/island" + std::to_string(i) + ".obj";
        if (!WriteObj(Meshes[i], Path)) {
            return {};
        }
        Files += " '" + Path + "'";
    }
    const std::string Report = Folder + "/blender_" + Method + ".txt";
    // Headless, with the factory settings and a home of its own, so nothing of the user's
    // configuration reaches it; a failing script ends it with status 1.
    const std::string Home = Folder + "/home";
    const std::string Command = "mkdir -p '" + Home + "' && HOME='" + Home + "' XDG_CONFIG_HOME='" + Home +
                                "' XDG_CACHE_HOME='" + Home +
                                "' blender --background -noaudio --factory-startup --python-exit-code 1 --python '" +
                                SourceDir + "/tests/data/ABF/unwrap_islands.py' -- " + Method + " '" + Report + "'" +
                                Files + " >/dev/null 2>&1";
    if (std::system(Command.c_str()) != 0) {
        return {};
    }
    FILE *f = std::fopen(Report.c_str(), "r");
    if (f == nullptr) {
        return {};
    }
    std::vector<BlenderResult> Out;
    for (const Mesh &m : Meshes) {
        BlenderResult r;
        if (std::fscanf(f, " island %d %lf", &r.faces, &r.seconds) != 2 || r.faces != int(m.T.size())) {
            break;
        }
        for (int k = 0; k < 3 * r.faces; k++) {
            float u = 0, v = 0;
            if (std::fscanf(f, "%f %f", &u, &v) != 2) {
                break;
            }
            r.uv.push_back(comms::cVec2(u, v));
        }
        if (int(r.uv.size()) != 3 * r.faces) {
            break;
        }
        Out.push_back(std::move(r));
    }
    std::fclose(f);
    return Out.size() == Meshes.size() ? Out : std::vector<BlenderResult>{};
}

} // namespace islands
