// The voxel tool's options bar, tool panel, pop-up menu lines and the "VoxTree" layer window.
#include "app/MC/tools/ShadersPanel.h"
#include "app/MC/tools/VoxToolAppServices.h"
#include "app/MC/voxel/LayerCache.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelExtension.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/options/AppOptions.h"
#include "app/panels/ToolPanels.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/PropertyPanels.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Builds the voxel tool's on-screen controls and binds many of them by address, so a slider or
// check points straight at a field of the tool or pen. CreateToolset chooses the bar's controls
// from the current mode, while the tool panel's draw callback marks the pressed buttons by
// counting widgets in tree order. ProcessVoxTree compares a hash of the layer tree and layer names
// with vthash, and rebuilds the layer window when they differ or the window is not live. An
// extension may take over the bar or the panel by returning true.
int VoxelSculptTool::vthash = -1;

namespace {

using T = cTool_Services;

bool In(int m, std::initializer_list<int> l) {
    for (int v : l) {
        if (v == m) {
            return true;
        }
    }
    return false;
}

// A text of the bar that toggles Flag, 20 pixels wider than its text.
void Toggle(bool *Flag, const char *Name, const char *Hint) {
    // dynamic_cast of a null pointer gives null, so a text that was not created and a widget of
    // another type are both skipped. CheckValue keeps the flag's address, so Flag must outlive the
    // text; callers pass fields of the tool.
    if (auto *t = dynamic_cast<TextWidget *>(PenInterface::AddToolsetText(Name, Hint))) {
        t->CheckValue = Flag;
        t->Width += 20;
    }
}

struct ComboLine {
    const char *Name, *Hint;
};

// Value is bound by address and must outlive the box. The list itself lives only for the duration
// of the call, so its lines are added here and not kept; the strings in it are literals.
void Combo(const char *Hint, int Width, int *Value, std::initializer_list<ComboLine> Lines) {
    if (ComboBox *c = PenInterface::AddToolsetComboBox(Hint, Width)) {
        c->Value = Value;
        for (const ComboLine &l : Lines) {
            c->AddLine(l.Name, l.Hint);
        }
    }
}

void ExtrudeDirection(int *Value, bool WithInitial) {
    T::AddToolsetText("ExtrudeDir", "ExtrudeDir_HINT");
    if (ComboBox *c = PenInterface::AddToolsetComboBox("ExtrudeDir_HINT", 80)) {
        c->Value = Value;
        const ComboLine Lines[] = {{"AverageNormal", "AverageNormal_HINT"}, {"ViewDir", "ViewDir_HINT"},
                                   {"seAlongX", "seAlongX_HINT"},           {"seAlongY", "seAlongY_HINT"},
                                   {"seAlongZ", "seAlongZ_HINT"},           {"VertexNormal", "VertexNormal_HINT"},
                                   {"InitialVertexNormal", "InitialVertexNormal_HINT"}};
        // InitialVertexNormal is last in the table, so leaving it out keeps the other six at the
        // same positions in both variants.
        for (int i = 0; i < (WithInitial ? 7 : 6); i++) {
            c->AddLine(Lines[i].Name, Lines[i].Hint);
        }
    }
    PenInterface::AddToolsetDelimiter();
}

// The null test comes first because strstr needs a real string. Part may stand anywhere in the
// name.
bool Contains(const BaseWidget *w, const char *Part) {
    return w->Name.cpchar() != nullptr && std::strstr(w->Name.cpchar(), Part) != nullptr;
}

// Depth first, a widget before its children.
template <class F> void Walk(BaseWidget *w, F &&Visit) {
    // Covers an empty root as well as a null child, so callers need no test. The fixed visiting
    // order matters: the FindFunctions methods number buttons by it.
    if (w == nullptr) {
        return;
    }
    Visit(w);
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        Walk(w->SubWidgets[i], Visit);
    }
}

