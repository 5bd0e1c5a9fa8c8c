// The shipped data folder in the test's home: the folders of data/ that the build copies beside
// the program, and those its generators write there (the program's folder also holds the
// libraries' build folders, which are no data). The process's text and glyph tables load
// afresh from the copy.
#pragma once

#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace pelmtest {

inline void CopyShippedData() {
    namespace fs = std::filesystem;
    const fs::path Program = fs::path(PELM_PROGRAM).parent_path();
    const fs::path Home = std::getenv("HOME");
    std::vector<std::string> Folders = {"Fonts", "Levels", "Unicode", "textures"};
    std::error_code e;
    for (const fs::directory_entry &d : fs::directory_iterator(SourceDir() + "/data", e)) {
        if (d.is_directory()) {
            Folders.push_back(d.path().filename().string());
        }
    }
    for (const std::string &Name : Folders) {
        fs::copy(Program / Name, Home / Name, fs::copy_options::recursive | fs::copy_options::overwrite_existing, e);
        EXPECT_FALSE(e) << Name << ": " << e.message();
    }
    TextManager::ResetForTests();
    ResetGlyphPages();
    EnableUnicode = 0;
    InitUniTbl();
}

} // namespace pelmtest
