/*
 * Builds the Layers and Blending windows and keeps their controls in step with the layer records
 * of PMS. On each draw two signatures are computed, and a window is rebuilt when its signature
 * differs from that of its last rebuild. The controls edit static mirror values, each with a
 * shadow: a control that differs from its shadow is a user's edit and goes into the current
 * record, otherwise the record is loaded back into both. Selecting a layer reloads the mirror. Row
 * callbacks mostly carry layer IDs, but renaming and name drawing use list indexes, which hold
 * only until the list changes.
 */
#include "app/files/LayersPanel.h"

#include "app/files/DragDrop.h"
#include "app/files/FileCommands.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/MeshInCell.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/Enumerator.h"
#include "app/render/IRenderSystem.h"
#include "app/scene/SceneFile.h"
#include "app/shell/Guides.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/MenuServices.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/tools/BasicTool.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/PropertyPanels.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/TextManager.h"
#include "app/layers/ModelPointsScope.h"
#include "comms/render/RenderLookup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

using PI = PenInterface;

// Each control value has a shadow with the suffix 1. The two start equal, so the first
// synchronisation loads the layer's record instead of overwriting it with these defaults.
float PI::LayerBrightness = 0, PI::LayerBrightness1 = 0, PI::LayerContrast = 0, PI::LayerContrast1 = 0;
float PI::LayerSpecBrightness = 0, PI::LayerSpecBrightness1 = 0, PI::LayerSpecContrast = 0,
      PI::LayerSpecContrast1 = 0;
float PI::EmbossPower = 0, PI::EmbossPower1 = 0, PI::ColorOpacity = 1, PI::ColorOpacity1 = 1;
float PI::GeometryModulator = 1, PI::GeometryModulator1 = 1;
bool PI::LockLayerTransp = false, PI::LockLayerTransp1 = false, PI::InverseLinkage = false,
     PI::InverseLinkage1 = false;
int PI::LayerColorOp = 0, PI::LayerColorOp1 = 0, PI::LayerDepthOp = 0, PI::LayerDepthOp1 = 0;
// The shadow of the link starts at -1, which stands for no linked layer. prevLOHASH holds the
// signature of the last rebuild of the Blending window.
int PI::LinkedLayer = -1, PI::LinkedLayer1 = -1, PI::prevLOHASH = 0;