// The window's ten buttons: their icon cells and hints.
constexpr int BtnCells[10] = {0, 1, 3, 6, 7, 8, 9, 10, 11, 14};
// Shares its index with BtnCells and with the Press table in ProcessVoxTree, so a button is moved
// in all three together. That loop also treats indices 1 and 9 specially.
const char *const BtnHints[10] = {"ADD_NEW_LAYER_HINT", "DELETE_LAYER_HINT", "DUPLICATE_LAYER",
                                  "EditCurrObjShaderParam_HINT", "CloneSpace_HINT", "MakeSymm_HINT",
                                  "IncRes_HINT", "CloneDegrade_HINT", "Clear_HINT", "Cache_HINT"};

// The callback is tied to the root, not to a layer that may be deleted. F gets no argument, so it
// has to find its layer through shared state.
WBaseCallback *Run(void (*F)()) { return new wpcallback<VoxTreeBranch>(&RootVTree, F); }

// Gives MakeSymm the plain function form that Run takes; IncRes does the same for
// IncreaseResolution.
void SymmCopy() { m_VoxelSculptTool.MakeSymm(); }
void IncRes() { m_VoxelSculptTool.IncreaseResolution(); }

// The shape of the tree as the structure hash sees it: every node's address and class mask,
// the children only under nodes whose mask shows them.
void ShapeOf(VoxTreeBranch *b, std::vector<uintptr_t> &Out) {
    // A root of mask 1 with two children of mask 0 gives seven words: root, 1, 2, first child, 0,
    // second child, 0. The count keeps different nestings from producing the same list. Children
    // are followed without a test, so ChildObjects must hold no null.
    const unsigned Mask = b->GetClassMask();
    Out.push_back(reinterpret_cast<uintptr_t>(b));
    Out.push_back(Mask);
    if ((Mask & 1) != 0) {
        Out.push_back(uintptr_t(b->ChildObjects.Count()));
        for (int i = 0; i < b->ChildObjects.Count(); i++) {
            ShapeOf(b->ChildObjects[i], Out);
        }
    }
}

// GetClassHW of the root reads nothing but that shape (member addresses, masks and the shown
// children, never values), so it is computed again only when the shape changed.
uint32_t TreeStructureHash() {
    // Static so that both lists keep their memory between calls; ProcessVoxTree asks for the hash
    // on each call, and an unchanged tree then costs a walk and a compare.
    static std::vector<uintptr_t> Key, Now;
    static uint32_t Hash = 0;
    static bool Known = false;
    Now.clear();
    ShapeOf(&RootVTree, Now);
    if (!Known || Now != Key) {
        // The new shape becomes the key, and the old key's buffer is reused as Now, which is
        // cleared on the next call.
        Key.swap(Now);
        Hash = uint32_t(GetClassHW(&RootVTree, &RootVTree));
        Known = true;
    }
    return Hash;
}

} // namespace

