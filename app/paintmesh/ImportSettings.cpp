/*
 * Registers the fields of the import-dialog records with the reflection system and works out, from
 * a record's current values, the mask of members that apply. The masks given to Member use the
 * same bits that GetClassMask returns, so the two have to change together. Copying a record goes
 * through new_element and CopyImpUV2, which list the fields by hand. The two global flags are
 * shared by the whole process and are registered as if they were members.
 */
#include "app/paintmesh/ImportSettings.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "excomms/cMeshIO.h"

// Snapping onto the scene is asked for per import: by default subdivided vertices stay where
// the subdivision put them.
bool Global_DontSnapSubdVertices = true;
bool Global_DontCentrify = false;

using namespace recordmembers;

namespace {
// A process-wide flag shown as a member of every record of the class.
void GlobalFlag(BaseClass *Owner, bool &Flag, const char *Name, unsigned int Mask) {
    // Has to be set before the Member call, because Flag's address lies outside the Owner record.
    BaseClass::StaticMode = true;
    Member<_bool>(Owner, Flag, Name, nullptr, Mask);
}
CtrlFSliderRange LimitAngleRange{0.0f, 180.0f};
} // namespace

// The custom sizes carry masks 2 and 4, the bits GetClassMask sets while the matching size index
// is 0.
void ImpUV2::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Enumerator *Sizes = ENUM.Get("DPTEXTURE_SIZE_ENUM");
    Member<_str>(this, UVSetName, "UVSetName");
    Member<_index>(this, TEXTURE_SIZE_X, "TEXTURE_SIZE_X", Sizes);
    Member<_int>(this, CUSTOM_SIZE_X, "CUSTOM_SIZE_X", nullptr, 2);
    Member<_index>(this, TEXTURE_SIZE_Y, "TEXTURE_SIZE_Y", Sizes);
    Member<_int>(this, CUSTOM_SIZE_Y, "CUSTOM_SIZE_Y", nullptr, 4);
    PanelCode(this, "D");
}

// With a width index of 0 and a height index of 5 the result is 1 + 2 = 3.
unsigned int ImpUV2::GetClassMask() {
    return 1u | (TEXTURE_SIZE_X == 0 ? 2u : 0u) | (TEXTURE_SIZE_Y == 0 ? 4u : 0u);
}

void DPSettings::RegisterMembers() {
    if (!Registered(this)) {
        Member<_index>(this, InitialSubdivision, "InitialSubdivision", ENUM.Get("INSUBD"));
        Member<_index>(this, UVMapping, "UVMapping", ENUM.Get("UVMapping"));
        Member<_index>(this, UVSetSubdivision, "UVSetSubdivision", ENUM.Get("UV_SMOOTHING"));
        GlobalFlag(this, comms::cMeshIO::m_SwapYZ, "SwapYZ", AllMasks);
        Member<_bool>(this, WeldVertices, "WeldVertices");
        Member<_bool>(this, InvertNormals, "InvertNormals");
        GlobalFlag(this, Global_DontSnapSubdVertices, "DontSnapSubdVertices", 2048);
        GlobalFlag(this, Global_DontCentrify, "DontCentrify", 4096);
        Member<_bool>(this, AUTO_SMOOTH_GROUPS, "AUTO_SMOOTH_GROUPS");
        // A field of its own in every record: bound to one record's address it would outlive it.
        Member<_float>(this, AUTO_SMOOTH_LIMIT_ANGLE, "AUTO_SMOOTH_LIMIT_ANGLE", &LimitAngleRange, 8);
        PanelCode(this, "D");
        Member<ClassArray<ImpUV2>>(this, UVSets, "UVSets");
        // Serves only to register the list's class and is gone when the block ends.
        ClassArray<ImpUV2> List;
        reg_class_auto(&List, nullptr);
        // Loading makes the list's lines by class name.
        reg_class(&Default, nullptr);
    }
    // Stands outside the first-time test because the parent belongs to this one record, not to the
    // class.
    UVSets.SetParent(this);
}

// Serves both the UV-set lines and Default, so a field added to ImpUV2 is lost in copies unless it
// is added here too.
void CopyImpUV2(const ImpUV2 &From, ImpUV2 &To) {
    To.UVSetName.Assign(From.UVSetName.cpchar());
    To.TEXTURE_SIZE_X = From.TEXTURE_SIZE_X;
    To.CUSTOM_SIZE_X = From.CUSTOM_SIZE_X;
    To.TEXTURE_SIZE_Y = From.TEXTURE_SIZE_Y;
    To.CUSTOM_SIZE_Y = From.CUSTOM_SIZE_Y;
}

BaseClass *DPSettings::new_element() {
    DPSettings *e = new DPSettings;
    e->GetObjectGlobalID();
    e->InitialSubdivision = InitialSubdivision;
    e->UVMapping = UVMapping;
    e->UVSetSubdivision = UVSetSubdivision;
    e->WeldVertices = WeldVertices;
    e->InvertNormals = InvertNormals;
    e->AUTO_SMOOTH_GROUPS = AUTO_SMOOTH_GROUPS;
    e->AUTO_SMOOTH_LIMIT_ANGLE = AUTO_SMOOTH_LIMIT_ANGLE;
    for (int i = 0; i < UVSets.Count(); i++) {
        // Null lines are skipped, so the copy's list can be shorter than this one.
        if (UVSets[i] != nullptr) {
            ImpUV2 *Line = new ImpUV2;
            CopyImpUV2(*UVSets[i], *Line);
            e->UVSets.Add(Line);
        }
    }
    CopyImpUV2(Default, e->Default);
    return e;
}

// Bits 8 and 1 exclude each other: with KeepRefScale and automatic smoothing both on the mask is
// 4096 + 2048 + 8 = 6152.
unsigned int DPSettings::GetClassMask() {
    return 4096u | (PMS.KeepRefScale ? 2048u : 0u) | (AUTO_SMOOTH_GROUPS ? 8u : 1u);
}

void uv_smoothing::RegisterMembers() {
    // Checked at every registration, not only the first: the list may have been emptied since.
    Enumerator *e = ENUM.Get("UV_SMOOTHING");
    // Filling only an empty list keeps a repeated registration from adding the names twice.
    if (e != nullptr && e->GetAmount() == 0) {
        e->Add("NO_UV_SMOOTHING", 0);
        e->Add("KEEP_UV_CLUSTERS_EDGES", 1);
        e->Add("FULL_UV_SMOOTHING", 2);
        e->Add("KEEP_UV_CORNERS", 3);
    }
    if (Registered(this)) {
        return;
    }
    Member<_index>(this, UvSmoothType, "UvSmoothType", e);
}
