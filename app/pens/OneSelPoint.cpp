/*
 * Supplies the B-spline query used until another function is assigned.
 */
#include "app/pens/OneSelPoint.h"

bool (*PenBSplineSetting)() = [] { return false; };
