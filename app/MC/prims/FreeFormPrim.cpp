/*
 * Connects a mesh-based primitive to the tool's panel, its list of variants, its saved values and
 * the voxel volume. The placer holds the shape: box edits, saved points and dialog rows are
 * written into it and it recomputes, while merging reads the Subdivided mesh it keeps. The
 * cage-point dialog works through two globals, Pts3D for the rows and ffCurr for the primitive
 * being edited, so FillPts3D has to run before ProcessPts3D or ApplyPts3D. InitEnum, VariantCount
 * and Render share one numbering of the folder's variants and must keep agreeing on it.
 */
#include "app/MC/prims/FreeFormPrim.h"

#include "app/MC/voxel/MergeDrivers.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/prims/PrimSettings.h"
#include "app/MC/prims/WidgetElements.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/PropertyPanels.h"
#include "excomms/cMeshConatainer.h"

#include <cstring>
#include <new>
#include <unordered_set>
#include <algorithm>
#include <cstdint>

using comms::cMat4;
using comms::cMeshConatainer;
using comms::cVec3;
using namespace recordmembers;

ClassArray<Pt3D> Pts3D;
FreeFormPrim *ffCurr = nullptr;

namespace {

CtrlFSliderParams InnerRadiusRange{0.01f, 1.0f, 0.0f, 1.0f, 0};
CtrlFSliderParams ThicknessRange{1.0f, 10.0f, 0.0f, 1.0f, 0};

// Shorthand for the registration calls below. M is state: a changed mask holds for every later F,
// B, D and V row until it is set again, whereas H passes no mask.
struct Reg {
    BaseClass *P;
    unsigned M = AllMasks;

    void F(float &v, const char *Name) { Member<_float>(P, v, Name, nullptr, M); }
    void B(bool &v, const char *Name) { Member<_bool>(P, v, Name, nullptr, M); }
    void D(const char *Code) {
        BaseClass::NoSaveMode = true;
        BaseClass::StaticMode = true;
        reg_auto(P, GDLM, Code, nullptr, M);
    }
    void V(cVec3 &v, const char *x, const char *y, const char *z) { F(v.x, x), F(v.y, y), F(v.z, z); }
    template <class T, class F> void H(F &v, const char *Name) { HiddenMember<T>(P, v, Name); }
};

} // namespace

void Pt3D::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    PanelCode(this, "3");
    Member<_float>(this, x, "%");
    Member<_float>(this, y, "%");
    Member<_float>(this, z, "%");
}

