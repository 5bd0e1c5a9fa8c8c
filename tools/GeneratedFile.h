// Shared by the build-time generators: how a generated file reaches the data folder.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Writes to a temporary file beside Path, then renames it over Path; false (and no file left
// behind) when anything fails.
inline bool WriteFile(const std::string &Path, const std::vector<unsigned char> &Bytes) {
    const std::string Temp = Path + ".tmp";
    FILE *f = std::fopen(Temp.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool Ok = std::fwrite(Bytes.data(), 1, Bytes.size(), f) == Bytes.size();
    if (std::fclose(f) != 0 || !Ok || std::rename(Temp.c_str(), Path.c_str()) != 0) {
        std::remove(Temp.c_str());
        return false;
    }
    return true;
}
