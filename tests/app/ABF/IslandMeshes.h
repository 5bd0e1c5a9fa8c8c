// Test islands for the flattener: grids bent into developable and curved surfaces, how they
// are handed to an island record, and the distortion measures of a flattening.
#pragma once

#include "app/ABF/UnwrapCluster.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace islands {

struct Mesh {
    std::vector<comms::cVec3> P;
    std::vector<std::array<int, 3>> T;
};

// An n x m grid of quads over [0, 1]^2, each split along alternating diagonals, lifted by f.
inline Mesh Grid(int n, int m, const std::function<comms::cVec3(double, double)> &f) {
    Mesh g;
    for (int j = 0; j <= m; j++) {
        for (int i = 0; i <= n; i++) {
            g.P.push_back(f(double(i) / n, double(j) / m));
        }
    }
    for (int j = 0; j < m; j++) {
        for (int i = 0; i < n; i++) {
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            if ((i + j) % 2 == 0) {
                g.T.push_back({a, b, d});
                g.T.push_back({a, d, c});
            } else {
                g.T.push_back({a, b, c});
                g.T.push_back({b, d, c});
            }
        }
    }
    return g;
}

// A cylinder of radius 1 cut open along its length (three quarters of a turn), height 2.
inline Mesh CutCylinder(int n, int m) {
    return Grid(n, m, [](double u, double v) {
        const double a = 1.5 * M_PI * u;
        return comms::cVec3(float(std::cos(a)), float(std::sin(a)), float(2 * v - 1) + 3.0f);
    });
}

// A cone between radii 0.5 and 1.5, cut open (two thirds of a turn).
inline Mesh CutCone(int n, int m) {
    return Grid(n, m, [](double u, double v) {
        const double a = 4.0 / 3.0 * M_PI * u, r = 0.5 + v;
        return comms::cVec3(float(r * std::cos(a)), float(r * std::sin(a)), float(v));
    });
}

// A strip folded twice along lines across it.
inline Mesh FoldedStrip(int n, int m) {
    return Grid(n, m, [](double u, double v) {
        double x = 4 * u, z = 0;
        if (x > 1.5) {
            z = (x - 1.5) * 0.8, x = 1.5 + (x - 1.5) * 0.6;
        }
        if (x > 2.4) {
            z += (x - 2.4) * -1.6, x = 2.4 + (x - 2.4) * 0.3;
        }
        return comms::cVec3(float(x), float(v), float(z));
    });
}

// The square onto a sphere cap, area-preserving: the concentric square-to-disc map, then the
// disc of radius Rho onto the sphere (Rho 1: a hemisphere).
inline Mesh SphereCap(int n, double Rho) {
    return Grid(n, n, [Rho](double u, double v) {
        const double x = 2 * u - 1, y = 2 * v - 1;
        double r, phi;
        if (x == 0 && y == 0) {
            r = 0, phi = 0;
        } else if (std::fabs(x) > std::fabs(y)) {
            r = x, phi = M_PI / 4 * (y / x);
        } else {
            r = y, phi = M_PI / 2 - M_PI / 4 * (x / y);
        }
        r *= Rho;
        const double c = 1 - r * r, s = std::fabs(r) * std::sqrt(std::fmax(0.0, 2 - r * r));
        const double sg = r < 0 ? -1 : 1;
        return comms::cVec3(float(sg * s * std::cos(phi)), float(sg * s * std::sin(phi)), float(c));
    });
}

// A rough height field with jittered vertices, like a patch of a scanned surface.
inline Mesh ScannedPatch(int n, unsigned Seed) {
    std::mt19937 Rng(Seed);
    std::uniform_real_distribution<double> J(-0.3, 0.3);
    const double h = 1.0 / n;
    Mesh g = Grid(n, n, [&](double u, double v) {
        const double x = u + (u > 0 && u < 1 ? J(Rng) * h : 0), y = v + (v > 0 && v < 1 ? J(Rng) * h : 0);
        const double z = 0.15 * std::sin(7 * x) * std::cos(5 * y) + 0.05 * std::sin(23 * x + 17 * y) + J(Rng) * h * 0.5;
        return comms::cVec3(float(x), float(y), float(z));
    });
    return g;
}

// SetCounts, SetVertex, SetTriangle and FinalizeCreation.
inline void Fill(UnwrapCluster &c, const Mesh &m) {
    c.SetCounts(int(m.P.size()), int(m.T.size()));
    for (size_t i = 0; i < m.P.size(); i++) {
        c.SetVertex(int(i), m.P[i], int(i), 0, 0);
    }
    for (size_t t = 0; t < m.T.size(); t++) {
        c.SetTriangle(int(t), m.T[t][0], m.T[t][1], m.T[t][2], int(t));
    }
    c.FinalizeCreation();
}

inline std::vector<comms::cVec2> UVs(const UnwrapCluster &c) {
    std::vector<comms::cVec2> uv;
    for (int i = 0; i < c.numVerts; i++) {
        uv.push_back(c.verts[i].uv);
    }
    return uv;
}

struct Distortion {
    double angle = 0; // area-weighted mean of |UV angle - 3D angle| over the corners, radians
    double area = 0;  // area-weighted mean of |log(r / mean r)|, r = UV area / 3D area
    int folds = 0;    // triangles whose UV orientation is not the one most of the island has
};

inline double Angle(double ax, double ay, double az, double bx, double by, double bz) {
    const double d = ax * bx + ay * by + az * bz;
    const double l = std::sqrt((ax * ax + ay * ay + az * az) * (bx * bx + by * by + bz * bz));
    return l > 0 ? std::acos(std::fmax(-1.0, std::fmin(1.0, d / l))) : 0;
}