void FreeFormPrim::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    {
        // Loading makes the saved points by their class name.
        Pt3D2 *Sample = new Pt3D2;
        // The sample serves only this registration call and is deleted straight after it.
        reg_class(Sample, nullptr);
        delete Sample;
    }
    FreeFormPlacer &p = Placer;
    Reg r{this};
    r.H<_bool>(p.UseInnerRadius, "CP.UseInnerRadius");
    r.H<_bool>(p.IsSurf, "CP.IsSurf");
    r.H<_float>(p.InnerRadiusDef, "CP.InnerRadiusDef");
    r.H<_float>(p.Center.x, "CP.Pos.x"), r.H<_float>(p.Center.y, "CP.Pos.y"), r.H<_float>(p.Center.z, "CP.Pos.z");
    const char *AxisNames[3][3] = {{"CP.AxisX.x", "CP.AxisX.y", "CP.AxisX.z"},
                                   {"CP.AxisY.x", "CP.AxisY.y", "CP.AxisY.z"},
                                   {"CP.AxisZ.x", "CP.AxisZ.y", "CP.AxisZ.z"}};
    for (int a = 0; a < 3; a++) {
        r.H<_float>(p.Axis[a].x, AxisNames[a][0]);
        r.H<_float>(p.Axis[a].y, AxisNames[a][1]);
        r.H<_float>(p.Axis[a].z, AxisNames[a][2]);
    }
    r.D("D");
    Member<_index>(this, SubPrim, "", ENUM.Get("SUBPRIM"));
    r.B(p.TransformAsAWhole, "TransformAsAWhole");
    Member<CtrlFSlider>(this, p.InnerRadius, "InnerRadius", &InnerRadiusRange, 16);
    Member<CtrlFSlider>(this, p.Thickness, "ff_Thickness", &ThicknessRange, 32);
    // GetClassMask always includes 8, so the rows from here on belong to every free-form
    // primitive. The sliders above use 16 and 32, which depend on the inner radius and on IsSurf.
    r.M = 8;
    r.D("11124"), r.D("Symmetry");
    r.B(p.Symmetry[0], "x"), r.B(p.Symmetry[1], "y"), r.B(p.Symmetry[2], "z");
    r.D("2");
    RegisterOneMember(_get_method(this, &FreeFormPrim::ResetPrim), this, "ResetPrim", nullptr, GetClassName(), false,
                      8);
    RegisterOneMember(_get_method(this, &FreeFormPrim::EditPoints), this, "EditPoints", nullptr, GetClassName(),
                      false, 8);
    // The box placer's own members, in masks this kind never answers: saved, not shown. Its
    // commands are left out, as no panel can reach them.
    r.M = 1;
    r.B(p.MoveOnly, "MoveOnlyGizmo"), r.B(p.KeepOrientation, "LocalSpace");
    r.M = 2;
    r.D("4"), r.D("Pos"), r.V(p.Center, "%$px", "%$py", "%$pz");
    r.M = 4;
    r.D("4"), r.D("AxisA"), r.V(p.Axis[0], "$ax", "$ay", "$az");
    r.D("4"), r.D("AxisB"), r.V(p.Axis[1], "$bx", "$by", "$bz");
    r.D("4"), r.D("AxisC"), r.V(p.Axis[2], "$cx", "$cy", "$cz");
    r.D("4"), r.D("Size"), r.F(p.Size[0], "%$sa"), r.F(p.Size[1], "%$sb"), r.F(p.Size[2], "%$sc");
    r.H<ClassArray<Pt3D2>>(p.PStore, "CP.PStore");
    r.H<_str>(p.MeshName, "CP.MeshName");
    r.H<_str>(ffName, "ffName"), r.H<_str>(ffSubName, "ffSubName");
    r.H<_int>(SubPrim, "SubPrim"), r.H<_int>(SubIndex, "SubIndex"), r.H<_int>(CurIndex, "CurIndex");
    r.H<_int>(GeneralIndex, "GeneralIndex"), r.H<_int>(BaseIndex, "BaseIndex");
    r.H<_bool>(p.IsSurf, "CP.IsSurf");
}

FreeFormPrim::~FreeFormPrim() {
    // Only the primitive being edited clears the pointer; destroying another one leaves an open
    // dialog working.
    if (ffCurr == this) {
        ffCurr = nullptr;
    }
}

// The bits add up: a volume with an inner radius answers 8 + 16 = 24, a surface with one 8 + 16 +
// 32 = 56.
unsigned int FreeFormPrim::GetClassMask() { return 8u | (Placer.UseInnerRadius ? 16u : 0u) | (Placer.IsSurf ? 32u : 0u); }

// The arguments are ignored, so every member change takes the same path. The box is handed over
// first, then the transforms are processed, and the cage-point state is made last from the
// LastState that step worked on.
bool FreeFormPrim::OnChangeMember(BaseClass *, void *, void *, const char *) {
    FreeFormPlacer &p = Placer;
    p.SetParams(p.Center, p.Axis[0], p.Axis[1], p.Axis[2], p.Size[0], p.Size[1], p.Size[2]);
    p.ProcessTransforms(p.LastState, true);
    p.CreateCPState(p.LastState);
    p.SizedByUser = true;
    p.FullUpdate = true;
    return true;
}

void FreeFormPrim::GetName(comms::cStr &Out) {
    std::string s = "ff";
    s += ffName.cpchar();
    Out = s.c_str();
}

void FreeFormPrim::GetName2(comms::cStr &Out) { Out = ffSubName.cpchar(); }

// Counts this primitive too when it is in the list. The cast comes before Eq, so that entries of
// other kinds are passed over without being compared.
int FreeFormPrim::VariantCount() {
    int n = 0;
    ClassArray<BasePrim> &L = PrimSettings::PrimList;
    for (int i = 0; i < L.Count(); i++) {
        if (dynamic_cast<FreeFormPrim *>(L[i]) != nullptr && L[i]->Eq(this)) {
            n++;
        }
    }
    return n;
}

