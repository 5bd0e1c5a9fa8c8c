/*
 * Collects the cells of a voxel object that a brush sphere or a trajectory reaches, moves their
 * display vertices through a kernel and rebuilds the normals. Create or CreateTM fills the cell
 * list; an Apply then runs the kernel, in most variants in parallel with each cell summing its own
 * triangles; CalcSurfNormals comes last and joins the copies of border points held by different
 * cells. The parallel variants pass their kernel and settings through variables shared by the
 * whole file, so only one may run at a time. The remaining code takes objects into surface mode
 * and bakes them back.
 */
#include "app/MC/voxel/CellPickPool.h"

#include "app/MC/voxel/LayerCache.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TrajectoryMaster.h"
#include "app/ui/TextManager.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

using comms::cVec3;
using comms::cVec4;

namespace {
namespace cellpick {

// Unmoved vertices keep their normal through the triangle sums: scaled by this it outweighs them.
constexpr float KeepScale = 1048576.0f;
// Normals at or past this squared length are the scaled ones of unmoved vertices.
constexpr float MergeLimit = 10000.0f;

// The unit normal times 1 + F / 65535; zero stays zero.
void FinishNormal(MCVertex &v) {
    const float l2 = v.Normal.LengthSq();
    if (l2 > 0) {
        // Dividing by the current length also removes KeepScale from an unmoved normal. A Freeze
        // of 0 gives length 1, 65535 gives length 2.
        v.Normal *= float((1.0 + double(v.Freeze) / 65535.0) / std::sqrt(double(l2)));
    }
}

// Adds (pc - pa) x (pb - pa) of every triangle to its corners, then finishes the vertices that no
// other cell shares.
void CellTriangleNormals(VolumeCellAttrib &a) {
    // The sums are added to what the normals already hold, so the caller has to zero or scale them
    // first. The cross product's length is twice the triangle's area, so large triangles weigh
    // more.
    const int NV = a.Verts.Count();
    for (int f = 0; f + 2 < a.Faces.Count(); f += 3) {
        const int i0 = a.Faces[f], i1 = a.Faces[f + 1], i2 = a.Faces[f + 2];
        if (i0 >= NV || i1 >= NV || i2 >= NV) {
            continue;
        }
        const cVec3 &pa = a.Verts[i0].Pos;
        const cVec3 n = cVec3::Cross(a.Verts[i2].Pos - pa, a.Verts[i1].Pos - pa);
        a.Verts[i0].Normal += n;
        a.Verts[i1].Normal += n;
        a.Verts[i2].Normal += n;
    }
    for (int i = 0; i < NV; i++) {
        if (a.Verts[i].EdgeCode == 0xFFFF) {
            FinishNormal(a.Verts[i]);
        }
    }
}

bool HasIds(const VolumeCellAttrib &a) { return a.Links != nullptr && a.Links->GlobalIds.Count() > 0; }

// The key of vertex i in the shared-vertex hash; false for a vertex no other cell shares.
bool SharedKey(const VolumeCellAttrib &a, int i, int x, int y, int z, bool UseIds, cube_EDGE &k) {
    // A cell with global ids goes by them alone: the top bit marks a shared vertex and the other
    // 31 are split over two key fields, so 0x12345 becomes (0x2345, 1, 0, 0). Otherwise the edge
    // code decides.
    if (UseIds && HasIds(a)) {
        if (i >= a.Links->GlobalIds.Count() || (a.Links->GlobalIds[i] & 0x80000000u) == 0) {
            return false;
        }
        const uint32_t Id = a.Links->GlobalIds[i] & 0x7FFFFFFFu;
        k = {int16_t(uint16_t(Id)), int16_t(uint16_t(Id >> 16)), 0, 0};
        return true;
    }
    if (a.Verts[i].EdgeCode == 0xFFFF) {
        return false;
    }
    k = EdgeKey(x, y, z, a.Verts[i].EdgeCode);
    return true;
}

// Gives the copies stored under the key v's position, then stores v; the normals are summed
// once every copy is in (FinishShared).
void MergeShared(uni_hash<MCVertex *, cube_EDGE, 31773, 1024> &Shared, const cube_EDGE &k, MCVertex &v) {
    // After the last copy has come in, all copies lie where that one lies, which closes the seam
    // between the cells. The hash stores pointers into the cells' vertex lists, so those lists
    // must not be reallocated before FinishShared.
    hash_context c;
    Shared.start_scan(k, c);
    while (MCVertex **p = Shared.next(c)) {
        (*p)->Pos = v.Pos;
    }
    Shared.add_quick(k, &v);
}

// One normal per shared point: the sum of its copies' own normals goes to every copy, and each
// is finished. With Limit a copy whose normal reaches MergeLimit (an unmoved one, scaled) stays
// out of the sum and keeps its own.
void FinishShared(uni_hash<MCVertex *, cube_EDGE, 31773, 1024> &Shared, bool Limit) {
    auto Summed = [Limit](const MCVertex &v) { return !Limit || v.Normal.LengthSq() < MergeLimit; };
    hash_context c;
    while (auto *r = Shared.next_key(c)) {
        // A point is done at its copy stored last, the first of its key's chain.
        hash_context k;
        Shared.start_scan(r->key, k);
        // Each point must be handled once: a second pass would sum normals that are already
        // finished.
        if (*Shared.next(k) != r->value) {
            continue;
        }
        cVec3 Sum(0, 0, 0);
        Shared.start_scan(r->key, k);
        while (MCVertex **p = Shared.next(k)) {
            if (Summed(**p)) {
                Sum += (*p)->Normal;
            }
        }
        Shared.start_scan(r->key, k);
        while (MCVertex **p = Shared.next(k)) {
            if (Summed(**p)) {
                (*p)->Normal = Sum;
            }
            FinishNormal(**p);
        }
    }
}

// The cell's mesh before surface editing, kept at its first pick.
void TakeInitialCopy(VolumeCellAttrib &a) {
    // Later picks find RefVerts filled and leave it, so the copy stays that of the first one.
    if (a.Verts.Count() > 0 && a.RefVerts.Count() == 0) {
        a.Verts.CopyArrayTo(a.RefVerts);
    }
}

bool AnyInside(const DynArray<MCVertex> &Verts, const cVec3 &c, float r2) {
    for (int i = 0; i < Verts.Count(); i++) {
        if ((Verts[i].Pos - c).LengthSq() < r2) {
            return true;
        }
    }
    return false;
}

// The boxes whose bounding sphere meets the sphere (p, r).
struct SphereTest {
    cVec3 p;
    float r;
    bool operator()(const AABoundBox &b) const {
        // A coarse test that may let through a box the sphere misses: a cube of side 8 counts as a
        // ball of radius 6.93. Create then decides by the vertices themselves.
        const cVec3 c = (b.Min + b.Max) * 0.5f;
        const float h = (b.Max - b.Min).Length() * 0.5f;
        return h + r > (p - c).Length();
    }
};

// The vertex targets of the trajectory kernels: a head holding their count, then one per vertex.
cVec4 *Targets(VolumeCellAttrib &a, int &Count) {
    if (a.VertWork == nullptr) {
        Count = 0;
        return nullptr;
    }
    // The count sits in a head as large as one cVec4, so the targets start one whole element in.
    // Callers compare their vertex index with Count, since the block keeps the size it was made
    // with.
    Count = *reinterpret_cast<int *>(a.VertWork);
    return reinterpret_cast<cVec4 *>(a.VertWork + sizeof(cVec4));
}

void MarkMoved(MCVertex &V, const cVec3 &Old, float Threshold) {
    // Threshold is compared with a squared distance: 1e-5 means a move of about 0.003. A moved
    // vertex starts from zero and gets its normal from the triangles; an unmoved one is scaled so
    // that the sums hardly turn it.
    if ((V.Pos - Old).LengthSq() > Threshold) {
        V.Normal = cVec3(0, 0, 0);
    } else {
        V.Normal *= KeepScale;
    }
}

// The task of a parallel apply on cell i of the pool: Visit(attributes, index, vertex, backup)
// for every vertex that all three lists hold, unless it is a back face to skip (its normal then
// scaled with ScaleSkipped), each moved vertex's normal zeroed and the others' scaled; then the
// cell's normals from its triangles.
template <class Visit>
void CellTask(CellPickPool &p, int i, const cVec3 &D, bool Ign, bool ScaleSkipped, float Threshold, Visit visit) {
    VolumeCell *Cell = p.Cells[i].Cell;
    if (Cell == nullptr || Cell->Attrib == nullptr) {
        return;
    }
    VolumeCellAttrib &a = *Cell->Attrib;
    const int NV = std::min(a.Verts.Count(), a.VertsBackup.Count());
    for (int v = 0; v < NV; v++) {
        MCVertex &B = a.VertsBackup[v];
        MCVertex &V = a.Verts[v];
        // Ign means that back faces are treated like the rest. When it is off, a vertex whose
        // backup normal points along D is passed over.
        if (!Ign && cVec3::Dot(D, B.Normal) > 0) {
            // Without the scaling, a skipped vertex goes into the triangle sums with its normal as
            // it was.
            if (ScaleSkipped) {
                V.Normal *= KeepScale;
            }
            continue;
        }
        const cVec3 Old = V.Pos;
        visit(a, v, V, B);
        MarkMoved(V, Old, Threshold);
    }
    CellTriangleNormals(a);
}

// Returns when all cells are done. The body runs on several threads at once, so it may write only
// to its own cell.
template <class Body> void ForEachCell(int n, Body b) {
    tbb::parallel_for(tbb::blocked_range<int>(0, n, 1), [&](const tbb::blocked_range<int> &r) {
        for (int i = r.begin(); i != r.end(); i++) {
            b(i);
        }
    });
}

} // namespace cellpick
} // namespace