// Controls are added in the order of the calls: plane drawing, extension, mode switches, mode
// sliders, extrusion direction, then pen controls. The plane group stands before the extension's
// turn, so it stays even when the extension replaces the rest.
void VoxelSculptTool::CreateToolset() {
    const int m = CurrentMode;
    if ((m >= 33 && m <= 36) || GeneralPen::SelectionMode != 0) {
        PenInterface::AddToolsetChecker(&mDrawOnPlane, "DrawOnPlane", "DrawOnPlane_HINT");
        if (BaseWidget *b = PenInterface::AddToolsetButton(TextManager::GetText("Params"), "DrawOnPlaneParams_HINT")) {
            b->AddCallback(WM_LeftDown, new wpcallback<VoxelSculptTool>(this, &VoxelSculptTool::EditRectDrawParams),
                           false);
        }
        PenInterface::AddToolsetDelimiter();
    }
    // True means the extension has built the bar, and none of the controls below are added, pen
    // controls included. False goes on with the standard ones.
    if (VoxelExtension::Current != nullptr && VoxelExtension::Current->CreateToolset()) {
        return;
    }
    if (m == 4 || m == 9) {
        Toggle(&DoubleSided, "DoubleSided", "DoubleSided_HINT");
        PenInterface::AddToolsetDelimiter();
    }
    // The range test must precede the index. Each mode has its own flag in the array, so inverting
    // one mode leaves the others as they were.
    if (AllowInvertAction() && m >= 0 && m < VoxInvertModes) {
        Toggle(&InvertAtoolAction[m], "InvertToolAction", "InvertToolAction_HINT");
        PenInterface::AddToolsetDelimiter();
    }
    // A mode without a case here still gets the shared controls below.
    switch (m) {
    case 0:
        T::AddToolsetSlider("GrowPower", "GrowPower_HINT", 160, &GrowPower, 0, 1);
        PenInterface::AddToolsetDelimiter();
        T::AddToolsetSlider("ThawPower", "ThawPower_HINT", 160, &ThawPower, 0, 1);
        PenInterface::AddToolsetDelimiter();
        break;
    case 11:
        Toggle(&SoftScrape, "SoftScrape", "SoftScrape_HINT");
        PenInterface::AddToolsetDelimiter();
        break;
    case 14:
        Combo("MeasureAlign_HINT", 100, &MeasureAlign,
              {{"MeasNoAlign", nullptr},
               {"MeasAlongX", nullptr},
               {"MeasAlongY", nullptr},
               {"MeasAlongZ", nullptr},
               {"MeasInXY", nullptr},
               {"MeasInYZ", nullptr},
               {"MeasInZX", nullptr}});
        break;
    case 27:
    case 28:
    case 29: PenInterface::AddToolsetSlider11("SplitBorderWidth", "SplitBorderWidth_HINT", 120, &SplitBorderWidth, 0, 1); break;
    case 35:
        T::AddToolsetSlider("SmoothSpeed", "Smooth_HINT", 120, &SnakeSmoothSpeed3, 0, 5);
        PenInterface::AddToolsetChecker(&StickToGround, "StickToGround", "StickToGround_HINT");
        PenInterface::AddToolsetDelimiter();
        break;
    // Shares StickToGround with mode 35 but has its own smoothing speed, so changing the speed in
    // one mode does not affect the other.
    case 36:
        T::AddToolsetSlider("SmoothSpeed", "Smooth_HINT", 120, &SnakeSmoothSpeed4, 0, 5);
        PenInterface::AddToolsetDelimiter();
        PenInterface::AddToolsetChecker(&StickToGround, "StickToGround", "StickToGround_HINT");
        Combo("MuscleType_HINT", 100, &MuscleType, {{"Muscle1", nullptr}, {"Muscle2", nullptr}, {"Tendon", nullptr}});
        PenInterface::AddToolsetDelimiter();
        break;
    case 41:
        T::AddToolsetSlider("PinchPower", "PinchPower_HINT", 160, &PinchPower, 0, 1);
        PenInterface::AddToolsetDelimiter();
        break;
    case 42:
        T::AddToolsetSlider("FollowDegree", "FollowDegree_HINT", 160, &FollowDegree, 0, 1);
        PenInterface::AddToolsetDelimiter();
        break;
    case 52:
        PenInterface::AddToolsetChecker(&AsAirbrush, "AsAirbrush", "AsAirbrush_HINT");
        PenInterface::AddToolsetDelimiter();
        break;
    case 43:
        PenInterface::AddToolsetChecker(&DontLiftEdges, "DontLiftEdges", "DontLiftEdges_HINT");
        PenInterface::AddToolsetDelimiter();
        T::AddToolsetSlider("PlaneSoftness", "PlaneSoftness_HINT", 160, &FlattenSoftness, 0, 1);
        PenInterface::AddToolsetDelimiter();
        T::AddToolsetSlider("Sampling", "Sampling_HINT", 160, &NormalsSampling, 0, 2);
        PenInterface::AddToolsetDelimiter();
        break;
    // DontLiftEdges is the same field as in mode 43, while the softness is separate.
    case 44:
        PenInterface::AddToolsetChecker(&DontLiftEdges, "DontLiftEdges", "DontLiftEdges_HINT");
        PenInterface::AddToolsetDelimiter();
        T::AddToolsetSlider("PlaneSoftness", "PlaneSoftness_HINT", 160, &FlattenSoftness2, 0, 1);
        PenInterface::AddToolsetDelimiter();
        break;
    default: break;
    }
    // Modes 49 to 51 are tested first, so at most one direction group appears even when a
    // selection mode is on too. The two groups write different fields.
    if (m >= 49 && m <= 51) {
        ExtrudeDirection(&SurfExtrudeDir2, true);
    } else if (GeneralPen::SelectionMode != 0) {
        ExtrudeDirection(&SurfExtrudeDir, false);
    }
    T::AddToolsetPenControls(true, true);
    // Modes outside the list get the depth controls and listed ones the smoothing controls, except
    // 14, which is listed but excluded below and gets neither. Mode 44 thus gets depth, and mode
    // 43 smoothing.
    if (!In(m, {0, 11, 14, 27, 28, 29, 41, 42, 43, 52})) {
        T::AddToolsetDeepControls(true);
    } else if (m != 14) {
        PenInterface::AddToolsetPenIcon(&GeneralPen::AllowSmoothVariation, "ALLOW_SMOOTH_VAR_HINT");
        T::AddToolsetSlider("SMOOTH_DEG", "SMOOTH_DEG_HINT", 100, &GeneralPen::SmoothDegree, 0, 1);
        PenInterface::AddToolsetDelimiter();
    }
    if (m == 16) {
        T::AddToolsetSlider("MASK_OPACITY", "MASK_OPACITY_HINT", 120, &GeneralPen::ColorOpacity, 0, 2);
    }
}

