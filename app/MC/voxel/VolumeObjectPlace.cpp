// A voxel object's placement, the bounds of its surface cells, copies of cells between
// objects and the current object.
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/MC/voxel/FieldFunctions.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/GeneralPen.h"
#include "comms/platform/cLog.h"
#include "comms/core/cMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using comms::cMat4;
using comms::cVec3;

// Places a voxel object in space, measures the cells that carry a surface, and moves cell contents
// from one object to another. SetTransform is the point where a matrix enters: it keeps the
// inverse and scale in step, and the point, vector and normal helpers read them. Cell boxes come
// from vertex positions and are projected through their eight corners to screen rectangles. The
// file-level globals carry arguments into code that receives only a position or a cell index, so
// they must be set before the box fill or a cell transfer runs. SetCur ties the parts together by
// loading a node's matrix into its object and refreshing the cell bounds.
VolumeObject *votr_Src = nullptr, *votr_Dst = nullptr;
cVec3 votr_Start(0, 0, 0), votr_End(0, 0, 0);
// Radii at votr_Start and votr_End; TransferCells blends them linearly along the segment.
float votr_R1 = 0, votr_R2 = 0;
// Object-space box of the running box fill. GetGAABB receives only a position, so it reads the box
// here and the object from gVO.
AABoundBox gAABB = {};
VolumeObject *gVO = nullptr;

namespace {
constexpr int Side3 = VolumeCell::NumSamples;

// An array still marked FillPending stands for Uniform, so its contents must not be read; such a
// cell counts as having no samples.
inline bool HasSamples(const VolumeCell *Cell) {
    return Cell->Vox != nullptr && (Cell->Flags & VolumeCell::FillPending) == 0;
}

// Screen coordinates far off screen (a corner behind the camera) must not wrap.
inline int16_t ToShort(float v) {
    // The negated test also catches NaN, which compares false with everything and so becomes
    // -32768. Converting a float outside the int16_t range would be undefined.
    if (!(v > -32768.0f)) {
        return -32768;
    }
    return v < 32767.0f ? int16_t(v) : int16_t(32767);
}

// The bounds of the positions taken one by one, as std::min and std::max fold them: a NaN
// coordinate is passed over and, of equal values, the first stays.
AABoundBox SerialBounds(const MCVertex *v, int n) {
    // The box starts inverted, so with n = 0 it comes back with Max below Min.
    // VolumeCell::UpdateRect relies on that to recognise a cell without vertices.
    AABoundBox b = {{100000, 100000, 100000}, {-100000, -100000, -100000}};
    for (int i = 0; i < n; i++) {
        const cVec3 &p = v[i].Pos;
        b.Min = {std::min(b.Min.x, p.x), std::min(b.Min.y, p.y), std::min(b.Min.z, p.z)};
        b.Max = {std::max(b.Max.x, p.x), std::max(b.Max.y, p.y), std::max(b.Max.z, p.z)};
    }
    return b;
}

AABoundBox VertexBounds(const MCVertex *v, int n) {
#if defined(__SSE2__)
    // Four running bounds side by side, so that each step does not wait for the one before.
    // minps(p, m) and maxps(p, m) pick p exactly where std::min(m, p) and std::max(m, p) do;
    // split chains can differ from the serial fold only in which zero (+0 or -0) they keep,
    // so a box with a zero bound is folded again serially.
    static_assert(offsetof(MCVertex, Pos) == 0 && sizeof(MCVertex) >= 16, "a position is loaded as 16 bytes");
    if (n >= 8) {
        __m128 Lo[4], Hi[4];
        for (int k = 0; k < 4; k++) {
            Lo[k] = _mm_set1_ps(100000);
            Hi[k] = _mm_set1_ps(-100000);
        }
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            for (int k = 0; k < 4; k++) {
                // Loads x, y, z and the four bytes after them; the fourth lane is carried along
                // but never used in the result.
                const __m128 p = _mm_loadu_ps(&v[i + k].Pos.x);
                // The running bound is the second operand because minps and maxps return the
                // second one when either is NaN, so a NaN coordinate leaves the bound as it was.
                Lo[k] = _mm_min_ps(p, Lo[k]);
                Hi[k] = _mm_max_ps(p, Hi[k]);
            }
        }
        // The last one to three vertices go into the first chain: with n = 10 the loop above takes
        // 0 to 7 and this one takes 8 and 9.
        for (; i < n; i++) {
            const __m128 p = _mm_loadu_ps(&v[i].Pos.x);
            Lo[0] = _mm_min_ps(p, Lo[0]);
            Hi[0] = _mm_max_ps(p, Hi[0]);
        }
        const __m128 Min = _mm_min_ps(_mm_min_ps(Lo[0], Lo[1]), _mm_min_ps(Lo[2], Lo[3]));
        const __m128 Max = _mm_max_ps(_mm_max_ps(Hi[0], Hi[1]), _mm_max_ps(Hi[2], Hi[3]));
        const __m128 Zero = _mm_setzero_ps();
        // Both +0 and -0 compare equal to zero. Mask bits 0 to 2 are x, y and z, and the test with
        // 7 drops the meaningless fourth lane.
        const int Zeros = _mm_movemask_ps(_mm_or_ps(_mm_cmpeq_ps(Min, Zero), _mm_cmpeq_ps(Max, Zero)));
        if ((Zeros & 7) == 0) {
            alignas(16) float a[4], b[4];
            _mm_store_ps(a, Min);
            _mm_store_ps(b, Max);
            return {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
        }
    }
#endif
    return SerialBounds(v, n);
}

// The bits of n choose the side per axis: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is thus
// Max.x, Min.y, Max.z.
void Corners(const AABoundBox &b, cVec3 c[8]) {
    for (int n = 0; n < 8; n++) {
        c[n] = {(n & 1) ? b.Max.x : b.Min.x, (n & 2) ? b.Max.y : b.Min.y, (n & 4) ? b.Max.z : b.Min.z};
    }
}

// Overwrites the corners with their screen positions and returns left, top, width and height.
Rct ProjectedRct(cVec3 c[8]) {
    float x0 = 10000, y0 = 10000, x1 = -10000, y1 = -10000;
    for (int n = 0; n < 8; n++) {
        cVoxel_Services::WorldToScreenSpace(c[n]);
        x0 = std::min(x0, c[n].x);
        y0 = std::min(y0, c[n].y);
        x1 = std::max(x1, c[n].x);
        y1 = std::max(y1, c[n].y);
    }
    // The extra 2 makes up for rounding both the origin and the size down. For x from 10.4 to 20.1
    // the origin is 10 and the width is floor(11.7) = 11, which reaches 21.
    return {std::floor(x0), std::floor(y0), std::floor(x1 - x0 + 2), std::floor(y1 - y0 + 2)};
}

inline bool HasSurface(const VolumeCell *Cell) { return Cell->Attrib != nullptr && Cell->Attrib->Verts.Count() > 0; }
} // namespace

