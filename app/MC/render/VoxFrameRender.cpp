// VolumeObject::Render: one frame of the voxel scene in the order the incremental redraw needs.
// The group rectangles must be fresh before the passes cull by them; the depth and shadow
// passes run before the colour pass that samples them; the kept image is composited after the
// colour pass has redrawn its dirty rectangle.
#include "app/MC/render/VoxFrameRender.h"

#include "app/MC/render/RenderParams.h"

#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxShaderParams.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/core/PackedColor.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/KeyState.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

using comms::cMat4;
using comms::cRender;
using comms::cVec3;
using comms::cVec4;

// -1 in this and the other target ids means that there is no target; FreeTarget returns them to
// it.
int DepthBufferID = -1;
// Size of the current depth target. It is 0 until DepthPass has first run, which the colour pass
// tests before dividing by it.
int DTexX = 0, DTexY = 0;
int ShadowDepthID = -1;
// From world space to shadow texture coordinates once ShadowPass has run; identity before that.
cMat4 ShdTransform = cMat4::Identity;
// Counted anew in each frame by the colour pass: triangles of the shown objects, and the part of
// them that belongs to CurVObj.
int NumRendTri = 0, CurrObjTris = 0;
// What ProcessNode returned for the last frame; a different value means another visible set.
int prevr = -1;
comms::cVec4 VolumeObject::LightColor(1, 1, 1, 1);

