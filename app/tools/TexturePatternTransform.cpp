/*
 * Keeps a pattern's placement in one matrix, UVMatrix, which the tex_ operations edit and the ToUV
 * functions read for every point. In planar mapping a world point goes through the render system's
 * matrix to viewport pixels and then through UVMatrix. In cube mapping it is first flattened along
 * an axis chosen from the normal. An edit multiplied on the left of UVMatrix acts in the space
 * before the pattern, one on the right acts in pattern coordinates. CreateWorldToUVSpace has to
 * run before planar lookups, because it sets the half viewport they scale by.
 */
#include "app/tools/TexturePatternTransform.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/ui/KeyState.h"
#include "comms/core/cVec4.h"
#include "comms/render/cViewer.h"

#include <cmath>

using comms::cMat4;
using comms::cVec3;
using comms::cVec4;

TexturePatternTransform TransMtl;
TexturePatternTransform TransMask;

namespace {

cVec4 Mul(const cVec4 &p, const cMat4 &M) {
    cVec4 r;
    for (int j = 0; j < 4; j++) {
        r[j] = p.x * M.m[0][j] + p.y * M.m[1][j] + p.z * M.m[2][j] + p.w * M.m[3][j];
    }
    return r;
}

// The axis face of the normal: 0 x, 1 y, 2 z, -1 when no component is strictly the largest.
int DominantFace(const cVec3 &n) {
    const float a = std::fabs(n.x), b = std::fabs(n.y), c = std::fabs(n.z);
    if (a > b && a > c) {
        return 0;
    }
    if (b > a && b > c) {
        return 1;
    }
    if (c > a && c > b) {
        return 2;
    }
    // Ties end here, such as (0.7, 0.7, 0), and so does the zero normal, so a caller that gets a
    // face has a component above zero to divide by.
    return -1;
}

// The point projected along the face's axis.
void FaceProjection(int Face, const cVec3 &p, float &s, float &t) {
    // Callers deal with -1 beforehand, since the default branch would project it as the z face.
    switch (Face) {
    case 0: s = p.z, t = -p.y; break;
    case 1: s = -p.x, t = p.z; break;
    default: s = -p.x, t = -p.y; break;
    }
}

bool CubeMapping(const cVec3 *Normal) { return GeneralPen::MappingType != 0 && Normal != nullptr; }

} // namespace

TexturePatternTransform::TexturePatternTransform() = default;
TexturePatternTransform::~TexturePatternTransform() = default;

void TexturePatternTransform::tex_reset() {
    // The sums return to their starting values even without a pattern size. With a width of 512,
    // pixel 256 maps to 0.5.
    RotationSum = 0.0f;
    ScaleSum = 1.0f;
    ShiftX = ShiftY = ShiftZ = 0.0f;
    if (PatternWidth > 0.0f && PatternHeight > 0.0f) {
        UVMatrix = cMat4::ScalingAt(0.0f, 0.0f, 1.0f / PatternWidth, 1.0f / PatternHeight);
    }
}

void TexturePatternTransform::tex_scale(float cx, float cy, float sx, float sy) {
    ScaleSum *= sx;
    UVMatrix = cMat4::ScalingAt(cx, cy, sx, sy) * UVMatrix;
}

void TexturePatternTransform::tex_rotate(float cx, float cy, float Delta) {
    float Degrees;
    if (_SHIFT()) {
        // The drag gathers in RotationSum; the whole 45-degree steps in it are taken out and
        // turned, so Shift snaps to multiples of 45 degrees while the remainder waits.
        RotationSum += 24.0f * Delta;
        const float Quarter = 45.0f;
        // Truncation goes towards zero, so both directions behave alike: a Delta of 2 gathers 48,
        // turns 45 and leaves 3, while -2 turns -45 and leaves -3.
        const float Steps = std::trunc(RotationSum / Quarter);
        // A sum that is not finite would stay so through every later addition and block snapping,
        // so it is dropped.
        if (!std::isfinite(Steps)) {
            RotationSum = 0.0f;
            return;
        }
        RotationSum -= Steps * Quarter;
        Degrees = Steps * Quarter;
        if (Degrees == 0.0f) {
            return;
        }
    } else {
        RotationSum = 12.0f * Delta;
        Degrees = RotationSum;
    }
    UVMatrix = cMat4::RotationAt(comms::cVec2(cx, cy), Degrees) * UVMatrix;
}

void TexturePatternTransform::tex_translate(float dx, float dy, bool) {
    ShiftX += dx;
    ShiftY += dy;
    // The offset goes on the left to act on pixels before the pattern mapping. The sign of dy is
    // turned because those pixels count downwards.
    UVMatrix = cMat4::Translation(dx, -dy, 0.0f) * UVMatrix;
}

