/*
 * Bends or twists a voxel layer around an axis as a live preview on its mesh vertices, then either
 * voxelises the result or puts the old vertices back. Process compares a fingerprint of the
 * settings, lets ComputeFrame derive the axes and extent, and has Deform send each reference
 * vertex through Transform. CollectTransforms places the repeated segments from that same frame,
 * so it depends on an earlier ComputeFrame. Each cell's RefVerts holds the undeformed shape while
 * Verts holds the shown one; ApplyWrap voxelises Verts, and DiscardWrap copies RefVerts back.
 * Child layers are handled by recursion and share the parent's frame during the preview.
 */
#include "app/MC/tools/WrapTool.h"

#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/Enumerator.h"
#include "app/scene/UndoMaster.h"
#include "app/ui/PropertyPanels.h"
#include "comms/core/cMath.h"
#include "comms/platform/cLog.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

using comms::cMat4;
using comms::cVec3;
using namespace recordmembers;

namespace {

CtrlISliderParams SegmentsRange{1, 20, 0};
CtrlFSliderParams AngleRange{0.0f, 360.0f, 0.0f, 1.0f, 0};
CtrlFSliderParams StepRange{0.0f, 100.0f, 0.0f, 1.0f, 0};
CtrlFSliderParams ScaleRange{0.0f, 2.0f, 0.0f, 1.0f, 0};
CtrlFSliderParams PercentRange{0.0f, 100.0f, 0.0f, 1.0f, 0};

// One bit per wrap type, the same bit that GetClassMask returns for the current type.
constexpr unsigned BendMask = 1u << WrapToolParams::Bend;
constexpr unsigned TwistMask = 1u << WrapToolParams::Twist;

Enumerator *WrapTypes() {
    Enumerator *e = ENUM.Get("WRAP_TYPE");
    // Filled on first use only; a later call finds entries and adds no duplicates.
    if (e != nullptr && e->GetAmount() == 0) {
        e->Add("WRAP_BEND", WrapToolParams::Bend);
        e->Add("WRAP_TWIST", WrapToolParams::Twist);
    }
    return e;
}

// One axis point's share of the fingerprint: the low 16 bits of a polynomial of its scaled
// coordinates (scaling and the coordinate products in single precision, the sum in double).
int64_t PointTerm(const cVec3 &p, float Factor) {
    const float x = p.x * Factor, y = p.y * Factor, z = p.z * Factor;
    const float xy = x * y, yz = y * z, xz = x * z;
    const double v = double(x + y) + 1.9386 + 1.3179 * double(z) + 1.56 * double(xy) + 2.432 * double(yz) +
                     2.112 * double(xz);
    // Beyond the 64-bit range the truncation is undefined; such points only need some value.
    if (!(std::fabs(v) < 9.2e18)) {
        return 0;
    }
    // Truncation drops fractions, so Factor sets how small a move is noticed. At the origin v is
    // 1.9386 and gives 1; with x = 0.001 and a factor of 1443, v is about 3.38 and gives 3.
    return int64_t(v) & 0xFFFF;
}

// Rotation by Degrees about the unit axis w (right-handed: w x u turns towards the rotation).
cMat4 RotationAbout(const cVec3 &w, float Degrees) {
    const float a = Degrees * comms::cMath::RadsPerDeg;
    const float c = std::cos(a), s = std::sin(a);
    const cVec3 Basis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    cMat4 R = cMat4::Identity;
    for (int i = 0; i < 3; i++) {
        const cVec3 &e = Basis[i];
        // Rodrigues' formula applied to each basis vector, which needs w to be of unit length. The
        // images become the rows of the matrix, so points multiply from the left as row vectors.
        const cVec3 r = e * c + cVec3::Cross(w, e) * s + w * (cVec3::Dot(w, e) * (1.0f - c));
        R.m[i][0] = r.x;
        R.m[i][1] = r.y;
        R.m[i][2] = r.z;
    }
    return R;
}

cMat4 RotationAt(const cVec3 &Centre, const cVec3 &w, float Degrees) {
    // Read from left to right: the centre moves to the origin, the rotation happens there, and the
    // centre moves back.
    return cMat4::Translation(-Centre) * RotationAbout(w, Degrees) * cMat4::Translation(Centre);
}

// RefVerts must hold the undeformed copy of Verts; a count that differs means the cell was
// remeshed since the copy was taken.
void KeepReference(VolumeCellAttrib *a) {
    // With equal counts the old copy stays, because Verts may already hold a deformed preview that
    // must not become the reference.
    if (a->RefVerts.Count() != a->Verts.Count()) {
        a->RefVerts.Clear();
        a->RefVerts.AddValues(a->Verts.ToPtr(), a->Verts.Count());
    }
}

cVec3 Unit(cVec3 v) {
    v.Normalize();
    return v;
}

VoxTreeBranch *LayerOf(VolumeObject *Object) { return RootVTree.find(Object); }

} // namespace