namespace {

// The passes use no stencil; a depth-only buffer clears in one fill, where clearing the depth of
// a packed depth-stencil buffer writes every pixel around its stencil byte.
constexpr comms::cFormat::Enum PassDepthFormat = comms::cFormat::Depth24;

// Resetting the id makes a second call harmless and tells the passes to create the target again.
void FreeTarget(int &ID) {
    if (ID != -1) {
        IRS->DeleteTexture(ID);
        ID = -1;
    }
}

// Touching edges overlap.
bool Overlap(const Rct &a, const Rct &b) {
    return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

float GroupExtent(const VolumeObject &o) { return float(o.DirtyGroupSize * o.CellSize); }

cVec3 GroupCentre(const tri_DWORD &k, float E) {
    // The key parts are unsigned but hold signed group indices: 0xFFFFFFFF is -1, and with E = 48
    // its centre lies at -24. Without the cast it would be billions of units away.
    return {float(int32_t(k.V1)) * E + E / 2, float(int32_t(k.V2)) * E + E / 2, float(int32_t(k.V3)) * E + E / 2};
}

int FirstPow2(float v) {
    int p = 1;
    // 1280 gives 2048, 1024 stays 1024, and 0 gives 1. The bound of 1 << 30 stops the shift before
    // it overflows an int.
    while (float(p) < v && p < (1 << 30)) {
        p <<= 1;
    }
    return p;
}

} // namespace

// ---- the frame state shared by the passes

namespace voxframe {

// Built anew by each Render call and handed to the depth and shadow passes. RQ points at the queue
// of that call and is not owned.
struct Frame {
    DynArray<VORenderQueue> *RQ = nullptr;
    cMat4 W0;
    bool CurveMode = false;
    bool WithPaintMesh = false;
    Rct VP = {0, 0, 0, 0}; // the viewport when the frame began
    AABoundBox PrevBox = {}; // the called object's render box of the last frame
    float Extent = 48;       // the called object's group extent
    VoxLightVectors Light;
};

// The group rule: which groups of the entry an incremental frame redraws. Visit(Record, Drawn)
// is called for every group in hash order; drawn groups get Shader and are rendered, the
// mirrored layer's first drawn group switching to front-face culling.
template <class F> void DrawGroups(const VORenderQueue &e, int Shader, bool Cull, F Visit) {
    // A whole redraw makes the rectangles irrelevant, so culling needs all three conditions.
    const bool Partial = Cull && VolumeObject::Incremental && !VolumeObject::WholeDirty;
    // An instance draws the same groups under another transform, so the ScreenRect stored in the
    // group does not describe where this copy appears. Its rectangle is worked out from Box on the
    // spot.
    const bool FromInstance = e.Branch != nullptr && e.Branch->Instance;
    bool Flipped = false;
    hash_context c;
    while (auto *r = e.VObj->GroupMeshes.next_key(c)) {
        MCMeshInCell &g = r->value;
        bool Draw = true;
        if (Partial) {
            if (FromInstance) {
                // An inverted box says nothing about the position, so such a group is drawn and
                // not culled.
                const bool Empty = g.Box.Min.x > g.Box.Max.x || g.Box.Min.y > g.Box.Max.y;
                Draw = Empty || Overlap(GetABRct(g.Box, false), VolumeObject::DirtRect);
            } else {
                Draw = g.ScreenRect.w > 0 && Overlap(g.ScreenRect, VolumeObject::DirtRect);
            }
        }
        if (Draw && g.Mesh != nullptr) {
            g.Mesh->setShader(Shader);
            // Switched at the first group that is really drawn and undone after the loop, so an
            // entry without drawn groups costs no state change.
            if (!Flipped && e.Branch != nullptr && e.Branch->Inverted) {
                cRender::SetCullMode(comms::cCullMode::Front);
                Flipped = true;
            }
            g.Mesh->render();
        }
        // Called for culled groups as well, with Drawn false, which lets the colour pass count
        // their triangles.
        Visit(r->key, g, Draw && g.Mesh != nullptr);
    }
    if (Flipped) {
        cRender::SetCullMode(comms::cCullMode::Back);
    }
}

// Depth of every queued object into a viewport-sized colour target, for shaders that sample
// the scene depth.
void DepthPass(Frame &f) {
    const int w = int(f.VP.w), h = int(f.VP.h);
    // The depth buffer belongs to the colour target, so a new viewport size replaces both.
    if (DepthTexureID == -1 || DTexX != w || DTexY != h) {
        DTexX = w;
        DTexY = h;
        FreeTarget(DepthBufferID);
        FreeTarget(DepthTexureID);
        DepthTexureID = IRS->AddRenderTargetRGBA(DTexX, DTexY, false);
        DepthBufferID = DepthTexureID != -1 ? cRender::AddRenderDepth(DepthTexureID, PassDepthFormat) : -1;
    }
    static comms::cRenderCachedID Persp, Ortho, ClearState;
    const bool IsOrtho = cRender::s_Viewer != nullptr && cRender::s_Viewer->m_State.IsOrtho;
    const int Shader = IsOrtho ? Ortho.Get([] {
        return IRS->GetShaderID("mcubes_rto", comms::cVertex::PositionNormal::FormatID, "");
    })
                               : Persp.Get([] {
                                     return IRS->GetShaderID("mcubes_rt", comms::cVertex::PositionNormal::FormatID, "");
                                 });
    cRender::PushRenderTarget(&DepthTexureID, 1, DepthBufferID, nullptr, false);
    IRS->SetShader(Shader);
    // A full frame clears everything to the far depth. An incremental one must keep the depth
    // outside the dirty rectangle and resets just that part.
    if (!VolumeObject::Incremental) {
        cRender::Clear(true, true, comms::cColor(1, 1, 1, 0), 1.0f);
    } else if (VolumeObject::DirtRect.w > 0) {
        Rct d = VolumeObject::DirtRect;
        f.VP.Clip(d);
        IRS->SetViewPort(VolumeObject::DirtRowsUp(d));
        // Always, because the quad lies at depth 1: an ordinary test would reject it wherever
        // nearer depth is left from the last frame. Its colour 0x00FFFFFF equals the clear colour
        // of the full frame.
        cRender::SetDepthState(
            ClearState.Get([] { return cRender::GetDepthStateID(true, true, comms::cDepthFunc::Always); }));
        ::rsRect(d, Rct{0, 0, 1, 1}, 1.0f, 0x00FFFFFFu);
        ::rsFlush(true, true, true, true);
        ::rsEnableZ(true);
        // Drawing the quad went through the rs calls, so the pass binds its own shader again.
        IRS->SetShader(Shader);
    }
    DynArray<VORenderQueue> &RQ = *f.RQ;
    for (int i = 0; i < RQ.Count(); i++) {
        const VORenderQueue &e = RQ[i];
        const cMat4 V = *IRS->GetWorldViewProjTM();
        // The entry's transform stands on the left and so acts first: object to world, then on to
        // the screen. V is put back after each entry, or the transforms would pile up.
        IRS->SetWorldViewProjTM(e.Transform * V);
        cRender::SetWorldMatrix(e.Transform * f.W0);
        DrawGroups(e, Shader, true, [](const tri_DWORD &, const MCMeshInCell &, bool) {});
        if (e.VObj == CurVObj && f.CurveMode) {
            cVoxel_Services::RenderCurveSet(Shader);
        }
        IRS->SetWorldViewProjTM(V);
    }
    IRS->PopRenderTarget();
    if (VolumeObject::Incremental) {
        IRS->SetViewPort(f.VP);
    }
    cRender::SetWorldMatrix(cMat4::Identity);
}

// The orthographic shadow map around the visible groups; leaves ShdTransform.
void ShadowPass(Frame &f) {
    DynArray<VORenderQueue> &RQ = *f.RQ;
    const float E = f.Extent;
    VoxShadowFit Fit;
    // The centre comes from the last frame, but the fit grows by the groups of this one, so an
    // outdated centre makes the map coarser and does not leave a group centre outside.
    Fit.C = (f.PrevBox.Min + f.PrevBox.Max) * 0.5f;
    // Just the group centres are added below; half an extent is the margin for the body of a group
    // around its centre.
    Fit.h = E / 2;
    for (int i = 0; i < RQ.Count(); i++) {
        const VORenderQueue &e = RQ[i];
        hash_context c;
        while (auto *r = e.VObj->GroupMeshes.next_key(c)) {
            Fit.Add(f.Light, cVec3::TransformCoordinate(GroupCentre(r->key, E), e.Transform));
        }
    }
    if (f.WithPaintMesh) {
        for (int i = 0; i < PMS.Positions.Count(); i++) {
            Fit.Add(f.Light, PMS.Positions[i].Pos * PMS.ModelScale);
        }
    }
    const cMat4 B = Fit.Matrix(f.Light);

    if (ShadowTextureID == -1) {
        // Made once and kept until DeleteTempTextures, since its size does not follow the
        // viewport.
        ShadowTextureID = IRS->AddRenderTargetRGBA(ShadowMapSide, ShadowMapSide, false);
        ShadowDepthID = ShadowTextureID != -1 ? cRender::AddRenderDepth(ShadowTextureID, PassDepthFormat) : -1;
    }
    if (ShadowTextureID != -1) {
        cRender::PushRenderTarget(&ShadowTextureID, 1, ShadowDepthID, nullptr, false);
        // The map holds a depth packed into all four bytes: blending would mix them.
        cRender::PushBlendState();
        cRender::SetBlendState(-1);
        cRender::Clear(true, true, comms::cColor(1, 1, 1, 0), 1.0f);
        static comms::cRenderCachedID Cast;
        const int Shader =
            Cast.Get([] { return IRS->GetShaderID("shadowcast", comms::cVertex::PositionNormal::FormatID, ""); });
        IRS->SetShader(Shader);
        const int TM = IRS->GetShaderVarID(Shader, "ShadowTM");
        for (int i = 0; i < RQ.Count(); i++) {
            const VORenderQueue &e = RQ[i];
            if (TM != -1) {
                IRS->SetShaderVar(Shader, TM, e.Transform * B);
            }
            // Cull is false because a group outside the dirty rectangle can still throw its shadow
            // into it.
            DrawGroups(e, Shader, false, [](const tri_DWORD &, const MCMeshInCell &, bool) {});
            if (e.VObj == CurVObj && f.CurveMode) {
                cVoxel_Services::RenderCurveSet(Shader);
            }
        }
        // Holds the projection into the map while the paint mesh is drawn there; the end of the
        // pass replaces it with the form for reading the map.
        ShdTransform = B;
        if (f.WithPaintMesh) {
            cRender::SetWorldMatrix(f.W0);
            PMS.ShaderMode = RParam.WithoutShadow ? 0 : 1;
            PMS.Render();
            PMS.ShaderMode = 0;
        }
        cRender::PopBlendState();
        IRS->PopRenderTarget();
    }
    // Runs also when the target could not be made, so the matrix belongs to this frame either way.
    ShdTransform = ShadowTextureMatrix(B);
}

} // namespace voxframe

// The plane the pick draws on, around the last pick point.
void VolumeObject::DrawPickPlane(bool MarkOnly) {
    // Holding Shift suppresses the plane, both its drawing and its marking.
    if (cVoxelPick_Services::DrawOnPlane() && _SHIFT() == 0) {
        DrawPlane(PMS.LastPick.Point, vo_FirstDir, 1.5f * GeneralPen::PenRadius, MarkOnly);
    }
}

// Half the side is d. With N = (0,0,1), Right = (1,0,0), d = 2 and C at the origin, T is (0,1,0)
// and B is (1,0,0), so the corners are (2,2), (-2,2), (2,-2) and (-2,-2), apart from the small
// offset: 0 and 3 are opposite, as are 1 and 2. N must not be parallel to Right, or the first
// cross product is zero.
void PlaneCorners(cVec3 C, cVec3 N, float d, const cVec3 &Right, const cVec3 &ViewDir, cVec3 Out[4]) {
    VolumeObject::FastNormalize(N);
    cVec3 T = cVec3::Cross(N, Right);
    VolumeObject::FastNormalize(T);
    cVec3 B = cVec3::Cross(T, N);
    VolumeObject::FastNormalize(B);
    // A shift of 0.01 along the view, so that the plane does not coincide exactly with a surface
    // through C.
    const cVec3 o = ViewDir * 0.01f;
    Out[0] = C + (T + B) * d + o;
    Out[1] = C + (T - B) * d + o;
    Out[2] = C - (T - B) * d + o;
    Out[3] = C - (T + B) * d + o;
}

void DrawPlane(cVec3 C, cVec3 N, float d, bool MarkOnly) {
    ::rsEnableZ(true);
    const comms::cViewer *V = GetViewer();
    cVec3 P[4];
    PlaneCorners(C, N, d, V != nullptr ? V->m_Right : cVec3::AxisX, V != nullptr ? V->m_Forward : cVec3::AxisNegZ,
                 P);
    if (MarkOnly) {
        // Draws nothing and grows the dirty rectangle around the corners, so that the plane's area
        // is redrawn. From the empty rectangle a corner at (100, 50) gives {98, 48, 5, 5}; a
        // second at (200, 60) widens it to {98, 48, 105, 15}.
        Rct &D = VolumeObject::DirtRect;
        for (cVec3 p : P) {
            cVoxel_Services::WorldToScreenSpace(p);
            const float x = std::trunc(p.x), y = std::trunc(p.y);
            const float x0 = std::min(D.x, x - 2), y0 = std::min(D.y, y - 2);
            // A negative width marks the empty rectangle, whose right edge must not take part in
            // the maximum.
            const float x1 = D.w < 0 ? x + 3 : std::max(D.x + D.w, x + 3);
            const float y1 = D.h < 0 ? y + 3 : std::max(D.y + D.h, y + 3);
            D = {x0, y0, x1 - x0, y1 - y0};
        }
        return;
    }
    ::rsRestoreShader();
    ::rsQuad(P[0], P[1], P[2], P[3], Rct{0, 0, 1, 1}, 0x40FF0000u);
    ::rsLine(P[0], P[1], 0x80FFFF00u);
    ::rsLine(P[1], P[2], 0x80FFFF00u);
    ::rsLine(P[2], P[3], 0x80FFFF00u);
    ::rsFlush(true, true, true, true);
}

// L is given along the camera's axes: L = (0, 0, 1) yields D = ViewDir, so the light turns with
// the camera. R and U are perpendicular to D and span the plane of the shadow map.
VoxLightVectors ComputeLightVectors(const cVec3 &L, const cVec3 &Right, const cVec3 &Up, const cVec3 &ViewDir) {
    cVec3 n = L;
    VolumeObject::FastNormalize(n);
    VoxLightVectors v;
    v.D = Right * n.x + Up * n.y + ViewDir * n.z;
    v.R = cVec3::Cross(v.D, cVec3::AxisY);
    VolumeObject::FastNormalize(v.R);
    v.U = cVec3::Cross(v.D, v.R);
    VolumeObject::FastNormalize(v.U);
    return v;
}

// C has to be set before the first call, as distances are measured from it. The lateral distance
// stays squared so that one root in Matrix is enough.
void VoxShadowFit::Add(const VoxLightVectors &L, const cVec3 &P) {
    const cVec3 Q = P - C;
    Depth = std::max(Depth, std::fabs(cVec3::Dot(L.D, Q)));
    const float a = cVec3::Dot(L.R, Q), b = cVec3::Dot(L.U, Q);
    Lateral2 = std::max(Lateral2, a * a + b * b);
}

cMat4 VoxShadowFit::Matrix(const VoxLightVectors &L) const {
    const float Rho = std::sqrt(Lateral2);
    // With h = 24 and Rho = 76, k is 0.01: a point 100 units off the axis lands on the edge of the
    // map, at 1.
    const float k = 1.0f / (h + Rho);
    // Every centre in one plane across the light: half a group extent of depth keeps kz finite.
    const float Delta = Depth < 1e-6f * (h + Rho) ? h : Depth;
    // A centre at distance Delta along the light moves by 0.25, and the final shift by 0.5 puts
    // the centres between 0.25 and 0.75. The quarter left at each end takes the parts of the
    // groups that reach beyond their centres.
    const float kz = 1.0f / (4.0f * Delta);
    cMat4 F = cMat4::Identity;
    const cVec3 Cols[3] = {L.R * -k, L.U * k, L.D * kz};
    for (int j = 0; j < 3; j++) {
        F.m[0][j] = Cols[j].x;
        F.m[1][j] = Cols[j].y;
        F.m[2][j] = Cols[j].z;
        F.m[3][j] = 0;
    }
    // C goes to the origin first, then the axes are turned and scaled, and last the depth is moved
    // up by 0.5.
    return cMat4::Translation(C * -1.0f) * F * cMat4::Translation(0, 0, 0.5f);
}

cMat4 ShadowTextureMatrix(const cMat4 &B) {
    // Maps -1 .. 1 to 0 .. 1 and turns y over: x = 1 becomes 1, y = 1 becomes 0. Depth is
    // unchanged.
    return B * cMat4::Scaling(0.5f, -0.5f, 1.0f) * cMat4::Translation(0.5f, 0.5f, 0.0f);
}

// Can be called at any point between frames: DepthPass and ShadowPass take an id of -1 as the
// order to make their targets again.
void DeleteTempTextures() {
    FreeTarget(DepthTexureID);
    FreeTarget(DepthBufferID);
    FreeTarget(ShadowTextureID);
    FreeTarget(ShadowDepthID);
    FreeTarget(VolumeObject::BackBufferTextureID);
    FreeTarget(VolumeObject::BackBufferDepthID);
}

void VolumeObject::Render(bool WithPaintMesh, bool WithRetopo) {
    using namespace voxframe;
    // 1, 2.
    if (VoxToolSettings::SkipRendering) {
        return;
    }
    Frame f;
    f.W0 = cRender::GetWorldMatrix();
    const int Mode = VoxToolSettings::CurrentMode;
    f.CurveMode = Mode >= 33 && Mode <= 36;
    f.WithPaintMesh = WithPaintMesh;

    // What the frame needs of the called object, kept before the walk: a destroyed layer that
    // holds it deletes it during the walk, and the frame then goes on without it.
    const cMat4 SelfTransform = Transform;
    const float E = GroupExtent(*this);
    f.PrevBox = RenderBox;
    f.Extent = E;

    // 3. The queue, and a stale stamp when the visible set changed.
    static DynArray<VORenderQueue> RQ;
    // Static to keep its storage from frame to frame, so Render must not be entered again while it
    // runs.
    RQ.Clear();
    const int Signature = RootVTree.ProcessNode(RQ, true, false);
    if (Signature != prevr) {
        // Moving the stamp makes the rectangles of the queued groups stale at once. It wraps at 16
        // bits: 65534 with 3 entries becomes 1.
        RenderStamp = uint16_t(RenderStamp + RQ.Count());
        prevr = Signature;
    }
    f.RQ = &RQ;
    bool Alive = false;
    // Compares addresses and does not touch the object, which the walk may have deleted. The
    // result guards the write to RenderBox at the end.
    for (int i = 0; i < CurVTree->Count() && !Alive; i++) {
        Alive = (*CurVTree)[i] == this;
    }

    // 4.
    bool DepthNeeded = false;
    for (int i = 0; i < RQ.Count(); i++) {
        DepthNeeded |= RQ[i].VObj->Shader.HasDepthSampler;
    }

    // 5. Stale group rectangles, one object's list at a time (upr::List is shared).
    if (Incremental) {
        const cMat4 V0 = *IRS->GetWorldViewProjTM();
        for (int i = 0; i < RQ.Count(); i++) {
            const VORenderQueue &e = RQ[i];
            IRS->SetWorldViewProjTM(e.Transform * V0);
            // DrawGroups ignores the rectangles in such a frame. They keep their old stamp and are
            // refreshed in a later frame.
            if (WholeDirty) {
                continue;
            }
            int Stale = 0;
            hash_context c;
            while (MCMeshInCell *g = e.VObj->GroupMeshes.next(c)) {
                Stale += g->RectStamp != RenderStamp;
            }
            // One stale group is enough to refresh the whole object. Instances are left out
            // because DrawGroups computes their rectangles itself.
            if (Stale == 0 || (e.Branch != nullptr && e.Branch->Instance)) {
                continue;
            }
            // The workers reach object and list through these shared variables, so both are
            // complete before the loop starts. parallel_for returns when its last range is done,
            // and the next object can then refill the list.
            upr::VO = e.VObj;
            upr::List.Clear();
            c = hash_context();
            while (auto *r = e.VObj->GroupMeshes.next_key(c)) {
                upr::List.Add({&r->value, int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3)});
            }
            tbb::parallel_for(tbb::blocked_range<int>(0, upr::List.Count()), [](const tbb::blocked_range<int> &b) {
                for (int k = b.begin(); k != b.end(); k++) {
                    upr::UpdateRct(k);
                }
            });
        }
        IRS->SetWorldViewProjTM(V0);
    }

