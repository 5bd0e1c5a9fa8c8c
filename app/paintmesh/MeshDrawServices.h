// What the paint mesh's cell meshes, texture update and drawing read from the layers above it:
// the pen and view values of the shell, the active tool, the voxel renderer's light and shadow,
// and the options. Each is a function pointer whose default is the value of a program with no
// pen, tool or options yet; the subsystem that owns the value installs its function at
// start-up. Tests install their own.
//
// Main thread only.
#pragma once

#include "comms/core/cMat4.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec4.h"

#include <cstdint>

struct cMeshDraw_Services {
    // ---- shell (pen interface)
    // Whether the per-texel displacement is shown on the render meshes. Default false.
    static bool (*DisplaceObject)();
    // The view mode: 0 shaded, 1 environment, 2 shaded with halved light, 3 colour only,
    // 4 specular, 5 relief. Default 0.
    static int (*ShadeMode)();
    // Whether the wireframe overlays are drawn. Default false.
    static bool (*DrawWireframe)();

    // ---- pens
    // The pen's first and second colour (blue, green, red, alpha as stored). Default white.
    static comms::cVec4 (*PenColor)();
    static comms::cVec4 (*PenColor2)();
    // Whether the pen's button is held (a stroke is running). Default false.
    static bool (*PenButtonHeld)();

    // ---- tools
    // Whether a tool is active, and whether it draws with the vertex-based shader. Default false.
    static bool (*HasActiveTool)();
    static bool (*UseVertexBasedShader)();
    // Whether the freeze view is on. Default false.
    static bool (*FreezeView)();
    // Told when the visible faces may have changed. Default nothing.
    static void (*SignalChangeVisibilityStatus)();

    // ---- voxel rendering
    // The light colour, the shadow transform and the shadow map. Defaults: white, identity, -1.
    static comms::cVec4 (*LightColor)();
    static comms::cMat4 (*ShadowTM)();
    static int (*ShadowTexture)();

    // ---- options
    static float (*LightAmbient)();       // default 0.3
    static int (*FreezeViewMode)();       // default 0
    static float (*FreezePScrollSpeed)(); // default 1
    static uint32_t (*WireframeColor)();  // 0xAARRGGBB; default 0xFF000000
    static int (*EnvMap)();               // texture id; default -1

    // Puts every pointer back to its default.
    static void ResetAll();
};

// The textures SetShaderDefaults binds to the samplers "CustomSampler1" to "CustomSampler8"
// (the voxel shader of the object being drawn sets them); a slot at -1 binds the default
// shader's "Shaders/CustomSampler%d.dds" instead.
extern int UserSamplerTes[8];
