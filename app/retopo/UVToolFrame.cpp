// The UV tool's activation, scene clearing and per-frame routine.
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/retopo/UVMapper.h"
#include "app/retopo/UVView.h"
#include "app/retopo/CubPrimClose.h"
#include "app/retopo/RetopoLayers.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cViewer.h"

#include <algorithm>
#include <cmath>
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/PropertyPanels.h"
#include "app/ui/KeyState.h"

namespace {

void NoLayerAction() {}

constexpr int LayerCells[7] = {0, 1, 9, 8, 12, 13, 11};
const char *const LayerHints[7] = {"ADD_NEW_LAYER_HINT",    "DELETE_LAYER_HINT",     "SUBDIV_RTP_LAYER_HINT",
                                   "SYMM_RTP_LAYER_HINT",   "SELECT_RTP_LAYER_HINT", "SEL_TO_RTP_LAYER_HINT",
                                   "CLEAR_RTP_LAYER_HINT"};

// Looked up at the click, so actions installed after the panel was built still run.
void RunLayerAction(int i) {
    if (i >= 0 && i < 7) {
        UV_map_Tool::LayerActions[i]();
    }
}

// Where the layers window opens (screen pixels, 300 x 300): right of the UV preview, or below it
// when the screen is too narrow, kept on the screen. Both are open in the UV modes, and a window
// over the preview would take its clicks.
Rct LayersWindowRect(BaseWidget *Preview) {
    constexpr float Side = 300, Gap = 8, Caption = 18;
    Rct Avoid = UVPreviewHomeRect();
    if (Preview != nullptr && !Preview->CheckIfInDock()) {
        Avoid = Rct{Preview->ScreenX, Preview->ScreenY, Preview->Width, Preview->Height};
    }
    Avoid.y -= Caption;
    Avoid.h += Caption;
    // The frame's viewport is the whole window while the tools run.
    const Rct Screen = IRS->GetViewPort();
    const float ScreenW = Screen.w > 0 ? Screen.w : 1280.0f, ScreenH = Screen.h > 0 ? Screen.h : 720.0f;
    Rct r{Avoid.x + Avoid.w + Gap, float(PenInterface::MenuHeight + 16), Side, Side};
    if (r.x + r.w > ScreenW) {
        r.x = std::max(0.0f, ScreenW - r.w);
        if (r.x < Avoid.x + Avoid.w) {
            r.y = Avoid.y + Avoid.h + Gap + Caption;
        }
    }
    r.y = std::max(Caption, std::min(r.y, ScreenH - r.h));
    return r;
}

} // namespace

void (*UV_map_Tool::LayerActions[7])() = {NoLayerAction, NoLayerAction, NoLayerAction, NoLayerAction,
                                          NoLayerAction, NoLayerAction, NoLayerAction};

void UV_map_Tool::BuildLayersPanel() {
    Mesh.Layers.SetParent(&Mesh);
    BaseWidget *W = PenInterface::CreateClassEditorWindow(&Mesh.Layers, "RetopoGroups", "RetopoGroups",
                                                          LayersWindowRect(UVPreviewWindow),
                                                          true, 80, 640, 80, 2500, true, false, 0, 25);
    LayersWindow = W;
    if (W == nullptr) {
        return;
    }
    BaseWidget::AddImportantWidget(&LayersWindow);
    auto *Row = new FrameWidget;
    Row->Flat = 1;
    Row->Color = 0;
    Row->Flags |= WidgetClipChildren;
    W->AddSubWidget(Row);
    const int Sheet = VoxLayersIcons();
    for (int i = 0; i < 7; i++) {
        auto *Icon = new DrawTexRect;
        Icon->X = float(2 + 20 * i), Icon->Y = 2, Icon->Width = 16, Icon->Height = 16;
        Icon->SetIcon2(Sheet, LayerCells[i], 16, 16);
        Row->AddSubWidget(Icon);
        auto *b = new FrameWidget;
        b->Name.print("$RtpGroupBtn%d", i);
        b->X = float(20 * i), b->Y = 0, b->Width = 20, b->Height = 20;
        b->Flat = 1, b->OwnColor = 1, b->Color = 0;
        b->SetHint(LayerHints[i]);
        b->AddCallback(WM_Draw,
                       new wpcallback<PenInterface>(PenInterface::instance(), &PenInterface::ShowMouseOver,
                                                    int(0x60FFFFFFu), 0),
                       false);
        b->AddCallback(WM_LeftDown, new wpcallback<UV_map_Tool>(this, &RunLayerAction, i), false);
        if (i == 1) {
            b->AddCallback(WN_Dropped, new wpcallback<UV_map_Tool>(this, &RunLayerAction, i), false);
        }
        Row->AddSubWidget(b);
    }
    Row->AddCallback(WM_Draw, new wpcallback<UV_map_Tool>(this, &RedrawVtreeCmd), false);
    Row->CallCallbacks(WN_Resized);
    BaseWidget::AddImportantWidget(&LayersWindow);
    if (!W->CheckIfInDock()) {
        cShell_Services::AutoShift(W);
    }
}

