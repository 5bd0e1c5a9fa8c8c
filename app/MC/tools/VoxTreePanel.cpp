// The voxel layer panel: what the layer class adds to the rows of the root's property panel
// (icons, label, colours, context menu, drag and drop, the solo view).
//
// Callbacks never hold a layer's address as an object: they carry it as a handle word and
// check it with VoxTreeBranch::Alive before use, so a row or menu that outlives its layer
// (until the window is rebuilt) does nothing.
#include "app/MC/voxel/LayerCache.h"
#include "app/MC/voxel/SurfacePlacement.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxShellEntries.h"
#include "app/MC/tools/VoxelExtension.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/options/AppOptions.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/QuickMenuServices.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/InputText.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"
#include "comms/render/RenderLookup.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

using comms::cVec3;


namespace {

// A null a matches nothing, which covers widgets without a name or text; b must not be null.
bool Is(const char *a, const char *b) { return a != nullptr && std::strcmp(a, b) == 0; }

// The address becomes a plain word that a callback can carry. It owns nothing and may go stale, so
// it is turned back through Layer.
intptr_t HandleOf(const VoxTreeBranch *b) { return reinterpret_cast<intptr_t>(b); }

// The layer a handle names when it still hangs in the tree with an object.
VoxTreeBranch *Layer(intptr_t Handle) {
    // The cast alone touches no memory. Alive must stay to the left of Vob, since reading a member
    // of a deleted layer would be invalid.
    auto *b = reinterpret_cast<VoxTreeBranch *>(Handle);
    return VoxTreeBranch::Alive(b) && b->Vob != nullptr ? b : nullptr;
}

// The operations of the row's context menu that take at most one argument word.
enum RowOp : int {
    // Values must stay non-negative, because OtherLayerLines takes a negative operation to mean
    // that the line gets no callback.
    OpDel,
    OpAdd,
    OpRename,
    OpSave,
    OpSaveSubtree,
    OpMerge,
    OpTransform,
    OpAxial,
    OpQuadrangulate,
    OpQuadMerge,
    OpFlip,
    OpChangeParent,
    OpCloneInst,
    OpClone,
    OpCloneSymm,
    OpCloneDegrade,
    OpCloneSpace,
    OpIncDensity,
    OpDecDensity,
    OpUniform,
    OpResample,
    OpHull,
    OpSurfHull,
    OpCloseHoles,
    OpExtrude,
    OpCombine,
    OpMergeVisible,
    OpMergeSubtree,
    OpMergeObj,
    OpMoveObj,
    OpSubObj,
    OpIntrsObj,
    OpCloud,
    OpImportModel,
    OpExportScene,
    OpExportObject,
    OpExportPattern,
    OpExportProfile,
    OpEditShader,
};

// Entry point of the row's menu lines and of its double click. It returns false when the layer is
// gone or Op is unknown, and true once an operation was called, whatever that operation returned.
// OpDel may remove b, so nothing after the switch may use it.
bool RunRowOp(intptr_t Handle, intptr_t Op, intptr_t Arg) {
    VoxTreeBranch *b = Layer(Handle);
    if (b == nullptr) {
        return false;
    }
    switch (Op) {
    case OpDel: b->Del(); break;
    case OpAdd: b->Add1(); break;
    case OpRename: b->Rename(); break;
    case OpSave: b->SavePMB(0); break;
    case OpSaveSubtree: b->SavePMB(1); break;
    // Takes no layer, yet it still runs only while the layer of the row is alive.
    case OpMerge: VoxTreeBranch::MergePMB(); break;
    case OpTransform: b->TransformIt(); break;
    case OpAxial: b->ApplyAxialSymmetry(); break;
    case OpQuadrangulate: b->Quadrangulate(); break;
    case OpQuadMerge: b->QuadrangulateAndMerge(int(Arg)); break;
    // Arg is a bit mask and each parameter gets its bit unshifted: 4 calls Flip(0, 0, 4), so the
    // parameters mean zero or non-zero, not 0 or 1.
    case OpFlip: b->Flip(int(Arg & 1), int(Arg & 2), int(Arg & 4)); break;
    case OpChangeParent:
        // 0 is the top level; a layer gone since the menu was made is refused by ChangeParent.
        b->ChangeParent(Arg);
        break;
    case OpCloneInst: b->CloneInst2(); break;
    case OpClone: b->Clone2(); break;
    case OpCloneSymm: b->CloneSymm2(); break;
    case OpCloneDegrade: b->CloneDegrade(); break;
    case OpCloneSpace: b->CloneSpace(); break;
    case OpIncDensity: b->IncDencity2X(); break;
    case OpDecDensity: b->DecDencity2X(); break;
    case OpUniform: b->MakeUniform(); break;
    case OpResample: b->Resample(); break;
    case OpHull: b->MakeHull(); break;
    case OpSurfHull: b->MakeHull2(); break;
    case OpCloseHoles: b->CloseHoles(); break;
    case OpExtrude: b->Extrude(); break;
    case OpCombine: b->CombineChildren(); break;
    case OpMergeVisible: b->MergeVisible(); break;
    case OpMergeSubtree: b->MergeSubtree(); break;
    // The target layer's handle is checked by the operation.
    case OpMergeObj: b->MergeObj(Arg); break;
    case OpMoveObj: b->MoveObj(Arg); break;
    case OpSubObj: b->SubObj(Arg); break;
    case OpIntrsObj: b->IntrsObj(Arg); break;
    case OpCloud: b->ImportPointsCloud(); break;
    case OpImportModel: b->ImportModel(); break;
    case OpExportScene: b->ExportScene(); break;
    case OpExportObject: b->ExportObject(); break;
    case OpExportPattern: b->ExportPatternForMerge(); break;
    case OpExportProfile: b->ExportCurveProfile(); break;
    case OpEditShader: b->EditShader(); break;
    default: return false;
    }
    return true;
}

// Ext and Line were recorded when the menu was made. The extension is looked up by address among
// the registered ones, and no match returns false without running anything.
bool RunExtLine(intptr_t Handle, intptr_t Ext, intptr_t Line) {
    VoxTreeBranch *b = Layer(Handle);
    if (b == nullptr) {
        return false;
    }
    // Registered extensions live until exit; the pointer is only compared against them.
    for (int i = 0; i < VoxelMenuExts.Count(); i++) {
        if (reinterpret_cast<intptr_t>(VoxelMenuExts[i]) == Ext) {
            PerformVoxelMenuExtLine({VoxelMenuExts[i], int(Line), nullptr, false}, b);
            return true;
        }
    }
    return false;
}

// Runs at each draw of the row, which is how the label, colours and surface switch follow the
// layer without a rebuild of the window.
bool RowDraw(intptr_t Handle) {
    if (VoxTreeBranch *b = Layer(Handle)) {
        b->ControlName();
    }
    return false;
}

// Icon is a raw widget address with no liveness check. It holds because the callback hangs on the
// row that has the icon as its child, so it must not be moved to a widget that can outlive the
// icon.
bool RowIconDraw(intptr_t Handle, intptr_t Icon) {
    if (VoxTreeBranch *b = Layer(Handle)) {
        ControlCaching(reinterpret_cast<BaseWidget *>(Icon), b->Vob);
    }
    return false;
}

// Returns true even when the layer is gone, unlike the draw handlers, which return false.
bool RowIconClick(intptr_t Handle) {
    if (VoxTreeBranch *b = Layer(Handle)) {
        CacheClick(b->Vob);
    }
    return true;
}

// F must be a plain function or a lambda without captures, so all it needs travels in the three
// words; unused ones are 0. The callback is tied to the root, so deleting a layer leaves its
// target in place.
WBaseCallback *Call(bool (*F)(intptr_t, intptr_t, intptr_t), intptr_t a, intptr_t b, intptr_t c) {
    return new wpcallback<VoxTreeBranch>(&RootVTree, F, a, b, c);
}

// Accepts a null Line, so the result of adding a line can be passed in directly.
void Bind(BaseWidget *Line, intptr_t Handle, RowOp Op, intptr_t Arg = 0) {
    if (Line != nullptr) {
        Line->AddCallback(WM_LeftDown, Call(RunRowOp, Handle, Op, Arg), false);
    }
}

// One submenu line per other layer (lines 35 to 39), bound to Op when it is not negative.
void OtherLayerLines(TextMenu *Menu, const DynArray<VoxTreeBranch *> &Others, const char *Hint, intptr_t Handle,
                     int Op) {
    // Null when the submenu could not be made, so callers pass the result of Sub untested.
    if (Menu == nullptr) {
        return;
    }
    for (int i = 0; i < Others.Count(); i++) {
        DString Text("#");
        Text.Add(Others[i]->Name.cpchar());
        TextWidget *l = Menu->AddLine(Text.cpchar(), Hint, nullptr);
        if (l != nullptr && Op >= 0) {
            // Stores the target's handle as the argument, so both layers are checked when the line
            // is clicked, not when it is made.
            l->AddCallback(WM_LeftDown, Call(RunRowOp, Handle, Op, HandleOf(Others[i])), false);
        }
    }
}

// The row's context menu, in its order.
void FillContextMenu(BaseWidget *Row, VoxTreeBranch *b) {
    // Without a property panel the row simply has no context menu.
    BaseWidget *P = Row->AssignPropPanel(false);
    if (P == nullptr) {
        return;
    }
    const intptr_t h = HandleOf(b);
    auto Line = [P](const char *Key, const char *Hint) { return P->AddLine(Key, Hint, false); };
    // The static_cast relies on AddLine returning a TextWidget; a null line stays null through it.
    auto Sub = [P](BaseWidget *l) { return P->AddPropPanelSubmenu(static_cast<TextWidget *>(l)); };
    Bind(Line("DelVoxTree", "DelVoxTree_HINT"), h, OpDel);
    Bind(Line("AddVoxTree", "AddVoxTree_HINT"), h, OpAdd);
    Bind(Line("RenameVoxTree", "RenameVoxTree_HINT"), h, OpRename);
    Bind(Line("SaveVoxPMB", "SaveVoxPMB_HINT"), h, OpSave);
    Bind(Line("SaveVoxSubtreePMB", "SaveVoxSubtreePMB_HINT"), h, OpSaveSubtree);
    Bind(Line("MergeVoxPMB", "MergeVoxPMB_HINT"), h, OpMerge);
    DynArray<VoxelMenuExtLine> Ext;
    CollectVoxelMenuExtLines("Voxels", true, nullptr, nullptr, false, Ext);
    for (int i = 0; i < Ext.Count(); i++) {
        if (BaseWidget *l = Line(Ext[i].Ext->GetID(Ext[i].Line), nullptr)) {
            // The handle, the extension's address and its line number fill the three words;
            // RunExtLine looks the address up again before use.
            l->AddCallback(WM_LeftDown, Call(RunExtLine, h, reinterpret_cast<intptr_t>(Ext[i].Ext), Ext[i].Line),
                           false);
        }
    }
    Bind(Line("EditShaderSettings", "EditShaderSettings_HINT"), h, OpEditShader);
    if (TextMenu *m = Sub(Line("Import", nullptr))) {
        Bind(m->AddLine("MergeCloud", "MergeCloud_HINT", nullptr), h, OpCloud);
        Bind(m->AddLine("MergeObject", "MergeObject_HINT", nullptr), h, OpImportModel);
    }
    if (TextMenu *m = Sub(Line("Export", nullptr))) {
        Bind(m->AddLine("ExportScene", "ExportScene_HINT", nullptr), h, OpExportScene);
        Bind(m->AddLine("ExportObject", "ExportObject_HINT", nullptr), h, OpExportObject);
        Bind(m->AddLine("ExportPatternForMerge", "ExportPatternForMerge_HINT", nullptr), h, OpExportPattern);
        Bind(m->AddLine("ExportCurveProfile", "ExportCurveProfile_HINT", nullptr), h, OpExportProfile);
    }
    Bind(Line("CloneInstance", "CloneInstance_HINT"), h, OpCloneInst);
    Bind(Line("CloneVoxTree", "CloneVoxTree_HINT"), h, OpClone);
    Bind(Line("CloneSymm", "CloneSymm_HINT"), h, OpCloneSymm);
    Bind(Line("CloneDegrade", "CloneDegrade_HINT"), h, OpCloneDegrade);
    Bind(Line("CloneSpace", "CloneSpace_HINT"), h, OpCloneSpace);
    Bind(Line("IncDencity2X", "IncDencity2X_HINT"), h, OpIncDensity);
    Bind(Line("DecDencity2X", "DecDencity2X_HINT"), h, OpDecDensity);
    Bind(Line("ToGlobalSpace", "ToGlobalSpace_HINT"), h, OpUniform);
    Bind(Line("Resample", "Resample_HINT"), h, OpResample);
    if (TextMenu *m = Sub(Line("MakeHull", "MakeHull_HINT"))) {
        Bind(m->AddLine("MakeVoxHull", "MakeVoxHull_HINT", nullptr), h, OpHull);
        Bind(m->AddLine("MakeSurfHull", "MakeSurfHull_HINT", nullptr), h, OpSurfHull);
    }
    Bind(Line("CloseHoles", "CloseHoles_HINT"), h, OpCloseHoles);
    Bind(Line("ExtrudeVO", "ExtrudeVO_HINT"), h, OpExtrude);
    Bind(Line("TransformVoxTree", "TransformVoxTree_HINT"), h, OpTransform);
    Bind(Line("AxialSymmetry", "AxialSymmetry_HINT"), h, OpAxial);
    P->AddPropPanelElement("", "", false);
    if (auto *Check = static_cast<TextWidget *>(
            Line("EdgeLoopFriendlyQuadrangulation", "EdgeLoopFriendlyQuadrangulation_HINT"))) {
        // Bound to an application-wide option, so the check shows the same state in every layer's
        // menu.
        Check->CheckValue = &AppOptions::EdgeLoopFriendlyQuadrangulation;
    }
    Bind(Line("Quadrangulate", "Quadrangulate_HINT"), h, OpQuadrangulate);
    // The last argument goes to QuadrangulateAndMerge as it is. The values 1, 0 and 2 do not
    // follow the menu order, so moving a line must not renumber them.
    Bind(Line("QuadrangulateAndMergePtex", "QuadrangulateAndMergePtex_HINT"), h, OpQuadMerge, 1);
    Bind(Line("QuadrangulateAndMerge", "QuadrangulateAndMerge_HINT"), h, OpQuadMerge, 0);
    Bind(Line("QuadrangulateAndMergeDP", "QuadrangulateAndMergeDP_HINT"), h, OpQuadMerge, 2);
    Bind(Line("CombineChildren", "CombineChildrens_HINT"), h, OpCombine);
    if (TextMenu *m = Sub(Line("Flip", nullptr))) {
        const char *const Axes[3][2] = {{"VoxFlipX", "VoxFlipX_HINT"}, {"VoxFlipY", "VoxFlipY_HINT"},
                                        {"VoxFlipZ", "VoxFlipZ_HINT"}};
        for (int k = 0; k < 3; k++) {
            // Gives 1, 2 and 4 for X, Y and Z, the bits that RunRowOp takes apart for Flip.
            Bind(m->AddLine(Axes[k][0], Axes[k][1], nullptr), h, OpFlip, intptr_t(1) << k);
        }
    }
    Bind(Line("MergeVisible", "MergeAllVisible_HINT"), h, OpMergeVisible);
    Bind(Line("MergeSubtree", "MergeSubtree_HINT"), h, OpMergeSubtree);
    DynArray<VoxTreeBranch *> Others;
    // Collected once and shared by the five submenus below. It is a snapshot: a layer added later
    // is missing until the menu is made again, and one deleted later is caught by its handle.
    VoxOtherLayers(b, Others);
    OtherLayerLines(Sub(Line("MergeTo", "MergeTo_HINT")), Others, "MergeToObj_HINT", h, OpMergeObj);
    OtherLayerLines(Sub(Line("MoveTo", "MoveTo_HINT")), Others, "MoveToObj_HINT", h, OpMoveObj);
    OtherLayerLines(Sub(Line("SubtractFrom", "SubtractFrom_HINT")), Others, nullptr, h, OpSubObj);
    OtherLayerLines(Sub(Line("IntersectWith", "IntersectWith_HINT")), Others, nullptr, h, OpIntrsObj);
    if (TextMenu *m = Sub(Line("ChangeParent", "ChangeParent_HINT"))) {
        Bind(m->AddLine("#Root", "ChangeParentElm_HINT", nullptr), h, OpChangeParent, 0);
        OtherLayerLines(m, Others, "ChangeParentElm_HINT", h, OpChangeParent);
    }
}

} // namespace

