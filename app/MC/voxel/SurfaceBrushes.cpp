// The surface-mode brush operations of one stroke step: shrink, move, the plane and clay
// brushes and the distortion family, with their symmetric forms and per-pass functions.
#include "app/MC/voxel/SurfaceBrushes.h"

#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/voxel/SurfaceFoldBack.h"
#include "app/MC/voxel/SurfaceKernels.h"
#include "app/MC/voxel/SymmFrame.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxOpParams.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TrajectoryMaster.h"
#include "comms/render/cViewer.h"

#include <algorithm>

using comms::cMat4;
using comms::cVec3;
using GP = GeneralPen;
using SM = SurfaceModificator;

namespace {
namespace surfops {

cVec3 MirrorPoint(const cVec3 &p, const cMat4 &M) { return cVec3::TransformCoordinate(p, M); }

AABoundBox BoxAround(const cVec3 &c, float r) { return {c - cVec3(r, r, r), c + cVec3(r, r, r)}; }

// The brush frame of the shaped plane brushes, built only when a pen shape is set (the kernels
// that read it need one).
void ShapeFrame() {
    if (GP::CurrentShapePtr != nullptr && CurVObj != nullptr) {
        CurVObj->GetVoTNB(vo_T, vo_N, vo_B, true);
    }
}

// The extrude direction of the distortion brushes (world space).
cVec3 ExtrudeDirection(int Setting) {
    switch (Setting) {
    case 1:
        // Without a viewer this falls back to the last surface normal.
        if (const comms::cViewer *v = GetViewer()) {
            return -v->m_Forward;
        }
        return SM::LastNormal;
    case 2:
        return cVec3(1, 0, 0);
    case 3:
        return cVec3(0, 1, 0);
    case 4:
        return cVec3(0, 0, 1);
    // Settings above 4 also end here; for methods 1 to 3 they select an inflate kernel as well.
    default:
        return SM::LastNormal;
    }
}

void SetDabNormals(comms::cList<TrElement> &Dabs, const cVec3 &D) {
    for (TrElement &e : Dabs) {
        e.Normal = D;
    }
}

} // namespace surfops
} // namespace

using namespace surfops;

// The extrude setting matters only for methods 1 to 3: method 2 with setting 3 gives
// GetSphereDistValueExtr2, with setting 5 GetInflate, while method 9 gives GetSpherePlane either
// way. Unlisted methods, 4 among them, get GetSphereDistValue.
VoxLinkKernel SurfaceDistortionKernel(int Method, int ExtrudeDir) {
    const bool Inflate = ExtrudeDir > 4;
    switch (Method) {
    case 1:
        return Inflate ? GetInflate : GetSphereDistValueExtr;
    case 2:
        return Inflate ? GetInflate : GetSphereDistValueExtr2;
    case 3:
        return Inflate ? GetInflateA : GetSphereDistValueExtr3;
    case 5:
        return GetSpherePlaneValueAbsSimpleN;
    case 6:
        return GetSpherePlaneValueAbsSimpleClaw;
    case 7:
        return GetSpherePlaneValueAbsSimpleMud;
    case 8:
        return GetSpherePlaneValueAbsSimpleClay;
    case 9:
        return GetSpherePlane;
    case 10:
        return GetInflate;
    case 81:
        return GetSpherePlaneValueAbsSimpleClay2;
    case 82:
        return GetSpherePlaneValueAbsSimpleClay3;
    case 83:
        return GetSpherePlaneValueAbsSimpleClay21;
    default:
        return GetSphereDistValue;
    }
}

// ---- shrink

void VolumeObject::ShrinkSurface(cVec3 Center, float Radius, cVec3, float, float) {
    // Pressure 0.5 gives 0.3, or -0.3 when inverted. The second centre, its radius and the last
    // argument are not used.
    vo_dd_f = SM::Pressure * 0.6f;
    if (VoxToolSettings::Inverted()) {
        vo_dd_f = -vo_dd_f;
    }
    vo_SphereCenter = Center;
    // Squared here, whereas the move, plane, clay and distortion steps store the plain radius in
    // the same variable. Each operation must therefore set it before its kernel runs.
    vo_SphereRadius2 = Radius * Radius;
    ApplyToPickPool(Center, Radius, VoxPosKernel(GetShrinkValue));
}

