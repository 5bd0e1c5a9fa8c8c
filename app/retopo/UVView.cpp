// The UV view's globals, its mapping, pan and zoom, the window, the custom checker, the debug
// texts, the 2D helpers and the installation of the view's hooks.
#include "app/retopo/UVView.h"

#include "app/core/AABoundBox.h"
#include "app/options/OptionServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/WBaseCallback.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/shell/PenInterface.h"
#include "app/shell/QuickMenuServices.h"
#include "app/shell/ShellServices.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/UniText.h"
#include "comms/core/cHookRegistry.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

using comms::cVec2;
using comms::cVec3;

// Screen pixels and UV coordinates are converted into each other through the shared rectangle,
// side lengths, shift and zoom below. InitUV_rect takes the rectangle and lengths from the window
// and must run before Scr2UV and MoveUVPrv, which divide by the lengths; panning and zooming then
// change the shift and the zoom. The hit test and the debug texts build on this mapping, and the
// rest of the program reaches it through the hooks set in UVPreview_InstallHooks.
Rct UV_rect{0, 0, 0, 0};
float UVLX = 0.0f, UVLY = 0.0f;
cVec2 UV_Shift(0.0f, 0.0f);
float UV_scale = 1.0f;
comms::cList<comms::cVertex::PositionColored> uvPoly;
comms::cList<comms::cVertex::PositionColored> uvLines;
DynArray<cVec2> DbgUvLine;
ClassArray<DbgUvText> DbgUText;

namespace {

// These entries of the table below report a miss or do nothing; CheckIfOnCluster, for one, reads
// the -1 as no island.
int NoFace(ClusteredMesh &, cVec2) { return -1; }
DWORDS2 NoEdge(ClusteredMesh &, cVec2) { return DWORDS2{0xFFFFFFFFu, 0xFFFFFFFFu}; }
bool NothingNear(ClusteredMesh &, cVec2, PickResult &) { return false; }
void NoPress(ClusteredMesh &, float, float) {}
bool NoSel(ClusteredMesh &, float, float, bool) { return false; }
void NoTransform(ClusteredMesh &, cVec2, float, float, float, bool, bool, bool, bool, bool, bool) {}

constexpr int VkEscape = 27;

// One hidden ancestor hides the widget, whatever its own flag says.
bool ShownWithAncestors(BaseWidget *w) {
    for (; w != nullptr; w = w->GetParentWidget()) {
        if (!w->IsVisible()) {
            return false;
        }
    }
    return true;
}

} // namespace

#define PELM_UVVIEW_ENTRIES(X, T)                                                                  \
    X(T, GetNearFace, NoFace, Hook)                                                                \
    X(T, GetNearEdge, NoEdge, Hook)                                                                \
    X(T, GetNearVert, NoFace, Hook)                                                                \
    X(T, GetNearSomething, NothingNear, Hook)                                                      \
    X(T, OnUV_LMB, NoPress, Hook)                                                                  \
    X(T, OnUV_Sel, NoSel, Hook)                                                                    \
    X(T, TransformSel, NoTransform, Hook)
PELM_HOOK_TABLE(UVViewServices, PELM_UVVIEW_ENTRIES)

// ---- mapping

// A render target of height 0 would make UVLY 0 and every UV a NaN: such an aspect counts as 1.
float UVTextureAspect() {
    const UV_map_Tool &T = *uvtool();
    const int Set = T.Mesh.CurUVSet;
    if (T.KeepUVSquare || Set < 0 || Set >= PMS.RenderTargets.Count() || PMS.RenderTargets[Set] == nullptr) {
        return 1.0f;
    }
    const MRenderTarget &r = *PMS.RenderTargets[Set];
    if (r.rtSizeX <= 0) {
        return 1.0f;
    }
    // Height over width, divided as floats: a height of 1024 and a width of 2048 give 0.5, where
    // integers would give 0.
    const float c = float(r.rtSizeY) / float(r.rtSizeX);
    return std::isfinite(c) && c > 0.0f ? c : 1.0f;
}

float UV_map_Tool::GetYAspect() { return UVTextureAspect(); }

void InitUV_rect() {
    UV_map_Tool &T = *uvtool();
    const BaseWidget *W = T.UVPreviewWindow;
    if (W == nullptr) {
        return;
    }
    UV_rect = Rct{W->ScreenX, W->ScreenY, W->Width, W->Height};
    UVLX = UVLY = W->Width;
    const float c = UVTextureAspect();
    T.Mesh.UVAspect = c;
    // The longer side fills the window's width: at 400 pixels, an aspect of 0.5 gives 400 by 200
    // and 2 gives 200 by 400.
    if (c < 1.0f) {
        UVLY = W->Width * c;
    } else {
        UVLX = W->Width / c;
    }
}

Rct GetUvPrvRect() {
    UV_map_Tool &T = *uvtool();
    BaseWidget *W = T.UVPreviewWindow;
    // An empty rectangle is the sign for a hidden view; CheckIfOnCluster tests its width.
    if (!T.Activated || W == nullptr || !ShownWithAncestors(W)) {
        return Rct{0, 0, 0, 0};
    }
    return Rct{W->ScreenX, W->ScreenY, W->Width, W->Height};
}

