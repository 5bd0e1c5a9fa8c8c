// Copies what the interface draws with (shaders, language tables, textures, the first glyph
// page) into the fresh home folder of a running offscreen program and reloads the texts.
#pragma once

#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "comms/core/cIO.h"

#include "tests/support/TestUtil.h"

#include <cstdlib>
#include <filesystem>
#include <string>

inline void CopyUiData() {
    namespace fs = std::filesystem;
    const std::string Home = std::getenv("HOME");
    std::error_code e;
    fs::copy(pelmtest::SourceDir() + "/data/Shaders", Home + "/Shaders", fs::copy_options::recursive, e);
    fs::copy(pelmtest::SourceDir() + "/data/Languages", Home + "/Languages", fs::copy_options::recursive, e);
    fs::copy(std::string(PELM_DATA_OUTPUT_DIR) + "/textures", Home + "/textures",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, e);
    fs::remove(comms::cIO::ResolveReadPath("text.xml").ToCharPtr(), e);
    fs::create_directories(Home + "/Unicode");
    for (const char *Ext : {".bf", ".dds"}) {
        const std::string Name = std::string("/Unicode/Font00") + Ext;
        fs::copy_file(std::string(PELM_DATA_OUTPUT_DIR) + Name, Home + Name, e);
    }
    TextManager::ResetForTests();
    ResetGlyphPages();
    EnableUnicode = 0;
    InitUniTbl();
}