void VoxelSculptTool::CreateInterface(BaseWidget *Panel) {
    if (VoxelExtension::Current != nullptr && VoxelExtension::Current->CreateInterface(Panel)) {
        return;
    }
    // With nothing editable the panel is not created at all, and no draw callback is set.
    if (GetAmountOfEditableElements(this, 7) == 0) {
        return;
    }
    if (BaseWidget *w = T::AddToolClassPanel("VOX_SCULPT_TOOL", this)) {
        // Rescanning on draw lets the pressed marks follow a mode or primitive that was changed
        // elsewhere, without a notification.
        w->AddCallback(WM_Draw, new wpcallback<VoxelSculptTool>(this, &VoxelSculptTool::ReScan), false);
    }
}

// Needs CurrentWidget to be the panel, as in its draw callback. ButtonCounter is shared by the
// three passes and each numbers its own group of buttons, so it must return to 0 before each.
void VoxelSculptTool::ReScan() {
    ButtonCounter = 0;
    FindFunctions(BaseWidget::CurrentWidget);
    ButtonCounter = 0;
    FindFunctions1(BaseWidget::CurrentWidget);
    ButtonCounter = 0;
    FindFunctions2(BaseWidget::CurrentWidget);
}

void VoxelSculptTool::FindFunctions(BaseWidget *Root) {
    Walk(Root, [this](BaseWidget *w) {
        auto *f = dynamic_cast<FrameWidget *>(w);
        if (f != nullptr && Contains(w, "$SCULP")) {
            // The button's place in the walk is its mode number: with CurrentMode 2 the third
            // match is pressed and the others are released. Adding or moving a "$SCULP" button
            // therefore shifts the modes of those after it.
            f->Pressed = ButtonCounter++ == CurrentMode;
        }
    });
}

void VoxelSculptTool::FindFunctions1(BaseWidget *Root) {
    Walk(Root, [this](BaseWidget *w) {
        auto *f = dynamic_cast<FrameWidget *>(w);
        // The counter limit leaves matches after the second untouched. With TransformMode 1 the
        // first is released and the second pressed.
        if (f != nullptr && ButtonCounter < 2 && Contains(w, "$MRG_")) {
            f->Pressed = ButtonCounter++ == TransformMode;
        }
    });
}