namespace {

// Where the dragged row started; the row goes back there when it is let go.
float LMoveX = 0, LMoveY = 0;
// The IDs of the layers above list index 0 that were visible when the solo view began; empty
// while none is active. IDs, not records: deleting a layer or undoing the list frees records.
DynArray<int> HidLay;
// Cleared by "DontShowAgain" for the rest of the run.
bool WarnOnSelect = true;

const char *const ColorOps[] = {
    "LOP_STANDART_BLEND", "Dissolve",  "Darken",      "Multiply",   "ColorBurn",      "LinearBurn", "Lighten",
    "Screen",             "ColorDodge", "LinearDodge", "Overlay",    "SoftLight",      "HardLight",  "VividLight",
    "LinearLight",        "PinLight",  "HardMix",     "Difference", "Exclusion",      "Hue",        "Saturation",
    "Color",              "Lightness", "LOP_MODULATE2X", "LOP_ADD",  "LOP_SUBTRACT",   "LOP_NORMALMAP"};
static_assert(sizeof ColorOps / sizeof *ColorOps == 27, "the stored ColorOp indexes this list");
// Lines are added to the box in this order, so reordering the names would change what the stored
// numbers show.
const char *const DepthOps[] = {"LOP_ADDDEPTH", "LOP_SUBDEPTH", "LOP_MAXDEPTH", "LOP_MAGNIFY", "LOP_MINIFY"};

// Binds a member of the one PenInterface together with values fixed when the widget is made; a
// callback therefore keeps the ID or index it was built with until the window is rebuilt.
template <class... V> WBaseCallback *PanelCall(bool (PI::*F)(int), V... Values) {
    return new wpcallback<PI>(PI::instance(), F, Values...);
}
template <class F> WBaseCallback *PanelCall0(F Fn) { return new wpcallback<PI>(PI::instance(), Fn); }

// The pointer over the widget's own rectangle; a row's hover flag also counts its motion
// catcher, which spans the screen.
bool PointerOver(const BaseWidget *w) {
    // The right and lower edges do not count, so two rows that touch are never both under the
    // pointer.
    const float x = float(Widgets::MouseX), y = float(Widgets::MouseY);
    return x >= w->ScreenX && x < w->ScreenX + w->Width && y >= w->ScreenY && y < w->ScreenY + w->Height;
}

// A NaN on either side counts as different, even from another NaN.
bool Unequal(float a, float b) { return a != b || std::isnan(a) || std::isnan(b); }

int PositionOf(int ID) {
    for (int i = 0; i < PMS.LayerList.Count(); i++) {
        if (PMS.LayerList[i] != nullptr && PMS.LayerList[i]->LayerID == ID) {
            return i;
        }
    }
    return -1;
}

// Answers null both for an index outside the list and for an empty slot, so callers need one test
// only.
OneLayerInfo *At(int Index) {
    return Index >= 0 && Index < PMS.LayerList.Count() ? PMS.LayerList[Index] : nullptr;
}

// An ID that is not listed becomes -1 and then null. The record should be looked up again after
// list changes and not be kept, since deleting or undoing may free it.
OneLayerInfo *Listed(int ID) { return At(PositionOf(ID)); }

// One undo step of the list text stored before the change; none for an empty text.
void DropListStep(int ID) {
    if (PMS.LayersBackupText.Length() > 0) {
        PMS.DropLayersInfoToUndo(ID);
    }
}

// The members of the mirror table, in the synchronisation's order.
struct FloatLink {
    // Ties a control and its shadow to the record's member through a member pointer, so loading
    // and synchronising run over one table. A further float setting needs a row in it and nothing
    // more in those loops.
    float *Control, *Shadow;
    float OneLayerInfo::*Member;
};
const FloatLink Floats[] = {
    {&PI::LayerBrightness, &PI::LayerBrightness1, &OneLayerInfo::Brightness},
    {&PI::LayerContrast, &PI::LayerContrast1, &OneLayerInfo::Contrast},
    {&PI::LayerSpecBrightness, &PI::LayerSpecBrightness1, &OneLayerInfo::SpecBrightness},
    {&PI::LayerSpecContrast, &PI::LayerSpecContrast1, &OneLayerInfo::SpecContrast},
    {&PI::EmbossPower, &PI::EmbossPower1, &OneLayerInfo::EmbossPower},
    {&PI::ColorOpacity, &PI::ColorOpacity1, &OneLayerInfo::ColorTransparency},
    {&PI::GeometryModulator, &PI::GeometryModulator1, &OneLayerInfo::DepthTransparency},
};
struct IntLink {
    int *Control, *Shadow;
    int32_t OneLayerInfo::*Member;
};
const IntLink Ints[] = {
    {&PI::LayerColorOp, &PI::LayerColorOp1, &OneLayerInfo::ColorOp},
    {&PI::LayerDepthOp, &PI::LayerDepthOp1, &OneLayerInfo::DepthOp},
    {&PI::LinkedLayer, &PI::LinkedLayer1, &OneLayerInfo::LinkedLayer},
};

// Sets control and shadow alike, so the next synchronisation sees no edit. A change still pending
// for the previously selected layer is thereby dropped instead of being written into the new one.
void LoadMirror(const OneLayerInfo &L) {
    for (const FloatLink &f : Floats) {
        *f.Control = *f.Shadow = L.*f.Member;
    }
    for (const IntLink &i : Ints) {
        *i.Control = *i.Shadow = L.*i.Member;
    }
    PI::LockLayerTransp = PI::LockLayerTransp1 = L.LockTransparency;
    PI::InverseLinkage = PI::InverseLinkage1 = L.InverseLinkage;
}

// ---- the two windows

uint32_t AddressWord(const void *p) {
    // Folds the upper half of the address into the lower, so addresses differing only above bit 31
    // still give different words. Address 0x100000010 gives 0x10 xor 0x1, which is 0x11; null
    // gives 0.
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return uint32_t(a) ^ uint32_t(uint64_t(a) >> 32);
}

void RebuildBlending(BaseWidget *w) {
    w->DestroySubWidgets();
    // Callbacks find their widget through CurrentWidget, so the window is made current around
    // these calls and the former one restored afterwards.
    w->PushCurrentWidget();
    w->CallCallbacks(WM_Draw);
    w->CallCallbacks(WM_Draw);
    BaseWidget::PopCurrentWidget();
    // Refills the choices for the linked layer from the present list. The values are layer IDs,
    // not places, so a link survives moving layers; -1 is the value of no link. This has to happen
    // before the controls that show the list are made.
    Enumerator *e = ENUM.Get("$LRLINKAGELIST");
    e->Clear();
    e->Add("NO_LINK", unsigned(-1));
    for (int i = 0; i < PMS.LayerList.Count(); i++) {
        const OneLayerInfo *L = PMS.LayerList[i];
        if (L != nullptr) {
            const std::string Text = std::string("#") + (L->Name.cpchar() != nullptr ? L->Name.cpchar() : "");
            e->Add(Text.c_str(), unsigned(L->LayerID));
        }
    }
    // Without a record for the current layer the window stays empty of controls.
    OneLayerInfo *Cur = Listed(PMS.CurrLayer);
    if (Cur == nullptr) {
        return;
    }
    Rct Area{2, 2, w->Width - 20, w->Height - 2};
    // The controls are made over the record itself. That is why the signature includes the
    // record's address: if the record is replaced, the window has to be rebuilt.
    CreateControlWithBaseClass(w, Area, "", nullptr, Cur, nullptr, nullptr);
    w->AssignScroller("LOPT");
}

template <class W> W *Add(BaseWidget *Parent, float x, float y, float w, float h) {
    W *c = new W;
    if (c == nullptr) {
        return nullptr;
    }
    // The rectangle is set before the widget joins its parent, so the parent never sees it without
    // a size.
    c->X = x, c->Y = y, c->Width = w, c->Height = h;
    Parent->AddSubWidget(c);
    return c;
}

// The box works directly on the mirror value behind Value. Its change callback runs the
// synchronisation at once, so the choice reaches the record without waiting for the next draw. The
// hint of a line is its key with "_HINT" added.
ComboBox *BlendList(BaseWidget *Parent, int *Value, const char *Hint, const char *const *Keys, int n, float x,
                    float y, float w) {
    ComboBox *c = Add<ComboBox>(Parent, x, y, w, 19);
    if (c == nullptr) {
        return nullptr;
    }
    c->Value = Value;
    c->SetHint(Hint);
    for (int i = 0; i < n; i++) {
        c->AddLine(Keys[i], (std::string(Keys[i]) + "_HINT").c_str());
    }
    c->AddCallback(WN_ValueChanged, PanelCall0(&PI::ControlLayerStateChange), false);
    return c;
}

// Needs both the ID, which the callbacks carry, and the list index j, which decides whether
// merging down is offered.
void RowPanel(BaseWidget *Row, int ID, int j) {
    BaseWidget *P = Row->AssignPropPanel(true);
    if (P == nullptr) {
        return;
    }
    // Takes over the callback: it goes to the new line, or is deleted here when the line could not
    // be made. A null callback gives a line that does nothing when pressed.
    auto Bind = [P](const char *Key, const char *Hint, WBaseCallback *c) {
        BaseWidget *l = P->AddLine(Key, Hint, false);
        if (l != nullptr && c != nullptr) {
            l->AddCallback(WM_LeftDown, c, false);
        } else {
            delete c;
        }
        return l;
    };
    auto Menu = [ID](bool (PI::*F)(int)) { return PanelCall(F, ID); };
    auto Symm = [ID](int Op) {
        return new wpcallback<PI>(PI::instance(), &PI::OperateSymm, ID, Op);
    };
    auto Gap = [P] { P->AddPropPanelElement("", "", false); };
    Bind("SHOW_LAYER_BLENDING_LIST", "SHOW_LAYER_BLENDING_LIST_HINT", PanelCall(&PI::ShowSomeMenu, 24));
    Bind("DUPLICATE_LAYER", "DUPLICATE_LAYER", Menu(&PI::DuplicateLayer));
    Bind("DUPLICATE_WITH_FLIP", "DUPLICATE_WITH_FLIP_HINT", Symm(0));
    Bind("FLIP_LAYER", "FLIP_LAYER_HINT", Symm(1));
    Bind("COPY_BLUE_TO_RED", "COPY_BLUE_TO_RED_HINT", Symm(2));
    Bind("COPY_RED_TO_BLUE", "COPY_RED_TO_BLUE_HINT", Symm(3));
    Bind("Copy_channels", "Copy_channels_HINT", nullptr);
    Gap();
    Bind("MERGE_VISIBLE", "MERGE_VISIBLE_HINT", PanelCall0(&PI::MergeVisible));
    // The layer at index 1 lies directly on the base layer and gets no line for merging down; from
    // index 2 up it is offered.
    if (j > 1) {
        Bind("MERGE_DOWN", "MERGE_DOWN_HINT", Menu(&PI::MergeDown));
    }
    Bind("MERGE_UP", "MERGE_UP_HINT", Menu(&PI::MergeUp));
    Gap();
    Bind("FREEZE_TRANSP", "FREEZE_TRANSP_HINT", new wpcallback<PI>(PI::instance(), &PI::FreezeTr, ID, 0));
    Bind("FREEZE_TRANSP_INV", "FREEZE_TRANSP_INV_HINT", new wpcallback<PI>(PI::instance(), &PI::FreezeTr, ID, 1));
    // The extra draw callback dims the line while the layer has no linked layer.
    if (BaseWidget *l = Bind("APPLY_LMASK", "APPLY_LMASK_HINT", Menu(&PI::ApplyLMask))) {
        l->AddCallback(WM_Draw, PanelCall(&PI::ControlLMask, ID), false);
    }
    Bind("ApplyBlending", "ApplyBlending_HINT", Menu(&PI::ApplyBlending));
    Gap();
    Bind("COLOR2SPECULAR", "COLOR2SPECULAR_HINT", Menu(&PI::CopyColorToSpecular));
    Bind("INVERTCOLOR", "INVERTCOLOR_HINT", Menu(&PI::InvertColor));
    Bind("INVERTSPECULAR", "INVERTSPECULAR_HINT", Menu(&PI::InvertSpecular));
    Gap();
    Bind("FILLLAYER", "FILLLAYER_HINT", Menu(&PI::FillByColor));
    Bind("FILLLAYERTR", "FILLLAYERTRR_HINT", Menu(&PI::FillByColorNonTransparent));
    Gap();
    Bind("SETZEROHEIGHT", "SETZEROHEIGHT_HINT", Menu(&PI::SetZeroHeight));
    Bind("SETZEROCOLOR", "SETZEROCOLOR_HINT", Menu(&PI::SetZeroColor));
    Bind("SETZEROSPECULAR", "SETZEROSPECULAR_HINT", Menu(&PI::SetZeroSpecular));
}

// A row's right-click lines, made on its first right press: made for every row at once they
// were most of a rebuild's widgets.
bool BuildRowMenu(int ID) {
    BaseWidget *Row = BaseWidget::CurrentWidget;
    if (Row == nullptr) {
        return false;
    }
    // A live child named "PROPPANEL" means the lines were made by an earlier press, so a second
    // press adds none. Liveness is tested first, before the child's name is read.
    for (int i = 0; i < Row->SubWidgets.Count(); i++) {
        if (BaseWidget::IsLive(Row->SubWidgets[i]) && Row->SubWidgets[i]->Name == "PROPPANEL") {
            return false;
        }
    }
    // The callback knows only the ID, so the index is looked up at the time of the press. A layer
    // that has gone meanwhile gets no menu.
    for (int j = 0; j < PMS.LayerList.Count(); j++) {
        if (PMS.LayerList[j] != nullptr && PMS.LayerList[j]->LayerID == ID) {
            RowPanel(Row, ID, j);
            break;
        }
    }
    return false;
}

int LayersIcons() {
    // One kept texture ID per theme, so switching back and forth does not mix up the two pictures.
    static comms::cRenderCachedID Dark, Light;
    return IsDark() ? KeptTexture(Dark, "textures/dark/LayersIcons.tga")
                    : KeptTexture(Light, "textures/light/LayersIcons.tga");
}

void RebuildLayers(BaseWidget *w) {
    // The width is cut to whole pixels and written back, so all positions below are computed from
    // the same whole number.
    const int W = int(w->Width);
    w->Width = float(W);
    const float H = w->Height;
    w->DestroySubWidgets();
    w->Color = PI::Color;
    // L is where the blend lists begin. In a window of 200 pixels or less the sliders are left
    // out, L stays 0 and the lists take the full width.
    int L = 0;
    if (W > 200) {
        SimpleSlider *s[2] = {new SimpleSlider(AppOptions::InterfaceColor, &PI::ColorOpacity, 0, 1),
                              new SimpleSlider(AppOptions::InterfaceColor, &PI::GeometryModulator, 0, 2)};
        const char *Text[2] = {"COLOR_OPACITY", "GEOMETRY_MOD"};
        int Widest = 0;
        for (int k = 0; k < 2; k++) {
            if (s[k] == nullptr) {
                continue;
            }
            s[k]->X = 0, s[k]->Y = k == 0 ? -5.0f : 16.0f, s[k]->Width = float(W / 2), s[k]->Height = 26;
            s[k]->Caption.Assign(TextManager::GetText(Text[k]));
            w->AddSubWidget(s[k]);
            // AutoSize fits each slider to its translated caption; the wider result is then given
            // to both so that they line up. With a widest of 120 in a window of 300, L is 115 and
            // the lists run from 117 to 299.
            s[k]->AutoSize();
            Widest = std::max(Widest, int(s[k]->Width));
        }
        for (SimpleSlider *k : s) {
            if (k != nullptr) {
                k->Width = float(Widest);
            }
        }
        L = Widest - 5;
    }
    BlendList(w, &PI::LayerColorOp, "LAYER_COLOROP_HINT", ColorOps, 27, float(L + 2), -2, float(W - L - 3));
    BlendList(w, &PI::LayerDepthOp, "LAYER_DEPTHOP_HINT", DepthOps, 5, float(L + 2), 19, float(W - L - 3));
    const bool PerPixel = layerspanel::PerPixel();
    // The list gets what is left between the 42 pixels above it and the 27 below; a window of
    // height 200 leaves 131. With 16 pixels or less no list is made.
    if (H - 69 > 16) {
        BaseWidget *List = Add<BaseWidget>(w, 0, 42, float(W), H - 69);
        if (List != nullptr) {
            List->Init();
            List->X = 0, List->Y = 42, List->Width = float(W), List->Height = H - 69;
            const int n = PMS.LayerList.Count();
            // Runs from the end of the list to its start, so the topmost layer is the first row.
            // An empty slot still advances i and leaves its row blank.
            for (int j = n - 1, i = 0; j >= 0; j--, i++) {
                const OneLayerInfo *Rec = PMS.LayerList[j];
                if (Rec == nullptr) {
                    continue;
                }
                const int ID = Rec->LayerID;
                const float y = float(19 * i);
                PanelWidget *Row = Add<PanelWidget>(List, 0, y, float(W - 19), 19);
                if (Row == nullptr) {
                    continue;
                }
                Row->SetHint("SELECT_LAYER_HINT");
                // The drop commands read the ID back out of this name, so its form must stay
                // "layer" plus the number.
                Row->Name.print("layer%d", ID);
                Row->AddCallback(WM_Draw, PanelCall(&PI::ControlLayerBackground, ID), false);
                Row->AddCallback(WN_Dropped, PanelCall0(&PI::PlaceLayer), false);
                Row->AddCallback(WN_DragStarted, PanelCall0(&PI::LayerStartMove), false);
                Row->AddCallback(WN_DragEnded, PanelCall0(&PI::LayerEndMove), false);
                // Without a per-pixel store the base layer's row cannot be dragged, since that
                // layer has to stay at the bottom.
                if (PerPixel || j > 0) {
                    Row->AllowMotion(Row, false);
                }
                // Put in front of the other press callbacks, so the layer is selected before a
                // drag goes on. Dropping and trashing act on the current layer and depend on this.
                Row->AddFirstCallback(WM_LeftDown, PanelCall(&PI::ClickOnLayer, ID), false);
                BaseWidget *NameArea = Add<BaseWidget>(List, 26, y, float(W - 48), 19);
                if (NameArea != nullptr) {
                    NameArea->Init();
                    // The rectangle is given again after Init, so it holds whatever Init does to
                    // it.
                    NameArea->X = 26, NameArea->Y = y, NameArea->Width = float(W - 48), NameArea->Height = 19;
                    NameArea->Color = 0;
                }
                // The base layer gets its menu, eye and renaming only with a per-pixel store.
                if (j > 0 || PerPixel) {
                    Row->AddCallback(WM_RightDown, new wpcallback<PI>(PI::instance(), &BuildRowMenu, ID), false);
                    if (DrawTexRect *Eye = Add<DrawTexRect>(List, 10, y, 19, 19)) {
                        Eye->SetHint("TOGGLE_LAYER_VISIBILITY_HINT");
                        Eye->AddCallback(WM_Draw, PanelCall(&PI::ControlVisibleLayer, ID), false);
                        Eye->AddCallback(WM_LeftDown, PanelCall(&PI::ToggleLayerVisibility, ID), false);
                        // ControlVisibleLayer works on CurrentWidget, so the eye is made current
                        // to give it the right icon before its first draw.
                        Eye->PushCurrentWidget();
                        PI::instance()->ControlVisibleLayer(ID);
                        BaseWidget::PopCurrentWidget();
                    }
                    if (NameArea != nullptr) {
                        // Passes the list index, not the ID. It stays right because a change of
                        // the list's order or length changes the signature and the rows are made
                        // anew.
                        NameArea->AddCallback(WM_LeftDouble, PanelCall(&PI::RenameLayer, j), false);
                    }
                }
                if (TextWidget *Text = Add<TextWidget>(Row, 33, 0, float(W - 37), 19)) {
                    Text->Color = 0xFFFFFFFFu;
                    Text->Text.Assign(Rec->Name.cpchar() != nullptr ? Rec->Name.cpchar() : "");
                    Text->AddCallback(WM_Draw, PanelCall(&PI::ControlLayerName, j), false);
                }
            }
            List->AssignScroller("LAYERS");
        }
    }
    const float FW = float(int(float(W) - 4) + 3);
    // The footer's draw callback is what runs the synchronisation regularly: while the window is
    // drawn, edits of the sliders reach the record and outside changes reach the controls.
    if (FrameWidget *Footer = Add<FrameWidget>(w, 1, H - 23, FW, 20)) {
        Footer->AddCallback(WM_Draw, PanelCall0(&PI::ControlLayerStateChange), false);
    }
    if (PanelWidget *Strip = Add<PanelWidget>(w, 1, H - 22, FW, 26)) {
        Strip->Color = PI::Color;
    }
    static int Shader = -1;
    // Looked up once and kept for later rebuilds; while the answer is negative, the next rebuild
    // asks again.
    if (Shader < 0) {
        Shader = IRS->GetScreenShader("hud_smooth");
    }
    struct Button {
        const char *Hint;
        bool (PI::*Down)(int);
        bool Trash;
    };
    static const Button Buttons[6] = {
        {"ADD_NEW_LAYER_HINT", &PI::SelectCurrentLayer, false}, {"DELETE_LAYER_HINT", &PI::DeleteLayer, true},
        {"MERGE_DOWN_HINT", &PI::MergeDown, false},             {"DUPLICATE_LAYER", &PI::DuplicateLayer, false},
        {"MOVE_LAYER_UP_HINT", &PI::MoveLayerUp, false},        {"MOVE_LAYER_DOWN_HINT", &PI::MoveLayerDown, false},
    };
    const int Icons = LayersIcons();
    for (int n = 0; n < 6; n++) {
        // The icon only shows the picture. The clear panel laid over it afterwards takes the
        // presses, the hint and the hover colour.
        if (DrawTexRect *Icon = Add<DrawTexRect>(w, float(4 + 20 * n), H - 21, 16, 16)) {
            Icon->SetIcon(Icons, n, 16, 1);
            Icon->Shader = Shader;
        }
        PanelWidget *b = Add<PanelWidget>(w, float(2 + 20 * n), H - 22, 20, 20);
        if (b == nullptr) {
            continue;
        }
        b->Color = 0;
        b->SetHint(Buttons[n].Hint);
        b->AddCallback(WM_Draw, new wpcallback<PI>(PI::instance(), &PI::ShowMouseOver, int(0x60FFFFFF), 0), false);
        // For the first button -65536 asks SelectCurrentLayer to add a layer above the current
        // one; for the others -1 means the current layer.
        b->AddCallback(WM_LeftDown, PanelCall(Buttons[n].Down, n == 0 ? -65536 : -1), false);
        if (Buttons[n].Trash) {
            b->AddCallback(WN_Dropped, PanelCall0(&PI::TrashLayer), false);
        }
    }
}

BaseWidget *MakeWindow(const char *Name, BaseWidget **Slot) {
    *Slot = PI::CreatePopUpWindow(Name, Name, Rct{-200, 400, 200, 200}, true, 40, 3000, 50, 3000, false, false, true);
    // Registers the address of the pointer, not the window, so the slot must outlive it; the
    // callers pass static members.
    BaseWidget::AddImportantWidget(Slot);
    return *Slot;
}

// ---- the small main-window steps

bool ItemActivity(TextWidget *Line, int Mode) {
    if (Line == nullptr) {
        return false;
    }
    OneLayerInfo *Cur = Listed(PMS.CurrLayer);
    bool On;
    // Mode -2 enables the line when the blending settings of the current layer differ from the
    // values compared here, and leaves the text colour alone. Without a current record it falls
    // through to the general rule.
    if (Mode == -2 && Cur != nullptr) {
        const OneLayerInfo &L = *Cur;
        On = L.ColorOp != 0 || Unequal(L.ColorTransparency, 0) || Unequal(L.Brightness, 0) ||
             Unequal(L.DepthTransparency, 1) || Unequal(L.Contrast, 0) || Unequal(L.EmbossPower, 0);
        Line->Flags = On ? (Line->Flags | WidgetEnabled) : (Line->Flags & ~uint32_t(WidgetEnabled));
        return false;
    }
    // The base layer disables the line in the general rule. Mode 1 also disables it for the layer
    // at index 1, which has only the base layer beneath it.
    On = PMS.CurrLayer != 0;
    if (On && Mode == 1 && PMS.LayerList.Count() > 1 && At(1) != nullptr && At(1)->LayerID == PMS.CurrLayer) {
        On = false;
    }
    Line->TextColor = On ? 0xFFFFFFFFu : 0x60FFFFFFu;
    Line->Flags = On ? (Line->Flags | WidgetEnabled) : (Line->Flags & ~uint32_t(WidgetEnabled));
    return false;
}

} // namespace

