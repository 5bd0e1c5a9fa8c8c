// Strokes for the face-building tests and the bench: straight lines, closed circles, the sides
// of a regular polygon and wavy planar strokes, every drawn point with its view direction.
#pragma once

#include "app/retopo/DrawnLines.h"

#include <cmath>
#include <random>

namespace retopotest {

// From a to b with a drawn point every Step (the last at b), all looking along Dir.
inline OneDrawnStroke *LineStroke(const comms::cVec3 &a, const comms::cVec3 &b, float Step,
                                  const comms::cVec3 &Dir = comms::cVec3(0, 0, -1)) {
    OneDrawnStroke *s = new OneDrawnStroke;
    s->finished = 1;
    const int n = std::max(1, int(std::ceil((b - a).Length() / Step)));
    for (int i = 0; i <= n; i++) {
        s->points.Add(OneDrawnPoint{a + (b - a) * (float(i) / float(n)), Dir});
    }
    return s;
}

// A closed circle of n points (and the first repeated) about Centre in the plane spanned by U
// and V, started a quarter step past U; each point looks toward the centre.
inline OneDrawnStroke *CircleStroke(const comms::cVec3 &Centre, const comms::cVec3 &U, const comms::cVec3 &V, float R,
                                    int n, bool Backwards = false) {
    OneDrawnStroke *s = new OneDrawnStroke;
    s->finished = 1;
    s->closed = 1;
    for (int i = 0; i <= n; i++) {
        float a = 6.2831853f * (float(i % n) + 0.25f) / float(n);
        if (Backwards) {
            a = -a;
        }
        const comms::cVec3 Out = U * std::cos(a) + V * std::sin(a);
        s->points.Add(OneDrawnPoint{Centre + Out * R, -Out});
    }
    return s;
}

// The k sides of a regular polygon of radius R in the plane z = 0, each stroke 15% longer than
// its side at both ends so that neighbours cross at the corners.
inline void PolygonStrokes(ClassArray<OneDrawnStroke> &Out, int k, float R) {
    for (int i = 0; i < k; i++) {
        const float a0 = 6.2831853f * float(i) / float(k), a1 = 6.2831853f * float(i + 1) / float(k);
        const comms::cVec3 p(R * std::cos(a0), R * std::sin(a0), 0), q(R * std::cos(a1), R * std::sin(a1), 0);
        const comms::cVec3 d = (q - p) * 0.15f;
        Out.Add(LineStroke(p - d, q + d, 0.5f));
    }
}

// Count open strokes in the plane z = 0 inside [0, Size]^2, each of n points: a line across the
// square at a random angle with a random wave on it.
inline void WavyStrokes(ClassArray<OneDrawnStroke> &Out, int Count, int n, float Size, unsigned Seed) {
    std::mt19937 Rng(Seed);
    std::uniform_real_distribution<float> U(0.0f, 1.0f);
    for (int s = 0; s < Count; s++) {
        const float Angle = 3.14159265f * U(Rng), Amp = 0.05f * Size * U(Rng), Waves = 1.0f + 4.0f * U(Rng);
        const float Phase = 6.2831853f * U(Rng), Offset = (U(Rng) - 0.5f) * 0.8f * Size;
        const comms::cVec3 Along(std::cos(Angle), std::sin(Angle), 0), Across(-Along.y, Along.x, 0);
        const comms::cVec3 Mid(0.5f * Size, 0.5f * Size, 0);
        OneDrawnStroke *st = new OneDrawnStroke;
        st->finished = 1;
        for (int i = 0; i < n; i++) {
            const float f = float(i) / float(n - 1) - 0.5f;
            const float w = Amp * std::sin(Waves * 6.2831853f * f + Phase);
            st->points.Add(OneDrawnPoint{Mid + Along * (f * 0.9f * Size) + Across * (Offset + w), comms::cVec3(0, 0, -1)});
        }
        Out.Add(st);
    }
}

} // namespace retopotest
