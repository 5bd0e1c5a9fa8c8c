/*
 * Builds a pop-up that shows one paint texture flat in UV space and draws the UV wires, pen, grid
 * and active tool over it. CreateTexPreview builds the widget tree and ties its events to the
 * PenInterface singleton. When the picture draws, AssignTexture picks textures and shader,
 * DrawWires refreshes the view globals and paints the overlays, and the argumentless
 * MoveTexPreview stores the screen rectangle that IsInTexPreview tests later. Panning, zooming and
 * resetting just change ScaleUV, ShiftU and ShiftV, which the next draw turns into the visible
 * part of the texture. TexPreview_InstallHooks makes these operations reachable from the mesh,
 * shell and navigation code.
 */
#include "app/files/TexPreview.h"

#include "app/options/AppOptions.h"
#include "app/options/OptionServices.h"
#include "app/paintmesh/FaceDeletion.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/WBaseCallback.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/shell/TestObj.h"
#include "app/shell/UVView.h"
#include "app/shell/ViewOperations.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PickAcceptor.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "app/shell/InterfaceServices.h"
#include "comms/render/cVertex.h"

#include <cmath>

using comms::cVec2;

// The wire mode handed to CollectPreviewWires: 0 draws no wires, 1 the base faces, 2 the single
// faces.
int PenInterface::DrawWF = 0;
// Set only while OnTexResize runs. A non-null value makes CreateTexPreview rebuild inside that
// window and keep the zoom instead of opening a pop-up.
BaseWidget *PenInterface::BASETF = nullptr;
bool PenInterface::ExtendedMtlOp = false;

namespace {

// The picture's screen rectangle, copied every frame for the hit test.
Rct PictureRect{0, 0, 0, 0};
// The size slider of the preview: the cursor x where the drag began and the offset.
int SliderStartX = 0;
int SliderOffset = 0;

template <class F, class... A> wpcallback<PenInterface> *Call(F Function, A... Args) {
    return new wpcallback<PenInterface>(PenInterface::instance(), Function, Args...);
}

int RTCount() { return PMS.RenderTargets.Count(); }

// Looks at target 0 whatever CurViewRT says, and gives -1 without one. The picture needs just a
// starting texture, because AssignTexture replaces it when it draws.
int ColorTextureOfMesh() {
    return RTCount() > 0 && PMS.RenderTargets[0] != nullptr ? PMS.RenderTargets[0]->ColorTexture : -1;
}

int PreviewShader() { return IRS->GetScreenShader("tex_preview"); }

void Place(BaseWidget *w, float x, float y, float Width, float Height) {
    w->X = int(x);
    w->Y = int(y);
    w->Width = Width;
    w->Height = Height;
}

// The shown texture's size into the view globals.
void TakeTargetSize() {
    // With a bad index the old GlobalRTX and GlobalRTY stay, so callers that need a valid size put
    // CurViewRT in range first.
    if (CurViewRT >= 0 && CurViewRT < RTCount()) {
        const MRenderTarget *t = PMS.RenderTargets[CurViewRT];
        GlobalRTX = float(t->rtSizeX);
        GlobalRTY = float(t->rtSizeY);
    }
}

bool StrictlyInside(const Rct &r, cVec2 p) { return p.x > r.x && p.x < r.x + r.w && p.y > r.y && p.y < r.y + r.h; }

cVec2 UVToScreen(cVec2 uv) {
    const cVec2 s = CalcPV_XY(uv.x, 1 - uv.y);
    return cVec2(s.x + BaseUVX, s.y + BaseUVY);
}

} // namespace

// ---- wires

