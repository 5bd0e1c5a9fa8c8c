// The "REDUCTION_PARAMS" box of the voxel export's decimation: the current triangle count, the
// percentage to remove (0 .. 99.9) and the count that remains, on one global object.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>

class DecimationParams : public BaseClass {
public:
    PELM_CLASS_BASICS(DecimationParams)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    int32_t CurrentPolycount = 0;  // shown read-only
    int32_t ReducedPolycount = 0;  // shown read-only
    float ReductionPercent = 50;
};

extern DecimationParams DecParams;

// Shows the box for TriCount triangles starting at Reduction (a percentage). True with
// Reduction set to the confirmed fraction when OK was pressed and it is not 0; false with
// Reduction untouched when cancelled (or the box could not be shown).
bool AskDecPercent(float &Reduction, int TriCount);
// The box's per-frame callback: ReducedPolycount follows the percentage. Answers 0.
int ProcessDecParams(int Unused);
// The voxel tool's call before drawing its meshes: while the preview box is open, draws the
// previewed mesh and answers true (the tool then draws nothing else); else false.
bool ShowSimpPreview();

// The slider box of the preview; the members of DecimationParams, its own instance SiSl.
class SimpSlider : public BaseClass {
public:
    PELM_CLASS_BASICS(SimpSlider)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    int32_t CurrentPolycount = 0;  // shown read-only
    int32_t ReducedPolycount = 0;  // shown read-only
    float ReductionPercent = 50;
};

extern SimpSlider SiSl;
// The box for TriCount triangles starting at Reduction: true with Reduction the confirmed
// fraction when OK was pressed and it is not 0; false, Reduction untouched, otherwise.
bool AskDecPercent2(float &Reduction, int TriCount);
// The box's per-frame callback: steps SimpMesh's history towards the slider. Answers 0.
int ProcessSiSl(int Unused);

