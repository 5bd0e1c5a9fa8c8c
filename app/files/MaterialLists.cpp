/*
 * Asks the user which object, material or UV set of the scene mesh a command should work on, and
 * passes the answer on. A question refills a shared enumeration from the mesh, repairs the
 * remembered record when its index no longer fits, and then shows the box on that record. The
 * plain choosers return an index, while the target choosers write ExportMtl and ExportUVSet in
 * PMS, where -2 stands for the whole list. The enumeration has to be filled before the box opens,
 * because the record's member is bound to it by name.
 */
#include "app/files/MaterialLists.h"

#include "app/files/FileCommands.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/paintmesh/SelRTSize.h"
#include "app/reflection/Enumerator.h"
#include "app/ui/MessageBoxes.h"

#include <string>

using namespace recordmembers;

namespace {

constexpr int ChoiceOk = 1;
constexpr int AllSets = -2;

// Entry i gets the value i, so the number a record stores is directly an index into Items.
// Clearing first also drops a "SAVEALL" or "LOADALL" entry left by an earlier question.
template <class List> void FillNames(Enumerator *e, List &Items) {
    e->Clear();
    for (int i = 0; i < Items.Count(); i++) {
        const std::string Name = std::string("#") + Items[i]->Name.cpchar();
        e->Add(Name.c_str(), unsigned(i));
    }
}

int AskChoice(const char *TextKey, const char *CaptionKey, BaseClass *Record) {
    return FileCommands_Services::Ask(TextKey, CaptionKey, StdButtons::OkCancel(), 1, Record);
}

// One target with a paint store is enough to switch the whole list; BuildShapeMapObject creates
// such stores.
bool PerPixel(PolyMesh &m) {
    for (int i = 0; i < m.RenderTargets.Count(); i++) {
        if (m.RenderTargets[i]->PaintStore != nullptr) {
            return true;
        }
    }
    return false;
}

// Refills "UVLIST" with the paint textures in per-pixel mode, else the UV sets; the count.
int FillUVChoices(PolyMesh &m, bool &PerPixelMode) {
    PerPixelMode = PerPixel(m);
    Enumerator *e = ENUM.Get("UVLIST");
    if (PerPixelMode) {
        FillNames(e, m.RenderTargets);
    } else {
        FillNames(e, m.UVSets);
    }
    return e->GetAmount();
}

bool ChooseUVSet(bool Import, bool OfferAll) {
    PolyMesh &m = PMS;
    if (!Import) {
        m.SetDefaultCurrMtl();
    }
    bool Mode = false;
    const int n = FillUVChoices(m, Mode);
    // The UV-set choosers pair one set with material -2; ChooseMaterial does the reverse and pairs
    // its material with UV set -2.
    m.ExportMtl = AllSets;
    if (n <= 1) {
        // With at most one entry nothing is asked and the target is index 0, for an empty list
        // too.
        m.ExportUVSet = n > 0 ? n - 1 : 0;
    } else {
        SelUV &r = RememberedUVSet(Import, Mode);
        // After the list shrinks from 5 entries to 3, a remembered 4 becomes 0 for an import and 2
        // for an export. A remembered -2 survives only when OfferAll puts its entry into the list.
        if (r.UVSET == -1 || r.UVSET >= n || (r.UVSET < 0 && !(OfferAll && r.UVSET == AllSets))) {
            r.UVSET = Import ? 0 : n - 1;
        }
        if (OfferAll) {
            ENUM.Get("UVLIST")->Add("SAVEALL", unsigned(AllSets));
        }
        const bool Ok = Import ? AskChoice("SEL_UVSET_TO_IMPORT", "SEL_UVSET_IMPORT_HEADER", &r) == ChoiceOk
                               : AskChoice("SEL_UVSET_TO_EXPORT", "SEL_UVSET_HEADER", &r) == ChoiceOk;
        if (!Ok) {
            return false;
        }
        m.ExportUVSet = r.UVSET;
    }
    SelRTSize(m);
    return true;
}

int AskObject(const char *TextKey, const char *CaptionKey, bool OneUnasked) {
    FillNames(ENUM.Get("OBJSLIST"), PMS.Objects);
    const int n = PMS.Objects.Count();
    if (n == 1 && OneUnasked) {
        return 0;
    }
    SelObj &r = RememberedObject();
    // With no objects this stores -1, and the return below gives -1 even after Ok.
    if (r.OBJECT >= n || r.OBJECT < 0) {
        r.OBJECT = n - 1;
    }
    return AskChoice(TextKey, CaptionKey, &r) == ChoiceOk && n > 0 ? r.OBJECT : -1;
}

int AskMaterial(const char *TextKey, const char *CaptionKey, const char *AllEntry) {
    FillNames(ENUM.Get("MTLLIST"), PMS.Materials);
    const int n = PMS.Materials.Count();
    SelMtl &r = RememberedMaterial();
    // The material choosers share one record, so a -2 left by an export can arrive where no such
    // entry is offered; the last material then replaces it.
    if (r.MATERIAL >= n || r.MATERIAL == -1 || (r.MATERIAL < 0 && AllEntry == nullptr)) {
        r.MATERIAL = n - 1;
    }
    if (AllEntry != nullptr) {
        ENUM.Get("MTLLIST")->Add(AllEntry, unsigned(AllSets));
    }
    if (AskChoice(TextKey, CaptionKey, &r) != ChoiceOk) {
        return -1;
    }
    // A mesh without materials can still answer -2 when that entry is offered, but not a material
    // index.
    return n > 0 || r.MATERIAL == AllSets ? r.MATERIAL : -1;
}

bool ChooseMaterial(const char *TextKey, const char *CaptionKey, const char *AllEntry) {
    const int Chosen = AskMaterial(TextKey, CaptionKey, AllEntry);
    if (Chosen == -1) {
        return false;
    }
    PMS.ExportMtl = Chosen;
    PMS.ExportUVSet = AllSets;
    return true;
}

} // namespace

