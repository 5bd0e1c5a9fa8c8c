/*
 * Selects, freezes or extrudes the surface vertices of a volume object that lie inside a shape
 * drawn on the screen. The cells are walked, mostly culled by their boxes, and the vertices of the
 * remaining ones are projected to get a weight from the shape. Selecting keeps the weights in a
 * pool, freezing keeps them in the vertices, and extruding moves the vertices by them. The
 * symmetric variants park their arguments in globals that a callback reads for each symmetry
 * matrix, so the globals must be set before the symmetry walk starts and such calls must not be
 * nested.
 */
#include "app/MC/voxel/SurfaceSelection.h"

#include "app/MC/voxel/CellPickPool.h"
#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/voxel/FieldFunctions.h"
#include "app/MC/voxel/PickedPool.h"
#include "app/MC/voxel/SymmFrame.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxOpParams.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/RectTests.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "comms/render/cViewer.h"

#include <algorithm>
#include <cmath>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {
namespace rectsel {

// The shape's rectangle grown by 10 pixels on every side: the cells worth a look.
Rct CandidateRect() {
    const float *r = GeneralPen::RectSelection;
    // The last two values are a width and a height, so they grow by 20 to cover both sides: {100,
    // 50, 200, 80} becomes {90, 40, 220, 100}.
    return {r[0] - 10, r[1] - 10, r[2] + 20, r[3] + 20};
}

// Puts the object's transform in front of the world-view-projection matrix, so that object-space
// points project; the matrix goes back when the scope ends.
class ObjectProjection {
public:
    explicit ObjectProjection(const VolumeObject &vo) : m_Saved(*IRS->GetWorldViewProjTM()) {
        IRS->SetWorldViewProjTM(vo.Transform * m_Saved);
    }
    ~ObjectProjection() { IRS->SetWorldViewProjTM(m_Saved); }
    // A copy would put the saved matrix back a second time when it ended, possibly in the middle
    // of another scope.
    ObjectProjection(const ObjectProjection &) = delete;
    ObjectProjection &operator=(const ObjectProjection &) = delete;

private:
    cMat4 m_Saved;
};

// The signed shape weight of an object-space point (Scale as GetSelWeightSignedZ takes it), or
// -1000 behind the eye.
float ScreenShapeWeight(const cVec3 &p, float Scale) {
    cVec3 s = p;
    WorldToScreenSpaceZ(s);
    return s.z > 0 ? GeneralPen::GetSelWeightSignedZ(s.x, s.y, s.z, Scale) : -1000.0f;
}

// The soft part of the border: 0 outside, 1 from BorderWidth inside.
float BorderRamp(float g) { return Clamp01(g / GeneralPen::BorderWidth); }

// The callers read Attrib without another check once this has returned true.
bool Candidate(const VolumeCell *Cell) {
    return Cell != nullptr && Cell->Attrib != nullptr && (Cell->Flags & VolumeCell::Hidden) == 0;
}

cVec3 ViewForward() {
    const comms::cViewer *v = GetViewer();
    return v != nullptr ? v->m_Forward : cVec3::AxisNegZ;
}

} // namespace rectsel
} // namespace

// Projects the last pick point and a point one unit to the viewer's right, and stores the
// reciprocal of their pixel distance: 4 pixels apart gives q = 16 and a scale of about 0.25 units
// per pixel. When the points coincide or the projection is not finite, the previous scale stays.
void ComputeBordScale() {
    const comms::cViewer *v = GetViewer();
    const cVec3 Right = v != nullptr ? v->m_Right : cVec3::AxisX;
    const cVec3 a = GetWorldToScreenSpace(PMS.LastPick.Point);
    const cVec3 b = GetWorldToScreenSpace(PMS.LastPick.Point + Right);
    const float q = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
    if (q > 0 && std::isfinite(q)) {
        vo_BordScale = FastInvSqrt(q);
    }
}

// ---- selection and freeze by the screen shape