namespace layerspanel {

// One render target with a paint store is enough. The base layer's row then gets the same menu,
// eye and dragging as the others.
bool PerPixel() {
    for (int i = 0; i < PMS.RenderTargets.Count(); i++) {
        if (PMS.RenderTargets[i] != nullptr && PMS.RenderTargets[i]->PaintStore != nullptr) {
            return true;
        }
    }
    return false;
}

int ListSignature(float LayersW, float LayersH) {
    uint32_t S = uint32_t(PMS.LayerList.Count());
    for (int k = 1; k <= PMS.LayerList.Count(); k++) {
        const OneLayerInfo *L = PMS.LayerList[k - 1];
        // Weighting each ID by its place makes a change of order count: IDs 0 and 3 give 2 + 1 + 8
        // = 11, swapped they give 2 + 4 + 2 = 8. Unsigned arithmetic lets large sums wrap without
        // trouble.
        S += uint32_t(k) * uint32_t((L != nullptr ? L->LayerID : 0) + 1);
    }
    // A width of -1 means there is no window. Otherwise its size is part of the signature, so
    // resizing rebuilds the rows. The sum goes through a 64-bit integer so that a value beyond 32
    // bits converts properly.
    if (LayersW >= 0) {
        return int(uint32_t(int64_t(double(int32_t(S)) + LayersW + LayersH)));
    }
    return int32_t(S);
}

int OptionsSignature(float LayersW, float LayersH, float BlendingW, float BlendingH) {
    // The address changes when another layer is selected or when the record is replaced, and in
    // both cases the controls would otherwise stay bound to the old record.
    uint32_t T = AddressWord(Listed(PMS.CurrLayer));
    for (int k = 1; k <= PMS.LayerList.Count(); k++) {
        const OneLayerInfo *L = PMS.LayerList[k - 1];
        if (L != nullptr) {
            // Name lengths are included so that a rename to a longer or shorter name refills the
            // list of link choices.
            T += uint32_t(L->Name.Length()) + uint32_t(k) * uint32_t(L->LayerID + 1);
        }
    }
    if (BlendingW >= 0) {
        T += uint32_t(int64_t(BlendingW + BlendingH));
    }
    if (LayersW >= 0) {
        T += uint32_t(int64_t(LayersW + LayersH));
    }
    return int32_t(T);
}

int SelectCurrentLayer(int a) {
    PolyMesh &m = PMS;
    // A negative number adds a layer instead of selecting one: -1 asks for list position 0 and -3
    // for position 2, while -65536 means at the current layer. Adding answers 0 and selecting 1.
    if (a < 0) {
        m.StoreLayersInfo(m.LayersBackupText);
        int p = -a - 1;
        if (a == -65536) {
            p = PositionOf(m.CurrLayer);
            // A current layer missing from the list: the new one goes on top.
            if (p < 0) {
                p = m.LayerList.Count() - 1;
            }
        }
        // The undo step is made before AddLayer runs, from the text stored while the list was
        // still unchanged. Only if a layer was made does the selection follow, through the
        // ordinary path that also loads the mirror.
        DropListStep(m.CurrLayer);
        if (m.AddLayer(true, p, -1) >= 0) {
            SelectCurrentLayer(m.CurrLayer);
        }
        return 0;
    }
    BasicTool *Tool = BasicTool::ActiveTool();
    if (Tool != nullptr && Tool->UseVertexBasedShader() && WarnOnSelect) {
        // The question comes up only for tools that use the vertex-based shader. The answer 2
        // stops it for later selections, but the layer is selected either way.
        if (FileCommands_Services::Ask("CURR_LAYER_WARN", "WARNING", StdButtons::OkNoShow(), 0, nullptr) == 2) {
            WarnOnSelect = false;
        }
    }
    m.SetActiveLayer(a);
    OneLayerInfo *L = m.GetLayer(a);
    if (L != nullptr) {
        // Reloads the mirror after the layer has become active, so the controls show its values
        // and not those of the previous one.
        LoadMirror(*L);
    }
    return 1;
}

// Makes layer IDs unique and non-negative, as lookups by ID would otherwise find the wrong record.
// The first layer holding an ID keeps it; later holders get one above the largest in use. IDs 0,
// 4, 4, -1 become 0, 4, 5, 6. A list already in order is only read, so this may run often.
void FixLayers(PolyMesh *Mesh) {
    if (Mesh == nullptr) {
        return;
    }
    ClassArray<OneLayerInfo> &List = Mesh->LayerList;
    std::unordered_set<int> Seen;
    bool Renamed = false;
    for (int i = 0; i < List.Count(); i++) {
        OneLayerInfo *L = List[i];
        if (L == nullptr) {
            continue;
        }
        const int Old = L->LayerID;
        if (Old >= 0 && Seen.insert(Old).second) {
            continue;
        }
        // Searched anew for each repair, because an ID handed out just before has raised the
        // maximum.
        int Largest = 0;
        for (int k = 0; k < List.Count(); k++) {
            if (List[k] != nullptr) {
                Largest = std::max(Largest, List[k]->LayerID);
            }
        }
        const int Fresh = Largest + 1;
        // With no number left, the layer keeps its old ID and the rest of the list is still
        // examined.
        if (Fresh > MaxLayerID) {
            comms::CoreError("No free layer ID for layer %d", Old);
            continue;
        }
        L->LayerID = Fresh;
        Seen.insert(Fresh);
        Renamed = true;
        // A repeated ID's blocks belong to whichever record they point at; only a negative ID
        // is also matched by value, its blocks having no other owner.
        auto Mine = [L, Old](int ID, const OneLayerInfo *Owner) { return Owner == L || (Old < 0 && ID == Old); };
        // Blocks store the ID beside the owner's pointer, so the face grids and the tiles of the
        // per-pixel stores have to be renumbered along with the record.
        for (int f = 0; f < Mesh->Faces.Count(); f++) {
            FaceInfo &F = Mesh->Faces[f];
            for (int k = 0; k < F.Layers.Count(); k++) {
                if (Mine(F.Layers[k].LayerID, F.Layers[k].Layer)) {
                    F.Layers[k].LayerID = Fresh;
                    F.Layers[k].Layer = L;
                }
            }
        }
        for (int t = 0; t < Mesh->RenderTargets.Count(); t++) {
            if (ModelPointsScope *Store = Mesh->GetMPS(t)) {
                Store->ForEachTile([&](MapQuad *Tile) {
                    for (int k = 0; Tile != nullptr && k < Tile->Layers.Count(); k++) {
                        LayerQuad *b = Tile->Layers[k];
                        if (b != nullptr && Mine(b->LayerID, b->Layer)) {
                            b->LayerID = Fresh;
                            b->Layer = L;
                        }
                    }
                });
            }
        }
    }
    if (Renamed) {
        // The table gives an ID's place plus one, with 0 for an ID not in use, and is filled again
        // from scratch. IDs 0, 4, 5 give 1, 0, 0, 0, 2, 3.
        Mesh->LayerPosByID.Clear();
        int Largest = 0;
        for (int k = 0; k < List.Count(); k++) {
            if (List[k] != nullptr) {
                Largest = std::max(Largest, List[k]->LayerID);
            }
        }
        Mesh->LayerPosByID.Add(0, Largest + 1);
        for (int k = 0; k < List.Count(); k++) {
            if (List[k] != nullptr) {
                Mesh->LayerPosByID[List[k]->LayerID] = k + 1;
            }
        }
    }
}

// A replaceable function, by default the mesh's own; ControlLayerStateChange calls the
// invalidation through it.
void (*InvalidateLayer)(PolyMesh &Mesh, int ID) = [](PolyMesh &Mesh, int ID) { Mesh.InvalidateLayer(ID); };

void ControlLayerStateChange() {
    PolyMesh &m = PMS;
    if (m.CurrLayer == -1 || m.LayerList.Count() == 0) {
        return;
    }
    // Runs before the record is fetched by ID, so a repeated ID cannot lead the edits to another
    // layer.
    FixLayers(&m);
    OneLayerInfo *L = m.GetLayer(m.CurrLayer);
    if (L == nullptr) {
        return;
    }
    const int ID = m.CurrLayer;
    bool Changed = false;
    for (const FloatLink &f : Floats) {
        if (Unequal(*f.Control, *f.Shadow)) {
            // The list text is stored before the record changes, since it is what undo goes back
            // to. If the slider goes from 1 to 0.5 while the shadow is still 1, record and shadow
            // become 0.5. If instead undo changed the record, control equals shadow and both are
            // reloaded.
            m.StoreLayersInfo(m.LayersBackupText);
            *f.Shadow = L->*f.Member = *f.Control;
            DropListStep(ID);
            Changed = true;
        } else {
            *f.Control = *f.Shadow = L->*f.Member;
        }
    }
    // Locking transparency changes no composited result: it makes no undo step and does not set
    // Changed.
    if (PI::LockLayerTransp != PI::LockLayerTransp1) {
        PI::LockLayerTransp1 = L->LockTransparency = PI::LockLayerTransp;
    } else {
        PI::LockLayerTransp = PI::LockLayerTransp1 = L->LockTransparency;
    }
    for (const IntLink &i : Ints) {
        if (*i.Control != *i.Shadow) {
            // Only stores the text here; the undo step for these members is made at the end of the
            // function.
            m.StoreLayersInfo(m.LayersBackupText);
            *i.Shadow = L->*i.Member = *i.Control;
            Changed = true;
        } else {
            *i.Control = *i.Shadow = L->*i.Member;
        }
    }
    if (PI::InverseLinkage != PI::InverseLinkage1) {
        m.StoreLayersInfo(m.LayersBackupText);
        PI::InverseLinkage1 = L->InverseLinkage = PI::InverseLinkage;
        DropListStep(ID);
        Changed = true;
    } else {
        PI::InverseLinkage = PI::InverseLinkage1 = L->InverseLinkage;
    }
    if (!Changed) {
        return;
    }
    SurfaceModificator::ClearSculptHash();
    // Reached only after a real edit, so an ordinary draw without changes does not invalidate the
    // layer.
    InvalidateLayer(m, ID);
    DropListStep(ID);
}

void ToggleLayerVisibility(int ID, bool Alt) {
    PolyMesh &m = PMS;
    m.StoreLayersInfo(m.LayersBackupText);
    if (!Alt) {
        m.SetVisible(ID, !m.GetVisible(ID));
    } else {
        // With Alt the first click shows layer ID alone and remembers which were visible; the next
        // one brings those back, together with ID. If layers 1 and 3 were visible, Alt on 2 leaves
        // only 2, and a second Alt on 2 shows 1, 2 and 3. The layer at list index 0 is not
        // touched.
        const bool Solo = HidLay.Count() == 0;
        if (Solo) {
            for (int i = 1; i < m.LayerList.Count(); i++) {
                if (At(i) != nullptr && At(i)->Visible) {
                    HidLay.Add(At(i)->LayerID);
                }
            }
        }
        // Visibility changes re-composite: collect first, the list does not change meanwhile.
        for (int i = 1; i < m.LayerList.Count(); i++) {
            OneLayerInfo *L = At(i);
            if (L == nullptr) {
                continue;
            }
            bool Show = L->LayerID == ID;
            for (int k = 0; !Solo && !Show && k < HidLay.Count(); k++) {
                Show = HidLay[k] == L->LayerID;
            }
            // Only real changes are passed on, because each one re-composites.
            if (L->Visible != Show) {
                m.SetVisible(L->LayerID, Show);
            }
        }
        if (!Solo) {
            HidLay.Clear();
        }
    }
    DropListStep(ID);
}

// Ends the solo view without restoring anything; the next Alt click then starts a new one.
void ClearHideHistory() { HidLay.Clear(); }

void ControlItemActivity(TextWidget *Line, int Mode) { ItemActivity(Line, Mode); }

void ControlLMask(TextWidget *Line, int ID) {
    if (Line == nullptr) {
        return;
    }
    const OneLayerInfo *L = Listed(ID == -1 ? PMS.CurrLayer : ID);
    // Only the colour is changed to show that there is no linked layer; the line's enabled flag is
    // left as it was.
    Line->TextColor = L != nullptr && L->LinkedLayer != -1 ? 0xFFFFFFFFu : 0x60FFFFFFu;
}

} // namespace layerspanel

