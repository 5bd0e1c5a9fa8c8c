/*
 * Runs two parameter boxes that ask how much of a mesh to remove, one showing numbers only and one
 * also driving a preview mesh. Each asking function loads the count and percentage into its global
 * object, calls the per-frame function once so that the first display is right, and then hands the
 * object and that callback to AskParams. The percentage stays in the object while the box is open
 * and becomes a fraction on confirmation.
 */
#include "app/MC/voxel/DecimationParams.h"

#include "app/MC/voxel/HalfEdgeMesh.h"
#include "app/MC/voxel/VoxelMeshServices.h"
#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/ui/TextManager.h"

#include <cstdlib>

using namespace recordmembers;

DecimationParams DecParams;
SimpSlider SiSl;

namespace {
CtrlFSliderRange PercentRange{0.0f, 99.9f};

void ReadOnlyInt(BaseClass *Owner, int32_t &Field, const char *Name) {
    BaseClass::ReadOnlyMode = true;
    Member<_int>(Owner, Field, Name);
}


// The box's members, the same for both boxes.
template <class Box> void RegisterBox(Box *b) {
    PanelCode(b, "D");
    PanelCode(b, "3");
    ReadOnlyInt(b, b->CurrentPolycount, "CurrentPolycount");
    PanelCode(b, "==>");
    ReadOnlyInt(b, b->ReducedPolycount, "ReducedPolycount");
    PanelCode(b, "D");
    Member<_float>(b, b->ReductionPercent, "ReductionPercent", &PercentRange);
}
} // namespace

void DecimationParams::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    RegisterBox(this);
}

void SimpSlider::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    RegisterBox(this);
}

int ProcessDecParams(int) {
    // The product is taken in double and truncated: 1001 triangles at 50 percent give 500.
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
    // A confirmed 0 counts as nothing to do, and Reduction still holds the caller's percentage.
    if (DecParams.ReductionPercent == 0) {
        return false;
    }
    Reduction = DecParams.ReductionPercent / 100.0f;
    return true;
}

bool ShowSimpPreview() {
    if (SimpMesh == nullptr) {
        return false;
    }
    SimpMesh->Render();
    return true;
}

int ProcessSiSl(int) {
    SiSl.ReducedPolycount = int32_t(double(SiSl.CurrentPolycount) * (100.0 - SiSl.ReductionPercent) / 100.0);
    HalfEdgeMesh *m = SimpMesh;
    if (m == nullptr) {
        return 0;
    }
    // The slider gives the share removed: the preview aims at the triangles that remain.
    const int All = m->Corners.Count() / 3;
    // Counted from the mesh itself, not from the TriCount shown in the box: 3000 corners are 1000
    // triangles, and 75 percent removed leaves a target of 250.
    const int Target = int(double(All) * (100.0 - double(SiSl.ReductionPercent)) / 100.0);
    // Being within two triangles counts as reached, which keeps the history still while the slider
    // rests.
    if (std::abs(m->PreviewTris - Target) <= 2) {
        return 0;
    }
    if (m->PreviewTris > Target) {
        // The walk also ends when the history answers false, so a target beyond its end cannot
        // loop forever.
        while (m->PreviewTris > Target && m->HistoryStepUp()) {
        }
    } else {
        while (m->PreviewTris < Target && m->HistoryStepDn()) {
        }
    }
    return 0;
}

namespace {
void EachFrameSiSl(int Param) { ProcessSiSl(Param); }
} // namespace

bool AskDecPercent2(float &Reduction, int TriCount) {
    SiSl.CurrentPolycount = TriCount;
    SiSl.ReductionPercent = Reduction;
    ProcessSiSl(0);
    if (cVoxelMesh_Services::AskParams(TextManager::GetText("REDUCTION_PARAMS"), &SiSl, EachFrameSiSl) != 1) {
        return false;
    }
    Reduction = SiSl.ReductionPercent / 100.0f;
    return Reduction != 0;
}