void VoxelSculptTool::FindFunctions2(BaseWidget *Root) {
    // An index out of range or an empty slot gives -1, which the counter never equals, so all
    // primitive buttons are released.
    const int Current = PrimIndex >= 0 && PrimIndex < PrimList.Count() && PrimList[PrimIndex] != nullptr
                            ? PrimList[PrimIndex]->GeneralIndex
                            : -1;
    Walk(Root, [this, Current](BaseWidget *w) {
        auto *f = dynamic_cast<FrameWidget *>(w);
        const char *n = w->Name.cpchar();
        // "$prm_" may stand anywhere in the name, but "$ff" must begin it. Contains tests for a
        // null name itself; strncmp needs the test here.
        if (f != nullptr && (Contains(w, "$prm_") || (n != nullptr && std::strncmp(n, "$ff", 3) == 0))) {
            f->Pressed = ButtonCounter++ == Current;
        }
    });
}

// Adds its lines to the "Popups" menu and ignores other names. A later call adds the lines again
// but keeps a shaders panel that is still live.
void VoxelSculptTool::CreateToolSpecificWindows(TextMenu *Menu, const char *Name) {
    if (Menu == nullptr || Name == nullptr || std::strcmp(Name, "Popups") != 0) {
        return;
    }
    if (TextWidget *l = Menu->AddLine("VoxTree", "", nullptr)) {
        l->AddCallback(WM_LeftDown, new wpcallback<VoxelSculptTool>(this, &VoxelSculptTool::ShowVTree), false);
    }
    if (TextWidget *l = Menu->AddLine("ShadersMenu", "ShadersMenu_HINT", nullptr)) {
        l->AddCallback(WM_LeftDown, Run(&VoxelSculptTool::ShowShaders), false);
    }
    if (!BaseWidget::IsLive(ShadersMenu)) {
        ShadersMenu = cVoxToolApp_Services::CreateShadersPanel();
        BaseWidget::AddImportantWidget(&ShadersMenu);
        if (ShadersMenu != nullptr) {
            // Captures nothing, so it converts to a plain function pointer, and it reads
            // ShadersMenu when it runs.
            void (*Rebuild)() = [] { RebuildShadersMenu(ShadersMenu); };
            ShadersMenu->AddCallback(WN_Resized, new wpcallback<BaseWidget>(ShadersMenu, Rebuild), false);
            // The callback answers resizes, so the first filling is done here.
            RebuildShadersMenu(ShadersMenu);
        }
    }
}

int VoxTreeHash() {
    uint32_t h = TreeStructureHash();
    for (int i = 0; i < CurVTree->Count(); i++) {
        const VolumeObject *o = (*CurVTree)[i];
        const char *n = o != nullptr ? o->LayerName.cpchar() : nullptr;
        if (n == nullptr) {
            continue;
        }
        for (uint32_t k = 0; n[k] != 0; k++) {
            // The signed char cast gives the same sum whether plain char is signed or not: byte
            // 0xE9 counts as -23, not 233. Unsigned arithmetic makes overflow wrap in a defined
            // way.
            h += k * uint32_t(int(static_cast<signed char>(n[k])));
        }
    }
    return int(h);
}

