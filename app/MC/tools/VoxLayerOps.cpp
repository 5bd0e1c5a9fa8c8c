/*
 * Carries out the layer commands: merging and booleans between layers, resampling, density
 * changes, shells and hole closing, together with the parameter objects their dialogs edit.
 * Booleans go through MergeTo, which brings the source surface into the target's space; the
 * removing ones then hand the children over and mark the layer with DestroyState instead of
 * deleting it. Commands on a set of layers gather it with a tree walk, leave out this layer and
 * merge the rest into its volume. Many steps close with Volume_Undo::Drop, and the shell commands
 * act on CurVObj rather than on the layer's own Vob.
 */
#include "app/MC/tools/VoxLayerOps.h"

#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/voxel/WholeVolumeOps.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/PropertyPanels.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

using comms::cMat4;
using comms::cVec3;
using namespace recordmembers;

// These objects live as long as the program, so each dialog opens with the values last entered.
// HullP serves both MakeHull and MakeHull2.
HullParams HullP;
ExtrudeParams ExtrudP;
CloudParams CLParams;
CurvImpParam cuimp;
// Shared by all dialogs, so the choice is remembered although ResampleParams itself is created
// anew each time. 2 is "rsGood".
int32_t ResampleParams::ResamplingQuality = 2;

namespace {

// Bounds for the slider and for the dialog's result; Resample(Scale, Quality) called directly does
// not apply them.
constexpr float MinScale = 0.25f, MaxScale = 4.0f;

CtrlFSliderParams ScaleRange{MinScale, MaxScale, 1.0f, 1.0f, 0};
CtrlFSliderParams ThicknessRange{0, 10, 4.0f, 1.0f, 0};
CtrlFSliderParams ExtrusionRange{0, 10, 2.0f, 1.0f, 0};
CtrlFSliderParams StepRange{0.5f, 1, 1.0f, 1.0f, 0};

// The member name may be null and then matches nothing; b must not be null.
bool Is(const char *a, const char *b) { return a != nullptr && std::strcmp(a, b) == 0; }

Enumerator *QualityNames() {
    Enumerator *e = ENUM.Get("ResmQuality");
    // Filled only while empty, so repeated calls add no duplicates. The values 0 to 3 are the
    // Quality numbers that ResampleDoublings tests.
    if (e != nullptr && e->GetAmount() == 0) {
        const char *const Names[] = {"rsLinear", "rsRough", "rsGood", "rsSmooth"};
        for (unsigned i = 0; i < 4; i++) {
            e->Add(Names[i], i);
        }
    }
    return e;
}

// The polycount of a scale, in double and within the int range.
int32_t PolycountOf(int32_t Initial, float Scale) {
    // The count grows with the square of the scale: 1000 at 1.5 gives 2250. Working in double
    // keeps the product from overflowing before it is limited.
    const double p = std::floor(double(Scale) * (double(Initial) * double(Scale)));
    return p >= double(INT_MAX) ? INT_MAX : p <= 0 ? 0 : int32_t(p);
}

// The box's answer: 1 for the first button.
int AskWith(const char *Key, const char *Caption, ClassArray<_str> &Buttons, BaseClass *Body) {
    return ShowModalMessageBox(TextManager::GetText(Key), Caption, Buttons, 0, Body, nullptr, nullptr, 0);
}

// The target of a boolean that removes this layer, or null (logged) for one that would take
// the layer's own subtree with it.
VoxTreeBranch *RemovingTarget(VoxTreeBranch *Self, intptr_t Handle) {
    VoxTreeBranch *t = VoxTreeBranch::Approve(Handle);
    if (t == nullptr) {
        return nullptr;
    }
    // A target below Self cannot work: were it a direct child, MergeAndRemove would make it its
    // own parent while marking Self for removal.
    if (find_ptr(Self, t)) {
        comms::CoreWarning("Voxel layers: \"%s\" lies in the subtree of \"%s\"; the operation is refused",
                           t->Name.cpchar() != nullptr ? t->Name.cpchar() : "",
                           Self->Name.cpchar() != nullptr ? Self->Name.cpchar() : "");
        return nullptr;
    }
    return t;
}

// The walk's entries as the merge of a set takes them, without those of Skip's first entry.
void WithoutFirstOf(const DynArray<VORenderQueue> &Walk, const VoxTreeBranch *Skip, DynArray<VORenderQueue, 15> &Out) {
    // One entry is left out, not all that match: a second entry of the same branch stays in the
    // set.
    bool Skipped = false;
    for (int i = 0; i < Walk.Count(); i++) {
        if (!Skipped && Walk[i].Branch == Skip) {
            Skipped = true;
            continue;
        }
        Out.Add(Walk[i]);
    }
}

} // namespace