void SelObj::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_index>(this, OBJECT, "OBJECT", ENUM.Get("OBJSLIST"));
}

void SelMtl::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_index>(this, MATERIAL, "MATERIAL", ENUM.Get("MTLLIST"));
}

void SelUV::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_index>(this, UVSET, "UVSET", ENUM.Get("UVLIST"));
}

SelObj &RememberedObject() {
    static SelObj r;
    return r;
}

SelMtl &RememberedMaterial() {
    static SelMtl r;
    return r;
}

SelUV &RememberedUVSet(bool Import, bool PerPixelMode) {
    // Four records, so an index picked among paint textures is not reused for a list of UV sets.
    static SelUV r[2][2];
    return r[Import ? 1 : 0][PerPixelMode ? 1 : 0];
}

int SelectSomeObject(const char *CaptionKey) { return AskObject("SEL_OBJ", CaptionKey, true); }

int SelectSomeMaterial(const char *CaptionKey) { return AskMaterial("SEL_MTL", CaptionKey, nullptr); }

bool SelectCurrentUVSetToImport(bool) { return ChooseUVSet(true, false); }

bool SelectCurrentUVSet(bool Flag) { return ChooseUVSet(false, Flag); }

bool SelectObject(int &Index) {
    Index = -1;
    if (PMS.Objects.Count() == 1) {
        return false;
    }
    Index = AskObject("SEL_OBJ", "SEL_OBJ_HEADER", false);
    return Index != -1;
}

bool SelectMaterial(int &Index) {
    Index = AskMaterial("SEL_MTL", "SEL_MTL_HEADER", nullptr);
    return Index != -1;
}

bool SelectCurrentMaterial() { return ChooseMaterial("SEL_MTL_TO_EXPORT", "SEL_MTL_HEADER", "SAVEALL"); }

bool SelectCurrentMaterialToImport(bool) {
    return ChooseMaterial("SEL_MTL_TO_IMPORT", "SEL_MTL_IMPORT_HEADER", "LOADALL");
}

int DelObj() { return 0; }

int DelMtl() { return 0; }