// ---- placement

void VolumeObject::SetTransform(cMat4 M) {
    Transform = M;
    // Length of the first column of the 3x3 part. It describes all axes only when they scale
    // alike: a diagonal of 2, 2, 2 gives 2, but so does 2, 3, 4.
    Scale = std::sqrt(M.m[0][0] * M.m[0][0] + M.m[1][0] * M.m[1][0] + M.m[2][0] * M.m[2][0]);
    if (!cMat4::Invert(M, &InvTransform)) {
        // When the inversion fails, InvTransform holds M itself, so the inverse helpers then apply
        // the forward matrix.
        InvTransform = M;
    }
}

cVec3 VolumeObject::TransformPt(const cVec3 &p) const { return cVec3::TransformCoordinate(p, Transform); }
cVec3 VolumeObject::TransformPtInv(const cVec3 &p) const { return cVec3::TransformCoordinate(p, InvTransform); }
cVec3 VolumeObject::TransformVec(const cVec3 &v) const { return cVec3::TransformNormal(v, Transform); }
cVec3 VolumeObject::TransformVecInv(const cVec3 &v) const { return cVec3::TransformNormal(v, InvTransform); }

// Normalising takes out the length that the matrix scale adds: under a uniform scale of 2,
// TransformVec returns a unit vector with length 2, while this brings it back to about 1.
cVec3 VolumeObject::TransformNrm(const cVec3 &v) const {
    cVec3 r = cVec3::TransformNormal(v, Transform);
    FastNormalize(r);
    return r;
}

