// The layer commands: thin fronts over the layer store of the paint mesh, which does the work
// and writes the undo steps. Each resolves which layer is meant (-1 the current one), refuses
// the base layer where the command would break it, and keeps a layer selected afterwards.
#include "app/files/LayersPanel.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/scene/PaintMeshUndo.h"
#include "app/shell/MenuServices.h"
#include "app/shell/PenInterface.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/InputText.h"
#include "app/ui/KeyState.h"

#include <cstdlib>
#include <cstring>
#include <string>

using PI = PenInterface;

namespace {

// Only -1 is replaced; other numbers pass through, so each command still has to test for the base
// layer itself.
int Resolve(int ID) { return ID == -1 ? PMS.CurrLayer : ID; }

// Turns a lasting layer ID into its present place in the list, which changes as layers are moved
// or deleted. Answers -1 for an ID that is not listed.
int ListIndex(int ID) {
    for (int i = 0; i < PMS.LayerList.Count(); i++) {
        if (PMS.LayerList[i] != nullptr && PMS.LayerList[i]->LayerID == ID) {
            return i;
        }
    }
    return -1;
}

// The reverse of ListIndex. An index outside the list or an empty slot gives -1, so callers may
// ask for a neighbour without checking the bounds.
int IDAt(int Index) {
    return Index >= 0 && Index < PMS.LayerList.Count() && PMS.LayerList[Index] != nullptr
               ? PMS.LayerList[Index]->LayerID
               : -1;
}

// Rows are recognised by the name the Layers window gives them, "layer" followed by the ID.
bool IsLayerRow(const BaseWidget *w) {
    return w != nullptr && w->Name.cpchar() != nullptr && std::strstr(w->Name.cpchar(), "layer") != nullptr;
}

// The ID a row's name carries after "layer"; -1 for a name too short.
int RowID(const BaseWidget *w) {
    // Skips the five letters of "layer": "layer12" gives 12.
    const char *n = w->Name.cpchar();
    return n != nullptr && std::strlen(n) > 5 ? std::atoi(n + 5) : -1;
}

// The first Max characters of a UTF-8 text (a character: a lead byte and its continuations).
void CutToCharacters(DString &Text, int Max) {
    const char *s = Text.cpchar();
    if (s == nullptr) {
        return;
    }
    int Count = 0;
    size_t i = 0;
    for (; s[i] != 0; i++) {
        // Bytes of the form 10xxxxxx continue a character and are not counted. The loop stops at
        // the lead byte of the first character too many, so the cut never splits one: with Max 2,
        // a text of one, two and one bytes per character stops at byte 3.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && Count++ == Max) {
            break;
        }
    }
    if (s[i] != 0) {
        // The kept part is copied first because s points into Text's own buffer, which Assign is
        // about to change.
        const std::string Kept(s, i);
        Text.Assign(Kept.c_str());
    }
}

// One-layer store operations by ID.
template <void (PolyMesh::*Op)(int)> bool StoreOp(intptr_t ID, intptr_t) {
    (PMS.*Op)(Resolve(int(ID)));
    return false;
}
template <bool Keep> bool Fill(intptr_t ID, intptr_t) {
    PMS.FillByColor(Resolve(int(ID)), Keep);
    return false;
}
// Fits a function taking an ID to the command table. The ID is passed on unresolved, since these
// functions resolve -1 themselves.
template <void (*F)(int)> bool Command(intptr_t ID, intptr_t) {
    F(int(ID));
    return false;
}

} // namespace

