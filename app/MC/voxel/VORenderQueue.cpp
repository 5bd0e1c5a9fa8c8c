#include "app/MC/voxel/VORenderQueue.h"

#include "app/MC/voxel/VolumeObject.h"

#include <cmath>

using comms::cMat4;
using comms::cVec3;

DynArray<VORenderQueue> VORenderQueue::LastVisTree;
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

cVec3 VORenderQueue::TransformPt(const cVec3 &p) const { return cVec3::TransformCoordinate(p, ObjToWorld); }
cVec3 VORenderQueue::TransformPtInv(const cVec3 &p) const { return cVec3::TransformCoordinate(p, WorldToObj); }
cVec3 VORenderQueue::TransformNrm(const cVec3 &n) const { return Direction(n, ObjToWorld); }
cVec3 VORenderQueue::TransformNrmInv(const cVec3 &n) const { return Direction(n, WorldToObj); }
float VORenderQueue::TransformScalar(float Len) const { return Len * FirstColumnLength(ObjToWorld); }
float VORenderQueue::TransformScalarInv(float Len) const { return Len * FirstColumnLength(WorldToObj); }

void CheckRmat() {
    if (rmatinit) {
        return;
    }
    rmatinit = true;
    for (float *r : rmat) {
        const cVec3 a = cVec3::RandNormal();
        const cVec3 b = cVec3::RandNormal();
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
