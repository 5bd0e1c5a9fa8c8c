// A density sphere written into a voxel object and the same samples into an OpenVDB grid, for
// the benchmarks that compare the two on one surface.
#pragma once

#include "app/MC/voxel/VolumeObject.h"
#include "tests/support/vdb/VdbGrid.h"

#include <algorithm>
#include <cmath>

// Cells wholly inside become uniform full cells (tiles in the grid); cells across the surface
// get all 9^3 samples of a 4-voxel ramp; cells wholly outside are left out. Surface receives
// the cells that hold both sides (with attributes allocated for meshing).
inline void BuildVoxelSphere(float R, VolumeObject &Obj, VdbGrid &Grid, VoxCellList &Surface) {
    auto Density = [R](int x, int y, int z) {
        const float d = std::sqrt(float(x) * x + float(y) * y + float(z) * z);
        return uint16_t(std::clamp(0.5f + (R - d) / 4.0f, 0.0f, 1.0f) * 65535.0f);
    };
    const int C = int(R / 8) + 2;
    for (int k = -C; k <= C; k++) {
        for (int j = -C; j <= C; j++) {
            for (int i = -C; i <= C; i++) {
                float Near = 0, Far = 0;
                const float Lo[3] = {8.0f * i, 8.0f * j, 8.0f * k};
                for (int a = 0; a < 3; a++) {
                    const float l = Lo[a], h = Lo[a] + 8;
                    const float m = l > 0 ? l : (h < 0 ? -h : 0);
                    Near += m * m;
                    Far += std::max(l * l, h * h);
                }
                if (std::sqrt(Near) > R + 2) {
                    continue;
                }
                VolumeCell *c = Obj.GetCell(i, j, k, true, false, false);
                if (std::sqrt(Far) < R - 2) {
                    c->Uniform = 65535;
                    c->Flags |= VolumeCell::HasInside;
                    Grid.FillBox({8 * i, 8 * j, 8 * k}, {8 * i + 7, 8 * j + 7, 8 * k + 7}, 65535);
                    continue;
                }
                c->Explicit(3, false);
                for (int z = 0; z <= 8; z++) {
                    for (int y = 0; y <= 8; y++) {
                        for (int x = 0; x <= 8; x++) {
                            const uint16_t v = Density(8 * i + x, 8 * j + y, 8 * k + z);
                            c->Vox[VolumeCell::Index(x, y, z)] = v;
                            if (x < 8 && y < 8 && z < 8 && v != 0) {
                                Grid.SetValue(8 * i + x, 8 * j + y, 8 * k + z, v);
                            }
                        }
                    }
                }
                c->Compact(false, false);
                const uint8_t Both = VolumeCell::HasInside | VolumeCell::HasOutside;
                if ((c->Flags & Both) == Both) {
                    c->AllocAttributes();
                    Surface.Add(VolumeObject::Key(i, j, k));
                }
            }
        }
    }
}
