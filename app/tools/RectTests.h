// Rectangle tests of the region picks and the selection tools. Screen points come from
// WorldToScreenSpace (ScreenProjection.h); rectangles are closed, so touching counts as
// overlapping. Main thread (the projection reads the render system's matrix).
#pragma once

#include "app/render/Rct.h"
#include "comms/core/cVec3.h"

struct AABoundBox;

// Whether the closed rectangles meet on both axes.
bool RctOverlap(const Rct &a, const Rct &b);
// Whether the screen bounds of the box, every coordinate times Scale, overlap the rectangle.
bool ABInRct(const Rct &rect, const AABoundBox &Box, float Scale);
// Whether p projects into the rectangle, edges included.
bool PointInRct(const Rct &rect, const comms::cVec3 &p);
// Whether segment (x1, y1)-(x2, y2) crosses segment (x3, y3)-(x4, y4) inside both: touching at
// an end and (nearly) parallel segments do not count. Computed in double precision.
bool check_lines_intersection(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4);
// Whether a, moved by whole tiles of TileW x TileH towards b, overlaps b.
bool TiledOverlap(Rct a, const Rct &b, float TileW, float TileH);