void WrapToolParams::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_index>(this, WrapType, "WrapType", WrapTypes());
    Member<_bool>(this, PreviewImmediately, "PreviewImmediately");
    Member<_bool>(this, MergeToSeparateInstances, "MergeToSeparateInstances");

    Member<CtrlISlider>(this, WrapSegments, "WrapSegments", &SegmentsRange, BendMask);
    Member<CtrlFSlider>(this, StartAngle, "StartAngle", &AngleRange, BendMask);
    Member<CtrlFSlider>(this, EndAngle, "EndAngle", &AngleRange, BendMask);
    Member<CtrlFSlider>(this, ForwardStep, "ForwardStep", &StepRange, BendMask);
    Member<CtrlFSlider>(this, StepScale, "StepScale", &ScaleRange, BendMask);
    Member<CtrlFSlider>(this, SelfOverlap, "SelfOverlap", &PercentRange, BendMask);

    // Members used by both types are registered a second time under the twist mask, since each
    // registration names one type.
    Member<CtrlISlider>(this, WrapSegments, "WrapSegments", &SegmentsRange, TwistMask);
    Member<CtrlFSlider>(this, TwistAngle, "TwistAngle", &AngleRange, TwistMask);
    Member<CtrlFSlider>(this, StepScale, "StepScale", &ScaleRange, TwistMask);
    Member<CtrlFSlider>(this, SelfOverlap, "SelfOverlap", &PercentRange, TwistMask);
}

// An out-of-range type yields an empty mask, as shifting a 32-bit value by 32 or more, or by a
// negative count, is undefined.
unsigned int WrapToolParams::GetClassMask() { return WrapType >= 0 && WrapType < 32 ? 1u << WrapType : 0u; }

// The slider starts at 0, while Transform and CollectTransforms take the logarithm of the scale,
// so the value is raised to MinStepScale where it is lower.
float WrapToolParams::EffectiveStepScale() const { return std::max(StepScale, MinStepScale); }

int WrapToolParams::Fingerprint() {
    // The undo level takes part, so a change of it triggers a recomputation even with equal
    // settings. Unsigned sums wrap without undefined behaviour.
    uint32_t h = uint32_t(WrapType) + uint32_t(UndoMaster::UndoLevel) + uint32_t(GetClassHash(this));
    h += uint32_t(PointTerm(cVoxelTool_Services::AxisStart(), 1443.0f));
    // A factor different from that of the start point keeps exchanged axis ends from simply adding
    // up to the same sum.
    h += uint32_t(PointTerm(cVoxelTool_Services::AxisEnd(), 2654.0f));
    return int(h);
}

// ---- the deformation