namespace layerspanel {

void DeleteLayer(int a) {
    a = Resolve(a);
    if (a <= 0) {
        return;
    }
    // The current layer and its place are noted before the deletion, which shifts the list.
    const int Current = PMS.CurrLayer;
    const int k = ListIndex(Current);
    PMS.DeleteLayer(a, true);
    // Another layer deleted: the selection stays where it was.
    if (a != Current && ListIndex(Current) >= 0) {
        SelectCurrentLayer(Current);
        return;
    }
    // The layer below has a smaller index, so the deletion did not move it. With IDs 0, 3, 5 and 5
    // current, k is 2 and layer 3 is selected; without a layer below, the base layer is.
    const int Below = k > 0 ? IDAt(k - 1) : -1;
    SelectCurrentLayer(Below >= 0 ? Below : 0);
}

void MergeDown(int a) {
    a = Resolve(a);
    if (a == 0) {
        return;
    }
    // Noted before the merge, because only a merge of the current layer may move the selection.
    const bool Current = a == PMS.CurrLayer;
    const int r = PMS.MergeDown(a);
    if (Current) {
        SelectCurrentLayer(r);
    }
}

void MergeUp(int a) {
    a = Resolve(a);
    if (a == 0) {
        return;
    }
    const int p = ListIndex(a);
    if (p >= 0 && p == PMS.LayerList.Count() - 1) {
        return;
    }
    // Merging up is done as merging the layer above down. With IDs 0, 3, 5, merging 3 up calls the
    // store's MergeDown for 5. The top layer has nothing above it and was turned away before.
    const int b = p < 0 ? a : IDAt(p + 1);
    const bool Current = a == PMS.CurrLayer;
    const int r = PMS.MergeDown(b);
    if (Current) {
        SelectCurrentLayer(r);
    }
}

void MergeVisible() {
    // The sign has to be tested because SelectCurrentLayer takes a negative number as a request to
    // add a layer.
    const int r = PMS.MergeVisibleLayers();
    // Nothing visible to merge: no layer is made for it.
    if (r >= 0) {
        SelectCurrentLayer(r);
    }
}

void DuplicateLayer(int a) {
    a = Resolve(a);
    if (a > 0) {
        PMS.DuplicateLayer(a);
    }
}

void MoveLayerUp(int a) {
    a = Resolve(a);
    if (a > 0) {
        PMS.MoveLayerUp(a);
    }
}

void MoveLayerDown(int a) {
    a = Resolve(a);
    // The layer at list index 1 would pass below the bottom layer.
    if (a > 0 && IDAt(1) != a) {
        PMS.MoveLayerDown(a);
    }
}

void ApplyBlending(int a) {
    a = Resolve(a);
    if (a == 0) {
        return;
    }
    // The list text and the layer's contents are stored for undo before the mask and the
    // conversion change them; afterwards it would be too late to capture the old state.
    PMS.StoreLayersInfo(PMS.LayersBackupText);
    PMS.DropLayerToUndo(a);
    PMS.ApplyLayerMask(a);
    PMS.ConvertLayerToSimpleBlending(a, true);
    SurfaceUndo::DropSurfaceUndo(true);
    PMS.InvalidateLayer(a);
}

void PlaceLayer(int Target, bool Above, bool Copy) {
    const int Current = PMS.CurrLayer;
    if (Target == Current && !Copy) {
        return;
    }
    // Without a per-pixel store the base layer has to stay at the bottom, so a drop on its lower
    // half counts as above it.
    if (!PerPixel() && Target == 0) {
        Above = true;
    }
    int Moved = Current;
    // With Copy the duplicate is moved and the original stays in place. If no duplicate could be
    // made, nothing moves.
    if (Copy) {
        Moved = PMS.DuplicateLayer(Current);
        if (Moved < 0) {
            return;
        }
    }
    PMS.PlaceLayer(Moved, Target, Above);
}

void RenameLayer(int Index, const char *Text) {
    if (Index < 0 || Index >= PMS.LayerList.Count() || PMS.LayerList[Index] == nullptr) {
        return;
    }
    OneLayerInfo &L = *PMS.LayerList[Index];
    // A null text means keep the old name, which still passes through the cut. The limit counts 32
    // characters, not bytes.
    DString Name(Text != nullptr ? Text : (L.Name.cpchar() != nullptr ? L.Name.cpchar() : ""));
    CutToCharacters(Name, 32);
    L.Name.Assign(Name.cpchar());
}

} // namespace layerspanel

bool PI::MoveLayerUp(int ID) {
    layerspanel::MoveLayerUp(ID);
    return false;
}

bool PI::MoveLayerDown(int ID) {
    layerspanel::MoveLayerDown(ID);
    return false;
}

bool PI::FreezeTr(int ID, int Inverse) {
    PMS.FreezeByLayerMask(Resolve(ID), Inverse != 0);
    return false;
}

bool PI::ClickOnLayer(int ID) {
    if (_CTRL() != 0) {
        PMS.FreezeByLayerMask(ID, true);
    } else {
        layerspanel::SelectCurrentLayer(ID);
    }
    // Clears the shared pressed flag, so code that reads it later does not see this press again.
    Widgets::lPressed = false;
    return false;
}