// The code packs x + 9y + 81z + 729d. For 1000 that is (1, 3, 3) with d = 1, and in cell (2, 0,
// -1) the key is (17, 3, -5, 1). Adding eight times the cell gives a border point the same key
// from both sides: x = 8 in one cell is x = 0 in the next.
cube_EDGE EdgeKey(int cx, int cy, int cz, int EdgeCode) {
    const int x = EdgeCode % 9, y = EdgeCode / 9 % 9, z = EdgeCode / 81 % 9, d = EdgeCode / 729;
    return {int16_t(uint16_t(cx * 8 + x)), int16_t(uint16_t(cy * 8 + y)), int16_t(uint16_t(cz * 8 + z)),
            int16_t(d)};
}

// ---- picking

PickedCell *CellPickPool::AddCell(VolumeObject *, const tri_DWORD &xyz, VolumeCell *Cell) {
    const int i = Cells.Add({Cell, int32_t(xyz.V1), int32_t(xyz.V2), int32_t(xyz.V3)});
    return i >= 0 ? &Cells[i] : nullptr;
}

// Both c and r are in the object's own space, as they are compared with vertex positions directly.
// Kernels given here run at once on the calling thread; without them the call only picks.
void CellPickPool::Create(const cVec3 &c, float r, VolumeObject *vo, VoxLinkKernel fn4, VoxVecKernel fnv,
                          bool CalcNormals, int Part, int Parts) {
    using namespace cellpick;
    Shared.reset();
    Obj = vo;
    Center = c;
    Radius = r;
    VertexTotal = 0;
    if (vo == nullptr) {
        return;
    }
    ViewDir = SurfaceModificator::LastNormal;
    const cVec3 D = vo->TransformNrmInv(ViewDir);
    const bool SkipBack = SurfaceModificator::IgnoreBackFaces;
    const float r2 = r * r;
    // At least 1, as the cell counter is taken modulo Parts.
    Parts = std::max(1, Parts);
    int Fetched = 0;
    DescendBoxTree(*vo, true, SphereTest{c, r}, [&](int x, int y, int z) {
        VolumeCell *Cell = vo->GetCell(x, y, z, false, true, false);
        // Counted before any test, so that calls for different parts number the cells alike. With
        // Parts = 3, cells 1, 4, 7 go to Part 1 and cells 3, 6, 9 to Part 0.
        const int n = ++Fetched;
        if (Cell == nullptr || Cell->Attrib == nullptr || n % Parts != Part) {
            return;
        }
        VolumeCellAttrib &a = *Cell->Attrib;
        TakeInitialCopy(a);
        // The sphere is tested against the backup positions, so moving the current vertices does
        // not change which cells are picked.
        if (!AnyInside(a.VertsBackup, c, r2) || AddCell(vo, VolumeObject::Key(x, y, z), Cell) == nullptr) {
            return;
        }
        VertexTotal += a.VertsBackup.Count();
        if (fn4 != nullptr || fnv != nullptr) {
            const int NV = std::min(a.Verts.Count(), a.VertsBackup.Count());
            for (int i = 0; i < NV; i++) {
                const MCVertex &B = a.VertsBackup[i];
                MCVertex &V = a.Verts[i];
                if (SkipBack && cVec3::Dot(D, B.Normal) > 0) {
                    continue;
                }
                if (fnv != nullptr) {
                    fnv(B.Pos, V.Pos, V.Normal);
                }
                if (fn4 != nullptr) {
                    VLink l = {B.Pos, V.Pos, B.Normal, B.Normal, nullptr, B.Pos,
                               (B.Pos - c).LengthSq() < r2 ? 1u : 0u};
                    fn4(l, B.Freeze);
                    // V still holds the old position and l the new one, so the mark has to be set
                    // before V.Pos is overwritten.
                    MarkMoved(V, l.Pos, 0.0f);
                    V.Pos = l.Pos;
                }
            }
        }
        if (CalcNormals) {
            CellTriangleNormals(a);
            for (int i = 0; i < a.Verts.Count(); i++) {
                cube_EDGE k;
                if (SharedKey(a, i, x, y, z, false, k)) {
                    MergeShared(Shared, k, a.Verts[i]);
                }
            }
        }
        vo->MarkDirtyCell(x, y, z, true);
    });
    if (CalcNormals) {
        FinishShared(Shared, false);
    }
}