cVec3 WrapToolParams::Transform(const cVec3 &p) const {
    const float L = RangeMax - RangeMin;
    // An empty extent leaves points where they are and keeps L from being a zero divisor below.
    if (!(L > 0.0f)) {
        return p;
    }
    const cVec3 d = p - WrapCentre;
    const float s = EffectiveStepScale();
    const float Rad = comms::cMath::RadsPerDeg;
    // Twist: the angle grows along the axis. With L = 10, TwistAngle = 90 and scale 1, a point 5
    // along the axis has t = 0.5 and turns by 45 degrees.
    if (WrapType == Twist) {
        float a = cVec3::Dot(AxisW, d);
        const float t = a / L;
        const float Angle = t * TwistAngle * Rad;
        float h = cVec3::Dot(AxisU, d), v = cVec3::Dot(AxisV, d);
        if (s != 1.0f) {
            const float J = std::pow(s, t);
            // This is the integral of s^t along the axis, so the length stretches locally by the
            // same J as the cross-section. For s = 2 and L = 10 the point at t = 1 lands at about
            // 14.43. A scale of 1 is kept out because its logarithm is 0.
            a = (J - 1.0f) / std::log(s) * L;
            h *= J;
            v *= J;
        }
        const float c = std::cos(Angle), sn = std::sin(Angle);
        return WrapCentre + AxisW * a + AxisU * (h * c - v * sn) + AxisV * (h * sn + v * c);
    }
    // Bend: the position along AxisU becomes an angle and the offset along AxisV the radius. t
    // counts from WrapCentre, not from RangeMin, so it can be negative or exceed 1.
    const float t = cVec3::Dot(AxisU, d) / L;
    const float g = s != 1.0f ? std::pow(s, t) : 1.0f;
    const int Segments = std::max(1, WrapSegments);
    // One segment covers its share of the sweep: from 0 to 360 degrees in 4 segments, t = 0.5
    // gives 45 degrees and t = 1 gives 90.
    const float Angle = ((EndAngle - StartAngle) * t / float(Segments) + StartAngle) * Rad;
    const float a = cVec3::Dot(AxisW, d) + t * ForwardStep;
    const float r = cVec3::Dot(AxisV, d);
    return WrapCentre + (AxisW * a + (AxisU * std::cos(Angle) + AxisV * std::sin(Angle)) * r) * g;
}

