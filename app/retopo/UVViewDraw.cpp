// The UV view's drawing, its left press and shape selection, and the 2D transform handle.
// Points are tree pixels (y down); the batcher counts y upward, so they are turned over at
// the last moment.
#include "app/options/AppOptions.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UVUndo.h"
#include "app/retopo/UVView.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/core/PackedColor.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/BasicTool.h"
#include "app/tools/CurveBuffer.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SelectionShapes.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/KeyState.h"
#include "comms/render/RenderLookup.h"

#include <algorithm>
#include <cmath>
#include <vector>

using comms::cVec2;
using comms::cVec3;

namespace {

// Only y matters here. The other three fields are zero, so a single point is turned over and not a
// box with a height of its own.
float UpY(float y) { return Upward(Rct{0, y, 0, 0}).y; }

void Line(cVec2 a, cVec2 b, uint32_t Color) { rsLine(a.x, UpY(a.y), b.x, UpY(b.y), 0, Color); }
void Square(cVec2 p, uint32_t Color) { rsRect(p.x, UpY(p.y), 3.0f, Color); }

// Does no range check. Callers compare k with UVVerts.Count() first, because loops and selections
// may hold stale or "none" indices.
cVec2 UVPoint(const ClusteredMesh &M, unsigned int k) { return UV2Scr(cVec2(M.UVVerts[int(k)].u, M.UVVerts[int(k)].v)); }

bool Held(int Key) { return _KEY(Key) != 0; }

// The handle centre: the sum of the selection's points and their count.
struct Centre {
    double x = 0, y = 0;
    // Counts points added, not distinct ones: a vertex shared by two selected edges is added twice
    // and pulls the centre towards itself.
    int n = 0;
    void Add(cVec2 p) {
        x += p.x;
        y += p.y;
        n++;
    }
};

} // namespace

// ---- elements

void ClusteredMesh::DrawUvEdge(DWORDS2 e, uint32_t Color) {
    // GetNearEdge answers (-1, -1) for no edge, which arrives here as 0xFFFFFFFF, so DrawHover can
    // pass its result on untested.
    if (e.V1 == 0xFFFFFFFFu || e.V1 >= unsigned(UVVerts.Count()) || e.V2 >= unsigned(UVVerts.Count())) {
        return;
    }
    Line(UVPoint(*this, e.V1), UVPoint(*this, e.V2), Color);
}

void ClusteredMesh::DrawUvFace(int Face, uint32_t Color) {
    if (Face < 0 || Face >= Faces.Count()) {
        return;
    }
    // The loop is expected to repeat its first corner at the end, so joining neighbouring entries
    // also draws the closing edge.
    DynArray<unsigned int> L;
    UVLoopOf(unsigned(Face), L);
    for (int k = 1; k < L.Count(); k++) {
        if (L[k - 1] < unsigned(UVVerts.Count()) && L[k] < unsigned(UVVerts.Count())) {
            Line(UVPoint(*this, L[k - 1]), UVPoint(*this, L[k]), Color);
        }
    }
}

void ClusteredMesh::DrawUvVertex(int k, uint32_t Color) {
    if (k < 0 || k >= UVVerts.Count()) {
        return;
    }
    Square(UVPoint(*this, unsigned(k)), Color);
}

// ---- the transform handle

int Handle2DPart(int dx, int dy) {
    // Moves the offset into the pixels of the 128-pixel icon, whose centre is (64, 64). An offset
    // of (40, 0) becomes (104, 64), which falls in the right-hand u scale box and gives 2.
    const int px = dx + 64, py = dy + 64;
    auto In = [&](int x0, int x1, int y0, int y1) { return px >= x0 && px <= x1 && py >= y0 && py <= y1; };
    // The uniform scale box lies inside the move disc and has to be tested first, or the disc
    // would swallow it. Offset (0, 0) gives 1, while (20, 0) misses the box and gives 0.
    if (In(58, 70, 59, 71)) {
        return 1;
    }
    // The distance is cut to a whole number, so the disc reaches to just under 28 pixels.
    if (int(std::sqrt(double(dx) * dx + double(dy) * dy)) <= 27) {
        return 0;
    }
    if (In(19, 30, 60, 71) || In(98, 109, 60, 71)) {
        return 2;
    }
    if (In(59, 70, 20, 31) || In(59, 70, 99, 110)) {
        return 3;
    }
    if (In(46, 82, 5, 17) || In(4, 17, 48, 82) || In(46, 82, 113, 125) || In(112, 125, 48, 83)) {
        return 4;
    }
    return -1;
}