void CellPickPool::CreateTM(VolumeObject *vo) {
    using namespace cellpick;
    Shared.reset();
    Obj = vo;
    if (vo == nullptr) {
        return;
    }
    DescendBoxTree(*vo, false, [](const AABoundBox &b) { return TMaster.IntersectsWith(b); },
                   [&](int x, int y, int z) {
                       VolumeCell *Cell = vo->GetCell(x, y, z, false, true, false);
                       if (Cell != nullptr && Cell->Attrib != nullptr) {
                           VolumeCellAttrib &a = *Cell->Attrib;
                           TakeInitialCopy(a);
                           // An existing block is kept with its targets, so a further pass goes on
                           // from them. A new one is zeroed and has one slot more than there are
                           // vertices, for the count. If the allocation fails it stays null and
                           // the kernels get no target.
                           if (a.VertWork == nullptr) {
                               const int n = a.Verts.Count();
                               a.VertWork = new (std::nothrow) uint8_t[sizeof(cVec4) * size_t(n + 1)]();
                               if (a.VertWork != nullptr) {
                                   *reinterpret_cast<int *>(a.VertWork) = n;
                               }
                           }
                           AddCell(vo, VolumeObject::Key(x, y, z), Cell);
                       }
                       vo->MarkDirtyCell(x, y, z, true);
                   });
}

