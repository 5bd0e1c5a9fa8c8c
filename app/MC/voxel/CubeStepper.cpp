/*
 * Walks a line cube by cube and supplies random offsets and line helpers to voxel code. Init must
 * run before Step, since it splits the start into a whole cube and a fraction. Each Step then
 * shifts Cube, Pos and Frac by the same whole move, so Frac keeps describing the unmoved start as
 * seen from the current cube, and leaves 0 .. 1 as the walk goes on.
 */
#include "app/MC/voxel/CubeStepper.h"

#include "comms/core/cMath.h"

#include <algorithm>
#include <cmath>

using comms::cVec3;

void CubeStepper::Init(const cVec3 &From, const cVec3 &Direction) {
    Pos = Start = From;
    Dir = Direction;
    for (int a = 0; a < 3; a++) {
        Cube[a] = int(std::floor(From[a]));
        Frac[a] = From[a] - float(Cube[a]);
        LastStep[a] = 0;
    }
}

void CubeStepper::Step() {
    static const int Other[3][2] = {{1, 2}, {0, 2}, {0, 1}};
    float m = 1;
    int s[3] = {0, 0, 0};
    for (int a = 0; a < 3; a++) {
        if (Dir[a] == 0) {
            continue;
        }
        const int b = Other[a][0], c = Other[a][1];
        float u, w;
        if (Dir[a] < 0) {
            u = Frac[b] - Frac[a] * Dir[b] / Dir[a];
            w = Frac[c] - Frac[a] * Dir[c] / Dir[a];
        } else {
            u = (1 - Frac[a]) * Dir[b] / Dir[a] + Frac[b];
            w = (1 - Frac[a]) * Dir[c] / Dir[a] + Frac[c];
        }
        // With Frac (0.5, 0.5, 0.5) and Dir (1, 0.5, 0), the x face is met at (0.75, 0.5), so m
        // becomes -0.25; the y face's u of 1.5 then fails the tightened limit and the step is +x.
        if (-m <= u && u < 1 + m && -m <= w && w < 1 + m) {
            // How far the crossing lies outside the face (negative inside): the most central wins.
            m = std::min(m, std::max(std::max(-u, u - 1), std::max(-w, w - 1)));
            s[0] = s[1] = s[2] = 0;
            s[a] = Dir[a] > 0 ? 1 : -1;
        }
    }
    if (s[0] == 0 && s[1] == 0 && s[2] == 0) {
        return;
    }
    for (int a = 0; a < 3; a++) {
        Frac[a] -= float(s[a]);
        Pos[a] += float(s[a]);
        Cube[a] += s[a];
        LastStep[a] = s[a];
    }
}

cVec3 RandPoss[128];
cVec3 RandPoss2[128];

void SetupRandPoss() {
    for (int i = 0; i < 64; i++) {
        const float a = float(comms::cMath::Rand(0, 32768));
        const cVec3 d = cVec3::RandNormal();
        RandPoss[2 * i] = d * (a / 32768.0f);
        RandPoss[2 * i + 1] = -RandPoss[2 * i];
    }
    for (int i = 0; i < 64; i++) {
        RandPoss2[2 * i] = cVec3::RandNormal();
        RandPoss2[2 * i + 1] = -RandPoss2[2 * i];
    }
}

float PToRay(cVec3 p, cVec3 o, cVec3 d) {
    const cVec3 q = p - o;
    return (d * cVec3::Dot(q, d) - q).Length();
}

bool chkd(cVec3 a, cVec3 b) { return (a - b).Length() > 4; }