    // 6.
    f.VP = InitVP;
    const Rct SavedVP = IRS->GetViewPort();
    cRender::SetCullMode(comms::cCullMode::Back);
    NumRendTri = CurrObjTris = 0;

    // 7.
    comms::cViewer *Viewer = GetViewer();
    const cVec3 L = GlobalLightList[0];
    const cVec3 Right = Viewer != nullptr ? Viewer->m_Right : cVec3::AxisX;
    const cVec3 Up = Viewer != nullptr ? Viewer->m_Up : cVec3::AxisY;
    const cVec3 View = Viewer != nullptr ? Viewer->m_Forward : cVec3::AxisNegZ;
    f.Light = ComputeLightVectors(L, Right, Up, View);
    cRender::SetViewer(Viewer);
    if (DepthNeeded) {
        DepthPass(f);
    }
    if ((VoxToolSettings::ShadersState & 1) != 0) {
        ShadowPass(f);
    }

    // 8. Colour pass set-up.
    constexpr float Big = 3.4028235e38f;
    // Starts inside out, so the first drawn group sets both corners.
    AABoundBox Box = {{Big, Big, Big}, {-Big, -Big, -Big}};
    if (Incremental) {
        // The pass draws into the image kept from the last frame, in which everything outside the
        // dirty rectangle is still valid.
        cRender::PushRenderTarget(&BackBufferTextureID, 1, BackBufferDepthID, nullptr, false);
        if (cRender::s_Viewer != nullptr) {
            cRender::s_Viewer->m_State.Viewport = comms::cRect(0, 0, SavedVP.w, SavedVP.h);
            cRender::s_Viewer->Update();
            cRender::SetViewer(cRender::s_Viewer);
        }
        if (DirtRect.w > 0) {
            Rct d = VolumeObject::DirtRowsUp(DirtRect);
            SavedVP.Clip(d);
            IRS->SetViewPort(d);
        }
    }
    cRender::SetWorldMatrix(SelfTransform);
    const bool Surface = cVoxel_Services::SupportSurfaceApprach() && Mode != 16;