// Sets WrapCentre, the three axes and the extent that Transform and CollectTransforms read.
// Returns false when there is no reference vertex to measure.
bool WrapToolParams::ComputeFrame(VolumeObject *Object) {
    const cVec3 P1 = cVoxelTool_Services::AxisStart();
    const cVec3 P2 = cVoxelTool_Services::AxisEnd();

    // 1. Reference vertices and their centroid.
    Object->UpdateMesh(false);
    cVec3 Sum(0, 0, 0);
    int64_t n = 0;
    {
        hash_context c;
        while (VolumeCell **p = Object->Cells.next(c)) {
            VolumeCellAttrib *a = (*p)->Attrib;
            if (a == nullptr || a->Verts.Count() == 0) {
                continue;
            }
            // The copies are made before anything is measured, so the centroid and extent come
            // from the undeformed shape and do not drift with the preview.
            KeepReference(a);
            for (int i = 0; i < a->RefVerts.Count(); i++) {
                Sum += a->RefVerts[i].Pos;
            }
            n += a->RefVerts.Count();
        }
    }
    // The mean is taken in object space and transformed once. Without vertices a point one unit
    // above P1 in Y stands in.
    const cVec3 Centroid = n > 0 ? Object->TransformPt(Sum / float(n)) : P1 + cVec3(0, 1, 0);

    // 2. The up direction: the axis direction nearest to the way from P1 to the centroid.
    WrapCentre = P1;
    const cVec3 Dirs[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const cVec3 ToCentroid = Centroid - P1;
    cVec3 Up = Dirs[0];
    float Best = cVec3::Dot(Dirs[0], ToCentroid);
    for (int i = 1; i < 6; i++) {
        const float d = cVec3::Dot(Dirs[i], ToCentroid);
        // The strict comparison lets the earlier direction win a tie. For an offset of (1,-5,2)
        // the best product is 5, so Up becomes -Y.
        if (d > Best) {
            Best = d;
            Up = Dirs[i];
        }
    }

    // 3. The frame; an axis along the up direction falls back to Y, then Z.
    AxisW = Unit(P2 - P1);
    cVec3 u = cVec3::Cross(AxisW, Up);
    if (u.LengthSq() == 0.0f) {
        u = cVec3::Cross(AxisW, cVec3(0, 1, 0));
    }
    // Needed when the axis itself runs along Y, since the first fallback then gives zero as well.
    if (u.LengthSq() == 0.0f) {
        u = cVec3::Cross(AxisW, cVec3(0, 0, 1));
    }
    AxisU = Unit(u);
    // AxisV is W x U, so positive angles turn U towards V here and in RotationAbout alike. For W =
    // Z and Up = Y this gives U = -X and V = -Y, so V points away from Up.
    AxisV = Unit(cVec3::Cross(AxisW, AxisU));

    // 4. The extent along the measuring axis.
    const cVec3 m = WrapType == Twist ? AxisW : AxisU;
    // Inverted limits: the first vertex replaces both, and if they are still inverted after the
    // loop, there was none.
    RangeMin = 3.4e38f;
    RangeMax = -3.4e38f;
    hash_context c;
    while (VolumeCell **p = Object->Cells.next(c)) {
        const VolumeCellAttrib *a = (*p)->Attrib;
        if (a == nullptr) {
            continue;
        }
        for (int i = 0; i < a->RefVerts.Count(); i++) {
            const float h = cVec3::Dot(m, Object->TransformPt(a->RefVerts[i].Pos) - WrapCentre);
            RangeMin = std::min(RangeMin, h);
            RangeMax = std::max(RangeMax, h);
        }
    }
    if (RangeMax < RangeMin) {
        return false;
    }

    // 5. Neighbouring segments share SelfOverlap percent of the length. Cutting the whole
    // length must leave an empty extent, not one of a rounding error.
    const float Length = RangeMax - RangeMin;
    // Half of the overlap is taken from each end, hence 200. A length of 10 with 20 percent loses
    // 1 at either end, so the segments step by 8 and share 2.
    const float Cut = Length * SelfOverlap / 200.0f;
    if (2.0f * Cut >= Length) {
        RangeMin = RangeMax = RangeMin + Length / 2.0f;
    } else {
        RangeMin += Cut;
        RangeMax -= Cut;
    }
    return true;
}

void WrapToolParams::Deform(VolumeObject *Object) {
    hash_context c;
    while (auto *r = Object->Cells.next_key(c)) {
        VolumeCellAttrib *a = r->value->Attrib;
        if (a == nullptr || a->Verts.Count() == 0) {
            continue;
        }
        KeepReference(a);
        // Starting from RefVerts each time keeps repeated previews from piling one deformation on
        // another.
        for (int i = 0; i < a->RefVerts.Count(); i++) {
            const MCVertex &Ref = a->RefVerts[i];
            const cVec3 p = Object->TransformPt(Ref.Pos);
            const cVec3 n = Object->TransformNrm(Ref.Normal);
            cVec3 t1 = cVec3::Cross(n, cVec3(1, 0, 0));
            // A normal nearly parallel to X gives a cross product too short to be a reliable
            // tangent, so Y is used instead.
            if (t1.LengthSq() < 0.01f) {
                t1 = cVec3::Cross(n, cVec3(0, 1, 0));
            }
            t1.Normalize();
            const cVec3 t2 = cVec3::Cross(n, t1);
            const cVec3 q = Transform(p);
            // The new normal comes from two short steps along the surface, both mapped and then
            // crossed. Since t1 x t2 points along n, an undeformed spot keeps its direction.
            const cVec3 da = Transform(p + t1 * 0.01f) - q;
            const cVec3 db = Transform(p + t2 * 0.01f) - q;
            MCVertex &v = a->Verts[i];
            v.Pos = Object->TransformPtInv(q);
            v.Normal = Object->TransformNrmInv(cVec3::Cross(da, db));
        }
        Object->MarkDirtyCell(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), true);
    }
}

