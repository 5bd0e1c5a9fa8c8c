// OneLayerInfo: one paint layer of the mesh's layer list, addressed by its LayerID, never by
// its position in the list. The layer's data lives outside the record, in blocks keyed by the
// ID on faces and tiles. The record's behaviour (members, panel changes) is implemented with
// the mesh's layer list, which it re-composites.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>

class OneLayerInfo : public BaseClass {
public:
    PELM_CLASS_BASICS(OneLayerInfo)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // A panel change of any member but Name re-composites the layer on the scene mesh.
    bool OnChangeMember(BaseClass *Member, void *Data, void *Extra, const char *MemberName) override;

    _str Name;
    int32_t LayerID = 0; // set by whoever creates the layer
    bool Visible = true;
    bool LockTransparency = false;
    int32_t ColorOp = 0;
    int32_t DepthOp = 0;
    float DepthTransparency = 1.0f;
    float ColorTransparency = 1.0f;
    float EmbossPower = 0.0f;
    float Contrast = 0.0f;
    float Brightness = 0.0f;
    float SpecContrast = 0.0f;
    float SpecBrightness = 0.0f;
    int32_t LinkedLayer = -1; // ID of the mask layer, -1 none
    bool InverseLinkage = false;
};