// UV is per corner: three entries per triangle of m.
inline Distortion Measure(const Mesh &m, const std::vector<comms::cVec2> &CornerUV) {
    Distortion D;
    double A3 = 0, A2 = 0;
    std::vector<double> Area3(m.T.size()), Area2(m.T.size());
    int Pos = 0, Neg = 0;
    for (size_t t = 0; t < m.T.size(); t++) {
        const comms::cVec3 &p0 = m.P[size_t(m.T[t][0])], &p1 = m.P[size_t(m.T[t][1])], &p2 = m.P[size_t(m.T[t][2])];
        const comms::cVec2 &q0 = CornerUV[3 * t], &q1 = CornerUV[3 * t + 1], &q2 = CornerUV[3 * t + 2];
        const double ux = double(p1.x) - p0.x, uy = double(p1.y) - p0.y, uz = double(p1.z) - p0.z;
        const double vx = double(p2.x) - p0.x, vy = double(p2.y) - p0.y, vz = double(p2.z) - p0.z;
        const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
        Area3[t] = 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
        const double s = 0.5 * ((double(q1.x) - q0.x) * (double(q2.y) - q0.y) - (double(q2.x) - q0.x) * (double(q1.y) - q0.y));
        Area2[t] = std::fabs(s);
        (s > 0 ? Pos : Neg)++;
        A3 += Area3[t];
        A2 += Area2[t];
        const comms::cVec3 *P[3] = {&p0, &p1, &p2};
        const comms::cVec2 *Q[3] = {&q0, &q1, &q2};
        double Err = 0;
        for (int k = 0; k < 3; k++) {
            const comms::cVec3 &a = *P[k], &b = *P[(k + 1) % 3], &c = *P[(k + 2) % 3];
            const comms::cVec2 &qa = *Q[k], &qb = *Q[(k + 1) % 3], &qc = *Q[(k + 2) % 3];
            const double g3 = Angle(double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z, double(c.x) - a.x,
                                    double(c.y) - a.y, double(c.z) - a.z);
            const double g2 = Angle(double(qb.x) - qa.x, double(qb.y) - qa.y, 0, double(qc.x) - qa.x, double(qc.y) - qa.y, 0);
            Err += std::fabs(g2 - g3);
        }
        D.angle += Area3[t] * Err / 3;
    }
    D.angle /= A3;
    const double Mean = A2 / A3;
    for (size_t t = 0; t < m.T.size(); t++) {
        const double r = Area3[t] > 0 ? Area2[t] / Area3[t] : Mean;
        D.area += Area3[t] * std::fabs(std::log(std::fmax(r, 1e-30) / Mean));
    }
    D.area /= A3;
    D.folds = Pos < Neg ? Pos : Neg;
    return D;
}

// Per-vertex UVs spread to the corners of m.
inline std::vector<comms::cVec2> Corners(const Mesh &m, const std::vector<comms::cVec2> &uv) {
    std::vector<comms::cVec2> c;
    for (const auto &t : m.T) {
        for (int k : t) {
            c.push_back(uv[size_t(k)]);
        }
    }
    return c;
}

// The largest distance between b and a mapped onto b by the best similarity (least squares,
// rotation and mirror allowed), relative to the extent of b.
inline double AlignedError(const std::vector<comms::cVec2> &a, const std::vector<comms::cVec2> &b) {
    const size_t n = a.size();
    double ma[2] = {0, 0}, mb[2] = {0, 0};
    for (size_t i = 0; i < n; i++) {
        ma[0] += a[i].x, ma[1] += a[i].y, mb[0] += b[i].x, mb[1] += b[i].y;
    }
    for (double *m : {ma, mb}) {
        m[0] /= double(n), m[1] /= double(n);
    }
    double Best = 1e300;
    for (int Mirror = 0; Mirror < 2; Mirror++) {
        // b ~ (p + i q) * a' (+ conjugate a' when mirrored)
        double sxx = 0, p = 0, q = 0;
        for (size_t i = 0; i < n; i++) {
            const double ax = a[i].x - ma[0], ay = (Mirror ? -1 : 1) * (a[i].y - ma[1]);
            const double bx = b[i].x - mb[0], by = b[i].y - mb[1];
            sxx += ax * ax + ay * ay;
            p += ax * bx + ay * by;
            q += ax * by - ay * bx;
        }
        p /= sxx, q /= sxx;
        double Err = 0, Lo[2] = {1e300, 1e300}, Hi[2] = {-1e300, -1e300};
        for (size_t i = 0; i < n; i++) {
            const double ax = a[i].x - ma[0], ay = (Mirror ? -1 : 1) * (a[i].y - ma[1]);
            const double bx = b[i].x - mb[0], by = b[i].y - mb[1];
            Err = std::fmax(Err, std::hypot(p * ax - q * ay - bx, q * ax + p * ay - by));
            Lo[0] = std::fmin(Lo[0], bx), Hi[0] = std::fmax(Hi[0], bx);
            Lo[1] = std::fmin(Lo[1], by), Hi[1] = std::fmax(Hi[1], by);
        }
        Best = std::fmin(Best, Err / std::fmax(Hi[0] - Lo[0], Hi[1] - Lo[1]));
    }
    return Best;
}

// The mesh as an OBJ file; false when it could not be written.
inline bool WriteObj(const Mesh &m, const std::string &Path) {
    FILE *f = std::fopen(Path.c_str(), "w");
    if (f == nullptr) {
        return false;
    }
    for (const comms::cVec3 &p : m.P) {
        std::fprintf(f, "v %.9g %.9g %.9g\n", double(p.x), double(p.y), double(p.z));
    }
    for (const auto &t : m.T) {
        std::fprintf(f, "f %d %d %d\n", t[0] + 1, t[1] + 1, t[2] + 1);
    }
    return std::fclose(f) == 0;
}

} // namespace islands