// ---- the dialog objects

void ResampleParams::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    // The mode flags are set directly before the member they concern, so the order of these lines
    // matters. StaticMode goes with ResamplingQuality, which belongs to the class and not to the
    // instance.
    BaseClass::ReadOnlyMode = true;
    Member<_int>(this, InitialPolycount, "!InitialPolycount");
    Member<_int>(this, RequiredPolycount, "RequiredPolycount");
    Member<CtrlFSlider>(this, ResamplingScale, "ResamplingScale", &ScaleRange);
    BaseClass::StaticMode = true;
    Member<_index>(this, ResamplingQuality, "ResamplingQuality", QualityNames());
}

// Keeps scale and count in step, whichever of the two was edited; other members change nothing.
bool ResampleParams::OnChangeMember(BaseClass *, void *, void *, const char *MemberName) {
    if (Is(MemberName, "ResamplingScale")) {
        // The negated test also catches NaN, which clamp would let through. The 0.01 set here is
        // then raised to MinScale.
        if (!(ResamplingScale > 0)) {
            ResamplingScale = 0.01f;
        }
        ResamplingScale = std::clamp(ResamplingScale, MinScale, MaxScale);
        RequiredPolycount = PolycountOf(InitialPolycount, ResamplingScale);
    } else if (Is(MemberName, "RequiredPolycount") && InitialPolycount > 0) {
        // The inverse of PolycountOf: asking for 4000 from 1000 gives a scale of 2.
        // InitialPolycount is known to be positive here, so the division is defined.
        const double r = double(RequiredPolycount) / double(InitialPolycount);
        if (r > 0) {
            const float s = float(std::sqrt(r));
            ResamplingScale = std::clamp(s, MinScale, MaxScale);
            // When the scale hits a limit, the count is rewritten to what can be reached: 100000
            // from 1000 wants 10, gets 4, and shows 16000.
            if (ResamplingScale != s) {
                RequiredPolycount = PolycountOf(InitialPolycount, ResamplingScale);
            }
        }
    }
    return false;
}

void HullParams::RegisterMembers() {
    if (!Registered(this)) {
        Member<CtrlFSlider>(this, EdgeThickness, "EdgeThickness", &ThicknessRange);
    }
}

void ExtrudeParams::RegisterMembers() {
    if (!Registered(this)) {
        Member<CtrlFSlider>(this, Extrusion, "Extrusion", &ExtrusionRange);
    }
}

void CloudParams::RegisterMembers() {
    if (!Registered(this)) {
        Member<_float>(this, CloudScale, "CloudScale");
        Member<_float>(this, CloudSphereRadius, "CloudSphereRadius");
    }
}

void CurvImpParam::RegisterMembers() {
    if (!Registered(this)) {
        Member<CtrlFSlider>(this, StepY, "StepY", &StepRange);
    }
}

// ---- the numbers

int ResampleDoublings(float &Scale, int Quality, bool Surface) {
    // Scale is changed in place: each doubling halves it, and the caller resamples by what is
    // left. At quality 2, 4 becomes 1 after two doublings, while 3 becomes 1.5 after one, since
    // 1.5 is not above the threshold. Quality 0 and surface layers leave it untouched.
    if (Quality <= 0 || Surface) {
        return 0;
    }
    const float t = Quality == 1 ? 1.75f : Quality == 3 ? 1.25f : 1.5f;
    int n = 0;
    while (Scale > t) {
        Scale *= 0.5f;
        n++;
    }
    return n;
}

// Whole steps, at least 1 for a thickness of 0 or more: 0 gives 1, 2.7 gives 3, 4.0 gives 5.
int HullThickness(float EdgeThickness) { return int(std::floor(EdgeThickness) + 1); }

