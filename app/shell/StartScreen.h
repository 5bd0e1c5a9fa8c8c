// The start screen's thumbnail layout: a row of n thumbnails shares 768 pixels.
#pragma once

#include "app/render/Rct.h"

// Thumbnail i of a row of Count (at most 7 are shown). An empty row lays out as a row of
// three, so the window keeps a height of 256 for it.
Rct ThumbnailRect(int i, int Count);
// The height of a row of Count thumbnails (256 for an empty row).
int ThumbnailRowHeight(int Count);
// At most this many thumbnails of a row are shown.
constexpr int MaxThumbnails = 7;