void VoxelSculptTool::ProcessVoxTree() {
    // When the current object has left the tree, the first entry of the last visible list is
    // selected instead. That list may hold a branch deleted since, hence the Alive test before its
    // use.
    if (CurVObj == nullptr || RootVTree.find(CurVObj) == nullptr) {
        DynArray<VORenderQueue> &Last = VORenderQueue::LastVisTree;
        if (Last.Count() > 0 && VoxTreeBranch::Alive(Last[0].Branch)) {
            Last[0].Branch->SelectCurrent();
        }
    }
    const int Hash = VoxTreeHash();
    const BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
    // Set before the early return below, so the option follows the pen shape even when the window
    // needs no rebuild.
    AppOptions::SharpVoxExtrude = (Shape != nullptr && Shape->SharpShape) || BasicPenShape::SharpShapeForAll;
    const bool Live = BaseWidget::IsLive(VObjBrowser);
    // Both tests are needed: an unchanged tree whose window was closed still has to be built
    // again.
    if (Hash == vthash && Live) {
        return;
    }
    if (Live) {
        VObjBrowser->DestroySubWidgets();
    }
    // The window's place is on the screen, not inside the root's strip.
    BaseWidget *W = PenInterface::CreateClassEditorWindow(&RootVTree, "VoxTree", "VoxTree",
                                                          {300, float(PenInterface::MenuHeight + 16), 300, 300}, true,
                                                          80, 640, 80, 2500, true, false, 0, 25);
    VObjBrowser = W;
    if (W == nullptr) {
        return;
    }
    auto *Row = new FrameWidget;
    if (Row == nullptr) {
        return;
    }
    Row->Flat = 1;
    Row->Color = 0;
    W->AddSubWidget(Row);
    const int Sheet = VoxLayersIcons();
    for (int i = 0; i < 10; i++) {
        if (auto *Icon = new DrawTexRect) {
            // Cells are 20 wide with a 16-wide icon inset by 2: for i = 3 the button spans 60 to
            // 80 and the icon starts at 62.
            Icon->X = float(2 + 20 * i), Icon->Y = 2, Icon->Width = 16, Icon->Height = 16;
            Icon->SetIcon2(Sheet, BtnCells[i], 16, 16);
            // The cache icon carries the hint and a draw callback itself, so button 9 is left
            // without a hint below.
            if (i == 9) {
                Icon->SetHint(BtnHints[i]);
                Icon->AddCallback(WM_Draw, Run(ControlCacheLayer), false);
            }
            Row->AddSubWidget(Icon);
        }
        auto *b = new FrameWidget;
        if (b == nullptr) {
            continue;
        }
        b->Name.print("$VoxTreeBtn%d", i);
        b->X = float(20 * i), b->Y = 0, b->Width = 20, b->Height = 20;
        b->Flat = 1, b->OwnColor = 1, b->Color = 0;
        // Drawn only while the pointer is over it.
        b->HoverColor = 0x60FFFFFFu;
        if (i != 9) {
            b->SetHint(BtnHints[i]);
        }
        // In the order of BtnCells and BtnHints: index 4 is CloneSpaceDencity, with cell 7 and
        // "CloneSpace_HINT".
        void (*const Press[10])() = {AddNewVolume,      DelecteCurVolume, DuplicateCurVolume, EditVolumeShader,
                                     CloneSpaceDencity, SymmCopy,         IncRes,             CloneAndDegrade,
                                     ClearCurrLayer,    CacheLayer};
        if (Press[i] != nullptr) {
            b->AddCallback(WM_LeftDown, Run(Press[i]), false);
        }
        // A drop on the delete button has its own handler, separate from the click's; on the cache
        // button both run CacheLayer.
        if (i == 1) {
            b->AddCallback(WN_Dropped, Run(TrashVolume), false);
        } else if (i == 9) {
            b->AddCallback(WN_Dropped, Run(CacheLayer), false);
        }
        Row->AddSubWidget(b);
    }
    Row->AddCallback(WM_Draw, Run(RedrawVtreeCmd), false);
    // Fills the row at once, with Row as the current widget, without waiting for its first draw.
    // The pop must follow on every path.
    Row->PushCurrentWidget();
    RedrawVtreeCmd();
    BaseWidget::PopCurrentWidget();
    BaseWidget::AddImportantWidget(&VObjBrowser);
    if (!W->CheckIfInDock()) {
        AutoShift(W);
    }
    // Stored last, so when the hash has changed and the window or row could not be made, the next
    // call tries again. It is the value taken before the build, so a change made meanwhile is
    // noticed too.
    vthash = Hash;
}
