// Vertex and face counts of a model file as `assimp info` reads it without post-processing
// (each face corner a vertex), for the tests that hold written files against that reader.
#pragma once

#include "tests/support/TestUtil.h"

#include <cstdio>
#include <string>

struct AssimpCounts {
    bool Ran = false;
    int Vertices = -1, Faces = -1;
};

inline AssimpCounts AssimpInfo(const std::string &File) {
    AssimpCounts c;
    const std::string Info = "\n" + pelmtest::CommandOutput("assimp info '" + File + "' -r", &c.Ran);
    const size_t v = Info.find("\nVertices:"), f = Info.find("\nFaces:");
    if (v != std::string::npos) std::sscanf(Info.c_str() + v + 10, " %d", &c.Vertices);
    if (f != std::string::npos) std::sscanf(Info.c_str() + f + 7, " %d", &c.Faces);
    return c;
}
