// OcScan: a uniform grid of cubic cells over a box that lists, per cell, the ids of the boxes
// that touch it; rays walk it to find candidates. Empty until built; Clear releases the table.
// Not synchronised.
#pragma once

#include "app/core/AABoundBox.h"
#include "app/core/DynArray.h"

class OcScan {
public:
    OcScan() = default;
    ~OcScan() { Clear(); }
    OcScan(const OcScan &) = delete;
    OcScan &operator=(const OcScan &) = delete;

    // Whether the grid is built.
    bool Valid() const { return Cells != nullptr; }
    // Releases the table; the grid is then not valid.
    void Clear();

    int N = 0;            // cells per side
    AABoundBox Box{};     // the cube the cells divide
    DynArray<int> *Cells = nullptr; // N x N x N id lists, array new
};