// The callback receives only a matrix, so the arguments travel in globals and must stay unchanged
// until MakeSymmOpVO returns. LastUsedVO names the object whose surface is changed.
void VolumeObject::ShrinkSurfaceSymm(cVec3 Center, float Radius, cVec3 Center2, float Radius2, float) {
    vo_SpPos1 = Center;
    vo_SpR1 = Radius;
    vo_SpPos2 = Center2;
    vo_SpR2 = Radius2;
    LastUsedVO = this;
    MakeSymmOpVO(gl_ShrinkSurfaceSymm, CurVObj);
}

void gl_ShrinkSurfaceSymm(const cMat4 &M) {
    if (LastUsedVO != nullptr) {
        LastUsedVO->ShrinkSurface(MirrorPoint(vo_SpPos1, M), vo_SpR1, MirrorPoint(vo_SpPos2, M), vo_SpR2, 1);
    }
}

// ---- move

void VolumeObject::MoveSurfaceSymm(cVec3 Center, float Radius, cVec3 Displacement, bool Additive) {
    // Works in two phases: the callback only gathers centre, frame and displacement of each
    // symmetric copy, then the loop below applies them. The count must start at 0, or copies of
    // the previous step would be applied again.
    vo_na = 0;
    vo_dd = Displacement;
    vo_SphereCenter = Center;
    vo_SphereRadius2 = Radius;
    MakeSymmOpVO(gl_MoveSurfaceSymm, CurVObj);
    // Set only around the applying loop and cleared after it, so later operations do not inherit
    // it.
    vo_Additive = Additive;
    for (int i = 0; i < vo_na; i++) {
        const cVec3 c = vo_SphereCenterA[i];
        ApplySurfChange(VoxPosKernel(GetSphereDistValue2), c, BoxAround(c, Radius), VoxVecKernel(nullptr), 0);
    }
    vo_Additive = false;
}

void gl_MoveSurfaceSymm(const cMat4 &M) {
    // Copies beyond the capacity of the arrays are dropped.
    if (CurVObj == nullptr || vo_na >= VoxMoveCopies) {
        return;
    }
    const int k = vo_na;
    CurVObj->GetVoTNB(vo_Ta[k], vo_Na[k], vo_Ba[k], false);
    vo_SphereCenterA[k] = MirrorPoint(vo_SphereCenter, M);
    // Transformed as a direction, so a translation in M shifts the centre but not the
    // displacement. Under a mirror in x, (1, 0, 0) becomes (-1, 0, 0).
    vo_dda[k] = cVec3::TransformNormal(vo_dd, M);
    vo_na = k + 1;
}

// ---- plane and clay

void VolumeObject::SetSurfPlaneSymm(cVec3 Center, float Radius, float Displacement, cVec3 Direction,
                                    float Smoothing) {
    EnsureFinishedPVB();
    vo_SpPos1 = Center;
    vo_dis_R = Radius;
    vo_PlDisp = Displacement;
    vo_GDir = Direction;
    vo_SmDeg = Smoothing;
    LastUsedVO = this;
    MakeSymmOpVO(gl_SetSurfPlaneSymm, CurVObj);
}

void gl_SetSurfPlaneSymm(const cMat4 &M) {
    if (LastUsedVO == nullptr) {
        return;
    }
    const cVec3 c = MirrorPoint(vo_SpPos1, M);
    // The length is taken before normalising, since vo_Dir keeps only the direction.
    vo_Length = FastLength(vo_GDir);
    vo_Dir = cVec3::TransformNormal(FastNormalized(vo_GDir), M);
    // Only with neither displacement nor smoothing is the plane brush used. A zero displacement
    // with smoothing goes to SetSurfClay, which then runs its smoothing step.
    if (vo_PlDisp == 0 && vo_SmDeg == 0) {
        LastUsedVO->SetSurfPlane2(c, vo_dis_R, SM::LastNormal, 1 - vo_FlSm);
    } else {
        LastUsedVO->SetSurfClay(c, vo_dis_R, vo_PlDisp);
    }
}

void VolumeObject::SetSurfPlane2(cVec3 Center, float Radius, cVec3 Normal, float Degree) {
    ShapeFrame();
    vo_SphereCenter = Center;
    vo_SphereRadius2 = Radius;
    vo_PlDeg = Degree;
    // These are globals that outlive the dab, so both are cleared before every pass.
    vo_Summ = cVec3(0, 0, 0);
    vo_Weight = 0;
    vo_Norm = TransformNrmInv(Normal);
    ApplyToPickPool(Center, Radius, VoxLinkKernel(GetSpherePlaneValue));
}

