#include "app/paintmesh/MeshDrawServices.h"

namespace {

bool No() { return false; }
int Zero() { return 0; }
int None() { return -1; }
void Nothing() {}
comms::cVec4 White() { return comms::cVec4(255.0f, 255.0f, 255.0f, 255.0f); }
comms::cVec4 UnitLight() { return comms::cVec4(1.0f, 1.0f, 1.0f, 1.0f); }
comms::cMat4 Identity() { return comms::cMat4::Identity; }
float Ambient() { return 0.3f; }
float One() { return 1.0f; }
uint32_t Black() { return 0xFF000000u; }

} // namespace

bool (*cMeshDraw_Services::DisplaceObject)() = No;
int (*cMeshDraw_Services::ShadeMode)() = Zero;
bool (*cMeshDraw_Services::DrawWireframe)() = No;
comms::cVec4 (*cMeshDraw_Services::PenColor)() = White;
comms::cVec4 (*cMeshDraw_Services::PenColor2)() = White;
bool (*cMeshDraw_Services::PenButtonHeld)() = No;
bool (*cMeshDraw_Services::HasActiveTool)() = No;
bool (*cMeshDraw_Services::UseVertexBasedShader)() = No;
bool (*cMeshDraw_Services::FreezeView)() = No;
void (*cMeshDraw_Services::SignalChangeVisibilityStatus)() = Nothing;
comms::cVec4 (*cMeshDraw_Services::LightColor)() = UnitLight;
comms::cMat4 (*cMeshDraw_Services::ShadowTM)() = Identity;
int (*cMeshDraw_Services::ShadowTexture)() = None;
float (*cMeshDraw_Services::LightAmbient)() = Ambient;
int (*cMeshDraw_Services::FreezeViewMode)() = Zero;
float (*cMeshDraw_Services::FreezePScrollSpeed)() = One;
uint32_t (*cMeshDraw_Services::WireframeColor)() = Black;
int (*cMeshDraw_Services::EnvMap)() = None;
int UserSamplerTes[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

void cMeshDraw_Services::ResetAll() {
    DisplaceObject = No;
    ShadeMode = Zero;
    DrawWireframe = No;
    PenColor = White;
    PenColor2 = White;
    PenButtonHeld = No;
    HasActiveTool = No;
    UseVertexBasedShader = No;
    FreezeView = No;
    SignalChangeVisibilityStatus = Nothing;
    LightColor = UnitLight;
    ShadowTM = Identity;
    ShadowTexture = None;
    LightAmbient = Ambient;
    FreezeViewMode = Zero;
    FreezePScrollSpeed = One;
    WireframeColor = Black;
    EnvMap = None;
}