// The enumerator is shared by name, so it is emptied and refilled for this primitive's folder.
// Names go in by list order, which lets Render turn a picked number into BaseIndex + SubPrim; that
// holds only while the variants of a folder stand next to each other in PrimList.
void FreeFormPrim::InitEnum() {
    Enumerator *e = ENUM.Get("SUBPRIM");
    e->Clear();
    ClassArray<BasePrim> &L = PrimSettings::PrimList;
    for (int i = 0; i < L.Count(); i++) {
        auto *f = dynamic_cast<FreeFormPrim *>(L[i]);
        if (f != nullptr && f->Eq(this)) {
            // The number is the amount before adding, so the first variant gets 0 and the third
            // gets 2.
            e->Add(f->ffSubName.cpchar(), unsigned(e->GetAmount()));
        }
    }
    if (e->GetAmount() == 1) {
        e->Clear();
    }
    // Drops any pending pick, since Render takes a difference between the two for a choice made in
    // the panel.
    SubPrim = SubIndex;
}

void FreeFormPrim::Render() {
    if (Placer.Preview != nullptr) {
        RenderMeshPreview(Placer.Preview, cMat4::Identity);
    }
    // The panel writes SubPrim directly, so a pick is noticed here on the next draw. With
    // BaseIndex 12 and SubPrim 2, entry 14 becomes the selected one.
    if (SubPrim != SubIndex) {
        // A variant index from a loaded text could name another folder's entry.
        if (SubPrim >= 0 && SubPrim < VariantCount()) {
            PrimSettings::PrimIndex = BaseIndex + SubPrim;
        } else {
            comms::CoreWarning("Free-form primitive \"%s\": no variant %d; kept", ffName.cpchar(), SubPrim);
            // Without this reset the warning would come again on every draw.
            SubPrim = SubIndex;
        }
    }
}

void FreeFormPrim::CreateObject(VolumeObject *Obj, int Op) {
    if (Obj == nullptr) {
        return;
    }
    if (cMeshConatainer *m = MergeMesh(Obj)) {
        // The identity matrix takes the mesh positions as they stand; the placer has already put
        // them in place.
        cMat4 M = cMat4::Identity;
        Obj->MergeModelSymm(*m, M, Op, false, false, 0, -1);
        delete m;
    }
}

