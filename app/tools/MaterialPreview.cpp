/*
 * Shows the current material and stencil in the view before they are painted. RenderMtlPreview
 * handles warp requests, swaps the pen radius around warp editing, lets the projections follow the
 * camera and then draws a flat sheet or the warp mesh. With MappingType 1 that drawing carries the
 * stencil alone, while GlobalCubemapPreview puts the material on a mesh built from the paint mesh.
 * PreviewState keeps what must last between calls: the previous matrix, the two radii and the cube
 * mesh.
 */
#include "app/tools/MaterialPreview.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/pens/TexturePattern.h"
#include "app/reflection/DString.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/PlatformShims.h"
#include "app/render/RenderSystem.h"
#include "app/tools/BasicTool.h"
#include "app/tools/DistortedGrid.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/WidgetRouting.h"
#include "comms/core/cVec4.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"
#include "comms/render/cVertex.h"

#include <cmath>

using comms::cMat4;
using comms::cVec3;
using comms::cVec4;

namespace {

// The two Have flags mark values not recorded yet. CubeMesh is owned here but the struct has no
// destructor, so it must be deleted before the state is overwritten.
struct PreviewState {
    bool HaveWVP = false;
    cMat4 WVP = cMat4::Identity;
    // The warp radius is unset until warp editing is first left: entering keeps the radius.
    bool HaveDistortRadius = false;
    float DistortRadius = 0.0f;
    // The painting radius, put aside while PenRadius serves the warp editing.
    float RegularRadius = 0.0f;
    // Whether the last call that got this far was editing; a difference from the present call
    // marks entering or leaving.
    bool PrevDistortMode = false;
    StaticMesh *CubeMesh = nullptr; // cum_preview
};

PreviewState &State() {
    static PreviewState s;
    return s;
}

// The folder the warp file dialogs start in, remembered under "DISTOR".
DString &WarpFolder() {
    static DString tex("UserData/");
    return tex;
}

struct PenPreviewShader {
    comms::cRenderLookup Start;
    int ID = -1, TFactor = -1, InvMask = -1;
};

PenPreviewShader &PenShader() {
    static PenPreviewShader s;
    // The IDs are kept between calls and looked up again whenever Fresh answers true.
    if (s.Start.Fresh()) {
        s.ID = IRS->GetScreenShader("obj_preview_pen");
        s.TFactor = IRS->GetShaderVarID(s.ID, "TFactor");
        s.InvMask = IRS->GetShaderVarID(s.ID, "InvMask");
    }
    return s;
}

// Entry 0 stands for no material, so the index decides and a pointer left set beside it is
// ignored.
OnePenStyle *Material() { return GeneralPen::CurrentPen != 0 ? GeneralPen::CurrentPenPtr : nullptr; }

TexturePattern *StencilPattern() {
    return GeneralPen::CurrentPatternPtr != nullptr ? GeneralPen::CurrentPatternPtr->Pattern : nullptr;
}

// A pattern object can exist without an image; its width then tells.
bool Loaded(const TexturePattern *t) { return t != nullptr && t->Width > 0; }

// The first of the colour, depth and specular channels that has a pattern and is enabled (and,
// with NeedTexture, a texture).
TexturePattern *FirstChannel(OnePenStyle *m, bool NeedTexture) {
    if (m == nullptr) {
        return nullptr;
    }
    // The order is the preference: a material with both colour and depth is shown by its colour.
    for (int k : {1, 0, 3}) {
        TexturePattern *t = m->Channels[k];
        if (t != nullptr && m->ChannelEnabled[k] && (!NeedTexture || t->TextureID != -1)) {
            return t;
        }
    }
    return nullptr;
}

// Returns a pattern to its unwarped state. The pointers are set to null after the deletes, so a
// second call leaves at the Grid test.
void RemoveWarp(TexturePattern *t) {
    if (t == nullptr || t->Grid == nullptr) {
        return;
    }
    DistortUndo::Drop(t);
    delete t->Grid;
    t->Grid = nullptr;
    delete[] t->WarpedTexels;
    t->WarpedTexels = nullptr;
    // The adjusted image is computed again from the plain texels, so that it does not keep the
    // removed warp.
    if (t->AdjustedTexels != nullptr && t->Texels != nullptr) {
        t->ApplyHSLBC(t->Texels, false);
    }
}

// Carries out a save (3) or load (4) request; true when a warp was loaded.
bool WarpFileRequest(OnePenStyle *m) {
    // No texture is demanded of the channel here, since the warp is stored or restored on the
    // pattern itself.
    TexturePattern *Target = cTool_Services::MtlNavyType() == 1 ? StencilPattern() : FirstChannel(m, false);
    // Read before DistortMode is cleared on the next line. Clearing it ahead of the dialog makes
    // the request run once, even when the user cancels.
    const bool Save = GeneralPen::DistortMode == 3;
    GeneralPen::DistortMode = 0;
    if (Target == nullptr) {
        return false;
    }
    SaveFileDialog SaveDialog;
    OpenFileDialog OpenDialog;
    // Both dialogs exist, and the reference picks one, so the set-up below is written once. The
    // cast gives both branches the common base type.
    BasicFileDialog &Dialog = Save ? static_cast<BasicFileDialog &>(SaveDialog) : OpenDialog;
    Dialog.AddFilter("distortion - files", "*.distortion");
    Dialog.SetDefaultExtension("distortion");
    DString &Folder = WarpFolder();
    cTool_Services::RememFolderState("DISTOR", Folder);
    if (!cTool_Services::ShowFileDialog(Dialog, Folder)) {
        return false;
    }
    // Reached only after a confirmed dialog, so a cancelled one does not store a folder.
    cTool_Services::MemFolderState("DISTOR", Folder);
    if (Save) {
        StoreDistortion(Target, Dialog.GetFilePath());
        // Saving changes no picture, so the caller has no grids to render again.
        return false;
    }
    return RestoreDistortion(Target, Dialog.GetFilePath());
}

// Screen point of p through the matrix M.
cVec3 OnScreen(const cVec3 &p, const cMat4 &M) {
    // WorldToScreenSpace is given no matrix, so M is put into the renderer for the call. Kept must
    // be a copy, as it has to outlast that change.
    const cMat4 Kept = *IRS->GetWorldViewProjTM();
    IRS->SetWorldViewProjTM(M);
    cVec3 s = p;
    WorldToScreenSpace(s);
    IRS->SetWorldViewProjTM(Kept);
    return s;
}

// The projections follow the camera so that the pattern keeps its size on the model.
void FollowCamera(const cMat4 &Previous) {
    cMat4 Now = *IRS->GetWorldViewProjTM();
    cMat4 Prev = Previous;
    const cVec3 c = cTool_Services::WorldCenter();
    // The ratio of the earlier point scale at the world centre to the present one: 2 before and 4
    // now give 0.5.
    const float s = GetPointScale(c, Prev) / GetPointScale(c, Now);
    // A zero or invalid point scale would spoil both projections for good, as the steps
    // accumulate. Such a frame is skipped.
    if (!std::isfinite(s) || !(s > 0.0f)) {
        return;
    }
    const cVec3 a = OnScreen(c, Previous), b = OnScreen(c, Now);
    for (TexturePatternTransform *t : {&TransMtl, &TransMask}) {
        // Scaling is done about the old screen position of the centre, then the pattern is moved
        // by the centre's shift. From (100, 100) to (110, 105) the move is (-10, 5).
        t->tex_scale(a.x, a.y, s, s);
        t->tex_translate(-(b.x - a.x), b.y - a.y);
    }
}

// Multiplies the row vector (x, y, 0, 1) by M; row 2 is left out because z is 0. With 0.01 at
// m[0][0], 0.5 at m[3][0] and 0 at m[1][0], x = 20 gives 0.2 + 0.5 = 0.7. There is no division by
// the fourth component.
cVec4 ToPattern(float x, float y, const cMat4 &M) {
    cVec4 r;
    for (int j = 0; j < 4; j++) {
        r[j] = x * M.m[0][j] + y * M.m[1][j] + M.m[3][j];
    }
    return r;
}

// The corners are the batcher's points (y up); their texture coordinates are those of the same
// screen pixels (y down) that the stroke maps, so the sheet lies as the stroke picks it up.
void DrawSheet(const Rct *Rect) {
    // A null Rect means the whole viewport with its origin at 0.
    const float w = Rect != nullptr ? Rect->w : InitVP.w, h = Rect != nullptr ? Rect->h : InitVP.h;
    const float x0 = Rect != nullptr ? Rect->x : 0.0f, y0 = Rect != nullptr ? Rect->y : 0.0f;
    const cVec3 p[4] = {{x0, y0, 0.0f}, {x0 + w, y0, 0.0f}, {x0, y0 + h, 0.0f}, {x0 + w, y0 + h, 0.0f}};
    float uv[4][4];
    for (int k = 0; k < 4; k++) {
        // In a view 600 high the corner at y = 0 is pixel row 600, and the corner at y = 600 is
        // row 0.
        const float sx = p[k].x, sy = InitVP.h - p[k].y;
        const cVec4 a = ToPattern(sx, sy, TransMtl.UVMatrix), b = ToPattern(sx, sy, TransMask.UVMatrix);
        uv[k][0] = a.x, uv[k][1] = a.y, uv[k][2] = b.x, uv[k][3] = b.y;
    }
    const auto Triangle = [&](int i, int j, int k) {
        // Six floats of material coordinates for the three corners come first, then six for the
        // stencil.
        const float t[12] = {uv[i][0], uv[i][1], uv[j][0], uv[j][1], uv[k][0], uv[k][1],
                             uv[i][2], uv[i][3], uv[j][2], uv[j][3], uv[k][2], uv[k][3]};
        comms::rsPoly2DUV2(p[i], p[j], p[k], 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, t);
    };
    rsEnableZ(false);
    Triangle(0, 1, 2);
    Triangle(2, 1, 3);
    // Flushed while the preview shader and its two textures are still set; the caller restores the
    // shader right after.
    rsFlush(true, true, true, true);
}

void DrawGridMesh(int Shader, int Texture0, int Texture1) {
    if (GridMesh == nullptr) {
        return;
    }
    rsEnableZ(false);
    // The mesh takes its own shader and textures, so those the caller set for the batcher are
    // passed in and set once more.
    GridMesh->setShader(Shader);
    GridMesh->setTexture(Texture0, 0);
    GridMesh->setTexture(Texture1, 1);
    // The mesh lies in the batcher's points (y up); the screen shader takes viewer pixels.
    const float H = InitVP.h;
    comms::cRender::PushWorldMatrix();
    // Maps y to H - y: with H = 600, a point at 100 goes to 500. The push and pop around it keep
    // the flip from reaching later drawing.
    comms::cRender::SetWorldMatrix(cMat4(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, H, 0, 1));
    GridMesh->render();
    comms::cRender::PopWorldMatrix();
}

} // namespace

