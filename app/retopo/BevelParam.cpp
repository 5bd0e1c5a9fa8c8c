/*
 * Describes three small parameter records to the reflection system and applies the bevel width to
 * a mesh. The first record of a class registers its members in storage shared by that class; later
 * ones only attach their member objects. The bevel's width, mesh and vertex arrays are static, so
 * all bevel records share one state, which Process reads and writes back to the mesh.
 */
#include "app/retopo/BevelParam.h"

#include "app/paintmesh/RecordMembers.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/ui/PropertyPanels.h"

using comms::cVec3;
using recordmembers::Member;

float BevelParam::BevelSize = 1.0f;
// Differs from the starting width, so the first Process call with a mesh applies the bevel without
// the slider being moved.
float BevelParam::PrevBevel = 0.0f;
DynArray<unsigned int> BevelParam::Verts;
DynArray<cVec3> BevelParam::Pos0;
DynArray<cVec3> BevelParam::Dir;
ClusteredMesh *BevelParam::mesh = nullptr;

BevelParam *BevPm = nullptr;
EnterAngle *EAN = nullptr;
AskDPNM *DPParam = nullptr;

namespace {

CtrlFSliderParams BevelSizeRange{0.0f, 10.0f, 1.0f, 1.0f, 0};
CtrlFSliderParams CreaseAngleRange{0.0f, 180.0f, 60.0f, 1.0f, 0};

// True when the class has no members yet.
bool FirstRegistration(BaseClass *Owner) {
    OneClassStorage *s = Owner->GetClassStorage();
    return s != nullptr && s->Members.Count() == 0;
}

} // namespace

// ---- BevelParam

void BevelParam::RegisterMembers() {
    if (FirstRegistration(this)) {
        // Set before the registration because BevelSize belongs to the class and not to this
        // object.
        BaseClass::StaticMode = true;
        Member<CtrlFSlider>(this, BevelSize, "BevelSize", &BevelSizeRange);
    } else {
        SetParentOfMemberObjects();
    }
}

BaseClass *BevelParam::new_element() {
    // These are shared statics, so making a new record also resets the width seen through BevPm.
    BevelSize = 1.0f;
    PrevBevel = 0.0f;
    BevelParam *e = new BevelParam;
    e->GetObjectGlobalID();
    return e;
}

OneClassStorage *BevelParam::GetClassStorage() {
    static OneClassStorage *Storage = RegisteredClassStorage<BevelParam>("BevelParam");
    return Storage;
}

void BevelParam::Process(int) {
    // Exact comparison works because PrevBevel is a plain copy of the last applied width. Without
    // a mesh it stays unchanged, so the width is still applied once one is set.
    if (BevelSize == PrevBevel || mesh == nullptr) {
        return;
    }
    ClusteredMesh &M = *mesh;
    // Entry k of the three arrays describes one vertex; the shortest array sets how many are
    // moved.
    const int n = Verts.Count() < Pos0.Count() ? Verts.Count() : Pos0.Count();
    for (int k = 0; k < n && k < Dir.Count(); k++) {
        // Indices past the end of the mesh's vertex list are skipped.
        if (int(Verts[k]) < M.Verts.Count()) {
            // Positions start from Pos0 and not from the current vertex, so moves do not pile up:
            // width 2 followed by 3 ends at three times Dir, not five.
            M.Verts[int(Verts[k])] = Pos0[k] + Dir[k] * BevelSize;
        }
    }
    PrevBevel = BevelSize;
    // The face normals still describe the old positions until this runs.
    M.CalcFacesNormals();
    M.MeshChanged = true;
}

// ---- EnterAngle

void EnterAngle::RegisterMembers() {
    if (FirstRegistration(this)) {
        Member<CtrlFSlider>(this, CreaseAngle, "CreaseAngle", &CreaseAngleRange);
    } else {
        SetParentOfMemberObjects();
    }
}

BaseClass *EnterAngle::new_element() {
    EnterAngle *e = new EnterAngle;
    e->GetObjectGlobalID();
    return e;
}

OneClassStorage *EnterAngle::GetClassStorage() {
    static OneClassStorage *Storage = RegisteredClassStorage<EnterAngle>("EnterAngle");
    return Storage;
}

// ---- AskDPNM

void AskDPNM::RegisterMembers() {
    if (FirstRegistration(this)) {
        Member<_bool>(this, BakeLocalOcclusion, "BakeLocalOcclusion");
        Member<_float>(this, RayCastingLength, "RayCastingLength");
    } else {
        SetParentOfMemberObjects();
    }
}

BaseClass *AskDPNM::new_element() {
    AskDPNM *e = new AskDPNM;
    e->GetObjectGlobalID();
    return e;
}

OneClassStorage *AskDPNM::GetClassStorage() {
    static OneClassStorage *Storage = RegisteredClassStorage<AskDPNM>("AskDPNM");
    return Storage;
}

void ParamRecords_Init() {
    // Each record is checked on its own, so a repeated call neither replaces a record nor loses
    // its edited values.
    if (BevPm == nullptr) {
        BevPm = new BevelParam;
        BevPm->RegisterMembers();
    }
    if (EAN == nullptr) {
        EAN = new EnterAngle;
        EAN->RegisterMembers();
    }
    if (DPParam == nullptr) {
        DPParam = new AskDPNM;
        DPParam->RegisterMembers();
    }
}
