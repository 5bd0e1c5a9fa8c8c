/*
 * Projects world points to viewport pixels and back, and wraps UV and texel coordinates into the
 * one tile centred on a reference point. The projections read the current world-view-projection
 * matrix and the size of InitVP, and differ mainly in what they leave in z. The wrapping functions
 * depend on the globals filled by InitUVRef, which has to run again whenever CurViewRT or the
 * reference changes.
 */
#include "app/tools/ScreenProjection.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/ToolServices.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec4.h"
#include "comms/render/cFreeViewer.h"

#include <cmath>

using comms::cMat4;
using comms::cVec2;
using comms::cVec3;

// Index into PMS.RenderTargets; InitUVRef sets it back to 0 when it is out of range.
int CurViewRT = 0;
cVec2 GlobalUVRef{0.0f, 0.0f};
// Size of the current render target, kept both as float and as int. It is zero until InitUVRef
// succeeds, and a zero size makes ConvToRefUVS leave its input alone.
float GlobalRTX = 0, GlobalRTY = 0;
int iGlobalRTX = 0, iGlobalRTY = 0;
float GlobalRTXI = 0, GlobalRTYI = 0;
int iGlobalRTXI = 0, iGlobalRTYI = 0;
// Lowest texel of the wrapped tile on each axis, derived from GlobalUVRef and the target size.
int iGlobalUVRefX = 0, iGlobalUVRefY = 0;

namespace {

struct Clip {
    float x, y, z, w;
};

// (v, 1) times the world-view-projection matrix, row vector on the left.
Clip ToClip(const cVec3 &v, const cMat4 &M) {
    Clip p;
    p.x = v.x * M.m[0][0] + v.y * M.m[1][0] + v.z * M.m[2][0] + M.m[3][0];
    p.y = v.x * M.m[0][1] + v.y * M.m[1][1] + v.z * M.m[2][1] + M.m[3][1];
    p.z = v.x * M.m[0][2] + v.y * M.m[1][2] + v.z * M.m[2][2] + M.m[3][2];
    p.w = v.x * M.m[0][3] + v.y * M.m[1][3] + v.z * M.m[2][3] + M.m[3][3];
    return p;
}

Clip ToClip(const cVec3 &v) { return ToClip(v, *IRS->GetWorldViewProjTM()); }

// x and y are copies, so the conversion works in place on them. v.z is left untouched and each
// caller sets its own depth afterwards.
void ToScreen(float x, float y, cVec3 &v) {
    ProjectionToScreenSpace(x, y);
    v.x = x;
    v.y = y;
}

void ByReciprocal(const Clip &p, cVec3 &v) {
    const float r = 1.0f / p.w;
    ToScreen(p.x * r, p.y * r, v);
}

float DepthFactor() {
    const comms::cFreeViewer *Viewer = GetFreeViewer();
    return Viewer != nullptr ? Viewer->m_OrthoScale : 1.0f;
}

// d - floor(d + 0.5) + r: into [r - 0.5, r + 0.5).
float WrapAround(float c, float r) {
    // With r = 0.5, c = 1.3 gives d = 0.8 and a result of 0.3, while c = -0.2 gives 0.8.
    const float d = c - r;
    return d - std::floor(d + 0.5f) + r;
}

int WrapTexel(int c, int Origin, int Size) {
    if (Size <= 0) {
        return c;
    }
    // The difference is taken in 64 bits because two distant ints can overflow. In C++ the
    // remainder keeps the sign of the dividend, hence the correction: with origin 256 and size
    // 1024, texel 100 gives -156, then 868, and ends as 1124.
    long long d = (long long)c - Origin;
    d %= Size;
    if (d < 0) {
        d += Size;
    }
    return int(d + Origin);
}

// trunc((ref - 0.5) x size), held within int so that a stray reference cannot overflow.
int TexelOrigin(float Ref, float Size) {
    const double t = std::trunc((double(Ref) - 0.5) * double(Size));
    // NaN is the one value unequal to itself and becomes 0. Converting a double outside the int
    // range is undefined, so the clamp must come before the cast. A reference of 0.75 on 1024
    // texels gives 256.
    return t != t ? 0 : int(std::fmax(-2147483648.0, std::fmin(2147483647.0, t)));
}

} // namespace