// With CheckChanged set this only decides whether to recompute, then calls itself without the
// flag. RecalcFrame is false for child layers, which reuse the frame of the object the run began
// with.
void WrapToolParams::Process(VolumeObject *Object, bool CheckChanged, bool RecalcFrame) {
    // 1.
    ActiveObjects.Clear();
    CollectActiveVO(LayerOf(CurVObj));
    if (Object == nullptr) {
        return;
    }

    // 2. A slider being dragged recomputes only when asked to.
    if (CheckChanged) {
        // While a change is held back, ParamStamp is not updated, so the difference is still there
        // on the first call after the key is released.
        if (!cVoxel_Services::KeyDown(1) || PreviewImmediately) {
            const int Stamp = Fingerprint();
            if (Stamp != ParamStamp) {
                ParamStamp = Stamp;
                WrapSegments = std::max(1, WrapSegments);
                Process(Object, false, true);
            }
        }
        return;
    }

    // 3. Only edits waiting to be folded back are applied: the preview itself moves Verts away
    // from RefVerts too, and must not become voxels.
    if (Object->SurfaceMode && Object->SurfaceChangesPending) {
        Object->ApplyMeshChange(false);
    }
    // An object with nothing to measure ends the run here, before its children are visited.
    if (RecalcFrame && !ComputeFrame(Object)) {
        return;
    }

    // 4.
    if (RangeMax > RangeMin) {
        Deform(Object);
    }

    // 5.
    VoxTreeBranch *Node = LayerOf(Object);
    if (Node == nullptr) {
        return;
    }
    for (int i = 0; i < Node->ChildObjects.Count(); i++) {
        VoxTreeBranch *Child = Node->ChildObjects[i];
        // Instances and layers without VisChanged are passed over, together with everything below
        // them.
        if (Child != nullptr && Child->Vob != nullptr && Child->Vob->VisChanged && !Child->Instance) {
            Process(Child->Vob, false, false);
        }
    }
}

// ---- segments

void WrapToolParams::CollectTransforms(VolumeObject *Object, DynArray<cMat4, 15> &Out) {
    // Appends one object-to-world matrix per segment to Out without clearing it. Segment 0 has
    // scale 1, angle 0 and shift 0, so it equals the object's own transform.
    if (Object == nullptr) {
        return;
    }
    WrapSegments = std::max(1, WrapSegments);
    const float s = EffectiveStepScale();
    const float L = RangeMax - RangeMin;
    for (int j = 0; j < WrapSegments; j++) {
        const float e = s != 1.0f ? std::pow(s, float(j)) : 1.0f;
        float Angle, Shift;
        if (WrapType == Twist) {
            // Each segment begins where the previous one ends: with L = 8, TwistAngle = 90 and
            // scale 1, segment 2 is turned by 180 degrees and moved by 16. With another scale the
            // shift follows the integral used in Transform.
            Angle = float(j) * TwistAngle;
            Shift = s != 1.0f ? (e - 1.0f) * L / std::log(s) : float(j) * L;
        } else {
            // The sweep is divided evenly: 0 to 360 degrees in 4 segments puts segment 1 at 90.
            Angle = float(j) * (EndAngle - StartAngle) / float(WrapSegments);
            Shift = ForwardStep * (s != 1.0f ? (e - 1.0f) / std::log(s) : float(j));
        }
        // Row-vector order: object to world, then scaling, rotation and finally the shift along
        // the axis, which is therefore not scaled again.
        Out.Add(Object->Transform * cMat4::ScalingAt(WrapCentre, e) * RotationAt(WrapCentre, AxisW, Angle) *
                cMat4::Translation(AxisW * Shift));
    }
}

// ---- making it permanent

