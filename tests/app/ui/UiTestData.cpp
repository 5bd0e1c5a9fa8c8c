/*
 * Prepares the home folder, the global text and glyph state and the mouse input that interface
 * tests depend on, and writes small text tables for them. Files are copied before the text manager
 * and glyph pages are reset, so that InitUniTbl starts from what was just placed. Button state
 * lives in one file-wide word: an SDL event watch updates it, and a replacement platform function
 * reports it while a PushedButtons object exists.
 */
#include "tests/app/ui/UiTestData.h"

#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "comms/core/cIO.h"
#include "comms/platform/cInput.h"

#include "tests/support/TestUtil.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

void pelmtest::CopyUiData() {
    const std::string Home = getenv("HOME");
    std::error_code e;
    fs::copy(pelmtest::SourceDir() + "/data/Shaders", Home + "/Shaders", fs::copy_options::recursive, e);
    fs::copy(pelmtest::SourceDir() + "/data/Languages", Home + "/Languages", fs::copy_options::recursive, e);
    fs::copy(pelmtest::SourceDir() + "/data/Levels", Home + "/Levels", fs::copy_options::recursive, e);
    fs::copy(std::string(PELM_DATA_OUTPUT_DIR) + "/textures", Home + "/textures",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, e);
    // Keys recorded by an earlier run would otherwise be found in the current language.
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

bool pelmtest::PixelsDiffer(uint32_t a, uint32_t b) {
    // Looks at the low three bytes and ignores the top one. 0x10 against 0x18 counts as equal,
    // 0x10 against 0x19 as different.
    for (int s = 0; s < 24; s += 8) {
        const int d = int((a >> s) & 0xFF) - int((b >> s) & 0xFF);
        if (d > 8 || d < -8) {
            return true;
        }
    }
    return false;
}

namespace {
unsigned g_Buttons = 0;
int WatchButtons(void *, SDL_Event *e) {
    if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
        // Left is bit 1, right is bit 2, and all other buttons share bit 4.
        const unsigned Bit = e->button.button == SDL_BUTTON_LEFT ? 1u : e->button.button == SDL_BUTTON_RIGHT ? 2u : 4u;
        g_Buttons = e->type == SDL_MOUSEBUTTONDOWN ? (g_Buttons | Bit) : (g_Buttons & ~Bit);
    }
    return 1;
}
unsigned Buttons() { return g_Buttons; }
} // namespace

pelmtest::PushedButtons::PushedButtons() : m_Saved(comms::cInput_Platform::GetMouseButtons) {
    g_Buttons = 0;
    SDL_AddEventWatch(WatchButtons, nullptr);
    comms::cInput_Platform::GetMouseButtons = Buttons;
}

pelmtest::PushedButtons::~PushedButtons() {
    comms::cInput_Platform::GetMouseButtons = m_Saved;
    SDL_DelEventWatch(WatchButtons, nullptr);
}

void pelmtest::WriteTable(const std::string &Path, std::initializer_list<std::pair<const char *, const char *>> Items) {
    // Items keep their order, duplicates included, which lookups of equal keys depend on.
    ClassArray<TextItem> t;
    for (const auto &i : Items) {
        TextItem *e = new TextItem;
        e->ID.Assign(i.first);
        e->Text.Assign(i.second);
        t.Add(e);
    }
    ASSERT_TRUE(t.WriteToFile(Path.c_str()));
}