void CollectPreviewWires(PolyMesh &M, int Mode, int RT, const Rct &Screen, std::vector<PreviewWire> &Out) {
    Out.clear();
    if (Mode != 1 && Mode != 2) {
        return;
    }
    auto &Map = Mode == 1 ? M.CarcassCorners : M.FaceCorners;
    const int Faces = M.Faces.Count(), Corners = M.Corners.Count();
    // Mode 2 consults face k itself, so keys past the last face draw nothing; base-face keys
    // may name faces through the parent list whatever their value.
    int High = Faces - 1;
    // Base-face keys are not bounded by the face count, so the highest one is found by walking the
    // map. With keys 0, 5 and 12 in a mesh of 10 faces the loop runs to 12; an empty map leaves -1
    // and the loop is skipped.
    if (Mode == 1) {
        High = -1;
        hash_context c;
        for (int i = Map.next_i(c); i != -1; i = Map.next_i(c)) {
            High = std::max(High, int(Map.elem_rec(i)->key));
        }
    }
    for (int k = 0; k <= High; k++) {
        int f = k;
        // Visibility and paint target of a base face are read from the face GetInvParent names. If
        // that index is out of range, k itself serves as the face, and the check below drops it
        // when k lies past the last face.
        if (Mode == 1) {
            const int p = M.GetInvParent(k);
            f = p >= 0 && p < Faces ? p : k;
        }
        if (f >= Faces) {
            continue;
        }
        const FaceInfo &F = M.Faces[f];
        if (!F.Visible || F.RTIndex != RT) {
            continue;
        }
        hash_context c;
        Map.start_scan(unsigned(k), c);
        // n counts the corners read so far. The first one just sets Prev, and each later one makes
        // a line from its predecessor, so a list of n entries gives at most n - 1 lines.
        int n = 0;
        cVec2 Prev(0, 0);
        while (const unsigned int *e = Map.next(c)) {
            if (*e >= unsigned(Corners)) {
                break; // a broken list draws what it had
            }
            const cVec2 s = UVToScreen(M.Corners[int(*e)].UV);
            if (n > 0 && (StrictlyInside(Screen, Prev) || StrictlyInside(Screen, s))) {
                // Bit i of the mask belongs to the edge from entry i to entry i + 1: at the third
                // corner n is 2, so bit 1 is tested. The mask describes the edges of face f, so it
                // is used only when the list scanned is that face's own (f == k).
                const bool Seam = f == k && (F.UVSeamMask >> ((n - 1) & 3) & 1) != 0;
                Out.push_back(PreviewWire{Prev, s, Seam ? 0xFF00FFFFu : 0xFFFFFF00u});
            }
            Prev = s;
            n++;
        }
    }
}

void DrawPreviewWires(PolyMesh &M, int Mode, int RT, const Rct &Screen) {
    // The batch's 2D points count y upward from the viewer's bottom.
    const float Up = InitVP.h;
    if (Mode != 0) {
        rsRestoreShader();
        // Static so that the vector keeps its capacity between frames; CollectPreviewWires empties
        // it first.
        static std::vector<PreviewWire> Wires;
        CollectPreviewWires(M, Mode, RT, Screen, Wires);
        // Drawn in slices the driver's upload buffer holds: one draw of millions of client
        // vertices makes it allocate and clear a new block of their size every frame.
        constexpr size_t Slice = 16384;
        for (size_t i = 0; i < Wires.size(); i++) {
            const PreviewWire &w = Wires[i];
            rsLine(w.a.x, Up - w.a.y, w.b.x, Up - w.b.y, 0, w.Color);
            // For 40000 wires this flushes after number 16384 and number 32768; the remaining 7232
            // leave with the outline in the last flush.
            if ((i + 1) % Slice == 0) {
                rsFlush();
            }
        }
    }
    // The corners go round the square in order, and (i + 1) & 3 closes the loop from the last to
    // the first. The outline is drawn in mode 0 too.
    const cVec2 Square[4] = {UVToScreen(cVec2(0, 1)), UVToScreen(cVec2(1, 1)), UVToScreen(cVec2(1, 0)),
                             UVToScreen(cVec2(0, 0))};
    for (int i = 0; i < 4; i++) {
        const cVec2 &p = Square[i], &q = Square[(i + 1) & 3];
        rsLine(p.x, Up - p.y, q.x, Up - q.y, 0, 0x40FFFF00u);
    }
    rsFlush();
}

// ---- building

