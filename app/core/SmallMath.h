// Small numeric helpers of the application: barycentric weights in a 2D triangle (UV
// picking) and the real roots of a monic cubic (the stroke engine).
#pragma once

#include "comms/core/cVec3.h"

// Weights (wA, wB, wC) of P in the triangle A, B, C (each given as x, y), with P = wA·A +
// wB·B + wC·C and wA + wB + wC = 1. A degenerate triangle gives weights that are not
// finite; use the checked form where that can happen.
comms::cVec3 BaryCoords(float ax, float ay, float bx, float by, float cx, float cy, float px, float py);
// The same into Weights; false, leaving Weights as it was, for a degenerate triangle.
bool BaryCoords(float ax, float ay, float bx, float by, float cx, float cy, float px, float py,
                comms::cVec3 &Weights);

// The real roots of x³ + a·x² + b·x + c = 0 into Roots (room for three); returns their number,
// 3 or 1 (a double root counts once or twice depending on rounding).
int Cubic(float *Roots, float a, float b, float c);

// qsort comparison of an array of pointers to records whose third pointer-sized field is a
// name (const char*): by name, ignoring the case of 'A' to 'Z'; a null name counts as "".
int fl_compare(const void *a, const void *b);
