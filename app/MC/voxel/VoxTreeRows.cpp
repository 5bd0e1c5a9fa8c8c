// The layer rows of the root's property panel: what the layer class answers the panel itself
// (solo view, indent, dragging), and the forwards of the drop and the row's controls to the
// layer panel of the tool, which install them (cVoxTreePanel_Services).
#include "app/MC/voxel/VoxTree.h"

#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cHookRegistry.h"

#include <cstring>

// Answers the property panel for one layer row: reacting to edited members, indenting the row,
// dragging it, and passing drops and control creation on to hooks. Two globals carry state between
// calls. The rectangle saved when a drag starts is written back when it ends, so the start must
// come first. The list of remembered layers decides whether a solo request hides the others or
// brings them back.
iRct vtStartRct = {0, 0, 0, 0};
// Empty means no solo view is remembered; otherwise it holds the branches gathered when solo was
// switched on. One list serves the whole tree.
DynArray<VoxTreeBranch *> VisibleObjs;

namespace {

// Only the first name may be null, which counts as no match; the second must be a real string.
bool Is(const char *a, const char *b) { return a != nullptr && std::strcmp(a, b) == 0; }

CtrlFSliderParams PeriodRange{1, 256, 0, 1.0f, 0};

bool NoDrop(VoxTreeBranch *, BaseClass *, const char *, const char *, const iRct &) { return false; }
void NoControls(VoxTreeBranch *, BaseWidget *) {}

} // namespace

#define PELM_VOXTREEPANEL_ENTRIES(X, T)                                                              \
    X(T, AcceptDrag, NoDrop, Hook)                                                                   \
    X(T, CreateControl, NoControls, Hook)
PELM_HOOK_TABLE(cVoxTreePanel_Services, PELM_VOXTREEPANEL_ENTRIES)

bool VoxTreeBranch::OnChangeMember(BaseClass *, void *, void *, const char *MemberName) {
    if (Vob == nullptr) {
        return false;
    }
    if (Is(MemberName, "Visible") && _ALT() != 0) {
        Visible = true;
        Vob->ShowObject = true;
        ShowHideButThis();
        return true;
    }
    // Reached for every other edit, and for Visible without ALT: the object is switched on
    // whichever member changed.
    VolumeObject::RenderStamp++;
    Vob->ShowObject = true;
    return false;
}

// Only the OpenState row is indented by the layer's depth; the layer's other members stay at 0.
int VoxTreeBranch::GetElementLevel(const char *MemberName) { return Is(MemberName, "OpenState") ? Level : 0; }

bool VoxTreeBranch::CanBeDragged(const char *MemberName) { return Vob != nullptr && Is(MemberName, "Root"); }

bool VoxTreeBranch::CanAcceptDrag(const char *) { return Vob != nullptr; }

bool VoxTreeBranch::OnStartDrag(const char *) {
    if (BaseWidget *w = BaseWidget::CurrentWidget) {
        // The float position and size are cut to whole numbers here, so a row at 10.7 comes back
        // at 10 after the drag.
        vtStartRct = {int(w->X), int(w->Y), int(w->Width), int(w->Height)};
        // The dragged row is drawn over the others.
        w->Flags2 |= WidgetTopmost;
    }
    return true;
}

bool VoxTreeBranch::OnEndDrag(const char *) {
    if (BaseWidget *w = BaseWidget::CurrentWidget) {
        w->X = float(vtStartRct.x), w->Y = float(vtStartRct.y);
        w->Width = float(vtStartRct.w), w->Height = float(vtStartRct.h);
        w->Flags2 &= ~uint32_t(WidgetTopmost);
    }
    return true;
}

bool VoxTreeBranch::OnAcceptDrag(BaseClass *Dragged, const char *From, const char *To, const iRct &Rect) {
    return cVoxTreePanel_Services::AcceptDrag(this, Dragged, From, To, Rect);
}

void VoxTreeBranch::OnCreateControl(const char *, BaseWidget *Control) { cVoxTreePanel_Services::CreateControl(this, Control); }

// Works as a toggle across the whole tree: with a list remembered, a call on any layer ends the
// solo view instead of moving it to that layer.
void VoxTreeBranch::ShowHideButThis() {
    Volume_Undo::Drop(nullptr, nullptr);
    DynArray<VORenderQueue> Walk;
    if (VisibleObjs.Count() > 0) {
        RootVTree.ProcessNode(Walk, false, false);
        for (int i = 0; i < Walk.Count(); i++) {
            VoxTreeBranch *n = Walk[i].Branch;
            // The remembered addresses are only compared with the live walk.
            for (int k = 0; n != nullptr && k < VisibleObjs.Count(); k++) {
                if (VisibleObjs[k] == n) {
                    n->Visible = true;
                    if (Walk[i].VObj != nullptr) {
                        Walk[i].VObj->ShowObject = true;
                    }
                    break;
                }
            }
        }
        // Emptying the list makes the next call start a new solo view.
        VisibleObjs.Clear();
    } else {
        RootVTree.ProcessNode(Walk, true, false);
        for (int i = 0; i < Walk.Count(); i++) {
            VoxTreeBranch *n = Walk[i].Branch;
            if (n == nullptr) {
                continue;
            }
            // Compares with the last entry only, so neighbouring repeats collapse: a walk of A, A,
            // B stores A, B, while A, B, A stores all three.
            if (VisibleObjs.Count() == 0 || VisibleObjs[VisibleObjs.Count() - 1] != n) {
                VisibleObjs.Add(n);
            }
            if (n != this) {
                n->Visible = false;
            }
        }
        // The loop above has hidden the parents too, so the chain from this layer up to the root
        // is switched on again afterwards.
        for (VoxTreeBranch *p = this; p != nullptr; p = p->ParentBranch) {
            p->Visible = true;
        }
    }
    VolumeObject::RenderStamp++;
}

void CurvePeriod::RegisterMembers() {
    if (!Registered(this)) {
        Member<CtrlFSlider>(this, PeriodX, "PeriodX", &PeriodRange);
        Member<CtrlFSlider>(this, PeriodY, "PeriodY", &PeriodRange);
        Member<CtrlFSlider>(this, PeriodZ, "PeriodZ", &PeriodRange);
    }
}