cVec2 Scr2UV(cVec2 p) {
    const double s = UV_scale;
    // Zoom works about the middle of the view, hence the 0.5 taken off and put back. With the
    // rectangle at 100, length 400, zoom 2 and no shift, pixel 400 gives (0.75 - 0.5) / 2 + 0.5 =
    // 0.625, which UV2Scr turns back into 400.
    const double u = (double((p.x - UV_rect.x) / UVLX) - 0.5) / s + 0.5 + double(UV_Shift.x);
    const double v = (double((p.y - UV_rect.y) / UVLY) - 0.5) / s + 0.5 + double(UV_Shift.y);
    return cVec2(float(u), float(v));
}

cVec2 UV2Scr(cVec2 p) {
    const double s = UV_scale;
    const double x = ((double(p.x) - double(UV_Shift.x) - 0.5) * s + 0.5) * double(UVLX) + double(UV_rect.x);
    const double y = ((double(p.y) - double(UV_Shift.y) - 0.5) * s + 0.5) * double(UVLY) + double(UV_rect.y);
    return cVec2(float(x), float(y));
}

void MoveUVPrv(cVec2 d) {
    // Pixels become UV units, so the picture keeps up with the pointer at any zoom: 8 pixels at
    // length 400 and zoom 2 shift u by -0.01. The v sign is opposite, so a positive d.y moves the
    // picture toward smaller screen y.
    const float du = float(-1.0 / (double(UVLX) * double(UV_scale))) * d.x;
    const float dv = float(1.0 / (double(UVLY) * double(UV_scale))) * d.y;
    UV_Shift.x += du;
    UV_Shift.y += dv;
    TransMtl.tex_translate(du, dv);
    TransMask.tex_translate(du, dv);
}

// The exponential keeps the factor positive and lets an equal drag back undo it: 200 pixels in x
// multiply by about 2.72, -200 divide by it.
void ScaleUVPrv(cVec2 d) { UV_scale *= float(std::exp(double(d.x - d.y) / 200.0)); }

bool CheckIfOnCluster(int x, int y) {
    UV_map_Tool &T = *uvtool();
    if (!T.uvBrush || GetUvPrvRect().w <= 0.0f) {
        return false;
    }
    return UVViewServices::GetNearFace(T.Mesh, Scr2UV(cVec2(float(x), float(y)))) != -1;
}

// ---- debug texts

int AddDbgUvText(cVec2 UV, uint32_t Color, const char *Format, ...) {
    char Buffer[4096];
    va_list Args;
    va_start(Args, Format);
    // Longer text is cut to 4095 characters and still ends in a zero.
    std::vsnprintf(Buffer, sizeof Buffer, Format, Args);
    va_end(Args);
    DbgUvText *t = new DbgUvText;
    t->Pos = UV;
    t->Color = Color;
    t->Text.Assign(Buffer);
    t->Width = GetUStrWidth(Buffer);
    t->Height = 12;
    return DbgUText.Add(t);
}

void ClearUvText() { DbgUText.DeleteAll(); }

void DrawUText() {
    if (_KEY(VkEscape) != 0) {
        ClearUvText();
    }
    for (int i = 0; i < DbgUText.Count(); i++) {
        const DbgUvText &t = *DbgUText[i];
        // Placed from UV on each draw, so texts follow pan and zoom while their pixel size stays.
        const cVec2 p = UV2Scr(t.Pos);
        DrawText(p.x - 0.5f * float(t.Width), p.y - 0.5f * float(t.Height), t.Color, t.Text.cpchar());
    }
    FlushUText();
}

// ---- 2D helpers

bool CheckLinesIntersection(cVec2 a, cVec2 b, cVec2 c, cVec2 d, cVec2 &P, float &t, float &s) {
    // Solves a + t * ab = c + s * (d - c); parallel lines, overlapping ones included, count as no
    // hit. For (0,0)-(2,0) and (1,-1)-(1,1), den is -4, t and s are 0.5 and P is (1,0).
    const cVec2 ab(b.x - a.x, b.y - a.y), dc(c.x - d.x, c.y - d.y), ac(c.x - a.x, c.y - a.y);
    const float den = ab.x * dc.y - dc.x * ab.y;
    if (den == 0.0f) {
        return false;
    }
    t = (ac.x * dc.y - dc.x * ac.y) / den;
    // The far end is left out, so a crossing at the joint of two chained segments is not counted
    // for both. The negated test also rejects NaN. Note that t is written even when the result is
    // false.
    if (!(double(t) >= 0.0 && double(t) <= 0.9999999999)) {
        return false;
    }
    s = (ab.x * ac.y - ab.y * ac.x) / den;
    if (!(double(s) >= 0.0 && double(s) <= 0.9999999999)) {
        return false;
    }
    P = cVec2(c.x + s * (d.x - c.x), c.y + s * (d.y - c.y));
    return true;
}

