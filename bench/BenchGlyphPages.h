// The generated glyph pages of the data folder loaded for the benchmarks that measure or draw
// interface text (ten pages at most, up to the first missing one). True when the Unicode
// table is in place.
#pragma once

#include "app/ui/UiHooks.h"
#include "app/ui/UniText.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

inline bool BenchGlyphPages(const char *DataFolder) {
    AppUi_InstallHooks();
    for (int p = 0; p < 10; p++) {
        char Name[512];
        std::snprintf(Name, sizeof Name, "%s/Unicode/Font%02d.bf", DataFolder, p);
        std::ifstream f(Name, std::ios::binary);
        if (!f) {
            break;
        }
        const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        AddGlyphPage(b.data(), b.size(), p + 1, 1024, 1024);
    }
    EnableUnicode = 2;
    return UniTbl != nullptr;
}