cVec3 VolumeObject::TransformNrmInv(const cVec3 &v) const {
    cVec3 r = cVec3::TransformNormal(v, InvTransform);
    FastNormalize(r);
    return r;
}

// True when the 3x3 part mirrors, which shows as a negative determinant. A diagonal of -1, 1, 1
// gives -1 and true; two mirrored axes cancel out, and a zero determinant gives false.
bool CheckInv(const cMat4 &M) {
    const float(*m)[4] = M.m;
    const float Det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    return Det < 0;
}

// ---- bounds

void VolumeObject::CalcCellsAABB() {
    for (int a = 0; a < 3; a++) {
        CellMin[a] = 10000;
        CellMax[a] = -10000;
    }
    const bool Debug = cVoxel_Services::KeyDown(116);
    hash_context c;
    while (auto *r = Cells.next_key(c)) {
        if (!HasSurface(r->value)) {
            continue;
        }
        const int p[3] = {int(r->key.V1), int(r->key.V2), int(r->key.V3)};
        for (int a = 0; a < 3; a++) {
            CellMin[a] = std::min(CellMin[a], p[a]);
            CellMax[a] = std::max(CellMax[a], p[a]);
        }
        if (Debug) {
            const float s = float(CellSize);
            const cVec3 Lo(float(p[0]) * s, float(p[1]) * s, float(p[2]) * s);
            cVoxel_Services::DrawDebugBox({Lo, {Lo.x + s, Lo.y + s, Lo.z + s}});
        }
    }
    // Without any surface cell the range is still inverted. It becomes the single cell 0, 0, 0, so
    // PMS.Bounds below is one cell in size and never inverted.
    if (CellMax[0] < CellMin[0]) {
        for (int a = 0; a < 3; a++) {
            CellMin[a] = CellMax[a] = 0;
        }
    }
    const float s = float(CellSize);
    // CellMax is inclusive, hence the + 1 to reach the far side of the last cell. With CellSize 8,
    // cells 2 to 3 span 16 to 32.
    PMS.Bounds = {{s * float(CellMin[0]), s * float(CellMin[1]), s * float(CellMin[2])},
                  {s * float(CellMax[0] + 1), s * float(CellMax[1] + 1), s * float(CellMax[2] + 1)}};
}

// Bounds the transformed centres of the surface cells, not their corners, so the outer halves of
// the border cells stick out. Without surface cells the result stays inverted, from +infinity to
// -infinity, and callers must expect that.
AABoundBox VolumeObject::CalcCellsAABBTransformed() {
    const float Inf = comms::cMath::Infinity;
    AABoundBox b = {{Inf, Inf, Inf}, {-Inf, -Inf, -Inf}};
    hash_context c;
    while (auto *r = Cells.next_key(c)) {
        if (!HasSurface(r->value)) {
            continue;
        }
        // Cells are eight units wide here and + 4 reaches the middle: index 2 gives 20.
        const cVec3 Centre(8.0f * float(int(r->key.V1)) + 4, 8.0f * float(int(r->key.V2)) + 4,
                           8.0f * float(int(r->key.V3)) + 4);
        const cVec3 w = TransformPt(Centre);
        b.Min = {std::min(b.Min.x, w.x), std::min(b.Min.y, w.y), std::min(b.Min.z, w.z)};
        b.Max = {std::max(b.Max.x, w.x), std::max(b.Max.y, w.y), std::max(b.Max.z, w.z)};
    }
    return b;
}

Rct GetABRct(const AABoundBox &Box, bool) {
    cVec3 c[8];
    Corners(Box, c);
    return ProjectedRct(c);
}

Rct GetABRct(const AABoundBox &Box, const cMat4 &M) {
    cVec3 c[8];
    Corners(Box, c);
    // The corners are transformed rather than Min and Max alone, because after a rotation any of
    // the eight can become the extreme one on screen.
    for (cVec3 &p : c) {
        p = cVec3::TransformCoordinate(p, M);
    }
    return ProjectedRct(c);
}