// For a voxel layer this is the real triangle count; for a surface layer it is an estimate drawn
// from the area, whatever the number of triangles.
int InitialPolycount(VolumeObject &o) {
    double Area = 0;
    int64_t Tris = 0;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        const VolumeCellAttrib *a = (*p)->Attrib;
        if (a == nullptr) {
            continue;
        }
        Tris += a->Faces.Count() / 3;
        if (!o.SurfaceMode) {
            continue;
        }
        const int nv = a->Verts.Count();
        for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
            const int i0 = a->Faces[f], i1 = a->Faces[f + 1], i2 = a->Faces[f + 2];
            // A triangle that points past the cell's own vertices is left out of the area instead
            // of being read out of bounds.
            if (i0 >= nv || i1 >= nv || i2 >= nv) {
                continue;
            }
            const cVec3 &P0 = a->Verts[i0].Pos;
            const cVec3 n = cVec3::Cross(a->Verts[i1].Pos - P0, a->Verts[i2].Pos - P0);
            // Sums the triangle's projections onto the three axis planes, so a slanted face counts
            // for more than its true area. Legs of 2 and 2 in the XY plane give n = (0, 0, 4) and
            // add 2.
            Area += 0.5 * (std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z));
        }
    }
    // An area of 2 gives 5. The added 1 keeps a surface layer's result above 0, so Resample()
    // still opens its dialog for it.
    const double P = o.SurfaceMode ? std::floor(1 + 2 * Area) : double(Tris);
    return P >= double(INT_MAX) ? INT_MAX : int(P);
}

// ---- merging into another layer

void VoxTreeBranch::MergeTo(VoxTreeBranch *Target, int Operation, bool ClearTarget, bool NoUndo) {
    if (Target == nullptr || Target->Vob == nullptr || Vob == nullptr) {
        return;
    }
    // An instance is placed by its own matrix, another layer by its volume's. Multiplying by the
    // target's inverse takes the source surface straight into the target's space.
    const cMat4 &Src = Instance ? Tr : Vob->Transform;
    const cMat4 &DstInv = Target->Instance ? Target->InvTr : Target->Vob->InvTransform;
    MeshMerger Merger;
    // The last argument is true when exactly one of the two layers is inverted.
    object_symm::AddSurface(Merger, *Vob, cMat4::Mul(Src, DstInv), Inverted != Target->Inverted);
    // The target is cleared after the source surface has gone to the Merger and before Merge2
    // builds the result. NoUndo governs the clearing and the merge alike.
    if (ClearTarget) {
        if (NoUndo) {
            Target->Vob->Clear();
        } else {
            Target->Vob->ClearWithUndo();
        }
    }
    Merger.Merge2(Target->Vob, Operation, !NoUndo);
    VolumeObject::SetCur(Target);
}

bool VoxTreeBranch::MergeObj(intptr_t Target) {
    cVoxel_Services::EnsureFinishedPVB();
    VoxTreeBranch *t = Approve(Target);
    // A layer is not merged into itself. The source layer stays in the tree, unlike with SubObj,
    // IntrsObj and MoveObj.
    if (t != nullptr && t->Vob != nullptr && t != this) {
        MergeTo(t, 0, false, false);
    }
    Volume_Undo::Drop(nullptr, nullptr);
    return false;
}

namespace {

// SubObj, IntrsObj and MoveObj: the boolean, then this layer's children go to the target and
// the layer is marked for removal.
void MergeAndRemove(VoxTreeBranch *Self, intptr_t Handle, int Operation) {
    cVoxel_Services::EnsureFinishedPVB();
    VoxTreeBranch *t = RemovingTarget(Self, Handle);
    // Everything is checked before the first change, so a refused operation leaves both layers and
    // the undo state alone.
    if (t == nullptr || t->Vob == nullptr || Self->Vob == nullptr) {
        return;
    }
    Self->SetDirty();
    Self->MergeTo(t, Operation, false, false);
    Volume_Undo::Drop(nullptr, nullptr);
    VolumeObject::SetCur(t);
    // Self is marked rather than deleted, so it can still be used in the loop below.
    Self->DestroyState = true;
    for (int i = 0; i < Self->ChildObjects.Count(); i++) {
        VoxTreeBranch *c = Self->ChildObjects[i];
        if (c == nullptr) {
            continue;
        }
        // Parent, level and the target's list have to change together; RefreshLevels then follows
        // for the layers below c.
        c->ParentBranch = t;
        c->Level = t->Level + 1;
        t->ChildObjects.Add(c);
        RefreshLevels(c);
    }
    // Emptied so that each child is listed under the target alone and does not go with Self when
    // that is removed.
    Self->ChildObjects.Del(0, Self->ChildObjects.Count());
}

} // namespace

bool VoxTreeBranch::SubObj(intptr_t Target) {
    // The three commands differ in the operation number: 1 here, 2 in IntrsObj and 0 in MoveObj,
    // the same 0 that MergeObj uses without removing the layer.
    MergeAndRemove(this, Target, 1);
    return false;
}

