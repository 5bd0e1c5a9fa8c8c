/*
 * Keeps the MATERIALS and SUBOBJECTS list windows in step with the lists in PMS, and runs the
 * dialogs that delete list elements, edit a pen style's textures and manage UV sets. A delete
 * looks up the element's index, asks, removes by that index, then calls the matching OnChange
 * function, which replaces an open window with a new one over the changed list.
 * MaterialLists_InstallHooks hands these functions to other services as pointers.
 */
#include "app/files/FileCommands.h"
#include "app/files/MaterialLists.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/FaceDeletion.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/xmlQuote.h"
#include "app/shell/PenInterface.h"
#include "app/shell/QuickMenuServices.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenMaterials.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/DockSpace.h"
#include "app/ui/MessageBoxes.h"

using namespace recordmembers;

namespace {

constexpr int ListOk = 1;
const char *const TextureFiles = "load:*.tga;*.bmp;*.png;*.jpg;*.dds";

// Window is a reference to the caller's pointer, so the replacement is stored where the old window
// was. The options are written even when no window is open.
void RebuildListWindow(BaseWidget *&Window, BaseClass *List, const char *Name) {
    AppOpt.Write(true);
    if (Window == nullptr) {
        return;
    }
    // Taken before the window is destroyed, since the new one opens at this position and size.
    const Rct Place{Window->ScreenX, Window->ScreenY, float(Window->Width), float(Window->Height)};
    // A page of a dockable header, floating or in the dock space, is docked: the header keeps
    // its place and size and takes the new page. Destroying the page would leave the header
    // with none, and a new header sized from the page would come out smaller each time.
    if (Window->CheckIfInDock() || dynamic_cast<DockableHeader *>(Window->GetParentWidget()) != nullptr) {
        Window->DestroySubWidgets();
    } else {
        Window->Destroy();
    }
    Window = PenInterface::CreateClassEditorWindow(List, Name, Name, Place, true, 80, 640, 80, 2500, true, false, 0,
                                                   0);
}

template <class T> int IndexIn(ClassArray<T> &List, T *Element) {
    for (int i = 0; i < List.Count(); i++) {
        if (List[i] == Element) {
            return i;
        }
    }
    return -1;
}

} // namespace

void MtlProperty::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_str>(this, DepthTexture, "DepthTexture", const_cast<char *>(TextureFiles));
    Member<_str>(this, ColorTexture, "ColorTexture", const_cast<char *>(TextureFiles));
    Member<_str>(this, SpecularTexture, "SpecularTexture", const_cast<char *>(TextureFiles));
}

void OnChangeMtlList() { RebuildListWindow(PenInterface::Materials, &PMS.Materials, "MATERIALS"); }

void OnChangeObjList() {
    RebuildListWindow(PenInterface::SubObjects, &PMS.Objects, "SUBOBJECTS");
    BaseWidget::AddImportantWidget(&PenInterface::SubObjects);
}

void DeleteMaterialElement(OneMaterial *Material) {
    // The search compares pointers; an element that is not in the list gives -1 and ends here
    // without a question.
    const int i = IndexIn(PMS.Materials, Material);
    if (i < 0 || FileCommands_Services::Ask("NOT_UNDOABLE", "DELETE_MATERIAL", StdButtons::YesNo(), 1, nullptr) !=
                     ListOk) {
        return;
    }
    PMS.DeleteMtl(i);
    OnChangeMtlList();
}

void DeleteObjectElement(OneSubObject *Object) {
    const int i = IndexIn(PMS.Objects, Object);
    if (i < 0 ||
        FileCommands_Services::Ask("NOT_UNDOABLE", "DELETE_OBJECT", StdButtons::YesNo(), 1, nullptr) != ListOk) {
        return;
    }
    PMS.DeleteObj(i);
    OnChangeObjList();
}

void EditMaterialProperties(int Style) {
    if (Style < 0 || Style >= GeneralPen::Pens.Count() || GeneralPen::Pens[Style] == nullptr) {
        return;
    }
    OnePenStyle &s = *GeneralPen::Pens[Style];
    // Dialog field k edits texture slot Channel[k], so field 2 goes to slot 3 and slot 2 is left
    // alone.
    static const int Channel[3] = {0, 1, 3}; // depth, colour, specular
    MtlProperty p;
    _str *Names[3] = {&p.DepthTexture, &p.ColorTexture, &p.SpecularTexture};
    for (int k = 0; k < 3; k++) {
        Names[k]->Assign(s.TextureNames[Channel[k]].cpchar());
    }
    if (FileCommands_Services::Ask("SELECT_MTL_TEXTURES", " ", StdButtons::OkCancel(), 1, &p) != ListOk) {
        return;
    }
    // The style is taken down before its names change and is activated again only when it is the
    // current pen.
    s.DeActivate();
    for (int k = 0; k < 3; k++) {
        s.TextureNames[Channel[k]].Assign(Names[k]->cpchar());
        // An emptied name is stored too, but it leaves the enabled flag as it was; only a
        // non-empty name turns its channel on.
        if (!Names[k]->IsEmpty()) {
            s.ChannelEnabled[Channel[k]] = true;
        }
    }
    if (GeneralPen::CurrentPen == Style) {
        s.Activate();
    }
    s.CreatePreview();
}

void ShowUVSetsManager() {
    CreateMTLEnum(&PMS);
    xmlQuote Copy;
    // The box edits the live list, so a copy is saved first and read back on answer 2. If saving
    // failed, the edits stay, because resetting would lose the list with nothing to restore.
    const bool Kept = PMS.UVSets.Save(Copy, &PMS.UVSets);
    if (FileCommands_Services::Ask("", "UVSET_MANAGER", StdButtons::OkCancel(), 1, &PMS.UVSets) == 2 && Kept) {
        ErrorPager Silent;
        PMS.UVSets.reset_class(&PMS.UVSets);
        PMS.UVSets.Load(Copy, &PMS.UVSets, &Silent);
    }
}

void MaterialLists_InstallHooks() {
    // The quick panel's UV-set button.
    cQuickMenu_Services::ShowUVSetsManager = ShowUVSetsManager;
    cFaceDeletion_Services::OnChangeMtlList = OnChangeMtlList;
    cFaceDeletion_Services::OnChangeObjList = OnChangeObjList;
    cPaintMesh_Services::DeleteMaterialElm = DeleteMaterialElement;
    cPaintMesh_Services::DeleteObjectElm = DeleteObjectElement;
}
