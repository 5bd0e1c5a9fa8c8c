/*
 * Carries points, directions and lengths between an entry's object space and the world, each
 * through the matrix stored for that way, so no inverse is computed here. Directions are
 * normalised after the matrix has scaled them; lengths are multiplied by the length of the
 * matrix's first column. CheckRmat separately fills the shared rotations and has to run before
 * rmat is read.
 */
#include "app/MC/voxel/VORenderQueue.h"

#include "app/MC/voxel/VolumeObject.h"

#include <cmath>

using comms::cMat4;
using comms::cVec3;

DynArray<VORenderQueue, 15> VORenderQueue::LastVisTree;
float rmat[8][9];
bool rmatinit = false;
comms::cList<cMat4> VTB_pm, VTB_pmi;

namespace {
float FirstColumnLength(const cMat4 &M) {
    return std::sqrt(M.m[0][0] * M.m[0][0] + M.m[1][0] * M.m[1][0] + M.m[2][0] * M.m[2][0]);
}
cVec3 Direction(const cVec3 &n, const cMat4 &M) {
    cVec3 r = cVec3::TransformNormal(n, M);
    VolumeObject::FastNormalize(r);
    return r;
}
} // namespace

void VORenderQueue::TransformPt(cVec3 &p) const { p = cVec3::TransformCoordinate(p, Transform); }
void VORenderQueue::TransformPtInv(cVec3 &p) const { p = cVec3::TransformCoordinate(p, InvTransform); }
void VORenderQueue::TransformNrm(cVec3 &n) const { n = Direction(n, Transform); }
void VORenderQueue::TransformNrmInv(cVec3 &n) const { n = Direction(n, InvTransform); }
void VORenderQueue::TransformScalar(float &Len) const { Len *= FirstColumnLength(Transform); }
void VORenderQueue::TransformScalarInv(float &Len) const { Len *= FirstColumnLength(InvTransform); }

void CheckRmat() {
    if (rmatinit) {
        return;
    }
    rmatinit = true;
    for (float *r : rmat) {
        const cVec3 a = cVec3::RandNormal();
        const cVec3 b = cVec3::RandNormal();
        // c is at right angles to a and b, and t to a and c, so a, c and t are mutually
        // perpendicular; b only settles the turn about a.
        cVec3 c = cVec3::Cross(a, b);
        VolumeObject::FastNormalize(c);
        cVec3 t = cVec3::Cross(a, c);
        VolumeObject::FastNormalize(t);
        const float Columns[9] = {a.x, c.x, t.x, a.y, c.y, t.y, a.z, c.z, t.z};
        for (int i = 0; i < 9; i++) {
            r[i] = Columns[i];
        }
    }
}