void UV_map_Tool::Activate() {
    if (Mesh.Faces.Count() == 0 || _CTRL() != 0) {
        Mesh.Clear();
        Mesh.CreateFromPMS(&PMS, true);
    } else {
        const int n = Mesh.Verts.Count() < PMS.Positions.Count() ? Mesh.Verts.Count() : PMS.Positions.Count();
        for (int k = 0; k < n; k++) {
            Mesh.Verts[k] = PMS.Positions[k].Pos * PMS.ModelScale;
        }
    }
    Mesh.MeshChanged = true;
    Activated = true;
    LastActive = this;
}

void UV_map_Tool::DeActivate() {
    if (UVPreviewWindow != nullptr) {
        UVPreviewWindow->RemoveFromParent();
        UVPreviewWindow = nullptr;
    }
    Activated = false;
    ClearMRS();
    ProcessMRS();
}

void UV_map_Tool::OnClear() {
    TransformInPlace = false;
    // The layers window shows the layers the clear frees; the next frame builds it again.
    if (LayersWindow != nullptr && BaseWidget::IsLive(LayersWindow)) {
        LayersWindow->Destroy();
    }
    LayersWindow = nullptr;
    Mesh.Clear();
    ClearMRS();
    ProcessMRS();
    FreeHandlerParams2();
    RetopoGroup::TempList.Clear();
    Lines.Clear();
    Mesh.CurUVSet = 0;
}

// Every temporarily selected UV vertex moves by the cursor's UV step times its weight; with
// symmetry its counterpart moves by the mirrored step.
void UV_map_Tool::UVDrag(int PrevX, int PrevY) {
    InitUV_rect();
    if (Mesh.TempSel.Count() == 0) {
        return;
    }
    const comms::cVec2 a = Scr2UV(comms::cVec2(float(PrevX), float(PrevY)));
    const comms::cVec2 b = Scr2UV(comms::cVec2(float(Widgets::MouseX), float(Widgets::MouseY)));
    const comms::cVec2 d(b.x - a.x, b.y - a.y);
    if (d.x != 0.0f || d.y != 0.0f) {
        for (int i = 0; i < Mesh.TempSel.Count(); i++) {
            const unsigned int k = Mesh.TempSel[i];
            if (int(k) >= Mesh.UVVerts.Count()) {
                continue;
            }
            const float w = i < Mesh.TempSelWeights.Count() ? Mesh.TempSelWeights[i] : 1.0f;
            VertCorrespondence c;
            const bool Mirror = GeneralPen::SymmetryMask != 0 && GetUvCorrespondence(*this, k, c) &&
                                c.Vertex >= 0 && c.Vertex < Mesh.UVVerts.Count();
            Mesh.UVVerts[k].u += d.x * w;
            Mesh.UVVerts[k].v += d.y * w;
            if (Mirror) {
                Mesh.UVVerts[c.Vertex].u += (d.x * c.Map[0] + d.y * c.Map[2]) * w;
                Mesh.UVVerts[c.Vertex].v += (d.x * c.Map[1] + d.y * c.Map[3]) * w;
            }
        }
    }
    Mesh.MeshChanged = true;
}