// ---- PenInterface's members

BaseWidget *PI::CreateLayersInterface() {
    // A second call answers the existing window, so the panels are not created twice.
    if (LayersMenu != nullptr) {
        return LayersMenu;
    }
    // A picture dropped on the layers becomes a layer of its own.
    MakeWindow("Layers", &LayersMenu)
        ->AddCallback(WN_FileDropped, new wpcallback<PI>(PI::instance(), &OnDropTextureLayer), false);
    MakeWindow("Blending", &LayersOptionsMenu);
    return LayersMenu;
}

void PI::DrawLayersInterface() {
    if (PMS.CurrLayer == -1) {
        return;
    }
    BaseWidget *Lw = BaseWidget::IsLive(LayersMenu) ? LayersMenu : nullptr;
    BaseWidget *Bw = BaseWidget::IsLive(LayersOptionsMenu) ? LayersOptionsMenu : nullptr;
    // A missing window is passed on as width -1, which the signature functions read as leave the
    // size out.
    const float LW = Lw != nullptr ? Lw->Width : -1, LH = Lw != nullptr ? Lw->Height : 0;
    const float BW = Bw != nullptr ? Bw->Width : -1, BH = Bw != nullptr ? Bw->Height : 0;
    const int T = layerspanel::OptionsSignature(LW, LH, BW, BH);
    if (T != prevLOHASH && Bw != nullptr) {
        RebuildBlending(Bw);
        prevLOHASH = T;
    }
    const int S = layerspanel::ListSignature(LW, LH);
    // While the window is hidden its signature is not recorded, so changes made meanwhile still
    // cause a rebuild once it is shown again.
    if (S != prevHASH && Lw != nullptr && Lw->IsVisible()) {
        RebuildLayers(Lw);
        prevHASH = S;
    }
}