    // 9. Colour pass.
    for (int i = 0; i < RQ.Count(); i++) {
        const VORenderQueue &e = RQ[i];
        VolumeObject *O = e.VObj;
        if (!O->ShowObject) {
            continue;
        }
        // The current object follows the pen from frame to frame; another one takes the pen colour
        // once, while its own is still 0.
        if (O->Color == 0 || O == CurVObj) {
            cVec4 c = GeneralPen::Color * 255.0f;
            O->Color = V4D2DW(c);
        }
        const cMat4 V = *IRS->GetWorldViewProjTM();
        IRS->SetWorldViewProjTM(e.Transform * V);
        cRender::SetWorldMatrix(e.Transform * f.W0);

        // The pen carries the object's colour during Activate and is put back right after it, so
        // the user's colour survives the loop. GlobalLMod is likewise raised for this one call.
        const cVec4 KeptPen = GeneralPen::Color;
        GeneralPen::Color = DW2V4D(O->Color) * (1.0f / 255.0f);
        const bool Lit = VoxToolSettings::Highlight && O == CurVObj && !(e.Branch != nullptr && e.Branch->Instance);
        if (Lit) {
            GlobalLMod = 1.2f;
        }
        VoxShaderParams &S = O->Shader;
        S.Activate();
        GlobalLMod = 1.0f;
        if (Surface && S.CustomSampler3ID != -1) {
            static comms::cRenderCachedID DarkGrad;
            const int Tex = DarkGrad.Get([] { return IRS->GetTextureID("Textures/darkgrad.tga", false); });
            if (Tex != -1) {
                cRender::SetTexture(S.CustomSampler3ID, Tex);
            }
        }
        GeneralPen::Color = KeptPen;

        const int P = S.ShaderID;
        if (P != -1) {
            // The size of one texel of the depth target. The test keeps a zero size from being
            // divided by when no depth pass has run yet.
            if (S.DuVarID != -1 && DTexX > 0) {
                IRS->SetShaderVar(P, S.DuVarID, 1.0f / float(DTexX));
            }
            if (S.DvVarID != -1 && DTexY > 0) {
                IRS->SetShaderVar(P, S.DvVarID, 1.0f / float(DTexY));
            }
            if (S.LightColorVarID != -1) {
                IRS->SetShaderVar(P, S.LightColorVarID, LightColor);
            }
            if (S.ShadowTMVarID != -1) {
                // Object to world first, then world to shadow texture, as the shader works with
                // object coordinates.
                IRS->SetShaderVar(P, S.ShadowTMVarID, e.Transform * ShdTransform);
            }
            if (S.LDirAVarID != -1) {
                cVec3 a = cVec3::TransformNormal(L, e.Transform);
                FastNormalize(a);
                IRS->SetShaderVar(P, S.LDirAVarID, a * -1.0f);
            }
            if (S.LDirVarID != -1) {
                // The camera-relative light is built in world axes, reversed, and taken into
                // object space by the inverse transform. Normalizing removes the object's scale,
                // and the factor 1.2 for the highlighted object comes after it so that it is not
                // lost.
                cVec3 d = cVec3::TransformNormal((Right * L.x + Up * L.y + View * L.z) * -1.0f, e.InvTransform);
                FastNormalize(d);
                IRS->SetShaderVar(P, S.LDirVarID, Lit ? d * 1.2f : d);
            }
            if (S.LocalViewPosVarID != -1 && Viewer != nullptr) {
                IRS->SetShaderVar(P, S.LocalViewPosVarID,
                                  cVec3::TransformCoordinate(Viewer->m_State.Pos, e.InvTransform));
            }
        }
        DrawGroups(e, P, true, [&](const tri_DWORD &k, const MCMeshInCell &g, bool Drawn) {
            const int Tris = g.Mesh != nullptr ? g.Mesh->getNInd() / 3 : 0;
            // Culled groups count too, so the totals do not jump with the size of the dirty
            // rectangle.
            NumRendTri += Tris;
            if (O == CurVObj) {
                CurrObjTris += Tris;
            }
            if (Drawn) {
                const cVec3 p = cVec3::TransformCoordinate(GroupCentre(k, E), SelfTransform);
                Box.Min = {std::min(Box.Min.x, p.x), std::min(Box.Min.y, p.y), std::min(Box.Min.z, p.z)};
                Box.Max = {std::max(Box.Max.x, p.x), std::max(Box.Max.y, p.y), std::max(Box.Max.z, p.z)};
            }
        });
        if (O == CurVObj && f.CurveMode) {
            cVoxel_Services::RenderCurveSet(P);
        }
        IRS->SetWorldViewProjTM(V);
    }

