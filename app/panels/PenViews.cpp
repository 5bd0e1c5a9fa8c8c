// The other pen views: the large pen tooltip with its channel strip, the current-pen icon
// (the multi-selection as a small grid) and the fixed-layout pen picker of six columns.
#include "app/options/AppOptions.h"
#include "app/panels/PenPickersShared.h"
#include "app/panels/ToolPanels.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/MultilineText.h"
#include "app/ui/PropertyPanels.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "comms/core/cStr.h"
#include "comms/render/cRender.h"
#include "comms/core/cVec4.h"
#include "comms/image/cImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using panels::Call;
using namespace pickers;

int ChannelStripBuilds = 0;
int PrevShape = -1;

namespace {

// Scales and truncates, then clamps: 0.5 gives 127, while -0.2 gives 0 and 1.2 gives 255, so
// samples outside 0..1 saturate instead of spilling into the neighbouring bytes of a packed word.
uint32_t UnitByte(float v) { return uint32_t(std::clamp(int(v * 255.0f), 0, 255)); }

void FillRect(int x, int y, int w, int h, uint32_t Colour) {
    rsRect(Upward(Rct{float(x), float(y), float(w), float(h)}), 0.0f, Colour);
}

// The tooltip's strip, made for one shape at a time.
int T512x64 = -1;
// The shape the texture in T512x64 was made for, used as a cache key: it is compared by address
// and not dereferenced. Null or another shape means the strip must be sampled again.
BasicPenShape *bpp = nullptr;
// The renderer generation T512x64 belongs to. A texture id means nothing after a restart, so it is
// checked against the current generation before the id is used or deleted.
int StripGeneration = -1;

} // namespace

// Samples the shape on a 64 x 64 raster and spreads each sample over five blocks of the same row.
// A pattern whose texels are not loaded is activated for the sampling and put back afterwards;
// other shapes need no loading and count as active.
void MakeChannelStrip(BasicPenShape &Shape, uint32_t *Out) {
    ChannelStripBuilds++;
    // The five blocks fill 320 of the 512 columns; the clearing leaves the other 192 at zero
    // alpha, which the tooltip relies on because it draws some of them.
    std::fill(Out, Out + 512 * 64, 0u);
    auto *p = dynamic_cast<PatternPen *>(&Shape);
    const bool WasActive = p == nullptr || p->Pattern.Texels != nullptr;
    if (!WasActive) {
        Shape.Activate();
    }
    // Asked after the activation, since a pattern's picture may be loaded just then. The test is
    // written as a negated comparison so that NaN is caught along with zero and negative values
    // before the division below.
    float Aspect = Shape.GetAspect();
    // A picture that did not load has no height: its rows are sampled as a square's.
    if (!(Aspect > 0.0f) || !std::isfinite(Aspect)) {
        Aspect = 1.0f;
    }
    for (int i = 0; i < 64; i++) {
        uint32_t *Row = Out + i * 512;
        for (int k = 0; k < 64; k++) {
            comms::cVec4 c(0, 0, 0, 0), e(0, 0, 0, 0);
            // Columns run from -1 at k = 0 through 0 at k = 32 to 0.96875 at k = 63. Rows are
            // scaled by the aspect: at aspect 2, row 32 becomes 16 / 64 * 2 - 1 = -0.5, at aspect
            // 1 it is 0.
            Shape.GetWeight8D(float(k) / 64.0f * 2.0f - 1.0f, (float(i) / Aspect) / 64.0f * 2.0f - 1.0f, c, e, 0.0f);
            const uint32_t a = UnitByte(c.w);
            // The sample's z goes to the red byte and x to the blue one, as the 0xAARRGGBB layout
            // puts blue lowest.
            Row[k] = (a << 24) | (UnitByte(c.z) << 16) | (UnitByte(c.y) << 8) | UnitByte(c.x);
            // This and the following blocks are white with the value in the alpha byte, so over
            // the tooltip's black backing they read as grey levels.
            Row[64 + k] = 0x00FFFFFFu | (a << 24);
            // Depth is signed, so it is centred: -1 gives 1, 0 gives 128 and 1 gives 255.
            Row[128 + k] = 0x00FFFFFFu | (uint32_t(std::clamp(int(127.0f * e.x + 128.0f), 0, 255)) << 24);
            // Specular is weighted by the sample's alpha, so it fades out with the pen's edge; the
            // erase value below is taken unweighted.
            Row[192 + k] = 0x00FFFFFFu | (uint32_t(std::clamp(int(e.y * 255.0f * c.w), 0, 255)) << 24);
            Row[256 + k] = 0x00FFFFFFu | (uint32_t(std::clamp(int(255.0f * e.z), 0, 255)) << 24);
        }
    }
    if (!WasActive) {
        Shape.DeActivate();
    }
}

