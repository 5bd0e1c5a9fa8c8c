/*
 * Builds the mirror matrices of the pen's symmetry and replays a voxel operation under each of
 * them. The runner puts mirrored state into shared statics and the object's transform, calls the
 * pass, then restores them, so the steps around each call must stay paired. The tangent frame
 * query works inside such a pass: it reads the mirror factors and the handedness flag from the
 * same statics and leaves them as found. Nothing here locks, so operations must not overlap.
 */
#include "app/MC/voxel/SymmFrame.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/painttools/SymmCopies.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TrajectoryMaster.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cMath.h"

using comms::cList;
using comms::cMat4;
using comms::cVec3;

namespace {
// The scaling factors of copy x + 2y + 4z.
cMat4 MirrorOf(int Copy, const cVec3 &Centre) {
    // Each set bit of Copy negates one axis: copy 5 (bits 1 and 4) scales by (-1, 1, -1), so with
    // the centre at x = 1 a point at x = 3 lands at x = -1.
    return cMat4::ScalingAt(Centre, (Copy & 1) != 0 ? -1.0f : 1.0f, (Copy & 2) != 0 ? -1.0f : 1.0f,
                            (Copy & 4) != 0 ? -1.0f : 1.0f);
}

// The copies of the pen's symmetry; none while it is off.
int MirrorCopies(int (&Copies)[MaxMirrorCopies]) {
    const int Mask = GeneralPen::SymmetryMask;
    // Either condition alone turns mirroring off. Copies is then left unwritten, so callers may
    // read only the first n entries.
    if (Mask == 0 || GeneralPen::SymmetryType == -1) {
        return 0;
    }
    return MirrorCopyFlags(Mask, Copies);
}

// Positions go through the full matrix, so the symmetry centre shifts them; the five directions
// are only turned. The list changes in place.
void MirrorDabs(cList<TrElement> &Dabs, const cMat4 &M) {
    for (TrElement &e : Dabs) {
        e.Pos = cVec3::TransformCoordinate(e.Pos, M);
        e.Normal = cVec3::TransformNormal(e.Normal, M);
        e.Tangent = cVec3::TransformNormal(e.Tangent, M);
        e.Binormal = cVec3::TransformNormal(e.Binormal, M);
        e.Dir = cVec3::TransformNormal(e.Dir, M);
        e.Side = cVec3::TransformNormal(e.Side, M);
    }
}
} // namespace

void CollectSymmTransform(cList<cMat4> &List) {
    List.Add(cMat4::Identity);
    int Copies[MaxMirrorCopies];
    const int n = MirrorCopies(Copies);
    const cVec3 Centre = n > 0 ? GeneralPen::SymmCenter : cVec3(0, 0, 0);
    for (int i = 0; i < n; i++) {
        List.Add(MirrorOf(Copies[i], Centre));
    }
}

void MakeSymmOpVO(SymmPassFunc PerPass, VolumeObject *vo) {
    if (vo == nullptr || PerPass == nullptr) {
        return;
    }
    cVoxelTool_Services::CreatePolynome(vo->InvTransform);
    // Computed once, so a mouse move during a pass cannot give later copies other random numbers.
    // Mouse (10, 2) gives 2 * 377 + 10 = 764.
    const unsigned Seed = unsigned(Widgets::MouseY) * 377u + unsigned(Widgets::MouseX);
    const cMat4 SavedWVP = *IRS->GetWorldViewProjTM();
    comms::cMath::Randomize(Seed);
    PerPass(cMat4::Identity);
    IRS->SetWorldViewProjTM(SavedWVP);

    // Read after the unmirrored pass, so a transform that pass changed is the one mirrored and
    // restored below.
    const cMat4 T = vo->Transform;
    int Copies[MaxMirrorCopies];
    const int n = MirrorCopies(Copies);
    if (n > 0) {
        const cVec3 Centre = GeneralPen::SymmCenter;
        // Mirroring twice need not give the same floats back: the passes restore copies.
        const cList<TrElement> Dabs(TMaster.Elements), Queried(TMaster.QueryElements);
        for (int i = 0; i < n; i++) {
            const cMat4 M = MirrorOf(Copies[i], Centre);
            comms::cMath::Randomize(Seed);
            cMat4 Mirrored = M;
            Mirrored.Mul(T);
            vo->SetTransform(Mirrored);
            SurfaceModificator::InvB = true;
            MirrorDabs(TMaster.Elements, M);
            MirrorDabs(TMaster.QueryElements, M);
            TMaster.Reindex();
            cVoxelTool_Services::CreatePolynome(vo->InvTransform);
            PerPass(M);
            SurfaceModificator::InvB = false;
            TMaster.Elements = Dabs;
            TMaster.QueryElements = Queried;
            TMaster.Reindex();
            vo->SetTransform(T);
            IRS->SetWorldViewProjTM(SavedWVP);
            // Factors left behind by a pass would otherwise mirror the directions GetVoTNB uses in
            // the next one.
            SurfaceModificator::SymmMul[0] = SurfaceModificator::SymmMul[1] = SurfaceModificator::SymmMul[2] = 1.0f;
        }
    }
    cVoxelTool_Services::CreatePolynome(cMat4::Identity);
}

void MakeSymmOp(SymmPassFunc PerPass) { MakeSymmOpVO(PerPass, CurVObj); }
void MakeSymmOp2(SymmPassFunc PerPass) { MakeSymmOpVO(PerPass, CurVObj); }

void ZeroQWE() {
    VoxToolSettings::cmExtrudeMode = false;
    VoxToolSettings::cmMoveMode = false;
    VoxToolSettings::cmRotateMode = false;
    VoxToolSettings::cmScaleMode = false;
}

void VolumeObject::GetVoTNB(cVec3 &T, cVec3 &N, cVec3 &B, bool ShapeOptions) {
    using SM = SurfaceModificator;
    const float Mul[3] = {SM::SymmMul[0], SM::SymmMul[1], SM::SymmMul[2]};
    const cVec3 LastNormal = SM::LastNormal, UpDir = SM::UpDir, MovDir = SM::MovDir;
    // Reads the saved factors, not the statics, which are set to 1 before it is called. Factors
    // (-1, 1, 1) turn (0.6, 0.8, 0) into (-0.6, 0.8, 0).
    auto Mirrored = [&Mul](const cVec3 &v) { return cVec3(v.x * Mul[0], v.y * Mul[1], v.z * Mul[2]); };
    SM::SymmMul[0] = SM::SymmMul[1] = SM::SymmMul[2] = 1.0f;
    SM::LastNormal = Mirrored(LastNormal);
    SM::UpDir = Mirrored(UpDir);
    SM::MovDir = Mirrored(MovDir);
    SM::GetTNB(T, N, B, ShapeOptions);
    T = TransformNrmInv(T);
    N = TransformNrmInv(N);
    B = TransformNrmInv(B);
    if (SM::InvB) {
        B = -B;
    }
    SM::SymmMul[0] = Mul[0];
    SM::SymmMul[1] = Mul[1];
    SM::SymmMul[2] = Mul[2];
    SM::LastNormal = LastNormal;
    SM::UpDir = UpDir;
    // The movement direction goes back too, so the query leaves the stroke as it found it.
    SM::MovDir = MovDir;
}