bool PI::ControlLayerStateChange() {
    layerspanel::ControlLayerStateChange();
    return false;
}

bool PI::ToggleLayerVisibility(int ID) {
    layerspanel::ToggleLayerVisibility(ID, _ALT() != 0);
    return true;
}

bool PI::ControlLayerBackground(int ID) {
    BaseWidget *w = BaseWidget::CurrentWidget;
    if (w == nullptr) {
        return false;
    }
    w->CursorKind = -1;
    const bool Over = PointerOver(w);
    // The colour is computed on each draw, so selecting another layer moves the highlight without
    // rebuilding the rows.
    w->Color = ID == PMS.CurrLayer || Over ? AppOptions::HighlightColor : 0;
    return false;
}

bool PI::ControlVisibleLayer(int ID) {
    auto *Eye = dynamic_cast<DrawTexRect *>(BaseWidget::CurrentWidget);
    if (Eye != nullptr) {
        const OneLayerInfo *L = Listed(ID);
        // A layer that is no longer listed is shown with the icon of a hidden one.
        Eye->SetIcon(IconsTexture, L != nullptr && L->Visible ? 42 : 43, 4, 16);
    }
    return false;
}

bool PI::ControlLayerName(int Index) {
    auto *Text = dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget);
    if (Text == nullptr) {
        return false;
    }
    const OneLayerInfo *L = At(Index);
    const char *Name = L != nullptr && L->Name.cpchar() != nullptr ? L->Name.cpchar() : "";
    // The text is assigned only when it differs, so an unchanged name costs just a comparison on
    // each draw. This is also how a rename of equal length reaches the row.
    if (std::strcmp(Text->Text.cpchar() != nullptr ? Text->Text.cpchar() : "", Name) != 0) {
        Text->Text.Assign(Name);
    }
    Text->OwnColor = 1;
    const bool Over = PointerOver(Text);
    Text->TextColor = Over || (L != nullptr && L->LayerID == PMS.CurrLayer) ? AppOptions::FontHighlightColor
                                                                           : AppOptions::FontColor;
    if (BaseWidget *Row = Text->GetParentWidget()) {
        const bool Dragged = MovingRoot == Row;
        // Only a row that has a background is touched: 0xFF336699 becomes 0x80336699 while dragged
        // and goes back to full alpha afterwards, while a clear row stays clear.
        if ((Row->Color >> 24) >= 0x80) {
            Row->Color = (Row->Color & 0x00FFFFFFu) | (Dragged ? 0x80000000u : 0xFF000000u);
        }
    }
    return false;
}