void WrapToolParams::ApplyWrap(VolumeObject *Object) {
    if (Object == nullptr) {
        return;
    }
    VolumeObject *const KeptCur = CurVObj;

    // 1.
    DynArray<cMat4, 15> Segments;
    CurVObj = Object;
    CollectTransforms(Object, Segments);
    CurVObj = KeptCur;

    // The allocation comes before the volume is emptied, so a failure returns with the object's
    // voxels untouched.
    std::unique_ptr<MeshMerger> Merger(new (std::nothrow) MeshMerger);
    if (Merger == nullptr) {
        comms::cLog::Warning("Wrap: no memory to voxelise the deformed layer");
        return;
    }
    const bool Separate = MergeToSeparateInstances;
    // 2. Every segment into the object itself; 3. only the shown shape.
    const int Copies = Separate ? 1 : Segments.Count();
    for (int k = 0; k < Copies; k++) {
        // Segments[k] leads to world space and InvTransform back into the object, because the
        // merge fills the object's own volume.
        const cMat4 Map = Separate ? cMat4::Identity : Segments[k] * Object->InvTransform;
        hash_context c;
        while (VolumeCell **p = Object->Cells.next(c)) {
            const VolumeCellAttrib *a = (*p)->Attrib;
            if (a == nullptr) {
                continue;
            }
            const int nv = a->Verts.Count();
            // An incomplete last triple is ignored, and triangles that index past the vertex list
            // are skipped.
            for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
                const int i0 = a->Faces[f], i1 = a->Faces[f + 1], i2 = a->Faces[f + 2];
                if (i0 >= nv || i1 >= nv || i2 >= nv) {
                    continue;
                }
                Merger->AddTriangle(cVec3::TransformCoordinate(a->Verts[i0].Pos, Map),
                                    cVec3::TransformCoordinate(a->Verts[i1].Pos, Map),
                                    cVec3::TransformCoordinate(a->Verts[i2].Pos, Map));
            }
        }
    }
    // Emptied only after all triangles are gathered, since the loop above reads them from this
    // object's own cells.
    Object->SetEmplty();
    Merger->Merge2(Object, MeshMerger::Union, true);
    // Released before the recursion, where each child allocates its own merger, so that they do
    // not pile up in memory.
    Merger.reset();

    VoxTreeBranch *Node = LayerOf(Object);
    if (!Separate) {
        for (int i = 0; Node != nullptr && i < Node->ChildObjects.Count(); i++) {
            if (VoxTreeBranch *Child = Node->ChildObjects[i]; Child != nullptr) {
                // Children without an object need no test here, as a null argument returns at
                // once.
                ApplyWrap(Child->Vob);
            }
        }
        return;
    }

    Volume_Undo::Drop(nullptr, nullptr);
    Object->UpdateMesh(false);
    // Starts at 1 because the object itself already is segment 0.
    for (int k = 1; Node != nullptr && k < Segments.Count(); k++) {
        Node->Clone(false, nullptr, true, true, Node->InvTr * Segments[k], false);
    }
    Volume_Undo::NoDrop();
    // Whatever the cloning made current, the object that was current on entry is restored.
    CurVObj = KeptCur;
}

void WrapToolParams::DiscardWrap(VolumeObject *Object) {
    if (Object == nullptr) {
        return;
    }
    hash_context c;
    while (auto *r = Object->Cells.next_key(c)) {
        if (VolumeCellAttrib *a = r->value->Attrib) {
            // The copy is put back only if it still matches the cell; after a remesh the counts
            // differ and the newer vertices stay.
            if (a->RefVerts.Count() > 0 && a->RefVerts.Count() == a->Verts.Count()) {
                Object->MeshStamp++;
                a->Verts.Clear();
                a->Verts.AddValues(a->RefVerts.ToPtr(), a->RefVerts.Count());
            }
            // Freed in either case, so the next preview takes a new copy through KeepReference.
            a->RefVerts.Free();
        }
        Object->MarkDirtyCell(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), true);
    }
    VoxTreeBranch *Node = LayerOf(Object);
    for (int i = 0; Node != nullptr && i < Node->ChildObjects.Count(); i++) {
        if (VoxTreeBranch *Child = Node->ChildObjects[i]; Child != nullptr) {
            // Every child is visited, including the instances that Process passes over.
            DiscardWrap(Child->Vob);
        }
    }
}

// Adds a layer before its children, depth first. Null children are caught by the test at the top,
// and the caller has to clear the list.
void WrapToolParams::CollectActiveVO(VoxTreeBranch *Node) {
    if (Node == nullptr) {
        return;
    }
    if (Node->Vob != nullptr) {
        ActiveObjects.Add(Node->Vob);
    }
    for (int i = 0; i < Node->ChildObjects.Count(); i++) {
        CollectActiveVO(Node->ChildObjects[i]);
    }
}