void ProjectionToScreenSpace(float &x, float &y) {
    // Maps -1..1 to 0..width and turns y over, as screen y grows downwards. In an 800 x 600
    // viewport (0.5, 0.5) becomes (600, 150). The origin of InitVP is not added.
    x = (x + 1.0f) * InitVP.w * 0.5f;
    y = (1.0f - y) * InitVP.h * 0.5f;
}

void ScreenToProjectionSpace(float &x, float &y) {
    x = 2.0f * x / InitVP.w - 1.0f;
    y = 1.0f - 2.0f * y / InitVP.h;
}

void WorldToProjectionSpace(comms::cVec4 &p) {
    const cMat4 &M = *IRS->GetWorldViewProjTM();
    // The sums go to a separate vector because every row still needs the original p. Unlike
    // ToClip, this honours the w passed in.
    comms::cVec4 r;
    r.x = p.x * M.m[0][0] + p.y * M.m[1][0] + p.z * M.m[2][0] + p.w * M.m[3][0];
    r.y = p.x * M.m[0][1] + p.y * M.m[1][1] + p.z * M.m[2][1] + p.w * M.m[3][1];
    r.z = p.x * M.m[0][2] + p.y * M.m[1][2] + p.z * M.m[2][2] + p.w * M.m[3][2];
    r.w = p.x * M.m[0][3] + p.y * M.m[1][3] + p.z * M.m[2][3] + p.w * M.m[3][3];
    p = comms::cVec4(r.x / r.w, r.y / r.w, r.z / r.w, 1.0f);
}

float GetPointScale(cVec3 p, cMat4 &m) {
    const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    // A w other than 1 means perspective, where size falls with distance: w = 4 gives 0.25.
    // Otherwise the result is the root of the summed squares of the upper 3 x 3 elements, about
    // 1.73 for the identity.
    if (w != 1.0f) {
        return 1.0f / w;
    }
    float s = 0;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            s += m.m[i][j] * m.m[i][j];
        }
    }
    return std::sqrt(s);
}

void WorldToScreenSpace(cVec3 &v) {
    const Clip p = ToClip(v);
    ByReciprocal(p, v);
    // Depth stays undivided here: clip z = 6 with w = 2 leaves 6, where WorldToScreenSpace2 leaves
    // 3.
    v.z = p.z;
}

cVec3 GetWorldToScreenSpace(const cVec3 &v) {
    cVec3 r = v;
    WorldToScreenSpace(r);
    return r;
}

void WorldToScreenSpace3(cVec3 &v) {
    const Clip p = ToClip(v);
    // Divides directly instead of multiplying by the reciprocal, so the last bits can differ from
    // WorldToScreenSpace.
    ToScreen(p.x / p.w, p.y / p.w, v);
    v.z = p.z;
}

void WorldToScreenSpace2(cVec3 &v) {
    const Clip p = ToClip(v);
    ByReciprocal(p, v);
    v.z = p.z / p.w;
}

void WorldToScreenSpaceZ(cVec3 &v) {
    const Clip p = ToClip(v);
    ByReciprocal(p, v);
    // A w close to 1 is taken as an orthographic view, whose depth is multiplied by the viewer's
    // m_OrthoScale; without a viewer the factor is 1.
    v.z = p.w > 0.999f && p.w < 1.001f ? p.z * DepthFactor() : p.z;
}

void WorldToScreenSpaceZ(const cVec3 *In, cVec3 *Out, int n) {
    // The matrix and the factor are read once for the whole batch. Each point is finished in a
    // local before it is stored, so In and Out may be the same array.
    const cMat4 M = *IRS->GetWorldViewProjTM();
    const float Depth = DepthFactor();
    for (int i = 0; i < n; i++) {
        const Clip p = ToClip(In[i], M);
        cVec3 v;
        ByReciprocal(p, v);
        v.z = p.w > 0.999f && p.w < 1.001f ? p.z * Depth : p.z;
        Out[i] = v;
    }
}

cVec3 GetWorldToScreenSpaceZ(const cVec3 &v) {
    const Clip p = ToClip(v);
    cVec3 r;
    ByReciprocal(p, r);
    r.z = p.z > 0.999f && p.z < 1.0001f ? p.z * DepthFactor() : p.z;
    return r;
}