void VolumeObject::SetSurfClay(cVec3 Center, float Radius, float Displacement) {
    ShapeFrame();
    // Points against the surface normal, with length DeepDegree times Pressure, and is brought
    // into the object's space.
    vo_dd = cVec3::TransformNormal(-SM::LastNormal * (GP::DeepDegree * SM::Pressure), InvTransform);
    vo_SphereCenter = Center;
    vo_SphereRadius2 = Radius;
    const float k = Displacement != 0 ? 1.0f : GP::DeepDegree;
    // Capped at 1 and then halved, so the degree never exceeds 0.5. With Pressure 0.8 and
    // DeepDegree 0.5 it is 0.2 at zero displacement and 0.4 otherwise, where DeepDegree is left
    // out.
    vo_PlDeg = std::min(1.0f, k * SM::Pressure) * 0.5f;
    vo_Summ = cVec3(0, 0, 0);
    vo_Weight = 0;
    vo_Norm = TransformNrmInv(SM::LastNormal);
    vo_PlDisp = Displacement;
    vo_PlSign = Displacement > 0;
    // A zero displacement shares -1 with the positive ones, although vo_PlSign is false for it.
    vo_Sign = Displacement >= 0 ? -1.0f : 1.0f;
    if (Displacement == 0) {
        if (vo_SmDeg > 0) {
            // No kernel: the step only smooths.
            ApplySurfChange(VoxLinkKernel(nullptr), Center, BoxAround(Center, Radius), VoxLinkKernel(nullptr),
                            vo_SmDeg);
        } else {
            ApplyToPickPool(Center, Radius, VoxLinkKernel(GetSpherePlaneValue));
        }
        return;
    }
    ApplyToPickPool(Center, Radius,
                    GP::CurrentShapePtr != nullptr ? VoxLinkKernel(GetClayValue)
                                                   : VoxLinkKernel(GetSpherePlaneValueAbsSimple));
}

// ---- distortion

void VolumeObject::ApplySurfaceDistortion(cVec3 Center, float Radius, float, int Method) {
    GetVoTNB(vo_T, vo_N, vo_B, true);
    const int Setting = VoxToolSettings::SurfExtrudeDir2;
    const cVec3 D = TransformNrmInv(ExtrudeDirection(Setting));
    // Must come before the pool is processed, so that the dabs carry the extrude direction in
    // place of their own normals.
    if ((Method == 1 || Method == 2) && !SM::InvB) {
        SetDabNormals(TMaster.Elements, D);
        SetDabNormals(TMaster.QueryElements, D);
    }
    vo_dd_len = Radius * GP::DeepDegree;
    // D is scaled before normalising so that a negative DeepDegree turns the direction round.
    vo_dd_norm = FastNormalized(D * vo_dd_len);
    // Ctrl equal to the mode's invert flag: the stroke works the other way.
    const bool Flip = !VoxToolSettings::Inverted();
    if (Flip) {
        vo_dd_len = -vo_dd_len;
        // Method 1 keeps its unit direction when flipped; only its length and offset change sign.
        if (Method > 1) {
            vo_dd_norm = -vo_dd_norm;
        }
    }
    // Computed after the flip so that it follows the sign. With Radius 2 and DeepDegree 0.5 the
    // length is 1, so a flipped stroke gets -D and the other D.
    vo_dd = D * vo_dd_len;
    vo_SphereCenter = Center;
    vo_SphereRadius2 = Radius;
    vo_Sign = Flip ? 1.0f : -1.0f;
    // No centre or radius is passed here, so the globals above must be complete before this call.
    ApplyToPickPoolTM(SurfaceDistortionKernel(Method, Setting));
}

void VolumeObject::ApplySurfaceDistortionSymm(cVec3 Center, float Radius, float, int Method) {
    if (VoxToolSettings::CurrentMode == 53) {
        EnsureFinishedPVB();
    }
    vo_SpPos1 = Center;
    vo_dis_R = Radius;
    vo_DrawMethod = Method;
    LastUsedVO = this;
    // Hands over this object itself, where the shrink, move and plane forms pass CurVObj.
    MakeSymmOpVO(gl_ApplySurfaceDistortionSymm, this);
}

void gl_ApplySurfaceDistortionSymm(const cMat4 &M) {
    if (LastUsedVO != nullptr) {
        // The 1 fills a parameter that ApplySurfaceDistortion leaves unnamed and does not read.
        // The radius is passed on unscaled, as M is applied to the centre only.
        LastUsedVO->ApplySurfaceDistortion(MirrorPoint(vo_SpPos1, M), vo_dis_R, 1, vo_DrawMethod);
    }
}