// Draws a 390 x 96 panel for pattern pens; other shapes and null draw nothing. The left 64 units
// show the preview picture, the rest the channel strip, which is kept between calls and sampled
// again when the shape or the renderer changes.
void PenInterface::DrawFullPenThumbnail(BasicPenShape *Shape, int x, int y, int AlignX, int AlignY) {
    auto *Pen = dynamic_cast<PatternPen *>(Shape);
    if (Pen == nullptr) {
        return;
    }
    // Alignment 1 centres the panel on the given point and 2 puts its far edge there, by half or
    // all of 390 and 96; other values keep the point as the near corner.
    x -= AlignX == 1 ? 195 : AlignX == 2 ? 390 : 0;
    y -= AlignY == 1 ? 48 : AlignY == 2 ? 96 : 0;
    const uint32_t Panel = AppOptions::InterfaceColor, Font = AppOptions::FontColor;
    rsRestoreShader();
    FillRect(x, y, 390, 96, Panel);
    FillRect(x + 3, y + 16, 384, 76, 0xFF000000u);
    rsFlush();

    const comms::cVec2 Size = Pen->GetPictureSize();
    const std::string Title = comms::cStr::Format("%s(%dx%d)%s", NameOf(Pen->Pattern.FileName.cpchar()).c_str(),
                                                  int(Size.x), int(Size.y), TextManager::GetText("REN_RMB"))
                                  .ToCharPtr();
    int w = 386;
    DrawMultilineText(x + 2, y, Title.c_str(), 12, Font, w, 0, 0, true);
    static const char *const Captions[] = {"All", "Color", "Alpha", "Depth", "Specl", "Erase"};
    // Six captions at a step of 64, one for the preview and one for each of the strip's five
    // blocks, so their order must follow the block order in MakeChannelStrip.
    for (int i = 0; i < 6; i++) {
        DrawCenetrAlignedText(x + 34 + 64 * i, y + 13, TextManager::GetText(Captions[i]), 64, 12, Font);
    }
    FlushUText();

    rsSetShader(HudSmooth());
    rsSetTexture(Pen->GetPreviewTextureBW(), 0);
    DrawTexturedRectDown(float(x + 3), float(y + 28), 64, 64, 0, 0, 1, 1, 0xFFFFFFFFu);
    rsFlush();

    // A restarted renderer has no strip texture left to free.
    if (StripGeneration != comms::cRender::GetGeneration()) {
        T512x64 = -1;
        bpp = nullptr;
        StripGeneration = comms::cRender::GetGeneration();
    }
    // A texture id of -1 forces a build even for the same shape, so an image that could not be
    // created is tried again at the next draw.
    if (bpp != Shape || T512x64 == -1) {
        if (T512x64 != -1) {
            IRS->DeleteTexture(T512x64);
            T512x64 = -1;
        }
        comms::cImage Image;
        if (CreateRgbaImage(Image, 512, 64)) {
            MakeChannelStrip(*Shape, reinterpret_cast<uint32_t *>(Image.GetPixels(0)));
            // The strip is built as ARGB words with the first sampled row on top; the channel
            // order and then the row order are changed here to suit the texture upload.
            ARGB2RGBA(Image);
            Image.Flip();
            T512x64 = GetTextureByRgbaImageClamped(Image);
        }
        bpp = Shape;
    }
    rsSetTexture(T512x64, 0);
    // 448 units show 0.875 of 512 texels, one texel per unit. The five blocks end at x + 387, the
    // backing's right edge; the remaining 128 columns are the cleared ones.
    DrawTexturedRectDown(float(x + 67), float(y + 28), 448, 64, 0, 0, 0.875f, 1, 0xFFFFFFFFu);
    rsFlush();
    rsRestoreShader();
    rsFrame(Upward(Rct{float(x + 3), float(y + 16), 384, 76}), 0.0f, Panel);
    rsFlush();
}