void PenInterface::CreateTexPreview(int Texture, const char *, int Shader, BaseWidget **Window) {
    // Without paint targets there is nothing to show; the caller's Window pointer is then left
    // untouched.
    if (RTCount() == 0) {
        return;
    }
    BaseWidget *W = BASETF;
    if (W == nullptr) {
        const int Before = ColorTexturePreview != nullptr ? 1 : 0;
        W = CreatePopUpWindow("TEXTURE_EDITOR", "TEXTURE_EDITOR", Rct{-505, float(MenuHeight + 16), 519, 559}, true,
                              100, 10000, 140, 10000, false, false, true);
        if (W == nullptr) {
            return;
        }
        // Callbacks go only onto a window that was not already held in ColorTexturePreview. Adding
        // them again to the same window would run OnTexResize more than once per resize.
        if (Before == 0 || W != ColorTexturePreview) {
            W->AddCallback(WN_Resized, Call(&PenInterface::OnTexResize), true);
            W->KillCallback(WM_LeftDown);
            W->KillCallback(WM_RightDown);
            W->KillCallback(WM_RightUp);
        }
    }
    if (CurViewRT < 0 || CurViewRT >= RTCount()) {
        CurViewRT = 0;
    }
    TakeTargetSize();
    const float Wd = W->Width;
    // The old width has to be read before TexPreviewL is overwritten, because the rescaling below
    // needs both.
    const float OldL = TexPreviewL;
    TexPreviewL = Wd;
    TexPreviewH = W->Height - 21;
    // ScaleUV is texels per screen pixel. A new window fits the texture's width: 2048 texels over
    // 512 pixels give 4. A resize keeps width times scale constant, so widening that window to
    // 1024 gives 512 / 1024 * 4 = 2 and the same span stays visible. A width of zero leaves the
    // scale alone.
    ScaleUV = BASETF != nullptr && Wd > 0 ? OldL / Wd * ScaleUV : (Wd > 0 ? GlobalRTX / Wd : ScaleUV);

    W->DestroySubWidgets();
    BaseWidget *Area = new BaseWidget;
    Place(Area, 0, 16, Wd, TexPreviewH);
    W->AddSubWidget(Area);
    if (Window != nullptr) {
        *Window = W;
    }
    Area->AddCallback(WM_LeftDown, Call(&PenInterface::TPOnLMB), false);

    // The strip holds an 18 pixel help button and four columns; the last column takes what
    // rounding leaves. At Wd = 519, h is 125, the columns start at 18, 143, 268 and 393, and the
    // last is 126 wide, ending at 519.
    const int h = int((Wd - 18) * 0.25f);
    FrameWidget *Help = new FrameWidget;
    Place(Help, 0, -18, 18, 18);
    Help->Text.Assign("?");
    Help->SetHint("HOW_TO_USE_TP");
    Help->AddCallback(WM_LeftDown, Call(&PenInterface::ShowHowtoUseTP), false);
    Area->AddSubWidget(Help);
    struct Button {
        const char *Text, *Hint;
        bool (PenInterface::*Step)();
        float x;
    } Buttons[] = {{"TP_RESET", "TP_RESET_HINT", &PenInterface::TexPreviewReset, 18},
                   {"TP_WIREFRAME", "TP_WIREFRAME_HINT", &PenInterface::TexPreviewWire, float(h + 18)}};
    for (const Button &b : Buttons) {
        TextWidget *t = new TextWidget;
        Place(t, b.x, -18, float(h), 18);
        t->Text.Assign(TextManager::GetText(b.Text));
        t->SetHint(b.Hint);
        t->AddCallback(WM_LeftDown, Call(b.Step), false);
        Area->AddSubWidget(t);
    }
    ComboBox *Views = new ComboBox;
    Place(Views, float(2 * h + 18), -19, float(h), 19);
    Area->AddSubWidget(Views);
    // The order of these lines must match Names in AssignTexture, which is indexed by CurTexView.
    for (const char *Line : {"TexColor", "TexNormals", "TexSpecular", "TexAll"}) {
        Views->AddLine(Line, "");
    }
    Views->Value = &CurTexView;
    ComboBox *Targets = new ComboBox;
    Place(Targets, float(3 * h + 18), -19, std::trunc(Wd - 18 - 3 * h), 19);
    Area->AddSubWidget(Targets);
    Targets->Value = &CurViewRT;
    // The list is created empty; ChooseRT fills it on its first draw and refills it when the
    // number of targets changes.
    Targets->AddCallback(WM_Draw, Call(&PenInterface::ChooseRT), false);
    Targets->AddCallback(WN_ValueChanged, Call(&PenInterface::SelectRT), false);

    DrawTexRect *Picture = new DrawTexRect;
    Place(Picture, 0, 0, Wd, TexPreviewH);
    Picture->Textures[0] = Texture;
    Picture->Shader = Shader;
    for (uint32_t &c : Picture->CornerColors) {
        c = 0xFF00FFFFu;
    }
    Picture->UV = Rct{0, 0, 1, 1};
    Area->AddSubWidget(Picture);
    Area->KillCallback(WM_RightDown);
    Area->KillCallback(WM_RightUp);
    Area->AddCallback(WM_KeyDown, Call(&PenInterface::TexPreviewKeydown), false);
    Area->AddCallback(WM_LeftDown, Call(&PenInterface::ActivateTexPrv), false);
    Area->AddCallback(WM_LeftDown, Call(&PenInterface::OnLMB_TexView), false);
    Area->AddCallback(WM_RightDown, Call(&PenInterface::ActivateTexPrv), false);
    Area->AddCallback(WM_MiddleDown, Call(&PenInterface::ActivateTexPrv), false);
    // AssignTexture goes in front of the draw callbacks already present, so the textures and
    // shader are set before the picture is painted. The wires are added behind them and so come
    // out on top.
    Picture->AddFirstCallback(WM_Draw, Call(&PenInterface::AssignTexture), false);
    Picture->AddCallback(WM_Draw, Call(&PenInterface::DrawWires), false);
    // MoveTexPreview is overloaded; the cast selects the version without arguments, which the
    // template could not deduce by itself.
    Picture->AddCallback(WM_Draw, Call(static_cast<bool (PenInterface::*)()>(&PenInterface::MoveTexPreview)), false);

    W->SetPositions();
    BaseWidget *Kept = BaseWidget::CurrentWidget;
    // DrawWires takes its widget from CurrentWidget, so the picture is put there for one call.
    // This gives it a proper UV rectangle before its first regular draw. It has to follow
    // SetPositions, which places the widgets on screen, and the old value is restored because this
    // may run inside another widget's callback.
    BaseWidget::CurrentWidget = Picture;
    DrawWires();
    BaseWidget::CurrentWidget = Kept;
}