int Draw2DHandler(int x, int y) {
    const int Part = Handle2DPart(Widgets::MouseX - x, Widgets::MouseY - y);
    static comms::cRenderCachedID Icon;
    const int Texture = Icon.Get([] { return IRS->GetTextureID("textures/uv_controls_bw.tga", false); });
    // The corner at -64 matches the +64 in Handle2DPart; change both together with the icon size,
    // or the hit boxes drift off the picture. The icon is more transparent while the cursor is on
    // none of its parts.
    DrawUserIcon(x - 64, y - 64, Texture, 128, 0, Part >= 0 ? 0xFFFFFFFFu : 0xA0FFFFFFu);
    return Part;
}

// ---- drawing

namespace {

// The flattened island under the 3D cursor, in place of the UV set; false when it has no
// outline yet (its worker is then started).
bool DrawIslandPreview(UV_map_Tool &T) {
    ClusteredMesh &M = T.Mesh;
    const int f = M.Hover.Face;
    if (f < 0 || f >= M.Faces.Count()) {
        return false;
    }
    const int Island = M.Faces[f].island;
    // Island numbers start at 1 and index Islands with one subtracted, so 0 or less means the face
    // has no island to show.
    if (Island < 1 || Island > M.Islands.Count()) {
        return false;
    }
    // Comes before the outline is read, so that finished work can be used in this frame and is not
    // requested again.
    T.ClusterStorage.StoreFinished();
    const ClusterPoly *P = M.Islands[Island - 1].outline;
    if (P == nullptr) {
        T.ClusterStorage.CalcClusterInfo(Island, &T);
        return false;
    }
    // The outline's points are treated as fractions of its larger side m, so k is the pixel length
    // of that side. For a 4 by 2 outline in a 400 by 300 window, k = min(400, 600) = 400, and the
    // island covers 400 by 200 pixels.
    const float m = std::max(P->width, P->height);
    float k = std::min(UV_rect.w * m / P->width, m * UV_rect.h / P->height);
    // A collapsed island has no extent to divide by.
    if (!std::isfinite(k) || k <= 0.0f) {
        k = std::min(UV_rect.w, UV_rect.h);
    }
    const int NP = P->points.Count();
    auto At = [&](int i) {
        return cVec3(UV_rect.x + k * P->points[i].u, UpY(UV_rect.y + k * P->points[i].v), 0.0f);
    };
    // Each triangle is a record of five integers: the face is at offset 1 and the corners at 2 to
    // 4. Testing i + 4 leaves out an incomplete record at the end.
    for (int i = 0; i + 4 < P->polygons.Count(); i += 5) {
        const int Face = P->polygons[i + 1], a = P->polygons[i + 2], b = P->polygons[i + 3], c = P->polygons[i + 4];
        if (a < 0 || b < 0 || c < 0 || a >= NP || b >= NP || c >= NP) {
            continue;
        }
        uint32_t Color = 0xFFFFFF00u;
        if (Face != f) {
            const float s = Face >= 0 && Face < M.Faces.Count() ? M.Faces[Face].stretch : 0.0f;
            // Stretch is clamped to 0..1 and becomes two mixing weights that add up to 255: 0.5
            // gives 127 and 128. A face number out of range counts as stretch 0.
            const int w = std::clamp(int(255.0f * s), 0, 255);
            Color = MixDWORD(0x80FFFFFFu, 0x80FF0000u, w, 255 - w);
        }
        // At has already turned y over, so these corners go straight to rsLine; the Line helper
        // would turn them a second time.
        const cVec3 A = At(a), B = At(b), C = At(c);
        ::rsPoly2D(A, B, C, Color, Color, Color);
        rsLine(A.x, A.y, B.x, B.y, 0, 0x60FFFFFFu);
        rsLine(B.x, B.y, C.x, C.y, 0, 0x60FFFFFFu);
        rsLine(C.x, C.y, A.x, A.y, 0, 0x60FFFFFFu);
    }
    return true;
}

void DrawCachedMeshes(ClusteredMesh &M, bool Checker) {
    const int Stamp = GetUVHash(&M);
    // A missing mesh forces a rebuild even when the stamp has not moved, so a failed build is
    // tried again on the next frame.
    if (Stamp != M.UVViewStamp || M.UVPolyMesh == nullptr || M.UVLineMesh == nullptr) {
        M.UVViewStamp = Stamp;
        M.CreateUVMesh();
    }
    static comms::cRenderCachedID Shader, LT, RB, Opacity;
    const int S = Shader.Get([] {
        return IRS->GetShaderID("uvpreview", comms::cVertex::PositionColored::FormatID, "");
    });
    if (S == -1 || M.UVPolyMesh == nullptr || M.UVLineMesh == nullptr) {
        return;
    }
    IRS->SetShader(S);
    const int lt = LT.Get([S] { return IRS->GetShaderVarID(S, "RectLT"); });
    const int rb = RB.Get([S] { return IRS->GetShaderVarID(S, "RectRB"); });
    const int op = Opacity.Get([S] { return IRS->GetShaderVarID(S, "Opacity"); });
    if (lt == -1 || rb == -1) {
        return;
    }
    // The meshes stay in UV units, and the screen positions of UV (0, 0) and (1, 1) place them.
    // Pan and zoom therefore change only shader variables and need no rebuild.
    cVec2 a = UV2Scr(cVec2(0, 0)), b = UV2Scr(cVec2(1, 1));
    ScreenToProjectionSpace(a.x, a.y);
    ScreenToProjectionSpace(b.x, b.y);
    IRS->SetShaderVar(S, lt, cVec3(a.x, a.y, 0));
    // Despite its name, RectRB receives the extent from the first corner to the second, not the
    // second corner itself.
    IRS->SetShaderVar(S, rb, cVec3(b.x - a.x, b.y - a.y, 0));
    // Over a checker texture the faces are drawn at 0.6 so that it shows through; the lines below
    // go back to full opacity.
    IRS->SetShaderVar(S, op, Checker ? 0.6f : 1.0f);
    M.UVPolyMesh->setShader(S);
    M.UVPolyMesh->render();
    IRS->SetShaderVar(S, op, 1.0f);
    M.UVLineMesh->setShader(S);
    M.UVLineMesh->render();
    rsRestoreShader();
}

// Every selected element in cyan; the points that place the handle are summed into C.
void DrawSelection(ClusteredMesh &M, Centre &C) {
    const uint32_t Cyan = 0xFF00FFFFu;
    const unsigned NUV = unsigned(M.UVVerts.Count());
    DynArray<unsigned int> L, P;
    for (int i = 0; i < M.SelFaces.Count(); i++) {
        const unsigned f = M.SelFaces[i];
        if (f >= unsigned(M.Faces.Count())) {
            continue;
        }
        M.UVLoopOf(f, L);
        double x = 0, y = 0;
        int n = 0;
        for (int k = 0; k < L.Count(); k++) {
            if (L[k] >= NUV) {
                continue;
            }
            const cVec2 p = UVPoint(M, L[k]);
            // The last loop entry repeats the first and is left out of the average. A triangle has
            // four entries, of which three count towards its centre mark.
            if (k + 1 < L.Count()) {
                x += p.x, y += p.y, n++;
            }
            if (k > 0 && L[k - 1] < NUV) {
                const cVec2 q = UVPoint(M, L[k - 1]);
                Line(q, p, Cyan);
                // Each side adds both its ends, so every corner of an intact loop counts twice and
                // the weights stay even: a triangle adds six points.
                C.Add(q);
                C.Add(p);
            }
        }
        if (n > 0) {
            Square(cVec2(float(x / n), float(y / n)), Cyan);
        }
    }
    rsFlush();
    for (int i = 0; i < M.SelEdges.Count(); i++) {
        const DWORDS2 e = M.SelEdges[i];
        // A selected mesh edge is a pair of mesh vertices and can lie at different UV places in
        // its faces, as on a seam, so it is drawn once per face. Nothing goes into C here: a
        // selection of such edges alone brings up no handle.
        meshwalk::ForEach(M.EdgeFaces, e, [&](unsigned int f) {
            M.LoopOf(f, P);
            M.UVLoopOf(f, L);
            // The mesh loop and the UV loop must run in step, because the position of a vertex
            // found in P is used to read its UV vertex from L.
            if (L.Count() != P.Count()) {
                return;
            }
            int a = -1, b = -1;
            for (int k = 0; k + 1 < P.Count(); k++) {
                a = P[k] == e.V1 ? k : a;
                b = P[k] == e.V2 ? k : b;
            }
            if (a < 0 || b < 0 || L[a] >= NUV || L[b] >= NUV) {
                return;
            }
            const cVec2 p = UVPoint(M, L[a]), q = UVPoint(M, L[b]);
            // Four copies shifted by half a pixel make the line look thicker than a single one.
            for (const float dx : {-0.5f, 0.5f}) {
                for (const float dy : {-0.5f, 0.5f}) {
                    Line(cVec2(p.x + dx, p.y + dy), cVec2(q.x + dx, q.y + dy), Cyan);
                }
            }
        });
    }
    rsFlush();
    for (int i = 0; i < M.SelUVEdges.Count(); i++) {
        const DWORDS2 e = M.SelUVEdges[i];
        if (e.V1 >= NUV || e.V2 >= NUV) {
            continue;
        }
        M.DrawUvEdge(e, Cyan);
        C.Add(UVPoint(M, e.V1));
        C.Add(UVPoint(M, e.V2));
    }
    rsFlush();
    for (int i = 0; i < M.SelUVVerts.Count(); i++) {
        if (M.SelUVVerts[i] >= NUV) {
            continue;
        }
        M.DrawUvVertex(int(M.SelUVVerts[i]), Cyan);
        C.Add(UVPoint(M, M.SelUVVerts[i]));
    }
    rsFlush();
}

void DrawHover(UV_map_Tool &T, cVec2 uv) {
    ClusteredMesh &M = T.Mesh;
    const uint32_t Yellow = 0xFFFFFF00u;
    if (T.uvFaces) {
        // A miss comes back as -1, which the element drawing functions reject, so no test is
        // needed here.
        M.DrawUvFace(UVViewServices::GetNearFace(M, uv), Yellow);
    }
    if (T.uvEdges) {
        M.DrawUvEdge(UVViewServices::GetNearEdge(M, uv), Yellow);
    }
    if (T.uvVerts) {
        M.DrawUvVertex(UVViewServices::GetNearVert(M, uv), Yellow);
    }
    PickResult r;
    if (T.uvTweak && UVViewServices::GetNearSomething(M, uv, r)) {
        M.DrawUvFace(r.Face, Yellow);
        M.DrawUvEdge(DWORDS2{uint32_t(r.EdgeV1), uint32_t(r.EdgeV2)}, Yellow);
        M.DrawUvVertex(r.Vertex, Yellow);
    }
}

void DrawBrushFalloff(float mx, float my) {
    const bool Shift = _SHIFT() != 0;
    const float R = GeneralPen::PenRadius;
    const float Degree = Shift ? GeneralPen::SmoothDegree : GeneralPen::DeepDegree;
    cVec2 Prev(0, 0);
    for (int k = 0; k <= 100; k++) {
        const float t = -1.0f + 0.02f * float(k);
        // The Shift curve is (1 - t²)², 1 in the middle and 0 at the rim; t = 0.5 gives 0.5625.
        // Without Shift the pen shape supplies the weight, and with no shape the curve is a flat
        // line.
        float h = (1 - t) * (1 - t) * (1 + t) * (1 + t);
        if (!Shift) {
            h = GeneralPen::CurrentShapePtr != nullptr ? GeneralPen::CurrentShapePtr->GetWeight(t, 0, 0) : 0.0f;
        }
        // Tree pixels count downward, so subtracting raises the curve above the cursor. A weight
        // of 1 at degree 1 lifts it by one full radius.
        const cVec2 p(mx + R * t, my - h * Degree * R);
        if (k > 0) {
            Line(Prev, p, Shift ? 0xA000FF00u : 0xA0FF0000u);
        }
        Prev = p;
    }
    IRS->DrawCircle(mx, UpY(my), R, 0xFFFFFFFFu);
}

// One frame of a handle drag: the step from the previous cursor turned into a UV transform.
void DragHandle(UV_map_Tool &T, float X, float Y) {
    ClusteredMesh &M = T.Mesh;
    const int mx = Widgets::MouseX, my = Widgets::MouseY;
    const int dx = mx - M.UVHandleX, dy = my - M.UVHandleY;
    if (dx != 0 || dy != 0) {
        M.MeshChanged = true;
        const double s = UV_scale;
        cVec2 Shift(0, 0);
        float Angle = 0, ScaleU = 1, ScaleV = 1;
        const int cx = int(X), cy = int(Y);
        // UV_LMB adds 100 to the part when a drag starts, so 100 to 104 are parts 0 to 4 of
        // Handle2DPart.
        switch (M.UVHandlePart) {
        case 100:
            // Divides the pixel step by the pixels per UV unit and the zoom, so the selection
            // keeps up with the cursor: 10 pixels at UVLX 500 and zoom 2 is a shift of 0.01.
            Shift = cVec2(float(dx / (double(UVLX) * s)), float(dy / (double(UVLY) * s)));
            break;
        case 101:
            // The exponential keeps the factor positive and lets the steps of successive frames
            // multiply: 10 pixels one way give about 1.105, and 10 pixels back undo it.
            ScaleU = ScaleV = float(std::exp(double(dx + dy) / 100.0));
            break;
        case 102:
            // The sign is turned when the cursor is left of the centre, so pulling outward
            // enlarges on either side. The v case does the same above the centre.
            ScaleU = float(std::exp(double(cx > mx ? -dx : dx) / 100.0));
            break;
        case 103:
            ScaleV = float(std::exp(double(cy > my ? -dy : dy) / 100.0));
            break;
        case 104: {
            const cVec3 p = cVec3::Normalize(cVec3(float(mx - cx), float(my - cy), 0));
            const cVec3 q = cVec3::Normalize(cVec3(float(M.UVHandleX - cx), float(M.UVHandleY - cy), 0));
            // The cross product of the current and previous directions from the centre gives the
            // turn. From (10, 0) to (0, 10), z is -1 and the angle is +π/2, clockwise on the
            // screen since y runs down.
            const float z = p.x * q.y - p.y * q.x;
            // Rounding can push the product slightly above 1, where asin would give NaN.
            Angle = std::asin(std::min(1.0f, std::fabs(z)));
            if (z > 0.0f) {
                Angle = -Angle;
            }
            break;
        }
        default:
            break;
        }
        UVViewServices::TransformSel(M, Shift, Angle, ScaleU, ScaleV, false, false, T.uvFaces || T.uvBody, T.uvEdges,
                                     T.uvVerts, T.uvBody);
        if (T.uvBody) {
            M.ResetSymmCaches = true;
        }
    }
    // Storing the cursor makes the next frame measure only its own step; otherwise the whole drag
    // would be applied again every frame.
    M.UVHandleX = mx;
    M.UVHandleY = my;
}

} // namespace