// ---- the current-pen icon

SelectionGrid MakeSelectionGrid(int m, float Width) {
    SelectionGrid g;
    g.Rows = std::max(1, int(std::sqrt(float(m + 1))));
    g.Columns = 1;
    while (g.Rows * g.Columns < m) {
        g.Columns++;
    }
    g.Cell = Width / float(std::max(g.Columns, g.Rows));
    return g;
}

// Works on the widget being drawn. With no multi-selection the icon itself carries the current
// shape's preview; otherwise its own texture is cleared and the selected shapes are drawn straight
// to the screen as a grid.
bool PenInterface::SetPenShapeTexture() {
    auto *Icon = dynamic_cast<DrawTexRect *>(BaseWidget::CurrentWidget);
    if (Icon == nullptr) {
        return false;
    }
    DynArray<BasicPenShape *> &L = GeneralPen::RadialShapes;
    const DynArray<int> &Sel = GeneralPen::SelectedShapes;
    if (Sel.Count() == 0) {
        if (GeneralPen::CurrentShapePtr != nullptr) {
            Icon->Textures[0] = GeneralPen::CurrentShapePtr->GetPreviewTextureBW();
            Icon->Color = 0xFFFFFFFFu;
            Icon->UV = Rct{0, 1, 1, -1};
        }
        return false;
    }
    Icon->Textures[0] = -1;
    const SelectionGrid g = MakeSelectionGrid(Sel.Count(), Icon->Width);
    rsSetShader(HudSmooth());
    for (int h = 0; h < g.Rows; h++) {
        for (int r = 0; r < g.Columns; r++) {
            const int j = h * g.Columns + r;
            // Skips grid places beyond the selection, such as the sixth of a 2 x 3 grid holding
            // five, and indices that do not lie in the shape list.
            if (j >= Sel.Count() || Sel[j] < 0 || Sel[j] >= L.Count()) {
                continue;
            }
            // The grid is centred on the icon. In a 60 x 60 icon with 2 rows of 3 cells of 20, the
            // first cell starts at the left edge and 10 units down.
            const float cx = Icon->ScreenX + Icon->Width / 2 + (float(r) - float(g.Columns) / 2) * g.Cell;
            const float cy = Icon->ScreenY + Icon->Height / 2 + (float(h) - float(g.Rows) / 2) * g.Cell;
            rsSetTexture(L[Sel[j]]->GetPreviewTextureBW(), 0);
            DrawTexturedRectDown(cx, cy, g.Cell, g.Cell, 0, 1, 1, -1, 0xFFFFFFFFu);
            rsFlush();
        }
    }
    rsRestoreShader();
    return false;
}

// ---- the fixed-layout pen picker

namespace {

bool ToggleSoftStroke() {
    GeneralPen::SoftStrokeMode = GeneralPen::SoftStrokeMode != 0 ? 0 : 1;
    return true;
}

// The caption doubles as the state display: the full font colour when the mode is on, the same
// colour at alpha 0x80 when off.
bool ShowSoftStroke() {
    if (BaseWidget *w = BaseWidget::CurrentWidget) {
        w->Color = GeneralPen::SoftStrokeMode != 0 ? AppOptions::FontColor : (AppOptions::FontColor & 0x00FFFFFFu) | 0x80000000u;
    }
    return false;
}

// The argument is a widget's address carried as an integer. In the fixed-layout picker it is the
// parameter editor, a child of the heading whose press calls this.
bool ToggleFolded(intptr_t Group) {
    if (auto *g = reinterpret_cast<BaseWidget *>(Group)) {
        g->Flags ^= WidgetVisible;
    }
    return true;
}

bool SwallowRight() {
    PenInterface::KillLpress();
    return true;
}

} // namespace