bool PenInterface::OnTexResize() {
    // The widget being resized is published in BASETF for the length of this call. It must be null
    // again at the end, or the next CreateTexPreview would take this window for its own.
    BASETF = BaseWidget::CurrentWidget;
    if (ColorTexturePreview != nullptr && BASETF != nullptr) {
        while (BASETF->SubWidgets.Count() > 4) {
            BASETF->SubWidgets[4]->Destroy();
            if (BASETF->SubWidgets.Count() > 4) {
                BASETF->SubWidgets.DelElement(4);
            }
        }
        // A local receives the window pointer, so ColorTexturePreview is not changed by the
        // rebuild.
        BaseWidget *Out = nullptr;
        CreateTexPreview(ColorTextureOfMesh(), "DIFFUSE_PREVIEW", PreviewShader(), &Out);
        BASETF->SetPositions();
        BASETF->CallCallbacks(WM_Draw);
    }
    BASETF = nullptr;
    return true;
}

// ---- drawing


bool PenInterface::AssignTexture() {
    DrawTexRect *Picture = dynamic_cast<DrawTexRect *>(BaseWidget::CurrentWidget);
    if (Picture == nullptr) {
        return false;
    }
    BaseUVX = Picture->ScreenX;
    BaseUVY = Picture->ScreenY;
    // The number of targets may have shrunk since the last frame. The index goes back to 0 and the
    // picture keeps its previous textures for this draw.
    if (CurViewRT < 0 || CurViewRT >= RTCount()) {
        CurViewRT = 0;
        return false;
    }
    const MRenderTarget *t = PMS.RenderTargets[CurViewRT];
    Picture->Textures[0] = t->ColorTexture;
    Picture->Textures[1] = t->NormalTexture;
    Picture->Textures[2] = SetChessTexture();
    static const char *const Names[4] = {"tex_preview", "tex_preview_nrm", "tex_preview_alpha", "tex_preview_all"};
    // Shader ids are cached per view mode, -1 meaning not fetched yet. Targets for which GetMPS
    // answers non-null use their own set, built with extra defines.
    static int Screen[4] = {-1, -1, -1, -1}, PerPixel[4] = {-1, -1, -1, -1};
    const int View = CurTexView >= 0 && CurTexView < 4 ? CurTexView : 0;
    // Id is a reference into the cache, so the assignment below stores the fetched shader for
    // later frames.
    int &Id = PMS.GetMPS(CurViewRT) != nullptr ? PerPixel[View] : Screen[View];
    if (Id == -1) {
        Id = &Id >= PerPixel && &Id < PerPixel + 4
                 ? IRS->GetShaderID(Names[View], comms::cVertex::PositionColoredTextured2::FormatID,
                                    "#define SCREEN_SPACE\n#define FORDP")
                 : IRS->GetScreenShader(Names[View]);
    }
    Picture->Shader = Id;
    IRS->SetShader(Id);
    SetShaderDefaults(Id, 1.0f);
    return false;
}

