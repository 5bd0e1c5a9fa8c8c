// The sculpt the voxel benchmarks share.
#pragma once

#include "app/MC/voxel/VolumeObject.h"

#include <cmath>

// A sculpt of about 50,000 cells: a ball of cell radius 23 whose samples ramp across its
// surface, so that the core and the outside compact to uniform cells and the shell keeps
// its arrays.
inline constexpr float BallR = 23.0f * 8.0f;

inline void FillSculpt(VolumeObject &o) {
    const int r = 23;
    for (int cz = -r; cz < r; cz++) {
        for (int cy = -r; cy < r; cy++) {
            for (int cx = -r; cx < r; cx++) {
                const float dx = cx + 0.5f, dy = cy + 0.5f, dz = cz + 0.5f;
                if (dx * dx + dy * dy + dz * dz > float(r * r)) {
                    continue;
                }
                VolumeCell *Cell = o.GetCell(cx, cy, cz, true, false, false);
                Cell->Explicit(3, false);
                for (int z = 0; z < 9; z++) {
                    for (int y = 0; y < 9; y++) {
                        for (int x = 0; x < 9; x++) {
                            const float px = 8.0f * cx + x, py = 8.0f * cy + y, pz = 8.0f * cz + z;
                            const float d = std::sqrt(px * px + py * py + pz * pz) - BallR;
                            const float t = std::fmin(std::fmax(0.5f - d / 4.0f, 0.0f), 1.0f);
                            Cell->Vox[VolumeCell::Index(x, y, z)] = uint16_t(t * 65535.0f);
                        }
                    }
                }
            }
        }
    }
}