// ---- applying kernels

namespace cppapp2 {
// Set by the Apply calls before the tasks start and only read while they run.
CellPickPool *CP = nullptr;
VoxPosKernel fn = nullptr;
VoxLinkKernel fn4 = nullptr;
VoxUnivKernel fnU = nullptr;
cVec3 D(0, 0, 0);
bool ign = true;
bool InitialNormals = false;

void Apply2(int i) {
    cellpick::CellTask(*CP, i, D, ign, true, 1e-5f, [](VolumeCellAttrib &, int, MCVertex &V, MCVertex &B) {
        fn(B.Pos, V.Pos, B.Freeze);
    });
}

void Apply4(int i) {
    cellpick::CellTask(*CP, i, D, ign, false, 1e-5f, [](VolumeCellAttrib &a, int v, MCVertex &V, MCVertex &B) {
        int NT = 0;
        cVec4 *T = cellpick::Targets(a, NT);
        // Init is the vertex before surface editing, or the backup when RefVerts does not reach
        // that far.
        const MCVertex *Init = v < a.RefVerts.Count() ? &a.RefVerts[v] : &B;
        const cVec3 N = InitialNormals ? Init->Normal : B.Normal;
        VLink l = {B.Pos, V.Pos, N, N, v < NT ? &T[v] : nullptr, Init->Pos, 0};
        fn4(l, B.Freeze);
        V.Pos = l.Pos;
    });
}

void ApplyUniv(int i) {
    // The kernel gets whole vertices, and with a threshold of 0 the slightest move counts. A
    // normal it writes has effect only on a vertex it leaves in place, since that of a moved one
    // is zeroed afterwards.
    cellpick::CellTask(*CP, i, D, ign, false, 0.0f, [](VolumeCellAttrib &a, int v, MCVertex &V, MCVertex &B) {
        fnU(&V, &B, v < a.RefVerts.Count() ? &a.RefVerts[v] : &B);
    });
}
} // namespace cppapp2

void CellPickPool::Apply(VoxPosKernel f) {
    if (f == nullptr || Obj == nullptr) {
        return;
    }
    cppapp2::CP = this;
    cppapp2::fn = f;
    cppapp2::D = Obj->TransformNrmInv(ViewDir);
    cppapp2::ign = !SurfaceModificator::IgnoreBackFaces;
    cellpick::ForEachCell(Cells.Count(), cppapp2::Apply2);
}