cVec3 VolumeObject::CreateRectSelection(cVec3, PickedPool &Pool, cMat4 &Frame, int, int Combine, bool Freeze) {
    using namespace rectsel;
    // Has to come before ObjectProjection, because the pick point is a world point and must not go
    // through the object's transform.
    ComputeBordScale();
    const Rct Cand = CandidateRect();
    const bool Invert = cVoxelPick_Services::CtrlHeld() == VoxToolSettings::InvertEntry(VoxToolSettings::CurrentMode);
    const float Border = GeneralPen::BorderWidth;
    if (!Freeze && Pool.VertHash.table == nullptr) {
        // The bucket count may change only while no table exists, since it decides which bucket a
        // key falls in.
        Pool.VertHash.hash_size = 1048576;
    }
    cVec3 Pivot(0, 0, 0), Centre(0, 0, 0);
    {
        // Stays in force until ShowPoolSelection has returned.
        const ObjectProjection Projection(*this);
        std::vector<int> EntryOf;
        hash_context hc;
        while (auto *r = Cells.next_key(hc)) {
            VolumeCell *Cell = r->value;
            if (!Candidate(Cell)) {
                continue;
            }
            const tri_DWORD k = r->key;
            const int x = int32_t(k.V1), y = int32_t(k.V2), z = int32_t(k.V3);
            Pool.SetContext(this, Cell, x, y, z);
            if (HideRect != 0 && !Invert) {
                continue;
            }
            VolumeCellAttrib &a = *Cell->Attrib;
            // Modes 0 and 1 leave a vertex of zero shape weight as it was, so cells outside the
            // shape can be skipped. Mode 2 takes the minimum and must visit them too, to bring
            // their weights down to 0.
            if (Combine != 2) {
                if (!ABInRct(Cand, a.Box, 1)) {
                    continue;
                }
                bool Any = false;
                for (int i = 0; i < a.Verts.Count() && !Any; i++) {
                    Any = ScreenShapeWeight(a.Verts[i].Pos, Border) > 0;
                }
                if (!Any) {
                    continue;
                }
            }
            MarkDirtyCell(x, y, z, true);
            // The backup precedes the writes to Freeze and Normal below, so that undo gets the old
            // values.
            CreateBackup(x, y, z);
            if (!Freeze) {
                Pool.CellSet.add(k, 1);
            }
            const int NV = a.Verts.Count();
            EntryOf.assign(size_t(NV), -1);
            for (int i = 0; i < NV; i++) {
                MCVertex &M = a.Verts[i];
                // Weights are fixed point with 65536 as one: 5 pixels inside a border of 20 gives
                // a ramp of 0.25 and Wn = 16384, and a modulator of 0.5 then makes X 8192.
                const uint32_t Wn = SatU32(double(BorderRamp(ScreenShapeWeight(M.Pos, Border))) * 65536.0);
                const uint32_t X = SatU32(double(Wn) * GetScreenModulator2(M.Pos, nullptr, false));
                VLink *E = nullptr;
                uint32_t Target = M.Freeze;
                if (!Freeze) {
                    VLink Fresh = {M.Pos, M.Pos, M.Normal, M.Normal, nullptr, M.Pos, 0};
                    EntryOf[i] = Pool.AddVertex2(i, Fresh, true);
                    if (EntryOf[i] < 0) {
                        continue;
                    }
                    E = &Pool.Entries[EntryOf[i]];
                    Target = E->Weight;
                }
                switch (Combine) {
                case 0:
                    Target = std::max(Target, X);
                    break;
                case 1: {
                    // Subtracting works at double strength: X = 16384 caps the weight at 32768,
                    // and X of 32768 or more clears it. The signed 64-bit type lets Rest go below
                    // zero instead of wrapping.
                    const int64_t Rest = 65536 - 2 * int64_t(X);
                    Target = Rest < 0 ? 0 : uint32_t(std::min(int64_t(Target), Rest));
                    break;
                }
                case 2:
                    Target = std::min(Target, X);
                    break;
                default:
                    break;
                }
                if (Freeze) {
                    // Freeze has 16 bits, so a full weight of 65536 is capped; the cast would
                    // otherwise turn it into 0.
                    M.Freeze = uint16_t(std::min(Target, 65535u));
                    // The normal's length carries the weight, from 1 when free to 2 when fully
                    // frozen, so code that needs a unit normal has to normalize it first.
                    ScaleNormalTo(M.Normal, 1.0 + M.Freeze / 65535.0);
                } else {
                    E->Weight = Target;
                    ScaleNormalTo(M.Normal, 1.0 + Target / 65535.0);
                }
            }
            if (!Freeze) {
                // Faces index the cell's own vertices, and EntryOf translates them into pool
                // entries. A triangle naming a vertex beyond the cell's count is dropped whole.
                for (int f = 0; f + 2 < a.Faces.Count(); f += 3) {
                    const int t[3] = {a.Faces[f], a.Faces[f + 1], a.Faces[f + 2]};
                    if (t[0] < NV && t[1] < NV && t[2] < NV) {
                        for (int j = 0; j < 3; j++) {
                            Pool.Tris.Add(EntryOf[t[j]]);
                        }
                    }
                }
            }
        }
        Pivot = ShowPoolSelection(Pool, &Centre);
    }
    Frame = cMat4::Identity;
    Frame.m[3][0] = Centre.x;
    Frame.m[3][1] = Centre.y;
    Frame.m[3][2] = Centre.z;
    Frame.m[3][3] = 1;
    return Pivot;
}