// The mesh goes first, because the assignment would lose its pointer. Afterwards the next
// RenderMtlPreview behaves like the first one, with no previous matrix and no remembered warp
// radius.
void ResetMaterialPreview() {
    PreviewState &s = State();
    delete s.CubeMesh;
    s = PreviewState{};
    WarpFolder().Assign("UserData/");
    FreeGridMesh();
}

void GeneralPen::RenderMtlPreview(Rct *Rect) {
    PreviewState &s = State();
    // On the first call the previous matrix is the present one, so FollowCamera sees no movement.
    if (!s.HaveWVP) {
        s.HaveWVP = true;
        s.WVP = *IRS->GetWorldViewProjTM();
    }
    // The previous frame's matrix is always taken, whichever way the call ends.
    struct KeepMatrix {
        PreviewState &s;
        ~KeepMatrix() { s.WVP = *IRS->GetWorldViewProjTM(); }
    } Keep{s};
    OnePenStyle *m = Material();
    TexturePattern *Stencil = StencilPattern();
    BasicTool *Tool = BasicTool::ActiveTool();
    const bool Cube = Tool != nullptr && Tool->SupportsCubeMapping();
    if (MappingType == 1 && !Cube) {
        MappingType = 0;
    }
    // Without a stencil there is nothing flat to draw in cube mapping. This return and the next
    // come before DistortMode is read, so a warp request waits until a call gets past them.
    if (MappingType == 1 && CurrentPatternPtr == nullptr) {
        cTool_Services::SetMtlOpacityVisible(CurrentPen != 0 || CurrentPattern != 0);
        return;
    }
    if (cTool_Services::PenOpacity() < 0.01f) {
        return;
    }
    bool Changed = false;
    if (DistortMode == 2) {
        // All four channels are cleared, enabled or not, as a warp may sit on a channel that is
        // switched off at the moment.
        for (int k = 0; m != nullptr && k < 4; k++) {
            RemoveWarp(m->Channels[k]);
        }
        RemoveWarp(Stencil);
        DistortMode = 0;
        pmmhash++;
        TP_DeltaHash++;
    }
    if (DistortMode == 3 || DistortMode == 4) {
        // The call stands before the || so that it is made whatever Changed holds. It sets
        // DistortMode to 0, so Editing below is false and a save or load also leaves warp editing.
        Changed = WarpFileRequest(m) || Changed;
    }
    const bool Editing = DistortMode != 0;
    // Runs only on a change. Entering for the first time at radius 5 keeps 5; if the user then
    // sets 20, leaving stores 20 and restores 5, and the next entry starts at 20.
    if (Editing != s.PrevDistortMode) {
        if (Editing) {
            s.RegularRadius = PenRadius;
            if (s.HaveDistortRadius) {
                PenRadius = s.DistortRadius;
            }
        } else {
            s.DistortRadius = PenRadius;
            s.HaveDistortRadius = true;
            PenRadius = s.RegularRadius;
            // Leaving the editing has the finished warp rendered into the patterns further down.
            Changed = true;
        }
    }
    s.PrevDistortMode = Editing;

    bool Show = CurrentPatternPtr != nullptr;
    for (int k : {0, 1, 2}) {
        Show = Show || (m != nullptr && Loaded(m->Channels[k]) && m->ChannelEnabled[k]);
    }
    if (Show) {
        bool &Extended = *cTool_Services::ExtendedMtlOp(), &Built = *cTool_Services::ExtendedMtlOpState();
        // The control is built when it is not visible, or again when the extended flag differs
        // from the one it was built with.
        if (!cTool_Services::MtlOpacityVisible() || Extended != Built) {
            Built = Extended;
            cTool_Services::CreateMtlOpacityControl();
        }
    }
    cTool_Services::SetMtlOpacityVisible(Show);

    if (WidgetRoutingHooks::CurNavyMode() == 0) {
        // Hides the picture only: the opacity control has been settled above and stays.
        if ((HideTexPreview == 1 && !_KEY(2)) || (HideTexPreview == 2 && _KEY(1))) {
            return;
        }
    }
    // A call for a rectangle must not move the projections, which belong to the main view. This
    // stands before the Show test, so they keep up with the camera even when nothing is drawn.
    if (Rect == nullptr && LockTexScale && MappingType == 0 && (CurrentPen != 0 || CurrentPattern != 0)) {
        FollowCamera(s.WVP);
    }
    if (!Show) {
        return;
    }

    const PenPreviewShader &Shader = PenShader();
    const int White = cTool_Services::WhiteTexture();
    const float Opacity = cTool_Services::PenOpacity();
    rsSetShader(Shader.ID);
    IRS->SetShaderVar(Shader.ID, Shader.TFactor, cVec4(Opacity, Opacity, Opacity, Opacity));
    IRS->SetShaderVar(Shader.ID, Shader.InvMask, InvertMask ? 1.0f : 0.0f);
    // Null in cube mapping, where GlobalCubemapPreview draws the material; the white texture then
    // takes its place.
    TexturePattern *Shown = MappingType == 0 ? FirstChannel(m, true) : nullptr;
    int Texture0 = White;
    if (Shown != nullptr) {
        // Must run before TextureID is read, so that the ID used is the one in force afterwards.
        cTool_Services::ProcessDeltas(Shown);
        Texture0 = Shown->TextureID;
    }
    const int Texture1 = Stencil != nullptr && Stencil->TextureID != -1 ? Stencil->TextureID : White;
    rsSetTexture(Texture0, 0);
    rsSetTexture(Texture1, 1);

    if (Changed) {
        if (Shown != nullptr && Shown->Grid != nullptr) {
            // Shown's grid is applied to each enabled channel with texels, not just to the visible
            // one, so that depth, colour and specular stay aligned.
            for (int k : {3, 0, 1}) {
                TexturePattern *t = m->Channels[k];
                if (t != nullptr && m->ChannelEnabled[k] && t->Texels != nullptr) {
                    Shown->Grid->RenderGrid(*t);
                }
            }
        }
        if (Stencil != nullptr && Stencil->Grid != nullptr && Stencil->Texels != nullptr) {
            Stencil->Grid->RenderGrid(*Stencil);
        }
    }
    if (DistortMode != 0) {
        TexturePattern *Target = cTool_Services::MtlNavyType() == 0 ? Shown : Stencil;
        // Editing needs a grid to work on, so the first frame makes one. The pattern owns it, and
        // RemoveWarp deletes it. With no target nothing is made and the sheet is drawn.
        if (Target != nullptr && Target->Grid == nullptr) {
            Target->Grid = new DistortedGrid(64);
            pmmhash++;
        }
    }
    if (Shown == nullptr) {
        *cTool_Services::ExtendedMtlOp() = false;
    }
    // One grid is enough to draw both layers through the mesh; the flat sheet is for when neither
    // has one.
    if ((Shown != nullptr && Shown->Grid != nullptr) || (Stencil != nullptr && Stencil->Grid != nullptr)) {
        UpdateGridMesh(Shown, Stencil);
        DrawGridMesh(Shader.ID, Texture0, Texture1);
        if (DistortMode != 0) {
            // The pen shader is put away first, so that the circle is not drawn with it. The mouse
            // counts y downwards, hence the flip.
            rsRestoreShader();
            IRS->DrawCircle(float(Widgets::MouseX), InitVP.h - float(Widgets::MouseY), PenRadius, 0xFFFFFF00u);
        }
    } else {
        DrawSheet(Rect);
    }
    rsRestoreShader();
    PrevuvMX = Widgets::MouseX;
    PrevuvMY = Widgets::MouseY;
}