// Rebuilds the whole window from its draw callback when the key changes. The size stays out of the
// key, unlike in PickerKey, because this method sets it itself. With shape 2, 10 pens and a depth
// dependence of 0 the key is 366912 + 11 = 366923.
bool PenInterface::DrawPenShapeSubmenu() {
    BaseWidget *W = BaseWidget::CurrentWidget;
    if (W == nullptr) {
        return false;
    }
    DynArray<BasicPenShape *> &L = GeneralPen::RadialShapes;
    const int Count = L.Count();
    const int Key = 183456 * GeneralPen::CurrentShape + Count + 1 + 12345 * GeneralPen::DepthOnColorDependence;
    if (Key == PrevShapeHash) {
        return false;
    }
    PrevShapeHash = Key;
    ::PrevShape = GeneralPen::CurrentShape;
    PickerBuilds[3]++;
    W->DestroySubWidgets();

    const int tb = texborder, tb2 = texborder2, c = 48 - tb2;
    // Rounds up to whole rows of six, counting the extra cell for the "add" icon: 11 pens need 2
    // rows, 12 pens need 3.
    const int R = (Count + 1 + 5) / 6;
    const int w = 6 * c + tb2;
    W->Width = float(w);
    W->Height = float(3 * tb + int(float(tb2) + float(c * R)) + 72);
    // A negative offset of its own width makes the window extend leftwards from its origin.
    W->X = float(-w);
    W->Name.Assign("PEN_SHAPE2");
    W->Flags2 |= WidgetTopmost;

    constexpr int HdrHeight = 20;
    auto *Header = static_cast<TextWidget *>(Place(new TextWidget, W, 0, -HdrHeight, float(w), HdrHeight));
    Header->Name.Assign("PEN_SHAPE");
    Header->Text.Assign(TextManager::GetText("PEN_SHAPE"));
    Header->Color = AppOptions::InterfaceColor;
    Header->AllowMotion(W, false);

    auto *Rotation = new SimpleSlider(AppOptions::InterfaceColor, &GeneralPen::PenRotation, 0, 6.2831855f);
    Rotation->Caption.Assign(TextManager::GetText("PEN_ROTSN"));
    Rotation->SetHint("PEN_ROTSN_HINT");
    // The slider stores radians from 0 to a full turn and shows degrees: 3.14159 reads as 180.
    Rotation->VisibleScale = 57.295776f;
    Place(Rotation, W, float(tb + 4), float(tb2 + 14), float(w - 2 * tb - 4), 24);

    auto *Smooth = static_cast<TextWidget *>(Place(new TextWidget, W, float(tb + 4), float(3 * tb + 39), float(w - 2 * tb), 8));
    Smooth->Text.Assign(TextManager::GetText("SMOOTH_STROKE"));
    Smooth->SetHint("SMOOTH_STROKE_HINT");
    Smooth->AddCallback(WM_Draw, Call(&ShowSoftStroke), false);
    Smooth->AddCallback(WM_LeftDown, Call(&ToggleSoftStroke), false);

    ItemsFolder &F = GeneralPen::PFolder;
    auto *Folders = static_cast<ComboBox *>(Place(new ComboBox, W, float(tb), 0, float((w - 2 * tb) / 2), 18));
    for (int i = 0; i < F.Folders.Count(); i++) {
        const std::string Text = std::string("#") + F.GetFolderShortName(i);
        if (BaseWidget *l = Folders->AddLine(Text.c_str(), "")) {
            l->AddCallback(WM_LeftDown, Call(&RunFolderCommand, int(pfSelectFolder), 0, -1, i, intptr_t(l)), false);
        }
    }
    // Lines were added in folder order, so the folder's index is also its line's index.
    Folders->Selected = F.CurrentFolder;
    auto *Commands = static_cast<ComboBox *>(Place(new ComboBox, W, float(w / 2), 0, float((w - 2 * tb) / 2), 18));
    Commands->SetHint("FOLDER_COMMAND_HINT");
    // This first line gets no callback and serves as the box's caption.
    Commands->AddLine("FOLDER_COMMAND", "");
    struct Line {
        const char *Key, *Hint;
        int Command;
        bool NotOnRoot;
    };
    static const Line Lines[] = {
        {"ADD_FOLDER", "ADD_FOLDER_HINT", pfAddFolder, false},
        {"ADD_EXIST_FOLDER", "ADD_EXIST_FOLDER_HINT", pfAddExistFolder, false},
        {"RENAME_FOLDER", "", pfRenameFolder, true},
        {"DELETE_FOLDER", "", pfRemoveFolder, true},
    };
    for (const Line &l : Lines) {
        // Folder 0 is the root, which can be neither renamed nor removed, so those two lines are
        // left out there.
        if (l.NotOnRoot && F.CurrentFolder == 0) {
            continue;
        }
        if (BaseWidget *e = Commands->AddLine(l.Key, l.Hint)) {
            e->AddCallback(WM_LeftDown,
                           Call(&RunFolderCommand, l.Command, 0, -1, int(F.CurrentFolder), intptr_t(Commands)), false);
        }
    }

    auto *Group = static_cast<TextWidget *>(Place(new TextWidget, W, 4, float(3 * tb + 56), float(w - 8), 16));
    Group->Text.Assign(TextManager::GetText("PEN_PARAMETERS"));
    BaseWidget *Editor = Place(new BaseWidget, Group, 0, 16, float(w - 8), 0);
    // The editor starts folded, and as it is made anew at each rebuild, picking another pen folds
    // it again.
    Editor->Flags &= ~uint32_t(WidgetVisible);
    if (GeneralPen::CurrentShapePtr != nullptr) {
        Rct r{0, 0, float(w - 8), 0};
        CreateControlWithBaseClass(Editor, r, "", nullptr, GeneralPen::CurrentShapePtr, GeneralPen::CurrentShapePtr,
                                   nullptr);
        Editor->Height = r.h;
    }
    Group->AddCallback(WM_LeftDown, Call(&ToggleFolded, intptr_t(Editor)), false);

    int GridH = int(float(R) * float(c));
    int p = c;
    // A grid taller than 300 is cut to 300 and the window shrinks by the excess. Columns then
    // narrow from 48 - tb2 to 45 - tb2, freeing 18 units over six columns for the scroller, while
    // the row step stays c.
    if (GridH > 300) {
        W->Height -= float(GridH - 300);
        GridH = 300;
        p = 45 - tb2;
    }
    BaseWidget *Box = Place(new BaseWidget, W, float(tb), float(4 * tb + 72), float(6 * c), float(GridH));
    auto *Back = static_cast<PanelWidget *>(Place(new PanelWidget, Box, 0, 0, float(6 * c), float(R * c)));
    Back->Color = 0xE0000000u;
    auto *Frame = static_cast<FrameWidget *>(Place(new FrameWidget, Back, 0, 0, float(6 * c), float(R * c)));
    Frame->Color = AppOptions::InterfaceColor;
    Frame->SkipMouseClicks();
    for (int n = 0; n <= Count; n++) {
        // Cells fill from the right: n = 0 sits in column 5, n = 5 in column 0, and n = 6 starts
        // the next row at column 5 again.
        const float x = float((5 - n % 6) * p), y = float(n / 6 * c);
        if (n == Count) {
            auto *Add = static_cast<DrawTexRect *>(
                Place(new DrawTexRect(IconsName, 2, 4, 16), Box, x, y, float(p), float(c)));
            Add->SetHint("ADD_NEW_PEN_HINT");
            Add->AddCallback(WM_LeftDown, Call(&PenInterface::AddPenShape), false);
            break;
        }
        auto *Icon = static_cast<DrawTexRect *>(Place(new DrawTexRect, Box, x, y, float(p), float(p)));
        Icon->Color = 0xFFFFFFFFu;
        Icon->UV = Rct{1, 1, -1, -1};
        Icon->Hint.Assign(comms::cStr::Format("@@@PEN%d", n).ToCharPtr());
        // The callbacks and the hint hold the index n, not the shape, so a cell is right as long
        // as the list keeps its order.
        Icon->AddCallback(WM_Draw, Call(&PenInterface::PenShapeTextureMenu, n), false);
        Icon->AddCallback(WM_LeftDown, Call(&PenInterface::SelectPenShape, n), false);
        if (dynamic_cast<PatternPen *>(L[n]) != nullptr) {
            AttachContextMenu(Icon, ContextMenu::FixedPen, n);
        } else {
            Icon->AddCallback(WM_RightDown, Call(&SwallowRight), false);
        }
    }
    if (GridH == 300) {
        Box->AssignScroller("PEN2");
    }
    AutoSize(W);
    W->SetPositions();
    return false;
}