bool PenInterface::DrawWires() {
    BaseWidget *Picture = BaseWidget::CurrentWidget;
    if (Picture == nullptr || CurViewRT < 0 || CurViewRT >= RTCount()) {
        return false;
    }
    const Rct Saved = IRS->GetViewPort();
    // The view globals have to be brought up to date before the CalcPV calls below, which map
    // through that state.
    TakeTargetSize();
    TexPreviewL = Picture->Width;
    TexPreviewH = Picture->Height;
    BaseUVX = Picture->ScreenX;
    BaseUVY = Picture->ScreenY;
    const cVec2 a = CalcPV_UV(0, 0), b = CalcPV_UV(TexPreviewL, TexPreviewH);
    if (DrawTexRect *t = dynamic_cast<DrawTexRect *>(Picture)) {
        // a and b are the UVs of the picture's two opposite corners, and v is flipped for the
        // texture rectangle. With a = (0.25, 0.75) and b = (0.75, 0.25) the result is x 0.25, y
        // 0.25, width 0.5, height 0.5.
        t->UV = Rct{a.x, 1 - a.y, b.x - a.x, a.y - b.y};
    }
    const Rct Screen{Picture->ScreenX, Picture->ScreenY, Picture->Width, Picture->Height};
    // Wires, pen, grid and material preview are confined to the picture by this viewport. The
    // saved one is put back before the active tool draws.
    IRS->SetViewPort(Screen);
    DrawPreviewWires(PMS, DrawWF, CurViewRT, Screen);
    // The pen appears here only if the last pick hit something and was made in UV space.
    if (PMS.LastPick.Hit && PMS.LastPick.InUV) {
        SurfaceModificator::DrawCubicCurvePreviewUV(PMS.LastPick.Point);
        GeneralPen::RenderOnPenUV();
    }
    if (AppOptions::ShowGrid2D && AppOptions::Grid2DSize != 0 && AppOptions::Grid2DSub >= 0) {
        ShellSteps::DrawGrid();
    }
    Rct Mtl = Screen;
    GeneralPen::RenderMtlPreview(&Mtl);
    IRS->SetViewPort(Saved);
    BasicTool::ActiveTool()->Draw();
    BasicTool::ProcessTools();
    DrawToolDone = true;
    return false;
}


bool PenInterface::MoveTexPreview() {
    if (BaseWidget *p = BaseWidget::CurrentWidget) {
        // Stored at draw time because the hit test gets bare cursor coordinates and has no widget
        // to ask.
        PictureRect = Rct{p->ScreenX, p->ScreenY, p->Width, p->Height};
    }
    return false;
}

bool PenInterface::IsInTexPreview(int x, int y) {
    const Rct &r = PictureRect;
    return float(x) >= r.x && float(x) <= r.x + r.w && float(y) >= r.y && float(y) <= r.y + r.h;
}

// ---- navigation

void PenInterface::MoveTexPreview(cVec2 d) {
    // Subtracting two mapped points cancels the current shift and leaves the drag's length in UV
    // at the present zoom. If a pixel spans 0.001 of u, a drag of 10 pixels to the right lowers
    // ShiftU by 0.01.
    const cVec2 a = CalcPV_UV(0, 0), c = CalcPV_UV(d.x, -d.y);
    ShiftU -= c.x - a.x;
    ShiftV -= c.y - a.y;
    // With the material locked to the texture, its transforms and the mask's move along, so the
    // pattern stays on the same texels.
    if (GeneralPen::LockTexScale) {
        TransMtl.tex_translate(-d.x, -d.y);
        TransMask.tex_translate(-d.x, -d.y);
    }
}