// The centre is the cursor where the UV view draws the brush, not the previous event's y.
void UV_map_Tool::UVBrushStep(int Dt) {
    const bool Shift = _SHIFT() != 0, Ctrl = _CTRL() != 0;
    const comms::cVec2 c = Scr2UV(comms::cVec2(float(Widgets::MouseX), float(Widgets::MouseY)));
    if (Ctrl) {
        float Strength = float(Dt < 500 ? Dt : 500) * GeneralPen::DeepDegree / 1500.0f;
        if (GeneralPen::AllowDepthVariation) {
            Strength *= SurfaceModificator::Pressure;
        }
        const comms::cVec2 o = Scr2UV(comms::cVec2(0, 0));
        const comms::cVec2 e = Scr2UV(comms::cVec2(GeneralPen::PenRadius, 0));
        const float r = std::sqrt((e.x - o.x) * (e.x - o.x) + (e.y - o.y) * (e.y - o.y));
        CreateTempSel(Mesh, true);
        CollapseTempSelVerts(Mesh, c, Shift ? -Strength : Strength, r);
    } else {
        float k = GeneralPen::SmoothDegree;
        if (GeneralPen::AllowSmoothVariation) {
            k *= SurfaceModificator::Pressure;
        }
        CreateTempSel(Mesh, true);
        SmoothTempSelVerts(Mesh, k < 1.0f ? k : 1.0f);
    }
    Mesh.ResetSymmCaches = true;
    Mesh.MeshChanged = true;
}

