/*
 * Asks for a reduction percentage and hands it back as a fraction. AskDecPercent loads the shared
 * DecParams, computes the reduced count once before the dialog opens, and passes EachFrame as the
 * callback that recomputes it. Reduction goes in as a percentage and comes out divided by 100: 75
 * becomes 0.75.
 */
#include "app/MC/DecimationParams.h"

#include "app/MC/VoxelMeshServices.h"
#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/ui/TextManager.h"

using namespace recordmembers;

DecimationParams DecParams;

namespace {
CtrlFSliderRange PercentRange{0.0f, 99.9f};

void ReadOnlyInt(BaseClass *Owner, int32_t &Field, const char *Name) {
    BaseClass::ReadOnlyMode = true;
    Member<_int>(Owner, Field, Name);
}
} // namespace

void DecimationParams::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    PanelCode(this, "D");
    PanelCode(this, "3");
    ReadOnlyInt(this, CurrentPolycount, "CurrentPolycount");
    PanelCode(this, "==>");
    ReadOnlyInt(this, ReducedPolycount, "ReducedPolycount");
    PanelCode(this, "D");
    Member<_float>(this, ReductionPercent, "ReductionPercent", &PercentRange);
}

int ProcessDecParams(int) {
    // Computed in double, then truncated: 1001 triangles at 50 percent give 500.5, stored as 500.
    DecParams.ReducedPolycount = int32_t(double(DecParams.CurrentPolycount) * (100.0 - DecParams.ReductionPercent) / 100.0);
    return 0;
}

namespace {
void EachFrame(int Param) { ProcessDecParams(Param); }
} // namespace

bool AskDecPercent(float &Reduction, int TriCount) {
    DecParams.CurrentPolycount = TriCount;
    DecParams.ReductionPercent = Reduction;
    ProcessDecParams(0);
    if (cVoxelMesh_Services::AskParams(TextManager::GetText("REDUCTION_PARAMS"), &DecParams, EachFrame) != 1) {
        return false;
    }
    // Zero counts as a refusal; as with a cancelled dialog, Reduction keeps the caller's
    // percentage, unconverted.
    if (DecParams.ReductionPercent == 0) {
        return false;
    }
    Reduction = DecParams.ReductionPercent / 100.0f;
    return true;
}

bool ShowSimpPreview() { return false; }