// ---- the cube-map preview

namespace {

struct CubeShader {
    comms::cRenderLookup Start;
    int ID = -1, ScrToUV = -1, LightColor = -1;
};

CubeShader &CupShader() {
    static CubeShader s;
    if (s.Start.Fresh()) {
        s.ID = IRS->GetShaderID("cupreview", comms::cVertex::PositionColored::FormatID, nullptr);
        s.ScrToUV = IRS->GetShaderVarID(s.ID, "ScrToUV");
        s.LightColor = IRS->GetShaderVarID(s.ID, "LightColor");
    }
    return s;
}

// One vertex per face corner of the paint mesh, the normal packed into the colour; the visible
// faces fanned from their first corner. Null when the mesh has nothing to show.
StaticMesh *BuildCubeMesh() {
    const PolyMesh &M = PMS;
    const int Corners = M.Corners.Count();
    DynArray<uint32_t> Indices;
    for (int f = 0; f < M.Faces.Count(); f++) {
        if (M.Faces[f].Visible == 0) {
            continue;
        }
        DynArray<uint32_t> Loop;
        hash_context c;
        const_cast<PolyMesh &>(M).FaceCorners.start_scan(unsigned(f), c);
        while (unsigned int *e = const_cast<PolyMesh &>(M).FaceCorners.next(c)) {
            Loop.Add(*e);
        }
        // The loop repeats its first corner at the end.
        int n = Loop.Count();
        // A stored loop 4, 5, 6, 7, 4 counts as four corners.
        if (n > 1 && Loop[n - 1] == Loop[0]) {
            n--;
        }
        // A face with fewer than three corners, or with one index out of range, is dropped whole,
        // so no index points past the vertex array.
        bool Valid = n >= 3;
        for (int k = 0; k < n && Valid; k++) {
            Valid = Loop[k] < uint32_t(Corners);
        }
        // A face of n corners gives n - 2 triangles: a, b, c, d becomes a b c and a c d.
        for (int k = 2; Valid && k < n; k++) {
            Indices.Add(Loop[0]);
            Indices.Add(Loop[k - 1]);
            Indices.Add(Loop[k]);
        }
    }
    // Checked before anything is allocated, so an empty mesh leaves nothing to free.
    if (Corners == 0 || Indices.Count() == 0) {
        return nullptr;
    }
    StaticMesh *Mesh = new StaticMesh;
    Mesh->create(Corners, Indices.Count(), comms::cVertex::PositionColored::FormatID);
    auto *v = reinterpret_cast<comms::cVertex::PositionColored *>(Mesh->getVertexData());
    uint32_t *i = Mesh->getIndices4();
    if (v == nullptr || i == nullptr) {
        delete Mesh;
        return nullptr;
    }
    const float Scale = M.ModelScale;
    for (int k = 0; k < Corners; k++) {
        const VertexUV &c = M.Corners[k];
        // An index out of range gives a zero vector and not a skipped vertex, because vertex k
        // must stay corner k for the index list.
        const cVec3 p = c.PosIndex < uint32_t(M.Positions.Count()) ? M.Positions[int(c.PosIndex)].Pos : cVec3::Zero;
        const cVec3 n = c.NormalIndex < uint32_t(M.Normals.Count()) ? M.Normals[int(c.NormalIndex)] : cVec3::Zero;
        // Red, green, blue as the facade stores colours: x in red.
        const auto Byte = [](float a) {
            // Maps -1, 0 and 1 to 1, 128 and 255. The clamp holds normals longer than 1 within a
            // byte, so they cannot spill into the neighbouring one.
            const float b = 127.0f * a + 128.0f;
            return uint32_t(b <= 0.0f ? 0.0f : b >= 255.0f ? 255.0f : b);
        };
        v[k] = comms::cVertex::PositionColored{p * Scale, Byte(n.x) | Byte(n.y) << 8 | Byte(n.z) << 16 | 128u << 24};
    }
    for (int k = 0; k < Indices.Count(); k++) {
        i[k] = Indices[k];
    }
    Mesh->setNVert(Corners);
    Mesh->setNInd(Indices.Count());
    Mesh->unlock();
    return Mesh;
}

} // namespace

