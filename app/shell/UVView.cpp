/*
 * Converts points between the screen, the texture preview and UV space, using the shared pan,
 * zoom, preview corner and size held in the globals here. Screen points lose the BaseUVX, BaseUVY
 * corner before ToUV or gain it after CalcPV_XY, and the wrappers flip the vertical axis with 1 -
 * v. UVView_InstallHooks hands these conversions to the pick, paint mesh and tool services, which
 * then see the current globals at each call.
 */
#include "app/shell/UVView.h"

#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/ToolServices.h"

using comms::cVec2;
using comms::cVec3;

float BaseUVX = 0.0f, BaseUVY = 0.0f;
float TexPreviewL = 0.0f, TexPreviewH = 0.0f;
bool CaptUV = false;
float ScaleUV = 1.0f;
float ShiftU = 0.0f, ShiftV = 0.0f;

namespace uvview {
namespace {

// The products and quotients in single precision, the sums with the pan in double: the
// texture preview's pictures and picks were made with exactly these roundings.
cVec2 ToUV(float x, float y, float Shift_U, float Shift_V, float Scale) {
    // The preview point (Half, Half) maps to UV 0.5 plus the pan. With TexPreviewL 512, GlobalRTX
    // 1024, scale 2 and no pan, x = 512 gives du = 256 * 2 / 1024 = 0.5, so u = 1.
    const float Half = TexPreviewL / 2;
    const float du = (x - Half) * Scale / GlobalRTX;
    const float dw = (y - Half) * Scale / GlobalRTY;
    return cVec2(float(double(Shift_U) + 0.5 + double(du)), float(double(Shift_V) + 0.5 + double(dw)));
}

} // namespace
} // namespace uvview

cVec2 CalcPV_UV(float x, float y) { return uvview::ToUV(x, y, ShiftU, ShiftV, ScaleUV); }

// Inverse of CalcPV_UV, solved for x and y in double and rounded once at the end; ScaleUV must not
// be zero.
cVec2 CalcPV_XY(float u, float w) {
    const double Half = double(TexPreviewL) / 2;
    const double x = (double(u) - 0.5 - double(ShiftU)) * double(GlobalRTX) / double(ScaleUV) + Half;
    const double y = (double(w) - 0.5 - double(ShiftV)) * double(GlobalRTY) / double(ScaleUV) + Half;
    return cVec2(float(x), float(y));
}

void SToUV(cVec2 &p) {
    const cVec2 uw = CalcPV_UV(p.x - BaseUVX, p.y - BaseUVY);
    p = cVec2(uw.x, 1 - uw.y);
}

void UVToS(cVec2 &p) {
    // The flip comes before the conversion and the corner after it, the reverse of SToUV's order.
    const cVec2 s = CalcPV_XY(p.x, 1 - p.y);
    p = cVec2(s.x + BaseUVX, s.y + BaseUVY);
}

void UVToS(cVec3 &p) {
    cVec2 q(p.x, p.y);
    UVToS(q);
    p = cVec3(q.x, q.y, 0.0f);
}

cVec3 UVSToS(const cVec3 &p) {
    // Texels become UV by dividing by the texture size.
    const cVec2 s = CalcPV_XY(p.x / GlobalRTX, 1 - p.y / GlobalRTY);
    return cVec3(s.x + BaseUVX, s.y + BaseUVY, 0.0f);
}

void SToUVS(cVec2 &p) {
    const cVec2 uw = CalcPV_UV(p.x - BaseUVX, p.y - BaseUVY);
    p = cVec2(uw.x * GlobalRTX, (1 - uw.y) * GlobalRTY);
}

// Pan and zoom come from the caller, but the corner and sizes are still the current globals.
cVec2 SToUVWith(cVec2 p, float Shift_U, float Shift_V, float Scale) {
    const cVec2 uw = uvview::ToUV(p.x - BaseUVX, p.y - BaseUVY, Shift_U, Shift_V, Scale);
    return cVec2(uw.x, 1 - uw.y);
}

namespace uvview {
namespace {
cVec2 PreviewCorner() { return cVec2(BaseUVX, BaseUVY); }
void PanZoom(float &Shift_U, float &Shift_V, float &Scale) {
    Shift_U = ShiftU;
    Shift_V = ShiftV;
    Scale = ScaleUV;
}
void TexelsToScreen(cVec3 &p) { p = UVSToS(p); }
void ScreenToUV(cVec2 &p) { SToUV(p); }
} // namespace
} // namespace uvview

void UVView_InstallHooks() {
    // Unlike SToUV, this one expects corner-relative points and returns v unflipped.
    cPick_Services::CalcPV_UV = CalcPV_UV;
    cPick_Services::BaseUV = uvview::PreviewCorner;
    cPaintMesh_Services::UVViewPanZoom = uvview::PanZoom;
    cPaintMesh_Services::SToUVWith = SToUVWith;
    cTool_Services::SToUV = uvview::ScreenToUV;
    cTool_Services::UVSToS = uvview::TexelsToScreen;
}