// A 5 by 5 rectangle with the truncated point in its middle: x = 10.7 gives a left edge of 8 and
// covers 8 to 12.
Rct RctP(const cVec3 &p) { return {std::trunc(p.x) - 2, std::trunc(p.y) - 2, 5, 5}; }

void VolumeCell::UpdateRect(uint16_t Stamp) {
    // One stamp value means one computation. A cell without attributes leaves RectStamp alone, so
    // if it gains them later it is still computed under the same stamp.
    if (Stamp == RectStamp || Attrib == nullptr) {
        return;
    }
    RectStamp = Stamp;
    int16_t *r = Attrib->ScreenRect;
    if (Attrib->Box.Max.x > Attrib->Box.Min.x) {
        const Rct s = GetABRct(Attrib->Box, false);
        r[0] = ToShort(std::floor(s.x));
        r[1] = ToShort(std::floor(s.y));
        r[2] = ToShort(std::floor(s.w + 2));
        r[3] = ToShort(std::floor(s.h + 2));
    } else {
        r[0] = r[1] = r[2] = r[3] = 0;
    }
}

AABoundBox VolumeCell::BoxOf(const DynArray<MCVertex> &Verts) { return VertexBounds(Verts.ToPtr(), Verts.Count()); }

void VolumeCell::CalcAB(const DynArray<MCVertex> &Verts) {
    if (Attrib != nullptr) {
        Attrib->Box = BoxOf(Verts);
    }
    KeepAB();
}

// ---- box fill

float GetGAABB(const cVec3 &Pos) {
    const cVec3 q = cVec3::TransformCoordinate(Pos, gVO->InvTransform);
    const float d = std::min({q.x - gAABB.Min.x, gAABB.Max.x - q.x, q.y - gAABB.Min.y, gAABB.Max.y - q.y,
                              q.z - gAABB.Min.z, gAABB.Max.z - q.z});
    return d * 4 + 0.5f;
}

void VolumeObject::CreateGlobalVoxAABB(const AABoundBox &Box, bool Subtract) {
    // Both globals must be in place before CreateFuncShape is handed GetGAABB. As they are shared,
    // two box fills must not overlap.
    gAABB = Box;
    gVO = this;
    const cVec3 Centre = TransformPtInv((Box.Min + Box.Max) * 0.5f);
    CreateFuncShape(GetGAABB, Centre, Box, Subtract ? 1 : 0, false, false, false);
}

// ---- copies between objects

void VolumeObject::CopyTo(VolumeObject *Dst, bool Backup) {
    if (Dst == nullptr || Dst == this) {
        return;
    }
    // Only these two bits describe the content and travel with it; the other flags belong to Dst's
    // own cell.
    constexpr uint8_t Bits = VolumeCell::HasOutside | VolumeCell::HasInside;
    hash_context c;
    while (auto *r = Cells.next_key(c)) {
        const VolumeCell *From = r->value;
        const int x = int(r->key.V1), y = int(r->key.V2), z = int(r->key.V3);
        VolumeCell *To = Dst->GetCell(x, y, z, true, Backup, false);
        if (To == nullptr) {
            comms::cLog::Warning("Voxel copy: no memory for cell %d %d %d", x, y, z);
            continue;
        }
        To->Flags = uint8_t((To->Flags & ~Bits) | (From->Flags & Bits));
        To->Uniform = From->Uniform;
        if (HasSamples(From)) {
            if (To->Vox == nullptr) {
                To->Vox = Dst->AllocVox();
            }
            if (To->Vox != nullptr) {
                std::memcpy(To->Vox, From->Vox, Side3 * sizeof(uint16_t));
                // The copy has filled the whole array. With the bit left set, HasSamples would go
                // on treating the cell as uniform.
                To->Flags &= ~VolumeCell::FillPending;
            }
        } else if (To->Vox != nullptr) {
            // The source is uniform, or its array is still pending, so Uniform copied above says
            // everything. The array goes back to Dst, whose AllocVox supplies the arrays here.
            Dst->FreeVox(To->Vox);
            To->Vox = nullptr;
            To->Flags &= ~(VolumeCell::FillPending | VolumeCell::UniformKept);
        }
        if (From->Attrib != nullptr && To->AllocAttributes()) {
            Dst->MeshStamp++;
            From->Attrib->Verts.CopyArrayTo(To->Attrib->Verts);
            From->Attrib->Faces.CopyArrayTo(To->Attrib->Faces);
        }
        Dst->MarkDirtyCell(x, y, z, true);
    }
    Shader.CopyTo(Dst->Shader);
    // Going through SetTransform also brings Dst's Scale and InvTransform in line.
    Dst->SetTransform(Transform);
    Dst->SurfaceMode = SurfaceMode;
}