void CellPickPool::Apply(VoxLinkKernel f) {
    if (f == nullptr) {
        return;
    }
    cppapp2::CP = this;
    cppapp2::fn4 = f;
    // Used as it stands, unlike in the other variants: the caller must have put ViewDir into
    // object space, whereas Create leaves it in world space.
    cppapp2::D = ViewDir;
    cppapp2::ign = !SurfaceModificator::IgnoreBackFaces;
    const int Mode = VoxToolSettings::CurrentMode;
    cppapp2::InitialNormals = (Mode == 49 || Mode == 50 || Mode == 51) && VoxToolSettings::SurfExtrudeDir2 == 6;
    cellpick::ForEachCell(Cells.Count(), cppapp2::Apply4);
}

void CellPickPool::ApplyUniv(VoxUnivKernel f) {
    if (f == nullptr || Obj == nullptr) {
        return;
    }
    cppapp2::CP = this;
    cppapp2::fnU = f;
    cppapp2::D = Obj->TransformNrmInv(ViewDir);
    cppapp2::ign = !SurfaceModificator::IgnoreBackFaces;
    cellpick::ForEachCell(Cells.Count(), cppapp2::ApplyUniv);
}

// Runs on the calling thread, and the kernel is responsible for the normals: moved vertices are
// not marked and no triangles are summed.
void CellPickPool::Apply(VoxVecKernel f) {
    if (f == nullptr || Obj == nullptr) {
        return;
    }
    const cVec3 D = Obj->TransformNrmInv(ViewDir);
    const bool SkipBack = SurfaceModificator::IgnoreBackFaces;
    for (int c = 0; c < Cells.Count(); c++) {
        VolumeCell *Cell = Cells[c].Cell;
        if (Cell == nullptr || Cell->Attrib == nullptr) {
            continue;
        }
        VolumeCellAttrib &a = *Cell->Attrib;
        const int NV = std::min(a.Verts.Count(), a.VertsBackup.Count());
        for (int v = 0; v < NV; v++) {
            const MCVertex &B = a.VertsBackup[v];
            if (!(SkipBack && cVec3::Dot(D, B.Normal) > 0)) {
                f(B.Pos, a.Verts[v].Pos, a.Verts[v].Normal);
            }
        }
    }
}

// ---- normals across cells

void CellPickPool::CalcSurfNormals() {
    using namespace cellpick;
    // Expects each cell's triangle sums to be in its normals already. It runs on one thread
    // because merging writes to vertices of several cells.
    Shared.reset();
    Shared.rehash(VertexTotal / 2 + 16);
    for (int c = 0; c < Cells.Count(); c++) {
        VolumeCell *Cell = Cells[c].Cell;
        if (Cell == nullptr || Cell->Attrib == nullptr) {
            continue;
        }
        VolumeCellAttrib &a = *Cell->Attrib;
        for (int i = 0; i < a.Verts.Count(); i++) {
            cube_EDGE k;
            if (SharedKey(a, i, Cells[c].x, Cells[c].y, Cells[c].z, true, k)) {
                MergeShared(Shared, k, a.Verts[i]);
            }
        }
    }
    // With the limit on, copies of unmoved vertices keep their own normal and do not swamp the sum
    // of the moved ones.
    FinishShared(Shared, true);
}

void CellPickPool::PreCalcSurfNormals(bool ZeroFirst) {
    for (int c = 0; c < Cells.Count(); c++) {
        VolumeCell *Cell = Cells[c].Cell;
        if (Cell == nullptr || Cell->Attrib == nullptr) {
            continue;
        }
        VolumeCellAttrib &a = *Cell->Attrib;
        // Zeroing makes the normals depend on the triangles alone; otherwise the sums are added to
        // the present ones.
        if (ZeroFirst) {
            for (int i = 0; i < a.Verts.Count(); i++) {
                a.Verts[i].Normal = cVec3(0, 0, 0);
            }
        }
        cellpick::CellTriangleNormals(a);
    }
}

// Rebuilds the normals of the listed cells from their triangles. TotalVerts serves only to size
// the hash. A border point gets the triangles of listed cells alone, so neighbours that should
// contribute have to be in the list.
void RecalcSurfNormalsOf(VolumeObject *Obj, const std::vector<CellRef> &List, int TotalVerts) {
    CellPickPool p;
    p.Obj = Obj;
    for (const CellRef &r : List) {
        p.Cells.Add({r.Cell, r.x, r.y, r.z});
    }
    p.VertexTotal = TotalVerts;
    p.PreCalcSurfNormals(true);
    p.CalcSurfNormals();
}

