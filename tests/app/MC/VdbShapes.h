// The fields the meshing tests compare with OpenVDB: a sphere, a torus and a noise blob, and
// the count of sample-grid faces where a case table has to choose.
#pragma once

#include "tests/app/MC/MCTestField.h"

#include <cmath>
#include <cstdint>
#include <functional>

using Field = std::function<uint16_t(int, int, int)>;

struct Shape {
    const char *Name;
    int Extent; // the field is written over [-Extent, Extent] per axis
    Field F;
    int Euler;  // of the welded mesh; 1 when not checked
};

inline uint16_t Sphere(int x, int y, int z) { return BallValue(x, y, z, 0.31f, -0.27f, 0.18f, 40.0f); }

inline uint16_t Torus(int x, int y, int z) {
    const float px = x - 0.23f, py = y + 0.17f, pz = z - 0.11f;
    const float q = std::sqrt(px * px + py * py) - 28.0f;
    return ToDensity(10.0f - std::sqrt(q * q + pz * pz));
}

inline uint16_t Blob(int x, int y, int z) {
    const float d = std::sqrt(float(x * x + y * y + z * z));
    const float Noise = 3.0f * std::sin(0.31f * x + 1.3f) * std::sin(0.27f * y + 0.4f) * std::sin(0.23f * z + 2.1f) +
                        1.5f * std::sin(0.71f * x - 0.53f * y + 0.37f * z);
    return ToDensity(30.0f + Noise - d);
}

inline const Shape Shapes[] = {
    {"sphere of radius 40", 46, Sphere, 2},
    {"torus", 42, Torus, 0},
    {"noise blob", 38, Blob, 1},
};

// Faces of the sample grid whose inside corners are diagonal: where a case table must choose.
inline int AmbiguousFaces(const Shape &s) {
    auto In = [&](int x, int y, int z) { return s.F(x, y, z) >= 32768; };
    int n = 0;
    const int E = s.Extent;
    for (int z = -E; z < E; z++) {
        for (int y = -E; y < E; y++) {
            for (int x = -E; x < E; x++) {
                const bool c = In(x, y, z);
                const bool Faces[3][3] = {{In(x + 1, y, z), In(x, y + 1, z), In(x + 1, y + 1, z)},
                                          {In(x + 1, y, z), In(x, y, z + 1), In(x + 1, y, z + 1)},
                                          {In(x, y + 1, z), In(x, y, z + 1), In(x, y + 1, z + 1)}};
                for (const auto &f : Faces) {
                    n += f[0] == f[1] && c == f[2] && c != f[0];
                }
            }
        }
    }
    return n;
}