// Runs once per symmetry matrix, adding to the same pool. Only the first call fills the caller's
// frame and result; later ones write their frame to a scratch matrix.
void global_CreateRectSelection(const cMat4 &m) {
    if (LastUsedVO != nullptr && vo_PP != nullptr && vo_MM != nullptr) {
        cMat4 Scratch;
        const cVec3 r = LastUsedVO->CreateRectSelection(cVec3::TransformNormal(vo_SegN1, m), *vo_PP,
                                                        vo_Idx == 0 ? *vo_MM : Scratch, vo_Mode, vo_SubMode,
                                                        vo_SetFreeze);
        if (vo_Idx == 0) {
            vo_Res = r;
        }
    }
    vo_Idx++;
}

cVec3 VolumeObject::CreateRectSelectionSymm(cVec3 N, PickedPool &Pool, cMat4 &Frame, int Mode, int Combine,
                                            bool Freeze) {
    vo_SegN1 = TransformNrmInv(N);
    vo_PP = &Pool;
    vo_MM = &Frame;
    vo_Mode = Mode;
    vo_SubMode = Combine;
    vo_SetFreeze = Freeze;
    vo_Idx = 0;
    // Remains the result if the callback never gets to select.
    vo_Res = cVec3(0, 0, 0);
    LastUsedVO = this;
    MakeSymmOpVO(global_CreateRectSelection, CurVObj);
    return vo_Res;
}

// ---- extrude