// Exchanges the contents of two cells, which may lie in different objects. Samples are swapped by
// value and not by pointer, so each array stays with the cell that holds it.
void SwapCells(VolumeObject *a, const tri_DWORD &ka, VolumeObject *b, const tri_DWORD &kb) {
    if (a == nullptr || b == nullptr) {
        return;
    }
    VolumeCell *A = a->GetCell(int(ka.V1), int(ka.V2), int(ka.V3), true, true, false);
    VolumeCell *B = b->GetCell(int(kb.V1), int(kb.V2), int(kb.V3), true, true, false);
    if (A == nullptr || B == nullptr || A == B) {
        return;
    }
    // An array waiting for its fill stands for Uniform: fill it before exchanging.
    for (VolumeCell *Cell : {A, B}) {
        if (Cell->Vox != nullptr && (Cell->Flags & VolumeCell::FillPending) != 0) {
            Cell->Explicit(0, false);
        }
    }
    constexpr uint8_t Bits = VolumeCell::HasOutside | VolumeCell::HasInside;
    auto SwapSummary = [&] {
        std::swap(A->Uniform, B->Uniform);
        const uint8_t fa = A->Flags & Bits, fb = B->Flags & Bits;
        A->Flags = uint8_t((A->Flags & ~Bits) | fb);
        B->Flags = uint8_t((B->Flags & ~Bits) | fa);
    };
    const bool HasA = A->Vox != nullptr, HasB = B->Vox != nullptr;
    if (HasA && HasB) {
        std::swap_ranges(A->Vox, A->Vox + Side3, B->Vox);
        SwapSummary();
    } else if (HasA || HasB) {
        // Only one side has an array. The other gets one made from its uniform value so the
        // samples can be exchanged, and both are compacted afterwards.
        A->Explicit(3, false);
        B->Explicit(3, false);
        // Nothing has been exchanged yet at this point, so giving up leaves both cells with their
        // own contents.
        if (A->Vox == nullptr || B->Vox == nullptr) {
            comms::cLog::Warning("Voxel swap: no memory for a sample array");
            A->Compact(true, false);
            B->Compact(true, false);
            return;
        }
        std::swap_ranges(A->Vox, A->Vox + Side3, B->Vox);
        A->Compact(true, false);
        B->Compact(true, false);
    } else {
        SwapSummary();
    }
}

