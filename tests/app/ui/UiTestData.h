// The data the drawing tests of the interface need in the offscreen program's fresh home:
// shaders, language files, the generated textures and the first glyph page.
#pragma once

namespace pelmtest {
void CopyUiData();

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