bool VoxTreeBranch::IntrsObj(intptr_t Target) {
    MergeAndRemove(this, Target, 2);
    return false;
}

bool VoxTreeBranch::MoveObj(intptr_t Target) {
    MergeAndRemove(this, Target, 0);
    return false;
}

void VoxTreeBranch::MergeVisible() {
    if (Vob == nullptr) {
        return;
    }
    cVoxel_Services::EnsureFinishedPVB();
    VolumeObject::SetCur(this);
    DynArray<VORenderQueue> Walk;
    RootVTree.ProcessNode(Walk, true, false);
    DynArray<VORenderQueue, 15> Set;
    // This layer's volume receives the result, so its own first entry is taken out of the set.
    WithoutFirstOf(Walk, this, Set);
    Vob->MergeVOSset(Set, false, true);
    Volume_Undo::Drop(nullptr, nullptr);
}

void VoxTreeBranch::MergeSubtree() {
    if (Vob == nullptr) {
        return;
    }
    cVoxel_Services::EnsureFinishedPVB();
    VolumeObject::SetCur(this);
    SetDirty();
    Volume_Undo::Drop(nullptr, nullptr);
    DynArray<VORenderQueue> Walk;
    ProcessNode(Walk, true, false);
    VolumeObject::SetCur(this);
    DynArray<VORenderQueue, 15> Set;
    WithoutFirstOf(Walk, this, Set);
    Vob->MergeVOSset(Set, false, true);
    // Runs after the merge has used the children's volumes. Counting down keeps the remaining
    // indices valid if DelNoUndo takes the child out of ChildObjects.
    for (int i = ChildObjects.Count() - 1; i >= 0; i--) {
        if (VoxTreeBranch *c = ChildObjects[i]) {
            c->DelNoUndo();
        }
    }
}

void VoxTreeBranch::CombineChildren() {
    if (Vob == nullptr) {
        return;
    }
    SetDirty();
    DynArray<VoxTreeBranch *, 15> Below;
    CollectChildVO(this, &Below);
    for (int i = 0; i < Below.Count(); i++) {
        VoxTreeBranch *b = Below[i];
        // Instances that share this layer's volume are passed over, since merging them would put
        // the volume into itself; they are not marked for removal either.
        if (b == this || b->Vob == nullptr || b->Vob == Vob) {
            continue;
        }
        b->Vob->MergeToOtherVO(Vob, 0);
        b->DestroyState = true;
    }
    Volume_Undo::Drop(nullptr, nullptr);
}

// ---- resampling and density

void VoxTreeBranch::Resample(float Scale, int Quality) {
    // The negated test refuses NaN along with zero and negative scales, before 1 / Scale is formed
    // further down.
    if (!(Scale > 0) || Vob == nullptr) {
        return;
    }
    VolumeObject *o = Vob;
    // From here on Scale is the part left after the doublings, and the lines below depend on that:
    // a request for 3 at quality 2 continues with 1.5.
    const int n = ResampleDoublings(Scale, Quality, o->SurfaceMode);
    for (int k = 0; k < n; k++) {
        o->GrowDencity();
    }
    if (n > 0) {
        o->UpdateMesh(false);
    }
    // A remainder within one percent of 1 is not worth another resampling pass, so 4 at quality 2
    // ends here after two doublings. Surface layers go on in any case.
    if (!o->SurfaceMode && double(Scale) >= 0.99 && double(Scale) <= 1.01) {
        return;
    }
    o->MergeToThisVO(cMat4::Scaling(Scale), true, false);
    Volume_Undo::Drop(nullptr, nullptr);
    // Instances get the inverse scale to make up for the volume's content having grown by Scale.
    ApplyTransformToInstances(cMat4::Scaling(1.0f / Scale), o);
}

void VoxTreeBranch::Resample() {
    if (Vob == nullptr) {
        return;
    }
    ResampleParams p;
    p.ResamplingScale = 1.0f;
    const int P = InitialPolycount(*Vob);
    // A layer without triangles ends here, before a dialog whose ratios would divide by zero.
    if (P <= 0) {
        return;
    }
    p.InitialPolycount = p.RequiredPolycount = P;
    if (AskWith("ResamplingDescription", " ", StdButtons::OkCancel(), &p) == 1 && p.ResamplingScale > 0) {
        Resample(std::clamp(p.ResamplingScale, MinScale, MaxScale), ResampleParams::ResamplingQuality);
    }
}

