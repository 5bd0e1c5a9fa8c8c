#include "app/paintmesh/OcScan.h"

void OcScan::Clear() {
    delete[] Cells;
    Cells = nullptr;
    N = 0;
}
