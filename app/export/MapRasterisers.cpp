/*
 * Turns each texel a triangle reaches into writes to the caller's maps. Both OnPoint methods first
 * ask TakeTexel, which wraps the position and lets the priority decide, and they stop on -1.
 * RastPN then blends the values left in its corner members, while RastPN2 uses the weights as face
 * parameters and samples the mesh again. Size, priority and corner values must therefore be in
 * place before Rasterize runs.
 */
#include "app/export/MapRasterisers.h"

#include "app/core/PackedColor.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/platform/cLog.h"

#include <algorithm>
#include <new>

using comms::cVec3;
using comms::cVec4;

void RastPN::FreePriority() {
    PriorityBuffer.reset();
    PrioritySize = 0;
}

void RastPN::WrapTexel(int x, int y, int &Wx, int &Wy) const {
    Wx = x % width;
    Wy = y % height;
    // The remainder keeps the sign of x in C++: with width 1024, x = -1 gives -1 here and becomes
    // 1023.
    if (Wx < 0) {
        Wx += width;
    }
    if (Wy < 0) {
        Wy += height;
    }
}

int64_t RastPN::TakeTexel(int x, int y, int &Wx, int &Wy) {
    if (width <= 0 || height <= 0) {
        return -1;
    }
    const int64_t Size = int64_t(width) * int64_t(height);
    if (EveryTexel) {
        WrapTexel(x, y, Wx, Wy);
        return int64_t(Wy) * width + Wx;
    }
    if (PriorityBuffer == nullptr || PrioritySize != Size) {
        PriorityBuffer.reset(new (std::nothrow) float[size_t(Size)]());
        PrioritySize = PriorityBuffer != nullptr ? Size : 0;
        if (PriorityBuffer == nullptr) {
            if (!PriorityFailed) {
                comms::cLog::Error("Map rasteriser: no memory for a %d x %d priority buffer", width, height);
            }
            PriorityFailed = true;
            return -1;
        }
    }
    WrapTexel(x, y, Wx, Wy);
    const int64_t n = int64_t(Wy) * width + Wx;
    // The buffer starts at zero, so a negative priority takes no texel. Written as a negation, the
    // test also turns away a NaN.
    if (!(Priority >= PriorityBuffer[size_t(n)])) {
        return -1;
    }
    PriorityBuffer[size_t(n)] = Priority;
    return n;
}

namespace {

template <class V> V Blend(const V &v0, const V &v1, const V &v2, float a, float b) {
    return v0 + (v1 - v0) * a + (v2 - v0) * b;
}

} // namespace

void RastPN::OnPoint(int x, int y, float, float a, float b) {
    int wx = 0, wy = 0;
    const int64_t n = TakeTexel(x, y, wx, wy);
    if (n < 0) {
        return;
    }
    if (PosOut != nullptr) {
        PosOut[n] = Blend(P0, P1, P2, a, b);
    }
    const bool Vectors = VectorX != nullptr || VectorY != nullptr || VectorZ != nullptr;
    if (NormalOut != nullptr || Vectors) {
        const cVec3 N = Blend(N0, N1, N2, a, b);
        if (NormalOut != nullptr) {
            NormalOut[n] = N;
        }
        if (VectorX != nullptr) {
            VectorX[n] = N.x;
        }
        if (VectorY != nullptr) {
            VectorY[n] = N.y;
        }
        if (VectorZ != nullptr) {
            VectorZ[n] = N.z;
        }
    }
    if (ScalarOut != nullptr) {
        ScalarOut[n] = D0 + (D1 - D0) * a + (D2 - D0) * b;
    }
    if (ColorOut == nullptr && NormalMapOut == nullptr && SpecularOut == nullptr) {
        return;
    }
    cVec4 C = Blend(C0, C1, C2, a, b);
    for (int i = 0; i < 4; i++) {
        C[i] = std::clamp(C[i], 0.0f, 255.0f);
    }
    const uint32_t Word = V4D2DW(C);
    // Colour rows are flipped against n: with height 4, wy = 0 is stored in row 3.
    const int64_t At = int64_t(height - 1 - wy) * width + wx;
    if (ColorOut != nullptr) {
        ColorOut[At] = Word;
    }
    if (NormalMapOut != nullptr) {
        NormalMapOut[At] = Pen_SaveSpecInNM ? Word : (Word | 0xFF000000u);
    }
    if (SpecularOut != nullptr) {
        SpecularOut[At] = Word | 0xFF000000u;
    }
}

void RastPN2::OnPoint(int x, int y, float, float a, float b) {
    int wx = 0, wy = 0;
    const int64_t n = TakeTexel(x, y, wx, wy);
    if (n < 0) {
        return;
    }
    const float s = Flip != 0 ? 1.0f - a : a, t = Flip != 0 ? 1.0f - b : b;
    if (VectorX == nullptr || Mesh == nullptr) {
        return;
    }
    const cVec3 P = Mesh->GetInterpPointPos(Face, s, t);
    cVec3 V = P;
    if (Mode != 2) {
        const cVec3 D = P - Mesh->GetInterpLayerPointPos(Face, s, t, 0);
        if (Mode == 1) {
            // The frames were loaded in the triangle's corner order, so they are blended with a
            // and b, not with the flipped s and t. Blending shortens unit vectors that differ,
            // hence the normalisation before the dot products.
            const cVec3 T = cVec3::Normalize(Blend(FrameT[0], FrameT[1], FrameT[2], a, b));
            const cVec3 N = cVec3::Normalize(Blend(FrameN[0], FrameN[1], FrameN[2], a, b));
            const cVec3 B = cVec3::Normalize(Blend(FrameB[0], FrameB[1], FrameB[2], a, b));
            V = cVec3(cVec3::Dot(D, T), cVec3::Dot(D, B), cVec3::Dot(D, N));
        } else {
            V = cVec3(D.x, D.y, -D.z);
        }
    }
    VectorX[n] = V.x;
    if (VectorY != nullptr) {
        VectorY[n] = V.y;
    }
    if (VectorZ != nullptr) {
        VectorZ[n] = V.z;
    }
}