// ---- the object's drivers

void VolumeObject::ApplyToPickPool(cVec3 c, float r, VoxLinkKernel fn) {
    SurfaceChangesPending = true;
    CellPickPool p;
    p.Create(c, r, this, nullptr, nullptr, false, 0, 1);
    p.ViewDir = TransformNrmInv(SurfaceModificator::LastNormal);
    p.Apply(fn);
    p.CalcSurfNormals();
}

void VolumeObject::ApplyToPickPool(cVec3 c, float r, VoxUnivKernel fn) {
    SurfaceChangesPending = true;
    CellPickPool p;
    p.Create(c, r, this, nullptr, nullptr, false, 0, 1);
    // ViewDir stays as Create set it, because ApplyUniv transforms it itself.
    p.ApplyUniv(fn);
    p.CalcSurfNormals();
}

void VolumeObject::ApplyToPickPool(cVec3 c, float r, VoxPosKernel fn) {
    SurfaceChangesPending = true;
    CellPickPool p;
    p.Create(c, r, this, nullptr, nullptr, false, 0, 1);
    p.Apply(fn);
    p.CalcSurfNormals();
}

void VolumeObject::ApplyToPickPoolTM(VoxLinkKernel fn) {
    SurfaceChangesPending = true;
    CellPickPool p;
    p.CreateTM(this);
    // CreateTM does not set ViewDir, so it has to be given here, in object space as this kernel
    // type needs it.
    p.ViewDir = TransformNrmInv(SurfaceModificator::LastNormal);
    p.Apply(fn);
    p.CalcSurfNormals();
}

void VolumeObject::ToSurfMode() {
    if (SurfaceMode) {
        return;
    }
    // The current tool has to be noted before SetCurrentMode replaces it. The early return above
    // keeps a second call from overwriting it with a surface tool.
    VoxPrevTool = VoxToolSettings::CurrentMode;
    SurfaceMode = true;
    cVoxelTool_Services::SetCurrentMode(SurfPrevTool, true);
}

namespace {
namespace cellpick {
int CountSurfaceEntries(DynArray<VORenderQueue> &Queue) {
    // The queue is refilled on each call, and WarnIfSurface goes on to use its entries. The count
    // is of entries, not of distinct objects.
    Queue.Clear();
    RootVTree.ProcessNode(Queue, false, false);
    int n = 0;
    for (int i = 0; i < Queue.Count(); i++) {
        n += Queue[i].VObj != nullptr && Queue[i].VObj->SurfaceMode ? 1 : 0;
    }
    return n;
}
} // namespace cellpick
} // namespace

bool VolumeObject::WarnIfSurface(bool allowCancel) {
    DynArray<VORenderQueue> Queue;
    if (cellpick::CountSurfaceEntries(Queue) == 0) {
        return false;
    }
    // Copied: a looked-up text need not outlive the next lookup.
    const std::string Text = TextManager::GetText("SURFACE_REPRESENTATION_BAKE_WARN");
    const std::string Labels[3] = {TextManager::GetText("TRANSFORM_TO_VOX"), TextManager::GetText("REMAIN_SURFACE"),
                                   TextManager::GetText("Cancel")};
    const char *Buttons[3] = {Labels[0].c_str(), Labels[1].c_str(), Labels[2].c_str()};
    const int Answer = IRS_Services::ShowModalMessageBox(Text.c_str(), "", Buttons, allowCancel ? 3 : 2, 0);
    if (Answer == 1) {
        // Collected anew, so that no object pointer taken before the modal box is used after it.
        cellpick::CountSurfaceEntries(Queue);
        for (int i = 0; i < Queue.Count(); i++) {
            VolumeObject *o = Queue[i].VObj;
            if (o != nullptr && o->SurfaceMode) {
                o->ApplyMeshChange(true);
                o->UpdateMesh(false);
                // Cleared once the object is baked, so a further entry for the same object is
                // passed over.
                o->SurfaceMode = false;
            }
        }
        return false;
    }
    return Answer == 2;
}

// ---- callbacks that do nothing

void PerformApply(void *) {}
void PerformApply4(void *) {}
void PerformApplyUniv(void *) {}
void PreviewPick() {}
void ProcessPicking(int) {}
