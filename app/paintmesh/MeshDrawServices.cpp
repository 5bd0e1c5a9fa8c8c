/*
 * Supplies the answers paint mesh drawing gets until other subsystems install their own functions.
 * Small functions return neutral values, and one table pairs each service pointer with its
 * default.
 */
#include "app/paintmesh/MeshDrawServices.h"

#include "comms/core/cHookRegistry.h"

namespace {

bool No() { return false; }
int Zero() { return 0; }
// Stands for no texture; both ShadowTexture and EnvMap use it, so a change here reaches both.
int None() { return -1; }
void Nothing() {}
// Pen colours count 255 as full, while UnitLight below counts 1.0 as full, so the two are not
// interchangeable.
comms::cVec4 White() { return comms::cVec4(255.0f, 255.0f, 255.0f, 255.0f); }
comms::cVec4 UnitLight() { return comms::cVec4(1.0f, 1.0f, 1.0f, 1.0f); }
comms::cMat4 Identity() { return comms::cMat4::Identity; }
float Ambient() { return 0.3f; }
float One() { return 1.0f; }
// The top byte is alpha, so this is opaque black; plain 0 would have zero alpha.
uint32_t Black() { return 0xFF000000u; }

} // namespace

// Each row names a pointer declared in cMeshDraw_Services, then a default whose return type must
// match it.
#define PELM_MESHDRAW_ENTRIES(X, T)                   \
    X(T, DisplaceObject, No, Hook)                    \
    X(T, ShadeMode, Zero, Hook)                       \
    X(T, DrawWireframe, No, Hook)                     \
    X(T, PenColor, White, Hook)                       \
    X(T, PenColor2, White, Hook)                      \
    X(T, PenButtonHeld, No, Hook)                     \
    X(T, HasActiveTool, No, Hook)                     \
    X(T, UseVertexBasedShader, No, Hook)              \
    X(T, FreezeView, No, Hook)                        \
    X(T, SignalChangeVisibilityStatus, Nothing, Hook) \
    X(T, LightColor, UnitLight, Hook)                 \
    X(T, ShadowTM, Identity, Hook)                    \
    X(T, ShadowTexture, None, Hook)                   \
    X(T, LightAmbient, Ambient, Hook)                 \
    X(T, FreezeViewMode, Zero, Hook)                  \
    X(T, FreezePScrollSpeed, One, Hook)               \
    X(T, WireframeColor, Black, Hook)                 \
    X(T, EnvMap, None, Hook)
PELM_HOOK_TABLE(cMeshDraw_Services, PELM_MESHDRAW_ENTRIES)
int UserSamplerTes[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

