// Polygon shapes for the picking and selection tests: positions and faces (corner loops without
// the closing repeat), loaded into a clustered mesh or written as OBJ for another program.
#pragma once

#include "app/retopo/ClusteredMesh.h"

#include <cmath>
#include <fstream>
#include <locale>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace retopotest {

struct Shape {
    std::vector<comms::cVec3> P;
    std::vector<std::vector<unsigned int>> F;
};

// Every face on layer 0 and UV set 0, visible; adjacency, normals, free lists and VisibleVerts
// made; MeshChanged set.
inline void Load(ClusteredMesh &M, const Shape &S) {
    M.Clear();
    // As a stored mesh reads back: a bucket per face, so a loop is found in a few steps.
    if (int(S.F.size()) > M.FaceVerts.hash_size) {
        M.FaceVerts.reset();
        M.FaceVerts.rehash(int(S.F.size()) | 1);
    }
    M.Layers.Add(new RetopoGroup);
    for (const comms::cVec3 &p : S.P) {
        M.GetNewVert(p, comms::cVec3(0, 0, 1));
    }
    DynArray<unsigned int> L;
    for (const auto &f : S.F) {
        L.Clear();
        for (unsigned int v : f) {
            L.Add(v);
        }
        M.FromDA(M.GetNewFace(), L);
    }
    M.CreateTopoLists();
    M.CalcFacesNormals();
    M.ValidateFreeObjects();
    M.UpdatePosVisibility();
    M.MeshChanged = true;
}

inline void WriteObj(const Shape &S, const std::string &Path) {
    std::ofstream f(Path);
    f.imbue(std::locale::classic());
    f.precision(9);
    for (const comms::cVec3 &p : S.P) {
        f << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
    }
    for (const auto &l : S.F) {
        f << 'f';
        for (unsigned int v : l) {
            f << ' ' << v + 1;
        }
        f << '\n';
    }
}

// Outward winding for a shape around the origin: each face turned so its normal points away.
inline void Outward(Shape &S) {
    for (auto &l : S.F) {
        comms::cVec3 c(0, 0, 0), n(0, 0, 0);
        for (unsigned int v : l) {
            c += S.P[v];
        }
        for (size_t k = 0; k < l.size(); k++) {
            n += comms::cVec3::Cross(S.P[l[k]], S.P[l[(k + 1) % l.size()]]);
        }
        if (comms::cVec3::Dot(n, c) < 0) {
            std::vector<unsigned int> r(l.rbegin(), l.rend());
            l = r;
        }
    }
}

// The shapes side by side in one, the later ones' indices running on.
inline Shape Joined(const std::vector<Shape> &Parts) {
    Shape S;
    for (const Shape &p : Parts) {
        const unsigned int Base = unsigned(S.P.size());
        S.P.insert(S.P.end(), p.P.begin(), p.P.end());
        for (auto f : p.F) {
            for (unsigned int &v : f) {
                v += Base;
            }
            S.F.push_back(f);
        }
    }
    return S;
}

// An nx x ny grid of quads of side Step in z = 0, vertex (i, j) at index j (nx + 1) + i.
inline Shape Grid(int nx, int ny, float Step, comms::cVec3 At = comms::cVec3(0, 0, 0)) {
    Shape S;
    for (int j = 0; j <= ny; j++) {
        for (int i = 0; i <= nx; i++) {
            S.P.push_back(At + comms::cVec3(float(i) * Step, float(j) * Step, 0));
        }
    }
    for (int j = 0; j < ny; j++) {
        for (int i = 0; i < nx; i++) {
            const unsigned int a = unsigned(j * (nx + 1) + i);
            S.F.push_back({a, a + 1, a + unsigned(nx) + 2, a + unsigned(nx) + 1});
        }
    }
    return S;
}

// A cube of N x N quads per side projected onto the unit sphere, each vertex moved radially by
// a uniform amount in [-Noise, Noise] (a lumpy scan-like blob); 6 N^2 faces.
inline Shape Blob(int N, float Noise, unsigned Seed) {
    Shape S;
    std::mt19937 R(Seed);
    std::uniform_real_distribution<float> U(-1.0f, 1.0f);
    // Vertices shared along the cube's edges: one per distinct lattice point of the surface.
    std::unordered_map<uint64_t, int> Index;
    auto At = [&](int x, int y, int z) -> unsigned int {
        int &k = Index.try_emplace((uint64_t(z) * (N + 1) + uint64_t(y)) * (N + 1) + uint64_t(x), -1).first->second;
        if (k < 0) {
            comms::cVec3 p(2.0f * x / N - 1, 2.0f * y / N - 1, 2.0f * z / N - 1);
            p.Normalize();
            k = int(S.P.size());
            S.P.push_back(p * (1.0f + Noise * U(R)));
        }
        return unsigned(k);
    };
    for (int Axis = 0; Axis < 3; Axis++) {
        for (int Side = 0; Side <= N; Side += N) {
            for (int i = 0; i < N; i++) {
                for (int j = 0; j < N; j++) {
                    int c[4][3];
                    const int di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
                    for (int k = 0; k < 4; k++) {
                        c[k][Axis] = Side;
                        c[k][(Axis + 1) % 3] = i + di[k];
                        c[k][(Axis + 2) % 3] = j + dj[k];
                    }
                    S.F.push_back({At(c[0][0], c[0][1], c[0][2]), At(c[1][0], c[1][1], c[1][2]),
                                   At(c[2][0], c[2][1], c[2][2]), At(c[3][0], c[3][1], c[3][2])});
                }
            }
        }
    }
    Outward(S);
    return S;
}