// Each theme has its own cached id, so switching between them does not replace the other's
// texture. The theme is read on each call.
int VoxLayersIcons() {
    static comms::cRenderCachedID Dark, Light;
    return IsDark() ? KeptTexture(Dark, "textures/dark/LayersIcons.tga")
                    : KeptTexture(Light, "textures/light/LayersIcons.tga");
}

// Size must be at least 1, since Size - 1 would wrap at 0. The scale is the length of the
// transformed unit Y vector, so a layer stretched along another axis alone shows no mark.
void VoxLayerLabel(const VoxTreeBranch &b, char *Out, size_t Size) {
    const char *Name = b.Name.cpchar() != nullptr ? b.Name.cpchar() : "";
    const float s = cVec3::TransformNormal(cVec3(0, 1, 0), b.Tr).Length();
    const bool Cached = b.Vob != nullptr && b.Vob->IsCached;
    // A zero scale gives infinity here, which the test below catches along with NaN.
    const float r = 1.0f / s;
    // A zero or broken scale, or one whose reciprocal leaves the int range, has no usable label.
    if ((s > 0.95f && s < 1.05f) || Cached || !std::isfinite(s) || !std::isfinite(r) || r >= float(INT_MAX)) {
        // Most rows: the name alone, copied without formatting.
        const size_t n = std::min(std::strlen(Name), Size - 1);
        // A longer name is cut to leave room for the end mark: the 600-byte buffer of ControlName
        // holds up to 599 bytes of it.
        std::memcpy(Out, Name, n);
        Out[n] = 0;
    } else if (s > 1) {
        // Shows the reciprocal with one decimal: scale 2 gives "[0.5]" before the name.
        std::snprintf(Out, Size, "[%.01f]%s", double(r), Name);
    } else {
        // The fraction is dropped: scale 0.25 gives "[4x]" and 0.3 gives "[3x]". The range test
        // above keeps the conversion to int defined.
        std::snprintf(Out, Size, "[%dx]%s", int(r), Name);
    }
}