bool UV_map_Tool::DrawUV() {
    // Letting go of key 1 ends a drag and clears the part found on the last frame. While it is
    // held, a part of 100 or more survives from frame to frame.
    if (!Held(1)) {
        Mesh.UVHandlePart = -1;
    }
    if (UVPreviewWindow == nullptr || UVPreviewWindow->Height < 8) {
        return false;
    }
    InitUV_rect();
    const Rct Saved = IRS->GetViewPort();
    IRS->SetViewPort(Upward(UV_rect));
    // Sends out what is already queued before the batcher draws into the preview window.
    rsFlush();
    rsRestoreShader();
    const float mx = float(Widgets::MouseX), my = float(Widgets::MouseY);
    const bool Inside = UV_rect.Contains(mx, my);
    // The island preview is tried only with the cursor outside the view and no handle part active.
    // If it has nothing to show, the normal UV view is drawn instead.
    const bool Preview = Mesh.UVHandlePart == -1 && !Inside && AppOptions::RealtimeUVPreview && DrawIslandPreview(*this);
    if (!Preview) {
        const bool Checker = CheckerType == 3 && CheckerCustomTexture != -1;
        const cVec2 o = UV2Scr(cVec2(0, 0)), e = UV2Scr(cVec2(1, 1));
        const Rct Unit{o.x, o.y, e.x - o.x, e.y - o.y};
        if (Checker) {
            TexturedQuad(CheckerCustomTexture, Unit, Rct{0, 0, 1, 1}, 0xFFFFFFFFu);
        }
        rsFrame(Upward(Unit), 0, 0x80FFFF00u);
        // The cached meshes are rendered directly, not through the batcher, so the checker and
        // frame must be flushed first to end up beneath them.
        rsFlush();
        DrawCachedMeshes(Mesh, Checker);
        DrawUText();
        Centre C;
        DrawSelection(Mesh, C);
        const cVec2 uv = Scr2UV(cVec2(mx, my));
        if (Inside) {
            DrawHover(*this, uv);
            if (uvBrush) {
                DrawBrushFalloff(mx, my);
            }
        }
        for (int i = 0; i + 1 < DbgUvLine.Count(); i += 2) {
            Line(UV2Scr(DbgUvLine[i]), UV2Scr(DbgUvLine[i + 1]), 0xFFFFFFFFu);
        }
        rsFlush();
        if (C.n > 0 && uvManipulate && _SHIFT() == 0 && _CTRL() == 0 && (uvVerts || uvEdges || uvFaces || uvBody)) {
            // Clamping keeps the handle within the window when the selection has been panned or
            // zoomed out of it.
            const float X = std::clamp(float(C.x / C.n), UV_rect.x, UV_rect.x + UV_rect.w);
            const float Y = std::clamp(float(C.y / C.n), UV_rect.y, UV_rect.y + UV_rect.h);
            if (Mesh.UVHandlePart >= 100) {
                DragHandle(*this, X, Y);
            } else {
                // The part under the cursor is stored on each frame without a drag, and UV_LMB
                // relies on it to tell a press on the handle from a click on the mesh.
                Mesh.UVHandlePart = Draw2DHandler(int(X), int(Y));
            }
        }
        if (UV_WorkMode <= 2 && Inside && Mesh.UVHandlePart <= 99 && Held(1)) {
            UVViewServices::OnUV_Sel(Mesh, uv.x, uv.y, false);
        }
        BasicTool *A = BasicTool::ActiveTool();
        if (A != nullptr && A->AllowRectSelection() && !A->IgnoreRectSelection() && GeneralPen::SelectionMode != 0) {
            DrawSelMode(nullptr, 0x8000FF00u);
        }
    }
    // Everything queued must go out before the saved view port comes back, or it would be drawn
    // into the wrong area.
    rsFlush();
    IRS->SetViewPort(Saved);
    return false;
}

