// The four voxel cubes around a grid edge: for an edge along axis a (0 x, 1 y, 2 z), the
// offsets of their dual keys from the key of the edge's lower sample, corners 1 to 4 in order.
// The dual-quad extraction and the cell meshers walk the same corners, so they share these.
#pragma once

inline constexpr int icdx[3][4] = {{0, 0, 0, 0}, {-1, -1, 0, 0}, {-1, 0, -1, 0}};
inline constexpr int icdy[3][4] = {{-1, 0, -1, 0}, {0, 0, 0, 0}, {-1, -1, 0, 0}};
inline constexpr int icdz[3][4] = {{-1, -1, 0, 0}, {-1, 0, -1, 0}, {0, 0, 0, 0}};
