// Whole-layer paint channel commands on the scene mesh: the settings records of the channel-copy
// and depth-clamp dialogs and the dialogs themselves. The operations are members of PolyMesh
// (ApplyTexture, ApplySpecular, CopyChannel, ClampDepth, GetCavity; ChannelOps.cpp). They work
// on the face point grids and on every per-texel store of the mesh's render targets.
//
// Channels: 0 red, 1 green, 2 blue, 3 luminosity, 4 opacity, 5 specular, 6 depth. Copy methods:
// 0 replace, 1 move, 2 blend, 3 add, 4 subtract. Main thread only, except GetCavity.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>

// The pen and render values the commands read; installed at start-up.
struct cChannelOps_Services {
    // The pen's cavity radius in grid points. Default 3.
    static float (*CavityRadius)();
    // The file path of a texture id; "" when it has none. Default: the render system's.
    static const char *(*TextureName)(int TextureID);
    // Puts every entry back to its default.
    static void ResetAll();
};

// The channel-copy dialog's settings; SrcLayer and DstLayer are positions in the layer list.
class ChannelsCopier : public BaseClass {
public:
    PELM_CLASS_BASICS(ChannelsCopier)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    int32_t SrcLayer = -1;
    int32_t SrcChannel = 0;
    int32_t DstLayer = -1;
    int32_t DstChannel = 0;
    int32_t CopyMethod = 0;
    float ModFactor = 1.0f;
};

// The depth-clamp dialog's settings; LayerToClamp is an entry of "M1LAYERS".
class DepthClamper : public BaseClass {
public:
    PELM_CLASS_BASICS(DepthClamper)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    int32_t LayerToClamp = 0;
    float MinDepth = -30.0f;
    float MaxDepth = 30.0f;
};

extern ChannelsCopier CCOP;
extern DepthClamper DCL;

// Edits CCOP in a modal box; on Ok copies the channel on PMS.
void CopyChannelsDialog();
// Edits DCL in a modal box; on Ok clamps the depth on PMS.
void ClampDepthDialog();
