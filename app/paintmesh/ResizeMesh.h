// The arithmetic of PolyMesh::ResizeMesh that callers and tests may want on its own.
#pragma once

// How many smoothing passes grids enlarged from Points to a budget of Budget points get:
// max(0, trunc(sqrt(Budget / Points) - 1)), the quotient an integer one. 0 for Points below 1.
int ResizeSmoothingPasses(int Budget, int Points);