// Moves material from votr_Src to votr_Dst inside a tapered capsule running from votr_Start to
// votr_End. It works on one cell index at a time and does nothing unless both objects hold samples
// there.
void VolumeObject::TransferCells(int x, int y, int z) {
    VolumeObject *Src = votr_Src, *Dst = votr_Dst;
    if (Src == nullptr || Dst == nullptr) {
        return;
    }
    VolumeCell *a = Src->GetCell(x, y, z, false, false, false);
    VolumeCell *b = Dst->GetCell(x, y, z, false, false, false);
    if (a == nullptr || b == nullptr || !HasSamples(a) || !HasSamples(b)) {
        return;
    }
    cVec3 d = votr_End - votr_Start;
    const float w = d.Length();
    if (w > 0) {
        d *= 1.0f / w;
    } else {
        // With a zero-length segment every t is 0, so each sample takes the first branch below.
        // The capsule becomes a sphere of radius votr_R1, and t / w is never evaluated.
        d = {0, 0, 0};
    }
    constexpr int S = VolumeCell::SideN;
    for (int k = 0; k < S; k++) {
        for (int j = 0; j < S; j++) {
            for (int i = 0; i < S; i++) {
                // Sample 3 of cell 2 lies at 8 * 2 + 3 = 19.
                const cVec3 P(float(8 * x + i), float(8 * y + j), float(8 * z + k));
                const float t = cVec3::Dot(d, P - votr_Start);
                float r, u;
                if (t <= 0) {
                    r = (P - votr_Start).Length();
                    u = 0;
                } else if (t >= w) {
                    r = (P - votr_End).Length();
                    u = 1;
                } else {
                    r = (P - (votr_Start + d * t)).Length();
                    u = t / w;
                }
                // Signed distance to the capsule, negative inside, scaled to a quarter. With radii
                // 4 and 8 and u = 0.25 the radius is 5.
                float e = (r - ((1 - u) * votr_R1 + u * votr_R2)) * 0.25f;
                // Only the inside is modulated: a factor below 1 pulls e towards 0, so more stays
                // in the source.
                if (e < 0) {
                    e *= GetScreenModulator(P, nullptr, true);
                }
                const int n = VolumeCell::Index(i, j, k);
                const int s = a->Vox[n];
                // The most the source may keep: 0 from two units inside the surface when
                // unmodulated, 32767 on it, and 65535 from two units outside.
                const int v = int(std::clamp(e + 0.5f, 0.0f, 1.0f) * 65535.0f);
                const int Taken = std::min(s, v);
                a->Vox[n] = uint16_t(Taken);
                // What the source loses is added here. With s = 50000, v = 20000 and 10000 in the
                // target, the source keeps 20000 and the target gets 40000. The sum is preserved
                // unless the clamp cuts it at 65535.
                b->Vox[n] = uint16_t(std::clamp(s + int(b->Vox[n]) - Taken, 0, 65535));
            }
        }
    }
}

// ---- the current object

void VolumeObject::SetCur(VoxTreeBranch *Node) {
    VolumeObject *Obj = Node != nullptr ? Node->Vob : nullptr;
    if (Obj == nullptr) {
        comms::cLog::Warning("Voxel layer without an object cannot be made current");
        return;
    }
    const int Mode = VoxToolSettings::CurrentMode;
    // Must come before CurVObj changes below, as the centre is saved for the object being left.
    if (CurVObj != nullptr && (Mode == 21 || Mode == 22)) {
        cVoxel_Services::SaveGizmoCenter(CurVObj);
    }
    if (Node->Instance) {
        // The node that owned the object becomes the instance, this one the owner.
        RenderStamp++;
        VoxTreeBranch *Owner = RootVTree.find(Obj);
        if (Owner != nullptr && Owner != Node) {
            Owner->Instance = true;
        }
        Node->Instance = false;
    }
    // Nodes that are instances share one object with a single Transform, so the node's own matrix
    // has to be loaded each time it becomes current.
    Obj->SetTransform(Node->Tr);
    cVoxel_Services::EnsureFinishedPVB();
    CurVObj = LastUsedVO = Obj;
    Obj->CalcCellsAABB();
    // Zero means no colour of its own and leaves the pen alone. Otherwise the lowest byte is the
    // first component and the highest the fourth: 0xFF0000FF gives 1, 0, 0, 1.
    if (Obj->Color != 0) {
        const float Rgba[4] = {float(Obj->Color & 0xFF) / 255.0f, float((Obj->Color >> 8) & 0xFF) / 255.0f,
                               float((Obj->Color >> 16) & 0xFF) / 255.0f, float(Obj->Color >> 24) / 255.0f};
        GeneralPen::SetColor(0, comms::cVec4(Rgba[0], Rgba[1], Rgba[2], Rgba[3]));
    }
    cVoxel_Services::CentrifyCGizmo();
}

// Looks at no cells, so an empty current object also gives true; HaveVoxels is the test of
// content.
bool HasCubesInfo() { return CurVObj != nullptr; }

bool HaveVoxels() {
    if (CurVObj == nullptr) {
        return false;
    }
    // More than one entry in VTree counts as having voxels without looking into any. Otherwise the
    // scan stops at the first cell with an inside or a surface.
    if (VTree.Count() > 1) {
        return true;
    }
    hash_context c;
    while (VolumeCell **p = CurVObj->Cells.next(c)) {
        if (((*p)->Flags & VolumeCell::HasInside) != 0 || HasSurface(*p)) {
            return true;
        }
    }
    return false;
}