// Replaces what Out held with the layers in walk order, leaving out Self and nodes without an
// object. A repeat is compared with the last layer added only, so this relies on repeats standing
// next to each other.
void VoxOtherLayers(const VoxTreeBranch *Self, DynArray<VoxTreeBranch *> &Out) {
    Out.Clear();
    DynArray<VORenderQueue> Walk;
    RootVTree.ProcessNode(Walk, false, false);
    for (int i = 0; i < Walk.Count(); i++) {
        VoxTreeBranch *n = Walk[i].Branch;
        // A hidden companion repeats its layer's entry.
        if (n != nullptr && n != Self && n->Vob != nullptr && (Out.Count() == 0 || Out[Out.Count() - 1] != n)) {
            Out.Add(n);
        }
    }
}

// Returns true once a drop was handled and false when it is refused. With Shift or Ctrl the two
// layers are combined; otherwise the dragged layer, or with Alt a copy of it, is placed beside or
// under this row.
bool VoxTreeBranch::PanelAcceptDrag(BaseClass *Dragged, const char *From, const char *To, const iRct &Rect) {
    auto *d = dynamic_cast<VoxTreeBranch *>(Dragged);
    // Alive(d) must precede d->Vob, as the dragged layer may have been deleted during the drag.
    // Dropping a layer on itself is refused.
    if (!Is(From, "Root") || d == nullptr || d == this || !Alive(d) || d->Vob == nullptr || !Alive(this)) {
        return false;
    }
    // Read once, so releasing a key during the operation cannot change the branch taken.
    const bool Shift = _SHIFT() != 0, Ctrl = _CTRL() != 0, Alt = _ALT() != 0;
    if (Shift || Ctrl) {
        // The dragged layer acts on this one; each boolean checks this row's handle itself.
        const intptr_t Here = HandleOf(this);
        // Pairs are tested before Shift alone, which would otherwise catch them. The last branch
        // is Ctrl without Shift, with or without Alt.
        if (Shift && Ctrl) {
            d->IntrsObj(Here);
        } else if (Shift && Alt) {
            d->MergeObj(Here);
        } else if (Shift) {
            d->MoveObj(Here);
        } else {
            d->SubObj(Here);
        }
        VolumeObject::RenderStamp++;
        return true;
    }
    if (!Is(To, "Root") && !Is(To, "+")) {
        return false;
    }
    // Into its own subtree the layer would lose its subtree or become its own descendant.
    if (find_ptr(d, this)) {
        return false;
    }
    Volume_Undo::Drop(nullptr, nullptr);
    int di = -1;
    // Gives the parent and, through di, the index among its children. Both lookups are finished
    // before anything moves, so a refusal here leaves the tree as it was.
    VoxTreeBranch *DP = FindParent(&RootVTree, d, di);
    if (DP == nullptr) {
        return false;
    }
    int i = -1;
    VoxTreeBranch *P = FindParent(&RootVTree, this, i);
    if (P == nullptr) {
        return false;
    }
    VoxTreeBranch *Placed = d;
    if (Alt) {
        auto *c = new (std::nothrow) VoxTreeBranch;
        if (c == nullptr) {
            return false;
        }
        // The copy takes its transform from this row and its name from the dragged layer: "Arm"
        // becomes "Arm_copy".
        c->Tr = Tr, c->InvTr = InvTr;
        c->Name.Assign(d->Name.cpchar());
        c->Name.Add("_copy");
        // AddSpace returns an id rather than the object, so the object is looked up by that id
        // below.
        const int Id = CurVTree->AddSpace(Vob->Transform, c->Name.cpchar());
        for (int k = 0; k < CurVTree->Count(); k++) {
            if (int((*CurVTree)[k]->ObjectId) == Id) {
                c->Vob = (*CurVTree)[k];
            }
        }
        // The new branch is not linked into the tree yet, so deleting it is enough to undo it
        // there.
        if (Id == 0 || c->Vob == nullptr) {
            delete c;
            return false;
        }
        c->VobID = Id;
        Placed = c;
    } else {
        // With siblings A, B, C and A dropped on C, C moves from index 2 to 1; the old index would
        // put A after C even for a drop on the upper half. The row's parent is still found,
        // because a target inside d was refused above.
        DP->ChildObjects.Del(di, 1);
        // Taking the layer out moves this row when both share the parent.
        P = FindParent(&RootVTree, this, i);
    }
    if (Is(To, "Root")) {
        Placed->Level = P->Level + 1;
        // The upper half of the row inserts before it, the lower half after it. With y 100 and
        // height 20, a pointer at 105 gives i and one at 115 gives i + 1.
        const int At = Widgets::MouseY < Rect.y + Rect.h / 2 ? i : i + 1;
        P->ChildObjects.Insert(At, Placed);
        Placed->ParentBranch = P;
    } else {
        // This row is one level below P, so its child is two below.
        Placed->Level = P->Level + 2;
        ChildObjects.Add(Placed);
        Placed->ParentBranch = this;
    }
    // Only the level of Placed itself was set above; a moved layer brings its subtree along, whose
    // levels have to follow.
    RefreshLevels(Placed);
    if (Alt) {
        // The contents are copied last, once the new layer hangs in the tree and is current.
        VolumeObject::SetCur(Placed);
        d->Vob->CopyTo(Placed->Vob, true);
    }
    VolumeObject::RenderStamp++;
    return true;
}

