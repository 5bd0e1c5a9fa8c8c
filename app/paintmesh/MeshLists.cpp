#include "app/paintmesh/MeshLists.h"

#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/pens/TexturePattern.h"
#include "app/reflection/Enumerator.h"

#include <cstring>
#include <new>

using namespace recordmembers;

namespace {
// Shared by materials and objects: faces are paintable unless their material or object is locked.
bool FaceEditable(PolyMesh &Mesh, const FaceInfo &f) {
    const bool MtlLocked = f.MtlIndex < Mesh.Materials.Count() && Mesh.Materials[f.MtlIndex] != nullptr &&
                           Mesh.Materials[f.MtlIndex]->Locked;
    const bool ObjLocked = f.ObjIndex < Mesh.Objects.Count() && Mesh.Objects[f.ObjIndex] != nullptr &&
                           Mesh.Objects[f.ObjIndex]->Locked;
    return !MtlLocked && !ObjLocked;
}

// The solo toggle of an Alt-click on "Visible": the first hides every other record and keeps
// the visible ones (after a null marker) in TempList; the next restores exactly those.
// The visible records are taken as they stand before the clicked one is shown, so that a
// click with nothing visible keeps the marker alone and the next click hides everything.
template <class T> void SoloToggle(T *This, ClassArray<T> &List, comms::cList<T *> &TempList) {
    if (!TempList.IsEmpty()) {
        for (int i = 0; i < List.Count(); i++) {
            if (List[i] != nullptr) {
                List[i]->Visible = TempList.IndexOf(List[i]) >= 0;
            }
        }
        TempList.Clear();
        return;
    }
    TempList.Clear();
    TempList.Add(nullptr);
    for (int i = 0; i < List.Count(); i++) {
        T *r = List[i];
        if (r != nullptr && r->Visible) {
            TempList.Add(r);
            r->Visible = false;
        }
    }
    This->Visible = true;
}

template <class T> int IndexByPointer(ClassArray<T> &List, T *Record) {
    for (int i = 0; i < List.Count(); i++) {
        if (List[i] == Record) {
            return i;
        }
    }
    return -1;
}

// Visible of a face as the record that changed sees it: its material's or its object's alone.
template <class T> bool RecordVisible(ClassArray<T> &List, int Index) {
    return Index < List.Count() && List[Index] != nullptr && List[Index]->Visible;
}

// A panel change of a material's or an object's member, on CPMS: Index is the face field that
// points into List. "Locked" (any member but "Visible") recomputes Editable of the record's
// faces only; "Visible" (after the solo toggle when Alt is held) sets every face's Visible from
// its record alone and rebuilds every cell mesh.
template <class T>
bool ChangeMember(T *This, ClassArray<T> &List, uint16_t FaceInfo::*Index, comms::cList<T *> &TempList,
                  const char *MemberName) {
    PolyMesh &Mesh = *CPMS;
    const int Own = IndexByPointer(List, This);
    if (Own < 0) {
        return true;
    }
    const bool VisibleChanged = MemberName != nullptr && std::strcmp(MemberName, "Visible") == 0;
    if (!VisibleChanged) {
        for (int f = 0; f < Mesh.Faces.Count(); f++) {
            FaceInfo &Face = Mesh.Faces[f];
            if (Face.*Index == Own) {
                Face.Editable = FaceEditable(Mesh, Face) ? 1 : 0;
            }
        }
        return true;
    }
    if (cPaintMesh_Services::AltHeld()) {
        SoloToggle(This, List, TempList);
    }
    for (int f = 0; f < Mesh.Faces.Count(); f++) {
        FaceInfo &Face = Mesh.Faces[f];
        Face.Visible = RecordVisible(List, Face.*Index) ? 1 : 0;
        Face.Editable = FaceEditable(Mesh, Face) ? 1 : 0;
    }
    PolyMesh::GeoChanged = true;
    PolyMesh::GeoStamp++;
    cPaintMesh_Services::RebuildCellMeshes(&Mesh);
    return true;
}
} // namespace

// ---- OneMaterial

OneMaterial::~OneMaterial() {
    delete Pattern;
    Pattern = nullptr;
}

void OneMaterial::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    HiddenMember<_str>(this, Name, "Name");
    PanelCode(this, "4");
    Member<_bool>(this, Visible, "Visible");
    Member<_bool>(this, Locked, "Locked");
    Command(this, &OneMaterial::DeleteElm, "&OneMaterial::DeleteElm");
    BaseClass::NoSaveMode = true;
    Member<_str>(this, Name, "");
    HiddenMember<_str>(this, TexName, "TexName");
    HiddenMember<_bool>(this, UseLimitAngle, "UseLimitAngle");
    HiddenMember<_float>(this, LimitAngle, "LimitAngle");
    HiddenMember<_int>(this, RTIndex, "RTIndex");
}