bool PI::RenameLayer(int Index) {
    // Index is a place in the list, not an ID. A pointer outside the widget answers false, while
    // one inside answers true even when the index has no layer.
    BaseWidget *Area = BaseWidget::CurrentWidget;
    if (Area == nullptr) {
        return false;
    }
    const int x = Widgets::MouseX, y = Widgets::MouseY;
    if (x < Area->ScreenX || x >= Area->ScreenX + Area->Width || y < Area->ScreenY ||
        y >= Area->ScreenY + Area->Height) {
        return false;
    }
    if (Index < 0 || Index >= PMS.LayerList.Count() || PMS.LayerList[Index] == nullptr) {
        return true;
    }
    DString Text(PMS.LayerList[Index]->Name.cpchar() != nullptr ? PMS.LayerList[Index]->Name.cpchar() : "");
    const bool Typed = InputText(int(Area->ScreenX + Area->Width / 2), int(Area->ScreenY + Area->Height / 2), Text,
                                 511);
    // An entry that was not confirmed passes null, so the typed text is dropped and the old name
    // stays.
    layerspanel::RenameLayer(Index, Typed ? Text.cpchar() : nullptr);
    return true;
}

bool PI::PlaceLayer() {
    BaseWidget *Dropped = BaseWidget::DroppedWidget, *Target = BaseWidget::CurrentWidget;
    if (Dropped == nullptr || Target == nullptr || Dropped == Target || !IsLayerRow(Target)) {
        return false;
    }
    // The upper half of the row places above: for a row at 100 with height 19 the middle is 109.5,
    // so 109 is above and 110 below. The layer moved is the current one, which pressing the
    // dragged row has normally selected.
    const bool Above = float(Widgets::MouseY) < Target->ScreenY + Target->Height / 2;
    layerspanel::PlaceLayer(RowID(Target), Above, _ALT() != 0);
    return true;
}

bool PI::TrashLayer() {
    if (!IsLayerRow(BaseWidget::DroppedWidget)) {
        return false;
    }
    // Deletes the current layer rather than reading the ID from the dropped row's name.
    layerspanel::DeleteLayer(-1);
    return true;
}

void LayerCommands_InstallHooks() {
    using MC = MenuCommand;
    auto &T = cMenu_Services::Commands;
    T[int(MC::SetZeroSpecular)] = &StoreOp<&PolyMesh::SetZeroSpecular>;
    T[int(MC::SetZeroColor)] = &StoreOp<&PolyMesh::SetZeroColor>;
    T[int(MC::SetZeroHeight)] = &StoreOp<&PolyMesh::SetZeroHeight>;
    T[int(MC::InvertSpecular)] = &StoreOp<&PolyMesh::InvertSpecular>;
    T[int(MC::InvertColor)] = &StoreOp<&PolyMesh::InvertColor>;
    T[int(MC::CopyColorToSpecular)] = &StoreOp<&PolyMesh::CopyColorToSpecular>;
    T[int(MC::ApplyLMask)] = &StoreOp<&PolyMesh::ApplyLayerMask>;
    T[int(MC::FillByColor)] = &Fill<false>;
    T[int(MC::FillByColorNonTransparent)] = &Fill<true>;
    // Has a function of its own because StoreOp does not refuse the base layer.
    T[int(MC::DeleteLayerContence)] = [](intptr_t ID, intptr_t) {
        const int a = Resolve(int(ID));
        if (a > 0) {
            PMS.DeleteLayerContence(a);
        }
        return false;
    };
    T[int(MC::DeleteLayer)] = &Command<layerspanel::DeleteLayer>;
    T[int(MC::MergeDown)] = &Command<layerspanel::MergeDown>;
    T[int(MC::MergeUp)] = &Command<layerspanel::MergeUp>;
    T[int(MC::DuplicateLayer)] = &Command<layerspanel::DuplicateLayer>;
    T[int(MC::ApplyBlending)] = &Command<layerspanel::ApplyBlending>;
    T[int(MC::MergeVisible)] = [](intptr_t, intptr_t) {
        layerspanel::MergeVisible();
        return false;
    };
}