void PenInterface::ScaleTexPreview(cVec2 d) {
    // The exponential keeps the factor positive and makes steps multiply cleanly: many small drags
    // equal one long one, and the reverse drag undoes it. Moving 200 pixels right gives exp(-1),
    // about 0.37, which zooms in.
    const float f = std::exp((d.y - d.x) / 200);
    ScaleUV *= f;
    if (GeneralPen::LockTexScale) {
        // The centre of scaling is mapped after ScaleUV has changed. With both shifts at zero it
        // is the middle of the UV square, and BaseUVX and BaseUVY turn it into a screen position.
        const cVec2 s = CalcPV_XY(0.5f + ShiftU, 1 - (0.5f - ShiftV));
        const float cx = s.x + BaseUVX, cy = s.y + BaseUVY;
        TransMtl.tex_scale(cx, cy, f, f);
        TransMask.tex_scale(cx, cy, f, f);
    }
}

// ---- keys, buttons and lists

bool PenInterface::TexPreviewKeydown() {
    const int k = Widgets::lastKey;
    // A smaller ScaleUV means fewer texels per pixel, so dividing zooms in. The two branches use
    // the same factor and cancel each other.
    if (k == 107 || k == 187) {
        ScaleUV /= 1.1f;
    } else if (k == 109 || k == 189) {
        ScaleUV *= 1.1f;
    }
    return false;
}

bool PenInterface::TexPreviewReset() {
    // The same fit as for a new window: the texture's width fills the preview.
    ScaleUV = TexPreviewL > 0 ? GlobalRTX / TexPreviewL : ScaleUV;
    ShiftU = ShiftV = 0;
    return true;
}

bool PenInterface::TexPreviewWire() {
    DrawWF = (DrawWF + 1) % 3;
    return true;
}

bool PenInterface::ShowHowtoUseTP() {
    ClassArray<_str> Buttons;
    Buttons.Add(new _str("Ok"));
    ShowModalMessageBox(TextManager::GetText("TP_HOWTO_TEXT"), TextManager::GetText("TP_HOWTO_HDR"), Buttons, 0,
                        nullptr, nullptr, nullptr, 0);
    return true;
}

bool PenInterface::ChooseRT() {
    ComboBox *List = dynamic_cast<ComboBox *>(BaseWidget::CurrentWidget);
    const int n = RTCount();
    // Runs on each draw of the list, so the lines are rebuilt only when their number differs from
    // the number of targets.
    if (List != nullptr && List->GetElmCount() != n) {
        List->ClearElements();
        for (int i = 0; i < n; i++) {
            char Line[300];
            std::snprintf(Line, sizeof Line, "#%s", PMS.RenderTargets[i]->Name.cpchar());
            List->AddLine(Line, "");
        }
        // Holds the selection within the new list: 4 with three targets becomes 2, and with no
        // targets the outer max gives 0 instead of -1.
        List->Selected = std::max(0, std::min(List->Selected, n - 1));
        List->SetPositions();
    }
    if (CurViewRT < 0 || CurViewRT >= n) {
        CurViewRT = 0;
    }
    return false;
}

bool PenInterface::SelectRT() { return false; }

bool PenInterface::TPOnLMB() {
    POINT p{};
    GetCursorPos2(&p);
    GeneralPen::LastClickPos = cVec2(float(p.x), float(p.y));
    // A waiting pick acceptor takes the click in place of the active tool. It receives the last
    // picked point and is cleared afterwards, so it serves one click.
    if (GlobalPickAcceptor != nullptr) {
        PickAcceptor *a = GlobalPickAcceptor;
        a->Point = PMS.LastPick.Point;
        a->Picked = true;
        a->OnPick();
        GlobalPickAcceptor = nullptr;
        return true;
    }
    BasicTool::ActiveTool()->OnLMB_Down();
    return false;
}

bool PenInterface::ActivateTexPrv() {
    CaptUV = true;
    Widgets::DontKillLP = true;
    return true;
}

bool PenInterface::OnLMB_TexView() { return BasicTool::btOnLMB_Down() != 0; }

