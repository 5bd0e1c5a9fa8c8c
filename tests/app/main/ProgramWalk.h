// What the program tests that walk the running program share: the shipped data in the home
// folder and the rooms of the page tabs.
#pragma once

#include "app/tools/BasicTool.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace pelmtest {

// The shipped data folder in the test's home: the folders of data/ that the build copies beside
// the program, and those its generators write there (the program's folder also holds the
// libraries' build folders, which are no data). The process's text and glyph tables load
// afresh from the copy.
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

// The rooms: the page identifiers of the installed tools in the order the tools first name
// them; a room's number is its place here (the page tabs' order).
inline std::vector<std::string> Rooms() {
    std::vector<std::string> Pages;
    for (int k = 0; k < BasicTool::Tools.Count(); k++) {
        BasicTool *t = BasicTool::Tools[k];
        const char *Id = t != nullptr ? t->GetPageID() : nullptr;
        const std::string Name = Id != nullptr ? Id : "";
        if (std::find(Pages.begin(), Pages.end(), Name) == Pages.end()) {
            Pages.push_back(Name);
        }
    }
    return Pages;
}

// The room of the tool, -1 for none.
inline int RoomOf(BasicTool *t) {
    const std::vector<std::string> Pages = Rooms();
    const char *Id = t != nullptr ? t->GetPageID() : nullptr;
    const auto At = std::find(Pages.begin(), Pages.end(), std::string(Id != nullptr ? Id : ""));
    return At == Pages.end() ? -1 : int(At - Pages.begin());
}

} // namespace pelmtest