void TexturePatternTransform::tex_translate(float dx, float dy) {
    comms::cViewer *Viewer = GetViewer();
    if (GeneralPen::MappingType != 1 || this != &TransMtl || Viewer == nullptr) {
        tex_translate(dx, dy, true);
        return;
    }
    const cVec3 P = (CPMS != nullptr ? CPMS : &PMS)->LastPick.Point;
    // The direction towards the viewer stands in for a surface normal. One normal for all three
    // points keeps them on the same cube face, so their differences can be compared.
    const cVec3 n = -Viewer->m_Forward;
    cVec3 A = P, B = P + Viewer->m_Right, C = P + Viewer->m_Up;
    ToUV(A, &n);
    ToUV(B, &n);
    ToUV(C, &n);
    // Subtracting A cancels the translation in UVMatrix and leaves the pattern change for one
    // model unit to the right and one up.
    const cVec3 d = (C - A) * dy + (B - A) * dx;
    ShiftX += d.x;
    ShiftY += d.y;
    ShiftZ += d.z;
    cVec3 s0 = P, s1 = P + Viewer->m_Up;
    WorldToScreenSpace(s0);
    WorldToScreenSpace(s1);
    // L is the number of pixels one model unit covers at the pick, which turns the pixel offset
    // into model units: 10 pixels at L = 200 move the pattern by 0.05 of a unit's change. The test
    // below is written so that a NaN fails it too.
    const float L = std::hypot(s1.x - s0.x, s1.y - s0.y);
    if (!(L > 0.0f) || !std::isfinite(L)) {
        return;
    }
    // The shift is already in pattern coordinates, so it goes on the right, after UVMatrix.
    UVMatrix = UVMatrix * cMat4::Translation(d.x / L, d.y / L, 0.0f);
}

void TexturePatternTransform::CreateWorldToUVSpace() {
    const float h = InitVP.w * 0.5f, k = InitVP.h * 0.5f;
    // Clip coordinates to pixels: x' = h x + h w, y' = k y + k w (no y flip).
    const cMat4 S(h, 0, 0, 0, 0, k, 0, 0, 0, 0, 1, 0, h, k, 0, 1);
    const comms::cViewer *Viewer = GetViewer();
    const cMat4 View = Viewer != nullptr ? Viewer->m_View : cMat4::Identity;
    const cMat4 Proj = Viewer != nullptr ? Viewer->m_Projection : cMat4::Identity;
    // UVMatrix is baked in here, so a later edit reaches WorldToUV only with the next call, while
    // ToUV sees it at once.
    WorldToUV = cMat4::Identity * View * Proj * S * UVMatrix;
    HalfWidth = h;
    HalfHeight = k;
}

void TexturePatternTransform::ToUV(cVec3 &p, const cVec3 *Normal) const {
    if (!CubeMapping(Normal)) {
        const cVec4 c = Mul(cVec4(p.x, p.y, p.z, 1.0f), *IRS->GetWorldViewProjTM());
        const float k = 1.0f / c.w;
        // Clip coordinates after the division become pixels with y downwards: with HalfWidth 400,
        // x = 0.5 gives 600, and y = 1 gives 0, the top edge. p.z keeps its world value in this
        // branch.
        const cVec4 s((c.x * k + 1.0f) * HalfWidth, (1.0f - c.y * k) * HalfHeight, c.z * k, 1.0f);
        const cVec4 t = Mul(s, UVMatrix);
        p.x = t.x;
        p.y = t.y;
        return;
    }
    const int Face = DominantFace(*Normal);
    // Without a dominant face x and y are used as they are and p.z still enters the matrix
    // product.
    float s = p.x, t = p.y;
    if (Face >= 0) {
        FaceProjection(Face, p, s, t);
        p.z = 0.0f;
    }
    const cVec4 r = Mul(cVec4(s, t, p.z, 1.0f), UVMatrix);
    p.x = r.x;
    p.y = r.y;
}

void TexturePatternTransform::ToUV2(cVec3 &p, cVec3 &q, const cVec3 *Normal) const {
    if (!CubeMapping(Normal)) {
        ToUV(p, nullptr);
        p.z = 0.0f;
        q.z = 0.0f;
        return;
    }
    const cVec3 &n = *Normal;
    const int Face = DominantFace(n);
    if (Face < 0) {
        const cVec4 r = Mul(cVec4(p.x, p.y, p.z, 1.0f), UVMatrix);
        p.x = r.x;
        p.y = r.y;
        q.z = 0.0f;
        return;
    }
    const float a = std::fabs(n.x), b = std::fabs(n.y), c = std::fabs(n.z);
    int Second;
    float Dominant, Other;
    switch (Face) {
    // Second is the larger of the two remaining axes, and on a tie the later one.
    case 0: Second = b > c ? 1 : 2, Dominant = a, Other = b > c ? b : c; break;
    case 1: Second = a > c ? 0 : 2, Dominant = b, Other = a > c ? a : c; break;
    default: Second = a > b ? 0 : 1, Dominant = c, Other = a > b ? a : b; break;
    }
    // p is overwritten by the first sample, but the second face must project the original point.
    const cVec3 Point = p;
    float s, t;
    FaceProjection(Face, Point, s, t);
    const cVec4 r = Mul(cVec4(s, t, 0.0f, 1.0f), UVMatrix);
    p = cVec3(r.x, r.y, 0.0f);
    // Dominant is strictly larger than Other, so the divisor is above zero and the ratio stays
    // below 1.
    const float Ratio = Other / Dominant;
    if (Ratio > 0.75f) {
        FaceProjection(Second, Point, s, t);
        const cVec4 r2 = Mul(cVec4(s, t, 0.0f, 1.0f), UVMatrix);
        // The weight starts at 0 for a ratio of 0.75 and nears 0.5 where the two faces change
        // roles: a ratio of 0.9 gives 0.3.
        q = cVec3(r2.x, r2.y, float((double(Ratio) - 0.75) * 2.0));
    } else {
        q.z = 0.0f;
    }
}

void TexturePatternTransform::ProcessMouse() {}
