// The commands of the layer panel's strip, which act on the layer of the current object.
#include "app/MC/voxel/VoxTree.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/DragMetadata.h"

namespace {
// The layer of the current object when it shows one; null otherwise.
VoxTreeBranch *CurrentLayer() {
    VoxTreeBranch *b = VoxTreeBranch::Current();
    return b != nullptr && b->Vob != nullptr ? b : nullptr;
}
} // namespace

void AddNewVolume() {
    VoxTreeBranch *b = CurrentLayer();
    if (b == nullptr) {
        return;
    }
    Volume_Undo::Drop(nullptr, nullptr);
    int k = -1;
    if (VoxTreeBranch *P = FindParent(&RootVTree, b, k)) {
        P->Insert(k + 1);
    }
}

void DelecteCurVolume() {
    if (VoxTreeBranch *b = CurrentLayer()) {
        b->Del();
    }
}

void TrashVolume() {
    const BaseWidget *w = BaseWidget::DroppedWidget;
    if (w != nullptr && w->DragData != nullptr && w->DragData->Owner != nullptr) {
        DelecteCurVolume();
    }
}

void ClearCurrLayer() {
    if (CurVObj == nullptr) {
        return;
    }
    // One undo step for the whole clearing, as every voxel edit the user starts.
    Volume_Undo::Drop(nullptr, nullptr);
    CurVObj->ClearWithUndo();
}

void RedrawVtreeCmd() {
    BaseWidget *w = BaseWidget::CurrentWidget;
    BaseWidget *p = w != nullptr ? w->GetParentWidget() : nullptr;
    if (p == nullptr) {
        return;
    }
    w->X = 1;
    w->Y = p->Height - 23;
    w->Width = p->Width - 1;
    w->Height = 20;
}
