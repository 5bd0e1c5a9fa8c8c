// The scene's units, the paint mesh's scale correspondence and the 3D grid's settings, each a
// small reflected object edited in a modal box. Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/DString.h"

#include <cstdint>

// The unit of length (an index into "METRICS") and the voxels per unit.
class SceneUnitsClass : public BaseClass {
public:
    PELM_CLASS_BASICS(SceneUnitsClass)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    int32_t Units = 0;
    float VoxelsPerUnit = 10;
};

// The paint mesh's shift and scene scale, edited in place.
class ScaleCorrespondenceClass : public BaseClass {
public:
    PELM_CLASS_BASICS(ScaleCorrespondenceClass)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
};

// The custom 3D grid's step, subdivisions and line count, edited in the options.
class SCustomGrid : public BaseClass {
public:
    PELM_CLASS_BASICS(SCustomGrid)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
};

extern SceneUnitsClass SceneUnits;
extern ScaleCorrespondenceClass ScaleCorrespondence;

// The boxes' modal loop; tests answer here. Default: ShowModalMessageBox, the 1-based button.
struct SceneUnitsAsk {
    static int (*Show)(const char *Text, const char *Caption, ClassArray<_str> &Buttons, BaseClass *Object);
    // Puts the default back.
    static void ResetAll();
};

// The units box: on OK the measure scale becomes 1 / voxels per unit and the interface is
// rebuilt; a count that is not finite and above 0 is refused with a message, nothing changed.
void DefineSceneUnits();
// The scale-correspondence box: its controls change the mesh at once; OK rebuilds.
void DefineScaleCorrespondence();
// The custom grid box.
void SetupCustomGrid();

// Registers the three classes and fills the "METRICS" list when it is empty.
void SceneUnits_InstallHooks();