// Shows the current pen's icon and, below it, its parameters in a scrolled box. It rebuilds when
// the key changes or when the window holds no live child, so a window emptied elsewhere is filled
// again under an unchanged key.
bool PenInterface::DrawPenOptions() {
    BaseWidget *W = BaseWidget::CurrentWidget;
    if (W == nullptr) {
        return false;
    }
    const int Shape = GeneralPen::CurrentShape;
    const int Key = PickerKey(GeneralPen::RadialShapes.Count(), W->Width, W->Height, AppOptions::PenIconSize, Shape);
    bool Filled = false;
    for (int i = 0; i < W->SubWidgets.Count() && !Filled; i++) {
        Filled = BaseWidget::IsLive(W->SubWidgets[i]);
    }
    if (Key == PrevPenOptHash && Filled) {
        return false;
    }
    PrevPenOptHash = Key;
    PickerBuilds[4]++;
    W->DestroySubWidgets();
    auto *Back = static_cast<PanelWidget *>(Place(new PanelWidget, W, 0, 0, 40, 40));
    Back->Color = 0xE0000000u;
    auto *Icon = static_cast<DrawTexRect *>(Place(new DrawTexRect, Back, 0, 0, 40, 40));
    Icon->Color = 0xFFFFFFFFu;
    // Flipped vertically, as the picker's cells.
    Icon->UV = Rct{0, 1, 1, -1};
    Icon->Hint.Assign(comms::cStr::Format("@@@PEN%d", Shape).ToCharPtr());
    Icon->AddCallback(WM_Draw, Call(&PenInterface::PenShapeTextureMenu, Shape), false);
    // Also runs the draw callback once during the build, ahead of the icon's first draw message.
    RunOnce(Icon, &PenInterface::PenShapeTextureMenu, Shape);
    Icon->AddCallback(WM_LeftDown, Call(&PenInterface::SelectPenShape, Shape), false);
    // The box starts at 42 and ends 2 above the window's bottom: a height of 300 gives 256. With 8
    // or less left, the parameters are omitted.
    const float h = W->Height - 44;
    if (h > 8) {
        BaseWidget *Box = Place(new BaseWidget, W, 0, 42, W->Width, h);
        if (BasicPenShape *p = GeneralPen::CurrentShapePtr) {
            // (2, 44) of the window, under the icon.
            Rct r{2, 2, W->Width - 21, h};
            CreateControlWithBaseClass(Box, r, "", nullptr, p, nullptr, nullptr);
        }
        Box->AssignScroller("PENOPT");
    }
    W->SetPositions();
    return false;
}