void UV_map_Tool::Process() {
    FreeDroppedLayers();
    static int pWorkMode = 0;
    static bool First = true;
    static int PMouseX = 0, PMouseY = 0;
    static bool pBody = false;
    static unsigned int H = 0;
    static int pt = 0;
    if (First) {
        pt = int(comms::cTimer::GetTimeMs());
        PMouseX = Widgets::MouseX;
        PMouseY = Widgets::MouseY;
        pBody = uvBody;
        H = GetClassMask();
        First = false;
    }
    // 1. A mode change gives faces left without UVs their own.
    if (UV_WorkMode != pWorkMode && Mesh.TestPartialAssignment()) {
        Mesh.UnwrapUnassigned(false);
        Mesh.CreateTopoLists();
        Mesh.MeshChanged = true;
        Mesh.SelFaces.Clear();
    }
    pWorkMode = UV_WorkMode;
    // 2. The preview window exists and shows in the UV modes only.
    CreateUV_Viewer();
    // 3. The current layer moves onto a visible one, forward first; all hidden keeps it.
    const int n = Mesh.Layers.Count();
    if (Mesh.CurLayer >= 0 && Mesh.CurLayer < n && _KEY(1) == 0 && !Mesh.Layers[Mesh.CurLayer]->Visible) {
        int Found = -1;
        for (int i = Mesh.CurLayer; i < n && Found < 0; i++) {
            Found = Mesh.Layers[i]->Visible ? i : -1;
        }
        for (int i = Mesh.CurLayer; i >= 0 && Found < 0; i--) {
            Found = Mesh.Layers[i]->Visible ? i : -1;
        }
        if (Found >= 0 && Found != Mesh.CurLayer) {
            Mesh.CurLayer = Found;
            Mesh.MeshChanged = true;
        }
    }
    // 5. A mesh always has a layer.
    if (Mesh.Layers.Count() == 0) {
        RetopoGroup *g = new RetopoGroup;
        g->Name.Assign("RetopoGroup1");
        Mesh.Layers.Add(g);
    }
    if (UV_WorkMode <= 2) {
        // 6.1 The selection takes the chosen element kind.
        if (uvVerts) {
            Mesh.uvToVerts();
        }
        if (uvEdges) {
            Mesh.uvToEdges();
        }
        if (uvFaces) {
            Mesh.uvToFaces();
        }
        // 6.2 Switching islands on grows the face selection to whole islands once.
        if (uvBody && !pBody) {
            Mesh.uvToFaces();
            DynArray<unsigned int> Copy;
            Copy.AddValues(Mesh.SelFaces.ToPtr(), Mesh.SelFaces.Count());
            Mesh.CreateUVedges();
            for (int r = 0; r < 1001 && Mesh.ExpandUV(Copy); r++) {
            }
            Mesh.SelFaces.Swap(Copy);
        }
        pBody = uvBody;
        // 6.3 The brush pinches, pushes or relaxes with Shift / Control, else drags.
        if (uvBrush) {
            const int t = int(comms::cTimer::GetTimeMs());
            const int dt = t - pt;
            pt = t;
            if (_KEY(1) != 0) {
                if (_SHIFT() != 0 || _CTRL() != 0) {
                    UVBrushStep(dt);
                } else {
                    UVDrag(PMouseX, PMouseY);
                }
            } else {
                Mesh.TempSel.Clear();
                Mesh.TempSelWeights.Clear();
            }
        }
        // 6.4 The tweak drags the temporary selection while the button is held.
        if (uvTweak) {
            if (_KEY(1) != 0) {
                UVDrag(PMouseX, PMouseY);
            } else {
                Mesh.TempSel.Clear();
                Mesh.TempSelWeights.Clear();
            }
        }
    }
    // 7.1 The retopology room shows the voxel layer tree of the current object.
    if (Mesh.RetopoMode && CurVObj != nullptr) {
        m_VoxelSculptTool.ProcessVoxTree();
    }
    // 7.2 The layers panel is rebuilt only when the layer list changed or has no window.
    static int rthash = -1;
    if (Mesh.RetopoMode) {
        const int Hash = GetClassHW(&Mesh.Layers, nullptr);
        const bool Live = LayersWindow != nullptr && BaseWidget::IsLive(LayersWindow);
        if (Hash != rthash || !Live) {
            BaseWidget *Old = Live ? LayersWindow : nullptr;
            if (Old != nullptr) {
                Old->DestroySubWidgets();
            }
            BuildLayersPanel();
            // Without an interface root nothing replaced the old window by its name.
            if (Old != nullptr && Old != LayersWindow && BaseWidget::IsLive(Old)) {
                Old->Destroy();
            }
            rthash = Hash;
        }
    }
    // 8. A change of the selection class rebuilds the interface.
    const unsigned int Mask = GetClassMask();
    if (Mask != H) {
        AppOpt.Write(true);
        BasicTool::RecreateInterface();
        H = Mask;
    }
    // 9. The preview window is shown only in the UV modes. A floating window lives in a holder
    // of its own under the root, which would go on taking the presses over its place: the
    // holder goes with it. A docked one is the dock's to show.
    if (UVPreviewWindow != nullptr && !UVPreviewWindow->CheckIfInDock()) {
        BaseWidget *Root = cTool_Services::Root();
        BaseWidget *Top = UVPreviewWindow;
        while (Top->GetParentWidget() != nullptr && Top->GetParentWidget() != Root) {
            Top = Top->GetParentWidget();
        }
        if (Root != nullptr && Top->GetParentWidget() == Root) {
            Top->Flags = UV_WorkMode < 3 ? Top->Flags | WidgetVisible : Top->Flags & ~uint32_t(WidgetVisible);
        }
    }
    // 10.
    PMouseX = Widgets::MouseX;
    PMouseY = Widgets::MouseY;
}

// A tenth of the viewer's up axis at the picked point, measured on screen, sets the circle.
void UV_map_Tool::VisiblePenRadiusModifier(float &Radius) {
    switch (UV_WorkMode) {
    case 4: case 5: case 8: case 9: case 10: case 11: case 12: case 14: case 15:
        break;
    default:
        return;
    }
    comms::cViewer *V = GetViewer();
    const comms::cVec3 Up = V != nullptr ? V->m_Up : comms::cVec3::AxisY;
    const comms::cVec3 p = GetWorldToScreenSpace(BasicTool::Pick.Point);
    const comms::cVec3 q = GetWorldToScreenSpace(BasicTool::Pick.Point + Up * 0.1f);
    const float d = std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y));
    if (d > 0.0f && std::isfinite(d)) {
        Radius = 0.8f / d;
    }
}