bool ABIntersect(const AABoundBox &Box, float ax, float ay, float bx, float by) {
    // The box gets one unit of margin; the bits of k choose the corner, 5 being high x, low y,
    // high z.
    const cVec3 Lo = Box.Min - cVec3(1, 1, 1), Hi = Box.Max + cVec3(1, 1, 1);
    bool Above = false, NotAbove = false;
    for (int k = 0; k < 8; k++) {
        cVec3 p((k & 1) ? Hi.x : Lo.x, (k & 2) ? Hi.y : Lo.y, (k & 4) ? Hi.z : Lo.z);
        WorldToScreenSpace(p);
        const float Side = (p.x - ax) * (by - ay) - (p.y - ay) * (bx - ax);
        if (Side > 0.0f) {
            Above = true;
        } else {
            NotAbove = true;
        }
    }
    // Corners on both sides mean a crossing with the endless line through a and b, not just the
    // stretch between them.
    return Above && NotAbove;
}

void CorrectSlice(cVec2 &p) {
    const cVec2 o = uvtool()->SliceStart;
    cVec2 d(p.x - o.x, p.y - o.y);
    // The smaller offset is dropped: from (10,10), the point (50,20) becomes (50,10). Equal
    // offsets give a vertical line.
    if (std::fabs(d.x) <= std::fabs(d.y)) {
        d.x = 0.0f;
    } else {
        d.y = 0.0f;
    }
    p = cVec2(o.x + d.x, o.y + d.y);
}

// ---- the window

Rct UVPreviewHomeRect() {
    return Rct{float(PenInterface::LeftToolsetWidth), float(PenInterface::MenuHeight + 36), 400.0f, 404.0f};
}

void UV_map_Tool::CreateUV_Viewer() {
    if (UVPreviewWindow == nullptr) {
        const Rct r = UVPreviewHomeRect();
        BaseWidget *W =
            PenInterface::CreatePopUpWindow("UV_PREV", "UV preview", r, true, 80, 1000, 80, 1000, true, false, true);
        UVPreviewWindow = W;
        BaseWidget::AddImportantWidget(&UVPreviewWindow);
        W->Flags |= WidgetVisible;
        // A translucent grey background. Not a pop-up that closes once the pointer leaves: the
        // window shows the island under the cursor while the cursor is over the model.
        W->Color = 0x80606060u;
        W->AddCallback(WM_Draw, new wpcallback<UV_map_Tool>(this, &UV_map_Tool::DrawUV), false);
        W->AddFirstCallback(WM_LeftDown, new wpcallback<UV_map_Tool>(this, &UV_map_Tool::UV_LMB), false);
        cShell_Services::AutoShift(W);
    }
    // This runs on repeated calls too: in modes 3 and up a floating window is hidden, a docked one
    // left as it is.
    if (UV_WorkMode >= 3 && UVPreviewWindow != nullptr && !UVPreviewWindow->CheckIfInDock()) {
        UVPreviewWindow->Flags &= ~uint32_t(WidgetVisible | WidgetEnabled);
    }
}

namespace {

void ShowUvWindowOf(UV_map_Tool &T) {
    T.CreateUV_Viewer();
    if (T.UVPreviewWindow != nullptr) {
        cQuickMenu_Services::AutoShift2(T.UVPreviewWindow);
    }
}

DString &CheckerFolder() {
    static DString Folder;
    return Folder;
}

cVec2 ToolScr2UV(cVec2 p) { return Scr2UV(p); }
bool InUVPreview(int x, int y) { return GetUvPrvRect().Contains(float(x), float(y)); }

} // namespace

void UV_map_Tool::ChangeChecker() {
    // Set before the early return, so switching to a built-in pattern counts as a change as well.
    uvtool()->Mesh.MeshChanged = true;
    if (CheckerType != 3) {
        return;
    }
    OpenFileDialog Dialog;
    Dialog.AddFilter("tga,bmp,jpg,png,dds - files", "*.tga;*.bmp;*.png;*.jpg;*.dds");
    DString &Folder = CheckerFolder();
    cTool_Services::RememFolderState("SEL_TEXT", Folder);
    // Cancelling keeps the earlier texture and skips MemFolderState.
    if (!cTool_Services::ShowFileDialog(Dialog, Folder)) {
        return;
    }
    cTool_Services::MemFolderState("SEL_TEXT", Folder);
    CheckerCustomTexture = IRS->GetTextureID(Dialog.GetFilePath(), false);
}

void UVPreview_InstallHooks() {
    UV_map_Tool::Scr2UV = ToolScr2UV;
    UV_map_Tool::ShowUvWindow = ShowUvWindowOf;
    cTool_Services::Draw2DHandler = Draw2DHandler;
    cTool_Services::GetUvPrvRect = GetUvPrvRect;
    NaviServices::InUVPreview = InUVPreview;
    NaviServices::OnUVIsland = CheckIfOnCluster;
    NaviServices::MoveUVPrv = MoveUVPrv;
    NaviServices::ScaleUVPrv = ScaleUVPrv;
    UVSelection_InstallHooks();
}