cMeshConatainer *FreeFormPrim::MergeMesh(VolumeObject *Obj, int Limit) {
    cMeshConatainer *S = Placer.Subdivided;
    if (Obj == nullptr || S == nullptr) {
        return nullptr;
    }
    // A holds the mesh's projected areas along the three axes. Each is scaled by the area that a
    // unit square across that axis covers in the object's own space. With areas of 100 each and an
    // unscaled object the target is 2/3 * 300 = 200 vertices; at two voxels per unit each cross
    // product is 4 and the target is 800.
    const cVec3 A = CalcMeshProjSquare(S);
    const cVec3 a = Obj->TransformVecInv(cVec3::AxisX), b = Obj->TransformVecInv(cVec3::AxisY),
                c = Obj->TransformVecInv(cVec3::AxisZ);
    const double Target = 2.0 / 3.0 *
                          (double(A.x) * cVec3::Cross(b, c).Length() + double(A.y) * cVec3::Cross(a, c).Length() +
                           double(A.z) * cVec3::Cross(a, b).Length());
    cMeshConatainer *Cur = nullptr;
    for (;;) {
        // The placer's mesh is the input of the first round only; later rounds refine the previous
        // result.
        cMeshConatainer *In = Cur != nullptr ? Cur : S;
        // The next step's count: V + F + edges.
        int64_t Faces = 0;
        std::unordered_set<uint64_t> Edges;
        const auto &P = In->Polys;
        for (int h = 0; h < P.Count();) {
            // Polys is a flat list: a head entry whose first number is the corner count d, then d
            // corner entries. A count that is negative or runs past the end stops the counting, so
            // no corner is read out of range.
            const int d = P[h][0];
            if (d < 0 || d > P.Count() - h - 1) {
                break;
            }
            Faces++;
            for (int i = 0; i < d; i++) {
                const uint32_t a = uint32_t(P[h + 1 + i][0]), b = uint32_t(P[h + 1 + (i + 1) % d][0]);
                // The smaller index goes into the upper half, so an edge that two faces walk in
                // opposite directions, 3-7 and 7-3, is stored once.
                Edges.insert(uint64_t(std::min(a, b)) << 32 | std::max(a, b));
            }
            h += d + 1;
        }
        // A subdivision step keeps each vertex and adds one per face and one per edge: a cube of
        // quads goes from 8 to 8 + 6 + 12 = 26.
        const int64_t Next = int64_t(In->Positions.Count()) + Faces + int64_t(Edges.size());
        if (Cur != nullptr && Next > Limit) {
            comms::CoreLog("Free-form primitive: refinement stops at %d vertices", Cur->Positions.Count());
            break;
        }
        auto *Out = new (std::nothrow) cMeshConatainer;
        if (Out == nullptr) {
            break;
        }
        SubdWeights W;
        W.Subdivide(In, Out, nullptr, false, false);
        const bool Grew = Out->Positions.Count() > In->Positions.Count();
        // In may be Cur, so the old mesh is deleted only after the step and the comparison have
        // read it. S belongs to the placer and is never deleted here.
        delete Cur;
        Cur = Out;
        // A step that adds nothing would repeat forever below the target, so it ends the loop as
        // well.
        if (!Grew || Cur->Positions.Count() >= Target) {
            break;
        }
    }
    return Cur;
}

void FreeFormPrim::AfterLoad() {
    // The folder gives the shape; the values the text brought stay.
    const float Radius = Placer.InnerRadius;
    const bool HadRadius = Placer.UseInnerRadius;
    // A copy, so that the argument does not point into the placer's own MeshName while AssignMesh
    // runs.
    std::string Path = Placer.MeshName.cpchar();
    Placer.AssignMesh(Path.c_str());
    // The saved radius returns only if both the saved state and the loaded folder use one;
    // otherwise the folder's value stands.
    if (HadRadius && Placer.UseInnerRadius) {
        Placer.InnerRadius = Radius;
    }
    // The folder may now have a different number of handles than was saved: with 8 points and 6
    // handles the first 6 are applied and the rest ignored.
    const int n = std::min(Placer.PStore.Count(), Placer.Handles.Count());
    for (int k = 0; k < n; k++) {
        const Pt3D2 *s = Placer.PStore[k];
        Placer.Handles[k]->Pos = cVec3(s->x, s->y, s->z);
        // Captured presents the handle as one being dragged to this position. The flags are
        // cleared only after both Process calls, and only on the handles set here.
        Placer.Handles[k]->Captured = true;
    }
    Placer.Process();
    Placer.Process();
    for (int k = 0; k < n; k++) {
        Placer.Handles[k]->Captured = false;
    }
}

// Copies the names, list indexes and folder, not the box or the cage points. A target of another
// kind is left untouched.
void FreeFormPrim::CopyInfoTo(BasePrim *To) {
    auto *f = dynamic_cast<FreeFormPrim *>(To);
    if (f == nullptr) {
        return;
    }
    f->ffName.Assign(ffName.cpchar());
    f->ffSubName.Assign(ffSubName.cpchar());
    f->SubIndex = SubIndex, f->GeneralIndex = GeneralIndex, f->SubPrim = SubPrim;
    f->CurIndex = CurIndex, f->BaseIndex = BaseIndex;
    // The folder too, so that the copy can load its shape (AfterLoad) when it is picked.
    f->Placer.MeshName.Assign(Placer.MeshName.cpchar());
    f->Placer.IsSurf = Placer.IsSurf;
}

// Only the working coordinates go back to the loaded ones; box, radius and thickness keep their
// values. A missing cage or surface is skipped.
void FreeFormPrim::ResetPrim() {
    FreeFormPlacer &p = Placer;
    if (p.Cage != nullptr) {
        p.CageCoords = p.Cage->Positions;
    }
    if (p.Surface != nullptr) {
        p.SurfCoords = p.Surface->Positions;
    }
}