void VoxTreeBranch::PanelCreateControl(BaseWidget *Control) {
    auto *Row = dynamic_cast<FrameWidget *>(Control);
    // Acts on the layer's own row frame and leaves other controls alone.
    if (Row == nullptr || !Is(Row->Name.cpchar(), "$Root")) {
        return;
    }
    // Without an object the row gets its colours and nothing else: no icon, callbacks or menu.
    if (Vob == nullptr) {
        Row->Color = 0;
        Row->TextColor = InterfaceColors::FontColor();
        return;
    }
    const intptr_t h = HandleOf(this);
    if (auto *Icon = new DrawTexRect) {
        Icon->X = 0, Icon->Y = 0, Icon->Width = 16, Icon->Height = 16;
        // Sets the starting cell, 15 when cached and 14 when not; RowIconDraw passes the icon to
        // ControlCaching at later draws.
        Icon->SetIcon2(VoxLayersIcons(), Vob->IsCached ? 15 : 14, 16, 16);
        Icon->SetHint("UnCache_HINT");
        Icon->AddCallback(WM_LeftDown, Call([](intptr_t a, intptr_t, intptr_t) { return RowIconClick(a); }, h, 0, 0),
                          false);
        Row->AddSubWidget(Icon);
        // Registered inside this block, so the icon's address is stored only when there is an
        // icon.
        Row->AddCallback(WM_Draw,
                         Call([](intptr_t a, intptr_t b, intptr_t) { return RowIconDraw(a, b); }, h,
                              reinterpret_cast<intptr_t>(Icon), 0),
                         false);
    }
    Control->AddCallback(WM_LeftDouble, Call(RunRowOp, h, OpRename, 0), false);
    Row->AddCallback(WM_Draw, Call([](intptr_t a, intptr_t, intptr_t) { return RowDraw(a); }, h, 0, 0), false);
    // ControlName writes to the current widget, so Row is made current for this call and gets its
    // label and colours before the first draw.
    Row->PushCurrentWidget();
    ControlName();
    BaseWidget::PopCurrentWidget();
    FillContextMenu(Row, this);
}