bool UV_map_Tool::UV_LMB() {
    if (UV_WorkMode > 2 || UVPreviewWindow == nullptr) {
        return false;
    }
    InitUV_rect();
    const cVec2 m = cVec2(float(Widgets::MouseX), float(Widgets::MouseY));
    // With no handle part under the cursor, a press inside the view is a click on the UV set. Only
    // this path answers true; starting a handle drag answers false.
    if (Mesh.UVHandlePart == -1 && UV_rect.Contains(m.x, m.y)) {
        const cVec2 uv = Scr2UV(m);
        UVViewServices::OnUV_LMB(Mesh, uv.x, uv.y);
        return true;
    }
    if (Mesh.UVHandlePart >= 0 && Mesh.UVHandlePart <= 4) {
        // The undo call comes before the drag begins, so it runs ahead of any change DragHandle
        // makes.
        UV_Undo::Drop(false);
        // Turns the hovered part into a dragged one, for example 2 into 102. The cursor stored
        // next makes the first step start from zero.
        Mesh.UVHandlePart += 100;
        Mesh.UVHandleX = Widgets::MouseX;
        Mesh.UVHandleY = Widgets::MouseY;
    }
    return false;
}

void UV_map_Tool::OnRectSelectionEnd(Rct Rect) {
    // Both buffers are emptied for every mode, so nothing from the previous shape is left when
    // OnUvRectSelection asks for weights.
    GeneralPen::CurvBuff.Clear();
    GeneralPen::ZCheck.Clear();
    const int Mode = GeneralPen::SelectionMode;
    if (Mode == 2 || Mode == 3 || Mode == 5) {
        GeneralPen::CurvBuff.CreateCurveBuffer(GeneralPen::SelPoints, false);
    }
    OnUvRectSelection(Rect);
}

