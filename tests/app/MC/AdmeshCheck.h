// Meshes written as binary STL and admesh's report on them, for the closedness checks of the
// curve tests (admesh is a test-only tool; callers skip when it is missing).
#pragma once

#include "excomms/cMeshConatainer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

inline bool HaveAdmesh() { return std::system("admesh --help > /dev/null 2>&1") == 0; }

// m fanned into triangles as binary STL in a new folder under /tmp; with SkipCollapsed the
// triangles with two equal corners (a tube's point ends) are left out. "" when not written.
inline std::string WriteStl(const comms::cMeshConatainer &m, const std::string &Name, bool SkipCollapsed = true) {
    comms::cList<comms::cVec<int, 3>> Tris;
    m.Triangulate(Tris);
    std::vector<comms::cVec3> Out;
    for (int i = 0; i + 3 < Tris.Count(); i += 4) { // a header, then three corners
        const comms::cVec3 a = m.Positions[Tris[i + 1][0]], b = m.Positions[Tris[i + 2][0]], c = m.Positions[Tris[i + 3][0]];
        if (SkipCollapsed && (a == b || b == c || a == c)) continue;
        Out.insert(Out.end(), {a, b, c});
    }
    char Dir[] = "/tmp/splstlXXXXXX";
    if (mkdtemp(Dir) == nullptr) return "";
    const std::string Path = std::string(Dir) + "/" + Name;
    FILE *f = std::fopen(Path.c_str(), "wb");
    if (f == nullptr) return "";
    char Header[80] = {};
    std::fwrite(Header, 1, 80, f);
    const uint32_t n = uint32_t(Out.size() / 3);
    std::fwrite(&n, 4, 1, f);
    for (size_t i = 0; i < Out.size(); i += 3) {
        const float Zero[3] = {0, 0, 0};
        std::fwrite(Zero, 4, 3, f);
        for (int k = 0; k < 3; k++) std::fwrite(&Out[i + size_t(k)], 4, 3, f);
        const uint16_t Attr = 0;
        std::fwrite(&Attr, 2, 1, f);
    }
    std::fclose(f);
    return Path;
}

// admesh's report with its default checks and repairs (the numbers read are of the file as
// written, or counts of repairs that were needed): a field's number, -1 when it is missing.
inline double AdmeshField(const std::string &Report, const char *Field) {
    const size_t at = Report.find(Field);
    if (at == std::string::npos) return -1;
    const size_t colon = Report.find(':', at);
    return colon == std::string::npos ? -1 : std::atof(Report.c_str() + colon + 1);
}

inline std::string Admesh(const std::string &Path) {
    const std::string Cmd = "admesh " + Path + " 2>&1";
    std::string Out;
    if (FILE *p = popen(Cmd.c_str(), "r")) {
        char Buf[512];
        while (std::fgets(Buf, sizeof Buf, p)) Out += Buf;
        pclose(p);
    }
    return Out;
}