// A head on Blob's lattice of 6 N^2 quads (a finely subdivided mesh): the sphere drawn out
// upwards, with a nose, ears, brows and a chin raised and eye sockets sunk into it.
inline Shape Head(int N) {
    Shape S = Blob(N, 0.0f, 1);
    struct Feature {
        comms::cVec3 At;
        float Width, Height;
    };
    const Feature Features[] = {{{0, 0.95f, 0.05f}, 0.16f, 0.35f},  {{1, 0, 0.05f}, 0.12f, 0.22f},
                                {{-1, 0, 0.05f}, 0.12f, 0.22f},    {{0.35f, 0.85f, 0.3f}, 0.12f, -0.12f},
                                {{-0.35f, 0.85f, 0.3f}, 0.12f, -0.12f}, {{0, 0.8f, 0.45f}, 0.3f, 0.06f},
                                {{0, 0.7f, -0.7f}, 0.25f, 0.1f}};
    for (comms::cVec3 &p : S.P) {
        comms::cVec3 d = p;
        d.Normalize();
        float r = 1;
        for (const Feature &f : Features) {
            comms::cVec3 c = f.At;
            c.Normalize();
            r += f.Height * std::exp(-(d - c).LengthSq() / (f.Width * f.Width));
        }
        p = d * r;
        p.z *= 1.2f;
    }
    return S;
}

// A torus of Major x Minor quads, radii 1 and 0.35.
inline Shape Torus(int Major, int Minor) {
    Shape S;
    const float Pi = 3.14159265f;
    for (int i = 0; i < Major; i++) {
        for (int j = 0; j < Minor; j++) {
            const float a = 2 * Pi * i / Major, b = 2 * Pi * j / Minor;
            const float r = 1.0f + 0.35f * std::cos(b);
            S.P.emplace_back(r * std::cos(a), r * std::sin(a), 0.35f * std::sin(b));
        }
    }
    for (int i = 0; i < Major; i++) {
        for (int j = 0; j < Minor; j++) {
            auto V = [&](int x, int y) { return unsigned(((x + Major) % Major) * Minor + (y + Minor) % Minor); };
            S.F.push_back({V(i, j), V(i + 1, j), V(i + 1, j + 1), V(i, j + 1)});
        }
    }
    return S;
}

// A sphere of Seg meridians and Rings bands: quads, with triangle fans at the poles.
inline Shape Sphere(int Seg, int Rings) {
    Shape S;
    const float Pi = 3.14159265f;
    S.P.emplace_back(0, 0, 1);
    for (int r = 1; r < Rings; r++) {
        for (int s = 0; s < Seg; s++) {
            const float t = Pi * r / Rings, p = 2 * Pi * s / Seg;
            S.P.emplace_back(std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t));
        }
    }
    S.P.emplace_back(0, 0, -1);
    const unsigned int South = unsigned(S.P.size() - 1);
    auto V = [&](int r, int s) { return unsigned(1 + (r - 1) * Seg + (s + Seg) % Seg); };
    for (int s = 0; s < Seg; s++) {
        S.F.push_back({0, V(1, s), V(1, s + 1)});
        for (int r = 1; r + 1 < Rings; r++) {
            S.F.push_back({V(r, s), V(r + 1, s), V(r + 1, s + 1), V(r, s + 1)});
        }
        S.F.push_back({V(Rings - 1, s), South, V(Rings - 1, s + 1)});
    }
    Outward(S);
    return S;
}

// The cube [-1, 1]^3: eight vertices, six quads.
inline Shape Cube() {
    Shape S;
    for (int k = 0; k < 8; k++) {
        S.P.emplace_back((k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : -1.0f);
    }
    S.F = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    Outward(S);
    return S;
}

// The cube with every edge cut by a flat chamfer of width w: 6 squares, 12 strips, 8 triangles.
inline Shape BevelledBox(float w) {
    Shape S;
    // Corner k (signs from its bits), vertex on the face of axis a.
    auto V = [](int k, int a) { return unsigned(3 * k + a); };
    for (int k = 0; k < 8; k++) {
        const float s[3] = {(k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : -1.0f};
        for (int a = 0; a < 3; a++) {
            float p[3];
            for (int b = 0; b < 3; b++) {
                p[b] = b == a ? s[b] : s[b] * (1 - w);
            }
            S.P.emplace_back(p[0], p[1], p[2]);
        }
    }
    for (int a = 0; a < 3; a++) {
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        for (int Side = 0; Side < 2; Side++) {
            // The four corners on this face, in order around it.
            const int Bits[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            std::vector<unsigned int> f;
            for (auto &q : Bits) {
                f.push_back(V((Side << a) | (q[0] << b) | (q[1] << c), a));
            }
            S.F.push_back(f);
        }
    }
    // A strip along each cube edge (axis a, the other two signs fixed) between the faces b, c.
    for (int a = 0; a < 3; a++) {
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        for (int sb = 0; sb < 2; sb++) {
            for (int sc = 0; sc < 2; sc++) {
                const int k0 = (sb << b) | (sc << c), k1 = k0 | (1 << a);
                S.F.push_back({V(k0, b), V(k1, b), V(k1, c), V(k0, c)});
            }
        }
    }
    for (int k = 0; k < 8; k++) {
        S.F.push_back({V(k, 0), V(k, 1), V(k, 2)});
    }
    Outward(S);
    return S;
}

} // namespace retopotest