void VolumeObject::ExtrudeSurfInRect(cVec3, float Amount, int Direction) {
    using namespace rectsel;
    ComputeBordScale();
    const Rct Cand = CandidateRect();
    const ObjectProjection Projection(*this);
    CellPickPool Touched;
    Touched.Obj = this;
    // Brought into object space, where the vertex normals it is compared with live.
    const cVec3 V = TransformNrmInv(ViewForward());
    const bool ib = SurfaceModificator::IgnoreBackFaces;

    cVec3 D(0, 0, 0);
    switch (Direction) {
    // Averages the normals that run with the view, weighted by the border ramp. This is a separate
    // pass over the cells so that they all move along one direction, found before any vertex has
    // moved.
    case 0: {
        hash_context hc;
        while (auto *r = Cells.next_key(hc)) {
            if (!Candidate(r->value) || !ABInRct(Cand, r->value->Attrib->Box, 1)) {
                continue;
            }
            const DynArray<MCVertex> &Verts = r->value->Attrib->Verts;
            for (int i = 0; i < Verts.Count(); i++) {
                if (cVec3::Dot(V, Verts[i].Normal) >= 0) {
                    D += Verts[i].Normal * BorderRamp(ScreenShapeWeight(Verts[i].Pos, 1));
                }
            }
        }
        FastNormalize(D);
        break;
    }
    case 1:
        D = V;
        break;
    case 2:
        // The axes are negated because the displacement is subtracted below: a positive Amount
        // moves the surface towards positive X.
        D = TransformNrmInv(-cVec3::AxisX);
        break;
    case 3:
        D = TransformNrmInv(-cVec3::AxisY);
        break;
    case 4:
        D = TransformNrmInv(-cVec3::AxisZ);
        break;
    default:
        break;
    }

    hash_context hc;
    while (auto *r = Cells.next_key(hc)) {
        VolumeCell *Cell = r->value;
        if (!Candidate(Cell) || !ABInRct(Cand, Cell->Attrib->Box, 1)) {
            continue;
        }
        VolumeCellAttrib &a = *Cell->Attrib;
        // One vertex with some weight is enough; without any, the cell is neither backed up nor
        // marked dirty.
        bool Found = false;
        for (int i = 0; i < a.Verts.Count() && !Found; i++) {
            const MCVertex &M = a.Verts[i];
            Found = (!ib || cVec3::Dot(V, M.Normal) >= 0) && ScreenShapeWeight(M.Pos, 1) > 0;
        }
        if (!Found) {
            continue;
        }
        const int x = int32_t(r->key.V1), y = int32_t(r->key.V2), z = int32_t(r->key.V3);
        Touched.AddCell(this, r->key, Cell);
        Touched.VertexTotal += a.Verts.Count();
        MarkDirtyCell(x, y, z, true);
        CreateBackup(x, y, z);
        // The reference copy is taken only when there is none, so repeated extrusions keep the
        // earlier normals that direction 6 follows.
        if (a.RefVerts.Count() == 0 && a.Verts.Count() > 0) {
            a.Verts.CopyArrayTo(a.RefVerts);
        }
        SurfaceChangesPending = true;
        for (int i = 0; i < a.Verts.Count(); i++) {
            MCVertex &M = a.Verts[i];
            // With a modulator of 1, a ramp of 0.5 and Freeze 13107 (a fifth), e is 0.4, so an
            // Amount of 10 moves the vertex by 4. Fully frozen vertices stay put.
            float e = GetScreenModulator2(M.Pos, nullptr, false) * BorderRamp(ScreenShapeWeight(M.Pos, 1)) *
                      float(1.0 - M.Freeze / 65535.0);
            if (ib) {
                const float c = cVec3::Dot(V, M.Normal);
                // Fades the move out towards the silhouette instead of cutting it off: c = 0.005
                // gives half strength, 0.01 and above full strength.
                e = c < 0 ? 0 : e * std::min(1.0f, 100 * c);
            }
            cVec3 d = D;
            if (Direction == 5) {
                d = M.Normal;
            } else if (Direction == 6) {
                d = i < a.RefVerts.Count() ? a.RefVerts[i].Normal : M.Normal;
            }
            // Needed because a selected or frozen vertex has a normal longer than 1, which would
            // lengthen its move.
            FastNormalize(d);
            M.Pos -= d * (e * Amount);
        }
    }
    // Waits until all cells have been moved, so that the normals come from final positions.
    Touched.PreCalcSurfNormals(false);
    Touched.CalcSurfNormals();
}

void global_ExtrudeSurfInRectSymm(const cMat4 &m) {
    if (LastUsedVO != nullptr) {
        LastUsedVO->ExtrudeSurfInRect(cVec3::TransformNormal(vo_SegN1, m), vo_Mod, VoxToolSettings::SurfExtrudeDir);
    }
}

// The direction is not passed along: the callback reads it from the tool settings at each call.
void VolumeObject::ExtrudeSurfInRectSymm(cVec3 N, float Amount) {
    vo_SegN1 = TransformNrmInv(N);
    vo_Mod = Amount;
    LastUsedVO = this;
    MakeSymmOpVO(global_ExtrudeSurfInRectSymm, this);
    SurfaceChangesPending = true;
}
