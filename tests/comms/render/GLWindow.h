// A hidden window with the OpenGL backend started on it, and a data folder the file hub
// reads from: a copy of the shipped data/ that tests may add files to.
#pragma once

#include "comms/image/cImage.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRenderGL.h"
#include "comms/render/cViewer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rendertest {

// The hub's default folder for this test program (fixed at its first use).
const std::string &DataDir();
// Writes Text to DataDir()/Shaders/<Name>.glsl.
void WriteShader(const std::string &Name, const std::string &Text);
// Copies the generated bitmap font Name (its ".ff" and ".tga") into DataDir()/Fonts and
// registers the image codecs that load its texture. Defined in test programs built with
// PELM_FONTS_DIR.
void InstallFont(const std::string &Name);
// Writes Image (row 0 at the bottom, as render targets give it) upright to "<Name>.png" in the working folder, to look
// at, and expects ImageMagick to find at most MaxDifferent pixels that differ from the
// committed Reference by more than a small fuzz. PELM_UPDATE_REFERENCES=1 writes the
// reference instead.
void ExpectMatchesReference(const comms::cImage &Image, const std::string &Name, const std::string &Reference,
                            int MaxDifferent);

class GLWindow : public ::testing::Test {
protected:
    static constexpr int W = 64, H = 48;

    void SetUp() override;
    void TearDown() override;

    // The whole window, row 0 at the bottom, R, G, B, A bytes.
    std::vector<unsigned char> Read();
    // Bytes R, G, B, A packed with R in the low byte, at (x, y) from the top-left corner.
    uint32_t AtTop(const std::vector<unsigned char> &p, int x, int y) const;

    SDL_Window *m_Window = nullptr;
    comms::cViewer m_Viewer;
};

} // namespace rendertest
