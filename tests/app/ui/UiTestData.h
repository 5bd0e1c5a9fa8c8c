// The data the drawing tests of the interface need in the offscreen program's fresh home:
// shaders, language files, the generated textures and the first glyph page.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace pelmtest {
void CopyUiData();

// Whether two screenshot pixels differ by more than 8 in a colour channel.
bool PixelsDiffer(uint32_t a, uint32_t b);

// Writes a text table ("ID", "Text" pairs in order) as the program stores one; fails the
// running test when it cannot.
void WriteTable(const std::string &Path, std::initializer_list<std::pair<const char *, const char *>> Items);

// SDL's offscreen driver keeps no button state for pushed events: while one of these lives,
// the mouse buttons the platform reports are those of the pushed button events.
class PushedButtons {
public:
    PushedButtons();
    ~PushedButtons();
    PushedButtons(const PushedButtons &) = delete;
    PushedButtons &operator=(const PushedButtons &) = delete;

private:
    unsigned (*m_Saved)();
};
} // namespace pelmtest