bool PI::LayerStartMove() {
    if (BaseWidget *w = BaseWidget::CurrentWidget) {
        LMoveX = w->X, LMoveY = w->Y;
    }
    return false;
}

bool PI::LayerEndMove() {
    if (BaseWidget *w = BaseWidget::CurrentWidget) {
        // Dragging moves only the widget. The real order changes through the drop callback, and a
        // changed list then rebuilds the rows.
        w->X = LMoveX, w->Y = LMoveY;
    }
    return false;
}

void PI::WarnPaintiongOnInvisibleLayer() {
    if (InvWarn == nullptr) {
        return;
    }
    ShowFloatingWarning(TextManager::GetText("PAINT_INVIS_LAYER"), 2000);
}

void PI::OnToggleVisibility(int Object) {
    PolyMesh &m = PMS;
    if (Object < 0 || Object >= m.Objects.Count() || m.Objects[Object] == nullptr) {
        return;
    }
    // A face is shown only if its object and its material are both visible; an index without a
    // material hides it.
    const bool ObjectShown = m.Objects[Object]->Visible;
    for (int f = 0; f < m.Faces.Count(); f++) {
        FaceInfo &F = m.Faces[f];
        if (F.ObjIndex != Object) {
            continue;
        }
        const OneMaterial *Mtl = F.MtlIndex < m.Materials.Count() ? m.Materials[F.MtlIndex] : nullptr;
        F.Visible = ObjectShown && Mtl != nullptr && Mtl->Visible ? 1 : 0;
    }
    hash_context c;
    for (int i = m.CellMeshes.next_i(c); i != -1; i = m.CellMeshes.next_i(c)) {
        if (MeshInCell *Cell = *m.CellMeshes.elem(i)) {
            // The flag is cleared on the cell meshes before CreateMeshes runs, because the visible
            // faces in them may have changed.
            Cell->Refined = false;
        }
    }
    m.CreateMeshes();
}