// Expects z as depth already divided by w, as WorldToScreenSpace2 leaves it; the undivided z of
// WorldToScreenSpace does not lead back to the same point. If the matrix cannot be inverted, v is
// unchanged.
void ScreenToWorldSpace(cVec3 &v) {
    cMat4 Inverse;
    if (!cMat4::Invert(*IRS->GetWorldViewProjTM(), &Inverse)) {
        return;
    }
    float x = v.x, y = v.y;
    ScreenToProjectionSpace(x, y);
    const float z = v.z;
    const cMat4 &M = Inverse;
    const float px = x * M.m[0][0] + y * M.m[1][0] + z * M.m[2][0] + M.m[3][0];
    const float py = x * M.m[0][1] + y * M.m[1][1] + z * M.m[2][1] + M.m[3][1];
    const float pz = x * M.m[0][2] + y * M.m[1][2] + z * M.m[2][2] + M.m[3][2];
    const float pw = x * M.m[0][3] + y * M.m[1][3] + z * M.m[2][3] + M.m[3][3];
    v = cVec3(px / pw, py / pw, pz / pw);
}

// Mode tells what x and y are: 1 for screen coordinates, 2 for texels, anything else for UV. An
// invalid CurViewRT is reset and the call ends there, leaving the earlier reference, sizes and
// origins in force.
void InitUVRef(float x, float y, int Mode) {
    if (CurViewRT < 0 || CurViewRT >= PMS.RenderTargets.Count()) {
        CurViewRT = 0;
        return;
    }
    GlobalUVRef = cVec2(x, y);
    const MRenderTarget *Target = PMS.RenderTargets[CurViewRT];
    iGlobalRTX = iGlobalRTXI = Target->rtSizeX;
    iGlobalRTY = iGlobalRTYI = Target->rtSizeY;
    GlobalRTX = GlobalRTXI = float(Target->rtSizeX);
    GlobalRTY = GlobalRTYI = float(Target->rtSizeY);
    if (Mode == 1) {
        cTool_Services::SToUV(GlobalUVRef);
    } else if (Mode == 2 && GlobalRTX > 0 && GlobalRTY > 0) {
        GlobalUVRef.x /= GlobalRTX;
        GlobalUVRef.y /= GlobalRTY;
    }
    // Must follow the mode conversion, since the origins are computed from a reference in UV
    // units.
    iGlobalUVRefX = TexelOrigin(GlobalUVRef.x, GlobalRTX);
    iGlobalUVRefY = TexelOrigin(GlobalUVRef.y, GlobalRTY);
}

void ConvToRefUV(cVec2 &uv) {
    uv.x = WrapAround(uv.x, GlobalUVRef.x);
    uv.y = WrapAround(uv.y, GlobalUVRef.y);
}

// Takes the first four corners and ignores further ones. On false, c may be partly filled.
bool FaceUVQuad(PolyMesh &m, int Face, cVec2 (&c)[4]) {
    int n = 0;
    hash_context h;
    m.FaceCorners.start_scan(unsigned(Face), h);
    while (const unsigned int *e = m.FaceCorners.next(h)) {
        if (n == 4) {
            break;
        }
        if (*e >= unsigned(m.Corners.Count())) {
            return false;
        }
        c[n++] = m.Corners[int(*e)].UV;
    }
    if (n < 4) {
        return false;
    }
    cVec2 c0 = c[0];
    ConvToRefUV(c0);
    // All four corners move by the shift of the first, which keeps the quad in one piece. With a
    // reference of 0.5, a first u of 1.25 becomes 0.25 and the others also lose 1, even if that
    // takes them outside the tile.
    const cVec2 Shift = c0 - c[0];
    for (cVec2 &p : c) {
        p += Shift;
    }
    return true;
}

void ConvToRefUVS(cVec2 &Texel) {
    if (GlobalRTX > 0) {
        // Wrapping is done in UV units and scaled back: with a reference of 0.5, texel 1300 of
        // 1024 becomes 276.
        Texel.x = WrapAround(Texel.x / GlobalRTX, GlobalUVRef.x) * GlobalRTX;
    }
    if (GlobalRTY > 0) {
        Texel.y = WrapAround(Texel.y / GlobalRTY, GlobalUVRef.y) * GlobalRTY;
    }
}

void ConvToRefUVS(int &x, int &y) {
    x = WrapTexel(x, iGlobalUVRefX, iGlobalRTX);
    y = WrapTexel(y, iGlobalUVRefY, iGlobalRTY);
}