void OneMaterial::DeleteElm() { cPaintMesh_Services::DeleteMaterialElm(this); }

bool OneMaterial::OnChangeMember(BaseClass *, void *, void *, const char *MemberName) {
    return ChangeMember(this, CPMS->Materials, &FaceInfo::MtlIndex, TempList, MemberName);
}

// ---- OneSubObject

void OneSubObject::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    HiddenMember<_str>(this, Name, "Name");
    PanelCode(this, "4");
    Member<_bool>(this, Visible, "Visible");
    Member<_bool>(this, Locked, "Locked");
    Command(this, &OneSubObject::DeleteElm, "&OneSubObject::DeleteElm");
    BaseClass::NoSaveMode = true;
    Member<_str>(this, Name, "");
}

void OneSubObject::DeleteElm() { cPaintMesh_Services::DeleteObjectElm(this); }

bool OneSubObject::OnChangeMember(BaseClass *, void *, void *, const char *MemberName) {
    return ChangeMember(this, CPMS->Objects, &FaceInfo::ObjIndex, TempList, MemberName);
}

// ---- UV sets

void OneMtlInUVSet::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    PanelCode(this, "2433");
    PanelCode(this, "*MtlIndex");
    Member<_index>(this, MtlIndex, "$MtlIndex", ENUM.Get("MTLTYPE"));
    Command(this, &OneMtlInUVSet::DeleteUVMtlCommand, "&OneMtlInUVSet::DeleteUVMtl");
}

bool OneMtlInUVSet::DeleteUVMtl() {
    ClassArray<OneMtlInUVSet> *List = dynamic_cast<ClassArray<OneMtlInUVSet> *>(GetParent());
    if (List == nullptr) {
        return false;
    }
    for (int i = 0; i < List->Count(); i++) {
        if ((*List)[i] == this) {
            return List->DelElement(i);
        }
    }
    return false;
}

void RTUVSet::RegisterMembers() {
    if (!Registered(this)) {
        Member<_str>(this, Name, "Name");
        Member<_int>(this, uvTexSizeX, "uvTexSizeX");
        Member<_int>(this, uvTexSizeY, "uvTexSizeY");
        PanelCode(this, "MatList");
        PanelCode(this, "162");
        Member<ClassArray<OneMtlInUVSet>>(this, MtlsList, "MtlsList");
        Command(this, &RTUVSet::AddMaterial, "&RTUVSet::AddMaterial");
        PanelCode(this, "D");
        // Loading makes the list's entries by class name.
        OneMtlInUVSet Entry;
        reg_class(&Entry, nullptr);
    }
    MtlsList.SetParent(this);
}

void RTUVSet::AddMaterial() {
    OneMtlInUVSet *Entry = new (std::nothrow) OneMtlInUVSet;
    if (Entry == nullptr) {
        return;
    }
    if (MtlsList.Add(Entry) < 0) {
        delete Entry;
    }
}

// ---- render targets and vertex maps

MRenderTarget::~MRenderTarget() {
    if (PaintStore != nullptr) {
        cPaintMesh_Services::DestroyPaintStore(PaintStore);
        PaintStore = nullptr;
    }
}

void MRenderTarget::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_str>(this, Name, "Name");
    Member<_int>(this, rtSizeX, "rtSizeX");
    Member<_int>(this, rtSizeY, "rtSizeY");
    Member<_int>(this, SubPatchLevel, "SubPatchLevel");
    Member<_bool>(this, DrawMicrovertices, "DrawMicrovertices");
    Member<_bool>(this, SkipNormalmap, "SkipNormalmap");
    Member<_bool>(this, UseExternalTexture, "UseExternalTexture");
    Member<_str>(this, ExtTextureName, "ExtTextureName");
}

bool MRenderTarget::IsRef() { return rtSizeX == 0 && rtSizeY == 0 && UseExternalTexture && PaintStore == nullptr; }

void VMapType::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_str>(this, Name, "Name");
    Member<_int>(this, Type, "Type");
}

void CreateMTLEnum(PolyMesh *Mesh) {
    Enumerator *e = ENUM.Get("MTLTYPE");
    if (e == nullptr) {
        return;
    }
    e->Clear();
    if (Mesh == nullptr) {
        return;
    }
    for (int i = 0; i < Mesh->Materials.Count(); i++) {
        OneMaterial *m = Mesh->Materials[i];
        DString Text("#");
        if (m != nullptr) {
            Text.Add(m->Name.cpchar());
        }
        e->Add(Text.cpchar(), unsigned(i));
    }
}