bool PI::AssignCurLayerName() {
    auto *Text = dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget);
    const OneLayerInfo *L = Listed(PMS.CurrLayer);
    if (Text != nullptr && L != nullptr) {
        const char *Name = L->Name.cpchar() != nullptr ? L->Name.cpchar() : "";
        if (std::strcmp(Text->Text.cpchar() != nullptr ? Text->Text.cpchar() : "", Name) != 0) {
            Text->Text.Assign(Name);
        }
    }
    return false;
}

bool PI::OnLinkChange() {
    auto *Box = dynamic_cast<ComboBox *>(BaseWidget::CurrentWidget);
    if (Box != nullptr) {
        const OneLayerInfo *L = At(Box->Selected - 1);
        LinkedLayer = Box->Selected <= 0 || L == nullptr ? -1 : L->LayerID;
    }
    return false;
}

bool PI::OnLinkPaint() {
    auto *Box = dynamic_cast<ComboBox *>(BaseWidget::CurrentWidget);
    const OneLayerInfo *L = Listed(PMS.CurrLayer);
    if (Box != nullptr) {
        const int p = L != nullptr && L->LinkedLayer != -1 ? PositionOf(L->LinkedLayer) : -1;
        Box->Selected = p + 1;
    }
    return false;
}

void LayersPanel_InstallHooks() {
    using MC = MenuCommand;
    auto &T = cMenu_Services::Commands;
    // True means a layer was selected, false that one was added.
    T[int(MC::SelectCurrentLayer)] = [](intptr_t a, intptr_t) { return layerspanel::SelectCurrentLayer(int(a)) != 0; };
    T[int(MC::ControlItemActivity)] = [](intptr_t Mode, intptr_t) {
        // The cast gives null when the current widget is not a text line, and the function then
        // does nothing.
        layerspanel::ControlItemActivity(dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget), int(Mode));
        return false;
    };
    T[int(MC::ControlLMask)] = [](intptr_t ID, intptr_t) {
        layerspanel::ControlLMask(dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget), int(ID));
        return false;
    };
    cInterface_Services::CreateLayersInterface = [] { PI::CreateLayersInterface(); };
    cShell_Services::DrawLayersInterface = PI::DrawLayersInterface;
    SceneFile_Services::FixLayers = layerspanel::FixLayers;
    cPaintMesh_Services::SelectCurrentLayer = [](int ID) { layerspanel::SelectCurrentLayer(ID); };
    cPaintMesh_Services::ClearHideHistory = layerspanel::ClearHideHistory;
    cTool_Services::WarnPaintiongOnInvisibleLayer = PI::WarnPaintiongOnInvisibleLayer;
    // Installs the layer commands too, so a single call at start-up serves both.
    LayerCommands_InstallHooks();
}
