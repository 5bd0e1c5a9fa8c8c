/*
 * Lists the pen symmetry's mirror matrices by counting through the combinations of active planes.
 */
#include "app/MC/SymmFrame.h"

#include "app/MC/VoxelToolServices.h"

void CollectSymmTransform(comms::cList<comms::cMat4> &List) {
    List.Add(comms::cMat4::Identity);
    const int Mask = cVoxelTool_Services::SymmetryMask();
    if (Mask == 0 || cVoxelTool_Services::SymmetryType() == -1) {
        return;
    }
    const comms::cVec3 Centre = cVoxelTool_Services::SymmCenter();
    // An inactive plane holds its loop at 0: mask 5 gives the identity, then z, x, and x with z.
    const int mx = Mask & 1, my = (Mask >> 1) & 1, mz = (Mask >> 2) & 1;
    for (int x = 0; x <= mx; x++) {
        for (int y = 0; y <= my; y++) {
            for (int z = 0; z <= mz; z++) {
                if (x + y + z == 0) {
                    continue;
                }
                List.Add(comms::cMat4::ScalingAt(Centre, x ? -1.0f : 1.0f, y ? -1.0f : 1.0f, z ? -1.0f : 1.0f));
            }
        }
    }
}