namespace {
void ScaleSpace(VolumeObject *o, float s) {
    if (o == nullptr) {
        return;
    }
    // Every volume's cells lie elsewhere on screen now.
    for (int i = 0; CurVTree != nullptr && i < CurVTree->Count(); i++) {
        VolumeObject::RenderStamp++;
    }
    // The cells are not resampled; the transform alone changes, by 0.5 for IncDencity2X and by 2
    // for DecDencity2X.
    o->SetTransform(cMat4::Mul(o->Transform, cMat4::Scaling(s)));
}
} // namespace

bool VoxTreeBranch::IncDencity2X() {
    ScaleSpace(Vob, 0.5f);
    return false;
}

bool VoxTreeBranch::DecDencity2X() {
    ScaleSpace(Vob, 2.0f);
    return false;
}

void VoxTreeBranch::MakeUniform() {
    VolumeObject::SetCur(this);
    // Taken before MakeUniform changes the volume, because M has to lead from the old placement to
    // the new one.
    const cMat4 I0 = InvTr;
    if (Vob == nullptr) {
        return;
    }
    Vob->MakeUniform();
    const cMat4 M = cMat4::Mul(Vob->Transform, I0);
    comms::cList<VoxTreeBranch *> Users;
    RootVTree.CollectInstances(Vob, Users);
    for (int i = 0; i < Users.Count(); i++) {
        VoxTreeBranch *b = Users[i];
        if (b == this) {
            continue;
        }
        // The other layers that use this volume receive the same correction M, applied ahead of
        // their own matrix. Tr and InvTr must be updated as a pair.
        b->Tr = cMat4::Mul(M, b->Tr);
        // A matrix that cannot be inverted gets the identity, so InvTr does not keep a value
        // belonging to the former Tr.
        if (!cMat4::Invert(b->Tr, &b->InvTr)) {
            b->InvTr = cMat4::Identity;
        }
    }
}

// ---- shells and holes

bool VoxTreeBranch::MakeHull() {
    cVoxel_Services::EnsureFinishedPVB();
    // CurVObj is tested after the box has closed, since it is read at that moment and not when the
    // command starts.
    if (AskWith("EnterHullParams", "", StdButtons::OkCancel(), &HullP) == 1 && CurVObj != nullptr) {
        CurVObj->MakeHull(HullThickness(HullP.EdgeThickness));
    }
    return false;
}

bool VoxTreeBranch::MakeHull2() {
    cVoxel_Services::EnsureFinishedPVB();
    if (AskWith("EnterHullParams", "", StdButtons::OkCancel(), &HullP) == 1 && CurVObj != nullptr) {
        // Takes the thickness unrounded and negated: 4.0 becomes -4.0 here, where MakeHull passes
        // 5.
        CurVObj->ExtrudeVO(-HullP.EdgeThickness, 1, false);
    }
    return false;
}

bool VoxTreeBranch::Extrude() {
    cVoxel_Services::EnsureFinishedPVB();
    if (AskWith("EnterExtrudeParams", "", StdButtons::OkCancel(), &ExtrudP) == 1 && CurVObj != nullptr) {
        CurVObj->ExtrudeVO(ExtrudP.Extrusion, 0, true);
    }
    return false;
}

bool VoxTreeBranch::CloseHoles() {
    cVoxel_Services::EnsureFinishedPVB();
    VolumeObject *o = Vob;
    if (o == nullptr || o->IsCached) {
        return false;
    }
    // Holes are closed on voxels, so a surface layer is converted first, and a No leaves it as it
    // was.
    if (o->SurfaceMode) {
        if (AskWith("ToVoxelModeQuest", " ", StdButtons::YesNo(), nullptr) != 1) {
            return false;
        }
        o->SurfaceMode = true;
        // The mesh is applied and updated while SurfaceMode is still set; clearing the flag
        // earlier would have both calls see a voxel layer.
        o->ApplyMeshChange(true);
        o->UpdateMesh(false);
        o->SurfaceMode = false;
        // The surface tool is remembered before the switch, because SetCurrentMode would replace
        // the mode being saved.
        SurfPrevTool = VoxelSculptTool::CurrentMode;
        m_VoxelSculptTool.SetCurrentMode(VoxPrevTool, true);
    }
    o->CloseInnerHoles();
    return false;
}

bool VoxTreeBranch::Flip(int x, int y, int z) {
    if (Vob != nullptr) {
        // Undo is dropped before the flip, whereas the merges above drop it after their change.
        Volume_Undo::Drop(nullptr, nullptr);
        Vob->Flip(x != 0, y != 0, z != 0);
    }
    return false;
}
