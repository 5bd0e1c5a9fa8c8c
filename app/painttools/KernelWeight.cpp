/*
 * One template serves both record types, taking the weight from the trajectory's opacity during a
 * replay and from the current pen shape otherwise.
 */
#include "app/painttools/KernelWeight.h"

#include "app/layers/ModPointInfo.h"
#include "app/layers/TempBrushInfo.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TrajectoryMaster.h"

namespace {

template <class Record> float Weight(float s, Record &P) {
    if (SurfaceModificator::SimplifiedMaker) {
        // The trajectory starts from full opacity when the point has no brush sample; its result
        // is then only returned, not stored anywhere.
        comms::cVec4 cw(1.0f, 1.0f, 1.0f, 1.0f), chw(1.0f, 1.0f, 0.0f, 0.0f);
        if (P.BrushSample != nullptr) {
            P.BrushSample->ToCV(cw, chw);
        }
        TMaster.Get(P.Pos * s, cw, chw);
        if (P.BrushSample != nullptr) {
            P.BrushSample->FromCV(cw, chw);
        }
        return cw.w;
    }
    BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
    return Shape != nullptr ? Shape->GetWeight(P.PenX, P.PenY, 0.0f) : 1.0f;
}

} // namespace

float KernelPenWeight(float s, ModPointInfo &P) { return Weight(s, P); }
float KernelPenWeight(float s, ModPointInfoPL &P) { return Weight(s, P); }