void FreeFormPrim::FillPts3D() {
    ffCurr = this;
    Pts3D.DeleteAll();
    for (int k = 0; k < Placer.Handles.Count(); k++) {
        auto *r = new Pt3D;
        r->Index = k;
        const cVec3 &p = Placer.Handles[k]->Pos;
        r->x = p.x, r->y = p.y, r->z = p.z;
        // The list did not take the row, so it is still ours to delete. A shorter list is allowed,
        // as the loops over rows also stop at Pts3D.Count().
        if (Pts3D.Add(r) < 0) {
            delete r;
            return;
        }
    }
}

void FreeFormPrim::ApplyPts3D() {
    DynArray<BoundSpherePrim *> &H = Placer.Handles;
    for (int k = 0; k < H.Count() && k < Pts3D.Count(); k++) {
        const cVec3 p(Pts3D[k]->x, Pts3D[k]->y, Pts3D[k]->z);
        // Any difference counts here, while the frame step ignores those up to 0.01. A typed
        // change of 0.005 therefore takes effect only on OK.
        if ((p - H[k]->Pos).Length() > 0.0f) {
            H[k]->Pos = p;
            H[k]->Captured = true;
        }
    }
    Placer.Process();
    for (int k = 0; k < H.Count(); k++) {
        H[k]->Captured = false;
    }
}

void FreeFormPrim::EditPoints() {
    FillPts3D();
    // ProcessPts3D runs as the dialog's callback while it is open; an answer of 1 is taken as OK.
    if (ShowModalMessageBox("", " ", StdButtons::OkCancel(), 0, &Pts3D, nullptr, ProcessPts3D, 0) == 1) {
        ApplyPts3D();
    }
}

void FreeFormPrim::ProcessPts3D(int) {
    if (ffCurr == nullptr) {
        return;
    }
    DynArray<BoundSpherePrim *> &H = ffCurr->Placer.Handles;
    int Dragged = -1;
    bool FromRows = false;
    for (int k = 0; k < H.Count() && k < Pts3D.Count(); k++) {
        Pt3D &r = *Pts3D[k];
        const cVec3 p(r.x, r.y, r.z);
        // A captured handle wins over its row, so a drag in the view overwrites the numbers
        // instead of being undone by them.
        if (H[k]->Captured) {
            r.x = H[k]->Pos.x, r.y = H[k]->Pos.y, r.z = H[k]->Pos.z;
            Dragged = k;
        } else if ((p - H[k]->Pos).Length() > 0.01f) {
            H[k]->Pos = p;
            H[k]->Captured = true;
            FromRows = true;
        }
    }
    // Without a typed change, copying the dragged position into its row was all there was to do.
    if (!FromRows) {
        return;
    }
    ffCurr->Placer.Process();
    for (int k = 0; k < H.Count() && k < Pts3D.Count(); k++) {
        // The dragged handle stays captured, so that the drag can go on in the next frame.
        if (k == Dragged) {
            continue;
        }
        H[k]->Captured = false;
        // Process may have moved other handles too. Rows left at their old values would look like
        // typed edits in the next frame and pull those handles back.
        Pts3D[k]->x = H[k]->Pos.x, Pts3D[k]->y = H[k]->Pos.y, Pts3D[k]->z = H[k]->Pos.z;
    }
}

void InstallFreeFormPrim() {
    cVoxPrim_Kinds::MakeFreeForm = [](const char *Folder, const char *Item, const char *MeshPath,
                                      bool Surface, int Variant) -> BasePrim * {
        auto *p = new (std::nothrow) FreeFormPrim;
        if (p == nullptr) {
            return nullptr;
        }
        p->ffName.Assign(Folder);
        p->ffSubName.Assign(Item);
        p->Placer.AssignMesh(MeshPath);
        // Set after AssignMesh, so the caller's choice stands whatever the folder load does to the
        // flag. SubIndex and BaseIndex are not filled in here, yet Render relies on both.
        p->Placer.IsSurf = Surface;
        p->SubPrim = Variant;
        return p;
    };
}
