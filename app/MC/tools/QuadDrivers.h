// The drivers of automatic retopology on voxel layers: they ask for the parameters, run one of
// the quad remeshers on the current volume, leave the result as a retopology layer and, when
// asked, merge it into the paint scene. Two methods, chosen by the option
// EdgeLoopFriendlyQuadrangulation: a three-page wizard (dense areas, guide strokes, then
// MakeQuads2) or one parameter box followed by MakeQuads. The branch entry points are members
// of VoxTreeBranch (Quadrangulate and its merging forms).
//
// The remeshers, the retopology tool, the wizard boxes and the voxel tool's state come through
// cVoxelTool_Services; tools are activated through cPaintMesh_Services::ActivateTool.
// The parameter records keep the user's last values for the run; nothing is saved. Main thread.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>

// The cluster method's box ("QuadranParams").
class QuadranParams : public BaseClass {
public:
    PELM_CLASS_BASICS(QuadranParams)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    float IntermediateMillions = 0.3f; // 0.1 .. 1
    int32_t NrmSmoothingDegree = 15;   // 0 .. 100
};

// The edge-loop-friendly method's box ("EgeLoopQuadParams").
class QuadranParams2 : public BaseClass {
public:
    PELM_CLASS_BASICS(QuadranParams2)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    float IntermediateKFaces = 180;  // 20 .. 300
    int32_t ApproxPolycount = 3000;  // 200 .. 100,000
    int32_t AdditionalSmoothing = 2; // 0 .. 5
};

// The wizard's first page.
class DenseParam : public BaseClass {
public:
    PELM_CLASS_BASICS(DenseParam)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    float DensityModulator = 2;
};

extern QuadranParams VxQPR;
extern QuadranParams2 VxQPR2;
extern DenseParam DePa;

// -1: quadrangulate only; any other value: merge the result into the scene afterwards with
// that merge mode. Stays set until the next start.
extern int QuadAfterAction;
// The voxel tool's mode before the wizard.
extern int PrevVsMethod;
// The back-face setting of picking saved while the wizard's first page is open.
extern bool BackFaceTemp;

// The wizard pages: the first marks dense areas in the voxel tool's mode 52 with back faces
// picked; the second (result 1 goes on) draws guide strokes and puts the back-face setting back
// whatever the result; the third (result 1 computes) runs MakeQuads2 and merges when asked.
void QuadWizard1();
void QuadWizard2(int Result);
void QuadWizard3(int Result);

// Remeshes a polygon file by voxelising it first (the autoretopology command and the exchange
// folder). The file is loaded before anything changes: a file that cannot be read or a mesh
// without area (both logged) and a cancelled box leave the scene and the layer tree as they were.
// Otherwise the paint mesh is cleared, a layer named after the file holds the voxelised mesh,
// the paint mesh's scale follows it, and the wizard starts.
void AutoretopoMesh(const char *Path);
// Remeshes a polygon file directly with MakeQuads3; the paint mesh is cleared only when the
// file loads (else logged, nothing changed).
void AutoretopoMesh2(const char *Path);