// VoxSurf is the switch the user flips and PrevVoxSurf its last handled value, so a difference
// between them is a request to change mode. The object's mode is settled first, then the row is
// repainted. The result is false on every path.
bool VoxTreeBranch::ControlName() {
    if (Vob == nullptr || !Alive(this)) {
        return false;
    }
    if (VoxSurf == PrevVoxSurf) {
        // Changes made elsewhere show, and are not taken for a flip of the switch.
        VoxSurf = PrevVoxSurf = Vob->SurfaceMode;
    } else if (Vob->SurfaceMode && Vob->IsCached) {
        // Both are put back before the message opens, so a redraw in the meantime finds them equal
        // and does not ask again.
        VoxSurf = PrevVoxSurf = true;
        IRS->SetViewPort(InitVP);
        ShowModalMessageBox(TextManager::GetText("CantGetBackToVoxels"), " ", StdButtons::Ok(), 0, nullptr, nullptr,
                            nullptr, 0);
    } else if (VoxSurf) {
        // Each mode remembers its tool: the current one is kept in VoxPrevTool before the last
        // surface tool returns. The branch back to voxels does the reverse.
        Vob->SurfaceMode = true;
        VoxPrevTool = VoxelSculptTool::CurrentMode;
        m_VoxelSculptTool.SetCurrentMode(SurfPrevTool, true);
        PrevVoxSurf = true;
    } else if (Vob->DetectPureGeometry() != 0) {
        // Surface without voxels: voxelised only after the user gave a polygon count.
        VoxedTB = this;
        // The switch stays on surface until the question is answered. VoxedTB keeps the layer for
        // it, and a helper widget asks when it is drawn, not inside this call.
        VoxSurf = PrevVoxSurf = true;
        if (BaseWidget *Root = cTool_Services::Root()) {
            if (auto *Wait = new BaseWidget) {
                Wait->AddCallback(WM_Draw, new wpcallback<BaseWidget>(Wait, &AskAboutVoxelization), false);
                Root->AddSubWidget(Wait);
            }
        }
        return false;
    } else {
        // The mode is held at surface while the mesh change is applied and the mesh updated, and
        // goes to voxels only after both.
        Vob->SurfaceMode = true;
        Vob->ApplyMeshChange(true);
        Vob->UpdateMesh(false);
        Vob->SurfaceMode = false;
        SurfPrevTool = VoxelSculptTool::CurrentMode;
        m_VoxelSculptTool.SetCurrentMode(VoxPrevTool, true);
        PrevVoxSurf = false;
    }
    // Without a frame as the current widget the mode change above still counts, and only the
    // repainting is skipped.
    auto *Row = dynamic_cast<FrameWidget *>(BaseWidget::CurrentWidget);
    if (Row == nullptr) {
        return false;
    }
    char Label[600];
    VoxLayerLabel(*this, Label, sizeof Label);
    // This runs at every draw, so text and hint are set only when the label differs.
    if (!Is(Row->Text.cpchar(), Label)) {
        Row->Text.Assign(Label);
        Row->SetHint("VOXLAYER_DESC");
    }
    const uint32_t Highlight = InterfaceColors::HighlightColor();
    // A row with Instance set is not marked, even when its object is the current one.
    if (Vob == CurVObj && !Instance) {
        // The mask thins out the top byte only: 0xFF there becomes 0xA0, and the lower 24 bits
        // stay as they are.
        Row->Color = Highlight & 0xA0FFFFFFu;
        Row->TextColor = InterfaceColors::FontHighlightColor();
    } else {
        Row->Color = InterfaceColors::ButtonsColor() & 0x20FFFFFFu;
        Row->TextColor = InterfaceColors::FontColor();
    }
    Row->HoverColor = Highlight & 0x80FFFFFFu;
    return false;
}