bool PenInterface::ToggleTexPreview(int Mode) {
    // Mode 2 flips the extended material operation and resets MtlNavyType when turning it on. Mode
    // 0, or key code 72 with Ctrl, steps HideTexPreview through 0, 1 and 2. Otherwise false is
    // returned and nothing changes.
    if (Mode == 2) {
        ExtendedMtlOp = !ExtendedMtlOp;
        if (ExtendedMtlOp) {
            MtlNavyType = 0;
        }
        return true;
    }
    if (Mode == 0 || (Widgets::lastKey == 72 && _CTRL())) {
        GeneralPen::HideTexPreview = (GeneralPen::HideTexPreview + 1) % 3;
        return true;
    }
    return false;
}

void PenInterface::CloseTexPreview() {
    if (ColorTexturePreview != nullptr) {
        // The window is hidden, not destroyed, and ColorTexturePreview keeps pointing to it. The
        // picture's rectangle and CaptUV are reset because no further draw would refresh them.
        ColorTexturePreview->Flags &= ~WidgetVisible;
    }
    PictureRect = Rct{0, 0, 0, 0};
    CaptUV = false;
}

bool PenInterface::CaptureTexVSlider() {
    POINT p{};
    GetCursorPos2(&p);
    SliderStartX = int(p.x);
    return true;
}

bool PenInterface::PaintTexVSlider() {
    if (!Widgets::lPressed) {
        return false;
    }
    POINT p{};
    GetCursorPos2(&p);
    // Adds the movement since the last call and then moves the start, so no stretch is counted
    // twice: from 100, cursor positions 110 and 115 add 10 and then 5.
    SliderOffset += int(p.x) - SliderStartX;
    SliderStartX = int(p.x);
    CreateTexPreview(ColorTextureOfMesh(), "DIFFUSE_PREVIEW", PreviewShader(), &ColorTexturePreview);
    return true;
}

void PenInterface::TexPreviewScale(int Percent) {
    ScaleUV *= float(Percent) / 100;
    // Zooming out stops where the texture's width fills the preview. For 1024 texels over 512
    // pixels the limit is 2, so a scale of 1.5 at 200 percent becomes 3 and is cut to 2.
    const float Whole = TexPreviewL > 0 ? GlobalRTX / TexPreviewL : ScaleUV;
    if (ScaleUV > Whole) {
        ScaleUV = Whole;
    }
}

void PenInterface::ViewTextures() {
    const int Choice = GeneralPen::ViewType;
    // ViewType is a pending request: 0 to 2 choose a view type, 3 to 8 freeze the view and set
    // ShadeMode 0 to 5, so 5 gives ShadeMode 2. It is reset to -1 so that the request is carried
    // out once.
    if (Choice >= 0 && Choice <= 2) {
        SelectViewType(Choice);
    } else if (Choice >= 3 && Choice <= 8) {
        cShell_Services::SetFeezeView(true);
        ShadeMode = Choice - 3;
    }
    GeneralPen::ViewType = -1;
}

// ---- hooks

namespace {
void InterfacePreview(BaseWidget **Slot, const char *Name, const char *Shader) {
    PenInterface::instance()->CreateTexPreview(ColorTextureOfMesh(), Name, IRS->GetScreenShader(Shader), Slot);
}
void MeshPreview(const char *Shader, const char *Name, int Texture) {
    if (PenInterface::ColorTexturePreview == nullptr) {
        return;
    }
    PenInterface::ColorTexturePreview->Destroy();
    // Cleared before the rebuild, so CreateTexPreview treats the window as new and attaches its
    // callbacks. A preview that is not open is not opened here.
    PenInterface::ColorTexturePreview = nullptr;
    CurViewRT = 0;
    PenInterface::instance()->CreateTexPreview(Texture, Name, IRS->GetScreenShader(Shader),
                                               &PenInterface::ColorTexturePreview);
}
} // namespace

void TexPreview_InstallHooks() {
    cInterface_Services::CreateTexPreview = InterfacePreview;
    cFaceDeletion_Services::CreateTexPreview = MeshPreview;
    NaviServices::InTexPreview = PenInterface::IsInTexPreview;
    // The lambda selects the overload that takes a cVec2.
    NaviServices::MoveTexPreview = [](cVec2 d) { PenInterface::MoveTexPreview(d); };
    NaviServices::ScaleTexPreview = PenInterface::ScaleTexPreview;
}