bool UV_map_Tool::OnUvRectSelection(Rct Rect) {
    ClusteredMesh &M = Mesh;
    // During a handle drag the shape selection is reported as handled and changes nothing.
    if (M.UVHandlePart >= 100) {
        return true;
    }
    if (UVPreviewWindow == nullptr) {
        return false;
    }
    InitUV_rect();
    if (!Rect.Overlap(UV_rect)) {
        return false;
    }
    const int NUV = M.UVVerts.Count();
    // Which UV vertices of the current set the shape takes.
    std::vector<char> In(size_t(NUV), 0);
    for (int k = 0; k < NUV; k++) {
        const uv_vertexx &x = M.UVVerts[k];
        if (x.uvSet != M.CurUVSet) {
            continue;
        }
        const cVec2 p = UV2Scr(cVec2(x.u, x.v));
        // A vertex must also be visible in the window: one panned out of view is not taken even if
        // the shape covers its position.
        In[size_t(k)] = UV_rect.Contains(p.x, p.y) && GeneralPen::GetSelWeight(p.x, p.y) > 0.0f;
    }
    auto Taken = [&](unsigned int k) { return k < unsigned(NUV) && In[k] != 0; };
    DynArray<unsigned int> Verts, FaceList, L;
    DynArray<DWORDS2> Edges;
    if (uvVerts) {
        for (int k = 0; k < NUV; k++) {
            if (In[size_t(k)]) {
                Verts.Add(unsigned(k));
            }
        }
    }
    for (int f = 0; f < M.Faces.Count(); f++) {
        if (M.Faces[f].uvSet != M.CurUVSet || (!uvFaces && !uvBody && !uvEdges)) {
            continue;
        }
        M.UVLoopOf(unsigned(f), L);
        bool Any = false;
        for (int k = 0; k < L.Count(); k++) {
            // One taken corner is enough to take the whole face.
            Any = Any || Taken(L[k]);
            // The edge is taken by the corner that ends it in loop order.
            if (uvEdges && k > 0 && Taken(L[k])) {
                Edges.Add(meshwalk::EdgeKey(L[k - 1], L[k]));
            }
        }
        if ((uvFaces || uvBody) && Any) {
            FaceList.Add(unsigned(f));
        }
    }
    if (uvBody) {
        // Grows the face list until ExpandUV reports no further change, with 1000 rounds as the
        // upper limit.
        for (int r = 0; r < 1000 && M.ExpandUV(FaceList); r++) {
        }
    }
    UV_Undo::Drop(false);
    const bool Ctrl = _CTRL() != 0;
    // A plain selection replaces the old one, Shift adds to it and Ctrl removes from it; with both
    // keys held, Ctrl wins.
    if (_SHIFT() == 0 && !Ctrl) {
        M.ClearSel();
    }
    auto Apply = [Ctrl](auto &Sel, const auto &From) {
        for (int i = 0; i < From.Count(); i++) {
            if (!Ctrl) {
                // Two faces sharing an edge can both list it, and AddOnce keeps the selection free
                // of such repeats. When removing, the second entry simply finds nothing left to
                // delete.
                Sel.AddOnce(From[i]);
                continue;
            }
            for (int j = 0; j < Sel.Count(); j++) {
                if (Sel[j] == From[i]) {
                    Sel.Del(j, 1);
                    break;
                }
            }
        }
    };
    Apply(M.SelUVVerts, Verts);
    Apply(M.SelUVEdges, Edges);
    Apply(M.SelFaces, FaceList);
    return true;
}
