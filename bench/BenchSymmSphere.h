// The mirror-symmetric quad sphere of the topological symmetry benches: the surface of an
// N x N x N cube lattice pushed onto the unit sphere, x -> -x mapping lattice i to N - i, its
// quads shuffled and each loop started at a random corner; and the seed pair of a face touching
// the seam on the +x side and its mirror.
#pragma once

#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cVec3.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace benchsymm {

struct Sphere {
    std::vector<comms::cVec3> P;
    std::vector<std::array<unsigned int, 4>> Quads; // outward, shuffled, loops rotated
};

inline Sphere MakeSphere(int N) {
    Sphere s;
    std::unordered_map<int64_t, unsigned int> Index;
    auto Vertex = [&](int i, int j, int k) {
        const int64_t Key = (int64_t(i) * (N + 1) + j) * (N + 1) + k;
        auto It = Index.emplace(Key, unsigned(s.P.size()));
        if (It.second) {
            s.P.push_back(comms::cVec3::Normalize(
                comms::cVec3(2.0f * float(i) / N - 1.0f, 2.0f * float(j) / N - 1.0f, 2.0f * float(k) / N - 1.0f)));
        }
        return It.first->second;
    };
    for (int a = 0; a < 3; a++) {
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        for (int Side = 0; Side < 2; Side++) {
            for (int u = 0; u < N; u++) {
                for (int v = 0; v < N; v++) {
                    unsigned int q[4];
                    const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
                    for (int t = 0; t < 4; t++) {
                        int l[3];
                        l[a] = Side == 0 ? 0 : N;
                        l[b] = u + du[t];
                        l[c] = v + dv[t];
                        q[t] = Vertex(l[0], l[1], l[2]);
                    }
                    s.Quads.push_back(Side == 1 ? std::array<unsigned int, 4>{q[0], q[1], q[2], q[3]}
                                                : std::array<unsigned int, 4>{q[0], q[3], q[2], q[1]});
                }
            }
        }
    }
    std::mt19937 Rng(5);
    std::shuffle(s.Quads.begin(), s.Quads.end(), Rng);
    for (auto &q : s.Quads) {
        std::rotate(q.begin(), q.begin() + Rng() % 4, q.end());
    }
    return s;
}

// The faces (in s.Quads order) of the seed pair, -1 when none is found.
inline void SeedPair(const Sphere &s, int N, int &A, int &B) {
    std::vector<comms::cVec3> Centre(s.Quads.size());
    for (size_t f = 0; f < s.Quads.size(); f++) {
        comms::cVec3 c(0, 0, 0);
        for (int t = 0; t < 4; t++) {
            c += s.P[s.Quads[f][size_t(t)]];
        }
        Centre[f] = c / 4.0f;
    }
    A = B = -1;
    for (size_t f = 0; f < Centre.size() && A < 0; f++) {
        const comms::cVec3 c = Centre[f];
        if (c.x > 0 && c.x < 1.5f / N) {
            for (size_t g = 0; g < Centre.size(); g++) {
                if ((Centre[g] - comms::cVec3(-c.x, c.y, c.z)).LengthSq() < 1e-12f) {
                    A = int(f);
                    B = int(g);
                    break;
                }
            }
        }
    }
}

} // namespace benchsymm
