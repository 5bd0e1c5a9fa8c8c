// The program reads its shaders and fonts from the data folder, in the dialog tests the fresh
// home of the offscreen program: copies the shaders and the dialogs' font there. Empty on
// success, else what failed.
#pragma once

#include "tests/support/TestUtil.h"

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string CopyDialogData() {
    namespace fs = std::filesystem;
    const std::string Home = std::getenv("HOME");
    std::error_code e;
    fs::copy(pelmtest::SourceDir() + "/data/Shaders", Home + "/Shaders", fs::copy_options::recursive, e);
    if (e) {
        return e.message();
    }
    fs::create_directories(Home + "/Fonts");
    for (const char *Ext : {".ff", ".tga"}) {
        fs::copy_file(std::string(PELM_FONTS_DIR) + "/Calibri 11" + Ext, Home + "/Fonts/Calibri 11" + Ext, e);
        if (e) {
            return e.message();
        }
    }
    return std::string();
}