    // 10. The paint mesh.
    if (WithPaintMesh) {
        cRender::SetWorldMatrix(f.W0);
        // 2 in the colour pass, 1 while the shadow map is drawn, 0 for no shadow. It is reset to 0
        // afterwards so that other draws do not inherit it.
        PMS.ShaderMode = RParam.WithoutShadow ? 0 : 2;
        PMS.Render();
        PMS.ShaderMode = 0;
    }

    // 11. The mesh being placed and the focal plane.
    cRender::SetWorldMatrix(cMat4::Identity);
    cVoxel_Services::RenderRawMesh();
    // A null pointer means that there is no focal plane; otherwise the plane faces the view at
    // that distance from the origin.
    if (const float *Focal = RP_PlanePos; Focal != nullptr) {
        DrawPlane(View * *Focal, View, 500.0f, false);
    }

    // 12. The incremental composite.
    if (Incremental) {
        if (CurVObj != nullptr) {
            // Must come before the target is popped, as the plane belongs in the kept image.
            CurVObj->DrawPickPlane(false);
        }
        cRender::PopRenderTarget();
        IRS->SetViewPort(SavedVP);
        const float w = f.VP.w, h = f.VP.h;
        // The kept image has power-of-two sides. A view of 1280 x 720 lies in 2048 x 1024, so the
        // quad reads 0.625 of the width and 0.703125 of the height.
        const float pw = float(FirstPow2(w)), ph = float(FirstPow2(h));
        ::rsSetShader(IRS->GetScreenShader("hud_smooth"));
        ::rsSetTexture(BackBufferTextureID, 0);
        ::rsEnableZ(false);
        // A screen quad, not a surface: the frame's back-face culling dropped it.
        cRender::SetCullMode(comms::cCullMode::None);
        // The picture fills the kept image's first h rows as GL counts them, from the bottom;
        // a rectangle starting at (ph - h) / ph would count them from the top.
        ::rsRect(f.VP, Rct{0, 0, w / pw, h / ph}, 0.0f, 0xFFFFFFFFu);
        ::rsFlush(true, true, true, true);
    }