// Answers whether cube mapping is on, not whether something was drawn: a missing texture, shader
// or mesh still gives true. The mesh is built once and freed when the mode is left, so later
// changes to the paint mesh show only after a rebuild.
bool GlobalCubemapPreview() {
    PreviewState &s = State();
    if (!NaviMTL() || GeneralPen::MappingType != 1) {
        delete s.CubeMesh;
        s.CubeMesh = nullptr;
        return false;
    }
    OnePenStyle *m = Material();
    // Channel 2 is preferred, then 1, each only with an image; channel 0 is the last resort and
    // may be null. The enabled flags play no part.
    const TexturePattern *t = m == nullptr             ? nullptr
                              : Loaded(m->Channels[2]) ? m->Channels[2]
                              : Loaded(m->Channels[1]) ? m->Channels[1]
                                                       : m->Channels[0];
    const int Texture = t != nullptr ? t->TextureID : -1;
    if (Texture == -1) {
        return true;
    }
    const CubeShader &Shader = CupShader();
    if (Shader.ID == -1) {
        return true;
    }
    if (s.CubeMesh == nullptr) {
        s.CubeMesh = BuildCubeMesh();
        // Nothing is stored on failure, so the next call tries again.
        if (s.CubeMesh == nullptr) {
            return true;
        }
    }
    s.CubeMesh->setShader(Shader.ID);
    IRS->SetShader(Shader.ID);
    // The same material matrix that DrawSheet uses, so moving the projection moves the pattern
    // here as well.
    IRS->SetShaderVar(Shader.ID, Shader.ScrToUV, TransMtl.UVMatrix);
    SetShaderDefaults(Shader.ID, 1.0f);
    const cVec4 &c = GeneralPen::Color;
    // The pen colour is doubled, so 0.5 gives a factor of 1. Full white gives 2, the same as with
    // the colour switched off.
    const cVec4 Light = GeneralPen::EnableColor != 0 ? cVec4(2 * c.x, 2 * c.y, 2 * c.z, 1.0f) : cVec4(2, 2, 2, 1);
    IRS->SetShaderVar(Shader.ID, Shader.LightColor, Light);
    s.CubeMesh->setTexture(Texture, 0);
    s.CubeMesh->render();
    return true;
}