// The input opens at the centre of the current widget, so this has to run from a callback of the
// row or menu line.
bool VoxTreeBranch::Rename() {
    BaseWidget *w = BaseWidget::CurrentWidget;
    if (Vob == nullptr || w == nullptr) {
        return false;
    }
    DString Text(Vob->LayerName.cpchar() != nullptr ? Vob->LayerName.cpchar() : "");
    if (InputText(int(w->ScreenX + w->Width / 2), int(w->ScreenY + w->Height / 2), Text)) {
        // Both names change together: VoxTreeHash reads LayerName, while the row's label is made
        // from Name. A refused input leaves both alone.
        Vob->LayerName.Assign(Text.cpchar());
        Name.Assign(Text.cpchar());
    }
    return false;
}

void VoxTreeBranch::TransformIt() {
    if (Vob == nullptr) {
        return;
    }
    // The layer is made current before the mode changes, so the tool starts on this layer and not
    // on the previous one.
    VolumeObject::SetCur(this);
    m_VoxelSculptTool.SetCurrentMode(21, true);
}

void VoxTreeBranch::ApplyAxialSymmetry() {
    if (Vob == nullptr) {
        return;
    }
    // As in TransformIt, the selection comes before the mode.
    VolumeObject::SetCur(this);
    m_VoxelSculptTool.SetCurrentMode(24, true);
}

void VoxelSculptTool::HideButThis() {
    // The root shows no object: find(nullptr) would answer it.
    if (VoxTreeBranch *b = CurVObj != nullptr ? RootVTree.find(CurVObj) : nullptr) {
        b->ShowHideButThis();
    }
}

// Brings back a window that is live and does nothing otherwise; creating one is left to
// ProcessVoxTree.
void VoxelSculptTool::ShowVTree() {
    if (BaseWidget::IsLive(VObjBrowser)) {
        cQuickMenu_Services::AutoShift2(VObjBrowser);
    }
}

// Connects the layer class to the panel through two function pointers, so it has to run before the
// panel uses them. Running it again stores the same functions. Both use Layer without a test, so
// the caller must pass a real one.
void VoxTreePanel_InstallHooks() {
    cVoxTreePanel_Services::AcceptDrag = [](VoxTreeBranch *Layer, BaseClass *Dragged, const char *From, const char *To,
                                            const iRct &Rect) { return Layer->PanelAcceptDrag(Dragged, From, To, Rect); };
    cVoxTreePanel_Services::CreateControl = [](VoxTreeBranch *Layer, BaseWidget *Control) {
        Layer->PanelCreateControl(Control);
    };
}
