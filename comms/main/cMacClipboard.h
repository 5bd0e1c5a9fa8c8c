// The clipboard bodies of comms::cIO on this platform: text through SDL (UTF-8), images
// through our own X11 selection code as "image/png" and "image/bmp". Main thread only.
//
// Text needs SDL's video on a desktop driver (x11 or wayland), images an X display: without
// them every operation answers false.
#pragma once

#include <cstddef>

// Installs the four clipboard bodies into comms::cIO.
void cMacMain_InstallClipboard();

// The most bytes of an image read from another program.
constexpr size_t cMacMain_ClipboardImageLimit = size_t(256) << 20;