    // 13. The box the next frame's shadow fit centres on.
    if (Box.Max.x > Box.Min.x) {
        // Box has gathered group centres, so half an extent on each side makes it enclose the
        // groups themselves.
        const cVec3 Half(E / 2, E / 2, E / 2);
        Box.Min -= Half;
        Box.Max += Half;
    } else {
        Box = {{0, 0, 0}, {0, 0, 0}};
    }
    if (Alive) {
        RenderBox = Box;
    }

    // 14 .. 16.
    cVoxel_Services::PreviewPick();
    mr.TestRender();
    ::rsRestoreShader();
    // An empty rectangle: its right edge is at -10000, so no group on the screen overlaps it,
    // while any marked point becomes the new minimum.
    DirtRect = {10000, 10000, -20000, -20000};
    cRender::SetCullMode(comms::cCullMode::None);
    // A whole redraw is good for one frame and has to be asked for again.
    WholeDirty = false;

    // 17 .. 20.
    if (cVoxel_Services::ToolActive()) {
        cVoxel_Services::RenderToolHandles();
    }
    // Comes after the last use of the queue in this frame.
    RootVTree.ProcessNodeCleanup();
    if (WithRetopo) {
        cVoxel_Services::DrawRetopoOverlay();
    }
    cVoxel_Services::RenderPickBasePoint();
}
