// The voxel frame: the state that VolumeObject::Render (VoxFrameRender.cpp) keeps between
// frames, its depth pre-pass and shadow pass (VoxShadowPass.cpp), and the pieces of them that
// can be checked without drawing: the light vectors and the shadow fit.
//
// Render targets are ids of the render facade, -1 while absent; the depth pre-pass target is
// remade when the viewport's size changes, the shadow map is made once at ShadowMapSide and
// kept. DeleteTempTextures releases all of them with the kept image of the incremental frames.
// Main thread only.
#pragma once

#include "app/core/AABoundBox.h"
#include "app/render/Rct.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"

#include <cstdint>

namespace comms {
class cViewer;
}

// Depth pre-pass target (DepthTexureID of VoxShaderParams.h) and its depth buffer and size.
extern int DepthBufferID;
extern int DTexX, DTexY;
// The shadow map (ShadowTextureID of VoxShaderParams.h) is ShadowMapSide squared.
extern int ShadowDepthID;
constexpr int ShadowMapSide = 2048;
// World to shadow-map texture space (u = 0.5 x + 0.5, v = 0.5 - 0.5 y, depth in 0.25 .. 0.75);
// kept while the shadow pass does not run.
extern comms::cMat4 ShdTransform;
// Triangles of the last frame and of its current object (the statistics display reads them).
extern int NumRendTri, CurrObjTris;
// The last frame's visible-walk signature; -1 before the first frame.
extern int prevr;

// Deletes the depth and shadow targets with their depth buffers and the kept image; every id
// becomes -1 (a second call deletes nothing).
void DeleteTempTextures();

// The light of the frame in world space: D the light's direction, R and U across it.
struct VoxLightVectors {
    comms::cVec3 D, R, U;
};
// From the main light vector L in camera axes (x right, y up, z along the view direction) and
// the viewer's axes; zero vectors stay zero.
VoxLightVectors ComputeLightVectors(const comms::cVec3 &L, const comms::cVec3 &Right, const comms::cVec3 &Up,
                                    const comms::cVec3 &ViewDir);

// The orthographic light matrix around points P (group centres, paint-mesh vertices) for a
// box centre C and half group extent h: points land in [-1, 1] across the light with h to spare
// and in [0.25, 0.75] along it. When every point lies in one plane across the light (depth
// extent below 1e-6 x (h + lateral extent)) the depth extent taken is h, so the matrix stays
// finite.
struct VoxShadowFit {
    comms::cVec3 C;
    float h = 0.5f;
    float Depth = 0;   // the largest |D . (P - C)|
    float Lateral2 = 0; // the largest squared distance across the light
    void Add(const VoxLightVectors &L, const comms::cVec3 &P);
    comms::cMat4 Matrix(const VoxLightVectors &L) const;
};
// B x scaling(0.5, -0.5, 1) x translation(0.5, 0.5, 0): light space to map texture space.
comms::cMat4 ShadowTextureMatrix(const comms::cMat4 &B);

// The plane quad of the drawing plane and the focal plane: centre C, normal N (normalised; a
// zero normal collapses the quad onto C + 0.01 x the view direction), half size d. MarkOnly
// grows VolumeObject::DirtRect by 2 pixels around each projected corner and draws nothing.
void DrawPlane(comms::cVec3 C, comms::cVec3 N, float d, bool MarkOnly);
// The four corners DrawPlane uses, P1 .. P4, for the viewer's right axis and view direction.
void PlaneCorners(comms::cVec3 C, comms::cVec3 N, float d, const comms::cVec3 &Right, const comms::cVec3 &ViewDir,
                  comms::cVec3 Out[4]);
